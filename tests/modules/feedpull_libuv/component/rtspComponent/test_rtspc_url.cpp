// Stream URLs split into host, port, family and path.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "log_capture.h"
#include "rtspc_text.h"

namespace {

struct UrlCase {
    const char *url;
    int result;
    const char *addr, *port, *path;
    int family;
};

const UrlCase kUrlCases[] = {
    {"rtsp://192.168.1.10", 0, "192.168.1.10", "554", "", AF_INET},
    {"rtsp://192.168.1.10/", 0, "192.168.1.10", "554", "", AF_INET},
    {"rtsp://192.168.1.10:8554/live/ch0", 0, "192.168.1.10", "8554", "live/ch0", AF_INET},
    {"RTSP://cam.local/h264/", 0, "cam.local", "554", "h264", AF_INET},
    {"http://10.0.0.1:80/video.mjpg", 0, "10.0.0.1", "80", "video.mjpg", AF_INET},
    {"rtsp://[fe80::1]:8554/live/", 0, "fe80::1", "8554", "live", AF_INET6},
    {"rtsp://[::1]/stream", 0, "::1", "554", "stream", AF_INET6},
    {"rtsp://[::1]:8554", 0, "::1", "8554", "", AF_INET6},
    // Credentials in the URL are skipped, also when they hold ":" or "@".
    {"rtsp://admin:secret@10.0.0.2:554/ch1", 0, "10.0.0.2", "554", "ch1", AF_INET},
    {"rtsp://admin:p@ss@10.0.0.2/ch1", 0, "10.0.0.2", "554", "ch1", AF_INET},
    {"rtsp://user@[::1]:9000/a", 0, "::1", "9000", "a", AF_INET6},
    // A ":" in the path stays in the path.
    {"rtsp://10.0.0.3/Streaming/channels/1?t=12:30", 0, "10.0.0.3", "554", "Streaming/channels/1?t=12:30",
     AF_INET},
    {"rtsp://10.0.0.3:10554/a:b", 0, "10.0.0.3", "10554", "a:b", AF_INET},
    {"//10.0.0.4:99/x", 0, "10.0.0.4", "99", "x", AF_INET},
    {"10.0.0.5/x", 0, "10.0.0.5", "554", "x", AF_INET},
    // Failures.
    {"rtsp://", -1, nullptr, nullptr, nullptr, 0},
    {"rtsp://10.0.0.1:/x", -1, nullptr, nullptr, nullptr, 0},
    {"rtsp://[::1/x", -1, nullptr, nullptr, nullptr, 0},
    {"rtsp://[::1]x/y", -1, nullptr, nullptr, nullptr, 0},
    {"rtsp://[]:554/y", -1, nullptr, nullptr, nullptr, 0},
    {"rtsp://10.0.0.1:1234567890/x", -1, nullptr, nullptr, nullptr, 0},
    {"rtsp://0123456789012345678901234567890123456789012345.example/x", -1, nullptr, nullptr, nullptr, 0},
    {"rtsp://10.0.0.1/a b", -1, nullptr, nullptr, nullptr, 0},
    {"rtsp://10.0.0.1/a\r\nX-Injected: 1", -1, nullptr, nullptr, nullptr, 0},
};

TEST(RtspcUrl, Table)
{
    for (const auto &c : kUrlCases) {
        SCOPED_TRACE(c.url);
        auto para = std::make_unique<RTSP_PARA>();
        memset(para.get(), 0, sizeof *para);
        ASSERT_EQ(librtspc_ParseNetURL(c.url, para.get()), c.result);
        if (c.result != 0) {
            EXPECT_STREQ(para->ip_addr, "");  // a failure leaves the record alone
            continue;
        }
        EXPECT_STREQ(para->ip_addr, c.addr);
        EXPECT_STREQ(para->ip_port, c.port);
        EXPECT_STREQ(para->path, c.path);
        EXPECT_EQ(para->ip_family, c.family);
    }
}

TEST(RtspcUrl, NullArgumentsAndLongPath)
{
    auto para = std::make_unique<RTSP_PARA>();
    EXPECT_EQ(librtspc_ParseNetURL(nullptr, para.get()), -1);
    EXPECT_EQ(librtspc_ParseNetURL("rtsp://1.2.3.4/", nullptr), -1);
    std::string url = "rtsp://1.2.3.4/" + std::string(255, 'p');
    EXPECT_EQ(librtspc_ParseNetURL(url.c_str(), para.get()), 0);
    EXPECT_EQ(strlen(para->path), 255u);
    url += "q";
    EXPECT_EQ(librtspc_ParseNetURL(url.c_str(), para.get()), -1);
}

TEST(RtspcUrl, RejectedUrlNeverLogsCredentials)
{
    clearCapturedLogs();
    auto para = std::make_unique<RTSP_PARA>();
    EXPECT_EQ(librtspc_ParseNetURL("rtsp://admin:Secr3tPw@10.0.0.1:/x", para.get()), -1);
    EXPECT_GE(countCapturedLogs("invalid URL"), 1);
    EXPECT_EQ(countCapturedLogs("Secr3tPw"), 0);
}

}  // namespace
