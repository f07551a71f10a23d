#pragma once

#include <QString>

// The Plays the editor starts from: plain text, lines joined by a single line
// feed and no line feed at the end. The screen never reads or checks Play
// text; these are compared character for character.
namespace PlayStarters {

inline const QString agentPlayName = QStringLiteral("Agent Play");
inline const QString untitledPlayName = QStringLiteral("Untitled Play");
// The starter name of drafts made from the text the editor used to start with.
inline const QString legacyStarterName = QStringLiteral("Agent + Knowledge");

// The first draft: reads one record of each kind and asks the Agent to relate them.
const QString &agentPlayProgram();
// The text of a new draft.
const QString &untitledPlayProgram();
// The former first draft, kept only to recognise untouched old drafts.
const QString &legacyAgentKnowledgeProgram();

} // namespace PlayStarters
