// The hand-over receiver shared by the RTSP bridge and the mobile recorders.
#include "feedpull_handover.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevantis.h"
#include "jsmn_func.h"
#include "zur_path.h"

namespace {

// The text of one hand-over, NUL-terminated; the pipe's buffer holds no more.
char g_text[SOCKET_BUFFER_SIZE + 1];

// A number in a token's text (read with fmt, "%d" or "%u"); 1 when it read.
template <typename T>
int tokenNumber(const char *json, const jsmntok_t *tok, const char *fmt, T *out)
{
    // Copies the token out because sscanf needs a NUL-terminated string. Trailing text is ignored,
    // so "12abc" reads as 12, while "null" reads nothing and leaves *out as it was. T has to fit
    // fmt: int for "%d", uint32_t for "%u".
    char buf[32];
    jsmn_get_token(json, tok, buf, (int)sizeof buf);
    return sscanf(buf, fmt, out) == 1;
}

// The objects of "ChannelEID": tokens from i (the array) on; returns the
// index behind the array.
int parseChannels(const char *json, const jsmntok_t *t, int count, int i, FEEDPULL_HANDOVER_TEXT *out)
{
    const int end = jsmn_skip_token(t, count, i);
    if (t[i].type != JSMN_ARRAY)
        return end;
    FEEDPULL_HANDOVER_CHANNEL ch;
    // Set once outside the loop, so a channel number carries over, while eid and enabled are reset
    // for each object. With {"Channel":2,"EID":7},{"EID":9} the second object is reported as
    // channel 2, EID 9.
    ch.channel = 0;
    for (int k = i + 1; k < end;) {
        if (t[k].type != JSMN_OBJECT) {
            k = jsmn_skip_token(t, count, k);
            continue;
        }
        // Bounds the key loop to this object: key + 1 < objEnd makes sure a value token exists
        // before it is read.
        const int objEnd = jsmn_skip_token(t, count, k);
        ch.eid = 0xFFFFFFFFu;
        ch.enabled = 0;
        for (int key = k + 1; key + 1 < objEnd;) {
            if (t[key].size < 1) {  // a key without a value
                key++;
                continue;
            }
            const jsmntok_t *value = &t[key + 1];
            if (t[key].type == JSMN_STRING) {
                if (jsmn_token_starts_with(json, &t[key], "Channel")) {
                    if (tokenNumber(json, value, "%d", &ch.channel))
                        printf("Channel=%d\n", ch.channel);
                } else if (jsmn_token_starts_with(json, &t[key], "EID")) {
                    if (tokenNumber(json, value, "%u", &ch.eid))
                        printf("EID=%d\n", (int)ch.eid);
                } else if (jsmn_token_starts_with(json, &t[key], "Enabled")) {
                    // A value such as 1 leaves the channel disabled; the text has to begin with
                    // "true".
                    ch.enabled = jsmn_token_starts_with(json, value, "true") ? 1 : 0;
                    printf("Enable=%d\n", ch.enabled);
                }
            }
            // Steps over the whole value, nested objects and arrays included, so their inner keys
            // are not taken for keys of this object.
            key = jsmn_skip_token(t, count, key + 1);
        }
        // The same ch is refilled for the next object, so the callback has to copy what it wants
        // to keep. Without a callback the objects are only printed.
        if (out->channel)
            out->channel(out->ctx, &ch);
        k = objEnd;
    }
    return end;
}

}  // namespace

int feedpull_handover_parse(const char *text, int len, FEEDPULL_HANDOVER_TEXT *out)
{
    jsmntok_t *t = NULL;
    int count = jsmn_parse_all(text, len, &t);
    // An empty object {} yields one token and is refused here like a parse error; the count is
    // tested first so that t[0] and t[1] exist when they are read.
    if (count < 2 || t[0].type != JSMN_OBJECT || t[1].type != JSMN_STRING) {
        printf("hand-over text is not a JSON object (%d), ignored\n", count);
        free(t);
        return -1;
    }
    const int end = jsmn_skip_token(t, count, 0);
    for (int key = 1; key + 1 < end;) {
        if (t[key].size < 1) {
            key++;
            continue;
        }
        const jsmntok_t *value = &t[key + 1];
        int next = jsmn_skip_token(t, count, key + 1);
        if (t[key].type != JSMN_STRING) {
            key = next;
            continue;
        }
        if (jsmn_token_starts_with(text, &t[key], "NetworkID")) {
            jsmn_get_token(text, value, out->networkID, (int)sizeof out->networkID);
            printf("NetworkID=%s\n", out->networkID);
        } else if (jsmn_token_starts_with(text, &t[key], "ChannelNum")) {
            if (tokenNumber(text, value, "%d", &out->channelNum))
                printf("ChannelNum=%d\n", out->channelNum);
        } else if (jsmn_token_starts_with(text, &t[key], "ChannelEID")) {
            // Keys are handled in text order and the channel callback runs from inside this call,
            // so it sees networkID, channelNum or sessionID from this text only if they stood
            // before "ChannelEID".
            parseChannels(text, t, count, key + 1, out);
        } else if (jsmn_token_starts_with(text, &t[key], "SessionID")) {
            // The flag is raised only when a number was read and is not cleared here, so the
            // caller has to preset it to 0.
            if (tokenNumber(text, value, "%d", &out->sessionID))
                out->hasSessionID = 1;
        }
        key = next;
    }
    free(t);
    return 0;
}

