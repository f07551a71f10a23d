"""Chat files: the documents attached to each chat and its working folder.

GET "/chat/files" answers the files of the chat named by "?chat_id=", or,
without one, of the active chat (made when there is none), and then also
names that chat in "chat_id". POST "/chat/files" changes one chat's files:

  {"action": "attach", "chat_id", "name", "content_base64"}
  {"action": "detach", "chat_id", "attachment_id"}
  {"action": "folder", "chat_id", "path": absolute folder, "read_only": bool}
  {"action": "folder", "chat_id", "path": null}      removes the folder

Every answer holds "attachments" (id, name, size, truncated) and "folder"
({"path", "read_only"} or null). An attachment keeps its text only: the bytes
read as UTF-8 (undecodable bytes replaced), cut at TEXT_LIMIT characters,
which marks it "truncated".
"""

import base64
import binascii
import json
import os

from .. import routes
from ..routes import HTTPError
from ..store import NotFound, new_id, register_schema

register_schema("""
CREATE TABLE IF NOT EXISTS chat_attachments (
    id TEXT PRIMARY KEY,
    chat_id TEXT NOT NULL,
    name TEXT NOT NULL,
    size INTEGER NOT NULL,
    text TEXT NOT NULL,
    truncated INTEGER NOT NULL,
    seq INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS chat_folders (
    chat_id TEXT PRIMARY KEY,
    path TEXT NOT NULL,
    read_only INTEGER NOT NULL
);
""")

TEXT_LIMIT = 20000  # characters of text kept per attachment
SIZE_LIMIT = 10 * 1024 * 1024  # bytes per attachment


def _files(store, chat_id):
    with store.reading() as db:
        rows = db.execute("SELECT * FROM chat_attachments WHERE chat_id = ? ORDER BY seq", (chat_id,)).fetchall()
        folder = db.execute("SELECT * FROM chat_folders WHERE chat_id = ?", (chat_id,)).fetchone()
    return {
        "attachments": [{"id": r["id"], "name": r["name"], "size": r["size"], "truncated": bool(r["truncated"])}
                        for r in rows],
        "folder": None if folder is None else {"path": folder["path"], "read_only": bool(folder["read_only"])},
    }


def _known_chat(store, chat_id):
    try:
        store.chat(chat_id)
    except NotFound as e:
        raise HTTPError(404, str(e))


@routes.route("GET", "/chat/files")
def chat_files(req):
    chat_id = req.query.get("chat_id")
    if chat_id is None:
        chat_id = req.store.ensure_active_chat()["id"]
        return {"chat_id": chat_id, **_files(req.store, chat_id)}
    _known_chat(req.store, chat_id)
    return _files(req.store, chat_id)


def _attach(store, chat_id, body):
    name = routes._string(body, "name")
    encoded = body.get("content_base64")
    if not isinstance(encoded, str):
        raise HTTPError(400, "The body needs a string \"content_base64\".")
    try:
        content = base64.b64decode(encoded, validate=True)
    except (binascii.Error, ValueError):
        raise HTTPError(400, "\"content_base64\" is not valid Base64.")
    if len(content) > SIZE_LIMIT:
        raise HTTPError(413, "Each attachment must be 10 MB or smaller.")
    text = content.decode("utf-8", errors="replace")
    truncated = len(text) > TEXT_LIMIT
    with store.writing() as db:
        seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM chat_attachments").fetchone()["n"]
        db.execute("INSERT INTO chat_attachments (id, chat_id, name, size, text, truncated, seq) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   (new_id(), chat_id, name, len(content), text[:TEXT_LIMIT], int(truncated), seq))


def _detach(store, chat_id, body):
    if "attachment_id" not in body:
        raise HTTPError(400, "The body needs \"attachment_id\".")
    attachment_id = body["attachment_id"]
    if not isinstance(attachment_id, str):
        raise HTTPError(404, f"Attachment not found: {json.dumps(attachment_id)}")
    with store.writing() as db:
        cur = db.execute("DELETE FROM chat_attachments WHERE id = ? AND chat_id = ?", (attachment_id, chat_id))
        if cur.rowcount == 0:
            raise HTTPError(404, f"Attachment not found: {attachment_id}")


def _folder(store, chat_id, body):
    if "path" not in body:
        raise HTTPError(400, "The body needs \"path\" (a folder, or null to remove it).")
    path = body["path"]
    if path is None:
        with store.writing() as db:
            db.execute("DELETE FROM chat_folders WHERE chat_id = ?", (chat_id,))
        return
    if not isinstance(path, str) or not os.path.isabs(path):
        raise HTTPError(400, "\"path\" must be an absolute folder path or null.")
    read_only = body.get("read_only")
    if not isinstance(read_only, bool):
        raise HTTPError(400, "\"read_only\" must be true or false.")
    if not os.path.isdir(path):
        raise HTTPError(400, f"Folder not found: {path}")
    with store.writing() as db:
        db.execute("INSERT INTO chat_folders (chat_id, path, read_only) VALUES (?, ?, ?) "
                   "ON CONFLICT(chat_id) DO UPDATE SET path = excluded.path, read_only = excluded.read_only",
                   (chat_id, path, int(read_only)))


ACTIONS = {"attach": _attach, "detach": _detach, "folder": _folder}


@routes.route("POST", "/chat/files")
def change_chat_files(req):
    chat_id = routes._string(req.body, "chat_id")
    action = ACTIONS.get(req.body.get("action"))
    if action is None:
        raise HTTPError(400, "\"action\" must be \"attach\", \"detach\" or \"folder\".")
    _known_chat(req.store, chat_id)
    action(req.store, chat_id, req.body)
    return _files(req.store, chat_id)
