// nvc_probe: one camera-control API or ONVIF wrapper call against a camera,
// the way module 11 makes it, with the result as one line of JSON on
// standard output (the last line; the API's own console lines come before).
//
//   nvc_probe [-a ip] [-P http_port] [-e endpoint] [-t token] [-p profile]
//             [-c category] [-T timeout_ms] [-W first,further,probe] [-D dvr_types]
//             [-n repeat] [-d level] CALL [ARG...]
//
// Credentials come from NVC_PROBE_USER and NVC_PROBE_PASSWORD and are never
// printed. -a and -P fill the camera record (default 127.0.0.1:80), -e is
// the endpoint (cServicePath) of a wrapper call, -t its token (cCfgToken,
// and cProfileToken unless -p names the profile), -c the
// capability category of the service lookup. -T replaces the wrappers'
// time-outs (test use only). -n repeats the call and adds the wall and CPU
// time of all calls (the benchmark's client). Log lines go to standard
// error: level 1 always, levels 2 to 4 up to -d.
//
// The discovery calls take an interface name: "discovery IFACE" is one
// whole run, the others one of its exchanges; each prints the table.
// -W replaces the discovery waits in milliseconds (first maker reply,
// each further one, each further ProbeMatches; test use only), -D sets
// the Types a Calvor DVR announces.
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
#include <vector>

#include "brevantis.h"
#include "cred_mask.h"
#include "mod_common.h"
#include "mm.h"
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

std::string hexText(const std::vector<unsigned char> &bytes)
{
    std::string t;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X", c);
        t += b;
    }
    return t;
}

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

// subscribe ADDR PORT: nvc_api_events_subscribe of -a/-P with the receiver
// at ADDR:PORT; renew: nvc_api_events_renew of the subscription -e; pull:
// one ONVIF_Events_PullMessages at the pull point -e (-n pulls keep the
// camera's states), with the bus messages it sent.
struct SentMessage {
    int dst;
    int msgID;
    std::string payload;
};
std::vector<SentMessage> g_sent;

struct Subscription {
    char addr[Addr_Size];
};

int callSubscribe(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 2 || strlen(o.argv[0]) >= Addr_Size)
        return -100;
    qzv_Ovf_Notify_Server_Info server;
    memset(&server, 0, sizeof server);
    nvc_copy_text(server.cServerAddr, sizeof server.cServerAddr, o.argv[0]);
    server.iPort = atoi(o.argv[1]);
    Subscription sub;
    return runAndReport(
        j, report, sub, [&](Subscription &r) { return nvc_api_events_subscribe(&o.cam, &server, r.addr); },
        [](JsonOut &jo, const Subscription &r) { jo.address("SubscrRefAddr", r.addr); });
}

int callRenew(Options &o, JsonOut &j, bool report)
{
    Subscription sub;
    return runAndReport(
        j, report, sub,
        [&](Subscription &r) {
            memcpy(r.addr, o.info.cServicePath, sizeof r.addr);
            return nvc_api_events_renew(&o.cam, r.addr);
        },
        [](JsonOut &jo, const Subscription &r) { jo.address("SubscrRefAddr", r.addr); });
}

void putTrigger(JsonOut &j, const char *k, const NVC_MSG_MOTION_EV_TRIGGER &t)
{
    j.open(k);
    j.field("ip", t.ip, sizeof t.ip);
    j.integer("status", t.status);
    j.integer("sec", t.sec);
    j.integer("msec", t.msec);
    j.close();
}

int callPull(Options &o, JsonOut &j, bool report)
{
    static qzv_PullMessagesResponse msgs;
    static xdevice_t dev;  // the camera's states, kept across -n pulls
    char addr[Addr_Size];
    memcpy(addr, o.info.cServicePath, sizeof addr);
    g_sent.clear();
    auto put = [](JsonOut &jo, const qzv_PullMessagesResponse &m) {
        jo.integer("iMsgSize", m.iMsgSize);
        jo.openList("EnevtMsg");
        for (int i = 0; i < m.iMsgSize && i < Event_Msg_Size; i++) {
            jo.open();
            jo.integer("TerminationTime", m.EnevtMsg[i].TerminationTime);
            jo.field("cEventMsg", m.EnevtMsg[i].cEventMsg, sizeof m.EnevtMsg[i].cEventMsg);
            jo.field("cAnyMsg", m.EnevtMsg[i].cAnyMsg, sizeof m.EnevtMsg[i].cAnyMsg);
            jo.close();
        }
        jo.closeList();
        putTrigger(jo, "ev_motion", dev.u.ipcam.ev_motion);
        putTrigger(jo, "ev_input", dev.u.ipcam.ev_input);
        jo.openList("sent");
        for (const SentMessage &m : g_sent) {
            jo.open();
            jo.integer("dst", m.dst);
            jo.integer("msgID", m.msgID);
            jo.integer("len", (long long)m.payload.size());
            jo.close();
        }
        jo.closeList();
    };
    return runAndReport(
        j, report, msgs,
        [&](qzv_PullMessagesResponse &r) { return ONVIF_Events_PullMessages(&o.cam, addr, &r, &dev); }, put);
}

// ---- Media (wrappers and API) ----

