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
