#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class AppButton;
class AppSettings;
class AppUpdater;
class AppUpdatesView;
class BackendManager;
class QLabel;
class QLineEdit;
class SettingsPage;

// Opens a folder in the file manager; the result is not reported.
using FolderOpener = std::function<void(const QUrl &folder)>;

// The Advanced section: application updates, the local runtime settings
// (data folder, Python override, backend source, stored as typed and checked
// by nothing) and the maintenance actions, with the note on where provider
// keys are kept and, while there is one, the keyring warning.
class AdvancedTab : public QWidget
{
    Q_OBJECT

public:
    AdvancedTab(AppSettings *settings, BackendManager *backend, AppUpdater *updater, QWidget *parent = nullptr);

    // QDesktopServices::openUrl unless another is set.
    void setFolderOpener(FolderOpener opener);

    SettingsPage *page() const { return m_page; }
    AppUpdatesView *updatesView() const { return m_updates; }
    QLineEdit *dataFolderField() const { return m_dataDir; }
    QLineEdit *pythonField() const { return m_python; }
    QLineEdit *backendSourceField() const { return m_source; }
    AppButton *revealButton() const { return m_reveal; }
    AppButton *reinstallButton() const { return m_reinstall; }
    QLabel *keyringNote() const { return m_note; }
    QWidget *warningRow() const { return m_warningRow; }
    QLabel *warningLabel() const { return m_warning; }

    // The folder "Reveal Data Folder" opens for a data folder setting: the
    // setting, or the default when it is empty, with a leading "~" expanded.
    static QString dataFolderPath(const QString &dataDir);

    void revealDataFolder();
    // Rebuilds the backend's private environment; the backend manager reports
    // how it went through its state.
    void reinstallBackend();

    static inline const QString keyringNoteText = QStringLiteral(
        "Provider API keys are stored in the system keyring. Existing saved keys are migrated automatically.");

private:
    QWidget *buildRuntime();
    QWidget *buildMaintenance();
    void refreshReinstall();
    void refreshWarning();

    QPointer<AppSettings> m_settings;
    QPointer<BackendManager> m_backend;
    FolderOpener m_opener;
    SettingsPage *m_page = nullptr;
    AppUpdatesView *m_updates = nullptr;
    QLineEdit *m_dataDir = nullptr;
    QLineEdit *m_python = nullptr;
    QLineEdit *m_source = nullptr;
    AppButton *m_reveal = nullptr;
    AppButton *m_reinstall = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_warningRow = nullptr;
    QLabel *m_warning = nullptr;
};