void putOptions(JsonOut &j, const qzv_VideoEncoderConfigurationOptions &o)
{
    j.integer("QualityMin", o.QualityRange.iMin);
    j.integer("QualityMax", o.QualityRange.iMax);
    const char *names[] = {"Jpeg", "Mpeg4", "H264"};
    const qzv_JpegOptions *codecs[] = {&o.JpegOptions, &o.Mpeg4Options, &o.H264Options};
    for (int c = 0; c < 3; c++) {
        const qzv_JpegOptions &x = *codecs[c];
        j.open(names[c]);
        j.integer("iSize", x.iSize);
        j.openList("Resolutions");
        for (int i = 0; i < x.iSize && i < Resolution_Size; i++) {
            j.open();
            j.integer("w", x.Resolutions[i].iWidth);
            j.integer("h", x.Resolutions[i].iHeight);
            j.close();
        }
        j.closeList();
        j.integer("FrameRateMin", x.FrameRateRange.iMin);
        j.integer("FrameRateMax", x.FrameRateRange.iMax);
        j.integer("GovLengthMin", x.GovLengthRange.iMin);
        j.integer("GovLengthMax", x.GovLengthRange.iMax);
        j.integer("BitrateMin", x.BitrateRange.iMin);
        j.integer("BitrateMax", x.BitrateRange.iMax);
        j.close();
    }
}

void putEncoder(JsonOut &j, const qzv_VideoEncoderConfigs &c)
{
    int codec;  // may be a number outside the enumeration (set_venc's argument)
    memcpy(&codec, &c.Encoding, sizeof codec);
    j.integer("Encoding", codec);
    j.integer("Width", c.Resolutions.iWidth);
    j.integer("Height", c.Resolutions.iHeight);
    j.integer("Quality", c.Quality);
    j.integer("FrameRate", c.FrameRate);
    j.integer("GovLength", c.GovLength);
    j.integer("Bitrate", c.Bitrate);
}

void putAudioOption(JsonOut &j, const qzv_AudioEncoderConfigurationOptions &o)
{
    j.field("cEncodingType", o.cEncodingType, sizeof o.cEncodingType);
    j.integer("iBitrate", o.iBitrate);
    j.integer("iSampleRate", o.iSampleRate);
}

void putAudioConfig(JsonOut &j, const qzv_AudioEncoderConfigs &c)
{
    j.integer("Encoding", c.Encoding);
    j.integer("Bitrate", c.Bitrate);
    j.integer("SampleRate", c.SampleRate);
}

// The call record's tokens after a wrapper (the first-configuration ones
// write cCfgToken).
void putTokens(JsonOut &j, const qzv_ONVIF_Infos &i)
{
    j.field("cProfileToken", i.cProfileToken, sizeof i.cProfileToken);
    j.field("cCfgToken", i.cCfgToken, sizeof i.cCfgToken);
}

// Settings from the arguments STREAM ENCODING WIDTH HEIGHT QUALITY FPS GOV BITRATE.
bool encoderArgs(const Options &o, int *stream, qzv_VideoEncoderConfigs *c)
{
    if (o.argc != 8)
        return false;
    memset(c, 0, sizeof *c);
    *stream = atoi(o.argv[0]);
    int codec = atoi(o.argv[1]);  // any number, as a bus record may hold it
    memcpy(&c->Encoding, &codec, sizeof c->Encoding);
    c->Resolutions.iWidth = atoi(o.argv[2]);
    c->Resolutions.iHeight = atoi(o.argv[3]);
    c->Quality = atoi(o.argv[4]);
    c->FrameRate = atoi(o.argv[5]);
    c->GovLength = atoi(o.argv[6]);
    c->Bitrate = atoi(o.argv[7]);
    return true;
}

struct NamedWrapper {
    const char *name;
    int (*run)(CAMERA_INFO *, qzv_ONVIF_Infos *);
};

// The wrappers that take the camera and the call record only.
const NamedWrapper kPlainWrappers[] = {
#define W(f) {#f, ONVIF_Media_##f}
    W(DeleteProfile),
    W(GetVideoSourceConfigurations),
    W(GetVideoEncoderConfigurations),
    W(GetAudioSourceConfigurations),
    W(GetAudioEncoderConfigurations),
    W(GetVideoAnalyticsConfigurations),
    W(GetVideoSourceConfiguration),
    W(GetVideoSourceConfigurationOptions),
    W(GetCompatibleVideoSourceConfigurations),
    W(GetCompatibleAudioSourceConfigurations),
    W(GetCompatibleAudioEncoderConfigurations),
    W(GetMetadataConfiguration),
    W(GetMetadataConfigurations),
    W(GetMetadataConfigurationOptions),
    W(AddVideoSourceConfiguration),
    W(RemoveVideoSourceConfiguration),
    W(AddVideoEncoderConfiguration),
    W(RemoveVideoEncoderConfiguration),
    W(AddAudioSourceConfiguration),
    W(RemoveAudioSourceConfiguration),
    W(AddAudioEncoderConfiguration),
    W(RemoveAudioEncoderConfiguration),
    W(AddPTZConfig),
    W(RemovePTZConfig),
    W(StartMulticastStreaming),
    W(StopMulticastStreaming),
    W(SetVideoSourceConfiguration),
    W(SetMetadataConfiguration),
#undef W
    {"PTZ_GetConfigurations", ONVIF_PTZ_GetConfigurations},
};

void putCamUri(JsonOut &j, const CAMERA_URI_INFO &r)
{
    j.integer("iCamID", r.iCamID);
    j.integer("iSize", r.iSize);
    j.openList("CamURI");
    for (int i = 0; i < VIDEO_STREAM_NUM; i++) {
        j.open();
        j.address("RTSP_URI", r.CamURI[i].RTSP_URI);
        j.close();
    }
    j.closeList();
}

