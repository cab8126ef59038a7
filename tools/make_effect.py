#!/usr/bin/env python3
"""Writes effect-parameter files (model effect scripts) for the tests.

    make_effect.py OUT RECIPE.json
    make_effect.py --ece-corpus OUTDIR   seeds of action effect files

The file is a plain stream of little-endian values, no framing:
  int   4-byte signed integer
  real  8-byte IEEE double
  byte  one byte
  path  4-byte byte count followed by that many bytes (no terminator)

RECIPE is a JSON object of either form:
  {"values": [VALUE, ...]}
  {"count": N, "rate": R, "records": [{"id": ID, "fields": [VALUE, ...],
                                       "trailer": T}, ...]}
The record form writes int N (default: number of records), int R
(default 0), then per record int ID, its fields and int T (default 0).
Other keys: "pad" (zero bytes appended), "truncate" (cut to that length).

A VALUE is a two- or three-element list:
  ["int", 5]  ["real", 1.9]  ["byte", 1]  ["path", "tex.tga"]
  ["hex", "00ff"]              raw bytes
  ["path_len", 9999, "abc"]    a text whose stored count is 9999 while
                               only "abc" follows (hostile input)
  ["zeros", 100]               that many zero bytes

A third form writes an action effect file (".ECE"):
  {"ece": {"count": N, "reserved": R, "parts": [PART, ...]}}
"count" defaults to the number of parts. A PART is an object by "kind"
(every part but kind 3 takes "start" and "end" frames, default 0):
  0    "name" (text, "A"/"W"/"P"/other), "values" [VALUE, ...] written after
       the frames as they stand, or "after" [width, frames, 8 reals],
       "rump" [flag, frames], "light" [21 reals]
  1    "resource", "attach" (texts, default "NULL"), "follow", "offset"
       [x, y, z], "emitter" {overrides of emitter_values} or "emitter_values"
       [VALUE, ...]
  2    "sound" (text, default "NULL")
  3    "rate", "ranges" [[start frame, link], ...], "reference", "cycle",
       "last" (frames); "count" overrides the stored range count
  306  "lightmap" {overrides of light_map_values}
  any other kind: the kind alone, or "values" after it.
Each part of kinds 0..3 and 306 ends with int "trailer" (default 0).
"""
import json
import os
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def value_bytes(v):
    kind = v[0]
    if kind == "int":
        return struct.pack("<i", int(v[1]))
    if kind == "real":
        return struct.pack("<d", float(v[1]))
    if kind == "byte":
        return struct.pack("<B", int(v[1]) & 0xFF)
    if kind == "path":
        text = v[1].encode("gbk")
        return struct.pack("<i", len(text)) + text
    if kind == "path_len":
        return struct.pack("<i", int(v[1])) + v[2].encode("gbk")
    if kind == "hex":
        return bytes.fromhex(v[1])
    if kind == "zeros":
        return bytes(int(v[1]))
    raise ValueError("unknown value kind %r" % (kind,))


def effect_bytes(recipe):
    out = bytearray()
    if "ece" in recipe:
        out += ece_bytes(recipe["ece"])
    if "records" in recipe:
        records = recipe["records"]
        out += struct.pack("<i", int(recipe.get("count", len(records))))
        out += struct.pack("<i", int(recipe.get("rate", 0)))
        for r in records:
            out += struct.pack("<i", int(r["id"]))
            for v in r.get("fields", []):
                out += value_bytes(v)
            out += struct.pack("<i", int(r.get("trailer", 0)))
    for v in recipe.get("values", []):
        out += value_bytes(v)
    out += bytes(int(recipe.get("pad", 0)))
    if "truncate" in recipe:
        del out[int(recipe["truncate"]):]
    return bytes(out)


def I(v):
    return ["int", v]


def R(v):
    return ["real", v]


def emitter_values(o=None):
    """One particle emitter definition, field by field: slots, emission
    time, report flag, flags, lifetime, rate, cone, initial velocity, quad
    size, corners B and A, box mode, start and end points, end, pitch,
    orient and follow flags, path speed, unrotated flag, emission direction,
    spin, the start block (12 reals), the end block (11 reals), keys, textures,
    frame loop limit, four colours, cut distance, lighting, fog, fill."""
    o = dict(o or {})
    v = [I(o.get("slots", 8)), R(o.get("emission", 0.5)), I(0), I(o.get("flags", 7)),
         R(o.get("lifetime", 0.5)), R(o.get("rate", 20)), R(0)]
    size = o.get("size", 0.1)
    v += [R(0), R(o.get("speed", 1)), R(0), R(size), R(size)]
    v += [R(0)] * 6 + [I(0)] + [R(0)] * 6
    v += [I(o.get("end_flag", 0)), I(0), I(0), I(0), R(0), I(0), R(0), R(1), R(0), R(0)]
    v += [R(1)] * 12 + [R(0.5)] * 11
    keys = o.get("keys", 0)
    v += [I(keys)] + [R(1)] * (12 * max(keys, 0))
    textures = o.get("textures", [])
    v += [I(o.get("texture_count", len(textures)))] + [["path", t] for t in textures]
    v += [I(-1)] + [R(1)] * 16 + [R(40), I(0), I(1), I(1)]
    return v


