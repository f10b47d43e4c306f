// SETUP (transport, server ports, multicast sharing) and PLAY (RTP-Info,
// the session timer).
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "liveHandle/rtsp_headers.h"
#include "liveHandle/rtsp_request.h"
#include "liveMedia/rtp_send.h"
#include "lvsv_media.h"

// Takes addr in network byte order, as it stands in sin_addr, and always leaves a printable string
// in out.
static void dotted(uint32_t addr, char *out, size_t size)
{
    struct in_addr a;
    a.s_addr = addr;
    if (!inet_ntop(AF_INET, &a, out, (socklen_t)size))
        snprintf(out, size, "0.0.0.0");
}

// The track's UDP sockets: a pair (RTP at an even port, RTCP above it) or,
// for the raw transport, one socket; the search from `base` is bounded and
// -1 means no port could be had.
static int bindTrackPorts(RTSP_CLIENT_INFO *s, RTSP_MEDIA_SOURCE *track, int base, int pair)
{
    // handleCmd_SETUP fills in destinationTTL before it calls this, so the sockets get the ttl
    // that the answer announces.
    int ttl = track->sdpMediaInfo.multicastEnable ? (int)track->destinationTTL : 0;
    // A step of 2 keeps the parity of base, so an even base gives only even RTP ports; the raw
    // transport tries every port.
    int step = pair ? 2 : 1;
    for (int i = 0; i < RTSP_UDP_PORT_TRIES; i++) {
        int port = base + i * step;
        // The upper port of a pair must fit too: 65534 still works as RTP with 65535 as RTCP, and
        // anything above ends the search.
        if (port + (pair ? 1 : 0) > 65535)
            break;
        uv_socket rtp = setupDatagramSocket(port, ttl, 0, track->soruceIp);
        if (!rtp)
            continue;
        uv_socket rtcp = nullptr;
        if (pair) {
            rtcp = setupDatagramSocket(port + 1, ttl, 0, track->soruceIp);
            // Both ports of a pair must be had together, so the RTP socket is given back and the
            // search moves on to the next pair.
            if (!rtcp) {
                closeSocket(rtp);
                continue;
            }
            socketSetData(rtcp, s);
            socketStartRecvfrom(rtcp, rtspTrackDatagram);
        }
        // The session is attached before receiving starts, so no datagram can come in on a socket
        // that has no session yet. The sockets hold a plain pointer to s and must be closed before
        // its slot is cleared.
        socketSetData(rtp, s);
        socketStartRecvfrom(rtp, rtspTrackDatagram);
        // The track is written only once every socket it needs is open; a failed search leaves its
        // fields as they were.
        track->streamSocket = rtp;
        track->rtcpSocket = rtcp;
        track->severRtpPort = (uint16_t)port;
        // A null rtcpSocket and RTCP port 0 mark a raw track; handleCmd_SETUP later tells the two
        // kinds apart by that socket.
        track->severRtcpPort = (uint16_t)(pair ? port + 1 : 0);
        return 0;
    }
    errmsg("no free UDP port from %d in %d tries\n", base, RTSP_UDP_PORT_TRIES);
    return -1;
}

