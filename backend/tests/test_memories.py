"""Contract tests of the stand-in's memory tools: episodes and their graphs."""

import unittest

from tests.test_standin import ISO, Backend


class MemoryToolsTest(unittest.TestCase):

    def setUp(self):
        self.b = Backend(self)

    def tool(self, tool_name, **arguments):
        return self.b.ok(self, "POST", "/tool", {"name": tool_name, "arguments": arguments})

    def episodes(self, group="main"):
        return self.tool("get_episodes", group_ids=[group], limit=100)["episodes"]

    def graph(self, episode_id):
        return self.tool("get_episode_entities", episode_ids=[episode_id])["episodes"][episode_id]

    def test_add_lists_newest_first_per_stack(self):
        first = self.tool("add_memory", content="  Ada wrote notes.\n", group_id="main",
                          content_type="text", name="")
        self.assertEqual(first["warnings"], [])
        second = self.tool("add_memory", content='{"a": 1}', group_id="main", content_type="json",
                           name="Config")
        self.tool("add_memory", content="elsewhere", group_id="research", content_type="text", name="")
        listed = self.episodes()
        self.assertEqual([e["id"] for e in listed], [second["episode_id"], first["episode_id"]])
        self.assertEqual(set(listed[1]), {"id", "name", "content", "content_type", "thread", "created_at",
                                          "group_id"})
        self.assertEqual(listed[1]["content"], "  Ada wrote notes.\n", "content is stored untrimmed")
        self.assertEqual(listed[1]["thread"], "default")
        self.assertRegex(listed[1]["created_at"], ISO)
        self.assertEqual((listed[0]["name"], listed[0]["content_type"]), ("Config", "json"))
        self.assertEqual([e["content"] for e in self.episodes("research")], ["elsewhere"])
        self.assertEqual(len(self.tool("get_episodes", group_ids=["main"], limit=1)["episodes"]), 1)
        self.assertEqual(self.tool("get_episodes", group_ids=["main"], limit=100, offset=1)["episodes"],
                         listed[1:])

    def test_plain_extraction_without_a_graph(self):
        reply = self.tool("add_memory", content="Ada Lovelace met Charles Babbage in London. The weather was fine.",
                          group_id="main", content_type="text", name="")
        graph = self.graph(reply["episode_id"])
        self.assertEqual([e["name"] for e in graph["entities"]], ["Ada Lovelace", "Charles Babbage", "London"])
        self.assertEqual([(f["source"], f["relation"], f["target"]) for f in graph["facts"]],
                         [("Ada Lovelace", "mentioned_with", "Charles Babbage"),
                          ("Charles Babbage", "mentioned_with", "London")])
        self.assertEqual(graph["facts"][0]["fact"], "Ada Lovelace met Charles Babbage in London")

    def test_exact_graph_and_warnings(self):
        reply = self.tool("add_memory", content="Team notes", group_id="main", content_type="text", name="Team",
                          entities=[{"name": "Ada", "kind": "person", "summary": "Engineer"},
                                    {"name": "Vantrel", "kind": "project", "summary": ""},
                                    {"name": "", "kind": "", "summary": ""}],
                          facts=[{"source": "Ada", "relation": "works_on", "target": "Vantrel", "fact": "Ada builds it"},
                                 {"source": "Ada", "relation": "knows", "target": "Grace", "fact": ""},
                                 {"source": "Ada", "relation": "", "target": "Vantrel", "fact": ""}])
        self.assertEqual(reply["warnings"], [
            "Skipped an entity without a name.",
            "Skipped fact \"Ada knows Grace\": \"Grace\" is not an entity of this memory.",
            "Skipped a fact without a source, relation or target.",
        ])
        graph = self.graph(reply["episode_id"])
        self.assertEqual(graph["entities"], [{"name": "Ada", "kind": "person", "summary": "Engineer"},
                                             {"name": "Vantrel", "kind": "project", "summary": ""}])
        self.assertEqual([{k: f[k] for k in ("source", "relation", "target", "fact")} for f in graph["facts"]],
                         [{"source": "Ada", "relation": "works_on", "target": "Vantrel", "fact": "Ada builds it"}])
        self.assertIsInstance(graph["facts"][0]["id"], str)
        # Empty lists are an exact graph too: nothing is extracted.
        empty = self.tool("add_memory", content="Grace Hopper", group_id="main", content_type="text", name="",
                          entities=[], facts=[])
        self.assertEqual(self.graph(empty["episode_id"]), {"entities": [], "facts": []})

    def test_update_replaces_the_graph_and_shares_descriptions(self):
        ent = [{"name": "Ada", "kind": "person", "summary": "Engineer"},
               {"name": "Vantrel", "kind": "project", "summary": ""}]
        fact = [{"source": "Ada", "relation": "works_on", "target": "Vantrel", "fact": "first"}]
        one = self.tool("add_memory", content="one", group_id="main", content_type="text", name="",
                        entities=ent, facts=fact)["episode_id"]
        two = self.tool("add_memory", content="two", group_id="main", content_type="text", name="",
                        entities=ent, facts=fact)["episode_id"]
        reply = self.tool("update_memory", episode_id=one, content="one, edited", group_id="main",
                          content_type="markdown", name="Renamed",
                          entities=[{"name": "Ada", "kind": "person", "summary": "Mathematician"}], facts=[])
        self.assertEqual(reply["warnings"], [])
        self.assertEqual(self.graph(one), {"entities": [{"name": "Ada", "kind": "person",
                                                         "summary": "Mathematician"}], "facts": []})
        # The other memory keeps its links and sees the new description.
        other = self.graph(two)
        self.assertEqual(other["entities"][0]["summary"], "Mathematician")
        self.assertEqual([f["fact"] for f in other["facts"]], ["first"])
        edited = [e for e in self.episodes() if e["id"] == one][0]
        self.assertEqual((edited["content"], edited["name"], edited["content_type"]),
                         ("one, edited", "Renamed", "markdown"))

    def test_update_and_delete_failures(self):
        one = self.tool("add_memory", content="one", group_id="main", content_type="text", name="")["episode_id"]
        for name, arguments, error in [
            ("update_memory", {"episode_id": "", "content": "x", "group_id": "main"},
             "Argument \"episode_id\" must be a non-empty string."),
            ("update_memory", {"episode_id": "nope", "content": "x", "group_id": "main"}, "Memory not found: nope"),
            ("update_memory", {"episode_id": one, "content": "x", "group_id": "research"},
             f"Memory {one} is not in the stack research."),
            ("update_memory", {"episode_id": one, "content": " \n", "group_id": "main"},
             "Argument \"content\" must be a non-empty string."),
            ("add_memory", {"content": "x", "group_id": "main", "entities": "Ada"},
             "Argument \"entities\" must be a list of objects."),
            ("delete_episode", {"episode_id": "nope"}, "Memory not found: nope"),
            ("get_episode_entities", {"episode_ids": "nope"}, "Argument \"episode_ids\" must be a list of strings."),
        ]:
            with self.subTest(name=name, arguments=arguments):
                status, reply, _ = self.b.request("POST", "/tool", {"name": name, "arguments": arguments})
                self.assertEqual((status, reply), (200, {"error": error}))

    def test_delete_removes_what_nothing_else_supports(self):
        ent = [{"name": "Ada", "kind": "", "summary": ""}, {"name": "Grace", "kind": "", "summary": ""}]
        fact = [{"source": "Ada", "relation": "knows", "target": "Grace", "fact": ""}]
        one = self.tool("add_memory", content="one", group_id="main", entities=ent, facts=fact)["episode_id"]
        two = self.tool("add_memory", content="two", group_id="main", entities=ent[:1], facts=[])["episode_id"]
        reply = self.tool("delete_episode", episode_id=one)
        self.assertEqual((reply["removed_entities"], reply["removed_facts"]), (1, 1))
        self.assertEqual([e["id"] for e in self.episodes()], [two])
        self.assertEqual(self.tool("get_episode_entities", episode_ids=[one, two])["episodes"],
                         {two: {"entities": [{"name": "Ada", "kind": "", "summary": ""}], "facts": []}})

    def test_chat_tool_turn_stores_through_add_memory(self):
        events = self.b.chat('/tool add_memory {"content": "Remember Ada", "group_id": "main"}')
        result = [e for e in events if e["type"] == "tool_result"][0]
        self.assertEqual(result["name"], "add_memory")
        self.assertEqual([e["id"] for e in self.episodes()], [result["result"]["episode_id"]])


if __name__ == "__main__":
    unittest.main()
