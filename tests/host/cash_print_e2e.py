#!/usr/bin/env python3
"""What the till prints besides sales, in the real desktop executable against the ERP stand-in and a real CUPS
scheduler: the terminal prints on a system queue of 80 mm paper whose jobs land in a capture file. The till is
opened with R$ 150,00; a supply of R$ 50,00 and a withdrawal of R$ 30,00 each print their slip (kind, amount,
reason, operator, time and the two signature lines). Then "CPF na nota" is given before the first item: the
sale the scan creates carries the customer, and its receipt prints the document. The cash report printed from
the cash view and the one printed at closing carry the opening, the movements, the sales by method, the
expected cash and, at closing, the counted amount and the difference, as the ERP's session has them.

usage: dbus-run-session -- python3 cash_print_e2e.py BINARY ERP_SIM [ARTIFACT_DIR]

Needs root (it starts cupsd when it is not running, installs a capture backend and adds two raw queues;
everything it adds is removed again, and a scheduler it started is stopped).
"""
import datetime
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import check, report, squash  # noqa: E402
from desktop_env import (KEY_F3, KEY_F4, CupsCapture, Desktop, ErpSim, WebDriver, answer_prompt,  # noqa: E402
                         click_button, text, texts, wait_for)
from sale_print_e2e import (ARROZ, ARTIFACTS, BINARY, DEFAULT_QUEUE, ERP_SIM, THERMAL_QUEUE,  # noqa: E402
                            check_new_sale, configure_printing, finalised_at_erp, login_and_activate, open_cash,
                            pay_in_cash, scan)

KEY_F7 = "\ue037"

OPERATOR = "Ana Operadora"  # operador@aurora.demo in the stand-in's demo data
MARIANA = {"id": "cli-0001", "name": "Mariana Silva", "cpf": "12345600039", "formatted": "123.456.000-39"}
SIGNATURE = "_" * 32
SEPARATOR = "-" * 48


class Printed:
    """The thermal queue's captured jobs, read as they arrive; nothing may reach the default queue."""

    def __init__(self, printers):
        self.printers = printers
        self.seen = 0

    def next_job(self, what):
        names = wait_for(lambda: (lambda n: n if len(n) > self.seen else None)(self.printers.jobs(THERMAL_QUEUE)),
                         60, what)
        check(len(names) == self.seen + 1, f"one job for {what} ({names[self.seen:]})")
        self.seen = len(names)
        check(self.printers.jobs(DEFAULT_QUEUE) == [], "nothing reached the system's default queue")
        job = self.printers.read(THERMAL_QUEUE, names[-1])
        print(f"     {what}:\n" + "\n".join("       | " + line for line in job.split("\n")))
        lines = job.split("\n")
        check(lines[1] == SEPARATOR and lines[-3:] == [SEPARATOR, "", ""],
              f"{what}: an 80 mm text job with its title, separators and trailing lines")
        return lines


def cash_button(wd, label):
    """A button of the cash view by its text, once it is enabled."""
    wait_for(lambda: wd.execute("return !!document.querySelector('.cash-screen')"), 30, "the cash view")
    click_button(wd, label)


def erp_session(erp):
    sessions = erp.get("/__sim/state")["cashSessions"]
    check(len(sessions) == 1, f"the ERP holds one cash session ({len(sessions)})")
    return sessions[0]


def money(amount):
    """pt-BR money as the terminal prints it: R$ 1.234,56 (a minus sign before a negative amount)."""
    text_ = f"{abs(amount):,.2f}".replace(",", "_").replace(".", ",").replace("_", ".")
    return ("-" if amount < 0 else "") + f"R$ {text_}"


