/*
 * Copies text in one left-to-right pass and puts the mask in place of URL user parts,
 * Authorization values and Digest responses. Both entry points run the same scanner, and differ
 * only in whether the text may begin directly with an authority. Output goes through a counting
 * writer, which turns an overlong result into -1 at the end.
 */
#include "cred_mask.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace {

// Bounded writer: keeps going after the end to count, never writes past it.
struct Out {
    char *buf;
    size_t size;
    size_t len;

    void put(const char *p, size_t n)
    {
        // One byte is held back for the NUL: with size 4, just indices 0 to 2 are written, while
        // len goes on counting.
        for (size_t i = 0; i < n; i++, len++)
            if (len + 1 < size)
                buf[len] = p[i];
    }
    void put(char c) { put(&c, 1); }
    int finish()
    {
        buf[len + 1 < size ? len : size - 1] = '\0';
        return len + 1 <= size ? (int)len : -1;
    }
};

// Ends the stretch in which a URL's user part is looked for.
bool endsUrl(char c)
{
    return c == '\0' || isspace((unsigned char)c) || c == '"' || c == '\'' || c == '<' || c == '>';
}

// Length of the user part at p (up to its last '@'), 0 when there is none.
size_t userPartLen(const char *p)
{
    const char *at = nullptr;
    // Going on to the last '@' covers passwords that contain one: "user:p@ss@host" gives 9, and
    // the '@' before the host stays for the caller to copy.
    for (const char *q = p; !endsUrl(*q); q++)
        if (*q == '@')
            at = q;
    return at ? (size_t)(at - p) : 0;
}

// True when p starts with "scheme://".
bool startsWithScheme(const char *p)
{
    if (!isalpha((unsigned char)*p))
        return false;
    while (isalnum((unsigned char)*p) || *p == '+' || *p == '-' || *p == '.')
        p++;
    return p[0] == ':' && p[1] == '/' && p[2] == '/';
}

bool startsWithNoCase(const char *p, const char *word)
{
    return strncasecmp(p, word, strlen(word)) == 0;
}

int mask(const char *text, char *out, size_t size, bool leadingAuthority)
{
    if (!out || size == 0)
        return -1;
    Out o{out, size, 0};
    const char *p = text ? text : "";
    // With a scheme in front this step must be skipped, or the user part would be measured from
    // the scheme itself; the loop below handles "://".
    if (leadingAuthority && !startsWithScheme(p)) {
        size_t n = userPartLen(p);
        if (n > 0) {
            o.put(ZUR_MASK, 3);
            p += n;
        }
    }
    static const char kAuth[] = "authorization:";
    static const char kResp[] = "response=\"";
    while (*p) {
        if (p[0] == ':' && p[1] == '/' && p[2] == '/') {
            o.put(p, 3);
            p += 3;
            size_t n = userPartLen(p);
            if (n > 0) {
                o.put(ZUR_MASK, 3);
                p += n;
            }
            // p may now be at the NUL, so the loop condition has to be tested again before
            // anything is copied.
            continue;
        }
        if (startsWithNoCase(p, kAuth)) {
            o.put(p, sizeof kAuth - 1);
            p += sizeof kAuth - 1;
            while (*p == ' ' || *p == '\t')
                o.put(*p++);
            if (*p && *p != '\r' && *p != '\n') {
                o.put(ZUR_MASK, 3);
                while (*p && *p != '\r' && *p != '\n')
                    p++;
            }
            continue;
        }
        if (startsWithNoCase(p, kResp)) {
            o.put(p, sizeof kResp - 1);
            p += sizeof kResp - 1;
            if (*p && *p != '"') {
                o.put(ZUR_MASK, 3);
                // Stopping at a line end keeps an unclosed quote from swallowing the lines after
                // it.
                while (*p && *p != '"' && *p != '\r' && *p != '\n')
                    p++;
            }
            continue;
        }
        o.put(*p++);
    }
    return o.finish();
}

}  // namespace

int zur_mask_url(const char *url, char *out, size_t size)
{
    return mask(url, out, size, true);
}

int zur_mask_credentials(const char *text, char *out, size_t size)
{
    return mask(text, out, size, false);
}
