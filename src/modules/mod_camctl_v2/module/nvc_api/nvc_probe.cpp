// nvc_probe: one camera-control API or ONVIF wrapper call against a camera,
// the way module 11 makes it, with the result as one line of JSON on
// standard output (the last line; the API's own console lines come before).
//
//   nvc_probe [-a ip] [-P http_port] [-i cam_id] [-e endpoint] [-t token] [-p profile]
//             [-c category] [-T timeout_ms] [-W first,further,probe] [-D dvr_types]
//             [-n repeat] [-d level] CALL [ARG...]
//
// Credentials come from NVC_PROBE_USER and NVC_PROBE_PASSWORD and are never
// printed. -a and -P fill the camera record (default 127.0.0.1:80), -i its
// camera number, -e is the endpoint (cServicePath) of a wrapper call, -t its
// token (cCfgToken and cNodeToken, and cProfileToken unless -p names the
// profile), -c the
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

// The threshold that __sendDbgLog compares against, set by -d. At 0 just the error level gets
// through; at 3, for example, levels 2 and 3 are written as well.
int g_logLevel = 0;

// A JSON object written as one line.
class JsonOut {
public:
    // Writes the name and its colon, and leaves afterKey_ set so that the value's own sep() adds
    // no comma. A key must be followed by exactly one value or container: a second key straight
    // after it would lose its comma.
    void key(const char *k)
    {
        sep();
        quote(k);
        out_ += ':';
        afterKey_ = true;
    }
    // Serves both as the value after a key and as a bare list element. sep() tells the two apart,
    // so a caller in a list calls this without key().
    void str(const char *s)
    {
        sep();
        quote(s);
    }
    // A field of a fixed-size text member (bounded by its width).
    void field(const char *k, const char *f, size_t width)
    {
        // strnlen keeps the read inside the member, so a text that fills its whole width without a
        // NUL is still printed correctly. The temporary string supplies the terminator that str()
        // needs.
        std::string t(f, strnlen(f, width));
        key(k);
        str(t.c_str());
    }
    // An address: user:password in it is masked.
    void address(const char *k, const char *url)
    {
        // Just the masked copy in this local buffer reaches the output; the record keeps its own
        // text. Every address the probe prints should come through here and not through field(),
        // which would show it as it stands.
        char shown[1024];
        zur_mask_url(url, shown, sizeof shown);
        key(k);
        str(shown);
    }
    // Nine significant digits are enough to tell any two float values apart, which suits the range
    // limits printed here. The price is visible rounding: a float of 0.3 prints as 0.300000012.
    void num(const char *k, double v)
    {
        char t[64];
        snprintf(t, sizeof t, "%.9g", v);
        key(k);
        // key() has already placed the comma between members. This sep() adds nothing; it is
        // needed to clear afterKey_, without which the following member would come out without its
        // comma.
        sep();
        out_ += t;
    }
    // The wide parameter takes int fields, sizes and millisecond counts alike without narrowing,
    // so callers need a cast only where an unsigned size would convert implicitly.
    void integer(const char *k, long long v)
    {
        key(k);
        sep();
        out_ += std::to_string(v);
    }
    // Without a name it opens the outermost object or a list element; with one, a nested member.
    // Setting first_ makes the first member inside come without a comma.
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
        // No stack of open containers is needed: once an inner object is closed, its parent holds
        // at least that one element, so clearing first_ is right for the parent whatever it held
        // before. Even an empty object works: {"a":{},"b":1}.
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
    // The text is a complete JSON object only after each open() and openList() has met its close.
    // The reference stays valid as long as the JsonOut itself.
    const std::string &text() const { return out_; }

private:
    // The separator before a value: none after a key or at a container's start.
    void sep()
    {
        // The flag is used up by the first value after the key. first_ is left alone on this path
        // because key() cleared it when it placed its own separator.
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
        // The text is walked as unsigned char on purpose: with a signed char, the bytes of a UTF-8
        // sequence would be negative, count as less than 0x20 and be escaped as control
        // characters.
        for (const unsigned char *p = (const unsigned char *)(s ? s : ""); *p; p++) {
            if (*p == '"' || *p == '\\') {
                out_ += '\\';
                out_ += (char)*p;
            } else if (*p < 0x20) {
                // Six characters for the escape and the NUL need seven bytes.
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
    // Starts true so that the outermost object is not preceded by a comma.
    bool first_ = true;
    bool afterKey_ = false;
};

// What main has read from the command line and the environment, handed by reference to the chosen
// call on each repetition. Calls that let a wrapper change tokens work on a copy of info, so a
// later repetition starts from the same values. Copying an Options copies the argv pointer, not
// the texts.
struct Options {
    CAMERA_INFO cam;
    qzv_ONVIF_Infos info;
    int category;
    int argc;
    char **argv;  // the call's own arguments
};

// Adds members to whatever object the caller has open and opens none itself. That lets the
// capabilities call use it for its result and onvif_init put the same members inside a nested
// object.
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
    // The count comes from the filled record, so the loop is bounded by the array as well. SizeNum
    // above is still printed as it was found, which means it can differ from the length of the
    // list.
    for (int i = 0; i < p.SizeNum && i < MAX_MEDIA_PROFILES; i++) {
        const MEDIA_PROFILE_INFO &m = p.Profile[i];
        j.open();
        j.integer("VEncConfigFlg", m.VEncConfigFlg);
        j.integer("AEncConfigFlg", m.AEncConfigFlg);
        j.integer("PTZConfigFlg", m.PTZConfigFlg);
        j.integer("PTZNodeTokenStrFlg", m.PTZNodeTokenStrFlg);
        j.integer("VAnalyticsConfigFlg", m.VAnalyticsConfigFlg);
// The member's name becomes the JSON key and sizeof its width limit, so the two cannot drift apart
// from the record. The macro is undefined again below because another writer defines its own FIELD
// for a different record.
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
    // A zoom space has one axis, and its caller passes NULL for y; the YMin and YMax keys are then
    // absent, not zero.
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
    // Comes out as 1 only while the first byte of all four URIs is still 0. The check means
    // something because runAndReport clears the record before each call; a 0 here tells that the
    // call wrote to one of them.
    j.integer("OtherSpacesEmpty", untouched);
}

// ---- The calls ----

// Makes a call into a zeroed record and, on the last repetition, writes the
// record as the JSON's "result".
template <typename Rec, typename Make, typename Put>
int runAndReport(JsonOut &j, bool report, Rec &rec, Make make, Put put)
{
    // Clearing before each repetition keeps values of an earlier one out of the result, and makes
    // a field the call leaves alone read as zero or empty. It also means that a record needing
    // input must be filled inside make: anything stored before this line is wiped. Rec has to be
    // plain data for memset to be valid.
    memset(&rec, 0, sizeof rec);
    int ret = make(rec);
    // The record is written whatever the return code is, so a failed call shows how far it got.
    // Earlier repetitions write nothing, otherwise -n would produce several members named
    // "result".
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
    // Static storage keeps the table off the stack. It carries nothing over between repetitions,
    // because runAndReport clears it each time.
    static MEDIA_PROFILES_INFO profiles;
    return runAndReport(
        j, report, profiles, [&](MEDIA_PROFILES_INFO &r) { return ONVIF_Media_GetProfiles(&o.cam, &o.info, &r); },
        putProfiles);
}

// The token to ask for travels in o.info, where main put the -t value as cCfgToken; the endpoint
// from -e is there too.
int callPtzOptions(Options &o, JsonOut &j, bool report)
{
    ONVIF_PTZ_CFG_OPTS opts;
    return runAndReport(
        j, report, opts, [&](ONVIF_PTZ_CFG_OPTS &r) { return ONVIF_PTZ_GetConfigurationOptions(&o.cam, &o.info, &r); },
        putPtzOptions);
}

int callOnvifInit(Options &o, JsonOut &j, bool report)
{
    // One record receives the results of the whole start-up sequence. The lambda below wraps the
    // three existing writers in an object each, since they only add members and their keys would
    // otherwise land side by side.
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
    // An array inside a struct, so that runAndReport can clear it through sizeof and pass it by
    // reference. Besides addresses it carries profile tokens, and it stands in as the record of
    // calls that have no result to show, whose "result" is then an empty object.
    char text[Addr_Size];
};

std::string hexText(const std::vector<unsigned char> &bytes)
{
    std::string t;
    // Two digits and the NUL. The bytes 0A and FF give "0AFF": the leading zero is kept, so the
    // text is twice as long as the data and can be given back to the packbits call.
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
    // -100 is the probe's own code for arguments that do not fit the call. It lies outside the
    // codes the wrappers document; main answers it with the usage text and exit status 1 and
    // prints no JSON.
    if (o.argc != 3)
        return -100;
    Url u;
    // The rewrite returns a pointer and no code, so null is turned into -1 to fit the common "ret"
    // member. atoi reads a port without digits as 0.
    return runAndReport(
        j, report, u, [&](Url &r) { return copy_http_url(r.text, o.argv[0], o.argv[1], atoi(o.argv[2])) ? 0 : -1; },
        putUrl);
}

// Takes the source and the camera's address only; unlike the HTTP form there is no port to give.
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
    // One message handed to the bus. The payload is a copy, since the sender's buffer need not
    // outlive the send call; the result shows its length and not its content.
    int dst;
    int msgID;
    std::string payload;
};
// Filled by common_vorxSendMessage further down and read by the pull call's writer. It is the only
// way the messages get from the sending code into the JSON.
std::vector<SentMessage> g_sent;

// Holds the address by which later calls reach the subscription: subscribe prints it, and that
// text given as -e is what renew and the pull call work on.
struct Subscription {
    char addr[Addr_Size];
};

int callSubscribe(Options &o, JsonOut &j, bool report)
{
    // An over-long receiver address is refused here as bad use instead of being cut by the copy
    // below, where a shortened host name would still look like a valid one.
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
            // The copy has to be made inside the lambda, after runAndReport has cleared the
            // record. It takes the full width of addr from cServicePath, so that member must be at
            // least as wide as Addr_Size.
            memcpy(r.addr, o.info.cServicePath, sizeof r.addr);
            return nvc_api_events_renew(&o.cam, r.addr);
        },
        [](JsonOut &jo, const Subscription &r) { jo.address("SubscrRefAddr", r.addr); });
}

