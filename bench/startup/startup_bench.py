#!/usr/bin/env python3
"""Start-up and idle memory of the desktop host against the engine's floor and Chromium.

usage: dbus-run-session -- python3 bench/startup/startup_bench.py BINARY [RUNS] [FLOOR]

Interleaved in one run (terminal, floor, Chromium, terminal, floor, Chromium, …) on a throw-away desktop (Xvfb,
openbox, an unlocked keyring):
- the terminal: build/tavrin-pdv with --startup-trace: wall time from spawning the process to the entry page
  committed, to the first command answered (normally `bootstrap`), to the loading screen painted (two
  animation frames after the root has content: the entry page carries the loading screen as static markup,
  styled by its render-blocking style sheet, so this is the moment the operator sees it; the text then on screen
  is printed to show it) and to the first screen after it (the page's own "screen" mark, the access screen on
  this fresh store);
- the floor (FLOOR, build/bench/startup_floor): a minimal WebKitGTK program with the same web view settings
  showing a tiny page from a custom scheme, timed the same way;
- Debian's Chromium in app mode (--app) on the same built interface (ui/dist, served on loopback), its first
  paint reported by the same rule from a script added to the page.
Then the memory (PSS and RSS) of each program's whole process tree after 3 s idle. The first terminal launch
creates the store key and the store and is left out of the figures. Figures are medians and minimums; ratios
are terminal/floor and terminal/Chromium, and against the targets (first paint ≤ 1.15× the floor, idle PSS
≤ 1.05× the floor; 1 s and 150 MB absolute).
"""
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))
from desktop_env import Desktop, children_of, memory_kib, process_name, stop, wait_for  # noqa: E402

if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    FLOOR = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] else os.path.join(os.path.dirname(BINARY), "bench", "startup_floor")
CHROMIUM = os.environ.get("CHROMIUM_PATH", "/usr/bin/chromium")
DIST = os.path.join(HERE, "..", "..", "ui", "dist")
IDLE_SECONDS = 3
TARGET_PAINT_MS, TARGET_MEMORY_MB = 1000.0, 150.0
TARGET_PAINT_OVER_FLOOR, TARGET_PSS_OVER_FLOOR = 1.15, 1.05

# The terminal's first-paint rule, reported to the serving program instead of the host.
TRACE = b"""<script>(() => {
  const report = () => fetch('/__first-paint', { method: 'POST', keepalive: true });
  const ready = () => { const r = document.getElementById('root'); return !!r && r.childElementCount > 0; };
  const afterPaint = () => requestAnimationFrame(() => requestAnimationFrame(report));
  const observer = new MutationObserver(() => { if (ready()) { observer.disconnect(); afterPaint(); } });
  observer.observe(document, { childList: true, subtree: true });
})();</script>"""


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        for child in children_of(todo.pop()):
            out.append(child)
            todo.append(child)
    return out


def tree_memory(root_pid, names=None):
    """{name: (rss KiB, pss KiB)} over the process and its descendants (only WebKit ones when names is given)."""
    by_name = {}
    for p in [root_pid] + descendants(root_pid):
        name = "main" if p == root_pid else process_name(p)
        if names is not None and p != root_pid and not name.startswith(names):
            continue
        try:
            rss, pss = memory_kib(p)
        except OSError:
            continue
        r, s = by_name.get(name, (0, 0))
        by_name[name] = (r + rss, s + pss)
    return by_name


def traced_launch(argv, needed, env=None):
    """Starts a program that writes "startup-trace: NAME MS [ms] [DETAIL]" lines; answers (process, marks).

    marks[NAME] = (wall ms since spawn, the program's own ms, detail text)."""
    marks = {}
    t0 = time.monotonic()
    app = subprocess.Popen(argv, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True, env=env)

    def read():
        for line in app.stderr:
            if line.startswith("startup-trace: "):
                parts = line.rstrip("\n").split(" ", 4)
                detail = parts[4] if len(parts) > 4 and parts[3] == "ms" else ""
                marks.setdefault(parts[1], ((time.monotonic() - t0) * 1000.0, float(parts[2]), detail))

    threading.Thread(target=read, daemon=True).start()
    wait_for(lambda: all(n in marks for n in needed), 60, " and ".join(needed))
    return app, marks


def launch_terminal(binary=None, needed=("first-paint", "first-answer"), env=None):
    app, marks = traced_launch([binary or BINARY, "--startup-trace"], needed, env=env)
    try:
        time.sleep(IDLE_SECONDS)
        memory = tree_memory(app.pid, names="WebKit")
    finally:
        stop(app)
    return marks, memory


