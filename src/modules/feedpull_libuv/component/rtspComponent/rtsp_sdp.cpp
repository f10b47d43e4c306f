// The SDP of a DESCRIBE reply: session lines, up to four media sections, and
// the choice of the video, audio and back-channel media.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "brevantis.h"
#include "rtspc_text.h"

namespace {

// Formats of one "m=" line beyond the first, which names the section's own
// payload type; attributes of those formats belong to no medium we receive.
#define SDP_MAX_FORMATS 32

// Parsing state of one "m=" section beside the fields it fills in RTSP_SDP_PARA.
struct Section {
    // Points into subsessionPara; null while no section is open, and attribute lines are then
    // dropped.
    RTSP_SUBSESSION_PARA *s;
    // Payload types listed after the first, with 128 standing for a number outside the payload
    // type range.
    unsigned later[SDP_MAX_FORMATS];
    int nLater;
    int rtpmapOwn;  // an rtpmap of the section's own payload type was seen
};

// Case is changed byte by byte over ASCII so the result never depends on
// the process locale.
void upperAscii(char *s)
{
    for (; *s; s++)
        if (*s >= 'a' && *s <= 'z')
            *s = (char)(*s - 'a' + 'A');
}

void lowerAscii(char *s)
{
    for (; *s; s++)
        if (*s >= 'A' && *s <= 'Z')
            *s = (char)(*s - 'A' + 'a');
}

void copyText(char *field, size_t size, const char *v, size_t n)
{
    // Longer text is cut, not refused. The size must be at least 1, or size - 1 would wrap around.
    if (n > size - 1)
        n = size - 1;
    memcpy(field, v, n);
    field[n] = '\0';
}

// Ends the line with a NUL; returns the next line (after any run of line
// breaks), or NULL when none follows.
char *splitLine(char *line)
{
    char *p = line + strcspn(line, "\r\n");
    if (!*p)
        return NULL;
    *p++ = '\0';
    // Skipping the whole run treats "\r\n" as one break and drops empty lines.
    while (*p == '\r' || *p == '\n')
        p++;
    return *p ? p : NULL;
}

bool validLine(const char *line)
{
    // The second character is read only after the first proved to be a letter, so an empty line is
    // not read past its NUL.
    return line[0] >= 'a' && line[0] <= 'z' && line[1] == '=';
}

// The first line after a line break that looks like an SDP line; the text's
// own first line (the version line) is passed over.
char *gotoSDPLine(char *text)
{
    char *p = text;
    for (;;) {
        // Lines that do not look like SDP are passed over until one does. Without any, the result
        // points at the final NUL, which ends the caller's loop before its first pass.
        p += strcspn(p, "\r\n");
        if (!*p)
            return p;
        while (*p == '\r' || *p == '\n')
            p++;
        if (validLine(p))
            return p;
    }
}

bool parseCLine(const char *line, char *field, size_t size)
{
    char addr[SDP_TEXT_LEN];
    if (sscanf(line, "c=IN IP4 %127[^/]", addr) == 1 || sscanf(line, "c=IN IP6 %127[^/]", addr) == 1) {
        copyText(field, size, addr, strlen(addr));
        return true;
    }
    return false;
}

bool parseRange(const char *line, double *maxStart, double *maxEnd)
{
    // Both numbers must be present: "a=range:npt=0-30.5" gives 0 and 30.5, while the open form
    // "npt=0-" is not taken. A blank in the format matches any number of blanks, none included.
    double start, end;
    if (sscanf(line, "a=range: npt = %lg - %lg", &start, &end) != 2)
        return false;
    // Repeated ranges widen the result, since each bound keeps the largest value seen. The caller
    // starts both at 0.
    if (start > *maxStart)
        *maxStart = start;
    if (end > *maxEnd)
        *maxEnd = end;
    return true;
}

// Takes the control value up to its first blank. The parameter field must have room for
// SDP_TEXT_LEN bytes, as its size is not passed in.
bool parseControl(const char *line, char *field)
{
    char v[SDP_TEXT_LEN];
    if (sscanf(line, "a=control: %127s", v) != 1)
        return false;
    copyText(field, SDP_TEXT_LEN, v, strlen(v));
    return true;
}

// Takes one line from before the first "m=". The parsers store their value while they are tested
// as conditions, so a matching branch has nothing left to do, and their order decides who sees the
// line first.
void parseSessionLine(const char *line, RTSP_SDP_PARA *sdp)
{
    // An empty "s=" or "i=" fails the test on line[2] and leaves its field empty.
    if (line[0] == 's' && line[2]) {
        copyText(sdp->fSessionName, sizeof sdp->fSessionName, line + 2, strlen(line + 2));
    } else if (line[0] == 'i' && line[2]) {
        copyText(sdp->fSessionDescription, sizeof sdp->fSessionDescription, line + 2, strlen(line + 2));
    } else if (parseCLine(line, sdp->fConnectionEndpointName, sizeof sdp->fConnectionEndpointName)) {
    } else if (parseControl(line, sdp->fControlPath)) {
    } else if (parseRange(line, &sdp->fMaxPlayStartTime, &sdp->fMaxPlayEndTime)) {
    } else {
        char v[SDP_TEXT_LEN];
        if (sscanf(line, "a=type: %127[^ ]", v) == 1)
            copyText(sdp->fMediaSessionType, sizeof sdp->fMediaSessionType, v, strlen(v));
    }
}

// "m=<medium> <port>[/<count>] <protocol> <format> [<format> ...]".
bool parseMLine(const char *line, Section *sec)
{
    // Fills s from the "m=" line and returns false when the protocol is unknown or the payload
    // type needs more than seven bits. The caller then clears the slot.
    RTSP_SUBSESSION_PARA *s = sec->s;
    char medium[SDP_TEXT_LEN];
    unsigned short port;
    unsigned payload;
    // Receives the offset just behind the first format through %n, so the remaining formats can be
    // read from there.
    int used = 0;
    const char *protocol = NULL;
    if (sscanf(line, "m=%127s %hu RTP/AVP %u%n", medium, &port, &payload, &used) == 3 ||
        sscanf(line, "m=%127s %hu/%*u RTP/AVP %u%n", medium, &port, &payload, &used) == 3)
        protocol = "RTP";
    else if (sscanf(line, "m=%127s %hu UDP %u%n", medium, &port, &payload, &used) == 3 ||
             sscanf(line, "m=%127s %hu udp %u%n", medium, &port, &payload, &used) == 3 ||
             sscanf(line, "m=%127s %hu RAW/RAW/UDP %u%n", medium, &port, &payload, &used) == 3)
        protocol = "UDP";
    if (!protocol || payload >= 128)
        return false;
    copyText(s->fMediumName, sizeof s->fMediumName, medium, strlen(medium));
    copyText(s->fProtocolName, sizeof s->fProtocolName, protocol, strlen(protocol));
    s->fClientPort = port;
    s->serverPort = port;
    s->fRTPPayloadFormat = (UINT8)payload;
    s->fNumChannels = 1;
    // Marks the slot as filled; librtspc_ParseDescribeContent and printfSDP skip slots without it.
    s->enable = 1;
    // Remember the further formats so their attributes can be told apart.
    const char *p = line + used;
    // For "m=video 0 RTP/AVP 96 97 98" the section's own type is 96 and later holds 97 and 98. The
    // list ends at the first word that is no number, or when the array is full.
    while (sec->nLater < SDP_MAX_FORMATS) {
        char *end;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p < '0' || *p > '9')
            break;
        unsigned long f = strtoul(p, &end, 10);
        // Storing 128 keeps a large number from being cut down to a payload type that is really in
        // use.
        sec->later[sec->nLater++] = f < 128 ? (unsigned)f : 128;
        p = end;
    }
    return true;
}

