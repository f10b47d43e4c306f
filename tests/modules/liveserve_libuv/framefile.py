"""Frame fixture files of the RTSP server tests: per frame a little-endian
header {uint32 length, uint8 frame type, uint32 time in ms from the start}
followed by the frame bytes (fixtures/make_fixtures.py writes them)."""

import struct

HEADER = struct.Struct("<IBI")


def write(path, frames):
    with open(path, "wb") as f:
        for ftype, ms, data in frames:
            f.write(HEADER.pack(len(data), ftype, ms) + data)


def read(path):
    """[(frame type, ms, bytes)]"""
    out = []
    with open(path, "rb") as f:
        data = f.read()
    i = 0
    while i + HEADER.size <= len(data):
        n, ftype, ms = HEADER.unpack_from(data, i)
        i += HEADER.size
        out.append((ftype, ms, data[i:i + n]))
        i += n
    return out
