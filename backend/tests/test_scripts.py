"""Contract tests of the stand-in's Scripts: the Script tools, the example per
stack, seed data, and the simulated runs of POST /scripts/run with
POST /scripts/stop."""

import json
import os
import tempfile
import threading
import time
import unittest

from tests.test_standin import Backend

from vantrel_studio.areas.scripts import command_words, directives


def script_fields(name="Report", code="print('hi')\n", **extra):
    fields = {"name": name, "description": "", "code": code, "run_command": "python3 {script_path}",
              "timeout": 30, "group_id": "main"}
    fields.update(extra)
    return fields


class ScriptsTestCase(unittest.TestCase):
    env = {}

    def setUp(self):
        self.b = Backend(self, env=self.env)

    def tool(self, tool_name, **arguments):
        return self.b.ok(self, "POST", "/tool", {"name": tool_name, "arguments": arguments})

    def create(self, **fields):
        return self.tool("create_script", **script_fields(**fields))["script_id"]

    def listed(self, group="main", include_examples=False, **arguments):
        return self.tool("list_scripts", group_id=group, include_examples=include_examples, **arguments)["scripts"]

    def run_script(self, script_id, run_id="RUN-1", args=(), group="main"):
        return self.b.request("POST", "/scripts/run",
                              {"run_id": run_id, "script_id": script_id, "group_id": group, "args": list(args)})


class ScriptToolsTest(ScriptsTestCase):

    def test_create_list_read_update_in_creation_order(self):
        first = self.create(name="  Padded  ", description="d", timeout=12.5)
        second = self.create(name="Second", run_command="bash {script_path} {arg1}")
        self.create(name="Elsewhere", group_id="other")
        self.assertEqual([s["name"] for s in self.listed()], ["  Padded  ", "Second"], "names are kept untrimmed")
        record = self.tool("read_script", script_id=first, group_id="main")["script"]
        self.assertEqual((record["script_id"], record["description"], record["timeout"], record["enabled"]),
                         (first, "d", 12.5, True))
        self.assertEqual(self.listed(limit=1, offset=1)[0]["script_id"], second)

        self.tool("update_script", script_id=first, **script_fields(name="Renamed", code="x", timeout=3600))
        record = self.tool("read_script", script_id=first, group_id="main")["script"]
        self.assertEqual((record["name"], record["code"], record["timeout"]), ("Renamed", "x", 3600))
        self.assertEqual(len(self.listed()), 2, "an update never adds a Script")

    def test_examples_only_when_asked_for(self):
        self.assertEqual(self.listed(), [])
        examples = self.listed(include_examples=True)
        self.assertEqual(len(examples), 1)
        self.assertTrue(examples[0]["example"])
        self.assertIn("{arg1}", examples[0]["run_command"])
        self.assertEqual(len(self.listed("fresh", include_examples=True)), 1, "every stack has its own")

    def test_search_matches_every_word_name_hits_first_and_caps_at_k(self):
        self.create(name="Backup", description="copies the photos")
        self.create(name="Photo resize", code="# resize photos")
        self.create(name="Unrelated")
        found = self.tool("search_scripts", query="PHOTO", group_id="main", k=100)["scripts"]
        self.assertEqual([s["name"] for s in found], ["Photo resize", "Backup"])
        self.assertEqual(self.tool("search_scripts", query="photo copies", group_id="main", k=100)["scripts"][0]["name"],
                         "Backup")
        self.assertEqual(len(self.tool("search_scripts", query="o", group_id="main", k=1)["scripts"]), 1)

    def test_switch_and_delete(self):
        script_id = self.create()
        self.tool("set_script_enabled", script_id=script_id, enabled=False, group_id="main")
        self.assertFalse(self.listed()[0]["enabled"])
        self.assertEqual(self.tool("delete_script", script_id=script_id, group_id="main"),
                         {"deleted": True, "script_id": script_id})
        self.assertEqual(self.listed(), [])

    def test_unknown_ids_and_bad_arguments(self):
        self.assertNotIn("script", self.tool("read_script", script_id="nope", group_id="main"))
        for tool_name, arguments in (("set_script_enabled", {"enabled": True}), ("delete_script", {}),
                                     ("update_script", script_fields())):
            with self.subTest(tool=tool_name):
                reply = self.tool(tool_name, script_id="nope", **dict(arguments, group_id="main"))
                self.assertEqual(reply, {"error": "Script not found: nope"})
        script_id = self.create()
        self.assertIsInstance(self.tool("set_script_enabled", script_id=script_id, enabled="yes",
                                        group_id="main")["error"], str)
        for bad in ({"timeout": 0}, {"timeout": 3601}, {"timeout": "30"}, {"name": "   "}, {"code": ""}):
            with self.subTest(bad=bad):
                self.assertIsInstance(self.tool("create_script", **script_fields(**bad))["error"], str)
        self.assertIsInstance(self.tool("list_scripts", group_id="main", include_examples="yes")["error"], str)


