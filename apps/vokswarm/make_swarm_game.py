#!/usr/bin/env python3
"""Writes the swarm's game: one class of walkers whose positions every
client sends and a zone server passes on to whoever sees them, assembled
by tools/make_gamedata.py.

    make_swarm_game.py FOLDER [--sight R] [--moving LOGIN_PORT]

FOLDER receives swarm.ugd (the game both the zone server and the clients
load), swarm.json (its description) and client.ini (what a swarm client
reads: the game, its log and a send-unite interval short enough for five
moves a second).

Class 0, Walker: net id (0), net state (1), cache id (2), 3, owner (4),
sight range (5, float, R, default 50), position x/y/z (7-9, floats the
client sends), action (10), name (41, text), aid (42, the actor id a
171 entry stores). The actor is Walker, named by "name", identified by
"aid".

With --moving, FOLDER/moving receives the same game (the same ids, so a
server of the plain one takes its clients) with a client-side rule: every
pass each walker the client holds steps 0.05 along x. Its moving.ini
starts in lobby.ugd (the same files) and names the login server at
127.0.0.1:LOGIN_PORT, for a full headless runtime walking the network
road (vokgame --headless --road) into the zone's level swarm.ugd.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_farm_game as farm  # noqa: E402  (its rule-space builder and built-in declarations)
SYSTEM_SLOTS = 41
NAME, AID = SYSTEM_SLOTS, SYSTEM_SLOTS + 1
SIGHT, POS_X, POS_Y, POS_Z, ACTION = 5, 7, 8, 9, 10
INT, FLOAT, TEXT = 29, 30, 31


def description(sight, moving=False):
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
    functions = []
    if moving:
        rules, functions = moving_rules(sight), farm.functions()
    manifest = {"type": "ugd", "name": "swarm.ugd", "id": "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a",
                "names": ["swarm.ugr", "swarm.ugs", "swarm.gsc", "swarm.ugi"]}
    # A moving client starts in the lobby, a manifest of the same files:
    # the zone's level must be another manifest than the start for the
    # reload to enter the zone.
    lobby = [dict(manifest, name="lobby.ugd")] if moving else []
    return {"files": lobby + [
        manifest,
        {"type": "ugr", "name": "swarm.ugr", "id": "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a01", "gates": ["swarm", "swarm"],
         "attributes": attrs, "actor": [0, NAME, AID], "classes": [{"attributes": walker}], "functions": functions, "rules": rules},
        {"type": "ugs", "name": "swarm.ugs", "id": "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a02", "key_sets": [{"keys": []}]},
        {"type": "gsc", "name": "swarm.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "swarm.ugi", "lines": []}]}


def moving_rules(sight):
    """Every walker steps along x each pass, on clients only (a server of
    this game moves nobody)."""
    s = farm.Space()
    walkers = s.condition(level=10, slots=[0], place="client")
    s.story("condition", [{"command": 206, "target": s.instance(0), "items": [
        {"attrib": POS_X, "value": s.of(0, POS_X) + " + 0.05"}]}], walkers)
    s.stories[-1]["place"] = "client"
    return {"variables": [{"type": INT}], "expressions": ["%.1f" % sight],
            "members": [{"substance": 0}], "classes": [{"side": "client", "members": [0]}],
            "paths": s.paths, "calls": s.calls, "conditions": s.conditions, "events": s.events,
            "stories": s.stories}


def write_game(folder, sight, moving, ini_text):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "moving.ini" if moving else "client.ini"), "w", newline="") as f:
        f.write(ini_text)
    desc = os.path.join(folder, "swarm.json")
    with open(desc, "w") as f:
        json.dump(description(sight, moving), f, indent=1)
    return subprocess.call([sys.executable, os.path.join(ROOT, "tools", "make_gamedata.py"), folder, desc],
                           stdout=subprocess.DEVNULL)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[1]
    sight, login_port = 50.0, None
    rest = argv[2:]
    while rest:
        if rest[0] == "--sight" and len(rest) > 1:
            sight, rest = float(rest[1]), rest[2:]
        elif rest[0] == "--moving" and len(rest) > 1:
            login_port, rest = int(rest[1]), rest[2:]
        else:
            print(__doc__, file=sys.stderr)
            return 2
    # The game by its whole path: a client reads its ini's game from where
    # it runs, and logs in with that game's version, which the zone server
    # checks against its own.
    ini = ("[Zone]\r\nUGDFile=%s\r\nDebugFile=log/swarm\r\n[Other]\r\nUniteAttrMsInTime=150\r\n"
           % os.path.abspath(os.path.join(folder, "swarm.ugd")))
    if write_game(folder, sight, False, ini) != 0:
        return 1
    if login_port is not None:
        ini = ("[Zone]\r\nUGDFile=./lobby.ugd\r\nDebugFile=log/moving\r\nServerIP=127.0.0.1\r\n"
               "ServerPort=%d\r\n" % login_port)
        return write_game(os.path.join(folder, "moving"), sight, True, ini)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