// Both the motion and the input trigger of the camera go through here; they share one record type,
// and k tells them apart in the output.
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
    // Cleared before each pull, unlike dev below, which is not the record passed to runAndReport
    // for exactly that reason.
    static qzv_PullMessagesResponse msgs;
    static xdevice_t dev;  // the camera's states, kept across -n pulls
    // The wrapper takes a writable char pointer, so it gets a private copy and the endpoint in
    // o.info stays as given for the next repetition.
    char addr[Addr_Size];
    memcpy(addr, o.info.cServicePath, sizeof addr);
    // With -n the list would otherwise add up over the pulls; this way "sent" shows the messages
    // of the last pull alone.
    g_sent.clear();
    // The lambda uses dev and g_sent without capturing them, which is allowed because both have
    // static storage. They are read after the pull, so the triggers show the state it left behind.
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
    // The three codecs are read through one pointer type, so a single loop can write them. names
    // and codecs are matched by index: a change in the order of one needs the same change in the
    // other.
    j.integer("QualityMin", o.QualityRange.iMin);
    j.integer("QualityMax", o.QualityRange.iMax);
    const char *names[] = {"Jpeg", "Mpeg4", "H264"};
    const qzv_JpegOptions *codecs[] = {&o.JpegOptions, &o.Mpeg4Options, &o.H264Options};
    for (int c = 0; c < 3; c++) {
        const qzv_JpegOptions &x = *codecs[c];
        j.open(names[c]);
        j.integer("iSize", x.iSize);
        j.openList("Resolutions");
        // Bounded by the table as well as by iSize, for the same reason as the profile list.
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
    // Copying the bytes avoids reading a value through the enumeration type that it may not be
    // able to represent. It relies on the enumeration being as wide as an int.
    memcpy(&codec, &c.Encoding, sizeof codec);
    j.integer("Encoding", codec);
    j.integer("Width", c.Resolutions.iWidth);
    j.integer("Height", c.Resolutions.iHeight);
    j.integer("Quality", c.Quality);
    j.integer("FrameRate", c.FrameRate);
    j.integer("GovLength", c.GovLength);
    j.integer("Bitrate", c.Bitrate);
}

// Adds its members to the open object, so it writes both the single result of aenc_options and
// each element of the list in audio_options.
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
    // Exactly eight arguments; nothing in the record or *stream is touched when the count is
    // wrong. The values themselves are not checked here, so that out-of-range settings reach the
    // setter and its own refusal can be observed.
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

// Wrappers with the same two parameters are reached by name through a table, so the "wrapper" call
// covers them without a function for each.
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
    // All slots are written, not just the first iSize, so an unused slot appears as an empty
    // address and a stream keeps its position in the list.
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
    // Names and addresses sit in two arrays of the record; the same index belongs to the same
    // profile. As in the shorter form, unused slots are listed too.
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
        // names is a pointer to rows of 64 characters, not to a pointer, so sizeof names[i] is 64
        // and bounds the read. The plain stream record has no names and passes NULL.
        if (names)
            j.field("ProfileName", names[i], sizeof names[i]);
        putOptions(j, list[i]);
        j.close();
    }
    j.closeList();
}

// The fixed number of streams is listed whether or not each was read; one the API did not fill
// shows zeros in all its ranges and empty resolution lists.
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
// Defined again for this record's variable e. Only the text members use it; the numbers between
// them are written by hand so that the keys keep the order of the list below.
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
    // The table belongs to the discovery code and is reached through getters by index. There is
    // thus no record to clear or fill, which is why discovery calls go through discoveryStep and
    // not runAndReport. The count is read once and bounds all the getter calls.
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
// Expands to two statements and builds the getter's name from the second argument: TEXT("IP", ip)
// calls nvc_api_discovery_get_device_ip(i). Used as the body of an if without braces it would
// guard the key alone.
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
    // iSize is printed as stored, while the list always has VIDEO_STREAM_NUM elements; compare the
    // two to see which elements were meant to be filled.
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
    // Wrapper and writer are template arguments, so every combination becomes a function of its
    // own with the signature the call table needs, and with its own static record.
    static R rec;
    return runAndReport(
        j, report, rec, [&](R &r) { return W(&o.cam, &o.info, &r); }, Put);
}

// An API function that fills a record from the camera.
template <typename R, int (*A)(CAMERA_INFO *, R *), void (*Put)(JsonOut &, const R &)>
int callApiRecord(Options &o, JsonOut &j, bool report)
{
    // The same shape for API functions. Only o.cam is passed on, so -e, -t and -p have no effect
    // on these calls.
    static R rec;
    return runAndReport(
        j, report, rec, [&](R &r) { return A(&o.cam, &r); }, Put);
}

// The calls that fill one record.
typedef int (*CallFunction)(Options &o, JsonOut &j, bool report);
// Naming the instantiations here keeps the template arguments out of the call table. The compiler
// checks that the writer takes the same record type as the wrapper fills, so a mismatched pair
// does not build.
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
    // Names are compared exactly, case included, and without the ONVIF_Media_ prefix that the
    // table's macro adds to the function alone. PTZ_GetConfigurations is the one entry from
    // another service.
    for (const NamedWrapper &w : kPlainWrappers)
        if (strcmp(w.name, o.argv[0]) == 0) {
            qzv_ONVIF_Infos info;
            return runAndReport(
                j, report, info,
                [&](qzv_ONVIF_Infos &r) {
                    // The record is both input and output: it gets the tokens from the command
                    // line after the clearing, and the wrapper may replace cCfgToken in it. Since
                    // o.info is untouched, a repeated call asks for the same configuration each
                    // time.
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
            // The wrapper fills one profile and knows nothing of the table around it, so the count
            // is set here for the table writer to print that profile. If the call fails, the list
            // still has its one element, with empty fields.
            r.SizeNum = 1;
            return ONVIF_Media_GetProfile(&o.cam, &o.info, &r.Profile[0]);
        },
        putProfiles);
}

int callCreateProfile(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    // Receives the new profile's token. Clearing by runAndReport makes it an empty text when the
    // call fails before writing anything.
    Url token;
    return runAndReport(
        j, report, token, [&](Url &r) { return ONVIF_Media_CreateProfile(&o.cam, &o.info, o.argv[0], r.text); },
        [](JsonOut &jo, const Url &u) { jo.field("token", u.text, MAX_TOKEN_LEN); });
}

