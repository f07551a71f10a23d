"""Flows: reusable procedures of a stack, every saved version kept.

A Flow's current content is one of its versions (the "current" pointer);
saving makes a new version and points at it, restoring points back at an
older one. The chat's Flow model changes Flows through record_flow_update().

Seed (VANTREL_STANDIN_SEED): {"flows": {stack: [{"name", "purpose",
"procedure", "note", "enabled"}, ...]}}, each saved as a Flow at version 1 in
list order (so the last is listed first); missing texts are empty and a Flow
is enabled unless "enabled" is false.
"""

from ..store import NotFound, new_id, now_iso, register_clearer, register_schema, register_seeder
from ..tools import ToolError, _count, _group, _string, tool

DEFAULT_LIST_LIMIT = 500

register_schema("""
CREATE TABLE IF NOT EXISTS flows (
    group_id TEXT NOT NULL,
    flow_id TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    current_version INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY (group_id, flow_id)
);
CREATE TABLE IF NOT EXISTS flow_versions (
    group_id TEXT NOT NULL,
    flow_id TEXT NOT NULL,
    version INTEGER NOT NULL,
    name TEXT NOT NULL,
    purpose TEXT NOT NULL,
    procedure TEXT NOT NULL,
    note TEXT NOT NULL,
    source TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (group_id, flow_id, version)
);
""")

_FLOW_QUERY = (
    "SELECT f.flow_id, f.group_id, f.enabled, f.current_version, f.created_at, f.updated_at, "
    "v.name, v.purpose, v.procedure, v.note, v.source "
    "FROM flows f JOIN flow_versions v "
    "ON v.group_id = f.group_id AND v.flow_id = f.flow_id AND v.version = f.current_version ")


def _flow(row):
    return {
        "flow_id": row["flow_id"], "group_id": row["group_id"], "name": row["name"],
        "purpose": row["purpose"], "procedure": row["procedure"], "note": row["note"],
        "enabled": bool(row["enabled"]), "version": row["current_version"], "source": row["source"],
        "created_at": row["created_at"], "updated_at": row["updated_at"],
    }


def _bool(args, key, default):
    value = args.get(key, default)
    if not isinstance(value, bool):
        raise ToolError(f"Argument \"{key}\" must be true or false.")
    return value


def _version(args, key, required):
    value = args.get(key)
    if value is None and not required:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value != int(value) or value < 1:
        raise ToolError(f"Argument \"{key}\" must be a whole number of at least 1.")
    return int(value)


def _source(args):
    return _string(args, "source", "human") or "human"


# -- storage (each holds the store's lock; all SQL parameterised) --------------------

def _current(db, group_id, flow_id):
    row = db.execute(_FLOW_QUERY + "WHERE f.group_id = ? AND f.flow_id = ?", (group_id, flow_id)).fetchone()
    if row is None:
        raise NotFound(f"Flow not found: {flow_id}")
    return row


def _next_seq(db):
    return db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM flows").fetchone()["n"]


def list_flows(st, group_id, include_disabled=True, limit=DEFAULT_LIST_LIMIT, offset=0):
    with st.reading() as db:
        rows = db.execute(
            _FLOW_QUERY + "WHERE f.group_id = ? AND (? OR f.enabled = 1) ORDER BY f.seq DESC LIMIT ? OFFSET ?",
            (group_id, int(include_disabled), -1 if limit is None else limit, offset)).fetchall()
        return [_flow(r) for r in rows]


def get_flow(st, group_id, flow_id):
    with st.reading() as db:
        return _flow(_current(db, group_id, flow_id))


def _add_version(db, group_id, flow_id, texts, source):
    """Writes the next version of a Flow; returns its number."""
    row = db.execute("SELECT COALESCE(MAX(version), 0) + 1 AS n FROM flow_versions "
                     "WHERE group_id = ? AND flow_id = ?", (group_id, flow_id)).fetchone()
    version = row["n"]
    db.execute(
        "INSERT INTO flow_versions (group_id, flow_id, version, name, purpose, procedure, note, source, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        (group_id, flow_id, version, texts["name"], texts["purpose"], texts["procedure"], texts["note"],
         source, now_iso()))
    return version


