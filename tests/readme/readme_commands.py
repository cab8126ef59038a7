#!/usr/bin/env python3
"""Runs the README's command blocks as written, from a fresh copy of the
checkout, and compares what they print with the output the README shows.

    readme_commands.py --source TREE --build BUILD [--only SECTION]... [--jobs N] [--plant]

The copy holds the checkout's files (git's list: tracked and new, as they
stand in the working tree); its build/ links BUILD's programs, so that
"build/apps/..." in the README names the built ones, and the run scripts
are given the same programs (VOK_*_BIN) instead of building their own tree.

A block is the README's indented text: its command lines, then, after a
blank line, the output it shows. Output lines are compared with what the
block's commands print on standard output, line for line; a word in angle
brackets (<port>, <seconds>) stands for any text, as the README says. A
command line whose comment says "until Ctrl-C" starts a server: it runs in
a process group of its own (a shell of its own, as the README has it), the
block's other lines run once it has said "stop it with Ctrl-C", and it is
then stopped as a user stops it: SIGINT to its group, and it must end.
Before that, a server with a check of its own (CHECKED_RUNS) must show it
within SHOWN_SECONDS: run-world.sh's bots each enter the world.
A line ending in "&" runs in the background of the block's shell and must
have ended when the block has. No process of a block may be left behind,
and nothing may listen after it.

Each block runs in a copy of its own and in a network namespace of its
own (its loopback only, so fixed ports meet no other run on the machine)
with a private /tmp and /dev/shm, under private X displays (DISPLAY
unset); blocks run side by side (--jobs).

--plant breaks one script (a wrong folder in scripts/run-zone.sh) and
passes only when the zone server's section then fails.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Blocks not run, with the reason printed for each: matched by their first
# command line's start.
NOT_RUN = [
    ("build/apps/vokserver --mode zone|entry|db", "a synopsis of the command line, not a command"),
    ("python3 tools/vokpeers main --port-file /tmp/main.port",
     "half of a hand-made set-up: the SERVER.ini is the reader's to write "
     "(tests/apps/vokserver_test.cpp runs the whole of it)"),
    ("python3 tools/vokpeers db --port-file /tmp/db.port", "the other half of the same hand-made set-up"),
    ("scripts/run-tests.sh", "this test is one of the tests it runs"),
    ("cmake -S . -B build-tsan", "builds a second tree; scripts/run-tests.sh builds and runs the same"),
    ("scripts/stress-display-tests.sh", "runs every display test 20 times: an hour of CI, not a README check"),
    ("cmake -S . -B build-asan -G Ninja", "test_web and its download tests run in this same suite"),
]

# The build's programs, given to the scripts as their own.
PROGRAMS = {"VOK_GAME_BIN": "vokgame", "VOK_SERVER_BIN": "vokserver", "VOK_DBSERVER_BIN": "vokdbserver",
            "VOK_SWARM_BIN": "vokswarm", "VOK_DEMO_BIN": "vokdemo"}

BLOCK_SECONDS = 300
READY_SECONDS = 120
STOP_SECONDS = 30
# How long a server's run may take to show what it is checked for.
SHOWN_SECONDS = 120


def bots_entered(line, root, env, log):
    """None once every bot "--bots N" asked for has entered the world (its
    client's log, in the world's folder, says it is in the game: net state
    8); else what is missing, with the logs' last lines."""
    m = re.search(r"--bots\s+(\d+)", line)
    if not m:
        return None
    world = os.path.join(root, env.get("VOK_WORLD_DIR", "demo/world"))
    missing = []
    for n in range(1, int(m.group(1)) + 1):
        log = os.path.join(world, "bot%d.log" % n)
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                if "\nnet state 8\n" in "\n" + f.read():
                    continue
        except OSError:
            pass
        missing.append(log)
    if not missing:
        return None
    return "bot(s) not in the world: " + ", ".join(os.path.basename(l) for l in missing) + "\n" + \
        "".join(tail(l, 8) for l in missing)


