"""Community package imports, per stack.

Routes:
  POST /community/import/preflight {"tools": [name, ...]} answers
      {"ok": true, "tools": [...]} when every named tool exists and is
      enabled, else 400 with the first tool that is missing or switched off.
  POST /community/import/script {"name", "description", "code",
      "run_command", "timeout", "group_id"} saves a Script of that stack
      without enabling it (an imported Script is never runnable until the
      user turns it on) and answers {"script_id", "script"}. The code may be
      empty; the run command must not be blank; the time-out is a whole
      number of seconds from 1 to 3600.

The other calls of an install are the workspace's own tools ("add_memory",
"save_flow", "create_block", "update_block") and POST /plays/programs; its
rollback uses "delete_episode", "delete_flow", "delete_script" and the two
DELETE routes of Blocks and Play programs.
"""

from .. import routes
from ..store import new_id, now_iso
from ..tools import TOOLS
from . import scripts

MAX_TIMEOUT = 3600


@routes.route("POST", "/community/import/preflight")
def _preflight(req):
    names = (req.body or {}).get("tools")
    if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
        raise routes.HTTPError(400, "The body needs \"tools\", a list of tool names.")
    states = req.store.tool_states()
    for name in names:
        known = TOOLS.get(name)
        if known is None:
            raise routes.HTTPError(400, f"This workspace has no tool named {name}.")
        if known.blocked_reason is not None or not states.get(name, True):
            raise routes.HTTPError(400, f"The tool {name} is switched off in this workspace.")
    return {"ok": True, "tools": names}


@routes.route("POST", "/community/import/script")
def _import_script(req):
    body = req.body or {}
    group = routes._string(body, "group_id")
    name = routes._string(body, "name")
    code = body.get("code")
    if not isinstance(code, str):
        raise routes.HTTPError(400, "The body needs a string \"code\".")
    description = body.get("description", "")
    if not isinstance(description, str):
        raise routes.HTTPError(400, "\"description\" must be a string.")
    run_command = body.get("run_command")
    if not isinstance(run_command, str) or not run_command.strip():
        raise routes.HTTPError(400, "The body needs a non-empty \"run_command\".")
    timeout = body.get("timeout")
    if (isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or timeout != int(timeout)
            or not 1 <= timeout <= MAX_TIMEOUT):
        raise routes.HTTPError(400, f"\"timeout\" must be a whole number of seconds from 1 to {MAX_TIMEOUT}.")
    script_id = new_id()
    stamp = now_iso()
    record = {"name": name, "description": description, "code": code, "run_command": run_command,
              "timeout": int(timeout), "script_id": script_id, "enabled": False, "example": False,
              "group_id": group, "created_at": stamp, "updated_at": stamp}
    with req.store.writing() as db:
        scripts._ensure_scripts(req.store, db, group)
        scripts._insert(req.store, db, group, script_id, record)
    return {"script_id": script_id, "script": record}
