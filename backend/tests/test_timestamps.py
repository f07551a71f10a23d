"""The timestamps file that start-up measurements read."""

import os
import tempfile
import time
import unittest

from .test_standin import Backend


class TimestampsTest(unittest.TestCase):

    def test_start_ready_and_replies_in_order(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "times")
            before = time.time()
            b = Backend(self, env={"VANTREL_STANDIN_TIMESTAMPS": path})
            b.ok(self, "GET", "/chats")
            self.assertEqual(b.stop(), 0)
            with open(path, encoding="utf-8") as f:
                lines = [line.rsplit(" ", 1) for line in f.read().splitlines()]
            self.assertEqual([event for event, _ in lines], ["start", "ready", "GET /chats"])
            times = [float(seconds) for _, seconds in lines]
            self.assertEqual(times, sorted(times))
            self.assertGreaterEqual(times[0], before - 1)

    def test_nothing_written_without_the_variable(self):
        with tempfile.TemporaryDirectory() as tmp:
            b = Backend(self, env={"RAG_DATA_DIR": os.path.join(tmp, "data")})
            b.ok(self, "GET", "/health")
            self.assertEqual(b.stop(), 0)
            self.assertEqual(os.listdir(tmp), ["data"])


if __name__ == "__main__":
    unittest.main()
