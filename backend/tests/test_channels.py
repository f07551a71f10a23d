"""Contract tests of the channel endpoints: GET /channels and POST /channels/..."""

import base64
import unittest

from tests.test_standin import Backend

PNG_PREFIX = "data:image/png;base64,"


def channel(reply, name):
    return next(c for c in reply["channels"] if c["channel"] == name)


class ChannelsTest(unittest.TestCase):
    def test_initial_list(self):
        b = Backend(self)
        reply = b.ok(self, "GET", "/channels")
        self.assertIs(reply["send_enabled"], False)
        self.assertEqual([c["channel"] for c in reply["channels"]], ["whatsapp", "telegram"])
        for entry in reply["channels"]:
            self.assertEqual(entry["status"], "disconnected")
            self.assertIsInstance(entry["detail"], str)
            self.assertIs(entry["support_installed"], False)
            self.assertIsInstance(entry["settings"], dict)
            self.assertNotIn("qr_png", entry)
        self.assertIs(channel(reply, "telegram")["settings"]["has_api_hash"], False)

    def test_permissions_answer_the_list(self):
        b = Backend(self)
        reply = b.ok(self, "POST", "/channels/permissions", {"send_enabled": True})
        self.assertIs(reply["send_enabled"], True)
        self.assertEqual(len(reply["channels"]), 2)
        self.assertIs(b.ok(self, "GET", "/channels")["send_enabled"], True)
        self.assertEqual(b.request("POST", "/channels/permissions", {"send_enabled": 1})[0], 400)

    def test_whatsapp_pairs_through_a_qr_code(self):
        b = Backend(self, env={"VANTREL_STANDIN_CHANNEL_QR_POLLS": "2"})
        self.assertEqual(b.request("POST", "/channels/whatsapp/connect", {"node_path": "node"})[0], 409)
        entry = channel(b.ok(self, "POST", "/channels/whatsapp/setup", {"node_path": "/usr/bin/node"}), "whatsapp")
        self.assertIs(entry["support_installed"], True)
        self.assertEqual(entry["settings"]["node_path"], "/usr/bin/node")
        entry = channel(b.ok(self, "POST", "/channels/whatsapp/connect", {"node_path": "node22"}), "whatsapp")
        self.assertEqual(entry["status"], "qr")
        self.assertEqual(entry["settings"]["node_path"], "node22")
        self.assertTrue(entry["qr_png"].startswith(PNG_PREFIX))
        png = base64.b64decode(entry["qr_png"][len(PNG_PREFIX):], validate=True)
        self.assertTrue(png.startswith(b"\x89PNG\r\n\x1a\n"))
        # The code stays for the first poll and is scanned on the second.
        first = channel(b.ok(self, "GET", "/channels"), "whatsapp")
        self.assertEqual((first["status"], first["qr_png"]), ("qr", entry["qr_png"]))
        second = channel(b.ok(self, "GET", "/channels"), "whatsapp")
        self.assertEqual(second["status"], "connected")
        self.assertNotIn("qr_png", second)

    def test_telegram_asks_for_the_password(self):
        b = Backend(self)
        b.ok(self, "POST", "/channels/telegram/setup", {"node_path": "node"})
        for body in ({"api_id": "12345"}, {"api_id": 12345, "api_hash": "abc"}, {"api_id": "12a", "api_hash": "abc"}):
            self.assertEqual(b.request("POST", "/channels/telegram/connect", body)[0], 400, body)
        entry = channel(b.ok(self, "POST", "/channels/telegram/connect", {"api_id": "12345", "api_hash": "abc"}),
                        "telegram")
        self.assertEqual(entry["status"], "password_required")
        self.assertEqual(entry["settings"]["api_id"], 12345)
        self.assertIs(entry["settings"]["has_api_hash"], True)
        self.assertNotIn("abc", repr(entry))
        self.assertEqual(b.request("POST", "/channels/telegram/password", {"password": ""})[0], 400)
        entry = channel(b.ok(self, "POST", "/channels/telegram/password", {"password": "pw"}), "telegram")
        self.assertEqual(entry["status"], "connected")
        # A saved hash lets a later connect leave it out.
        b.ok(self, "POST", "/channels/telegram/disconnect", {})
        entry = channel(b.ok(self, "POST", "/channels/telegram/connect", {"api_id": "777"}), "telegram")
        self.assertEqual((entry["status"], entry["settings"]["api_id"]), ("password_required", 777))

    def test_unlink_forgets_the_settings(self):
        b = Backend(self)
        b.ok(self, "POST", "/channels/telegram/setup", {"node_path": "/opt/node"})
        b.ok(self, "POST", "/channels/telegram/connect", {"api_id": "5", "api_hash": "h"})
        entry = channel(b.ok(self, "POST", "/channels/telegram/disconnect", {}), "telegram")
        self.assertEqual(entry["status"], "disconnected")
        self.assertEqual(entry["settings"]["api_id"], 5)
        entry = channel(b.ok(self, "POST", "/channels/telegram/disconnect", {"forget": True}), "telegram")
        self.assertEqual(entry["settings"], {"has_api_hash": False})
        self.assertEqual(b.request("POST", "/channels/signal/disconnect", {})[0], 404)

    def test_secrets_stay_out_of_the_request_log(self):
        b = Backend(self, env={"VANTREL_STANDIN_SCRIPTING": "1"})
        b.ok(self, "POST", "/channels/telegram/setup", {"node_path": "node"})
        b.ok(self, "POST", "/channels/telegram/connect", {"api_id": "5", "api_hash": "hash-marker"})
        b.ok(self, "POST", "/channels/telegram/password", {"password": "password-marker"})
        log = repr(b.ok(self, "GET", "/_standin/requests"))
        self.assertNotIn("hash-marker", log)
        self.assertNotIn("password-marker", log)
        self.assertIn("api_hash", log)


if __name__ == "__main__":
    unittest.main()
