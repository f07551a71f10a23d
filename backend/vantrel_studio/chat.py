"""Deterministic chat turns, streamed as events.

There is no language model: the answer repeats the prompt, streamed word by
word with a short pause between events, so that a turn can be stopped. The
prompt forms that bring the other events are listed in backend/README.md.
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
# Seconds between two events of a turn unless VANTREL_STANDIN_CHAT_DELAY says otherwise.
DEFAULT_DELAY = 0.08
TRIMMER_MODEL = "standin-trimmer"
FLOW_MODEL = "standin-flow"
FLOW_NAME = "Stand-in procedure"
ALL_FACT = "the stand-in backend sends every kind of chat event"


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


def command(prompt):
    """The prompt's command and the rest: ("/tool", "x {}"), ("remember", "..."), or (None, prompt)."""
    word, _, rest = prompt.partition(" ")
    word = word.strip()
    if word.lower() == "remember":
        return "remember", rest.strip()
    if word in ("/tool", "/error", "/think", "/trim", "/flow", "/all"):
        return word, rest.strip()
    return None, prompt


class ChatTurns:
    def __init__(self, store, delay=None):
        self._store = store
        self._delay = DEFAULT_DELAY if delay is None else delay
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
        self._stage_usage = []  # the Flow and trimmer models' calls of this turn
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
            usage = ([self._usage] if self._usage is not None else []) + self._stage_usage
            self._store.record_turn(self._chat_id, [user, self._assistant], self._log, usage)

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

        word, rest = command(self._prompt)
        if word == "/error":
            message = rest or "The stand-in backend was asked to fail."
            self._finish("error", message, message)
            self._assistant["role"] = "error"
            self._emit({"type": "error", "message": message})
            self._emit({"type": "log_updated", "log": self._log})
            return

        rounds = 1
        finalize = False
        if word in ("/think", "/all"):
            self._note(1, "Reading the request before answering.", [], "model_output")
            self._note(1, "Plan: answer from what is stored.", ["get_episodes"], "plan")
        if word in ("/trim", "/all"):
            self._trims()
        if word in ("/flow", "/all"):
            self._flow()
        if word == "/tool":
            answer = self._run_tool(rest)
            rounds = 2
            self._model_request(2, 1)
        elif word in ("remember", "/all"):
            fact = rest if word == "remember" else ALL_FACT
            if fact:
                answer = self._remember(fact)
                rounds = 2
                self._model_request(2, 1)
                finalize = True
            else:
                answer = "Tell me what to remember, as: remember <what>."
        elif word is not None:
            answer = f"{word} done. " + (rest or "(nothing else was asked)")
        else:
            answer = "You said: " + self._prompt

        for piece in words(answer):
            self._emit({"type": "delta", "text": piece})
        metrics = self._metrics(answer, rounds)
        self._finish("completed", answer, answer, metrics)
        self._emit({"type": "answer", "text": answer, "metrics": metrics})
        if finalize:
            self._emit({"type": "context_finalized"})
        self._emit({"type": "log_updated", "log": self._log})

    def _note(self, round_no, text, tool_names, kind):
        note = {"round": round_no, "text": text, "tool_names": tool_names, "kind": kind}
        self._log["model_notes"].append(note)
        self._emit({"type": "agent_activity", **note})

    def _remember(self, fact):
        """Stores the fact through "add_memory" and reports it as a tool call."""
        arguments = {"content": fact, "group_id": self._store.active_group(), "content_type": "text", "name": ""}
        call = {"name": "add_memory", "arguments": arguments}
        self._assistant["tools"].append(call)
        self._log["tool_calls"].append(call)
        self._emit({"type": "tool_call", **call})
        result = tools.call(self._store, "add_memory", arguments)
        call["result"] = result
        self._emit({"type": "tool_result", "name": "add_memory", "result": result})
        if isinstance(result.get("error"), str):
            return f"I could not remember that: {result['error']}"
        self._log["episodic_context"] = {"episodes": [result["episode"]]}
        self._emit({"type": "context_updated", "episode_id": result["episode_id"]})
        return "I will remember that: " + fact

    def _trims(self):
        """A check that finds nothing to trim, a second that trims, and the first again, updated."""
        first = {"round": 1, "before_round": 1, "trimmer_model": TRIMMER_MODEL, "status": "checking",
                 "threshold": 0.5, "source_tokens_estimate": 120, "context_remaining_tokens": 30000,
                 "trim_limit_tokens": 15000, "trimmer_context_tokens": 8192, "parts": []}
        self._log["tool_trims"].append(first)
        self._emit({"type": "tool_trim", "trim": first})
        second = {"round": 2, "trimmer_model": TRIMMER_MODEL, "status": "trimmed", "threshold": 0.5,
                  "source_tokens_estimate": 24000, "context_remaining_tokens": 9000, "trim_limit_tokens": 4500,
                  "trimmer_context_tokens": 8192, "combined_summary": "Two long results, summarised.",
                  "summary_tokens_estimate": 300, "message": "Tool results were over the limit.",
                  "parts": [
                      {"part_no": n, "part_count": 2, "tool_name": "get_episodes", "tool_call_id": f"call-{n}",
                       "source_tokens_estimate": 12000, "source_chars": 48000, "target_tokens": 150,
                       "output_cap_tokens": 200, "output_tokens_estimate": 140, "status": "summarised",
                       "model_called": True, "system_prompt": "Summarise the tool result.",
                       "user_prompt": f"Part {n} of 2", "model_output": f"Summary of part {n}.",
                       "summary": f"Summary of part {n}."}
                      for n in (1, 2)]}
        # Logged before round 3 without "before_round": the trim belongs to round 2.
        second_event = dict(second, round=3)
        self._log["tool_trims"].append(dict(second, before_round=3))
        self._emit({"type": "tool_trim", "trim": second_event})
        first.update(status="not_needed")
        self._emit({"type": "tool_trim", "trim": first})
        self._stage_usage.append(_stage_row(TRIMMER_MODEL, "trimmer", 24000, 280))

    def _flow(self):
        """The Flow model refines the stack's stand-in procedure (a new version,
        or a new Flow the first time) and the turn reports it."""
        from .areas import flows  # the areas import after this module
        flow, created = flows.record_flow_update(
            self._store, self._store.active_group(), FLOW_NAME,
            "Answer requests that follow the stand-in's known procedure.",
            "1. Read the request.\n2. Recall what the stack knows.\n3. Answer it.",
            note=f"Refined by the chat turn of {now_iso()}.")
        decision = {"model": FLOW_MODEL, "enabled": True, "status": "matched",
                    "action": "created" if created else "updated",
                    "reason": "The request follows a known procedure.", "flow_id": flow["flow_id"],
                    "flow_name": flow["name"]}
        self._log["flow_model"] = decision
        self._stage_usage.append(_stage_row(FLOW_MODEL, "flow", count_tokens(self._prompt) + 180, 60))
        self._emit({"type": "flow_updated", "flow_id": decision["flow_id"]})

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


