"""Contract tests of the stand-in's Block runs and link options: POST /blocks/run,
GET /blocks/runs (latest and polls with "trace_after"), POST /blocks/stop, the run id
a backend picks itself, and GET /block-link-options with its kinds, search, pages
and "selected" titles."""

import json
import os
import tempfile
import unittest
from urllib.parse import quote

from tests.test_standin import Backend


def segment(text):
    """One path segment: everything but the unreserved characters escaped."""
    return quote(text, safe="-._~")


def seeded(test, seed, env=None):
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    path = os.path.join(folder.name, "seed.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(seed, f)
    return Backend(test, env={"VANTREL_STANDIN_SEED": path, "VANTREL_STANDIN_SCRIPTING": "1", **(env or {})})


SEED = {"blocks": {
    "main": [{"block_id": "plan", "scope": "\nPlan the launch\nwith details", "block_model_profile_id": "fast"},
             {"block_id": "ship", "scope": "Ship it"}],
    "side stack": [{"block_id": "other", "scope": "Elsewhere"}],
}}


class BlockRunsTest(unittest.TestCase):

    def setUp(self):
        self.b = seeded(self, SEED)

    def start(self, block_id="plan", run_id="RUN-1", group="main"):
        return self.b.request("POST", "/blocks/run", {"block_id": block_id, "group_id": group, "run_id": run_id})

    def poll(self, run_id, after, group="main"):
        return self.b.ok(self, "GET", f"/blocks/runs/{segment(run_id)}?group_id={segment(group)}&trace_after={after}")[
            "run"]

    def latest(self, group="main"):
        return self.b.ok(self, "GET", f"/blocks/runs?group_id={segment(group)}&latest=1")["runs"]

    def test_a_run_gains_a_step_per_poll_and_ends_with_output(self):
        self.assertEqual(self.latest(), [])
        status, reply, _ = self.start()
        self.assertEqual(status, 200, reply)
        run = reply["run"]
        self.assertEqual({k: run[k] for k in ("run_id", "block_id", "running", "status", "title", "profile_name")},
                         {"run_id": "RUN-1", "block_id": "plan", "running": True, "status": "running",
                          "title": "Plan the launch", "profile_name": "fast"})
        self.assertIsInstance(run["model"], str)
        self.assertEqual(len(run["trace"]), 1)
        self.assertEqual(self.latest(), [run])

        second = self.poll("RUN-1", 1)
        self.assertEqual((second["trace_offset"], len(second["trace"]), second["running"]), (1, 1, True))
        self.assertEqual(second["trace"][0]["index"], 1)
        third = self.poll("RUN-1", 0)
        self.assertEqual((third["trace_offset"], [e["index"] for e in third["trace"]]), (0, [0, 1, 2]))
        self.assertEqual((third["running"], third["status"]), (False, "completed"))
        self.assertIn("Plan the launch", third["output"])
        after_end = self.poll("RUN-1", 3)
        self.assertEqual((after_end["trace"], after_end["trace_offset"], after_end["running"]), ([], 3, False))
        self.assertEqual(len(self.latest()[0]["trace"]), 3, "the list holds whole traces")

        self.assertEqual(self.start("ship", "RUN-2")[0], 200)
        runs = self.b.ok(self, "GET", "/blocks/runs?group_id=main")["runs"]
        self.assertEqual([r["run_id"] for r in runs], ["RUN-2", "RUN-1"], "latest first")
        self.assertEqual([r["run_id"] for r in self.latest()], ["RUN-2"])

    def test_stop_answers_stopping_then_the_run_ends(self):
        self.start()
        stopping = self.b.ok(self, "POST", "/blocks/stop", {"group_id": "main", "run_id": "RUN-1"})["run"]
        self.assertEqual((stopping["status"], stopping["running"]), ("stopping", True))
        stopped = self.poll("RUN-1", 1)
        self.assertEqual((stopped["status"], stopped["running"]), ("stopped", False))
        again = self.b.ok(self, "POST", "/blocks/stop", {"group_id": "main", "run_id": "RUN-1"})["run"]
        self.assertEqual(again["status"], "stopped", "an ended run is answered as it is")

    def test_refusals(self):
        self.assertEqual(self.start("nope")[0:2], (404, {"error": "Block not found: nope"}))
        self.assertEqual(self.start()[0], 200)
        status, reply, _ = self.start("ship", "RUN-2")
        self.assertEqual(status, 409, "one running run per stack")
        self.assertIsInstance(reply["error"], str)
        self.assertEqual(self.start("other", "RUN-1", group="side stack")[0], 200, "stacks are separate")
        status, _, _ = self.b.request("GET", "/blocks/runs/RUN-1?group_id=elsewhere&trace_after=0")
        self.assertEqual(status, 404)
        status, _, _ = self.b.request("GET", "/blocks/runs/RUN-1?group_id=main&trace_after=-1")
        self.assertEqual(status, 400)
        status, _, _ = self.b.request("POST", "/blocks/stop", {"group_id": "main", "run_id": "missing"})
        self.assertEqual(status, 404)
        for _ in range(3):
            self.poll("RUN-1", 0)
        self.assertEqual(self.start("plan", "RUN-1")[0], 409, "a run id is used once per stack")
        status, reply, _ = self.b.request("POST", "/blocks/run", {"block_id": "ship", "group_id": "main"})
        self.assertEqual(status, 200, reply)
        self.assertTrue(reply["run"]["run_id"], "a run id of its own when none is sent")

    def test_a_backend_picked_run_id_is_polled_at_its_encoded_path(self):
        odd = "odd/../run ?id#1"
        self.b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "POST", "path": "/blocks/run", "body": {"run_id": odd}},
            {"method": "GET", "path": "/blocks/runs/" + segment(odd), "status": 500, "error": "Poll failed",
             "times": 1},
        ]})
        run = self.start(run_id="CLIENT-ID")[1]["run"]
        self.assertEqual(run["run_id"], odd)
        status, reply, _ = self.b.request("GET", f"/blocks/runs/{segment(odd)}?group_id=main&trace_after=1")
        self.assertEqual((status, reply), (500, {"error": "Poll failed"}))
        self.assertEqual(self.poll(odd, 1)["run_id"], odd)


