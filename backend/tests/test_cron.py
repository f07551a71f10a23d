"""Contract tests of the cron job endpoints, against a real stand-in process."""

import json
import os
import tempfile
import threading
import unittest
import urllib.parse

from tests.test_standin import UUID4, Backend


def job(**changes):
    body = {"group_id": "main", "name": "Nightly", "target_type": "script", "target_id": "script-1234567890",
            "cron_expression": "0 9 * * 1-5", "timezone": "Europe/Berlin", "enabled": True,
            "trigger_mode": "schedule", "keep_active": False, "args": ["10", "a/b"]}
    body.update(changes)
    return body


class CronJobsTest(unittest.TestCase):

    def setUp(self):
        self.b = Backend(self)

    def jobs(self, group="main"):
        return self.b.ok(self, "GET", "/cron/jobs?group_id=" + urllib.parse.quote(group, safe=""))["jobs"]

    def fails(self, method, path, body, status=400):
        code, reply, _ = self.b.request(method, path, body)
        self.assertEqual(code, status, reply)
        self.assertIsInstance(reply.get("error"), str)
        self.assertTrue(reply["error"])

    def test_create_lists_the_record_the_screen_reads(self):
        made = self.b.ok(self, "POST", "/cron/jobs", job())["job"]
        self.assertRegex(made["job_id"], UUID4)
        listed = self.jobs()
        self.assertEqual(len(listed), 1)
        record = listed[0]
        for key, value in job().items():
            self.assertEqual(record[key], value, key)
        self.assertEqual(record["job_id"], made["job_id"])
        self.assertIs(record["is_running"], False)
        self.assertIsInstance(record["next_run_at"], str)
        self.assertNotIn("listener", record)
        self.assertEqual(self.jobs("other stack"), [], "jobs belong to their stack")

    def test_target_name_of_a_saved_play_and_the_event_listener(self):
        program = self.b.ok(self, "POST", "/plays/programs",
                            {"group_id": "main", "name": "Digest", "source": "x = 1"})["program"]
        self.b.ok(self, "POST", "/cron/jobs", job(target_type="ragscript", target_id=program["id"],
                                                   trigger_mode="event", keep_active=True, cron_expression="",
                                                   args=[]))
        record = self.jobs()[0]
        self.assertEqual(record["target_name"], "Digest")
        self.assertEqual(record["trigger_mode"], "event")
        self.assertIs(record["keep_active"], True)
        self.assertEqual(record["listener"]["status"], "listening")

    def test_update_changes_the_job_in_place(self):
        job_id = self.b.ok(self, "POST", "/cron/jobs", job())["job"]["job_id"]
        self.b.ok(self, "POST", "/cron/jobs/" + job_id, job(name="  Renamed ", enabled=False, args=[]))
        listed = self.jobs()
        self.assertEqual(len(listed), 1, "an update never makes a second job")
        self.assertEqual((listed[0]["name"], listed[0]["enabled"], listed[0]["args"]), ("Renamed", False, []))
        self.assertEqual(listed[0]["next_run_at"], None)
        self.fails("POST", "/cron/jobs/missing-job", job(), status=404)
        self.fails("POST", "/cron/jobs/" + job_id, job(group_id="other"), status=404)

    def test_unusable_bodies_are_refused(self):
        body = job()
        del body["timezone"]
        for bad in (body, job(enabled="yes"), job(args=[1]), job(target_type="shell"), job(trigger_mode="x"),
                    job(cron_expression="* * *"), job(name="  "), job(target_id=""),
                    job(trigger_mode="event"), [1, 2]):
            with self.subTest(bad=bad):
                self.fails("POST", "/cron/jobs", bad)
        self.assertEqual(self.jobs(), [])
        self.fails("GET", "/cron/jobs", None)


