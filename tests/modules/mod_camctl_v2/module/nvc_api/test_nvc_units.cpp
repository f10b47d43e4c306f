// The camera-control API's pieces that need no camera: the bus records'
// layout, the two address rewrites and the fault text of contexts that hold
// no fault.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "nvc_api.h"
#include "nvc_onvif.h"
#include "nvc_text.h"
#include "onvif_call.h"
#include "soapH.h"

namespace {

// ---- Records ----

// A reply built from a zeroed record sends zero padding, and each field
// lands at the byte offset the receiver reads.
template <typename T>
void expectZeroed(const char *name)
{
    unsigned char raw[sizeof(T)];
    memset(raw, 0xA5, sizeof raw);
    T *r = new (raw) T();
    (void)r;
    for (size_t i = 0; i < sizeof raw; i++)
        ASSERT_EQ(raw[i], 0) << name << " byte " << i;
}

TEST(NvcRecords, ZeroedRecordsAreAllZero)
{
    expectZeroed<CAMERA_INFO>("CAMERA_INFO");
    expectZeroed<CODEC_MSG_ENC>("CODEC_MSG_ENC");
    expectZeroed<VIDEO_STREAM_MSG_ENC>("VIDEO_STREAM_MSG_ENC");
    expectZeroed<CODEC_MSG_ENC_EXT>("CODEC_MSG_ENC_EXT");
    expectZeroed<VIDEO_STREAM_MSG_ENC_EXT>("VIDEO_STREAM_MSG_ENC_EXT");
    expectZeroed<CAMERA_URI_INFO>("CAMERA_URI_INFO");
    expectZeroed<qzv_VideoInputStreamOptionsExt>("qzv_VideoInputStreamOptionsExt");
}

TEST(NvcRecords, FieldsAtTheirWireOffsets)
{
    VIDEO_STREAM_MSG_ENC v = VIDEO_STREAM_MSG_ENC();
    v.CodeEnc[1].fps = 25;
    v.CodeEnc[1].resWidth = 0x01020304;
    v.CodeEnc[1].qlt = 7;
    v.CodeEnc[1].type = qzv_VideoEncoding_MPEG4;
    const unsigned char *b = (const unsigned char *)&v;
    EXPECT_EQ(b[64 + 16 + 1], 25);
    EXPECT_EQ(b[64 + 16 + 4], 0x04);  // little-endian u32
    EXPECT_EQ(b[64 + 16 + 7], 0x01);
    EXPECT_EQ(b[64 + 16 + 12], 7);
    EXPECT_EQ(b[64 + 16 + 13], 2);
    EXPECT_EQ(b[64 + 16 + 3], 0);   // padding
    EXPECT_EQ(b[64 + 16 + 15], 0);  // padding

    CODEC_MSG_ENC_EXT e = CODEC_MSG_ENC_EXT();
    e.govlength = 50;
    e.bitrate = 4096;
    const unsigned char *eb = (const unsigned char *)&e;
    EXPECT_EQ(eb[80], 50);
    EXPECT_EQ(eb[84] | eb[85] << 8, 4096);
    EXPECT_EQ(eb[67], 0);
    EXPECT_EQ(eb[78], 0);
    EXPECT_EQ(eb[79], 0);

    CAMERA_URI_INFO_EXT u = CAMERA_URI_INFO_EXT();
    u.iSize = 3;
    strcpy(u.CamURI[0].RTSP_URI, "rtsp://x/");
    const unsigned char *ub = (const unsigned char *)&u;
    EXPECT_EQ(ub[4], 3);
    EXPECT_EQ(ub[264], 'r');
}

// ---- Address rewrites ----

struct UrlCase {
    const char *source;
    const char *ip;
    int port;  // -1: copy_rtsp_url
    const char *expected;
};

std::string longPath(const char *head)
{
    return std::string(head) + std::string(300, 'p');
}

TEST(NvcUrl, Rewrites)
{
    static const UrlCase kCases[] = {
        // copy_http_url, the call conventions' cases (configured 192.168.1.20:8080).
        {"http://10.1.1.5/onvif/Media", "192.168.1.20", 8080, "http://192.168.1.20:8080/onvif/Media"},
        {"http://10.1.1.5:80/onvif/ptz_service", "192.168.1.20", 8080, "http://192.168.1.20:8080/onvif/ptz_service"},
        {"https://10.1.1.5/onvif/events", "192.168.1.20", 8080, "https://192.168.1.20:8080/onvif/events"},
        {"http://10.1.1.5", "192.168.1.20", 8080, "http://192.168.1.20:8080/"},
        {"10.1.1.5/onvif/media", "192.168.1.20", 8080, "192.168.1.20:8080/onvif/media"},
        {"http://192.168.1.20:8999/onvif/media", "192.168.1.20", 8080, "http://192.168.1.20:8999/onvif/media"},
        // Changed: the host is compared exactly, not searched as text.
        {"http://10.0.0.12/onvif/media", "10.0.0.1", 8080, "http://10.0.0.1:8080/onvif/media"},
        {"http://evil/x?192.168.1.20", "192.168.1.20", 8080, "http://192.168.1.20:8080/x?192.168.1.20"},
        {"http://192.168.1.20@evil/onvif", "192.168.1.20", 8080, "http://192.168.1.20:8080/onvif"},
        {"http://u:p@10.1.1.5/onvif", "192.168.1.20", 8080, "http://192.168.1.20:8080/onvif"},
        {"http://10.1.1.5:80/onvif:media", "192.168.1.20", 8080, "http://192.168.1.20:8080/onvif:media"},
        {"http://[fe80::1]:80/onvif", "192.168.1.20", 8080, "http://192.168.1.20:8080/onvif"},
        {"http://10.1.1.5/onvif", "::1", 8080, "http://[::1]:8080/onvif"},
        {"http://[::1]:9000/onvif", "::1", 8080, "http://[::1]:9000/onvif"},
        {"http://[FE80::2]/onvif", "fe80::2", 8080, "http://[FE80::2]/onvif"},
        {"10.1.1.5/x?next=http://192.168.1.20/", "192.168.1.20", 8080, "192.168.1.20:8080/x?next=http://192.168.1.20/"},
        // copy_rtsp_url, the facade's cases (configured 10.0.0.5).
        {"rtsp://192.168.1.9:554/h264", "10.0.0.5", -1, "rtsp://10.0.0.5:554/h264"},
        {"rtsp://192.168.1.9/h264", "10.0.0.5", -1, "rtsp://10.0.0.5/h264"},
        {"rtsp://192.168.1.9", "10.0.0.5", -1, "rtsp://10.0.0.5/"},
        {"rtsp://10.0.0.5:8554/a", "10.0.0.5", -1, "rtsp://10.0.0.5:8554/a"},
        // Changed: 10.0.0.55 is another device.
        {"rtsp://10.0.0.55/a", "10.0.0.5", -1, "rtsp://10.0.0.5/a"},
        // The port is sought inside the authority only; user:password@ stays.
        {"rtsp://192.168.1.9/live:1?x=a:b", "10.0.0.5", -1, "rtsp://10.0.0.5/live:1?x=a:b"},
        {"rtsp://user:pass@192.168.1.9:554/live", "10.0.0.5", -1, "rtsp://user:pass@10.0.0.5:554/live"},
        {"rtsp://192.168.1.9:554", "10.0.0.5", -1, "rtsp://10.0.0.5:554"},
        {"rtsp://evil/x?10.0.0.5", "10.0.0.5", -1, "rtsp://10.0.0.5/x?10.0.0.5"},
        {"rtsp://[fe80::1]:554/a", "10.0.0.5", -1, "rtsp://10.0.0.5:554/a"},
        {"rtsp://192.168.1.9/a", "fe80::2", -1, "rtsp://[fe80::2]/a"},
        {"", "10.0.0.5", -1, "10.0.0.5/"},
    };
    for (const UrlCase &c : kCases) {
        char out[Addr_Size];
        memset(out, 'x', sizeof out);
        if (c.port < 0)
            copy_rtsp_url(out, c.source, c.ip);
        else
            copy_http_url(out, c.source, c.ip, c.port);
        EXPECT_STREQ(out, c.expected) << c.source << " with " << c.ip;
    }
}

TEST(NvcUrl, OverLongAddressesAreCutTo255)
{
    struct {
        std::string source;
        int port;
        const char *head;
    } cases[] = {
        {longPath("http://10.1.1.5/"), 8080, "http://192.168.1.20:8080/ppp"},
        {longPath("http://192.168.1.20/"), 8080, "http://192.168.1.20/ppp"},
        {longPath("rtsp://user:pass@10.1.1.5:554/"), -1, "rtsp://user:pass@192.168.1.20:554/ppp"},
    };
    for (auto &c : cases) {
        char out[Addr_Size + 16];
        memset(out, 'x', sizeof out);
        if (c.port < 0)
            copy_rtsp_url(out, c.source.c_str(), "192.168.1.20");
        else
            copy_http_url(out, c.source.c_str(), "192.168.1.20", c.port);
        EXPECT_EQ(strlen(out), 255u) << c.source;
        EXPECT_EQ(std::string(out).compare(0, strlen(c.head), c.head), 0) << out;
        EXPECT_EQ(out[Addr_Size], 'x') << "wrote past 256 bytes";
    }
}

// ---- Fault text without a fault ----

TEST(NvcFaultText, MissingOrUnreadyContext)
{
    EXPECT_STREQ(soap_dbgmsg(NULL), "Error: soap struct state not initialized");
    // Raw zeroed storage: no constructor has run on it.
    static unsigned char zeroed[sizeof(struct soap)] __attribute__((aligned(16)));
    EXPECT_STREQ(soap_dbgmsg(reinterpret_cast<struct soap *>(zeroed)), "Error: soap struct state not initialized");
    struct soap *done = soap_new();
    ASSERT_NE(done, nullptr);
    soap_done(done);
    EXPECT_STREQ(soap_dbgmsg(done), "Error: soap struct state not initialized");
    soap_free(done);
}

TEST(NvcFaultText, FreshContextHasNone)
{
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    ASSERT_NE(call.soap, nullptr);
    EXPECT_STREQ(soap_dbgmsg(call.soap), "");
}

TEST(NvcFaultText, InvalidEndpointIsRefusedBeforeAnyConnection)
{
    CAMERA_INFO cam = CAMERA_INFO();
    strcpy(cam.ip, "127.0.0.1");
    for (const char *ep : {"", "ftp://127.0.0.1/x", "127.0.0.1/onvif"}) {
        NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
        EXPECT_EQ(call.prepare(&cam, ep), -1) << ep;
        EXPECT_NE(std::string(soap_dbgmsg(call.soap)).find("invalid service address"), std::string::npos);
    }
    std::string full(255, 'a');
    full.replace(0, 7, "http://");
    char field[256];
    memset(field, 'a', sizeof field);  // a field without its NUL
    memcpy(field, "http://", 7);
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    EXPECT_EQ(call.prepare(&cam, field), -1);
    NvcOnvifCall ok(ONVIF_CMD_TIMEOUT);
    EXPECT_EQ(ok.prepare(&cam, full.c_str()), 0);
}

// ---- Network masks ----

TEST(NvcMask, PrefixToMaskAndBack)
{
    static const struct {
        int prefix;
        const char *mask;  // NULL: refused
    } kPrefixes[] = {{0, "0.0.0.0"},     {1, "128.0.0.0"},         {8, "255.0.0.0"},
                     {20, "255.255.240.0"}, {24, "255.255.255.0"}, {25, "255.255.255.128"},
                     {31, "255.255.255.254"}, {32, "255.255.255.255"}, {33, NULL},
                     {40, NULL},          {-1, NULL},             {-2147483647 - 1, NULL}};
    for (const auto &c : kPrefixes) {
        char out[16];
        strcpy(out, "kept");
        EXPECT_EQ(nvc_prefix_to_mask(c.prefix, out, sizeof out), c.mask ? 0 : -1) << c.prefix;
        EXPECT_STREQ(out, c.mask ? c.mask : "kept") << c.prefix;
        if (c.mask) {
            EXPECT_EQ(nvc_mask_to_prefix(c.mask), c.prefix) << c.mask;
        }
    }
    static const struct {
        const char *mask;
        int prefix;
    } kMasks[] = {{"255.0.255.0", 16},   {"", 0},         {"255", 8},       {"255.255", 16},
                  {"511.0.0.0", 8},       {"-1.0.0.0", 8}, {"1.2.3.4", 5},   {"99999999999999.0.0.0", 8},
                  {"255.255.255.0.0", -1}, {"1.2.3.4.", -1}, {"....", -1},   {"a.b.c.d", 0}};
    for (const auto &c : kMasks)
        EXPECT_EQ(nvc_mask_to_prefix(c.mask), c.prefix) << c.mask;
}

TEST(NvcMask, DeviceServiceAddress)
{
    CAMERA_INFO cam = CAMERA_INFO();
    strcpy(cam.ip, "192.168.1.20");
    cam.HttpPort = 8080;
    char out[Addr_Size];
    ASSERT_EQ(nvc_device_service_address(out, sizeof out, &cam), 0);
    EXPECT_STREQ(out, "http://192.168.1.20:8080/onvif/device_service");
    strcpy(cam.ip, "fe80::2");
    ASSERT_EQ(nvc_device_service_address(out, sizeof out, &cam), 0);
    EXPECT_STREQ(out, "http://[fe80::2]:8080/onvif/device_service");
    memset(cam.ip, '1', sizeof cam.ip);  // a full field without its NUL
    ASSERT_EQ(nvc_device_service_address(out, sizeof out, &cam), 0);
    EXPECT_EQ(strlen(out), strlen("http://:8080/onvif/device_service") + sizeof cam.ip);
    EXPECT_EQ(nvc_device_service_address(out, 20, &cam), -1);
}

}  // namespace
