#pragma once

#include "client/APIClient.h"
#include "community/CommunityVerification.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class AppSettings;
class BackendManager;
class CommunityInstallLedger;
class CommunityStore;
class QWidget;

// What the hub's screens read from the rest of the application while they are
// open: the backend's client (absent while the backend is not running) and the
// active stack, each with a change signal so that buttons follow them. Built
// on the backend manager and the settings; tests give a client of their own.
class CommunityHubEnvironment final : public QObject
{
    Q_OBJECT

public:
    CommunityHubEnvironment(BackendManager *backend, AppSettings *settings, QObject *parent = nullptr);

    std::optional<APIClient> client() const;
    QString group() const;

    // A client in place of the backend manager's (tests; none: no backend).
    void setClient(const std::optional<APIClient> &client);
    // Sets the active stack (the settings' when there are settings).
    void setGroup(const QString &group);

signals:
    void clientChanged();
    void groupChanged();

private:
    QPointer<BackendManager> m_backend;
    QPointer<AppSettings> m_settings;
    bool m_clientOverridden = false;
    std::optional<APIClient> m_client;
    QString m_group = QStringLiteral("main");
};

// The services the hub is built with, replaceable in tests.
struct CommunityHubServices
{
    // A fresh store for each visit of the hub.
    std::function<CommunityStore *()> makeStore;

    // The `.pack` chooser: shows itself over `parent` and later calls `chosen`
    // once, with the chosen files (none when the user cancelled) or the text of
    // a failure.
    using Chosen = std::function<void(const QStringList &files, const QString &failure)>;
    std::function<void(QWidget *parent, Chosen chosen)> choosePackFile;

    // Opens a web page (as written) in the default browser; false when no
    // browser took it. The account sheet's verification and reset link use it.
    std::function<bool(const QString &url)> openBrowser;
    // How often the account sheet asks the backend for the verification's outcome.
    std::chrono::milliseconds verificationPollInterval = CommunityVerificationOptions::defaultPollInterval;

    // The application's: a store on the shared transport with the configured
    // service and the application's install ledger (a store of its own when
    // none), a file dialog, the desktop's browser.
    static CommunityHubServices standard(CommunityInstallLedger *ledger);
    // The file dialog the standard chooser shows.
    static void showPackFileDialog(QWidget *parent, Chosen chosen);
    // Its name filters: the package type, then every file.
    static QStringList packNameFilters();
};
