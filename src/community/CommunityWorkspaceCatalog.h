#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "community/CommunityWorkspaceItem.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// Lists what a stack holds that can be shared: memories, Flows, Blocks,
// Scripts and saved Plays, read through the backend page by page, strictly one
// call after another. Stateless. Paging stops with a failure when the backend
// repeats a page, stops advancing or lists more than maxRecords of one kind,
// so a misbehaving backend can never make a load run for ever.
class CommunityWorkspaceCatalog
{
public:
    CommunityWorkspaceCatalog() = delete;

    static constexpr int pageSize = 100;
    static constexpr int maxRecords = 10000;
    static constexpr int previewCharacters = 180;

    // Every shareable item of the stack, sorted by kind, then by title
    // (locale-aware, case-insensitive, stable). The stack name is trimmed.
    static QCoro::Task<QList<CommunityWorkspaceItem>> load(APIClient client, QString groupID);

    // The same items in the same order, each Script's record replaced by its
    // full record read from the backend (source filled in, never switched on).
    static QCoro::Task<QList<CommunityWorkspaceItem>> resolveSelectedItems(QList<CommunityWorkspaceItem> items,
                                                                           APIClient client, QString groupID);

    // All records of one list tool, in first-seen order, each key once.
    static QCoro::Task<QList<JSONValue>> fetchAll(QString tool, QString responseKey, JSONValue::Object arguments,
                                                  APIClient client);
    // All saved Plays of a stack.
    static QCoro::Task<QList<JSONValue>> fetchAllPlays(APIClient client, QString groupID);

    // The items of one kind's records, in the order given.
    static QList<CommunityWorkspaceItem> items(CommunityWorkspaceItem::Kind kind, const QList<JSONValue> &records);
    // Sorted as load() returns them.
    static void sort(QList<CommunityWorkspaceItem> &items);
    // One line of at most previewCharacters user-perceived characters.
    static QString preview(const QString &text);
};
