// The bus wire format: a 20-byte header followed by at most 4096 payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#define VORX_MAX_DATA_LEN 4096
#define VORX_REGISTER 0xA001
#define VORX_UNREGISTER 0xA002
#define DIAG_MAIN_PROCESS_RESTART 0x3001
// Source ID of messages injected by the daemon's emitter; forwarded unchecked.
#define MODULE_VORX_EMITTER 0xA7A7
#define SIMPLE_BUS_SOCKPATH "/tmp/simple_bus.sock"
// Load-test switch files: the daemon picks the matching test routing table,
// a module of the thread build turns into a load generator or sink.
#define BENCHMARK1_FILE "/tmp/benchmark1"
#define BENCHMARK2_FILE "/tmp/benchmark2"
#define BENCHMARK3_FILE "/tmp/benchmark3"

typedef struct __attribute__((packed)) {
    int32_t srcModuleID;
    int32_t dstModuleID;
    int32_t msgID;
    int32_t dataLen;
    uint32_t chksum;
} SIMPLE_BUS_MESSAGE_T;
static_assert(sizeof(SIMPLE_BUS_MESSAGE_T) == 20, "bus header is 20 bytes");
static_assert(offsetof(SIMPLE_BUS_MESSAGE_T, dataLen) == 12, "dataLen at 12");
static_assert(offsetof(SIMPLE_BUS_MESSAGE_T, chksum) == 16, "chksum at 16");

#define VORX_HEADER_LEN ((int)sizeof(SIMPLE_BUS_MESSAGE_T))

// s = src + dst + msgID + dataLen (32-bit wrap); checksum = s | (s << 14).
static inline uint32_t vorxGenerateMsgChksum(const SIMPLE_BUS_MESSAGE_T *h)
{
    uint32_t s = (uint32_t)h->srcModuleID + (uint32_t)h->dstModuleID + (uint32_t)h->msgID +
                 (uint32_t)h->dataLen;
    return s | (s << 14);
}

// Nonzero when the header's checksum is wrong.
static inline int vorxCheckMsg(const SIMPLE_BUS_MESSAGE_T *h)
{
    return h->chksum != vorxGenerateMsgChksum(h);
}

// Payload of DIAG_MAIN_PROCESS_RESTART: sent to MODULE_MAIN on every new bus connection.
typedef struct __attribute__((packed)) {
    int32_t time;          // seconds since the epoch when the connection came up
    char moduleName[32];   // the sender's row of moduleNameList, NUL-terminated
} Process_Restart_Info;
static_assert(sizeof(Process_Restart_Info) == 36, "Process_Restart_Info is 36 bytes");
