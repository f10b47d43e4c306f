// nvc_probe: one camera-control API or ONVIF wrapper call against a camera,
// the way module 11 makes it, with the result as one line of JSON on
// standard output (the last line; the API's own console lines come before).
//
//   nvc_probe [-a ip] [-P http_port] [-e endpoint] [-t token] [-c category]
//             [-T timeout_ms] [-n repeat] [-d level] CALL [ARG...]
//
// Credentials come from NVC_PROBE_USER and NVC_PROBE_PASSWORD and are never
// printed. -a and -P fill the camera record (default 127.0.0.1:80), -e is
// the endpoint (cServicePath) of a wrapper call, -t its token, -c the
// capability category of the service lookup. -T replaces the wrappers'
// time-outs (test use only). -n repeats the call and adds the wall and CPU
// time of all calls (the benchmark's client). Log lines go to standard
// error: level 1 always, levels 2 to 4 up to -d.
//
// Exit status: 0 the call was made (its return code is in the JSON), 1 bad use.
//
// Adding a call: a function that makes it and writes its result record into
// the JSON (JsonOut), and a row of kCalls.
#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "brevantis.h"
#include "cred_mask.h"
#include "nvc_api.h"
#include "nvc_onvif.h"
#include "nvc_text.h"
#include "onvif_call.h"

namespace {

int g_logLevel = 0;

// A JSON object written as one line.
class JsonOut {
public:
    void key(const char *k)
    {
        sep();
        quote(k);
        out_ += ':';
        afterKey_ = true;
    }
    void str(const char *s)
    {
        sep();
        quote(s);
    }
    // A field of a fixed-size text member (bounded by its width).
    void field(const char *k, const char *f, size_t width)
    {
        std::string t(f, strnlen(f, width));
        key(k);
        str(t.c_str());
    }
    // An address: user:password in it is masked.
    void address(const char *k, const char *url)
    {
        char shown[1024];
        zur_mask_url(url, shown, sizeof shown);
        key(k);
        str(shown);
    }
    void num(const char *k, double v)
    {
        char t[64];
        snprintf(t, sizeof t, "%.9g", v);
        key(k);
        sep();
        out_ += t;
    }
    void integer(const char *k, long long v)
    {
        key(k);
        sep();
        out_ += std::to_string(v);
    }
    void open(const char *k = NULL)
    {
        if (k)
            key(k);
        sep();
        out_ += '{';
        first_ = true;
    }
    void close()
    {
        out_ += '}';
        first_ = false;
    }
    void openList(const char *k)
    {
        key(k);
        sep();
        out_ += '[';
        first_ = true;
    }
    void closeList()
    {
        out_ += ']';
        first_ = false;
    }
    const std::string &text() const { return out_; }

private:
    // The separator before a value: none after a key or at a container's start.
    void sep()
    {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!first_)
            out_ += ',';
        first_ = false;
    }
    void quote(const char *s)
    {
        out_ += '"';
        for (const unsigned char *p = (const unsigned char *)(s ? s : ""); *p; p++) {
            if (*p == '"' || *p == '\\') {
                out_ += '\\';
                out_ += (char)*p;
            } else if (*p < 0x20) {
                char e[8];
                snprintf(e, sizeof e, "\\u%04x", *p);
                out_ += e;
            } else {
                out_ += (char)*p;
            }
        }
        out_ += '"';
    }
    std::string out_;
    bool first_ = true;
    bool afterKey_ = false;
};

struct Options {
    CAMERA_INFO cam;
    qzv_ONVIF_Infos info;
    int category;
    int argc;
    char **argv;  // the call's own arguments
};

void putUrls(JsonOut &j, const ONVIF_SERVICE_URL_INFO &u)
{
    j.address("AnalyticsXAddr", u.AnalyticsXAddr);
    j.address("DeviceXAddr", u.DeviceXAddr);
    j.address("EventsXAddr", u.EventsXAddr);
    j.address("ImagingXAddr", u.ImagingXAddr);
    j.address("MediaXAddr", u.MediaXAddr);
    j.address("PTZXAddr", u.PTZXAddr);
    j.integer("WSBaseNotification", u.WSBaseNotification);
    j.integer("WSPullPointSupport", u.WSPullPointSupport);
}

void putProfiles(JsonOut &j, const MEDIA_PROFILES_INFO &p)
{
    j.integer("SizeNum", p.SizeNum);
    j.openList("Profile");
    for (int i = 0; i < p.SizeNum && i < MAX_MEDIA_PROFILES; i++) {
        const MEDIA_PROFILE_INFO &m = p.Profile[i];
        j.open();
        j.integer("VEncConfigFlg", m.VEncConfigFlg);
        j.integer("AEncConfigFlg", m.AEncConfigFlg);
        j.integer("PTZConfigFlg", m.PTZConfigFlg);
        j.integer("PTZNodeTokenStrFlg", m.PTZNodeTokenStrFlg);
        j.integer("VAnalyticsConfigFlg", m.VAnalyticsConfigFlg);
#define FIELD(f) j.field(#f, m.f, sizeof m.f)
        FIELD(TokenStr);
        FIELD(VEncTokenStr);
        FIELD(VEncConfigName);
        FIELD(AEncTokenStr);
        FIELD(AEncConfigName);
        FIELD(PTZTokenStr);
        FIELD(PTZConfigName);
        FIELD(PTZNodeTokenStr);
        FIELD(VAnalyticsConfigName);
        FIELD(VAnalyticsConfigToken);
        FIELD(MetadataConfigName);
        FIELD(AudioEncoding);
#undef FIELD
        j.close();
    }
    j.closeList();
}

