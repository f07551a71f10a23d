"""The configuration test: POST /model-settings/test.

The application sends the stage to try ("chat", "flow", "context", "trimmer"
or "embedding") and the environment the backend would be started with, every
value a string. The stand-in tries nothing: it checks the shape and answers a
message naming the stage. The environment holds every provider key, so no
value of it is echoed, printed or written anywhere, and the request log of
the test hooks keeps only the values of variables that are not secrets.
"""

from .. import scripting
from ..routes import HTTPError, route

PATH = "/model-settings/test"
STAGES = ("chat", "flow", "context", "trimmer", "embedding")
REDACTED = "<redacted>"
SECRET_MARKERS = ("KEY", "TOKEN", "SECRET", "PASSWORD")


def _is_secret(name):
    upper = name.upper()
    return any(marker in upper for marker in SECRET_MARKERS)


@scripting.redact(PATH)
def _redacted(body):
    if not isinstance(body, dict):
        return None
    kept = {"stage": body.get("stage")}
    environment = body.get("environment")
    if isinstance(environment, dict):
        kept["environment"] = {
            name: (REDACTED if _is_secret(name) or not isinstance(value, str) else value)
            for name, value in environment.items()
        }
    return kept


@route("POST", PATH)
def test_configuration(req):
    stage = req.body.get("stage")
    if stage not in STAGES:
        raise HTTPError(400, "\"stage\" must be one of: " + ", ".join(STAGES) + ".")
    environment = req.body.get("environment")
    if not isinstance(environment, dict):
        raise HTTPError(400, "\"environment\" must be an object.")
    # Names only in the messages: a value may be a key.
    bad = sorted(name for name, value in environment.items() if not isinstance(value, str))
    if bad:
        raise HTTPError(400, "Environment values must be strings: " + ", ".join(bad) + ".")
    return {"message": f"The {stage} stage is configured ({len(environment)} settings received)."}
