/*
 * Replaces the module's client tables with functions that keep small heap records, so tests need
 * no cameras, sockets or waiting. SetUp clears the module's globals, saves the real tables and
 * installs the fakes, the clock and the send observer. Tests then configure inputs through the
 * module's own handlers and call tick; the creates and stops of stream clients land in calls, and
 * outgoing messages in sent. TearDown resets the module while the fakes are still in place, checks
 * that g_live is back at zero and restores the tables.
 */
#include "feedpull_fakes.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "device_info.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "log_capture.h"
#include "mod_common.h"
#include "zur_clock.h"

std::vector<FakeCall> FakeFeedpull::calls;
std::vector<SentMessage> FakeFeedpull::sent;
std::vector<FakeTwa *> FakeFeedpull::twaSessions;
int FakeFeedpull::createStatus = CONNECT_STATUS_CONNECTING;
int FakeFeedpull::twaCreateStatus = CONNECT_STATUS_CONNECTING;
int64_t FakeFeedpull::clockUs = 0;

namespace {

// Counts stream clients and two-way-audio sessions together, so a leftover of either kind fails
// the check in TearDown.
int g_live = 0;

int64_t fakeClock(int)
{
    return FakeFeedpull::clockUs;
}

// The kind is a template argument because the table entries are plain functions with no context.
// Each table gets its own copy, which can tell when it is handed a record made through another
// table. A create on a filled slot reuses the record and leaves g_live alone.
template <int Kind>
int fakeCreate(DEVICE_SETTING_T *input, int stream)
{
    FakeFeedpull::calls.push_back({Kind, 'c', input->dwEID, stream, FakeFeedpull::clockUs / 1000000});
    STREAM_SETTING_T *st = &input->Stream[stream];
    FakeClient *c = static_cast<FakeClient *>(st->client_info);
    if (!c) {
        c = new FakeClient{Kind, input->dwEID, stream, CONNECT_STATUS_STOP, 0};
        st->client_info = c;
        g_live++;
    }
    EXPECT_EQ(c->kind, Kind) << "a client record met the operations of another kind";
    c->latestSec = FakeFeedpull::clockUs / 1000000;
    // A failed create still leaves its record in the slot, marked stopped. The module has to stop
    // it all the same, or it is counted as a leftover.
    if (FakeFeedpull::createStatus < 0) {
        c->status = CONNECT_STATUS_STOP;
        return -3;
    }
    c->status = FakeFeedpull::createStatus;
    return 0;
}

template <int Kind>
int fakeStop(DEVICE_SETTING_T *input, int stream)
{
    FakeFeedpull::calls.push_back({Kind, 's', input->dwEID, stream, FakeFeedpull::clockUs / 1000000});
    STREAM_SETTING_T *st = &input->Stream[stream];
    FakeClient *c = static_cast<FakeClient *>(st->client_info);
    // The call has already been logged, so a stop on an empty slot shows in calls as well.
    if (!c)
        return -1;
    EXPECT_EQ(c->kind, Kind) << "a client record met the operations of another kind";
    st->client_info = NULL;
    delete c;
    g_live--;
    return 0;
}

template <int Kind>
int fakeStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info)
{
    FakeClient *c = static_cast<FakeClient *>(input->Stream[stream].client_info);
    if (!c) {
        info->status = CONNECT_STATUS_STOP;
        return 0;
    }
    EXPECT_EQ(c->kind, Kind) << "a client record met the operations of another kind";
    info->status = c->status;
    // This is the time of the last create, not of the query, so a client seems to fall silent as
    // the clock moves on unless a test updates latestSec.
    info->latestTime.tv_sec = (time_t)c->latestSec;
    // Rates are filled in only for a running client, and they differ by stream: stream 1 reports
    // 26 and 1001, so mixed-up streams show.
    if (c->status == CONNECT_STATUS_START) {
        info->framerate = 25 + stream;
        info->bitrate = 1000 + stream;
    }
    return 0;
}

void *twaCreate(DEVICE_SETTING_T *input, int backchannel)
{
    if (FakeFeedpull::twaCreateStatus < 0)
        return NULL;
    FakeTwa *t = new FakeTwa{backchannel, input->dwEID, FakeFeedpull::twaCreateStatus, 0};
    FakeFeedpull::twaSessions.push_back(t);
    g_live++;
    return t;
}

