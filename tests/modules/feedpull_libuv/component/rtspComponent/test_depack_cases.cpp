// Hand-made packets for what a replay does not show: loss, reordering,
// padding, oversize and truncated packets, and the corners of each payload
// format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_type/codec_type.h"
#include "depack_sink.h"
#include "log_capture.h"

namespace {

// Builds RTP packets byte by byte, feeds them to the depacketiser and compares the frames that
// come out with hand-computed bytes. The packet helpers nest: a NAL unit or JPEG header becomes a
// payload, rtp() wraps it in a header, and Depack::in() passes it to librtspc_RtpGetHeader.
// Delivered frames collect in a sink shared by the whole program, as do the captured logs, so both
// are cleared before a test or a table case relies on them. Parameter sets and partly built frames
// live in the client between packets, so the order of the in() calls and their sequence numbers
// are part of each scenario.
typedef std::vector<UINT8> Bytes;

// A real x264 SPS/PPS (320x240) and x265 VPS/SPS/PPS (320x240).
const Bytes kSps = base64Decode("Z2QAFKzZQUH7AWoMDA1KAAADAAIAAAMAZR4oUyw=");
const Bytes kPps = base64Decode("aO+8sA==");
const Bytes kVps5 = base64Decode("QAEMAf//AWAAAAMAkAAAAwAAAwA/lZgJ");
const Bytes kSps5 = base64Decode("QgEBAWAAAAMAkAAAAwAAAwA/oAoIDxZZWaSTK//AAEAAWoMDAwIAAAMAAgAAAwAyEA==");
const Bytes kPps5 = base64Decode("RAHBcrRiQA==");

// The defaults give a bare 12-byte header with payload type 96, the number SetUp() assigns to the
// video stream, so a packet without options goes down the video path.
struct RtpOpt {
    int pt = 96;
    bool marker = false;
    int csrc = 0;
    // -1 leaves the extension bit clear. 0 is different: it sets the bit and writes the 4-byte
    // extension header with no words after it.
    int extWords = -1;  // extension header with this many words
    int pad = 0;        // padding bytes (the last one holds the count)
};

Bytes rtp(UINT16 seq, UINT32 ts, const Bytes &payload, RtpOpt o = RtpOpt())
{
    Bytes p;
    // 0x80 is RTP version 2. The CSRC count is ORed in unmasked, so it must stay within 0 to 15;
    // 16 would set the extension bit instead.
    p.push_back((UINT8)(0x80 | (o.pad ? 0x20 : 0) | (o.extWords >= 0 ? 0x10 : 0) | o.csrc));
    p.push_back((UINT8)((o.marker ? 0x80 : 0) | o.pt));
    p.push_back(seq >> 8), p.push_back(seq & 0xFF);
    for (int i = 3; i >= 0; i--)
        p.push_back((ts >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; i++)
        p.push_back(0x11);
    for (int i = 0; i < o.csrc * 4; i++)
        p.push_back(0x22);
    if (o.extWords >= 0) {
        // The extension length counts 32-bit words after its own 4-byte header. Only its low byte
        // is filled in, so extWords can be at most 255.
        p.push_back(0xBE), p.push_back(0xDE), p.push_back(0), p.push_back((UINT8)o.extWords);
        for (int i = 0; i < o.extWords * 4; i++)
            p.push_back(0x33);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    // Padding is zeros with the count in the last byte, and the count includes itself: pad = 4
    // appends 0, 0, 0, 4.
    for (int i = 0; i < o.pad; i++)
        p.push_back(i == o.pad - 1 ? (UINT8)o.pad : 0);
    return p;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes fill(size_t n, UINT8 v)
{
    return Bytes(n, v);
}

Bytes sc(const Bytes &nal)
{
    return cat({{0, 0, 0, 1}, nal});
}

// A STAP-A unit is a 16-bit big-endian size followed by the NAL unit. The size leaves out its own
// two bytes, so a 32-byte unit gets the prefix 00 20.
Bytes stapUnit(const Bytes &nal)
{
    return cat({{(UINT8)(nal.size() >> 8), (UINT8)(nal.size() & 0xFF)}, nal});
}

// FU-A fragments of one H.264 NAL unit (header byte first).
std::vector<Bytes> fuA(const Bytes &nal, size_t piece)
{
    std::vector<Bytes> out;
    // The indicator keeps the top three bits of the NAL header and puts type 28 in the low five.
    // For 0x65 that is 0x60 | 0x1C = 0x7C; the real type, 5, travels in the FU header.
    UINT8 ind = (UINT8)((nal[0] & 0xE0) | 28);
    // Starts at 1 because the NAL header byte is not sent; the receiver rebuilds it from the two
    // FU bytes. kIdr has 31 bytes after its header, so a piece of 12 gives fragments of 12, 12 and
    // 7 with FU headers 0x85, 0x05 and 0x45. A unit that fits in one piece gets both the start and
    // the end bit.
    for (size_t off = 1; off < nal.size(); off += piece) {
        size_t n = std::min(piece, nal.size() - off);
        UINT8 fu = (UINT8)(nal[0] & 0x1F);
        if (off == 1)
            fu |= 0x80;
        if (off + n >= nal.size())
            fu |= 0x40;
        out.push_back(cat({{ind, fu}, Bytes(nal.begin() + off, nal.begin() + off + n)}));
    }
    return out;
}

// Holds one client per test, set up as if an SDP had announced video on payload type 96, plus
// short accessors for feeding packets and reading back frames and stored parameter sets.
class Depack : public ::testing::Test {
protected:
    // Also called by hand inside a test to get a fresh client for each table case, so everything a
    // case depends on has to be reset here. The clock rates matter to the time checks: 90000 ticks
    // a second for video, 8000 for audio.
    void SetUp() override
    {
        client = newClient();
        RTSP_VIDEO_PARA *v = &client->rtspPara.sdp_para.video_para;
        v->payload = 96;
        v->frame_rate = 25;
        v->fRTPTimestampFrequency = 90000;
        client->rtspPara.sdp_para.audio_para.fRTPTimestampFrequency = 8000;
        client->dwEID = 3;
        snprintf(client->rtspPara.ip_addr, sizeof client->rtspPara.ip_addr, "192.0.2.9");
        sinkClear();
        clearCapturedLogs();
    }
    void codec(int encodeType) { client->rtspPara.sdp_para.video_para.encode_type = encodeType; }
    // Gives the depacketiser a writable buffer of exactly the packet's size, leaving the caller's
    // constant bytes untouched. The return value is that of librtspc_RtpGetHeader: 0 for a packet
    // with a valid header, -1 for a malformed one.
    int in(const Bytes &p)
    {
        Bytes copy(p);
        return librtspc_RtpGetHeader(client.get(), 1, copy.data(), (int)copy.size());
    }
    std::vector<SinkFrame> &out() { return sinkFrames(); }
    // The stored sets as one run of bytes, each behind its start code, in the form they take in
    // front of an intra frame.
    Bytes psbuf() const { return Bytes(client->sps_pps_buf, client->sps_pps_buf + client->fSps_PpsSize); }
    // The SDP's H.264 parameter sets, each behind its start code as the SDP parser keeps them.
    void sdpH264Sets(const Bytes &sps, const Bytes &pps)
    {
        RTSP_VIDEO_PARA *v = &client->rtspPara.sdp_para.video_para;
        Bytes s = sc(sps), p = sc(pps);
        memcpy(v->sps, s.data(), s.size());
        v->spsLen = (int)s.size();
        memcpy(v->pps, p.data(), p.size());
        v->ppsLen = (int)p.size();
    }
    ClientPtr client;
};

// 0x65 is an IDR slice (type 5) and 0x41 below a non-IDR one (type 1). Both second bytes, 0x88 and
// 0x9A, have the top bit set, which marks the first slice of a picture; the frame type and the
// parameter sets in front depend on that bit.
const Bytes kIdr = cat({{0x65, 0x88}, fill(30, 0xAB)});
const Bytes kSlice = cat({{0x41, 0x9A}, fill(20, 0xCD)});

// ---- RTP header ----

TEST_F(Depack, RtpHeaderLengths)
{
    struct {
        const char *what;
        Bytes packet;
        int rc, offset, len;
    } cases[] = {
        {"plain", rtp(1, 0, fill(10, 1)), 0, 12, 10},
        {"15 CSRC in 20 bytes", [] { RtpOpt o; o.csrc = 15; Bytes p = rtp(1, 0, {}, o); p.resize(20); return p; }(), -1, 0, 0},
        {"extension of 2 words", rtp(1, 0, fill(5, 1), [] { RtpOpt o; o.extWords = 2; return o; }()), 0, 24, 5},
        {"padding removed", rtp(1, 0, fill(10, 1), [] { RtpOpt o; o.pad = 4; return o; }()), 0, 12, 10},
        {"padding count 0", [] { Bytes p = rtp(1, 0, fill(10, 1), [] { RtpOpt o; o.pad = 4; return o; }()); p.back() = 0; return p; }(), -1, 0, 0},
        {"padding beyond payload", [] { Bytes p = rtp(1, 0, fill(3, 1), [] { RtpOpt o; o.pad = 1; return o; }()); p.back() = 9; return p; }(), -1, 0, 0},
        {"11 bytes", Bytes(11, 0x80), -1, 0, 0},
    };
    // Offsets follow from the header layout: two extension words give 12 + 4 + 8 = 24. Fifteen
    // CSRC entries would need 12 + 60 = 72 bytes, so a 20-byte packet is refused. The padding
    // count must be at least 1 and fit in what follows the header: 9 does not fit in 3 + 1 bytes.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        RTP_HEADER_INFO h;
        int off = 0, len = 0;
        EXPECT_EQ(librtspc_RtpParseHeader(c.packet.data(), (int)c.packet.size(), &h, &off, &len), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(off, c.offset);
            EXPECT_EQ(len, c.len);
        }
        // The full entry point has to agree with the bare header parser on what is malformed.
        EXPECT_EQ(in(c.packet), c.rc);
    }
}

TEST_F(Depack, PaddingNeverReachesTheFrame)
{
    RtpOpt o;
    o.pad = 7;
    in(rtp(5, 9000, kSlice, o));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, sc(kSlice));
}

TEST_F(Depack, DispatchByPayloadType)
{
    client->rtspPara.sdp_para.audio_para.payload = 97;
    client->rtspPara.sdp_para.audio_para.encode_type = AUDIO_AUDIO_ENC_L16C1;
    // The notice about an unsupported payload type is printed to stdout rather than logged, so it
    // is caught here and not through the captured logs.
    testing::internal::CaptureStdout();
    RtpOpt pcma;
    pcma.pt = 8;
    in(rtp(1, 0, {0xD5, 0x55}, pcma)); // no audio section needed
    RtpOpt h263;
    h263.pt = 34;
    in(rtp(2, 0, kSlice, h263));
    RtpOpt other;
    other.pt = 98;
    in(rtp(3, 0, kSlice, other));
    RtpOpt l16;
    l16.pt = 97;
    in(rtp(4, 0, {0x00, 0x00, 0x7F, 0xFF}, l16));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Connection 192.0.2.9 unsupported payload type : 34\n"), std::string::npos);
    EXPECT_EQ(printed.find("98"), std::string::npos);
    ASSERT_EQ(out().size(), 2u);
    EXPECT_EQ(out()[0].data, (Bytes{0xFE, 0x7E}));
    // L16 samples are big-endian: 7F FF is read as 0x7FFF before it is encoded to u-law.
    EXPECT_EQ(out()[1].data, (Bytes{Snack_Lin2Mulaw(0), Snack_Lin2Mulaw(0x7FFF)}));
}

TEST_F(Depack, UnknownVideoCodecTakesTheH264Path)
{
    for (int enc : {VIDEO_VIDEO_ENC_MJPEG, 9}) {
        sinkClear();
        codec(enc);
        in(rtp(1, 0, kSlice));
        ASSERT_EQ(out().size(), 1u);
        EXPECT_EQ(out()[0].type, FRAME_TYPE_H264P);
    }
}

// ---- H.264 ----

TEST_F(Depack, H264FragmentsAcrossTheSequenceWrap)
{
    in(rtp(1, 0, cat({{24}, stapUnit(kSps), stapUnit(kPps)})));
    auto frags = fuA(kIdr, 12);
    ASSERT_EQ(frags.size(), 3u);
    // The 16-bit counter runs 65535, 0, 1, so the continuity check must compare modulo 65536. The
    // jump from the aggregation packet's 1 to 65535 does no harm, because continuity counts only
    // inside a fragmented frame.
    UINT16 seq = 65535;
    for (auto &f : frags)
        EXPECT_EQ(in(rtp(seq++, 3000, f)), 0);
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].type, FRAME_TYPE_H264I);
    EXPECT_EQ(out()[0].data, cat({sc(kSps), sc(kPps), sc(kIdr)}));
    EXPECT_EQ(out()[0].width, 320);
    EXPECT_EQ(out()[0].height, 240);
    EXPECT_EQ(out()[0].framerate, 25);
}

