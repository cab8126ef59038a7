#!/usr/bin/env python3
"""Writes the farm, the runtime's headless demo game, as an assembler
description (tools/make_gamedata.py) and assembles it.

    make_farm_game.py FOLDER [--description-only] [--models [--drawn]]

FOLDER receives farm.ini (the client ini vokgame reads), farm.ugd and
meadow.ugd (the two levels' manifests) and the files they name. With
--description-only the description is printed instead. With --models the
sheep's body and fleece name model files (models/body.tms,
models/fleece.tms, which the farm does not bring: web mode's display asks
for them) in the resource file's one space. With --drawn as well the farm
is a game a window shows: an 800 x 600 renderer, the views and cameras of
the world game (tools/make_world_game.py) looking over the pens, the demo's
terrain as entity 0 and as the scene's ground, the display's settings and resource.zip (the demo's terrain
and textures, make_demo_game.package) beside the ini, and both levels bond
their views and load the scene at their start; the ini's [Debug]
"UpdateTimer" paces the ticks at 50 ms.

Rule space 0 (main.ugr) holds the classes and the global variables:
  class 0 Sheep {age, pen, name, wool, look}, class 1 Pen {pid, heads, area};
  variables 0 tick, 1 born.
Level one, farm.ugd:
  "farm" (farm.obj) makes two pens (pen p has area p + 0.5, a float a
  debugger reads) and four sheep in its initial story; each
  tick it ages every sheep and grows its wool by 2 (level 10), counts the
  heads of each pen through a join of pens and sheep on pid = pen (levels 20
  and 21), replaces a sheep of age 6 and more by a lamb in the same pen made
  from it (level 30: born + 1, the lamb, the old sheep's deletion), and every
  fifth tick logs "tick N: S sheep, B born" and each pen's heads. With a
  display it shows each sheep (see farm_display).
  "clock" (clock.obj) counts the ticks (level 1), logs once a second through
  an interval, saves the flock to flock.sav at tick 10 and logs each sheep
  saved, and at tick 12 changes level to meadow.ugd.
Level two, meadow.ugd:
  "meadow" (meadow.obj) loads the flock in its initial story; the sheep
  appear once the next pass's first story has run and are logged on that
  pass; it counts its own ticks, logs once a second, and
  every fifth tick the flock's size.
"""
import json
import os
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_demo_game  # noqa: E402
import make_gamedata  # noqa: E402

# How a game declares the built-in functions 0-73 (return|value params).
BUILTINS = [
    "29|36", "29|36,32", "29|36", "29|36,32", "29|36,32", "32|36", "32|36,29,29", "29|36,32",
    "32|36", "32|36,29,29", "32|36,29,29", "28|32,32", "29|29",
    "28|29", "32", "32|33", "29|29", "29|32", "28|32,33,59,29", "29|29",
    "29|29,29", "29", "29", "29", "29", "29|29,29", "29|29,29", "31|31,31", "29|23", "31|29",
    "29", "29", "29", "28", "29|30", "32", "29", "30", "30", "30",
    "30|29,29", "30|29,29", "30|29,29", "30", "30", "30", "28|29,29,29,29,29", "29", "29", "29",
    "29", "30", "30", "30", "30", "30", "30", "30", "30", "30",
    "30", "29", "29", "29", "31|29", "31|31,29", "31|29", "29", "29|29", "31",
    "29", "31|29,29", "31|31,29,29", "29|31,29"]
FIRST_LIBRARY = 74
INT_TO_STR = FIRST_LIBRARY + 18  # the extended library's IntToStr (text of an int)
COUNT, CLASS_INSTANCE = 0, 15     # built-ins: a condition's match count, a rule class's instance

ATTRS = [("age", 29), ("pen", 29), ("name", 31), ("wool", 29), ("pid", 29), ("heads", 29), ("look", 45),
         ("area", 30)]
VAR_ITEM = 8000  # an event item naming variable n is 8000 + n
TICK, BORN = 0, 1
SHEEP, PEN = 0, 1

FLOCK = [("Dolly", 3, 1), ("Shaun", 1, 1), ("Timmy", 0, 2), ("Nora", 5, 2)]


def functions():
    out = []
    for i, d in enumerate(BUILTINS):
        ret, _, params = d.partition("|")
        out.append({"id": i, "return": int(ret), "params": [int(p) for p in params.split(",")] if params else []})
    for i in range(FIRST_LIBRARY, INT_TO_STR):
        out.append({"id": i, "return": 29, "params": []})
    out.append({"id": INT_TO_STR, "return": 31, "params": [29]})
    return out


def attributes():
    out = [{"type": 29, "flags": 1} for _ in range(41)]
    for name, t in ATTRS:
        out.append({"name": name, "type": t, "flags": 1})
    return out


