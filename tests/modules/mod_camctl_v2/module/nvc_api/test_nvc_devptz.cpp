// Device and PTZ wrappers and API against the ONVIF camera fixture, for
// what the probe cannot show: missing records refused before any traffic,
// the time-outs each call context gets, the interface reader's own codes,
// and an account password that reaches the camera and no log line.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "nvc_api.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_fixture.h"
#include "soapH.h"

namespace {

// What a test may change, as the fixture starts.
const char kDefaults[] =
    "{\"replies\": {}, \"interfaces\": [{\"token\": \"eth0\", \"hw\": \"00:11:22:33:44:55\", \"info\": true, "
    "\"ipv4\": true, \"dhcp\": false, \"manual\": [[\"192.168.1.64\", 24]], \"from_dhcp\": null, "
    "\"link_local\": null}]}";

// Gives the tests one camera fixture for the whole suite and fresh client records for each test.
// Since the fixture outlives a test, whatever a test configures stays in force until the next
// SetUp puts the defaults back.
class NvcDevPtz : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Writing to a socket whose peer has closed raises SIGPIPE, which by default ends the
        // process. Ignored, the write fails with an error that the client code can return, and the
        // remaining tests still run.
        signal(SIGPIPE, SIG_IGN);
        fixture_ = new OnvifFixture();
    }
    static void TearDownTestSuite()
    {
        // Resetting the pointer after the delete keeps it from referring to a fixture that is
        // gone.
        delete fixture_;
        fixture_ = NULL;
    }
    // The assertions are fatal, and gtest skips the test body after a fatal failure in SetUp, so
    // no test runs against a fixture that did not start or kept old settings. Without the
    // configure call, the empty interface list of InterfaceReaderCodes could leak into a later
    // test.
    void SetUp() override
    {
        ASSERT_TRUE(fixture_->ok());
        ASSERT_TRUE(fixture_->configure(kDefaults));
        ASSERT_TRUE(fixture_->clear());
        clearCapturedLogs();
        // Value-initialised before the texts are copied, so the fields not set here start at zero
        // and not with leftovers.
        cam_ = CAMERA_INFO();
        strcpy(cam_.ip, "127.0.0.1");
        cam_.HttpPort = fixture_->port();
        strcpy(cam_.username, "admin");
        strcpy(cam_.password, "secret");
        info_ = qzv_ONVIF_Infos();
    }
    // Points info_ at a path of the fixture. Wrappers called directly take the service address
    // from this record, whereas the nvc_api functions have no such parameter. A URL longer than
    // the field is cut and still terminated.
    void endpoint(const char *path)
    {
        snprintf(info_.cServicePath, sizeof info_.cServicePath, "%s", fixture_->url(path).c_str());
    }

    static OnvifFixture *fixture_;
    CAMERA_INFO cam_;
    qzv_ONVIF_Infos info_;
};

OnvifFixture *NvcDevPtz::fixture_ = NULL;

