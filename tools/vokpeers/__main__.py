#!/usr/bin/env python3
"""Peers of the runtime's server links, written from the message tables
alone, one role per module, over voknet.py's codec and transport login.

    python3 tools/vokpeers ROLE --port-file F [--config JSON]

The peer listens on 127.0.0.1, writes its port to F (renamed into place),
answers the transport login of whoever connects and then plays ROLE. It
prints one line per event, flushed, and runs until it is stopped by its pid.
A connection that ends is followed by the next one; with "many": true in
the config every connection is served at once. A value {"port_of": PATH}
anywhere in the config is the port another peer writes to PATH: peers that
name each other may start together, and each writes its own port file only
once it knows the others' ports.

Roles: "main" (the main server a zone server links to, and the gate a
client asks for its actors), "pipe" (the source of a client's pipe link),
"login" (account check and registration; a zone server's inviter checks),
"zone" (the zone server a client enters), "chat" (chat for clients, or for
a zone server's chat link), "billing" (the billing adaptor of a zone or
entry server), "cache" (the cache server zone servers share), "db" (the
database server the server roles link to, db.py).
"""
import json
import os
import socket
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import voknet  # noqa: E402

# Each role is this folder's module of its name (which is first on the path,
# ahead of the standard library's "resource"); only the role a peer plays is
# imported, since tests start peers by the thousand and each import is time
# on a loaded machine: "db.py" is over vokdb.py, "cache" the cache server
# zone servers share, "billing" the billing adaptor, "chat" the chat service.
ROLES = ("main", "pipe", "login", "zone", "resource", "chat", "billing", "cache", "db")


_say_lock = threading.Lock()


def say(text):
    # Whole lines, also when a crowd's connections speak at once.
    with _say_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def login_ok(items, config):
    """The transport login's answer: 1, or 2/3 for a version the config
    names and the peer does not send."""
    want = config.get("data_version")
    if want is None:
        return [1]
    return voknet.login_reply(items, want.encode())


def watch_parent():
    """A peer whose starter has gone (a test that crashed) goes too."""
    parent = os.getppid()
    while True:
        time.sleep(0.5)
        if os.getppid() != parent:
            os._exit(0)


def port_of(path):
    """The port another peer wrote to PATH, once it has."""
    while True:
        try:
            with open(path) as f:
                return int(f.read())
        except (OSError, ValueError):
            time.sleep(0.005)


def resolve_ports(value):
    """The config with each {"port_of": PATH} replaced by the port in PATH:
    peers that name each other start together, each taking the others'
    ports from their port files as they appear (the system picked them)."""
    if isinstance(value, dict):
        if set(value) == {"port_of"}:
            return port_of(value["port_of"])
        return {k: resolve_ports(v) for k, v in value.items()}
    if isinstance(value, list):
        return [resolve_ports(v) for v in value]
    return value


def serve(role, port_file, config):
    threading.Thread(target=watch_parent, daemon=True).start()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # A caller that starts several peers that name each other gives each
    # its port ("port" in the config), or the path of the other's port file
    # ({"port_of": PATH}, below); otherwise the system picks one.
    listener.bind(("127.0.0.1", config.get("port", 0)))
    listener.listen(4)
    # The port file says the peer is ready: it knows the others' ports.
    config = resolve_ports(config)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    state = role.State(config)
    if config.get("many"):
        serve_many(listener, role, state, config)
        return
    while True:
        sock, address = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        say("connected %s:%d" % address)
        peer = voknet.Peer(sock, True)
        try:
            run(peer, role, state, config)
        except (OSError, voknet.Malformed) as e:
            say("connection ended: %s" % e)
        sock.close()


def serve_many(listener, role, state, config):
    """Every connection at once, each on a thread of its own (a crowd of
    clients); the role's state is shared, so its handlers hold its lock."""
    listener.listen(1024)

    def one(sock, address):
        try:
            run(voknet.Peer(sock, True), role, state, config)
        except (OSError, voknet.Malformed) as e:
            say("connection ended: %s" % e)
        sock.close()

    while True:
        sock, address = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        say("connected %s:%d" % address)
        threading.Thread(target=one, args=(sock, address), daemon=True).start()


def run(peer, role, state, config):
    # A role that speaks to other connections than the current one (the
    # cache) is told of each connection on its own thread.
    if hasattr(role, "attach"):
        role.attach(state, peer)
    try:
        serve_peer(peer, role, state, config)
    finally:
        if hasattr(role, "detach"):
            role.detach(state, peer)


def serve_peer(peer, role, state, config):
    while True:
        got = peer.receive()
        if got is None:
            say("connection closed")
            return
        replies = []
        for fields, items, _ in got:
            if fields[0] == 1:
                answer = login_ok(items, config)
                say("login %s" % " ".join(str(a) for a in answer))
                replies += [voknet.pack_message(a, fields[1], fields[2], fields[3], []) for a in answer]
                if answer == [1]:
                    replies += role.after_login(state)
                continue
            replies += role.handle(state, fields, items, say)
        if replies:
            peer.send(replies)


def main(argv):
    # What the tool does and takes, asked for by hand.
    if any(a in ("-h", "--help") for a in argv[1:]):
        print(__doc__.strip())
        return 0
    if len(argv) < 4 or argv[1] not in ROLES or argv[2] != "--port-file":
        print(__doc__, file=sys.stderr)
        return 2
    config = {}
    if len(argv) >= 6 and argv[4] == "--config":
        config = json.loads(argv[5])
    serve(__import__(argv[1]), argv[3], config)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
