// A UDP viewer behind a link slower than its stream, inside a network
// namespace of the test's own (a veth pair whose sending end is throttled to
// 8 kbit/s, so the kernel's send buffer stays full): the packets the kernel
// refuses are dropped, never queued, counted for the sender report only when
// sent, and logged once per second per viewer; the session plays on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "data_type/codec_type.h"
#include "liveMedia/rtp_packetiser.h"
#include "log_capture.h"
#include "lvsv_media.h"
#include "mm.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const char *kLocal = "10.77.0.1";
const char *kViewer = "10.77.0.2";

bool slowLink()
{
    if (!getenv("ZUR_IN_NSRUN"))
        return false;  // never on the machine's own interfaces
    return system("ip link add zv0 type veth peer name zv1 && ip addr add 10.77.0.1/24 dev zv0 && "
                  "ip link set zv1 up && ip link set zv0 up && "
                  "ip neigh replace 10.77.0.2 lladdr 02:00:00:00:00:02 dev zv0 nud permanent && "
                  "tc qdisc replace dev zv0 root tbf rate 8kbit burst 1600 limit 100000000") == 0;
}

Bytes intraFrame(int idrLen)
{
    Bytes f = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1f, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80, 0, 0, 0, 1, 0x65};
    for (int i = 1; i < idrLen; i++)
        f.push_back((uint8_t)(0x80 | (i & 0x7F)));
    return f;
}

class Refused : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { linkUp = slowLink(); }
    void SetUp() override
    {
        mm_init("LVSVREFUSED");
        if (!linkUp)
            GTEST_SKIP() << "needs its own network namespace with veth and tc";
        clearCapturedLogs();
    }
    static bool linkUp;
};
bool Refused::linkUp;

TEST_P(Refused, DroppedCountedAndLoggedOncePerSecond)
{
    socketSetUdpSegmentation(GetParam());
    RTSP_CLIENT_INFO *s = (RTSP_CLIENT_INFO *)calloc(1, sizeof(RTSP_CLIENT_INFO));
    s->used = 1;
    s->playStatus = RTSP_CLIENT_PLAY;
    s->mediaVideoEanble = 1;
    snprintf(s->sessionId, sizeof(s->sessionId), "slow");
    RTSP_MEDIA_SOURCE *t = &s->mediaVideoSrc;
    t->sdpMediaInfo.mediaPayload = PMT_H264;
    t->sdpMediaInfo.clockRate = 90000;
    t->sdpMediaInfo.mediaTransport = TRANSPORT_UDP;
    t->streamSocket = createSocket(SOCKET_TYPE_UDP);
    ASSERT_EQ(socketBind(t->streamSocket, kLocal, 0), 0);
    int small = 4096;
    setsockopt(socketGetFd(t->streamSocket), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    inet_pton(AF_INET, kViewer, &t->destinationIp);
    t->clientRtpPort = 5004;
    s->rtpInfo = {0x1234u, 0, 10, PMT_H264};

    // Two intra frames of 128 packets each: the first fills the send buffer.
    Bytes frame = intraFrame(180000);
    int packets = 0;
    for (int i = 0; i < 2; i++) {
        RTSP_FRAME_DATA f;
        memset(&f, 0, sizeof(f));
        f.frameTime = {100, i * 40000};
        f.frameType = FRAME_TYPE_H264I;
        f.datalen = (uint32_t)frame.size();
        f.frameData = frame.data();
        process_h264_data(&f, s, &s->rtpInfo);
        packets += f.cut->count;
    }
    EXPECT_EQ(s->rtpInfo.seqNum, 10 + packets) << "every packet was built";
    EXPECT_GT(s->refusedPackets, 0u);
    EXPECT_EQ(t->packet_count + s->refusedPackets, (uint32_t)packets) << "sent or refused, nothing else";
    EXPECT_TRUE(s->refusedError == UV_EAGAIN || s->refusedError == UV_ENOBUFS) << uv_strerror(s->refusedError);
    EXPECT_EQ(uv_udp_get_send_queue_count(&t->streamSocket->h.udp), 0u) << "nothing queued in the process";
    EXPECT_EQ(s->playStatus, RTSP_CLIENT_PLAY);
    EXPECT_STREQ(s->errorString, "");

    // The session's one-second tick logs the count once and starts again.
    uv_timer tick = newTimer([](uv_timer, int) {}, 3600000, 0);
    timerSetData(tick, s);
    on_rtcp_timer(tick, 0);
    EXPECT_EQ(countCapturedLogs("RTP packets refused by the kernel in the last second"), 1);
    EXPECT_EQ(s->refusedPackets, 0u);
    on_rtcp_timer(tick, 0);
    EXPECT_EQ(countCapturedLogs("RTP packets refused by the kernel"), 1) << "nothing new, no line";
    deleteTimer(tick);
    closeSocket(t->streamSocket);
    for (int i = 0; i < 10; i++)
        uv_run(socketLoop(), UV_RUN_NOWAIT);
    free(s);
    socketSetUdpSegmentation(1);
}

INSTANTIATE_TEST_SUITE_P(Offload, Refused, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param ? "Segmented" : "Sendmmsg");
                         });

}  // namespace