// Loss and order: which frames of a run of fragmented frames are delivered.
TEST_F(Depack, H264LossAndReordering)
{
    // Sent once for all the cases: the sets stay in the client, so each delivered IDR frame is
    // expected with them in front.
    in(rtp(1, 0, cat({{24}, stapUnit(kSps), stapUnit(kPps)})));
    auto idr = fuA(kIdr, 12);
    auto p = fuA(kSlice, 8);
    struct {
        const char *what;
        std::vector<std::pair<int, Bytes>> packets;  // sequence, payload
        std::vector<int> types;                      // delivered frame types
        const char *log;
    } cases[] = {
        {"whole", {{10, idr[0]}, {11, idr[1]}, {12, idr[2]}, {13, p[0]}, {14, p[1]}, {15, p[2]}}, {6, 7}, nullptr},
        {"middle lost", {{10, idr[0]}, {12, idr[2]}, {13, p[0]}, {14, p[1]}, {15, p[2]}}, {7}, "I-Frame not continue 10 12"},
        {"start lost", {{11, idr[1]}, {12, idr[2]}, {13, p[0]}, {14, p[1]}, {15, p[2]}}, {7}, nullptr},
        {"end lost", {{10, idr[0]}, {11, idr[1]}, {13, p[0]}, {14, p[1]}, {15, p[2]}}, {7}, "Previous frame not complete"},
        {"swapped", {{10, idr[0]}, {12, idr[2]}, {11, idr[1]}, {13, p[0]}, {14, p[1]}, {15, p[2]}}, {7}, "I-Frame not continue"},
        {"duplicate", {{10, idr[0]}, {11, idr[1]}, {11, idr[1]}, {12, idr[2]}, {13, p[0]}, {14, p[1]}, {15, p[2]}}, {7}, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        sinkClear();
        clearCapturedLogs();
        // Discards a half-built frame left by the previous case while keeping the stored parameter
        // sets. Without it the first fragment of the next case could meet leftovers and log
        // messages that belong to the case before.
        client->fFrameSize = 0;
        client->fCurFrameNALUnitType = 0;
        for (auto &pk : c.packets)
            in(rtp((UINT16)pk.first, 0, pk.second));
        std::vector<int> types;
        for (auto &f : out()) {
            types.push_back(f.type);
            // A delivered frame is always whole.
            EXPECT_EQ(f.data, f.type == 6 ? cat({sc(kSps), sc(kPps), sc(kIdr)}) : sc(kSlice));
        }
        EXPECT_EQ(types, c.types);
        // In each damaged case the I-frame is lost and the following P-frame still arrives. A
        // repeated fragment counts as a break too: after 11 only 12 continues the frame, so a
        // second 11 costs the whole frame.
        if (c.log) {
            EXPECT_GE(countCapturedLogs(c.log), 1);
        }
    }
}

TEST_F(Depack, H264AggregationUpdatesTheParameterSets)
{
    // The IDR is in the same packet as its sets, so the units must be handled in order, with the
    // sets stored before the slice is delivered.
    in(rtp(1, 0, cat({{24}, stapUnit(kSps), stapUnit(kPps), stapUnit(kIdr)})));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, cat({sc(kSps), sc(kPps), sc(kIdr)}));
    EXPECT_EQ(client->fWidth, 320);
    EXPECT_EQ(client->fHeight, 240);
}

