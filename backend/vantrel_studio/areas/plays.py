"""Play runs and their live steps.

  POST /plays/run   {"code", "group_id", "timeout_seconds", "run_id"}
      held until the simulated run ends, then {"ok", "cancelled",
      "elapsed_seconds", "error", "output", "trace"}.
  GET  /plays/runs/<run id>?group_id=G  →  {"trace": [steps so far]}
      for a run of that stack that is known (running or ended); 404 with an
      "error" for one it does not know (yet).
  POST /plays/stop  {"run_id", "group_id"}  →  {"stopping": true} for a run of
      that stack still in flight, which then returns with "cancelled" true;
      {"stopping": false} otherwise.

The Play text is never executed. Each line that calls agent., knowledge.,
flows., blocks. or scripts. is one step, taking VANTREL_STANDIN_PLAY_STEP_SECONDS
(default 0.4) each; output.show("…") with a string literal adds that text to
"output". Directive lines, each "# stand-in: " and a word:

  fail TEXT         the run ends there with "error" TEXT (and "ok" false)
  hang              the run waits there until it is stopped or times out
  output-size N     "output" holds N characters (lines of 64) instead

A run longer than "timeout_seconds" ends with "ok" false and a time-out error.
A step: {"tool", "title", "status", "elapsed_seconds"} and "result" for an
agent. call, "output" for the others.

Seed (VANTREL_STANDIN_SEED): {"programs": {stack: [{"name", "source"}, ...]}},
saved Plays; GET /plays/programs lists the last seeded one first.
"""

import ast
import os
import re
import threading
import time

from .. import routes
from ..store import register_seeder

DIRECTIVE = "# stand-in:"
DEFAULT_STEP_SECONDS = 0.4
CALL = re.compile(r"\b(agent|knowledge|flows|blocks|scripts)\.([A-Za-z_]\w*)\s*\(")
SHOW = re.compile(r"^\s*output\.show\(\s*(\"(?:[^\"\\]|\\.)*\"|'(?:[^'\\]|\\.)*')\s*\)\s*$")


def step_seconds():
    text = os.environ.get("VANTREL_STANDIN_PLAY_STEP_SECONDS", "")
    try:
        value = float(text)
    except ValueError:
        return DEFAULT_STEP_SECONDS
    return value if value >= 0 else DEFAULT_STEP_SECONDS


def plan(code):
    """What a run of `code` does, line by line: ("step", tool), ("show", text),
    ("fail", text), ("hang",) and the output size when one is asked for."""
    actions = []
    output_size = None
    for line in code.splitlines():
        stripped = line.strip()
        if stripped.startswith(DIRECTIVE):
            word, _, rest = stripped[len(DIRECTIVE):].strip().partition(" ")
            if word == "fail":
                actions.append(("fail", rest.strip()))
            elif word == "hang":
                actions.append(("hang",))
            elif word == "output-size":
                try:
                    output_size = max(0, int(rest))
                except ValueError:
                    pass
            continue
        if stripped.startswith("#"):
            continue
        shown = SHOW.match(line)
        if shown:
            try:
                actions.append(("show", str(ast.literal_eval(shown.group(1)))))
            except (ValueError, SyntaxError):
                pass
            continue
        call = CALL.search(line)
        if call:
            actions.append(("step", f"{call.group(1)}.{call.group(2)}"))
    return actions, output_size


def sized_output(size):
    line = "0123456789abcdef" * 4
    whole = (line[:-1] + "\n") * (size // len(line))
    return whole + line[:size % len(line)]


class _Run:
    def __init__(self, group):
        self.group = group
        self.stop = threading.Event()
        self.trace = []
        self.running = True


_RUNS = {}
_LOCK = threading.Lock()


def _timeout(body):
    value = body.get("timeout_seconds", 300)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value <= 0:
        raise routes.HTTPError(400, "\"timeout_seconds\" must be a positive number.")
    return float(value)


@routes.route("POST", "/plays/run")
def _run_play(req):
    code = req.body.get("code")
    if not isinstance(code, str):
        raise routes.HTTPError(400, "The body needs a string \"code\".")
    group = routes._string(req.body, "group_id")
    run_id = routes._string(req.body, "run_id")
    timeout = _timeout(req.body)
    actions, output_size = plan(code)
    run = _Run(group)
    with _LOCK:
        if run_id in _RUNS:
            raise routes.HTTPError(409, f"A run with this id is already known: {run_id}")
        _RUNS[run_id] = run

    started = time.monotonic()
    deadline = started + timeout
    shown = []
    error = None
    cancelled = False
    pause = step_seconds()

    def wait(seconds):
        """False when the run was stopped or ran out of time meanwhile."""
        left = deadline - time.monotonic()
        return not run.stop.wait(max(0.0, min(seconds, left))) and time.monotonic() < deadline

    for action in actions:
        if action[0] == "fail":
            error = action[1]
            break
        if action[0] == "show":
            shown.append(action[1])
            continue
        if action[0] == "hang":
            if not wait(float("inf")):
                break
            continue
        step_started = time.monotonic()
        if not wait(pause):
            break
        step = {"tool": action[1], "title": action[1], "status": "completed",
                "elapsed_seconds": round(time.monotonic() - step_started, 3)}
        if action[1].startswith("agent."):
            step["result"] = {"text": f"Answer {len(run.trace) + 1} of the stand-in agent."}
        else:
            step["output"] = {"records": len(run.trace) + 1}
        with _LOCK:
            run.trace.append(step)
    if error is None and run.stop.is_set():
        cancelled = True
        error = "The run was stopped."
    elif error is None and time.monotonic() >= deadline:
        error = f"The Play timed out after {timeout:g} seconds."
    with _LOCK:
        run.running = False
        trace = list(run.trace)
    output = sized_output(output_size) if output_size is not None else "".join(t + "\n" for t in shown)
    reply = {"ok": error is None, "cancelled": cancelled,
             "elapsed_seconds": round(time.monotonic() - started, 3),
             "output": output, "trace": trace}
    if error is not None:
        reply["error"] = error
    return reply


@routes.route("GET", "/plays/runs/{id+}")
def _poll_play(req):
    group = req.query.get("group_id", "")
    with _LOCK:
        run = _RUNS.get(req.params["id"])
        if run is None or run.group != group:
            raise routes.HTTPError(404, f"Play run not found: {req.params['id']}")
        return {"trace": list(run.trace), "running": run.running}


@routes.route("POST", "/plays/stop")
def _stop_play(req):
    group = routes._string(req.body, "group_id")
    run_id = routes._string(req.body, "run_id")
    with _LOCK:
        run = _RUNS.get(run_id)
        if run is None or run.group != group or not run.running:
            return {"stopping": False}
        run.stop.set()
    return {"stopping": True}


def _seed(store, seed):
    for group, programs in (seed.get("programs") or {}).items():
        for program in programs:
            if not isinstance(program, dict):
                raise ValueError(f"The seeded Plays of {group} are not all objects.")
            store.save_program(group, str(program.get("name", "")), str(program.get("source", "")))


register_seeder(_seed)