// An attribute of a format that the "m=" line lists only after its first.
bool isLaterFormat(const Section *sec, unsigned pt)
{
    // The section's own type is accepted even when the line lists it a second time.
    if (pt == sec->s->fRTPPayloadFormat)
        return false;
    for (int i = 0; i < sec->nLater; i++)
        if (sec->later[i] == pt)
            return true;
    return false;
}

// Takes codec, clock and channels from an rtpmap. True means the line was recognised, which
// includes one that is then ignored, so that no later parser tries it.
bool parseRtpmap(const char *line, Section *sec)
{
    RTSP_SUBSESSION_PARA *s = sec->s;
    unsigned pt, freq = 0, channels = 1;
    char codec[SDP_TEXT_LEN];
    // The longest form is tried first: "a=rtpmap:97 MPEG4-GENERIC/44100/2" fills all four values.
    // Without a channel count it falls back to one channel, and without a clock to 0, which
    // finishSection replaces by a guess.
    if (sscanf(line, "a=rtpmap: %u %127[^/]/%u/%u", &pt, codec, &freq, &channels) != 4) {
        channels = 1;
        if (sscanf(line, "a=rtpmap: %u %127[^/]/%u", &pt, codec, &freq) != 3) {
            freq = 0;
            if (sscanf(line, "a=rtpmap: %u %127s", &pt, codec) != 2)
                return false;
        }
    }
    // The rtpmap of the section's own payload type wins over any other.
    bool own = pt == s->fRTPPayloadFormat;
    if (isLaterFormat(sec, pt) || (!own && sec->rtpmapOwn))
        return true;
    if (own)
        sec->rtpmapOwn = 1;
    // Codec names are compared in upper case later, in guessRTPTimestampFrequency and in the
    // choice of encode_type.
    upperAscii(codec);
    copyText(s->fCodecName, sizeof s->fCodecName, codec, strlen(codec));
    s->fRTPTimestampFrequency = freq;
    s->fNumChannels = channels;
    return true;
}