def check_slip(lines, kind, amount, reason):
    title = {"supply": "SUPRIMENTO DE CAIXA", "withdrawal": "SANGRIA DE CAIXA"}[kind]
    check(lines[0] == title, f"the slip's title is {title!r} ({lines[0]!r})")
    body = lines[2:-3]
    check(title in body, f"the slip names its kind in the body: {title!r}")
    for line in (f"Valor: {money(amount)}", f"Motivo: {reason}", f"Operador: {OPERATOR}", "Terminal: Caixa 01"):
        check(line in body, f"the slip holds {line!r}")
    stamp = next((line for line in body if line.startswith("Data/hora: ")), "")
    today = datetime.datetime.now().strftime("%d/%m/%Y")
    check(re.fullmatch(r"Data/hora: \d\d/\d\d/\d{4},? \d\d:\d\d(:\d\d)?", stamp) is not None and today in stamp,
          f"the slip holds today's date and the time ({stamp!r})")
    signatures = [i for i, line in enumerate(body) if line == SIGNATURE]
    check(len(signatures) == 2 and [body[i + 1] for i in signatures] == ["Operador", "Supervisor"],
          f"two signature lines, for the operator and the supervisor ({[body[i + 1] for i in signatures]})")
    check(body[-1] == "NÃO É DOCUMENTO FISCAL", f"the slip ends saying it is not fiscal ({body[-1]!r})")


def record_movement(wd, printed, kind, amount, reason):
    label = {"supply": "Suprimento", "withdrawal": "Sangria"}[kind]
    cash_button(wd, label)
    answer_prompt(wd, f"Registrar {label.lower()}", f"{amount:.2f}")
    answer_prompt(wd, "Justificativa da movimentação", reason)
    check_slip(printed.next_job(f"the {label.lower()} slip"), kind, amount, reason)
    error = squash(text(wd, ".pos-error > span"))
    check(error == "", f"no error on screen after the {label.lower()} ({error!r})")


def check_report(lines, heading, figures):
    """The report's lines (indents aside): its heading, then each expected line, in this order."""
    lines = [line.strip() for line in lines]
    check(heading in lines, f"the report is headed {heading!r}")
    positions = [lines.index(line) if line in lines else -1 for line in figures]
    for line, at in zip(figures, positions):
        check(at >= 0, f"the report holds {line!r}")
    check(positions == sorted(positions), f"the figures come in order: {figures}")


