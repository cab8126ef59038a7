#!/usr/bin/env python3
"""A model of the rule pass, written from the description of the pass alone
(it shares nothing with the C++ runtime), with a seeded generator of games
for it.

    rulemodel.py OUT_FOLDER SEED PASSES
    rulemodel.py --case OUT_FOLDER CASE.json
    rulemodel.py --batch OUT_ROOT BATCH.json

The second form takes the game ({"conditions", "stories"} as the generator
makes them, expressions as JSON lists) and the operations from CASE.json
({"game", "ops"}) instead of generating them. The third runs many in one
interpreter (each start is time on a loaded machine): BATCH.json is a list
of {"name", "case": {"game", "ops"}} or {"name", "seed", "passes"}, each
written to OUT_ROOT/name as above, with the game's files made there by
make_gamedata.py from its game.json.

writes OUT_FOLDER/game.json (a description for make_gamedata.py: one rule
space of random conditions and stories), OUT_FOLDER/ops.txt (one operation
per line) and OUT_FOLDER/expected.txt (one line per event a story runs).

The game: attributes 41 "a" (integer), 42 "b" (integer), 43 "t" (text) on
instance classes 0 and 1; rule class c holds the instances of class c;
variables 0 and 1 (integers). Paths: 3 * c + k is attribute k (a, b, t) of
the instance rule class c stands for; 6 and 7 are the variables.

Operations (instances are numbered from 1 in order of creation):
  add C A B T    create an instance of class C with a = A, b = B, t = the
                 text of hex bytes T ("-" the empty text)
  del N          delete instance N at once
  set N A B      N's a := A, b := B
  var V X        variable V := X
  key N K        N's activation key := K and its state inactive
  act K ON       activate (1) or deactivate (0) key K
  tick T         the clock reads T from now on
  pass           one rule pass

Expected line: "P S E I0 I1 I2": pass number (from 1), story index, event
index, then the ids of the tuple's instances (as many as the condition has
slots) that the event sees.
"""
import json
import os
import random
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

TEXTS = ["", "a", "ab", "b", "ba", "\u00e9t\u00e9", "z"]
A, B, T = 41, 42, 43
NOSORT, INT, FLOAT, TEXT = 2, 29, 30, 31
OPS = {"<": lambda x, y: x < y, ">": lambda x, y: x > y, "==": lambda x, y: x == y,
       "!=": lambda x, y: x != y, "<=": lambda x, y: x <= y, ">=": lambda x, y: x >= y}


def path(cls, k):
    return 3 * cls + k


# ---- expressions: structured here, infix text for the assembler ----

def infix(e):
    kind = e[0]
    if kind == "cmp":  # attribute of a class against a constant
        _, cls, k, op, v = e
        return "path(%d) %s %d" % (path(cls, k), op, v)
    if kind == "cmp2":  # attributes of two classes
        _, c1, k1, op, c2, k2 = e
        return "path(%d) %s path(%d)" % (path(c1, k1), op, path(c2, k2))
    if kind == "and":
        return "(%s) && (%s)" % (infix(e[1]), infix(e[2]))
    if kind == "var":
        _, v, op, x = e
        return "path(%d) %s %d" % (6 + v, op, x)
    if kind == "attr":
        return "path(%d)" % path(e[1], e[2])
    raise ValueError(kind)


def rank(keys, k):
    return sorted(set(keys)).index(k)


