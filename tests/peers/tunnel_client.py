"""A stand-in for the tunnel client program, Python standard library only.

    tunnel_client.py --scenario FILE run --control-plane.tunnel-id ID
        --control-plane.api-key env:NAME --mcp.server-url URL
        --mcp.extra-headers "Authorization: env:NAME"
        --health.listen-addr 127.0.0.1:0 --health.url-file PATH
        [--control-plane.organization-id ORG]

It connects nowhere. It reads the two values its "env:" flags name (exit 2
when a flag or a variable is missing), listens for health requests on the
address given, writes that listener's base URL into the URL file and answers
GET "/readyz". Everything else comes from the scenario, a JSON object:

  "record"      a file to (re)write with what the client saw: "args" (after
                the scenario option), "env_names" (sorted), "env" (the
                values of the variables that are not secrets), "secrets"
                (SHA-256 of the two "env:" values, never the values),
                "work_mode" (the URL file's folder's mode, octal text, at
                start), "null_streams" (standard streams on /dev/null),
                "pid", "probes" (paths asked so far) and "probe_headers"
                (header names of the last request, lower case)
  "exit"        exit at once with this code (after writing the record)
  "ignore_term" true: the terminate signal is ignored
  "health_url"  what to write into the URL file; "{port}" becomes the
                listener's port (default "http://127.0.0.1:{port}")
  "readyz"      statuses answered in turn, the last one repeated (default
                [200]); a 3xx answer points to "/redirected", which answers 200

The test that writes the scenario starts the client through a launcher, as
its environment is built from nothing.
"""

import hashlib
import http.server
import json
import os
import signal
import sys
import threading

SECRET_NAMES = ("RAG_TUNNEL_RUNTIME_KEY", "RAG_TUNNEL_MCP_AUTH")


def flag(args, name):
    try:
        return args[args.index(name) + 1]
    except (ValueError, IndexError):
        return None


def env_reference(value):
    """The variable an "env:NAME" value (or "Header: env:NAME") names."""
    if value is None or "env:" not in value:
        return None
    return value.split("env:", 1)[1].strip()


def main():
    argv = sys.argv[1:]
    if len(argv) < 2 or argv[0] != "--scenario":
        print("usage: tunnel_client.py --scenario FILE run ...", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        scenario = json.load(f)
    args = argv[2:]
    url_file = flag(args, "--health.url-file")
    # The environment as the process was started with it: the interpreter
    # itself may add to os.environ (LC_CTYPE when it coerces the C locale).
    with open("/proc/self/environ", "rb") as f:
        started = dict(item.decode("utf-8", "replace").partition("=")[::2]
                       for item in f.read().split(b"\0") if item)
    state = {
        "args": args,
        "env_names": sorted(started),
        "env": {k: v for k, v in started.items() if k not in SECRET_NAMES},
        "secrets": {},
        "work_mode": None,
        "null_streams": all(os.path.realpath(f"/proc/self/fd/{fd}") == "/dev/null" for fd in (0, 1, 2)),
        "pid": os.getpid(),
        "probes": [],
        "probe_headers": [],
    }
    lock = threading.Lock()

    def record():
        path = scenario.get("record")
        if not path:
            return
        with lock:
            text = json.dumps(state)
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".part", path)

    if url_file:
        try:
            state["work_mode"] = format(os.stat(os.path.dirname(url_file)).st_mode & 0o7777, "04o")
        except OSError:
            pass
    for option in ("--control-plane.api-key", "--mcp.extra-headers"):
        name = env_reference(flag(args, option))
        if name is not None and name in os.environ:
            state["secrets"][name] = hashlib.sha256(os.environ[name].encode("utf-8")).hexdigest()
    record()

    if "exit" in scenario:
        return int(scenario["exit"])
    if scenario.get("ignore_term"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if args[:1] != ["run"] or url_file is None or len(state["secrets"]) != 2:
        return 2
    listen = flag(args, "--health.listen-addr") or "127.0.0.1:0"
    host, _, port = listen.rpartition(":")

    statuses = list(scenario.get("readyz") or [200])

    class Health(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def do_GET(self):
            with lock:
                state["probes"].append(self.path)
                state["probe_headers"] = sorted(k.lower() for k in self.headers.keys())
                if self.path == "/readyz":
                    status = statuses.pop(0) if len(statuses) > 1 else statuses[0]
                else:
                    status = 200 if self.path == "/redirected" else 404
            record()
            body = b"ok\n" if status == 200 else b"not ready\n"
            self.send_response(status)
            if 300 <= status < 400:
                self.send_header("Location", "/redirected")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer((host, int(port)), Health)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()
    text = scenario.get("health_url", "http://127.0.0.1:{port}").replace("{port}", str(server.server_address[1]))
    with open(url_file + ".part", "w", encoding="utf-8") as f:
        f.write(text + "\n")
    os.replace(url_file + ".part", url_file)

    stop = threading.Event()
    if not scenario.get("ignore_term"):
        signal.signal(signal.SIGTERM, lambda *_: stop.set())
    while not stop.wait(0.2):
        pass
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
