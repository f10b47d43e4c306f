// The playback table in process: MODULE_MAIN's messages go through the
// module's handler, every bus send is captured, and the uptime clock is
// moved through the framework clock instead of waited out.
#include <gtest/gtest.h>
#include <uv.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "lvsv_media.h"
#include "lvsv_module.h"
#include "lvsv_playback.h"
#include "mm.h"
#include "module.h"
#include "zur_clock.h"

namespace {

// Drives entries of the playback table through their life: prepared, given a playback id, played,
// ready at the first intra frame, watched, then released by "stop" or a time-out. After each step
// the tests compare the captured messages byte for byte and look at the entry's state, viewer
// count and deadline. The table, the client slots, the media buffers and gSent are process-wide,
// so the fixture resets them before each test. gSent keeps growing within a test, which is why it
// is cleared just before the step under examination.
typedef std::vector<uint8_t> Bytes;

struct Sent {
    int msgID;
    Bytes data;
};
std::vector<Sent> gSent;

// Copies the payload, so the record does not depend on the sender's buffer after the call. A
// length of zero or less is recorded as an empty payload.
void onSend(int msgID, int len, const void *data)
{
    const uint8_t *d = (const uint8_t *)data;
    gSent.push_back({msgID, Bytes(d, d + (len > 0 ? len : 0))});
}

// The monotonic clock stands still unless a test moves it; the wall clock is the system's.
int64_t stillClock(int which)
{
    if (which == ZUR_CLOCK_MONO)
        return 0;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Both clocks answer in microseconds: whole seconds times 1000000 plus nanoseconds divided by
    // 1000.
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Joins the published seconds and microseconds into one number, so that deadlines can be compared
// and subtracted.
int64_t uptimeUs()
{
    LVSV_TIME t;
    getTimeOfLiveserve(&t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_usec;
}

template <typename T>
Bytes bytesOf(const T &v)
{
    const uint8_t *p = (const uint8_t *)&v;
    return Bytes(p, p + sizeof(v));
}

// Lowest byte first: 0x00A70005 becomes 05 00 A7 00. Captured payloads are compared with this
// directly.
Bytes le32(uint32_t v)
{
    return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

const Bytes kH264Intra = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1f, 0xe9, 0x01, 0,    0,    0,    1,   0x68,
                          0xce, 0x3c, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0x44};

// Plays the part of the shared media area: SetUp points gLvsvAreas.base here and intraFrame writes
// its frame at the start.
uint8_t gArea[4096];

class Playback : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mm_init("LVSVPBTEST");
        // The clock source is set before the clock is started, so uptime moves only by what the
        // tests add to it.
        zur_clock_set_source(stillClock);
        ASSERT_EQ(lvsvStartClock(), 0);
    }

    void SetUp() override
    {
        // A clean table also restarts the turn: the first preparation of every test takes entry 0,
        // and the tests rely on that index.
        isServerStart = true;
        cleanPlaybackTable();
        lvsvCleanMediaBuffers();
        memset(&gRtspHandle, 0, sizeof(gRtspHandle));
        memset(&gLvsvAreas, 0, sizeof(gLvsvAreas));
        gLvsvAreas.base = gArea;
        gLvsvAreas.remoteSize = sizeof(gArea);
        gSent.clear();
        lvsvSetSendObserver(onSend);
        // Each test starts half-way through a second, so whole-second limits never sit on an edge.
        int64_t now = uptimeUs();
        // Moves forward by 1.5 to 2.5 seconds. At 7.3 s the target is (7 + 2) + 0.5 = 9.5 s, a
        // step of 2.2 s, and t0 becomes 9. The uptime is not set back between tests, so all
        // deadlines are relative to t0.
        moveClock((now / 1000000 + 2) * 1000000 + 500000 - now);
        t0 = (int32_t)(uptimeUs() / 1000000);
    }

    void TearDown() override
    {
        // Some tests end with a viewer still open; its slot is released here, before the media
        // buffers are cleaned.
        for (RTSP_CLIENT_INFO &s : gRtspHandle.clientInfo) {
            if (s.used)
                getipcamReleaseClientFunc(&s);
        }
        lvsvSetSendObserver(nullptr);
        lvsvCleanMediaBuffers();
        // Gives the default loop one turn without blocking, so callbacks that are already due run
        // before the next test.
        uv_run(uv_default_loop(), UV_RUN_NOWAIT);
    }

    // Moves the uptime clock forward and waits until the clock thread published it.
    static void moveClock(int64_t us)
    {
        int64_t target = uptimeUs() + us;
        zur_clock_advance_us(us);
        // The published time follows the advance with a delay, so this polls up to 5000 times, 200
        // microseconds apart, about a second at least. Without the wait a time-out check could
        // still see the old time.
        for (int i = 0; i < 5000 && uptimeUs() < target; i++)
            usleep(200);
        ASSERT_GE(uptimeUs(), target);
    }
    // To t0 + seconds (half a second past the whole second), then the background task's check.
    void at(int seconds)
    {
        int64_t target = ((int64_t)t0 + seconds) * 1000000 + 500000;
        if (target > uptimeUs())
            moveClock(target - uptimeUs());
        checkPlaybackTimeout();
    }

    static void handle(int msgID, const void *payload, int len)
    {
        SIMPLE_BUS_MESSAGE_T h;
        memset(&h, 0, sizeof(h));
        h.srcModuleID = MODULE_MAIN;
        h.dstModuleID = MODULE_LVSV;
        h.msgID = msgID;
        h.dataLen = len;
        // The handler gets a writable copy of exactly len bytes, so it cannot change the caller's
        // structure; an empty payload is passed as a null pointer.
        Bytes copy((const uint8_t *)payload, (const uint8_t *)payload + len);
        modLiveserve_messageHandler(h, copy.empty() ? nullptr : copy.data());
    }
    static void prepare(uint32_t eid = 3, int32_t stream = 0, uint32_t start = 1700000000)
    {
        NODEJS_PREPARE_PLAYBACK p = {eid, stream, start};
        handle(MAIN_LVSV_PREPARE_PLAYBACK, &p, sizeof(p));
    }
    // Answers for MODULE_MAIN: the entry at this index gets this playback id. The id is passed at
    // full width, which lets tests check that only its low byte counts.
    static void giveId(int32_t index, int32_t id)
    {
        REGISTER_PLAYBACK_DATA r = {index, id, 0};
        handle(MAIN_LVSV_PLAYBACK_ID, &r, sizeof(r));
    }
    static void command(uint32_t session, const char *word, uint32_t time = 0, int32_t speed = 0)
    {
        NODEJS_PBCTRL c;
        memset(&c, 0, sizeof(c));
        c.session = session;
        // Copies at most the size of the field and no terminator; a shorter word is ended by the
        // zeros from memset, while one that fills the field arrives without any NUL.
        memcpy(c.command, word, strnlen(word, sizeof(c.command)));
        c.time = time;
        c.speed = speed;
        handle(MAIN_LVSV_PLAYBACK_CONTROL, &c, sizeof(c));
    }
    // A recorded H.264 intra frame of a playback id through the remote-playback area.
    static void intraFrame(uint8_t id)
    {
        memcpy(gArea, kH264Intra.data(), kH264Intra.size());
        // Zeroed first, so every field not set below reaches the handler as 0.
        PLAYBACK_MEDIA_DATA m;
        memset(&m, 0, sizeof(m));
        m.id = id;
        m.info.type = FS_FRAME_TYPE_MAIN;
        m.info.type2 = FRAME_TYPE_H264I;
        m.info.sec = 1700000000;
        m.info.width = 320;
        m.info.height = 240;
        m.size = (uint32_t)kH264Intra.size();
        handle(MAIN_LVSV_PLAYBACK_MEDIA, &m, sizeof(m));
    }
    // Prepared (next entry), given its id, played and ready: its session number.
    static uint32_t playing(int index, int id, uint32_t eid = 3)
    {
        prepare(eid);
        giveId(index, id);
        uint32_t session = PLAYBACK_SESSION_MASK + (uint32_t)index;
        command(session, "play");
        intraFrame((uint8_t)id);
        return session;
    }
    // A viewer's DESCRIBE of a playback; the slot it uses.
    static RTSP_CLIENT_INFO *viewer(uint32_t session, int *result = nullptr)
    {
        for (RTSP_CLIENT_INFO &s : gRtspHandle.clientInfo) {
            if (s.used)
                continue;
            s.used = 1;
            s.clientIdx = -1;
            s.playbackId = -1;
            std::string url = "rtsp://127.0.0.1/playback/" + std::to_string(session);
            int r = getIpcamSdpFunc(url.c_str(), &s);
            if (result)
                *result = r;
            return &s;
        }
        return nullptr;
    }
    // Release comes first because it needs the slot's contents; the memset then marks the slot
    // unused, so viewer can hand it out again.
    static void teardown(RTSP_CLIENT_INFO *s)
    {
        getipcamReleaseClientFunc(s);
        memset(s, 0, sizeof(*s));
    }

    static std::vector<Bytes> sentOf(int msgID)
    {
        std::vector<Bytes> out;
        for (const Sent &s : gSent) {
            if (s.msgID == msgID)
                out.push_back(s.data);
        }
        return out;
    }
    // Messages of the playback exchange only (the viewer events and reports left out).
    static std::vector<Sent> exchange()
    {
        std::vector<Sent> out;
        for (const Sent &s : gSent) {
            if (s.msgID != LVSV_MAIN_NOTIFY_SERVER_EVENT)
                out.push_back(s);
        }
        return out;
    }
    static int countState(int status)
    {
        int n = 0;
        for (const PLAYBACK_MANAGE &e : playbackTable)
            n += e.status == status;
        return n;
    }

    int32_t t0 = 0;
};

TEST_F(Playback, PreparationsTakeTheEntriesInTurn)
{
    prepare(3, 0, 100);
    prepare(4, 1, 200);
    prepare(5, 2, 300);  // stream 2: ignored
    // Each request carries just the index of the entry taken. The ignored preparation neither
    // sends a message nor moves last_playback_index.
    ASSERT_EQ(sentOf(LVSV_MAIN_GET_PLAYBACK_ID), (std::vector<Bytes>{le32(0), le32(1)}));
    EXPECT_EQ(last_playback_index, 1);
    const PLAYBACK_MANAGE &e = playbackTable[1];
    EXPECT_EQ(e.status, PLAYBACK_PREPARE);
    EXPECT_EQ(e.session, PLAYBACK_SESSION_MASK) << "the bare mask while preparing";
    EXPECT_EQ(e.playbackId, 0);
    EXPECT_EQ(e.param.eid, 4u);
    EXPECT_EQ(e.param.stream, 1);
    EXPECT_EQ(e.param.startTime, 200u);
    // The deadline is set at preparation, before any id or viewer exists.
    EXPECT_EQ(e.timeout.tv_sec, t0 + PLAYBACK_SESSION_WAIT_CONNECT);
}

TEST_F(Playback, FullTableAndTheEntryPreparedLast)
{
    // The search starts after the entry prepared last and must go all the way round: with only 127
    // idle and 127 prepared last, it has to come back to where it began.
    struct {
        const char *name;
        int freed;     // entry freed in the full table (-1: none)
        int expected;  // entry the next preparation takes (-1: nothing sent)
    } cases[] = {
        {"all 128 busy", -1, -1},
        {"only the entry prepared last idle", 127, 127},
        {"only entry 5 idle", 5, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cleanPlaybackTable();
        for (int i = 0; i < MAX_PLAYBACK; i++)
            prepare();
        ASSERT_EQ(countState(PLAYBACK_PREPARE), MAX_PLAYBACK);
        ASSERT_EQ(last_playback_index, 127);
        if (c.freed >= 0) {
            // A preparing entry is known only by the bare mask, which all 128 share here. The id
            // gives this one its own number, so the "stop" below reaches it and no other.
            giveId(c.freed, 40);
            command(PLAYBACK_SESSION_MASK + (uint32_t)c.freed, "stop");
            ASSERT_EQ(playbackTable[c.freed].status, PLAYBACK_IDLE);
        }
        gSent.clear();
        prepare();
        std::vector<Bytes> asked = sentOf(LVSV_MAIN_GET_PLAYBACK_ID);
        if (c.expected < 0) {
            EXPECT_TRUE(gSent.empty()) << "a full table sends nothing";
        } else {
            EXPECT_EQ(asked, std::vector<Bytes>{le32((uint32_t)c.expected)});
            EXPECT_EQ(playbackTable[c.expected].status, PLAYBACK_PREPARE);
        }
    }
}

TEST_F(Playback, PlaybackIdsThatAreRefused)
{
    prepare();
    giveId(0, 7);
    ASSERT_EQ(playbackTable[0].status, PLAYBACK_WAITING);
    gSent.clear();
    // Each refusal answers with a stop for the id just offered, so MODULE_MAIN is told to end a
    // playback that no entry took. The stop carries one byte: 0x1FF is sent as 0xFF.
    struct {
        const char *name;
        int index, id;
        uint8_t stopped;
    } cases[] = {
        {"index 128", 128, 9, 9},
        {"negative index", -1, 9, 9},
        {"an idle entry", 1, 10, 10},
        {"an entry already waiting", 0, 11, 11},
        {"only the low byte of the id", 128, 0x1FF, 0xFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gSent.clear();
        giveId(c.index, c.id);
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].msgID, LVSV_MAIN_PLAYBACK_STOP);
        EXPECT_EQ(gSent[0].data, Bytes{c.stopped});
    }
    EXPECT_EQ(playbackTable[0].playbackId, 7) << "the waiting entry keeps its id";
}

TEST_F(Playback, SessionNumberOfIndexFive)
{
    // Five preparations fill entries 0 to 4, so the next one takes entry 5.
    for (int i = 0; i < 5; i++)
        prepare(1);
    prepare(0x01020304, 1, 0xA0B0C0D0);
    gSent.clear();
    giveId(5, 0x109);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].msgID, LVSV_MAIN_PLAYBACK_SESSION);
    // Four little-endian 32-bit values: session 0x00A70005 (mask plus index 5), eid, stream and
    // start time. Distinct bytes in each value would reveal a swapped order.
    const Bytes expected = {0x05, 0x00, 0xA7, 0x00, 0x04, 0x03, 0x02, 0x01,
                            0x01, 0x00, 0x00, 0x00, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(gSent[0].data, expected);
    EXPECT_EQ(playbackTable[5].session, 0x00A70005u);
    EXPECT_EQ(playbackTable[5].playbackId, 9);
    EXPECT_EQ(playbackTable[5].status, PLAYBACK_WAITING);
    EXPECT_EQ(playbackTable[5].timeout.tv_sec, t0 + 40) << "the time-out of the preparation stays";
}

