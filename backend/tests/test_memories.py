"""Contract tests of the stand-in's memory tools: episodes and their graphs."""

import unittest

from .test_chat import BackendTest
from .test_standin import ISO

RECORD = {"id", "name", "content", "content_type", "thread", "created_at", "group_id"}


class MemoryToolsTest(BackendTest):

    def episodes(self, group="main", **extra):
        return self.tool("get_episodes", {"group_ids": [group], "limit": 100, **extra})["episodes"]

    def graph(self, episode_id):
        return self.tool("get_episode_entities", {"episode_ids": [episode_id]})["episodes"][episode_id]

    def add(self, content, group="main", **extra):
        return self.tool("add_memory", {"content": content, "group_id": group, **extra})

    def test_add_and_list(self):
        first = self.add("  spaced  ", content_type="json", name="Settings")
        self.assertEqual(first["warnings"], [])
        self.add("other stack", "work")
        second = self.add("Ann knows Bob", entities=[{"name": "Ann", "kind": "person", "summary": ""}],
                          facts=[{"source": "Ann", "relation": "knows", "target": "Bob", "fact": "Ann knows Bob"}])
        self.assertEqual(len(second["warnings"]), 1)
        self.assertIn("Bob", second["warnings"][0])

        main = self.episodes()
        self.assertEqual([e["id"] for e in main], [second["episode_id"], first["episode_id"]])
        self.assertEqual([e["content"] for e in main], ["Ann knows Bob", "  spaced  "], "content is kept untrimmed")
        self.assertEqual(set(main[1]), RECORD)
        self.assertEqual((main[1]["name"], main[1]["content_type"], main[1]["thread"]), ("Settings", "json", "default"))
        self.assertRegex(main[1]["created_at"], ISO)
        self.assertEqual(self.episodes(offset=1), main[1:])
        both = self.tool("get_episodes", {"group_ids": ["main", "work"], "limit": 2})["episodes"]
        self.assertEqual([e["content"] for e in both], ["Ann knows Bob", "other stack"])
        self.assertEqual(self.tool("get_episodes", {"group_ids": []})["episodes"], [])
        self.assertIn("work", [s["name"] for s in self.b.ok(self, "GET", "/stacks")["stacks"]])

    def test_plain_extraction_without_a_graph(self):
        reply = self.add("Ada Lovelace met Charles Babbage in London. The weather was fine.")
        graph = self.graph(reply["episode_id"])
        self.assertEqual([e["name"] for e in graph["entities"]], ["Ada Lovelace", "Charles Babbage", "London"])
        self.assertEqual([(f["source"], f["relation"], f["target"]) for f in graph["facts"]],
                         [("Ada Lovelace", "mentioned_with", "Charles Babbage"),
                          ("Charles Babbage", "mentioned_with", "London")])
        self.assertEqual(graph["facts"][0]["fact"], "Ada Lovelace met Charles Babbage in London")

    def test_exact_graph_and_warnings(self):
        reply = self.add("Team notes", name="Team",
                         entities=[{"name": "Ada", "kind": "person", "summary": "Engineer"},
                                   {"name": "Vantrel", "kind": "project", "summary": ""},
                                   {"name": "", "kind": "", "summary": ""}],
                         facts=[{"source": "Ada", "relation": "works_on", "target": "Vantrel",
                                 "fact": "Ada builds it"},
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
        empty = self.add("Grace Hopper", entities=[], facts=[])
        self.assertEqual(self.graph(empty["episode_id"]), {"entities": [], "facts": []})

    def test_update_replaces_the_graph_and_shares_descriptions(self):
        ent = [{"name": "Ada", "kind": "person", "summary": "Engineer"},
               {"name": "Vantrel", "kind": "project", "summary": ""}]
        fact = [{"source": "Ada", "relation": "works_on", "target": "Vantrel", "fact": "first"}]
        one = self.add("one", entities=ent, facts=fact)["episode_id"]
        two = self.add("two", entities=ent, facts=fact)["episode_id"]
        reply = self.tool("update_memory", {
            "episode_id": one, "content": "one, edited", "group_id": "main", "content_type": "markdown",
            "name": "Renamed", "entities": [{"name": "Ada", "kind": "person", "summary": "Mathematician"}],
            "facts": []})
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

    def test_bad_arguments(self):
        for arguments in ({}, {"content": "  "}, {"content": 3}, {"content": "x", "entities": "Ann"},
                          {"content": "x", "facts": [1]}):
            with self.subTest(arguments=arguments):
                self.assertIsInstance(self.tool("add_memory", arguments).get("error"), str)
        self.assertIsInstance(self.tool("get_episodes", {"group_ids": "main"}).get("error"), str)
        self.assertIsInstance(self.tool("get_episodes", {"limit": -1}).get("error"), str)

        one = self.add("one")["episode_id"]
        for name, arguments, error in [
            ("update_memory", {"episode_id": "", "content": "x", "group_id": "main"},
             "Argument \"episode_id\" must be a non-empty string."),
            ("update_memory", {"episode_id": "nope", "content": "x", "group_id": "main"}, "Memory not found: nope"),
            ("update_memory", {"episode_id": one, "content": "x", "group_id": "research"},
             f"Memory {one} is not in the stack research."),
            ("update_memory", {"episode_id": one, "content": " \n", "group_id": "main"},
             "Argument \"content\" must be a non-empty string."),
            ("delete_episode", {"episode_id": "nope"}, "Memory not found: nope"),
            ("get_episode_entities", {"episode_ids": "nope"}, "Argument \"episode_ids\" must be a list of strings."),
        ]:
            with self.subTest(name=name, arguments=arguments):
                status, reply, _ = self.b.request("POST", "/tool", {"name": name, "arguments": arguments})
                self.assertEqual((status, reply), (200, {"error": error}))

    def test_delete_removes_what_nothing_else_supports(self):
        ent = [{"name": "Ada", "kind": "", "summary": ""}, {"name": "Grace", "kind": "", "summary": ""}]
        fact = [{"source": "Ada", "relation": "knows", "target": "Grace", "fact": ""}]
        one = self.add("one", entities=ent, facts=fact)["episode_id"]
        two = self.add("two", entities=ent[:1], facts=[])["episode_id"]
        reply = self.tool("delete_episode", {"episode_id": one})
        self.assertEqual((reply["removed_entities"], reply["removed_facts"]), (1, 1))
        self.assertEqual([e["id"] for e in self.episodes()], [two])
        self.assertEqual(self.tool("get_episode_entities", {"episode_ids": [one, two]})["episodes"],
                         {two: {"entities": [{"name": "Ada", "kind": "", "summary": ""}], "facts": []}})

    def test_remember_turn_stores_through_add_memory(self):
        events = self.b.chat("remember Ada Lovelace likes tea")
        result = next(e for e in events if e["type"] == "tool_result")
        self.assertEqual(result["name"], "add_memory")
        episode_id = result["result"]["episode_id"]
        self.assertEqual([e["id"] for e in self.episodes()], [episode_id])
        self.assertEqual([e["name"] for e in self.graph(episode_id)["entities"]], ["Ada Lovelace"])


if __name__ == "__main__":
    unittest.main()