def launch_floor():
    app, marks = traced_launch([FLOOR], ("first-paint",))
    try:
        time.sleep(IDLE_SECONDS)
        memory = tree_memory(app.pid, names="WebKit")
    finally:
        stop(app)
    return marks, memory


class Interface:
    """ui/dist on a loopback port, index.html with the first-paint script; records when the page reports."""

    def __init__(self):
        self.painted = None
        owner = self
        with open(os.path.join(DIST, "index.html"), "rb") as f:
            index = f.read().replace(b"<head>", b"<head>" + TRACE, 1)

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=DIST, **kwargs)

            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path in ("/", "/index.html"):
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                    self.send_header("Content-Length", str(len(index)))
                    self.end_headers()
                    self.wfile.write(index)
                    return
                super().do_GET()

            def do_POST(self):
                if self.path == "/__first-paint" and owner.painted is None:
                    owner.painted = time.monotonic()
                self.send_response(204)
                self.end_headers()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def close(self):
        self.server.shutdown()


def launch_chromium(interface):
    profile = tempfile.mkdtemp(prefix="tavrin-startup-chromium-")
    interface.painted = None
    argv = [CHROMIUM, f"--app={interface.url}", f"--user-data-dir={profile}", "--window-size=1280,800",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--password-store=basic"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    t0 = time.monotonic()
    app = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: interface.painted is not None, 60, "Chromium's first paint")
        paint = (interface.painted - t0) * 1000.0
        time.sleep(IDLE_SECONDS)
        memory = tree_memory(app.pid)
    finally:
        stop(app)
        shutil.rmtree(profile, ignore_errors=True)
    return {"first-paint": (paint, paint)}, memory


def mapping_pss(pid):
    """{mapping: PSS KiB} of one process: each file by its name, anonymous memory, heap, shared memory."""
    groups, current = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
                name = parts[5] if len(parts) > 5 else "[anonymous]"
                current = "[SysV shared memory]" if name.startswith("/SYSV") else os.path.basename(name) if name.startswith("/") else name
            elif parts[0] == "Pss:":
                groups[current] = groups.get(current, 0) + int(parts[1])
    return groups


def launch_for_breakdown(argv):
    """{process: {mapping: PSS KiB}} of a program and its WebKit processes after the idle time."""
    app, _ = traced_launch(argv, ("first-paint",))
    try:
        time.sleep(IDLE_SECONDS)
        out = {"main": mapping_pss(app.pid)}
        for p in descendants(app.pid):
            name = process_name(p)
            if name.startswith("WebKit"):
                out[name] = mapping_pss(p)
        return out
    finally:
        stop(app)


def print_breakdown(terminal, floor, top=6):
    """Where the terminal's idle PSS differs from the floor's, per process: the mappings that differ most."""
    print("  idle PSS, terminal against the floor, by mapping (MB; one launch each; the largest differences):")
    for proc in terminal:
        mine, theirs = terminal[proc], floor.get(proc, {})
        print(f"    {'host' if proc == 'main' else proc}: {sum(mine.values()) / 1024:.1f} against {sum(theirs.values()) / 1024:.1f}")
        keys = sorted(set(mine) | set(theirs), key=lambda k: -abs(mine.get(k, 0) - theirs.get(k, 0)))
        for k in keys[:top]:
            a, b = mine.get(k, 0) / 1024, theirs.get(k, 0) / 1024
            print(f"      {k[:44]:<44} {a:6.1f} {b:6.1f}  {a - b:+5.1f}")


def totals(memory):
    return sum(r for r, _ in memory.values()) / 1024, sum(s for _, s in memory.values()) / 1024


def describe(memory):
    return "  ".join(f"{n} {r / 1024:.0f}/{s / 1024:.0f}" for n, (r, s) in sorted(memory.items()))


