// Fuzz target: a camera's reply head through every reply parser, then every
// request built from what the parsers took in.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "rtspc_text.h"

// One zeroed record goes through the parsers in turn, so later calls and the request builder also
// meet the state that earlier ones left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The copy adds the terminating zero that raw input lacks; a zero byte inside the input ends
    // the text early.
    std::string head(reinterpret_cast<const char *>(data), size);
    const char *text = head.c_str();
    auto p = std::make_unique<RTSP_PARA>();
    memset(p.get(), 0, sizeof *p);
    librtspc_ParseNetURL(text, p.get());
    librtspc_ParseGenericRespond(text, p.get());
    librtspc_ParseDescribeRespond(text, p.get());
    for (int m = RTSP_MEDIUM_VIDEO; m <= RTSP_MEDIUM_BACKCHANNEL; m++)
        librtspc_ParseSetupRespond(text, p.get(), m);
    librtspc_RtspGetAuthenticate(text, p.get());
    librtspc_GetContentLength(text);
    for (const char *line = text; line; line = getLine2(line))
        librtspc_RtspGetAuthenticate(line, p.get());

    // Set after parsing, so these fixed values replace any credentials taken from the input.
    strcpy(p->username, "user");
    strcpy(p->password, "password");
    p->need_auth = 1;
    char out[MAXDATA];
    for (int type : {AUTH_DIGEST, AUTH_BASIC}) {
        // Overrides the scheme the parsers stored, so each command is built under both.
        p->auth_type = type;
        for (int cmd = RTSP_CMD_OPTIONS; cmd <= RTSP_CMD_SET_PARAMETER; cmd++)
            for (int opt = 0; opt < 3; opt++)
                librtspc_RtspBuildCommand(cmd, p.get(), opt, out, sizeof out);
    }
    return 0;
}
