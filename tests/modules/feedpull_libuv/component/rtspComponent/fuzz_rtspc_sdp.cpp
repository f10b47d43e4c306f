// Fuzz target: an SDP body through the parser and the media selection, then
// the SETUP and PLAY requests built from the media it selected.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "rtspc_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string sdp(reinterpret_cast<const char *>(data), size);
    auto p = std::make_unique<RTSP_PARA>();
    memset(p.get(), 0, sizeof *p);
    librtspc_ParseNetURL("rtsp://[::1]:8554/live", p.get());
    librtspc_ParseDescribeContent(sdp.c_str(), p.get());
    printfSDP(0, &p->sdp_para);
    char out[MAXDATA];
    for (int opt = 0; opt < 3; opt++)
        librtspc_RtspBuildCommand(RTSP_CMD_SETUP, p.get(), opt, out, sizeof out);
    librtspc_RtspBuildCommand(RTSP_CMD_PLAY, p.get(), 0, out, sizeof out);
    return 0;
}
