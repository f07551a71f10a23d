"""Blocks and Spaces, per stack.

A Block is a unit of work kept as its JSON record, listed in creation order.
"list_blocks" adds what the records do not carry themselves: "layout_level"
(0 without parent and prerequisites, else one more than the deepest of them)
and "eligible" (a planned Block whose prerequisites are all completed).

A Space is {"id", "name", "blockIDs", "positions"}: a named subset of the
stack's Blocks with card offsets. Every stack starts with Main ("main",
"Main"). The application pushes its whole list with POST /spaces/state and
gets the stack's merged list back. The merge rule, by Space id:

  with "base_spaces" (the list the client last received or sent):
    - in the base but not in "spaces": deleted from the stack, and remembered
      as deleted;
    - in both: each field ("name", "blockIDs", "positions") that differs
      from its base copy takes the client's value; a Space the stack no
      longer holds stays deleted;
    - only in "spaces": added (at the end, in the client's order) unless the
      stack deleted that id before;
    - everything else keeps the stack's state.
  without a base: only Spaces the stack never held (neither now nor deleted
  before) are added; nothing else changes.

Tools: list_blocks, create_block, update_block, reactivate_block,
disconnect_block. create_block makes a "planned" Block (a taken id is an
error); update_block changes only the members it is given ("parent_block_id"
"" clears the parent; an unknown id is an error).
Routes: DELETE /blocks/<id> (children lose their parent, dependents become
"stale", the id leaves every Space), POST /spaces/state.

Seed (VANTREL_STANDIN_SEED): {"blocks": {stack: [record, ...]},
"spaces": {stack: [Space, ...]}}. A seeded record without a string
"block_id" is listed as it is; seeded Spaces replace the stack's Main.
"""

import json

from .. import routes
from ..store import new_id, now_iso, register_clearer, register_schema, register_seeder
from ..tools import ToolError, _count, _group, _string, _string_list, tool

register_schema("""
CREATE TABLE IF NOT EXISTS blocks (
    group_id TEXT NOT NULL,
    block_id TEXT NOT NULL,
    record TEXT NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY (group_id, block_id)
);
CREATE TABLE IF NOT EXISTS spaces (
    group_id TEXT NOT NULL,
    space_id TEXT NOT NULL,
    name TEXT NOT NULL,
    block_ids TEXT NOT NULL,
    positions TEXT NOT NULL,
    position INTEGER NOT NULL,
    PRIMARY KEY (group_id, space_id)
);
CREATE TABLE IF NOT EXISTS spaces_deleted (
    group_id TEXT NOT NULL,
    space_id TEXT NOT NULL,
    PRIMARY KEY (group_id, space_id)
);
CREATE TABLE IF NOT EXISTS spaces_stacks (
    group_id TEXT PRIMARY KEY
);
""")

MAIN_SPACE = {"id": "main", "name": "Main", "blockIDs": [], "positions": {}}
SPACE_FIELDS = ("name", "blockIDs", "positions")
# Keys of seeded records without a "block_id": never a valid id of a request.
_UNNAMED_PREFIX = "\x00unnamed-"


# -- Blocks -------------------------------------------------------------------------

def _records(db, group):
    rows = db.execute("SELECT block_id, record FROM blocks WHERE group_id = ? ORDER BY seq", (group,)).fetchall()
    return [(r["block_id"], json.loads(r["record"])) for r in rows]


def _record(db, group, block_id):
    if block_id.startswith(_UNNAMED_PREFIX):
        return None
    row = db.execute("SELECT record FROM blocks WHERE group_id = ? AND block_id = ?", (group, block_id)).fetchone()
    return None if row is None else json.loads(row["record"])


def _write_record(db, group, block_id, record):
    db.execute("UPDATE blocks SET record = ? WHERE group_id = ? AND block_id = ?",
               (json.dumps(record), group, block_id))


