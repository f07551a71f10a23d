"""Contract tests of the stand-in's stacks: saved summaries and clusters, clearing and
deleting a stack, and the test control that leaves "active_stack" out of a reply."""

import unittest
from urllib.parse import quote

from .test_chat import BackendTest
from .test_standin import ISO, Backend

ANN = [{"name": "Ann", "kind": "person", "summary": "Gardener"},
       {"name": "Bob", "kind": "person", "summary": ""},
       {"name": "Roses", "kind": "plant", "summary": "Red"}]
ANN_FACTS = [{"source": "Ann", "relation": "grows", "target": "Roses", "fact": "Ann grows roses"}]


class StacksTest(BackendTest):

    def add(self, content, group="main", **extra):
        return self.tool("add_memory", {"content": content, "group_id": group, **extra})

    def data(self, group):
        return self.b.ok(self, "GET", "/stacks/data?group_id=" + quote(group, safe=""))

    def stacks(self):
        return [s["name"] for s in self.b.ok(self, "GET", "/stacks")["stacks"]]

    def test_summaries_per_thread_and_dirty_when_the_thread_changes(self):
        self.add("First note about the garden.", thread="garden", name="Garden")
        self.add("Second note about the roses.", thread="garden")
        self.add("Notes on tools.", thread="tools")
        self.add("Elsewhere.", group="work", thread="garden")
        reply = self.tool("summarize_thread", {"group_id": "main"})
        self.assertEqual([s["thread"] for s in reply["summaries"]], ["garden", "tools"])
        saved = self.data("main")["summaries"]
        self.assertEqual(saved, reply["summaries"])
        garden = saved[0]
        self.assertEqual(set(garden), {"id", "thread", "summary", "episode_count", "updated_at", "dirty"})
        self.assertEqual((garden["episode_count"], garden["dirty"]), (2, False))
        self.assertIn("Garden: First note about the garden.", garden["summary"])
        self.assertRegex(garden["updated_at"], ISO)

        self.add("Third note.", thread="garden")
        self.assertEqual([s["dirty"] for s in self.data("main")["summaries"]], [True, False])
        self.tool("summarize_thread", {"group_id": "main"})
        self.assertEqual([s["dirty"] for s in self.data("main")["summaries"]], [False, False])
        self.assertEqual(self.data("work")["clusters"], [])

    def test_clusters_by_kind_and_dirty_when_members_change(self):
        self.add("Ann grows roses", entities=ANN, facts=ANN_FACTS)
        clusters = self.tool("build_clusters", {"group_id": "main"})["clusters"]
        self.assertEqual([(c["name"], c["members"]) for c in clusters],
                         [("Person", ["Ann", "Bob"]), ("Plant", ["Roses"])])
        self.assertEqual(set(clusters[0]), {"id", "name", "summary", "members", "created_at", "dirty"})
        self.assertEqual(self.data("main")["clusters"], clusters)
        self.add("Cy", entities=[{"name": "Cy", "kind": "person", "summary": ""}])
        self.assertEqual([c["dirty"] for c in self.data("main")["clusters"]], [True, False])

    def test_data_of_a_name_with_spaces_and_other_scripts(self):
        name = "Käse-Plan 二 ok"
        self.add("Plan the cheese", group=name, thread="t")
        self.tool("summarize_thread", {"group_id": name})
        self.assertEqual(len(self.data(name)["summaries"]), 1)
        self.assertEqual(self.b.request("GET", "/stacks/data")[0], 400)

    def test_clear_graph_keeps_the_stack_its_spaces_and_plays(self):
        self.add("Ann grows roses", group="work", entities=ANN, facts=ANN_FACTS)
        self.tool("summarize_thread", {"group_id": "work"})
        self.tool("build_clusters", {"group_id": "work"})
        self.tool("create_block", {"block_id": "b1", "group_id": "work"})
        space = {"id": "s1", "name": "Plan", "blockIDs": ["b1"], "positions": {"b1": [3, 4]}}
        self.b.ok(self, "POST", "/spaces/state", {"group_id": "work", "client_id": "macos-T", "spaces": [space]})
        self.tool("save_flow", {"group_id": "work", "name": "F", "purpose": "p", "procedure": "x"})
        self.b.ok(self, "POST", "/plays/programs", {"name": "P", "source": "print(1)", "group_id": "work"})
        self.add("Stays", group="main")

        self.assertEqual(self.tool("clear_graph", {"group_ids": ["work"]}), {"cleared": ["work"]})
        self.assertEqual(self.tool("get_episodes", {"group_ids": ["work"]})["episodes"], [])
        self.assertEqual(self.data("work"), {"group_id": "work", "summaries": [], "clusters": []})
        self.assertEqual(self.tool("list_blocks", {"group_id": "work", "include_disconnected": True})["blocks"], [])
        self.assertEqual(self.tool("list_flows", {"group_id": "work"})["flows"], [])
        spaces = self.b.ok(self, "POST", "/spaces/state",
                           {"group_id": "work", "client_id": "macos-T", "spaces": []})["spaces"]
        self.assertEqual([(s["id"], s["blockIDs"], s["positions"]) for s in spaces if s["id"] == "s1"],
                         [("s1", [], {})])
        self.assertEqual(len(self.b.ok(self, "GET", "/plays/programs?group_id=work")["programs"]), 1)
        self.assertIn("work", self.stacks())
        self.assertEqual(len(self.tool("get_episodes", {"group_ids": ["main"]})["episodes"]), 1)
        self.assertIn("error", self.tool("clear_graph", {"group_ids": []}))

    def test_delete_removes_the_stack_and_keeps_chats(self):
        self.b.ok(self, "POST", "/group", {"group": "work", "existing_only": False})
        self.add("Ann grows roses", group="work", entities=ANN, facts=ANN_FACTS)
        self.b.ok(self, "POST", "/plays/programs", {"name": "P", "source": "print(1)", "group_id": "work"})
        chat = self.b.ok(self, "POST", "/chats", {})["chat"]

        reply = self.b.ok(self, "POST", "/stacks/delete", {"group_id": "work"})
        self.assertEqual(reply, {"deleted": "work", "active_stack": "main"})
        self.assertNotIn("work", self.stacks())
        self.assertEqual(self.tool("get_episodes", {"group_ids": ["work"]})["episodes"], [])
        self.assertEqual(self.tool("search_nodes", {"query": "Ann", "group_ids": ["work"], "k": 5})["nodes"], [])
        self.assertEqual(self.b.ok(self, "GET", "/plays/programs?group_id=work")["programs"], [])
        self.assertIn(chat["id"], [c["id"] for c in self.b.ok(self, "GET", "/chats")["chats"]])

        self.b.ok(self, "POST", "/group", {"group": "other", "existing_only": False})
        self.b.ok(self, "POST", "/group", {"group": "third", "existing_only": False})
        self.assertEqual(self.b.ok(self, "POST", "/stacks/delete", {"group_id": "other"})["active_stack"], "third")
        self.assertEqual(self.b.request("POST", "/stacks/delete", {"group_id": "other"})[0], 404)
        self.assertEqual(self.b.request("POST", "/stacks/delete", {"group_id": "main"})[0], 400)
        self.assertEqual(self.b.request("POST", "/stacks/delete", {})[0], 400)


class StacksControlTest(unittest.TestCase):

    def test_omit_leaves_a_member_out_of_a_served_reply(self):
        b = Backend(self, env={"VANTREL_STANDIN_SCRIPTING": "1"})
        b.ok(self, "POST", "/_standin/faults",
             {"faults": [{"method": "POST", "path": "/stacks/delete", "omit": ["active_stack"], "times": 1}]})
        b.ok(self, "POST", "/group", {"group": "gone", "existing_only": False})
        self.assertEqual(b.ok(self, "POST", "/stacks/delete", {"group_id": "gone"}), {"deleted": "gone"})
        self.assertNotIn("gone", [s["name"] for s in b.ok(self, "GET", "/stacks")["stacks"]])


if __name__ == "__main__":
    unittest.main()
