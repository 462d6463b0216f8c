#!/usr/bin/env python3
"""Items sold by weight in a real sale, in the desktop executable with the serial scale on build/scale-sim's
pseudo-terminal and the ERP stand-in: each weighed item found by its code reads the scale once through the
host (besides the terminal's own health check, which reads it every 10 s); the weight is the cart line's quantity and the ERP sale's; a settling scale and a scale that does not
answer show the operator's message and add nothing. The sale is then paid in cash and finalised at the ERP.

usage: dbus-run-session -- python3 scale_sale_e2e.py BINARY ERP_SIM SCALE_SIM [ARTIFACT_DIR]
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import check, report, squash  # noqa: E402
from desktop_env import (  # noqa: E402
    KEY_F10, Desktop, ErpSim, ScaleSim, WebDriver, click_button, configure_before_login, erp_read, invoke,
    login_and_activate, open_cash, set_value, text, wait_for,
)

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
SCALE_SIM = os.path.abspath(sys.argv[3])
ARTIFACTS = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None

# Products of the stand-in's demo catalogue sold by the kilogram (their unit is "kg"), found by their code.
BANANA = {"id": "prd-00406", "sku": "1001", "name": "Banana Prata (kg)"}
PRESUNTO = {"id": "prd-00407", "sku": "1002", "name": "Presunto Fatiado (kg)"}


def cart_lines(wd):
    """(item, quantity) of each cart line."""
    rows = wd.execute("return [...document.querySelectorAll('.cart-table tbody tr:not(.cart-empty)')].map((tr) =>"
                      " [tr.cells[0].innerText, tr.querySelector('.cart-quantity span').innerText]);")
    return [(squash(item), squash(quantity)) for item, quantity in rows]


def shown_error(wd):
    return squash(text(wd, ".pos-error > span"))


def open_sale_items(erp):
    """(productId, quantity) of each item of the ERP's open sale, or None without one."""
    drafts = [s for s in erp.get("/__sim/state")["sales"] if s["status"] == "DRAFT"]
    if len(drafts) != 1:
        return None
    return [(i["productId"], i["quantity"]) for i in erp_read(erp, f"/pos/sales/{drafts[0]['id']}")["items"]]


def weigh(wd, erp, scale, product, mode, grams, expect):
    """The product by its code with the scale set to `mode` and `grams`: `expect` is either the cart lines after
    it was added or the operator's message when nothing may be added. One ENQ reaches the scale either way."""
    scale.post("/__sim/scale", {"mode": mode, "grams": grams})
    # The terminal's health loop reads the scale every 10 s: right after one of its readings the next is far off.
    seen = scale.state()["requests"]
    wait_for(lambda: scale.state()["requests"] > seen, 15, "the health loop's reading of the scale", interval=0.01)
    before = (scale.state()["requests"], cart_lines(wd), open_sale_items(erp))
    set_value(wd, "#pos-search", product["sku"], "the search field")
    click_button(wd, "Buscar")
    what = f"{product['name']} with the scale {mode} at {grams} g"
    if isinstance(expect, str):
        try:
            wait_for(lambda: shown_error(wd) == expect, 30, f"the message for {what}")
            check(True, f"{what}: the operator reads {expect!r}")
        except AssertionError:
            check(False, f"{what}: the operator reads {expect!r} ({shown_error(wd)!r}, cart {cart_lines(wd)})")
            raise
        check((cart_lines(wd), open_sale_items(erp)) == before[1:], f"{what}: nothing added, here or at the ERP")
    else:
        try:
            lines = wait_for(lambda: (lambda c: c if c == expect else None)(cart_lines(wd)), 30, f"the cart after {what}")
        except AssertionError:
            check(False, f"{what}: the cart shows {expect} ({cart_lines(wd)}, error {shown_error(wd)!r})")
            raise
        check(True, f"{what}: the cart shows {lines}")
    check(scale.state()["requests"] == before[0] + 1, f"{what}: the scale received exactly one ENQ")


def pay_in_cash(wd, erp):
    """F10 with one cash row of the total; its confirmation finalises the sale at the ERP."""
    sale = next(s for s in erp.get("/__sim/state")["sales"] if s["status"] == "DRAFT")
    wd.press(KEY_F10)
    wait_for(lambda: text(wd, ".payment-dialog"), 30, "the payment dialog")
    wd.click("button.finalize-payment")
    done = wait_for(lambda: next((s for s in erp.get("/__sim/state")["sales"]
                                  if s["id"] == sale["id"] and s["status"] == "FINALIZED"), None),
                    30, f"sale {sale['number']} finalised at the ERP")
    items = [(i["productId"], i["quantity"]) for i in erp_read(erp, f"/pos/sales/{done['id']}")["items"]]
    check(items == [(BANANA["id"], "1.234"), (PRESUNTO["id"], "0.735")],
          f"the finalised sale holds the weights the scale gave: {items}")


def main():
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    link = os.path.join(tempfile.mkdtemp(prefix="tavrin-scale-"), "balanca")
    with Desktop(), ErpSim(ERP_SIM) as erp, ScaleSim(SCALE_SIM, link) as scale:
        wd = WebDriver(BINARY)
        try:
            saved = configure_before_login(wd, erp, scaleMode="SERIAL", scaleDevicePath=link, scaleBaudRate=9600,
                                           printerMode="SIMULATED", autoPrintNonFiscal=False, autoPrintFiscal=False,
                                           tefMode="DISABLED")
            check(saved["ok"], f"the serial scale configured: {saved}")
            login_and_activate(wd, erp)
            stored = invoke(wd, "bootstrap")["value"]["configuration"]
            check((stored.get("scaleMode"), stored.get("scaleDevicePath")) == ("SERIAL", link),
                  f"activation keeps the scale's settings: {stored.get('scaleMode')} {stored.get('scaleDevicePath')}")
            open_cash(wd)

            weigh(wd, erp, scale, BANANA, "stable", 1234, [(f"{BANANA['name']} {BANANA['sku']}", "1,234")])
            check(open_sale_items(erp) == [(BANANA["id"], "1.234")], "the ERP's sale holds the weight read")
            weigh(wd, erp, scale, PRESUNTO, "unstable", 735, "Peso instável")
            weigh(wd, erp, scale, PRESUNTO, "silent", 735, "Balança não respondeu")
            weigh(wd, erp, scale, PRESUNTO, "stable", 735, [(f"{BANANA['name']} {BANANA['sku']}", "1,234"),
                                                             (f"{PRESUNTO['name']} {PRESUNTO['sku']}", "0,735")])
            if ARTIFACTS:
                wd.keep_screenshot(os.path.join(ARTIFACTS, "scale-sale.png"))
            pay_in_cash(wd, erp)
        except AssertionError as error:
            check(False, str(error))
            if ARTIFACTS:
                wd.keep_screenshot(os.path.join(ARTIFACTS, "scale-sale-failure.png"))
        finally:
            wd.close()
    return report("weighed items in a sale, end-to-end")


if __name__ == "__main__":
    sys.exit(main())
