#!/usr/bin/env python3
"""Reference model of the script library's text functions over GBK bytes,
written from their descriptions alone: random texts (ASCII letters, blanks
and control bytes, two-byte characters, now and then a lead byte left alone
at the end) and, for each, what the functions answer.

    gbk_text_model.py SEED COUNT

Prints one case per line, tab-separated: the function name, the argument
texts in hex ("-" for none), the integer arguments, and the expected
answer (hex for a text, decimal for a number).
"""

import random
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def char_len(t, i):
    """Bytes of the character at i: a byte of 0x80 or above opens a two-byte
    character unless it is the last byte."""
    return 2 if t[i] >= 0x80 and i + 1 < len(t) else 1


def chars(t):
    """Start offsets of every character."""
    out, i = [], 0
    while i < len(t):
        out.append(i)
        i += char_len(t, i)
    return out


def blank(b):
    return 1 <= b <= 32


def str_size(t):
    return len(chars(t))


def sub_str(t, first, count):
    starts = chars(t)
    if first < 0 or first >= len(starts) or count < 0:
        return b""
    end = starts[first + count] if first + count < len(starts) else len(t)
    return t[starts[first]:end]


def str_in_str(t, s):
    hit = t.find(s)
    return -1 if hit < 0 else len(chars(t[:hit]))


def str_trim(t):
    i = 0
    while i < len(t) and blank(t[i]):
        i += 1
    if i == len(t):
        return b""
    j = len(t)
    while j > i and t[j - 1] < 0x80 and blank(t[j - 1]):
        j -= 1
    return t[i:j]


def str_effect_size(t):
    return len(str_trim(t))


def change_case(t):
    if not t:
        return t
    c = t[0]
    if 0x41 <= c <= 0x5A:
        c += 32
    elif 0x61 <= c <= 0x7A:
        c -= 32
    return bytes([c]) + t[1:]


def random_text(rng):
    out = bytearray()
    for _ in range(rng.randrange(0, 12)):
        kind = rng.random()
        if kind < 0.35:
            out.append(rng.choice(b"abcXYZ019"))
        elif kind < 0.55:
            out.append(rng.choice([1, 9, 10, 13, 20, 31, 32]))
        else:
            lead = rng.randrange(0x81, 0xFF)
            trail = rng.choice([rng.randrange(0x40, 0x7F), rng.randrange(0x80, 0xFF), 0x20, 0x61])
            out += bytes([lead, trail])
    if rng.random() < 0.1:
        out.append(rng.randrange(0x81, 0xFF))
    return bytes(out)


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    h = lambda t: t.hex() if t else "-"
    for _ in range(count):
        t = random_text(rng)
        starts = chars(t)
        # A search text taken from the text (sometimes across a character's
        # bytes) or made up.
        if t and rng.random() < 0.7:
            a = rng.randrange(len(t))
            s = t[a:a + rng.randrange(1, 4)]
        else:
            s = random_text(rng)[:3]
        first = rng.randrange(-1, len(starts) + 2)
        n = rng.randrange(-1, len(starts) + 2)
        print(f"StrSize\t{h(t)}\t-\t\t{str_size(t)}")
        print(f"SubStr\t{h(t)}\t-\t{first} {n}\t{h(sub_str(t, first, n))}")
        print(f"StrInStr\t{h(t)}\t{h(s)}\t\t{str_in_str(t, s)}")
        print(f"StrTrim\t{h(t)}\t-\t\t{h(str_trim(t))}")
        print(f"StrEffectSize\t{h(t)}\t-\t\t{str_effect_size(t)}")
        print(f"ChangeCase\t{h(t)}\t-\t\t{h(change_case(t))}")


if __name__ == "__main__":
    main()
