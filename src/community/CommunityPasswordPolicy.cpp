/*
 * Checks a candidate password in one walk over its code points and throws at the first broken
 * rule. Length, whitespace and composition failures share one message, and the byte limit is
 * tested last, so a password that is both weak and too long is reported as weak.
 */
#include "community/CommunityPasswordPolicy.h"

#include "client/AppError.h"

#include <QList>

namespace CommunityPasswordPolicy {

QString tooWeakMessage()
{
    return QStringLiteral("Use at least 10 characters, including an uppercase letter, a lowercase letter, a number "
                          "and a symbol. No spaces or other whitespace.");
}

QString tooLongMessage()
{
    return QStringLiteral("Password must fit within 72 UTF-8 bytes.");
}

bool isSymbol(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
           || (c >= 0x7B && c <= 0x7E);
}

bool isWhitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000 || c == 0xFEFF;
}

void validate(const QString &password)
{
    // Counting code points makes a character outside the BMP count once: nine letters and one
    // emoji are 10 here, although the QString holds 11 units.
    const QList<uint> codePoints = password.toUcs4();
    if (codePoints.size() < minimumCodePoints)
        throw AppError(tooWeakMessage());
    bool upper = false, lower = false, digit = false, symbol = false;
    for (const uint c : codePoints) {
        if (isWhitespace(c))
            throw AppError(tooWeakMessage());
        upper = upper || (c >= 'A' && c <= 'Z');
        lower = lower || (c >= 'a' && c <= 'z');
        digit = digit || (c >= '0' && c <= '9');
        symbol = symbol || isSymbol(c);
    }
    if (!(upper && lower && digit && symbol))
        throw AppError(tooWeakMessage());
    // Multi-byte characters use up this limit faster: 70 ASCII characters and one "é" make exactly
    // 72 bytes and still pass.
    if (password.toUtf8().size() > maximumUtf8Bytes)
        throw AppError(tooLongMessage());
}

} // namespace CommunityPasswordPolicy
