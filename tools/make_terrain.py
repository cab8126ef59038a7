#!/usr/bin/env python3
"""Writes terrain files (TER and CMP) for the tests, from the byte layouts.

    make_terrain.py OUT RECIPE.json
    make_terrain.py --batch RECIPES.json   (an object: output path -> recipe)

All values are little-endian.

TER (editable terrain):
  "TER\\0"; int32 version (10 or 11); int32 header values 1, 2, 3;
  uint16 material count M; M records of 328 bytes: name char[260]
  (NUL-padded), ambient, diffuse, specular, emissive (4 floats r g b a each),
  float shininess; M floats texture scale; float cell size; float vertical
  unit; int32 W; int32 H; float carried scale; float height scale (in
  vertical units); float origin x; float origin z; int32 border; float
  texture-normal factor; float material factor; int16 x (W+1)(H+1) heights;
  uint8 x (W+1)(H+1) vertex flags; uint8 x (W+2)(H+2) cell materials;
  version 11 only: uint16 x (W+2)(H+2) tile textures, uint8 x (W+2)(H+2)
  tile scales; int32 environment-state count n; when 0 < n < 20, n states.

Environment state: ambient (4 floats); uint8 light count; the lights; int32
fog mode; fog colour (4 floats); float fog start; float fog end; float fog
density; material ambient, diffuse, specular, emissive (4 floats each);
float shininess; float last value. A light: position (4 floats, w = 0 means
directional), ambient, diffuse, specular (4 floats each), 5 further floats,
and only when w != 0: spot direction (3 floats), range, a further float,
3 attenuations. CMP versions 3 to 5 store one state without the material
part (it stops after the fog density).

CMP (read-only terrain):
  "CMP\\0"; int32 version; int32 header value 1; 128 reserved bytes;
  versions 1-5: 18 floats (ambient, diffuse, specular, emissive colours,
  shininess, last value); version 2 and later: int32 header values 2, 3;
  two texture lists, each: uint16 count N, N entries of (uint8 name length
  L, L name bytes, int32 p, q, r, s), then two floats; float cell size;
  float vertical unit; uint16 W; uint16 H; float carried scale; float height
  scale; float origin x; float origin z; version 8 and later: int32 layer
  count (3); version 5 and later: int32 border; version 7 and later: float
  texture-normal factor; uint8 sparse flag; int16 x (W+1)(H+1) heights;
  vertex texture layer: one byte per vertex when list 1 has at most 255
  entries, else 9-bit codes most significant bit first (code k in bits 9k to
  9k+8) taking n + 1 + n // 8 bytes for n vertices (the last bytes pad with
  zero bits); weight layers: sparse flag 0: one byte per vertex for layer 1
  (and from version 8 another block for layer 2); sparse flag set: version 8
  and later an int32 (ignored) then sparse lists for layers 1 and 2, before
  version 8 one sparse list for layer 1; flag layers: sparse lists for
  layers 1 and 2 (and 3 from version 8); versions 3-5: one state without
  its material part; version 6 and later: int32 n, then n states when
  0 < n < 20. A sparse list is int32 n, then n pairs (int32 index, uint8
  value).

RECIPE is a JSON object:
  "kind"              "TER" (default) or "CMP"
  "tag_hex"           replaces the 4 tag bytes
  "version"           default 11 (TER) or 8 (CMP)
  "header"            [v1, v2, v3] (default [0, 0, 64])
  "width", "height"   cells (default 8 x 8); "stored_width",
                      "stored_height" write other values in the header
                      while the layers follow width and height
  "cell_size", "vertical_unit", "carried_scale", "height_scale" (as stored),
  "origin" [x, z], "border", "texture_normal", "material_factor"
  "heights"           {"kind": "flat", "value": v} | {"kind": "plane",
                      "base": b, "dc": a, "dr": c} (h = b + a col + c row) |
                      {"kind": "random", "seed": s, "low": l, "high": h} |
                      {"kind": "list", "values": [...]} | {"kind": "vertex",
                      "col": c, "row": r, "value": v} (one vertex, others 0)
  "cells"             the (W+2)(H+2) cell-material bytes, row by row
  "flags_seed", "cells_seed", "tiles_seed": fill those layers with
                      pseudo-random bytes (default zeros)
  TER: "materials"    list of {"name", "ambient", "diffuse", "specular",
                      "emissive", "shininess", "scale"}; "material_count"
                      stores another count
  "states"            list of {"ambient", "lights": [{"position",
                      "ambient", "diffuse", "specular", "further",
                      "spot", "range", "further_point", "attenuation"}],
                      "fog_mode", "fog_colour", "fog_start", "fog_end",
                      "fog_density", "material_ambient", "material_diffuse",
                      "material_specular", "material_emissive",
                      "shininess", "last", "light_count" (stored count)}
  "state_count"       stored count instead of the real one
  CMP: "material18"   the 18 header floats; "lists": [list1, list2], each
                      {"names": [...], "count": stored count, "pairs":
                      [[p, q, r, s], ...], "floats": [a, b]} or {"generate":
                      n}; "layer_count" (default 3); "sparse" (0 or 1);
                      "texture": {"kind": "list", "values": [...]} or
                      {"kind": "modulo"} (vertex i gets i mod list-1 size);
                      "texture_hex" replaces the texture layer bytes;
                      "weights": [[[index, value], ...], [...]] as sparse
                      lists (or dense from these pairs); "weight_counts",
                      "flag_counts": stored counts; "flag_lists":
                      [[[index, value], ...] x 3]
  "truncate"          cut the file to that many bytes (negative: that many
                      bytes off the end)
  "append_hex"        bytes added at the end
"""
import json
import random
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def f32(v):
    return struct.pack("<f", float(v))


