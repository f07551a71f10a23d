"""Cron jobs of a stack: stored and listed, never fired.

The stand-in keeps each job as the editor sent it and answers with the
record the jobs screen reads. No schedule runs here, so a job is never
running and has no last run; "next_run_at" is a plausible text only.
"""

import json
import sqlite3

from ..routes import HTTPError, route
from ..store import new_id, now_iso, register_schema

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
""")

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
    try:
        row = db.execute("SELECT name FROM scripts WHERE script_id = ? AND group_id = ?",
                         (target_id, group)).fetchone()
    except sqlite3.Error:
        # No Scripts table in this build of the stand-in: the screen shows the id.
        return None
    return row["name"] if row else None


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


@route("POST", "/cron/jobs/{id+}")
def update_job(req):
    return _save(req.store, req.body, req.params["id"])
