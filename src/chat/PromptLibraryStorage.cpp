/*
 * Reads prompt lists from JSON, settings values or plain text, and writes them as JSON. There are
 * two readers: decodeFile expects the array that encode writes and gives up on a row without title
 * or text, while decode accepts many layouts and keeps the rows it can read. A settings value is
 * first brought to a JSONValue, then split into rows by decodeArray or single, and each row goes
 * through decodeRow. In both readers nullopt means that nothing usable was found, whereas an empty
 * list is a valid library without prompts.
 */
#include "chat/PromptLibraryStorage.h"

#include "client/Graphemes.h"
#include "client/JSONEscaping.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <utility>
#include <vector>

namespace PromptLibraryStorage {

namespace {

// The order in these lists is a ranking: the first key that fits wins. An object with arrays under
// both "items" and "prompts" is read from "prompts", and the other one is ignored.
const QStringList containerKeys = {QStringLiteral("prompts"), QStringLiteral("items"), QStringLiteral("savedPrompts"),
                                   QStringLiteral("entries"), QStringLiteral("prompt_library")};
const QStringList titleKeys = {QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("label")};
const QStringList textKeys = {QStringLiteral("text"),  QStringLiteral("prompt"),   QStringLiteral("content"),
                              QStringLiteral("body"),  QStringLiteral("template"), QStringLiteral("value")};
const QStringList idKeys = {QStringLiteral("id"), QStringLiteral("uuid"), QStringLiteral("prompt_id")};

// Covers U+000A to U+000D, the next-line character and the Unicode line and paragraph separators.
// CR LF counts as two breaks with an empty line between them, which decodeText passes over.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A settings value as JSON: texts, numbers, booleans, lists and maps. Bytes
// nested in a list or map, and anything else, become null (no row reads them).
JSONValue jsonFromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return JSONValue(value.toString());
    case QMetaType::Bool:
        return JSONValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return JSONValue(value.toDouble());
    case QMetaType::QStringList: {
        JSONValue::Array array;
        for (const QString &text : value.toStringList())
            array.append(JSONValue(text));
        return JSONValue(std::move(array));
    }
    case QMetaType::QVariantList: {
        JSONValue::Array array;
        for (const QVariant &element : value.toList())
            array.append(jsonFromVariant(element));
        return JSONValue(std::move(array));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        JSONValue::Object object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), jsonFromVariant(it.value()));
        return JSONValue(std::move(object));
    }
    default:
        return JSONValue();
    }
}

// Unreadable rows are dropped as long as one can be read: ["", {"text":"Hi"}, 5] gives the one
// prompt "Hi". If none can, the answer is nullopt and not an empty list, so damaged data is not
// taken for an empty library.
std::optional<QList<PromptLibraryItem>> decodeArray(const JSONValue::Array &array)
{
    if (array.isEmpty())
        return QList<PromptLibraryItem>();
    QList<PromptLibraryItem> rows;
    for (const JSONValue &element : array) {
        if (auto row = decodeRow(element))
            rows.append(std::move(*row));
    }
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

std::optional<QList<PromptLibraryItem>> single(std::optional<PromptLibraryItem> row)
{
    if (!row)
        return std::nullopt;
    return QList<PromptLibraryItem>{std::move(*row)};
}

// A prompt written as plain text: titled by its first line that has more than
// spaces and tabs, cut to the plain-text limit.
std::optional<PromptLibraryItem> decodeText(const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString title = defaultTitle;
    qsizetype start = 0;
    // Takes one line per round, and `end + 1` steps over the break. For "Summarise\nin brief" the
    // inner loop stops at 9, and "Summarise" becomes the title.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text.at(end)))
            ++end;
        const QString line = text.mid(start, end - start);
        if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c != QLatin1Char(' ') && c != QLatin1Char('\t'); })) {
            title = line.trimmed();
            break;
        }
        start = end + 1;
    }
    // Only the title is cut; the text keeps all its lines, including the one the title came from.
    return PromptLibraryItem{QUuid::createUuid(), Graphemes::prefix(title, plainTextTitleLimit), text};
}

} // namespace

