#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <initializer_list>
#include <optional>

// Reading members of the backend's workspace records: a member of another
// type counts as absent.
namespace CommunityWorkspaceRecords {

inline std::optional<QString> stringMember(const JSONValue &record, const QString &key)
{
    if (record.type() != JSONValue::Type::Object)
        return std::nullopt;
    const std::optional<JSONValue> member = record[key];
    return member ? member->string() : std::nullopt;
}

inline std::optional<QString> firstString(const JSONValue &record, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (std::optional<QString> text = stringMember(record, QLatin1String(key)))
            return text;
    }
    return std::nullopt;
}

// A title: the first of `keys` holding a string that is not empty. A name
// stored as "" is no title, so the item falls back as one without a name.
inline std::optional<QString> firstTitle(const JSONValue &record, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        std::optional<QString> text = stringMember(record, QLatin1String(key));
        if (text && !text->isEmpty())
            return text;
    }
    return std::nullopt;
}

} // namespace CommunityWorkspaceRecords
