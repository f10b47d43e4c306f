// Builders of the mobile recorders' streams for the tests, the fuzz seeds
// and the benchmark: live packets in HTTP chunks, playback packets, and the
// GPS and g-sensor records. The layouts are those of libtravik.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace travik_build {

inline std::string be(uint32_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; i--)
        s += (char)((v >> (8 * i)) & 0xFF);
    return s;
}

inline std::string le(uint32_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)((v >> (8 * i)) & 0xFF);
    return s;
}

const uint32_t kMagic = 0x52A7A752u;

// A live video packet: packet header, video header, frame.
inline std::string liveVideo(int ch, int stream, int frameType, uint32_t sec, uint32_t msec, const std::string &data,
                             int width = 320, int height = 240, uint32_t magic = kMagic)
{
    return be(magic, 4) + be(1, 1) + be(23, 4) + be(sec, 4) + be(msec, 4) + be((uint32_t)data.size(), 4) +
           be((uint32_t)width, 2) + be((uint32_t)height, 2) + be(0, 2) + be((uint32_t)ch, 1) +
           be((uint32_t)stream, 1) + be(0, 1) + be((uint32_t)frameType, 1) + be(0, 1) + data;
}

// A live audio packet: packet header, audio header, G.711 bytes.
inline std::string liveAudio(int ch, uint32_t sec, uint32_t msec, const std::string &data)
{
    return be(kMagic, 4) + be(2, 1) + be(14, 4) + be(sec, 4) + be(msec, 4) + be((uint32_t)data.size(), 4) +
           be(0, 1) + be((uint32_t)ch, 1) + data;
}

// One HTTP chunk around payload.
inline std::string chunk(const std::string &payload)
{
    char head[16];
    snprintf(head, sizeof head, "%zx\r\n", payload.size());
    return head + payload + "\r\n";
}

inline std::string pbHeader(int flag, uint32_t audioLen, uint32_t metaLen, uint32_t videoLen)
{
    return be((uint32_t)flag, 1) + be(0, 1) + be(audioLen, 2) + be(metaLen, 2) + be(videoLen, 4);
}

inline std::string pbVideoHeader(int ch, int type, uint32_t sec, uint32_t msec, int width = 320, int height = 240)
{
    return be((uint32_t)ch, 1) + be((uint32_t)type, 1) + be(msec, 2) + be(sec, 4) + be(0, 4) + be(0, 2) + be(0, 1) +
           be(0, 1) + be((uint32_t)width, 2) + be((uint32_t)height, 2) + be(0, 4) + be(0, 4) + be(0, 1) +
           std::string(3, '\0');
}

// A playback video frame: its header packet, then the frame in pieces
// pieces (middle pieces flag 0, the last one 0x40).
inline std::string pbVideo(int ch, int type, uint32_t sec, uint32_t msec, const std::string &data, int pieces = 1,
                           int width = 320, int height = 240)
{
    std::string out = pbHeader(0x80, 0, 0, 32) + pbVideoHeader(ch, type, sec, msec, width, height);
    size_t step = (data.size() + (size_t)pieces - 1) / (size_t)pieces;
    for (size_t at = 0; at < data.size(); at += step) {
        size_t n = data.size() - at < step ? data.size() - at : step;
        out += pbHeader(at + n >= data.size() ? 0x40 : 0, 0, 0, (uint32_t)n) + data.substr(at, n);
    }
    return out;
}

// A playback audio block: channel, codec, G.711 bytes.
inline std::string pbAudio(int ch, const std::string &data)
{
    return pbHeader(0, (uint32_t)data.size() + 2, 0, 0) + be((uint32_t)ch, 1) + be(0, 1) + data;
}

inline std::string pbMeta(int type, int ch, const std::string &record)
{
    return pbHeader(0, 0, (uint32_t)record.size() + 2, 0) + be((uint32_t)type, 1) + be((uint32_t)ch, 1) + record;
}

// GPS record (32 bytes, little-endian) with each field's value derived from base.
inline std::string gps(uint32_t base)
{
    std::string r = le(base + 1, 4) + le(base + 2, 4) + le(base + 3, 4) + le(base + 4, 4) + le(base + 5, 2) +
                    le(base + 6, 2) + le(base + 7, 2);
    for (uint32_t i = 8; i <= 14; i++)
        r += le((base + i) & 0xFF, 1);
    return r + std::string(3, '\0');
}

inline std::string gsensor(int x, int xd, int y, int yd, int z, int zd)
{
    return le((uint32_t)x, 1) + le((uint32_t)xd, 1) + le((uint32_t)y, 1) + le((uint32_t)yd, 1) + le((uint32_t)z, 1) +
           le((uint32_t)zd, 1);
}

}  // namespace travik_build