bool parseFramerate(const char *line, RTSP_SUBSESSION_PARA *s)
{
    float f;
    int n;
    if (sscanf(line, "a=framerate: %f", &f) == 1 || sscanf(line, "a=framerate:%f", &f) == 1) {
        // The bounds are checked before the cast because converting a negative or too large float
        // to an unsigned integer is undefined. The fraction is dropped, so 29.97 becomes 29.
        if (f >= 0 && f < 100000)
            s->fVideoFPS = (UINT32)f;
        return true;
    }
    if (sscanf(line, "a=x-framerate: %d", &n) == 1) {
        if (n >= 0)
            s->fVideoFPS = (UINT32)n;
        return true;
    }
    return false;
}

bool parseDimensions(const char *line, RTSP_SUBSESSION_PARA *s)
{
    int w, h;
    if (sscanf(line, "a=x-dimensions:%d,%d", &w, &h) != 2)
        return false;
    // Both values must fit 16 bits or neither is stored; the line still counts as recognised.
    if (w >= 0 && w <= 65535 && h >= 0 && h <= 65535) {
        s->fVideoWidth = (UINT16)w;
        s->fVideoHeight = (UINT16)h;
    }
    return true;
}

// One "name=value" of an fmtp line. value is NULL for a bare word.
void fmtpPair(RTSP_SUBSESSION_PARA *s, const char *name, const char *value, const char *rawValue)
{
    // Describes one numeric parameter by a pointer to its member, so a single loop serves them
    // all. With bareWord set, the name without a value means 1.
    struct Number {
        const char *name;
        UINT32 RTSP_SUBSESSION_PARA::*field;
        bool bareWord;
    };
    static const Number numbers[] = {
        {"auxiliarydatasizelength", &RTSP_SUBSESSION_PARA::fAuxiliarydatasizelength, false},
        {"constantduration", &RTSP_SUBSESSION_PARA::fConstantduration, false},
        {"constantsize", &RTSP_SUBSESSION_PARA::fConstantsize, false},
        {"crc", &RTSP_SUBSESSION_PARA::fCRC, true},
        {"ctsdeltalength", &RTSP_SUBSESSION_PARA::fCtsdeltalength, false},
        {"de-interleavebuffersize", &RTSP_SUBSESSION_PARA::fDe_interleavebuffersize, false},
        {"dtsdeltalength", &RTSP_SUBSESSION_PARA::fDtsdeltalength, false},
        {"indexdeltalength", &RTSP_SUBSESSION_PARA::fIndexdeltalength, false},
        {"indexlength", &RTSP_SUBSESSION_PARA::fIndexlength, false},
        {"interleaving", &RTSP_SUBSESSION_PARA::fInterleaving, false},
        {"maxdisplacement", &RTSP_SUBSESSION_PARA::fMaxdisplacement, false},
        {"objecttype", &RTSP_SUBSESSION_PARA::fObjecttype, false},
        {"octet-align", &RTSP_SUBSESSION_PARA::fOctetalign, true},
        {"profile-level-id", &RTSP_SUBSESSION_PARA::fProfile_level_id, false},
        {"robust-sorting", &RTSP_SUBSESSION_PARA::fRobustsorting, true},
        {"sizelength", &RTSP_SUBSESSION_PARA::fSizelength, false},
        {"streamstateindication", &RTSP_SUBSESSION_PARA::fStreamstateindication, false},
        {"streamtype", &RTSP_SUBSESSION_PARA::fStreamtype, false},
    };
    for (const Number &n : numbers) {
        // The names in the tables are lower case, and parseFmtp lowers the name it passes in.
        if (strcmp(name, n.name) != 0)
            continue;
        if (!value) {
            if (n.bareWord)
                s->*n.field = 1;
            return;
        }
        // profile-level-id is hexadecimal: "42e01f" is stored as 0x42e01f. The other numbers are
        // decimal.
        bool hex = n.field == &RTSP_SUBSESSION_PARA::fProfile_level_id;
        // The first character is checked because strtoul would accept a sign or return 0 for plain
        // text; such a value leaves the field unchanged.
        if (hex ? isxdigit((unsigned char)value[0]) : isdigit((unsigned char)value[0]))
            s->*n.field = (UINT32)strtoul(value, NULL, hex ? 16 : 10);
        return;
    }
    // One-byte parameters that mean on or off, where a bare name switches them on.
    struct Flag {
        const char *name;
        UINT8 RTSP_SUBSESSION_PARA::*field;
    };
    static const Flag flags[] = {
        {"cpresent", &RTSP_SUBSESSION_PARA::fCpresent},
        {"randomaccessindication", &RTSP_SUBSESSION_PARA::fRandomaccessindication},
    };
    for (const Flag &f : flags) {
        if (strcmp(name, f.name) != 0)
            continue;
        if (!value)
            s->*f.field = 1;
        else if (isdigit((unsigned char)value[0]))
            s->*f.field = strtoul(value, NULL, 10) != 0;
        return;
    }
    // The remaining parameters are texts, and a bare name has nothing to copy.
    if (!value)
        return;
    struct Text {
        const char *name;
        char *field;
        size_t size;
        bool keepCase;
    };
    // Built on each call, unlike the tables above, because the entries point into this particular
    // medium.
    const Text texts[] = {
        {"config", s->fConfig, sizeof s->fConfig, false},
        {"mode", s->fMode, sizeof s->fMode, false},
        {"sprop-parameter-sets", s->fSpropParameterSets, sizeof s->fSpropParameterSets, true},
        {"sprop-vps", s->fSpropVPS, sizeof s->fSpropVPS, true},
        {"sprop-sps", s->fSpropSPS, sizeof s->fSpropSPS, true},
        {"sprop-pps", s->fSpropPPS, sizeof s->fSpropPPS, true},
        {"emphasis", s->fEmphasis, sizeof s->fEmphasis, false},
        {"channel-order", s->fChannelOrder, sizeof s->fChannelOrder, true},
    };
    for (const Text &t : texts) {
        if (strcmp(name, t.name) != 0)
            continue;
        // Base64 keeps the letter case it was sent in.
        const char *v = t.keepCase ? rawValue : value;
        copyText(t.field, t.size, v, strlen(v));
        return;
    }
}