class BlockLinkOptionsTest(unittest.TestCase):

    def setUp(self):
        knowledge = [{"id": f"k{i}", "title": f"Note {i}"} for i in range(120)]
        knowledge.append({"id": "plus", "title": "C++ & more = fun #1"})
        self.b = seeded(self, {
            "blocks": {"main": [{"block_id": "a", "scope": "Alpha\nmore"}, {"block_id": "b", "scope": "Beta"},
                                {"scope": "no id"}]},
            "link_records": {"main": {"knowledge": knowledge,
                                      "flow": [{"id": "f1", "title": "Deploy flow"}],
                                      "script": [{"id": "s1", "title": "Backup"}]},
                             "other": {"flow": [{"id": "f9", "title": "Other stack"}]}}})

    def options(self, query):
        return self.b.ok(self, "GET", "/block-link-options?" + query)

    def test_kinds_from_the_seed_and_the_stack_blocks(self):
        reply = self.options("kind=block&group_id=main&block_id=&q=")
        self.assertEqual(reply, {"items": [{"id": "a", "title": "Alpha"}, {"id": "b", "title": "Beta"}],
                                 "has_more": False, "selected": []})
        reply = self.options("kind=block&group_id=main&block_id=a&q=&selected=a&selected=b&selected=gone&selected=a")
        self.assertEqual(reply["items"], [{"id": "b", "title": "Beta"}], "the edited Block is not offered")
        self.assertEqual([s["id"] for s in reply["selected"]], ["a", "b"], "named once each, unknown ids left out")
        self.assertEqual(self.options("kind=flow&group_id=main&block_id=&q=")["items"],
                         [{"id": "f1", "title": "Deploy flow"}])
        self.assertEqual(self.options("kind=script&group_id=other&block_id=&q=")["items"], [])
        self.assertEqual(self.options("kind=flow&group_id=other&block_id=&q=")["items"][0]["id"], "f9")
        status, reply, _ = self.b.request("GET", "/block-link-options?kind=person&group_id=main&block_id=&q=")
        self.assertEqual(status, 400)
        self.assertIn("person", reply["error"])

    def test_search_and_pages(self):
        first = self.options("kind=knowledge&group_id=main&block_id=&q=")
        self.assertEqual((len(first["items"]), first["has_more"]), (50, True))
        self.assertEqual(first["items"][0], {"id": "k0", "title": "Note 0"})
        narrowed = self.options("kind=knowledge&group_id=main&block_id=&q=note%2011")
        self.assertEqual([i["id"] for i in narrowed["items"]], ["k11"] + [f"k{i}" for i in range(110, 120)])
        self.assertFalse(narrowed["has_more"])
        self.assertEqual([i["id"] for i in self.options("kind=knowledge&group_id=main&block_id=&q=K7")["items"]],
                         ["k7"] + [f"k{i}" for i in range(70, 80)], "ids match too, ignoring case")
        escaped = "q=" + quote("C++ & more = fun #1", safe="")
        self.assertEqual([i["id"] for i in self.options("kind=knowledge&group_id=main&block_id=&" + escaped)["items"]],
                         ["plus"])
        self.assertEqual(self.options("kind=knowledge&group_id=main&block_id=&q=C++")["items"], [],
                         "a raw \"+\" is a space")


if __name__ == "__main__":
    unittest.main()
