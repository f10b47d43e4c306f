/*
 * Copies, formats and parses short texts in caller-owned buffers. The two copy functions cut long
 * input silently, while the URL host and the writer report text that does not fit. A writer that
 * has failed ignores every later add.
 */
#include "nvc_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void nvc_copy_text(char *dst, size_t size, const char *src)
{
    if (!size)
        return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n)
        memcpy(dst, src, n);
    dst[n] = 0;
}

void nvc_field_text(char *out, size_t outSize, const char *field, size_t width)
{
    if (!outSize)
        return;
    // The scan stops at width because a full field has no NUL to end it.
    size_t n = field ? strnlen(field, width) : 0;
    if (n >= outSize)
        n = outSize - 1;
    if (n)
        memcpy(out, field, n);
    out[n] = 0;
}

int nvc_url_host(char *out, size_t size, const char *ip)
{
    int n = strchr(ip, ':') ? snprintf(out, size, "[%s]", ip) : snprintf(out, size, "%s", ip);
    return n < 0 || (size_t)n >= size ? -1 : n;
}

NvcTextWriter::NvcTextWriter(char *out, size_t size) : out_(out), size_(size), ok_(out && size > 0)
{
    if (ok_)
        out_[0] = 0;
}

void NvcTextWriter::add(const char *fmt, ...)
{
    if (!ok_)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out_ + len_, size_ - len_, fmt, ap);
    va_end(ap);
    // The room includes the NUL: with size 8 and length 5, two characters fit but three fail.
    if (n < 0 || (size_t)n >= size_ - len_) {
        // The cut text may hold credentials.
        ok_ = false;
        explicit_bzero(out_, size_);
        return;
    }
    len_ += (size_t)n;
}

int nvc_prefix_to_mask(int prefix, char *out, size_t size)
{
    if (prefix < 0 || prefix > 32)
        return -1;
    unsigned b[4] = {0, 0, 0, 0};
    int full = prefix / 8;
    for (int i = 0; i < full; i++)
        b[i] = 255;
    // Prefix 20 gives full 2 and remainder 4, so b[2] becomes 240; prefix 32 has no remainder, so
    // b[4] is never written.
    if (prefix % 8)
        b[full] = (0xFFu << (8 - prefix % 8)) & 0xFFu;
    snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return 0;
}

int nvc_mask_to_prefix(const char *mask)
{
    int prefix = 0, parts = 0;
    const char *p = mask ? mask : "";
    for (;;) {
        if (++parts > 4)
            return -1;
        prefix += __builtin_popcountl((unsigned long)strtol(p, NULL, 10) & 0xFFul);
        const char *dot = strchr(p, '.');
        if (!dot)
            return prefix;
        p = dot + 1;
    }
}
