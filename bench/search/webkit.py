#!/usr/bin/env python3
"""Offline catalogue search inside the desktop executable's web view (WebKitGTK), driven by WebKitWebDriver.

usage: dbus-run-session -- python3 bench/search/webkit.py BINARY BUNDLE [PRODUCTS] [SAMPLES]

BUNDLE is the search page's script (node bench/search/run.mjs --emit-bundle FILE). The desktop host starts on a
throw-away desktop with --automation; the script is run in its page, generates the catalogue and times the
indexed scan lookup and name search exactly as the Chromium benchmark does, so the figures are those of the
engine the operators use. Figures only: it never fails on time.
"""
import math
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host"))
from desktop_env import Desktop, WebDriver, wait_for  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
BUNDLE = sys.argv[2]
PRODUCTS = int(sys.argv[3]) if len(sys.argv) > 3 else 100_000
SAMPLES = int(sys.argv[4]) if len(sys.argv) > 4 else 1_000
TARGETS = {"scan lookup": 5, "name search": 30}


def stats(samples):
    ordered = sorted(samples)
    at = lambda q: ordered[min(len(ordered) - 1, math.ceil(q * len(ordered)) - 1)]  # noqa: E731
    return {"n": len(ordered), "median": at(0.5), "p95": at(0.95), "mean": statistics.fmean(ordered)}


def main():
    with open(BUNDLE, encoding="utf-8") as f:
        script = f.read()
    with Desktop():
        wd = WebDriver(BINARY)
        try:
            wait_for(lambda: wd.execute("return !!document.getElementById('root')"), 60, "the terminal's page")
            wd.execute(script + "\n;return true;")
            started = time.monotonic()
            setup = wd._call("POST", f"/session/{wd.session}/execute/sync", {
                "script": "return globalThis.SearchBench.setup(arguments[0], 20261215);", "args": [PRODUCTS]}, timeout=300)
            print(f"Offline catalogue search in the desktop window (WebKitGTK): {setup['products']:,} products, "
                  f"{setup['codes']:,} codes (generated in {setup['generateMs']:.0f} ms; {time.monotonic() - started:.1f} s with the call)")
            build = stats(wd.execute("return globalThis.SearchBench.indexBuild(5);"))
            agree = wd.execute("return globalThis.SearchBench.agree(20);")
            print(f"indexed and literal answers agree on the sampled texts: {'yes' if agree else 'NO'}")
            print(f"index build (once per snapshot): median {build['median']:.1f} ms over {build['n']} builds")
            print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} (other work inflates every figure)")
            print()
            print("operation     samples   median ms    p95 ms   mean ms   target p95   p95/target")
            for operation, kind in (("scan lookup", "scan-indexed"), ("name search", "name-indexed")):
                wd.execute("return globalThis.SearchBench.measure(arguments[0], 5);", kind)
                result = wd._call("POST", f"/session/{wd.session}/execute/sync", {
                    "script": "return globalThis.SearchBench.measure(arguments[0], arguments[1]);",
                    "args": [kind, SAMPLES]}, timeout=300)
                s = stats(result["ms"])
                target = TARGETS[operation]
                print(f"{operation:<13} {s['n']:>8} {s['median']:>10.3f} {s['p95']:>9.3f} {s['mean']:>9.3f}   "
                      f"< {target:>3} ms   {s['p95'] / target:>9.3f}")
                print(f"BENCH search_{operation.replace(' ', '_')}_p95_webkitgtk {s['p95']:.3f} ms <{target}")
            print("(WebKitGTK's performance.now() is coarse here: a figure of 0 means below the timer's step; the mean"
                  " over all samples is the reliable figure for the fastest operation.)")
        finally:
            wd.close()


if __name__ == "__main__":
    main()
