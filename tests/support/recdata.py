"""Recorded-data folders as the recorder module writes them, for tests and
their stand-ins: write a channel's frames into a tree of minute folders, and
read a tree back.

Layout under a recording root (all numbers little-endian, times in seconds
since 1970 UTC):

    YYYY_MM/DD/HH/MM/chNNN.data   DATA_FILE_HEADER (32), INFO_HEADER (1024),
                                  then per frame FS_FRAME_INFO (32) + payload
    YYYY_MM/DD/HH/MM/chNNN.info   INFO_HEADER (1024), then one FS_FRAME_INFO
                                  per frame, the same 32 bytes as in the data file

NNN is the recording entry id (eid). A minute folder holds the frames whose
`sec` falls in that minute (UTC).

    import recdata
    frames = recdata.clip(recdata.read_fixture("h264_320x240"), recdata.read_fixture("pcmu_8000"),
                          start=1700000000, seconds=60)
    recdata.write_channel(root, 3, frames)          # the minute folders of eid 3
    for info, payload in recdata.read_channel(root, 3):
        ...

The byte builders (`data_file_bytes`, `info_file_bytes`, `FrameInfo.pack`)
are there for tests that damage files on purpose.
"""

import calendar
import os
import re
import struct
import sys
import time
from dataclasses import dataclass, field, replace
from typing import List, Optional

# ---- records ----------------------------------------------------------------------

DATA_MAGIC = b"NewData\0"
INFO_BLOCK_MARK = 0x517A5664  # an info file's first bytes read "dVzQ"
INFO_VERSION = 1

DATA_HEADER_SIZE = 32
INFO_HEADER_SIZE = 1024
FRAME_INFO_SIZE = 32
DATA_FRAMES_OFFSET = DATA_HEADER_SIZE + INFO_HEADER_SIZE  # 1056

MINUTE_DIR_FMT = "%04u_%02u/%02u/%02d/%02d"
DATA_FILE_FMT = "ch%03d.data"
INFO_FILE_FMT = "ch%03d.info"
MONTH_DIR_RE = re.compile(r"^[1-2][09][0-9][0-9]_[0-1][0-9]$")

# FS_FRAME_INFO.type
TYPE_MAIN, TYPE_SUB, TYPE_AUDIO, TYPE_META = 1, 2, 3, 4

# FS_REC_FLAG bits
FLAG_ALARM = 0x0001
FLAG_EVENT = 0x0002
FLAG_MOTION = 0x0004
FLAG_VLOSS = 0x0008
FLAG_LOCK = 0x0010
FLAG_IP = 0x0020
FLAG_V_REC = 0x0100
FLAG_A_REC = 0x0200
FLAG_M_REC = 0x0400

# Frame-type codes carried in type2 (the RTSP server reads type2 as the frame type).
FRAME_TYPE_JPEG = 2
FRAME_TYPE_MPEG4I, FRAME_TYPE_MPEG4P = 4, 5
FRAME_TYPE_H264I, FRAME_TYPE_H264P = 6, 7
FRAME_TYPE_H265I, FRAME_TYPE_H265P = 8, 9
FRAME_TYPE_G711 = 16
INTRA_TYPES = (0, FRAME_TYPE_JPEG, FRAME_TYPE_MPEG4I, FRAME_TYPE_H264I, FRAME_TYPE_H265I)

_FRAME_INFO = struct.Struct("<BBHIHHHIII2s4s")
_DATA_HEADER = struct.Struct("<8sII16s")
assert _FRAME_INFO.size == FRAME_INFO_SIZE and _DATA_HEADER.size == DATA_HEADER_SIZE

# INFO_HEADER fields at their offsets: mark 0, version 4, v_count1 62, v_count2 64, a_count 66, m_count 68.
_INFO_MARK = struct.Struct("<II")
_INFO_COUNTS = struct.Struct("<HHHH")
_INFO_COUNTS_AT = 62


