// Splitting a camera's stream URL into host, port and path.
#include <strings.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "rtspc_text.h"

// Copies n bytes of src as a NUL-terminated text; -1 when it does not fit.
static int copyPart(char *dst, size_t size, const char *src, size_t n)
{
    // A length equal to size is refused too, because the terminator needs a byte of its own; dst
    // stays untouched then.
    if (n >= size)
        return -1;
    memcpy(dst, src, n);
    dst[n] = '\0';
    return 0;
}

// A URL goes into request lines as it stands, so a blank or a control
// character in it would split the request.
static int urlHasBadCharacter(const char *url)
{
    // Read as unsigned, so bytes from 0x80 up pass instead of comparing as negative and below the
    // blank.
    for (const unsigned char *p = (const unsigned char *)url; *p; p++)
        if (*p <= ' ' || *p == 0x7f)
            return 1;
    return 0;
}

static void logInvalidUrl(const char *url)
{
    char shown[RTSP_URL_LEN * 2];
    zur_mask_url(url, shown, sizeof shown);
    infomsg("invalid URL %s\n", shown);
}

// Works on pointers into url and local buffers, and writes to para only after every part has
// fitted, so a -1 leaves para as it was.
int librtspc_ParseNetURL(const char *url, RTSP_PARA *para)
{
    if (!url || !para) {
        errmsg("invalid arguments...\n");
        return -1;
    }
    if (urlHasBadCharacter(url)) {
        logInvalidUrl(url);
        return -1;
    }
    const char *host = url;
    if (strncasecmp(url, "rtsp://", 7) == 0 || strncasecmp(url, "http://", 7) == 0) {
        host = url + 7;
    } else {
        const char *slashes = strstr(url, "//");
        if (slashes)
            host = slashes + 2;
    }
    while (*host == '/')
        host++;

    // The authority runs to the first "/"; credentials in it end at its last "@".
    const char *authEnd = strchr(host, '/');
    if (!authEnd)
        authEnd = host + strlen(host);
    for (const char *p = authEnd; p > host; p--) {
        if (p[-1] == '@') {
            host = p;
            break;
        }
    }

    const char *addr = host, *addrEnd, *port = NULL, *portEnd = NULL;
    UINT16 family;
    if (*host == '[') {
        family = AF_INET6;
        addr = host + 1;
        addrEnd = (const char *)memchr(addr, ']', (size_t)(authEnd - addr));
        // After "]" only the end of the authority or a ":" may follow. Reading addrEnd[1] stays
        // within the string, as it is at worst the terminator.
        if (!addrEnd || (addrEnd + 1 != authEnd && addrEnd[1] != ':')) {
            logInvalidUrl(url);
            return -1;
        }
        if (addrEnd[1] == ':') {
            port = addrEnd + 2;
            portEnd = authEnd;
        }
    } else {
        family = AF_INET;
        // The credentials are already skipped, so their colon cannot be taken for the port's.
        addrEnd = (const char *)memchr(host, ':', (size_t)(authEnd - host));
        if (addrEnd) {
            port = addrEnd + 1;
            portEnd = authEnd;
        } else {
            addrEnd = authEnd;
        }
    }
    if (addrEnd == addr || (port && portEnd == port)) {
        logInvalidUrl(url);
        return -1;
    }

    char ipAddr[RTSP_IP_ADDR_LEN], ipPort[RTSP_IP_PORT_LEN], path[RTSP_PATH_LEN];
    if (copyPart(ipAddr, sizeof ipAddr, addr, (size_t)(addrEnd - addr)) < 0 ||
        copyPart(ipPort, sizeof ipPort, port ? port : RTSP_DEFAULT_PORT,
                 port ? (size_t)(portEnd - port) : strlen(RTSP_DEFAULT_PORT)) < 0) {
        logInvalidUrl(url);
        return -1;
    }
    // The path is kept without its leading slash and without one trailing slash: "/live/ch1/"
    // becomes "live/ch1", and a URL with no path gives "".
    const char *pathStart = *authEnd == '/' ? authEnd + 1 : authEnd;
    size_t pathLen = strlen(pathStart);
    if (pathLen > 0 && pathStart[pathLen - 1] == '/')
        pathLen--;
    if (copyPart(path, sizeof path, pathStart, pathLen) < 0) {
        logInvalidUrl(url);
        return -1;
    }
    // Whole buffers are copied, so the fields in para must be at least as large as these arrays.
    memcpy(para->ip_addr, ipAddr, sizeof ipAddr);
    memcpy(para->ip_port, ipPort, sizeof ipPort);
    memcpy(para->path, path, sizeof path);
    para->ip_family = family;
    return 0;
}
