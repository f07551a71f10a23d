#pragma once

#include "runtime/AppUpdater.h"
#include "runtime/BackendManager.h"
#include "app/ContentView.h"
#include "settings/SettingsSection.h"

#include <QObject>
#include <QPointer>
#include <QSettings>

#include <memory>
#include <optional>

class AppDelegate;
class AppSettings;
class AppUpdatePresenter;
class BackendPrelaunch;
class CommunityInstallLedger;
class MainWindow;
class SettingsView;
class SettingsWindow;

// The application: the one settings model and the one backend manager of the
// process, the main window and the Settings window, and the delegate that
// keeps the windows styled and on screen. Created once by main(); everything
// it creates lives until it is destroyed, the backend manager last of the
// windows' inputs so that its child ends with the application.
class VantrelStudioApp : public QObject
{
    Q_OBJECT

public:
    static inline const QString organizationName = QStringLiteral("Vantrel");
    static inline const QString applicationName = QStringLiteral("Vantrel Studio");

    // What tests replace; the defaults are the real ones.
    struct Options
    {
        std::unique_ptr<QSettings> store;             // the user defaults: nativeStore()
        std::optional<BackendManager::Config> backend; // the real folders and settings
        AppUpdater *updater = nullptr;                // AppUpdater::shared()
        ContentView::Hooks hooks;                     // the screens of other subsystems
        BackendPrelaunch *prelaunch = nullptr;        // a backend launched before this value
    };

    // Process-wide preparation, once per process: prepareProcess(), the display
    // font and the light palette. The application value's constructor calls it
    // (after booting the backend when it can); tests call it ahead.
    static void prepareApplication();
    // The part that needs no application object, best called first thing in
    // main(): the names that place the settings file
    // (~/.config/Vantrel/Vantrel Studio.conf), and the system keyring behind the
    // vault with its migration markers in the same settings file, whose provider
    // keys start being read in the background. Once per process.
    static void prepareProcess();
    // The user defaults in the platform's native format.
    static std::unique_ptr<QSettings> nativeStore();
    // Launches the backend with the real settings before the application
    // object exists (after prepareProcess()); the value of Options::prelaunch.
    static std::unique_ptr<BackendPrelaunch> prelaunchBackend();

    VantrelStudioApp();
    explicit VantrelStudioApp(Options options);
    ~VantrelStudioApp() override;

    AppSettings *settings() const { return m_settings.get(); }
    BackendManager *backend() const { return m_backend.get(); }
    // The one install slot and install history, handed to every community store.
    CommunityInstallLedger *installLedger() const { return m_installLedger.get(); }
    AppUpdater *updater() const { return m_updater; }
    AppDelegate *delegate() const { return m_delegate; }
    MainWindow *mainWindow() const { return m_mainWindow.get(); }

    // The launch: the delegate's observers, then the main window, shown. The
    // backend was booted when the application value was made, or is booted as
    // soon as the keyring has answered.
    void launch();

    // Opens (or brings forward) the Settings window, with its own list of
    // sections, on Chat Model the first time; on `section` when one is given.
    void showSettingsWindow(std::optional<SettingsSection> section = std::nullopt);
    SettingsWindow *settingsWindow() const { return m_settingsWindow.get(); }
    SettingsView *settingsView() const;

private:
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<CommunityInstallLedger> m_installLedger;
    std::unique_ptr<BackendManager> m_backend;
    QPointer<AppUpdater> m_updater;
    std::unique_ptr<AppUpdatePresenter> m_presenter; // set on the updater while this lives
    AppDelegate *m_delegate = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
};
