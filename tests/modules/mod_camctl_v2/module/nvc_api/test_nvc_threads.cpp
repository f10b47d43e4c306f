// Two threads whose ONVIF calls fail at the same moment each keep their own
// fault text and log their own line: the wrappers share no context and the
// fault text is per thread. Run under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <thread>

#include "log_capture.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_fixture.h"
#include "soapH.h"

namespace {

class Barrier {
public:
    explicit Barrier(int n) : n_(n) {}
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_);
        int gen = gen_;
        if (++count_ == n_) {
            count_ = 0;
            gen_++;
            cv_.notify_all();
            return;
        }
        cv_.wait(lock, [&] { return gen != gen_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int n_, count_ = 0, gen_ = 0;
};

TEST(NvcThreads, TwoThreadsFailingAtOnceKeepTheirOwnFaultText)
{
    signal(SIGPIPE, SIG_IGN);
    nvc_onvif_global_init();
    OnvifFixture fixture;
    ASSERT_TRUE(fixture.ok());
    ASSERT_TRUE(fixture.reply("GetCapabilities", "{\"fault\": {\"subcode\": \"ter:FromThreadA\", \"reason\": \"A\"}}"));
    clearCapturedLogs();
    const int kRounds = 5;
    Barrier barrier(2);
    std::string seen[2];
    auto run = [&](int who) {
        CAMERA_INFO cam = CAMERA_INFO();
        strcpy(cam.ip, "127.0.0.1");
        strcpy(cam.username, "admin");
        strcpy(cam.password, "secret");
        for (int i = 0; i < kRounds; i++) {
            cam.HttpPort = who == 0 ? fixture.port() : refusedPort();
            ONVIF_SERVICE_URL_INFO urls = ONVIF_SERVICE_URL_INFO();
            barrier.wait();
            EXPECT_EQ(ONVIF_Devmgmt_GetCapabilities(&cam, 0, &urls), -1);
            // The thread's own text, then the other thread's failure, then
            // the text is read again: unchanged.
            NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
            std::string ep = "http://127.0.0.1:" + std::to_string(cam.HttpPort) + "/onvif/device_service";
            struct _tds__GetCapabilities req;
            struct _tds__GetCapabilitiesResponse resp;
            soap_default__tds__GetCapabilities(call.soap, &req);
            soap_default__tds__GetCapabilitiesResponse(call.soap, &resp);
            EXPECT_EQ(call.prepare(&cam, ep.c_str()), 0);
            EXPECT_NE(soap_call___tds__GetCapabilities(call.soap, call.endpoint(), NULL, &req, &resp), SOAP_OK);
            const char *text = soap_dbgmsg(call.soap);
            std::string first = text;
            barrier.wait();
            barrier.wait();
            EXPECT_EQ(first, text);
            seen[who] = first;
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_NE(seen[0].find("FromThreadA"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("Connection refused"), std::string::npos) << seen[1];
    int fromA = 0, fromB = 0;
    for (const CapturedLog &l : capturedLogs()) {
        if (l.level != 4 || l.func != "ONVIF_Devmgmt_GetCapabilities")
            continue;
        bool isA = l.text.find("FromThreadA") != std::string::npos;
        bool isB = l.text.find("Connection refused") != std::string::npos;
        EXPECT_NE(isA, isB) << l.text;
        fromA += isA;
        fromB += isB;
    }
    EXPECT_EQ(fromA, kRounds);
    EXPECT_EQ(fromB, kRounds);
}

}  // namespace
