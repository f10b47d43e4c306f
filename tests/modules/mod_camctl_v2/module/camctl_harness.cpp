/*
 * Lets a test drive the camera module without cameras or a real bus. Fakes put into the camera API
 * table log their calls in gFake and answer with the results set there. The harness hands messages
 * straight to the module's handler, runs the background commands they queue, and reads the
 * module's replies from the far end of a socket pair. The module record, the API table and gFake
 * are global, so harnesses must not overlap, and results are to be set after construction, which
 * resets them.
 */
#include "camctl_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "mm.h"

// Global because the API table holds plain functions, which have no object to carry their state.
FakeApi gFake;

namespace {

// Copies the raw bytes of the struct, padding included, so a test can inspect an argument after
// the module's own struct is gone. p must not be null.
template <typename T>
std::vector<uint8_t> bytes(const T *p)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + sizeof *p);
}

// Logs the call whether or not it is set to fail, then returns the result set for that name. The
// camera is copied, and a null one is logged as all zeros. A stream of -1 means the call has none.
int record(const char *fn, const CAMERA_INFO *cam, int stream = -1, std::vector<uint8_t> arg = {})
{
    FakeCall c;
    c.fn = fn;
    memset(&c.cam, 0, sizeof c.cam);
    if (cam)
        c.cam = *cam;
    c.stream = stream;
    c.arg = arg;
    gFake.calls.push_back(c);
    return gFake.result(fn);
}

int probe(CAMERA_INFO *cam)
{
    record("isCamConnect", cam);
    // Reachability has a switch of its own; the result set for "isCamConnect" is ignored.
    return gFake.reachable;
}

int streamUri(CAMERA_INFO *cam, CAMERA_URI_INFO *u)
{
    int r = record("media_get_streamuri", cam);
    // The output is filled on success alone, so a failing call leaves the caller's struct as it
    // was.
    if (r == 0) {
        u->iSize = 2;
        snprintf(u->CamURI[0].RTSP_URI, Addr_Size, "rtsp://%s/main", cam->ip);
        snprintf(u->CamURI[1].RTSP_URI, Addr_Size, "rtsp://%s/sub", cam->ip);
    }
    return r;
}

int streamUriExt(CAMERA_INFO *cam, CAMERA_URI_INFO_EXT *u)
{
    int r = record("media_get_streamuri_ext", cam);
    if (r == 0) {
        u->iSize = 4;
        for (int i = 0; i < 4; i++) {
            snprintf(u->ProfileNames[i], 64, "profile_%d", i + 1);
            snprintf(u->CamURI[i].RTSP_URI, Addr_Size, "rtsp://%s/p%d", cam->ip, i + 1);
        }
    }
    return r;
}

int videoOptions(CAMERA_INFO *cam, qzv_VideoInputStreamOptions *o)
{
    int r = record("media_get_videoencoderconfigurationoptions", cam);
    if (r == 0)
        o->StreamOption[0].H264Options.iSize = 1;
    return r;
}

int videoOptionsExt(CAMERA_INFO *cam, qzv_VideoInputStreamOptionsExt *o)
{
    int r = record("media_get_videoencoderconfigurationoptions_ext", cam);
    if (r == 0)
        o->iSize = 4;
    return r;
}

int videoConfigs(CAMERA_INFO *cam, int stream, qzv_VideoEncoderConfigs *c)
{
    // The result is looked up per stream, so "media_get_videoencoderconfigs.1" can fail while
    // stream 0 works. The call is still logged under the plain name, and the value record()
    // returns is dropped.
    int r = gFake.result(std::string("media_get_videoencoderconfigs.") + std::to_string(stream));
    record("media_get_videoencoderconfigs", cam, stream);
    if (r == 0) {
        c->Encoding = qzv_VideoEncoding_H264;
        // Stream 0 reports 25 frames at 1920x1080 and stream 1 reports 15 at 640x480, so a mix-up
        // of the two is visible.
        c->FrameRate = 25 - stream * 10;
        c->Quality = 3;
        c->Resolutions.iWidth = stream ? 640 : 1920;
        c->Resolutions.iHeight = stream ? 480 : 1080;
    }
    return r;
}

int videoConfigsExt(CAMERA_INFO *cam, VIDEO_STREAM_MSG_ENC_EXT *e)
{
    int r = record("media_get_videoencoderconfigs_ext", cam);
    // A failure leaves the record partly filled, as the API does.
    e->iSize = 2;
    return r;
}

int setVideo(CAMERA_INFO *cam, int stream, qzv_VideoEncoderConfigs *c)
{
    return record("media_set_videoencoderconfigs", cam, stream, bytes(c));
}