// Builds the SETUP answer of a track whose transport was taken from spec.
static const char *handleCmd_SETUP(RTSP_REQUEST_CTX *ctx, RTSP_CLIENT_INFO *s, RTSP_MEDIA_SOURCE *track,
                                   const RTSP_TRANSPORT_SPEC *spec, const struct sockaddr_in *peer)
{
    // The flag of the track decides, not spec->multicast; rtspMethodSetup has set it to match the
    // request before this call.
    int multicast = track->sdpMediaInfo.multicastEnable;
    // This and the comparisons below rely on the RTSP_LOWER_ values of the parser being equal to
    // the TRANSPORT_ values.
    track->sdpMediaInfo.mediaTransport = spec->transport;
    if (multicast) {
        track->destinationIp = track->multicastAddr;
        track->destinationTTL = track->multicastTTL;
    } else {
        // Unicast goes only to the viewer that asked, whatever it named.
        track->destinationIp = peer->sin_addr.s_addr;
        track->destinationTTL = 0;
        track->clientRtpPort = spec->clientRtpPort;
        track->clientRtcpPort = spec->clientRtcpPort;
    }
    track->rtpChannelId = (uint16_t)spec->rtpChannel;
    track->rtcpChannelId = (uint16_t)spec->rtcpChannel;

    if (spec->transport == TRANSPORT_TCP) {
        // A track whose streamSocket is the responseSocket is already interleaved on the RTSP
        // connection, and that socket must stay open. Only UDP sockets from an earlier SETUP are
        // closed here.
        if (track->streamSocket != s->responseSocket)
            rtspCloseTrackSockets(s, track);
        // Without channels from the viewer the session hands out the next pair: with
        // fRtpChannelNum at 0, the first track gets 0-1 and the second 2-3.
        if (!spec->hasInterleaved) {
            track->rtpChannelId = (uint16_t)s->fRtpChannelNum;
            track->rtcpChannelId = (uint16_t)(s->fRtpChannelNum + 1);
            s->fRtpChannelNum += 2;
        }
        track->streamSocket = s->responseSocket;
        track->rtcpSocket = s->responseSocket;
    } else {
        // When a track leaves TCP, its pointers are only forgotten. They name the connection's own
        // socket, which still has to carry the answer.
        if (track->streamSocket == s->responseSocket)
            track->streamSocket = track->rtcpSocket = nullptr;
        // A multicast track starts its search at the port it was given by takeMulticastSetting(),
        // a unicast one at the common base.
        int base = multicast ? track->multicastPort : RTSP_BASE_PORT_NUM;
        int pair = spec->transport == TRANSPORT_UDP;
        // A repeated SETUP of a UDP track keeps its sockets.
        int keep = track->streamSocket && pair == (track->rtcpSocket != nullptr);
        // Sockets are kept only when their kind still fits, a pair for UDP or a single one for
        // raw. A change between the two closes them and binds again.
        if (!keep) {
            rtspCloseTrackSockets(s, track);
            if (bindTrackPorts(s, track, base, pair) < 0)
                return handleCmd_unsupportedTransport(ctx->cseq);
        }
        if (multicast) {
            // Members receive on the same port numbers the server bound, which may lie above
            // multicastPort: if 50000 is taken and 50002 is free, 50002-50003 is used and
            // announced.
            track->clientRtpPort = track->severRtpPort;
            track->clientRtcpPort = track->severRtcpPort;
        }
    }

    char dest[INET_ADDRSTRLEN];
    dotted(track->destinationIp, dest, sizeof(dest));
    int session = (int)rtspSessionNumber(s);
    const char *date = dateHeader();
    if (multicast) {
        if (spec->transport == TRANSPORT_RAW)
            snprintf(gResponseBuffer, sizeof(gResponseBuffer),
                     "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sTransport: RAW/RAW/UDP;multicast;destination=%s;source=%s;"
                     "port=%d;ttl=%d\r\nSession: %d;timeout=%d\r\n\r\n",
                     ctx->cseq, date, dest, s->netAddr, track->severRtpPort, (int)track->destinationTTL, session,
                     RTSP_SESSION_TIMEOUT);
        else
            snprintf(gResponseBuffer, sizeof(gResponseBuffer),
                     "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sTransport: RTP/AVP;multicast;destination=%s;port=%d-%d;"
                     "ttl=%d\r\nSession: %d;timeout=%d\r\n\r\n",
                     ctx->cseq, date, dest, track->severRtpPort, track->severRtcpPort, (int)track->destinationTTL,
                     session, RTSP_SESSION_TIMEOUT);
    } else if (spec->transport == TRANSPORT_TCP) {
        // The channels come from the track and not from spec, because they may have been assigned
        // above.
        snprintf(gResponseBuffer, sizeof(gResponseBuffer),
                 "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sTransport: RTP/AVP/TCP;unicast;destination=%s;source=%s;"
                 "interleaved=%d-%d\r\nSession: %d;timeout=%d\r\n\r\n",
                 ctx->cseq, date, dest, s->netAddr, track->rtpChannelId, track->rtcpChannelId, session,
                 RTSP_SESSION_TIMEOUT);
    } else if (spec->transport == TRANSPORT_RAW) {
        // The raw transport has no RTCP, so each side names a single port instead of a pair.
        snprintf(gResponseBuffer, sizeof(gResponseBuffer),
                 "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sTransport: RAW/RAW/UDP;unicast;destination=%s;source=%s;"
                 "client_port=%d;server_port=%d\r\nSession: %d;timeout=%d\r\n\r\n",
                 ctx->cseq, date, dest, s->netAddr, track->clientRtpPort, track->severRtpPort, session,
                 RTSP_SESSION_TIMEOUT);
    } else {
        snprintf(gResponseBuffer, sizeof(gResponseBuffer),
                 "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sTransport: RTP/AVP;unicast;destination=%s;source=%s;"
                 "client_port=%d-%d;server_port=%d-%d\r\nSession: %d;timeout=%d\r\n\r\n",
                 ctx->cseq, date, dest, s->netAddr, track->clientRtpPort, track->clientRtcpPort,
                 track->severRtpPort, track->severRtcpPort, session, RTSP_SESSION_TIMEOUT);
    }
    // The answer lies in the shared gResponseBuffer, so it must be handed to rtspRespond() before
    // another answer is built.
    return gResponseBuffer;
}

