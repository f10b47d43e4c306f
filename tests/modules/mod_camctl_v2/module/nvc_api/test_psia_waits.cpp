// The waits of nw_tcp_recv against the PSIA camera fixture: a silent
// camera, one that keeps the connection open without Content-Length, one
// that answers late and one that sends a byte every half second. Kept apart
// from the quick tests: together they take about 18 s.
#include <cstring>
#include <string>

#include "client_psia_ptz.h"
#include "psia_test_util.h"

namespace {

class PsiaWaits : public PsiaCameraTest {};

TEST_F(PsiaWaits, SilentCameraGivesZeroAfterFiveSeconds)
{
    ASSERT_TRUE(cam_->route("GET", "/silent", "\"auth\": \"none\", \"mode\": \"silent\""));
    RawReply r = rawExchange(cam_->port(), "/silent");
    EXPECT_EQ(r.result, 0);
    EXPECT_GE(r.seconds, 4.95);
    EXPECT_LT(r.seconds, 8.0);
}

TEST_F(PsiaWaits, KeptOpenWithoutContentLengthEndsAfterAnIdleSecond)
{
    ASSERT_TRUE(cam_->route("GET", "/keep",
                            "\"auth\": \"none\", \"mode\": \"keep_open\", \"content_length\": false"));
    RawReply r = rawExchange(cam_->port(), "/keep");
    ASSERT_GT(r.result, 0);
    EXPECT_NE(std::string(r.buf.data()).find("</ResponseStatus>\n"), std::string::npos);
    EXPECT_GE(r.seconds, 0.95);
    EXPECT_LT(r.seconds, 3.0);
    // An operation against such a camera still succeeds.
    ASSERT_TRUE(cam_->route("PUT", "/PSIA/PTZ/channels/0/continuous",
                            "\"mode\": \"keep_open\", \"content_length\": false"));
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 10), 0);
}

TEST_F(PsiaWaits, LateAnswerWithinTheFirstWait)
{
    ASSERT_TRUE(cam_->route("PUT", "/PSIA/PTZ/channels/0/continuous", "\"mode\": \"late\", \"delay\": 2.0"));
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 10), 0);
}

TEST_F(PsiaWaits, ByteEveryHalfSecondIsCutAtTenSeconds)
{
    ASSERT_TRUE(cam_->route("GET", "/drip", "\"auth\": \"none\", \"mode\": \"drip\", \"interval\": 0.5"));
    RawReply r = rawExchange(cam_->port(), "/drip");
    EXPECT_GE(r.result, 10);
    EXPECT_LE(r.result, 22);
    EXPECT_EQ((int)strlen(r.buf.data()), r.result);
    EXPECT_GE(r.seconds, 9.9);
    EXPECT_LT(r.seconds, 12.5);
}

}  // namespace
