/*
 * Turns a recorded RTP stream into frames a test can inspect. A replay is read from a .rtp and a
 * .caps file, written into a client's SDP records, then fed packet by packet. The frames the
 * depacketisers save on the way are copied into one process-wide vector. All clients share that
 * vector and it grows until it is cleared, so a test that counts frames must clear it first.
 */
#include "depack_sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {
std::vector<SinkFrame> g_frames;

void fillTime(LIBRTSPC_INFO_STRU *client, const RTSP_SUBSESSION_PARA *m, UINT32 ts, struct timeval *tv)
{
    (void)client;
    // A record whose clock was not filled in holds zero, so 90000 is used instead and the
    // divisions below stay defined.
    unsigned rate = m->fRTPTimestampFrequency ? m->fRTPTimestampFrequency : 90000;
    tv->tv_sec = ts / rate;
    // The remainder is widened before the multiplication, which would overflow 32 bits from 4295
    // ticks on. At 90000, ts 135000 gives 1 s and 45000 * 1000000 / 90000 = 500000 us.
    tv->tv_usec = (long)((UINT64)(ts % rate) * 1000000 / rate);
}
} // namespace

std::vector<SinkFrame> &sinkFrames()
{
    return g_frames;
}

void sinkClear()
{
    g_frames.clear();
}

int rtspc_saveVideo(LIBRTSPC_INFO_STRU *client, int size, const char *data, int frametype, int framerate, int width,
                    int height, int sec, int msec, int src_sec, int src_msec)
{
    (void)client;
    SinkFrame f{false, frametype, framerate, width, height, sec, msec, src_sec, src_msec, {}};
    // The frame owns its bytes, so it stays valid when the caller reuses the buffer.
    f.data.assign((const UINT8 *)data, (const UINT8 *)data + size);
    g_frames.push_back(std::move(f));
    return 0;
}

int rtspc_saveAudio(LIBRTSPC_INFO_STRU *client, int size, const char *data, int sec, int msec, int src_sec,
                    int src_msec)
{
    (void)client;
    // Audio has no frame rate or picture size, so those three fields are zero.
    SinkFrame f{true, 16, 0, 0, 0, sec, msec, src_sec, src_msec, {}};
    f.data.assign((const UINT8 *)data, (const UINT8 *)data + size);
    g_frames.push_back(std::move(f));
    return 0;
}

int librtspc_GetVideoTimeFromTimestamp(LIBRTSPC_INFO_STRU *client, UINT32 timestamp, struct timeval *tv)
{
    fillTime(client, &client->rtspPara.sdp_para.video_para, timestamp, tv);
    return 0;
}

int librtspc_GetAudioTimeFromTimestamp(LIBRTSPC_INFO_STRU *client, UINT32 timestamp, struct timeval *tv)
{
    fillTime(client, &client->rtspPara.sdp_para.audio_para, timestamp, tv);
    return 0;
}

void ClientDeleter::operator()(LIBRTSPC_INFO_STRU *c) const
{
    free(c);
}

ClientPtr newClient()
{
    // No constructor runs: zero bytes are the whole initial state. Memory from calloc must go back
    // through free, hence the custom deleter.
    return ClientPtr((LIBRTSPC_INFO_STRU *)calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
}

std::vector<UINT8> base64Decode(const std::string &text)
{
    std::vector<UINT8> out;
    unsigned acc = 0;
    int bits = 0;
    // Characters outside the alphabet, '=' padding and line breaks included, are skipped, so
    // decoding never fails. Fewer than 8 bits left at the end are dropped.
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else
            continue;
        // The accumulator is never masked: old bits move out at the top and the cast to UINT8 cuts
        // the rest. "TWE=" gives 19, 22, 4: 1238 >> 4 is 77 ('M'), then 79236 >> 2 cut to a byte
        // is 97 ('a').
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back((UINT8)(acc >> bits));
        }
    }
    return out;
}

