"""Contract tests of the stand-in's Play runs: POST /plays/run held until the
simulated run ends, the step poll GET /plays/runs/<id>, and POST /plays/stop."""

import threading
import time
import unittest

from tests.test_standin import Backend

from vantrel_studio.areas.plays import plan


class PlayPlanTest(unittest.TestCase):

    def test_steps_literals_and_directives(self):
        code = ("# a comment calling knowledge.search(x)\n"
                "items = knowledge.search(\"t\", limit=5)\n"
                "  summary = agent.run(\n"
                "output.show(\"Hello \\u00e9\")\n"
                "output.show(summary.text)\n"
                "x = flows.read(1); y = 2\n"
                "# stand-in: fail broke here\n"
                "scripts.list()\n"
                "# stand-in: output-size 10\n")
        actions, size = plan(code)
        self.assertEqual(actions, [("step", "knowledge.search"), ("step", "agent.run"), ("show", "Hello \u00e9"),
                                   ("step", "flows.read"), ("fail", "broke here"), ("step", "scripts.list")])
        self.assertEqual(size, 10)


class PlayRunTest(unittest.TestCase):

    def setUp(self):
        self.b = Backend(self, env={"VANTREL_STANDIN_PLAY_STEP_SECONDS": "0.2"})

    def run_play(self, code, run_id="RUN-1", group="main", timeout=300):
        return self.b.request("POST", "/plays/run",
                              {"code": code, "group_id": group, "timeout_seconds": timeout, "run_id": run_id})

    def start(self, code, run_id, group="main", timeout=300):
        outcome = {}
        runner = threading.Thread(target=lambda: outcome.update(reply=self.run_play(code, run_id, group, timeout)))
        runner.start()
        self.addCleanup(runner.join, 10)
        return runner, outcome

    def poll(self, run_id, group="main"):
        return self.b.request("GET", f"/plays/runs/{run_id}?group_id={group}")

    def test_reply_members(self):
        status, reply, _ = self.run_play("a = knowledge.search(\"x\")\nb = agent.run(a)\noutput.show(\"done\")\n")
        self.assertEqual(status, 200)
        self.assertEqual((reply["ok"], reply["cancelled"], reply["output"], "error" in reply),
                         (True, False, "done\n", False))
        self.assertGreaterEqual(reply["elapsed_seconds"], 0.4)
        self.assertEqual([s["tool"] for s in reply["trace"]], ["knowledge.search", "agent.run"])
        self.assertTrue(all(s["status"] == "completed" and isinstance(s["elapsed_seconds"], float)
                            for s in reply["trace"]))

    def test_failure_directive_and_time_out(self):
        _, reply, _ = self.run_play("agent.run()\n# stand-in: fail no knowledge\nagent.run()\n")
        self.assertEqual((reply["ok"], reply["cancelled"], reply["error"], len(reply["trace"])),
                         (False, False, "no knowledge", 1))
        _, reply, _ = self.run_play("# stand-in: hang\n", run_id="RUN-2", timeout=0.3)
        self.assertEqual((reply["ok"], reply["cancelled"]), (False, False))
        self.assertIn("timed out", reply["error"])
        _, reply, _ = self.run_play("# stand-in: output-size 130\n", run_id="RUN-3")
        self.assertEqual(len(reply["output"]), 130)

    def test_poll_follows_the_steps_of_a_known_run_only(self):
        status, reply, _ = self.poll("UNKNOWN")
        self.assertEqual(status, 404)
        self.assertIsInstance(reply["error"], str)
        runner, outcome = self.start("\n".join(["blocks.list()"] * 3) + "\n# stand-in: hang\n", "RUN-P")
        counts = []
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and (not counts or counts[-1] < 3):
            status, reply, _ = self.poll("RUN-P")
            if status == 200:
                counts.append(len(reply["trace"]))
            time.sleep(0.05)
        self.assertEqual(counts[-1], 3)
        self.assertEqual(counts, sorted(counts), "steps only ever add up")
        self.assertEqual(self.poll("RUN-P", group="other")[0], 404, "another stack does not know the run")
        self.assertEqual(self.b.ok(self, "POST", "/plays/stop", {"run_id": "RUN-P", "group_id": "main"}),
                         {"stopping": True})
        runner.join(10)
        self.assertEqual(len(self.poll("RUN-P")[1]["trace"]), 3, "an ended run still answers")

    def test_stop_ends_the_run_in_flight_and_only_that(self):
        runner, outcome = self.start("# stand-in: hang\n", "RUN-S")
        stop = {"run_id": "RUN-S", "group_id": "main"}
        deadline = time.monotonic() + 10
        while self.poll("RUN-S")[0] != 200 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.b.ok(self, "POST", "/plays/stop", dict(stop, group_id="other")), {"stopping": False})
        self.assertEqual(self.b.ok(self, "POST", "/plays/stop", stop), {"stopping": True})
        runner.join(10)
        status, reply, _ = outcome["reply"]
        self.assertEqual((status, reply["ok"], reply["cancelled"]), (200, False, True))
        self.assertIsInstance(reply["error"], str)
        self.assertEqual(self.b.ok(self, "POST", "/plays/stop", stop), {"stopping": False}, "the run is over")

    def test_bad_bodies(self):
        for body in ({"group_id": "main", "run_id": "X"}, {"code": "", "run_id": "X"},
                     {"code": "", "group_id": "main", "run_id": "X", "timeout_seconds": "300"}):
            with self.subTest(body=body):
                status, reply, _ = self.b.request("POST", "/plays/run", body)
                self.assertEqual(status, 400)
                self.assertIsInstance(reply["error"], str)


if __name__ == "__main__":
    unittest.main()
