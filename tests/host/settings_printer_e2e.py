#!/usr/bin/env python3
"""Device centre in the real desktop executable against a real CUPS scheduler: with a virtual PDF
queue as the system default and a ready thermal queue, "Detectar e configurar" picks the thermal
queue, the test page reaches that queue's capture file (and nothing reaches the PDF queue), and
"Salvar configurações" stores the choice in the native store.

usage: dbus-run-session -- python3 settings_printer_e2e.py BINARY [ARTIFACT_DIR]

Needs root (it starts cupsd when it is not running, installs a capture backend and adds two raw
queues; everything it adds is removed again, and a scheduler it started is stopped).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check  # noqa: E402
from desktop_env import CupsCapture, Desktop, WebDriver, bind_terminal_offline, click_button, invoke, text, wait_for  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
ARTIFACTS = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None

VIRTUAL_QUEUE = f"PDFCreator-tavrin-{os.getpid()}"
THERMAL_QUEUE = f"Termica-tavrin-{os.getpid()}"


def select_value(wd, label):
    return wd.execute(
        "const l = [...document.querySelectorAll('.settings-panel label')].find((x) => x.firstChild?.textContent === arguments[0]);"
        "return l ? l.querySelector('select').value : null;", label)


def test_detection_and_test_page(wd, printers):
    bind_terminal_offline(wd)
    wd.click(".device-center-button")
    wait_for(lambda: "Central de dispositivos" in text(wd, ".settings-panel"), 30, "the device centre")
    listed = wait_for(lambda: (lambda t: t if "fila(s) encontrada(s)" in t else None)(text(wd, ".hardware-notice")),
                      30, "the queue list notice")
    check(listed.startswith("2 fila(s) encontrada(s) no Windows."), f"opening reads the system queues: {listed}")

    click_button(wd, "Detectar e configurar")
    detected = wait_for(lambda: (lambda t: t if "selecionada" in t or "filas" in t.lower() and "offline" in t else None)(
        text(wd, ".hardware-notice")), 30, "the detection's notice")
    check(detected == f"{THERMAL_QUEUE} selecionada. Agora imprima a página de teste e salve as configurações.",
          f"detection names the thermal queue, not the virtual default: {detected}")
    check(select_value(wd, "Modo da impressora") == "SYSTEM", "the draft's printer mode is the installed printer")
    check(select_value(wd, "Impressora") == THERMAL_QUEUE,
          f"the draft holds the thermal queue's name ({select_value(wd, 'Impressora')})")
    queue_list = text(wd, ".printer-diagnostics")
    check(VIRTUAL_QUEUE in queue_list and "Pronta · padrão" in queue_list and THERMAL_QUEUE in queue_list,
          f"both queues are listed, the default one marked: {queue_list!r}")

    click_button(wd, "Imprimir página de teste")
    sent = wait_for(lambda: (lambda t: t if t.startswith("Página de teste") or "Falha" in t or "não" in t else None)(
        text(wd, ".hardware-notice")), 60, "the test page's notice")
    check(sent == f"Página de teste enviada para {THERMAL_QUEUE}. Se o papel saiu corretamente, salve as configurações.",
          f"the test page was accepted: {sent}")
    jobs = wait_for(lambda: printers.jobs(THERMAL_QUEUE), 60, "the thermal queue's capture file")
    page = printers.read(THERMAL_QUEUE, jobs[0])
    check("TAVRIN · TESTE DE IMPRESSÃO" in page and "Impressora configurada com sucesso." in page,
          f"the capture file holds the test page: {page[:120]!r}")
    check(printers.jobs(VIRTUAL_QUEUE) == [], "nothing was sent to the virtual default queue")
    if ARTIFACTS:
        wd.keep_screenshot(os.path.join(ARTIFACTS, "settings-printer.png"))

    stored = invoke(wd, "bootstrap")["value"]["configuration"]
    check(stored.get("printerMode") == "SIMULATED", "nothing is stored before saving")
    click_button(wd, "Salvar configurações")
    wait_for(lambda: wd.execute("return !!document.querySelector('.manager-pin-dialog input[type=password]')"), 30,
             "the manager's PIN dialog")
    wd.type(".manager-pin-dialog input[type=password]", "12345678")
    click_button(wd, "Autorizar")
    saved = wait_for(lambda: (lambda c: c if c.get("printerMode") == "SYSTEM" else None)(
        invoke(wd, "bootstrap")["value"]["configuration"]), 30, "the saved configuration")
    check(saved.get("printerName") == THERMAL_QUEUE and saved.get("simulatorMode") is False,
          f"saving stores the thermal queue and turns the simulators off: {json.dumps(saved)[:200]}")


def main():
    if os.geteuid() != 0:
        print("settings printer e2e needs root (cupsd, lpadmin, CUPS backends)")
        return 1
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop(), CupsCapture([VIRTUAL_QUEUE, THERMAL_QUEUE], default=VIRTUAL_QUEUE,
                                backend="tavrin-settings-capture") as printers:
        wd = WebDriver(BINARY)
        try:
            test_detection_and_test_page(wd, printers)
        finally:
            wd.close()
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\nsettings printer end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
