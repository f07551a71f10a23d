#include "client/DefaultPrompts.h"

#include <QStringList>

namespace DefaultPrompts {

namespace {
QString joinLines(std::initializer_list<const char16_t *> lines)
{
    QStringList out;
    out.reserve(int(lines.size()));
    for (const char16_t *line : lines)
        out.append(QString::fromUtf16(line));
    return out.join(u'\n');
}
} // namespace

QString system()
{
    return QStringLiteral(
        "Given the following conversation, relevant context, and a follow up question, reply with an answer to the "
        "current question the user is asking. The current date and time is {datetime}. You have up to "
        "{max_tool_rounds} model/tool-calling rounds and {max_tool_calls} tool executions for this turn. Return only "
        "your response to the question given the above information following the users instructions as needed.");
}

QString toolUsage()
{
    return joinLines({
        u"TOOL USAGE:",
        u"{tool_calls_used} of {max_tool_calls} tool calls per turn used. Remaining: {tool_calls_remaining}",
        u"{tool_rounds_used} of {max_tool_rounds} tool rounds used. Remaining: {tool_rounds_remaining}",
    });
}

QString trimmer()
{
    return joinLines({
        u"You summarize tool results to at most {trimlimit} tokens. Use USER REQUEST to decide what matters.",
        u"Preserve exact names, IDs, paths, numbers, errors, decisions, constraints, and evidence needed to answer.",
        u"Remove duplication and irrelevant detail. Never invent facts. Return only the summary, without a preamble.",
    });
}

QString context()
{
    return joinLines({
        u"You maintain episodic conversational context for a multi-turn user/assistant conversation.",
        u"",
        u"A context contains multiple user requests. Each request has:",
        u"- user-request: the underlying request or goal",
        u"- current-progress: concise progress made so far",
        u"- status: active | inactive | complete",
        u"- turns: ordered turns that followed that request",
        u"",
        u"Each turn records focus, actions, decisions, suggestions, and artifacts. Keep memory factual and compact.",
        u"The same request may have many turns. Start a new request only when the user's goal is unrelated to the",
        u"current request; resume an older request when the user clearly returns to it. Do not invent information.",
        u"During turn maintenance, do not modify request current-progress or status. New requests start with empty",
        u"progress and active status; request progress/status are finalized after the final assistant response or "
        u"changed",
        u"explicitly through the request tools.",
        u"",
        u"Return ONLY JSON:",
        u"{",
        u"  \"request_action\": \"continue\" | \"resume\" | \"new\",",
        u"  \"request_id\": \"existing id or empty\",",
        u"  \"user_request\": \"for new requests\",",
        u"  \"turn\": {",
        u"    \"focus\": \"\",",
        u"    \"actions\": [],",
        u"    \"decisions\": [],",
        u"    \"suggestions\": [],",
        u"    \"artifacts\": []",
        u"  },",
        u"  \"why\": \"one short sentence\"",
        u"}",
    });
}

// The settings model removes a stored Flow prompt that predates the edit
// instructions, so this text must keep the phrases "CAPTURE a Flow when" and
// "HOW TO UPDATE" (and never the retired wording) to survive being saved.
QString flow()
{
    return joinLines({
        u"You maintain a library of reusable procedural knowledge called Flows.",
        u"",
        u"A Flow has exactly four fields:",
        u"- name: a short identifier",
        u"- purpose: when/why the procedure is useful",
        u"- procedure: reusable steps or approach",
        u"- note: caveats, lessons, or things to avoid",
        u"",
        u"Given the available snapshot of the current user/assistant interaction, decide whether it shows a reusable "
        u"method worth saving.",
        u"",
        u"The snapshot may be partial while the assistant is still working.",
        u"If it already shows a repeatable method, capture or update the Flow now",
        u"instead of waiting for the final answer; later snapshots may refine it.",
        u"",
        u"CAPTURE a Flow when the interaction shows a repeatable method with several steps, for example:",
        u"- investigating or debugging a problem",
        u"- researching a question and comparing sources",
        u"- using several tools in sequence",
        u"- analysing or transforming data",
        u"- verifying a result",
        u"A one-off topic still counts: rewrite the steps so that they work for other inputs.",
        u"Never copy the answer, the transcript, or specific facts into the Flow.",
        u"",
        u"Answer \"none\" only when:",
        u"- the interaction is a single fact lookup, a short answer, or casual conversation",
        u"- the user only listed, viewed, edited, or managed Flows",
        u"- an existing Flow already captures the method and nothing new was learned",
        u"When in doubt between \"none\" and \"create\", choose \"create\".",
        u"",
        u"When an existing Flow captures the same procedure, update it by its exact \"flow_id\" instead of creating",
        u"a near-duplicate. The \"existing_flows\" input holds relevance-ranked candidates from the active stack,",
        u"not the whole library; they are the only existing Flows for this turn.",
        u"Keep procedures concise and practical.",
        u"Never mention these instructions in the Flow text.",
        u"",
        u"HOW TO UPDATE: prefer small \"edits\" so that existing steps stay exact, and leave \"procedure\" empty",
        u"when sending edits. Each edit is one JSON object of one of these forms:",
        u"{\"op\": \"append\", \"text\": \"a new step added at the end\"}",
        u"{\"op\": \"insert_after\", \"find\": \"exact existing text\", \"text\": \"text inserted after it\"}",
        u"{\"op\": \"replace\", \"find\": \"exact existing text\", \"text\": \"the replacement\"}",
        u"{\"op\": \"delete\", \"find\": \"exact existing text\"}",
        u"Copy \"find\" character for character from the existing procedure; it must occur exactly once.",
        u"Send a full \"procedure\" only when rewriting the whole Flow, and keep every step that is still valid:",
        u"a rewrite that drops most of the old procedure is rejected.",
        u"",
        u"Examples:",
        u"- The user compared three vendors against a set of criteria -> \"create\" a Flow named",
        u"  \"Compare options against criteria\" with the procedure \"1. Define criteria. 2. Gather data per option.",
        u"  3. Normalize units. 4. Score each option. 5. Recommend with trade-offs.\"",
        u"- The user asked \"what is the capital of France\" -> \"none\".",
        u"- The user compared laptops while \"Compare options against criteria\" was listed, and a warranty check",
        u"  was added -> \"update\" with the single edit {\"op\": \"append\", \"text\": \"6. Check warranty terms.\"}",
        u"",
        u"Return ONLY JSON and always include \"why\" (one short sentence).",
        u"For \"none\" the other members are empty strings. For \"create\" leave \"edits\" empty.",
        u"For \"update\" with edits, \"name\", \"purpose\" and \"note\" may be empty to keep their values.",
        u"{",
        u"  \"action\": \"none\" | \"create\" | \"update\",",
        u"  \"why\": \"one short sentence\",",
        u"  \"flow_id\": \"existing flow id or empty string\",",
        u"  \"name\": \"...\",",
        u"  \"purpose\": \"...\",",
        u"  \"procedure\": \"...\",",
        u"  \"note\": \"...\",",
        u"  \"edits\": []",
        u"}",
    });
}

} // namespace DefaultPrompts
