// Frame assembly of the H.264 and H.265 depacketisers and their parameter-set
// buffer.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "media_nal.h"

// Only the size is reset; the old bytes stay but are out of reach for the functions below. A size
// of 0 also makes media_nal_process call seedFromSdp at the next intra picture start.
void media_psbuf_clear(LIBRTSPC_INFO_STRU *client)
{
    client->fSps_PpsSize = 0;
}

int media_psbuf_set(LIBRTSPC_INFO_STRU *client, const UINT8 *nal, int len)
{
    if (len < 0 || len + RTSPC_START_CODE_LEN > MAXSPSPPSBUF)
        return -1;
    memcpy(client->sps_pps_buf, RTSPC_START_CODE, RTSPC_START_CODE_LEN);
    memcpy(client->sps_pps_buf + RTSPC_START_CODE_LEN, nal, len);
    client->fSps_PpsSize = len + RTSPC_START_CODE_LEN;
    return 0;
}

int media_psbuf_append(LIBRTSPC_INFO_STRU *client, const UINT8 *nal, int len)
{
    // Tested before any write, so a set that does not fit leaves the earlier ones usable.
    if (len < 0 || client->fSps_PpsSize + len + RTSPC_START_CODE_LEN > MAXSPSPPSBUF)
        return -1;
    UINT8 *p = client->sps_pps_buf + client->fSps_PpsSize;
    memcpy(p, RTSPC_START_CODE, RTSPC_START_CODE_LEN);
    memcpy(p + RTSPC_START_CODE_LEN, nal, len);
    client->fSps_PpsSize += len + RTSPC_START_CODE_LEN;
    return 0;
}

int media_psbuf_find(const LIBRTSPC_INFO_STRU *client, int hevc, int type, const UINT8 **nal, int *len)
{
    const UINT8 *buf = client->sps_pps_buf;
    int size = client->fSps_PpsSize;
    if (size > MAXSPSPPSBUF)
        size = MAXSPSPPSBUF;
    int i = 0;
    while (i + RTSPC_START_CODE_LEN <= size) {
        if (memcmp(buf + i, RTSPC_START_CODE, RTSPC_START_CODE_LEN) != 0) {
            i++;
            continue;
        }
        int start = i + RTSPC_START_CODE_LEN;
        int end = start;
        while (end + RTSPC_START_CODE_LEN <= size && memcmp(buf + end, RTSPC_START_CODE, RTSPC_START_CODE_LEN) != 0)
            end++;
        // No further start code fits, so the last unit runs to the end of the buffer, including
        // the tail the loop could not compare.
        if (end + RTSPC_START_CODE_LEN > size)
            end = size;
        // Two start codes in a row enclose no header byte to read, so an empty unit is skipped.
        if (end > start) {
            // H.265 keeps the type in bits 1 to 6 of the first byte (0x42 gives 33), H.264 in the
            // low five bits (0x67 gives 7).
            int t = hevc ? (buf[start] >> 1) & 0x3F : buf[start] & 0x1F;
            if (t == type) {
                *nal = buf + start;
                *len = end - start;
                return 0;
            }
        }
        i = end;
    }
    return -1;
}

int media_nal_continues_picture(const MEDIA_NAL_CODEC *codec, const UINT8 *nal, int len)
{
    // The length test comes first so that the header and the byte behind it can be read.
    if (!nal || len <= codec->nalHeaderLen || !codec->isIntraSlice(nal))
        return 0;
    return (nal[codec->nalHeaderLen] & 0x80) == 0;
}

namespace {

// The bytes stay in videoShm; a size of 0 is what marks that no frame is open.
void media_nal_discard(LIBRTSPC_INFO_STRU *client)
{
    client->fFrameSize = 0;
}

// Must run while videoShm still holds the whole frame; clearing the size afterwards lets the next
// start begin without an incomplete-frame warning.
void media_nal_deliver(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, int frameType)
{
    struct timeval tv = {0, 0};
    librtspc_GetVideoTimeFromTimestamp(client, hdr->timestamp, &tv);
    int sec = (int)tv.tv_sec, msec = (int)(tv.tv_usec / 1000);
    rtspc_saveVideo(client, client->fFrameSize, client->videoShm, frameType,
                    client->rtspPara.sdp_para.video_para.frame_rate, client->fWidth, client->fHeight, sec, msec, sec,
                    msec);
    client->fFrameSize = 0;
}

} // namespace

