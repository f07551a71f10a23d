#pragma once

#include "blocks/BlockDiagramSpace.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QSettings;

// The local Spaces state of one stack, kept in the user defaults as the UTF-8
// JSON {"spaces", "selectedSpaceID"?, "needsLegacyImport"} under
// "BlocksView.spaces.v1." followed by the stack. Beside it, under
// "BlocksView.manualOffsets.v2." and the stack, older versions kept the card
// offsets of the one diagram there was: they are folded into Main.
struct BlockSpacesStore
{
    QList<BlockDiagramSpace> spaces;
    std::optional<QString> selectedSpaceID; // left out when absent
    bool needsLegacyImport = true;

    QByteArray encode() const;
    // Fails on anything but the three members with their types ("spaces" and
    // "needsLegacyImport" required).
    static std::optional<BlockSpacesStore> decode(const QByteArray &data);

    static QString spacesKey(const QString &group);
    static QString legacyOffsetsKey(const QString &group);

    // The stored state of `group`, none when missing or unreadable.
    static std::optional<BlockSpacesStore> read(QSettings *settings, const QString &group);
    static void write(QSettings *settings, const QString &group, const BlockSpacesStore &store);
    // The legacy offsets of `group`, none when missing or unreadable.
    static std::optional<BlockDiagramSpace::Positions> readLegacyOffsets(QSettings *settings, const QString &group);
    static void removeLegacyOffsets(QSettings *settings, const QString &group);

    // `legacy` with every entry of `own` put over it: a Space's own offset wins.
    static BlockDiagramSpace::Positions mergeLegacy(const BlockDiagramSpace::Positions &own,
                                                    const BlockDiagramSpace::Positions &legacy);
};

// What a screen restores for a stack: the stored Spaces, else Main alone.
struct RestoredSpaces
{
    QList<BlockDiagramSpace> spaces;
    QString selectedSpaceID;
    bool needsLegacyImport = true;

    // A stored list that is missing, unreadable or empty gives [Main], "main",
    // true; an unknown stored selection gives the first stored Space.
    static RestoredSpaces from(const std::optional<BlockSpacesStore> &stored);
};
