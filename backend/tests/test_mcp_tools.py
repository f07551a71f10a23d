"""Contract tests of the tool registry and the live MCP server list."""

import threading
import time
import unittest

from tests.test_standin import Backend

SERVERS = [
    {"name": "files", "transport": "stdio", "command": "files-mcp --stdio", "enabled": True},
    {"name": "web-FAIL", "transport": "sse", "url": "http://127.0.0.1:9/mcp", "enabled": True},
    {"name": "fail-local", "transport": "stdio", "command": "nothing", "enabled": True},
    {"transport": "stdio", "command": "x", "enabled": True},
]


def by_name(registry):
    return {t["name"]: t for t in registry["tools"]}


class MCPToolsTest(unittest.TestCase):
    # One stand-in serves the checks below (each start costs a second or more
    # on a busy machine); they run in an order that leaves each its state.
    def test_registry_and_mcp_config(self):
        b = Backend(self, env={"VANTREL_STANDIN_SCRIPTING": "1"})
        self.check_registry_members(b)
        self.check_refused_bodies(b)
        self.check_mcp_config(b)
        self.check_applied_lists_in_serving_order(b)

    def check_registry_members(self, b):
        registry = b.ok(self, "GET", "/tools")
        for tool in registry["tools"]:
            self.assertIsInstance(tool["name"], str)
            self.assertIsInstance(tool["display_name"], str)
            self.assertIsInstance(tool["server"], str)
            self.assertIsInstance(tool["description"], str)
            self.assertIsInstance(tool["category"], str)
            self.assertIsInstance(tool["enabled"], bool)
            self.assertIsInstance(tool["blocked"], bool)
            self.assertNotEqual(tool["source"], "mcp")
        categories = {t["category"] for t in registry["tools"]}
        self.assertTrue(any(c[:1].isupper() for c in categories))
        self.assertTrue(any(c[:1].islower() for c in categories))
        blocked = [t for t in registry["tools"] if t["blocked"]]
        self.assertTrue(blocked)
        for tool in blocked:
            self.assertFalse(tool["enabled"])
            self.assertIsInstance(tool["availability_reason"], str)

    def check_mcp_config(self, b):
        """Servers are reported without running them."""
        reply = b.ok(self, "POST", "/mcp/config", {"servers": SERVERS})
        self.assertEqual([s.get("name") for s in reply["servers"]], ["files", "web-FAIL", "fail-local", None])
        self.assertEqual([s["reachable"] for s in reply["servers"]], [True, False, False, False])
        self.assertEqual(reply["servers"][0]["tool_count"], 2)
        for failed in reply["servers"][1:]:
            self.assertIsInstance(failed["error_stage"], str)
            self.assertTrue(failed["error"])
        self.assertEqual(reply["model_tool_count"], 2)
        self.assertNotIn("model_tool_error", reply)

        # The reachable server's tools join the registry as external tools.
        external = [t for t in b.ok(self, "GET", "/tools")["tools"] if t["source"] == "mcp"]
        self.assertEqual([(t["server"], t["enabled"]) for t in external], [("files", True), ("files", True)])

        # Switching one off is kept, counted and reported in the whole registry.
        name = external[0]["name"]
        after = b.ok(self, "POST", "/tools/settings", {"tools": {name: False}})
        self.assertFalse(by_name(after)[name]["enabled"])
        self.assertEqual(b.ok(self, "POST", "/mcp/config", {"servers": SERVERS})["model_tool_count"], 1)

        # An empty list removes them again.
        reply = b.ok(self, "POST", "/mcp/config", {"servers": []})
        self.assertEqual((reply["servers"], reply["model_tool_count"]), ([], 0))
        self.assertFalse(any(t["source"] == "mcp" for t in b.ok(self, "GET", "/tools")["tools"]))
        self.assertEqual(b.request("POST", "/tools/settings", {"tools": {name: True}})[0], 400)

    def check_refused_bodies(self, b):
        for body in ({"servers": {"name": "x"}}, {}, {"servers": "[]"}):
            with self.subTest(body=body):
                status, reply, _ = b.request("POST", "/mcp/config", body)
                self.assertEqual(status, 400)
                self.assertIsInstance(reply["error"], str)
        for body in ({"tools": []}, {"tools": {"list_stacks": 1}}, {"tools": {"no_such_tool": True}},
                     {"tools": {"web_fetch": True}}):
            with self.subTest(body=body):
                self.assertEqual(b.request("POST", "/tools/settings", body)[0], 400)

    def test_model_tool_error_switch(self):
        b = Backend(self, env={"VANTREL_STANDIN_MODEL_TOOL_ERROR": "Tool schema rejected by the model."})
        reply = b.ok(self, "POST", "/mcp/config", {"servers": SERVERS[:1]})
        self.assertEqual(reply["model_tool_error"], "Tool schema rejected by the model.")
        self.assertEqual(reply["servers"][0]["reachable"], True)

    def check_applied_lists_in_serving_order(self, b):
        b.ok(self, "POST", "/_standin/requests/clear", {})
        b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "POST", "path": "/mcp/config", "delay": 0.5, "times": 1}]})
        first = threading.Thread(target=b.ok, args=(self, "POST", "/mcp/config", {"servers": SERVERS[:1]}))
        first.start()
        time.sleep(0.1)  # the delayed request must arrive first
        b.ok(self, "POST", "/mcp/config", {"servers": SERVERS[1:2]})
        first.join()
        applied = b.ok(self, "GET", "/mcp/config")
        # The delayed request was served last, so its list is the one kept.
        self.assertEqual(applied["applied"][-2:], [["web-FAIL"], ["files"]])
        self.assertEqual(applied["servers"], SERVERS[:1])
        log = b.ok(self, "GET", "/_standin/requests")["requests"]
        self.assertEqual([r["method"] + " " + r["path"] for r in log if r["path"] != "/mcp/config" or
                          r["method"] == "POST"], ["POST /mcp/config", "POST /mcp/config"])


if __name__ == "__main__":
    unittest.main()
