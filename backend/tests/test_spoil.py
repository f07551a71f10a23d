"""Contract tests of the hostile profiles (VANTREL_STANDIN_SPOIL): what each
does to the replies that read data, and what it leaves alone."""

import json
import unittest

from .test_standin import Backend


def raw(b, method, path, body=None):
    """(status, body bytes, content type), whatever the body is."""
    conn = b.connection()
    try:
        data = None if body is None else json.dumps(body).encode()
        conn.request(method, path, body=data, headers=b.headers(body=data is not None))
        resp = conn.getresponse()
        return resp.status, resp.read(), resp.getheader("Content-Type", "")
    finally:
        conn.close()


def tool(name, arguments):
    return {"name": name, "arguments": arguments}


class SpoilTest(unittest.TestCase):

    def backend(self, profile, **extra):
        env = {"VANTREL_STANDIN_SPOIL": profile}
        env.update({f"VANTREL_STANDIN_SPOIL_{k.upper()}": str(v) for k, v in extra.items()})
        return Backend(self, env=env)

    def test_pages_and_empty_bodies_in_place_of_data(self):
        for profile, status, start in (("html", 200, b"<!DOCTYPE html>"), ("empty", 200, b""),
                                       ("error", 502, b"<html>")):
            with self.subTest(profile=profile):
                b = self.backend(profile)
                for method, path, body in (("GET", "/stacks", None), ("POST", "/tool", tool("list_flows", {})),
                                           ("POST", "/chat", {"text": "hi"})):
                    got, payload, _ = raw(b, method, path, body)
                    self.assertEqual(got, status)
                    self.assertTrue(payload.startswith(start), payload[:40])
                    if profile == "empty":
                        self.assertEqual(payload, b"")
                # Writes are served: the application can still select a stack.
                got, payload, _ = raw(b, "POST", "/group", {"group": "main", "existing_only": False})
                self.assertEqual(got, 200, payload)

    def test_huge_strings_in_the_first_record(self):
        b = self.backend("huge", size=5000)
        b.ok(self, "POST", "/tool", tool("add_memory", {"content": "one", "group_id": "main", "name": "First"}))
        b.ok(self, "POST", "/tool", tool("add_memory", {"content": "two", "group_id": "main", "name": "Second"}))
        episodes = b.ok(self, "POST", "/tool", tool("get_episodes", {"group_ids": ["main"], "limit": 100}))["episodes"]
        self.assertEqual(len(episodes), 2)
        first, second = episodes
        self.assertEqual(len(first["content"]), 5000)
        self.assertTrue(first["content"].startswith(("one", "two")))
        self.assertEqual(len(first["name"]), 5000)
        self.assertLess(len(first["id"]), 100)  # ids stay as they are
        self.assertLess(len(second["content"]), 10)

    def test_many_records_copied_or_made_up(self):
        b = self.backend("records", records=1000)
        b.ok(self, "POST", "/tool", tool("add_memory", {"content": "one", "group_id": "main", "name": "First"}))
        episodes = b.ok(self, "POST", "/tool", tool("get_episodes", {"group_ids": ["main"], "limit": 100}))["episodes"]
        self.assertEqual(len(episodes), 1000)
        self.assertEqual(len({e["id"] for e in episodes}), 1000)
        flows = b.ok(self, "POST", "/tool", tool("list_flows", {"group_id": "main"}))["flows"]
        self.assertEqual(len(flows), 1000)
        self.assertEqual(len({f["flow_id"] for f in flows}), 1000)

    def test_a_built_in_default_is_neither_inflated_nor_copied(self):
        b = self.backend("huge", size=5000)
        profiles = b.ok(self, "GET", "/block-model-profiles")["profiles"]
        self.assertTrue(profiles[0]["is_default"])
        self.assertLess(len(profiles[0]["name"]), 100)
        self.assertEqual(len(profiles[-1]["name"]), 5000)
        b = self.backend("records", records=50)
        profiles = b.ok(self, "GET", "/block-model-profiles")["profiles"]
        self.assertEqual(len(profiles), 50)
        self.assertEqual(sum(1 for p in profiles if p.get("is_default") is True), 1)

    def test_only_the_named_requests(self):
        b = self.backend("html", only="/stacks,tool:get_episodes")
        self.assertEqual(raw(b, "GET", "/stacks")[1][:15], b"<!DOCTYPE html>")
        self.assertEqual(raw(b, "POST", "/tool", tool("get_episodes", {"group_ids": ["main"]}))[1][:15],
                         b"<!DOCTYPE html>")
        status, reply, _ = b.request("POST", "/tool", tool("list_flows", {"group_id": "main"}))
        self.assertEqual(status, 200)
        self.assertIn("flows", reply)
        self.assertIn("chats", b.ok(self, "GET", "/chats"))


if __name__ == "__main__":
    unittest.main()
