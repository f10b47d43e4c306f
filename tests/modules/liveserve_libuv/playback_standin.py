"""Stand-in for the two modules outside the system that recorded playback
needs: MODULE_MAIN's side of the playback exchange with mod_liveserve, and
the playback module, which reads a recorded-data tree and puts its frames
into the remote-playback area of shared memory.

It joins a LiveSystem's MODULE_MAIN client (module 1):

    pb = PlaybackStandin(system, root)           # root: a tree written with recdata
    session = pb.open(eid=3, stream=0, start=t)   # prepare -> playback id -> session
    pb.control(session, "play")                   # as the web client asks through MODULE_MAIN
    ... viewers on system.playback_url(session) ...
    pb.control(session, "pause"); pb.control(session, "seek", time=t + 30)
    pb.close()

MODULE_MAIN's side: each LVSV_MAIN_GET_PLAYBACK_ID is answered with
MAIN_LVSV_PLAYBACK_ID and the next free playback id (answer_ids=False leaves
that to the test); the session numbers come back in LVSV_MAIN_PLAYBACK_SESSION.

The playback module's side, per playback id:
- LVSV_MAIN_PLAYBACK_FORWARD: the first one starts at the first intra frame
  at or after `playtime` (minute folders read from the info files, payloads
  from the data files); later ones go on where delivery stopped. Each frame
  is written into the remote-playback area (a ring, no marker) and announced
  with MAIN_LVSV_PLAYBACK_MEDIA carrying its FS_FRAME_INFO, paced by the
  recorded times at the given speed (slow: 1 / speed).
- LVSV_MAIN_PLAYBACK_PAUSE stops the delivery; LVSV_MAIN_PLAYBACK_SEEK goes
  to the first intra frame at or after `playtime` and keeps playing or
  paused; STEP_FORWARD / STEP_BACKWARD deliver the next / previous video
  frame and stay paused; LVSV_MAIN_PLAYBACK_STOP stops and forgets the id.
  Backward play is not served (the playback stays paused).
"""

import os
import struct
import threading
import time

import recdata
import zurenv
from lvsvharness import CODEC_SIZE, MIB, RTSPC_SIZE, REMOTE_SIZE, StreamArea

MAIN_LVSV_PLAYBACK_ID = 0x4001
MAIN_LVSV_PLAYBACK_MEDIA = 0x4002
MAIN_LVSV_PLAYBACK_CONTROL = 0x4003
MAIN_LVSV_PREPARE_PLAYBACK = 0x4004

LVSV_MAIN_GET_PLAYBACK_ID = 0x2001
LVSV_MAIN_PLAYBACK_STOP = 0x2002
LVSV_MAIN_PLAYBACK_PAUSE = 0x2003
LVSV_MAIN_PLAYBACK_FORWARD = 0x2004
LVSV_MAIN_PLAYBACK_BACKWARD = 0x2005
LVSV_MAIN_PLAYBACK_STEP_FORWARD = 0x2006
LVSV_MAIN_PLAYBACK_STEP_BACKWARD = 0x2007
LVSV_MAIN_PLAYBACK_SESSION = 0x200B
LVSV_MAIN_READY_FOR_PLAYBACK = 0x200C
LVSV_MAIN_PLAYBACK_SEEK = 0x200D

PLAYBACK_SESSION_MASK = 0x00A70000

PLAYBACK_DATA = struct.Struct("<BBBBIIBB2s")          # playback_data, 16 bytes
PLAYBACK_SESSION = struct.Struct("<IIiI")             # NODEJS_PLAYBACK_SESSION, 16 bytes
PBCTRL = struct.Struct("<I32sIi")                     # NODEJS_PBCTRL, 44 bytes
PREPARE = struct.Struct("<IiI")                       # NODEJS_PREPARE_PLAYBACK, 12 bytes
REGISTER = struct.Struct("<iiI")                      # REGISTER_PLAYBACK_DATA, 12 bytes
MEDIA_HEAD = struct.Struct("<BBH")                    # PLAYBACK_MEDIA_DATA: id, bufferIndex, ch
MEDIA_TAIL = struct.Struct("<64siII")                 # title, timezone, frame_ofst, size
assert PLAYBACK_DATA.size == 16 and PBCTRL.size == 44 and MEDIA_HEAD.size + 32 + MEDIA_TAIL.size == 112


def playback_data(payload):
    """The fields of a playback_data payload by name."""
    d, speed, slow, dual, playtime, eid, pid, status, _ = PLAYBACK_DATA.unpack(payload)
    return dict(direction=d, speed=speed, slow=slow, dual=dual, playtime=playtime, eid=eid, id=pid, status=status)


