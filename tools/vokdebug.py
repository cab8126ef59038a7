#!/usr/bin/env python3
"""A debugger for the runtime's debug link, written from the block layout in
docs/DEBUG_LINK.md alone (standard library only).

    vokdebug.py [--wait S] SETTING watch [--frames N] [--timeout S]
    vokdebug.py [--wait S] SETTING stop FIRST SECOND [--ask SLOT ATTR TYPE]... [--go | --hold]

SETTING is the game's [Zone] "DebugFile" (the block is "vokdebug-" and the
setting with "/" and "\\" turned into "_"); the game must run with [Debug]
"DebugLink=1". "watch" prints each new frame: its counter, text and the two
counts. "stop" arms a stop at the two keys (rule space, story), waits until
the runtime holds there, prints what is bound, answers each --ask (SLOT 0-2
an instance bound at the step, SLOT equal to the bound count a variable;
TYPE int, float or text), then releases: the stop stays armed for the
story's next run, or with --go the game runs free; --hold keeps the game
held until the tool is killed. --wait S waits up to S seconds for the
game to make its block, so the tool may start before the game does. Both
commands start a game that waits for its debugger ([Debug]
"DebugStartWaitMs"): "stop" once its stop is armed, so that the stop is in
place before the game's first tick.
"""
import argparse
import ctypes
import mmap
import os
import stat
import struct
import sys
import time

SIZE = 19284
OPEN_COUNT, READY, START = 0, 2, 3
TEXT, TEXT_SIZE, FRAME, FIRST_COUNT, SECOND_COUNT = 4, 256, 260, 304, 10548
MODE, KEY_FIRST, KEY_SECOND, REQUEST = 18744, 18748, 18752, 18756
BOUND_COUNT, CLASS_INDEX, SLOT, ATTRIB, ANSWER, ANSWER_SIZE = 18760, 18762, 18768, 18770, 18772, 512
FREE, ARMED, RELEASED, STOPPED, CHOOSING = 0, 1, 2, 3, 4
PENDING, ANSWERED, NO_VALUE = 1, 2, 3


def block_name(setting):
    return "vokdebug-" + setting.replace("/", "_").replace("\\", "_")


class DebugLinkError(Exception):
    pass


class BlockNotReady(DebugLinkError):
    """The game has made its block but not yet given it its size: making the
    block and sizing it are two steps, so one who waits may try again."""


class Debugger:
    """One attachment to a game's debug block."""

    def __init__(self, setting, shm_dir="/dev/shm"):
        self.path = os.path.join(shm_dir, block_name(setting))
        fd = os.open(self.path, os.O_RDWR | os.O_NOFOLLOW)
        try:
            st = os.fstat(fd)
            # The game's state is this user's: a block of someone else, or
            # one others may write, is not the game's.
            if st.st_uid != os.geteuid() or st.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
                raise DebugLinkError("%s is not a private block of this user" % self.path)
            if st.st_size == 0:
                raise BlockNotReady("%s is still being made" % self.path)
            if st.st_size != SIZE:
                raise DebugLinkError("%s holds %d bytes, not %d" % (self.path, st.st_size, SIZE))
            self.mm = mmap.mmap(fd, SIZE)
        finally:
            os.close(fd)
        self._u16(OPEN_COUNT).value += 1
        self.attached = True

    # Aligned words through ctypes: one load or store each, as the runtime
    # reads and writes them.
    def _u32(self, at):
        return ctypes.c_uint32.from_buffer(self.mm, at)

    def _i32(self, at):
        return ctypes.c_int32.from_buffer(self.mm, at)

    def _u16(self, at):
        return ctypes.c_uint16.from_buffer(self.mm, at)

    def _u8(self, at):
        return ctypes.c_uint8.from_buffer(self.mm, at)

    def reattach(self):
        """Counts this attachment again after the game zero-filled the block."""
        self._u16(OPEN_COUNT).value += 1
        self.attached = True

    def detach(self):
        """Lowers the open count this attachment raised."""
        if self.attached:
            count = self._u16(OPEN_COUNT)
            if count.value > 0:
                count.value -= 1
            self.attached = False

    def close(self):
        self.detach()
        self.mm.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- reading ----
    def open_count(self):
        return self._u16(OPEN_COUNT).value

    def ready(self):
        return self._u8(READY).value

    def mode(self):
        return self._u32(MODE).value

    def frame(self):
        """(counter, text, first count, second count) of the last copy."""
        raw = bytes(self.mm[TEXT:TEXT + TEXT_SIZE])
        text = raw.split(b"\0", 1)[0].decode("gb18030", "replace")
        return (self._u32(FRAME).value, text, self._u32(FIRST_COUNT).value, self._u32(SECOND_COUNT).value)

    def bound(self):
        """What the runtime bound at the stop: count and class indexes."""
        n = self._u8(BOUND_COUNT).value
        return n, [self._u16(CLASS_INDEX + 2 * i).value for i in range(3)]

    # ---- stepping ----
    def arm(self, first, second):
        self._i32(KEY_FIRST).value = first
        self._i32(KEY_SECOND).value = second
        self._u32(MODE).value = ARMED

    def wait_mode(self, wanted, timeout):
        end = time.monotonic() + timeout
        while self.mode() != wanted:
            if time.monotonic() > end:
                raise DebugLinkError("mode %d, not %d, after %.1f s" % (self.mode(), wanted, timeout))
            time.sleep(0.001)

    def inspect(self):
        """From the hold (mode 4) to answering requests (mode 3)."""
        self._u32(MODE).value = STOPPED

    def ask(self, slot, attrib, kind, timeout=60.0):
        """The value of an attribute at the stop, or None when there is none.
        KIND is "int", "float" or "text"."""
        self._u32(REQUEST).value = 0
        self._u8(SLOT).value = slot
        self._u16(ATTRIB).value = attrib
        self._u32(REQUEST).value = PENDING
        end = time.monotonic() + timeout
        while self._u32(REQUEST).value == PENDING:
            if time.monotonic() > end:
                raise DebugLinkError("no answer after %.1f s" % timeout)
            time.sleep(0.001)
        state = self._u32(REQUEST).value
        if state != ANSWERED:
            return None
        answer = bytes(self.mm[ANSWER:ANSWER + ANSWER_SIZE])
        if kind == "text":
            return answer.split(b"\0", 1)[0].decode("gb18030", "replace")
        if kind == "float":
            return struct.unpack("<f", answer[:4])[0]
        return struct.unpack("<i", answer[:4])[0]

    def start(self):
        """Lets a game that waits for its debugger begin its first tick."""
        self._u8(START).value = 1

    def release(self):
        """Lets the story run; the stop stays armed for its next run."""
        self._u32(MODE).value = RELEASED

    def go(self):
        """Lets the game run free."""
        self._u32(MODE).value = FREE


