#!/usr/bin/env python3
"""A day at the counter under faults, reconciled to the cent. The real desktop executable sells the rice
through the workspace (WebDriver, as the desktop flows do) against the ERP stand-in, the TEF simulator and the
Payer checkout simulator, online and offline, while a seeded fault plan injects faults and kills.

The counter's day: sales in cash, Pix, cards through the local TEF integrator and cards through the Payer
checkout (the TEF mode is switched in the terminal's configuration between blocks of the plan), some with a
manual discount approved by the manager's PIN, some suspended and resumed at a later sale, exchanges of earlier
sales from the history, supplies and withdrawals from the cash view.

The faults: ERP outages (the terminal reaches the ERP through a relay here that can be switched off), 5xx
answers, answers slower than the terminal waits, and dropped answers (applied at the ERP, error to the terminal)
on the item, finalisation, cash movement and sync routes; TEF refusals and approvals answered after the terminal
gave up; SIGKILL of the terminal at random instants after a confirmation and at the dangerous ones: right after
the integrator approved a card (before the ERP records it), while the ERP holds the finalisation (it applies it
after the terminal died), while the sync loop stores the outcomes of a batch the ERP applied, and while the ERP
holds a cash movement. Each kill is followed by a restart on the same data folder and keyring.

The operator continues what the screen offers: a payment refused or left unknown is confirmed again (the same
request), a sale taken up after a restart is confirmed, a sale the restart says was not recorded is rung again,
a movement cut by a kill that the restart says it sends again is waited for in the cash report, and any other
is looked up there and recorded again only when the report lacks it. At
the end the ERP comes back, the outbox is delivered, and the run reconciles:

- sales the terminal reported finalised (on screen, or at a restart) against the FINALIZED sales the ERP holds:
  each exactly once, and none at the ERP that the operator was never told of;
- the integrator's approved transactions and the checkout's approved orders against the CARD_TEF payments at
  the ERP: each approval recorded exactly once, no payment without an approval, never two approvals for one sale;
- the supplies and withdrawals the operator recorded against the ERP's cash session: each exactly once;
- the exchanges confirmed on screen against the ERP's returns: each exactly once;
- the outbox: delivered, pending and dead-lettered events (each dead letter with its reason).

Any mismatch fails the run with its seed. It also prints, in the bench table's format, the time from the last
scan to the finalised screen, the memory of the terminal's processes every 100 sales (and its growth per 100
after the first 100) and the idle CPU of those processes on the sale screen.

usage: dbus-run-session -- python3 bench/chaos/run.py [--regression] BINARY ERP_SIM TEF_SIM PAYER_SIM
environment: CHAOS_SEED (printed; replays a run), CHAOS_SALES (40), CHAOS_KILLS (5), CHAOS_STEPS (all: only the
first steps of the plan drawn for CHAOS_SALES, to replay the start of a long run)
--regression: the short plan (40 sales, 5 kills unless set) once for every seed of regression-seeds.txt
"""
import os
import random
import socket
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))
from desktop_env import (FAILURES, KEY_F3, KEY_F4, KEY_F10, Desktop, ErpSim, WebDriver, children_of,  # noqa: E402
                         desktop_pid, gone, invoke, memory_kib, page_answers, process_name, squash, text, wait_for)
import desktop_env  # noqa: E402
from workspace_desktop_e2e import TefSim, ask_discount, erp_read, open_cash, set_value  # noqa: E402
from payer_crash_e2e import PayerSim  # noqa: E402

KEY_F6 = "\ue036"
KEY_F9 = "\ue039"

