#!/usr/bin/env python3
"""Prints code, GBK byte length and GBK bytes (hex) of every keyword row.

Reads the rows straight from the UTF-8 source of the keyword table and
encodes them with Python's own GBK codec, so the check does not depend on
the compiler's conversion of the literals.

usage: keystr_gbk.py KeyStr.cpp
"""
import re
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

ROW = re.compile(r'^\s*\{(\d+), "((?:[^"\\]|\\.)*)", 0\},\s*$')


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        for line in f:
            m = ROW.match(line)
            if not m:
                continue
            text = re.sub(r'\\(.)', r'\1', m.group(2))
            raw = text.encode('gbk')
            print(m.group(1), len(raw), raw.hex())


if __name__ == '__main__':
    main()
