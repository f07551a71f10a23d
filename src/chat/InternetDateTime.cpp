/*
 * Reads a date-time in two stages, first its exact shape by pattern and then its ranges, and
 * returns nothing when either fails.
 */
#include "chat/InternetDateTime.h"

#include <QRegularExpression>
#include <QTimeZone>

std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2})))")));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks digits only; February 30 or a second of 60 is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.capturedView(7).isEmpty()) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "+02:30" gives 9000 seconds and "-02:30" gives -9000; "Z" keeps 0.
        offset = (hours * 3600 + minutes * 60) * (match.capturedView(8) == QLatin1String("-") ? -1 : 1);
    }
    // QTimeZone takes a narrower range than the check above, so "+23:00" ends as an invalid
    // instant.
    const QDateTime instant(date, time, QTimeZone(offset));
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}
