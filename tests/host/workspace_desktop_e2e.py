#!/usr/bin/env python3
"""Sale workspace flows in the real desktop executable that only the installed application can run:

1. A card charged through the native TEF relay: the terminal uses the local REST integrator (the TEF
   simulator on the loopback); an online sale paid with one "Cartão via TEF" row is authorised once
   under the row's key, and the ERP finalises it with the CARD_TEF payment and the transaction id.
2. An offline discount approved by a manager's PIN: with the ERP stand-in stopped, the terminal checks
   the PIN natively against the hashes of its offline snapshot. A wrong PIN changes nothing, says how
   many tries are left and brings the discount form back as typed; the right one puts the discount in the totals, and the sale finalised offline
   waits in the outbox with the discount and the manager's authorisation.

usage: dbus-run-session -- python3 workspace_desktop_e2e.py BINARY ERP_SIM TEF_SIM [ARTIFACT_DIR]
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check, squash  # noqa: E402
from desktop_env import (KEY_F10, Desktop, ErpSim, WebDriver, answer_prompt, click_button,  # noqa: E402
                         erp_read, invoke, open_cash, set_value, stop, text, texts, wait_for)
import desktop_env  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
TEF_SIM = os.path.abspath(sys.argv[3])
ARTIFACTS = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None

KEY_F9 = "\ue039"

# A product of the stand-in's demo catalogue, with its price in the stand-in's price table.
ARROZ = {"sku": "AUR-00102", "name": "Arroz Tipo 1 Bom Dia 5 kg", "barcode": "7891234010148",
         "price": "23.36", "money": "R$ 23,36"}
# 5 % of the rice (1.168 → 1.17) is within the offline ceiling of Loja Centro (10 %).
DISCOUNT = {"percent": "5", "amount": 1.17, "money": "R$ 1,17", "total": 22.19, "total_money": "R$ 22,19"}
MANAGER_ID = "usr-gerente"  # Bruno Gerente, whose PIN is 24681357 in the demo data
REASON = "Embalagem amassada"

# Notes every request the page itself sends (the host's relay is not seen here), then sends it.
RECORD_FETCH = """
if (!window.__fetched) {
  const send = window.fetch.bind(window);
  window.__fetched = [];
  window.fetch = (input, init) => {
    window.__fetched.push(String(input instanceof Request ? input.url : input));
    return send(input, init);
  };
  window.fetch.recording = true;
}
return window.fetch.recording === true;
"""


class TefSim(desktop_env.LoopbackSim):
    NAME = "TEF simulator"


def configure(wd, erp, tef):
    """Before logging in: the stand-in's address and the local TEF integrator, stored as the settings panel
    stores them, without automatic printing (no printer here); the page is loaded again to use them."""
    saved = desktop_env.configure_before_login(wd, erp, tefMode="LOCAL_REST", tefEndpoint=tef.origin, tefTimeoutSeconds=15,
                                               autoPrintNonFiscal=False, autoPrintFiscal=False)
    check(saved["ok"], f"configuration with the local TEF integrator saved: {saved}")


def login_and_activate(wd, erp):
    desktop_env.login_and_activate(wd, erp)
    snapshot = invoke(wd, "get_sync_snapshot")
    check(snapshot["ok"] and snapshot["value"], "activation stored the offline snapshot")


def add_rice(wd):
    """The rice by its code in the search (an exact code is added at once); answers the sale's number."""
    wait_for(lambda: squash(text(wd, ".sale-summary h2")) == "Nova venda", 30, "a new empty sale")
    set_value(wd, "#pos-search", ARROZ["barcode"], "the search field")
    click_button(wd, "Buscar")
    try:
        wait_for(lambda: ARROZ["name"] in text(wd, ".cart-table tbody"), 30, "the rice in the cart")
    except AssertionError:
        check(False, f"the rice reaches the cart (error on screen: {text(wd, '.pos-error')!r})")
        raise
    return squash(text(wd, ".sale-summary h2")).removeprefix("Venda ")


def messages(wd):
    """The error and the notice on screen."""
    return squash(text(wd, ".pos-error > span")), squash(text(wd, ".pos-notice > span"))


def message_after(wd, before, what):
    """The first new error or notice on screen since `before` (from messages)."""
    def new_message():
        error, notice = messages(wd)
        if error and error != before[0]:
            return error
        return notice if notice and notice != before[1] else None
    return wait_for(new_message, 60, what, interval=0.02)


