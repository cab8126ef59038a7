#!/usr/bin/env python3
"""Writes the road game, the smallest game a client can log in to, as an
assembler description (tools/make_gamedata.py) and assembles it.

    make_road_game.py FOLDER LOGIN_PORT [--stored]

FOLDER receives road.ini (the client ini: the start manifest and the login
server at 127.0.0.1:LOGIN_PORT), road.ugd (the game the client starts
with) and hall.ugd (the level of map 1, which the zone server's answer
loads), both over the same rule, resource, scene and object files.

One class, Hero {name (text, kept by the database), hp (int)}: the player
actors, named by "name", identified by "hp". No rules: the road is driven
by the host.

With --stored the actors are class 1, after an empty class 0: a database
server takes actor class 0 for "no actor class" and would keep no actors.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_SLOTS = 41
NAME, HP = SYSTEM_SLOTS, SYSTEM_SLOTS + 1


def description(stored=False):
    attrs = [{"type": 29, "flags": 1}] * SYSTEM_SLOTS
    attrs += [{"name": "name", "type": 31, "flags": 1}, {"name": "hp", "type": 29, "flags": 1}]
    hero = [{"index": 0}, {"index": 1}, {"index": 3}, {"index": 4}, {"index": 10},
            {"index": "name", "type": 31, "length": 1, "store": 170, "place": "svrorcli"},
            {"index": "hp", "type": 29, "length": 1, "place": "clitosvr"}]
    if stored:
        # The actor id is the database's to number.
        hero[-1] = dict(hero[-1], store=175)
    manifest = lambda name: {"type": "ugd", "name": "%s.ugd" % name, "id": "a1b2c3d4e5f60718293a4b5c6d7e8f90",
                             "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]}
    return {"files": [
        manifest("road"), manifest("hall"),
        {"type": "ugr", "name": "main.ugr", "id": "0f0e0d0c0b0a09080706050403020100", "gates": ["road", "hall"],
         "attributes": attrs, "actor": [1 if stored else 0, NAME, HP],
         "classes": ([{"attributes": hero[:5]}] if stored else []) + [{"attributes": hero}],
         "rules": {"variables": [{"type": 29}], "paths": [{"kind": 0, "ids": ["hp"]}], "expressions": ["10"],
                   "members": [{"substance": 1 if stored else 0}],
                   "classes": ([{"side": "svrcli", "members": []}] if stored else []) +
                              [{"side": "svrcli", "members": [0]}], "events": []}},
        {"type": "ugs", "name": "main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff", "key_sets": [{"keys": []}]},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "main.ugi", "lines": []}]}


def main(argv):
    # What the tool does and takes, asked for by hand.
    if any(a in ("-h", "--help") for a in argv[1:]):
        print(__doc__.strip())
        return 0
    stored = "--stored" in argv
    argv = [a for a in argv if a != "--stored"]
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder, port = argv[1], int(argv[2])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "road.ini"), "w", newline="") as f:
        f.write("[Zone]\r\nUGDFile=./road.ugd\r\nDebugFile=log/road\r\nServerIP=127.0.0.1\r\nServerPort=%d\r\n" % port)
    desc = os.path.join(folder, "road.json")
    with open(desc, "w") as f:
        json.dump(description(stored), f, indent=1)
    return subprocess.call([sys.executable, os.path.join(HERE, "make_gamedata.py"), folder, desc])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
