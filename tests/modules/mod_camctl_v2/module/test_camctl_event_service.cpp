// Module 11's event service and intake in one process: the supervisor
// starts the receiver again each time its body returns (the receiver's
// running flag, never a probe of an ended thread's id), the port is known
// only while the service runs, and event_in sends changes only, per camera
// and per kind. The clock is moved forward instead of waiting out the
// supervisor's 3-s period.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "camctl_harness.h"
#include "log_capture.h"
#include "zur_clock.h"

namespace {

std::atomic<int> gLoops{0};
// The started service stays for the rest of the process: its supervisor
// may still be in its last check when the test ends.
ev_service_t *gService = nullptr;

int shortLoop(void *svc)
{
    gLoops++;
    // A receiver that ends at once (its accept failed).
    static_cast<ev_service_t *>(svc)->port = 12345;
    return -1;
}

template <typename Pred>
bool waitFor(Pred pred, double seconds, bool advance = false)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        if (advance)
            zur_clock_advance_us(3100 * 1000);
        usleep(20 * 1000);
    }
    return pred();
}

TEST(EventService, SupervisorStartsTheReceiverAgainWhenItEnds)
{
    CamctlHarness h;
    clearCapturedLogs();
    ev_service_t *svc = gService = new_ev_service(g_zur);
    ASSERT_NE(nullptr, svc);
    EXPECT_EQ(0, ev_get_port(svc)) << "no port before start";
    EXPECT_EQ(EV_DEFAULT_PORT, svc->port.load());
    svc->ev_loop = shortLoop;
    gLoops = 0;
    ASSERT_EQ(0, svc->start(svc));
    EXPECT_EQ(-1, svc->start(svc)) << "already started";
    ASSERT_TRUE(waitFor([] { return gLoops >= 3; }, 10, true)) << gLoops;
    EXPECT_GE(countCapturedLogs("[NVC] event service thread is terminated, try to create again!"), 2);
    EXPECT_EQ(12345, ev_get_port(svc));
    svc->stop(svc);
    EXPECT_EQ(0, ev_get_port(svc)) << "no port after stop";
    // The supervisor ends at its next check and starts nothing more.
    waitFor([&] { return false; }, 0.3, true);
    int after = gLoops;
    waitFor([&] { return false; }, 0.5, true);
    EXPECT_EQ(after, gLoops.load());
    EXPECT_EQ(nullptr, new_ev_service(NULL));
}

TEST(EventIntake, ChangesOnlyPerCameraAndKind)
{
    CamctlHarness h;
    clearCapturedLogs();
    stSET_VIDEO_INPUT a = CamctlHarness::camera("10.0.0.5"), b = CamctlHarness::camera("10.0.0.6");
    ASSERT_EQ(0, Mod_Camctl_Cfg_OnSetVIConfig(g_zur, &a));
    ASSERT_EQ(0, Mod_Camctl_Cfg_OnSetVIConfig(g_zur, &b));
    ev_service_t *svc = new_ev_service(g_zur);
    struct Step {
        const char *ip;
        int type, status;
        int msg;  // the message sent, 0 for none
        uint32_t sent;
    };
    const Step steps[] = {
        {"10.0.0.5", EV_TYPE_MOTION, 1, NVC_MAIN_MOTION_EVENT, 1},
        {"10.0.0.5", EV_TYPE_MOTION, 1, 0, 0},
        {"10.0.0.5", EV_TYPE_INPUT_ALARM, 1, NVC_MAIN_INPUT_EVENT, 1},
        {"10.0.0.6", EV_TYPE_MOTION, 7, 0, 0},  // any status but 1 is inactive: no change
        {"10.0.0.5", EV_TYPE_MOTION, 0, NVC_MAIN_MOTION_EVENT, 0},
        {"10.0.0.5", EV_TYPE_USER_ALARM, 1, 0, 0},
        {"10.0.0.9", EV_TYPE_MOTION, 1, 0, 0},
        {"10.0.0.5 ", EV_TYPE_MOTION, 1, 0, 0},
    };
    for (const Step &s : steps) {
        event_in(svc, s.ip, s.type, s.status);
        std::vector<BusMsg> out = h.sent();
        if (!s.msg) {
            EXPECT_TRUE(out.empty()) << s.ip << " " << s.type << " " << s.status;
            continue;
        }
        ASSERT_EQ(1u, out.size()) << s.ip << " " << s.type << " " << s.status;
        EXPECT_EQ(s.msg, out[0].msgID);
        ASSERT_EQ(76u, out[0].payload.size());
        NVC_MSG_MOTION_EV_TRIGGER t;
        memcpy(&t, out[0].payload.data(), sizeof t);
        EXPECT_STREQ(s.ip, t.ip);
        EXPECT_EQ(s.sent == 1 ? 1u : 0u, t.status);
        EXPECT_EQ(0u, t.sec);
        EXPECT_EQ(0u, t.msec);
    }
    EXPECT_EQ(1, countCapturedLogs("Unknown event, IP:10.0.0.5, event_type=1"));
    EXPECT_EQ(1, countCapturedLogs("fail!Can not find device, IP=10.0.0.9"));
    // A replaced entry starts again from "inactive".
    ASSERT_EQ(0, Mod_Camctl_Cfg_OnSetVIConfig(g_zur, &b));
    event_in(svc, "10.0.0.6", EV_TYPE_MOTION, 1);
    EXPECT_EQ(1u, h.sent().size());
    delete svc;
}

}  // namespace
