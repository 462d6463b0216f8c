#!/usr/bin/env python3
"""The terminal's Debian package as a shop uses it, on this machine (root; it is removed again at the end):

1. Installed with the system's package tool (apt resolves what it depends on): /usr/bin/tavrin-pdv reports the
   package's version, the desktop entry validates, the icons, man pages and the commented configuration are there.
2. The installed executable (not a build tree's) starts under Xvfb with a real keyring and shows the access
   screen, with the ERP address the system configuration names; the configuration's kiosk option reaches it.
3. A newer package installed over it keeps the store (same key, same rows), the keyring item and the
   configuration the shop edited.
4. Removing and then purging the package leave the user's data folder as it was.

usage: dbus-run-session -- python3 installed_package_e2e.py PACKAGE.deb [ARTIFACT_DIR]
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from desktop_env import FAILURES, check  # noqa: E402
from desktop_env import Desktop, WebDriver, children_of, gone, invoke, process_name, text, wait_for  # noqa: E402

DEB = os.path.abspath(sys.argv[1])
ARTIFACTS = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
PKG = "tavrin-pdv"
CONFIG = "/etc/tavrin-pdv/tavrin-pdv.conf"
SHOP_ERP = "https://erp.loja-exemplo.com.br"
KEY_ITEM = ["service", "com.tavrin.pdv", "account", "tlevij-phnsbb-njr-r7"]


def run(*args, check_status=True, **kw):
    done = subprocess.run(list(args), capture_output=True, text=True, timeout=900, **kw)
    if check_status and done.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited {done.returncode}: {done.stdout}{done.stderr}")
    return done


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run("apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q", *args, env=env)


def field(deb, name):
    return run("dpkg-deb", "-f", deb, name).stdout.strip()


def installed_version():
    done = run("dpkg-query", "-W", "-f=${Status} ${Version}", PKG, check_status=False)
    return done.stdout.split()[-1] if "install ok installed" in done.stdout else None


def newer_package(deb, folder):
    """The same package under a higher version: what an update delivers, as far as dpkg can tell."""
    tree = os.path.join(folder, "tree")
    run("dpkg-deb", "-R", deb, tree)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control) as f:
        lines = f.read().splitlines()
    version = field(deb, "Version") + ".1"
    with open(control, "w") as f:
        f.write("\n".join(f"Version: {version}" if line.startswith("Version:") else line for line in lines) + "\n")
    newer = os.path.join(folder, f"{PKG}_{version}.deb")
    run("dpkg-deb", "--root-owner-group", "--build", tree, newer)
    return newer, version


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def key_item():
    """The store key's bytes in the keyring (empty when there is no item)."""
    return subprocess.run(["secret-tool", "lookup", *KEY_ITEM], capture_output=True, timeout=60).stdout


def cli(command, args):
    return run("/usr/bin/tavrin-pdv-cli", command, json.dumps(args), check_status=False)


def marker_logs():
    done = cli("list_local_logs", {"limit": 50})
    if done.returncode != 0:
        return f"exit {done.returncode}: {done.stderr.strip()}"
    return [log["message"] for log in json.loads(done.stdout) if log.get("category") == "package-check"]


def check_installed(version):
    check(installed_version() == version, f"dpkg lists {PKG} {version} as installed")
    check(shutil.which("tavrin-pdv") == "/usr/bin/tavrin-pdv", "tavrin-pdv on PATH is the installed /usr/bin/tavrin-pdv")
    reported = run("/usr/bin/tavrin-pdv", "--version").stdout.strip()
    check(reported == f"TAVRIN PDV {version}", f"tavrin-pdv --version answers the package's version ({reported})")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout


def windows_named(title):
    return xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()


def kiosk_refuses_close(app):
    """Alt+F4 on a kiosk's window: a dialog refuses and names the terminal's own exit; the window stays."""
    main_window = wait_for(lambda: windows_named("TAVRIN PDV"), 20, "the main window")[0]
    xdotool("windowactivate", "--sync", main_window)
    xdotool("key", "--clearmodifiers", "alt+F4")
    dialog = wait_for(lambda: [w for w in windows_named("TAVRIN PDV") if w != main_window], 20, "the refusal")[0]
    if ARTIFACTS:
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, "installed-kiosk-close.png")], timeout=60)
    xdotool("windowactivate", "--sync", dialog)
    xdotool("key", "--clearmodifiers", "Return")
    wait_for(lambda: dialog not in windows_named("TAVRIN PDV"), 20, "the refusal to be answered")
    check(main_window in windows_named("TAVRIN PDV") and os.path.exists(f"/proc/{app}"),
          "a kiosk's window is not closed by Alt+F4")


