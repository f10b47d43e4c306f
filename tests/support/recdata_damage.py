"""Recorded data as a file-system check leaves it, for the maintenance tools'
tests, fuzz seeds and benchmark, built on recdata.py (the healthy writer):

- healthy frames of every frame type and flag (`sample_frames`), whole trees
  (`healthy_tree`);
- damaged data files (`damaged`): cut files, zeroed blocks, wrong magic, info
  files, junk, times going back, loops whose `offset` + `length` is the
  header's own position, wrapping lengths, 0-byte files;
- lost+found layouts (`lay_out`) with numbered names, reconnected folders,
  FIFOs and links;
- the oracle: what salvage2 writes back for a found file (`expected_rebuild`)
  and the bytes of every summary (".minimap") the builder leaves in a tree
  (`expected_minimaps`), with the record packers the tests use to read them.

The oracle follows the tools' frame rule: a frame counts only when its
payload starts right behind its header, ends inside the file and its time
does not go back.
"""

import os
import random
import stat
import struct

import recdata
from recdata import DATA_FRAMES_OFFSET, FRAME_INFO_SIZE, INFO_HEADER_SIZE, DATA_HEADER_SIZE, Frame, FrameInfo

# ---- summary records ---------------------------------------------------------------

MINIMAP = ".minimap"
REC_HEAD = struct.Struct("<I12x6Q")  # eid, then main, sub, audio, meta, all, lock sizes
SLOT_MASK = recdata.FLAG_V_REC | recdata.FLAG_A_REC | recdata.FLAG_M_REC
# Builder types, top down, with record bytes and slot words.
MONTH, DAY, HOUR, MINUTE = 1, 2, 3, 4
REC_BYTES = {MONTH: 128, DAY: 112, HOUR: 184, MINUTE: 184}
SLOTS = {MONTH: 31, DAY: 24, HOUR: 60, MINUTE: 60}
ARRAY_BYTES = 128 * 1024  # a builder's read and target arrays
BIG = 1 << 47


class Rec:
    """One summary record: eid, the six counters and the slot words."""

    def __init__(self, eid, sizes=(0, 0, 0, 0, 0, 0), slots=None, nslots=60):
        self.eid = eid
        self.sizes = list(sizes)  # main, sub, audio, meta, all, lock
        self.slots = list(slots) if slots is not None else [0] * nslots

    def pack(self, kind):
        raw = REC_HEAD.pack(self.eid, *self.sizes) + struct.pack("<%dH" % SLOTS[kind], *self.slots)
        return raw + b"\0" * (REC_BYTES[kind] - len(raw))

    @classmethod
    def unpack(cls, raw, kind, at=0):
        eid, *sizes = REC_HEAD.unpack_from(raw, at)
        slots = struct.unpack_from("<%dH" % SLOTS[kind], raw, at + REC_HEAD.size)
        return cls(eid, sizes, slots)

    def __repr__(self):
        return "Rec(%d, %r, %r)" % (self.eid, self.sizes, self.slots)


def pack_records(recs, kind):
    return b"".join(r.pack(kind) for r in recs)


def unpack_records(raw, kind):
    n = len(raw) // REC_BYTES[kind]
    return [Rec.unpack(raw, kind, i * REC_BYTES[kind]) for i in range(n)]


# ---- healthy data -------------------------------------------------------------------

# Flags the sample frames carry, beside the recorded bits of their type.
_EXTRA_FLAGS = [0, recdata.FLAG_ALARM, recdata.FLAG_MOTION, recdata.FLAG_LOCK, recdata.FLAG_EVENT,
                recdata.FLAG_VLOSS | recdata.FLAG_IP, recdata.FLAG_ALARM | recdata.FLAG_MOTION | recdata.FLAG_LOCK]


def payload(rng, n):
    return rng.randbytes(n) if n else b""