SALES = int(os.environ.get("CHAOS_SALES") or 40)
KILLS = int(os.environ.get("CHAOS_KILLS") or 5)
STEPS = int(os.environ.get("CHAOS_STEPS") or 0)
# The terminal gives up on an ERP request after 30 s; an operator waits as long while it works on a search.
ERP_WAIT = 30
RICE = "7891234010148"
SEEDS_FILE = os.path.join(HERE, "regression-seeds.txt")
RICE_ID = "prd-00102"  # the demo catalogue's rice, the one product the counter sells here
MANAGER_PIN = "24681357"  # Bruno Gerente in the stand-in's demo data
# The instants a kill is most likely to lose or double money at; a plan with as many kills places one at each.
DANGEROUS = ("after_approval", "during_finalise", "sync_store", "cash_movement")
# CHAOS_INSTANTS (comma-separated) narrows the dangerous instants a plan places kills at (a run that studies
# one of them); by default every one is placed. At "cash_movement" the terminal keeps the supply it was
# sending and its key, says so at the restart and sends it again itself: the operator, following the screen,
# waits for it and never records it a second time (seed 742 found the double before the terminal kept it).
DANGEROUS = tuple(i for i in (os.environ.get("CHAOS_INSTANTS") or ",".join(DANGEROUS)).split(",") if i in DANGEROUS)
PROMPT = "form.prompt-dialog:not(.discount-dialog)"
IDLE_SECONDS = 10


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
    """The seeded plan: per step its kind (a sale, a supply, a withdrawal, an exchange), its connectivity, its
    method, the fault to inject and whether (and when) the terminal is killed. Printed, and replayed by the same
    seed. With at least as many kills as dangerous instants, each dangerous instant is placed once."""

    def __init__(self, seed, sales, kills):
        draw = random.Random(seed)
        self.steps = []
        payer_block = False
        for index in range(sales):
            if index % 8 == 0:
                payer_block = draw.random() < 0.3
            roll = draw.random()
            kind = "supply" if roll < 0.06 else "withdrawal" if roll < 0.12 else "exchange" if roll < 0.18 else "sale"
            offline = kind != "exchange" and draw.random() < 0.3
            step = {"index": index, "kind": kind, "offline": offline, "method": "CASH", "discount": False,
                    "suspend": False, "fault": "none", "kill": None}
            if kind == "sale":
                pick = draw.random()
                method = "CASH" if pick < 0.4 else "PIX_MANUAL" if pick < 0.55 else "PAYER" if payer_block else "CARD_TEF"
                step["method"] = "CASH" if method == "PAYER" and offline else method
                step["discount"] = draw.random() < 0.15
                step["suspend"] = not offline and draw.random() < 0.1
                faults = ["none", "erp_503", "erp_drop", "erp_slow", "erp_item_503", "sync_drop"] if not offline else ["none", "none", "sync_drop"]
                if step["method"] == "CARD_TEF":
                    faults += ["tef_refuse", "tef_late"]
            elif kind in ("supply", "withdrawal"):
                faults = ["none", "erp_503", "erp_drop"] if not offline else ["none", "sync_drop"]
            else:
                faults = ["none", "erp_drop"]
            step["fault"] = draw.choice(faults)
            self.steps.append(step)
        for n, index in enumerate(draw.sample(range(sales), min(kills, sales))):
            self._kill(self.steps[index], DANGEROUS[n] if n < len(DANGEROUS) else None, draw)

    @staticmethod
    def _kill(step, instant, draw):
        """Makes the step fit its kill: the instant needs its kind of step and no other fault on it."""
        if instant == "after_approval":
            step.update(kind="sale", offline=False, method="CARD_TEF", suspend=False, fault="none")
        elif instant == "during_finalise":
            step.update(kind="sale", offline=False, method="CASH", suspend=False, fault="erp_hold")
        elif instant == "sync_store":
            step.update(kind="sale", offline=True, method="CASH", suspend=False, fault="none")
        elif instant == "cash_movement":
            step.update(kind="supply", offline=False, fault="erp_hold")
        else:
            # A random instant after the confirmation. A Payer card interrupted that way is the Payer crash
            # flow's own case (the operator opens the pending attempt); here the sale is paid another way.
            if step["kind"] == "exchange":
                step.update(kind="sale", method="CASH", fault="none")
            if step["method"] == "PAYER":
                step["method"] = "PIX_MANUAL"
            step["suspend"] = False
            instant = draw.randint(40, 1500)
        step["kill"] = instant

    def describe(self):
        def one(s):
            what = s["kind"] if s["kind"] != "sale" else s["method"] + ("+desc" if s["discount"] else "") + ("+susp" if s["suspend"] else "")
            kill = f"/kill@{s['kill']}" if s["kill"] is not None else ""
            return f"{s['index']}:{'off' if s['offline'] else 'on'}/{what}/{s['fault']}{kill}"
        return "; ".join(one(s) for s in self.steps)


def messages(wd):
    return (squash(page_answers(wd, "const e = document.querySelector('.pos-error > span'); return e ? e.innerText : ''") or ""),
            squash(page_answers(wd, "const e = document.querySelector('.pos-notice > span'); return e ? e.innerText : ''") or ""))


FINALISED = ("finalizada.", "concluída offline")
MOVEMENT_LABELS = {"supply": ("Suprimento", "Registrar suprimento", "Suprimentos", "Suprimento registrado offline."),
                   "withdrawal": ("Sangria", "Registrar sangria", "Sangrias", "Sangria registrado offline.")}
EXCHANGED = "Troca concluída e vinculada à nova venda."


def terminal_processes(host):
    """The host and its WebKit processes."""
    pids, todo = [host], [host]
    while todo:
        for child in children_of(todo.pop()):
            todo.append(child)
            if process_name(child).startswith("WebKit"):
                pids.append(child)
    return pids


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime + stime
        except OSError:
            pass
    return total


def money_text(value):
    """R$ 1.234,56 as the screen writes it, from a number."""
    whole, cents = f"{value:.2f}".split(".")
    return f"R$ {int(whole):,}".replace(",", ".") + f",{cents}"