void putCamUriExt(JsonOut &j, const CAMERA_URI_INFO_EXT &r)
{
    j.integer("iCamID", r.iCamID);
    j.integer("iSize", r.iSize);
    j.openList("CamURI");
    for (int i = 0; i < VIDEO_STREAM_NUM_EXT; i++) {
        j.open();
        j.field("ProfileName", r.ProfileNames[i], sizeof r.ProfileNames[i]);
        j.address("RTSP_URI", r.CamURI[i].RTSP_URI);
        j.close();
    }
    j.closeList();
}

// The encoder options of n profiles, each with its name when names is given.
void putOptionList(JsonOut &j, const qzv_VideoEncoderConfigurationOptions *list, int n, const char (*names)[64])
{
    j.openList("StreamOption");
    for (int i = 0; i < n; i++) {
        j.open();
        if (names)
            j.field("ProfileName", names[i], sizeof names[i]);
        putOptions(j, list[i]);
        j.close();
    }
    j.closeList();
}

void putStreamOptions(JsonOut &j, const qzv_VideoInputStreamOptions &r)
{
    j.field("ip", r.ip, sizeof r.ip);
    putOptionList(j, r.StreamOption, VIDEO_STREAM_NUM, NULL);
}

void putStreamOptionsExt(JsonOut &j, const qzv_VideoInputStreamOptionsExt &r)
{
    j.integer("iSize", r.iSize);
    putOptionList(j, r.StreamOption, VIDEO_STREAM_NUM_EXT, r.ProfileNames);
}

void putEncoderExt(JsonOut &j, const VIDEO_STREAM_MSG_ENC_EXT &r)
{
    j.integer("iSize", r.iSize);
    j.openList("CodeEnc");
    for (int i = 0; i < VIDEO_STREAM_NUM_EXT; i++) {
        const CODEC_MSG_ENC_EXT &e = r.CodeEnc[i];
        j.open();
#define FIELD(f) j.field(#f, e.f, sizeof e.f)
        FIELD(profilename);
        j.integer("ch", e.ch);
        j.integer("fps", e.fps);
        j.integer("res", e.res);
        j.integer("resWidth", e.resWidth);
        j.integer("resHeight", e.resHeight);
        j.integer("qlt", e.qlt);
        j.integer("type", e.type);
        j.integer("govlength", e.govlength);
        j.integer("bitrate", e.bitrate);
        FIELD(VEncConfigName);
        FIELD(AEncConfigName);
        FIELD(PTZConfigName);
        FIELD(VAnalyticsConfigName);
        FIELD(MetadataConfigName);
        FIELD(AudioEncoding);
#undef FIELD
        j.close();
    }
    j.closeList();
}

// ---- Discovery ----

