#!/usr/bin/env python3
"""Memory the desktop terminal holds while selling: the PSS, RSS and anonymous memory of the host and its WebKit
processes at idle in the sale workspace, after a 100-line sale, and after every 100 of SALES one-line finalised
sales, against the ERP stand-in.

usage: dbus-run-session -- python3 bench/memory/selling.py BINARY ERP_SIM [SALES] [LINES]   (defaults 600 and 100)

Each figure is taken after IDLE_SECONDS without input. A growth of more than a few MB after the sales, once the
workspace shows a new empty sale again, is memory the terminal keeps for work that is over; a growth that goes
on at the same pace from one hundred sales to the next is a leak to find. The anonymous memory (heaps) is the
figure to follow: PSS moves whenever other processes on the machine map the same libraries or stop doing so.
Figures only: it never fails on size.
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))
from desktop_env import (KEY_F10, configure_before_login, Desktop, ErpSim, WebDriver, children_of, click_button,  # noqa: E402
                         memory_kib, process_name, text, wait_for)

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
SALES = int(sys.argv[3]) if len(sys.argv) > 3 else 600
LINES = int(sys.argv[4]) if len(sys.argv) > 4 else 100
IDLE_SECONDS = 10
CHECKPOINT = 100
# The first sales fill what the workspace keeps on purpose: the sale history read from the ERP after each sale grows
# until the ERP's list holds its 200 sales; code is compiled and caches fill. Growth after that is what a leak adds.
WARM_UP = 200
TARGET_GROWTH_MB = 5.0
TARGET_PER_100_MB = 1.0
# The sale workspace's steps of the desktop flows (login, activation, cash opening, search field).
sys.argv = [sys.argv[0], BINARY, ERP_SIM, "", ""]
import workspace_desktop_e2e as flow  # noqa: E402

DEMO_DATA = os.path.join(HERE, "..", "..", "erp-sim", "demo-data.json")


def codes(count=None, min_stock=0):
    """Barcodes of demo products sold as they are (a price, no variant to choose), one per product, with at least
    min_stock units in stock at the ERP stand-in; all of them when count is None."""
    with open(DEMO_DATA, encoding="utf-8") as f:
        data = json.load(f)
    stock = data.get("stock", {})
    found = [p["barcodes"][0]["code"] for p in data["products"]
             if p.get("barcodes") and not p.get("variants") and float(p.get("price") or 0) > 0
             and float(stock.get("overrides", {}).get(p["id"], stock.get("default", 0))) >= min_stock]
    if count is not None and len(found) < count:
        raise SystemExit(f"the demo catalogue has {len(found)} products sold as they are, fewer than {count}")
    return found if count is None else found[:count]


def anonymous_kib(pid):
    """Anonymous memory of the process (KiB): its heaps, the JavaScript heap, caches kept in memory. Unlike PSS
    (and private file pages), it does not change when other processes start or stop mapping the same libraries,
    which other desktops running on the machine do."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Anonymous:"):
                return int(line.split()[1])
    return 0


def processes(host_pid):
    """The host and its WebKit processes."""
    pids = [host_pid]
    todo = [host_pid]
    while todo:
        for child in children_of(todo.pop()):
            todo.append(child)
            if process_name(child).startswith("WebKit"):
                pids.append(child)
    return pids


def memory(host_pid):
    """(PSS MB, RSS MB, anonymous MB) of the host and its WebKit processes."""
    rss = pss = anonymous = 0
    pids = processes(host_pid)
    for pid in pids:
        r, s = memory_kib(pid)
        rss, pss, anonymous = rss + r, pss + s, anonymous + anonymous_kib(pid)
    return pss / 1024, rss / 1024, anonymous / 1024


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
    pss, rss, anonymous = memory(pid)
    rows.append((label, pss, rss, anonymous))
    each = ", ".join(f"{'host' if p == pid else process_name(p)} {anonymous_kib(p) / 1024:.1f}" for p in processes(pid))
    print(f"{label:<44} PSS {pss:7.1f} MB   RSS {rss:7.1f} MB   anonymous {anonymous:7.1f} MB ({each})", flush=True)
    return pss, anonymous


def cart_lines(wd):
    return wd.execute("return document.querySelectorAll('.cart-table tbody tr:not(.cart-empty)').length")


SEARCH_STATE = """
const field = document.querySelector('#pos-search');
const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Buscar');
return { field: field ? field.value : null, disabled: button ? button.disabled : null,
         results: document.querySelectorAll('.product-results li').length };
"""


# Searches typed through WebDriver that the workspace never ran (the field found empty again, nothing added, no
# message): on a loaded machine one in a few hundred is lost that way; the code is typed and searched again.
RETRIES = []


