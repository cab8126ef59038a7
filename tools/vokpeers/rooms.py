"""A small room model for the zone peer: the cache server behind a zone,
as a client's room requests see it, from the request and answer tables of
the client's rooms alone.

Requests (client to zone, every item a 4-byte integer): 125 registers the
player's attribute indexes (keys 0-3 actor id, name, camp, scene; 4 room
id; 5 state; 6-9 master, jump unit, jump map, jump actor id); 122 asks for
the room list (0 count, 1 kind); 114 joins a room (0 room id, 1 camp, 2
scene); 118 leaves it (0 room id, 1 camp after, 2 scene after, 3 in
battle); 126 declares ready (0 room id, 1 room-state attr, 2 room state, 3
prepared attr, 4 place); 127 takes it back (0 room id, 1 place, 2 in
battle); 132 changes camp (0 camp); 145 notifies (0-8, then 1 or 4
parameters for kinds 3 and 4); 48 asks after a player (sub id = class; 0
target-id attr, 1 target-state attr, 2 actor-id attr, 3 target id, 4 run
mode); 49 asks for the online list (0 start, 1 end).

Answers: 122 (actor id, count) then one 123 per room (an instance message
of the room class with its id, then room-id attr, list-flag attr, list
flag 0, last room id 0); 114 (actor id, camp, scene, room id, state, room
class, room-id attr, camp-count attr, count attr); 118 (actor id, camp,
scene, state, room class, room-id attr, room id, camp-count attr, count
attr); 128 for 126 and 127 (room-id attr, room id, prepared attr,
prepared count, actor id, place); 133 for 132 (room-id attr, room id,
camp-count attr, camp count, other-camp-count attr, other count, byte 1,
player class, actor-id attr, actor id, camp attr, camp); 48 (target-id
attr, target id, target-state attr, 1, run mode).

Config "rooms": {"sub": room class, "player_sub": player class, "actor":
the client's actor id, "attrs": {"id", "list", "camp_count", "count",
"other_count"}, "list": [{"id", "net_id"}]}.
"""
import struct

import roadkit
import voknet

REGISTER, LIST, LIST_ENTRY, JOIN, LEAVE, READY, UNREADY, PREPARED = 125, 122, 123, 114, 118, 126, 127, 128
CAMP, CAMP_DONE, NOTIFY, LINE_INFO, ALL_LINE_INFO = 132, 133, 145, 48, 49
REQUESTS = (REGISTER, LIST, JOIN, LEAVE, READY, UNREADY, CAMP, NOTIFY, LINE_INFO, ALL_LINE_INFO)


class Model:
    def __init__(self, config):
        c = config.get("rooms", {})
        self.sub = c.get("sub", 1)
        self.player_sub = c.get("player_sub", 0)
        self.actor = c.get("actor", 0)
        self.attrs = c.get("attrs", {})
        self.rooms = {r["id"]: {"net_id": r.get("net_id", r["id"]), "camps": {}, "count": 0, "prepared": 0}
                      for r in c.get("list", [])}
        self.player = None  # the indexes of 125
        self.room = None    # the room the client is in
        self.camp = 0

    def attr(self, name):
        return self.attrs.get(name, 0)


def ints(*values):
    return [(k, roadkit.i32(v)) for k, v in enumerate(values)]


def message(msg_id, sub_id, items):
    return voknet.pack_message(msg_id, 0, 0, sub_id, items)


