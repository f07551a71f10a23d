/*
 * Formats doubles in the style of Python's repr, limits numbers to a range and trims blanks from
 * the ends of text. The functions are independent of each other and keep no state.
 */
#include "client/EnvironmentValues.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace EnvironmentValues {

QString pythonFloatRepr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");

    // Shortest round-trip digits, as d[.ddd]e±X.
    char buffer[64];
    // With no precision given, to_chars yields the fewest digits that read back as the same
    // double. The sign, digits and exponent are then taken apart and laid out again: 123.5 arrives
    // as "1.235e+02", giving digits "1235" and exponent 2.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const int exponent = std::atoi(text.c_str() + e + 1);

    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits += c;
    }

    std::string out;
    // Exponents from -4 to 15 are written out in full; others keep at least two exponent digits,
    // so 0.00001 gives "1e-05".
    if (exponent < -4 || exponent >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        const int magnitude = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        // 0.0001 has exponent -4, so three zeros go before the digit.
        out = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    } else {
        const std::size_t integerDigits = std::size_t(exponent) + 1;
        // Whole numbers are padded and keep a ".0": 1500 has digits "15" and four integer places,
        // giving "1500.0".
        if (digits.size() <= integerDigits) {
            out = digits + std::string(integerDigits - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
    }
    return QString::fromLatin1(sign + out);
}

double clampReal(double value, double lower, double upper)
{
    // NaN fails every comparison and would pass through min and max unchanged.
    if (std::isnan(value))
        return upper;
    return std::max(std::min(value, upper), lower);
}

qint64 clampWhole(qint64 value, qint64 lower, qint64 upper)
{
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

namespace {
bool isHorizontalWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
} // namespace

QString trimHorizontalWhitespace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Line breaks are not trimmed and stop the scan; blank text ends with begin equal to end and
    // gives an empty string.
    while (begin < end && isHorizontalWhitespace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalWhitespace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace EnvironmentValues
