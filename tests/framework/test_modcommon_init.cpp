// mod_init in this process, then a short run of the loop: the task timers'
// periods, the main tick's floor, the debug level without options, and sends
// from the init hook finding no bus connection.
#include <gtest/gtest.h>
#include <sys/shm.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "device_info.h"
#include "ipcshm.h"
#include "mod_common.h"
#include "zur_test_env.h"

namespace {

int g_initSend = -99;
int g_routineCalls;

int initHook(void)
{
    int32_t v = 1;
    g_initSend = common_vorxSendMessage(MODULE_MAIN, 0x7000, 4, &v);
    return 0;
}

int routineHook(void)
{
    if (++g_routineCalls == 20)
        uv_stop(socketLoop());
    return 0;
}

TEST(ModInit, StartsServicesAndTimers)
{
    ZurTestEnv env;
    std::filesystem::copy_file(std::string(getenv("ZUR_SOURCE_DIR") ? getenv("ZUR_SOURCE_DIR") : ".") +
                                   "/etc/DeviceInfo.xml",
                               env.path("/zur/DeviceInfo.xml"));
    memset(&gModConf, 0, sizeof(gModConf));
    gModConf.moduleName = "EXAMPLE";
    gModConf.moduleID = (MODULE_ID)31;
    gModConf.mainTaskTVUsec = 100000;  // asks for 0.1 s, gets 0.5 s
    gModConf.routineTaskTVUsec = 500;  // 0 s 500 us: 1 ms
    gModConf.backgroundTaskTVSec = 1;
    gModConf.moduleInitialFunc = initHook;
    gModConf.moduleRoutineTaskFunc = routineHook;
    char arg0[] = "mod_example_inprocess";
    char *argv[] = {arg0, nullptr};

    ASSERT_EQ(mod_init(1, argv), 0);
    EXPECT_EQ(gModConf.debugMode, 1) << "no option word: level 1";
    EXPECT_STREQ(gModConf.progressName, "mod_example_inprocess");
    EXPECT_EQ(g_initSend, 0) << "the bus is not connected while the init hook runs";

    ASSERT_NE(mod_getTimer(MOD_TIMER_ROUTINE), nullptr);
    EXPECT_EQ(uv_timer_get_repeat(mod_getTimer(MOD_TIMER_ROUTINE)), 1u);
    ASSERT_NE(mod_getTimer(MOD_TIMER_BACKGROUND), nullptr);
    EXPECT_EQ(uv_timer_get_repeat(mod_getTimer(MOD_TIMER_BACKGROUND)), 1000u);
    EXPECT_EQ(mod_getTimer(MOD_TIMER_EXCEPTION), nullptr);

    ASSERT_NE(gModConf.gSharedMemoryCom, nullptr);
    ASSERT_NE(gModConf.gpRawDataBuffer, nullptr);
    const auto &m = gDeviceInfo.ram.shm;
    size_t total = (size_t)m.codec_buffer_size + m.rtspc_buffer_size + m.fs_buffer_size + m.playback_buffer_size +
                   m.search_buffer_size + m.remote_buffer_size;
    struct shmid_ds ds;
    int id = shmget(zur_shm_key(SHM_BUFFER_KEY), 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, total);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0666);

    // The loop runs until the routine hook has been called 20 times.
    mod_mainTask();
    EXPECT_EQ(g_routineCalls, 20);
    ASSERT_NE(mod_getTimer(MOD_TIMER_MAIN), nullptr);
    EXPECT_EQ(uv_timer_get_repeat(mod_getTimer(MOD_TIMER_MAIN)), 500u);

    std::ifstream start(env.path("/zur/.start.log"));
    std::string line;
    std::getline(start, line);
    EXPECT_EQ(line.rfind("modus EXAMPLE         20", 0), 0u) << line;
}

}  // namespace