// "a=fmtp:<format> name=value;name=value;...". Names in any letter case.
bool parseFmtp(const char *line, Section *sec)
{
    // Returns false just when the line is no fmtp line. One that belongs to a later format is
    // recognised but not applied.
    if (strncmp(line, "a=fmtp:", 7) != 0)
        return false;
    const char *p = line + 7;
    while (*p == ' ')
        p++;
    unsigned long pt = 0;
    while (*p >= '0' && *p <= '9') {
        // No further digit is added once pt reaches 1000, so a long run of digits cannot wrap
        // round to a listed payload type.
        if (pt < 1000)
            pt = pt * 10 + (unsigned long)(*p - '0');
        p++;
    }
    if (pt < 1000 && isLaterFormat(sec, (unsigned)pt))
        return true;
    while (*p) {
        while (*p == ';' || *p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        // The parameters are cut at semicolons, and each is copied because it is changed in place
        // below.
        size_t len = strcspn(p, ";");
        char pair[MAXSPSPPSBUF + 64];
        copyText(pair, sizeof pair, p, len);
        p += len;
        // name, then optional blanks, "=", blanks and a value that ends at a
        // blank, a tab or the end of the pair.
        char *name = pair;
        // The name ends at the first "=", so "sprop-sps=QgEB==" keeps the two padding signs as
        // part of its value.
        char *q = name + strcspn(name, "= \t");
        char *value = NULL;
        char *rest = q + strspn(q, " \t");
        // q and rest may both stand on the "=", so the sign has to be tested before the name is
        // ended with a NUL at q.
        if (*rest == '=') {
            value = rest + 1 + strspn(rest + 1, " \t");
            value[strcspn(value, " \t")] = '\0';
        }
        *q = '\0';
        if (!*name)
            continue;
        lowerAscii(name);
        // "name=" with nothing behind it is skipped, unlike a bare "name", which may switch a
        // parameter on.
        if (value && !*value)
            continue;
        // Both spellings are passed on: the lowered one for keywords, the original for Base64.
        char lower[sizeof pair];
        if (value) {
            copyText(lower, sizeof lower, value, strlen(value));
            lowerAscii(lower);
        }
        fmtpPair(sec->s, name, value ? lower : NULL, value);
    }
    return true;
}

// Offers a line of an open section to each parser in turn until one recognises it; a line that
// none knows is ignored.
void parseSectionLine(const char *line, Section *sec)
{
    RTSP_SUBSESSION_PARA *s = sec->s;
    unsigned u;
    if (parseCLine(line, s->fConnectionEndpointName, sizeof s->fConnectionEndpointName))
        return;
    if (sscanf(line, "b=AS:%u", &u) == 1) {
        s->fBandwidth = u;
        return;
    }
    if (parseRtpmap(line, sec) || parseControl(line, s->fControlPath))
        return;
    if (strncmp(line, "a=recvonly", 10) == 0) {
        s->recvonly = 1;
        return;
    }
    // The direction is seen from the camera's peer: librtspc_ParseDescribeContent looks for the
    // back channel among audio sections with this flag.
    if (strncmp(line, "a=sendonly", 10) == 0) {
        s->sendonly = 1;
        return;
    }
    if (parseRange(line, &s->fMaxPlayStartTime, &s->fMaxPlayEndTime) || parseFmtp(line, sec) ||
        parseDimensions(line, s))
        return;
    parseFramerate(line, s);
}

// A section without rtpmap takes its codec from the static payload types.
bool finishSection(RTSP_SUBSESSION_PARA *s)
{
    // A type such as 0 gets "PCMU" at 8000 Hz from the table. A type that is not in the table,
    // such as 96, needs an rtpmap, and without one the result is false and the parse stops.
    if (!s->fCodecName[0]) {
        unsigned freq = 0, channels = 1;
        const char *name = lookupPayloadFormat(s->fRTPPayloadFormat, &freq, &channels);
        if (!name) {
            infomsg("Unknown codec name for RTP payload type %d\n", s->fRTPPayloadFormat);
            return false;
        }
        copyText(s->fCodecName, sizeof s->fCodecName, name, strlen(name));
        s->fRTPTimestampFrequency = freq;
        s->fNumChannels = channels;
    }
    // Covers an rtpmap that gave no clock, or gave 0.
    if (s->fRTPTimestampFrequency == 0)
        s->fRTPTimestampFrequency = guessRTPTimestampFrequency(s->fMediumName, s->fCodecName);
    return true;
}

}  // namespace

