/*
 * Runs the searches and fact deletions of the Search screen against the backend and keeps their
 * outcome as observable state. A changed query, mode, stack or client token ends in
 * invalidateSearch, which raises a counter; search() draws its own number from the same counter
 * before it suspends and compares the two when it resumes, so an overtaken reply is dropped. A
 * confirmed deletion runs through deleteEdge, which searches again when it succeeds.
 */
#include "memory/SearchModel.h"

#include "client/AppSettings.h"
#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"

namespace {

// Spaces and tabs: the space separators of every script and the character tabulation.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

const QList<SearchModel::Mode> &SearchModel::modes()
{
    // Built once and kept until exit, so the references modeFor hands out stay valid. The order
    // matters twice: SearchView maps picker indexes onto it, and modeFor falls back to the first
    // entry.
    static const QList<Mode> table{
        {factsMode, QStringLiteral("Facts & Passages"), QStringLiteral("link"), QStringLiteral("search_memory_facts"),
         QStringLiteral("results"), QStringLiteral("facts and passages")},
        {nodesMode, QStringLiteral("Entities"), QStringLiteral("person.2"), QStringLiteral("search_nodes"),
         QStringLiteral("nodes"), QStringLiteral("entities")},
    };
    return table;
}

const SearchModel::Mode &SearchModel::modeFor(const QString &value)
{
    for (const Mode &mode : modes()) {
        if (mode.value == value)
            return mode;
    }
    return modes().first();
}

SearchModel::EmptyState SearchModel::emptyState(bool searching, bool searched, const QString &mode)
{
    static const QString hint = QStringLiteral("Find facts, passages, and entities in the active stack.");
    // A repeated search runs with searched still true from the one before, so searching is tested
    // first; otherwise the card would say "No results" during the wait.
    if (searching)
        return {QStringLiteral("magnifyingglass"), QStringLiteral("Searching\u2026"),
                QStringLiteral("Looking through the ") + modeFor(mode).wording + QStringLiteral(" in the selected stack.")};
    if (searched)
        return {QStringLiteral("rectangle.and.text.magnifyingglass"), QStringLiteral("No results"), hint};
    return {QStringLiteral("magnifyingglass"), QStringLiteral("Search your memory"), hint};
}

SearchModel::SearchModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    if (settings)
        connect(settings, &AppSettings::groupChanged, this, &SearchModel::invalidateSearch);
}

QString SearchModel::group() const
{
    return m_settings ? m_settings->group() : QString();
}

void SearchModel::setClient(const std::optional<APIClient> &client)
{
    // The old token is read before the assignment replaces it. Only tokens are compared, so a
    // client with an equal token is swapped in without losing the rows, and going from no client
    // to none resets nothing.
    const std::optional<QString> before = m_client ? std::optional(m_client->token()) : std::nullopt;
    const std::optional<QString> after = client ? std::optional(client->token()) : std::nullopt;
    m_client = client;
    if (before != after)
        invalidateSearch();
}

void SearchModel::setQuery(const QString &query)
{
    // The raw text is compared, so going from "cat" to "cat " resets too, though both trim to the
    // same query.
    if (assignProperty(this, m_query, query, &SearchModel::queryChanged))
        invalidateSearch();
}

void SearchModel::setMode(const QString &mode)
{
    if (assignProperty(this, m_mode, mode, &SearchModel::modeChanged))
        invalidateSearch();
}

void SearchModel::setResults(const QList<JSONValue> &results)
{
    assignProperty(this, m_results, results, &SearchModel::resultsChanged);
}

void SearchModel::setSearching(bool searching)
{
    assignProperty(this, m_searching, searching, &SearchModel::searchingChanged);
}

void SearchModel::setSearched(bool searched)
{
    assignProperty(this, m_searched, searched, &SearchModel::searchedChanged);
}

void SearchModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &SearchModel::errorChanged);
}

void SearchModel::setPendingDelete(const std::optional<JSONValue> &pending)
{
    assignProperty(this, m_pendingDelete, pending, &SearchModel::pendingDeleteChanged);
}

