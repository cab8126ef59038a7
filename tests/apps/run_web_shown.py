#!/usr/bin/env python3
"""Web mode shows its game at its tick rate: scripts/run-web.sh starts the
farm in web mode (VOK_WEB_SHOT saves a frame after load) beside
scripts/run-world.sh's world window, both on this X display. The web
window's frame after load is not all one colour, and the web client's
processor time over the same 10 s is at most twice the world window's (a
loop that spins, as web mode's once did, takes a core).

    run_web_shown.py VOKGAME VOKSERVER VOKDBSERVER

Needs an X display (skipped without one unless VOK_REQUIRE_DISPLAY=1).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from worldshot import Frame  # noqa: E402

# A failure net only: every wait below ends on its event long before.
PATIENCE = 300
MEASURE_S = 10.0


def wait_for(done):
    end = time.monotonic() + PATIENCE
    while not done():
        if time.monotonic() > end:
            return False
        time.sleep(0.1)
    return True


def text(path):
    return open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""


def find_pid(binary, marker):
    """The process running BINARY with an argument holding MARKER (this
    run's own folder), or None."""
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            args = open("/proc/%s/cmdline" % d, "rb").read().split(b"\0")
        except OSError:
            continue
        if args and os.path.realpath(args[0].decode(errors="replace")) == binary and \
                any(marker.encode() in a for a in args[1:]):
            return int(d)
    return None


def cpu_ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def stop(proc):
    if proc and proc.poll() is None:
        os.killpg(proc.pid, signal.SIGINT)
        try:
            proc.wait(60)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def main():
    if not os.environ.get("DISPLAY"):
        if os.environ.get("VOK_REQUIRE_DISPLAY") == "1":
            print("FAIL: VOK_REQUIRE_DISPLAY=1 but DISPLAY is not set")
            return 1
        print("skipped: no X display")
        return 0
    game, server, dbserver = (os.path.realpath(a) for a in sys.argv[1:4])
    home = tempfile.mkdtemp(prefix="vokwebshown")
    web_dir, world_dir = os.path.join(home, "web"), os.path.join(home, "world")
    os.makedirs(web_dir)
    shot = os.path.join(home, "loaded.bmp")
    env = dict(os.environ, VOK_GAME_BIN=game, VOK_SERVER_BIN=server, VOK_DBSERVER_BIN=dbserver,
               VOK_WEB_DIR=web_dir, VOK_WORLD_DIR=world_dir, VOK_WEB_SHOT=shot, VOK_BOXES="stderr")
    world_err, web_err = os.path.join(home, "world.err"), os.path.join(home, "web.err")
    world = web = None
    failures = []
    try:
        world = subprocess.Popen(["bash", os.path.join(ROOT, "scripts/run-world.sh")], cwd=ROOT, env=env,
                                 stdout=subprocess.DEVNULL, stderr=open(world_err, "w"), start_new_session=True)
        web = subprocess.Popen(["bash", os.path.join(ROOT, "scripts/run-web.sh")], cwd=ROOT, env=env,
                               stdout=subprocess.DEVNULL, stderr=open(web_err, "w"), start_new_session=True)
        world_up = wait_for(lambda: "run-world.sh: log in as" in text(world_err) or world.poll() is not None)
        if not world_up or world.poll() is not None:
            print("FAIL: the world window does not start:\n" + text(world_err)[-3000:])
            return 1
        shot_line = "screenshot " + shot
        web_log = os.path.join(web_dir, "vokgame.log")
        if not wait_for(lambda: shot_line in text(web_log) or web.poll() is not None) or shot_line not in text(web_log):
            print("FAIL: web mode saves no frame after load:\n" + text(web_err)[-3000:] + text(web_log)[-3000:])
            return 1
        web_pid = find_pid(game, web_dir)
        world_pid = find_pid(game, world_dir)
        if not web_pid or not world_pid:
            print("FAIL: the two windows' processes are not found (web %s, world %s)" % (web_pid, world_pid))
            return 1
        frame = Frame(shot)
        colours = {frame.px(x, y) for x in range(0, frame.width, 8) for y in range(0, frame.height, 8)}
        if len(colours) < 16:
            failures.append("the web window after load shows %d colours: %s" % (len(colours), sorted(colours)[:8]))
        web0, world0 = cpu_ticks(web_pid), cpu_ticks(world_pid)
        time.sleep(MEASURE_S)
        web_cpu, world_cpu = cpu_ticks(web_pid) - web0, cpu_ticks(world_pid) - world0
        hz = os.sysconf("SC_CLK_TCK")
        print("over %.0f s: web client %.2f s of processor time, world window %.2f s" %
              (MEASURE_S, web_cpu / hz, world_cpu / hz))
        if web_cpu > 2 * max(world_cpu, hz // 10):
            failures.append("the web client takes %.2f s of processor time in %.0f s, the world window %.2f s" %
                            (web_cpu / hz, MEASURE_S, world_cpu / hz))
    finally:
        stop(web)
        stop(world)
    for f in failures:
        print("FAIL: " + f)
    if failures:
        print(text(web_err)[-2000:])
        return 1
    shutil.rmtree(home, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