// Returns a static name, or NULL for a type that is not listed. freq and nCh may be null, and they
// are left unwritten when nothing is found.
const char *lookupPayloadFormat(unsigned char rtpPayloadType, unsigned *freq, unsigned *nCh)
{
    struct StaticType {
        unsigned char type;
        const char *name;
        unsigned freq, channels;
    };
    // RFC 3551 tables 4 and 5; type 2 as G726-32, and no comfort noise (13).
    static const StaticType table[] = {
        {0, "PCMU", 8000, 1},   {2, "G726-32", 8000, 1}, {3, "GSM", 8000, 1},    {4, "G723", 8000, 1},
        {5, "DVI4", 8000, 1},   {6, "DVI4", 16000, 1},   {7, "LPC", 8000, 1},    {8, "PCMA", 8000, 1},
        {9, "G722", 8000, 1},   {10, "L16", 44100, 2},   {11, "L16", 44100, 1},  {12, "QCELP", 8000, 1},
        {14, "MPA", 90000, 1},  {15, "G728", 8000, 1},   {16, "DVI4", 11025, 1}, {17, "DVI4", 22050, 1},
        {18, "G729", 8000, 1},  {25, "CELB", 90000, 1},  {26, "JPEG", 90000, 1}, {28, "NV", 90000, 1},
        {31, "H261", 90000, 1}, {32, "MPV", 90000, 1},   {33, "MP2T", 90000, 1}, {34, "H263", 90000, 1},
    };
    for (const StaticType &t : table) {
        if (t.type == rtpPayloadType) {
            if (freq)
                *freq = t.freq;
            if (nCh)
                *nCh = t.channels;
            return t.name;
        }
    }
    return NULL;
}

// The codec is tested before the medium, because L16 and the MPEG audio names have clocks that
// differ from the 8000 used for other audio. Names must come in upper case, as the comparison is
// exact.
unsigned guessRTPTimestampFrequency(const char *mediumName, const char *codecName)
{
    if (codecName && strcmp(codecName, "L16") == 0)
        return 44100;
    if (codecName && (strcmp(codecName, "MPA") == 0 || strcmp(codecName, "MPA-ROBUST") == 0 ||
                      strcmp(codecName, "X-MP3-DRAFT-00") == 0))
        return 90000;
    if (mediumName && strcmp(mediumName, "video") == 0)
        return 90000;
    if (mediumName && strcmp(mediumName, "text") == 0)
        return 1000;
    return 8000;
}

