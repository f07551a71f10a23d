#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class AppButton;
class BackendManager;
class QLabel;
class QLineEdit;
class QSettings;
class StatusPill;
class TunnelManager;

// The Tunnel section's form: where the tunnel client lives, the tunnel ID, an
// optional organization ID and the runtime API key; Save stores them, and
// Start brings the backend up when needed and hands the values to the tunnel
// manager, whose one-line status shows in the pill. The three text settings
// are stored as the user types them; the key only ever goes to the vault.
class TunnelSettingsView : public QWidget
{
    Q_OBJECT

public:
    // User-defaults keys of the three text settings.
    static inline const QString executableKey = QStringLiteral("tunnelClientPath");
    static inline const QString tunnelIDKey = QStringLiteral("tunnelID");
    static inline const QString organizationIDKey = QStringLiteral("tunnelOrganizationID");
    static inline const QString defaultExecutable = QStringLiteral("/opt/homebrew/bin/tunnel-client");

    static inline const QString saveTitle = QStringLiteral("Save Tunnel Settings");
    static inline const QString startTitle = QStringLiteral("Start Tunnel");
    static inline const QString stopTitle = QStringLiteral("Stop Tunnel");
    static inline const QString startingTitle = QStringLiteral("Starting backend…");
    static inline const QString savedText = QStringLiteral("Tunnel settings saved.");

    // `store` holds the text settings (the application's user defaults).
    TunnelSettingsView(BackendManager *backend, QSettings *store, QWidget *parent = nullptr);

    QString executable() const { return m_executable; }
    QString tunnelID() const { return m_tunnelID; }
    QString organizationID() const { return m_organizationID; }
    QString keyError() const { return m_keyError; }
    bool starting() const { return m_starting; }
    QString saveStatus() const { return m_saveStatus; }

    QLineEdit *executableField() const { return m_executableField; }
    QLineEdit *tunnelIDField() const { return m_tunnelIDField; }
    QLineEdit *organizationIDField() const { return m_organizationIDField; }
    QLineEdit *keyField() const { return m_keyField; }
    QLabel *errorLine() const { return m_errorLine; }
    QLabel *saveStatusLine() const { return m_saveStatusLine; }
    AppButton *saveButton() const { return m_saveButton; }
    AppButton *startButton() const { return m_startButton; }
    StatusPill *statusPill() const { return m_pill; }

    // The two buttons' actions.
    void save();
    void startOrStop();

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> runStart(QPointer<TunnelSettingsView> view, QPointer<BackendManager> backend,
                                  QPointer<TunnelManager> tunnel, QString executable, QString tunnelID,
                                  QString organizationID, QString apiKey);
    // Stores a non-empty key as typed; false (and the red line) when the vault refuses.
    bool storeKey(const QString &key);
    void loadKey();
    void setKeyError(const QString &message);
    void setStarting(bool starting);
    void refresh();

    QPointer<BackendManager> m_backend;
    QPointer<TunnelManager> m_tunnel;
    QPointer<QSettings> m_store;
    QString m_executable;
    QString m_tunnelID;
    QString m_organizationID;
    QString m_keyError;
    bool m_starting = false;
    QString m_saveStatus;

    QLineEdit *m_executableField = nullptr;
    QLineEdit *m_tunnelIDField = nullptr;
    QLineEdit *m_organizationIDField = nullptr;
    QLineEdit *m_keyField = nullptr;
    QLabel *m_errorLine = nullptr;
    QLabel *m_saveStatusLine = nullptr;
    AppButton *m_saveButton = nullptr;
    AppButton *m_startButton = nullptr;
    StatusPill *m_pill = nullptr;
};
