/*
 * Turns tool replies from the backend into rows, derives the groups, counts and texts that the
 * cards show, and keeps the current rows with their loading and updating flags. A refresh reads
 * the registry and replaces the rows; an update sends the wanted states, takes the rows from the
 * reply, and falls back to a refresh when it fails. The rule functions hold no state and work on
 * the rows they are given. Both coroutines test after each wait whether the registry still exists
 * before they touch it.
 */
#include "settings/ToolRegistry.h"

#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

// Rows already in the wanted state are included, and a repeated id gives one entry. Two free rows
// and a blocked one give a map of two; if all are blocked the map is empty, and
// applyToolSettings() drops it.
QMap<QString, bool> ToolSettingRow::bulkUpdates(const QList<ToolSettingRow> &rows, bool enabled)
{
    QMap<QString, bool> states;
    for (const ToolSettingRow &row : rows) {
        if (!row.blocked)
            states.insert(row.id, enabled);
    }
    return states;
}

namespace ToolRegistryRules {

namespace {

std::optional<QString> stringMember(const JSONValue &object, const QString &key)
{
    const std::optional<JSONValue> member = object[key];
    return member ? member->string() : std::nullopt;
}

std::optional<bool> boolMember(const JSONValue &object, const QString &key)
{
    const std::optional<JSONValue> member = object[key];
    return member ? member->boolean() : std::nullopt;
}

} // namespace

// A reply without a "tools" array gives an empty list, just as an empty array does, so the result
// alone cannot tell the two apart.
QList<ToolSettingRow> parseToolSettings(const JSONValue &reply)
{
    QList<ToolSettingRow> rows;
    const std::optional<JSONValue> tools = reply[u"tools"_s];
    const std::optional<JSONValue::Array> elements = tools ? tools->array() : std::nullopt;
    if (!elements)
        return rows;
    for (const JSONValue &element : *elements) {
        if (element.type() != JSONValue::Type::Object)
            continue;
        const std::optional<QString> id = stringMember(element, u"name"_s);
        if (!id)
            continue;
        ToolSettingRow row;
        row.id = *id;
        // Only the id is required. An element with nothing but the name "x" becomes a row titled
        // "x" in category Other, enabled and not blocked.
        row.name = stringMember(element, u"display_name"_s).value_or(*id);
        row.server = stringMember(element, u"server"_s).value_or(QString());
        row.description = stringMember(element, u"description"_s).value_or(QString());
        row.source = stringMember(element, u"source"_s).value_or(u"vantrelstudio"_s);
        row.category = stringMember(element, u"category"_s).value_or(u"Other"_s);
        row.enabled = boolMember(element, u"enabled"_s).value_or(true);
        row.blocked = boolMember(element, u"blocked"_s).value_or(false);
        row.availabilityReason = stringMember(element, u"availability_reason"_s);
        rows.append(row);
    }
    return rows;
}

// This and external() split on the same test, so each row lands in exactly one of the two lists,
// in its old order.
QList<ToolSettingRow> builtIn(const QList<ToolSettingRow> &rows)
{
    QList<ToolSettingRow> kept;
    std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(kept),
                 [](const ToolSettingRow &row) { return !row.isExternal(); });
    return kept;
}

QList<ToolSettingRow> external(const QList<ToolSettingRow> &rows)
{
    QList<ToolSettingRow> kept;
    std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(kept),
                 [](const ToolSettingRow &row) { return row.isExternal(); });
    return kept;
}

