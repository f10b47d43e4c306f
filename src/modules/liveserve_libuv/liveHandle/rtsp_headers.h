// Parsers of two request headers a viewer writes: Transport (SETUP) and a
// Digest Authorization (DESCRIBE). Pure functions over the request text; the
// request layer applies their results.
#pragma once

#include <cstdint>

#define RTSP_DIGEST_FIELD_LEN 256

typedef enum { RTSP_LOWER_UDP = 0, RTSP_LOWER_TCP = 1, RTSP_LOWER_RAW = 2 } enumRtspLowerTransport;

// One Transport alternative as the server takes it.
typedef struct {
    int transport;  // enumRtspLowerTransport (the values of TRANSPORT_UDP/TCP/RAW)
    int multicast;  // "multicast" was named
    int hasClientPort;
    uint16_t clientRtpPort, clientRtcpPort;
    int hasInterleaved;
    int rtpChannel, rtcpChannel;  // 0..255
    // Named by the viewer but never used: unicast goes to the connection's
    // peer, multicast to the server's group.
    int hasDestination;
    char destination[64];
    int ttl;  // -1 when not given
} RTSP_TRANSPORT_SPEC;

// Reads the first Transport header of the request (any case) and takes the
// first of its comma-separated alternatives the server supports: RTP/AVP
// (or RTP/AVP/UDP) unicast or multicast, RTP/AVP/TCP unicast, RAW/RAW/UDP.
// Returns 1 when there is no Transport header (spec holds the defaults:
// unicast UDP, client ports 0 and 1), 0 when an alternative was taken, -1
// when none is supported.
int rtspParseTransport(const char *request, int size, RTSP_TRANSPORT_SPEC *spec);

typedef struct {
    char username[RTSP_DIGEST_FIELD_LEN];
    char realm[RTSP_DIGEST_FIELD_LEN];
    char nonce[RTSP_DIGEST_FIELD_LEN];
    char uri[RTSP_DIGEST_FIELD_LEN];
    char response[RTSP_DIGEST_FIELD_LEN];
    char qop[RTSP_DIGEST_FIELD_LEN];
    char nc[RTSP_DIGEST_FIELD_LEN];
    char cnonce[RTSP_DIGEST_FIELD_LEN];
    char algorithm[RTSP_DIGEST_FIELD_LEN];
} RTSP_DIGEST_AUTH;

// Reads the first "Authorization: Digest" header of the request, however
// long its line: comma-separated name=value pairs, values quoted (with
// backslash escapes) or bare. 0 when username, realm, nonce, uri and response
// are all there and fit their fields; -1 otherwise (no such header, a value
// too long, a malformed pair).
int rtspParseDigestAuthorization(const char *request, int size, RTSP_DIGEST_AUTH *auth);
