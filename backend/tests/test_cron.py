"""Contract tests of the cron job endpoints, against a real stand-in process."""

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


if __name__ == "__main__":
    unittest.main()
