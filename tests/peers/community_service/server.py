#!/usr/bin/env python3
"""A stand-in of the hosted community service, for tests (standard library only).

    python3 -P server.py --apikey KEY --control-token TOKEN

Listens on 127.0.0.1 on a free port and prints {"event":"ready","port":N}.
Every request must carry the configured "apikey"; each one is recorded
(method, raw target, headers, body). Tests steer it through "/__control/..."
with the header "X-Control-Token": seed rows, expire tokens, script the next
matching requests (fail, delay, hold until released, after letting some
through; a script with an "action" matches only lifecycle calls of that
action; a release with a "path" lets go of the requests held on that path
only) and read the record.
It ends when its standard input closes.
"""

import argparse
import base64
import hashlib
import io
import json
import secrets
import sys
import threading
import time
import urllib.parse
import uuid
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, apikey, control_token):
        self.apikey = apikey
        self.control_token = control_token
        self.lock = threading.Lock()
        self.released = threading.Condition(self.lock)
        self.users = {}          # id -> {"id", "email", "password", "user_metadata"}
        self.access = {}         # access token -> user id
        self.refresh = {}        # refresh token -> user id
        self.profiles = []
        self.artifacts = []
        self.uploads = {}        # id -> upload row
        self.staging = {}        # storage path -> bytes
        self.releases = {}       # object path (decoded) -> {"body", "status", "endless"}
        self.moderators = set()
        self.requests = []
        self.scripts = []        # scripted behaviours, first match wins
        self.held = 0
        self.held_on = {}        # path -> requests held there now
        self.release_budget = 0
        self.path_budgets = {}   # path -> releases meant for that path only
        self.signup_confirm = False
        self.insert_returns_empty = False
        self.validate_ok = True
        # Switches of the "validate" action: a reply without "preview", an
        # upload without "license" and "sha256", and a refusal (this message
        # with status 422) in place of a report.
        self.validate_preview = True
        self.validate_license_and_checksum = True
        self.validate_refusal = None
        # This many more files in the upload's file list than the package holds.
        self.validate_extra_files = 0

    def issue(self, user_id):
        access = "at-" + secrets.token_hex(16)
        refresh = "rt-" + secrets.token_hex(16)
        self.access[access] = user_id
        self.refresh[refresh] = user_id
        return access, refresh

    def public_user(self, user_id):
        user = self.users[user_id]
        return {"id": user["id"], "email": user["email"], "user_metadata": user.get("user_metadata", {}),
                "aud": "authenticated"}