class Counter:
    """The terminal at the counter: the WebDriver session, restarts, and what the operator was told."""

    def __init__(self, relay, erp, tef, payer):
        self.relay, self.erp, self.tef, self.payer = relay, erp, tef, payer
        self.wd = None
        self.reported = {}  # sale number -> how the operator was told
        self.untold = []  # sales the restart says were not recorded
        self.suspended = []  # sales suspended, waiting to be resumed
        self.resumed = []
        self.movements = {}  # reason -> (kind, amount, how the operator knows)
        self.exchanges = {}  # sale number -> how many exchanges the screen confirmed
        self.timings = []
        self.memory = []
        self.notes = []  # what the operator had to do again, and why (not a fault of the terminal)
        self.findings = []  # what the terminal did wrong on the way (each fails the run)
        self.kills = 0
        self.restart_said = ""  # every error and notice the last restart showed
        self.mode = "LOCAL_REST"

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
        # The start's own report of an interrupted sale lands as an error, a moment after the workspace shows;
        # its notices (a cash movement taken up) show for a few seconds, so every text shown meanwhile is read.
        said = []

        def reported():
            error, notice = messages(self.wd)
            said.extend(x for x in (error, notice) if x and x not in said)
            return "A venda " in error

        try:
            wait_for(reported, 10, "the start's report", interval=0.2)
        except AssertionError:
            pass  # nothing to report
        self.restart_said = " ".join(said)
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

    def tef_mode(self, mode):
        """The card integrator the configuration names, saved as the settings panel saves it, then the page
        loaded again to use it (between sales: nothing is on screen)."""
        if self.mode == mode:
            return
        wd = self.wd
        record = wait_for(lambda: invoke(wd, "bootstrap").get("value"), 30, "the bootstrap record")
        endpoint = self.payer.origin if mode == "PAYER" else self.tef.origin
        configuration = dict(record["configuration"], tefMode=mode, tefEndpoint=endpoint,
                             tefTimeoutSeconds=60 if mode == "PAYER" else 10)
        saved = invoke(wd, "save_terminal_configuration", {"configuration": configuration})
        if not saved.get("ok"):
            raise AssertionError(f"the TEF mode {mode} was not saved: {saved}")
        wd.execute("window.__replaced = true; location.reload()")
        wait_for(lambda: page_answers(wd, "return !window.__replaced && !!document.querySelector('.pos-nav')"), 90,
                 "the workspace with the new TEF mode")
        self.mode = mode

    def sale_on_screen(self):
        heading = squash(text(self.wd, ".sale-summary h2"))
        return heading.removeprefix("Venda ") if heading.startswith("Venda ") else None

    # ---- the steps --------------------------------------------------------------------------------------

    def step(self, step):
        if step["kind"] in ("supply", "withdrawal"):
            return self.movement(step)
        if step["kind"] == "exchange":
            if self.exchange(step):
                return "exchange"
            step = dict(step, kind="sale")  # nothing to exchange yet: the counter sells instead
        self.tef_mode("PAYER" if step["method"] == "PAYER" else "LOCAL_REST")
        number = self.sell(step)
        if step["kill"] == "sync_store" and number:
            self.kill_while_syncing()
        return number

    def start_sale(self, step):
        """The sale on screen, a suspended one resumed (online), or a new one with the rice."""
        wd = self.wd
        if self.sale_on_screen() is None:
            if not step["offline"] and self.suspended and not step["suspend"]:
                self.resume(self.suspended.pop(0))
            else:
                self.add_item(step)
        number = self.sale_on_screen()
        if step["discount"] and not discounted(wd):
            ask_discount(wd, MANAGER_PIN)
            wait_for(lambda: discounted(wd) or messages(wd)[0], 30, "the discount or its refusal")
        return number

    def add_item(self, step):
        """The rice by its code in the search; an error instead (the ERP refused the sale or the item) makes the
        operator search again once. The operator looks at the screen as a person would: a search still working
        (the button held) is waited for; the terminal idle with the code still in the field and nothing said
        means the click was not taken, so it is clicked again; the code gone with nothing added and nothing said
        is the terminal losing the operator's input, a finding of the run, and the code is typed again."""
        wd = self.wd
        if step["fault"] == "erp_item_503" and not step["offline"]:
            self.erp.post("/__sim/faults", {"path": "/pos/sales*", "method": "POST", "status": 503, "count": 1})
        for attempt in range(3):
            wait_for(lambda: squash(text(wd, ".sale-summary h2")) in ("Nova venda", "Venda vazia") or self.sale_on_screen(),
                     30, "the sale view")
            before = messages(wd)
            wd.execute(WATCH_MESSAGES)
            set_value(wd, "#pos-search", RICE, "the search field")
            self.click_search()
            try:
                added = self.search_outcome(step, before)
            finally:
                wd.execute("window.__saidObserver?.disconnect()")
            if added == "added":
                return
            if added == "error":
                self.erp.post("/__sim/faults/clear")
        raise AssertionError(f"the rice was not added: {messages(wd)}")

    def click_search(self):
        """"Buscar" beside the search field (no other button of that name), once it takes a click."""
        wait_for(lambda: self.wd.execute("""const b = document.querySelector('.sale-search button[type=submit]');
          if (!b || b.disabled || b.textContent.trim() !== 'Buscar') return false; b.click(); return true;"""),
                 30, "the button Buscar of the search")

    def search_outcome(self, step, before):
        """What came of "Buscar": "added", "error", or "again" (nothing came of it; what was seen is logged)."""
        wd = self.wd
        clicked_again = 0
        while True:
            def settled():
                if "Arroz" in text(wd, ".cart-table tbody"):
                    return "added"
                error, notice = messages(wd)
                if error and error != before[0]:
                    return "error"
                seen = wd.execute(SEARCH_STATE)
                if seen["busy"]:
                    return None  # the terminal works on it (its own ERP time-out bounds this)
                return seen
            try:
                seen = wait_for(settled, ERP_WAIT + 15, "the rice in the cart, an error or the terminal idle", interval=0.1)
            except AssertionError as error:
                raise AssertionError(f"{error} (the search: {wd.execute(SEARCH_STATE)}, {messages(wd)})") from None
            if seen in ("added", "error"):
                return seen
            # Idle and nothing added: a moment more for the answer to land on screen, then look.
            time.sleep(1.0)
            if "Arroz" in text(wd, ".cart-table tbody"):
                return "added"
            error, notice = messages(wd)
            if error and error != before[0]:
                return "error"
            seen = wd.execute(SEARCH_STATE)
            if seen["busy"]:
                continue
            # Also what was said and taken away again meanwhile (an error cleared by a later step).
            said = f"error {error!r}, notice {notice!r}, said meanwhile {wd.execute('return window.__said || []')}"
            if seen["field"] == RICE and clicked_again < 2:
                clicked_again += 1
                print(f"    step {step['index']}: \"Buscar\" clicked, nothing added, the code still in the field, the "
                      f"terminal idle ({said}); clicked again", flush=True)
                self.notes.append(f"step {step['index']}: a click of \"Buscar\" taken by nothing (code kept in the field)")
                self.click_search()
                continue
            if seen["field"] == "" and not notice:
                finding = (f"step {step['index']}: the code typed in the search vanished: nothing added, the field empty, "
                           f"nothing said ({said})")
                print("    FINDING " + finding, flush=True)
                self.findings.append(finding)
            else:
                print(f"    step {step['index']}: nothing added; the field holds {seen['field']!r} ({said}); typed again", flush=True)
            return "again"

    def sell(self, sale):
        wd = self.wd
        number = self.start_sale(sale)
        if sale["suspend"]:
            return self.suspend(number)
        scanned = time.monotonic()
        self.inject(sale, number)
        for attempt in range(6):
            if not text(wd, ".payment-dialog"):
                wd.press(KEY_F10)
                wait_for(lambda: text(wd, ".payment-dialog .payment-row"), 30, "the payment dialog")
                if sale["method"] != "CASH":
                    method = "CARD_TEF" if sale["method"] == "PAYER" else sale["method"]
                    wd.execute("""const s = document.querySelector('.payment-row select');
                      if (!s.disabled) { Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[0]);
                      s.dispatchEvent(new Event('change', { bubbles: true })); }""", method)
            before = messages(wd)
            wd.execute("document.querySelector('button.finalize-payment')?.click()")
            if sale["kill"] not in (None, "sync_store") and attempt == 0:
                self.kill_during(sale)
                self.restart()
                wd = self.wd
                if number in self.reported or number in self.untold:
                    return number
                if self.sale_on_screen() != number:
                    # Nothing said and nothing open: the operator looks the sale up in the history; finalised,
                    # the customer goes; still open there, the operator continues it and confirms again.
                    if self.finalised_in_history(number):
                        self.reported.setdefault(number, "history")
                        return number
                    self.resume(number)
                continue
            outcome = self.outcome(before)
            if outcome == "done":
                self.timings.append(time.monotonic() - scanned)
                self.reported.setdefault(number, "screen")
                # The finalisation's last steps (receipt, drawer, the next empty sale) before the next customer.
                wait_for(lambda: self.sale_on_screen() is None, 60, f"the empty sale after {number}")
                return number
            # Refused or unknown: the operator tries again once the fault has passed.
            self.erp.post("/__sim/faults/clear")
            time.sleep(0.3)
        raise AssertionError(f"sale {number} not finalised after 6 confirmations: {messages(wd)}")

    def suspend(self, number):
        wd = self.wd
        click_sale_action(wd, "Suspender")
        answer_prompt(wd, "Suspender venda", "caos: cliente volta depois")
        wait_for(lambda: squash(text(wd, ".sale-summary h2")) == "Nova venda" or messages(wd)[0], 60, "the sale suspended")
        if self.sale_on_screen() is not None:
            raise AssertionError(f"sale {number} not suspended: {messages(wd)}")
        self.suspended.append(number)
        return number

    def resume(self, number):
        wd = self.wd
        self.open_history()
        clicked = wait_for(lambda: wd.execute("""
          const entry = [...document.querySelectorAll('.history-list .history-entry')]
            .find((e) => e.querySelector('.history-number')?.innerText.trim() === arguments[0]);
          const button = entry && [...entry.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Continuar venda');
          if (!button || button.disabled) return false; button.click(); return true;""", number), 30, f"sale {number} in the history")
        assert clicked
        wait_for(lambda: self.sale_on_screen() == number, 30, f"sale {number} resumed on screen")
        self.resumed.append(number)

    def open_history(self):
        self.wd.press(KEY_F6)
        wait_for(lambda: text(self.wd, ".history-screen"), 30, "the history")
        wait_for(lambda: text(self.wd, ".history-list"), 30, "the history's list")

    def back_to_sale(self):
        self.wd.press(KEY_F3)
        wait_for(lambda: text(self.wd, ".sale-layout"), 30, "the sale view")

    def finalised_in_history(self, number):
        wd = self.wd
        self.open_history()
        time.sleep(1.0)
        entries = wd.execute("""return [...document.querySelectorAll('.history-list .history-entry')].map((e) => ({
          number: e.querySelector('.history-number')?.innerText, status: e.querySelector('.history-entry-main span:last-child')?.innerText }))""")
        self.back_to_sale()
        return any(squash(e["number"] or "") == number and squash(e["status"] or "") == "Finalizada" for e in entries)

    def exchange(self, step):
        """An earlier sale finalised at the ERP exchanged for the newest one: one unit comes back."""
        done = [n for n, how in self.reported.items() if not n.startswith("OFF-") and n not in self.exchanges]
        if len(done) < 2:
            return False
        number = done[0]
        wd = self.wd
        self.connectivity(True)
        self.open_history()
        wait_for(lambda: wd.execute("""
          const entry = [...document.querySelectorAll('.history-list .history-entry')]
            .find((e) => e.querySelector('.history-number')?.innerText.trim() === arguments[0]);
          const button = entry && [...entry.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Trocar/devolver');
          if (!button || button.disabled) return false; button.click(); return true;""", number), 30, f"sale {number}'s exchange")
        wait_for(lambda: text(wd, "form.return-dialog"), 30, "the exchange dialog")
        if step["fault"] == "erp_drop":
            self.erp.post("/__sim/faults", {"path": "/pos/sales*", "method": "POST", "dropAnswer": True, "count": 1})
        before = messages(wd)
        for attempt in range(4):
            if attempt == 0:
                desktop_env.click_button(wd, "TrocaVincula uma nova venda finalizada")
                set_value(wd, "form.return-dialog input[name^='quantity:']", "1", "the quantity to exchange")
                wait_for(lambda: wd.execute(PICK_FIRST, "form.return-dialog select[name=replacementSaleId]"), 30, "a replacement sale")
                wait_for(lambda: wd.execute(TYPE_TEXTAREA, "form.return-dialog textarea[name=reason]", "caos: troca de embalagem"),
                         30, "the reason")
            desktop_env.click_button(wd, "Confirmar operação")

            def settled():
                error, notice = messages(wd)
                if notice == EXCHANGED and not text(wd, "form.return-dialog"):
                    return "done"
                dialog_error = squash(text(wd, "form.return-dialog [role=alert]"))
                if dialog_error or (error and error != before[0]):
                    return "error"
                return None
            if wait_for(settled, 60, "the exchange's outcome", interval=0.05) == "done":
                self.exchanges[number] = self.exchanges.get(number, 0) + 1
                self.back_to_sale()
                return True
            self.erp.post("/__sim/faults/clear")
            before = messages(wd)
        raise AssertionError(f"the exchange of {number} was not confirmed: {messages(wd)}")

    # ---- cash movements ---------------------------------------------------------------------------------

    def movement(self, step):
        kind = step["kind"]
        amount = 10 + step["index"] / 100
        reason = f"caos {step['index']} {kind}"
        label, _, _, _ = MOVEMENT_LABELS[kind]
        wd = self.wd
        self.tef_mode(self.mode)
        for attempt in range(5):
            wd.press(KEY_F4)
            wait_for(lambda: text(wd, ".cash-card.open"), 30, "the open cash session")
            if attempt == 0:
                self.inject_movement(step)
            before = messages(wd)
            self.type_movement(kind, amount, reason)
            if step["kill"] is not None and attempt == 0:
                time.sleep((1.0 if step["kill"] == "cash_movement" else step["kill"] / 1000))
                self.kill()
                self.restart()
                wd = self.wd
                print(f"    the restart said: {self.restart_said or '(nothing)'}", flush=True)
                if f"({reason})" in self.restart_said and "quando o terminal parou" in self.restart_said:
                    # The terminal says it sends the movement again itself: the operator waits for the report
                    # to show it, never types it again.
                    print(f"    the restart sends '{reason}' again itself; the operator waits for it", flush=True)
                    wait_for(lambda: self.movement_in_report(kind, amount) or None, 90,
                             f"the {kind} the restart sends again in the report", interval=2)
                    self.movements[reason] = (kind, amount, "sent again by the restart")
                    self.back_to_sale()
                    return kind
                if self.movement_in_report(kind, amount):
                    self.movements[reason] = (kind, amount, "report after restart")
                    self.back_to_sale()
                    return kind
                continue
            outcome = self.movement_outcome(kind, before, step["offline"])
            if outcome == "done":
                self.movements[reason] = (kind, amount, "screen")
                self.back_to_sale()
                return kind
            self.erp.post("/__sim/faults/clear")
            time.sleep(0.3)
        raise AssertionError(f"{label} {reason} not recorded after 5 tries: {messages(wd)}")

    def type_movement(self, kind, amount, reason):
        label, title, _, _ = MOVEMENT_LABELS[kind]
        desktop_env.click_button(self.wd, label)
        answer_prompt(self.wd, title, f"{amount:.2f}")
        answer_prompt(self.wd, "Justificativa da movimentação", reason)
        if kind == "withdrawal":
            # A terminal set to ask a supervisor for withdrawals asks the manager's PIN next.
            asked = wait_for(lambda: "pin" if squash(text(self.wd, f"{PROMPT} #prompt-title")) == "Autorização do gestor"
                             else "none" if not text(self.wd, PROMPT) else None, 10, "the PIN or the movement sent", interval=0.02)
            if asked == "pin":
                answer_prompt(self.wd, "Autorização do gestor", MANAGER_PIN)

    def movement_outcome(self, kind, before, offline):
        wd = self.wd
        label, _, _, offline_notice = MOVEMENT_LABELS[kind]

        def settled():
            error, notice = messages(wd)
            if error and error != before[0]:
                return "error"
            if offline:
                return "done" if notice == offline_notice and notice != before[1] else None
            # Online the ERP's answer refreshes the session; the buttons come back once it is stored.
            idle = wd.execute("""const b = [...document.querySelectorAll('.cash-actions button')]
                .find((x) => x.textContent.trim() === arguments[0]); return !!b && !b.disabled
                && !document.querySelector(arguments[1]);""", label, PROMPT)
            return "done" if idle else None
        return wait_for(settled, 90, "the movement's outcome", interval=0.05)

    def movement_in_report(self, kind, amount):
        """After a restart: the cash report, and whether its total of that kind includes the movement."""
        wd = self.wd
        _, _, line, _ = MOVEMENT_LABELS[kind]
        wd.press(KEY_F4)
        wait_for(lambda: text(wd, ".cash-card.open"), 60, "the open cash session after the restart")
        desktop_env.click_button(wd, "Relatório do caixa")
        shown = wait_for(lambda: text(wd, ".cash-report"), 30, "the cash report")
        told = sum(a for k, a, _ in self.movements.values() if k == kind)
        expected = money_text(told + amount)
        found = [squash(x) for x in shown.splitlines() if squash(x).startswith(line + ":")]
        in_report = found == [f"{line}: {expected}"]
        desktop_env.click_button(wd, "Fechar relatório") if "Fechar relatório" in shown else None
        print(f"    after the restart the report reads {found} (expected with the movement: {expected})", flush=True)
        return in_report

    # ---- kills ------------------------------------------------------------------------------------------

    def kill_during(self, sale):
        if sale["kill"] == "after_approval":
            wait_for(lambda: any(t.get("status") == "APPROVED" and t["idempotencyKey"] not in self.approved_before
                                 for t in self.tef.state()["transactions"]) or None, 60, "the approval", interval=0.01)
        elif sale["kill"] == "during_finalise":
            time.sleep(1.5)  # the ERP holds the finalisation 4 s, then applies it to a terminal that is gone
        else:
            time.sleep(sale["kill"] / 1000)
        self.kill()

    def kill_while_syncing(self):
        """Back online after an offline sale: the terminal is killed as soon as the ERP applied the batch, while
        the sync loop stores its outcomes; then the restart sends what it did not mark delivered."""
        applied = len(self.erp.get("/__sim/state")["events"])
        self.relay.switch(True)
        self.wd.press(KEY_F9)
        wait_for(lambda: len(self.erp.get("/__sim/state")["events"]) > applied, 120, "the ERP applying the batch", interval=0.005)
        self.kill()
        self.restart()

    def outcome(self, before):
        def settled():
            error, notice = messages(self.wd)
            if notice != before[1] and any(mark in notice for mark in FINALISED):
                return "done"
            if error != before[0] and "Venda já finalizada" in error:
                return "done"  # the ERP says so: a request sent before a kill got there first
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
        finalize = f"/pos/sales/{listed['id']}/finalize" if listed else None
        rules = {
            "erp_503": {"path": finalize, "method": "POST", "status": 503, "count": 1},
            "erp_drop": {"path": finalize, "method": "POST", "dropAnswer": True, "count": 1},
            "erp_slow": {"path": finalize, "method": "POST", "delayMs": 35000, "status": 503, "count": 1},
            "erp_hold": {"path": finalize, "method": "POST", "delayMs": 4000, "count": 1},
            "sync_drop": {"path": "/sync/events", "method": "POST", "dropAnswer": True, "count": 1},
        }
        if fault in rules and rules[fault]["path"]:
            self.erp.post("/__sim/faults", rules[fault])
        elif fault == "tef_refuse":
            self.tef.post("/__sim/refuse", {"count": 1})
        elif fault == "tef_late":
            self.tef.post("/__sim/approve-late", {"delayMs": 20000, "count": 1})

    def inject_movement(self, step):
        if step["offline"]:
            if step["fault"] == "sync_drop":
                self.erp.post("/__sim/faults", {"path": "/sync/events", "method": "POST", "dropAnswer": True, "count": 1})
            return
        route = f"/pos/cash-sessions/*"
        rules = {"erp_503": {"status": 503}, "erp_drop": {"dropAnswer": True}, "erp_hold": {"delayMs": 2500}}
        if step["fault"] in rules:
            self.erp.post("/__sim/faults", dict(rules[step["fault"]], path=route, method="POST", count=1))

    def idle_cpu(self):
        """CPU time of the terminal's processes per second of wall time, idle on the sale screen."""
        pids = terminal_processes(desktop_pid(self.wd))
        hz = os.sysconf("SC_CLK_TCK")
        start_ticks, start = cpu_ticks(pids), time.monotonic()
        time.sleep(IDLE_SECONDS)
        return (cpu_ticks(pids) - start_ticks) / hz * 1000 / (time.monotonic() - start)

    def memory_now(self):
        rss = pss = 0
        for pid in terminal_processes(desktop_pid(self.wd)):
            r, p = memory_kib(pid)
            rss, pss = rss + r, pss + p
        return rss, pss


