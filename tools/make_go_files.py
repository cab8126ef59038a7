#!/usr/bin/env python3
"""Writes Go record files (".go") and problem collections (".sh") from their
byte layouts, for the record reader's tests and the fuzz corpus. Written
from the layouts alone, apart from the C++ reader.

  make_go_files.py OUTDIR            the whole fixture set (names below)
  make_go_files.py --corpus OUTDIR   the same as fuzz seeds: byte 0 even for a
                                     record image, odd for a collection file

".go": header 816 bytes, u16 entry count, the A bytes, the B bytes, u16
comment count, comments of 2,856 bytes each (little-endian).
".sh": 761-byte problem records; byte 0 1-68 coded (every value plus byte
0), 102 plain.

Hostile switches of go_file(): count (declared entry count), comment_count,
truncate (cut the file), and the raw entries and comment fields as given."""
import os
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

HEADER = 816
COMMENT = 2856
PROBLEM = 761


def header(kind=0, title=b"", note=b"", size13=False, handicap=0, level=0, setup=False, year=126, month=11, day=12):
    h = bytearray(HEADER)
    h[0] = kind
    h[164:164 + len(title)] = title
    h[526:526 + len(note)] = note
    struct.pack_into("<H", h, 788, year)
    h[790] = month
    h[791] = day
    h[793] = 2
    h[796] = 1 if setup else 0
    h[797] = 1 if size13 else 0
    h[804] = handicap
    h[805] = level
    return bytes(h)


def comment(position, text=b"", voice=b"", steps=0, unterminated=False):
    c = bytearray(COMMENT)
    struct.pack_into("<i", c, 0, position)
    if unterminated:
        c[4:260] = b"x" * 256
    else:
        c[4:4 + len(text)] = text
    c[260:260 + len(voice)] = voice
    struct.pack_into("<ifi4i", c, 772, -1, 1.0, 3, 10, 10, 10, 10)
    struct.pack_into("<ii", c, 800, 0, steps)
    return bytes(c)


def go_file(entries, comments=(), head=None, count=None, comment_count=None, truncate=None):
    head = head if head is not None else header()
    n = len(entries) if count is None else count
    body = bytearray(head)
    body += struct.pack("<H", n)
    body += bytes(a for a, _ in entries)
    body += bytes(b for _, b in entries)
    body += struct.pack("<H", len(comments) if comment_count is None else comment_count)
    for c in comments:
        body += c
    if truncate is not None:
        body = body[:truncate]
    return bytes(body)


def coded_problem(key, level, extent, stones, pairs):
    """stones: {(column, row): 1|2} with 0-based column and row."""
    r = bytearray(PROBLEM)
    r[0] = key
    r[2] = (level + key) % 256
    r[3] = (extent + key) % 256
    for i in range(100, 461):
        r[i] = key  # empty cells: value 0
    for (col, row), v in stones.items():
        r[100 + 19 * col + row] = (v + key) % 256
    p = 461
    for x, y in pairs:
        r[p] = (x + key) % 256
        r[p + 1] = (y + key) % 256
        p += 2
    if p < PROBLEM:
        r[p] = (21 + key) % 256  # a value above 20 ends the line
    for i in range(p + 1, PROBLEM):
        r[i] = (21 + key) % 256
    return bytes(r)


def plain_problem(description, stones, pairs):
    r = bytearray(PROBLEM)
    r[0] = 102
    d = description.ljust(200, b" ")[:200]
    r[100:300] = d
    for (col, row), v in stones.items():
        r[300 + 19 * col + row] = v
    p = 661
    for x, y in pairs:
        r[p] = x
        r[p + 1] = y
        p += 2
    return bytes(r)


def fixtures():
    f = {}
    f["empty.go"] = go_file([])
    game = [(4, 4), (16, 16), (16, 4), (0, 0), (60, 3), (5, 5), (6, 6), (0, 1), (4, 16), (23, 45), (20, 20)]
    f["game.go"] = go_file(game, [comment(0, b"opening"), comment(3, b"\xb2\xce\xbf\xbc\xcd\xbc1A"),
                                  comment(8, b"", voice=b"game\\game2.asf")],
                           head=header(title=b"Game one", handicap=0))
    f["setup.go"] = go_file([(44, 24), (45, 45)], head=header(setup=True))
    f["ends_in_diagram_marker.go"] = go_file([(4, 4), (0, 0), (60, 1), (5, 5), (0, 1)])
    # Hostile files.
    f["too_many_entries.go"] = go_file([(4, 4)] * 10, count=5000)
    f["cut_short.go"] = go_file(game, truncate=830)
    f["cut_in_comment.go"] = go_file(game, [comment(0, b"x")], truncate=816 + 2 + 22 + 2 + 1000)
    f["too_many_comments.go"] = go_file(game, comment_count=4096)
    f["comment_count_past_end.go"] = go_file(game, comment_count=3)
    f["unterminated_comment.go"] = go_file(game, [comment(0, unterminated=True)])
    f["too_many_steps.go"] = go_file(game, [comment(0, b"x", steps=600)])
    f["comment_past_stream.go"] = go_file(game, [comment(40, b"x")])
    f["handicap_12.go"] = go_file([(4, 4)], head=header(handicap=12))
    f["backref_past_end.go"] = go_file([(4, 4), (0, 0), (61, 0), (5, 5), (0, 1)])
    f["end_without_begin.go"] = go_file([(4, 4), (0, 1), (5, 5)])
    f["begin_without_end.go"] = go_file([(4, 4), (0, 0), (60, 1), (5, 5)])
    f["deep_nesting.go"] = go_file([(0, 0)] * 1100 + [(0, 1)] * 1100)
    f["wild_bytes.go"] = go_file([(5, 200), (60, 7), (20, 3), (3, 20), (40, 255), (59, 0), (39, 255), (0, 9)])
    # Collections: three records, the second with level byte 12 above byte 0.
    stones = {(2, 3): 1, (3, 3): 2, (0, 0): 1}
    f["three.sh"] = (coded_problem(7, 4, 6, stones, [(3, 2), (20, 0), (5, 5)]) +
                     coded_problem(9, 12, 6, stones, [(1, 1)]) +
                     coded_problem(68, 9, 5, {(4, 4): 2}, [(6, 6)]))
    f["mixed.sh"] = (plain_problem(b"Black to live", {(1, 1): 1, (2, 2): 2}, [(3, 3), (4, 4)]) +
                     bytes([200]) + bytes(PROBLEM - 1) +
                     coded_problem(1, 0, 3, {}, [(1, 2)]) + b"tail")
    # Answer pairs running to the last byte of the record.
    full = bytearray(coded_problem(5, 2, 4, {}, []))
    for i in range(461, PROBLEM):
        full[i] = (3 + 5) % 256
    f["full_pairs.sh"] = bytes(full)
    return f


def main():
    args = sys.argv[1:]
    corpus = bool(args) and args[0] == "--corpus"
    if corpus:
        args = args[1:]
    if len(args) != 1:
        print(__doc__)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)
    for name, data in fixtures().items():
        if corpus:
            data = (b"\x01" if name.endswith(".sh") else b"\x00") + data
            name = name.replace(".", "_") + ".seed"
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
