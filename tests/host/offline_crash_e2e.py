#!/usr/bin/env python3
"""An offline sale cut off while it is being paid, in the real desktop executable. The till is opened online,
then the ERP stand-in is stopped; each round sells the rice offline, confirms the cash payment and kills the
desktop process with SIGKILL a chosen number of milliseconds later (40 to 300: while the sale is being
written, or just after). Started again on the same data folder and keyring, with the ERP still out of reach:

- the workspace says what became of the sale that was being paid: recorded offline, with its number ("Não
  cobre novamente"), or not recorded ("Registre-a novamente");
- what it says is what the store holds: the sale is in the outbox exactly once when it says recorded, and
  not at all when it says not recorded; a sale in the outbox is never left unsaid;
- the offline history (F6) lists every sale still in the outbox, those of earlier rounds included.

The kill instants are 40 ms, 300 ms and seeded draws between them; the seed and the instants are printed, and
CRASH_SEED / CRASH_ROUNDS choose them again.

usage: dbus-run-session -- python3 offline_crash_e2e.py BINARY ERP_SIM [ARTIFACT_DIR]
"""
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check, page_answers, squash  # noqa: E402
from desktop_env import KEY_F3, KEY_F10, Desktop, ErpSim, WebDriver, desktop_pid, gone, invoke, stop, text, wait_for  # noqa: E402
import desktop_env  # noqa: E402
from workspace_desktop_e2e import add_rice, open_cash  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
ARTIFACTS = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None

KEY_F6 = "\ue036"
KEY_F9 = "\ue039"

SEED = int(os.environ.get("CRASH_SEED") or time.time_ns() % 1_000_000)
ROUNDS = max(2, int(os.environ.get("CRASH_ROUNDS") or 5))


def recorded_message(number):
    return (f"A venda {number}, em pagamento quando o terminal foi interrompido, foi registrada offline e aguarda "
            "sincronização. Não cobre novamente.")


def unrecorded_message(number):
    return (f"A venda {number}, em pagamento quando o terminal foi interrompido, não foi gravada. Registre-a "
            "novamente; antes, confira se algum cartão foi cobrado.")


def kill_instants():
    draw = random.Random(SEED)
    return [40, 300] + [draw.randint(40, 300) for _ in range(ROUNDS - 2)]


def outbox_sales(wd):
    """Number of each sale the outbox still holds, as many times as it holds it."""
    answer = invoke(wd, "list_undelivered_sync_events", {"eventType": "SALE_COMPLETED", "limit": 200})
    if not answer["ok"]:
        raise AssertionError(f"list_undelivered_sync_events failed: {answer}")
    return [(event.get("payload") or {}).get("number") for event in answer["value"] or []]


def go_offline(wd, erp):
    stop(erp.proc)
    wd.press(KEY_F9)
    wait_for(lambda: squash(text(wd, ".status-pill.offline")) == "Modo offline", 30, "the offline status")


def pay_and_kill(wd, after_ms):
    """An offline sale of the rice, paid in cash; SIGKILL `after_ms` after the confirmation. Answers its number."""
    number = add_rice(wd)
    check(number.startswith("OFF-"), f"the sale is numbered offline ({number})")
    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog .payment-row"), 30, "the payment dialog")
    pid = desktop_pid(wd)
    # The click inside the page, so the instant is the confirmation's and not the driver's round trip.
    wd.execute("document.querySelector('button.finalize-payment').click()")
    confirmed = time.monotonic()
    time.sleep(max(0.0, confirmed + after_ms / 1000 - time.monotonic()))
    os.kill(pid, 9)
    late = (time.monotonic() - confirmed) * 1000
    wait_for(lambda: gone(pid), 10, "the killed desktop process")
    print(f"     killed {late:.0f} ms after confirming {number}", flush=True)
    return number


def closed(wd):
    try:
        wd.close()
    except AssertionError:
        pass  # the session's browser is gone; the driver itself is stopped


def after_restart(wd, number, earlier):
    """What the restarted workspace says about `number`, checked against the outbox and the history. Answers
    whether the sale was recorded."""
    wait_for(lambda: page_answers(wd, "return !!document.querySelector('.pos-nav')"), 60,
             "the sale workspace after the restart")
    said = wait_for(lambda: (lambda shown: shown if number in shown else None)(squash(text(wd, ".pos-error > span"))),
                    30, f"what the workspace says of {number}")
    held = outbox_sales(wd)
    recorded = recorded_message(number) in said
    check(recorded or unrecorded_message(number) in said, f"the workspace says what became of {number}: {said!r}")
    check(held.count(number) == (1 if recorded else 0),
          f"the outbox holds {number} {'once' if recorded else 'not at all'}, as said: {held}")
    for other in earlier:
        check(held.count(other) == 1, f"the outbox still holds {other} exactly once: {held}")

    wd.press(KEY_F6)
    wait_for(lambda: text(wd, ".history-screen"), 30, "the offline history")
    expected = sorted(earlier + ([number] if recorded else []))
    # Wrapped in a tuple: an empty listing (nothing recorded yet) is an answer, not a miss.
    (listed,) = wait_for(lambda: (lambda shown: (shown,) if sorted(shown) == expected else None)(
        [squash(n) for n in wd.execute(
            "return [...document.querySelectorAll('.history-list .history-entry .history-number')].map((e) => e.innerText)")]),
        30, f"the history listing {expected}")
    check(sorted(listed) == expected, f"F6 lists the sales in the outbox: {listed}")
    wd.press(KEY_F3)
    wait_for(lambda: text(wd, ".sale-layout"), 30, "the sale view")
    return recorded


def main():
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    instants = kill_instants()
    print(f"     seed {SEED}: kills {instants} ms after confirming", flush=True)
    outcomes = []
    with Desktop(), ErpSim(ERP_SIM) as erp:
        wd = WebDriver(BINARY)
        try:
            saved = desktop_env.configure_before_login(wd, erp, autoPrintNonFiscal=False, autoPrintFiscal=False)
            check(saved["ok"], f"configuration saved: {saved}")
            desktop_env.login_and_activate(wd, erp)
            open_cash(wd)
            go_offline(wd, erp)
            recorded = []
            for after_ms in instants:
                number = pay_and_kill(wd, after_ms)
                closed(wd)
                wd = WebDriver(BINARY)
                if after_restart(wd, number, recorded):
                    recorded.append(number)
                    outcomes.append((after_ms, "registrada"))
                else:
                    outcomes.append((after_ms, "não gravada"))
        except AssertionError as error:
            check(False, str(error))
            print("     on screen: " + repr(squash(page_answers(wd, "return document.body.innerText") or "")))
            if ARTIFACTS:
                wd.keep_screenshot(os.path.join(ARTIFACTS, "offline-crash-failure.png"))
        finally:
            closed(wd)
    print(f"     seed {SEED}: " + ", ".join(f"{ms} ms → {what}" for ms, what in outcomes), flush=True)
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\noffline crash end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
