"""Memories: episodes with their graph of entities and facts, per stack.

An episode is one saved memory (a note, a fact or a JSON payload). Entities
are shared by the memories of a stack and named uniquely within it; a fact
links two entities by name with a relation. Each memory keeps its own links
to entities and facts; an entity or fact that no memory links any more is
removed with the last link.

When a memory is saved without "entities" and "facts", its graph is drawn
from the text by a plain rule (no language model): runs of capitalised
words are entities, and two entities named in one sentence are linked by
"mentioned_with" with that sentence as the fact.

Tools: get_episodes, get_episode_entities, add_memory, update_memory,
delete_episode. The chat's "remember" turn stores through "add_memory".

Seed (VANTREL_STANDIN_SEED): {"episodes": {stack: [{"id", "name", "content"},
...]}}, stored without a graph; a record without an "id" gets a fresh one.
"get_episodes" lists newest first, so the last seeded record comes first.
"""

import json
import re

from ..store import new_id, now_iso, register_clearer, register_schema, register_seeder
from ..tools import ToolError, _count, _group, _string, tool

register_schema("""
CREATE TABLE IF NOT EXISTS memory_episodes (
    id TEXT PRIMARY KEY,
    group_id TEXT NOT NULL,
    name TEXT NOT NULL,
    content TEXT NOT NULL,
    content_type TEXT NOT NULL,
    thread TEXT NOT NULL,
    source_description TEXT NOT NULL,
    metadata TEXT NOT NULL,
    created_at TEXT NOT NULL,
    seq INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS memory_entities (
    group_id TEXT NOT NULL,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    summary TEXT NOT NULL,
    PRIMARY KEY (group_id, name)
);
CREATE TABLE IF NOT EXISTS memory_facts (
    id TEXT PRIMARY KEY,
    group_id TEXT NOT NULL,
    source TEXT NOT NULL,
    relation TEXT NOT NULL,
    target TEXT NOT NULL,
    fact TEXT NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE (group_id, source, relation, target)
);
CREATE TABLE IF NOT EXISTS episode_entities (
    episode_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (episode_id, name)
);
CREATE TABLE IF NOT EXISTS episode_facts (
    episode_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    fact_id TEXT NOT NULL,
    PRIMARY KEY (episode_id, fact_id)
);
""")

DEFAULT_LIMIT = 100
EXTRACTED_KIND = "concept"
EXTRACTED_RELATION = "mentioned_with"
SUMMARY_LENGTH = 200
# Capitalised words that start sentences rather than name things.
_STOP_WORDS = {"A", "An", "And", "But", "He", "Her", "His", "I", "It", "Its", "My", "Our", "Please",
               "Remember", "She", "That", "The", "Their", "They", "This", "We", "You", "Your"}
_NAME_RUN = re.compile(r"[A-Z][\w'-]*(?:[ \t]+[A-Z][\w'-]*)*")
_SENTENCE_END = re.compile(r"[.!?\n]+")


# -- extraction -------------------------------------------------------------------

def _sentences(text):
    return [s.strip() for s in _SENTENCE_END.split(text) if s.strip()]


def _names_in(sentence):
    names = []
    for run in _NAME_RUN.findall(sentence):
        words = run.split()
        while words and words[0] in _STOP_WORDS:
            words.pop(0)
        name = " ".join(words)
        if len(name) > 1 and name not in names:
            names.append(name)
    return names


def extract(content):
    """The (entities, facts) the plain rule draws from a text, in order of appearance."""
    entities = {}
    facts = []
    for sentence in _sentences(content):
        names = _names_in(sentence)
        for name in names:
            entities.setdefault(name, {"name": name, "kind": EXTRACTED_KIND,
                                       "summary": sentence[:SUMMARY_LENGTH]})
        for source, target in zip(names, names[1:]):
            facts.append({"source": source, "relation": EXTRACTED_RELATION, "target": target,
                          "fact": sentence})
    return list(entities.values()), facts


# -- arguments --------------------------------------------------------------------

def _text_member(record, key):
    value = record.get(key, "")
    return value if isinstance(value, str) else ""


