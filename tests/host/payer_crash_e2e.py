#!/usr/bin/env python3
"""A Payer card charge that survives a crash of the terminal, in the real desktop executable against the
ERP stand-in and the simulated Payer checkout. The terminal charges cards through the Payer (TEF mode
"PAYER" at the simulator's address); the checkout is told to keep the order pending, so the terminal is
still polling its result when the desktop process is killed with SIGKILL. Started again on the same data
folder and keyring, the terminal still holds the pending attempt; the operator opens the original sale
from "Consultar pendência Payer", F10 rebuilds the protected card row and its confirmation only queries
the same order. The checkout then approves: it must have received exactly one order for the sale, the
ERP holds the sale finalised with the card payment, and the attempt is completed in the local ledger.

usage: dbus-run-session -- python3 payer_crash_e2e.py BINARY ERP_SIM PAYER_SIM [ARTIFACT_DIR]
"""
import json
import os
import signal
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check, squash, page_answers  # noqa: E402
from desktop_env import (KEY_ENTER, KEY_F3, KEY_F4, KEY_F10, Desktop, ErpSim, WebDriver,  # noqa: E402
                         children_of, click_button, invoke, process_name, text, wait_for)
import desktop_env  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
PAYER_SIM = os.path.abspath(sys.argv[3])
ARTIFACTS = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None

# A product of the stand-in's demo catalogue, with its price in the stand-in's price table.
ARROZ = {"sku": "AUR-00102", "name": "Arroz Tipo 1 Bom Dia 5 kg", "barcode": "7891234010148",
         "price": "23.36", "money": "R$ 23,36"}

# Selects an option of the n-th select of the page the way a person does (React sees a change event).
PICK_OPTION = """
const [css, index, value] = arguments;
const select = document.querySelectorAll(css)[index];
if (!select || select.disabled || ![...select.options].some((o) => o.value === value && !o.disabled)) return false;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
select.dispatchEvent(new Event('change', { bubbles: true }));
return true;
"""


class PayerSim(desktop_env.LoopbackSim):
    NAME = "Payer simulator"


def configure_payer(wd, erp, payer):
    """Before logging in: the stand-in's address and the Payer as TEF, stored as the settings panel stores
    them, without automatic printing; the page is loaded again to use them."""
    saved = desktop_env.configure_before_login(wd, erp, tefMode="PAYER", tefEndpoint=payer.origin, tefTimeoutSeconds=180,
                                               autoPrintNonFiscal=False, autoPrintFiscal=False)
    check(saved["ok"], f"Payer configuration saved: {saved}")


def login_and_activate(wd, erp):
    desktop_env.login_and_activate(wd, erp)
    stored = invoke(wd, "bootstrap")["value"]["configuration"]
    kept = {key: stored.get(key) for key in ("terminalId", "tefMode", "tefEndpoint")}
    check(kept == {"terminalId": "trm-centro-01", "tefMode": "PAYER", "tefEndpoint": kept["tefEndpoint"]}
          and kept["tefEndpoint"], f"activation keeps the Payer settings: {kept}")
    # Activation does not rebuild the device set, so the Payer client keeps the empty scope it was built
    # with before the binding and refuses every charge ("Confira a venda e o valor do pagamento Payer.")
    # until the page is loaded again; the page is loaded again here so that the crash is what is tested.
    wd.execute("window.__replaced = true; location.reload()")
    wait_for(lambda: page_answers(wd, "return !window.__replaced && !!document.querySelector('.pos-nav')"),
             60, "the sale workspace of the reloaded page")


def open_cash(wd):
    """F4, the opening form with its default warehouse and a change fund, then F3 back to the sale."""
    wd.press(KEY_F4)
    wait_for(lambda: "Abrir caixa" in text(wd, "form.cash-card"), 30, "the cash opening form")
    wd.type("form.cash-card input[name=amount]", "150.00")
    click_button(wd, "Confirmar abertura")
    wait_for(lambda: text(wd, ".cash-card.open"), 30, "the open cash session")
    wd.press(KEY_F3)
    wait_for(lambda: wd.execute("return !!document.querySelector('.sale-layout')"), 30, "the sale view")


def scan(wd, erp):
    """The product's code as a keyboard-wedge burst with no field focused; answers the ERP's open sale."""
    wd.execute("document.activeElement?.blur();")
    wd.press(*ARROZ["barcode"], KEY_ENTER)
    wait_for(lambda: ARROZ["name"] in text(wd, ".cart-table tbody"), 30, "the scanned item in the cart")
    drafts = [s for s in erp.get("/__sim/state")["sales"] if s["status"] == "DRAFT"]
    check([s["total"] for s in drafts] == [ARROZ["price"]], f"the ERP holds one open sale with the item: {drafts}")
    return drafts[0]