def _insert_record(store, db, group, block_id, record):
    if db.execute("SELECT 1 FROM blocks WHERE group_id = ? AND block_id = ?", (group, block_id)).fetchone():
        raise ToolError(f"Block already exists: {block_id}")
    store.ensure_stack(group)
    seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM blocks").fetchone()["n"]
    db.execute("INSERT INTO blocks (group_id, block_id, record, seq) VALUES (?, ?, ?, ?)",
               (group, block_id, json.dumps(record), seq))


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _strings(value):
    return [v for v in value if isinstance(v, str)] if isinstance(value, list) else []


def _levels(by_id):
    """Block id → depth under its parent and prerequisites (a cycle adds nothing)."""
    def above(block_id):
        record = by_id[block_id]
        ids = [record.get("parent_block_id")] + _strings(record.get("dependency_block_ids"))
        return [i for i in ids if isinstance(i, str) and i in by_id and i != block_id]

    levels = {}
    for start in by_id:
        if start in levels:
            continue
        visiting = set()
        pending = [(start, False)]
        while pending:
            block_id, ready = pending.pop()
            if ready:
                levels[block_id] = max([levels.get(i, -1) for i in above(block_id)] or [-1]) + 1
                visiting.discard(block_id)
                continue
            if block_id in levels or block_id in visiting:
                continue
            visiting.add(block_id)
            pending.append((block_id, True))
            pending.extend((i, False) for i in above(block_id) if i not in levels and i not in visiting)
    return levels


def _listed(records):
    """The records as list_blocks shows them, with level and eligibility filled in."""
    by_id = {}
    for _, record in records:
        if isinstance(record.get("block_id"), str):
            by_id.setdefault(record["block_id"], record)
    levels = _levels(by_id)
    listed = []
    for _, record in records:
        shown = dict(record)
        if not _is_number(record.get("layout_level")):
            shown["layout_level"] = levels.get(record.get("block_id"), 0) if isinstance(
                record.get("block_id"), str) else 0
        if not isinstance(record.get("eligible"), bool):
            deps = _strings(record.get("dependency_block_ids"))
            shown["eligible"] = record.get("status", "planned") == "planned" and all(
                by_id.get(d, {}).get("status") == "completed" for d in deps)
        listed.append(shown)
    return listed


@tool("list_blocks", "List Blocks", "Lists the Blocks of a stack in creation order.", "Blocks")
def _list_blocks(store, args):
    group = _group(store, args)
    include_disconnected = args.get("include_disconnected", False)
    if not isinstance(include_disconnected, bool):
        raise ToolError("Argument \"include_disconnected\" must be true or false.")
    limit = _count(args, "limit", None)
    offset = _count(args, "offset", 0) or 0
    with store.reading() as db:
        records = _records(db, group)
    listed = [r for r in _listed(records) if include_disconnected or r.get("status") != "disconnected"]
    end = None if limit is None else offset + limit
    return {"blocks": listed[offset:end]}


@tool("create_block", "Create Block", "Creates a Block in a stack.", "Blocks")
def _create_block(store, args):
    group = _group(store, args)
    block_id = _string(args, "block_id") or new_id()
    stamp = now_iso()
    record = {
        "block_id": block_id,
        "group_id": group,
        "scope": _string(args, "scope", "") or "",
        "summary": _string(args, "summary", "") or "",
        "status": "planned",
        "parent_block_id": _string(args, "parent_block_id", "") or "",
        "dependency_block_ids": _string_list(args, "dependency_block_ids"),
        "knowledge_ids": _string_list(args, "knowledge_ids"),
        "flow_ids": _string_list(args, "flow_ids"),
        "script_ids": _string_list(args, "script_ids"),
        "block_model_profile_id": _string(args, "block_model_profile_id", "") or "",
        "created_at": stamp,
        "updated_at": stamp,
    }
    with store.writing() as db:
        _insert_record(store, db, group, block_id, record)
    return {"block_id": block_id, "block": record}


# What update_block may change: member → reader of the argument.
_UPDATABLE = {
    "scope": lambda args, key: _string(args, key),
    "summary": lambda args, key: _string(args, key),
    "status": lambda args, key: _string(args, key),
    "parent_block_id": lambda args, key: _string(args, key),
    "block_model_profile_id": lambda args, key: _string(args, key),
    "dependency_block_ids": _string_list,
    "knowledge_ids": _string_list,
    "flow_ids": _string_list,
    "script_ids": _string_list,
}


