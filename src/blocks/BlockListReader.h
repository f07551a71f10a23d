#pragma once

#include "blocks/BlockRow.h"
#include "client/APIClient.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// Reads a stack's Blocks with "list_blocks" page by page ("offset" 0, 500, …),
// disconnected ones included. It stops on a page shorter than the limit, an
// empty page, a page equal to the one before (a backend that ignores "offset")
// or once `maxRecords` records were read. A record whose "block_id" was already
// seen is dropped: the first one stays.
class BlockListReader
{
public:
    BlockListReader() = delete;

    static constexpr qint64 pageSize = 500;
    static constexpr qint64 maxRecords = 50'000;

    enum class MissingList {
        Fails,     // a page without a "blocks" array fails the read
        EndsList,  // it counts as an empty page (a reply that is no JSON object still fails)
    };

    struct Result
    {
        QList<BlockRow> blocks;
        // False when the read stopped before the backend's list was seen to end
        // (a repeated page, the record cap): the list may be truncated.
        bool complete = true;
        int pages = 0;
    };

    static QCoro::Task<Result> read(APIClient client, QString group, MissingList missing = MissingList::Fails);

    static QString missingListMessage() { return QStringLiteral("The backend did not return a Blocks list."); }
};
