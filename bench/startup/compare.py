#!/usr/bin/env python3
"""Start-up of two or more builds of the terminal side by side, interleaved (A, B, A, B, …) on one throw-away desktop.

usage: dbus-run-session -- python3 bench/startup/compare.py RUNS NAME=BINARY[@VAR=VALUE,…] NAME=BINARY …

A build may carry environment settings after "@" (e.g. the same binary with WEBKIT_DISABLE_DMABUF_RENDERER=1).

For each build and round: the wall time from spawning the process to the first paint (the host's start-up trace:
the root has content and two frames were drawn), to the first command answered and, when the page reports it, to
the first screen after start-up shown ("screen" mark, normally the access screen on a fresh store), the same two
counted from the entry page committed (the page's own share, less shaken by a busy machine), with the text
on screen at the first paint, and the idle PSS. A first launch creates the store and is left out. Medians,
minimums in brackets; a build's text at first paint is printed once per distinct text, so a blank first paint or
a screen the operator never sees shows up.
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup_bench  # noqa: E402
from desktop_env import Desktop  # noqa: E402

MARKS = ("first-paint", "first-answer", "screen")


def main():
    runs = int(sys.argv[1])
    builds = [arg.split("=", 1) for arg in sys.argv[2:]]
    if runs < 1 or not builds or any(len(b) != 2 for b in builds):
        sys.exit(__doc__)
    settings = {}
    for b in builds:
        b[1], _, env_text = b[1].partition("@")
        settings[b[0]] = dict(pair.split("=", 1) for pair in env_text.split(",") if pair)
    rows = {name: [] for name, _ in builds}
    texts = {name: set() for name, _ in builds}
    with Desktop():
        startup_bench.launch_terminal(os.path.abspath(builds[0][1]), env=dict(os.environ, **settings[builds[0][0]]))
        for i in range(runs):
            for name, binary in builds:
                marks, memory = startup_bench.launch_terminal(os.path.abspath(binary), env=dict(os.environ, **settings[name]))
                figures = {m: marks[m][0] for m in MARKS if m in marks}
                # The page's own share: from the entry page committed to the first paint and to the first screen.
                if "page-committed" in marks:
                    for m in ("first-paint", "screen"):
                        if m in marks:
                            figures[f"{m}-after-commit"] = marks[m][0] - marks["page-committed"][0]
                figures["pss"] = startup_bench.totals(memory)[1]
                rows[name].append(figures)
                texts[name].add(marks["first-paint"][2])
                print(f"{name:<12} run {i + 1}: " + "  ".join(f"{k} {v:6.0f}" for k, v in figures.items()), flush=True)
    print()
    print(f"{runs} interleaved rounds, ms from spawn (medians, minimums in brackets); idle PSS MB")
    for name, _ in builds:
        cells = []
        for key in MARKS + ("first-paint-after-commit", "screen-after-commit", "pss"):
            values = [r[key] for r in rows[name] if key in r]
            if values:
                cells.append(f"{key} {statistics.median(values):6.0f} [{min(values):.0f}]")
        print(f"  {name:<12} " + "  ".join(cells))
        for text in sorted(texts[name]):
            print(f"  {'':<12} on screen at first paint: {text!r}")
    print(f"  machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