bool loadReplay(const std::string &path, Replay *r)
{
    std::ifstream in(path + ".rtp", std::ios::binary);
    if (!in)
        return false;
    std::vector<UINT8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 2 <= bytes.size();) {
        // Each packet follows its length in two bytes, high byte first: 00 0C announces 12 bytes.
        // A length that runs past the end fails the load, with the earlier packets already in r.
        size_t n = (bytes[i] << 8) | bytes[i + 1];
        if (i + 2 + n > bytes.size())
            return false;
        r->packets.emplace_back(bytes.begin() + i + 2, bytes.begin() + i + 2 + n);
        i += 2 + n;
    }
    // A .caps file that cannot be opened is no error: the loop reads no line and r keeps its
    // defaults.
    std::ifstream caps(path + ".caps");
    std::string line;
    while (std::getline(caps, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The split is at the first '=', so base64 padding at the end of a value is kept.
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "payload")
            r->payload = std::stoi(v);
        else if (k == "encoding-name")
            r->encoding = v;
        else if (k == "clock-rate")
            r->clockRate = std::stoi(v);
        else if (k == "channels")
            r->channels = std::stoi(v);
        else if (k == "sprop-parameter-sets")
            r->spropSets = v;
        else if (k == "sprop-vps")
            r->spropVps = v;
        else if (k == "sprop-sps")
            r->spropSps = v;
        else if (k == "sprop-pps")
            r->spropPps = v;
    }
    return !r->packets.empty();
}

namespace {
// A parameter set from the SDP into a record field, behind a start code.
void putSet(char *field, int *len, const std::vector<UINT8> &set)
{
    memcpy(field, RTSPC_START_CODE, RTSPC_START_CODE_LEN);
    memcpy(field + RTSPC_START_CODE_LEN, set.data(), set.size());
    *len = (int)set.size() + RTSPC_START_CODE_LEN;
}
} // namespace

void configureClient(LIBRTSPC_INFO_STRU *c, const Replay &r)
{
    RTSP_SDP_PARA *sdp = &c->rtspPara.sdp_para;
    // Any encoding other than these three goes into the video record.
    bool audio = r.encoding == "L16" || r.encoding == "PCMU" || r.encoding == "PCMA";
    RTSP_SUBSESSION_PARA *m = audio ? &sdp->audio_para : &sdp->video_para;
    m->enable = 1;
    m->payload = r.payload;
    m->fRTPPayloadFormat = (UINT8)r.payload;
    m->clock_rate = r.clockRate;
    // fillTime divides by this field.
    m->fRTPTimestampFrequency = (UINT32)r.clockRate;
    m->frame_rate = 25;
    snprintf(m->fCodecName, sizeof m->fCodecName, "%s", r.encoding.c_str());
    if (r.encoding == "H265")
        m->encode_type = VIDEO_VIDEO_ENC_H265;
    else if (r.encoding == "MP4V-ES")
        m->encode_type = VIDEO_VIDEO_ENC_MPEG4;
    else if (r.encoding == "JPEG")
        m->encode_type = VIDEO_VIDEO_ENC_MJPEG;
    else if (r.encoding == "L16")
        m->encode_type = r.channels == 2 ? AUDIO_AUDIO_ENC_L16C2 : AUDIO_AUDIO_ENC_L16C1;
    else
        m->encode_type = 0;
    auto comma = r.spropSets.find(',');
    if (comma != std::string::npos) {
        putSet(m->sps, &m->spsLen, base64Decode(r.spropSets.substr(0, comma)));
        putSet(m->pps, &m->ppsLen, base64Decode(r.spropSets.substr(comma + 1)));
    }
    // The three sets are taken only together, and they replace an sps and pps stored above.
    if (!r.spropVps.empty() && !r.spropSps.empty() && !r.spropPps.empty()) {
        putSet(m->vps, &m->vpsLen, base64Decode(r.spropVps));
        putSet(m->sps, &m->spsLen, base64Decode(r.spropSps));
        putSet(m->pps, &m->ppsLen, base64Decode(r.spropPps));
    }
    snprintf(c->rtspPara.ip_addr, sizeof c->rtspPara.ip_addr, "127.0.0.1");
    c->dwEID = 7;
}

void feed(LIBRTSPC_INFO_STRU *c, const std::vector<UINT8> &packet)
{
    std::vector<UINT8> copy(packet);
    // data() of an empty vector is unspecified, so an empty packet is passed as an explicit null
    // with length 0.
    librtspc_RtpGetHeader(c, 1, copy.empty() ? nullptr : copy.data(), (int)copy.size());
}

void feedAll(LIBRTSPC_INFO_STRU *c, const Replay &r)
{
    for (auto &p : r.packets)
        feed(c, p);
}