// Groups in one pass by first appearance, then sorts. An enabled and a disabled row in "b" with a
// blocked one in "a" give "a" with 0 available, then "b" with 2 available and 1 enabled.
QList<ToolGroup> groups(const QList<ToolSettingRow> &builtInRows)
{
    QList<ToolGroup> result;
    QHash<QString, qsizetype> positions; // a registry of many categories stays linear
    for (const ToolSettingRow &row : builtInRows) {
        auto found = positions.constFind(row.category);
        if (found == positions.constEnd()) {
            found = positions.insert(row.category, result.size());
            result.append(ToolGroup{row.category, {}, 0, 0});
        }
        // Looked up again for each row: appending a group can move the list's elements, so a
        // pointer kept from an earlier row could dangle. That is why the hash holds positions.
        ToolGroup *group = &result[*found];
        group->rows.append(row);
        // Blocked rows are listed but not counted, so a disabled one among them does not keep the
        // category's switch off.
        if (!row.blocked) {
            ++group->available;
            if (row.enabled)
                ++group->availableEnabled;
        }
    }
    // By Unicode scalar values, not by locale: compare the UCS-4 forms, as
    // UTF-16 order differs from code point order above the surrogates.
    std::stable_sort(result.begin(), result.end(), [](const ToolGroup &a, const ToolGroup &b) {
        // For example, U+1F600 begins with the UTF-16 unit D83D and would sort before U+FF5E,
        // although its code point is higher.
        return a.category.toUcs4() < b.category.toUcs4();
    });
    return result;
}

// Counts enabled rows even when they are blocked, unlike a group's availableEnabled.
int enabledCount(const QList<ToolSettingRow> &rows)
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const ToolSettingRow &row) { return row.enabled; }));
}

QString countText(int enabled, int total)
{
    return QString::number(enabled) + u'/' + QString::number(total) + u" enabled"_s;
}

bool bulkActionsEnabled(const QList<ToolSettingRow> &rows, bool hasClient, bool updating)
{
    // False for an empty list, so a card without rows has its bulk buttons disabled.
    const bool anyFree = std::any_of(rows.cbegin(), rows.cend(), [](const ToolSettingRow &row) { return !row.blocked; });
    return hasClient && !updating && anyFree;
}

bool categorySwitchEnabled(const ToolGroup &group, bool hasClient, bool updating)
{
    return hasClient && !updating && group.available > 0;
}

// Takes the rows of both kinds and filters them itself. The order of the tests is their priority:
// rows win over an error, so a failed refresh does not hide known counts, and loading is what
// remains when nothing else applies. The pill is highlighted whenever there are rows, even at "0/5
// enabled".
Look builtInPill(const QList<ToolSettingRow> &rows, bool loaded, const std::optional<QString> &loadError,
                 bool hasClient)
{
    const QList<ToolSettingRow> kept = builtIn(rows);
    if (!kept.isEmpty())
        return {countText(enabledCount(kept), int(kept.size())), true};
    if (loaded)
        return {u"0 tools"_s, false};
    if (loadError)
        return {u"Load failed"_s, false};
    if (!hasClient)
        return {u"Unavailable"_s, false};
    return {u"Loading\u2026"_s, false};
}

// The colour is settled before the text. If an empty registry was loaded and a later refresh
// fails, the caption still says that no tools were returned, but in orange.
Look builtInEmptyText(bool loaded, const std::optional<QString> &loadError, bool hasClient)
{
    const bool orange = loadError.has_value();
    if (loaded)
        return {u"The backend returned no built-in tools."_s, orange};
    if (loadError)
        return {u"Could not load tool registry: "_s + *loadError, orange};
    if (!hasClient)
        return {u"Start the backend to load built-in tools."_s, false};
    return {u"Loading the built-in tool registry\u2026"_s, false};
}

// The symbol depends only on the number of enabled servers, while a failed connection comes first
// for the text. The state is compared as displayed text, so it has to equal connectionFailedTitle
// exactly.
ExternalEmpty externalEmpty(const QString &mcpServerState, int enabledServerCount)
{
    ExternalEmpty empty;
    empty.symbol = enabledServerCount == 0 ? u"info.circle"_s : u"arrow.clockwise.circle"_s;
    if (mcpServerState == connectionFailedTitle)
        empty.text = u"External MCP tools are unavailable. Built-in tools remain available independently."_s;
    else if (enabledServerCount > 0)
        empty.text = u"No external MCP tools discovered yet. The running backend will update automatically when the configuration changes."_s;
    else
        empty.text = u"No external MCP connection is enabled."_s;
    return empty;
}

} // namespace ToolRegistryRules