def media_notice(pid, info, offset, size):
    """The 112-byte PLAYBACK_MEDIA_DATA of one frame."""
    return MEDIA_HEAD.pack(pid, 0, 0) + info.pack() + MEDIA_TAIL.pack(b"\0" * 64, 0, offset, size)


class Player(threading.Thread):
    """The playback module's delivery of one playback id."""

    def __init__(self, standin, pid, eid, dual, playtime):
        super().__init__(daemon=True)
        self.standin, self.pid, self.eid = standin, pid, eid
        vtype = recdata.TYPE_SUB if dual == 1 else recdata.TYPE_MAIN
        # The whole channel: a seek may go back before the start.
        self.frames = [(i, p) for i, p in recdata.read_channel_by_info(standin.root, eid)
                       if i.type in (vtype, recdata.TYPE_AUDIO)]
        self.vtype = vtype
        self.cond = threading.Condition()
        self.pos = self.seek_index(playtime)
        self.playing = False
        self.speed = 1.0
        self.stopped = False
        self.restart = True  # the pacing starts over from the next frame
        self.sent = 0

    def seek_index(self, playtime):
        for k, (info, _) in enumerate(self.frames):
            if info.type == self.vtype and info.sec >= playtime and info.type2 in recdata.INTRA_TYPES:
                return k
        return len(self.frames)

    def command(self, msg_id, pd):
        with self.cond:
            if msg_id == LVSV_MAIN_PLAYBACK_FORWARD:
                speed = max(pd["speed"], 1)
                self.speed = 1.0 / speed if pd["slow"] else float(speed)
                self.playing = True
            elif msg_id in (LVSV_MAIN_PLAYBACK_PAUSE, LVSV_MAIN_PLAYBACK_BACKWARD):
                self.playing = False
            elif msg_id == LVSV_MAIN_PLAYBACK_SEEK:
                self.pos = self.seek_index(pd["playtime"])
            elif msg_id == LVSV_MAIN_PLAYBACK_STEP_FORWARD:
                self.playing = False
                self._step(+1)
            elif msg_id == LVSV_MAIN_PLAYBACK_STEP_BACKWARD:
                self.playing = False
                self._step(-1)
            self.restart = True
            self.cond.notify_all()

    def _step(self, direction):
        """Delivers the next (previous) video frame from the position."""
        k = self.pos if direction > 0 else self.pos - 2
        while 0 <= k < len(self.frames) and self.frames[k][0].type != self.vtype:
            k += direction
        if 0 <= k < len(self.frames):
            self._deliver(*self.frames[k])
            self.pos = k + 1

    def stop(self):
        with self.cond:
            self.stopped = True
            self.cond.notify_all()

    def _deliver(self, info, payload):
        try:
            off, size = self.standin.area.put(payload)
            self.standin.system.main.send(MAIN_LVSV_PLAYBACK_MEDIA, media_notice(self.pid, info, off, size))
            self.sent += 1
        except OSError:
            self.stopped = True

    def run(self):
        base_wall = base_ms = None
        while True:
            with self.cond:
                while not self.stopped and (not self.playing or self.pos >= len(self.frames)):
                    self.cond.wait()
                if self.stopped:
                    return
                info, payload = self.frames[self.pos]
                ms = info.sec * 1000 + info.msec
                if self.restart:
                    base_wall, base_ms, self.restart = time.monotonic(), ms, False
                due = base_wall + (ms - base_ms) / 1000.0 / self.speed
                left = due - time.monotonic()
                if left > 0:
                    # A command in between (pause, seek, stop) wakes the wait and is seen first.
                    self.cond.wait(left)
                    continue
                self.pos += 1
                self._deliver(info, payload)


