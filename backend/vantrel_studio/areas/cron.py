"""Cron jobs of a stack, their manual runs and the run history.

The stand-in keeps each job as the editor sent it and answers with the
record the jobs screen reads. No schedule ever fires here ("next_run_at" is
a plausible text only); a job runs only when asked:

  POST /cron/jobs/<id>/run     {"group_id", "run_id"}: the run is simulated
                               like a Script run, from the "# stand-in: "
                               directive lines of the target's code (a
                               Script) or source (a saved Play); the request
                               stays open while it lasts and answers
                               {"run": record}. Meanwhile the job shows
                               "is_running" true, "active_run_id" (the
                               caller's run id) and a "progress_label".
  POST /cron/jobs/<id>/stop    {"group_id", "run_id"}: ends that run
                               ({"stopping": true}, else false)
  POST /cron/jobs/<id>/enabled {"group_id", "enabled"}
  DELETE /cron/jobs/<id>       {"group_id"} in the body: the job goes, its
                               runs stay
  GET /cron/jobs/<id>/runs?group_id=...&limit=N   {"runs": [...]}
  GET /cron/runs?group_id=...                     {"runs": [...]}
  GET /cron/runs/<run_id>?group_id=...            {"run": record}

A run record holds "run_id", "job_id", "job_name" (left out once the job is
deleted), "started_at", "finished_at", "status" ("success", "failed" or
"stopped"), "trigger_source" ("manual"), "output" and "error"; lists are
newest first. Job ids may hold "/": a path ending in "/run", "/stop" or
"/enabled" names that action when the rest names a job of the stack.

Seed (VANTREL_STANDIN_SEED): {"cron_jobs": {stack: [job, ...]}}, each job the
members the editor sends (its "group_id" is the stack's), checked as a
request's would be; no runs.
"""

import json
import threading

from ..routes import HTTPError, route
from ..store import new_id, now_iso, register_schema, register_seeder
from . import scripts as scripts_area

register_schema("""
CREATE TABLE IF NOT EXISTS cron_jobs (
    job_id TEXT PRIMARY KEY,
    group_id TEXT NOT NULL,
    name TEXT NOT NULL,
    target_type TEXT NOT NULL,
    target_id TEXT NOT NULL,
    cron_expression TEXT NOT NULL,
    timezone TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    trigger_mode TEXT NOT NULL,
    keep_active INTEGER NOT NULL,
    args TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    seq INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS cron_runs (
    run_id TEXT PRIMARY KEY,
    group_id TEXT NOT NULL,
    job_id TEXT NOT NULL,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    status TEXT NOT NULL,
    trigger_source TEXT NOT NULL,
    output TEXT NOT NULL,
    error TEXT NOT NULL,
    seq INTEGER NOT NULL
);
""")

# Manual runs in flight, by run id.
_ACTIVE = {}
_ACTIVE_LOCK = threading.Lock()
RUN_LIMIT = 3600  # seconds a simulated run may last at most


class _ActiveRun:
    def __init__(self, group, job_id):
        self.group = group
        self.job_id = job_id
        self.stop = threading.Event()


def _active_for(group, job_id):
    with _ACTIVE_LOCK:
        for run_id, run in _ACTIVE.items():
            if run.group == group and run.job_id == job_id:
                return run_id, run
    return None, None

TARGET_TYPES = ("script", "ragscript")
TRIGGER_MODES = ("schedule", "event")
_KEYS = ("group_id", "name", "target_type", "target_id", "cron_expression", "timezone", "enabled",
         "trigger_mode", "keep_active", "args")