def page_of(rows, query):
    offset = int(query.get("offset", "0") or 0)
    limit = int(query.get("limit", "1000") or 1000)
    return rows[offset:offset + limit]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CommunityStandIn/1"

    def log_message(self, *args):
        pass

    # -- plumbing -------------------------------------------------------------

    @property
    def state(self):
        return self.server.state

    def send(self, status, body=b"", content_type="application/json", headers=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        if body or status not in (204, 304):
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)
        self.close_connection = True

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def bearer_user(self):
        header = self.headers.get("Authorization") or ""
        if not header.startswith("Bearer "):
            return None
        with self.state.lock:
            return self.state.access.get(header[len("Bearer "):])

    def handle_any(self):
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path
        query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        body = self.read_body()
        if path.startswith("/__control/"):
            return self.control(path, body)
        state = self.state
        with state.lock:
            state.requests.append({
                "method": self.command,
                "target": self.path,
                "path": path,
                "query": parsed.query,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
                "body_b64": base64.b64encode(body).decode(),
            })
        if self.headers.get("apikey") != state.apikey:
            return self.send(401, {"message": "No API key found in request", "hint": "No `apikey` request header"})
        if self.scripted(path, body):
            return
        return self.route(path, query, body)

    def scripted(self, path, body):
        state = self.state
        action = lifecycle_action(body)
        with state.lock:
            script = None
            for candidate in state.scripts:
                if candidate.get("method", self.command) == self.command and candidate.get("path") == path \
                        and candidate.get("action", action) == action:
                    script = candidate
                    break
            if script is None:
                return False
            if script.get("after", 0) > 0:  # let this many matching requests through first
                script["after"] -= 1
                return False
            times = script.get("times", 1)
            if times > 0:
                script["times"] = times - 1
                if script["times"] == 0:
                    state.scripts.remove(script)
            if script.get("hold"):
                state.held += 1
                state.held_on[path] = state.held_on.get(path, 0) + 1
                state.released.wait_for(
                    lambda: state.release_budget > 0 or state.path_budgets.get(path, 0) > 0, timeout=30)
                if state.path_budgets.get(path, 0) > 0:
                    state.path_budgets[path] -= 1
                else:
                    state.release_budget = max(0, state.release_budget - 1)
                state.held -= 1
                state.held_on[path] -= 1
        if script.get("delay"):
            time.sleep(float(script["delay"]))
        if "status" not in script:
            return False  # only held or delayed: served as usual
        if "raw_b64" in script:
            self.send(script["status"], base64.b64decode(script["raw_b64"]), script.get("content_type", "text/plain"),
                      script.get("headers"))
        elif "text" in script:
            self.send(script["status"], script["text"], script.get("content_type", "text/plain"), script.get("headers"))
        else:
            self.send(script["status"], script.get("json", {}), headers=script.get("headers"))
        return True

    def control(self, path, body):
        state = self.state
        if self.headers.get("X-Control-Token") != state.control_token:
            return self.send(403, {"message": "control token required"})
        payload = json.loads(body) if body else {}
        with state.lock:
            if path == "/__control/requests":
                return self.send(200, state.requests)
            if path == "/__control/clear_requests":
                state.requests.clear()
            elif path == "/__control/script":
                state.scripts.append(payload)
            elif path == "/__control/clear_scripts":
                state.scripts.clear()
                state.release_budget = 0
                state.path_budgets.clear()
            elif path == "/__control/held":
                if "path" in payload:
                    return self.send(200, {"held": state.held_on.get(payload["path"], 0)})
                return self.send(200, {"held": state.held})
            elif path == "/__control/release":
                if "path" in payload:
                    held_path = payload["path"]
                    state.path_budgets[held_path] = state.path_budgets.get(held_path, 0) + int(payload.get("count", 1))
                else:
                    state.release_budget += int(payload.get("count", 1))
                state.released.notify_all()
            elif path == "/__control/seed":
                for user in payload.get("users", []):
                    state.users[user["id"]] = dict(user)
                state.profiles.extend(payload.get("profiles", []))
                state.artifacts.extend(payload.get("artifacts", []))
                state.moderators.update(payload.get("moderators", []))
                for upload in payload.get("uploads", []):
                    state.uploads[upload["id"]] = dict(upload)
                for release in payload.get("releases", []):
                    state.releases[release["path"]] = {
                        "body": base64.b64decode(release.get("body_b64", "")),
                        "status": release.get("status", 200),
                        "endless": release.get("endless", False),
                    }
            elif path == "/__control/reset_artifacts":
                state.artifacts.clear()
            elif path == "/__control/reset_uploads":
                state.uploads.clear()
            elif path == "/__control/generate_artifacts":
                for index in range(int(payload["count"])):
                    state.artifacts.append(artifact_row("gen-%05d" % index))
            elif path == "/__control/session":
                access, refresh = state.issue(payload["user_id"])
                return self.send(200, {"access_token": access, "refresh_token": refresh})
            elif path == "/__control/expire":
                state.access.clear()
            elif path == "/__control/config":
                for key in ("signup_confirm", "insert_returns_empty", "validate_ok", "validate_preview",
                            "validate_license_and_checksum", "validate_refusal", "validate_extra_files"):
                    if key in payload:
                        setattr(state, key, payload[key])
            elif path == "/__control/staging":
                return self.send(200, {k: base64.b64encode(v).decode() for k, v in state.staging.items()})
            elif path == "/__control/uploads":
                return self.send(200, list(state.uploads.values()))
            else:
                return self.send(404, {"message": "unknown control path"})
        return self.send(200, {"ok": True})

    # -- the service ----------------------------------------------------------

    def route(self, path, query, body):
        method = self.command
        if method == "POST" and path == "/auth/v1/token":
            return self.token(query.get("grant_type"), body)
        if method == "POST" and path == "/auth/v1/signup":
            return self.signup(body)
        if method == "GET" and path == "/auth/v1/user":
            user_id = self.bearer_user()
            if user_id is None:
                return self.send(401, {"code": "bad_jwt", "msg": "invalid JWT: unable to parse or verify signature"})
            with self.state.lock:
                return self.send(200, self.state.public_user(user_id))
        if method == "POST" and path == "/auth/v1/logout":
            header = self.headers.get("Authorization") or ""
            token = header[len("Bearer "):] if header.startswith("Bearer ") else ""
            with self.state.lock:
                if token not in self.state.access:
                    return self.send(401, {"code": "bad_jwt", "msg": "invalid JWT"})
                user_id = self.state.access.pop(token)
                for refresh, owner in list(self.state.refresh.items()):
                    if owner == user_id:
                        del self.state.refresh[refresh]
            return self.send(204)
        if method == "GET" and path == "/rest/v1/community_profiles":
            with self.state.lock:
                rows = [p for p in self.state.profiles if filter_matches(p, query)]
            return self.send(200, page_of(rows, query))
        if method == "POST" and path == "/rest/v1/community_profiles":
            return self.insert_profile(body)
        if method == "GET" and path == "/rest/v1/community_artifacts":
            with self.state.lock:
                rows = list(self.state.artifacts)
            return self.send(200, page_of(rows, query))
        if method == "POST" and path == "/rest/v1/community_uploads":
            return self.insert_upload(body)
        if path.startswith("/storage/v1/object/community-staging"):
            return self.staging(method, path, body)
        prefix = "/storage/v1/object/public/community-releases/"
        if method == "GET" and path.startswith(prefix):
            return self.release(urllib.parse.unquote(path[len(prefix):]))
        if method == "POST" and path == "/functions/v1/pack-lifecycle":
            return self.lifecycle(body)
        return self.send(404, {"message": "no route for %s %s" % (method, path)})

    def token(self, grant, body):
        payload = json.loads(body or b"{}")
        state = self.state
        with state.lock:
            if grant == "password":
                email = payload.get("email")
                for user in state.users.values():
                    if user["email"] == email and user.get("password") == payload.get("password"):
                        access, refresh = state.issue(user["id"])
                        return self.send(200, {"access_token": access, "refresh_token": refresh, "expires_in": 3600,
                                               "token_type": "bearer", "user": state.public_user(user["id"])})
                return self.send(400, {"code": "invalid_credentials", "msg": "Invalid login credentials"})
            if grant == "refresh_token":
                user_id = state.refresh.pop(payload.get("refresh_token"), None)
                if user_id is None:
                    return self.send(400, {"code": "refresh_token_not_found",
                                           "msg": "Invalid Refresh Token: Refresh Token Not Found"})
                access, refresh = state.issue(user_id)
                return self.send(200, {"access_token": access, "refresh_token": refresh, "expires_in": 3600,
                                       "token_type": "bearer", "user": state.public_user(user_id)})
        return self.send(400, {"code": "unsupported_grant_type", "msg": "unsupported grant type"})

    def signup(self, body):
        payload = json.loads(body or b"{}")
        state = self.state
        with state.lock:
            if any(u["email"] == payload.get("email") for u in state.users.values()):
                return self.send(422, {"code": "user_already_exists", "msg": "User already registered"})
            user_id = str(uuid.uuid4())
            state.users[user_id] = {"id": user_id, "email": payload.get("email"), "password": payload.get("password"),
                                    "user_metadata": payload.get("data", {})}
            if state.signup_confirm:
                return self.send(200, state.public_user(user_id))
            access, refresh = state.issue(user_id)
            return self.send(200, {"access_token": access, "refresh_token": refresh, "expires_in": 3600,
                                   "user": state.public_user(user_id)})

    def insert_profile(self, body):
        """A new community_profiles row; 409 "23505" when the user or the name has one."""
        user_id = self.bearer_user()
        if user_id is None:
            return self.send(401, {"code": "PGRST301", "message": "JWT expired"})
        row = json.loads(body or b"{}")
        if row.get("user_id") != user_id:
            return self.send(403, {"code": "42501", "message": "new row violates row-level security policy"})
        with self.state.lock:
            for other in self.state.profiles:
                if other.get("user_id") == row.get("user_id") or other.get("username") == row.get("username"):
                    return self.send(409, {"code": "23505", "message": "duplicate key value violates unique "
                                           "constraint \"community_profiles_username_key\""})
            stored = {"user_id": row.get("user_id"), "username": row.get("username"),
                      "display_name": row.get("display_name"), "avatar_url": None, "bio": None}
            self.state.profiles.append(stored)
        if "return=representation" not in (self.headers.get("Prefer") or ""):
            return self.send(201)
        return self.send(201, [stored])

    def insert_upload(self, body):
        user_id = self.bearer_user()
        if user_id is None:
            return self.send(401, {"code": "PGRST301", "message": "JWT expired"})
        row = json.loads(body or b"{}")
        with self.state.lock:
            if self.state.insert_returns_empty:
                return self.send(201, [])
            self.state.uploads[row["id"]] = row
        return self.send(201, [{"id": row["id"]}])

    def staging(self, method, path, body):
        user_id = self.bearer_user()
        if user_id is None:
            return self.send(401, {"statusCode": "403", "error": "Unauthorized", "message": "invalid JWT"})
        if method == "POST":
            key = path[len("/storage/v1/object/community-staging/"):]
            with self.state.lock:
                if key in self.state.staging:
                    return self.send(409, {"statusCode": "409", "error": "Duplicate",
                                           "message": "The resource already exists"})
                self.state.staging[key] = body
            return self.send(200, {"Key": "community-staging/" + key})
        if method == "DELETE":
            prefixes = json.loads(body or b"{}").get("prefixes", [])
            with self.state.lock:
                removed = [p for p in prefixes if self.state.staging.pop(p, None) is not None]
            return self.send(200, [{"name": p} for p in removed])
        return self.send(405, {"message": "method not allowed"})

    def release(self, object_path):
        with self.state.lock:
            release = self.state.releases.get(object_path)
        if release is None:
            return self.send(404, {"statusCode": "404", "error": "not_found", "message": "Object not found"})
        if release["endless"]:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                for _ in range(100000):
                    self.wfile.write(b"\0" * 4096)
                    self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
            return
        return self.send(release["status"], release["body"], "application/octet-stream")

    def lifecycle(self, body):
        user_id = self.bearer_user()
        if user_id is None:
            return self.send(401, {"code": "bad_jwt", "msg": "invalid JWT"})
        payload = json.loads(body or b"{}")
        action = payload.get("action")
        state = self.state
        with state.lock:
            if action == "moderation_list":
                if user_id not in state.moderators:
                    return self.send(403, {"ok": False, "error": "Moderator access required"})
                queue = [u for u in state.uploads.values() if u.get("status") == "submitted"]
                return self.send(200, {"ok": True, "uploads": [upload_view(u) for u in queue]})
            if action == "reserve":
                return self.send(200, {"ok": True})
            upload = state.uploads.get(payload.get("upload_id"))
            if upload is None:
                return self.send(404, {"ok": False, "error": "Upload not found"})
            if action == "validate":
                if state.validate_refusal is not None:
                    return self.send(422, {"ok": False, "error": state.validate_refusal})
                data = state.staging.get(upload.get("storage_path"), b"")
                preview, ok = preview_of(data)
                ok = ok and state.validate_ok
                if not state.validate_ok:
                    preview["warnings"] = preview.get("warnings", []) + ["Rejected by the stand-in."]
                upload["status"] = "validated" if ok else "rejected"
                upload["sha256"] = hashlib.sha256(data).hexdigest()
                view = upload_view(upload)
                view["discovered_files"] = preview.get("files", []) + [
                    {"path": "knowledge/extra-%d.jsonl" % i, "records": 1} for i in range(state.validate_extra_files)]
                if not state.validate_license_and_checksum:
                    view.pop("license", None)
                    view.pop("sha256", None)
                reply = {"ok": ok, "upload": view}
                if state.validate_preview:
                    reply["preview"] = preview
                return self.send(200, reply)
            if action in DECISIONS:
                if user_id not in state.moderators:
                    return self.send(403, {"ok": False, "error": "Moderator access required"})
                if action != "approve" and len((payload.get("notes") or "").strip()) < 5:
                    return self.send(400, {"ok": False, "error": "A review note is required"})
                status, review = DECISIONS[action]
                upload["status"] = status
                upload["review_status"] = review
                if action != "approve":
                    upload["review_notes"] = payload.get("notes")
                else:
                    row = artifact_row("art-" + upload["id"])
                    row["title"] = upload.get("title", row["title"])
                    state.artifacts.insert(0, row)
                return self.send(200, {"ok": True, "upload": upload_view(upload)})
            if action == "submit_review":
                upload["status"] = "submitted"
                upload["review_status"] = "pending"
                return self.send(200, {"ok": True, "upload": upload_view(upload)})
        return self.send(400, {"ok": False, "error": "Unknown action"})

    do_GET = handle_any
    do_POST = handle_any
    do_DELETE = handle_any
    do_PATCH = handle_any
    do_PUT = handle_any


