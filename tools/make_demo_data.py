#!/usr/bin/env python3
"""Writes the demo game's resource package, demo/data/resource.zip.

    make_demo_data.py [OUT.zip]

It holds one model, "models\\crate.tms" (a cube with a texture coordinate per
corner, flat normals and one textured material), and beside it its texture
"models\\crate.png" (a 128 x 128 crate face drawn here; a model names its
textures relative to its own folder). The model is
written by make_mesh.py from a recipe built below, so the package is made by
the project's own tools and can be made again at any time.

It holds "ui\\def_text.png", the placeholder texture every scene text's
entity is made with (an 8 x 8 white square; the text's quads are pointed at
the font's glyph page instead), under the project folder as the scene asks
for it.

It holds the ground, "terrain\\demo.ter" (written by make_terrain.py's TER
writer): 64 x 64 cells of 4 units, flat where the crates stand around the
origin and rising into hills beyond, in three materials (grass, sand in a
winding band, rock on the heights) with their textures "terrain\\grass.png",
"terrain\\sand.png" and "terrain\\rock.png", and its read-only copy
"terrain\\demo.cmp". Beside it lie the terrain's
transition image "res\\alpha.tga" and its selection image
"res\\Terrain_select.tga". The transition image is one row of eight columns
0.125 wide; a column's entry spans its middle 0.1 of u and v 0.1 to 0.9, and
its alpha is the bilinear blend of the entry's four corners: 255 at a corner
that counts for the layer, 0 at the others. Column 0 is the full entry,
column 1 an edge (both corners of high v), column 2 three corners (all but
low u, low v), column 3 one corner (high u, high v), column 4 the diagonal
pair (high u with low v, low u with high v); the rotations of the other
codes come from how the cells take their corners.

It also holds "effects\\sparks.oce", an effect file with one particle part
(effect-parameter layout: int part count, int rate, then per part int kind 1,
model path, unused path, int, three reals offset, int start, int stop, the
particle definition, int), written by make_effect.py's value writer.

The dressed models: effect scripts "effects\\scroll.cce" (a scrolling
texture), "effects\\tint.cce" (a material override), "effects\\flip.cce"
(four coloured key frames, "models\\flip0.png" to "flip3.png", which the
engine reads from the script's own folder, "effects\\models\\"),
"effects\\water.cce" (a wave through "models\\water.tms"),
"effects\\spin.cce" (a turn about the vertical) and "effects\\morph.cce" (the
crate morphing into "models\\morph1.tms", the same vertices drawn up into a
column, and back), written by make_effect.py.

The swaying crates: "models\\swaycrate.tms" is the crate with every face cut
into a 4 x 4 grid, each vertex weighted between a root bone at the bottom
and a bone at the middle by its height; "models\\tailcrate.tms" adds a
two-sided ribbon of spring vertices hanging from its back. Their skeleton
"models\\swaycrate.csf" ("CSF", a zero byte, int32 version; int32 bone count;
per bone a string name, rest translation (3 floats) and rotation (x y z w),
bone-space translation and rotation, int32 parent, int32 child count and the
child ids) and the two-second sway "models\\sway.caf" ("CAF", a zero byte,
int32 version; float duration; int32 track count; per track int32 bone,
int32 key count, per key float time, translation and rotation) are written
here field by field with make_mesh.py's value writers.
"""
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_mesh import f32, i32, mesh_bytes, string  # noqa: E402
import math  # noqa: E402
from make_effect import effect_bytes, value_bytes  # noqa: E402
from make_terrain import cmp_file, ter  # noqa: E402


