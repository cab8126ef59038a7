#!/usr/bin/env python3
"""Writes the world game, the demo game two or more players meet in, as an
assembler description (tools/make_gamedata.py) and assembles it.

    make_world_game.py FOLDER LOGIN_PORT [--bot ACCOUNT:PASSWORD]...

FOLDER receives world.ini (the client ini: the start manifest and the login
server at 127.0.0.1:LOGIN_PORT), world.ugd (the start game: the login
screen and the actor list), field.ugd (the level of map 1, which the zone
server's answer loads), main.* (the rule, resource, scene and server files
both share), login.obj and field.obj (each level's rules), client.ini (the
display's settings) and resource.zip (the terrain, the crates and the
actor's skinned model with its walk and its standing pose).

The actors are class 1 (class 0 is empty: a database server takes actor
class 0 for "no actor class"), Walker {name (text), x, y, z (the position
slots the movement uses), look (its display group), aid (the actor id,
numbered by the database)}; name and position are kept by the database and
sent both ways.

The login screen: an account and a password box (the password shown as
masks), each framed and labelled; Enter checks the account (CheckAccount),
the actor list is asked for and the first actor entered; Escape there ends
the client. In the field every actor is shown with its model, walking while
it moves and standing still otherwise, and its name above it (a name that
would cross another goes up a line); the own actor wears a blue crate with
a gold frame and its name is gold, and the camera follows it; the other
players wear a slim purple walker with a white belt, unlike the field's
crates; the arrow keys order the own actor on, within a bound short of the
terrain's edge; Enter sends the framed chat line and the lines heard fill
the chat list; Escape logs out to the login screen (a bot's
Escape ends its client). While the zone link is lost a line says so, and
the link is asked to reconnect.

With --bot (once per bot) FOLDER/bot-ACCOUNT/ receives the same game with
a bot's rules in place of the player's (its own world.ini beside them):
they log in with the account given at once, enter its first actor, walk
it round a square of ten units and say a line every five seconds, until
the client is stopped. A headless client with an empty script plays it:
    vokgame --headless --ticks N --play /dev/null FOLDER/bot-ACCOUNT/world.ini
"""
import json
import os
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_demo_data  # noqa: E402
import make_gamedata  # noqa: E402
import make_demo_game  # noqa: E402

SYSTEM_SLOTS = 41
POS_X, POS_Y, POS_Z = 7, 8, 9
ACTION = 10
# The movement's own slots the world uses: the target point, the facing,
# the speed, the height a point move started at, and the last order's mode
# and direction.
TARGET_X, TARGET_Y, TARGET_Z, FACING, SPEED_SLOT, START_Y, MOVE_MODE, MOVE_DIR = 12, 13, 14, 16, 21, 37, 38, 39
TO_STAND, TO_WALK, WALKING = 64, 65, 80
WALKER = 1
NEIGHBOUR = 2  # the rule class that pairs a walker with another
FIRST_LIBRARY = 74
# Library functions by their number in the extended library.
TO_INT, STR_LEN, INT_TO_STR, FLOAT_TO_STR = 9, 27, 18, 19
GET_CHAT_PAGE, CHAT_TO_END, GET_CHAT_COUNT = 51, 54, 55
ACTOR_STATE, GET_ACTOR_NET_ID, CHECK_ACCOUNT = 81, 83, 95
GET_UI_STRING = 66  # built-in: the text of a UI control
VAR_ITEM = 8000

# Variables of rule space 0.
V_CHAT_SEEN, V_ENTERING, V_LOST, V_CHECKED, V_LOGIN_SENT, V_TICK, V_ACTORS = range(7)
# Where the camera stands over (the own actor's x and z as last seen).
V_CAM_X, V_CAM_Z = 8, 9
# What the login screen says of the last try: 0 nothing, 1 a box left empty.
V_NOTE = 10
VARIABLES = [{"type": 29}, {"type": 29}, {"type": 29}, {"type": 28}, {"type": 29}, {"type": 29}, {"type": 31},
             # Never read: its start value is rule space 0's first
             # expression, the walkers' sight range (SIGHT_INIT).
             {"type": 30, "init": "%g" % 200.0},
             {"type": 30}, {"type": 30}, {"type": 29}]
SIGHT, SIGHT_INIT = 5, 0  # the zone shows a walker to those within this slot's range
BOT_SIDE = 20  # ticks a bot walks along each side of its square

# Key sets of the resource file, by index.
KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_ENTER, KEY_ESCAPE = range(6)
# The window's state codes of built-in 28: normal, and a close asked for.
WIN_NORMAL, WIN_REQUEST_CLOSE = 50, 54
SYS_REQUEST = 28
KEYS = [(446, 320), (447, 320), (444, 320), (449, 320), (356, 319), (329, 319)]  # EKeyStr, trigger

# UI controls, by index.
UI_ACCOUNT, UI_PASSWORD, UI_CHAT_EDIT, UI_CHAT_LIST, UI_ACTORS = range(5)

# The login screen's boxes (account, password: left, top, right, bottom),
# each with its label before it, in the label's colour.
BOXES = [(140, 60, 400, 80), (140, 100, 400, 120)]
CHAT_LINE = (20, 450, 612, 470)  # the field's chat line, framed as the login boxes are
LABELS, LABEL_LEFT, LABEL_COLOUR = ("account", "password"), 40, "\\cFFFFFF;"
FRAME_COLOUR = "\\cE0E0E0;"

# Display objects of the resource file (entity numbers).
# E_WALKER is the crates' swaying model; the own actor wears it in blue
# (E_OWN), the other players a slim purple walker of their own (E_OTHER),
# so that they do not vanish among the field's crates.
E_TERRAIN, E_CRATE, E_WALKER, E_OWN, E_OTHER = 0, 1, 2, 3, 4
WALK, STILL = 1, 2  # the animation table's walk and its standing pose