def cls(names):
    types = dict(ATTRS)
    return {"attributes": [{"index": 0}, {"index": 1}, {"index": 3}] +
            [{"index": n, "type": types[n], "length": 1} for n in names]}


class Space(make_gamedata.SpaceTables):
    """One rule space's tables, with named paths and calls."""

    def var(self, n):
        return self.path("5", [n])

    def of(self, rule_class, attr):
        return self.path("#", [rule_class, attr])

    def instance(self, rule_class):
        return self.call(CLASS_INSTANCE, self.path("#", [rule_class]))

    def text(self, expr):
        return self.call(INT_TO_STR, expr)

    def condition(self, **c):
        c.setdefault("place", "svrcli")
        self.conditions.append(c)
        return len(self.conditions) - 1

    def story(self, trigger, events, condition=None):
        """Events in the order they are to run (the runtime runs a story's
        list from its last entry to its first)."""
        first = len(self.events)
        self.events.extend(events)
        indices = list(range(first, first + len(events)))[::-1]
        s = {"trigger": trigger, "place": "svrcli", "events": indices}
        if condition is not None:
            s["condition"] = condition
        self.stories.append(s)

    def rules(self):
        return {"members": [{"substance": SHEEP}, {"substance": PEN}],
                "classes": [{"side": "svrcli", "members": [0]}, {"side": "svrcli", "members": [1]}],
                "paths": self.paths, "calls": self.calls, "conditions": self.conditions,
                "events": self.events, "stories": self.stories}


def log(text):
    return {"command": 289, "argument": 0, "text": text}


def quoted(s):
    return json.dumps(s)


def sheep_line(s, prefix):
    """"<prefix> <name>: age A, pen P, wool W" of the tuple's sheep."""
    return (quoted(prefix + " ") + " + " + s.of(0, "name") + " + " + quoted(": age ") + " + " +
            s.text(s.of(0, "age")) + " + " + quoted(", pen ") + " + " + s.text(s.of(0, "pen")) + " + " +
            quoted(", wool ") + " + " + s.text(s.of(0, "wool")))


def farm():
    s = Space()
    tick = s.var(TICK)
    born = s.var(BORN)
    # The initial story: two pens, then the flock.
    make = [{"command": 199, "class": PEN, "items": [{"attrib": "pid", "value": str(p)},
                                                     {"attrib": "area", "value": "%g" % (p + 0.5)}]}
            for p in (1, 2)]
    for name, age, pen in FLOCK:
        make.append({"command": 199, "class": SHEEP, "items": [
            {"attrib": "name", "value": quoted(name)}, {"attrib": "age", "value": str(age)},
            {"attrib": "pen", "value": str(pen)}, {"attrib": "wool", "value": "0"}]})
    make.append(log(quoted("farm: two pens and four sheep")))
    s.story("init", make)
    # Every sheep ages a year and grows 2 of wool.
    every = s.condition(level=10, slots=[0])
    s.story("condition", [{"command": 206, "target": s.instance(0), "items": [
        {"attrib": "age", "value": s.of(0, "age") + " + 1"},
        {"attrib": "wool", "value": s.of(0, "wool") + " + 2"}]}], every)
    # Heads per pen: cleared, then one per sheep of the pen.
    pens = s.condition(level=20, slots=[1])
    s.story("condition", [{"command": 206, "target": s.instance(1), "items": [
        {"attrib": "heads", "value": "0"}]}], pens)
    joined = s.condition(level=21, slots=[1, 0], joins=[45, 42])
    s.story("condition", [{"command": 206, "target": s.instance(1), "items": [
        {"attrib": "heads", "value": s.of(1, "heads") + " + 1"}]}], joined)
    # An old sheep makes way for a lamb made from it: same pen, new name.
    old = s.condition(level=30, slots=[0], tuple=s.of(0, "age") + " >= 6")
    s.story("condition", [
        {"command": 206, "items": [{"attrib": VAR_ITEM + BORN, "value": born + " + 1"}]},
        {"command": 199, "class": SHEEP, "target": s.instance(0), "items": [
            {"attrib": "name", "value": quoted("lamb") + " + " + s.text(born)},
            {"attrib": "age", "value": "0"}, {"attrib": "wool", "value": "0"}]},
        log(quoted("farm: ") + " + " + s.of(0, "name") + " + " + quoted(" makes way for lamb") + " + " +
            s.text(born)),
        {"command": 203, "target": s.instance(0)}], old)
    # Every fifth tick: the census.
    census = s.condition(level=40, slots=[], **{"global": tick + " % 5 == 0"})
    s.story("condition", [log(quoted("tick ") + " + " + s.text(tick) + " + " + quoted(": ") + " + " +
                              s.text(s.call(COUNT, "cond(%d)" % every)) + " + " + quoted(" sheep, ") + " + " +
                              s.text(born) + " + " + quoted(" born"))], census)
    heads = s.condition(level=41, slots=[1], **{"global": tick + " % 5 == 0"})
    s.story("condition", [log(quoted("  pen ") + " + " + s.text(s.of(1, "pid")) + " + " + quoted(": ") + " + " +
                              s.text(s.of(1, "heads")) + " + " + quoted(" head"))], heads)
    farm_display(s)
    return s.rules()


