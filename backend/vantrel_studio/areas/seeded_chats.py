"""Chats given by the seed, with their stored run logs.

The seed member "chats" is a list; each element is either a chat written out,
{"title", "messages" (default []), "logs" (default [])}, stored as given, or
{"sample": name}, one of the chats built below. The chats are added in list
order (the last is the newest) and the last one becomes the active chat.

The sample "run-logs" holds three runs of the kinds the run-log inspector
shows: an older run that failed, a finished run with every record a run can
have (model requests with counters and a "TOOL USAGE:" block, two requests
in one round, trims with parts, notes of both kinds, a Flow model decision,
tool calls with a result, with an error result and without one, the
episodic context and metrics), and a newest run still running.
"""

import json

from ..store import new_id, register_seeder

SAMPLE_RUN_LOGS = "run-logs"
SAMPLE_TITLE = "Garden week plan"
SAMPLE_IDS = ("sample-run-failed", "sample-run-everything", "sample-run-running")

_BUDGET_PROMPT = (
    "You are the Vantrel Studio assistant. Use the tools when the answer needs stored facts.\n\n"
    "TOOL USAGE:\n"
    "- Tool calls used: {calls} of 12 ({calls_left} left)\n"
    "- Tool rounds used: {rounds} of 4 ({rounds_left} left)\n\n"
    "USER REQUEST:\nPlan my week around the garden work.")


def _request(round_no, calls, rounds, context_left):
    return {
        "round": round_no,
        "system_prompt": _BUDGET_PROMPT.format(calls=calls, calls_left=12 - calls, rounds=rounds,
                                               rounds_left=4 - rounds),
        "tool_usage": {
            "tool_calls_used": calls, "max_tool_calls": 12, "tool_calls_remaining": 12 - calls,
            "tool_rounds_used": rounds, "max_tool_rounds": 4, "tool_rounds_remaining": 4 - rounds,
            "context_remaining": context_left, "tool_definition_tokens": 1840,
        },
    }


def _failed_run():
    return {
        "id": SAMPLE_IDS[0], "request_id": "req-5d0a1c", "started_at": "2026-03-02T08:55:10Z",
        "completed_at": "2026-03-02T08:55:10Z", "prompt": "What is on the garden list?",
        "status": "error", "model_notes": [], "tool_trims": [], "tool_calls": [],
        "model_requests": [{"round": 1, "system_prompt": "You are the Vantrel Studio assistant."}],
        "final_answer": "The chat model did not answer in time.", "episodic_context": None,
        "metrics": {"elapsed_seconds": 0.04, "total_tokens": 0, "tokens_per_second": 0,
                    "input_tokens": 0, "output_tokens": 0},
    }


