#!/usr/bin/env python3
"""Reference evaluator of the rules' postfix expressions, and a seeded
generator of expressions to check the runtime against.

Written from the language's typing rules alone: it walks the item arrays the
way the rules describe it (scan to the first operator, apply it, drop what
it consumed, and cut off the right side of an and/or whose left operand
decides it), sharing nothing with the C++ evaluator, whose value stack it
checks.

    vokexpr.py make OUT COUNT SEED

writes under OUT a game (g/main.ugd and its files, through make_gamedata.py)
whose rule space 0 holds COUNT generated expressions, and OUT/expected.txt
with one line per evaluation:

    INDEX REQUESTED OK RESULT_TYPE VALUE CALLS

OK is 1 or 0; RESULT_TYPE the type before conversion (0 on failure); VALUE
the converted result's low 32 bits as 8 hex digits, or for a requested text
its bytes in hex ("null" for none); CALLS the function numbers called, in
order, comma-separated ("-" for none).

    vokexpr.py make-plain OUT COUNT SEED
    vokexpr.py lua OUT COUNT SEED

make-plain writes the game as make does, from expressions of numbers and
bools only (no texts, no mixed operands); lua writes to the file OUT the
same plain expressions as a Lua chunk that takes the function table and
returns a table of functions (for the benchmark).

The game's functions (built-in numbers 0-6, call record k calls function k):
0 int 7; 1 bool true; 2 bool false; 3 float 2.5; 4 text "fx"; 5 int -3;
6 int, its one int argument (the expression ARG6) plus 100.
"""
import os
import random
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_gamedata  # noqa: E402

BOOL, INT, FLOAT, STRING, INSTANCE, NOT_STRING, SCRATCH = 28, 29, 30, 31, 32, 58, 60
ARG6 = "call(0) + call(5) * 2"
FUNCTIONS = [(INT, 7), (BOOL, 1), (BOOL, 0), (FLOAT, 2.5), (STRING, b"fx"), (INT, -3), (INT, None)]
REQUESTED = [BOOL, INT, FLOAT, STRING, NOT_STRING, INSTANCE]


class Failure(Exception):
    pass


def f32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return float("inf") if x > 0 else float("-inf")


def f32_bits(x):
    try:
        return struct.unpack("<I", struct.pack("<f", x))[0]
    except OverflowError:
        return 0x7F800000 if x > 0 else 0xFF800000


def wrap(n):
    return ((n + 2 ** 31) % 2 ** 32) - 2 ** 31


def to_int(f):
    """Float to int: toward zero, NaN 0, out of range saturated."""
    if f != f:
        return 0
    if f >= 2147483648.0:
        return 2 ** 31 - 1
    if f <= -2147483648.0:
        return -2 ** 31
    return int(f)


def remainder(a, b):
    if b == 0 or b == -1:
        return 0
    r = abs(a) % abs(b)
    return -r if a < 0 else r


def low_byte(item):
    t, v = item[0], item[1]
    if t == FLOAT:
        return f32_bits(v) & 0xFF
    if t in (BOOL, INT):
        return v & 0xFF
    return None


