// Request texts of the RTSP client, their Basic and Digest credentials, and
// queueing them on the session's RTSP connection.
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base64.h"
#include "brevantis.h"
#include "cred_mask.h"
#include "rtspc_text.h"

namespace {

// A request text that is cut, never overrun, when it outgrows its buffer.
struct RequestText {
    // Storage owned by the caller, size bytes long; a piece is written over the NUL that ended the
    // text before it.
    char *buf;
    int size;
    // Characters stored without the NUL; addText keeps it at or below size - 1.
    int len;
};

// Appends one formatted piece at len; the format attribute lets the compiler check the arguments
// against fmt. A piece that does not fit leaves len at size - 1, and later calls then return at
// once, so nothing is added behind a cut piece.
__attribute__((format(printf, 2, 3))) void addText(RequestText *t, const char *fmt, ...)
{
    if (t->len >= t->size - 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(t->buf + t->len, (size_t)(t->size - t->len), fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the length the piece needed, not what it stored. With size 100, len 90 and
    // a 30-character piece, len becomes 120 and is pulled back to 99, the place of the NUL.
    t->len += n;
    if (t->len > t->size - 1)
        t->len = t->size - 1;
}

// "rtsp://host:port/path", the host of an IPv6 literal in brackets.
void presentationUrl(const RTSP_PARA *para, char *out, size_t size)
{
    // The brackets keep the colons of an IPv6 address apart from the colon before the port.
    if (para->ip_family == AF_INET6)
        snprintf(out, size, "rtsp://[%s]:%s/%s", para->ip_addr, para->ip_port, para->path);
    else
        snprintf(out, size, "rtsp://%s:%s/%s", para->ip_addr, para->ip_port, para->path);
}

// Adds the header for the scheme in auth_type, or nothing while the login data is incomplete. The
// realm is required for Basic too, although only Digest sends it.
void addAuthorization(RequestText *t, RTSP_PARA *para, int command)
{
    if (!para->need_auth || !para->username[0] || !para->password[0] || !para->realm[0])
        return;
    if (para->auth_type == AUTH_BASIC) {
        char plain[RTSP_USER_LEN * 2 + 2];
        snprintf(plain, sizeof plain, "%s:%s", para->username, para->password);
        // Base64 turns each started group of three bytes into four characters, and the NUL takes
        // one more: a 130-byte plain buffer gives (132 / 3) * 4 + 1 = 177.
        char encoded[((sizeof plain + 2) / 3) * 4 + 1];
        base64_encode((const unsigned char *)plain, (int)strlen(plain), encoded);
        addText(t, "Authorization: Basic %s\r\n", encoded);
        memset(plain, 0, sizeof plain);
        memset(encoded, 0, sizeof encoded);
        return;
    }
    // No digest can be computed without a nonce, and any other scheme gets no header at all.
    if (para->auth_type != AUTH_DIGEST || !para->nonce[0])
        return;
    // The uri is cut at 254 characters. Requests on the whole session sign
    // the Content-Base, as the cameras expect.
    char uri[RTSP_URL_LEN + RTSP_PATH_LEN];
    if ((command == RTSP_CMD_SETUP || command == RTSP_CMD_PLAY || command == RTSP_CMD_GET_PARAMETER) &&
        para->sdp_para.fContentBase[0])
        snprintf(uri, sizeof uri, "%s", para->sdp_para.fContentBase);
    else
        presentationUrl(para, uri, sizeof uri);
    uri[254] = '\0';
    memset(para->response, 0, sizeof para->response);
    // The hash covers the same uri buffer that is printed in the header below. The two must stay
    // equal, because the server repeats the hash from the fields it receives.
    compute_digest_response(librtspc_CommandName(command), para->username, para->realm, para->password, uri, para->nonce,
                            para->response);
    addText(t, "Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\"\r\n",
            para->username, para->realm, para->nonce, uri, para->response);
}

// Writes the SETUP for the medium opt, whose client port fields must be set beforehand. An opt
// that names no medium returns -1 before any text is added.
int buildSetup(RequestText *t, RTSP_PARA *para, int opt)
{
    RTSP_SUBSESSION_PARA *m = librtspc_GetMedium(para, opt);
    char uri[MAXDATA];
    if (!m || librtspc_RequestUri(RTSP_CMD_SETUP, para, opt, uri, sizeof uri) < 0)
        return -1;
    addText(t, "SETUP %s RTSP/1.0\r\n", uri);
    addText(t, "CSeq: %d\r\n", para->cSeq);
    addAuthorization(t, para, RTSP_CMD_SETUP);
    addText(t, "User-Agent: %s\r\n", para->agent);
    switch (para->connect_type) {
    case RTSP_CONNECT_TYPE_UDP:
        addText(t, "Transport: RTP/AVP;unicast;client_port=%d-%d\r\n", m->client_rtp_port, m->client_rtcp_port);
        break;
    case RTSP_CONNECT_TYPE_MULTICAST:
        addText(t, "Transport: RTP/AVP;multicast;client_port=%d-%d\r\n", m->client_rtp_port, m->client_rtcp_port);
        break;
    // Over TCP the two client port fields carry the interleaved channel numbers instead of UDP
    // ports.
    default:
        addText(t, "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n", m->client_rtp_port,
                m->client_rtcp_port);
        break;
    }
    // The first SETUP has no id to send. The id that librtspc_ParseSetupRespond stores from its
    // reply makes the following SETUPs join the same session.
    if (para->sdp_para.str_session[0])
        addText(t, "Session: %s\r\n", para->sdp_para.str_session);
    if (opt == RTSP_MEDIUM_BACKCHANNEL)
        addText(t, "Require: %s\r\n", RTSP_BACKCHANNEL_REQUIRE);
    addText(t, "\r\n");
    return 0;
}

// The medium argument is a plain 0, since just the SETUP branch of librtspc_RequestUri reads it
// and SETUP is built by buildSetup.
void addRequestLine(RequestText *t, RTSP_PARA *para, int command)
{
    char uri[MAXDATA];
    librtspc_RequestUri(command, para, 0, uri, sizeof uri);
    addText(t, "%s %s RTSP/1.0\r\n", librtspc_CommandName(command), uri);
}

}  // namespace

// The names are static strings. Commands outside these five give NULL, so a caller that prints the
// result must pass one of them.
const char *librtspc_CommandName(int command)
{
    switch (command) {
    case RTSP_CMD_OPTIONS: return "OPTIONS";
    case RTSP_CMD_DESCRIBE: return "DESCRIBE";
    case RTSP_CMD_SETUP: return "SETUP";
    case RTSP_CMD_PLAY: return "PLAY";
    case RTSP_CMD_GET_PARAMETER: return "GET_PARAMETER";
    default: return NULL;
    }
}

// Writes the URI of the request line, cut to size. The buffer is emptied before the command is
// looked at, so a -1 for an unknown command or medium still leaves a valid empty string, which the
// refusal log of a SETUP relies on.
int librtspc_RequestUri(int command, RTSP_PARA *para, int opt, char *out, size_t size)
{
    if (!para || !out || size == 0)
        return -1;
    out[0] = '\0';
    switch (command) {
    case RTSP_CMD_OPTIONS:
    case RTSP_CMD_DESCRIBE:
        presentationUrl(para, out, size);
        return 0;
    case RTSP_CMD_SETUP: {
        RTSP_SUBSESSION_PARA *m = librtspc_GetMedium(para, opt);
        if (!m)
            return -1;
        // An absolute control attribute is used whole; a relative one is joined to the stream URL.
        if (strncmp(m->fControlPath, "rtsp", 4) == 0) {
            snprintf(out, size, "%s", m->fControlPath);
        } else {
            // With path "live" and url "track1" the result ends in "/live/track1". With an empty
            // path the base already ends in "/", so it ends in "/track1" without a doubled slash.
            char base[RTSP_URL_LEN + RTSP_PATH_LEN];
            presentationUrl(para, base, sizeof base);
            // An empty path leaves the control attribute directly behind the port.
            snprintf(out, size, "%s%s%s", base, para->path[0] ? "/" : "", m->url);
        }
        return 0;
    }
    case RTSP_CMD_PLAY:
    case RTSP_CMD_GET_PARAMETER:
        // The Content-Base when the DESCRIBE reply gave one, else the stream URL.
        if (para->base_url[0])
            snprintf(out, size, "%s", para->base_url);
        else
            presentationUrl(para, out, size);
        return 0;
    default:
        return -1;
    }
}

// The pointer leads into para itself, so changes through it are changes to the session. The
// parameter para must not be null.
RTSP_SUBSESSION_PARA *librtspc_GetMedium(RTSP_PARA *para, int medium)
{
    switch (medium) {
    case RTSP_MEDIUM_VIDEO: return &para->sdp_para.video_para;
    case RTSP_MEDIUM_AUDIO: return &para->sdp_para.audio_para;
    case RTSP_MEDIUM_BACKCHANNEL: return &para->sdp_para.backchannel_para;
    default: return NULL;
    }
}

// Builds the text directly in out and returns its length without the NUL, or -1 for bad arguments,
// an unknown medium or an unsupported command. cSeq is printed as it stands; advancing it is left
// to the caller.
int librtspc_RtspBuildCommand(int command, RTSP_PARA *para, int opt, char *out, int size)
{
    if (!para || !out || size <= 0)
        return -1;
    RequestText t = {out, size, 0};
    out[0] = '\0';
    switch (command) {
    case RTSP_CMD_OPTIONS:
        addRequestLine(&t, para, command);
        addText(&t, "CSeq: %d\r\n", para->cSeq);
        addAuthorization(&t, para, command);
        addText(&t, "User-Agent: %s\r\n\r\n", para->agent);
        break;
    case RTSP_CMD_DESCRIBE:
        addRequestLine(&t, para, command);
        addText(&t, "CSeq: %d\r\n", para->cSeq);
        addAuthorization(&t, para, command);
        addText(&t, "User-Agent: %s\r\n", para->agent);
        // The value -1 adds the back-channel Require to DESCRIBE, and 1 adds it to PLAY. A 551
        // reply to it comes back from librtspc_ParseDescribeRespond as its own error code.
        if (para->back_channel_support == -1)
            addText(&t, "Require: %s\r\n", RTSP_BACKCHANNEL_REQUIRE);
        addText(&t, "Accept: application/sdp\r\n\r\n");
        break;
    case RTSP_CMD_SETUP:
        if (buildSetup(&t, para, opt) < 0)
            return -1;
        break;
    case RTSP_CMD_PLAY:
        // PLAY goes out for the whole session, so an opt that selects a single medium is refused.
        if (opt != 0)
            return -1;
        addRequestLine(&t, para, command);
        addText(&t, "CSeq: %d\r\n", para->cSeq);
        addAuthorization(&t, para, command);
        addText(&t, "User-Agent: %s\r\n", para->agent);
        if (para->sdp_para.str_session[0])
            addText(&t, "Session: %s\r\n", para->sdp_para.str_session);
        if (para->back_channel_support == 1)
            addText(&t, "Require: %s\r\n", RTSP_BACKCHANNEL_REQUIRE);
        addText(&t, "Range: npt=0.000-\r\n\r\n");
        break;
    case RTSP_CMD_GET_PARAMETER:
        // Keep-alive: with the login too once the camera asked for one,
        // since cameras that check every request drop a session whose
        // keep-alives they refuse.
        addRequestLine(&t, para, command);
        addText(&t, "CSeq: %d\r\n", para->cSeq);
        addAuthorization(&t, para, command);
        addText(&t, "User-Agent: %s\r\n", para->agent);
        addText(&t, "Session: %s\r\n\r\n", para->sdp_para.str_session);
        break;
    default:
        // TEARDOWN, PAUSE and SET_PARAMETER are never sent.
        return -1;
    }
    return t.len;
}

int librtspc_RtspSendCommand(int command, RTSP_PARA *para, int opt)
{
    if (!para) {
        printf("invalid arguments...\n");
        return -1;
    }
    // This range also admits commands that librtspc_RtspBuildCommand does not build; they end in
    // the -1 below.
    if (command < 0 || command > RTSP_CMD_SET_PARAMETER) {
        printf("unknow RTSP command...%d\n", command);
        return -1;
    }
    char text[MAXDATA];
    int len = librtspc_RtspBuildCommand(command, para, opt, text, sizeof text);
    if (len < 0)
        return -1;
    // The logged copy never shows the credentials.
    char shown[MAXDATA + 32];
    zur_mask_credentials(text, shown, sizeof shown);
    dbgmsg("SEND RTSP COMMAND(%d) : \n", command);
    dbgmsg("%s\n", shown);
    printf("SEND RTSP COMMAND(%d) : \n", command);
    printf("%s\n", shown);
    return socketWrite(para->socket_fd, text, len);
}
