"""Contract tests of the Flow tools, against a real stand-in process."""

import json
import os
import tempfile
import unittest

from tests.test_standin import UUID4, Backend


class FlowToolsTest(unittest.TestCase):

    def setUp(self):
        self.b = Backend(self)

    def tool(self, tool_name, /, **arguments):
        return self.b.ok(self, "POST", "/tool", {"name": tool_name, "arguments": arguments})

    def fails(self, tool_name, /, **arguments):
        reply = self.tool(tool_name, **arguments)
        self.assertIsInstance(reply.get("error"), str, reply)
        self.assertTrue(reply["error"])
        return reply["error"]

    def save(self, name="Deploy", group_id="main", **extra):
        arguments = {"name": name, "purpose": "When shipping", "procedure": "1. Build\n2. Ship",
                     "note": "", "group_id": group_id, "source": "human", "enabled": True}
        arguments.update(extra)
        return self.tool("save_flow", **arguments)

    def flows(self, group_id="main", **extra):
        return self.tool("list_flows", group_id=group_id, **extra)["flows"]

    def test_save_creates_and_lists_the_flow(self):
        made = self.save(note="  keep  ", procedure="  step  ")
        self.assertRegex(made["flow_id"], UUID4)
        self.assertEqual(made["version"], 1)
        flows = self.flows(include_disabled=True, limit=500)
        self.assertEqual(len(flows), 1)
        flow = flows[0]
        self.assertEqual({k: flow[k] for k in ("flow_id", "name", "purpose", "procedure", "note", "enabled",
                                               "version")},
                         {"flow_id": made["flow_id"], "name": "Deploy", "purpose": "When shipping",
                          "procedure": "  step  ", "note": "  keep  ", "enabled": True, "version": 1})
        self.assertEqual(self.flows(group_id="other"), [], "flows belong to their stack")

    def test_list_order_limit_offset_and_disabled(self):
        a = self.save("A")["flow_id"]
        b = self.save("B")["flow_id"]
        c = self.save("C", enabled=False)["flow_id"]
        self.assertEqual([f["flow_id"] for f in self.flows()], [c, b, a], "newest change first")
        self.assertEqual([f["flow_id"] for f in self.flows(include_disabled=False)], [b, a])
        self.assertEqual([f["flow_id"] for f in self.flows(limit=1, offset=1)], [b])
        self.fails("list_flows", group_id="main", include_disabled="yes")

    def test_new_version_needs_the_current_version(self):
        flow_id = self.save()["flow_id"]
        second = self.save("Deploy v2", flow_id=flow_id, expected_version=1, enabled=False)
        self.assertEqual((second["flow_id"], second["version"]), (flow_id, 2))
        flow = self.flows()[0]
        self.assertEqual((flow["name"], flow["version"], flow["enabled"]), ("Deploy v2", 2, False))
        error = self.fails("save_flow", name="Stale", purpose="p", procedure="q", note="", group_id="main",
                           source="human", enabled=True, flow_id=flow_id, expected_version=1)
        self.assertIn("version 2", error)
        self.assertEqual(self.flows()[0]["name"], "Deploy v2", "a refused save changes nothing")
        # Without an expected version the save is taken as it comes.
        self.assertEqual(self.save("Deploy v3", flow_id=flow_id)["version"], 3)
        self.fails("save_flow", name="x", purpose="p", procedure="q", group_id="main", flow_id="nope")
        self.fails("save_flow", name="x", purpose="p", procedure="q", group_id="main", expected_version=1)
        self.fails("save_flow", name=" ", purpose="p", procedure="q", group_id="main")

    def test_enable_and_disable(self):
        flow_id = self.save()["flow_id"]
        self.assertFalse(self.tool("set_flow_enabled", flow_id=flow_id, enabled=False, group_id="main",
                                   source="human")["flow"]["enabled"])
        self.assertEqual(self.flows(include_disabled=False), [])
        self.assertEqual(self.flows()[0]["version"], 1, "no new version for a toggle")
        self.tool("set_flow_enabled", flow_id=flow_id, enabled=True, group_id="main", source="human")
        self.assertTrue(self.flows()[0]["enabled"])
        self.fails("set_flow_enabled", flow_id=flow_id, group_id="main", source="human")
        self.fails("set_flow_enabled", flow_id="missing", enabled=True, group_id="main", source="human")

    def test_delete_takes_every_version(self):
        flow_id = self.save()["flow_id"]
        self.save(flow_id=flow_id, expected_version=1)
        other = self.save("Other")["flow_id"]
        reply = self.tool("delete_flow", flow_id=flow_id, group_id="main", source="human")
        self.assertEqual((reply["deleted"], reply["versions_deleted"]), (True, 2))
        self.assertEqual([f["flow_id"] for f in self.flows()], [other])
        self.fails("list_flow_versions", flow_id=flow_id, group_id="main")
        self.fails("delete_flow", flow_id=flow_id, group_id="main", source="human")
        self.fails("delete_flow", flow_id=other, group_id="elsewhere", source="human")

    def test_versions_and_restore(self):
        flow_id = self.save("One", procedure="first")["flow_id"]
        self.save("Two", flow_id=flow_id, expected_version=1, procedure="second")
        self.save("Three", flow_id=flow_id, expected_version=2, procedure="third")
        versions = self.tool("list_flow_versions", flow_id=flow_id, group_id="main")["versions"]
        self.assertEqual([(v["version"], v["current"], v["name"], v["procedure"]) for v in versions],
                         [(3, True, "Three", "third"), (2, False, "Two", "second"), (1, False, "One", "first")])

        self.tool("restore_flow_version", flow_id=flow_id, version=1, group_id="main", source="human_restore")
        versions = self.tool("list_flow_versions", flow_id=flow_id, group_id="main")["versions"]
        self.assertEqual([v["version"] for v in versions if v["current"]], [1])
        flow = self.flows()[0]
        self.assertEqual((flow["name"], flow["procedure"], flow["version"]), ("One", "first", 1))
        # The restored version is the one a save must now expect.
        self.fails("save_flow", name="x", purpose="p", procedure="q", group_id="main", flow_id=flow_id,
                   expected_version=3)
        self.assertEqual(self.save("Four", flow_id=flow_id, expected_version=1)["version"], 4)

        self.fails("restore_flow_version", flow_id=flow_id, version=9, group_id="main", source="human_restore")
        self.fails("restore_flow_version", flow_id=flow_id, version="1", group_id="main", source="human_restore")
        self.fails("restore_flow_version", flow_id="nope", version=1, group_id="main", source="human_restore")