class PlaybackStandin:
    def __init__(self, system, root, answer_ids=True, first_id=1):
        self.system, self.root = system, root
        key = zurenv.SHM_BUFFER_KEY + system.env.key_offset
        self.area = StreamArea(key, offset=(CODEC_SIZE + RTSPC_SIZE) * MIB, size=REMOTE_SIZE * MIB, marker=False)
        self.answer_ids = answer_ids
        self.next_id = first_id
        self.lock = threading.Lock()
        self.players = {}    # playback id -> Player
        self.started = []    # every player, also those a stop took out of the table
        self.closed = False
        self.sessions = {}   # table index -> (session, eid, stream, start)
        self.used_ids = set()
        system.main.listeners.append(self._on_message)

    # ---- MODULE_MAIN's side -------------------------------------------------------

    def prepare(self, eid, stream=0, start=0):
        self.system.main.send(MAIN_LVSV_PREPARE_PLAYBACK, PREPARE.pack(eid, stream, start))

    def give_id(self, index, pid):
        self.system.main.send(MAIN_LVSV_PLAYBACK_ID, REGISTER.pack(index, pid, 0))

    def control(self, session, command, time=0, speed=0):
        word = command.encode() if isinstance(command, str) else command
        self.system.main.send(MAIN_LVSV_PLAYBACK_CONTROL, PBCTRL.pack(session, word, time, speed))

    def open(self, eid, stream=0, start=0, timeout=10.0):
        """Prepares a playback and waits for its session number (ids answered by the stand-in)."""
        mark = self.system.main.mark()
        self.prepare(eid, stream, start)
        m = self.system.main.wait(LVSV_MAIN_PLAYBACK_SESSION,
                                  lambda m: PLAYBACK_SESSION.unpack(m.payload)[1:] == (eid, stream, start),
                                  timeout=timeout, start=mark)
        if m is None:
            raise AssertionError("no LVSV_MAIN_PLAYBACK_SESSION for eid %d:\n%s"
                                 % (eid, self.system.console.text()[-5000:]))
        return PLAYBACK_SESSION.unpack(m.payload)[0]

    def play(self, session, timeout=15.0):
        """"play", then waits for LVSV_MAIN_READY_FOR_PLAYBACK of the session."""
        mark = self.system.main.mark()
        self.control(session, "play")
        m = self.system.main.wait(LVSV_MAIN_READY_FOR_PLAYBACK, lambda m: m.payload == struct.pack("<I", session),
                                  timeout=timeout, start=mark)
        if m is None:
            raise AssertionError("session %d never ready:\n%s" % (session, self.system.console.text()[-5000:]))

    def player(self, session):
        """The player of a session's playback id (None before its first FORWARD)."""
        pid = self.id_of(session)
        with self.lock:
            return self.players.get(pid)

    def id_of(self, session):
        index = session - PLAYBACK_SESSION_MASK
        with self.lock:
            entry = self.sessions.get(index)
            return entry[4] if entry else None

    def _take_id(self):
        with self.lock:
            for _ in range(256):
                pid = self.next_id & 0xFF
                self.next_id += 1
                if pid not in self.used_ids:
                    self.used_ids.add(pid)
                    return pid
        raise AssertionError("no playback id free")

    # ---- messages from mod_liveserve ------------------------------------------------

    def _on_message(self, m):
        with self.lock:
            if self.closed:
                return
        if m.msg_id == LVSV_MAIN_GET_PLAYBACK_ID and len(m.payload) == 4:
            if self.answer_ids:
                index = struct.unpack("<i", m.payload)[0]
                pid = self._take_id()
                with self.lock:
                    self.sessions[index] = (None, None, None, None, pid)
                self.give_id(index, pid)
        elif m.msg_id == LVSV_MAIN_PLAYBACK_SESSION and len(m.payload) == 16:
            session, eid, stream, start = PLAYBACK_SESSION.unpack(m.payload)
            with self.lock:
                index = session - PLAYBACK_SESSION_MASK
                pid = self.sessions.get(index, (None,) * 5)[4]
                self.sessions[index] = (session, eid, stream, start, pid)
        elif m.msg_id == LVSV_MAIN_PLAYBACK_STOP and len(m.payload) == 1:
            pid = m.payload[0]
            with self.lock:
                p = self.players.pop(pid, None)
                self.used_ids.discard(pid)
            if p:
                p.stop()
        elif m.msg_id in (LVSV_MAIN_PLAYBACK_FORWARD, LVSV_MAIN_PLAYBACK_BACKWARD, LVSV_MAIN_PLAYBACK_PAUSE,
                          LVSV_MAIN_PLAYBACK_SEEK, LVSV_MAIN_PLAYBACK_STEP_FORWARD,
                          LVSV_MAIN_PLAYBACK_STEP_BACKWARD) and len(m.payload) == 16:
            pd = playback_data(m.payload)
            with self.lock:
                p = self.players.get(pd["id"])
                if p is None and m.msg_id == LVSV_MAIN_PLAYBACK_FORWARD and not self.closed:
                    p = self.players[pd["id"]] = Player(self, pd["id"], pd["eid"], pd["dual"], pd["playtime"])
                    self.started.append(p)
                    p.start()
            if p:
                p.command(m.msg_id, pd)

    def close(self):
        if self._on_message in self.system.main.listeners:
            self.system.main.listeners.remove(self._on_message)
        with self.lock:
            self.closed = True
            players = list(self.started)
            self.players.clear()
        for p in players:
            p.stop()
            p.join(5)
        # Detached under the area's lock: a player still delivering (or a
        # step the bus reader runs) finishes its frame, later ones fail.
        self.area.close()