def png(width, height, pixel):
    """An RGB PNG; pixel(x, y) gives (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(pixel(x, y))

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def crate_pixel(x, y):
    """Planks with a frame and a diagonal brace."""
    n = 128
    frame = x < 12 or y < 12 or x >= n - 12 or y >= n - 12
    brace = abs(x - y) < 9 or abs(x - (n - 1 - y)) < 9
    grain = ((x * 7 + y * 3) % 23) < 3
    if frame or brace:
        base = (150, 98, 48)
    else:
        base = (196, 142, 78) if (y // 16) % 2 == 0 else (184, 130, 70)
    if grain:
        base = tuple(c - 24 for c in base)
    if frame and (x in (5, n - 6) or y in (5, n - 6)):  # nails
        base = (70, 70, 76)
    return base


def crate_recipe():
    normals = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
    vertices, faces = [], []
    for n in normals:
        u = (n[1], n[2], n[0])
        v = (n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0])
        base = len(vertices)
        for cu, cv, tu, tv in ((-1, -1, 0, 1), (1, -1, 1, 1), (1, 1, 1, 0), (-1, 1, 0, 0)):
            pos = [0.5 * (n[k] + cu * u[k] + cv * v[k]) for k in range(3)]
            vertices.append({"pos": pos, "normal": list(n), "uv": [[tu, tv]]})
        faces += [[base, base + 1, base + 2], [base, base + 2, base + 3]]
    return {
        "form": "TMS_0001",
        "materials": [{
            "name": "crate",
            "ambient": [255, 255, 255, 255],
            "diffuse": [255, 255, 255, 255],
            "specular": [40, 40, 40, 255],
            "specular_level": 0.2,
            "glossiness": 0.3,
            "textures": ["crate.png"],
        }],
        "submeshes": [{"name": "crate", "material": 0, "vertices": vertices, "faces": faces}],
    }


def swaying_crate_recipe(tail):
    """The crate on a 4 x 4 grid a face, bent by two bones; with tail, a ribbon
    of spring vertices (the first pair pinned to the middle bone) hangs from
    the top of its back."""
    normals = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
    steps = [-1.0, -0.5, 0.0, 0.5, 1.0]
    vertices, faces = [], []
    for n in normals:
        u = (n[1], n[2], n[0])
        v = (n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0])
        base = len(vertices)
        for cv in steps:
            for cu in steps:
                pos = [0.5 * (n[k] + cu * u[k] + cv * v[k]) for k in range(3)]
                top = pos[1] + 0.5  # 0 at the bottom, 1 at the top
                influences = [[b, w] for b, w in ((0, 1.0 - top), (1, top)) if w > 0]
                vertices.append({"pos": pos, "normal": list(n), "uv": [[(cu + 1) / 2, (1 - cv) / 2]],
                                 "influences": influences})
        for j in range(4):
            for i in range(4):
                a = base + j * 5 + i
                faces += [[a, a + 1, a + 6], [a, a + 6, a + 5]]
    materials = [{
        "name": "crate",
        "ambient": [255, 255, 255, 255],
        "diffuse": [255, 255, 255, 255],
        "specular": [40, 40, 40, 255],
        "specular_level": 0.2,
        "glossiness": 0.3,
        "textures": ["crate.png"],
    }]
    submeshes = [{"name": "crate", "material": 0, "vertices": vertices, "faces": faces}]
    if tail:
        materials.append(dict(materials[0], name="tail", two_sided=1))
        ribbon, springs, strip = [], [], []
        pairs = 6
        for k in range(pairs):
            for side in (-0.12, 0.12):
                ribbon.append({"pos": [side, 0.45, -0.5 - 0.2 * k], "normal": [0, 1, 0],
                               "uv": [[0.5 + side, k / (pairs - 1)]], "influences": [[1, 1.0]],
                               "spring_weight": 0.0 if k == 0 else 1.0})
        for k in range(pairs):
            a = 2 * k
            springs.append([a, a + 1, 0, 0.24])
            if k + 1 < pairs:
                springs += [[a, a + 2, 0, 0.2], [a + 1, a + 3, 0, 0.2]]
                strip += [[a, a + 1, a + 3], [a, a + 3, a + 2]]
        submeshes.append({"name": "tail", "material": 1, "vertices": ribbon, "faces": strip, "springs": springs})
    return {"form": "TMS_0001", "materials": materials, "submeshes": submeshes}


def quat_z(degrees):
    half = math.radians(degrees) / 2
    return [0.0, 0.0, math.sin(half), math.cos(half)]


def swaying_skeleton():
    """A root bone at the crate's bottom and a child at its middle."""
    out = bytearray(b"CSF\0" + i32(1100) + i32(2))
    bones = [("root", [0, -0.5, 0], [0, 0.5, 0], -1, [1]), ("middle", [0, 0.5, 0], [0, 0, 0], 0, [])]
    for name, rest, bone_space, parent, children in bones:
        out += string(name)
        out += b"".join(f32(x) for x in rest + [0, 0, 0, 1] + bone_space + [0, 0, 0, 1])
        out += i32(parent) + i32(len(children)) + b"".join(i32(c) for c in children)
    return bytes(out)


