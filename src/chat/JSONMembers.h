#pragma once

#include "client/JSONValue.h"

#include <QString>
#include <QStringList>

#include <optional>

// Lenient reading of one member of a backend object: a member of the wrong
// JSON type reads as missing, and so does every member of a value that is
// not an object.
namespace JSONMembers {

inline std::optional<QString> string(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->string() : std::nullopt;
}

// A finite number, fraction dropped toward zero, clamped to 64 bits.
inline std::optional<qint64> integer(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->toInt() : std::nullopt;
}

inline std::optional<double> number(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->number() : std::nullopt;
}

// Only JSON true and false; a number does not count.
inline std::optional<bool> boolean(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->boolean() : std::nullopt;
}

inline std::optional<JSONValue::Array> array(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->array() : std::nullopt;
}

// The string elements of an array member, in order; empty when there is no array.
inline QStringList strings(const JSONValue &value, const QString &key)
{
    QStringList list;
    if (const auto elements = array(value, key)) {
        for (const JSONValue &element : *elements) {
            if (const auto text = element.string())
                list.append(*text);
        }
    }
    return list;
}

} // namespace JSONMembers