class Evaluator:
    def __init__(self, expressions):
        self.expressions = expressions  # postfix item lists by index
        self.calls = []

    def call(self, k):
        rtype, value = FUNCTIONS[k]
        if k == 6:
            ok, _, arg = self.evaluate(self.expressions[-1], INT)
            value = wrap((arg if ok else 0) + 100)
        self.calls.append(k)
        return [rtype, value]

    def resolve(self, item):
        t, v = item
        if t == 54:
            return self.call(v)
        if t == STRING:
            return [STRING, v.encode("gbk") if isinstance(v, str) else v]
        if t == FLOAT:  # the item holds the float's bits
            return [FLOAT, struct.unpack("<f", struct.pack("<I", v & 0xFFFFFFFF))[0]]
        if t == INT:
            return [INT, wrap(v)]
        return [t, v]

    def operate(self, left, right, op):
        lt, rt = left[0], right[0]
        lb = low_byte(left)
        if lt in (STRING, SCRATCH) and op in (15, 16):
            return left
        if (op == 15 and lb == 0) or (op == 16 and lb is not None and lb != 0):
            return left
        if lt == BOOL and rt == BOOL:
            a, b = left[1], right[1]
            table = {9: a < b, 10: a <= b, 11: a > b, 12: a >= b, 13: a == b, 3: a != b, 14: a != b, 17: a != b,
                     15: bool(a and b), 16: bool(a or b)}
            return [BOOL, int(table[op])] if op in table else left
        numeric = (INT, FLOAT, BOOL)
        if lt in numeric and rt in numeric:
            if lt == BOOL:
                left = [INT, left[1]]
            if rt == BOOL:
                right = [INT, right[1]]
            return self.math(left, right, op)
        if lt in (STRING, SCRATCH) and rt in (STRING, SCRATCH):
            return self.text(left, right, op)
        raise Failure("type mismatch")

    @staticmethod
    def math(left, right, op):
        if op < 3 or op > 14:
            return left
        compare = {9: lambda a, b: a < b, 10: lambda a, b: a <= b, 11: lambda a, b: a > b,
                   12: lambda a, b: a >= b, 13: lambda a, b: a == b, 14: lambda a, b: a != b}
        if left[0] == INT and right[0] == INT:
            a, b = left[1], right[1]
            if op in (3, 8):
                return [INT, wrap(a - b)]
            if op == 4:
                return [INT, wrap(a * b)]
            if op == 7:
                return [INT, wrap(a + b)]
            if op == 5:
                return [FLOAT, 0.0 if b == 0 else f32(f32(a) / f32(b))]
            if op == 6:
                return [INT, remainder(a, b)]
            return [BOOL, int(compare[op](a, b))]
        a = f32(left[1]) if left[0] == INT else left[1]
        b = f32(right[1]) if right[0] == INT else right[1]
        if op in (3, 8):
            return [FLOAT, f32(a - b)]
        if op == 4:
            return [FLOAT, f32(a * b)]
        if op == 7:
            return [FLOAT, f32(a + b)]
        if op == 5:
            return [FLOAT, 0.0 if b == 0.0 else f32(a / b)]
        if op == 6:
            return [INT, remainder(to_int(a), to_int(b))]
        return [BOOL, int(compare[op](a, b))]

    @staticmethod
    def text(left, right, op):
        a, b = left[1], right[1]
        if op == 7:
            return [SCRATCH, a if b is None else cut(a + b)]
        if op == 8:
            if a is not None and b is not None:
                at = a.find(b)
                if at >= 0:
                    a = a[:at] + a[at + len(b):]
            return [SCRATCH, a]
        if 9 <= op <= 14:
            if a is None or b is None:
                return [BOOL, 0]
            table = {9: a < b, 10: a <= b, 11: a > b, 12: a >= b, 13: a == b, 14: a != b}
            return [BOOL, int(table[op])]
        return left

    def evaluate(self, items, requested):
        """(ok, result type, converted value)."""
        items = [list(i) + [False] for i in items]

        def operand(i):
            return items[i][0] > 1

        def resolve(i):
            if not items[i][2]:
                items[i] = self.resolve(items[i][:2]) + [True]

        def cut_off(k, drop):
            if items[k][0] == BOOL:
                j = k + drop + 1
                while j < len(items) and operand(j):
                    count, m = 0, j
                    while m < len(items):
                        count += 1 if operand(m) else -1
                        if count < 1:
                            break
                        m += 1
                    if m >= len(items):
                        break
                    op = items[m][1]
                    if (op == 15 and items[k][1] == 0) or (op == 16 and items[k][1] != 0):
                        drop = m - k
                        j = m + 1
                    else:
                        break
            if drop > 0:
                del items[k + 1:k + 1 + drop]

        try:
            if len(items) == 1:
                resolve(0)
            while len(items) > 1:
                i = 0
                while not (i < len(items) and not operand(i)):
                    if i >= len(items):
                        if len(items) == 1:  # a cut left the result alone
                            break
                        raise Failure("no operator")
                    resolve(i)
                    if items[i][0] == BOOL:
                        cut_off(i, 0)
                    i += 1
                if len(items) == 1:
                    break
                if i < 2:
                    raise Failure("operator without operands")
                items[i - 2] = self.operate(items[i - 2][:2], items[i - 1][:2], items[i][1]) + [True]
                cut_off(i - 2, 2)
        except Failure:
            return False, 0, 0
        r, v = items[0][0], items[0][1]
        if r == SCRATCH:
            r = STRING
        return True, r, convert(requested, r, v)


