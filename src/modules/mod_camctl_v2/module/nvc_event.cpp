// Camera events of module 11: the event service that keeps the
// notification receiver running, the intake event_in that turns its
// findings into NVC_MAIN_MOTION_EVENT / NVC_MAIN_INPUT_EVENT, and the
// subscription thread (with its monitor) that subscribes and renews every
// reachable camera.
//
// No thread is ever cancelled: a subscription thread may be inside a gSOAP
// or OpenSSL call, and cancelling it there would leave the library's state
// (and possibly a lock) behind. A restart is cooperative instead: every
// subscription thread carries the generation it was started with and ends
// itself at its next check (between cameras, at its sleep, before writing
// back) once the monitor has started a newer one. Its result is then
// dropped, so two threads never both write a camera's subscription state.
//
// Times (progress, renewal ages, sleeps) are read through zur_clock.h, so
// a test can move the clock forward instead of waiting.
#include "nvc_event.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gsoap_qzv_conf.h"
#include "mod_camctl.h"
#include "nvc_api.h"
#include "nvc_camera_api.h"
#include "nvc_onvif.h"
#include "nvc_text.h"
#include "zur_clock.h"
#include "zur_host_net.h"

namespace {

const int kPassSec = 5;          // sleep at the start of each pass
const int kMonitorSec = 20;      // the monitor's period
const int kSupervisorSec = 3;    // the event service's period
// One SOAP exchange lasts at most its connect time-out plus the transfer
// time-out of the call helper; a subscribe is two (service lookup and
// Subscribe). No progress for longer than that, plus a margin, is a hang.
const int kExchangeSec = ONVIF_CMD_TIMEOUT + ONVIF_CMD_TIMEOUT * ONVIF_TRANSFER_TIMEOUTS;
const int kHangSec = 2 * kExchangeSec + 20;

// The generation of the subscription thread that may run; a thread with an
// older one ends itself.
std::atomic<uint32_t> g_subscribeGen{0};

uint32_t nowSec(void)
{
    return (uint32_t)(zur_mono_ms() / 1000);
}

// Sleeps sec seconds of the module's clock, in short real steps; false as
// soon as keep() turns false.
template <typename Keep>
bool sleepFor(int sec, Keep keep)
{
    int64_t end = zur_mono_ms() + (int64_t)sec * 1000;
    while (zur_mono_ms() < end) {
        if (!keep())
            return false;
        usleep(100 * 1000);
    }
    return keep();
}

// ---- the event service ----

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
    return svc && svc->state == EV_START ? (int)svc->port : 0;
}

void *receiverMain(void *arg)
{
    ev_service_t *svc = (ev_service_t *)arg;
    svc->ev_loop(svc);
    svc->running = 0;
    return NULL;
}

void *supervisorMain(void *arg)
{
    ev_service_t *svc = (ev_service_t *)arg;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    bool recorded = false;
    while (svc->state == EV_START) {
        if (!recorded) {
            infomsg("[NVC] event service thread create\n");
            svc->running = 1;
            pthread_t id;
            if (pthread_create(&id, &attr, receiverMain, svc) == 0) {
                svc->service_id = id;
                recorded = true;
            } else {
                svc->running = 0;
                errmsg("[NVC] event service thread create failed, tried again in %d s\n", kSupervisorSec);
            }
        } else if (!svc->running) {
            svc->service_id = 0;
            recorded = false;
            warnmsg("[NVC] event service thread is terminated, try to create again!\n");
            continue;
        }
        sleepFor(kSupervisorSec, [svc] { return svc->state == EV_START; });
    }
    pthread_attr_destroy(&attr);
    return NULL;
}

// ---- the subscription thread ----

struct SubscribeArgs {
    zur_config_t *reg;
    uint32_t gen;
};

// One camera as a pass sees it, copied under the lock.
struct CameraCopy {
    char key[NVC_IPSTR_LEN];  // dotted IPv4 key for the write-back
    uint32_t generation;      // the entry's, when copied
    char ip[64];
    char model[33];
    CAMERA_INFO cam;
    ONVIF_EVENT_SUBSCRIBE_INFO sub;
};

bool current(uint32_t gen)
{
    return g_subscribeGen.load() == gen;
}

// A sign of progress for the monitor; an outdated thread gives none.
void progress(zur_config_t *reg, uint32_t gen)
{
    if (current(gen))
        reg->tt_check_subscribe = nowSec();
}