# Net states (EKeyStr codes) the rules watch.
S_LINK_ACTORS, S_ACTOR_LIST, S_IN_GAME, S_LOST, S_REJOINING = 14, 33, 8, 27, 37
S_DROPPED = 28  # the link went idle in the game, or dropped outside it
S_REFUSED, S_NO_LOGIN_SERVER = 15, 13

LINE = 18  # pixels a name goes up to clear another
OWN_NAME = "\\cFFD700;"  # the own name's colour code (gold)
# How far a goal may be moved from the middle (the terrain reaches 128 each
# way; the camera stands 70 behind, along +z, and looks 110 ahead).
BOUND = {"goalx": 100.0, "goalz": 80.0}
STEP = 0.5  # the target point moves this far each tick an arrow key is held
# Units per second: a little slower than the target point runs ahead at 50
# ticks a second, so a walk ends with a few steps after the key is let go.
SPEED = 20.0
LIFT = 1.0  # the model's middle stands this high above the actor's place

# The camera looks straight down -z from (0, CAM_Y, CAM_Z), so that east
# (+x) is to the right; a name's screen place is the perspective of the
# point above its actor.
CAM_Y, CAM_Z, FOV = 10.0, 70.0, 50.0
WIDTH, HEIGHT = 640, 480
FOCAL = (HEIGHT / 2) / 0.46630765815  # tan(25 degrees)


def functions():
    """Built-ins 0-73 as the farm declares them; the library's by its own
    table, the ones the world does not call as int()."""
    import make_farm_game
    out = [f for f in make_farm_game.functions() if f["id"] < FIRST_LIBRARY]
    declared = {TO_INT: (29, [30]), STR_LEN: (29, [31]), INT_TO_STR: (31, [29]), FLOAT_TO_STR: (31, [30]),
                GET_CHAT_PAGE: (31, [29]), CHAT_TO_END: (29, []), GET_CHAT_COUNT: (29, []),
                ACTOR_STATE: (26, []), GET_ACTOR_NET_ID: (29, []), CHECK_ACCOUNT: (28, [31, 31, 31])}
    for n in range(CHECK_ACCOUNT + 2):
        ret, params = declared.get(n, (29, []))
        out.append({"id": FIRST_LIBRARY + n, "return": ret, "params": params})
    return out


def attributes():
    attrs = [{"type": 29, "flags": 1} for _ in range(SYSTEM_SLOTS)]
    attrs[SIGHT] = {"name": "sight", "type": 30, "flags": 1}
    floats = ((POS_X, "x"), (POS_Y, "y"), (POS_Z, "z"), (TARGET_X, "tx"), (TARGET_Y, "ty"), (TARGET_Z, "tz"),
              (FACING, "facing"), (SPEED_SLOT, "speed"), (START_Y, "starty"), (MOVE_MODE, "movemode"),
              (MOVE_DIR, "movedir"))
    for slot, name in floats:
        attrs[slot] = {"name": name, "type": 30, "flags": 1}
    attrs += [{"name": "name", "type": 31, "flags": 1}, {"name": "look", "type": 45, "flags": 1},
              {"name": "aid", "type": 29, "flags": 1}, {"name": "shown", "type": 29, "flags": 1}]
    attrs += [{"name": n, "type": 30, "flags": 1} for n in SENT + LAST]
    attrs += [{"name": "rest", "type": 29, "flags": 1}]
    attrs += [{"name": n, "type": 30, "flags": 1} for n in GOAL]
    attrs += [{"name": "pose", "type": 29, "flags": 1}, {"name": "lift", "type": 30, "flags": 1}]
    return attrs


# Where the own actor stood when its place was last sent, and at the end of
# the last tick.
SENT = ("sentx", "senty", "sentz")
LAST = ("lastx", "lasty", "lastz")
# Where the own actor's orders lead: its target point as the rules set it,
# which the zone's echo of the target point does not pull back.
GOAL = ("goalx", "goaly", "goalz")


def walker_class():
    both = {"place": "svrorcli", "flags": [1, 1, 1]}
    return {"attributes": [
        {"index": 0}, {"index": 1}, {"index": 3}, {"index": 4}, {"index": 10},
        {"index": "sight", "type": 30, "length": 1, "init": SIGHT_INIT, "place": "server"},
        dict(both, index="x", type=30, length=1, store=170),
        dict(both, index="y", type=30, length=1, store=170),
        dict(both, index="z", type=30, length=1, store=170),
        dict(both, index="name", type=31, length=1, store=170),
        # The movement's orders travel as the target point and the order's
        # mode and direction; every side walks its copy there itself.
        dict(both, index="tx", type=30, length=1), dict(both, index="ty", type=30, length=1),
        dict(both, index="tz", type=30, length=1), dict(both, index="starty", type=30, length=1),
        dict(both, index="movemode", type=30, length=1), dict(both, index="movedir", type=30, length=1),
        {"index": "facing", "type": 30, "length": 1, "place": "client"},
        {"index": "speed", "type": 30, "length": 1, "place": "client"},
        {"index": "look", "type": 45, "length": 1, "place": "client"},
        {"index": "shown", "type": 29, "length": 1, "place": "client"},
        *({"index": n, "type": 30, "length": 1, "place": "client"} for n in SENT + LAST),
        {"index": "rest", "type": 29, "length": 1, "place": "client"},
        *({"index": n, "type": 30, "length": 1, "place": "client"} for n in GOAL),
        {"index": "pose", "type": 29, "length": 1, "place": "client"},
        {"index": "lift", "type": 30, "length": 1, "place": "client"},
        {"index": "aid", "type": 29, "length": 1, "store": 175, "place": "clitosvr"}]}