def cut(text):
    """A joined text in its 2,048-byte buffer: at most 2,047 bytes, whole characters."""
    i = 0
    while i < len(text):
        n = 2 if 0x81 <= text[i] <= 0xFE and i + 1 < len(text) else 1
        if i + n > 2047:
            break
        i += n
    return text[:i]


def convert(t, r, v):
    if t == INT and r == FLOAT:
        return to_int(v)
    if t == INT and r == BOOL:
        return 1 if v else 0
    if t == FLOAT and r == INT:
        return f32(v)
    if t == STRING and r == STRING:
        return v if v else None
    if t == r:
        return v
    if t == NOT_STRING and r == STRING:
        return 0
    if t == STRING:
        return None
    if t == INSTANCE:
        return 0
    if t in (BOOL, INT, FLOAT) and r == STRING:
        return 0
    return v


def bits(r, v):
    """The low 32 bits of a value held as type r."""
    if r == FLOAT and isinstance(v, float):
        return f32_bits(v)
    return v & 0xFFFFFFFF


# ---- the generator ----

class Generator:
    def __init__(self, seed, plain=False):
        self.rng = random.Random(seed)
        # Plain: numbers and bools only, no mixed operands, bools only
        # compared for equality (what a Lua peer can run as it stands).
        self.plain = plain

    def text(self):
        if self.strings >= 5 or self.plain:
            return self.leaf("num")
        self.strings += 1
        r = self.rng.random()
        if r < 0.15:
            return "call(4)"
        return '"%s"' % "".join(self.rng.choice("abcx") for _ in range(self.rng.randrange(0, 4)))

    def leaf(self, kind):
        r = self.rng
        if kind == "num":
            c = r.random()
            if c < 0.35:
                return str(r.choice([0, 1, 2, 3, 7, 10, 255, 256, 65536, 2147483647, r.randrange(0, 1000)]))
            if c < 0.6:
                return r.choice(["0.0", "2.5", "7.25", "0.1", "1.5", "3000000000.0", "100.75"])
            return "call(%d)" % r.choice([0, 3, 5, 6])
        if kind == "bool":
            return r.choice(["true", "false", "call(1)", "call(2)"])
        return self.text()

    def expr(self, kind, depth):
        r = self.rng
        if depth == 0 or r.random() < 0.25:
            if kind == "str" and self.strings >= 5:
                kind = "num"
            return self.leaf(kind)
        if not self.plain and r.random() < 0.06:  # operands of any kind: mismatches and mixed rules
            a, b = r.choice(["num", "bool", "str"]), r.choice(["num", "bool", "str"])
            op = r.choice(["+", "-", "*", "/", "%", "<", "==", "!=", "&&", "||"])
            return "(%s %s %s)" % (self.expr(a, depth - 1), op, self.expr(b, depth - 1))
        if kind == "num":
            op = r.choice(["+", "-", "*", "/", "%"])
            return "(%s %s %s)" % (self.expr("num", depth - 1), op, self.expr("num", depth - 1))
        if kind == "str":
            op = r.choice(["+", "+", "-"])
            return "(%s %s %s)" % (self.expr("str", depth - 1), op, self.expr("str", depth - 1))
        c = r.random()
        if c < 0.4:
            op = r.choice(["&&", "||"])
            return "(%s %s %s)" % (self.expr("bool", depth - 1), op, self.expr("bool", depth - 1))
        sub = r.choice(["num", "num", "bool"] if self.plain else ["num", "num", "str", "bool"])
        op = r.choice(["==", "!="] if self.plain and sub == "bool" else ["<", "<=", ">", ">=", "==", "!="])
        return "(%s %s %s)" % (self.expr(sub, depth - 1), op, self.expr(sub, depth - 1))

    def one(self):
        self.strings = 0
        kinds = ["num", "bool"] if self.plain else ["num", "num", "bool", "bool", "str"]
        return self.expr(self.rng.choice(kinds), self.rng.randrange(1, 6))


