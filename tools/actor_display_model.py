#!/usr/bin/env python3
"""What showing an actor does, written from the tables of the actor display
function alone: for every case of a fixed set (mode digits, action 64-95,
move direction, relative flag, apply flag, facing) one line

    mode action movedir relative apply dir | CALLS | act A shown N yaw Y

CALLS are "anim LEAD LEADSPEED MAIN MAINSPEED LOOPS" (LEAD 0 = none),
"up" (the up axis turned to the ground normal) and "rot DEG", in order.
The C++ test reads the inputs from each line, runs the library's member and
compares its journal with the rest of the line.

    actor_display_model.py [--count]
"""
import math
import struct
import sys

BASE = 200
SPEED = 1.5
SHOWN_BEFORE = 55
YAW_BEFORE = 12.5


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def g(v):
    return "%g" % f32(v)


def modes():
    out = []
    for tt in (0, 1):
        for th in (0, 1, 2, 3):
            for h in (0, 1):
                for t in (0, 1):
                    for o in (0, 1, 2, 3, 4):
                        out.append(tt * 10000 + th * 1000 + h * 100 + t * 10 + o)
    return out


MOVE_DIRS = [-1.0, 0.0, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0, 361.0, 362.0, 100.0]
FACINGS = [359.5]


def cases():
    for mode in modes():
        for action in range(64, 96):
            for md in MOVE_DIRS:
                for rel in (0, 1):
                    for apply in (0, 1):
                        for facing in FACINGS:
                            yield mode, action, md, rel, apply, facing


def show(mode, action, md, rel, apply, facing):
    calls = []
    shown = SHOWN_BEFORE
    yaw = YAW_BEFORE
    d = str(mode).rjust(5, "0")
    ten_thousands, thousands, hundreds, tens, ones = (int(c) for c in d[-5:])
    if ten_thousands:
        stand = 4
    elif tens:
        stand = 37
    elif hundreds:
        stand = 1
    else:
        stand = 0
    turn = 37 if tens else 24 if hundreds else 22
    if ones == 1:
        walk_base = 14
    elif ones == 2:
        walk_base = 82 if hundreds else 58
    elif ones == 3:
        walk_base = 94 if hundreds else 70
    else:
        walk_base = 6
    stop = 34 if thousands == 2 else 33 if thousands == 3 else stand

    table = {180.0: (1, 0.0), 90.0: (2, 0.0), 270.0: (3, 0.0), 45.0: (0, 45.0), 315.0: (0, -45.0),
             135.0: (1, -45.0), 225.0: (1, 45.0)}
    if md <= 0:
        add, y = 0, 0.0
    else:
        add, y = table.get(md, (0, 0.0))
    walk = walk_base + add
    if rel:
        walk = walk_base
    else:
        yaw = y

    def play(lead, lead_speed, main, main_speed, loops):
        calls.append("anim %d %s %d %s %d" % (0 if lead is None else BASE - lead, g(lead_speed), BASE - main,
                                              g(main_speed), loops))

    if not apply:
        main = {80: walk, 81: turn, 84: 27, 88: walk_base, 89: 31}.get(action, stand)
        play(None, 1.0, main, SPEED, -1)
    else:
        nxt = None
        if action == 64:
            if md in (361.0, 362.0):
                lead = stand
            elif not rel and md == 180.0:
                lead = walk_base + 9
            elif not rel and md == 90.0:
                lead = walk_base + 10
            elif not rel and md == 270.0:
                lead = walk_base + 11
            else:
                lead = walk_base + 4
            play(lead, SPEED, stand, SPEED, -1)
            md = 0.0
            yaw = 0.0
            nxt = 83
        elif action == 65:
            play(None, 1.0, walk, SPEED, -1)
            nxt = 80
        elif action == 66:
            nxt = 81
        elif action == 69:
            play(26, SPEED, 27, SPEED, -1)
            nxt = 84
        elif action == 70:
            play(28, SPEED, stand, SPEED, -1)
            nxt = 83
        elif action == 71:
            calls.append("up")
            play(None, 1.0, 29, SPEED, 1)
            nxt = 83
        elif action == 72:
            play(None, 1.0, walk, 0.7, -1)
            nxt = 88
        elif action == 73:
            swim = {90.0: 90.0, 270.0: -90.0, 45.0: 45.0, 225.0: 45.0, 315.0: -45.0, 135.0: -45.0}.get(md, 0.0)
            if not rel:
                yaw = swim
            play(None, 1.0, 31, SPEED, -1)
            nxt = 89
        elif action == 74:
            play(None, SPEED, 30, 1.0, -1)
            yaw = 0.0
            nxt = 83
        elif action == 76:
            if thousands == 2:
                play(stop, 1.0, stand, SPEED, -1)
            elif thousands == 3:
                play(None, 1.0, stop, SPEED, 1)
            if not rel:
                yaw = 0.0
            nxt = 92
        elif action == 77:
            play(None, 1.0, walk_base, SPEED, -1)
            nxt = 93
        elif action == 78:
            play(None, 1.0, stand, 1.0, -1)
            nxt = 94
        if nxt is not None:
            shown = action
            action = nxt
    if not rel:
        t = f32(facing) + f32(yaw) + 360.0
        calls.append("rot %d" % (int(math.trunc(t)) % 360))
    return "%s | act %d shown %d yaw %s" % (" ; ".join(calls), action, shown, g(yaw))


def main():
    rows = list(cases())
    if "--count" in sys.argv:
        print(len(rows))
        return
    out = sys.stdout
    for c in rows:
        mode, action, md, rel, apply, facing = c
        out.write("%d %d %s %d %d %s | %s\n" % (mode, action, g(md), rel, apply, g(facing), show(*c)))


if __name__ == "__main__":
    main()
