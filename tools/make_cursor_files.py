#!/usr/bin/env python3
"""Writes cursor fixtures from the file layouts alone: static cursors and an
icon at several colour depths, an animated cursor, and broken files; and
expect.txt, one line per file: name, ok (1/0), width, height, hot x, hot y,
then "x,y=r,g,b,a" samples of the decoded image (top row is y 0).

usage: make_cursor_files.py OUTDIR
"""
import os
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def colour(x, y):
    """The pattern every fixture draws: a distinct colour per pixel."""
    return ((x * 16) & 0xFF, (y * 16) & 0xFF, ((x + y) * 8) & 0xFF)


def transparent(x, y):
    return (x + y) % 5 == 0


def dib(w, h, bits, palette=None, alpha=False):
    """BITMAPINFOHEADER, palette, colour rows bottom-up, AND mask."""
    pal = palette or []
    head = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, bits, 0, 0, 0, 0, len(pal), 0)
    body = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in pal)
    stride = (w * bits + 31) // 32 * 4
    for y in reversed(range(h)):
        row = bytearray(stride)
        for x in range(w):
            if bits in (24, 32):
                r, g, b = colour(x, y)
                px = bytes([b, g, r]) + (bytes([0 if transparent(x, y) else 255]) if bits == 32 else b"")
                row[x * (bits // 8):x * (bits // 8) + len(px)] = px
            else:
                index = pal.index(colour(x, y) if not transparent(x, y) else pal[0])
                bit = x * bits
                row[bit // 8] |= index << (8 - bits - bit % 8)
        body += bytes(row)
    mstride = (w + 31) // 32 * 4
    for y in reversed(range(h)):
        row = bytearray(mstride)
        for x in range(w):
            if transparent(x, y) and not alpha:
                row[x // 8] |= 0x80 >> (x % 8)
        body += bytes(row)
    return head + body


def directory(kind, images):
    """ICONDIR with entries; images are (w, h, hotx, hoty, bytes)."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    blobs = b""
    for (w, h, hx, hy, data) in images:
        out += struct.pack("<BBBBHHII", w & 0xFF, h & 0xFF, 0, 0, hx, hy, len(data), offset + len(blobs))
        blobs += data
    return out + blobs


def palette_for(w, h, size):
    pal = [(0, 0, 0)]
    for y in range(h):
        for x in range(w):
            c = colour(x, y)
            if not transparent(x, y) and c not in pal:
                pal.append(c)
    assert len(pal) <= size
    return pal


def chunk(cid, data):
    return cid + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def samples(w, h, alpha_from_mask=True):
    out = []
    for (x, y) in [(0, 0), (1, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1), (w // 2, h // 3), (2, 3)]:
        r, g, b = colour(x, y)
        a = 0 if transparent(x, y) else 255
        if a == 0:
            r, g, b = (r, g, b)
        out.append((x, y, r, g, b, a))
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []

    def write(name, data, ok, w=0, h=0, hx=0, hy=0, paletted=False):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        line = f"{name} {1 if ok else 0} {w} {h} {hx} {hy}"
        if ok:
            for (x, y, r, g, b, a) in samples(w, h):
                if a == 0 and paletted:
                    r, g, b = (0, 0, 0)  # transparent pixels use palette entry 0
                line += f" {x},{y}={r},{g},{b},{a}"
        lines.append(line)

    cur32 = directory(2, [(8, 8, 1, 1, dib(8, 8, 32, alpha=True)), (32, 32, 5, 7, dib(32, 32, 32, alpha=True))])
    write("arrow32.cur", cur32, True, 32, 32, 5, 7)
    cur32m = directory(2, [(16, 16, 3, 2, dib(16, 16, 24))])
    write("mask24.cur", cur32m, True, 16, 16, 3, 2)
    pal8 = palette_for(16, 16, 256)
    write("hand8.ico", directory(1, [(16, 16, 0, 0, dib(16, 16, 8, pal8))]), True, 16, 16, 0, 0, paletted=True)
    pal4 = palette_for(4, 4, 16)
    four = directory(2, [(4, 4, 2, 3, dib(4, 4, 4, pal4))])
    write("tiny4.cur", four, True, 4, 4, 2, 3, paletted=True)
    pal1 = [(0, 0, 0), (255, 255, 255)]
    # one bit: the pattern cannot be drawn, so a plain one: white where x is odd.
    w = 16
    head = struct.pack("<IiiHHIIiiII", 40, w, w * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    body = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in pal1)
    body += b"\x55\x55\x00\x00" * w + b"\x00\x00\x00\x00" * w
    with open(os.path.join(out, "mono1.cur"), "wb") as f:
        f.write(directory(2, [(w, w, 0, 0, head + body)]))
    lines.append("mono1.cur 1 16 16 0 0 0,0=0,0,0,255 1,0=255,255,255,255 15,15=255,255,255,255")

    frame1 = directory(2, [(4, 4, 1, 1, dib(4, 4, 4, pal4))])
    frame2 = directory(2, [(8, 8, 0, 0, dib(8, 8, 32, alpha=True))])
    anih = struct.pack("<IIIIIIIII", 36, 2, 2, 0, 0, 0, 0, 10, 1)
    ani = b"ACON" + chunk(b"anih", anih) + chunk(b"LIST", b"INFO" + chunk(b"INAM", b"busy\0")) + \
        chunk(b"LIST", b"fram" + chunk(b"icon", frame1) + chunk(b"icon", frame2))
    write("busy.ani", b"RIFF" + struct.pack("<I", len(ani)) + ani, True, 4, 4, 1, 1, paletted=True)

    # Broken files.
    write("short.cur", cur32[:len(cur32) - 40], False)
    write("empty.cur", struct.pack("<HHH", 0, 2, 0), False)
    big = bytearray(directory(2, [(0, 0, 0, 0, dib(4, 4, 24))]))
    struct.pack_into("<i", big, 6 + 16 + 4, 300)  # width 300
    write("huge.cur", bytes(big), False)
    write("png.cur", directory(2, [(16, 16, 0, 0, b"\x89PNG\r\n\x1a\n" + b"\0" * 40)]), False)
    outside = bytearray(cur32)
    struct.pack_into("<I", outside, 6 + 16 + 12, 0xFFFFFF00)  # the larger image, the one read
    write("outside.cur", bytes(outside), False)
    write("noframes.ani", b"RIFF" + struct.pack("<I", 16) + b"ACON" + chunk(b"anih", anih)[:8] + b"\0" * 4, False)
    write("text.cur", b"not a cursor at all", False)

    with open(os.path.join(out, "expect.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