def sale_at_erp(erp, sale):
    return next(s for s in erp.get("/__sim/state")["sales"] if s["id"] == sale["id"])


def erp_sale_record(erp, sale):
    """The sale with its payments, read through the ERP's API as the demo operator (the state endpoint
    lists sales without them)."""
    email, password = ErpSim.login("operador@aurora.demo")
    login = urllib.request.Request(erp.api + "/auth/login", method="POST", headers={"Content-Type": "application/json"},
                                   data=json.dumps({"email": email, "password": password}).encode())
    with urllib.request.urlopen(login, timeout=10) as r:
        token = json.loads(r.read())["accessToken"]
    read = urllib.request.Request(f"{erp.api}/pos/sales/{sale['id']}", headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(read, timeout=10) as r:
        return json.loads(r.read())


def unsettled(wd):
    answer = invoke(wd, "payer_unsettled")
    if not answer["ok"]:
        raise AssertionError(f"payer_unsettled failed: {answer}")
    return answer["value"]


def desktop_pid(wd):
    """The tavrin-pdv process that WebKitWebDriver started for the session."""
    found = [p for p in children_of(wd.driver.pid) if process_name(p) == "tavrin-pdv"]
    if len(found) != 1:
        raise AssertionError(f"expected one tavrin-pdv under the driver, found {found}")
    return found[0]


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] == "Z"  # a zombie until the driver reaps it
    except OSError:
        return True


def charge_and_crash(wd, erp, payer):
    """The card row charged through the Payer while the checkout keeps the order pending; the desktop
    process is killed while the terminal polls. Answers (sale, attempt) as the ledger held them."""
    configure_payer(wd, erp, payer)
    login_and_activate(wd, erp)
    open_cash(wd)
    sale = scan(wd, erp)
    payer.post("/__sim/next", {"outcome": "APPROVED", "pendingQueries": -1})

    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog"), 30, "the payment dialog")
    wait_for(lambda: wd.execute(PICK_OPTION, ".payment-row select[aria-label='Forma de pagamento']", 0, "CARD_TEF"),
             30, "the Payer card method")
    row_id = wd.execute("return document.querySelector('.payment-row').dataset.rowId")
    wd.click("button.finalize-payment")

    def polling():
        orders = payer.state()["orders"]
        return orders if len(orders) == 1 and orders[0]["queries"] >= 3 else None
    orders = wait_for(polling, 60, "the terminal polling the Payer's result", interval=0.1)
    document = orders[0]["documentNumber"]
    check(document == f"TAVRIN-{row_id}", f"the order names the card row's attempt ({document}, row {row_id})")
    check(orders[0]["body"]["value"] == float(ARROZ["price"]) and orders[0]["body"]["paymentType"] == "DEBIT",
          f"the order charges the sale's total by debit: {orders[0]['body']}")
    attempt = unsettled(wd)
    check(attempt is not None and attempt["id"] == row_id and attempt["saleId"] == sale["id"]
          and attempt["status"] == "PENDING", f"the ledger holds the pending attempt before the crash: {attempt}")

    pid = desktop_pid(wd)
    os.kill(pid, signal.SIGKILL)
    wait_for(lambda: gone(pid), 10, "the killed desktop process")
    check(sale_at_erp(erp, sale)["status"] == "DRAFT", "the sale is still open at the ERP after the crash")
    return sale, attempt