TEST_F(Depack, H264IdrWithoutAnyParameterSets)
{
    // With no sets in the stream or the SDP the frame is still delivered, behind a start code
    // alone.
    in(rtp(1, 0, kIdr));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, sc(kIdr));
}

TEST_F(Depack, H264TwoSliceIdrIsTwoFramesWithTheSetsInFront)
{
    in(rtp(1, 0, kSps));
    in(rtp(2, 0, kPps));
    in(rtp(3, 0, kIdr));
    // The same bytes again, first-slice bit included, so this counts as the start of another
    // picture and gets the sets once more. A slice with that bit clear would go out without them.
    in(rtp(4, 0, kIdr));
    ASSERT_EQ(out().size(), 2u);
    for (auto &f : out()) {
        EXPECT_EQ(f.type, FRAME_TYPE_H264I);
        EXPECT_EQ(f.data, cat({sc(kSps), sc(kPps), sc(kIdr)}));
    }
}

TEST_F(Depack, H264NonSliceUnitsNeverReachAFrame)
{
    in(rtp(1, 0, {0x09, 0xF0}));          // access unit delimiter
    in(rtp(2, 0, {0x06, 0x05, 0x01, 0x80})); // SEI
    in(rtp(3, 0, cat({{24}, stapUnit({0x09, 0xF0}), stapUnit(kSlice)})));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, sc(kSlice));
}

