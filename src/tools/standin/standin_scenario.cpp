// The scenario file of main_standin (grammar in standin_scenario.h).
#include "standin_scenario.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "cred_mask.h"
#include "feedpull_msg.h"
#include "lvsv_records.h"
#include "module.h"
#include "nvc_api_type.h"
#include "nvc_msg.h"
#include "ptz_cmd.h"
#include "simple_bus_extern.h"
#include "sys_vigil.h"

namespace {

// Turns the text of a scenario into a StandinScenario: a list of ready-made messages, a list of
// camera records for the camera-control module, and a routing table. standin_parse goes through
// the text once; for each directive, splitLine yields the pairs, Keys checks and converts them,
// and a parse function fills a fixed record whose raw bytes become the payload. Messages keep the
// order of their lines. Camera lines are also remembered by eid, and nvc_ directives other than
// nvc_discovery look them up, so the camera has to come first. The first error ends the parse with
// its line number, and the caller's scenario is then left unchanged.
typedef std::map<std::string, std::string> Args;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Splits one line into the directive and its key=value pairs.
bool splitLine(const std::string &line, std::string *word, Args *args, std::string *err)
{
    // Given stream eid=7 url="a b", the word is stream and the pairs are eid to 7 and url to a b,
    // with the quotes removed.
    size_t i = 0, n = line.size();
    while (i < n && isBlank(line[i]))
        i++;
    size_t s = i;
    while (i < n && !isBlank(line[i]))
        i++;
    *word = line.substr(s, i - s);
    while (true) {
        while (i < n && isBlank(line[i]))
            i++;
        if (i >= n)
            return true;
        size_t k = i;
        while (i < n && line[i] != '=' && !isBlank(line[i]))
            i++;
        // Catches a bare word, which meets a blank or the end before any '=', and an empty key as
        // in =5. Blanks around '=' fail here too: in eid = 7 the key scan stops at the blank.
        if (i >= n || line[i] != '=' || i == k) {
            *err = "expected key=value";
            return false;
        }
        std::string key = line.substr(k, i - k);
        i++;
        std::string value;
        if (i < n && line[i] == '"') {
            i++;
            bool closed = false;
            while (i < n) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash may only precede a quote or another backslash. The escaped character
                // is consumed here, so it cannot end the value: "a\"b" yields a"b.
                if (c == '\\') {
                    if (i >= n || (line[i] != '"' && line[i] != '\\')) {
                        *err = "bad escape in the value of " + key;
                        return false;
                    }
                    c = line[i++];
                }
                value += c;
            }
            if (!closed) {
                *err = "unterminated quote in the value of " + key;
                return false;
            }
            // Without this, url="a"b=1 would be split into two pairs with no blank between them.
            if (i < n && !isBlank(line[i])) {
                *err = "blank expected after the value of " + key;
                return false;
            }
        } else {
            // An unquoted value runs to the next blank and may be empty, so user= gives an empty
            // text. A quote is accepted only as the first character of a value.
            size_t v = i;
            while (i < n && !isBlank(line[i])) {
                if (line[i] == '"') {
                    *err = "quote inside the value of " + key;
                    return false;
                }
                i++;
            }
            value = line.substr(v, i - v);
        }
        // A repeated key is an error, so neither value silently wins.
        if (args->count(key)) {
            *err = "key " + key + " given twice";
            return false;
        }
        (*args)[key] = value;
    }
}

// Reads the keys of one directive, checking that no other key was given.
class Keys {
public:
    // Keeps a reference to the pairs and the pointer to the error text, so both have to outlive
    // this object.
    Keys(const Args &a, std::string *err) : args_(a), err_(err) {}

    // Required number: an absent key is an error. The overload with dflt makes the key optional,
    // and the default is not checked against lo and hi.
    bool number(const char *key, int64_t lo, int64_t hi, int64_t *out) { return numberOf(key, lo, hi, out, NULL); }

    bool number(const char *key, int64_t lo, int64_t hi, int64_t *out, int64_t dflt)
    {
        return numberOf(key, lo, hi, out, &dflt);
    }

    // A text of at most maxLen bytes; absent keys give dflt (NULL: required).
    bool text(const char *key, size_t maxLen, std::string *out, const char *dflt)
    {
        // Notes the name for done(), which later compares the keys given with those asked for.
        used_.push_back(key);
        auto it = args_.find(key);
        if (it == args_.end()) {
            if (!dflt)
                return fail(std::string("missing ") + key);
            *out = dflt;
            return true;
        }
        if (it->second.size() > maxLen)
            return fail(std::string(key) + " longer than " + std::to_string(maxLen) + " characters");
        *out = it->second;
        return true;
    }

    // Only tests for presence and does not count as reading: a key found this way must still be
    // fetched with text or number, or done() rejects it.
    bool has(const char *key) const { return args_.count(key) != 0; }

