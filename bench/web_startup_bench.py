#!/usr/bin/env python3
"""Web start-up of a large core package over loopback, beside its fair peer.

Ours: `vokgame --headless --web` from an empty program folder until the
game's first tick: the address query, the resource link, the download from
nginx with its sampled checksum, the unpacking, the version check and the
game's load. Peer: `curl -o` of the same package from the same nginx, then
`unzip` of it into an empty folder: the download and unpacking a user would
do by hand (no checksum, no load). Both run in the same run, alternating,
after one warm-up each; the package (the farm plus one stored filler entry
of SIZE bytes) is the same file.

    web_startup_bench.py VOKGAME [--mb SIZE] [--reps N]

Prints each repetition's two times and the ratio ours/peer: median and
range over the repetitions.
"""
import argparse
import importlib.util
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
spec = importlib.util.spec_from_file_location("run_web", os.path.join(ROOT, "tests/apps/run_web.py"))
run_web = importlib.util.module_from_spec(spec)
spec.loader.exec_module(run_web)


def make_package(home, size):
    src = os.path.join(home, "farm-src")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools/make_farm_game.py"), src], check=True,
                   stdout=subprocess.DEVNULL)
    entries = [{"name": "!farm.ini" if n == "farm.ini" else n, "hex": open(os.path.join(src, n), "rb").read().hex(),
                "method": "deflated"} for n in sorted(os.listdir(src))]
    entries.append({"name": "filler/big.bin", "size": size, "method": "stored"})
    recipe = os.path.join(home, "farm.json")
    with open(recipe, "w") as f:
        json.dump({"entries": entries}, f)
    package = os.path.join(home, "farm.dat")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools/make_zip.py"), package, recipe], check=True)
    return package


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vokgame")
    ap.add_argument("--mb", type=int, default=200)
    ap.add_argument("--reps", type=int, default=5)
    a = ap.parse_args()
    home = tempfile.mkdtemp(prefix="vokwebbench")
    nginx = peer = None
    try:
        nginx, nport, docroot = run_web.start_nginx(os.path.join(home, "nginx"))
        os.makedirs(os.path.join(docroot, "pkg"))
        os.makedirs(os.path.join(docroot, "home"))
        package = make_package(home, a.mb * 1000 * 1000)
        os.rename(package, os.path.join(docroot, "pkg", "farm.dat"))
        package = os.path.join(docroot, "pkg", "farm.dat")
        url = "http://127.0.0.1:%d/pkg/farm.dat" % nport
        peer = run_web.Peer(home, {"resources": {"farm.dat": {"url": url, "crc": run_web.sampled_crc(package)}}}, 1)
        with open(os.path.join(docroot, "home", "farm.aspx"), "w") as f:
            f.write("127.0.0.1:%d" % peer.port)
        home_url = "http://127.0.0.1:%d/home/" % nport

        def ours(n):
            program = os.path.join(home, "ours%d" % n)
            os.makedirs(program)
            t = time.perf_counter()
            proc = subprocess.run([a.vokgame, "--headless", "--web", "farm", "--core", "", "--home", home_url,
                                   "--ticks", "1000000", "--tick-ms", "5", program],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            took = time.perf_counter() - t
            if proc.returncode != 0:
                sys.exit("vokgame failed:\n" + proc.stdout.decode("utf-8", "replace")[-2000:])
            shutil.rmtree(program)
            return took

        def theirs(n):
            folder = os.path.join(home, "peer%d" % n)
            os.makedirs(folder)
            t = time.perf_counter()
            subprocess.run(["curl", "-s", "-f", "-o", os.path.join(folder, "farm.dat"), url], check=True)
            subprocess.run(["unzip", "-q", "-o", os.path.join(folder, "farm.dat"), "-d", os.path.join(folder, "farm")],
                           check=True)
            took = time.perf_counter() - t
            shutil.rmtree(folder)
            return took

        ours(0)
        theirs(0)
        ratios = []
        for n in range(1, a.reps + 1):
            o, p = ours(n), theirs(n)
            ratios.append(o / p)
            print("rep %d: ours %.3f s, curl+unzip %.3f s, ratio %.2f" % (n, o, p, o / p), flush=True)
        print("package %d MB, %d repetitions: ratio median %.2f, range %.2f..%.2f" %
              (a.mb, a.reps, statistics.median(ratios), min(ratios), max(ratios)))
    finally:
        if peer:
            peer.stop()
        if nginx:
            nginx.send_signal(signal.SIGTERM)
            nginx.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