TEST_F(Depack, H264PpsBeforeAnySpsIsIgnored)
{
    in(rtp(1, 0, kPps));
    EXPECT_EQ(client->fSps_PpsSize, 0);
    in(rtp(2, 0, cat({{24}, stapUnit(kPps)})));
    EXPECT_EQ(client->fSps_PpsSize, 0);
    // One message for the PPS sent as a single NAL unit and one for the PPS inside a STAP-A, so
    // both paths apply the rule.
    EXPECT_EQ(countCapturedLogs("pps before any sps ignored"), 2);
    in(rtp(3, 0, kSps));
    in(rtp(4, 0, kPps));
    EXPECT_EQ(psbuf(), cat({sc(kSps), sc(kPps)}));
    EXPECT_EQ(client->fWidth, 320);
}

TEST_F(Depack, H264SdpParameterSets)
{
    RTSP_VIDEO_PARA *v = &client->rtspPara.sdp_para.video_para;
    Bytes s = sc(kSps), p = sc(kPps);
    sdpH264Sets(kSps, kPps);
    testing::internal::CaptureStdout();
    in(rtp(1, 0, kIdr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("fSps_PpsSize == 0 copy, sps and pps from sdp"),
              std::string::npos);
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, cat({s, p, sc(kIdr)}));
    EXPECT_EQ(out()[0].width, 320);

    // Sets too large for the buffer: the frame is dropped whole, its later
    // fragments too.
    client->fSps_PpsSize = 0;
    v->spsLen = 1000;
    v->ppsLen = 100;
    sinkClear();
    testing::internal::CaptureStdout();
    auto frags = fuA(kIdr, 12);
    // Dropping the frame is not an error to the caller, so the result is still 0. The two later
    // fragments then find no frame to continue and must not start one.
    EXPECT_EQ(in(rtp(20, 0, frags[0])), 0);
    in(rtp(21, 0, frags[1]));
    in(rtp(22, 0, frags[2]));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("> sps_pps_buf failed!"), std::string::npos);
    EXPECT_TRUE(out().empty());
}

TEST_F(Depack, H264TruncatedPackets)
{
    testing::internal::CaptureStdout();
    struct {
        const char *what;
        Bytes payload;
    } cases[] = {
        {"FU-A of one byte", {0x7C}},
        {"STAP-A with half a size", {0x18, 0x00}},
        {"STAP-A unit past the end", {0x18, 0x00, 0x09, 0x41, 0x9A}},
        {"MTAP16", {0x1A, 0x00, 0x00}},
    };
    // 0x7C is an FU-A indicator with no FU header after it, 0x18 a STAP-A, and 0x1A type 26. In
    // the third case the unit claims 9 bytes where 2 remain.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes packet = rtp(1, 0, c.payload);
        librtspc_RtpGetHeader(client.get(), 1, packet.data(), (int)packet.size());
        EXPECT_EQ(media_h264_GetFrame(client.get(), nullptr, nullptr, 0), -1);
        RTP_HEADER_INFO h{};
        Bytes copy(c.payload);
        // Each payload goes in twice, once through the RTP entry point and once straight to the
        // H.264 handler, whose -1 is checked here. That is why the message for type 26 is counted
        // twice below.
        EXPECT_EQ(media_h264_GetFrame(client.get(), &h, copy.data(), (int)copy.size()), -1);
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("media_processH264MainHeader fail..."), std::string::npos);
    EXPECT_EQ(countCapturedLogs("unknown NALU Type 26, eid=3\n"), 2);
    EXPECT_TRUE(out().empty());
    // Units before a bad one are still handled.
    in(rtp(2, 0, cat({{24}, stapUnit(kSlice), {0x00, 0x50, 0x41}})));
    EXPECT_EQ(out().size(), 1u);
}

TEST_F(Depack, H264OversizeFrameIsDroppedWhole)
{
    testing::internal::CaptureStdout();
    Bytes big = cat({{0x65}, fill(MAX_FRAME_SIZE + 5000, 0x5A)});
    auto frags = fuA(big, 60000);
    UINT16 seq = 100;
    for (auto &f : frags)
        in(rtp(seq++, 0, f));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out().empty());
    // Exactly one message, although more fragments follow the one that overflows: once the frame
    // is dropped the rest are ignored quietly. The size going back to 0 lets the next slice start
    // cleanly.
    EXPECT_EQ(countCapturedLogs("I-frame too large"), 1);
    EXPECT_EQ(client->fFrameSize, 0);
    in(rtp(seq++, 0, kSlice));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, sc(kSlice));
}

TEST_F(Depack, H264FragmentedParameterSetsAreDropped)
{
    // Parameter sets are accepted as single units or inside an aggregation packet. Sent as FU-A
    // they are logged and not stored, not even in part.
    auto frags = fuA(kSps, 10);
    UINT16 seq = 1;
    for (auto &f : frags)
        in(rtp(seq++, 0, f));
    EXPECT_EQ(client->fSps_PpsSize, 0);
    EXPECT_GE(countCapturedLogs("fragmented parameter set"), 1);
}

// ---- H.265 ----

Bytes apUnit(const Bytes &nal)
{
    return stapUnit(nal);
}

// The H.265 type is bits 1 to 6 of the first header byte: 0x26 >> 1 = 19, 0x2A >> 1 = 21, 0x02 >>
// 1 = 1. The fill bytes of the slices here are 0x80 or more, so the first bit after the two-byte
// header is set and each unit is the first segment of its picture.
const Bytes kIdr5 = cat({{0x26, 0x01}, fill(40, 0xAF)});    // IDR_W_RADL
const Bytes kCra5 = cat({{0x2A, 0x01}, fill(40, 0xAE)});    // CRA
const Bytes kIdrNlp5 = cat({{0x28, 0x01}, fill(40, 0xAD)}); // IDR_N_LP
const Bytes kTrail5 = cat({{0x02, 0x01}, fill(20, 0xAC)});  // TRAIL_R
const Bytes kRasl5 = cat({{0x10, 0x01}, fill(20, 0xAB)});   // RASL_N
const Bytes kSei5 = {0x4E, 0x01, 0x05, 0x01, 0x80};

