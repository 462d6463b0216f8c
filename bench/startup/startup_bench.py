#!/usr/bin/env python3
"""Start-up and idle memory of the desktop host: build/tavrin-pdv under Xvfb with a real keyring.

usage: dbus-run-session -- python3 bench/startup/startup_bench.py BINARY [RUNS]

For each launch: wall time from spawning the process to the entry page committed, to the first command answered (normally
`bootstrap`) and to the loading screen painted (two animation frames after the root rendered,
reported by the host's --startup-trace), then the memory of the host plus its web and network
processes after 3 s idle. The first launch creates the store key and the store; the others reopen
it. Figures are medians; ratios are against the targets (1 s to first paint, 150 MB idle).
"""
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host"))
from desktop_env import Desktop, children_of, memory_kib, process_name, stop, wait_for  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
IDLE_SECONDS = 3
TARGET_PAINT_MS, TARGET_MEMORY_MB = 1000.0, 150.0


def launch():
    marks = {}
    t0 = time.monotonic()
    app = subprocess.Popen([BINARY, "--startup-trace"], stderr=subprocess.PIPE, text=True)

    def read():
        for line in app.stderr:
            if line.startswith("startup-trace: "):
                parts = line.split()
                name = parts[1]
                marks.setdefault(name, ((time.monotonic() - t0) * 1000.0, float(parts[2])))

    threading.Thread(target=read, daemon=True).start()
    try:
        wait_for(lambda: "first-paint" in marks and "first-answer" in marks, 60, "first paint and first answer")
        time.sleep(IDLE_SECONDS)
        procs = [app.pid] + [p for p in children_of(app.pid) if process_name(p).startswith("WebKit")]
        by_name = {}
        for p in procs:
            rss, pss = memory_kib(p)
            name = "host" if p == app.pid else process_name(p)
            r, s = by_name.get(name, (0, 0))
            by_name[name] = (r + rss, s + pss)
    finally:
        stop(app)
    return marks, by_name


def main():
    rows = []
    with Desktop():
        for i in range(RUNS + 1):
            marks, memory = launch()
            rows.append((marks, memory))
            kind = "new store " if i == 0 else f"run {i:<6}"
            mem = "  ".join(f"{n} {r / 1024:.0f}/{s / 1024:.0f} MB" for n, (r, s) in sorted(memory.items()))
            print(f"{kind} answer {marks['first-answer'][0]:7.0f} ms  paint {marks['first-paint'][0]:7.0f} ms  "
                  f"(window {marks['window'][1]:.0f}, store {marks['store'][1]:.0f}, committed {marks['page-committed'][1]:.0f} ms)  rss/pss: {mem}", flush=True)

    warm = rows[1:]
    answer = statistics.median(m["first-answer"][0] for m, _ in warm)
    paint = statistics.median(m["first-paint"][0] for m, _ in warm)
    window = statistics.median(m["window"][1] for m, _ in warm)
    store = statistics.median(m["store"][1] - m["window"][1] for m, _ in warm)
    committed = statistics.median(m["page-committed"][0] for m, _ in warm)
    rss = statistics.median(sum(r for r, _ in mem.values()) for _, mem in warm) / 1024
    pss = statistics.median(sum(s for _, s in mem.values()) for _, mem in warm) / 1024
    print()
    print(f"desktop start-up, median of {len(warm)} launches (after a first launch that created the store):")
    print(f"  window created            {window:7.0f} ms")
    print(f"  store step (key + open)   {store:7.0f} ms")
    print(f"  entry page committed      {committed:7.0f} ms   (web process started, index.html served)")
    print(f"  first command answered    {answer:7.0f} ms")
    print(f"  loading screen painted    {paint:7.0f} ms   ratio to the 1 s target: {paint / TARGET_PAINT_MS:.2f}")
    print(f"  idle memory, host + web   {pss:7.0f} MB PSS ({rss:.0f} MB RSS)   "
          f"ratio to the 150 MB target: {pss / TARGET_MEMORY_MB:.2f} (PSS) {rss / TARGET_MEMORY_MB:.2f} (RSS)")
    print(f"BENCH startup_first_paint {paint:.0f} ms <{TARGET_PAINT_MS:.0f}")
    print(f"BENCH startup_idle_pss {pss:.0f} MB <{TARGET_MEMORY_MB:.0f}")
    first = rows[0][0]
    print(f"  first launch (new key and store): answer {first['first-answer'][0]:.0f} ms, "
          f"paint {first['first-paint'][0]:.0f} ms")
    print(f"  machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
