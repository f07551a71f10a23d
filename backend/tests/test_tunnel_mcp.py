"""Contract tests of the built-in MCP endpoint the tunnel client is given."""

import time
import unittest

from tests.test_standin import Backend

START = "/tunnel/mcp/start"
STOP = "/tunnel/mcp/stop"


class TunnelMCPTest(unittest.TestCase):
    def scripted(self):
        return Backend(self, env={"VANTREL_STANDIN_SCRIPTING": "1"})

    def test_start_gives_own_address_and_fresh_token(self):
        b = Backend(self)
        first = b.ok(self, "POST", START, {})
        second = b.ok(self, "POST", START, {})
        self.assertEqual(first["url"], f"http://127.0.0.1:{b.port}/mcp")
        for reply in (first, second):
            self.assertIsInstance(reply["token"], str)
            self.assertGreaterEqual(len(reply["token"]), 16)
        self.assertNotEqual(first["token"], second["token"])
        self.assertEqual(b.ok(self, "POST", STOP, {}), {})

    def test_calls_are_recorded_in_order(self):
        b = Backend(self)
        self.assertEqual(b.ok(self, "GET", "/tunnel/mcp/calls"), {"calls": []})
        b.ok(self, "POST", STOP, {})  # a stop with nothing started is answered too
        b.ok(self, "POST", START, {})
        b.ok(self, "POST", STOP, {})
        b.ok(self, "POST", START, {})
        self.assertEqual(b.ok(self, "GET", "/tunnel/mcp/calls")["calls"], ["stop", "start", "stop", "start"])

    def test_token_required_and_methods_checked(self):
        b = Backend(self)
        self.assertEqual(b.request("POST", START, {}, token=False)[0], 401)
        self.assertEqual(b.request("GET", START)[0], 405)
        self.assertEqual(b.ok(self, "GET", "/tunnel/mcp/calls")["calls"], [])

    def test_token_never_reaches_standard_error(self):
        b = Backend(self)
        token = b.ok(self, "POST", START, {})["token"]
        b.ok(self, "POST", STOP, {})
        self.assertEqual(b.stop(), 0)
        self.assertNotIn(token, b.proc.stderr.read().decode())

    def test_scripted_replies(self):
        cases = [
            ({"reply": {"url": "http://127.0.0.1:1/mcp", "token": 5}}, 200, {"url": "http://127.0.0.1:1/mcp", "token": 5}),
            ({"reply": ["not", "an", "object"]}, 200, ["not", "an", "object"]),
            ({"status": 200, "plain": True, "error": "not json"}, 200, "not json"),
            ({"status": 503, "error": "MCP endpoint unavailable"}, 503, {"error": "MCP endpoint unavailable"}),
        ]
        b = self.scripted()
        for fault, status, expected in cases:
            b.ok(self, "POST", "/_standin/faults", {"faults": [dict(fault, method="POST", path=START, times=1)]})
            got_status, reply, _ = b.request("POST", START, {})
            self.assertEqual((got_status, reply), (status, expected), fault)
        # The faults were used up: the real endpoint answers again.
        self.assertIsInstance(b.ok(self, "POST", START, {})["token"], str)

    def test_delayed_start(self):
        b = self.scripted()
        b.ok(self, "POST", "/_standin/faults", {"faults": [{"method": "POST", "path": START, "delay": 0.4}]})
        began = time.monotonic()
        b.ok(self, "POST", START, {})
        self.assertGreaterEqual(time.monotonic() - began, 0.35)
        logged = [r["path"] for r in b.ok(self, "GET", "/_standin/requests")["requests"]]
        self.assertEqual(logged, [START])


if __name__ == "__main__":
    unittest.main()