TEST_F(Depack, H265AggregationWithTheParameterSets)
{
    codec(VIDEO_VIDEO_ENC_H265);
    in(rtp(1, 0, cat({{0x60, 0x01}, apUnit(kVps5), apUnit(kSps5), apUnit(kSei5), apUnit(kPps5)})));
    // The SEI between the SPS and the PPS leaves no trace in the store, and parameter sets alone
    // produce no frame.
    EXPECT_EQ(psbuf(), cat({sc(kVps5), sc(kSps5), sc(kPps5)}));
    EXPECT_EQ(client->fWidth, 320);
    EXPECT_EQ(client->fHeight, 240);
    EXPECT_TRUE(out().empty());
}

TEST_F(Depack, H265FragmentStartRebuildsTheHeader)
{
    codec(VIDEO_VIDEO_ENC_H265);
    in(rtp(1, 0, cat({{0x60, 0x01}, apUnit(kVps5), apUnit(kSps5), apUnit(kPps5)})));
    // 0x91: first_slice_segment_in_pic_flag set, the picture's first segment.
    in(rtp(2, 0, cat({{0x62, 0x01, 0x93}, fill(10, 0x91)})));
    in(rtp(3, 0, cat({{0x62, 0x01, 0x53}, fill(10, 0x22)})));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].type, FRAME_TYPE_H265I);
    EXPECT_EQ(out()[0].data, cat({psbuf(), {0, 0, 0, 1, 0x26, 0x01}, fill(10, 0x91), fill(10, 0x22)}));
}

TEST_F(Depack, H265EveryRandomAccessPictureIsIntra)
{
    codec(VIDEO_VIDEO_ENC_H265);
    in(rtp(1, 0, cat({{0x60, 0x01}, apUnit(kVps5), apUnit(kSps5), apUnit(kPps5)})));
    in(rtp(2, 0, kIdrNlp5));
    in(rtp(3, 0, kTrail5));
    in(rtp(4, 0, kCra5));
    in(rtp(5, 0, kRasl5));
    in(rtp(6, 0, kIdr5));
    std::vector<int> types;
    for (auto &f : out())
        types.push_back(f.type);
    // 8 is the H.265 intra type and 9 the predicted one. Types 20, 21 and 19 come out as intra;
    // TRAIL_R and RASL_N do not.
    EXPECT_EQ(types, (std::vector<int>{8, 9, 8, 9, 8}));
    EXPECT_EQ(out()[2].data, cat({psbuf(), sc(kCra5)}));
}

TEST_F(Depack, H265SecondVpsEmptiesTheBuffer)
{
    codec(VIDEO_VIDEO_ENC_H265);
    in(rtp(1, 0, cat({{0x60, 0x01}, apUnit(kVps5), apUnit(kSps5), apUnit(kPps5)})));
    // A new VPS starts a new group, so the old SPS and PPS go with the old VPS. Until replacements
    // arrive, an intra frame has only the VPS in front of it.
    in(rtp(2, 0, kVps5));
    in(rtp(3, 0, kIdr5));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, cat({sc(kVps5), sc(kIdr5)}));
}

TEST_F(Depack, H265PpsBeforeAnySpsIsIgnored)
{
    codec(VIDEO_VIDEO_ENC_H265);
    in(rtp(1, 0, kVps5));
    in(rtp(2, 0, kPps5));
    // A stored VPS is not enough for a PPS to be accepted; the SPS has to come first.
    EXPECT_EQ(psbuf(), sc(kVps5));
    in(rtp(3, 0, kSps5));
    in(rtp(4, 0, kPps5));
    EXPECT_EQ(psbuf(), cat({sc(kVps5), sc(kSps5), sc(kPps5)}));
}

// A picture cut into slices: the parameter sets go in front of its first
// slice only, which alone is an intra frame; every later slice is delivered
// on its own, as it came, typed predicted. The slice header's first bit tells
// a picture's first slice (first_mb_in_slice 0 in H.264,
// first_slice_segment_in_pic_flag in H.265).
struct SliceCase {
    const char *what;
    int encodeType;
    std::vector<Bytes> packets;  // RTP payloads, one time for the picture
    // Runs parallel to frames: entry i is the type expected for frame i.
    std::vector<int> types;
    std::vector<Bytes> frames;   // each behind the parameter sets (intra) or a start code
};

