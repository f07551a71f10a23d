#include "client/CNumberFormat.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace CNumberFormat {

QString fixed(double value, int decimals)
{
    // The largest double has 309 digits before the point.
    std::array<char, 320 + 64> buffer{};
    decimals = std::clamp(decimals, 0, 64);
    // to_chars never reads the locale and rounds as printf does.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString percent(double fraction)
{
    return fixed(fraction * 100, 0) + QLatin1Char('%');
}

} // namespace CNumberFormat
