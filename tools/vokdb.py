#!/usr/bin/env python3
"""A database server peer for the runtime's database requests, written from
the message layouts alone and backed by sqlite3. Every value that arrives in
a value list is decoded by the literal rules below and bound as a statement
parameter; no text of a message is ever run as SQL.

Messages are those of tools/voknet.py (20-byte header, items of key, length
and bytes), read from a file back to back; the answers are written the same
way.

Literals (one value of a value list):
  NULL                  no value
  'text'                a text; a quote inside is doubled; bytes, not
                        characters (texts are GBK)
  -12 / 4000000000      an integer, kept as its 32 bits
  0.25 / -3.5           a float, plain decimal, never an exponent
Lists split at the commas outside quotes. Names never come from a message.

Setup (JSON) registers what the test allows:
  "tables": {"NAME": "COLUMN DEFINITIONS"}   created when missing
  "ops": {"OPID": {"sql": TEMPLATE, ...}}    per operation id of messages 55,
        56, 58, 53; "save" (46), "new_actor" (36), "actor_in" (35),
        "actor_list" (42), "del_actor" (40), "line_info" (47) by name.
    A TEMPLATE holds one "?" per value the message carries, in order.
    Searches (53): "columns": row-form types in order (bool, int, float,
      text); LIMIT and OFFSET are bound after the values.
    "rows": a SELECT (bound with the message's last "rows_args" values, all
      when missing) whose rows are sent as the row block of a notice before
      an update (60) or a delete (61) runs; "search": the search id they go
      to; "columns": their row-form types; "changes": the column names of an
      update's leading values, for its change text.
    "notify_insert": {"search": ID, "select": SQL bound with the new rowid}
      answers an insert with 59: the search id, the rowid, the row's values
      as a value list.
    "answer": a SELECT for 47 (bound with the name) whose first value is
      answered.
The actor-map query of 55 and 56 must have the one fixed shape
  SELECT line_state,unit_id,map_id,COLUMN FROM [TABLE] WHERE COLUMN=INTEGER
else the message is refused; a matching one is only recorded, never run.

Usage:
  vokdb.py run DB SETUP.json IN.bin OUT.bin   serves the requests of IN.bin;
                                              refusals go to stderr, exit 1
  vokdb.py tables DB                          "TABLE ROWS" per line
  vokdb.py dump DB TABLE                      the rows as value lists
  vokdb.py codec IN.txt OUT.txt DUMP.bin      reads value lists, each ended
                                              by a NUL (no text holds one),
                                              writes each encoded again and a
                                              typed dump: per value a kind
                                              byte (0 NULL, 2 int, 3 float,
                                              4 text), int32, float32 or u32
                                              length and bytes
"""
import json
import os
import re
import sqlite3
import struct
import sys
from decimal import Decimal

import toolhelp

toolhelp.answer_help(__doc__, __name__)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import voknet  # noqa: E402

INT_RE = re.compile(rb"-?[0-9]+\Z")
FLOAT_RE = re.compile(rb"-?[0-9]*\.[0-9]*\Z")
ACTMAP_RE = re.compile(rb"SELECT line_state,unit_id,map_id,([A-Za-z_][A-Za-z0-9_]*) FROM \[([^\]\x00-\x1f'\"`]+)\] "
                       rb"WHERE \1=(-?[0-9]+)\Z")


class Refused(ValueError):
    pass


def split_fields(data):
    """The fields of a value list, each with its quotes."""
    fields = []
    if not data:
        return fields
    at = 0
    while True:
        start = at
        if at < len(data) and data[at:at + 1] == b"'":
            at += 1
            while True:
                if at >= len(data):
                    raise Refused("unterminated quote")
                if data[at:at + 1] == b"'":
                    if data[at + 1:at + 2] == b"'":
                        at += 2
                        continue
                    at += 1
                    break
                at += 1
            if at < len(data) and data[at:at + 1] != b",":
                raise Refused("text after a closing quote")
        else:
            while at < len(data) and data[at:at + 1] != b",":
                if data[at:at + 1] == b"'":
                    raise Refused("quote inside a bare field")
                at += 1
        fields.append(data[start:at])
        if at >= len(data):
            return fields
        at += 1
        if at == len(data):
            fields.append(b"")
            return fields


def decode(field):
    if field == b"NULL":
        return None
    if field[:1] == b"'":
        if len(field) < 2 or field[-1:] != b"'":
            raise Refused("bad text literal")
        inner = field[1:-1]
        if b"\0" in inner:
            raise Refused("NUL in a text")
        out = bytearray()
        i = 0
        while i < len(inner):
            c = inner[i:i + 1]
            if c == b"'":
                if inner[i + 1:i + 2] != b"'":
                    raise Refused("lone quote inside a text")
                i += 1
            out += c
            i += 1
        return bytes(out)
    if INT_RE.match(field):
        n = int(field)
        if n < -2 ** 31 or n > 2 ** 32 - 1:
            raise Refused("integer out of 32 bits")
        return n - 2 ** 32 if n >= 2 ** 31 else n
    if FLOAT_RE.match(field) and any(ch in b"0123456789" for ch in field):
        return float(field)
    raise Refused("no literal: %r" % field[:40])


