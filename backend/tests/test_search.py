"""Contract tests of the stand-in's memory search: facts, passages and entities of a
stack scored against a query, reranking, and deleting a fact."""

import unittest

from .test_chat import BackendTest
from .test_standin import Backend

ENTITIES = [{"name": "Ann", "kind": "person", "summary": "Grows roses"},
            {"name": "Roses", "kind": "plant", "summary": "Red climbing roses"}]
FACTS = [{"source": "Ann", "relation": "grows", "target": "Roses", "fact": "Ann grows red roses"}]


class SearchTest(BackendTest):

    def add(self, content, group="main", **extra):
        return self.tool("add_memory", {"content": content, "group_id": group, **extra})

    def facts(self, query, group="main", k=20):
        return self.tool("search_memory_facts", {"query": query, "group_ids": [group], "k": k})["results"]

    def test_facts_and_passages_of_the_stack_best_first(self):
        self.add("The red roses need water on Mondays.", name="Garden", entities=ENTITIES, facts=FACTS)
        self.add("Ada Lovelace met Charles Babbage.")  # drawn by the plain extraction: not manual
        self.add("Roses elsewhere", group="work")
        results = self.facts("red roses")
        fact = next(r for r in results if "type" not in r)
        self.assertEqual(set(fact), {"id", "source", "relation", "target", "fact", "manual", "score"})
        self.assertEqual((fact["source"], fact["relation"], fact["target"], fact["manual"], fact["score"]),
                         ("Ann", "grows", "Roses", True, 1.0))
        passage = next(r for r in results if r.get("type") == "passage")
        self.assertEqual((passage["text"], passage["name"], passage["score"]),
                         ("The red roses need water on Mondays.", "Garden", 1.0))
        self.assertEqual(set(passage), {"type", "episode_id", "name", "text", "score"})
        self.assertEqual(results, sorted(results, key=lambda r: -r["score"]))
        self.assertEqual(len(self.facts("red roses", k=1)), 1)

        extracted = self.facts("Babbage")
        self.assertEqual([r.get("manual") for r in extracted if "type" not in r], [False])
        self.assertEqual(self.facts("nothing matches this"), [])
        self.assertEqual(self.tool("search_memory_facts", {"query": "roses", "group_ids": []})["results"], [])
        self.assertIn("error", self.tool("search_memory_facts", {"query": "  ", "group_ids": ["main"]}))

    def test_entities(self):
        self.add("Garden", entities=ENTITIES, facts=FACTS)
        nodes = self.tool("search_nodes", {"query": "roses", "group_ids": ["main"], "k": 20})["nodes"]
        self.assertEqual([(n["name"], n["kind"]) for n in nodes], [("Ann", "person"), ("Roses", "plant")])
        self.assertEqual(set(nodes[0]), {"name", "kind", "summary", "score"})
        self.assertEqual(self.tool("search_nodes", {"query": "roses", "group_ids": ["work"], "k": 20})["nodes"], [])

    def test_delete_entity_edge_keeps_the_entities(self):
        self.add("Garden", entities=ENTITIES, facts=FACTS)
        fact = next(r for r in self.facts("grows") if "id" in r)
        self.assertEqual(self.tool("delete_entity_edge", {"edge_id": fact["id"]}),
                         {"deleted": True, "edge_id": fact["id"]})
        self.assertEqual([r for r in self.facts("grows") if "id" in r], [])
        self.assertEqual(len(self.tool("search_nodes", {"query": "Ann", "group_ids": ["main"]})["nodes"]), 1)
        self.assertEqual(self.tool("delete_entity_edge", {"edge_id": fact["id"]}),
                         {"error": f"Fact not found: {fact['id']}"})


class RerankTest(unittest.TestCase):

    def test_rerank_score_on_every_result(self):
        b = Backend(self, env={"RAG_RERANK_ENABLED": "1"})
        tool = lambda name, args: b.ok(self, "POST", "/tool", {"name": name, "arguments": args})  # noqa: E731
        tool("add_memory", {"content": "Garden", "group_id": "main", "entities": ENTITIES, "facts": FACTS})
        results = tool("search_memory_facts", {"query": "grows red", "group_ids": ["main"], "k": 5})["results"]
        self.assertTrue(results)
        self.assertTrue(all(isinstance(r["rerank_score"], float) for r in results))
        self.assertEqual(results, sorted(results, key=lambda r: -r["rerank_score"]))
        nodes = tool("search_nodes", {"query": "rose", "group_ids": ["main"]})["nodes"]
        self.assertTrue(all("rerank_score" in n for n in nodes))


if __name__ == "__main__":
    unittest.main()
