// rtspc_probe: pulls one camera stream through the RTSP client facade, the
// way the stream ingest module does, and writes what reached the frame ring
// as raw files that ffmpeg can read, with one line per frame notice.
//
//   rtspc_probe [-u user] [-p password] [-t UDP|TCP|HTTP|MULTICAST] [-s seconds]
//               [-o folder] [-e eid] [-n stream] [-b] [-m] [-r MiB] [-d level] [-N] URL
//
// Credentials come from -u/-p or from RTSPC_PROBE_USER / RTSPC_PROBE_PASSWORD
// and are never printed. -b sends the notices on the bus, -m writes into the
// stream client area of the shared raw data buffer (device description under
// ZUR_ROOT) instead of a private ring of -r MiB. -N writes no files (for
// benchmarks: only the ingest itself costs).
//
// SIGINT or SIGTERM ends the run as the time limit does (a test that has
// seen what it waits for ends it so).
//
// Exit status: 0 the session played to the end, 1 bad use or refused start,
// 2 the session stopped, 3 the camera refused the credentials, 4 the camera
// answered 551.
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comp_rtspc.h"
#include "cred_mask.h"
#include "data_type/codec_type.h"
#include "device_info.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "mod_common.h"
#include "rtspc_engine.h"

namespace {

struct Probe {
    DEVICE_SETTING_T input;
    int stream;
    int multicast;
    int seconds;
    int64_t endMs;
    const char *outDir;
    FILE *notices;
    FILE *files[5];  // h264, h265, mjpeg, m4v, ulaw
    long long frames[2];
    long long bytes[2];
    int lastStatus;
    int everStarted;
    int result;
    uv_timer tick;
};

Probe g;
volatile sig_atomic_t g_endAsked = 0;

void askEnd(int)
{
    g_endAsked = 1;
}

const char *const kExt[5] = {"h264", "h265", "mjpeg", "m4v", "ulaw"};

int fileIndex(int frameType)
{
    switch (frameType) {
    case FRAME_TYPE_H265I:
    case FRAME_TYPE_H265P:
        return 1;
    case FRAME_TYPE_JPEG:
        return 2;
    case FRAME_TYPE_MPEG4I:
    case FRAME_TYPE_MPEG4P:
        return 3;
    case FRAME_TYPE_G711:
        return 4;
    default:
        return 0;
    }
}

const char *statusName(int s)
{
    switch (s) {
    case RTSPC_STATUS_STOP:
        return "stop";
    case RTSPC_STATUS_START:
        return "start";
    case RTSPC_STATUS_NEED_AUTH:
        return "need_auth";
    case RTSPC_STATUS_CONNECTING:
        return "connecting";
    case RTSPC_STATUS_ERROR:
        return "error";
    default:
        return "unknown";
    }
}

FILE *openOut(const char *name, const char *mode)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", g.outDir, name);
    FILE *f = fopen(path, mode);
    if (!f)
        fprintf(stderr, "rtspc_probe: cannot write %s: %s\n", path, strerror(errno));
    return f;
}

// Every frame notice: the frame is read back out of the ring, as the RTSP
// server module would read it, and appended to its codec's file.
void onSend(int, int msgID, int dataLen, const char *data)
{
    if ((msgID != FDPL_MAIN_VIDEO_RECEIVED && msgID != FDPL_MAIN_AUDIO_RECEIVED) ||
        dataLen != (int)sizeof(RTSPC_STREAM_DATA))
        return;
    RTSPC_STREAM_DATA n;
    memcpy(&n, data, sizeof n);
    const char *block = gRawDataBuffer + n.dataOffset;
    uint32_t marker = 0;
    int inArea = n.dataSize >= 4 && (int64_t)n.dataOffset + n.dataSize <= gRawDataBufferSize;
    if (inArea)
        memcpy(&marker, block, 4);
    int ok = inArea && marker == RTSPC_SHM_MARKER;
    int audio = msgID == FDPL_MAIN_AUDIO_RECEIVED;
    if (g.notices)
        fprintf(g.notices,
                "%s ch=%u type=%u dual=%u flag=%u size=%u offset=%u width=%u height=%u sec=%u msec=%u mark=%u "
                "src_sec=%u src_msec=%u fps=%u marker=%s\n",
                audio ? "audio" : "video", n.ch, n.frameType, n.dual, n.flag, n.dataSize, n.dataOffset,
                n.videoWidth, n.videoHeight, n.sec, n.msec, n.frameMark, n.src_sec, n.src_msec, n.framerate,
                ok ? "ok" : "bad");
    if (!ok)
        return;
    int fi = fileIndex(n.frameType);
    if (!g.files[fi]) {
        char name[32];
        snprintf(name, sizeof name, "%s.%s", audio ? "audio" : "video", kExt[fi]);
        g.files[fi] = openOut(name, "wb");
    }
    if (g.files[fi])
        fwrite(block + 4, 1, n.dataSize - 4, g.files[fi]);
    g.frames[audio]++;
    g.bytes[audio] += n.dataSize - 4;
}

