#!/usr/bin/env python3
"""The headless client in web mode against real servers on loopback: nginx
serves the address answer and the game package (the farm, zipped by
tools/make_zip.py), the resource peer of tools/vokpeers answers the
client's requests. The client downloads, unpacks, checks the version,
loads the game and runs its first tick; its progress never goes down and
ends at 100. Then a table of failing and hostile servers: each ends the
plan after exactly five tries with the loading text, and nothing lands
outside the game's data folder. Last, the launcher's hand-over: the gate
address after the game's name and the login from the game's settings file
reach the log, which lies under the program folder's "log/" with its
rights, and the settings' one-time ticket is cleared.

    run_web.py VOKGAME
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
UNSTABLE = "当前网络不稳定，请稍后重试..."
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def sampled_crc(path):
    data = open(path, "rb").read()
    return "FFFFFFFF" if not data else "%X" % zlib.crc32(data[::4])


def start_nginx(home):
    docroot = os.path.join(home, "www")
    os.makedirs(docroot, exist_ok=True)
    for attempt in range(5):
        port = free_port()
        conf = os.path.join(home, "nginx.conf")
        with open(conf, "w") as f:
            f.write("daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\n"
                    "error_log %s/error.log;\nevents { worker_connections 256; }\nhttp {\n  access_log %s/access.log;\n"
                    % (home, home, home))
            for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
                f.write("  %s_temp_path %s/%s;\n" % (t, home, t))
            f.write("  default_type application/octet-stream;\n  server { listen 127.0.0.1:%d; root %s; }\n}\n"
                    % (port, docroot))
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        proc = subprocess.Popen([nginx, "-p", home + "/", "-c", conf, "-e", home + "/error.log"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.time() + 20
        while time.time() < end and proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                return proc, port, docroot
            except OSError:
                time.sleep(0.05)
        proc.kill()
        proc.wait()
    sys.exit("nginx could not be started (is nginx-light installed?)")


class Peer:
    """The resource peer, stopped by its pid."""

    def __init__(self, home, config, serial):
        self.out = os.path.join(home, "resource%d.out" % serial)
        port_file = os.path.join(home, "resource%d.port" % serial)
        self.proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools/vokpeers"), "resource",
                                      "--port-file", port_file, "--config", json.dumps(config)],
                                     stdout=open(self.out, "w"), stderr=subprocess.STDOUT)
        end = time.time() + 20
        self.port = 0
        while time.time() < end and not self.port:
            try:
                self.port = int(open(port_file).read().strip() or 0)
            except (OSError, ValueError):
                time.sleep(0.02)
        if not self.port:
            sys.exit("the resource peer did not start")

    def said(self):
        return open(self.out, encoding="utf-8", errors="replace").read()

    def stop(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()


def make_package(home, models=False):
    """The farm, its ini named as web mode names it, zipped; with models its
    sheep name model files the package does not bring."""
    src = os.path.join(home, "farm-src" + ("-models" if models else ""))
    subprocess.run([sys.executable, os.path.join(ROOT, "tools/make_farm_game.py"), src] +
                   (["--models"] if models else []), check=True, stdout=subprocess.DEVNULL)
    entries = []
    for name in sorted(os.listdir(src)):
        stored = "!farm.ini" if name == "farm.ini" else name
        entries.append({"name": stored, "hex": open(os.path.join(src, name), "rb").read().hex(),
                        "method": "deflated"})
    recipe = os.path.join(home, "farm.json")
    with open(recipe, "w") as f:
        json.dump({"entries": entries}, f)
    package = os.path.join(home, "farm-models.dat" if models else "farm.dat")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools/make_zip.py"), package, recipe], check=True)
    return package


def run_client(vokgame, program, home_url, ticks=4000, extra=(), games="farm", env=None):
    proc = subprocess.run([vokgame, "--headless", "--web", games, "--core", "", "--home", home_url,
                           "--ticks", str(ticks), "--tick-ms", "20"] + list(extra) + [program],
                          capture_output=True, timeout=600, env=env)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def progress_lines(out):
    seen = []
    for line in out.splitlines():
        if line.startswith("loading: "):
            seen.append(int(line.split()[1].rstrip("%")))
    return seen


def files_under(folder):
    out = set()
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            out.add(os.path.relpath(os.path.join(base, name), folder))
    return out


def main():
    vokgame = os.path.abspath(sys.argv[1])
    home = tempfile.mkdtemp(prefix="vokweb")
    nginx = None
    try:
        nginx, nport, docroot = start_nginx(os.path.join(home, "nginx"))
        os.makedirs(os.path.join(docroot, "pkg"))
        os.makedirs(os.path.join(docroot, "home"))
        package = make_package(home)
        shutil.copy(package, os.path.join(docroot, "pkg", "farm.dat"))
        crc = sampled_crc(package)
        url = "http://127.0.0.1:%d/pkg/farm.dat" % nport
        home_url = "http://127.0.0.1:%d/home/" % nport
        serial = [0]

        def answer_address(text):
            with open(os.path.join(docroot, "home", "farm.aspx"), "w") as f:
                f.write(text)

        def peer(config):
            serial[0] += 1
            return Peer(home, config, serial[0])

        # ---- the whole start-up, then two resources of the level ----
        os.makedirs(os.path.join(docroot, "res"))
        texture = bytes((i * 13 + 5) & 0xFF for i in range(70000))
        with open(os.path.join(docroot, "res", "a.png"), "wb") as f:
            f.write(texture)
        good = peer({"resources": {
            "farm.dat": {"url": url, "crc": crc},
            "tex/a.png": {"url": "http://127.0.0.1:%d/res/a.png" % nport,
                          "crc": sampled_crc(os.path.join(docroot, "res", "a.png"))},
            "mesh/gone.x": {"url": "http://127.0.0.1:%d/res/gone.x" % nport, "crc": "1234"}}})
        answer_address("127.0.0.1:%d\n" % good.port)
        program = os.path.join(home, "run-good")
        os.makedirs(program)
        rc, out, err = run_client(vokgame, program, home_url, extra=["--web-resources", "tex/a.png^mesh/gone.x"])
        said = good.said()
        good.stop()
        check(rc == 0, "the web client runs the game's first tick (rc %d)\n%s\n%s" % (rc, out, err[-3000:]))
        check("web: the game ran its first tick" in out, "the first tick is reported")
        progress = progress_lines(out)
        check(progress and progress == sorted(progress), "progress never goes down: %s" % progress)
        check(progress and progress[-1] == 100, "progress ends at 100: %s" % progress)
        check("got 153 farm.dat index -1 game farm length 0 crc " in said, "the package's address is asked:\n" + said)
        check("got 148 version 0 game farm package farm.dat" in said, "the version is checked:\n" + said)
        check(os.path.isfile(os.path.join(program, "farm", "farm.ugd")), "the package is unpacked in the game folder")
        check("class " in out, "the game's instances are printed")
        check("resource tex/a.png arrived" in out, "a level resource arrives and is reported")
        check("resource mesh/gone.x failed" in out, "a missing level resource is reported failed")
        check(open(os.path.join(program, "farm", "tex", "a.png"), "rb").read() == texture,
              "the resource lands in the game folder whole")
        check(said.count("got 153 mesh/gone.x index ") == 5, "a missing resource is tried five times:\n" + said)

        # ---- failures and hostile servers, each one run ----
        def resource_answer(file_name, target_url=url):
            return {"then": {"153": [{"id": 153, "items": [{"text": target_url}, {"int": -1}, {"text": file_name},
                                                           {"text": crc}, {"byte": 0}]}]}}

        outside = os.path.join(home, "outside")
        os.makedirs(outside)
        cases = [
            # name, peer config, address answer (None: the peer's), what the peer must have seen
            ("404", resource_answer("farm.dat", "http://127.0.0.1:%d/pkg/missing.dat" % nport), None, 5),
            ("no such server", resource_answer("farm.dat", "http://127.0.0.1:%d/x.dat" % free_port()), None, 5),
            ("dot-dot name", resource_answer("../../outside/evil.dat"), None, 5),
            ("absolute name", resource_answer(outside + "/evil.dat"), None, 5),
            ("name through a link", resource_answer("link/evil.dat"), None, 5),
            ("URL over 259 bytes", resource_answer("farm.dat", url + "?" + "u" * 300), None, 5),
            ("port out of range", {}, "1.2.3.4:99999", 0),
            ("four parts", {}, "a:b:c:d", 0),
            ("address service down", {}, "", 0),
        ]
        for name, config, address, asks in cases:
            p = peer(config)
            if address is None:
                answer_address("127.0.0.1:%d" % p.port)
            elif address == "":
                os.remove(os.path.join(docroot, "home", "farm.aspx"))
            else:
                answer_address(address)
            program = os.path.join(home, "run-" + name.replace(" ", "-"))
            os.makedirs(os.path.join(program, "farm"))
            os.symlink(outside, os.path.join(program, "farm", "link"))
            before = files_under(outside)
            rc, out, err = run_client(vokgame, program, home_url)
            said = p.said()
            p.stop()
            check(rc == 1 and "web: gave up: " + UNSTABLE in out,
                  "%s: the plan gives up with the loading text (rc %d)\n%s\n%s" % (name, rc, out, err[-2000:]))
            check(said.count("got 153 ") == asks, "%s: %d address requests, wanted %d\n%s" %
                  (name, said.count("got 153 "), asks, said))
            if address is not None:
                check(err.count("==获取资源下载服务器地址") == 5, "%s: five address queries\n%s" % (name, err[-3000:]))
            check(files_under(outside) == before, "%s: nothing lands outside the data folder" % name)
            check(not os.path.exists(os.path.join(home, "evil.dat")), "%s: nothing beside the folders" % name)

        # ---- the launcher's hand-over and the log ----
        program = os.path.join(home, "run-hand-over")
        os.makedirs(program)
        os.chmod(program, 0o770)
        config = os.path.join(home, "config")
        settings = os.path.join(config, "VOK Game Studio", "farm.ini")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            f.write("[Settings]\nUserHandle=cat\nOneTimePwd=SECRET-T3\n")
        os.chmod(settings, 0o600)
        env = dict(os.environ, XDG_CONFIG_HOME=config)
        rc, out, err = run_client(vokgame, program, home_url, ticks=1, games="farm m-10.0.0.5:7000", env=env)
        check(rc == 1 and "web: out of ticks" in out, "the hand-over run starts (rc %d)\n%s\n%s" % (rc, out, err[-2000:]))
        logs = os.path.join(program, "log")
        check(os.path.isdir(logs) and not os.path.islink(logs), "the log folder is made in the program folder")
        if os.path.isdir(logs):
            check(os.stat(logs).st_mode & 0o777 == 0o770,
                  "the log folder has the program folder's rights: %o" % (os.stat(logs).st_mode & 0o777))
            names = os.listdir(logs)
            check(names and all(n.startswith("farm_") and n.endswith(".LOG") for n in names),
                  "the log is named after the game: %s" % names)
            log = "".join(open(os.path.join(logs, n), "rb").read().decode("gb18030", "replace") for n in names)
            check("[Web]::打开输出文件" in log, "the log says it moved\n" + log[-2000:])
            check("命令行参数：10.0.0.5:7000" in log, "the gate text is logged\n" + log[-2000:])
            check('start-up: gate 10.0.0.5:7000, login id "cat", a ticket' in log,
                  "the hand-over reaches the network layer\n" + log[-2000:])
            check("SECRET" not in log, "the ticket never reaches the log")
        check("SECRET" not in open(settings).read(), "the settings' ticket is cleared once read")
        check(os.stat(settings).st_mode & 0o777 == 0o600, "the settings file stays private")
        check(not os.path.exists(os.path.join(program, "farm m-10.0.0.5:7000")), "the gate is no part of the game's name")

        # ---- two lines: the answer starts the line probe ----
        p = peer({"resources": {"farm.dat": {"url": url, "crc": crc}}})
        answer_address("127.0.0.1:127.0.0.1:%d" % p.port)
        program = os.path.join(home, "run-two-lines")
        os.makedirs(program)
        rc, out, err = run_client(vokgame, program, home_url)
        p.stop()
        check("==资源下载服务器地址：[127.0.0.1:%d]" % p.port in err, "two lines start the line probe\n" + err[-3000:])
    finally:
        if nginx:
            nginx.send_signal(signal.SIGTERM)
            try:
                nginx.wait(10)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        if not failures:
            shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("%d checks failed; files kept in %s" % (len(failures), home))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
