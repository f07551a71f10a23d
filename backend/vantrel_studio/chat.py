"""Deterministic chat turns, streamed as events.

There is no language model: the answer repeats the prompt, streamed word by
word. Two prompt forms exercise the other events:
  /tool <name> [<JSON object of arguments>]   runs the tool and reports it
  /error [<message>]                          ends the turn with an error event
One turn runs at a time; POST /chat/stop asks the running turn to stop.
"""

import json
import re
import threading
import time

from . import tools
from .store import NEW_CHAT_TITLE, new_id, now_iso

MODEL = "standin-echo"
SYSTEM_PROMPT = "You are the Vantrel Studio stand-in assistant. Answer plainly."
CONTEXT_LIMIT = 32768
MAX_TOOL_CALLS = 8
# Rates the metrics pretend, so that every figure is reproducible.
PROMPT_RATE = 500.0
GENERATION_RATE = 25.0
TITLE_LENGTH = 42


class ChatBusy(Exception):
    pass


class _Stopped(Exception):
    pass


def title_from_prompt(prompt):
    text = re.sub(r"\s+", " ", prompt).strip()
    if len(text) <= TITLE_LENGTH:
        return text
    return text[:TITLE_LENGTH].strip() + "\u2026"


def words(text):
    """Pieces that concatenate back to `text`, each one word and its trailing space."""
    return re.findall(r"\s*\S+\s*", text) or ([text] if text else [])


def count_tokens(text):
    return len(text.split())


class ChatTurns:
    def __init__(self, store, delay=0.0):
        self._store = store
        self._delay = delay
        self._lock = threading.Lock()
        self._running = None  # the stop event of the running turn

    def begin(self, prompt):
        with self._lock:
            if self._running is not None:
                raise ChatBusy("A chat turn is already running.")
            self._running = threading.Event()
            return _Turn(self, self._store, prompt, self._running)

    def stop(self):
        """Asks the running turn to stop; returns whether one was running."""
        with self._lock:
            if self._running is None:
                return False
            self._running.set()
            return True

    def _finished(self):
        with self._lock:
            self._running = None


class _Turn:
    def __init__(self, turns, store, prompt, stop_event):
        self._turns = turns
        self._store = store
        self._prompt = prompt
        self._stop = stop_event
        self._write = None
        self._first = True

    def run(self, write):
        """Plays the turn, handing each event to `write`; stores the result at the end."""
        try:
            self._run(write)
        finally:
            self._turns._finished()

    def _run(self, write):
        self._write = write
        chat = self._store.ensure_active_chat()
        self._chat_id = chat["id"]
        self._log = {
            "id": new_id(), "request_id": new_id(), "started_at": now_iso(), "prompt": self._prompt,
            "status": "running", "model_notes": [], "model_requests": [], "tool_trims": [],
            "tool_calls": [], "final_answer": "", "episodic_context": None,
        }
        self._assistant = {"role": "assistant", "text": "", "pending": False, "tools": []}
        self._usage = None
        try:
            try:
                self._play(chat)
            except _Stopped:
                self._finish("stopped", "Stopped.", "Stopped by the user.")
                self._emit({"type": "stopped", "message": "Stopped by the user."}, pause=False)
                self._emit({"type": "log_updated", "log": self._log}, pause=False)
        except OSError:
            # The application went away mid-stream: keep what was said so far.
            if self._log["status"] == "running":
                self._finish("stopped", "Stopped.", "The connection closed.")
        finally:
            user = {"role": "user", "text": self._prompt, "pending": False, "tools": []}
            self._store.record_turn(self._chat_id, [user, self._assistant], self._log, self._usage)

    def _emit(self, event, pause=True):
        if pause and not self._first and self._turns._delay > 0:
            self._stop.wait(self._turns._delay)
        self._first = False
        if pause and self._stop.is_set():
            raise _Stopped()
        self._write(event)

    def _finish(self, status, message_text, final_answer, metrics=None):
        self._log.update(status=status, final_answer=final_answer, completed_at=now_iso())
        self._assistant["text"] = message_text
        if metrics is not None:
            self._log["metrics"] = metrics
            self._assistant["metrics"] = metrics

    def _model_request(self, round_no, calls_used):
        request = {
            "round": round_no,
            "system_prompt": SYSTEM_PROMPT,
            "tool_usage": {
                "tool_calls_used": calls_used, "tool_calls_remaining": MAX_TOOL_CALLS - calls_used,
                "max_tool_calls": MAX_TOOL_CALLS, "tool_rounds_used": round_no - 1,
                "tool_rounds_remaining": MAX_TOOL_CALLS - (round_no - 1), "max_tool_rounds": MAX_TOOL_CALLS,
                "context_remaining": CONTEXT_LIMIT - count_tokens(SYSTEM_PROMPT) - count_tokens(self._prompt),
                "tool_definition_tokens": 40 * len(tools.TOOLS),
            },
        }
        self._log["model_requests"].append(request)
        self._emit({"type": "model_request", **request})

    def _play(self, chat):
        if chat["title"] == NEW_CHAT_TITLE:
            title = title_from_prompt(self._prompt)
            updated_at = self._store.retitle_chat(self._chat_id, title)
            self._emit({"type": "chat_updated", "id": self._chat_id, "title": title, "updated_at": updated_at})
        self._emit({"type": "log_started", "log": self._log})
        self._model_request(1, 0)

        if self._prompt == "/error" or self._prompt.startswith("/error "):
            message = self._prompt[len("/error"):].strip() or "The stand-in backend was asked to fail."
            self._finish("error", message, message)
            self._assistant["role"] = "error"
            self._emit({"type": "error", "message": message})
            self._emit({"type": "log_updated", "log": self._log})
            return

        rounds = 1
        if self._prompt == "/tool" or self._prompt.startswith("/tool "):
            answer = self._run_tool(self._prompt[len("/tool"):].strip())
            rounds = 2
            self._model_request(2, 1)
        else:
            answer = "You said: " + self._prompt

        for piece in words(answer):
            self._emit({"type": "delta", "text": piece})
        metrics = self._metrics(answer, rounds)
        self._finish("completed", answer, answer, metrics)
        self._emit({"type": "answer", "text": answer, "metrics": metrics})
        self._emit({"type": "log_updated", "log": self._log})

    def _run_tool(self, command):
        name, _, rest = command.partition(" ")
        rest = rest.strip()
        try:
            arguments = json.loads(rest) if rest else {}
        except ValueError:
            arguments = None
        if not name or not isinstance(arguments, dict):
            return "Write a tool call as: /tool <name> {\"argument\": \"value\"}"
        call = {"name": name, "arguments": arguments}
        self._assistant["tools"].append(call)
        self._log["tool_calls"].append(call)
        self._emit({"type": "tool_call", "name": name, "arguments": arguments})
        result = tools.call(self._store, name, arguments)
        call["result"] = result
        self._emit({"type": "tool_result", "name": name, "result": result})
        if isinstance(result.get("error"), str):
            return f"The tool {name} failed: {result['error']}"
        return f"The tool {name} finished."

    def _metrics(self, answer, rounds):
        input_tokens = count_tokens(SYSTEM_PROMPT) + count_tokens(self._prompt)
        output_tokens = count_tokens(answer)
        prompt_seconds = round(input_tokens / PROMPT_RATE, 3)
        generation_seconds = round(output_tokens / GENERATION_RATE, 3)
        self._usage = {"model": MODEL, "stage": "chat", "input_tokens": input_tokens,
                       "output_tokens": output_tokens, "prompt_seconds": prompt_seconds,
                       "generation_seconds": generation_seconds}
        return {
            "elapsed_seconds": round(prompt_seconds + generation_seconds, 3),
            "total_tokens": input_tokens + output_tokens,
            "tokens_per_second": GENERATION_RATE,
            "input_tokens": input_tokens,
            "output_tokens": output_tokens,
            "generation_seconds": generation_seconds,
            "tokens_per_second_estimated": True,
            "model_rounds": rounds,
            "context_tokens": input_tokens + output_tokens,
            "context_limit_tokens": CONTEXT_LIMIT,
        }