    // Every key given was read.
    bool done()
    {
        // Has to run after the last read, since it knows only the keys asked for up to then. It
        // turns a slip such as http-port=81 on a camera line into an error instead of a silent
        // default of 80.
        for (auto &kv : args_) {
            bool known = false;
            for (auto &u : used_)
                known = known || kv.first == u;
            if (!known)
                return fail("unknown key " + kv.first);
        }
        return true;
    }

private:
    bool numberOf(const char *key, int64_t lo, int64_t hi, int64_t *out, const int64_t *dflt)
    {
        used_.push_back(key);
        auto it = args_.find(key);
        if (it == args_.end()) {
            if (dflt) {
                *out = *dflt;
                return true;
            }
            return fail(std::string("missing ") + key);
        }
        const std::string &v = it->second;
        const char *p = v.c_str();
        // Only a 0x prefix selects base 16, so 0x1F is 31 while 010 is ten, not eight. A lone 0x
        // is parsed as decimal, stops at the x and is refused below.
        int base = (v.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10;
        char *end = NULL;
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        long long x = strtoll(p, &end, base);
        // The empty value needs its own test, because strtoll returns 0 for it with end on the
        // terminator. *end refuses trailing characters, as in 80a.
        if (v.empty() || errno || *end || x < lo || x > hi)
            return fail(std::string("bad number for ") + key + ": " + v);
        *out = x;
        return true;
    }

    // Returns false so that a caller can store the reason and give up in one statement.
    bool fail(const std::string &why)
    {
        *err_ = why;
        return false;
    }

    const Args &args_;
    std::string *err_;
    std::vector<std::string> used_;
};

// Copies the record as it lies in memory, with the host's byte order and any padding, so T must be
// flat data without pointers.
template <typename T>
std::vector<uint8_t> bytesOf(const T &rec)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&rec);
    return std::vector<uint8_t>(p, p + sizeof rec);
}

void putText(char *field, size_t size, const std::string &s)
{
    // Fills the rest of the field with zeros. A text as long as the field or longer leaves no
    // terminator, so readers have to go by the field's width.
    memset(field, 0, size);
    memcpy(field, s.data(), s.size() < size ? s.size() : size);
}

// For the descriptions only; payloads carry the address as the scenario gives it.
std::string masked(const std::string &url)
{
    char out[512];
    zur_mask_url(url.c_str(), out, sizeof out);
    return out;
}

bool parseLiveserve(Keys &k, StandinScenario *sc)
{
    int64_t port;
    if (!k.number("port", 0, 65535, &port) || !k.done())
        return false;
    // The payload is a bare 32-bit integer, so port=8080 becomes four bytes. Port 0 is accepted.
    int32_t v = (int32_t)port;
    StandinMessage m{MODULE_LVSV, MAIN_LVSV_SERVER_START, bytesOf(v),
                     "server start port " + std::to_string(port)};
    sc->messages.push_back(m);
    return true;
}

bool parseStreamStatus(Keys &k, StandinScenario *sc)
{
    int64_t eid, stream, enable;
    if (!k.number("eid", 0, UINT32_MAX, &eid) || !k.number("stream", 0, 1, &stream) ||
        !k.number("enable", 0, 1, &enable, 1) || !k.done())
        return false;
    RTSP_STREAM_STATUS r;
    memset(&r, 0, sizeof r);
    r.enable = (uint8_t)enable;
    // The eid is read as unsigned but the field is signed; the casts keep the 32 bits, so
    // 4294967295 is stored as -1 while the description shows the number as given.
    r.eid = (int32_t)(uint32_t)eid;
    r.stream = (int32_t)stream;
    sc->messages.push_back({MODULE_LVSV, MAIN_LVSV_SET_STREAM_STATUS, bytesOf(r),
                            "stream status eid " + std::to_string(eid) + " stream " + std::to_string(stream) +
                                " enable " + std::to_string(enable)});
    return true;
}

// The cameras of the lines read so far, by eid, for the module-11 requests.
struct NvcCamera {
    // Source of the credentials, HTTP port, input number and model that later requests reuse.
    stSET_VIDEO_INPUT rec;
    // Kept as text because rec holds only the binary form, while the ip field of the requests
    // takes the written one.
    std::string address;
};
typedef std::map<int64_t, NvcCamera> Cameras;

