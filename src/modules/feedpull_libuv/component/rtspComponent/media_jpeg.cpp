// RTP/JPEG depacketiser (RFC 2435): rebuilds the JPEG header (JFIF, restart
// interval, quantisation tables, frame, Huffman tables, scan) from the RTP
// JPEG headers and appends the scan data of each packet.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "data_type/codec_type.h"
#include "media_depack.h"

namespace {

// Default quantisation tables of RFC 2435 Appendix A, zig-zag order.
const UINT8 jpeg_luma_quantizer[64] = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
    26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
    56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
    95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99,
};
const UINT8 jpeg_chroma_quantizer[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// Huffman tables of ITU-T T.81 Annex K.3: code-length counts, then symbols.
const UINT8 lum_dc_codelens[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The twelve symbols match the sum of the counts above (1 + 5 + 1 + 1 + 1 + 1 + 1 + 1). Counts and
// symbols have to change together, since a decoder reads as many symbols as the counts announce.
const UINT8 lum_dc_symbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// These counts add up to 162, of which 0x7d = 125 are 16-bit codes.
const UINT8 lum_ac_codelens[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const UINT8 lum_ac_symbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
};
const UINT8 chm_dc_codelens[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const UINT8 chm_dc_symbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const UINT8 chm_ac_codelens[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const UINT8 chm_ac_symbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
};

// Bytes of the rebuilt header besides the restart segment and the tables:
// SOI, APP0, two DQT headers, SOF0, the four DHT segments, SOS.
const int JPEG_FIXED_HEADER_LEN = 2 + 18 + 10 + 19 + (4 + 16 + 12) * 2 + (4 + 16 + 162) * 2 + 14;

// Writer into jpegNewHeader; the caller checked that everything fits.
struct HeaderOut {
    UINT8 *p;
    // Write position and byte count in one; after the last segment it becomes jpegNewHeaderLen.
    int n;
    void b(int v) { p[n++] = (UINT8)v; }
    // JPEG stores its 16-bit fields high byte first: a height of 1080 (0x0438) goes out as 04 38.
    void w16(int v)
    {
        b(v >> 8);
        b(v & 0xFF);
    }
    void bytes(const UINT8 *src, int len)
    {
        memcpy(p + n, src, len);
        n += len;
    }
    void marker(int m) { b(0xFF), b(m); }
};

void jpeg_dqt(HeaderOut *o, int id, const UINT8 *table, int len)
{
    o->marker(MARKER_DQT);
    // The segment length counts its own two bytes and the id byte but not the marker, so a 64-byte
    // table gives 67.
    o->w16(len + 3);
    o->b(id); // 8-bit precision, table id
    o->bytes(table, len);
}

// classId holds the table class in the high nibble (0 DC, 1 AC) and the table id in the low one.
// The scan header selects tables by these ids, so 0x00/0x10 serve luma and 0x01/0x11 serve chroma.
void jpeg_dht(HeaderOut *o, int classId, const UINT8 *codelens, const UINT8 *symbols, int nsymbols)
{
    o->marker(MARKER_DHT);
    // Two length bytes, the class byte, 16 counts and the symbols: 31 for a DC table, 181 for an
    // AC table.
    o->w16(2 + 1 + 16 + nsymbols);
    o->b(classId);
    o->bytes(codelens, 16);
    o->bytes(symbols, nsymbols);
}

// The 128 values of both default tables scaled for Q.
void jpeg_make_tables(int q, UINT8 out[128])
{
    // scale is a percentage: Q 50 gives 100 and leaves the tables as they are, Q 25 gives 200 and
    // doubles them, Q 75 gives 50 and turns a 16 into (16 * 50 + 50) / 100 = 8. Q is capped at 99
    // because 100 would bring the scale down to 0.
    int scale;
    if (q < 1)
        scale = 5000;
    else if (q < 50)
        scale = 5000 / q;
    else
        scale = 200 - 2 * (q > 99 ? 99 : q);
    for (int i = 0; i < 64; i++) {
        int lq = (jpeg_luma_quantizer[i] * scale + 50) / 100;
        int cq = (jpeg_chroma_quantizer[i] * scale + 50) / 100;
        // An 8-bit table entry must lie in 1..255. At Q 99 the scale is 2, so 16 rounds to 0 and
        // is raised to 1; at Q 1 it reaches 800 and is cut to 255.
        out[i] = (UINT8)(lq < 1 ? 1 : lq > 255 ? 255 : lq);
        // Chroma fills the second half, which is where the caller splits a two-table block.
        out[i + 64] = (UINT8)(cq < 1 ? 1 : cq > 255 ? 255 : cq);
    }
}

// Reads the 24-bit big-endian offset behind the first payload byte: 00 05 78 is 1400. It does no
// length check, so the payload must already be known to hold four bytes.
UINT32 jpeg_fragment_offset(const UINT8 *payload)
{
    return ((UINT32)payload[1] << 16) | ((UINT32)payload[2] << 8) | payload[3];
}

} // namespace

// Returns the number of payload bytes in front of the scan data, or -1. The client is written only
// after the checks have passed, so a rejected packet leaves the flags, the size and the rebuilt
// header of the current frame as they were.
int media_processJpegMainHeader(LIBRTSPC_INFO_STRU *client, const UINT8 *payload, int len, int marker)
{
    if (len < 8)
        return -1;
    UINT32 fragOffset = jpeg_fragment_offset(payload);
    int type = payload[4];
    int q = payload[5];
    // Dimensions travel in units of 8 pixels: 240 means 1920. One byte ends at 2040, and a zero is
    // taken as 2048.
    int width = payload[6] * 8;
    int height = payload[7] * 8;
    if (width == 0) {
        printf("jpeg: width=0, using 256 instead.\n");
        width = 256 * 8;
    }
    if (height == 0) {
        printf("jpeg: height=0, using 256 instead.\n");
        height = 256 * 8;
    }
    int hsize = 8;
    int dri = 0;
    // Types from 64 up carry a 4-byte restart header behind the 8-byte main header. Only its
    // interval is used; the other two bytes are skipped through hsize.
    if (type >= 64) {
        if (len <= 11) {
            printf("packetSize %d too small (<%d)\n", len, 12);
            return -1;
        }
        dri = media_rd16(payload + 8);
        hsize = 12;
    }
    // Only the fragment at offset 0 describes the frame. Later ones return before the table parse
    // and keep the header, width and height stored by the first, so their payload continues with
    // scan data right after hsize.
    if (fragOffset != 0) {
        client->fCurrentPacketBeginsFrame = 0;
        client->fCurrentPacketCompletesFrame = marker ? 1 : 0;
        return hsize;
    }

    // Has to live as long as tables, which may point here or into the payload until the bytes are
    // copied into the header.
    UINT8 defaults[128];
    const UINT8 *tables = nullptr;
    int tableLen = 0;
    // From 128 up the packet can bring its own tables behind a 4-byte header whose last two bytes
    // are the length. With type 1 and 128 table bytes, hsize ends at 8 + 4 + 128 = 140.
    if (q >= 128) {
        if (len < hsize + 4) {
            printf("packetSize %d too small (<%d)\n", len, hsize + 4);
            return -1;
        }
        if (payload[hsize] == 0) {
            int l = media_rd16(payload + hsize + 2);
            // The length comes from the sender, so it is compared with the packet before tables
            // points at the bytes.
            if (len < hsize + 4 + l) {
                printf("packetSize %d too small (<%d+%d)\n", len, hsize + 4, l);
                return -1;
            }
            tables = payload + hsize + 4;
            tableLen = l;
            hsize += 4 + l;
        }
    }
    if (!tables) {
        jpeg_make_tables(q, defaults);
        tables = defaults;
        tableLen = 128;
    }
    // The camera chooses the table length: the header must still fit.
    int need = JPEG_FIXED_HEADER_LEN + (dri ? 6 : 0) + tableLen;
    if (need > (int)sizeof client->jpegNewHeader) {
        warnmsg("jpeg: quantisation tables of %d bytes do not fit the header (eid:%u).\n", tableLen, client->dwEID);
        return -1;
    }
    // Up to 64 bytes are one table shared by all components; a longer block is cut in half, so 128
    // bytes give luma and chroma tables of 64 each.
    int numTables = tableLen <= 64 ? 1 : 2;

    HeaderOut o = {client->jpegNewHeader, 0};
    o.marker(MARKER_SOI);
    // The leading 0x00, 0x10 is the segment length, 16, which counts itself but not the marker;
    // the array must keep exactly that size.
    static const UINT8 app0[] = {0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    o.marker(MARKER_APP_FIRST);
    o.bytes(app0, sizeof app0);
    // An interval of 0 means no restart markers, so the segment is left out.
    if (dri != 0) {
        o.marker(MARKER_DRI);
        o.w16(4);
        o.w16(dri);
    }
    if (numTables == 1) {
        jpeg_dqt(&o, 0, tables, tableLen);
    } else {
        jpeg_dqt(&o, 0, tables, tableLen / 2);
        jpeg_dqt(&o, 1, tables + tableLen / 2, tableLen - tableLen / 2);
    }
    int chromaTable = numTables == 1 ? 0 : 1;
    o.marker(MARKER_SOF0);
    // 2 length bytes, 1 precision, 2 + 2 for the size, 1 component count and 3 * 3 component bytes
    // make 17.
    o.w16(17);
    o.b(8);
    // A frame header holds the height before the width.
    o.w16(height);
    o.w16(width);
    o.b(3);
    // The low type bit picks the luma sampling: 0x22 is 2x2 (4:2:0), 0x21 is 2x1 (4:2:2). Types 64
    // and 65 therefore sample like 0 and 1.
    o.b(1), o.b((type & 1) ? 0x22 : 0x21), o.b(0);
    o.b(2), o.b(0x11), o.b(chromaTable);
    o.b(3), o.b(0x11), o.b(chromaTable);
    jpeg_dht(&o, 0x00, lum_dc_codelens, lum_dc_symbols, sizeof lum_dc_symbols);
    jpeg_dht(&o, 0x10, lum_ac_codelens, lum_ac_symbols, sizeof lum_ac_symbols);
    jpeg_dht(&o, 0x01, chm_dc_codelens, chm_dc_symbols, sizeof chm_dc_symbols);
    jpeg_dht(&o, 0x11, chm_ac_codelens, chm_ac_symbols, sizeof chm_ac_symbols);
    // The selectors 0x00, 0x11, 0x11 tie luma to the Huffman tables with id 0 and both chroma
    // components to id 1, matching the ids written just before.
    static const UINT8 sos[] = {0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
    o.marker(MARKER_SOS);
    o.bytes(sos, sizeof sos);

    client->jpegNewHeaderLen = o.n;
    client->fWidth = width;
    client->fHeight = height;
    client->fCurrentPacketBeginsFrame = 1;
    client->fCurrentPacketCompletesFrame = marker ? 1 : 0;
    return hsize;
}

// fFrameSize carries the state between packets: 0 means no frame is open, otherwise it counts the
// header plus the scan bytes in videoShm. Returns 0 for a packet taken in, -1 for a dropped one.
int media_jpeg_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len)
{
    if (!client || !hdr || !payload || len <= 0) {
        printf("invalid arguments....");
        return -1;
    }
    int hsize = media_processJpegMainHeader(client, payload, len, hdr->mark);
    // An open frame is kept here; if scan bytes went missing with this packet, the offset check of
    // a later fragment finds the gap.
    if (hsize < 0)
        return -1;
    // Not negative, because the header parse has checked that len covers hsize.
    int scan = len - hsize;
    if (client->fCurrentPacketBeginsFrame) {
        // A new start silently replaces a frame whose marker packet did not arrive.
        client->fFrameSize = 0;
        memcpy(client->videoShm, client->jpegNewHeader, client->jpegNewHeaderLen);
        client->fFrameSize = client->jpegNewHeaderLen;
    } else {
        // A fragment must continue the frame exactly where it stands; after
        // a lost packet the frame is dropped until the next frame start.
        if (client->fFrameSize == 0)
            return -1;
        // Offsets count scan bytes only, so the rebuilt header is taken off: after two pieces of
        // 1400 bytes the next fragment must say 2800.
        UINT32 expected = (UINT32)(client->fFrameSize - client->jpegNewHeaderLen);
        if (jpeg_fragment_offset(payload) != expected) {
            warnmsg("jpeg fragment at %u, frame has %u bytes: frame dropped (eid:%u).\n",
                    jpeg_fragment_offset(payload), expected, client->dwEID);
            client->fFrameSize = 0;
            return -1;
        }
    }
    // A frame of exactly MAX_FRAME_SIZE is still accepted.
    if (client->fFrameSize + scan > MAX_FRAME_SIZE) {
        printf("media_jpeg_GetFrame (url:%s) Out of size! fFrameSize=%d (len-hdrSize)=%d\n",
               client->rtspPara.ip_addr, client->fFrameSize, scan);
        client->fFrameSize = 0;
        return -1;
    }
    memcpy(client->videoShm + client->fFrameSize, payload + hsize, scan);
    client->fFrameSize += scan;
    if (client->fCurrentPacketCompletesFrame) {
        struct timeval tv = {0, 0};
        librtspc_GetVideoTimeFromTimestamp(client, hdr->timestamp, &tv);
        int sec = (int)tv.tv_sec, msec = (int)(tv.tv_usec / 1000);
        rtspc_saveVideo(client, client->fFrameSize, client->videoShm, FRAME_TYPE_JPEG, 0, client->fWidth,
                        client->fHeight, sec, msec, sec, msec);
        // Closes the frame, so a stray later fragment is dropped until one with offset 0 arrives.
        client->fFrameSize = 0;
    }
    return 0;
}