def sample_frames(start, seconds=60, seed=0, video_fps=2, sub_fps=1, audio_per_sec=2, meta_every=5,
                  video_bytes=(300, 900), audio_bytes=160, only_seconds=None):
    """A channel's frames from `start` on for `seconds` seconds, in time order:
    main and sub video (intra every 4th frame, with picture sizes), audio,
    meta data every `meta_every` seconds, and frames of every flag.
    only_seconds: the seconds of the minute that hold frames (None: all)."""
    rng = random.Random(seed)
    out = []
    k = 0
    for s in range(start, start + seconds):
        if only_seconds is not None and s % 60 not in only_seconds:
            continue
        for i in range(video_fps):
            intra = i == 0 and (s - start) % 4 == 0
            f = Frame(recdata.TYPE_MAIN, recdata.FRAME_TYPE_H264I if intra else recdata.FRAME_TYPE_H264P, s,
                      i * 1000 // max(video_fps, 1), payload(rng, rng.randint(*video_bytes)), 1920, 1080)
            f.flag = recdata.FLAG_V_REC | _EXTRA_FLAGS[k % len(_EXTRA_FLAGS)]
            out.append(f)
            k += 1
        for i in range(sub_fps):
            out.append(Frame(recdata.TYPE_SUB, recdata.FRAME_TYPE_H265P, s, 500 + i, payload(rng, 200), 640, 360))
        for i in range(audio_per_sec):
            out.append(Frame(recdata.TYPE_AUDIO, recdata.FRAME_TYPE_G711, s, i * 1000 // max(audio_per_sec, 1),
                             payload(rng, audio_bytes)))
        if meta_every and (s - start) % meta_every == 0:
            out.append(Frame(recdata.TYPE_META, 32, s, 999, payload(rng, 48)))
    out.sort(key=lambda f: (f.sec, f.msec))
    return out


def data_bytes(eid, start, frames=None, **kw):
    """Bytes of a healthy data file of eid starting at `start` (one minute of sample frames by default)."""
    if frames is None:
        frames = sample_frames(start, **kw)
    data, _, _ = recdata.data_file_bytes(eid, frames, start)
    return data


def healthy_tree(root, channels, minutes, seed=0, **kw):
    """Writes data and info files for each eid of `channels` in each minute
    start time of `minutes`; returns the minute folders written."""
    folders = []
    for t in minutes:
        for eid in channels:
            frames = sample_frames(t, seed=seed + eid * 1000 + t % 100000, **kw)
            recdata.write_minute(root, eid, frames, start=t)
        folders.append(os.path.join(root, recdata.minute_dir(t)))
    return folders


# ---- damage -------------------------------------------------------------------------

def frame_positions(data):
    """Header positions of the frames of a data file as the writer laid them out."""
    out, pos = [], DATA_FRAMES_OFFSET
    while pos + FRAME_INFO_SIZE <= len(data):
        fi = FrameInfo.unpack(data, pos)
        if fi.offset != pos + FRAME_INFO_SIZE:
            break
        out.append(pos)
        pos = fi.offset + fi.length
    return out


def _patch(data, pos, **fields):
    fi = FrameInfo.unpack(data, pos)
    for k, v in fields.items():
        setattr(fi, k, v)
    return data[:pos] + fi.pack() + data[pos + FRAME_INFO_SIZE:]


def damaged(kind, eid=1, start=1481677800, frames=None, seed=0):
    """Bytes of one found file of the given kind:
    healthy, time_back (the tenth frame earlier than the ninth), cut_payload
    (the last frame's payload cut short), cut_header (cut inside a frame
    header), zeroed (a zeroed block over the middle frames), old_magic
    ("OldData"), info_file, junk, loop (a frame whose offset + length is its
    own header's position), wrap (a length that wraps offset + length to the
    header's own position in 32 bits), gap (a payload that starts 16 bytes
    behind its header; the next header is where it always was), empty (0 bytes), short_1087, one_empty_frame_1088."""
    rng = random.Random(seed)
    if kind == "empty":
        return b""
    if kind == "junk":
        return rng.randbytes(5000)
    if kind == "short_1087":
        return data_bytes(eid, start, [])[:DATA_FRAMES_OFFSET] + b"\0" * 31
    if kind == "one_empty_frame_1088":
        return data_bytes(eid, start, [Frame(recdata.TYPE_META, 32, start, 0, b"")])
    if frames is None:
        frames = sample_frames(start, seconds=20, seed=seed)
    data = data_bytes(eid, start, frames)
    pos = frame_positions(data)
    if kind == "healthy":
        return data
    if kind == "info_file":
        return recdata.info_file_bytes(recdata.frame_infos(frames))
    if kind == "old_magic":
        return b"OldData\0" + data[8:]
    if kind == "time_back":
        first = FrameInfo.unpack(data, pos[8])
        return _patch(data, pos[9], sec=first.sec - 1)
    if kind == "cut_payload":
        return data[:-1]
    if kind == "cut_header":
        return data[:pos[-1] + 20]
    if kind == "zeroed":
        a = pos[len(pos) // 2]
        return data[:a] + b"\0" * 4096 + data[a + 4096:]
    if kind == "loop":
        p = pos[5]
        return _patch(data, p, offset=p - 64, length=64)
    if kind == "gap":
        p = pos[5]
        fi = FrameInfo.unpack(data, p)
        return _patch(data, p, offset=fi.offset + 16, length=fi.length - 16)
    if kind == "wrap":
        p = pos[5]
        return _patch(data, p, length=(p - (p + FRAME_INFO_SIZE)) & 0xFFFFFFFF)
    raise ValueError(kind)


# ---- lost+found layouts ---------------------------------------------------------------

def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    """Writes bytes to path, making the folders on the way."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Fifo:
    """A FIFO in lost+found."""


class Link:
    """A symbolic link in lost+found to the given path."""

    def __init__(self, target):
        self.target = target


def numbered(i):
    """The name fsck gives a found entry: "#" and its inode number."""
    return "#%d" % (11 + 13 * i)


def lay_out(lost_found, entries):
    """Makes lost+found from {relative path: bytes, Fifo() or Link(path)};
    folders on the way (reconnected folders) are made. Returns the full paths."""
    out = {}
    for rel, what in entries.items():
        path = os.path.join(lost_found, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(what, Fifo):
            os.mkfifo(path)
        elif isinstance(what, Link):
            os.symlink(what.target, path)
        else:
            with open(path, "wb") as f:
                f.write(what)
        out[rel] = path
    return out


# ---- oracle ---------------------------------------------------------------------------

def walk(data):
    """(end of the consistent part, [(header position, FrameInfo)]) of a data file's bytes."""
    pos, last, out = DATA_FRAMES_OFFSET, None, []
    while pos + FRAME_INFO_SIZE <= len(data):
        fi = FrameInfo.unpack(data, pos)
        body = pos + FRAME_INFO_SIZE
        if fi.offset != body or fi.length > len(data) - body or (last is not None and fi.sec < last):
            break
        out.append((pos, fi))
        last = fi.sec
        pos = body + fi.length
    return pos, out


def expected_rebuild(data):
    """(data bytes, info bytes, eid, start) salvage2 puts back for a found file, or None when it fails."""
    if len(data) <= 1087 or data[:4] == b"dVzQ" or data[:8] != recdata.DATA_MAGIC:
        return None
    end, frames = walk(data)
    eid, start = struct.unpack_from("<II", data, 8)
    info = data[DATA_HEADER_SIZE:DATA_FRAMES_OFFSET] + b"".join(data[p:p + FRAME_INFO_SIZE] for p, _ in frames)
    return data[:end], info, eid, start


def minute_record(data, all_size):
    """The minute record of one data file's bytes, with the given on-disk size."""
    eid = struct.unpack_from("<I", data, 8)[0]
    rec = Rec(eid)
    for _, fi in walk(data)[1]:
        if 1 <= fi.type <= 4:
            rec.sizes[fi.type - 1] += fi.length
        rec.slots[fi.sec % 60] |= fi.flag & SLOT_MASK
    rec.sizes[4] = all_size
    return rec


def _add(a, b):
    if a >= BIG and b >= BIG:
        return a
    return min(a + b, (1 << 64) - 1)


def merge(target, kind, slot, records, src_kind):
    """Merges lower-level records into target (a list) at a slot, bounded as the builder is."""
    cap = ARRAY_BYTES // REC_BYTES[kind]
    for r in records:
        flags = 0
        for s in r.slots[:SLOTS[src_kind]]:
            flags |= s
        t = next((x for x in target if x.eid == r.eid), None)
        if t is None:
            if len(target) >= cap:
                continue
            t = Rec(r.eid, r.sizes, nslots=SLOTS[kind])
            t.slots[slot] = flags
            target.append(t)
        else:
            t.sizes = [_add(a, b) for a, b in zip(t.sizes, r.sizes)]
            t.slots[slot] |= flags


def _is_dir(path):
    try:
        return stat.S_ISDIR(os.lstat(path).st_mode)
    except OSError:
        return False


def _regular(path):
    try:
        st = os.lstat(path)
    except OSError:
        return None
    return st if stat.S_ISREG(st.st_mode) else None


def minute_minimap(folder):
    """Summary bytes the builder writes for a minute folder as it is on disk now, or None (no file)."""
    names = sorted(n for n in os.listdir(folder) if not _is_dir(os.path.join(folder, n)))
    if not names:
        return None
    out = b""
    for n in names:
        if not n.endswith(".data"):
            continue
        st = _regular(os.path.join(folder, n))
        if st is None or st.st_size <= 1087:
            continue
        with open(os.path.join(folder, n), "rb") as f:
            data = f.read()
        if data[:8] != recdata.DATA_MAGIC:
            continue
        info = _regular(os.path.join(folder, n[:-5] + ".info"))
        size = st.st_size + (info.st_size if info else 0) + 184
        out += minute_record(data, size).pack(MINUTE)
    return out


def _read_level(raw, kind):
    if raw is None:
        return []
    whole = (min(len(raw), ARRAY_BYTES) // REC_BYTES[kind]) * REC_BYTES[kind]
    return unpack_records(raw[:whole], kind)


def expected_minimaps(root):
    """{folder: summary bytes} of every summary below root once the builder's
    walk has run, starting from the tree as it is on disk now (existing
    summaries are kept, as the walk keeps them, except a month's days)."""
    out = {}

    def current(folder):
        if folder in out:
            return out[folder]
        p = os.path.join(folder, MINIMAP)
        if os.path.exists(p):
            with open(p, "rb") as f:
                return f.read()
        return None

    def level(folder, kind, src_kind, numbers, slot_of, rebuild=None):
        target = []
        for i in numbers:
            sub = os.path.join(folder, "%02d" % i)
            if not _is_dir(sub):
                continue
            if rebuild:
                out[sub] = rebuild(sub)
            merge(target, kind, slot_of(i), _read_level(current(sub), src_kind), src_kind)
        return pack_records(target, kind)

    def day_build(day):
        return level(day, DAY, HOUR, range(24), lambda i: i)

    months = sorted(n for n in os.listdir(root) if recdata.MONTH_DIR_RE.match(n) and _is_dir(os.path.join(root, n)))
    for m in months:
        month = os.path.join(root, m)
        for d in range(1, 32):
            day = os.path.join(month, "%02d" % d)
            if not _is_dir(day):
                continue
            for h in range(24):
                hour = os.path.join(day, "%02d" % h)
                if not _is_dir(hour):
                    continue
                for mi in range(60):
                    minute = os.path.join(hour, "%02d" % mi)
                    if _is_dir(minute) and current(minute) is None:
                        built = minute_minimap(minute)
                        if built is not None:
                            out[minute] = built
                if current(hour) is None:
                    out[hour] = level(hour, HOUR, MINUTE, range(60), lambda i: i)
            if current(day) is None:
                out[day] = day_build(day)
        if current(month) is None:
            out[month] = level(month, MONTH, DAY, range(1, 32), lambda i: i - 1, rebuild=day_build)
    full = minimaps_on_disk(root)
    full.update(out)
    return full


def minimaps_on_disk(root):
    """{folder: summary bytes} of every ".minimap" below root."""
    out = {}
    for dirpath, _, files in os.walk(root):
        if MINIMAP in files:
            with open(os.path.join(dirpath, MINIMAP), "rb") as f:
                out[dirpath] = f.read()
    return out


# ---- fuzz seeds and the benchmark's lost+found ----------------------------------------

def benchmark_lost_found(folder, total_bytes, file_bytes=32 << 20, channels=16, start=1481677800, seed=0):
    """Fills folder with numbered healthy data files of about file_bytes each
    (about total_bytes in all), as a check leaves a disk whose folder entries
    were lost; returns (files, bytes)."""
    rng = random.Random(seed)
    block = rng.randbytes(1 << 20)
    os.makedirs(folder, exist_ok=True)
    n, written = 0, 0
    while written < total_bytes:
        eid, t = n % channels + 1, start + 60 * (n // channels)
        frames, size, k = [], DATA_FRAMES_OFFSET, 0
        while size < file_bytes:
            sec = t + min(59, k * 60 * 64 * 1024 // file_bytes)
            if k % 10 == 9:
                f = Frame(recdata.TYPE_AUDIO, recdata.FRAME_TYPE_G711, sec, 0, block[:320])
            else:
                length = 40000 + (k * 7919) % 60000
                at = (k * 104729) % (len(block) - length)
                f = Frame(recdata.TYPE_MAIN, recdata.FRAME_TYPE_H264P, sec, k % 1000, block[at:at + length], 1920, 1080)
            frames.append(f)
            size += FRAME_INFO_SIZE + len(f.data)
            k += 1
        data = data_bytes(eid, t, frames)
        with open(os.path.join(folder, numbered(n)), "wb") as f:
            f.write(data)
        written += len(data)
        n += 1
    return n, written


def fuzz_seeds():
    """{fuzz target: {seed name: bytes}} of the tools' fuzz targets."""
    start = 1481677800
    small = sample_frames(start, seconds=12, seed=3, video_bytes=(40, 90), audio_bytes=16)
    walk_seeds = {k: damaged(k, 5, start, small if k not in ("short_1087", "one_empty_frame_1088") else None)
                  for k in ("healthy", "time_back", "cut_payload", "cut_header", "zeroed", "loop", "wrap", "gap",
                            "short_1087", "one_empty_frame_1088")}
    minute = [minute_record(damaged("healthy", e, start, small), 5000 + e) for e in (1, 2, 7)]
    big = Rec(9, [BIG, BIG + 1, 1, (1 << 64) - 1, BIG * 2, 0], nslots=60)
    hour, day, month = [], [], []
    merge(hour, HOUR, 10, minute + [big], MINUTE)
    merge(day, DAY, 1, hour, HOUR)
    merge(month, MONTH, 13, day, DAY)
    minimap_seeds = {
        "minute": bytes([MINUTE, 10]) + pack_records(minute + [big], MINUTE),
        "hour": bytes([HOUR, 1]) + pack_records(hour, HOUR),
        "day": bytes([DAY, 14]) + pack_records(day, DAY),
        "month": bytes([MONTH, 0]) + pack_records(month, MONTH),
        "odd_size": bytes([MINUTE, 3]) + pack_records(minute, MINUTE)[:-7],
    }
    tool_seeds = {
        "month": bytes([0]) + pack_records(month, MONTH),
        "day": bytes([1]) + pack_records(day, DAY),
        "hour": bytes([2]) + pack_records(hour, HOUR),
        "minute_sz_err": bytes([3]) + pack_records([Rec(4, [10, 0, 0, 0, 1, 0], [0x700] * 60)], MINUTE),
    }
    infos = recdata.frame_infos(small[:3])
    info_seeds = {
        "three_frames": recdata.info_file_bytes(infos),
        "hundred_bytes": recdata.info_file_bytes(infos)[:100],
        "partial_record": recdata.info_file_bytes(infos)[:1024 + 40],
    }
    return {"fuzz_frame_walk": walk_seeds, "fuzz_minimap_read": minimap_seeds,
            "fuzz_tool_summary": tool_seeds, "fuzz_tool_info": info_seeds}
