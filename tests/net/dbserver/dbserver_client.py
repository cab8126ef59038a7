#!/usr/bin/env python3
"""A client of vokdbserver written from the message layouts of the
runtime's database requests (frames of tools/voknet.py, values in the
literal form of tools/vokdb.py), over the test game of DBServerGame.h:
operation i is event i of rule space 0.

    dbserver_client.py PORT GAME.ugd [DB.sqlite]
    dbserver_client.py PORT GAME.ugd --stranger | --refusals | --guesses | --abandoned | --store-lost STORE
    dbserver_client.py PORT GAME.ugd --locked PHASE

Runs every request and checks its answer; hostile texts must come back
exactly and touch no other row; a malformed request closes the connection.
With DB.sqlite the rows are also read from the file. Exit 0 when all
checks hold, 1 with one line per failed check."""
import os
import socket
import sqlite3
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
import voknet  # noqa: E402
import vokdb  # noqa: E402

OP_INSERT, OP_UPDATE_N, OP_DELETE_NAME, OP_SEARCH_NAME = 0, 1, 2, 3
HOSTILE = [b"O'Neil", b"x' OR '1'='1", b"a,b", b"a^b", b"NULL", b"'; DROP TABLE t; --",
           "\u4f60\u597d".encode("gbk"), b""]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def i32(v):
    return struct.pack("<i", v)


def text(b):
    return b + b"\0"


class Client:
    def __init__(self, port, data_version, secret=None, admitted=True):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.peer = voknet.Peer(self.sock, False)
        self.pending = []
        self.notices = []
        login = [(0, voknet.PROGRAM_VERSION + b"\0"), (1, data_version + b"\0")]
        if secret is not None:
            login.append((2, secret + b"\0"))
        self.send(1, login)
        reply = self.receive()
        self.login_reply = reply and reply[0][0]
        if admitted:
            check(reply is not None and reply[0][0] == 1, "login answered %r" % (reply and reply[0][0]))

    def send(self, msg_id, items, src=(0x0A000002, 5555)):
        self.peer.send([voknet.pack_message(msg_id, src[0], src[1], 0, items)])

    def receive(self):
        while not self.pending:
            got = self.peer.receive()
            if got is None:
                return None
            self.pending += got
        fields, items, _ = self.pending.pop(0)
        return fields, items

    def ask(self, msg_id, items):
        """The answer; the notices of this connection's own searches that
        come first are kept aside."""
        self.send(msg_id, items)
        while True:
            got = self.receive()
            if got is None or got[0][0] not in (59, 60, 61):
                return got
            self.notices.append(got)


def user(account, name, password):
    return (0, account + b"\0" + name + b"\0" + password + b"\0")


def expect_state(answer, state, what):
    check(answer is not None and answer[0][0] == 39 and answer[1][0][1] == i32(state),
          "%s: wanted 39 with %d, got %r" % (what, state, answer))


def search(c, name):
    a = c.ask(53, [(0, b"\0"), (1, i32(5)), (2, i32(0)), (3, i32(50)), (4, i32(OP_SEARCH_NAME)),
                   (5, text(vokdb.encode(name))), (6, i32(0)), (7, i32(0))])
    (msg_id, _, _, _), items = a
    n = struct.unpack("<i", items[3][1])[0]
    rows = []
    if n > 0:
        offsets = struct.unpack("<%dI" % n, items[4][1])
        data = items[5][1]
        check(struct.unpack("<I", items[6][1])[0] == len(data), "search: data size item")
        for o in offsets:
            end = data.index(b"\0", o)
            rows.append((data[o:end], struct.unpack_from("<i", data, end + 1)[0]))
    return rows


def stranger(port, data_version, secret):
    """A peer without the link secret (or with a wrong one): its login is
    refused with an answer (2), and its first request closes the connection
    unanswered."""
    wrong = None if secret is None else secret + b"x"
    for given in (None, wrong, secret[:-1] if secret else None):
        c = Client(port, data_version, given, admitted=False)
        check(c.login_reply == 2, "a login without the secret answered %r" % c.login_reply)
        c.send(47, [(0, text(b"O'Neil")), (1, i32(4)), (2, text(b"O'Neil")), (3, b"\x01\x02\x03\x04"),
                    (4, i32(42))])
        check(c.receive() is None, "a stranger's request was answered")
    for f in failures:
        print(f)
    return 1 if failures else 0


