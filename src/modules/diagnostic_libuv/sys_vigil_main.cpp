// sys_vigil: the diagnostics module (module 20) and log collector.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mod_common.h"
#include "sys_vigil.h"

int main(int argc, char **argv)
{
    // The console lines are the module's report; keep them in order with the
    // commands it runs.
    setvbuf(stdout, NULL, _IOLBF, 0);

    memset(&gModConf, 0, sizeof(gModConf));
    gModConf.moduleName = "MOD_DIAG";
    gModConf.moduleID = MODULE_DIAG;
    gModConf.moduleInitialFunc = modDiag_init;
    gModConf.moduleRoutineTaskFunc = modDiag_routineTask;
    gModConf.moduleMessageHandlerFunc = modDiag_messageHandler;
    gModConf.mainTaskTVSec = 0;
    gModConf.mainTaskTVUsec = 500000;
    gModConf.routineTaskTVSec = 1;
    gModConf.routineTaskTVUsec = 0;
    // Test seam: a shorter tick, so an end-to-end test sees the 30-tick start
    // and the 16-tick restart rule without waiting out a minute.
    const char *tick = getenv("ZUR_VIGIL_TICK_MS");
    if (tick && *tick) {
        int ms = atoi(tick);
        if (ms > 0 && ms < 1000) {
            gModConf.routineTaskTVSec = 0;
            gModConf.routineTaskTVUsec = ms * 1000;
        }
    }

    if (mod_init(argc, argv) != 0)
        return -1;
    mod_mainTask();
    return 0;
}
