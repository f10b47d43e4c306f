// The host's interfaces (zur_host_net) on the veth pairs the test's
// CMake line sets up through tests/support/netns_pair.py: eth0
// (10.200.0.1/24 and fd00:200::1/64), eth1 (10.201.0.1/24, the default
// route) and eth2 (10.202.0.1/24, down), each with its fe80:: address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "log_capture.h"
#include "zur_host_net.h"

namespace {

std::string text(const nic_info *n, const uint8_t *addr)
{
    char out[INET6_ADDRSTRLEN];
    // ip_version is a flag here, 0 for IPv4 and 1 for IPv6, not 4 and 6.
    inet_ntop(n->ip_version ? AF_INET6 : AF_INET, addr, out, sizeof out);
    return out;
}

std::string addr4(const uint8_t *a)
{
    char out[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, a, out, sizeof out);
    return out;
}

// "name ip" of every record, head first.
std::vector<std::string> records(const zur_host_net *h)
{
    std::vector<std::string> out;
    for (const nic_info *n = h->nic_list; n; n = n->node)
        out.push_back(std::string((const char *)n->name) + " " + text(n, n->ip_version ? n->ip6 : n->ip4));
    return out;
}

// Tells link-local records by their first two address bytes. read() polls this count because a
// link gets its fe80:: address some time after it comes up.
int linkLocals(const zur_host_net *h)
{
    int k = 0;
    for (const nic_info *n = h->nic_list; n; n = n->node)
        k += n->ip_version == 1 && n->ip6[0] == 0xfe && n->ip6[1] == 0x80;
    return k;
}

class HostNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp and drops the test body, but TearDown still runs.
        if (!getenv("NETNS_PAIR"))
            GTEST_SKIP() << "needs the veth pairs of tests/support/netns_pair.py";
        zur_host_net_set_route_file(NULL);
        clearCapturedLogs();
    }
    void TearDown() override { zur_host_net_set_route_file(NULL); }

    // The object once both up links have their fe80:: address.
    zur_host_net *read()
    {
        // Up to 250 readings, 20 ms apart, are about five seconds. The last one is returned
        // whatever it holds, so a missing address fails the caller's checks instead of hanging the
        // test.
        for (int i = 0; i < 250; i++) {
            zur_host_net *h = new_zur_host_net();
            EXPECT_EQ(zur_get_nics(h), 0);
            if (linkLocals(h) >= 2 || i == 249)
                return h;
            free_zur_host_net(h);
            usleep(20000);
        }
        return NULL;
    }
};

TEST_F(HostNet, UpInterfacesNewestFirstWithTheDefaultAddresses)
{
    zur_host_net *h = read();
    ASSERT_TRUE(h);
    std::vector<std::string> r = records(h);
    auto has = [&](const std::string &s) { return std::find(r.begin(), r.end(), s) != r.end(); };
    EXPECT_TRUE(has("eth0 10.200.0.1"));
    EXPECT_TRUE(has("eth1 10.201.0.1"));
    EXPECT_TRUE(has("eth0 fd00:200::1"));
    EXPECT_EQ(linkLocals(h), 2);
    for (const std::string &s : r) {
        // rfind from position 0 can match only a prefix: 0 means the record's name starts this
        // way, npos that it does not.
        EXPECT_NE(s.rfind("eth2", 0), 0u) << s;  // down
        EXPECT_NE(s.rfind("lo ", 0), 0u) << s;
    }
    // Three records for eth0 (IPv4, fd00::, fe80::) and two for eth1 (IPv4, fe80::).
    EXPECT_EQ(r.size(), 5u);
    // The system lists IPv4 before IPv6: newest first, an IPv6 record leads.
    EXPECT_EQ(h->nic_list->ip_version, 1);
    // gw4 is the default interface's own address, not that of a next hop.
    EXPECT_EQ(addr4(h->gw4), "10.201.0.1");
    // eth1's only IPv6 address is its link-local one.
    EXPECT_EQ(h->gw6[0], 0xfe);
    EXPECT_EQ(h->gw6[1], 0x80);
    for (const nic_info *n = h->nic_list; n; n = n->node) {
        if (n->ip_version == 0) {
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(n->network4[i], n->ip4[i] & n->mask4[i]);
            // The OR is 0 only if all three bytes are, so an IPv4 record leaves its IPv6 fields
            // clear.
            EXPECT_EQ(n->ip6[0] | n->mask6[0] | n->network6[0], 0);
        } else if (strcmp((const char *)n->name, "eth1") == 0) {
            EXPECT_EQ(memcmp(n->ip6, h->gw6, 16), 0);
        }
    }
    EXPECT_EQ(countCapturedLogs("Default interface is : eth1 \n"), 1);
    EXPECT_EQ(countCapturedLogs("Gateway name=eth1\n"), 1);

    show_nics_info(h);
    EXPECT_EQ(countCapturedLogs("nic_name=eth0\n"), 3);  // IPv4, fd00::, fe80::
    EXPECT_EQ(countCapturedLogs("\tip=10.200.0.1\n"), 1);
    // One for each IPv4 record; the IPv6 records have a /64 mask.
    EXPECT_EQ(countCapturedLogs("\tnetmask=255.255.255.0\n"), 2);
    EXPECT_EQ(countCapturedLogs("\tnetwork=fd00:200::\n"), 1);
    EXPECT_EQ(countCapturedLogs("default gw4=10.201.0.1\n"), 1);
    // Stops after the prefix, since the rest of the link-local address is not known here.
    EXPECT_EQ(countCapturedLogs("default gw6=fe80::"), 1);
    free_zur_host_net(h);
}

