/*
 * Supplies the hub with its client, active group and desktop services. CommunityHubEnvironment
 * forwards change signals from the backend manager and settings, unless a client set by hand takes
 * over; standard() fills in the store factory, file chooser and browser opener.
 */
#include "community/CommunityHubEnvironment.h"

#include "client/AppSettings.h"
#include "client/HttpTransport.h"
#include "community/CommunityStore.h"
#include "runtime/BackendManager.h"

#include <QDesktopServices>
#include <QFileDialog>

CommunityHubEnvironment::CommunityHubEnvironment(BackendManager *backend, AppSettings *settings, QObject *parent)
    : QObject(parent), m_backend(backend), m_settings(settings)
{
    if (backend)
        connect(backend, &BackendManager::clientChanged, this, [this] {
            // Once a client is set by hand, the backend's changes no longer affect client(), so
            // they are not announced.
            if (!m_clientOverridden)
                emit clientChanged();
        });
    if (settings)
        connect(settings, &AppSettings::groupChanged, this, &CommunityHubEnvironment::groupChanged);
}

std::optional<APIClient> CommunityHubEnvironment::client() const
{
    // The flag decides, not the value: an override of nullopt means no client and does not fall
    // back to the backend.
    if (m_clientOverridden)
        return m_client;
    return m_backend ? m_backend->client() : std::nullopt;
}

QString CommunityHubEnvironment::group() const
{
    return m_settings ? m_settings->group() : m_group;
}

void CommunityHubEnvironment::setClient(const std::optional<APIClient> &client)
{
    m_clientOverridden = true;
    m_client = client;
    emit clientChanged();
}

void CommunityHubEnvironment::setGroup(const QString &group)
{
    if (m_settings) {
        // The signal forwarded from AppSettings announces this change, so none is emitted here.
        m_settings->setGroup(group);
        return;
    }
    if (m_group == group)
        return;
    m_group = group;
    emit groupChanged();
}

QStringList CommunityHubServices::packNameFilters()
{
    return {QStringLiteral("Vantrel Studio packages (*.pack *.PACK)"), QStringLiteral("All files (*)")};
}

void CommunityHubServices::showPackFileDialog(QWidget *parent, Chosen chosen)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, QStringLiteral("Import Package"));
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(packNameFilters());
    dialog->setWindowModality(Qt::WindowModal);
    // finished comes for both accepting and cancelling, so chosen is called either way, with an
    // empty list on cancel.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        chosen(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList(), QString());
    });
    dialog->open();
}

CommunityHubServices CommunityHubServices::standard(CommunityInstallLedger *ledger)
{
    CommunityHubServices services;
    // The QPointer turns null if the ledger is destroyed before a later makeStore call, which then
    // builds a store without it.
    QPointer<CommunityInstallLedger> shared(ledger);
    services.makeStore = [shared, ledger]() -> CommunityStore * {
        if (ledger && shared)
            return new CommunityStore(HttpTransport::shared(), CommunityBackendConfiguration::fromSettings(), ledger);
        return new CommunityStore(HttpTransport::shared(), CommunityBackendConfiguration::fromSettings());
    };
    services.choosePackFile = &CommunityHubServices::showPackFileDialog;
    services.openBrowser = [](const QString &url) {
        // The text is parsed as already encoded, so existing percent escapes are kept; strict mode
        // rejects a malformed address instead of repairing it.
        return QDesktopServices::openUrl(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
    };
    return services;
}