int callStreamUri(Options &o, JsonOut &j, bool report)
{
    Url u;
    // The address comes from the camera and may contain user:password, so it is printed by putUrl,
    // which masks it.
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
            // The output buffer is a member of the same record that is passed as the call's input,
            // as a caller that goes on to use the token for imaging would do it. The width of that
            // member is what the wrapper expects.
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
    // The arguments are parsed twice. This first pass rejects a wrong count before anything else
    // happens and yields the stream number; its settings are lost when runAndReport clears want.
    if (!encoderArgs(o, &stream, &want))
        return -100;
    return runAndReport(
        j, report, want,
        [&](qzv_VideoEncoderConfigs &r) {
            // The second pass restores the settings after the clearing, on each repetition. The
            // setter gets a writable record, so the printed result is what it left there, which
            // may differ from what was asked for.
            encoderArgs(o, &stream, &r);
            return set(o, stream, &r);
        },
        putEncoder);
}

int callSetVenc(Options &o, JsonOut &j, bool report)
{
    // A lambda without captures converts to the plain function pointer that callSetEncoder takes.
    // This one passes op.info and so works on the -e endpoint; the API form further down uses the
    // camera alone.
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
            // The API takes a writable token, so it gets its own copy, made after the clearing.
            // What is printed is the buffer after the call, including any change made to it.
            nvc_copy_text(r.text, MAX_TOKEN_LEN, o.info.cProfileToken);
            return nvc_api_media_get_profile(&o.cam, r.text);
        },
        [](JsonOut &jo, const Url &u) { jo.field("token", u.text, MAX_TOKEN_LEN); });
}

int callMediaProfiles(Options &o, JsonOut &j, bool report)
{
    // The API returns nothing but a code. The record is there because runAndReport needs one, and
    // the empty writer leaves "result" as {}.
    Url none;
    return runAndReport(
        j, report, none, [&](Url &) { return nvc_api_media_get_profiles(&o.cam); }, [](JsonOut &, const Url &) {});
}

int callVideoConfigs(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    qzv_VideoEncoderConfigs c;
    // The stream number is an input and lives outside the record, so the clearing does not affect
    // it. A text without digits asks for stream 0.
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

// Pairs the two directions of one configuration kind. add takes a name and a buffer that receives
// a token; remove takes a token alone. The difference shows in how callMediaAddRemove uses its
// record.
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
                    // Here r.text is an output and stays empty unless the API writes to it; the
                    // second argument is the name to add.
                    if (add)
                        return k.add(&o.cam, o.argv[1], r.text);
                    // For a removal the same buffer is the input, holding the profile given as the
                    // second argument. "token" in the result therefore shows the new token for an
                    // addition and the given one for a removal.
                    nvc_copy_text(r.text, MAX_TOKEN_LEN, o.argv[1]);
                    return k.remove(&o.cam, r.text);
                },
                [](JsonOut &jo, const Url &u) { jo.field("token", u.text, MAX_TOKEN_LEN); });
        }
    return -100;
}

// This function and its counterpart below only fix the direction, because a row of the call table
// has no place for a further parameter.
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
    // These operations take the camera alone; which profile they act on is settled inside the API
    // and cannot be chosen with -p.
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
            // The percentages go in after the clearing, and members without an argument, iHue
            // among them, stay 0. Values outside 0 to 100 are passed on as given.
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
    // At least four, not exactly four: motion_grid has its level as a fifth argument. Callers
    // check their own exact count.
    if (o.argc < 4)
        return false;
    int x1 = atoi(o.argv[0]), y1 = atoi(o.argv[1]), x2 = atoi(o.argv[2]), y2 = atoi(o.argv[3]);
    // The order matters, because the mask is built from points 1 and 3 alone, that is, indexes 0
    // and 2. The arguments 2 1 8 5 give (2,1), (8,1), (8,5), (2,5), so those two are (2,1) and
    // (8,5), the opposite corners.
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
    // The count is tested first, so rectangleArgs never runs on a wrong number of arguments. param
    // was zeroed on the line above, which leaves the members not set here at 0.
    if (o.argc != 5 || !rectangleArgs(o, &param))
        return -100;
    param.iSensitivityLevel = atoi(o.argv[4]);
    Url none;
    // param is built once and reused by all repetitions. It is input only and sits outside the
    // record, so the clearing in runAndReport does not reach it.
    return runAndReport(
        j, report, none, [&](Url &) { return nvc_api_analytics_set_motion_grid(&o.cam, &param); },
        [](JsonOut &, const Url &) {});
}

void putMotionProfile(JsonOut &j, const qzv_MotionProfile &p)
{
    // Only the first setting is shown, whatever iProfileSize says; the count is printed so that
    // the existence of more can be seen.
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
    // Takes two digits at a time. A single digit left at the end is ignored, so "A1B" gives the
    // one byte A1, and a pair that is not hexadecimal reads as 0.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        in.push_back((unsigned char)strtol(hex.substr(i, 2).c_str(), NULL, 16));
    // Without a given capacity the buffer cannot be too small: a packed group has one header and
    // covers at least one input byte, so twice the input is the most it can take. A smaller second
    // argument is the way to see the -1 of a result that does not fit.
    int capacity = o.argc == 2 ? atoi(o.argv[1]) : (int)in.size() * 2 + 2;
    // A negative capacity makes an empty buffer here but is passed to packbits unchanged, so that
    // its own handling of the value is what gets reported.
    std::vector<unsigned char> out(capacity > 0 ? capacity : 0);
    int n = packbits(in.data(), out.data(), (int)in.size(), capacity);
    if (report) {
        // Cuts the buffer to the bytes written. On -1 it becomes empty, so the partial output that
        // packbits may leave is not shown as if it were a result. The return value, printed as
        // "ret", is the packed length and thus positive on success.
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
    // A copy whose argument window is moved past COLUMNS and ROWS, so that rectangleArgs finds X1
    // at index 0 and sees exactly four arguments. The original o keeps its window for the next
    // repetition. With the count known, the result of rectangleArgs needs no check.
    Options rect = o;
    rect.argc -= 2;
    rect.argv += 2;
    rectangleArgs(rect, &param);
    int columns = atoi(o.argv[0]), rows = atoi(o.argv[1]);
    // Sized by the API's own limits, so that these separate steps accept and refuse the same
    // layouts as the complete function does.
    std::vector<unsigned char> mask(NVC_CELLS_MASK_BYTES), packed(NVC_CELLS_PACKBITS_BYTES);
    char text[NVC_CELLS_TEXT_CHARS + 1] = "";
    // The complete function gives the text and the return code; mask and PackBits are then
    // computed again on their own, only to show the steps between. For 22 x 18 cells, all set, the
    // mask has 50 bytes, 49 of FF and a last F0 for the remaining four cells, which can be packed
    // as D0 FF 00 F0.
    int ret = nvc_motion_active_cells(columns, rows, &param, text, sizeof text);
    int n = nvc_motion_mask(columns, rows, &param, mask.data(), (int)mask.size());
    // n is negative when no mask could be built, and must not reach packbits as a size. p then
    // marks the packed form as missing, and both appear as empty texts.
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
    // A start value that no Rows or Columns text is likely to hold. If it shows in the result,
    // parseTag returned without writing to the variable.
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
    // With the arguments 50 10 110 the range is 100 wide and the result 50, because the value is
    // not reduced by the minimum first. With 50 0 200 it is 25. On false the start value above
    // remains in the output.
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
    // The percentage is applied to the width and then clamped: 50 10 110 gives 50, while 5 10 110
    // gives 5 and is raised to the minimum of 10.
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
    // The step runs on every repetition, but the table is read after the last one only. It is
    // written even when the step fails, so devices found up to then are visible.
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
    // t can be used again at once, because str() has copied the previous text into the output
    // before it returns.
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
    // The second clearing removes whatever a failed query may have stored before giving up.
    // Callers get an all-zero description and go on with it; they are not told about the failure.
    if (nvc_api_get_interface_info(iface, &info) != 0)
        memset(&info, 0, sizeof info);
    return info;
}

int callDiscovery(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 1)
        return -100;
    // The complete run takes the interface's name and nothing else. The two single exchanges below
    // have to do by hand what comes before them: describe the interface and initialise the data.
    return discoveryStep(j, report, [&] { return nvc_api_discovery_devices(o.argv[0]); });
}