def _everything_run():
    return {
        "id": SAMPLE_IDS[1], "request_id": "req-8c21f0", "started_at": "2026-03-02T09:14:05Z",
        "completed_at": "2026-03-02T09:14:18Z",
        "prompt": "Plan my week around the garden work.\nRemember that the shed key is under the blue pot.",
        "status": "completed",
        "model_requests": [_request(1, 0, 0, 30120), _request(2, 2, 1, 27400), _request(2, 3, 1, 26950)],
        "model_notes": [
            {"round": 1, "text": "The request has two parts: a plan, and a fact to keep.", "tool_names": [],
             "kind": "model_output"},
            {"round": 2, "text": "Look up what is stored about the garden, then save the new fact.",
             "tool_names": ["search_memory_facts", "add_memory"], "kind": "tool_selection"},
        ],
        "tool_trims": [
            {"round": 1, "before_round": 2, "trimmer_model": "standin-trimmer", "status": "trimmed_with_fallback",
             "threshold": 0.333, "source_tokens_estimate": 24000, "context_remaining_tokens": 9000,
             "trim_limit_tokens": 4500, "trimmer_context_tokens": 8192,
             "message": "Tool results were over the limit and were summarised.",
             "combined_summary": "Garden facts: tomatoes go in on Tuesday; the hedge needs cutting before Friday.",
             "summary_tokens_estimate": 300,
             "parts": [
                 {"part_no": 1, "part_count": 2, "tool_name": "search_memory_facts", "tool_call_id": "call-1",
                  "status": "summarised", "model_called": True,
                  "system_prompt": "Summarise the tool result. Keep names, dates and numbers.",
                  "user_prompt": "Part 1 of 2:\n{\"facts\": [\"Tomatoes go in on Tuesday\", ...]}",
                  "model_output": "Tomatoes go in on Tuesday.", "summary": "Tomatoes go in on Tuesday."},
                 {"part_no": 2, "part_count": 2, "tool_name": "search_memory_facts", "tool_call_id": "call-1",
                  "status": "local_fallback", "model_called": False, "system_prompt": "", "user_prompt": "",
                  "model_output": "", "summary": "The hedge needs cutting before Friday."},
             ]},
            {"round": 2, "before_round": 3, "trimmer_model": "standin-trimmer", "status": "not_needed",
             "threshold": 0.5, "parts": []},
        ],
        "tool_calls": [
            {"name": "search_memory_facts", "arguments": {"query": "garden work", "group_id": "main", "limit": 5},
             "result": {"facts": ["Tomatoes go in on Tuesday.", "The hedge needs cutting before Friday."]}},
            {"name": "add_memory",
             "arguments": {"content": "The shed key is under the blue pot.", "group_id": "main"},
             "result": {"error": "The stack is read-only while it is being cleared."}},
            {"name": "list_blocks", "arguments": {"group_id": "main"}},
        ],
        "final_answer": ("Monday: clear the beds. Tuesday: plant the tomatoes. Thursday: cut the hedge.\n"
                         "I could not save the note about the shed key; try again in a moment."),
        "episodic_context": {
            "episodes": [{"id": "ep-31", "content": "Tomatoes go in on Tuesday.", "source": "chat"}],
            "facts": ["The hedge needs cutting before Friday."],
            "entities": [{"name": "Garden", "summary": "The vegetable beds behind the house."}],
        },
        "metrics": {"elapsed_seconds": 12.34, "total_tokens": 4567, "tokens_per_second": 31.5,
                    "input_tokens": 4012, "output_tokens": 555, "generation_seconds": 9.1,
                    "model_rounds": 3, "context_tokens": 4567, "context_limit_tokens": 32768},
        "flow_model": {"model": "standin-flow", "enabled": True, "status": "matched", "action": "updated",
                       "flow_id": "flow-garden", "flow_name": "Weekly garden plan",
                       "reason": "The request follows the weekly planning procedure."},
    }


def _running_run():
    return {
        "id": SAMPLE_IDS[2], "request_id": "req-e41b77", "started_at": "2026-03-02T09:20:41Z",
        "prompt": "Summarise this week's notes.", "status": "running",
        "model_requests": [_request(1, 0, 0, 30500)], "model_notes": [], "tool_trims": [],
        "tool_calls": [{"name": "search_nodes", "arguments": {"query": "this week", "group_id": "main"}}],
        "final_answer": "",
    }


def _sample(name):
    if name != SAMPLE_RUN_LOGS:
        raise ValueError(f"Unknown sample chat: {name}")
    logs = [_failed_run(), _everything_run(), _running_run()]
    messages = []
    for log in logs:
        messages.append({"role": "user", "text": log["prompt"], "pending": False, "tools": []})
        role = "error" if log["status"] == "error" else "assistant"
        messages.append({"role": role, "text": log["final_answer"], "pending": False, "tools": []})
    return {"title": SAMPLE_TITLE, "messages": messages, "logs": logs}


def _seed(store, seed):
    chats = seed.get("chats") or []
    if not isinstance(chats, list):
        raise ValueError("The seeded \"chats\" must be a list.")
    with store.writing() as db:
        for entry in chats:
            chat = _sample(entry["sample"]) if "sample" in entry else entry
            chat_id = new_id()
            stamp = (chat.get("logs") or [{}])[-1].get("started_at") or "2026-03-02T09:00:00Z"
            seq = db.execute("SELECT COALESCE(MAX(seq), 0) + 1 AS n FROM chats").fetchone()["n"]
            db.execute(
                "INSERT INTO chats (id, title, created_at, updated_at, seq, messages) VALUES (?, ?, ?, ?, ?, ?)",
                (chat_id, chat.get("title") or "New Chat", stamp, stamp, seq, json.dumps(chat.get("messages") or [])))
            for position, log in enumerate(chat.get("logs") or []):
                db.execute("INSERT INTO chat_logs (chat_id, position, log) VALUES (?, ?, ?)",
                           (chat_id, position, json.dumps(log)))
            store._set_state("active_chat_id", chat_id)


register_seeder(_seed)
