"""The stand-in backend's HTTP server and process lifecycle.

Started as `python3 -P -m vantrel_studio --gui-server`:
- reads its bearer token from RAG_GUI_TOKEN (refuses to start without one);
- keeps its data in SQLite under RAG_DATA_DIR, or, when that variable is not
  set, under "~/.quor-vallent/data" (the folder the application names); a
  folder it creates is readable by its owner only. A lock file there keeps a
  second backend off the same folder: that one exits with status 3 and says
  why on standard error;
- listens on 127.0.0.1 on a free port and prints {"event":"ready","port":N}
  and a line feed on standard output;
- runs until its standard input reaches end of file, or SIGTERM/SIGINT.
  (Started with standard input on /dev/null it therefore stops at once.)

Every request needs "Authorization: Bearer <token>"; others get 401.

Misbehaviour switches, environment variables for the tests of whatever
launches the backend:
  VANTREL_STANDIN_NO_READY=1        never print the readiness line
  VANTREL_STANDIN_SPLIT_READY=1     write the readiness line in two writes, 0.2 s apart
  VANTREL_STANDIN_EXTRA_READY=<v>   after the real readiness line print a second one with
                                    "port" set to <v> (inserted as JSON when <v> is valid
                                    JSON, such as 8123, 12.7 or "80"; else as a string)
  VANTREL_STANDIN_EXIT=<status>     exit at once with that status, before readiness
                                    (after the STDERR and ENV_REPORT switches have acted)
  VANTREL_STANDIN_STDERR=<text>     write <text> to standard error at start
  VANTREL_STANDIN_IGNORE_TERM=1     ignore SIGTERM and the end of standard input:
                                    only SIGKILL ends the process
  VANTREL_STANDIN_ENV_REPORT=<path> write the environment as one JSON object to <path>
                                    at start; RAG_GUI_TOKEN appears only as
                                    {"length": N, "hex": <all lowercase hex digits>}
  VANTREL_STANDIN_CHAT_DELAY=<s>    pause <s> seconds between the events of a chat turn
                                    instead of the default 0.08 (POST /chat/stop cuts the
                                    pause short; 0 streams at once)
  VANTREL_STANDIN_SCRIPTING=1       serve the test hooks of scripting.py: scripted
                                    delays and failures per endpoint, a request log
  VANTREL_STANDIN_TIMESTAMPS=<path> append "<event> <seconds since the epoch>" lines to
                                    <path>: "start", "ready" once the readiness line is
                                    out, "<METHOD> <path>" once each reply is sent (for
                                    measuring whatever launches the backend)
  VANTREL_STANDIN_SEED=<path>       a JSON object of data to start with, handed to the
                                    areas once per data folder (see each area's module)
  VANTREL_STANDIN_EXIT_REPORT=<path> on a clean exit write {"signals": [names received],
                                    "stdin_closed": bool} to <path>, last of all
  VANTREL_STANDIN_FAIL_CALL=<names> comma-separated calls that answer 500 with {"error":
                                    "Scripted failure of <name>."} instead of being
                                    served: a tool ("create_block") or a method and
                                    path ("POST /plays/programs")
  VANTREL_STANDIN_SPOIL=<profile>   answer as a broken or hostile backend would: HTML
                                    pages, empty bodies, huge strings, huge lists
                                    (see spoil.py)
  VANTREL_STANDIN_SIGNAL_LOG=<path> append the name of each signal to <path> as it comes,
                                    one per line
  VANTREL_STANDIN_EXIT_DELAY=<s>    take <s> seconds to clean up once asked to stop, as a
                                    backend that saves its state would (signals that come
                                    meanwhile are still recorded)
"""

import errno
import fcntl
import hmac
import json
import os
import signal
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, unquote

from . import routes
from .chat import ChatTurns
from .scripting import Scripting
from .spoil import Spoiler
from .store import Store

MAX_BODY = 32 * 1024 * 1024
SPLIT_READY_PAUSE = 0.2
DEFAULT_DATA_DIR = os.path.join("~", ".quor-vallent", "data")
LOCK_NAME = "backend.lock"
EXIT_FOLDER_IN_USE = 3


class App:
    def __init__(self, token, store, chat_delay, scripting=None, spoiler=None):
        self.token = token.encode("utf-8")
        self.store = store
        self.turns = ChatTurns(store, chat_delay)
        self.scripting = scripting
        self.spoiler = spoiler


