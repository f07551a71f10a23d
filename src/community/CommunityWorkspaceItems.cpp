// The pure part of the catalog: records to items, previews and the order.

#include "community/CommunityWorkspaceCatalog.h"

#include "client/Graphemes.h"
#include "community/CommunityWorkspaceRecords.h"

#include <QCollator>

#include <algorithm>

namespace {

using Item = CommunityWorkspaceItem;
using Kind = CommunityWorkspaceItem::Kind;
using CommunityWorkspaceRecords::firstString;
using CommunityWorkspaceRecords::firstTitle;
using CommunityWorkspaceRecords::stringMember;

// Identity "42" of a Flow becomes the id "flow:42". Items compare and hash by id alone, so the
// prefix keeps records of different kinds apart when they share an identity.
Item makeItem(Kind kind, const QString &identity, const QString &title, const QString &subtitle, JSONValue record)
{
    return Item{Item::rawValue(kind) + QLatin1Char(':') + identity, kind, title, subtitle, std::move(record)};
}

// Works on a copy and fills only members that are absent; one that is present stays, whatever its
// type. {block_id: "b1", scope: "Auth"} gains id "b1" and name "Auth" and keeps its own members. A
// record that is no object becomes one holding just the id.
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
    // Breaks split the text into pieces and empty pieces are dropped, so "a\r\n\r\nb" becomes "a
    // b". Spaces inside a line are kept as they are.
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // LF, VT, FF and CR, then NEL and the Unicode line and paragraph separators.
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    // The last line has no break after it to store it.
    if (!piece.isEmpty())
        pieces.append(piece);
    // Trimmed before the cut, so leading blanks don't use up the character limit.
    return Graphemes::prefix(pieces.join(QLatin1Char(' ')).trimmed(), previewCharacters);
}

// Fallback identities count from 0 and fallback titles from 1: a first memory without either gets
// "knowledge:knowledge-0" and "Memory 1". Both depend on the position in `records`, so pass a
// kind's whole list at once; separate batches would repeat the same ids.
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
            const QString title = firstTitle(record, {"name", "title"}).value_or(QStringLiteral("Memory ") + ordinal);
            const std::optional<QString> source = firstString(record, {"content", "text"});
            // Without a content or text string the whole record, printed as JSON, serves as the
            // preview. An empty string still counts as found and gives an empty preview.
            result.append(makeItem(kind, identity, title, preview(source ? *source : record.pretty()), record));
            break;
        }
        case Kind::flow: {
            const QString identity = firstString(record, {"flow_id", "id"}).value_or(QStringLiteral("flow-") + number);
            const QString title = firstTitle(record, {"name"}).value_or(QStringLiteral("Flow ") + ordinal);
            const QString source =
                firstString(record, {"purpose", "note"}).value_or(QStringLiteral("Existing workspace Flow"));
            result.append(makeItem(kind, identity, title, preview(source), record));
            break;
        }
        case Kind::block: {
            const QString identity =
                firstString(record, {"block_id", "id"}).value_or(QStringLiteral("block-") + number);
            const QString title = firstTitle(record, {"scope", "name"}).value_or(QStringLiteral("Block ") + ordinal);
            const QString source = firstString(record, {"summary"}).value_or(QStringLiteral("Existing workspace Block"));
            // The record gets the identity chosen above, so a Block known only by its position
            // still carries an id.
            result.append(makeItem(kind, identity, title, preview(source), amendedBlock(record, identity)));
            break;
        }
        case Kind::script: {
            // Skipped Scripts still count for the fallback titles of the next ones.
            const std::optional<QString> identity = stringMember(record, QStringLiteral("script_id"));
            // No positional identity here, unlike the other kinds: a record without a string
            // script_id yields no item. The break leaves the switch, not the loop.
            if (!identity)
                break;
            const QString title = firstTitle(record, {"name"}).value_or(QStringLiteral("Script ") + ordinal);
            const QString source =
                firstString(record, {"description"}).value_or(QStringLiteral("Existing workspace Script"));
            result.append(makeItem(kind, *identity, title, preview(source), record));
            break;
        }
        case Kind::play: {
            const QString identity = firstString(record, {"id"}).value_or(QStringLiteral("play-") + number);
            const QString title = firstTitle(record, {"name"}).value_or(QStringLiteral("Play ") + ordinal);
            // The subtitle is fixed, so nothing from the record is previewed.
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
    // Stable, so titles the collator finds equal, such as "Notes" and "notes", keep their incoming
    // order.
    std::stable_sort(items.begin(), items.end(), [&collator](const Item &a, const Item &b) {
        const QString kindA = Item::rawValue(a.kind);
        const QString kindB = Item::rawValue(b.kind);
        // Kinds compare by their text, not their enum value: block, flow, knowledge, play, script.
        if (kindA != kindB)
            return kindA < kindB;
        return collator.compare(a.title, b.title) < 0;
    });
}

