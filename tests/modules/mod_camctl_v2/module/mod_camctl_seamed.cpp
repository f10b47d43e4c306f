// mod_camctl.x86 for tests that need a discovery they can count: the
// module itself, with the discovery calls of the camera API replaced by a
// stand-in that prints one line per run and reports
// ZUR_SEAM_DISCOVERY_DEVICES devices (default 0), every text field filled to
// its width. Never a deliverable.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mod_camctl.h"
#include "nvc_camera_api.h"

namespace {

int runOn(const char *iface)
{
    printf("seam: discovery run on %s\n", iface ? iface : "");
    fflush(stdout);
    return 0;
}

int devices(void)
{
    const char *v = getenv("ZUR_SEAM_DISCOVERY_DEVICES");
    return v ? atoi(v) : 0;
}

void fill(int i, qzv_discovery_info *out)
{
    memset(out, 'A' + i % 26, sizeof *out);
    out->VideoTransmitter = 1;
    out->VideoStorage = 0;
    out->VideoEncoder = 1;
    out->AudioEncoder = 1;
    out->HttpPort = 80 + i;
}

}  // namespace

int main(int argc, char **argv)
{
    gNvcCameraApi.discovery_devices = runOn;
    gNvcCameraApi.discovery_get_search_result = devices;
    gNvcCameraApi.discovery_fill = fill;
    return mod_camctl_main(argc, argv);
}