ToolRegistry::ToolRegistry(QObject *parent) : QObject(parent) {}

void ToolRegistry::setRows(const QList<ToolSettingRow> &rows)
{
    assignProperty(this, m_rows, rows, &ToolRegistry::toolSettingsChanged);
}

void ToolRegistry::setLoaded(bool value)
{
    assignProperty(this, m_loaded, value, &ToolRegistry::toolSettingsLoadedChanged);
}

void ToolRegistry::setUpdating(bool value)
{
    assignProperty(this, m_updating, value, &ToolRegistry::toolSettingsUpdatingChanged);
}

void ToolRegistry::setLoadError(const std::optional<QString> &value)
{
    assignProperty(this, m_loadError, value, &ToolRegistry::toolSettingsLoadErrorChanged);
}

// The updating flag is left alone: it belongs to an update that may still be running and that
// lowers it at its end.
void ToolRegistry::clear()
{
    setRows({});
    setLoaded(false);
    setLoadError(std::nullopt);
}

void ToolRegistry::logToolSettingsFailure(const QString &description)
{
    if (m_rows.isEmpty())
        emit unavailableNoted(unavailableNote + description);
}

QCoro::Task<> ToolRegistry::refreshToolSettings(APIClient client, std::function<bool()> stillWanted)
{
    // The registry can be destroyed while the coroutine waits, so after the wait members are
    // reached only through this pointer.
    QPointer<ToolRegistry> self(this);
    QCoro::Task<JSONValue> request = client.send(u"/tools"_s, u"GET"_s, std::nullopt, timeoutSeconds);
    QCoro::Task<CallOutcome> call = outcomeOf(std::move(request));
    CallOutcome outcome = co_await call;
    // Each of these ends the refresh with rows, flags and error untouched. An empty `stillWanted`
    // counts as still wanted.
    if (!self || (stillWanted && !stillWanted()) || outcome.isCancellation())
        co_return;
    ReplyCheck::check(outcome, {{u"tools"_s, ReplyCheck::Kind::Array}});
    if (outcome.succeeded()) {
        // The rows go in before the loaded flag, so a listener to that flag already finds them.
        self->setRows(ToolRegistryRules::parseToolSettings(*outcome.reply));
        self->setLoaded(true);
        self->setLoadError(std::nullopt);
        co_return;
    }
    // Rows already shown stay, without a message; the loaded flag stays too.
    if (self->m_rows.isEmpty()) {
        self->setLoadError(outcome.errorText());
        self->logToolSettingsFailure(outcome.errorText());
    }
}

QCoro::Task<> ToolRegistry::applyToolSettings(std::optional<APIClient> client, QMap<QString, bool> states)
{
    // The flag is tested and raised with no wait in between, so a second call on the same thread
    // cannot slip past it.
    if (!client || m_updating || states.isEmpty())
        co_return; // dropped, not queued
    QPointer<ToolRegistry> self(this);
    setUpdating(true);
    QCoro::Task<JSONValue> request = client->configureToolStates(states);
    QCoro::Task<CallOutcome> call = outcomeOf(std::move(request));
    const CallOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (outcome.succeeded()) {
        // The reply is the whole registry after the change.
        self->setRows(ToolRegistryRules::parseToolSettings(*outcome.reply));
        // Lowered only after the new rows are in, so no further update starts from the old ones.
        self->setUpdating(false);
        co_return;
    }
    emit self->updateFailed(outcome.errorText());
    // The switches go back to what the backend really has.
    QCoro::Task<> reread = self->refreshToolSettings(*client);
    // The update counts as running until this second read is over. If that fails too, the rows
    // still hold the last states the backend reported, because the wanted states are never written
    // into them.
    co_await reread;
    if (self)
        self->setUpdating(false);
}
