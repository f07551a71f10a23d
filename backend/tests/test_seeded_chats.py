"""Contract tests of seeded chats: chats written out in the seed, and the
sample chat whose stored run logs the run-log inspector is tried on."""

import json
import os
import tempfile
import unittest

from .test_standin import Backend, path_id


def seeded(test, seed):
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    path = os.path.join(folder.name, "seed.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(seed, f)
    return Backend(test, env={"VANTREL_STANDIN_SEED": path})


class SeededChatsTest(unittest.TestCase):

    def test_written_chats_are_stored_as_given_and_the_last_is_active(self):
        log = {"id": "only", "started_at": "2026-01-01T10:00:00Z", "prompt": "hi", "status": "odd",
               "extra": {"kept": [1, 2]}}
        b = seeded(self, {"chats": [{"title": "First"}, {"title": "Second", "logs": [log],
                                                         "messages": [{"role": "user", "text": "hi"}]}]})
        listing = b.ok(self, "GET", "/chats")
        self.assertEqual([c["title"] for c in listing["chats"]], ["Second", "First"])
        self.assertEqual(listing["active_chat_id"], listing["chats"][0]["id"])
        second = b.ok(self, "GET", "/chats/" + path_id(listing["chats"][0]["id"]))
        self.assertEqual(second["logs"], [log])
        self.assertEqual(second["messages"], [{"role": "user", "text": "hi"}])
        first = b.ok(self, "GET", "/chats/" + path_id(listing["chats"][1]["id"]))
        self.assertEqual((first["logs"], first["messages"]), ([], []))

    def test_the_run_log_sample_holds_three_runs(self):
        b = seeded(self, {"chats": [{"sample": "run-logs"}]})
        listing = b.ok(self, "GET", "/chats")
        session = b.ok(self, "GET", "/chats/" + path_id(listing["active_chat_id"]))
        failed, everything, running = session["logs"]
        self.assertEqual([failed["status"], everything["status"], running["status"]],
                         ["error", "completed", "running"])
        self.assertEqual(len(session["messages"]), 6)

        # The newest is still running: no answer, no metrics, a call without a result.
        self.assertEqual(running["final_answer"], "")
        self.assertNotIn("metrics", running)
        self.assertNotIn("result", running["tool_calls"][0])

        # The finished one has every record a run can have.
        requests = everything["model_requests"]
        self.assertEqual([r["round"] for r in requests], [1, 2, 2])
        usage = requests[-1]["tool_usage"]
        for key in ("tool_calls_used", "max_tool_calls", "tool_calls_remaining", "tool_rounds_used",
                    "max_tool_rounds", "tool_rounds_remaining", "tool_definition_tokens"):
            self.assertIsInstance(usage[key], int, key)
        self.assertIn("TOOL USAGE:", requests[-1]["system_prompt"])
        self.assertEqual({n["kind"] for n in everything["model_notes"]}, {"model_output", "tool_selection"})
        trims = everything["tool_trims"]
        self.assertEqual([len(t["parts"]) for t in trims], [2, 0])
        self.assertIn("fallback", trims[0]["status"])
        self.assertEqual([p["model_called"] for p in trims[0]["parts"]], [True, False])
        self.assertIsInstance(everything["flow_model"]["model"], str)
        calls = everything["tool_calls"]
        self.assertIn("facts", calls[0]["result"])
        self.assertIn("error", calls[1]["result"])
        self.assertNotIn("result", calls[2])
        self.assertIsInstance(everything["episodic_context"], dict)
        self.assertEqual(everything["metrics"]["total_tokens"], 4567)
        self.assertIn("\n", everything["prompt"])

    def test_an_unknown_sample_stops_the_start(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "seed.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"chats": [{"sample": "nothing-like-it"}]}, f)
        b = Backend(self, env={"VANTREL_STANDIN_SEED": path}, wait_ready=False)
        self.assertNotEqual(b.proc.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