def save_flow(st, group_id, texts, source, enabled=True, flow_id=None, expected_version=None):
    """Creates a Flow (no flow_id) or saves a new version of one. A stated
    expected_version must be the Flow's current version, so that a save made
    from an outdated copy does not silently replace newer content."""
    if flow_id is None:
        st.ensure_stack(group_id)
    with st.writing() as db:
        stamp = now_iso()
        if flow_id is None:
            flow_id = new_id()
            version = _add_version(db, group_id, flow_id, texts, source)
            db.execute(
                "INSERT INTO flows (group_id, flow_id, enabled, current_version, created_at, updated_at, seq) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                (group_id, flow_id, int(enabled), version, stamp, stamp, _next_seq(db)))
        else:
            current = _current(db, group_id, flow_id)["current_version"]
            if expected_version is not None and expected_version != current:
                raise ToolError(f"Flow {flow_id} is at version {current}, not version {expected_version}; "
                                "reload it before saving.")
            version = _add_version(db, group_id, flow_id, texts, source)
            db.execute(
                "UPDATE flows SET enabled = ?, current_version = ?, updated_at = ?, seq = ? "
                "WHERE group_id = ? AND flow_id = ?",
                (int(enabled), version, stamp, _next_seq(db), group_id, flow_id))
        return _flow(_current(db, group_id, flow_id))


def set_enabled(st, group_id, flow_id, enabled):
    with st.writing() as db:
        _current(db, group_id, flow_id)
        db.execute("UPDATE flows SET enabled = ?, updated_at = ? WHERE group_id = ? AND flow_id = ?",
                   (int(enabled), now_iso(), group_id, flow_id))
        return _flow(_current(db, group_id, flow_id))


def delete_flow(st, group_id, flow_id):
    """Deletes a Flow with every kept version; returns how many versions went."""
    with st.writing() as db:
        cur = db.execute("DELETE FROM flows WHERE group_id = ? AND flow_id = ?", (group_id, flow_id))
        if cur.rowcount == 0:
            raise NotFound(f"Flow not found: {flow_id}")
        return db.execute("DELETE FROM flow_versions WHERE group_id = ? AND flow_id = ?",
                          (group_id, flow_id)).rowcount


def versions(st, group_id, flow_id):
    with st.reading() as db:
        current = _current(db, group_id, flow_id)["current_version"]
        rows = db.execute(
            "SELECT * FROM flow_versions WHERE group_id = ? AND flow_id = ? ORDER BY version DESC",
            (group_id, flow_id)).fetchall()
        return [{"version": r["version"], "current": r["version"] == current, "name": r["name"],
                 "purpose": r["purpose"], "procedure": r["procedure"], "note": r["note"],
                 "source": r["source"], "created_at": r["created_at"]} for r in rows]


def restore_version(st, group_id, flow_id, version):
    """Makes a kept version the current content; the later versions stay in the history."""
    with st.writing() as db:
        _current(db, group_id, flow_id)
        if db.execute("SELECT 1 FROM flow_versions WHERE group_id = ? AND flow_id = ? AND version = ?",
                      (group_id, flow_id, version)).fetchone() is None:
            raise NotFound(f"Flow {flow_id} has no version {version}.")
        db.execute("UPDATE flows SET current_version = ?, updated_at = ?, seq = ? WHERE group_id = ? AND flow_id = ?",
                   (version, now_iso(), _next_seq(db), group_id, flow_id))
        return _flow(_current(db, group_id, flow_id))


def record_flow_update(st, group_id, name, purpose, procedure, note=""):
    """What the chat's Flow model does in a turn: refines the stack's Flow of
    that name with a new version, or creates it. Returns the Flow and whether
    it was created, for the turn's "flow_updated" event and run log."""
    texts = {"name": name, "purpose": purpose, "procedure": procedure, "note": note}
    st.ensure_stack(group_id)
    with st.writing() as db:
        row = db.execute(_FLOW_QUERY + "WHERE f.group_id = ? AND v.name = ? ORDER BY f.seq DESC LIMIT 1",
                         (group_id, name)).fetchone()
        if row is None:
            return save_flow(st, group_id, texts, "flow_model"), True
        return save_flow(st, group_id, texts, "flow_model", bool(row["enabled"]), row["flow_id"]), False


# -- the tools ------------------------------------------------------------------------

def _texts(args):
    texts = {}
    for key in ("name", "purpose", "procedure"):
        texts[key] = _string(args, key, required=True)
    texts["note"] = _string(args, "note", "") or ""
    return texts


@tool("list_flows", "List Flows", "Lists the Flows of a stack, newest change first.", "Flows")
def _list_flows_tool(st, args):
    group = _group(st, args)
    limit = _count(args, "limit", DEFAULT_LIST_LIMIT)
    return {"flows": list_flows(st, group, _bool(args, "include_disabled", True), limit, _count(args, "offset", 0))}


@tool("save_flow", "Save Flow", "Creates a Flow, or saves a new version of one.", "Flows")
def _save_flow_tool(st, args):
    group = _group(st, args)
    flow_id = _string(args, "flow_id")
    expected = _version(args, "expected_version", required=False)
    if flow_id is None and expected is not None:
        raise ToolError("\"expected_version\" needs a \"flow_id\".")
    flow = save_flow(st, group, _texts(args), _source(args), _bool(args, "enabled", True), flow_id, expected)
    return {"flow_id": flow["flow_id"], "version": flow["version"], "flow": flow}


@tool("set_flow_enabled", "Enable or disable Flow", "Turns a Flow on or off.", "Flows")
def _set_flow_enabled_tool(st, args):
    group = _group(st, args)
    flow = set_enabled(st, group, _string(args, "flow_id", required=True), _bool(args, "enabled", None))
    return {"flow": flow}


@tool("delete_flow", "Delete Flow", "Deletes a Flow with all its versions.", "Flows")
def _delete_flow_tool(st, args):
    group = _group(st, args)
    flow_id = _string(args, "flow_id", required=True)
    return {"deleted": True, "flow_id": flow_id, "versions_deleted": delete_flow(st, group, flow_id)}


@tool("list_flow_versions", "List Flow versions", "Lists the kept versions of a Flow, newest first.", "Flows")
def _list_flow_versions_tool(st, args):
    group = _group(st, args)
    flow_id = _string(args, "flow_id", required=True)
    return {"flow_id": flow_id, "versions": versions(st, group, flow_id)}


@tool("restore_flow_version", "Restore Flow version", "Makes a kept version the Flow's current content.", "Flows")
def _restore_flow_version_tool(st, args):
    group = _group(st, args)
    flow = restore_version(st, group, _string(args, "flow_id", required=True),
                           _version(args, "version", required=True))
    return {"flow": flow}


def _seed(store, seed):
    for group, flows in (seed.get("flows") or {}).items():
        for flow in flows:
            if not isinstance(flow, dict):
                raise ValueError(f"The seeded Flows of {group} are not all objects.")
            texts = {key: str(flow.get(key) or "") for key in ("name", "purpose", "procedure", "note")}
            save_flow(store, group, texts, "human", enabled=flow.get("enabled") is not False)


register_seeder(_seed)


@register_clearer
def _clear(db, group_id):
    """Clearing a stack removes its Flows with every version."""
    db.execute("DELETE FROM flow_versions WHERE group_id = ?", (group_id,))
    db.execute("DELETE FROM flows WHERE group_id = ?", (group_id,))
