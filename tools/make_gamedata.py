#!/usr/bin/env python3
"""Game-data assembler: writes a game's files for the tests from a readable
JSON description. Written from the byte layouts of the files alone; it shares
nothing with the C++ readers. Coded files go through tools/lzrw1.py.

    make_gamedata.py OUT_FOLDER DESCRIPTION.json

DESCRIPTION is {"files": [FILE, ...]}. Every FILE has "type", "name" (path
under OUT_FOLDER) and optionally "coded" (default: the type's own form) and
"hostile" (below). Integers are little-endian; text[n] is a NUL-terminated
text in a field of n bytes. A text value may be a string, or {"fill": "c"}
to fill the whole field with that character and no NUL. Texts are written
as GBK.

type "ugs" (resource file, coded):
  "id" (hex, 16 bytes), "title", "second", "renderer": {"value0", "fullscreen",
  "value5", "width", "height", "value10", "extra" (hex)}, "key_sets": [{"trigger",
  "time_step", "key_count" (default: number of keys), "keys": [{"key", "low",
  "high", "value"}], "nokey"}], "views": [{"kind", "value", "order", "left",
  "top", "width", "height"}], "spaces" (count), "cameras": [{"kind", "far",
  "near", "fov", "unused", "position", "target", "value"}], "animations":
  [{"skeleton", "animation", "speed", "value0", "value1"}], "entities": [ENTITY],
  "lights": [{"values" (6), "ambient", "diffuse", "specular", "attenuation" (3),
  "range", "value52"}], "fonts": [{"name", "width", "height", "style"}], "ui":
  [{"kind", "left", "top", "right", "bottom", "prefix", "value76", "font",
  "depth", "lines", "line_length"}], "cursors": [names].
  ENTITY: {"value0", "space", "group_copy", "group", "value6", "offset" (3),
  "animation", "value24", "value28", "file1", "value292", "file2", "position"
  (3), "panel_width", "panel_height", "values576" (4), "value592", "cut"}.

type "gsc" (scene file, coded): "form" "new" (default) or "old".
  new: "entities": [ENTITY], "scene": [{"entity", "value4", "placement",
  "group", "value7", "position", "rotation", "scale", "percent", "value46",
  "value47", "skeleton", "animation", "speed", "effect"}].
  old: "entities": [{"head" (4 bytes, default [0, 0, 255, 0]), "offset" (3 f32
  at 4), "anim" (u32 at 16), "v20", "v24", "file1" (at 28), "v288", "file2" (at
  292), "position" (3 f32 at 552), "w564" (f32), "v568", "h572" (f32), "v576",
  "v580", "v584", "percent" (f32 at 588), "u592", "u594", "u596"}],
  "scene": [{"entity" (u32), "bytes4" (4 bytes), "position", "rotation" (f32 at
  8..28), "dropped" (u32 at 32), "scale" (f32 at 36..44), "percent" (f32 at 48),
  "b52", "b53", "u54"}], "scene_record_bytes" (56 default, or 52: each record
  cut to its first 52 bytes).

type "ugi" (server file, plain): "lines": [texts], each followed by "\\r\\n";
  "tail": text after the last line end; "pad_to": pad the last line with "x"
  so the file holds that many bytes.

type "objname" (object-name file, raw): "id" (hex), "pooled" (default true),
  "names": [texts].

type "save" (instance save file, raw): "class" (u32), "records": [[VALUE, ...]]
  where each VALUE is {"int": n}, {"float": x} or {"text": s} (a 4-byte zero,
  then u16 length and the bytes), written in order.

type "ugd" (manifest, plain): "id" (hex), "names": [ugr, ugs, gsc, ugi, obj...];
  "tag" (text, default "VOK.1.011").

type "ugr" (rule file, coded) and "obj" (rule body, coded): a rule file has
  "id", "gates" (names, joined by "^"; or "gate_text" as it stands),
  "libraries": [{"version", "name", "first", "last"}], "attributes": [{"type",
  "flags"}], "actor": [class, name attribute, id attribute], "functions":
  [{"id", "name", "return", "refs": [types], "params": [types]}] (the
  parameter types are written after the references, counted together, or
  "ref_count"/"param_count" as given), "classes": [{"attributes": [{"index",
  "type", "length", "init", "store", "chat", "dev", "place", "flags": [3]}],
  "count" (default: the number of attributes), "word52", "local", "scope"}],
  and "rules". Both write "rules" (RULES below) after their head, and beside
  the file its string pool (same name, extension ".UST", coded) unless "ust"
  is false.
  RULES: "id" (hex), "variables": [{"type", "array", "init"}], "paths":
  [{"steps" (default: number of ids), "kind" ("5", "#" or a number), "ids",
  "index": [EXPR per step]}], "expressions": [infix texts], "calls":
  [{"function", "args": [EXPR]}], "members": [{"substance", "filter"}],
  "classes": [{"side", "members": [indices]}], "conditions": [{"level",
  "once", "place", "loop", "tuple", "global", "last_time", "interval",
  "sort_type" (default 2), "sort", "direction", "manual", "slots": [class
  per slot], "slot_count" (default len(slots)), "inherited", "joins",
  "parent"}], "events": [{"command", "argument", "object_type", "object",
  "condition", "view", "operands" (3), "text", "target", "class", "items":
  [{"attrib", "index", "value"}]}], "stories": [{"trigger", "place",
  "condition", "events": [indices]}].
  An EXPR is an expression index, null (none) or an infix text, compiled to
  postfix and appended to the expressions in order of appearance. Infix:
  integers, floats, "text", true, false, path(N) (attribute object), call(N)
  (function call), cond(N), tT(N) (a constant N of type code T, such as t45(7)
  for a display object or t39(2) for a UI control), parentheses and the operators * / % + - < <= >
  >= == != && || (usual precedence). Places, sides and triggers may be given
  by keyword name: server, enter_server, client, svrcli, svrorcli, svrtocli,
  clitosvr, init, condition, reloaded, draw, no_store, no_chat, no_dev.
  "expected": path (under OUT_FOLDER) of a JSON file receiving the tables a
  loader must produce from the files: written once per description from the
  ugr, obj and subattr files in it, in manifest order.

Attributes by name: an attribute of a rule file may carry a "name"; an
  event item's "attrib", a class attribute's "index" and a path's "ids" may
  then give that name instead of the number (the names of every rule file of
  the description are known to every file in it).

type "ust" (string pool, coded): "strings": [texts] or "raw" (hex).

type "subattr" (raw): "id" (hex), "lists": [[values]], "count" (default:
  number of lists).

    make_gamedata.py --compare EXPECTED.json ACTUAL.json
compares two table files and prints the first difference (exit 1).

"hostile" switches:
  "truncate": n        drop the last n bytes of the plain data
  "bad_tag": true      a tag that differs in its last character
  "bad_checksum": true coded form: the stored checksum is off by one
  "counts": {section: n} write n as the section's count, whatever follows
                       (ugs: key_sets, views, spaces, cameras, animations,
                       entities, lights, fonts, ui, cursors; gsc: entities,
                       scene; objname: count)
  "offsets": [n, ...]  objname: these offsets instead of the real ones
  "pool_size": n       objname: this pool size instead of the real one
  "extra_length": n    ugs: this renderer extra length, whatever follows
  "pool_strings": n    ugr/obj: the string pool keeps only its first n strings
  "ugr_bad_tag": true  ugr: the rule body's tag differs (the file's own stays)
                       (counts also take variables, paths, expressions,
                       calls, members, rule_classes, conditions, events,
                       stories, attributes, functions, classes, libraries)
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lzrw1  # noqa: E402

TAG = b"VOK.1.011\0"
BAD_TAG = b"VOK.1.012\0"


def u8(v):
    return struct.pack("<B", int(v) & 0xFF)


def u16(v):
    return struct.pack("<H", int(v) & 0xFFFF)


def u32(v):
    return struct.pack("<I", int(v) & 0xFFFFFFFF)


def f32(v):
    return struct.pack("<f", float(v))


def f32s(vs, n):
    vs = list(vs or [])
    vs += [0.0] * (n - len(vs))
    return b"".join(f32(v) for v in vs[:n])


def text(v, n):
    if isinstance(v, dict):
        return (v.get("fill", "A").encode("gbk") * n)[:n]
    b = (v or "").encode("gbk")
    if len(b) >= n:
        raise ValueError("text of %d bytes does not fit %d" % (len(b), n))
    return b + b"\0" * (n - len(b))


def hexbytes(v, n):
    b = bytes.fromhex(v or "")
    return (b + b"\0" * n)[:n]


def count_of(hostile, section, real):
    return hostile.get("counts", {}).get(section, real)


def entity(e):
    out = u16(e.get("value0", 0)) + u16(e.get("space", 0)) + u8(e.get("group_copy", 0)) + u8(e.get("group", 0))
    out += u8(e.get("value6", 0)) + b"\0" + f32s(e.get("offset"), 3)
    out += u32(e.get("animation", 0)) + u32(e.get("value24", 0)) + u32(e.get("value28", 0))
    out += text(e.get("file1", ""), 260) + u32(e.get("value292", 0)) + text(e.get("file2", ""), 260)
    out += f32s(e.get("position"), 3) + f32(e.get("panel_width", 0)) + f32(e.get("panel_height", 0))
    vals = list(e.get("values576", [])) + [0] * 4
    out += b"".join(u32(v) for v in vals[:4])
    out += u16(e.get("value592", 0)) + u8(e.get("cut", 0)) + b"\0"
    assert len(out) == 596
    return out


def section(hostile, name, records, each):
    return u16(count_of(hostile, name, len(records))) + b"".join(each(r) for r in records)


def key_set(k):
    keys = k.get("keys", [])
    out = u32(k.get("trigger", 0)) + u32(k.get("time_step", 0)) + u32(k.get("key_count", len(keys)))
    for i in range(10):
        e = keys[i] if i < len(keys) else {}
        out += u32(e.get("key", 0)) + u32(e.get("low", 0)) + u32(e.get("high", 0)) + u32(e.get("value", 0))
    out += u8(k.get("nokey", 0)) + b"\0\0\0"
    assert len(out) == 176
    return out


def ugs(f, hostile):
    r = f.get("renderer", {})
    extra = bytes.fromhex(r.get("extra", ""))
    out = (BAD_TAG if hostile.get("bad_tag") else TAG) + hexbytes(f.get("id"), 16)
    out += text(f.get("title", ""), 260) + text(f.get("second", ""), 260)
    out += u32(r.get("value0", 0)) + u8(r.get("fullscreen", 0)) + u8(r.get("value5", 0))
    out += u16(r.get("width", 0)) + u16(r.get("height", 0)) + u8(r.get("value10", 0)) + b"\0"
    out += u16(hostile.get("extra_length", len(extra))) + b"\0" * 6 + extra
    out += section(hostile, "key_sets", f.get("key_sets", []), key_set)
    out += section(hostile, "views", f.get("views", []), lambda v: u32(v.get("kind", 0)) + u32(v.get("value", 0)) + b"".join(
        u16(v.get(k, 0)) for k in ("order", "left", "top", "width", "height")) + b"\0\0")
    out += u16(count_of(hostile, "spaces", f.get("spaces", 0)))
    out += section(hostile, "cameras", f.get("cameras", []), lambda c: u32(c.get("kind", 0)) + f32(c.get("far", 0)) + f32(
        c.get("near", 0)) + f32(c.get("fov", 0)) + f32(c.get("unused", 0)) + f32s(c.get("position"), 3) + f32s(
        c.get("target"), 3) + u32(c.get("value", 0)))
    out += section(hostile, "animations", f.get("animations", []), lambda a: text(a.get("skeleton", ""), 260) + text(
        a.get("animation", ""), 260) + f32(a.get("speed", 0)) + u32(a.get("value0", 0)) + u32(a.get("value1", 0)))
    out += section(hostile, "entities", f.get("entities", []), entity)

    def light(l):
        vals = list(l.get("values", [])) + [0] * 6
        return (b"".join(u32(v) for v in vals[:6]) + u32(l.get("ambient", 0)) + u32(l.get("diffuse", 0)) +
                u32(l.get("specular", 0)) + f32s(l.get("attenuation"), 3) + f32(l.get("range", 0)) +
                u32(l.get("value52", 0)))
    out += section(hostile, "lights", f.get("lights", []), light)
    out += section(hostile, "fonts", f.get("fonts", []), lambda t: text(t.get("name", ""), 260) + u16(
        t.get("width", 0)) + u16(t.get("height", 0)) + u32(t.get("style", 0)))

    def ui(u):
        return (u32(u.get("kind", 0)) + b"".join(u16(u.get(k, 0)) for k in ("left", "top", "right", "bottom")) +
                text(u.get("prefix", ""), 64) + u32(u.get("value76", 0)) + u32(u.get("font", 0)) +
                u16(u.get("depth", 0)) + u16(u.get("lines", 0)) + u16(u.get("line_length", 0)) + b"\0\0")
    out += section(hostile, "ui", f.get("ui", []), ui)
    out += section(hostile, "cursors", f.get("cursors", []), lambda c: text(c, 260))
    return out


def scene_new(s):
    out = u32(s.get("entity", 0)) + u8(s.get("value4", 0)) + u8(s.get("placement", 0)) + u8(s.get("group", 0))
    out += u8(s.get("value7", 0)) + f32s(s.get("position"), 3) + f32s(s.get("rotation"), 3) + f32s(s.get("scale"), 3)
    out += u16(s.get("percent", 0)) + u8(s.get("value46", 0)) + u8(s.get("value47", 0))
    out += text(s.get("skeleton", ""), 260) + text(s.get("animation", ""), 260)
    out += f32(s.get("speed", 0)) + u32(s.get("effect", 0))
    assert len(out) == 576
    return out


def entity_old(e):
    head = bytes(e.get("head", [0, 0, 255, 0]))
    out = head + f32s(e.get("offset"), 3) + u32(e.get("anim", 0)) + u32(e.get("v20", 0)) + u32(e.get("v24", 0))
    out += text(e.get("file1", ""), 260) + u32(e.get("v288", 0)) + text(e.get("file2", ""), 260)
    out += f32s(e.get("position"), 3) + f32(e.get("w564", 0)) + u32(e.get("v568", 0)) + f32(e.get("h572", 0))
    out += u32(e.get("v576", 0)) + u32(e.get("v580", 0)) + u32(e.get("v584", 0)) + f32(e.get("percent", 0))
    out += u16(e.get("u592", 0)) + u16(e.get("u594", 0)) + u32(e.get("u596", 0))
    assert len(out) == 600
    return out


def scene_old(s, size):
    out = u32(s.get("entity", 0)) + bytes(s.get("bytes4", [0, 0, 0, 0])) + f32s(s.get("position"), 3)
    out += f32s(s.get("rotation"), 3) + u32(s.get("dropped", 0)) + f32s(s.get("scale"), 3) + f32(s.get("percent", 0))
    out += u8(s.get("b52", 0)) + u8(s.get("b53", 0)) + u16(s.get("u54", 0))
    assert len(out) == 56
    return out[:size]


def gsc(f, hostile):
    if f.get("form", "new") == "old":
        size = f.get("scene_record_bytes", 56)
        return (section(hostile, "entities", f.get("entities", []), entity_old) +
                section(hostile, "scene", f.get("scene", []), lambda s: scene_old(s, size)))
    return (section(hostile, "entities", f.get("entities", []), entity) +
            section(hostile, "scene", f.get("scene", []), scene_new))


def ugi(f, hostile):
    lines = [t.encode("gbk") for t in f.get("lines", [])]
    out = b"".join(l + b"\r\n" for l in lines) + f.get("tail", "").encode("gbk")
    pad = f.get("pad_to")
    if pad and len(out) < pad:
        out = out + b"x" * (pad - len(out) - 2) + b"\r\n"
    return out


def objname(f, hostile):
    names = [t.encode("gbk") for t in f.get("names", [])]
    out = (BAD_TAG if hostile.get("bad_tag") else TAG) + hexbytes(f.get("id"), 16)
    out += u32(hostile.get("counts", {}).get("count", len(names)))
    if f.get("pooled", True):
        pool = b""
        offsets = []
        for i, n in enumerate(names):
            prefix = b"\r\n[%d]" % i
            offsets.append(len(pool) + len(prefix))
            pool += prefix + n + b"\0"
        offsets = hostile.get("offsets", offsets)
        out += b"".join(u32(o) for o in offsets) + u32(hostile.get("pool_size", len(pool))) + pool
    else:
        out += b"".join(b"\r\n[%d]" % i + n for i, n in enumerate(names))
    return out


def save(f, hostile):
    out = u32(f.get("class", 0))
    for record in f.get("records", []):
        for v in record:
            if "text" in v:
                b = v["text"].encode("gbk")
                out += u32(0) + u16(v.get("length", len(b))) + b
            elif "float" in v:
                out += f32(v["float"])
            else:
                out += u32(v.get("int", 0))
    return out

KEYWORDS = {"server": 142, "enter_server": 143, "client": 144, "svrcli": 145, "svrorcli": 146, "svrtocli": 147,
            "clitosvr": 148, "normal": 158, "init": 303, "condition": 304, "reloaded": 305, "draw": 306,
            "no_dev": 164, "no_chat": 166, "no_store": 169}
OPERATORS = [("||", 16), ("&&", 15), ("==", 13), ("!=", 14), ("<=", 10), (">=", 12), ("<", 9), (">", 11),
             ("+", 7), ("-", 8), ("*", 4), ("/", 5), ("%", 6)]
LEVELS = [["||"], ["&&"], ["==", "!="], ["<=", ">=", "<", ">"], ["+", "-"], ["*", "/", "%"]]
OP_CODE = dict(OPERATORS)


def kw(v, default=0):
    if v is None:
        return default
    return KEYWORDS[v] if isinstance(v, str) else int(v)


def tokenize(t):
    out, i = [], 0
    while i < len(t):
        c = t[i]
        if c.isspace():
            i += 1
        elif c == '"':
            j = t.index('"', i + 1)
            out.append(("str", t[i + 1:j]))
            i = j + 1
        elif c.isdigit() or (c == "." and i + 1 < len(t) and t[i + 1].isdigit()):
            j = i
            while j < len(t) and (t[j].isdigit() or t[j] == "."):
                j += 1
            out.append(("num", t[i:j]))
            i = j
        elif c.isalpha() or c == "_":
            j = i
            while j < len(t) and (t[j].isalnum() or t[j] == "_"):
                j += 1
            out.append(("name", t[i:j]))
            i = j
        elif c in "()":
            out.append((c, c))
            i += 1
        else:
            for op, _ in OPERATORS:
                if t.startswith(op, i):
                    out.append(("op", op))
                    i += len(op)
                    break
            else:
                raise ValueError("bad character %r in %r" % (c, t))
    return out


def compile_infix(text):
    """Postfix items (type, value) of an infix text; strings as ("str", s)."""
    toks = tokenize(text)
    pos = [0]

    def peek():
        return toks[pos[0]] if pos[0] < len(toks) else (None, None)

    def take():
        pos[0] += 1
        return toks[pos[0] - 1]

    def primary():
        kind, v = take()
        if kind == "(":
            items = level(0)
            if take()[0] != ")":
                raise ValueError("missing ) in %r" % text)
            return items
        if kind == "num":
            if "." in v:
                return [(30, struct.unpack("<I", struct.pack("<f", float(v)))[0])]
            return [(29, int(v))]
        if kind == "str":
            return [(31, v)]
        if kind == "name":
            if v in ("true", "false"):
                return [(28, 1 if v == "true" else 0)]
            codes = {"path": 52, "call": 54, "cond": 36}
            if len(v) > 1 and v[0] == "t" and v[1:].isdigit() and peek()[0] == "(":
                take()
                n = take()
                take()
                return [(int(v[1:]), int(n[1]))]
            if v in codes and peek()[0] == "(":
                take()
                n = take()
                take()
                return [(codes[v], int(n[1]))]
        raise ValueError("unexpected %r in %r" % (v, text))

    def level(n):
        if n == len(LEVELS):
            return primary()
        items = level(n + 1)
        while peek()[0] == "op" and peek()[1] in LEVELS[n]:
            op = take()[1]
            items = items + level(n + 1) + [(1, OP_CODE[op])]
        return items

    items = level(0)
    if pos[0] != len(toks):
        raise ValueError("trailing tokens in %r" % text)
    return items


# Attribute names of the description's rule files (see "Attributes by name").
ATTRIB_NAMES = {}


def attr_index(v):
    if isinstance(v, str):
        if v not in ATTRIB_NAMES:
            raise SystemExit("no attribute named %r" % v)
        return ATTRIB_NAMES[v]
    return int(v)


class SpaceTables:
    """The tables one rule space is written into by a game's maker, each
    path and call kept once however often the rules name it."""

    def __init__(self):
        self.paths, self.calls, self.conditions, self.events, self.stories = [], [], [], [], []
        self.path_at, self.call_at = {}, {}

    def path(self, kind, ids):
        key = (kind, tuple(ids))
        if key not in self.path_at:
            self.path_at[key] = len(self.paths)
            self.paths.append({"kind": kind, "ids": list(ids)})
        return "path(%d)" % self.path_at[key]

    def call(self, function, *args):
        key = (function, args)
        if key not in self.call_at:
            self.call_at[key] = len(self.calls)
            self.calls.append({"function": function, "args": list(args)})
        return "call(%d)" % self.call_at[key]


class Rules:
    def __init__(self, r):
        self.r = r
        self.exprs = [compile_infix(t) for t in r.get("expressions", [])]

    def ref(self, v, none=-1):
        if v is None:
            return none
        if isinstance(v, str):
            self.exprs.append(compile_infix(v))
            return len(self.exprs) - 1
        return int(v)

    def tables(self):
        """Resolves every record first (inline expressions append), then the expressions."""
        r, t = self.r, {}
        t["variables"] = [[v.get("type", 29), v.get("array", 0), self.ref(v.get("init"))] for v in r.get("variables", [])]
        t["paths"] = []
        for a in r.get("paths", []):
            ids = [attr_index(x) for x in a.get("ids", [])] + [0] * 8
            idx = list(a.get("index", [])) + [None] * 8
            kind = a.get("kind", 0)
            kind = ord(kind) if isinstance(kind, str) else int(kind)
            t["paths"].append([a.get("steps", len(a.get("ids", []))), kind, ids[:8],
                               [self.ref(x, 0xFFFF) for x in idx[:8]]])
        t["calls"] = []
        for c in r.get("calls", []):
            args = [self.ref(x) for x in c.get("args", [])]
            args += [-1] * (16 - len(args))
            t["calls"].append([c.get("function", 0), args])
        t["members"] = [[m.get("substance", 0), self.ref(m.get("filter"))] for m in r.get("members", [])]
        t["classes"] = [[kw(c.get("side"), 145), list(c.get("members", []))] for c in r.get("classes", [])]
        t["conditions"] = []
        for c in r.get("conditions", []):
            slots = list(c.get("slots", []))
            joins = list(c.get("joins", [])) + [0] * 3
            t["conditions"].append([
                c.get("level", 0), c.get("once", 0), kw(c.get("place"), 145), c.get("loop", 0),
                self.ref(c.get("tuple")), self.ref(c.get("global")), c.get("interval", 0), c.get("sort_type", 2),
                self.ref(c.get("sort")), c.get("direction", 0), c.get("manual", 0), c.get("slot_count", len(slots)),
                c.get("inherited", 0), (slots + [-1] * 3)[:3], joins[:3], self.ref(c.get("parent")),
                c.get("last_time", 0)])
        t["events"] = []
        for e in r.get("events", []):
            ops = list(e.get("operands", [])) + [None] * 3
            t["events"].append([
                e.get("command", 198), e.get("argument", 0), e.get("object_type", 0), self.ref(e.get("object")),
                self.ref(e.get("condition"), 0xFFFF), self.ref(e.get("view")), [self.ref(x) for x in ops[:3]],
                self.ref(e.get("text")), self.ref(e.get("target")), e.get("class", -1),
                [[attr_index(i.get("attrib", 0)), self.ref(i.get("index"), 0xFFFF), self.ref(i.get("value"))]
                 for i in e.get("items", [])]])
        t["stories"] = [[kw(d.get("trigger"), 303), kw(d.get("place"), 145), self.ref(d.get("condition")),
                         list(d.get("events", []))] for d in r.get("stories", [])]
        t["expressions"] = [[[ty, v] for ty, v in e] for e in self.exprs]
        return t


def rule_body(r, hostile, tag=None):
    rules = Rules(r)
    t = rules.tables()
    cnt = lambda name, real: u16(count_of(hostile, name, real))
    # Appended in place: a rule body of thousands of expressions would be
    # copied once per item otherwise.
    out = bytearray((tag or TAG) + hexbytes(r.get("id"), 16))
    out += cnt("variables", len(t["variables"])) + b"".join(
        u32(ty) + u16(a) + b"\0\0" + u32(i) for ty, a, i in t["variables"])
    out += cnt("paths", len(t["paths"]))
    for steps, kind, ids, idx in t["paths"]:
        out += u8(steps) + b"\0" * 3 + u32(kind) + b"\0" * 28 + b"".join(u32(x) for x in ids)
        out += b"".join(u32(x) for x in idx) + b"\0" * 32
    out += cnt("expressions", len(t["expressions"]))
    strings = []
    for items in t["expressions"]:
        out += u32(0) + u16(len(items)) + b"\0" * 6
        for ty, v in items:
            if ty == 31:
                strings.append(v)
                v = 0
            out += u32(ty) + u32(v)
    out += cnt("calls", len(t["calls"])) + b"".join(
        u32(f) + b"\0" * 64 + b"".join(u32(a) for a in args) for f, args in t["calls"])
    out += cnt("members", len(t["members"])) + b"".join(u32(m) + u32(f) + u32(0) for m, f in t["members"])
    out += cnt("rule_classes", len(t["classes"]))
    for side, members in t["classes"]:
        out += u32(side) + u16(len(members)) + b"\0" * 18 + b"".join(u32(m) for m in members)
    out += cnt("conditions", len(t["conditions"]))
    for (level, once, place, loop, tup, glob, interval, sort_type, sort, direction, manual, slot_count,
         inherited, slots, joins, parent, last_time) in t["conditions"]:
        rec = u8(0) + u8(level) + u8(once) + u8(0) + u32(place) + u32(loop) + u32(tup) + u32(glob)
        rec += u32(last_time) + u32(interval) + u32(sort_type) + u32(sort)
        rec += u8(direction) + u8(manual) + u8(slot_count) + u8(inherited)
        rec += b"".join(u32(x) for x in slots) + b"".join(u32(x) for x in joins) + u32(parent)
        rec += b"\0" * (108 - len(rec))
        out += rec
    out += cnt("events", len(t["events"]))
    for (command, argument, otype, obj, cond, view, ops, txt, target, cls, items) in t["events"]:
        rec = u32(command) + u32(argument) + u32(otype) + u32(obj) + u16(0) + u16(cond) + u32(view)
        rec += b"".join(u32(x) for x in ops) + u32(txt) + u32(target) + u32(cls) + u16(0) + u16(len(items))
        rec += u32(0)
        assert len(rec) == 56
        out += rec + b"".join(u16(a) + u16(i) + u16(v) for a, i, v in items)
    out += cnt("stories", len(t["stories"]))
    for trigger, place, cond, events in t["stories"]:
        out += u32(trigger) + u32(place) + u32(cond) + u32(0) + u16(len(events)) + b"\0" * 6
        out += b"".join(u32(e) for e in events)
    keep = hostile.get("pool_strings")
    pool_strings = strings if keep is None else strings[:keep]
    return bytes(out), t, pool_strings


def ust_bytes(strings):
    pool = b"".join(x.encode("gbk") + b"\0" for x in strings)
    return u32(len(pool)) + pool


def ugd(f, hostile):
    tag = f.get("tag", "VOK.1.011").encode("gbk")
    out = (tag + b"\0" * 10)[:10] + hexbytes(f.get("id"), 16)
    return out + b"".join(n.encode("gbk") + b"\0" for n in f.get("names", []))


def relay_classes(f):
    """Each class's arrays by global attribute, as a loader lays them out."""
    g = len(f.get("attributes", []))
    slots = max(g, 41)
    out = []
    for c in f.get("classes", []):
        d = {"types": [2] * slots, "lengths": [0] * slots, "init": [-1] * slots, "store": [169] * slots,
             "chat": [166] * slots, "dev": [164] * slots, "place": [145] * slots, "flag1": [0] * slots,
             "flag2": [1] * slots, "flag3": [1] * slots}
        ids = []
        for a in c.get("attributes", []):
            at, length = attr_index(a.get("index", 0)), a.get("length", 0) or 1
            ids.append(at)
            fl = list(a.get("flags", [0, 1, 1]))
            for p in range(at, min(at + length, slots)):
                d["types"][p] = a.get("type", 29)
                d["lengths"][p] = length if p == at else 1
                d["init"][p] = a.get("init", -1)
                d["store"][p] = kw(a.get("store"), 169)
                d["chat"][p] = kw(a.get("chat"), 166)
                d["dev"][p] = kw(a.get("dev"), 164)
                d["place"][p] = kw(a.get("place"), 145)
                d["flag1"][p], d["flag2"][p], d["flag3"][p] = fl
        last = max([p for p in range(slots) if d["types"][p] != 2] + [40])
        d["count"] = last + 1
        d["ids"] = ids
        d["word52"], d["local"], d["scope"] = c.get("word52", 0), c.get("local", 0), kw(c.get("scope"), 158)
        out.append(d)
    return out


