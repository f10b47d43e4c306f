// Audio depacketiser: every RTP packet is one G.711 u-law block; 16-bit
// linear PCM and A-law are converted on the way.
#include <cstdio>

#include "brevantis.h"
#include "media_depack.h"

int media_audio_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len)
{
    if (len < 0 || !client || !hdr) {
        printf("media_audio_GetFrame invalid arguments len=%d....\n", len);
        return -1;
    }
    if (len == 0 || !payload) {
        warnmsg("empty audio payload dropped (eid:%u).\n", client->dwEID);
        return 0;
    }
    if (len + 4 > AUDIO_BUF_SIZE) {
        dbgmsg("audio payload of %d bytes too large, dropped (eid:%u).\n", len, client->dwEID);
        return 0;
    }
    struct timeval tv = {0, 0};
    librtspc_GetAudioTimeFromTimestamp(client, hdr->timestamp, &tv);

    UINT8 *out = (UINT8 *)client->audioShm;
    int n = 0;
    switch (hdr->payload) {
    case PMT_L16_44K_C1: // one channel: every big-endian sample
        for (int i = 0; i + 1 < len; i += 2)
            out[n++] = Snack_Lin2Mulaw((int16_t)((payload[i] << 8) | payload[i + 1]));
        break;
    case PMT_L16_44K_C2: // two channels: the first of each pair
        for (int i = 0; i + 3 < len; i += 4)
            out[n++] = Snack_Lin2Mulaw((int16_t)((payload[i] << 8) | payload[i + 1]));
        break;
    case PMT_PCMA:
        for (int i = 0; i < len; i++)
            out[n++] = alaw2ulaw(payload[i]);
        break;
    default: // PCMU, or a dynamic codec taken as it is
        for (int i = 0; i < len; i++)
            out[n++] = payload[i];
        break;
    }
    if (n == 0) {
        warnmsg("audio payload of %d bytes holds no whole sample, dropped (eid:%u).\n", len, client->dwEID);
        return 0;
    }
    int sec = (int)tv.tv_sec, msec = (int)(tv.tv_usec / 1000);
    rtspc_saveAudio(client, n, client->audioShm, sec, msec, sec, msec);
    return 0;
}
