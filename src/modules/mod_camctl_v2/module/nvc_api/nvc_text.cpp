#include "nvc_text.h"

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
