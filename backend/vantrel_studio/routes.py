"""The endpoints, as one routing table.

A route is a method and a path pattern: literal segments, "{name}" for one
segment, or "{name+}" for the rest of the path (ids may hold "/"). Segments
are percent-decoded before matching. The first matching route in table order
wins, so literal routes are registered before patterned ones. A handler takes
a Request and returns a JSON object (status 200), a (status, object) pair or
a Stream; it fails by raising HTTPError.
"""

import os

from . import chat, tools
from .store import NotFound
from . import __version__

ROUTES = []


class HTTPError(Exception):
    def __init__(self, status, message, plain=False):
        super().__init__(message)
        self.status = status
        self.message = message
        self.plain = plain  # plain-text body instead of {"error": ...}


class Stream:
    """A streamed reply: `run(write)` calls write(event) once per event."""

    def __init__(self, run):
        self.run = run


class Request:
    def __init__(self, app, method, path, segments, query, body, query_items=()):
        self.app = app
        self.store = app.store
        self.method = method
        self.path = path
        self.segments = segments
        self.query = query  # the first value of each name
        self.query_items = list(query_items)  # every (name, value), in order
        self.body = body if body is not None else {}
        self.params = {}


def route(method, pattern, first=False):
    """Registers a handler; `first` puts it ahead of every route so far (an
    area's literal path that a core pattern such as "/chats/{id+}" would take)."""
    parts = [p for p in pattern.split("/")[1:]]

    def register(handler):
        if first:
            ROUTES.insert(0, (method, parts, handler))
        else:
            ROUTES.append((method, parts, handler))
        return handler
    return register


def _match(parts, segments):
    params = {}
    for i, part in enumerate(parts):
        if part.startswith("{") and part.endswith("+}"):
            if i >= len(segments):
                return None
            params[part[1:-2]] = "/".join(segments[i:])
            return params
        if i >= len(segments):
            return None
        if part.startswith("{") and part.endswith("}"):
            params[part[1:-1]] = segments[i]
        elif part != segments[i]:
            return None
    return params if len(parts) == len(segments) else None


def dispatch(request):
    path_known = False
    for method, parts, handler in ROUTES:
        params = _match(parts, request.segments)
        if params is None:
            continue
        path_known = True
        if method == request.method:
            request.params = params
            return handler(request)
    if path_known:
        raise HTTPError(405, f"Method not allowed: {request.method} {request.path}")
    raise HTTPError(404, f"Not found: {request.path}")


# -- argument helpers ---------------------------------------------------------

def _string(obj, key, what="body", required=True):
    value = obj.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or not value.strip():
        raise HTTPError(400, f"The {what} needs a non-empty string \"{key}\".")
    return value


def _bool(obj, key, default):
    value = obj.get(key, default)
    if not isinstance(value, bool):
        raise HTTPError(400, f"\"{key}\" must be true or false.")
    return value


def _query_int(query, key, minimum):
    if key not in query:
        return None
    text = query[key]
    if not text.isascii() or not text.lstrip("-").isdigit():
        raise HTTPError(400, f"\"{key}\" must be a whole number.")
    value = int(text)
    if value < minimum:
        raise HTTPError(400, f"\"{key}\" must be at least {minimum}.")
    return value


def _not_found(e):
    return HTTPError(404, str(e))


# -- status and stacks ----------------------------------------------------------

@route("GET", "/health")
def health(req):
    return {"ok": True}


def _env_flag(name):
    return os.environ.get(name, "").strip().lower() in ("1", "true", "yes", "on")


def _env_int(name, default):
    try:
        return int(os.environ.get(name, ""))
    except ValueError:
        return default


@route("GET", "/status")
def status(req):
    """The backend's health as the settings it was started with describe it;
    the chat model is the stand-in's own and always answers."""
    env = os.environ
    reranking = {"enabled": _env_flag("RAG_RERANK_ENABLED")}
    if reranking["enabled"]:
        reranking.update(model=env.get("RAG_RERANK_MODEL") or "standin-rerank",
                         provider=env.get("RAG_RERANK_PROVIDER") or "standin",
                         candidates=_env_int("RAG_RERANK_CANDIDATES", 20))
    return {
        "version": __version__,
        "database": "sqlite",
        "llm": {"model": env.get("RAG_LLM_MODEL") or chat.MODEL, "reachable": True,
                "provider": env.get("RAG_LLM_PROVIDER") or "standin", "model_listed": True},
        "embedding": {"model": env.get("RAG_EMBED_MODEL") or "hash", "dim": 256},
        "reranking": reranking,
        "extraction_mode": "off",
        "data_dir": req.store.data_dir,
        "counts": req.store.counts(),
    }


@route("GET", "/stacks")
def list_stacks(req):
    return {"stacks": [{"name": n} for n in req.store.stacks()], "active_stack": req.store.active_group()}