// The next group port pair of the server's multicast setting.
static void takeMulticastSetting(RTSP_MEDIA_SOURCE *track)
{
    struct in_addr group;
    if (inet_pton(AF_INET, gMulticastSetting.multicastAddr, &group) != 1)
        group.s_addr = 0;
    // Kept in network byte order, the form in which destinationIp and dotted() use it.
    track->multicastAddr = group.s_addr;
    track->multicastPort = (uint16_t)gMulticastSetting.portNum;
    track->multicastTTL = (uint16_t)gMulticastSetting.ttl;
    // The setting itself moves on, so the next track gets other ports. After 59998 the sum is
    // 60000, which wraps to 50000.
    gMulticastSetting.portNum += 2;
    if (gMulticastSetting.portNum > 59999)
        gMulticastSetting.portNum = 50000;
}

// A connection whose own session gives way to the multicast session it joins.
static void dropOwnSession(RTSP_CLIENT_INFO *s)
{
    getipcamReleaseClientFunc(s);
    // The timer carries s as its data since rtspMethodPlay, as do the UDP sockets, so all of them
    // go before the slot is cleared and can be taken by another viewer.
    if (s->rtcpTimer)
        deleteTimer(s->rtcpTimer);
    rtspCloseTrackSockets(s, &s->mediaVideoSrc);
    rtspCloseTrackSockets(s, &s->mediaAudioSrc);
    rtspSlotClear(s);
    s->playStatus = RTSP_CLIENT_STOP;
    // The connection moves to a session that already exists, so one session fewer remains.
    gRtspHandle.clientNum--;
    dbgmsg("gRtspHandle.clientNum : %d\n", gRtspHandle.clientNum);
}

