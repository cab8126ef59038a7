#!/usr/bin/env python3
"""Writes the image fixtures of the texture tests: one 8 x 8 picture in
several file formats, written from the formats' published layouts alone
(no image library), so the readers are tested against files they did not
make.

The picture: four 4 x 4 quadrants, top-left red, top-right green,
bottom-left blue, bottom-right white; every colour is exact in 5:6:5, so the
compressed forms decode to the same values. Files with alpha make the
bottom-right quadrant fully transparent. keyed*.bmp have a magenta
bottom-right quadrant instead.

Usage: make_images.py OUT_DIR
"""
import struct
import sys
import zlib
import os

import toolhelp

toolhelp.answer_help(__doc__, __name__)

W = H = 8
RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)


def pixel(x, y):
    if y < 4:
        return RED if x < 4 else GREEN
    return BLUE if x < 4 else WHITE


def alpha(x, y):
    return 0 if (x >= 4 and y >= 4) else 255


def rows_rgba(with_alpha):
    out = []
    for y in range(H):
        row = []
        for x in range(W):
            r, g, b = pixel(x, y)
            row.append((r, g, b, alpha(x, y) if with_alpha else 255))
        out.append(row)
    return out


def write_bmp(path, key_corner=False):
    # 24-bit, bottom-up rows padded to 4 bytes. With `key_corner` the
    # bottom-right quadrant is magenta, the default colour key.
    row_bytes = (W * 3 + 3) & ~3
    data = b""
    rows = rows_rgba(False)
    if key_corner:
        rows = [[(255, 0, 255, 255) if (x >= 4 and y >= 4) else p for x, p in enumerate(row)]
                for y, row in enumerate(rows)]
    for y in reversed(range(H)):
        row = b"".join(bytes((b, g, r)) for (r, g, b, a) in rows[y])
        data += row + b"\0" * (row_bytes - W * 3)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + data)


def write_tga(path):
    # Uncompressed true-colour, 32 bits, top-left origin (descriptor bit 5).
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, W, H, 32, 0x28)
    data = b"".join(bytes((b, g, r, a)) for row in rows_rgba(True) for (r, g, b, a) in row)
    open(path, "wb").write(header + data)


def write_tga_rle(path):
    # Run-length true colour, 24 bits, bottom-left origin: each row is two
    # runs of four pixels.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, W, H, 24, 0x00)
    body = b""
    for y in reversed(range(H)):
        for x0 in (0, 4):
            r, g, b = pixel(x0, y)
            body += bytes((0x80 | 3, b, g, r))
    open(path, "wb").write(header + body)


def write_tga_mapped(path):
    # Colour-mapped, 8-bit indices into a 24-bit map of the four colours.
    colours = [RED, GREEN, BLUE, WHITE]
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, len(colours), 24, 0, 0, W, H, 8, 0x20)
    cmap = b"".join(bytes((b, g, r)) for (r, g, b) in colours)
    data = bytes(colours.index(pixel(x, y)) for y in range(H) for x in range(W))
    open(path, "wb").write(header + cmap + data)


def write_bmp_palette(path, bits):
    # 4- or 8-bit indices into a palette of the four colours.
    colours = [RED, GREEN, BLUE, WHITE]
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in colours)
    entries = 1 << bits
    palette += b"\0" * 4 * (entries - len(colours))
    row_bytes = ((W * bits + 7) // 8 + 3) & ~3
    data = b""
    for y in reversed(range(H)):
        idx = [colours.index(pixel(x, y)) for x in range(W)]
        if bits == 8:
            row = bytes(idx)
        else:
            row = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, W, 2))
        data += row + b"\0" * (row_bytes - len(row))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, bits, 0, len(data), 2835, 2835, entries, 0)
    open(path, "wb").write(header + info + palette + data)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(path, with_alpha=True):
    colour_type = 6 if with_alpha else 2
    raw = b""
    for row in rows_rgba(with_alpha):
        raw += b"\0" + b"".join(bytes((r, g, b, a) if with_alpha else (r, g, b)) for (r, g, b, a) in row)
    ihdr = struct.pack(">IIBBBBB", W, H, 8, colour_type, 0, 0, 0)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
                           png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def rgb565(c):
    r, g, b = c
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def dxt_colour_block(c, transparent=False):
    """A block of one colour; with `transparent`, DXT1's three-colour mode
    with every texel on index 3 (transparent black)."""
    v = rgb565(c)
    if transparent:
        return struct.pack("<HHI", v, v, 0xFFFFFFFF)
    # Four-colour mode needs colour0 > colour1; index 0 is colour0.
    lo = v - 1 if v > 0 else 0
    if v == 0:
        return struct.pack("<HHI", 0, 0, 0)
    return struct.pack("<HHI", v, lo, 0)