bool parseCamera(Keys &k, StandinScenario *sc, Cameras *cams, std::string *err)
{
    int64_t eid, enabled, connect, port, input, type;
    std::string address, user, password, brand, model;
    // Only eid and address are required. The checks run left to right and stop at the first
    // failure, so the error names the first bad key in this order, not in the line's order.
    if (!k.number("eid", 0, UINT32_MAX, &eid) || !k.text("address", 63, &address, NULL) ||
        !k.number("enabled", 0, 255, &enabled, 1) || !k.number("connect", 0, 255, &connect, 1) ||
        !k.text("user", 32, &user, "") || !k.text("password", 32, &password, "") ||
        !k.text("brand", 32, &brand, "") || !k.text("model", 32, &model, "") ||
        !k.number("http_port", 0, 65535, &port, 80) || !k.number("input", 0, 65535, &input, 0) ||
        !k.number("type", 0, 255, &type, 0) || !k.done())
        return false;
    stSET_VIDEO_INPUT r;
    // Leaves zeros in the fields that are not set below and in the part of bAddress that an IPv4
    // address does not use.
    memset(&r, 0, sizeof r);
    // inet_pton returns 1 only for a valid numeric address, so host names are refused. IPv4 is
    // tried first; bIPVer records which form bAddress holds, 0 for IPv4 and 1 for IPv6.
    if (inet_pton(AF_INET, address.c_str(), r.bAddress) == 1) {
        r.bIPVer = 0;
    } else if (inet_pton(AF_INET6, address.c_str(), r.bAddress) == 1) {
        r.bIPVer = 1;
    } else {
        *err = "address is not an IPv4 or IPv6 address: " + address;
        return false;
    }
    r.wInNo = (uint16_t)input;
    r.bType = (uint8_t)type;
    r.bEnabled = (uint8_t)enabled;
    putText(r.cUsername, sizeof r.cUsername, user);
    putText(r.cPassword, sizeof r.cPassword, password);
    putText(r.cBrand, sizeof r.cBrand, brand);
    putText(r.cModel, sizeof r.cModel, model);
    r.wHttpPort = (uint16_t)port;
    r.bConnectCH = (uint8_t)connect;
    r.dwEID = (uint32_t)eid;
    std::string what = "camera eid " + std::to_string(eid) + " address " + address + " enabled " +
                       std::to_string(enabled) + " connect " + std::to_string(connect);
    if (!brand.empty() || !model.empty())
        what += " brand " + brand + " model " + model;
    // The description says that credentials exist without showing them.
    if (!user.empty() || !password.empty())
        what += " credentials set";
    sc->messages.push_back({MODULE_FDPL, MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, bytesOf(r), what});
    // The same record for the camera-control module goes to a list of its own, apart from the
    // ordered messages.
    sc->nvcCameras.push_back({MODULE_NVC, MAIN_NVC_SET_VIDEO_INPUT_CONFIG, bytesOf(r), what});
    (*cams)[eid] = {r, address};
    memset(&r, 0, sizeof r);
    return true;
}

// Does not look the eid up, so a stream line may stand before its camera line or without one.
bool parseStream(Keys &k, StandinScenario *sc)
{
    int64_t eid, stream, enabled, input;
    std::string url, type;
    if (!k.number("eid", 0, UINT32_MAX, &eid) || !k.number("stream", 0, 65535, &stream) ||
        !k.text("url", 128, &url, NULL) || !k.text("type", 20, &type, "TCP") ||
        !k.number("enabled", 0, 255, &enabled, 1) || !k.number("input", 0, 65535, &input, 0) || !k.done())
        return false;
    stSET_VIDEO_INPUT_STREAM r;
    memset(&r, 0, sizeof r);
    r.wInNo = (uint16_t)input;
    r.wStreamNo = (uint16_t)stream;
    r.bEnabled = (uint8_t)enabled;
    putText(r.cConnectType, sizeof r.cConnectType, type);
    putText(r.cURL, sizeof r.cURL, url);
    r.dwEID = (uint32_t)eid;
    // Shows the address in masked form, while r.cURL holds it in full.
    sc->messages.push_back({MODULE_FDPL, MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, bytesOf(r),
                            "stream eid " + std::to_string(eid) + " stream " + std::to_string(stream) + " type " +
                                type + " enabled " + std::to_string(enabled) + " url " + masked(url)});
    return true;
}