def ugr_head(f, hostile):
    out = (BAD_TAG if hostile.get("bad_tag") else TAG) + hexbytes(f.get("id"), 16)
    gate_text = f.get("gate_text", "^".join(f.get("gates", []))).encode("gbk")
    out += u16(len(gate_text)) + gate_text
    libs = f.get("libraries", [])
    out += u16(count_of(hostile, "libraries", len(libs)))
    for l in libs:
        out += f32(l.get("version", 0)) + text(l.get("name", ""), 260) + b"\0" * 12
        out += u32(l.get("first", 0)) + u32(l.get("last", 0))
    attrs = f.get("attributes", [])
    out += u16(count_of(hostile, "attributes", len(attrs))) + b"".join(
        u32(a.get("type", 29)) + u16(a.get("flags", 0)) + u16(0) for a in attrs)
    actor = list(f.get("actor", [0, 0, 0]))
    out += b"".join(u16(x) for x in actor)
    funcs = f.get("functions", [])
    out += u16(count_of(hostile, "functions", len(funcs)))
    for fn in funcs:
        refs, params = list(fn.get("refs", [])), list(fn.get("params", []))
        merged = (refs + params + [0] * 16)[:16]
        out += u32(fn.get("id", 0)) + text(fn.get("name", ""), 128) + u32(fn.get("return", 29))
        out += u8(fn.get("ref_count", len(refs))) + b"\0\0\0" + b"".join(u32(x) for x in (refs + [0] * 16)[:16])
        out += u8(fn.get("param_count", len(refs) + len(params))) + b"\0\0\0" + b"".join(u32(x) for x in merged)
    classes = f.get("classes", [])
    out += u16(count_of(hostile, "classes", len(classes)))
    for c in classes:
        attrs = c.get("attributes", [])
        head = bytearray(76)
        struct.pack_into("<I", head, 0, c.get("count", len(attrs)))
        struct.pack_into("<I", head, 52, c.get("word52", 0))
        head[56] = c.get("local", 0)
        struct.pack_into("<I", head, 60, kw(c.get("scope"), 158))
        out += bytes(head)
        out += b"".join(u16(attr_index(a.get("index", 0))) for a in attrs)
        out += b"".join(u32(a.get("type", 29)) for a in attrs)
        out += b"".join(u16(a.get("length", 0)) for a in attrs)
        for key, default in (("init", -1), ("store", 169), ("chat", 166), ("dev", 164), ("place", 145)):
            out += b"".join(u32(kw(a.get(key), default)) for a in attrs)
        for k in range(3):
            out += b"".join(u8(list(a.get("flags", [0, 1, 1]))[k]) for a in attrs)
    return out


