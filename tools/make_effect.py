#!/usr/bin/env python3
"""Writes effect-parameter files (model effect scripts) for the tests.

    make_effect.py OUT RECIPE.json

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
"""
import json
import struct
import sys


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


def main():
    out, recipe_path = sys.argv[1], sys.argv[2]
    with open(recipe_path, encoding="utf-8") as f:
        recipe = json.load(f)
    with open(out, "wb") as f:
        f.write(effect_bytes(recipe))


if __name__ == "__main__":
    main()