class Model:
    def __init__(self, game):
        self.conds = game["conditions"]
        self.stories = game["stories"]
        self.insts = {}  # id -> dict
        self.order = []  # ids in order of creation (live)
        self.vars = [0, 0]
        self.now = 0
        self.passes = 0
        self.out = []
        for c in self.conds:
            c["_stamp"] = 0
            c["_last"] = 1  # every condition's last time after loading
            c["_result"] = c.get("direction", 0)
            c["_lists"] = []
        # Level nodes: conditions of a level latest first, stories likewise.
        self.levels = sorted({c["level"] for c in self.conds})
        self.class_slot = {}  # rule class -> act slot
        self.act = [None, None, None]

    # -- instances --
    def live(self, cls):
        return [i for i in self.order if self.insts[i]["cls"] == cls and self.insts[i]["state"] != 0]

    def value(self, cls, k):
        slot = self.class_slot.get(cls)
        if slot is None:
            return None
        inst = self.act[slot]
        if inst is None:
            return None
        return self.insts[inst][("a", "b", "t")[k]]

    def eval(self, e):
        kind = e[0]
        if kind == "cmp":
            x = self.value(e[1], e[2])
            return x is not None and OPS[e[3]](x, e[4])
        if kind == "cmp2":
            x, y = self.value(e[1], e[2]), self.value(e[4], e[5])
            return x is not None and y is not None and OPS[e[3]](x, y)
        if kind == "and":
            return self.eval(e[1]) and self.eval(e[2])
        if kind == "var":
            return OPS[e[2]](self.vars[e[1]], e[3])
        raise ValueError(kind)

    def bind_classes(self, c):
        for i, cls in enumerate(c["slots"]):
            self.class_slot[cls] = i

    # -- the pass --
    def run_pass(self):
        self.passes += 1
        now = self.now
        for c in self.conds:
            c["_lists"] = []
            c["_stamp"] = 0
        for level in range(256):
            if level not in self.levels:
                continue
            self.level = level
            for ci in reversed(range(len(self.conds))):
                c = self.conds[ci]
                if c["level"] == level and not c.get("manual", 0):
                    self.update(ci, now)
            for si in reversed(range(len(self.stories))):
                s = self.stories[si]
                if self.conds[s["condition"]]["level"] == level:
                    self.story(si)
        for c in self.conds:
            if c["_last"] == 0:
                c["_last"] = now
        for i in self.order:
            st = self.insts[i]["state"]
            self.insts[i]["state"] = 2 if st == 1 else 0 if st == 3 else st

    def update(self, ci, now):
        c = self.conds[ci]
        level = self.level
        if c.get("once", 0) and c["_stamp"] != 0:
            return
        if c["_stamp"] == level:
            return
        n = len(c["slots"])
        if n == 0:
            c["_result"] = 0
        else:
            c["_lists"] = []
        if (now - c["_last"]) % 2**32 < c.get("interval", 0) % 2**32:
            return
        c["_stamp"] = level
        parent = None
        if c.get("parent") is not None:
            parent = self.conds[c["parent"]]
            if parent["_stamp"] < level:
                self.update(c["parent"], now)
            if parent["slots"]:
                ok = bool(parent["_lists"])
            else:
                ok = parent.get("global") is not None and parent["_result"] != 0
            if not ok:
                return
        g = True
        if c.get("global") is not None:
            g = self.eval(c["global"])
        tried = 0
        if n == 0:
            c["_result"] = 1 if g else 0
            tried = 1 if g else 0
        elif g:
            self.bind_classes(c)
            k = c.get("inherited", 0)
            if k:
                for fixed in list(parent["_lists"]):
                    tried += self.enumerate(c, fixed[:k])
            else:
                tried = self.enumerate(c, [])
        if n and c["_lists"] and c.get("sort_type", NOSORT) != NOSORT:
            self.sort(c)
        if tried > 0:
            c["_last"] = 0 if c.get("interval", 0) else now

    def join_value(self, inst, attrib):
        if attrib == A:
            return self.insts[inst]["a"]
        if attrib == B:
            return self.insts[inst]["b"]
        return None  # a slot the class lacks, or a text

    def enumerate(self, c, fixed):
        n, k = len(c["slots"]), len(fixed)
        lists = [self.live(c["slots"][i]) for i in range(k, n)]
        if any(not l for l in lists):
            return 0
        joins = (c.get("joins", []) + [0, 0, 0])[:3]
        count = 0
        idx = [0] * (n - k)
        while True:
            tup = list(fixed) + [lists[j][idx[j]] for j in range(n - k)]
            joined, ref = True, None
            for i in range(n):
                self.act[i] = tup[i]
                if not joins[i]:
                    continue
                v = self.join_value(tup[i], joins[i])
                if v is not None and ref is None:
                    ref = v
                    continue
                if v is None or v != ref:
                    if i < k:
                        return 0
                    joined = False
                    break
            if joined:
                count += 1
                if c.get("tuple") is None or self.eval(c["tuple"]):
                    c["_lists"].insert(0, tup)  # newest first
            j = n - k - 1
            while j >= 0:
                idx[j] += 1
                if idx[j] < len(lists[j]):
                    break
                idx[j] = 0
                j -= 1
            if j < 0:
                return count

    def sort(self, c):
        st = c["sort_type"]
        keys = []
        for tup in c["_lists"]:
            for i, inst in enumerate(tup):
                self.act[i] = inst
            v = self.value(c["sort"][1], c["sort"][2])
            if st == TEXT:
                keys.append(v if v is not None else b"")
            else:
                keys.append(v if v is not None else 0)
        if st not in (INT, TEXT):
            return
        # The insertion walk as described: each tuple is compared with those
        # before it and swapped whenever the earlier key is out of order. It
        # settles distinct keys; equal keys keep the order they were matched
        # in, as the runtime keeps them (the walk may reorder them).
        tups = c["_lists"]
        asc = c.get("direction", 0) != 0
        walked = list(keys) if len(keys) <= 64 else []
        for a in range(len(walked)):
            for b in range(a):
                if walked[b] > walked[a] if asc else walked[b] < walked[a]:
                    walked[a], walked[b] = walked[b], walked[a]
        order = sorted(range(len(tups)), key=lambda i: i)
        order.sort(key=lambda i: keys[i], reverse=not asc)
        if not asc:  # a reversed sort would reverse equal keys as well
            order = sorted(range(len(tups)), key=lambda i: (-rank(keys, keys[i]), i))
        assert not walked or [keys[i] for i in order] == walked
        c["_lists"] = [tups[i] for i in order]
    def story(self, si):
        s = self.stories[si]
        c = self.conds[s["condition"]]
        n = len(c["slots"])
        if n and not c["_lists"]:
            return
        self.bind_classes(c)
        if n == 0:
            if not c["_result"]:
                return
            tuples = [[]]
        else:
            tuples = list(c["_lists"])
        for tup in tuples:
            for e in reversed(s["events"]):
                self.out.append(" ".join(str(x) for x in [self.passes, si, e] + tup))

    # -- operations --
    def apply(self, line):
        w = line.split()
        op = w[0]
        if op == "add":
            n = self.next_id = getattr(self, "next_id", 0) + 1
            text = b"" if w[4] == "-" else bytes.fromhex(w[4])
            self.insts[n] = {"cls": int(w[1]), "a": int(w[2]), "b": int(w[3]), "t": text,
                             "state": 2, "key": 0}
            self.order.append(n)
        elif op == "del":
            n = int(w[1])
            self.order.remove(n)
            del self.insts[n]
        elif op == "set":
            n = int(w[1])
            self.insts[n]["a"], self.insts[n]["b"] = int(w[2]), int(w[3])
        elif op == "var":
            self.vars[int(w[1])] = int(w[2])
        elif op == "key":
            n = int(w[1])
            self.insts[n]["key"], self.insts[n]["state"] = int(w[2]), 0
        elif op == "act":
            key, on = int(w[1]), int(w[2])
            for i in self.order:
                inst = self.insts[i]
                if inst["key"] != key:
                    continue
                if on and inst["state"] in (0, 3):
                    inst["state"] = 1
                elif not on and inst["state"] in (1, 2):
                    inst["state"] = 3
        elif op == "tick":
            self.now = int(w[1]) % 2**32
        elif op == "pass":
            self.run_pass()


