"""Block model profiles: named model configurations a Block may name.

Profiles belong to the backend as a whole (no stack). A profile record is
{"id", "name", "api", "model", "base_url", "has_api_key", "timeout",
"max_tokens", "context_tokens", "temperature", "thinking"}; the built-in
default is listed first with "is_default" true and cannot be changed.

Routes:
  GET  /block-model-profiles         {"profiles": [record, ...]}
  POST /block-model-profiles         {"name", "model", "api", "base_url",
       "api_key", "timeout", "max_tokens", "context_tokens", "temperature"}
       as strings, "clear_api_key" and "thinking" as booleans, "id" only to
       update. A non-empty "api_key" sets the key; an empty one keeps it
       unless "clear_api_key" is true. Answers {"ok": true, "id"}.
  POST /block-model-profiles/delete  {"id"}

A key is never kept, echoed or logged: the stand-in only remembers that the
profile has one, and the request log of the test hooks shows a typed key as
"<redacted>" (an empty one stays empty, so a test can see that none was sent).

Seed (VANTREL_STANDIN_SEED): {"block_model_profiles": [record, ...]}, each
record stored as given (a seeded "has_api_key" stands for a key).
"""

import json
import math

from .. import routes, scripting
from ..store import new_id, register_schema, register_seeder

register_schema("""
CREATE TABLE IF NOT EXISTS block_model_profiles (
    id TEXT PRIMARY KEY,
    record TEXT NOT NULL,
    seq INTEGER NOT NULL
);
""")

DEFAULT_ID = "default"
DEFAULT_PROFILE = {
    "id": DEFAULT_ID,
    "name": "Default — Chat model",
    "api": "openai",
    "model": "",
    "base_url": "",
    "has_api_key": False,
    "timeout": 180,
    "max_tokens": 2048,
    "context_tokens": 32768,
    "temperature": 0.1,
    "thinking": False,
    "is_default": True,
}
PROVIDERS = ("openai", "anthropic", "gemini")
REDACTED = "<redacted>"


def _rows(db):
    return [json.loads(row["record"]) for row in
            db.execute("SELECT record FROM block_model_profiles ORDER BY seq")]


def _insert(db, profile_id, record):
    seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 FROM block_model_profiles").fetchone()[0]
    db.execute("INSERT INTO block_model_profiles (id, record, seq) VALUES (?, ?, ?)",
               (profile_id, json.dumps(record), seq))


def profile_name(store, profile_id):
    """The stored profile's name, or None when there is no such profile."""
    with store.reading() as db:
        row = db.execute("SELECT record FROM block_model_profiles WHERE id = ?", (profile_id,)).fetchone()
    if row is None:
        return None
    name = json.loads(row["record"]).get("name")
    return name if isinstance(name, str) else None


def _text(body, key):
    value = body.get(key, "")
    if not isinstance(value, str):
        raise routes.HTTPError(400, f"\"{key}\" must be a string.")
    return value


def _number(body, key, label, integer, low, high):
    text = _text(body, key).strip()
    try:
        value = int(text) if integer else float(text)
    except ValueError:
        raise routes.HTTPError(400, f"{label} must be a {'whole ' if integer else ''}number.") from None
    if not math.isfinite(value) or value < low or value > high:
        raise routes.HTTPError(400, f"{label} must be between {low} and {high}.")
    return value


@scripting.redact("/block-model-profiles")
def _redacted(body):
    if not isinstance(body, dict):
        return body
    kept = dict(body)
    if "api_key" in kept and kept["api_key"] != "":
        kept["api_key"] = REDACTED
    return kept


@routes.route("GET", "/block-model-profiles")
def _list(req):
    with req.store.reading() as db:
        return {"profiles": [DEFAULT_PROFILE] + _rows(db)}


@routes.route("POST", "/block-model-profiles")
def _save(req):
    body = req.body
    name = _text(body, "name").strip()
    model = _text(body, "model").strip()
    api = _text(body, "api")
    if not name:
        raise routes.HTTPError(400, "A profile needs a name.")
    if not model:
        raise routes.HTTPError(400, "A profile needs a model ID.")
    if api not in PROVIDERS:
        raise routes.HTTPError(400, f"Unknown provider: {api}")
    for flag in ("clear_api_key", "thinking"):
        if not isinstance(body.get(flag, False), bool):
            raise routes.HTTPError(400, f"\"{flag}\" must be a boolean.")
    fields = {
        "name": name,
        "api": api,
        "model": model,
        "base_url": _text(body, "base_url").strip(),
        "timeout": _number(body, "timeout", "Timeout", False, 1, 3600),
        "max_tokens": _number(body, "max_tokens", "Max output tokens", True, 1, 1_000_000),
        "context_tokens": _number(body, "context_tokens", "Context window", True, 256, 10_000_000),
        "temperature": _number(body, "temperature", "Temperature", False, 0, 2),
        "thinking": body.get("thinking", False),
    }
    key_given = _text(body, "api_key") != ""
    profile_id = body.get("id")
    with req.store.writing() as db:
        if profile_id is None:
            profile_id = new_id()
            record = {"id": profile_id, **fields, "has_api_key": key_given}
            _insert(db, profile_id, record)
            return {"ok": True, "id": profile_id}
        if not isinstance(profile_id, str):
            raise routes.HTTPError(400, "\"id\" must be a string.")
        if profile_id == DEFAULT_ID:
            raise routes.HTTPError(400, "The built-in profile cannot be changed.")
        row = db.execute("SELECT record FROM block_model_profiles WHERE id = ?", (profile_id,)).fetchone()
        if row is None:
            raise routes.HTTPError(404, f"Profile not found: {profile_id}")
        record = json.loads(row["record"])
        has_key = record.get("has_api_key") is True
        if key_given:
            has_key = True
        elif body.get("clear_api_key", False):
            has_key = False
        record.update(fields)
        record["has_api_key"] = has_key
        db.execute("UPDATE block_model_profiles SET record = ? WHERE id = ?", (json.dumps(record), profile_id))
    return {"ok": True, "id": profile_id}


@routes.route("POST", "/block-model-profiles/delete")
def _delete(req):
    profile_id = req.body.get("id")
    if not isinstance(profile_id, str):
        raise routes.HTTPError(400, "\"id\" must be a string.")
    if profile_id == DEFAULT_ID:
        raise routes.HTTPError(400, "The built-in profile cannot be deleted.")
    with req.store.writing() as db:
        if db.execute("DELETE FROM block_model_profiles WHERE id = ?", (profile_id,)).rowcount == 0:
            raise routes.HTTPError(404, f"Profile not found: {profile_id}")
    return {"ok": True}


def _seed(store, seed):
    records = seed.get("block_model_profiles") or []
    with store.writing() as db:
        for record in records:
            if not isinstance(record, dict):
                raise ValueError("The seeded Block model profiles are not all objects.")
            profile_id = record.get("id")
            _insert(db, profile_id if isinstance(profile_id, str) else new_id(), record)


register_seeder(_seed)
