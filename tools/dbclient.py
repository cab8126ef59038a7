#!/usr/bin/env python3
"""A client of vokdbserver for the road game (tools/make_road_game.py
--stored), written from the message layouts of docs/DBSERVER.md: it makes
an actor for an account, enters it and lists the account's actors, saying
what each answer was.

    dbclient.py PORT GAME.ugd ACCOUNT NAME
    dbclient.py --make PORT GAME.ugd ACCOUNT NAME [VALUE...]
    dbclient.py --list PORT GAME.ugd ACCOUNT

The account's password is never an argument (other users of the machine
can read a command line): it is taken from VOK_DB_PASSWORD, else asked for
at the terminal, else read as the first line of standard input.

--make only makes the actor (an actor never entered, as a server's new-
actor request leaves it); the VALUEs are its stored slots in the class's
order, "@name" standing for the name (integers, or floats with a point;
default "@name 0": the road game's name and actor id, which the server
numbers). --list prints the account's actors as the
database keeps them, one line each: "actor NAME line L unit U map M" and
the row's stored values in hex (what a server reads back at the next
entry); nothing is entered or changed. The name is found in the row by the
actor class's stored slots, read from the game's description (a *.json
beside GAME.ugd that lists it, as the game makers write); without one the
row is taken to start with the name.

The account must exist (vokdbserver --add-account). The link secret the
server's ini names is taken from VOK_LINK_SECRET, or else from the file
link.secret beside GAME.ugd (scripts/run-dbserver.sh writes it there).
Exit 0 when every request was answered as a working server answers it.
"""
import getpass
import json
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vokdb  # noqa: E402
import voknet  # noqa: E402

# Refusals of 39 by their code.
REFUSED = {10: "wrong password", 26: "busy, or too many wrong passwords for a while", 44: "no name", 45: "name taken",
           47: "no such actor", 49: "refused (see the server's log)"}


def i32(v):
    return struct.pack("<i", v)


def text(b):
    return b + b"\0"


class Client:
    def __init__(self, port, data_version, secret):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.peer = voknet.Peer(self.sock, False)
        self.pending = []
        self.send(1, [(0, voknet.PROGRAM_VERSION + b"\0"), (1, data_version + b"\0"), (2, secret + b"\0")])
        reply = self.receive()
        if reply is None or reply[0][0] != 1:
            raise SystemExit("dbclient.py: the server did not take the connection (is the link secret its own?)")

    def send(self, msg_id, items):
        self.peer.send([voknet.pack_message(msg_id, 0x7F000001, 5555, 0, items)])

    def receive(self):
        while not self.pending:
            got = self.peer.receive()
            if got is None:
                return None
            self.pending += got
        fields, items, _ = self.pending.pop(0)
        return fields, items

    def ask(self, msg_id, items):
        self.send(msg_id, items)
        while True:
            got = self.receive()
            # Notices of searches are not answers.
            if got is None or got[0][0] not in (59, 60, 61):
                return got


def refusal(answer):
    if answer is None:
        return "no answer (the connection closed)"
    if answer[0][0] == 39:
        code = struct.unpack("<i", answer[1][0][1])[0]
        return "refused: %s (39 %d)" % (REFUSED.get(code, "code"), code)
    return "answered %d" % answer[0][0]


# Data types of a slot whose row form is not 4 bytes.
TYPE_BOOL, TYPE_TEXT, TYPE_ABSENT = 28, 31, 2
STORE_NONE = 169


def actor_layout(ugd):
    """The actor class's stored slots as the server's rows hold them, in slot
    order: (slot, type) each, and the name's slot; read from the game's
    description beside GAME.ugd (the JSON the game makers write and
    make_gamedata.py reads). None without one: the row is then taken to
    start with the name, as the road game's does."""
    folder, base = os.path.split(os.path.abspath(ugd))
    try:
        names = sorted(n for n in os.listdir(folder) if n.endswith(".json"))
    except OSError:
        return None
    for n in names:
        try:
            with open(os.path.join(folder, n), encoding="utf-8") as f:
                files = json.load(f).get("files", [])
            ugds = [f for f in files if f.get("type") == "ugd" and f.get("name") == base]
            if not ugds:
                continue
            ugr = next(f for f in files if f.get("type") == "ugr" and f.get("name") in ugds[0].get("names", []))
            return stored_slots(ugr)
        except (OSError, ValueError, AttributeError, StopIteration, TypeError, KeyError, IndexError):
            continue
    return None


def stored_slots(ugr):
    attrs = ugr.get("attributes", [])
    by_name = {a["name"]: n for n, a in enumerate(attrs) if "name" in a}
    actor_class, name_slot = ugr["actor"][0], ugr["actor"][1]
    types, stores = {}, {}
    for a in ugr["classes"][actor_class].get("attributes", []):
        at = a.get("index", 0)
        at = by_name[at] if isinstance(at, str) else int(at)
        for p in range(at, at + (a.get("length", 0) or 1)):
            types[p] = a.get("type", attrs[at].get("type", 29) if at < len(attrs) else 29)
            stores[p] = a.get("store", STORE_NONE)
    stored = [(p, types[p]) for p in sorted(types)
              if types[p] != TYPE_ABSENT and isinstance(stores[p], int) and stores[p] > STORE_NONE]
    return stored, name_slot


