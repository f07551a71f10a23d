#pragma once

#include "client/APIClient.h"
#include "insight/TokenUsageRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// The state of the Dashboard screen without its widgets: the scope and model
// pickers, the last stored reply and the key it was asked under, the loading
// flag and the error. Main thread only.
//
// A reply is stored only under the key it was asked for (`refreshKey`): a
// reply for a scope or chat that is no longer selected, or of a run that was
// cancelled, is dropped. Once active, a run tied to the screen starts whenever
// `taskKey` changes (scope, active chat in session scope, the backend coming
// or going), cancelling the previous one; the Refresh button's runs are never
// cancelled.
class TokenUsageDashboardModel final : public QObject
{
    Q_OBJECT

public:
    static inline const QString allModelsKey = QStringLiteral("__all_models__");
    static inline const QString noActiveChatID = QStringLiteral("__no_active_chat__");
    static inline const QString notConnectedMessage =
        QStringLiteral("The backend is not connected. Start or restart the backend, then refresh this dashboard.");
    static inline const QString failurePrefix = QStringLiteral("Could not load token usage: ");

    // What the content area shows, the first rule that applies.
    enum class Content { noActiveChat, data, loading, nothing };

    explicit TokenUsageDashboardModel(const std::optional<QString> &activeChatId, QObject *parent = nullptr);

    // The backend client of the moment (absent while the backend is not running).
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }

    // The chat open in the chat screen; the screen's other state is kept.
    void setActiveChatId(const std::optional<QString> &id);
    const std::optional<QString> &activeChatId() const { return m_activeChatId; }

    TokenUsageScope scope() const { return m_scope; }
    void setScope(TokenUsageScope scope);
    const QString &selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const QString &model);
    bool isFilteredByModel() const { return m_selectedModel != allModelsKey; }

    const std::optional<TokenUsageSnapshot> &snapshot() const { return m_snapshot; }
    const std::optional<QString> &snapshotKey() const { return m_snapshotKey; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorMessage() const { return m_error; }

    // "all-time", or "session:" and the active chat id (or "no-active-chat").
    QString refreshKey() const;
    // What the screen's own run is keyed by: refreshKey, "|", then "online"
    // or "offline".
    QString taskKey() const;
    // The stored reply narrowed to the selected model, only while it answers refreshKey.
    std::optional<TokenUsageSnapshot> displayedSnapshot() const;
    bool isAwaitingData() const;
    Content content() const;
    // The model picker's names: the stored reply's models, whatever key it answered.
    QStringList pickerModels() const;

    // Starts the screen's own run (the screen appeared); later key changes restart it.
    void activate();
    bool isActive() const { return m_active; }

    // One refresh, as the Refresh button starts it: never cancelled by a key change.
    QCoro::Task<> refresh();

    // A stage's bar: value max(0, stage tokens) of total max(1, displayed
    // total), both scaled into the range a progress bar holds; `full` when the
    // stage's tokens equal the displayed total (drawn in the full accent).
    struct StageBar
    {
        int value = 0;
        int maximum = 1;
        bool full = false;
    };
    static StageBar stageBar(qint64 stageTokens, qint64 displayedTotal);

    // Counts in the user's locale with grouping; rates with one decimal, a point.
    static QString countText(qint64 count);
    static QString rateText(double rate);

signals:
    // Anything the screen shows changed.
    void changed();
    // A refresh ended: stored, failed, dropped, or stopped for want of a client.
    void refreshSettled();
    // A request went out (its chat id, none for all time).
    void requestStarted(const std::optional<QString> &chatID);

private:
    QCoro::Task<> run(bool keyed, quint64 generation);
    void restartKeyedRun();
    void keyMayHaveChanged();
    void store(const TokenUsageSnapshot &snapshot, const QString &key);

    std::optional<APIClient> m_client;
    std::optional<QString> m_activeChatId;
    TokenUsageScope m_scope = TokenUsageScope::session;
    QString m_selectedModel = allModelsKey;
    std::optional<TokenUsageSnapshot> m_snapshot;
    std::optional<QString> m_snapshotKey;
    bool m_loading = false;
    std::optional<QString> m_error;

    bool m_active = false;
    QString m_runKey;          // the task key the screen's run was started for
    quint64 m_runGeneration = 0; // raised to cancel the screen's run
};
