// Media buffers, URL resolution, accounts and the intake bounds, in process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "lvsv_media.h"
#include "lvsv_module.h"
#include "mm.h"
#include "zur_clock.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The four-byte start code that the test frames put in front of each NAL unit.
const Bytes kSC = {0, 0, 0, 1};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The low five bits of the first byte are the H.264 NAL type: 0x67 is 7 (SPS), 0x68 is 8 (PPS),
// 0x65 is 5 (IDR slice) and 0x41 is 1 (predicted slice).
const Bytes kSps = {0x67, 0x42, 0x00, 0x1f, 0xe9, 0x01};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0x44};
const Bytes kSlice = {0x41, 0x9a, 0x02, 0x03};

Bytes h264Intra()
{
    return cat({kSC, kSps, kSC, kPps, kSC, kIdr});
}

// Fills a notice as the stream client would send it. dual is the stream index, 0 for main. Tests
// for another source must replace magic themselves.
RTSPC_STREAM_DATA notice(uint32_t ch, int type, int dual, int len, int w = 1920, int h = 1080)
{
    RTSPC_STREAM_DATA n;
    memset(&n, 0, sizeof(n));
    n.magic = RTSPC_STREAM_MSG_MARKER;
    n.ch = ch;
    n.frameType = (uint8_t)type;
    n.dual = (uint8_t)dual;
    n.dataSize = (uint32_t)len;
    n.videoWidth = (uint16_t)w;
    n.videoHeight = (uint16_t)h;
    n.sec = 10;
    n.msec = 500;
    n.framerate = 25;
    return n;
}

// The notice is local, so a frame type that setVideoDataFunc rewrites is lost here. Tests that
// check the resolved type build their own notice.
int feed(LVSV_MEDIA_BUF *buf, uint32_t ch, int type, int dual, const Bytes &frame, int w = 1920, int h = 1080)
{
    RTSPC_STREAM_DATA n = notice(ch, type, dual, (int)frame.size(), w, h);
    return setVideoDataFunc(buf, &n, frame.data());
}

// Gives each test empty media buffers, an empty account table, no captured logs and a session
// attached to nothing.
class Media : public ::testing::Test {
protected:
    void SetUp() override
    {
        mm_init("LVSVTEST");  // the Base64 texts come from the block pool
        lvsvCleanMediaBuffers();
        cleanAccount();
        clearCapturedLogs();
        memset(&session, 0, sizeof(session));
    }
    void TearDown() override
    {
        // The session goes first: releasing it lowers the viewer count in its buffer, which must
        // still exist at that point.
        if (session.media)
            getipcamReleaseClientFunc(&session);
        lvsvCleanMediaBuffers();
    }
    // Reports a stream as enabled and looks up its buffer. Both streams of a device share one
    // buffer, found by URL type and eid, and the result is null when none was created.
    LVSV_MEDIA_BUF *live(uint32_t eid, int stream = 0)
    {
        setMediaStatus(RTSP_URL_TYPE_LIVE, 1, eid, stream);
        return lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, eid);
    }
    RTSP_CLIENT_INFO session;
};

TEST_F(Media, EnableCreatesOnlyOnOne)
{
    EXPECT_NE(live(1), nullptr);
    // Status 0 and status 2 both differ from 1, so neither creates a buffer.
    setMediaStatus(RTSP_URL_TYPE_LIVE, 0, 2, 0);
    setMediaStatus(RTSP_URL_TYPE_LIVE, 2, 3, 0);
    setMediaStatus(RTSP_URL_TYPE_LIVE, 1, 4, 2);
    EXPECT_EQ(lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, 2), nullptr);
    EXPECT_EQ(lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, 3), nullptr);
    EXPECT_EQ(lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, 4), nullptr) << "stream 2 changes nothing";
    setMediaStatus(RTSP_URL_TYPE_LIVE, 0, 1, 0);
    EXPECT_NE(lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, 1), nullptr) << "disabling keeps a live buffer";
}

