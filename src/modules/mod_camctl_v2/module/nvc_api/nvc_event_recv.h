// The notification receiver's pieces below its thread, for the tests and the
// fuzz target: the receiver's context and the handling of one request.
#pragma once

#include "nvc_event.h"

struct soap;

// A SOAP context with the receiver's settings: the namespace table, 10-s
// connect/send/receive time-outs, no accept time-out, a request of at most
// EV_NOTIFY_MAX_REQUEST_BYTES received within EV_NOTIFY_TRANSFER_TIMEOUT
// seconds, SO_REUSEADDR on bind. NULL when none can be made.
struct soap *nvc_event_recv_context(void);

// Reads one request from the context's connection, reports the first
// NotificationMessage of a Notify to svc's ev_handler with peer as the
// sender's address, and answers before the connection closes: 202 with an
// empty body to a Notify (recognised or not), the runtime's fault reply to
// anything else. 1 when a Notify was decoded, else 0.
int nvc_event_recv_serve(struct soap *soap, ev_service_t *svc, const char *peer);

// Test only: called with the receiver's context once it listens (its
// listening socket is soap->master); NULL removes it.
void nvc_event_recv_set_test_hook(void (*hook)(struct soap *soap));
