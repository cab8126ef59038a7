#!/usr/bin/env python3
"""A masker of listed words in GBK texts, for checking the word filter.

Words are tried in list order at each position; the first whose bytes begin
there wins and is masked in byte pairs (A1 F3, a last odd byte a blank).
Without a match the scan moves two bytes over a lead byte (>= 0x80) and one
otherwise.

usage: wash_note.py WORDS TEXTS OUT
  WORDS  one GBK word per line
  TEXTS  one text per line (hex of its bytes)
  OUT    the masked texts, one per line (hex)
"""
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def wash(text, words):
    out = bytearray(text)
    p = 0
    while p < len(out):
        hit = None
        for w in words:
            if out[p:p + len(w)] == w:
                hit = w
                break
        if hit is None:
            p += 2 if out[p] >= 0x80 else 1
            continue
        for j in range(0, len(hit), 2):
            if j + 1 < len(hit):
                out[p + j:p + j + 2] = b'\xa1\xf3'
            else:
                out[p + j] = 0x20
        p += len(hit)
    return bytes(out)


def main():
    with open(sys.argv[1], 'rb') as f:
        words = [w.rstrip(b'\r') for w in f.read().split(b'\n')]
    words = [w for w in words if w]
    with open(sys.argv[2]) as f, open(sys.argv[3], 'w') as out:
        for line in f:
            out.write(wash(bytes.fromhex(line.strip()), words).hex() + '\n')


if __name__ == '__main__':
    main()
