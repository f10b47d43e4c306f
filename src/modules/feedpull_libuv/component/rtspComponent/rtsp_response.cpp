// Parsing the camera's reply heads: status line, challenges, Content-Length,
// Content-Base, Location, Server, Session and Transport.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "rtspc_text.h"

// Turns the text of a reply head into return codes and fields of RTSP_PARA. The parsers read the
// status code first, then scan the header lines through forEachHeader, which steps with getLine2
// and hands each line to a lambda that tests it with headerIs. Values stay pointers into the
// unchanged head until they are copied or converted. A challenge sets auth_type and, through the
// parameter walker, realm and nonce, which the request builder reads for its next request. A SETUP
// reply fills the transport fields of one medium and the session id that later requests carry.
const char *getLine2(const char *text)
{
    if (!text)
        return NULL;
    const char *p = text + strcspn(text, "\r\n");
    if (!*p)
        return NULL;
    if (*p == '\r' && p[1] == '\n')
        return p + 2;
    return p + 1;
}

// Cuts the first line off in place and returns the start of the next, which may be the final NUL.
// Without a line break it returns NULL and leaves the text as it was.
char *getLine(char *text)
{
    if (!text)
        return NULL;
    char *p = text + strcspn(text, "\r\n");
    if (!*p)
        return NULL;
    // The next line is found before the NUL is written, because the test still reads the line
    // break at p. For "a\r\nb" p is at 1 and next at 3.
    char *next = (*p == '\r' && p[1] == '\n') ? p + 2 : p + 1;
    *p = '\0';
    return next;
}

namespace {

// One header line of a reply head: name matched in any letter case, value
// without the blanks after the colon, running to the line end.
struct HeaderValue {
    // Points into the head and is not terminated at len, so it must be read with the length and
    // not outlive the head.
    const char *value;
    size_t len;
};

bool headerIs(const char *line, const char *name, HeaderValue *out)
{
    size_t n = strlen(name);
    // The colon has to follow the name directly, so "Content-Base" does not match a line such as
    // "Content-Base-Extra: x". Reading line[n] stays within the line because its first n
    // characters have just matched.
    if (strncasecmp(line, name, n) != 0 || line[n] != ':')
        return false;
    const char *v = line + n + 1;
    while (*v == ' ' || *v == '\t')
        v++;
    out->value = v;
    out->len = strcspn(v, "\r\n");
    return true;
}

// Copies a header value into a fixed field, cut to the field.
void copyValue(char *field, size_t size, const HeaderValue &v)
{
    // Needs size of at least 1, since one byte is kept for the NUL.
    size_t n = v.len < size - 1 ? v.len : size - 1;
    memcpy(field, v.value, n);
    field[n] = '\0';
}

// A decimal number that fills the whole value (trailing blanks allowed).
bool valueNumber(const HeaderValue &v, long long maxValue, long long *out)
{
    // Eighteen digits fit a long long, so the sum below cannot overflow. A sign is refused because
    // the first character must be a digit.
    if (v.len == 0 || v.len > 18 || v.value[0] < '0' || v.value[0] > '9')
        return false;
    long long n = 0;
    size_t i = 0;
    for (; i < v.len && v.value[i] >= '0' && v.value[i] <= '9'; i++)
        n = n * 10 + (v.value[i] - '0');
    // "12 " passes here, while "12a" and "12 3" are refused; out is then left unwritten.
    for (; i < v.len; i++)
        if (v.value[i] != ' ' && v.value[i] != '\t')
            return false;
    if (n > maxValue)
        return false;
    *out = n;
    return true;
}

// Walks the header lines of a head (the status line is skipped).
template <typename F> void forEachHeader(const char *head, F f)
{
    // An empty line ends the head, so text of a body behind it is not taken for headers. A
    // callback that returns false stops the walk early.
    for (const char *line = getLine2(head); line && *line && *line != '\r' && *line != '\n'; line = getLine2(line))
        if (!f(line))
            return;
}

// Takes the challenge of the reply: Digest when the camera offers it
// anywhere in the head, Basic only when it offers nothing better, so the
// password never goes out in clear to a camera that can take a digest.
// Returns 1 with a challenge taken, 0 without one.
int takeChallenge(const char *head, RTSP_PARA *para)
{
    // Each points at the first parameter behind its scheme word. The first challenge of each kind
    // in the head is kept.
    const char *digest = NULL, *basic = NULL;
    forEachHeader(head, [&](const char *line) {
        HeaderValue v;
        if (!headerIs(line, "WWW-Authenticate", &v))
            return true;
        // Several challenges may share one line, separated by commas; scheme
        // words inside quoted values do not count.
        bool quoted = false;
        for (size_t i = 0; i < v.len; i++) {
            char c = v.value[i];
            // A backslash skips the character after it, so an escaped quote does not end the
            // quoted value.
            if (quoted) {
                if (c == '\\')
                    i++;
                else if (c == '"')
                    quoted = false;
                continue;
            }
            if (c == '"') {
                quoted = true;
                continue;
            }
            // A scheme word counts at the start of the value or behind a blank or comma. The start
            // is treated as if a blank came before it.
            char prev = i > 0 ? v.value[i - 1] : ' ';
            if (prev != ' ' && prev != '\t' && prev != ',')
                continue;
            const char *s = v.value + i;
            // Six letters and one blank are skipped: for "Digest realm=..." the pointer lands on
            // "realm".
            if (!digest && strncasecmp(s, "Digest", 6) == 0 && (s[6] == ' ' || s[6] == '\t'))
                digest = s + 7;
            else if (!basic && strncasecmp(s, "Basic", 5) == 0 && (s[5] == ' ' || s[5] == '\t'))
                basic = s + 6;
        }
        return true;
    });
    if (digest) {
        para->auth_type = AUTH_DIGEST;
        // A parameter that the challenge does not name, or whose value is too long, leaves the
        // realm or nonce in para as it was.
        librtspc_RtspGetAuthenticate(digest, para);
        return 1;
    }
    if (basic) {
        para->auth_type = AUTH_BASIC;
        librtspc_RtspGetAuthenticate(basic, para);
        return 1;
    }
    return 0;
}

}  // namespace

