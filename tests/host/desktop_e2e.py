#!/usr/bin/env python3
"""End-to-end test of the real desktop executable: build/tavrin-pdv under Xvfb + openbox, a real
gnome-keyring and a fresh HOME, driven through WebKitWebDriver.

usage: dbus-run-session -- python3 desktop_e2e.py BINARY ERP_ORIGIN [ARTIFACT_DIR [ERP_SIM]]

With ERP_SIM (the stand-in's executable) it also logs in from the window and checks that the ERP's
session cookie, kept under the store key, renews the session after a restart and after a crash, while
no file in the data folder gives a working session.
"""
import json
import http.server
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_env import FAILURES, check  # noqa: E402
from desktop_env import (PICK_SETUP_OPTION, SCREEN, Desktop, WebDriver, children_of, desktop_pid,  # noqa: E402
                         free_port, gone, process_name, stop, wait_for)

BINARY, ERP_ORIGIN = os.path.abspath(sys.argv[1]), sys.argv[2]
ARTIFACTS = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
ERP_SIM = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] else None


class Recorder(http.server.BaseHTTPRequestHandler):
    """Loopback service: answers with CORS for the page's origin, sets and echoes a cookie, and
    records every request it receives (a request the policy blocks must never arrive)."""

    seen = []

    def do_GET(self):
        Recorder.seen.append((self.server.server_address[0], self.path))
        origin = self.headers.get("Origin", "")
        if self.path == "/set-cookie":
            body = b"set"
            extra = [("Set-Cookie", "sessao=e2e; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax")]
        elif self.path == "/echo-cookie":
            body = (self.headers.get("Cookie") or "").encode()
            extra = []
        else:
            body, extra = b"pong", []
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", origin or "*")
        self.send_header("Access-Control-Allow-Credentials", "true")
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve(host):
    server = http.server.ThreadingHTTPServer((host, 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


INVOKE = """
const [command, args, done] = arguments;
window.__TAVRIN_IPC__.invoke(command, args).then(
  (value) => done({ ok: true, value }),
  (error) => done({ ok: false, type: typeof error, isError: error instanceof Error, error: String(error) }));
"""

PROBE = """
const [urls, done] = arguments;
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
const probe = async (url) => {
  try {
    const r = await fetch(url, { credentials: 'include', cache: 'no-store' });
    return { status: r.status, text: await r.text() };
  } catch (e) {
    return { error: String(e) };
  }
};
(async () => {
  const results = {};
  for (const [name, url] of Object.entries(urls)) results[name] = await probe(url);
  setTimeout(() => done({ results, violations }), 300);
})();
"""


def invoke(wd, command, args=None):
    return wd.execute_async(INVOKE, command, {} if args is None else args)


def inner_size(wd):
    return tuple(wd.execute("return [window.innerWidth, window.innerHeight];"))


def test_window_and_bridge(wd):
    text = wait_for(lambda: (wd.execute("return document.body.innerText") or "").strip(), 30, "the interface")
    print("     screen shown: " + " | ".join(text.split("\n")[:3]))
    check(wd.execute("return location.href") == "pdv://app/index.html", "the page is the embedded pdv://app/index.html")
    check(wd.execute("return document.title") == "TAVRIN PDV", "document title")
    images = wait_for(lambda: wd.execute(
        "const imgs = [...document.images];"
        "return imgs.length && imgs.every((i) => i.complete) ? imgs.map((i) => [i.src, i.naturalWidth]) : null"),
        10, "the screen's images")
    check(all(src.startswith("pdv://app/brand/") and width > 0 for src, width in images),
          f"brand images served from the embedded table: {images}")
    styled = wd.execute("return [...document.styleSheets].some((s) => (s.href || '').startsWith('pdv://app/assets/'))")
    check(styled, "the hashed style sheet is applied")
    if ARTIFACTS:
        png = wd.screenshot(os.path.join(ARTIFACTS, "desktop-window.png"))
        check(len(png) > 2000, f"screenshot of the window ({len(png)} bytes)")

    # A command round-trip: bootstrap answers native true and the store path.
    answer = invoke(wd, "bootstrap")
    value = answer.get("value") or {}
    expected = os.path.join(os.environ["XDG_DATA_HOME"], "com.vexlor.pdv", "vexlor-pdv.sqlite3")
    check(answer["ok"] and value.get("native") is True, f"bootstrap answers native true: {str(answer)[:160]}")
    check(value.get("databasePath") == expected, f"bootstrap databasePath is {expected}")

    # Rejections arrive as plain strings.
    bad = invoke(wd, "set_fullscreen", {})
    check(not bad["ok"] and bad["type"] == "string" and not bad["isError"], f"rejection is a plain string: {bad}")
    check("`fullscreen`" in bad.get("error", ""), "the message names the argument")
    unknown = invoke(wd, "Get_Sync_Status")
    check(not unknown["ok"] and unknown["type"] == "string" and "Get_Sync_Status" in unknown["error"],
          f"unknown command (case differs) rejected by name: {unknown}")

    # Fullscreen at creation, then toggled through the command.
    check(inner_size(wd) == SCREEN, f"fullscreen at creation: inner size {inner_size(wd)}")
    off = invoke(wd, "set_fullscreen", {"fullscreen": False})
    check(off == {"ok": True, "value": None}, f"set_fullscreen(false) answers null: {off}")
    size = wait_for(lambda: inner_size(wd) == (1280, 800) and inner_size(wd), 10, "leaving fullscreen")
    check(size == (1280, 800), f"left fullscreen: inner size {size}")
    on = invoke(wd, "set_fullscreen", {"fullscreen": True})
    size = wait_for(lambda: inner_size(wd) == SCREEN and inner_size(wd), 10, "entering fullscreen")
    check(on["ok"] and size == SCREEN, f"back to fullscreen: inner size {size}")

    # Parallel calls from the page all answer.
    many = wd.execute_async("""
      const done = arguments[arguments.length - 1];
      Promise.all(Array.from({ length: 20 }, (_, i) =>
        window.__TAVRIN_IPC__.invoke(i % 2 ? 'get_sync_status' : 'list_local_logs', { limit: 5 })))
        .then((v) => done(v.length), (e) => done(String(e)));""")
    check(many == 20, f"20 parallel calls answered ({many})")


def test_policy(wd):
    allowed = serve("127.0.0.1")
    outside = serve("127.0.0.2")  # a local address the policy does not name
    port, other = allowed.server_address[1], outside.server_address[1]
    Recorder.seen.clear()
    urls = {
        "loopback": f"http://127.0.0.1:{port}/ping",
        "setCookie": f"http://127.0.0.1:{port}/set-cookie",
        "echoCookie": f"http://127.0.0.1:{port}/echo-cookie",
        "localhost": f"http://localhost:{port}/ping",
        "outside": f"http://127.0.0.2:{other}/ping",
        "erp": ERP_ORIGIN + "/api/health",
    }
    out = wd.execute_async(PROBE, urls)
    r, violations = out["results"], out["violations"]
    check(r["loopback"].get("text") == "pong", f"loopback fetch allowed and answered: {r['loopback']}")
    check("error" in r["outside"], f"fetch outside the policy fails: {r['outside']}")
    check(any("127.0.0.2" in v for v in violations), f"policy violation reported for it: {violations}")
    check(not any(h == "127.0.0.2" for h, _ in Recorder.seen), "the blocked request never reached the network")
    check(not any(ERP_ORIGIN in v for v in violations), f"the ERP origin {ERP_ORIGIN} is admitted by the policy")
    check(not any("localhost" in v for v in violations), "localhost is admitted by the policy")
    check(r["echoCookie"].get("text") == "sessao=e2e", f"a credentialed request carries its cookie: {r['echoCookie']}")
    allowed.shutdown()
    outside.shutdown()


FRAME_POST = """
const [message, done] = arguments;
try {
  window.webkit.messageHandlers.tavrinIpc.postMessage(message).then(
    (value) => done({ answered: String(value) }),
    (error) => done({ refused: String(error && error.message !== undefined ? error.message : error) }));
} catch (e) {
  done({ unreachable: String(e) });
}
"""


def test_frames_cannot_reach_the_bridge(wd):
    """A frame inside the page (here the application's own page in a sandbox, so of another origin)
    sees the message handler but gets no answer from the host, with or without a guessed secret."""
    wd.execute("const f = document.createElement('iframe'); f.id = 'e2e-frame';"
               "f.setAttribute('sandbox', 'allow-scripts'); f.src = 'pdv://app/index.html';"
               "f.onload = () => { f.dataset.loaded = '1'; }; document.body.appendChild(f);")
    wait_for(lambda: wd.execute("return document.getElementById('e2e-frame').dataset.loaded === '1'"), 20, "the frame")
    # The page's only frame, by its index.
    wd._call("POST", f"/session/{wd.session}/frame", {"id": 0})
    try:
        for message in ({"command": "get_sync_status", "args": "{}"},
                        {"command": "get_sync_status", "args": "{}", "secret": "0" * 64}):
            outcome = wd.execute_async(FRAME_POST, message)
            print(f"     a frame posting {sorted(message)}: {outcome}")
            check("answered" not in outcome, f"the host does not answer a frame: {outcome}")
    finally:
        wd._call("POST", f"/session/{wd.session}/frame/parent", {})
        wd.execute("document.getElementById('e2e-frame').remove()")
    check(invoke(wd, "get_sync_status")["ok"], "the application's own page still reaches the bridge")


def private_modes_problems(folder):
    """Folders not 0700 and files not 0600 below `folder` (itself included)."""
    problems = []
    for root, dirs, files in os.walk(folder):
        for path, wanted in [(root, 0o700)] + [(os.path.join(root, f), 0o600) for f in files]:
            try:
                mode = os.lstat(path).st_mode & 0o777
            except FileNotFoundError:
                continue  # the running web view removed it meanwhile (a database's shared-memory file)
            if mode != wanted and not os.path.islink(path):
                problems.append(f"{path}: {oct(mode)}")
    return problems


def test_persistence_across_restart():
    """Local storage lives in the data folder, which the first start made private to the user (folders 0700,
    files 0600); the web view keeps no cookie file there."""
    data = os.path.join(os.environ["XDG_DATA_HOME"], "com.vexlor.pdv")
    wd = WebDriver(BINARY)
    try:
        wd.execute("localStorage.setItem('e2e-marker', 'kept')")
    finally:
        wd.close()
    time.sleep(0.5)
    wd = WebDriver(BINARY)
    try:
        kept = wait_for(lambda: wd.execute("return localStorage.getItem('e2e-marker')"), 20, "local storage")
        check(kept == "kept", "local storage persists across restarts in the data directory")
    finally:
        wd.close()
    cookie_files = [os.path.join(root, f) for root, _, files in os.walk(data) for f in files if "cookie" in f.lower()]
    check(cookie_files == [], f"the web view keeps no cookie file in the data folder: {cookie_files}")
    check(private_modes_problems(data) == [], f"data folder 0700, files 0600: {private_modes_problems(data)}")


def test_loading_screen_and_crash_reload():
    """Launched directly with --startup-trace: the first thing painted is the loading screen; a
    killed web process is reported and the interface is loaded and painted again."""
    app = subprocess.Popen([BINARY, "--startup-trace"], stderr=subprocess.PIPE, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(iter(app.stderr.readline, "")), daemon=True)
    reader.start()
    paints = lambda: [l.strip() for l in lines if l.startswith("startup-trace: first-paint")]  # noqa: E731
    try:
        wait_for(paints, 30, "first paint")
        first = paints()[0]
        check("Preparando terminal" in first, f"the loading screen is painted first: {first}")
        # The loading screen is static markup: it may be painted before the interface asks anything.
        wait_for(lambda: any(l.startswith("startup-trace: first-answer") for l in lines), 30, "the first answer")
        order = [l.split()[1] for l in lines if l.startswith("startup-trace: ")]
        check(order.index("store") < order.index("first-answer"), f"the store opened before any answer: {order}")
        web = [p for p in children_of(app.pid) if process_name(p).startswith("WebKitWebProces")]
        check(len(web) >= 1, f"web process found ({web})")
        for p in web:
            os.kill(p, 9)
        wait_for(lambda: len(paints()) >= 2, 30, "the interface painted again")
        check(any("recarregando" in l for l in lines), "a crashed web process is reported and the page reloaded")
        check(app.poll() is None, "the host kept running")
    finally:
        code = stop(app)
    check(code == 0, f"SIGTERM closes the host normally (exit {code})")


def activate_terminal(wd):
    """Setup screen in the window: company, unit and terminal of the demo data, then activation. The
    binding lands in the native store's configuration and the ERP's snapshot in the native store."""
    wait_for(lambda: "Onde este terminal opera?" in (wd.execute("return document.body.innerText") or ""), 30,
             "the setup screen")
    for index, value in enumerate(["cmp-aurora", "bu-centro", "trm-centro-01"]):
        wait_for(lambda: wd.execute(PICK_SETUP_OPTION, index, value), 30, f"option {value}")
    wait_for(lambda: wd.execute(
        "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.includes('Ativar este terminal'));"
        "if (!b || b.disabled) return false; b.click(); return true;"), 30, "the activation button")
    boot = wait_for(lambda: (lambda c: c if c.get("terminalId") else None)(
        (invoke(wd, "bootstrap").get("value") or {}).get("configuration") or {}), 30, "the saved binding")
    check(boot.get("terminalId") == "trm-centro-01" and boot.get("businessUnitId") == "bu-centro",
          f"activation saved the binding in the native store ({boot.get('terminalId')})")
    snapshot = wait_for(lambda: invoke(wd, "get_sync_snapshot").get("value"), 30, "the saved snapshot")
    products = len(json.loads(snapshot).get("products", []))
    check(products > 0, f"activation saved the ERP's snapshot in the encrypted store ({products} products)")
    shell = wait_for(lambda: "Caixa 01" in (wd.execute("return document.body.innerText") or ""), 30, "the shell")
    check(bool(shell), "the terminal shell shows the activated terminal")


SESSION_ID = re.compile(rb"[0-9a-f]{64}")


def sessions_on_disk(folder, api):
    """Every 64-hex-digit text in any file below `folder` (the form of the stand-in's session ids) that the
    stand-in accepts as a session cookie: a session anyone who can read the files could use."""
    import urllib.request
    candidates = set()
    for root, _, files in os.walk(folder):
        for name in files:
            try:
                with open(os.path.join(root, name), "rb") as f:
                    candidates.update(SESSION_ID.findall(f.read()))
            except OSError:
                pass
    working = []
    for candidate in sorted(candidates):
        request = urllib.request.Request(api + "/auth/refresh", data=b"", method="POST",
                                         headers={"Cookie": "tavrin_erp_session=" + candidate.decode()})
        try:
            with urllib.request.urlopen(request, timeout=5) as r:
                if r.status == 200:
                    working.append(candidate.decode())
        except OSError:
            pass
    return working, len(candidates)


def first_screen(wd):
    """The first screen after the loading screen: the login form, or past it when the session was renewed."""
    return wait_for(lambda: wd.execute(
        "const t = document.body.innerText || '';"
        "if (t.includes('Preparando terminal') || !t.trim()) return null;"
        "return document.querySelector('input[name=password]') ? 'login' : 'renewed';"), 30, "a screen")


def test_erp_login_and_session_renewal():
    """Against the ERP stand-in on the loopback: login from the window (CORS with credentials from
    pdv://app); no file in the data folder holds a working session; a restart, and a start after the
    process was killed, renew the session through the cookie kept under the store key."""
    import urllib.request
    port = free_port()
    erp = subprocess.Popen([ERP_SIM, "--port", str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    api = f"http://127.0.0.1:{port}/api"

    def healthy():
        try:
            with urllib.request.urlopen(api + "/health", timeout=1) as r:
                return r.status == 200
        except OSError:
            return False

    try:
        wait_for(healthy, 30, "the ERP stand-in")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "erp-sim", "demo-data.json")) as f:
            users = json.load(f)["users"]
        operator = next(u for u in users if u.get("email") and u.get("password"))
        wd = WebDriver(BINARY)
        try:
            wait_for(lambda: wd.execute("return !!document.querySelector('input[name=password]')"), 30, "login form")
            wd.type("input[name=email]", operator["email"])
            wd.type("input[name=password]", operator["password"])
            wd.type("input[name=apiBaseUrl]", api)
            wd.click("button[type=submit]")
            boot = wait_for(lambda: (invoke(wd, "bootstrap").get("value") or {}).get("session"), 30, "a saved session")
            check(bool(boot), "login from the window saved the session")
            try:
                left = wait_for(lambda: not wd.execute("return !!document.querySelector('input[name=password]')"),
                                15, "the next screen")
            except AssertionError:
                left = False
            check(left, "left the login screen")
            activate_terminal(wd)
        finally:
            wd.close()
        time.sleep(0.5)
        data = os.path.join(os.environ["XDG_DATA_HOME"], "com.vexlor.pdv")
        working, scanned = sessions_on_disk(data, api)
        check(working == [], f"no file in the data folder gives a working ERP session ({scanned} candidates): {working}")
        wd = WebDriver(BINARY)
        try:
            screen = first_screen(wd)
            check(screen == "renewed", f"after a restart the saved session is renewed with the ERP's cookie ({screen})")
            pid = desktop_pid(wd)
            os.kill(pid, 9)
            wait_for(lambda: gone(pid), 10, "the killed desktop process")
        finally:
            try:
                wd.close()
            except AssertionError:
                pass  # the session's browser is gone; the driver itself is stopped
        time.sleep(0.5)
        wd = WebDriver(BINARY)
        try:
            screen = first_screen(wd)
            check(screen == "renewed", f"after a crash the saved session is renewed with the ERP's cookie ({screen})")
        finally:
            wd.close()
        working, scanned = sessions_on_disk(data, api)
        check(working == [], f"after the restarts, still no working session on disk ({scanned} candidates): {working}")
    finally:
        stop(erp)


def test_start_failures():
    # A store file that cannot be decrypted: "SQLite: …" on stderr and in a dialog; nothing served.
    data = os.path.join(os.environ["HOME"], "broken-data")
    os.makedirs(os.path.join(data, "com.vexlor.pdv"))
    with open(os.path.join(data, "com.vexlor.pdv", "vexlor-pdv.sqlite3"), "wb") as f:
        f.write(os.urandom(8192))
    env = dict(os.environ, XDG_DATA_HOME=data)
    app = subprocess.Popen([BINARY], env=env, stderr=subprocess.PIPE, text=True)
    first = ""
    for _ in range(50):  # GTK may warn first
        first = app.stderr.readline()
        if not first or first.startswith("SQLite: "):
            break
    check(first.startswith("SQLite: "), f"undecryptable store stops the start: {first.strip()}")
    time.sleep(1)
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    check(app.poll() is None and tree.count('"TAVRIN PDV"') >= 2, "an error dialog is shown over the window")
    if ARTIFACTS:
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, "desktop-start-failure.png")])
    code = stop(app)
    check(code == 2, f"the process ends non-zero when the dialog closes (exit {code})")

    # No reachable credential store: "Cofre seguro: …", and no store file is created.
    vault_data = os.path.join(os.environ["HOME"], "vault-data")
    env = dict(os.environ, XDG_DATA_HOME=vault_data, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
    app = subprocess.Popen([BINARY], env=env, stderr=subprocess.PIPE, text=True)
    first = ""
    for _ in range(50):
        first = app.stderr.readline()
        if not first or first.startswith("Cofre seguro: "):
            break
    check(first.startswith("Cofre seguro: "), f"unreachable credential store stops the start: {first.strip()}")
    code = stop(app)
    check(code == 2, f"the process ends non-zero (exit {code})")
    check(not os.path.exists(os.path.join(vault_data, "com.vexlor.pdv", "vexlor-pdv.sqlite3")),
          "no store file was created without a key")

    env = dict(os.environ)
    env.pop("DISPLAY")
    res = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=30)
    check(res.returncode == 1 and res.stderr.startswith("error while running TAVRIN PDV: "),
          f"no display: event-loop failure ({res.returncode}) {res.stderr.strip()}")


def main():
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    with Desktop():
        wd = WebDriver(BINARY)
        try:
            test_window_and_bridge(wd)
            test_policy(wd)
            test_frames_cannot_reach_the_bridge(wd)
        finally:
            wd.close()
        test_persistence_across_restart()
        test_loading_screen_and_crash_reload()
        if ERP_SIM:
            test_erp_login_and_session_renewal()
        test_start_failures()
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print("\ndesktop end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
