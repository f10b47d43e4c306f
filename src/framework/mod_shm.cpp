// Attaching the two shared-memory segments: the firmware's common block and the
// raw data buffer with its six areas. Created by the first process that asks
// (mode 0666), never detached, removed or cleared here.
#include <errno.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "device_info.h"
#include "ipcshm.h"
#include "mod_common.h"

int common_getShareMemory(void)
{
    dbgmsg("sizeof(SHARED_MEMORY_COMMON) : %d\n", SHARED_MEMORY_COMMON_SIZE);
    int headerKey = zur_shm_key(SHM_HEADER_KEY);
    int id = zkr_shmget((key_t)headerKey, SHARED_MEMORY_COMMON_SIZE, IPC_CREAT | 0666);
    if (id < 0) {
        errmsg("error in shmget: %m(%d). shm_header_key=%d\n", errno, headerKey);
        return -1;
    }
    void *p = zkr_shmat(id, NULL, 0);
    if (p == (void *)-1) {
        errmsg("error in shmat: %m(%d).  shm_id=%d\n", errno, id);
        return -1;
    }
    gModConf.gSharedMemoryCom = (SHARED_MEMORY_COMMON *)p;
    dbgmsg("map share memory success\n");

    const auto &shm = gDeviceInfo.ram.shm;
    size_t total = (size_t)shm.codec_buffer_size + shm.rtspc_buffer_size + shm.fs_buffer_size +
                   shm.playback_buffer_size + shm.search_buffer_size + shm.remote_buffer_size;
    int bufferKey = zur_shm_key(SHM_BUFFER_KEY);
    id = zkr_shmget((key_t)bufferKey, total, IPC_CREAT | 0666);
    if (id < 0) {
        errmsg("Cannot get Live Data buffer...%m(%d), shm_buffer_key=%d\n", errno, bufferKey);
        return -1;
    }
    p = zkr_shmat(id, NULL, 0);
    if (p == (void *)-1) {
        errmsg("Cannot allocate Live Data buffer... %m(%d), shm_id = %d\n", errno, id);
        return -1;
    }
    gModConf.gpRawDataBuffer = (UINT8 *)p;
    infomsg("Shared Memory Init....Done\n");
    return 0;
}

int common_getRawDataBuffer(void)
{
    return common_getShareMemory();
}
