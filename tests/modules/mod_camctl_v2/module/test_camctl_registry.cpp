// The camera registry: replacement in place, the shared IPv6 key, strict
// look-ups, order, deletion, the bound, and four threads at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "camctl_harness.h"
#include "log_capture.h"

namespace {

// Passes the text length without its NUL as the field width, so blanks or line ends in the text
// reach the parser and can make a look-up fail.
ipaddr_t key(const char *text)
{
    ipaddr_t k;
    zur_ipaddr_from_text(&k, text, strlen(text));
    return k;
}

// Returns the registry's own entry, not a copy, or null when the key is unknown. Tests write
// through the pointer to change the live state.
xdevice_t *find(zur_config_t *reg, const char *text)
{
    ipaddr_t k = key(text);
    return reg->find_dev(reg, &k);
}

// Counts the entries along next and then along prev, both under the lock. An insertion or removal
// that repaired only one direction gives two different counts.
int listLength(zur_config_t *reg)
{
    zur_lock(reg);
    int n = 0, back = 0;
    for (list_head *p = reg->xdev_list.next; p != &reg->xdev_list; p = p->next)
        n++;
    for (list_head *p = reg->xdev_list.prev; p != &reg->xdev_list; p = p->prev)
        back++;
    zur_unlock(reg);
    EXPECT_EQ(n, back) << "the list's two directions disagree";
    return n;
}

// Picks the camera lines of show_dev_all out of the captured log. Each keeps its running number
// and its line end, so the order of the list can be compared as text.
std::vector<std::string> listed(void)
{
    std::vector<std::string> out;
    for (auto &l : capturedLogs())
        if (l.text.find(":IP ") != std::string::npos)
            out.push_back(l.text);
    return out;
}

// Gives each test a registry of its own, so entries and counts start from nothing. The thread test
// further down works on the global g_zur instead.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg_ = new_zur_host();
        // A fatal failure in SetUp keeps the test body from running with a null registry.
        ASSERT_NE(reg_, nullptr);
        clearCapturedLogs();
    }
    void TearDown() override { free_zur_host(reg_); }
    // The assertion leaves only this helper. The test goes on after a failed add, so later checks
    // may fail as a result of it.
    void add(const stSET_VIDEO_INPUT &cam) { ASSERT_EQ(Mod_Camctl_Cfg_OnSetVIConfig(reg_, &cam), 0); }
    zur_config_t *reg_ = nullptr;
};

TEST_F(Registry, SecondConfigurationReplacesInPlaceAndResetsState)
{
    add(CamctlHarness::camera("10.0.0.1"));
    add(CamctlHarness::camera("10.0.0.2"));
    xdevice_t *d = find(reg_, "10.0.0.1");
    ASSERT_NE(d, nullptr);
    // Puts marks on the entry which the second configuration must wipe. Without them the zeros
    // checked below would prove nothing.
    d->conn_state = DEV_CONNECTED;
    d->u.ipcam.ev_subscribe.alreadySet = 3;
    d->u.ipcam.ev_motion.status = 1;
    d->u.ipcam.vin_conf.brightnessLevel = 70;
    add(CamctlHarness::camera("10.0.0.1", "root", "other", "QIR7436", 8080));
    EXPECT_EQ(listLength(reg_), 2);
    EXPECT_EQ(find(reg_, "10.0.0.1"), d) << "the entry stays where it was";
    EXPECT_EQ(d->conn_state, DEV_DISCONNECTED);
    EXPECT_EQ(d->u.ipcam.ev_subscribe.alreadySet, 0);
    EXPECT_EQ(d->u.ipcam.ev_motion.status, 0u);
    EXPECT_EQ(d->u.ipcam.vin_conf.brightnessLevel, 0);
    EXPECT_EQ(d->u.ipcam.vin_conf.httpPort, 8080);
    // Compares the first seven characters only, so the check does not depend on a NUL in the model
    // field.
    EXPECT_EQ(std::string(d->u.ipcam.vin_conf.model, 7), "QIR7436");
    EXPECT_EQ(countCapturedLogs("ipcam already exist, replace it!\n"), 1);
    // One line from the first configuration and one from the replacement, which reports success in
    // the same words.
    EXPECT_EQ(countCapturedLogs("add device ok, 10.0.0.1\n"), 2);
}

