#!/usr/bin/python3
"""Reads the application as a Linux screen reader does, on the AT-SPI bus.

    screen_reader_walk.py --app BUILD/vantrel-studio [--budget SECONDS]

Starts, all of its own: the stand-in community service (seeded with two
assets, a moderator and an upload to review), an X server (Xvfb: the offscreen
platform has no accessibility bridge), a private session bus with the AT-SPI
bus launcher and registry, and the application over the stand-in backend with
a seeded workspace (20 chats, 30 memories, Flows, Scripts, Blocks, Plays, cron
jobs, a Block model profile). Then it goes, with real keys and clicks through
X, to every sidebar section, the community hub and its sheets, every tab of
the Settings window and every editor sheet, and reads what is on the bus.

It fails, one line per finding, on: a focusable control with no name
("unnamed"); a painted view whose drawn items are not on the bus ("no
children"); a drawn state not given ("no state"); a control whose role is not
what it is ("role"); a table cell with neither name nor text ("empty cell");
an output view with no text ("no text"); and a reply or an error shown with no
event a screen reader speaks ("no event"). The last line sums up: controls
seen, unnamed, not exposed (the other findings).

VANTREL_BUS_WALK_VERBOSE=1 prints every control read, per screen.
Needs python3-pyatspi, at-spi2-core, xvfb and dbus (scripts/deps).
"""

import argparse
import json
import os
import secrets
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

CHATS = 20
MEMORIES = 30
FLOWS = 6
SCRIPTS = 3
BLOCKS = 4
PLAYS = 2
CRON_JOBS = 2
# The provider cards of the Chat Model tab.
PROVIDERS = {"OpenAI", "Anthropic", "Google Gemini", "OpenRouter", "Ollama", "LM Studio", "oMLX", "OpenAI Compatible"}
# The segments of the segmented controls on the screens walked.
SEGMENTS = {"Session", "All time", "Summary", "Clusters", "Output", "Script", "Play"}
SCRIPT_OUTPUT = "Hello from script one"
PLAY_OUTPUT = "Play 1 says hello"
ERROR_PROMPT = "/error The stand-in could not answer this one."
ERROR_TEXT = "The stand-in could not answer this one."
REPLY_PROMPT = "Tell me about the garden"

MODERATOR = {"id": "0c2d4e6f-1a3b-4c5d-8e9f-a0b1c2d3e4f5", "email": "reader@example.com", "password": "pw-reader"}


# -- the workspace -------------------------------------------------------------

def workspace():
    chats = []
    for i in range(1, CHATS + 1):
        chats.append({"title": "Chat %d" % i, "logs": [], "messages": [
            {"role": "user", "text": "Question %d" % i, "pending": False, "tools": []},
            {"role": "assistant", "text": "Answer %d" % i, "pending": False, "tools": []}]})
    main = lambda rows: {"main": rows}
    episodes = [{"name": "Memory %d" % i, "content": "Something to keep, number %d." % i}
                for i in range(1, MEMORIES + 1)]
    flows = [{"name": "Flow %d" % i, "purpose": "When it is needed", "procedure": "1. Look\n2. Act", "note": "",
              "enabled": i != 2} for i in range(1, FLOWS + 1)]
    # The stand-in runs nothing: the directive line is what a run prints.
    said = lambda i: SCRIPT_OUTPUT if i == 1 else "Script %d ran" % i
    scripts = [{"script_id": "script-%d" % i, "name": "Script %d" % i, "description": "Prints a line.",
                "code": "# stand-in: stdout %s\nprint(%r)\n" % (said(i), said(i)),
                "run_command": "python3 {script_path}", "timeout": 30, "enabled": True}
               for i in range(1, SCRIPTS + 1)]
    blocks = []
    for i in range(1, BLOCKS + 1):
        block = {"block_id": "block-%d" % i, "scope": "Block %d" % i, "status": "completed" if i == 1 else "planned"}
        if i > 1:
            block["parent_block_id"] = "block-1"
        blocks.append(block)
    programs = [{"name": "Play %d" % i, "source": "output.show(\"Play %d says hello\")\n" % i}
                for i in range(1, PLAYS + 1)]
    jobs = [{"name": "Job %d" % i, "target_type": "script", "target_id": "script-%d" % i,
             "cron_expression": "0 9 * * 1-5", "timezone": "UTC", "enabled": True, "trigger_mode": "schedule",
             "keep_active": False, "args": []} for i in range(1, CRON_JOBS + 1)]
    profile = {"id": "profile-1", "name": "Drafts", "api": "openai", "model": "small-model", "base_url": "",
               "has_api_key": False, "timeout": 60, "max_tokens": 1024, "context_tokens": 8192,
               "temperature": 0.2, "thinking": False}
    return {"chats": chats, "episodes": main(episodes), "flows": main(flows), "scripts": main(scripts),
            "blocks": main(blocks), "programs": main(programs), "cron_jobs": main(jobs),
            "block_model_profiles": [profile]}


def community_seed():
    assets = []
    for key, kind in (("a1", "Flow"), ("a2", "Script")):
        assets.append({"id": key, "owner_id": "someone", "title": "Asset " + key,
                       "description": "Something to share.", "artifact_type": kind, "tags": ["one", "two"],
                       "license": "MIT", "latest_version": "1.0.0",
                       "repository": {"id": "repo-" + key, "slug": "slug-" + key, "title": "Release " + key,
                                      "visibility": "public", "status": "published"}})
    return {"users": [MODERATOR], "profiles": [{"user_id": MODERATOR["id"], "username": "reader"}],
            "moderators": [MODERATOR["id"]], "artifacts": assets,
            "uploads": [{"id": "walk-upload", "title": "An upload to review", "status": "submitted"}]}


