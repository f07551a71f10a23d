#pragma once

#include "client/JSONValue.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// A Space: a named subset of a stack's Blocks drawn as its own diagram, with
// the manual card offsets dragged on it. The built-in Main ("main") holds every
// Block. The same record is the element of the Spaces wire format:
// {"id", "name", "blockIDs", "positions"}, all four required.
struct BlockDiagramSpace
{
    using Positions = QMap<QString, QList<double>>; // Block id → [dx, dy]

    QString id;
    QString name;
    QStringList blockIDs; // insertion order; may name Blocks that no longer exist
    Positions positions;

    static BlockDiagramSpace main();
    static QString mainID() { return QStringLiteral("main"); }

    JSONValue toJSON() const;
    // Strict: a missing member or one of the wrong type fails (with the reason).
    static std::optional<BlockDiagramSpace> fromJSON(const JSONValue &value, QString *error = nullptr);

    static JSONValue listToJSON(const QList<BlockDiagramSpace> &spaces);
    // Every element must decode, or the whole list fails.
    static std::optional<QList<BlockDiagramSpace>> listFromJSON(const JSONValue &value, QString *error = nullptr);

    // The map of Block id → list of numbers; any other shape is none.
    static std::optional<Positions> positionsFromJSON(const JSONValue &value);

    friend bool operator==(const BlockDiagramSpace &, const BlockDiagramSpace &) = default;
};

// The failures of decoding, worded as the system words them.
namespace SpaceDecoding {
inline QString missingMessage() { return QStringLiteral("The data couldn\u2019t be read because it is missing."); }
inline QString formatMessage()
{
    return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}
} // namespace SpaceDecoding
