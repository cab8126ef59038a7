#!/usr/bin/env python3
"""Measures vokdbserver under abandoned password checks: connections (with
the link secret) that each send 256 checks of other accounts and addresses
and close, from several threads, while the server's resident size is
sampled; then a real login's wait while the flood goes on. The flood
opens R connections a second in all (0: as fast as it can), so that the
figures show the queue rather than which side of the loopback has more
processor.

    dbserver_abandoned.py VOKDBSERVER [--seconds S] [--threads N] [--rate R] [--cap C]

Runs the server in a temporary folder over the road game with the store's
default hash rounds. Prints one line: resident size at start and at most
(MB), checks sent, the real login's wait (s; ">C" when it did not come
within C seconds)."""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import voknet  # noqa: E402


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def item_user(account, password):
    return (0, account + b"\0\0" + password + b"\0")


def connect(port, version, secret):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    p = voknet.Peer(s, False)
    p.send([voknet.pack_message(1, 0, 0, 0, [(0, voknet.PROGRAM_VERSION + b"\0"), (1, version + b"\0"),
                                             (2, secret + b"\0")])])
    got = []
    while not got:
        more = p.receive()
        if more is None:
            raise RuntimeError("login not answered")
        got += more
    if got[0][0][0] != 1:
        raise RuntimeError("login refused")
    return s, p


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--cap", type=float, default=120)
    ap.add_argument("--rate", type=float, default=8)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([sys.executable, os.path.join(HERE, "make_road_game.py"), d, "1", "--stored"], check=True,
                       stdout=subprocess.DEVNULL)
        secret = b"measure-secret"
        with open(os.path.join(d, "db.ini"), "w") as f:
            f.write("[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=0\nLinkSecret=%s\n[Project]\nProjectID=0\n"
                    "[Store]\nKind=sqlite\nFile=vokdb.sqlite\n" % secret.decode())
        ugd = os.path.join(d, "road.ugd")
        subprocess.run([args.server, "--add-account", "acc", os.path.join(d, "db.ini"), ugd], input=b"secret\n",
                       check=True, stderr=subprocess.DEVNULL)
        port_file = os.path.join(d, "db.port")
        server = subprocess.Popen([args.server, "--port-file", port_file, os.path.join(d, "db.ini"), ugd],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while not (os.path.exists(port_file) and open(port_file).read().strip()):
                if server.poll() is not None:
                    raise RuntimeError("the server left")
                time.sleep(0.05)
            port = int(open(port_file).read())
            with open(ugd, "rb") as f:
                version = f.read(26)[10:26].rstrip(b"\0")
            start = rss_mb(server.pid)
            peak = [start]
            sent = [0]
            stop = threading.Event()
            lock = threading.Lock()

            def flood(t):
                n = 0
                every = args.threads / args.rate if args.rate > 0 else 0
                next_at = time.time()
                while not stop.is_set():
                    if every:
                        pause = next_at - time.time()
                        if pause > 0 and stop.wait(pause):
                            break
                        next_at += every
                    try:
                        s, p = connect(port, version, secret)
                    except (OSError, RuntimeError):
                        continue
                    msgs = []
                    for i in range(256):
                        n += 1
                        name = b"x%d_%d" % (t, n)
                        msgs.append(voknet.pack_message(
                            42, (0x0A000000 + t * 0x100000 + n) & 0xFFFFFFFF, 5555, 0,
                            [item_user(name, b"guess"), (1, b"\5\0\0\0"), (2, b"'" + name + b"'\0")]))
                    try:
                        p.send(msgs)
                    except OSError:
                        pass
                    s.close()
                    with lock:
                        sent[0] += 256

            threads = [threading.Thread(target=flood, args=(t,), daemon=True) for t in range(args.threads)]
            for th in threads:
                th.start()
            end = time.time() + args.seconds
            while time.time() < end:
                peak[0] = max(peak[0], rss_mb(server.pid))
                time.sleep(0.25)
            flooded = sent[0]
            # The real login, while the flood goes on.
            s, p = connect(port, version, secret)
            asked = time.time()
            p.send([voknet.pack_message(42, 0x0C000001, 5555, 0,
                                        [item_user(b"acc", b"secret"), (1, b"\5\0\0\0"), (2, b"'acc'\0")])])
            s.settimeout(args.cap)
            wait = None
            try:
                got = p.receive()
                if got:
                    wait = time.time() - asked
            except socket.timeout:
                pass
            peak[0] = max(peak[0], rss_mb(server.pid))
            stop.set()
            for th in threads:
                th.join(5)
            shown = "%.2f" % wait if wait is not None else ">%g" % args.cap
            print("resident %.1f MB at start, %.1f MB at most; %d checks sent in %gs; real login waited %s s" %
                  (start, peak[0], flooded, args.seconds, shown))
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