def encode(v):
    if v is None:
        return b"NULL"
    if isinstance(v, bool):
        return b"1" if v else b"0"
    if isinstance(v, int):
        return str(v).encode()
    if isinstance(v, float):
        text = format(Decimal(repr(v)), "f")
        if "." not in text:
            text += ".0"
        return text.encode()
    if isinstance(v, str):
        v = v.encode("gbk")
    if b"\0" in v:
        raise Refused("NUL in a text")
    return b"'" + v.replace(b"'", b"''") + b"'"


def encode_list(values):
    return b",".join(encode(v) for v in values)


def decode_list(data):
    return [decode(f) for f in split_fields(data)]


def text_item(items, at):
    if at >= len(items) or not items[at][1].endswith(b"\0") or b"\0" in items[at][1][:-1]:
        raise Refused("item %d is no text" % at)
    return items[at][1][:-1]


def int_item(items, at):
    if at >= len(items) or len(items[at][1]) != 4:
        raise Refused("item %d is no 4-byte integer" % at)
    return struct.unpack("<i", items[at][1])[0]


def row_form(row, columns):
    out = bytearray()
    for v, kind in zip(row, columns):
        if kind == "bool":
            out += struct.pack("<B", 1 if v else 0)
        elif kind == "text":
            b = v if isinstance(v, bytes) else (b"" if v is None else str(v).encode("gbk"))
            out += b + b"\0"
        elif kind == "float":
            out += struct.pack("<f", float(v or 0))
        else:
            out += struct.pack("<I", int(v or 0) & 0xFFFFFFFF)
    return bytes(out)


def row_block(rows, columns):
    offsets, data = [], b""
    for r in rows:
        offsets.append(len(data))
        data += row_form(r, columns)
    return b"".join(struct.pack("<I", o) for o in offsets), data


class Server:
    def __init__(self, db, setup):
        self.db = db
        self.ops = setup.get("ops", {})
        self.answers = []
        self.refused = 0
        self.actor_maps = []
        for name, columns in setup.get("tables", {}).items():
            db.execute('CREATE TABLE IF NOT EXISTS "%s" (%s)' % (name, columns))

    def op(self, key):
        if str(key) not in self.ops:
            raise Refused("operation %s is not registered" % key)
        return self.ops[str(key)]

    def run(self, sql, values):
        if sql.count("?") != len(values):
            raise Refused("%d values for %d parameters" % (len(values), sql.count("?")))
        return self.db.execute(sql, values)

    def check_actor_map(self, query):
        if not query:
            return
        m = ACTMAP_RE.match(query)
        if not m:
            raise Refused("actor-map query of another shape")
        self.actor_maps.append((m.group(2), m.group(1), int(m.group(3))))

    def notice_rows(self, op, values):
        if "rows" not in op:
            return None
        k = op.get("rows_args", len(values))
        args = values[len(values) - k:] if k else []
        return self.run(op["rows"], args).fetchall()

    def answer(self, msg_id, items, src_ip=0, src_port=0):
        self.answers.append(voknet.pack_message(msg_id, src_ip, src_port, 0, items))

    def send_block(self, msg_id, op, head_items, rows):
        offsets, data = row_block(rows, op["columns"])
        items = head_items + [(len(head_items), struct.pack("<I", len(rows)))]
        if rows:
            items += [(len(items), offsets), (len(items) + 1, data)]
        self.answer(msg_id, items)

    def handle(self, msg_id, src_ip, src_port, items):
        if msg_id == 55:
            op = self.op(int_item(items, 0))
            values = decode_list(text_item(items, 1))
            self.check_actor_map(text_item(items, 3))
            cur = self.run(op["sql"], values)
            n = op.get("notify_insert")
            if n:
                row = self.db.execute(n["select"], [cur.lastrowid]).fetchone()
                self.answer(59, [(0, struct.pack("<i", n["search"])), (1, struct.pack("<i", cur.lastrowid)),
                                 (2, encode_list(row) + b"\0")])
        elif msg_id == 56:
            op = self.op(int_item(items, 0))
            values = decode_list(text_item(items, 1))
            self.check_actor_map(text_item(items, 2))
            rows = self.notice_rows(op, values)
            self.run(op["sql"], values)
            if rows is not None:
                changes = b",".join(c.encode() + b"=" + encode(v) for c, v in zip(op["changes"], values))
                self.send_block(60, op, [(0, struct.pack("<i", op["search"])), (1, changes + b"\0")], rows)
        elif msg_id == 58:
            op = self.op(int_item(items, 0))
            values = decode_list(text_item(items, 1))
            rows = self.notice_rows(op, values)
            self.run(op["sql"], values)
            if rows is not None:
                self.send_block(61, op, [(0, struct.pack("<i", op["search"]))], rows)
        elif msg_id == 53:
            if len(items[0][1]) != 1:
                raise Refused("cache flag of %d bytes" % len(items[0][1]))
            sid, start, most, request = (int_item(items, k) for k in (1, 2, 3, 4))
            op = self.op(request)
            values = decode_list(text_item(items, 5))
            ip, port = int_item(items, 6), int_item(items, 7)
            rows = self.run(op["sql"] + " LIMIT ? OFFSET ?", values + [most, start]).fetchall()
            head = [(0, struct.pack("<i", sid)), (1, struct.pack("<i", ip)), (2, struct.pack("<i", port)),
                    (3, struct.pack("<i", len(rows)))]
            if rows:
                offsets, data = row_block(rows, op["columns"])
                head += [(4, offsets), (5, data), (6, struct.pack("<I", len(data)))]
            self.answer(53, head)
        elif msg_id == 54:
            pass
        elif msg_id == 46:
            op = self.op("save")
            values = decode_list(text_item(items, 3))
            self.run(op["sql"], values)
        elif msg_id == 36:
            op = self.op("new_actor")
            self.run(op["sql"], decode_list(text_item(items, 2)))
        elif msg_id in (35, 42, 40):
            key = {35: "actor_in", 42: "actor_list", 40: "del_actor"}[msg_id]
            literal = text_item(items, {35: 2, 42: 2, 40: 1}[msg_id])
            name = decode(literal)
            if not isinstance(name, bytes):
                raise Refused("name literal is no text")
            self.run(self.op(key)["sql"], [name])
            if msg_id == 40:
                self.answer(41, [(0, name + b"\0")])
        elif msg_id == 47:
            name = text_item(items, 0)
            handle = items[3][1]
            slot = int_item(items, 4)
            row = self.run(self.op("line_info")["answer"], [name]).fetchone()
            value = int(row[0]) if row else 0
            self.answer(47, [(0, name + b"\0"), (1, handle), (2, struct.pack("<i", slot)),
                             (3, struct.pack("<i", value))])
        else:
            raise Refused("message %d is not served" % msg_id)


