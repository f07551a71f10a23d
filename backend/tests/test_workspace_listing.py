"""Contract tests of the listings that share a stack's items: the five lists
page per stack with "limit" and "offset", "read_script" reads one Script of a
stack, and the switches that make a listing misbehave (repeat its page, serve
a full page of records already seen, leave out its list)."""

import json
import os
import tempfile
import unittest

from .test_standin import Backend, query_value

STACK = "share kit"
OTHER = "other"


class WorkspaceListingTest(unittest.TestCase):

    def start(self, seed):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "seed.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(seed, f)
        return Backend(self, env={"VANTREL_STANDIN_SEED": path, "VANTREL_STANDIN_SCRIPTING": "1"})

    def seeded(self, count=5):
        return self.start({
            "episodes": {STACK: [{"id": f"m{i}", "name": f"Memory {i}", "content": f"Text {i}"} for i in range(count)],
                         OTHER: [{"id": "elsewhere", "content": "not ours"}]},
            "blocks": {STACK: [{"block_id": f"b{i}", "scope": f"Block {i}"} for i in range(count)]},
            "scripts": {STACK: [{"script_id": f"s{i}", "name": f"Script {i}", "code": f"print({i})"}
                                for i in range(count)]},
            "programs": {STACK: [{"name": f"Seeded {i}", "source": "say()"} for i in range(2)]},
        })

    @staticmethod
    def tool(b, test, tool_name, **arguments):
        return b.ok(test, "POST", "/tool", {"name": tool_name, "arguments": arguments})

    def test_every_listing_pages_within_its_stack(self):
        b = self.seeded()
        for i in range(3):
            self.tool(b, self, "save_flow", group_id=STACK, name=f"Flow {i}", purpose="p", procedure="x")
            b.ok(self, "POST", "/plays/programs", {"group_id": STACK, "name": f"Play {i}", "source": "say()"})
        self.tool(b, self, "save_flow", group_id=OTHER, name="Elsewhere", purpose="p", procedure="x")

        def ids(name, member, key, **extra):
            pages = [self.tool(b, self, name, limit=2, offset=offset, **extra)[member] for offset in (0, 2, 4, 6)]
            return [[r[key] for r in page] for page in pages]

        memories = ids("get_episodes", "episodes", "id", group_ids=[STACK])
        self.assertEqual(memories, [["m4", "m3"], ["m2", "m1"], ["m0"], []], "newest first, this stack only")
        self.assertEqual([len(p) for p in ids("list_flows", "flows", "flow_id", group_id=STACK,
                                               include_disabled=True)], [2, 1, 0, 0])
        self.assertEqual(ids("list_blocks", "blocks", "block_id", group_id=STACK, include_disconnected=True),
                         [["b0", "b1"], ["b2", "b3"], ["b4"], []])
        self.assertEqual(ids("list_scripts", "scripts", "script_id", group_id=STACK, include_examples=False),
                         [["s0", "s1"], ["s2", "s3"], ["s4"], []])
        listing = "/plays/programs?group_id=" + query_value(STACK)
        plays = [b.ok(self, "GET", f"{listing}&limit=2&offset={offset}")["programs"] for offset in (0, 2, 4, 6)]
        self.assertEqual([len(p) for p in plays], [2, 2, 1, 0])
        self.assertEqual(plays[2][0]["name"], "Seeded 0", "the first seeded Play is the oldest")

        script = self.tool(b, self, "read_script", script_id="s3", group_id=STACK)["script"]
        self.assertEqual((script["script_id"], script["code"]), ("s3", "print(3)"))
        self.assertNotIn("script", self.tool(b, self, "read_script", script_id="s3", group_id=OTHER))

    def test_a_listing_that_repeats_its_page(self):
        b = self.seeded()
        b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "POST", "path": "/tool", "tool": "get_episodes", "arguments": {"offset": 0}},
            {"method": "GET", "path": "/plays/programs", "set_query": {"offset": "0"}},
        ]})
        first = self.tool(b, self, "get_episodes", group_ids=[STACK], limit=2, offset=0)["episodes"]
        self.assertEqual(self.tool(b, self, "get_episodes", group_ids=[STACK], limit=2, offset=2)["episodes"], first)
        listing = "/plays/programs?group_id=" + query_value(STACK) + "&limit=1"
        self.assertEqual(b.ok(self, "GET", listing + "&offset=1")["programs"],
                         b.ok(self, "GET", listing + "&offset=0")["programs"])

    def test_a_second_page_of_records_already_seen(self):
        b = self.seeded(4)
        b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "POST", "path": "/tool", "tool": "list_blocks", "skip": 1, "arguments": {"offset": 0},
             "reverse": ["blocks"]},
        ]})

        def page(offset):
            reply = self.tool(b, self, "list_blocks", group_id=STACK, include_disconnected=True, limit=2,
                              offset=offset)
            return [r["block_id"] for r in reply["blocks"]]

        self.assertEqual(page(0), ["b0", "b1"], "the first request passes")
        self.assertEqual(page(2), ["b1", "b0"])
        self.assertEqual(page(2), ["b1", "b0"])

    def test_a_listing_without_its_list(self):
        b = self.seeded()
        b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "POST", "path": "/tool", "tool": "list_scripts", "omit": ["scripts"], "times": 1},
            {"method": "GET", "path": "/plays/programs", "omit": ["programs"], "times": 1},
        ]})
        self.assertEqual(self.tool(b, self, "list_scripts", group_id=STACK), {})
        self.assertEqual(len(self.tool(b, self, "list_scripts", group_id=STACK)["scripts"]), 5)
        self.assertNotIn("programs", b.ok(self, "GET", "/plays/programs?group_id=" + query_value(STACK)))

    def test_ten_thousand_seeded_memories_page_quickly(self):
        b = self.start({"episodes": {STACK: [{"id": f"m{i}", "content": "x"} for i in range(10001)]}})
        pages = 0
        seen = set()
        offset = 0
        while True:
            page = self.tool(b, self, "get_episodes", group_ids=[STACK], limit=100, offset=offset)["episodes"]
            if not page:
                break
            pages += 1
            seen.update(r["id"] for r in page)
            offset += len(page)
        self.assertEqual((pages, len(seen)), (101, 10001))


if __name__ == "__main__":
    unittest.main()
