"""Messaging channels (WhatsApp and Telegram) as a deterministic state machine.

GET /channels answers {"channels": [whatsapp, telegram], "send_enabled"};
every POST under /channels/ answers the same list after acting:

  POST /channels/permissions          {"send_enabled": bool}
  POST /channels/<name>/setup         {"node_path": text}: support installed
  POST /channels/whatsapp/connect     {"node_path": text}: "qr" with a pairing
                                      code (a real PNG data URL); the code is
                                      scanned on the QR_POLLS-th GET after it,
                                      which then reports "connected"
  POST /channels/telegram/connect     {"api_id": digits as text, "api_hash"?}:
                                      "password_required" (a hash must be sent
                                      once; later connects may leave it out)
  POST /channels/telegram/password    {"password": non-empty text}: "connected"
  POST /channels/<name>/disconnect    {} or {"forget": true}; forgetting also
                                      clears the stored settings

Nothing is paired, installed or sent: the states only move as above. The
channel settings and states are kept in the data folder, so they survive a
restart. VANTREL_STANDIN_CHANNEL_QR_POLLS sets how many polls the pairing
code stays (default 3). The API hash and the password never reach the
request log of the test hooks.
"""

import base64
import json
import os
import struct
import zlib

from .. import scripting
from ..routes import HTTPError, route
from ..store import register_schema

register_schema("""
CREATE TABLE IF NOT EXISTS channels (
    name TEXT PRIMARY KEY,
    record TEXT NOT NULL
);
""")

NAMES = ("whatsapp", "telegram")
REDACTED = "<redacted>"


def _qr_polls():
    try:
        return max(1, int(os.environ.get("VANTREL_STANDIN_CHANNEL_QR_POLLS", "3")))
    except ValueError:
        return 3


# -- the pairing code: a small, real PNG ---------------------------------------------