# The search as the operator sees it: the field's text, and whether the terminal is working on something
# (the search button held).
SEARCH_STATE = """
const field = document.querySelector('#pos-search');
const button = document.querySelector('.sale-search button[type=submit]');
return { field: field ? field.value : null, busy: !button || button.disabled };
"""


# Keeps every error and notice shown from now on, also one a later step takes away before anyone reads it.
WATCH_MESSAGES = """
window.__said = [];
const read = () => {
  for (const css of ['.pos-error > span', '.pos-notice > span']) {
    const e = document.querySelector(css);
    const t = e ? e.innerText : '';
    if (t && window.__said.at(-1) !== t) window.__said.push(t);
  }
};
window.__saidObserver?.disconnect();
window.__saidObserver = new MutationObserver(read);
window.__saidObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
"""


# Picks the first real option of a select the way a user does.
PICK_FIRST = """
const select = document.querySelector(arguments[0]);
const option = select && [...select.options].find((o) => o.value && !o.disabled);
if (!option || select.disabled) return false;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, option.value);
select.dispatchEvent(new Event('change', { bubbles: true }));
return true;
"""


# Types into a textarea the way typing does, so React sees the change.
TYPE_TEXTAREA = """
const [css, value] = arguments;
const field = document.querySelector(css);
if (!field || field.disabled) return false;
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, value);
field.dispatchEvent(new Event('input', { bubbles: true }));
return true;
"""


