#!/usr/bin/env python3
"""A day at the counter under faults, reconciled to the cent. The real desktop executable sells the rice
through the workspace (WebDriver, as the desktop flows do) against the ERP stand-in and the TEF simulator,
online and offline, in cash and by card through the local TEF integrator, while a seeded fault plan injects:

- ERP outages (the terminal reaches the ERP through a relay here that can be switched off), 5xx answers,
  answers slower than the terminal waits, and dropped answers (applied at the ERP, error to the terminal) on
  the finalisation and on the sync batch;
- TEF refusals and approvals answered after the terminal gave up;
- SIGKILL of the terminal at random instants after a payment is confirmed, and right after the integrator
  approved a card (before the ERP records it), then a restart on the same data folder and keyring.

The operator continues what the screen offers: a payment refused or left unknown is confirmed again (the
same request), a sale taken up after a restart is confirmed, a sale the restart says was not recorded is
rung again. At the end the ERP comes back, the outbox is delivered, and the run reconciles:

- sales the terminal reported finalised (on screen, or at a restart) against the FINALIZED sales the ERP
  holds: each exactly once, and none at the ERP that the operator was never told of;
- the integrator's approved transactions against the CARD_TEF payments at the ERP: each approval recorded
  exactly once, no payment without an approval, never two approvals for one sale;
- the outbox: delivered, pending and dead-lettered events (each dead letter with its reason).

Any mismatch fails the run with its seed. It also prints, in the bench table's format, the time from the
last scan to the finalised screen and the memory of the terminal process every 100 sales.

usage: dbus-run-session -- python3 bench/chaos/run.py BINARY ERP_SIM TEF_SIM
environment: CHAOS_SEED (printed; replays a run), CHAOS_SALES (40), CHAOS_KILLS (5)
"""
import os
import random
import socket
import statistics
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))
from desktop_env import (KEY_F3, KEY_F10, Desktop, ErpSim, WebDriver, desktop_pid, gone, invoke,  # noqa: E402
                         memory_kib, page_answers, squash, text, wait_for)
import desktop_env  # noqa: E402
from workspace_desktop_e2e import ARROZ, TefSim, add_rice, erp_read, open_cash, set_value  # noqa: E402

KEY_F6 = "\ue036"
KEY_F9 = "\ue039"

SEED = int(os.environ.get("CHAOS_SEED") or time.time_ns() % 1_000_000)
SALES = int(os.environ.get("CHAOS_SALES") or 40)
KILLS = int(os.environ.get("CHAOS_KILLS") or 5)