def answer_within(c, seconds):
    """The next answer, or None when none comes in time: a refusal the
    server keeps to itself would leave the asking server waiting."""
    c.sock.settimeout(seconds)
    try:
        return c.receive()
    except socket.timeout:
        return None
    finally:
        c.sock.settimeout(30)


def refusals(port, data_version, secret):
    """Requests the server refuses, each answered in the form its asker
    waits for, while another connection is served as before."""
    c = Client(port, data_version, secret)
    other = Client(port, data_version, secret)
    cases = [
        ("a search of no search operation", 53,
         [(0, b"\0"), (1, i32(77)), (2, i32(0)), (3, i32(5)), (4, i32(424242)), (5, text(b"")),
          (6, i32(0x0100007F)), (7, i32(4321))],
         lambda a: a[0][0] == 53 and [v for _, v in a[1]] == [i32(77), i32(0x0100007F), i32(4321), i32(0)]),
        ("a delete of no actor", 40, [(0, i32(3)), (0, text(b"'nobody'"))],
         lambda a: a[0][0] == 39 and a[1][0][1] == i32(47)),
        ("a new actor whose list does not parse", 36,
         [user(b"acc", b"x", b"secret"), (0, i32(2)), (0, text(b"'x,1"))],
         lambda a: a[0][0] == 39 and a[1][0][1] == i32(49)),
        ("an actor list of another account", 42, [user(b"acc", b"", b"secret"), (1, i32(5)), (2, text(b"'bob'"))],
         lambda a: a[0][0] == 39 and a[1][0][1] == i32(49)),
    ]
    for what, msg_id, items, good in cases:
        c.send(msg_id, items)
        a = answer_within(c, 10)
        check(a is not None and good(a), "%s: answered %r" % (what, a))
        check(a is None or a[0][1:3] == (0x0A000002, 5555), "%s: the answer keeps the client's address" % what)
        b = other.ask(47, [(0, text(b"nobody")), (1, i32(4)), (2, text(b"nobody")), (3, b"\x01\x02\x03\x04"),
                           (4, i32(42))])
        check(b is not None and b[0][0] == 47 and b[1][3][1] == i32(0),
              "%s: the other connection's request answered %r" % (what, b))
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


def store_lost(port, data_version, secret, store):
    """The store made read-only, then deleted, under the running server: no
    new actor is confirmed that it did not keep, while another connection
    goes on reading what is there."""
    c = Client(port, data_version, secret)
    other = Client(port, data_version, secret)

    def make(name):
        hero = [name, 4, 1.5, 1, 1, 2, 3, 0, b"n", b"t0", None]
        c.send(36, [user(b"acc", name, b"secret"), (0, i32(2)), (0, text(vokdb.encode_list(hero)))])
        return answer_within(c, 10)

    def listed():
        a = other.ask(42, [user(b"acc", b"", b"secret"), (1, i32(5)), (2, text(b"'acc'"))])
        return struct.unpack("<i", a[1][0][1])[0] if a and a[0][0] == 44 else 0

    def refused(a, what):
        check(a is not None and a[0][0] == 39 and a[1][0][1] == i32(49), "%s: answered %r" % (what, a))

    a = make(b"ann")
    check(a is not None and a[0][0] == 17, "a new actor with the store whole: %r" % (a,))
    os.chmod(store, 0o400)
    refused(make(b"bea"), "a new actor on a read-only store")
    c.send(55, [(0, i32(OP_INSERT)), (1, text(vokdb.encode_list([b"it", 1, 0.5, 1, 1, 2, 3, b"n"]))),
                (2, text(b"X_X")), (3, b"\0"), (4, b"\0")])
    check(search(c, b"it") == [], "an insert on a read-only store was kept")
    check(listed() == 1, "the other connection lists what is kept")
    os.chmod(store, 0o600)
    a = make(b"bea")
    check(a is not None and a[0][0] == 17, "a new actor once the store is writable again: %r" % (a,))
    os.unlink(store)
    refused(make(b"cid"), "a new actor on a deleted store")
    a = other.ask(47, [(0, text(b"ann")), (1, i32(4)), (2, text(b"ann")), (3, b"\x01\x02\x03\x04"), (4, i32(1))])
    check(a is not None and a[0][0] == 47, "the other connection is served: %r" % (a,))
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


