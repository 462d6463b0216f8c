#!/usr/bin/env python3
"""The counter by keyboard in the real desktop executable: with the keyboard-wedge scanner, a 3-item sale
paid in exact cash takes 3 reads, F10 and Enter; with a R$ 50 note, 3 reads, F10, "5", "0" and Enter, the
change on screen; the next read starts the next sale. Every key goes through WebDriver's key actions
(real key events in the window); the reads are the code's keys and Enter with no pause between them, as a
scanner sends them, aimed at no field (see BLUR). No click and no Tab during the sales.

usage: dbus-run-session -- python3 keyboard_desktop_e2e.py BINARY ERP_SIM [ARTIFACT_DIR]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check, squash  # noqa: E402
from desktop_env import KEY_ENTER, KEY_F3, KEY_F4, KEY_F10, Desktop, ErpSim, WebDriver, text, wait_for  # noqa: E402
import desktop_env  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
ARTIFACTS = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None

# Rice and two beans of the stand-in's demo catalogue: under a R$ 50 note.
ARROZ = "7891234010148"
FEIJAO = "7891234010490"
THREE_ITEMS = [ARROZ, FEIJAO, FEIJAO]

# WebKitWebDriver waits for the page to paint after each key that edits a field (some 50 ms apiece), which
# would spread a read past the scanner's 120 ms gap; a real scanner's burst is not slowed so. The reads are
# therefore sent with no field focused, where the keys arrive milliseconds apart: a read aimed at nothing,
# which the terminal hears as well.
BLUR = "document.activeElement?.blur();"

UNITS = "return [...document.querySelectorAll('.cart-quantity span')].reduce((sum, s) => sum + Number(s.textContent), 0);"
FOCUSED = "const e = document.activeElement; return e ? [e.id, e.getAttribute('aria-label') || '', e.value ?? ''] : null;"


def cents(money):
    """'R$ 1.234,56' → 123456."""
    digits = "".join(ch for ch in money if ch.isdigit() or ch in ",-").replace(",", ".")
    return round(float(digits) * 100)


def money(value_cents):
    reais, rest = divmod(value_cents, 100)
    return f"R$ {reais:,}".replace(",", ".") + f",{rest:02d}"


def open_cash(wd):
    """F4, the change fund typed and Enter, then F3 back to the sale: the code field has the focus."""
    wd.press(KEY_F4)
    wait_for(lambda: "Abrir caixa" in text(wd, "form.cash-card"), 30, "the cash opening form")
    wd.type("form.cash-card input[name=amount]", "100.00")
    wd.press(KEY_ENTER)
    wait_for(lambda: text(wd, ".cash-card.open"), 30, "the open cash session")
    wd.press(KEY_F3)
    wait_for(lambda: (wd.execute(FOCUSED) or [""])[0] == "pos-search", 30, "the code field focused")


def sell(wd, tendered):
    """The three reads, F10, `tendered` typed (or nothing), Enter. Answers the operator's steps, the total
    and the notice shown."""
    steps = []
    wait_for(lambda: squash(text(wd, ".sale-summary h2")) == "Nova venda", 30, "a new empty sale")
    for count, code in enumerate(THREE_ITEMS, start=1):
        wd.execute(BLUR)
        wd.press(*code, KEY_ENTER)
        steps.append(f"leitura {code}")
        try:
            wait_for(lambda: wd.execute(UNITS) == count, 30, f"{count} item(s) in the cart")
        except AssertionError:
            logs = [(log.get("category"), log.get("message")) for log in
                    (desktop_env.invoke(wd, "list_local_logs", {"limit": 8}).get("value") or [])]
            shown = (squash(text(wd, ".pos-error > span")), squash(text(wd, ".pos-notice > span")), wd.execute(FOCUSED), logs)
            check(False, f"read {count} reaches the cart (error, notice, focus: {shown})")
            raise
    number = squash(text(wd, ".sale-summary h2")).removeprefix("Venda ")
    total = cents(squash(text(wd, ".sale-total strong")))

    wd.press(KEY_F10)
    steps.append("F10")
    wait_for(lambda: text(wd, ".payment-dialog .payment-row"), 30, "the payment dialog")
    focused = wait_for(lambda: (lambda f: f if f and f[1] == "Valor recebido em dinheiro" else None)(wd.execute(FOCUSED)),
                       10, "the tendered amount focused")
    check(focused[2] == f"{total / 100:.2f}", f"the tendered amount holds the total ({focused[2]} for {money(total)})")
    for key in tendered:
        wd.press(key)
        steps.append(key)
    if tendered:
        change = wait_for(lambda: squash(text(wd, ".payment-balance div:nth-child(2) dd")), 10, "the change")
        check(cents(change) == cents(tendered) - total, f"the change shows while typing: {change}")
    wd.press(KEY_ENTER)
    steps.append("Enter")
    notice = wait_for(lambda: (lambda n: n if n.startswith(f"Venda {number}") else None)(squash(text(wd, ".pos-notice > span"))),
                      60, "the finalisation's notice")
    wait_for(lambda: not text(wd, ".payment-dialog"), 30, "the payment dialog closed")
    return steps, total, notice


def test_sales_by_keys(wd):
    steps, total, notice = sell(wd, "")
    print(f"     teclas da venda de 3 itens em dinheiro exato: {len(steps)} ({', '.join(steps)})")
    check(len(steps) == 5, f"the exact-cash sale takes 5 keys: {steps}")
    check(notice.endswith("finalizada. Troco R$ 0,00."), f"finalised in exact cash: {notice!r}")

    steps, total, notice = sell(wd, "50")
    print(f"     teclas da venda de 3 itens com nota de R$ 50: {len(steps)} ({', '.join(steps)})")
    check(len(steps) == 7, f"the R$ 50 sale takes 3 reads, F10, 5, 0, Enter: {steps}")
    check(notice.endswith(f"Troco {money(5000 - total)}."), f"the change is on screen: {notice!r}")

    # The next customer's reads are taken once the finalisation is over (a read during it is refused, said).
    wait_for(lambda: wd.execute("return document.querySelector('.pos-finalizing') === null"), 30,
             "the finalisation over")
    wait_for(lambda: (wd.execute(FOCUSED) or [""])[0] == "pos-search", 30, "the code field focused again")
    wd.execute(BLUR)
    wd.press(*ARROZ, KEY_ENTER)
    wait_for(lambda: wd.execute(UNITS) == 1, 30, "the next read in a new sale")
    lines = wd.execute("return document.querySelectorAll('.cart-table tbody tr:not(.cart-empty)').length")
    check(lines == 1, f"the next read starts the next sale ({lines} line(s))")


def main():
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop(), ErpSim(ERP_SIM) as erp:
        wd = WebDriver(BINARY)
        try:
            saved = desktop_env.configure_before_login(wd, erp, autoPrintNonFiscal=False, autoPrintFiscal=False)
            check(saved["ok"], f"configuration with the keyboard-wedge scanner saved: {saved}")
            desktop_env.login_and_activate(wd, erp)
            open_cash(wd)
            test_sales_by_keys(wd)
        except AssertionError as error:
            check(False, str(error))
            if ARTIFACTS:
                wd.keep_screenshot(os.path.join(ARTIFACTS, "keyboard-failure.png"))
        finally:
            wd.close()
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\nkeyboard desktop end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
