/*
 * Supplies five fixed prompt texts for a language model, each from a function that takes no input
 * and keeps no state. system() is a single paragraph held in one literal, while the other four
 * hand a list of lines to joinLines(), which builds a new string on every call. Nothing is
 * substituted here, so names in braces leave these functions exactly as written. Two of the texts
 * also spell out the JSON reply the model must give, so their prose and their JSON shape have to
 * agree.
 */
#include "client/DefaultPrompts.h"

#include <QStringList>

namespace DefaultPrompts {

namespace {
// Each list entry becomes one line, with a line break between entries and none after the last; an
// empty entry gives a blank line. The commas therefore decide the layout: two literals with no
// comma between them are fused by the compiler into one line. For example, u"a", u"b " u"c" gives
// two lines, "a" and "b c". A comma lost in an edit still compiles and silently merges two lines.
QString joinLines(std::initializer_list<const char16_t *> lines)
{
    QStringList out;
    out.reserve(int(lines.size()));
    // Each literal is read up to its terminating zero, so a line cannot contain a zero character.
    for (const char16_t *line : lines)
        out.append(QString::fromUtf16(line));
    return out.join(u'\n');
}
} // namespace

QString system()
{
    // One paragraph without line breaks: the pieces are fused as they stand, so each piece but the
    // last must end in a space or two words run together. The names {max_tool_rounds} and
    // {max_tool_calls} also occur in toolUsage() and are spelled the same there.
    return QStringLiteral(
        "Given the following conversation, relevant context, and a follow up question, reply with an answer to the "
        "current question the user is asking. The current date and time is {datetime}. You have up to "
        "{max_tool_rounds} model/tool-calling rounds and {max_tool_calls} tool executions for this turn. Return only "
        "your response to the question given the above information following the users instructions as needed.");
}

QString toolUsage()
{
    // A heading and two counters, one for calls and one for rounds. The remaining amounts are
    // placeholders of their own, not worked out here from the limit and the used count.
    return joinLines({
        u"TOOL USAGE:",
        u"{tool_calls_used} of {max_tool_calls} tool calls per turn used. Remaining: {tool_calls_remaining}",
        u"{tool_rounds_used} of {max_tool_rounds} tool rounds used. Remaining: {tool_rounds_remaining}",
    });
}

QString trimmer()
{
    // {trimlimit} is the only placeholder, and the text gives its unit as tokens.
    return joinLines({
        u"You summarize tool results to at most {trimlimit} tokens. Use USER REQUEST to decide what matters.",
        u"Preserve exact names, IDs, paths, numbers, errors, decisions, constraints, and evidence needed to answer.",
        u"Remove duplication and irrelevant detail. Never invent facts. Return only the summary, without a preamble.",
    });
}

QString context()
{
    // This text has no placeholders: its braces belong to the JSON shape. The five parts of a turn
    // named in the prose (focus, actions, decisions, suggestions, artifacts) are the five keys of
    // "turn" below, so change both together. Progress and status have no key in the reply, which
    // matches the rule that turn maintenance must not modify them.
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
    // No placeholders here either; the braces are JSON. A phrase that must be found in the joined
    // text has to stay inside one entry, since a split across two puts a line break in its middle.
    // The action names and the four field names recur in the rules, the examples and the final
    // shape, so rename them everywhere at once. The last example builds on the "create" one: that
    // Flow has five steps (define, gather, normalize, score, recommend), hence the appended step
    // is number 6.
    return joinLines({
        u"You maintain a library of reusable procedural knowledge called Flows.",
        u"",
        u"A Flow has exactly four fields:",
        u"- name: a short identifier",
        u"- purpose: when/why the procedure is useful",
        u"- procedure: reusable steps or approach",
        u"- note: caveats, lessons, or things to avoid",
        u"",
        u"Given the available snapshot of the current user/assistant interaction, decide whether it shows a "
        u"reusable method worth saving.",
        u"",
        u"The snapshot may be PARTIAL because the assistant can still be working. If a partial snapshot "
        u"already",
        u"contains enough evidence of a repeatable method, CAPTURE or UPDATE the Flow now; later snapshots may",
        u"refine it. Do not wait for the final answer when the procedure is already clear enough to save.",
        u"",
        u"CAPTURE a Flow when the interaction shows a repeatable method with several steps, such as",
        u"investigating or debugging something, researching and comparing sources, using several tools",
        u"in sequence, analyzing or transforming data, or verifying a result. This applies even when the",
        u"topic, names, or values are one-off: rewrite the steps so they would work for a similar task",
        u"with different inputs. Do not copy the answer, the transcript, or specific facts into the Flow.",
        u"",
        u"Return \"none\" ONLY when one of these is clearly true:",
        u"1. The turn is a single fact lookup, a short answer, or casual conversation with no method behind "
        u"it.",
        u"2. The user only asked to list, view, edit, or manage Flows.",
        u"3. An existing Flow already captures the same method and nothing new was learned.",
        u"If you are unsure between \"none\" and \"create\", choose \"create\".",
        u"",
        u"If an existing Flow captures the same underlying procedure, UPDATE that Flow (use its exact",
        u"flow_id) rather than creating a near-duplicate. The existing_flows input contains",
        u"relevance-ranked current Flow candidates from the active stack; it is not a complete listing",
        u"of the Flow library. Treat those candidates as the only existing Flows available for this turn.",
        u"Keep the procedure concise and practical. Do not mention this instruction in the Flow text.",
        u"",
        u"HOW TO UPDATE: prefer small \"edits\" over rewriting the procedure, so existing steps are kept",
        u"exactly. Leave \"procedure\" empty when you send edits. Each edit is one of:",
        u"  {\"op\": \"append\", \"text\": \"new step to add at the end\"}",
        u"  {\"op\": \"insert_after\", \"find\": \"exact existing text\", \"text\": \"text to insert after "
        u"it\"}",
        u"  {\"op\": \"replace\", \"find\": \"exact existing text\", \"text\": \"replacement text\"}",
        u"  {\"op\": \"delete\", \"find\": \"exact existing text\"}",
        u"\"find\" must be copied character for character from the existing procedure and must appear",
        u"exactly once. Only send a full \"procedure\" when you are rewriting the whole Flow, and then",
        u"keep every step that is still valid: a rewrite that drops most of the old procedure is rejected.",
        u"",
        u"Examples:",
        u"- The user asked to compare three vendors; the assistant gathered specs, normalized them,",
        u"  scored each against criteria, and recommended one. -> \"create\" a Flow named",
        u"  \"Compare options against criteria\" with steps: define criteria, gather data per option,",
        u"  normalize units, score, recommend with trade-offs.",
        u"- The user asked \"what is the capital of France\". -> \"none\" (single fact, no method).",
        u"- The user asked to compare laptops and an existing \"Compare options against criteria\" Flow",
        u"  is listed, but this turn added a step (check warranty terms). -> \"update\" that Flow with",
        u"  edits: [{\"op\": \"append\", \"text\": \"6. Check warranty terms.\"}].",
        u"",
        u"Always return ONLY JSON in this shape, including \"why\" (one short sentence explaining your",
        u"decision). For \"none\", leave the other fields as empty strings.",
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
        u"For \"create\", leave \"edits\" empty. For \"update\" with edits, name/purpose/note may be left "
        u"empty",
        u"to keep their current values.",
    });
}

} // namespace DefaultPrompts