def discounted(wd):
    """Whether the totals carry a manual discount."""
    return wd.execute("return document.querySelectorAll('.sale-totals dd')[2]?.innerText ?? ''").replace("\u00a0", " ") not in ("", "− R$ 0,00")


def click_sale_action(wd, label):
    wait_for(lambda: wd.execute("""
      const b = [...document.querySelectorAll('.sale-actions button')].find((x) => x.textContent.trim() === arguments[0]);
      if (!b || b.disabled) return false; b.click(); return true;""", label), 30, f"the {label} button")


def answer_prompt(wd, title, value):
    wait_for(lambda: squash(text(wd, f"{PROMPT} #prompt-title")) == title, 30, f"the prompt {title!r}")
    set_value(wd, f"{PROMPT} input", value, f"the field of {title!r}")
    desktop_env.click_button(wd, "Confirmar")
    wait_for(lambda: squash(text(wd, f"{PROMPT} #prompt-title")) != title, 30, f"the prompt {title!r} answered")


def tally(counter, erp, tef, payer):
    """Mismatches between what the terminal reported and what the ERP, the integrator and the checkout hold."""
    wd = counter.wd
    mismatches = []
    status = wait_for(lambda: (lambda s: s if s["ok"] and s["value"]["pending"] == 0 and s["value"]["failed"] == 0 else None)(
        invoke(wd, "get_sync_status")), 240, "the outbox delivered", interval=1)["value"]
    state = erp.get("/__sim/state")
    erp_sales = [s for s in state["sales"] if s["status"] == "FINALIZED"]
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
    for number in counter.suspended:
        if number in held:
            mismatches.append(f"sale {number} left suspended, yet the ERP holds it finalised")

    tef_approved = [t for t in tef.state()["transactions"] if t.get("status") == "APPROVED"]
    orders = payer.state()["orders"]
    payer_approved = [o for o in orders if (o.get("result") or {}).get("statusTransaction") == "APPROVED"]
    approvals = [(t["transactionId"], f"integrator key {t['idempotencyKey']}", t.get("saleId")) for t in tef_approved]
    approvals += [(str(o["result"]["idPayer"]), f"checkout document {o['documentNumber']}", None) for o in payer_approved]
    payments, records = [], {}
    for s in erp_sales:
        record = erp_read(erp, f"/pos/sales/{s['id']}")
        records[s["number"]] = record
        payments += [(s["number"], p.get("reference")) for p in record["payments"] if p["method"] == "CARD_TEF"]
    references = [reference for _, reference in payments]
    for reference, where, _ in approvals:
        recorded = references.count(reference)
        if recorded != 1:
            mismatches.append(f"approval {reference} ({where}) recorded {recorded} time(s)")
    known = {reference for reference, _, _ in approvals}
    for number, reference in payments:
        if reference not in known:
            mismatches.append(f"sale {number} records a card payment {reference} no integrator or checkout approved")
    per_sale = {}
    for reference, _, sale_id in approvals:
        if sale_id:
            per_sale.setdefault(sale_id, []).append(reference)
    for number, reference in payments:
        per_sale.setdefault(("number", number), [])
    for sale_id, ids in per_sale.items():
        if len(ids) > 1:
            mismatches.append(f"sale {sale_id} charged {len(ids)} times by the integrator: {ids}")
    per_document = {}
    for o in orders:
        per_document[o["documentNumber"]] = per_document.get(o["documentNumber"], 0) + 1
    for document, count in per_document.items():
        if count > 1:
            mismatches.append(f"checkout order {document} sent {count} times")

    sessions = [c for c in state.get("cashSessions", []) if c.get("terminalId", "trm-centro-01") == "trm-centro-01"]
    erp_movements = [m for c in sessions for m in (c.get("movements") or [])]
    for reason, (kind, amount, how) in counter.movements.items():
        found = [m for m in erp_movements if m.get("reason") == reason]
        wanted = "SUPPLY" if kind == "supply" else "WITHDRAWAL"
        if len(found) != 1 or found[0].get("type") != wanted or abs(float(found[0].get("amount")) - amount) > 0.004:
            mismatches.append(f"{kind} '{reason}' of {amount:.2f} recorded ({how}); the ERP's session holds {found}")
    for m in erp_movements:
        if str(m.get("reason", "")).startswith("caos ") and m.get("reason") not in counter.movements:
            mismatches.append(f"movement '{m.get('reason')}' at the ERP; the operator was never told")

    returned = 0
    for number, confirmed in counter.exchanges.items():
        record = records.get(number)
        count = len(record.get("returns") or []) if record else 0
        returned += count
        if count != confirmed:
            mismatches.append(f"sale {number}: {confirmed} exchange(s) confirmed on screen; the ERP holds {count}")
    for number, record in records.items():
        if record.get("returns") and number not in counter.exchanges:
            mismatches.append(f"sale {number} has returns at the ERP the operator never confirmed")

    listed = invoke(wd, "list_failed_sync_events", {"limit": 500})
    if not listed.get("ok"):
        mismatches.append(f"the outbox could not be listed: {listed.get('error')}")
    dead_events = [e for e in (listed.get("value") or []) if e.get("status") == "DEAD_LETTER"]
    for event in dead_events:
        mismatches.append(f"dead letter {event.get('eventType')} {event.get('eventId')}: {event.get('lastError')}")
    delivered = [e for e in state["events"] if e.get("deviceId")]
    lines = [
        f"sales reported finalised   {len(counter.reported)}",
        f"sales FINALIZED at the ERP {len(erp_sales)}",
        f"sales said not recorded    {len(counter.untold)}",
        f"sales taken up from the history {len(counter.resumed)} ({len(counter.suspended)} left suspended)",
        f"TEF approvals              {len(tef_approved)}",
        f"Payer approvals            {len(payer_approved)}",
        f"CARD_TEF payments          {len(payments)}",
        f"cash movements recorded    {len(counter.movements)} (ERP session: {len(erp_movements)})",
        f"exchanges confirmed        {sum(counter.exchanges.values())} (ERP returns: {returned})",
        f"outbox delivered/pending/failed/dead {len(delivered)}/{status['pending']}/{status['failed']}/{status['deadLetter']}",
        f"kills                      {counter.kills}",
        f"mismatches                 {len(mismatches)}",
    ]
    return lines, mismatches


