"""Contract tests of the stand-in's chat files: attachments and the working folder."""

import base64
import tempfile
import unittest

from .test_standin import Backend, query_value


def b64(data):
    return base64.b64encode(data).decode("ascii")


class ChatFilesTest(unittest.TestCase):

    def setUp(self):
        self.b = Backend(self)
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def new_chat(self):
        return self.b.ok(self, "POST", "/chats", {})["chat"]["id"]

    def files(self, chat_id):
        return self.b.ok(self, "GET", "/chat/files?chat_id=" + query_value(chat_id))

    def change(self, chat_id, **members):
        return self.b.ok(self, "POST", "/chat/files", {"chat_id": chat_id, **members})

    def fails(self, status, body):
        got, reply, _ = self.b.request("POST", "/chat/files", body)
        self.assertEqual(got, status, reply)
        self.assertIsInstance(reply["error"], str)
        return reply["error"]

    def test_without_chat_id_the_active_chat_is_named_and_made_when_missing(self):
        self.assertEqual(self.b.ok(self, "GET", "/chats")["chats"], [])
        first = self.b.ok(self, "GET", "/chat/files")
        self.assertEqual(first, {"chat_id": first["chat_id"], "attachments": [], "folder": None})
        listed = self.b.ok(self, "GET", "/chats")
        self.assertEqual([c["id"] for c in listed["chats"]], [first["chat_id"]])
        self.assertEqual(listed["active_chat_id"], first["chat_id"])
        # Asked again, the same chat: nothing more is made.
        self.assertEqual(self.b.ok(self, "GET", "/chat/files")["chat_id"], first["chat_id"])
        # With a chat id the reply does not name the chat.
        self.assertNotIn("chat_id", self.files(first["chat_id"]))

    def test_attach_detach_per_chat(self):
        chat, other = self.new_chat(), self.new_chat()
        reply = self.change(chat, action="attach", name="notes.txt", content_base64=b64(b"hello"))
        self.assertEqual(set(reply), {"attachments", "folder"})
        [record] = reply["attachments"]
        self.assertEqual((record["name"], record["size"], record["truncated"]), ("notes.txt", 5, False))
        self.assertIsInstance(record["id"], str)
        self.change(chat, action="attach", name="more.md", content_base64=b64(b"# more"))
        self.assertEqual([a["name"] for a in self.files(chat)["attachments"]], ["notes.txt", "more.md"])
        self.assertEqual(self.files(other)["attachments"], [])

        reply = self.change(chat, action="detach", attachment_id=record["id"])
        self.assertEqual([a["name"] for a in reply["attachments"]], ["more.md"])
        self.fails(404, {"chat_id": chat, "action": "detach", "attachment_id": record["id"]})
        self.fails(404, {"chat_id": chat, "action": "detach", "attachment_id": None})
        self.fails(404, {"chat_id": chat, "action": "detach", "attachment_id": 7})

    def test_long_text_is_marked_truncated(self):
        chat = self.new_chat()
        reply = self.change(chat, action="attach", name="long.txt", content_base64=b64(b"x" * 20001))
        self.assertIs(reply["attachments"][0]["truncated"], True)
        reply = self.change(chat, action="attach", name="fits.txt", content_base64=b64(b"x" * 20000))
        self.assertIs(reply["attachments"][1]["truncated"], False)

    def test_attach_refusals(self):
        chat = self.new_chat()
        self.fails(400, {"chat_id": chat, "action": "attach", "name": "a", "content_base64": "not base64!"})
        self.fails(400, {"chat_id": chat, "action": "attach", "name": "", "content_base64": ""})
        self.fails(400, {"chat_id": chat, "action": "attach", "name": "a"})
        message = self.fails(413, {"chat_id": chat, "action": "attach", "name": "big",
                                   "content_base64": b64(b"\0" * (10 * 1024 * 1024 + 1))})
        self.assertEqual(message, "Each attachment must be 10 MB or smaller.")
        self.assertEqual(self.files(chat)["attachments"], [])

    def test_exactly_ten_megabytes_is_accepted(self):
        chat = self.new_chat()
        reply = self.change(chat, action="attach", name="big", content_base64=b64(b"a" * (10 * 1024 * 1024)))
        self.assertEqual(reply["attachments"][0]["size"], 10 * 1024 * 1024)

    def test_folder_set_marked_read_only_and_removed(self):
        chat = self.new_chat()
        path = self.folder.name
        reply = self.change(chat, action="folder", path=path, read_only=False)
        self.assertEqual(reply["folder"], {"path": path, "read_only": False})
        reply = self.change(chat, action="folder", path=path, read_only=True)
        self.assertEqual(reply["folder"], {"path": path, "read_only": True})
        self.assertEqual(self.files(chat)["folder"], {"path": path, "read_only": True})
        reply = self.change(chat, action="folder", path=None)
        self.assertIsNone(reply["folder"])

    def test_folder_refusals(self):
        chat = self.new_chat()
        self.fails(400, {"chat_id": chat, "action": "folder", "path": "relative/path", "read_only": False})
        self.fails(400, {"chat_id": chat, "action": "folder", "path": self.folder.name})
        self.fails(400, {"chat_id": chat, "action": "folder", "path": self.folder.name, "read_only": "true"})
        self.fails(400, {"chat_id": chat, "action": "folder", "path": self.folder.name + "/missing",
                         "read_only": False})
        self.fails(400, {"chat_id": chat, "action": "folder"})

    def test_unknown_chat_and_action(self):
        self.fails(404, {"chat_id": "nope", "action": "folder", "path": None})
        self.fails(400, {"chat_id": self.new_chat(), "action": "shred"})
        self.fails(400, {"action": "folder", "path": None})
        status, reply, _ = self.b.request("GET", "/chat/files?chat_id=nope")
        self.assertEqual(status, 404, reply)

    def test_query_id_is_one_value(self):
        # An id holding "&" and "=" arrives whole when encoded as one query value.
        status, reply, _ = self.b.request("GET", "/chat/files?chat_id=" + query_value("a&x=1"))
        self.assertEqual(status, 404)
        self.assertEqual(reply["error"], "Chat not found: a&x=1")


if __name__ == "__main__":
    unittest.main()