bool parseSend(Keys &k, StandinScenario *sc, std::string *err)
{
    int64_t module, msg;
    if (!k.number("module", 0, 255, &module) || !k.number("msg", 0, 0xFFFF, &msg))
        return false;
    // Counts which payload forms were given. None at all is allowed and sends an empty payload.
    int kinds = (int)k.has("text") + (int)k.has("hex") + (int)k.has("int");
    if (kinds > 1) {
        *err = "give at most one of text, hex and int";
        return false;
    }
    std::vector<uint8_t> payload;
    std::string s;
    if (k.has("text")) {
        if (!k.text("text", VORX_MAX_DATA_LEN - 1, &s, NULL))
            return false;
        // The characters go in without a terminating zero, so text=abc is three bytes.
        payload.assign(s.begin(), s.end());
    } else if (k.has("hex")) {
        // Two digits make one byte, hence twice the limit that applies to text.
        if (!k.text("hex", 2 * (VORX_MAX_DATA_LEN - 1), &s, NULL))
            return false;
        if (s.size() % 2) {
            *err = "hex needs an even number of digits";
            return false;
        }
        for (size_t i = 0; i < s.size(); i += 2) {
            // Both digits are checked first because strtoul would also take a sign or leading
            // blanks, such as the pair +5. With hex=0aff the loop yields the bytes 0x0A and 0xFF.
            if (!isxdigit((unsigned char)s[i]) || !isxdigit((unsigned char)s[i + 1])) {
                *err = "bad hex digit";
                return false;
            }
            payload.push_back((uint8_t)strtoul(s.substr(i, 2).c_str(), NULL, 16));
        }
    } else if (k.has("int")) {
        int64_t v;
        // The range spans signed and unsigned 32-bit values, so int=-1 and int=4294967295 give the
        // same four bytes.
        if (!k.number("int", INT32_MIN, UINT32_MAX, &v))
            return false;
        uint32_t u = (uint32_t)v;
        payload = bytesOf(u);
    }
    if (!k.done())
        return false;
    char what[64];
    // States only the size, so the payload's content does not appear in the description.
    snprintf(what, sizeof what, "message (%zu bytes)", payload.size());
    sc->messages.push_back({(int)module, (int)msg, payload, what});
    return true;
}

bool parseRoute(Keys &k, StandinScenario *sc)
{
    int64_t from, msg, to, as;
    if (!k.number("from", 0, 255, &from) || !k.number("msg", 0, 0xFFFF, &msg) || !k.number("to", 0, 255, &to) ||
        !k.number("as", 0, 0xFFFF, &as) || !k.done())
        return false;
    // Uses the member order of the default table, with NULL in place of a description.
    // standin_parse later puts these entries behind the defaults.
    sc->routes.push_back({(int)from, (int)msg, (int)to, (int)as, NULL});
    return true;
}


// ---- module-11 requests ----

// The camera a module-11 directive names.
const NvcCamera *cameraOf(Keys &k, const Cameras &cams, int64_t *eid, std::string *err)
{
    // Reads eid on behalf of the caller, which therefore must not ask for it again but still has
    // to call done().
    if (!k.number("eid", 0, UINT32_MAX, eid))
        return NULL;
    auto it = cams.find(*eid);
    if (it == cams.end()) {
        *err = "no camera line with eid " + std::to_string(*eid) + " before this one";
        return NULL;
    }
    // Points into the map, so it is valid as long as that entry exists; the request parsers get
    // the map as const and cannot disturb it.
    return &it->second;
}

// Works for any record whose ip member is a char array; with a pointer, sizeof would give the
// wrong width.
template <typename T>
void putIp(T *rec, const NvcCamera &c)
{
    putText(rec->ip, sizeof rec->ip, c.address);
}

std::string eidText(int64_t eid)
{
    return " eid " + std::to_string(eid);
}

void pushNvc(StandinScenario *sc, int msgID, const std::vector<uint8_t> &payload, const std::string &what)
{
    sc->messages.push_back({MODULE_NVC, msgID, payload, what});
}

bool parseNvcStreamUri(Keys &k, StandinScenario *sc, const Cameras &cams, std::string *err)
{
    int64_t eid, ext;
    const NvcCamera *c = cameraOf(k, cams, &eid, err);
    if (!c || !k.number("ext", 0, 1, &ext, 0) || !k.done())
        return false;
    // Both variants send the whole camera record and differ only in the message id.
    pushNvc(sc, ext ? MAIN_NVC_MEDIA_GET_STREAM_URI_EXT : MAIN_NVC_MEDIA_GET_STREAM_URI, bytesOf(c->rec),
            std::string(ext ? "stream uri ext" : "stream uri") + eidText(eid));
    return true;
}