def lifecycle_action(body):
    """The "action" of a JSON object body (a lifecycle call), or None."""
    try:
        payload = json.loads(body or b"{}")
    except ValueError:
        return None
    return payload.get("action") if isinstance(payload, dict) else None


# Moderator decisions: the upload's status and review status afterwards.
DECISIONS = {
    "approve": ("published", "approved"),
    "request_changes": ("changes_requested", "changes_requested"),
    "reject": ("rejected", "rejected"),
}


def filter_matches(row, query):
    for name, value in query.items():
        if name in ("select", "limit", "offset", "order"):
            continue
        if value.startswith("eq.") and str(row.get(name)) != value[3:]:
            return False
    return True


def upload_view(upload):
    keys = ("id", "title", "slug", "description", "original_file_name", "tags", "license", "size_bytes", "sha256",
            "status", "review_status", "discovered_files")
    return {k: upload[k] for k in keys if k in upload}


def preview_of(data):
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
        files, records, expanded = [], 0, 0
        for info in archive.infolist():
            content = archive.read(info)
            count = content.count(b"\n") if info.filename.endswith(".jsonl") else None
            entry = {"path": info.filename, "size_bytes": info.file_size, "sha256": hashlib.sha256(content).hexdigest()}
            if count is not None:
                entry["records"] = count
                records += count
            files.append(entry)
            expanded += info.file_size
        return {"format": "vantrel-pack", "file_count": len(files), "jsonl_record_count": records,
                "expanded_size_bytes": expanded, "warnings": [], "files": files,
                "package_sha256": hashlib.sha256(data).hexdigest()}, True
    except zipfile.BadZipFile:
        return {"warnings": ["The package is not a ZIP archive."]}, False