void finish(int result)
{
    if (g.tick) {
        deleteTimer(g.tick);
        g.tick = NULL;
    }
    rtspc_stopClient(&g.input, g.stream);
    g.result = result;
    uv_stop(socketLoop());
}

void onDrained(uv_timer t, int)
{
    deleteTimer(t);
    uv_stop(socketLoop());
}

void onTick(uv_timer, int)
{
    zur_clock_poll();
    CONNECT_INFO info;
    memset(&info, 0, sizeof info);
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(g.input.Stream[g.stream].client_info);
    int status = c ? c->status : RTSPC_STATUS_STOP;
    if (status != g.lastStatus) {
        rtspc_getStatus(&g.input, g.stream, &info);
        printf("status %d %s\n", status, statusName(status));
        fflush(stdout);
        g.lastStatus = status;
    }
    if (status == RTSPC_STATUS_START)
        g.everStarted = 1;
    if (status == RTSPC_STATUS_STOP || status == RTSPC_STATUS_NEED_AUTH || status == RTSPC_STATUS_ERROR) {
        finish(status == RTSPC_STATUS_NEED_AUTH ? 3 : status == RTSPC_STATUS_ERROR ? 4 : 2);
        return;
    }
    if (zur_mono_ms() >= g.endMs || g_endAsked)
        finish(status == RTSPC_STATUS_START ? 0 : 2);
}

// Multicast is not a connect type of the stream settings: the probe starts
// the engine itself on a record it puts in the stream's slot, so that the
// facade's status and stop operations still apply.
int startMulticast(const char *user, const char *pass)
{
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
    if (!c)
        return -1;
    STREAM_SETTING_T *st = &g.input.Stream[g.stream];
    st->client_info = c;
    snprintf(c->url, sizeof c->url, "%s", st->url);
    c->connectType = RTSP_CONNECT_TYPE_MULTICAST;
    c->dual = g.stream;
    c->dwEID = g.input.dwEID;
    c->latestTime = feedpull_now();
    return librtspc_start(c, c->url, user, pass, RTSP_CONNECT_TYPE_MULTICAST);
}

void usage(void)
{
    fprintf(stderr,
            "usage: rtspc_probe [-u user] [-p password] [-t UDP|TCP|HTTP|MULTICAST] [-s seconds]\n"
            "                   [-o folder] [-e eid] [-n stream] [-b] [-m] [-r MiB] [-d level] [-N] URL\n");
}

}  // namespace

