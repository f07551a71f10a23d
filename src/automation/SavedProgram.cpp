/*
 * Turns one JSON value into a SavedProgram, or into nothing when it is no object or lacks a
 * required string.
 */
#include "automation/SavedProgram.h"

std::optional<SavedProgram> SavedProgram::fromJSON(const JSONValue &value)
{
    if (value.type() != JSONValue::Type::Object)
        return std::nullopt;
    // A missing member and one of another type both read as none; an empty string passes, even as
    // an ID.
    const auto text = [&value](const QString &key) -> std::optional<QString> {
        const auto member = value[key];
        return member ? member->string() : std::nullopt;
    };
    const auto id = text(QStringLiteral("id"));
    const auto group = text(QStringLiteral("group_id"));
    const auto name = text(QStringLiteral("name"));
    const auto source = text(QStringLiteral("source"));
    if (!id || !group || !name || !source)
        return std::nullopt;
    return SavedProgram{*id, *group, *name, *source, text(QStringLiteral("updated_at")).value_or(QString())};
}
