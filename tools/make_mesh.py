#!/usr/bin/env python3
"""Writes mesh files ("CMH", "TMS_0001", "TMS_0002" forms) for the tests.

    make_mesh.py OUT RECIPE.json

Layout (all values little-endian; a string is an int32 byte count followed
by that many bytes, no terminator):

  header   8 bytes: "CMH\\0" + int32 104, or "TMS_0001", or "TMS_0002"
  TMS_0002 only: int32 V, the effect section starts at absolute offset V + 4
  int32 material count, then per material:
      string name; 16 colour bytes (ambient, diffuse, specular, emissive,
      each r g b a); float specular level; float glossiness; float value;
      uint8 two-sided; int32 texture count (its low byte counts); that many
      strings (texture names)
  int32 sub-mesh count, then per sub-mesh:
      uint8 node-only; own translation (3 floats); own rotation (4 floats,
      x y z w); own scale (3 floats); int32 material; int32 parent; axis
      translation (3); axis rotation (4); axis scale (3); string name;
      unless node-only:
          int32 vertex count; uint8 stream flags (1 positions, 2 normals,
          4 colours, 0x10 texture coordinates); per vertex: position (3
          floats) | normal (3 floats) | colour (4 bytes r g b a) | int32 A |
          int32 B | per texture stream u v (2 floats) | int32 influence
          count, that many (int32 bone, float weight) | float spring weight;
          int32 value; int32 spring count, per spring int32 first, int32
          second, float coefficient, float rest length; int32 face count,
          per face three int32 vertex indices
  TMS_0002 sections at V + 4: 4-byte tag, int32 length, body

The number of texture streams a sub-mesh carries is the number of texture
names of its material, at most 4 ("uv_streams" overrides it).

RECIPE is a JSON object:
  "form"            "CMH" (default), "TMS_0001" or "TMS_0002"
  "header_hex"      replaces the 8 header bytes
  "cmh_version"     the int after "CMH\\0" (default 104)
  "effect_offset"   V (default: the first section's offset - 4)
  "material_count", "submesh_count": stored counts instead of the real ones
  "materials"       list of {"name", "ambient", "diffuse", "specular",
                    "emissive" (4 bytes each), "specular_level",
                    "glossiness", "value", "two_sided", "textures",
                    "texture_count" (stored count instead of the real one)}
  "submeshes"       list of {"node_only", "translation", "rotation",
                    "scale", "material", "parent", "axis_translation",
                    "axis_rotation", "axis_scale", "name", "flags",
                    "vertex_count", "uv_streams", "vertices": [{"pos",
                    "normal", "colour", "a", "b", "uv": [[u, v], ...],
                    "influences": [[bone, weight], ...], "influence_count",
                    "spring_weight"}], "grid": {"n", "size", "influences"},
                    "value", "springs": [[first, second, coef, rest]],
                    "spring_count", "faces": [[i, j, k]], "face_count"}
  "sections"        list of {"tag", "length", "effect" (a make_effect.py
                    recipe) or "body_hex"}
  "truncate"        cut the file to that many bytes
  "append_hex"      bytes appended at the end
  "base"            a recipe file this one starts from (relative to this
                    recipe's folder); "set": {"a/0/b": value} then replaces
                    single values by path and "delete": ["a/0/b"] removes
                    keys.
"""
import json
import os
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_effect import effect_bytes  # noqa: E402


def i32(v):
    return struct.pack("<i", int(v))


def f32(v):
    return struct.pack("<f", float(v))


def string(s):
    b = s.encode("gbk")
    return i32(len(b)) + b


def floats(vs, n):
    vs = list(vs)
    assert len(vs) == n, vs
    return b"".join(f32(v) for v in vs)


def material_bytes(m):
    out = bytearray(string(m.get("name", "")))
    for key, default in (("ambient", [230] * 4), ("diffuse", [230] * 4), ("specular", [0] * 4),
                         ("emissive", [0] * 4)):
        out += bytes(int(c) & 0xFF for c in m.get(key, default))
    out += f32(m.get("specular_level", 0.0))
    out += f32(m.get("glossiness", 0.0))
    out += f32(m.get("value", 0.0))
    out += struct.pack("<B", int(m.get("two_sided", 0)))
    textures = m.get("textures", [])
    out += i32(m.get("texture_count", len(textures)))
    for t in textures:
        out += string(t)
    return bytes(out)


def grid(g):
    """An n x n grid of vertices in the xz plane with two triangles a cell."""
    n = int(g.get("n", 4))
    size = float(g.get("size", 1.0))
    bones = int(g.get("influences", 0))
    verts, faces = [], []
    for j in range(n):
        for i in range(n):
            u, v = i / (n - 1), j / (n - 1)
            vert = {"pos": [u * size, 0.0, v * size], "normal": [0.0, 1.0, 0.0], "uv": [[u, v]] * 4}
            if bones:
                vert["influences"] = [[b, 1.0 / bones] for b in range(bones)]
            verts.append(vert)
    for j in range(n - 1):
        for i in range(n - 1):
            a = j * n + i
            faces.append([a, a + 1, a + n])
            faces.append([a + 1, a + n + 1, a + n])
    return verts, faces