def ugr(f, hostile):
    body, _, _ = rule_body(f.get("rules", {}), hostile, BAD_TAG if hostile.get("ugr_bad_tag") else None)
    return ugr_head(f, hostile) + body


def obj(f, hostile):
    body, _, _ = rule_body(f.get("rules", {}), hostile, BAD_TAG if hostile.get("bad_tag") else None)
    return body


def ust(f, hostile):
    if "raw" in f:
        return bytes.fromhex(f["raw"])
    return ust_bytes(f.get("strings", []))


def subattr(f, hostile):
    lists = f.get("lists", [])
    out = (BAD_TAG if hostile.get("bad_tag") else TAG) + hexbytes(f.get("id"), 16)
    out += u16(f.get("count", len(lists)))
    for values in lists:
        out += u16(0) + u16(len(values)) + b"".join(u16(v) for v in values)
    return out


def expected_tables(files):
    """The tables a loader makes of the rule files and ".subattr" of a description."""
    by_name = {f["name"]: f for f in files}
    spaces, head = [], None
    manifest = next((f for f in files if f["type"] == "ugd"), None)
    order = [f for f in files if f["type"] in ("ugr", "obj")]
    if manifest:
        folder = os.path.dirname(manifest["name"])
        order = [by_name.get(os.path.join(folder, n).replace("\\", "/")) for n in manifest["names"][:1] +
                 manifest["names"][4:]]
        order = [f for f in order if f]
    for f in order:
        _, t, strings = rule_body(f.get("rules", {}), {})
        for c in t["conditions"]:
            c[-1] = 1  # every condition's last time after loading
        it = iter(strings)
        for e in t["expressions"]:
            for item in e:
                if item[0] == 31:
                    item[1] = next(it)
        spaces.append(t)
        if f["type"] == "ugr":
            head = f
    out = {"rule_spaces": spaces}
    if head:
        out["gates"] = [g for g in head.get("gate_text", "^".join(head.get("gates", []))).split("^") if g]
        out["attributes"] = [[a.get("type", 29), a.get("flags", 0)] for a in head.get("attributes", [])]
        out["actor"] = list(head.get("actor", [0, 0, 0]))
        out["functions"] = [[fn.get("id", 0), fn.get("name", ""), fn.get("return", 29), len(fn.get("refs", [])),
                             len(fn.get("refs", [])) + len(fn.get("params", []))] for fn in head.get("functions", [])]
        out["classes"] = relay_classes(head)
    sub = next((f for f in files if f["type"] == "subattr"), None)
    out["subattr"] = [[len(v)] + list(reversed(v)) for v in sub.get("lists", [])] if sub else []
    return out


