"""Memories: the episodes of each stack.

"add_memory" stores one (the chat's "remember" turn stores through it too);
"get_episodes" lists them, newest first. Entities and facts are kept as they
were sent; a fact naming an entity the memory lacks gives a warning.
"""

import json

from .. import tools
from ..store import new_id, now_iso, register_schema
from ..tools import ToolError

register_schema("""
CREATE TABLE IF NOT EXISTS episodes (
    id TEXT PRIMARY KEY,
    group_id TEXT NOT NULL,
    name TEXT NOT NULL,
    content TEXT NOT NULL,
    content_type TEXT NOT NULL,
    thread TEXT NOT NULL,
    created_at TEXT NOT NULL,
    seq INTEGER NOT NULL,
    graph TEXT NOT NULL
);
""")

DEFAULT_THREAD = "default"
EPISODE_LIMIT = 100


def _episode(row):
    return {"id": row["id"], "name": row["name"], "content": row["content"], "content_type": row["content_type"],
            "thread": row["thread"], "created_at": row["created_at"], "group_id": row["group_id"]}


def _objects(args, key, members):
    value = args.get(key, [])
    if not isinstance(value, list) or not all(isinstance(v, dict) for v in value):
        raise ToolError(f"Argument \"{key}\" must be a list of objects.")
    return [{m: v.get(m, "") if isinstance(v.get(m, ""), str) else "" for m in members} for v in value]


def add_memory(store, content, group_id, content_type="text", name="", entities=(), facts=()):
    """Stores one episode; returns it with the warnings about its graph."""
    names = {e["name"] for e in entities}
    warnings = [f"The fact \"{f['fact'] or f['relation']}\" names an entity the memory lacks: {end}"
                for f in facts for end in (f["source"], f["target"]) if end not in names]
    store.ensure_stack(group_id)
    episode_id = new_id()
    with store.writing() as db:
        seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM episodes").fetchone()["n"]
        db.execute(
            "INSERT INTO episodes (id, group_id, name, content, content_type, thread, created_at, seq, graph) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            (episode_id, group_id, name, content, content_type, DEFAULT_THREAD, now_iso(), seq,
             json.dumps({"entities": list(entities), "facts": list(facts)})))
        row = db.execute("SELECT * FROM episodes WHERE id = ?", (episode_id,)).fetchone()
    return {"episode_id": episode_id, "episode": _episode(row), "warnings": warnings}


@tools.tool("add_memory", "Add memory", "Stores a memory in a stack.", "Memory")
def _add_memory(store, args):
    content = tools._string(args, "content", required=True)
    return add_memory(
        store, content, tools._group(store, args),
        content_type=tools._string(args, "content_type", "text") or "text",
        name=tools._string(args, "name", "") or "",
        entities=_objects(args, "entities", ("name", "kind", "summary")),
        facts=_objects(args, "facts", ("source", "relation", "target", "fact")))


@tools.tool("get_episodes", "List memories", "Lists the memories of stacks, newest first.", "Memory")
def _get_episodes(store, args):
    groups = args.get("group_ids")
    if groups is None:
        groups = [store.active_group()]
    if not isinstance(groups, list) or not all(isinstance(g, str) for g in groups):
        raise ToolError("Argument \"group_ids\" must be a list of strings.")
    limit = tools._count(args, "limit", EPISODE_LIMIT)
    if not groups:
        return {"episodes": []}
    marks = ", ".join("?" for _ in groups)
    with store.reading() as db:
        rows = db.execute(f"SELECT * FROM episodes WHERE group_id IN ({marks}) ORDER BY seq DESC LIMIT ?",
                          (*groups, limit)).fetchall()
    return {"episodes": [_episode(r) for r in rows]}
