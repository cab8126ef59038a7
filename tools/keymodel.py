#!/usr/bin/env python3
"""A model of the runtime's pressed-key list and key conditions, written from
the description of the input layer (not from its code), for a differential
test. It makes a random key-set table and a random sequence of presses,
releases, wheel steps and timer ticks (fixed seed), runs them, and writes:

  sets.txt      one key set a line: trigger period others count, then
                count entries of key low high linger
  ops.txt       one operation a line:
                  down VK SCAN   a key-down message (the key is then down)
                  up VK          the key goes up (a key-up message is sent)
                  button N       a mouse button press (1 left, 2 right, 3 middle)
                  unbutton N     the button goes up
                  wheel STEP     a wheel message
                  end            the tick's end state
                  timer MS       the tick's timing
  expected.txt  after each operation, the answer of every key set in
                table order ("0"/"1" each), as the rules would ask them

usage: keymodel.py OUTDIR SEED STEPS
"""
import random
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

NOKEY, ANYKEY, UP, DOWN, DBCLICK, TIME = 317, 318, 319, 320, 321, 322
MOUSE_LEFT, MOUSE_RIGHT, MOUSE_CENTER, SCROLL_UP, SCROLL_DN = 323, 324, 325, 326, 327
SEPARATOR = 328
KB_A, KB_B, KB_C, KB_LSHIFT, KB_RSHIFT, KB_SYSRQ = 358, 376, 374, 370, 388, 440
KB_LATL, KB_RATL = 458, 459

VK_OF = {MOUSE_LEFT: 1, MOUSE_RIGHT: 2, MOUSE_CENTER: 4, KB_A: 65, KB_B: 66, KB_C: 67,
         KB_LSHIFT: 160, KB_RSHIFT: 161, KB_SYSRQ: 44}
KEY_OF_VK = {65: KB_A, 66: KB_B, 67: KB_C, 44: KB_SYSRQ}
CAP = 256


def key_of_message(vk, scan):
    if vk == 16:
        return KB_LSHIFT if scan == 42 else KB_RSHIFT
    if vk == 18:
        return KB_LATL if scan == 56 else KB_RATL
    return KEY_OF_VK.get(vk, SEPARATOR)


class Entry:
    def __init__(self, kset, key, actual, value, dbl):
        self.set = kset
        self.key = key
        self.actual = actual
        self.value = value
        self.held = 0
        self.released = 0
        self.seen = False
        self.dbl = dbl
        self.consumed = False
        self.adjust = True


class Model:
    def __init__(self, sets):
        self.sets = sets
        self.entries = []  # newest first
        self.down = set()  # virtual keys the system reports down

    def system_down(self, key):
        vk = VK_OF.get(key, -1)
        return vk > 0 and vk in self.down

    def add(self, entry):
        if len(self.entries) >= CAP:
            for i in range(len(self.entries) - 1, -1, -1):
                if self.entries[i].released:
                    del self.entries[i]
                    break
            else:
                self.entries.pop()
        self.entries.insert(0, entry)

    def in_set(self, s, key):
        keys = [k[0] for k in s["keys"]]
        if key not in keys:
            return False
        return key != NOKEY or s["others"]

    def key_down(self, key, value=0, dbl=False):
        taken = False
        none_added = False
        for i, s in enumerate(self.sets):
            if self.in_set(s, key):
                self.add(Entry(i, key, key, value, dbl))
                taken = True
            if key not in (SCROLL_UP, SCROLL_DN) and not none_added and s["others"] and \
                    any(k[0] == NOKEY for k in s["keys"]):
                if not any(e.set == i for e in self.entries):
                    self.add(Entry(i, NOKEY, key, value, dbl))
                    none_added = True
                    taken = True
        if not taken:
            self.add(Entry(-1, key, key, value, dbl))

    def condition(self, index):
        s = self.sets[index]
        hits = [0] * len(s["keys"])
        for e in self.entries:
            if e.set < 0:
                e.seen = True
                continue
            if e.set != index:
                continue
            if e.key == MOUSE_LEFT and (not e.adjust or (s["trigger"] == UP and e.consumed)):
                continue
            e.seen = True
            j = -1
            for n, k in enumerate(s["keys"]):
                if k[0] == e.key:
                    j = n  # the later of two entries of one key
            if j < 0:
                continue
            _, low, high, _ = s["keys"][j]
            down = e.released == 0
            t = s["trigger"]
            if t == UP:
                if not down:
                    hits[j] += 1
            elif t in (DOWN, DBCLICK):
                if t == DBCLICK and not e.dbl:
                    continue
                if down and e.held >= low and (e.held == 0 or e.held < high):
                    hits[j] += 1
                    e.consumed = False
            elif t == TIME:
                period = s["period"]
                if down and low < e.held < high and (period == 0 or (e.held - low) % period == 0):
                    hits[j] += 1
                    e.consumed = False
        if any(h == 0 for h in hits):
            return False
        if s["others"]:
            return True
        keys = [k[0] for k in s["keys"]]
        for e in self.entries:
            if e.key != NOKEY and e.key not in keys and not e.released:
                return False
        return True

    def end_state(self):
        for e in self.entries:
            if e.key in (SCROLL_UP, SCROLL_DN, KB_SYSRQ):
                e.seen = True
                e.consumed = False
            elif not self.system_down(e.actual):
                if e.seen and e.adjust:
                    e.consumed = False
                e.seen = True

    def timer(self, ms):
        keep = []
        for e in self.entries:
            if not e.seen or (e.key == MOUSE_LEFT and (not e.adjust or e.consumed)):
                keep.append(e)
                continue
            if e.key in (SCROLL_UP, SCROLL_DN, KB_SYSRQ) and e.released == 0:
                e.released = 1
            if e.released:
                e.released += ms
                if e.set < 0:
                    continue  # removed
                s = self.sets[e.set]
                match = [k for k in s["keys"] if k[0] == e.key]
                if match and match[0][3] < e.released:
                    continue  # lingered long enough
                keep.append(e)
                continue
            if self.system_down(e.actual):
                e.held += ms
            else:
                e.released = 1
            keep.append(e)
        self.entries = keep


