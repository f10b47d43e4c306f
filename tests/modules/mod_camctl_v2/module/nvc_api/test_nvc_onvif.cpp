// The call conventions against the ONVIF camera fixture: what a wrapper
// refuses before sending, how a failed exchange is reported (return code,
// one level-4 line under the wrapper's name with the fault text), and what
// never reaches a log or a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "log_capture.h"
#include "nvc_api.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_fixture.h"
#include "soapH.h"

namespace {

// The same string is given to the fixture and to every camera record, and is later searched for in
// the captured logs, so it has to be text that no log line would hold by chance.
const char kPassword[] = "Pw-9f3k!zur";

// One OnvifFixture serves the whole suite, while gtest builds a new NvcOnvif object for each test.
// State that outlives a test (scripted replies, recorded requests, captured logs) is therefore
// reset in SetUp, and cam_ and info_ are filled again there.
class NvcOnvif : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Writing to a socket the peer has closed raises SIGPIPE, which by default ends the
        // process. Ignored, the write fails with an error that the call under test can report.
        signal(SIGPIPE, SIG_IGN);
        // Not checked here: SetUp asserts ok() before each test, so a fixture that failed to start
        // shows up there.
        fixture_ = new OnvifFixture({"--password", kPassword});
    }
    static void TearDownTestSuite()
    {
        delete fixture_;
        fixture_ = NULL;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so a dead fixture is not mistaken for
        // wrong return codes.
        ASSERT_TRUE(fixture_->ok());
        // A reply scripted by one test, such as the GetCapabilities fault, must not carry over
        // into the next. The empty replies object and the full service list set the common
        // starting point.
        ASSERT_TRUE(fixture_->configure("{\"replies\": {}, \"services\": "
                                        "[\"Analytics\", \"Device\", \"Events\", \"Imaging\", \"Media\", \"PTZ\"]}"));
        // Several tests assert that requests() is empty without taking a count first, so they rely
        // on this call.
        ASSERT_TRUE(fixture_->clear());
        clearCapturedLogs();
        cam_ = CAMERA_INFO();
        strcpy(cam_.ip, "127.0.0.1");
        cam_.HttpPort = fixture_->port();
        strcpy(cam_.username, "admin");
        strcpy(cam_.password, kPassword);
        info_ = qzv_ONVIF_Infos();
    }
    // The level-4 lines of one function.
    std::vector<CapturedLog> lines(const char *func)
    {
        // Returns copies in logging order, so a result stays usable after clearCapturedLogs().
        // Other levels are left out, which lets a test count error lines even where a function
        // also logs its progress.
        std::vector<CapturedLog> out;
        for (const CapturedLog &l : capturedLogs())
            if (l.level == 4 && l.func == func)
                out.push_back(l);
        return out;
    }

    static OnvifFixture *fixture_;
    CAMERA_INFO cam_;
    qzv_ONVIF_Infos info_;
};

OnvifFixture *NvcOnvif::fixture_ = NULL;

