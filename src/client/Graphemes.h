#pragma once

#include <QString>

// User-perceived characters (extended grapheme clusters): what a person counts
// as one character, an emoji with its modifiers or a letter with its accents.
namespace Graphemes {

// The number of user-perceived characters in `text`.
int count(const QString &text);
// The first `limit` user-perceived characters of `text` (all of it when shorter).
QString prefix(const QString &text, int limit);
// The last `limit` user-perceived characters of `text` (all of it when shorter).
QString suffix(const QString &text, int limit);

} // namespace Graphemes