@dataclass
class FrameInfo:
    """FS_FRAME_INFO, the 32-byte frame index record."""
    type: int = TYPE_MAIN
    type2: int = 0       # frame sub-type: the frame-type code
    flag: int = 0        # FS_REC_FLAG
    sec: int = 0
    msec: int = 0
    width: int = 0
    height: int = 0
    length: int = 0      # payload bytes
    offset: int = 0      # payload position in the data file (the byte after this header)
    seq: int = 0         # source time, seconds
    src_msec: int = 0    # source time, milliseconds (bytes 26-27)

    def pack(self):
        return _FRAME_INFO.pack(self.type, self.type2, self.flag, self.sec, self.msec, self.width, self.height,
                                self.length, self.offset, self.seq, struct.pack("<H", self.src_msec), b"\0" * 4)

    @classmethod
    def unpack(cls, raw, at=0):
        t, t2, flag, sec, msec, w, h, length, offset, seq, src, _ = _FRAME_INFO.unpack_from(raw, at)
        return cls(t, t2, flag, sec, msec, w, h, length, offset, seq, struct.unpack("<H", src)[0])


@dataclass
class Frame:
    """One recorded frame before it is written: its times, kind and bytes."""
    type: int            # TYPE_MAIN, TYPE_SUB, TYPE_AUDIO or TYPE_META
    type2: int           # frame-type code
    sec: int
    msec: int
    data: bytes
    width: int = 0
    height: int = 0
    flag: Optional[int] = None  # None: FLAG_V_REC for video, FLAG_A_REC for audio, FLAG_M_REC for meta data
    src_sec: Optional[int] = None   # None: the frame time
    src_msec: Optional[int] = None

    @property
    def ms(self):
        """The frame time in milliseconds."""
        return self.sec * 1000 + self.msec

    def is_intra(self):
        return self.type in (TYPE_MAIN, TYPE_SUB) and self.type2 in INTRA_TYPES


def default_flag(frame_type):
    return {TYPE_MAIN: FLAG_V_REC, TYPE_SUB: FLAG_V_REC, TYPE_AUDIO: FLAG_A_REC, TYPE_META: FLAG_M_REC}.get(
        frame_type, 0)


@dataclass
class InfoHeader:
    mark: int = INFO_BLOCK_MARK
    version: int = INFO_VERSION
    v_count1: int = 0
    v_count2: int = 0
    a_count: int = 0
    m_count: int = 0
    raw: bytes = field(default=b"", repr=False)  # all 1024 bytes as read


def info_header(infos, version=INFO_VERSION):
    """The 1024-byte INFO_HEADER counting the frames of a file (each count capped at 65535)."""
    counts = [0, 0, 0, 0]
    for i in infos:
        if 1 <= i.type <= 4:
            counts[i.type - 1] += 1
    raw = bytearray(INFO_HEADER_SIZE)
    _INFO_MARK.pack_into(raw, 0, INFO_BLOCK_MARK, version)
    _INFO_COUNTS.pack_into(raw, _INFO_COUNTS_AT, *(min(c, 0xFFFF) for c in counts))
    return bytes(raw)


def parse_info_header(raw):
    mark, version = _INFO_MARK.unpack_from(raw, 0)
    v1, v2, a, m = _INFO_COUNTS.unpack_from(raw, _INFO_COUNTS_AT)
    return InfoHeader(mark, version, v1, v2, a, m, bytes(raw[:INFO_HEADER_SIZE]))


def data_header(eid, start):
    return _DATA_HEADER.pack(DATA_MAGIC, eid, start, b"\0" * 16)


# ---- paths ------------------------------------------------------------------------

def minute_dir(t):
    """The minute folder of time t relative to the root: "YYYY_MM/DD/HH/MM" (UTC)."""
    g = time.gmtime(int(t))
    return MINUTE_DIR_FMT % (g.tm_year, g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min)


def minute_time(rel):
    """The start time of a minute folder given by its relative path, or None when it is not one."""
    parts = rel.strip("/").split("/")
    if len(parts) != 4 or not MONTH_DIR_RE.match(parts[0]) or not all(re.match(r"^\d\d$", p) for p in parts[1:]):
        return None
    try:
        year, month = int(parts[0][:4]), int(parts[0][5:])
        return calendar.timegm((year, month, int(parts[1]), int(parts[2]), int(parts[3]), 0))
    except (ValueError, OverflowError):
        return None