def dds_header(fourcc=None, bits=0, masks=(0, 0, 0, 0), linear=0):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | (0x80000 if fourcc else 0x8)
    pf_flags = 0x4 if fourcc else (0x40 | (0x1 if masks[3] else 0))
    pf = struct.pack("<II4sIIIII", 32, pf_flags, fourcc or b"\0\0\0\0", bits, *masks)
    head = struct.pack("<IIIIIII", 124, flags, H, W, linear, 0, 1) + b"\0" * 44 + pf
    head += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    return b"DDS " + head


def blocks():
    # Blocks left to right, top to bottom: red, green, blue, white.
    return [pixel(0, 0), pixel(4, 0), pixel(0, 4), pixel(4, 4)]


def write_dds_dxt1(path):
    body = b"".join(dxt_colour_block(c, transparent=(i == 3)) for i, c in enumerate(blocks()))
    open(path, "wb").write(dds_header(b"DXT1", linear=len(body)) + body)


def write_dds_dxt3(path):
    body = b""
    for i, c in enumerate(blocks()):
        a = 0 if i == 3 else 15
        alpha_bits = 0
        for t in range(16):
            alpha_bits |= a << (4 * t)
        body += struct.pack("<Q", alpha_bits) + dxt_colour_block(c)
    open(path, "wb").write(dds_header(b"DXT3", linear=len(body)) + body)


def write_dds_dxt5(path):
    body = b""
    for i, c in enumerate(blocks()):
        a = 0 if i == 3 else 255
        # alpha0 = alpha1 = a, every index 0.
        body += bytes((a, a)) + b"\0" * 6 + dxt_colour_block(c)
    open(path, "wb").write(dds_header(b"DXT5", linear=len(body)) + body)


def write_dds_argb(path):
    masks = (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    data = b"".join(struct.pack("<I", a << 24 | r << 16 | g << 8 | b) for row in rows_rgba(True)
                    for (r, g, b, a) in row)
    open(path, "wb").write(dds_header(bits=32, masks=masks, linear=W * 4) + data)


def write_dds_565(path):
    masks = (0xF800, 0x07E0, 0x001F, 0)
    data = b"".join(struct.pack("<H", rgb565((r, g, b))) for row in rows_rgba(False) for (r, g, b, a) in row)
    open(path, "wb").write(dds_header(bits=16, masks=masks, linear=W * 2) + data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "quad.bmp"))
    write_bmp(os.path.join(out, "keyed.ck.bmp"), key_corner=True)
    write_bmp(os.path.join(out, "keyed.bmp"), key_corner=True)
    write_tga(os.path.join(out, "quad.tga"))
    write_tga_rle(os.path.join(out, "quad_rle.tga"))
    write_tga_mapped(os.path.join(out, "quad_mapped.tga"))
    write_bmp_palette(os.path.join(out, "quad_pal8.bmp"), 8)
    write_bmp_palette(os.path.join(out, "quad_pal4.bmp"), 4)
    write_png(os.path.join(out, "quad.png"))
    write_png(os.path.join(out, "opaque.png"), with_alpha=False)
    write_dds_dxt1(os.path.join(out, "quad_dxt1.dds"))
    write_dds_dxt3(os.path.join(out, "quad_dxt3.dds"))
    write_dds_dxt5(os.path.join(out, "quad_dxt5.dds"))
    write_dds_argb(os.path.join(out, "quad_argb.dds"))
    write_dds_565(os.path.join(out, "quad_565.dds"))


if __name__ == "__main__":
    main()