// The endpoint is a working one on purpose: a call that failed to refuse its missing record could
// really reach the fixture, and the request check at the end would notice it.
TEST_F(NvcDevPtz, MissingRecordsSendNothing)
{
    endpoint("/onvif/device_service");
    CAMERA_INFO *c = &cam_;
    qzv_ONVIF_Infos *i = &info_;
    // Static storage starts out zeroed, so these records need no initialiser, unlike the locals
    // below.
    static qzv_NetworkConfigs net;
    static qzv_IPAddressFilter_Info filter;
    static DEV_USER_INFOS users;
    static qzv_Preset_Info presets;
    static CAMERA_SETTING_INFO set;
    qzv_NTP_Configs ntp = qzv_NTP_Configs();
    qzv_Zero_Configuration zero = qzv_Zero_Configuration();
    qzv_RelayOutput_Configs relays = qzv_RelayOutput_Configs();
    qzv_RelayOutput_Config relay = qzv_RelayOutput_Config();
    DEV_USER_INFO user = DEV_USER_INFO();
    ONVIF_PTZ_CFG_OPTS opts = ONVIF_PTZ_CFG_OPTS();
    qzv_PTZ_Speed speed = qzv_PTZ_Speed();
    qzv_PTZConfigs cfg = qzv_PTZConfigs();
    // The std::function hides the different signatures behind a call without arguments, so one
    // table can drive them. The lambdas capture the locals by reference and therefore may run only
    // within this test.
    struct Case {
        const char *name;
        std::function<int()> call;
        int expected;
    };
    // The code tells which layer refused. A wrapper gives -1; an API function gives -1 or, for the
    // moves, -4 when it refuses by itself, and -2 when the wrapper below it did. The row "no part"
    // passes zeroed opts and speed records, not null ones, and still expects -1. Rows expecting 0
    // pass valid pointers and must be just as silent on the wire.
    const Case cases[] = {
        // Wrappers: -1 for any missing record.
        {"GetDeviceInformation", [&] { return ONVIF_Devmgmt_GetDeviceInformation(c, i, NULL); }, -1},
        {"GetNetworkInterfaces", [&] { return ONVIF_Devmgmt_GetNetworkInterfaces(NULL, i, &net); }, -1},
        {"SetNetworkInterfaces", [&] { return ONVIF_Devmgmt_SetNetworkInterfaces(c, NULL, &net); }, -1},
        {"GetDefaultGateway", [&] { return ONVIF_Devmgmt_GetDefaultGateway(c, i, NULL); }, -1},
        {"SetDefaultGateway", [&] { return ONVIF_Devmgmt_SetDefaultGateway(c, i, NULL); }, -1},
        {"SetNetworkDefaultGateway", [&] { return ONVIF_Devmgmt_SetNetworkDefaultGateway(NULL, i, &net); }, -1},
        {"GetDNS", [&] { return ONVIF_Devmgmt_GetDNS(c, i, NULL); }, -1},
        {"SetDNS", [&] { return ONVIF_Devmgmt_SetDNS(c, NULL, &net); }, -1},
        {"GetHttpPort", [&] { return ONVIF_Devmgmt_GetHttpPort(c, i, NULL); }, -1},
        {"SetHttpsPort", [&] { return ONVIF_Devmgmt_SetHttpsPort(NULL, i, &net); }, -1},
        {"GetRtspPort", [&] { return ONVIF_Devmgmt_GetRtspPort(c, NULL, &net); }, -1},
        {"GetNTP", [&] { return ONVIF_Devmgmt_GetNTP(c, i, NULL); }, -1},
        {"SetNTP", [&] { return ONVIF_Devmgmt_SetNTP(NULL, i, &ntp); }, -1},
        {"GetZeroConfiguration", [&] { return ONVIF_Devmgmt_GetZeroConfiguration(c, i, NULL); }, -1},
        {"SetZeroConfiguration", [&] { return ONVIF_Devmgmt_SetZeroConfiguration(c, NULL, &zero); }, -1},
        {"GetIPAddressFilter", [&] { return ONVIF_Devmgmt_GetIPAddressFilter(c, i, NULL); }, -1},
        {"AddIPAddressFilter", [&] { return ONVIF_Devmgmt_AddIPAddressFilter(NULL, i, &filter); }, -1},
        {"GetRelayOutputs", [&] { return ONVIF_Devmgmt_GetRelayOutputs(c, i, NULL); }, -1},
        {"SetRelayOutputState", [&] { return ONVIF_Devmgmt_SetRelayOutputState(c, NULL, &relay); }, -1},
        {"GetUsers", [&] { return ONVIF_Devmgmt_GetUsers(c, i, NULL); }, -1},
        {"CreateUsers", [&] { return ONVIF_Devmgmt_CreateUsers(NULL, i, &user); }, -1},
        {"DeleteUsers", [&] { return ONVIF_Devmgmt_DeleteUsers(c, i, NULL); }, -1},
        {"Continuous_Move_Control", [&] { return ONVIF_PTZ_Continuous_Move_Control(c, i, &opts, NULL); }, -1},
        {"Continuous_Move_Control opts", [&] { return ONVIF_PTZ_Continuous_Move_Control(c, i, NULL, &speed); }, -1},
        {"Continuous_Move_Control no part", [&] { return ONVIF_PTZ_Continuous_Move_Control(c, i, &opts, &speed); },
         -1},
        {"MoveStop", [&] { return ONVIF_PTZ_MoveStop(c, NULL); }, -1},
        {"GotoPreset", [&] { return ONVIF_PTZ_GotoPreset(NULL, i); }, -1},
        {"GetPresets", [&] { return ONVIF_PTZ_GetPresets(c, i, NULL); }, -1},
        {"SetPreset", [&] { return ONVIF_PTZ_SetPreset(c, i, NULL); }, -1},
        {"RemovePreset", [&] { return ONVIF_PTZ_RemovePreset(c, NULL); }, -1},
        {"GetAuxiliaryComms", [&] { return ONVIF_PTZ_GetAuxiliaryComms(c, i, NULL); }, -1},
        {"SendAuxiliaryComm", [&] { return ONVIF_PTZ_SendAuxiliaryComm(c, i, NULL); }, -1},
        // Sending nothing by design.
        {"GetDdns", [&] { return ONVIF_Devmgmt_GetDdns(c, i); }, 0},
        {"SetDdns", [&] { return ONVIF_Devmgmt_SetDdns(c, i); }, 0},
        {"MoveHome", [&] { return ONVIF_PTZ_MoveHome(c, i); }, 0},
        // The API: -1 for a required argument...
        {"api get_networkinterfaces", [&] { return nvc_api_devmgmt_get_networkinterfaces(c, NULL); }, -1},
        {"api set_networkinterfaces", [&] { return nvc_api_devmgmt_set_networkinterfaces(NULL, &net); }, -1},
        {"api get_networkconfigs", [&] { return nvc_api_devmgmt_get_networkconfigs(c, NULL); }, -1},
        {"api get_ntp", [&] { return nvc_api_devmgmt_get_ntp(c, NULL); }, -1},
        {"api get_relayOutputs", [&] { return nvc_api_devmgmt_get_relayOutputs(NULL, &relays); }, -1},
        {"api auto_detection", [&] { return nvc_api_camera_auto_detection(c, NULL); }, -1},
        {"api users no camera", [&] { return nvc_api_devmgmt_get_users(NULL, &users); }, -1},
        // ...while a missing zero-configuration, filter or user record fails
        // in the wrapper: -2.
        {"api get_zeroConfiguration", [&] { return nvc_api_devmgmt_get_zeroConfiguration(c, NULL); }, -2},
        {"api set_ipAddressFilter", [&] { return nvc_api_devmgmt_set_ipAddressFilter(c, NULL); }, -2},
        {"api get_users", [&] { return nvc_api_devmgmt_get_users(c, NULL); }, -2},
        {"api createUsers", [&] { return nvc_api_devmgmt_createUsers(c, NULL); }, -2},
        // PTZ API.
        {"api moveup", [&] { return nvc_api_ptz_moveup(NULL); }, -4},
        {"api movestop", [&] { return nvc_api_ptz_movestop(NULL); }, -4},
        {"api move_control", [&] { return nvc_api_ptz_move_control(c, NULL, &set.GetProfiles, &opts, &cfg); }, -4},
        {"api gotopreset", [&] { return nvc_api_ptz_gotopreset(c, NULL); }, -1},
        {"api getpreset", [&] { return nvc_api_ptz_getpreset(NULL, &presets); }, -1},
        {"api movehome", [&] { return nvc_api_ptz_movehome(NULL); }, -1},
        {"api get_configurationoptions", [&] { return nvc_api_ptz_get_configurationoptions(c); }, 0},
        {"api autopan", [&] { return nvc_api_ptz_autopan(c, &cfg); }, 0},
        {"api getpresettours", [&] { return nvc_api_ptz_getpresettours(c); }, 0},
    };
    // Not fatal, so one wrong code does not hide the rows after it; the name identifies the row.
    for (const Case &k : cases)
        EXPECT_EQ(k.call(), k.expected) << k.name;
    // Checked once, after the whole table: a failure means that some row sent or logged something,
    // without saying which. The log check also fixes that refusals and empty functions write no
    // line.
    EXPECT_TRUE(fixture_->requests().empty());
    EXPECT_TRUE(capturedLogs().empty());
}

