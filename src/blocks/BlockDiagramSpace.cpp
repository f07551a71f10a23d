/*
 * Turns Spaces into their JSON wire form and back. Decoding is all or nothing: the first member
 * that can't be accepted ends it with no value, so a caller doesn't see a half-filled Space, and
 * the reason leaves through an optional error pointer. listFromJSON passes its elements one by one
 * to fromJSON, which leans on readString for the plain strings and on positionsFromJSON for the
 * offsets. Encoding writes all four members even when the lists are empty, because decoding
 * requires them.
 */
#include "blocks/BlockDiagramSpace.h"

namespace {

bool fail(QString *error, const QString &message)
{
    // A null pointer means the caller doesn't want the reason. The constant false lets readString
    // report and give up in one statement.
    if (error)
        *error = message;
    return false;
}

// The member `key` of `object` as a string; a missing or null member is
// "missing", any other type "not in the correct format".
bool readString(const JSONValue::Object &object, const QString &key, QString &out, QString *error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return fail(error, SpaceDecoding::missingMessage());
    const auto text = it->string();
    if (!text)
        return fail(error, SpaceDecoding::formatMessage());
    // Assigned only after both checks, so a failed read leaves the caller's string as it was.
    out = *text;
    return true;
}

} // namespace

BlockDiagramSpace BlockDiagramSpace::main()
{
    // The id list and the offsets start empty, so the Blocks of Main can't be read from blockIDs.
    return {mainID(), QStringLiteral("Main"), {}, {}};
}

JSONValue BlockDiagramSpace::toJSON() const
{
    JSONValue::Array ids;
    ids.reserve(blockIDs.size());
    for (const QString &id : blockIDs)
        ids.append(id);
    JSONValue::Object offsets;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        JSONValue::Array numbers;
        for (const double number : it.value())
            numbers.append(number);
        offsets.insert(it.key(), std::move(numbers));
    }
    return JSONValue::Object{{QStringLiteral("id"), id},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("blockIDs"), std::move(ids)},
                             {QStringLiteral("positions"), std::move(offsets)}};
}

// Gives no reason of its own; fromJSON words a failure here as a format error. A null inside an
// offset is therefore a format error, while a null inside blockIDs is reported as missing.
std::optional<BlockDiagramSpace::Positions> BlockDiagramSpace::positionsFromJSON(const JSONValue &value)
{
    const auto object = value.object();
    if (!object)
        return std::nullopt;
    Positions positions;
    for (auto it = object->cbegin(); it != object->cend(); ++it) {
        const auto elements = it.value().array();
        if (!elements)
            return std::nullopt;
        QList<double> numbers;
        numbers.reserve(elements->size());
        // Only the element type is checked, not the count: {"a": [12]} decodes to a list of one
        // number, so readers of an offset can't take two elements for granted.
        for (const JSONValue &element : *elements) {
            const auto number = element.number();
            if (!number)
                return std::nullopt;
            numbers.append(*number);
        }
        positions.insert(it.key(), numbers);
    }
    return positions;
}

std::optional<BlockDiagramSpace> BlockDiagramSpace::fromJSON(const JSONValue &value, QString *error)
{
    const auto object = value.object();
    if (!object) {
        fail(error, value.isNull() ? SpaceDecoding::missingMessage() : SpaceDecoding::formatMessage());
        return std::nullopt;
    }
    BlockDiagramSpace space;
    if (!readString(*object, QStringLiteral("id"), space.id, error)
        || !readString(*object, QStringLiteral("name"), space.name, error))
        return std::nullopt;

    const auto ids = object->constFind(QStringLiteral("blockIDs"));
    // Tested before the type, so that an absent member and an explicit null give the same
    // "missing" reason.
    if (ids == object->constEnd() || ids->isNull()) {
        fail(error, SpaceDecoding::missingMessage());
        return std::nullopt;
    }
    const auto idElements = ids->array();
    if (!idElements) {
        fail(error, SpaceDecoding::formatMessage());
        return std::nullopt;
    }
    // Order and repeated ids are kept as received.
    for (const JSONValue &element : *idElements) {
        const auto id = element.string();
        if (!id) {
            fail(error, element.isNull() ? SpaceDecoding::missingMessage() : SpaceDecoding::formatMessage());
            return std::nullopt;
        }
        space.blockIDs.append(*id);
    }

    const auto offsets = object->constFind(QStringLiteral("positions"));
    if (offsets == object->constEnd() || offsets->isNull()) {
        fail(error, SpaceDecoding::missingMessage());
        return std::nullopt;
    }
    const auto positions = positionsFromJSON(*offsets);
    if (!positions) {
        fail(error, SpaceDecoding::formatMessage());
        return std::nullopt;
    }
    space.positions = *positions;
    return space;
}

JSONValue BlockDiagramSpace::listToJSON(const QList<BlockDiagramSpace> &spaces)
{
    JSONValue::Array list;
    list.reserve(spaces.size());
    for (const BlockDiagramSpace &space : spaces)
        list.append(space.toJSON());
    return list;
}

std::optional<QList<BlockDiagramSpace>> BlockDiagramSpace::listFromJSON(const JSONValue &value, QString *error)
{
    const auto elements = value.array();
    if (!elements) {
        fail(error, value.isNull() ? SpaceDecoding::missingMessage() : SpaceDecoding::formatMessage());
        return std::nullopt;
    }
    QList<BlockDiagramSpace> spaces;
    spaces.reserve(elements->size());
    for (const JSONValue &element : *elements) {
        // The error text is that of the first element that fails; it doesn't say which one that
        // was.
        auto space = fromJSON(element, error);
        if (!space)
            return std::nullopt;
        spaces.append(std::move(*space));
    }
    return spaces;
}