// The queries that carry only the camera's address: video options and
// configurations (plain and EXT), colour and audio settings.
bool parseNvcQuery(const std::string &word, Keys &k, StandinScenario *sc, const Cameras &cams, std::string *err)
{
    int64_t eid, ext = 0;
    const NvcCamera *c = cameraOf(k, cams, &eid, err);
    bool hasExt = word == "nvc_video_options" || word == "nvc_video_configs";
    // ext is read only for the two words that have an EXT form. On a colour or audio query it
    // stays unread, and done() reports it as unknown.
    if (!c || (hasExt && !k.number("ext", 0, 1, &ext, 0)) || !k.done())
        return false;
    std::vector<uint8_t> p;
    int id;
    // Each branch zeroes the request's own record type and sets just the address, since the
    // payload must have that type's size. The last branch takes whatever is left, which is
    // nvc_audio_configs for the words that parseNvc passes on.
    if (word == "nvc_video_options" && !ext) {
        qzv_VideoInputStreamOptions r = {};
        putIp(&r, *c);
        p = bytesOf(r), id = MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS;
    } else if (word == "nvc_video_options") {
        qzv_VideoInputStreamOptionsExt r = {};
        putIp(&r, *c);
        p = bytesOf(r), id = MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS_EXT;
    } else if (word == "nvc_video_configs" && !ext) {
        VIDEO_STREAM_MSG_ENC r = {};
        putIp(&r, *c);
        p = bytesOf(r), id = MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS;
    } else if (word == "nvc_video_configs") {
        VIDEO_STREAM_MSG_ENC_EXT r = {};
        putIp(&r, *c);
        p = bytesOf(r), id = MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS_EXT;
    } else if (word == "nvc_color_configs") {
        qzv_VideoCollorConfigs r = {};
        putIp(&r, *c);
        p = bytesOf(r), id = MAIN_NVC_MEDIA_GET_COLOR_CONFIGS;
    } else {
        qzv_AudioEncoderConfigs r = {};
        putIp(&r, *c);
        p = bytesOf(r), id = MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS;
    }
    // Cuts off the four characters of nvc_, so nvc_video_options with eid=7 and ext=1 is described
    // as "video_options ext eid 7".
    pushNvc(sc, id, p, word.substr(4) + (ext ? " ext" : "") + eidText(eid));
    return true;
}

bool parseNvcSetColor(Keys &k, StandinScenario *sc, const Cameras &cams, std::string *err)
{
    int64_t eid, b, s, c, h, hue;
    const NvcCamera *cam = cameraOf(k, cams, &eid, err);
    // The request carries all five values, so an omitted key sends its default, 50 or 0 for hue,
    // rather than leaving that setting out.
    if (!cam || !k.number("brightness", 0, 100, &b, 50) || !k.number("saturation", 0, 100, &s, 50) ||
        !k.number("contrast", 0, 100, &c, 50) || !k.number("sharpness", 0, 100, &h, 50) ||
        !k.number("hue", INT32_MIN, INT32_MAX, &hue, 0) || !k.done())
        return false;
    qzv_VideoCollorConfigs r = {};
    putIp(&r, *cam);
    r.iBrightness = (int32_t)b;
    r.iColorSaturation = (int32_t)s;
    r.iContrastenum = (int32_t)c;
    r.iSharpness = (int32_t)h;
    r.iHue = (int32_t)hue;
    pushNvc(sc, MAIN_NVC_MEDIA_SET_COLOR_CONFIGS, bytesOf(r), "set colour" + eidText(eid));
    return true;
}

// One stream's or profile's setting: TYPE,FPS,WIDTH,HEIGHT,QUALITY[,GOV,BITRATE].
bool streamSetting(const std::string &text, int64_t v[7], std::string *err)
{
    // Empty parts are kept, so 1,25,,720,5 has five parts and fails below on the empty third one.
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : text) {
        if (ch == ',') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    parts.push_back(cur);
    // Upper limits in the order of the parts, matching the width of the record fields: 255 for the
    // one-byte values, UINT32_MAX for the others. They keep the later casts from cutting off bits.
    static const int64_t hi[7] = {255, 255, UINT32_MAX, UINT32_MAX, 255, UINT32_MAX, UINT32_MAX};
    // Six parts are refused, so GOV and BITRATE come together or not at all.
    if (parts.size() != 5 && parts.size() != 7) {
        *err = "a stream setting is TYPE,FPS,WIDTH,HEIGHT,QUALITY[,GOV,BITRATE]: " + text;
        return false;
    }
    // Writes all seven slots on success, with 0 for parts not given: 1,25,1920,1080,10 becomes 1,
    // 25, 1920, 1080, 10, 0, 0.
    for (size_t i = 0; i < 7; i++) {
        v[i] = 0;
        if (i >= parts.size())
            continue;
        char *end = NULL;
        errno = 0;
        long long x = strtoll(parts[i].c_str(), &end, 10);
        if (parts[i].empty() || errno || *end || x < 0 || x > hi[i]) {
            *err = "bad number in the stream setting " + text;
            return false;
        }
        v[i] = x;
    }
    return true;
}