# -- the outer process: peers, X server, private bus -----------------------------

class CommunityService:
    def __init__(self):
        self.apikey = "sb_publishable_walk_" + secrets.token_hex(8)
        self.token = secrets.token_hex(16)
        self.process = subprocess.Popen(
            [sys.executable, "-P", os.path.join(SOURCE, "tests/peers/community_service/server.py"),
             "--apikey", self.apikey, "--control-token", self.token],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 15)
        if not ready:
            raise RuntimeError("the stand-in community service did not start")
        self.port = json.loads(self.process.stdout.readline())["port"]
        self.base = "http://127.0.0.1:%d" % self.port

    def control(self, path, body):
        request = urllib.request.Request(self.base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"X-Control-Token": self.token, "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.loads(reply.read() or b"null")

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)


def start_x_server(log):
    """An X server on a free display; a few tries, as another one may take the same number meanwhile."""
    for _ in range(5):
        read, write = os.pipe()
        # Xvfb may write its number more than once, and ends when the pipe is
        # closed by then: the pipe stays open as long as the server runs.
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1440x900x24",
                                   "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                  stderr=log)
        os.close(write)
        server.display_pipe = read
        ready, _, _ = select.select([read], [], [], 15)
        number = os.read(read, 64).decode().strip() if ready else ""
        socket_path = "/tmp/.X11-unix/X" + number
        if number and server.poll() is None and os.path.exists(socket_path):
            return ":" + number, server
        stop(server)
        os.close(read)
    raise RuntimeError("Xvfb did not start")


def stop(process, grace=5):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(grace)


def outer(options):
    scratch = tempfile.mkdtemp(prefix="screen-reader-walk-")
    service = server = None
    try:
        for folder in ("config/Vantrel", "data", "cache", "home", "runtime", "tmp"):
            os.makedirs(os.path.join(scratch, folder), mode=0o700, exist_ok=True)
        with open(os.path.join(scratch, "config/Vantrel/Vantrel Studio.conf"), "w") as settings:
            # A chat model named: the composer sends only then.
            settings.write("[General]\npythonPath=/usr/bin/python3\nbackendSource=%s\nllmModel=walk-model\n"
                           % os.path.join(SOURCE, "backend"))
        # Links the app opens (a verification page, help) go nowhere.
        os.makedirs(os.path.join(scratch, "bin"))
        for opener in ("xdg-open", "x-www-browser"):
            path = os.path.join(scratch, "bin", opener)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(path, 0o755)
        seed = os.path.join(scratch, "seed.json")
        with open(seed, "w") as f:
            json.dump(workspace(), f)
        service = CommunityService()
        service.control("/__control/seed", community_seed())
        display, server = start_x_server(sys.stderr)
        print("X server on %s" % display, flush=True)

        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith(("VANTREL_STANDIN_", "DBUS_", "AT_SPI_", "QT_"))
                       and k not in ("RAG_BACKEND_SRC", "RAG_DATA_DIR", "PYTHONPATH", "WAYLAND_DISPLAY")}
        environment.update({
            "DISPLAY": display, "HOME": os.path.join(scratch, "home"),
            "XDG_CONFIG_HOME": os.path.join(scratch, "config"), "XDG_DATA_HOME": os.path.join(scratch, "data"),
            "XDG_CACHE_HOME": os.path.join(scratch, "cache"), "XDG_RUNTIME_DIR": os.path.join(scratch, "runtime"),
            "TMPDIR": os.path.join(scratch, "tmp"), "BROWSER": "true",
            "PATH": os.path.join(scratch, "bin") + os.pathsep + os.environ.get("PATH", ""),
            "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0", "ASAN_OPTIONS": "detect_leaks=0", "PYTHONDONTWRITEBYTECODE": "1",
            "VANTREL_STANDIN_SEED": seed,
            "VANTREL_COMMUNITY_URL": service.base, "VANTREL_COMMUNITY_KEY": service.apikey,
            "VANTREL_BUS_WALK_CONTROL": json.dumps({"base": service.base, "token": service.token}),
        })
        command = ["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__), "--inner",
                   "--app", options.app, "--budget", str(options.budget)]
        try:
            return subprocess.run(command, env=environment, timeout=options.budget + 60).returncode
        except subprocess.TimeoutExpired:
            print("FAIL: the walk did not end within %d seconds" % (options.budget + 60))
            return 1
    finally:
        if server:
            stop(server)
            os.close(server.display_pipe)
        if service:
            service.stop()
        shutil.rmtree(scratch, ignore_errors=True)


# -- the inner process: on the private bus ---------------------------------------

class Findings:
    KINDS = ("unnamed", "no children", "no state", "role", "empty cell", "no text", "no event", "not reached")

    def __init__(self):
        self.lines = {kind: [] for kind in self.KINDS}
        self.controls = set()
        self.cells = 0

    def add(self, kind, text):
        line = "%s: %s" % (kind, text)
        if line not in self.lines[kind]:
            self.lines[kind].append(line)
            print(line, flush=True)

    def count(self, kind):
        return len(self.lines[kind])

    def total(self):
        return sum(len(v) for v in self.lines.values())

    def not_exposed(self):
        return sum(len(v) for k, v in self.lines.items() if k not in ("unnamed", "not reached"))