TEST_F(Playback, CommandWords)
{
    // Index 0 adds nothing to the mask, so this number reaches the entry both before and after its
    // id arrives. The early "play" is therefore refused for the state, not for an unknown session.
    const uint32_t session = PLAYBACK_SESSION_MASK;  // entry 0's number, preparing or not
    prepare(0x11, 1, 5000);
    gSent.clear();
    command(session, "play");
    EXPECT_TRUE(gSent.empty()) << "\"play\" before the id came";
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_PREPARE);
    giveId(0, 0x42);
    gSent.clear();

    command(session, "play", 77, 9);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].msgID, LVSV_MAIN_PLAYBACK_FORWARD);
    // Bytes 4 and 5 are 0x1388, the prepared start time 5000, not the 77 in the command; byte 1 is
    // speed 1, not 9.
    const Bytes play = {0, 1, 0, 1, 0x88, 0x13, 0, 0, 0x11, 0, 0, 0, 0x42, 0, 0, 0};
    EXPECT_EQ(gSent[0].data, play) << "speed 1, the start time, whatever the command carried";
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_PLAYING);
    EXPECT_NE(lvsvFindMediaBuf(RTSP_URL_TYPE_PLAYBACK, 0x42), nullptr) << "the media buffer of the id";

    // The table lists only what varies: message, direction and slow flag. For the step commands
    // the direction is carried by the message alone, so the flag stays 0 even for "step_backward".
    struct {
        const char *word;
        int msgID;
        uint8_t direction, slow;
    } cases[] = {
        {"pause", LVSV_MAIN_PLAYBACK_PAUSE, 0, 0},
        {"forward", LVSV_MAIN_PLAYBACK_FORWARD, 0, 0},
        {"backward", LVSV_MAIN_PLAYBACK_BACKWARD, 1, 0},
        {"fast_forward", LVSV_MAIN_PLAYBACK_FORWARD, 0, 0},
        {"fast_backward", LVSV_MAIN_PLAYBACK_BACKWARD, 1, 0},
        {"slow_forward", LVSV_MAIN_PLAYBACK_FORWARD, 0, 1},
        {"slow_backward", LVSV_MAIN_PLAYBACK_BACKWARD, 1, 1},
        {"step_forward", LVSV_MAIN_PLAYBACK_STEP_FORWARD, 0, 0},
        {"step_backward", LVSV_MAIN_PLAYBACK_STEP_BACKWARD, 0, 0},
        {"seek", LVSV_MAIN_PLAYBACK_SEEK, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        gSent.clear();
        command(session, c.word, 0x01020304, 0x0305);
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].msgID, c.msgID);
        // Speed 0x0305 is cut to its low byte 05; the time is taken from the command here, unlike
        // for "play".
        const Bytes pd = {c.direction, 0x05, c.slow, 1, 4, 3, 2, 1, 0x11, 0, 0, 0, 0x42, 0, 0, 0};
        EXPECT_EQ(gSent[0].data, pd);
        EXPECT_EQ(playbackTable[0].status, PLAYBACK_PLAYING) << "the state stays";
    }

    // "pause" followed by 27 x characters, 32 in all, must not pass as "pause" through a prefix
    // comparison.
    char noNul[33];
    memset(noNul, 'x', sizeof(noNul));
    memcpy(noNul, "pause", 5);
    noNul[32] = '\0';
    // Words must match exactly, including case and trailing characters. A second "play" is ignored
    // because the entry is already playing.
    const char *ignored[] = {"Play", "PAUSE", "stop!", "pause ", "", "play", noNul};
    for (const char *word : ignored) {
        SCOPED_TRACE(word);
        gSent.clear();
        command(session, word);
        EXPECT_TRUE(gSent.empty());
    }
    gSent.clear();
    command(PLAYBACK_SESSION_MASK + 77, "pause");
    command(0x12345678, "stop");
    EXPECT_TRUE(gSent.empty()) << "a session no entry has";
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_PLAYING);
}

