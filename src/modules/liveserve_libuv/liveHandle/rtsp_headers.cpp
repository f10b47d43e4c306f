// Transport and Digest Authorization header parsers. Every read stays inside
// the request's size bytes; a value that does not fit its field fails it.
#include "liveHandle/rtsp_headers.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// A header's value: the text behind "name:" on a line of its own (the name in
// any case), blanks skipped, up to the end of that line.
int findHeader(const char *req, int size, const char *name, int *valueEnd)
{
    // The callers pass the name with its colon, so a header that only begins with the same
    // letters, such as "Transport-X:", does not match.
    int n = (int)strlen(name);
    for (int i = 0; i + n <= size; i++) {
        // A match counts only at the start of the request or right after a newline, so the name
        // inside a URL or another header's value is passed over. The loop's bound i + n <= size
        // keeps the comparison inside the request.
        if ((i == 0 || req[i - 1] == '\n') && strncasecmp(req + i, name, (size_t)n) == 0) {
            int v = i + n;
            while (v < size && (req[v] == ' ' || req[v] == '\t'))
                v++;
            int e = v;
            // An empty value gives v == e and still returns v, so the caller can tell an empty
            // header from an absent one (-1).
            while (e < size && req[e] != '\r' && req[e] != '\n' && req[e] != '\0')
                e++;
            *valueEnd = e;
            return v;
        }
    }
    return -1;
}

// Narrows s[*b..*e) in place; a range of blanks only ends up empty, with *b == *e.
void trim(const char *s, int *b, int *e)
{
    while (*b < *e && (s[*b] == ' ' || s[*b] == '\t'))
        (*b)++;
    while (*e > *b && (s[*e - 1] == ' ' || s[*e - 1] == '\t'))
        (*e)--;
}

int is(const char *s, int b, int e, const char *word)
{
    // The lengths must be equal, otherwise "RTP/AVP" would also match "RTP/AVP/TCP".
    int n = (int)strlen(word);
    return e - b == n && strncasecmp(s + b, word, (size_t)n) == 0;
}

int startsWith(const char *s, int b, int e, const char *word)
{
    int n = (int)strlen(word);
    return e - b >= n && strncasecmp(s + b, word, (size_t)n) == 0;
}

// A decimal number of s[b..e) that fits max; -1 otherwise.
long number(const char *s, int b, int e, long max)
{
    // No digits at all is a failure, so "client_port=" and "5000-" are both refused by range().
    if (b >= e)
        return -1;
    long v = 0;
    for (int i = b; i < e; i++) {
        if (!isdigit((unsigned char)s[i]))
            return -1;
        v = v * 10 + (s[i] - '0');
        // Checking after every digit keeps v small enough for the next multiplication, however
        // long the digits run. With max 65535, "70000" passes at 7000 and fails at 70000.
        if (v > max)
            return -1;
    }
    return v;
}

// "a-b" or "a" into two numbers (b = a + 1 when absent); 1 for a pair, 0 for
// a single number, -1 for anything else.
int range(const char *s, int b, int e, long max, long *lo, long *hi)
{
    int dash = b;
    // Only the first dash splits. In "1-2-3" the second part is "2-3", which number() refuses
    // because of its dash.
    while (dash < e && s[dash] != '-')
        dash++;
    *lo = number(s, b, dash, max);
    if (*lo < 0)
        return -1;
    if (dash < e) {
        *hi = number(s, dash + 1, e, max);
        return *hi < 0 ? -1 : 1;
    }
    // The last value has no successor: a lone "65535" as a client port or "255" as a channel is
    // refused.
    if (*lo + 1 > max)
        return -1;
    *hi = *lo + 1;
    return 0;
}

