#!/usr/bin/env python3
"""The desktop window's own dialogs, in the real executable under Xvfb + openbox:

0. The web view's preferred language is pt-BR (the engine's own texts follow it where it has them).
1. A real reset as new from the device centre (against the ERP stand-in) ends with its alert as the host's
   dialog titled "TAVRIN PDV"; Enter answers it and the login screen follows.
2. The page's alert() and confirm() appear as the host's dialogs titled "TAVRIN PDV" (never the engine's
   "JavaScript - pdv://app/index.html"), answered from the keyboard: Enter is OK, Esc cancels.
3. The right-click menu has no page items (back, forward, stop, reload: a reload would drop an open sale past
   the close guards): none on the page itself, the editing menu in a field; F5 and Ctrl+R reload nothing.
4. Closing the window (Alt+F4, the window manager's close) asks the page first: with an open sale it asks
   for confirmation and Enter keeps the window; during a finalisation it refuses; "Fechar mesmo assim"
   (Alt+F) closes it.
5. With exit_requires_manager (no kiosk) the window's close is refused: only "Fechar o TAVRIN PDV" can ask the
   manager's PIN, and it is on the access screen's corner.
6. A kiosk's window comes back fullscreen when minimised or hidden by "show the desktop" (Super+D).

The page is driven through WebKitWebDriver, but while a native dialog is open only the X tools (xdotool,
xwininfo, import) touch the desktop, as an operator would. Screenshots of each dialog are kept as
artefacts (native-*.png).

usage: dbus-run-session -- python3 native_dialogs_e2e.py BINARY ERP_SIM [ARTIFACT_DIR]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check  # noqa: E402
from desktop_env import (Desktop, ErpSim, WebDriver, children_of, click_button, invoke,  # noqa: E402
                         login_and_activate, process_name, text, wait_for)

BINARY = os.path.abspath(sys.argv[1])
ERP_SIM = os.path.abspath(sys.argv[2])
ARTIFACTS = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
KEY_F2 = "\ue032"
TITLE = "TAVRIN PDV"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)


def visible_windows(name):
    """Ids of the mapped windows whose title is exactly `name`."""
    out = xdotool("search", "--onlyvisible", "--name", f"^{name}$").stdout
    return [w for w in out.split() if w]


def window_titles():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return tree


def screenshot(name):
    if ARTIFACTS:
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, name)], timeout=60)


def wait_dialog(main_window, what):
    """The id of the one visible "TAVRIN PDV" window besides the main one."""
    found = wait_for(lambda: [w for w in visible_windows(TITLE) if w != main_window], 20, what)
    return found[0]


def press(window, *keys):
    """Activates the window (through the window manager) and presses the keys there."""
    xdotool("windowactivate", "--sync", window)
    time.sleep(0.2)
    xdotool("key", "--clearmodifiers", *keys)


def gone(window):
    return window not in visible_windows(TITLE)


def ended(pid):
    """True once the process is gone or a zombie (its parent, the driver, has not reaped it yet)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return True
    return stat[stat.rindex(")") + 2] == "Z"


def page_ready(wd):
    return wait_for(lambda: wd.execute("return !!window.__TAVRIN_IPC__ && document.readyState === 'complete' "
                                       "&& (document.body.innerText || '').trim().length > 0"), 60, "the page")


def test_reset_alert(wd, main_window, erp):
    """The device centre's reset as new, as a manager does it: its closing alert is the host's own dialog."""
    login_and_activate(wd, erp, "gerente@aurora.demo")
    device = invoke(wd, "bootstrap")["value"]["device"]["deviceId"]
    wd.press(KEY_F2)
    click_button(wd, "Resetar este dispositivo como novo")
    wd.type(".reset-terminal-box label:nth-of-type(1) input", "Teste do aviso nativo")
    wd.type(".reset-terminal-box label:nth-of-type(2) input", "RESETAR-" + device[-6:].upper())
    click_button(wd, "Confirmar reset seguro")
    # The shop's manager authorises the reset with the PIN (the demo manager's, in the snapshot).
    wait_for(lambda: wd.execute("return !!document.querySelector('.manager-pin-dialog input[type=password]')"), 30,
             "the manager's PIN dialog")
    wd.type(".manager-pin-dialog input[type=password]", "24681357")
    click_button(wd, "Autorizar")
    dialog = wait_dialog(main_window, "the reset's closing alert")
    titles = window_titles()
    check(f'"{TITLE}"' in titles and "JavaScript - " not in titles,
          "the reset's alert is a dialog titled TAVRIN PDV, not the engine's \"JavaScript - pdv://…\"")
    screenshot("native-reset-alert.png")
    press(dialog, "Return")
    wait_for(lambda: gone(dialog), 20, "the reset's alert to close on Enter")
    wait_for(lambda: "Entrar no terminal" in text(wd), 30, "the login screen after the reset")
    check(True, "Enter answers the reset's alert and the login screen follows")