def main():
    out, seed, steps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    pool = [KB_A, KB_B, KB_C, KB_LSHIFT, MOUSE_LEFT, MOUSE_RIGHT, SCROLL_UP, KB_SYSRQ, NOKEY]
    sets = []
    for _ in range(rng.randint(5, 8)):
        keys = []
        for _ in range(rng.choice([1, 1, 1, 2, 2, 3, 0])):
            low = rng.choice([0, 0, 16, 50, 100])
            keys.append((rng.choice(pool), low, low + rng.choice([50, 150, 300, 1000]), rng.choice([0, 30, 100, 400])))
        sets.append({"trigger": rng.choice([UP, UP, DOWN, DOWN, DOWN, DBCLICK, TIME, TIME, ANYKEY, NOKEY]),
                     "period": rng.choice([0, 25, 50, 100]), "others": rng.random() < 0.6, "keys": keys})
    model = Model(sets)
    with open(f"{out}/sets.txt", "w") as f:
        for s in sets:
            f.write(f"{s['trigger']} {s['period']} {1 if s['others'] else 0} {len(s['keys'])}")
            for k in s["keys"]:
                f.write(" %d %d %d %d" % k)
            f.write("\n")
    ops, expected = [], []
    buttons = {1: (MOUSE_LEFT, 1), 2: (MOUSE_RIGHT, 2), 3: (MOUSE_CENTER, 4)}
    for _ in range(steps):
        r = rng.random()
        if r < 0.22:
            vk, scan = rng.choice([(65, 0), (66, 0), (67, 0), (16, 42), (16, 54), (18, 56), (0xE5, 0)])
            op = f"down {vk} {scan}"
            if vk == 16:
                model.down.add(160 if scan == 42 else 161)
            else:
                model.down.add(vk)
            model.key_down(key_of_message(vk, scan))
        elif r < 0.40:
            vk = rng.choice([65, 66, 67, 16, 18, 44])
            op = f"up {vk}"
            if vk == 16:
                model.down.discard(160)
                model.down.discard(161)
            model.down.discard(vk)
            if vk == 44:
                model.key_down(KB_SYSRQ)
        elif r < 0.50:
            n = rng.choice([1, 2, 3, 4])
            op = f"button {n}"
            if n == 4:  # a double click of the left button
                model.down.add(1)
                model.key_down(MOUSE_LEFT, 0, True)
            else:
                key, vk = buttons[n]
                model.down.add(vk)
                model.key_down(key)
        elif r < 0.58:
            n = rng.choice([1, 2, 3])
            op = f"unbutton {n}"
            model.down.discard(buttons[n][1])
        elif r < 0.64:
            step = rng.choice([120, -120, 240])
            op = f"wheel {step}"
            model.key_down(SCROLL_UP if step > 0 else SCROLL_DN, abs(step))
        elif r < 0.80:
            op = "end"
            model.end_state()
        else:
            ms = rng.choice([10, 16, 25, 50, 100, 300])
            op = f"timer {ms}"
            model.timer(ms)
        ops.append(op)
        expected.append("".join("1" if model.condition(i) else "0" for i in range(len(sets))))
    with open(f"{out}/ops.txt", "w") as f:
        f.write("\n".join(ops) + "\n")
    with open(f"{out}/expected.txt", "w") as f:
        f.write("\n".join(expected) + "\n")


if __name__ == "__main__":
    main()