# ---- the generator ----

def gen_expr(rng, classes, depth=0):
    if not classes:
        return None
    r = rng.random()
    if r < 0.15 and depth == 0:
        return ("and", gen_expr(rng, classes, 1), gen_expr(rng, classes, 1))
    if r < 0.45 and len(classes) > 1:
        c1, c2 = rng.sample(classes, 2) if len(set(classes)) > 1 else (classes[0], classes[0])
        return ("cmp2", c1, rng.randrange(2), rng.choice(list(OPS)), c2, rng.randrange(2))
    return ("cmp", rng.choice(classes), rng.randrange(2), rng.choice(list(OPS)), rng.randrange(5))


def gen_game(rng):
    conds = []
    count = rng.randint(3, 9)
    for ci in range(count):
        c = {"level": rng.choice([0, 1, 1, 2, 3, 3, 4, 5, 7]), "slots": []}
        if ci and rng.random() < 0.35:
            p = rng.randrange(ci)
            c["parent"] = p
            pslots = conds[p]["slots"]
            if pslots and rng.random() < 0.7:
                k = rng.randint(1, len(pslots))
                c["inherited"] = k
                c["slots"] = list(pslots[:k])
        n = rng.choice([0, 1, 1, 2, 2, 3])
        n = max(n, len(c["slots"]))
        while len(c["slots"]) < n:
            c["slots"].append(rng.randrange(2))
        if n and rng.random() < 0.3:
            c["joins"] = [rng.choice([0, A, B, A, B, 99]) for _ in range(n)]
        if n and rng.random() < 0.6:
            c["tuple"] = gen_expr(rng, sorted(set(c["slots"])))
        if rng.random() < 0.3:
            c["global"] = ("var", rng.randrange(2), rng.choice(list(OPS)), rng.randrange(3))
        if rng.random() < 0.2:
            c["once"] = 1
        if rng.random() < 0.2:
            c["interval"] = rng.choice([300, 1000, 2500])
        if rng.random() < 0.05:
            c["manual"] = 1
        c["direction"] = rng.randrange(2)
        if n and rng.random() < 0.45:
            st = rng.choice([INT, INT, TEXT, TEXT, FLOAT])
            cls = rng.choice(c["slots"])
            c["sort_type"] = st
            c["sort"] = ("attr", cls, 2 if st == TEXT else rng.randrange(2))
        conds.append(c)
    stories = []
    for _ in range(rng.randint(count, count + 4)):
        stories.append({"condition": rng.randrange(count), "events": [rng.randrange(3) for _ in range(rng.randint(1, 3))]})
    return {"conditions": conds, "stories": stories}