def answer(model, fields, items, say):
    msg_id, sub_id = fields[0], fields[3]
    r = roadkit.Items(msg_id, items)
    if msg_id == REGISTER:
        v = [r.int(k) for k in range(10)]
        r.end()
        model.player = dict(zip(("actor", "name", "camp", "scene", "room", "state", "master", "unit", "map",
                                 "jump_actor"), v))
        say("got 125 " + " ".join(str(x) for x in v))
        return []
    if model.player is None and msg_id not in (NOTIFY, LINE_INFO, ALL_LINE_INFO):
        say("refused %d before 125" % msg_id)
        return []
    if msg_id == LIST:
        count, kind = r.int(0, "count"), r.int(1, "kind")
        r.end()
        say("got 122 count %d kind %d" % (count, kind))
        out = [message(LIST, 0, ints(model.actor, len(model.rooms)))]
        for room_id, room in list(model.rooms.items())[:max(count, 0)]:
            inst = voknet.pack_instance(room["net_id"], {}, [(model.attr("id"), room_id)])
            out.append(message(LIST_ENTRY, model.sub, inst + ints(model.attr("id"), model.attr("list"), 0, 0)))
        return out
    if msg_id == JOIN:
        room_id, camp, scene = r.int(0, "room id"), r.int(1, "camp"), r.int(2, "scene")
        r.end()
        say("got 114 room %d camp %d scene %d" % (room_id, camp, scene))
        room = model.rooms.get(room_id)
        if room is None:
            return []
        room["count"] += 1
        room["camps"][camp] = room["camps"].get(camp, 0) + 1
        model.room, model.camp = room_id, camp
        return [message(JOIN, model.sub, ints(model.actor, camp, scene, room_id, 1, model.sub, model.attr("id"),
                                              model.attr("camp_count"), model.attr("count")))]
    if msg_id == LEAVE:
        room_id, camp, scene, fight = r.int(0), r.int(1), r.int(2), r.int(3)
        r.end()
        say("got 118 room %d camp %d scene %d fight %d" % (room_id, camp, scene, fight))
        model.rooms.pop(room_id, None)
        model.room = None
        return [message(LEAVE, model.sub, ints(model.actor, camp, scene, 0, model.sub, model.attr("id"), room_id,
                                               model.attr("camp_count"), model.attr("count")))]
    if msg_id in (READY, UNREADY):
        if msg_id == READY:
            room_id, state_attr, state, prep_attr, place = (r.int(k) for k in range(5))
            say("got 126 room %d attr %d state %d prep %d place %d" % (room_id, state_attr, state, prep_attr,
                                                                       place))
        else:
            room_id, place, fight = r.int(0), r.int(1), r.int(2)
            prep_attr = model.attr("prepared")
            say("got 127 room %d place %d fight %d" % (room_id, place, fight))
        r.end()
        room = model.rooms.get(room_id)
        if room is None:
            return []
        room["prepared"] = max(room["prepared"] + (1 if msg_id == READY else -1), 0)
        model.attrs["prepared"] = prep_attr
        return [message(PREPARED, model.sub, ints(model.attr("id"), room_id, prep_attr, room["prepared"],
                                                  model.actor, place))]
    if msg_id == CAMP:
        camp = r.int(0, "camp")
        r.end()
        say("got 132 camp %d" % camp)
        room = model.rooms.get(model.room)
        if room is None:
            return []
        room["camps"][model.camp] = max(room["camps"].get(model.camp, 0) - 1, 0)
        room["camps"][camp] = room["camps"].get(camp, 0) + 1
        other = model.camp
        model.camp = camp
        body = ints(model.attr("id"), model.room, model.attr("camp_count"), room["camps"][camp],
                    model.attr("other_count"), room["camps"][other])
        body.append((6, bytes([1])))
        body += [(7 + k, roadkit.i32(v)) for k, v in enumerate(
            (model.player_sub, model.player["actor"], model.actor, model.player["camp"], camp))]
        return [message(CAMP_DONE, 0, body)]
    if msg_id == NOTIFY:
        v = [r.int(k) for k in range(9)]
        extra = {3: 1, 4: 4}.get(v[8], 0)
        v += [r.int(9 + k, "parameter") for k in range(extra)]
        r.end()
        say("got 145 " + " ".join(str(x) for x in v))
        return []
    if msg_id == LINE_INFO:
        target_attr, state_attr, id_attr, target, mode = (r.int(k) for k in range(5))
        r.end()
        say("got 48 class %d attr %d id %d state %d actor attr %d mode %d from %d:%d" % (
            sub_id, target_attr, target, state_attr, id_attr, mode, fields[1], fields[2]))
        return [message(LINE_INFO, sub_id, ints(target_attr, target, state_attr, 7, mode))]
    if msg_id == ALL_LINE_INFO:
        start, end = r.int(0), r.int(1)
        r.end()
        say("got 49 %d %d" % (start, end))
        return []
    return []