const QStringList &legacyKeys()
{
    static const QStringList keys = {
        QStringLiteral("quorVallent.savedPrompts"),      QStringLiteral("quorVallent.savedPromptsJSON"),
        QStringLiteral("quorVallent.prompts"),           QStringLiteral("quorVallent.promptLibraryJSON"),
        QStringLiteral("quorVallent.promptLibraryItems"), QStringLiteral("savedPrompts"),
        QStringLiteral("promptLibrary"),
    };
    return keys;
}

// QUuid writes lower-case digits, hence toUpper. parseId accepts both cases, so an id written here
// is read back as the same id.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The 32 digits and 4 dashes make 36 characters, with the dashes at 8, 13, 18 and 23. The check
// also matters for the result: QUuid::fromString answers malformed text with a null id, which
// callers would take for an id, while nullopt tells them to make a new one.
std::optional<QUuid> parseId(const QString &text)
{
    // 8-4-4-4-12 hexadecimal digits, checked by hand: a library of a hundred
    // thousand prompts reads as many ids.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

// The brackets, commas and member names are written by hand, which fixes the order id, title,
// text; the values go through JSONValue, which quotes and escapes them. An empty list gives "[]",
// which both readers take as a library without prompts.
QByteArray encode(const QList<PromptLibraryItem> &prompts)
{
    QByteArray json("[");
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        const PromptLibraryItem &item = prompts.at(i);
        if (i > 0)
            json.append(',');
        json.append("{\"id\":").append(JSONValue(idText(item.id)).compact());
        json.append(",\"title\":").append(JSONValue(item.title).compact());
        json.append(",\"text\":").append(JSONValue(item.text).compact());
        json.append('}');
    }
    json.append(']');
    // Can run over the finished text because the structure written above has no slash outside the
    // string values, and JSON reads "\/" as "/".
    return escapeJSONForwardSlashes(json);
}

// One row without a string title or text fails the whole file, so a partly read library is never
// returned as if it were complete. A missing or malformed id is milder: the row gets a new one and
// `freshIDs` reports it, since the ids then differ from the file's and would differ again at the
// next read. The pointer may be null.
std::optional<QList<PromptLibraryItem>> decodeFile(QByteArrayView bytes, bool *freshIDs)
{
    if (freshIDs)
        *freshIDs = false;
    const std::optional<JSONValue> document = JSONValue::decode(bytes);
    if (!document)
        return std::nullopt;
    const std::optional<JSONValue::Array> array = document->array();
    if (!array)
        return std::nullopt;
    QList<PromptLibraryItem> prompts;
    prompts.reserve(array->size());
    for (const JSONValue &element : *array) {
        // A missing member is replaced by a JSON null, which is no string, so missing and wrongly
        // typed members take the same way out. An empty string passes, unlike in decodeRow.
        const std::optional<QString> title = element[QStringLiteral("title")].value_or(JSONValue()).string();
        const std::optional<QString> text = element[QStringLiteral("text")].value_or(JSONValue()).string();
        if (!title || !text)
            return std::nullopt;
        const std::optional<QString> id = element[QStringLiteral("id")].value_or(JSONValue()).string();
        const std::optional<QUuid> uuid = id ? parseId(*id) : std::nullopt;
        if (!uuid && freshIDs)
            *freshIDs = true;
        prompts.append({uuid ? *uuid : QUuid::createUuid(), *title, *text});
    }
    return prompts;
}

std::optional<QList<PromptLibraryItem>> decode(const QVariant &value)
{
    switch (value.typeId()) {
    // An invalid QVariant, which is what QSettings returns for a key that is not set when no
    // default is given.
    case QMetaType::UnknownType:
        return std::nullopt;
    case QMetaType::QString: {
        const QString text = value.toString();
        if (const std::optional<JSONValue> parsed = JSONValue::decode(text.toUtf8()))
            return decode(*parsed);
        // Damaged JSON is never taken for a prompt written as plain text.
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) || trimmed.startsWith(QLatin1Char('{')))
            return std::nullopt;
        return single(decodeText(trimmed));
    }
    // Bytes are read as JSON or not at all; the fallback to a prompt in plain text is for strings
    // only.
    case QMetaType::QByteArray: {
        const std::optional<JSONValue> parsed = JSONValue::decode(value.toByteArray());
        if (!parsed)
            return std::nullopt;
        return decode(*parsed);
    }
    default:
        return decode(jsonFromVariant(value));
    }
}

