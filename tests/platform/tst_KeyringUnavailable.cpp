/*
 * Runs the real keyring store, first directly and then underneath KeychainVault, in a process
 * whose session bus address leads nowhere. initTestCase() has to come first, because both tests
 * depend on the environment it changes for the whole process. The vault keeps its store as shared
 * static state, so the second test installs one, resets the vault and takes the store out again at
 * the end.
 */
#include "client/KeychainVault.h"
#include "platform/KeyringSecretStore.h"

#include <QTest>

// With no session bus to reach, the real store reports the keyring as
// unavailable (never as a missing item) and nothing falls back to a file.
class KeyringUnavailableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Before anything opens the bus: GLib keeps its connection for the process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-test-bus");
        // D-Bus can also find a session bus through the X11 display, so that route is closed too.
        qunsetenv("DISPLAY");
    }

    void everyOperationReportsUnavailable()
    {
        KeyringSecretStore store;
        QByteArray data;
        const QString service = QStringLiteral("studio.vantrel.test.unavailable");
        const QString account = QStringLiteral("a");
        QCOMPARE(store.find(service, account, &data), SecretStore::KeyringUnavailable);
        QCOMPARE(store.add(service, account, QStringLiteral("l"), "d"), SecretStore::KeyringUnavailable);
        QCOMPARE(store.update(service, account, {}), SecretStore::KeyringUnavailable);
        QCOMPARE(store.remove(service, account), SecretStore::KeyringUnavailable);
    }

    void vaultFailsWithTheKeyringNamed()
    {
        KeychainVault::setStore(std::make_shared<KeyringSecretStore>());
        KeychainVault::resetForTesting();
        try {
            KeychainVault::set(QStringLiteral("a"), QStringLiteral("b"));
            QFAIL("no error thrown");
        } catch (const KeychainVaultError &error) {
            // The call was set(), yet the operation reported is the read: the vault fails before
            // it gets as far as writing.
            QCOMPARE(error.operation(), QStringLiteral("read"));
            QCOMPARE(error.status(), SecretStore::KeyringUnavailable);
            QCOMPARE(error.errorDescription(),
                     QStringLiteral("Could not read Vantrel Studio secrets: the system keyring (Secret Service) "
                                    "cannot be reached or is locked. Start a keyring such as GNOME Keyring or "
                                    "KeePassXC's Secret Service, or unlock it, then restart Vantrel Studio."));
        }
        KeychainVault::setStore(nullptr);
    }
};

QTEST_GUILESS_MAIN(KeyringUnavailableTest)
#include "tst_KeyringUnavailable.moc"