namespace {

// The status code after the first word; the scan's result.
int scanStatus(const char *head, unsigned *code)
{
    // "RTSP/1.0 401 Unauthorized" gives 1 and code 401. The skipped word is not counted in the
    // result, and the width of nine digits keeps the code small enough for an int.
    return sscanf(head, "%*s%9u", code);
}

}  // namespace

// Returns the code, or -1 with a warning when the status line holds none.
int librtspc_GetResponseCode(const char *head)
{
    if (!head)
        return -1;
    unsigned code = 0;
    int rc = scanStatus(head, &code);
    if (rc != 1) {
        warnmsg("librtscp_RtspRecvRespond rc=%d failed! No response code in line\n", rc);
        return -1;
    }
    return (int)code;
}

// The same reading as librtspc_GetResponseCode, but without the warning.
int librtspc_StatusOf(const char *head)
{
    unsigned code = 0;
    return head && scanStatus(head, &code) == 1 ? (int)code : -1;
}

// Returns 0 when the header is absent and -1 when its value is no plain number that fits an int,
// so callers can tell an empty body from an unknown one.
int librtspc_GetContentLength(const char *head)
{
    int length = 0;
    forEachHeader(head, [&](const char *line) {
        HeaderValue v;
        if (!headerIs(line, "Content-Length", &v))
            return true;
        long long n;
        // The first Content-Length line decides; returning false ends the walk there.
        length = valueNumber(v, INT_MAX, &n) ? (int)n : -1;
        return false;
    });
    return length;
}

// Longest reason phrase a refusal line shows.
#define RTSPC_REASON_SHOWN 64

