"""Contract tests of the stand-in's chat turns: every event type the
application reads, and the memory a "remember" turn stores."""

import json
import time
import unittest

from .test_standin import ISO, Backend, path_id

COUNTERS = ("tool_calls_used", "tool_calls_remaining", "max_tool_calls", "tool_rounds_used",
            "tool_rounds_remaining", "max_tool_rounds", "context_remaining", "tool_definition_tokens")
METRIC_NUMBERS = ("elapsed_seconds", "tokens_per_second", "generation_seconds")
METRIC_INTEGERS = ("input_tokens", "output_tokens", "total_tokens", "model_rounds", "context_tokens",
                   "context_limit_tokens")


def types(events):
    return [e["type"] for e in events]


class BackendTest(unittest.TestCase):
    """A fresh stand-in for every test."""

    def setUp(self):
        self.b = Backend(self)

    def tool(self, name, arguments):
        return self.b.ok(self, "POST", "/tool", {"name": name, "arguments": arguments})


class ChatEventsTest(BackendTest):

    def test_every_turn_has_the_frame_events(self):
        events = self.b.chat("What is stored about the garden?")
        seen = types(events)
        self.assertEqual(seen[:3], ["chat_updated", "log_started", "model_request"])
        self.assertEqual(seen[-2:], ["answer", "log_updated"])
        request = events[2]
        self.assertEqual(request["round"], 1)
        self.assertIsInstance(request["system_prompt"], str)
        for key in COUNTERS:
            self.assertIsInstance(request["tool_usage"][key], int, key)
        metrics = events[-2]["metrics"]
        self.assertEqual(set(metrics), set(METRIC_NUMBERS) | set(METRIC_INTEGERS) | {"tokens_per_second_estimated"})
        for key in METRIC_NUMBERS:
            self.assertIsInstance(metrics[key], (int, float), key)
        for key in METRIC_INTEGERS:
            self.assertIsInstance(metrics[key], int, key)
        self.assertIs(metrics["tokens_per_second_estimated"], True)

    def test_prompt_words(self):
        table = {
            "/think it over": ["agent_activity"],
            "/trim the results": ["tool_trim"],
            "/flow please": ["flow_updated"],
            "remember the shed key is under the mat": ["tool_call", "tool_result", "context_updated",
                                                       "context_finalized"],
            "/error Broken": ["error"],
            "/all": ["agent_activity", "tool_trim", "flow_updated", "tool_call", "tool_result", "context_updated",
                     "context_finalized"],
            "/tool list_stacks": ["tool_call", "tool_result"],
        }
        for prompt, wanted in table.items():
            with self.subTest(prompt=prompt):
                seen = types(self.b.chat(prompt))
                for kind in wanted:
                    self.assertIn(kind, seen)
                self.assertEqual(seen[-1], "log_updated")

    def test_think_notes(self):
        events = self.b.chat("/think")
        notes = [e for e in events if e["type"] == "agent_activity"]
        self.assertEqual([(n["round"], n["kind"]) for n in notes], [(1, "model_output"), (1, "plan")])
        self.assertTrue(all(n["text"] for n in notes))
        self.assertEqual(notes[1]["tool_names"], ["get_episodes"])
        self.assertEqual(len(events[-1]["log"]["model_notes"]), 2)

    def test_trims(self):
        events = self.b.chat("/trim")
        trims = [e["trim"] for e in events if e["type"] == "tool_trim"]
        self.assertEqual([(t["round"], t.get("before_round")) for t in trims], [(1, 1), (3, None), (1, 1)])
        self.assertEqual(trims[2]["status"], "not_needed")
        self.assertEqual(len(trims[1]["parts"]), 2)
        logged = events[-1]["log"]["tool_trims"]
        self.assertEqual([(t["round"], t["before_round"], t["status"]) for t in logged],
                         [(1, 1, "not_needed"), (2, 3, "trimmed")])

    def test_flow(self):
        events = self.b.chat("/flow")
        self.assertIn("flow_updated", types(events))
        decision = events[-1]["log"]["flow_model"]
        self.assertEqual((decision["model"], decision["enabled"], decision["action"]), ("standin-flow", True, "created"))
        # The reported Flow is a real one, with a new version on every further update.
        group = self.b.ok(self, "GET", "/stacks")["active_stack"]
        flows = self.tool("list_flows", {"group_id": group, "include_disabled": True, "limit": 500})["flows"]
        flow = next(f for f in flows if f["flow_id"] == decision["flow_id"])
        again = self.b.chat("/flow")[-1]["log"]["flow_model"]
        self.assertEqual((again["flow_id"], again["action"]), (decision["flow_id"], "updated"))
        flows = self.tool("list_flows", {"group_id": group, "include_disabled": True, "limit": 500})["flows"]
        self.assertEqual(next(f for f in flows if f["flow_id"] == decision["flow_id"])["version"], flow["version"] + 1)

    def test_remember_stores_a_memory(self):
        group = self.b.ok(self, "GET", "/stacks")["active_stack"]
        before = len(self.tool("get_episodes", {"group_ids": [group], "limit": 100})["episodes"])
        events = self.b.chat("Remember   the boat is blue")
        call = next(e for e in events if e["type"] == "tool_call")
        self.assertEqual(call["arguments"], {"content": "the boat is blue", "group_id": group,
                                             "content_type": "text", "name": ""})
        result = next(e for e in events if e["type"] == "tool_result")
        self.assertEqual(result["name"], "add_memory")
        self.assertNotIn("error", result["result"])
        seen = types(events)
        self.assertLess(seen.index("tool_result"), seen.index("context_updated"))
        self.assertLess(seen.index("answer"), seen.index("context_finalized"))

        episodes = self.tool("get_episodes", {"group_ids": [group], "limit": 100})["episodes"]
        self.assertEqual(len(episodes), before + 1)
        newest = episodes[0]
        self.assertEqual((newest["content"], newest["group_id"], newest["content_type"], newest["thread"]),
                         ("the boat is blue", group, "text", "default"))
        self.assertEqual(newest["id"], result["result"]["episode_id"])
        self.assertRegex(newest["created_at"], ISO)
        self.assertEqual(events[-1]["log"]["episodic_context"], {"episodes": [result["result"]["episode"]]})

    def test_remember_nothing_stores_nothing(self):
        events = self.b.chat("remember")
        self.assertNotIn("tool_call", types(events))
        self.assertIn("remember", events[-2]["text"])

    def test_stored_turn_is_what_was_streamed(self):
        chat_id = self.b.ok(self, "POST", "/chats", {})["chat"]["id"]
        events = self.b.chat("/all")
        session = self.b.ok(self, "GET", "/chats/" + path_id(chat_id))
        self.assertEqual(session["logs"][-1], events[-1]["log"])
        answer = next(e for e in events if e["type"] == "answer")
        assistant = session["messages"][-1]
        self.assertEqual((assistant["role"], assistant["text"]), ("assistant", answer["text"]))
        self.assertEqual(assistant["metrics"], answer["metrics"])
        self.assertEqual([t["name"] for t in assistant["tools"]], ["add_memory"])