// The hook sees each new call context with the time-outs it will use.
std::vector<int> g_timeouts;

// Stores the receive time-out alone, which can stand for the three because the checks before it
// require connect, send and receive to be equal.
void recordTimeouts(struct soap *soap)
{
    EXPECT_EQ(soap->connect_timeout, soap->recv_timeout);
    EXPECT_EQ(soap->send_timeout, soap->recv_timeout);
    g_timeouts.push_back(soap->recv_timeout);
}

// The length of a row's vector counts the call contexts and its values are their time-outs: {10,
// 10, 10} means three contexts of 10 seconds each, while a move must get by with a single context
// of 1 second.
TEST_F(NvcDevPtz, EachCallContextHasItsTimeOuts)
{
    static CAMERA_SETTING_INFO set;
    memset(&set, 0, sizeof set);
    // The move functions receive only this record, so the camera's address and account have to be
    // inside it.
    set.CamInfo = cam_;
    // Runs before the hook is installed, so the contexts it opens are not counted. It is fatal
    // because the rows below depend on it, for instance on the PTZ address read from
    // GetCapabilities.
    ASSERT_EQ(nvc_api_onvif_init(&cam_, &set), 0);
    // The record keeps a pointer and not a copy, so pt must stay in scope for as long as the calls
    // use set.
    qzv_PanTilt_Speed pt = {0.5f, 0};
    set.PtzCfg.ptzSpeed.PanTiltCfg = &pt;
    static qzv_Preset_Info presets;
    static qzv_NetworkConfigs net;
    qzv_PTZConfigs cfg = qzv_PTZConfigs();
    strcpy(cfg.cPresetToken, "preset_1");
    PTZ_AUXILIARY_COMMS aux = PTZ_AUXILIARY_COMMS();
    struct Case {
        const char *name;
        std::function<int()> call;
        std::vector<int> seconds;  // one per call context
    };
    const Case cases[] = {
        {"moveup", [&] { return nvc_api_ptz_moveup(&set); }, {1}},
        {"movestop", [&] { return nvc_api_ptz_movestop(&set); }, {1}},
        {"gotopreset", [&] { return nvc_api_ptz_gotopreset(&cam_, &cfg); }, {10, 10, 10}},
        {"getpreset", [&] { return nvc_api_ptz_getpreset(&cam_, &presets); }, {10, 10, 10}},
        {"setpreset", [&] { return nvc_api_ptz_setpreset(&cam_, &cfg); }, {10, 10, 10}},
        {"removepreset", [&] { return nvc_api_ptz_removepreset(&cam_, &cfg); }, {10, 10, 10}},
        {"auxiliary", [&] {
             // This row calls the wrapper directly, with the PTZ address found during
             // initialisation. That is why it opens one context where the preset functions of the
             // API open three.
             qzv_ONVIF_Infos info = qzv_ONVIF_Infos();
             snprintf(info.cServicePath, sizeof info.cServicePath, "%s", set.GetCapabilities.PTZXAddr);
             return ONVIF_PTZ_GetAuxiliaryComms(&cam_, &info, &aux);
         }, {10}},
        {"set_networkinterfaces", [&] { return nvc_api_devmgmt_set_networkinterfaces(&cam_, &net); }, {10, 10}},
    };
    // The hook stays in force across calls until it is replaced, so it is taken out again at the
    // end. The loop uses only non-fatal checks, which guarantees that the removal is reached even
    // after a failure.
    nvc_onvif_set_test_context_hook(recordTimeouts);
    for (const Case &k : cases) {
        // Each row is compared with its own contexts only; without this, the second row would see
        // {1, 1}.
        g_timeouts.clear();
        EXPECT_EQ(k.call(), 0) << k.name;
        EXPECT_EQ(g_timeouts, k.seconds) << k.name;
    }
    nvc_onvif_set_test_context_hook(NULL);
}