TEST_F(Playback, NoViewerWithinFortySeconds)
{
    prepare();      // entry 0: never gets its id
    prepare();      // entry 1: id 6
    giveId(1, 6);
    gSent.clear();
    // Half a second before and half a second after the deadline at t0 + 40.
    at(39);
    EXPECT_TRUE(gSent.empty());
    at(40);
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].msgID, LVSV_MAIN_PLAYBACK_STOP);
    EXPECT_EQ(gSent[0].data, Bytes{0}) << "an entry without its id stops id 0";
    EXPECT_EQ(gSent[1].msgID, LVSV_MAIN_PLAYBACK_STOP);
    EXPECT_EQ(gSent[1].data, Bytes{6});
    EXPECT_EQ(countState(PLAYBACK_IDLE), MAX_PLAYBACK);
    gSent.clear();
    // Released entries are idle, so a later check must not stop them again.
    at(41);
    EXPECT_TRUE(gSent.empty());
}

TEST_F(Playback, TwoEntriesPreparingAtOnce)
{
    prepare();
    at(20);
    prepare();
    // Both carry the bare mask, so a time-out that looked its entry up by session could release
    // the wrong one. The first expires at t0 + 40, the second, prepared 20 s later, at t0 + 60.
    ASSERT_EQ(playbackTable[0].session, playbackTable[1].session);
    gSent.clear();
    at(40);
    EXPECT_EQ(sentOf(LVSV_MAIN_PLAYBACK_STOP), std::vector<Bytes>{Bytes{0}});
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_IDLE);
    EXPECT_EQ(playbackTable[1].status, PLAYBACK_PREPARE) << "its own 40 s have not run out";
    giveId(1, 8);
    EXPECT_EQ(sentOf(LVSV_MAIN_PLAYBACK_SESSION).size(), 1u);
    // The id received after 40 s does not extend the deadline: the entry survives 59 and goes at
    // 60.
    at(59);
    EXPECT_EQ(playbackTable[1].status, PLAYBACK_WAITING);
    at(60);
    EXPECT_EQ(playbackTable[1].status, PLAYBACK_IDLE);
}