void putSpace(JsonOut &j, const char *k, const char *uri, size_t width, const FloatRange *x, const FloatRange *y)
{
    j.open(k);
    j.field("URI", uri, width);
    j.num("XMin", x->Min);
    j.num("XMax", x->Max);
    if (y) {
        j.num("YMin", y->Min);
        j.num("YMax", y->Max);
    }
    j.close();
}

void putPtzOptions(JsonOut &j, const ONVIF_PTZ_CFG_OPTS &o)
{
    putSpace(j, "ContinuousPT", o.ContinuousPT.URI, sizeof o.ContinuousPT.URI, &o.ContinuousPT.XRange,
             &o.ContinuousPT.YRange);
    putSpace(j, "ContinuousZoom", o.ContinuousZoom.URI, sizeof o.ContinuousZoom.URI, &o.ContinuousZoom.XRange, NULL);
    j.open("PTZTimeout");
    j.integer("Min", o.PTZTimeout.Min);
    j.integer("Max", o.PTZTimeout.Max);
    j.close();
    // The spaces the API does not read stay as the caller zeroed them.
    int untouched = o.AbsolutePT.URI[0] == 0 && o.AbsoluteZoom.URI[0] == 0 && o.RelativePT.URI[0] == 0 &&
                    o.RelativeZoom.URI[0] == 0;
    j.integer("OtherSpacesEmpty", untouched);
}

// ---- The calls ----

// Makes a call into a zeroed record and, on the last repetition, writes the
// record as the JSON's "result".
template <typename Rec, typename Make, typename Put>
int runAndReport(JsonOut &j, bool report, Rec &rec, Make make, Put put)
{
    memset(&rec, 0, sizeof rec);
    int ret = make(rec);
    if (report) {
        j.open("result");
        put(j, rec);
        j.close();
    }
    return ret;
}

int callCapabilities(Options &o, JsonOut &j, bool report)
{
    ONVIF_SERVICE_URL_INFO urls;
    return runAndReport(
        j, report, urls, [&](ONVIF_SERVICE_URL_INFO &r) { return ONVIF_Devmgmt_GetCapabilities(&o.cam, o.category, &r); },
        putUrls);
}

int callProfiles(Options &o, JsonOut &j, bool report)
{
    static MEDIA_PROFILES_INFO profiles;
    return runAndReport(
        j, report, profiles, [&](MEDIA_PROFILES_INFO &r) { return ONVIF_Media_GetProfiles(&o.cam, &o.info, &r); },
        putProfiles);
}

int callPtzOptions(Options &o, JsonOut &j, bool report)
{
    ONVIF_PTZ_CFG_OPTS opts;
    return runAndReport(
        j, report, opts, [&](ONVIF_PTZ_CFG_OPTS &r) { return ONVIF_PTZ_GetConfigurationOptions(&o.cam, &o.info, &r); },
        putPtzOptions);
}

int callOnvifInit(Options &o, JsonOut &j, bool report)
{
    static CAMERA_SETTING_INFO set;
    auto put = [](JsonOut &jo, const CAMERA_SETTING_INFO &s) {
        jo.open("GetCapabilities");
        putUrls(jo, s.GetCapabilities);
        jo.close();
        jo.open("GetProfiles");
        putProfiles(jo, s.GetProfiles);
        jo.close();
        jo.open("PTZCfgOpts");
        putPtzOptions(jo, s.PTZCfgOpts);
        jo.close();
    };
    return runAndReport(
        j, report, set, [&](CAMERA_SETTING_INFO &r) { return nvc_api_onvif_init(&o.cam, &r); }, put);
}

// http_url SOURCE IP PORT / rtsp_url SOURCE IP: the rewrites (no camera).
struct Url {
    char text[Addr_Size];
};

void putUrl(JsonOut &j, const Url &u)
{
    j.address("url", u.text);
}

int callHttpUrl(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 3)
        return -100;
    Url u;
    return runAndReport(
        j, report, u, [&](Url &r) { return copy_http_url(r.text, o.argv[0], o.argv[1], atoi(o.argv[2])) ? 0 : -1; },
        putUrl);
}

int callRtspUrl(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 2)
        return -100;
    Url u;
    return runAndReport(
        j, report, u, [&](Url &r) { return copy_rtsp_url(r.text, o.argv[0], o.argv[1]) ? 0 : -1; }, putUrl);
}

struct Call {
    const char *name;
    int (*run)(Options &o, JsonOut &j, bool report);
    const char *help;
};