def data_path(root, t, eid):
    return os.path.join(root, minute_dir(t), DATA_FILE_FMT % eid)


def info_path(root, t, eid):
    return os.path.join(root, minute_dir(t), INFO_FILE_FMT % eid)


# ---- writing ----------------------------------------------------------------------

def frame_infos(frames):
    """The FS_FRAME_INFO of each frame as it lies in a data file of these frames."""
    out, pos = [], DATA_FRAMES_OFFSET
    for f in frames:
        flag = default_flag(f.type) if f.flag is None else f.flag
        out.append(FrameInfo(f.type, f.type2, flag, f.sec, f.msec, f.width, f.height, len(f.data),
                             pos + FRAME_INFO_SIZE, f.sec if f.src_sec is None else f.src_sec,
                             f.msec if f.src_msec is None else f.src_msec))
        pos += FRAME_INFO_SIZE + len(f.data)
    return out


def data_file_bytes(eid, frames, start=None):
    """(data file bytes, info file bytes, [FrameInfo]) of one channel's frames;
    start (default: the first frame's second) goes into the data file header."""
    infos = frame_infos(frames)
    if start is None:
        start = frames[0].sec if frames else 0
    head = info_header(infos)
    body = b"".join(i.pack() + f.data for i, f in zip(infos, frames))
    return data_header(eid, start) + head + body, info_file_bytes(infos, head), infos


def info_file_bytes(infos, head=None):
    return (head or info_header(infos)) + b"".join(i.pack() for i in infos)


def write_minute(root, eid, frames, start=None):
    """Writes one minute folder's data and info files for eid (the folder of
    the first frame's time, or of start); returns (data path, info path)."""
    t = start if start is not None else frames[0].sec
    data, info, _ = data_file_bytes(eid, frames, start)
    folder = os.path.join(root, minute_dir(t))
    os.makedirs(folder, exist_ok=True)
    paths = (os.path.join(folder, DATA_FILE_FMT % eid), os.path.join(folder, INFO_FILE_FMT % eid))
    for path, content in zip(paths, (data, info)):
        with open(path, "wb") as f:
            f.write(content)
    return paths


def write_channel(root, eid, frames):
    """Writes a channel's frames (in time order) into the minute folders of
    their times; returns the minute folders written, in order."""
    folders, chunk, minute = [], [], None
    for f in list(frames) + [None]:
        m = None if f is None else f.sec // 60
        if chunk and m != minute:
            write_minute(root, eid, chunk)
            folders.append(os.path.join(root, minute_dir(chunk[0].sec)))
            chunk = []
        if f is not None:
            chunk.append(f)
            minute = m
    return folders


# ---- frames from the fixtures -------------------------------------------------------