def watch(dbg, frames, timeout):
    dbg.start()
    end = time.monotonic() + timeout
    last = None
    seen = 0
    while seen < frames and time.monotonic() < end:
        # A game that makes its block zero-fills it: one attached in that
        # moment has lost its count and its start, and attaches again.
        if dbg.open_count() == 0:
            dbg.reattach()
            dbg.start()
        if dbg.ready() and dbg.mode() == FREE:
            f = dbg.frame()
            if f[0] != last:
                last = f[0]
                seen += 1
                print("frame %d %s: %d conditions, %d story runs" % f, flush=True)
        time.sleep(0.001)
    return 0 if seen >= frames else 1


def main(argv):
    p = argparse.ArgumentParser(description="debugger of the runtime's debug link")
    p.add_argument("--wait", type=float, default=0.0, metavar="S")
    p.add_argument("setting")
    sub = p.add_subparsers(dest="command", required=True)
    w = sub.add_parser("watch")
    w.add_argument("--frames", type=int, default=10)
    w.add_argument("--timeout", type=float, default=30.0)
    s = sub.add_parser("stop")
    s.add_argument("first", type=int)
    s.add_argument("second", type=int)
    s.add_argument("--ask", nargs=3, action="append", default=[], metavar=("SLOT", "ATTR", "TYPE"))
    # The stop comes when the game reaches the story: on a loaded machine a
    # game under a sanitizer can take its time.
    s.add_argument("--timeout", type=float, default=120.0)
    end = s.add_mutually_exclusive_group()
    end.add_argument("--go", action="store_true")
    end.add_argument("--hold", action="store_true")
    a = p.parse_args(argv[1:])
    end_wait = time.monotonic() + a.wait
    while True:
        try:
            dbg = Debugger(a.setting)
            break
        except (FileNotFoundError, BlockNotReady) as e:
            if time.monotonic() >= end_wait:
                print("vokdebug: %s%s" % (e, " after %g s" % a.wait if a.wait else ""), file=sys.stderr)
                return 1
            time.sleep(0.005)
        except (OSError, DebugLinkError) as e:
            print("vokdebug: %s" % e, file=sys.stderr)
            return 1
    with dbg:
        if dbg.open_count() == 0:
            dbg.reattach()  # zero-filled by the game making it, as below
        if dbg.open_count() != 1:
            print("vokdebug: %d debuggers are attached; the link answers one only" % dbg.open_count(),
                  file=sys.stderr)
            return 1
        if a.command == "watch":
            return watch(dbg, a.frames, a.timeout)
        dbg.arm(a.first, a.second)
        dbg.start()
        end = time.monotonic() + a.timeout
        while dbg.mode() != CHOOSING:
            # A game that makes its block zero-fills it: one attached in that
            # moment has lost its count and its stop, and attaches again.
            if dbg.open_count() == 0:
                dbg.reattach()
                dbg.arm(a.first, a.second)
                dbg.start()
            if time.monotonic() > end:
                print("vokdebug: no stop: mode %d, not %d, after %.1f s" % (dbg.mode(), CHOOSING, a.timeout),
                      file=sys.stderr)
                return 1
            time.sleep(0.001)
        n, classes = dbg.bound()
        print("stopped at %d %d: %d bound, classes %s" % (a.first, a.second, n, classes[:n]), flush=True)
        dbg.inspect()
        for slot, attrib, kind in a.ask:
            if kind not in ("int", "float", "text"):
                print("vokdebug: TYPE is int, float or text", file=sys.stderr)
                return 2
            v = dbg.ask(int(slot), int(attrib), kind)
            print("slot %s attribute %s: %s" % (slot, attrib, "no value" if v is None else repr(v)), flush=True)
        if a.hold:
            while True:
                time.sleep(1)
        if a.go:
            dbg.go()
        else:
            dbg.release()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