// One alternative s[b..e): 0 when the server supports it, -1 otherwise.
int parseAlternative(const char *s, int b, int e, RTSP_TRANSPORT_SPEC *t)
{
    // Starting from zero keeps a rejected alternative from leaving fields behind in the next one,
    // since the caller reuses the same t.
    memset(t, 0, sizeof(*t));
    t->transport = RTSP_LOWER_UDP;
    t->clientRtcpPort = 1;
    // 255 only fills the channels until "interleaved=" is read; hasInterleaved tells whether the
    // viewer named them.
    t->rtpChannel = t->rtcpChannel = 255;
    t->ttl = -1;
    int first = 1;
    // The bound is f <= e so that a trailing ';' gives one more, empty parameter, which matches
    // nothing. The step to fe + 1 then passes e and ends the loop.
    for (int f = b; f <= e;) {
        int fe = f;
        while (fe < e && s[fe] != ';')
            fe++;
        int vb = f, ve = fe;
        trim(s, &vb, &ve);
        // The first parameter must name a known transport. Later ones that match no branch, such
        // as "unicast", are ignored and do not fail the alternative.
        if (first) {
            if (is(s, vb, ve, "RTP/AVP") || is(s, vb, ve, "RTP/AVP/UDP"))
                t->transport = RTSP_LOWER_UDP;
            else if (is(s, vb, ve, "RTP/AVP/TCP"))
                t->transport = RTSP_LOWER_TCP;
            else if (is(s, vb, ve, "RAW/RAW/UDP"))
                t->transport = RTSP_LOWER_RAW;
            else
                return -1;
            first = 0;
        } else if (is(s, vb, ve, "multicast")) {
            t->multicast = 1;
        } else if (startsWith(s, vb, ve, "client_port=")) {
            long lo, hi;
            // 12 is the length of "client_port=". "5000-5001" gives that pair and a lone "5000"
            // gives 5000 and 5001, except for the raw transport, which is already known here
            // because it comes first.
            int pair = range(s, vb + 12, ve, 65535, &lo, &hi);
            if (pair < 0)
                return -1;
            t->hasClientPort = 1;
            t->clientRtpPort = (uint16_t)lo;
            // A single port of the raw transport has no RTCP port behind it.
            t->clientRtcpPort = (uint16_t)(!pair && t->transport == RTSP_LOWER_RAW ? 0 : hi);
        } else if (startsWith(s, vb, ve, "interleaved=")) {
            long lo, hi;
            // "interleaved=2" gives channels 2 and 3; a channel above 255 fails the whole
            // alternative.
            if (range(s, vb + 12, ve, 255, &lo, &hi) < 0)
                return -1;
            t->hasInterleaved = 1;
            t->rtpChannel = (int)lo;
            t->rtcpChannel = (int)hi;
        } else if (startsWith(s, vb, ve, "destination=")) {
            int n = ve - vb - 12;
            // A destination that is empty or leaves no room for the closing NUL is dropped without
            // failing the alternative.
            if (n > 0 && n < (int)sizeof(t->destination)) {
                memcpy(t->destination, s + vb + 12, (size_t)n);
                t->destination[n] = '\0';
                t->hasDestination = 1;
            }
        } else if (startsWith(s, vb, ve, "ttl=")) {
            // A malformed ttl or one above 255 becomes -1, the same as a ttl that was not given.
            t->ttl = (int)number(s, vb + 4, ve, 255);
        }
        f = fe + 1;
    }
    if (first)
        return -1;
    // This waits until the loop is done because "multicast" may stand anywhere behind the
    // transport.
    if (t->multicast && t->transport == RTSP_LOWER_TCP)
        return -1;  // multicast is sent over UDP only
    return 0;
}

int copyValue(char *field, const char *v, int n)
{
    // This relies on the caller having zeroed the fields. An empty first value leaves field[0] at
    // zero, so a later one of the same name is still stored.
    if (field[0])
        return 0;  // the first of a repeated name counts
    if (n >= RTSP_DIGEST_FIELD_LEN)
        return -1;
    memcpy(field, v, (size_t)n);
    field[n] = '\0';
    return 0;
}

} // namespace

int rtspParseTransport(const char *request, int size, RTSP_TRANSPORT_SPEC *spec)
{
    RTSP_TRANSPORT_SPEC t;
    // The 7 is the length of "RTP/AVP". The result goes to *spec first, so the caller finds the
    // defaults there after a return of 1 and of -1 alike.
    parseAlternative("RTP/AVP", 0, 7, &t);  // the defaults
    *spec = t;
    if (!request || size <= 0)
        return 1;
    int end = 0;
    int v = findHeader(request, size, "Transport:", &end);
    if (v < 0)
        return 1;
    // The viewer's order decides. In "X/Y,RTP/AVP/TCP;interleaved=0-1" the first alternative fails
    // and the second is taken; an empty one between two commas is skipped.
    for (int a = v; a < end;) {
        int ae = a;
        while (ae < end && request[ae] != ',')
            ae++;
        int b = a, e = ae;
        trim(request, &b, &e);
        if (b < e && parseAlternative(request, b, e, &t) == 0) {
            *spec = t;
            return 0;
        }
        a = ae + 1;
    }
    return -1;
}

