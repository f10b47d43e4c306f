// Module 11's message handler and background tasks on any sequence of
// requests, with the camera API behind the harness's fake (no network):
// every record read with its width, every command's block released.
//
// Input: one byte of fake behaviour (bit 0: cameras answer the probe, bit 1:
// API calls fail, bits 2-3: devices per discovery run, bit 4: run the
// discovery), then messages, each a little-endian u16 message ID, a u16
// length (at most 4096) and that many payload bytes (fewer when the input
// ends). The background hook runs after each message until the queue is
// empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camctl_harness.h"
#include "log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    CamctlHarness h;
    uint8_t mode = data[0];
    gFake.reachable = mode & 1;
    if (mode & 2)
        for (const char *fn : {"media_get_streamuri", "media_get_streamuri_ext", "media_get_videoencoderconfigurationoptions",
                               "media_get_videoencoderconfigurationoptions_ext", "media_get_videoencoderconfigs_ext",
                               "media_set_videoencoderconfigs", "media_get_audioencoderconfigs",
                               "imaging_get_colorConfigs", "imaging_set_colorConfigs", "media_get_videoencoderconfigs.0",
                               "media_get_videoencoderconfigs.1"})
            gFake.results[fn] = -2;
    gFake.discoveryDevices = (mode >> 2) & 3;
    size_t off = 1;
    while (off + 4 <= size) {
        uint16_t id, len;
        memcpy(&id, data + off, 2);
        memcpy(&len, data + off + 2, 2);
        off += 4;
        if (len > VORX_MAX_DATA_LEN)
            len = VORX_MAX_DATA_LEN;
        size_t n = size - off < len ? size - off : len;
        // An exact-size copy, so a read past the payload is caught.
        std::vector<uint8_t> payload(data + off, data + off + n);
        off += n;
        h.handle(id, payload.empty() ? NULL : payload.data(), (int)payload.size());
        h.drain(TASK_CMD_NUM);
        h.sent();
    }
    if (mode & 16) {
        nvc_routineTask();
        h.sent();
    }
    StartDiscoveryFlg = DISCOVERY_IDLE;
    clearCapturedLogs();
    return 0;
}