# Servers whose run is checked before they are stopped: by their command
# line's start, a check (None when it holds, else what is wrong).
CHECKED_RUNS = [("scripts/run-world.sh", bots_entered)]

WALK_SECONDS = 120


def world_rows(world):
    """The player's actor as the world's database keeps it: (line, row hex)
    or None."""
    try:
        with open(os.path.join(world, "db.port")) as f:
            port = f.read().strip()
    except OSError:
        return None
    got = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "dbclient.py"),
                          "--list", port, os.path.join(world, "world.ugd"), "player"],
                         input="pw\n", capture_output=True, text=True, timeout=60)
    m = re.search(r"^actor player line (\d+) unit \d+ map \d+ row ([0-9a-f]+)$", got.stdout, re.M)
    return (int(m.group(1)), m.group(2)) if m else None


def x_of(row):
    import struct
    return struct.unpack("<f", bytes.fromhex(row[:8]))[0]


def until(what, test, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = test()
        if got:
            return got
        time.sleep(0.2)
    raise AssertionError("no %s within %d s" % (what, seconds))


# What the world held when a block's run ended, by the copy it ran in: the
# block's second run must find it there.
KEPT = {}


def kept_world(line, root, env, log):
    """The world of a --no-window run is kept and survives its zone server:
    the player (the headless client, with the script and command the run
    prints) logs in, walks and logs out, and the database keeps where he
    stands; entering again stands him there; the zone server killed, the
    run starts it again and the bots come back. On the block's second run
    the player stands where the first run left him."""
    world = os.path.join(root, env.get("VOK_WORLD_DIR", "demo/world"))
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            said = f.read()
        m = re.search(r"without a window \(.*?\): (\S+ --headless .*)$", said, re.M)
        if not m:
            return "the run did not say how to play without a window"
        command = m.group(1).split()
        start = until("actor of the player in the database", lambda: world_rows(world))
        if root in KEPT and start[1] != KEPT[root]:
            return "the world was not kept: the player's row %s became %s" % (KEPT[root], start[1])

        def play(name, script):
            path = os.path.join(world, name + ".play")
            if script is not None:
                with open(path, "w") as f:
                    f.write(script)
            out = subprocess.run(command[:command.index("--play") + 1] + [path] + command[command.index("--play") + 2:],
                                 cwd=root, env=env, capture_output=True, text=True, timeout=WALK_SECONDS,
                                 errors="replace")
            if "net state 8" not in out.stdout.split("\n"):
                raise AssertionError("the %s did not enter the world: %s" % (name, out.stdout[-600:]))
        play("walk", None)
        walked = until("save of the walk", lambda: (lambda r: r if r and r[0] == 0 and x_of(r[1]) > x_of(start[1]) + 1
                                                   else None)(world_rows(world)))
        # In again, and out without a step: he stands where he left.
        play("stay", "0 type 0 player\n0 type 1 pw\n1 key enter\n0 wait 8\n10 key escape\n40 close\n")
        stood = until("save after entering again", lambda: (lambda r: r if r and r[0] == 0 else None)(world_rows(world)))
        if stood[1] != walked[1]:
            return "entering again moved the player: %s became %s" % (walked[1], stood[1])
        # The zone server dies under the bots: started again, they are back.
        with open(os.path.join(world, "zone.pid")) as f:
            os.kill(int(f.read().strip()), signal.SIGKILL)
        until("word of the zone server started again",
              lambda: "starting it again" in open(log, encoding="utf-8", errors="replace").read())
        bots = int(re.search(r"--bots\s+(\d+)", line).group(1)) if "--bots" in line else 0

        def back(n):
            with open(os.path.join(world, "bot%d.log" % n), encoding="utf-8", errors="replace") as f:
                text = f.read()
            lost = text.rfind("the zone link is lost")
            return lost >= 0 and "\nnet state 8\n" in text[lost:]
        for n in range(1, bots + 1):
            until("bot%d back in the world after the zone server's restart" % n, lambda: back(n), 120)
        play("stay", None)
        KEPT[root] = until("save after the restart", lambda: (lambda r: r if r and r[0] == 0 else None)(
            world_rows(world)))[1]
        if KEPT[root] != walked[1]:
            return "the zone server's restart moved the player: %s became %s" % (walked[1], KEPT[root])
        return None
    except (AssertionError, OSError, subprocess.TimeoutExpired, ValueError) as e:
        return "the kept world: %s" % e


# Checks made once, after CHECKED_RUNS hold, by the command line's start.
CHECKED_ONCE = [("scripts/run-world.sh --no-window", kept_world)]

# Blocks run once only: their second run could not differ.
ONCE = [("scripts/run-demo.sh", "the demo keeps nothing from one run to the next")]


# ---------------------------------------------------------------- the README

def read_blocks(readme):
    """[(section, [command lines], [shown lines])] in the README's order."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    section = ""
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("#"):
            section = line.lstrip("#").strip()
        if line.startswith("    ") and (i == 0 or not lines[i - 1].strip()):
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            split = body.index("") if "" in body else len(body)
            commands, shown = body[:split], [l for l in body[split + 1:]]
            joined = []
            for c in commands:
                if joined and joined[-1].endswith("\\"):
                    joined[-1] = joined[-1][:-1] + "\n" + c
                else:
                    joined.append(c)
            blocks.append((section, joined, shown))
            continue
        i += 1
    return blocks


def once_reason(commands):
    for start, why in ONCE:
        if commands[0].startswith(start):
            return why
    return None


def not_run_reason(commands):
    for start, why in NOT_RUN:
        if commands[0].startswith(start):
            return why
    return None


def pattern_of(shown_line):
    parts = re.split(r"(<[^<>\s]+>)", shown_line)
    return re.compile("".join(".*?" if p.startswith("<") and p.endswith(">") else re.escape(p)
                              for p in parts if p) + "$")


def compare(shown, printed):
    """None when the printed lines are the shown ones, else what differs."""
    got = printed.rstrip("\n").split("\n") if printed.strip() else []
    for n, want in enumerate(shown):
        if n >= len(got):
            return "line %d: the README shows %r, nothing more was printed" % (n + 1, want)
        if not pattern_of(want).match(got[n]):
            return "line %d: the README shows %r, the command printed %r" % (n + 1, want, got[n])
    if len(got) > len(shown):
        return "line %d: printed %r, which the README does not show" % (len(shown) + 1, got[len(shown)])
    return None


# ---------------------------------------------------------------- the copy

def fresh_copy(source, build, into):
    try:
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], check=True, capture_output=True).stdout
        names = [n for n in listed.decode().split("\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for top, dirs, files in os.walk(source):
            rel = os.path.relpath(top, source)
            dirs[:] = [d for d in dirs if not (rel == "." and (d.startswith("build") or d == ".git"))]
            names += [os.path.normpath(os.path.join(rel, f)) for f in files]
    for n in names:
        src = os.path.join(source, n)
        if not os.path.lexists(src):
            continue  # deleted in the working tree, not yet in git
        dst = os.path.join(into, n)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst, follow_symlinks=False)
    os.makedirs(os.path.join(into, "build"), exist_ok=True)
    os.symlink(os.path.join(build, "apps"), os.path.join(into, "build", "apps"))


# ---------------------------------------------------------------- one section (inside its namespace)

def comment_of(line):
    return line.split(" #", 1)[1] if " #" in line else ""


def listening():
    ports = []
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                for row in f.read().splitlines()[1:]:
                    cols = row.split()
                    if len(cols) > 3 and cols[3] == "0A":
                        ports.append(int(cols[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return sorted(set(ports))


def others_alive(sessions):
    """Processes of this namespace other than this one, as (pid, command);
    with `sessions`, only those of the block's sessions."""
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if fields[0] == "Z" or (sessions is not None and int(fields[4]) not in sessions):
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            found.append((int(entry), cmd))
        except (OSError, IndexError):
            pass
    return found


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def wait_for_text(path, text, proc, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        with open(path, encoding="utf-8", errors="replace") as f:
            if text in f.read():
                return True
        if proc.poll() is not None:
            return False
        time.sleep(0.1)
    return False


def tail(path, n=15):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join("    | " + l for l in f.read().splitlines(True)[-n:])
    except OSError:
        return ""


def run_block(commands, shown, root, env, logs, number, isolated):
    """What went wrong (a list of lines); empty when the block ran as shown."""
    faults = []
    # Every shell of the block leads a session of its own; on a shared
    # machine only those are the block's.
    sessions = None if isolated else set()
    servers = []
    printed = []
    chunk = []
    step = [0]

    def run_chunk():
        if not chunk:
            return True
        step[0] += 1
        script = "set -e -o pipefail\n" + "\n".join(chunk) + "\n"
        out = os.path.join(logs, "block%d.%d.out" % (number, step[0]))
        err = os.path.join(logs, "block%d.%d.err" % (number, step[0]))
        with open(out, "w") as o, open(err, "w") as e:
            proc = subprocess.Popen(["bash", "-c", script], cwd=root, env=env, stdout=o, stderr=e,
                                    stdin=subprocess.DEVNULL, start_new_session=True)
            if sessions is not None:
                sessions.add(proc.pid)
            try:
                rc = proc.wait(timeout=BLOCK_SECONDS)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                faults.append("%s: still running after %d s" % (" / ".join(chunk), BLOCK_SECONDS))
                faults.append(tail(err))
                return False
        with open(out, encoding="utf-8", errors="replace") as f:
            printed.append(f.read())
        if rc != 0:
            faults.append("%s: exit status %d; its last lines:" % (" / ".join(chunk), rc))
            faults.append(tail(err) + tail(out))
            return False
        del chunk[:]
        return True

    ok = True
    for line in commands:
        if "until ctrl-c" in comment_of(line).lower():
            if not run_chunk():
                ok = False
                break
            step[0] += 1
            log = os.path.join(logs, "block%d.%d.server" % (number, step[0]))
            f = open(log, "w")
            proc = subprocess.Popen(["bash", "-c", line], cwd=root, env=env, stdout=f, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, start_new_session=True)
            f.close()
            if sessions is not None:
                sessions.add(proc.pid)
            servers.append((line, proc, log))
            if not wait_for_text(log, "stop it with Ctrl-C", proc, READY_SECONDS):
                faults.append("%s: did not say it runs (\"stop it with Ctrl-C\"); its last lines:" % line)
                faults.append(tail(log))
                ok = False
                break
            for start, check in CHECKED_RUNS:
                if not line.startswith(start):
                    continue
                end = time.monotonic() + SHOWN_SECONDS
                why = check(line, root, env, log)
                while why and time.monotonic() < end and proc.poll() is None:
                    time.sleep(0.2)
                    why = check(line, root, env, log)
                if why:
                    faults.append("%s: %s" % (line, why))
                    faults.append(tail(log))
                    ok = False
            for start, check in CHECKED_ONCE if ok else []:
                if line.startswith(start):
                    why = check(line, root, env, log)
                    if why:
                        faults.append("%s: %s" % (line, why))
                        faults.append(tail(log))
                        ok = False
            if not ok:
                break
        else:
            chunk.append(line)
    if ok:
        run_chunk()
    # Stopped as a user stops them: Ctrl-C to each, the last started first.
    for line, proc, log in reversed(servers):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGINT)
            except ProcessLookupError:
                pass
        try:
            rc = proc.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            faults.append("%s: did not end within %d s of its Ctrl-C" % (line, STOP_SECONDS))
            continue
        if ok and rc not in (0, 130, -signal.SIGINT):
            faults.append("%s: ended with status %d after its Ctrl-C; its last lines:" % (line, rc))
            faults.append(tail(log))
    if ok and not faults and shown:
        why = compare(shown, "".join(printed))
        if why:
            faults.append("what it printed is not what the README shows: " + why)
    # Anything left behind is a fault: a script must stop what it started.
    deadline = time.monotonic() + 5
    while True:
        reap()
        # The machine's own listeners are not the block's.
        left, ports = others_alive(sessions), listening() if isolated else []
        if (not left and not ports) or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    if left:
        faults.append("left running after the block: " + "; ".join("%d %s" % p for p in left))
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        reap()
    if ports:
        faults.append("left listening after the block: ports %s" % ports)
    return faults


def inner(spec_path):
    with open(spec_path) as f:
        spec = json.load(f)
    if spec["isolated"]:
        # This namespace's own loopback, /tmp and /dev/shm (an X server's
        # socket in a shared /tmp would be reached from the other blocks'
        # namespaces). A checkout or build tree that lies under /tmp (a CI
        # clone may) is bound back into the fresh /tmp, through a door the
        # new /dev/shm keeps to the machine's /tmp.
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        needed = [spec["root"], spec["logs"], spec["result"]] + [v for k, v in spec["env"].items()
                                                                 if k.startswith("VOK_") and v.startswith("/")]
        tops = set()
        for path in needed:
            real = os.path.realpath(path)
            if real.startswith("/tmp/"):
                tops.add(real.split("/")[2])
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/dev/shm"], check=True)
        door = "/dev/shm/.machine-tmp"
        if tops:
            os.makedirs(door)
            subprocess.run(["mount", "--bind", "/tmp", door], check=True)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/tmp"], check=True)
        for top in sorted(tops):
            os.makedirs(os.path.join("/tmp", top), exist_ok=True)
            subprocess.run(["mount", "--bind", os.path.join(door, top), os.path.join("/tmp", top)], check=True)
    results = []
    for number, (commands, shown) in enumerate(spec["blocks"], 1):
        start = time.monotonic()
        faults = run_block(commands, shown, spec["root"], spec["env"], spec["logs"],
                           spec["first"] + number, spec["isolated"])
        # Again in the same copy, as a user types it a second time: what
        # the first run kept (a world, a store, a game's folder) is there.
        if not faults and not once_reason(commands):
            faults = ["second run: " + f for f in run_block(commands, shown, spec["root"], spec["env"], spec["logs"],
                                                          1000 + spec["first"] + number, spec["isolated"])]
        results.append({"faults": faults, "seconds": round(time.monotonic() - start, 1)})
        if faults:
            break
    with open(spec["result"], "w") as f:
        json.dump(results, f)


# ---------------------------------------------------------------- the whole run

def isolation_works():
    # VOK_README_SHARED=1 runs as on a machine without namespaces.
    if os.environ.get("VOK_README_SHARED") == "1":
        return False
    try:
        return subprocess.run(["unshare", "-rnm", "--fork", "--pid", "--mount-proc", "sh", "-c",
                               "ip link set lo up && mount -t tmpfs tmpfs /tmp"],
                              capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def run_section(name, blocks, first, root, env, work, isolated):
    """Runs `blocks` one after the other in a namespace of their own."""
    spec = os.path.join(work, "section%d.json" % first)
    result = os.path.join(work, "section%d.result" % first)
    logs = os.path.join(work, "logs")
    with open(spec, "w") as f:
        json.dump({"blocks": [(c, s) for c, s in blocks], "root": root, "env": env, "logs": logs,
                   "first": first, "result": result, "isolated": isolated}, f)
    prefix = ["unshare", "-rnm", "--fork", "--pid", "--mount-proc"] if isolated else []
    proc = subprocess.run(prefix + [sys.executable, os.path.abspath(__file__), "--inner", spec],
                          capture_output=True, text=True, timeout=BLOCK_SECONDS * (len(blocks) + 1))
    try:
        with open(result) as f:
            return json.load(f)
    except (OSError, ValueError):
        return [{"faults": ["the section's runner failed (status %d): %s" % (proc.returncode, proc.stderr[-2000:])],
                 "seconds": 0}]


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--inner")
    p.add_argument("--source")
    p.add_argument("--build")
    p.add_argument("--only", action="append", default=[])
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--plant", action="store_true")
    p.add_argument("--keep", action="store_true", help="keep the copy and the logs")
    a = p.parse_args(argv[1:])
    if a.inner:
        inner(a.inner)
        return 0
    source, build = os.path.abspath(a.source), os.path.abspath(a.build)
    work = tempfile.mkdtemp(prefix="readme-", dir=build)
    root = os.path.join(work, "checkout")
    os.makedirs(os.path.join(work, "logs"))
    fresh_copy(source, build, root)
    only = a.only
    if a.plant:
        script = os.path.join(root, "scripts", "run-zone.sh")
        with open(script) as f:
            text = f.read()
        with open(script, "w") as f:
            f.write(text.replace('cd "$(dirname "$0")/.."', 'cd "$(dirname "$0")"', 1))
        only = ["Run a zone server alone"]

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")}
    for var, program in PROGRAMS.items():
        env[var] = os.path.join(build, "apps", program)
    # Bounded in time: the swarm walks for 5 s rather than 30, and a demo
    # on a private display draws 10 frames unless its block says how many.
    env["VOK_SWARM_SECONDS"] = "5"
    env["VOK_DEMO_FRAMES"] = "10"
    print("README commands from a copy of %s in %s" % (source, root))
    print("  the build steps of the run scripts are left out: VOK_*_BIN name the programs %s has built" % build)
    print("  the swarm walks VOK_SWARM_SECONDS=5 s; a demo with no --frames draws VOK_DEMO_FRAMES=10")
    print("  each block runs twice in its copy, the second time on what the first kept, except: " +
          "; ".join("%s (%s)" % o for o in ONCE))

    blocks = []
    for section, commands, shown in read_blocks(os.path.join(root, "README.md")):
        why = not_run_reason(commands)
        if why:
            print("  not run: %s (%s): %s" % (commands[0].split("\n")[0], section, why))
            continue
        if only and section not in only:
            continue
        blocks.append((section, commands, shown))
    if not blocks:
        print("no README block to run")
        return 1
    isolated = isolation_works()
    if not isolated:
        print("  no private namespaces here (unshare): blocks run one at a time on the machine's loopback, "
              "and only the blocks' own processes are checked to have ended")
    jobs = a.jobs if isolated else 1
    failed = 0

    def one(number, block):
        # Each block has a copy of its own: blocks that write the same
        # folders (build/run, demo/game/farm) run side by side.
        mine = os.path.join(work, "copy%d" % number)
        shutil.copytree(root, mine, symlinks=True)
        return run_section(number, [(block[1], block[2])], number, mine, env, work, isolated)

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(one, n, b) for n, b in enumerate(blocks)]
        for (section, commands, shown), future in zip(blocks, futures):
            results = future.result()
            head = "%s: %s" % (section, " / ".join(c.split("\n")[0] for c in commands))
            r = results[0]
            if r["faults"]:
                failed += 1
                print("FAIL %s (%.1f s)" % (head, r["seconds"]))
                for fault in r["faults"]:
                    print("    " + fault.rstrip("\n"))
            else:
                print("ok   %s (%.1f s)" % (head, r["seconds"]))
    if a.plant:
        if failed:
            print("the planted fault (run-zone.sh in the wrong folder) fails the README test, as it must")
            shutil.rmtree(work, ignore_errors=True)
            return 0
        print("FAIL: the README test passes with a broken scripts/run-zone.sh")
        return 1
    if failed or a.keep:
        print("the copy and its logs stay in %s" % work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