TEST_F(HostNet, InterfaceOfASubnet)
{
    zur_host_net *h = read();
    ASSERT_TRUE(h);
    struct {
        const char *addr;
        const char *name;  // NULL: none
        int version;
    } cases[] = {
        {"10.200.0.77", "eth0", 0},
        {"10.201.0.9", "eth1", 0},
        {"10.202.0.9", NULL, 0},  // eth2 is down
        {"10.99.0.1", NULL, 0},
        {"fd00:200::9", "eth0", 1},
        {"fd00:201::9", NULL, 1},
        {"::ffff:10.200.0.77", NULL, 1},  // IPv6 text: IPv6 records only
        {"10.200.0", NULL, 0},
        {"", NULL, 0},
    };
    for (auto &c : cases) {
        nic_info *n = h->find_iface(h, c.addr);
        if (!c.name) {
            EXPECT_EQ(n, nullptr) << c.addr;
            free(n);
            continue;
        }
        ASSERT_NE(n, nullptr) << c.addr;
        EXPECT_STREQ((const char *)n->name, c.name) << c.addr;
        EXPECT_EQ(n->ip_version, c.version) << c.addr;
        // The result stands alone, outside h's list, and the caller releases it with free().
        EXPECT_EQ(n->node, nullptr) << c.addr;
        free(n);
    }
    // Both up links hold fe80::/64, so the name is left open and only the family is checked.
    nic_info *ll = zur_find_iface(h, "fe80::1234");
    ASSERT_NE(ll, nullptr);
    EXPECT_EQ(ll->ip_version, 1);
    EXPECT_EQ(ll->ip4[0] | ll->mask4[0], 0);
    free(ll);
    EXPECT_EQ(zur_find_iface(h, NULL), nullptr);
    EXPECT_EQ(zur_find_iface(NULL, "10.200.0.1"), nullptr);
    free_zur_host_net(h);
}

std::string routeFile(const std::string &content)
{
    // An array rather than a pointer to a literal, because mkstemp writes the final name into it.
    // The caller unlinks the file.
    char path[] = "/tmp/route.XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
    close(fd);
    return path;
}

TEST_F(HostNet, RouteFileMissingOrWithLongLines)
{
    const std::string head = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n";
    struct {
        const char *name;
        std::string content;  // "-": no file
        const char *gw4;
        const char *logged;
    } cases[] = {
        {"no file", "-", "0.0.0.0", "Gateway name=\n"},
        {"the first default line", head + "eth0\t0000C80A\t00000000\n" + "eth0\t00000000\t0200C80A\n" +
                                       "eth1\t00000000\t0201C80A\n",
         "10.200.0.1", "Gateway name=eth0\n"},
        {"a long line's rest is no line",
         head + "eth1\t0000C90A\t" + std::string(100, ' ') + "eth0 00000000\n" + "eth1\t00000000\t0201C90A\n",
         "10.201.0.1", "Gateway name=eth1\n"},
        {"no default route", head + "eth0\t0000C80A\t00000000\n", "0.0.0.0", "Gateway name=\n"},
        {"a name longer than 31 characters", head + std::string(40, 'e') + "\t00000000\n", "0.0.0.0",
         "Gateway name=eeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\n"},
    };
    for (auto &c : cases) {
        clearCapturedLogs();
        std::string path = c.content == "-" ? "/tmp/route.missing" : routeFile(c.content);
        zur_host_net_set_route_file(path.c_str());
        zur_host_net *h = new_zur_host_net();
        // A missing route file or default route is no failure; only the gateway stays empty.
        EXPECT_EQ(zur_get_nics(h), 0) << c.name;
        EXPECT_EQ(addr4(h->gw4), c.gw4) << c.name;
        EXPECT_EQ(countCapturedLogs(c.logged), 1) << c.name;
        free_zur_host_net(h);
        unlink(path.c_str());
    }
}

// Uses no fixture, so it needs no veth pairs and is not skipped.
TEST(HostNetObject, MissingObjectAndOperations)
{
    EXPECT_EQ(zur_get_nics(NULL), -1);
    EXPECT_EQ(show_nics_info(NULL), 0);
    zur_host_net *h = new_zur_host_net();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->get_nics, &zur_get_nics);
    EXPECT_EQ(h->show_nics_info, &show_nics_info);
    EXPECT_EQ(h->find_iface, &zur_find_iface);
    EXPECT_EQ(h->find_network, nullptr);
    EXPECT_EQ(h->nic_list, nullptr);
    free_zur_host_net(h);
    free_zur_host_net(NULL);
}

}  // namespace
