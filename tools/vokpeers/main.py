"""The main server as a zone server sees it.

At link-up the zone sends 27 with its listener's IP and port; the main
server answers 27 with the unit id, the map id, the game-time base (six
integers: year, month, day, hour, minute, second), the cross-time base
(integer) and the speed factor (float). It answers a jump request 20 with
the client's IP and port, a get-server flag, the target IP and port, unit
id, map id and a one-byte report flag; a battle-server request 23 with the
destination IP and port and four integers; and gives 161 back. It counts
users entering (28) and leaving (29).

Config keys: unit, map, time (six integers), cross, speed, target_ip,
target_port, report, battle (four integers).
"""
import struct

import voknet

GV_INFO, JUMP_GV, FIGHT_UNIT_ID, NET_ENTER, NET_LEAVE, STARTING_SVR = 27, 20, 23, 28, 29, 161


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def read_int(items, n):
    if n >= len(items) or len(items[n][1]) != 4:
        raise voknet.Malformed("item %d is not a 4-byte integer" % n)
    return struct.unpack("<i", items[n][1])[0]


class State:
    def __init__(self, config):
        self.config = config
        self.counts = {NET_ENTER: 0, NET_LEAVE: 0}


def after_login(state):
    return []


def handle(state, fields, items, say):
    c = state.config
    msg_id, src_ip, src_port, sub_id = fields[0], fields[1], fields[2], fields[3]
    if msg_id == GV_INFO:
        ip, port = read_int(items, 0) & 0xFFFFFFFF, read_int(items, 1)
        say("got 27 %s %d" % (voknet_ip(ip), port))
        time = c.get("time", [2030, 6, 15, 12, 0, 0])
        answer = [i32(c.get("unit", 1)), i32(c.get("map", 1))] + [i32(v) for v in time]
        answer += [i32(c.get("cross", 0)), struct.pack("<f", c.get("speed", 1.0))]
        say("sent 27")
        return [voknet.pack_message(GV_INFO, 0, 0, 0, [(0, v) for v in answer])]
    if msg_id == JUMP_GV:
        say("got 20")
        target = ip_int(c.get("target_ip", "127.0.0.1"))
        answer = [u32(src_ip), u32(src_port), i32(1), u32(target), i32(c.get("target_port", 7000)),
                  i32(c.get("unit", 1)), i32(c.get("map", 1)), bytes([c.get("report", 1)])]
        return [voknet.pack_message(JUMP_GV, 0, 0, sub_id, [(0, v) for v in answer])]
    if msg_id == FIGHT_UNIT_ID:
        say("got 23")
        answer = [u32(src_ip), u32(src_port)] + [i32(v) for v in c.get("battle", [1, 2, 3, 4])]
        return [voknet.pack_message(FIGHT_UNIT_ID, 0, 0, sub_id, [(0, v) for v in answer])]
    if msg_id == STARTING_SVR:
        say("got 161")
        return [voknet.pack_message(STARTING_SVR, src_ip, src_port, sub_id, items)]
    if msg_id in state.counts:
        state.counts[msg_id] += 1
        say("count %d %d" % (msg_id, state.counts[msg_id]))
        return []
    say("dropped %d" % msg_id)
    return []


def ip_int(text):
    a, b, c, d = (int(p) for p in text.split("."))
    return a << 24 | b << 16 | c << 8 | d


def voknet_ip(v):
    return "%d.%d.%d.%d" % (v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255)