int main(int argc, char **argv)
{
    memset(&g, 0, sizeof g);
    // Whoever watches the output (a test, a person) sees each line as it comes.
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char *user = getenv("RTSPC_PROBE_USER");
    const char *pass = getenv("RTSPC_PROBE_PASSWORD");
    const char *type = "TCP";
    int useBus = 0, useShm = 0, ringMiB = 32, level = 0, noFiles = 0;
    g.seconds = 10;
    g.outDir = ".";
    g.input.dwEID = 1;
    int opt;
    while ((opt = getopt(argc, argv, "u:p:t:s:o:e:n:bmr:d:Nh")) != -1) {
        switch (opt) {
        case 'u':
            user = optarg;
            break;
        case 'p':
            pass = optarg;
            break;
        case 't':
            type = optarg;
            break;
        case 's':
            g.seconds = atoi(optarg);
            break;
        case 'o':
            g.outDir = optarg;
            break;
        case 'e':
            g.input.dwEID = (UINT32)strtoul(optarg, NULL, 10);
            break;
        case 'n':
            g.stream = atoi(optarg);
            break;
        case 'b':
            useBus = 1;
            break;
        case 'm':
            useShm = 1;
            break;
        case 'r':
            ringMiB = atoi(optarg);
            break;
        case 'd':
            level = atoi(optarg);
            break;
        case 'N':
            noFiles = 1;
            break;
        default:
            usage();
            return 1;
        }
    }
    if (optind != argc - 1 || g.seconds <= 0 || ringMiB <= 0 || ringMiB > 1024 || g.stream < 0 ||
        g.stream >= DEVICE_STREAM_NUM) {
        usage();
        return 1;
    }
    const char *url = argv[optind];
    if (strlen(url) >= sizeof g.input.Stream[0].url) {
        fprintf(stderr, "rtspc_probe: URL longer than %d characters\n", (int)sizeof g.input.Stream[0].url - 1);
        return 1;
    }
    if ((user && strlen(user) >= sizeof g.input.username) || (pass && strlen(pass) >= sizeof g.input.password)) {
        fprintf(stderr, "rtspc_probe: user name and password take at most %d characters\n",
                (int)sizeof g.input.username - 1);
        return 1;
    }
    g.multicast = strcmp(type, "MULTICAST") == 0;
    if (!noFiles)
        mkdir(g.outDir, 0755);

    gModConf.moduleName = "rtspc_probe";
    gModConf.moduleID = MODULE_FDPL;
    gModConf.debugMode = level;
    gModConf.diagFifoFd = -1;

    if (useShm) {
        if (common_load_device_info("rtspc_probe") < 0 || common_getShareMemory() < 0) {
            fprintf(stderr, "rtspc_probe: no shared raw data buffer\n");
            return 1;
        }
        feedpull_shm_init(gModConf.gpRawDataBuffer);
    } else {
        static char *ring;
        ring = static_cast<char *>(calloc((size_t)ringMiB, 1 << 20));
        if (!ring) {
            fprintf(stderr, "rtspc_probe: no memory for the ring\n");
            return 1;
        }
        feedpull_shm_setArea(ring, (int32_t)ringMiB << 20);
    }
    if (gDeviceInfo.num_stream < DEVICE_STREAM_NUM)
        gDeviceInfo.num_stream = DEVICE_STREAM_NUM;
    if (useBus && common_vorxInitial() < 0) {
        fprintf(stderr, "rtspc_probe: cannot reach the bus\n");
        return 1;
    }

    if (!noFiles) {
        g.notices = openOut("notices.txt", "w");
        feedpull_setSendObserver(onSend);
    }

    g.input.type = INPUT_DEVICE_TYPE_IPCAM;
    g.input.enabled = 1;
    g.input.bConnectCH = 1;
    if (user)
        snprintf(g.input.username, sizeof g.input.username, "%s", user);
    if (pass)
        snprintf(g.input.password, sizeof g.input.password, "%s", pass);
    STREAM_SETTING_T *st = &g.input.Stream[g.stream];
    st->enabled = 1;
    snprintf(st->url, sizeof st->url, "%s", url);
    snprintf(st->connectType, sizeof st->connectType, "%s", g.multicast ? "UDP" : type);

    char shown[256];
    zur_mask_url(url, shown, sizeof shown);
    printf("rtspc_probe %s over %s for %d s\n", shown, type, g.seconds);
    int r = g.multicast ? startMulticast(g.input.username, g.input.password) : rtspc_createClient(&g.input, g.stream);
    if (r != 0) {
        fprintf(stderr, "rtspc_probe: start refused (%d)\n", r);
        rtspc_stopClient(&g.input, g.stream);
        return 1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = askEnd;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    g.lastStatus = -1;
    g.endMs = zur_mono_ms() + (int64_t)g.seconds * 1000;
    g.tick = newTimer(onTick, 100, 100);
    uv_run(socketLoop(), UV_RUN_DEFAULT);
    // A moment for the closed handles to finish and the last notices to
    // leave on the bus.
    newTimer(onDrained, 300, 0);
    uv_run(socketLoop(), UV_RUN_DEFAULT);

    for (FILE *&f : g.files)
        if (f)
            fclose(f);
    if (g.notices)
        fclose(g.notices);
    printf("frames video=%lld audio=%lld bytes video=%lld audio=%lld\n", g.frames[0], g.frames[1], g.bytes[0],
           g.bytes[1]);
    printf("result %d\n", g.result);
    return g.result;
}
