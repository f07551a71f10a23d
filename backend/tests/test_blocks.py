"""Contract tests of the stand-in's Blocks and Spaces: Block tools, DELETE /blocks/<id>,
the merge rule of POST /spaces/state, seed data and the test controls."""

import json
import os
import tempfile
import unittest

from tests.test_standin import Backend


def space(space_id, name, block_ids=(), positions=None):
    return {"id": space_id, "name": name, "blockIDs": list(block_ids), "positions": positions or {}}


MAIN = space("main", "Main")


class BlocksTestCase(unittest.TestCase):
    env = {}

    def setUp(self):
        self.b = Backend(self, env=self.env)

    def tool(self, tool_name, **arguments):
        return self.b.ok(self, "POST", "/tool", {"name": tool_name, "arguments": arguments})

    def blocks(self, group="main", **arguments):
        arguments.setdefault("include_disconnected", True)
        return self.tool("list_blocks", group_id=group, **arguments)["blocks"]

    def by_id(self, group="main"):
        return {b["block_id"]: b for b in self.blocks(group)}

    def push(self, spaces, base=None, group="main"):
        body = {"group_id": group, "client_id": "macos-TEST", "spaces": spaces}
        if base is not None:
            body["base_spaces"] = base
        return self.b.ok(self, "POST", "/spaces/state", body)["spaces"]


class BlockToolsTest(BlocksTestCase):

    def test_list_in_creation_order_with_paging_and_disconnected(self):
        for name in ("b3", "b1", "b2"):
            self.tool("create_block", block_id=name, scope=name.upper(), group_id="main")
        self.tool("create_block", block_id="other", group_id="elsewhere")
        self.assertEqual([b["block_id"] for b in self.blocks()], ["b3", "b1", "b2"])
        self.assertEqual([b["block_id"] for b in self.blocks(limit=2, offset=1)], ["b1", "b2"])
        self.assertEqual(self.blocks(limit=2, offset=3), [])
        self.assertEqual([b["block_id"] for b in self.blocks("elsewhere")], ["other"])
        made = self.by_id()["b3"]
        self.assertEqual((made["scope"], made["status"], made["parent_block_id"]), ("B3", "planned", ""))

        self.tool("disconnect_block", block_id="b1", group_id="main")
        self.assertEqual(self.by_id()["b1"]["status"], "disconnected")
        self.assertEqual([b["block_id"] for b in self.blocks(include_disconnected=False)], ["b3", "b2"])
        self.tool("reactivate_block", block_id="b1", group_id="main")
        self.assertEqual(self.by_id()["b1"]["status"], "planned")

    def test_levels_and_eligibility_are_filled_in(self):
        self.tool("create_block", block_id="root", group_id="main")
        self.tool("create_block", block_id="child", parent_block_id="root", group_id="main")
        self.tool("create_block", block_id="after", dependency_block_ids=["child", "missing"], group_id="main")
        listed = self.by_id()
        self.assertEqual([listed[i]["layout_level"] for i in ("root", "child", "after")], [0, 1, 2])
        self.assertEqual([listed[i]["eligible"] for i in ("root", "child", "after")], [True, True, False])

    def test_unknown_ids_and_bad_arguments_answer_an_error_string(self):
        for tool_name in ("reactivate_block", "disconnect_block"):
            with self.subTest(tool=tool_name):
                reply = self.tool(tool_name, block_id="nope", group_id="main")
                self.assertEqual(reply, {"error": "Block not found: nope"})
                self.assertIsInstance(self.tool(tool_name, group_id="main")["error"], str)
        self.tool("create_block", block_id="b", group_id="main")
        self.assertIn("already exists", self.tool("create_block", block_id="b", group_id="main")["error"])
        self.assertIsInstance(self.tool("list_blocks", group_id="main", offset=-1)["error"], str)

    def test_delete_unparents_children_marks_dependents_stale_and_leaves_spaces(self):
        self.tool("create_block", block_id="gone", group_id="main")
        self.tool("create_block", block_id="child", parent_block_id="gone", group_id="main")
        self.tool("create_block", block_id="needs", dependency_block_ids=["gone"], group_id="main")
        self.tool("create_block", block_id="parked", dependency_block_ids=["gone"], group_id="main")
        self.tool("disconnect_block", block_id="parked", group_id="main")
        self.push([MAIN, space("s1", "One", ["gone", "child"], {"gone": [1, 2], "child": [3, 4]})])

        self.assertEqual(self.b.ok(self, "DELETE", "/blocks/gone", {"group_id": "main"}), {"ok": True})
        listed = self.by_id()
        self.assertNotIn("gone", listed)
        self.assertEqual(listed["child"]["parent_block_id"], "")
        self.assertEqual(listed["needs"]["status"], "stale")
        self.assertEqual(listed["parked"]["status"], "disconnected", "a disconnected Block stays so")
        self.assertEqual(self.push([]), [MAIN, space("s1", "One", ["child"], {"child": [3, 4]})])

        status, reply, _ = self.b.request("DELETE", "/blocks/gone", {"group_id": "main"})
        self.assertEqual((status, reply), (404, {"error": "Block not found: gone"}))