def sway_animation():
    """Two seconds: the middle bone leans 24 degrees either way about z."""
    keys = [(0.0, 0), (0.5, 24), (1.0, 0), (1.5, -24), (2.0, 0)]
    out = bytearray(b"CAF\0" + i32(1100) + f32(2.0) + i32(1))
    out += i32(1) + i32(len(keys))
    for t, degrees in keys:
        out += b"".join(f32(x) for x in [t, 0, 0.5, 0] + quat_z(degrees))
    return bytes(out)


def sparks_effect():
    """One particle part starting at clock 1: orange sparks thrown up, falling
    back and fading, drawn as camera-facing quads."""
    I = lambda v: ["int", v]
    R = lambda v: ["real", v]
    v = [I(1), I(24)]
    v += [I(1), ["path", "NULL"], ["path", ""], I(0), R(0), R(0), R(0), I(1), I(0)]
    # slots, emission time, report, flags (motion, size, colour), lifetime,
    # rate, cone; initial velocity; quad size; corners B then A; box mode;
    # start and end points; end flag, pitch, orient, follow; path speed;
    # unrotated; emission direction; spin speed
    v += [I(60), R(0), I(0), I(7), R(1.6), R(40), R(25)]
    v += [R(0), R(2.6), R(0), R(0.18), R(0.18)]
    v += [R(0.15), R(0.05), R(0.15), R(-0.15), R(0), R(-0.15)]
    v += [I(0), R(0), R(0), R(0), R(0), R(0), R(0), I(0), I(0), I(0), I(0)]
    v += [R(0), I(0), R(0), R(1), R(0), R(0)]
    # start block: size, colour, alpha, velocity factor, acceleration, span
    v += [R(1), R(1), R(1), R(1.0), R(0.8), R(0.2), R(1), R(-0.3), R(0), R(-3.0), R(0), R(1)]
    # end block without its span
    v += [R(0.4), R(0.4), R(0.4), R(0.9), R(0.2), R(0.05), R(0), R(-0.3), R(0), R(-3.0), R(0)]
    v += [I(0), I(0), I(-1)] + [R(1)] * 16 + [R(40), I(0), I(1), I(1)]
    v += [I(0)]
    return b"".join(value_bytes(x) for x in v)


def tga(width, height, pixel):
    """An uncompressed 32-bit TGA, rows from the top; pixel gives r, g, b, a."""
    out = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            body += bytes((b, g, r, a))
    return out + bytes(body)


# Corner alphas (low u low v, high u low v, low u high v, high u high v) of
# the transition image's columns 0 to 4.
ATLAS_CORNERS = [(1, 1, 1, 1), (0, 0, 1, 1), (0, 1, 1, 1), (0, 0, 0, 1), (0, 1, 1, 0)]


def alpha_pixel(width, height):
    def pixel(x, y):
        u, v = (x + 0.5) / width, (y + 0.5) / height
        column = int(u * 8)
        if column >= len(ATLAS_CORNERS):
            return (255, 255, 255, 0)
        lo = column * 0.125 + 0.0125
        s = min(1.0, max(0.0, (u - lo) / 0.1))
        t = min(1.0, max(0.0, (v - 0.1) / 0.8))
        c = ATLAS_CORNERS[column]
        a = (c[0] * (1 - s) * (1 - t) + c[1] * s * (1 - t) + c[2] * (1 - s) * t + c[3] * s * t)
        return (255, 255, 255, int(round(a * 255)))
    return pixel


