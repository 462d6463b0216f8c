#!/usr/bin/env python3
"""Start-up of variants of the desktop executable, interleaved (A, B, C, A, B, C …) on one throw-away desktop.

usage: dbus-run-session -- python3 bench/startup/compare.py RUNS LABEL=BINARY[@VAR=VALUE,VAR=VALUE] ...

Each variant is a built tavrin-pdv, optionally with environment settings (e.g. a copy built before a change, or
the same binary with WEBKIT_DISABLE_DMABUF_RENDERER=1). Prints per variant the medians (minimums in brackets) of
time to the page committed, the first command answered and the first paint, and the idle PSS of the process
tree, then each variant against the first. Used to measure start-up changes one at a time; figures only.
"""
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import startup_bench as sb  # noqa: E402


def parse(spec):
    label, _, rest = spec.partition("=")
    binary, _, env_text = rest.partition("@")
    env = dict(os.environ)
    for pair in filter(None, env_text.split(",")):
        k, _, v = pair.partition("=")
        env[k] = v
    return label, os.path.abspath(binary), env


def launch(binary, env):
    app, marks = sb.traced_launch([binary, "--startup-trace"], ("first-paint", "first-answer"), env=env)
    try:
        sb.time.sleep(sb.IDLE_SECONDS)
        memory = sb.tree_memory(app.pid, names="WebKit")
    finally:
        sb.stop(app)
    return marks, memory


def main():
    runs = int(sys.argv[1])
    variants = [parse(s) for s in sys.argv[2:]]
    if not variants:
        sys.exit(__doc__)
    rows = {label: [] for label, _, _ in variants}
    with sb.Desktop():
        # The first launch creates the key and the store; every variant then opens the same store.
        launch(variants[0][1], variants[0][2])
        for i in range(runs):
            for label, binary, env in variants:
                marks, memory = launch(binary, env)
                rows[label].append((marks, memory))
                print(f"{label:<16} run {i + 1}: committed {marks['page-committed'][0]:5.0f}  answer {marks['first-answer'][0]:5.0f}  "
                      f"paint {marks['first-paint'][0]:5.0f} ms  PSS {sb.totals(memory)[1]:5.0f} MB", flush=True)
    print()
    print(f"{runs} interleaved rounds, medians [minimums]; load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")
    base = None
    for label, _, _ in variants:
        r = rows[label]
        fig = {}
        for key in ("page-committed", "first-answer", "first-paint"):
            values = [m[key][0] for m, _ in r]
            fig[key] = (statistics.median(values), min(values))
        pss = [sb.totals(mem)[1] for _, mem in r]
        fig["pss"] = (statistics.median(pss), min(pss))
        base = base or fig
        print(f"  {label:<16} committed {fig['page-committed'][0]:5.0f} [{fig['page-committed'][1]:.0f}]  "
              f"answer {fig['first-answer'][0]:5.0f} [{fig['first-answer'][1]:.0f}]  "
              f"paint {fig['first-paint'][0]:5.0f} [{fig['first-paint'][1]:.0f}] ms  PSS {fig['pss'][0]:5.0f} [{fig['pss'][1]:.0f}] MB  "
              f"paint {fig['first-paint'][0] / base['first-paint'][0]:.3f}x  PSS {fig['pss'][0] / base['pss'][0]:.3f}x of the first")


if __name__ == "__main__":
    main()
