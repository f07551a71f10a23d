#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The strict internet date-time: full date, "T", the time to the second
// without a fraction, and "Z" or a signed hours:minutes offset. Qt's own ISO
// reader also takes fractions, missing seconds and other forms; texts shown
// "as a date only when they parse" use this reading instead.
std::optional<QDateTime> parseInternetDateTime(const QString &text);