def floats(vs):
    return b"".join(f32(v) for v in vs)


def i32(v):
    return struct.pack("<i", int(v))


def heights_of(spec, w, h):
    n = (w + 1) * (h + 1)
    kind = spec.get("kind", "flat")
    if kind == "flat":
        return [int(spec.get("value", 0))] * n
    if kind == "plane":
        b, a, c = spec.get("base", 0), spec.get("dc", 0), spec.get("dr", 0)
        return [int(b + a * col + c * row) for row in range(h + 1) for col in range(w + 1)]
    if kind == "random":
        rng = random.Random(spec.get("seed", 1))
        return [rng.randint(spec.get("low", -1000), spec.get("high", 1000)) for _ in range(n)]
    if kind == "list":
        vals = list(spec["values"])
        return (vals + [0] * n)[:n]
    if kind == "vertex":
        vals = [0] * n
        vals[spec["row"] * (w + 1) + spec["col"]] = spec["value"]
        return vals
    raise SystemExit("unknown heights kind " + kind)


def seeded_bytes(seed, n, top=255):
    if seed is None:
        return [0] * n
    rng = random.Random(seed)
    return [rng.randint(0, top) for _ in range(n)]


def light_bytes(l):
    pos = l.get("position", [0, 0, 0, 0])
    out = floats(pos) + floats(l.get("ambient", [0] * 4)) + floats(l.get("diffuse", [0] * 4))
    out += floats(l.get("specular", [0] * 4)) + floats(l.get("further", [0] * 5))
    if pos[3] != 0:
        out += floats(l.get("spot", [0, 0, 0])) + f32(l.get("range", 0)) + f32(l.get("further_point", 0))
        out += floats(l.get("attenuation", [0, 0, 0]))
    return out


def state_bytes(s, with_material=True):
    lights = s.get("lights", [])
    out = floats(s.get("ambient", [0, 0, 0, 0])) + bytes([s.get("light_count", len(lights)) & 0xFF])
    out += b"".join(light_bytes(l) for l in lights)
    out += i32(s.get("fog_mode", 0)) + floats(s.get("fog_colour", [1, 1, 1, 1]))
    out += f32(s.get("fog_start", 10)) + f32(s.get("fog_end", 20)) + f32(s.get("fog_density", 0.1))
    if with_material:
        out += floats(s.get("material_ambient", [0, 0, 1, 1])) + floats(s.get("material_diffuse", [0, 0, 1, 1]))
        out += floats(s.get("material_specular", [0] * 4)) + floats(s.get("material_emissive", [0] * 4))
        out += f32(s.get("shininess", 0)) + f32(s.get("last", 1))
    return out


def states_block(r):
    states = r.get("states", [])
    out = i32(r.get("state_count", len(states)))
    return out + b"".join(state_bytes(s) for s in states)


def ter(r):
    version = r.get("version", 11)
    w, h = r.get("width", 8), r.get("height", 8)
    mats = r.get("materials", [{"name": "grass.dds"}])
    out = bytes.fromhex(r.get("tag_hex", "54455200")) + i32(version)
    out += b"".join(i32(v) for v in r.get("header", [0, 0, 64]))
    out += struct.pack("<H", r.get("material_count", len(mats)) & 0xFFFF)
    for m in mats:
        name = m.get("name", "").encode("latin-1")[:259]
        out += name + b"\0" * (260 - len(name))
        for key, default in (("ambient", [1, 1, 1, 1]), ("diffuse", [1, 1, 1, 1]), ("specular", [0] * 4),
                             ("emissive", [0] * 4)):
            out += floats(m.get(key, default))
        out += f32(m.get("shininess", 1))
    out += b"".join(f32(m.get("scale", 4)) for m in mats)
    out += f32(r.get("cell_size", 2)) + f32(r.get("vertical_unit", 16))
    out += i32(r.get("stored_width", w)) + i32(r.get("stored_height", h))
    out += f32(r.get("carried_scale", 16)) + f32(r.get("height_scale", 0.125))
    origin = r.get("origin", [-w * r.get("cell_size", 2) / 2, -h * r.get("cell_size", 2) / 2])
    out += floats(origin) + i32(r.get("border", 0)) + f32(r.get("texture_normal", 0))
    out += f32(r.get("material_factor", 0.2))
    nv, nc = (w + 1) * (h + 1), (w + 2) * (h + 2)
    out += struct.pack("<%dh" % nv, *heights_of(r.get("heights", {}), w, h))
    out += bytes(seeded_bytes(r.get("flags_seed"), nv))
    cells = r.get("cells")
    out += bytes(cells) if cells is not None else bytes(seeded_bytes(r.get("cells_seed"), nc, 7))
    if version == 11:
        out += struct.pack("<%dH" % nc, *seeded_bytes(r.get("tiles_seed"), nc, 600))
        out += bytes(seeded_bytes(r.get("tiles_seed"), nc))
    return out + states_block(r)


