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
  voknet.py frame-cases DIR                 writes frames, good and hostile,
                                            one file each, for a listening end
  voknet.py inst-gen SEED COUNT SUB TEXTS PAIRS OUT.bin
                                            random instance messages (id 11)
                                            of class SUB, texts for the slots
                                            of the comma list TEXTS, pairs for
                                            those of PAIRS; prints each
  voknet.py inst-describe IN.bin            describes instance messages
                                            (exit 1 on a malformed one)
  voknet.py serve PORTFILE ROLE [ARGS]      listens on 127.0.0.1, writes its
                                            port to PORTFILE, serves one peer
  voknet.py connect PORT ROLE [ARGS]        connects to 127.0.0.1:PORT
  Roles: "echo" sends every message back as it came; "send SEED COUNT"
  sends COUNT random messages in random batches and checks that each comes
  back (exit 1 otherwise); with "--login PROG DATA" the connecting end first
  sends the transport login (id 1, the two versions) and prints the id of
  the reply, a listening end answers a login by its versions.

Frame: 12-byte header
    u8 flags (1 = payload LZRW1-compressed), u8 0, u16 message count,
    u32 payload length as sent, u32 check
then the payload: the messages back to back, every byte inverted, and
compressed when longer than 999 bytes. The check is the complement of the
CRC-32 of header and payload, taken while the check field holds the frame
counter of the direction: the connecting end counts from COUNTER_START, the
listening end from 0, one per frame.

A description has one line per message:
  id src_ip src_port sub_id item_count key:hex key:hex ...

Instance messages (11 new, 12 own actor, 13 delete, 14 change) carry one
instance of the class the sub id names: item 0 its net id (4 bytes); then
one item per sent text slot j (1-7999, the text and its NUL), in ascending
slot order; then item 8000 holding pairs {i32 slot, i32 value} for every
other sent slot, in ascending order (a text slot without text is a pair of
value 0). Items after 8000 belong to the message's own use. An instance is
described as
  inst SUB NETID t:SLOT:TEXT ... p:SLOT:VALUE ...
"""
import os
import random
import socket
import struct
import sys
import zlib

import toolhelp

toolhelp.answer_help(__doc__, __name__)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lzrw1  # noqa: E402

HEAD = struct.Struct("<IIIiHH")
HEAD_SIZE = 20
ITEM_AREA = 32000 - 60


FRAME_HEAD = struct.Struct("<BBHII")
FRAME_HEAD_SIZE = 12
COUNTER_START = 0x56AB17C3
RECEIVE_LIMIT = 48000
PROGRAM_VERSION = b"VOK.1.011"


def login_items(game_path):
    """The items of a transport login to a server running the game at
    game_path: the program version and the data version its file holds
    (the 16 bytes from offset 10)."""
    with open(game_path, "rb") as f:
        data_version = f.read(26)[10:26].rstrip(b"\0")
    return [(0, PROGRAM_VERSION + b"\0"), (1, data_version + b"\0")]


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


INST_PAIRS = 8000


def pack_instance(net_id, texts, pairs):
    """Items of an instance message: texts {slot: str}, pairs [(slot, value)]."""
    items = [(0, struct.pack("<I", net_id & 0xFFFFFFFF))]
    for slot in sorted(texts):
        items.append((slot, texts[slot].encode() + b"\0"))
    items.append((INST_PAIRS, b"".join(struct.pack("<ii", s, v) for s, v in sorted(pairs))))
    return items


def unpack_instance(items):
    """(net id, {slot: text}, [(slot, value)]) of an instance message's items."""
    if not items or items[0][0] != 0 or len(items[0][1]) != 4:
        raise Malformed("item 0 is not a 4-byte net id")
    net_id = struct.unpack("<I", items[0][1])[0]
    texts, pairs = {}, []
    for key, value in items[1:]:
        if key == INST_PAIRS:
            if len(value) % 8:
                raise Malformed("pair item of %d bytes" % len(value))
            pairs = [struct.unpack_from("<ii", value, k) for k in range(0, len(value), 8)]
            break
        if key < INST_PAIRS:
            if not value.endswith(b"\0"):
                raise Malformed("text item %d without its NUL" % key)
            texts[key] = value[:-1].decode()
    return net_id, texts, pairs