def compare(expected, actual, where="$"):
    if isinstance(expected, dict) and isinstance(actual, dict):
        for k in sorted(set(expected) | set(actual)):
            if k not in expected or k not in actual:
                return "%s.%s: present on one side only" % (where, k)
            d = compare(expected[k], actual[k], "%s.%s" % (where, k))
            if d:
                return d
        return None
    if isinstance(expected, list) and isinstance(actual, list):
        if len(expected) != len(actual):
            return "%s: %d entries expected, %d found" % (where, len(expected), len(actual))
        for i, (a, b) in enumerate(zip(expected, actual)):
            d = compare(a, b, "%s[%d]" % (where, i))
            if d:
                return d
        return None
    return None if expected == actual else "%s: %r expected, %r found" % (where, expected, actual)


WRITERS = {"ugs": (ugs, True), "gsc": (gsc, True), "ugi": (ugi, False), "objname": (objname, False),
           "save": (save, False),
           "ugd": (ugd, False), "ugr": (ugr, True), "obj": (obj, True), "ust": (ust, True),
           "subattr": (subattr, False)}


def build(f):
    writer, coded = WRITERS[f["type"]]
    hostile = f.get("hostile", {})
    plain = writer(f, hostile)
    if hostile.get("truncate"):
        plain = plain[:max(0, len(plain) - int(hostile["truncate"]))]
    if not f.get("coded", coded):
        return plain
    data = bytearray(lzrw1.encode_file(plain))
    if hostile.get("bad_checksum"):
        struct.pack_into("<I", data, 0, (struct.unpack_from("<I", data, 0)[0] + 1) & 0xFFFFFFFF)
    return bytes(data)


