"""Contract tests of the tunnel call history: GET /tunnel/history[/<id>]."""

import json
import unittest
from urllib.parse import quote

from tests.test_standin import Backend


class TunnelHistoryTest(unittest.TestCase):
    def test_pages_follow_the_cursor(self):
        b = Backend(self)
        first = b.ok(self, "GET", "/tunnel/history?limit=50")
        self.assertGreater(first["total"], 100)
        self.assertEqual(len(first["entries"]), 50)
        self.assertIsInstance(first["next_before"], int)
        seen = [e["id"] for e in first["entries"]]
        cursor = first["next_before"]
        while cursor is not None:
            page = b.ok(self, "GET", f"/tunnel/history?limit=50&before={cursor}")
            seen += [e["id"] for e in page["entries"]]
            cursor = page.get("next_before")
        self.assertEqual(len(seen), first["total"])
        self.assertEqual(len(set(seen)), len(seen))
        self.assertEqual(b.request("GET", "/tunnel/history?before=x")[0], 400)

    def test_seeded_records(self):
        b = Backend(self)
        entries = b.ok(self, "GET", "/tunnel/history?limit=50")["entries"]
        odd = next(e["id"] for e in entries if "/" in e["id"])
        self.assertTrue({"/", "?", " "} <= set(odd))
        record = b.ok(self, "GET", "/tunnel/history/" + quote(odd, safe=""))
        self.assertEqual(record["id"], odd)
        self.assertIn("arguments", record)
        # Unencoded, the "/" makes another path: nothing is found there.
        self.assertEqual(b.request("GET", "/tunnel/history/" + quote(odd, safe="/"))[0], 404)

        details = [b.ok(self, "GET", "/tunnel/history/" + quote(e["id"], safe="")) for e in entries[:5]]
        long_results = [d for d in details if len(json.dumps(d["result"], indent=2)) > 70000]
        self.assertEqual(len(long_results), 1)
        running = [d for d in details if "elapsed_seconds" not in d and "completed_at" not in d]
        self.assertEqual(len(running), 1)
        self.assertEqual(b.request("GET", "/tunnel/history/missing")[0], 404)


if __name__ == "__main__":
    unittest.main()