def _reject_constant(name):
    raise ValueError(f"Not a JSON number: {name}")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VantrelStudioStandin"

    def log_message(self, format, *args):
        pass  # quiet: the application copies standard error into its log

    def do_GET(self):
        self._handle("GET")
        _timestamp("GET " + self.path)

    def do_POST(self):
        self._handle("POST")
        _timestamp("POST " + self.path)

    def do_DELETE(self):
        self._handle("DELETE")
        _timestamp("DELETE " + self.path)

    # -- replies -------------------------------------------------------------

    def _send(self, status, body, content_type, close=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if status == 401:
            self.send_header("WWW-Authenticate", "Bearer")
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def _send_json(self, status, obj, close=False):
        body = json.dumps(obj, ensure_ascii=False, allow_nan=False).encode("utf-8")
        self._send(status, body, "application/json; charset=utf-8", close)

    def _send_error(self, err, close=False):
        if err.plain:
            self._send(err.status, err.message.encode("utf-8"), "text/plain; charset=utf-8", close)
        else:
            self._send_json(err.status, {"error": err.message}, close)

    def _stream(self, stream):
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ndjson")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

        def write(event):
            # One chunk per line, sent at once, so each event arrives as it happens.
            data = (json.dumps(event, ensure_ascii=False, allow_nan=False) + "\n").encode("utf-8")
            self.wfile.write(b"%X\r\n%s\r\n" % (len(data), data))

        stream.run(write)
        try:
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            self.close_connection = True

    # -- one request ---------------------------------------------------------

    def _authorized(self):
        given = self.headers.get("Authorization", "").encode("utf-8", "replace")
        return hmac.compare_digest(given, b"Bearer " + self.server.app.token)

    def _read_raw_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            raise routes.HTTPError(411, "Send the body with a Content-Length.")
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            raise routes.HTTPError(400, "Invalid Content-Length.")
        if length < 0 or length > MAX_BODY:
            raise routes.HTTPError(413, "The request body is too large.")
        return self.rfile.read(length) if length else b""

    @staticmethod
    def _parse_body(raw):
        if not raw.strip():
            return None
        try:
            body = json.loads(raw.decode("utf-8"), parse_constant=_reject_constant)
        except ValueError:
            raise routes.HTTPError(400, "The request body is not valid JSON.")
        if not isinstance(body, dict):
            raise routes.HTTPError(400, "The request body must be a JSON object.")
        return body

    def _handle(self, method):
        # The body is read even when the request is refused: closing a socket with
        # unread data resets the connection, and the client could miss the reply.
        try:
            raw = self._read_raw_body()
        except routes.HTTPError as e:
            self._send_error(e, close=True)
            return
        if not self._authorized():
            self._send_json(401, {"error": "Missing or wrong bearer token."})
            return
        raw_path, _, raw_query = self.path.partition("?")
        try:
            body = self._parse_body(raw)
            try:
                segments = [unquote(s, errors="strict") for s in raw_path.split("/")[1:]]
                query_items = parse_qsl(raw_query, keep_blank_values=True, errors="strict")
                query = {}
                for key, value in query_items:
                    query.setdefault(key, value)
            except UnicodeDecodeError:
                raise routes.HTTPError(400, f"The address is not valid UTF-8: {raw_path}")
            scripting = self.server.app.scripting
            fault = None
            if scripting is not None:
                if scripting.handles(raw_path):
                    self._send_json(*scripting.serve(method, raw_path, body))
                    return
                scripting.record(method, raw_path, raw_query, body)
                fault = scripting.fault_for(method, raw_path, body, raw_query)
                if fault is not None and isinstance(fault.get("arguments"), dict):
                    # A new body: the request log keeps what was sent.
                    body = dict(body, arguments={**body["arguments"], **fault["arguments"]})
                if fault is not None and isinstance(fault.get("body"), dict):
                    body = {**(body or {}), **fault["body"]}
                if fault is not None and isinstance(fault.get("set_query"), dict):
                    replaced = {str(k): str(v) for k, v in fault["set_query"].items()}
                    query = {**query, **replaced}
                    query_items = [(k, v) for k, v in query_items if k not in replaced] + list(replaced.items())
                if fault is not None and "reply" in fault:
                    self._send_json(int(fault.get("status", 200)), fault["reply"])
                    return
                if fault is not None and "status" in fault:
                    message = fault.get("error", "Scripted failure")
                    raise routes.HTTPError(int(fault["status"]), str(message), plain=fault.get("plain") is True)
            failing = _failing_call(method, raw_path, body)
            if failing is not None:
                raise routes.HTTPError(500, f"Scripted failure of {failing}.")
            spoiler = self.server.app.spoiler
            spoiled = spoiler.raw_reply(method, raw_path, body) if spoiler is not None else None
            if spoiled is not None:
                self._send(*spoiled)
                return
            request = routes.Request(self.server.app, method, raw_path, segments, query, body, query_items)
            reply = routes.dispatch(request)
            if fault is not None and isinstance(fault.get("omit"), list) and isinstance(reply, dict):
                reply = {k: v for k, v in reply.items() if k not in fault["omit"]}
            if fault is not None and isinstance(fault.get("reverse"), list) and isinstance(reply, dict):
                reply = {k: (list(reversed(v)) if k in fault["reverse"] and isinstance(v, list) else v)
                         for k, v in reply.items()}
            if spoiler is not None and not isinstance(reply, (routes.Stream, tuple)):
                reply = spoiler.reply(method, raw_path, body, reply)
        except routes.HTTPError as e:
            self._send_error(e)
            return
        except Exception as e:  # a fault of the stand-in itself
            traceback.print_exc(file=sys.stderr)
            self._send_json(500, {"error": f"Internal error: {e}"})
            return
        if isinstance(reply, routes.Stream):
            self._stream(reply)
        elif isinstance(reply, tuple):
            self._send_json(reply[0], reply[1])
        else:
            self._send_json(200, reply)


def _failing_call(method, raw_path, body):
    """The name under which VANTREL_STANDIN_FAIL_CALL makes this call fail, or None."""
    names = {n.strip() for n in os.environ.get("VANTREL_STANDIN_FAIL_CALL", "").split(",") if n.strip()}
    if not names:
        return None
    call = f"{method} {raw_path}"
    if call in names:
        return call
    if raw_path == "/tool" and isinstance(body, dict) and body.get("name") in names:
        return body["name"]
    return None


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, app):
        super().__init__(("127.0.0.1", 0), Handler)
        self.app = app
        app.port = self.server_address[1]


