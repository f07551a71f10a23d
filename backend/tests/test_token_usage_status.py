"""Contract tests of GET /token-usage and GET /status, and of the faults that
match a request's query (the dashboard's session and all-time requests share a path)."""

import os
import shutil
import sqlite3
import tempfile
import time
import unittest

from tests.test_standin import Backend, query_value

STAGE_KEYS = {"id", "title", "model", "input_tokens", "output_tokens", "total_tokens", "request_count",
              "reported_usage_requests", "estimated_usage_requests", "prompt_processing_tokens_per_second",
              "generation_tokens_per_second", "prompt_processing_seconds", "generation_seconds",
              "prompt_rate_estimated", "generation_rate_estimated", "usage_estimated"}
SNAPSHOT_SCALARS = {"chat_count": int, "turn_count": int, "tracked_turn_count": int, "legacy_turn_count": int,
                    "input_tokens": int, "output_tokens": int, "total_tokens": int,
                    "prompt_processing_tokens_per_second": float, "generation_tokens_per_second": float,
                    "prompt_rate_estimated": bool, "generation_rate_estimated": bool, "usage_estimated": bool,
                    "reported_usage_requests": int, "estimated_usage_requests": int}


class TokenUsageTest(unittest.TestCase):

    def test_a_turn_with_every_stage_counts_once(self):
        b = Backend(self)
        b.chat("/all")
        first = b.ok(self, "GET", "/chats")["active_chat_id"]
        b.chat("plain words here")
        b.ok(self, "POST", "/chats", {})
        b.chat("another chat")

        all_time = b.ok(self, "GET", "/token-usage")
        for key, kind in SNAPSHOT_SCALARS.items():
            self.assertIsInstance(all_time[key], kind, key)
        self.assertEqual((all_time["chat_count"], all_time["turn_count"]), (2, 3))
        self.assertEqual(all_time["models"], sorted(all_time["models"]))
        self.assertEqual(set(all_time["models"]), {"standin-echo", "standin-flow", "standin-trimmer"})
        stages = all_time["stages"]
        self.assertEqual([s["title"] for s in stages], ["Chat", "Flow", "Trimmer"])
        for stage in stages:
            self.assertEqual(set(stage), STAGE_KEYS)
            self.assertEqual(stage["total_tokens"], stage["input_tokens"] + stage["output_tokens"])
        self.assertEqual(len({s["id"] for s in stages}), len(stages))
        self.assertEqual(sum(s["total_tokens"] for s in stages), all_time["total_tokens"])
        self.assertEqual(all_time["model_summaries"]["standin-echo"]["turn_count"], 3)
        self.assertEqual(all_time["model_summaries"]["standin-flow"],
                         {"chat_count": 1, "turn_count": 1, "tracked_turn_count": 1, "legacy_turn_count": 0})

        scoped = b.ok(self, "GET", "/token-usage?chat_id=" + query_value(first))
        self.assertEqual((scoped["chat_count"], scoped["turn_count"], scoped["chat_id"]), (1, 2, first))
        chat_stage = next(s for s in scoped["stages"] if s["title"] == "Chat")
        self.assertEqual(chat_stage["request_count"], 2)

    def test_rows_of_an_older_data_folder_count_a_turn_each(self):
        data_dir = tempfile.mkdtemp(prefix="standin-old-")
        self.addCleanup(shutil.rmtree, data_dir, True)
        # The usage table as it was before a turn could hold several stages.
        db = sqlite3.connect(os.path.join(data_dir, "standin.sqlite3"))
        db.execute("CREATE TABLE token_usage (id INTEGER PRIMARY KEY AUTOINCREMENT, chat_id TEXT NOT NULL, "
                   "model TEXT NOT NULL, stage TEXT NOT NULL, input_tokens INTEGER NOT NULL, "
                   "output_tokens INTEGER NOT NULL, prompt_seconds REAL NOT NULL, generation_seconds REAL NOT NULL, "
                   "created_at TEXT NOT NULL)")
        for _ in range(2):
            db.execute("INSERT INTO token_usage (chat_id, model, stage, input_tokens, output_tokens, prompt_seconds, "
                       "generation_seconds, created_at) VALUES ('old', 'm', 'chat', 3, 4, 0.1, 0.2, 'x')")
        db.commit()
        db.close()
        b = Backend(self, env={"RAG_DATA_DIR": data_dir})
        self.assertEqual(b.ok(self, "GET", "/token-usage")["turn_count"], 2)
        b.chat("one more")
        self.assertEqual(b.ok(self, "GET", "/token-usage")["turn_count"], 3)


class StatusTest(unittest.TestCase):

    def test_report_members(self):
        b = Backend(self)
        status = b.ok(self, "GET", "/status")
        self.assertEqual(set(status), {"version", "database", "llm", "embedding", "reranking", "extraction_mode",
                                       "data_dir", "counts"})
        self.assertEqual(set(status["llm"]), {"model", "reachable", "provider", "model_listed"})
        self.assertIsInstance(status["embedding"]["dim"], int)
        self.assertEqual(status["reranking"], {"enabled": False})
        counts = status["counts"]
        for name in ("episodes", "entities", "facts", "flows", "scripts", "blocks", "block_links", "stacks"):
            self.assertIsInstance(counts[name], int, name)
        b.chat("remember the sky is blue")
        self.assertEqual(b.ok(self, "GET", "/status")["counts"]["episodes"], counts["episodes"] + 1)

    def test_models_come_from_the_settings(self):
        b = Backend(self, env={"RAG_LLM_MODEL": "llama-local", "RAG_LLM_PROVIDER": "ollama",
                               "RAG_RERANK_ENABLED": "1", "RAG_RERANK_MODEL": "bge-reranker",
                               "RAG_RERANK_PROVIDER": "local", "RAG_RERANK_CANDIDATES": "40"})
        status = b.ok(self, "GET", "/status")
        self.assertEqual((status["llm"]["model"], status["llm"]["provider"]), ("llama-local", "ollama"))
        self.assertEqual(status["reranking"], {"enabled": True, "model": "bge-reranker", "provider": "local",
                                               "candidates": 40})


class QueryFaultTest(unittest.TestCase):

    def test_a_fault_with_a_query_matches_only_that_query(self):
        b = Backend(self, env={"VANTREL_STANDIN_SCRIPTING": "1"})
        b.ok(self, "POST", "/_standin/faults", {"faults": [
            {"method": "GET", "path": "/token-usage", "query": "", "status": 503, "error": "all time down"},
            {"method": "GET", "path": "/token-usage", "query": "chat_id=slow", "delay": 0.3, "times": 1},
        ]})
        status, reply, _ = b.request("GET", "/token-usage")
        self.assertEqual((status, reply), (503, {"error": "all time down"}))
        self.assertEqual(b.ok(self, "GET", "/token-usage?chat_id=other")["turn_count"], 0)
        started = time.monotonic()
        self.assertEqual(b.ok(self, "GET", "/token-usage?chat_id=slow")["chat_id"], "slow")
        self.assertGreaterEqual(time.monotonic() - started, 0.3)


if __name__ == "__main__":
    unittest.main()
