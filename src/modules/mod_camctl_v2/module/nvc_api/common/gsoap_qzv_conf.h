// Settings of the ONVIF SOAP client: time-outs, limits and the event times.
#pragma once

// gSOAP's debug build writes every message, WS-Security tokens and
// passwords included, to SENT.log, RECV.log and TEST.log: never built.
#if defined(DEBUG) || defined(SOAP_DEBUG) || defined(DEBUG_STAMP) || defined(SOAP_MEM_DEBUG)
#error "gSOAP debug logging writes credentials to files; build without DEBUG and SOAP_DEBUG"
#endif

// Connect, send and receive time-out of an ONVIF request, in seconds.
#define ONVIF_CMD_TIMEOUT 10
// The same for the PTZ options, continuous-move and stop requests, so that a
// PTZ command to a dead camera gives up after about a second.
#define ONVIF_PTZ_TIMEOUT 1

// Suffixes that turn a number into a time-out in microseconds (the runtime
// reads a negative time-out as microseconds): 500 uSec, 200 mSec.
#define uSec *-1
#define mSec *-1000

// Sets the connect, send and receive time-outs of context s to t.
#define SET_SOAP_SOCKET_TIMEOUT(s, t) \
    do {                              \
        (s)->connect_timeout = (t);   \
        (s)->send_timeout = (t);      \
        (s)->recv_timeout = (t);      \
    } while (0)

// A whole reply, however slowly it trickles in, is received within this
// many phase time-outs, and holds at most ONVIF_MAX_REPLY_BYTES: a camera
// cannot hold a calling thread or its memory without bound.
#define ONVIF_TRANSFER_TIMEOUTS 2
#define ONVIF_MAX_REPLY_BYTES (4 * 1024 * 1024)

// Events: time-out of a subscription request (s), the termination time asked
// of the camera (s, sent as "PT%dS") and the age after which a subscription
// is renewed (s).
#define ONVIF_SUBSCRIBE_TIMEOUT 3
#define EV_TERMINATION_TIME 120
#define EV_RENEW_TERMINATION_TIME 50
// Renewals of one subscription before the camera is subscribed anew (the
// sixth renewal, counted from 1, is the last).
#define EV_MAX_RENEW_TIMES 5

// The pull point: initial termination time, and PullMessages' time-out and
// message limit (sent as texts, not through the duration serializer).
#define EV_PULLPOINT_TERMINATION_TIME "PT1M"
#define EV_PULL_TIMEOUT "PT5S"
#define EV_PULL_MESSAGE_LIMIT 2

// The notification receiver: listen backlog, connect/send/receive time-out
// (s), the longest request and the whole time one request may take (s), so no
// camera holds the single receiver, and how many ports it tries from its
// start port upward.
#define EV_NOTIFY_BACKLOG 100
#define EV_NOTIFY_TIMEOUT 10
#define EV_NOTIFY_MAX_REQUEST_BYTES (256 * 1024)
#define EV_NOTIFY_TRANSFER_TIMEOUT 10
#define EV_NOTIFY_PORT_TRIES 100
