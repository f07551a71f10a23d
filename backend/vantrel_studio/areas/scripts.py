"""Scripts, per stack, and their simulated runs.

A Script is a JSON record {"script_id", "name", "description", "code",
"run_command", "timeout", "enabled", "example", "group_id", "created_at",
"updated_at"}, listed in creation order. Every stack not named in the seed
gets one example Script the first time its Scripts are reached;
"list_scripts" shows examples only with "include_examples" true, the other
tools treat them like any Script.

Tools: list_scripts, search_scripts, read_script, set_script_enabled,
delete_script, create_script, update_script.
Routes: POST /scripts/run, POST /scripts/stop.

Nothing is ever executed. A run stays open until its simulated end and
answers {"ok", "cancelled", "timed_out", "return_code", "command", "stdout",
"stderr"}. "command" is the run command's words (shell-style quoting), each
with "{script_path}" and "{argN}" replaced on its own, so no shell string is
ever built; the inputs go after the words when no "{argN}" is used. What the
run does is decided by directive lines in the code, each "# stand-in: "
followed by one of:

  exit N           the exit code (default 0; "ok" is true only for 0)
  sleep S          the run lasts S seconds (default 0)
  hang             the run lasts until it is stopped or times out
  stdout TEXT      a line of standard output (repeatable)
  stderr TEXT      a line of standard error (repeatable)
  stdout-size N    N bytes of standard output, in lines of 64
  ignore-stop      a stop answers {"stopping": false} and the run goes on

Without a stdout directive the output lists the inputs, one "argN=value" a
line. A run longer than the Script's "timeout" ends at the time-out with
"timed_out" true and exit code -9; a stopped run ends with "cancelled" true
and exit code -15. POST /scripts/stop {"run_id", "group_id"} answers
{"stopping": true} for a run of that stack still in flight, else
{"stopping": false}.

Seed (VANTREL_STANDIN_SEED): {"scripts": {stack: [record, ...]}}. A seeded
record without a string "script_id" is listed as it is but cannot be named
by a request; a seeded stack gets no example.
"""

import json
import re
import shlex
import threading

from .. import routes
from ..store import new_id, now_iso, register_schema, register_seeder
from ..tools import ToolError, _count, _group, _string, tool

register_schema("""
CREATE TABLE IF NOT EXISTS scripts (
    group_id TEXT NOT NULL,
    script_id TEXT NOT NULL,
    record TEXT NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY (group_id, script_id)
);
CREATE TABLE IF NOT EXISTS scripts_stacks (
    group_id TEXT PRIMARY KEY
);
""")

DEFAULT_RUN_COMMAND = "python3 {script_path}"
DEFAULT_TIMEOUT = 30
MAX_TIMEOUT = 3600
DIRECTIVE = "# stand-in:"
PLACEHOLDER = re.compile(r"\{arg([0-9]+)\}")
# Keys of seeded records without a "script_id": never a valid id of a request.
_UNNAMED_PREFIX = "\x00unnamed-"

EXAMPLE = {
    "name": "Hello, world",
    "description": "An example Script that greets whoever is named in its first input.",
    "code": 'import sys\n\nname = sys.argv[1] if len(sys.argv) > 1 else "world"\nprint(f"Hello, {name}!")\n',
    "run_command": "python3 {script_path} {arg1}",
    "timeout": 30,
}


# -- records ------------------------------------------------------------------------

def _ensure_scripts(store, db, group):
    """A stack's Scripts start with the example, the first time anything asks for them."""
    if db.execute("SELECT 1 FROM scripts_stacks WHERE group_id = ?", (group,)).fetchone():
        return
    db.execute("INSERT INTO scripts_stacks (group_id) VALUES (?)", (group,))
    stamp = now_iso()
    script_id = new_id()
    record = dict(EXAMPLE, script_id=script_id, enabled=True, example=True, group_id=group,
                  created_at=stamp, updated_at=stamp)
    _insert(store, db, group, script_id, record)


def _insert(store, db, group, key, record):
    store.ensure_stack(group)
    seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM scripts").fetchone()["n"]
    db.execute("INSERT INTO scripts (group_id, script_id, record, seq) VALUES (?, ?, ?, ?)",
               (group, key, json.dumps(record), seq))


def _records(store, db, group):
    _ensure_scripts(store, db, group)
    rows = db.execute("SELECT record FROM scripts WHERE group_id = ? ORDER BY seq", (group,)).fetchall()
    return [json.loads(r["record"]) for r in rows]


def _record(store, db, group, script_id):
    _ensure_scripts(store, db, group)
    if script_id.startswith(_UNNAMED_PREFIX):
        return None
    row = db.execute("SELECT record FROM scripts WHERE group_id = ? AND script_id = ?",
                     (group, script_id)).fetchone()
    return None if row is None else json.loads(row["record"])


def _write(db, group, script_id, record):
    db.execute("UPDATE scripts SET record = ? WHERE group_id = ? AND script_id = ?",
               (json.dumps(record), group, script_id))


