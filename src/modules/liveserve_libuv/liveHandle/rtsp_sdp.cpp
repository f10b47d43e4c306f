// The SDP of a DESCRIBE answer, the tracks' random RTP values, and the
// server's own address on a connection.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevantis.h"
#include "liveHandle/rtsp_request.h"
#include "lvsv_module.h"
#include "zur_clock.h"

// Builds the DESCRIBE answer and sets the values the session's RTP streams start from.
// handleCmd_DESCRIBE has rtspBuildSdp write the description, wraps it in the response header, and
// then startTracks copies the announced numbers into the RTP state. trackLines draws each enabled
// track's sequence number and SSRC while writing its lines, so startTracks has to run after it.
// For a session without a stored address, rtspBuildSdp first calls ourIPAddress, which also seeds
// the generator behind those numbers.
#define RTSP_SDP_TOOL_NAME "Brevantis Streaming Media"
#define QZV_RTSP_VERSION "1.0.1"

long our_random(void)
{
    return random();
}

// random() delivers 31 bits, so two 16-bit halves are joined to fill all 32: 0x1234 and 0xABCD
// give 0x1234ABCD.
uint32_t our_random32(void)
{
    uint32_t hi = (uint32_t)our_random() & 0xFFFF;
    uint32_t lo = (uint32_t)our_random() & 0xFFFF;
    return (hi << 16) | lo;
}

uint32_t ourIPAddress(uv_socket conn)
{
    // All ones is the fallback address and reads the same in either byte order.
    uint32_t addr = 0xFFFFFFFFu;
    struct sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    int fd = socketGetFd(conn);
    if (fd < 0 || getsockname(fd, (struct sockaddr *)&ss, &len) != 0) {
        printf("getsockname() failed: %s\n", strerror(errno));
    } else if (ss.ss_family == AF_INET) {
        addr = ((struct sockaddr_in *)&ss)->sin_addr.s_addr;
    } else if (ss.ss_family == AF_INET6) {
        const struct sockaddr_in6 *s6 = (const struct sockaddr_in6 *)&ss;
        // A mapped address keeps its IPv4 part in the last 4 of 16 bytes, already in network
        // order. A pure IPv6 address leaves the fallback in place.
        if (IN6_IS_ADDR_V4MAPPED(&s6->sin6_addr))
            memcpy(&addr, s6->sin6_addr.s6_addr + 12, 4);
    }
    int64_t us = zur_wall_us();
    // Runs on every call, also after a failed lookup, and restarts the process-wide random()
    // sequence for all its users.
    srandom((unsigned)((uint32_t)(us / 1000000) ^ addr ^ (uint32_t)(us % 1000000)));
    return addr;
}

// A URL ending in "/live/track1" gives "track1", and one ending in '/' gives an empty string. The
// result points into url and lives no longer than it.
const char *getControlUrl(const char *url)
{
    const char *slash = url ? strrchr(url, '/') : nullptr;
    return slash ? slash + 1 : nullptr;
}

// The result points into the session, so it must not be kept past the session's end. A track that
// is switched off is never found, even when its name matches.
RTSP_MEDIA_SOURCE *lookForMediaSource(const char *control, RTSP_CLIENT_INFO *session)
{
    if (!control || !session)
        return nullptr;
    if (session->mediaVideoEanble && strcmp(control, session->mediaVideoSrc.sdpMediaInfo.mediaControlUrl) == 0)
        return &session->mediaVideoSrc;
    if (session->mediaAudioEanble && strcmp(control, session->mediaAudioSrc.sdpMediaInfo.mediaControlUrl) == 0)
        return &session->mediaAudioSrc;
    return nullptr;
}

// len counts the characters before the NUL and never passes size - 1; reaching that value marks
// the buffer as full.
typedef struct {
    char *out;
    int size;
    int len;
} SDP_WRITER;