class Space(make_gamedata.SpaceTables):
    """One rule space's tables, with shared paths and calls."""

    def lib(self, number, *args):
        return self.call(FIRST_LIBRARY + number, *args)

    def var(self, n):
        return self.path("5", [n])

    def of(self, attr):
        return self.path("#", [WALKER, attr])

    def other(self, attr):
        """The second walker of a pair (the rule class NEIGHBOUR)."""
        return self.path("#", [NEIGHBOUR, attr])

    def walker(self):
        return self.call(15, self.path("#", [WALKER]))

    def condition(self, **c):
        c.setdefault("place", "client")
        self.conditions.append(c)
        return len(self.conditions) - 1

    def story(self, events, condition=None, trigger="condition"):
        """Events in the order they are to run (the runtime runs a story's
        list from its last entry to its first)."""
        first = len(self.events)
        self.events.extend(events)
        s = {"trigger": trigger, "place": "client", "events": list(range(first, first + len(events)))[::-1]}
        if condition is not None:
            s["condition"] = condition
        self.stories.append(s)

    def rules(self):
        return {"members": [{"substance": 0}, {"substance": WALKER}],
                # Rule class NEIGHBOUR holds the walkers again, so that a
                # condition can pair two of them.
                "classes": [{"side": "svrcli", "members": [0]}, {"side": "svrcli", "members": [1]},
                            {"side": "svrcli", "members": [1]}],
                "paths": self.paths, "calls": self.calls, "conditions": self.conditions,
                "events": self.events, "stories": self.stories}


def q(text):
    """A text constant of an expression: the assembler takes everything
    between the quotes as it stands."""
    if '"' in text:
        raise ValueError("a text constant cannot hold a quote: %r" % text)
    return '"%s"' % text


def set_var(n, value):
    return {"command": 206, "items": [{"attrib": VAR_ITEM + n, "value": value}]}


def log(text):
    return {"command": 289, "argument": 0, "text": text}


def state_is(s, code):
    return "(" + s.lib(ACTOR_STATE) + " == t26(%d))" % code


def own(s):
    return "(" + s.of(0) + " == " + s.lib(GET_ACTOR_NET_ID) + ")"


def chat_list(s):
    """Lines heard or said since the list was last filled go to the list."""
    news = s.condition(level=90, slots=[], **{"global": s.lib(GET_CHAT_COUNT) + " != " + s.var(V_CHAT_SEEN)})
    s.story([{"command": 243, "object": "t39(%d)" % UI_CHAT_LIST, "text": s.lib(GET_CHAT_PAGE, "0")},
             set_var(V_CHAT_SEEN, s.lib(GET_CHAT_COUNT))], news)


def bond_views(s):
    """The level's views show their cameras (the world and the flat layer
    of texts and boxes over it), and the level's scene is loaded."""
    s.story([{"command": 215, "view": "0", "object": "0"}, {"command": 215, "view": "1", "object": "1"},
              {"command": 200, "argument": 0, "operands": ["0.0", "0.0", "0.0"]}], trigger="init")


def show_boxes(s, shown, hidden, focus=None):
    """The level's own boxes are shown, the other level's hidden."""
    events = [{"command": 240, "object": "t39(%d)" % c} for c in shown]
    events += [{"command": 241, "object": "t39(%d)" % c} for c in hidden]
    if focus is not None:
        events.append({"command": 242, "object": "t39(%d)" % focus})
    s.story(events, trigger="init")


def closing(s):
    """The window's close asks the rules (the shell waits on them, and only
    a second close after its grace ends the program by force): the rules
    take the request (built-in 28 exchanges it for "normal", so it is
    answered once) and quit, which logs an actor in the game out first and
    so saves it where it stands."""
    closed = s.condition(level=70, slots=[], **{"global": "%s == %d" % (s.call(SYS_REQUEST, str(WIN_NORMAL)), WIN_REQUEST_CLOSE)})
    s.story([log(q("window closed: leaving")), {"command": 279, "argument": 0}], closed)


