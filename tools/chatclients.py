#!/usr/bin/env python3
"""Two game clients of a zone server that chat through it, written from the
message tables alone over voknet.py's codec: "ann" and "bob" enter by 171
(sub id the actor class; int key 0 the actor-id attribute, text key 1 the
account), log in to chat (168: text account, text name, int 0) and then:

  1. ann says "hello bob" on channel 1 (67: int channel, text
     "ann" 0x02 "hello bob"): bob gets it;
  2. ann tries a line under bob's name: the zone server refuses it, and
     bob gets only ann's next line ("marker");
  3. ann whispers to bob (71: "ann" 0x02 "bob" 0x02 "psst"): bob gets it;
  4. ann whispers to "nobody": ann gets 72 (int channel, text "nobody");

then both log out (6). Heartbeat probes (166) are answered on the way.

    chatclients.py PORT [--class N] [--slot N]

It prints one line per step and exits 0 when every step held, 1 at the
first that did not (10 s each).
"""
import argparse
import os
import socket
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import voknet  # noqa: E402

LOGIN, LOGOUT, OWN_ACTOR, CHANNEL, P2P, OFFLINE, HEART_BEAT, CHAT_LOGIN, ENTER_DIRECT = 1, 6, 12, 67, 71, 72, 166, 168, 171
SEP = b"\x02"


class Client:
    def __init__(self, port, account):
        self.account = account
        deadline = time.time() + 10
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        self.peer = voknet.Peer(sock, listening=False)
        self.got = []

    def send(self, msg_id, items, sub=0):
        self.peer.send([voknet.pack_message(msg_id, 0, 0, sub, items)])

    def pump(self, seconds):
        """Takes what arrives for a while, answering probes."""
        end = time.time() + seconds
        while time.time() < end:
            self.peer.sock.settimeout(max(0.01, end - time.time()))
            try:
                got = self.peer.receive()
            except socket.timeout:
                return
            if got is None:
                raise SystemExit("%s: the server closed the connection" % self.account)
            for fields, items, _ in got:
                if fields[0] == HEART_BEAT:
                    self.send(HEART_BEAT, [])
                self.got.append((fields[0], items))

    def wait(self, test, what, seconds=10):
        end = time.time() + seconds
        while time.time() < end:
            for g in self.got:
                if test(g):
                    self.got.remove(g)
                    return g
            self.pump(0.05)
        print("%s: no %s" % (self.account, what), flush=True)
        raise SystemExit(1)


def text_item(msg):
    return lambda g: g[0] in (CHANNEL, P2P) and len(g[1]) == 2 and g[1][1][1] == msg + b"\0"


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("--class", dest="cls", type=int, default=0)
    p.add_argument("--slot", type=int, default=42)
    p.add_argument("--game", default="demo/chat/road.ugd",
                   help="the server's game file, whose data version the login carries")
    a = p.parse_args(argv[1:])
    ann, bob = Client(a.port, "ann"), Client(a.port, "bob")
    for c in (ann, bob):
        c.send(LOGIN, voknet.login_items(a.game))
        c.wait(lambda g: g[0] == LOGIN, "transport login")
        c.send(ENTER_DIRECT, [(0, struct.pack("<i", a.slot)), (1, c.account.encode() + b"\0")], a.cls)
        c.wait(lambda g: g[0] == OWN_ACTOR, "own actor")
        c.send(CHAT_LOGIN, [(0, c.account.encode() + b"\0"), (1, c.account.encode() + b"\0"), (2, struct.pack("<i", 0))])
        print("%s entered" % c.account, flush=True)
    ch = struct.pack("<i", 1)
    ann.send(CHANNEL, [(0, ch), (0, b"ann" + SEP + b"hello bob\0")])
    bob.wait(text_item(b"ann" + SEP + b"hello bob"), "channel line from ann")
    print("bob heard ann", flush=True)
    ann.send(CHANNEL, [(0, ch), (0, b"bob" + SEP + b"forged\0")])
    ann.send(CHANNEL, [(0, ch), (0, b"ann" + SEP + b"marker\0")])
    bob.wait(text_item(b"ann" + SEP + b"marker"), "marker line")
    if any(text_item(b"bob" + SEP + b"forged")(g) for g in bob.got + ann.got):
        print("a forged line came through", flush=True)
        return 1
    print("forged sender refused", flush=True)
    ann.send(P2P, [(0, struct.pack("<i", 0)), (0, b"ann" + SEP + b"bob" + SEP + b"psst\0")])
    bob.wait(text_item(b"ann" + SEP + b"bob" + SEP + b"psst"), "private line")
    print("bob got the private line", flush=True)
    ann.send(P2P, [(0, struct.pack("<i", 0)), (0, b"ann" + SEP + b"nobody" + SEP + b"hi\0")])
    ann.wait(lambda g: g[0] == OFFLINE and len(g[1]) == 2 and g[1][1][1] == b"nobody\0", "offline notice")
    print("ann told nobody is offline", flush=True)
    for c in (ann, bob):
        c.send(LOGOUT, [(0, struct.pack("<i", 0)), (1, struct.pack("<i", 0))])
        c.wait(lambda g: g[0] == LOGOUT, "logout answer")
    print("logged out", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