// Finds the track, checks the viewer's address and transport, settles which session and track the
// request belongs to, and lets handleCmd_SETUP open the sockets and build the answer. The refusals
// here come before the session is changed; only a failed port search refuses later.
int rtspMethodSetup(RTSP_REQUEST_CTX *ctx)
{
    RTSP_CLIENT_INFO *s = ctx->session;
    const char *control = getControlUrl(ctx->url);
    RTSP_MEDIA_SOURCE *track = lookForMediaSource(control, s);
    if (!track)
        return rtspRespond(ctx, handleCmd_bad());
    struct sockaddr_in peer;
    // A unicast track is sent to this address, and the track holds an IPv4 address only.
    if (rtspConnPeerIpv4(ctx->resp, &peer) < 0) {
        warnmsg("SETUP from a viewer without an IPv4 address refused\n");
        return rtspRespond(ctx, handleCmd_unsupportedTransport(ctx->cseq));
    }
    RTSP_TRANSPORT_SPEC spec;
    // Only -1 is refused. A request without a Transport header returns 1 and goes on with the
    // defaults, unicast UDP.
    if (rtspParseTransport(ctx->request, ctx->length, &spec) < 0) {
        warnmsg("SETUP names no transport the server supports\n");
        return rtspRespond(ctx, handleCmd_unsupportedTransport(ctx->cseq));
    }
    if (spec.multicast) {
        dbgmsg("request multicastMode \n");
        // Multicast needs a session that allows it and a viewer that is not tunnelled over HTTP.
        if (!s->multicastEnable || s->isOverHttp)
            return rtspRespond(ctx, handleCmd_unsupportedTransport(ctx->cseq));
        RTSP_CLIENT_INFO *found = lookupMulticastMediaSessionAdvance(s->rtpsUrl, control, nullptr, &gRtspHandle);
        // The session found may be the viewer's own, for instance on a repeated SETUP; it must not
        // be dropped in favour of itself.
        if (found && found != s) {
            // The track found earlier belongs to the session about to be dropped, so the same
            // control name is looked up again in the shared one.
            RTSP_MEDIA_SOURCE *shared = lookForMediaSource(control, found);
            if (!shared || found->multicastClientNum >= MAX_MULTICAST_CLIENT_NUM) {
                warnmsg("multicast session of %s is full (%d members)\n", found->sessionId,
                        found->multicastClientNum);
                return rtspRespond(ctx, handleCmd_unsupportedTransport(ctx->cseq));
            }
            // Dropping a session other members still belong to would leave
            // their connections on a free slot that the next viewer takes.
            if (s->isMulticasting && s->multicastClientNum > 1) {
                warnmsg("member of shared multicast session %s cannot join session %s\n", s->sessionId,
                        found->sessionId);
                return rtspRespond(ctx, handleCmd_unsupportedTransport(ctx->cseq));
            }
            // All refusals are behind us here. From now on the old s is a cleared slot, so the
            // connection, ctx->session, s and track are all turned to the shared session before
            // anything else uses them.
            dropOwnSession(s);
            rtspConnAttach(ctx->conn, found);
            s = ctx->session = found;
            track = shared;
        } else if (!track->sdpMediaInfo.multicastEnable) {
            // Only the first multicast SETUP of a track takes a port pair; a repeated one finds
            // multicastEnable set and keeps its group and ports.
            takeMulticastSetting(track);
            track->sdpMediaInfo.multicastEnable = 1;
            s->isMulticasting = 1;
        }
        // This runs after the switch above, so it is given the session the connection ends up in,
        // joined or its own.
        updateMulticastClientSession(ctx->conn, s);
    } else {
        // The tracks are shared, so turning one to unicast would redirect the stream of the other
        // members to this viewer.
        if (s->isMulticasting && s->multicastClientNum > 1) {
            warnmsg("unicast SETUP inside a shared multicast session refused\n");
            return rtspRespond(ctx, handleCmd_unsupportedTransport(ctx->cseq));
        }
        // A sole member may go back to unicast; the membership is emptied so that a later
        // multicast SETUP does not start from old entries.
        if (s->isMulticasting) {
            s->isMulticasting = 0;
            s->multicastClientNum = 0;
            memset(s->multicastClientFdArry, 0, sizeof(s->multicastClientFdArry));
        }
        // handleCmd_SETUP reads this flag to choose the viewer's own address over the group's.
        track->sdpMediaInfo.multicastEnable = 0;
    }
    return rtspRespond(ctx, handleCmd_SETUP(ctx, s, track, &spec, &peer));
}