def frame(left, top, right, bottom):
    """Texts that draw a box's frame: a rule of underscores along its top
    and its bottom and a bar at each side, 8 pixels a letter."""
    rule = FRAME_COLOUR + "_" * ((right - left + 8) // 8)
    bar = FRAME_COLOUR + "|"
    at = lambda l, t, r, b: [{"value": str(l)}, {"value": str(t)}, {"value": str(r)}, {"value": str(b)}]
    return [{"command": 218, "view": "1", "object": "0", "text": q(rule), "items": at(left - 6, top - 18, right + 16, top + 2)},
            {"command": 218, "view": "1", "object": "0", "text": q(rule), "items": at(left - 6, bottom - 14, right + 16, bottom + 6)},
            {"command": 218, "view": "1", "object": "0", "text": q(bar), "items": at(left - 10, top - 1, left + 10, bottom + 3)},
            {"command": 218, "view": "1", "object": "0", "text": q(bar), "items": at(right + 8, top - 1, right + 28, bottom + 3)}]


def login(bot=None):
    """The start game's rules: the login screen (or a bot's account), the
    actor list, the entry."""
    s = Space()
    bond_views(s)
    show_boxes(s, [UI_ACCOUNT, UI_PASSWORD, UI_ACTORS], [UI_CHAT_EDIT, UI_CHAT_LIST], UI_ACCOUNT)
    # Back from the field the login starts anew: nothing sent, nothing
    # listed, no password in its box.
    s.story([set_var(V_LOGIN_SENT, "0"), set_var(V_ENTERING, "0"), set_var(V_LOST, "0"),
             set_var(V_ACTORS, q("")), set_var(V_NOTE, "0"), {"command": 244, "object": "t39(%d)" % UI_PASSWORD},
             {"command": 244, "object": "t39(%d)" % UI_ACTORS}], trigger="init")
    if bot:
        enter = s.condition(level=10, slots=[], **{"global": s.var(V_LOGIN_SENT) + " == 0"})
        account, password = q(bot[0]), q(bot[1])
    else:
        account, password = s.call(GET_UI_STRING, str(UI_ACCOUNT)), s.call(GET_UI_STRING, str(UI_PASSWORD))
        typed, untyped = "(%s > 0)" % s.lib(STR_LEN, password), "(%s == 0)" % s.lib(STR_LEN, password)
        # Enter in the account box goes on to the password box; with a
        # password typed it logs in.
        onward = s.condition(level=9, slots=[], **{"global": "t38(%d) && %s" % (KEY_ENTER, untyped)})
        s.story([{"command": 242, "object": "t39(%d)" % UI_PASSWORD}], onward)
        named = "(%s > 0)" % s.lib(STR_LEN, account)
        enter = s.condition(level=10, slots=[], **{"global": "t38(%d) && %s && %s && (%s == 0)" % (
            KEY_ENTER, typed, named, s.var(V_LOGIN_SENT))})
    s.story([set_var(V_LOGIN_SENT, "1"), set_var(V_NOTE, "0"), log(q("login: checking ") + " + " + account),
             set_var(V_CHECKED, s.lib(CHECK_ACCOUNT, account, password, q("")))], enter)
    if not bot:
        # A password without an account is no login: said on screen, and the
        # account box takes the keys (Enter tries anew, Escape leaves).
        unnamed = s.condition(level=11, slots=[], **{"global": "t38(%d) && %s && (%s == 0) && (%s == 0)" % (
            KEY_ENTER, typed, s.lib(STR_LEN, account), s.var(V_LOGIN_SENT))})
        s.story([set_var(V_NOTE, "1"), log(q("login: the account or password is missing")),
                 {"command": 242, "object": "t39(%d)" % UI_ACCOUNT}], unnamed)
        noted = s.condition(level=16, slots=[], **{"global": "(%s == 1)" % s.var(V_NOTE)})
        s.story([{"command": 218, "view": "1", "object": "0", "text": q("the account or password is missing"),
                  "items": [{"value": "40"}, {"value": "240"}, {"value": "400"}, {"value": "260"}]}], noted)
        # A refused account (or no login server): the password box is
        # emptied for another try, and the screen says so.
        failed = "(%s || %s)" % (state_is(s, S_REFUSED), state_is(s, S_NO_LOGIN_SERVER))
        refused = s.condition(level=15, slots=[], **{"global": failed + " && (%s == 1)" % s.var(V_LOGIN_SENT)})
        s.story([set_var(V_LOGIN_SENT, "0"), log(q("login: refused")),
                 {"command": 244, "object": "t39(%d)" % UI_PASSWORD},
                 {"command": 242, "object": "t39(%d)" % UI_PASSWORD}], refused)
        said = s.condition(level=16, slots=[], **{"global": failed})
        s.story([{"command": 218, "view": "1", "object": "0", "text": q("the account or password is refused"),
                  "items": [{"value": "40"}, {"value": "240"}, {"value": "400"}, {"value": "260"}]}], said)
    linked = s.condition(level=20, slots=[], **{"global": state_is(s, S_LINK_ACTORS) + " && (%s == 0)" % s.var(V_ENTERING)})
    s.story([set_var(V_ENTERING, "1"), {"command": 274, "argument": 0, "class": WALKER}], linked)
    listed = s.condition(level=30, slots=[WALKER], **{"global": state_is(s, S_ACTOR_LIST) + " && (%s == 1)" % s.var(V_ENTERING)})
    # The box lists the actors one a line.
    s.story([set_var(V_ACTORS, s.var(V_ACTORS) + " + " + s.of("name") + " + " + q("\r\n")),
             {"command": 243, "object": "t39(%d)" % UI_ACTORS, "text": s.var(V_ACTORS)}], listed)
    first = s.condition(level=31, slots=[WALKER], **{"global": state_is(s, S_ACTOR_LIST) + " && (%s == 1)" % s.var(V_ENTERING)})
    # Every listed actor is a tuple here; the first one alone is entered.
    first_only = s.var(V_ENTERING) + " == 1"
    s.story([log(q("login: entering with ") + " + " + s.of("name")),
             {"command": 275, "target": s.walker(), "operands": [None, "0", "1"]},
             set_var(V_ENTERING, "2")], first)
    for e in s.events[-3:-1]:
        e["condition"] = first_only
    shown = s.condition(level=5, slots=[], **{"global": s.var(V_LOGIN_SENT) + " == 0"})
    s.story([{"command": 218, "view": "1", "object": "0", "text": q("account, password, Enter"),
              "items": [{"value": "40"}, {"value": "20"}, {"value": "400"}, {"value": "40"}]}], shown)
    closing(s)
    # The boxes are drawn: a label before each and a frame round it (an
    # edit box draws only its text).
    framed = s.condition(level=6, slots=[])
    events = []
    for label, (left, top, right, bottom) in zip(LABELS, BOXES[:2]):
        events.append({"command": 218, "view": "1", "object": "0", "text": q(LABEL_COLOUR + label),
                       "items": [{"value": str(LABEL_LEFT)}, {"value": str(top)}, {"value": str(left)},
                                 {"value": str(bottom)}]})
        events.extend(frame(left, top, right, bottom))
    s.story(events, framed)
    if not bot:
        # Escape on the login screen ends the client (out of the game the
        # quit sets the exit flag).
        quits = s.condition(level=50, slots=[], **{"global": "t38(%d) && (%s == 0)" % (KEY_ESCAPE, s.var(V_LOGIN_SENT))})
        s.story([log(q("login: quitting")), {"command": 279, "argument": 0}], quits)
    return s.rules()


def field(bot=None):
    """The level's rules: actors shown and moved, chat, logout, reconnect."""
    s = Space()
    bond_views(s)
    show_boxes(s, [UI_CHAT_EDIT, UI_CHAT_LIST], [UI_ACCOUNT, UI_PASSWORD, UI_ACTORS])
    look = s.of("look")
    # Chat lines read "sender: text" (a channel without a format shows none).
    s.story([{"command": 252, "text": q("%s: %s"), "operands": [None, "0", None]}], trigger="init")
    # An actor comes into view: its model; it stands where it
    # came (an action the movement knows), and walks at the world's speed.
    arrives = s.condition(level=10, slots=[WALKER], tuple=s.of("shown") + " == 0")
    s.story([{"command": 206, "target": s.walker(), "items": [
                {"attrib": "shown", "value": "1"}, {"attrib": ACTION, "value": str(TO_STAND)},
                {"attrib": "speed", "value": "%g" % SPEED},
                {"attrib": "tx", "value": s.of("x")}, {"attrib": "ty", "value": s.of("y")},
                {"attrib": "tz", "value": s.of("z")}, {"attrib": "goalx", "value": s.of("x")},
                {"attrib": "goaly", "value": s.of("y")}, {"attrib": "goalz", "value": s.of("z")}]},
        {"command": 221, "object": look, "items": [{"value": "t45(%d)" % E_OTHER}, {"value": q("crate")}]},
        {"command": 237, "object_type": 45, "object": look, "operands": ["3.0", "3.0", "3.0"]}], arrives)
    # The own actor is told apart from the crates of the field: it wears
    # the blue crate with the gold frame ("shown" 2), a little larger, and
    # shows its pose again.
    marked = s.condition(level=11, slots=[WALKER], tuple=own(s) + " && " + s.of("shown") + " == 1")
    s.story([{"command": 206, "target": s.walker(), "items": [
                {"attrib": "shown", "value": "2"}, {"attrib": "pose", "value": "0"}]},
             {"command": 221, "object": look, "items": [{"value": "t45(%d)" % E_OWN}, {"value": q("crate")}]},
             {"command": 237, "object_type": 45, "object": look, "operands": ["3.5", "3.5", "3.5"]}], marked)
    # The own actor is ordered on while an arrow key is held (a bot's round
    # its square, one side after the other): its goal runs ahead a step each
    # tick, and the movement walks it there.
    # The field ends at BOUND: a goal is not moved past it, so that no one
    # walks to the terrain's edge, where the ground ends over bare sky.
    sides = ((KEY_RIGHT, "goalx", "+", "<"), (KEY_UP, "goalz", "-", ">"), (KEY_LEFT, "goalx", "-", ">"),
             (KEY_DOWN, "goalz", "+", "<"))
    for side, (key, attr, sign, inside) in enumerate(sides):
        if bot:
            walking = "(%s / %d) %% 4 == %d" % (s.var(V_TICK), BOT_SIDE, side)
        else:
            walking = "t38(%d)" % key
        bound = "%s %s (%s%g)" % (s.of(attr), inside, "0.0 - " if sign == "-" else "", BOUND[attr])
        held = s.condition(level=20, slots=[WALKER], tuple=own(s) + " && " + walking + " && " + bound)
        # Move type 0 toward an explicit point (direction -1), mode 0.
        s.story([{"command": 206, "target": s.walker(), "items": [
                     {"attrib": attr, "value": s.of(attr) + " %s %g" % (sign, STEP)}]},
                 {"command": 295, "target": s.walker(), "items": [
                     {"value": s.of("goalx")}, {"value": s.of("goaly")}, {"value": s.of("goalz")},
                     {"value": "0"}, {"value": "0.0 - 1.0"}, {"value": "0.0"}]}], held)
    # Every actor takes its step, the own one by its orders, the others
    # toward the target points their owners sent.
    steps = s.condition(level=25, slots=[WALKER])
    s.story([{"command": 298, "target": s.walker()}], steps)
    # An actor plays its walk while the movement walks it (its own orders
    # or, for the others, the target points their owners sent) and stands
    # still otherwise; "pose" is what it shows (0 nothing yet).
    walking = "(%s == %d || %s == %d)" % (s.of(ACTION), TO_WALK, s.of(ACTION), WALKING)
    standing = "(%s != %d && %s != %d)" % (s.of(ACTION), TO_WALK, s.of(ACTION), WALKING)
    for pose, when in ((WALK, walking), (STILL, standing)):
        shows = s.condition(level=27, slots=[WALKER], tuple="%s && (%s != %d)" % (when, s.of("pose"), pose))
        s.story([{"command": 206, "target": s.walker(), "items": [{"attrib": "pose", "value": str(pose)}]},
                 {"command": 228, "items": [
                     {"value": look}, {"value": "t46(%d)" % pose}, {"value": "0"}, {"value": "1.0"}, {"value": "0 - 1"},
                     {"value": "t46(%d)" % pose}, {"value": "0"}, {"value": "1.0"}, {"value": "0 - 1"}]}], shows)
    # The own actor's place goes out with each step, so that the zone keeps
    # (and saves) where it stands (its target point carries the walk to the
    # others), and once more alone when a walk has ended, with only the
    # coordinates that changed since the last walk's end: the zone's echo of
    # a step may have pulled it back. "rest" counts the ticks without a
    # step: the movement settles the target's height on the first.
    still = " && ".join("%s == %s" % (s.of(a), s.of(b)) for a, b in zip(("x", "y", "z"), LAST))
    for axis, sent in zip(("x", "y", "z"), SENT):
        ended = s.condition(level=26, slots=[WALKER], tuple="%s && %s && (%s >= 2) && (%s != %s)" % (
            own(s), still, s.of("rest"), s.of(axis), s.of(sent)))
        s.story([{"command": 206, "target": s.walker(), "items": [
            {"attrib": axis, "value": s.of(axis)}, {"attrib": sent, "value": s.of(axis)}]}], ended)
    stepped = " || ".join("%s != %s" % (s.of(a), s.of(b)) for a, b in zip(("x", "y", "z"), LAST))
    walks = s.condition(level=26, slots=[WALKER], tuple="%s && (%s)" % (own(s), stepped))
    s.story([{"command": 206, "target": s.walker(), "items": [{"attrib": a, "value": s.of(a)} for a in ("x", "y", "z")]}],
            walks)
    resting = s.condition(level=28, slots=[WALKER], tuple="%s && %s" % (own(s), still))
    s.story([{"command": 206, "target": s.walker(), "items": [{"attrib": "rest", "value": s.of("rest") + " + 1"}]}],
            resting)
    moving = s.condition(level=28, slots=[WALKER], tuple="%s && (%s)" % (own(s), stepped))
    s.story([{"command": 206, "target": s.walker(), "items": [{"attrib": "rest", "value": "0"}]}], moving)
    kept = s.condition(level=29, slots=[WALKER], tuple=own(s))
    s.story([{"command": 206, "target": s.walker(), "items": [
        {"attrib": b, "value": s.of(a)} for a, b in zip(("x", "y", "z"), LAST)]}], kept)
    # The camera follows the own actor: it stands CAM_Z behind and CAM_Y
    # above the actor's ground and looks along -z, as the fixed camera of
    # the start did over (0, 0, 0).
    follows = s.condition(level=29, slots=[WALKER], tuple=own(s))
    s.story([set_var(V_CAM_X, s.of("x")), set_var(V_CAM_Z, s.of("z")),
             {"command": 234, "object_type": 44, "object": "t44(0)",
              "operands": [s.of("x"), "%g" % CAM_Y, s.of("z") + " + %g" % CAM_Z]},
             {"command": 235, "object_type": 44, "object": "t44(0)",
              "operands": [s.of("x"), "%g" % CAM_Y, s.of("z") + " - %g" % (110.0 - CAM_Z)]}], follows)
    # Where an actor's name is drawn, seen from the camera: the middle of
    # its box, and the box's top before any lift.
    def name_x(of):
        return "%g + (%s - %s) * %g / (%s + %g - %s)" % (WIDTH / 2, of("x"), s.var(V_CAM_X), FOCAL, s.var(V_CAM_Z),
                                                       CAM_Z, of("z"))

    def name_y(of):
        return "%g - (%s + 4.0 - %g) * %g / (%s + %g - %s)" % (HEIGHT / 2, of("y"), CAM_Y, FOCAL, s.var(V_CAM_Z),
                                                              CAM_Z, of("z"))
    # Names of actors standing close do not overlap: a name whose box would
    # cross the name of an actor with a smaller net id goes up ("lift", in
    # pixels) to stand a line above that name.
    every = s.condition(level=30, slots=[WALKER])
    s.story([{"command": 206, "target": s.walker(), "items": [{"attrib": "lift", "value": "0.0"}]}], every)
    dx = "(%s - (%s))" % (name_x(s.of), name_x(s.other))
    dy = "(%s - (%s))" % (name_y(s.of), name_y(s.other))
    wide = "(4 * (%s + %s) + 8)" % (s.lib(STR_LEN, s.of("name")), s.lib(STR_LEN, s.other("name")))
    # The pairs cost the square of the actors seen each tick: a bot, whose
    # names nobody reads, leaves them out.
    if not bot:
        near = s.condition(level=31, slots=[WALKER, NEIGHBOUR], tuple="(%s < %s) && (%s * %s < %s * %s) && (%s * %s < %d)" % (
            s.other(0), s.of(0), dx, dx, wide, wide, dy, dy, LINE * LINE))
        s.story([{"command": 206, "target": s.walker(), "items": [{"attrib": "lift", "value": dy + " + %d.0" % LINE}]}],
                near)
    # Every actor stands where its position says, its name above it (the
    # own name in gold).
    sx = name_x(s.of)
    sy = "%s - %s" % (name_y(s.of), s.of("lift"))
    to_int = lambda e: s.lib(TO_INT, e)
    for mine, colour in ((own(s), OWN_NAME), ("(%s != %s)" % (s.of(0), s.lib(GET_ACTOR_NET_ID)), "")):
        shown = s.condition(level=32, slots=[WALKER], tuple=mine)
        s.story([
            {"command": 234, "object_type": 45, "object": look,
             "operands": [s.of("x"), s.of("y") + " + %g" % LIFT, s.of("z")]},
            {"command": 218, "view": "1", "object": "0", "text": (q(colour) + " + " if colour else "") + s.of("name"),
             # The box the name is drawn in, centred over its actor (its
             # letters taken as 8 pixels wide).
             "items": [{"value": to_int(sx) + " - 4 * " + s.lib(STR_LEN, s.of("name"))},
                       {"value": to_int(sy + " - 10.0")}, {"value": to_int(sx + " + 100.0")},
                       {"value": to_int(sy + " + 10.0")}]}], shown)
    # The chat line has a frame, as the login boxes have (an edit box draws
    # only its text): where a line is typed is seen before it is.
    s.story(frame(*CHAT_LINE), s.condition(level=38, slots=[]))
    # Enter opens the chat box; with a line typed it sends the line, and the
    # box is emptied and let go (the arrow keys walk again).
    line = s.call(GET_UI_STRING, str(UI_CHAT_EDIT))
    typed, untyped = "(%s > 0)" % s.lib(STR_LEN, line), "(%s == 0)" % s.lib(STR_LEN, line)
    opens = s.condition(level=39, slots=[], **{"global": "t38(%d) && %s" % (KEY_ENTER, untyped)})
    s.story([{"command": 242, "object": "t39(%d)" % UI_CHAT_EDIT}], opens)
    say = s.condition(level=40, slots=[], **{"global": "t38(%d) && %s" % (KEY_ENTER, typed)})
    s.story([{"command": 248, "argument": 0, "text": line, "operands": [None, "0", None]},
             {"command": 244, "object": "t39(%d)" % UI_CHAT_EDIT},
             {"command": 242, "object": "0 - 1"}], say)
    chat_list(s)
    # Escape leaves (the server keeps the actor where it stands): a bot's
    # client ends; a player goes back to the login screen (a non-zero quit
    # flag asks the zone for no answer, whose arrival would end the client).
    leave = s.condition(level=50, slots=[], **{"global": "t38(%d)" % KEY_ESCAPE})
    if bot:
        s.story([log(q("field: logging out")), {"command": 279, "argument": 0}], leave)
    else:
        s.story([log(q("field: logging out")), {"command": 279, "argument": 1},
                 {"command": 273, "argument": 0, "text": q("world.ugd")}], leave)
    # A lost zone link is said on screen, from the loss until the zone
    # answers the reconnect, and asked to reconnect once; the link retries
    # until the server answers.
    # The line stays until the client is in the game again, also while it
    # enters anew (a restarted zone server knows no session to hand back).
    down = "(%s || %s || %s)" % (state_is(s, S_LOST), state_is(s, S_DROPPED), state_is(s, S_REJOINING))
    lost = s.condition(level=60, slots=[], **{"global": "(%s || (%s == 1))" % (down, s.var(V_LOST))})
    s.story([{"command": 218, "view": "1", "object": "0", "text": q("connection lost; reconnecting"),
              "items": [{"value": "200"}, {"value": "200"}, {"value": "560"}, {"value": "220"}]}], lost)
    dropped = "(%s || %s)" % (state_is(s, S_LOST), state_is(s, S_DROPPED))
    retry = s.condition(level=61, slots=[], **{"global": dropped + " && (%s == 0)" % s.var(V_LOST)})
    s.story([set_var(V_LOST, "1"), log(q("field: the zone link is lost; reconnecting")),
             {"command": 273, "argument": 1}], retry)
    back = s.condition(level=62, slots=[], **{"global": state_is(s, S_IN_GAME) + " && (%s == 1)" % s.var(V_LOST)})
    s.story([set_var(V_LOST, "0"), log(q("field: back in the game"))], back)
    if bot:
        ticks = s.condition(level=5, slots=[], **{"global": state_is(s, S_IN_GAME)})
        s.story([set_var(V_TICK, s.var(V_TICK) + " + 1")], ticks)
        chat = s.condition(level=45, slots=[WALKER], interval=5000, tuple=own(s))
        s.story([{"command": 248, "argument": 0, "text": q("hello from ") + " + " + s.of("name"),
                  "operands": [None, "0", None]}], chat)
    closing(s)
    return s.rules()


def resources():
    game = {
        "type": "ugs", "name": "main.ugs", "id": "776f726c6467616d6500000000000001", "title": "world",
        "renderer": {"width": WIDTH, "height": HEIGHT, "value5": 32},
        "key_sets": [{"trigger": trigger, "keys": [{"key": key, "low": 0, "high": 100000000, "value": 0}],
                      "nokey": 1} for key, trigger in KEYS],
        "views": [{"kind": 2, "value": 1, "order": 0}, {"kind": 2, "value": 1, "order": 1}],
        "spaces": 2,
        "cameras": [{"kind": 184, "far": 400.0, "near": 0.5, "fov": FOV, "position": [0.0, CAM_Y, CAM_Z],
                     "target": [0.0, CAM_Y, CAM_Z - 110.0], "value": 0},
                    {"kind": 183, "far": 60.0, "near": 0.3, "fov": 45.0, "target": [0.0, 0.0, -1.0], "value": 1}],
        "animations": [{"skeleton": "", "animation": "", "speed": 1.0},
                       {"skeleton": "models\\swaycrate.csf", "animation": "models\\sway.caf", "speed": 1.0},
                       {"skeleton": "models\\swaycrate.csf", "animation": "models\\still.caf", "speed": 1.0}],
        "entities": [{"space": 0, "file2": "terrain\\demo.ter"},
                     {"space": 0, "group": 7, "file2": "models\\crate.tms"},
                     {"space": 0, "group": 7, "file2": "models\\swaycrate.tms"},
                     {"space": 0, "group": 7, "file2": "models\\owncrate.tms"},
                     {"space": 0, "group": 7, "file2": "models\\walker.tms"}],
        "fonts": [{"name": "SimHei", "width": 0, "height": 16, "style": 0}],
        "ui": [
            # The account box, and the password box, which shows a mask
            # character for each one typed.
            {"kind": 307, "left": BOXES[0][0], "top": BOXES[0][1], "right": BOXES[0][2], "bottom": BOXES[0][3],
             "prefix": "\\cFFFF00;", "font": 0, "depth": 2, "lines": 1, "line_length": 31},
            {"kind": 308, "left": BOXES[1][0], "top": BOXES[1][1], "right": BOXES[1][2], "bottom": BOXES[1][3],
             "prefix": "\\cFFFF00;", "font": 0, "depth": 2, "lines": 1, "line_length": 31},
            {"kind": 307, "left": CHAT_LINE[0], "top": CHAT_LINE[1], "right": CHAT_LINE[2], "bottom": CHAT_LINE[3],
             "prefix": "\\cFFFFFF;", "font": 0,
             "depth": 2, "lines": 1, "line_length": 60},
            {"kind": 307, "left": 20, "top": 340, "right": 620, "bottom": 440, "prefix": "\\cFFFFFF;", "font": 0,
             "depth": 2, "lines": 6, "line_length": 60},
            {"kind": 307, "left": 40, "top": 140, "right": 300, "bottom": 240, "prefix": "\\cFFFFFF;", "font": 0,
             "depth": 2, "lines": 6, "line_length": 31}],
    }
    entities = [{"space": 0, "file2": "terrain\\demo.ter"}, {"space": 0, "group": 7, "file2": "models\\crate.tms"}]
    crates = [{"entity": make_demo_game.SCENE_BASE + 1, "placement": 1, "group": 7, "position": [x, 1.0, -z - 30.0],
               "rotation": [0.0, a, 0.0], "scale": [2.0, 2.0, 2.0]}
              for n, (x, z, a) in enumerate(make_demo_game.crate_field()) if abs(x) > 8.0 and n % 2 == 0]
    scene = {"type": "gsc", "name": "main.gsc", "entities": entities, "scene": crates}
    return game, scene


def description(bot=None):
    names = ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]
    game, scene = resources()
    return {"files": [
        {"type": "ugd", "name": "world.ugd", "id": "776f726c64776f726c64776f726c6400", "names": names + ["login.obj"]},
        {"type": "ugd", "name": "field.ugd", "id": "776f726c64776f726c64776f726c6400", "names": names + ["field.obj"]},
        {"type": "ugr", "name": "main.ugr", "id": "776f726c6472756c6573000000000001", "gates": ["world", "field"],
         "libraries": [{"version": 0, "name": "VokExFunc"}], "functions": functions(),
         "attributes": attributes(), "actor": [WALKER, SYSTEM_SLOTS, SYSTEM_SLOTS + 2],
         "classes": [{"attributes": [{"index": 0}, {"index": 1}, {"index": 3}, {"index": 4}, {"index": 10}]},
                     walker_class()],
         "rules": {"variables": VARIABLES}},
        {"type": "obj", "name": "login.obj", "rules": login(bot)},
        {"type": "obj", "name": "field.obj", "rules": field(bot)},
        game, scene,
        {"type": "ugi", "name": "main.ugi", "lines": []}]}


