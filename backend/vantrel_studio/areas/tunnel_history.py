"""The history of tool calls made through the MCP tunnel, read only.

GET /tunnel/history?limit=N[&before=S] answers {"entries", "total",
"next_before"}: the newest records first, at most N (1 to 200, default 50),
only those older than the cursor S when it is given; "next_before" is the
cursor of the next older page and is left out on the last page. GET
/tunnel/history/<id> answers one record with its "arguments" and "result";
the id is one path segment (a "/" in it arrives as %2F).

The stand-in records no calls: it serves a fixed history of RECORDS calls.
Among the newest are a call whose id holds "/", "?" and a blank, one whose
result runs over 70,000 characters and one still running (no
"elapsed_seconds", no "completed_at").
"""

from ..routes import HTTPError, _query_int, route

RECORDS = 120
ODD_ID = "notes/2024 ? draft #1"
TOOLS = ("search_memory_facts", "add_memory", "list_blocks", "read_script", "list_flows")


def _record(seq):
    """The record with sequence number `seq` (1 is the oldest)."""
    minute = seq % 60
    hour = 9 + seq // 60
    record = {
        "id": f"call-{seq:04d}",
        "seq": seq,
        "tool_name": TOOLS[seq % len(TOOLS)],
        "status": "error" if seq % 17 == 0 else "ok",
        "started_at": f"2026-03-02T{hour:02d}:{minute:02d}:05Z",
        "completed_at": f"2026-03-02T{hour:02d}:{minute:02d}:06Z",
        "elapsed_seconds": round(0.25 + (seq % 7) * 0.125, 3),
        "arguments": {"query": f"item {seq}", "limit": 5, "path": f"notes/{seq}"},
        "result": {"ok": seq % 17 != 0, "items": [f"result {seq}.{i}" for i in range(3)]},
    }
    if seq == RECORDS:
        record["id"] = ODD_ID
    elif seq == RECORDS - 1:
        record["tool_name"] = "read_script"
        record["result"] = {"source": "\n".join(f"line {i:05d}: print('tunnel')" for i in range(2600))}
    elif seq == RECORDS - 2:
        record["status"] = "running"
        del record["elapsed_seconds"]
        del record["completed_at"]
        record["result"] = None
    return record


_ALL = [_record(seq) for seq in range(RECORDS, 0, -1)]  # newest first
_BY_ID = {r["id"]: r for r in _ALL}
_LIST_MEMBERS = ("id", "tool_name", "status", "started_at", "completed_at", "elapsed_seconds")


@route("GET", "/tunnel/history")
def history(req):
    limit = _query_int(req.query, "limit", 1)
    limit = 50 if limit is None else min(limit, 200)
    before = _query_int(req.query, "before", 0)
    older = [r for r in _ALL if before is None or r["seq"] < before]
    page = older[:limit]
    reply = {"entries": [{k: r[k] for k in _LIST_MEMBERS if k in r} for r in page], "total": len(_ALL)}
    if len(older) > limit:
        reply["next_before"] = page[-1]["seq"]
    return reply


@route("GET", "/tunnel/history/{id}")
def history_record(req):
    record = _BY_ID.get(req.params["id"])
    if record is None:
        raise HTTPError(404, f"Unknown tunnel call: {req.params['id']}")
    return {k: v for k, v in record.items() if k != "seq"}
