// Replays of GStreamer payloaders (fixtures/rtp/record_rtp_fixtures.py) through
// the RTP header parse and the depacketisers. The delivered frames are
// written out and checked with ffmpeg: they decode without a message, to the
// very pictures the encoder's own stream decodes to, at the size ffprobe
// reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data_type/codec_type.h"
#include "depack_sink.h"
#include "rtspc_text.h"

namespace {

const std::string kFixtures = DEPACK_FIXTURE_DIR;

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/depack_XXXXXX";
        path_ = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~TempDir() { run("rm -rf '" + path_ + "'"); }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFrames(const std::string &path, const std::vector<SinkFrame> &frames)
{
    std::ofstream out(path, std::ios::binary);
    for (auto &f : frames)
        out.write((const char *)f.data.data(), (std::streamsize)f.data.size());
}

// The md5 column of ffmpeg's framemd5 output: one line per decoded picture.
std::vector<std::string> pictureMd5s(const std::string &format, const std::string &path)
{
    std::istringstream in(run("ffmpeg -v error -f " + format + " -i '" + path + "' -f framemd5 -"));
    std::vector<std::string> md5s;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        md5s.push_back(line.substr(line.rfind(',') + 1));
    }
    return md5s;
}

std::vector<UINT8> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<UINT8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Intra pictures of an Annex-B stream: its intra slices (H.264 IDR, H.265
// IRAP) whose header's first bit marks the picture's first slice.
int intraPictures(const std::vector<UINT8> &s, bool hevc)
{
    int n = 0;
    size_t hdr = hevc ? 2 : 1;
    for (size_t i = 0; i + 3 + hdr < s.size(); i++) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        const UINT8 *nal = &s[i + 3];
        int type = hevc ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
        bool intra = hevc ? type >= 16 && type <= 21 : type == 5;
        if (intra && (nal[hdr] & 0x80))
            n++;
    }
    return n;
}

bool haveFfmpeg()
{
    return run("ffmpeg -version").find("ffmpeg version") != std::string::npos;
}

struct VideoCase {
    const char *fixture;
    const char *original;  // the encoder's stream beside the replay
    const char *format;    // ffmpeg's name of the raw format
    int intraType, predType;
    const UINT8 *firstSet;  // what every intra frame begins with
    int firstSetLen;
};

const UINT8 kH264Sps[] = {0, 0, 0, 1, 0x67};
const UINT8 kH265Vps[] = {0, 0, 0, 1, 0x40, 0x01};
const UINT8 kJpegSoi[] = {0xFF, 0xD8};
const UINT8 kMpeg4Vos[] = {0, 0, 1, 0xB0};

class VideoReplay : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoReplay, FramesDecodeToTheEncodersPictures)
{
    const VideoCase &c = GetParam();
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    Replay r;
    ASSERT_TRUE(loadReplay(kFixtures + "/" + c.fixture, &r));
    auto client = newClient();
    configureClient(client.get(), r);
    sinkClear();
    feedAll(client.get(), r);
    auto &frames = sinkFrames();
    ASSERT_FALSE(frames.empty());

    int intra = 0;
    for (auto &f : frames) {
        ASSERT_TRUE(f.type == c.intraType || f.type == c.predType) << f.type;
        if (f.type == c.intraType) {
            intra++;
            ASSERT_GE(f.data.size(), (size_t)c.firstSetLen);
            EXPECT_EQ(0, memcmp(f.data.data(), c.firstSet, c.firstSetLen)) << "intra frame without its header";
        } else if (c.intraType != c.predType) {
            EXPECT_FALSE(f.data.size() >= (size_t)c.firstSetLen && !memcmp(f.data.data(), c.firstSet, c.firstSetLen))
                << "parameter sets in front of a predicted frame";
        }
    }
    EXPECT_GE(intra, 1);

    TempDir dir;
    std::string out = dir.file(std::string("frames.") + c.format);
    writeFrames(out, frames);
    // H.26x at warnings too: a picture decoded from parts ("corrupt decoded
    // frame") is only a warning. (JPEG frames go without their EOI marker,
    // which ffmpeg warns about.)
    bool nal = c.intraType == FRAME_TYPE_H264I || c.intraType == FRAME_TYPE_H265I;
    EXPECT_EQ(run(std::string("ffmpeg -v ") + (nal ? "warning" : "error") + " -f " + c.format + " -i '" + out +
                  "' -f null -"),
              "");

    // One intra frame per intra picture, however many slices it has.
    if (nal) {
        EXPECT_EQ(intra, intraPictures(readFile(kFixtures + "/" + c.original), c.intraType == FRAME_TYPE_H265I));
    }

