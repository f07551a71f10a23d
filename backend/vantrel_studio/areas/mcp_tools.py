"""The tool registry and the live MCP server list.

  GET  /tools           {"tools": [tool, ...]}: the built-in tools, then the
                        tools of every reachable MCP server ("source": "mcp")
  POST /tools/settings  {"tools": {name: bool}} -> the whole registry after the change
  POST /mcp/config      {"servers": [...]} -> {"servers": [report, ...], "model_tool_count"}
  GET  /mcp/config      {"servers": the list last applied, "applied": [[names], ...]}:
                        the names of each applied list, in the order the
                        requests were served (tests read the order from it)

The stand-in never runs a server's command and never opens its URL. A server
whose name contains "fail" (any letter case) is reported unreachable with an
error stage and an error; every other named server is reachable and brings
two tools. VANTREL_STANDIN_MODEL_TOOL_ERROR, when set and not empty, is the
"model_tool_error" of every reply of POST /mcp/config. Delays and error
statuses come from the scripted faults (scripting.py).
"""

import os
import threading

from .. import tools
from ..routes import HTTPError, route

MODEL_TOOL_ERROR_SWITCH = "VANTREL_STANDIN_MODEL_TOOL_ERROR"

_lock = threading.Lock()
_applied = []  # the names of each list applied, in serving order


# A built-in tool in a lower-case category, so that the registry carries
# categories in both letter cases.
@tools.tool("echo_text", "Echo text", "Returns the text it is given.", "diagnostics")
def _echo_text(store, args):
    text = args.get("text", "")
    if not isinstance(text, str):
        raise tools.ToolError("Argument \"text\" must be a string.")
    return {"text": text}


def _named(entry):
    name = entry.get("name") if isinstance(entry, dict) else None
    return name if isinstance(name, str) and name.strip() else None


def _reachable(entry):
    name = _named(entry)
    return name is not None and "fail" not in name.lower()


def _server_tools(name):
    return [
        (f"{name}.search", "Search", f"Searches what {name} offers."),
        (f"{name}.read", "Read", f"Reads one item from {name}."),
    ]


def _mcp_tools(store):
    states = store.tool_states()
    listed = []
    for entry in store.mcp_servers():
        if not _reachable(entry):
            continue
        name = _named(entry)
        for tool_name, display, description in _server_tools(name):
            listed.append({
                "name": tool_name,
                "display_name": display,
                "server": name,
                "description": description,
                "source": "mcp",
                "category": "MCP",
                "enabled": states.get(tool_name, True),
                "blocked": False,
            })
    return listed


def _registry(store):
    return {"tools": tools.registry(store)["tools"] + _mcp_tools(store)}


def _failure(entry):
    name = _named(entry)
    if name is None:
        return {"reachable": False, "error_stage": "config", "error": "The server entry has no name."}
    if entry.get("transport") == "stdio":
        return {"name": name, "reachable": False, "error_stage": "initialize",
                "error": "The server process exited before the MCP handshake (exit status 1)."}
    return {"name": name, "reachable": False, "error_stage": "connect",
            "error": "Connection refused while opening the MCP session."}


@route("GET", "/tools", first=True)
def list_tools(req):
    return _registry(req.store)


@route("POST", "/tools/settings", first=True)
def tool_settings(req):
    states = req.body.get("tools")
    if not isinstance(states, dict):
        raise HTTPError(400, "\"tools\" must be an object of tool names and true or false.")
    external = {t["name"] for t in _mcp_tools(req.store)}
    for name, enabled in states.items():
        if not isinstance(enabled, bool):
            raise HTTPError(400, f"The setting of {name} must be true or false.")
        if name in external:
            continue
        known = tools.TOOLS.get(name)
        if known is None:
            raise HTTPError(400, f"Unknown tool: {name}")
        if known.blocked_reason is not None:
            raise HTTPError(400, f"Tool is not available: {name}")
    req.store.set_tool_states(states)
    return _registry(req.store)


@route("POST", "/mcp/config", first=True)
def mcp_config(req):
    servers = req.body.get("servers")
    if not isinstance(servers, list):
        raise HTTPError(400, "\"servers\" must be a list of MCP servers.")
    req.store.set_mcp_servers(servers)
    with _lock:
        _applied.append([_named(entry) for entry in servers])
    report = []
    for entry in servers:
        if _reachable(entry):
            report.append({"name": _named(entry), "transport": entry.get("transport", ""), "reachable": True,
                           "tool_count": len(_server_tools(_named(entry)))})
        else:
            report.append(_failure(entry))
    reply = {"servers": report,
             "model_tool_count": sum(1 for t in _mcp_tools(req.store) if t["enabled"])}
    model_tool_error = os.environ.get(MODEL_TOOL_ERROR_SWITCH, "")
    if model_tool_error:
        reply["model_tool_error"] = model_tool_error
    return reply


@route("GET", "/mcp/config", first=True)
def applied_mcp_config(req):
    with _lock:
        applied = [list(names) for names in _applied]
    return {"servers": req.store.mcp_servers(), "applied": applied}
