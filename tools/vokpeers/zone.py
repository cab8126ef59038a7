"""The zone server as a client sees it.

Entry: 15 (sub id = the player class; user info: account, actor name,
password) or 171 (sub id; int key 0 the actor-id attribute; text key 1 the
account) is answered by 12, the own actor as an instance message. After it
the client logs in to the cache (64: text key 0 account, text key 1 name,
int key 2 unit, int key 3 map, 4 bytes key 4, int key 5 space master) and
the chat (168: text key 0, text key 1, int key 2) and asks for the game
time (34, no items), answered by 34 (real and game time as six integers
each, speed float, cross time integer).

In game: 14 from the client (an instance message of its changed
attributes) is said and echoed back; 166 (no items) is the client's answer
to the peer's heartbeat; 6 (int key 0 value 0, int key 1 quit flag) is
answered by 6 when the quit flag is 0 (else not at all); 175 (text key 0 account, text key 1 entry credential) by
176, or 177 when the config says "reconnect": "refuse"; 20 (int key 0
unit, int key 1 map, bytes keys 2-4) and 21 (ints keys 0-3: unit, map,
actor id, space master) by 20 with the config's "jump" {ip, port, unit,
map, flag} (ip "0.0.0.0" for no server).

With "many" (a crowd, every connection served at once) each 15 or 171
gets its own net id, net_id + n, and a 171 actor id n in the slot it names
(n = 1, 2, ...).
Rooms and online players (110-135, 145, 48, 49): rooms.py.

Config keys: actor ({"sub", "net_id", "texts": {slot: text}, "pairs":
[[slot, value]]}), time, speed, cross, reconnect, jump, echo (false: do
not echo 14), then (scripted extra messages after an id or "login";
"12" sends after the own actor).
"""
import struct
import threading

import roadkit
import rooms
import voknet

ENTER, ENTER_NEW, OWN_ACTOR, MODIFY, TIME, CACHE_LOGIN, CHAT_LOGIN = 15, 171, 12, 14, 34, 64, 168
HEART_BEAT, LOGOUT, RECONNECT, RECONNECT_OK, RECONNECT_FAIL, JUMP, JUMP_SPACE = 166, 6, 175, 176, 177, 20, 21


class State:
    def __init__(self, config):
        self.config = config
        self.lock = threading.Lock()
        self.entered = 0
        self.rooms = rooms.Model(config)


def after_login(state):
    return roadkit.scripted(state.config, "login")


def own_actor(c, sub_id):
    a = c.get("actor", {})
    texts = {int(k): v for k, v in a.get("texts", {}).items()}
    pairs = [tuple(p) for p in a.get("pairs", [])]
    items = voknet.pack_instance(a.get("net_id", 1), texts, pairs)
    return voknet.pack_message(OWN_ACTOR, 0, 0, a.get("sub", sub_id), items)


def numbered_actor(state, sub_id, attr):
    """A crowd's entry: each actor its own net id (the config's net_id plus
    the entry's number) and, by 171, actor id (the number, from 1) in the
    slot the client named, as a server that creates actors would."""
    with state.lock:
        state.entered += 1
        number = state.entered
    a = state.config.get("actor", {})
    texts = {int(k): v for k, v in a.get("texts", {}).items()}
    pairs = [tuple(p) for p in a.get("pairs", []) if p[0] != attr]
    pairs = sorted(pairs + ([(attr, number)] if attr is not None else []))
    items = voknet.pack_instance(a.get("net_id", 1) + number, texts, pairs)
    return voknet.pack_message(OWN_ACTOR, 0, 0, a.get("sub", sub_id), items)


def handle(state, fields, items, say):
    out = answer(state, fields, items, say)
    return out + roadkit.scripted(state.config, fields[0], fields[3])


