"""Browser verification before a community sign-in or sign-up.

Routes:
  POST /community/verification/start {"action"} answers {"verification_id",
      "url"}: a new verification and the page the user passes it on.
  POST /community/verification/result {"verification_id"} answers {"status"}:
      "pending" until the page reports, then "complete" with the "token", or
      "expired". A cancelled verification reads as "expired".
  POST /community/verification/cancel {"verification_id"} drops it and
      answers {"ok": true}; an unknown id is no error (the caller ignores it).

The stand-in has no page: a verification decides by itself after a number of
result requests. Switches (environment, read on each start):
  VANTREL_STANDIN_VERIFICATION_URL      the page URL, "{id}" replaced by the id
                                        (default https://vantrel.studio/auth-verify.html?verification_id={id})
  VANTREL_STANDIN_VERIFICATION_PENDING  result replies that say "pending" before
                                        the outcome (default 1; "never": always)
  VANTREL_STANDIN_VERIFICATION_OUTCOME  "complete" (default) or "expired"
  VANTREL_STANDIN_VERIFICATION_TOKEN    the token of "complete" (default "verified-" + id)
"""

import os
import secrets
import threading

from .. import routes

DEFAULT_URL = "https://vantrel.studio/auth-verify.html?verification_id={id}"

_lock = threading.Lock()
_verifications = {}  # id -> {"action", "pending", "outcome", "token", "cancelled"}


def _pending_switch():
    text = os.environ.get("VANTREL_STANDIN_VERIFICATION_PENDING", "1")
    if text == "never":
        return None
    try:
        return max(0, int(text))
    except ValueError:
        return 1


def _verification_id(req):
    value = (req.body or {}).get("verification_id")
    if not isinstance(value, str):
        raise routes.HTTPError(400, "The body needs a string \"verification_id\".")
    return value


@routes.route("POST", "/community/verification/start")
def _start(req):
    action = routes._string(req.body or {}, "action")
    verification_id = "ver-" + secrets.token_hex(8)
    outcome = os.environ.get("VANTREL_STANDIN_VERIFICATION_OUTCOME", "complete")
    token = os.environ.get("VANTREL_STANDIN_VERIFICATION_TOKEN", "verified-" + verification_id)
    with _lock:
        _verifications[verification_id] = {"action": action, "pending": _pending_switch(),
                                           "outcome": "expired" if outcome == "expired" else "complete",
                                           "token": token, "cancelled": False}
    url = os.environ.get("VANTREL_STANDIN_VERIFICATION_URL", DEFAULT_URL).replace("{id}", verification_id)
    return {"verification_id": verification_id, "url": url}


@routes.route("POST", "/community/verification/result")
def _result(req):
    verification_id = _verification_id(req)
    with _lock:
        record = _verifications.get(verification_id)
        if record is None:
            raise routes.HTTPError(404, "No such verification.")
        if record["cancelled"]:
            return {"status": "expired"}
        if record["pending"] is None or record["pending"] > 0:
            if record["pending"]:
                record["pending"] -= 1
            return {"status": "pending"}
        if record["outcome"] == "expired":
            return {"status": "expired"}
        return {"status": "complete", "token": record["token"]}


@routes.route("POST", "/community/verification/cancel")
def _cancel(req):
    verification_id = _verification_id(req)
    with _lock:
        record = _verifications.get(verification_id)
        if record is not None:
            record["cancelled"] = True
    return {"ok": True}
