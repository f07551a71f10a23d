"""The built-in MCP endpoint handed to the tunnel client.

POST "/tunnel/mcp/start" {} answers {"url": the address of this backend's MCP
endpoint, "token": a fresh random text that endpoint accepts}; every start
makes a new token and forgets the one before. POST "/tunnel/mcp/stop" {}
answers {} and forgets the token, also when none was given out. The stand-in
serves no MCP itself: the address is only passed on by the application.

GET "/tunnel/mcp/calls" answers {"calls": ["start", "stop", ...]}, the order
in which the two requests arrived since the backend started, so a test can
tell that a run's stop never overtook its start. The token is never listed,
logged or printed.

Faults for tests come from the scripting hooks (delay, error status, a
"reply" with a number token or a non-object, "plain" with status 200 for a
body that is not JSON).
"""

import secrets
import threading

from ..routes import route

_lock = threading.Lock()
_calls = []
_token = None


def _mcp_url(req):
    port = getattr(req.app, "port", None)
    return f"http://127.0.0.1:{port}/mcp" if port else "http://127.0.0.1/mcp"


@route("POST", "/tunnel/mcp/start")
def start(req):
    global _token
    token = secrets.token_urlsafe(24)
    with _lock:
        _token = token
        _calls.append("start")
    return {"url": _mcp_url(req), "token": token}


@route("POST", "/tunnel/mcp/stop")
def stop(req):
    global _token
    with _lock:
        _token = None
        _calls.append("stop")
    return {}


@route("GET", "/tunnel/mcp/calls")
def calls(req):
    with _lock:
        return {"calls": list(_calls)}
