#pragma once

#include "runtime/BackendManager.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

// What the setup screen shows for a backend state.
struct SetupContent
{
    QString title;
    QString subtitle;
    std::optional<QString> message; // the failure, shown in orange
    bool explanation = false;
    QString mainButtonTitle;
    bool mainButtonEnabled = true;
    bool retryButton = false;
    bool progress = false;

    static SetupContent forState(const BackendManager::State &state);
    friend bool operator==(const SetupContent &, const SetupContent &) = default;
};

// The screen that fills the main window while the backend needs setup, is
// being installed, or failed: the welcome or failure text, the install and
// retry buttons, and the setup log, which follows its end as it grows.
class SetupView : public QWidget
{
    Q_OBJECT

public:
    // `openSettings` opens the Settings window (the "Settings…" link).
    SetupView(BackendManager *backend, std::function<void()> openSettings, QWidget *parent = nullptr);

    // What the screen shows; normally driven by the backend manager.
    void showState(const BackendManager::State &state);
    void showLog(const QString &log);

    AppButton *mainButton() const { return m_mainButton; }
    AppButton *retryButton() const { return m_retryButton; }
    QPlainTextEdit *logView() const { return m_logView; }
    QWidget *logPanel() const { return m_logPanel; }

    static inline const QString explanationText = QStringLiteral(
        "The local memory engine runs as a private Python backend. Setup creates Vantrel Studio\u2019s private "
        "Python environment and installs the bundled dependencies.");

private:
    QPointer<BackendManager> m_backend;
    std::function<void()> m_openSettings;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_messageRow = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_explanationRow = nullptr;
    AppButton *m_mainButton = nullptr;
    AppButton *m_retryButton = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_logPanel = nullptr;
    QPlainTextEdit *m_logView = nullptr;
    QString m_log;
};