# ---- What the farm shows (a display, when the host has one) ----
# A sheep is a group of two models, a body and a fleece (entities 1 and 2
# of the resource file), bound to its "look". It comes into view, starts
# grazing and is labelled with its name on the first tick (the first flock)
# or at its first year (a lamb); every tick it stands in its pen's row, as
# far along as its wool is long.
BODY, FLEECE = 1, 2
GRAZE, STAND = 3, 0  # animation ids


def farm_display(s):
    tick = s.var(TICK)
    look = s.of(0, "look")
    arrives = s.condition(level=12, slots=[0],
                          tuple="(" + tick + " == 1) || (" + s.of(0, "age") + " == 1)")
    s.story("condition", [
        {"command": 221, "object": look, "items": [
            {"value": "t45(%d)" % BODY}, {"value": quoted("body")},
            {"value": "t45(%d)" % FLEECE}, {"value": quoted("fleece")}]},
        {"command": 228, "items": [
            {"value": look}, {"value": "t46(%d)" % STAND}, {"value": "0"}, {"value": "1.0"}, {"value": "0.0"},
            {"value": "t46(%d)" % GRAZE}, {"value": "0"}, {"value": "1.0"}, {"value": "0 - 1"}]},
        {"command": 218, "view": "0", "object": "t49(0)", "text": s.of(0, "name"),
         "items": [{"value": "10"}, {"value": "10"}, {"value": "120"}, {"value": "20"}]}], arrives)
    every = s.condition(level=13, slots=[0])
    s.story("condition", [
        {"command": 234, "object_type": 45, "object": look,
         "operands": [s.of(0, "pen") + " * 10", "0", s.of(0, "wool")]}], every)


def clock():
    s = Space()
    tick = s.var(TICK)
    count = s.condition(level=1, slots=[])
    s.story("condition", [{"command": 206, "items": [{"attrib": VAR_ITEM + TICK, "value": tick + " + 1"}]}], count)
    second = s.condition(level=2, slots=[], interval=1000)
    s.story("condition", [log(quoted("clock: a second has passed at tick ") + " + " + s.text(tick))], second)
    save = s.condition(level=50, slots=[0], tuple=tick + " == 10")
    s.story("condition", [
        {"command": 212, "target": s.instance(0), "text": quoted("flock.sav"),
         "items": [{"attrib": "age"}, {"attrib": "pen"}, {"attrib": "name"}, {"attrib": "wool"}]},
        log(sheep_line(s, "clock: saved"))], save)
    leave = s.condition(level=60, slots=[], **{"global": tick + " == 12"})
    s.story("condition", [log(quoted("clock: off to the meadow")),
                          {"command": 273, "argument": 0, "text": quoted("meadow.ugd")}], leave)
    return s.rules()


def meadow():
    s = Space()
    tick = s.var(TICK)
    s.story("init", [log(quoted("meadow: the flock is on its way")),
                     {"command": 213, "text": quoted("flock.sav"),
                      "items": [{"attrib": "age"}, {"attrib": "pen"}, {"attrib": "name"}, {"attrib": "wool"}]}])
    count = s.condition(level=1, slots=[])
    s.story("condition", [{"command": 206, "items": [{"attrib": VAR_ITEM + TICK, "value": tick + " + 1"}]}], count)
    second = s.condition(level=2, slots=[], interval=1000)
    s.story("condition", [log(quoted("meadow: a second has passed at tick ") + " + " + s.text(tick))], second)
    # The flock is there from the first pass's first story on (its file is
    # read as that story ends): each sheep is told on that pass.
    arrived = s.condition(level=10, slots=[0], tuple=tick + " == 1")
    s.story("condition", [log(sheep_line(s, "meadow: arrived"))], arrived)
    flock = s.condition(level=20, slots=[0])
    s.story("condition", [{"command": 206}], flock)
    census = s.condition(level=40, slots=[], **{"global": tick + " % 5 == 0"})
    s.story("condition", [log(quoted("meadow tick ") + " + " + s.text(tick) + " + " + quoted(": ") + " + " +
                              s.text(s.call(COUNT, "cond(%d)" % flock)) + " + " + quoted(" sheep"))], census)
    return s.rules()