    auto got = pictureMd5s(c.format, out);
    auto want = pictureMd5s(c.format, kFixtures + "/" + c.original);
    EXPECT_GE(want.size(), 2u);
    EXPECT_EQ(got, want);

    // ffprobe's size is the one every frame notice carries (JPEG and H.26x;
    // MPEG-4 takes the SDP's, which this SDP leaves out).
    std::string probe = run("ffprobe -v error -f " + std::string(c.format) +
                            " -show_entries stream=width,height -of csv=p=0 '" + out + "'");
    int pw = 0, ph = 0;
    sscanf(probe.c_str(), "%d,%d", &pw, &ph);
    if (c.intraType != FRAME_TYPE_MPEG4I) {
        for (auto &f : frames) {
            EXPECT_EQ(f.width, pw);
            EXPECT_EQ(f.height, ph);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gst, VideoReplay,
    ::testing::Values(
        VideoCase{"h264_320x240", "h264_320x240.h264", "h264", FRAME_TYPE_H264I, FRAME_TYPE_H264P, kH264Sps, 5},
        VideoCase{"h264_sdp_only_320x240", "h264_320x240.h264", "h264", FRAME_TYPE_H264I, FRAME_TYPE_H264P, kH264Sps,
                  5},
        VideoCase{"h264_stap_352x288", "h264_stap_352x288.h264", "h264", FRAME_TYPE_H264I, FRAME_TYPE_H264P, kH264Sps,
                  5},
        VideoCase{"h264_slices_320x240", "h264_slices_320x240.h264", "h264", FRAME_TYPE_H264I, FRAME_TYPE_H264P,
                  kH264Sps, 5},
        VideoCase{"h265_320x240", "h265_320x240.h265", "hevc", FRAME_TYPE_H265I, FRAME_TYPE_H265P, kH265Vps, 6},
        VideoCase{"h265_slices_320x240", "h265_slices_320x240.h265", "hevc", FRAME_TYPE_H265I, FRAME_TYPE_H265P,
                  kH265Vps, 6},
        VideoCase{"h265_ap_352x288", "h265_ap_352x288.h265", "hevc", FRAME_TYPE_H265I, FRAME_TYPE_H265P, kH265Vps, 6},
        VideoCase{"jpeg_320x240", "jpeg_320x240.mjpeg", "mjpeg", FRAME_TYPE_JPEG, FRAME_TYPE_JPEG, kJpegSoi, 2},
        VideoCase{"jpeg_q50_320x240", "jpeg_q50_320x240.mjpeg", "mjpeg", FRAME_TYPE_JPEG, FRAME_TYPE_JPEG, kJpegSoi, 2},
        VideoCase{"mp4v_320x240", "mp4v_320x240.m4v", "m4v", FRAME_TYPE_MPEG4I, FRAME_TYPE_MPEG4P, kMpeg4Vos, 4}),
    [](const ::testing::TestParamInfo<VideoCase> &i) { return std::string(i.param.fixture); });

struct AudioCase {
    const char *fixture;
    const char *kind;  // how the G.711 reference is made from the payloads
    int bytesPerSample;
};

// G.711 reference from Python's audioop (the classic G.711 encoder): u-law
// as it is, A-law decoded and encoded again, L16 big-endian encoded (left
// channel of stereo).
const char *kAudioRef = R"PY(
import audioop, sys
kind, src, dst = sys.argv[1:4]
data = open(src, 'rb').read()
if kind == 'pcmu':
    out = data
elif kind == 'pcma':
    out = audioop.lin2ulaw(audioop.alaw2lin(data, 2), 2)
else:
    lin = audioop.byteswap(data, 2)
    if kind == 'l16c2':
        lin = audioop.tomono(lin, 2, 1, 0)
    out = audioop.lin2ulaw(lin, 2)
open(dst, 'wb').write(out)
)PY";

class AudioReplay : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioReplay, EveryPacketIsOneULawBlock)
{
    const AudioCase &c = GetParam();
    if (!haveFfmpeg() || run("/usr/bin/python3 -W ignore -c 'import audioop'") != "")
        GTEST_SKIP() << "ffmpeg or Python's audioop missing";
    Replay r;
    ASSERT_TRUE(loadReplay(kFixtures + "/" + c.fixture, &r));
    auto client = newClient();
    configureClient(client.get(), r);
    sinkClear();
    feedAll(client.get(), r);
    auto &frames = sinkFrames();
    ASSERT_EQ(frames.size(), r.packets.size());

