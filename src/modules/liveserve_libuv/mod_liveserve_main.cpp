// mod_liveserve's main: fills the module record and runs the framework.
#include <cstdio>
#include <cstring>

#include "lvsv_module.h"
#include "mod_common.h"

int main(int argc, char **argv)
{
    // Console lines go out as they are printed (the diagnostics and the tests read them).
    setvbuf(stdout, nullptr, _IOLBF, 0);
    memset(&gModConf, 0, sizeof(gModConf));
    gModConf.moduleName = "LVSV";
    gModConf.moduleID = MODULE_LVSV;
    gModConf.mainTaskTVSec = 0;
    gModConf.mainTaskTVUsec = 500000;
    gModConf.routineTaskTVSec = 1;
    gModConf.backgroundTaskTVSec = 1;
    gModConf.moduleInitialFunc = modLiveserve_init;
    gModConf.moduleRoutineTaskFunc = modLiveserve_routineTask;
    gModConf.moduleBackgroundTaskFunc = modLiveserve_backgroundTask;
    gModConf.moduleMessageHandlerFunc = modLiveserve_messageHandler;
    if (mod_init(argc, argv) != 0)
        return -1;
    isServerStart = false;
    mod_mainTask();
    return 0;
}
