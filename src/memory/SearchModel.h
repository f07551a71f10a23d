#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AppSettings;

// The logic of the memory Search screen: the query and mode, the results of
// the last applied search, the searching and searched flags, the error, and
// the fact waiting for the delete confirmation. Nothing is stored.
//
// Searches are ordered by `searchGeneration`: it rises at every search start
// and every reset, and only the search holding the current value applies its
// outcome and ends the searching state; rows and error stay until then. A
// change of query, mode, stack or client token resets (and never searches).
// Main thread only.
class SearchModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(bool searched READ searched NOTIFY searchedChanged)

public:
    static inline const QString factsMode = QStringLiteral("facts");
    static inline const QString nodesMode = QStringLiteral("nodes");
    static constexpr int resultCount = 20;

    // One search mode as the picker offers it.
    struct Mode
    {
        QString value;
        QString label;
        QString icon;
        QString tool;    // the backend tool that searches
        QString member;  // the reply member holding the rows
        QString wording; // what the searching state says it looks through
    };
    static const QList<Mode> &modes();
    static const Mode &modeFor(const QString &value); // facts for unknown values

    // The card shown while there are no rows.
    struct EmptyState
    {
        QString icon;
        QString title;
        QString message;
        friend bool operator==(const EmptyState &, const EmptyState &) = default;
    };
    static EmptyState emptyState(bool searching, bool searched, const QString &mode);

    static inline const QString deleteTitle = QStringLiteral("Delete this fact?");
    static inline const QString deleteButton = QStringLiteral("Delete Fact");
    static inline const QString deleteMessage = QStringLiteral("The fact is removed; its entities stay.");

    // The settings (the active stack) are not owned and must outlive the model.
    explicit SearchModel(AppSettings *settings, QObject *parent = nullptr);

    // ---- inputs ----
    // The backend client of the moment; a new token (or none) resets.
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    QString group() const; // AppSettings.group, read when asked

    // ---- state ----
    QString query() const { return m_query; }
    void setQuery(const QString &query); // a change resets
    QString mode() const { return m_mode; }
    void setMode(const QString &mode); // a change resets
    const QList<JSONValue> &results() const { return m_results; }
    bool searching() const { return m_searching; }
    bool searched() const { return m_searched; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<JSONValue> &pendingDelete() const { return m_pendingDelete; }
    int searchGeneration() const { return m_searchGeneration; }

    // The query as sent: without leading and trailing spaces and tabs (every
    // Unicode space separator); line breaks are kept.
    static QString trimmedQuery(const QString &query);
    // The Search button is usable: not searching and a non-blank query.
    bool canSearch() const;
    EmptyState emptyState() const { return emptyState(m_searching, m_searched, m_mode); }

    // ---- operations ----
    // One search of the trimmed query in the active stack (Return, the Search
    // button, a successful delete). Never throws: a failure goes to error().
    QCoro::Task<> search();
    // "delete_entity_edge" with {"edge_id"}, then a search; a failure goes to
    // error() and leaves the rows. Not tied to the search generation.
    QCoro::Task<> deleteEdge(QString edgeID);
    // Orphans any search in flight and returns to the idle state.
    void invalidateSearch();
    // The clear button: empties the query and the rows (which also resets).
    void clearQuery();

    // The delete confirmation: asked for one result, then confirmed (deletes a
    // result with a string "id"; any other only closes) or cancelled.
    void requestDelete(const JSONValue &result);
    void confirmDelete();
    void cancelDelete();

signals:
    void queryChanged();
    void modeChanged();
    void resultsChanged();
    void searchingChanged();
    void searchedChanged();
    void errorChanged();
    void pendingDeleteChanged();

private:
    void setResults(const QList<JSONValue> &results);
    void setSearching(bool searching);
    void setSearched(bool searched);
    void setError(const std::optional<QString> &error);
    void setPendingDelete(const std::optional<JSONValue> &pending);

    QPointer<AppSettings> m_settings;
    std::optional<APIClient> m_client;
    QString m_query;
    QString m_mode = factsMode;
    QList<JSONValue> m_results;
    bool m_searching = false;
    bool m_searched = false;
    std::optional<QString> m_error;
    std::optional<JSONValue> m_pendingDelete;
    int m_searchGeneration = 0;
};
