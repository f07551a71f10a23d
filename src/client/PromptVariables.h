#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The user's prompt variables: lines of name "=" value kept in one text setting.
namespace PromptVariables {

// Names the backend fills itself; a user variable may not take one.
const QStringList &reservedNames();

// Splits at LF, VT, FF, CR (CR LF counts once), NEL, LS and PS; empty lines dropped.
QStringList splitLines(const QString &text);

// `text` with every character splitLines() breaks at removed, so that a value
// stored as one line stays one line.
QString withoutLineBreaks(const QString &text);

// Trimmed, not reserved, and every code point a letter, mark, digit, "_" or "-".
bool isValidName(const QString &name);

QMap<QString, QString> parse(const QString &text);

// Ascending by Unicode code point, not by UTF-16 unit.
bool codePointLess(const QString &a, const QString &b);

// One "name=value" line per variable sorted by name, joined by LF, nothing escaped.
QString canonicalText(const QMap<QString, QString> &variables);

} // namespace PromptVariables