void putTable(JsonOut &j)
{
    int n = nvc_api_discovery_get_search_result();
    j.integer("count", n);
    j.openList("devices");
    for (int i = 0; i < n; i++) {
        j.open();
        j.key("ID");
        j.str(nvc_api_discovery_get_device_id(i));
        j.integer("VideoTransmitter", nvc_api_discovery_get_device_videoTransmitter_enable(i));
        j.integer("VideoStorage", nvc_api_discovery_get_device_videoStorage_enable(i));
        j.integer("VideoEncoder", nvc_api_discovery_get_device_videoencoder_enable(i));
        j.integer("AudioEncoder", nvc_api_discovery_get_device_audioencoder_enable(i));
#define TEXT(k, f) \
    j.key(k);      \
    j.str(nvc_api_discovery_get_device_##f(i))
        TEXT("HardwareName", hardwarename);
        TEXT("Location", location);
        TEXT("ModelName", modelname);
        TEXT("CompnyName", compnyname);
        TEXT("Brand", brand);
        TEXT("IP", ip);
        j.integer("HttpPort", nvc_api_discovery_get_device_http(i));
        TEXT("MacAddress", macaddress);
        TEXT("Category", category);
#undef TEXT
        j.close();
    }
    j.closeList();
}

void putAudioStreamOptions(JsonOut &j, const qzv_AudioInputStreamOptions &r)
{
    j.integer("iSize", r.iSize);
    j.openList("StreamOption");
    for (int i = 0; i < VIDEO_STREAM_NUM; i++) {
        j.open();
        putAudioOption(j, r.StreamOption[i]);
        j.close();
    }
    j.closeList();
}

// A wrapper that fills a record from the camera and the call record.
template <typename R, int (*W)(CAMERA_INFO *, qzv_ONVIF_Infos *, R *), void (*Put)(JsonOut &, const R &)>
int callRecord(Options &o, JsonOut &j, bool report)
{
    static R rec;
    return runAndReport(
        j, report, rec, [&](R &r) { return W(&o.cam, &o.info, &r); }, Put);
}

// An API function that fills a record from the camera.
template <typename R, int (*A)(CAMERA_INFO *, R *), void (*Put)(JsonOut &, const R &)>
int callApiRecord(Options &o, JsonOut &j, bool report)
{
    static R rec;
    return runAndReport(
        j, report, rec, [&](R &r) { return A(&o.cam, &r); }, Put);
}

// The calls that fill one record.
typedef int (*CallFunction)(Options &o, JsonOut &j, bool report);
const CallFunction callVencConfig =
    callRecord<qzv_VideoEncoderConfigs, ONVIF_Media_GetVideoEncoderConfiguration,
               putEncoder>;
const CallFunction callVencOptions =
    callRecord<qzv_VideoEncoderConfigurationOptions, ONVIF_Media_GetVideoEncoderConfigurationOptions,
               putOptions>;
const CallFunction callAencConfig =
    callRecord<qzv_AudioEncoderConfigs, ONVIF_Media_GetAudioEncoderConfiguration,
               putAudioConfig>;
const CallFunction callAencOptions =
    callRecord<qzv_AudioEncoderConfigurationOptions, ONVIF_Media_GetAudioEncoderConfigurationOptions,
               putAudioOption>;
const CallFunction callStreamUriApi =
    callApiRecord<CAMERA_URI_INFO, nvc_api_media_get_streamuri,
                  putCamUri>;
const CallFunction callStreamUriExt =
    callApiRecord<CAMERA_URI_INFO_EXT, nvc_api_media_get_streamuri_ext,
                  putCamUriExt>;
const CallFunction callVideoOptions =
    callApiRecord<qzv_VideoInputStreamOptions, nvc_api_media_get_videoencoderconfigurationoptions,
                  putStreamOptions>;
const CallFunction callVideoOptionsExt =
    callApiRecord<qzv_VideoInputStreamOptionsExt, nvc_api_media_get_videoencoderconfigurationoptions_ext,
                  putStreamOptionsExt>;
const CallFunction callVideoConfigsExt =
    callApiRecord<VIDEO_STREAM_MSG_ENC_EXT, nvc_api_media_get_videoencoderconfigs_ext,
                  putEncoderExt>;
const CallFunction callAudioOptions =
    callApiRecord<qzv_AudioInputStreamOptions, nvc_api_media_get_audioencoderconfigurationoptions,
                  putAudioStreamOptions>;
const CallFunction callAudioConfigs =
    callApiRecord<qzv_AudioEncoderConfigs, nvc_api_media_get_audioencoderconfigs,
                  putAudioConfig>;

// wrapper NAME: one of kPlainWrappers on -e with -p profile and -t config.
int callWrapper(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    for (const NamedWrapper &w : kPlainWrappers)
        if (strcmp(w.name, o.argv[0]) == 0) {
            qzv_ONVIF_Infos info;
            return runAndReport(
                j, report, info,
                [&](qzv_ONVIF_Infos &r) {
                    r = o.info;
                    return w.run(&o.cam, &r);
                },
                putTokens);
        }
    return -100;
}

int callProfile(Options &o, JsonOut &j, bool report)
{
    static MEDIA_PROFILES_INFO one;  // a table of one, printed as the profile table
    return runAndReport(
        j, report, one,
        [&](MEDIA_PROFILES_INFO &r) {
            r.SizeNum = 1;
            return ONVIF_Media_GetProfile(&o.cam, &o.info, &r.Profile[0]);
        },
        putProfiles);
}

int callCreateProfile(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    Url token;
    return runAndReport(
        j, report, token, [&](Url &r) { return ONVIF_Media_CreateProfile(&o.cam, &o.info, o.argv[0], r.text); },
        [](JsonOut &jo, const Url &u) { jo.field("token", u.text, MAX_TOKEN_LEN); });
}

int callStreamUri(Options &o, JsonOut &j, bool report)
{
    Url u;
    return runAndReport(
        j, report, u, [&](Url &r) { return ONVIF_Media_GetStreamUri(&o.cam, &o.info, r.text); }, putUrl);
}

int callVideoSources(Options &o, JsonOut &j, bool report)
{
    qzv_ONVIF_Infos info;
    return runAndReport(
        j, report, info,
        [&](qzv_ONVIF_Infos &r) {
            r = o.info;
            return ONVIF_Media_GetVideoSources(&o.cam, &r, r.cVSourceToken);
        },
        [](JsonOut &jo, const qzv_ONVIF_Infos &i) {
            jo.field("cVSourceToken", i.cVSourceToken, sizeof i.cVSourceToken);
        });
}

// An encoder writer with the settings of the arguments.
int callSetEncoder(Options &o, JsonOut &j, bool report,
                   int (*set)(Options &o, int stream, qzv_VideoEncoderConfigs *want))
{
    int stream;
    qzv_VideoEncoderConfigs want;
    if (!encoderArgs(o, &stream, &want))
        return -100;
    return runAndReport(
        j, report, want,
        [&](qzv_VideoEncoderConfigs &r) {
            encoderArgs(o, &stream, &r);
            return set(o, stream, &r);
        },
        putEncoder);
}

int callSetVenc(Options &o, JsonOut &j, bool report)
{
    return callSetEncoder(o, j, report, [](Options &op, int stream, qzv_VideoEncoderConfigs *want) {
        return ONVIF_Media_SetVideoEncoderConfiguration(&op.cam, stream, &op.info, want);
    });
}

int callMediaProfile(Options &o, JsonOut &j, bool report)
{
    Url token;
    return runAndReport(
        j, report, token,
        [&](Url &r) {
            nvc_copy_text(r.text, MAX_TOKEN_LEN, o.info.cProfileToken);
            return nvc_api_media_get_profile(&o.cam, r.text);
        },
        [](JsonOut &jo, const Url &u) { jo.field("token", u.text, MAX_TOKEN_LEN); });
}

int callMediaProfiles(Options &o, JsonOut &j, bool report)
{
    Url none;
    return runAndReport(
        j, report, none, [&](Url &) { return nvc_api_media_get_profiles(&o.cam); }, [](JsonOut &, const Url &) {});
}

int callVideoConfigs(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    qzv_VideoEncoderConfigs c;
    return runAndReport(
        j, report, c,
        [&](qzv_VideoEncoderConfigs &r) { return nvc_api_media_get_videoencoderconfigs(&o.cam, atoi(o.argv[0]), &r); },
        putEncoder);
}

int callSetVideoConfigs(Options &o, JsonOut &j, bool report)
{
    return callSetEncoder(o, j, report, [](Options &op, int stream, qzv_VideoEncoderConfigs *want) {
        return nvc_api_media_set_videoencoderconfigs(&op.cam, stream, want);
    });
}

struct NamedApi {
    const char *name;
    int (*add)(CAMERA_INFO *, char *, char *);
    int (*remove)(CAMERA_INFO *, char *);
};

const NamedApi kConfigKinds[] = {
    {"videoSource", nvc_api_media_add_videoSourceConfiguration, nvc_api_media_remove_videoSourceConfiguration},
    {"videoEncoder", nvc_api_media_add_videoEncoderConfiguration, nvc_api_media_remove_videoEncoderConfiguration},
    {"audioSource", nvc_api_media_add_audioSourceConfiguration, nvc_api_media_remove_audioSourceConfiguration},
    {"audioEncoder", nvc_api_media_add_audioEncoderConfiguration, nvc_api_media_remove_audioEncoderConfiguration},
    {"ptz", nvc_api_media_add_ptz_config, nvc_api_media_remove_ptz_config},
};

// media_add KIND NAME / media_remove KIND PROFILE.
int callMediaAddRemove(Options &o, JsonOut &j, bool report, bool add)
{
    if (o.argc != 2)
        return -100;
    for (const NamedApi &k : kConfigKinds)
        if (strcmp(k.name, o.argv[0]) == 0) {
            Url token;
            return runAndReport(
                j, report, token,
                [&](Url &r) {
                    if (add)
                        return k.add(&o.cam, o.argv[1], r.text);
                    nvc_copy_text(r.text, MAX_TOKEN_LEN, o.argv[1]);
                    return k.remove(&o.cam, r.text);
                },
                [](JsonOut &jo, const Url &u) { jo.field("token", u.text, MAX_TOKEN_LEN); });
        }
    return -100;
}

int callMediaAdd(Options &o, JsonOut &j, bool report)
{
    return callMediaAddRemove(o, j, report, true);
}

int callMediaRemove(Options &o, JsonOut &j, bool report)
{
    return callMediaAddRemove(o, j, report, false);
}

// media_profile1 OP: the profile-1 operations.
int callMediaProfileOne(Options &o, JsonOut &j, bool report)
{
    static const struct {
        const char *name;
        int (*run)(CAMERA_INFO *);
    } kOps[] = {
        {"compatibleaudiosource", nvc_api_media_get_compatibleaudiosourceconfigurations},
        {"compatibleaudioencoder", nvc_api_media_get_compatibleaudioencoderconfigurations},
        {"startMulticast", nvc_api_media_startMulticastStreaming},
        {"stopMulticast", nvc_api_media_stopMulticastStreaming},
    };
    if (o.argc != 1)
        return -100;
    for (const auto &op : kOps)
        if (strcmp(op.name, o.argv[0]) == 0) {
            Url none;
            return runAndReport(
                j, report, none, [&](Url &) { return op.run(&o.cam); }, [](JsonOut &, const Url &) {});
        }
    return -100;
}

// ---- Imaging and cell motion ----

void putColour(JsonOut &j, const qzv_VideoCollorConfigs &c)
{
    j.integer("iBrightness", c.iBrightness);
    j.integer("iColorSaturation", c.iColorSaturation);
    j.integer("iContrastenum", c.iContrastenum);
    j.integer("iSharpness", c.iSharpness);
    j.integer("iHue", c.iHue);
}

// set_colour BRIGHTNESS SATURATION CONTRAST SHARPNESS (percentages).
int callSetColour(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 4)
        return -100;
    qzv_VideoCollorConfigs c;
    return runAndReport(
        j, report, c,
        [&](qzv_VideoCollorConfigs &r) {
            r.iBrightness = atoi(o.argv[0]);
            r.iColorSaturation = atoi(o.argv[1]);
            r.iContrastenum = atoi(o.argv[2]);
            r.iSharpness = atoi(o.argv[3]);
            return nvc_api_imaging_set_colorConfigs(&o.cam, &r);
        },
        putColour);
}

