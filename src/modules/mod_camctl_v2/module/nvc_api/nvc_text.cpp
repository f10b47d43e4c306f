#include "nvc_text.h"

#include <cstdarg>
#include <cstdio>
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
    if (n < 0 || (size_t)n >= size_ - len_) {
        // The cut text may hold credentials.
        ok_ = false;
        explicit_bzero(out_, size_);
        return;
    }
    len_ += (size_t)n;
}