void librtspc_LogRefusal(const char *what, int code, const char *head, const char *uri)
{
    // The reason phrase follows the version and the code on the status line;
    // what the camera wrote there is shown printable and short.
    char reason[RTSPC_REASON_SHOWN + 1];
    size_t n = 0;
    if (head) {
        // For "RTSP/1.0 454 Session Not Found" these steps pass the version, the blanks, the
        // digits and the blanks again, which leaves "Session Not Found".
        const char *p = head + strcspn(head, " \t\r\n");
        p += strspn(p, " \t");
        p += strspn(p, "0123456789");
        p += strspn(p, " \t");
        // Bytes from 0x80 up become '?' whether char is signed or not: they are either below the
        // blank or above 0x7f.
        for (; *p && *p != '\r' && *p != '\n' && n < RTSPC_REASON_SHOWN; p++)
            reason[n++] = (*p >= ' ' && *p < 0x7f) ? *p : '?';
    }
    reason[n] = '\0';
    char shown[MAXDATA];
    // The URI may carry a login, so it goes through the mask before it reaches the log.
    zur_mask_url(uri ? uri : "", shown, sizeof shown);
    errmsg("%s refused: %d %s %s\n", what, code, reason, shown);
}

// Returns 0, -1 for a reply that cannot be used, or LIBRTSPC_ERR_CMD_NEED_AUTH when the head holds
// a challenge. The challenge is looked for after every accepted code, not just after 401.
int librtspc_ParseGenericRespond(const char *head, RTSP_PARA *para)
{
    if (!head || !para)
        return -1;
    int code = librtspc_GetResponseCode(head);
    if (code < 0)
        return -1;
    if (!librtspc_IsSuccess(code) && code != 401) {
        printf("librtscp_RtspRecvRespond failed! Cannot handle Generic response code=%d\n", code);
        return -1;
    }
    // The length is taken from every reply, a challenge included, so that its
    // body can be consumed before the next reply.
    int length = librtspc_GetContentLength(head);
    // With an unreadable length the end of the body is unknown, and so is the start of the next
    // reply.
    if (length < 0)
        return -1;
    para->response_content_length = length;
    if (takeChallenge(head, para))
        return LIBRTSPC_ERR_CMD_NEED_AUTH;
    return 0;
}

int librtspc_ParseDescribeRespond(const char *head, RTSP_PARA *para)
{
    if (!head || !para)
        return -1;
    int code = librtspc_GetResponseCode(head);
    if (code < 0)
        return -1;
    // Tested before the general refusal so that the caller can tell a missing back channel from a
    // failed DESCRIBE.
    if (code == 551) {
        infomsg("librtscp_RtspRecvRespond back channel not supported\n");
        return LIBRTSPC_ERR_OPTION_NOT_SUPPORT;
    }
    // Narrower than the generic parser: a DESCRIBE must bring exactly 200, or 401 with its
    // challenge.
    if (code != 200 && code != 401) {
        printf("librtscp_RtspRecvRespond failed! Cannot handle DESCRIBE response code=%d\n", code);
        return -1;
    }
    int length = librtspc_GetContentLength(head);
    if (length < 0)
        return -1;
    para->response_content_length = length;
    forEachHeader(head, [&](const char *line) {
        HeaderValue v;
        if (headerIs(line, "Server", &v)) {
            copyValue(para->servername, sizeof para->servername, v);
        } else if (headerIs(line, "Content-Base", &v)) {
            // Kept twice because the copies serve different steps: base_url is the request URI of
            // PLAY and GET_PARAMETER, and fContentBase is the URI the Digest signs.
            copyValue(para->base_url, sizeof para->base_url, v);
            copyValue(para->sdp_para.fContentBase, sizeof para->sdp_para.fContentBase, v);
        } else if (headerIs(line, "Location", &v)) {
            // Location replaces base_url alone. When a head has both headers, the later line
            // decides base_url, while the signed URI stays the Content-Base.
            copyValue(para->base_url, sizeof para->base_url, v);
        }
        return true;
    });
    if (takeChallenge(head, para))
        return LIBRTSPC_ERR_CMD_NEED_AUTH;
    return 0;
}