def generate(count, seed, plain=False):
    g = Generator(seed, plain)
    texts = [g.one() for _ in range(count)]
    requests = [(g.rng.choice(REQUESTED), g.rng.choice(REQUESTED)) for _ in range(count)]
    return texts, requests


def description(texts):
    functions = [{"id": k, "return": t, "params": [INT] if k == 6 else []} for k, (t, _) in enumerate(FUNCTIONS)]
    calls = [{"function": k} for k in range(6)] + [{"function": 6, "args": [ARG6]}]
    return {"files": [
        {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100", "libraries": [],
         "attributes": [{"type": 29}] * 20, "functions": functions, "classes": [],
         "rules": {"expressions": texts, "calls": calls}},
        {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]}


def expected_lines(texts, requests):
    programs = [make_gamedata.compile_infix(t) for t in texts] + [make_gamedata.compile_infix(ARG6)]
    programs = [[(ty, v) for ty, v in p] for p in programs]
    lines = []
    for i, (text, req) in enumerate(zip(texts, requests)):
        for t in req:
            ev = Evaluator(programs)
            ok, r, v = ev.evaluate(programs[i], t)
            if not ok:
                value, r = "-", 0
            elif t == STRING:
                value = "null" if v is None else (v.hex() or "null")
            else:
                converted = (t, r) in ((INT, FLOAT), (INT, BOOL), (FLOAT, INT))
                value = "%08x" % bits(t if converted else r, v)
            calls = ",".join(str(k) for k in ev.calls) or "-"
            lines.append("%d %d %d %d %s %s" % (i, t, int(ok), r, value, calls))
    return lines


def lua_source(texts):
    """The expressions as Lua functions over the same function values."""
    names = {4: "*", 5: "/", 7: "+", 8: "-", 9: "<", 10: "<=", 11: ">", 12: ">=", 13: "==", 14: "~=",
             15: "and", 16: "or"}
    out = ["local f = ...",
           "local function mod(a, b) if b == 0 then return 0 end return math.fmod(a, b) end",
           "return {"]
    for t in texts:
        stack = []
        for ty, v in make_gamedata.compile_infix(t):
            if ty == 1:
                b, a = stack.pop(), stack.pop()
                stack.append("mod(%s, %s)" % (a, b) if v == 6 else "(%s %s %s)" % (a, names[v], b))
            elif ty == INT:
                stack.append(str(v))
            elif ty == FLOAT:
                stack.append(repr(struct.unpack("<f", struct.pack("<I", v))[0]))
            elif ty == BOOL:
                stack.append("true" if v else "false")
            elif ty == 54:
                stack.append("f[%d]()" % v)
            else:
                raise ValueError("no Lua form for item type %d" % ty)
        out.append("  function() return %s end," % stack[0])
    out.append("}")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 5 and argv[1] in ("make", "make-plain", "lua"):
        folder_or_file, count, seed = argv[2], int(argv[3]), int(argv[4])
        texts, requests = generate(count, seed, plain=argv[1] != "make")
        if argv[1] == "lua":
            with open(folder_or_file, "w", encoding="utf-8") as out:
                out.write(lua_source(texts))
            return 0
        for f in description(texts)["files"]:
            path = os.path.join(folder_or_file, f["name"])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(make_gamedata.build(f))
            if f["type"] == "ugr":
                _, _, strings = make_gamedata.rule_body(f["rules"], {})
                with open(os.path.splitext(path)[0] + ".UST", "wb") as out:
                    out.write(make_gamedata.encode(make_gamedata.ust_bytes(strings), True, {}))
        with open(os.path.join(folder_or_file, "expected.txt"), "w") as out:
            out.write("\n".join(expected_lines(texts, requests)) + "\n")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
