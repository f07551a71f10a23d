/*
 * Collects stack names from a backend reply, skipping whatever does not fit.
 */
#include "client/StackNames.h"

QStringList stackNames(const JSONValue &reply)
{
    QStringList names;
    const auto stacks = reply[QStringLiteral("stacks")];
    const auto array = stacks ? stacks->array() : std::nullopt;
    // A missing "stacks", one that is no array and an empty array look the same to the caller.
    if (!array)
        return names;
    for (const JSONValue &element : *array) {
        if (element.type() != JSONValue::Type::Object)
            continue;
        const auto name = element[QStringLiteral("name")];
        if (const auto text = name ? name->string() : std::nullopt)
            names.append(*text);
    }
    return names;
}
