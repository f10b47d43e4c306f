// main_standin's readable lines for what the camera-control module sends.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cred_mask.h"
#include "nvc_api_type.h"
#include "nvc_discovery.h"
#include "nvc_event.h"
#include "nvc_msg.h"
#include "standin_scenario.h"

namespace {

struct Name {
    int id;
    const char *name;
};

// The # operator takes the argument before macro expansion, so the text is the constant's own
// spelling while the first member is its value: NVC_NAME(NVC_MAIN_TIMEOUT) pairs that number with
// "NVC_MAIN_TIMEOUT".
#define NVC_NAME(x) {x, #x}
// Gate for body: an id needs a row here before its case there can be reached. Rows without a case,
// such as NVC_MAIN_TIMEOUT, print the name and the payload size.
const Name kNames[] = {
    NVC_NAME(NVC_MAIN_DISCOVERY_ACK),
    NVC_NAME(NVC_MAIN_DISCOVERY_PROCESS_ACK),
    NVC_NAME(NVC_MAIN_GET_STREAM_URI_ACK),
    NVC_NAME(NVC_MAIN_GET_VIDEO_OPTIONS_ACK),
    NVC_NAME(NVC_MAIN_GET_VIDEO_CONFIGS_ACK),
    NVC_NAME(NVC_MAIN_GET_COLOR_CONFIGS_ACK),
    NVC_NAME(NVC_MAIN_GET_AUDIO_CONFIGS_ACK),
    NVC_NAME(NVC_MAIN_GET_STREAM_URI_EXT_ACK),
    NVC_NAME(NVC_MAIN_GET_VIDEO_OPTIONS_EXT_ACK),
    NVC_NAME(NVC_MAIN_GET_VIDEO_CONFIGS_EXT_ACK),
    NVC_NAME(NVC_MAIN_SET_VIDEO_CONFIGS_EXT_ACK),
    NVC_NAME(NVC_MAIN_SET_VIDEO_CONFIGS_ACK),
    NVC_NAME(NVC_MAIN_SET_COLOR_CONFIGS_ACK),
    NVC_NAME(NVC_MAIN_TIMEOUT),
    NVC_NAME(NVC_MAIN_MOTION_EVENT),
    NVC_NAME(NVC_MAIN_INPUT_EVENT),
    NVC_NAME(NVC_MAIN_REMAIN_ALIVE),
    NVC_NAME(NVC_MAIN_GET_VIDEO_INPUT_CONFIG),
};
#undef NVC_NAME

// A text field of a reply, at most its width, with every byte outside
// printable ASCII shown as '.'.
std::string field(const char *p, size_t width)
{
    std::string s;
    // Stops at the first zero byte or at width, whichever comes first, so a field filled to the
    // brim without a terminator is not read past its end.
    for (size_t i = 0; i < width && p[i]; i++)
        s += (p[i] >= 0x20 && p[i] < 0x7F) ? p[i] : '.';
    return s;
}

std::string url(const char *p, size_t width)
{
    // field runs first because zur_mask_url takes a terminated string, which the raw record need
    // not hold.
    std::string raw = field(p, width);
    char out[2 * Addr_Size];
    zur_mask_url(raw.c_str(), out, sizeof out);
    return out;
}

// The attribute lets the compiler check the arguments against the format string; it needs this
// separate declaration.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
    // vsnprintf cuts a piece at 511 characters. Long lines are therefore built by appending
    // several fmt results, one per stream or profile.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Copies the payload into a typed record only if the length matches exactly; on false, *out is
// left as it was. memcpy is used because the payload pointer need not be aligned for T.
template <typename T>
bool as(const uint8_t *p, int len, T *out)
{
    if (len != (int)sizeof(T))
        return false;
    memcpy(out, p, sizeof(T));
    return true;
}

std::string codecOptions(const qzv_VideoEncoderConfigurationOptions &o)
{
    const qzv_H264Options &h = o.H264Options;
    std::string s = fmt(" h264 %d sizes", h.iSize);
    // The first resolution is read only when the reply says there is at least one.
    if (h.iSize > 0)
        s += fmt(" (first %dx%d)", h.Resolutions[0].iWidth, h.Resolutions[0].iHeight);
    s += fmt(" fps %d-%d", h.FrameRateRange.iMin, h.FrameRateRange.iMax);
    return s;
}

std::string body(int id, const uint8_t *p, int len)
{
    // A call decodes a single reply, so the records can share storage. Nothing in the union is
    // valid until as() has filled the member in question.
    union {
        qzv_discovery_info disc;
        CAMERA_URI_INFO uri;
        qzv_VideoInputStreamOptions opts;
        qzv_VideoInputStreamOptionsExt optsExt;
        VIDEO_STREAM_MSG_ENC enc;
        VIDEO_STREAM_MSG_ENC_EXT encExt;
        qzv_VideoCollorConfigs col;
        qzv_AudioEncoderConfigs aud;
        NVC_MSG_MOTION_EV_TRIGGER ev;
        int32_t v;
    } r;
    std::string s;
    if (len == 0)
        return " (no payload)";
    // A break from a case means that the length did not fit and leads to the byte count at the
    // end; a decoded reply returns directly.
    switch (id) {
    case NVC_MAIN_DISCOVERY_ACK:
        if (!as(p, len, &r.disc))
            break;
        return fmt(" id %s model %s maker %s ip %s port %d mac %s", field(r.disc.ID, 64).c_str(),
                   field(r.disc.ModelName, 32).c_str(), field(r.disc.CompnyName, 32).c_str(),
                   field(r.disc.IP, 32).c_str(), r.disc.HttpPort, field(r.disc.MacAddress, 20).c_str());
    case NVC_MAIN_GET_STREAM_URI_ACK:
        if (!as(p, len, &r.uri))
            break;
        s = fmt(" cam %d count %d", r.uri.iCamID, r.uri.iSize);
        for (int i = 0; i < VIDEO_STREAM_NUM; i++)
            if (r.uri.CamURI[i].RTSP_URI[0])
                s += fmt(" [%d] %s", i, url(r.uri.CamURI[i].RTSP_URI, Addr_Size).c_str());
        return s;
    case NVC_MAIN_GET_STREAM_URI_EXT_ACK: {
        // The first 776 bytes of CAMERA_URI_INFO_EXT: the names and two addresses.
        if (len != (int)sizeof(CAMERA_URI_INFO))
            break;
        CAMERA_URI_INFO_EXT e;
        // The payload covers only the front of this record, so the remainder is zeroed to make the
        // later profile names and addresses read as empty.
        memset(&e, 0, sizeof e);
        memcpy(&e, p, (size_t)len);
        s = fmt(" cam %d count %d", e.iCamID, e.iSize);
        // Slots 0 and 1 are shown if they have a name or an address, later ones only by name. The
        // i < 2 tests keep the loop to the two addresses that the payload carries.
        for (int i = 0; i < VIDEO_STREAM_NUM_EXT; i++)
            if (e.ProfileNames[i][0] || (i < 2 && e.CamURI[i].RTSP_URI[0]))
                s += fmt(" [%d] %s %s", i, field(e.ProfileNames[i], 64).c_str(),
                         i < 2 ? url(e.CamURI[i].RTSP_URI, Addr_Size).c_str() : "");
        return s;
    }
    case NVC_MAIN_GET_VIDEO_OPTIONS_ACK:
        if (!as(p, len, &r.opts))
            break;
        s = " ip " + field(r.opts.ip, 64);
        for (int i = 0; i < VIDEO_STREAM_NUM; i++)
            s += fmt(" [%d]", i) + codecOptions(r.opts.StreamOption[i]);
        return s;
    case NVC_MAIN_GET_VIDEO_OPTIONS_EXT_ACK:
        if (!as(p, len, &r.optsExt))
            break;
        s = " ip " + field(r.optsExt.ip, 64) + fmt(" count %d", r.optsExt.iSize);
        for (int i = 0; i < VIDEO_STREAM_NUM_EXT; i++)
            s += fmt(" [%d] %s", i, field(r.optsExt.ProfileNames[i], 64).c_str()) +
                 codecOptions(r.optsExt.StreamOption[i]);
        return s;
    case NVC_MAIN_GET_VIDEO_CONFIGS_ACK:
        if (!as(p, len, &r.enc))
            break;
        s = " ip " + field(r.enc.ip, 64);
        for (int i = 0; i < VIDEO_STREAM_NUM; i++) {
            const CODEC_MSG_ENC &c = r.enc.CodeEnc[i];
            s += fmt(" [%d] type %u %ux%u fps %u q %u", i, c.type, c.resWidth, c.resHeight, c.fps, c.qlt);
        }
        return s;
    case NVC_MAIN_GET_VIDEO_CONFIGS_EXT_ACK:
        if (!as(p, len, &r.encExt))
            break;
        s = " ip " + field(r.encExt.ip, 64) + fmt(" count %d", r.encExt.iSize);
        for (int i = 0; i < VIDEO_STREAM_NUM_EXT; i++) {
            const CODEC_MSG_ENC_EXT &c = r.encExt.CodeEnc[i];
            s += fmt(" [%d] %s type %u %ux%u fps %u q %u gov %u bitrate %u", i, field(c.profilename, 64).c_str(),
                     c.type, c.resWidth, c.resHeight, c.fps, c.qlt, c.govlength, c.bitrate);
        }
        return s;
    case NVC_MAIN_GET_COLOR_CONFIGS_ACK:
        if (!as(p, len, &r.col))
            break;
        return " ip " + field(r.col.ip, 64) +
               fmt(" brightness %d saturation %d contrast %d sharpness %d hue %d", r.col.iBrightness,
                   r.col.iColorSaturation, r.col.iContrastenum, r.col.iSharpness, r.col.iHue);
    case NVC_MAIN_GET_AUDIO_CONFIGS_ACK:
        if (!as(p, len, &r.aud))
            break;
        return " ip " + field(r.aud.ip, 64) +
               fmt(" encoding %d bitrate %d sample rate %d", r.aud.Encoding, r.aud.Bitrate, r.aud.SampleRate);
    case NVC_MAIN_MOTION_EVENT:
    case NVC_MAIN_INPUT_EVENT:
        if (!as(p, len, &r.ev))
            break;
        return " ip " + field(r.ev.ip, 64) + fmt(" status %u", r.ev.status);
    case NVC_MAIN_DISCOVERY_PROCESS_ACK:
    case NVC_MAIN_REMAIN_ALIVE:
        if (!as(p, len, &r.v))
            break;
        return fmt(" %d", r.v);
    default:
        break;
    }
    return fmt(" (%d bytes)", len);
}

}  // namespace

std::string standin_describeNvc(int msgID, const uint8_t *payload, int len)
{
    // The leading blank lets the caller append the result straight to its own text; body's pieces
    // start with a blank for the same reason.
    for (const Name &n : kNames)
        if (n.id == msgID)
            return std::string(" ") + n.name + body(msgID, payload, len);
    return "";
}
