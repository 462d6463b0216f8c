#!/usr/bin/env python3
"""Memory the desktop terminal holds while selling: the PSS and RSS of the host and its WebKit processes at idle
in the sale workspace, after a 100-line sale, and after 100 finalised sales, against the ERP stand-in.

usage: dbus-run-session -- python3 bench/memory/selling.py BINARY ERP_SIM [SALES] [LINES]

Each figure is taken after IDLE_SECONDS without input. A growth of more than a few MB after the sales, once the
workspace shows a new empty sale again, is memory the terminal keeps for work that is over: a leak to find.
Figures only: it never fails on size.
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))
from desktop_env import (KEY_F10, Desktop, ErpSim, WebDriver, children_of, click_button, invoke,  # noqa: E402
                         memory_kib, process_name, text, wait_for)

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
SALES = int(sys.argv[3]) if len(sys.argv) > 3 else 100
LINES = int(sys.argv[4]) if len(sys.argv) > 4 else 100
IDLE_SECONDS = 10
TARGET_GROWTH_MB = 5.0
# The sale workspace's steps of the desktop flows (login, activation, cash opening, search field).
sys.argv = [sys.argv[0], BINARY, ERP_SIM, "", ""]
import workspace_desktop_e2e as flow  # noqa: E402

DEMO_DATA = os.path.join(HERE, "..", "..", "erp-sim", "demo-data.json")


def codes(count):
    """Barcodes of demo products sold as they are (a price, no variant to choose), one per product."""
    with open(DEMO_DATA, encoding="utf-8") as f:
        products = json.load(f)["products"]
    found = [p["barcodes"][0]["code"] for p in products
             if p.get("barcodes") and not p.get("variants") and float(p.get("price") or 0) > 0]
    if len(found) < count:
        raise SystemExit(f"the demo catalogue has {len(found)} products sold as they are, fewer than {count}")
    return found[:count]


def memory(host_pid):
    """(PSS MB, RSS MB) of the host and its WebKit processes."""
    pids = [host_pid]
    todo = [host_pid]
    while todo:
        for child in children_of(todo.pop()):
            todo.append(child)
            if process_name(child).startswith("WebKit"):
                pids.append(child)
    rss = pss = 0
    for pid in pids:
        r, s = memory_kib(pid)
        rss, pss = rss + r, pss + s
    return pss / 1024, rss / 1024


def host_pid():
    """The desktop executable started by WebKitWebDriver (the newest process running BINARY)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == BINARY:
                    pids.append(int(entry))
            except OSError:
                pass
    if not pids:
        raise SystemExit("the desktop executable is not running")
    return max(pids)


def idle_figure(pid, label, rows):
    time.sleep(IDLE_SECONDS)
    pss, rss = memory(pid)
    rows.append((label, pss, rss))
    print(f"{label:<44} PSS {pss:7.1f} MB   RSS {rss:7.1f} MB", flush=True)
    return pss


def cart_lines(wd):
    return wd.execute("return document.querySelectorAll('.cart-table tbody tr:not(.cart-empty)').length")


def add(wd, code, lines_before):
    flow.set_value(wd, "#pos-search", code, "the search field")
    click_button(wd, "Buscar")
    wait_for(lambda: cart_lines(wd) > lines_before, 30, f"product {code} in the cart")


def finalise(wd):
    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog"), 30, "the payment dialog")
    wd.click("button.finalize-payment")
    wait_for(lambda: flow.squash(text(wd, ".sale-summary h2")) == "Nova venda" and cart_lines(wd) == 0, 60,
             "a new empty sale after the finalisation")


def main():
    rows = []
    products = codes(LINES)
    with Desktop(), ErpSim(ERP_SIM) as erp:
        wd = WebDriver(BINARY)
        try:
            wait_for(lambda: flow.page_answers(wd, "return !!document.querySelector('input[name=password]')"), 60,
                     "the login form")
            record = wait_for(lambda: invoke(wd, "bootstrap").get("value"), 30, "the bootstrap record")
            configuration = dict(record["configuration"], apiBaseUrl=erp.api, simulatorMode=False,
                                 autoPrintNonFiscal=False, autoPrintFiscal=False)
            if not invoke(wd, "save_terminal_configuration", {"configuration": configuration})["ok"]:
                raise SystemExit("the configuration was not saved")
            wd.execute("window.__replaced = true; location.reload()")
            wait_for(lambda: flow.page_answers(
                wd, "return !window.__replaced && !!document.querySelector('input[name=password]')"), 60, "the login form")
            flow.login_and_activate(wd, erp)
            flow.open_cash(wd)
            pid = host_pid()
            start = idle_figure(pid, "sale workspace, cash open, empty sale", rows)

            for i, code in enumerate(products):
                add(wd, code, i)
            lines = idle_figure(pid, f"one open sale of {LINES} lines", rows)
            finalise(wd)
            idle_figure(pid, f"that sale finalised (new empty sale)", rows)

            started = time.monotonic()
            # One product per sale, in turn, so that no product's stock at the ERP runs out.
            for i in range(SALES):
                add(wd, products[i % len(products)], 0)
                finalise(wd)
            took = time.monotonic() - started
            after = idle_figure(pid, f"after {SALES} more finalised sales", rows)
        finally:
            wd.close()
    print()
    print(f"{SALES} one-line sales finalised online in {took:.0f} s ({took / SALES * 1000:.0f} ms each through WebDriver)")
    print(f"growth over the empty workspace: open {LINES}-line sale {lines - start:+.1f} MB PSS; "
          f"after {SALES + 1} finalised sales {after - start:+.1f} MB PSS (target <= {TARGET_GROWTH_MB:.0f} MB)")
    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}")
    print(f"BENCH selling_pss_growth_after_sales {after - start:.1f} MB <={TARGET_GROWTH_MB:.0f}")


if __name__ == "__main__":
    main()
