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


WRITERS = {"ugs": (ugs, True), "gsc": (gsc, True), "ugi": (ugi, False), "objname": (objname, False),
           "save": (save, False)}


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


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[1]
    with open(argv[2], encoding="utf-8") as fh:
        description = json.load(fh)
    for f in description["files"]:
        path = os.path.join(folder, f["name"])
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "wb") as out:
            out.write(build(f))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