def resume_and_approve(wd, erp, payer, sale, attempt):
    """After the restart: the pending attempt is still there, the original sale is opened from the Payer
    dialog, F10 rebuilds the protected row and its confirmation queries the same order until approved.
    The ERP session ended with the killed window (the web view keeps its cookies in memory only), so the
    operator signs in again; the terminal is still active."""
    desktop_env.submit_access_screen(wd, erp)
    wait_for(lambda: page_answers(wd, "return !!document.querySelector('.pos-nav')"), 60,
             "the sale workspace after signing in again (terminal still active)")
    kept = unsettled(wd)
    check(kept == attempt, f"the attempt survives the crash unchanged: {kept}")
    click_button(wd, "Consultar pendência Payer", timeout=60)
    wait_for(lambda: text(wd, ".payer-recovery-dialog .payer-attempt"), 30, "the pending attempt in the Payer dialog")
    lines = squash(text(wd, ".payer-recovery-dialog .payer-attempt"))
    check(f"Venda {sale['id']}" in lines and "Aguardando resultado confirmado" in lines,
          f"the Payer dialog shows the sale's pending attempt: {lines!r}")
    click_button(wd, "Ver venda original")
    wait_for(lambda: ARROZ["name"] in text(wd, ".cart-table tbody"), 30, "the original sale back in the cart")

    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog:not(.payer-recovery-dialog)"), 30, "the payment dialog")
    rows = wd.execute("""return [...document.querySelectorAll('.payment-row')].map((r) => ({
        id: r.dataset.rowId, method: r.querySelector('select').value, locked: r.querySelector('select').disabled,
        amount: r.querySelector('input').value }))""")
    check(rows == [{"id": attempt["id"], "method": "CARD_TEF", "locked": True, "amount": "23.36"}],
          f"the payment rebuilds the protected card row of the attempt: {rows}")
    confirm = squash(text(wd, "button.finalize-payment"))
    check(confirm == "Consultar pagamento Payer e concluir", f"the confirm button queries the same order: {confirm!r}")
    note = squash(text(wd, ".payment-dialog .payment-note"))
    check(note.startswith("A ordem Payer está protegida contra reenvio."), f"the protection note: {note!r}")

    before = payer.state()["orders"][0]["queries"]
    wd.click("button.finalize-payment")
    wait_for(lambda: payer.state()["orders"][0]["queries"] > before, 30, "the resumed polling of the same order")
    payer.post("/__sim/settle")
    return wait_for(lambda: (lambda s: s if s["status"] == "FINALIZED" else None)(sale_at_erp(erp, sale)),
                    60, f"sale {sale['number']} finalised at the ERP")


def test_crash_while_polling(erp, payer):
    wd = WebDriver(BINARY)
    try:
        sale, attempt = charge_and_crash(wd, erp, payer)
    except AssertionError:
        print("     on screen: " + repr(squash(text(wd, ".payment-dialog") or text(wd))))
        print("     checkout: " + json.dumps(payer.state()["requests"][-5:]))
        if ARTIFACTS:
            wd.keep_screenshot(os.path.join(ARTIFACTS, "payer-crash-failure.png"))
        raise
    finally:
        try:
            wd.close()
        except AssertionError:
            pass  # the session's browser is gone; the driver itself is stopped
    time.sleep(0.5)

    wd = WebDriver(BINARY)
    try:
        finalised = resume_and_approve(wd, erp, payer, sale, attempt)
        state = payer.state()
        document = f"TAVRIN-{attempt['id']}"
        check(state["ordersByDocument"] == {document: 1} and len(state["orders"]) == 1,
              f"the checkout received exactly one order: {state['ordersByDocument']}")
        check(state["orders"][0]["result"]["statusTransaction"] == "APPROVED", "the checkout approved that order")
        id_payer = state["orders"][0]["result"]["idPayer"]
        record = erp_sale_record(erp, finalised)
        payments = [(p["method"], p["amount"], p["reference"], p["idempotencyKey"]) for p in record["payments"]]
        check(record["status"] == "FINALIZED" and payments == [("CARD_TEF", ARROZ["price"], str(id_payer), attempt["id"])],
              f"the ERP holds the sale with the Payer card payment: {payments}")
        try:
            settled = wait_for(lambda: unsettled(wd) is None, 30, "the attempt completed")
        except AssertionError:
            settled = False
        check(settled, f"no Payer attempt is left unsettled after the sale is recorded ({unsettled(wd)})")
        again = invoke(wd, "payer_claim", {"attempt": dict(attempt, status="PENDING", authorization=None)})
        check(again == {"ok": True, "value": False},
              f"the ledger keeps the completed attempt: its id cannot be claimed again ({again})")
        check(unsettled(wd) is None, "and nothing became unsettled by trying")
        shown = squash(text(wd, ".pos-error > span"))
        check(shown == "", f"no error on screen after the resumed charge ({shown!r})")
        if ARTIFACTS:
            wd.keep_screenshot(os.path.join(ARTIFACTS, "payer-crash-finalised.png"))
    except AssertionError as error:
        check(False, str(error))
        if ARTIFACTS:
            try:
                wd.keep_screenshot(os.path.join(ARTIFACTS, "payer-crash-failure.png"))
            except AssertionError:
                pass
    finally:
        wd.close()


def main():
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop(), ErpSim(ERP_SIM) as erp, PayerSim(PAYER_SIM) as payer:
        try:
            test_crash_while_polling(erp, payer)
        except AssertionError as error:
            check(False, str(error))
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\nPayer crash end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
