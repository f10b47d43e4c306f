// Reply checks and PSIA operations on two threads at once: the XML document
// table is shared, every other buffer belongs to its call; AFREEY moves on
// two threads each keep their own move step. Run under ThreadSanitizer too.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client_afreey_ptz.h"
#include "client_jvt_ptz.h"
#include "client_psia_ptz.h"
#include "ixml_func.h"
#include "psia_test_util.h"

namespace {

// The reply names the serial command path and says OK, so the check passes with COMM_URL and fails
// with any other path, which gives the two threads opposite answers from one text.
const char kReply[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ResponseStatus version=\"1.0\" xmlns=\"urn:psialliance-org\"><requestURL>/System/Serial/ports/0/command"
    "</requestURL><statusCode>1</statusCode><statusString>OK</statusString></ResponseStatus>\n";

class PsiaThreads : public PsiaCameraTest {};

TEST_F(PsiaThreads, TwoThreadsCheckRepliesAtOnce)
{
    std::atomic<int> failures{0};
    auto run = [&](const char *expected, int want) {
        for (int i = 0; i < 100; i++) {
            // The parser cuts its text in place and drops the XML declaration, so a second check
            // of the same copy would find no document and return -1.
            std::string copy = kReply;
            if (PSIA_PTZ_Response_Parser(&copy[0], expected) != want)
                failures++;
        }
    };
    std::thread a(run, COMM_URL, 0);
    // This thread must be refused every time; a URL or result mixed up with the other thread would
    // count as a failure on one side.
    std::thread b(run, "/PTZ/channels/0/continuous", -1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(xml_docs_in_use(), 0);
}

TEST_F(PsiaThreads, TwoThreadsDriveTheCamera)
{
    std::atomic<int> failures{0};
    const int kEach = 20;
    std::thread a([&] {
        CAMERA_INFO cam = cam_->camera();
        for (int i = 0; i < kEach; i++)
            if (PSIA_QMO_Zoom(&cam, i) != 0)
                failures++;
    });
    std::thread b([&] {
        CAMERA_INFO cam = cam_->camera();
        // 1 + i % 10 keeps the speed between 1 and 10, so the 20 rounds run through that range
        // twice.
        for (int i = 0; i < kEach; i++)
            if (PSIA_PTZ_Move_Left(&cam, 1 + i % 10) != 0)
                failures++;
    });
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    // One connection per operation: 20 zooms and 20 moves make 40.
    EXPECT_EQ(cam_->connections(2 * kEach).size(), (size_t)(2 * kEach));
    EXPECT_EQ(xml_docs_in_use(), 0);
}

TEST_F(PsiaThreads, AfreeyMovesAndSettingsOnTwoThreads)
{
    std::atomic<int> failures{0};
    const int kEach = 10;
    std::thread a([&] {
        CAMERA_INFO cam = cam_->camera();
        for (int i = 0; i < kEach; i++)
            if (AFREEY_PTZ_Move_Left(&cam, 1) != 0)
                failures++;
    });
    std::thread b([&] {
        CAMERA_INFO cam = cam_->camera();
        CAM_MotionDetect_Param m{};
        m.tGridInfo[2] = {20, 10};
        // The || skips the settings call after a failed move, so such a round adds one failure and
        // also leaves the connection count short.
        for (int i = 0; i < kEach; i++)
            if (AFREEY_PTZ_Move_Up(&cam, 10) != 0 || JVT_PTZ_Set_MotionDetect_Param_QIR932M(&cam, &m) != 0)
                failures++;
    });
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    // Each round makes one connection on the first thread and two on the second, so 10 rounds give
    // 30.
    std::vector<PsiaConnection> conns = cam_->connections(3 * kEach);
    ASSERT_EQ(conns.size(), (size_t)(3 * kEach));
    int left = 0, up = 0;
    for (const PsiaConnection &c : conns) {
        std::string line = requestLine(c.data);
        // Step 1 goes out as speed 5 and step 10 as 50. A step taken from the other thread would
        // change the request line, and the count would miss kEach.
        left += line == "GET /cgi-bin/camctrl.cgi?move=2&speedpan=5&speedtilt=5 HTTP/1.1\n";
        up += line == "GET /cgi-bin/camctrl.cgi?move=1&speedpan=50&speedtilt=50 HTTP/1.1\n";
    }
    EXPECT_EQ(left, kEach);
    EXPECT_EQ(up, kEach);
}

}  // namespace
