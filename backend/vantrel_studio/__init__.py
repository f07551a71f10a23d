"""Stand-in for the local backend: serves the application's HTTP/JSON calls from
SQLite with deterministic answers, so that every screen can be exercised and
tested without the memory engine. See server.py for the launch contract and the
test switches, updates.py for the updater script."""

__version__ = "0.1.0-standin"
