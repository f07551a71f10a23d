"""A hostile backend, for testing how the application takes broken and
oversized replies (VANTREL_STANDIN_SPOIL=<profile>).

Every request that reads data (GET, and POST /tool and POST /chat) is served
as usual and its reply is then spoiled; other requests are left alone, so
that the application can still start, select a stack and save.

  html      a 200 reply whose body is an HTML page instead of JSON (/chat too)
  empty     a 200 reply with an empty body
  error     a 502 reply whose body is a proxy's HTML error page
  huge      the first record of every list (a made-up one where the list was
            empty; every string of an object reply without lists) has its
            string members made VANTREL_STANDIN_SPOIL_SIZE characters long
            (default 10 MB)
  records   every list of records holds VANTREL_STANDIN_SPOIL_RECORDS records
            (default 100,000): copies of its first, their ids made distinct,
            or made-up records where the list was empty

The chat stream is spoiled by "html", "empty" and "error" only.
VANTREL_STANDIN_SPOIL_ONLY=<list> limits the spoiling to the requests named in
the comma-separated list: a path ("/stacks", no query) or "tool:<name>".
"""

import json

HTML_PAGE = (
    "<!DOCTYPE html>\n<html><head><title>Sign in to the network</title>"
    "<style>body { font: 14px sans-serif }</style></head>"
    "<body><h1>Sign in to the network</h1><p>You must sign in before you can use this network.</p>"
    "<script>window.location = '/login';</script></body></html>\n"
)

ERROR_PAGE = (
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n"
    "<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>proxy</center>\r\n</body>\r\n</html>\r\n"
)

PROFILES = ("html", "empty", "error", "huge", "records")

DEFAULT_SIZE = 10 * 1024 * 1024
DEFAULT_RECORDS = 100_000

# Members that name a record: kept short and made distinct, never inflated.
_ID_KEYS = ("id", "type", "status", "state", "role", "kind", "content_type", "group_id", "created_at",
            "updated_at", "started_at", "completed_at")


def _is_id_key(key):
    return key in _ID_KEYS or key.endswith("_id") or key.endswith("_at")


def _made_up(n):
    """A record for an empty list, with the members most screens read."""
    return {"id": f"record-{n}", "name": f"Record {n}", "title": f"Record {n}", "content": f"Content {n}",
            "description": f"Description {n}", "scope": f"Scope {n}", "summary": f"Summary {n}",
            "fact": f"Fact {n}", "episode_id": f"episode-{n}", "flow_id": f"flow-{n}",
            "block_id": f"block-{n}", "script_id": f"script-{n}", "purpose": "Purpose", "procedure": "Steps",
            "enabled": True, "version": 1}


class Spoiler:
    def __init__(self, profile, size=DEFAULT_SIZE, records=DEFAULT_RECORDS, only=None):
        if profile not in PROFILES:
            raise ValueError(f"Unknown spoil profile: {profile}")
        self.profile = profile
        self.size = size
        self.records = records
        self.only = set(only) if only else None

    @classmethod
    def from_env(cls, env):
        profile = env.get("VANTREL_STANDIN_SPOIL")
        if not profile:
            return None
        only = [item.strip() for item in (env.get("VANTREL_STANDIN_SPOIL_ONLY") or "").split(",") if item.strip()]
        return cls(profile, int(env.get("VANTREL_STANDIN_SPOIL_SIZE") or DEFAULT_SIZE),
                   int(env.get("VANTREL_STANDIN_SPOIL_RECORDS") or DEFAULT_RECORDS), only)

    def reads(self, method, path, body=None):
        if not (method == "GET" or (method == "POST" and path in ("/tool", "/chat"))):
            return False
        if self.only is None:
            return True
        if path == "/tool":
            return isinstance(body, dict) and f"tool:{body.get('name')}" in self.only
        return path in self.only

    def raw_reply(self, method, path, body=None):
        """(status, body bytes, content type) in place of the reply, or None."""
        if not self.reads(method, path, body):
            return None
        if self.profile == "html":
            return 200, HTML_PAGE.encode("utf-8"), "text/html; charset=utf-8"
        if self.profile == "empty":
            return 200, b"", "application/json"
        if self.profile == "error":
            return 502, ERROR_PAGE.encode("utf-8"), "text/html"
        return None

    def reply(self, method, path, body, reply):
        """The served JSON reply, spoiled."""
        if not self.reads(method, path, body) or path == "/chat" or not isinstance(reply, dict):
            return reply
        if self.profile == "huge":
            return self._inflated(reply)
        if self.profile == "records":
            return self._multiplied(reply)
        return reply

    # -- huge strings ----------------------------------------------------------

    def _long(self, text):
        return text + "x" * max(0, self.size - len(text))

    def _inflate_record(self, record):
        return {k: (self._long(v) if isinstance(v, str) and not _is_id_key(k) else v) for k, v in record.items()}

    def _inflated(self, reply):
        lists = {k: v for k, v in reply.items() if isinstance(v, list)}
        if not lists:
            return self._inflate_record(reply)
        out = dict(reply)
        for key, items in lists.items():
            if not items:
                out[key] = [self._inflate_record(_made_up(0))]
            elif isinstance(items[0], dict):
                # A built-in default record ("is_default") is one a screen
                # never lists: the first other record is inflated, or one more.
                index = next((i for i, r in enumerate(items)
                              if isinstance(r, dict) and r.get("is_default") is not True), None)
                if index is None:
                    out[key] = items + [self._inflate_record(_made_up(0))]
                else:
                    out[key] = items[:index] + [self._inflate_record(items[index])] + items[index + 1:]
            elif items and isinstance(items[0], str):
                out[key] = [self._long(items[0])] + items[1:]
        return out

    # -- many records ------------------------------------------------------------

    def _copy(self, record, n):
        copy = dict(record)
        if copy.get("is_default") is True:
            copy["is_default"] = False  # there is one built-in default, not many
        for k, v in record.items():
            if isinstance(v, str) and (k == "id" or k.endswith("_id")) and k != "group_id":
                copy[k] = f"{v}-{n}"
            elif k in ("name", "title") and isinstance(v, str):
                copy[k] = f"{v} {n}"
        return copy

    def _multiplied(self, reply):
        out = dict(reply)
        for key, items in reply.items():
            if not isinstance(items, list) or (items and not isinstance(items[0], (dict, str))):
                continue
            if items and isinstance(items[0], str):
                out[key] = [f"{items[0]} {n}" if n else items[0] for n in range(self.records)]
            elif items:
                out[key] = [items[0]] + [self._copy(items[0], n) for n in range(1, self.records)]
            else:
                out[key] = [_made_up(n) for n in range(self.records)]
        return out


def encode(reply):
    return json.dumps(reply, ensure_ascii=False, allow_nan=False).encode("utf-8")
