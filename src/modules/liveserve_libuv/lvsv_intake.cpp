// Frame intake: copying announced blocks out of the shared-memory areas into
// the module's frame buffer and handing them to the media buffers.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "lvsv_media.h"
#include "lvsv_module.h"

// Turns a frame notice into a frame: checks the notice's length, finds the media buffer, checks
// the block's bounds, copies it into one static buffer and passes it to setVideoDataFunc or
// setAudioDataFunc. Live and TRAVIKPB blocks lie in the rtspc area behind a 4-byte marker.
// Playback frames lie in the remote area without one, and their record is first rewritten as a
// live notice. As the buffer is shared, one intake must finish before the next begins.
LVSV_SHM_AREAS gLvsvAreas;

// One copy per notice, reused for every frame.
static uint8_t gFrameBuffer[MAX_LVSV_FRAME_BUFFER_SIZE];

// Adds in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFF0 plus size 0x20 would become
// 0x10 and pass. A block ending exactly at the area's end fits.
int lvsvBlockInArea(uint32_t offset, uint32_t size, uint32_t areaSize)
{
    return (uint64_t)offset + (uint64_t)size <= (uint64_t)areaSize;
}

static const char *intakeName(int msgID)
{
    switch (msgID) {
    case MAIN_LVSV_VIDEO_DATA: return "MAIN_LVSV_VIDEO_DATA";
    case MAIN_LVSV_AUDIO_DATA: return "MAIN_LVSV_AUDIO_DATA";
    case MAIN_LVSV_TRAVIKPB_VIDEO_DATA: return "MAIN_LVSV_TRAVIKPB_VIDEO_DATA";
    case MAIN_LVSV_TRAVIKPB_AUDIO_DATA: return "MAIN_LVSV_TRAVIKPB_AUDIO_DATA";
    }
    return "?";
}

void lvsvLiveFrameIntake(int msgID, const uint8_t *payload, int len)
{
    int isVideo = msgID == MAIN_LVSV_VIDEO_DATA || msgID == MAIN_LVSV_TRAVIKPB_VIDEO_DATA;
    int isTravik = msgID == MAIN_LVSV_TRAVIKPB_VIDEO_DATA || msgID == MAIN_LVSV_TRAVIKPB_AUDIO_DATA;
    if (!payload || len != LVSV_NOTICE_SIZE) {
        warnmsg(isVideo ? "Invalid video data\n" : "Invalid audio data\n");
        return;
    }
    RTSPC_STREAM_DATA notice;
    // Copied out because the payload need not be aligned for the struct, and because dataSize is
    // changed below.
    memcpy(&notice, payload, sizeof(notice));
    LVSV_MEDIA_BUF *buf = lvsvFindMediaBuf(isTravik ? RTSP_URL_TYPE_TRAVIKPB : RTSP_URL_TYPE_LIVE, notice.ch);
    if (!buf)
        return;

    // The lower limit leaves room for the marker and keeps the later subtraction of 4 from
    // wrapping. The upper limit protects gFrameBuffer, the area check the source.
    if (!gLvsvAreas.base || notice.dataSize < 4 || notice.dataSize > MAX_LVSV_FRAME_BUFFER_SIZE ||
        !lvsvBlockInArea(notice.dataOffset, notice.dataSize, gLvsvAreas.rtspcSize)) {
        errmsg("%s block of %u bytes at offset %u does not fit the stream client area (%u bytes), dropped\n",
               intakeName(msgID), notice.dataSize, notice.dataOffset, gLvsvAreas.rtspcSize);
        return;
    }
    memcpy(gFrameBuffer, gLvsvAreas.base + gLvsvAreas.rtspcOffset + notice.dataOffset, notice.dataSize);
    uint32_t marker;
    // The marker is read from the copy, so the bytes checked are the bytes handed on.
    memcpy(&marker, gFrameBuffer, 4);
    if (marker != RTSPC_SHM_MARKER) {
        errmsg("RTSPC_SHM_MARKER not found, %s data corrupted\n", intakeName(msgID));
        return;
    }
    // From here the size excludes the marker: a block of 1004 bytes becomes a frame of 1000.
    notice.dataSize -= 4;
    int r;
    if (isVideo) {
        r = setVideoDataFunc(buf, &notice, gFrameBuffer + 4);
        if (r < 0) {
            if (isTravik)
                errmsg("Set video data error, session %d ret = %d\n", (int)notice.ch, r);
            else
                errmsg("Set video data error, eid %d ret = %d\n", (int)notice.ch, r);
        }
    } else {
        r = setAudioDataFunc(buf, &notice, gFrameBuffer + 4);
        if (r < 0)
            errmsg("Set audio data error eid %d ret = %d\n", (int)notice.ch, r);
    }
}

void lvsvPlaybackFrameIntake(const uint8_t *payload, int len)
{
    if (!payload || len != (int)sizeof(PLAYBACK_MEDIA_DATA)) {
        errmsg("playback data error\n");
        return;
    }
    PLAYBACK_MEDIA_DATA pb;
    memcpy(&pb, payload, sizeof(pb));
    LVSV_MEDIA_BUF *buf = lvsvFindMediaBuf(RTSP_URL_TYPE_PLAYBACK, pb.id);
    if (!buf)
        return;
    // There is no marker and so no minimum size; setVideoDataFunc refuses an empty video frame
    // with -18.
    if (!gLvsvAreas.base || pb.size > MAX_LVSV_FRAME_BUFFER_SIZE ||
        !lvsvBlockInArea(pb.frame_ofst, pb.size, gLvsvAreas.remoteSize)) {
        errmsg("playback frame of %u bytes at offset %u does not fit the remote-playback area (%u bytes), dropped\n",
               pb.size, pb.frame_ofst, gLvsvAreas.remoteSize);
        return;
    }
    memcpy(gFrameBuffer, gLvsvAreas.base + gLvsvAreas.remoteOffset + pb.frame_ofst, pb.size);
    if (pb.info.type != FS_FRAME_TYPE_MAIN && pb.info.type != FS_FRAME_TYPE_SUB && pb.info.type != FS_FRAME_TYPE_AUDIO)
        return;
    RTSPC_STREAM_DATA notice;
    // Zeroing leaves dual at 0, so playback always feeds stream 0.
    memset(&notice, 0, sizeof(notice));
    // This magic makes announceReady look the session up by ch, which therefore has to carry the
    // playback id.
    notice.magic = PLAYBACK_STREAM_MSG_MARKER;
    notice.ch = pb.id;
    notice.frameType = pb.info.type2;
    notice.dataSize = pb.size;
    notice.dataOffset = pb.frame_ofst;
    notice.videoWidth = pb.info.width;
    notice.videoHeight = pb.info.height;
    notice.sec = notice.src_sec = pb.info.sec;
    notice.msec = notice.src_msec = pb.info.msec;
    if (pb.info.type == FS_FRAME_TYPE_AUDIO) {
        notice.framerate = 30;
        int r = setAudioDataFunc(buf, &notice, gFrameBuffer);
        if (r < 0)
            warnmsg("playback audio data error ret = %d\n", r);
        return;
    }
    int r = setVideoDataFunc(buf, &notice, gFrameBuffer);
    if (r < 0)
        printf("playback video data error ret = %d\n", r);
}
