/*
 * Builds the fixed program texts that an editor draft can start from or be compared with. A small
 * helper joins a list of program lines into one string, and each public function runs it once, on
 * its first call, into a function-local static. Callers get a reference to that one string, so
 * repeated calls cost no rebuilding and the text is the same throughout the process. PlaysModel
 * both fills drafts from these texts and compares drafts with them, so changing a character here
 * also changes which drafts count as untouched.
 */
#include "automation/PlayStarters.h"

#include <QStringList>

namespace PlayStarters {

namespace {

// The separator goes between entries and not after the last, so "a", an empty string and "b"
// become "a\n\nb". That is why an empty QString() in the lists below gives a blank line in the
// program.
QString lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n'));
}

} // namespace

// PlaysModel::replaceEditor compares a draft with this text exactly. After an edit here, a stored
// draft holding the former wording no longer matches, and replacing it asks for confirmation
// first. Inside the program, each lookup of a first record is guarded by a length test, so a
// workspace without Flows, Blocks or Scripts passes None on instead of indexing an empty list.
const QString &agentPlayProgram()
{
    static const QString text = lines({
        QStringLiteral("# Agent Play: one Agent task that reads Knowledge, a Flow, Blocks, and a Script."),
        QStringLiteral("# Change the topic to something represented in your Memories."),
        QStringLiteral("# The program reads workspace records; the Agent is instructed not to modify data or run "
                       "Scripts."),
        QStringLiteral("topic = \"your topic\""),
        QString(),
        QStringLiteral("# 1. Retrieve relevant existing Knowledge."),
        QStringLiteral("knowledge_items = knowledge.search(topic, limit=5)"),
        QString(),
        QStringLiteral("# 2. Find a reusable Flow that may guide the task."),
        QStringLiteral("flow_candidates = flows.search(\"summarize and verify\", limit=3)"),
        QStringLiteral("selected_flow = None"),
        QStringLiteral("if len(flow_candidates) > 0:"),
        QStringLiteral("    selected_flow = flows.read(flow_candidates[0].id)"),
        QString(),
        QStringLiteral("# 3. Inspect a few existing Blocks and read one in detail if available."),
        QStringLiteral("block_candidates = blocks.list(limit=3)"),
        QStringLiteral("selected_block = None"),
        QStringLiteral("if len(block_candidates) > 0:"),
        QStringLiteral("    selected_block = blocks.read(block_candidates[0].id)"),
        QString(),
        QStringLiteral("# 4. Inspect saved Scripts. Read the first one if available; never execute it here."),
        QStringLiteral("script_candidates = scripts.list(limit=5)"),
        QStringLiteral("selected_script = None"),
        QStringLiteral("if len(script_candidates) > 0:"),
        QStringLiteral("    selected_script = scripts.read(script_candidates[0].id)"),
        QString(),
        QStringLiteral("# 5. Ask the Agent to connect the retrieved workspace resources."),
        QStringLiteral("workspace_context = {"),
        QStringLiteral("    \"topic\": topic,"),
        QStringLiteral("    \"knowledge\": knowledge_items,"),
        QStringLiteral("    \"flow\": selected_flow,"),
        QStringLiteral("    \"block\": selected_block,"),
        QStringLiteral("    \"script\": selected_script"),
        QStringLiteral("}"),
        QStringLiteral("review = agent.run("),
        QStringLiteral("    \"Review this workspace context. Summarize Knowledge relevant to the topic; explain how the "
                       "available Flow could guide follow-up work; report the selected Block's current status and "
                       "summary; and explain what the saved Script appears to do from its metadata and code. Clearly "
                       "state when a category has no available record. Do not execute Scripts or modify/delete "
                       "workspace data.\","),
        QStringLiteral("    context=workspace_context,"),
        QStringLiteral("    flow=selected_flow,"),
        QStringLiteral("    block=selected_block"),
        QStringLiteral(")"),
        QStringLiteral("output.show(\"Agent Play \u2014 Workspace review\")"),
        QStringLiteral("output.show(review.text)"),
    });
    return text;
}

// Paired with untitledPlayName: an unlinked draft holding exactly this text under that name is
// replaced without asking.
const QString &untitledPlayProgram()
{
    static const QString text = lines({
        QStringLiteral("# New Play program"),
        QStringLiteral("# Use agent, knowledge, flows, blocks, scripts, and output APIs."),
        QStringLiteral("output.show(\"Hello from Play\")"),
    });
    return text;
}

// PlaysModel::migrateLegacyStarter compares stored drafts with this text after trimming both.
// Rewording it would make old untouched drafts look edited, and they would then keep their old
// program.
const QString &legacyAgentKnowledgeProgram()
{
    static const QString text = lines({
        QStringLiteral("# Play: retrieve existing knowledge, ask the Agent, show the answer."),
        QStringLiteral("# Replace the query with a topic from your Memories."),
        QStringLiteral("items = knowledge.search(\"your topic\", limit=5)"),
        QStringLiteral("summary = agent.run("),
        QStringLiteral("    \"Summarize the retrieved material and identify the most important points.\","),
        QStringLiteral("    context=items"),
        QStringLiteral(")"),
        QStringLiteral("output.show(summary.text)"),
    });
    return text;
}

} // namespace PlayStarters