// The motion rectangle X1 Y1 X2 Y2 as the background task builds it: the
// corners left-top, right-top, right-bottom, left-bottom.
bool rectangleArgs(const Options &o, CAM_MotionDetect_Param *p)
{
    if (o.argc < 4)
        return false;
    int x1 = atoi(o.argv[0]), y1 = atoi(o.argv[1]), x2 = atoi(o.argv[2]), y2 = atoi(o.argv[3]);
    const int corners[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    for (int i = 0; i < 4; i++) {
        p->tGridInfo[i].iPositionX = corners[i][0];
        p->tGridInfo[i].iPositionY = corners[i][1];
    }
    p->iEnable = 1;
    return true;
}

// motion_grid X1 Y1 X2 Y2 LEVEL.
int callMotionGrid(Options &o, JsonOut &j, bool report)
{
    CAM_MotionDetect_Param param = CAM_MotionDetect_Param();
    if (o.argc != 5 || !rectangleArgs(o, &param))
        return -100;
    param.iSensitivityLevel = atoi(o.argv[4]);
    Url none;
    return runAndReport(
        j, report, none, [&](Url &) { return nvc_api_analytics_set_motion_grid(&o.cam, &param); },
        [](JsonOut &, const Url &) {});
}

void putMotionProfile(JsonOut &j, const qzv_MotionProfile &p)
{
    const qzv_MotionSetting &m = p.tMotionSetting[0];
    j.integer("iProfileSize", p.iProfileSize);
    j.field("cConfigToken", m.cConfigToken, sizeof m.cConfigToken);
    j.field("cRuleName", m.cRuleName, sizeof m.cRuleName);
    j.field("cModuleName", m.cModuleName, sizeof m.cModuleName);
    j.field("cLayout__any", m.cLayout__any, sizeof m.cLayout__any);
    j.integer("iSensitivity", m.iSensitivity);
    j.integer("iColumns", m.tMotionGrid.iColumns);
    j.integer("iRows", m.tMotionGrid.iRows);
}

// packbits HEX [CAPACITY]: the PackBits form of the bytes (no camera).
int callPackbits(Options &o, JsonOut &j, bool report)
{
    if (o.argc < 1 || o.argc > 2)
        return -100;
    std::string hex = o.argv[0];
    std::vector<unsigned char> in;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        in.push_back((unsigned char)strtol(hex.substr(i, 2).c_str(), NULL, 16));
    int capacity = o.argc == 2 ? atoi(o.argv[1]) : (int)in.size() * 2 + 2;
    std::vector<unsigned char> out(capacity > 0 ? capacity : 0);
    int n = packbits(in.data(), out.data(), (int)in.size(), capacity);
    if (report) {
        out.resize(n > 0 ? n : 0);
        j.open("result");
        j.key("packbits");
        j.str(hexText(out).c_str());
        j.close();
    }
    return n;
}

// cells COLUMNS ROWS X1 Y1 X2 Y2: the rectangle's mask, its PackBits form
// and the ActiveCells text (no camera).
int callCells(Options &o, JsonOut &j, bool report)
{
    CAM_MotionDetect_Param param = CAM_MotionDetect_Param();
    if (o.argc != 6)
        return -100;
    Options rect = o;
    rect.argc -= 2;
    rect.argv += 2;
    rectangleArgs(rect, &param);
    int columns = atoi(o.argv[0]), rows = atoi(o.argv[1]);
    std::vector<unsigned char> mask(NVC_CELLS_MASK_BYTES), packed(NVC_CELLS_PACKBITS_BYTES);
    char text[NVC_CELLS_TEXT_CHARS + 1] = "";
    int ret = nvc_motion_active_cells(columns, rows, &param, text, sizeof text);
    int n = nvc_motion_mask(columns, rows, &param, mask.data(), (int)mask.size());
    int p = n > 0 ? packbits(mask.data(), packed.data(), n, (int)packed.size()) : -1;
    if (report) {
        mask.resize(n > 0 ? n : 0);
        packed.resize(p > 0 ? p : 0);
        j.open("result");
        j.key("mask");
        j.str(hexText(mask).c_str());
        j.key("packbits");
        j.str(hexText(packed).c_str());
        j.key("ActiveCells");
        j.str(text);
        j.close();
    }
    return ret;
}

// parse_tag TEXT KEY / color_percent VALUE MIN MAX / color_value PERCENT MIN MAX.
int callParseTag(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 2)
        return -100;
    int value = -12345;
    int ret = parseTag(o.argv[0], o.argv[1], &value);
    if (report) {
        j.open("result");
        j.integer("value", value);
        j.close();
    }
    return ret;
}