const Call kCalls[] = {
    {"capabilities", callCapabilities, "ONVIF_Devmgmt_GetCapabilities of -a/-P with -c category"},
    {"profiles", callProfiles, "ONVIF_Media_GetProfiles on -e"},
    {"ptz_options", callPtzOptions, "ONVIF_PTZ_GetConfigurationOptions on -e for -t token"},
    {"onvif_init", callOnvifInit, "nvc_api_onvif_init of -a/-P"},
    {"http_url", callHttpUrl, "copy_http_url SOURCE IP PORT"},
    {"rtsp_url", callRtspUrl, "copy_rtsp_url SOURCE IP"},
};

void usage(void)
{
    fprintf(stderr,
            "usage: nvc_probe [-a ip] [-P http_port] [-e endpoint] [-t token] [-c category]\n"
            "                 [-T timeout_ms] [-n repeat] [-d level] CALL [ARG...]\n"
            "credentials: NVC_PROBE_USER, NVC_PROBE_PASSWORD\ncalls:\n");
    for (const Call &c : kCalls)
        fprintf(stderr, "  %-14s %s\n", c.name, c.help);
}

bool fits(const char *text, size_t size)
{
    return text && strlen(text) < size;
}

double cpuSeconds(void)
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double wallSeconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

// The probe's logging target: standard error.
int __sendDbgLog(int level, const char *file, const char *func, int line, const char *fmt, ...)
{
    if (level != LOG_LEVEL_ERR && (g_logLevel == 0 || level > g_logLevel))
        return 0;
    char text[LOGS_MAX_TEXT_LEN + 1];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fprintf(stderr, "[L%d][%s:%d]%s:%s", level, file ? file : "", line, func ? func : "", text);
    return n;
}

int main(int argc, char **argv)
{
    // Whoever watches the output sees each line as it comes; a camera that
    // drops the connection is a failed call, never a signal.
    setvbuf(stdout, NULL, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    nvc_onvif_global_init();

    Options o;
    memset(&o, 0, sizeof o);
    const char *ip = "127.0.0.1";
    const char *endpoint = "";
    const char *token = "";
    int port = 80, repeat = 1, timeoutMs = 0;
    int opt;
    while ((opt = getopt(argc, argv, "a:P:e:t:c:T:n:d:h")) != -1) {
        switch (opt) {
        case 'a':
            ip = optarg;
            break;
        case 'P':
            port = atoi(optarg);
            break;
        case 'e':
            endpoint = optarg;
            break;
        case 't':
            token = optarg;
            break;
        case 'c':
            o.category = atoi(optarg);
            break;
        case 'T':
            timeoutMs = atoi(optarg);
            break;
        case 'n':
            repeat = atoi(optarg);
            break;
        case 'd':
            g_logLevel = atoi(optarg);
            break;
        default:
            usage();
            return 1;
        }
    }
    if (optind >= argc || repeat < 1) {
        usage();
        return 1;
    }
    const Call *call = NULL;
    for (const Call &c : kCalls)
        if (strcmp(c.name, argv[optind]) == 0)
            call = &c;
    if (!call) {
        usage();
        return 1;
    }
    const char *user = getenv("NVC_PROBE_USER");
    const char *pass = getenv("NVC_PROBE_PASSWORD");
    if (!fits(ip, sizeof o.cam.ip) || (user && !fits(user, sizeof o.cam.username)) ||
        (pass && !fits(pass, sizeof o.cam.password)) || !fits(endpoint, sizeof o.info.cServicePath) ||
        !fits(token, sizeof o.info.cCfgToken)) {
        fprintf(stderr, "nvc_probe: an argument or credential is too long for its field\n");
        return 1;
    }
    nvc_copy_text(o.cam.ip, sizeof o.cam.ip, ip);
    nvc_copy_text(o.cam.username, sizeof o.cam.username, user);
    nvc_copy_text(o.cam.password, sizeof o.cam.password, pass);
    o.cam.HttpPort = port;
    nvc_copy_text(o.info.cServicePath, sizeof o.info.cServicePath, endpoint);
    nvc_copy_text(o.info.cCfgToken, sizeof o.info.cCfgToken, token);
    nvc_copy_text(o.info.cProfileToken, sizeof o.info.cProfileToken, token);
    o.argc = argc - optind - 1;
    o.argv = argv + optind + 1;
    nvc_onvif_set_test_timeout_ms(timeoutMs);

    JsonOut j;
    j.open();
    j.key("call");
    j.str(call->name);
    double wall0 = wallSeconds(), cpu0 = cpuSeconds();
    int ret = 0;
    for (int i = 0; i < repeat; i++)
        ret = call->run(o, j, i == repeat - 1);
    double wall = wallSeconds() - wall0, cpu = cpuSeconds() - cpu0;
    if (ret == -100) {
        usage();
        return 1;
    }
    j.integer("ret", ret);
    if (repeat > 1) {
        j.integer("calls", repeat);
        j.num("seconds", wall);
        j.num("cpu_seconds", cpu);
    }
    j.close();
    printf("%s\n", j.text().c_str());
    return 0;
}