// The table's create entry takes only the input, so this wrapper and upCreate supply the flag that
// tells the two session kinds apart.
void *bcCreate(DEVICE_SETTING_T *input)
{
    return twaCreate(input, 1);
}

void *upCreate(DEVICE_SETTING_T *input)
{
    return twaCreate(input, 0);
}

int twaStop(void *s)
{
    FakeTwa *t = static_cast<FakeTwa *>(s);
    auto it = std::find(FakeFeedpull::twaSessions.begin(), FakeFeedpull::twaSessions.end(), t);
    EXPECT_NE(it, FakeFeedpull::twaSessions.end());
    // Off the list before it is deleted, so that TearDown does not free it again.
    if (it != FakeFeedpull::twaSessions.end())
        FakeFeedpull::twaSessions.erase(it);
    delete t;
    g_live--;
    return 0;
}

int twaStatus(void *s)
{
    return static_cast<FakeTwa *>(s)->status;
}

int twaAudio(void *s, const char *, int len)
{
    static_cast<FakeTwa *>(s)->audioBytes += len;
    return 0;
}

int travikStatus(void *, int, int, CONNECT_INFO *info)
{
    info->status = CONNECT_STATUS_START;
    info->framerate = 30;
    info->bitrate = 64;
    return 0;
}

void observe(int dst, int msgID, int len, const char *data)
{
    // The payload is copied, since the sender's buffer need not outlive the call. Null data is
    // stored as an empty string, whatever the length says.
    FakeFeedpull::sent.push_back({dst, msgID, std::string(data ? data : "", data ? (size_t)len : 0)});
}

FEEDPULL_CLIENT_OPS g_savedOps[3];
FEEDPULL_TWA_OPS g_savedTwa[2];
feedpull_travik_status_func g_savedTravik;

}  // namespace

void FakeFeedpull::SetUp()
{
    memset(&gModConf, 0, sizeof gModConf);
    gModConf.moduleName = FDPL_MODULE_NAME;
    gModConf.moduleID = MODULE_FDPL;
    memset(&gDeviceInfo, 0, sizeof gDeviceInfo);
    gDeviceInfo.num_stream = 2;
    // The real tables must be saved before the assignments below. TearDown uses the same index
    // order to put them back.
    g_savedOps[0] = gFeedpullRtspOps;
    g_savedOps[1] = gFeedpullHttpOps;
    g_savedOps[2] = gFeedpullLumbraOps;
    g_savedTwa[0] = gFeedpullBackchannelOps;
    g_savedTwa[1] = gFeedpullTwaOps;
    g_savedTravik = gFeedpullTravikStatus;
    gFeedpullRtspOps = {fakeCreate<0>, fakeStop<0>, fakeStatus<0>};
    gFeedpullHttpOps = {fakeCreate<1>, fakeStop<1>, fakeStatus<1>};
    // With no create entry, fakeCreate never runs for this kind, so its stop and status find an
    // empty slot unless something else fills it.
    gFeedpullLumbraOps = {NULL, fakeStop<2>, fakeStatus<2>};
    gFeedpullBackchannelOps = {bcCreate, twaStop, twaStatus, twaAudio};
    gFeedpullTwaOps = {upCreate, twaStop, twaStatus, twaAudio};
    gFeedpullTravikStatus = travikStatus;
    // These are static and outlive each test object, so calls and messages of the previous test
    // would otherwise be counted here.
    calls.clear();
    sent.clear();
    createStatus = CONNECT_STATUS_CONNECTING;
    twaCreateStatus = CONNECT_STATUS_CONNECTING;
    // The time is set before the clock source is installed, so the module never sees it at zero or
    // at the last test's value.
    setNow(1700000000);
    zur_clock_set_source(fakeClock);
    feedpull_setSendObserver(observe);
    clearCapturedLogs();
}