def describe_instance(sub_id, net_id, texts, pairs):
    parts = ["inst %d %d" % (sub_id, net_id)]
    parts += ["t:%d:%s" % (k, texts[k]) for k in sorted(texts)]
    parts += ["p:%d:%d" % (k, v) for k, v in pairs]
    return " ".join(parts)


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


def check_value(data):
    return ~zlib.crc32(data) & 0xFFFFFFFF


def encode_frame(messages, counter, compress=None):
    """One frame of wire messages; compress None follows the 999-byte rule."""
    payload = bytes(b ^ 0xFF for b in b"".join(messages))
    if compress is None:
        compress = len(payload) > 999
    flags = 0
    if compress:
        payload = lzrw1.compress(payload)
        flags = 1
    head = FRAME_HEAD.pack(flags, 0, len(messages), len(payload), counter)
    check = check_value(head + payload)
    return FRAME_HEAD.pack(flags, 0, len(messages), len(payload), check) + payload


class FrameReader:
    """Takes bytes as they arrive and gives back the messages of each
    complete frame, checking everything the layout promises."""

    def __init__(self, counter):
        self.counter = counter
        self.held = bytearray()

    def feed(self, data):
        self.held += data
        out = []
        while len(self.held) >= FRAME_HEAD_SIZE:
            flags, zero, count, length, check = FRAME_HEAD.unpack_from(self.held, 0)
            if FRAME_HEAD_SIZE + length > RECEIVE_LIMIT:
                raise Malformed("frame over the receive limit")
            if flags > 1 or count == 0:
                raise Malformed("bad frame header")
            if len(self.held) < FRAME_HEAD_SIZE + length:
                break
            frame = bytes(self.held[:FRAME_HEAD_SIZE + length])
            del self.held[:FRAME_HEAD_SIZE + length]
            stamped = frame[:8] + struct.pack("<I", self.counter) + frame[12:]
            self.counter = (self.counter + 1) & 0xFFFFFFFF
            if check_value(stamped) != check:
                raise Malformed("crc error")
            payload = frame[12:]
            if flags:
                try:
                    payload = lzrw1.decompress(payload, 64000)
                except lzrw1.CorruptStream as e:
                    raise Malformed("expansion: %s" % e)
            payload = bytes(b ^ 0xFF for b in payload)
            at = 0
            for _ in range(count):
                fields, items, end = unpack_message(payload, at)
                out.append((fields, items, payload[at:end]))
                at = end
            if at != len(payload):
                raise Malformed("messages do not add up to the payload")
        return out


