#pragma once

#include "client/JSONValue.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// One item of a stack that can be shared in a package: a memory, a Flow, a
// Block, a Script or a saved Play. Identified by `id` alone: two items with
// the same id are the same item whatever else they hold.
struct CommunityWorkspaceItem
{
    // In this order everywhere (lists, package files, README lines).
    enum class Kind { knowledge, flow, block, script, play };

    QString id; // the kind's prefix ("knowledge:", "flow:", ...) and the record's identity
    Kind kind = Kind::knowledge;
    QString title;
    QString subtitle; // a one-line preview of at most 180 characters, or a fixed sentence
    JSONValue record; // what the package writer uses

    static const QList<Kind> &allKinds();
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    friend bool operator==(const CommunityWorkspaceItem &a, const CommunityWorkspaceItem &b) { return a.id == b.id; }
};

inline size_t qHash(const CommunityWorkspaceItem &item, size_t seed = 0)
{
    return qHash(item.id, seed);
}