void FakeFeedpull::TearDown()
{
    // This has to come before the tables are restored: clients made by the fakes must also be
    // stopped by them.
    feedpull_so_reset();
    EXPECT_EQ(liveClients(), 0) << "client records or sessions outlived the module's tables";
    // Leftover sessions are freed and the count is zeroed, so one test's failure does not carry
    // over into the next.
    for (FakeTwa *t : twaSessions)
        delete t;
    twaSessions.clear();
    g_live = 0;
    feedpull_setSendObserver(NULL);
    zur_clock_set_source(NULL);
    gFeedpullRtspOps = g_savedOps[0];
    gFeedpullHttpOps = g_savedOps[1];
    gFeedpullLumbraOps = g_savedOps[2];
    gFeedpullBackchannelOps = g_savedTwa[0];
    gFeedpullTwaOps = g_savedTwa[1];
    gFeedpullTravikStatus = g_savedTravik;
}

void FakeFeedpull::setNow(int64_t sec)
{
    clockUs = sec * 1000000;
}

int64_t FakeFeedpull::now()
{
    return clockUs / 1000000;
}

void FakeFeedpull::tick(int n)
{
    for (int i = 0; i < n; i++) {
        // The clock moves before the task runs: from second 100, tick(2) runs it at 101 and 102.
        clockUs += 1000000;
        feedpull_so_expandRoutineTask();
    }
}

int FakeFeedpull::liveClients()
{
    return g_live;
}

void FakeFeedpull::addCamera(uint32_t eid, const char *address, int enabled, int connect, int ipv6,
                             const char *brand, const char *model)
{
    stSET_VIDEO_INPUT r;
    memset(&r, 0, sizeof r);
    r.bEnabled = (uint8_t)enabled;
    r.bConnectCH = (uint8_t)connect;
    r.bIPVer = (uint8_t)ipv6;
    // inet_pton writes 4 bytes for IPv4 and 16 for IPv6, in network order. Malformed text ends the
    // helper before the handler is called.
    ASSERT_EQ(inet_pton(ipv6 ? AF_INET6 : AF_INET, address, r.bAddress), 1);
    snprintf(r.cUsername, sizeof r.cUsername, "user");
    snprintf(r.cPassword, sizeof r.cPassword, "pw");
    snprintf(r.cBrand, sizeof r.cBrand, "%s", brand);
    snprintf(r.cModel, sizeof r.cModel, "%s", model);
    r.dwEID = eid;
    testing::internal::CaptureStdout();
    int rc = mod_so_FDPL_Cfg_OnSetVIConfig(&r, (int)sizeof r);
    // The result is checked only after the capture has ended. An ASSERT that returned earlier
    // would leave the capture open, and the next CaptureStdout would abort the run.
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
}

void FakeFeedpull::addStream(uint32_t eid, int stream, const char *type, const char *url, int enabled)
{
    stSET_VIDEO_INPUT_STREAM r;
    memset(&r, 0, sizeof r);
    r.wStreamNo = (uint16_t)stream;
    r.bEnabled = (uint8_t)enabled;
    // snprintf cuts a type or URL that is longer than its field, and the handler then sees the
    // shortened text.
    snprintf(r.cConnectType, sizeof r.cConnectType, "%s", type);
    snprintf(r.cURL, sizeof r.cURL, "%s", url);
    r.dwEID = eid;
    testing::internal::CaptureStdout();
    int rc = mod_so_FDPL_Cfg_OnSetVIStreamConfig(&r, (int)sizeof r);
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
}

FakeClient *FakeFeedpull::client(uint32_t eid, int stream)
{
    DEVICE_SETTING_T *in = input(eid);
    // NULL stands for both an unknown camera and a stream without a client. The pointer holds only
    // until the module stops the stream, as fakeStop deletes the record.
    return in ? static_cast<FakeClient *>(in->Stream[stream].client_info) : NULL;
}

std::vector<FakeCall> FakeFeedpull::creates(uint32_t eid, int stream) const
{
    // Copies in call order. Failed creates are included, because fakeCreate logs the call before
    // it looks at createStatus.
    std::vector<FakeCall> out;
    for (auto &c : calls)
        if (c.op == 'c' && c.eid == eid && c.stream == stream)
            out.push_back(c);
    return out;
}

std::vector<SentMessage> FakeFeedpull::sentWith(int msgID) const
{
    // Also copies, in sending order, so the result stays valid when a test clears sent.
    std::vector<SentMessage> out;
    for (auto &m : sent)
        if (m.msgID == msgID)
            out.push_back(m);
    return out;
}