def test_card_through_native_relay(wd, erp, tef):
    number = add_rice(wd)
    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog .payment-row"), 30, "the payment dialog")
    set_value(wd, ".payment-row select", "CARD_TEF", "the card TEF method")
    row = wd.execute("""
      const row = document.querySelector('.payment-row');
      const select = row.querySelector('select');
      return { key: row.getAttribute('data-row-id'), method: select.options[select.selectedIndex].text,
               amount: row.querySelector('input')?.value };""")
    check(row["method"] == "Cartão via TEF" and row["amount"] == ARROZ["price"],
          f"one row of the whole total by card through TEF: {row}")
    check(wd.execute(RECORD_FETCH), "the page's own requests are recorded")
    before = messages(wd)
    wd.click("button.finalize-payment")
    shown = message_after(wd, before, "the finalisation's notice")
    check(shown == f"Venda {number} finalizada. Troco R$ 0,00.", f"the operator is told the sale is finalised: {shown!r}")

    state = tef.state()
    charged = [{k: t.get(k) for k in ("idempotencyKey", "amount", "status")} for t in state["transactions"]]
    check(charged == [{"idempotencyKey": row["key"], "amount": float(ARROZ["price"]), "status": "APPROVED"}],
          f"the integrator authorised the row once under its key: {charged}")
    check(state["requestsByKey"] == {row["key"]: 1}, f"one authorisation request: {state['requestsByKey']}")
    transaction = state["transactions"][0] if state["transactions"] else {}
    fetched = wd.execute("return window.__fetched")
    direct = [url for url in fetched if url.startswith(tef.origin)]
    check(any(url.startswith(erp.api) for url in fetched) and direct == [],
          f"the page sent nothing to the integrator itself (only to the ERP); the host relayed the authorisation: {direct}")

    listed = next((s for s in erp.get("/__sim/state")["sales"] if s["number"] == number), None)
    check(listed is not None, f"the ERP knows sale {number}")
    if listed:
        sale = erp_read(erp, f"/pos/sales/{listed['id']}")
        payments = [{k: p.get(k) for k in ("method", "amount", "reference", "idempotencyKey")} for p in sale["payments"]]
        check(sale["status"] == "FINALIZED", f"the ERP finalised the sale ({sale['status']})")
        check(payments == [{"method": "CARD_TEF", "amount": ARROZ["price"], "reference": transaction.get("transactionId"),
                            "idempotencyKey": row["key"]}],
              f"the ERP holds the card payment with the transaction as its reference: {payments}")
        bodies = [json.loads(r["body"]) for r in state["requests"] if r["method"] == "POST" and r["path"] == "/transactions"]
        check([b.get("saleId") for b in bodies] == [listed["id"]], "the authorisation names the ERP's sale")


def ask_discount(wd, pin):
    """"Desconto" → 5 % → the reason → the PIN."""
    wait_for(lambda: wd.execute("""
      const b = [...document.querySelectorAll('.sale-actions button')].find((x) => x.textContent.trim() === 'Desconto');
      if (!b || b.disabled) return false; b.click(); return true;"""), 30, "the Desconto button")
    wait_for(lambda: "Aplicar desconto" in text(wd, "form.discount-dialog"), 30, "the discount dialog")
    set_value(wd, "form.discount-dialog input", DISCOUNT["percent"], "the percentage")
    preview = wait_for(lambda: (lambda p: p if len(p) == 3 and p[1] != "− R$ 0,00" else None)(
        texts(wd, "form.discount-dialog .discount-preview dd")), 10, "the discount preview")
    check(preview == [ARROZ["money"], f"− {DISCOUNT['money']}", DISCOUNT["total_money"]], f"the preview: {preview}")
    continue_discount(wd, pin)


def continue_discount(wd, pin):
    """"Continuar" on the discount dialog, then the reason and the PIN."""
    click_button(wd, "Continuar")
    answer_prompt(wd, "Justificativa do desconto", REASON)
    answer_prompt(wd, "Autorização do gestor", pin, secret=True)


def outbox(wd):
    """The outbox's events still to be sent: due ones and those set back after a failed attempt."""
    events = {}
    for command in ("get_due_sync_events", "list_failed_sync_events"):
        answer = invoke(wd, command, {"limit": 100})
        check(answer["ok"], f"{command} answers: {answer.get('error')}")
        for event in answer.get("value") or []:
            events[event["eventId"]] = event
    return list(events.values())


