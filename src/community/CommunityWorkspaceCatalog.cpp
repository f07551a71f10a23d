#include "community/CommunityWorkspaceCatalog.h"

#include "client/AppError.h"
#include "client/Graphemes.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace {

using Item = CommunityWorkspaceItem;
using Kind = CommunityWorkspaceItem::Kind;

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

std::optional<QString> stringMember(const JSONValue &record, const QString &key)
{
    if (record.type() != JSONValue::Type::Object)
        return std::nullopt;
    const std::optional<JSONValue> member = record[key];
    return member ? member->string() : std::nullopt;
}

std::optional<QString> firstString(const JSONValue &record, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (std::optional<QString> text = stringMember(record, QLatin1String(key)))
            return text;
    }
    return std::nullopt;
}

// The pages of one listing, collected: what is new, what repeats, when to stop.
class Pager
{
public:
    enum class KeyRule { listTool, plays };

    Pager(PagingTexts texts, KeyRule rule) : m_texts(std::move(texts)), m_rule(rule) {}

    qint64 offset() const { return m_offset; }
    QList<JSONValue> take() { return std::move(m_records); }
    AppError noList() const { return AppError(m_texts.noList); }

    // Takes one page; true when the listing is complete.
    bool add(const JSONValue::Array &page)
    {
        if (page.isEmpty())
            return true;
        QString signature;
        for (qsizetype i = 0; i < page.size(); ++i) {
            if (i > 0)
                signature.append(recordSeparator);
            signature.append(page[i].pretty());
        }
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
        if (m_records.size() > CommunityWorkspaceCatalog::maxRecords)
            throw AppError(m_texts.tooMany);
        if (page.size() < CommunityWorkspaceCatalog::pageSize)
            return true;
        if (fresh == 0)
            throw AppError(m_texts.stalled);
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
        return key ? *key : record.pretty();
    }

    PagingTexts m_texts;
    KeyRule m_rule;
    qint64 m_offset = 0;
    QList<JSONValue> m_records;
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
    JSONValue::Object record = *script.object();
    if (!record.contains(QStringLiteral("source"))) {
        JSONValue source(QString{});
        if (record.contains(QStringLiteral("code")))
            source = record.value(QStringLiteral("code"));
        else if (record.contains(QStringLiteral("content")))
            source = record.value(QStringLiteral("content"));
        record.insert(QStringLiteral("source"), source);
    }
    record.insert(QStringLiteral("execution_mode"), QStringLiteral("disabled"));
    return JSONValue(std::move(record));
}

Item makeItem(Kind kind, const QString &identity, const QString &title, const QString &subtitle, JSONValue record)
{
    return Item{Item::rawValue(kind) + QLatin1Char(':') + identity, kind, title, subtitle, std::move(record)};
}

JSONValue amendedBlock(const JSONValue &record, const QString &identity)
{
    JSONValue::Object amended =
        record.type() == JSONValue::Type::Object ? *record.object() : JSONValue::Object{};
    if (!amended.contains(QStringLiteral("id")))
        amended.insert(QStringLiteral("id"), identity);
    if (!amended.contains(QStringLiteral("name")) && amended.contains(QStringLiteral("scope")))
        amended.insert(QStringLiteral("name"), amended.value(QStringLiteral("scope")));
    if (!amended.contains(QStringLiteral("description")) && amended.contains(QStringLiteral("summary")))
        amended.insert(QStringLiteral("description"), amended.value(QStringLiteral("summary")));
    return JSONValue(std::move(amended));
}

} // namespace

QString CommunityWorkspaceCatalog::preview(const QString &text)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return Graphemes::prefix(pieces.join(QLatin1Char(' ')).trimmed(), previewCharacters);
}

QList<CommunityWorkspaceItem> CommunityWorkspaceCatalog::items(Kind kind, const QList<JSONValue> &records)
{
    QList<Item> result;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const JSONValue &record = records[i];
        const QString number = QString::number(i);
        const QString ordinal = QString::number(i + 1);
        switch (kind) {
        case Kind::knowledge: {
            const QString identity =
                firstString(record, {"id", "episode_id"}).value_or(QStringLiteral("knowledge-") + number);
            const QString title = firstString(record, {"name", "title"}).value_or(QStringLiteral("Memory ") + ordinal);
            const std::optional<QString> source = firstString(record, {"content", "text"});
            result.append(makeItem(kind, identity, title, preview(source ? *source : record.pretty()), record));
            break;
        }
        case Kind::flow: {
            const QString identity = firstString(record, {"flow_id", "id"}).value_or(QStringLiteral("flow-") + number);
            const QString title = firstString(record, {"name"}).value_or(QStringLiteral("Flow ") + ordinal);
            const QString source =
                firstString(record, {"purpose", "note"}).value_or(QStringLiteral("Existing workspace Flow"));
            result.append(makeItem(kind, identity, title, preview(source), record));
            break;
        }
        case Kind::block: {
            const QString identity =
                firstString(record, {"block_id", "id"}).value_or(QStringLiteral("block-") + number);
            const QString title = firstString(record, {"scope", "name"}).value_or(QStringLiteral("Block ") + ordinal);
            const QString source = firstString(record, {"summary"}).value_or(QStringLiteral("Existing workspace Block"));
            result.append(makeItem(kind, identity, title, preview(source), amendedBlock(record, identity)));
            break;
        }
        case Kind::script: {
            // Skipped Scripts still count for the fallback titles of the next ones.
            const std::optional<QString> identity = stringMember(record, QStringLiteral("script_id"));
            if (!identity)
                break;
            const QString title = firstString(record, {"name"}).value_or(QStringLiteral("Script ") + ordinal);
            const QString source =
                firstString(record, {"description"}).value_or(QStringLiteral("Existing workspace Script"));
            result.append(makeItem(kind, *identity, title, preview(source), record));
            break;
        }
        case Kind::play: {
            const QString identity = firstString(record, {"id"}).value_or(QStringLiteral("play-") + number);
            const QString title = firstString(record, {"name"}).value_or(QStringLiteral("Play ") + ordinal);
            result.append(makeItem(kind, identity, title,
                                   QStringLiteral("Saved Play \u00B7 source is shared as text and is not executed"),
                                   record));
            break;
        }
        }
    }
    return result;
}

void CommunityWorkspaceCatalog::sort(QList<CommunityWorkspaceItem> &items)
{
    QCollator collator; // the user's current locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(), [&collator](const Item &a, const Item &b) {
        const QString kindA = Item::rawValue(a.kind);
        const QString kindB = Item::rawValue(b.kind);
        if (kindA != kindB)
            return kindA < kindB;
        return collator.compare(a.title, b.title) < 0;
    });
}

QCoro::Task<QList<JSONValue>> CommunityWorkspaceCatalog::fetchAll(QString tool, QString responseKey,
                                                                  JSONValue::Object arguments, APIClient client)
{
    Pager pager(toolTexts(tool, responseKey), Pager::KeyRule::listTool);
    for (;;) {
        const JSONValue reply = co_await client.tool(tool, pageArguments(arguments, pager.offset()));
        const std::optional<JSONValue> member = reply[responseKey];
        const std::optional<JSONValue::Array> page = member ? member->array() : std::nullopt;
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
        Item full = item;
        full.record = completedScript(*script);
        resolved.append(full);
    }
    co_return resolved;
}