def encode(plain, coded, hostile):
    if not coded:
        return plain
    data = bytearray(lzrw1.encode_file(plain))
    if hostile.get("bad_checksum"):
        struct.pack_into("<I", data, 0, (struct.unpack_from("<I", data, 0)[0] + 1) & 0xFFFFFFFF)
    return bytes(data)


def main(argv):
    # What the tool does and takes, asked for by hand.
    if any(a in ("-h", "--help") for a in argv[1:]):
        print(__doc__.strip())
        return 0
    if len(argv) == 4 and argv[1] == "--compare":
        with open(argv[2], encoding="utf-8") as a, open(argv[3], encoding="utf-8") as b:
            d = compare(json.load(a), json.load(b))
        if d:
            print(d)
            return 1
        return 0
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[1]
    with open(argv[2], encoding="utf-8") as fh:
        description = json.load(fh)
    for f in description["files"]:
        if f["type"] == "ugr":
            for n, a in enumerate(f.get("attributes", [])):
                if "name" in a:
                    ATTRIB_NAMES[a["name"]] = n
    for f in description["files"]:
        path = os.path.join(folder, f["name"])
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "wb") as out:
            out.write(build(f))
        if f["type"] in ("ugr", "obj") and f.get("ust", True):
            _, _, strings = rule_body(f.get("rules", {}), f.get("hostile", {}))
            stem = os.path.splitext(path)[0]
            with open(stem + ".UST", "wb") as out:
                out.write(encode(ust_bytes(strings), True, {}))
    if "expected" in description:
        with open(os.path.join(folder, description["expected"]), "w", encoding="utf-8") as out:
            json.dump(expected_tables(description["files"]), out, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
