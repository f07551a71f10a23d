"""Test hooks of the stand-in: scripted faults and a log of requests.

Switched on by VANTREL_STANDIN_SCRIPTING=1 and off otherwise (the routes
below then answer 404 like any unknown path). The hooks are reached with the
same bearer token as every other request:

  POST /_standin/faults    {"faults": [fault, ...]} replaces the fault list
  GET  /_standin/requests  {"requests": [{"method", "path", "query", "body"}, ...]}
                           every request so far except those to /_standin/
  POST /_standin/requests/clear  empties that log

A fault applies to requests whose method and raw path (before "?", still
percent-encoded) equal its "method" and "path", and, when it has a "query",
whose raw query (after "?", "" when there is none) equals it:
  "delay"   seconds to wait before anything else happens (default 0)
  "status"  answer with this status instead of serving the request
  "error"   the "error" text of that answer (default "Scripted failure")
  "plain"   true: the error text is the whole plain-text body instead
  "reply"   answer with this JSON value instead of serving the request
            (status "status" when given, else 200)
  "times"   how many requests it applies to (default: all of them)
  "tool"    only POST /tool calls of this tool (the body's "name")
  "arguments"  an object merged into the tool call's arguments before it is
            served (for instance {"offset": 0}: a backend that ignores paging)
  "body"    an object merged into the request body before it is served (for
            instance {"run_id": ...}: a backend that picks its own run id)
  "omit"    a list of member names left out of the reply once the request
            was served (for instance ["active_stack"])
  "set_query"  an object of query items that replace or join the request's
            query before it is served (for instance {"offset": "0"} on
            GET /plays/programs: a listing that ignores paging)
  "reverse" a list of member names whose lists are served in reverse order
            (with "arguments" {"offset": 0} and "skip" 1: a second page that
            holds only records of the first, in another order)
  "skip"    how many matching requests pass untouched before the fault
            applies (default 0); they use none of its "times"
The first fault in the list that matches and has uses left is applied.

A route whose body carries secrets registers a redactor (see redact): the
log then keeps what it returns instead of the body.
"""

import threading
import time

PREFIX = "/_standin/"

_REDACTORS = {}


def redact(path):
    """Registers fn(body) -> body as what the request log keeps for `path`."""
    def register(fn):
        _REDACTORS[path] = fn
        return fn
    return register


class Scripting:
    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []
        self._requests = []

    # -- the hooks' own routes ------------------------------------------------

    def handles(self, path):
        return path.startswith(PREFIX)

    def serve(self, method, path, body):
        """The (status, object) answer of a hook route."""
        if method == "POST" and path == PREFIX + "faults":
            faults = (body or {}).get("faults")
            if not isinstance(faults, list) or not all(isinstance(f, dict) for f in faults):
                return 400, {"error": "\"faults\" must be a list of objects."}
            with self._lock:
                self._faults = [dict(f) for f in faults]
            return 200, {"ok": True}
        if method == "GET" and path == PREFIX + "requests":
            with self._lock:
                return 200, {"requests": list(self._requests)}
        if method == "POST" and path == PREFIX + "requests/clear":
            with self._lock:
                self._requests = []
            return 200, {"ok": True}
        return 404, {"error": f"Not found: {path}"}

    # -- every other request ----------------------------------------------------

    def record(self, method, path, query, body):
        redactor = _REDACTORS.get(path)
        if redactor is not None:
            body = redactor(body)
        with self._lock:
            self._requests.append({"method": method, "path": path, "query": query, "body": body})

    @staticmethod
    def _matches(fault, method, path, body, query):
        if fault.get("method") != method or fault.get("path") != path:
            return False
        if "query" in fault and fault["query"] != query:
            return False
        if "tool" in fault and (not isinstance(body, dict) or body.get("name") != fault["tool"]):
            return False
        if isinstance(fault.get("arguments"), dict) and not (
                isinstance(body, dict) and isinstance(body.get("arguments"), dict)):
            return False
        return True

    def fault_for(self, method, path, body=None, query=""):
        """Takes one use of the first matching fault; waits out its delay."""
        chosen = None
        with self._lock:
            for fault in self._faults:
                if not self._matches(fault, method, path, body, query):
                    continue
                times = fault.get("times")
                if isinstance(times, int) and not isinstance(times, bool) and times <= 0:
                    continue
                skip = fault.get("skip")
                if isinstance(skip, int) and not isinstance(skip, bool) and skip > 0:
                    fault["skip"] = skip - 1
                    continue
                if isinstance(times, int) and not isinstance(times, bool):
                    fault["times"] = times - 1
                chosen = dict(fault)
                break
        if chosen is None:
            return None
        delay = chosen.get("delay")
        if isinstance(delay, (int, float)) and not isinstance(delay, bool) and delay > 0:
            time.sleep(min(float(delay), 60.0))
        return chosen
