"""Contract tests of the stand-in backend, run against a real child process."""

import http.client
import json
import os
import re
import secrets
import selectors
import shutil
import signal
import stat
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import quote

BACKEND_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UPDATES = os.path.join(BACKEND_DIR, "vantrel_studio", "updates.py")
ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
READY = re.compile(rb'^\{"event":"ready","port":(\d+)\}\n$')
TIMEOUT = 10


def path_id(text):
    """Path id encoding: "/" stays, ";" and everything outside the allowed set is escaped."""
    return quote(text, safe="!$&'()*+,-./:=@_~")


def query_value(text):
    return quote(text, safe="-._~")


class Backend:
    """One stand-in process; stopped (or killed) when the test ends.

    Each gets a private home and data folder of its own, so that no test
    touches the user's data; `env` may name others, and a None value there
    removes a variable (RAG_DATA_DIR None: the default folder under HOME)."""

    def __init__(self, test, env=None, token=None, wait_ready=True):
        self.token = secrets.token_hex(32) if token is None else token
        root = tempfile.mkdtemp(prefix="standin-test-")
        test.addCleanup(shutil.rmtree, root, True)
        full_env = {k: v for k, v in os.environ.items()
                    if not k.startswith("VANTREL_STANDIN_") and k not in ("RAG_DATA_DIR", "RAG_GUI_TOKEN")}
        full_env.update(PYTHONPATH=BACKEND_DIR, PYTHONDONTWRITEBYTECODE="1",
                        HOME=os.path.join(root, "home"), RAG_DATA_DIR=os.path.join(root, "data"))
        if self.token:
            full_env["RAG_GUI_TOKEN"] = self.token
        full_env["VANTREL_STANDIN_CHAT_DELAY"] = "0"  # no pauses unless a test asks for them
        full_env.update(env or {})
        full_env = {k: v for k, v in full_env.items() if v is not None}
        self.proc = subprocess.Popen(
            [sys.executable, "-P", "-m", "vantrel_studio", "--gui-server"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env)
        test.addCleanup(self.kill)
        self._out = b""
        self.port = None
        if wait_ready:
            line = self.read_line()
            match = READY.match(line)
            test.assertIsNotNone(match, line)
            self.port = int(match.group(1))

    def read_line(self, timeout=TIMEOUT):
        """The next line of standard output, line feed included; b"" at end of file."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        with selectors.DefaultSelector() as sel:
            sel.register(fd, selectors.EVENT_READ)
            while b"\n" not in self._out:
                left = deadline - time.monotonic()
                if left <= 0 or not sel.select(left):
                    raise TimeoutError("no line on standard output")
                chunk = os.read(fd, 4096)
                if not chunk:
                    line, self._out = self._out, b""
                    return line
                self._out += chunk
        line, _, self._out = self._out.partition(b"\n")
        return line + b"\n"

    def stop(self):
        """Closes standard input, as the application does, and returns the exit status."""
        self.proc.stdin.close()
        return self.proc.wait(TIMEOUT)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(TIMEOUT)
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if pipe and not pipe.closed:
                pipe.close()

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)

    def headers(self, token=True, body=False):
        h = {}
        if token is True:
            h["Authorization"] = "Bearer " + self.token
        elif token is not None:
            h["Authorization"] = token
        if body:
            h["Content-Type"] = "application/json"
        return h

    def request(self, method, path, body=None, token=True, raw=None):
        """(status, decoded JSON or text, content type)."""
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        conn = self.connection()
        try:
            conn.request(method, path, body=data, headers=self.headers(token, data is not None))
            resp = conn.getresponse()
            payload = resp.read()
            ctype = resp.getheader("Content-Type", "")
            if ctype.startswith("application/json"):
                return resp.status, json.loads(payload), ctype
            return resp.status, payload.decode(), ctype
        finally:
            conn.close()

    def ok(self, test, method, path, body=None):
        status, reply, _ = self.request(method, path, body)
        test.assertEqual(status, 200, reply)
        return reply

    def chat(self, text):
        """The events of one chat turn."""
        conn = self.connection()
        try:
            conn.request("POST", "/chat", body=json.dumps({"text": text}).encode(), headers=self.headers(body=True))
            resp = conn.getresponse()
            assert resp.status == 200, resp.read()
            return [json.loads(line) for line in resp.read().decode().splitlines() if line.strip()]
        finally:
            conn.close()


class LaunchTest(unittest.TestCase):

    def test_announces_port_and_stops_at_end_of_input(self):
        with tempfile.TemporaryDirectory() as tmp:
            data_dir = os.path.join(tmp, "data")
            b = Backend(self, env={"RAG_DATA_DIR": data_dir})
            self.assertEqual(b.ok(self, "GET", "/status")["data_dir"], data_dir)
            self.assertEqual(stat.S_IMODE(os.stat(data_dir).st_mode), 0o700)
            self.assertEqual(b.ok(self, "GET", "/health"), {"ok": True})
            self.assertEqual(b.stop(), 0)
            self.assertTrue(os.path.isdir(data_dir), "the data folder is kept")

    def test_sigterm_stops_cleanly(self):
        with tempfile.TemporaryDirectory() as tmp:
            report = os.path.join(tmp, "exit.json")
            b = Backend(self, env={"VANTREL_STANDIN_EXIT_REPORT": report})
            b.proc.send_signal(signal.SIGTERM)
            self.assertEqual(b.proc.wait(TIMEOUT), 0)
            with open(report, encoding="utf-8") as f:
                self.assertEqual(json.load(f), {"signals": ["SIGTERM"], "stdin_closed": False})

    def test_exit_report_after_end_of_input(self):
        with tempfile.TemporaryDirectory() as tmp:
            report = os.path.join(tmp, "exit.json")
            b = Backend(self, env={"VANTREL_STANDIN_EXIT_REPORT": report})
            self.assertEqual(b.stop(), 0)
            with open(report, encoding="utf-8") as f:
                self.assertEqual(json.load(f), {"signals": [], "stdin_closed": True})

    def test_refuses_to_start_without_token(self):
        b = Backend(self, token="", wait_ready=False)
        out, err = b.proc.communicate(timeout=TIMEOUT)
        self.assertEqual(b.proc.returncode, 2)
        self.assertEqual(out, b"")
        self.assertIn(b"RAG_GUI_TOKEN", err)

    def test_data_folder_persists_between_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            data_dir = os.path.join(tmp, "data")
            b = Backend(self, env={"RAG_DATA_DIR": data_dir})
            chat = b.ok(self, "POST", "/chats", {})["chat"]
            self.assertEqual(b.stop(), 0)
            self.assertTrue(os.path.isdir(data_dir))
            b2 = Backend(self, env={"RAG_DATA_DIR": data_dir})
            self.assertNotEqual(b2.token, b.token)
            chats = b2.ok(self, "GET", "/chats")
            self.assertEqual(chats["chats"], [chat])
            self.assertEqual(chats["active_chat_id"], chat["id"])
            self.assertEqual(b2.stop(), 0)

    def test_no_ready_switch(self):
        b = Backend(self, env={"VANTREL_STANDIN_NO_READY": "1"}, wait_ready=False)
        # The line would come before end of input is noticed, so an empty output proves its absence.
        out, _ = b.proc.communicate(timeout=TIMEOUT)
        self.assertEqual(out, b"")
        self.assertEqual(b.proc.returncode, 0)

    def test_split_ready_switch_still_forms_one_line(self):
        b = Backend(self, env={"VANTREL_STANDIN_SPLIT_READY": "1"})
        self.assertEqual(b.ok(self, "GET", "/health"), {"ok": True})
        self.assertEqual(b.stop(), 0)
        self.assertEqual(b.read_line(), b"")

    def test_extra_ready_switch(self):
        for value, port in (("8123", 8123), ('"80"', "80"), ("12.7", 12.7)):
            with self.subTest(value=value):
                b = Backend(self, env={"VANTREL_STANDIN_EXTRA_READY": value})
                second = json.loads(b.read_line())
                self.assertEqual(second, {"event": "ready", "port": port})
                self.assertEqual(b.ok(self, "GET", "/health"), {"ok": True}, "the first line names the real port")
                self.assertEqual(b.stop(), 0)

    def test_exit_and_stderr_switches(self):
        b = Backend(self, env={"VANTREL_STANDIN_EXIT": "7", "VANTREL_STANDIN_STDERR": "boom on start"},
                    wait_ready=False)
        out, err = b.proc.communicate(timeout=TIMEOUT)
        self.assertEqual(b.proc.returncode, 7)
        self.assertEqual(out, b"")
        self.assertEqual(err, b"boom on start")

    def test_ignore_term_switch(self):
        b = Backend(self, env={"VANTREL_STANDIN_IGNORE_TERM": "1"})
        b.proc.send_signal(signal.SIGTERM)
        b.proc.stdin.close()
        with self.assertRaises(subprocess.TimeoutExpired):
            b.proc.wait(0.5)
        self.assertEqual(b.ok(self, "GET", "/health"), {"ok": True})
        b.proc.kill()
        self.assertEqual(b.proc.wait(TIMEOUT), -signal.SIGKILL)

    def test_env_report_describes_token_without_its_value(self):
        cases = ((secrets.token_hex(32), {"length": 64, "hex": True}),
                 ("Not-A-Hex-Token", {"length": 15, "hex": False}))
        for token, described in cases:
            with self.subTest(described=described), tempfile.TemporaryDirectory() as tmp:
                report = os.path.join(tmp, "env.json")
                b = Backend(self, token=token, wait_ready=False, env={
                    "VANTREL_STANDIN_ENV_REPORT": report, "VANTREL_STANDIN_EXIT": "0", "EXTRA_FOR_TEST": "x y"})
                b.proc.communicate(timeout=TIMEOUT)
                with open(report, encoding="utf-8") as f:
                    text = f.read()
                self.assertNotIn(token, text)
                env = json.loads(text)
                self.assertEqual(env["RAG_GUI_TOKEN"], described)
                self.assertEqual(env["EXTRA_FOR_TEST"], "x y")
                self.assertEqual(env["PYTHONPATH"], BACKEND_DIR)


class DataFolderTest(unittest.TestCase):
    """Where the data lives when the application names no folder, and one
    backend per folder."""

    def memories(self, b):
        reply = b.ok(self, "POST", "/tool", {"name": "get_episodes",
                                             "arguments": {"group_ids": ["main"], "limit": 100}})
        return [e["content"] for e in reply["episodes"]]

    def test_default_folder_in_home_survives_a_restart(self):
        with tempfile.TemporaryDirectory() as home:
            env = {"HOME": home, "RAG_DATA_DIR": None}
            b = Backend(self, env=env)
            data_dir = os.path.join(home, ".quor-vallent", "data")
            self.assertEqual(b.ok(self, "GET", "/status")["data_dir"], data_dir)
            for folder in (data_dir, os.path.dirname(data_dir)):
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)
            events = b.chat("remember the kettle is in the left cupboard")
            self.assertIn("tool_result", [e["type"] for e in events])
            chats = b.ok(self, "GET", "/chats")["chats"]
            self.assertEqual(b.stop(), 0)

            again = Backend(self, env=env)
            self.assertEqual(self.memories(again), ["the kettle is in the left cupboard"])
            self.assertEqual(again.ok(self, "GET", "/chats")["chats"], chats)
            self.assertEqual(again.stop(), 0)

    def test_named_folder_wins_over_the_default(self):
        with tempfile.TemporaryDirectory() as tmp:
            home = os.path.join(tmp, "home")
            data_dir = os.path.join(tmp, "elsewhere", "data")
            b = Backend(self, env={"HOME": home, "RAG_DATA_DIR": data_dir})
            self.assertEqual(b.ok(self, "GET", "/status")["data_dir"], data_dir)
            self.assertEqual(b.stop(), 0)
            self.assertFalse(os.path.exists(os.path.join(home, ".quor-vallent")))

    def test_second_backend_on_the_same_folder_refuses(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = {"RAG_DATA_DIR": os.path.join(tmp, "data")}
            first = Backend(self, env=env)
            second = Backend(self, env=env, wait_ready=False)
            out, err = second.proc.communicate(timeout=TIMEOUT)
            self.assertEqual(second.proc.returncode, 3)
            self.assertEqual(out, b"")
            self.assertEqual(err.decode(), "Another Vantrel Studio backend is already using the data folder "
                             + env["RAG_DATA_DIR"] + ". Quit the other Vantrel Studio, or choose another data "
                             "folder under Settings \u2192 Advanced.\n")
            self.assertEqual(first.ok(self, "GET", "/health"), {"ok": True}, "the first one is unharmed")
            self.assertEqual(first.stop(), 0)
            third = Backend(self, env=env)  # the lock went with the first
            self.assertEqual(third.stop(), 0)

    def test_unusable_folder_is_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            blocker = os.path.join(tmp, "file")
            with open(blocker, "w", encoding="utf-8"):
                pass
            b = Backend(self, env={"RAG_DATA_DIR": os.path.join(blocker, "data")}, wait_ready=False)
            out, err = b.proc.communicate(timeout=TIMEOUT)
            self.assertEqual(b.proc.returncode, 1)
            self.assertEqual(out, b"")
            self.assertTrue(err.decode().startswith("Could not use the data folder " + os.path.join(blocker, "data")),
                            err)


class AuthTest(unittest.TestCase):

    def test_requests_without_the_token_are_refused(self):
        b = Backend(self)
        wrong = [None, "Bearer " + secrets.token_hex(32), "Bearer " + b.token.upper(), b.token,
                 "Bearer " + b.token + "x", "Bearer"]
        for token in wrong:
            for method, path in (("GET", "/chats"), ("POST", "/tool"), ("DELETE", "/chats/x"), ("GET", "/nope")):
                with self.subTest(token=None if token is None else len(token), path=path):
                    status, reply, _ = b.request(method, path, body={} if method == "POST" else None, token=token)
                    self.assertEqual(status, 401)
                    self.assertIsInstance(reply["error"], str)
                    self.assertTrue(reply["error"])
        self.assertEqual(b.request("GET", "/chats")[0], 200)

    def test_refused_request_leaves_the_connection_usable(self):
        b = Backend(self)
        conn = b.connection()
        self.addCleanup(conn.close)
        big = json.dumps({"text": "x" * 1_000_000}).encode()
        conn.request("POST", "/chats/ui-state", body=big, headers=b.headers(token=None, body=True))
        resp = conn.getresponse()
        self.assertEqual(resp.status, 401)
        resp.read()
        conn.request("GET", "/chats", headers=b.headers())
        resp = conn.getresponse()
        self.assertEqual((resp.status, json.loads(resp.read())["chats"]), (200, []))


class EndpointTest(unittest.TestCase):

    def setUp(self):
        self.b = Backend(self)

    def call(self, method, path, body=None):
        return self.b.ok(self, method, path, body)

    def fails(self, status, method, path, body=None, raw=None):
        got, reply, _ = self.b.request(method, path, body, raw=raw)
        self.assertEqual(got, status, reply)
        self.assertIsInstance(reply["error"], str)
        self.assertTrue(reply["error"])
        return reply["error"]

    def test_unknown_endpoint_and_method(self):
        self.assertEqual(self.fails(404, "GET", "/nope/x?y=1"), "Not found: /nope/x")
        self.fails(405, "DELETE", "/chats")
        self.fails(405, "GET", "/tool")

    def test_bad_bodies(self):
        for raw in (b"{not json", b"[1, 2]", b'{"a": NaN}', b"\xff\xfe"):
            with self.subTest(raw=raw):
                self.fails(400, "POST", "/chats/select", raw=raw)

    def test_chat_list_lifecycle(self):
        self.assertEqual(self.call("GET", "/chats"), {"chats": [], "active_chat_id": None})
        first = self.call("POST", "/chats", {})["chat"]
        self.assertRegex(first["id"], UUID4)
        self.assertEqual(first["title"], "New Chat")
        self.assertRegex(first["created_at"], ISO)
        self.assertRegex(first["updated_at"], ISO)
        second = self.call("POST", "/chats", {})["chat"]
        listed = self.call("GET", "/chats")
        self.assertEqual(listed["chats"], [second, first], "newest first")
        self.assertEqual(listed["active_chat_id"], second["id"])

        selected = self.call("POST", "/chats/select", {"id": first["id"]})
        self.assertEqual(selected, {"active_chat_id": first["id"], "messages": [], "logs": []})
        session = self.call("GET", "/chats/" + path_id(first["id"]))
        self.assertEqual((session["messages"], session["logs"], session["chat"]), ([], [], first))

        after = self.call("DELETE", "/chats/" + path_id(first["id"]))
        self.assertEqual(after, {"chats": [second], "active_chat_id": second["id"]})
        after = self.call("DELETE", "/chats/" + path_id(second["id"]))
        self.assertEqual(after, {"chats": [], "active_chat_id": None})
        self.fails(404, "DELETE", "/chats/" + path_id(second["id"]))
        self.fails(404, "GET", "/chats/" + path_id(second["id"]))
        self.fails(404, "POST", "/chats/select", {"id": "missing"})
        self.fails(400, "POST", "/chats/select", {})

    def test_path_ids_are_percent_decoded_per_segment(self):
        chat = self.call("POST", "/chats", {})["chat"]
        every_char = "".join("%%%02X" % ord(c) for c in chat["id"])
        self.assertEqual(self.call("GET", "/chats/" + every_char)["chat"], chat)

        for block_id, path in (("a b/c;\u00fc", "a%20b/c%3B%C3%BC"), ("x/y", "x%2Fy"), ("..", "%2E%2E")):
            with self.subTest(block_id=block_id):
                created = self.call("POST", "/tool", {"name": "create_block",
                                                      "arguments": {"block_id": block_id, "group_id": "main"}})
                self.assertEqual(created["block_id"], block_id)
                self.assertEqual(path_id(block_id) if "%" not in path else path, path)
                self.assertEqual(self.call("DELETE", "/blocks/" + path, {"group_id": "main"}), {"ok": True})
                self.fails(404, "DELETE", "/blocks/" + path, {"group_id": "main"})
        self.fails(400, "GET", "/chats/%FF")

    def test_delete_block_needs_group(self):
        self.call("POST", "/tool", {"name": "create_block", "arguments": {"block_id": "b1", "group_id": "main"}})
        self.fails(400, "DELETE", "/blocks/b1")
        self.fails(404, "DELETE", "/blocks/b1", {"group_id": "other"})
        self.call("DELETE", "/blocks/b1", {"group_id": "main"})

    def test_ui_state_and_rewind(self):
        self.b.chat("first question")
        self.b.chat("second question")
        chat_id = self.call("GET", "/chats")["active_chat_id"]
        session = self.call("GET", "/chats/" + path_id(chat_id))
        self.assertEqual([m["role"] for m in session["messages"]], ["user", "assistant"] * 2)
        self.assertEqual(len(session["logs"]), 2)

        saved = [{"role": "user", "text": "first question", "pending": False, "tools": []},
                 {"role": "assistant", "text": "edited \u00fc", "pending": False,
                  "tools": [{"name": "t", "arguments": None, "result": {"k": [1, 2.5]}}],
                  "metrics": {"elapsed_seconds": 1.5, "total_tokens": 3, "tokens_per_second": 2.0}},
                 {"role": "user", "text": "second question", "pending": False, "tools": []},
                 {"role": "error", "text": "failed", "pending": False, "tools": []}]
        self.assertEqual(self.call("POST", "/chats/ui-state", {"id": chat_id, "messages": saved}), {"ok": True})
        self.assertEqual(self.call("GET", "/chats/" + path_id(chat_id))["messages"], saved)

        rewound = self.call("POST", "/chats/rewind", {"message_index": 2})
        self.assertEqual(len(rewound["logs"]), 1)
        self.assertEqual(rewound["logs"][0]["prompt"], "first question")
        self.assertEqual(self.call("GET", "/chats/" + path_id(chat_id))["messages"], saved[:2])
        for bad in (9, -1, 1.5, "1", True, None):
            with self.subTest(message_index=bad):
                self.fails(400, "POST", "/chats/rewind", {"message_index": bad})
        self.assertEqual(self.call("POST", "/chats/rewind", {"message_index": 0})["logs"], [])
        self.fails(404, "POST", "/chats/ui-state", {"id": "missing", "messages": []})
        self.fails(400, "POST", "/chats/ui-state", {"id": chat_id})

    def test_rewind_without_active_chat(self):
        self.fails(409, "POST", "/chats/rewind", {"message_index": 0})

    def test_token_usage(self):
        empty = self.call("GET", "/token-usage")
        self.assertEqual((empty["turn_count"], empty["total_tokens"], empty["models"], empty["stages"]),
                         (0, 0, [], []))
        self.b.chat("one two three")
        chat_id = self.call("GET", "/chats")["active_chat_id"]
        self.call("POST", "/chats", {})
        self.b.chat("four")

        all_time = self.call("GET", "/token-usage")
        scoped = self.call("GET", "/token-usage?chat_id=" + query_value(chat_id))
        self.assertEqual((all_time["chat_count"], all_time["turn_count"]), (2, 2))
        self.assertEqual((scoped["chat_count"], scoped["turn_count"], scoped["chat_id"]), (1, 1, chat_id))
        self.assertEqual(scoped["total_tokens"], scoped["input_tokens"] + scoped["output_tokens"])
        self.assertGreater(scoped["output_tokens"], 0)
        stage = scoped["stages"][0]
        for key in ("id", "title", "model", "input_tokens", "output_tokens", "total_tokens", "request_count",
                    "prompt_processing_tokens_per_second", "generation_tokens_per_second",
                    "prompt_processing_seconds", "generation_seconds", "usage_estimated"):
            self.assertIn(key, stage)
        self.assertEqual(scoped["model_summaries"][stage["model"]]["turn_count"], 1)
        for query in ("?chat_id=", "?chat_id=__no_active_chat__"):
            with self.subTest(query=query):
                self.assertEqual(self.call("GET", "/token-usage" + query)["turn_count"], 0)

    def test_plays_programs(self):
        group = "my stack/\u00fc&x"
        listing = "/plays/programs?group_id=" + query_value(group)
        made = [self.call("POST", "/plays/programs", {"name": f"Play {i}", "source": f"print({i})",
                                                      "group_id": group})["program"] for i in range(3)]
        for p in made:
            self.assertEqual(set(p) >= {"id", "group_id", "name", "source", "updated_at"}, True)
            self.assertEqual(p["group_id"], group)
            self.assertRegex(p["updated_at"], ISO)
        listed = self.call("GET", listing)
        self.assertEqual(listed["programs"], made[::-1], "most recently saved first")
        self.assertEqual(self.call("GET", listing + "&limit=1&offset=1")["programs"], [made[1]])
        self.assertEqual(self.call("GET", listing + "&offset=2")["programs"], [made[0]])
        self.assertEqual(self.call("GET", "/plays/programs?group_id=main")["programs"], [])
        self.assertIn({"name": group}, self.call("GET", "/stacks")["stacks"])

        updated = self.call("POST", "/plays/programs/" + path_id(made[0]["id"]),
                            {"name": "Renamed", "source": "x", "group_id": group})["program"]
        self.assertEqual((updated["id"], updated["name"]), (made[0]["id"], "Renamed"))
        self.assertEqual(self.call("GET", listing + "&limit=1")["programs"], [updated])

        self.fails(404, "DELETE", "/plays/programs/" + path_id(made[1]["id"]), {"group_id": "main"})
        self.assertEqual(self.call("DELETE", "/plays/programs/" + path_id(made[1]["id"]), {"group_id": group}),
                         {"ok": True})
        self.fails(404, "DELETE", "/plays/programs/" + path_id(made[1]["id"]), {"group_id": group})
        self.fails(400, "DELETE", "/plays/programs/" + path_id(made[2]["id"]))
        for query in ("", "?group_id=", listing[len("/plays/programs"):] + "&limit=0",
                      listing[len("/plays/programs"):] + "&offset=x"):
            with self.subTest(query=query):
                self.fails(400, "GET", "/plays/programs" + query)
        self.fails(400, "POST", "/plays/programs", {"name": " ", "source": "", "group_id": group})
        self.fails(400, "POST", "/plays/programs", {"name": "n", "group_id": group})

    def test_tools_and_tool_settings(self):
        registry = self.call("GET", "/tools")["tools"]
        by_name = {t["name"]: t for t in registry}
        self.assertTrue(by_name["list_stacks"]["enabled"])
        self.assertTrue(by_name["web_fetch"]["blocked"])
        self.assertIsInstance(by_name["web_fetch"]["availability_reason"], str)

        reply = self.call("POST", "/tools/settings", {"tools": {"list_stacks": False}})
        self.assertFalse({t["name"]: t for t in reply["tools"]}["list_stacks"]["enabled"])
        self.assertEqual(self.call("POST", "/tool", {"name": "list_stacks", "arguments": {}}),
                         {"error": "Tool is disabled: list_stacks"})
        self.call("POST", "/tools/settings", {"tools": {"list_stacks": True}})
        self.assertEqual(self.call("POST", "/tool", {"name": "list_stacks", "arguments": {}})["stacks"],
                         [{"name": "main"}])
        for body in ({"tools": []}, {"tools": {"list_stacks": 1}}, {"tools": {"no_such_tool": True}},
                     {"tools": {"web_fetch": True}}):
            with self.subTest(body=body):
                self.fails(400, "POST", "/tools/settings", body)

    def test_tool_endpoint(self):
        self.assertEqual(self.call("POST", "/tool", {"name": "no_such_tool", "arguments": {}}),
                         {"error": "Unknown tool: no_such_tool"})
        self.assertIsInstance(self.call("POST", "/tool", {"name": "web_fetch", "arguments": {}})["error"], str)
        self.fails(400, "POST", "/tool", {"arguments": {}})
        self.fails(400, "POST", "/tool", {"name": "list_stacks", "arguments": []})
        made = self.call("POST", "/tool", {"name": "create_block", "arguments": {"scope": "S", "group_id": "g"}})
        self.assertRegex(made["block_id"], UUID4)
        blocks = self.call("POST", "/tool", {"name": "list_blocks", "arguments": {"group_id": "g"}})["blocks"]
        self.assertEqual([b["block_id"] for b in blocks], [made["block_id"]])
        again = self.call("POST", "/tool", {"name": "create_block",
                                            "arguments": {"block_id": made["block_id"], "group_id": "g"}})
        self.assertIn("already exists", again["error"])

    def test_mcp_config(self):
        servers = [{"name": "files", "transport": "stdio", "command": "x", "enabled": True},
                   {"name": "web", "transport": "http", "url": "http://127.0.0.1:1/mcp", "enabled": True},
                   {"transport": "stdio"}]
        reply = self.call("POST", "/mcp/config", {"servers": servers})
        self.assertEqual([s.get("name") for s in reply["servers"]], ["files", "web", None])
        self.assertEqual([s["reachable"] for s in reply["servers"]], [True, True, False])
        self.assertEqual(self.call("POST", "/mcp/config", {"servers": []})["servers"], [])
        self.fails(400, "POST", "/mcp/config", {"servers": {"name": "x"}})

    def test_group_and_stacks(self):
        self.assertEqual(self.call("GET", "/stacks"), {"stacks": [{"name": "main"}], "active_stack": "main"})
        self.assertEqual(self.fails(404, "POST", "/group", {"group": "research", "existing_only": True}),
                         "Stack not found: research")
        self.call("POST", "/group", {"group": "research", "existing_only": False})
        self.assertEqual(self.call("GET", "/stacks"),
                         {"stacks": [{"name": "main"}, {"name": "research"}], "active_stack": "research"})
        self.call("POST", "/group", {"group": "main", "existing_only": True})
        self.assertEqual(self.call("GET", "/stacks")["active_stack"], "main")
        self.fails(400, "POST", "/group", {"group": "", "existing_only": False})
        self.fails(400, "POST", "/group", {"group": "x", "existing_only": "yes"})

    def test_tunnel_stop_status(self):
        self.assertEqual(self.call("POST", "/tunnel/mcp/stop", {}), {})
        self.assertEqual(self.call("POST", "/tunnel/mcp/stop"), {})
        status = self.call("GET", "/status")
        self.assertIsInstance(status["version"], str)
        self.assertIsInstance(status["llm"]["reachable"], bool)
        self.assertEqual(status["counts"]["stacks"], 1)


class ScriptingTest(unittest.TestCase):

    def test_hooks_are_off_by_default(self):
        b = Backend(self)
        status, reply, _ = b.request("GET", "/_standin/requests")
        self.assertEqual((status, reply["error"]), (404, "Not found: /_standin/requests"))

    def test_request_log_faults_and_delays(self):
        b = Backend(self, env={"VANTREL_STANDIN_SCRIPTING": "1"})
        b.ok(self, "GET", "/stacks")
        b.request("POST", "/group", {"group": "nope", "existing_only": True})
        log = b.ok(self, "GET", "/_standin/requests")["requests"]
        self.assertEqual(log, [
            {"method": "GET", "path": "/stacks", "query": "", "body": None},
            {"method": "POST", "path": "/group", "query": "", "body": {"group": "nope", "existing_only": True}},
        ])
        b.ok(self, "POST", "/_standin/requests/clear", {})
        self.assertEqual(b.ok(self, "GET", "/_standin/requests")["requests"], [])

        b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "GET", "path": "/stacks", "status": 503, "error": "Down for a moment", "times": 1},
            {"method": "GET", "path": "/stacks", "delay": 0.3, "times": 1},
            {"method": "GET", "path": "/chats", "status": 500, "error": "plain words", "plain": True},
        ]})
        status, reply, _ = b.request("GET", "/stacks")
        self.assertEqual((status, reply), (503, {"error": "Down for a moment"}))
        started = time.monotonic()
        self.assertEqual(b.ok(self, "GET", "/stacks")["stacks"], [{"name": "main"}])
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        started = time.monotonic()
        b.ok(self, "GET", "/stacks")
        self.assertLess(time.monotonic() - started, 0.3, "both uses are spent")
        status, reply, ctype = b.request("GET", "/chats")
        self.assertEqual((status, reply), (500, "plain words"))
        self.assertTrue(ctype.startswith("text/plain"))
        self.assertEqual(b.request("POST", "/_standin/faults", {"faults": "x"})[0], 400)

        b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "GET", "path": "/chats", "reply": {"chats": [{"id": 7}]}, "times": 1},
            {"method": "POST", "path": "/chats", "reply": ["odd"], "status": 201},
        ]})
        self.assertEqual(b.ok(self, "GET", "/chats"), {"chats": [{"id": 7}]})
        self.assertEqual(b.ok(self, "GET", "/chats"), {"chats": [], "active_chat_id": None})
        status, reply, _ = b.request("POST", "/chats", {})
        self.assertEqual((status, reply), (201, ["odd"]))


class ChatStreamTest(unittest.TestCase):

    def raw_chat(self, b, text):
        """Sends a chat turn on a plain socket; returns the head and the list of chunk payloads."""
        body = json.dumps({"text": text}).encode()
        with socket.create_connection(("127.0.0.1", b.port), timeout=TIMEOUT) as s:
            s.sendall(b"POST /chat HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n"
                      b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                      % (b.token.encode(), len(body), body))
            data = b""
            while not data.endswith(b"\r\n0\r\n\r\n"):
                chunk = s.recv(65536)
                self.assertTrue(chunk, "connection closed before the last chunk")
                data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        chunks = []
        while True:
            size_line, _, rest = rest.partition(b"\r\n")
            size = int(size_line, 16)
            if size == 0:
                break
            chunks.append(rest[:size])
            self.assertEqual(rest[size:size + 2], b"\r\n")
            rest = rest[size + 2:]
        return head.decode(), chunks

    def test_turn_streams_one_event_per_chunk(self):
        b = Backend(self)
        head, chunks = self.raw_chat(b, "Hello  there,\nworld")
        self.assertIn("200", head.splitlines()[0])
        self.assertRegex(head, r"(?i)transfer-encoding: chunked")
        self.assertNotRegex(head, r"(?i)content-length")
        for chunk in chunks:
            self.assertTrue(chunk.endswith(b"\n") and chunk.count(b"\n") == 1, chunk)
        events = [json.loads(c) for c in chunks]
        types = [e["type"] for e in events]
        self.assertEqual(types[:3], ["chat_updated", "log_started", "model_request"])
        self.assertEqual(types[-2:], ["answer", "log_updated"])
        self.assertEqual(set(types[3:-2]), {"delta"})
        deltas = [e["text"] for e in events if e["type"] == "delta"]
        self.assertGreater(len(deltas), 2)
        answer = events[-2]
        self.assertEqual("".join(deltas), answer["text"])
        self.assertIn("Hello  there,\nworld", answer["text"])
        for key in ("elapsed_seconds", "total_tokens", "tokens_per_second", "input_tokens", "output_tokens",
                    "context_tokens", "context_limit_tokens"):
            self.assertIn(key, answer["metrics"])
        self.assertEqual(events[0]["title"], "Hello there, world")
        self.assertRegex(events[0]["updated_at"], ISO)
        self.assertEqual(events[1]["log"]["status"], "running")
        log = events[-1]["log"]
        self.assertEqual((log["status"], log["final_answer"], log["prompt"]),
                         ("completed", answer["text"], "Hello  there,\nworld"))

        # The turn made a chat and stored both messages and the run log in it.
        listed = b.ok(self, "GET", "/chats")
        self.assertEqual(listed["active_chat_id"], events[0]["id"])
        self.assertEqual(listed["chats"][0]["title"], "Hello there, world")
        session = b.ok(self, "GET", "/chats/" + path_id(events[0]["id"]))
        self.assertEqual([(m["role"], m["text"]) for m in session["messages"]],
                         [("user", "Hello  there,\nworld"), ("assistant", answer["text"])])
        self.assertEqual(session["messages"][1]["metrics"], answer["metrics"])
        self.assertEqual(session["logs"], [log])

        # A second turn in the same chat keeps its title.
        _, chunks = self.raw_chat(b, "again")
        self.assertNotIn("chat_updated", [json.loads(c)["type"] for c in chunks])

    def test_long_prompt_title_is_cut(self):
        b = Backend(self)
        events = b.chat("word " * 20)
        self.assertEqual(events[0]["title"], "word word word word word word word word wo\u2026")

    def test_tool_turn(self):
        b = Backend(self)
        events = b.chat('/tool create_block {"block_id": "b7", "group_id": "main", "scope": "S"}')
        calls = [e for e in events if e["type"] in ("tool_call", "tool_result")]
        self.assertEqual(calls[0], {"type": "tool_call", "name": "create_block",
                                    "arguments": {"block_id": "b7", "group_id": "main", "scope": "S"}})
        self.assertEqual((calls[1]["name"], calls[1]["result"]["block_id"]), ("create_block", "b7"))
        self.assertEqual(events[-1]["log"]["tool_calls"][0]["result"]["block_id"], "b7")
        b.ok(self, "DELETE", "/blocks/b7", {"group_id": "main"})
        failed = b.chat("/tool no_such_tool")
        result = [e for e in failed if e["type"] == "tool_result"][0]
        self.assertEqual(result["result"], {"error": "Unknown tool: no_such_tool"})

    def test_error_turn(self):
        b = Backend(self)
        events = b.chat("/error Broken on purpose")
        self.assertEqual(events[-2], {"type": "error", "message": "Broken on purpose"})
        self.assertEqual(events[-1]["log"]["status"], "error")
        chat_id = b.ok(self, "GET", "/chats")["active_chat_id"]
        messages = b.ok(self, "GET", "/chats/" + path_id(chat_id))["messages"]
        self.assertEqual((messages[1]["role"], messages[1]["text"]), ("error", "Broken on purpose"))

    def test_refusals_before_streaming_are_plain_text(self):
        b = Backend(self)
        for body in ({"text": "  \n"}, {}, {"text": 3}):
            with self.subTest(body=body):
                status, reply, ctype = b.request("POST", "/chat", body)
                self.assertEqual(status, 400)
                self.assertTrue(ctype.startswith("text/plain"))
                self.assertTrue(reply.strip())

    def test_delayed_turn_streams_line_by_line_and_stops(self):
        b = Backend(self, env={"VANTREL_STANDIN_CHAT_DELAY": "30"})
        started = time.monotonic()
        conn = b.connection()
        self.addCleanup(conn.close)
        conn.request("POST", "/chat", body=json.dumps({"text": "slow one"}).encode(), headers=b.headers(body=True))
        resp = conn.getresponse()
        self.assertEqual(resp.status, 200)
        # The first event arrives while the turn waits before the next one.
        self.assertEqual(json.loads(resp.readline())["type"], "chat_updated")

        status, reply, _ = b.request("POST", "/chat", {"text": "overlapping"})
        self.assertEqual(status, 409)
        self.assertTrue(reply.strip())

        self.assertEqual(b.ok(self, "POST", "/chat/stop", {}), {"ok": True, "stopping": True})
        rest = [json.loads(line) for line in resp.read().decode().splitlines() if line.strip()]
        self.assertEqual([e["type"] for e in rest[-2:]], ["stopped", "log_updated"])
        self.assertEqual(rest[-1]["log"]["status"], "stopped")
        self.assertLess(time.monotonic() - started, 25)
        self.assertEqual(b.ok(self, "POST", "/chat/stop", {}), {"ok": True, "stopping": False})

        chat_id = b.ok(self, "GET", "/chats")["active_chat_id"]
        messages = b.ok(self, "GET", "/chats/" + path_id(chat_id))["messages"]
        self.assertEqual([(m["role"], m["text"]) for m in messages], [("user", "slow one"), ("assistant", "Stopped.")])


class UpdaterTest(unittest.TestCase):

    def run_updater(self, *args, script=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("VANTREL_UPDATES_")}
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        env["VANTREL_UPDATES_ARGS_REPORT"] = os.path.join(tmp.name, "args.json")
        if script is not None:
            env["VANTREL_UPDATES_SCRIPT"] = os.path.join(tmp.name, "script.json")
            with open(env["VANTREL_UPDATES_SCRIPT"], "w", encoding="utf-8") as f:
                f.write(script if isinstance(script, str) else json.dumps(script))
        done = subprocess.run([sys.executable, "-I", UPDATES, *args], capture_output=True, env=env,
                              timeout=TIMEOUT)
        with open(env["VANTREL_UPDATES_ARGS_REPORT"], encoding="utf-8") as f:
            self.assertEqual(json.load(f), list(args))
        return done.returncode, done.stdout.decode()

    def test_check_without_script(self):
        self.assertEqual(self.run_updater("check"), (0, '{"message": "You are up to date."}\n'))

    def test_scripted_replies_are_printed_verbatim(self):
        script = {"check": {"stdout": '{"message": "New", "release": {"build": 42}}', "exit": 0},
                  "install": {"stdout": "not json", "exit": 3}}
        self.assertEqual(self.run_updater("check", script=script),
                         (0, '{"message": "New", "release": {"build": 42}}'))
        self.assertEqual(self.run_updater("install", "--parent-pid", "10", "--app-path", "/opt/a b",
                                          "--build", "42", "--backend-pid", "11", script=script), (3, "not json"))
        self.assertEqual(self.run_updater("check", script={"install": {"stdout": "x"}})[1],
                         '{"message": "You are up to date."}\n')

    def test_failures(self):
        cases = [
            (("install", "--parent-pid", "1", "--app-path", "/a", "--build", "5"), None, 1),
            (("install", "--parent-pid", "1", "--app-path", "/a"), None, 2),
            (("install", "--parent-pid", "x", "--app-path", "/a", "--build", "5"), None, 2),
            (("install", "--parent-pid", "1", "--app-path", "/a", "--build", "5", "--other", "1"), None, 2),
            (("upgrade",), None, 2),
            (("check",), "{broken", 1),
        ]
        for args, script, status in cases:
            with self.subTest(args=args, script=script):
                code, out = self.run_updater(*args, script=script)
                self.assertEqual(code, status)
                self.assertIsInstance(json.loads(out)["error"], str)


if __name__ == "__main__":
    unittest.main()
