"""The main server as a zone server sees it.

At link-up the zone sends 27 with its listener's IP and port; the main
server answers 27 with the unit id, the map id, the game-time base (six
integers: year, month, day, hour, minute, second), the cross-time base
(integer) and the speed factor (float). It answers a jump request 20 with
the client's IP and port, a get-server flag, the target IP and port, unit
id, map id and a one-byte report flag; a battle-server request 23 with the
destination IP and port and four integers; and gives 161 back. It counts
users entering (28) and leaving (29).

A jump inside the space (21) is answered as 20; scores (169) are logged;
a settlement request 170 (actor name, three 2-byte slots) is answered 170
with the name, each slot and the config's "settle" values (game score, bet
score, master order byte).

Config keys: unit, map, time (six integers), cross, speed, target_ip,
target_port, report, battle (four integers), settle (three integers).

The same server is the gate a client reaches after its login: 42 (user
info: account, "Request", password; int key 1 the actor class) is answered
by 43 (the gate table, when the config has one) and then 44 with the
account's actors from the JSON actor table, or 45 when it has none; 16 (an
instance message of the new actor, then user info: account, name,
password) by 10; 40 (the actor's name) by 41; 19 (int key 0 unit, int key
1 map, and on the host path int key 2 login id, text key 3 account, text
key 4 extension) by 19 with the zone address, unit and map, or 0 alone; 25
(int key 0 column) by 26 with one integer per gate-table row.

Gate config keys: actors ({account: [{"name", "fields": [{"int"|"bool"|
"text"|"float": v}], "state", "unit", "map"}]}), gate_table ({"a", "b",
"rows": [[cells]]}), zone ({"ip", "port", "unit", "map"}; absent: no
server), column (integers), then (scripted extra messages).

With "db" ({"port", "game": the .ugd the database server runs, "secret_file":
the file holding its link secret}) the actor list is the database server's:
42 is asked of it on a link of its own (request 42 with the account and
password) and its answer (44, 45, or 39 with the refusal) goes back to the
client unchanged; the "actors" table is then not read.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import roadkit
import voknet

REQUEST_ACTOR, GATE_TABLE, ACTOR_LIST, ACTOR_LIST_EMPTY, NEW_ACTOR, NEW_ACTOR_OK = 42, 43, 44, 45, 16, 10
DEL_ACTOR, DEL_ACTOR_OK, ACTOR_GV_LINK, LINE_INFO, LINE_INFO_ANSWER = 40, 41, 19, 25, 26

GV_INFO, JUMP_GV, FIGHT_UNIT_ID, NET_ENTER, NET_LEAVE, STARTING_SVR = 27, 20, 23, 28, 29, 161
JUMP_SPACE, KIB_WRITE_SCORE, KIB_ADJUST = 21, 169, 170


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
        self.actors = {k: list(v) for k, v in config.get("actors", {}).items()}
        self.account = None


def actor_bytes(actor):
    """One actor's stored values in slot order, then state, unit and map."""
    out = b""
    for f in actor.get("fields", []):
        if "int" in f:
            out += struct.pack("<i", f["int"])
        elif "float" in f:
            out += struct.pack("<f", f["float"])
        elif "bool" in f:
            out += bytes([1 if f["bool"] else 0])
        else:
            out += f["text"].encode() + b"\0"
    return out + struct.pack("<iHH", actor.get("state", 0), actor.get("unit", 1), actor.get("map", 1))


def actor_list(actors):
    data, offsets = b"", b""
    for a in actors:
        offsets += struct.pack("<I", len(data))
        data += actor_bytes(a)
    return [(0, i32(len(actors))), (0, offsets), (0, data)]


def gate_table(c):
    table = c.get("gate_table")
    if not table:
        return []
    rows = table["rows"]
    cols = len(rows[0]) if rows else 0
    head = [table.get("a", 0), table.get("b", 0), len(rows), cols]
    return [voknet.pack_message(GATE_TABLE, 0, 0, 0, [(0, i32(v)) for v in head] +
                                [(0, i32(v)) for row in rows for v in row])]


def placed(items, zone):
    """The database's actor list with every actor not yet placed (unit and
    map 0: made, never entered) put on the zone's unit and map, where the
    gate sends it: a client loads the level of its actor's map, and map 0
    is the start screen, never a world."""
    if not zone or len(items) != 3:
        return items
    count = struct.unpack("<i", items[0][1])[0]
    offsets = list(struct.unpack("<%dI" % count, items[1][1])) if len(items[1][1]) == 4 * count else None
    data = bytearray(items[2][1])
    if offsets is None:
        return items
    for n, start in enumerate(offsets):
        end = offsets[n + 1] if n + 1 < count else len(data)
        if start + 8 > end or end > len(data):
            return items
        unit, map_id = struct.unpack_from("<HH", data, end - 4)
        if unit == 0 and map_id == 0:
            struct.pack_into("<HH", data, end - 4, zone.get("unit", 1), zone.get("map", 1))
    return [items[0], items[1], (items[2][0], bytes(data))]