def _stage_row(model, stage, input_tokens, output_tokens):
    """The usage of one model call of a turn, timed at the stand-in's rates."""
    return {"model": model, "stage": stage, "input_tokens": input_tokens, "output_tokens": output_tokens,
            "prompt_seconds": round(input_tokens / PROMPT_RATE, 3),
            "generation_seconds": round(output_tokens / GENERATION_RATE, 3)}


def usage_snapshot(rows):
    """Token usage summed over the given usage rows (one per stage of a turn),
    as GET /token-usage reports it."""
    def rate(tokens, seconds):
        return round(tokens / seconds, 3) if seconds > 0 else 0.0

    def totals(subset):
        inp = sum(r["input_tokens"] for r in subset)
        out = sum(r["output_tokens"] for r in subset)
        ps = round(sum(r["prompt_seconds"] for r in subset), 3)
        gs = round(sum(r["generation_seconds"] for r in subset), 3)
        return inp, out, ps, gs

    def turns(subset):
        # Rows stored before turns had several stages count as a turn each.
        return len({r.get("turn_id") or f"row-{r['id']}" for r in subset})

    inp, out, ps, gs = totals(rows)
    models = sorted({r["model"] for r in rows})
    summaries = {}
    for m in models:
        subset = [r for r in rows if r["model"] == m]
        summaries[m] = {"chat_count": len({r["chat_id"] for r in subset}), "turn_count": turns(subset),
                        "tracked_turn_count": turns(subset), "legacy_turn_count": 0}
    stages = []
    order = {"chat": 0, "flow": 1, "context": 2, "trimmer": 3}
    for stage in sorted({(r["stage"], r["model"]) for r in rows}, key=lambda k: (order.get(k[0], 9), k)):
        subset = [r for r in rows if (r["stage"], r["model"]) == stage]
        s_in, s_out, s_ps, s_gs = totals(subset)
        stages.append({
            "id": f"{stage[0]}:{stage[1]}", "title": stage[0].capitalize(), "model": stage[1],
            "input_tokens": s_in, "output_tokens": s_out, "total_tokens": s_in + s_out,
            "request_count": len(subset), "reported_usage_requests": 0, "estimated_usage_requests": len(subset),
            "prompt_processing_tokens_per_second": rate(s_in, s_ps),
            "generation_tokens_per_second": rate(s_out, s_gs),
            "prompt_processing_seconds": s_ps, "generation_seconds": s_gs,
            "prompt_rate_estimated": True, "generation_rate_estimated": True, "usage_estimated": True,
        })
    turn_count = turns(rows)
    return {
        "chat_count": len({r["chat_id"] for r in rows}),
        "turn_count": turn_count,
        "tracked_turn_count": turn_count,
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