std::vector<CameraCopy> copyCameras(zur_config_t *reg)
{
    std::vector<CameraCopy> out;
    zur_lock(reg);
    out.reserve(reg->count);
    for (list_head *n = reg->xdev_list.next; n != &reg->xdev_list; n = n->next) {
        const xdevice_t *d = zur_dev_of(n);
        const SYS_VIDEO_INPUT_SETTING_T *v = &d->u.ipcam.vin_conf;
        CameraCopy c;
        memset(&c, 0, sizeof c);
        const uint8_t *a = v->ipv4Address;
        snprintf(c.key, sizeof c.key, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        if (v->ipVersion == IP_VERSION_V6)
            inet_ntop(AF_INET6, v->ipv6Address, c.ip, sizeof c.ip);
        else
            snprintf(c.ip, sizeof c.ip, "%s", c.key);
        c.generation = d->generation;
        nvc_field_text(c.model, sizeof c.model, v->model, sizeof v->model);
        memcpy(c.cam.username, v->username, sizeof v->username);
        memcpy(c.cam.password, v->password, sizeof v->password);
        snprintf(c.cam.ip, sizeof c.cam.ip, "%s", c.ip);
        c.cam.HttpPort = nvc_isPort2000Model(v->model, sizeof v->model) ? 2000 : v->httpPort;
        c.sub = d->u.ipcam.ev_subscribe;
        out.push_back(c);
    }
    zur_unlock(reg);
    return out;
}

void resetAll(zur_config_t *reg, bool clearUrl)
{
    zur_lock(reg);
    for (list_head *n = reg->xdev_list.next; n != &reg->xdev_list; n = n->next) {
        xdevice_t *d = zur_dev_of(n);
        d->u.ipcam.ev_subscribe.alreadySet = 0;
        if (clearUrl)
            d->u.ipcam.ev_subscribe.url[0] = 0;
    }
    zur_unlock(reg);
}

// Writes a camera's new subscription state back: only from the thread that
// may run, and only into the entry the pass read (an entry replaced since
// starts unsubscribed and is subscribed again on the next pass). false when
// this thread is outdated.
bool writeBack(zur_config_t *reg, uint32_t gen, const CameraCopy &c)
{
    ipaddr_t key;
    zur_ipaddr_from_text(&key, c.key, sizeof c.key);
    bool replaced = false;
    zur_lock(reg);
    bool live = current(gen);
    if (live) {
        xdevice_t *d = reg->find_dev(reg, &key);
        if (d && d->generation == c.generation)
            d->u.ipcam.ev_subscribe = c.sub;
        else
            replaced = true;
    }
    zur_unlock(reg);
    if (!live)
        infomsg("[NVC] subscribe result of %s dropped: a newer subscribe thread runs\n", c.ip);
    else if (replaced)
        infomsg("[NVC] camera %s was replaced during subscribe/renew, result dropped\n", c.ip);
    return live;
}

// The address the camera is to send its notifications to: the host's
// address on its subnet, else the default-route interface's. false when
// there is none.
bool notifyAddress(zur_config_t *reg, const char *ip, char *out, size_t size)
{
    zur_host_net *h = reg->hnet;
    if (!h)
        return false;
    if (nic_info *nic = h->find_iface(h, ip)) {
        char nicIp[INET6_ADDRSTRLEN] = "";
        if (nic->ip_version == 0)
            inet_ntop(AF_INET, nic->ip4, nicIp, sizeof nicIp);
        else
            inet_ntop(AF_INET6, nic->ip6, nicIp, sizeof nicIp);
        infomsg("[NVC] Find event subscribe nic,src ip=%s, name=%s, nic ip=%s\n", ip, (const char *)nic->name, nicIp);
        snprintf(out, size, "%s", nicIp);
        free(nic);
        return true;
    }
    if (h->gw4[0] == 0) {
        errmsg("[NVC]set event subscribe, SRC ip=%s, Can't find nic interface\n", ip);
        return false;
    }
    inet_ntop(AF_INET, h->gw4, out, (socklen_t)size);
    infomsg("[NVC]src=%s, Use gw ip: %s\n", ip, out);
    return true;
}

// Subscribe or renew one camera (the pass's step for it); the new state
// goes into c.sub.
void serveCamera(zur_config_t *reg, uint32_t gen, int port, CameraCopy &c)
{
    progress(reg, gen);
    if (!gNvcCameraApi.isCamConnect(&c.cam)) {
        infomsg("camera is not connected, ip=%s, subscribe/renew abort\n", c.ip);
        c.sub.alreadySet = 0;
        return;
    }
    progress(reg, gen);
    ONVIF_EVENT_SUBSCRIBE_INFO &s = c.sub;
    if (s.alreadySet <= 0) {
        qzv_Ovf_Notify_Server_Info server;
        memset(&server, 0, sizeof server);
        server.iPort = port;
        if (!notifyAddress(reg, c.ip, server.cServerAddr, sizeof server.cServerAddr))
            return;
        char ref[256] = "";
        if (nvc_api_events_subscribe(&c.cam, &server, ref) == 0) {
            infomsg("Subscription OK addr: %s\n", ref);
            s.alreadySet = 1;
            memcpy(s.url, ref, sizeof s.url);
            s.url[sizeof s.url - 1] = 0;
        } else {
            infomsg("Push Subscription fail addr: %s\n", ref);
        }
        return;
    }
    if (s.init_time != 0 && nowSec() - s.init_time < (uint32_t)EV_RENEW_TERMINATION_TIME)
        return;
    if (ONVIF_Events_Renew(&c.cam, s.url) != 0) {
        infomsg("Event renew failed ip=%s, url=%s\n", c.ip, s.url);
        s.alreadySet = 0;
        return;
    }
    s.init_time = nowSec();
    infomsg("Event renew OK(%d)->refdAddr=%s\n", s.alreadySet, s.url);
    s.alreadySet = s.alreadySet <= EV_MAX_RENEW_TIMES ? s.alreadySet + 1 : 0;
}

void *subscribeMain(void *arg)
{
    SubscribeArgs a = *(SubscribeArgs *)arg;
    delete (SubscribeArgs *)arg;
    zur_config_t *reg = a.reg;
    if (!current(a.gen))
        return NULL;
    resetAll(reg, true);
    int lastPort = 0;
    for (;;) {
        progress(reg, a.gen);
        if (!sleepFor(kPassSec, [&a] { return current(a.gen); }))
            break;
        ev_service_t *svc = reg->ev_ser;
        int port = svc && svc->ev_get_port ? svc->ev_get_port(svc) : 0;
        if (port == 0) {
            errmsg("subscribe port not initialized yet!\n");
            continue;
        }
        if (port != lastPort) {
            dbgmsg("subscribe port changed, ori=%d, change=%d\n", lastPort, port);
            resetAll(reg, false);
            lastPort = port;
        }
        std::vector<CameraCopy> cams = copyCameras(reg);
        bool live = true;
        for (CameraCopy &c : cams) {
            if (!current(a.gen)) {
                live = false;
                break;
            }
            serveCamera(reg, a.gen, port, c);
            if (!writeBack(reg, a.gen, c)) {
                live = false;
                break;
            }
            progress(reg, a.gen);
        }
        // The copies held the cameras' passwords.
        for (CameraCopy &c : cams)
            memset(&c.cam, 0, sizeof c.cam);
        if (!live)
            break;
    }
    infomsg("[NVC] subscribe thread %u ends: a newer one runs\n", a.gen);
    return NULL;
}

int startSubscribeThread(zur_config_t *reg, uint32_t gen, pthread_t *id)
{
    SubscribeArgs *a = new (std::nothrow) SubscribeArgs{reg, gen};
    if (!a)
        return -1;
    if (pthread_create(id, &reg->subscribe_thd_attr, subscribeMain, a) != 0) {
        delete a;
        return -1;
    }
    return 0;
}

void *monitorMain(void *arg)
{
    zur_config_t *reg = (zur_config_t *)arg;
    if (reg->subscribe_thd_id == 0) {
        errmsg("[NVC]Failed! subscribe thread id = 0\n");
        exit(-1);
    }
    for (;;) {
        uint32_t before = reg->tt_check_subscribe;
        sleepFor(kMonitorSec, [] { return true; });
        uint32_t last = reg->tt_check_subscribe;
        dbgmsg("subscribe time_pass=%d sec\n", (int)(last - before));
        // Progress is recorded around every network call and after every
        // camera: only a step longer than any legitimate one is a hang.
        if ((int32_t)(nowSec() - last) > kHangSec) {
            errmsg("error! subscribe thread hangs up, trying to restart it\n");
            uint32_t gen = g_subscribeGen.fetch_add(1) + 1;
            progress(reg, gen);
            pthread_t id;
            if (startSubscribeThread(reg, gen, &id) != 0) {
                errmsg("Event subscribe thread restart failed\n");
                continue;
            }
            reg->subscribe_thd_id = id;
        }
        dbgmsg("Event subscribe thread in process\n");
    }
    return NULL;
}

}  // namespace