static void line(SDP_WRITER *w, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void line(SDP_WRITER *w, const char *fmt, ...)
{
    // Once the buffer is full, later lines are dropped silently, and the caller notices by the
    // returned length.
    if (w->len >= w->size - 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(w->out + w->len, (size_t)(w->size - w->len), fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    w->len += n;
    // vsnprintf returns the length it wanted, not what it wrote. With size 100 and len 90, a
    // 20-character line gives 110, which is brought back to 99 so the next write stays inside the
    // buffer.
    if (w->len > w->size - 1)
        w->len = w->size - 1;
    w->len += snprintf(w->out + w->len, (size_t)(w->size - w->len), "\r\n");
    if (w->len > w->size - 1)
        w->len = w->size - 1;
}

static const char *mediaWord(int type)
{
    static const char *words[] = {"video", "audio", "application", "data", "control"};
    // The range test guards the array index; an unknown type is announced as video.
    return type >= 0 && type <= MEDIA_TYPE_CONTROL ? words[type] : "video";
}

static const char *sdpTypeLine(int type)
{
    static const char *lines[] = {"a=type:broadcast", "a=type:meeting", "a=type:moderated",
                                  "a=type:test",      "a=type:H332",    "a=type:recvonly"};
    return type >= 0 && type <= SDP_TYPE_RECVONLY ? lines[type] : lines[0];
}

// Draws new numbers on every call, so a repeated DESCRIBE gives the track a new sequence start and
// SSRC.
static void trackLines(SDP_WRITER *w, RTSP_MEDIA_SOURCE *track)
{
    RTSP_MEDIA_SDP_INFO *m = &track->sdpMediaInfo;
    // RTP sequence numbers have 16 bits, so the mask lets startTracks narrow the value without
    // loss.
    track->rtpSeqNum = (uint32_t)our_random() & 0xFFFF;
    track->rtpSsrc = our_random32();
    line(w, "m=%s %d RTP/AVP %d", mediaWord(m->mediaType), m->mediaPortNum, m->mediaPayload);
    if (m->mediaType == MEDIA_TYPE_VIDEO)
        line(w, "a=framerate:%d", m->frameRate);
    line(w, "a=control:%s", m->mediaControlUrl);
    switch (m->mediaPayload) {
    case PMT_H264:
        line(w, "a=rtpmap:%d H264/%d", PMT_H264, m->clockRate);
        // The parameter sets travel in the SDP so that a player can set up its decoder before the
        // first packet.
        line(w, "a=fmtp:%d packetization-mode=%d;profile-level-id=%s;sprop-parameter-sets=%s", PMT_H264,
             m->ftmpH264.packetizationMode, m->ftmpH264.profileLevelId, m->ftmpH264.spropParameterSets);
        break;
    case PMT_MP4ES:
        line(w, "a=rtpmap:%d MP4V-ES/%d", PMT_MP4ES, m->clockRate);
        line(w, "a=fmtp:%d profile-level-id=%d;config=%s", PMT_MP4ES, m->ftmpMpeg4.profileLevelId,
             m->ftmpMpeg4.config);
        break;
    case PMT_H265: {
        const RTSP_FMTP_H265 *f = &m->ftmpH265;
        line(w, "a=rtpmap:%d H265/%d", PMT_H265, m->clockRate);
        line(w,
             "a=fmtp:%d profile-space=%u;profile-id=%u;tier-flag=%u;level-id=%u;interop-constraints=%s;"
             "sprop-vps=%s;sprop-sps=%s;sprop-pps=%s",
             PMT_H265, f->profile_space, f->profile_id, f->tier_flag, f->level_id, f->interop_constraints,
             f->sprop_vps, f->sprop_sps, f->sprop_pps);
        break;
    }
    case PMT_PCMU:
        line(w, "a=rtpmap:%d PCMU/%d", PMT_PCMU, m->clockRate);
        break;
    default:  // JPEG: a static payload type, no further line
        break;
    }
}

// out needs room for at least one byte. A result of size - 1 means the text filled the buffer and
// may be cut.
int rtspBuildSdp(RTSP_CLIENT_INFO *s, char *out, int size)
{
    // The address is looked up once and then kept in the session, so later descriptions reuse it
    // and do not reseed the generator.
    if (!s->netAddr[0]) {
        uint32_t addr = ourIPAddress(s->responseSocket);
        s->mediaVideoSrc.soruceIp = addr;
        s->mediaAudioSrc.soruceIp = addr;
        struct in_addr a;
        a.s_addr = addr;
        inet_ntop(AF_INET, &a, s->netAddr, sizeof(s->netAddr));
        dbgmsg("cInfo->netAddr = %s\n", s->netAddr);
    }
    RTSP_SDP_SESSION_INFO *si = &s->sdpSessionInfo;
    LVSV_TIME now;
    getTimeOfLiveserve(&now);
    snprintf(si->sdpOriginUserName, sizeof(si->sdpOriginUserName), "-");
    // Microseconds are padded to six digits, so 1700000000 s and 42 us give "1700000000000042";
    // without padding two different times could print the same id.
    snprintf(si->sdpOriginSessionId, sizeof(si->sdpOriginSessionId), "%ld%06lu", (long)now.tv_sec,
             (unsigned long)now.tv_usec);
    snprintf(si->sdpOriginVersion, sizeof(si->sdpOriginVersion), "1");
    snprintf(si->sdpOriginNetwork, sizeof(si->sdpOriginNetwork), "IN IP4 %.24s", s->netAddr);

    SDP_WRITER w = {out, size, 0};
    out[0] = '\0';
    line(&w, "v=0");
    line(&w, "o=%s %s %s %s", si->sdpOriginUserName, si->sdpOriginSessionId, si->sdpOriginVersion,
         si->sdpOriginNetwork);
    line(&w, "s=%s", RTSP_SDP_SESSION_NAME);
    line(&w, "t=%d %d", (int)si->sdpStartTime, (int)si->sdpEndTime);
    line(&w, "c=IN IP4 0.0.0.0");
    line(&w, "a=tool:%s %s v%s", RTSP_SDP_TOOL_NAME, __DATE__, QZV_RTSP_VERSION);
    line(&w, "%s", sdpTypeLine(si->sdpType));
    line(&w, "a=control:%s", si->sdpSessionControlUrl);
    if (s->mediaVideoEanble)
        trackLines(&w, &s->mediaVideoSrc);
    if (s->mediaAudioEanble)
        trackLines(&w, &s->mediaAudioSrc);
    return w.len;
}

// Each track's random time base and the RTP state its packets start from.
static void startTracks(RTSP_CLIENT_INFO *s)
{
    s->mediaVideoSrc.timestampBase = (uint32_t)our_random() & 0xFFFF;
    s->mediaAudioSrc.timestampBase = (uint32_t)our_random() & 0xFFFF;
    rtp_info *infos[2] = {&s->rtpInfo, &s->audioRtpInfo};
    RTSP_MEDIA_SOURCE *tracks[2] = {&s->mediaVideoSrc, &s->mediaAudioSrc};
    // Both tracks are copied, enabled or not; a disabled one keeps the SSRC and sequence number it
    // had before.
    for (int i = 0; i < 2; i++) {
        infos[i]->ssrc = tracks[i]->rtpSsrc;
        infos[i]->seqNum = (uint16_t)tracks[i]->rtpSeqNum;
        infos[i]->payloadType = (uint8_t)tracks[i]->sdpMediaInfo.mediaPayload;
        infos[i]->timestampBase = tracks[i]->timestampBase;
    }
    s->needGetJpegPara = 1;
}

const char *handleCmd_DESCRIBE(RTSP_REQUEST_CTX *ctx)
{
    static char sdp[RTSP_SDP_MAX];
    // The extra 1024 bytes are for the status line and headers, of which the URL takes at most 255
    // and the CSeq at most 63.
    static char answer[RTSP_SDP_MAX + 1024];
    RTSP_CLIENT_INFO *s = ctx->session;
    int sdpLen = rtspBuildSdp(s, sdp, (int)sizeof(sdp));
    // A full buffer cannot be told from a cut one, so 8191 characters are refused too. The null
    // result becomes a 404 in rtspMethodDescribe.
    if (sdpLen >= (int)sizeof(sdp) - 1) {
        errmsg("SDP of %s does not fit %d bytes\n", s->sessionId, (int)sizeof(sdp));
        return nullptr;
    }
    // Content-Base gets a closing '/', so a relative control name such as "track1" resolves below
    // the URL instead of replacing its last part.
    int n = snprintf(answer, sizeof(answer),
                     "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sContent-Base: %s/\r\nContent-Type: application/sdp\r\n"
                     "Content-Length: %d\r\n\r\n%s",
                     ctx->cseq, dateHeader(), ctx->url, sdpLen, sdp);
    if (n < 0 || n >= (int)sizeof(answer))
        return nullptr;  // never an answer shorter than its Content-Length
    // Reached only once the answer is complete, so a failed DESCRIBE leaves the RTP state
    // untouched.
    startTracks(s);
    return answer;
}