int audioConfigs(CAMERA_INFO *cam, qzv_AudioEncoderConfigs *a)
{
    int r = record("media_get_audioencoderconfigs", cam);
    if (r == 0)
        a->SampleRate = 8000;
    return r;
}

int getColor(CAMERA_INFO *cam, qzv_VideoCollorConfigs *c)
{
    int r = record("imaging_get_colorConfigs", cam);
    if (r == 0)
        c->iBrightness = 42;
    return r;
}

int setColor(CAMERA_INFO *cam, qzv_VideoCollorConfigs *c)
{
    return record("imaging_set_colorConfigs", cam, -1, bytes(c));
}

// The function's own name doubles as its log name, so callsOf("psia_set_motion") finds the calls
// of that fake. The parameter struct is kept as bytes.
#define MOTION_FAKE(name)                                      \
    int name(CAMERA_INFO *cam, CAM_MotionDetect_Param *p)      \
    {                                                          \
        return record(#name, cam, -1, bytes(p));               \
    }
MOTION_FAKE(analytics_set_motion_grid)
MOTION_FAKE(afreey_set_motion_ev)
MOTION_FAKE(jvt_set_motion_qir932m)
MOTION_FAKE(afreey_set_motion)
MOTION_FAKE(psia_set_motion)
#undef MOTION_FAKE

int discoveryDevices(const char *iface)
{
    // Discovery runs have their own list and do not appear in calls. A null interface is kept as
    // an empty string, because std::string can't be built from null.
    gFake.discoveryRuns.push_back(iface ? iface : "");
    return 0;
}

int discoveryCount(void)
{
    return gFake.discoveryDevices;
}

// Every text field filled to its width (no NUL), so a copy that overreads
// shows.
void discoveryFill(int i, qzv_discovery_info *out)
{
    // The letter tells devices apart: device 0 is all 'a', device 27 all 'b'. The numeric fields
    // must be set after this, or they would hold letter bytes too.
    memset(out, 'a' + i % 26, sizeof *out);
    out->VideoTransmitter = 1;
    out->VideoStorage = 0;
    out->VideoEncoder = 1;
    out->AudioEncoder = 0;
    out->HttpPort = 8000 + i;
}

int ptzAction(PTZ_CMD *cmd)
{
    CAMERA_INFO cam;
    memset(&cam, 0, sizeof cam);
    memcpy(cam.ip, cmd->ip, sizeof cam.ip);
    cam.HttpPort = cmd->httpPort;
    // The command carries no camera struct, so one is built from its address and port, and the
    // command id is logged in the stream field.
    return record("ptz_action", &cam, cmd->cmdID);
}

}  // namespace

// Writes no terminator and leaves the rest of the field alone, so the field must be zeroed first.
// "admin" in a field of 5 fills it with no NUL, and longer text is cut at the width.
void camctl_fill(char *field, size_t width, const char *text)
{
    memcpy(field, text, strnlen(text, width));
}

std::vector<FakeCall> FakeApi::callsOf(const std::string &fn) const
{
    std::vector<FakeCall> out;
    for (auto &c : calls)
        if (c.fn == fn)
            out.push_back(c);
    return out;
}

void installFakeApi(void)
{
    // Drops logged calls and set results, so every install starts from the defaults.
    gFake = FakeApi();
    NVC_CAMERA_API &a = gNvcCameraApi;
    a.isCamConnect = probe;
    a.media_get_streamuri = streamUri;
    a.media_get_streamuri_ext = streamUriExt;
    a.media_get_videoencoderconfigurationoptions = videoOptions;
    a.media_get_videoencoderconfigurationoptions_ext = videoOptionsExt;
    a.media_get_videoencoderconfigs = videoConfigs;
    a.media_get_videoencoderconfigs_ext = videoConfigsExt;
    a.media_set_videoencoderconfigs = setVideo;
    a.media_get_audioencoderconfigs = audioConfigs;
    a.imaging_get_colorConfigs = getColor;
    a.imaging_set_colorConfigs = setColor;
    a.analytics_set_motion_grid = analytics_set_motion_grid;
    a.afreey_set_motion_ev = afreey_set_motion_ev;
    a.jvt_set_motion_qir932m = jvt_set_motion_qir932m;
    a.afreey_set_motion = afreey_set_motion;
    a.psia_set_motion = psia_set_motion;
    a.discovery_devices = discoveryDevices;
    a.discovery_get_search_result = discoveryCount;
    a.discovery_fill = discoveryFill;
    a.ptz_action = ptzAction;
}