def _body(body):
    """The ten members of a job, checked; HTTPError 400 when unusable."""
    if not isinstance(body, dict):
        raise HTTPError(400, "The job must be a JSON object.")
    missing = [key for key in _KEYS if key not in body]
    if missing:
        raise HTTPError(400, "The job needs " + ", ".join(f"\"{k}\"" for k in missing) + ".")
    for key in ("group_id", "name", "target_type", "target_id", "cron_expression", "timezone", "trigger_mode"):
        if not isinstance(body[key], str):
            raise HTTPError(400, f"\"{key}\" must be a string.")
    for key in ("enabled", "keep_active"):
        if not isinstance(body[key], bool):
            raise HTTPError(400, f"\"{key}\" must be true or false.")
    args = body["args"]
    if not isinstance(args, list) or not all(isinstance(a, str) for a in args):
        raise HTTPError(400, "\"args\" must be an array of strings.")
    for key in ("group_id", "name", "target_id"):
        if not body[key].strip():
            raise HTTPError(400, f"\"{key}\" must not be empty.")
    if body["target_type"] not in TARGET_TYPES:
        raise HTTPError(400, "\"target_type\" must be \"script\" or \"ragscript\".")
    if body["trigger_mode"] not in TRIGGER_MODES:
        raise HTTPError(400, "\"trigger_mode\" must be \"schedule\" or \"event\".")
    event = body["trigger_mode"] == "event"
    if event and body["target_type"] != "ragscript":
        raise HTTPError(400, "Only a saved Play can start on a Script event.")
    if not event and len(body["cron_expression"].split()) != 5:
        raise HTTPError(400, "The cron expression needs five fields: minute hour day month weekday.")
    if not event and not body["timezone"].strip():
        raise HTTPError(400, "\"timezone\" must not be empty.")
    return body


def _target_name(db, group, target_type, target_id):
    if target_type == "ragscript":
        row = db.execute("SELECT name FROM plays_programs WHERE id = ? AND group_id = ?",
                         (target_id, group)).fetchone()
        return row["name"] if row else None
    row = db.execute("SELECT record FROM scripts WHERE script_id = ? AND group_id = ?",
                     (target_id, group)).fetchone()
    if row is None:
        return None
    name = json.loads(row["record"]).get("name")
    return name if isinstance(name, str) else None


def _record(db, row):
    event = row["trigger_mode"] == "event"
    enabled = bool(row["enabled"])
    record = {
        "job_id": row["job_id"], "group_id": row["group_id"], "name": row["name"],
        "target_type": row["target_type"], "target_id": row["target_id"],
        "cron_expression": row["cron_expression"], "timezone": row["timezone"],
        "enabled": enabled, "trigger_mode": row["trigger_mode"], "keep_active": bool(row["keep_active"]),
        "args": json.loads(row["args"]), "is_running": False, "is_stopping": False,
        "last_status": None, "last_run_at": None,
        "next_run_at": None if event or not enabled else f"next match of \"{row['cron_expression']}\"",
        "created_at": row["created_at"], "updated_at": row["updated_at"],
    }
    last = db.execute("SELECT status, started_at FROM cron_runs WHERE group_id = ? AND job_id = ? "
                      "ORDER BY seq DESC LIMIT 1", (row["group_id"], row["job_id"])).fetchone()
    if last is not None:
        record["last_status"] = last["status"]
        record["last_run_at"] = last["started_at"]
    active_id, active = _active_for(row["group_id"], row["job_id"])
    if active is not None:
        record["is_running"] = True
        record["last_status"] = "running"
        record["is_stopping"] = active.stop.is_set()
        record["active_run_id"] = active_id
        record["progress_label"] = "Stopping\u2026" if active.stop.is_set() else "Running manually\u2026"
    name = _target_name(db, row["group_id"], row["target_type"], row["target_id"])
    if name is not None:
        record["target_name"] = name
    if event:
        record["listener"] = {"status": "listening" if enabled else "stopped"}
    return record


def _save(store, body, job_id=None):
    body = _body(body)
    values = (body["group_id"], body["name"].strip(), body["target_type"], body["target_id"],
              body["cron_expression"].strip(), body["timezone"].strip(), int(body["enabled"]),
              body["trigger_mode"], int(body["keep_active"]), json.dumps(body["args"]))
    stamp = now_iso()
    with store.writing() as db:
        seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM cron_jobs").fetchone()["n"]
        if job_id is None:
            job_id = new_id()
            db.execute("INSERT INTO cron_jobs (group_id, name, target_type, target_id, cron_expression, timezone, "
                       "enabled, trigger_mode, keep_active, args, job_id, created_at, updated_at, seq) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", values + (job_id, stamp, stamp, seq))
        else:
            cur = db.execute("UPDATE cron_jobs SET group_id = ?, name = ?, target_type = ?, target_id = ?, "
                             "cron_expression = ?, timezone = ?, enabled = ?, trigger_mode = ?, keep_active = ?, "
                             "args = ?, updated_at = ? WHERE job_id = ? AND group_id = ?",
                             values + (stamp, job_id, body["group_id"]))
            if cur.rowcount == 0:
                raise HTTPError(404, f"No cron job \"{job_id}\" in stack \"{body['group_id']}\".")
        row = db.execute("SELECT * FROM cron_jobs WHERE job_id = ?", (job_id,)).fetchone()
        return {"job": _record(db, row)}