int callDiscoveryMaker(Options &o, JsonOut &j, bool report)
{
    if (o.argc != 2)
        return -100;
    return discoveryStep(j, report, [&] {
        qzv_Interface_info info = describe(o.argv[0]);
        // Done on each repetition, before the exchange, so that the devices printed are those of
        // this exchange and not a sum over -n.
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
        // Takes the bare IPv4 address and not the description. If the interface query failed, the
        // address is 0.0.0.0.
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
    // A MAC address in text form has 17 characters, six pairs and five colons, and the NUL makes
    // 18.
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
            // The interface is looked up again for each repetition, so with -n the measured time
            // includes that query as well as the address resolution.
            qzv_Interface_info info = describe(o.argv[0]);
            return nvc_api_get_device_hwaddr(&info, o.argv[1], r.text);
        },
        [](JsonOut &jo, const Mac &r) { jo.field("hwaddr", r.text, sizeof r.text); });
}

// dvr_brief IP PORT: the brief's body and what it gives an entry.
struct Brief {
    char body[MAX_PACKET_SIZE];
    // The parser's return code, kept apart from the fetch's: "ret" tells how the fetch went and
    // "parsed" whether its body was understood.
    int parsed;
    qzv_discovery_info entry;
    long long ms;  // the fetch's own time
};