def still_animation():
    """The sway's standing pose: two seconds with the middle bone upright."""
    d = make_demo_data
    out = bytearray(b"CAF\0" + d.i32(1100) + d.f32(2.0) + d.i32(1))
    out += d.i32(1) + d.i32(2)
    for t in (0.0, 2.0):
        out += b"".join(d.f32(x) for x in [t, 0, 0.5, 0] + d.quat_z(0))
    return bytes(out)


OWN_BLUE, OWN_GOLD = (40, 90, 235), (250, 200, 40)


def own_recipe():
    recipe = make_demo_data.swaying_crate_recipe(False)
    for m in recipe["materials"]:
        m["textures"] = ["owncrate.png"]
    return recipe


OTHER_PURPLE, OTHER_BELT = (150, 50, 200), (240, 240, 240)


def other_recipe():
    """The other players' walker: the swaying model slimmed to a post, in
    purple with a white belt, on the same bones and walk."""
    recipe = make_demo_data.swaying_crate_recipe(False)
    for sub in recipe["submeshes"]:
        for v in sub["vertices"]:
            v["pos"] = [v["pos"][0] * 0.6, v["pos"][1], v["pos"][2] * 0.6]
    for m in recipe["materials"]:
        m["textures"] = ["walker.png"]
    return recipe