CamctlHarness::CamctlHarness()
{
    mm_init("NVC");
    // The record is cleared before it is filled, so nothing set by an earlier test survives in it.
    memset(&gModConf, 0, sizeof gModConf);
    nvc_fillModuleRecord(&gModConf);
    gModConf.debugMode = 4;
    common_cleanBackgroundTaskCommand();
    StartDiscoveryFlg = DISCOVERY_IDLE;
    g_zur = new_zur_host();
    installFakeApi();
    // The module writes to bus_[0] and the test reads from bus_[1].
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, bus_);
    // Replies pile up until sent() reads them, often on the same thread, so large buffers are
    // asked for: a write to a full blocking socket would wait forever.
    int big = 4 << 20;
    setsockopt(bus_[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(bus_[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // Lets the read loop in sent() end when the socket is empty instead of blocking.
    fcntl(bus_[1], F_SETFL, O_NONBLOCK);
    // Stored last, so whoever sees the descriptor finds the socket ready for use.
    __atomic_store_n(&gModConf.vorxSockFd, bus_[0], __ATOMIC_RELEASE);
}

CamctlHarness::~CamctlHarness()
{
    // Leftover commands run while the socket and the fakes are still in place. The descriptor is
    // then withdrawn before it is closed, so the module can't write to a number the system may
    // hand out again.
    drain();
    __atomic_store_n(&gModConf.vorxSockFd, -1, __ATOMIC_RELEASE);
    close(bus_[0]);
    close(bus_[1]);
    nvc_camera_api_reset();
    free_zur_host(g_zur);
    g_zur = NULL;
}

void CamctlHarness::handle(int msgID, const void *payload, int len)
{
    SIMPLE_BUS_MESSAGE_T h;
    memset(&h, 0, sizeof h);
    h.srcModuleID = MODULE_MAIN;
    h.dstModuleID = MODULE_NVC;
    h.msgID = msgID;
    h.dataLen = len;
    // The bus thread's buffer: a copy the hook may not keep.
    std::vector<uint8_t> buf(payload ? (const uint8_t *)payload : NULL,
                             payload ? (const uint8_t *)payload + len : NULL);
    // A null or zero-length payload reaches the handler as NULL, while the header still carries
    // the len given.
    nvc_messageHandler(h, buf.empty() ? NULL : buf.data());
}

void CamctlHarness::drain(int max)
{
    // Runs commands until the read index meets the write index. The max bound ends the loop even
    // if commands keep queuing new ones.
    for (int i = 0; i < max && __atomic_load_n(&gModConf.backgroundTaskCmdRIdx, __ATOMIC_ACQUIRE) !=
                                   __atomic_load_n(&gModConf.backgroundTaskCmdWIdx, __ATOMIC_ACQUIRE);
         i++)
        nvc_backgroundTask();
}

std::vector<BusMsg> CamctlHarness::sent()
{
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    ssize_t n;
    // Takes everything waiting, so the next call returns just the messages sent since.
    while ((n = read(bus_[1], buf, sizeof buf)) > 0)
        all.insert(all.end(), buf, buf + n);
    std::vector<BusMsg> out;
    size_t off = 0;
    // Messages lie back to back, a header and then dataLen bytes. The header is copied out because
    // a payload of odd length leaves the next one unaligned.
    while (all.size() - off >= sizeof(SIMPLE_BUS_MESSAGE_T)) {
        SIMPLE_BUS_MESSAGE_T h;
        memcpy(&h, all.data() + off, sizeof h);
        off += sizeof h;
        BusMsg m{(int)h.srcModuleID, (int)h.dstModuleID, (int)h.msgID, {}};
        m.payload.assign(all.begin() + (long)off, all.begin() + (long)off + h.dataLen);
        off += (size_t)h.dataLen;
        out.push_back(m);
    }
    return out;
}

int CamctlHarness::poolMark()
{
    return mm_find_empty();
}

stSET_VIDEO_INPUT CamctlHarness::camera(const char *ipv4, const char *user, const char *password, const char *model,
                                        int port, int input)
{
    stSET_VIDEO_INPUT r;
    // Needed by camctl_fill(), which doesn't terminate or pad the text fields.
    memset(&r, 0, sizeof r);
    r.wInNo = (uint16_t)input;
    r.bType = 2;
    r.bEnabled = 1;
    camctl_fill(r.cUsername, sizeof r.cUsername, user);
    camctl_fill(r.cPassword, sizeof r.cPassword, password);
    camctl_fill(r.cModel, sizeof r.cModel, model);
    r.wHttpPort = (uint16_t)port;
    // A colon marks the text as IPv6, which sets bIPVer to 1 and fills 16 address bytes; IPv4
    // fills the first 4 and leaves the rest zero.
    if (strchr(ipv4, ':')) {
        r.bIPVer = 1;
        inet_pton(AF_INET6, ipv4, r.bAddress);
    } else {
        inet_pton(AF_INET, ipv4, r.bAddress);
    }
    r.bConnectCH = 1;
    r.dwEID = 9;
    return r;
}