def submesh_bytes(s, materials):
    out = bytearray()
    node_only = int(s.get("node_only", 0))
    out += struct.pack("<B", node_only)
    out += floats(s.get("translation", [0, 0, 0]), 3)
    out += floats(s.get("rotation", [0, 0, 0, 1]), 4)
    out += floats(s.get("scale", [1, 1, 1]), 3)
    material = int(s.get("material", 0))
    out += i32(material)
    out += i32(s.get("parent", -1))
    out += floats(s.get("axis_translation", [0, 0, 0]), 3)
    out += floats(s.get("axis_rotation", [0, 0, 0, 1]), 4)
    out += floats(s.get("axis_scale", [1, 1, 1]), 3)
    out += string(s.get("name", ""))
    if node_only:
        return bytes(out)

    verts = s.get("vertices", [])
    faces = s.get("faces", [])
    if "grid" in s:
        verts, faces = grid(s["grid"])
    flags = s.get("flags")
    if flags is None:
        flags = 0
        if any("pos" in v for v in verts):
            flags |= 1
        if any("normal" in v for v in verts):
            flags |= 2
        if any("colour" in v for v in verts):
            flags |= 4
        if any("uv" in v for v in verts):
            flags |= 0x10
    streams = 0
    if flags & 0x70:
        default = min(len(materials[material].get("textures", [])), 4) if 0 <= material < len(materials) else 0
        streams = int(s.get("uv_streams", default))
    out += i32(s.get("vertex_count", len(verts)))
    out += struct.pack("<B", flags)
    for v in verts:
        if flags & 1:
            out += floats(v.get("pos", [0, 0, 0]), 3)
        if flags & 2:
            out += floats(v.get("normal", [0, 0, 1]), 3)
        if flags & 4:
            out += bytes(int(c) & 0xFF for c in v.get("colour", [255, 255, 255, 255]))
        out += i32(v.get("a", 0))
        out += i32(v.get("b", 0))
        uvs = list(v.get("uv", []))
        for k in range(streams):
            out += floats(uvs[k] if k < len(uvs) else [0, 0], 2)
        influences = v.get("influences", [])
        out += i32(v.get("influence_count", len(influences)))
        for bone, weight in influences:
            out += i32(bone) + f32(weight)
        out += f32(v.get("spring_weight", 0.0))
    out += i32(s.get("value", 0))
    springs = s.get("springs", [])
    out += i32(s.get("spring_count", len(springs)))
    for first, second, coef, rest in springs:
        out += i32(first) + i32(second) + f32(coef) + f32(rest)
    out += i32(s.get("face_count", len(faces)))
    for face in faces:
        for index in face:
            out += i32(index)
    return bytes(out)


def mesh_bytes(recipe):
    form = recipe.get("form", "CMH")
    if "header_hex" in recipe:
        head = bytes.fromhex(recipe["header_hex"])
    elif form == "CMH":
        head = b"CMH\0" + i32(recipe.get("cmh_version", 104))
    else:
        head = form.encode("ascii")
    body = bytearray()
    materials = recipe.get("materials", [])
    body += i32(recipe.get("material_count", len(materials)))
    for m in materials:
        body += material_bytes(m)
    submeshes = recipe.get("submeshes", [])
    body += i32(recipe.get("submesh_count", len(submeshes)))
    for s in submeshes:
        body += submesh_bytes(s, materials)

    sections = bytearray()
    for sec in recipe.get("sections", []):
        content = effect_bytes(sec["effect"]) if "effect" in sec else bytes.fromhex(sec.get("body_hex", ""))
        sections += sec["tag"].encode("ascii")[:4].ljust(4, b"\0")
        if sec.get("no_length"):
            continue
        sections += i32(sec.get("length", len(content)))
        sections += content

    out = bytearray(head)
    if form == "TMS_0002" and "header_hex" not in recipe:
        section_start = len(head) + 4 + len(body)
        out += i32(recipe.get("effect_offset", section_start - 4))
    out += body
    out += sections
    out += bytes.fromhex(recipe.get("append_hex", ""))
    if "truncate" in recipe:
        del out[int(recipe["truncate"]):]
    return bytes(out)


def set_path(doc, path, value, delete=False):
    keys = path.split("/")
    node = doc
    for k in keys[:-1]:
        node = node[int(k)] if isinstance(node, list) else node[k]
    last = keys[-1]
    if isinstance(node, list):
        if delete:
            del node[int(last)]
        else:
            node[int(last)] = value
    elif delete:
        node.pop(last, None)
    else:
        node[last] = value


def load_recipe(path):
    with open(path, encoding="utf-8") as f:
        recipe = json.load(f)
    if "base" in recipe:
        base_path = os.path.join(os.path.dirname(os.path.abspath(path)), recipe["base"])
        doc = load_recipe(base_path)
        for k, v in recipe.items():
            if k not in ("base", "set", "delete"):
                doc[k] = v
        for p, v in recipe.get("set", {}).items():
            set_path(doc, p, v)
        for p in recipe.get("delete", []):
            set_path(doc, p, None, delete=True)
        return doc
    return recipe


def main():
    out, recipe_path = sys.argv[1], sys.argv[2]
    recipe = load_recipe(recipe_path)
    with open(out, "wb") as f:
        f.write(mesh_bytes(recipe))


if __name__ == "__main__":
    main()
