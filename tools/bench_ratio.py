#!/usr/bin/env python3
"""Ratios of paired benchmarks from Google Benchmark JSON output.

Each repetition of "ours" is paired with the same repetition of its peer
(run with --benchmark_repetitions=N, ideally with
--benchmark_enable_random_interleaving=true), so a ratio compares two runs
taken close together. Several files (separate runs) may be given; the spread
covers every repetition of every file.

    bench_ratio.py run1.json run2.json --pair BM_Ours=BM_Peer [--pair ...]
                   [--time cpu_time|real_time]

Prints, per pair: the median ratio ours/peer, its range (min..max) and the
number of repetitions behind it.
"""
import argparse
import json
import statistics
import sys


def runs_of(doc, name, field):
    """Per-repetition times of one benchmark, in repetition order."""
    out = {}
    for b in doc.get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        if b.get("run_name", b.get("name")) != name:
            continue
        out[(b.get("family_index"), b.get("repetition_index", 0))] = float(b[field])
    return [out[k] for k in sorted(out)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="+")
    ap.add_argument("--pair", action="append", required=True, help="OURS=PEER (benchmark run names)")
    ap.add_argument("--time", default="real_time", choices=["real_time", "cpu_time"])
    args = ap.parse_args()
    docs = []
    for f in args.files:
        with open(f, encoding="utf-8") as fh:
            docs.append(json.load(fh))
    status = 0
    for pair in args.pair:
        ours, _, peer = pair.partition("=")
        ratios = []
        for doc in docs:
            a = runs_of(doc, ours, args.time)
            b = runs_of(doc, peer, args.time)
            ratios += [x / y for x, y in zip(a, b) if y > 0]
        if not ratios:
            print(f"{ours} / {peer}: no paired runs", file=sys.stderr)
            status = 1
            continue
        print(f"{ours} / {peer} ({args.time}): median {statistics.median(ratios):.2f}, "
              f"range {min(ratios):.2f}-{max(ratios):.2f}, n={len(ratios)}")
    return status


if __name__ == "__main__":
    sys.exit(main())