class StopTest(unittest.TestCase):

    def test_stop_ends_a_slow_turn_with_stopped(self):
        b = Backend(self, env={"VANTREL_STANDIN_CHAT_DELAY": "30"})
        started = time.monotonic()
        conn = b.connection()
        self.addCleanup(conn.close)
        conn.request("POST", "/chat", body=json.dumps({"text": "remember slowly"}).encode(),
                     headers=b.headers(body=True))
        resp = conn.getresponse()
        self.assertEqual(json.loads(resp.readline())["type"], "chat_updated")
        self.assertEqual(b.ok(self, "POST", "/chat/stop", {}), {"ok": True, "stopping": True})
        rest = [json.loads(line) for line in resp.read().decode().splitlines() if line.strip()]
        self.assertEqual(types(rest)[-2:], ["stopped", "log_updated"])
        self.assertLess(time.monotonic() - started, 20)


class DefaultPaceTest(unittest.TestCase):

    def test_events_are_paced_by_default(self):
        b = Backend(self, env={"VANTREL_STANDIN_CHAT_DELAY": ""})
        started = time.monotonic()
        events = b.chat("one two three four five")
        # chat_updated, log_started, model_request, five or more deltas, answer, log_updated
        self.assertGreaterEqual(time.monotonic() - started, 0.08 * (len(events) - 1) * 0.9)


if __name__ == "__main__":
    unittest.main()