long long monotonicMs(void)
{
    // The monotonic clock does not jump when the system time is set, so a difference of two
    // readings is a true duration. Its absolute value means nothing.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The long long constant makes the multiplication 64 bits wide even where time_t is narrower.
    // Nanoseconds are truncated: 2 s and 500999999 ns give 2500.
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
            // Taken before parsing, so "ms" covers the network exchange alone.
            r.ms = monotonicMs() - t0;
            // The body is parsed only if the fetch delivered at least one byte, and n is passed as
            // its length. Otherwise -1 is recorded and the entry keeps its zeros, so the name
            // fields print as empty.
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

// ---- Device management and PTZ ----
//
// Record fields come as KEY=VALUE arguments (the record's field names;
// nested ones as DefaultGatewayCfg.cIPAddr), applied to the zeroed record
// before the call, so a reader's "left as it was" shows. Passwords never
// come as arguments: an account's from NVC_PROBE_ACCOUNT_PASSWORD, the PPPoE
// one from NVC_PROBE_PPPOE_PASSWORD; neither is ever printed.

bool fits(const char *text, size_t size)
{
    // The strict comparison leaves room for the NUL: a 32-byte field takes up to 31 characters.
    // Null does not fit, so callers with an optional value test for null before they ask.
    return text && strlen(text) < size;
}

// One int-sized (int or enumeration) or text field of a record.
struct Field {
    // Describes where a member lies so that one set of functions can read and write records of
    // different types by name. name is both the KEY on the command line and the key in the JSON. A
    // number must be exactly as wide as an int, because it is copied as one.
    const char *name;
    bool text;
    size_t offset;
    size_t size;
};

#define FIELD_INT(T, f) {#f, false, offsetof(T, f), sizeof(((T *)0)->f)}
#define FIELD_TEXT(T, f) {#f, true, offsetof(T, f), sizeof(((T *)0)->f)}

// This table decides what can be set and what is printed, in this order. A member without a row
// cannot be reached by an argument and does not appear in the result; the PPPoE password depends
// on that, so it must not be given a row.
const Field kNetworkFields[] = {
    FIELD_INT(qzv_NetworkConfigs, eType),
    FIELD_INT(qzv_NetworkConfigs, iHTTPPort),
    FIELD_INT(qzv_NetworkConfigs, iHTTPSPort),
    FIELD_INT(qzv_NetworkConfigs, iRTSPPort),
    FIELD_TEXT(qzv_NetworkConfigs, cMacAddr),
    FIELD_TEXT(qzv_NetworkConfigs, cIPAddr),
    FIELD_TEXT(qzv_NetworkConfigs, cSubmask),
    FIELD_TEXT(qzv_NetworkConfigs, cIPAddrIVP6),
    FIELD_TEXT(qzv_NetworkConfigs, cBitMask),
    FIELD_TEXT(qzv_NetworkConfigs, DefaultGatewayCfg.cIPAddr),
    FIELD_TEXT(qzv_NetworkConfigs, DefaultGatewayCfg.cIPAddrIVP6),
    FIELD_TEXT(qzv_NetworkConfigs, PrimaryDNSCfg.cIPAddr),
    FIELD_TEXT(qzv_NetworkConfigs, PrimaryDNSCfg.cIPAddrIVP6),
    FIELD_TEXT(qzv_NetworkConfigs, SecondaryDNSCfg.cIPAddr),
    FIELD_TEXT(qzv_NetworkConfigs, SecondaryDNSCfg.cIPAddrIVP6),
    FIELD_TEXT(qzv_NetworkConfigs, PppoeCfg.cUsername),  // cPassword: environment only
};

const Field kNtpFields[] = {
    FIELD_INT(qzv_NTP_Configs, FromDHCPFlg),  FIELD_INT(qzv_NTP_Configs, NtpTpye),
    FIELD_TEXT(qzv_NTP_Configs, cDnsName),    FIELD_TEXT(qzv_NTP_Configs, cIPAddr),
    FIELD_TEXT(qzv_NTP_Configs, cIPAddrIVP6),
};

const Field kRelayFields[] = {
    FIELD_TEXT(qzv_RelayOutput_Config, cTokenName), FIELD_INT(qzv_RelayOutput_Config, iDelayTime),
    FIELD_INT(qzv_RelayOutput_Config, tMode),       FIELD_INT(qzv_RelayOutput_Config, tIdle),
    FIELD_INT(qzv_RelayOutput_Config, tLogical),
};

const Field kZeroFields[] = {
    FIELD_INT(qzv_Zero_Configuration, iEnabled),
    FIELD_TEXT(qzv_Zero_Configuration, cInterfaceToken),
};

// As with the network record, the account's password is left out of the table, which keeps it off
// the command line and out of both user results.
const Field kUserFields[] = {
    FIELD_INT(DEV_USER_INFO, UserLevel),
    FIELD_TEXT(DEV_USER_INFO, cUserName),  // cPassword: environment only
};

const Field kAutoDetectionFields[] = {
    FIELD_INT(qzv_AUTO_DETECTION_INFO, iCamID),    FIELD_TEXT(qzv_AUTO_DETECTION_INFO, cProtocol),
    FIELD_TEXT(qzv_AUTO_DETECTION_INFO, cBrand),   FIELD_TEXT(qzv_AUTO_DETECTION_INFO, cModel),
};

const Field kPtzCfgFields[] = {
    FIELD_INT(qzv_PTZConfigs, iParam),
    FIELD_TEXT(qzv_PTZConfigs, cPresetName),
    FIELD_TEXT(qzv_PTZConfigs, cPresetToken),
};

#undef FIELD_INT
#undef FIELD_TEXT

template <size_t N>
const Field *findField(const Field (&fields)[N], const char *name, size_t len)
{
    // The lengths are compared first because one name may be the beginning of another: with
    // strncmp alone, a key of cIPAddr would also match cIPAddrIVP6. name is not NUL-terminated at
    // len, since the '=' and the value follow it.
    for (const Field &f : fields)
        if (strlen(f.name) == len && strncmp(f.name, name, len) == 0)
            return &f;
    return NULL;
}

// Applies one KEY=VALUE to a record; false for an unknown key or a text
// that does not fit.
template <size_t N>
bool setField(void *rec, const Field (&fields)[N], const char *arg)
{
    // Splits at the first '=', so a value may contain further ones. An argument without '=' ends
    // up with a null field and is refused just like an unknown key.
    const char *eq = strchr(arg, '=');
    const Field *f = eq ? findField(fields, arg, eq - arg) : NULL;
    if (!f)
        return false;
    char *at = (char *)rec + f->offset;
    if (!f->text) {
        // The number is not checked against any range, so an enumeration can be given a value it
        // does not define, to see how the API treats it. Text without digits counts as 0.
        int v = atoi(eq + 1);
        memcpy(at, &v, sizeof v);
        return true;
    }
    // Refused before anything is written, so the member keeps its earlier content. An empty value
    // passes and sets an empty text.
    if (strlen(eq + 1) >= f->size)
        return false;
    nvc_copy_text(at, f->size, eq + 1);
    return true;
}

// Applies every argument; the ones other must take (or none) are passed on.
template <size_t N, typename Other>
bool setFields(Options &o, void *rec, const Field (&fields)[N], Other other)
{
    // The table is tried first and other sees just what the table did not take. The first argument
    // that neither accepts ends the loop; fields set before it stay set, which does not matter
    // because the callers then return -100 without making the call.
    for (int i = 0; i < o.argc; i++)
        if (!setField(rec, fields, o.argv[i]) && !other(o.argv[i])) {
            fprintf(stderr, "nvc_probe: unknown or over-long record field %s\n", o.argv[i]);
            return false;
        }
    return true;
}

template <size_t N>
bool setFields(Options &o, void *rec, const Field (&fields)[N])
{
    // The form for records with nothing beyond their table: the handler accepts no argument, so
    // each one has to match a field.
    return setFields(o, rec, fields, [](const char *) { return false; });
}

template <size_t N>
void putFields(JsonOut &j, const void *rec, const Field (&fields)[N])
{
    // The counterpart of setField, driven by the same rows. What is printed is the record after
    // the call, so a value given as an argument and left alone by the API appears unchanged.
    for (const Field &f : fields) {
        const char *at = (const char *)rec + f.offset;
        if (f.text) {
            j.field(f.name, at, f.size);
        } else {
            int v;
            memcpy(&v, at, sizeof v);
            j.integer(f.name, v);
        }
    }
}

// A password from the environment into a record's field (never printed).
bool secretFromEnv(const char *var, char *field, size_t size)
{
    const char *v = getenv(var);
    // An unset variable is accepted, while one that is too long is refused. Cutting it would send
    // a different password without a word. The message names the variable and never its content.
    if (v && !fits(v, size)) {
        fprintf(stderr, "nvc_probe: %s is too long for its field\n", var);
        return false;
    }
    nvc_copy_text(field, size, v);
    return true;
}

// A device API call on one record type: fields from the arguments, the call,
// the record as the result.
template <typename Rec, size_t N>
int deviceCall(Options &o, JsonOut &j, bool report, Rec &rec, const Field (&fields)[N],
               int (*api)(CAMERA_INFO *, Rec *), bool (*extra)(Rec &) = NULL)
{
    return runAndReport(
        j, report, rec,
        [&](Rec &r) {
            // Both steps run inside the lambda because the record has just been cleared. The
            // fields come first and the hook second, and if either fails -100 is returned before
            // the camera is contacted.
            if (!setFields(o, &r, fields) || (extra && !extra(r)))
                return -100;
            return api(&o.cam, &r);
        },
        [&](JsonOut &jo, const Rec &r) { putFields(jo, &r, fields); });
}

// Has the shape of deviceCall's hook. It runs for every call on the network record, readers
// included, so an over-long variable stops those as well.
bool pppoeSecret(qzv_NetworkConfigs &r)
{
    return secretFromEnv("NVC_PROBE_PPPOE_PASSWORD", r.PppoeCfg.cPassword, sizeof r.PppoeCfg.cPassword);
}

bool accountSecret(DEV_USER_INFO &r)
{
    return secretFromEnv("NVC_PROBE_ACCOUNT_PASSWORD", r.cPassword, sizeof r.cPassword);
}

// The API function is a template argument, so a row of the call table can name the instantiation
// directly and readers and setters share this body.
template <int (*Api)(CAMERA_INFO *, qzv_NetworkConfigs *)>
int callNetwork(Options &o, JsonOut &j, bool report)
{
    qzv_NetworkConfigs rec;
    return deviceCall(o, j, report, rec, kNetworkFields, Api, pppoeSecret);
}

template <int (*Api)(CAMERA_INFO *, qzv_NTP_Configs *)>
int callNtp(Options &o, JsonOut &j, bool report)
{
    qzv_NTP_Configs rec;
    // This record holds no secret, so the hook is left at its default of NULL.
    return deviceCall(o, j, report, rec, kNtpFields, Api);
}

template <int (*Api)(CAMERA_INFO *, qzv_RelayOutput_Config *)>
int callRelay(Options &o, JsonOut &j, bool report)
{
    qzv_RelayOutput_Config rec;
    return deviceCall(o, j, report, rec, kRelayFields, Api);
}

template <int (*Api)(CAMERA_INFO *, qzv_Zero_Configuration *)>
int callZero(Options &o, JsonOut &j, bool report)
{
    qzv_Zero_Configuration rec;
    return deviceCall(o, j, report, rec, kZeroFields, Api);
}

template <int (*Api)(CAMERA_INFO *, DEV_USER_INFO *)>
int callUser(Options &o, JsonOut &j, bool report)
{
    DEV_USER_INFO rec;
    return deviceCall(o, j, report, rec, kUserFields, Api, accountSecret);
}

int callAutoDetection(Options &o, JsonOut &j, bool report)
{
    qzv_AUTO_DETECTION_INFO rec;
    return deviceCall(o, j, report, rec, kAutoDetectionFields, nvc_api_camera_auto_detection);
}

int callRelays(Options &o, JsonOut &j, bool report)
{
    qzv_RelayOutput_Configs rec;
    auto put = [](JsonOut &jo, const qzv_RelayOutput_Configs &r) {
        jo.integer("iOutputSize", r.iOutputSize);
        jo.openList("tRelayOutputs");
        for (int i = 0; i < r.iOutputSize && i < DEV_RELAY_OUTPUTS; i++) {
            jo.open();
            // The same rows as for the single-relay calls, so the keys printed here can be given
            // back as KEY=VALUE arguments to the two setters.
            putFields(jo, &r.tRelayOutputs[i], kRelayFields);
            jo.close();
        }
        jo.closeList();
    };
    return runAndReport(
        j, report, rec, [&](qzv_RelayOutput_Configs &r) { return nvc_api_devmgmt_get_relayOutputs(&o.cam, &r); },
        put);
}

int callUsers(Options &o, JsonOut &j, bool report)
{
    static DEV_USER_INFOS rec;
    auto put = [](JsonOut &jo, const DEV_USER_INFOS &r) {
        jo.integer("SizeNum", r.SizeNum);
        jo.openList("UserInfo");
        // SizeNum is taken from the record, so the array's own length bounds the loop too.
        for (int i = 0; i < r.SizeNum && i < DEV_USERS; i++) {
            jo.open();
            putFields(jo, &r.UserInfo[i], kUserFields);
            // Whether anything was written where a password would go.
            jo.integer("cPasswordSet", r.UserInfo[i].cPassword[0] != 0);
            jo.close();
        }
        jo.closeList();
    };
    return runAndReport(
        j, report, rec, [&](DEV_USER_INFOS &r) { return nvc_api_devmgmt_get_users(&o.cam, &r); }, put);
}

// The filter: Type=N, v4=ADDRESS/PREFIX and v6=ADDRESS/PREFIX (repeated).
bool filterEntry(qzv_IPAddressFilter_Info &r, const char *arg)
{
    // Tried by setFields on arguments that are not Type=N. Returning false for any other prefix is
    // what makes an unknown key end in the error message there.
    bool v4 = strncmp(arg, "v4=", 3) == 0, v6 = strncmp(arg, "v6=", 3) == 0;
    if (!v4 && !v6)
        return false;
    // References to one family's counter and table, so the rest of the function is the same for
    // both. n++ at the end therefore raises the count in the record itself, and repeated arguments
    // fill successive entries.
    int &n = v4 ? r.IPv4AddrSize : r.IPv6AddrSize;
    qzv_Prefixed_IPAddress *table = v4 ? r.IPv4Addr : r.IPv6Addr;
    const char *slash = strrchr(arg + 3, '/');
    size_t len = slash ? (size_t)(slash - arg - 3) : strlen(arg + 3);
    // A full table and an address without room for its NUL are refused before the entry is
    // touched, so the count never passes DEV_IP_FILTER_SIZE.
    if (n >= DEV_IP_FILTER_SIZE || len >= sizeof table[0].Address)
        return false;
    memcpy(table[n].Address, arg + 3, len);
    table[n].Address[len] = 0;
    // Without a slash the prefix length is 0. A given one is not limited to 32 or 128 here; it
    // goes to the API as it is.
    table[n].PrefixLength = slash ? atoi(slash + 1) : 0;
    n++;
    return true;
}

// Written out by hand because the field macros are no longer defined here. Addresses are no rows
// of this table, since they can be repeated and are handled by filterEntry.
const Field kFilterFields[] = {{"Type", false, offsetof(qzv_IPAddressFilter_Info, Type), sizeof(int)}};

void putFilter(JsonOut &j, const qzv_IPAddressFilter_Info &r)
{
    j.integer("Type", r.Type);
    const struct {
        const char *size, *list;
        int n;
        const qzv_Prefixed_IPAddress *t;
    } families[] = {{"IPv4AddrSize", "IPv4Addr", r.IPv4AddrSize, r.IPv4Addr},
                    {"IPv6AddrSize", "IPv6Addr", r.IPv6AddrSize, r.IPv6Addr}};
    for (const auto &f : families) {
        j.integer(f.size, f.n);
        j.openList(f.list);
        for (int i = 0; i < f.n && i < DEV_IP_FILTER_SIZE; i++) {
            j.open();
            j.field("Address", f.t[i].Address, sizeof f.t[i].Address);
            j.integer("PrefixLength", f.t[i].PrefixLength);
            j.close();
        }
        j.closeList();
    }
}

template <int (*Api)(CAMERA_INFO *, qzv_IPAddressFilter_Info *)>
int callFilter(Options &o, JsonOut &j, bool report)
{
    static qzv_IPAddressFilter_Info rec;
    return runAndReport(
        j, report, rec,
        [&](qzv_IPAddressFilter_Info &r) {
            // The clearing before this resets both counters to 0. Without it, the static record
            // would gather the same addresses again on each repetition.
            if (!setFields(o, &r, kFilterFields, [&](const char *a) { return filterEntry(r, a); }))
                return -100;
            return Api(&o.cam, &r);
        },
        putFilter);
}

// ---- PTZ ----

// A speed vector from "pt=X:Y" and "z=Z" (either may be left out).
struct Speed {
    // vector holds pointers to the two members above it, so a copy of a Speed would still point
    // into the original. It is built and used in place for that reason. A part that was not given
    // keeps its null pointer, which is different from a speed of 0.
    qzv_PanTilt_Speed panTilt;
    qzv_Zoom_Speed zoom;
    qzv_PTZ_Speed vector;
};

bool speedPart(Speed &s, const char *part)
{
    if (strncmp(part, "pt=", 3) == 0) {
        // Both numbers must be there; "pt=0.5" alone is refused. The pointer is set only after a
        // successful parse, so vector never refers to a half-read part.
        if (sscanf(part + 3, "%f:%f", &s.panTilt.XValue, &s.panTilt.YValue) != 2)
            return false;
        s.vector.PanTiltCfg = &s.panTilt;
        return true;
    }
    if (strncmp(part, "z=", 2) == 0) {
        if (sscanf(part + 2, "%f", &s.zoom.XValue) != 1)
            return false;
        s.vector.ZoomCfg = &s.zoom;
        return true;
    }
    return false;
}

// One list element for each step made, in the order given on the command line, so a failure in the
// middle can be found even though "ret" shows the last code only.
void putStep(JsonOut &j, const char *step, int ret)
{
    j.open();
    j.key("step");
    j.str(step);
    j.integer("ret", ret);
    j.close();
}

// ptz STEP...: steps on one CAMERA_SETTING_INFO, as module 11's PTZ routing
// makes them. "init" (nvc_api_onvif_init, made on the first repetition
// only), a move by its API name with its speed vector
// ("moveright@pt=0.5:0", "zoomin@z=0.3"), "movestop". The result lists
// each step's return code; "ret" is the last step's.
int callPtzSteps(Options &o, JsonOut &j, bool report)
{
    // The settings outlive the call because the moves need what init stored in them. With -n the
    // first repetition starts up and the later ones measure moves on the same record.
    static CAMERA_SETTING_INFO set;
    static bool started = false;
    static const struct {
        const char *name;
        int (*fn)(CAMERA_SETTING_INFO *);
    } kMoves[] = {
        {"moveup", nvc_api_ptz_moveup},           {"movedown", nvc_api_ptz_movedown},
        {"moveright", nvc_api_ptz_moveright},     {"moveleft", nvc_api_ptz_moveleft},
        {"moverightup", nvc_api_ptz_moverightup}, {"moveleftup", nvc_api_ptz_moveleftup},
        {"moverightdown", nvc_api_ptz_moverightdown}, {"moveleftdown", nvc_api_ptz_moveleftdown},
        {"zoomin", nvc_api_ptz_zoomin},           {"zoomout", nvc_api_ptz_zoomout},
        {"movestop", nvc_api_ptz_movestop},
    };
    if (!started) {
        memset(&set, 0, sizeof set);
        // The camera is filled in even if no init step follows, so a move can be tried on settings
        // that were never initialised; everything else in them is then zero.
        set.CamInfo = o.cam;
    }
    if (report) {
        // The containers are opened before the arguments are examined. A -100 further down leaves
        // them open, which has no effect since main then discards the text.
        j.open("result");
        j.openList("steps");
    }
    // Stays as it is when no step is given, so a bare "ptz" counts as bad use.
    int ret = -100;
    for (int i = 0; i < o.argc; i++) {
        char name[32];
        // The name ends at the first '@'. For moveright@pt=0.5:0 it has nine characters, and at
        // points to the beginning of the parts; for a step without a vector, at is null.
        const char *at = strchr(o.argv[i], '@');
        size_t len = at ? (size_t)(at - o.argv[i]) : strlen(o.argv[i]);
        if (len >= sizeof name)
            return -100;
        memcpy(name, o.argv[i], len);
        name[len] = 0;
        if (strcmp(name, "init") == 0) {
            // From the second repetition on, init is passed over and adds no entry to the steps
            // list.
            if (started)
                continue;
            ret = nvc_api_onvif_init(&o.cam, &set);
        } else {
            int (*fn)(CAMERA_SETTING_INFO *) = NULL;
            for (const auto &m : kMoves)
                if (strcmp(m.name, name) == 0)
                    fn = m.fn;
            Speed s;
            memset(&s, 0, sizeof s);
            // Goes from one '@' to the next and hands over the text between them:
            // moveup@pt=0:0.5@z=0.1 yields pt=0:0.5 and then z=0.1. An unknown move name skips the
            // loop and is refused after it. If a part occurs twice, the later one wins.
            for (const char *p = at; fn && p; p = strchr(p + 1, '@')) {
                char part[64];
                const char *end = strchr(p + 1, '@');
                size_t n = end ? (size_t)(end - p - 1) : strlen(p + 1);
                if (n >= sizeof part)
                    return -100;
                memcpy(part, p + 1, n);
                part[n] = 0;
                if (!speedPart(s, part))
                    return -100;
            }
            if (!fn)
                return -100;
            // Copies the two pointers, not the speeds; they refer to s, which lives until the end
            // of this turn of the loop and thus through the call below.
            set.PtzCfg.ptzSpeed = s.vector;
            ret = fn(&set);
            set.PtzCfg.ptzSpeed = qzv_PTZ_Speed();  // the speed blocks end with the step
        }
        if (report)
            putStep(j, name, ret);
    }
    // Set after the whole first pass and not after the init step, so several init steps in one
    // command line are all made the first time.
    started = true;
    if (report) {
        j.closeList();
        j.close();
    }
    return ret;
}

template <int (*Api)(CAMERA_INFO *, qzv_PTZConfigs *)>
int callPtzPreset(Options &o, JsonOut &j, bool report)
{
    qzv_PTZConfigs rec;
    return runAndReport(
        j, report, rec,
        [&](qzv_PTZConfigs &r) { return setFields(o, &r, kPtzCfgFields) ? Api(&o.cam, &r) : -100; },
        [](JsonOut &jo, const qzv_PTZConfigs &r) { putFields(jo, &r, kPtzCfgFields); });
}

int callPtzGetPresets(Options &o, JsonOut &j, bool report)
{
    static qzv_Preset_Info rec;
    auto put = [](JsonOut &jo, const qzv_Preset_Info &r) {
        jo.integer("iSize", r.iSize);
        jo.openList("PresetName");
        // Limited by the array as well as by the reported size, which is printed separately.
        for (int i = 0; i < r.iSize && i < PTZ_PRESETS; i++) {
            jo.open();
            jo.field("cPresetName", r.PresetName[i].cPresetName, sizeof r.PresetName[i].cPresetName);
            jo.field("cPresetToken", r.PresetName[i].cPresetToken, sizeof r.PresetName[i].cPresetToken);
            jo.close();
        }
        jo.closeList();
    };
    return runAndReport(
        j, report, rec, [&](qzv_Preset_Info &r) { return nvc_api_ptz_getpreset(&o.cam, &r); }, put);
}

int callPtzMoveHome(Options &o, JsonOut &j, bool report)
{
    Url none;
    return runAndReport(
        j, report, none, [&](Url &) { return nvc_api_ptz_movehome(&o.cam); }, [](JsonOut &, const Url &) {});
}

// Wrapper calls on -e with -t as profile (and node) token:
// ptz_continuous_move [pt=X:Y] [z=Z] [ptx=MIN:MAX] [pty=MIN:MAX] [zx=MIN:MAX]
//                     [pturi=URI] [zuri=URI]   (limits default 0, as never read)
int callPtzContinuousMove(Options &o, JsonOut &j, bool report)
{
    ONVIF_PTZ_CFG_OPTS opts;
    // Limits that are not given stay 0 to 0, which reproduces settings whose options were never
    // read. By the documented order, Min first and then Max, a speed of 0.5 then becomes 0. With
    // ptx=-1:1 it stays 0.5 and 2 becomes 1.
    memset(&opts, 0, sizeof opts);
    Speed s;
    memset(&s, 0, sizeof s);
    for (int i = 0; i < o.argc; i++) {
        const char *a = o.argv[i];
        // Selects the target by prefix, and null means that the argument is no range. The strchr
        // below cannot fail, because each of the three prefixes contains the '='.
        FloatRange *range = strncmp(a, "ptx=", 4) == 0   ? &opts.ContinuousPT.XRange
                            : strncmp(a, "pty=", 4) == 0 ? &opts.ContinuousPT.YRange
                            : strncmp(a, "zx=", 3) == 0  ? &opts.ContinuousZoom.XRange
                                                         : NULL;
        if (range) {
            if (sscanf(strchr(a, '=') + 1, "%f:%f", &range->Min, &range->Max) != 2)
                return -100;
        } else if (strncmp(a, "pturi=", 6) == 0 && fits(a + 6, sizeof opts.ContinuousPT.URI)) {
            nvc_copy_text(opts.ContinuousPT.URI, sizeof opts.ContinuousPT.URI, a + 6);
        } else if (strncmp(a, "zuri=", 5) == 0 && fits(a + 5, sizeof opts.ContinuousZoom.URI)) {
            nvc_copy_text(opts.ContinuousZoom.URI, sizeof opts.ContinuousZoom.URI, a + 5);
        } else if (!speedPart(s, a)) {
            // Reached by unknown arguments and also by a URI that is too long: it fails the fits
            // test above, and speedPart does not know its prefix either.
            return -100;
        }
    }
    Url none;
    return runAndReport(
        j, report, none,
        [&](Url &) { return ONVIF_PTZ_Continuous_Move_Control(&o.cam, &o.info, &opts, &s.vector); },
        [](JsonOut &, const Url &) {});
}

int callPtzStop(Options &o, JsonOut &j, bool report)
{
    Url none;
    return runAndReport(
        j, report, none, [&](Url &) { return ONVIF_PTZ_MoveStop(&o.cam, &o.info); }, [](JsonOut &, const Url &) {});
}

int callPtzHome(Options &o, JsonOut &j, bool report)
{
    Url none;
    return runAndReport(
        j, report, none, [&](Url &) { return ONVIF_PTZ_MoveHome(&o.cam, &o.info); }, [](JsonOut &, const Url &) {});
}

int callPtzAuxiliary(Options &o, JsonOut &j, bool report)
{
    PTZ_AUXILIARY_COMMS rec;
    auto put = [](JsonOut &jo, const PTZ_AUXILIARY_COMMS &r) {
        jo.integer("SizeNum", r.SizeNum);
        jo.openList("AUXILIARY");
        // The commands are bare strings in the list, without keys. The temporary string ends a
        // command that fills its whole width, and lives until str() has copied it.
        for (int i = 0; i < r.SizeNum && i < PTZ_AUX_COMMANDS; i++)
            jo.str(std::string(r.AUXILIARY[i].Command, strnlen(r.AUXILIARY[i].Command, MAX_TOKEN_LEN)).c_str());
        jo.closeList();
    };
    return runAndReport(
        j, report, rec, [&](PTZ_AUXILIARY_COMMS &r) { return ONVIF_PTZ_GetAuxiliaryComms(&o.cam, &o.info, &r); },
        put);
}

int callPtzSendAuxiliary(Options &o, JsonOut &j, bool report)
{
    // The command is one argument and is sent as typed; one with spaces has to be quoted in the
    // shell.
    if (o.argc != 1)
        return -100;
    Url none;
    return runAndReport(
        j, report, none, [&](Url &) { return ONVIF_PTZ_SendAuxiliaryComm(&o.cam, &o.info, o.argv[0]); },
        [](JsonOut &, const Url &) {});
}

struct Call {
    const char *name;
    // Called once per repetition, with report true on the last one only. A function must add its
    // "result" member just then, and return either the API's code or -100 for wrong arguments.
    int (*run)(Options &o, JsonOut &j, bool report);
    const char *help;
};

// Names have to be unique: main goes through the whole table and keeps the last match, so a second
// row with the same name would hide the first. help is shown by usage() next to the name.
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
    // Device management of -a/-P (record fields as KEY=VALUE).
    {"devmgmt_get_networkinterfaces", callNetwork<nvc_api_devmgmt_get_networkinterfaces>, "qzv_NetworkConfigs"},
    {"devmgmt_set_networkinterfaces", callNetwork<nvc_api_devmgmt_set_networkinterfaces>, "qzv_NetworkConfigs"},
    {"devmgmt_get_defaultgateway", callNetwork<nvc_api_devmgmt_get_defaultgateway>, "qzv_NetworkConfigs"},
    {"devmgmt_set_defaultgateway", callNetwork<nvc_api_devmgmt_set_defaultgateway>, "qzv_NetworkConfigs"},
    {"devmgmt_get_dns", callNetwork<nvc_api_devmgmt_get_dns>, "qzv_NetworkConfigs"},
    {"devmgmt_set_dns", callNetwork<nvc_api_devmgmt_set_dns>, "qzv_NetworkConfigs"},
    {"devmgmt_get_http_port", callNetwork<nvc_api_devmgmt_get_http_port>, "qzv_NetworkConfigs"},
    {"devmgmt_set_http_port", callNetwork<nvc_api_devmgmt_set_http_port>, "qzv_NetworkConfigs"},
    {"devmgmt_get_https_port", callNetwork<nvc_api_devmgmt_get_https_port>, "qzv_NetworkConfigs"},
    {"devmgmt_set_https_port", callNetwork<nvc_api_devmgmt_set_https_port>, "qzv_NetworkConfigs"},
    {"devmgmt_get_rtsp_port", callNetwork<nvc_api_devmgmt_get_rtsp_port>, "qzv_NetworkConfigs"},
    {"devmgmt_set_rtsp_port", callNetwork<nvc_api_devmgmt_set_rtsp_port>, "qzv_NetworkConfigs"},
    {"devmgmt_get_networkconfigs", callNetwork<nvc_api_devmgmt_get_networkconfigs>, "qzv_NetworkConfigs"},
    {"devmgmt_get_ntp", callNtp<nvc_api_devmgmt_get_ntp>, "qzv_NTP_Configs"},
    {"devmgmt_set_ntp", callNtp<nvc_api_devmgmt_set_ntp>, "qzv_NTP_Configs"},
    {"devmgmt_get_relayOutputs", callRelays, "qzv_RelayOutput_Configs"},
    {"devmgmt_set_relayOutputSettings", callRelay<nvc_api_devmgmt_set_relayOutputSettings>, "qzv_RelayOutput_Config"},
    {"devmgmt_set_relayOutputState", callRelay<nvc_api_devmgmt_set_relayOutputState>, "qzv_RelayOutput_Config"},
    {"devmgmt_get_zeroConfiguration", callZero<nvc_api_devmgmt_get_zeroConfiguration>, "qzv_Zero_Configuration"},
    {"devmgmt_set_zeroConfiguration", callZero<nvc_api_devmgmt_set_zeroConfiguration>, "qzv_Zero_Configuration"},
    {"devmgmt_get_ipAddressFilter", callFilter<nvc_api_devmgmt_get_ipAddressFilter>, "Type=N v4=A/P v6=A/P"},
    {"devmgmt_set_ipAddressFilter", callFilter<nvc_api_devmgmt_set_ipAddressFilter>, "Type=N v4=A/P v6=A/P"},
    {"devmgmt_add_ipAddressFilter", callFilter<nvc_api_devmgmt_add_ipAddressFilter>, "Type=N v4=A/P v6=A/P"},
    {"devmgmt_remove_ipAddressFilter", callFilter<nvc_api_devmgmt_remove_ipAddressFilter>, "Type=N v4=A/P v6=A/P"},
    {"devmgmt_get_users", callUsers, "DEV_USER_INFOS"},
    {"devmgmt_createUsers", callUser<nvc_api_devmgmt_createUsers>, "DEV_USER_INFO, NVC_PROBE_ACCOUNT_PASSWORD"},
    {"devmgmt_deleteUsers", callUser<nvc_api_devmgmt_deleteUsers>, "DEV_USER_INFO"},
    {"devmgmt_setUser", callUser<nvc_api_devmgmt_setUser>, "DEV_USER_INFO, NVC_PROBE_ACCOUNT_PASSWORD"},
    {"camera_auto_detection", callAutoDetection, "qzv_AUTO_DETECTION_INFO (iCamID: -i)"},
    // PTZ of -a/-P.
    {"ptz", callPtzSteps, "init, moveup@pt=X:Y, zoomin@z=Z, ..., movestop"},
    {"ptz_gotopreset", callPtzPreset<nvc_api_ptz_gotopreset>, "qzv_PTZConfigs (cPresetToken=)"},
    {"ptz_setpreset", callPtzPreset<nvc_api_ptz_setpreset>, "qzv_PTZConfigs (cPresetName=)"},
    {"ptz_removepreset", callPtzPreset<nvc_api_ptz_removepreset>, "qzv_PTZConfigs (cPresetToken=)"},
    {"ptz_getpreset", callPtzGetPresets, "nvc_api_ptz_getpreset"},
    {"ptz_movehome", callPtzMoveHome, "nvc_api_ptz_movehome"},
    // PTZ wrappers on -e with -t.
    {"ptz_continuous_move", callPtzContinuousMove, "pt=X:Y z=Z ptx=MIN:MAX pty= zx= pturi= zuri="},
    {"ptz_stop", callPtzStop, "ONVIF_PTZ_MoveStop"},
    {"ptz_home", callPtzHome, "ONVIF_PTZ_MoveHome"},
    {"ptz_auxiliary", callPtzAuxiliary, "ONVIF_PTZ_GetAuxiliaryComms (node -t)"},
    {"ptz_send_auxiliary", callPtzSendAuxiliary, "ONVIF_PTZ_SendAuxiliaryComm COMMAND"},
};