class SpacesMergeTest(BlocksTestCase):

    def test_every_stack_starts_with_main(self):
        self.assertEqual(self.push([]), [MAIN])
        self.assertEqual(self.push([], group="other"), [MAIN])

    def test_without_base_only_spaces_never_held_are_added(self):
        ideas = space("ideas", "Ideas", ["a"])
        self.assertEqual(self.push([space("main", "Renamed", ["x"]), ideas]), [MAIN, ideas])
        # Held now: a push without a base changes nothing about it.
        self.assertEqual(self.push([space("ideas", "Other", ["b"])]), [MAIN, ideas])
        # Deleted with a base, then pushed again without one: it stays deleted.
        self.assertEqual(self.push([MAIN], base=[MAIN, ideas]), [MAIN])
        self.assertEqual(self.push([MAIN, ideas]), [MAIN])

    def test_three_way_merge_by_space_id(self):
        base = [space("main", "Main", ["a"]), space("s1", "One", ["a"]), space("s2", "Two")]
        self.push(base)
        # Meanwhile the stack changes s1's name and Main's members.
        self.push([space("main", "Main", ["a", "b"]), space("s1", "Uno", ["a"]), space("s2", "Two")], base=base)

        mine = [space("main", "Main", ["a"], {"a": [5, 6]}),        # positions changed here
                space("s1", "One", ["a", "c"]),                     # members changed here
                space("new", "New")]                                # added here; s2 deleted here
        merged = self.push(mine, base=base)
        self.assertEqual(merged, [space("main", "Main", ["a", "b"], {"a": [5, 6]}),
                                  space("s1", "Uno", ["a", "c"]),
                                  space("new", "New")])
        # A deleted id is remembered: neither a base-less push nor a later client brings it back.
        self.assertEqual(self.push([space("s2", "Two")]), merged)
        self.assertEqual(self.push(merged + [space("s2", "Two")], base=merged), merged)

    def test_a_space_the_stack_deleted_stays_deleted_when_the_client_changed_it(self):
        base = [MAIN, space("s1", "One")]
        self.push(base)
        self.push([MAIN], base=base)
        self.assertEqual(self.push([MAIN, space("s1", "Changed")], base=base), [MAIN])

    def test_refuses_malformed_bodies(self):
        for body in ({"client_id": "c", "spaces": []},
                     {"group_id": "main", "spaces": []},
                     {"group_id": "main", "client_id": "c"},
                     {"group_id": "main", "client_id": "c", "spaces": [{"id": "x", "name": "X", "blockIDs": []}]},
                     {"group_id": "main", "client_id": "c", "spaces": [space("x", "X", [1])]},
                     {"group_id": "main", "client_id": "c", "spaces": [], "base_spaces": None}):
            with self.subTest(body=body):
                status, reply, _ = self.b.request("POST", "/spaces/state", body)
                self.assertEqual(status, 400, reply)
                self.assertIsInstance(reply["error"], str)


class SeedAndControlsTest(unittest.TestCase):

    def start(self, seed):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "seed.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(seed, f)
        return Backend(self, env={"VANTREL_STANDIN_SEED": path, "VANTREL_STANDIN_SCRIPTING": "1"})

    def test_seeded_blocks_and_spaces(self):
        b = self.start({"blocks": {"main": [{"block_id": f"b{i}"} for i in range(3)] + [{"scope": "no id"}]},
                        "spaces": {"main": [space("s", "Only")]}})
        listed = b.ok(self, "POST", "/tool", {"name": "list_blocks",
                                              "arguments": {"group_id": "main", "include_disconnected": True}})
        self.assertEqual([r.get("block_id") for r in listed["blocks"]], ["b0", "b1", "b2", None])
        self.assertEqual(listed["blocks"][3]["scope"], "no id")
        reply = b.ok(self, "POST", "/spaces/state", {"group_id": "main", "client_id": "c", "spaces": []})
        self.assertEqual(reply["spaces"], [space("s", "Only")])

    def test_controls_per_tool(self):
        b = self.start({"blocks": {"main": [{"block_id": f"b{i}"} for i in range(4)]}})
        b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "POST", "path": "/tool", "tool": "list_blocks", "arguments": {"offset": 0}},
            {"method": "POST", "path": "/tool", "tool": "disconnect_block", "reply": {"error": "Refused"}},
            {"method": "POST", "path": "/spaces/state", "reply": {"ok": True}, "times": 1},
        ]})

        def page(offset):
            reply = b.ok(self, "POST", "/tool", {"name": "list_blocks", "arguments": {
                "group_id": "main", "include_disconnected": True, "limit": 2, "offset": offset}})
            return [r["block_id"] for r in reply["blocks"]]

        self.assertEqual(page(2), ["b0", "b1"], "the offset is ignored")
        self.assertEqual(b.ok(self, "POST", "/tool", {"name": "disconnect_block", "arguments": {
            "block_id": "b0", "group_id": "main"}}), {"error": "Refused"})
        self.assertEqual(b.ok(self, "POST", "/tool", {"name": "reactivate_block", "arguments": {
            "block_id": "b0", "group_id": "main"}})["block_id"], "b0", "other tools are served")
        self.assertEqual(b.ok(self, "POST", "/spaces/state", {"group_id": "main", "client_id": "c", "spaces": []}),
                         {"ok": True})
        log = b.ok(self, "GET", "/_standin/requests")["requests"]
        self.assertEqual(log[0]["body"]["arguments"]["offset"], 2, "the log keeps what was sent")


if __name__ == "__main__":
    unittest.main()