def description(game):
    attrs = ",".join(['{"type": 29, "flags": 1}'] * 41)
    attrs += ',{"name": "a", "type": 29, "flags": 1},{"name": "b", "type": 29, "flags": 1},' \
             '{"name": "t", "type": 31, "flags": 1}'
    unit = [{"index": 0}, {"index": 1}, {"index": 3}, {"index": "a", "type": 29, "length": 1},
            {"index": "b", "type": 29, "length": 1}, {"index": "t", "type": 31, "length": 1}]
    paths = []
    for cls in range(2):
        for name in ("a", "b", "t"):
            paths.append({"kind": "#", "ids": [cls, name]})
    paths += [{"kind": "5", "ids": [0]}, {"kind": "5", "ids": [1]}]
    conds = []
    for c in game["conditions"]:
        d = {"level": c["level"], "place": "svrcli", "slots": c["slots"], "direction": c.get("direction", 0)}
        for key in ("once", "interval", "manual", "inherited", "parent", "joins"):
            if key in c:
                d[key] = c[key]
        for key in ("tuple", "global", "sort"):
            if c.get(key) is not None:
                d[key] = infix(c[key])
        if "sort_type" in c:
            d["sort_type"] = c["sort_type"]
        conds.append(d)
    events = [{"command": 210} for _ in range(3)]
    stories = [{"trigger": "condition", "place": "svrcli", "condition": s["condition"], "events": s["events"]}
               for s in game["stories"]]
    return {"files": [
        {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
         "attributes": json.loads("[" + attrs + "]"), "actor": [0, 0, A],
         "classes": [{"attributes": unit}, {"attributes": unit}],
         "rules": {"variables": [{"type": 29}, {"type": 29}], "paths": paths, "expressions": [],
                   "members": [{"substance": 0}, {"substance": 1}],
                   "classes": [{"side": "svrcli", "members": [0]}, {"side": "svrcli", "members": [1]}],
                   "conditions": conds, "events": events, "stories": stories}},
        {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff",
         "key_sets": [{"keys": []}]},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]}


