// Viewer lists of the media buffers, the no-viewer timers, and the hand-over
// of each accepted frame to the viewers of its stream.
#pragma once

#include "lvsv_media.h"

#define LVSV_NO_CONNECTION_TIMEOUT_MS 30000

int media_client_add(LVSV_MEDIA_BUF *buf, int stream, RTSP_CLIENT_INFO *session);
int media_client_remove(LVSV_MEDIA_BUF *buf, int stream, RTSP_CLIENT_INFO *session);
void media_client_iterator(LVSV_MEDIA_BUF *buf, int stream, RTSP_FRAME_DATA *frame,
                           void (*func)(RTSP_CLIENT_INFO *session, RTSP_FRAME_DATA *frame));
int media_video_data_ready(LVSV_MEDIA_BUF *buf, int stream, RTSP_FRAME_DATA *frame);
int media_audio_data_ready(LVSV_MEDIA_BUF *buf, int stream, RTSP_FRAME_DATA *frame);

void setNoConnectionTimer(LVSV_MEDIA_BUF *buf, int stream);
void clearNoConnectionTimer(LVSV_MEDIA_BUF *buf, int stream);
void live_no_connection_timer(uv_timer t, int status);
void travikpb_no_connection_timer(uv_timer t, int status);

// One viewer's delivery of a frame: the RTP side plugs in here.
void video_data_ready(RTSP_CLIENT_INFO *session, RTSP_FRAME_DATA *frame);
void audio_data_ready(RTSP_CLIENT_INFO *session, RTSP_FRAME_DATA *frame);

// The stream-connected text of a buffer's stream ("true" or "false"), sent as
// LVSV_MAIN_REPORT_STREAM_STATUS and printed.
void lvsvReportStreamConnected(LVSV_MEDIA_BUF *buf, int stream, int connected);