// ---- the event service ----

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
    svc->service_id = 0;
    svc->running = 0;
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
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    int rc = pthread_create(&id, &attr, supervisorMain, svc);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        errmsg("[NVC] event service supervisor thread create failed\n");
        svc->state = EV_STOP;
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

int ev_get_port(ev_service_t *svc)
{
    return svcPort(svc);
}

// ---- the intake ----

void event_in(ev_service_t *svc, const char *ip, int type, int status)
{
    char addr[65];
    nvc_field_text(addr, sizeof addr, ip ? ip : "", 64);
    dbgmsg("IP: %s, eventType: %d, status: %d\n", addr, type, status);
    zur_config_t *reg = svc ? (zur_config_t *)svc->sysobj : NULL;
    if (!reg)
        return;
    ipaddr_t key;
    zur_ipaddr_from_text(&key, addr, sizeof addr);
    NVC_MSG_MOTION_EV_TRIGGER copy;
    memset(&copy, 0, sizeof copy);
    int before = 0;
    zur_lock(reg);
    xdevice_t *d = reg->find_dev(reg, &key);
    NVC_MSG_MOTION_EV_TRIGGER *t = NULL;
    if (d && type == EV_TYPE_MOTION)
        t = &d->u.ipcam.ev_motion;
    else if (d && type == EV_TYPE_INPUT_ALARM)
        t = &d->u.ipcam.ev_input;
    if (t) {
        before = (int)t->status;
        t->status = status == 1 ? 1 : 0;
        memset(t->ip, 0, sizeof t->ip);
        memcpy(t->ip, addr, strnlen(addr, sizeof t->ip - 1));
        t->sec = 0;
        t->msec = 0;
        copy = *t;
    }
    zur_unlock(reg);
    if (!d) {
        errmsg("fail!Can not find device, IP=%s\n", addr);
        return;
    }
    if (!t) {
        infomsg("Unknown event, IP:%s, event_type=%d\n", addr, type);
        return;
    }
    if ((int)copy.status == before)
        return;
    bool motion = type == EV_TYPE_MOTION;
    infomsg(motion ? "Event Motion Changed: IP->%s, status->%d\n" : "Event Input Alarm Changed: IP->%s, status->%d\n",
            addr, (int)copy.status);
    common_vorxSendMessage(MODULE_MAIN, motion ? NVC_MAIN_MOTION_EVENT : NVC_MAIN_INPUT_EVENT, (int)sizeof copy,
                           &copy);
}

