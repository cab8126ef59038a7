#!/usr/bin/env python3
"""Full headless runtimes of the moving swarm game among a swarm: each is
vokgame walking the whole network road (login, gate, zone) and then moving
by its own rules in the zone under load.

    swarm_games.py --zone IP:PORT --count K --vokgame BIN --folder DIR
                   [--stay TICKS] [--tick-ms MS] [--enter 171|15]

The login and gate peers of tools/vokpeers run on free loopback ports; the
gate sends every account ("g0".."gK-1", password "pw") to the zone at
IP:PORT. The game goes to DIR (make_swarm_game.py --moving). Each runtime
stays TICKS ticks in the game (default 50) of MS milliseconds (default 200,
so a walker's change goes out five times a second) and logs out; it enters
the zone by 171 (default) or 15. Prints
"games K entered E logged_out L" and exits 0 when every runtime entered.
"""
import argparse
import hashlib
import json
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SALT, PASSWORD = "swarm", "pw"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_peer(folder, role, config):
    port_file = os.path.join(folder, role + ".port")
    if os.path.exists(port_file):
        os.remove(port_file)
    out = open(os.path.join(folder, role + ".out"), "w")
    proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "vokpeers"), role, "--port-file", port_file,
                             "--config", json.dumps(config)], stdout=out, stderr=subprocess.STDOUT)
    for _ in range(400):
        if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
            return proc
        time.sleep(0.05)
    proc.kill()
    raise SystemExit("swarm_games.py: the %s peer did not start" % role)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--zone", required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--vokgame", required=True)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--stay", type=int, default=50)
    ap.add_argument("--tick-ms", type=int, default=200)
    ap.add_argument("--enter", type=int, choices=[15, 171], default=171)
    a = ap.parse_args()
    zone_ip, zone_port = a.zone.rsplit(":", 1)
    os.makedirs(a.folder, exist_ok=True)
    login_port, gate_port = free_port(), free_port()
    if subprocess.call([sys.executable, os.path.join(HERE, "make_swarm_game.py"), a.folder, "--moving",
                        str(login_port)], stdout=subprocess.DEVNULL) != 0:
        raise SystemExit("swarm_games.py: the moving game could not be made")
    accounts = ["g%d" % i for i in range(a.count)]
    digest = hashlib.sha256((SALT + PASSWORD).encode()).hexdigest()
    peers = []
    try:
        peers.append(start_peer(a.folder, "main", {
            "port": gate_port, "zone": {"ip": zone_ip, "port": int(zone_port)},
            "actors": {n: [{"name": n, "fields": [{"text": n}], "state": 0, "unit": 1, "map": 1}]
                       for n in accounts}}))
        peers.append(start_peer(a.folder, "login", {
            "port": login_port, "salt": SALT, "accounts": {n: digest for n in accounts}, "gate_port": gate_port}))
        ini = os.path.join(os.path.abspath(a.folder), "moving", "moving.ini")
        runs = []
        for n in accounts:
            out = open(os.path.join(a.folder, n + ".out"), "w")
            runs.append((n, out.name, subprocess.Popen(
                [a.vokgame, "--headless", "--ticks", str(a.stay + 300), "--tick-ms", str(a.tick_ms),
                 "--road", "%s:%s" % (n, PASSWORD), "--road-stay", str(a.stay)] +
                (["--road-171"] if a.enter == 171 else []) + [ini],
                stdout=out, stderr=subprocess.DEVNULL)))
            # The login and gate peers take one connection at a time.
            time.sleep(0.3)
        entered = logged_out = 0
        for n, path, p in runs:
            p.wait()
            with open(path) as f:
                said = f.read()
            entered += "road: in game with net id" in said
            logged_out += "road: logged out" in said
        print("games %d entered %d logged_out %d" % (a.count, entered, logged_out), flush=True)
        return 0 if entered == a.count else 1
    finally:
        for p in peers:
            p.kill()
            p.wait()


if __name__ == "__main__":
    sys.exit(main())
