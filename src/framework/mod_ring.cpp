// The three command rings of the module record. Each has one producer and one
// consumer thread (the thread build's message hook feeds its task threads), so
// the producer writes only the write index and the consumer only the read
// index, each published with release order after its entry work.
#include <cstddef>

#include "mod_common.h"

namespace {

int ringAdd(THREAD_TASK_T *ring, int *rIdx, int *wIdx, int cmd, int dataLen, void *data)
{
    int w = __atomic_load_n(wIdx, __ATOMIC_RELAXED);
    int r = __atomic_load_n(rIdx, __ATOMIC_ACQUIRE);
    int next = (w + 1) % TASK_CMD_NUM;
    if (next == r)
        return -1;
    ring[w].taskCmd = cmd;
    if (dataLen <= 0) {
        ring[w].dataLen = 0;
        ring[w].data = NULL;
    } else {
        ring[w].dataLen = dataLen;
        ring[w].data = data;
    }
    __atomic_store_n(wIdx, next, __ATOMIC_RELEASE);
    return w;
}

int ringGet(int *rIdx, int *wIdx)
{
    int r = __atomic_load_n(rIdx, __ATOMIC_RELAXED);
    int w = __atomic_load_n(wIdx, __ATOMIC_ACQUIRE);
    if (r == w)
        return -1;
    // The entry at r stays untouched until the next get moves the read index
    // on: the producer stops one short of it.
    __atomic_store_n(rIdx, (r + 1) % TASK_CMD_NUM, __ATOMIC_RELEASE);
    return r;
}

void ringClean(int *rIdx, int *wIdx)
{
    __atomic_store_n(rIdx, 0, __ATOMIC_RELEASE);
    __atomic_store_n(wIdx, 0, __ATOMIC_RELEASE);
}

}  // namespace

int common_addRoutineTaskCommand(int cmd, int dataLen, void *data)
{
    return ringAdd(gModConf.routineTaskCmd, &gModConf.routineTaskCmdRIdx, &gModConf.routineTaskCmdWIdx, cmd,
                   dataLen, data);
}

int common_getRoutineTaskCommand(void)
{
    return ringGet(&gModConf.routineTaskCmdRIdx, &gModConf.routineTaskCmdWIdx);
}

void common_cleanRoutineTaskCommand(void)
{
    ringClean(&gModConf.routineTaskCmdRIdx, &gModConf.routineTaskCmdWIdx);
}

int common_addBackgroundTaskCommand(int cmd, int dataLen, void *data)
{
    return ringAdd(gModConf.backgroundTaskCmd, &gModConf.backgroundTaskCmdRIdx, &gModConf.backgroundTaskCmdWIdx,
                   cmd, dataLen, data);
}

int common_getBackgroundTaskCommand(void)
{
    return ringGet(&gModConf.backgroundTaskCmdRIdx, &gModConf.backgroundTaskCmdWIdx);
}

void common_cleanBackgroundTaskCommand(void)
{
    ringClean(&gModConf.backgroundTaskCmdRIdx, &gModConf.backgroundTaskCmdWIdx);
}

int common_addExceptionCommand(int cmd, int dataLen, void *data)
{
    return ringAdd(gModConf.exceptionCmd, &gModConf.exceptionCmdRIdx, &gModConf.exceptionCmdWIdx, cmd, dataLen,
                   data);
}

int common_getExceptionCommand(void)
{
    return ringGet(&gModConf.exceptionCmdRIdx, &gModConf.exceptionCmdWIdx);
}

void common_cleanExceptionCommand(void)
{
    ringClean(&gModConf.exceptionCmdRIdx, &gModConf.exceptionCmdWIdx);
}