def ground_height(x, z):
    """Height in world units: flat within 70 units of the origin, hills beyond."""
    import math
    d = math.hypot(x, z)
    rise = min(1.0, max(0.0, (d - 70.0) / 30.0))
    return rise * (6.0 + 5.0 * math.sin(x / 13.0) * math.cos(z / 17.0))


def demo_terrain():
    import math
    w = h = 64
    cell = 4.0
    vertical_unit, height_scale = 16.0, 0.005  # 0.08 world units per step
    step = vertical_unit * height_scale
    heights = []
    for row in range(h + 1):
        for col in range(w + 1):
            x, z = (col - w // 2) * cell, (row - h // 2) * cell
            heights.append(int(round(ground_height(x, z) / step)))
    cells = []
    for row in range(-1, h + 1):
        for col in range(-1, w + 1):
            x, z = (col - w // 2 + 0.5) * cell, (row - h // 2 + 0.5) * cell
            material = 0
            if abs(z - 12.0 * math.sin(x / 15.0) - 12.0) < 5.0:
                material = 1
            if ground_height(x, z) > 7.0:
                material = 2
            cells.append(material)
    return ter({
        "width": w, "height": h, "cell_size": cell, "vertical_unit": vertical_unit, "height_scale": height_scale,
        "heights": {"kind": "list", "values": heights}, "cells": cells,
        "materials": [{"name": "terrain\\grass.png", "ambient": [1, 1, 1, 1], "scale": 4},
                      {"name": "terrain\\sand.png", "ambient": [1, 1, 1, 1], "scale": 4},
                      {"name": "terrain\\rock.png", "ambient": [1, 1, 1, 1], "scale": 3}],
    })


def demo_clay_terrain():
    """The same ground as a read-only CMP terrain (the demo's --clay), every
    third cell cut along its other diagonal, "terrain\\demo.cmp" beside the
    TER file."""
    w = h = 64
    cell = 4.0
    vertical_unit, height_scale = 16.0, 0.005
    step = vertical_unit * height_scale
    heights = [int(round(ground_height((col - w // 2) * cell, (row - h // 2) * cell) / step))
               for row in range(h + 1) for col in range(w + 1)]
    split = [[i, 0x40] for i in range((w + 1) * (h + 1)) if i % 3 == 0]
    return cmp_file({
        "version": 8, "width": w, "height": h, "cell_size": cell, "vertical_unit": vertical_unit,
        "height_scale": height_scale, "heights": {"kind": "list", "values": heights},
        "lists": [{"names": ["grass.png", "sand.png"]}, {"names": ["rock.png"]}],
        "flag_lists": [split, [], []],
    })


def speckled(base, seed):
    def pixel(x, y):
        n = ((x * 73856093) ^ (y * 19349663) ^ seed) % 41 - 20
        return tuple(max(0, min(255, c + n)) for c in base)
    return pixel


def water_recipe(cells=16, size=8.0):
    """A flat square of cells x cells quads in the x-z plane, about the
    origin, for the wave to ripple."""
    vertices, faces = [], []
    n = cells + 1
    for j in range(n):
        for i in range(n):
            x, z = size * (i / cells - 0.5), size * (j / cells - 0.5)
            vertices.append({"pos": [x, 0.0, z], "normal": [0, 1, 0], "uv": [[i / cells * 2, j / cells * 2]]})
    for j in range(cells):
        for i in range(cells):
            a = j * n + i
            faces += [[a, a + n, a + 1], [a + 1, a + n, a + n + 1]]
    return {
        "form": "TMS_0001",
        "materials": [{"name": "water", "ambient": [255, 255, 255, 255], "diffuse": [255, 255, 255, 255],
                       "specular": [0, 0, 0, 255], "specular_level": 0.0, "glossiness": 0.0,
                       "textures": ["water.png"]}],
        "submeshes": [{"name": "water", "material": 0, "vertices": vertices, "faces": faces}],
    }


def morph_recipe():
    """The crate's key shape: the same vertices in the same order, drawn up
    into a tall, narrow-waisted column."""
    recipe = crate_recipe()
    for v in recipe["submeshes"][0]["vertices"]:
        x, y, z = v["pos"]
        v["pos"] = [x * 0.6, y * 2.2 + 0.6, z * 0.6]
    return recipe


def dressed_effects():
    """The effect scripts of the dressed models (record form: int record
    count, int rate, per record int id, its fields and an int trailer),
    written by make_effect.py, and the key frames' textures."""
    I = lambda v: ["int", v]
    R = lambda v: ["real", v]
    P = lambda v: ["path", v]
    B = lambda v: ["byte", v]

    def script(*records):
        return effect_bytes({"records": [{"id": rid, "fields": fields} for rid, fields in records]})

    flip = [I(-1), I(3), I(1), I(0), R(1.0), I(4)]
    for k in range(4):
        # type, start, two textures, two view rectangles, four unused, the
        # move (clamp, base x, base y, speed, angle, length), the scale
        # (clamp, base, limit, speed), the rotation (clamp, base, limit, speed)
        flip += [I(0), R(k * 0.25), P("models\\flip%d.png" % k), P("NULL"), P(""), P(""), R(0), R(0), R(0), R(0)]
        flip += [B(1), R(0), R(0), R(0), R(0), R(0), B(1), R(1), R(1), R(0), B(1), R(0), R(0), R(0)]
    return {
        # Scroll half a texture width per 10 s along U, a tenth along V.
        "effects/scroll.cce": script((301, [R(0.5), R(0.1), R(0), R(0), R(0), R(1), R(1)])),
        # A warm tint, lit, fog kept.
        "effects/tint.cce": script((305, [I(0), I(0), I(0)] + [R(1.0), R(0.55), R(0.3), R(1)] * 2 +
                                    [R(1), R(1), R(1), R(1), R(0.25), R(0.1), R(0.0), R(1), R(20), R(0)])),
        # Four coloured key frames a second.
        "effects/flip.cce": script((316, flip)),
        # A 2.5 s wave of height 0.25 and wavelength 4.
        "effects/water.cce": script((303, [R(2.5), R(0.25), R(4.0)])),
        # 45 degrees a second about the vertical.
        "effects/spin.cce": script((309, [R(45), P(""), R(0), R(1), R(0)])),
        # Crate to column in 1 s and back, endlessly, after a pause of 0.5 s.
        "effects/morph.cce": script((312, [I(-1), R(0.5), R(2.0), I(2), P("models\\morph1.tms"), R(1.0),
                                           P("models\\crate.tms"), R(2.0)])),
        "models/water.tms": mesh_bytes(water_recipe()),
        "models/water.png": png(64, 64, speckled((40, 90, 170), 4)),
        "models/morph1.tms": mesh_bytes(morph_recipe()),
        # The script's key meshes: a name with a dot is read from the
        # script's own folder.
        "effects/models/morph1.tms": mesh_bytes(morph_recipe()),
        "effects/models/crate.tms": mesh_bytes(crate_recipe()),
        # The key frames' textures, read from there as well.
        "effects/models/flip0.png": png(16, 16, lambda x, y: (230, 40, 40)),
        "effects/models/flip1.png": png(16, 16, lambda x, y: (40, 200, 60)),
        "effects/models/flip2.png": png(16, 16, lambda x, y: (50, 80, 230)),
        "effects/models/flip3.png": png(16, 16, lambda x, y: (240, 220, 40)),
    }


def companion_effects():
    """The companions' scripts and textures: "effects\\trail.cce" (a particle
    list of one effect, record 311, carried by a moving crate),
    "effects\\sword.cce" (record 310: the glow shell "models\\glow.png"
    scrolling along U and the band "models\\band.png", both read from the
    script's folder, "effects\\models\\"), and the fur texture
    "models\\fur.png"."""
    I = lambda v: ["int", v]
    R = lambda v: ["real", v]
    P = lambda v: ["path", v]
    # One particle definition in the reader's order (as in sparks_effect):
    # pale blue motes rising slowly from a small box and fading.
    d = [I(40), R(0), I(0), I(7), R(1.2), R(30), R(20)]
    d += [R(0), R(1.2), R(0), R(0.14), R(0.14)]
    d += [R(0.2), R(0.05), R(0.2), R(-0.2), R(0), R(-0.2)]
    d += [I(0), R(0), R(0), R(0), R(0), R(0), R(0), I(0), I(0), I(0), I(0)]
    d += [R(0), I(0), R(0), R(1), R(0), R(0)]
    d += [R(1), R(1), R(1), R(0.5), R(0.8), R(1.0), R(1), R(0.5), R(0), R(0.4), R(0), R(1)]
    d += [R(0.3), R(0.3), R(0.3), R(0.3), R(0.5), R(1.0), R(0), R(0.5), R(0), R(0.4), R(0)]
    d += [I(0), I(0), I(-1)] + [R(1)] * 16 + [R(40), I(0), I(1), I(1)]

    def script(*records):
        return effect_bytes({"records": [{"id": rid, "fields": fields} for rid, fields in records]})

    return {
        "effects/trail.cce": script((311, [I(1), P("NULL")] + d)),
        # Both companions; transparency 0.5, the glow scrolling along U.
        "effects/sword.cce": script((310, [I(3), P("models\\band.png"), P("models\\glow.png"), R(0.5), R(0.4),
                                           R(0.0)])),
        "effects/models/glow.png": png(32, 32, lambda x, y: (90, 200, 255) if (x + y) % 16 < 8 else (30, 90, 200)),
        "effects/models/band.png": png(32, 32, lambda x, y: (255, 230, 120) if y % 8 < 4 else (200, 120, 40)),
        "models/fur.png": png(32, 32, speckled((235, 225, 200), 5)),
    }


def box_part(name, lo, hi, material, axis=(0, 0, 0), bone=None):
    """A box part from corner lo to hi, its frame moved by axis, its vertices
    on the bone when one is given."""
    normals = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
    centre = [(lo[k] + hi[k]) / 2 for k in range(3)]
    half = [(hi[k] - lo[k]) / 2 for k in range(3)]
    vertices, faces = [], []
    for n in normals:
        u = (n[1], n[2], n[0])
        v = (n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0])
        base = len(vertices)
        for cu, cv, tu, tv in ((-1, -1, 0, 1), (1, -1, 1, 1), (1, 1, 1, 0), (-1, 1, 0, 0)):
            pos = [centre[k] + half[k] * (n[k] + cu * u[k] + cv * v[k]) for k in range(3)]
            vertex = {"pos": pos, "normal": list(n), "uv": [[tu, tv]]}
            if bone is not None:
                vertex["influences"] = [[bone, 1.0]]
            vertices.append(vertex)
        faces += [[base, base + 1, base + 2], [base, base + 2, base + 3]]
    return {"name": name, "material": material, "axis_translation": list(axis), "vertices": vertices,
            "faces": faces}


def sword_files():
    """The swung sword: a blade with its hilt and the two marker parts of its
    after-image ("weapon_helper" at the hilt, "weapon1_helper" at the tip),
    the drawn parts on the skeleton's root bone, which the swing leaves still
    (the sword turns as a whole with the middle bone);
    its swing, one second of the middle bone turning from -70 to 70 degrees
    about z and back in 25 keys (24 frames a second); and the swing's effect
    file: the trail from frame 2 to 20, an orange flash from 8 to 14 and a
    spark burst from the tip at frame 10."""
    steel = {"name": "steel", "ambient": [200, 205, 220, 255], "diffuse": [200, 205, 220, 255],
             "specular": [255, 255, 255, 255], "specular_level": 0.8, "glossiness": 0.6, "textures": ["steel.png"]}
    hilt = dict(steel, name="hilt", ambient=[90, 60, 30, 255], diffuse=[90, 60, 30, 255])
    mesh = {"form": "TMS_0001", "materials": [steel, hilt], "submeshes": [
        box_part("blade", (-0.07, 0.25, -0.02), (0.07, 2.2, 0.02), 0, bone=0),
        box_part("hilt", (-0.25, 0.0, -0.05), (0.25, 0.25, 0.05), 1, bone=0),
        box_part("weapon_helper", (-0.01, -0.01, -0.01), (0.01, 0.01, 0.01), 1, (0, 0.3, 0)),
        box_part("weapon1_helper", (-0.01, -0.01, -0.01), (0.01, 0.01, 0.01), 1, (0, 2.2, 0)),
    ]}
    keys = [(i / 24.0, -70 + 140 * (1 - abs(i - 12) / 12.0)) for i in range(25)]
    swing = bytearray(b"CAF\0" + i32(1100) + f32(1.0) + i32(1))
    swing += i32(1) + i32(len(keys))
    for t, degrees in keys:
        swing += b"".join(f32(x) for x in [t, 0, 0.5, 0] + quat_z(degrees))
    light = [0, 1.5, 0, 0.6, 0.3, 0.0, 1, 1.0, 0.6, 0.2, 1, 1, 1, 1, 1, 15, 0.5, 0.05, 0, 0.4, 0]
    parts = [
        {"kind": 0, "name": "AfterImage", "start": 2, "end": 20, "after": [1, 10, 1, 0, 0.8, 1, 0.8, 0.7, 0.9, 1]},
        {"kind": 0, "name": "PointLight", "start": 8, "end": 14, "light": light},
        {"kind": 1, "attach": "weapon1_helper", "start": 10, "end": 14,
         "emitter": {"slots": 60, "emission": 0.3, "rate": 200, "lifetime": 0.8, "size": 0.25, "speed": 2.5}},
    ]
    return {
        "models/sword.tms": mesh_bytes(mesh),
        "models/steel.png": png(8, 8, lambda x, y: (190 + 4 * x, 195 + 4 * x, 215 + 4 * y)),
        "models/swing.caf": bytes(swing),
        "models/swing.ECE": effect_bytes({"ece": {"parts": parts}}),
    }


def main():
    # What the tool does and takes, asked for by hand.
    if any(a in ("-h", "--help") for a in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "demo", "data", "resource.zip")
    entries = {
        "models/crate.tms": mesh_bytes(crate_recipe()),
        "models/crate.png": png(128, 128, crate_pixel),
        "models/swaycrate.tms": mesh_bytes(swaying_crate_recipe(False)),
        "models/tailcrate.tms": mesh_bytes(swaying_crate_recipe(True)),
        "models/swaycrate.csf": swaying_skeleton(),
        "models/sway.caf": sway_animation(),
        "effects/sparks.oce": sparks_effect(),
        "ui/def_text.png": png(8, 8, lambda x, y: (255, 255, 255)),
        "terrain/demo.ter": demo_terrain(),
        "terrain/demo.cmp": demo_clay_terrain(),
        "terrain/grass.png": png(64, 64, speckled((70, 140, 60), 1)),
        "terrain/sand.png": png(64, 64, speckled((200, 180, 120), 2)),
        "terrain/rock.png": png(64, 64, speckled((120, 115, 110), 3)),
        "res/alpha.tga": tga(256, 64, alpha_pixel(256, 64)),
        "res/Terrain_select.tga": tga(8, 8, lambda x, y: (255, 255, 0, 96)),
    }
    entries.update(dressed_effects())
    entries.update(companion_effects())
    entries.update(sword_files())
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))  # same bytes on every run
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


if __name__ == "__main__":
    main()
