// JPEG packetiser (RFC 2435): the scan data behind the main JPEG header, the
// quantization tables in-band in the first packet (Q 255), and the restart
// marker header when the picture has a restart interval.
#include "liveMedia/rtp_packetiser.h"

#include <cstring>

#define JPEG_MAIN_HEADER_LEN 8
#define JPEG_RESTART_HEADER_LEN 4
#define JPEG_QT_HEADER_LEN 4
#define JPEG_TYPE_RESTART 64

static inline int rd16(const uint8_t *p)
{
    return (p[0] << 8) | p[1];
}

// Walks the marker segments up to the start of scan. Tables 0 and 1 are
// taken from any table segment (one segment may hold both), with their own
// precision; the first frame header gives size and sampling.
int get_jpg_parameters(const uint8_t *frame, int len, JPEG_QUANT *q)
{
    if (!frame || !q)
        return -1;
    q->fDataOffset = 0;
    q->fpQTable = q->quantizationTables;
    q->fQTLen = 0;
    q->fQTLuma = q->fQTCroma = 0;
    q->fType = 0;
    q->fQfactor = 0;
    q->fWidth = q->fHeight = 0;
    q->fQPrec = 0;
    q->fRestartInterval = 0;
    int tableOff[2] = {0, 0}, tableLen[2] = {0, 0};
    int sof = 0;
    int pos = 2;  // behind SOI
    while (pos + 4 <= len) {
        if (frame[pos] != 0xFF) {
            pos++;
            continue;
        }
        int marker = frame[pos + 1];
        if (marker == 0xFF) {  // fill byte
            pos++;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;  // no length
            continue;
        }
        int segLen = rd16(frame + pos + 2);
        int seg = pos + 4, segEnd = pos + 2 + segLen;
        if (segLen < 2 || segEnd > len)
            break;
        if (marker == 0xDB) {
            for (int p = seg; p < segEnd;) {
                int prec = frame[p] >> 4, id = frame[p] & 0x0F;
                int n = prec ? 128 : 64;
                if (p + 1 + n > segEnd)
                    break;
                if (id < 2 && !tableLen[id]) {
                    tableOff[id] = p + 1;
                    tableLen[id] = n;
                    if (prec)
                        q->fQPrec |= (uint8_t)(1 << id);
                }
                p += 1 + n;
            }
        } else if ((marker == 0xC0 || marker == 0xC1) && !sof && segLen >= 11) {
            sof = 1;
            q->fHeight = (uint8_t)(rd16(frame + seg + 1) / 8);
            q->fWidth = (uint8_t)(rd16(frame + seg + 3) / 8);
            q->fType = frame[seg + 7] == 0x22 ? 1 : 0;
        } else if (marker == 0xDD && segLen >= 4) {
            q->fRestartInterval = (uint16_t)rd16(frame + seg);
        } else if (marker == 0xDA) {
            q->fDataOffset = (uint32_t)segEnd;
            break;
        }
        pos = segEnd;
    }
    if (tableLen[0]) {
        q->fQfactor = 255;
        q->fQTLuma = (uint16_t)tableOff[0];
        q->fQTCroma = (uint16_t)tableOff[1];
        memcpy(q->quantizationTables, frame + tableOff[0], (size_t)tableLen[0]);
        if (tableLen[1])
            memcpy(q->quantizationTables + tableLen[0], frame + tableOff[1], (size_t)tableLen[1]);
        q->fQTLen = (uint16_t)(tableLen[0] + tableLen[1]);
    }
    if (q->fRestartInterval)
        q->fType |= JPEG_TYPE_RESTART;
    return 0;
}

// The frame's scan data behind the main header (with the fragment offset of
// each packet's first scan byte), the restart header, and in the first packet
// the table header with the tables when Q is 128 or more.
static void cutJpeg(RTP_FRAME_CUT *cut, const RTSP_FRAME_DATA *frame)
{
    JPEG_QUANT *q = &cut->jpeg;
    const uint8_t *d = frame->frameData;
    int len = (int)frame->datalen;
    get_jpg_parameters(d, len, q);
    if (q->fDataOffset == 0 || len <= (int)q->fDataOffset)
        return;
    const uint8_t *scan = d + q->fDataOffset;
    int scanLen = len - (int)q->fDataOffset;
    int offset = 0;
    while (offset < scanLen) {
        uint8_t h[RTP_PIECE_PREFIX_MAX];
        uint8_t *p = h;
        p[0] = 0;  // type-specific
        p[1] = (uint8_t)(offset >> 16);
        p[2] = (uint8_t)(offset >> 8);
        p[3] = (uint8_t)offset;
        p[4] = q->fType;
        p[5] = q->fQfactor;
        p[6] = q->fWidth;
        p[7] = q->fHeight;
        p += JPEG_MAIN_HEADER_LEN;
        if (q->fRestartInterval) {
            // Fragments need not start on restart intervals: first and last bits set, count 0x3FFF.
            p[0] = (uint8_t)(q->fRestartInterval >> 8);
            p[1] = (uint8_t)q->fRestartInterval;
            p[2] = 0xFF;
            p[3] = 0xFF;
            p += JPEG_RESTART_HEADER_LEN;
        }
        int tables = 0;
        if (offset == 0 && q->fQfactor >= 128) {
            p[0] = 0;
            p[1] = q->fQPrec;
            p[2] = (uint8_t)(q->fQTLen >> 8);
            p[3] = (uint8_t)q->fQTLen;
            p += JPEG_QT_HEADER_LEN;
            tables = q->fQTLen;
        }
        int room = MAX_RTP_LEN - RTP_HEADER_LEN - (int)(p - h) - tables;
        int n = scanLen - offset < room ? scanLen - offset : room;
        if (rtpCutAdd(cut, h, (int)(p - h), tables ? q->quantizationTables : nullptr, tables, scan + offset, n,
                      offset + n == scanLen, 0) < 0)
            return;
        offset += n;
    }
}

int process_jpeg_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info, JPEG_QUANT *q)
{
    RTP_FRAME_CUT *cut = rtpCutFound(frame, RTP_CUT_JPEG);
    if (!cut) {
        cut = rtpCutStart(frame, RTP_CUT_JPEG, nullptr);
        cutJpeg(cut, frame);
    }
    // The viewer keeps the layout of the last picture it was sent.
    if (q) {
        *q = cut->jpeg;
        q->fpQTable = q->quantizationTables;
    }
    rtpSendCut(session, info, VIDEO_QUEUE, cut);
    return 0;
}