void feedpull_handover_peer(uv_socket tcp, char ip[FEEDPULL_PEER_ADDR_LEN], uint8_t bAddress[16])
{
    // Both results are cleared first, so every early return and any other address family leaves an
    // empty ip and zero bytes.
    ip[0] = '\0';
    memset(bAddress, 0, 16);
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    int fd = socketGetFd(tcp);
    if (fd < 0 || getpeername(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0)
        return;
    if (ss.ss_family == AF_INET) {
        const struct sockaddr_in *a = reinterpret_cast<const struct sockaddr_in *>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, ip, FEEDPULL_PEER_ADDR_LEN);
        // Fills the first 4 of the 16 bytes; the other 12 stay zero from the memset above.
        memcpy(bAddress, &a->sin_addr, 4);
    } else if (ss.ss_family == AF_INET6) {
        const struct sockaddr_in6 *a = reinterpret_cast<const struct sockaddr_in6 *>(&ss);
        inet_ntop(AF_INET6, &a->sin6_addr, ip, FEEDPULL_PEER_ADDR_LEN);
    }
}

void feedpull_handover_read_callback(uv_socket pipe, ssize_t nread, char *buf, ssize_t inbuff)
{
    const FEEDPULL_HANDOVER *kind = static_cast<const FEEDPULL_HANDOVER *>(socketGetData(pipe));
    if (nread < 0) {
        printf("pipe close by peer!\n");
        closeSocket(pipe);
        return;
    }
    // Nothing is buffered yet; the pipe stays open and a later read brings the text.
    if (inbuff <= 0)
        return;
    int len = (int)inbuff;
    // Copied before the flush and the close below, after which buf can no longer be relied on. All
    // hand-over kinds share g_text and the next hand-over overwrites it, so take has to finish
    // with the text, or copy it, before it returns.
    memcpy(g_text, buf, (size_t)len);
    g_text[len] = '\0';
    socketFlushBuffer(pipe, len);
    printf("pipe receive %d bytes\n", len);
    // Bounded by its length: the text need not end with a NUL of its own.
    printf("pipe receive \n%.*s.\n", len, g_text);
    // The passed connection has to be accepted while the pipe is still open, hence before the
    // close.
    uv_socket tcp = socketAccept2(pipe);
    // One hand-over per pipe connection.
    closeSocket(pipe);
    if (!tcp) {
        printf("sockferry fail.\n");
        return;
    }
    // With no handler nobody would own the accepted connection, so it is closed here.
    if (!kind || !kind->take) {
        closeSocket(tcp);
        return;
    }
    kind->take(tcp, g_text, len);
}

void feedpull_handover_connect_callback(uv_socket listener, int status)
{
    const FEEDPULL_HANDOVER *kind = static_cast<const FEEDPULL_HANDOVER *>(socketGetData(listener));
    const char *name = kind ? kind->name : "";
    if (status < 0) {
        printf("error on %s_pipe_connect_callback %d.\n", name, status);
        return;
    }
    uv_socket pipe = socketAccept(listener);
    if (!pipe) {
        printf("error on %s_pipe_connect_callback accept.\n", name);
        return;
    }
    // The pipe inherits the listener's kind before reading starts, because the read callback finds
    // its handler only through the pipe's data.
    socketSetData(pipe, socketGetData(listener));
    if (socketStartRead2(pipe, feedpull_handover_read_callback) != 0) {
        printf("error on %s_pipe_connect_callback read.\n", name);
        closeSocket(pipe);
    }
}

int feedpull_handover_listen(uv_socket *listener, const char *path, const FEEDPULL_HANDOVER *kind)
{
    // Expects *listener to be NULL or a live listener, so it must be initialised before the first
    // call. If a later step fails, the old listener is already gone and *listener stays NULL.
    feedpull_handover_close(listener);
    uv_socket s = createSocket(SOCKET_TYPE_PIPE);
    if (!s) {
        errmsg("no socket for %s\n", path);
        return -1;
    }
    // Only the pointer is stored, so kind has to outlive the listener and every pipe accepted from
    // it. The cast merely fits the untyped slot; the callbacks read it back as const.
    socketSetData(s, const_cast<FEEDPULL_HANDOVER *>(kind));
    if (socketListenUnix(s, zur_path(path), FEEDPULL_HANDOVER_BACKLOG, feedpull_handover_connect_callback) != 0) {
        closeSocket(s);
        return -1;
    }
    *listener = s;
    return 0;
}

void feedpull_handover_close(uv_socket *listener)
{
    if (*listener) {
        closeSocket(*listener);
        *listener = NULL;
    }
}
