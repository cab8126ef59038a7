"""The resource server a web client takes its game files from. After the
transport login it waits for 165 and answers 163 (login accepted); then:

  148 (version text, game text, package text, int length, checksum text):
      148 (byte flag, int 3, URL, file name, checksum) for a package the
      config lists, else 152 (nothing to fetch)
  151 ("UpdateList.txt", game text, int length, checksum text):
      151 (URL, file name, checksum, byte flag) when the config names an
      update list, else 152
  153 (name text, int object index, game text, int length, checksum text):
      153 (URL, index, file name, checksum, byte flag) for a listed
      resource, else 154 (index)

Sessions ("sessions": [[message, ...], ...]): the first 165 of each
connection is answered by the next list instead, so that one peer serves a
table of cases, one connection each.

Scripted answers ("then": {"165": [...], "148": [...], ...}, each message
{"id", "items": [{"byte"|"int"|"text"|"hex": value}], "once"}) replace
the automatic answer to that id; "quiet": true sends no automatic answer
at all.

Lines: "lines" lists further addresses ({"ip": "127.0.0.2", "slow_ms":
N}) served on the same port (the config's "port"), as a server reachable
over two network lines; the peer says "lines ready" once they listen. A
line with "slow_ms" keeps its listen queue full until that long after
another line took its first connection (or after the peer started, when
no other line is served), so that a client that connects to both at once
gets through on this line only at a retry (a second or more later).

Config keys: port, packages ({name: {"url", "crc", "flag"}}),
update_list ({"url", "name", "crc", "flag"}), resources ({name: {"url",
"file", "crc", "flag"}}), sessions, then, quiet, lines.
"""
import socket
import threading
import time

import roadkit
import voknet

LOGIN_ACCEPTED, RES_LOGIN = 163, 165
VERSION, UPDATE_LIST, NOTHING, RESOURCE, NO_URL = 148, 151, 152, 153, 154


class State:
    def __init__(self, config):
        self.config = config
        self.lock = threading.Lock()
        # Set when a line that is not slow takes its first connection.
        self.first_connection = threading.Event()
        for line in config.get("lines", []):
            start_line(self, line)
        if config.get("lines"):
            print("lines ready", flush=True)


def after_login(state):
    with state.lock:
        return roadkit.scripted(state.config, "login")


def message(msg_id, values):
    return voknet.pack_message(msg_id, 0, 0, 0, [(0, roadkit.item_value(v)) for v in values])


def answer(state, msg_id, automatic):
    c = state.config
    with state.lock:
        scripted = roadkit.scripted(c, msg_id)
    if str(msg_id) in c.get("then", {}):
        return scripted
    return [] if c.get("quiet") else automatic()


def handle(state, fields, items, say):
    c = state.config
    msg_id = fields[0]
    r = roadkit.Items(msg_id, items)
    if msg_id == RES_LOGIN:
        r.end()
        say("got 165")
        with state.lock:
            sessions = c.get("sessions")
            if sessions:
                return [voknet.pack_message(m["id"], 0, 0, 0, [(i.get("key", 0), roadkit.item_value(i))
                                                               for i in m.get("items", [])])
                        for m in sessions.pop(0)]
        return answer(state, msg_id, lambda: [message(LOGIN_ACCEPTED, [])])
    if msg_id == VERSION:
        version, game, package = r.text(what="version"), r.text(what="game"), r.text(what="package")
        length, crc = r.int(what="length"), r.text(what="checksum")
        r.end()
        say("got 148 version %s game %s package %s length %d crc %s" % (version, game, package, length, crc))

        def auto():
            p = c.get("packages", {}).get(package)
            if p is None:
                return [message(NOTHING, [])]
            return [message(VERSION, [{"byte": p.get("flag", 0)}, {"int": 3}, {"text": p["url"]},
                                      {"text": package}, {"text": p["crc"]}])]
        return answer(state, msg_id, auto)
    if msg_id == UPDATE_LIST:
        name, game, length, crc = r.text(what="list"), r.text(what="game"), r.int(what="length"), r.text(what="checksum")
        r.end()
        say("got 151 %s game %s length %d crc %s" % (name, game, length, crc))

        def auto():
            u = c.get("update_list")
            if u is None:
                return [message(NOTHING, [])]
            return [message(UPDATE_LIST, [{"text": u["url"]}, {"text": u["name"]}, {"text": u["crc"]},
                                          {"byte": u.get("flag", 0)}])]
        return answer(state, msg_id, auto)
    if msg_id == RESOURCE:
        name, index, game = r.text(what="name"), r.int(what="index"), r.text(what="game")
        length, crc = r.int(what="length"), r.text(what="checksum")
        r.end()
        say("got 153 %s index %d game %s length %d crc %s" % (name, index, game, length, crc))

        def auto():
            res = c.get("resources", {}).get(name)
            if res is None:
                return [message(NO_URL, [{"int": index}])]
            return [message(RESOURCE, [{"text": res["url"]}, {"int": index}, {"text": res.get("file", name)},
                                       {"text": res["crc"]}, {"byte": res.get("flag", 0)}])]
        return answer(state, msg_id, auto)
    say("dropped %d" % msg_id)
    return []


def start_line(state, line):
    """Serves one more address on the configured port, on threads of its
    own; the peer's output lines name the line."""
    ip = line["ip"]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((ip, state.config["port"]))
    slow = line.get("slow_ms", 0)
    listener.listen(0 if slow else 4)
    plug = None
    if slow:
        # A listen queue of one taken by our own connection: the kernel
        # drops the client's first connection request, and its retry
        # comes in once the queue is free again.
        plug = socket.create_connection((ip, state.config["port"]))

    def say(text):
        print("[%s] %s" % (ip, text), flush=True)

    def serve():
        if plug is not None:
            if len(state.config.get("lines", [])) > 1:
                state.first_connection.wait(30)
            time.sleep(slow / 1000.0)
            taken, _ = listener.accept()
            taken.close()
            plug.close()
        while True:
            sock, address = listener.accept()
            if not slow:
                state.first_connection.set()
            say("connected %s:%d" % address)
            threading.Thread(target=connection, args=(sock,), daemon=True).start()

    def connection(sock):
        peer = voknet.Peer(sock, True)
        try:
            while True:
                got = peer.receive()
                if got is None:
                    say("connection closed")
                    break
                replies = []
                for fields, items, _ in got:
                    if fields[0] == 1:
                        reply = voknet.login_reply(items, b"Empty")
                        say("login %s" % " ".join(str(a) for a in reply))
                        replies += [voknet.pack_message(a, fields[1], fields[2], fields[3], []) for a in reply]
                        continue
                    replies += handle(state, fields, items, say)
                if replies:
                    peer.send(replies)
        except (OSError, voknet.Malformed) as e:
            say("connection ended: %s" % e)
        sock.close()

    threading.Thread(target=serve, daemon=True).start()
