"""Memory search: the facts, passages and entities of stacks that match a query.

There is no embedding model: a record's "score" is the share of the query's
words (case-folded) that it contains, and a record containing none is not a
match. "search_memory_facts" {"query", "group_ids", "k"} answers {"results"}:
facts {"id", "source", "relation", "target", "fact", "manual", "score"} and
passages {"type": "passage", "episode_id", "name", "text", "score"} (a
memory's text), best first, at most k; "search_nodes" answers {"nodes"}:
entities {"name", "kind", "summary", "score"}. A fact is "manual" unless the
plain extraction drew it from a memory's text.

With RAG_RERANK_ENABLED=1 every result also carries "rerank_score": the
score, raised when the record holds the whole query as one phrase; results
are then ordered by it.

"delete_entity_edge" {"edge_id"} deletes one fact; its entities stay.
"""

import os
import re

from ..tools import ToolError, _count, _string, tool

DEFAULT_K = 10
MAX_K = 100
EXTRACTED_RELATION = "mentioned_with"  # the relation of facts drawn from a memory's text
_WORD = re.compile(r"\w+")


def _terms(text):
    return [w.casefold() for w in _WORD.findall(text)]


def _reranking():
    return os.environ.get("RAG_RERANK_ENABLED", "").strip().lower() in ("1", "true", "yes")


class _Matcher:
    def __init__(self, query):
        self.terms = list(dict.fromkeys(_terms(query)))
        self.phrase = " ".join(query.casefold().split())
        if not self.terms:
            raise ToolError("Argument \"query\" must hold a word to search for.")

    def score(self, *texts):
        text = " ".join(t for t in texts if t)
        words = set(_terms(text))
        return round(sum(1 for t in self.terms if t in words) / len(self.terms), 4)

    def rerank(self, score, *texts):
        text = " ".join(" ".join(t.casefold().split()) for t in texts if t)
        return round(min(1.0, score * 0.6 + (0.4 if self.phrase in text else 0.0)), 4)


def _arguments(args):
    query = _string(args, "query", required=True)
    groups = args.get("group_ids")
    if not isinstance(groups, list) or not all(isinstance(g, str) for g in groups):
        raise ToolError("Argument \"group_ids\" must be a list of stack names.")
    k = _count(args, "k", DEFAULT_K)
    return _Matcher(query), groups, min(k, MAX_K)


def _ranked(matches, k):
    key = "rerank_score" if _reranking() else "score"
    # sorted() is stable: equal scores keep the stack's order.
    return sorted(matches, key=lambda m: -m[key])[:k]


def _rows(store, table, sql, groups):
    """The rows of a memory table for the stacks; none before the table exists."""
    if not groups:
        return []
    marks = ", ".join("?" for _ in groups)
    with store.reading() as db:
        if db.execute("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", (table,)).fetchone() is None:
            return []
        return db.execute(sql.format(marks=marks), groups).fetchall()


@tool("search_memory_facts", "Search memory",
      "Searches the facts and memory passages of stacks for a query, best matches first.", "Memory")
def _search_memory_facts(store, args):
    matcher, groups, k = _arguments(args)
    rerank = _reranking()
    matches = []
    facts = _rows(store, "memory_facts",
                  "SELECT id, source, relation, target, fact FROM memory_facts "
                  "WHERE group_id IN ({marks}) ORDER BY created_at, id", groups)
    for row in facts:
        texts = (row["source"], row["relation"].replace("_", " "), row["target"], row["fact"])
        score = matcher.score(*texts)
        if score <= 0:
            continue
        match = {"id": row["id"], "source": row["source"], "relation": row["relation"], "target": row["target"],
                 "fact": row["fact"], "manual": row["relation"] != EXTRACTED_RELATION, "score": score}
        if rerank:
            match["rerank_score"] = matcher.rerank(score, *texts)
        matches.append(match)
    episodes = _rows(store, "memory_episodes",
                     "SELECT id, name, content FROM memory_episodes WHERE group_id IN ({marks}) ORDER BY seq DESC",
                     groups)
    for row in episodes:
        score = matcher.score(row["name"], row["content"])
        if score <= 0:
            continue
        match = {"type": "passage", "episode_id": row["id"], "name": row["name"], "text": row["content"],
                 "score": score}
        if rerank:
            match["rerank_score"] = matcher.rerank(score, row["name"], row["content"])
        matches.append(match)
    return {"results": _ranked(matches, k)}


@tool("search_nodes", "Search entities", "Searches the entities of stacks for a query, best matches first.",
      "Memory")
def _search_nodes(store, args):
    matcher, groups, k = _arguments(args)
    rerank = _reranking()
    matches = []
    entities = _rows(store, "memory_entities",
                     "SELECT name, kind, summary FROM memory_entities WHERE group_id IN ({marks}) ORDER BY name",
                     groups)
    for row in entities:
        texts = (row["name"], row["kind"], row["summary"])
        score = matcher.score(*texts)
        if score <= 0:
            continue
        match = {"name": row["name"], "kind": row["kind"], "summary": row["summary"], "score": score}
        if rerank:
            match["rerank_score"] = matcher.rerank(score, *texts)
        matches.append(match)
    return {"nodes": _ranked(matches, k)}


@tool("delete_entity_edge", "Delete fact", "Deletes one fact between two entities; the entities stay.", "Memory")
def _delete_entity_edge(store, args):
    edge_id = _string(args, "edge_id", required=True)
    with store.writing() as db:
        if db.execute("DELETE FROM memory_facts WHERE id = ?", (edge_id,)).rowcount == 0:
            raise ToolError(f"Fact not found: {edge_id}")
        db.execute("DELETE FROM episode_facts WHERE fact_id = ?", (edge_id,))
    return {"deleted": True, "edge_id": edge_id}