# -- process lifecycle -----------------------------------------------------------

def _token_description(token):
    return {"length": len(token), "hex": bool(token) and all(c in "0123456789abcdef" for c in token)}


def _write_env_report(path):
    env = dict(os.environ)
    if "RAG_GUI_TOKEN" in env:
        env["RAG_GUI_TOKEN"] = _token_description(env["RAG_GUI_TOKEN"])
    # Written beside and renamed, so a reader never sees half a file.
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(env, f, ensure_ascii=False, indent=2, sort_keys=True)
    os.replace(tmp, path)


_timestamps_lock = threading.Lock()


def _timestamp(event):
    path = os.environ.get("VANTREL_STANDIN_TIMESTAMPS")
    if path:
        with _timestamps_lock, open(path, "a", encoding="utf-8") as f:
            f.write(f"{event} {time.time():.6f}\n")


def _print_out(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def _announce(port):
    line = json.dumps({"event": "ready", "port": port}, separators=(",", ":")) + "\n"
    if os.environ.get("VANTREL_STANDIN_SPLIT_READY") == "1":
        half = len(line) // 2
        _print_out(line[:half])
        time.sleep(SPLIT_READY_PAUSE)
        _print_out(line[half:])
    else:
        _print_out(line)
    extra = os.environ.get("VANTREL_STANDIN_EXTRA_READY")
    if extra is not None:
        try:
            value = json.loads(extra)
        except ValueError:
            value = extra
        _print_out(json.dumps({"event": "ready", "port": value}, separators=(",", ":")) + "\n")


def _watch_stdin(stop, seen):
    try:
        while os.read(0, 65536):
            pass
    except OSError:
        pass
    seen["stdin_closed"] = True
    stop.set()


def _linger(seconds):
    # Sleeps through signals: each one ends a sleep early, so sleep to a deadline.
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        time.sleep(left)


def _write_exit_report(path, seen):
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(seen, f)
    os.replace(tmp, path)


def data_folder(env):
    """The data folder, made when missing (owner only: it holds the user's chats and memories)."""
    given = env.get("RAG_DATA_DIR")
    if given:
        os.makedirs(given, mode=0o700, exist_ok=True)
        return given
    path = os.path.expanduser(DEFAULT_DATA_DIR)
    # makedirs applies its mode to the last folder only.
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def lock_data_folder(data_dir):
    """The open lock file, held until it is closed or the process ends; None when
    another process holds it."""
    fd = os.open(os.path.join(data_dir, LOCK_NAME), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    lock = os.fdopen(fd, "r+", encoding="utf-8")
    try:
        fcntl.flock(lock.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as e:
        lock.close()
        if e.errno in (errno.EWOULDBLOCK, errno.EAGAIN, errno.EACCES):
            return None
        raise
    lock.truncate(0)
    lock.write(f"{os.getpid()}\n")
    lock.flush()
    return lock


def main():
    _timestamp("start")
    env = os.environ
    if "VANTREL_STANDIN_STDERR" in env:
        sys.stderr.write(env["VANTREL_STANDIN_STDERR"])
        sys.stderr.flush()
    if env.get("VANTREL_STANDIN_ENV_REPORT"):
        _write_env_report(env["VANTREL_STANDIN_ENV_REPORT"])
    if "VANTREL_STANDIN_EXIT" in env:
        return int(env["VANTREL_STANDIN_EXIT"])

    token = env.get("RAG_GUI_TOKEN", "")
    if not token:
        sys.stderr.write("RAG_GUI_TOKEN is not set; the backend does not serve without a token.\n")
        return 2
    ignore_term = env.get("VANTREL_STANDIN_IGNORE_TERM") == "1"
    chat_delay = float(env["VANTREL_STANDIN_CHAT_DELAY"]) if env.get("VANTREL_STANDIN_CHAT_DELAY") else None

    stop = threading.Event()
    seen = {"signals": [], "stdin_closed": False}

    signal_log = env.get("VANTREL_STANDIN_SIGNAL_LOG")

    def on_signal(number, _frame):
        name = signal.Signals(number).name
        seen["signals"].append(name)
        if signal_log:
            with open(signal_log, "a", encoding="utf-8") as f:
                f.write(name + "\n")
        stop.set()

    signal.signal(signal.SIGTERM, signal.SIG_IGN if ignore_term else on_signal)
    signal.signal(signal.SIGINT, on_signal)

    try:
        data_dir = data_folder(env)
        lock = lock_data_folder(data_dir)
    except OSError as e:
        sys.stderr.write(f"Could not use the data folder {e.filename or ''}: {e.strerror or e}\n")
        return 1
    if lock is None:
        sys.stderr.write(
            f"Another Vantrel Studio backend is already using the data folder {data_dir}. "
            "Quit the other Vantrel Studio, or choose another data folder under Settings → Advanced.\n")
        sys.stderr.flush()
        return EXIT_FOLDER_IN_USE

    store = None
    server = None
    try:
        store = Store(data_dir)
        if env.get("VANTREL_STANDIN_SEED"):
            with open(env["VANTREL_STANDIN_SEED"], encoding="utf-8") as f:
                store.seed(json.load(f))
        scripting = Scripting() if env.get("VANTREL_STANDIN_SCRIPTING") == "1" else None
        server = Server(App(token, store, chat_delay, scripting, Spoiler.from_env(env)))
        threading.Thread(target=server.serve_forever, args=(0.05,), name="http", daemon=True).start()

        if env.get("VANTREL_STANDIN_NO_READY") != "1":
            try:
                _announce(server.server_address[1])
                _timestamp("ready")
            except BrokenPipeError:
                pass
        if not ignore_term:
            threading.Thread(target=_watch_stdin, args=(stop, seen), name="stdin", daemon=True).start()
        while not stop.wait(0.5):
            pass
    finally:
        if env.get("VANTREL_STANDIN_EXIT_DELAY"):
            _linger(float(env["VANTREL_STANDIN_EXIT_DELAY"]))
        if server is not None:
            server.shutdown()
            server.server_close()
        if store is not None:
            store.close()
        lock.close()  # the lock goes with it
    if env.get("VANTREL_STANDIN_EXIT_REPORT"):
        _write_exit_report(env["VANTREL_STANDIN_EXIT_REPORT"], seen)
    return 0