bool parseNvcSetVideo(Keys &k, StandinScenario *sc, const Cameras &cams, std::string *err)
{
    int64_t eid, ext, profiles;
    const NvcCamera *cam = cameraOf(k, cams, &eid, err);
    if (!cam || !k.number("ext", 0, 1, &ext, 0))
        return false;
    int most = ext ? VIDEO_STREAM_NUM_EXT : VIDEO_STREAM_NUM;
    // Starts at zero because every slot of the record is sent: a stream without an s key goes out
    // with zero in its settings.
    int64_t v[VIDEO_STREAM_NUM_EXT][7] = {};
    int given = 0;
    // Runs over the EXT range even without ext, so that a key valid only there gets the message
    // "needs ext=1" instead of being called unknown.
    for (int i = 0; i < VIDEO_STREAM_NUM_EXT; i++) {
        std::string key = "s" + std::to_string(i), text;
        if (!k.has(key.c_str()))
            continue;
        if (i >= most) {
            *err = key + " needs ext=1";
            return false;
        }
        if (!k.text(key.c_str(), 200, &text, NULL) || !streamSetting(text, v[i], err))
            return false;
        // Highest index given plus one, not the number of keys: s0 and s3 alone make it 4.
        given = i + 1;
    }
    // profiles belongs to the EXT form only; without ext=1 it stays unread and done() refuses it.
    // A value given here replaces the derived count without being compared with it.
    if ((ext && !k.number("profiles", INT32_MIN, INT32_MAX, &profiles, given)) || !k.done())
        return false;
    if (!ext) {
        VIDEO_STREAM_MSG_ENC r = {};
        putIp(&r, *cam);
        // The plain form takes the first five values of each setting; GOV and BITRATE are used in
        // the EXT form alone.
        for (int i = 0; i < VIDEO_STREAM_NUM; i++) {
            CODEC_MSG_ENC *e = &r.CodeEnc[i];
            e->type = (uint8_t)v[i][0], e->fps = (uint8_t)v[i][1];
            e->resWidth = (uint32_t)v[i][2], e->resHeight = (uint32_t)v[i][3], e->qlt = (uint8_t)v[i][4];
        }
        pushNvc(sc, MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS, bytesOf(r), "set video" + eidText(eid));
        return true;
    }
    VIDEO_STREAM_MSG_ENC_EXT r = {};
    putIp(&r, *cam);
    r.iSize = (int32_t)profiles;
    // Fills every slot whatever profiles says; only iSize carries that number.
    for (int i = 0; i < VIDEO_STREAM_NUM_EXT; i++) {
        CODEC_MSG_ENC_EXT *e = &r.CodeEnc[i];
        e->type = (uint8_t)v[i][0], e->fps = (uint8_t)v[i][1];
        e->resWidth = (uint32_t)v[i][2], e->resHeight = (uint32_t)v[i][3], e->qlt = (uint8_t)v[i][4];
        e->govlength = (uint32_t)v[i][5], e->bitrate = (uint32_t)v[i][6];
    }
    pushNvc(sc, MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS_EXT, bytesOf(r),
            "set video ext" + eidText(eid) + " profiles " + std::to_string(profiles));
    return true;
}

bool parseNvcPtz(Keys &k, StandinScenario *sc, const Cameras &cams, std::string *err)
{
    int64_t eid, cmd, speed, param, channel, x, y;
    const NvcCamera *cam = cameraOf(k, cams, &eid, err);
    // cmd is the only required key besides eid. channel falls back to the input number of the
    // camera line, so one given there need not be repeated.
    if (!cam || !k.number("cmd", INT32_MIN, INT32_MAX, &cmd) || !k.number("speed", 0, 255, &speed, 0) ||
        !k.number("param", INT32_MIN, INT32_MAX, &param, 0) ||
        !k.number("channel", INT32_MIN, INT32_MAX, &channel, cam->rec.wInNo) ||
        !k.number("x", INT32_MIN, INT32_MAX, &x, 0) || !k.number("y", INT32_MIN, INT32_MAX, &y, 0) || !k.done())
        return false;
    PTZ_CMD r = {};
    r.channel = (int32_t)channel;
    r.cmdID = (int32_t)cmd;
    r.param = (int32_t)param;
    r.httpPort = cam->rec.wHttpPort;
    r.iPositionX = (int32_t)x;
    r.iPositionY = (int32_t)y;
    // These two copies take the source array's size, the cModel copy below the destination's. A
    // change to the widths in either record has to keep each copy inside both arrays.
    memcpy(r.username, cam->rec.cUsername, sizeof cam->rec.cUsername);
    memcpy(r.password, cam->rec.cPassword, sizeof cam->rec.cPassword);
    putIp(&r, *cam);
    memcpy(r.cModel, cam->rec.cModel, sizeof r.cModel);
    r.speed = (uint8_t)speed;
    // Names the command and its values but not the login details that the record carries.
    pushNvc(sc, MAIN_NVC_PTZ_ACTION, bytesOf(r),
            "ptz" + eidText(eid) + " cmd " + std::to_string(cmd) + " speed " + std::to_string(speed) + " param " +
                std::to_string(param));
    return true;
}

