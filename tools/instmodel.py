#!/usr/bin/env python3
"""A small model of a running game's instances, written from the rules of
instance life alone (it shares nothing with the C++ runtime): class lists in
order of addition, the rule spaces' class lists (one plain, one filtered on
hp > 5 when added or adjusted, one of the client's own side), activation
keys and states, deletion and network-new marking deferred to the end of the
pass, and the references that a deletion clears and marks modified.

    instmodel.py OUT_FOLDER SEED PASSES

writes OUT_FOLDER/ops.txt (one operation per line, "pass" ends a pass) and
OUT_FOLDER/expected.txt (the state after each pass, one line each).

Operations (instances are numbered from 1 in order of creation):
  add C HP      create an instance of class C (0 or 1) with hp HP and add it
  ref A B       A's reference slot := B (0: none)
  var V B       variable V (0 or 1) := B (0: none)
  hp A HP       A's hp := HP (no list changes)
  adjust A      re-test A against the filtered class list
  setkey A K    A's activation key := K, state 0
  act K ON      activate (1) or deactivate (0) key K
  netnew A      list A for network-new marking
  del A         list A for deletion
  pass          end of the pass: deletions, activation, network-new marks

State line: "classes c0|c1 ; lists l0|l1|l2 ; vars v0,v1 ; then per live
instance in creation order id:state:key:slot3:netstate:ref:refmodified",
ids in order, 0 for none.
"""
import os
import random
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

CLASSES = 2


class Inst:
    def __init__(self, n, cls, hp):
        self.n, self.cls, self.hp = n, cls, hp
        self.state, self.key, self.net = 2, 0, 56
        self.ref, self.refmod = 0, 0


class Model:
    def __init__(self):
        self.live = {}
        self.classes = [[] for _ in range(CLASSES)]
        self.lists = [[], [], []]
        self.vars = [0, 0]
        self.dels = []
        self.netnew = []
        self.next = 1

    def add(self, cls, hp):
        i = Inst(self.next, cls, hp)
        self.next += 1
        self.live[i.n] = i
        self.classes[cls].append(i.n)
        if cls == 0:
            self.lists[0].append(i.n)
            if hp > 5:
                self.lists[1].append(i.n)
        else:
            self.lists[2].append(i.n)
        return i.n

    def adjust(self, n):
        i = self.live[n]
        if i.cls != 0:
            return
        if i.hp > 5 and n not in self.lists[1]:
            self.lists[1].append(n)
        elif i.hp <= 5 and n in self.lists[1]:
            self.lists[1].remove(n)

    def act(self, key, on):
        for i in self.live.values():
            if i.key != key:
                continue
            if on and i.state in (0, 3):
                i.state = 1
            elif not on and i.state in (1, 2):
                i.state = 3

    def delete(self, n):
        for i in self.live.values():
            if i.ref == n:
                i.ref, i.refmod = 0, 1
        self.vars = [0 if v == n else v for v in self.vars]
        for l in self.lists:
            if n in l:
                l.remove(n)
        if n in self.netnew:
            self.netnew.remove(n)
        i = self.live.pop(n)
        self.classes[i.cls].remove(n)

    def end_pass(self):
        while self.dels:
            self.delete(self.dels.pop(0))
        for i in self.live.values():
            if i.state == 1:
                i.state = 2
            elif i.state == 3:
                i.state = 0
        for n in self.netnew:
            self.live[n].net = 57
        self.netnew = []

    def state(self):
        join = lambda ids: ",".join(str(x) for x in ids)
        parts = ["classes " + "|".join(join(c) for c in self.classes),
                 "lists " + "|".join(join(l) for l in self.lists),
                 "vars " + join(self.vars)]
        for n in sorted(self.live):
            i = self.live[n]
            mirror = i.state if i.state in (1, 2) else 0
            parts.append("%d:%d:%d:%d:%d:%d:%d" % (n, i.state, i.key, mirror, i.net, i.ref, i.refmod))
        return " ; ".join(parts)


def generate(seed, passes):
    rnd = random.Random(seed)
    m = Model()
    ops, states = [], []
    for _ in range(passes):
        for _ in range(rnd.randint(0, 24)):
            alive = sorted(m.live)
            kind = rnd.choice(["add", "add", "add", "ref", "ref", "var", "hp", "adjust", "setkey", "act",
                               "netnew", "del", "del"])
            if kind == "add" or not alive:
                cls, hp = rnd.randint(0, 1), rnd.randint(0, 10)
                m.add(cls, hp)
                ops.append("add %d %d" % (cls, hp))
                continue
            a = rnd.choice(alive)
            if kind == "ref":
                b = rnd.choice(alive + [0])
                m.live[a].ref = b
                ops.append("ref %d %d" % (a, b))
            elif kind == "var":
                v, b = rnd.randint(0, 1), rnd.choice(alive + [0])
                m.vars[v] = b
                ops.append("var %d %d" % (v, b))
            elif kind == "hp":
                hp = rnd.randint(0, 10)
                m.live[a].hp = hp
                ops.append("hp %d %d" % (a, hp))
            elif kind == "adjust":
                m.adjust(a)
                ops.append("adjust %d" % a)
            elif kind == "setkey":
                k = rnd.randint(1, 3)
                m.live[a].key, m.live[a].state = k, 0
                ops.append("setkey %d %d" % (a, k))
            elif kind == "act":
                k, on = rnd.randint(1, 3), rnd.randint(0, 1)
                m.act(k, on)
                ops.append("act %d %d" % (k, on))
            elif kind == "netnew":
                if a not in m.netnew:
                    m.netnew.append(a)
                ops.append("netnew %d" % a)
            elif kind == "del":
                if a not in m.dels:
                    m.dels.insert(0, a)
                ops.append("del %d" % a)
        m.end_pass()
        ops.append("pass")
        states.append(m.state())
    return ops, states


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    ops, states = generate(int(argv[2]), int(argv[3]))
    with open(os.path.join(argv[1], "ops.txt"), "w") as f:
        f.write("\n".join(ops) + "\n")
    with open(os.path.join(argv[1], "expected.txt"), "w") as f:
        f.write("\n".join(states) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