int callColorPercent(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 3)
        return -100;
    int percent = -12345;
    bool ok = nvc_color_percent(strtod(o.argv[0], NULL), strtod(o.argv[1], NULL), strtod(o.argv[2], NULL), &percent);
    if (report) {
        j.open("result");
        j.integer("percent", percent);
        j.close();
    }
    return ok ? 0 : -1;
}

int callColorValue(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 3)
        return -100;
    float value = -12345;
    bool ok = nvc_color_value(atoi(o.argv[0]), strtod(o.argv[1], NULL), strtod(o.argv[2], NULL), &value);
    if (report) {
        j.open("result");
        j.num("value", value);
        j.close();
    }
    return ok ? 0 : -1;
}

const CallFunction callColour =
    callApiRecord<qzv_VideoCollorConfigs, nvc_api_imaging_get_colorConfigs, putColour>;
const CallFunction callMotionSensitivity =
    callApiRecord<qzv_MotionProfile, nvc_api_analytics_get_motion_sensitivity, putMotionProfile>;
const CallFunction callMotionGridRead =
    callApiRecord<qzv_MotionProfile, nvc_api_analytics_get_motion_grid, putMotionProfile>;

// Runs one discovery step (after the table is cleared) and writes the table.
template <typename Step>
int discoveryStep(JsonOut &j, bool report, Step step)
{
    int ret = step();
    if (report) {
        j.open("result");
        putTable(j);
        j.close();
    }
    return ret;
}

void putInterface(JsonOut &j, const qzv_Interface_info &f)
{
    char t[64];
    j.field("iface_name", f.iface_name, sizeof f.iface_name);
    snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", f.hw_addr[0], f.hw_addr[1], f.hw_addr[2], f.hw_addr[3],
             f.hw_addr[4], f.hw_addr[5]);
    j.key("hw_addr");
    j.str(t);
    snprintf(t, sizeof t, "%d.%d.%d.%d", f.ipv4_addr[0], f.ipv4_addr[1], f.ipv4_addr[2], f.ipv4_addr[3]);
    j.key("ipv4_addr");
    j.str(t);
    snprintf(t, sizeof t, "%d.%d.%d.%d", f.ipv4_netmask[0], f.ipv4_netmask[1], f.ipv4_netmask[2], f.ipv4_netmask[3]);
    j.key("ipv4_netmask");
    j.str(t);
    j.integer("ifindex", f.ifindex);
}

