// PTZ commands of module 11: the camera-model families and the command
// routing. The routing (nvc_ptz_action) is a stand-in that accepts every
// command until the PTZ routing is built; the families are used by the
// motion-setting task already.
#include <cstring>

#include "mod_camctl.h"

namespace {

// Prefix rule: a model belongs to a family when it starts with one of the
// family's names (case-sensitive), whatever follows.
int startsWithAny(const char *model, const char *const *names, size_t count)
{
    if (!model)
        return 0;
    for (size_t i = 0; i < count; i++)
        if (strncmp(model, names[i], strlen(names[i])) == 0)
            return 1;
    return 0;
}

const char *const kOnvif[] = {"Onvif", "QXS8746", "QXS8796", "QIR932M", "QMO932M"};
const char *const kAfreey[] = {"QIR7436", "QIR7736", "QIR7836", "QAV7436", "QAV7736", "QAV7734", "QAV7836"};
const char *const kQmo[] = {"QMO9436", "QMO9716", "QMO9736", "QMO9916"};
const char *const k10xZoom[] = {"QEL9734", "QEL9934", "QMO9734", "QMO9934"};

}  // namespace

int nvc_isONVIF(const char *model)
{
    return startsWithAny(model, kOnvif, sizeof kOnvif / sizeof kOnvif[0]);
}

int nvc_isAfreey(const char *model)
{
    return startsWithAny(model, kAfreey, sizeof kAfreey / sizeof kAfreey[0]);
}

int nvc_isQMO(const char *model)
{
    return startsWithAny(model, kQmo, sizeof kQmo / sizeof kQmo[0]);
}

int nvc_is10xZOOM(const char *model)
{
    return startsWithAny(model, k10xZoom, sizeof k10xZoom / sizeof k10xZoom[0]);
}

int nvc_ptz_action(PTZ_CMD *cmd)
{
    if (!cmd) {
        errmsg("PTZ action error !\n");
        return -1;
    }
    dbgmsg("Start nvc_ptz_action\n");
    return 0;
}
