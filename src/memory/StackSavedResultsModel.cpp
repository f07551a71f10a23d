/*
 * Fetches the saved results of one stack and turns the reply into table rows. load() builds the
 * request path, waits for the reply and stores either the data or an error. rows() is worked out
 * again from the stored reply at each call, so a tab change needs no new request. The selection is
 * kept as a row id, not as a position, and selectedRow() looks it up in the current rows. State
 * changes go through assignProperty together with the matching signal, which is how the view
 * learns of them.
 */
#include "memory/StackSavedResultsModel.h"

#include "client/CallOutcome.h"
#include "memory/FlowRecords.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"

#include <QPointer>

namespace {

using FlowFields::string;

// Works on a whole code point, so surrogate pairs have to be joined first. Space, controls,
// punctuation and symbols fall to the default, which means "-", "_" and "." are encoded as well as
// "&" and "%".
bool keepsUnencoded(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// "%" and the byte in two upper-case hex digits.
QString percentEscape(char byte)
{
    // The cast matters where char is signed: the byte 0xC3 would otherwise be taken as a negative
    // number. The padding keeps two digits for small bytes, so 0x0A gives "%0A".
    return QLatin1Char('%') + QString::number(uchar(byte), 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

} // namespace

StackSavedResultsModel::StackSavedResultsModel(const QString &stack, int initialTab, QObject *parent)
    : QObject(parent), m_stack(stack), m_tab(initialTab)
{
}

void StackSavedResultsModel::setTab(int tab)
{
    if (assignProperty(this, m_tab, tab, &StackSavedResultsModel::tabChanged))
        setSelectedID(std::nullopt);
}

void StackSavedResultsModel::setSelectedID(const std::optional<QString> &id)
{
    assignProperty(this, m_selectedID, id, &StackSavedResultsModel::selectedIDChanged);
}

// An id that is not among the rows of the current tab and data gives nothing, so a caller never
// gets an outdated row.
std::optional<StackSavedResultRow> StackSavedResultsModel::selectedRow() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const StackSavedResultRow &row : rows()) {
        if (row.id == *m_selectedID)
            return row;
    }
    return std::nullopt;
}

QList<StackSavedResultRow> StackSavedResultsModel::rows(const std::optional<JSONValue> &data, int tab)
{
    QList<StackSavedResultRow> rows;
    if (!data)
        return rows;
    const bool summaries = tab == summariesTab;
    const auto list = (*data)[summaries ? QStringLiteral("summaries") : QStringLiteral("clusters")];
    // No reply, a missing list and a list that is not an array all end as an empty table, not as
    // an error.
    const JSONValue::Array elements = list ? list->array().value_or(JSONValue::Array{}) : JSONValue::Array{};
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const JSONValue &element = elements.at(i);
        StackSavedResultRow row;
        // The position is the last resort: the third element without "id" and "thread" gets the id
        // "2".
        row.id = string(element, QStringLiteral("id"))
                     .value_or(string(element, QStringLiteral("thread")).value_or(QString::number(i)));
        row.title = string(element, summaries ? QStringLiteral("thread") : QStringLiteral("name"))
                        .value_or(QString());
        const auto dirty = element[QStringLiteral("dirty")];
        // Only a JSON true adds the suffix; an absent value or another type compares unequal.
        if (dirty && dirty->boolean() == true)
            row.title += dirtySuffix;
        row.summary = string(element, QStringLiteral("summary")).value_or(QString());
        if (summaries) {
            const auto count = element[QStringLiteral("episode_count")];
            // A count that is missing or not an integer shows as "0".
            row.detail = QString::number(count ? count->toInt().value_or(0) : 0);
            row.updated = string(element, QStringLiteral("updated_at")).value_or(QString());
        } else {
            QStringList members;
            const auto memberList = element[QStringLiteral("members")];
            for (const JSONValue &member : memberList ? memberList->array().value_or(JSONValue::Array{})
                                                      : JSONValue::Array{}) {
                // Members that are not strings are skipped, so they leave no empty place between
                // the commas.
                if (const auto text = member.string())
                    members.append(*text);
            }
            row.detail = members.join(QStringLiteral(", "));
            row.updated = string(element, QStringLiteral("created_at")).value_or(QString());
        }
        rows.append(row);
    }
    return rows;
}