def _text(args, key, default):
    """A string argument; `default` when it is missing or null."""
    value = _string(args, key, default)
    return default if value is None else value


def _graph_argument(args, key, members):
    """The list under `key` as records of the given string members; None when absent."""
    value = args.get(key)
    if value is None:
        return None
    if not isinstance(value, list):
        raise ToolError(f"Argument \"{key}\" must be a list of objects.")
    records = []
    for element in value:
        if not isinstance(element, dict):
            raise ToolError(f"Argument \"{key}\" must be a list of objects.")
        records.append({m: _text_member(element, m) for m in members})
    return records


def _memory_arguments(store, args):
    content = args.get("content")
    if not isinstance(content, str) or not content.strip():
        raise ToolError("Argument \"content\" must be a non-empty string.")
    metadata = args.get("metadata", {})
    if not isinstance(metadata, dict):
        raise ToolError("Argument \"metadata\" must be an object.")
    return {
        "group_id": _group(store, args),
        "content": content,
        "content_type": _text(args, "content_type", "text"),
        "name": _text(args, "name", ""),
        "thread": _text(args, "thread", "default"),
        "source_description": _text(args, "source_description", ""),
        "metadata": metadata,
        "entities": _graph_argument(args, "entities", ("name", "kind", "summary")),
        "facts": _graph_argument(args, "facts", ("source", "relation", "target", "fact")),
    }


def _checked_graph(entities, facts):
    """The entities and facts a memory keeps, and warnings for those it cannot."""
    warnings = []
    kept_entities = {}
    for entity in entities:
        name = entity["name"].strip()
        if not name:
            warnings.append("Skipped an entity without a name.")
            continue
        if name in kept_entities:
            warnings.append(f"Entity \"{name}\" is listed twice; the last description is kept.")
        kept_entities[name] = dict(entity, name=name)
    kept_facts = []
    for fact in facts:
        source, relation, target = (fact[k].strip() for k in ("source", "relation", "target"))
        if not source or not relation or not target:
            warnings.append("Skipped a fact without a source, relation or target.")
            continue
        missing = [n for n in (source, target) if n not in kept_entities]
        if missing:
            warnings.append(f"Skipped fact \"{source} {relation} {target}\": \"{missing[0]}\" "
                            "is not an entity of this memory.")
            continue
        kept_facts.append(dict(fact, source=source, relation=relation, target=target))
    return list(kept_entities.values()), kept_facts, warnings


# -- storage ----------------------------------------------------------------------

def _episode(row):
    return {"id": row["id"], "name": row["name"], "content": row["content"],
            "content_type": row["content_type"], "thread": row["thread"],
            "created_at": row["created_at"], "group_id": row["group_id"]}


def _link_graph(db, episode_id, group, entities, facts, describe):
    """Links an episode to its entities and facts, creating the missing ones.
    With `describe`, the entities' kind and summary and the facts' text replace
    the stack's; otherwise existing ones are kept as they are."""
    for position, entity in enumerate(entities):
        if describe:
            db.execute(
                "INSERT INTO memory_entities (group_id, name, kind, summary) VALUES (?, ?, ?, ?) "
                "ON CONFLICT(group_id, name) DO UPDATE SET kind = excluded.kind, summary = excluded.summary",
                (group, entity["name"], entity["kind"], entity["summary"]))
        else:
            db.execute("INSERT OR IGNORE INTO memory_entities (group_id, name, kind, summary) VALUES (?, ?, ?, ?)",
                       (group, entity["name"], entity["kind"], entity["summary"]))
        db.execute("INSERT OR IGNORE INTO episode_entities (episode_id, position, name) VALUES (?, ?, ?)",
                   (episode_id, position, entity["name"]))
    for position, fact in enumerate(facts):
        key = (group, fact["source"], fact["relation"], fact["target"])
        row = db.execute("SELECT id FROM memory_facts WHERE group_id = ? AND source = ? AND relation = ? "
                         "AND target = ?", key).fetchone()
        if row is None:
            fact_id = new_id()
            db.execute("INSERT INTO memory_facts (id, group_id, source, relation, target, fact, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)", (fact_id, *key, fact["fact"], now_iso()))
        else:
            fact_id = row["id"]
            if describe:
                db.execute("UPDATE memory_facts SET fact = ? WHERE id = ?", (fact["fact"], fact_id))
        db.execute("INSERT OR IGNORE INTO episode_facts (episode_id, position, fact_id) VALUES (?, ?, ?)",
                   (episode_id, position, fact_id))


