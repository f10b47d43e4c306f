// The wire bytes of the fan-out, frame by frame, against golden files that
// were recorded from the server before its delivery path was rebuilt: every
// codec's fixture frames go through the media intake to three viewers (two
// from the start, one that joins later and waits for an intra frame) over
// interleaved TCP and over UDP (with the kernel's segmentation offload and
// without it), and each viewer's bytes of each frame are compared with the
// recording (packet count, sizes, and a hash of the bytes).
//
// LVSV_WIRE_RECORD=1 writes the golden files instead (by hand, only from a
// server whose wire bytes are known good).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data_type/codec_type.h"
#include "liveMedia/media_fanout.h"
#include "liveMedia/rtp_packetiser.h"
#include "lvsv_media.h"
#include "mm.h"
#include "socket_test_util.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// LVSV_FIXTURE_DIR has to be a string literal, because the next line joins it to "/wire" at
// compile time.
const std::string kFixtures = LVSV_FIXTURE_DIR;
const std::string kGolden = LVSV_FIXTURE_DIR "/wire";

// Unset, empty and exactly "0" mean compare. Any other value, even "no", overwrites the golden
// files.
bool recording()
{
    const char *r = getenv("LVSV_WIRE_RECORD");
    return r && *r && strcmp(r, "0") != 0;
}