TEST_F(Depack, SlicedPicturesCarryTheParameterSetsOnce)
{
    const Bytes idrA = cat({{0x65, 0x88}, fill(30, 0xAB)});  // first_mb_in_slice 0
    // The top bit of 0x1C is clear, as it is for the other later slices here, and that bit alone
    // decides between first and later. The first slices use 0x88, 0x9A or a fill byte of 0x80 or
    // more.
    const Bytes idrB = cat({{0x65, 0x1C}, fill(30, 0xAB)});  // first_mb_in_slice 6 ("0001110")
    const Bytes idrC = cat({{0x65, 0x06}, fill(30, 0xAB)});  // first_mb_in_slice 11
    const Bytes pA = cat({{0x41, 0x9A}, fill(20, 0xCD)});
    const Bytes pB = cat({{0x41, 0x1C}, fill(20, 0xCD)});
    const Bytes idr5A = cat({{0x26, 0x01}, fill(30, 0xAF)});  // first_slice_segment_in_pic_flag 1
    const Bytes idr5B = cat({{0x26, 0x01}, fill(30, 0x2F)});  // 0: a later segment
    const Bytes cra5B = cat({{0x2A, 0x01}, fill(30, 0x4E)});
    const Bytes trail5B = cat({{0x02, 0x01}, fill(20, 0x6C)});
    auto fu = [](const Bytes &nal) { return fuA(nal, 12); };
    auto fuJoin = [](std::vector<Bytes> a, std::vector<Bytes> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const SliceCase cases[] = {
        {"H.264 single NAL units", VIDEO_VIDEO_ENC_H264, {idrA, idrB, idrC, pA, pB},
         {FRAME_TYPE_H264I, FRAME_TYPE_H264P, FRAME_TYPE_H264P, FRAME_TYPE_H264P, FRAME_TYPE_H264P},
         {idrA, idrB, idrC, pA, pB}},
        {"H.264 FU-A fragments", VIDEO_VIDEO_ENC_H264, fuJoin(fu(idrA), fu(idrB)),
         {FRAME_TYPE_H264I, FRAME_TYPE_H264P}, {idrA, idrB}},
        {"H.264 one STAP-A", VIDEO_VIDEO_ENC_H264, {cat({{24}, stapUnit(idrA), stapUnit(idrB), stapUnit(idrC)})},
         {FRAME_TYPE_H264I, FRAME_TYPE_H264P, FRAME_TYPE_H264P}, {idrA, idrB, idrC}},
        {"H.264 a later slice first (joined mid-picture)", VIDEO_VIDEO_ENC_H264, {idrB, idrA},
         {FRAME_TYPE_H264P, FRAME_TYPE_H264I}, {idrB, idrA}},
        {"H.265 IDR segments", VIDEO_VIDEO_ENC_H265, {idr5A, idr5B, idr5B},
         {FRAME_TYPE_H265I, FRAME_TYPE_H265P, FRAME_TYPE_H265P}, {idr5A, idr5B, idr5B}},
        {"H.265 CRA and trailing segments", VIDEO_VIDEO_ENC_H265,
         {cat({{0x2A, 0x01}, fill(30, 0xAE)}), cra5B, kTrail5, trail5B},
         {FRAME_TYPE_H265I, FRAME_TYPE_H265P, FRAME_TYPE_H265P, FRAME_TYPE_H265P},
         {cat({{0x2A, 0x01}, fill(30, 0xAE)}), cra5B, kTrail5, trail5B}},
        {"H.265 aggregation packet", VIDEO_VIDEO_ENC_H265, {cat({{0x60, 0x01}, apUnit(idr5A), apUnit(idr5B)})},
         {FRAME_TYPE_H265I, FRAME_TYPE_H265P}, {idr5A, idr5B}},
    };
    for (const SliceCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh client for each case, because the cases switch codec and the stored sets of one
        // must not reach the next.
        SetUp();
        codec(c.encodeType);
        if (c.encodeType == VIDEO_VIDEO_ENC_H265)
            in(rtp(1, 0, cat({{0x60, 0x01}, apUnit(kVps5), apUnit(kSps5), apUnit(kPps5)})));
        else
            in(rtp(1, 0, cat({{24}, stapUnit(kSps), stapUnit(kPps)})));
        const Bytes sets = psbuf();
        // With an empty store the intra comparison below would pass even if no sets were put in
        // front.
        ASSERT_FALSE(sets.empty());
        UINT16 seq = 2;
        for (const Bytes &p : c.packets)
            in(rtp(seq++, 3600, p));
        ASSERT_EQ(out().size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); i++) {
            EXPECT_EQ(out()[i].type, c.types[i]) << i;
            Bytes want = c.types[i] == FRAME_TYPE_H264I || c.types[i] == FRAME_TYPE_H265I
                             ? cat({sets, sc(c.frames[i])})
                             : sc(c.frames[i]);
            EXPECT_EQ(out()[i].data, want) << i;
            // 3600 ticks at 90000 a second are 40 ms. Each slice must carry this time, not just
            // the first.
            EXPECT_EQ(out()[i].sec * 1000 + out()[i].msec, 40) << "one time for the picture";
        }
    }
}

TEST_F(Depack, LaterSliceBeforeAnyParameterSetsTakesNoneFromTheSdp)
{
    // The SDP's sets are taken at an intra picture's start only; a later
    // slice that comes first neither needs nor takes them.
    sdpH264Sets(kSps, kPps);
    const Bytes later = cat({{0x65, 0x1C}, fill(30, 0xAB)});
    in(rtp(1, 0, later));
    EXPECT_EQ(client->fSps_PpsSize, 0);
    in(rtp(2, 3600, kIdr));
    ASSERT_EQ(out().size(), 2u);
    EXPECT_EQ(out()[0].type, FRAME_TYPE_H264P);
    EXPECT_EQ(out()[0].data, sc(later));
    EXPECT_EQ(out()[1].type, FRAME_TYPE_H264I);
    EXPECT_EQ(out()[1].data, cat({sc(kSps), sc(kPps), sc(kIdr)}));
}

TEST_F(Depack, H265TruncatedPackets)
{
    codec(VIDEO_VIDEO_ENC_H265);
    testing::internal::CaptureStdout();
    // In order: a fragment without its FU header, an aggregation packet with half a size, a unit
    // claiming 0x30 = 48 bytes with 2 present, and half a NAL header.
    for (Bytes p : {Bytes{0x62, 0x01}, Bytes{0x60, 0x01, 0x00}, Bytes{0x60, 0x01, 0x00, 0x30, 0x02, 0x01}, Bytes{0x62}})
        in(rtp(1, 0, p));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out().empty());
}

TEST_F(Depack, H265SdpParameterSets)
{
    codec(VIDEO_VIDEO_ENC_H265);
    RTSP_VIDEO_PARA *v = &client->rtspPara.sdp_para.video_para;
    Bytes a = sc(kVps5), s = sc(kSps5), p = sc(kPps5);
    memcpy(v->vps, a.data(), a.size());
    v->vpsLen = (int)a.size();
    memcpy(v->sps, s.data(), s.size());
    v->spsLen = (int)s.size();
    memcpy(v->pps, p.data(), p.size());
    v->ppsLen = (int)p.size();
    in(rtp(1, 0, kCra5));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, cat({a, s, p, sc(kCra5)}));
    EXPECT_EQ(out()[0].width, 320);
}