def arrived(c):
    """The answers already there, without waiting for more."""
    c.sock.setblocking(False)
    try:
        while True:
            got = c.peer.receive()
            if got is None:
                break
            c.pending += got
    except (BlockingIOError, InterruptedError):
        pass
    finally:
        c.sock.setblocking(True)
        c.sock.settimeout(30)
    return len(c.pending)


def guesses(port, data_version, secret):
    """Another connection served while a password is hashed; then wrong
    passwords sent together (the server's ini: two free failures, then
    100 ms doubling, refused from the sixth): later guesses wait, the last
    are refused unhashed, and so is the right password for a while."""
    c = Client(port, data_version, secret)
    other = Client(port, data_version, secret)
    # Account "slow" hashes at the full round count: while its check runs,
    # another connection goes on being served, request after request.
    c.send(42, [user(b"slow", b"", b"guess"), (1, i32(5)), (2, text(b"'slow'"))], src=(0x0A000003, 5555))
    line = [(0, text(b"nobody")), (1, i32(4)), (2, text(b"nobody")), (3, b"\x01\x02\x03\x04"), (4, i32(42))]
    # The first answer to the other connection must come before the hash's:
    # a full-count hash takes tens of milliseconds even in an uninstrumented
    # build, one loopback round trip far less. Further round trips are not
    # held to that: under load they may outlast a fast hash.
    b = other.ask(47, line)
    check(b is not None and b[0][0] == 47, "the other connection answered %r" % (b,))
    check(arrived(c) == 0, "the other connection waited for a password's hash")
    for _ in range(4):
        b = other.ask(47, line)
        check(b is not None and b[0][0] == 47, "the other connection answered %r" % (b,))
    a = answer_within(c, 30)
    check(a is not None and a[0][0] == 39 and a[1][0][1] == i32(10), "the slow guess: %r" % (a,))
    wrong = [user(b"acc", b"", b"guess"), (1, i32(5)), (2, text(b"'acc'"))]
    for _ in range(8):
        c.send(42, wrong)
    states = []
    for _ in range(8):
        a = answer_within(c, 20)
        states.append(struct.unpack("<i", a[1][0][1])[0] if a and a[0][0] == 39 else a)
    check(sorted(states) == [10] * 6 + [26] * 2, "the guesses answered %r" % states)
    c.send(42, [user(b"acc", b"", b"secret"), (1, i32(5)), (2, text(b"'acc'"))])
    a = answer_within(c, 20)
    check(a is not None and a[0][0] == 39 and a[1][0][1] == i32(26), "the right password while refused: %r" % (a,))
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


def abandoned(port, data_version, secret):
    """Password checks sent and abandoned: one connection gets 64 places in
    the queue and its further checks are answered "busy" (26) at once;
    connections that send their checks and close leave nothing to hash, so
    a real login is answered while they come and go. Accounts "slow" (at
    the full round count, so unknown accounts hash as slowly) and "acc"
    exist."""
    def flood(c, first):
        # Each check of another account and address: no limit of the
        # limiter holds them back, only the queue's bounds.
        c.send(42, [user(b"slow", b"", b"guess"), (1, i32(5)), (2, text(b"'slow'"))], src=(first, 5555))
        for i in range(1, 256):
            name = b"nobody%d" % i
            c.send(42, [user(name, b"", b"guess"), (1, i32(5)), (2, text(b"'" + name + b"'"))],
                   src=(first + i, 5555))

    c = Client(port, data_version, secret)
    flood(c, 0x0A010000)
    busy = 0
    for _ in range(256 - 64):
        a = answer_within(c, 60)
        if a is None or a[0][0] != 39 or a[1][0][1] != i32(26):
            check(False, "a check over the connection's share answered %r" % (a,))
            break
        busy += 1
    c.sock.close()
    for n in range(8):
        d = Client(port, data_version, secret)
        flood(d, 0x0B000000 + n * 0x10000)
        d.sock.close()
    real = Client(port, data_version, secret)
    real.send(42, [user(b"acc", b"", b"secret"), (1, i32(5)), (2, text(b"'acc'"))], src=(0x0C000001, 5555))
    a = answer_within(real, 120)
    check(a is not None and a[0][0] == 45, "the real login among abandoned checks: %r" % (a,))
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


