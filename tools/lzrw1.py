#!/usr/bin/env python3
"""A second LZRW1 codec and coded data-file writer/reader, kept apart from the
C++ one so each checks the other.

LZRW1 (Ross Williams, 1991): a 4-byte flag word (first byte 0 = compressed,
1 = stored copy), then groups of up to 16 items, each group led by a 16-bit
little-endian control word, bit k for item k (1 = copy, 0 = literal). A copy
is two bytes: offset = high nibble of the first byte << 8 | second byte,
length = low nibble + 1; bytes are taken one by one from offset bytes back.

The compressor hashes the next three bytes into a 4096-entry table of the
positions where earlier items started; a candidate within 4095 bytes that
agrees on at least three bytes becomes a copy of up to 16 bytes. It works
in blocks of 16 items while 256 or more bytes remain, one item at a time
after that, literals only in the last 15 bytes, and gives the data up as
stored as soon as, before a block, its output has run past the input size.

A coded data file is a 32-bit checksum (sum of the plain bytes taken as
signed bytes, modulo 2**32) followed by the LZRW1 stream, every stream byte
XORed with (checksum low byte + its index in the stream) modulo 256.

Usage:
  lzrw1.py compress IN OUT         lzrw1.py decompress IN OUT
  lzrw1.py encode-file IN OUT      lzrw1.py decode-file IN OUT
  lzrw1.py cross DIR               for every DIR/NAME.plain: writes
      NAME.py.lz and NAME.py.dat from it, and NAME.cpp.lz.out and
      NAME.cpp.dat.out from NAME.cpp.lz and NAME.cpp.dat when present
      (NAME.cpp.dat.out is left out when the coded file is refused);
      for every DIR/NAME.stream: NAME.stream.out when it expands to at
      most 1 MiB, NAME.stream.bad otherwise
  lzrw1.py selftest
"""
import os
import struct
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)

FLAG_COMPRESS = 0
FLAG_COPY = 1


class CorruptStream(ValueError):
    pass


def _hash(data, i):
    mixed = (((data[i] << 4) ^ data[i + 1]) << 4) ^ data[i + 2]
    return ((40543 * mixed) >> 4) & 0xFFF


def compress(src):
    src = bytes(src)
    n = len(src)
    out = bytearray([FLAG_COMPRESS, 0, 0, 0])
    hash_table = [None] * 4096
    control_pos = len(out)
    out += b"\0\0"
    control = 0
    nbits = 0
    i = 0

    def one_item():
        nonlocal i
        if n - i >= 16:
            h = _hash(src, i)
            cand = hash_table[h]
            hash_table[h] = i
            if cand is not None and 0 < i - cand <= 4095 and src[cand:cand + 3] == src[i:i + 3]:
                length = 3
                while length < 16 and src[cand + length] == src[i + length]:
                    length += 1
                dist = i - cand
                out.append(((dist >> 8) << 4) | (length - 1))
                out.append(dist & 0xFF)
                i += length
                return 1
        out.append(src[i])
        i += 1
        return 0

    while True:
        if len(out) > n:
            return bytes([FLAG_COPY, 0, 0, 0]) + src
        if i == n:
            break
        count = 16 if n - i >= 256 else 1
        for _ in range(count):
            control |= one_item() << nbits
            nbits += 1
        if nbits == 16:
            out[control_pos:control_pos + 2] = struct.pack("<H", control)
            control_pos = len(out)
            out += b"\0\0"
            control = 0
            nbits = 0
    out[control_pos:control_pos + 2] = struct.pack("<H", control)
    if control_pos + 2 == len(out):
        del out[control_pos:]
    return bytes(out)


