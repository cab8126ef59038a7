#!/usr/bin/env python3
"""Compiles each test program's files as one translation unit (syntax only)
and reports the names that collide between its files.

The build compiles a program's test files in batches; which files share a
batch shifts as files are added, so a name two files both keep to themselves
can break a build that never touched either. Run after adding test files:

    tools/check_unity_tests.py --build build-asan [--jobs 4] [program ...]
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile


def programs(build):
    """One compile command per test program, and the files it batches."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    found = {}
    for entry in commands:
        m = re.search(r"tests/batches/(\w+)/batch_\d+\.cpp$", entry["file"])
        if not m:
            continue
        # Only the batches the build names: a folder can keep stale ones.
        with open(entry["file"]) as u:
            files = re.findall(r'#include "([^"]+)"', u.read())
        if m.group(1) in found:
            found[m.group(1)][1].extend(files)
        else:
            found[m.group(1)] = (entry, files)
    return found


def check(name, entry, files, scratch):
    whole = os.path.join(scratch, name + ".cxx")
    with open(whole, "w") as f:
        f.writelines('#include "%s"\n' % path for path in files)
    cmd = entry["command"].replace(entry["file"], whole)
    cmd = re.sub(r"^\S*ccache\s+", "", cmd)
    cmd = re.sub(r"\s-o\s+\S+", " ", cmd) + " -fsyntax-only -w"
    run = subprocess.run(cmd, shell=True, cwd=entry["directory"], capture_output=True, text=True)
    errors = [line for line in run.stderr.splitlines() if " error: " in line]
    return name, len(files), errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-asan")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("names", nargs="*", help="test programs (default: all)")
    args = parser.parse_args()
    found = programs(args.build)
    if not found:
        print("no batched test programs in %s (configure it first)" % args.build, file=sys.stderr)
        return 2
    chosen = [n for n in sorted(found) if not args.names or n in args.names]
    failed = 0
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        runs = [pool.submit(check, n, *found[n], scratch) for n in chosen]
        for run in runs:
            name, count, errors = run.result()
            print("%-26s %3d files  %s" % (name, count, "ok" if not errors else "%d errors" % len(errors)))
            for line in errors[:20]:
                print("    " + line)
            failed += bool(errors)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