bool parseNvcMotion(Keys &k, StandinScenario *sc, const Cameras &cams, std::string *err)
{
    int64_t eid, x1, y1, x2, y2, sens, target;
    const NvcCamera *cam = cameraOf(k, cams, &eid, err);
    // The four coordinates are required and may be any 32-bit value. Their order is not checked,
    // so the second point may lie left of or above the first.
    if (!cam || !k.number("x1", INT32_MIN, INT32_MAX, &x1) || !k.number("y1", INT32_MIN, INT32_MAX, &y1) ||
        !k.number("x2", INT32_MIN, INT32_MAX, &x2) || !k.number("y2", INT32_MIN, INT32_MAX, &y2) ||
        !k.number("sensitivity", INT32_MIN, INT32_MAX, &sens, 5) ||
        !k.number("target", INT32_MIN, INT32_MAX, &target, 0) || !k.done())
        return false;
    MOTION_SETTING r = {};
    r.HttpPort = cam->rec.wHttpPort;
    memcpy(r.username, cam->rec.cUsername, sizeof cam->rec.cUsername);
    memcpy(r.password, cam->rec.cPassword, sizeof cam->rec.cPassword);
    putIp(&r, *cam);
    memcpy(r.model, cam->rec.cModel, sizeof cam->rec.cModel);
    r.sensitivity = (int32_t)sens;
    r.targetSize = (int32_t)target;
    r.pointX1 = (int32_t)x1, r.pointY1 = (int32_t)y1, r.pointX2 = (int32_t)x2, r.pointY2 = (int32_t)y2;
    char what[128];
    // Stays within the buffer: with a ten-digit eid and four coordinates of eleven characters, the
    // text has 73 characters.
    snprintf(what, sizeof what, "motion eid %lld (%lld,%lld)-(%lld,%lld)", (long long)eid, (long long)x1,
             (long long)y1, (long long)x2, (long long)y2);
    pushNvc(sc, MAIN_NVC_SET_MOTION_DETECTION, bytesOf(r), what);
    return true;
}

bool parseNvc(const std::string &word, Keys &k, StandinScenario *sc, const Cameras &cams, std::string *err)
{
    if (word == "nvc_stream_uri")
        return parseNvcStreamUri(k, sc, cams, err);
    if (word == "nvc_video_options" || word == "nvc_video_configs" || word == "nvc_color_configs" ||
        word == "nvc_audio_configs")
        return parseNvcQuery(word, k, sc, cams, err);
    if (word == "nvc_set_color")
        return parseNvcSetColor(k, sc, cams, err);
    if (word == "nvc_set_video")
        return parseNvcSetVideo(k, sc, cams, err);
    if (word == "nvc_ptz")
        return parseNvcPtz(k, sc, cams, err);
    if (word == "nvc_motion")
        return parseNvcMotion(k, sc, cams, err);
    // What remains is nvc_discovery, because standin_parse calls this only for words that
    // isNvcDirective accepts. It takes no keys and no camera, and its payload is empty.
    if (!k.done())
        return false;
    pushNvc(sc, MAIN_NVC_DISCOVERY, {}, "discovery");
    return true;
}

bool isNvcDirective(const std::string &word)
{
    // Has to agree with the branches of parseNvc: a word added here without a branch there would
    // be handled as a discovery request.
    static const char *const words[] = {"nvc_stream_uri",    "nvc_video_options", "nvc_video_configs",
                                        "nvc_color_configs", "nvc_audio_configs", "nvc_set_color",
                                        "nvc_set_video",     "nvc_ptz",           "nvc_motion",
                                        "nvc_discovery"};
    for (const char *w : words)
        if (word == w)
            return true;
    return false;
}
}  // namespace