// ---- the subscription thread and its monitor ----

int nvc_event_subscribe_main(zur_config_t *reg)
{
    if (!reg)
        return -1;
    reg->subscribe_thd_id = 0;
    pthread_attr_init(&reg->subscribe_thd_attr);
    pthread_attr_setdetachstate(&reg->subscribe_thd_attr, PTHREAD_CREATE_DETACHED);
    progress(reg, g_subscribeGen.load());
    pthread_t id;
    if (startSubscribeThread(reg, g_subscribeGen.load(), &id) != 0) {
        errmsg("Event subscribe thread create failed\n");
        exit(-1);
    }
    reg->subscribe_thd_id = id;
    pthread_t monitor;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&monitor, &attr, monitorMain, reg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        errmsg("Event subscribe monitor thread create failed\n");
        exit(-1);
    }
    return 0;
}

// ---- the pull-point alternative (built, not started by the module) ----

void *ONVIF_pullpoint_thread(void *arg)
{
    xdevice_t *xdev = (xdevice_t *)arg;
    zur_config_t *reg = g_zur;
    if (!xdev || !reg)
        return NULL;
    CAMERA_INFO cam;
    memset(&cam, 0, sizeof cam);
    zur_lock(reg);
    const SYS_VIDEO_INPUT_SETTING_T *v = &xdev->u.ipcam.vin_conf;
    memcpy(cam.username, v->username, sizeof v->username);
    memcpy(cam.password, v->password, sizeof v->password);
    cam.HttpPort = v->httpPort;
    snprintf(cam.ip, sizeof cam.ip, "%u.%u.%u.%u", v->ipv4Address[0], v->ipv4Address[1], v->ipv4Address[2],
             v->ipv4Address[3]);
    zur_unlock(reg);
    qzv_PullMessagesResponse *resp = new (std::nothrow) qzv_PullMessagesResponse;
    if (!resp)
        return NULL;
    for (;;) {
        sleepFor(1, [] { return true; });
        char ref[256] = "";
        if (nvc_api_events_create_pullpoint_subscription(&cam, ref) != 0) {
            infomsg("Pull Subscription failed, ip=%s\n", cam.ip);
            continue;
        }
        zur_lock(reg);
        memcpy(xdev->u.ipcam.ev_subscribe.url, ref, sizeof xdev->u.ipcam.ev_subscribe.url);
        zur_unlock(reg);
        infomsg("Pull Subscription OK addr: %s\n", ref);
        memset(resp, 0, sizeof *resp);
        if (nvc_api_events_pull_messages(&cam, ref, resp, xdev) != 0)
            infomsg("Pull messages failed, ip=%s\n", cam.ip);
    }
    delete resp;
    return NULL;
}
