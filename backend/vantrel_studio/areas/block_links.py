"""What a Block can link to, for the Block editor's pickers.

  GET /block-link-options?kind=K&group_id=G&block_id=B&q=Q&selected=ID...
      → {"items": [{"id", "title"}], "has_more", "selected": [{"id", "title"}]}

Kinds: "block" (the stack's Blocks, titled by the first non-empty line of
their scope, without the Block B being edited), "knowledge", "flow" and
"script" (records seeded per stack). "items" are the records whose title or
id holds Q (ignoring case), in their stored order, at most PAGE_SIZE of them;
"has_more" says that more match. "selected" names the records of the given
ids that exist, in the order asked, each once. "block_id" and "q" may be empty.

Seed (VANTREL_STANDIN_SEED): {"link_records": {stack: {kind: [{"id", "title"},
...]}}} for the kinds other than "block".
"""

from .. import routes
from ..store import register_schema, register_seeder
from .blocks import _records
from .block_runs import _title

register_schema("""
CREATE TABLE IF NOT EXISTS block_link_records (
    group_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    record_id TEXT NOT NULL,
    title TEXT NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY (group_id, kind, record_id)
);
""")

PAGE_SIZE = 50
SEEDED_KINDS = ("knowledge", "flow", "script")
KINDS = ("block",) + SEEDED_KINDS


def _candidates(db, group, kind, block_id):
    if kind == "block":
        return [{"id": key, "title": _title(key, record)} for key, record in _records(db, group)
                if isinstance(record.get("block_id"), str) and key != block_id]
    rows = db.execute("SELECT record_id, title FROM block_link_records WHERE group_id = ? AND kind = ? "
                      "ORDER BY seq", (group, kind)).fetchall()
    return [{"id": r["record_id"], "title": r["title"]} for r in rows]


@routes.route("GET", "/block-link-options")
def _link_options(req):
    kind = routes._string(req.query, "kind", "query")
    if kind not in KINDS:
        raise routes.HTTPError(400, f"Unknown link kind: {kind}")
    group = routes._string(req.query, "group_id", "query")
    block_id = req.query.get("block_id", "")
    needle = req.query.get("q", "").casefold()
    wanted = [value for name, value in req.query_items if name == "selected"]
    with req.store.reading() as db:
        records = _candidates(db, group, kind, block_id)
        if kind == "block" and block_id:
            # The edited Block is never offered, but it may still be named.
            records_by_id = {r["id"]: r for r in _candidates(db, group, kind, "")}
        else:
            records_by_id = {r["id"]: r for r in records}
    matches = [r for r in records if needle in r["title"].casefold() or needle in r["id"].casefold()]
    selected = []
    for record_id in dict.fromkeys(wanted):
        if record_id in records_by_id:
            selected.append(records_by_id[record_id])
    return {"items": matches[:PAGE_SIZE], "has_more": len(matches) > PAGE_SIZE, "selected": selected}


def _seed(store, seed):
    with store.writing() as db:
        for group, kinds in (seed.get("link_records") or {}).items():
            for kind, records in kinds.items():
                if kind not in SEEDED_KINDS:
                    raise ValueError(f"Seeded link records of an unknown kind: {kind}")
                for record in records:
                    seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM block_link_records").fetchone()["n"]
                    db.execute("INSERT INTO block_link_records (group_id, kind, record_id, title, seq) "
                               "VALUES (?, ?, ?, ?, ?)", (group, kind, record["id"], record["title"], seq))


register_seeder(_seed)
