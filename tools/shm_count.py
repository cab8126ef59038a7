#!/usr/bin/env python3
"""Maps a shared block from /dev/shm and prints its open count.

The count is the block's first 16-bit word, little-endian.

usage: shm_count.py NAME
"""
import mmap
import os
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def main():
    name = sys.argv[1].lstrip('/')
    fd = os.open('/dev/shm/' + name, os.O_RDWR)
    try:
        with mmap.mmap(fd, 0) as m:
            print(struct.unpack_from('<H', m, 0)[0], len(m))
    finally:
        os.close(fd)


if __name__ == '__main__':
    main()