TEST_F(Playback, ReadyAndTheViewerCount)
{
    uint32_t session = playing(0, 12);
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_READY);
    EXPECT_EQ(sentOf(LVSV_MAIN_READY_FOR_PLAYBACK), std::vector<Bytes>{le32(session)});

    int r = -1;
    RTSP_CLIENT_INFO *v = viewer(session, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(v->videoType, RTSP_URL_TYPE_PLAYBACK);
    EXPECT_EQ(v->playbackId, 12);
    EXPECT_EQ(v->channelEid, 3);
    EXPECT_EQ(rtsp_playback_play(v), 0);
    // DESCRIBE and play together account for one reference, not two.
    EXPECT_EQ(playbackTable[0].ref, 1);
    at(100);
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_READY) << "no time-out while a viewer watches";

    teardown(v);
    EXPECT_EQ(playbackTable[0].ref, 0);
    // The last viewer left at t0 + 100, which starts a new wait of 15 s. The same rule gives 215
    // after the departure at 200.
    EXPECT_EQ(playbackTable[0].timeout.tv_sec, t0 + 115);
    at(114);
    v = viewer(session, &r);  // a new viewer within the 15 s
    ASSERT_EQ(r, 0);
    at(200);
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_READY);
    teardown(v);
    gSent.clear();
    at(214);
    EXPECT_TRUE(sentOf(LVSV_MAIN_PLAYBACK_STOP).empty());
    at(215);
    EXPECT_EQ(sentOf(LVSV_MAIN_PLAYBACK_STOP), std::vector<Bytes>{Bytes{12}});

    // After the release DESCRIBE finds no entry (the viewer gets 404).
    v = viewer(session, &r);
    EXPECT_EQ(r, -23);
}