def decompress(stream, limit=None):
    stream = bytes(stream)
    if len(stream) < 4:
        raise CorruptStream("shorter than the flag word")
    if stream[0] == FLAG_COPY:
        body = stream[4:]
        if limit is not None and len(body) > limit:
            raise CorruptStream("output over the limit")
        return body
    out = bytearray()
    pos = 4
    bits_left = 0
    control = 0
    while pos < len(stream):
        if bits_left == 0:
            if pos + 2 > len(stream):
                raise CorruptStream("control word cut short")
            control = stream[pos] | (stream[pos + 1] << 8)
            pos += 2
            bits_left = 16
            if pos == len(stream):
                raise CorruptStream("stream ends after a control word")
        if control & 1:
            if pos + 2 > len(stream):
                raise CorruptStream("copy item cut short")
            offset = ((stream[pos] & 0xF0) << 4) | stream[pos + 1]
            length = (stream[pos] & 0x0F) + 1
            pos += 2
            if offset == 0 or offset > len(out):
                raise CorruptStream("copy from before the output")
            for _ in range(length):
                out.append(out[-offset])
        else:
            out.append(stream[pos])
            pos += 1
        control >>= 1
        bits_left -= 1
        if limit is not None and len(out) > limit:
            raise CorruptStream("output over the limit")
    return bytes(out)


def checksum(plain):
    total = 0
    for b in plain:
        total += b - 256 if b >= 128 else b
    return total & 0xFFFFFFFF


def _xor_stream(stream, key):
    return bytes(b ^ ((key + k) & 0xFF) for k, b in enumerate(stream))


def encode_file(plain):
    cs = checksum(plain)
    return struct.pack("<I", cs) + _xor_stream(compress(plain), cs & 0xFF)


def decode_file(coded, limit=10000000):
    if len(coded) < 8:
        raise CorruptStream("coded image shorter than 8 bytes")
    (cs,) = struct.unpack_from("<I", coded, 0)
    plain = decompress(_xor_stream(coded[4:], cs & 0xFF), limit)
    if checksum(plain) != cs:
        raise CorruptStream("checksum mismatch")
    if not plain:
        raise CorruptStream("no data")
    return plain


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def cross(folder):
    names = sorted(f[:-len(".plain")] for f in os.listdir(folder) if f.endswith(".plain"))
    for name in names:
        base = os.path.join(folder, name)
        plain = _read(base + ".plain")
        _write(base + ".py.lz", compress(plain))
        _write(base + ".py.dat", encode_file(plain))
        if os.path.exists(base + ".cpp.lz"):
            _write(base + ".cpp.lz.out", decompress(_read(base + ".cpp.lz")))
        if os.path.exists(base + ".cpp.dat"):
            try:
                _write(base + ".cpp.dat.out", decode_file(_read(base + ".cpp.dat")))
            except CorruptStream:
                pass
    streams = sorted(f for f in os.listdir(folder) if f.endswith(".stream"))
    for name in streams:
        base = os.path.join(folder, name)
        try:
            _write(base + ".out", decompress(_read(base), 1 << 20))
        except CorruptStream:
            _write(base + ".bad", b"")
    print("lzrw1.py: %d inputs, %d streams" % (len(names), len(streams)))


def selftest():
    import random
    rng = random.Random(7)
    samples = [b"", b"a", b"abcde", b"x" * 1000, bytes(rng.randrange(256) for _ in range(3000)),
               b"the quick brown fox " * 300]
    for s in samples:
        assert decompress(compress(s)) == s
    run = compress(b"\x41" * 100)
    assert run[0] == FLAG_COMPRESS
    print("lzrw1.py: selftest passed")


def main(argv):
    if len(argv) == 4 and argv[1] in ("compress", "decompress", "encode-file", "decode-file"):
        fn = {"compress": compress, "decompress": decompress,
              "encode-file": encode_file, "decode-file": decode_file}[argv[1]]
        try:
            _write(argv[3], fn(_read(argv[2])))
        except CorruptStream as e:
            print("lzrw1.py: %s: %s" % (argv[2], e), file=sys.stderr)
            return 1
        return 0
    if len(argv) == 3 and argv[1] == "cross":
        cross(argv[2])
        return 0
    if len(argv) == 2 and argv[1] == "selftest":
        selftest()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
