#!/usr/bin/env python3
"""A sale that prints its receipt, in the real desktop executable against the ERP stand-in and a real
CUPS scheduler: the terminal uses the keyboard-wedge scanner and a system queue of 80 mm paper with
automatic printing of the non-fiscal receipt. After logging in and activating the terminal, the cash
is opened (F4), one product is scanned as a fast key burst, and the sale is paid in cash (F10,
confirmation). The ERP's receipt for the sale must reach the thermal queue's capture file as a text
job with the item line and the amounts, and nothing may reach the system's default queue. Then the
queue refuses jobs: a second sale stays finalised and the operator reads why its receipt failed.

usage: dbus-run-session -- python3 sale_print_e2e.py BINARY ERP_SIM [ARTIFACT_DIR]

Needs root (it starts cupsd when it is not running, installs a capture backend and adds two raw
queues; everything it adds is removed again, and a scheduler it started is stopped).
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check, squash  # noqa: E402
from desktop_env import (KEY_ENTER, KEY_F3, KEY_F4, KEY_F10, CupsCapture, Desktop, ErpSim,  # noqa: E402
                         WebDriver, click_button, cups, invoke, text, wait_for)
import desktop_env  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
ARTIFACTS = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None

THERMAL_QUEUE = f"Termica80-tavrin-{os.getpid()}"
DEFAULT_QUEUE = f"Escritorio-tavrin-{os.getpid()}"  # the system default, which the receipt must not reach

# A product of the stand-in's demo catalogue, with its price in the stand-in's price table.
ARROZ = {"sku": "AUR-00102", "name": "Arroz Tipo 1 Bom Dia 5 kg", "barcode": "7891234010148",
         "price": "23.36", "money": "R$ 23,36"}

# Selects an option of the n-th select of the page the way a person does (React sees a change event).
# Times of the key presses the page receives, to tell a burst that came too slowly from a scanner fault.
RECORD_KEYS = """
window.__keyTimes = [];
if (!window.__keysRecorded) {
  window.__keysRecorded = true;
  window.addEventListener('keydown', () => window.__keyTimes.push(performance.now()), { capture: true });
}
"""


def configure_printing(wd, erp):
    """Before logging in: the stand-in's address, the keyboard-wedge scanner and the thermal queue with
    automatic printing, stored as the settings panel stores them; the page is loaded again to use them."""
    saved = desktop_env.configure_before_login(wd, erp, printerMode="SYSTEM", printerName=THERMAL_QUEUE, printerWidth=80,
                                               autoPrintNonFiscal=True, autoPrintFiscal=True, printCopies=1,
                                               tefMode="DISABLED")
    check(saved["ok"], f"printer configuration saved: {saved}")


def login_and_activate(wd, erp):
    desktop_env.login_and_activate(wd, erp)
    stored = invoke(wd, "bootstrap")["value"]["configuration"]
    kept = {key: stored.get(key) for key in ("terminalId", "simulatorMode", "printerMode", "printerName",
                                             "printerWidth", "autoPrintNonFiscal")}
    check(kept == {"terminalId": "trm-centro-01", "simulatorMode": False, "printerMode": "SYSTEM",
                   "printerName": THERMAL_QUEUE, "printerWidth": 80, "autoPrintNonFiscal": True},
          f"activation keeps the local printer settings (the terminal has no central profile): {kept}")


def open_cash(wd):
    """F4, the opening form with its default warehouse and a change fund, then F3 back to the sale."""
    wd.press(KEY_F4)
    wait_for(lambda: "Abrir caixa" in text(wd, "form.cash-card"), 30, "the cash opening form")
    wd.type("form.cash-card input[name=amount]", "150.00")
    click_button(wd, "Confirmar abertura")
    wait_for(lambda: text(wd, ".cash-card.open"), 30, "the open cash session")
    check(text(wd, ".pos-nav .cash-open").startswith("Caixa aberto · "),
          f"the header shows the open cash ({text(wd, '.pos-nav .cash-open')!r})")
    wd.press(KEY_F3)
    wait_for(lambda: wd.execute("return !!document.querySelector('.sale-layout')"), 30, "the sale view")


def scan(wd, erp, code, scans_before=0):
    """The code as one burst of key presses followed by Enter, as a USB/HID scanner in wedge mode types it;
    answers the ERP's open sale that holds the item.

    No field has the focus: WebKitWebDriver waits for the page to paint after each key that edits a field
    (about 50 ms apiece here, against some 5 ms of the page's own work), which would spread the burst past
    the scanner's 120 ms gap; with no field focused the keys arrive a few milliseconds apart, as a
    scanner's do."""
    wd.execute("document.activeElement?.blur();" + RECORD_KEYS)
    wd.press(*code, KEY_ENTER)
    times = wd.execute("return window.__keyTimes")
    gaps = [round(b - a) for a, b in zip(times, times[1:])]
    print(f"     key burst: {len(times)} key presses reached the page, gaps {gaps} ms")
    if max(gaps, default=0) > 120:
        # A burst this slow is human typing to the scanner: the run says nothing about the terminal.
        raise AssertionError(f"WebDriver delivered the key burst too slowly for a scanner (gaps {gaps} ms)")
    # The listener above comes after the scanner's: a code's Enter is cancelled before it gets there.
    check(len(times) == len(code), f"the scanner's Enter did not reach the page ({len(times)} key presses seen)")
    try:
        wait_for(lambda: ARROZ["name"] in text(wd, ".cart-table tbody"), 30, "the scanned item in the cart")
    except AssertionError:
        check(False, f"the scanned item reaches the cart (error on screen: {text(wd, '.pos-error')!r})")
        raise
    line = squash(text(wd, ".cart-table tbody tr"))
    check(ARROZ["sku"] in line and ARROZ["money"] in line, f"the cart line shows the SKU and the price: {line!r}")
    logs = invoke(wd, "list_local_logs", {"limit": 200})["value"]
    scanned = [json.loads(log["contextJson"]) for log in logs if log["category"] == "hardware.barcode"]
    check(scanned == [{"barcode": code}] * (scans_before + 1), f"the code came from the keyboard-wedge scanner: {scanned}")
    drafts = [s for s in erp.get("/__sim/state")["sales"] if s["status"] == "DRAFT"]
    check([s["total"] for s in drafts] == [ARROZ["price"]], f"the ERP holds one open sale with the item once: {drafts}")
    return drafts[0]


def pay_in_cash(wd):
    """F10 opens the payment with one cash row of the total; its confirmation finalises (and prints)."""
    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog"), 30, "the payment dialog")
    check(squash(text(wd, ".payment-total")) == ARROZ["money"], f"the payment's total: {text(wd, '.payment-total')!r}")
    method = wd.execute("return document.querySelector('.payment-row select')?.value")
    check(method == "CASH", f"the payment opens with one cash row ({method})")
    confirm = squash(text(wd, "button.finalize-payment"))
    check(confirm == "Confirmar pagamento e imprimir", f"the confirm button: {confirm!r}")
    wd.click("button.finalize-payment")


def finalised_at_erp(erp, sale):
    """Waits until the ERP has finalised the sale; answers its record."""
    return wait_for(lambda: next((s for s in erp.get("/__sim/state")["sales"]
                                  if s["id"] == sale["id"] and s["status"] == "FINALIZED"), None),
                    30, f"sale {sale['number']} finalised at the ERP")


def close_state(wd):
    """What the page answers the host when the operator closes the window."""
    return wd.execute("return window.__TAVRIN_CLOSE_STATE__();")


def check_new_sale(wd):
    """The finalisation's last steps (the receipt, the drawer, the refresh) end before the next sale shows."""
    def fresh():
        shown = squash(text(wd, ".sale-summary h2"))
        return shown if shown == "Nova venda" and ARROZ["name"] not in text(wd, ".cart-table tbody") else None
    try:
        wait_for(fresh, 30, "a new empty sale")
        check(True, "a new empty sale follows")
    except AssertionError:
        check(False, f"a new empty sale follows ({squash(text(wd, '.sale-summary h2'))!r})")


def test_sale_prints_receipt(wd, erp, printers):
    """Online, without an NFC-e and with automatic non-fiscal printing: the ERP's receipt as a text job."""
    configure_printing(wd, erp)
    login_and_activate(wd, erp)
    open_cash(wd)
    check(close_state(wd) == "IDLE", "with no sale on screen the window may close at once")
    sale = scan(wd, erp, ARROZ["barcode"])
    check(close_state(wd) == "OPEN_SALE", "with the item in the cart, closing the window asks first")
    before = squash(text(wd, ".pos-notice > span"))
    pay_in_cash(wd)
    # The notice goes after 3 s, and an error takes its place: the first new message of either.
    shown = wait_for(lambda: (lambda t: t if t and t != before else None)(
        squash(text(wd, ".pos-error > span") or text(wd, ".pos-notice > span"))),
        60, "the finalisation's notice", interval=0.02)
    check(shown == f"Venda {sale['number']} finalizada. Troco R$ 0,00.",
          f"the operator is told the sale is finalised: {shown!r}")
    check(finalised_at_erp(erp, sale)["fiscalStatus"] is None, "the ERP finalised the sale without an NFC-e")

    wait_for(lambda: printers.jobs(THERMAL_QUEUE), 60, "the receipt in the thermal queue's capture file")
    time.sleep(2)  # a second copy would be here by now
    jobs = printers.jobs(THERMAL_QUEUE)
    check(len(jobs) == 1, f"one copy is printed ({jobs})")
    check(printers.jobs(DEFAULT_QUEUE) == [], "nothing reached the system's default queue")
    receipt = printers.read(THERMAL_QUEUE, jobs[0])
    print("     receipt:\n" + "\n".join("       | " + line for line in receipt.split("\n")))
    lines = receipt.split("\n")
    separator = "-" * 48
    check(lines[:2] == ["COMPROVANTE NÃO FISCAL", separator],
          f"the job opens with the ERP's title and an 80 mm separator: {lines[:2]}")
    check(lines[-3:] == [separator, "", ""], f"the job ends with a separator and two empty lines: {lines[-3:]}")
    check(any(line.startswith(f"Venda {sale['number']} · ") for line in lines), "the receipt names the sale's number")
    item = f"{ARROZ['name']} 1 x {ARROZ['money']} = {ARROZ['money']}"
    check(item in lines, f"the receipt holds the item line {item!r}")
    for line in (f"TOTAL {ARROZ['money']}", f"Dinheiro: {ARROZ['money']}", "DOCUMENTO SEM VALOR FISCAL"):
        check(line in lines, f"the receipt holds {line!r}")

    error = text(wd, ".pos-error > span")
    check(error == "", f"no error is left on screen ({error!r})")
    check_new_sale(wd)
    check(close_state(wd) == "IDLE", "after the sale is finalised the window may close at once again")


def test_refused_print_keeps_sale(wd, erp, printers):
    """The thermal queue refuses jobs (still listed as ready): the sale stays finalised at the ERP and the
    operator reads the print failure with the host's reason, which the new sale does not hide."""
    refused = cups("cupsreject", "-r", "papel esgotado", THERMAL_QUEUE)
    check(refused.returncode == 0, f"the thermal queue refuses jobs ({refused.stderr.strip()})")
    printed = printers.jobs(THERMAL_QUEUE)
    sale = scan(wd, erp, ARROZ["barcode"], scans_before=1)
    check(text(wd, ".pos-error") == "", "no error on screen before the payment")
    pay_in_cash(wd)
    shown = wait_for(lambda: squash(text(wd, ".pos-error > span")), 60, "the print failure")
    check(shown == "A venda foi concluída, mas a impressão falhou: O sistema não conseguiu imprimir o documento",
          f"the operator is told the receipt failed: {shown!r}")
    if ARTIFACTS:
        wd.keep_screenshot(os.path.join(ARTIFACTS, "sale-print-refused.png"))
    check(finalised_at_erp(erp, sale)["status"] == "FINALIZED", "the sale stays finalised at the ERP")
    check_new_sale(wd)
    time.sleep(3.5)  # longer than a notice lives
    check(squash(text(wd, ".pos-error > span")) == shown, "the failure stays on screen until the operator closes it")
    check(printers.jobs(THERMAL_QUEUE) == printed and printers.jobs(DEFAULT_QUEUE) == [],
          "no job reached either queue")


def main():
    if os.geteuid() != 0:
        print("sale print e2e needs root (cupsd, lpadmin, CUPS backends)")
        return 1
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop(), ErpSim(ERP_SIM) as erp, \
            CupsCapture([DEFAULT_QUEUE, THERMAL_QUEUE], default=DEFAULT_QUEUE, backend="tavrin-sale-capture") as printers:
        wd = WebDriver(BINARY)
        try:
            test_sale_prints_receipt(wd, erp, printers)
            test_refused_print_keeps_sale(wd, erp, printers)
        except AssertionError as error:
            check(False, str(error))
            if ARTIFACTS:
                wd.keep_screenshot(os.path.join(ARTIFACTS, "sale-print-failure.png"))
        finally:
            wd.close()
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\nsale print end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
