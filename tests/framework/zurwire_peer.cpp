// The C++ side of the Python wire library's self-test: packs records with
// the shared headers, or parses records that Python packed.
//   zurwire_peer layout   prints sizes and offsets
//   zurwire_peer emit     writes one bus message and one log record
//   zurwire_peer check    reads one bus message and one log record, prints their fields
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "brevantis.h"
#include "simple_bus_extern.h"

// Exchanges raw structs over stdin and stdout, so both sides must agree on sizes, offsets and byte
// order. The first argument picks the mode; emit and check use the same order, a header and then
// as many bytes as its length field says, once for the bus message and once for the log record.
// readAll loops because a pipe may hand over fewer bytes than asked, and gives false at end of
// input or on an error.
static bool readAll(void *p, size_t n)
{
    char *b = static_cast<char *>(p);
    while (n > 0) {
        ssize_t r = read(0, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= (size_t)r;
    }
    return true;
}

int main(int argc, char **argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "layout") {
        printf("bus_header=%zu\nbus_dataLen=%zu\nbus_chksum=%zu\n", sizeof(SIMPLE_BUS_MESSAGE_T),
               offsetof(SIMPLE_BUS_MESSAGE_T, dataLen), offsetof(SIMPLE_BUS_MESSAGE_T, chksum));
        printf("logs_header=%d\nlogs_lineNo=%zu\nlogs_moduleID=%zu\nlogs_msgLevel=%zu\nlogs_msgLen=%zu\n"
               "logs_logTime=%zu\nlogs_max=%d\nlogs_magic=%u\nrestart_info=%zu\n",
               LOGS_HEADER_SIZE, offsetof(LOGS_T, lineNo), offsetof(LOGS_T, moduleID), offsetof(LOGS_T, msgLevel),
               offsetof(LOGS_T, msgLen), offsetof(LOGS_T, logTime), LOGS_MAX_DATA_LEN, LOGS_MAGIC,
               sizeof(Process_Restart_Info));
        return 0;
    }
    if (mode == "emit") {
        unsigned char payload[41];
        // From i = 37 the product no longer fits a byte and the cast keeps the low 8 bits: 259
        // becomes 3.
        for (int i = 0; i < 41; i++)
            payload[i] = (unsigned char)(i * 7);
        SIMPLE_BUS_MESSAGE_T h = {32, 1, 2, 41, 0};
        // Needs the other fields set first; the checksum field itself is still 0 here.
        h.chksum = vorxGenerateMsgChksum(&h);
        fwrite(&h, sizeof h, 1, stdout);
        fwrite(payload, sizeof payload, 1, stdout);
        LOGS_T r;
        memset(&r, 0, sizeof r);
        r.magic = LOGS_MAGIC;
        snprintf(r.filename, sizeof r.filename, "%s", "src/modules/x/mod_feedpull.cpp");
        snprintf(r.function, sizeof r.function, "%s", "feedpull_routineTask");
        r.lineNo = 123;
        r.moduleID = 32;
        r.msgLevel = 3;
        r.logTime.tv_sec = 1700000000;
        r.logTime.tv_usec = 654321;
        const char *text = "stream 1 connected\n";
        r.msgLen = (int32_t)strlen(text);
        memcpy(r.data, text, (size_t)r.msgLen);
        // Only the used part of data is written, here the header and 19 bytes of text without a
        // NUL.
        fwrite(&r, (size_t)(LOGS_HEADER_SIZE + r.msgLen), 1, stdout);
        return 0;
    }
    if (mode == "check") {
        SIMPLE_BUS_MESSAGE_T h;
        // The length is checked before it sizes the next read, because payload holds at most
        // VORX_MAX_DATA_LEN bytes. A length of 0 is accepted and reads nothing.
        if (!readAll(&h, sizeof h) || h.dataLen < 0 || h.dataLen > VORX_MAX_DATA_LEN)
            return 2;
        char payload[VORX_MAX_DATA_LEN];
        if (!readAll(payload, (size_t)h.dataLen))
            return 2;
        printf("src=%d dst=%d msg=%d len=%d chksum_ok=%d payload=%.*s\n", h.srcModuleID, h.dstModuleID, h.msgID,
               h.dataLen, !vorxCheckMsg(&h), h.dataLen, payload);
        LOGS_T r;
        if (!readAll(&r, (size_t)LOGS_HEADER_SIZE) || r.msgLen < 0 || r.msgLen > LOGS_MAX_DATA_LEN ||
            !readAll(r.data, (size_t)r.msgLen))
            return 2;
        // The precisions bound each string, as neither the 40-byte names nor the text need end in
        // a NUL.
        printf("magic_ok=%d file=%.40s func=%.40s line=%d module=%d level=%d time=%d.%06d text=%.*s\n",
               r.magic == LOGS_MAGIC, r.filename, r.function, r.lineNo, r.moduleID, r.msgLevel, r.logTime.tv_sec,
               r.logTime.tv_usec, r.msgLen, r.data);
        return 0;
    }
    fprintf(stderr, "usage: zurwire_peer layout|emit|check\n");
    return 2;
}
