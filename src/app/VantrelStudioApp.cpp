#include "app/VantrelStudioApp.h"

#include "app/AppDelegate.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/WidgetPlacement.h"
#include "app/MainWindow.h"
#include "app/MessageBoxUpdatePresenter.h"
#include "client/AppSettings.h"
#include "client/CurlLibrary.h"
#include "client/KeychainVault.h"
#include "community/CommunityInstallLedger.h"
#include "platform/KeyringSecretStore.h"
#include "runtime/AppPaths.h"
#include "runtime/BackendPrelaunch.h"
#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>

#include <mutex>

void VantrelStudioApp::prepareApplication()
{
    prepareProcess();
    static std::once_flag once;
    std::call_once(once, [] {
        QGuiApplication::setApplicationDisplayName(applicationName);
        qAddPostRoutine(KeychainVault::waitForPrefetch);
        AppFont::registerFonts();
        AppTheme::applyToApplication();
        KeyboardFocus::install();
        WidgetPlacement::fitSheetsInWindows();
    });
}

void VantrelStudioApp::prepareProcess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QCoreApplication::setOrganizationName(organizationName);
        QCoreApplication::setApplicationName(applicationName);
        KeychainVault::setStore(std::make_shared<KeyringSecretStore>());
        KeychainVault::setSettingsFactory([] { return nativeStore(); });
        // The keyring answers slowly: its reads run beside the rest of the start.
        KeychainVault::prefetch(AppSettings::providerSecretLookups());
    });
}

namespace {

BackendManager::Config backendConfig(VantrelStudioApp::Options &options, AppSettings *settings)
{
    BackendManager::Config config = options.backend ? std::move(*options.backend) : BackendManager::configFor(settings);
    if (BackendPrelaunch *prelaunch = options.prelaunch)
        config.prelaunched = [prelaunch] { return prelaunch->take(); };
    return config;
}

} // namespace

std::unique_ptr<QSettings> VantrelStudioApp::nativeStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organizationName,
                                       applicationName);
}

std::unique_ptr<BackendPrelaunch> VantrelStudioApp::prelaunchBackend()
{
    // The keyring's migration markers would be written to the settings file
    // just as the launch reads it: they wait for the launch.
    KeychainVault::holdMarkerWrites();
    return std::make_unique<BackendPrelaunch>([]() -> std::optional<BackendManager::Prelaunched> {
        const auto release = qScopeGuard([] { KeychainVault::releaseMarkerWrites(); });
        // This thread's own view of the same settings file.
        const std::unique_ptr<QSettings> store = nativeStore();
        AppSettings settings(store.get());
        return BackendManager::prelaunch(BackendManager::configFor(&settings));
    });
}

VantrelStudioApp::VantrelStudioApp() : VantrelStudioApp(Options()) {}

VantrelStudioApp::VantrelStudioApp(Options options)
    : m_store(options.store ? std::move(options.store) : nativeStore()),
      m_settings(std::make_unique<AppSettings>(m_store.get())),
      m_installLedger(std::make_unique<CommunityInstallLedger>()),
      m_backend(std::make_unique<BackendManager>(backendConfig(options, m_settings.get()))),
      m_updater(options.updater ? options.updater : &AppUpdater::shared()),
      m_delegate(new AppDelegate(this))
{
    if (m_updater && !m_updater->presenter()) {
        m_presenter = std::make_unique<MessageBoxUpdatePresenter>();
        m_updater->setPresenter(m_presenter.get());
    }

    // What an install interrupted by the backend's end left in the workspace
    // is removed each time a backend comes up on the same data folder,
    // whether or not the hub is open.
    QPointer<CommunityInstallLedger> ledger =
        options.hooks.installLedger ? options.hooks.installLedger : QPointer<CommunityInstallLedger>(m_installLedger.get());
    connect(m_backend.get(), &BackendManager::clientChanged, ledger.data(), [ledger, backend = m_backend.get()] {
        if (!ledger)
            return;
        // The folder the running child was launched on, whatever the settings say now.
        const QProcess *child = backend->process();
        ledger->setBackendClient(backend->client(),
                                 backend->client() && child
                                     ? AppPaths::backendDataFolder(child->processEnvironment(), child->workingDirectory())
                                     : QString());
    });

    // The backend starts as soon as the keys it is given are read: before the
    // font, the theme and the window are made if they are in by then (the
    // window never waits for them).
    KeychainVault::whenPrefetched(m_backend.get(), [backend = m_backend.get()] { backend->boot(); });
    prepareApplication();
    KeychainVault::runPrefetchWaiters();
    // The HTTP library loads beside the window, ready for the first request.
    CurlLibrary::loadInBackground();

    MainWindow::Options windowOptions;
    windowOptions.bootsBackend = false;
    windowOptions.hooks = std::move(options.hooks);
    if (!windowOptions.hooks.installLedger)
        windowOptions.hooks.installLedger = m_installLedger.get();
    windowOptions.updater = m_updater;
    windowOptions.openSettings = [this] { showSettingsWindow(); };
    windowOptions.openAdvancedSettings = [this] { showSettingsWindow(SettingsSection::advanced); };
    m_mainWindow = std::make_unique<MainWindow>(m_settings.get(), m_backend.get(), std::move(windowOptions));
}

VantrelStudioApp::~VantrelStudioApp()
{
    if (m_updater && m_presenter && m_updater->presenter() == m_presenter.get())
        m_updater->setPresenter(nullptr);
    // Windows go before the models they show; the backend manager's destructor
    // ends a child that is still running.
    m_settingsWindow.reset();
    m_mainWindow.reset();
}

void VantrelStudioApp::launch()
{
    m_delegate->applicationDidFinishLaunching();
    // Opens in the middle of the screen; the window system may place it otherwise.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        m_mainWindow->move(screen->availableGeometry().center() - m_mainWindow->rect().center());
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void VantrelStudioApp::showSettingsWindow(std::optional<SettingsSection> section)
{
    if (!m_settingsWindow) {
        auto window = std::make_unique<SettingsWindow>(m_settings.get(), m_backend.get(), m_updater);
        // The menu commands work from here too.
        window->addActions({m_mainWindow->checkForUpdatesAction(), m_mainWindow->restartBackendAction(),
                            m_mainWindow->settingsAction(), m_mainWindow->quitAction()});
        window->resize(980, 680);
        m_settingsWindow = std::move(window);
    }
    if (section)
        m_settingsWindow->selectSection(*section);
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

SettingsView *VantrelStudioApp::settingsView() const
{
    return m_settingsWindow ? m_settingsWindow->view() : nullptr;
}
