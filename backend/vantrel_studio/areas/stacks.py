"""Stacks: saved thread summaries and clusters, clearing and deleting a stack.

"summarize_thread" {"group_id"} writes one summary per thread of the stack's
memories (its episodes in order, cut short), replacing the stack's earlier
summaries; "build_clusters" {"group_id"} writes one cluster per entity kind,
its members the entities of that kind by name. A saved result is "dirty"
when the memories changed under it: a summary whose thread now has another
number of memories, a cluster whose kind now has other members.

"clear_graph" {"group_ids"} removes each stack's memories, Flows, summaries,
clusters and Blocks and empties its Space layouts (every area that keeps
such records registers a clearer with store.register_clearer); the stack,
its Scripts, Plays and chats stay.

Routes: GET /stacks/data?group_id= {"summaries", "clusters"}; POST
/stacks/delete {"group_id"} removes the stack and every record of it but
the chats, and answers {"deleted", "active_stack"}: the active stack, which
becomes "main" when the deleted stack was active. "main" itself cannot be
deleted.
"""

import json

from .. import routes
from ..store import MAIN_STACK, new_id, now_iso, register_clearer, register_schema, CLEARERS
from ..tools import ToolError, _group, tool

register_schema("""
CREATE TABLE IF NOT EXISTS stack_summaries (
    group_id TEXT NOT NULL,
    id TEXT NOT NULL,
    thread TEXT NOT NULL,
    summary TEXT NOT NULL,
    episode_count INTEGER NOT NULL,
    updated_at TEXT NOT NULL,
    position INTEGER NOT NULL,
    PRIMARY KEY (group_id, id)
);
CREATE TABLE IF NOT EXISTS stack_clusters (
    group_id TEXT NOT NULL,
    id TEXT NOT NULL,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    summary TEXT NOT NULL,
    members TEXT NOT NULL,
    created_at TEXT NOT NULL,
    position INTEGER NOT NULL,
    PRIMARY KEY (group_id, id)
);
""")

SUMMARY_LENGTH = 600
EXCERPT_LENGTH = 160


def _table_exists(db, name):
    return db.execute("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", (name,)).fetchone() is not None


def _threads(db, group):
    """Thread name → the texts of its memories, oldest first."""
    threads = {}
    if not _table_exists(db, "memory_episodes"):
        return threads
    rows = db.execute("SELECT thread, name, content FROM memory_episodes WHERE group_id = ? ORDER BY seq",
                      (group,)).fetchall()
    for row in rows:
        text = " ".join(row["content"].split())
        if len(text) > EXCERPT_LENGTH:
            text = text[:EXCERPT_LENGTH - 1] + "\u2026"
        threads.setdefault(row["thread"], []).append(f"{row['name']}: {text}" if row["name"] else text)
    return threads


def _kinds(db, group):
    """Entity kind → the names of the stack's entities of that kind, sorted."""
    kinds = {}
    if not _table_exists(db, "memory_entities"):
        return kinds
    for row in db.execute("SELECT name, kind FROM memory_entities WHERE group_id = ? ORDER BY name", (group,)):
        kinds.setdefault(row["kind"] or "entity", []).append(row["name"])
    return kinds


def _summaries(db, group):
    counts = {thread: len(texts) for thread, texts in _threads(db, group).items()}
    rows = db.execute("SELECT * FROM stack_summaries WHERE group_id = ? ORDER BY position", (group,)).fetchall()
    return [{"id": r["id"], "thread": r["thread"], "summary": r["summary"], "episode_count": r["episode_count"],
             "updated_at": r["updated_at"], "dirty": counts.get(r["thread"], 0) != r["episode_count"]}
            for r in rows]


def _clusters(db, group):
    kinds = _kinds(db, group)
    rows = db.execute("SELECT * FROM stack_clusters WHERE group_id = ? ORDER BY position", (group,)).fetchall()
    clusters = []
    for r in rows:
        members = json.loads(r["members"])
        clusters.append({"id": r["id"], "name": r["name"], "summary": r["summary"], "members": members,
                         "created_at": r["created_at"], "dirty": kinds.get(r["kind"], []) != members})
    return clusters


# -- tools --------------------------------------------------------------------------