def locked(port, data_version, secret, phase):
    """Account "acc" (password "secret") refused, then lifted by the
    operator (vokdbserver --unlock between the phases). 1: wrong passwords
    from 10.0.0.2 until the refusal (26). 2, once the account is lifted: the
    right one from another address is taken, from 10.0.0.2 still refused.
    3, once the address is lifted too: taken from 10.0.0.2."""
    c = Client(port, data_version, secret)
    near, far = (0x0A000002, 5555), (0x0A000009, 5555)

    def login(password, src):
        c.send(42, [user(b"acc", b"", password), (1, i32(5)), (2, text(b"'acc'"))], src=src)
        a = answer_within(c, 60)
        return None if a is None else a[0][0] if a[0][0] != 39 else struct.unpack("<i", a[1][0][1])[0]

    if phase == 1:
        states = [login(b"guess", near) for _ in range(12)]
        check(states[-1] == 26, "wrong passwords answered %r" % states)
    elif phase == 2:
        a = login(b"secret", far)
        check(a == 45, "the right password once the account is lifted: %r" % a)
        a = login(b"secret", near)
        check(a == 26, "the right password from the address still refused: %r" % a)
    else:
        a = login(b"secret", near)
        check(a == 45, "the right password once the address is lifted: %r" % a)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


