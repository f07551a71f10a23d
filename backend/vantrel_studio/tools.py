"""Tools reachable through POST /tool and from chat turns.

A tool is a function taking (store, arguments) and returning a JSON object;
it fails by raising ToolError, which the caller turns into {"error": text}.
Register new tools with the @tool decorator.
"""

from .store import MAIN_STACK, NotFound


class ToolError(Exception):
    pass


class Tool:
    def __init__(self, name, handler, display_name, description, category, blocked_reason=None):
        self.name = name
        self.handler = handler
        self.display_name = display_name
        self.description = description
        self.category = category
        self.blocked_reason = blocked_reason


TOOLS = {}


def tool(name, display_name, description, category="Other", blocked_reason=None):
    def register(handler):
        TOOLS[name] = Tool(name, handler, display_name, description, category, blocked_reason)
        return handler
    return register


def registry(store):
    """The tool list as GET /tools and POST /tools/settings report it."""
    states = store.tool_states()
    listed = []
    for t in TOOLS.values():
        entry = {
            "name": t.name,
            "display_name": t.display_name,
            "server": "",
            "description": t.description,
            "source": "vantrelstudio",
            "category": t.category,
            "enabled": states.get(t.name, True) and t.blocked_reason is None,
            "blocked": t.blocked_reason is not None,
        }
        if t.blocked_reason is not None:
            entry["availability_reason"] = t.blocked_reason
        listed.append(entry)
    return {"tools": listed}


def call(store, name, arguments):
    """Runs one tool; failures come back as {"error": text}, as the tool endpoint answers them."""
    t = TOOLS.get(name)
    if t is None:
        return {"error": f"Unknown tool: {name}"}
    if t.blocked_reason is not None:
        return {"error": f"Tool is not available: {name}. {t.blocked_reason}"}
    if not store.tool_states().get(name, True):
        return {"error": f"Tool is disabled: {name}"}
    try:
        return t.handler(store, arguments)
    except ToolError as e:
        return {"error": str(e)}
    except NotFound as e:
        return {"error": str(e)}


# -- argument helpers ---------------------------------------------------------

def _string(args, key, default=None, required=False):
    value = args.get(key, default)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (required and not value.strip()):
        raise ToolError(f"Argument \"{key}\" must be a non-empty string." if required
                        else f"Argument \"{key}\" must be a string.")
    return value


def _count(args, key, default):
    value = args.get(key, default)
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value != int(value) or value < 0:
        raise ToolError(f"Argument \"{key}\" must be a whole number of at least 0.")
    return int(value)


def _group(store, args):
    return _string(args, "group_id", store.active_group() or MAIN_STACK, required=True)


def _string_list(args, key):
    value = args.get(key, [])
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise ToolError(f"Argument \"{key}\" must be a list of strings.")
    return value


# -- the tools ------------------------------------------------------------------

@tool("list_stacks", "List stacks", "Lists the memory stacks and tells which one is active.", "Memory")
def _list_stacks(store, args):
    return {"stacks": [{"name": n} for n in store.stacks()], "active_stack": store.active_group()}


@tool("web_fetch", "Fetch web page", "Fetches a web page.", "Web",
      blocked_reason="The stand-in backend has no network access.")
def _web_fetch(store, args):  # never runs: the tool is blocked
    raise ToolError("Tool is not available: web_fetch")
