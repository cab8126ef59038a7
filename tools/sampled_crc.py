#!/usr/bin/env python3
"""Prints the sampled checksum of each file named on the command line.

The sampled checksum is the standard CRC-32 (zlib.crc32) of the first byte
of every 4-byte group of the file, printed as upper-case hexadecimal without
leading zeros. An empty file has no byte to finish the register with and
keeps its start value, FFFFFFFF.
"""
import sys
import zlib

import toolhelp

toolhelp.answer_help(__doc__, __name__)

for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = f.read()
    print("FFFFFFFF" if not data else "%X" % zlib.crc32(data[::4]))
