#pragma once

#include "insight/RunLogSelection.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class BackendManager;
class ChatModel;
class LogsListView;
class QLabel;
class RunLogDetailView;
class StatusPill;
class TunnelHistoryView;
struct ChatLog;

// The "Logs" section: a read-only inspector of the active chat's runs. The
// header with the run count, the tunnel's call history, then the run list
// (newest first) beside the selected run's detail pane.
//
// The screen follows ChatModel::logs: every change redraws the list and the
// pane in place, at most a few times a second while a turn streams. The only
// state it writes is the selected run id, kept by the main window:
// - each time the screen comes into view with no id set, the last run's id;
// - when the last run's id changes while no id is set, the new one (not for
//   the value present when the screen came into view); when the last run
//   itself changes its id (the chat model takes on the backend's id for a
//   running turn), a selection of it follows;
// - a row click, or a key moving through the list; nothing else changes an
//   id that is set. An id that names
//   no run stays set: no row is highlighted and the pane shows the last run.
class LogsView final : public QWidget
{
    Q_OBJECT
public:
    // Redraws while a turn streams are at least this far apart.
    static constexpr int redrawInterval = 250; // ms

    // Neither the chat model nor the backend manager is owned; the backend
    // manager only feeds the tunnel history (none: it waits for a client).
    LogsView(ChatModel *chat, BackendManager *backend, RunLogSelection selection, QWidget *parent = nullptr);

    // The run the pane shows (see the class comment); none without logs.
    const ChatLog *selectedLog() const;
    std::optional<QString> selectedLogId() const { return m_selection.get(); }

    StatusPill *countPill() const { return m_pill; }
    QLabel *countLabel() const { return m_count; }
    TunnelHistoryView *tunnelHistory() const { return m_tunnel; }
    LogsListView *runList() const { return m_list; }
    RunLogDetailView *detail() const { return m_detail; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void logsChanged();
    void redraw();
    void select(const std::optional<QString> &id);
    void noteLastLog();

    QPointer<ChatModel> m_chat;
    RunLogSelection m_selection;
    StatusPill *m_pill = nullptr;
    QLabel *m_count = nullptr;
    TunnelHistoryView *m_tunnel = nullptr;
    LogsListView *m_list = nullptr;
    RunLogDetailView *m_detail = nullptr;
    // The last log's id as last seen, for the second automatic selection,
    // with the chat and the number of runs it was seen in.
    std::optional<QString> m_lastLogId;
    std::optional<QString> m_lastChatId;
    qsizetype m_lastCount = 0;
    QTimer m_redrawTimer;
    bool m_redrawPending = false;
};