def read_messages(data):
    at = 0
    while at < len(data):
        fields, items, at = voknet.unpack_message(data, at)
        yield fields, items


def cmd_run(db_path, setup_path, in_path, out_path):
    with open(setup_path) as f:
        setup = json.load(f)
    db = sqlite3.connect(db_path)
    server = Server(db, setup)
    with open(in_path, "rb") as f:
        data = f.read()
    for (msg_id, src_ip, src_port, _sub), items in read_messages(data):
        try:
            server.handle(msg_id, src_ip, src_port, items)
        except (Refused, sqlite3.Error) as e:
            server.refused += 1
            print("refused message %d: %s" % (msg_id, e), file=sys.stderr)
    db.commit()
    with open(out_path, "wb") as f:
        f.write(b"".join(server.answers))
    for table, column, value in server.actor_maps:
        print("actor-map %s %s %d" % (table.decode("latin-1"), column.decode(), value))
    return 1 if server.refused else 0


def cmd_tables(db_path):
    db = sqlite3.connect(db_path)
    for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"):
        count = db.execute('SELECT COUNT(*) FROM "%s"' % name.replace('"', '""')).fetchone()[0]
        print(name, count)
    return 0


def cmd_dump(db_path, table):
    db = sqlite3.connect(db_path)
    names = [n for (n,) in db.execute("SELECT name FROM sqlite_master WHERE type='table'")]
    if table not in names:
        return 1
    for row in db.execute('SELECT * FROM "%s" ORDER BY rowid' % table.replace('"', '""')):
        sys.stdout.buffer.write(encode_list(row) + b"\n")
    return 0


def cmd_codec(in_path, out_path, dump_path):
    with open(in_path, "rb") as f:
        lines = f.read().split(b"\0")
    out, dump = [], bytearray()
    for line in lines[:-1]:
        values = decode_list(line)
        out.append(encode_list(values))
        dump += struct.pack("<I", len(values))
        for v in values:
            if v is None:
                dump += b"\0"
            elif isinstance(v, int):
                dump += b"\2" + struct.pack("<i", v)
            elif isinstance(v, float):
                dump += b"\3" + struct.pack("<f", v)
            else:
                dump += b"\4" + struct.pack("<I", len(v)) + v
    with open(out_path, "wb") as f:
        f.write(b"".join(o + b"\0" for o in out))
    with open(dump_path, "wb") as f:
        f.write(bytes(dump))
    return 0


def main(argv):
    if len(argv) == 6 and argv[1] == "run":
        return cmd_run(*argv[2:])
    if len(argv) == 3 and argv[1] == "tables":
        return cmd_tables(argv[2])
    if len(argv) == 4 and argv[1] == "dump":
        return cmd_dump(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "codec":
        return cmd_codec(*argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