TEST_F(Playback, DescribeOnlyWhilePlaying)
{
    // The results tell the stages apart: -24 while the entry exists but is not yet playing, -101
    // once it plays without a stored intra frame, and -23 in the test above when no entry has the
    // session.
    prepare();
    int r = 0;
    RTSP_CLIENT_INFO *v = viewer(PLAYBACK_SESSION_MASK, &r);
    EXPECT_EQ(r, -24) << "preparing";
    teardown(v);
    giveId(0, 1);
    v = viewer(PLAYBACK_SESSION_MASK, &r);
    EXPECT_EQ(r, -24) << "waiting";
    teardown(v);
    EXPECT_EQ(playbackTable[0].ref, 0) << "the failed DESCRIBE gave its reference back";
    command(PLAYBACK_SESSION_MASK, "play");
    v = viewer(PLAYBACK_SESSION_MASK, &r);
    EXPECT_EQ(r, -101) << "playing, but no intra frame stored yet";
    teardown(v);

    // A bare structure outside the client table is enough, since only the type and the ids are set
    // for the check.
    RTSP_CLIENT_INFO s;
    memset(&s, 0, sizeof(s));
    struct {
        int videoType;
        int key;
        int result;
    } checks[] = {
        {RTSP_URL_TYPE_PLAYBACK, 1, 0},
        {RTSP_URL_TYPE_PLAYBACK, 2, -1},
        {RTSP_URL_TYPE_LIVE, 1, -1},
        {RTSP_URL_TYPE_UNKNOW, 1, -1},
    };
    for (const auto &c : checks) {
        s.videoType = c.videoType;
        // Both ids get the same key, so the live and unknown types are refused for their type
        // although playback 1 is playing.
        s.playbackId = s.channelEid = c.key;
        EXPECT_EQ(rtsp_playback_play(&s), c.result) << c.videoType << "/" << c.key;
    }
}