std::optional<QList<PromptLibraryItem>> decode(const JSONValue &value)
{
    switch (value.type()) {
    case JSONValue::Type::Array:
        return decodeArray(*value.array());
    case JSONValue::Type::Object: {
        const JSONValue::Object object = *value.object();
        // The member must be an array, not just present: {"prompts":"x","text":"Hi"} falls through
        // the loop and is read as a single row with the text "Hi".
        for (const QString &key : containerKeys) {
            const auto member = object.constFind(key);
            if (member != object.cend() && member->type() == JSONValue::Type::Array)
                return decodeArray(*member->array());
        }
        return single(decodeRow(value));
    }
    case JSONValue::Type::String:
        return single(decodeRow(value));
    default:
        return std::nullopt;
    }
}

// Only the text is required. A row without a title gets the default one, and a row without a valid
// id gets a random one, so reading the same row twice gives two different ids.
std::optional<PromptLibraryItem> decodeRow(const JSONValue &value)
{
    if (const std::optional<QString> text = value.string())
        return decodeText(*text);
    const std::optional<JSONValue::Object> row = value.object();
    if (!row)
        return std::nullopt;
    const std::optional<QString> text = firstNonEmptyString(*row, textKeys);
    if (!text)
        return std::nullopt;
    const std::optional<QString> id = firstNonEmptyString(*row, idKeys);
    const std::optional<QUuid> uuid = id ? parseId(*id) : std::nullopt;
    return PromptLibraryItem{uuid ? *uuid : QUuid::createUuid(), firstNonEmptyString(*row, titleKeys).value_or(defaultTitle),
                             *text};
}

// Blank strings and values of other types are passed over in favour of the next key: with
// titleKeys, {"title":" ","name":" Review "} gives "Review". What is returned is trimmed.
std::optional<QString> firstNonEmptyString(const JSONValue::Object &row, const QStringList &keys)
{
    for (const QString &key : keys) {
        const auto member = row.constFind(key);
        if (member == row.cend())
            continue;
        if (const std::optional<QString> text = member->string()) {
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return std::nullopt;
}

// Sorts by the rules of the default locale, ignoring case, so the order can differ between
// locales. Prompts with equal titles keep their order on both paths: is_sorted accepts equal
// neighbours, and the sort is stable.
void sortByTitle(QList<PromptLibraryItem> &prompts)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto less = [&collator](const PromptLibraryItem &a, const PromptLibraryItem &b) {
        return collator.compare(a.title, b.title) < 0;
    };
    // The library file is written in this order: reading it back costs one
    // comparison per prompt, not a sort.
    if (std::is_sorted(prompts.cbegin(), prompts.cend(), less))
        return;
    // Otherwise each title's collation key is made once, not at every comparison.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(prompts.size()));
    for (qsizetype i = 0; i < prompts.size(); ++i)
        keys.emplace_back(collator.sortKey(prompts.at(i).title), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    QList<PromptLibraryItem> sorted;
    sorted.reserve(prompts.size());
    // Each key carries the index its title had before sorting, and each index occurs once, so no
    // prompt is moved from twice. The titles "b", "A", "a" give the indexes 1, 2, 0 and come out
    // as "A", "a", "b".
    for (const auto &key : keys)
        sorted.append(std::move(prompts[key.second]));
    prompts = std::move(sorted);
}

// No prompt is removed: a repeated id is replaced by a new one, and titles and texts are not
// compared. This runs before the sort, so the prompt that came first in the input keeps the id.
QList<PromptLibraryItem> sortedAndDeduplicated(QList<PromptLibraryItem> prompts)
{
    QSet<QUuid> seen;
    for (PromptLibraryItem &item : prompts) {
        if (seen.contains(item.id))
            item.id = QUuid::createUuid();
        seen.insert(item.id);
    }
    sortByTitle(prompts);
    return prompts;
}

bool persist(const QList<PromptLibraryItem> &prompts, QSettings &defaults)
{
    return persistEncoded(encode(prompts), defaults);
}

bool persistEncoded(const QByteArray &json, QSettings &defaults)
{
    defaults.setValue(currentKey, QString::fromUtf8(json));
    // setValue only changes the copy in memory; sync writes it out, so the status has to be read
    // afterwards to include a failed write. QSettings keeps the first error it met, so an earlier
    // one on the same object also makes this return false.
    defaults.sync();
    return defaults.status() == QSettings::NoError;
}

} // namespace PromptLibraryStorage