// ---- JPEG ----

Bytes jpegHdr(UINT32 off, int type, int q, int w8, int h8)
{
    return {0, (UINT8)(off >> 16), (UINT8)(off >> 8), (UINT8)off, (UINT8)type, (UINT8)q, (UINT8)w8, (UINT8)h8};
}

// Segments of a rebuilt header: marker -> payload.
std::vector<std::pair<int, Bytes>> segments(const Bytes &jpg)
{
    std::vector<std::pair<int, Bytes>> out;
    // Skips the two-byte SOI marker, which has no length field.
    size_t i = 2;
    while (i + 4 <= jpg.size() && jpg[i] == 0xFF) {
        int m = jpg[i + 1];
        size_t len = (jpg[i + 2] << 8) | jpg[i + 3];
        // A segment's length includes its own two bytes but not the marker, so the payload ends at
        // i + 2 + len, where the next marker begins. The walk stops at SOS because the scan data
        // after it has no such framing.
        out.push_back({m, Bytes(jpg.begin() + i + 4, jpg.begin() + i + 2 + len)});
        if (m == MARKER_SOS)
            break;
        i += 2 + len;
    }
    return out;
}

TEST_F(Depack, JpegQ50DefaultTables)
{
    RtpOpt o;
    o.pt = 26;
    o.marker = true;
    in(rtp(1, 0, cat({jpegHdr(0, 1, 50, 40, 30), fill(100, 0x77)}), o));
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].type, FRAME_TYPE_JPEG);
    EXPECT_EQ(out()[0].framerate, 0);
    EXPECT_EQ(out()[0].width, 320);
    auto segs = segments(out()[0].data);
    std::vector<int> markers;
    for (auto &s : segs)
        markers.push_back(s.first);
    EXPECT_EQ(markers, (std::vector<int>{MARKER_APP_FIRST, MARKER_DQT, MARKER_DQT, MARKER_SOF0, MARKER_DHT, MARKER_DHT,
                                         MARKER_DHT, MARKER_DHT, MARKER_SOS}));
    EXPECT_EQ(segs[1].second.size(), 65u);
    EXPECT_EQ(segs[1].second[1], 16);  // luminance defaults unchanged at scale 100
    EXPECT_EQ(segs[2].second[1], 17);
    // Height comes before width: 0, 240 and 1, 64 (256 + 64 = 320). Type 1 gives the luminance
    // component sampling 0x22, and the two chroma components use quantisation table 1.
    EXPECT_EQ(segs[3].second, (Bytes{8, 0, 240, 1, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // The scan data follows the header unchanged.
    EXPECT_EQ(Bytes(out()[0].data.end() - 100, out()[0].data.end()), fill(100, 0x77));
}

TEST_F(Depack, JpegOneTableRestartAndZeroWidth)
{
    RtpOpt o;
    o.pt = 26;
    o.marker = true;
    testing::internal::CaptureStdout();
    // Type 64 adds a 4-byte restart header, here with interval 0x0010. Q 255 means the tables
    // travel in the packet, behind a 4-byte header whose length of 64 covers a single table. Width
    // 0 is taken as 256 units, or 2048 pixels.
    Bytes payload = cat({jpegHdr(0, 64, 255, 0, 30), {0x00, 0x10, 0x00, 0x00}, {0, 0, 0, 64}, fill(64, 9), fill(10, 1)});
    in(rtp(1, 0, payload, o));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("jpeg: width=0, using 256 instead."), std::string::npos);
    ASSERT_EQ(out().size(), 1u);
    auto segs = segments(out()[0].data);
    ASSERT_GE(segs.size(), 4u);
    EXPECT_EQ(segs[1].first, MARKER_DRI);
    EXPECT_EQ(segs[1].second, (Bytes{0x00, 0x10}));
    EXPECT_EQ(segs[2].first, MARKER_DQT);
    EXPECT_EQ(segs[2].second, cat({{0}, fill(64, 9)}));
    EXPECT_EQ(segs[3].first, MARKER_SOF0);
    // With one table sent, all three components refer to table 0. Type 64 has the sampling of type
    // 0, 0x21, and the width bytes 8, 0 are 2048.
    EXPECT_EQ(segs[3].second, (Bytes{8, 0, 240, 8, 0, 3, 1, 0x21, 0, 2, 0x11, 0, 3, 0x11, 0}));
    EXPECT_EQ(out()[0].width, 2048);
}

TEST_F(Depack, JpegPacketsLostOrBad)
{
    RtpOpt first, last;
    first.pt = last.pt = 26;
    last.marker = true;
    // The three fragments carry 50 bytes of scan data each at offsets 0, 50 and 100. A fragment is
    // accepted only where its offset equals the data gathered so far, which is how a gap or a swap
    // is noticed.
    Bytes a = cat({jpegHdr(0, 1, 50, 40, 30), fill(50, 1)});
    Bytes b = cat({jpegHdr(50, 1, 50, 40, 30), fill(50, 2)});
    Bytes c = cat({jpegHdr(100, 1, 50, 40, 30), fill(50, 3)});
    struct {
        const char *what;
        std::vector<std::pair<Bytes, bool>> packets;  // payload, marker
        size_t frames;
    } cases[] = {
        {"whole", {{a, false}, {b, false}, {c, true}}, 1},
        {"first lost", {{b, false}, {c, true}}, 0},
        {"middle lost", {{a, false}, {c, true}}, 0},
        {"swapped", {{a, false}, {c, false}, {b, true}}, 0},
        {"tables longer than the header", {{cat({jpegHdr(0, 1, 255, 40, 30), {0, 0, 0x02, 0x58}, fill(600, 4)}), true}}, 0},
        {"table header cut", {{cat({jpegHdr(0, 1, 255, 40, 30), {0, 0}}), true}}, 0},
        {"table cut", {{cat({jpegHdr(0, 1, 255, 40, 30), {0, 0, 0, 128}, fill(100, 4)}), true}}, 0},
        {"restart header cut", {{cat({jpegHdr(0, 64, 50, 40, 30), {0, 0, 0}}), true}}, 0},
        {"seven bytes", {{Bytes{0, 0, 0, 0, 1, 50, 40}, true}}, 0},
    };
    for (auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        sinkClear();
        // Clears a partly built picture left by the case before, since several cases end without a
        // delivered frame.
        client->fFrameSize = 0;
        testing::internal::CaptureStdout();
        UINT16 seq = 1;
        for (auto &p : cs.packets)
            in(rtp(seq++, 0, p.first, p.second ? last : first));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(out().size(), cs.frames);
    }
}

// ---- MPEG-4 ----

TEST_F(Depack, Mpeg4FrameTypesAndLoss)
{
    codec(VIDEO_VIDEO_ENC_MPEG4);
    client->rtspPara.sdp_para.video_para.fVideoWidth = 640;
    client->rtspPara.sdp_para.video_para.fVideoHeight = 480;
    RtpOpt m;
    m.marker = true;
    // The top two bits after the 00 00 01 B6 start code hold the coding type: 0x10 gives 0, intra,
    // and 0x50 gives 1, predicted. With no byte there to read, the frame is typed predicted.
    in(rtp(1, 0, {0, 0, 1, 0xB6, 0x10, 1, 2}, m));
    in(rtp(2, 0, {0, 0, 1, 0xB6, 0x50, 1, 2}, m));
    in(rtp(3, 0, {0, 0, 1, 0xB6}, m)); // a bare start code: nothing past it is read
    std::vector<int> types;
    for (auto &f : out())
        types.push_back(f.type);
    EXPECT_EQ(types, (std::vector<int>{FRAME_TYPE_MPEG4I, FRAME_TYPE_MPEG4P, FRAME_TYPE_MPEG4P}));
    EXPECT_EQ(out()[0].width, 640);

    sinkClear();
    testing::internal::CaptureStdout();
    in(rtp(11, 0, {1, 2, 3}, m));              // first packet of its frame lost
    // No marker, so this frame stays open until the gap at 22 discards it. The marker on 22 must
    // not deliver the half that arrived, and 23 starts afresh.
    in(rtp(20, 0, {0, 0, 1, 0xB6, 0x10, 9}));  // start
    in(rtp(22, 0, {7, 7}, m));                 // 21 lost
    in(rtp(23, 0, {0, 0, 1, 0xB6, 0x50}));
    in(rtp(24, 0, {8}, m));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(out().size(), 1u);
    EXPECT_EQ(out()[0].data, (Bytes{0, 0, 1, 0xB6, 0x50, 8}));
    EXPECT_EQ(countCapturedLogs("MPEG4-Frame not continue 20 22"), 1);
}

// ---- Audio ----

TEST_F(Depack, AudioBlocks)
{
    struct {
        const char *what;
        int pt;
        Bytes payload;
        size_t frames, size;
    } cases[] = {
        {"L16 stereo 1280 bytes", PMT_L16_44K_C2, fill(1280, 0x10), 1, 320},
        {"L16 mono 320 bytes", PMT_L16_44K_C1, fill(320, 0x10), 1, 160},
        {"PCMA 160 bytes", PMT_PCMA, fill(160, 0xD5), 1, 160},
        {"PCMU 160 bytes", PMT_PCMU, fill(160, 0xFF), 1, 160},
        {"empty", PMT_PCMU, {}, 0, 0},
        {"L16 mono, one byte", PMT_L16_44K_C1, {0x12}, 0, 0},
        {"too large", PMT_PCMU, fill(AUDIO_BUF_SIZE - 3, 0xFF), 0, 0},
        {"largest", PMT_PCMU, fill(AUDIO_BUF_SIZE - 4, 0xFF), 1, AUDIO_BUF_SIZE - 4},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        sinkClear();
        RtpOpt o;
        o.pt = c.pt;
        // 24160 ticks at the 8000 Hz set in SetUp() are 3 s and 160 / 8000 = 20 ms. The L16 cases
        // use the same rate, since the clock comes from the SDP record and not from the payload
        // type.
        in(rtp(1, 8000 * 3 + 160, c.payload, o));
        ASSERT_EQ(out().size(), c.frames);
        if (c.frames) {
            // The output is one u-law byte per sample of one channel: 1280 bytes of stereo L16 at
            // 4 bytes a pair give 320, and 320 bytes of mono give 160. Half a sample gives no
            // frame, and the largest block accepted is AUDIO_BUF_SIZE - 4.
            EXPECT_EQ(out()[0].data.size(), c.size);
            EXPECT_EQ(out()[0].sec, 3);
            EXPECT_EQ(out()[0].msec, 20);
            EXPECT_EQ(out()[0].src_sec, 3);
        }
    }
}

TEST(G711, Conversions)
{
    EXPECT_EQ(alaw2ulaw(0xD5), 0xFE);
    EXPECT_EQ(alaw2ulaw(0x55), 0x7E);
    EXPECT_EQ(Snack_Lin2Mulaw(0), 0xFF);
    EXPECT_EQ(Snack_Lin2Mulaw(-1), 0x7E);
    EXPECT_EQ(Snack_Lin2Mulaw(4), 0xFE);
    EXPECT_EQ(Snack_Lin2Mulaw(32767), 0x80);
    EXPECT_EQ(Snack_Lin2Mulaw(-32768), 0x00);
    // u-law to A-law and back keeps every A-law code that u-law can express.
    int same = 0;
    for (int a = 0; a < 256; a++)
        same += ulaw2alaw(alaw2ulaw((UINT8)a)) == a;
    // The two laws have different step sizes, so a few A-law codes share a u-law code and cannot
    // all come back. Up to 16 of the 256 may differ.
    EXPECT_GE(same, 240);
}

} // namespace