TEST_F(NvcOnvif, MissingRecordsSendNothing)
{
    ONVIF_SERVICE_URL_INFO urls = ONVIF_SERVICE_URL_INFO();
    // Static storage keeps the record off the stack and starts it zeroed.
    static MEDIA_PROFILES_INFO profiles;
    ONVIF_PTZ_CFG_OPTS opts = ONVIF_PTZ_CFG_OPTS();
    // A usable service path is set so that the missing record is the only reason left for a
    // refusal.
    snprintf(info_.cServicePath, sizeof info_.cServicePath, "%s", fixture_->url("/onvif/media_service").c_str());
    EXPECT_EQ(ONVIF_Devmgmt_GetCapabilities(NULL, 0, &urls), -1);
    EXPECT_EQ(ONVIF_Devmgmt_GetCapabilities(&cam_, 0, NULL), -1);
    // Category values on both sides of 0, which the other tests use as an accepted one.
    EXPECT_EQ(ONVIF_Devmgmt_GetCapabilities(&cam_, 7, &urls), -1);
    EXPECT_EQ(ONVIF_Devmgmt_GetCapabilities(&cam_, -1, &urls), -1);
    EXPECT_EQ(ONVIF_Media_GetProfiles(NULL, &info_, &profiles), -1);
    EXPECT_EQ(ONVIF_Media_GetProfiles(&cam_, NULL, &profiles), -1);
    EXPECT_EQ(ONVIF_Media_GetProfiles(&cam_, &info_, NULL), -1);
    EXPECT_EQ(ONVIF_PTZ_GetConfigurationOptions(&cam_, &info_, NULL), -1);
    EXPECT_EQ(ONVIF_PTZ_GetConfigurationOptions(NULL, &info_, &opts), -1);
    EXPECT_EQ(nvc_api_onvif_init(&cam_, NULL), -1);
    // The return code alone proves nothing here: GetCapabilities also gives -1 after a failed
    // exchange. The empty request list shows that the refusal came before sending.
    EXPECT_TRUE(fixture_->requests().empty());
    EXPECT_TRUE(capturedLogs().size() <= 1u);  // only nvc_api_onvif_init's start line
}

TEST_F(NvcOnvif, SoapFaultWithSubcodeIsOneLevel4Line)
{
    ASSERT_TRUE(fixture_->reply("GetCapabilities", "{\"fault\": {\"code\": \"Sender\", \"subcode\": "
                                                   "\"ter:InvalidArgVal\", \"reason\": \"no such category\"}}"));
    ONVIF_SERVICE_URL_INFO urls;
    // A non-zero fill makes any write visible, including a wrapper that clears the record first;
    // on a zeroed record that would go unnoticed.
    memset(&urls, 0x5a, sizeof urls);
    ONVIF_SERVICE_URL_INFO before = urls;
    EXPECT_EQ(ONVIF_Devmgmt_GetCapabilities(&cam_, 0, &urls), -1);
    EXPECT_EQ(memcmp(&urls, &before, sizeof urls), 0) << "a failed lookup changed the record";
    auto l = lines("ONVIF_Devmgmt_GetCapabilities");
    // Fatal on purpose: the next check indexes l[0], which is undefined on an empty vector.
    ASSERT_EQ(l.size(), 1u);
    // ter (ONVIF's error namespace) is not in the namespace table: the
    // runtime names the subcode by its namespace.
    EXPECT_EQ(l[0].text, "SOAP 1.2 fault: SOAP-ENV:Sender [\"http://www.onvif.org/ver10/error\":InvalidArgVal]\n"
                         "\"no such category\"\nDetail: [no detail]\n");

    // The opposite case to the first fault: no subcode, but a detail text.
    ASSERT_TRUE(fixture_->reply("GetProfiles", "{\"fault\": {\"code\": \"Receiver\", \"reason\": \"busy\", "
                                               "\"detail\": \"try later\"}}"));
    // GetCapabilities is aimed by the address and port in cam_; the media wrapper also takes
    // info_, whose service path must point at the fixture for the scripted fault to be reached.
    snprintf(info_.cServicePath, sizeof info_.cServicePath, "%s", fixture_->url("/onvif/media_service").c_str());
    static MEDIA_PROFILES_INFO profiles;
    // For this wrapper -2 means that the exchange failed, while -1 is kept for a missing record.
    EXPECT_EQ(ONVIF_Media_GetProfiles(&cam_, &info_, &profiles), -2);
    // No clearing is needed between the two halves, because lines() selects by function name and
    // the earlier GetCapabilities line is not counted.
    l = lines("ONVIF_Media_GetProfiles");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].text.find("SOAP 1.2 fault: SOAP-ENV:Receiver [no subcode]\n\"busy\"\n"), std::string::npos)
        << l[0].text;
    EXPECT_NE(l[0].text.find("try later"), std::string::npos) << l[0].text;
}