def main(argv):
    port, ugd = int(argv[1]), argv[2]
    db_path = argv[3] if len(argv) > 3 else None
    with open(ugd, "rb") as f:
        data_version = f.read(26)[10:26].rstrip(b"\0")
    secret = os.environ.get("VOK_LINK_SECRET")
    secret = secret.encode() if secret is not None else None
    if len(argv) > 3 and argv[3] == "--stranger":
        return stranger(port, data_version, secret)
    if len(argv) > 3 and argv[3] == "--guesses":
        return guesses(port, data_version, secret)
    if len(argv) > 4 and argv[3] == "--locked":
        return locked(port, data_version, secret, int(argv[4]))
    if len(argv) > 3 and argv[3] == "--abandoned":
        return abandoned(port, data_version, secret)
    if len(argv) > 3 and argv[3] == "--refusals":
        return refusals(port, data_version, secret)
    if len(argv) > 4 and argv[3] == "--store-lost":
        return store_lost(port, data_version, secret, argv[4])
    c = Client(port, data_version, secret)

    # Accounts and actors.
    expect_state(c.ask(42, [user(b"acc", b"", b"wrong"), (1, i32(5)), (2, text(b"'acc'"))]), 10, "42 wrong")
    a = c.ask(42, [user(b"acc", b"", b"secret"), (1, i32(5)), (2, text(b"'acc'"))])
    check(a[0][0] == 45, "42 without actors: %r" % (a,))
    check(a[0][1:3] == (0x0A000002, 5555), "answers keep the client's address")
    hero = [b"O'Neil", 4, 1.5, 1, 1, 2, 3, 0, b"n,o^te", b"t0", None]
    new_actor = [user(b"acc", b"O'Neil", b"secret"), (0, i32(2)), (0, text(vokdb.encode_list(hero)))]
    expect_state(c.ask(36, [user(b"acc", b"O'Neil", b"wrong")] + new_actor[1:]), 10, "36 wrong")
    a = c.ask(36, new_actor)
    check(a[0][0] == 17, "36 answered %r" % (a[0],))
    enter = [user(b"acc", b"O'Neil", b"secret"), (0, i32(6)), (0, text(b"'O''Neil'")), (1, i32(9))]
    expect_state(c.ask(35, [user(b"acc", b"O'Neil", b"bad")] + enter[1:]), 10, "35 wrong")
    a = c.ask(35, enter)
    check(a[0][0] == 37 and a[1][1][1].startswith(b"O'Neil\0") and a[1][1][1].endswith(i32(9)), "35 new: %r" % (a,))
    a = c.ask(35, enter)
    check(a[0][0] == 38, "35 again: %r" % (a[0],))
    a = c.ask(42, [user(b"acc", b"", b"secret"), (1, i32(5)), (2, text(b"'acc'"))])
    check(a[0][0] == 44 and a[1][0][1] == i32(1), "42 with an actor: %r" % (a,))
    c.send(46, [(0, i32(0)), (1, text(b"3")), (2, text(b"4")), (3, text(b"1,3,4,1")), (4, text(b"acc"))])
    line = [(0, text(b"O'Neil")), (1, i32(4)), (2, text(b"O'Neil")), (3, b"\x01\x02\x03\x04"), (4, i32(42))]
    a = c.ask(47, line)
    check(a[0][0] == 47 and a[1][1][1] == b"\x01\x02\x03\x04" and a[1][3][1] == i32(1), "47 online: %r" % (a,))

    # Instances with hostile texts: each comes back exactly.
    for n, name in enumerate(HOSTILE):
        values = [name, n, 0.5, 1, n, n, n, b"note"]
        c.send(55, [(0, i32(OP_INSERT)), (1, text(vokdb.encode_list(values))), (2, text(b"X_X")), (3, b"\0"),
                    (4, b"\0")])
    for n, name in enumerate(HOSTILE):
        check(search(c, name) == [(name, n)], "search %r: %r" % (name, search(c, name)))
    c.send(56, [(0, i32(OP_UPDATE_N)), (1, text(vokdb.encode_list([500, HOSTILE[1]]))), (2, b"\0"), (2, b"\0")])
    c.send(58, [(0, i32(OP_DELETE_NAME)), (1, text(vokdb.encode(HOSTILE[0]))), (2, b"\0"), (3, b"\0")])
    check(search(c, HOSTILE[0]) == [], "deleted row gone")
    kinds = [n[0][0] for n in c.notices]
    check(kinds == [60, 61], "notices of the open search: %r" % kinds)
    if kinds == [60, 61]:
        check(c.notices[0][1][1][1] == b"n=500\0", "change text %r" % c.notices[0][1][1][1])
    check(search(c, HOSTILE[1]) == [(HOSTILE[1], 500)], "updated row changed")
    for n, name in enumerate(HOSTILE[2:], start=2):
        check(search(c, name) == [(name, n)], "row %r untouched" % name)
    c.send(54, [(0, i32(5))])
    # The actor leaves (an actor in the world is never deleted), then goes.
    c.send(46, [(0, i32(1)), (1, text(b"3")), (2, text(b"4")), (3, text(b"0,3,4,1"))])
    a = c.ask(47, line)
    check(a[0][0] == 47 and a[1][3][1] == i32(0), "47 offline: %r" % (a,))
    a = c.ask(40, [(0, i32(3)), (0, text(b"'O''Neil'"))])
    check(a[0][0] == 41 and a[1][0][1] == b"O'Neil\0", "40: %r" % (a,))

    if db_path:
        db = sqlite3.connect(db_path)
        tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'")]
        item = [t for t in tables if t.endswith("Item0")]
        check(len(item) == 1, "tables: %r" % tables)
        if item:
            names = sorted(r[0] for r in db.execute('SELECT "name" FROM "%s"' % item[0]))
            check(names == sorted(HOSTILE[1:]), "stored names: %r" % names)
        db.close()

    # A request whose items do not have their sizes closes the connection.
    c.send(53, [(0, b"\0\0\0\0")])
    check(c.receive() is None, "a malformed request closes the connection")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
