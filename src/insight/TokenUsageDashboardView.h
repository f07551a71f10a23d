#pragma once

#include "insight/TokenUsageRecords.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class ActivityIndicator;
class AppButton;
class BackendManager;
class ErrorBanner;
class QComboBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class SegmentedControl;
class StatusPill;
class TokenUsageDashboardModel;
class WorkspaceHeader;

// The Dashboard screen: tokens used and model throughput for the active chat
// ("Session") or every saved chat ("All time"), optionally narrowed to one
// model, from the backend's "/token-usage". Read-only: scope, model filter
// and Refresh are its only actions.
class TokenUsageDashboardView final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString noChatTitle = QStringLiteral("No active chat session");
    static inline const QString noChatMessage =
        QStringLiteral("Create or select a chat first, then return to Dashboard to view its session usage. Choose All "
                       "time to see usage across every saved chat.");
    static inline const QString loadingText = QStringLiteral("Aggregating token usage across saved chats…");
    static inline const QString noStagesText = QStringLiteral("Stage usage will appear after the next chat turn.");
    static inline const QString refreshHelp = QStringLiteral("Refresh token usage across all saved chats");
    static constexpr int columnWidth = 1040;

    // The backend manager is not owned; without one the screen waits for a
    // client handed to its model.
    TokenUsageDashboardView(BackendManager *backend, const std::optional<QString> &activeChatId,
                            QWidget *parent = nullptr);

    // The chat open in the chat screen changed; the screen keeps its state.
    void setActiveChatId(const std::optional<QString> &id);

    TokenUsageDashboardModel *model() const { return m_model; }
    WorkspaceHeader *header() const { return m_header; }
    StatusPill *scopePill() const { return m_pill; }
    ActivityIndicator *busyIndicator() const { return m_busy; }
    AppButton *refreshButton() const { return m_refresh; }
    SegmentedControl *scopePicker() const { return m_scopePicker; }
    QComboBox *modelPicker() const { return m_modelPicker; }
    ErrorBanner *errorBanner() const { return m_error; }
    // The widget of the content state on screen.
    QWidget *content() const { return m_content; }
    // The stage rows' bars, in row order.
    QList<QProgressBar *> stageBars() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshControls();
    void rebuildContent();
    QWidget *contentWithData(const TokenUsageSnapshot &shown, QWidget *parent);
    QWidget *overviewSection(const TokenUsageSnapshot &shown, QWidget *parent);
    QWidget *throughputSection(const TokenUsageSnapshot &shown, QWidget *parent);
    QWidget *stageSection(const TokenUsageSnapshot &shown, QWidget *parent);
    QWidget *methodologyNote(const TokenUsageSnapshot &shown, QWidget *parent);

    TokenUsageDashboardModel *m_model = nullptr;
    WorkspaceHeader *m_header = nullptr;
    StatusPill *m_pill = nullptr;
    ActivityIndicator *m_busy = nullptr;
    AppButton *m_refresh = nullptr;
    SegmentedControl *m_scopePicker = nullptr;
    QComboBox *m_modelPicker = nullptr;
    ErrorBanner *m_error = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<QWidget> m_content;
    QList<QPointer<QProgressBar>> m_bars;
    QStringList m_pickerValues; // the value of each picker entry, by index
};
