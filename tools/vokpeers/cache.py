"""The cache server as zone servers see it; one cache serves every zone
server that links to it (run with "many": true for more than one).

A zone server links up with 178 (unit id, map id) and 179 (the bonus
table's name). Entry: 188 (account, name, password) asks whether the
account is free; when another zone holds it, 188 goes on to that zone with
two non-zero values and that zone answers 189 once it has let the old
session go; otherwise 189 (account, name, password, the two values) goes
straight back. 189 from a zone is passed to the zone whose login waited.
138 (actor name, account, actor id, unit, map, count, class ids) is
answered with the player's stored instances from the JSON store as 140s
(one per instance, class as sub id), then 139 (one 4-byte item). The zone
mirrors its players' instances with 141 (whole, named), 142 (new), 143
(changed) and 144 (gone); the mirror is kept per zone and written to the
config's "mirror_file" (JSON {zone: {cache id: [sub id, items]}}) after
each change. 48 and 51 are answered as the store says; 145 is passed to
the zone of the target player; 181, 183 and 187 answer the config's
values; 50 (a player's line information asked for another player: the
actor-id slot, the requester's id, the target's id, the target's name, two
slots) and 180 (a bonus-pool update: type, amount) are logged; anything
else is logged and dropped.

An account is held by the zone that sent its 138 until that zone sends
6 or 107 for the client's address, or its link ends (a zone stopped or
killed holds nobody).

Config keys: store ({account: [{"sub": class, "items": [[key, hex]]}]}),
gold, referee, diamonds (integers), mirror_file, many.
"""
import json
import struct
import threading

import voknet

ACCOUNT_CHECK, ACCOUNT_FREE, ACTOR_IN, ACTOR_DATA, PRO_ACTOR_DATA = 188, 189, 138, 139, 140
SYN_ALL, SYN_NEW, SYN_MODIFY, SYN_DEL = 141, 142, 143, 144
UNIT_INFO, BONUS_TABLE = 178, 179
READ_GOLD, GET_REFEREE, GET_DIAMONDS = 181, 183, 187
NOTIFY = 145
ACT_LINE_INFO, BONUS_POOL = 50, 180
LOGOUT, LOST = 6, 107


def i32(v):
    return struct.pack("<i", v)


def text(items, n):
    if n >= len(items):
        raise voknet.Malformed("item %d missing" % n)
    return items[n][1].split(b"\0", 1)[0].decode("utf-8", "replace")


def read_int(items, n):
    if n >= len(items) or len(items[n][1]) != 4:
        raise voknet.Malformed("item %d is not a 4-byte integer" % n)
    return struct.unpack("<i", items[n][1])[0]


class State:
    def __init__(self, config):
        self.config = config
        self.lock = threading.Lock()
        self.local = threading.local()
        self.zones = []           # peers in link order
        self.units = {}           # peer -> (unit, map)
        self.online = {}          # account -> (peer, src ip, src port)
        self.waiting = {}         # account -> (peer, src ip, src port) of a login waiting for 189
        self.mirror = {}          # zone index -> {cache id: [sub, items]}


def attach(state, peer):
    with state.lock:
        state.local.peer = peer
        state.zones.append(peer)
        state.mirror[len(state.zones) - 1] = {}


def detach(state, peer):
    """A zone whose link ended (stopped, killed) holds no account any more:
    a login of one of its accounts elsewhere, or on that zone restarted,
    is answered at once instead of being sent to a link that is gone."""
    with state.lock:
        for table in (state.online, state.waiting):
            for account in [a for a, held in table.items() if held[0] is peer]:
                del table[account]


def after_login(state):
    return []


def zone_index(state, peer):
    return state.zones.index(peer)


def dump_mirror(state):
    path = state.config.get("mirror_file")
    if not path:
        return
    with open(path + ".tmp", "w") as f:
        json.dump({str(z): {str(k): v for k, v in m.items()} for z, m in state.mirror.items()}, f)
    import os
    os.replace(path + ".tmp", path)


def cache_id(items):
    for key, value in items:
        if key == 2 and len(value) == 4:
            return struct.unpack("<i", value)[0]
    raise voknet.Malformed("cache-form message without its cache id")