def package():
    d = make_demo_data
    files = make_demo_game.package()
    files.update({
        "models/swaycrate.tms": d.mesh_bytes(d.swaying_crate_recipe(False)),
        "models/swaycrate.csf": d.swaying_skeleton(),
        "models/sway.caf": d.sway_animation(),
        "models/still.caf": still_animation(),
        # The own actor's crate: the same model in blue with a gold frame.
        "models/owncrate.tms": d.mesh_bytes(own_recipe()),
        "models/owncrate.png": d.png(64, 64, lambda x, y: OWN_GOLD if min(x, y, 63 - x, 63 - y) < 8 else OWN_BLUE),
        "models/walker.tms": d.mesh_bytes(other_recipe()),
        "models/walker.png": d.png(64, 64, lambda x, y: OTHER_BELT if 28 <= y < 36 else OTHER_PURPLE),
    })
    return files


def write_package(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in sorted(package().items()):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))  # same bytes on every run
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def write_game(folder, port, bot=None):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "world.ini"), "w", newline="") as f:
        f.write("[Zone]\r\nUGDFile=./world.ugd\r\nDebugFile=log/world\r\nServerIP=127.0.0.1\r\nServerPort=%d\r\n" % port)
    with open(os.path.join(folder, "client.ini"), "w", newline="\n") as f:
        f.write(make_demo_game.CLIENT_INI)
    write_package(os.path.join(folder, "resource.zip"))
    # Scene texts take their texture from the game's folder itself.
    os.makedirs(os.path.join(folder, "ui"), exist_ok=True)
    with open(os.path.join(folder, "ui", "def_text.png"), "wb") as f:
        f.write(package()["ui/def_text.png"])
    desc = os.path.join(folder, "world.json")
    with open(desc, "w") as f:
        json.dump(description(bot), f, indent=1)
    return subprocess.call([sys.executable, os.path.join(HERE, "make_gamedata.py"), folder, desc])


def main(argv):
    # What the tool does and takes, asked for by hand.
    if any(a in ("-h", "--help") for a in argv[1:]):
        print(__doc__.strip())
        return 0
    args = list(argv[1:])
    bots = []
    while "--bot" in args:
        at = args.index("--bot")
        value = args[at + 1] if at + 1 < len(args) else ""
        del args[at:at + 2]
        account, _, password = value.partition(":")
        if not account or not password or not all(c.isalnum() or c in "_-" for c in account) or '"' in password:
            print("make_world_game.py: --bot needs ACCOUNT:PASSWORD, the account of letters, digits, _ and -, "
                  "the password without a quote (both are written into the bot's rules)", file=sys.stderr)
            return 2
        bots.append((account, password))
    if len(args) != 2 or not args[1].isdigit():
        print(__doc__, file=sys.stderr)
        return 2
    folder, port = args[0], int(args[1])
    status = write_game(folder, port)
    for bot in bots:
        if status == 0:
            status = write_game(os.path.join(folder, "bot-" + bot[0]), port, bot)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