// Fills sdp from the text and returns 1 when each line was usable and at least one "m=" line was
// seen, otherwise 0. What was parsed before a failure stays in sdp.
int initializeWithSDP(const char *sdpText, RTSP_SDP_PARA *sdp)
{
    if (!sdpText || !sdp)
        return 0;
    // Sections and session fields of an earlier description are cleared. fContentBase is left
    // alone, because it comes from the reply head and is already set by then.
    memset(sdp->subsessionPara, 0, sizeof sdp->subsessionPara);
    sdp->fConnectionEndpointName[0] = '\0';
    sdp->fMaxPlayStartTime = sdp->fMaxPlayEndTime = 0;
    sdp->fMediaSessionType[0] = '\0';
    sdp->fSessionName[0] = '\0';
    sdp->fSessionDescription[0] = '\0';
    sdp->fControlPath[0] = '\0';

    // Lines are cut apart in a copy, so no scan ever runs into the next line.
    size_t n = strlen(sdpText);
    char *copy = (char *)malloc(n + 1);
    if (!copy)
        return 0;
    memcpy(copy, sdpText, n + 1);

    int sections = 0;
    bool sawMedia = false, ok = true;
    // No section is open at the start.
    Section cur = {};
    for (char *line = gotoSDPLine(copy); line && *line;) {
        char *next = splitLine(line);
        if (!validLine(line)) {
            infomsg("Invalid SDP line: %s\n", line);
            ok = false;
            break;
        }
        if (line[0] == 'm') {
            // The previous section is completed first, because its rtpmap could have come on any
            // line up to here.
            if (cur.s && !finishSection(cur.s)) {
                ok = false;
                // Keeps the check after the loop from finishing the same section a second time.
                cur.s = NULL;
                break;
            }
            // From here until a new section opens, attribute lines have no owner. This is what
            // drops the lines of an ignored or malformed section.
            cur = Section{};
            sawMedia = true;
            // An "m=" line that ends the text opens no section; a fifth and
            // later sections are ignored with their lines.
            if (!next || sections >= RTSP_MAX_SUBSESSION) {
                line = next;
                continue;
            }
            Section candidate = {};
            // The slot is used up even when the line proves bad, so filled slots may have gaps
            // between them and readers must test enable.
            candidate.s = &sdp->subsessionPara[sections++];
            if (parseMLine(line, &candidate)) {
                cur = candidate;
            } else {
                infomsg("Bad SDP \"m=\" line: %s\n", line);
                // Removes what the scan may have left behind, so that the slot counts as unused.
                memset(candidate.s, 0, sizeof *candidate.s);
            }
        } else if (!sawMedia) {
            parseSessionLine(line, sdp);
        } else if (cur.s) {
            parseSectionLine(line, &cur);
        }
        line = next;
    }
    // The last section has no "m=" line after it to finish it. A section that was open when an
    // invalid line stopped the loop is completed here as well.
    if (cur.s && !finishSection(cur.s))
        ok = false;
    free(copy);
    return ok && sawMedia ? 1 : 0;
}

namespace {

// A Base64 text of one parameter set decoded behind a start code and
// appended to field. Padding that a camera left off is restored; text that
// is not Base64, or a set that does not fit, is skipped.
void appendParameterSet(const char *b64, size_t len, char *field, int *fieldLen, size_t size)
{
    // One leftover character carries six bits, less than a byte, so a length of 4k + 1 cannot be
    // Base64. The upper limit leaves room in text for the padding and the NUL.
    if (len == 0 || len % 4 == 1 || len > MAXSPSPPSBUF - 4) {
        warnmsg("parameter set of %zu Base64 characters skipped\n", len);
        return;
    }
    char text[MAXSPSPPSBUF + 4];
    for (size_t i = 0; i < len; i++) {
        char c = b64[i];
        // Padding may stand in the last two places. Subtracting 2 cannot wrap, since a length of 1
        // was refused above.
        if (!isalnum((unsigned char)c) && c != '+' && c != '/' && !(c == '=' && i >= len - 2)) {
            warnmsg("parameter set is not Base64\n");
            return;
        }
        text[i] = c;
    }
    size_t padded = len;
    // A length of 6 gets two signs and one of 7 gets one, so the decoder sees whole groups of
    // four.
    while (padded % 4)
        text[padded++] = '=';
    text[padded] = '\0';
    unsigned char bytes[MAXSPSPPSBUF];
    int n = base64_decode(text, bytes, (int)sizeof bytes);
    if (n <= 0)
        return;
    // Start code and bytes must fit together, or neither is written; the sets already in field
    // remain.
    if ((size_t)*fieldLen + RTSPC_START_CODE_LEN + (size_t)n > size) {
        warnmsg("parameter sets of %d bytes do not fit\n", *fieldLen + RTSPC_START_CODE_LEN + n);
        return;
    }
    // The field holds binary data without a NUL, so fieldLen is the only record of where it ends.
    memcpy(field + *fieldLen, RTSPC_START_CODE, RTSPC_START_CODE_LEN);
    memcpy(field + *fieldLen + RTSPC_START_CODE_LEN, bytes, (size_t)n);
    *fieldLen += RTSPC_START_CODE_LEN + n;
}

// Every comma-separated set of list, from the first'th on (all when
// count < 0, else at most count), each behind its own start code.
void decodeParameterSets(const char *list, int first, int count, char *field, int *fieldLen, size_t size)
{
    // Counts the sets, not the commas. For "A,B,C", first 0 with count 1 takes A, and first 1 with
    // count -1 takes B and C.
    int index = 0;
    for (const char *p = list; *p;) {
        size_t len = strcspn(p, ",");
        // An empty item between two commas is passed over without moving the index.
        if (len > 0) {
            if (index >= first && (count < 0 || index < first + count))
                appendParameterSet(p, len, field, fieldLen, size);
            index++;
        }
        p += len;
        if (*p == ',')
            p++;
    }
}

// Copies the parsed fields into the ones the rest of the client uses; url is what
// librtspc_RequestUri later joins to the stream URL for SETUP.
void takeCommonParameters(RTSP_SUBSESSION_PARA *m)
{
    copyText(m->url, sizeof m->url, m->fControlPath, strlen(m->fControlPath));
    m->payload = m->fRTPPayloadFormat;
    m->clock_rate = (int)m->fRTPTimestampFrequency;
}

}  // namespace

