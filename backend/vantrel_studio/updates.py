"""Stand-in updater script. It never downloads or installs anything.

    updates.py check
    updates.py install --parent-pid P --app-path A --build N [--backend-pid B]

Answers come from the JSON file named by VANTREL_UPDATES_SCRIPT: an object with
optional members "check" and "install", each {"stdout": "<text printed
verbatim>", "exit": <status, default 0>}. Without a file, or without a member
for the command, "check" answers {"message": "You are up to date."} and
"install" answers an error, since there is no update to install.

VANTREL_UPDATES_ARGS_REPORT=<path> writes the command line (a JSON array of
the arguments after the script's name) to <path> before answering.

Runs under `python3 -I`, so it imports nothing but the standard library.
"""

import json
import os
import sys


class _UsageError(Exception):
    pass


def _parse_install(args):
    wanted = {"--parent-pid": int, "--app-path": str, "--build": int, "--backend-pid": int}
    values = {}
    i = 0
    while i < len(args):
        flag = args[i]
        if flag not in wanted or i + 1 >= len(args):
            raise _UsageError(f"Unexpected argument: {flag}")
        try:
            values[flag] = wanted[flag](args[i + 1])
        except ValueError:
            raise _UsageError(f"{flag} needs a whole number.")
        i += 2
    for flag in ("--parent-pid", "--app-path", "--build"):
        if flag not in values:
            raise _UsageError(f"Missing {flag}.")
    return values


def _scripted(command):
    path = os.environ.get("VANTREL_UPDATES_SCRIPT")
    if not path:
        return None
    with open(path, encoding="utf-8") as f:
        script = json.load(f)
    answer = script.get(command) if isinstance(script, dict) else None
    if not isinstance(answer, dict):
        return None
    status = answer.get("exit", 0)
    return str(answer.get("stdout", "")), status if isinstance(status, int) else 1


def _answer(obj, status=0):
    sys.stdout.write(json.dumps(obj) + "\n")
    return status


def main(argv):
    report = os.environ.get("VANTREL_UPDATES_ARGS_REPORT")
    if report:
        with open(report, "w", encoding="utf-8") as f:
            json.dump(argv, f)
    try:
        if not argv or argv[0] not in ("check", "install"):
            raise _UsageError("Usage: updates.py check | install --parent-pid P --app-path A --build N "
                              "[--backend-pid B]")
        command = argv[0]
        if command == "check" and len(argv) > 1:
            raise _UsageError(f"Unexpected argument: {argv[1]}")
        if command == "install":
            _parse_install(argv[1:])
    except _UsageError as e:
        return _answer({"error": str(e)}, 2)

    try:
        scripted = _scripted(command)
    except (OSError, ValueError) as e:
        return _answer({"error": f"Could not read the update script: {e}"}, 1)
    if scripted is not None:
        text, status = scripted
        sys.stdout.write(text)
        return status
    if command == "check":
        return _answer({"message": "You are up to date."})
    return _answer({"error": "There is no update to install."}, 1)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