TEST_F(NvcDevPtz, InterfaceReaderCodes)
{
    endpoint("/onvif/device_service");
    // Filled with a recognisable byte so that a field the reader writes differs from one it leaves
    // alone. Zeros could not show this, as an empty text would look untouched.
    qzv_NetworkConfigs before;
    memset(&before, 0x5a, sizeof before);
    before.cSubmask[0] = 0;
    static qzv_NetworkConfigs net;

    // No interface: -3, nothing written (the token neither).
    ASSERT_TRUE(fixture_->configure("{\"interfaces\": []}"));
    // Starting from the pattern again, the comparison after the call covers the whole record, not
    // just selected fields.
    net = before;
    strcpy(info_.cCfgToken, "kept");
    EXPECT_EQ(ONVIF_Devmgmt_GetNetworkInterfaces(&cam_, &info_, &net), -3);
    EXPECT_EQ(memcmp(&net, &before, sizeof net), 0);
    EXPECT_STREQ(info_.cCfgToken, "kept");

    // No Info: -4, everything before it written, the MAC address not.
    ASSERT_TRUE(fixture_->configure("{\"interfaces\": [{\"token\": \"eth3\", \"hw\": \"x\", \"info\": false, "
                                    "\"ipv4\": true, \"dhcp\": true, \"manual\": [], "
                                    "\"from_dhcp\": [\"10.2.3.4\", 16], \"link_local\": null}]}"));
    // The record is reset, so the values checked below come from this call. The configured prefix
    // of 16 must turn into a mask with 16 leading one bits, which is 255.255.0.0.
    net = before;
    EXPECT_EQ(ONVIF_Devmgmt_GetNetworkInterfaces(&cam_, &info_, &net), -4);
    EXPECT_STREQ(info_.cCfgToken, "eth3");
    EXPECT_EQ(net.eType, qzv_DHCP);
    EXPECT_STREQ(net.cIPAddr, "10.2.3.4");
    EXPECT_STREQ(net.cSubmask, "255.255.0.0");
    // Compared as bytes because the pattern has no terminating NUL and so is not a string.
    EXPECT_EQ(memcmp(net.cMacAddr, before.cMacAddr, sizeof net.cMacAddr), 0);
    // Through the API every negative wrapper result is -2.
    EXPECT_EQ(nvc_api_devmgmt_get_networkinterfaces(&cam_, &net), -2);
}