// Derives codec, frame rate and binary parameter sets from the parsed texts. It works on the
// medium in place and returns 0 in every case; a set that cannot be decoded is simply missing from
// its field.
int ParseVideoParameters(RTSP_SUBSESSION_PARA *m)
{
    m->frame_rate = (int)m->fVideoFPS;
    takeCommonParameters(m);
    int known = 1;
    // Compares just the leading characters, so a codec name with a suffix still matches.
    if (strncmp(m->fCodecName, ENC_H264_STR, strlen(ENC_H264_STR)) == 0)
        m->encode_type = VIDEO_VIDEO_ENC_H264;
    else if (strncmp(m->fCodecName, ENC_H265_STR, strlen(ENC_H265_STR)) == 0)
        m->encode_type = VIDEO_VIDEO_ENC_H265;
    else if (strncmp(m->fCodecName, ENC_MPEG4_STR, strlen(ENC_MPEG4_STR)) == 0)
        m->encode_type = VIDEO_VIDEO_ENC_MPEG4;
    else
        known = 0;  // the RTP dispatch then treats the medium as H.264
    if (known)
        dbgmsg("RTSP SERVER VIDEO ENCODE : %s\n", m->fCodecName);

    // The decoder appends behind these lengths, so they have to start at 0.
    m->spsLen = m->ppsLen = m->vpsLen = 0;
    if (m->fSpropParameterSets[0]) {
        copyText(m->sps_pps_base64, sizeof m->sps_pps_base64, m->fSpropParameterSets,
                 strlen(m->fSpropParameterSets));
        // The SPS first, then every PPS of the list behind its own start code.
        if (strchr(m->sps_pps_base64, ',')) {
            // For "S,P1,P2" sps receives S, and pps receives P1 and P2.
            decodeParameterSets(m->sps_pps_base64, 0, 1, m->sps, &m->spsLen, sizeof m->sps);
            decodeParameterSets(m->sps_pps_base64, 1, -1, m->pps, &m->ppsLen, sizeof m->pps);
        }
    }
    if (m->fSpropVPS[0])
        decodeParameterSets(m->fSpropVPS, 0, -1, m->vps, &m->vpsLen, sizeof m->vps);
    if (m->fSpropSPS[0]) {
        // A separate SPS replaces the one from the combined list; without this reset it would be
        // appended to it.
        m->spsLen = 0;
        decodeParameterSets(m->fSpropSPS, 0, -1, m->sps, &m->spsLen, sizeof m->sps);
    }
    if (m->fSpropPPS[0]) {
        // The same replacement for the PPS.
        m->ppsLen = 0;
        decodeParameterSets(m->fSpropPPS, 0, -1, m->pps, &m->ppsLen, sizeof m->pps);
    }
    return 0;
}

int ParseAudioParameters(RTSP_SUBSESSION_PARA *m)
{
    takeCommonParameters(m);
    if (strncmp(m->fCodecName, ENC_L16_STR, strlen(ENC_L16_STR)) == 0) {
        // Any channel count other than 2 is treated as mono.
        m->encode_type = m->fNumChannels == 2 ? AUDIO_AUDIO_ENC_L16C2 : AUDIO_AUDIO_ENC_L16C1;
        printf("Audio encode_type %d\n", m->encode_type);
    } else {
        // PCMA too: the audio path converts it by payload type.
        m->encode_type = AUDIO_AUDIO_ENC_ULAW;
    }
    dbgmsg("RTSP SERVER VIDEO ENCODE : %s\n", m->fCodecName);
    return 0;
}