def _unlink_graph(db, episode_id):
    db.execute("DELETE FROM episode_entities WHERE episode_id = ?", (episode_id,))
    db.execute("DELETE FROM episode_facts WHERE episode_id = ?", (episode_id,))


def _prune(db, group):
    """Removes the stack's entities and facts that no memory links; returns their counts."""
    facts = db.execute(
        "DELETE FROM memory_facts WHERE group_id = ? AND id NOT IN (SELECT fact_id FROM episode_facts)",
        (group,)).rowcount
    entities = db.execute(
        "DELETE FROM memory_entities WHERE group_id = ? AND name NOT IN ("
        "SELECT l.name FROM episode_entities l JOIN memory_episodes e ON e.id = l.episode_id WHERE e.group_id = ?)",
        (group, group)).rowcount
    return entities, facts


def graph_of(db, episode_id, group):
    entities = db.execute(
        "SELECT m.name, m.kind, m.summary FROM episode_entities l JOIN memory_entities m "
        "ON m.group_id = ? AND m.name = l.name WHERE l.episode_id = ? ORDER BY l.position",
        (group, episode_id)).fetchall()
    facts = db.execute(
        "SELECT f.id, f.source, f.relation, f.target, f.fact FROM episode_facts l JOIN memory_facts f "
        "ON f.id = l.fact_id WHERE l.episode_id = ? ORDER BY l.position", (episode_id,)).fetchall()
    return {"entities": [dict(r) for r in entities], "facts": [dict(r) for r in facts]}


def _save(store, args, episode_id=None):
    """Stores a memory (a new one without `episode_id`) and its graph; the tools' reply."""
    memory = _memory_arguments(store, args)
    group = memory["group_id"]
    manual = memory["entities"] is not None or memory["facts"] is not None
    if manual:
        entities, facts, warnings = _checked_graph(memory["entities"] or [], memory["facts"] or [])
    else:
        entities, facts = extract(memory["content"])
        warnings = []
    store.ensure_stack(group)
    with store.writing() as db:
        if episode_id is None:
            episode_id = new_id()
            seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM memory_episodes").fetchone()["n"]
            db.execute(
                "INSERT INTO memory_episodes (id, group_id, name, content, content_type, thread, source_description, "
                "metadata, created_at, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                (episode_id, group, memory["name"], memory["content"], memory["content_type"], memory["thread"],
                 memory["source_description"], json.dumps(memory["metadata"]), now_iso(), seq))
        else:
            row = db.execute("SELECT group_id FROM memory_episodes WHERE id = ?", (episode_id,)).fetchone()
            if row is None:
                raise ToolError(f"Memory not found: {episode_id}")
            if row["group_id"] != group:
                raise ToolError(f"Memory {episode_id} is not in the stack {group}.")
            db.execute("UPDATE memory_episodes SET name = ?, content = ?, content_type = ? WHERE id = ?",
                       (memory["name"], memory["content"], memory["content_type"], episode_id))
            _unlink_graph(db, episode_id)
        _link_graph(db, episode_id, group, entities, facts, describe=manual)
        _prune(db, group)
        episode = _episode(db.execute("SELECT * FROM memory_episodes WHERE id = ?", (episode_id,)).fetchone())
        graph = graph_of(db, episode_id, group)
    return {"episode_id": episode_id, "episode": episode, "entities": graph["entities"],
            "facts": graph["facts"], "warnings": warnings}


def add_memory(store, args):
    return _save(store, args)


# -- the tools --------------------------------------------------------------------