def frame_cases(folder):
    """Frames for a listening end whose read counter starts at COUNTER_START."""
    c = COUNTER_START
    small = pack_message(7, 1, 2, 3, [(1, b"hello\0")])
    lost = pack_message(5, 0, 0, 0, [(0, b"")])
    m32 = pack_message(8, 0, 0, 0, [(0, b"12345678")])

    def body(n):  # one message of exactly n wire bytes
        return pack_message(9, 0, 0, 0, [(0, bytes((i * 7) & 0xFF for i in range(n - 24)))])

    def raw(flags, count, payload, counter=c, length=None):
        length = len(payload) if length is None else length
        head = FRAME_HEAD.pack(flags, 0, count, length, counter)
        return FRAME_HEAD.pack(flags, 0, count, length, check_value(head + payload)) + payload

    inv = lambda b: bytes(x ^ 0xFF for x in b)  # noqa: E731
    bad_chain = bytearray(small)
    bad_chain[22] += 1  # item length one past the data
    cases = {
        "ok_two": encode_frame([small, small], c),
        "ok_999": encode_frame([body(999)], c),
        "ok_1000": encode_frame([body(1000)], c),
        "ok_two_frames": encode_frame([small], c) + encode_frame([body(5000)], c + 1),
        "crc_counter_off": encode_frame([small], c - 1),
        "count_zero": raw(0, 0, inv(small)),
        "sizes_short": raw(0, 2, inv(small)),
        "sizes_long": raw(0, 1, inv(small + small)),
        "flags_two": raw(2, 1, inv(small)),
        "too_large": raw(0, 1, b"", length=RECEIVE_LIMIT - FRAME_HEAD_SIZE + 1),
        "lost_forged": encode_frame([lost], c),
        "item_chain": raw(0, 1, inv(bytes(bad_chain))),
        "bad_expansion": raw(1, 1, bytes([0, 0, 0, 0, 0x01, 0x00, 0x02, 0x01])),
        # 32 literals in two full groups, then a control word with no item
        # behind it: the message would be whole, the stream is not.
        "ends_after_control": raw(1, 1, bytes(4) + bytes(2) + inv(m32)[:16] + bytes(2) + inv(m32)[16:] + bytes(2)),
    }
    for name, data in cases.items():
        with open(os.path.join(folder, name + ".frame"), "wb") as f:
            f.write(data)


def login_reply(items, data_version):
    """The reply ids a listening end gives to a transport login."""
    prog = items[0][1] if len(items) > 0 else b""
    data = items[1][1] if len(items) > 1 else b""
    if prog in (b"", b"\0") or data in (b"", b"\0"):
        return [1]
    prog_ok = prog.rstrip(b"\0") == PROGRAM_VERSION
    data_ok = data.rstrip(b"\0") == data_version
    if prog_ok and data_ok:
        return [1]
    if not prog_ok and not data_ok:
        return [2, 3]
    return [2] if not prog_ok else [3]


class Peer:
    def __init__(self, sock, listening):
        self.sock = sock
        self.write_counter = 0 if listening else COUNTER_START
        self.reader = FrameReader(COUNTER_START if listening else 0)
        self.listening = listening

    def send(self, messages, rng=None):
        """Sends the messages in frames of random size (at most 40,000 bytes
        of payload, so every frame is below the receive limit)."""
        i = 0
        out = bytearray()
        while i < len(messages):
            batch = []
            size = 0
            limit = rng.randrange(1, 40000) if rng else 16000
            while i < len(messages) and (not batch or size + len(messages[i]) <= limit):
                batch.append(messages[i])
                size += len(messages[i])
                i += 1
            out += encode_frame(batch, self.write_counter)
            self.write_counter = (self.write_counter + 1) & 0xFFFFFFFF
        self.sock.sendall(out)

    def receive(self):
        data = self.sock.recv(1 << 16)
        if not data:
            return None
        return self.reader.feed(data)


def run_echo(peer, data_version):
    while True:
        got = peer.receive()
        if got is None:
            return 0
        replies = []
        for fields, items, wire in got:
            if fields[0] == 1 and peer.listening:
                for rid in login_reply(items, data_version):
                    replies.append(pack_message(rid, fields[1], fields[2], fields[3], []))
            else:
                replies.append(wire)
        if replies:
            peer.send(replies)


def run_send(peer, seed, count, own_address):
    rng = random.Random(seed)
    sent = []
    for _ in range(count):
        fields, items = random_message(rng)
        if fields[0] in (1, 5):
            fields = (fields[0] + 100,) + fields[1:]
        sent.append((fields, items))
    # The other end echoes; a listening end puts our real address in as the
    # source, and a connecting client end stamps its own.
    pos = 0
    back = 0
    while back < count:
        if pos < count:
            n = rng.randrange(1, 50)
            peer.send([pack_message(*f, it) for f, it in sent[pos:pos + n]], rng)
            pos += n
        peer.sock.settimeout(30)
        got = peer.receive()
        if got is None:
            print("peer closed after %d of %d echoes" % (back, count), file=sys.stderr)
            return 1
        for fields, items, _ in got:
            want_fields, want_items = sent[back]
            if own_address is not None:
                want_fields = (want_fields[0],) + own_address + (want_fields[3],)
            if (fields, items) != (want_fields, want_items):
                print("echo %d differs: %s" % (back, describe(fields, items)[:200]), file=sys.stderr)
                return 1
            back += 1
    print("echoed %d" % back)
    return 0


