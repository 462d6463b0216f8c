#!/usr/bin/env python3
"""The cash drawer and the serial scale in the real desktop executable: the device centre reads the weight from
build/scale-sim on a pseudo-terminal through the host (a weight, then a settling scale, then one that does not
answer), opens the drawer through a real CUPS raw queue with the manager's PIN (the queue receives exactly the
pulse, and the opening is logged), and saves both; after the save the device list shows the real drawer and scale.
The scale label layout is part of the terminal's configuration: one an older build left in the web view's storage
is moved into it at the next start, a change made in the device centre is saved with the drawer and the scale, and
it is still there after the web view's storage is cleared.

usage: dbus-run-session -- python3 drawer_scale_e2e.py BINARY SCALE_SIM [ARTIFACT_DIR]

Needs root (it starts cupsd when it is not running, installs a capture backend and adds a raw queue; everything
it adds is removed again, and a scheduler it started is stopped).
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check  # noqa: E402
from desktop_env import (  # noqa: E402
    CupsCapture, Desktop, ScaleSim, WebDriver, bind_terminal_offline, click_button, invoke, page_answers, text,
    wait_for,
)

BINARY = os.path.abspath(sys.argv[1])
SCALE_SIM = os.path.abspath(sys.argv[2])
ARTIFACTS = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None

THERMAL_QUEUE = f"Termica-gaveta-{os.getpid()}"
MANAGER_PIN = "12345678"
LEGACY_LAYOUT_KEY = "tavrin.scaleLabelLayout"  # where builds before the native setting kept the label layout

# Sets a field of the device centre by its label the way a person does, so React sees the change.
SET_FIELD = """
const [labelText, value] = arguments;
const label = [...document.querySelectorAll('.settings-panel label')].find((x) => x.firstChild?.textContent === labelText);
const field = label && label.querySelector('select, input');
if (!field) return false;
const select = field.tagName === 'SELECT';
if (select && ![...field.options].some((o) => o.value === value)) return false;
Object.getOwnPropertyDescriptor(select ? HTMLSelectElement.prototype : HTMLInputElement.prototype, 'value').set.call(field, value);
field.dispatchEvent(new Event(select ? 'change' : 'input', { bubbles: true }));
return true;
"""


def set_field(wd, label, value):
    check(wait_for(lambda: wd.execute(SET_FIELD, label, value), 10, f"the field {label}"), f"{label} set to {value}")


def notice(wd, css, busy):
    """The notice once it no longer says the work is under way."""
    return wait_for(lambda: (lambda t: t if t and t != busy else None)(text(wd, css)), 30, f"the notice {css}")


def authorize(wd):
    wait_for(lambda: wd.execute("return !!document.querySelector('.manager-pin-dialog input[type=password]')"), 30,
             "the manager's PIN dialog")
    wd.type(".manager-pin-dialog input[type=password]", MANAGER_PIN)
    click_button(wd, "Autorizar")


def label_layout(configuration):
    return tuple(configuration.get(key) for key in ("scaleLabelCodeLength", "scaleLabelValueKind",
                                                     "scaleLabelValueLength", "scaleLabelValueDecimals"))


def test_layout_moved_from_web_storage(wd):
    """A weight layout an older build kept in the web view's storage: the next start saves it in the terminal's
    configuration and removes it from the web view."""
    wait_for(lambda: page_answers(wd, "return !!document.querySelector('input[name=password]')"), 60, "the login form")
    check(label_layout(invoke(wd, "bootstrap")["value"]["configuration"]) == (6, "PRICE", 5, 2),
          "a new terminal has the usual label layout")
    old = {"codeLength": 5, "valueKind": "WEIGHT", "valueLength": 5, "valueDecimals": 3}
    wd.execute("localStorage.setItem(arguments[0], arguments[1]); window.__replaced = true; location.reload()",
               LEGACY_LAYOUT_KEY, json.dumps(old))
    wait_for(lambda: page_answers(wd, "return !window.__replaced && !!document.querySelector('input[name=password]')"),
             60, "the login form of the reloaded page")
    stored = wait_for(lambda: (lambda c: c if c.get("scaleLabelValueKind") == "WEIGHT" else None)(
        invoke(wd, "bootstrap")["value"]["configuration"]), 30, "the old layout in the configuration")
    check(label_layout(stored) == (5, "WEIGHT", 5, 3), f"the old layout is the configuration's now: {label_layout(stored)}")
    left = wd.execute("return localStorage.getItem(arguments[0])", LEGACY_LAYOUT_KEY)
    check(left is None, f"the web view's copy is removed ({left!r})")


def test_scale(wd, scale):
    wd.click(".device-center-button")
    wait_for(lambda: "Central de dispositivos" in text(wd, ".settings-panel"), 30, "the device centre")
    set_field(wd, "Balança", "SERIAL")
    set_field(wd, "Porta da balança", scale.link)
    set_field(wd, "Velocidade da balança", "9600")
    # Back to price labels with a 6-digit code: saved with the other device settings.
    set_field(wd, "Dígitos do código do produto", "6")
    set_field(wd, "A etiqueta traz", "PRICE")
    set_field(wd, "Casas decimais do valor", "2")
    sample = text(wd, ".scale-label-sample")
    check(sample == "Etiqueta: 2CCCCCCVVVVVD", f"the device centre shows the label as laid out ({sample!r})")

    cases = [("stable", 1234, "Peso lido: 1,234 kg"), ("unstable", 1234, "Peso instável"),
             ("silent", 1234, "Balança não respondeu"), ("stable", 735, "Peso lido: 0,735 kg")]
    for mode, grams, expected in cases:
        scale.post("/__sim/scale", {"mode": mode, "grams": grams})
        before = scale.state()["requests"]
        click_button(wd, "Ler peso")
        read = notice(wd, ".scale-notice", "Lendo o peso da balança…")
        check(read == expected, f"scale {mode} {grams} g reads {expected!r} in the device centre ({read!r})")
        check(scale.state()["requests"] == before + 1, f"one ENQ for the reading ({mode})")

    answered = invoke(wd, "read_scale_weight", {"devicePath": scale.link, "baudRate": 9600})
    check(answered.get("value") == {"value": 0.735, "unit": "kg", "stable": True, "grams": 735},
          f"the host's command answers kilograms and grams: {answered}")


def test_drawer(wd, printers):
    set_field(wd, "Modo da impressora", "SYSTEM")
    set_field(wd, "Impressora", THERMAL_QUEUE)
    set_field(wd, "Gaveta", "PRINTER")
    set_field(wd, "Pino da gaveta", "5")
    click_button(wd, "Testar gaveta")
    authorize(wd)
    opened = notice(wd, ".drawer-notice", "Enviando o pulso da gaveta pela impressora…")
    check(opened == f"Gaveta aberta. Pulso pelo pino 5 da impressora {THERMAL_QUEUE}.", f"the drawer test: {opened!r}")
    jobs = wait_for(lambda: printers.jobs(THERMAL_QUEUE), 60, "the pulse in the queue's capture file")
    with open(os.path.join(printers.dirs[THERMAL_QUEUE], jobs[0]), "rb") as f:
        pulse = f.read()
    check(pulse == b"\x1bp\x01\x19\xfa", f"the queue received exactly the pulse for pin 5: {pulse!r}")
    logs = invoke(wd, "list_local_logs", {"limit": 20}).get("value") or []
    messages = [(log["category"], log["message"]) for log in logs]
    check(("authorization", "Autorizado pelo gestor: Abrir a gaveta fora de uma venda") in messages,
          "the manager's grant is logged")
    check(("device", "Gaveta aberta fora de uma venda") in messages, f"the opening is logged: {messages}")


def test_saved_and_listed(wd, scale):
    click_button(wd, "Salvar configurações")
    authorize(wd)
    saved = wait_for(lambda: (lambda c: c if c.get("drawerMode") == "PRINTER" else None)(
        invoke(wd, "bootstrap")["value"]["configuration"]), 30, "the saved configuration")
    check((saved.get("drawerPin"), saved.get("scaleMode"), saved.get("scaleDevicePath"), saved.get("scaleBaudRate"))
          == (5, "SERIAL", scale.link, 9600), f"drawer and scale settings stored: {saved}")
    check(label_layout(saved) == (6, "PRICE", 5, 2), f"the label layout is stored with them: {label_layout(saved)}")
    # The health check after the save reads the new set; F9 asks for it at once.
    wd.press("\ue039")
    wd.click(".device-center-button")
    listed = wait_for(lambda: (lambda t: t if "Balança serial" in t and "Gaveta pela impressora" in t else None)(
        text(wd, ".device-health")), 60, "the device list with the real drawer and scale")
    check(f"Pulso pelo pino 5 da impressora {THERMAL_QUEUE}." in listed, f"the drawer is listed ready: {listed!r}")
    check(f"{scale.link} · 9600 bps" in listed and "Display simulado" in listed,
          f"the scale is listed with its port, the display stays simulated: {listed!r}")
    if ARTIFACTS:
        wd.keep_screenshot(os.path.join(ARTIFACTS, "drawer-scale.png"))
    # The web view's storage cleared: the layout is the terminal's, not the page's.
    wd.execute("localStorage.clear(); window.__replaced = true; location.reload()")
    wait_for(lambda: page_answers(wd, "return !window.__replaced && !!document.querySelector('.terminal-header')"),
             60, "the terminal shell of the reloaded page")
    kept = invoke(wd, "bootstrap")["value"]["configuration"]
    check(label_layout(kept) == (6, "PRICE", 5, 2), f"the layout survives the web view's storage: {label_layout(kept)}")


def main():
    if os.geteuid() != 0:
        print("drawer and scale e2e needs root (cupsd, lpadmin, CUPS backends)")
        return 1
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    link = os.path.join(tempfile.mkdtemp(prefix="tavrin-scale-"), "balanca")
    with Desktop(), CupsCapture([THERMAL_QUEUE], backend="tavrin-drawer-capture") as printers, \
            ScaleSim(SCALE_SIM, link) as scale:
        wd = WebDriver(BINARY)
        try:
            test_layout_moved_from_web_storage(wd)
            bind_terminal_offline(wd)
            test_scale(wd, scale)
            test_drawer(wd, printers)
            test_saved_and_listed(wd, scale)
        finally:
            wd.close()
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\ndrawer and scale end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