class CronRunsTest(unittest.TestCase):
    """Manual runs, stop, enable, delete and the run history."""

    def setUp(self):
        self.b = Backend(self)

    def script_job(self, code, name="Nightly", group="main"):
        script = self.b.ok(self, "POST", "/tool", {"name": "create_script", "arguments": {
            "group_id": group, "name": "Target", "code": code, "run_command": "python3 {script_path}",
            "timeout": 60}})
        made = self.b.ok(self, "POST", "/cron/jobs", job(group_id=group, name=name, target_id=script["script_id"],
                                                          args=[]))
        return made["job"]["job_id"]

    def job_record(self, job_id, group="main"):
        listed = self.b.ok(self, "GET", "/cron/jobs?group_id=" + urllib.parse.quote(group, safe=""))["jobs"]
        return next(j for j in listed if j["job_id"] == job_id)

    def runs(self, group="main"):
        return self.b.ok(self, "GET", "/cron/runs?group_id=" + urllib.parse.quote(group, safe=""))["runs"]

    def test_run_answers_the_record_and_fills_both_histories(self):
        job_id = self.script_job("# stand-in: stdout hello\n# stand-in: stderr careful\n")
        reply = self.b.ok(self, "POST", f"/cron/jobs/{job_id}/run", {"group_id": "main", "run_id": "RUN-1"})
        run = reply["run"]
        for key, value in {"run_id": "RUN-1", "job_id": job_id, "job_name": "Nightly", "status": "success",
                           "trigger_source": "manual", "output": "hello\n", "error": "careful\n"}.items():
            self.assertEqual(run[key], value, key)
        self.assertIsInstance(run["started_at"], str)
        record = self.job_record(job_id)
        self.assertEqual(record["target_name"], "Target")
        self.assertEqual((record["last_status"], record["is_running"]), ("success", False))
        self.assertNotIn("active_run_id", record)
        self.assertEqual(self.runs(), [run])
        self.assertEqual(self.b.ok(self, "GET", f"/cron/jobs/{job_id}/runs?group_id=main&limit=100")["runs"], [run])
        self.assertEqual(self.b.ok(self, "GET", "/cron/runs/RUN-1?group_id=main")["run"], run)
        self.assertEqual(self.runs("other"), [], "runs belong to their stack")
        self.fails_with(404, "GET", "/cron/runs/RUN-1?group_id=other")

    def test_failed_target_and_job_limit(self):
        job_id = self.script_job("# stand-in: exit 3\n")
        for n in range(3):
            self.b.ok(self, "POST", f"/cron/jobs/{job_id}/run", {"group_id": "main", "run_id": f"R{n}"})
        listed = self.b.ok(self, "GET", f"/cron/jobs/{job_id}/runs?group_id=main&limit=2")["runs"]
        self.assertEqual([r["run_id"] for r in listed], ["R2", "R1"], "newest first, at most the limit")
        self.assertEqual(listed[0]["status"], "failed")
        self.assertEqual(listed[0]["error"], "Exit code 3")
        self.fails_with(409, "POST", f"/cron/jobs/{job_id}/run", {"group_id": "main", "run_id": "R1"})

    def test_a_held_run_shows_on_the_job_until_it_is_stopped(self):
        job_id = self.script_job("# stand-in: hang\n")
        result = {}

        def run():
            result["reply"] = self.b.request("POST", f"/cron/jobs/{job_id}/run",
                                             {"group_id": "main", "run_id": "HELD"})

        thread = threading.Thread(target=run)
        thread.start()
        try:
            for _ in range(200):
                record = self.job_record(job_id)
                if record.get("active_run_id"):
                    break
                thread.join(0.02)
            self.assertEqual(record["active_run_id"], "HELD")
            self.assertIs(record["is_running"], True)
            self.assertIsInstance(record["progress_label"], str)
            self.assertEqual(self.b.ok(self, "POST", f"/cron/jobs/{job_id}/stop",
                                       {"group_id": "other", "run_id": "HELD"}), {"stopping": False})
            self.assertEqual(self.b.ok(self, "POST", f"/cron/jobs/{job_id}/stop",
                                       {"group_id": "main", "run_id": "HELD"}), {"stopping": True})
        finally:
            thread.join(10)
        status, reply, _ = result["reply"]
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["run"]["status"], "stopped")
        self.assertNotIn("active_run_id", self.job_record(job_id))

    def test_enable_and_delete_keep_the_runs(self):
        job_id = self.script_job("pass\n", name="Gone soon")
        self.b.ok(self, "POST", f"/cron/jobs/{job_id}/enabled", {"group_id": "main", "enabled": False})
        self.assertIs(self.job_record(job_id)["enabled"], False)
        self.fails_with(400, "POST", f"/cron/jobs/{job_id}/enabled", {"group_id": "main", "enabled": "no"})
        self.b.ok(self, "POST", f"/cron/jobs/{job_id}/run", {"group_id": "main", "run_id": "KEPT"})
        self.fails_with(400, "DELETE", f"/cron/jobs/{job_id}?group_id=main", None)
        self.fails_with(404, "DELETE", f"/cron/jobs/{job_id}", {"group_id": "other"})
        self.b.ok(self, "DELETE", f"/cron/jobs/{job_id}", {"group_id": "main"})
        self.assertEqual(self.b.ok(self, "GET", "/cron/jobs?group_id=main")["jobs"], [])
        (kept,) = self.runs()
        self.assertEqual((kept["run_id"], kept["job_id"]), ("KEPT", job_id))
        self.assertNotIn("job_name", kept, "a deleted job's runs carry no name")

    def test_updates_and_unknown_paths(self):
        job_id = self.script_job("pass\n")
        # An update whose body names no action still reaches the job itself.
        self.b.ok(self, "POST", "/cron/jobs/" + job_id, job(name="Renamed", target_id="x", args=[]))
        self.assertEqual(self.job_record(job_id)["name"], "Renamed")
        self.fails_with(404, "POST", "/cron/jobs/no-such-job/run", {"group_id": "main", "run_id": "X"})
        self.fails_with(404, "GET", "/cron/jobs/" + job_id + "/other?group_id=main")
        self.fails_with(400, "GET", "/cron/runs", None)

    def fails_with(self, status, method, path, body=None):
        code, reply, _ = self.b.request(method, path, body)
        self.assertEqual(code, status, reply)
        self.assertTrue(reply.get("error"))


class SeededCronJobsTest(unittest.TestCase):

    def start(self, seed, wait_ready=True):
        fd, path = tempfile.mkstemp(suffix=".json")
        with os.fdopen(fd, "w") as f:
            json.dump(seed, f)
        self.addCleanup(os.remove, path)
        return Backend(self, env={"VANTREL_STANDIN_SEED": path}, wait_ready=wait_ready)

    def test_seeded_jobs_are_listed_in_their_stack(self):
        b = self.start({"cron_jobs": {"main": [job(name="First"), job(name="Second", group_id="ignored")]}})
        listed = b.ok(self, "GET", "/cron/jobs?group_id=main")["jobs"]
        self.assertEqual([(j["name"], j["group_id"]) for j in listed], [("First", "main"), ("Second", "main")])
        self.assertEqual(b.ok(self, "GET", "/cron/jobs?group_id=ignored")["jobs"], [])

    def test_a_seeded_job_the_editor_could_not_send_stops_the_start(self):
        b = self.start({"cron_jobs": {"main": [job(cron_expression="every day")]}}, wait_ready=False)
        self.assertNotEqual(b.proc.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