TEST_F(NvcOnvif, RefusedPortAndHttpErrors)
{
    // Only the port changes, so the failure happens at connect, before any HTTP or SOAP is
    // exchanged.
    cam_.HttpPort = refusedPort();
    ONVIF_SERVICE_URL_INFO urls = ONVIF_SERVICE_URL_INFO();
    EXPECT_EQ(ONVIF_Devmgmt_GetCapabilities(&cam_, 0, &urls), -1);
    auto l = lines("ONVIF_Devmgmt_GetCapabilities");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].text.find("Connection refused"), std::string::npos) << l[0].text;

    cam_.HttpPort = fixture_->port();
    // The next count is for the same function; without clearing, the line from the refused port
    // would make it 2.
    clearCapturedLogs();
    // The body is plain text, not a SOAP fault, so the status code is what the log line has to
    // carry.
    ASSERT_TRUE(fixture_->reply("GetCapabilities", "{\"http_status\": 500, \"text\": \"oops\"}"));
    EXPECT_EQ(ONVIF_Devmgmt_GetCapabilities(&cam_, 0, &urls), -1);
    l = lines("ONVIF_Devmgmt_GetCapabilities");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].text.find("500"), std::string::npos) << l[0].text;
}

TEST_F(NvcOnvif, FaultTextIsEmptyAfterSuccess)
{
    // Drives the generated stub directly, because soap_dbgmsg needs the soap context that the
    // wrappers keep to themselves.
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetCapabilities req;
    struct _tds__GetCapabilitiesResponse resp;
    // Both structs are uninitialised locals. The defaults must be set before the call, or the
    // serializer would follow garbage pointers.
    soap_default__tds__GetCapabilities(call.soap, &req);
    soap_default__tds__GetCapabilitiesResponse(call.soap, &resp);
    // Kept in a named string so that the pointer passed to prepare() stays valid until the call
    // has finished.
    std::string ep = fixture_->url("/onvif/device_service");
    ASSERT_EQ(call.prepare(&cam_, ep.c_str()), 0);
    ASSERT_EQ(soap_call___tds__GetCapabilities(call.soap, call.endpoint(), NULL, &req, &resp), SOAP_OK);
    EXPECT_STREQ(soap_dbgmsg(call.soap), "");
}

// The password reaches neither a log line (any level) nor a file: gSOAP's
// debug files (SENT.log, RECV.log, TEST.log) are never written.
TEST_F(NvcOnvif, NoPasswordInLogsAndNoDebugFiles)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/nvc_onvif.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // Debug files opened by relative name land in the working folder. Moving into a new, empty one
    // means that whatever is found there came from the calls below.
    ASSERT_EQ(chdir(dir), 0);

    static CAMERA_SETTING_INFO set;
    memset(&set, 0, sizeof set);
    // Three runs take three paths through the start-up call: success, a fault after the
    // capabilities lookup (-3), and a rejected login (-1). Each could log the camera record in its
    // own way.
    EXPECT_EQ(nvc_api_onvif_init(&cam_, &set), 0);
    ASSERT_TRUE(fixture_->reply("GetConfigurationOptions", "{\"fault\": {\"reason\": \"no\"}}"));
    EXPECT_EQ(nvc_api_onvif_init(&cam_, &set), -3);
    strcpy(cam_.password, "wrong-secret-77");
    EXPECT_EQ(nvc_api_onvif_init(&cam_, &set), -1);  // ter:NotAuthorized

    int entries = 0;
    for (const char *f : {"SENT.log", "RECV.log", "TEST.log"})
        entries += access(f, F_OK) == 0;
    EXPECT_EQ(entries, 0);
    // rmdir succeeds only on an empty folder, so this also catches files under names other than
    // the three above. The path is absolute, so it works from inside the folder.
    EXPECT_EQ(system((std::string("rmdir ") + dir).c_str()), 0) << "files left in the working folder";
    // The folder is gone by now; staying in it would break relative paths in later tests.
    ASSERT_EQ(chdir(old), 0);

    // Guards the two zero counts below, which would also hold if nothing had been captured.
    EXPECT_GT(capturedLogs().size(), 3u);
    EXPECT_EQ(countCapturedLogs(kPassword), 0);
    EXPECT_EQ(countCapturedLogs("wrong-secret-77"), 0);
    // Only the run with the wrong password fails in this lookup; the -3 run got past it, so one
    // line is expected from three runs.
    EXPECT_EQ(lines("ONVIF_Devmgmt_GetCapabilities").size(), 1u);
    EXPECT_NE(lines("ONVIF_Devmgmt_GetCapabilities")[0].text.find(":NotAuthorized]"), std::string::npos);
}