// fFrameSize and video_seqNo link one call to the next. A NAL unit that fits one packet passes
// begins and completes together. At a start, data must open with the NAL header, because the slice
// test reads it.
int media_nal_process(LIBRTSPC_INFO_STRU *client, const MEDIA_NAL_CODEC *codec, int intra, RTP_HEADER_INFO *hdr,
                      int begins, int completes, const UINT8 *data, int len)
{
    const char *kind = intra ? "I" : "P";
    UINT32 eid = client->dwEID;

    if (begins) {
        if (client->fFrameSize != 0) {
            warnmsg("Previous frame not complete %d bytes (eid:%u).\n", client->fFrameSize, eid);
            printf("Previous frame not complete %d bytes (eid:%u).\n", client->fFrameSize, eid);
            media_nal_discard(client);
        }
        client->video_seqNo = hdr->seqNo;
        if (intra && !media_nal_continues_picture(codec, data, len)) {
            // The SDP is asked only while no parameter sets are stored; sets already in the buffer
            // are used as they are.
            if (client->fSps_PpsSize == 0 && codec->seedFromSdp && codec->seedFromSdp(client) < 0) {
                // No frame is left open: its later fragments would make a
                // headless intra frame.
                media_nal_discard(client);
                return -1;
            }
            memcpy(client->videoShm, client->sps_pps_buf, client->fSps_PpsSize);
            client->fFrameSize = client->fSps_PpsSize;
        }
        memcpy(client->videoShm + client->fFrameSize, RTSPC_START_CODE, RTSPC_START_CODE_LEN);
        client->fFrameSize += RTSPC_START_CODE_LEN;
    } else {
        if (client->fFrameSize == 0) {
            // The frame's start was lost, or the frame was already discarded.
            dbgmsg("%s-frame fragment %u without its frame start dropped (eid:%u).\n", kind, hdr->seqNo, eid);
            return -1;
        }
        // The cast makes the sequence number wrap: after 65535 the next expected value is 0, not
        // 65536.
        if ((UINT16)(client->video_seqNo + 1) != hdr->seqNo) {
            warnmsg("%s-Frame not continue %d %d (eid:%u).\n", kind, client->video_seqNo, hdr->seqNo, eid);
            printf("%s-Frame not continue %d %d (eid:%u).\n", kind, client->video_seqNo, hdr->seqNo, eid);
            media_nal_discard(client);
            return -1;
        }
    }
    client->video_seqNo = hdr->seqNo;

    // The sum must stay below MAX_FRAME_SIZE; reaching it exactly already discards the frame.
    if (client->fFrameSize + len >= MAX_FRAME_SIZE) {
        warnmsg("%s-frame too large %d+%d bytes (eid:%u).\n", kind, client->fFrameSize, len, eid);
        if (intra || codec->printPTooLarge)
            printf("%s-frame too large %d+%d bytes (eid:%u).\n", kind, client->fFrameSize, len, eid);
        media_nal_discard(client);
        return -1;
    }
    memcpy(client->videoShm + client->fFrameSize, data, len);
    client->fFrameSize += len;
    // The slice test reads the front of videoShm because data may be a last fragment without a NAL
    // header. With parameter sets in front, the first unit there is no intra slice, so the frame
    // keeps the intra type.
    if (completes) {
        // A later slice of an intra picture went in without the parameter
        // sets, behind the start code alone.
        int cont = intra && media_nal_continues_picture(codec, (const UINT8 *)client->videoShm + RTSPC_START_CODE_LEN,
                                                        client->fFrameSize - RTSPC_START_CODE_LEN);
        media_nal_deliver(client, hdr, intra && !cont ? codec->frameTypeI : codec->frameTypeP);
    }
    return 0;
}