class ScriptRunTest(ScriptsTestCase):

    def test_reply_members_and_command_words(self):
        script_id = self.create(code="# stand-in: exit 2\n# stand-in: stderr it broke\n",
                                run_command="python3 {script_path} --name={arg2} {arg1}")
        status, reply, _ = self.run_script(script_id, run_id="A-1", args=["first value", "x"])
        self.assertEqual(status, 200)
        self.assertEqual(reply, {
            "ok": False, "cancelled": False, "timed_out": False, "return_code": 2,
            "command": ["python3", "/tmp/vantrel-script-A-1.py", "--name=x", "first value"],
            "stdout": "arg1=first value\narg2=x\n", "stderr": "it broke\n"})

    def test_inputs_follow_the_words_without_placeholders(self):
        script_id = self.create(code="# stand-in: stdout done\n")
        _, reply, _ = self.run_script(script_id, args=["a b", "c"])
        self.assertEqual(reply["command"][2:], ["a b", "c"])
        self.assertEqual((reply["ok"], reply["return_code"], reply["stdout"], reply["stderr"]),
                         (True, 0, "done\n", ""))

    def test_times_out_at_the_scripts_timeout(self):
        script_id = self.create(code="# stand-in: hang\n", timeout=1)
        started = time.monotonic()
        _, reply, _ = self.run_script(script_id)
        self.assertGreaterEqual(time.monotonic() - started, 0.9)
        self.assertEqual((reply["ok"], reply["timed_out"], reply["cancelled"], reply["return_code"]),
                         (False, True, False, -9))

    def test_stop_ends_a_run_in_flight_and_only_that(self):
        script_id = self.create(code="# stand-in: hang\n")
        outcome = {}
        runner = threading.Thread(target=lambda: outcome.update(reply=self.run_script(script_id, run_id="R-9")))
        runner.start()
        stop = {"run_id": "R-9", "group_id": "main"}
        deadline = time.monotonic() + 5
        while True:
            wrong_stack = self.b.ok(self, "POST", "/scripts/stop", dict(stop, group_id="other"))
            self.assertEqual(wrong_stack, {"stopping": False})
            reply = self.b.ok(self, "POST", "/scripts/stop", stop)
            if reply == {"stopping": True} or time.monotonic() > deadline:
                break
            time.sleep(0.02)  # the run request may not have reached the stand-in yet
        self.assertEqual(reply, {"stopping": True})
        runner.join(10)
        status, result, _ = outcome["reply"]
        self.assertEqual(status, 200)
        self.assertEqual((result["ok"], result["cancelled"], result["return_code"]), (False, True, -15))
        self.assertEqual(self.b.ok(self, "POST", "/scripts/stop", stop), {"stopping": False}, "the run is over")

    def test_refusals(self):
        self.assertEqual(self.run_script("nope")[0], 404)
        script_id = self.create()
        self.tool("set_script_enabled", script_id=script_id, enabled=False, group_id="main")
        status, reply, _ = self.run_script(script_id)
        self.assertEqual((status, reply), (409, {"error": "Script is disabled: Report"}))
        status, _, _ = self.b.request("POST", "/scripts/run",
                                      {"run_id": "X", "script_id": script_id, "group_id": "main", "args": [1]})
        self.assertEqual(status, 400)

    def test_large_output(self):
        script_id = self.create(code="# stand-in: stdout-size 1000000\n")
        _, reply, _ = self.run_script(script_id)
        self.assertEqual(len(reply["stdout"]), 1000000)
        self.assertEqual(reply["stdout"].count("\n"), 1000000 // 64)


class RunPlanTest(unittest.TestCase):

    def test_directives(self):
        plan = directives("x = 1\n  # stand-in: exit 3\n# stand-in: sleep 0.5\n# stand-in: exit nope\n"
                          "# stand-in: ignore-stop\n#stand-in: exit 9\n")
        self.assertEqual((plan["exit"], plan["sleep"], plan["ignore_stop"]), (3, 0.5, True))

    def test_command_words(self):
        self.assertEqual(command_words("python3 {script_path} {arg3}", "/p", ["a"]), ["python3", "/p", ""])
        self.assertEqual(command_words("'my tool' {script_path}", "/p", ["x; rm -rf /"]),
                         ["my tool", "/p", "x; rm -rf /"])
        self.assertEqual(command_words("run \"unclosed", "/p", []), ["run", "\"unclosed"])


class SeededScriptsTest(ScriptsTestCase):

    def setUp(self):
        fd, path = tempfile.mkstemp(suffix=".json")
        with os.fdopen(fd, "w") as f:
            json.dump({"scripts": {"main": [{"name": "No id"}, {"script_id": "s1", "name": "One"}]}}, f)
        self.addCleanup(os.remove, path)
        self.b = Backend(self, env={"VANTREL_STANDIN_SEED": path})

    def test_seeded_stack_has_no_example_and_keeps_records_as_given(self):
        listed = self.listed(include_examples=True)
        self.assertEqual(listed, [{"name": "No id"}, {"script_id": "s1", "name": "One"}])
        self.assertEqual(self.tool("read_script", script_id="s1", group_id="main")["script"]["name"], "One")


if __name__ == "__main__":
    unittest.main()