// Every media wrapper and media API function refuses a missing record
// before anything is sent, and the encoder writer refuses a frame rate of 0
// or an unknown codec the same way.
TEST_F(NvcOnvif, MediaCallsRefuseMissingRecords)
{
    snprintf(info_.cServicePath, sizeof info_.cServicePath, "%s", fixture_->url("/onvif/media_service").c_str());
    CAMERA_INFO *c = &cam_;
    qzv_ONVIF_Infos *i = &info_;
    static MEDIA_PROFILE_INFO profile;
    static qzv_VideoEncoderConfigurationOptions vopts;
    static qzv_VideoInputStreamOptions streamOpts;
    static qzv_VideoInputStreamOptionsExt streamOptsExt;
    static VIDEO_STREAM_MSG_ENC_EXT encExt;
    qzv_VideoEncoderConfigs venc = {qzv_VideoEncoding_H264, {640, 360}, 4, 15, 0, 0};
    // Each copy differs from venc in one field, so a refusal can have only one cause.
    qzv_VideoEncoderConfigs noRate = venc, noCodec = venc;
    noRate.FrameRate = 0;
    int codec = 7;  // no qzv_VideoEncoding value, as a record from outside may hold
    // Copies the bytes instead of casting an out-of-range number to the enum. This relies on
    // Encoding being as wide as an int.
    memcpy(&noCodec.Encoding, &codec, sizeof codec);
    qzv_AudioEncoderConfigs aenc = qzv_AudioEncoderConfigs();
    qzv_AudioEncoderConfigurationOptions aopts = qzv_AudioEncoderConfigurationOptions();
    qzv_AudioInputStreamOptions audioOpts = qzv_AudioInputStreamOptions();
    CAMERA_URI_INFO uris = CAMERA_URI_INFO();
    CAMERA_URI_INFO_EXT urisExt = CAMERA_URI_INFO_EXT();
    char text[Addr_Size] = "";
    char name[] = "name";
    // Wrappers that share this signature are checked in one loop; one with a further parameter
    // needs its own entries in refused[] below.
    int (*const plain[])(CAMERA_INFO *, qzv_ONVIF_Infos *) = {
        ONVIF_Media_DeleteProfile, ONVIF_Media_GetVideoSourceConfigurations,
        ONVIF_Media_GetVideoEncoderConfigurations, ONVIF_Media_GetAudioSourceConfigurations,
        ONVIF_Media_GetAudioEncoderConfigurations, ONVIF_Media_GetVideoAnalyticsConfigurations,
        ONVIF_Media_GetVideoSourceConfiguration, ONVIF_Media_GetVideoSourceConfigurationOptions,
        ONVIF_Media_GetCompatibleVideoSourceConfigurations, ONVIF_Media_GetCompatibleAudioSourceConfigurations,
        ONVIF_Media_GetCompatibleAudioEncoderConfigurations, ONVIF_Media_GetMetadataConfiguration,
        ONVIF_Media_GetMetadataConfigurations, ONVIF_Media_GetMetadataConfigurationOptions,
        ONVIF_Media_AddVideoSourceConfiguration, ONVIF_Media_RemoveVideoSourceConfiguration,
        ONVIF_Media_AddVideoEncoderConfiguration, ONVIF_Media_RemoveVideoEncoderConfiguration,
        ONVIF_Media_AddAudioSourceConfiguration, ONVIF_Media_RemoveAudioSourceConfiguration,
        ONVIF_Media_AddAudioEncoderConfiguration, ONVIF_Media_RemoveAudioEncoderConfiguration,
        ONVIF_Media_AddPTZConfig, ONVIF_Media_RemovePTZConfig, ONVIF_Media_StartMulticastStreaming,
        ONVIF_Media_StopMulticastStreaming, ONVIF_Media_SetVideoSourceConfiguration,
        ONVIF_Media_SetMetadataConfiguration, ONVIF_PTZ_GetConfigurations,
    };
    for (auto w : plain) {
        EXPECT_EQ(w(NULL, i), -1);
        EXPECT_EQ(w(c, NULL), -1);
    }
    // The calls run while the array is being initialised, from first to last, so an index names a
    // call: "call 12" in a failure message is the one with noRate, counting from 0.
    int refused[] = {
        ONVIF_Media_GetProfile(c, i, NULL), ONVIF_Media_GetProfile(NULL, i, &profile),
        ONVIF_Media_CreateProfile(c, i, NULL, text), ONVIF_Media_CreateProfile(c, i, "x", NULL),
        ONVIF_Media_GetStreamUri(c, i, NULL), ONVIF_Media_GetStreamUri(c, NULL, text),
        ONVIF_Media_GetVideoSources(c, i, NULL), ONVIF_Media_GetVideoEncoderConfiguration(c, i, NULL),
        ONVIF_Media_GetVideoEncoderConfigurationOptions(c, i, NULL),
        ONVIF_Media_GetVideoEncoderConfigurationOptions(NULL, i, &vopts),
        ONVIF_Media_SetVideoEncoderConfiguration(c, 0, i, NULL),
        ONVIF_Media_SetVideoEncoderConfiguration(NULL, 0, i, &venc),
        ONVIF_Media_SetVideoEncoderConfiguration(c, 0, i, &noRate),
        ONVIF_Media_SetVideoEncoderConfiguration(c, 0, i, &noCodec),
        ONVIF_Media_GetAudioEncoderConfiguration(c, i, NULL), ONVIF_Media_GetAudioEncoderConfiguration(NULL, i, &aenc),
        ONVIF_Media_GetAudioEncoderConfigurationOptions(c, i, NULL),
        ONVIF_Media_GetAudioEncoderConfigurationOptions(c, NULL, &aopts),
        nvc_api_media_get_streamuri(NULL, &uris), nvc_api_media_get_streamuri(c, NULL),
        nvc_api_media_get_streamuri_ext(c, NULL), nvc_api_media_get_profile(c, NULL), nvc_api_media_get_profiles(NULL),
        nvc_api_media_get_videoencoderconfigurationoptions(c, NULL),
        nvc_api_media_get_videoencoderconfigurationoptions(NULL, &streamOpts),
        nvc_api_media_get_videoencoderconfigurationoptions_ext(c, NULL),
        nvc_api_media_get_videoencoderconfigurationoptions_ext(NULL, &streamOptsExt),
        nvc_api_media_get_videoencoderconfigs(c, 0, NULL), nvc_api_media_get_videoencoderconfigs_ext(c, NULL),
        nvc_api_media_get_videoencoderconfigs_ext(NULL, &encExt), nvc_api_media_set_videoencoderconfigs(NULL, 0, &venc),
        nvc_api_media_get_audioencoderconfigurationoptions(c, NULL),
        nvc_api_media_get_audioencoderconfigurationoptions(NULL, &audioOpts),
        nvc_api_media_get_audioencoderconfigs(c, NULL), nvc_api_media_add_videoSourceConfiguration(c, NULL, text),
        nvc_api_media_add_videoEncoderConfiguration(c, name, NULL),
        nvc_api_media_add_audioSourceConfiguration(NULL, name, text),
        nvc_api_media_add_audioEncoderConfiguration(c, NULL, text), nvc_api_media_add_ptz_config(c, name, NULL),
        nvc_api_media_remove_videoSourceConfiguration(c, NULL), nvc_api_media_remove_ptz_config(NULL, text),
        nvc_api_media_startMulticastStreaming(NULL), nvc_api_media_get_compatibleaudiosourceconfigurations(NULL),
    };
    // EXPECT rather than ASSERT, so one run reports every call that was not refused.
    for (size_t k = 0; k < sizeof refused / sizeof refused[0]; k++)
        EXPECT_EQ(refused[k], -1) << "call " << k;
    EXPECT_EQ(urisExt.iSize, 0);
    // Covers both the loop over plain[] and the calls in refused[], since nothing clears the
    // request list in between.
    EXPECT_TRUE(fixture_->requests().empty());
}