# The camera stands behind the pens (x 10 and 20) and looks along +z over them.
DRAWN_CAMERAS = [{"kind": 184, "far": 400.0, "near": 0.5, "fov": 50.0, "position": [15.0, 18.0, -40.0],
                  "target": [15.0, 2.0, 20.0], "value": 0},
                 {"kind": 183, "far": 60.0, "near": 0.3, "fov": 45.0, "target": [0.0, 0.0, -1.0], "value": 1}]


def bond_views(rules):
    """At a level's start its views show their cameras and the scene loads
    (make_world_game.bond_views, on a level's rules already made)."""
    first = len(rules["events"])
    rules["events"] += [{"command": 215, "view": "0", "object": "0"}, {"command": 215, "view": "1", "object": "1"},
                        {"command": 200, "argument": 0, "operands": ["0.0", "0.0", "0.0"]}]
    rules["stories"].append({"trigger": "init", "place": "svrcli", "events": list(range(first, first + 3))[::-1]})


def make_drawn(desc):
    for f in desc["files"]:
        if f["type"] == "ugs":
            f.update({"renderer": {"width": 800, "height": 600, "value5": 32}, "spaces": 2,
                      "views": [{"kind": 2, "value": 1, "order": 0}, {"kind": 2, "value": 1, "order": 1}],
                      "cameras": DRAWN_CAMERAS})
            f["entities"][0] = {"space": 0, "file2": "terrain\\demo.ter"}
        elif f["type"] == "gsc":
            f["entities"] = [{"space": 0, "file2": "terrain\\demo.ter"}]
        elif f["type"] == "obj" and f["name"] in ("farm.obj", "meadow.obj"):
            bond_views(f["rules"])


def description():
    names = ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]
    return {"files": [
        {"type": "ugd", "name": "farm.ugd", "id": "6661726d6661726d6661726d6661726d",
         "names": names + ["farm.obj", "clock.obj"]},
        {"type": "ugd", "name": "meadow.ugd", "id": "6661726d6661726d6661726d6661726d",
         "names": names + ["meadow.obj"]},
        {"type": "ugr", "name": "main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
         "libraries": [{"version": 0, "name": "VokExFunc"}],
         "functions": functions(), "attributes": attributes(), "actor": [0, 0, 0],
         "classes": [cls(["age", "pen", "name", "wool", "look"]), cls(["pid", "heads", "area"])],
         "rules": {"variables": [{"type": 29}, {"type": 29}]}},
        {"type": "obj", "name": "farm.obj", "rules": farm()},
        {"type": "obj", "name": "clock.obj", "rules": clock()},
        {"type": "obj", "name": "meadow.obj", "rules": meadow()},
        {"type": "ugs", "name": "main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff",
         "entities": [{}, {}, {}], "fonts": [{}]},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "main.ugi", "lines": ["farm"]}]}


INI = "[Zone]\r\nUGDFile=./farm.ugd\r\nDebugFile=log/farm\r\n"


def main(argv):
    # What the tool does and takes, asked for by hand.
    if any(a in ("-h", "--help") for a in argv[1:]):
        print(__doc__.strip())
        return 0
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[1]
    desc = description()
    if "--models" in argv[2:]:
        for f in desc["files"]:
            if f["type"] == "ugs":
                f["spaces"] = 1
                f["entities"][BODY]["file2"] = "models/body.tms"
                f["entities"][FLEECE]["file2"] = "models/fleece.tms"
    drawn = "--drawn" in argv[2:]
    if drawn:
        make_drawn(desc)
    text = json.dumps(desc, indent=1)
    if "--description-only" in argv[2:]:
        print(text)
        return 0
    os.makedirs(folder, exist_ok=True)
    # A run starts without the save of the run before.
    for stale in ("flock.sav", "farm.json"):
        try:
            os.remove(os.path.join(folder, stale))
        except FileNotFoundError:
            pass
    desc = os.path.join(folder, "farm.json")
    with open(desc, "w") as f:
        f.write(text)
    with open(os.path.join(folder, "farm.ini"), "w", newline="") as f:
        f.write(INI + ("[Debug]\r\nUpdateTimer=50\r\n" + make_demo_game.CLIENT_INI.replace("\n", "\r\n")
                       if drawn else ""))
    if drawn:
        with zipfile.ZipFile(os.path.join(folder, "resource.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in sorted(make_demo_game.package().items()):
                info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))  # same bytes on every run
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
    return subprocess.call([sys.executable, os.path.join(HERE, "make_gamedata.py"), folder, desc])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