def sparse(pairs, count=None):
    out = i32(len(pairs) if count is None else count)
    return out + b"".join(i32(i) + bytes([v & 0xFF]) for i, v in pairs)


def nine_bit(values):
    n = len(values)
    bits = "".join(format(v & 0x1FF, "09b") for v in values)
    size = n + 1 + n // 8
    bits += "0" * (size * 8 - len(bits))
    return bytes(int(bits[i:i + 8], 2) for i in range(0, size * 8, 8))


def texture_list(spec):
    if "generate" in spec:
        names = ["tex%03d.dds" % i for i in range(spec["generate"])]
    else:
        names = spec.get("names", [])
    pairs = spec.get("pairs", [[i, i + 1, i + 2, i + 3] for i in range(len(names))])
    out = struct.pack("<H", spec.get("count", len(names)) & 0xFFFF)
    for name, (p, q, rr, s) in zip(names, pairs):
        raw = name.encode("latin-1")
        out += bytes([len(raw)]) + raw + i32(p) + i32(q) + i32(rr) + i32(s)
    return out + floats(spec.get("floats", [1.0, 2.0])), len(names)


def cmp_file(r):
    version = r.get("version", 8)
    w, h = r.get("width", 8), r.get("height", 8)
    header = r.get("header", [0, 0, 64])
    out = bytes.fromhex(r.get("tag_hex", "434d5000")) + i32(version) + i32(header[0]) + b"\0" * 128
    if version < 6:
        out += floats(r.get("material18", [0.5] * 18))
    if version >= 2:
        out += i32(header[1]) + i32(header[2])
    lists = r.get("lists", [{"names": ["a.dds", "b.dds"]}, {"names": ["c.dds"]}])
    sizes = []
    for spec in lists:
        raw, n = texture_list(spec)
        out += raw
        sizes.append(n)
    cs = r.get("cell_size", 2)
    out += f32(cs) + f32(r.get("vertical_unit", 16))
    out += struct.pack("<HH", r.get("stored_width", w) & 0xFFFF, r.get("stored_height", h) & 0xFFFF)
    origin = r.get("origin", [-w * cs / 2, -h * cs / 2])
    out += f32(r.get("carried_scale", 16)) + f32(r.get("height_scale", 0.125)) + floats(origin)
    if version >= 8:
        out += i32(r.get("layer_count", 3))
    if version >= 5:
        out += i32(r.get("border", 0))
    if version >= 7:
        out += f32(r.get("texture_normal", 0))
    sp = r.get("sparse", 0)
    out += bytes([sp])
    nv = (w + 1) * (h + 1)
    out += struct.pack("<%dh" % nv, *heights_of(r.get("heights", {}), w, h))
    tex = r.get("texture", {"kind": "modulo"})
    list1 = max(sizes[0], 1)
    values = list(tex["values"]) + [0] * nv if tex.get("kind") == "list" else [i % list1 for i in range(nv)]
    values = values[:nv]
    if "texture_hex" in r:
        out += bytes.fromhex(r["texture_hex"])
    elif sizes[0] <= 255:
        out += bytes(v & 0xFF for v in values)
    else:
        out += nine_bit(values)
    weights = r.get("weights", [[], []])
    wcounts = r.get("weight_counts", [None, None])
    if not sp:
        for layer in range(2 if version >= 8 else 1):
            dense = [0] * nv
            for i, v in weights[layer]:
                dense[i] = v
            out += bytes(dense)
    else:
        if version >= 8:
            out += i32(0) + sparse(weights[0], wcounts[0]) + sparse(weights[1], wcounts[1])
        else:
            out += sparse(weights[0], wcounts[0])
    flags = r.get("flag_lists", [[], [], []])
    fcounts = r.get("flag_counts", [None, None, None])
    for layer in range(3 if version >= 8 else 2):
        out += sparse(flags[layer], fcounts[layer])
    if 3 <= version <= 5:
        states = r.get("states", [{}])
        out += state_bytes(states[0], with_material=False)
    elif version >= 6:
        out += states_block(r)
    return out


def write(path, recipe):
    data = cmp_file(recipe) if recipe.get("kind", "TER") == "CMP" else ter(recipe)
    if "truncate" in recipe:
        data = data[:recipe["truncate"]]
    data += bytes.fromhex(recipe.get("append_hex", ""))
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[2]) as f:
        recipe = json.load(f)
    if sys.argv[1] == "--batch":
        for path, one in recipe.items():
            write(path, one)
    else:
        write(sys.argv[1], recipe)


if __name__ == "__main__":
    main()
