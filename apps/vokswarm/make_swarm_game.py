#!/usr/bin/env python3
"""Writes the swarm's game: one class of walkers whose positions every
client sends and a zone server passes on to whoever sees them, assembled
by tools/make_gamedata.py.

    make_swarm_game.py FOLDER [--sight R]

FOLDER receives swarm.ugd (the game both the zone server and the clients
load), swarm.json (its description) and client.ini (what a swarm client
reads: the game, its log and a send-unite interval short enough for five
moves a second).

Class 0, Walker: net id (0), net state (1), cache id (2), 3, owner (4),
sight range (5, float, R, default 50), position x/y/z (7-9, floats the
client sends), action (10), name (41, text), aid (42, the actor id a
171 entry stores). The actor is Walker, named by "name", identified by
"aid".
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SYSTEM_SLOTS = 41
NAME, AID = SYSTEM_SLOTS, SYSTEM_SLOTS + 1
SIGHT, POS_X, POS_Y, POS_Z, ACTION = 5, 7, 8, 9, 10
INT, FLOAT, TEXT = 29, 30, 31


def description(sight):
    attrs = [{"type": INT, "flags": 1}] * SYSTEM_SLOTS
    for slot in (SIGHT, POS_X, POS_Y, POS_Z):
        attrs[slot] = {"type": FLOAT, "flags": 1}
    attrs += [{"name": "name", "type": TEXT, "flags": 1}, {"name": "aid", "type": INT, "flags": 1}]
    walker = [{"index": 0}, {"index": 1}, {"index": 2}, {"index": 3}, {"index": 4},
              {"index": SIGHT, "type": FLOAT, "init": 0, "place": "svrtocli"},
              {"index": POS_X, "type": FLOAT, "place": "svrorcli"},
              {"index": POS_Y, "type": FLOAT, "place": "svrorcli"},
              {"index": POS_Z, "type": FLOAT, "place": "svrorcli"},
              {"index": ACTION, "place": "svrorcli"},
              {"index": "name", "type": TEXT, "length": 1, "store": 170, "place": "svrorcli"},
              {"index": "aid", "type": INT, "length": 1, "place": "svrtocli"}]
    rules = {"variables": [{"type": INT}], "paths": [{"kind": 0, "ids": ["aid"]}],
             "expressions": ["%.1f" % sight], "members": [{"substance": 0}],
             "classes": [{"side": "svrcli", "members": [0]}], "events": []}
    manifest = {"type": "ugd", "name": "swarm.ugd", "id": "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a",
                "names": ["swarm.ugr", "swarm.ugs", "swarm.gsc", "swarm.ugi"]}
    return {"files": [
        manifest,
        {"type": "ugr", "name": "swarm.ugr", "id": "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a01", "gates": ["swarm", "swarm"],
         "attributes": attrs, "actor": [0, NAME, AID], "classes": [{"attributes": walker}], "rules": rules},
        {"type": "ugs", "name": "swarm.ugs", "id": "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a02", "key_sets": [{"keys": []}]},
        {"type": "gsc", "name": "swarm.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "swarm.ugi", "lines": []}]}


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[1]
    sight = 50.0
    rest = argv[2:]
    while rest:
        if rest[0] == "--sight" and len(rest) > 1:
            sight, rest = float(rest[1]), rest[2:]
        else:
            print(__doc__, file=sys.stderr)
            return 2
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "client.ini"), "w", newline="") as f:
        f.write("[Zone]\r\nUGDFile=./swarm.ugd\r\nDebugFile=log/swarm\r\n[Other]\r\nUniteAttrMsInTime=150\r\n")
    desc = os.path.join(folder, "swarm.json")
    with open(desc, "w") as f:
        json.dump(description(sight), f, indent=1)
    return subprocess.call([sys.executable, os.path.join(ROOT, "tools", "make_gamedata.py"), folder, desc])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
