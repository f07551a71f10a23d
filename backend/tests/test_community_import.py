"""Contract tests of what a community package install calls: the import
routes, the workspace tools with the members an install sends and its
rollback removes, and the switch that makes a named call fail."""

import unittest

from tests.test_standin import Backend

STACK = "community"


class CommunityImportTest(unittest.TestCase):
    env = {}

    def setUp(self):
        self.b = Backend(self, env=self.env)

    def tool(self, tool_name, **arguments):
        return self.b.ok(self, "POST", "/tool", {"name": tool_name, "arguments": arguments})

    def script(self, **fields):
        body = {"name": "Imported", "description": "d", "code": "print(1)", "run_command": "python3 {script_path}",
                "timeout": 30, "group_id": STACK}
        body.update(fields)
        return self.b.request("POST", "/community/import/script", body)

    def test_preflight_names_known_enabled_tools(self):
        tools = ["add_memory", "delete_episode", "save_flow", "delete_flow", "create_block", "update_block",
                 "delete_script"]
        self.assertEqual(self.b.ok(self, "POST", "/community/import/preflight", {"tools": tools})["tools"], tools)
        self.assertTrue(self.b.ok(self, "POST", "/community/import/preflight", {"tools": []})["ok"])
        status, reply, _ = self.b.request("POST", "/community/import/preflight", {"tools": ["no_such_tool"]})
        self.assertEqual((status, reply["error"]), (400, "This workspace has no tool named no_such_tool."))
        self.b.ok(self, "POST", "/tools/settings", {"tools": {"save_flow": False}})
        status, reply, _ = self.b.request("POST", "/community/import/preflight", {"tools": ["save_flow"]})
        self.assertEqual((status, reply["error"]), (400, "The tool save_flow is switched off in this workspace."))
        status, _, _ = self.b.request("POST", "/community/import/preflight", {"tools": "add_memory"})
        self.assertEqual(status, 400)

    def test_imported_script_is_saved_disabled(self):
        status, reply, _ = self.script(code="")
        self.assertEqual(status, 200, reply)
        script_id = reply["script_id"]
        listed = self.tool("list_scripts", group_id=STACK)["scripts"]
        self.assertEqual([(s["script_id"], s["enabled"], s["code"], s["timeout"]) for s in listed],
                         [(script_id, False, "", 30)])

    def test_imported_script_rules(self):
        for fields in ({"run_command": "   "}, {"run_command": None}, {"timeout": 30.5}, {"timeout": "30"},
                       {"timeout": 0}, {"timeout": 3601}, {"code": None}, {"group_id": ""}):
            with self.subTest(fields=fields):
                status, _, _ = self.script(**fields)
                self.assertEqual(status, 400)
        status, reply, _ = self.script(timeout=30.0)
        self.assertEqual((status, reply["script"]["timeout"]), (200, 30))

    def test_install_calls_and_their_rollback(self):
        episode = self.tool("add_memory", content="knowledge/knowledge.jsonl:\n{}", content_type="text",
                            name="Kit \u2014 Knowledge 1", source_description="Installed from Vantrel Studio Hub: kit",
                            thread="community-kit", group_id=STACK,
                            metadata={"source": "Vantrel Studio Hub Community", "installed_kind": "knowledge"})
        episode_id = episode["episode_id"]
        flow_id = self.tool("save_flow", name="Flow", purpose="p", procedure="do", note="n", group_id=STACK,
                            source="community-install", enabled=False)["flow_id"]
        script_id = self.script()[1]["script_id"]
        base = self.tool("create_block", scope="Base", summary="s", group_id=STACK, block_id="community-kit-b1-abcdef",
                         knowledge_ids=[episode_id], flow_ids=[flow_id], script_ids=[script_id])
        self.assertEqual(base["block_id"], "community-kit-b1-abcdef")
        child = self.tool("create_block", scope="Child", summary="s", group_id=STACK, block_id="community-kit-b2-abcdef",
                          knowledge_ids=[], flow_ids=[])["block_id"]
        self.tool("update_block", block_id=child, group_id=STACK, parent_block_id=base["block_id"],
                  dependency_block_ids=[base["block_id"]])
        program = self.b.ok(self, "POST", "/plays/programs", {"name": "Go", "source": "run()", "group_id": STACK})
        program_id = program["program"]["id"]

        flows = self.tool("list_flows", group_id=STACK, include_disabled=True)["flows"]
        self.assertEqual([f["enabled"] for f in flows], [False])
        blocks = self.tool("list_blocks", group_id=STACK)["blocks"]
        self.assertEqual(blocks[1]["parent_block_id"], base["block_id"])

        self.b.ok(self, "DELETE", "/plays/programs/" + program_id, {"group_id": STACK})
        self.tool("delete_script", script_id=script_id, group_id=STACK)
        self.b.ok(self, "DELETE", "/blocks/" + child, {"group_id": STACK})
        self.b.ok(self, "DELETE", "/blocks/" + base["block_id"], {"group_id": STACK})
        self.tool("delete_flow", flow_id=flow_id, group_id=STACK, source="community-install-rollback")
        self.tool("delete_episode", episode_id=episode_id)
        self.assertEqual(self.tool("get_episodes", group_ids=[STACK])["episodes"], [])
        self.assertEqual(self.tool("list_flows", group_id=STACK, include_disabled=True)["flows"], [])
        self.assertEqual(self.tool("list_scripts", group_id=STACK)["scripts"], [])
        self.assertEqual(self.tool("list_blocks", group_id=STACK)["blocks"], [])
        self.assertEqual(self.b.ok(self, "GET", "/plays/programs?group_id=" + STACK)["programs"], [])


class FailingCallSwitchTest(unittest.TestCase):

    def setUp(self):
        self.b = Backend(self, env={"VANTREL_STANDIN_FAIL_CALL": "POST /plays/programs, create_block"})

    def test_named_calls_fail_and_others_are_served(self):
        status, reply, _ = self.b.request("POST", "/plays/programs", {"name": "Go", "source": "x", "group_id": STACK})
        self.assertEqual((status, reply), (500, {"error": "Scripted failure of POST /plays/programs."}))
        status, reply, _ = self.b.request("POST", "/tool", {"name": "create_block", "arguments": {"group_id": STACK}})
        self.assertEqual((status, reply), (500, {"error": "Scripted failure of create_block."}))
        self.assertEqual(self.b.ok(self, "GET", "/plays/programs?group_id=" + STACK)["programs"], [])
        self.assertIn("episode_id", self.b.ok(self, "POST", "/tool", {"name": "add_memory", "arguments": {
            "content": "text", "group_id": STACK}}))


if __name__ == "__main__":
    unittest.main()
