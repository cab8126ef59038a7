#!/usr/bin/env python3
"""A peer of the framed TCP protocol, written from its byte layouts alone,
so the tests can check the C++ transport against something it did not make.

Message (little-endian): header of 20 bytes
    u32 id, u32 source IP, u32 source port, i32 sub id, u16 item count,
    u16 data length
followed by data length bytes of items, each u16 key, u16 length, value.

Usage:
  voknet.py msg-gen SEED COUNT OUT.bin      random messages back to back;
                                            prints their description
  voknet.py msg-describe IN.bin             describes the messages of a file
                                            (exit 1 on a malformed one)

A description has one line per message:
  id src_ip src_port sub_id item_count key:hex key:hex ...
"""
import random
import struct
import sys

HEAD = struct.Struct("<IIIiHH")
HEAD_SIZE = 20
ITEM_AREA = 32000 - 60


class Malformed(ValueError):
    pass


def pack_message(msg_id, src_ip, src_port, sub_id, items):
    body = b"".join(struct.pack("<HH", key, len(value)) + value for key, value in items)
    if len(body) > 0xFFFF or len(items) > 0xFFFF:
        raise ValueError("message too large")
    return HEAD.pack(msg_id, src_ip, src_port, sub_id, len(items), len(body)) + body


def unpack_message(buf, at=0):
    """One message from buf at offset at: (fields, items, next offset)."""
    if len(buf) - at < HEAD_SIZE:
        raise Malformed("header cut short")
    msg_id, src_ip, src_port, sub_id, count, length = HEAD.unpack_from(buf, at)
    body_end = at + HEAD_SIZE + length
    if body_end > len(buf):
        raise Malformed("items cut short")
    pos = at + HEAD_SIZE
    items = []
    for _ in range(count):
        if body_end - pos < 4:
            raise Malformed("item header past the data length")
        key, n = struct.unpack_from("<HH", buf, pos)
        pos += 4
        if body_end - pos < n:
            raise Malformed("item value past the data length")
        items.append((key, bytes(buf[pos:pos + n])))
        pos += n
    if pos != body_end:
        raise Malformed("items do not add up to the data length")
    return (msg_id, src_ip, src_port, sub_id), items, body_end


def describe(fields, items):
    parts = ["%d %d %d %d %d" % (fields + (len(items),))]
    parts += ["%d:%s" % (key, value.hex()) for key, value in items]
    return " ".join(parts)


def random_message(rng):
    items = []
    room = ITEM_AREA - 64
    for _ in range(rng.choice([0, 1, 2, 5, 20])):
        kind = rng.randrange(4)
        if kind == 0:
            value = struct.pack("<i", rng.randrange(-2**31, 2**31))
        elif kind == 1:
            value = rng.randbytes(rng.randrange(0, 40)).replace(b"\0", b"@") + b"\0"
        elif kind == 2:
            value = b""
        else:
            value = rng.randbytes(rng.randrange(0, 3000))
        if len(value) + 4 > room:
            break
        room -= len(value) + 4
        items.append((rng.randrange(0x10000), value))
    fields = (rng.randrange(2**32), rng.randrange(2**32), rng.randrange(2**32), rng.randrange(-2**31, 2**31))
    return fields, items


def main(argv):
    if len(argv) == 5 and argv[1] == "msg-gen":
        rng = random.Random(int(argv[2]))
        out = bytearray()
        for _ in range(int(argv[3])):
            fields, items = random_message(rng)
            out += pack_message(*fields, items)
            print(describe(fields, items))
        with open(argv[4], "wb") as f:
            f.write(out)
        return 0
    if len(argv) == 3 and argv[1] == "msg-describe":
        with open(argv[2], "rb") as f:
            buf = f.read()
        at = 0
        while at < len(buf):
            try:
                fields, items, at = unpack_message(buf, at)
            except Malformed as e:
                print("malformed: %s" % e, file=sys.stderr)
                return 1
            print(describe(fields, items))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
