#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class ActivityIndicator;
class AppButton;
class BackendManager;
class PlainTextOutputView;
class QLabel;
class QToolButton;
class QVBoxLayout;
class StatusModel;
class StatusPill;
class WorkspaceHeader;

// The Status screen: the backend's version, databases, models and their
// reachability, memory counts across all stacks and the raw report, read
// from "/status" when the screen appears, when the backend comes up and on
// Refresh. Everything the backend sends is shown as plain text.
class StatusView final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString subtitle =
        QStringLiteral("A quick view of the local backend, models, and stored memory.");
    static inline const QString loadingText = QStringLiteral("Loading backend status…");
    // The widest the content column grows.
    static constexpr int columnWidth = 980;

    // The backend manager is not owned; without one the screen waits for a
    // client handed to its model.
    explicit StatusView(BackendManager *backend, QWidget *parent = nullptr);

    StatusModel *model() const { return m_model; }
    WorkspaceHeader *header() const { return m_header; }
    StatusPill *pill() const { return m_pill; }
    ActivityIndicator *busyIndicator() const { return m_busy; }
    AppButton *refreshButton() const { return m_refresh; }
    QLabel *errorLabel() const { return m_errorText; }
    // The raw report's disclosure and its text view (nullptr before a report).
    QToolButton *rawToggle() const { return m_rawToggle; }
    PlainTextOutputView *rawView() const { return m_rawView; }
    // The value label of a Health row by its label ("Version", "LLM"…); nullptr without a report.
    QLabel *healthValue(const QString &label) const;
    // The memory tiles on screen: (title, number) in screen order.
    QList<QPair<QString, QString>> tileTexts() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshPill();
    void rebuild();
    QWidget *healthSection(QWidget *parent);
    QWidget *countsSection(QWidget *parent);
    QWidget *rawSection(QWidget *parent);

    StatusModel *m_model = nullptr;
    WorkspaceHeader *m_header = nullptr;
    StatusPill *m_pill = nullptr;
    ActivityIndicator *m_busy = nullptr;
    AppButton *m_refresh = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_loadingRow = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QPointer<QWidget> m_cards;
    QToolButton *m_rawToggle = nullptr;       // in m_cards
    PlainTextOutputView *m_rawView = nullptr; // in m_cards
    QList<QPair<QString, QPointer<QLabel>>> m_healthValues;
    QList<QPair<QPointer<QLabel>, QPointer<QLabel>>> m_tiles;
    bool m_rawOpen = false;
    quint64 m_shownRevision = 0;
};