def test_script_dialogs(wd, main_window):
    wd.execute("window.__alert = 'waiting';"
               "setTimeout(() => { alert('Terminal redefinido. Entre novamente para ativá-lo.');"
               " window.__alert = 'answered'; }, 300); return true;")
    dialog = wait_dialog(main_window, "the alert's dialog")
    titles = window_titles()
    check(f'"{TITLE}"' in titles and "JavaScript - " not in titles,
          "the alert is a dialog titled TAVRIN PDV, not the engine's \"JavaScript - pdv://…\"")
    screenshot("native-alert.png")
    press(dialog, "Return")
    wait_for(lambda: gone(dialog), 20, "the alert to close on Enter")
    check(wd.execute("return window.__alert;") == "answered", "Enter answers the alert and the page goes on")

    for key, expected in (("Escape", False), ("Return", True)):
        wd.execute("window.__confirmed = 'waiting';"
                   "setTimeout(() => { window.__confirmed = confirm('Descartar a venda em andamento?'); }, 300);"
                   "return true;")
        dialog = wait_dialog(main_window, "the confirmation's dialog")
        if expected:
            screenshot("native-confirm.png")
        press(dialog, key)
        wait_for(lambda: gone(dialog), 20, f"the confirmation to close on {key}")
        answer = wd.execute("return window.__confirmed;")
        check(answer is expected, f"{key} on the confirmation answers {expected} ({answer!r})")


def all_visible_windows():
    return {w for w in xdotool("search", "--onlyvisible", "--name", "").stdout.split() if w}


def right_click_opens_menu(main_window, x, y):
    """Right-clicks at (x, y) of the screen; True when a menu (new mapped windows) appeared. Escape closes it."""
    before = all_visible_windows()
    xdotool("windowactivate", "--sync", main_window)
    xdotool("mousemove", str(int(x)), str(int(y)))
    xdotool("click", "3")
    time.sleep(1.5)
    opened = bool(all_visible_windows() - before)
    xdotool("key", "Escape")
    wait_for(lambda: not (all_visible_windows() - before), 10, "the menu to close")
    return opened


def test_context_menu(wd, main_window):
    wait_for(lambda: wd.execute("return !!document.querySelector('input[name=email]')"), 30, "the access screen")
    wd.execute("window.__kept = 'same page'; return true;")
    heading = wd.execute("const b = document.querySelector('h1, h2').getBoundingClientRect();"
                         " return [b.x + 4, b.y + b.height / 2];")
    check(not right_click_opens_menu(main_window, *heading),
          "a right-click on the page opens no menu (no back, forward, stop or reload)")
    field = wd.execute("const b = document.querySelector('input[name=email]').getBoundingClientRect();"
                       " return [b.x + 10, b.y + b.height / 2];")
    check(right_click_opens_menu(main_window, *field), "a right-click in a field still opens the editing menu")
    for key in ("F5", "ctrl+r", "shift+F5", "ctrl+shift+r"):
        press(main_window, key)
        time.sleep(1)
        check(wd.execute("return window.__kept || 'reloaded';") == "same page", f"{key} does not reload the page")


def answer_close_with(wd, state):
    """Stands in for the workspace's answer (its own rule is covered by the interface tests)."""
    wd.execute("Object.defineProperty(window, '__TAVRIN_CLOSE_STATE__',"
               " { value: () => arguments[0], configurable: true }); return true;", state)


