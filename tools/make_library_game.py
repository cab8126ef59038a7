#!/usr/bin/env python3
"""Writes a small game that names the extended function library and calls
one of its zone-server functions from its rules, for starting the server
roles with it.

    make_library_game.py OUT_FOLDER

The game (lib.ugd) has one class and one rule space whose initial story, on
every server role, logs "library call: N" with the result of CacheRequareList
(library function 87, here script function 161) for class 0: 1 on a zone
server, 0 elsewhere, where the function refuses.
"""
import json
import os
import subprocess
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_farm_game as farm  # noqa: E402

CACHE_LIST = farm.FIRST_LIBRARY + 87


def functions():
    out = farm.functions()
    while len(out) <= CACHE_LIST:
        out.append({"id": len(out), "return": 29, "params": []})
    out[CACHE_LIST] = {"id": CACHE_LIST, "return": 28, "params": [29]}
    return out


def rules():
    s = farm.Space()
    result = s.call(CACHE_LIST, "0")
    s.story("init", [farm.log(farm.quoted("library call: ") + " + " + s.text(result))])
    for story in s.stories:
        story["place"] = "server"
    r = s.rules()
    r["members"] = [{"substance": 0}]
    r["classes"] = [{"side": "server", "members": [0]}]
    return r


def description():
    names = ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]
    return {"files": [
        {"type": "ugd", "name": "lib.ugd", "id": "6c69626c69626c69626c69626c69626c", "names": names + ["lib.obj"]},
        {"type": "ugr", "name": "main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
         "libraries": [{"version": 0, "name": "VokExFunc"}],
         "functions": functions(), "attributes": farm.attributes(), "actor": [0, 0, 0],
         "classes": [farm.cls(["age"])], "rules": {"variables": [{"type": 29}]}},
        {"type": "obj", "name": "lib.obj", "rules": rules()},
        {"type": "ugs", "name": "main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff",
         "entities": [{}], "fonts": [{}]},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "main.ugi", "lines": ["lib"]}]}


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    desc = os.path.join(argv[1], "lib.json")
    with open(desc, "w") as f:
        json.dump(description(), f, indent=1)
    return subprocess.call([sys.executable, os.path.join(HERE, "make_gamedata.py"), argv[1], desc])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
