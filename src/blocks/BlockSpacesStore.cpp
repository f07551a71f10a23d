/*
 * Turns the Spaces state of a stack into JSON bytes in the settings and back, with one key per
 * stack and a second one for the older card offsets. Decoding accepts a record whole or not at
 * all, and RestoredSpaces::from turns a rejected one into the default Main Space. mergeLegacy only
 * computes a result; storing it and removing the old key are separate calls left to the caller.
 */
#include "blocks/BlockSpacesStore.h"

#include <QSettings>

QByteArray BlockSpacesStore::encode() const
{
    JSONValue::Object object{{QStringLiteral("spaces"), BlockDiagramSpace::listToJSON(spaces)},
                             {QStringLiteral("needsLegacyImport"), needsLegacyImport}};
    if (selectedSpaceID)
        object.insert(QStringLiteral("selectedSpaceID"), *selectedSpaceID);
    return JSONValue(std::move(object)).compact();
}

std::optional<BlockSpacesStore> BlockSpacesStore::decode(const QByteArray &data)
{
    const auto value = JSONValue::decode(data);
    const auto object = value ? value->object() : std::nullopt;
    if (!object)
        return std::nullopt;
    BlockSpacesStore store;
    const auto spaces = BlockDiagramSpace::listFromJSON(object->value(QStringLiteral("spaces")));
    if (!spaces)
        return std::nullopt;
    store.spaces = *spaces;
    // The struct's default of true is not used for a missing flag: a record without it is
    // rejected.
    const auto flag = object->value(QStringLiteral("needsLegacyImport")).boolean();
    if (!flag)
        return std::nullopt;
    store.needsLegacyImport = *flag;
    // An absent and a null selection both mean none, while a selection of another type rejects the
    // whole record, Spaces included.
    const auto selected = object->constFind(QStringLiteral("selectedSpaceID"));
    if (selected != object->constEnd() && !selected->isNull()) {
        const auto id = selected->string();
        if (!id)
            return std::nullopt;
        store.selectedSpaceID = *id;
    }
    return store;
}

QString BlockSpacesStore::spacesKey(const QString &group)
{
    return QStringLiteral("BlocksView.spaces.v1.") + group;
}

QString BlockSpacesStore::legacyOffsetsKey(const QString &group)
{
    return QStringLiteral("BlocksView.manualOffsets.v2.") + group;
}

std::optional<BlockSpacesStore> BlockSpacesStore::read(QSettings *settings, const QString &group)
{
    // An invalid variant means the key was not stored; stored bytes of whatever content go on to
    // decode.
    const QVariant data = settings->value(spacesKey(group));
    if (!data.isValid())
        return std::nullopt;
    return decode(data.toByteArray());
}

void BlockSpacesStore::write(QSettings *settings, const QString &group, const BlockSpacesStore &store)
{
    settings->setValue(spacesKey(group), store.encode());
}

std::optional<BlockDiagramSpace::Positions> BlockSpacesStore::readLegacyOffsets(QSettings *settings,
                                                                                const QString &group)
{
    const QVariant data = settings->value(legacyOffsetsKey(group));
    if (!data.isValid())
        return std::nullopt;
    const auto value = JSONValue::decode(data.toByteArray());
    return value ? BlockDiagramSpace::positionsFromJSON(*value) : std::nullopt;
}

void BlockSpacesStore::removeLegacyOffsets(QSettings *settings, const QString &group)
{
    settings->remove(legacyOffsetsKey(group));
}

BlockDiagramSpace::Positions BlockSpacesStore::mergeLegacy(const BlockDiagramSpace::Positions &own,
                                                          const BlockDiagramSpace::Positions &legacy)
{
    // Starting from the legacy entries lets insert replace those that both have: own {A: 1} over
    // legacy {A: 5, B: 2} gives {A: 1, B: 2}.
    BlockDiagramSpace::Positions merged = legacy;
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

RestoredSpaces RestoredSpaces::from(const std::optional<BlockSpacesStore> &stored)
{
    // The empty list has to be caught here, because first() below needs at least one Space.
    if (!stored || stored->spaces.isEmpty())
        return {{BlockDiagramSpace::main()}, BlockDiagramSpace::mainID(), true};
    // The first Space is selected beforehand and replaced only on a match: with Spaces "main" and
    // "a", a stored "b" leaves "main" selected, so the selection names a listed Space.
    RestoredSpaces restored{stored->spaces, stored->spaces.first().id, stored->needsLegacyImport};
    if (stored->selectedSpaceID) {
        for (const BlockDiagramSpace &space : stored->spaces) {
            if (space.id == *stored->selectedSpaceID) {
                restored.selectedSpaceID = space.id;
                break;
            }
        }
    }
    return restored;
}