// The interface's description; zeroed when the query fails, as a run does.
qzv_Interface_info describe(const char *iface)
{
    qzv_Interface_info info;
    memset(&info, 0, sizeof info);
    if (nvc_api_get_interface_info(iface, &info) != 0)
        memset(&info, 0, sizeof info);
    return info;
}

int callDiscovery(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    return discoveryStep(j, report, [&] { return nvc_api_discovery_devices(o.argv[0]); });
}

int callDiscoveryMaker(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 2)
        return -100;
    return discoveryStep(j, report, [&] {
        qzv_Interface_info info = describe(o.argv[0]);
        Client_Discovery_Init_Data();
        return Client_Discovery_Search_Brevantis_series_Dev(&info, atoi(o.argv[1]));
    });
}

int callDiscoveryOnvif(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    return discoveryStep(j, report, [&] {
        qzv_Interface_info info = describe(o.argv[0]);
        Client_Discovery_Init_Data();
        return Client_Discovery_Search_ONVIF_Dev(info.ipv4_addr);
    });
}

int callInterface(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    qzv_Interface_info info;
    return runAndReport(
        j, report, info, [&](qzv_Interface_info &r) { return nvc_api_get_interface_info(o.argv[0], &r); },
        putInterface);
}

// arp IFACE IP: the MAC of IP.
struct Mac {
    char text[18];
};

int callArp(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 2)
        return -100;
    Mac m;
    return runAndReport(
        j, report, m,
        [&](Mac &r) {
            qzv_Interface_info info = describe(o.argv[0]);
            return nvc_api_get_device_hwaddr(&info, o.argv[1], r.text);
        },
        [](JsonOut &jo, const Mac &r) { jo.field("hwaddr", r.text, sizeof r.text); });
}

// dvr_brief IP PORT: the brief's body and what it gives an entry.
struct Brief {
    char body[MAX_PACKET_SIZE];
    int parsed;
    qzv_discovery_info entry;
    long long ms;  // the fetch's own time
};

long long monotonicMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

int callDvrBrief(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 2)
        return -100;
    static Brief b;
    return runAndReport(
        j, report, b,
        [&](Brief &r) {
            long long t0 = monotonicMs();
            int n = get_calvor_dvr_brief_xml(r.body, sizeof r.body, o.argv[0], atoi(o.argv[1]));
            r.ms = monotonicMs() - t0;
            r.parsed = n >= 1 ? parse_calvor_xml_packet(r.body, n, &r.entry) : -1;
            return n;
        },
        [](JsonOut &jo, const Brief &r) {
            jo.field("body", r.body, sizeof r.body);
            jo.integer("parsed", r.parsed);
            jo.field("ModelName", r.entry.ModelName, sizeof r.entry.ModelName);
            jo.field("HardwareName", r.entry.HardwareName, sizeof r.entry.HardwareName);
            jo.integer("ms", r.ms);
        });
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
    {"subscribe", callSubscribe, "nvc_api_events_subscribe of -a/-P, receiver at ADDR PORT"},
    {"renew", callRenew, "nvc_api_events_renew of the subscription -e"},
    {"pull", callPull, "ONVIF_Events_PullMessages at the pull point -e"},
    {"wrapper", callWrapper, "NAME: a media wrapper (or PTZ_GetConfigurations) on -e, -p profile, -t config"},
    {"profile", callProfile, "ONVIF_Media_GetProfile on -e of -p"},
    {"create_profile", callCreateProfile, "ONVIF_Media_CreateProfile NAME on -e"},
    {"stream_uri", callStreamUri, "ONVIF_Media_GetStreamUri on -e of -p"},
    {"video_sources", callVideoSources, "ONVIF_Media_GetVideoSources on -e"},
    {"venc_config", callVencConfig, "ONVIF_Media_GetVideoEncoderConfiguration on -e of -t"},
    {"venc_options", callVencOptions, "ONVIF_Media_GetVideoEncoderConfigurationOptions on -e, -t, -p"},
    {"set_venc", callSetVenc, "ONVIF_Media_SetVideoEncoderConfiguration on -e: STREAM ENC W H Q FPS GOV BITRATE"},
    {"aenc_config", callAencConfig, "ONVIF_Media_GetAudioEncoderConfiguration on -e of -t"},
    {"aenc_options", callAencOptions, "ONVIF_Media_GetAudioEncoderConfigurationOptions on -e, -t, -p"},
    {"streamuri", callStreamUriApi, "nvc_api_media_get_streamuri"},
    {"streamuri_ext", callStreamUriExt, "nvc_api_media_get_streamuri_ext"},
    {"media_profile", callMediaProfile, "nvc_api_media_get_profile of -p"},
    {"media_profiles", callMediaProfiles, "nvc_api_media_get_profiles"},
    {"video_options", callVideoOptions, "nvc_api_media_get_videoencoderconfigurationoptions"},
    {"video_options_ext", callVideoOptionsExt, "nvc_api_media_get_videoencoderconfigurationoptions_ext"},
    {"video_configs", callVideoConfigs, "nvc_api_media_get_videoencoderconfigs STREAM"},
    {"video_configs_ext", callVideoConfigsExt, "nvc_api_media_get_videoencoderconfigs_ext"},
    {"set_video_configs", callSetVideoConfigs,
     "nvc_api_media_set_videoencoderconfigs STREAM ENC W H Q FPS GOV BITRATE"},
    {"audio_options", callAudioOptions, "nvc_api_media_get_audioencoderconfigurationoptions"},
    {"audio_configs", callAudioConfigs, "nvc_api_media_get_audioencoderconfigs"},
    {"media_add", callMediaAdd,
     "nvc_api_media_add_KIND NAME (videoSource, videoEncoder, audioSource, audioEncoder, ptz)"},
    {"media_remove", callMediaRemove, "nvc_api_media_remove_KIND PROFILE"},
    {"colour", callColour, "nvc_api_imaging_get_colorConfigs"},
    {"set_colour", callSetColour, "nvc_api_imaging_set_colorConfigs BRIGHTNESS SATURATION CONTRAST SHARPNESS"},
    {"motion_grid", callMotionGrid, "nvc_api_analytics_set_motion_grid X1 Y1 X2 Y2 LEVEL"},
    {"motion_sensitivity", callMotionSensitivity, "nvc_api_analytics_get_motion_sensitivity"},
    {"motion_grid_read", callMotionGridRead, "nvc_api_analytics_get_motion_grid (a stub)"},
    {"packbits", callPackbits, "packbits HEX [CAPACITY] (no camera)"},
    {"cells", callCells, "the ActiveCells of COLUMNS ROWS X1 Y1 X2 Y2 (no camera)"},
    {"parse_tag", callParseTag, "parseTag TEXT KEY (no camera)"},
    {"color_percent", callColorPercent, "nvc_color_percent VALUE MIN MAX (no camera)"},
    {"color_value", callColorValue, "nvc_color_value PERCENT MIN MAX (no camera)"},
    {"media_profile1", callMediaProfileOne, "OP on profile 1: compatibleaudiosource, compatibleaudioencoder, "
                                            "startMulticast, stopMulticast"},
    {"discovery", callDiscovery, "nvc_api_discovery_devices IFACE: one whole run, the table"},
    {"discovery_maker", callDiscoveryMaker, "the maker's UDP exchange IFACE TYPE (1 cameras, 2 OSTRA)"},
    {"discovery_onvif", callDiscoveryOnvif, "the WS-Discovery Probes from IFACE"},
    {"iface", callInterface, "nvc_api_get_interface_info IFACE"},
    {"arp", callArp, "nvc_api_get_device_hwaddr IFACE IP"},
    {"dvr_brief", callDvrBrief, "get_calvor_dvr_brief_xml IP PORT and parse_calvor_xml_packet"},
};

