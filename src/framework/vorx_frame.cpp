// The bus frame reader: cuts complete messages off the front of the receive
// buffer. Kept apart from the socket code so it can be fuzzed on its own.
#include <cstring>

#include "mod_common.h"

int vorx_readFrames(char *buf, int inbuff, time_t now, vorx_dispatch_func dispatch)
{
    int off = 0;
    while (inbuff - off >= VORX_HEADER_LEN) {
        SIMPLE_BUS_MESSAGE_T h;
        memcpy(&h, buf + off, sizeof(h));  // the buffer gives no alignment
        if (h.dataLen < 0 || h.dataLen > VORX_MAX_DATA_LEN) {
            errmsg("Message length too large %d.\n", h.dataLen);
            return inbuff;
        }
        if (inbuff - off < VORX_HEADER_LEN + h.dataLen)
            break;
        if (vorxCheckMsg(&h)) {
            errmsg("Message checksum error.\n");
            return inbuff;
        }
        if (dispatch)
            dispatch(h, buf + off + VORX_HEADER_LEN, now);
        off += VORX_HEADER_LEN + h.dataLen;
    }
    return off;
}

int vorx_buildFrame(char *out, int dstModuleID, int msgID, int dataLen, const void *data)
{
    const char *name = gModConf.moduleName ? gModConf.moduleName : "";
    if (dstModuleID < 0 || dstModuleID > 255) {
        errmsg("[%s] dst module(%d) >= 256\n", name, dstModuleID);
        return -1;
    }
    // Every receiver drops a frame announcing more than 4096 bytes and the
    // daemon would discard what is queued behind it, so it never leaves.
    if (dataLen < 0 || dataLen > VORX_MAX_DATA_LEN || (dataLen > 0 && !data)) {
        errmsg("[%s] data len %d out of range 0..%d, message 0x%04x not sent\n", name, dataLen, VORX_MAX_DATA_LEN,
               msgID & 0xFFFF);
        return -1;
    }
    if (dataLen > VORX_MAX_DATA_LEN - 1)
        warnmsg("[%s] data len >= %d, are you sure it is correct?\n", name, VORX_MAX_DATA_LEN);
    SIMPLE_BUS_MESSAGE_T h;
    h.srcModuleID = (int32_t)gModConf.moduleID;
    h.dstModuleID = dstModuleID;
    h.msgID = msgID & 0xFFFF;  // the low 16 bits carry the meaning
    h.dataLen = dataLen;
    h.chksum = vorxGenerateMsgChksum(&h);
    memcpy(out, &h, sizeof(h));
    if (dataLen > 0)
        memcpy(out + VORX_HEADER_LEN, data, (size_t)dataLen);
    return VORX_HEADER_LEN + dataLen;
}

void vorx_buildRestartInfo(Process_Restart_Info *info)
{
    memset(info, 0, sizeof(*info));
    info->time = (int32_t)zur_time();
    int id = (int)gModConf.moduleID;
    const char *row = (id >= 0 && id < MODULE_MAX_NUM) ? moduleNameList[id] : "";
    strncpy(info->moduleName, row, sizeof(info->moduleName) - 1);
}
