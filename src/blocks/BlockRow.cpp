/*
 * Wraps one Block record from the backend and reads its fields on demand. fromRecord() keeps the
 * whole JSON value and settles the id; the accessors look up their member at each call and replace
 * a missing or unusable one with a default, so a damaged record still yields a row. title() and
 * statusLabel() build display texts on top of those accessors.
 */
#include "blocks/BlockRow.h"

#include <QUuid>

namespace {

// A missing member and one that is not a string both end as no value, so callers need a single
// fallback for the two cases.
std::optional<QString> stringMember(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->string() : std::nullopt;
}

std::optional<qint64> finiteInteger(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->toInt() : std::nullopt;
}

} // namespace

BlockRow BlockRow::fromRecord(const JSONValue &record)
{
    BlockRow row;
    row.value = record;
    // A fresh id only for a record without one (made at every call of
    // value_or, it would cost a random UUID per record).
    const std::optional<QString> id = stringMember(record, QStringLiteral("block_id"));
    // Two calls with the same record lacking an id give rows with different ids, so such an id
    // must not be taken as stable. hasBlockID() tells whether the id came from the record.
    row.id = id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return row;
}

QString BlockRow::scope() const
{
    return stringMember(value, QStringLiteral("scope")).value_or(QStringLiteral("Untitled Block"));
}

QString BlockRow::status() const
{
    return stringMember(value, QStringLiteral("status")).value_or(QStringLiteral("planned"));
}

std::optional<QString> BlockRow::parentID() const
{
    return stringMember(value, QStringLiteral("parent_block_id"));
}

QStringList BlockRow::dependencyIDs() const
{
    QStringList ids;
    const auto member = value[QStringLiteral("dependency_block_ids")];
    const auto elements = member ? member->array() : std::nullopt;
    if (!elements)
        return ids;
    // Elements that are not strings are skipped, so the result can be shorter than the array;
    // order and duplicates are kept.
    for (const JSONValue &element : *elements) {
        if (const auto id = element.string())
            ids.append(*id);
    }
    return ids;
}

qint64 BlockRow::level() const
{
    // "layout_level" wins over "level": with only "level" 3 the result is 3, with neither it is 0.
    if (const auto level = finiteInteger(value, QStringLiteral("layout_level")))
        return *level;
    return finiteInteger(value, QStringLiteral("level")).value_or(0);
}

QString BlockRow::title() const
{
    const QString text = scope();
    // A line feed splits, except the one of a CR LF pair: that pair is a single
    // character, and not a line feed. Empty pieces are dropped.
    qsizetype start = 0;
    // Runs one step past the last character, so the end of the text closes the final piece. For
    // "\nParse input\nMore" the empty piece at 0 is dropped, start becomes 1, and the line feed at
    // 12 returns "Parse input".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && (text.at(i) != u'\n' || (i > 0 && text.at(i - 1) == u'\r')))
            continue;
        if (i > start)
            return text.mid(start, i - start);
        start = i + 1;
    }
    // Reached when no piece had any characters: a text of line feeds alone is returned unchanged,
    // an empty one gives way to the id.
    return text.isEmpty() ? id : text;
}

QString BlockRow::statusLabel() const
{
    const QString word = status();
    if (word == QLatin1String("completed"))
        return QStringLiteral("Completed");
    if (word == QLatin1String("active"))
        return QStringLiteral("Active");
    if (word == QLatin1String("blocked"))
        return QStringLiteral("Blocked");
    if (word == QLatin1String("stale"))
        return QStringLiteral("Stale");
    if (word == QLatin1String("disconnected"))
        return QStringLiteral("Disconnected");
    // "planned" and any word not listed above end here, where the eligible flag alone decides.
    return isEligible() ? QStringLiteral("Ready") : QStringLiteral("Planned");
}

bool BlockRow::isEligible() const
{
    const auto member = value[QStringLiteral("eligible")];
    return member && member->boolean() == std::optional<bool>(true);
}

bool BlockRow::hasBlockID() const
{
    return stringMember(value, QStringLiteral("block_id")).has_value();
}
