/*
 * Gathers a workspace's shareable content through a backend client, page by page, and returns it
 * as one sorted list of items. The load runs the tool listings one after another, then the plays,
 * and turns each raw record list into items before the final sort. Both kinds of listing pass
 * their pages to the same pager, which drops repeats and decides when to stop. Resolving a
 * selection is a separate, later step that fetches the source of the chosen scripts. Failures
 * detected here are thrown as AppError, so a caller gets a complete list or none.
 */
#include "community/CommunityWorkspaceCatalog.h"

#include "client/AppError.h"
#include "community/CommunityWorkspaceRecords.h"

#include <QSet>

namespace {

using Item = CommunityWorkspaceItem;
using Kind = CommunityWorkspaceItem::Kind;
using CommunityWorkspaceRecords::firstString;
using CommunityWorkspaceRecords::stringMember;

// Keeps record boundaries visible in a page signature. Without it, records 1 and 23 would join to
// the same text as 12 and 3, and two different pages could pass for a repeat.
const QChar recordSeparator(0x1E);

// Texts are built outside the coroutines: g++ 12 cannot compile
// QStringLiteral inside one.
struct PagingTexts
{
    QString noList;
    QString repeated;
    QString tooMany;
    QString stalled;
};

PagingTexts toolTexts(const QString &tool, const QString &responseKey)
{
    // The values fill PagingTexts by position. All four are strings, so a swapped pair would still
    // compile and show the wrong message.
    return {
        QStringLiteral("The workspace endpoint ") + tool + QStringLiteral(" returned no ") + responseKey
            + QStringLiteral(" list. Refresh the workspace and try again."),
        QStringLiteral("The workspace endpoint ") + tool
            + QStringLiteral(" repeated a page instead of advancing. No items were uploaded; update or restart the "
                             "local backend and retry."),
        QStringLiteral("This workspace contains more than ") + QString::number(CommunityWorkspaceCatalog::maxRecords)
            + QStringLiteral(" ") + responseKey + QStringLiteral(" items. Narrow the workspace selection before sharing."),
        QStringLiteral("The workspace endpoint ") + tool
            + QStringLiteral(" did not return new items for the next page. No upload was started."),
    };
}

PagingTexts playsTexts()
{
    return {
        QStringLiteral("The workspace Plays endpoint returned no programs list. Refresh and try again."),
        QStringLiteral("The workspace Plays endpoint repeated a page instead of advancing. Update or restart the local "
                       "backend and retry."),
        QStringLiteral("This workspace contains more than ") + QString::number(CommunityWorkspaceCatalog::maxRecords)
            + QStringLiteral(" Plays. Narrow the workspace selection before sharing."),
        QStringLiteral("The workspace Plays endpoint did not advance to the next page."),
    };
}

// The pages of one listing, collected: what is new, what repeats, when to stop.
class Pager
{
public:
    // Chooses the fields that identify a record: plays go by "id" alone, while the list tools may
    // also use a field specific to their kind.
    enum class KeyRule { listTool, plays };

    Pager(PagingTexts texts, KeyRule rule) : m_texts(std::move(texts)), m_rule(rule) {}

    qint64 offset() const { return m_offset; }
    // Moves the records out, so call it once, after add() has returned true.
    QList<JSONValue> take() { return std::move(m_records); }
    AppError noList() const { return AppError(m_texts.noList); }

