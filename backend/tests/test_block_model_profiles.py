"""Contract tests of the stand-in's Block model profiles: the list with its
built-in default, create and update with the key rules, delete, refusals,
and a key never coming back in a reply or the log."""

import unittest

from tests.test_block_runs import seeded

KEY = "sk-secret-value-123"


def draft(**changes):
    body = {"name": "Fast", "model": "small-1", "api": "openai", "base_url": "http://localhost:1234/v1",
            "api_key": "", "timeout": "180", "max_tokens": "2048", "context_tokens": "32768",
            "temperature": "0.1", "clear_api_key": False, "thinking": False}
    body.update(changes)
    return body


class BlockModelProfilesTest(unittest.TestCase):

    def setUp(self):
        self.b = seeded(self, {"block_model_profiles": [{"name": "Unnamed id"}, {"id": "quick", "name": "Quick"}],
                               "blocks": {"main": [{"block_id": "plan", "scope": "Plan",
                                                    "block_model_profile_id": "quick"}]}})

    def profiles(self):
        return self.b.ok(self, "GET", "/block-model-profiles")["profiles"]

    def stored(self):
        return [p for p in self.profiles() if p.get("is_default") is not True and p.get("id") not in (None, "quick")]

    def test_the_list_holds_the_default_first_and_seeded_records_as_given(self):
        profiles = self.profiles()
        self.assertIs(profiles[0]["is_default"], True)
        self.assertEqual(profiles[1:], [{"name": "Unnamed id"}, {"id": "quick", "name": "Quick"}])

    def test_create_then_update_follows_the_key_rules(self):
        created = self.b.ok(self, "POST", "/block-model-profiles", draft(api_key=KEY, timeout="90.5"))
        [profile] = self.stored()
        self.assertEqual(profile["id"], created["id"])
        self.assertEqual((profile["timeout"], profile["max_tokens"], profile["has_api_key"]), (90.5, 2048, True))
        steps = [  # (body changes, has_api_key after)
            ({"name": "Renamed"}, True),                      # empty key keeps the stored one
            ({"clear_api_key": True}, False),                 # clearing removes it
            ({"api_key": KEY, "clear_api_key": True}, True),  # a typed key wins
        ]
        for changes, has_key in steps:
            self.b.ok(self, "POST", "/block-model-profiles", draft(id=created["id"], **changes))
            [profile] = self.stored()
            self.assertEqual(profile["has_api_key"], has_key, changes)
        self.assertEqual(profile["name"], "Fast")
        self.assertNotIn(KEY, repr(self.profiles()))

    def test_refusals_answer_an_error_message(self):
        cases = [
            ("POST", "/block-model-profiles", draft(name="  "), 400),
            ("POST", "/block-model-profiles", draft(model=""), 400),
            ("POST", "/block-model-profiles", draft(api="other"), 400),
            ("POST", "/block-model-profiles", draft(max_tokens="lots"), 400),
            ("POST", "/block-model-profiles", draft(temperature="9"), 400),
            ("POST", "/block-model-profiles", draft(timeout=180), 400),
            ("POST", "/block-model-profiles", draft(id="missing"), 404),
            ("POST", "/block-model-profiles", draft(id="default"), 400),
            ("POST", "/block-model-profiles/delete", {"id": "default"}, 400),
            ("POST", "/block-model-profiles/delete", {"id": "missing"}, 404),
            ("POST", "/block-model-profiles/delete", {}, 400),
        ]
        for method, path, body, status in cases:
            got, reply, _ = self.b.request(method, path, body)
            self.assertEqual(got, status, (body, reply))
            self.assertIsInstance(reply.get("error"), str)
        self.assertEqual(self.stored(), [])

    def test_delete_removes_the_profile(self):
        created = self.b.ok(self, "POST", "/block-model-profiles", draft())
        self.b.ok(self, "POST", "/block-model-profiles/delete", {"id": created["id"]})
        self.assertEqual(self.stored(), [])

    def test_the_request_log_never_holds_a_typed_key(self):
        made = self.b.ok(self, "POST", "/block-model-profiles", draft(api_key=KEY))
        self.b.ok(self, "POST", "/block-model-profiles", draft(id=made["id"]))
        log = self.b.ok(self, "GET", "/_standin/requests")["requests"]
        self.assertNotIn(KEY, repr(log))
        self.assertEqual([r["body"]["api_key"] for r in log if r["path"] == "/block-model-profiles"],
                         ["<redacted>", ""], "an empty key stays visible as empty")

    def test_a_run_names_its_profile(self):
        run = self.b.ok(self, "POST", "/blocks/run", {"block_id": "plan", "group_id": "main", "run_id": "R"})["run"]
        self.assertEqual(run["profile_name"], "Quick")


if __name__ == "__main__":
    unittest.main()