def light_map_values(o=None):
    """The light-map record: duration, first key (5 reals), last key (4),
    base radius, frame rate, keys (5 reals each), texture names, material
    type, method, clockwise flag, four pulse reals, pulse type."""
    o = dict(o or {})
    v = [R(o.get("duration", 1.0))] + [R(1)] * 5 + [R(1)] * 4 + [R(o.get("radius", 1.0)), I(o.get("rate", 24))]
    keys = o.get("keys", 0)
    v += [I(o.get("key_count", keys))] + [R(0.5)] * (5 * max(keys, 0))
    textures = o.get("textures", [])
    v += [I(o.get("texture_count", len(textures)))] + [["path", t] for t in textures]
    v += [I(9), I(o.get("method", 0)), I(0)] + [R(1)] * 4 + [I(0)]
    return v


def ece_part_values(part):
    kind = int(part["kind"])
    v = [I(kind)]
    frames = [I(part.get("start", 0)), I(part.get("end", 0))]
    if kind == 0:
        v += [["path", part.get("name", "")]] + frames
        if "values" in part:
            v += part["values"]
        elif "after" in part:
            a = part["after"]
            v += [R(a[0]), I(a[1])] + [R(x) for x in a[2:10]]
        elif "rump" in part:
            v += [I(x) for x in part["rump"]]
        elif "light" in part:
            v += [R(x) for x in part["light"]]
    elif kind == 1:
        v += [["path", part.get("resource", "NULL")], ["path", part.get("attach", "NULL")],
              I(part.get("follow", 0))] + [R(x) for x in part.get("offset", [0, 0, 0])] + frames
        v += part["emitter_values"] if "emitter_values" in part else emitter_values(part.get("emitter"))
    elif kind == 2:
        v += [["path", part.get("sound", "NULL")]] + frames
    elif kind == 3:
        ranges = part.get("ranges", [])
        v += [I(part.get("rate", 24)), I(part.get("count", len(ranges)))]
        for start, link in ranges:
            v += [I(start), I(link)]
        v += [I(part.get("reference", 0)), I(part.get("cycle", 0)), I(part.get("last", 0))]
    elif kind == 306:
        v += frames + light_map_values(part.get("lightmap"))
    else:
        return v + part.get("values", [])
    return v + [I(part.get("trailer", 0))]


def ece_bytes(recipe):
    parts = recipe.get("parts", [])
    v = [I(recipe.get("count", len(parts))), I(recipe.get("reserved", 0))]
    for part in parts:
        v += ece_part_values(part)
    return b"".join(value_bytes(x) for x in v)


LIGHT = [0, 1, 0, 1, 0.8, 0.5, 1, 1, 0.8, 0.5, 1, 1, 1, 1, 1, 12, 1, 0.1, 0.01, 0.4, 0]


def ece_corpus():
    """Seeds for the action effect fuzz target: one file of every part kind,
    the range example, and the faults a reader must refuse."""
    after = {"kind": 0, "name": "A", "start": 3, "end": 12, "after": [1, 5, 1, 0, 0, 1, 0, 1, 0.8, 0.4]}
    spark = {"kind": 1, "attach": "weapon1_helper", "start": 6, "end": 10, "emitter": {"textures": ["spark.tga"]}}
    ranges = {"kind": 3, "rate": 24, "ranges": [[0, -1], [24, 2], [48, 0]], "cycle": 72, "last": 72}
    seeds = {
        "every_kind": [after, {"kind": 0, "name": "Weapon", "start": 1, "end": 9, "rump": [1, 5]},
                       {"kind": 0, "name": "P", "start": 5, "end": 8, "light": LIGHT}, spark,
                       {"kind": 1, "follow": 1, "offset": [0, 1, 0], "start": 2, "end": 4},
                       {"kind": 2, "sound": "swing.wav", "start": 4}, ranges,
                       {"kind": 306, "start": 2, "end": 6, "lightmap": {"textures": ["glow.tga"], "keys": 1}},
                       {"kind": 5}],
        "ranges": [ranges],
        "zero_rate": [dict(ranges, rate=0)],
        "too_many_ranges": [dict(ranges, count=21)],
        "long_name": [dict(after, name="A" * 40)],
        "twin_lights": [{"kind": 0, "name": "p", "start": 1, "end": 2, "light": LIGHT},
                        {"kind": 0, "name": "P", "start": 2, "end": 3, "light": LIGHT}],
    }
    out = {name: ece_bytes({"parts": parts}) for name, parts in seeds.items()}
    out["cut_short"] = out["every_kind"][:200]
    return out


def main():
    if sys.argv[1] == "--ece-corpus":
        folder = sys.argv[2]
        os.makedirs(folder, exist_ok=True)
        for name, data in ece_corpus().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        return
    out, recipe_path = sys.argv[1], sys.argv[2]
    with open(recipe_path, encoding="utf-8") as f:
        recipe = json.load(f)
    with open(out, "wb") as f:
        f.write(effect_bytes(recipe))


if __name__ == "__main__":
    main()