def usage_snapshot(rows):
    """Token usage summed over the given turns, as GET /token-usage reports it."""
    def rate(tokens, seconds):
        return round(tokens / seconds, 3) if seconds > 0 else 0.0

    def totals(subset):
        inp = sum(r["input_tokens"] for r in subset)
        out = sum(r["output_tokens"] for r in subset)
        ps = round(sum(r["prompt_seconds"] for r in subset), 3)
        gs = round(sum(r["generation_seconds"] for r in subset), 3)
        return inp, out, ps, gs

    inp, out, ps, gs = totals(rows)
    models = sorted({r["model"] for r in rows})
    summaries = {}
    for m in models:
        subset = [r for r in rows if r["model"] == m]
        summaries[m] = {"chat_count": len({r["chat_id"] for r in subset}), "turn_count": len(subset),
                        "tracked_turn_count": len(subset), "legacy_turn_count": 0}
    stages = []
    for stage in sorted({(r["stage"], r["model"]) for r in rows}):
        subset = [r for r in rows if (r["stage"], r["model"]) == stage]
        s_in, s_out, s_ps, s_gs = totals(subset)
        stages.append({
            "id": stage[0], "title": stage[0].capitalize(), "model": stage[1],
            "input_tokens": s_in, "output_tokens": s_out, "total_tokens": s_in + s_out,
            "request_count": len(subset), "reported_usage_requests": 0, "estimated_usage_requests": len(subset),
            "prompt_processing_tokens_per_second": rate(s_in, s_ps),
            "generation_tokens_per_second": rate(s_out, s_gs),
            "prompt_processing_seconds": s_ps, "generation_seconds": s_gs,
            "prompt_rate_estimated": True, "generation_rate_estimated": True, "usage_estimated": True,
        })
    return {
        "chat_count": len({r["chat_id"] for r in rows}),
        "turn_count": len(rows),
        "tracked_turn_count": len(rows),
        "legacy_turn_count": 0,
        "input_tokens": inp,
        "output_tokens": out,
        "total_tokens": inp + out,
        "prompt_processing_tokens_per_second": rate(inp, ps),
        "generation_tokens_per_second": rate(out, gs),
        "prompt_rate_estimated": bool(rows),
        "generation_rate_estimated": bool(rows),
        "usage_estimated": bool(rows),
        "reported_usage_requests": 0,
        "estimated_usage_requests": len(rows),
        "models": models,
        "model_summaries": summaries,
        "stages": stages,
    }