def row_name(row, layout):
    """The actor's name in a row's stored part (empty where it cannot be
    read)."""
    if layout is None:
        return row.split(b"\0", 1)[0]
    stored, name_slot = layout
    at = 0
    for slot, kind in stored:
        if kind == TYPE_TEXT:
            end = row.find(b"\0", at)
            if end < 0:
                return b""
            if slot == name_slot:
                return row[at:end]
            at = end + 1
        else:
            at += 1 if kind == TYPE_BOOL else 4
    # A name the actor table does not keep as a column follows the slots.
    end = row.find(b"\0", at)
    return row[at:end] if end >= 0 else b""


def print_actors(answer, layout=None):
    """44's rows: per actor its stored slots in slot order (as the game's
    class lays them out, see actor_layout), then int line state, u16 unit,
    u16 map."""
    count = struct.unpack("<i", answer[1][0][1])[0]
    offsets = struct.unpack("<%dI" % count, answer[1][1][1])
    data = answer[1][2][1]
    for n, start in enumerate(offsets):
        end = offsets[n + 1] if n + 1 < count else len(data)
        row = data[start:end]
        line, unit, map_id = struct.unpack("<iHH", row[-8:])
        name = row_name(row[:-8], layout).decode("gbk", "replace")
        print("actor %s line %d unit %d map %d row %s" % (name, line, unit, map_id, row[:-8].hex()))


def read_password(account):
    given = os.environ.get("VOK_DB_PASSWORD")
    if given is not None:
        return given.encode()
    if sys.stdin.isatty():
        return getpass.getpass("password of %s: " % account.decode("utf-8", "replace")).encode()
    line = sys.stdin.readline()
    if not line:
        raise SystemExit("dbclient.py: no password: set VOK_DB_PASSWORD or give it on standard input")
    return line.rstrip("\r\n").encode()


def main(argv):
    # What the tool does and takes, asked for by hand.
    if any(a in ("-h", "--help") for a in argv[1:]):
        print(__doc__.strip())
        return 0
    mode = None
    if len(argv) > 1 and argv[1] in ("--make", "--list"):
        mode = argv.pop(1)
    values = ["@name", 0]
    if mode == "--make" and len(argv) > 5:
        try:
            values = [v if v == "@name" else float(v) if "." in v else int(v) for v in argv[5:]]
        except ValueError:
            print("dbclient.py: a value after the name is an integer or a float with a point", file=sys.stderr)
            return 2
        del argv[5:]
    if len(argv) != (4 if mode == "--list" else 5):
        print(__doc__, file=sys.stderr)
        return 2
    port, ugd, account = int(argv[1]), argv[2], argv[3].encode()
    name = argv[4].encode() if len(argv) > 4 else b""
    password = read_password(account)
    with open(ugd, "rb") as f:
        data_version = f.read(26)[10:26].rstrip(b"\0")
    secret = os.environ.get("VOK_LINK_SECRET")
    if secret is not None:
        secret = secret.encode()
    else:
        path = os.path.join(os.path.dirname(os.path.abspath(ugd)), "link.secret")
        try:
            with open(path, "rb") as f:
                secret = f.read().strip()
        except OSError:
            raise SystemExit("dbclient.py: no link secret: set VOK_LINK_SECRET or write it into %s" % path)
    c = Client(port, data_version, secret)
    user = (0, account + b"\0" + name + b"\0" + password + b"\0")
    if mode == "--list":
        a = c.ask(42, [(0, account + b"\0\0" + password + b"\0"), (1, i32(5)), (2, text(vokdb.encode(account)))])
        if a is None or a[0][0] not in (44, 45):
            print("list: %s" % refusal(a))
            return 1
        if a[0][0] == 44:
            print_actors(a, actor_layout(ugd))
        return 0
    ok = True
    # 36: a new actor, its stored slots in order (name, then an actor id of
    # 0 for the server to number).
    a = c.ask(36, [user, (0, i32(2)), (0, text(vokdb.encode_list([name if v == "@name" else v for v in values])))])
    if a is not None and a[0][0] == 17:
        print("made %s" % name.decode())
    else:
        print("make %s: %s" % (name.decode(), refusal(a)))
        ok = False
    if mode == "--make":
        return 0 if ok else 1
    # 35: entering it.
    a = c.ask(35, [user, (0, i32(6)), (0, text(vokdb.encode(name))), (1, i32(1))])
    if a is not None and a[0][0] in (37, 38):
        print("entered %s%s" % (name.decode(), " for the first time" if a[0][0] == 37 else ""))
    else:
        print("enter %s: %s" % (name.decode(), refusal(a)))
        ok = False
    # 42: the account's actors.
    a = c.ask(42, [(0, account + b"\0\0" + password + b"\0"), (1, i32(5)), (2, text(vokdb.encode(account)))])
    if a is not None and a[0][0] in (44, 45):
        count = struct.unpack("<i", a[1][0][1])[0] if a[0][0] == 44 else 0
        print("%s has %d actor%s" % (account.decode(), count, "" if count == 1 else "s"))
    else:
        print("list: %s" % refusal(a))
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