def add(wd, code, lines_before, tries=3):
    for attempt in range(tries):
        flow.set_value(wd, "#pos-search", code, "the search field")
        click_button(wd, "Buscar")
        try:
            wait_for(lambda: cart_lines(wd) > lines_before, 15, f"product {code} in the cart")
            return
        except AssertionError as error:
            search = wd.execute(SEARCH_STATE)
            shown = flow.squash(text(wd, ".pos-error"))
            if attempt + 1 < tries and not shown and search["field"] == "" and search["results"] == 0:
                RETRIES.append(code)
                continue
            wd.keep_screenshot(f"/tmp/selling-add-{code}.png")
            raise AssertionError(f"{error}; the workspace says: {shown or '(nothing)'}; search: {search}") from None


def finalise(wd, tries=3):
    # Like a search, an F10 sent through WebDriver on a loaded machine is now and then not seen: pressed again.
    for attempt in range(tries):
        wd.press(KEY_F10)
        try:
            wait_for(lambda: text(wd, ".payment-dialog"), 15, "the payment dialog")
            break
        except AssertionError:
            if attempt + 1 == tries:
                raise
            RETRIES.append("F10")
    wd.click("button.finalize-payment")
    wait_for(lambda: flow.squash(text(wd, ".sale-summary h2")) == "Nova venda" and cart_lines(wd) == 0, 60,
             "a new empty sale after the finalisation")


def main():
    rows = []
    products = codes(LINES)
    # The one-line sales take, in turn, every product with stock for a few rounds (none runs out at the ERP).
    rotation = codes(min_stock=10)
    with Desktop(), ErpSim(ERP_SIM) as erp:
        wd = WebDriver(BINARY)
        try:
            if not configure_before_login(wd, erp, autoPrintNonFiscal=False, autoPrintFiscal=False)["ok"]:
                raise SystemExit("the configuration was not saved")
            flow.login_and_activate(wd, erp)
            flow.open_cash(wd)
            pid = host_pid()
            start = idle_figure(pid, "sale workspace, cash open, empty sale", rows)

            for i, code in enumerate(products):
                add(wd, code, i)
            lines = idle_figure(pid, f"one open sale of {LINES} lines", rows)
            finalise(wd)
            first = idle_figure(pid, "that sale finalised (new empty sale)", rows)

            started = time.monotonic()
            checkpoints = [(0, first)]
            for i in range(SALES):
                add(wd, rotation[i % len(rotation)], 0)
                finalise(wd)
                if (i + 1) % CHECKPOINT == 0 and i + 1 < SALES:
                    paused = time.monotonic()
                    checkpoints.append((i + 1, idle_figure(pid, f"after {i + 1} more finalised sales", rows)))
                    started += time.monotonic() - paused
            took = time.monotonic() - started
            after = idle_figure(pid, f"after {SALES} more finalised sales", rows)
            checkpoints.append((SALES, after))
        finally:
            wd.close()
    print()
    print(f"{SALES} one-line sales finalised online in {took:.0f} s ({took / SALES * 1000:.0f} ms each through WebDriver)")
    print(f"growth over the empty workspace: open {LINES}-line sale {lines[0] - start[0]:+.1f} MB PSS "
          f"({lines[1] - start[1]:+.1f} MB anonymous); after {SALES + 1} finalised sales {after[0] - start[0]:+.1f} MB PSS "
          f"({after[1] - start[1]:+.1f} MB anonymous) (target <= {TARGET_GROWTH_MB:.0f} MB)")
    for (done_before, before), (done, figure) in zip(checkpoints, checkpoints[1:]):
        print(f"from {done_before} to {done} more sales: {figure[0] - before[0]:+.1f} MB PSS, "
              f"{figure[1] - before[1]:+.1f} MB anonymous "
              f"({(figure[1] - before[1]) / (done - done_before) * CHECKPOINT:+.1f} MB anonymous per {CHECKPOINT})")
    if RETRIES:
        print(f"searches typed and F10 pressed again after the workspace did not act on them: {len(RETRIES)}")
    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}")
    print(f"BENCH selling_pss_growth_after_sales {after[0] - start[0]:.1f} MB <={TARGET_GROWTH_MB:.0f}")
    # The JavaScript heap rises and falls by a few MB with its collections, so the growth after warm-up is the
    # least-squares slope through every checkpoint from WARM_UP on, not the difference of two of them.
    warm = [(done, figure[1]) for done, figure in checkpoints if done >= WARM_UP]
    if len(warm) >= 3:
        mean_x = sum(x for x, _ in warm) / len(warm)
        mean_y = sum(y for _, y in warm) / len(warm)
        slope = sum((x - mean_x) * (y - mean_y) for x, y in warm) / sum((x - mean_x) ** 2 for x, _ in warm)
        per_100 = slope * CHECKPOINT
        print(f"after warm-up ({len(warm)} checkpoints from {warm[0][0]} to {warm[-1][0]} more sales): "
              f"{per_100:+.2f} MB anonymous per {CHECKPOINT} sales (least-squares slope)")
        print(f"BENCH selling_anon_growth_per_100_after_warmup {per_100:.2f} MB <={TARGET_PER_100_MB:.0f}")


if __name__ == "__main__":
    main()
