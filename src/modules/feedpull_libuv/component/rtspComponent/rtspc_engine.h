// The RTSP client's session engine (OPTIONS, DESCRIBE, SETUP, PLAY, keep-alive,
// authentication retry, time-outs), its media transports (UDP, interleaved,
// multicast, RTCP receiver reports) and presentation times. Everything runs
// on the module's event-loop thread; every time rule reads the framework's
// clock (zur_clock.h), so a test can move time forward.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "librtspc.h"
#include "media_depack.h"

// Longest wait of the engine's timers before they look at the clock again:
// a time-out fires at most this late, and a clock moved forward is noticed
// within it.
#define RTSPC_TIMER_TICK_MS 500

// CNAME of the RTCP receiver reports (a host-name text of the product).
#define RTSPC_RTCP_CNAME "brevantis-reelport1"
// The compound receiver report is at most this long (CNAME of 255 characters).
#define RTSPC_RTCP_MAX_LEN 300

// The client record an RTSP_PARA lives in (it only ever lives inside one).
static inline LIBRTSPC_INFO_STRU *rtspc_clientOfPara(RTSP_PARA *para)
{
    return reinterpret_cast<LIBRTSPC_INFO_STRU *>(reinterpret_cast<char *>(para) -
                                                  offsetof(LIBRTSPC_INFO_STRU, rtspPara));
}

// ---- session (rtspc_session.cpp) ----

// Starts a session: parses the URL, connects to the camera; OPTIONS goes out
// once connected. 0 (status CONNECTING) or LIBRTSPC_ERR_*.
int librtspc_start(LIBRTSPC_INFO_STRU *client, const char *url, const char *username, const char *password,
                   int connectType);
// The RTSP bridge's start on a connection it already put in
// client->rtspPara.socket_fd: OPTIONS goes out at once. 0, -2 (no
// connection), -6 or -7.
int liblumbra_start(LIBRTSPC_INFO_STRU *client, const char *url, const char *username, const char *password);
// Closes every socket and timer of the session, each once; safe in any state
// and more than once. The caller sets the status. Returns 0.
int librtspc_close_allfd(LIBRTSPC_INFO_STRU *client);

void rtspc_connect_callback(uv_socket s, int status);
void rtspc_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);
void rtspc_request_timerout(uv_timer t, int status);
void alive_timer_checkpoint(uv_timer t, int status);
void rtcp_timer_checkpoint(uv_timer t, int status);

// Handles what it can of len bytes received on the RTSP connection (replies,
// SDP, interleaved packets) and returns how many it consumed; the rest waits
// for more bytes. The read callback's core, also driven by tests.
int rtspc_consume(LIBRTSPC_INFO_STRU *client, char *buf, int len);

// The function that builds and queues a request (librtspc_RtspSendCommand
// unless a test puts its own in; NULL restores it).
typedef int (*rtspc_command_sender)(int command, RTSP_PARA *para, int opt);
void rtspc_setCommandSender(rtspc_command_sender sender);

// ---- transports (rtspc_transport.cpp) ----

// A UDP socket bound to 0.0.0.0 at an ephemeral port (stored in *port), or
// NULL with "[%s][%d]:bind error." printed.
uv_socket librtspc_RtspOpenUdpSocket(UINT16 *port);
// A UDP socket bound to 0.0.0.0 at port, or NULL (creation or bind failed).
uv_socket librtspc_setupDatagramSocket(UINT16 port);
// Joins the IPv4 group (dotted text) on the default interface.
int librtspc_SocketJoinGroup(uv_socket s, const char *group);

// Opens the six UDP sockets of a UDP or multicast session (video, audio,
// back channel; RTP and RTCP each) with their receive callbacks. 0, or -1
// with the failing socket's line printed (the caller ends the session).
int rtspc_openUdpTransports(LIBRTSPC_INFO_STRU *client);
// The multicast adjustments after the video SETUP reply: rebinds the video
// sockets at the announced ports and joins the group. 0 or -1 (printed).
int rtspc_multicastAdjust(LIBRTSPC_INFO_STRU *client);
// Hands one interleaved packet to the media path by channel.
void rtspc_handleInterleaved(LIBRTSPC_INFO_STRU *client, int channel, char *data, int len);