class FlowModelUpdateTest(unittest.TestCase):
    """The function the chat's Flow model uses: a real change in the store."""

    def test_creates_then_refines_by_name(self):
        from vantrel_studio.areas import flows
        from vantrel_studio.store import Store
        with tempfile.TemporaryDirectory() as data:
            st = Store(data)
            try:
                made, created = flows.record_flow_update(st, "main", "Triage", "When a bug comes in", "Label it")
                self.assertTrue(created)
                flows.set_enabled(st, "main", made["flow_id"], False)
                refined, created = flows.record_flow_update(st, "main", "Triage", "When a bug comes in",
                                                            "Label it, then assign it")
                self.assertFalse(created)
                self.assertEqual((refined["flow_id"], refined["version"], refined["enabled"]),
                                 (made["flow_id"], 2, False))
                self.assertEqual(flows.versions(st, "main", made["flow_id"])[0]["source"], "flow_model")
            finally:
                st.close()


class SeededFlowsTest(unittest.TestCase):

    def setUp(self):
        fd, path = tempfile.mkstemp(suffix=".json")
        with os.fdopen(fd, "w") as f:
            json.dump({"flows": {"main": [{"name": "Triage", "purpose": "Mornings", "procedure": "1. Sort",
                                           "note": "n"},
                                          {"name": "Off", "enabled": False}],
                                 "other": [{"name": "Elsewhere"}]}}, f)
        self.addCleanup(os.remove, path)
        self.b = Backend(self, env={"VANTREL_STANDIN_SEED": path})

    def flows(self, group_id):
        return self.b.ok(self, "POST", "/tool", {"name": "list_flows", "arguments": {"group_id": group_id}})["flows"]

    def test_seeded_flows_are_listed_per_stack_at_version_one(self):
        listed = self.flows("main")
        self.assertEqual([(f["name"], f["enabled"], f["version"]) for f in listed],
                         [("Off", False, 1), ("Triage", True, 1)])
        self.assertEqual((listed[0]["purpose"], listed[0]["procedure"], listed[0]["note"]), ("", "", ""))
        self.assertEqual((listed[1]["purpose"], listed[1]["procedure"], listed[1]["note"]),
                         ("Mornings", "1. Sort", "n"))
        self.assertEqual([f["name"] for f in self.flows("other")], ["Elsewhere"])


if __name__ == "__main__":
    unittest.main()