// Parses the description and picks one section for each of the three media. The sections are
// copied by value, so later changes to a medium do not reach subsessionPara.
int librtspc_ParseDescribeContent(const char *sdpText, RTSP_PARA *para)
{
    if (!sdpText || !para) {
        printf("invalid arguments...\n");
        return -1;
    }
    RTSP_SDP_PARA *sdp = &para->sdp_para;
    // A failed parse is reported but does not end the call; the sections filled before it are
    // still considered below.
    if (!initializeWithSDP(sdpText, sdp))
        printf("initializeWithSDP error\n");
    // This also wipes the ports that parseTransportHeader stored, so the description has to be
    // taken before the SETUP replies. A medium that is not found stays zeroed.
    memset(&sdp->video_para, 0, sizeof sdp->video_para);
    memset(&sdp->audio_para, 0, sizeof sdp->audio_para);
    memset(&sdp->backchannel_para, 0, sizeof sdp->backchannel_para);
    bool video = false, audio = false, back = false;
    for (RTSP_SUBSESSION_PARA &s : sdp->subsessionPara) {
        if (!s.enable)
            continue;
        // The first video section wins and further ones are ignored.
        if (!video && strncmp(s.fMediumName, "video", 5) == 0) {
            video = true;
            sdp->video_para = s;
            ParseVideoParameters(&sdp->video_para);
        }
        if (strncmp(s.fMediumName, "audio", 5) != 0)
            continue;
        // With sections video, audio recvonly and audio sendonly, the second becomes audio_para
        // and the third backchannel_para. The two tests are independent, so one section can fill
        // both.
        if (!audio) {
            audio = true;
            sdp->audio_para = s;
            ParseAudioParameters(&sdp->audio_para);
        }
        // The ONVIF back channel: the first audio section the camera receives.
        if (!back && s.sendonly) {
            back = true;
            sdp->backchannel_para = s;
            ParseAudioParameters(&sdp->backchannel_para);
        }
    }
    return 0;
}

// Prints the parsed description for diagnosis and changes nothing; the first argument is not used.
void printfSDP(int, const RTSP_SDP_PARA *sdp)
{
    if (!sdp)
        return;
    printf("\n==========SDP Info==========\n");
    printf("\tfSessionName: %s\n", sdp->fSessionName);
    printf("\tfSessionDescription: %s\n", sdp->fSessionDescription);
    printf("\tfConnectionEndpointName: %s\n", sdp->fConnectionEndpointName);
    printf("\tfControlPath: %s\n", sdp->fControlPath);
    printf("\tfMediaSessionType: %s\n", sdp->fMediaSessionType);
    printf("\tfMaxPlayStartTime: %f\n", sdp->fMaxPlayStartTime);
    printf("\tfMaxPlayEndTime: %f\n", sdp->fMaxPlayEndTime);
    printf("\tfContentBase: %s\n", sdp->fContentBase);
    for (const RTSP_SUBSESSION_PARA &s : sdp->subsessionPara) {
        // Unused slots can lie between filled ones, so they are skipped and do not end the loop.
        if (!s.enable)
            continue;
        printf("\tfMediumName: %s\n", s.fMediumName);
        printf("\tfCodecName: %s\n", s.fCodecName);
        printf("\tfProtocolName: %s\n", s.fProtocolName);
        printf("\tfClientPort: %u\n", s.fClientPort);
        printf("\tfRTPPayloadFormat: %u\n", s.fRTPPayloadFormat);
        printf("\tfRTPTimestampFrequency: %u\n", s.fRTPTimestampFrequency);
        printf("\tfNumChannels: %u\n", s.fNumChannels);
        printf("\tfControlPath: %s\n", s.fControlPath);
        printf("\tfConnectionEndpointName: %s\n", s.fConnectionEndpointName);
        printf("\tfBandwidth: %u\n", s.fBandwidth);
        printf("\tfVideoWidth: %u\n", s.fVideoWidth);
        printf("\tfVideoHeight: %u\n", s.fVideoHeight);
        printf("\tfVideoFPS: %u\n", s.fVideoFPS);
        printf("\tfProfile_level_id: %x\n", s.fProfile_level_id);
        printf("\tfConfig: %s\n", s.fConfig);
        printf("\tfMode: %s\n", s.fMode);
        printf("\tfSpropParameterSets: %s\n", s.fSpropParameterSets);
        printf("\tfSpropVPS: %s\n", s.fSpropVPS);
        printf("\tfSpropSPS: %s\n", s.fSpropSPS);
        printf("\tfSpropPPS: %s\n", s.fSpropPPS);
        printf("\trecvonly: %d\n", s.recvonly);
        printf("\tsendonly: %d\n", s.sendonly);
    }
}