TEST_F(Media, FirstIntraFrameNeedsItsParameterSets)
{
    LVSV_MEDIA_BUF *buf = live(3);
    testing::internal::CaptureStdout();
    // Two IDR slices without SPS and PPS are refused with -17, and the stream stays not ready.
    EXPECT_EQ(feed(buf, 3, FRAME_TYPE_H264I, 0, cat({kSC, kIdr, kSC, kIdr})), -17);
    EXPECT_EQ(buf->isMediaInfoReady[0], MEDIA_INFO_IS_NOT_READY);
    EXPECT_EQ(feed(buf, 3, FRAME_TYPE_H264I, 0, h264Intra()), 0);
    // The same good frame goes in twice so that the search below can prove the ready line is
    // printed for the first one alone.
    EXPECT_EQ(feed(buf, 3, FRAME_TYPE_H264I, 0, h264Intra()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error EID 3 stream 0 first i-frame corrupted, droped.\n"), std::string::npos) << out;
    const std::string ready = "{\"eid\":\"3\",\"stream\":\"main\",\"ready\":true}";
    size_t first = out.find(ready);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(ready, first + 1), std::string::npos) << "announced once";
    EXPECT_EQ(buf->videoBuf[0].capacity, (int)h264Intra().size()) << "the store is sized to the frame";

    // A new stream status makes the next intra frame a first one again.
    setMediaStatus(RTSP_URL_TYPE_LIVE, 1, 3, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(feed(buf, 3, FRAME_TYPE_H264I, 0, h264Intra()), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(ready), std::string::npos);
}

TEST_F(Media, StoredFrameFollowsCodecAndSizeOnly)
{
    LVSV_MEDIA_BUF *buf = live(5);
    ASSERT_EQ(feed(buf, 5, FRAME_TYPE_H264I, 0, h264Intra()), 0);
    // Two bytes longer than the stored frame but with the same codec and size, so the stored
    // length tells which of the two was kept.
    Bytes other = cat({h264Intra(), {0x11, 0x22}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(feed(buf, 5, FRAME_TYPE_H264I, 0, other), 0);
    EXPECT_EQ(buf->videoBuf[0].buffer_size, (int)h264Intra().size()) << "same codec and size: kept";
    EXPECT_EQ(feed(buf, 5, FRAME_TYPE_H264I, 0, other, 1280, 720), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("codec 6->6 or dimemsion (1920,1080)->(1280,720) changed.\n"), std::string::npos) << out;
    EXPECT_EQ(buf->videoBuf[0].buffer_size, (int)other.size());
}

TEST_F(Media, FrameTypes)
{
    LVSV_MEDIA_BUF *buf = live(6);
    // The rows run in order on one buffer. resolved is the type left in the notice: a generic
    // frame is typed by its start code, and a refused one keeps the type it came with.
    struct {
        const char *name;
        int type;
        Bytes frame;
        int result;
        int resolved;
    } cases[] = {
        {"generic intra, 3-byte start code: MPEG-4", FRAME_TYPE_IFRAME, {0, 0, 1, 0xB0, 1, 2}, 0, FRAME_TYPE_MPEG4I},
        {"generic predicted, 4-byte start code: H.264", FRAME_TYPE_PFRAME, cat({kSC, kSlice}), 0, FRAME_TYPE_H264P},
        {"generic intra beginning 01", FRAME_TYPE_IFRAME, {1, 0, 0, 1, 0x65}, -11, FRAME_TYPE_IFRAME},
        {"generic intra of two bytes (too short to tell)", FRAME_TYPE_IFRAME, {0, 0}, -11, FRAME_TYPE_IFRAME},
        {"predicted before any intra reaches the fan-out", FRAME_TYPE_H264P, cat({kSC, kSlice}), 0, FRAME_TYPE_H264P},
        {"G.711 is not video", FRAME_TYPE_G711, {1, 2, 3}, -15, FRAME_TYPE_G711},
        {"empty frame", FRAME_TYPE_H264P, {}, -18, FRAME_TYPE_H264P},
    };
    for (auto &c : cases) {
        RTSPC_STREAM_DATA n = notice(6, c.type, 0, (int)c.frame.size());
        // An empty frame is passed as a null pointer with length 0, and must be refused with -18
        // before any byte is read.
        EXPECT_EQ(setVideoDataFunc(buf, &n, c.frame.empty() ? nullptr : c.frame.data()), c.result) << c.name;
        EXPECT_EQ(n.frameType, c.resolved) << c.name;
    }
    RTSPC_STREAM_DATA n = notice(6, FRAME_TYPE_H264I, 2, 4);
    EXPECT_EQ(setVideoDataFunc(buf, &n, kSps.data()), -15) << "stream 2";
    EXPECT_EQ(setAudioDataFunc(buf, &n, kSps.data()), -15) << "audio of stream 2";
    // One byte over the limit. It begins with a complete intra frame, so the size alone is the
    // reason for -16.
    Bytes huge(MAX_LVSV_FRAME_BUFFER_SIZE + 1, 0);
    memcpy(huge.data(), h264Intra().data(), h264Intra().size());
    EXPECT_EQ(feed(buf, 6, FRAME_TYPE_H264I, 0, huge), -16);
}

TEST_F(Media, H265IrapPicturesAreIntraFrames)
{
    LVSV_MEDIA_BUF *buf = live(7);
    Bytes vps = {0x40, 0x01, 0x0c, 0x01};
    Bytes sps = {0x42, 0x01, 0x01};
    Bytes pps = {0x44, 0x01, 0xc1};
    // The H.265 NAL type is the first byte shifted right by one, without the top bit: 0x2a gives
    // 21 (CRA), 0x40 gives 32 (VPS).
    Bytes cra = {0x2a, 0x01, 0xaf};  // NAL type 21
    Bytes frame = cat({kSC, vps, kSC, sps, kSC, pps, kSC, cra});
    // The notice says predicted. The picture inside must turn it into an intra frame, or the
    // stream would not become ready.
    RTSPC_STREAM_DATA n = notice(7, FRAME_TYPE_H265P, 0, (int)frame.size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(setVideoDataFunc(buf, &n, frame.data()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n.frameType, FRAME_TYPE_H265I);
    EXPECT_EQ(buf->isMediaInfoReady[0], MEDIA_INFO_IS_READY) << out;
    Bytes trail = cat({kSC, {0x02, 0x01, 0xd0}});  // TRAIL_R: stays predicted
    n = notice(7, FRAME_TYPE_H265P, 0, (int)trail.size());
    EXPECT_EQ(setVideoDataFunc(buf, &n, trail.data()), 0);
    EXPECT_EQ(n.frameType, FRAME_TYPE_H265P);
}

TEST_F(Media, LaterSlicesOfAnIntraPictureLeaveTheStoredFrameAlone)
{
    // A camera that cuts pictures into slices: only the first slice of an
    // intra picture comes with the parameter sets, the later ones as
    // predicted frames. They are forwarded, also while the stream waits for
    // a first intra frame again, and never stored or refused.
    LVSV_MEDIA_BUF *buf = live(8);
    ASSERT_EQ(feed(buf, 8, FRAME_TYPE_H264I, 0, h264Intra()), 0);
    setMediaStatus(RTSP_URL_TYPE_LIVE, 1, 8, 0);  // not ready again
    Bytes vps = {0x40, 0x01, 0x0c, 0x01}, sps5 = {0x42, 0x01, 0x01}, pps5 = {0x44, 0x01, 0xc1};
    // The first-slice mark is the top bit after the NAL header. It is set in 0xaf, and clear in
    // 0x2f, 0x4e and the H.264 byte 0x1c, so those three are later slices and keep their predicted
    // type.
    struct {
        const char *name;
        int type;
        Bytes frame;
        int resolved;
    } cases[] = {
        {"H.264 IDR slice, first_mb_in_slice 6", FRAME_TYPE_H264P, cat({kSC, {0x65, 0x1c, 0x84, 0x00}}),
         FRAME_TYPE_H264P},
        {"H.265 IDR segment, not the first", FRAME_TYPE_H265P, cat({kSC, {0x26, 0x01, 0x2f, 0x11}}), FRAME_TYPE_H265P},
        {"H.265 CRA segment, not the first", FRAME_TYPE_H265P, cat({kSC, {0x2a, 0x01, 0x4e, 0x11}}), FRAME_TYPE_H265P},
        {"H.265 CRA, first segment, sets in front", FRAME_TYPE_H265P,
         cat({kSC, vps, kSC, sps5, kSC, pps5, kSC, {0x2a, 0x01, 0xaf}}), FRAME_TYPE_H265I},
    };
    testing::internal::CaptureStdout();
    for (auto &c : cases) {
        RTSPC_STREAM_DATA n = notice(8, c.type, 1, (int)c.frame.size());
        // Resets stream 1 to not ready before each row, so its state afterwards comes from this
        // frame alone. Stream 0 and its stored frame are not touched by the loop.
        setMediaStatus(RTSP_URL_TYPE_LIVE, 1, 8, 1);
        EXPECT_EQ(setVideoDataFunc(buf, &n, c.frame.data()), 0) << c.name;
        EXPECT_EQ(n.frameType, c.resolved) << c.name;
        EXPECT_EQ(buf->isMediaInfoReady[1] == MEDIA_INFO_IS_READY, c.resolved == FRAME_TYPE_H265I) << c.name;
    }
    // Now the same kind of slice on stream 0, which still waits for an intra frame: it must be
    // accepted without the corrupted message and without replacing the store.
    Bytes later = cat({kSC, {0x65, 0x1c, 0x84, 0x00}});
    EXPECT_EQ(feed(buf, 8, FRAME_TYPE_H264P, 0, later), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("corrupted"), std::string::npos) << out;
    EXPECT_EQ(buf->isMediaInfoReady[0], MEDIA_INFO_IS_NOT_READY);
    EXPECT_EQ(buf->videoBuf[0].buffer_size, (int)h264Intra().size()) << "the stored frame keeps its parameter sets";
    EXPECT_EQ(0, memcmp(buf->videoBuf[0].frame_buffer, h264Intra().data(), h264Intra().size()));
}

TEST_F(Media, UrlResolution)
{
    // Only stream 1 of device 3 gets a frame, so the URLs that resolve all end in 3/1.
    LVSV_MEDIA_BUF *b3 = live(3, 1);
    ASSERT_EQ(feed(b3, 3, FRAME_TYPE_H264I, 1, h264Intra()), 0);
    live(4);  // a buffer that never stored a frame
    // Doubled slashes, upper case, a leading rtsp folder and the http scheme are all accepted. -13
    // stands for a buffer that does not exist, -15 for a stream or channel number out of range,
    // -101 for a buffer without a stored frame.
    struct {
        const char *url;
        int result;
    } cases[] = {
        {"rtsp://10.0.0.1:554/live/3/1", 0},
        {"rtsp://10.0.0.1/rtsp/live/3/1", 0},
        {"rtsp://h/live//3//1", 0},
        {"rtsp://h/LIVE/3/1", 0},
        {"http://h/live/3/1", 0},
        {"rtsp://h/live/3", -12},
        {"rtsp://h/live/", -11},
        {"rtsp://h/live/3/2", -15},
        {"rtsp://h/live/99/0", -13},
        {"rtsp://h/other/3/1", -2},
        {"rtsp://h", -1},
        {"rtsp://h/live/4/0", -101},
        {"rtsp://h/playback/100", -22},
        {"rtsp://h/playback/10944512", -23},
        {"rtsp://h/travikpb/5/2", -13},
        {"rtsp://h/travikpb/5/33", -15},
    };
    for (auto &c : cases) {
        RTSP_CLIENT_INFO s;
        memset(&s, 0, sizeof(s));
        EXPECT_EQ(getIpcamSdpFunc(c.url, &s), c.result) << c.url;
        // Runs after failed lookups too, so releasing a session must also work when the URL was
        // refused.
        getipcamReleaseClientFunc(&s);
    }
    EXPECT_EQ(b3->client_count[1], 0) << "every resolved session was released";
}

TEST_F(Media, H264MediaDescription)
{
    // No audio is ever fed here, yet the session must also describe a PCMU track, so the audio
    // part does not depend on received audio.
    LVSV_MEDIA_BUF *buf = live(3);
    ASSERT_EQ(feed(buf, 3, FRAME_TYPE_H264I, 0, h264Intra()), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(getIpcamSdpFunc("rtsp://h/live/3/0", &session), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("{\"eid\":\"3\",\"stream\":\"main\",\"connected\":true}"),
              std::string::npos)
        << "the first viewer reports the stream connected";
    const RTSP_MEDIA_SDP_INFO &v = session.mediaVideoSrc.sdpMediaInfo;
    EXPECT_EQ(v.mediaPayload, PMT_H264);
    EXPECT_EQ(v.clockRate, 90000);
    EXPECT_EQ(v.frameRate, 25);
    // Bytes 1 to 3 of the SPS, 42 00 1f, written as hex.
    EXPECT_STREQ(v.ftmpH264.profileLevelId, "42001f");
    // SPS and PPS are encoded without their start codes and joined by a comma. The 6 SPS bytes
    // give 8 characters, the 4 PPS bytes give 8 with two padding signs.
    EXPECT_STREQ(v.ftmpH264.spropParameterSets, "Z0IAH+kB,aM48gA==");
    EXPECT_STREQ(v.mediaControlUrl, "track1");
    EXPECT_EQ(session.mediaAudioSrc.sdpMediaInfo.mediaPayload, PMT_PCMU);
    EXPECT_EQ(session.mediaAudioSrc.sdpMediaInfo.clockRate, 8000);
    EXPECT_STREQ(session.mediaAudioSrc.sdpMediaInfo.mediaControlUrl, "track2");
    EXPECT_EQ(buf->client_count[0], 1);
    // A second DESCRIBE on the same session detaches it first.
    ASSERT_EQ(getIpcamSdpFunc("rtsp://h/live/3/0", &session), 0);
    EXPECT_EQ(buf->client_count[0], 1);
}

TEST_F(Media, LongParameterSetsAreNeverCut)
{
    LVSV_MEDIA_BUF *buf = live(8);
    Bytes sps = {0x67, 0x64, 0x00, 0x33};
    // The filler has no zero bytes, so no start code can appear inside the SPS and split it.
    sps.resize(600, 0x5a);
    Bytes frame = cat({kSC, sps, kSC, kPps, kSC, kIdr});
    ASSERT_EQ(feed(buf, 8, FRAME_TYPE_H264I, 0, frame), 0);
    ASSERT_EQ(getIpcamSdpFunc("rtsp://h/live/8/0", &session), 0);
    std::string sprop = session.mediaVideoSrc.sdpMediaInfo.ftmpH264.spropParameterSets;
    // Base64 turns 3 bytes into 4 characters: 600 / 3 * 4 = 800, without padding, so the comma
    // sits at index 800. An earlier comma would mean the SPS was cut.
    EXPECT_EQ(sprop.find(','), 800u) << "600 bytes of SPS give 800 Base64 characters";
}

TEST_F(Media, H265MediaDescriptionFromTheVps)
{
    LVSV_MEDIA_BUF *buf = live(9);
    // A 24-byte VPS: byte 6 = profile space 1, tier 1, profile id 2; bytes 11..16 the constraints; byte 17 level.
    Bytes vps = {0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x62, 0x60, 0x00, 0x00, 0x03, 0x00,
                 0xb0, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x5d, 0xac, 0x09, 0x01, 0x02};
    Bytes sps = {0x42, 0x01, 0x01};
    Bytes pps = {0x44, 0x01, 0xc1};
    Bytes idr = {0x26, 0x01, 0xaf};
    Bytes frame = cat({kSC, vps, kSC, sps, kSC, pps, kSC, idr});
    // Byte 6 is 0x62, in bits 01 1 00010: profile space 1, tier 1, profile id 2. The 03 bytes at
    // index 10 and 15 are emulation prevention, so 0x5d moves from index 19 to 17 once both are
    // removed.
    RTSPC_STREAM_DATA n = notice(9, FRAME_TYPE_H265I, 0, (int)frame.size());
    ASSERT_EQ(setVideoDataFunc(buf, &n, frame.data()), 0);
    ASSERT_EQ(getIpcamSdpFunc("rtsp://h/live/9/0", &session), 0);
    const RTSP_FMTP_H265 &f = session.mediaVideoSrc.sdpMediaInfo.ftmpH265;
    EXPECT_EQ(session.mediaVideoSrc.sdpMediaInfo.mediaPayload, PMT_H265);
    // Emulation prevention removed: 0x62 stays byte 6, the level is the byte 17 of the copy.
    EXPECT_EQ(f.profile_space, 1u);
    EXPECT_EQ(f.tier_flag, 1u);
    EXPECT_EQ(f.profile_id, 2u);
    EXPECT_EQ(f.level_id, 0x5du);
    // Bytes 11 to 16 of the cleaned copy: b0 followed by five zero bytes. Read from the raw VPS
    // they would start with 00.
    EXPECT_STREQ(f.interop_constraints, "B00000000000");
    EXPECT_STREQ(f.sprop_pps, "RAHB");
}

TEST_F(Media, MobileRecorderBufferFreedWhenDisabledAndUnwatched)
{
    // A mobile recorder buffer is keyed by the two URL numbers together: /travikpb/5/2 gives 5 *
    // 256 + 2 = 1282.
    uint32_t key = 5 * 256 + 2;
    setMediaStatus(RTSP_URL_TYPE_TRAVIKPB, 1, key, 0);
    LVSV_MEDIA_BUF *buf = lvsvFindMediaBuf(RTSP_URL_TYPE_TRAVIKPB, key);
    ASSERT_NE(buf, nullptr);
    Bytes frame = h264Intra();
    RTSPC_STREAM_DATA n = notice(key, FRAME_TYPE_H264I, 0, (int)frame.size());
    // notice() fills in the stream client's magic, so it is replaced by the one for this source.
    n.magic = TRAVIKPB_STREAM_MSG_MARKER;
    ASSERT_EQ(setVideoDataFunc(buf, &n, frame.data()), 0);
    ASSERT_EQ(getIpcamSdpFunc("rtsp://h/travikpb/5/2", &session), 0);
    // The session still watches, so disabling may only mark the buffer. Freeing it now would leave
    // session.media dangling.
    setMediaStatus(RTSP_URL_TYPE_TRAVIKPB, 0, key, 0);
    EXPECT_EQ(lvsvFindMediaBuf(RTSP_URL_TYPE_TRAVIKPB, key), buf) << "kept while watched";
    // This release frees the buffer, so buf must not be used below. It must also clear
    // session.media, or TearDown would release the session a second time.
    getipcamReleaseClientFunc(&session);
    EXPECT_EQ(lvsvFindMediaBuf(RTSP_URL_TYPE_TRAVIKPB, key), nullptr) << "freed with its last viewer";
    setMediaStatus(RTSP_URL_TYPE_TRAVIKPB, 1, key + 1, 0);
    setMediaStatus(RTSP_URL_TYPE_TRAVIKPB, 0, key + 1, 0);
    EXPECT_EQ(lvsvFindMediaBuf(RTSP_URL_TYPE_TRAVIKPB, key + 1), nullptr) << "freed at once without viewers";
}

// Builds a zeroed account record. snprintf cuts a name or password that is too long for its field
// and still ends it with a NUL.
RTSP_USER user(const char *name, const char *pass, int enable = 1)
{
    RTSP_USER u;
    memset(&u, 0, sizeof(u));
    u.enable = (char)enable;
    snprintf(u.username, sizeof(u.username), "%s", name);
    snprintf(u.password, sizeof(u.password), "%s", pass);
    return u;
}

// Walks the whole table, because used entries need not be adjacent: the first account goes into
// the last entry.
int inUse()
{
    int n = 0;
    for (const RTSP_USER &a : accounts)
        n += a.enable != 0;
    return n;
}

TEST_F(Media, AccountTable)
{
    char pass[64];
    // With an empty table a null user name returns 0, access without a login. The second call is
    // there to show that the log line is not repeated.
    EXPECT_EQ(getipcamAuthFunc(nullptr, nullptr), 0);
    EXPECT_EQ(getipcamAuthFunc(nullptr, nullptr), 0);
    EXPECT_EQ(countCapturedLogs("No RTSP account is set"), 1) << "open access is logged once";
    RTSP_USER a = user("alice", "one");
    addAccount(&a);
    EXPECT_STREQ(accounts[MAX_ACCOUNT - 1].username, "alice") << "the first account goes into entry 255";
    // The same user name again replaces the password in its entry instead of taking a second one.
    a = user("alice", "two");
    addAccount(&a);
    EXPECT_EQ(inUse(), 1);
    EXPECT_EQ(getipcamAuthFunc("alice", pass), 0);
    EXPECT_STREQ(pass, "two");
    // Once an account is in use, the same null call returns 1 instead of 0.
    EXPECT_EQ(getipcamAuthFunc(nullptr, nullptr), 1);
    RTSP_USER e = user("empty", "");
    addAccount(&e);
    EXPECT_EQ(getipcamAuthFunc("empty", pass), 1) << "an empty stored password";
    removeAccount(&a);
    EXPECT_EQ(getipcamAuthFunc("alice", pass), -1) << "a zeroed entry is not found";
    // Looks for the text anywhere in a line, so a log message that uses the word two for another
    // reason would fail here as well.
    for (const CapturedLog &l : capturedLogs())
        EXPECT_EQ(l.text.find("two"), std::string::npos) << "no password in a log line: " << l.text;
}

// Hands over the text with its length, as the list arrives in a message.
void applyList(const std::string &json)
{
    lvsvApplyAccountList(json.data(), (int)json.size());
}

TEST_F(Media, AccountList)
{
    // The rows build on each other: count is the number of accounts in use after this row and
    // those before it. Reordering or removing a row changes the counts that follow.
    struct {
        const char *name;
        std::string json;
        std::vector<std::string> present;
        int count;
    } cases[] = {
        {"add", R"([{"username":"a","password":"b","enable":true}])", {"a"}, 1},
        {"remove with enable false", R"([{"username":"a","password":"b","enable":false}])", {}, 0},
        {"add two", R"([{"username":"a","password":"b","enable":true},{"username":"c","password":"d","enable":true}])",
         {"a", "c"}, 2},
        {"remove without password", R"([{"username":"a","enable":false}])", {"c"}, 1},
        {"enable without password adds nothing", R"([{"username":"x","enable":true}])", {"c"}, 1},
        {"a number stops the list", R"([{"username":"y","password":"p","enable":true},5,{"username":"z","password":"p","enable":true}])",
         {"c", "y"}, 2},
        {"escapes", R"([{"username":"q\"u\u00e9","password":"p\\w","enable":true}])", {"q\"u\xc3\xa9"}, 3},
        {"nested values skipped whole",
         R"([{"extra":{"username":"n","password":"p","enable":true},"list":[1,[2,3]],"username":"m","password":"p","enable":true}])",
         {"m"}, 4},
        {"not an array", R"({"username":"k","password":"p","enable":true})", {}, 4},
        {"broken text", R"([{"username":"k",)", {}, 4},
    };
    for (auto &c : cases) {
        applyList(c.json);
        for (const std::string &name : c.present)
            EXPECT_EQ(getipcamAuthFunc(name.c_str(), nullptr), 0) << c.name << ": " << name;
        EXPECT_EQ(inUse(), c.count) << c.name;
    }
    // The row named escapes stored p\w, since JSON writes one backslash as two. The u00e9 in the
    // name became the UTF-8 bytes c3 a9.
    char pass[64];
    ASSERT_EQ(getipcamAuthFunc("q\"u\xc3\xa9", pass), 0);
    EXPECT_STREQ(pass, "p\\w");
    // This name stood inside a nested object, so it must not have become an account of its own.
    EXPECT_EQ(getipcamAuthFunc("n", nullptr), -1);
}

TEST_F(Media, AccountListOfSixtyAccounts)
{
    std::string json = "[";
    for (int i = 0; i < 60; i++)
        json += std::string(i ? "," : "") + "{\"username\":\"user" + std::to_string(i) +
                "\",\"password\":\"pw\",\"enable\":true}";
    json += "]";
    // The 60 entries of 50 or 51 characters, with commas and brackets, come to 3111 bytes.
    ASSERT_LT(json.size(), 4096u);
    applyList(json);
    EXPECT_EQ(inUse(), 60);
    EXPECT_EQ(getipcamAuthFunc("user59", nullptr), 0);
}

TEST(UptimeClock, FollowsTheMonotonicClock)
{
    EXPECT_EQ(getTimeOfLiveserve(nullptr), nullptr);
    LVSV_TIME a;
    // Must run before anything in the process starts the clock: until then the reading is fixed at
    // 0 s and 1000 us.
    getTimeOfLiveserve(&a);
    EXPECT_EQ(a.tv_sec, 0);
    EXPECT_EQ(a.tv_usec, 1000) << "the value before the clock starts";
    ASSERT_EQ(lvsvStartClock(), 0);
    // Moves the clock 5.5 s ahead. The check below asks for at least 5 s, because real time passes
    // as well.
    zur_clock_advance_us(5500000);
    LVSV_TIME b = {0, 0};
    getTimeOfLiveserve(&b);
    EXPECT_GE(b.tv_sec, 5) << "read when asked: no tick to wait for";
    EXPECT_LT(b.tv_usec, 1000000);
    LVSV_TIME c;
    getTimeOfLiveserve(&c);
    // Both times are compared as 64-bit microseconds, since seconds times 1000000 soon overflows
    // 32 bits.
    EXPECT_GE((int64_t)c.tv_sec * 1000000 + c.tv_usec, (int64_t)b.tv_sec * 1000000 + b.tv_usec) << "never steps back";
}

TEST(IntakeBounds, NoWrapPastTheArea)
{
    // An empty block exactly at the end, 16 + 0 in 16, is inside. In 32 bits 0xFFFFFFF0 + 0x20
    // wraps to 0x10, which would look inside if the sum were compared with the area.
    struct {
        uint32_t offset, size, area;
        int inside;
    } cases[] = {
        {0, 16, 16, 1},
        {8, 8, 16, 1},
        {8, 9, 16, 0},
        {16, 0, 16, 1},
        {0xFFFFFFF0u, 0x20, 0x1000000, 0},
        {0x20, 0xFFFFFFF0u, 0x1000000, 0},
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(lvsvBlockInArea(c.offset, c.size, c.area), c.inside) << c.offset << "+" << c.size << " in " << c.area;
}

// Adds a 64 KB block of memory in place of the shared areas. The stream client area starts at 4096
// and takes the remaining 61440 bytes.
class Intake : public Media {
protected:
    void SetUp() override
    {
        Media::SetUp();
        area.assign(1 << 16, 0);
        memset(&gLvsvAreas, 0, sizeof(gLvsvAreas));
        // gLvsvAreas keeps a raw pointer into the vector, so area must not be resized while a test
        // runs.
        gLvsvAreas.base = area.data();
        gLvsvAreas.rtspcOffset = 4096;
        gLvsvAreas.rtspcSize = (uint32_t)area.size() - 4096;
    }
    void TearDown() override
    {
        // Drops the pointer into area before the vector goes away with the fixture.
        memset(&gLvsvAreas, 0, sizeof(gLvsvAreas));
        Media::TearDown();
    }
    // Writes a block (marker + frame) into the stream client area; returns its notice.
    RTSPC_STREAM_DATA block(uint32_t ch, uint32_t offset, const Bytes &frame, uint32_t marker = RTSPC_SHM_MARKER)
    {
        memcpy(area.data() + 4096 + offset, &marker, 4);
        if (!frame.empty())
            memcpy(area.data() + 4096 + offset + 4, frame.data(), frame.size());
        // The size in a notice counts the 4 marker bytes as well as the frame.
        return notice(ch, FRAME_TYPE_H264I, 0, (int)frame.size() + 4);
    }
    void send(int msg, RTSPC_STREAM_DATA n, uint32_t offset)
    {
        // The offset counts from the start of the stream client area, not from base. The notice is
        // a copy, so one block can be announced at several offsets.
        n.dataOffset = offset;
        lvsvLiveFrameIntake(msg, (const uint8_t *)&n, (int)sizeof(n));
    }
    Bytes area;
};

TEST_F(Intake, BlocksAreCheckedBeforeTheyAreRead)
{
    LVSV_MEDIA_BUF *buf = live(3);
    // The block lies fully inside the area, so the wrong marker is the only reason to drop it.
    RTSPC_STREAM_DATA n = block(3, 64, h264Intra(), 0x12345678);
    send(MAIN_LVSV_VIDEO_DATA, n, 64);
    EXPECT_EQ(countCapturedLogs("RTSPC_SHM_MARKER not found, MAIN_LVSV_VIDEO_DATA data corrupted"), 1);
    EXPECT_EQ(buf->isMediaInfoReady[0], MEDIA_INFO_IS_NOT_READY);

    n = block(3, 128, h264Intra());
    RTSPC_STREAM_DATA big = n;
    // 3 MB is larger than the whole 61440-byte area.
    big.dataSize = 3 << 20;
    send(MAIN_LVSV_VIDEO_DATA, big, 128);
    RTSPC_STREAM_DATA past = n;
    // Only 8 bytes are left there for a block of 32: the marker and a 28-byte frame.
    send(MAIN_LVSV_VIDEO_DATA, past, gLvsvAreas.rtspcSize - 8);
    RTSPC_STREAM_DATA wrap = n;
    // 0xFFFFFFF0 + 32 wraps to 0x10, so a plain 32-bit sum would pass the bounds check.
    send(MAIN_LVSV_VIDEO_DATA, wrap, 0xFFFFFFF0u);
    EXPECT_EQ(countCapturedLogs("does not fit the stream client area"), 3);

    // Marker and no frame: the block itself is valid, so it reaches setVideoDataFunc with length 0
    // and fails there with -18.
    RTSPC_STREAM_DATA markerOnly = block(3, 256, {});
    send(MAIN_LVSV_VIDEO_DATA, markerOnly, 256);
    EXPECT_EQ(countCapturedLogs("Set video data error, eid 3 ret = -18"), 1);

    send(MAIN_LVSV_VIDEO_DATA, n, 128);
    EXPECT_EQ(buf->isMediaInfoReady[0], MEDIA_INFO_IS_READY) << "the next good block is taken";
    EXPECT_EQ(buf->videoBuf[0].buffer_size, (int)h264Intra().size());
}

TEST_F(Intake, NoticesThatAreDroppedQuietly)
{
    live(3);
    RTSPC_STREAM_DATA n = block(3, 0, h264Intra());
    // The notice is the same as a good one; the length given with it, 40 or 42, is what gets it
    // refused, with one log line each.
    lvsvLiveFrameIntake(MAIN_LVSV_VIDEO_DATA, (const uint8_t *)&n, 40);
    lvsvLiveFrameIntake(MAIN_LVSV_AUDIO_DATA, (const uint8_t *)&n, 42);
    EXPECT_EQ(countCapturedLogs("Invalid video data"), 1);
    EXPECT_EQ(countCapturedLogs("Invalid audio data"), 1);
    clearCapturedLogs();
    RTSPC_STREAM_DATA other = n;
    other.ch = 77;  // never had a stream status
    send(MAIN_LVSV_VIDEO_DATA, other, 0);
    // A mobile recorder message, while device 3 has only a live buffer.
    send(MAIN_LVSV_TRAVIKPB_VIDEO_DATA, n, 0);
    EXPECT_TRUE(capturedLogs().empty());
}

TEST_F(Intake, RecordedFramesFromTheRemotePlaybackArea)
{
    // This area lies inside the stream client area of the fixture, so a test that writes to both
    // must keep their offsets apart.
    gLvsvAreas.remoteOffset = 8192;
    gLvsvAreas.remoteSize = 8192;
    setMediaStatus(RTSP_URL_TYPE_PLAYBACK, 1, 7, 0);
    LVSV_MEDIA_BUF *buf = lvsvFindMediaBuf(RTSP_URL_TYPE_PLAYBACK, 7);
    ASSERT_NE(buf, nullptr);
    Bytes frame = h264Intra();
    // A recorded frame has no marker in front of it, so size below is the length of the frame
    // alone.
    memcpy(area.data() + 8192 + 100, frame.data(), frame.size());
    PLAYBACK_MEDIA_DATA pb;
    memset(&pb, 0, sizeof(pb));
    pb.id = 7;
    pb.info.type = 0;
    pb.info.type2 = FRAME_TYPE_H264I;
    pb.info.sec = 1234;
    pb.info.msec = 250;
    pb.info.width = 640;
    pb.info.height = 480;
    pb.frame_ofst = 100;
    pb.size = (uint32_t)frame.size();
    lvsvPlaybackFrameIntake((const uint8_t *)&pb, (int)sizeof(pb));
    EXPECT_EQ(buf->videoBuf[0].buffer_size, 0) << "type 0 is ignored";
    pb.info.type = FS_FRAME_TYPE_MAIN;
    lvsvPlaybackFrameIntake((const uint8_t *)&pb, (int)sizeof(pb));
    EXPECT_EQ(buf->isMediaInfoReady[0], MEDIA_INFO_IS_READY);
    // The intake turns the playback record into an ordinary stream notice: id becomes ch, the
    // magic names playback as the source, and 250 ms is kept as 250000 us.
    const LVSV_VIDEO_DATA &n = buf->videoBuf[0].video_info;
    EXPECT_EQ(n.magic, PLAYBACK_STREAM_MSG_MARKER);
    EXPECT_EQ(n.ch, 7u);
    EXPECT_EQ(n.videoWidth, 640);
    EXPECT_EQ(buf->lastVideoFrameTime[0].tv_sec, 1234);
    EXPECT_EQ(buf->lastVideoFrameTime[0].tv_usec, 250000);
    // Starts 4 bytes before the end of the area, too little room for the 28-byte frame.
    pb.frame_ofst = 8192 - 4;
    lvsvPlaybackFrameIntake((const uint8_t *)&pb, (int)sizeof(pb));
    EXPECT_EQ(countCapturedLogs("does not fit the remote-playback area"), 1);
    lvsvPlaybackFrameIntake((const uint8_t *)&pb, 111);
    EXPECT_EQ(countCapturedLogs("playback data error"), 1);
}

}  // namespace
