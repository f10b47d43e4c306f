// jsmn's implementation is compiled here and only here: <jsmn.h> is included
// before jsmn_func.h can define JSMN_HEADER.
#include <jsmn.h>

#include "jsmn_func.h"

#include <cstdlib>
#include <cstring>

namespace {

// The -1 keeps a bad character apart from the digit '0', whose value is 0; hex4 relies on that.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits at p, or -1 when one is not a hex digit.
int hex4(const char *p)
{
    int v = 0;
    // Reads up to four bytes with no length check, so the caller must first make sure they lie
    // inside the token.
    for (int i = 0; i < 4; i++) {
        int h = hexValue(p[i]);
        if (h < 0)
            return -1;
        v = (v << 4) | h;
    }
    return v;
}

// Writes one to four bytes without a NUL, so b needs room for four.
int utf8Encode(unsigned cp, char *b)
{
    if (cp < 0x80) {
        b[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        b[0] = (char)(0xC0 | (cp >> 6));
        b[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        // Example: 0x20AC becomes E2 82 AC, carrying the top 4, middle 6 and low 6 bits.
        b[0] = (char)(0xE0 | (cp >> 12));
        b[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    b[0] = (char)(0xF0 | (cp >> 18));
    b[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    b[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    b[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

// 0 can mean "unknown escape" because no listed escape yields a NUL.
char simpleEscape(char c)
{
    switch (c) {
    case '"': return '"';
    case '/': return '/';
    case '\\': return '\\';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
    }
}

}  // namespace

int jsmn_get_token(const char *json, const jsmntok_t *tok, char *out, int size)
{
    if (!out || size < 1)
        return 0;
    out[0] = '\0';
    if (!json || !tok || size < 2 || tok->start < 0 || tok->end <= tok->start)
        return 0;
    const int end = tok->end;
    const int room = size - 1;  // bytes before the NUL
    int w = 0;
    int i = tok->start;
    while (i < end && w < room) {
        char c = json[i];
        if (c != '\\') {
            out[w++] = c;
            i++;
            continue;
        }
        // Every look-ahead stays inside the token: an escape cut off by its end ends the copy.
        if (i + 1 >= end)
            break;
        char e = json[i + 1];
        if (e != 'u') {
            char s = simpleEscape(e);
            if (s)
                out[w++] = s;
            i += 2;
            continue;
        }
        // An escape takes six bytes; one ending exactly at end is still whole.
        if (i + 6 > end)
            break;
        int cp = hex4(json + i + 2);
        if (cp < 0) {
            // Not four hex digits: dropped like any unknown escape.
            i += 2;
            continue;
        }
        // Step past this escape first, so that i points at a possible second half of a pair.
        i += 6;
        unsigned code = (unsigned)cp;
        if (code >= 0xD800 && code <= 0xDBFF && i + 6 <= end && json[i] == '\\' && json[i + 1] == 'u') {
            int lo = hex4(json + i + 2);
            // A failed hex4 (-1) also falls through here; the second escape is then left for the
            // next round.
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + ((unsigned)lo - 0xDC00);
                i += 6;
            }
        }
        // A zero byte in out would end the text early for anyone reading it as a C string.
        if (code == 0)
            continue;
        char b[4];
        int n = utf8Encode(code, b);
        // Checked for the whole sequence, so a character is never cut in two.
        if (w + n > room)
            break;
        for (int k = 0; k < n; k++)
            out[w++] = b[k];
    }
    out[w] = '\0';
    return w;
}

int jsmn_skip_token(const jsmntok_t *tokens, int count, int i)
{
    if (!tokens || i < 0 || i >= count)
        return count;
    const int end = tokens[i].end;
    int j = i + 1;
    // In {"a":[1,2],"b":3} the array is token 2 and the result is 5, the key b. A key spans only
    // its own text, so skipping key 1 gives 2, its value.
    while (j < count && tokens[j].start < end)
        j++;
    return j;
}

int jsmn_token_starts_with(const char *json, const jsmntok_t *tok, const char *word)
{
    if (!json || !tok || !word)
        return 0;
    int n = (int)strlen(word);
    // The length test keeps the comparison inside the token.
    return tok->start >= 0 && tok->end - tok->start >= n && strncmp(json + tok->start, word, (size_t)n) == 0;
}

int jsmn_parse_all(const char *json, int len, jsmntok_t **tokens)
{
    *tokens = nullptr;
    if (!json || len < 0)
        return JSMN_ERROR_INVAL;
    jsmn_parser p;
    jsmn_init(&p);
    int count = jsmn_parse(&p, json, (size_t)len, nullptr, 0);
    // Text without tokens returns 0 and leaves *tokens null.
    if (count <= 0)
        return count;
    jsmntok_t *t = static_cast<jsmntok_t *>(calloc((size_t)count, sizeof(jsmntok_t)));
    if (!t)
        return -1;
    // The counting pass left the parser at the end of the text; without a reset the second pass
    // would fill nothing.
    jsmn_init(&p);
    int r = jsmn_parse(&p, json, (size_t)len, t, (unsigned)count);
    if (r < 0) {
        free(t);
        return r;
    }
    *tokens = t;
    return r;
}