def artifact_row(artifact_id):
    return {
        "id": artifact_id, "owner_id": None, "title": "Artifact " + artifact_id, "description": None,
        "artifact_type": "flow", "tags": [], "license": "MIT", "latest_version": "1.0.0", "sha256": None,
        "metadata": None, "updated_at": "2026-01-01T00:00:00Z",
        "repository": {"id": "repo-" + artifact_id, "slug": "slug-" + artifact_id, "title": "Release " + artifact_id,
                       "description": None, "latest_version": "1.0.0", "package_storage_path": None,
                       "package_sha256": None, "package_size_bytes": None, "visibility": "public",
                       "status": "published"},
    }


def seed_sample_catalog(state, package_path):
    """Three published assets for trying the hub by hand (scripts/run):
    a "Flow" whose release is the package at `package_path`, a "flows"
    without a release and a "dataset"."""
    with open(package_path, "rb") as handle:
        package = handle.read()
    storage = "repo-sample-flow/1.0.0/VantrelStudio.pack"
    flow = artifact_row("sample-flow")
    flow.update({"title": "Morning Triage", "artifact_type": "Flow", "owner_id": "sample-uploader",
                 "description": "Sorts the inbox before the day starts.", "tags": ["inbox", "triage", "morning"],
                 "metadata": {"files": preview_of(package)[0].get("files", [])}})
    flow["repository"].update({"id": "repo-sample-flow", "slug": "sample-flow", "title": "Morning Triage",
                               "package_storage_path": storage, "package_sha256": hashlib.sha256(package).hexdigest(),
                               "package_size_bytes": len(package)})
    plural = artifact_row("sample-plural")
    plural.update({"title": "Plural Flows", "artifact_type": "flows", "license": None})
    dataset = artifact_row("sample-dataset")
    dataset.update({"title": "City Names", "artifact_type": "dataset", "owner_id": "",
                    "description": "A list of cities, from a dataset.", "sha256": "0" * 64})
    state.artifacts.extend([flow, plural, dataset])
    state.releases[storage] = {"body": package, "status": 200, "endless": False}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--apikey", required=True)
    parser.add_argument("--control-token", required=True)
    parser.add_argument("--sample-catalog", metavar="PACK", help="serve three sample assets, one releasing PACK")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.state = State(args.apikey, args.control_token)
    if args.sample_catalog:
        seed_sample_catalog(server.state, args.sample_catalog)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"event": "ready", "port": server.server_address[1]}, separators=(",", ":")), flush=True)
    sys.stdin.read()  # ends with the test that started it
    with server.state.lock:
        server.state.release_budget = 1 << 30
        server.state.released.notify_all()
    server.shutdown()


if __name__ == "__main__":
    main()
