#include "community/CommunityByteCount.h"

#include <QLocale>

namespace {

struct Unit
{
    const char *name;
    quint64 size;  // bytes in one unit
    int decimals;  // fraction digits shown at most
};

constexpr Unit units[] = {
    {"KB", 1000ULL, 0},
    {"MB", 1000ULL * 1000, 1},
    {"GB", 1000ULL * 1000 * 1000, 2},
    {"TB", 1000ULL * 1000 * 1000 * 1000, 2},
    {"PB", 1000ULL * 1000 * 1000 * 1000 * 1000, 2},
    {"EB", 1000ULL * 1000 * 1000 * 1000 * 1000 * 1000, 2},
};

quint64 power10(int digits)
{
    quint64 value = 1;
    for (int i = 0; i < digits; ++i)
        value *= 10;
    return value;
}

// `scaled` in units of 10^-decimals, written with the locale's decimal point
// and without trailing zeros.
QString number(quint64 scaled, int decimals)
{
    const quint64 step = power10(decimals);
    QString text = QLocale().toString(qulonglong(scaled / step));
    quint64 fraction = scaled % step;
    int digits = decimals;
    while (digits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    if (digits > 0)
        text += QLocale().decimalPoint() + QString::number(fraction).rightJustified(digits, u'0');
    return text;
}

} // namespace

QString CommunityByteCount::fileStyle(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? QLocale().negativeSign() : QString();
    const quint64 size = bytes < 0 ? quint64(-(bytes + 1)) + 1 : quint64(bytes);
    if (size < 1000)
        return sign + QLocale().toString(qulonglong(size)) + (size == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    const int count = int(std::size(units));
    for (int i = 0; i < count; ++i) {
        const Unit &unit = units[i];
        const quint64 quantum = unit.size / power10(unit.decimals); // bytes per last shown digit
        const quint64 scaled = size / quantum + (size % quantum >= quantum / 2 ? 1 : 0);
        // Rounded up to a thousand of this unit: the next unit says it better.
        if (scaled >= 1000 * power10(unit.decimals) && i + 1 < count)
            continue;
        return sign + number(scaled, unit.decimals) + QLatin1Char(' ') + QLatin1String(unit.name);
    }
    return QString();
}