namespace {

const char *mediumName(int medium)
{
    switch (medium) {
    case RTSP_MEDIUM_VIDEO: return "video";
    case RTSP_MEDIUM_AUDIO: return "audio";
    default: return "backchannel";
    }
}

// "prefix<u16>" or "prefix<u16>-<u16>" at the start of a field.
int fieldPorts(const char *field, size_t len, const char *prefix, UINT16 *first, UINT16 *second)
{
    size_t n = strlen(prefix);
    // The prefix alone is not enough; at least one character must follow it.
    if (len <= n || strncasecmp(field, prefix, n) != 0)
        return 0;
    unsigned long v[2];
    const char *p = field + n, *end = field + len;
    int count = 0;
    while (count < 2) {
        if (p >= end || *p < '0' || *p > '9')
            break;
        unsigned long x = 0;
        // Stopping once x passes 65535 keeps a long run of digits from overflowing; such a field
        // is then refused as a whole.
        while (p < end && *p >= '0' && *p <= '9' && x <= 65535)
            x = x * 10 + (unsigned long)(*p++ - '0');
        if (x > 65535)
            return 0;
        v[count++] = x;
        // "4000-4001" gives a count of 2. "4000-" has no second number and gives 1, which leaves
        // second untouched.
        if (p < end && *p == '-')
            p++;
        else
            break;
    }
    if (count == 0)
        return 0;
    *first = (UINT16)v[0];
    if (count == 2)
        *second = (UINT16)v[1];
    return count;
}

bool fieldIs(const char *field, size_t len, const char *word)
{
    // Comparing the lengths first keeps "RTP/AVP" from matching the longer "RTP/AVP/TCP".
    return len == strlen(word) && strncasecmp(field, word, len) == 0;
}

// "ttl=<n>" or "ttl<n>".
bool fieldTtl(const char *field, size_t len, int *ttl)
{
    if (len < 4 || strncasecmp(field, "ttl", 3) != 0)
        return false;
    // "ttl=16" starts its number at index 4 and "ttl16" at index 3; both give 16.
    size_t i = field[3] == '=' ? 4 : 3;
    if (i >= len)
        return false;
    int v = 0;
    for (; i < len; i++) {
        if (field[i] < '0' || field[i] > '9' || v > 255)
            return false;
        v = v * 10 + (field[i] - '0');
    }
    *ttl = v;
    return true;
}

}  // namespace

// Returns 1 for multicast, 0 for another transport and -1 without a Transport header.
// mediaTransport becomes 1 for TCP, 2 for RAW/RAW/UDP and 0 otherwise; a parameter missing from
// the reply leaves its field as it was.
int parseTransportHeader(const char *head, RTSP_SUBSESSION_PARA *m)
{
    if (!head || !m)
        return -1;
    m->mediaTransport = 0;
    HeaderValue t = {NULL, 0};
    // headerIs fills t on the first Transport line, and the negation stops the walk there.
    forEachHeader(head, [&](const char *line) { return !headerIs(line, "Transport", &t); });
    if (!t.value)
        return -1;
    const char *p = t.value, *end = t.value + t.len;
    int result = 0;
    while (p < end) {
        const char *field = p;
        const char *fe = (const char *)memchr(p, ';', (size_t)(end - p));
        if (!fe)
            fe = end;
        size_t len = (size_t)(fe - field);
        while (len > 0 && (field[len - 1] == ' ' || field[len - 1] == '\t'))
            len--;
        UINT16 a = 0, b = 0;
        int ports;
        if (fieldIs(field, len, "RTP/AVP/TCP")) {
            m->mediaTransport = 1;
        } else if (fieldIs(field, len, "RAW/RAW/UDP")) {
            // The port branches below read this value, so the transport name has to come before
            // the ports in the header.
            m->mediaTransport = 2;
        } else if (fieldTtl(field, len, &m->destinationTTL)) {
        } else if (len > 12 && strncasecmp(field, "destination=", 12) == 0) {
            // A longer address is cut so that its NUL still fits.
            size_t n = len - 12 < sizeof m->destinationIp - 1 ? len - 12 : sizeof m->destinationIp - 1;
            memcpy(m->destinationIp, field + 12, n);
            m->destinationIp[n] = '\0';
        } else if ((ports = fieldPorts(field, len, "client_port=", &a, &b)) > 0) {
            m->response_rtp_port = a;
            // A single port means RTCP uses the next one: "client_port=6970" gives 6970 and 6971.
            // RAW/RAW/UDP gets 0 for the second port instead.
            m->response_rtcp_port = ports == 2 ? b : (m->mediaTransport == 2 ? 0 : (UINT16)(a + 1));
        } else if ((ports = fieldPorts(field, len, "server_port=", &a, &b)) > 0) {
            m->server_rtp_port = a;
            m->server_rtcp_port = ports == 2 ? b : (m->mediaTransport == 2 ? 0 : (UINT16)(a + 1));
        } else if (fieldIs(field, len, "multicast")) {
            m->multicastEnable = 1;
            result = 1;
        } else if (fieldPorts(field, len, "port=", &a, &b) == 2) {
            // Unlike the client and server ports, this form is taken just when both numbers are
            // present.
            m->response_rtp_port = a;
            m->response_rtcp_port = b;
        }
        p = fe;
        while (p < end && (*p == ';' || *p == ' ' || *p == '\t'))
            p++;
    }
    dbgmsg("mediaTransport = %d\n", m->mediaTransport);
    dbgmsg("multicastEnable = %d\n", m->multicastEnable);
    dbgmsg("destinationIp = %s\n", m->destinationIp);
    dbgmsg("response_rtp_port = %d\n", m->response_rtp_port);
    dbgmsg("response_rtcp_port = %d\n", m->response_rtcp_port);
    dbgmsg("destinationTTL = %d\n", m->destinationTTL);
    return result;
}

