#pragma once

#include <QString>

// The password rules for new community accounts. The password is checked as
// typed (never trimmed), as its sequence of code points; only the last limit
// counts UTF-8 bytes.
namespace CommunityPasswordPolicy {

constexpr int minimumCodePoints = 10;
constexpr int maximumUtf8Bytes = 72;

QString tooWeakMessage();
QString tooLongMessage();

// Throws AppError with one of the two messages; returns when acceptable.
void validate(const QString &password);

// The 32 printable ASCII characters that are neither letters, digits nor the space.
bool isSymbol(char32_t codePoint);
// The 30 code points that count as white space (U+180E is not one).
bool isWhitespace(char32_t codePoint);

} // namespace CommunityPasswordPolicy