TEST_F(NvcDevPtz, AccountPasswordReachesTheCameraAndNoLogLine)
{
    // Contains no character that JSON or XML would escape, so a plain search finds it in the
    // recorded requests and in the logs.
    const char kSecret[] = "Acct-9x!zur";
    endpoint("/onvif/device_service");
    DEV_USER_INFO user = DEV_USER_INFO();
    strcpy(user.cUserName, "guest");
    memcpy(user.cPassword, kSecret, sizeof kSecret);
    user.UserLevel = qzv_Operator;
    EXPECT_EQ(ONVIF_Devmgmt_CreateUsers(&cam_, &info_, &user), 0);
    // Shows that masking is confined to the logs: the camera must still receive the real password.
    EXPECT_NE(fixture_->requestsJson().find(kSecret), std::string::npos) << "the password was not sent";

    // A camera that echoes the request in its fault: the line is masked.
    std::string echo = std::string("{\"fault\": {\"reason\": \"refused ") + kSecret + " for guest\"}}";
    // Fatal, because without a fault that repeats the password the log checks below would pass
    // without having tested anything.
    ASSERT_TRUE(fixture_->reply("CreateUsers", echo));
    ASSERT_TRUE(fixture_->reply("SetUser", echo));
    EXPECT_EQ(ONVIF_Devmgmt_CreateUsers(&cam_, &info_, &user), -2);
    EXPECT_EQ(ONVIF_Devmgmt_SetUser(&cam_, &info_, &user), -2);
    // A password that fills its field without a NUL is masked whole too.
    memset(user.cPassword, 'q', sizeof user.cPassword);
    // Built from the size of the field, since the field itself has no terminator to measure by.
    std::string full(sizeof user.cPassword, 'q');
    ASSERT_TRUE(fixture_->reply("SetUser", "{\"fault\": {\"reason\": \"refused " + full + "\"}}"));
    EXPECT_EQ(ONVIF_Devmgmt_SetUser(&cam_, &info_, &user), -2);

    // Counts the masked lines. Without the count, the test would also pass if nothing had been
    // logged at all.
    int lines = 0;
    for (const CapturedLog &l : capturedLogs()) {
        EXPECT_EQ(l.text.find(kSecret), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find(full), std::string::npos) << l.text;
        // Only the error lines of the two account functions have to show the mask; the two
        // searches above it apply to each captured line. Finding "refused ***" proves that the
        // rest of the reason survives the masking.
        if (l.level == 4 && (l.func == "ONVIF_Devmgmt_CreateUsers" || l.func == "ONVIF_Devmgmt_SetUser")) {
            EXPECT_NE(l.text.find("refused ***"), std::string::npos) << l.text;
            lines++;
        }
    }
    // One failed CreateUsers and two failed SetUser calls. The first CreateUsers succeeded and
    // must not add a line.
    EXPECT_EQ(lines, 3);
}

}  // namespace