    // Takes one page; true when the listing is complete.
    bool add(const JSONValue::Array &page)
    {
        // An empty page is a normal end, also on the first request: an empty workspace yields an
        // empty list, not an error.
        if (page.isEmpty())
            return true;
        QString signature;
        for (qsizetype i = 0; i < page.size(); ++i) {
            if (i > 0)
                signature.append(recordSeparator);
            signature.append(page[i].pretty());
        }
        // Compared before the duplicate filter, so an endpoint that ignores the offset gets its
        // own message. Only the page just before is remembered.
        if (m_previousSignature && *m_previousSignature == signature)
            throw AppError(m_texts.repeated);

        int fresh = 0;
        for (const JSONValue &record : page) {
            const QString key = keyOf(record);
            if (m_seen.contains(key))
                continue;
            m_seen.insert(key);
            m_records.append(record);
            ++fresh;
        }
        // Checked before the short-page exit so that the last page counts too. Exactly maxRecords
        // unique records are still accepted.
        if (m_records.size() > CommunityWorkspaceCatalog::maxRecords)
            throw AppError(m_texts.tooMany);
        // Fewer records than requested means there is nothing after this page, which saves one
        // more request. Duplicates count towards the size here.
        if (page.size() < CommunityWorkspaceCatalog::pageSize)
            return true;
        // A full page that differs from the previous one but holds only known records. Going on
        // could loop without ever gaining an item.
        if (fresh == 0)
            throw AppError(m_texts.stalled);
        // Advances by what the server sent, not by what was kept. If pageSize were 50 and 3
        // records were repeats, the list would grow by 47 but the offset by 50.
        m_offset += page.size();
        m_previousSignature = std::move(signature);
        return false;
    }

private:
    QString keyOf(const JSONValue &record) const
    {
        const std::optional<QString> key = m_rule == KeyRule::plays
                                               ? stringMember(record, QStringLiteral("id"))
                                               : firstString(record, {"id", "episode_id", "flow_id", "block_id", "script_id"});
        // A record without an identifier is keyed by its whole text, so only exact copies of it
        // are dropped.
        return key ? *key : record.pretty();
    }

    PagingTexts m_texts;
    KeyRule m_rule;
    qint64 m_offset = 0;
    QList<JSONValue> m_records;
    // Holds keys from all pages so far, which catches records that shift onto a later page between
    // requests.
    QSet<QString> m_seen;
    std::optional<QString> m_previousSignature;
};

// The four list tools, in the order they are fetched.
struct Listing
{
    Kind kind;
    QString tool;
    QString responseKey;
    JSONValue::Object arguments;
};

QList<Listing> listings(const QString &group)
{
    auto withFlag = [&group](const QString &flag, bool value) {
        return JSONValue::Object{{QStringLiteral("group_id"), group}, {flag, value}};
    };
    // The episodes tool takes its group as an array under "group_ids"; the others take a single
    // "group_id" and one flag. Disabled flows and disconnected blocks are requested too, example
    // scripts are not.
    return {
        {Kind::knowledge, QStringLiteral("get_episodes"), QStringLiteral("episodes"),
         JSONValue::Object{{QStringLiteral("group_ids"), JSONValue::Array{group}}}},
        {Kind::flow, QStringLiteral("list_flows"), QStringLiteral("flows"), withFlag(QStringLiteral("include_disabled"), true)},
        {Kind::block, QStringLiteral("list_blocks"), QStringLiteral("blocks"),
         withFlag(QStringLiteral("include_disconnected"), true)},
        {Kind::script, QStringLiteral("list_scripts"), QStringLiteral("scripts"),
         withFlag(QStringLiteral("include_examples"), false)},
    };
}

QString noWorkspaceMessage()
{
    return QStringLiteral("Choose a workspace before sharing existing content.");
}

QString readScriptTool()
{
    return QStringLiteral("read_script");
}

JSONValue::Object readScriptArguments(const QString &scriptID, const QString &group)
{
    return {{QStringLiteral("script_id"), scriptID}, {QStringLiteral("group_id"), group}};
}

// Works on its own copy, so the caller can reuse the base arguments for every page.
JSONValue::Object pageArguments(JSONValue::Object arguments, qint64 offset)
{
    arguments.insert(QStringLiteral("limit"), CommunityWorkspaceCatalog::pageSize);
    arguments.insert(QStringLiteral("offset"), offset);
    return arguments;
}

QString scriptIdentity(const Item &item)
{
    if (const std::optional<QString> id = stringMember(item.record, QStringLiteral("script_id")))
        return *id;
    // Falls back to the item id without its prefix: "script:42" gives "42". An id with nothing
    // after the prefix gives an empty string, which the caller rejects.
    return item.id.mid(int(QStringLiteral("script:").size()));
}

AppError unidentifiedScript(const Item &item)
{
    return AppError(QStringLiteral("Could not identify selected Script ") + item.title + QLatin1Char('.'));
}

AppError unreadableScript(const Item &item)
{
    return AppError(QStringLiteral("Could not read the full source for selected Script ") + item.title
                    + QLatin1Char('.'));
}

JSONValue completedScript(const JSONValue &script)
{
    // The value must be an object; the caller checks that first.
    JSONValue::Object record = *script.object();
    // An existing "source" is kept as it is. Otherwise "code" wins over "content", and with
    // neither the source is an empty string.
    if (!record.contains(QStringLiteral("source"))) {
        JSONValue source(QString{});
        if (record.contains(QStringLiteral("code")))
            source = record.value(QStringLiteral("code"));
        else if (record.contains(QStringLiteral("content")))
            source = record.value(QStringLiteral("content"));
        record.insert(QStringLiteral("source"), source);
    }
    // Set whatever mode the reply carried, so a resolved script is always marked disabled.
    record.insert(QStringLiteral("execution_mode"), QStringLiteral("disabled"));
    return JSONValue(std::move(record));
}

} // namespace