void usage(void)
{
    fprintf(stderr,
            "usage: nvc_probe [-a ip] [-P http_port] [-e endpoint] [-t token] [-p profile]\n"
            "                 [-c category] [-T timeout_ms] [-W first,further,probe] [-D dvr_types]\n"
            "                 [-n repeat] [-d level] CALL [ARG...]\n"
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

// The probe's bus: messages are kept and shown in the pull call's result.
int common_vorxSendMessage(int dstModuleID, int msgID, int dataLen, const void *data)
{
    g_sent.push_back({dstModuleID, msgID, std::string((const char *)data, data ? (size_t)dataLen : 0)});
    return dataLen;
}

int main(int argc, char **argv)
{
    // Whoever watches the output sees each line as it comes; a camera that
    // drops the connection is a failed call, never a signal.
    setvbuf(stdout, NULL, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    nvc_onvif_global_init();
    // The motion grid takes its cell block from the pool, as in the module.
    mm_init("nvc_probe");

    Options o;
    memset(&o, 0, sizeof o);
    const char *ip = "127.0.0.1";
    const char *endpoint = "";
    const char *token = "";
    int port = 80, repeat = 1, timeoutMs = 0;
    int opt;
    const char *profile = NULL;
    while ((opt = getopt(argc, argv, "+a:P:e:t:p:c:T:W:D:n:d:h")) != -1) {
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
        case 'p':
            profile = optarg;
            break;
        case 'c':
            o.category = atoi(optarg);
            break;
        case 'T':
            timeoutMs = atoi(optarg);
            break;
        case 'W': {
            int w[3] = {0, 0, 0};
            sscanf(optarg, "%d,%d,%d", &w[0], &w[1], &w[2]);
            nvc_discovery_set_test_waits_ms(w[0], w[1], w[2]);
            break;
        }
        case 'D':
            nvc_discovery_set_dvr_type(optarg);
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
        !fits(token, sizeof o.info.cCfgToken) || (profile && !fits(profile, sizeof o.info.cProfileToken))) {
        fprintf(stderr, "nvc_probe: an argument or credential is too long for its field\n");
        return 1;
    }
    nvc_copy_text(o.cam.ip, sizeof o.cam.ip, ip);
    nvc_copy_text(o.cam.username, sizeof o.cam.username, user);
    nvc_copy_text(o.cam.password, sizeof o.cam.password, pass);
    o.cam.HttpPort = port;
    nvc_copy_text(o.info.cServicePath, sizeof o.info.cServicePath, endpoint);
    nvc_copy_text(o.info.cCfgToken, sizeof o.info.cCfgToken, token);
    nvc_copy_text(o.info.cProfileToken, sizeof o.info.cProfileToken, profile ? profile : token);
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