def _existing(store, db, group, script_id):
    record = _record(store, db, group, script_id)
    if record is None:
        raise ToolError(f"Script not found: {script_id}")
    return record


def _fields(args):
    """The editable fields of create_script and update_script, checked."""
    name = _string(args, "name", required=True)
    description = _string(args, "description", "") or ""
    code = _string(args, "code", required=True)
    run_command = _string(args, "run_command", DEFAULT_RUN_COMMAND, required=True)
    timeout = args.get("timeout", DEFAULT_TIMEOUT)
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not 1 <= timeout <= MAX_TIMEOUT:
        raise ToolError(f"Argument \"timeout\" must be a number of seconds from 1 to {MAX_TIMEOUT}.")
    return {"name": name, "description": description, "code": code, "run_command": run_command,
            "timeout": int(timeout) if timeout == int(timeout) else timeout}


def _listed_limit(args, key, default):
    limit = _count(args, key, default)
    return default if limit is None else limit


# -- tools -----------------------------------------------------------------------------

@tool("list_scripts", "List Scripts", "Lists the Scripts of a stack in creation order.", "Scripts")
def _list_scripts(store, args):
    group = _group(store, args)
    include_examples = args.get("include_examples", False)
    if not isinstance(include_examples, bool):
        raise ToolError("Argument \"include_examples\" must be true or false.")
    limit = _listed_limit(args, "limit", 500)
    offset = _count(args, "offset", 0) or 0
    with store.writing() as db:
        records = _records(store, db, group)
    listed = [r for r in records if include_examples or r.get("example") is not True]
    return {"scripts": listed[offset:offset + limit]}


def _matches(record, terms):
    text = " ".join(str(record.get(k, "")) for k in ("name", "description", "code", "run_command")).casefold()
    return all(term in text for term in terms)


@tool("search_scripts", "Search Scripts",
      "Finds the Scripts of a stack whose name, description, code or run command hold every word of the query.",
      "Scripts")
def _search_scripts(store, args):
    group = _group(store, args)
    query = _string(args, "query", required=True)
    k = _listed_limit(args, "k", 10)
    terms = query.casefold().split()
    with store.writing() as db:
        records = _records(store, db, group)
    # Name hits first, then the rest, each in creation order.
    hits = [r for r in records if _matches(r, terms)]
    named = [r for r in hits if all(t in str(r.get("name", "")).casefold() for t in terms)]
    rest = [r for r in hits if r not in named]
    return {"scripts": (named + rest)[:k]}


@tool("read_script", "Read Script", "Reads one Script; the reply has no \"script\" when the id is unknown.",
      "Scripts")
def _read_script(store, args):
    group = _group(store, args)
    script_id = _string(args, "script_id", required=True)
    with store.writing() as db:
        record = _record(store, db, group, script_id)
    if record is None:
        return {"found": False}
    return {"script": record}


@tool("set_script_enabled", "Enable or disable Script", "Switches a Script on or off.", "Scripts")
def _set_script_enabled(store, args):
    group = _group(store, args)
    script_id = _string(args, "script_id", required=True)
    enabled = args.get("enabled")
    if not isinstance(enabled, bool):
        raise ToolError("Argument \"enabled\" must be true or false.")
    with store.writing() as db:
        record = _existing(store, db, group, script_id)
        record["enabled"] = enabled
        record["updated_at"] = now_iso()
        _write(db, group, script_id, record)
    return {"script": record}


@tool("delete_script", "Delete Script", "Deletes a Script.", "Scripts")
def _delete_script(store, args):
    group = _group(store, args)
    script_id = _string(args, "script_id", required=True)
    with store.writing() as db:
        _existing(store, db, group, script_id)
        db.execute("DELETE FROM scripts WHERE group_id = ? AND script_id = ?", (group, script_id))
    return {"deleted": True, "script_id": script_id}


@tool("create_script", "Create Script", "Saves a new Script with its code, run command and time-out.", "Scripts")
def _create_script(store, args):
    group = _group(store, args)
    fields = _fields(args)
    script_id = new_id()
    stamp = now_iso()
    record = dict(fields, script_id=script_id, enabled=True, example=False, group_id=group,
                  created_at=stamp, updated_at=stamp)
    with store.writing() as db:
        _ensure_scripts(store, db, group)
        _insert(store, db, group, script_id, record)
    return {"script_id": script_id, "script": record}


@tool("update_script", "Update Script", "Changes a Script's name, description, code, run command and time-out.",
      "Scripts")
def _update_script(store, args):
    group = _group(store, args)
    script_id = _string(args, "script_id", required=True)
    fields = _fields(args)
    with store.writing() as db:
        record = _existing(store, db, group, script_id)
        record.update(fields, updated_at=now_iso())
        _write(db, group, script_id, record)
    return {"script_id": script_id, "script": record}


# -- runs ------------------------------------------------------------------------------------

class _Run:
    def __init__(self, group, ignore_stop):
        self.group = group
        self.ignore_stop = ignore_stop
        self.stop = threading.Event()


_RUNS = {}
_RUNS_LOCK = threading.Lock()