def test_close(wd, main_window, app_pid):
    answer_close_with(wd, "OPEN_SALE")
    press(main_window, "alt+F4")
    dialog = wait_dialog(main_window, "the confirmation asked on close with an open sale")
    screenshot("native-close-open-sale.png")
    press(dialog, "Return")  # the default keeps the window
    wait_for(lambda: gone(dialog), 20, "the close confirmation to go on Enter")
    time.sleep(0.5)
    check(main_window in visible_windows(TITLE) and wd.execute("return 1 + 1;") == 2,
          "Enter on the close confirmation keeps the window and the page")

    answer_close_with(wd, "FINALIZING")
    press(main_window, "alt+F4")
    dialog = wait_dialog(main_window, "the refusal shown on close during a finalisation")
    screenshot("native-close-finalizing.png")
    press(dialog, "Return")
    wait_for(lambda: gone(dialog), 20, "the refusal to go")
    time.sleep(0.5)
    check(main_window in visible_windows(TITLE), "a close during the finalisation is refused")

    answer_close_with(wd, "OPEN_SALE")
    press(main_window, "alt+F4")
    dialog = wait_dialog(main_window, "the confirmation asked again")
    press(dialog, "alt+f")  # "Fechar mesmo assim"
    wait_for(lambda: ended(app_pid), 30, "the terminal to end after \"Fechar mesmo assim\"")
    check(ended(app_pid), "\"Fechar mesmo assim\" closes the terminal")


def start_configured(config):
    """A new terminal with this machine configuration; its driver, process and main window."""
    with open(os.environ["TAVRIN_PDV_CONFIG"], "w") as f:
        f.write(config)
    wd = WebDriver(BINARY)
    page_ready(wd)
    app = wait_for(lambda: [p for p in children_of(wd.driver.pid) if process_name(p) == "tavrin-pdv"], 20,
                   "the terminal's process")[0]
    main_window = wait_for(lambda: visible_windows(TITLE), 20, "the main window")[0]
    wait_for(lambda: "Entrar no terminal" in text(wd), 60, "the access screen")
    return wd, app, main_window


def close_driver(wd):
    try:
        wd.close()
    except AssertionError:
        pass  # the window was closed by the test


def test_close_needs_the_manager():
    wd, app, main_window = start_configured("exit_requires_manager = sim\n")
    try:
        press(main_window, "alt+F4")
        dialog = wait_dialog(main_window, "the refusal of the window's close when the exit asks a manager")
        screenshot("native-close-manager.png")
        press(dialog, "Return")
        wait_for(lambda: gone(dialog), 20, "the refusal to go")
        time.sleep(0.5)
        check(main_window in visible_windows(TITLE) and not ended(app),
              "with exit_requires_manager the window's close is refused (it cannot ask the manager's PIN)")
        check(wd.execute("return [...document.querySelectorAll('button')]"
                         ".some((b) => b.textContent === 'Fechar o TAVRIN PDV');"),
              "the access screen shows \"Fechar o TAVRIN PDV\", the exit that asks the PIN")
    finally:
        close_driver(wd)


def fullscreen_and_shown(window):
    state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return "_NET_WM_STATE_FULLSCREEN" in state and window in visible_windows(TITLE)


def test_kiosk_stays_on_screen():
    wd, app, main_window = start_configured("kiosk = sim\n")
    try:
        wait_for(lambda: fullscreen_and_shown(main_window), 20, "the kiosk's window fullscreen")
        for what, action in (("minimised", ("windowminimize", main_window)), ("hidden by Super+D", ("key", "super+d"))):
            xdotool(*action)
            time.sleep(1.5)
            check(fullscreen_and_shown(main_window), f"the kiosk's window {what} comes back fullscreen")
    finally:
        close_driver(wd)


def main():
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop(), ErpSim(ERP_SIM) as erp:
        wd = WebDriver(BINARY)
        try:
            page_ready(wd)
            app = wait_for(lambda: [p for p in children_of(wd.driver.pid) if process_name(p) == "tavrin-pdv"], 20,
                           "the terminal's process")[0]
            main_window = wait_for(lambda: visible_windows(TITLE), 20, "the main window")[0]
            language = wd.execute("return [navigator.language, document.documentElement.lang];")
            check(language == ["pt-BR", "pt-BR"], f"the web view prefers pt-BR and the page declares it ({language})")
            test_reset_alert(wd, main_window, erp)
            test_script_dialogs(wd, main_window)
            test_context_menu(wd, main_window)
            test_close(wd, main_window, app)
        finally:
            close_driver(wd)
        test_close_needs_the_manager()
        test_kiosk_stays_on_screen()
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\nnative dialogs end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