class Relay:
    """A TCP relay from a loopback port to the ERP stand-in. Switched off, it cuts the open connections and
    closes each new one at once: to the terminal the ERP is out of reach, while its state stays."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.up = True
        self.open = set()
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def api(self):
        return f"http://127.0.0.1:{self.port}/api"

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if not self.up:
                client.close()
                continue
            try:
                upstream = socket.create_connection(("127.0.0.1", self.upstream_port), timeout=5)
                upstream.settimeout(None)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.open.update((client, upstream))
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    def _pump(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            with self.lock:
                self.open.discard(source)

    def switch(self, up):
        self.up = up
        if not up:
            with self.lock:
                cut, self.open = list(self.open), set()
            for s in cut:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                    s.close()
                except OSError:
                    pass

    def close(self):
        self.switch(False)
        self.listener.close()


class Plan:
    """The seeded plan: per sale its connectivity, its method, the fault to inject and whether (and when)
    the terminal is killed. Printed, and replayed by the same seed."""

    def __init__(self, seed, sales, kills):
        draw = random.Random(seed)
        killed = set(draw.sample(range(sales), min(kills, sales)))
        self.sales = []
        for index in range(sales):
            offline = draw.random() < 0.3
            method = "CARD_TEF" if draw.random() < 0.4 else "CASH"
            faults = ["none", "erp_503", "erp_drop", "erp_slow", "sync_drop"] if not offline else ["none", "none", "sync_drop"]
            if method == "CARD_TEF":
                faults += ["tef_refuse", "tef_late"]
            fault = draw.choice(faults)
            kill = None
            if index in killed:
                kill = "after_approval" if method == "CARD_TEF" and draw.random() < 0.5 else draw.randint(40, 1500)
                if kill == "after_approval":
                    fault = "none"  # an approval to kill after
            self.sales.append({"index": index, "offline": offline, "method": method, "fault": fault, "kill": kill})


def messages(wd):
    return (squash(page_answers(wd, "const e = document.querySelector('.pos-error > span'); return e ? e.innerText : ''") or ""),
            squash(page_answers(wd, "const e = document.querySelector('.pos-notice > span'); return e ? e.innerText : ''") or ""))


FINALISED = ("finalizada.", "concluída offline")


class Counter:
    """The terminal at the counter: the WebDriver session, restarts, and what the operator was told."""

    def __init__(self, relay, erp, tef):
        self.relay, self.erp, self.tef = relay, erp, tef
        self.wd = None
        self.reported = {}  # sale number -> how the operator was told
        self.untold = []  # sales the restart says were not recorded
        self.timings = []
        self.memory = []
        self.kills = 0

    def start(self):
        self.wd = WebDriver(BINARY)

    def restart(self):
        try:
            self.wd.close()
        except AssertionError:
            pass
        self.start()
        wait_for(lambda: page_answers(self.wd, "return !!document.querySelector('.pos-nav')"), 90,
                 "the workspace after the restart")
        # The start's own report of an interrupted sale lands as an error, a moment after the workspace shows.
        try:
            wait_for(lambda: "A venda " in messages(self.wd)[0], 10, "the start's report", interval=0.2)
        except AssertionError:
            pass  # nothing to report
        error, notice = messages(self.wd)
        for line in (error + " " + notice).split("A venda ")[1:]:
            number = line.split(",")[0]
            if "foi registrada offline" in line:
                self.reported.setdefault(number, "restart")
            elif "não foi gravada" in line:
                self.untold.append(number)

    def kill(self):
        pid = desktop_pid(self.wd)
        os.kill(pid, 9)
        wait_for(lambda: gone(pid), 10, "the killed desktop process")
        self.kills += 1

    def connectivity(self, online):
        self.relay.switch(online)
        shown = lambda: (squash(text(self.wd, ".status-pill.offline")) == "Modo offline") != online  # noqa: E731
        if shown():
            return
        self.wd.press(KEY_F9)
        wait_for(shown, 60, f"the terminal {'online' if online else 'offline'}")

    def sale_on_screen(self):
        heading = squash(text(self.wd, ".sale-summary h2"))
        return heading.removeprefix("Venda ") if heading.startswith("Venda ") else None

    def sell(self, sale):
        wd = self.wd
        if self.sale_on_screen() is None:
            add_rice(wd)
        number = self.sale_on_screen()
        scanned = time.monotonic()
        self.inject(sale, number)
        for attempt in range(6):
            if not text(wd, ".payment-dialog"):
                wd.press(KEY_F10)
                wait_for(lambda: text(wd, ".payment-dialog .payment-row"), 30, "the payment dialog")
                if sale["method"] == "CARD_TEF":
                    wd.execute("""const s = document.querySelector('.payment-row select');
                      if (!s.disabled) { Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'CARD_TEF');
                      s.dispatchEvent(new Event('change', { bubbles: true })); }""")
            before = messages(wd)
            wd.execute("document.querySelector('button.finalize-payment')?.click()")
            if sale["kill"] is not None and attempt == 0:
                self.kill_during(sale)
                self.restart()
                wd = self.wd
                if number in self.reported or number in self.untold:
                    return number
                if self.sale_on_screen() != number:
                    # Nothing said and nothing open: the operator looks the sale up in the history.
                    if self.finalised_in_history(number):
                        self.reported.setdefault(number, "history")
                    return number
                continue
            outcome = self.outcome(before)
            if outcome == "done":
                self.timings.append(time.monotonic() - scanned)
                self.reported.setdefault(number, "screen")
                return number
            # Refused or unknown: the operator tries again once the fault has passed.
            self.erp.post("/__sim/faults/clear")
            time.sleep(0.3)
        raise AssertionError(f"sale {number} not finalised after 6 confirmations: {messages(wd)}")

    def finalised_in_history(self, number):
        wd = self.wd
        wd.press(KEY_F6)
        wait_for(lambda: text(wd, ".history-screen"), 30, "the history")
        time.sleep(1.0)
        entries = wd.execute("""return [...document.querySelectorAll('.history-list .history-entry')].map((e) => ({
          number: e.querySelector('.history-number')?.innerText, status: e.querySelector('.history-entry-main span:last-child')?.innerText }))""")
        wd.press(KEY_F3)
        wait_for(lambda: text(wd, ".sale-layout"), 30, "the sale view")
        return any(squash(e["number"] or "") == number and squash(e["status"] or "") == "Finalizada" for e in entries)

    def kill_during(self, sale):
        if sale["kill"] == "after_approval":
            wait_for(lambda: any(t.get("status") == "APPROVED" and t["idempotencyKey"] not in self.approved_before
                                 for t in self.tef.state()["transactions"]) or None, 60, "the approval", interval=0.01)
        else:
            time.sleep(sale["kill"] / 1000)
        self.kill()

    def outcome(self, before):
        def settled():
            error, notice = messages(self.wd)
            if notice != before[1] and any(mark in notice for mark in FINALISED):
                return "done"
            if error and error != before[0]:
                return "error"
            if not text(self.wd, ".payment-dialog") and self.sale_on_screen() is None:
                return "done"
            return None
        return wait_for(settled, 120, "the payment's outcome", interval=0.05)

    def inject(self, sale, number):
        self.approved_before = {t["idempotencyKey"] for t in self.tef.state()["transactions"] if t.get("status") == "APPROVED"}
        fault = sale["fault"]
        listed = next((s for s in self.erp.get("/__sim/state")["sales"] if s["number"] == number), None)
        finalize = f"/api/pos/sales/{listed['id']}/finalize" if listed else None
        rules = {
            "erp_503": {"path": finalize, "method": "POST", "status": 503, "count": 1},
            "erp_drop": {"path": finalize, "method": "POST", "dropAnswer": True, "count": 1},
            "erp_slow": {"path": finalize, "method": "POST", "delayMs": 35000, "status": 503, "count": 1},
            "sync_drop": {"path": "/api/sync/events", "method": "POST", "dropAnswer": True, "count": 1},
        }
        if fault in rules and rules[fault]["path"]:
            self.erp.post("/__sim/faults", rules[fault])
        elif fault == "tef_refuse":
            self.tef.post("/__sim/refuse", {"count": 1})
        elif fault == "tef_late":
            self.tef.post("/__sim/approve-late", {"delayMs": 20000, "count": 1})


def tally(counter, erp, tef):
    """Mismatches between what the terminal reported and what the ERP and the integrator hold."""
    wd = counter.wd
    mismatches = []
    status = wait_for(lambda: (lambda s: s if s["ok"] and s["value"]["pending"] == 0 and s["value"]["failed"] == 0 else None)(
        invoke(wd, "get_sync_status")), 240, "the outbox delivered", interval=1)["value"]
    erp_sales = [s for s in erp.get("/__sim/state")["sales"] if s["status"] == "FINALIZED"]
    held = {}
    for s in erp_sales:
        held.setdefault(s["number"], []).append(s)
    for number, how in counter.reported.items():
        if len(held.get(number, [])) != 1:
            mismatches.append(f"sale {number} reported finalised ({how}); the ERP holds it {len(held.get(number, []))} time(s)")
    for number in held:
        if number not in counter.reported:
            mismatches.append(f"sale {number} finalised at the ERP; the operator was never told")
    for number in counter.untold:
        if number in held:
            mismatches.append(f"sale {number} said not recorded at a restart, yet the ERP holds it")

    approved = [t for t in tef.state()["transactions"] if t.get("status") == "APPROVED"]
    payments = []
    for s in erp_sales:
        record = erp_read(erp, f"/pos/sales/{s['id']}")
        payments += [(s["number"], p.get("reference")) for p in record["payments"] if p["method"] == "CARD_TEF"]
    references = [reference for _, reference in payments]
    for t in approved:
        recorded = references.count(t["transactionId"])
        if recorded != 1:
            mismatches.append(f"approval {t['transactionId']} (key {t['idempotencyKey']}) recorded {recorded} time(s)")
    known = {t["transactionId"] for t in approved}
    for number, reference in payments:
        if reference not in known:
            mismatches.append(f"sale {number} records a card payment {reference} the integrator never approved")
    per_sale = {}
    for t in approved:
        per_sale.setdefault(t.get("saleId"), []).append(t["transactionId"])
    for sale_id, ids in per_sale.items():
        if sale_id and len(ids) > 1:
            mismatches.append(f"sale {sale_id} charged {len(ids)} times: {ids}")

    listed = invoke(wd, "list_failed_sync_events", {"limit": 500})
    if not listed.get("ok"):
        mismatches.append(f"the outbox could not be listed: {listed.get('error')}")
    dead_events = [e for e in (listed.get("value") or []) if e.get("status") == "DEAD_LETTER"]
    for event in dead_events:
        mismatches.append(f"dead letter {event.get('eventType')} {event.get('eventId')}: {event.get('lastError')}")
    lines = [
        f"sales reported finalised  {len(counter.reported)}",
        f"sales FINALIZED at the ERP {len(erp_sales)}",
        f"sales said not recorded   {len(counter.untold)}",
        f"card approvals            {len(approved)}",
        f"CARD_TEF payments         {len(payments)}",
        f"outbox pending/failed/dead {status['pending']}/{status['failed']}/{status['deadLetter']}",
        f"kills                     {counter.kills}",
        f"mismatches                {len(mismatches)}",
    ]
    return lines, mismatches


def main():
    global BINARY
    BINARY = os.path.abspath(sys.argv[1])
    erp_binary, tef_binary = (os.path.abspath(p) for p in sys.argv[2:4])
    plan = Plan(SEED, SALES, KILLS)
    print(f"chaos seed {SEED}: {SALES} sales, {KILLS} kills", flush=True)
    print("plan: " + "; ".join(
        f"{s['index']}:{'off' if s['offline'] else 'on'}/{s['method']}/{s['fault']}" + (f"/kill@{s['kill']}" if s["kill"] is not None else "")
        for s in plan.sales), flush=True)
    failed = False
    with Desktop(), ErpSim(erp_binary) as erp, TefSim(tef_binary) as tef:
        relay = Relay(int(erp.origin.rsplit(":", 1)[1]))
        counter = Counter(relay, erp, tef)
        counter.start()
        try:
            saved = desktop_env.configure_before_login(counter.wd, relay, tefMode="LOCAL_REST", tefEndpoint=tef.origin,
                                                       tefTimeoutSeconds=10, autoPrintNonFiscal=False, autoPrintFiscal=False)
            assert saved["ok"], saved
            desktop_env.login_and_activate(counter.wd, relay)
            open_cash(counter.wd)
            for sale in plan.sales:
                counter.connectivity(not sale["offline"])
                number = counter.sell(sale)
                print(f"  sale {sale['index']} {number}: {counter.reported.get(number, 'not reported')}", flush=True)
                if (sale["index"] + 1) % 100 == 0:
                    counter.memory.append(memory_kib(desktop_pid(counter.wd)))
            erp.post("/__sim/faults/clear")
            counter.connectivity(True)
            lines, mismatches = tally(counter, erp, tef)
        except AssertionError as error:
            lines, mismatches = [], [f"the run stopped: {error}"]
            print("  on screen: " + repr(squash(page_answers(counter.wd, "return document.body.innerText") or "")[:600]))
        finally:
            try:
                counter.wd.close()
            except AssertionError:
                pass
            relay.close()
    print("\n== tally (seed %d)" % SEED)
    for line in lines:
        print("  " + line)
    for mismatch in mismatches:
        print("  MISMATCH " + mismatch)
        failed = True
    if counter.timings:
        ordered = sorted(counter.timings)
        print(f"BENCH chaos_sale_p50 {statistics.median(ordered) * 1000:.0f} ms")
        print(f"BENCH chaos_sale_p95 {ordered[int(len(ordered) * 0.95) - 1 if len(ordered) > 1 else 0] * 1000:.0f} ms")
    for index, (rss, pss) in enumerate(counter.memory):
        print(f"BENCH chaos_rss_after_{(index + 1) * 100}_sales {rss} KiB")
    print(f"\nchaos run seed {SEED}: " + ("FAILED" if failed else "no mismatch"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
