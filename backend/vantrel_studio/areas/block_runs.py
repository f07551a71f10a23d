"""Block runs, per stack.

A run is an agent run of one Block. Nothing is executed: the run advances
one step each time it is polled, so what a client sees depends only on what
it asked, never on timing.

  POST /blocks/run   {"block_id", "group_id", "run_id"?}  →  {"run"}
      starts a run of the Block; "run_id" is the client's (a new one when it
      sends none or an empty one). The run starts "running" with one trace
      entry. Refused while another run of the stack is running (409), for an
      unknown Block (404) and for a run id the stack already used (409).
  GET  /blocks/runs?group_id=G[&latest=1]  →  {"runs": [...]}
      the stack's runs, latest first (only the latest with "latest=1").
  GET  /blocks/runs/<run id>?group_id=G[&trace_after=N]  →  {"run"}
      one poll: a running run gains one trace entry, and after RUN_STEPS
      entries it ends ("completed", with an "output"); a run asked to stop
      ends as "stopped". The reply's "trace" holds only the entries after
      the first N, and "trace_offset" is N.
  POST /blocks/stop  {"group_id", "run_id"}  →  {"run"}
      a running run becomes "stopping" (still running) and ends at its next
      poll; a run that has ended is answered as it is.

A run record: "run_id", "block_id", "group_id", "title" (the Block's title),
"profile_name", "model", "status", "running", "trace" (entries {"index",
"kind", "message"}), "output", "error", "started_at", "ended_at".

VANTREL_STANDIN_RUN_STEPS sets the number of trace entries a run ends with
(default 3). The test hooks' "body" fault lets the stand-in pick a run id of
its own (for instance one holding "/", "?", spaces or "..").
"""

import json
import os
import uuid

from .. import chat, routes
from ..store import now_iso, register_schema
from . import block_model_profiles
from .blocks import _record

register_schema("""
CREATE TABLE IF NOT EXISTS block_runs (
    group_id TEXT NOT NULL,
    run_id TEXT NOT NULL,
    record TEXT NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY (group_id, run_id)
);
""")

DEFAULT_RUN_STEPS = 3


def run_steps():
    text = os.environ.get("VANTREL_STANDIN_RUN_STEPS", "")
    return int(text) if text.isdigit() and int(text) > 0 else DEFAULT_RUN_STEPS


def _profile_name(store, profile_id):
    if not isinstance(profile_id, str) or not profile_id:
        return "Default"
    return block_model_profiles.profile_name(store, profile_id) or profile_id


def _title(block_id, record):
    scope = record.get("scope")
    if isinstance(scope, str):
        for line in scope.split("\n"):
            if line:
                return line
        if scope:
            return scope
    return block_id


def _runs(db, group):
    rows = db.execute("SELECT record FROM block_runs WHERE group_id = ? ORDER BY seq DESC", (group,)).fetchall()
    return [json.loads(r["record"]) for r in rows]


def _run(db, group, run_id):
    row = db.execute("SELECT record FROM block_runs WHERE group_id = ? AND run_id = ?", (group, run_id)).fetchone()
    if row is None:
        raise routes.HTTPError(404, f"Run not found: {run_id}")
    return json.loads(row["record"])


def _save(db, group, run):
    db.execute("UPDATE block_runs SET record = ? WHERE group_id = ? AND run_id = ?",
               (json.dumps(run), group, run["run_id"]))


def _entry(index, kind, message):
    return {"index": index, "kind": kind, "message": message}


def _advance(run):
    """One poll's worth of progress of a running run."""
    if run["running"] is not True:
        return
    trace = run["trace"]
    if run["status"] == "stopping":
        trace.append(_entry(len(trace), "stopped", "Stopped on request."))
        run.update(status="stopped", running=False, ended_at=now_iso(),
                   output=f"Stopped after {len(trace) - 1} of {run_steps()} steps.")
        return
    steps = run_steps()
    trace.append(_entry(len(trace), "step", f"Step {len(trace)} of {steps}"))
    if len(trace) >= steps:
        run.update(status="completed", running=False, ended_at=now_iso(),
                   output=f"{run['title']}\nFinished in {steps} steps.")


@routes.route("POST", "/blocks/run")
def _start(req):
    group = routes._string(req.body, "group_id")
    block_id = routes._string(req.body, "block_id")
    run_id = req.body.get("run_id")
    if run_id is None or run_id == "":
        run_id = str(uuid.uuid4()).upper()
    if not isinstance(run_id, str):
        raise routes.HTTPError(400, "\"run_id\" must be a string.")
    with req.store.writing() as db:
        block = _record(db, group, block_id)
        if block is None:
            raise routes.HTTPError(404, f"Block not found: {block_id}")
        if any(run["running"] is True for run in _runs(db, group)):
            raise routes.HTTPError(409, "A Block run is already in progress in this stack.")
        if db.execute("SELECT 1 FROM block_runs WHERE group_id = ? AND run_id = ?", (group, run_id)).fetchone():
            raise routes.HTTPError(409, f"Run already exists: {run_id}")
        title = _title(block_id, block)
        profile = block.get("block_model_profile_id")
        run = {
            "run_id": run_id,
            "block_id": block_id,
            "group_id": group,
            "title": title,
            "profile_name": _profile_name(req.store, profile),
            "model": chat.MODEL,
            "status": "running",
            "running": True,
            "trace": [_entry(0, "start", f"Started {title}")],
            "output": "",
            "error": "",
            "started_at": now_iso(),
            "ended_at": None,
        }
        seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM block_runs").fetchone()["n"]
        db.execute("INSERT INTO block_runs (group_id, run_id, record, seq) VALUES (?, ?, ?, ?)",
                   (group, run_id, json.dumps(run), seq))
    return {"run": run}


@routes.route("GET", "/blocks/runs")
def _list(req):
    group = routes._string(req.query, "group_id", "query")
    with req.store.reading() as db:
        runs = _runs(db, group)
    if req.query.get("latest") == "1":
        runs = runs[:1]
    return {"runs": runs}


@routes.route("GET", "/blocks/runs/{run_id}")
def _poll(req):
    group = routes._string(req.query, "group_id", "query")
    after = routes._query_int(req.query, "trace_after", 0) or 0
    with req.store.writing() as db:
        run = _run(db, group, req.params["run_id"])
        _advance(run)
        _save(db, group, run)
    return {"run": dict(run, trace=run["trace"][after:], trace_offset=after)}


@routes.route("POST", "/blocks/stop")
def _stop(req):
    group = routes._string(req.body, "group_id")
    run_id = routes._string(req.body, "run_id")
    with req.store.writing() as db:
        run = _run(db, group, run_id)
        if run["running"] is True:
            run["status"] = "stopping"
            _save(db, group, run)
    return {"run": run}