// The compound receiver report (empty RR, SDES with the CNAME) for ssrc into
// out; its length, or -1 when size is too small.
int librtspc_BuildRtcpPacket(UINT32 ssrc, const char *cname, UINT8 *out, int size);
// Sends the report of one medium (channel 1 video, 3 audio, 5 back
// channel) as the connect type wants: interleaved for TCP, a datagram for
// UDP, nothing for HTTP and multicast, and nothing for a medium that was not
// set up. Returns 0.
int librtspc_SendRtcpPacket(RTSP_PARA *para, int channel);
// The same report as a datagram from s to an IPv4 address (nothing calls it).
int librtspc_udpSendRtcpPacket(RTSP_PARA *para, uv_socket s, const struct sockaddr_in *to, int channel);
// Received RTCP is not used.
int librtspc_RtcpGetPakcet(void);
// IPv4 address of interface "eth2" as dotted text into out (16 bytes); 0 or -1.
int librtspc_getIpAddress(char *out);

// 1 when a datagram's sender is the camera of the session.
int rtspc_fromCamera(const LIBRTSPC_INFO_STRU *client, const struct sockaddr *addr);

void udp_Video_callback(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags);
void udp_Audio_callback(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags);
void udp_VideoRTCP_callback(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags);
void udp_AudioRTCP_callback(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags);
void udp_Backchannel_callback(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags);
void udp_BackchannelRTCP_callback(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr,
                                  unsigned flags);

// ---- back-channel sender (rtspc_backchannel.cpp) ----

// Payload bytes of one back-channel packet, at most; the interleaved header
// in front of each packet on the RTSP connection.
#define RTSPC_BACKCHANNEL_MAX_PAYLOAD 1436
#define RTSPC_INTERLEAVED_HEADER_LEN 4

// Sends length bytes of G.711 u-law as RTP packets of at most
// RTSPC_BACKCHANNEL_MAX_PAYLOAD bytes by the session's connect type: "$",
// the back channel's channel and the length in front of each on the RTSP
// connection (TCP), or datagrams to the camera's back-channel RTP port
// (UDP); other types send nothing. Each packet's time moves on by the bytes
// before it in the block. Returns 0.
int build_rtp_g711_payload(RTSP_PARA *para, const char *data, int length, int sec, int usec);
// The 12-byte RTP header of the next back-channel packet (PCMU, the
// back channel's SSRC and sequence counter, which it advances): timestamp
// sec * 8000 + (usec * 8000 + 500000) / 1000000 + samples, modulo 2^32.
// Returns 0.
int build_rtp_header(UINT8 *out, int usec, int sec, RTSP_PARA *para, int marker, int samples = 0);

// ---- presentation time (rtspc_ptime.cpp) ----

// librtspc_GetVideoTimeFromTimestamp and librtspc_GetAudioTimeFromTimestamp
// (declared with the depacketisers, media_depack.h) give the wall-clock
// presentation time of an RTP timestamp of the video or audio medium: the
// medium's first packet is pinned to the current time, every later one is
// placed by its timestamp distance from it.
// The rule itself over one medium's sync point (clock rate in Hz; 0 gives the
// current wall-clock time), with the time now given.
struct timeval rtspc_mediumTime(RTSP_SUBSESSION_PARA *medium, int64_t *ticks, struct timeval *base, UINT32 timestamp,
                                struct timeval now);
// The current wall-clock time of the framework's clock; 0.
int gettime(struct timeval *tv);
// Whole milliseconds from old to now.
int timediff(const struct timeval *old, const struct timeval *now);
