// mod_feedpull, the stream ingest module (module 32): pulls the cameras'
// streams into the stream client area of shared memory and announces every
// frame on the bus.
#include <cstdio>

#include "feedpull_shm.h"
#include "mod_feedpull.h"

int main(int argc, char **argv)
{
    // The console table and the clients' lines are read as they come.
    setvbuf(stdout, NULL, _IOLBF, 0);
    feedpull_setModuleRecord();
    if (mod_init(argc, argv) != 0) {
        errmsg("mod_init error\n");
        return -1;
    }
    feedpull_shm_init(gModConf.gpRawDataBuffer);
    mod_mainTask();
    return 0;
}
