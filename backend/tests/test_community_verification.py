"""Contract tests of the browser verification routes a community sign-in or
sign-up calls, and of the switches that steer their outcome."""

import unittest

from tests.test_standin import Backend

START = "/community/verification/start"
RESULT = "/community/verification/result"
CANCEL = "/community/verification/cancel"


class CommunityVerificationTest(unittest.TestCase):
    def backend(self, **switches):
        env = {"VANTREL_STANDIN_SCRIPTING": "1"}
        env.update({"VANTREL_STANDIN_VERIFICATION_" + k.upper(): v for k, v in switches.items()})
        return Backend(self, env=env)

    def test_default_flow_completes_after_one_pending(self):
        b = self.backend()
        started = b.ok(self, "POST", START, {"action": "login"})
        vid = started["verification_id"]
        self.assertEqual(started["url"], "https://vantrel.studio/auth-verify.html?verification_id=" + vid)
        self.assertEqual(b.ok(self, "POST", RESULT, {"verification_id": vid}), {"status": "pending"})
        self.assertEqual(b.ok(self, "POST", RESULT, {"verification_id": vid}),
                         {"status": "complete", "token": "verified-" + vid})
        self.assertEqual(b.ok(self, "POST", CANCEL, {"verification_id": vid}), {"ok": True})
        self.assertEqual(b.ok(self, "POST", RESULT, {"verification_id": vid}), {"status": "expired"})
        log = [(r["method"], r["path"], r["body"]) for r in b.ok(self, "GET", "/_standin/requests")["requests"]]
        self.assertIn(("POST", CANCEL, {"verification_id": vid}), log)

    def test_switches(self):
        b = self.backend(url="http://elsewhere.example/x?id={id}", pending="3", token="T" * 2049)
        vid = b.ok(self, "POST", START, {"action": "signup"})["verification_id"]
        statuses = [b.ok(self, "POST", RESULT, {"verification_id": vid}) for _ in range(4)]
        self.assertEqual([s["status"] for s in statuses], ["pending"] * 3 + ["complete"])
        self.assertEqual(statuses[-1]["token"], "T" * 2049)
        status, reply, _ = b.request("POST", START, {"action": "signup"})
        self.assertEqual(reply["url"], "http://elsewhere.example/x?id=" + reply["verification_id"])

    def test_expired_and_never(self):
        b = self.backend(pending="0", outcome="expired")
        vid = b.ok(self, "POST", START, {"action": "login"})["verification_id"]
        self.assertEqual(b.ok(self, "POST", RESULT, {"verification_id": vid}), {"status": "expired"})
        b = self.backend(pending="never")
        vid = b.ok(self, "POST", START, {"action": "login"})["verification_id"]
        for _ in range(5):
            self.assertEqual(b.ok(self, "POST", RESULT, {"verification_id": vid}), {"status": "pending"})

    def test_bad_requests(self):
        b = self.backend()
        for body in ({}, {"action": ""}, {"action": 5}):
            with self.subTest(body=body):
                self.assertEqual(b.request("POST", START, body)[0], 400)
        self.assertEqual(b.request("POST", RESULT, {"verification_id": "nope"})[0], 404)
        self.assertEqual(b.request("POST", RESULT, {})[0], 400)
        self.assertEqual(b.ok(self, "POST", CANCEL, {"verification_id": "nope"}), {"ok": True})


if __name__ == "__main__":
    unittest.main()
