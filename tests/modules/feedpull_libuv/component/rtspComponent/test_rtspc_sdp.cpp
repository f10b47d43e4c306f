// The SDP parser and media selection, over SDPs captured from
// gst-rtsp-server, VLC and ffmpeg on this machine and over small texts that
// show one rule each.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "rtspc_test_util.h"

namespace {

// What one medium must look like after parsing. The same type serves video, audio and back
// channel, and expectMedium compares it field by field.
struct Medium {
    const char *codec;  // nullptr: medium absent
    // Not unique on its own: H264 and JPEG are both 0 in the tables below, so the codec name has
    // to be checked with it.
    int encodeType;
    int payload;
    int clockRate;
    const char *url;
    // The lengths include the 4-byte start code in front of each set, so an SPS of 9 bytes counts
    // as 13.
    int spsLen, ppsLen, vpsLen;  // video only
};

// One captured SDP and the three media that must be selected from it. The frame rate belongs to
// the video and is 0 where none is expected from the SDP.
struct SdpCase {
    const char *file;
    Medium video, audio, back;
    int frameRate;
};

// The null codec makes expectMedium check that the medium was left disabled, and the other values
// are not looked at.
const Medium kNone = {nullptr, 0, 0, 0, "", 0, 0, 0};

// The url is the control value as the server sent it: relative for gst-rtsp-server, absolute for
// VLC, empty in the ffmpeg files. Payload numbers hold only within their own section, which is why
// VLC's video and audio can both be 96. These values are tied to the fixture files and change with
// a new capture.
const SdpCase kCaptured[] = {
    {"gst_h264.sdp", {"H264", 0, 96, 90000, "stream=0", 31, 8, 0}, kNone, kNone, 25},
    {"gst_h265.sdp", {"H265", 3, 96, 90000, "stream=0", 52, 12, 27}, kNone, kNone, 25},
    {"gst_jpeg.sdp", {"JPEG", 0, 26, 90000, "stream=0", 0, 0, 0}, kNone, kNone, 25},
    {"gst_mpeg4.sdp", {"MP4V-ES", 2, 96, 90000, "stream=0", 0, 0, 0}, kNone, kNone, 25},
    {"gst_h264_pcmu.sdp",
     {"H264", 0, 96, 90000, "stream=0", 31, 8, 0},
     {"PCMU", 0, 0, 8000, "stream=1", 0, 0, 0},
     kNone,
     25},
    {"gst_pcma.sdp", kNone, {"PCMA", 0, 8, 8000, "stream=0", 0, 0, 0}, kNone, 0},
    {"gst_l16_stereo.sdp", kNone, {"L16", 10, 97, 16000, "stream=0", 0, 0, 0}, kNone, 0},
    {"gst_onvif_backchannel.sdp",
     {"H264", 0, 96, 90000, "stream=0", 31, 8, 0},
     {"PCMU", 0, 0, 8000, "stream=1", 0, 0, 0},
     {"PCMU", 0, 0, 8000, "stream=2", 0, 0, 0},
     25},
    {"vlc_h264_aac.sdp",
     {"H264", 0, 96, 90000, "rtsp://127.0.0.1:57933/vlc/trackID=1", 29, 10, 0},
     {"MPEG4-GENERIC", 0, 96, 8000, "rtsp://127.0.0.1:57933/vlc/trackID=0", 0, 0, 0},
     kNone,
     0},
    // ffmpeg's SDP files end without a line break after their last line.
    {"ffmpeg_h264.sdp", {"H264", 0, 96, 90000, "", 29, 10, 0}, kNone, kNone, 0},
    {"ffmpeg_h265.sdp", {"H265", 3, 96, 90000, "", 46, 11, 28}, kNone, kNone, 0},
    {"ffmpeg_mpeg4.sdp", {"MP4V-ES", 2, 96, 90000, "", 0, 0, 0}, kNone, kNone, 0},
    {"ffmpeg_mjpeg.sdp", {"JPEG", 0, 26, 90000, "", 0, 0, 0}, kNone, kNone, 0},
    {"ffmpeg_h264_pcma.sdp", {"H264", 0, 96, 90000, "", 0, 0, 0}, {"PCMA", 0, 8, 8000, "", 0, 0, 0}, kNone, 0},
};

// Compares one selected medium with its expected row. The trace text names the medium, since the
// same checks run up to three times for each SDP.
void expectMedium(const RTSP_SUBSESSION_PARA &m, const Medium &want, const char *what)
{
    SCOPED_TRACE(what);
    if (!want.codec) {
        EXPECT_EQ(m.enable, 0);
        EXPECT_STREQ(m.url, "");
        EXPECT_EQ(m.payload, 0);
        // An absent medium has no codec or parameter sets to compare, so the rest is skipped.
        return;
    }
    EXPECT_EQ(m.enable, 1);
    EXPECT_STREQ(m.fCodecName, want.codec);
    EXPECT_EQ(m.encode_type, want.encodeType);
    EXPECT_EQ(m.payload, want.payload);
    EXPECT_EQ(m.clock_rate, want.clockRate);
    EXPECT_STREQ(m.url, want.url);
    EXPECT_EQ(m.spsLen, want.spsLen);
    EXPECT_EQ(m.ppsLen, want.ppsLen);
    EXPECT_EQ(m.vpsLen, want.vpsLen);
    // Every parameter set sits behind a start code, with its NAL type.
    if (m.spsLen) {
        EXPECT_EQ(memcmp(m.sps, RTSPC_START_CODE, 4), 0);
        // The byte behind the start code holds the NAL type: bits 1 to 6 in H.265, the low five
        // bits in H.264. For example, 0x42 gives 33 and 0x67 gives 7, the SPS types of the two
        // codecs.
        int type = want.encodeType == VIDEO_VIDEO_ENC_H265 ? ((unsigned char)m.sps[4] >> 1) & 0x3f
                                                           : (unsigned char)m.sps[4] & 0x1f;
        EXPECT_EQ(type, want.encodeType == VIDEO_VIDEO_ENC_H265 ? 33 : 7);
    }
    if (m.ppsLen) {
        EXPECT_EQ(memcmp(m.pps, RTSPC_START_CODE, 4), 0);
    }
    if (m.vpsLen) {
        // Only H.265 has a VPS, so no codec choice is needed here; its type is 32.
        EXPECT_EQ(((unsigned char)m.vps[4] >> 1) & 0x3f, 32);
    }
}

TEST(RtspcSdp, CapturedServers)
{
    for (const auto &c : kCaptured) {
        SCOPED_TRACE(c.file);
        std::string text = rtspcFixture(std::string("sdp/") + c.file);
        // Stops the test on an empty fixture, which would otherwise show up as a string of parser
        // failures.
        ASSERT_FALSE(text.empty());
        auto para = newRtspPara();
        ASSERT_EQ(librtspc_ParseDescribeContent(text.c_str(), para.get()), 0);
        // The two functions report success differently: librtspc_ParseDescribeContent returns 0
        // and initializeWithSDP returns 1. This second parse runs on the same struct, and the
        // media checked below must be right after both.
        EXPECT_EQ(initializeWithSDP(text.c_str(), &para->sdp_para), 1);
        const RTSP_SDP_PARA &s = para->sdp_para;
        expectMedium(s.video_para, c.video, "video");
        expectMedium(s.audio_para, c.audio, "audio");
        expectMedium(s.backchannel_para, c.back, "back channel");
        if (c.video.codec) {
            EXPECT_EQ(s.video_para.frame_rate, c.frameRate);
        }
    }
}

TEST(RtspcSdp, SessionLevelAndDetails)
{
    auto para = newRtspPara();
    // Stands in for the value that the DESCRIBE head parser stores before the body is parsed.
    // Parsing the body must not clear it.
    strcpy(para->sdp_para.fContentBase, "rtsp://127.0.0.1:8554/test/");
    std::string text = rtspcFixture("sdp/gst_h264_pcmu.sdp");
    ASSERT_EQ(librtspc_ParseDescribeContent(text.c_str(), para.get()), 0);
    const RTSP_SDP_PARA &s = para->sdp_para;
    EXPECT_STREQ(s.fSessionName, "Session streamed with GStreamer");
    EXPECT_STREQ(s.fSessionDescription, "rtsp-server");
    EXPECT_STREQ(s.fControlPath, "*");
    EXPECT_STREQ(s.fMediaSessionType, "broadcast");
    EXPECT_STREQ(s.fContentBase, "rtsp://127.0.0.1:8554/test/");  // from the reply, kept
    EXPECT_STREQ(s.video_para.fConnectionEndpointName, "0.0.0.0");
    EXPECT_EQ(s.video_para.fBandwidth, 2097u);
    // The profile-level-id is read as hexadecimal, so the text 42c01e becomes this number.
    EXPECT_EQ(s.video_para.fProfile_level_id, 0x42c01eu);
    EXPECT_STREQ(s.video_para.fProtocolName, "RTP");
    EXPECT_STREQ(s.video_para.fMediumName, "video");
    EXPECT_STREQ(s.audio_para.fMediumName, "audio");
    EXPECT_EQ(s.audio_para.fNumChannels, 1u);
    // Base64 keeps its letter case.
    EXPECT_STREQ(s.video_para.sps_pps_base64, "Z0LAHtkAoD2wFqDAwNSgAAADACAAAAZR4sXJ,aMuMsg==");

    auto vlc = newRtspPara();
    text = rtspcFixture("sdp/vlc_h264_aac.sdp");
    ASSERT_EQ(librtspc_ParseDescribeContent(text.c_str(), vlc.get()), 0);
    const RTSP_SUBSESSION_PARA &aac = vlc->sdp_para.audio_para;
    EXPECT_EQ(aac.fStreamtype, 5u);
    EXPECT_EQ(aac.fSizelength, 13u);  // "SizeLength": names in any case
    EXPECT_EQ(aac.fIndexlength, 3u);
    EXPECT_EQ(aac.fIndexdeltalength, 3u);
    EXPECT_STREQ(aac.fMode, "aac-hbr");
    // The config stays a hex string and is not decoded to bytes.
    EXPECT_STREQ(aac.fConfig, "158856e500");
    EXPECT_STREQ(vlc->sdp_para.fSessionDescription, "N/A");
    EXPECT_STREQ(vlc->sdp_para.fConnectionEndpointName, "0.0.0.0");
}

// A small SDP around one media part.
std::string sdpWith(const std::string &media)
{
    // The media text must begin with its own "m=" line and end its own lines, because only the
    // session lines are put in front of it.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\n" + media;
}

// There are four slots for media sections. A fifth is dropped without making the parse fail:
// track0 to track3 are kept and track4 has no place.
TEST(RtspcSdp, FiveSectionsUseTheFirstFour)
{
    std::string media;
    for (int i = 0; i < 5; i++)
        media += "m=audio 0 RTP/AVP 0\r\na=control:track" + std::to_string(i) + "\r\n";
    auto para = newRtspPara();
    ASSERT_EQ(initializeWithSDP(sdpWith(media).c_str(), &para->sdp_para), 1);
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(para->sdp_para.subsessionPara[i].fControlPath, ("track" + std::to_string(i)).c_str());
}

// One media section and the values derived from it. Where parsed is 0, only the codec is compared.
// The encode type is checked for audio sections alone and the frame rate for the others.
struct MediaCase {
    const char *name;
    const char *media;
    int parsed;  // initializeWithSDP
    const char *codec;
    unsigned clock, channels;
    int audioEncode;
    int videoFps;
};

// Static payload types need no rtpmap: type 10 alone gives L16 at 44100 Hz with two channels. Type
// 13 has no codec and fails the parse. L16 is encode type 10 in stereo and 11 in mono. A frame
// rate loses its fraction, so 12.5 becomes 12. With "97 96" on the "m=" line the section's own
// type is 97, so H265 wins although the rtpmap of 96 comes first.
const MediaCase kMediaCases[] = {
    {"static PCMU", "m=audio 0 RTP/AVP 0\r\na=control:a\r\n", 1, "PCMU", 8000, 1, 0, 0},
    {"static L16 stereo", "m=audio 0 RTP/AVP 10\r\na=control:a\r\n", 1, "L16", 44100, 2, 10, 0},
    {"comfort noise fails", "m=audio 0 RTP/AVP 13\r\na=control:a\r\n", 0, "", 0, 1, 0, 0},
    {"L16 16 kHz stereo", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 L16/16000/2\r\n", 1, "L16", 16000, 2, 10, 0},
    {"L16 without channels", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 L16/16000\r\n", 1, "L16", 16000, 1, 11, 0},
    {"lower-case codec", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 h264/90000\r\n", 1, "H264", 90000, 1, 0, 0},
    {"framerate 12.5", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:12.5\r\n", 1, "H264", 90000,
     1, 0, 12},
    {"x-framerate", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=x-framerate: 15\r\n", 1, "H264", 90000, 1,
     0, 15},
    {"rtpmap without clock, guessed", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264\r\n", 1, "H264", 90000, 1, 0, 0},
    {"port count form", "m=audio 5000/2 RTP/AVP 8\r\na=control:a\r\n", 1, "PCMA", 8000, 1, 0, 0},
    // The rtpmap of the section's own payload type wins over one of a later
    // format of the same "m=" line (telephone events beside PCMU).
    {"later format ignored",
     "m=audio 0 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n", 1, "PCMU", 8000,
     1, 0, 0},
    {"own format first",
     "m=video 0 RTP/AVP 97 96\r\na=rtpmap:96 H264/90000\r\na=rtpmap:97 H265/90000\r\n", 1, "H265", 90000, 1, 0, 0},
    // An rtpmap naming a format the "m=" line does not list is still taken.
    {"unlisted rtpmap", "m=video 0 RTP/AVP 96\r\na=rtpmap:98 H264/90000\r\n", 1, "H264", 90000, 1, 0, 0},
};

TEST(RtspcSdp, MediaRules)
{
    for (const auto &c : kMediaCases) {
        SCOPED_TRACE(c.name);
        auto para = newRtspPara();
        std::string text = sdpWith(c.media);
        EXPECT_EQ(initializeWithSDP(text.c_str(), &para->sdp_para), c.parsed);
        // This returns 0 even for the section that initializeWithSDP has just refused, so its
        // result does not report a bad media section.
        ASSERT_EQ(librtspc_ParseDescribeContent(text.c_str(), para.get()), 0);
        // The first slot holds the section as parsed, while audio_para and video_para hold the
        // medium selected from the slots. The checks below read from both.
        const RTSP_SUBSESSION_PARA &s = para->sdp_para.subsessionPara[0];
        EXPECT_STREQ(s.fCodecName, c.codec);
        if (!c.parsed)
            continue;
        EXPECT_EQ(s.fRTPTimestampFrequency, c.clock);
        EXPECT_EQ(s.fNumChannels, c.channels);
        if (strncmp(s.fMediumName, "audio", 5) == 0) {
            EXPECT_EQ(para->sdp_para.audio_para.encode_type, c.audioEncode);
        } else {
            EXPECT_EQ(para->sdp_para.video_para.frame_rate, c.videoFps);
        }
    }
}

// A section that fails ends the parse with 0, but sections finished before it stay usable. Here
// the video is complete when audio type 13 turns out to have no codec.
TEST(RtspcSdp, FailedParseKeepsEarlierSections)
{
    auto para = newRtspPara();
    std::string text = sdpWith("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n"
                               "m=audio 0 RTP/AVP 13\r\na=control:cn\r\n");
    EXPECT_EQ(initializeWithSDP(text.c_str(), &para->sdp_para), 0);
    ASSERT_EQ(librtspc_ParseDescribeContent(text.c_str(), para.get()), 0);
    EXPECT_STREQ(para->sdp_para.video_para.url, "v");
    // The same text is parsed by two calls, so the message may appear more than once; at least one
    // is required.
    EXPECT_GE(countCapturedLogs("Unknown codec name for RTP payload type 13"), 1);
}

// Reads the slots directly, to show which line opens, fills or skips a section.
TEST(RtspcSdp, LinesAndSections)
{
    // Slot 0 and slot 1 after the parse. An invalid line stops everything: the video section
    // before it stays enabled, but its control line behind it is not read. An "m=" line that can't
    // be parsed, or with a payload type above 127, still uses up its slot, so the audio after it
    // lands in slot 1. A last line without a line break is read, yet an "m=" line with nothing
    // after it opens no section.
    struct Case {
        const char *name;
        const char *text;
        int parsed;
        int enabled0, enabled1;
        const char *control0, *control1;
    } cases[] = {
        {"no media", "v=0\r\ns=x\r\n", 0, 0, 0, "", ""},
        {"bare LF line ends", "v=0\ns=x\nm=video 0 RTP/AVP 26\na=control:v\nm=audio 0 RTP/AVP 0\na=control:a", 1, 1, 1,
         "v", "a"},
        {"invalid line stops", "v=0\r\nm=video 0 RTP/AVP 26\r\nX=bad\r\na=control:v\r\n", 0, 1, 0, "", ""},
        {"bad m= line takes a slot", "v=0\r\nm=video zero RTP/AVP 96\r\na=control:v\r\nm=audio 0 RTP/AVP 0\r\n"
                                     "a=control:a\r\n",
         1, 0, 1, "", "a"},
        {"payload type 128 refused", "v=0\r\nm=video 0 RTP/AVP 128\r\na=control:v\r\nm=audio 0 RTP/AVP 0\r\n"
                                     "a=control:a\r\n",
         1, 0, 1, "", "a"},
        {"UDP protocol", "v=0\r\nm=video 5000 RAW/RAW/UDP 33\r\na=control:v\r\n", 1, 1, 0, "v", ""},
        {"trailing m= line opens nothing", "v=0\r\nm=video 0 RTP/AVP 26\r\na=control:v\r\nm=audio 0 RTP/AVP 0\r\n", 1,
         1, 0, "v", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto para = newRtspPara();
        EXPECT_EQ(initializeWithSDP(c.text, &para->sdp_para), c.parsed);
        EXPECT_EQ(para->sdp_para.subsessionPara[0].enable, c.enabled0);
        EXPECT_EQ(para->sdp_para.subsessionPara[1].enable, c.enabled1);
        EXPECT_STREQ(para->sdp_para.subsessionPara[0].fControlPath, c.control0);
        EXPECT_STREQ(para->sdp_para.subsessionPara[1].fControlPath, c.control1);
    }
}

TEST(RtspcSdp, BackChannelSelection)
{
    // Only a sendonly section: it is both the audio and the back channel.
    auto para = newRtspPara();
    // With one audio section marked sendonly, both selections point at it. The captured ONVIF SDP
    // shows the other case, where audio takes stream=1 and the back channel stream=2.
    std::string text = sdpWith("m=video 0 RTP/AVP 26\r\na=control:v\r\n"
                               "m=audio 0 RTP/AVP 0\r\na=control:back\r\na=sendonly\r\n");
    ASSERT_EQ(librtspc_ParseDescribeContent(text.c_str(), para.get()), 0);
    EXPECT_STREQ(para->sdp_para.audio_para.url, "back");
    EXPECT_STREQ(para->sdp_para.backchannel_para.url, "back");
    EXPECT_EQ(para->sdp_para.backchannel_para.sendonly, 1);
}

TEST(RtspcSdp, ParameterSetLists)
{
    // Two PPS: each decoded on its own behind its own start code.
    auto para = newRtspPara();
    std::string text = sdpWith("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                               "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==,aM4GEg==\r\n");
    ASSERT_EQ(librtspc_ParseDescribeContent(text.c_str(), para.get()), 0);
    const RTSP_SUBSESSION_PARA &v = para->sdp_para.video_para;
    // The 12 Base64 characters decode to 9 bytes, and the start code makes it 13.
    const unsigned char sps[] = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1e, 0x95, 0xa8, 0x28, 0x0f, 0x64};
    // Both sets lie one after the other in a single buffer. Each is 4 bytes of start code and 4 of
    // data, 16 in all.
    const unsigned char pps[] = {0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80, 0, 0, 0, 1, 0x68, 0xce, 0x06, 0x12};
    // Must stop on a wrong length, so that memcmp looks only at bytes the parser has filled.
    ASSERT_EQ(v.spsLen, (int)sizeof sps);
    EXPECT_EQ(memcmp(v.sps, sps, sizeof sps), 0);
    ASSERT_EQ(v.ppsLen, (int)sizeof pps);
    EXPECT_EQ(memcmp(v.pps, pps, sizeof pps), 0);

    // The list needs a comma before anything is decoded, so an SPS alone gives no sets. Items are
    // then taken one at a time: "aM48gA" is decoded as if it still had its "==", empty items are
    // passed over, and a PPS with a "*" in it is dropped without losing the SPS.
    struct Case {
        const char *name;
        const char *sprop;
        int spsLen, ppsLen;
    } cases[] = {
        {"SPS alone: nothing decoded", "Z0IAHpWoKA9k", 0, 0},
        {"padding restored", "Z0IAHpWoKA9k,aM48gA", 13, 8},
        {"empty items skipped", "Z0IAHpWoKA9k,,aM48gA==,", 13, 8},
        {"not Base64 skipped", "Z0IAHpWoKA9k,aM4*gA==", 13, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = newRtspPara();
        std::string t = sdpWith(std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 "
                                            "sprop-parameter-sets=") +
                                c.sprop + "\r\n");
        ASSERT_EQ(librtspc_ParseDescribeContent(t.c_str(), p.get()), 0);
        EXPECT_EQ(p->sdp_para.video_para.spsLen, c.spsLen);
        EXPECT_EQ(p->sdp_para.video_para.ppsLen, c.ppsLen);
    }
}

// Parameter names match in any case, blanks around the name and "=" are ignored, and empty items
// between semicolons do no harm.
TEST(RtspcSdp, FmtpForms)
{
    auto para = newRtspPara();
    std::string text = sdpWith(
        "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/44100/2\r\n"
        "a=fmtp:96 Profile-Level-Id = 1F ; CPresent ; crc; octet-align=0;randomaccessindication=7;;"
        "channel-order=DV.LRLsRs;config=ABCdef;robust-sorting;constantsize=0x\r\n");
    ASSERT_EQ(initializeWithSDP(text.c_str(), &para->sdp_para), 1);
    const RTSP_SUBSESSION_PARA &s = para->sdp_para.subsessionPara[0];
    EXPECT_EQ(s.fProfile_level_id, 0x1fu);
    EXPECT_EQ(s.fCpresent, 1);
    // A name without a value counts as switched on, as with crc, CPresent and robust-sorting here.
    EXPECT_EQ(s.fCRC, 1u);
    EXPECT_EQ(s.fOctetalign, 0u);
    // Stored as a yes or no, so the 7 in the text becomes 1.
    EXPECT_EQ(s.fRandomaccessindication, 1);
    EXPECT_EQ(s.fRobustsorting, 1u);
    // "0x" has no digits after the prefix and reads as 0.
    EXPECT_EQ(s.fConstantsize, 0u);
    EXPECT_STREQ(s.fChannelOrder, "DV.LRLsRs");
    // The config is lowered to small letters, while channel-order above keeps its case.
    EXPECT_STREQ(s.fConfig, "abcdef");
    EXPECT_EQ(s.fNumChannels, 2u);
}

// Lines far longer than any field: every value is cut to its field.
TEST(RtspcSdp, OversizedLinesStayInTheirFields)
{
    std::string big(1000, 'A'), media = "m=video 0 RTP/AVP 96\r\n";
    media += "a=rtpmap:96 " + big + "/90000\r\n";
    media += "a=control:" + big + "\r\n";
    media += "c=IN IP4 " + big + "\r\n";
    // The last item has an oversized name as well as an oversized value, so an unknown parameter
    // goes through the same test.
    media += "a=fmtp:96 config=" + big + ";mode=" + big + ";sprop-parameter-sets=" + big + "," + big +
             ";sprop-vps=" + big + ";sprop-sps=" + big + ";sprop-pps=" + big + ";" + big + "=" + big + "\r\n";
    // A section with a 1000-letter medium name comes before the real video section. The parser has
    // to get past it and still select the video from the one that follows.
    std::string text = "v=0\r\ns=" + big + "\r\ni=" + big + "\r\nc=IN IP6 " + big + "\r\na=control:" + big +
                       "\r\na=type:" + big + "\r\n" + "m=" + big + " 0 RTP/AVP 96\r\n" + media;
    auto para = newRtspPara();
    ASSERT_EQ(librtspc_ParseDescribeContent(text.c_str(), para.get()), 0);
    const RTSP_SDP_PARA &s = para->sdp_para;
    // 127 characters and the closing zero fill a field of 128 bytes.
    EXPECT_EQ(strlen(s.fSessionName), 127u);
    EXPECT_EQ(strlen(s.fSessionDescription), 127u);
    EXPECT_EQ(strlen(s.fConnectionEndpointName), 127u);
    EXPECT_EQ(strlen(s.fControlPath), 127u);
    EXPECT_EQ(strlen(s.fMediaSessionType), 127u);
    const RTSP_SUBSESSION_PARA &v = s.video_para;
    EXPECT_EQ(strlen(v.fCodecName), 127u);
    EXPECT_EQ(strlen(v.fControlPath), 127u);
    EXPECT_EQ(strlen(v.url), 127u);
    EXPECT_EQ(strlen(v.fConfig), 127u);
    EXPECT_EQ(strlen(v.fSpropParameterSets), (size_t)SDP_SPROP_LEN - 1);
    // Only the upper bound is checked for the decoded sets. Whether a set that is too long is cut
    // or dropped is left open.
    EXPECT_LE(v.spsLen, MAXSPSPPSBUF);
    EXPECT_LE(v.ppsLen, MAXSPSPPSBUF);
    EXPECT_LE(v.vpsLen, MAXSPSPPSBUF);
}

// Each function answers a null with its own failure value: -1 from librtspc_ParseDescribeContent,
// but 0 from initializeWithSDP, where 1 means success.
TEST(RtspcSdp, NullArguments)
{
    auto para = newRtspPara();
    EXPECT_EQ(librtspc_ParseDescribeContent(nullptr, para.get()), -1);
    EXPECT_EQ(librtspc_ParseDescribeContent("v=0\r\n", nullptr), -1);
    EXPECT_EQ(initializeWithSDP(nullptr, &para->sdp_para), 0);
}

// Types with no table entry give a null name. That holds for 1 and 13 and for 96, a dynamic type
// that gets its meaning only from an rtpmap.
TEST(RtspcSdp, StaticPayloadTable)
{
    struct Case {
        unsigned char type;
        const char *name;
        unsigned freq, channels;
    } cases[] = {{0, "PCMU", 8000, 1},     {2, "G726-32", 8000, 1}, {8, "PCMA", 8000, 1}, {11, "L16", 44100, 1},
                 {14, "MPA", 90000, 1},    {26, "JPEG", 90000, 1},  {33, "MP2T", 90000, 1}, {34, "H263", 90000, 1},
                 {1, nullptr, 0, 0},       {13, nullptr, 0, 0},     {96, nullptr, 0, 0}};
    for (const auto &c : cases) {
        // Reset for each type, so a lookup that fails to set the clock or channels can't pass with
        // the values of the type before.
        unsigned f = 0, n = 0;
        const char *name = lookupPayloadFormat(c.type, &f, &n);
        if (!c.name) {
            EXPECT_EQ(name, nullptr) << (int)c.type;
            continue;
        }
        ASSERT_NE(name, nullptr) << (int)c.type;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(f, c.freq);
        EXPECT_EQ(n, c.channels);
    }
    // The guess stands in for a clock the rtpmap does not give, as in the "a=rtpmap:96 H264" case
    // above. It depends on the medium as well as the codec: an unknown video codec gets 90000,
    // text gets 1000, and audio ranges from 8000 for OPUS to 90000 for MPA-ROBUST.
    EXPECT_EQ(guessRTPTimestampFrequency("audio", "L16"), 44100u);
    EXPECT_EQ(guessRTPTimestampFrequency("audio", "MPA-ROBUST"), 90000u);
    EXPECT_EQ(guessRTPTimestampFrequency("video", "XYZ"), 90000u);
    EXPECT_EQ(guessRTPTimestampFrequency("text", "T140"), 1000u);
    EXPECT_EQ(guessRTPTimestampFrequency("audio", "OPUS"), 8000u);
}

}  // namespace
