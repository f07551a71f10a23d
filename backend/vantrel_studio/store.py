"""SQLite storage of the stand-in backend.

One connection shared by all request threads, guarded by a lock; every
statement is parameterised. JSON-shaped data (messages, run logs, records)
is kept as JSON text so that whatever the application saves comes back
unchanged.
"""

import contextlib
import json
import os
import sqlite3
import threading
import time
import uuid

MAIN_STACK = "main"
NEW_CHAT_TITLE = "New Chat"

_SCHEMA = """
CREATE TABLE IF NOT EXISTS state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS stacks (
    name TEXT PRIMARY KEY,
    seq INTEGER NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS chats (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    seq INTEGER NOT NULL,
    messages TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS chat_logs (
    chat_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    log TEXT NOT NULL,
    PRIMARY KEY (chat_id, position)
);
CREATE TABLE IF NOT EXISTS token_usage (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    chat_id TEXT NOT NULL,
    model TEXT NOT NULL,
    stage TEXT NOT NULL,
    input_tokens INTEGER NOT NULL,
    output_tokens INTEGER NOT NULL,
    prompt_seconds REAL NOT NULL,
    generation_seconds REAL NOT NULL,
    created_at TEXT NOT NULL,
    turn_id TEXT
);
CREATE TABLE IF NOT EXISTS plays_programs (
    id TEXT PRIMARY KEY,
    group_id TEXT NOT NULL,
    name TEXT NOT NULL,
    source TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    seq INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tool_states (
    name TEXT PRIMARY KEY,
    enabled INTEGER NOT NULL
);
"""

# Areas of the workspace kept in modules of their own (vantrel_studio/areas)
# add their tables here with register_schema(); all are made at start.
SCHEMAS = [_SCHEMA]


def register_schema(sql):
    SCHEMAS.append(sql)


# Areas that take seed data register a function (store, seed) here; see Store.seed.
SEEDERS = []


def register_seeder(seeder):
    SEEDERS.append(seeder)


# Areas whose records clearing a stack removes register a function (db, group)
# here; it runs inside the clearing transaction (see areas/stacks.py).
CLEARERS = []


def register_clearer(clearer):
    CLEARERS.append(clearer)
    return clearer


def now_iso():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


def new_id():
    return str(uuid.uuid4())


class NotFound(Exception):
    """A record named by the request does not exist."""


