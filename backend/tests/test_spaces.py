"""Contract tests of the stand-in's Space tools: create, rename, delete and
remove a Block on the list POST /spaces/state merges, their refusals, and
changes made with them surviving later pushes of a stored copy."""

import unittest

from tests.test_blocks import MAIN, BlocksTestCase, space


class SpaceToolsTest(BlocksTestCase):

    def spaces(self, group="main"):
        return self.push([], group=group)

    def test_create_rename_remove_and_delete(self):
        created = self.tool("create_space", name="  Launch  ", group_id="main")["space"]
        self.assertEqual((created["name"], created["blockIDs"], created["positions"]), ("Launch", [], {}))
        self.assertEqual(self.spaces(), [MAIN, created])
        self.assertEqual(self.spaces("other"), [MAIN], "Spaces belong to their stack")

        with_blocks = dict(created, blockIDs=["a", "b"], positions={"a": [1, 2], "b": [3, 4]})
        self.push([MAIN, with_blocks], base=[MAIN, created])
        self.tool("update_space", space_id=created["id"], name="Renamed", group_id="main")
        self.tool("remove_block_from_space", space_id=created["id"], block_id="a", group_id="main")
        self.assertEqual(self.spaces(), [MAIN, space(created["id"], "Renamed", ["b"], {"b": [3, 4]})])

        self.assertEqual(self.tool("delete_space", space_id=created["id"], group_id="main"),
                         {"ok": True, "space_id": created["id"]})
        self.assertEqual(self.spaces(), [MAIN])

    def test_refusals_answer_an_error_string(self):
        held = self.tool("create_space", name="Ideas", group_id="main")["space"]
        cases = [
            ("create_space", {"name": "   "}),
            ("create_space", {"name": "IDEAS"}),
            ("create_space", {}),
            ("update_space", {"space_id": held["id"], "name": ""}),
            ("update_space", {"space_id": "missing", "name": "X"}),
            ("update_space", {"space_id": "main", "name": "Everything"}),
            ("delete_space", {"space_id": "main"}),
            ("delete_space", {"space_id": "missing"}),
            ("remove_block_from_space", {"space_id": "main", "block_id": "a"}),
            ("remove_block_from_space", {"space_id": held["id"], "block_id": "not-in-it"}),
            ("remove_block_from_space", {"space_id": held["id"]}),
        ]
        for tool_name, arguments in cases:
            with self.subTest(tool=tool_name, arguments=arguments):
                reply = self.tool(tool_name, group_id="main", **arguments)
                self.assertIsInstance(reply.get("error"), str)
                self.assertTrue(reply["error"])
        self.assertEqual(self.spaces(), [MAIN, held], "a refusal changes nothing")
        # Its own name, in another letter case, is not a clash.
        self.assertEqual(self.tool("update_space", space_id=held["id"], name="IDEAS", group_id="main")["space"]["name"],
                         "IDEAS")

    def test_changes_made_with_the_tools_survive_a_stored_copy_pushed_without_a_base(self):
        stored = [MAIN, space("gone", "Gone", ["a"]), space("kept", "Kept", ["a", "b"], {"a": [1, 1]})]
        self.assertEqual(self.push(stored), stored)
        self.tool("delete_space", space_id="gone", group_id="main")
        self.tool("update_space", space_id="kept", name="Renamed", group_id="main")
        self.tool("remove_block_from_space", space_id="kept", block_id="a", group_id="main")
        after = [MAIN, space("kept", "Renamed", ["b"])]
        self.assertEqual(self.push(stored), after)
        # A client whose base predates the changes and that changed nothing itself changes nothing.
        self.assertEqual(self.push(stored, base=stored), after)


if __name__ == "__main__":
    unittest.main()
