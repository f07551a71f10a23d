#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// One row of the saved-results table: five texts read from one element of the
// chosen list (summaries or clusters) at a position. Members of another JSON
// type count as absent; an element that is not an object gives a row too.
struct StackSavedResultRow
{
    QString id;      // "id", else "thread", else the position
    QString title;   // "thread" (summaries) or "name" (clusters); " · Needs update" when "dirty" is true
    QString summary; // "summary"
    QString detail;  // "episode_count" as an integer (summaries) or the string "members" joined by ", "
    QString updated; // "updated_at" (summaries) or "created_at" (clusters), as sent

    friend bool operator==(const StackSavedResultRow &, const StackSavedResultRow &) = default;
};

// The state of one stack's saved-results panel: the tab, the one reply of
// "/stacks/data" that both tabs read, the error and the selected row. The
// panel loads once; a reply that arrives after the panel (and with it this
// model) is gone is dropped. Main thread only.
class StackSavedResultsModel final : public QObject
{
    Q_OBJECT

public:
    static constexpr int summariesTab = 0;
    static constexpr int clustersTab = 1;
    static inline const QString noClientMessage = QStringLiteral("Start the backend to view saved results.");
    static inline const QString dirtySuffix = QStringLiteral(" \u00b7 Needs update");

    StackSavedResultsModel(const QString &stack, int initialTab, QObject *parent = nullptr);

    QString stack() const { return m_stack; }
    int tab() const { return m_tab; }
    // A new tab clears the selection; both lists come from the data held.
    void setTab(int tab);
    const std::optional<JSONValue> &data() const { return m_data; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);

    QList<StackSavedResultRow> rows() const { return rows(m_data, m_tab); }
    // The first row whose id is the selected one.
    std::optional<StackSavedResultRow> selectedRow() const;

    // GET "/stacks/data?group_id=" and the encoded stack, with the client given
    // (none: the no-backend message). Never throws; keeps no busy flag.
    QCoro::Task<> load(std::optional<APIClient> client);

    // ---- the rules, for the panel and tests ----
    static QList<StackSavedResultRow> rows(const std::optional<JSONValue> &data, int tab);
    // Percent-encodes every character but letters, marks and numbers (of any
    // script) as its UTF-8 bytes; a name that is not valid UTF-16 is kept as it is.
    static QString encodeStack(const QString &stack);
    // The request path: the encoded stack, its non-ASCII letters as UTF-8 escapes.
    static QString path(const QString &stack);
    static QString emptyText(int tab);
    static QStringList columnTitles(int tab);
    static QString detailPrefix(int tab); // "Records: " or "Members: "

signals:
    void tabChanged();
    void dataChanged();
    void errorChanged();
    void selectedIDChanged();

private:
    QString m_stack;
    int m_tab;
    std::optional<JSONValue> m_data;
    std::optional<QString> m_error;
    std::optional<QString> m_selectedID;
};