@tool("summarize_thread", "Summarize thread", "Writes a summary of each thread of a stack's memories.", "Memory")
def _summarize_thread(store, args):
    group = _group(store, args)
    stamp = now_iso()
    with store.writing() as db:
        threads = _threads(db, group)
        db.execute("DELETE FROM stack_summaries WHERE group_id = ?", (group,))
        for position, (thread, texts) in enumerate(threads.items()):
            summary = " ".join(texts)
            if len(summary) > SUMMARY_LENGTH:
                summary = summary[:SUMMARY_LENGTH - 1] + "\u2026"
            db.execute(
                "INSERT INTO stack_summaries (group_id, id, thread, summary, episode_count, updated_at, position) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)", (group, new_id(), thread, summary, len(texts), stamp, position))
        summaries = _summaries(db, group)
    return {"group_id": group, "summaries": summaries, "thread_count": len(summaries)}


@tool("build_clusters", "Build clusters", "Groups a stack's entities into clusters by kind.", "Memory")
def _build_clusters(store, args):
    group = _group(store, args)
    stamp = now_iso()
    with store.writing() as db:
        kinds = _kinds(db, group)
        db.execute("DELETE FROM stack_clusters WHERE group_id = ?", (group,))
        for position, (kind, members) in enumerate(sorted(kinds.items())):
            summary = f"{len(members)} {kind} {'entity' if len(members) == 1 else 'entities'}: {', '.join(members)}"
            db.execute(
                "INSERT INTO stack_clusters (group_id, id, kind, name, summary, members, created_at, position) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                (group, new_id(), kind, kind.capitalize(), summary, json.dumps(members), stamp, position))
        clusters = _clusters(db, group)
    return {"group_id": group, "clusters": clusters, "cluster_count": len(clusters)}


@tool("clear_graph", "Clear stack",
      "Removes the memories, Flows, summaries, clusters and Blocks of stacks and empties their Space layouts.",
      "Memory")
def _clear_graph(store, args):
    groups = args.get("group_ids")
    if not isinstance(groups, list) or not groups or not all(isinstance(g, str) and g.strip() for g in groups):
        raise ToolError("Argument \"group_ids\" must be a non-empty list of stack names.")
    with store.writing() as db:
        for group in groups:
            for clearer in CLEARERS:
                clearer(db, group)
    return {"cleared": groups}


@register_clearer
def _clear_saved_results(db, group):
    db.execute("DELETE FROM stack_summaries WHERE group_id = ?", (group,))
    db.execute("DELETE FROM stack_clusters WHERE group_id = ?", (group,))


# -- routes ---------------------------------------------------------------------------

@routes.route("GET", "/stacks/data")
def _stack_data(req):
    group = req.query.get("group_id")
    if group is None or not group.strip():
        raise routes.HTTPError(400, "The query needs a non-empty \"group_id\".")
    with req.store.reading() as db:
        return {"group_id": group, "summaries": _summaries(db, group), "clusters": _clusters(db, group)}


def _tables_with_group(db):
    """The tables holding records of a stack: those with a "group_id" column."""
    tables = []
    for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").fetchall():
        # Names come from this database's own schema, quoted as identifiers.
        quoted = '"' + row["name"].replace('"', '""') + '"'
        columns = [c["name"] for c in db.execute(f"PRAGMA table_info({quoted})").fetchall()]
        if "group_id" in columns:
            tables.append(quoted)
    return tables


@routes.route("POST", "/stacks/delete")
def _delete_stack(req):
    group = routes._string(req.body, "group_id")
    if group == MAIN_STACK:
        raise routes.HTTPError(400, "The main stack cannot be deleted.")
    with req.store.writing() as db:
        if db.execute("SELECT 1 FROM stacks WHERE name = ?", (group,)).fetchone() is None:
            raise routes.HTTPError(404, f"Stack not found: {group}")
        for clearer in CLEARERS:
            clearer(db, group)
        for table in _tables_with_group(db):
            db.execute(f"DELETE FROM {table} WHERE group_id = ?", (group,))
        db.execute("DELETE FROM stacks WHERE name = ?", (group,))
    if req.store.active_group() == group:
        req.store.set_group(MAIN_STACK, existing_only=False)
    return {"deleted": group, "active_stack": req.store.active_group()}
