#!/usr/bin/env python3
"""A crowd of clients of the framed TCP protocol on loopback, for the load
benchmark; written from the byte layouts, like voknet.py, whose codec it
uses.

  netswarm.py PORT CLIENTS SECONDS RATE [FIRST]

FIRST (default 0) is the index of this process's first client, so that
several processes can share one crowd.

Each client connects, logs in (message 1 with the program and data
versions), then sends RATE messages a second: id 700 with items {u32 own
index, u64 send time in ns, 16 filler bytes}. The server is expected to
echo each message to its sender and copy it to ten viewers (id 701). At
the end it prints one line of figures:

  connected N in MS ms; echoes E p50 MS p99 MS; viewer copies V; lost L
"""
import asyncio
import struct
import sys
import time

import voknet

PROGRAM = b"VOK.1.011\0"
DATA = b"\0"  # an empty data version is accepted by any server


def invert(b):
    n = len(b)
    return (int.from_bytes(b, "little") ^ ((1 << (8 * n)) - 1)).to_bytes(n, "little") if n else b""


def encode(messages, counter):
    payload = invert(b"".join(messages))
    flags = 0
    if len(payload) > 999:
        payload = voknet.lzrw1.compress(payload)
        flags = 1
    head = voknet.FRAME_HEAD.pack(flags, 0, len(messages), len(payload), counter)
    return voknet.FRAME_HEAD.pack(flags, 0, len(messages), len(payload), voknet.check_value(head + payload)) + payload


def decode(held, counter):
    """Complete frames of held: (messages as (id, items bytes), rest, counter)."""
    out = []
    while len(held) >= 12:
        flags, _, count, length, check = voknet.FRAME_HEAD.unpack_from(held, 0)
        if len(held) < 12 + length:
            break
        frame = bytes(held[:12 + length])
        held = held[12 + length:]
        if voknet.check_value(frame[:8] + struct.pack("<I", counter) + frame[12:]) != check:
            raise voknet.Malformed("crc error")
        counter = (counter + 1) & 0xFFFFFFFF
        payload = frame[12:]
        if flags:
            payload = voknet.lzrw1.decompress(payload, 64000)
        payload = invert(payload)
        at = 0
        for _ in range(count):
            msg_id, _, _, _, n, dlen = voknet.HEAD.unpack_from(payload, at)
            out.append((msg_id, payload[at + 20:at + 20 + dlen]))
            at += 20 + dlen
    return out, held, counter


class Stats:
    def __init__(self):
        self.connected = 0
        self.latencies = []
        self.viewer = 0
        self.lost = 0


async def client(index, port, seconds, rate, stats, start_all):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
    except OSError:
        stats.lost += 1
        return
    stats.connected += 1
    if stats.connected == stats.total:
        stats.connect_ms = (time.monotonic() - start_all) * 1000
    wc = voknet.COUNTER_START
    rc = 0
    login = voknet.pack_message(1, 0, 0, 0, [(0, PROGRAM), (1, DATA)])
    writer.write(encode([login], wc))
    wc += 1
    held = b""
    end = time.monotonic() + seconds

    async def sender():
        nonlocal wc
        period = 1.0 / rate
        nxt = time.monotonic() + period * (index % 97) / 97
        while time.monotonic() < end:
            await asyncio.sleep(max(0.0, nxt - time.monotonic()))
            nxt += period
            msg = voknet.pack_message(700, 0, 0, 0, [(0, struct.pack("<I", index)),
                                                     (1, struct.pack("<Q", time.monotonic_ns())),
                                                     (2, b"x" * 16)])
            writer.write(encode([msg], wc))
            wc += 1

    task = asyncio.ensure_future(sender())
    try:
        while time.monotonic() < end + 1.0:
            try:
                data = await asyncio.wait_for(reader.read(65536), timeout=max(0.05, end + 1.0 - time.monotonic()))
            except asyncio.TimeoutError:
                break
            if not data:
                stats.lost += 1
                break
            msgs, held, rc = decode(held + data, rc)
            now = time.monotonic_ns()
            for msg_id, items in msgs:
                if msg_id == 700 and struct.unpack_from("<I", items, 4)[0] == index:
                    stats.latencies.append((now - struct.unpack_from("<Q", items, 12)[0]) / 1e6)
                elif msg_id == 701:
                    stats.viewer += 1
    finally:
        task.cancel()
        writer.close()


async def main(port, clients, seconds, rate, first):
    stats = Stats()
    stats.total = clients
    stats.connect_ms = -1
    start = time.monotonic()
    await asyncio.gather(*(client(first + i, port, seconds, rate, stats, start) for i in range(clients)))
    lat = sorted(stats.latencies) or [0.0]
    p = lambda q: lat[min(len(lat) - 1, int(q * len(lat)))]  # noqa: E731
    print("connected %d in %.0f ms; echoes %d p50 %.1f p99 %.1f; viewer copies %d; lost %d" %
          (stats.connected, stats.connect_ms, len(stats.latencies), p(0.5), p(0.99), stats.viewer, stats.lost),
          flush=True)


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    first = int(sys.argv[5]) if len(sys.argv) == 6 else 0
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), first))