const std::vector<StandinRoute> &standin_defaultRoutes(void)
{
    // Each row gives the sending module and its message id, then the receiving module and the id
    // used there, then a description. A source may appear in several rows: the alive query of
    // MODULE_DIAG has one for each of three modules. The table is built on the first call and
    // shared afterwards.
    static const std::vector<StandinRoute> routes = {
        {MODULE_FDPL, FDPL_MAIN_VIDEO_RECEIVED, MODULE_LVSV, MAIN_LVSV_VIDEO_DATA, "video frame notice"},
        {MODULE_FDPL, FDPL_MAIN_AUDIO_RECEIVED, MODULE_LVSV, MAIN_LVSV_AUDIO_DATA, "audio frame notice"},
        {MODULE_FDPL, FDPL_MAIN_SET_STREAM_STATUS, MODULE_LVSV, MAIN_LVSV_SET_STREAM_STATUS,
         "stream status"},
        {MODULE_FDPL, FDPL_MAIN_TRAVIKPB_SET_STREAM_STATUS, MODULE_LVSV, MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS,
         "mobile-recorder playback stream status"},
        {MODULE_FDPL, FDPL_MAIN_TRAVIKPB_VIDEO, MODULE_LVSV, MAIN_LVSV_TRAVIKPB_VIDEO_DATA,
         "mobile-recorder playback video notice"},
        {MODULE_FDPL, FDPL_MAIN_TRAVIKPB_AUDIO, MODULE_LVSV, MAIN_LVSV_TRAVIKPB_AUDIO_DATA,
         "mobile-recorder playback audio notice"},
        {MODULE_FDPL, FDPL_MAIN_UPDATE_CONNECT_STATUS, MODULE_NVC, MAIN_NVC_UPDATE_CAM_CONNECT_STATUS, "connection status"},
        {MODULE_DIAG, DIAG_MAIN_ALIVE_QUERY, MODULE_LVSV, MAIN_LVSV_ALIVE_QUERY, "alive query"},
        {MODULE_DIAG, DIAG_MAIN_ALIVE_QUERY, MODULE_NVC, MAIN_NVC_ALIVE_QUERY, "alive query"},
        {MODULE_DIAG, DIAG_MAIN_ALIVE_QUERY, MODULE_FDPL, MAIN_FDPL_ALIVE_QUERY, "alive query"},
        {MODULE_FDPL, FDPL_MAIN_REMAIN_ALIVE, MODULE_DIAG, MAIN_DIAG_REMAIN_ALIVE, "alive answer"},
        {MODULE_LVSV, LVSV_MAIN_REMAIN_ALIVE, MODULE_DIAG, MAIN_DIAG_REMAIN_ALIVE, "alive answer"},
        {MODULE_NVC, NVC_MAIN_REMAIN_ALIVE, MODULE_DIAG, MAIN_DIAG_REMAIN_ALIVE, "alive answer"},
    };
    return routes;
}

int standin_parse(const char *text, size_t len, StandinScenario *out, std::string *err)
{
    // Everything is gathered in this local scenario and copied to *out only at the end, so a
    // failed parse leaves the caller's object alone.
    StandinScenario sc;
    bool defaults = true;
    // A NULL text counts as empty, whatever len says, and gives a scenario with just the default
    // routes.
    std::string all(text ? text : "", text ? len : 0);
    std::istringstream in(all);
    std::string line;
    int lineNo = 0;
    Cameras cams;
    while (std::getline(in, line)) {
        lineNo++;
        // Removes the carriage return of CRLF line ends, which would otherwise become part of the
        // last value.
        while (!line.empty() && (line.back() == '\r' || isBlank(line.back())))
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // '#' starts a comment only as the first character after the indent. Later in a line it is
        // ordinary text, so a trailing # note fails as a pair without '='.
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::string word, why;
        Args args;
        bool ok = splitLine(line, &word, &args, &why);
        if (ok) {
            // Keys and the parse functions write their reason into the same string, so whichever
            // check fails, why holds the text for the message below.
            Keys k(args, &why);
            if (word == "liveserve") {
                ok = parseLiveserve(k, &sc);
            } else if (word == "stream_status") {
                ok = parseStreamStatus(k, &sc);
            } else if (word == "camera") {
                ok = parseCamera(k, &sc, &cams, &why);
            } else if (word == "stream") {
                ok = parseStream(k, &sc);
            } else if (isNvcDirective(word)) {
                ok = parseNvc(word, k, &sc, cams, &why);
            } else if (word == "send") {
                ok = parseSend(k, &sc, &why);
            } else if (word == "route") {
                ok = parseRoute(k, &sc);
            } else if (word == "noroutes") {
                ok = k.done();
                // Affects the whole scenario wherever the line stands, as the defaults are added
                // only after the loop. The scenario's own route lines are kept.
                defaults = false;
            } else {
                why = "unknown directive " + word;
                ok = false;
            }
        }
        if (!ok) {
            // err may be NULL if the caller needs only the return value.
            if (err)
                *err = "line " + std::to_string(lineNo) + ": " + why;
            return -1;
        }
    }
    // Puts the defaults ahead of the scenario's routes, which keep the order of their lines. An
    // added route does not replace a default for the same message.
    std::vector<StandinRoute> routes;
    if (defaults)
        routes = standin_defaultRoutes();
    routes.insert(routes.end(), sc.routes.begin(), sc.routes.end());
    sc.routes = routes;
    *out = sc;
    return 0;
}

int standin_load(const char *path, StandinScenario *out, std::string *err)
{
    // Binary mode passes the bytes on as they are; standin_parse deals with the line ends.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (err)
            *err = std::string("cannot read ") + path + ": " + strerror(errno);
        return -1;
    }
    // Reads the whole content before parsing. An empty file gives an empty string and so parses
    // successfully, with the default routes and no messages.
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    return standin_parse(s.data(), s.size(), out, err);
}