int rtspMethodPlay(RTSP_REQUEST_CTX *ctx)
{
    RTSP_CLIENT_INFO *s = ctx->session;
    // A session without a callback plays at once. When the callback returns non-zero, it is
    // removed and the session stopped before the bad request goes out.
    if (s->callback_play && s->callback_play(s) != 0) {
        s->callback_play = nullptr;
        s->playStatus = RTSP_CLIENT_STOP;
        return rtspRespond(ctx, handleCmd_bad());
    }
    LVSV_TIME base = {0, 0};
    // Both tracks start from the last video frame's time, so their RTP timestamps describe the
    // same instant. Without media or with a stream other than 0 and 1 the base stays zero.
    if (s->media && s->streamId >= 0 && s->streamId <= 1)
        base = s->media->lastVideoFrameTime[s->streamId];
    char items[RTSP_RESPONSE_BUFFER_SIZE];
    int n = 0;
    size_t urlLen = strlen(ctx->url);
    // The control name is appended to the request's URL with exactly one slash between them,
    // whether or not the URL ends in one.
    const char *sep = urlLen && ctx->url[urlLen - 1] == '/' ? "" : "/";
    RTSP_MEDIA_SOURCE *tracks[2] = {s->mediaVideoEanble ? &s->mediaVideoSrc : nullptr,
                                    s->mediaAudioEanble ? &s->mediaAudioSrc : nullptr};
    rtp_info *infos[2] = {&s->rtpInfo, &s->audioRtpInfo};
    items[0] = '\0';
    for (int i = 0; i < 2; i++) {
        RTSP_MEDIA_SOURCE *t = tracks[i];
        // A track that is disabled or has had no SETUP has no place in RTP-Info.
        if (!t || !t->streamSocket)
            continue;
        // The state the track's next packet starts from: a viewer joining a
        // multicast session that already plays, or playing again, gets the
        // current one, not the one of the session's first PLAY.
        t->rtpTimestamp = convertToRTPTimestamp(base.tv_sec, base.tv_usec, t);
        // tracks and infos share their index, video first and audio second, so each track gets its
        // own sequence counter.
        t->rtpSeqNum = infos[i]->seqNum;
        // The comma depends on n, so audio alone starts without one. RTP sequence numbers have 16
        // bits on the wire: a counter of 65541 is announced as 5.
        int w = snprintf(items + n, sizeof(items) - (size_t)n, "%surl=%s%s%s;seq=%d;rtptime=%u", n ? "," : "",
                         ctx->url, sep, t->sdpMediaInfo.mediaControlUrl, (int)(t->rtpSeqNum & 0xFFFF),
                         t->rtpTimestamp);
        // snprintf returns the length it wanted, not what it wrote. Capping n at the last byte
        // keeps the remaining size at 1 or more for the next track.
        if (w > 0)
            n = n + w < (int)sizeof(items) ? n + w : (int)sizeof(items) - 1;
    }
    if (s->isMulticasting && s->playStatus == RTSP_CLIENT_PLAY) {
        // A viewer joining a multicast session that already plays: the others
        // go on without a pause, and the new one gets sender reports at once.
        rtcpSendReports(s);
    } else {
        s->playStatus = RTSP_CLIENT_START;
    }
    // The timer belongs to the session, so a repeated PLAY or another member joining keeps the one
    // that runs. If none can be created, the PLAY is still answered.
    if (!s->rtcpTimer) {
        s->rtcpTimer = newTimer(on_rtcp_timer, RTCP_FIRST_TICK_MS, RTCP_TICK_MS);
        if (s->rtcpTimer)
            timerSetData(s->rtcpTimer, s);
    }
    char range[64];
    // The range is open at its end, "npt=0.000-", as no end time is known for the stream.
    snprintf(range, sizeof(range), "Range: npt=%.3f-\r\n", 0.0);
    snprintf(gResponseBuffer, sizeof(gResponseBuffer),
             "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%s%sSession: %d;timeout=%d\r\nRTP-Info: %s\r\n\r\n", ctx->cseq,
             dateHeader(), range, (int)rtspSessionNumber(s), RTSP_SESSION_TIMEOUT, items);
    return rtspRespond(ctx, gResponseBuffer);
}
