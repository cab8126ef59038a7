"""The database server a zone, entry or database-only server links to:
tools/vokdb.py's server (every value decoded and bound, operation ids
mapped to the templates the config registers) served live over the
transport, one sqlite3 file for all connections.

Answers go back with the request's source address (the client the server
asks for). Beyond vokdb.py's messages this role answers:
  42 (actor list): "actor_list" {"sql": SELECT bound with the account,
      "columns": row-form types}: 44 {0 count, 1 offsets, 2 rows}, each row
      the columns, then line state (int), unit and map (u16); none: 45.
  35 (entry check): "actor_in" {"sql": SELECT bound with the actor name,
      "columns": row-form types, "login": n}: 38 {0 the user info, 1 the row,
      three empty texts, 17 zero bytes, the login value}; none: 39 {0 10}.

Config keys: db (sqlite file; ":memory:" when missing), setup (vokdb.py's
setup: "tables" and "ops"), seed (a list of [SQL, [values]] run once at the
start, texts as given), then (scripted extra messages, roadkit)."""
import os
import sqlite3
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import roadkit  # noqa: E402
import vokdb  # noqa: E402
import voknet  # noqa: E402


class LiveServer(vokdb.Server):
    """vokdb.Server whose answers default to the request's source."""

    src = (0, 0)

    def answer(self, msg_id, items, src_ip=0, src_port=0):
        if not src_ip and not src_port:
            src_ip, src_port = self.src
        vokdb.Server.answer(self, msg_id, items, src_ip, src_port)

    def handle(self, msg_id, src_ip, src_port, items):
        self.src = (src_ip, src_port)
        if msg_id == 42:
            return self.actor_list(items)
        if msg_id == 35:
            return self.actor_in(items)
        return vokdb.Server.handle(self, msg_id, src_ip, src_port, items)

    def actor_list(self, items):
        op = self.op("actor_list")
        account = vokdb.decode(vokdb.text_item(items, 2))
        if not isinstance(account, bytes):
            raise vokdb.Refused("account literal is no text")
        rows = self.run(op["sql"], [account]).fetchall()
        if not rows:
            self.answer(45, [])
            return
        offsets, data = [], b""
        for r in rows:
            offsets.append(len(data))
            data += vokdb.row_form(r, op["columns"]) + struct.pack("<iHH", 0, 1, 1)
        self.answer(44, [(0, struct.pack("<i", len(rows))), (1, b"".join(struct.pack("<I", o) for o in offsets)),
                         (2, data)])

    def actor_in(self, items):
        op = self.op("actor_in")
        info = items[0][1] if items else b""
        name = vokdb.decode(vokdb.text_item(items, 2))
        if not isinstance(name, bytes):
            raise vokdb.Refused("name literal is no text")
        row = self.run(op["sql"], [name]).fetchone()
        if row is None:
            self.answer(39, [(0, struct.pack("<i", 10))])
            return
        data = vokdb.row_form(row, op["columns"]) + b"\0\0\0" + bytes(17) + struct.pack("<i", op.get("login", 0))
        self.answer(38, [(0, info), (1, data)])


class State:
    def __init__(self, config):
        self.config = config
        self.db = sqlite3.connect(config.get("db", ":memory:"), check_same_thread=False)
        self.server = LiveServer(self.db, config.get("setup", {}))
        for sql, values in config.get("seed", []):
            self.db.execute(sql, [v.encode() if isinstance(v, str) else v for v in values])
        self.db.commit()


def after_login(state):
    return roadkit.scripted(state.config, "login")


def handle(state, fields, items, say):
    msg_id, src_ip, src_port = fields[0], fields[1], fields[2]
    server = state.server
    server.answers = []
    try:
        server.handle(msg_id, src_ip, src_port, items)
        state.db.commit()
        say("got %d" % msg_id)
    except (vokdb.Refused, sqlite3.Error, IndexError, struct.error) as e:
        state.db.rollback()
        say("refused %d: %s" % (msg_id, e))
    for table, column, value in server.actor_maps:
        say("actor-map %s %s %d" % (table.decode("latin-1"), column.decode(), value))
    server.actor_maps = []
    return server.answers + roadkit.scripted(state.config, msg_id)