def test_offline_discount_by_manager_pin(wd, erp):
    stop(erp.proc)
    wd.press(KEY_F9)
    wait_for(lambda: squash(text(wd, ".status-pill.offline")) == "Modo offline", 30, "the offline status")
    number = add_rice(wd)
    check(number.startswith("OFF-"), f"the sale is numbered offline ({number})")

    # A wrong PIN: the native check counts it and the sale keeps no discount.
    check(squash(text(wd, ".pos-error > span")) == "", "no error on screen before the discount")
    ask_discount(wd, "11112222")
    shown = wait_for(lambda: squash(text(wd, ".pos-error > span")), 30, "the refusal of the wrong PIN")
    check(shown == "PIN inválido. Restam 4 tentativa(s)", f"the wrong PIN is refused with the tries left: {shown!r}")
    check(texts(wd, ".sale-totals dd")[2] == "− R$ 0,00", "no discount after the wrong PIN")
    # The discount form comes back as typed, with the refusal inside it: only the PIN is asked again.
    wait_for(lambda: "Aplicar desconto" in text(wd, "form.discount-dialog"), 30, "the discount dialog again")
    again = wd.execute("""
      const form = document.querySelector('form.discount-dialog');
      return [form.querySelector('input').value, form.querySelector('[role=alert]')?.innerText ?? ''];""")
    check(again == [DISCOUNT["percent"], shown], f"the discount form kept as typed, with the refusal: {again}")
    continue_discount(wd, "24681357")
    wait_for(lambda: texts(wd, ".sale-totals dd")[2] == f"− {DISCOUNT['money']}", 30, "the manual discount in the totals")
    labels = texts(wd, ".sale-totals dt")
    check(labels[2] == "Desconto manual", f"the discount is shown as {labels[2]!r}")
    total = squash(text(wd, ".sale-total strong"))
    check(total == DISCOUNT["total_money"], f"the sale's total after the discount: {total!r}")

    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog .payment-row"), 30, "the payment dialog")
    check(squash(text(wd, ".payment-total")) == DISCOUNT["total_money"], f"the payment's total: {text(wd, '.payment-total')!r}")
    before = messages(wd)
    wd.click("button.finalize-payment")
    shown = message_after(wd, before, "the offline finalisation's notice")
    check(shown == f"Venda {number} concluída offline e pendente de sincronização.", f"finalised offline: {shown!r}")

    completed = [e for e in outbox(wd) if e["eventType"] == "SALE_COMPLETED" and e["payload"].get("number") == number]
    check(len(completed) == 1, f"one SALE_COMPLETED of {number} waits in the outbox ({len(completed)})")
    if completed:
        payload = completed[0]["payload"]
        amounts = {k: payload.get(k) for k in ("originalSubtotal", "manualDiscount", "total")}
        check(amounts == {"originalSubtotal": float(ARROZ["price"]), "manualDiscount": DISCOUNT["amount"],
                          "total": DISCOUNT["total"]}, f"the event carries the discounted amounts: {amounts}")
        authorization = payload.get("discountAuthorization") or {}
        check(authorization.get("authorizedById") == MANAGER_ID and authorization.get("reason") == REASON
              and authorization.get("id")
              and abs(authorization.get("requestedValue", 0) - DISCOUNT["amount"] / float(ARROZ["price"]) * 100) < 1e-9,
              f"the event carries the manager's authorisation: {authorization}")
        paid = [(p.get("method"), p.get("amount")) for p in payload.get("payments", [])]
        check(paid == [("CASH", DISCOUNT["total"])], f"paid in cash for the discounted total: {paid}")


def main():
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop(), ErpSim(ERP_SIM) as erp, TefSim(TEF_SIM) as tef:
        wd = WebDriver(BINARY)
        try:
            configure(wd, erp, tef)
            login_and_activate(wd, erp)
            open_cash(wd)
            test_card_through_native_relay(wd, erp, tef)
            test_offline_discount_by_manager_pin(wd, erp)
        except AssertionError as error:
            check(False, str(error))
            if ARTIFACTS:
                try:
                    wd.screenshot(os.path.join(ARTIFACTS, "workspace-failure.png"))
                except (AssertionError, OSError) as reason:  # a capture may hang in WebKitWebDriver
                    print(f"     no screenshot of the failure: {reason}")
        finally:
            wd.close()
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\nworkspace desktop end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