QCoro::Task<QList<JSONValue>> CommunityWorkspaceCatalog::fetchAll(QString tool, QString responseKey,
                                                                  JSONValue::Object arguments, APIClient client)
{
    Pager pager(toolTexts(tool, responseKey), Pager::KeyRule::listTool);
    for (;;) {
        const JSONValue reply = co_await client.tool(tool, pageArguments(arguments, pager.offset()));
        const std::optional<JSONValue> member = reply[responseKey];
        const std::optional<JSONValue::Array> page = member ? member->array() : std::nullopt;
        // A missing key and a value that is not an array both end here; an empty array does not.
        if (!page)
            throw pager.noList();
        if (pager.add(*page))
            co_return pager.take();
    }
}

QCoro::Task<QList<JSONValue>> CommunityWorkspaceCatalog::fetchAllPlays(APIClient client, QString groupID)
{
    Pager pager(playsTexts(), Pager::KeyRule::plays);
    for (;;) {
        const JSONValue reply = co_await client.playsPrograms(groupID, pageSize, pager.offset());
        // A reply that is not an object is treated like one without the list, and so ends in the
        // same error.
        const std::optional<JSONValue> member = reply.type() == JSONValue::Type::Object
                                                    ? reply[QString::fromLatin1("programs")]
                                                    : std::nullopt;
        const std::optional<JSONValue::Array> page = member ? member->array() : std::nullopt;
        if (!page)
            throw pager.noList();
        if (pager.add(*page))
            co_return pager.take();
    }
}

QCoro::Task<QList<CommunityWorkspaceItem>> CommunityWorkspaceCatalog::load(APIClient client, QString groupID)
{
    const QString group = groupID.trimmed();
    // A blank or whitespace-only group is refused before any request is sent.
    if (group.isEmpty())
        throw AppError(noWorkspaceMessage());

    QList<Item> all;
    for (const Listing &listing : listings(group)) {
        const QList<JSONValue> records = co_await fetchAll(listing.tool, listing.responseKey, listing.arguments, client);
        all += items(listing.kind, records);
    }
    all += items(Kind::play, co_await fetchAllPlays(client, group));
    sort(all);
    co_return all;
}

QCoro::Task<QList<CommunityWorkspaceItem>> CommunityWorkspaceCatalog::resolveSelectedItems(
    QList<CommunityWorkspaceItem> items, APIClient client, QString groupID)
{
    // The trimmed name, as the listing used: the Scripts were listed from that stack.
    const QString group = groupID.trimmed();
    QList<Item> resolved;
    resolved.reserve(items.size());
    for (const Item &item : items) {
        // Other kinds already carry what is needed and pass through unchanged, so the result keeps
        // the order and length of the selection.
        if (item.kind != Kind::script) {
            resolved.append(item);
            continue;
        }
        const QString scriptID = scriptIdentity(item);
        if (scriptID.isEmpty())
            throw unidentifiedScript(item);
        const JSONValue reply = co_await client.tool(readScriptTool(), readScriptArguments(scriptID, group));
        const std::optional<JSONValue> script = reply[QString::fromLatin1("script")];
        if (!script || script->type() != JSONValue::Type::Object)
            throw unreadableScript(item);
        // Only the record is replaced; the id, title and kind stay those of the selected item.
        Item full = item;
        full.record = completedScript(*script);
        resolved.append(full);
    }
    co_return resolved;
}