TEST_F(Playback, StopReleasesTheViewersOfThePlayback)
{
    // Every entry busy; the one prepared last plays with two viewers.
    for (int i = 0; i < MAX_PLAYBACK - 1; i++)
        prepare(1);
    uint32_t session = playing(127, 3);
    ASSERT_EQ(session, PLAYBACK_SESSION_MASK + 127);
    int r = -1;
    RTSP_CLIENT_INFO *a = viewer(session, &r);
    ASSERT_EQ(r, 0);
    RTSP_CLIENT_INFO *b = viewer(session, &r);
    ASSERT_EQ(r, 0);
    // No PLAY request is handled in this test, so the playing state is set by hand for "stop" to
    // change.
    a->playStatus = b->playStatus = RTSP_CLIENT_PLAY;
    EXPECT_EQ(playbackTable[127].ref, 2);

    gSent.clear();
    command(session, "stop");
    EXPECT_EQ(a->playStatus, RTSP_CLIENT_STOP);
    EXPECT_EQ(b->playStatus, RTSP_CLIENT_STOP);
    // Counted without the viewer events, which releasing viewers may add: two viewers still mean a
    // single stop message.
    EXPECT_EQ(exchange().size(), 1u);
    EXPECT_EQ(sentOf(LVSV_MAIN_PLAYBACK_STOP), std::vector<Bytes>{Bytes{3}});
    EXPECT_EQ(playbackTable[127].status, PLAYBACK_IDLE);

    // A new playback takes the same slot and number; an old viewer's TEARDOWN leaves its count alone.
    session = playing(127, 4);
    ASSERT_EQ(session, PLAYBACK_SESSION_MASK + 127);
    RTSP_CLIENT_INFO *c = viewer(session, &r);
    ASSERT_EQ(r, 0);
    // This viewer belonged to id 3, while the entry now holds id 4 under the same session number.
    // Lowering the count here would leave the new viewer uncounted and let the playback time out
    // under it.
    teardown(a);
    EXPECT_EQ(playbackTable[127].ref, 1);
    gSent.clear();
    at(100);
    EXPECT_EQ(playbackTable[127].status, PLAYBACK_READY);
    EXPECT_TRUE(sentOf(LVSV_MAIN_PLAYBACK_STOP).size() == MAX_PLAYBACK - 1) << "only the 127 preparing ones";
    // The other old viewer must not count either; only the release of c brings the count from 1 to
    // 0.
    teardown(b);
    teardown(c);
    EXPECT_EQ(playbackTable[127].ref, 0);
}