int rtspParseDigestAuthorization(const char *request, int size, RTSP_DIGEST_AUTH *auth)
{
    // Zeroed fields are what copyValue() and the final check read as "not given yet". After a
    // return of -1 the fields read so far may still be filled.
    memset(auth, 0, sizeof(*auth));
    if (!request || size <= 0)
        return -1;
    int end = 0;
    int p = findHeader(request, size, "Authorization:", &end);
    // The length check comes first so that request[p + 6] lies inside the value. The blank behind
    // "Digest" is required, so a longer scheme name does not match.
    if (p < 0 || end - p < 7 || strncasecmp(request + p, "Digest", 6) != 0 ||
        (request[p + 6] != ' ' && request[p + 6] != '\t'))
        return -1;
    p += 7;
    static char value[RTSP_DIGEST_FIELD_LEN];
    while (p < end) {
        // Blanks and commas are skipped in any mix, so empty elements and pairs parted only by a
        // blank are accepted.
        while (p < end && (request[p] == ' ' || request[p] == '\t' || request[p] == ','))
            p++;
        if (p >= end)
            break;
        int nb = p;
        while (p < end && request[p] != '=' && request[p] != ' ' && request[p] != '\t' && request[p] != ',')
            p++;
        int ne = p;
        while (p < end && (request[p] == ' ' || request[p] == '\t'))
            p++;
        // A name without '=' or an '=' without a name fails the whole header.
        if (p >= end || request[p] != '=' || ne == nb)
            return -1;
        p++;
        while (p < end && (request[p] == ' ' || request[p] == '\t'))
            p++;
        char *field = nullptr;
        if (is(request, nb, ne, "username"))
            field = auth->username;
        else if (is(request, nb, ne, "realm"))
            field = auth->realm;
        else if (is(request, nb, ne, "nonce"))
            field = auth->nonce;
        else if (is(request, nb, ne, "uri"))
            field = auth->uri;
        else if (is(request, nb, ne, "response"))
            field = auth->response;
        else if (is(request, nb, ne, "qop"))
            field = auth->qop;
        else if (is(request, nb, ne, "nc"))
            field = auth->nc;
        else if (is(request, nb, ne, "cnonce"))
            field = auth->cnonce;
        else if (is(request, nb, ne, "algorithm"))
            field = auth->algorithm;
        // Values of other names (opaque and the like) are skipped, however long.
        int n = 0, tooLong = 0;
        int quoted = p < end && request[p] == '"';
        if (quoted)
            p++;
        // A bare value ends at a comma or blank, while a quoted one keeps both: "auth,auth-int" in
        // quotes stays one value.
        while (p < end && (quoted ? request[p] != '"' : (request[p] != ',' && request[p] != ' ' && request[p] != '\t'))) {
            // The backslash is dropped and the character behind it stored as it is, so an escaped
            // quote does not end the value.
            if (quoted && request[p] == '\\' && p + 1 < end)
                p++;
            // Reading goes on after the buffer is full so that p still reaches the end of the
            // value and the next pair is found.
            if (n < RTSP_DIGEST_FIELD_LEN - 1)
                value[n++] = request[p];
            else
                tooLong = 1;
            p++;
        }
        if (quoted) {
            if (p >= end)
                return -1;  // no closing quote
            p++;
        }
        // Length matters only for a name that has a field; field is null for the others.
        if (field && tooLong)
            return -1;
        if (field && copyValue(field, value, n) < 0)
            return -1;
    }
    // An empty value counts as missing here. qop, nc, cnonce and algorithm may stay empty.
    if (!auth->username[0] || !auth->realm[0] || !auth->nonce[0] || !auth->uri[0] || !auth->response[0])
        return -1;
    return 0;
}