def run(seed, sales, kills, binaries):
    """One plan from start to tally; answers the number of mismatches (a stopped run counts as one)."""
    erp_binary, tef_binary, payer_binary = binaries
    plan = Plan(seed, sales, kills)
    print(f"chaos seed {seed}: {sales} sales, {kills} kills" + (f", the first {STEPS} steps" if STEPS else ""), flush=True)
    print("plan: " + plan.describe(), flush=True)
    if STEPS:
        plan.steps = plan.steps[:STEPS]
    figures = {}
    with Desktop(), ErpSim(erp_binary) as erp, TefSim(tef_binary) as tef, PayerSim(payer_binary) as payer:
        relay = Relay(int(erp.origin.rsplit(":", 1)[1]))
        # Every sale is the rice: a long plan sells more of it than the demo stock holds.
        erp.post("/__sim/stock", {"productId": RICE_ID, "available": 10 * len(plan.steps) + 100})
        counter = Counter(relay, erp, tef, payer)
        counter.start()
        try:
            saved = desktop_env.configure_before_login(counter.wd, relay, tefMode="LOCAL_REST", tefEndpoint=tef.origin,
                                                       tefTimeoutSeconds=10, autoPrintNonFiscal=False, autoPrintFiscal=False)
            assert saved["ok"], saved
            desktop_env.login_and_activate(counter.wd, relay)
            open_cash(counter.wd)
            figures["idle_before"] = counter.idle_cpu()
            started = time.monotonic()
            for step in plan.steps:
                began = time.monotonic()
                counter.connectivity(not step["offline"])
                done = counter.step(step)
                print(f"  step {step['index']} {step['kind']} {done}: "
                      f"{counter.reported.get(done, '') if step['kind'] == 'sale' else ''} ({time.monotonic() - began:.1f} s)", flush=True)
                if (step["index"] + 1) % 100 == 0:
                    counter.memory.append(counter.memory_now())
            figures["elapsed"] = time.monotonic() - started
            erp.post("/__sim/faults/clear")
            counter.connectivity(True)
            lines, mismatches = tally(counter, erp, tef, payer)
            wait_for(lambda: text(counter.wd, ".sale-layout"), 30, "the sale view")
            figures["idle_after"] = counter.idle_cpu()
        except AssertionError as error:
            lines, mismatches = [], [f"the run stopped: {error}"]
            print("  on screen: " + repr(squash(page_answers(counter.wd, "return document.body.innerText") or "")[:600]))
            print("  messages: " + repr(messages(counter.wd)))
            print("  ERP sales: " + repr([(s["number"], s["status"]) for s in erp.get("/__sim/state")["sales"]][-4:]))
            print("  checkout orders: " + repr([(o["documentNumber"], (o.get("result") or {}).get("statusTransaction"))
                                               for o in payer.state()["orders"]][-3:]))
        finally:
            try:
                counter.wd.close()
            except AssertionError:
                pass
            relay.close()
    mismatches += [f"a check of the flow failed: {f}" for f in FAILURES] + counter.findings
    lines += [f"operator's repeats         {len(counter.notes)}"] + [f"  {note}" for note in counter.notes]
    FAILURES.clear()
    print("\n== tally (seed %d)" % seed)
    for line in lines:
        print("  " + line)
    for mismatch in mismatches:
        print("  MISMATCH " + mismatch)
    if counter.timings:
        ordered = sorted(counter.timings)
        print(f"BENCH chaos_sale_p50 {statistics.median(ordered) * 1000:.0f} ms")
        print(f"BENCH chaos_sale_p95 {ordered[max(0, int(len(ordered) * 0.95) - 1)] * 1000:.0f} ms")
    if "elapsed" in figures:
        print(f"BENCH chaos_step_mean {figures['elapsed'] / len(plan.steps) * 1000:.0f} ms (whole run per step: faults, kills and restarts included)")
    for index, (rss, pss) in enumerate(counter.memory):
        print(f"BENCH chaos_pss_after_{(index + 1) * 100}_sales {pss} KiB (RSS {rss} KiB)")
    if len(counter.memory) > 1:
        growth = (counter.memory[-1][1] - counter.memory[0][1]) / (len(counter.memory) - 1)
        print(f"BENCH chaos_pss_growth_per_100_after_warmup {growth:.0f} KiB")
    for key, label in (("idle_before", "before the first sale"), ("idle_after", "after the last sale")):
        if key in figures:
            print(f"BENCH chaos_idle_cpu_{key.split('_')[1]} {figures[key]:.1f} ms/s ({label}, {IDLE_SECONDS} s on the sale screen)")
    print(f"\nchaos run seed {seed}: " + (f"FAILED ({len(mismatches)} mismatch(es))" if mismatches else "no mismatch"), flush=True)
    return len(mismatches)


def regression_seeds():
    """The seeds of regression-seeds.txt: one a line, a note after # (each found a fault once)."""
    with open(SEEDS_FILE) as f:
        return [int(line.split("#")[0]) for line in f if line.split("#")[0].strip()]


def main():
    global BINARY
    args = sys.argv[1:]
    regression = "--regression" in args
    args = [a for a in args if a != "--regression"]
    BINARY = os.path.abspath(args[0])
    binaries = [os.path.abspath(p) for p in args[1:4]]
    if regression:
        seeds = regression_seeds()
    else:
        seeds = [int(os.environ.get("CHAOS_SEED") or time.time_ns() % 1_000_000)]
    failed = [seed for seed in seeds if run(seed, SALES, KILLS, binaries)]
    if len(seeds) > 1:
        print(f"\n{len(seeds)} seeds run; " + (f"failed: {failed}" if failed else "every tally without a mismatch"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