TEST_F(Playback, AnEntryWithoutItsIdOwnsNoPlaybackId)
{
    prepare();  // entry 0 prepares and keeps playback id 0 until MODULE_MAIN answers
    prepare();
    giveId(1, 0);  // MODULE_MAIN's id 0 for entry 1
    command(PLAYBACK_SESSION_MASK + 1, "play");
    gSent.clear();
    // Entry 0 also shows playback id 0, but merely as the value of an entry without an id. A
    // search by id alone would find it first and miss entry 1, the real owner.
    intraFrame(0);
    EXPECT_EQ(sentOf(LVSV_MAIN_READY_FOR_PLAYBACK), std::vector<Bytes>{le32(PLAYBACK_SESSION_MASK + 1)});
    EXPECT_EQ(playbackTable[1].status, PLAYBACK_READY);
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_PREPARE);

    int r = -1;
    RTSP_CLIENT_INFO *v = viewer(PLAYBACK_SESSION_MASK + 1, &r);
    ASSERT_EQ(r, 0);
    v->playStatus = RTSP_CLIENT_PLAY;
    // Entry 0 stops (its number is the bare mask while preparing): the viewer
    // and the media buffer of id 0 are entry 1's.
    gSent.clear();
    // Reaches entry 0 only, because entry 1 has had its own number, mask + 1, since its id came.
    command(PLAYBACK_SESSION_MASK, "stop");
    EXPECT_EQ(sentOf(LVSV_MAIN_PLAYBACK_STOP), std::vector<Bytes>{Bytes{0}});
    EXPECT_EQ(playbackTable[0].status, PLAYBACK_IDLE);
    EXPECT_EQ(v->playStatus, RTSP_CLIENT_PLAY);
    EXPECT_EQ(lvsvFindMediaBuf(RTSP_URL_TYPE_PLAYBACK, 0)->isMediaInfoReady[0], MEDIA_INFO_IS_READY);
    gSent.clear();
    // Entry 1 is already ready, so another intra frame is not news.
    intraFrame(0);
    EXPECT_TRUE(sentOf(LVSV_MAIN_READY_FOR_PLAYBACK).empty()) << "announced once";
}

}  // namespace