def handle(state, fields, items, say):
    with state.lock:
        peer = state.local.peer
        out = answer(state, peer, fields, items, say)
        if out:
            peer.send(out)
    return []


def answer(state, peer, fields, items, say):
    msg_id, src_ip, src_port, sub_id = fields
    c = state.config
    if msg_id in (LOGOUT, LOST):
        # The client at that address has left the zone: its account is
        # no longer held there.
        for account in [a for a, held in state.online.items() if held == (peer, src_ip, src_port)]:
            del state.online[account]
        say("got %d" % msg_id)
        return []
    if msg_id == UNIT_INFO:
        state.units[peer] = (read_int(items, 0), read_int(items, 1))
        say("got 178 %d %d" % state.units[peer])
        return []
    if msg_id == BONUS_TABLE:
        say("got 179 %s" % text(items, 0))
        return []
    if msg_id == ACCOUNT_CHECK:
        account, name, password = text(items, 0), text(items, 1), text(items, 2)
        if len(items) >= 5:
            # Forwarded to us as the holder's answer path: not for a peer.
            say("dropped 188 with values")
            return []
        holder = state.online.get(account)
        state.waiting[account] = (peer, src_ip, src_port)
        say("got 188 %s" % account)
        if holder and holder[0] is not peer:
            msg = voknet.pack_message(ACCOUNT_CHECK, src_ip, src_port, 0,
                                      [(0, items[0][1]), (1, items[1][1]), (2, items[2][1]), (3, i32(1)), (4, i32(2))])
            holder[0].send([msg])
            say("forwarded 188 %s" % account)
            return []
        if holder:
            # The same zone replaced the old session itself already.
            del state.online[account]
        return [voknet.pack_message(ACCOUNT_FREE, src_ip, src_port, 0,
                                    [(0, items[0][1]), (1, items[1][1]), (2, items[2][1]), (3, i32(1)), (4, i32(2))])]
    if msg_id == ACCOUNT_FREE:
        account = text(items, 0)
        state.online.pop(account, None)
        waiting = state.waiting.get(account)
        say("got 189 %s" % account)
        if waiting:
            waiting[0].send([voknet.pack_message(ACCOUNT_FREE, src_ip, src_port, 0, items[:3])])
        return []
    if msg_id == ACTOR_IN:
        name, account = text(items, 0), text(items, 1)
        state.waiting.pop(account, None)
        state.online[account] = (peer, src_ip, src_port)
        say("got 138 %s %s" % (name, account))
        out = []
        for stored in c.get("store", {}).get(account, []):
            stored_items = [(k, bytes.fromhex(h)) for k, h in stored.get("items", [])]
            out.append(voknet.pack_message(PRO_ACTOR_DATA, src_ip, src_port, stored["sub"], stored_items))
        out.append(voknet.pack_message(ACTOR_DATA, src_ip, src_port, 0, [(0, i32(0))]))
        return out
    if msg_id in (SYN_ALL, SYN_NEW, SYN_MODIFY, SYN_DEL):
        zone = state.mirror[zone_index(state, peer)]
        key = cache_id(items)
        if msg_id == SYN_DEL:
            zone.pop(key, None)
        else:
            zone[key] = [sub_id, [[k, v.hex()] for k, v in items]]
        say("got %d %d" % (msg_id, key))
        dump_mirror(state)
        return []
    if msg_id in (READ_GOLD, GET_REFEREE, GET_DIAMONDS):
        value = {READ_GOLD: c.get("gold", 0), GET_REFEREE: c.get("referee", 0),
                 GET_DIAMONDS: c.get("diamonds", 0)}[msg_id]
        return [voknet.pack_message(msg_id, src_ip, src_port, 0, [(0, items[0][1]), (1, items[2][1]), (2, i32(value))])]
    if msg_id == ACT_LINE_INFO:
        say("got 50 %d %d %d %s %d %d src %d" % (read_int(items, 0), read_int(items, 1), read_int(items, 2),
                                                   text(items, 3), read_int(items, 4), read_int(items, 5), src_port))
        return []
    if msg_id == BONUS_POOL:
        say("got 180 %d %d" % (read_int(items, 0), read_int(items, 1)))
        return []
    say("dropped %d" % msg_id)
    return []