def fixture_dir():
    src = os.environ.get("ZUR_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    return os.path.join(src, "tests", "modules", "liveserve_libuv", "fixtures")


def read_fixture(name):
    """[(frame type, ms from the start, bytes)] of a fixture of the RTSP server tests (H.264, H.265, JPEG,
    MPEG-4 video, G.711 audio) by name, for example "h264_320x240" or "pcmu_8000"."""
    here = os.path.dirname(fixture_dir())
    if here not in sys.path:
        sys.path.insert(0, here)
    import framefile
    return framefile.read(os.path.join(fixture_dir(), name + ".frames"))


def _timeline(frames, period_ms, start_ms, end_ms):
    if not frames:
        return
    loop = 0
    while True:
        for ftype, ms, data in frames:
            t = start_ms + loop * period_ms + ms
            if t >= end_ms:
                return
            yield t, ftype, data
        loop += 1


def clip(video, audio=None, start=0, seconds=60, width=320, height=240, fps=25, audio_ms=20, stream=0):
    """A recorded clip of the given length from fixture frames (as read_fixture
    gives them), each looped at its own period: video frames as main (stream
    0) or sub (stream 1) video, audio as audio frames; in time order."""
    start_ms, end_ms = int(start) * 1000, (int(start) + int(seconds)) * 1000
    out = []
    vtype = TYPE_SUB if stream == 1 else TYPE_MAIN
    if video:
        period = video[-1][1] + 1000 // fps
        for t, ftype, data in _timeline(video, period, start_ms, end_ms):
            out.append(Frame(vtype, ftype, t // 1000, t % 1000, data, width, height))
    if audio:
        period = audio[-1][1] + audio_ms
        for t, ftype, data in _timeline(audio, period, start_ms, end_ms):
            out.append(Frame(TYPE_AUDIO, ftype, t // 1000, t % 1000, data))
    out.sort(key=lambda f: (f.ms, f.type == TYPE_AUDIO))
    return out


# ---- reading ----------------------------------------------------------------------

@dataclass
class DataFile:
    eid: int
    start: int
    magic: bytes
    info: InfoHeader
    frames: List  # [(FrameInfo, payload bytes)]


def read_info(path):
    """(InfoHeader, [FrameInfo]) of an info file; a partial last record is left out."""
    with open(path, "rb") as f:
        raw = f.read()
    head = parse_info_header(raw)
    n = (len(raw) - INFO_HEADER_SIZE) // FRAME_INFO_SIZE if len(raw) >= INFO_HEADER_SIZE else 0
    return head, [FrameInfo.unpack(raw, INFO_HEADER_SIZE + k * FRAME_INFO_SIZE) for k in range(n)]


def read_data(path):
    """A data file's headers and its frames; reading stops at the first frame
    whose payload does not lie in the file or whose time goes back."""
    with open(path, "rb") as f:
        raw = f.read()
    magic, eid, start, _ = _DATA_HEADER.unpack_from(raw, 0)
    head = parse_info_header(raw[DATA_HEADER_SIZE:DATA_FRAMES_OFFSET])
    frames, pos, last = [], DATA_FRAMES_OFFSET, None
    while pos + FRAME_INFO_SIZE <= len(raw):
        info = FrameInfo.unpack(raw, pos)
        body = pos + FRAME_INFO_SIZE
        if info.offset < body or info.offset + info.length > len(raw) or (last is not None and info.sec < last):
            break
        frames.append((info, raw[info.offset:info.offset + info.length]))
        last = info.sec
        pos = info.offset + info.length
    return DataFile(eid, start, magic, head, frames)


def list_minutes(root):
    """[(minute start time, folder)] of every minute folder under root, in time order."""
    out = []
    for month in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        if not MONTH_DIR_RE.match(month):
            continue
        for dirpath, dirnames, _ in os.walk(os.path.join(root, month)):
            dirnames.sort()
            rel = os.path.relpath(dirpath, root)
            t = minute_time(rel.replace(os.sep, "/"))
            if t is not None:
                out.append((t, dirpath))
    out.sort()
    return out


def _folders_since(root, since):
    """The minute folders from the minute of `since` on (all of them when None)."""
    first = None if since is None else int(since) // 60 * 60
    return [folder for t, folder in list_minutes(root) if first is None or t >= first]


def read_channel(root, eid, since=None):
    """[(FrameInfo, payload)] of a channel across its minute folders in time
    order, from the minute of `since` on (all of them when None)."""
    out = []
    for folder in _folders_since(root, since):
        path = os.path.join(folder, DATA_FILE_FMT % eid)
        if os.path.exists(path):
            out.extend(read_data(path).frames)
    return out


def with_times(frames, shift):
    """The frames moved by shift seconds (a second clip after the first, for example)."""
    return [replace(f, sec=f.sec + shift) for f in frames]


def read_channel_by_info(root, eid, since=None):
    """Like read_channel, but as a player reads a channel: the frame records
    come from each minute's info file and only the payloads from its data
    file. A record whose payload does not lie in the data file ends that
    minute."""
    out = []
    for folder in _folders_since(root, since):
        info = os.path.join(folder, INFO_FILE_FMT % eid)
        data = os.path.join(folder, DATA_FILE_FMT % eid)
        if not (os.path.exists(info) and os.path.exists(data)):
            continue
        with open(data, "rb") as f:
            raw = f.read()
        for rec in read_info(info)[1]:
            if rec.offset < DATA_FRAMES_OFFSET + FRAME_INFO_SIZE or rec.offset + rec.length > len(raw):
                break
            out.append((rec, raw[rec.offset:rec.offset + rec.length]))
    return out