QString StackSavedResultsModel::encodeStack(const QString &stack)
{
    QString encoded;
    const qsizetype size = stack.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = stack.at(i);
        char32_t codePoint = unit.unicode();
        // Joins a surrogate pair into one code point and skips its second half. An emoji such as
        // U+1F600 is then one symbol and becomes "%F0%9F%98%80", the escapes of its four UTF-8
        // bytes.
        if (unit.isHighSurrogate() && i + 1 < size && stack.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, stack.at(i + 1));
            ++i;
        } else if (unit.isSurrogate()) {
            return stack; // not valid UTF-16: nothing to encode it as
        }
        if (keepsUnencoded(codePoint)) {
            encoded += QString::fromUcs4(&codePoint, 1);
            continue;
        }
        const QByteArray bytes = QString::fromUcs4(&codePoint, 1).toUtf8();
        for (const char byte : bytes)
            encoded += percentEscape(byte);
    }
    return encoded;
}

QString StackSavedResultsModel::path(const QString &stack)
{
    // The letters of other scripts that the encoding keeps travel as their
    // UTF-8 escapes, as in any address on the wire.
    QString path = QStringLiteral("/stacks/data?group_id=");
    // The second pass escapes only bytes from 0x80 up, so the "%" signs of the first pass are not
    // escaped again. The stack "a b-é" is first encoded as "a%20b%2Dé" and ends in the path as
    // "a%20b%2D%C3%A9".
    for (const char byte : encodeStack(stack).toUtf8()) {
        if (uchar(byte) < 0x80)
            path += QLatin1Char(byte);
        else
            path += percentEscape(byte);
    }
    return path;
}

QString StackSavedResultsModel::emptyText(int tab)
{
    return tab == summariesTab ? QStringLiteral("No saved summaries. Use Summarize Thread to create one.")
                               : QStringLiteral("No saved clusters. Use Build Clusters to create them.");
}

QStringList StackSavedResultsModel::columnTitles(int tab)
{
    if (tab == summariesTab)
        return {QStringLiteral("Thread"), QStringLiteral("Summary"), QStringLiteral("Records"), QStringLiteral("Updated")};
    return {QStringLiteral("Cluster"), QStringLiteral("Summary"), QStringLiteral("Members"), QStringLiteral("Created")};
}

QString StackSavedResultsModel::detailPrefix(int tab)
{
    return tab == summariesTab ? QStringLiteral("Records: ") : QStringLiteral("Members: ");
}

// The client is taken by value, so the coroutine holds its own copy while it waits.
QCoro::Task<> StackSavedResultsModel::load(std::optional<APIClient> client)
{
    QPointer<StackSavedResultsModel> self(this);
    if (!client) {
        // Reached before any suspension, so errorChanged is emitted while the caller is still
        // inside load(). Listeners must be connected before the call.
        assignProperty(this, m_error, std::optional<QString>(noClientMessage), &StackSavedResultsModel::errorChanged);
        co_return;
    }
    QCoro::Task<CallOutcome> call = outcomeOf(client->send(path(m_stack), QStringLiteral("GET")));
    CallOutcome outcome = co_await std::move(call);
    // The model may have been deleted during the wait, so no member may be touched before this
    // test.
    if (!self)
        co_return; // the panel went away: its reply is dropped
    ReplyCheck::check(outcome, {});
    if (outcome.reply) {
        assignProperty(this, m_data, outcome.reply, &StackSavedResultsModel::dataChanged);
        assignProperty(this, m_error, std::optional<QString>(), &StackSavedResultsModel::errorChanged);
    } else {
        // The data is left as it was; a failed load does not empty rows() by itself.
        assignProperty(this, m_error, std::optional<QString>(outcome.failure), &StackSavedResultsModel::errorChanged);
    }
}