// Fills the transport of one medium and the session id from a granted SETUP. Returns 0, or -1 on
// refusal or when no session id can be read, since later requests have to name the session.
int librtspc_ParseSetupRespond(const char *head, RTSP_PARA *para, int medium)
{
    RTSP_SUBSESSION_PARA *m = para ? librtspc_GetMedium(para, medium) : NULL;
    if (!head || !m)
        return -1;
    // A refused SETUP may still name a session (a 454 does): only a granted
    // one counts, or PLAY would go out for a medium that has no transport.
    int code = librtspc_GetResponseCode(head);
    if (code < 0)
        return -1;
    if (!librtspc_IsSuccess(code)) {
        char what[32], uri[MAXDATA];
        snprintf(what, sizeof what, "SETUP %s", mediumName(medium));
        librtspc_RequestUri(RTSP_CMD_SETUP, para, medium, uri, sizeof uri);
        librtspc_LogRefusal(what, code, head, uri);
        return -1;
    }
    parseTransportHeader(head, m);
    printf("%s server_rtp_port=%d, server_rtcp_port=%d\n", mediumName(medium), m->server_rtp_port, m->server_rtcp_port);
    int length = librtspc_GetContentLength(head);
    // An unreadable length counts as no body here and does not fail the SETUP.
    para->response_content_length = length > 0 ? length : 0;

    HeaderValue session = {NULL, 0};
    forEachHeader(head, [&](const char *line) { return !headerIs(line, "Session", &session); });
    if (!session.value) {
        printf("librtspc_ParseSetupRespond can't find Session field 1 failed!\n");
        return -1;
    }
    // "12345678;timeout=60" gives n = 8, so the timeout does not become part of the id.
    size_t n = strcspn(session.value, ";\r\n");
    while (n > 0 && (session.value[n - 1] == ' ' || session.value[n - 1] == '\t'))
        n--;
    if (n == 0) {
        printf("librtspc_ParseSetupRespond sscanf Session field failed! rc=%d ptr=%s\n", 0, "");
        // With the id cleared, the SETUP and PLAY builders leave out their Session line.
        para->sdp_para.str_session[0] = '\0';
        return -1;
    }
    char *sid = para->sdp_para.str_session;
    size_t keep = n < sizeof para->sdp_para.str_session - 1 ? n : sizeof para->sdp_para.str_session - 1;
    memcpy(sid, session.value, keep);
    sid[keep] = '\0';
    // The requests send the text form. The number is only as good as the id's leading digits:
    // "A1B2" gives 0.
    para->sdp_para.session = (long)strtoul(sid, NULL, 10);
    dbgmsg("sdpPtr->session : %lu\n", (unsigned long)para->sdp_para.session);
    return 0;
}