def inner(options):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    import pyatspi

    verbose = os.environ.get("VANTREL_BUS_WALK_VERBOSE") == "1"
    control = json.loads(os.environ["VANTREL_BUS_WALK_CONTROL"])
    started = time.monotonic()
    deadline = started + options.budget
    findings = Findings()
    children = []

    def log(text):
        if verbose:
            print("  " + text, flush=True)

    def left():
        return deadline - time.monotonic()

    def pump():
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def until(condition, seconds, what=None):
        """Polls `condition` (pumping bus events) until it is true or `seconds` pass."""
        end = min(time.monotonic() + seconds, deadline)
        while True:
            pump()
            try:
                value = condition()
            except Exception:
                value = None
            if value:
                return value
            if time.monotonic() >= end:
                if what:
                    findings.add("not reached", what)
                return None
            time.sleep(0.2)

    def name_has_owner(name):
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                              "--object-path", "/org/freedesktop/DBus",
                              "--method", "org.freedesktop.DBus.NameHasOwner", name],
                             capture_output=True, text=True)
        return "true" in out.stdout

    # The accessibility bus, started here (it starts the registry on demand).
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL)
    children.append(launcher)
    try:
        if not until(lambda: name_has_owner("org.a11y.Bus"), 15):
            print("FAIL: the AT-SPI bus launcher did not start")
            return 1
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                        "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                        "<true>"], capture_output=True)
        keyring = shutil.which("gnome-keyring-daemon")
        if keyring:
            subprocess.run([keyring, "--unlock", "--components=secrets"], input=b"walk-only-pass",
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        app_process = subprocess.Popen([options.app], stdout=subprocess.DEVNULL)
        children.append(app_process)

        Atspi.set_timeout(3000, 15000)
        desktop = pyatspi.Registry.getDesktop(0)

        def app_root():
            for i in range(desktop.childCount):
                node = desktop.getChildAtIndex(i)
                if node is not None and node.get_process_id() == app_process.pid:
                    return node
            return None

        def return_code():
            return walk_app(app_root, until, findings, log, pyatspi, Atspi, control, app_process, left)

        root = until(app_root, 60)
        if not root:
            print("FAIL: the application never appeared on the AT-SPI bus")
            return 1
        try:
            return_code()
        except TimeUp:
            findings.add("not reached", "the walk ran out of its %d seconds" % options.budget)
    finally:
        for child in reversed(children):
            stop(child)

    seconds = time.monotonic() - started
    print("screen reader walk: %d controls seen, %d unnamed, %d not exposed (%d without children, %d without "
          "state, %d with a wrong role, %d empty cells, %d without text, %d without event), %d table cells read, "
          "%d steps not reached, %.0f s"
          % (len(findings.controls), findings.count("unnamed"), findings.not_exposed(), findings.count("no children"),
             findings.count("no state"), findings.count("role"), findings.count("empty cell"),
             findings.count("no text"), findings.count("no event"), findings.cells, findings.count("not reached"),
             seconds), flush=True)
    return 0 if findings.total() == 0 else 1


class TimeUp(Exception):
    pass


def walk_app(app_root, until, findings, log, pyatspi, Atspi, control, app_process, left):
    R = pyatspi

    # -- reading ---------------------------------------------------------------

    def safe(call, default=None):
        try:
            return call()
        except Exception:
            return default

    def role_name(node):
        return safe(node.getRoleName, "?")

    def states(node):
        return safe(node.getState)

    def has(node, state):
        s = states(node)
        return bool(s and s.contains(state))

    def text_of(node):
        text = safe(node.queryText)
        if not text:
            return ""
        return safe(lambda: text.getText(0, -1), "") or ""

    def label_of(node):
        name = safe(lambda: node.name, "") or ""
        if name.strip():
            return name
        # Read-only text is read by its content.
        if not has(node, R.STATE_EDITABLE) and safe(node.getRole) in (R.ROLE_LABEL, R.ROLE_STATIC, R.ROLE_PARAGRAPH,
                                                                       R.ROLE_DOCUMENT_TEXT, R.ROLE_TEXT):
            content = text_of(node)
            if content.strip():
                return content[:60]
        for relation in safe(node.getRelationSet, []) or []:
            if relation.getRelationType() == R.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    target = relation.getTarget(i)
                    if target and (safe(lambda: target.name, "") or text_of(target)).strip():
                        return safe(lambda: target.name, "") or text_of(target)
        return ""

    def kids(node):
        count = safe(lambda: node.childCount, 0) or 0
        out = []
        for i in range(min(count, 2000)):
            child = safe(lambda: node.getChildAtIndex(i))
            if child is not None:
                out.append(child)
        return out

    def shown(node):
        s = states(node)
        return bool(s and s.contains(R.STATE_SHOWING) and s.contains(R.STATE_VISIBLE))

    def describe(node):
        name = safe(lambda: node.name, "") or ""
        return "%s%s" % (role_name(node), (" '%s'" % name[:40]) if name else "")

    def tree(node, path="", depth=0):
        """Every shown node under `node` with a readable path, depth first."""
        if left() <= 0:
            raise TimeUp()
        here = path + " > " + describe(node) if path else describe(node)
        yield node, here
        if depth > 40:
            return
        for child in kids(node):
            if shown(child):
                yield from tree(child, here, depth + 1)

    def short(path):
        """The window, then the last named step and what follows it."""
        steps = path.split(" > ")
        if len(steps) <= 3:
            return path
        named = [i for i, step in enumerate(steps[1:-1], 1) if "'" in step]
        start = named[-1] if named else len(steps) - 2
        return " > ".join([steps[0], "…"] + steps[start:])

    def windows():
        root = app_root()
        return [w for w in kids(root) if shown(w)] if root else []

    def window_named(title):
        for w in windows():
            if (safe(lambda: w.name, "") or "") == title:
                return w
        return None

    def main_window():
        for w in kids(app_root()):
            if (safe(lambda: w.name, "") or "").startswith("Vantrel Studio"):
                return w
        return None

    def find(root, predicate):
        if root is None:
            return None
        for node, _ in tree(root):
            if safe(lambda: predicate(node), False):
                return node
        return None

    def find_all(root, predicate):
        if root is None:
            return []
        return [(node, path) for node, path in tree(root) if safe(lambda: predicate(node), False)]

    def named(name, roles=None):
        def match(node):
            if (safe(lambda: node.name, "") or "") != name:
                return False
            return roles is None or safe(node.getRole) in roles
        return match

    # -- acting: real keys and clicks through X ----------------------------------

    def click(node):
        component = safe(node.queryComponent)
        if not component:
            return False
        x, y, w, h = component.getExtents(R.DESKTOP_COORDS)
        if w <= 0 or h <= 0:
            return False
        R.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")
        return True

    def click_at(node, dx, dy):
        x, y, w, h = node.queryComponent().getExtents(R.DESKTOP_COORDS)
        R.Registry.generateMouseEvent(x + dx, y + dy, "b1c")

    def key(keysym):
        R.Registry.generateKeyboardEvent(keysym, None, R.KEY_SYM)

    def type_text(text):
        R.Registry.generateKeyboardEvent(0, text, R.KEY_STRING)

    def chord(mask, keysym):
        R.Registry.generateKeyboardEvent(mask, None, Atspi.KeySynthType.LOCKMODIFIERS)
        key(keysym)
        R.Registry.generateKeyboardEvent(mask, None, Atspi.KeySynthType.UNLOCKMODIFIERS)

    RETURN, ESCAPE, TAB, COMMA, F10, DOWN = 0xff0d, 0xff1b, 0xff09, 0x2c, 0xffc7, 0xff54
    SHIFT, CONTROL = 1 << 0, 1 << 2

    def press(root, name, roles=(R.ROLE_PUSH_BUTTON,), seconds=10, what=None):
        node = until(lambda: find(root() if callable(root) else root, lambda n: named(name, roles)(n)
                                  and has(n, R.STATE_SENSITIVE)), seconds, what or "a button named '%s'" % name)
        if node:
            click(node)
        return node

    # -- the checks ---------------------------------------------------------------

    def audit(root, where):
        """Every focusable control named; every table cell given a name or text; windows
        have a window's role."""
        if root is None:
            return
        log("-- %s" % where)
        for node, path in tree(root):
            role = safe(node.getRole)
            if has(node, R.STATE_FOCUSABLE):
                findings.controls.add(path)
                label = label_of(node)
                log("%s%s" % (path, "" if label else "   <- no name"))
                if not label.strip():
                    findings.add("unnamed", "%s role=%s%s" % (short(path), role_name(node), neighbour(node)))
            if role in (R.ROLE_TABLE, R.ROLE_TREE_TABLE):
                audit_table(node, path)

    def neighbour(node):
        """What is drawn beside an unnamed control, to tell which one it is."""
        parent = safe(lambda: node.parent)
        index = safe(node.getIndexInParent, -1)
        if parent is None or index < 0:
            return ""
        for i in range(index - 1, max(-1, index - 4), -1):
            before = safe(lambda: parent.getChildAtIndex(i))
            name = (safe(lambda: before.name, "") or "") if before is not None else ""
            if name.strip():
                return " (after '%s')" % name[:40]
        return " (in %s)" % describe(parent)

    def audit_table(table, path):
        interface = safe(table.queryTable)
        if not interface:
            return
        title = safe(lambda: table.name, "") or short(path)
        rows, columns = safe(lambda: interface.nRows, 0), safe(lambda: interface.nColumns, 0)
        for r in range(min(rows, 40)):
            for c in range(columns):
                cell = safe(lambda: interface.getAccessibleAt(r, c))
                if cell is None:
                    continue
                findings.cells += 1
                if not (label_of(cell).strip() or text_of(cell).strip() or has(cell, R.STATE_CHECKABLE)):
                    findings.add("empty cell", "%s row %d col %d" % (title, r + 1, c + 1))

    def audit_windows(where):
        for window in windows():
            role = safe(window.getRole)
            if role not in (R.ROLE_FRAME, R.ROLE_WINDOW, R.ROLE_DIALOG, R.ROLE_ALERT, R.ROLE_FILE_CHOOSER):
                findings.add("role", "window '%s' is a %s" % (safe(lambda: window.name, ""), role_name(window)))
            audit(window, where)

    def expect_state(node, what, state, wanted=True):
        if node is None:
            findings.add("no state", "%s (not on the bus)" % what)
            return
        if has(node, state) != wanted:
            findings.add("no state", "%s: %s without %s" % (what, describe(node),
                                                              Atspi.StateType(state).value_nick
                                                              if hasattr(Atspi.StateType(state), "value_nick")
                                                              else state))

    # Events a screen reader speaks: announcements, alerts shown, text put in a
    # live region, and names or descriptions changed on what is shown.
    events = []

    def on_event(event):
        try:
            source = event.source
            events.append((event.type, safe(lambda: source.name, "") or "", safe(source.getRole),
                           str(event.any_data) if event.any_data is not None else "", text_of(source)[:500],
                           safe(lambda: event.detail1, 0)))
        except Exception:
            pass

    spoken_types = ["object:announcement", "object:state-changed:showing", "object:text-changed:insert",
                    "object:property-change:accessible-name", "object:property-change:accessible-description",
                    "window:create", "object:children-changed:add", "object:state-changed:focused"]
    R.Registry.registerEventListener(on_event, *spoken_types)

    def spoken(fragment, since):
        """A notification, named by the text, told to be showing: what Orca reads out
        of a text that appears where the keyboard is not."""
        for kind, name, role, data, text, detail1 in events[since:]:
            if kind == "object:state-changed:showing" and detail1 == 1 and role == R.ROLE_NOTIFICATION \
                    and fragment in name:
                return True
        return False

    def expect_event(fragment, since, what, seconds=8):
        if not until(lambda: spoken(fragment, since), seconds):
            heard = ["%s %d '%s'" % (kind, detail1, name[:50])
                     for kind, name, role, data, text, detail1 in events[since:]
                     if role in (R.ROLE_ALERT, R.ROLE_NOTIFICATION)]
            findings.add("no event", "%s: no notification '%s' shown%s"
                         % (what, fragment, (" (heard: %s)" % "; ".join(heard[:4])) if heard else ""))

    def focused_item(since):
        """The menu item the keyboard is on, as the last focus event since `since` tells."""
        for kind, name, role, data, text, detail1 in reversed(events[since:]):
            if kind == "object:state-changed:focused" and detail1 == 1:
                return name if role == R.ROLE_MENU_ITEM else None
        return None

    def choose_from_menu(open_menu, label, what):
        """Opens a popup menu (not a window on the bus: it is read by the focus on its
        items), moves down it with the arrow key to `label`, takes it with Return."""
        since = len(events)
        open_menu()
        for _ in range(8):
            mark = len(events)
            key(DOWN)
            item = until(lambda: focused_item(mark), 3)
            if item is None:
                break
            if item == label:
                key(RETURN)
                return True
        findings.add("not reached", "%s (the menu read: %s)" % (what, [
            name for kind, name, role, data, text, detail1 in events[since:]
            if kind == "object:state-changed:focused" and detail1 == 1][:8]))
        return False

    def output_text(root, fragment, name=None):
        """A read-only text view whose Text interface holds `fragment`."""
        return find(root, lambda n: safe(n.getRole) == R.ROLE_TEXT and not has(n, R.STATE_EDITABLE)
                    and (name is None or (safe(lambda: n.name, "") or "") == name) and fragment in text_of(n))

    def on_bus(root, fragment):
        def match(node):
            name = safe(lambda: node.name, "") or ""
            return fragment in name or (not name and fragment in text_of(node))
        return find(root, match)

    # -- the walk -------------------------------------------------------------------

    window = until(main_window, 60, "the main window")
    if not window:
        return
    sidebar_button = lambda title: find(main_window(), named(title, (R.ROLE_PUSH_BUTTON,)))
    if not until(lambda: sidebar_button("Chat 20") or sidebar_button("Chat 1"), 90, "the seeded chats in the sidebar"):
        return

    def section(title, loaded, seconds=8):
        node = until(lambda: sidebar_button(title), 10, "sidebar row '%s'" % title)
        if not node:
            return False
        began = time.monotonic()
        click(node)
        if not until(lambda: has(node, R.STATE_SELECTED), 3):
            # Once more, in case the click came while the window was busy.
            click(node)
            until(lambda: has(node, R.STATE_SELECTED), 3)
        if callable(loaded):
            ok = until(loaded, seconds, "%s: what it loads" % title)
        else:
            ok = not loaded or until(lambda: on_bus(main_window(), loaded), seconds,
                                     "%s: '%s' on the bus" % (title, loaded))
        if not ok:
            for node, path in tree(main_window()):
                if "Sidebar" not in path:
                    log("   seen: %s" % path)
        audit_windows(title)
        check_segments(title)
        print("  %s read in %.1f s (%.0f s left)" % (title, time.monotonic() - began, left()), flush=True)
        return bool(ok)

    def check_segments(where):
        """Segmented controls read as a set of radio buttons or page tabs."""
        for node, path in find_all(main_window(), lambda n: (safe(lambda: n.name, "") or "") in SEGMENTS
                                   and has(n, R.STATE_FOCUSABLE)):
            if safe(node.getRole) not in (R.ROLE_RADIO_BUTTON, R.ROLE_PAGE_TAB):
                findings.add("role", "%s: segment '%s' is a %s" % (where, safe(lambda: node.name, ""),
                                                                   role_name(node)))

    def close_sheet(title):
        key(ESCAPE)
        until(lambda: window_named(title) is None, 5, "'%s' closed by Escape" % title)

    def sheet(opener_root, opener, title, roles=(R.ROLE_PUSH_BUTTON,)):
        if not press(opener_root, opener, roles):
            return None
        node = until(lambda: window_named(title), 10, "the sheet '%s'" % title)
        if node:
            audit(node, title)
        return node

    # Chat: a reply and an error row are spoken.
    section("Chat 1", None)
    composer = find(main_window(), lambda n: safe(n.getRole) == R.ROLE_TEXT and has(n, R.STATE_EDITABLE)
                    and has(n, R.STATE_FOCUSABLE) and has(n, R.STATE_MULTI_LINE))
    if composer:
        click(composer)
        until(lambda: has(composer, R.STATE_FOCUSED), 5)
        since = len(events)
        type_text(REPLY_PROMPT)
        key(RETURN)
        expect_event("garden", since, "a reply", seconds=10)
        click(composer)
        since = len(events)
        type_text(ERROR_PROMPT)
        key(RETURN)
        expect_event(ERROR_TEXT, since, "an error row", seconds=8)
    else:
        findings.add("not reached", "the chat composer")

    # Every sidebar section, each once it shows what the workspace gives it.
    section("Prompt Library", None)
    if sheet(main_window, "New Prompt", "New Prompt"):
        close_sheet("New Prompt")

    section("Flows", "Flow 1")
    flows_table = find(main_window(), lambda n: safe(n.getRole) == R.ROLE_TABLE and on_bus(n, "Flow 1"))
    if flows_table:
        cell = find(flows_table, lambda n: safe(n.getRole) == R.ROLE_TABLE_CELL
                    and (safe(lambda: n.name, "") or text_of(n)).startswith("Flow 2"))
        row_texts = []
        interface = safe(flows_table.queryTable)
        if cell and interface:
            row = safe(lambda: interface.getRowAtIndex(cell.getIndexInParent()), -1)
            for c in range(safe(lambda: interface.nColumns, 0)):
                other = safe(lambda: interface.getAccessibleAt(row, c))
                if other is not None:
                    row_texts.append((label_of(other) + " " + text_of(other)).lower())
                    if not has(other, R.STATE_ENABLED):
                        row_texts.append("disabled")
        if not any("disabled" in t or "off" == t.strip() for t in row_texts):
            findings.add("no state", "Flows: the disabled 'Flow 2' reads as enabled (%s)" % " | ".join(row_texts))
    if sheet(main_window, "New Flow", "New Flow"):
        close_sheet("New Flow")

    section("Spaces", None)

    section("Blocks", None)
    if not until(lambda: on_bus(main_window(), "Block 2"), 10):
        diagram = find(main_window(), named("Blocks diagram"))
        hidden = [describe(c) for c in kids(diagram)] if diagram is not None else []
        if any("Block 2" in h for h in hidden):
            findings.add("no state", "Blocks diagram: its cards are children but not given as showing and visible "
                         "(%s)" % ", ".join(hidden[:4]))
        else:
            findings.add("no children", "Blocks diagram: no card on the bus ('Block 2' is drawn)")

    if section("Scripts", "Script 1"):
        scripts_table = find(main_window(), lambda n: safe(n.getRole) == R.ROLE_TABLE and on_bus(n, "Script 1"))
        if scripts_table:
            table = safe(scripts_table.queryTable)
            cells = [safe(lambda: table.getAccessibleAt(0, c)) for c in range(safe(lambda: table.nColumns, 0))]
            switch = next((c for c in cells if c is not None and label_of(c).startswith("Enable")), None)
            if switch is None or not has(switch, R.STATE_CHECKED):
                findings.add("no state", "Scripts: the Enabled switch of the enabled 'Script 1' is not given as "
                             "checked (%s)" % (describe(switch) if switch is not None else "no such cell"))
            first = find(scripts_table, lambda n: (safe(lambda: n.name, "") or text_of(n)).startswith("Script 1"))
            if first:
                # Run from the row's menu, opened with the keys.
                click(first)
                until(lambda: has(scripts_table, R.STATE_FOCUSED) or has(first, R.STATE_FOCUSED)
                      or has(first, R.STATE_SELECTED), 3)
                if choose_from_menu(lambda: chord(SHIFT, F10), "Run Script",
                                    "the row menu's 'Run Script' (Shift+F10 on 'Script 1')"):
                    result = until(lambda: next((w for w in windows() if output_text(w, SCRIPT_OUTPUT)), None), 25)
                    if result is None:
                        seen = [text_of(n)[:60] for w in windows() for n, _ in find_all(
                            w, lambda n: safe(n.getRole) == R.ROLE_TEXT and not has(n, R.STATE_EDITABLE))]
                        findings.add("no text", "Script output (PlainTextOutputView): '%s' is drawn, not in the "
                                     "Text interface (read: %s)" % (SCRIPT_OUTPUT, seen or "no output view"))
                    else:
                        log("script output read: %r" % text_of(output_text(result, SCRIPT_OUTPUT)))
                        audit(result, "Script output")
                        click(result)
                        key(ESCAPE)
                        until(lambda: not any(output_text(w, SCRIPT_OUTPUT) for w in windows()), 5,
                              "the script's result closed by Escape")
                click(first)
                until(lambda: has(first, R.STATE_FOCUSED) or has(first, R.STATE_SELECTED), 3)
                key(RETURN)
                editor = until(lambda: window_named("Edit Script"), 10, "the sheet 'Edit Script' (Return on a row)")
                if editor:
                    audit(editor, "Edit Script")
                    close_sheet("Edit Script")

    def table_with_rows(rows):
        def check():
            for node, _ in find_all(main_window(), lambda n: safe(n.getRole) == R.ROLE_TABLE):
                if safe(lambda: node.queryTable().nRows, 0) >= rows:
                    return node
            return None
        return check

    if section("Cron Jobs", table_with_rows(CRON_JOBS)):
        # Run a job now from its row's menu (Shift+F10), then read its result.
        jobs_table = table_with_rows(CRON_JOBS)()
        job = find(jobs_table, lambda n: safe(n.getRole) == R.ROLE_TABLE_CELL
                   and (safe(lambda: n.name, "") or text_of(n)).startswith("Job 1")) if jobs_table else None
        if job:
            click(job)
            until(lambda: has(job, R.STATE_SELECTED) or has(jobs_table, R.STATE_FOCUSED), 3)
            if choose_from_menu(lambda: chord(SHIFT, F10), "Run Now", "the row menu's 'Run Now' (Shift+F10 on 'Job 1')"):
                result = until(lambda: next((w for w in windows()
                                             if (safe(lambda: w.name, "") or "").startswith("Run Result")), None), 25,
                               "the cron job's run result")
                if result is not None:
                    if not until(lambda: output_text(result, SCRIPT_OUTPUT), 10):
                        seen = [text_of(n)[:60] for n, _ in find_all(
                            result, lambda n: safe(n.getRole) == R.ROLE_TEXT and not has(n, R.STATE_EDITABLE))]
                        findings.add("no text", "cron run result (PlainTextOutputView): '%s' is drawn, not in the "
                                     "Text interface (read: %s)" % (SCRIPT_OUTPUT, seen or "no output view"))
                    audit(result, "cron run result")
                    click(result)
                    key(ESCAPE)
                    until(lambda: not any((safe(lambda: w.name, "") or "").startswith("Run Result")
                                          for w in windows()), 5, "the cron run result closed by Escape")
        else:
            findings.add("not reached", "the cron job row 'Job 1'")
        if sheet(main_window, "New Cron Job", "New Cron Job"):
            close_sheet("New Cron Job")

    if section("Plays", lambda: find(main_window(), named("Open (%d)" % PLAYS))):
        # Open a saved Play from the Open menu, run it, read its output.
        opener = find(main_window(), named("Open (%d)" % PLAYS))
        if opener and choose_from_menu(lambda: click(opener), "Play 1", "the Open menu's 'Play 1'"):
            until(lambda: find(main_window(), lambda n: (safe(lambda: n.name, "") or "") == "Play editor"
                               and PLAY_OUTPUT in text_of(n)), 8, "the Play editor holding 'Play 1'")
            if press(main_window, "Run"):
                # The pane shows the trace of the run; its output is the other segment.
                until(lambda: find(main_window(), named("Completed")), 25, "the Play run completed")
                press(main_window, "Output", (R.ROLE_RADIO_BUTTON, R.ROLE_PAGE_TAB))
                if not until(lambda: output_text(main_window(), PLAY_OUTPUT), 10):
                    seen = [text_of(n)[:60] for n, _ in find_all(
                        main_window(), lambda n: safe(n.getRole) == R.ROLE_TEXT and not has(n, R.STATE_EDITABLE))]
                    findings.add("no text", "Play output (PlainTextOutputView): '%s' is drawn, not in the "
                                 "Text interface (read: %s)" % (PLAY_OUTPUT, seen or "no output view"))
                audit_windows("Play output")

    if section("Memories", "Memory 1"):
        cards = find_all(main_window(), lambda n: (safe(lambda: n.name, "") or "").startswith("Memory 1")
                         and has(n, R.STATE_FOCUSABLE))
        for card, path in cards[:1]:
            role = safe(card.getRole)
            if role == R.ROLE_CHECK_BOX or not has(card, R.STATE_EXPANDABLE):
                findings.add("role", "memory card '%s' is a %s%s, not a disclosure button that expands"
                             % (safe(lambda: card.name, "")[:30], role_name(card),
                                "" if has(card, R.STATE_EXPANDABLE) else " without 'expandable'"))
        if sheet(main_window, "Add Memory", "Add memory"):
            close_sheet("Add memory")

    section("Search", None)
    section("Status", None)
    section("Dashboard", None)
    section("Channels", None)
    section("Stacks", None)
    section("Logs", None)


    # The community hub: its grid, its filters, its sheets.
    if section("Community", lambda: find(main_window(), lambda n: (safe(lambda: n.name, "") or "")
                                         .startswith("All assets 2")), seconds=20):
        grid = find(main_window(), named("Community assets"))
        if grid is None:
            findings.add("no children", "CommunityAssetGrid: not on the bus")
        elif len(kids(grid)) < 2 or not find(grid, lambda n: (safe(lambda: n.name, "") or "").startswith("Asset a")):
            findings.add("no children", "CommunityAssetGrid: 2 assets drawn, %d children on the bus" % len(kids(grid)))
        tabs = find_all(main_window(), lambda n: (safe(lambda: n.name, "") or "").startswith("All assets"))
        if tabs:
            tab = tabs[0][0]
            if not (has(tab, R.STATE_SELECTED) or has(tab, R.STATE_CHECKED)):
                findings.add("no state", "the active hub filter '%s' is neither selected nor checked"
                             % safe(lambda: tab.name, ""))
        else:
            findings.add("not reached", "the hub's filter 'All assets'")
        if grid is not None:
            click_at(grid, 60, 40)
            detail = until(lambda: next((w for w in windows() if w.getRole() == R.ROLE_DIALOG), None), 8,
                           "the asset detail sheet")
            if detail:
                audit(detail, "asset detail")
                key(ESCAPE)
                until(lambda: not any(w.getRole() == R.ROLE_DIALOG for w in windows()), 5)
        # A load failure is spoken.
        since = len(events)
        urllib_control(control, "/__control/script",
                       {"method": "GET", "path": "/rest/v1/community_artifacts", "status": 500, "times": 3,
                        "json": {"message": "The catalog is down for the walk."}})
        press(main_window, "Refresh community catalog")
        expect_event("catalog is down", since, "hub load failure", seconds=10)
        urllib_control(control, "/__control/clear_scripts", {})
        press(main_window, "Refresh community catalog")
        # The account sheet, then signed in as a moderator with the keys.
        account = sheet(main_window, "Sign in", "Welcome back")
        if account:
            email = find(account, named("Email address", (R.ROLE_TEXT,)))
            password = find(account, named("Password", (R.ROLE_PASSWORD_TEXT,)))
            if email and password:
                click(email)
                until(lambda: has(email, R.STATE_FOCUSED), 5)
                type_text(MODERATOR["email"])
                # Keys arrive in their own time: the next click waits for them.
                until(lambda: text_of(email) == MODERATOR["email"], 5)
                click(password)
                until(lambda: has(password, R.STATE_FOCUSED), 5)
                type_text(MODERATOR["password"])
                until(lambda: len(text_of(password)) == len(MODERATOR["password"]), 5)
                press(account, "Sign in")
            if not until(lambda: window_named("Welcome back") is None, 10,
                         "signed in from the account sheet (the email field reads '%s')"
                         % (text_of(email) if email else "")):
                close_sheet("Welcome back")
        if press(main_window, "Review queue", seconds=10):
            until(lambda: find(main_window(), named("Browse assets", (R.ROLE_PUSH_BUTTON,))), 10,
                  "the review queue")
            audit_windows("review queue")
            press(main_window, "Browse assets")
        if press(main_window, "Upload from Workspace", seconds=5):
            upload = until(lambda: next((w for w in windows() if w.getRole() == R.ROLE_DIALOG), None), 10,
                           "the upload sheet")
            if upload:
                until(lambda: find(upload, lambda n: safe(n.getRole) == R.ROLE_TABLE or
                                   (safe(lambda: n.name, "") or "") == "Workspace items"), 8)
                audit(upload, "upload")
                key(ESCAPE)
                until(lambda: not any(w.getRole() == R.ROLE_DIALOG for w in windows()), 5, "the upload sheet closed")

    # The Settings window and each of its tabs.
    click(main_window())
    chord(CONTROL, COMMA)
    settings = until(lambda: window_named("Settings"), 10, "the Settings window (Ctrl+,)")
    if settings:
        for title in ("Chat Model", "Block Models", "Flow Model", "Context Model", "Trimmer Model", "System Prompt",
                      "Embedding Model", "Reranking Model", "MCP Tools", "Tunnel", "Advanced"):
            row = until(lambda: find(window_named("Settings"), named(title, (R.ROLE_PUSH_BUTTON,))), 5,
                        "Settings row '%s'" % title)
            if not row:
                continue
            click(row)
            until(lambda: has(row, R.STATE_SELECTED), 5)
            if title == "MCP Tools":
                until(lambda: find(window_named("Settings"), lambda n: safe(n.getRole) == R.ROLE_CHECK_BOX
                                   and "tools" in (safe(lambda: n.name, "") or "")), 15)
                names = [safe(lambda: n.name, "") for n, _ in find_all(
                    window_named("Settings"), lambda n: safe(n.getRole) in (R.ROLE_CHECK_BOX, R.ROLE_TOGGLE_BUTTON))]
                generic = [n for n in names if n in ("Enabled", "Disabled")]
                if len(generic) > 1:
                    findings.add("unnamed", "MCP Tools: %d switches named only '%s'" % (len(generic), generic[0]))
            if title == "Chat Model":
                cards = find_all(window_named("Settings"), lambda n: has(n, R.STATE_FOCUSABLE)
                                 and safe(n.getRole) in (R.ROLE_PUSH_BUTTON, R.ROLE_RADIO_BUTTON, R.ROLE_TOGGLE_BUTTON)
                                 and (safe(lambda: n.name, "") or "") in PROVIDERS)
                if cards and not any(has(c, R.STATE_SELECTED) or has(c, R.STATE_CHECKED) for c, _ in cards):
                    findings.add("no state", "Chat Model: no provider card is given as selected (%s)"
                                 % ", ".join(safe(lambda: c.name, "") for c, _ in cards))
            audit_windows("Settings: " + title)
            if title == "Block Models":
                if sheet(window_named("Settings"), "New profile", "New Block model profile"):
                    close_sheet("New Block model profile")
            if title == "MCP Tools":
                if press(window_named("Settings"), "Add MCP Server"):
                    # The editor opens in the tab, with its own Enabled switch.
                    if until(lambda: find(window_named("Settings"), named("Enabled", (R.ROLE_CHECK_BOX,))), 8,
                             "the MCP server editor"):
                        audit_windows("MCP server editor")
        settings_window = window_named("Settings")
        if settings_window is not None:
            click(settings_window)
            key(ESCAPE)


def urllib_control(control, path, body):
    request = urllib.request.Request(control["base"] + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"X-Control-Token": control["token"], "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            reply.read()
    except Exception as error:
        print("control %s failed: %s" % (path, error))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--budget", type=int, default=420)
    parser.add_argument("--inner", action="store_true")
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    return inner(options) if options.inner else outer(options)


if __name__ == "__main__":
    sys.exit(main())
