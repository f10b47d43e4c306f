// One viewer's delivery of a frame. RTP packetising and sending plug in here;
// until then an accepted frame reaches the viewer lists and stops.
#include "liveMedia/media_fanout.h"

void video_data_ready(RTSP_CLIENT_INFO *session, RTSP_FRAME_DATA *frame)
{
    (void)session;
    (void)frame;
}

void audio_data_ready(RTSP_CLIENT_INFO *session, RTSP_FRAME_DATA *frame)
{
    (void)session;
    (void)frame;
}