// 64-bit FNV-1a. Passing an earlier result as h continues that hash over more bytes, which is how
// describe() chains datagrams. With n = 0 the pointer is not read and h comes back unchanged.
uint64_t fnv1a(const uint8_t *p, size_t n, uint64_t h = 0xcbf29ce484222325ull)
{
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

struct Frame {
    int type;
    uint32_t ms;
    Bytes data;
    bool audio;
};

// Each record is a 4-byte little-endian length, a type byte, a 4-byte little-endian time in ms,
// then the payload. The bytes 05 00 00 00, type, 28 00 00 00 announce 5 payload bytes at 40 ms. A
// file that can't be opened gives an empty list.
std::vector<Frame> readFixture(const std::string &name, bool audio = false)
{
    std::ifstream in(kFixtures + "/" + name + ".frames", std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Frame> out;
    // Needs a whole 9-byte header to go on, so a shorter tail is ignored.
    for (size_t i = 0; i + 9 <= all.size();) {
        // The top byte is cast before its shift: as a promoted int, a value of 0x80 or more would
        // overflow when moved up by 24 bits.
        uint32_t n = all[i] | all[i + 1] << 8 | all[i + 2] << 16 | (uint32_t)all[i + 3] << 24;
        uint32_t ms = all[i + 5] | all[i + 6] << 8 | all[i + 7] << 16 | (uint32_t)all[i + 8] << 24;
        int type = all[i + 4];
        i += 9;
        out.push_back({type, ms, Bytes(all.begin() + (long)i, all.begin() + (long)(i + n)), audio});
        i += n;
    }
    return out;
}

// Video and audio frames in the order of their times (video first at a tie).
std::vector<Frame> merged(std::vector<Frame> video, const std::vector<Frame> &audio)
{
    std::vector<Frame> out;
    size_t a = 0;
    for (Frame &v : video) {
        // Strictly less, so audio at the video frame's own time waits until after it: video 0, 40
        // and audio 0, 20, 40 give v0 a0 a20 v40 a40.
        while (a < audio.size() && audio[a].ms < v.ms)
            out.push_back(audio[a++]);
        out.push_back(std::move(v));
    }
    // Audio later than the last video frame, or all of it when there is no video.
    while (a < audio.size())
        out.push_back(audio[a++]);
    return out;
}

// A sliced picture's units after its first slice, each as a frame of its own
// with the picture's time and the predicted type, as a camera's depacketiser
// delivers them.
std::vector<Frame> slicesAsFrames(const std::vector<Frame> &pictures)
{
    std::vector<Frame> out;
    for (const Frame &f : pictures) {
        LVSV_FRAME_UNITS u;
        rtpSplitNalUnits(f.data.data(), (uint32_t)f.data.size(), &u);
        // Starts with one part, so that parameter sets and other units ahead of the first slice
        // have somewhere to go and travel with that slice.
        std::vector<Bytes> parts(1);
        int slices = 0;
        for (int i = 0; i < u.count; i++) {
            int t = f.data[u.unit[i].off] & 0x1F;
            // The counter moves only for slice units (types 1 and 5), and the first of them opens
            // no new part. Units 7, 8, 5, 5 become two parts: 7 8 5, and 5. A non-slice unit joins
            // whichever part is current.
            if ((t == 1 || t == 5) && slices++ > 0)
                parts.emplace_back();
            // The unit's offset points at its header byte, past the start code, so a start code is
            // written anew here, 4 bytes long whatever the fixture had.
            parts.back().insert(parts.back().end(), {0, 0, 0, 1});
            parts.back().insert(parts.back().end(), f.data.begin() + u.unit[i].off,
                                f.data.begin() + u.unit[i].off + u.unit[i].len);
        }
        // Part 0 keeps the picture's type. Later parts are marked predicted even when the slice
        // inside is an IDR slice.
        for (size_t k = 0; k < parts.size(); k++)
            out.push_back({k == 0 ? f.type : FRAME_TYPE_H264P, f.ms, parts[k], false});
    }
    return out;
}

// The header byte is 0x60 with the type in its low five bits, so type 5 gives 0x65. Every later
// byte has its top bit set: with seed 4 the first is 0x80 | 11 = 0x8B. Without zero bytes the unit
// can't be split by a false start code. len must be at least 1.
Bytes unit264(int type, int len, int seed)
{
    Bytes u(len);
    u[0] = (uint8_t)(0x60 | type);
    for (int i = 1; i < len; i++)
        u[i] = (uint8_t)(0x80 | ((i * 7 + seed) & 0x7F));  // never a start code
    return u;
}

Bytes annexB(const std::vector<Bytes> &units)
{
    Bytes out;
    for (const Bytes &u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// Frames of a 1080p stream's sizes, and the fragment boundaries around them;
// over TCP also the largest frame a viewer is given.
std::vector<Frame> largeH264(bool tcp)
{
    std::vector<Frame> out;
    uint32_t ms = 0;
    // Wraps the units as one frame at the current time, then steps 40 ms, the spacing of 25 frames
    // a second.
    auto add = [&](int type, const std::vector<Bytes> &units) {
        out.push_back({type, ms, annexB(units), false});
        ms += 40;
    };
    add(FRAME_TYPE_H264I, {unit264(7, 24, 1), unit264(8, 4, 2), unit264(6, 30, 3), unit264(5, 180000, 4)});
    // A fragmented H.264 unit does not carry its header byte in the fragments' payload, so the
    // lengths lie around multiples of 1430 plus one: 2861 leaves exactly 2 x 1430 bytes, and 2860
    // leaves one byte less.
    for (int len : {15000, 1431, 1432, 1433, 2860, 2861, 43 * 1430 + 1, 44 * 1430, 45 * 1430 + 7, 64 * 1430 + 3})
        add(FRAME_TYPE_H264P, {unit264(1, len, len)});
    add(FRAME_TYPE_H264P, {unit264(1, 3000, 5), unit264(1, 1200, 6), unit264(1, 5000, 7)});
    add(FRAME_TYPE_H264I, {unit264(7, 24, 1), unit264(8, 4, 2), unit264(5, 120000, 8)});
    if (tcp) {
        Bytes big = annexB({unit264(7, 24, 1), unit264(8, 4, 2)});
        // The parameter sets take 4 + 24 + 4 + 4 = 36 bytes and the IDR unit's start code 4 more.
        // Taking both off makes the whole frame exactly MAX_VIDEO_DATA_SIZE bytes long.
        Bytes idr = annexB({unit264(5, MAX_VIDEO_DATA_SIZE - (int)big.size() - 4, 9)});
        big.insert(big.end(), idr.begin(), idr.end());
        // Pushed by hand because the bytes already have their start codes; add() would put another
        // in front.
        out.push_back({FRAME_TYPE_H264I, ms, big, false});
        ms += 40;
        add(FRAME_TYPE_H264P, {unit264(1, 9000, 10)});
    }
    return out;
}

// One receiving end of a viewer: the TCP connection (interleaved frames) or
// a track's UDP port (datagrams).
struct Sink {
    std::string name;
    // Chooses which buffer is in use: pending when true, datagrams when false.
    bool stream;
    int fd = -1;
    uint16_t port = 0;
    Bytes pending;  // stream bytes of the frame being collected
    // One entry per datagram, so that packet boundaries stay visible to the comparison.
    std::vector<Bytes> datagrams;
};

// What a viewer got for one frame, as a golden line.
std::string describe(const Sink &k, const std::string &frame)
{
    std::vector<std::string> sizes;
    uint64_t h = fnv1a(nullptr, 0);
    size_t count = 0, bytes = 0;
    if (k.stream) {
        // Steps over interleaved frames: a marker byte, the channel, a two-byte big-endian length,
        // then the payload. The header 24 00 05 96 is listed as "0:1430" and moves i on by 1434.
        for (size_t i = 0; i + 4 <= k.pending.size();) {
            size_t n = ((size_t)k.pending[i + 2] << 8) | k.pending[i + 3];
            sizes.push_back(std::to_string(k.pending[i + 1]) + ":" + std::to_string(n));
            count++;
            i += 4 + n;
        }
        // Hashes the raw stream, headers and any incomplete tail included, so a change the size
        // list doesn't show still alters the line.
        h = fnv1a(k.pending.data(), k.pending.size());
        bytes = k.pending.size();
    } else {
        for (const Bytes &d : k.datagrams) {
            sizes.push_back(std::to_string(d.size()));
            // A separator goes into the hash ahead of each datagram. Otherwise "ab","c" and
            // "a","bc" would hash alike.
            h = fnv1a(d.data(), d.size(), fnv1a((const uint8_t *)"|", 1, h));
            bytes += d.size();
        }
        count = k.datagrams.size();
    }
    std::string runs;
    // Folds equal neighbours to keep golden lines short: 1442, 1442, 300 becomes "1442x2,300".
    // Order is kept, so equal sizes that are apart are not merged.
    for (size_t i = 0; i < sizes.size();) {
        size_t j = i;
        while (j < sizes.size() && sizes[j] == sizes[i])
            j++;
        runs += (runs.empty() ? "" : ",") + sizes[i] + (j - i > 1 ? "x" + std::to_string(j - i) : "");
        i = j;
    }
    char hash[24];
    snprintf(hash, sizeof(hash), "%016llx", (unsigned long long)h);
    // The layout is read back by fieldOf() and matched by its prefix in the test, so changing it
    // means recording the golden files again.
    return frame + " " + k.name + " n=" + std::to_string(count) + " bytes=" + std::to_string(bytes) + " sizes=" +
           (runs.empty() ? "-" : runs) + " hash=" + hash;
}

// The space in front of the key keeps it from matching the end of a longer one, and the 2 skips
// that space and the '='. For "n" the line "f0 v0 tcp n=3 bytes=4200" gives 3. A missing key gives
// 0.
size_t fieldOf(const std::string &line, const char *key)
{
    size_t p = line.find(std::string(" ") + key + "=");
    return p == std::string::npos ? 0 : (size_t)strtoull(line.c_str() + p + strlen(key) + 2, nullptr, 10);
}

// 0 while connecting, 1 once connected, -1 on failure. The connect callback captures nothing, so
// its result comes back through this global.
int gConnected;

// A session as SETUP and PLAY leave it, its tracks sending to sinks of the test's own.
struct WireViewer {
    WireViewer(bool tcp, int videoPayload, uint32_t ssrc, uint16_t seq, uint32_t tsBase) : tcp(tcp)
    {
        // Zeroed, so every session field not set below starts at 0. The viewer owns it and frees
        // it in the destructor.
        s = (RTSP_CLIENT_INFO *)calloc(1, sizeof(RTSP_CLIENT_INFO));
        s->used = 1;
        s->playStatus = RTSP_CLIENT_PLAY;
        s->mediaVideoEanble = s->mediaAudioEanble = 1;
        snprintf(s->sessionId, sizeof(s->sessionId), "wire%08x", ssrc);
        setTrack(&s->mediaVideoSrc, videoPayload, 90000, tsBase);
        setTrack(&s->mediaAudioSrc, PMT_PCMU, 8000, tsBase ^ 0x5A5A5A5Au);
        s->rtpInfo = {ssrc, tsBase, seq, (uint8_t)videoPayload};
        // The cast lets the audio sequence number wrap: 65530 + 1000 becomes 994.
        s->audioRtpInfo = {ssrc + 1, tsBase, (uint16_t)(seq + 1000), PMT_PCMU};
        if (tcp) {
            connectTcp();
            // These channel numbers show up in the golden sizes: "0:" marks video RTP and "2:"
            // audio RTP.
            s->mediaVideoSrc.rtpChannelId = 0;
            s->mediaVideoSrc.rtcpChannelId = 1;
            s->mediaAudioSrc.rtpChannelId = 2;
            s->mediaAudioSrc.rtcpChannelId = 3;
        } else {
            // The video sink is added before the audio sink, and that order is the order of the
            // golden lines.
            for (RTSP_MEDIA_SOURCE *t : {&s->mediaVideoSrc, &s->mediaAudioSrc}) {
                Sink k;
                k.name = t == &s->mediaVideoSrc ? "video" : "audio";
                k.stream = false;
                k.fd = sockt::rawUdpReceiver(8 << 20, &k.port);
                t->streamSocket = createSocket(SOCKET_TYPE_UDP);
                socketBind(t->streamSocket, "127.0.0.1", 0);
                t->clientRtpPort = k.port;
                sinks.push_back(std::move(k));
            }
        }
    }
    ~WireViewer()
    {
        // Over TCP both tracks share one connection, so it is closed once; over UDP each track has
        // its own socket.
        if (tcp) {
            closeSocket(s->mediaVideoSrc.streamSocket);
        } else {
            closeSocket(s->mediaVideoSrc.streamSocket);
            closeSocket(s->mediaAudioSrc.streamSocket);
        }
        // libuv finishes a close from its loop, so the loop gets some passes while the session and
        // the record still exist.
        for (int i = 0; i < 10; i++)
            uv_run(socketLoop(), UV_RUN_NOWAIT);
        for (Sink &k : sinks)
            close(k.fd);
        free(s);
    }
    void setTrack(RTSP_MEDIA_SOURCE *t, int payload, int rate, uint32_t base)
    {
        t->sdpMediaInfo.mediaPayload = payload;
        t->sdpMediaInfo.clockRate = rate;
        t->sdpMediaInfo.mediaTransport = tcp ? TRANSPORT_TCP : TRANSPORT_UDP;
        t->destinationIp = htonl(INADDR_LOOPBACK);
        t->clientRtcpPort = 1;
        t->timestampBase = base;
    }
    void connectTcp()
    {
        int lfd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd, (struct sockaddr *)&a, sizeof(a));
        // The kernel completes a connection into the backlog by itself, so the connect can be
        // waited for here, on the same thread, before accept() is called.
        listen(lfd, 1);
        socklen_t len = sizeof(a);
        // The bind asked for port 0; this reads back the port the kernel chose.
        getsockname(lfd, (struct sockaddr *)&a, &len);
        uv_socket conn = createSocket(SOCKET_TYPE_TCP);
        // Cleared before each connect, as the previous viewer's result is still in it.
        gConnected = 0;
        socketConnect(conn, "127.0.0.1", ntohs(a.sin_port),
                      [](uv_socket, int status) { gConnected = status >= 0 ? 1 : -1; });
        // Waits about 5 seconds at most, turning the loop so that the callback can run.
        for (int i = 0; i < 5000 && !gConnected; i++) {
            uv_run(socketLoop(), UV_RUN_NOWAIT);
            usleep(1000);
        }
        Sink k;
        k.name = "tcp";
        k.stream = true;
        k.fd = accept(lfd, nullptr, nullptr);
        close(lfd);
        // The engine sends only on a connection it keeps a record for; a
        // zeroed record stands for one that is open.
        socketSetData(conn, record);
        s->mediaVideoSrc.streamSocket = s->mediaVideoSrc.rtcpSocket = conn;
        s->mediaAudioSrc.streamSocket = s->mediaAudioSrc.rtcpSocket = conn;
        s->responseSocket = conn;
        sinks.push_back(std::move(k));
    }
    uv_socket conn() const { return s->mediaVideoSrc.streamSocket; }
    // Reads what the frame sent: until `want` (bytes or datagrams) came, or,
    // without a want, until nothing more comes.
    void collect(Sink &k, size_t want)
    {
        // An upper bound for frames that never come complete; what arrived by then is what gets
        // compared.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        uint8_t buf[65536];
        while (std::chrono::steady_clock::now() < until) {
            uv_run(socketLoop(), UV_RUN_NOWAIT);
            size_t have = k.stream ? k.pending.size() : k.datagrams.size();
            // Bytes the server still has queued leave only while the loop runs, so a non-empty
            // queue keeps the collection going even when enough has arrived.
            size_t queued = k.stream ? socketQueuedSize(conn()) : 0;
            // With a want of 0 and nothing queued this returns without reading. Anything left in
            // the socket is counted with the next frame.
            if (want != SIZE_MAX && have >= want && queued == 0)
                return;
            struct pollfd p = {k.fd, POLLIN, 0};
            // When recording, 50 ms of silence ends the frame. When comparing, the 5 ms merely
            // pace the loop, since the count decides.
            if (poll(&p, 1, want == SIZE_MAX ? 50 : 5) > 0) {
                ssize_t n = recv(k.fd, buf, sizeof(buf), MSG_DONTWAIT);
                if (n < 0)
                    continue;
                if (k.stream)
                    k.pending.insert(k.pending.end(), buf, buf + n);
                else
                    k.datagrams.emplace_back(buf, buf + n);
            } else if (want == SIZE_MAX && queued == 0) {
                return;
            }
        }
    }

    bool tcp;
    RTSP_CLIENT_INFO *s;
    std::vector<Sink> sinks;
    // Lives in the viewer because the connection keeps a pointer to it until it is closed.
    alignas(16) uint8_t record[256] = {};
};

// The name is both the test's suffix and the stem of its golden files. The builder is told the
// transport because the large case adds frames for TCP.
struct WireCase {
    const char *name;
    int videoPayload;
    std::function<std::vector<Frame>(bool tcp)> frames;
};

class Wire : public ::testing::TestWithParam<WireCase> {
protected:
    void SetUp() override { mm_init("LVSVWIRE"); }
};

TEST_P(Wire, BytesAsRecorded)
{
    const WireCase &c = GetParam();
    // UDP twice: with the kernel's segmentation offload and through sendmmsg alone.
    for (int mode : {0, 1, 2}) {
        const bool tcp = mode == 0;
        socketSetUdpSegmentation(mode != 2);
        // Both UDP modes share one golden file, so they must put the same datagrams on the wire.
        // When recording, the second would merely write that file again and is skipped.
        const std::string file = kGolden + "/" + c.name + (tcp ? ".tcp" : ".udp") + ".txt";
        if (recording() && mode == 2)
            continue;
        std::vector<std::string> golden;
        if (!recording()) {
            std::ifstream in(file);
            ASSERT_TRUE(in.good()) << file;
            for (std::string line; std::getline(in, line);)
                golden.push_back(line);
        }
        std::vector<Frame> frames = c.frames(tcp);
        ASSERT_FALSE(frames.empty());
        const uint32_t eid = 77;
        setMediaStatus(RTSP_URL_TYPE_LIVE, 1, eid, 0);
        LVSV_MEDIA_BUF *buf = lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, eid);
        ASSERT_NE(buf, nullptr);
        // Held by pointer so that a viewer keeps its address when the vector grows; its connection
        // points at the record inside it.
        std::vector<std::unique_ptr<WireViewer>> viewers;
        auto join = [&](uint32_t ssrc, uint16_t seq, uint32_t base) {
            viewers.emplace_back(new WireViewer(tcp, c.videoPayload, ssrc, seq, base));
            WireViewer &v = *viewers.back();
            v.s->media = buf;
            v.s->streamId = 0;
            media_client_add(buf, 0, v.s);
        };
        // Keeps the server's output out of the test log; the start of it is shown if lines differ.
        testing::internal::CaptureStdout();
        join(0x11111111u, 100, 0);
        // Six packets use up 65530 to 65535, and the seventh is number 0.
        join(0x22222222u, 65530, 0x12345678u);  // its sequence numbers wrap
        std::vector<std::string> got;
        int videoFrames = 0;
        // Adds one line per sink of each viewer joined so far, including lines for sinks that got
        // nothing, so a frame wrongly sent to a waiting viewer shows as a difference.
        auto take = [&](const std::string &label) {
            for (size_t vi = 0; vi < viewers.size(); vi++) {
                for (Sink &k : viewers[vi]->sinks) {
                    std::string prefix = label + " v" + std::to_string(vi);
                    size_t want = SIZE_MAX;
                    if (!recording()) {
                        // The golden lines come in the order this loop makes them.
                        std::string head = prefix + " " + k.name + " ";
                        const std::string *g = got.size() < golden.size() ? &golden[got.size()] : nullptr;
                        // The golden line at the same position says how much to wait for. If it
                        // belongs to another frame, viewer or sink, nothing is waited for and the
                        // comparison reports it.
                        want = g && g->compare(0, head.size(), head) == 0
                                   ? (k.stream ? fieldOf(*g, "bytes") : fieldOf(*g, "n"))
                                   : 0;
                    }
                    viewers[vi]->collect(k, want);
                    got.push_back(describe(k, prefix));
                    k.pending.clear();
                    k.datagrams.clear();
                }
            }
        };
        for (size_t i = 0; i < frames.size(); i++) {
            const Frame &f = frames[i];
            // Counts video frames alone, so the third viewer joins just before the sixth one,
            // whatever audio lies between. Its timestamp base is 256 ticks short of wrapping,
            // under 3 ms at 90 kHz.
            if (!f.audio && videoFrames++ == 5)
                join(0x33333333u, 0, 0xFFFFFF00u);  // joins late: waits for an intra frame
            RTSPC_STREAM_DATA n;
            memset(&n, 0, sizeof(n));
            n.magic = RTSPC_STREAM_MSG_MARKER;
            n.ch = eid;
            n.frameType = (uint8_t)f.type;
            n.dataSize = (uint32_t)f.data.size();
            n.videoWidth = 320;
            n.videoHeight = 240;
            // The stream clock starts at 100 s: a frame at 1040 ms gets sec 101 and msec 40.
            n.sec = 100 + f.ms / 1000;
            n.msec = (uint16_t)(f.ms % 1000);
            if (f.audio)
                setAudioDataFunc(buf, &n, f.data.data());
            else
                setVideoDataFunc(buf, &n, f.data.data());
            take("f" + std::to_string(i));
        }
        // What the flush sends is recorded under the label "end", apart from the last frame's own
        // lines.
        for (auto &v : viewers)
            rtpFlushHeldVideoPacket(v->s, nullptr);
        take("end");
        for (auto &v : viewers) {
            // Sessions are detached while they still exist; viewers.clear() below frees them, and
            // the media buffers go last.
            media_client_remove(buf, 0, v->s);
            v->s->media = nullptr;
        }
        std::string out = testing::internal::GetCapturedStdout();
        viewers.clear();
        lvsvCleanMediaBuffers();
        if (recording()) {
            std::ofstream o(file);
            for (const std::string &g : got)
                o << g << "\n";
            continue;
        }
        // Offload goes back on ahead of the assertion, which leaves the test function when it
        // fails.
        socketSetUdpSegmentation(1);
        ASSERT_EQ(got.size(), golden.size()) << file;
        int shown = 0;
        for (size_t i = 0; i < got.size(); i++) {
            // Every differing line is counted, but just the first five are printed; the total is
            // reported below.
            if (got[i] != golden[i] && shown++ < 5)
                ADD_FAILURE() << file << " line " << i + 1 << "\n   got " << got[i] << "\n  want " << golden[i];
        }
        EXPECT_EQ(shown, 0) << file << (mode == 2 ? " (sendmmsg)" : "") << ": " << shown << " lines differ\n"
                            << out.substr(0, 4000);
    }
}

// Each case becomes its own test, named like Codecs/Wire.BytesAsRecorded/jpeg, so one codec can be
// run alone.
INSTANTIATE_TEST_SUITE_P(
    Codecs, Wire,
    ::testing::Values(
        WireCase{"h264_pcmu", PMT_H264,
                 [](bool) { return merged(readFixture("h264_320x240"), readFixture("pcmu_8000", true)); }},
        WireCase{"h264_slices", PMT_H264, [](bool) { return readFixture("h264_slices_320x240"); }},
        WireCase{"h264_slice_frames", PMT_H264,
                 [](bool) { return slicesAsFrames(readFixture("h264_slices_320x240")); }},
        WireCase{"h264_large", PMT_H264, largeH264},
        WireCase{"h265", PMT_H265, [](bool) { return readFixture("h265_320x240"); }},
        WireCase{"jpeg", PMT_JPEG, [](bool) { return readFixture("jpeg_320x240"); }},
        WireCase{"jpeg_restart", PMT_JPEG, [](bool) { return readFixture("jpeg_restart_320x240"); }},
        WireCase{"mpeg4", PMT_MP4ES, [](bool) { return readFixture("mpeg4_320x240"); }}),
    [](const ::testing::TestParamInfo<WireCase> &i) { return std::string(i.param.name); });

}  // namespace