def main():
    have_floor = os.access(FLOOR, os.X_OK)
    have_chromium = os.access(CHROMIUM, os.X_OK) and os.path.exists(os.path.join(DIST, "index.html"))
    runs = {"terminal": [], "floor": [], "chromium": []}
    interface = Interface() if have_chromium else None
    try:
        with Desktop():
            marks, memory = launch_terminal()
            print(f"terminal  new store: answer {marks['first-answer'][0]:6.0f} ms  paint {marks['first-paint'][0]:6.0f} ms", flush=True)
            for i in range(RUNS):
                rounds = [("terminal", launch_terminal)]
                if have_floor:
                    rounds.append(("floor", launch_floor))
                if have_chromium:
                    rounds.append(("chromium", lambda: launch_chromium(interface)))
                for name, launch in rounds:
                    marks, memory = launch()
                    runs[name].append((marks, memory))
                    extra = ""
                    if name == "terminal":
                        extra = (f"  (answer {marks['first-answer'][0]:.0f}; window {marks['window'][1]:.0f}, "
                                 f"store {marks['store'][1]:.0f}, committed {marks['page-committed'][1]:.0f} ms)")
                    print(f"{name:<9} run {i + 1}: paint {marks['first-paint'][0]:6.0f} ms{extra}  "
                          f"rss/pss MB: {describe(memory)}", flush=True)
            breakdown = None
            if have_floor:
                breakdown = (launch_for_breakdown([BINARY, "--startup-trace"]), launch_for_breakdown([FLOOR]))
    finally:
        if interface:
            interface.close()

    print()
    print(f"start-up, {RUNS} interleaved rounds (medians, minimums in brackets); memory of each program's processes after {IDLE_SECONDS} s idle")
    figures = {}
    for name, rows in runs.items():
        if not rows:
            print(f"  {name:<9} not measured ({'build the startup_floor target' if name == 'floor' else 'no chromium or no ui/dist'})")
            continue
        paints = [m["first-paint"][0] for m, _ in rows]
        rss = [totals(mem)[0] for _, mem in rows]
        pss = [totals(mem)[1] for _, mem in rows]
        figures[name] = (statistics.median(paints), statistics.median(pss))
        print(f"  {name:<9} first paint {statistics.median(paints):6.0f} ms [{min(paints):.0f}]   "
              f"idle PSS {statistics.median(pss):5.0f} MB [{min(pss):.0f}]   RSS {statistics.median(rss):5.0f} MB [{min(rss):.0f}]")
    terminal_rows = runs["terminal"]
    window = statistics.median(m["window"][1] for m, _ in terminal_rows)
    store = statistics.median(m["store"][1] - m["window"][1] for m, _ in terminal_rows)
    committed = statistics.median(m["page-committed"][0] for m, _ in terminal_rows)
    answer = statistics.median(m["first-answer"][0] for m, _ in terminal_rows)
    screens = [m["screen"][0] for m, _ in terminal_rows if "screen" in m]
    print(f"  terminal steps: window {window:.0f} ms, store (key + open) {store:.0f} ms, page committed {committed:.0f} ms, "
          f"first command answered {answer:.0f} ms"
          + (f", first screen after loading ({terminal_rows[0][0]['screen'][2]}) shown {statistics.median(screens):.0f} ms" if screens else ""))
    # The first paint counts when the root has content: it must be what the operator reads (the loading screen),
    # never an empty or half-built page.
    for text in sorted({m["first-paint"][2] for m, _ in terminal_rows}):
        print(f"  terminal on screen at first paint: {text!r}")
    paint, pss = figures["terminal"]
    print(f"  terminal: paint/1 s target {paint / TARGET_PAINT_MS:.2f}, PSS/150 MB target {pss / TARGET_MEMORY_MB:.2f}")
    print(f"BENCH startup_first_paint {paint:.0f} ms <{TARGET_PAINT_MS:.0f}")
    print(f"BENCH startup_idle_pss {pss:.0f} MB <{TARGET_MEMORY_MB:.0f}")
    if "floor" in figures:
        fp, fm = figures["floor"]
        print(f"  terminal/floor: first paint {paint / fp:.2f}x (target <= {TARGET_PAINT_OVER_FLOOR}), "
              f"idle PSS {pss / fm:.2f}x (target <= {TARGET_PSS_OVER_FLOOR})")
        print(f"BENCH startup_first_paint_over_floor {paint / fp:.3f} x <={TARGET_PAINT_OVER_FLOOR}")
        print(f"BENCH startup_idle_pss_over_floor {pss / fm:.3f} x <={TARGET_PSS_OVER_FLOOR}")
        print_breakdown(*breakdown)
    if "chromium" in figures:
        cp, cm = figures["chromium"]
        print(f"  terminal/Chromium: first paint {paint / cp:.2f}x, idle PSS {pss / cm:.2f}x")
        print(f"BENCH startup_first_paint_over_chromium {paint / cp:.3f} x <=1")
        print(f"BENCH startup_idle_pss_over_chromium {pss / cm:.3f} x <=1")
    print(f"  machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