@tool("update_block", "Update Block", "Changes the members of a Block that it is given.", "Blocks")
def _update_block(store, args):
    group = _group(store, args)
    block_id = _string(args, "block_id", required=True)
    changes = {key: read(args, key) for key, read in _UPDATABLE.items() if key in args}
    if changes.get("parent_block_id") == block_id or block_id in changes.get("dependency_block_ids", []):
        raise ToolError("A Block cannot depend on itself.")
    with store.writing() as db:
        record = _record(db, group, block_id)
        if record is None:
            raise ToolError(f"Block not found: {block_id}")
        record.update(changes)
        record["updated_at"] = now_iso()
        _write_record(db, group, block_id, record)
    return {"block_id": block_id, "block": record}


def _set_status(store, args, status_for):
    group = _group(store, args)
    block_id = _string(args, "block_id", required=True)
    with store.writing() as db:
        record = _record(db, group, block_id)
        if record is None:
            raise ToolError(f"Block not found: {block_id}")
        record["status"] = status_for(record.get("status", "planned"))
        record["updated_at"] = now_iso()
        _write_record(db, group, block_id, record)
    return {"block_id": block_id, "block": record}


@tool("reactivate_block", "Reactivate Block",
      "Makes a disconnected, stale or blocked Block planned again.", "Blocks")
def _reactivate_block(store, args):
    return _set_status(store, args,
                       lambda status: "planned" if status in ("disconnected", "stale", "blocked") else status)


@tool("disconnect_block", "Disconnect Block", "Takes a Block out of the work without deleting it.", "Blocks")
def _disconnect_block(store, args):
    return _set_status(store, args, lambda status: "disconnected")


@routes.route("DELETE", "/blocks/{id+}")
def _delete_block(req):
    group = routes._string(req.body, "group_id")
    block_id = req.params["id"]
    with req.store.writing() as db:
        if _record(db, group, block_id) is None:
            raise routes.HTTPError(404, f"Block not found: {block_id}")
        db.execute("DELETE FROM blocks WHERE group_id = ? AND block_id = ?", (group, block_id))
        stamp = now_iso()
        for key, record in _records(db, group):
            changed = False
            if record.get("parent_block_id") == block_id:
                record["parent_block_id"] = ""
                changed = True
            if block_id in _strings(record.get("dependency_block_ids")) and record.get("status") != "disconnected":
                record["status"] = "stale"
                changed = True
            if changed:
                record["updated_at"] = stamp
                _write_record(db, group, key, record)
        spaces = stack_spaces(db, group)
        for space in spaces:
            space["blockIDs"] = [i for i in space["blockIDs"] if i != block_id]
            space["positions"].pop(block_id, None)
        save_spaces(db, group, spaces)
    return {"ok": True}


# -- Spaces --------------------------------------------------------------------------

def _ensure_spaces(db, group):
    """A stack's Spaces start as Main alone, the first time anything asks for them."""
    if db.execute("SELECT 1 FROM spaces_stacks WHERE group_id = ?", (group,)).fetchone():
        return
    db.execute("INSERT INTO spaces_stacks (group_id) VALUES (?)", (group,))
    save_spaces(db, group, [dict(MAIN_SPACE, blockIDs=[], positions={})])


def stack_spaces(db, group):
    """The stack's Spaces in order (call inside the store's lock)."""
    _ensure_spaces(db, group)
    rows = db.execute("SELECT * FROM spaces WHERE group_id = ? ORDER BY position", (group,)).fetchall()
    return [{"id": r["space_id"], "name": r["name"], "blockIDs": json.loads(r["block_ids"]),
             "positions": json.loads(r["positions"])} for r in rows]


def save_spaces(db, group, spaces):
    """Replaces the stack's Spaces with `spaces`, in that order."""
    db.execute("INSERT OR IGNORE INTO spaces_stacks (group_id) VALUES (?)", (group,))
    db.execute("DELETE FROM spaces WHERE group_id = ?", (group,))
    for position, space in enumerate(spaces):
        db.execute("INSERT INTO spaces (group_id, space_id, name, block_ids, positions, position) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   (group, space["id"], space["name"], json.dumps(space["blockIDs"]),
                    json.dumps(space["positions"]), position))


