#!/usr/bin/env python3
"""The client in web mode in its window, with the real display, against
nginx and the resource peer on loopback (the servers of run_web.py). The
farm's package names two model files it does not bring. The window first
shows the loading screen (its first frame, read back: the ground and the
progress bar's frame in their colours); the package arrives and the game
starts; then the display asks for the level's model files, which nginx
serves (its access log) and which land in the game's folder. The run ends
by a signal, as a player's window would be closed.

    run_web_window.py VOKGAME

Needs an X display (skipped without one unless VOK_REQUIRE_DISPLAY=1).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_web  # noqa: E402
from worldshot import Frame  # noqa: E402

# The loading screen's colours (CD3DScense::kLoadingGround and kLoadingFrame).
GROUND = (20, 26, 51)
FRAME = (204, 204, 204)
# A failure net only: every wait below ends on an event long before.
PATIENCE = 240


def near(a, b):
    return all(abs(x - y) <= 2 for x, y in zip(a, b))


def wait_for(what, done):
    end = time.monotonic() + PATIENCE
    while not done():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


def main():
    if not os.environ.get("DISPLAY"):
        if os.environ.get("VOK_REQUIRE_DISPLAY") == "1":
            print("FAIL: VOK_REQUIRE_DISPLAY=1 but DISPLAY is not set")
            return 1
        print("skipped: no X display")
        return 0
    vokgame = os.path.abspath(sys.argv[1])
    home = tempfile.mkdtemp(prefix="vokwebwin")
    check = run_web.check
    nginx = peer = proc = None
    try:
        nginx, nport, docroot = run_web.start_nginx(os.path.join(home, "nginx"))
        for d in ("pkg", "home", "res"):
            os.makedirs(os.path.join(docroot, d))
        package = run_web.make_package(home, models=True)
        shutil.copy(package, os.path.join(docroot, "pkg", "farm.dat"))
        models = {}
        for name in ("body", "fleece"):
            data = bytes((i * 7 + len(name)) & 0xFF for i in range(3000 + len(name)))
            with open(os.path.join(docroot, "res", name + ".tms"), "wb") as f:
                f.write(data)
            models[name] = data
        base = "http://127.0.0.1:%d/" % nport
        resources = {"farm.dat": {"url": base + "pkg/farm.dat", "crc": run_web.sampled_crc(package)}}
        for name in models:
            resources["models/%s.tms" % name] = {
                "url": base + "res/%s.tms" % name,
                "crc": run_web.sampled_crc(os.path.join(docroot, "res", name + ".tms"))}
        peer = run_web.Peer(home, {"resources": resources}, 1)
        with open(os.path.join(docroot, "home", "farm.aspx"), "w") as f:
            f.write("127.0.0.1:%d\n" % peer.port)
        program = os.path.join(home, "program")
        os.makedirs(program)
        shot = os.path.join(home, "loading.bmp")
        err_path = os.path.join(home, "vokgame.err")
        # Boxes to stderr: a box on the screen would wait for a click.
        env = dict(os.environ, VOK_BOXES="stderr")
        proc = subprocess.Popen([vokgame, "--web", "farm", "--core", "", "--home", base + "home/",
                                 "--screenshot", shot, program],
                                stdout=subprocess.PIPE, stderr=open(err_path, "w"), env=env)
        lines = []
        loaded = threading.Event()

        def read():
            for raw in proc.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                lines.append(line)
                if line == "web: the game's data is in":
                    loaded.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        access = os.path.join(home, "nginx", "access.log")

        def served(path):
            return os.path.exists(access) and (" %s HTTP" % path) in open(access).read()

        loaded.wait(PATIENCE)
        check(loaded.is_set(), "the game's data arrives and loads in the window:\n%s" % "\n".join(lines))
        check(("screenshot " + shot) in lines, "the loading screen's first frame is saved:\n%s" % "\n".join(lines))
        both = wait_for("models", lambda: served("/res/body.tms") and served("/res/fleece.tms"))
        check(both, "nginx serves both model files the display asked for:\n" +
              (open(access).read() if os.path.exists(access) else "(no access log)"))
        landed = wait_for("landing", lambda: all(
            os.path.isfile(os.path.join(program, "farm", "models", n + ".tms")) and
            open(os.path.join(program, "farm", "models", n + ".tms"), "rb").read() == models[n] for n in models))
        check(landed, "the model files land whole in the game's folder")

        # The worker moves a file into place before the game's next tick
        # takes its report: the run ends once the log has both.
        def reported():
            text = open(err_path, encoding="utf-8", errors="replace").read()
            return all("[DlRes]::下载资源文件成功：资源[models/%s.tms]" % n in text for n in models)

        arrived = wait_for("reports", reported)
        proc.send_signal(signal.SIGTERM)
        rc = proc.wait(PATIENCE)
        reader.join(PATIENCE)
        err = open(err_path, encoding="utf-8", errors="replace").read()
        check(rc == 0, "the window ends cleanly on a signal (rc %d)\n%s" % (rc, err[-3000:]))
        check(arrived, "the log reports both model files arrived\n%s" % err[-3000:])
        said = peer.said()
        for name in models:
            check("got 153 models/%s.tms index " % name in said, "the display's file is asked for:\n" + said)
        if os.path.exists(shot):
            frame = Frame(shot)
            w, h = frame.width, frame.height
            check(near(frame.px(10, 10), GROUND), "the loading screen's ground: %s" % (frame.px(10, 10),))
            check(near(frame.px(w // 2, h // 2), GROUND), "the ground fills the window: %s" % (frame.px(w // 2, h // 2),))
            check(near(frame.px(w // 8 + 1, h * 3 // 4 + 1), FRAME),
                  "the progress bar's frame: %s" % (frame.px(w // 8 + 1, h * 3 // 4 + 1),))
            check(near(frame.px(w - w // 8 - 2, h * 3 // 4 + 19), FRAME),
                  "the progress bar's far corner: %s" % (frame.px(w - w // 8 - 2, h * 3 // 4 + 19),))
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        if peer:
            peer.stop()
        if nginx:
            nginx.send_signal(signal.SIGTERM)
            try:
                nginx.wait(10)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        if not run_web.failures:
            shutil.rmtree(home, ignore_errors=True)
    if run_web.failures:
        print("%d checks failed; files kept in %s" % (len(run_web.failures), home))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
