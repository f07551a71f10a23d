/*
 * Maps each kind to a fixed lower-case text and back; the reverse lookup walks the kind list and
 * compares texts, so a new kind needs an entry in both the list and the switch.
 */
#include "community/CommunityWorkspaceItem.h"

const QList<CommunityWorkspaceItem::Kind> &CommunityWorkspaceItem::allKinds()
{
    static const QList<Kind> kinds{Kind::knowledge, Kind::flow, Kind::block, Kind::script, Kind::play};
    return kinds;
}

QString CommunityWorkspaceItem::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::knowledge:
        return QStringLiteral("knowledge");
    case Kind::flow:
        return QStringLiteral("flow");
    case Kind::block:
        return QStringLiteral("block");
    case Kind::script:
        return QStringLiteral("script");
    case Kind::play:
        return QStringLiteral("play");
    }
    return {};
}

// The match is exact and case-sensitive: "flow" gives Kind::flow, "Flow" gives nullopt.
std::optional<CommunityWorkspaceItem::Kind> CommunityWorkspaceItem::kindFromRawValue(const QString &raw)
{
    for (const Kind kind : allKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}