@tool("get_episodes", "List memories", "Lists the memories of one or more stacks, newest first.", "Memory")
def _get_episodes(store, args):
    groups = args.get("group_ids")
    if groups is None:
        groups = [_group(store, {})]
    if not isinstance(groups, list) or not all(isinstance(g, str) for g in groups):
        raise ToolError("Argument \"group_ids\" must be a list of strings.")
    limit = _count(args, "limit", DEFAULT_LIMIT)
    offset = _count(args, "offset", 0)
    if not groups:
        return {"episodes": []}
    marks = ", ".join("?" for _ in groups)
    with store.reading() as db:
        rows = db.execute(
            f"SELECT * FROM memory_episodes WHERE group_id IN ({marks}) ORDER BY seq DESC LIMIT ? OFFSET ?",
            (*groups, limit, offset)).fetchall()
    return {"episodes": [_episode(r) for r in rows]}


@tool("get_episode_entities", "Memory graph", "The entities and facts of the given memories.", "Memory")
def _get_episode_entities(store, args):
    ids = args.get("episode_ids")
    if not isinstance(ids, list) or not all(isinstance(i, str) for i in ids):
        raise ToolError("Argument \"episode_ids\" must be a list of strings.")
    found = {}
    with store.reading() as db:
        for episode_id in ids:
            row = db.execute("SELECT group_id FROM memory_episodes WHERE id = ?", (episode_id,)).fetchone()
            if row is not None:
                found[episode_id] = graph_of(db, episode_id, row["group_id"])
    return {"episodes": found}


@tool("add_memory", "Add memory", "Saves a memory; its entities and facts are given or drawn from the text.",
      "Memory")
def _add_memory(store, args):
    return add_memory(store, args)


@tool("update_memory", "Update memory", "Replaces a memory's text and its exact graph of entities and facts.",
      "Memory")
def _update_memory(store, args):
    episode_id = _string(args, "episode_id", required=True)
    return _save(store, args, episode_id)


@tool("delete_episode", "Delete memory",
      "Deletes a memory and the entities and facts that nothing else supports.", "Memory")
def _delete_episode(store, args):
    episode_id = _string(args, "episode_id", required=True)
    with store.writing() as db:
        row = db.execute("SELECT group_id FROM memory_episodes WHERE id = ?", (episode_id,)).fetchone()
        if row is None:
            raise ToolError(f"Memory not found: {episode_id}")
        _unlink_graph(db, episode_id)
        db.execute("DELETE FROM memory_episodes WHERE id = ?", (episode_id,))
        entities, facts = _prune(db, row["group_id"])
    return {"deleted": True, "episode_id": episode_id, "removed_entities": entities, "removed_facts": facts}


@register_clearer
def _clear(db, group):
    """Clearing a stack removes its memories with their entities, facts and links."""
    episodes = "SELECT id FROM memory_episodes WHERE group_id = ?"
    db.execute(f"DELETE FROM episode_entities WHERE episode_id IN ({episodes})", (group,))
    db.execute(f"DELETE FROM episode_facts WHERE episode_id IN ({episodes})", (group,))
    db.execute("DELETE FROM memory_episodes WHERE group_id = ?", (group,))
    db.execute("DELETE FROM memory_entities WHERE group_id = ?", (group,))
    db.execute("DELETE FROM memory_facts WHERE group_id = ?", (group,))


# -- seed --------------------------------------------------------------------------

def _seed(store, seed):
    stacks = seed.get("episodes") or {}
    if not stacks:
        return
    with store.writing() as db:
        seq = db.execute("SELECT COALESCE(MAX(seq), 0) AS n FROM memory_episodes").fetchone()["n"]
        for group, records in stacks.items():
            for record in records:
                if not isinstance(record, dict):
                    raise ValueError(f"The seeded memories of {group} are not all objects.")
                seq += 1
                episode_id = record.get("id") if isinstance(record.get("id"), str) else new_id()
                db.execute(
                    "INSERT INTO memory_episodes (id, group_id, name, content, content_type, thread, "
                    "source_description, metadata, created_at, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    (episode_id, group, _text_member(record, "name"), _text_member(record, "content"), "text",
                     "", "seed", "{}", now_iso(), seq))


register_seeder(_seed)
