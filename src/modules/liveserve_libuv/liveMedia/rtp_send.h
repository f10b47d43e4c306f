// RTP packets as the server sends them (a 12-byte header and a 12-byte
// extension carrying the frame time), their sending over UDP and interleaved
// TCP, the server's UDP sockets, RTCP sender reports with SDES, and the
// per-session one-second timer that starts playing and sends the reports.
#pragma once

#include <cstdint>

#include "lvsv_media.h"

#define MAX_RTP_LEN 1456
#define RTP_HEADER_LEN 24
#define RTP_MAX_PAYLOAD (MAX_RTP_LEN - RTP_HEADER_LEN)  // 1432
#define MAX_VIDEO_DATA_SIZE 2097152
#define MAX_DATA_SIZE 512000
// Largest RTP or RTCP packet in one interleaved frame (1600 with its prefix).
#define RTP_TCP_MAX_PACKET 1596

// Bytes waiting in a TCP viewer's write queue: above LEVEL1 predicted frames
// are dropped, above LEVEL2 every frame, above DROP every packet.
#define RTP_TCP_LEVEL1 0x20BFFF
#define RTP_TCP_LEVEL2 0x3FFFFF
#define RTP_TCP_DROP 0x7FFFFF

// Send buffer of the server's UDP sockets (the kernel caps it at wmem_max).
#define RTP_UDP_SEND_BUFFER (1 << 20)

#define VIDEO_QUEUE 0
#define AUDIO_QUEUE 1

// The session timer: first tick after PLAY, then every second; RTCP every fifth tick.
#define RTCP_FIRST_TICK_MS 100
#define RTCP_TICK_MS 1000
#define RTCP_REPORT_TICKS 5

#define NTP_UNIX_OFFSET 2208988800u

// The track a payload type belongs to (0, 4, 5, 8 audio; 26, 96, 97, 98
// video), or NULL for any other payload type.
RTSP_MEDIA_SOURCE *rtpTrackOfPayload(RTSP_CLIENT_INFO *session, int payloadType);

// RTP time of a wall-clock time on a track: seconds x rate + rounded
// microseconds x rate / 10^6 + the track's timestampBase, modulo 2^32.
uint32_t convertToRTPTimestamp(int32_t sec, int32_t usec, const RTSP_MEDIA_SOURCE *track);

static inline void rtpPut16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

static inline void rtpPut32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// The 24 header bytes every packet of a frame time starts from on a track:
// sequence number 0, no marker. 1 when the payload type has a track (*ts is
// then the frame's RTP time), 0 when not (RTP time and frame time 0).
int rtpHeaderTemplate(uint8_t *head, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session, const rtp_info *info,
                      uint32_t *ts);
// Writes the 24 header bytes for the next packet of a track (its sequence
// number then grows by one). The RTP time is that of the frame time on the
// track, moved on by tsOffset clock ticks (the samples before this packet in
// an audio block cut into several packets).
int build_rtp_packet_at(uint8_t *packet, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session, rtp_info *info,
                        int marker, uint32_t tsOffset);
int build_rtp_packet(uint8_t *packet, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session, rtp_info *info,
                     int marker);

// Sends one RTP packet of the video (VIDEO_QUEUE) or audio (AUDIO_QUEUE) track
// and counts it for the statistics and the sender report.
void sendPacket(RTSP_CLIENT_INFO *session, int queue, int length, const uint8_t *packet);
// Before a video frame of the given time (NULL: none follows): when the
// frame has another time than the packet held back from the last frame, the
// picture has ended and that packet goes out with the marker. With the same
// time it stays held; the frame's first packet sends it without the marker.
void rtpFlushHeldVideoPacket(RTSP_CLIENT_INFO *session, const LVSV_TIME *next);

// One packet on its way to a viewer: the 4 bytes of its interleaved-frame
// prefix (TCP; written here), its RTP header with the payload format's
// headers, and the rest of its payload in up to two pieces read in place.
typedef struct {
    uint8_t *il;
    const uint8_t *head;
    int headLen;
    const uint8_t *extra;
    int extraLen;
    const uint8_t *payload;
    int payloadLen;
} RTP_OUT_PACKET;

// Sends packets of a track (VIDEO_QUEUE or AUDIO_QUEUE) to a viewer in one
// gathered write (TCP) or without a copy in segmented sends and sendmmsg
// (UDP), and counts those the kernel took (or TCP queued) for the statistics
// and the sender report. UDP packets the kernel refuses are dropped and
// counted for the session's once-a-second line.
void rtpTransmit(RTSP_CLIENT_INFO *session, int queue, RTP_OUT_PACKET *out, int n);
// The once-a-second line about the UDP packets the kernel refused, if any.
void rtpReportRefused(RTSP_CLIENT_INFO *session);

// One interleaved frame: length + 4, or 0 when the packet is too long or cannot be queued.
int sendRTPOverTCP(const uint8_t *packet, int size, uv_socket conn, int channel);

// A UDP socket bound to the local address (network order) and port; NULL
// when the port is taken. A nonzero TTL becomes its multicast TTL.
uv_socket setupDatagramSocket(int port, int ttl, int loop, uint32_t localAddr);
void rtcp_udp_read_cb(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags);

// Builds the compound report (SR + SDES CNAME) of a track into out (at least
// 64 + CNAME bytes); returns its length.
int rtcpBuildReport(uint8_t *out, int size, uint32_t ssrc, const LVSV_TIME *base, uint32_t rtpTime,
                    uint32_t packets, uint32_t octets, const char *cname);
int rtcp_send_report(RTSP_CLIENT_INFO *session, rtp_info *info);
// The reports of every track of a session that has an RTCP socket.
void rtcpSendReports(RTSP_CLIENT_INFO *session);
void on_rtcp_timer(uv_timer t, int status);

// The CNAME of every SDES chunk: the host name, read once.
const char *rtcpCname(void);