def db_actor_list(db, account, password, say, zone=None):
    """The database server's answer to the account's actor list. A server
    that cannot be reached or does not answer is the client's refusal 39
    {49}, never a silent gate."""
    import dbclient
    import vokdb
    try:
        with open(db["game"], "rb") as f:
            version = f.read(26)[10:26].rstrip(b"\0")
        with open(db["secret_file"], "rb") as f:
            secret = f.read().strip()
        link = dbclient.Client(db["port"], version, secret)
        try:
            got = link.ask(REQUEST_ACTOR, [(0, account.encode() + b"\0\0" + password.encode() + b"\0"),
                                           (1, i32(5)), (2, vokdb.encode(account.encode()) + b"\0")])
        finally:
            link.sock.close()
    except (OSError, SystemExit, voknet.Malformed) as e:
        say("db link failed: %s" % e)
        got = None
    if got is None:
        say("sent 39 49")
        return voknet.pack_message(39, 0, 0, 0, [(0, i32(49))])
    (msg_id, _, _, sub_id), items = got[0][:4], got[1]
    say("sent %d from the database" % msg_id)
    if msg_id == ACTOR_LIST:
        items = placed(items, zone)
    return voknet.pack_message(msg_id, 0, 0, sub_id, items)


def gate(state, fields, items, say):
    """The gate's answers; None for an id the gate does not know."""
    c = state.config
    msg_id, sub_id = fields[0], fields[3]
    r = roadkit.Items(msg_id, items)
    if msg_id == REQUEST_ACTOR:
        account, request, password = r.user_info(0)
        cls = r.int(1, "actor class")
        r.end()
        if request != "Request":
            raise voknet.Malformed("42: second user-info text is %r" % request)
        state.account = account
        say("got 42 %s %s class %d" % (account, "*" * len(password), cls))
        out = []
        if c.get("db"):
            return gate_table(c) + [db_actor_list(c["db"], account, password, say, c.get("zone"))]
        out += gate_table(c)
        actors = state.actors.get(account, [])
        if actors:
            out.append(voknet.pack_message(ACTOR_LIST, 0, 0, 0, actor_list(actors)))
            say("sent 44 %d" % len(actors))
        else:
            out.append(voknet.pack_message(ACTOR_LIST_EMPTY, 0, 0, 0, []))
            say("sent 45")
        return out
    if msg_id == NEW_ACTOR:
        pair_at = next((n for n, (k, _) in enumerate(items) if k == voknet.INST_PAIRS), None)
        if pair_at is None:
            raise voknet.Malformed("16: no pair item")
        net_id, texts, pairs = voknet.unpack_instance(items[:pair_at + 1])
        r.at = pair_at + 1
        account, name, password = r.user_info(0)
        r.end()
        say("got 16 %s %s %s" % (account, name, voknet.describe_instance(sub_id, net_id, texts, pairs)))
        state.actors.setdefault(account, []).append({"name": name, "fields": [], "state": 0})
        return [voknet.pack_message(NEW_ACTOR_OK, 0, 0, 0, [])]
    if msg_id == DEL_ACTOR:
        name = r.text(what="actor name")
        r.end()
        say("got 40 %s" % name)
        listed = state.actors.get(state.account, [])
        state.actors[state.account] = [a for a in listed if a.get("name") != name]
        return [voknet.pack_message(DEL_ACTOR_OK, 0, 0, 0, [])]
    if msg_id == ACTOR_GV_LINK:
        unit, map_id = r.int(0, "unit"), r.int(1, "map")
        host = ""
        if r.at < len(items):
            host = " host %d %s %s" % (r.int(2, "login id"), r.text(3, "account"), r.text(4, "extension"))
        r.end()
        say("got 19 unit %d map %d%s" % (unit, map_id, host))
        zone = c.get("zone")
        if not zone:
            return [voknet.pack_message(ACTOR_GV_LINK, 0, 0, 0, [(0, i32(0))])]
        answer = [u32(roadkit.ip_int(zone.get("ip", "127.0.0.1"))), i32(zone["port"]),
                  i32(zone.get("unit", unit)), i32(zone.get("map", map_id))]
        return [voknet.pack_message(ACTOR_GV_LINK, 0, 0, 0, [(0, v) for v in answer])]
    if msg_id == LINE_INFO:
        column = r.int(0, "column")
        r.end()
        say("got 25 column %d" % column)
        return [voknet.pack_message(LINE_INFO_ANSWER, 0, 0, 0, [(0, i32(v)) for v in c.get("column", [])])]
    return None


def after_login(state):
    return roadkit.scripted(state.config, "login")


def handle(state, fields, items, say):
    answered = gate(state, fields, items, say)
    if answered is not None:
        return answered + roadkit.scripted(state.config, fields[0])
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
    if msg_id == JUMP_SPACE:
        # A jump inside the space: answered as a jump.
        say("got 21")
        target = ip_int(c.get("target_ip", "127.0.0.1"))
        answer = [u32(src_ip), u32(src_port), i32(1), u32(target), i32(c.get("target_port", 7000)),
                  i32(c.get("unit", 1)), i32(c.get("map", 1)), bytes([c.get("report", 1)])]
        return [voknet.pack_message(JUMP_GV, 0, 0, sub_id, [(0, v) for v in answer])]
    if msg_id == KIB_WRITE_SCORE:
        say("got 169 %s %d %d %d" % (items[0][1].split(b"\0", 1)[0].decode("utf-8", "replace"),
                                     read_int(items, 1), read_int(items, 2), read_int(items, 3)))
        return []
    if msg_id == KIB_ADJUST:
        # The settlement: the actor's name and the three slots asked for,
        # with the config's game score, bet score and master order.
        if len(items) < 4 or any(len(v) != 2 for _, v in items[1:4]):
            raise voknet.Malformed("settlement request without name and three 2-byte slots")
        say("got 170")
        score = c.get("settle", [0, 0, 2])
        answer = [items[0][1], items[1][1], i32(score[0]), items[2][1], i32(score[1]), items[3][1],
                  bytes([score[2] & 0xFF])]
        return [voknet.pack_message(KIB_ADJUST, 0, 0, 0, [(k, v) for k, v in enumerate(answer)])]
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
