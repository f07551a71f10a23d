#pragma once

#include "chat/PromptLibraryItem.h"
#include "client/JSONValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QSettings;

// The formats behind the prompt library: the library file, its copy in the
// settings, and the lenient reading of the prompt lists earlier versions left
// in settings (plain text, JSON text or bytes, lists and maps of any shape).
// Stateless; only PromptLibraryStore uses it.
namespace PromptLibraryStorage {

// The settings key of the library's copy.
inline const QString currentKey = QStringLiteral("quorVallent.promptLibrary");
// Set once prompts were taken from another settings store or a legacy key, so
// that they are never imported again (deleting every prompt then sticks).
inline const QString importedKey = QStringLiteral("quorVallent.promptLibrary.legacyImported");
// The keys earlier versions kept their prompts under, in the order they are searched.
const QStringList &legacyKeys();
// The title of a prompt that brings none.
inline const QString defaultTitle = QStringLiteral("Saved Prompt");
// The longest title taken from the first line of a plain-text prompt.
inline constexpr int plainTextTitleLimit = 80;

// The library file: a compact JSON array of {"id","title","text"}, ids in
// upper case, every "/" written as "\/".
QByteArray encode(const QList<PromptLibraryItem> &prompts);
// Reads the library file; nothing when it is not that format (one element
// without a string "title" or "text" spoils the whole file). A missing or
// malformed id gets a fresh one; repeated ids are kept. `freshIDs`, when
// given, tells whether any id was made up.
std::optional<QList<PromptLibraryItem>> decodeFile(QByteArrayView bytes, bool *freshIDs = nullptr);

// Any stored value (text, bytes, list, map) as prompts; nothing when no rule
// accepts it. An empty list is an empty result.
std::optional<QList<PromptLibraryItem>> decode(const QVariant &value);
std::optional<QList<PromptLibraryItem>> decode(const JSONValue &value);
// One prompt from a text or a map; nothing when it has no text.
std::optional<PromptLibraryItem> decodeRow(const JSONValue &value);
// The first of `keys` holding a string that is not blank, trimmed.
std::optional<QString> firstNonEmptyString(const JSONValue::Object &row, const QStringList &keys);
// A UUID in its 36-character hyphenated form (either case); nothing otherwise.
std::optional<QUuid> parseId(const QString &text);
// The id as the file writes it: hyphenated, upper case, without braces.
QString idText(const QUuid &id);

// Sorts by title, ignoring case in the user's locale; equal titles keep their order.
void sortByTitle(QList<PromptLibraryItem> &prompts);
// Gives every repeated id after its first a fresh one, then sorts by title.
QList<PromptLibraryItem> sortedAndDeduplicated(QList<PromptLibraryItem> prompts);

// Writes the list under currentKey. Returns whether the settings were written.
bool persist(const QList<PromptLibraryItem> &prompts, QSettings &defaults);
// The same for a list already encoded.
bool persistEncoded(const QByteArray &json, QSettings &defaults);

} // namespace PromptLibraryStorage