def directives(code):
    """The plan of a simulated run, read from the code's directive lines."""
    plan = {"exit": 0, "sleep": 0.0, "stdout": [], "stderr": [], "stdout_size": None, "ignore_stop": False}
    for line in code.splitlines():
        stripped = line.strip()
        if not stripped.startswith(DIRECTIVE):
            continue
        word, _, rest = stripped[len(DIRECTIVE):].strip().partition(" ")
        try:
            if word == "exit":
                plan["exit"] = int(rest)
            elif word == "sleep":
                plan["sleep"] = max(0.0, float(rest))
            elif word == "hang":
                plan["sleep"] = float("inf")
            elif word == "stdout":
                plan["stdout"].append(rest)
            elif word == "stderr":
                plan["stderr"].append(rest)
            elif word == "stdout-size":
                plan["stdout_size"] = max(0, int(rest))
            elif word == "ignore-stop":
                plan["ignore_stop"] = True
        except ValueError:
            pass  # a malformed directive changes nothing
    return plan


def command_words(run_command, script_path, args):
    """The command as a list of words; never a shell string."""
    try:
        words = shlex.split(run_command)
    except ValueError:
        words = run_command.split()
    used = bool(PLACEHOLDER.search(run_command))

    def substitute(word):
        word = word.replace("{script_path}", script_path)
        return PLACEHOLDER.sub(lambda m: args[int(m.group(1)) - 1] if 0 < int(m.group(1)) <= len(args) else "",
                               word)

    command = [substitute(w) for w in words]
    return command if used else command + list(args)


def _output(plan, args):
    if plan["stdout_size"] is not None:
        line = "0123456789abcdef" * 4
        size = plan["stdout_size"]
        whole = (line[:-1] + "\n") * (size // len(line))
        return whole + line[:size % len(line)]
    if plan["stdout"]:
        return "".join(text + "\n" for text in plan["stdout"])
    return "".join(f"arg{i}={value}\n" for i, value in enumerate(args, start=1))


@routes.route("POST", "/scripts/run")
def _run_script(req):
    group = routes._string(req.body, "group_id")
    run_id = routes._string(req.body, "run_id")
    script_id = routes._string(req.body, "script_id")
    args = req.body.get("args", [])
    if not isinstance(args, list) or not all(isinstance(a, str) for a in args):
        raise routes.HTTPError(400, "\"args\" must be a list of strings.")
    with req.store.writing() as db:
        record = _record(req.store, db, group, script_id)
    if record is None:
        raise routes.HTTPError(404, f"Script not found: {script_id}")
    if record.get("enabled") is False:
        raise routes.HTTPError(409, f"Script is disabled: {record.get('name', script_id)}")

    code = record.get("code") if isinstance(record.get("code"), str) else ""
    run_command = record.get("run_command") if isinstance(record.get("run_command"), str) else DEFAULT_RUN_COMMAND
    timeout = record.get("timeout")
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        timeout = DEFAULT_TIMEOUT
    plan = directives(code)
    run = _Run(group, plan["ignore_stop"])
    with _RUNS_LOCK:
        if run_id in _RUNS:
            raise routes.HTTPError(409, f"A run with this id is already in flight: {run_id}")
        _RUNS[run_id] = run
    try:
        limit = min(plan["sleep"], timeout)
        stopped = run.stop.wait(None if limit == float("inf") else limit)
    finally:
        with _RUNS_LOCK:
            _RUNS.pop(run_id, None)

    command = command_words(run_command, f"/tmp/vantrel-script-{run_id}.py", args)
    timed_out = not stopped and plan["sleep"] > timeout
    if stopped:
        return_code = -15
    elif timed_out:
        return_code = -9
    else:
        return_code = plan["exit"]
    return {
        "ok": return_code == 0,
        "cancelled": stopped,
        "timed_out": timed_out,
        "return_code": return_code,
        "command": command,
        "stdout": "" if stopped or timed_out else _output(plan, args),
        "stderr": "".join(text + "\n" for text in plan["stderr"]),
    }


@routes.route("POST", "/scripts/stop")
def _stop_script(req):
    group = routes._string(req.body, "group_id")
    run_id = routes._string(req.body, "run_id")
    with _RUNS_LOCK:
        run = _RUNS.get(run_id)
        if run is None or run.group != group or run.ignore_stop:
            return {"stopping": False}
        run.stop.set()
    return {"stopping": True}


# -- seed ---------------------------------------------------------------------------------------

def _seed(store, seed):
    with store.writing() as db:
        for group, records in (seed.get("scripts") or {}).items():
            db.execute("INSERT OR IGNORE INTO scripts_stacks (group_id) VALUES (?)", (group,))
            for record in records:
                if not isinstance(record, dict):
                    raise ValueError(f"The seeded Scripts of {group} are not all objects.")
                script_id = record.get("script_id")
                key = script_id if isinstance(script_id, str) and script_id else _UNNAMED_PREFIX + new_id()
                _insert(store, db, group, key, record)


register_seeder(_seed)