def run_role(peer, role, args, data_version):
    if role == "echo":
        return run_echo(peer, data_version)
    if role == "send":
        own = None
        if peer.listening is False:
            own = peer.sock.getsockname()
            own = (struct.unpack(">I", socket.inet_aton(own[0]))[0], own[1])
        return run_send(peer, int(args[0]), int(args[1]), own if args[2:3] == ["--stamped"] else None)
    raise SystemExit("unknown role " + role)


def main(argv):
    if len(argv) >= 4 and argv[1] in ("serve", "connect"):
        data_version = b""
        args = argv[4:]
        login = None
        if "--login" in args:
            k = args.index("--login")
            login = (args[k + 1].encode(), args[k + 2].encode())
            args = args[:k] + args[k + 3:]
        if "--data-version" in args:
            k = args.index("--data-version")
            data_version = args[k + 1].encode()
            args = args[:k] + args[k + 2:]
        if argv[1] == "serve":
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            with open(argv[2] + ".tmp", "w") as f:
                f.write(str(listener.getsockname()[1]))
            os.rename(argv[2] + ".tmp", argv[2])
            listener.settimeout(60)
            sock, _ = listener.accept()
            listener.close()
            peer = Peer(sock, True)
        else:
            sock = socket.create_connection(("127.0.0.1", int(argv[2])), timeout=60)
            peer = Peer(sock, False)
        sock.settimeout(60)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if login is not None:
            own = sock.getsockname()
            own_ip = struct.unpack(">I", socket.inet_aton(own[0]))[0]
            peer.send([pack_message(1, own_ip, own[1], 0, [(0, login[0] + b"\0"), (1, login[1] + b"\0")])])
            got = []
            while not got:
                got = peer.receive() or []
            replies = [f[0] for f, _, _ in got if f[0] in (1, 2, 3)]
            print("login reply %s" % " ".join(str(r) for r in replies), flush=True)
            rest = [wire for f, _, wire in got if f[0] not in (1, 2, 3)]
            if rest and argv[3] == "echo":
                peer.send(rest)
        try:
            return run_role(peer, argv[3], args, data_version)
        except Malformed as e:
            print("malformed: %s" % e, file=sys.stderr)
            return 1
    if len(argv) == 3 and argv[1] == "frame-cases":
        frame_cases(argv[2])
        return 0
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
    if len(argv) == 8 and argv[1] == "inst-gen":
        rng = random.Random(int(argv[2]))
        sub = int(argv[4])
        text_slots = [int(x) for x in argv[5].split(",") if x]
        pair_slots = [int(x) for x in argv[6].split(",") if x]
        out = bytearray()
        for _ in range(int(argv[3])):
            net_id = rng.randrange(1, 1 << 31)
            texts = {s: "".join(rng.choice("abcdefgh") for _ in range(rng.randrange(1, 9)))
                     for s in text_slots if rng.random() < 0.7}
            pairs = [(s, rng.randrange(-(1 << 31), 1 << 31)) for s in pair_slots if rng.random() < 0.7]
            out += pack_message(11, 0, 0, sub, pack_instance(net_id, texts, pairs))
            print(describe_instance(sub, net_id, texts, pairs))
        with open(argv[7], "wb") as f:
            f.write(out)
        return 0
    if len(argv) == 3 and argv[1] == "inst-describe":
        with open(argv[2], "rb") as f:
            buf = f.read()
        at = 0
        while at < len(buf):
            try:
                fields, items, at = unpack_message(buf, at)
                print(describe_instance(fields[3], *unpack_instance(items)))
            except Malformed as e:
                print("malformed: %s" % e, file=sys.stderr)
                return 1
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
