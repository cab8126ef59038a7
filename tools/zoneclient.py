#!/usr/bin/env python3
"""A game client of a zone server reduced to its entry and exit, written
from the message tables alone over voknet.py's codec: it logs in to the
transport, enters by message 171 (sub id the actor class; int key 0 the
actor-id attribute, text key 1 the account, text key 2 the credential
when given: a server linked to a database lets the entry in only once the
database held it), waits for its own actor (12) or the refusal (32),
answers heartbeat probes (166) and logs out (6: int key 0 value 0, int key
1 quit flag 0), which the server answers with 6.

    zoneclient.py PORT ACCOUNT [--class N] [--slot N] [--credential TEXT] [--stay SECONDS] [--game FILE]

The login carries the data version of the server's game FILE (default
demo/zone/road.ugd, what scripts/run-zone.sh serves; scripts/run-entry.sh
serves demo/entry/road.ugd).

It prints one line per step and exits 0 after the answered logout, 1 when
the server refuses ("refused") or goes quiet (10 s).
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

LOGIN, LOGOUT, OWN_ACTOR, REPLACED, HEART_BEAT, ENTER_DIRECT = 1, 6, 12, 32, 166, 171


def wait_for(peer, ids, deadline):
    """Messages until one of `ids` arrives (answering probes on the way)."""
    while time.time() < deadline:
        peer.sock.settimeout(max(0.05, deadline - time.time()))
        try:
            got = peer.receive()
        except socket.timeout:
            continue
        if got is None:
            return None
        for fields, items, _ in got:
            if fields[0] == HEART_BEAT:
                print("probed", flush=True)
                peer.send([voknet.pack_message(HEART_BEAT, 0, 0, 0, [])])
            if fields[0] in ids:
                return fields, items
    return None


def main(argv):
    p = argparse.ArgumentParser(description="Enters a zone or entry server by message 171 and logs out.")
    p.add_argument("port", type=int, help="the server's port on 127.0.0.1")
    p.add_argument("account", help="the account to enter as")
    p.add_argument("--class", dest="cls", type=int, default=0, help="the actor class (0)")
    p.add_argument("--slot", type=int, default=42, help="the actor-id attribute (42)")
    p.add_argument("--credential", default="", help="the account's credential, sent as item 2 when given")
    p.add_argument("--stay", type=float, default=0.0, help="seconds in the game before the logout (0)")
    p.add_argument("--game", default="demo/zone/road.ugd",
                   help="the server's game file, whose data version the login carries")
    a = p.parse_args(argv[1:])
    try:
        login = voknet.login_items(a.game)
    except OSError as e:
        print("zoneclient.py: cannot read the server's game %s (%s); --game names it: demo/zone/road.ugd for "
              "scripts/run-zone.sh, demo/entry/road.ugd for scripts/run-entry.sh" % (a.game, e.strerror),
              file=sys.stderr)
        return 2
    try:
        sock = socket.create_connection(("127.0.0.1", a.port), timeout=10)
    except OSError as e:
        print("zoneclient.py: no server answers on 127.0.0.1:%d (%s)" % (a.port, e.strerror or e), file=sys.stderr)
        return 1
    peer = voknet.Peer(sock, listening=False)
    peer.send([voknet.pack_message(LOGIN, 0, 0, 0, login)])
    if wait_for(peer, {LOGIN}, time.time() + 10) is None:
        print("no transport login", flush=True)
        return 1
    items = [(0, struct.pack("<i", a.slot)), (1, a.account.encode() + b"\0")]
    if a.credential:
        items.append((2, a.credential.encode() + b"\0"))
    peer.send([voknet.pack_message(ENTER_DIRECT, 0, 0, a.cls, items)])
    got = wait_for(peer, {OWN_ACTOR, REPLACED}, time.time() + 10)
    if got is not None and got[0][0] == REPLACED:
        print("refused", flush=True)
        return 1
    if got is None:
        print("not entered", flush=True)
        return 1
    net_id, texts, pairs = voknet.unpack_instance(got[1])
    print("entered class %d net id %d" % (got[0][3], net_id), flush=True)
    if a.stay:
        wait_for(peer, set(), time.time() + a.stay)
    peer.send([voknet.pack_message(LOGOUT, 0, 0, 0, [(0, struct.pack("<i", 0)), (1, struct.pack("<i", 0))])])
    if wait_for(peer, {LOGOUT}, time.time() + 10) is None:
        print("logout not answered", flush=True)
        return 1
    print("logged out", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