def gen_ops(rng, passes):
    ops, live, keys, next_id, now = [], [], {}, 0, 5000
    for _ in range(passes):
        for _ in range(rng.randint(0, 4)):
            r = rng.random()
            # Few live instances: three slots over them stay a few hundred
            # tuples.
            if (r < 0.45 or len(live) < 3) and len(live) < 8:
                next_id += 1
                live.append(next_id)
                text = rng.choice(TEXTS).encode("utf-8").hex() or "-"
                ops.append("add %d %d %d %s" % (rng.randrange(2), rng.randrange(5), rng.randrange(5), text))
            elif r < 0.6 and len(live) > 2 or len(live) >= 8:
                n = rng.choice(live)
                live.remove(n)
                ops.append("del %d" % n)
            elif r < 0.75:
                ops.append("set %d %d %d" % (rng.choice(live), rng.randrange(5), rng.randrange(5)))
            elif r < 0.85:
                ops.append("var %d %d" % (rng.randrange(2), rng.randrange(3)))
            elif r < 0.93:
                ops.append("key %d %d" % (rng.choice(live), rng.randint(1, 2)))
            else:
                ops.append("act %d %d" % (rng.randint(1, 2), rng.randrange(2)))
        # Steps of up to 1.2 s, so that intervals rest for some passes; the
        # clock wraps past 2^32 in one of the seeds' runs.
        now = (now + rng.choice([0, 16, 250, 400, 700, 1200])) % 2**32
        ops.append("tick %d" % now)
        ops.append("pass")
    return ops


def to_tuples(e):
    return tuple(to_tuples(x) for x in e) if isinstance(e, list) else e


def given(case):
    """The game and operations of a case as CASE.json gives them."""
    game, ops = case["game"], case["ops"]
    for c in game["conditions"]:
        for key in ("tuple", "global", "sort"):
            if c.get(key) is not None:
                c[key] = to_tuples(c[key])
    return game, ops


def generated(seed, passes):
    rng = random.Random(seed)
    game = gen_game(rng)
    ops = gen_ops(rng, passes)
    if seed % 5 == 4:  # one run in five starts just before the clock wraps
        ops = [("tick %d" % ((int(o.split()[1]) + 2**32 - 6000) % 2**32) if o.startswith("tick") else o)
               for o in ops]
    return game, ops


def batch(root, path):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_gamedata
    with open(path) as f:
        entries = json.load(f)
    for e in entries:
        game, ops = given(e["case"]) if "case" in e else generated(int(e["seed"]), int(e["passes"]))
        out = os.path.join(root, e["name"])
        write(out, game, ops)
        # As a fresh interpreter would: no attribute names of the last game.
        make_gamedata.ATTRIB_NAMES.clear()
        if make_gamedata.main(["make_gamedata.py", out, os.path.join(out, "game.json")]) != 0:
            return 1
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--batch":
        return batch(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 4 and sys.argv[1] == "--case":
        out = sys.argv[2]
        with open(sys.argv[3]) as f:
            game, ops = given(json.load(f))
    elif len(sys.argv) == 4:
        out = sys.argv[1]
        game, ops = generated(int(sys.argv[2]), int(sys.argv[3]))
    else:
        print(__doc__)
        return 2
    write(out, game, ops)
    return 0


def write(out, game, ops):
    model = Model(json.loads(json.dumps(game)))
    for line in ops:
        model.apply(line)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "game.json"), "w") as f:
        json.dump(description(game), f)
    with open(os.path.join(out, "ops.txt"), "w") as f:
        f.write("\n".join(ops) + "\n")
    with open(os.path.join(out, "expected.txt"), "w") as f:
        f.write("".join(line + "\n" for line in model.out))


if __name__ == "__main__":
    sys.exit(main())