def _seed(store, seed):
    for group, jobs in (seed.get("cron_jobs") or {}).items():
        for body in jobs:
            if not isinstance(body, dict):
                raise ValueError(f"The seeded cron jobs of {group} are not all objects.")
            _save(store, dict(body, group_id=group))


register_seeder(_seed)


@route("GET", "/cron/jobs", first=True)
def list_jobs(req):
    group = req.query.get("group_id")
    if group is None or not group.strip():
        raise HTTPError(400, "The query needs a non-empty \"group_id\".")
    with req.store.reading() as db:
        rows = db.execute("SELECT * FROM cron_jobs WHERE group_id = ? ORDER BY seq", (group,)).fetchall()
        return {"jobs": [_record(db, row) for row in rows]}


@route("POST", "/cron/jobs", first=True)
def create_job(req):
    return _save(req.store, req.body)


def _job_row(db, group, job_id):
    return db.execute("SELECT * FROM cron_jobs WHERE job_id = ? AND group_id = ?", (job_id, group)).fetchone()


def _group_of(body):
    group = body.get("group_id") if isinstance(body, dict) else None
    if not isinstance(group, str) or not group.strip():
        raise HTTPError(400, "The body needs a non-empty string \"group_id\".")
    return group


def _query_group(req):
    group = req.query.get("group_id")
    if group is None or not group.strip():
        raise HTTPError(400, "The query needs a non-empty \"group_id\".")
    return group


def _action(req):
    """(job id, action) for a path ending in an action whose body is not a job."""
    job_id, _, last = req.params["id"].rpartition("/")
    if last not in ("run", "stop", "enabled") or not job_id or not isinstance(req.body, dict):
        return None
    if "name" in req.body or "target_type" in req.body:
        return None  # a whole job: an update of a job whose id ends that way
    return job_id, last


def _existing_job(req, job_id):
    group = _group_of(req.body)
    with req.store.reading() as db:
        if _job_row(db, group, job_id) is None:
            raise HTTPError(404, f"No cron job \"{job_id}\" in stack \"{group}\".")
    return group


@route("POST", "/cron/jobs/{id+}", first=True)
def update_job(req):
    action = _action(req)
    if action is None:
        return _save(req.store, req.body, req.params["id"])
    job_id, name = action
    return {"run": _run_job, "stop": _stop_job, "enabled": _set_enabled}[name](req, job_id)


def _target_code(store, db, group, target_type, target_id):
    if target_type == "ragscript":
        row = db.execute("SELECT source FROM plays_programs WHERE id = ? AND group_id = ?",
                         (target_id, group)).fetchone()
        return row["source"] if row else None
    record = scripts_area._record(store, db, group, target_id)
    if record is None:
        return None
    return record.get("code") if isinstance(record.get("code"), str) else ""


def _run_record(db, row):
    record = {key: row[key] for key in ("run_id", "job_id", "started_at", "finished_at", "status",
                                        "trigger_source", "output", "error")}
    record["group_id"] = row["group_id"]
    job = _job_row(db, row["group_id"], row["job_id"])
    if job is not None:
        record["job_name"] = job["name"]
    return record


