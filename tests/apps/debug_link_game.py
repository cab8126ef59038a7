#!/usr/bin/env python3
"""The farm under tools/vokdebug.py: the game waits at its start until the
debugger has armed its stop ([Debug] "DebugStartWaitMs"); the debugger
holds it at the first run of the story that counts each pen's heads, reads
an int, a float, a text and a variable there, lets it go, watches the
frames, and the game's story is still the golden one. Then a debugger that
dies during a stop: the game resumes after [Debug] "DebugWaitMs", logs it,
and its story is unchanged.

    debug_link_game.py VOKGAME GOLDEN
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import vokdebug  # noqa: E402

# Failure nets only: every wait below ends on its event (the block made,
# the hold, the answer, the game's end), however loaded the machine.
NET_S = 300.0
START_WAIT_MS = int(NET_S * 1000)

# The farm's rule space 1 (farm.obj), story 3: heads + 1 over (pen, sheep).
FARM_SPACE, HEADS_STORY = 1, 3
PEN, SHEEP = 1, 0
AGE, PEN_OF, NAME, PID, AREA = 41, 42, 43, 45, 48
TICK_VAR = 0
TICKS = 40
NAMES = {"Dolly", "Shaun", "Timmy", "Nora"} | {"lamb%d" % i for i in range(1, 9)}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def golden_lines(path):
    with open(path, encoding="utf-8") as f:
        return [l for l in f.read().splitlines() if not l.startswith("#")]


def make_farm(folder, setting, wait_ms):
    subprocess.check_call([sys.executable, os.path.join(ROOT, "tools", "make_farm_game.py"), folder],
                          stdout=subprocess.DEVNULL)
    ini = os.path.join(folder, "farm.ini")
    with open(ini, newline="") as f:
        text = f.read()
    text = text.replace("DebugFile=log/farm", "DebugFile=" + setting)
    text += "[Debug]\r\nDebugLink=1\r\nDebugWaitMs=%d\r\nDebugStartWaitMs=%d\r\n" % (wait_ms, START_WAIT_MS)
    with open(ini, "w", newline="") as f:
        f.write(text)
    return ini


def start(vokgame, ini, folder, pace_ms):
    out = open(os.path.join(folder, "out.txt"), "w")
    err = open(os.path.join(folder, "vokgame.log"), "w")
    return subprocess.Popen([vokgame, "--headless", "--ticks", str(TICKS), "--tick-ms", "50",
                             "--pace-ms", str(pace_ms), ini], stdout=out, stderr=err)


def attach(setting, game, timeout=NET_S):
    end = time.monotonic() + timeout
    while True:
        try:
            return vokdebug.Debugger(setting)
        except (FileNotFoundError, vokdebug.BlockNotReady):
            if game.poll() is not None:
                raise SystemExit("the game ended before its debug block appeared")
            if time.monotonic() > end:
                raise SystemExit("no debug block after %.0f s" % timeout)
            time.sleep(0.002)


def finish(game, folder, golden):
    try:
        rc = game.wait(timeout=NET_S)
    except subprocess.TimeoutExpired:
        game.kill()
        raise SystemExit("the game did not end")
    check(rc == 0, "vokgame exits with 0 (got %d)" % rc)
    with open(os.path.join(folder, "out.txt"), encoding="utf-8") as f:
        out = f.read().splitlines()
    check(out == golden, "the story equals the golden one")
    if out != golden:
        for want, got in zip(golden, out):
            if want != got:
                print("  first difference: want %r got %r" % (want, got), file=sys.stderr)
                break
    with open(os.path.join(folder, "vokgame.log"), encoding="utf-8", errors="replace") as f:
        return f.read()


def fresh_setting(stem):
    """A debug-block name no other run uses. A game killed before it could
    remove its block leaves it in /dev/shm, and process ids come round
    again: named by this process's id alone, a later run attached to such a
    stale block and armed it before its own game reused the block and
    zeroed it, so the game was never stopped."""
    return "log/%s%d_%s" % (stem, os.getpid(), os.urandom(4).hex())


def held_and_released(vokgame, golden, folder):
    setting = fresh_setting("dbg")
    ini = make_farm(folder, setting, 60000)
    game = start(vokgame, ini, folder, 60)
    dbg = attach(setting, game)
    try:
        check(dbg.open_count() == 1, "one debugger is attached")
        dbg.arm(FARM_SPACE, HEADS_STORY)
        # The game has waited for this: its first tick comes only now.
        dbg.start()
        dbg.wait_mode(vokdebug.CHOOSING, NET_S)
        n, classes = dbg.bound()
        check((n, classes[:2]) == (2, [PEN, SHEEP]), "a pen and a sheep are bound (%d, %s)" % (n, classes))
        dbg.inspect()
        pid = dbg.ask(0, PID, "int")
        area = dbg.ask(0, AREA, "float")
        name = dbg.ask(1, NAME, "text")
        pen = dbg.ask(1, PEN_OF, "int")
        tick = dbg.ask(n, TICK_VAR, "int")
        print("held at pen %r (area %r), sheep %r in pen %r, tick %r" % (pid, area, name, pen, tick))
        check(pid in (1, 2), "the pen's id is an int")
        check(area == pid + 0.5, "the pen's area is a float, %r" % area)
        check(name in NAMES, "the sheep's name is a text, %r" % name)
        check(pen == pid, "the joined sheep is in the pen")
        check(tick == 1, "the stop holds the story's first run, in the farm's first tick (tick %r)" % tick)
        check(dbg.ask(3, PID, "int") is None, "slot n + 1 has no value")
        # Released, the stop stays armed: the story's next pair holds again.
        dbg.release()
        dbg.wait_mode(vokdebug.CHOOSING, NET_S)
        dbg.inspect()
        check(dbg.ask(1, NAME, "text") in NAMES, "the second hold reads a sheep too")
        dbg.go()
        # Free running: each frame is published once. The game's pace gives
        # the watcher 40 ticks of 60 ms to see three of them.
        seen = []
        end = time.monotonic() + NET_S
        while game.poll() is None and time.monotonic() < end:
            if dbg.ready():
                f = dbg.frame()
                if not seen or f[0] != seen[-1][0]:
                    seen.append(f)
            time.sleep(0.001)
        log = finish(game, folder, golden)
        frames = [f[0] for f in seen]
        check(len(frames) >= 3, "frames were watched (%d)" % len(frames))
        check(all(b > a for a, b in zip(frames, frames[1:])), "the frame counter only rises")
        last = dbg.frame()
        # One publish per tick: the last of the 40 carries 39.
        check(last[0] == TICKS - 1, "the frame counter rose once per tick (last %d)" % last[0])
        check(last[1] == "meadow.ugd", "the text is the manifest's name, %r" % last[1])
        check(last[2] > 0 and last[3] > 0, "the last frame counted conditions and story runs %r" % (last[2:],))
        check("ends early" not in log, "no hold ended early")
    finally:
        dbg.close()


def killed_debugger(vokgame, golden, folder):
    setting = fresh_setting("gone")
    ini = make_farm(folder, setting, 300)
    game = start(vokgame, ini, folder, 60)
    # The game waits at its start for the tool below, which arms its stop
    # first; this attachment only sees the block made.
    dbg = attach(setting, game)
    dbg.close()
    # The debugger of record dies while the game is held.
    tool = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "vokdebug.py"), setting, "stop",
                             str(FARM_SPACE), str(HEADS_STORY), "--hold", "--timeout", str(NET_S)],
                            stdout=subprocess.PIPE, text=True)
    line = tool.stdout.readline()
    check(line.startswith("stopped at 1 3"), "the tool holds the game: %r" % line)
    tool.send_signal(signal.SIGKILL)
    tool.wait()
    tool.stdout.close()
    log = finish(game, folder, golden)
    check("DebugWaitMs has passed" in log, "the early end is logged")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    vokgame, golden = argv[1], golden_lines(argv[2])
    with tempfile.TemporaryDirectory() as a:
        held_and_released(vokgame, golden, a)
    with tempfile.TemporaryDirectory() as b:
        killed_debugger(vokgame, golden, b)
    if failures:
        print("%d checks failed" % len(failures), file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
