// The event service and the subscription threads of module 11: stand-ins
// that succeed until the event subscription and intake are built. The
// service object is real (main fills its entries); starting it only marks
// it started, so no receiver runs and no camera is subscribed yet.
#include <new>

#include "mod_camctl.h"

namespace {

int svcStart(ev_service_t *svc)
{
    return ev_service_start(svc);
}

int svcStop(ev_service_t *svc)
{
    return ev_service_stop(svc);
}

int noLoop(void *)
{
    return 0;
}

void noHandler(ev_service_t *, const char *, int, int)
{
}

int svcPort(ev_service_t *svc)
{
    return svc->state == EV_START ? (int)svc->port : 0;
}

}  // namespace

ev_service_t *new_ev_service(zur_config_t *reg)
{
    if (!reg) {
        errmsg("error! invalid sys obj address\n");
        return NULL;
    }
    ev_service_t *svc = new (std::nothrow) ev_service_t();
    if (!svc) {
        errmsg("error! malloc failed\n");
        return NULL;
    }
    svc->state = EV_STOP;
    svc->port = EV_DEFAULT_PORT;
    svc->start = svcStart;
    svc->stop = svcStop;
    svc->ev_loop = noLoop;
    svc->ev_handler = noHandler;
    svc->ev_get_port = svcPort;
    svc->sysobj = reg;
    return svc;
}

int ev_service_start(ev_service_t *svc)
{
    int stopped = EV_STOP;
    if (!svc || !svc->state.compare_exchange_strong(stopped, EV_START)) {
        warnmsg("error! event service already started\n");
        return -1;
    }
    return 0;
}

int ev_service_stop(ev_service_t *svc)
{
    if (svc)
        svc->state = EV_STOP;
    return 0;
}

void event_in(ev_service_t *, const char *ip, int type, int status)
{
    dbgmsg("IP: %s, eventType: %d, status: %d\n", ip ? ip : "", type, status);
}

int nvc_event_subscribe_main(zur_config_t *)
{
    return 0;
}