class Store:
    DB_NAME = "standin.sqlite3"

    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.path = os.path.join(data_dir, self.DB_NAME)
        self._lock = threading.RLock()
        self._db = sqlite3.connect(self.path, check_same_thread=False, isolation_level=None)
        self._db.row_factory = sqlite3.Row
        with self._lock:
            # One transaction for every table: each CREATE committed alone
            # costs a sync of the database file.
            self._db.executescript("BEGIN;\n" + "\n".join(SCHEMAS) + "\nCOMMIT;")
            columns = {r["name"] for r in self._db.execute("PRAGMA table_info(token_usage)").fetchall()}
            if "turn_id" not in columns:  # a data folder from before turns had several stages
                self._db.execute("ALTER TABLE token_usage ADD COLUMN turn_id TEXT")
            self._ensure_stack(MAIN_STACK)
            if self._get_state("active_group") is None:
                self._set_state("active_group", MAIN_STACK)

    def close(self):
        with self._lock:
            self._db.close()

    def seed(self, data):
        """Hands the seed object to every area's seeder, once per data folder."""
        with self._lock, self._transaction():
            if self._get_state("seeded"):
                return
            for seeder in SEEDERS:
                seeder(self, data)
            self._set_state("seeded", True)

    # -- for the areas' own tables (vantrel_studio/areas) ----------------------

    @contextlib.contextmanager
    def reading(self):
        """The connection, under the store's lock."""
        with self._lock:
            yield self._db

    @contextlib.contextmanager
    def writing(self):
        """The connection, under the store's lock and in one transaction."""
        with self._lock, self._transaction():
            yield self._db

    # -- helpers (callers hold the lock) -----------------------------------

    def _transaction(self):
        return _Transaction(self)

    def _get_state(self, key):
        row = self._db.execute("SELECT value FROM state WHERE key = ?", (key,)).fetchone()
        return None if row is None else json.loads(row["value"])

    def _set_state(self, key, value):
        self._db.execute(
            "INSERT INTO state (key, value) VALUES (?, ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            (key, json.dumps(value)))

    def _next_seq(self, table):
        # Table names come from this module only, never from a request.
        row = self._db.execute(f"SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM {table}").fetchone()
        return row["n"]

    def _ensure_stack(self, name):
        exists = self._db.execute("SELECT 1 FROM stacks WHERE name = ?", (name,)).fetchone()
        if exists:
            return False
        self._db.execute("INSERT INTO stacks (name, seq, created_at) VALUES (?, ?, ?)",
                         (name, self._next_seq("stacks"), now_iso()))
        return True

    @staticmethod
    def _summary(row):
        return {"id": row["id"], "title": row["title"],
                "created_at": row["created_at"], "updated_at": row["updated_at"]}

    # -- stacks --------------------------------------------------------------

    def stacks(self):
        with self._lock:
            rows = self._db.execute(
                "SELECT name FROM stacks ORDER BY name = ? DESC, seq", (MAIN_STACK,)).fetchall()
            return [r["name"] for r in rows]

    def stack_exists(self, name):
        with self._lock:
            return self._db.execute("SELECT 1 FROM stacks WHERE name = ?", (name,)).fetchone() is not None

    def ensure_stack(self, name):
        with self._lock:
            return self._ensure_stack(name)

    def active_group(self):
        with self._lock:
            return self._get_state("active_group") or MAIN_STACK

    def set_group(self, name, existing_only):
        """Makes `name` the active stack; returns whether it was created."""
        with self._lock, self._transaction():
            exists = self._db.execute("SELECT 1 FROM stacks WHERE name = ?", (name,)).fetchone()
            if not exists and existing_only:
                raise NotFound(f"Stack not found: {name}")
            created = self._ensure_stack(name)
            self._set_state("active_group", name)
            return created

    # -- chats ---------------------------------------------------------------

    def chats(self):
        with self._lock:
            rows = self._db.execute("SELECT * FROM chats ORDER BY seq DESC").fetchall()
            return [self._summary(r) for r in rows]

    def active_chat_id(self):
        with self._lock:
            return self._get_state("active_chat_id")

    def chat(self, chat_id):
        with self._lock:
            row = self._db.execute("SELECT * FROM chats WHERE id = ?", (chat_id,)).fetchone()
            if row is None:
                raise NotFound(f"Chat not found: {chat_id}")
            return self._summary(row)

    def create_chat(self):
        with self._lock, self._transaction():
            return self._create_chat()

    def _create_chat(self):
        stamp = now_iso()
        chat_id = new_id()
        self._db.execute(
            "INSERT INTO chats (id, title, created_at, updated_at, seq, messages) VALUES (?, ?, ?, ?, ?, ?)",
            (chat_id, NEW_CHAT_TITLE, stamp, stamp, self._next_seq("chats"), "[]"))
        self._set_state("active_chat_id", chat_id)
        return {"id": chat_id, "title": NEW_CHAT_TITLE, "created_at": stamp, "updated_at": stamp}

    def ensure_active_chat(self):
        """The active chat's summary; a new chat when none is active."""
        with self._lock, self._transaction():
            chat_id = self._get_state("active_chat_id")
            if chat_id is not None:
                row = self._db.execute("SELECT * FROM chats WHERE id = ?", (chat_id,)).fetchone()
                if row is not None:
                    return self._summary(row)
            return self._create_chat()

    def session(self, chat_id):
        """Messages and run logs of one chat."""
        with self._lock:
            row = self._db.execute("SELECT messages FROM chats WHERE id = ?", (chat_id,)).fetchone()
            if row is None:
                raise NotFound(f"Chat not found: {chat_id}")
            logs = self._db.execute(
                "SELECT log FROM chat_logs WHERE chat_id = ? ORDER BY position", (chat_id,)).fetchall()
            return {"messages": json.loads(row["messages"]), "logs": [json.loads(r["log"]) for r in logs]}

    def select_chat(self, chat_id):
        with self._lock, self._transaction():
            if self._db.execute("SELECT 1 FROM chats WHERE id = ?", (chat_id,)).fetchone() is None:
                raise NotFound(f"Chat not found: {chat_id}")
            self._set_state("active_chat_id", chat_id)
        return self.session(chat_id)

    def delete_chat(self, chat_id):
        """Deletes a chat; when it was active, the most recent other chat becomes active."""
        with self._lock, self._transaction():
            cur = self._db.execute("DELETE FROM chats WHERE id = ?", (chat_id,))
            if cur.rowcount == 0:
                raise NotFound(f"Chat not found: {chat_id}")
            self._db.execute("DELETE FROM chat_logs WHERE chat_id = ?", (chat_id,))
            if self._get_state("active_chat_id") == chat_id:
                row = self._db.execute("SELECT id FROM chats ORDER BY seq DESC LIMIT 1").fetchone()
                self._set_state("active_chat_id", None if row is None else row["id"])

    def retitle_chat(self, chat_id, title):
        with self._lock:
            stamp = now_iso()
            self._db.execute("UPDATE chats SET title = ?, updated_at = ? WHERE id = ?", (title, stamp, chat_id))
            return stamp

    def save_messages(self, chat_id, messages):
        with self._lock:
            cur = self._db.execute("UPDATE chats SET messages = ? WHERE id = ?", (json.dumps(messages), chat_id))
            if cur.rowcount == 0:
                raise NotFound(f"Chat not found: {chat_id}")

    def rewind_active_chat(self, message_index):
        """Drops the message at `message_index` and all after it, with the run logs
        of the turns they belong to (one turn per user message)."""
        with self._lock, self._transaction():
            chat_id = self._get_state("active_chat_id")
            row = None if chat_id is None else self._db.execute(
                "SELECT messages FROM chats WHERE id = ?", (chat_id,)).fetchone()
            if row is None:
                raise NotFound("No chat is active.")
            messages = json.loads(row["messages"])
            if not isinstance(messages, list):
                messages = []
            if message_index > len(messages):
                raise ValueError(f"Message index {message_index} is beyond the chat's {len(messages)} messages.")
            kept = messages[:message_index]
            turns = sum(1 for m in kept if isinstance(m, dict) and m.get("role") == "user")
            self._db.execute("UPDATE chats SET messages = ? WHERE id = ?", (json.dumps(kept), chat_id))
            self._db.execute("DELETE FROM chat_logs WHERE chat_id = ? AND position >= ?", (chat_id, turns))
        return self.session(chat_id)

    def record_turn(self, chat_id, new_messages, log, usage):
        """Appends one finished turn: its messages, its run log and its token usage."""
        with self._lock, self._transaction():
            row = self._db.execute("SELECT messages FROM chats WHERE id = ?", (chat_id,)).fetchone()
            if row is None:
                return  # deleted while the turn ran
            messages = json.loads(row["messages"])
            if not isinstance(messages, list):
                messages = []
            messages.extend(new_messages)
            count = self._db.execute(
                "SELECT COUNT(*) AS n FROM chat_logs WHERE chat_id = ?", (chat_id,)).fetchone()["n"]
            self._db.execute(
                "UPDATE chats SET messages = ?, updated_at = ?, seq = ? WHERE id = ?",
                (json.dumps(messages), now_iso(), self._next_seq("chats"), chat_id))
            self._db.execute("INSERT INTO chat_logs (chat_id, position, log) VALUES (?, ?, ?)",
                             (chat_id, count, json.dumps(log)))
            # One row per stage the turn ran (chat, flow, trimmer), tied by a turn id.
            rows = usage if isinstance(usage, list) else ([] if usage is None else [usage])
            turn_id = new_id()
            for row in rows:
                self._db.execute(
                    "INSERT INTO token_usage (chat_id, model, stage, input_tokens, output_tokens, "
                    "prompt_seconds, generation_seconds, created_at, turn_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    (chat_id, row["model"], row["stage"], row["input_tokens"], row["output_tokens"],
                     row["prompt_seconds"], row["generation_seconds"], now_iso(), turn_id))

    def usage_rows(self, chat_id=None):
        with self._lock:
            if chat_id is None:
                rows = self._db.execute("SELECT * FROM token_usage ORDER BY id").fetchall()
            else:
                rows = self._db.execute(
                    "SELECT * FROM token_usage WHERE chat_id = ? ORDER BY id", (chat_id,)).fetchall()
            return [dict(r) for r in rows]

    # -- saved Plays ---------------------------------------------------------

    @staticmethod
    def _program(row):
        return {"id": row["id"], "group_id": row["group_id"], "name": row["name"],
                "source": row["source"], "created_at": row["created_at"], "updated_at": row["updated_at"]}

    def programs(self, group_id, limit=None, offset=0):
        with self._lock:
            rows = self._db.execute(
                "SELECT * FROM plays_programs WHERE group_id = ? ORDER BY seq DESC LIMIT ? OFFSET ?",
                (group_id, -1 if limit is None else limit, offset)).fetchall()
            total = self._db.execute(
                "SELECT COUNT(*) AS n FROM plays_programs WHERE group_id = ?", (group_id,)).fetchone()["n"]
            return [self._program(r) for r in rows], total

    def save_program(self, group_id, name, source, program_id=None):
        with self._lock, self._transaction():
            self._ensure_stack(group_id)
            stamp = now_iso()
            seq = self._next_seq("plays_programs")
            if program_id is None:
                program_id = new_id()
                self._db.execute(
                    "INSERT INTO plays_programs (id, group_id, name, source, created_at, updated_at, seq) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)", (program_id, group_id, name, source, stamp, stamp, seq))
            else:
                cur = self._db.execute(
                    "UPDATE plays_programs SET name = ?, source = ?, updated_at = ?, seq = ? "
                    "WHERE id = ? AND group_id = ?", (name, source, stamp, seq, program_id, group_id))
                if cur.rowcount == 0:
                    raise NotFound(f"Saved Play not found: {program_id}")
            row = self._db.execute("SELECT * FROM plays_programs WHERE id = ?", (program_id,)).fetchone()
            return self._program(row)

    def delete_program(self, group_id, program_id):
        with self._lock:
            cur = self._db.execute("DELETE FROM plays_programs WHERE id = ? AND group_id = ?",
                                   (program_id, group_id))
            if cur.rowcount == 0:
                raise NotFound(f"Saved Play not found: {program_id}")

    # -- tools and MCP -------------------------------------------------------

    def tool_states(self):
        with self._lock:
            return {r["name"]: bool(r["enabled"]) for r in self._db.execute("SELECT * FROM tool_states")}

    def set_tool_states(self, states):
        with self._lock, self._transaction():
            for name, enabled in states.items():
                self._db.execute(
                    "INSERT INTO tool_states (name, enabled) VALUES (?, ?) "
                    "ON CONFLICT(name) DO UPDATE SET enabled = excluded.enabled", (name, int(enabled)))

    def mcp_servers(self):
        with self._lock:
            return self._get_state("mcp_servers") or []

    def set_mcp_servers(self, servers):
        with self._lock:
            self._set_state("mcp_servers", servers)

    def counts(self):
        with self._lock:
            def count(table):
                return self._db.execute(f"SELECT COUNT(*) AS n FROM {table}").fetchone()["n"]
            counts = {"chats": count("chats"), "stacks": count("stacks"),
                      "plays_programs": count("plays_programs"), "blocks": count("blocks")}
            # The workspace areas' tables, under the names the status report uses.
            known = {r["name"] for r in self._db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
            for name, table in (("episodes", "memory_episodes"), ("entities", "memory_entities"),
                                ("facts", "memory_facts"), ("flows", "flows"), ("scripts", "scripts"),
                                ("block_links", "block_link_records")):
                if table in known:
                    counts[name] = count(table)
            return counts


class _Transaction:
    """BEGIN/COMMIT around a block; ROLLBACK when it raises. Nests by doing nothing."""

    def __init__(self, store):
        self._db = store._db
        self._outer = False

    def __enter__(self):
        if not self._db.in_transaction:
            self._db.execute("BEGIN IMMEDIATE")
            self._outer = True
        return self

    def __exit__(self, exc_type, exc, tb):
        if self._outer:
            self._db.execute("ROLLBACK" if exc_type else "COMMIT")
        return False
