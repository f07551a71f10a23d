#pragma once

#include "client/JSONValue.h"

#include <QString>
#include <QStringList>

#include <optional>

// One Block record of the backend as the Blocks screens read it: the record
// exactly as received plus a stable identity. Every derived value is read from
// the record afresh; a member of the wrong JSON type counts as absent.
struct BlockRow
{
    JSONValue value;
    // The record's "block_id" string (an empty string counts), else a random
    // UUID made when the row was built: stable for this row, new on every reload.
    QString id;

    // A row for `record`, with the identity rule above.
    static BlockRow fromRecord(const JSONValue &record);

    QString scope() const;                // "scope", else "Untitled Block"
    QString status() const;               // "status", else "planned"
    std::optional<QString> parentID() const; // "parent_block_id"
    QStringList dependencyIDs() const;    // the string elements of "dependency_block_ids"
    qint64 level() const;                 // "layout_level", else "level", else 0
    // The first non-empty line of the scope (split at line feeds only), else
    // the scope itself, else (when that is empty) the id.
    QString title() const;
    QString statusLabel() const;
    // Only the value true in "eligible" makes a Block eligible.
    bool isEligible() const;
    bool isDisconnected() const { return status() == disconnectedStatus(); }
    // Whether the record carries a string "block_id" (the id is not invented).
    bool hasBlockID() const;

    static QString disconnectedStatus() { return QStringLiteral("disconnected"); }
    static QString completedStatus() { return QStringLiteral("completed"); }
};