TEST_F(Registry, IPv6CamerasShareTheZeroKey)
{
    add(CamctlHarness::camera("2001:db8::1", "a"));
    add(CamctlHarness::camera("2001:db8::2", "b"));
    EXPECT_EQ(listLength(reg_), 1);
    xdevice_t *d = find(reg_, "0.0.0.0");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->u.ipcam.vin_conf.ipVersion, IP_VERSION_V6);
    EXPECT_EQ(d->u.ipcam.vin_conf.username[0], 'b');
    uint8_t want[16];
    inet_pton(AF_INET6, "2001:db8::2", want);
    EXPECT_EQ(memcmp(d->u.ipcam.vin_conf.ipv6Address, want, 16), 0);
    reg_->show_dev_all(reg_);
    // The entry is in the list, but show_dev_all writes no address line for it.
    EXPECT_TRUE(listed().empty());
}

TEST_F(Registry, LookupsAreStrictDottedIPv4)
{
    add(CamctlHarness::camera("10.0.0.1"));
    // Each text differs from a good address by a blank, a line end, a missing or extra part, or
    // its kind. None may fall back to the stored 10.0.0.1.
    const char *misses[] = {"10.0.0.1 ", " 10.0.0.1", "10.0.0.1\n", "10.0.0", "10.0.0.1.5", "host", "", "::1"};
    for (const char *m : misses)
        EXPECT_EQ(find(reg_, m), nullptr) << "'" << m << "'";
    EXPECT_NE(find(reg_, "10.0.0.1"), nullptr);
    // A key text is at most 47 characters: a field that fills the width
    // with more finds nothing and reads no further.
    char wide[64];
    memset(wide, '1', sizeof wide);
    ipaddr_t k;
    zur_ipaddr_from_text(&k, wide, sizeof wide);
    EXPECT_EQ(strlen(k.u.ipstr), 47u);
    EXPECT_EQ(reg_->find_dev(reg_, &k), nullptr);
    EXPECT_EQ(reg_->find_dev(reg_, NULL), nullptr);
}

