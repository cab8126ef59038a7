#!/usr/bin/env python3
"""Line breaking of the in-game UI's marked-up texts, written from the rules
alone, and a maker of random cases for the C++ tests to compare against.

  ui_linebreak.py make OUT COUNT SEED

writes one case a line:
  B unit width cap text_hex expected_hex
  W bytes_per_line cap text_hex expected_hex lines
"""
import random
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


HEX = "0123456789abcdefABCDEF"


def is_lead(b):
    return 0x81 <= b <= 0xFE


def str_break(text, width, unit, cap):
    """Byte by byte as the rules read: every byte counts one unit, codes are
    copied whole, and a line may break only outside a double-byte character
    (d tells that the byte just copied was a lead byte)."""
    u = max(1, unit)
    limit = width * u
    room = cap - 1
    out = bytearray()
    s = 0
    d = False
    k = 0
    n = len(text)

    def fits(m):
        return len(out) + m <= room

    while k < n:
        c = text[k]
        if c == 0x0A:
            if not fits(1):
                break
            out.append(c)
            s = 0
            k += 1
            continue
        trail = d
        if not trail and is_lead(c) and k + 1 < n and text[k + 1] != 0x0A and not fits(2):
            break  # the character does not fit whole
        if c == 0x5C and not trail and k + 1 < n:
            nxt = text[k + 1]
            if nxt in b"cb" and k + 7 < n and all(chr(x) in HEX for x in text[k + 2:k + 8]):
                if not fits(8):
                    break
                out += text[k:k + 8]
                s += u
                k += 8
                continue
            if nxt in b"de":
                if not fits(2):
                    break
                out += text[k:k + 2]
                s += u
                k += 2
                continue
            if nxt == 0x5C:
                if not fits(2):
                    break
                out += text[k:k + 2]
                s += 2 * u
                k += 2
            elif nxt == 0x5B and k + 3 < n:
                close = text.find(b"]", k + 2)
                end = close + 1 if close >= 0 else n
                if not fits(end - k):
                    break
                out += text[k:end]
                s += 16
                k = end
            else:
                if not fits(1):
                    break
                out.append(c)
                s += u
                k += 1
        else:
            if not fits(1):
                break
            out.append(c)
            s += u
            k += 1
        d = (not trail) and is_lead(c) and k < n and text[k] != 0x0A
        if d:
            continue
        next_wide = k < n and text[k] >= 0x80
        if s >= limit or (s + 1 >= limit and next_wide):
            if not fits(1):
                break
            out.append(0x0A)
            s = 0
    return bytes(out)


def wrap(text, w, cap):
    """A line break before any character that would pass w bytes."""
    w = max(1, w)
    room = cap - 1
    out = bytearray()
    count = 0
    lines = 0
    line_open = False
    k = 0
    n = len(text)
    while k < n:
        c = text[k]
        if c == 0x0A:
            if len(out) + 1 > room:
                break
            out.append(c)
            if not line_open:
                lines += 1
            line_open = False
            count = 0
            k += 1
            continue
        piece = 2 if is_lead(c) and k + 1 < n and text[k + 1] != 0x0A else 1
        if count > 0 and count + piece > w:
            if len(out) + 1 > room:
                break
            out.append(0x0A)
            line_open = False
            count = 0
        if len(out) + piece > room:
            break
        out += text[k:k + piece]
        if not line_open:
            lines += 1
        line_open = True
        count += piece
        k += piece
    return bytes(out), lines


def random_text(rng):
    parts = []
    for _ in range(rng.randint(0, 60)):
        r = rng.random()
        if r < 0.35:
            parts.append(bytes([rng.choice(b"abcdefghij XYZ0123;t")]))
        elif r < 0.6:
            lead = rng.randint(0x81, 0xFE)
            trail = rng.choice([rng.randint(0x40, 0x7E), rng.randint(0x80, 0xFE)])
            parts.append(bytes([lead, trail]))
        elif r < 0.68:
            parts.append(b"\\" + bytes([rng.choice(b"cb")]) + b"%06X;" % rng.randint(0, 0xFFFFFF))
        elif r < 0.72:
            parts.append(rng.choice([b"\\e;", b"\\d", b"\\\\", b"\\t5;"]))
        elif r < 0.77:
            parts.append(b"\\[" + bytes(rng.choice(b"ab12") for _ in range(rng.randint(0, 4))) + b"]")
        elif r < 0.8:
            parts.append(b"\\[" + bytes(rng.choice(b"ab12") for _ in range(rng.randint(0, 4))))
        elif r < 0.86:
            parts.append(b"\n")
        else:
            # A stray backslash, a lone lead byte or a cut code at random.
            parts.append(rng.choice([b"\\", bytes([rng.randint(0x81, 0xFE)]), b"\\c12"]))
    return b"".join(parts)


def make(path, count, seed):
    rng = random.Random(seed)
    with open(path, "w") as f:
        for i in range(count):
            text = random_text(rng)
            cap = rng.choice([2048, 2048, rng.randint(1, 64)])
            if i % 2 == 0:
                unit = rng.choice([0, 1, 6, 8, 12])
                width = rng.randint(0, 30)
                out = str_break(text, width, unit, cap)
                f.write("B %d %d %d %s %s\n" % (unit, width, cap, text.hex() or "-", out.hex() or "-"))
            else:
                w = rng.randint(0, 20)
                out, lines = wrap(text, w, cap)
                f.write("W %d %d %s %s %d\n" % (w, cap, text.hex() or "-", out.hex() or "-", lines))


def main(argv):
    if len(argv) == 5 and argv[1] == "make":
        make(argv[2], int(argv[3]), int(argv[4]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