    TempDir dir;
    std::ofstream payloads(dir.file("payloads.raw"), std::ios::binary);
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_TRUE(frames[i].audio);
        EXPECT_EQ(frames[i].type, FRAME_TYPE_G711);
        size_t payloadLen = r.packets[i].size() - 12;
        EXPECT_EQ(frames[i].data.size(), payloadLen / c.bytesPerSample);
        payloads.write((const char *)r.packets[i].data() + 12, (std::streamsize)payloadLen);
    }
    payloads.close();
    writeFrames(dir.file("blocks.ulaw"), frames);
    EXPECT_EQ(run("ffmpeg -v error -f mulaw -ar 8000 -ac 1 -i '" + dir.file("blocks.ulaw") + "' -f null -"), "");

    std::ofstream(dir.file("ref.py")) << kAudioRef;
    std::string ref = dir.file("reference.ulaw");
    EXPECT_EQ(run("/usr/bin/python3 -W ignore '" + dir.file("ref.py") + "' " + c.kind + " '" +
                  dir.file("payloads.raw") + "' '" + ref + "'"),
              "");
    std::ifstream in(ref, std::ios::binary);
    std::vector<UINT8> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<UINT8> got;
    for (auto &f : frames)
        got.insert(got.end(), f.data.begin(), f.data.end());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        if (std::string(c.kind) == "pcma") {
            // G.711's A-to-u code table and a trip through linear agree
            // within one step of the same sign.
            int a = got[i] & 0x7F, b = want[i] & 0x7F;
            ASSERT_EQ(got[i] & 0x80, want[i] & 0x80) << i;
            ASSERT_LE(abs(a - b), 1) << i;
        } else {
            ASSERT_EQ(got[i], want[i]) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gst, AudioReplay,
                         ::testing::Values(AudioCase{"pcmu_8000", "pcmu", 1}, AudioCase{"pcma_8000", "pcma", 1},
                                           AudioCase{"l16_mono_8000", "l16c1", 2},
                                           AudioCase{"l16_stereo_44100", "l16c2", 4}),
                         [](const ::testing::TestParamInfo<AudioCase> &i) { return std::string(i.param.fixture); });

// The same replays with the session's SDP records made by the text layer's
// parser from an SDP text, as a camera's DESCRIBE reply would give them.
std::string sdpOf(const Replay &r)
{
    std::string media = r.encoding == "PCMU" || r.encoding == "PCMA" || r.encoding == "L16" ? "audio" : "video";
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=replay\r\nt=0 0\r\n";
    sdp += "m=" + media + " 0 RTP/AVP " + std::to_string(r.payload) + "\r\n";
    sdp += "a=rtpmap:" + std::to_string(r.payload) + " " + r.encoding + "/" + std::to_string(r.clockRate) +
           (r.channels == 2 ? "/2" : "") + "\r\n";
    std::string fmtp;
    if (!r.spropSets.empty())
        fmtp = "packetization-mode=1;sprop-parameter-sets=" + r.spropSets;
    if (!r.spropVps.empty())
        fmtp = "sprop-vps=" + r.spropVps + ";sprop-sps=" + r.spropSps + ";sprop-pps=" + r.spropPps;
    if (!fmtp.empty())
        sdp += "a=fmtp:" + std::to_string(r.payload) + " " + fmtp + "\r\n";
    sdp += "a=framerate:25\r\na=control:track1\r\n";
    return sdp;
}

TEST(SdpReplay, ParameterSetsFromTheTextLayersParser)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const char *name : {"h264_sdp_only_320x240", "h265_320x240", "l16_stereo_44100"}) {
        SCOPED_TRACE(name);
        Replay r;
        ASSERT_TRUE(loadReplay(kFixtures + "/" + name, &r));
        auto client = newClient();
        ASSERT_EQ(librtspc_ParseDescribeContent(sdpOf(r).c_str(), &client->rtspPara), 0);
        sinkClear();
        feedAll(client.get(), r);
        ASSERT_FALSE(sinkFrames().empty());
        if (r.encoding == "L16") {
            EXPECT_EQ(sinkFrames()[0].data.size(), (r.packets[0].size() - 12) / 4);
            continue;
        }
        EXPECT_EQ(sinkFrames()[0].width, 320);
        TempDir dir;
        std::string format = r.encoding == "H264" ? "h264" : "hevc";
        std::string out = dir.file("frames." + format);
        writeFrames(out, sinkFrames());
        EXPECT_EQ(run("ffmpeg -v error -f " + format + " -i '" + out + "' -f null -"), "");
        EXPECT_GT(pictureMd5s(format, out).size(), 40u);
    }
}

} // namespace
