// Resolving a DESCRIBE URL to a media buffer and filling the session's media
// descriptions from the stream's stored intra frame.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "liveMedia/media_fanout.h"
#include "lvsv_media.h"
#include "lvsv_playback.h"
#include "mm.h"

// Takes the next slash-separated number of a path: skips '/', reads the
// leading digits of the text up to the next '/'. 0 when no text is left.
static int nextNumber(const char **p, uint32_t *value)
{
    // Each call resumes where the last one stopped, so a path is read number by number with the
    // same pointer. With "/7/1" the first call gives 7 and leaves the pointer at "/1"; the second
    // gives 1, and a third returns 0. Runs of slashes count as one separator.
    const char *s = *p;
    while (*s == '/')
        s++;
    if (*s == '\0')
        return 0;
    uint64_t v = 0;
    const char *d = s;
    while (*d >= '0' && *d <= '9') {
        // Once the value has passed 32 bits it stops growing, so a very long digit string cannot
        // wrap the 64-bit sum; it ends up clamped to 0xFFFFFFFF below. The digits are still
        // consumed.
        if (v <= 0xFFFFFFFFu)
            v = v * 10 + (uint64_t)(*d - '0');
        d++;
    }
    *value = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v;
    // Text after the digits is dropped up to the next slash: "12abc/3" yields 12 and then 3. A
    // segment without leading digits yields 0 and still counts as read.
    while (*s && *s != '/')
        s++;
    *p = s;
    return 1;
}

// The path of a request URL, behind the scheme and host; NULL when it has none.
static const char *urlPath(const char *url)
{
    const char *p = strstr(url, "rtsp://");
    if (p) {
        // Both schemes are seven characters long, so the search for the path's slash starts at the
        // host and not inside "//".
        p = strchr(p + 7, '/');
    } else if ((p = strstr(url, "http://")) != nullptr) {
        p = strchr(p + 7, '/');
    } else {
        p = strchr(url, '/');
    }
    // An optional "/rtsp" prefix is cut but the slash after it stays, so "/rtsp/live/3/0" becomes
    // "/live/3/0" and matches the same prefixes as the short form.
    if (p && strncmp(p, "/rtsp/", 6) == 0)
        p += 5;
    return p;
}

// Appends n bytes as hex digits to the text already in out, which must therefore be terminated
// before the call. It stops at the last whole byte that leaves room for the NUL, so a full field
// is cut short and never ends in half a byte.
static void hexBytes(char *out, size_t size, const uint8_t *b, int n, int upper)
{
    size_t pos = strlen(out);
    for (int i = 0; i < n && pos + 2 < size; i++, pos += 2)
        snprintf(out + pos, size - pos, upper ? "%02X" : "%02x", b[i]);
}

// Base64 of a NAL unit into a field; -1 when it cannot be made (the fields fit any unit of the search window).
static int putBase64(char *field, size_t size, const uint8_t *nal, int len)
{
    // The encoder's text is a separate allocation that has to be released with zkr_free on both
    // the fitting and the non-fitting path.
    char *text = ipBase64Encode(nal, len);
    if (!text)
        return -1;
    int ok = strlen(text) < size;
    if (ok)
        strcpy(field, text);
    zkr_free(text);
    return ok ? 0 : -1;
}

