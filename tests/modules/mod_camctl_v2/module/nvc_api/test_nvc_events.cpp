// The events API against the ONVIF camera fixture, which also plays the
// camera that posts Notifies: the notification receiver on a bare event
// service object (its topic table, its replies, its limits and its port
// walk), the pull path with its bus messages, the subscription wrappers and
// one subscription end to end. Run in a namespace of its own, so port 12000
// is the test's and senders may use 127.0.0.x.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "module.h"
#include "nvc_api.h"
#include "nvc_event_recv.h"
#include "nvc_onvif.h"
#include "onvif_fixture.h"
#include "soapH.h"

namespace {

// notify and notifyRaw post to this fixed address, so a test that uses them needs its receiver to
// have got port 12000. A receiver that had walked on to 12001 would see none of their posts.
const char kConsumer[] = "http://127.0.0.1:12000/onvif_notify_server/";

// ---- the test's bus ----

struct BusMessage {
    int dst;
    int msgID;
    std::string payload;
};
// Guards g_bus, since common_vorxSendMessage appends to it on whatever thread the code under test
// sends from, while the test reads it on its own.
std::mutex g_busMutex;
std::vector<BusMessage> g_bus;

// Hands out a copy made under the lock, so a test can index and compare it without holding the
// mutex.
std::vector<BusMessage> busMessages()
{
    std::lock_guard<std::mutex> lock(g_busMutex);
    return g_bus;
}

void clearBus()
{
    std::lock_guard<std::mutex> lock(g_busMutex);
    g_bus.clear();
}

// ---- JSON texts for the fixture ----

std::string quote(const std::string &s)
{
    std::string out = "\"";
    // The bytes are taken as unsigned char because a signed one would make 0xC3 negative and send
    // it into the branch for control characters. As 195 it passes through unchanged, which keeps
    // UTF-8 text whole.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char e[8];
            snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// A notification message: topic and raw message XML (NULL: no Message).
struct Msg {
    std::string topic;
    // A borrowed pointer: the text must outlive the call that turns the Msg into JSON. The tests
    // therefore keep their messages in named strings and pass c_str().
    const char *message;
};

// Keeps the order of the messages, which the tests rely on. Topic a with message m followed by
// topic b with NULL gives [{"topic": "a", "message": "m"},{"topic": "b"}], and an empty list gives
// [], which the fixture takes as a pull without messages.
std::string messagesJson(const std::vector<Msg> &msgs)
{
    std::string out = "[";
    for (size_t i = 0; i < msgs.size(); i++) {
        out += i ? "," : "";
        out += "{\"topic\": " + quote(msgs[i].topic);
        if (msgs[i].message)
            out += ", \"message\": " + quote(msgs[i].message);
        out += "}";
    }
    return out + "]";
}

// A tt:Message with the given Data content (NULL: no Data element, a
// Source carrying an off marker instead).
std::string ttMessage(const char *data)
{
    // The "false" in the Source of the variant without Data is a trap: code that searched the
    // whole message for its off marker, and not just the Data part, would report a status where
    // the tests expect none.
    std::string m = "<tt:Message UtcTime=\"2024-01-01T00:00:00Z\" PropertyOperation=\"Changed\">";
    if (data)
        m += std::string("<tt:Source><tt:SimpleItem Name=\"Token\" Value=\"vsc_1\"/></tt:Source><tt:Data>") + data +
             "</tt:Data>";
    else
        m += "<tt:Source><tt:SimpleItem Name=\"Token\" Value=\"false\"/></tt:Source>";
    return m + "</tt:Message>";
}

// Name and value go in unescaped, so they must already be valid inside an XML attribute.
std::string item(const char *name, const char *value)
{
    return std::string("<tt:SimpleItem Name=\"") + name + "\" Value=\"" + value + "\"/>";
}

int statusOf(const std::string &reply)
{
    // The search text is 10 characters long including its blank, so the number starts at at + 10,
    // and atoi stops at the first character that is no digit. A record without a status gives -1,
    // which equals no HTTP status a test expects.
    size_t at = reply.find("\"status\": ");
    return at == std::string::npos ? -1 : atoi(reply.c_str() + at + 10);
}

// ---- a receiver on a bare event service object ----

struct Finding {
    std::string ip;
    int type;
    int status;
    // Needed by the EXPECT_EQ comparisons of single findings and of whole vectors; the stream
    // operator below makes a mismatch readable in the test output.
    bool operator==(const Finding &o) const { return ip == o.ip && type == o.type && status == o.status; }
};

std::ostream &operator<<(std::ostream &os, const Finding &f)
{
    return os << "{" << f.ip << ", type " << f.type << ", status " << f.status << "}";
}

class Receiver;
// The test hook gets only the soap context and no user pointer, so the object being started
// reaches it through this global. That allows one Receiver at a time.
std::atomic<Receiver *> g_starting{nullptr};
// In seconds; 0 leaves the receiver's own transfer timeout in place. It is read inside the hook,
// so it has to be set before a Receiver is constructed.
std::atomic<int> g_testTransferTimeout{0};

// Runs the receiver's thread function on a thread of its own and collects what it reports. The
// constructor waits until the socket listens or the function has returned, so a test can post
// right away; the destructor stops the thread and joins it. The thread holds pointers into this
// object, which must therefore stay where it is until the join.
class Receiver {
public:
    explicit Receiver(int port = EV_DEFAULT_PORT)
    {
        // The port the walk starts from. The receiver writes the port it really got back into the
        // same field, which is what port() reads: with 12000 taken it becomes 12001.
        svc_.port = port;
        svc_.sysobj = this;
        // The lambda captures nothing and finds its object through sysobj. The lock is needed
        // because the test's thread reads the findings while the receiver may be adding to them;
        // the address is copied into a string, so ip need not outlive the call.
        svc_.ev_handler = [](ev_service_t *svc, const char *ip, int type, int status) {
            Receiver *r = (Receiver *)svc->sysobj;
            std::lock_guard<std::mutex> lock(r->mutex_);
            r->findings_.push_back({ip, type, status});
        };
        // Object and hook have to be in place before the thread starts, because the hook may run
        // as soon as the thread does.
        g_starting = this;
        nvc_event_recv_set_test_hook([](struct soap *soap) {
            // The timeout is applied before master_ is published. Once the constructor has seen
            // the listening socket, the setting has therefore been used and the test may put the
            // global back to 0.
            if (int t = g_testTransferTimeout.load())
                soap->transfer_timeout = t;
            Receiver *r = g_starting.load();
            std::lock_guard<std::mutex> lock(r->mutex_);
            // In gSOAP master is the listening socket. Recording it ends the constructor's wait
            // and gives the destructor the descriptor it needs to stop the receiver.
            r->master_ = soap->master;
        });
        thread_ = std::thread([this] {
            // result_ is a plain int, written before the atomic ended_ is set. A thread that has
            // seen ended_ as true also sees the final result, so result() is to be read only after
            // waitEnded() returned true.
            result_ = nvc_api_event_recv_notify_thread(&svc_);
            ended_ = true;
        });
        // Listening, or ended without a port.
        for (int i = 0; i < 1000 && !ended_ && listeningFd() < 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Receiver()
    {
        int fd = listeningFd();
        // The socket is shut down and not closed here: closing it would free the descriptor number
        // for reuse while the receiver's thread may still be working with it.
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);  // accept fails: the receiver ends
        // The join has to come before the members go, since the thread uses svc_, the mutex and
        // the findings until it returns. The hook is removed only after that, when nothing can be
        // running it.
        thread_.join();
        nvc_event_recv_set_test_hook(NULL);
    }
    int listeningFd()
    {
        // The hook writes master_ on the receiver's thread, hence the lock even for one int.
        std::lock_guard<std::mutex> lock(mutex_);
        return master_;
    }
    int port() const { return svc_.port.load(); }
    bool ended() const { return ended_; }
    int result() const { return result_; }
    std::vector<Finding> findings()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return findings_;
    }
    // The findings once there are at least n (bounded wait).
    std::vector<Finding> waitFindings(size_t n)
    {
        // At most 1000 naps of 10 ms, so about 10 s. On a timeout it returns what has arrived, and
        // the caller's comparison then fails with the actual list instead of the test hanging.
        for (int i = 0; i < 1000 && findings().size() < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return findings();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        findings_.clear();
    }
    // False means that the receiver was still running after some 10 s; true also makes result()
    // valid.
    bool waitEnded()
    {
        for (int i = 0; i < 1000 && !ended_; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ended_;
    }

private:
    ev_service_t svc_{};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Finding> findings_;
    // Stays -1 until the hook reports a socket, and the constructor takes a negative value as not
    // listening yet.
    int master_ = -1;
    std::atomic<bool> ended_{false};
    int result_ = 0;
};

// A listening TCP socket on 127.0.0.1:port (a port the receiver cannot take).
int holdPort(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets the bind succeed although connections of earlier tests on this port may still be in
    // TIME_WAIT. It does not let two listening sockets share the port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    // Bound on all local addresses, so the port is taken whichever local address a receiver asks
    // for.
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    // Listening matters as much as binding: on Linux two sockets with SO_REUSEADDR can both bind a
    // port as long as neither listens. Only the listen makes the port truly occupied for the
    // receiver's walk.
    if (bind(fd, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class NvcEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without this a write to a connection the other side has closed would end the whole test
        // process. Ignored, the write returns -1, which the trickler test uses as a sign that it
        // was dropped.
        signal(SIGPIPE, SIG_IGN);
        fixture_ = new OnvifFixture();
    }
    static void TearDownTestSuite()
    {
        delete fixture_;
        fixture_ = NULL;
    }
    void SetUp() override
    {
        // An ASSERT in SetUp keeps the test body from running, so a fixture that did not start
        // shows up here and not as a string of odd failures.
        ASSERT_TRUE(fixture_->ok());
        // One fixture serves the whole suite, so the replies and settings an earlier test changed
        // have to be put back before the next one starts.
        ASSERT_TRUE(fixture_->configure("{\"replies\": {}, \"events_reference\": true, \"pull_replies\": [], "
                                        "\"pull_termination\": null, \"notify_on_subscribe\": []}"));
        // Empties the request record as well, so that the counts given to expectCleanRequests
        // cover the running test alone.
        ASSERT_TRUE(fixture_->clear());
        clearCapturedLogs();
        clearBus();
        cam_ = CAMERA_INFO();
        strcpy(cam_.ip, "127.0.0.1");
        cam_.HttpPort = fixture_->port();
        strcpy(cam_.username, "admin");
        strcpy(cam_.password, "secret");
    }
    // The fixture posts one Notify to the receiver; its reply record.
    std::string notify(const std::vector<Msg> &msgs, const char *source = NULL)
    {
        std::string spec = "{\"consumer\": " + quote(kConsumer) + ", \"messages\": " + messagesJson(msgs);
        if (source)
            spec += std::string(", \"source\": ") + quote(source);
        return fixture_->notify(spec + "}");
    }
    std::string notifyRaw(const std::string &bytes)
    {
        // The bytes go out as given instead of a composed Notify, so the caller supplies the HTTP
        // head and a matching Content-Length itself.
        return fixture_->notify("{\"consumer\": " + quote(kConsumer) + ", \"raw\": " + quote(bytes) + "}");
    }
    // Every request the fixture saw passed its checks (soapAction, digest,
    // literal times, consumer address, Renew's headers).
    void expectCleanRequests(size_t n)
    {
        auto reqs = fixture_->requests();
        // The count is exact, so an additional or a missing request fails too. In a helper the
        // ASSERT leaves only the helper: the calling test goes on.
        ASSERT_EQ(reqs.size(), n);
        for (auto &r : reqs) {
            EXPECT_EQ(r["problems"], "0") << r["op"];
            EXPECT_EQ(r["action_ok"], "1") << r["op"];
            EXPECT_EQ(r["digest_ok"], "1") << r["op"];
        }
    }
    std::string url(const char *path) { return fixture_->url(path); }

    static OnvifFixture *fixture_;
    CAMERA_INFO cam_;
};

OnvifFixture *NvcEvents::fixture_ = NULL;

// ---- the receiver ----

struct TopicCase {
    const char *topic;
    int type;
    const char *offData;  // Data content that holds the topic's off marker
    const char *onData;   // Data content without it
    const char *offLine;  // the level-3 lines ("%s" the sender)
    const char *onLine;
};

// Posts each topic in four variants. Data with the topic's off marker must report 0 and other data
// 1, while a message without Data, or no message, must not reach the handler. The sender gets 202
// with an empty body in all four, so a reply alone does not tell whether something was reported.
TEST_F(NvcEvents, ReceiverTopicTable)
{
    // Named strings, because the table below keeps only their c_str() pointers; temporaries would
    // leave it pointing at freed text.
    const std::string isInsideFalse = "<tt:ElementItem Name=\"Object\"><tt:Object IsInside=\"false\"/></tt:ElementItem>";
    const std::string isInsideTrue = "<tt:ElementItem Name=\"Object\"><tt:Object IsInside=\"true\"/></tt:ElementItem>";
    const std::string valueFalse = item("State", "false"), valueTrue = item("State", "true");
    const std::string value0 = item("Level", "0"), value1 = item("Level", "1");
    const std::string inactive = item("LogicalState", "inactive"), active = item("LogicalState", "active");
    // The off marker depends on the topic: IsInside="false", "false", "0" or "inactive". Prefixes
    // belong to the topic text, so the two spellings of CellMotionDetector are rows of their own
    // although they share their log lines.
    const TopicCase cases[] = {
        {"tns1:RuleEngine/tns1:FieldDetector/tns1:ObjectsInside", EV_TYPE_MOTION, isInsideFalse.c_str(),
         isInsideTrue.c_str(), "1-Motion OFF m_IPAddr:%s\n", "1-Motion ON m_IPAddr:%s\n"},
        {"tns1:VideoSource/tns1:MotionAlarm", EV_TYPE_MOTION, valueFalse.c_str(), valueTrue.c_str(),
         "2-Motion OFF m_IPAddr:%s\n", "2-Motion ON m_IPAddr:%s\n"},
        {"tns1:RuleEngine/tt:CellMotionDetector/tt:Motion", EV_TYPE_MOTION, valueFalse.c_str(), valueTrue.c_str(),
         "3-Motion OFF m_IPAddr:%s\n", "3-Motion ON m_IPAddr:%s\n"},
        {"tns1:RuleEngine/CellMotionDetector/Motion", EV_TYPE_MOTION, valueFalse.c_str(), valueTrue.c_str(),
         "3-Motion OFF m_IPAddr:%s\n", "3-Motion ON m_IPAddr:%s\n"},
        {"tns1:VideoAnalytics/tnsaxis:MotionDetection", EV_TYPE_MOTION, value0.c_str(), value1.c_str(),
         "4-Motion OFF m_IPAddr:%s\n", "4-Motion ON m_IPAddr:%s\n"},
        {"tns1:VideoSource/MotionAlarm", EV_TYPE_MOTION, valueFalse.c_str(), valueTrue.c_str(),
         "5-Motion OFF m_IPAddr:%s\n", "5-Motion ON m_IPAddr:%s\n"},
        {"tns1:Device/tns1:Trigger/tns1:DigitalInput", EV_TYPE_INPUT_ALARM, inactive.c_str(), active.c_str(),
         "ALARM OFF m_IPAddr:%s\n", "ALARM ON m_IPAddr:%s\n"},
        {"tns1:Device/Trigger/DigitalInput", EV_TYPE_INPUT_ALARM, valueFalse.c_str(), valueTrue.c_str(),
         "ALARM OFF m_IPAddr:%s\n", "ALARM ON m_IPAddr:%s\n"},
        {"tnsExt:Device/Trigger/Relay", EV_TYPE_INPUT_ALARM, valueFalse.c_str(), valueTrue.c_str(),
         "ALARM OFF m_IPAddr:%s\n", "ALARM ON m_IPAddr:%s\n"},
        {"tns1:UserAlarm/tnsaxis:Recurring/Interval", EV_TYPE_INPUT_ALARM, value0.c_str(), value1.c_str(),
         "ALARM OFF m_IPAddr:%s\n", "ALARM ON m_IPAddr:%s\n"},
    };
    Receiver rx;
    ASSERT_EQ(rx.port(), 12000);
    for (const TopicCase &c : cases) {
        struct Variant {
            const char *name;
            std::string message;
            bool hasMessage;
            int status;  // -1: no handler call
            const char *line;
        };
        const Variant variants[] = {
            {"off marker", ttMessage(c.offData), true, 0, c.offLine},
            {"other data", ttMessage(c.onData), true, 1, c.onLine},
            {"no Data element", ttMessage(NULL), true, -1, NULL},
            {"no Message", "", false, -1, NULL},
        };
        for (const Variant &v : variants) {
            SCOPED_TRACE(std::string(c.topic) + ", " + v.name);
            // Findings and logs are emptied for each variant, so the counts of exactly one below
            // cannot be met by an earlier post.
            rx.clear();
            clearCapturedLogs();
            std::string reply = notify({{c.topic, v.hasMessage ? v.message.c_str() : NULL}});
            EXPECT_EQ(statusOf(reply), 202) << reply;
            EXPECT_NE(reply.find("\"body\": \"\""), std::string::npos) << reply;
            // Read without waiting: the test expects the handler to have run by the time the reply
            // is back.
            auto f = rx.findings();
            if (v.status < 0) {
                // f[0] is evaluated only when the expectation fails, and then the list has at
                // least one entry.
                EXPECT_TRUE(f.empty()) << f[0];
                continue;
            }
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0], (Finding{"127.0.0.1", c.type, v.status}));
            char line[128];
            snprintf(line, sizeof line, v.line, "127.0.0.1");
            EXPECT_EQ(countCapturedLogs(line), 1) << line;
        }
    }
}

TEST_F(NvcEvents, ReceiverMatchesExactlyTheFirstMessageAndNamesTheSender)
{
    Receiver rx;
    const std::string off = ttMessage(item("State", "false").c_str());
    const std::string on = ttMessage(item("State", "true").c_str());
    // A namespace prefix other than the table's is another topic.
    EXPECT_EQ(statusOf(notify({{"tt:VideoSource/tt:MotionAlarm", on.c_str()}})), 202);
    // One leading blank is enough to make another topic, so the text is compared whole and not
    // searched for a known name.
    EXPECT_EQ(statusOf(notify({{" tns1:VideoSource/tns1:MotionAlarm", on.c_str()}})), 202);
    EXPECT_TRUE(rx.findings().empty());
    // Of two NotificationMessages only the first is examined.
    EXPECT_EQ(statusOf(notify({{"tns1:VideoSource/tns1:MotionAlarm", off.c_str()},
                               {"tns1:Device/Trigger/DigitalInput", on.c_str()}})),
              202);
    // The first topic is unknown and the second one known. Nothing may be reported, which shows
    // that the receiver does not go on to look for a message it knows.
    EXPECT_EQ(statusOf(notify({{"tns1:Unknown/Topic", on.c_str()}, {"tns1:VideoSource/tns1:MotionAlarm", on.c_str()}})),
              202);
    // The sender as the receiver saw it.
    EXPECT_EQ(statusOf(notify({{"tns1:Device/Trigger/DigitalInput", on.c_str()}}, "127.0.0.9")), 202);
    EXPECT_EQ(rx.findings(), (std::vector<Finding>{{"127.0.0.1", EV_TYPE_MOTION, 0},
                                                    {"127.0.0.9", EV_TYPE_INPUT_ALARM, 1}}));
    // The two topics whose texts are logged before the ON/OFF line.
    clearCapturedLogs();
    notify({{"tns1:VideoSource/MotionAlarm", on.c_str()}});
    notify({{"tns1:Device/tns1:Trigger/tns1:DigitalInput", on.c_str()}});
    // The logged piece starts at ":Data>", just behind the namespace prefix, so it holds the Data
    // content and not the Source before it.
    EXPECT_EQ(countCapturedLogs("m_TempStr=:Data><tt:SimpleItem Name=\"State\" Value=\"true\"/>"), 1);
    EXPECT_EQ(countCapturedLogs("xxxxxxx alarm=<tt:Message"), 1);
}

TEST_F(NvcEvents, ReceiverAnswersEveryRequestAndKeepsItsBounds)
{
    Receiver rx;
    const std::string on = ttMessage(item("State", "true").c_str());
    // Undecodable: the runtime's fault reply, and the next one is served.
    std::string reply = notifyRaw("POST /onvif_notify_server/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                  "application/soap+xml\r\nContent-Length: 8\r\nConnection: close\r\n\r\n<broken>");
    // The body is exactly the 8 bytes announced, so the receiver fails on the XML and does not sit
    // waiting for more input.
    EXPECT_EQ(statusOf(reply), 405) << reply;
    // Another SOAP request is no Notify.
    const std::string other = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\">"
                              "<e:Body><Other xmlns=\"urn:x\"/></e:Body></e:Envelope>";
    reply = notifyRaw("POST / HTTP/1.1\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
                      std::to_string(other.size()) + "\r\n\r\n" + other);
    EXPECT_NE(reply.find("Method 'Other' not implemented"), std::string::npos) << reply;
    EXPECT_GE(statusOf(reply), 400) << reply;
    EXPECT_EQ(statusOf(notify({{"tns1:VideoSource/tns1:MotionAlarm", on.c_str()}})), 202);
    EXPECT_EQ(rx.findings().size(), 1u);

    // A topic longer than any buffer matches nothing.
    std::string longTopic = "tns1:VideoSource/tns1:MotionAlarm" + std::string(10 * 1024, 'x');
    // The topic begins with a complete known one. A comparison of the beginning only, or of a copy
    // cut to a buffer, would match it, so the count must stay at 1.
    EXPECT_EQ(statusOf(notify({{longTopic, on.c_str()}})), 202);
    EXPECT_EQ(rx.findings().size(), 1u);
    // A 200 KB message with its off marker at the end is read whole.
    std::string filler;
    // The padding carries only "true" values, so the single off marker is the one appended at the
    // end. It stops just past 204800 bytes: once it stays below the limit of 262144, twice it is
    // about 409600 and goes over.
    for (int i = 0; filler.size() < 200 * 1024; i++)
        filler += item(("Pad" + std::to_string(i)).c_str(), "true");
    std::string big = ttMessage((filler + item("State", "false")).c_str());
    EXPECT_EQ(statusOf(notify({{"tns1:VideoSource/tns1:MotionAlarm", big.c_str()}})), 202);
    ASSERT_EQ(rx.findings().size(), 2u);
    EXPECT_EQ(rx.findings()[1], (Finding{"127.0.0.1", EV_TYPE_MOTION, 0}));
    // Over 256 KiB: refused, nothing reported, and the next one is served.
    std::string huge = ttMessage((filler + filler).c_str());
    reply = notify({{"tns1:VideoSource/tns1:MotionAlarm", huge.c_str()}});
    // Only the absence of 202 is demanded here, as the exact refusal is left open; the cut keeps a
    // long reply out of the test output.
    EXPECT_NE(statusOf(reply), 202) << reply.substr(0, 300);
    EXPECT_EQ(rx.findings().size(), 2u);
    EXPECT_EQ(statusOf(notify({{"tns1:Device/Trigger/DigitalInput", on.c_str()}})), 202);
    EXPECT_EQ(rx.findings().size(), 3u);
}

// A sender that trickles its request is dropped when the request's whole
// time runs out (here lowered to 1 s), and the next sender is served.
TEST_F(NvcEvents, ReceiverDropsATrickler)
{
    // The order counts: the hook reads the value while the receiver starts, and it is back at 0
    // before another receiver can pick it up.
    g_testTransferTimeout = 1;
    Receiver rx;
    g_testTransferTimeout = 0;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(12000);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, (struct sockaddr *)&sa, sizeof sa), 0);
    // Announces 5000 bytes and sends one. At one more byte every 200 ms the body would take about
    // 1000 s, and a limit on each single read would not run out because data keeps coming. Only a
    // limit on the whole transfer ends it.
    const char head[] = "POST / HTTP/1.1\r\nContent-Type: application/soap+xml\r\nContent-Length: 5000\r\n\r\n<";
    ASSERT_EQ(write(fd, head, sizeof head - 1), (ssize_t)(sizeof head - 1));
    auto t0 = std::chrono::steady_clock::now();
    bool closed = false;
    // The 8 s merely keep the loop from running on. The real demand is the check for less than 5 s
    // below, against a timeout of 1 s.
    while (!closed && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (write(fd, "x", 1) != 1)
            closed = true;
        char b[512];
        // A receive timeout of 1 ms turns the recv into a quick poll. Running into it returns -1,
        // which counts as still open; only 0, the other side's orderly close, ends the loop. The
        // write alone is not enough, since the first one after a close can still succeed.
        struct timeval tv = {0, 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (recv(fd, b, sizeof b, 0) == 0)
            closed = true;
    }
    close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    const std::string on = ttMessage(item("State", "true").c_str());
    EXPECT_EQ(statusOf(notify({{"tns1:VideoSource/tns1:MotionAlarm", on.c_str()}})), 202);
    EXPECT_EQ(rx.findings().size(), 1u);
}

// Covers the walk from the starting port upwards: a taken first port leads to the next one, a
// fully taken range ends the receiver with -1, and a start near the top must not run past the last
// valid port.
TEST_F(NvcEvents, ReceiverPortWalk)
{
    {
        // A receiver started without a service object ends at once.
        EXPECT_EQ(nvc_api_event_recv_notify_thread(NULL), -1);
    }
    int held = holdPort(12000);
    ASSERT_GE(held, 0);
    {
        Receiver rx;
        EXPECT_EQ(rx.port(), 12001);
        EXPECT_FALSE(rx.ended());
    }
    std::vector<int> fds = {held};
    // With 12000 already held this takes 100 ports in all, 12000 to 12099, the whole range the
    // receiver tries.
    for (int p = 12001; p < 12100; p++) {
        fds.push_back(holdPort(p));
        ASSERT_GE(fds.back(), 0) << p;
    }
    clearCapturedLogs();
    {
        Receiver rx;
        ASSERT_TRUE(rx.waitEnded());
        EXPECT_EQ(rx.result(), -1);
        // After a failed walk the field still holds the starting port, so it says nothing about
        // success; the result does.
        EXPECT_EQ(rx.port(), 12000);
        int level1 = 0;
        for (const CapturedLog &l : capturedLogs())
            level1 += l.level == 1;
        // One line for the whole walk, and not one for each of the 100 ports tried.
        EXPECT_EQ(level1, 1);
        EXPECT_EQ(countCapturedLogs("no port from 12000 to 12099 could be bound"), 1);
    }
    // Near the top of the range the walk stops at 65535.
    clearCapturedLogs();
    int top = holdPort(65535);
    ASSERT_GE(top, 0);
    {
        // Adding 99 to this start would leave the 16-bit range. The expected text shows that the
        // range is cut to the single port 65535.
        Receiver rx(65535);
        ASSERT_TRUE(rx.waitEnded());
        EXPECT_EQ(countCapturedLogs("no port from 65535 to 65535 could be bound"), 1);
    }
    close(top);
    for (int fd : fds)
        close(fd);
}

// ---- the pull path ----

std::string trigger(const char *ip, uint32_t status)
{
    NVC_MSG_MOTION_EV_TRIGGER t;
    // The payloads are compared byte for byte, including padding and the bytes behind the end of
    // ip. Zeroing the record first gives them a known value, and the sender has to do the same for
    // the messages to match.
    memset(&t, 0, sizeof t);
    strcpy(t.ip, ip);
    t.status = status;
    return std::string((const char *)&t, sizeof t);
}

// Each case is one pull with the device's states set beforehand. It checks three things together:
// which bus messages go out and in what order, the states left in the device record, and the
// response record with its topics, texts and time.
TEST_F(NvcEvents, PullPathStatesAndMessages)
{
    const char *motion = "tns1:VideoSource/tns1:MotionAlarm";
    const char *input = "tns1:Device/tns1:Trigger/tns1:DigitalInput";
    const std::string on = ttMessage(item("State", "true").c_str());
    const std::string off = ttMessage(item("State", "false").c_str());
    const std::string inactive = ttMessage(item("LogicalState", "inactive").c_str());
    // "high" is no state marker. For an input topic it counts as on, as the third case shows,
    // while a motion topic takes over the state carried from the message before it, or 0 if there
    // was none.
    const std::string plain = ttMessage(item("Level", "high").c_str());  // no state of its own
    std::unique_ptr<qzv_PullMessagesResponse> resp(new qzv_PullMessagesResponse());
    std::string ref = url("/onvif/pullpoint");
    struct Case {
        const char *name;
        std::vector<Msg> msgs;
        uint32_t motionBefore, inputBefore;
        std::vector<std::pair<int, uint32_t>> sent;  // (message, status)
        uint32_t motionAfter, inputAfter;
    };
    // In the first case the input stays at 0 and is still sent, because the motion before it in
    // the same pull had changed; in the second nothing changed and nothing goes out. In the fourth
    // the unknown topic sends nothing itself, but its "true" sets the carried state to 1, which
    // the motion message then takes.
    const Case cases[] = {
        {"a motion change, then an unchanged input: both sent", {{motion, on.c_str()}, {input, inactive.c_str()}}, 0,
         0, {{NVC_MAIN_MOTION_EVENT, 1}, {NVC_MAIN_INPUT_EVENT, 0}}, 1, 0},
        {"unchanged: nothing sent", {{motion, off.c_str()}, {input, inactive.c_str()}}, 0, 0, {}, 0, 0},
        {"an input change alone", {{input, plain.c_str()}}, 1, 0, {{NVC_MAIN_INPUT_EVENT, 1}}, 1, 1},
        {"a message without a state inherits the one before",
         {{"tns1:Other/Topic", on.c_str()}, {"tns1:RuleEngine/CellMotionDetector/Motion", plain.c_str()}}, 0, 0,
         {{NVC_MAIN_MOTION_EVENT, 1}}, 1, 0},
        {"the first message without a state is 0",
         {{"tns1:VideoAnalytics/tnsaxis:MotionDetection", plain.c_str()}}, 1, 0, {{NVC_MAIN_MOTION_EVENT, 0}}, 0,
         0},
        {"the receiver's other topics are not the pull path's",
         {{"tns1:VideoSource/MotionAlarm", on.c_str()}, {"tnsExt:Device/Trigger/Relay", on.c_str()}}, 0, 0, {}, 0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixture_->configure("{\"pull_replies\": [" + messagesJson(c.msgs) +
                                        "], \"pull_termination\": \"2030-01-01T02:00:00+02:00\"}"));
        clearBus();
        xdevice_t dev;
        memset(&dev, 0, sizeof dev);
        dev.u.ipcam.ev_motion.status = c.motionBefore;
        dev.u.ipcam.ev_input.status = c.inputBefore;
        // Filled with a non-zero pattern so that a field the call does not set, or a text it does
        // not terminate, shows up instead of passing as zero.
        memset(resp.get(), 0x5a, sizeof *resp);
        ASSERT_EQ(ONVIF_Events_PullMessages(&cam_, &ref[0], resp.get(), &dev), 0);
        EXPECT_EQ(resp->iMsgSize, (int)c.msgs.size());
        for (size_t i = 0; i < c.msgs.size(); i++) {
            EXPECT_STREQ(resp->EnevtMsg[i].cEventMsg, c.msgs[i].topic.c_str());
            EXPECT_NE(strstr(resp->EnevtMsg[i].cAnyMsg, ":Message"), nullptr) << resp->EnevtMsg[i].cAnyMsg;
            // The reply gives 02:00 at +02:00. Dropping the offset would yield 1893463200, two
            // hours too late.
            EXPECT_EQ(resp->EnevtMsg[i].TerminationTime, 1893456000);  // 2030-01-01T00:00:00Z
        }
        auto bus = busMessages();
        ASSERT_EQ(bus.size(), c.sent.size());
        for (size_t i = 0; i < bus.size(); i++) {
            EXPECT_EQ(bus[i].dst, MODULE_MAIN);
            EXPECT_EQ(bus[i].msgID, c.sent[i].first);
            EXPECT_EQ(bus[i].payload, trigger("127.0.0.1", c.sent[i].second)) << "payload of message " << i;
        }
        EXPECT_EQ(dev.u.ipcam.ev_motion.status, c.motionAfter);
        EXPECT_EQ(dev.u.ipcam.ev_input.status, c.inputAfter);
    }
    // The logs are collected over all cases: motion goes to 1 in the first and the fourth, and an
    // input status of 0 is sent only in the first.
    EXPECT_EQ(countCapturedLogs("Event Motion Changed: IP->127.0.0.1, status->1\n"), 2);
    EXPECT_EQ(countCapturedLogs("Event Input Alarm Changed: IP->127.0.0.1, status->0\n"), 1);
    expectCleanRequests(sizeof cases / sizeof cases[0]);
}

TEST_F(NvcEvents, PullPathBounds)
{
    std::unique_ptr<qzv_PullMessagesResponse> resp(new qzv_PullMessagesResponse());
    std::string ref = url("/onvif/pullpoint");
    xdevice_t dev;
    memset(&dev, 0, sizeof dev);
    // 70 messages: the first 64 are recorded and examined.
    std::vector<std::string> texts;
    std::vector<Msg> msgs;
    for (int i = 0; i < 70; i++)
        texts.push_back(ttMessage(item("State", i == 69 ? "true" : "false").c_str()));
    // The pointers are taken only after texts has its full size. Growing the vector moves its
    // strings, which can leave a c_str() taken earlier pointing nowhere.
    for (int i = 0; i < 70; i++)
        msgs.push_back({"tns1:VideoSource/tns1:MotionAlarm", texts[i].c_str()});
    ASSERT_TRUE(fixture_->configure("{\"pull_replies\": [" + messagesJson(msgs) + "]}"));
    ASSERT_EQ(ONVIF_Events_PullMessages(&cam_, &ref[0], resp.get(), &dev), 0);
    EXPECT_EQ(resp->iMsgSize, 64);
    // Only the last message, index 69, says "true". A status of 1 would mean that the examination
    // went past the 64 that are recorded.
    EXPECT_EQ(dev.u.ipcam.ev_motion.status, 0u) << "message 70 was examined";
    EXPECT_TRUE(busMessages().empty());

    // Long texts are cut after the state was taken from the whole text.
    std::string longTopic(300, 't');
    // The 5000 blanks put the state behind the part that fits the record, so it can only be found
    // in the uncut text.
    std::string longMessage = ttMessage((std::string(5000, ' ') + item("State", "true")).c_str());
    ASSERT_TRUE(fixture_->configure(
        "{\"pull_replies\": [" +
        messagesJson({{"tns1:VideoSource/tns1:MotionAlarm", longMessage.c_str()}, {longTopic, longMessage.c_str()}}) +
        "]}"));
    ASSERT_EQ(ONVIF_Events_PullMessages(&cam_, &ref[0], resp.get(), &dev), 0);
    EXPECT_EQ(strlen(resp->EnevtMsg[0].cAnyMsg), 4095u);
    EXPECT_EQ(strlen(resp->EnevtMsg[1].cEventMsg), 255u);
    EXPECT_EQ(dev.u.ipcam.ev_motion.status, 1u) << "the state at the end of a long message was lost";

    // A failed pull ends the loop with -3.
    ASSERT_TRUE(fixture_->configure("{\"pull_replies\": [[], [], {\"fault\": {\"subcode\": \"ter:InvalidArgVal\", "
                                    "\"reason\": \"gone\"}}]}"));
    // The two pulls above are on record as well, so they are dropped before the three of the loop
    // are counted.
    fixture_->clear();
    clearCapturedLogs();
    // The two empty lists are successful pulls and keep the loop going; the fault in the third
    // ends it, hence three requests.
    EXPECT_EQ(nvc_api_events_pull_messages(&cam_, &ref[0], resp.get(), &dev), -3);
    EXPECT_EQ(fixture_->requests().size(), 3u);
    bool probeLine = false;
    for (const CapturedLog &l : capturedLogs())
        probeLine |= l.level == 3 && l.func == "ONVIF_Events_PullMessages" &&
                     l.text == "soap error Probe: 1, SOAP-ENV:Sender, gone\n";
    EXPECT_TRUE(probeLine);
    EXPECT_EQ(countCapturedLogs("127.0.0.1->PullMessages failed, ret=-3\n"), 1);
    EXPECT_EQ(ONVIF_Events_PullMessages(&cam_, &ref[0], resp.get(), NULL), -1);
}

// ---- subscription and the other wrappers ----

TEST_F(NvcEvents, SubscribeRenewAndTheOtherWrappers)
{
    qzv_Ovf_Notify_Server_Info server;
    memset(&server, 0, sizeof server);
    server.iPort = 12001;
    strcpy(server.cServerAddr, "127.0.0.1");
    char ref[Addr_Size];
    // The buffer holds no NUL beforehand, so the comparison below succeeds only if the call writes
    // a terminated address.
    memset(ref, 'x', sizeof ref);
    EXPECT_EQ(nvc_api_events_subscribe(&cam_, &server, ref), 0);
    EXPECT_EQ(std::string(ref), url("/onvif/subscription"));
    EXPECT_EQ(countCapturedLogs("Start send subscribe, event addr = " + url("/onvif/events_service")), 1);
    EXPECT_EQ(ONVIF_Events_Renew(&cam_, ref), 0);
    EXPECT_EQ(nvc_api_events_renew(&cam_, ref), 0);
    EXPECT_EQ(nvc_api_events_unsubscribe(&cam_, ref), 0);
    char pull[Addr_Size] = "";
    EXPECT_EQ(nvc_api_events_create_pullpoint_subscription(&cam_, pull), 0);
    EXPECT_EQ(std::string(pull), url("/onvif/pullpoint"));
    EXPECT_EQ(nvc_api_events_set_synchronizationpoint(&cam_, pull), 0);
    EXPECT_EQ(nvc_api_events_get_eventProperties(&cam_), 0);
    EXPECT_EQ(countCapturedLogs("wstop__TopicSet->__size: 2\n"), 1);
    EXPECT_EQ(nvc_api_events_get_listen_result(), 0);
    // Lookup, Subscribe, Renew, Renew, Unsubscribe, lookup, pull point,
    // synchronization point, lookup, properties: each passed the checks.
    expectCleanRequests(10);
    auto reqs = fixture_->requests();
    EXPECT_EQ(reqs[1]["op"], "tev.Subscribe");
    EXPECT_EQ(reqs[2]["op"], "tev.Renew");
    EXPECT_EQ(reqs[2]["path"], "/onvif/subscription");
}

TEST_F(NvcEvents, SubscribeFailures)
{
    qzv_Ovf_Notify_Server_Info server;
    memset(&server, 0, sizeof server);
    server.iPort = 12000;
    strcpy(server.cServerAddr, "127.0.0.1");
    char ref[Addr_Size];

    // A reply without SubscriptionReference: empty address, -4.
    ASSERT_TRUE(fixture_->configure("{\"events_reference\": false}"));
    // The old content shows that a failed call clears the address and does not leave a stale one
    // for a later Renew.
    strcpy(ref, "old");
    EXPECT_EQ(nvc_api_events_subscribe(&cam_, &server, ref), -4);
    EXPECT_STREQ(ref, "");
    EXPECT_EQ(countCapturedLogs("127.0.0.1->Subscribe failed, ret=-4\n"), 1);

    // An address that does not fit is refused, not cut into another endpoint.
    const std::string longAddr = url("/onvif/") + std::string(260, 's');
    const std::string reference = "<wsa5:Address xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\">" + longAddr +
                                  "</wsa5:Address>";
    ASSERT_TRUE(fixture_->reply(
        "tev.Subscribe", "{\"body\": " +
                             quote("<wsnt:SubscribeResponse xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\">"
                                   "<wsnt:SubscriptionReference>" + reference +
                                   "</wsnt:SubscriptionReference></wsnt:SubscribeResponse>") + "}"));
    ASSERT_TRUE(fixture_->reply(
        "tev.CreatePullPointSubscription",
        "{\"body\": " +
            quote("<tev:CreatePullPointSubscriptionResponse xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\">"
                  "<tev:SubscriptionReference>" + reference +
                  "</tev:SubscriptionReference></tev:CreatePullPointSubscriptionResponse>") + "}"));
    strcpy(ref, "old");
    EXPECT_EQ(nvc_api_events_subscribe(&cam_, &server, ref), -4);
    EXPECT_STREQ(ref, "");
    strcpy(ref, "old");
    // The same oversized address is -3 here and -4 from the Subscribe wrapper; each call has its
    // own code for a failed request.
    EXPECT_EQ(nvc_api_events_create_pullpoint_subscription(&cam_, ref), -3);
    EXPECT_STREQ(ref, "");

    // A fault: -4, the fault on standard error, its text at level 4.
    ASSERT_TRUE(fixture_->reply("tev.Subscribe", "{\"fault\": {\"reason\": \"no more subscriptions\"}}"));
    clearCapturedLogs();
    EXPECT_EQ(nvc_api_events_subscribe(&cam_, &server, ref), -4);
    bool faultLine = false;
    for (const CapturedLog &l : capturedLogs())
        faultLine |= l.level == 4 && l.func == "ONVIF_Events_Subscribe" &&
                     l.text.find("no more subscriptions") != std::string::npos;
    EXPECT_TRUE(faultLine);

    ASSERT_TRUE(fixture_->reply("tev.Renew", "{\"fault\": {\"subcode\": \"wsrf-rw:ResourceUnknownFault\"}}"));
    // The failures above left the address empty, so a valid one is set again. This way -2 comes
    // from the camera's fault and not from a missing address.
    strcpy(ref, url("/onvif/subscription").c_str());
    EXPECT_EQ(ONVIF_Events_Renew(&cam_, ref), -2);
    ASSERT_TRUE(fixture_->reply("tev.CreatePullPointSubscription", "{\"fault\": {\"reason\": \"full\"}}"));
    EXPECT_EQ(nvc_api_events_create_pullpoint_subscription(&cam_, ref), -3);
    // The pull point wrapper logs the same wording as the Subscribe wrapper, and the return value
    // tells the two apart.
    EXPECT_EQ(countCapturedLogs("127.0.0.1->Subscribe failed, ret=-3\n"), 1);

    // Records missing: nothing sent.
    fixture_->clear();
    EXPECT_EQ(ONVIF_Events_Subscribe(&cam_, NULL, NULL, ref), -1);
    EXPECT_EQ(ONVIF_Events_Renew(NULL, ref), -1);
    EXPECT_EQ(ONVIF_Events_Renew(&cam_, NULL), -1);
    EXPECT_EQ(nvc_api_events_subscribe(NULL, &server, ref), -1);
    // The record was emptied just before, so this shows that missing arguments are turned down
    // before a request goes out.
    EXPECT_TRUE(fixture_->requests().empty());

    // The camera unreachable: the lookup fails, -1 with its line.
    cam_.HttpPort = refusedPort();
    clearCapturedLogs();
    EXPECT_EQ(nvc_api_events_subscribe(&cam_, &server, ref), -1);
    EXPECT_EQ(countCapturedLogs("127.0.0.1->Subscribe failed, ret=-1\n"), 1);
    EXPECT_EQ(nvc_api_events_get_eventProperties(&cam_), -1);
}

// ---- end to end ----

TEST_F(NvcEvents, SubscribedCameraNotifiesTheReceiver)
{
    // The receiver has to listen before the subscription is made, because the fixture starts to
    // post as soon as it has a subscriber.
    Receiver rx;
    ASSERT_EQ(rx.port(), 12000);
    const std::string on = ttMessage(item("State", "true").c_str());
    const std::string off = ttMessage(item("State", "false").c_str());
    ASSERT_TRUE(fixture_->configure(
        "{\"notify_on_subscribe\": [" + messagesJson({{"tns1:VideoSource/tns1:MotionAlarm", on.c_str()}}) + ", " +
        messagesJson({{"tns1:VideoSource/tns1:MotionAlarm", off.c_str()}}) + ", " +
        messagesJson({{"tns1:Device/Trigger/DigitalInput", on.c_str()}}) + "]}"));
    qzv_Ovf_Notify_Server_Info server;
    memset(&server, 0, sizeof server);
    server.iPort = rx.port();
    strcpy(server.cServerAddr, "127.0.0.1");
    char ref[Addr_Size];
    ASSERT_EQ(nvc_api_events_subscribe(&cam_, &server, ref), 0);
    // Unlike a direct notify, nothing here waits for the replies to the posts, so they may still
    // be under way when Subscribe returns.
    auto f = rx.waitFindings(3);
    EXPECT_EQ(f, (std::vector<Finding>{{"127.0.0.1", EV_TYPE_MOTION, 1},
                                       {"127.0.0.1", EV_TYPE_MOTION, 0},
                                       {"127.0.0.1", EV_TYPE_INPUT_ALARM, 1}}));
    // The lookup of the event service address and the Subscribe itself; the Notifies go the other
    // way and are not counted.
    expectCleanRequests(2);
}

}  // namespace

// The test's bus: every message the code under test sends.
int common_vorxSendMessage(int dstModuleID, int msgID, int dataLen, const void *data)
{
    std::lock_guard<std::mutex> lock(g_busMutex);
    // Copied by length and not as a C string, since the payload is a binary record with NUL bytes
    // in it, and the sender may reuse its buffer after the call.
    g_bus.push_back({dstModuleID, msgID, std::string((const char *)data, data ? (size_t)dataLen : 0)});
    return dataLen;
}