// The imaging and analytics calls refuse missing records before anything
// is sent; the sensitivity writer is a stub that sends nothing.
TEST_F(NvcOnvif, ImagingAndAnalyticsCallsRefuseMissingRecords)
{
    // The analytics wrappers get this path too; which service it names does not matter as long as
    // nothing is sent.
    snprintf(info_.cServicePath, sizeof info_.cServicePath, "%s", fixture_->url("/onvif/imaging_service").c_str());
    static qzv_MotionSetting setting;
    static qzv_MotionProfile profile;
    qzv_VideoCollorConfigs colour = qzv_VideoCollorConfigs();
    CAM_MotionDetect_Param param = CAM_MotionDetect_Param();
    int (*const colourWrappers[])(CAMERA_INFO *, qzv_ONVIF_Infos *, qzv_VideoCollorConfigs *) = {
        ONVIF_Imaging_GetColorConfigs, ONVIF_Imaging_SetColorConfigs};
    // One argument is missing at a time, with the other two present, so each of the three checks
    // is tested on its own: 2 wrappers give 6 calls here, and 4 give 12 in the next loop.
    for (auto w : colourWrappers) {
        EXPECT_EQ(w(NULL, &info_, &colour), -1);
        EXPECT_EQ(w(&cam_, NULL, &colour), -1);
        EXPECT_EQ(w(&cam_, &info_, NULL), -1);
    }
    int (*const motionWrappers[])(CAMERA_INFO *, qzv_ONVIF_Infos *, qzv_MotionSetting *) = {
        ONVIF_Analytics_GetRules, ONVIF_Analytics_GetAnalyticsModules, ONVIF_Analytics_ModifyRules,
        ONVIF_Analytics_ModifyAnalyticsModules};
    for (auto w : motionWrappers) {
        EXPECT_EQ(w(NULL, &info_, &setting), -1);
        EXPECT_EQ(w(&cam_, NULL, &setting), -1);
        EXPECT_EQ(w(&cam_, &info_, NULL), -1);
    }
    // These functions take no qzv_ONVIF_Infos, which leaves only the camera and the data record to
    // be missing.
    EXPECT_EQ(nvc_api_imaging_get_colorConfigs(NULL, &colour), -1);
    EXPECT_EQ(nvc_api_imaging_set_colorConfigs(&cam_, NULL), -1);
    EXPECT_EQ(nvc_api_analytics_set_motion_grid(&cam_, NULL), -1);
    EXPECT_EQ(nvc_api_analytics_set_motion_grid(NULL, &param), -1);
    EXPECT_EQ(nvc_api_analytics_get_motion_sensitivity(&cam_, NULL), -1);
    EXPECT_EQ(nvc_api_analytics_get_motion_grid(NULL, &profile), -1);
    // Both arguments are present, so this is the one call here that returns 0. It stands before
    // the request check so that the check covers it as well.
    EXPECT_EQ(nvc_api_analytics_set_motion_Sensitivity(&cam_, &profile), 0);
    EXPECT_TRUE(fixture_->requests().empty());
}

}  // namespace
