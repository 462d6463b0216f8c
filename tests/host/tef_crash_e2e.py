#!/usr/bin/env python3
"""A local TEF approval that survives a crash of the terminal, in the real desktop executable against the
ERP stand-in and the simulated TEF integrator. An online sale is paid with one "Cartão via TEF" row; the
ERP holds the finalisation back (and then refuses it without effect), and the desktop process is killed
with SIGKILL as soon as the integrator has approved the card. Started again on the same data folder and
keyring, the workspace takes the sale up with its card row (same id, so the same idempotency key) and the
payment open; confirming records the sale. The integrator must hold exactly one transaction for the row,
the ERP exactly one CARD_TEF payment with that transaction as its reference, and nothing is left kept.

The flow's steps before the payment are those of workspace_desktop_e2e.py (same arguments).

usage: dbus-run-session -- python3 tef_crash_e2e.py BINARY ERP_SIM TEF_SIM [ARTIFACT_DIR]
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check, page_answers, squash  # noqa: E402
from desktop_env import KEY_F10, Desktop, ErpSim, WebDriver, desktop_pid, gone, invoke, text, wait_for  # noqa: E402
from workspace_desktop_e2e import (ARROZ, TefSim, add_rice, configure, erp_read, login_and_activate,  # noqa: E402
                                   open_cash, set_value)

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
TEF_SIM = os.path.abspath(sys.argv[3])
ARTIFACTS = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None


def sale_at_erp(erp, number):
    return next((s for s in erp.get("/__sim/state")["sales"] if s["number"] == number), None)


def kept_rows(wd):
    answer = invoke(wd, "get_sale_payment_state")
    if not answer["ok"]:
        raise AssertionError(f"get_sale_payment_state failed: {answer}")
    return answer["value"]


def charge_and_crash(wd, erp, tef):
    """The card row approved while the ERP holds the finalisation back; the desktop process is killed as
    soon as the integrator has approved. Answers (sale at the ERP, the row's key)."""
    configure(wd, erp, tef)
    login_and_activate(wd, erp)
    open_cash(wd)
    number = add_rice(wd)
    sale = sale_at_erp(erp, number)
    check(sale is not None and sale["status"] == "DRAFT", f"the ERP holds the open sale {number}: {sale}")
    # The finalisation waits at the ERP, then is answered 503 without any effect.
    erp.post("/__sim/faults", {"path": f"/pos/sales/{sale['id']}/finalize", "method": "POST", "delayMs": 8000,
                               "status": 503, "message": "Serviço indisponível", "count": 1})

    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog .payment-row"), 30, "the payment dialog")
    set_value(wd, ".payment-row select", "CARD_TEF", "the card TEF method")
    key = wd.execute("return document.querySelector('.payment-row').getAttribute('data-row-id')")
    wd.click("button.finalize-payment")

    approved = wait_for(lambda: [t for t in tef.state()["transactions"] if t.get("status") == "APPROVED"] or None,
                        60, "the integrator's approval", interval=0.01)
    pid = desktop_pid(wd)
    os.kill(pid, 9)
    wait_for(lambda: gone(pid), 10, "the killed desktop process")
    check([t["idempotencyKey"] for t in approved] == [key], f"the integrator approved the row under its key: {approved}")
    check(sale_at_erp(erp, number)["status"] == "DRAFT", "the sale is still open at the ERP after the crash")
    return sale, key


def resume_and_confirm(wd, erp, sale, key):
    """After the restart: the workspace takes the sale up with its card row, the payment open; confirming
    records it."""
    wait_for(lambda: page_answers(wd, "return !!document.querySelector('.pos-nav')"), 60,
             "the sale workspace after the restart (session renewed, terminal active)")
    kept = wait_for(lambda: kept_rows(wd), 30, "the kept card row")
    check(kept["saleId"] == sale["id"], f"the store kept the sale's card row across the crash: {kept['saleId']}")
    wait_for(lambda: text(wd, ".payment-dialog .payment-row"), 60, "the payment taken up after the restart")
    rows = wd.execute("""return [...document.querySelectorAll('.payment-row')].map((r) => ({
        id: r.dataset.rowId, method: r.querySelector('select').value, locked: r.querySelector('select').disabled,
        amount: r.querySelector('input').value }))""")
    check(rows == [{"id": key, "method": "CARD_TEF", "locked": True, "amount": ARROZ["price"]}],
          f"the same card row, locked, is back in the payment: {rows}")
    notice = squash(text(wd, ".pos-notice > span"))
    check(notice.startswith(f"Venda {sale['number']} retomada com pagamento no cartão ainda não gravado."),
          f"the operator is told the sale was taken up: {notice!r}")

    wd.click("button.finalize-payment")
    wait_for(lambda: (sale_at_erp(erp, sale["number"]) or {}).get("status") == "FINALIZED", 60,
             f"sale {sale['number']} finalised at the ERP")
    wait_for(lambda: kept_rows(wd) is None, 30, "nothing kept once the sale is recorded")


def test_crash_after_approval(erp, tef):
    wd = WebDriver(BINARY)
    try:
        sale, key = charge_and_crash(wd, erp, tef)
    except AssertionError:
        print("     on screen: " + repr(squash(text(wd, ".payment-dialog") or text(wd))))
        if ARTIFACTS:
            wd.keep_screenshot(os.path.join(ARTIFACTS, "tef-crash-failure.png"))
        raise
    finally:
        try:
            wd.close()
        except AssertionError:
            pass  # the session's browser is gone; the driver itself is stopped
    erp.post("/__sim/faults/clear")
    time.sleep(0.5)

    wd = WebDriver(BINARY)
    try:
        resume_and_confirm(wd, erp, sale, key)
        state = tef.state()
        transactions = [(t["idempotencyKey"], t["status"]) for t in state["transactions"]]
        check(transactions == [(key, "APPROVED")], f"the integrator holds exactly one transaction: {transactions}")
        record = erp_read(erp, f"/pos/sales/{sale['id']}")
        reference = state["transactions"][0]["transactionId"] if state["transactions"] else None
        payments = [(p["method"], p["amount"], p["reference"], p["idempotencyKey"]) for p in record["payments"]]
        check(record["status"] == "FINALIZED" and payments == [("CARD_TEF", ARROZ["price"], reference, key)],
              f"the ERP holds exactly one CARD_TEF payment with the transaction as its reference: {payments}")
        card = [p for s in erp.get("/__sim/state")["sales"] if s["id"] != sale["id"] and s["status"] == "FINALIZED"
                for p in erp_read(erp, f"/pos/sales/{s['id']}")["payments"] if p.get("reference") == reference]
        check(card == [], f"no other sale records that transaction: {card}")
        shown = squash(text(wd, ".pos-error > span"))
        check(shown == "", f"no error on screen after the sale is recorded ({shown!r})")
    except AssertionError as error:
        check(False, str(error))
        print("     integrator: " + json.dumps(tef.state()["requests"][-5:]))
        if ARTIFACTS:
            wd.keep_screenshot(os.path.join(ARTIFACTS, "tef-crash-failure.png"))
    finally:
        wd.close()


def main():
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop(), ErpSim(ERP_SIM) as erp, TefSim(TEF_SIM) as tef:
        try:
            test_crash_after_approval(erp, tef)
        except AssertionError as error:
            check(False, str(error))
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\nTEF crash end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