QString SearchModel::trimmedQuery(const QString &query)
{
    // Two indexes close in from the ends: for " a b\t" start stops at 1 and end at 4, which gives
    // "a b". A text of blanks alone ends with start equal to end and gives an empty text.
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && isBlank(query.at(start)))
        ++start;
    while (end > start && isBlank(query.at(end - 1)))
        --end;
    return query.mid(start, end - start);
}

bool SearchModel::canSearch() const
{
    // Governs the button only. search() does not ask it, so Return can start a second search while
    // one is running.
    return !m_searching && !trimmedQuery(m_query).isEmpty();
}

void SearchModel::invalidateSearch()
{
    // An outdated search leaves without touching any state, so the searching flag has to be
    // cleared here.
    ++m_searchGeneration;
    setSearching(false);
    setSearched(false);
    setResults({});
    setError(std::nullopt);
}

void SearchModel::clearQuery()
{
    setQuery(QString());
    setResults({});
    setSearched(false);
}

QCoro::Task<> SearchModel::search()
{
    QPointer<SearchModel> self(this);
    // Both early returns come before the counter rises, so a call without a client or with a blank
    // query leaves a running search and the current rows alone.
    if (!m_client)
        co_return;
    const QString query = trimmedQuery(m_query);
    if (query.isEmpty())
        co_return;
    const int generation = ++m_searchGeneration;
    // Copied before the wait, since the mode and client may change during it and the reply has to
    // be read with the member of the tool that was called.
    const Mode mode = modeFor(m_mode);
    const APIClient client = *m_client;
    const JSONValue::Object arguments{{QStringLiteral("query"), query},
                                      {QStringLiteral("group_ids"), JSONValue::Array{group()}},
                                      {QStringLiteral("k"), resultCount}};
    setSearching(true);

    QCoro::Task<CallOutcome> call = outcomeOf(client.tool(mode.tool, arguments));
    CallOutcome outcome = co_await std::move(call);
    // The model may be gone by now, so the guarded pointer is tested before any member is read. If
    // searches 4 and 5 overlap, the reply to 4 finds 5 in the counter and returns, leaving the
    // searching flag to search 5.
    if (!self || generation != m_searchGeneration)
        co_return;
    ReplyCheck::check(outcome, {{mode.member, ReplyCheck::Kind::Array}});
    if (outcome.reply) {
        const auto rows = (*outcome.reply)[mode.member];
        setResults(rows ? rows->array().value_or(JSONValue::Array{}) : JSONValue::Array{});
        setError(std::nullopt);
    } else {
        setError(outcome.failure);
        setResults({});
    }
    // Rows and error are set before the flags, so a receiver of searchingChanged already reads the
    // new outcome.
    setSearching(false);
    setSearched(true);
}

QCoro::Task<> SearchModel::deleteEdge(QString edgeID)
{
    QPointer<SearchModel> self(this);
    if (!m_client)
        co_return;
    const APIClient client = *m_client;
    QCoro::Task<CallOutcome> call =
        outcomeOf(client.tool(QStringLiteral("delete_entity_edge"), {{QStringLiteral("edge_id"), edgeID}}));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (!outcome.succeeded()) {
        setError(outcome.failure);
        co_return;
    }
    // Uses the query and mode of this moment, which may differ from those at the time of the
    // deletion; with a blank query it returns at once.
    QCoro::Task<> again = search();
    co_await std::move(again);
}

void SearchModel::requestDelete(const JSONValue &result)
{
    setPendingDelete(result);
}

void SearchModel::confirmDelete()
{
    // The deletion is started but not awaited. It holds its own copy of the id, so clearing the
    // pending result below does not disturb it.
    if (m_pendingDelete) {
        const auto id = (*m_pendingDelete)[QStringLiteral("id")];
        if (const auto edgeID = id ? id->string() : std::nullopt)
            deleteEdge(*edgeID);
    }
    setPendingDelete(std::nullopt);
}

void SearchModel::cancelDelete()
{
    setPendingDelete(std::nullopt);
}
