/*
 * Collects a stack's Blocks by asking the backend for one slice after another until something
 * shows that the list has ended. An ordinary end leaves `complete` true, a repeated page or the
 * record cap makes it false, and a reply that cannot be used throws, which discards the rows read
 * so far.
 */
#include "blocks/BlockListReader.h"

#include "client/AppError.h"
#include "client/ReplyCheck.h"

#include <QSet>

QCoro::Task<BlockListReader::Result> BlockListReader::read(APIClient client, QString group, MissingList missing)
{
    Result result;
    QSet<QString> seen;
    std::optional<JSONValue::Array> previous;
    qint64 offset = 0;
    qint64 received = 0;
    while (true) {
        const JSONValue::Object arguments{{QStringLiteral("group_id"), group},
                                          {QStringLiteral("include_disconnected"), true},
                                          {QStringLiteral("limit"), pageSize},
                                          {QStringLiteral("offset"), offset}};
        QCoro::Task<JSONValue> call = client.tool(QStringLiteral("list_blocks"), arguments);
        const JSONValue reply = co_await std::move(call);
        ++result.pages;
        const auto member = reply[QStringLiteral("blocks")];
        const auto page = member ? member->array() : std::nullopt;
        if (!page) {
            // A reply that is not even a JSON object (an HTML page, an empty
            // body) is no empty page, whatever a missing list means here.
            if (const std::optional<QString> problem = ReplyCheck::problem(reply, {}))
                throw AppError(*problem);
            // With EndsList the rows gathered so far are returned and `complete` stays true.
            if (missing == MissingList::Fails)
                throw AppError(missingListMessage());
            break;
        }
        if (page->isEmpty())
            break;
        // Compared before anything is appended, so a repeated page adds no rows, not even ones
        // without an id.
        if (previous && *previous == *page) {
            result.complete = false;
            break;
        }
        for (const JSONValue &record : *page) {
            BlockRow row = BlockRow::fromRecord(record);
            // Rows without an id cannot be compared, so they are kept.
            if (row.hasBlockID()) {
                if (seen.contains(row.id))
                    continue;
                seen.insert(row.id);
            }
            result.blocks.append(std::move(row));
        }
        // Counts records received, not rows kept: 500 records with 3 duplicates move the offset by
        // 500, not 497.
        received += page->size();
        if (page->size() < pageSize)
            break;
        // Full pages of 500 reach the cap after 100 calls.
        if (received >= maxRecords) {
            result.complete = false;
            break;
        }
        previous = *page;
        offset += page->size();
    }
    co_return result;
}