def _run_job(req, job_id):
    group = _existing_job(req, job_id)
    run_id = req.body.get("run_id")
    if not isinstance(run_id, str) or not run_id.strip():
        raise HTTPError(400, "The body needs a non-empty string \"run_id\".")
    with req.store.writing() as db:
        job = _job_row(db, group, job_id)
        if job is None:
            raise HTTPError(404, f"No cron job \"{job_id}\" in stack \"{group}\".")
        code = _target_code(req.store, db, group, job["target_type"], job["target_id"])
        if db.execute("SELECT 1 FROM cron_runs WHERE run_id = ?", (run_id,)).fetchone():
            raise HTTPError(409, f"A run with this id exists already: {run_id}")
    if code is None:
        raise HTTPError(404, "The job's target no longer exists.")
    run = _ActiveRun(group, job_id)
    with _ACTIVE_LOCK:
        if run_id in _ACTIVE:
            raise HTTPError(409, f"A run with this id is already in flight: {run_id}")
        if any(r.group == group and r.job_id == job_id for r in _ACTIVE.values()):
            raise HTTPError(409, "This job is running already.")
        _ACTIVE[run_id] = run
    started = now_iso()
    plan = scripts_area.directives(code)
    try:
        limit = min(plan["sleep"], RUN_LIMIT)
        stopped = run.stop.wait(limit)
        if stopped:
            status, output, error = "stopped", "", "The run was stopped."
        else:
            output = scripts_area._output(plan, [])
            error = "".join(text + "\n" for text in plan["stderr"])
            status = "success" if plan["exit"] == 0 else "failed"
            if status == "failed" and not error:
                error = f"Exit code {plan['exit']}"
        with req.store.writing() as db:
            seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM cron_runs").fetchone()["n"]
            db.execute("INSERT INTO cron_runs (run_id, group_id, job_id, started_at, finished_at, status, "
                       "trigger_source, output, error, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       (run_id, group, job_id, started, now_iso(), status, "manual", output, error, seq))
            row = db.execute("SELECT * FROM cron_runs WHERE run_id = ?", (run_id,)).fetchone()
            record = _run_record(db, row)
    finally:
        with _ACTIVE_LOCK:
            _ACTIVE.pop(run_id, None)
    return {"run": record}


def _stop_job(req, job_id):
    group = _group_of(req.body)
    run_id = req.body.get("run_id")
    with _ACTIVE_LOCK:
        run = _ACTIVE.get(run_id) if isinstance(run_id, str) else None
        if run is None or run.group != group or run.job_id != job_id:
            return {"stopping": False}
        run.stop.set()
    return {"stopping": True}


def _set_enabled(req, job_id):
    group = _existing_job(req, job_id)
    enabled = req.body.get("enabled")
    if not isinstance(enabled, bool):
        raise HTTPError(400, "\"enabled\" must be true or false.")
    with req.store.writing() as db:
        db.execute("UPDATE cron_jobs SET enabled = ?, updated_at = ? WHERE job_id = ? AND group_id = ?",
                   (int(enabled), now_iso(), job_id, group))
        return {"job": _record(db, _job_row(db, group, job_id))}


@route("DELETE", "/cron/jobs/{id+}", first=True)
def delete_job(req):
    if "group_id" in req.query:
        raise HTTPError(400, "Send \"group_id\" in the body, not in the query.")
    group = _group_of(req.body)
    with req.store.writing() as db:
        cur = db.execute("DELETE FROM cron_jobs WHERE job_id = ? AND group_id = ?", (req.params["id"], group))
        if cur.rowcount == 0:
            raise HTTPError(404, f"No cron job \"{req.params['id']}\" in stack \"{group}\".")
    return {"deleted": True}


def _limit(req):
    text = req.query.get("limit", "100")
    if not text.isascii() or not text.isdigit() or int(text) < 1:
        raise HTTPError(400, "\"limit\" must be a whole number of at least 1.")
    return int(text)


@route("GET", "/cron/jobs/{id+}", first=True)
def job_runs(req):
    job_id, _, last = req.params["id"].rpartition("/")
    if last != "runs" or not job_id:
        raise HTTPError(404, f"Not found: {req.path}")
    group = _query_group(req)
    limit = _limit(req)
    with req.store.reading() as db:
        rows = db.execute("SELECT * FROM cron_runs WHERE group_id = ? AND job_id = ? ORDER BY seq DESC LIMIT ?",
                          (group, job_id, limit)).fetchall()
        return {"runs": [_run_record(db, row) for row in rows]}


@route("GET", "/cron/runs", first=True)
def stack_runs(req):
    group = _query_group(req)
    with req.store.reading() as db:
        rows = db.execute("SELECT * FROM cron_runs WHERE group_id = ? ORDER BY seq DESC LIMIT 500",
                          (group,)).fetchall()
        return {"runs": [_run_record(db, row) for row in rows]}


@route("GET", "/cron/runs/{id+}", first=True)
def one_run(req):
    group = _query_group(req)
    with req.store.reading() as db:
        row = db.execute("SELECT * FROM cron_runs WHERE run_id = ? AND group_id = ?",
                         (req.params["id"], group)).fetchone()
        if row is None:
            raise HTTPError(404, f"No cron run \"{req.params['id']}\" in stack \"{group}\".")
        return {"run": _run_record(db, row)}
