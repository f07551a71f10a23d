"""Contract tests of the stand-in's Block editing tools: create_block and
update_block with the members the Block editor sends, their refusals, and a
chat turn whose create_block result tells the application Blocks changed."""

import unittest

from tests.test_blocks import BlocksTestCase

EDITOR_LISTS = ("dependency_block_ids", "knowledge_ids", "flow_ids", "script_ids")


class BlockEditingTest(BlocksTestCase):

    def test_create_makes_a_planned_block_with_every_member_sent(self):
        reply = self.tool("create_block", block_id="new", scope="  Scope\nmore ", summary="So far",
                          block_model_profile_id="fast", dependency_block_ids=["a"], knowledge_ids=["k"],
                          flow_ids=["f"], script_ids=["s"], group_id="main")
        self.assertEqual(reply["block_id"], "new")
        made = self.by_id()["new"]
        self.assertEqual((made["scope"], made["summary"], made["status"], made["parent_block_id"]),
                         ("  Scope\nmore ", "So far", "planned", ""))
        self.assertEqual([made[k] for k in EDITOR_LISTS], [["a"], ["k"], ["f"], ["s"]])
        self.assertEqual(made["block_model_profile_id"], "fast")

    def test_update_changes_what_it_is_given_and_an_empty_parent_clears_it(self):
        self.tool("create_block", block_id="root", group_id="main")
        self.tool("create_block", block_id="b", scope="Old", parent_block_id="root", summary="Kept",
                  knowledge_ids=["k"], group_id="main")
        self.tool("update_block", block_id="b", scope="New", status="review", parent_block_id="",
                  flow_ids=["f1", "f2"], group_id="main")
        updated = self.by_id()["b"]
        self.assertEqual((updated["scope"], updated["summary"], updated["status"], updated["parent_block_id"]),
                         ("New", "Kept", "review", ""))
        self.assertEqual((updated["knowledge_ids"], updated["flow_ids"]), (["k"], ["f1", "f2"]))
        self.assertEqual(updated["layout_level"], 0)

    def test_refusals_answer_an_error_string(self):
        self.tool("create_block", block_id="b", group_id="main")
        cases = [
            ("create_block", {"block_id": "b"}, "already exists"),
            ("update_block", {"block_id": "nope"}, "Block not found: nope"),
            ("update_block", {}, "block_id"),
            ("update_block", {"block_id": "b", "flow_ids": [1]}, "list of strings"),
            ("update_block", {"block_id": "b", "parent_block_id": "b"}, "itself"),
            ("update_block", {"block_id": "b", "scope": 3}, "string"),
        ]
        for name, arguments, words in cases:
            with self.subTest(tool=name, arguments=arguments):
                reply = self.tool(name, group_id="main", **arguments)
                self.assertIsInstance(reply.get("error"), str)
                self.assertIn(words, reply["error"])
        self.assertEqual(self.by_id()["b"]["scope"], "", "a refused update changes nothing")

    def test_ids_that_look_like_paths_are_kept_as_given(self):
        self.tool("create_block", block_id="../x", scope="Odd", group_id="main")
        self.assertIn("../x", self.by_id())

    def test_a_chat_turn_can_create_a_block(self):
        events = self.b.chat('/tool create_block {"block_id": "from-chat", "scope": "Chat", "group_id": "main"}')
        results = [e for e in events if e.get("type") == "tool_result"]
        self.assertEqual([r["name"] for r in results], ["create_block"])
        self.assertNotIn("error", results[0]["result"])
        self.assertIn("from-chat", self.by_id())


if __name__ == "__main__":
    unittest.main()