def start_installed(expect_kiosk):
    """Starts /usr/bin/tavrin-pdv under the test desktop and checks the access screen it shows."""
    wd = WebDriver("/usr/bin/tavrin-pdv")
    try:
        wait_for(lambda: wd.execute("return !!document.querySelector('input[name=email]')"), 90, "the access screen")
        app = wait_for(lambda: [p for p in children_of(wd.driver.pid) if process_name(p) == "tavrin-pdv"], 20,
                       "the terminal's process")[0]
        check(os.readlink(f"/proc/{app}/exe") == "/usr/bin/tavrin-pdv",
              f"the process started is the installed executable ({os.readlink(f'/proc/{app}/exe')})")
        check("Entrar no terminal" in text(wd), "the installed terminal shows the access screen")
        address = wd.execute("return document.querySelector('input[name=apiBaseUrl]').value;")
        check(address == SHOP_ERP + "/api", f"the access screen offers the ERP address the configuration named for the new store ({address})")
        mode = invoke(wd, "get_window_mode")
        check(mode == {"ok": True, "value": {"kiosk": expect_kiosk, "exitRequiresManager": False}},
              f"the window mode follows the system configuration ({mode})")
        if ARTIFACTS:
            wd.keep_screenshot(os.path.join(ARTIFACTS, "installed-access-screen.png"))
        if expect_kiosk:
            kiosk_refuses_close(app)
            # Before login the device centre cannot be reached: the access screen carries the terminal's own
            # exit, and with nothing open and no manager required it closes the window.
            find_exit = "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Fechar o TAVRIN PDV')"
            wait_for(lambda: wd.execute(f"return !!{find_exit};"), 20, "the kiosk's exit on the access screen")
            try:
                # The answer may not arrive: the window, with the page waiting for it, is gone first.
                wd.execute(f"{find_exit}.click(); return true;")
            except AssertionError:
                pass
            wait_for(lambda: gone(app), 30, "the terminal to end through its own exit")
            check(gone(app), "the terminal's own exit closes the kiosk's window and ends the process")
    finally:
        try:
            wd.close()
        except AssertionError:
            pass  # the window was closed by the check


def main():
    if os.geteuid() != 0:
        print("installed package check: needs root (it installs the package on this machine)")
        return 1
    if installed_version():
        print(f"installed package check: {PKG} is already installed here; remove it first (apt-get purge {PKG})")
        return 1
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="tavrin-package-")
    version = field(DEB, "Version")
    try:
        newer, newer_version = newer_package(DEB, scratch)
        with Desktop():
            os.environ.pop("TAVRIN_PDV_CONFIG")  # here the installed terminal reads the real /etc configuration
            apt("install", DEB)
            check_installed(version)
            check(run("desktop-file-validate", "/usr/share/applications/com.vexlor.pdv.desktop",
                      check_status=False).returncode == 0, "the installed desktop entry validates")
            icons = [f"/usr/share/icons/hicolor/{s}x{s}/apps/com.vexlor.pdv.png" for s in (16, 24, 32, 48, 64, 128, 256)]
            check(all(os.path.exists(i) for i in icons), "the brand icon is installed at every usual size")
            pages = run("man", "-w", "tavrin-pdv", "tavrin-pdv-cli", check_status=False)
            check(pages.returncode == 0, "man pages for both programs are installed")
            with open(CONFIG) as f:
                shipped = f.read()
            check(all(not line.strip() or line.lstrip().startswith("#") for line in shipped.splitlines()),
                  "the shipped configuration is all comments")

            # The shop names its ERP and turns the kiosk on; the first start creates the store and its key.
            with open(CONFIG, "a") as f:
                f.write(f"\nerp_origin = {SHOP_ERP}\nkiosk = sim\n")
            start_installed(expect_kiosk=True)
            store = os.path.join(os.environ["XDG_DATA_HOME"], "com.vexlor.pdv", "vexlor-pdv.sqlite3")
            check(os.path.exists(store), "the first start created the store in the user's data folder")
            logged = cli("append_local_log", {"level": "INFO", "category": "package-check", "message": "antes"})
            check(logged.returncode == 0, f"a row is written through the installed CLI ({logged.stderr.strip()})")
            key_before, config_before = key_item(), open(CONFIG).read()
            check(len(key_before) == 32, "the store key is in the keyring")

            apt("install", newer)
            check(installed_version() == newer_version, f"the newer package {newer_version} replaced {version}")
            check(open(CONFIG).read() == config_before, "the upgrade kept the configuration the shop edited")
            check(key_item() == key_before, "the upgrade kept the keyring item")
            check(marker_logs() == ["antes"], "after the upgrade the same key opens the same store with its rows")
            start_installed(expect_kiosk=True)

            data_before = sha256(store)
            apt("remove", PKG)
            check(not os.path.exists("/usr/bin/tavrin-pdv"), "remove takes the programs away")
            check(os.path.exists(store) and sha256(store) == data_before, "remove leaves the user's store untouched")
            apt("purge", PKG)
            check(installed_version() is None and not os.path.exists("/etc/tavrin-pdv"),
                  "purge takes the package and its configuration away")
            check(os.path.exists(store) and sha256(store) == data_before, "purge leaves the user's store untouched")
            check(key_item() == key_before, "purge leaves the keyring item")
    finally:
        if installed_version():
            apt("purge", PKG)
        shutil.rmtree(scratch, ignore_errors=True)
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\ninstalled package: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
