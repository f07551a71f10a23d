"""Contract tests of POST /model-settings/test, the configuration test."""

import time
import unittest

from tests.test_standin import Backend

PATH = "/model-settings/test"
# A provider key that no reply, log line or request-log entry may show. The
# checks that involve it never print the values they compare.
MARKER = "sk-marker-7f3a9c0e51"


def shows_marker(value):
    return MARKER in repr(value)


def environment():
    return {
        "RAG_LLM_PROVIDER": "openai",
        "RAG_LLM_TIMEOUT": "180.0",
        "RAG_LLM_API_KEY": MARKER,
        "RAG_EMBED_API_KEY": MARKER,
        "RAG_EMBED_PROVIDER": "openai",
    }


class ModelSettingsTest(unittest.TestCase):
    def scripted(self):
        return Backend(self, env={"VANTREL_STANDIN_SCRIPTING": "1"})

    def test_message_names_the_stage(self):
        b = Backend(self)
        for stage in ("chat", "flow", "context", "trimmer", "embedding"):
            reply = b.ok(self, "POST", PATH, {"stage": stage, "environment": environment()})
            self.assertFalse(shows_marker(reply), "the reply shows a key")
            self.assertIsInstance(reply["message"], str)
            self.assertIn(stage, reply["message"])
        # An empty environment is a valid (if useless) test.
        self.assertIn("chat", b.ok(self, "POST", PATH, {"stage": "chat", "environment": {}})["message"])

    def test_refuses_other_shapes_without_echoing_values(self):
        b = Backend(self)
        cases = [
            {"environment": environment()},
            {"stage": "Chat", "environment": environment()},
            {"stage": "chat"},
            {"stage": "chat", "environment": ["RAG_LLM_API_KEY"]},
            {"stage": "chat", "environment": {"RAG_LLM_API_KEY": 7, "RAG_X": MARKER}},
        ]
        for body in cases:
            status, reply, _ = b.request("POST", PATH, body)
            self.assertEqual(status, 400, body.keys())
            self.assertIsInstance(reply["error"], str)
            self.assertFalse(shows_marker(reply["error"]), "the error shows a key")
        self.assertEqual(b.request("GET", PATH)[0], 405)

    def test_nothing_reaches_standard_error(self):
        b = Backend(self)
        b.ok(self, "POST", PATH, {"stage": "chat", "environment": environment()})
        b.request("POST", PATH, {"stage": "nope", "environment": environment()})
        self.assertEqual(b.stop(), 0)
        err = b.proc.stderr.read().decode()
        self.assertFalse(shows_marker(err), "standard error shows a key")

    def test_request_log_keeps_no_secret(self):
        b = self.scripted()
        b.ok(self, "POST", PATH, {"stage": "embedding", "environment": environment()})
        logged = b.ok(self, "GET", "/_standin/requests")["requests"]
        self.assertEqual(len(logged), 1)
        body = logged[0]["body"]
        self.assertEqual(body["stage"], "embedding")
        self.assertEqual(body["environment"]["RAG_LLM_TIMEOUT"], "180.0")
        for name in ("RAG_LLM_API_KEY", "RAG_EMBED_API_KEY"):
            self.assertTrue(body["environment"][name] == "<redacted>", name + " is kept")
        self.assertFalse(shows_marker(logged), "the request log shows a key")

    def test_scripted_replies(self):
        b = self.scripted()
        body = {"stage": "chat", "environment": environment()}
        for reply in ({"message": ""}, {"message": 3}, {}):
            b.ok(self, "POST", "/_standin/faults",
                 {"faults": [{"method": "POST", "path": PATH, "reply": reply, "times": 1}]})
            self.assertEqual(b.ok(self, "POST", PATH, body), reply)
        b.ok(self, "POST", "/_standin/faults",
             {"faults": [{"method": "POST", "path": PATH, "status": 500, "error": "Model unreachable", "times": 1}]})
        self.assertEqual(b.request("POST", PATH, body)[:2], (500, {"error": "Model unreachable"}))
        b.ok(self, "POST", "/_standin/faults",
             {"faults": [{"method": "POST", "path": PATH, "delay": 0.3, "times": 1}]})
        started = time.monotonic()
        self.assertIn("chat", b.ok(self, "POST", PATH, body)["message"])
        self.assertGreaterEqual(time.monotonic() - started, 0.25)


if __name__ == "__main__":
    unittest.main()