@route("POST", "/group")
def set_group(req):
    name = _string(req.body, "group")
    existing_only = _bool(req.body, "existing_only", False)
    try:
        created = req.store.set_group(name, existing_only)
    except NotFound as e:
        raise _not_found(e)
    return {"ok": True, "group": name, "created": created}


# -- chats ------------------------------------------------------------------------

def _chat_list(req):
    return {"chats": req.store.chats(), "active_chat_id": req.store.active_chat_id()}


@route("GET", "/chats")
def list_chats(req):
    return _chat_list(req)


@route("POST", "/chats")
def new_chat(req):
    return {"chat": req.store.create_chat()}


@route("POST", "/chats/select")
def select_chat(req):
    chat_id = _string(req.body, "id")
    try:
        session = req.store.select_chat(chat_id)
    except NotFound as e:
        raise _not_found(e)
    return {"active_chat_id": chat_id, **session}


@route("POST", "/chats/ui-state")
def save_ui_state(req):
    chat_id = _string(req.body, "id")
    if "messages" not in req.body:
        raise HTTPError(400, "The body needs \"messages\".")
    try:
        req.store.save_messages(chat_id, req.body["messages"])
    except NotFound as e:
        raise _not_found(e)
    return {"ok": True}


@route("POST", "/chats/rewind")
def rewind_chat(req):
    index = req.body.get("message_index")
    if isinstance(index, bool) or not isinstance(index, int) or index < 0:
        raise HTTPError(400, "\"message_index\" must be a whole number of at least 0.")
    try:
        return req.store.rewind_active_chat(index)
    except NotFound as e:
        raise HTTPError(409, str(e))
    except ValueError as e:
        raise HTTPError(400, str(e))


@route("GET", "/chats/{id+}")
def chat_session(req):
    try:
        summary = req.store.chat(req.params["id"])
        return {"chat": summary, **req.store.session(req.params["id"])}
    except NotFound as e:
        raise _not_found(e)


@route("DELETE", "/chats/{id+}")
def delete_chat(req):
    try:
        req.store.delete_chat(req.params["id"])
    except NotFound as e:
        raise _not_found(e)
    return _chat_list(req)


@route("POST", "/chat")
def chat_turn(req):
    # Failures before streaming are plain text: the application shows the body as it comes.
    text = req.body.get("text")
    if not isinstance(text, str) or not text.strip():
        raise HTTPError(400, "The message text is empty.", plain=True)
    try:
        turn = req.app.turns.begin(text.strip())
    except chat.ChatBusy as e:
        raise HTTPError(409, str(e), plain=True)
    return Stream(turn.run)


@route("POST", "/chat/stop")
def stop_chat(req):
    return {"ok": True, "stopping": req.app.turns.stop()}


@route("GET", "/token-usage")
def token_usage(req):
    chat_id = req.query.get("chat_id")
    snapshot = chat.usage_snapshot(req.store.usage_rows(chat_id))
    if chat_id is not None:
        snapshot["chat_id"] = chat_id
    return snapshot


# -- saved Plays ------------------------------------------------------------

@route("GET", "/plays/programs")
def list_programs(req):
    group = req.query.get("group_id")
    if group is None or not group.strip():
        raise HTTPError(400, "The query needs a non-empty \"group_id\".")
    limit = _query_int(req.query, "limit", 1)
    offset = _query_int(req.query, "offset", 0) or 0
    programs, total = req.store.programs(group, limit, offset)
    return {"programs": programs, "total": total}


def _program_fields(req):
    name = _string(req.body, "name").strip()
    source = req.body.get("source")
    if not isinstance(source, str):
        raise HTTPError(400, "The body needs a string \"source\".")
    return _string(req.body, "group_id"), name, source


@route("POST", "/plays/programs")
def create_program(req):
    group, name, source = _program_fields(req)
    return {"program": req.store.save_program(group, name, source)}


@route("POST", "/plays/programs/{id+}")
def update_program(req):
    group, name, source = _program_fields(req)
    try:
        return {"program": req.store.save_program(group, name, source, req.params["id"])}
    except NotFound as e:
        raise _not_found(e)


@route("DELETE", "/plays/programs/{id+}")
def delete_program(req):
    group = _string(req.body, "group_id")
    try:
        req.store.delete_program(group, req.params["id"])
    except NotFound as e:
        raise _not_found(e)
    return {"ok": True}


# -- tools (the tool registry and the MCP list: areas/mcp_tools.py) ----

@route("POST", "/tool")
def call_tool(req):
    name = _string(req.body, "name")
    arguments = req.body.get("arguments", {})
    if not isinstance(arguments, dict):
        raise HTTPError(400, "\"arguments\" must be an object.")
    return tools.call(req.store, name, arguments)


# The workspace areas' own modules register after the core routes.
from . import areas  # noqa: E402,F401
