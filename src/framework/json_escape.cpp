// JSON string escaping of outside text.
#include "json_escape.h"

#include <cstdio>
#include <cstring>

namespace {

// Length of the well-formed UTF-8 sequence of two to four bytes at p, or 0.
int utf8Length(const unsigned char *p)
{
    int n;
    unsigned min;
    unsigned cp;
    if ((p[0] & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = p[0] & 0x1F;
    } else if ((p[0] & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = p[0] & 0x0F;
    } else if ((p[0] & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = p[0] & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; i++) {
        // A NUL ends the text, and is no continuation byte either.
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;  // over-long, beyond Unicode, or a surrogate
    return n;
}

}  // namespace

int jsonEscape(char *out, int size, const char *text, int cap)
{
    if (!out || size <= 0)
        return 0;
    int n = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*p) {
        char esc[8];
        const char *piece = esc;
        int len;
        int used = 1;
        if (*p == '"' || *p == '\\') {
            esc[0] = '\\';
            esc[1] = (char)*p;
            len = 2;
        } else if (*p < 0x20 || *p == 0x7F) {
            len = snprintf(esc, sizeof esc, "\\u%04x", *p);
        } else if (*p < 0x80) {
            esc[0] = (char)*p;
            len = 1;
        } else if ((used = utf8Length(p)) > 0) {
            piece = reinterpret_cast<const char *>(p);
            len = used;
        } else {
            used = 1;
            len = snprintf(esc, sizeof esc, "\\u%04x", *p);
        }
        if (n + len > cap || n + len >= size)
            break;
        memcpy(out + n, piece, (size_t)len);
        n += len;
        p += used;
    }
    out[n] = '\0';
    return n;
}