TEST_F(Registry, NewestFirstAndDeletion)
{
    for (const char *a : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        add(CamctlHarness::camera(a));
    reg_->show_dev_all(reg_);
    std::vector<std::string> want = {"1:IP 10.0.0.3, conn_status=0\n", "2:IP 10.0.0.2, conn_status=0\n",
                                     "3:IP 10.0.0.1, conn_status=0\n"};
    EXPECT_EQ(listed(), want);

    // The pointer has to be fetched before the deletion: delete_dev unlinks the entry without
    // freeing it, and afterwards no look-up leads to it.
    xdevice_t *d = find(reg_, "10.0.0.2");
    ipaddr_t k = key("10.0.0.2");
    EXPECT_EQ(reg_->delete_dev(reg_, &k, FLAG_NO_FORCE), 0);
    // The poison values show that the node was taken out of the list and that its old neighbours
    // can no longer be reached through it.
    EXPECT_EQ(d->node.next, LIST_POISON1);
    EXPECT_EQ(d->node.prev, LIST_POISON2);
    EXPECT_EQ(listLength(reg_), 2);
    // For a key that is already gone the flag decides: -1 without force, 0 with it. A null key
    // fails even with force.
    EXPECT_EQ(reg_->delete_dev(reg_, &k, FLAG_NO_FORCE), -1);
    EXPECT_EQ(reg_->delete_dev(reg_, &k, FLAG_FORCE), 0);
    EXPECT_EQ(reg_->delete_dev(reg_, NULL, FLAG_FORCE), -1);
    free(d);  // an unlinked entry is the caller's

    // add_dev without force refuses a known key and keeps the caller's entry.
    xdevice_t extra;
    // A record on the stack is enough here because the call is refused and the registry keeps no
    // link to it.
    memset(&extra, 0, sizeof extra);
    inet_pton(AF_INET, "10.0.0.1", extra.u.ipcam.vin_conf.ipv4Address);
    EXPECT_EQ(reg_->add_dev(reg_, &extra, FLAG_NO_FORCE), -1);
    EXPECT_EQ(countCapturedLogs("ipcam already exist, action abandons\n"), 1);
    EXPECT_EQ(reg_->add_dev(reg_, NULL, FLAG_FORCE), -1);
    EXPECT_EQ(Mod_Camctl_Cfg_OnSetVIConfig(NULL, NULL), -1);
    EXPECT_EQ(countCapturedLogs("Set Config Failed!\n"), 1);
}

TEST_F(Registry, HoldsABoundedNumberOfCameras)
{
    for (int i = 0; i < NVC_REGISTRY_MAX; i++) {
        char a[32];
        snprintf(a, sizeof a, "10.%d.%d.1", i / 256, i % 256);
        add(CamctlHarness::camera(a));
    }
    stSET_VIDEO_INPUT more = CamctlHarness::camera("10.200.0.1");
    EXPECT_EQ(Mod_Camctl_Cfg_OnSetVIConfig(reg_, &more), -1);
    EXPECT_EQ(countCapturedLogs("add device failed, 10.200.0.1\n"), 1);
    // A camera already there is still replaced.
    add(CamctlHarness::camera("10.0.0.1", "new"));
    EXPECT_EQ(listLength(reg_), NVC_REGISTRY_MAX);
}

// The four users of the registry at once, each as the module uses it:
// configuration (add and replace), the background tasks' credential reads,
// the subscription walk writing subscription state, and the event intake
// writing motion states. TSan checks that every access is under the lock.
TEST(RegistryThreads, FourThreadsAtOnce)
{
    CamctlHarness h;
    const int cams = 16, rounds = 3000;
    auto addr = [](int i) { return "10.1.0." + std::to_string(i + 1); };
    // All 16 cameras exist before the threads start, so the configuring thread only replaces. That
    // is why each look-up can be required to succeed.
    for (int i = 0; i < cams; i++)
        h.handleRecord(MAIN_NVC_SET_VIDEO_INPUT_CONFIG, CamctlHarness::camera(addr(i).c_str()));
    std::atomic<int> found{0};
    std::thread config([&] {
        for (int r = 0; r < rounds; r++) {
            stSET_VIDEO_INPUT c = CamctlHarness::camera(addr(r % cams).c_str(), r % 2 ? "odd" : "even");
            Mod_Camctl_Cfg_OnSetVIConfig(g_zur, &c);
        }
    });
    std::thread tasks([&] {
        for (int r = 0; r < rounds; r++) {
            CAMERA_INFO cam;
            std::string a = addr(r % cams);
            // Counts a read only if the camera was found and its port is 80, so a half-replaced
            // record would also lower the total.
            if (nvc_accessFromRegistry(a.c_str(), a.size(), &cam) == 0 && cam.HttpPort == 80)
                found++;
        }
    });
    std::thread walk([&] {
        for (int r = 0; r < rounds / 10; r++) {
            zur_lock(g_zur);
            for (list_head *p = g_zur->xdev_list.next; p != &g_zur->xdev_list; p = p->next) {
                // Steps back from the list node to the entry that contains it, since the list
                // links the node members and not the entries.
                xdevice_t *d = (xdevice_t *)((char *)p - offsetof(xdevice_t, node));
                d->u.ipcam.ev_subscribe.alreadySet = (d->u.ipcam.ev_subscribe.alreadySet + 1) % 7;
            }
            zur_unlock(g_zur);
            g_zur->tt_check_subscribe = (uint32_t)r;
        }
    });
    std::thread events([&] {
        for (int r = 0; r < rounds; r++) {
            ipaddr_t k = key(addr(r % cams).c_str());
            // The lock covers both the look-up and the write, so the entry cannot be replaced
            // between the two.
            zur_lock(g_zur);
            xdevice_t *d = g_zur->find_dev(g_zur, &k);
            if (d)
                d->u.ipcam.ev_motion.status = (uint32_t)(r & 1);
            zur_unlock(g_zur);
        }
    });
    config.join();
    tasks.join();
    walk.join();
    events.join();
    // All 3000 reads succeeded: a replacement never makes a camera disappear for a moment.
    EXPECT_EQ(found.load(), rounds);
    EXPECT_EQ(listLength(g_zur), cams);
    EXPECT_EQ(g_zur->count, cams);
}

}  // namespace