void usage(void)
{
    fprintf(stderr,
            "usage: nvc_probe [-a ip] [-P http_port] [-i cam_id] [-e endpoint] [-t token] [-p profile]\n"
            "                 [-c category] [-T timeout_ms] [-W first,further,probe] [-D dvr_types]\n"
            "                 [-n repeat] [-d level] CALL [ARG...]\n"
            "credentials: NVC_PROBE_USER, NVC_PROBE_PASSWORD\ncalls:\n");
    for (const Call &c : kCalls)
        fprintf(stderr, "  %-32s %s\n", c.name, c.help);
}

double cpuSeconds(void)
{
    struct rusage ru;
    // RUSAGE_SELF counts all threads of this process, in user and system mode, and nothing of the
    // camera's side. 1.5 s of user time and 0.25 s of system time give 1.75.
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double wallSeconds(void)
{
    // The same clock as monotonicMs, kept as a fraction of seconds here because single calls can
    // be much shorter than a millisecond.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

// The probe's logging target: standard error.
int __sendDbgLog(int level, const char *file, const char *func, int line, const char *fmt, ...)
{
    // Errors pass at any setting. Other levels need a nonzero threshold that they do not exceed:
    // with -d 2 a line of level 2 is written and one of level 3 is dropped. A dropped line returns
    // 0.
    if (level != LOG_LEVEL_ERR && (g_logLevel == 0 || level > g_logLevel))
        return 0;
    char text[LOGS_MAX_TEXT_LEN + 1];
    va_list ap;
    va_start(ap, fmt);
    // A text that is too long is cut to the buffer and still terminated. n is the length before
    // cutting, so the returned number can be larger than what was written.
    int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fprintf(stderr, "[L%d][%s:%d]%s:%s", level, file ? file : "", line, func ? func : "", text);
    return n;
}

// The probe's bus: messages are kept and shown in the pull call's result.
int common_vorxSendMessage(int dstModuleID, int msgID, int dataLen, const void *data)
{
    // The bytes are copied before the function returns. A null data pointer is stored as an empty
    // payload, whatever dataLen says, and the full dataLen is returned in either case, so the
    // sender sees the message as taken.
    g_sent.push_back({dstModuleID, msgID, std::string((const char *)data, data ? (size_t)dataLen : 0)});
    return dataLen;
}

int main(int argc, char **argv)
{
    // Whoever watches the output sees each line as it comes; a camera that
    // drops the connection is a failed call, never a signal.
    setvbuf(stdout, NULL, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    // Done once, before the options are read, so it is in place for whichever call is chosen.
    nvc_onvif_global_init();
    // The motion grid takes its cell block from the pool, as in the module.
    mm_init("nvc_probe");

    Options o;
    // Must come before the options are read, because -i and -c write straight into o. Without them
    // the camera number is 0 and the category 0, which asks for all services.
    memset(&o, 0, sizeof o);
    const char *ip = "127.0.0.1";
    const char *endpoint = "";
    const char *token = "";
    int port = 80, repeat = 1, timeoutMs = 0;
    int opt;
    // Null and not empty, so that a missing -p can be told from an empty one: only a missing one
    // falls back to the token.
    const char *profile = NULL;
    // The leading '+' stops parsing at the first word that is no option. Everything after CALL
    // then belongs to the call, so negative numbers work as arguments: in "color_percent -5 -10
    // 10" none of them is taken for an option.
    while ((opt = getopt(argc, argv, "+a:P:i:e:t:p:c:T:W:D:n:d:h")) != -1) {
        switch (opt) {
        case 'a':
            ip = optarg;
            break;
        case 'P':
            port = atoi(optarg);
            break;
        case 'i':
            o.cam.iCamID = atoi(optarg);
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
            // Waits that are not given stay 0: -W 200 passes 200, 0, 0.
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
        // Covers -h, unknown options and options whose value is missing, all with exit status 1.
        default:
            usage();
            return 1;
        }
    }
    // A repeat count below 1 is refused because the loop would then never run, and there would be
    // neither a result nor a meaningful return code.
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
    // All lengths are checked before the first copy, since a silently shortened address or token
    // would send the request somewhere else or ask for something else. Credentials may be missing.
    // The message does not say which value was too long, and shows none of them.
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
    // One -t is enough for calls that need the token as a profile, as PTZ moves do; -p is needed
    // only when profile and configuration differ.
    nvc_copy_text(o.info.cProfileToken, sizeof o.info.cProfileToken, profile ? profile : token);
    nvc_copy_text(o.info.cNodeToken, sizeof o.info.cNodeToken, token);
    // optind is the index of CALL, so the rest begins one further on. For "nvc_probe http_url A B
    // 80" argc is 5 and optind 1, which leaves 3 arguments. Without any, the count is 0 and argv
    // points to the closing null.
    o.argc = argc - optind - 1;
    o.argv = argv + optind + 1;
    // Set before the first call so that it applies to every exchange. Without -T the value passed
    // is 0.
    nvc_onvif_set_test_timeout_ms(timeoutMs);

    JsonOut j;
    j.open();
    j.key("call");
    j.str(call->name);
    // Taken after all set-up, so the figures cover the calls and the writing of the one result,
    // but not option parsing or initialisation.
    double wall0 = wallSeconds(), cpu0 = cpuSeconds();
    int ret = 0;
    // Codes of earlier repetitions are overwritten, so "ret" is that of the last one; a failure in
    // between does not show in the output.
    for (int i = 0; i < repeat; i++)
        ret = call->run(o, j, i == repeat - 1);
    double wall = wallSeconds() - wall0, cpu = cpuSeconds() - cpu0;
    // The JSON built so far is thrown away, and standard output carries no result line. A caller
    // that reads the last line must therefore look at the exit status first.
    if (ret == -100) {
        usage();
        return 1;
    }
    j.integer("ret", ret);
    // The times are sums over all repetitions, so the time per call is "seconds" divided by
    // "calls". A single call is printed without them.
    if (repeat > 1) {
        j.integer("calls", repeat);
        j.num("seconds", wall);
        j.num("cpu_seconds", cpu);
    }
    j.close();
    // The object is printed in one piece at the very end, after any console lines of the API, and
    // contains no line break because quote() escapes them. The last line of the output is
    // therefore the whole result.
    printf("%s\n", j.text().c_str());
    return 0;
}