// Fills the video description from the stored frame: the frame type picks the codec, and the
// parameter sets found inside the frame supply the format fields. Returns 0, or a negative code
// telling which part was missing: -102 VPS, -103 SPS, -104 PPS, -105 unknown type, -106 VPS too
// short, -107 Base64 text not made. Fields written before a failure keep their new values.
static int describeVideo(RTSP_CLIENT_INFO *session, const LVSV_VIDEO_BUF *vb)
{
    RTSP_MEDIA_SDP_INFO *info = &session->mediaVideoSrc.sdpMediaInfo;
    const uint8_t *frame = vb->frame_buffer;
    int len = vb->buffer_size;
    int type = vb->video_info.frameType;
    // The two generic types do not name a codec, so the frame's bytes are examined to get a
    // specific type for the switch. Other types are used as stored.
    if (type == FRAME_TYPE_IFRAME || type == FRAME_TYPE_PFRAME)
        type = checkH264Type(frame, len, type == FRAME_TYPE_PFRAME);

    session->mediaVideoEanble = 1;
    info->mediaType = MEDIA_TYPE_VIDEO;
    info->clockRate = 90000;
    switch (type) {
    case FRAME_TYPE_MPEG4I:
    case FRAME_TYPE_MPEG4P: {
        int volLen = 0;
        ipGetMpeg4VolOffset(frame, len, &volLen);
        info->mediaPayload = PMT_MP4ES;
        info->ftmpMpeg4.profileLevelId = 1;
        // The config text starts with a fixed header, and the hex of the frame's bytes is appended
        // behind it. With volLen left at 0 only the header remains.
        snprintf(info->ftmpMpeg4.config, sizeof(info->ftmpMpeg4.config), "000001B001000001B509");
        hexBytes(info->ftmpMpeg4.config, sizeof(info->ftmpMpeg4.config), frame, volLen, 0);
        break;
    }
    case FRAME_TYPE_H264I:
    case FRAME_TYPE_H264P: {
        int spsLen = 0, ppsLen = 0;
        const uint8_t *sps = ipGetH264SPSoffset(frame, len, &spsLen);
        // Bytes 1 to 3 of the SPS are read below, so fewer than four bytes cannot be described.
        if (!sps || spsLen < 4)
            return -103;
        const uint8_t *pps = ipGetH264PPSoffset(frame, len, &ppsLen);
        if (!pps)
            return -104;
        info->mediaPayload = PMT_H264;
        info->ftmpH264.packetizationMode = 1;
        info->ftmpH264.profileLevelId[0] = '\0';
        // The three bytes behind the NAL header are profile, constraint flags and level. An SPS
        // starting 67 42 00 1F gives "42001f".
        hexBytes(info->ftmpH264.profileLevelId, sizeof(info->ftmpH264.profileLevelId), sps + 1, 3, 0);
        char spsText[RTSP_SPROP_LEN], ppsText[RTSP_SPROP_LEN];
        if (putBase64(spsText, sizeof(spsText), sps, spsLen) < 0 || putBase64(ppsText, sizeof(ppsText), pps, ppsLen) < 0)
            return -107;
        snprintf(info->ftmpH264.spropParameterSets, sizeof(info->ftmpH264.spropParameterSets), "%s,%s", spsText,
                 ppsText);
        break;
    }
    case FRAME_TYPE_H265I:
    case FRAME_TYPE_H265P: {
        int vpsLen = 0, spsLen = 0, ppsLen = 0;
        const uint8_t *vps = ipGetH265VPSoffset(frame, len, &vpsLen);
        if (!vps)
            return -102;
        const uint8_t *sps = ipGetH265SPSoffset(frame, len, &spsLen);
        if (!sps)
            return -103;
        const uint8_t *pps = ipGetH265PPSoffset(frame, len, &ppsLen);
        if (!pps)
            return -104;
        if (vpsLen < 2)
            return -106;
        // Working copy of the VPS without its emulation prevention bytes: in 00 00 03 the 03 is
        // only an escape and would shift each fixed offset read below. The Base64 fields further
        // down use the original unit, escapes included.
        uint8_t work[1000];
        int n = 0;
        for (int i = 0; i < vpsLen && n < (int)sizeof(work); i++) {
            if (i >= 2 && vps[i] == 3 && vps[i - 1] == 0 && vps[i - 2] == 0)
                continue;
            work[n++] = vps[i];
        }
        // The highest index read is 17, the level byte, so 18 unescaped bytes are the minimum.
        if (n < 18)
            return -106;
        RTSP_FMTP_H265 *f = &info->ftmpH265;
        info->mediaPayload = PMT_H265;
        // Two header bytes and four VPS bytes precede the profile block, which puts it at index 6.
        // That byte packs 2 bits of profile space, 1 of tier and 5 of profile: 0x21 splits into
        // space 0, tier 1, profile 1. Bytes 11 to 16 hold the constraint flags and byte 17 the
        // level.
        f->profile_space = work[6] >> 6;
        f->tier_flag = (work[6] >> 5) & 1;
        f->profile_id = work[6] & 0x1F;
        f->level_id = work[17];
        f->interop_constraints[0] = '\0';
        hexBytes(f->interop_constraints, sizeof(f->interop_constraints), work + 11, 6, 1);
        if (putBase64(f->sprop_vps, sizeof(f->sprop_vps), vps, vpsLen) < 0 ||
            putBase64(f->sprop_sps, sizeof(f->sprop_sps), sps, spsLen) < 0 ||
            putBase64(f->sprop_pps, sizeof(f->sprop_pps), pps, ppsLen) < 0)
            return -107;
        break;
    }
    case FRAME_TYPE_JPEG:
        info->mediaPayload = PMT_JPEG;
        break;
    default:
        return -105;
    }
    info->frameRate = vb->video_info.framerate;
    snprintf(info->mediaControlUrl, sizeof(info->mediaControlUrl), "track1");
    return 0;
}