def answer(state, fields, items, say):
    c = state.config
    msg_id, sub_id = fields[0], fields[3]
    if msg_id in rooms.REQUESTS:
        return rooms.answer(state.rooms, fields, items, say)
    r = roadkit.Items(msg_id, items)
    if msg_id == ENTER:
        account, name, password = r.user_info(0)
        r.end()
        say("got 15 class %d %s %s %s" % (sub_id, account, name, "*" * len(password)))
        if c.get("many"):
            return [numbered_actor(state, sub_id, None)]
        return [own_actor(c, sub_id)]
    if msg_id == ENTER_NEW:
        attr, account = r.int(0, "actor-id attribute"), r.text(1, "account")
        r.end()
        say("got 171 class %d attr %d %s" % (sub_id, attr, account))
        if c.get("many"):
            return [numbered_actor(state, sub_id, attr)]
        return [own_actor(c, sub_id)]
    if msg_id == CACHE_LOGIN:
        account, name = r.text(0, "account"), r.text(1, "name")
        unit, map_id = r.int(2, "unit"), r.int(3, "map")
        attr, master = r.int(4, "actor-id attribute"), r.int(5, "space master")
        r.end()
        say("got 64 %s %s unit %d map %d attr %d master %d" % (account, name, unit, map_id, attr, master))
        return []
    if msg_id == CHAT_LOGIN:
        account, name, value = r.text(0), r.text(1), r.int(2)
        r.end()
        say("got 168 %s %s %d" % (account, name, value))
        return []
    if msg_id == TIME:
        r.end()
        say("got 34")
        t = c.get("time", [2030, 6, 15, 12, 0, 0])
        body = [struct.pack("<6i", *t), struct.pack("<6i", *t), struct.pack("<f", c.get("speed", 1.0)),
                roadkit.i32(c.get("cross", 0))]
        return [voknet.pack_message(TIME, 0, 0, 0, [(0, v) for v in body])]
    if msg_id == MODIFY:
        net_id, texts, pairs = voknet.unpack_instance(items)
        say("got 14 %s" % voknet.describe_instance(sub_id, net_id, texts, pairs))
        if c.get("echo", True):
            return [voknet.pack_message(MODIFY, 0, 0, sub_id, items)]
        return []
    if msg_id == HEART_BEAT:
        r.end()
        say("got 166")
        return []
    if msg_id == LOGOUT:
        zero, quit_flag = r.int(0), r.int(1, "quit flag")
        r.end()
        say("got 6 %d %d" % (zero, quit_flag))
        # Only a plain logout (quit flag 0) is answered: the answer ends
        # the client, which a logout back to the login screen must not.
        return [voknet.pack_message(LOGOUT, 0, 0, 0, [])] if quit_flag == 0 else []
    if msg_id == RECONNECT:
        account = r.text(0, "account")
        credential = r.text(1, "credential") if r.at < len(items) else ""
        r.end()
        refused = c.get("reconnect") == "refuse"
        say("got 175 %s %s -> %d" % (account, "*" * len(credential), RECONNECT_FAIL if refused else RECONNECT_OK))
        return [voknet.pack_message(RECONNECT_FAIL if refused else RECONNECT_OK, 0, 0, 0, [])]
    if msg_id in (JUMP, JUMP_SPACE):
        unit, map_id = r.int(0, "unit"), r.int(1, "map")
        if msg_id == JUMP:
            flags = [r.byte(2), r.byte(3), r.byte(4)]
            say("got 20 unit %d map %d bytes %s from %d:%d" % (unit, map_id, flags, fields[1], fields[2]))
        else:
            actor, master = r.int(2, "actor id"), r.int(3, "space master")
            say("got 21 unit %d map %d actor %d master %d" % (unit, map_id, actor, master))
        r.end()
        j = c.get("jump", {})
        answer = [roadkit.u32(roadkit.ip_int(j.get("ip", "127.0.0.1"))), roadkit.i32(j.get("port", 7000)),
                  roadkit.i32(j.get("unit", unit)), roadkit.i32(j.get("map", map_id)), roadkit.i32(j.get("flag", 0))]
        return [voknet.pack_message(JUMP, 0, 0, 0, [(0, v) for v in answer])]
    say("dropped %d" % msg_id)
    return []
