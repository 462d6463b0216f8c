"""A throw-away desktop for running build/tavrin-pdv: fresh HOME, a real gnome-keyring on the
session bus, Xvfb with openbox (so fullscreen is honoured), and a small WebDriver client.

Must run inside `dbus-run-session` (the keyring lives on that bus and ends with it).
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

SCREEN = (1600, 1000)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def report(flow):
    """The flow's end: its failed checks listed (exit status 1), or that every check passed (0)."""
    if FAILURES:
        print(f"\n{len(FAILURES)} check(s) failed:")
        for f in FAILURES:
            print("  - " + f)
        return 1
    print(f"\n{flow}: all checks passed")
    return 0


def wait_for(predicate, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


# WebDriver key codes for WebDriver.press.
KEY_ENTER = "\ue007"
KEY_ESCAPE = "\ue00c"
KEY_F3 = "\ue033"
KEY_F4 = "\ue034"
KEY_F10 = "\ue03a"


class Desktop:
    """Xvfb + openbox + an unlocked keyring under a fresh HOME. Use as a context manager."""

    def __init__(self, window_manager=True):
        self.window_manager = window_manager
        self.procs = []
        self.home = None

    def __enter__(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("run inside dbus-run-session")
        self.home = tempfile.mkdtemp(prefix="tavrin-desktop-")
        os.environ["HOME"] = self.home
        os.environ["XDG_DATA_HOME"] = os.path.join(self.home, "data")
        os.environ["XDG_CACHE_HOME"] = os.path.join(self.home, "cache")
        os.environ["XDG_CONFIG_HOME"] = os.path.join(self.home, "config")
        os.environ["XDG_RUNTIME_DIR"] = os.path.join(self.home, "runtime")
        os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700)
        os.environ["NO_AT_BRIDGE"] = "1"  # no accessibility bus to start for a test desktop
        # The machine's own /etc/tavrin-pdv configuration (a kiosk, another ERP) stays out of the tests.
        os.environ["TAVRIN_PDV_CONFIG"] = os.path.join(self.home, "no-system-config.conf")
        os.environ.pop("WAYLAND_DISPLAY", None)
        keyring = subprocess.run(
            ["gnome-keyring-daemon", "--unlock", "--components=secrets"],
            input=b"pw", stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30, check=True)
        for line in keyring.stdout.decode().splitlines():
            if "=" in line:
                k, v = line.split("=", 1)
                os.environ[k] = v
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = f":{number}"
        if self.window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.procs.append(wm)
            time.sleep(0.3)
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            stop(p)
        shutil.rmtree(self.home, ignore_errors=True)
        return False


def stop(proc, timeout=10):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


def children_of(pid):
    """Process ids whose parent is pid."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == pid:
            out.append(int(entry))
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def desktop_pid(wd):
    """The tavrin-pdv process that WebKitWebDriver started for the session."""
    found = [p for p in children_of(wd.driver.pid) if process_name(p) == "tavrin-pdv"]
    if len(found) != 1:
        raise AssertionError(f"expected one tavrin-pdv under the driver, found {found}")
    return found[0]


def gone(pid):
    """Whether the process has ended (a zombie until the driver reaps it counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] == "Z"
    except OSError:
        return True


def memory_kib(pid):
    """(RSS, PSS) in KiB from smaps_rollup."""
    rss = pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


class LoopbackSim:
    """A simulator (build/tef-sim, build/payer-sim) on a free loopback port, ready once its state answers;
    stopped on exit."""

    NAME = "simulator"

    def __init__(self, binary):
        self.binary = binary
        self.proc = None

    def __enter__(self):
        port = free_port()
        self.origin = f"http://127.0.0.1:{port}"
        self.proc = subprocess.Popen([self.binary, "--port", str(port), *self.arguments()],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(self._answers, 30, f"the {self.NAME}")
        except BaseException:
            stop(self.proc)
            raise
        return self

    def arguments(self):
        """The simulator's arguments besides its port."""
        return []

    def _answers(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"{os.path.basename(self.binary)} ended at start (exit {self.proc.returncode})")
        try:
            return self.state() is not None
        except OSError:
            return False

    def state(self):
        with urllib.request.urlopen(self.origin + "/__sim/state", timeout=10) as r:
            return json.loads(r.read())

    def post(self, path, body=None):
        req = urllib.request.Request(self.origin + path, data=json.dumps(body or {}).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=5) as r:
            return r.status

    def __exit__(self, *exc):
        stop(self.proc)
        return False


class ScaleSim(LoopbackSim):
    """build/scale-sim with its pseudo-terminal linked at `link`."""

    NAME = "scale simulator"

    def __init__(self, binary, link):
        super().__init__(binary)
        self.link = link

    def arguments(self):
        return ["--link", self.link]


class ErpSim(LoopbackSim):
    """The ERP stand-in (build/erp-sim) with its demo data on a free loopback port, ready once its health
    check answers; stopped on exit."""

    NAME = "ERP stand-in"
    DEMO_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "erp-sim", "demo-data.json")

    @property
    def api(self):
        return self.origin + "/api"

    def _answers(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"erp-sim ended at start (exit {self.proc.returncode})")
        try:
            with urllib.request.urlopen(self.api + "/health", timeout=1) as r:
                return r.status == 200
        except OSError:
            return False

    def get(self, path):
        """A loopback-only control read such as /__sim/state, as JSON."""
        with urllib.request.urlopen(self.origin + path, timeout=10) as r:
            return json.loads(r.read())

    @classmethod
    def login(cls, email):
        """(email, password) of a demo user; the passwords live in the data file only."""
        with open(cls.DEMO_DATA) as f:
            user = next(u for u in json.load(f)["users"] if u.get("email") == email)
        return user["email"], user["password"]


class CupsCapture:
    """A CUPS scheduler with raw queues whose jobs land in files, for checking what a print really sent.

    Starts cupsd when none runs (and stops it again), installs a capture backend and adds one raw queue
    per name, optionally made the system default. On exit the queues and the backend are removed and the
    previous default destination is restored. Needs root: the backend goes under /usr/lib/cups/backend/
    and runs as the unprivileged lp user, so each queue's folder is world-writable.
    """

    # Writes each job to the folder named by the device URI; a hidden file first, renamed when complete.
    BACKEND_SCRIPT = """#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct {name} "Unknown" "Captura de testes"'; exit 0; fi
umask 022
d="${{DEVICE_URI#*:}}"
if [ -n "$6" ]; then cat "$6" > "$d/.job-$1"; else cat > "$d/.job-$1"; fi
mv "$d/.job-$1" "$d/job-$1"
exit 0
"""

    def __init__(self, queues, default=None, backend="tavrin-e2e-capture"):
        self.queues = list(queues)
        self.default = default
        self.backend = backend
        self.backend_path = f"/usr/lib/cups/backend/{backend}"
        self.started = None
        self.previous_default = None
        self.dirs = {}

    def __enter__(self):
        try:
            self._set_up()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _set_up(self):
        if scheduler_running():
            line = cups("lpstat", "-d").stdout.strip()
            if line.startswith("system default destination: "):
                self.previous_default = line.split(": ", 1)[1]
        else:
            self.started = subprocess.Popen(["/usr/sbin/cupsd", "-f"], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            wait_for(scheduler_running, 20, "cupsd")
        with open(self.backend_path, "w") as f:
            f.write(self.BACKEND_SCRIPT.format(name=self.backend))
        os.chmod(self.backend_path, 0o755)
        for queue in self.queues:
            folder = tempfile.mkdtemp(prefix=f"{self.backend}-", dir="/var/tmp")
            os.chmod(folder, 0o1777)
            self.dirs[queue] = folder
            added = cups("lpadmin", "-p", queue, "-E", "-v", f"{self.backend}:{folder}", "-m", "raw")
            if added.returncode != 0:
                raise RuntimeError(f"lpadmin could not add {queue}: {added.stderr}")
        if self.default:
            cups("lpadmin", "-d", self.default)

    def jobs(self, queue):
        """Names of the complete jobs captured for the queue, oldest first."""
        return sorted((name for name in os.listdir(self.dirs[queue]) if name.startswith("job-")),
                      key=lambda name: int(name[4:]))

    def read(self, queue, name):
        with open(os.path.join(self.dirs[queue], name), "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def __exit__(self, *exc):
        for queue in self.dirs:
            cups("lpadmin", "-x", queue)
        if self.previous_default:
            cups("lpadmin", "-d", self.previous_default)
        try:
            os.remove(self.backend_path)
        except OSError:
            pass
        for folder in self.dirs.values():
            shutil.rmtree(folder, ignore_errors=True)
        if self.started:
            stop(self.started)
        return False


def cups(*args):
    """A CUPS tool in the C locale (its messages are translated otherwise)."""
    return subprocess.run(list(args), capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"), timeout=60)


def scheduler_running():
    return "scheduler is running" in cups("lpstat", "-r").stdout


class WebDriver:
    """Just enough of the W3C WebDriver protocol over urllib, against WebKitWebDriver."""

    def __init__(self, binary, args=("--automation",)):
        self.port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_for(self._ready, 20, "WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        self.session = self._call("POST", "/session", caps, timeout=60)["sessionId"]

    def _ready(self):
        try:
            return self._call("GET", "/status", timeout=2).get("ready", False)
        except (OSError, urllib.error.URLError):
            return False

    def _call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise AssertionError(f"WebDriver {method} {path}: {e.code} {e.read().decode(errors='replace')}") from None

    def execute(self, script, *args):
        return self._call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self._call("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        found = self._call("POST", f"/session/{self.session}/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def type(self, css, text):
        element = self.find(css)
        self._call("POST", f"/session/{self.session}/element/{element}/clear", {})
        self._call("POST", f"/session/{self.session}/element/{element}/value", {"text": text})

    def press(self, *keys):
        """Each key pressed and released in turn through the actions API, with no pause between them
        (what a keyboard-wedge scanner sends). Keys are characters or WebDriver key codes (KEY_*)."""
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self._call("POST", f"/session/{self.session}/actions",
                   {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self._call("DELETE", f"/session/{self.session}/actions")

    def click(self, css, tries=3, appear_within=30):
        """Clicks the element the selector finds. An element the page replaced between finding it and clicking it
        (React re-rendering the part it stands in, e.g. once a lazily loaded part arrives) answers "stale element
        reference": the selector is looked up again and the click repeated, as a pointer would land on the new
        element. An element not on the page yet (the screen still being drawn after a start) is waited for
        `appear_within` seconds, as an operator waits for the button to show."""
        deadline = time.monotonic() + appear_within
        attempt = 0
        while True:
            try:
                self._call("POST", f"/session/{self.session}/element/{self.find(css)}/click", {})
                return
            except AssertionError as error:
                missing = "no such element" in str(error)
                if missing and time.monotonic() < deadline:
                    time.sleep(0.2)
                    continue
                attempt += 1
                if "stale element reference" not in str(error) or attempt >= tries:
                    raise
                time.sleep(0.2)

    def screenshot(self, path):
        # Two animation frames first, or the capture may come out blank.
        self.execute_async("const done = arguments[arguments.length - 1];"
                           "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        png = base64.b64decode(self._call("GET", f"/session/{self.session}/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        return png

    def keep_screenshot(self, path):
        """A screenshot kept as a test artefact only: best effort, bounded, never failing the test. On a
        loaded machine WebKitWebDriver's capture sometimes does not answer at all."""
        try:
            png = base64.b64decode(self._call("GET", f"/session/{self.session}/screenshot", timeout=15))
            with open(path, "wb") as f:
                f.write(png)
        except Exception as error:  # noqa: BLE001 - an artefact must not decide the test
            print(f"screenshot {os.path.basename(path)} not kept: {error}", flush=True)

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.session}", timeout=30)
        finally:
            stop(self.driver)


def invoke(wd, command, args=None):
    """A native command through the page's bridge: {ok: True, value} or {ok: False, error}."""
    return wd.execute_async("""
      const [command, args, done] = arguments;
      window.__TAVRIN_IPC__.invoke(command, args).then((value) => done({ ok: true, value }),
        (error) => done({ ok: false, error: String(error) }));""", command, {} if args is None else args)


def text(wd, css="body"):
    """The rendered text of the first element matching css, or '' when there is none."""
    return wd.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText : '';", css) or ""


def click_button(wd, label, timeout=30):
    """Clicks the enabled button whose text is `label`, once it exists."""
    wait_for(lambda: wd.execute(
        "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0]);"
        "if (!b || b.disabled) return false; b.click(); return true;", label), timeout, f"the button {label}")


# Sets a form control's value the way typing does, so React sees the change.
SET_VALUE = """
const [css, value] = arguments;
const field = document.querySelector(css);
if (!field || field.disabled) return false;
const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
if (field instanceof HTMLSelectElement && ![...field.options].some((o) => o.value === value && !o.disabled)) return false;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, value);
field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
return true;
"""

# The workspace's prompt dialog (a title, one field, "Confirmar").
PROMPT = "form.prompt-dialog:not(.discount-dialog)"


def set_value(wd, css, value, what):
    wait_for(lambda: wd.execute(SET_VALUE, css, value), 30, what)


def texts(wd, css):
    return [squash(t) for t in wd.execute(
        "return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText);", css)]


def answer_prompt(wd, title, value, secret=False):
    """Waits for the prompt titled `title`, types `value` in its field and confirms."""
    wait_for(lambda: squash(text(wd, f"{PROMPT} #prompt-title")) == title, 30, f"the prompt {title!r}")
    kind = wd.execute(f"return document.querySelector('{PROMPT} input')?.type")
    if secret:
        check(kind == "password", f"the PIN's digits are hidden (input type {kind})")
    set_value(wd, f"{PROMPT} input", value, f"the field of {title!r}")
    click_button(wd, "Confirmar")


# Picks an option of the index-th <select> the way a user does, so React sees the change.
PICK_SETUP_OPTION = """
const [index, value] = arguments;
const select = document.querySelectorAll('select')[index];
if (!select || select.disabled || ![...select.options].some((o) => o.value === value && !o.disabled)) return false;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
select.dispatchEvent(new Event('change', { bubbles: true }));
return true;
"""


def erp_read(erp, path):
    """An ERP record through its API, logged in as the demo operator (the state lists no payments)."""
    email, password = ErpSim.login("operador@aurora.demo")
    login = urllib.request.Request(erp.api + "/auth/login", method="POST",
                                   data=json.dumps({"email": email, "password": password}).encode(),
                                   headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(login, timeout=10) as r:
        token = json.loads(r.read())["accessToken"]
    request = urllib.request.Request(erp.api + path, headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(request, timeout=10) as r:
        return json.loads(r.read())


def submit_access_screen(wd, erp, email="operador@aurora.demo"):
    """Fills the access screen (the stand-in's address too, when the screen asks for it) and submits it."""
    email, password = ErpSim.login(email)
    # The page shows its static loading screen before the interface runs: wait for the access screen itself.
    wait_for(lambda: wd.execute("return !!document.querySelector('input[name=email]')"), 60, "the access screen")
    wd.type("input[name=email]", email)
    wd.type("input[name=password]", password)
    if wd.execute("return !!document.querySelector('input[name=apiBaseUrl]')"):
        wd.type("input[name=apiBaseUrl]", erp.api)
    wd.click("button[type=submit]")


def login_and_activate(wd, erp, email="operador@aurora.demo"):
    """The access screen with the stand-in's address, then company, unit and terminal trm-centro-01 on the
    setup screen; returns once the sale workspace shows."""
    submit_access_screen(wd, erp, email)
    wait_for(lambda: "Onde este terminal opera?" in text(wd), 30, "the setup screen")
    for index, value in enumerate(["cmp-aurora", "bu-centro", "trm-centro-01"]):
        wait_for(lambda: wd.execute(PICK_SETUP_OPTION, index, value), 30, f"option {value}")
    click_button(wd, "Ativar este terminal")
    wait_for(lambda: wd.execute("return !!document.querySelector('.pos-nav')"), 60, "the sale workspace")


def open_cash(wd):
    """F4, the opening form with its default warehouse and a change fund, then F3 back to the sale."""
    wd.press(KEY_F4)
    wait_for(lambda: "Abrir caixa" in text(wd, "form.cash-card"), 30, "the cash opening form")
    set_value(wd, "form.cash-card input[name=amount]", "100.00", "the change fund")
    click_button(wd, "Confirmar abertura")
    wait_for(lambda: text(wd, ".cash-card.open"), 30, "the open cash session")
    wd.press(KEY_F3)
    wait_for(lambda: wd.execute("return !!document.querySelector('.sale-layout')"), 30, "the sale view")


# Checks of a desktop flow: each printed as it is made; the flow's main reports those that failed.
FAILURES = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message, flush=True)
    if not condition:
        FAILURES.append(message)


def squash(value):
    """Blanks (the no-break space of "R$ 1,00" included) as single spaces."""
    return " ".join(value.split())


def page_answers(wd, script):
    """The script's answer, or None while the page cannot answer (it is being loaded again)."""
    try:
        return wd.execute(script)
    except AssertionError:
        return None


def configure_before_login(wd, erp, **settings):
    """On the login form: the stand-in's address and `settings` stored in the terminal's configuration as the
    settings panel stores them, then the page loaded again to use them. Answers the save's answer."""
    wait_for(lambda: page_answers(wd, "return !!document.querySelector('input[name=password]')"), 60, "the login form")
    record = wait_for(lambda: invoke(wd, "bootstrap").get("value"), 30, "the bootstrap record")
    configuration = dict(record["configuration"], apiBaseUrl=erp.api, simulatorMode=False, **settings)
    saved = invoke(wd, "save_terminal_configuration", {"configuration": configuration})
    wd.execute("window.__replaced = true; location.reload()")
    wait_for(lambda: page_answers(wd, "return !window.__replaced && !!document.querySelector('input[name=password]')"),
             60, "the login form of the reloaded page")
    return saved


def bind_terminal_offline(wd):
    """A bound terminal with a saved session and an ERP that cannot be reached: the shell opens offline. The
    offline snapshot knows one manager, PIN 12345678 (device settings and the drawer ask for it)."""
    record = wait_for(lambda: invoke(wd, "bootstrap").get("value"), 30, "the bootstrap record")
    configuration = dict(record["configuration"], apiBaseUrl="http://127.0.0.1:9/api",
                         companyId="cmp-aurora", companyName="Aurora", businessUnitId="bu-centro",
                         businessUnitName="Loja Centro", terminalId="trm-centro-01", terminalName="Caixa 01",
                         configuredAt="2026-01-01T00:00:00.000Z", simulatorMode=True, printerMode="SIMULATED")
    saved = invoke(wd, "save_terminal_configuration", {"configuration": configuration})
    check(saved["ok"], f"terminal configuration saved: {saved}")
    session = {"tenantId": "tn-1", "userId": "u-1", "email": "operador@aurora.demo", "userName": "operador",
               "accessExpiresAt": "2099-01-01T00:00:00.000Z", "lastOnlineAt": "2026-01-01T00:00:00.000Z"}
    check(invoke(wd, "save_local_session", {"session": session})["ok"], "local session saved")
    # A manager the terminal knows offline (PIN 12345678): saving printer settings needs the manager's PIN.
    salt = b"0123456789abcdef"
    digest = hashlib.scrypt(b"12345678", salt=salt, n=16384, r=8, p=1, maxmem=64 * 1024 * 1024, dklen=32)
    b64 = lambda raw: base64.urlsafe_b64encode(raw).decode().rstrip("=")  # noqa: E731
    snapshot = {"terminalId": "trm-centro-01", "tenantId": "tn-1", "generatedAt": "2026-12-01T10:00:00Z", "users": [],
                "discountApprovers": [{"id": "mgr-1", "name": "Gerente",
                                       "pinHash": f"scrypt$16384$8$1${b64(salt)}${b64(digest)}"}]}
    stored = invoke(wd, "save_sync_snapshot", {"terminalId": "trm-centro-01", "payloadJson": json.dumps(snapshot)})
    check(stored["ok"], f"offline snapshot with a manager saved: {stored}")
    wd.execute("location.reload()")
    wait_for(lambda: "Modo offline" in text(wd, ".terminal-header"), 60, "the terminal shell (offline)")
