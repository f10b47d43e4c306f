// The uploader's audio: the PSIA upload writes each block as it comes, the
// CGI upload holds up to AUDIO_BUFFER_SIZE bytes and writes them in pieces.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "libtwa.h"

namespace {

// Whether len more bytes may go on the upload: within the declared body and
// the bound on what waits for the camera. A block beyond the body ends the
// upload, so the supervision starts the next one.
int mayWrite(LIBTWA_INFO_STRU *info, int len)
{
    if (info->uploaded + len > TWA_UPLOAD_LENGTH) {
        printf("two-way audio of eid %u: upload body of %d bytes complete\n", info->dwEID, TWA_UPLOAD_LENGTH);
        libtwa_stop(info);
        return 0;
    }
    size_t queued = socketQueuedSize(info->httpPara.socket_fd);
    if (queued + (size_t)len > TWA_MAX_QUEUED) {
        warnmsg("two-way audio of eid %u: camera takes no audio, %d bytes dropped (%zu queued)\n", info->dwEID, len,
                queued);
        return 0;
    }
    return 1;
}

}  // namespace

int send_audio_packets(LIBTWA_INFO_STRU *info, const uint8_t *data, int len)
{
    if (!mayWrite(info, len))
        return -1;
    for (int pos = 0; pos < len; pos += AUDIO_PACKET_SIZE) {
        int n = len - pos < AUDIO_PACKET_SIZE ? len - pos : AUDIO_PACKET_SIZE;
        if (libhttp_write(info->httpPara.socket_fd, data + pos, n) != 0)
            return -1;
        info->uploaded += n;
    }
    return 0;
}

int libtwa_putAudioInputData(LIBTWA_INFO_STRU *info, const char *data, int len)
{
    if (!info || info->startFlag != 1)
        return -1;
    if (!data || len <= 0)
        return 0;
    if (info->protocol == TWA_PROTOCOL_BREVANTIS) {
        if (mayWrite(info, len) && libhttp_write(info->httpPara.socket_fd, data, len) == 0)
            info->uploaded += len;
        return 0;
    }
    if (info->audio_buffered_size + len <= AUDIO_BUFFER_SIZE) {
        memcpy(info->audio_buffer + info->audio_buffered_size, data, (size_t)len);
        info->audio_buffered_size += len;
        return 0;
    }
    if (info->audio_buffered_size > 0) {
        send_audio_packets(info, info->audio_buffer, info->audio_buffered_size);
        info->audio_buffered_size = 0;
    }
    if (info->startFlag == 1 && len <= AUDIO_BUFFER_SIZE) {
        memcpy(info->audio_buffer, data, (size_t)len);
        info->audio_buffered_size = len;
    }
    return 0;
}