// Undoes what an earlier getIpcamSdpFunc call attached. It needs the streamId that was used for
// media_client_add, so it has to run before that field is overwritten. The client is removed
// before the buffer is offered for release, and the playback reference is dropped only if a
// session number was stored.
static void detachSession(RTSP_CLIENT_INFO *session)
{
    if (session->media) {
        LVSV_MEDIA_BUF *buf = session->media;
        media_client_remove(buf, session->streamId, session);
        session->media = nullptr;
        lvsvReleaseIdleTravikpb(buf);
    }
    if (session->sessionNumberForPlayback)
        unRefPlaybackSession(session->sessionNumberForPlayback);
    session->callback_play = nullptr;
    session->sessionNumberForPlayback = 0;
}

// Detaches the session from its previous source, looks up the buffer named by the URL, attaches
// the session to it and fills the descriptions. Returns 0 or a negative code: -1 and -2 for an
// unusable request, -11 to -15 for live and travikpb lookups, -21 to -26 for playback, and
// describeVideo's codes from -101 down. The old source is given up even when the new URL fails.
int getIpcamSdpFunc(const char *url, RTSP_CLIENT_INFO *session)
{
    if (!session)
        return -1;
    detachSession(session);
    if (!url)
        return -1;
    const char *path = urlPath(url);
    if (!path)
        return -1;

    LVSV_MEDIA_BUF *buf = nullptr;
    int streamId = 0;
    const char *p;
    if (strncasecmp(path, "/live/", 6) == 0) {
        p = path + 6;
        uint32_t eid = 0, stream = 0;
        if (!nextNumber(&p, &eid))
            return -11;
        if (!nextNumber(&p, &stream))
            return -12;
        AVL_NODE *node = avl_find(eid, gLiveMediaSharedMemory);
        if (!node)
            return -13;
        if (!node->data)
            return -14;
        if (stream > 1)
            return -15;
        buf = (LVSV_MEDIA_BUF *)node->data;
        session->channelEid = (int)eid;
        session->videoType = RTSP_URL_TYPE_LIVE;
        session->streamId = streamId = (int)stream;
        dbgmsg("Live connection: eid %u stream %d\n", eid, (int)stream);
    } else if (strncasecmp(path, "/travikpb/", 10) == 0) {
        p = path + 10;
        uint32_t sess = 0, channel = 0;
        if (!nextNumber(&p, &sess))
            return -11;
        if (!nextNumber(&p, &channel))
            return -12;
        if (channel > 32)
            return -15;
        // Session and channel share one 32-bit tree key, built the same way as in
        // handleTravikpbStatus: session 3, channel 5 gives 3 * 256 + 5 = 773.
        uint32_t key = sess * 256 + channel;
        AVL_NODE *node = avl_find(key, gTravikpbMediaSharedMemory);
        if (!node)
            return -13;
        if (!node->data)
            return -14;
        buf = (LVSV_MEDIA_BUF *)node->data;
        session->channelEid = (int)key;
        session->videoType = RTSP_URL_TYPE_TRAVIKPB;
        session->streamId = streamId = 0;
        dbgmsg("travikpb connection: session %u stream %d\n", key, 0);
    } else if (strncasecmp(path, "/playback/", 10) == 0) {
        p = path + 10;
        uint32_t number = 0;
        if (!nextNumber(&p, &number))
            return -21;
        if (!isPlaybackSessionNumber(number))
            return -22;
        PLAYBACK_MANAGE entry;
        if (!findPlaybackParam(number, &entry))
            return -23;
        // The number is stored together with taking the reference, so the error returns below need
        // no cleanup of their own: the next detachSession finds the number and drops the
        // reference.
        session->sessionNumberForPlayback = number;
        dbgmsg("Playback session = %08X\n", number);
        refPlaybackSession(number);
        if (entry.status != PLAYBACK_PLAYING && entry.status != PLAYBACK_READY)
            return -24;
        session->callback_play = rtsp_playback_play;
        AVL_NODE *node = avl_find(entry.playbackId, gPlaybackMediaSharedMemory);
        if (!node)
            return -25;
        if (!node->data)
            return -26;
        buf = (LVSV_MEDIA_BUF *)node->data;
        session->channelEid = (int)entry.param.eid;
        session->videoType = RTSP_URL_TYPE_PLAYBACK;
        session->streamId = streamId = 0;
        session->playbackId = entry.playbackId;
        dbgmsg("Playback connection: eid %u stream %d time %u\n", entry.param.eid, entry.param.stream,
               entry.param.startTime);
    } else {
        return -2;
    }

    // From here on the session counts as connected. If the description fails later, the session
    // stays attached to the buffer until the next detachSession.
    notifyServerEvent(session, RTSP_EVENT_CONNECT);
    media_client_add(buf, streamId, session);
    session->media = buf;

    session->multicastEnable = 1;
    session->sdpSessionInfo.sdpStartTime = 0;
    session->sdpSessionInfo.sdpEndTime = 0;
    session->sdpSessionInfo.sdpType = SDP_TYPE_BROADCAST;
    snprintf(session->sdpSessionInfo.sdpSessionControlUrl, sizeof(session->sdpSessionInfo.sdpSessionControlUrl),
             "*");

    const LVSV_VIDEO_BUF *vb = &buf->videoBuf[streamId];
    // Only a slot whose header carries one of the three stream markers is described; otherwise its
    // size and type fields would be read without meaning.
    uint32_t magic = vb->video_info.magic;
    if (magic != RTSPC_STREAM_MSG_MARKER && magic != TRAVIKPB_STREAM_MSG_MARKER &&
        magic != PLAYBACK_STREAM_MSG_MARKER) {
        printf("Error magic number 0x%x read index %d\n", magic, 0);
        return -101;
    }
    int r = describeVideo(session, vb);
    if (r < 0)
        return r;

    // Audio is described with fixed values, 8 kHz PCMU on "track2", without looking at the buffer.
    // It is reached only after the video part succeeded.
    RTSP_MEDIA_SDP_INFO *audio = &session->mediaAudioSrc.sdpMediaInfo;
    session->mediaAudioEanble = 1;
    audio->mediaType = MEDIA_TYPE_AUDIO;
    audio->mediaPayload = PMT_PCMU;
    audio->clockRate = 8000;
    snprintf(audio->mediaControlUrl, sizeof(audio->mediaControlUrl), "track2");
    return 0;
}