def deleted_space_ids(db, group):
    return {r["space_id"] for r in db.execute("SELECT space_id FROM spaces_deleted WHERE group_id = ?", (group,))}


def remember_deleted(db, group, space_id):
    db.execute("INSERT OR IGNORE INTO spaces_deleted (group_id, space_id) VALUES (?, ?)", (group, space_id))


def _valid_space(value):
    if not isinstance(value, dict):
        return False
    if not isinstance(value.get("id"), str) or not isinstance(value.get("name"), str):
        return False
    ids = value.get("blockIDs")
    if not isinstance(ids, list) or not all(isinstance(i, str) for i in ids):
        return False
    positions = value.get("positions")
    return isinstance(positions, dict) and all(
        isinstance(p, list) and all(_is_number(n) for n in p) for p in positions.values())


def _space_list(body, key):
    value = body.get(key)
    if not isinstance(value, list) or not all(_valid_space(s) for s in value):
        raise routes.HTTPError(400, f"\"{key}\" must be a list of Spaces, each with a string \"id\" and "
                                    "\"name\", a list of Block ids \"blockIDs\" and an object \"positions\".")
    by_id = {}
    for space in value:
        by_id.setdefault(space["id"], {k: space[k] for k in ("id",) + SPACE_FIELDS})
    return by_id  # first occurrence of each id, in the client's order


def merge_spaces(current, deleted, spaces, base):
    """The stack's new list and the ids it deletes, by the rule above."""
    merged = {s["id"]: dict(s) for s in current}
    order = [s["id"] for s in current]
    gone = set()
    if base is not None:
        for space_id in base:
            if space_id not in spaces:
                gone.add(space_id)
                merged.pop(space_id, None)
        for space_id, space in spaces.items():
            if space_id in base:
                held = merged.get(space_id)
                if held is not None:
                    for field in SPACE_FIELDS:
                        if space[field] != base[space_id][field]:
                            held[field] = space[field]
            elif space_id not in merged and space_id not in deleted and space_id not in gone:
                merged[space_id] = dict(space)
                order.append(space_id)
    else:
        for space_id, space in spaces.items():
            if space_id not in merged and space_id not in deleted:
                merged[space_id] = dict(space)
                order.append(space_id)
    return [merged[i] for i in order if i in merged], gone


@routes.route("POST", "/spaces/state")
def _spaces_state(req):
    group = routes._string(req.body, "group_id")
    if not isinstance(req.body.get("client_id"), str):
        raise routes.HTTPError(400, "The body needs a string \"client_id\".")
    spaces = _space_list(req.body, "spaces")
    base = _space_list(req.body, "base_spaces") if "base_spaces" in req.body else None
    with req.store.writing() as db:
        current = stack_spaces(db, group)
        merged, gone = merge_spaces(current, deleted_space_ids(db, group), spaces, base)
        for space_id in gone:
            remember_deleted(db, group, space_id)
        save_spaces(db, group, merged)
    return {"spaces": merged}


# -- seed --------------------------------------------------------------------------------

def _seed(store, seed):
    with store.writing() as db:
        for group, records in (seed.get("blocks") or {}).items():
            for record in records:
                block_id = record.get("block_id")
                key = block_id if isinstance(block_id, str) else _UNNAMED_PREFIX + new_id()
                _insert_record(store, db, group, key, record)
        for group, spaces in (seed.get("spaces") or {}).items():
            if not all(_valid_space(s) for s in spaces):
                raise ValueError(f"The seeded Spaces of {group} are not all Spaces.")
            save_spaces(db, group, spaces)


register_seeder(_seed)


@register_clearer
def _clear(db, group):
    """Clearing a stack removes its Blocks and empties its Spaces, which stay."""
    db.execute("DELETE FROM blocks WHERE group_id = ?", (group,))
    db.execute("UPDATE spaces SET block_ids = '[]', positions = '{}' WHERE group_id = ?", (group,))