def test_slips_sale_and_reports(wd, erp, printers):
    configure_printing(wd, erp)
    login_and_activate(wd, erp)
    open_cash(wd)
    printed = Printed(printers)
    opening = float(erp_session(erp)["openingAmount"])
    check(opening == 150.0, f"the ERP opened the session with R$ 150,00 ({opening})")

    wd.press(KEY_F4)
    record_movement(wd, printed, "supply", 50, "Reforço de troco")
    record_movement(wd, printed, "withdrawal", 30, "Depósito no cofre")
    movements = [(m["type"], float(m["amount"])) for m in erp_session(erp).get("movements", [])]
    check(movements == [("SUPPLY", 50.0), ("WITHDRAWAL", 30.0)], f"the ERP recorded both movements: {movements}")

    # "CPF na nota" before the first item: kept for the sale, shown, then on the sale the scan creates.
    wd.press(KEY_F3)
    wait_for(lambda: wd.execute("return !!document.querySelector('.sale-layout')"), 30, "the sale view")
    wd.press(KEY_F7)
    wait_for(lambda: wd.execute("return !!document.querySelector('form.document-dialog input[name=document]')"),
             30, "the CPF na nota dialog")
    wd.type("form.document-dialog input[name=document]", MARIANA["cpf"])
    click_button(wd, "Confirmar")
    pending = wait_for(lambda: squash(text(wd, ".pending-document > span")), 30, "the pending document")
    check(pending.startswith(f"CPF/CNPJ na nota: {MARIANA['formatted']} ({MARIANA['name']})"),
          f"the sale screen shows the document waiting for the sale: {pending!r}")
    sale = scan(wd, erp, ARROZ["barcode"])
    check(text(wd, ".pending-document") == "", "the pending document is gone from the screen once on the sale")
    chosen = wd.execute("return document.querySelector('#sale-customer')?.value")
    check(chosen == MARIANA["id"], f"the sale's customer is the one of the document ({chosen!r})")
    pay_in_cash(wd)
    finalised_at_erp(erp, sale)
    # The ERP's receipt: the customer it holds on the sale, with the document.
    receipt = printed.next_job("the sale's receipt")
    for line in (f"Cliente: {MARIANA['name']}", f"CPF/CNPJ do consumidor: {MARIANA['formatted']}"):
        check(line in receipt, f"the receipt holds {line!r}")
    check_new_sale(wd)

    # The report at any time: from the cash view, printed on demand.
    wd.press(KEY_F4)
    cash_button(wd, "Relatório do caixa")
    wait_for(lambda: texts(wd, ".cash-report li"), 30, "the cash report on screen")
    shown = texts(wd, ".cash-report li")
    session = erp_session(erp)
    expected = float(session["expectedAmount"])
    check(abs(expected - (150 + 50 - 30 + float(ARROZ["price"]))) < 0.005,
          f"the ERP expects the opening, the movements and the cash sale in the drawer ({expected})")
    figures = [f"Abertura: {money(150)}", f"Suprimentos: {money(50)}", f"Sangrias: {money(30)}",
               "Vendas concluídas: 1", f"Dinheiro: {money(float(ARROZ['price']))}",
               f"Dinheiro esperado: {money(expected)}"]
    check_report(shown, "RELATÓRIO DE CAIXA", figures)
    cash_button(wd, "Imprimir relatório")
    report = printed.next_job("the cash report")
    check(report[0] == "RELATÓRIO DE CAIXA", f"the job's title ({report[0]!r})")
    check_report(report, "RELATÓRIO DE CAIXA", figures)
    check(f"Operador: {OPERATOR}" in report, "the report names the operator")
    body = [line.strip() for line in report[2:-3]]
    check([line for line in body if line in shown] == shown, "the printed report is the one on screen")

    # The report at closing: the counted amount and the difference too.
    click_button(wd, "Fechar relatório")
    cash_button(wd, "Conferir e fechar")
    counted = 190.0
    answer_prompt(wd, "Conferência de caixa", f"{counted:.2f}")
    answer_prompt(wd, "Fechamento de caixa", "Conferido com o supervisor")
    closing = printed.next_job("the closing report")
    check(closing[0] == "RELATÓRIO DE CAIXA", f"the job's title ({closing[0]!r})")
    session = erp_session(erp)
    check(session["status"] == "CLOSED", f"the ERP closed the session ({session['status']})")
    difference = float(session["differenceAmount"])
    check(abs(difference - (counted - expected)) < 0.005, f"the ERP's difference is counted minus expected ({difference})")
    check_report(closing, "FECHAMENTO DE CAIXA",
                 figures + [f"Contado: {money(counted)}", f"Diferença: {money(difference)}"])
    error = squash(text(wd, ".pos-error > span"))
    check(error == "", f"no error on screen after the closing ({error!r})")


def main():
    if os.geteuid() != 0:
        print("cash print e2e needs root (cupsd, lpadmin, CUPS backends)")
        return 1
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop(), ErpSim(ERP_SIM) as erp, \
            CupsCapture([DEFAULT_QUEUE, THERMAL_QUEUE], default=DEFAULT_QUEUE, backend="tavrin-cash-capture") as printers:
        wd = WebDriver(BINARY)
        try:
            test_slips_sale_and_reports(wd, erp, printers)
        except AssertionError as error:
            check(False, str(error))
            if ARTIFACTS:
                wd.keep_screenshot(os.path.join(ARTIFACTS, "cash-print-failure.png"))
        finally:
            wd.close()
    return report("cash print end-to-end")


if __name__ == "__main__":
    sys.exit(main())