def _png(width, height, rows):
    """A grey-scale PNG (8 bits) of `rows`, each a bytes object of `width` pixels."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def _qr_png():
    """A QR-like pattern of 25 x 25 modules with a quiet zone of 2: three finder
    squares and a fixed pseudo-random fill."""
    size, quiet = 25, 2
    full = size + 2 * quiet
    seed = 0x5EED
    modules = [[False] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            modules[y][x] = (seed >> 16) & 1 == 1
    for ox, oy in ((0, 0), (size - 7, 0), (0, size - 7)):
        for y in range(-1, 8):
            for x in range(-1, 8):
                if not (0 <= oy + y < size and 0 <= ox + x < size):
                    continue
                ring = max(abs(x - 3), abs(y - 3))
                modules[oy + y][ox + x] = ring in (0, 1, 3) if 0 <= x <= 6 and 0 <= y <= 6 else False
    rows = []
    for y in range(full):
        row = bytearray(b"\xff" * full)
        for x in range(full):
            my, mx = y - quiet, x - quiet
            if 0 <= my < size and 0 <= mx < size and modules[my][mx]:
                row[x] = 0
        rows.append(bytes(row))
    return _png(full, full, rows)


QR_DATA_URL = "data:image/png;base64," + base64.b64encode(_qr_png()).decode("ascii")


# -- records ----------------------------------------------------------------------

def _fresh(name):
    return {"channel": name, "status": "disconnected", "detail": "Not connected",
            "support_installed": False, "settings": {}, "qr_polls": 0}


def _load(db, name):
    row = db.execute("SELECT record FROM channels WHERE name = ?", (name,)).fetchone()
    return json.loads(row["record"]) if row else _fresh(name)


def _save(db, record):
    db.execute("INSERT INTO channels (name, record) VALUES (?, ?) "
               "ON CONFLICT(name) DO UPDATE SET record = excluded.record",
               (record["channel"], json.dumps(record)))


def _send_enabled(db):
    row = db.execute("SELECT value FROM state WHERE key = 'channels_send_enabled'").fetchone()
    return bool(row and json.loads(row["value"]))


def _public(record):
    """The channel object the application reads."""
    settings = record["settings"]
    shown = {}
    if "node_path" in settings:
        shown["node_path"] = settings["node_path"]
    if record["channel"] == "telegram":
        if "api_id" in settings:
            shown["api_id"] = settings["api_id"]
        shown["has_api_hash"] = bool(settings.get("api_hash"))
    entry = {"channel": record["channel"], "status": record["status"], "detail": record["detail"],
             "support_installed": record["support_installed"], "settings": shown}
    if record["status"] == "qr":
        entry["qr_png"] = QR_DATA_URL
    return entry


def _listing(db):
    return {"channels": [_public(_load(db, name)) for name in NAMES], "send_enabled": _send_enabled(db)}


def _text(body, key):
    value = body.get(key)
    if not isinstance(value, str):
        raise HTTPError(400, f"The body needs a string \"{key}\".")
    return value


def _channel(req):
    name = req.params["name"]
    if name not in NAMES:
        raise HTTPError(404, f"Unknown channel: {name}")
    return name


# -- routes -----------------------------------------------------------------------------

@scripting.redact("/channels/telegram/connect")
def _redacted_connect(body):
    if isinstance(body, dict) and "api_hash" in body:
        return dict(body, api_hash=REDACTED)
    return body


@scripting.redact("/channels/telegram/password")
def _redacted_password(body):
    if isinstance(body, dict) and "password" in body:
        return dict(body, password=REDACTED)
    return body


@route("GET", "/channels")
def list_channels(req):
    with req.store.writing() as db:
        # A shown pairing code is scanned after a few polls.
        record = _load(db, "whatsapp")
        if record["status"] == "qr":
            record["qr_polls"] += 1
            if record["qr_polls"] >= _qr_polls():
                record.update(status="connected", detail="Linked to this backend", qr_polls=0)
            _save(db, record)
        return _listing(db)


@route("POST", "/channels/permissions")
def set_permissions(req):
    enabled = req.body.get("send_enabled")
    if not isinstance(enabled, bool):
        raise HTTPError(400, "\"send_enabled\" must be true or false.")
    with req.store.writing() as db:
        db.execute("INSERT INTO state (key, value) VALUES ('channels_send_enabled', ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value", (json.dumps(enabled),))
        return _listing(db)


@route("POST", "/channels/{name}/setup")
def setup_channel(req):
    name = _channel(req)
    node_path = _text(req.body, "node_path").strip()
    if not node_path:
        raise HTTPError(400, "Name the Node.js executable.")
    with req.store.writing() as db:
        record = _load(db, name)
        if record["status"] not in ("disconnected", "installing"):
            raise HTTPError(409, "Disconnect the channel before repairing its support.")
        record["settings"]["node_path"] = node_path
        record.update(support_installed=True, status="disconnected", detail="Channel support installed")
        _save(db, record)
        return _listing(db)


@route("POST", "/channels/{name}/connect")
def connect_channel(req):
    name = _channel(req)
    with req.store.writing() as db:
        record = _load(db, name)
        if not record["support_installed"]:
            raise HTTPError(409, "Install channel support first.")
        if name == "whatsapp":
            node_path = _text(req.body, "node_path").strip()
            if not node_path:
                raise HTTPError(400, "Name the Node.js executable.")
            record["settings"]["node_path"] = node_path
            record.update(status="qr", detail="Scan the code with WhatsApp on your phone", qr_polls=0)
        else:
            api_id = _text(req.body, "api_id").strip()
            if not api_id.isascii() or not api_id.isdigit():
                raise HTTPError(400, "The Telegram API ID must be a number.")
            api_hash = req.body.get("api_hash")
            if api_hash is not None and not isinstance(api_hash, str):
                raise HTTPError(400, "\"api_hash\" must be text.")
            if not api_hash and not record["settings"].get("api_hash"):
                raise HTTPError(400, "Enter the Telegram API hash.")
            record["settings"]["api_id"] = int(api_id)
            if api_hash:
                record["settings"]["api_hash"] = api_hash
            record.update(status="password_required", detail="Two-step verification is on for this account")
        _save(db, record)
        return _listing(db)


@route("POST", "/channels/telegram/password", first=True)
def telegram_password(req):
    password = req.body.get("password")
    if not isinstance(password, str) or not password:
        raise HTTPError(400, "Enter the two-step verification password.")
    with req.store.writing() as db:
        record = _load(db, "telegram")
        if record["status"] != "password_required":
            raise HTTPError(409, "Telegram is not waiting for a password.")
        record.update(status="connected", detail="Signed in to Telegram")
        _save(db, record)
        return _listing(db)


@route("POST", "/channels/{name}/disconnect")
def disconnect_channel(req):
    name = _channel(req)
    forget = req.body.get("forget", False)
    if not isinstance(forget, bool):
        raise HTTPError(400, "\"forget\" must be true or false.")
    with req.store.writing() as db:
        record = _load(db, name)
        record.update(status="disconnected", detail="Not connected", qr_polls=0)
        if forget:
            record["settings"] = {}
        _save(db, record)
        return _listing(db)
