#include "platform/KeyringSecretStore.h"

#include <QCoreApplication>
#include <QTest>

// Runs against the desktop's Secret Service; scripts/test provides a private
// session bus with a throw-away, unlocked keyring. Only items of a service of
// its own are touched, never the application's vault. Secrets are compared
// with QVERIFY so that no value reaches the output.
class KeyringSecretStoreTest : public QObject
{
    Q_OBJECT

private:
    QString service;
    QString renamedService;
    const QString account = QStringLiteral("round-trip");

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("No session bus: run through scripts/test for a throw-away keyring");
        const QString suffix = QString::number(QCoreApplication::applicationPid());
        service = QStringLiteral("studio.vantrel.test.") + suffix;
        renamedService = QStringLiteral("studio.vantrel.test.renamed.") + suffix;
    }

    void writeReadBackAndDelete()
    {
        KeyringSecretStore store;
        QByteArray data;
        QCOMPARE(store.find(service, account, &data), SecretStore::ItemNotFound);
        QCOMPARE(store.update(service, account, {}), SecretStore::ItemNotFound);

        const QByteArray first("first value \xc3\xa9");
        QCOMPARE(store.add(service, account, QStringLiteral("Vantrel Studio test"), first), SecretStore::Success);
        QCOMPARE(store.add(service, account, QStringLiteral("again"), first), SecretStore::DuplicateItem);
        QCOMPARE(store.find(service, account, &data), SecretStore::Success);
        QVERIFY(data == first);

        SecretStore::Changes changes;
        changes.data = QByteArray("second value");
        changes.label = QStringLiteral("Vantrel Studio test 2");
        QCOMPARE(store.update(service, account, changes), SecretStore::Success);
        QCOMPARE(store.find(service, account, &data), SecretStore::Success);
        QVERIFY(data == "second value");

        SecretStore::Changes rename;
        rename.service = renamedService;
        QCOMPARE(store.update(service, account, rename), SecretStore::Success);
        QCOMPARE(store.find(service, account, &data), SecretStore::ItemNotFound);
        QCOMPARE(store.find(renamedService, account, &data), SecretStore::Success);
        QVERIFY(data == "second value");

        QCOMPARE(store.remove(renamedService, account), SecretStore::Success);
        QCOMPARE(store.find(renamedService, account, &data), SecretStore::ItemNotFound);
        QCOMPARE(store.remove(renamedService, account), SecretStore::ItemNotFound);
    }

    // Taking over an older item must never leave two items under one name:
    // when the new name is taken, the rename reports a duplicate and changes nothing.
    void renameOntoAnExistingItemIsRefused()
    {
        KeyringSecretStore store;
        QCOMPARE(store.add(service, account, QStringLiteral("older"), QByteArray("older data")), SecretStore::Success);
        QCOMPARE(store.add(renamedService, account, QStringLiteral("newer"), QByteArray("newer data")),
                 SecretStore::Success);

        SecretStore::Changes rename;
        rename.service = renamedService;
        rename.label = QStringLiteral("Vantrel Studio test");
        QCOMPARE(store.update(service, account, rename), SecretStore::DuplicateItem);

        QByteArray data;
        QCOMPARE(store.find(service, account, &data), SecretStore::Success);
        QVERIFY(data == "older data");
        QCOMPARE(store.find(renamedService, account, &data), SecretStore::Success);
        QVERIFY(data == "newer data");

        QCOMPARE(store.remove(service, account), SecretStore::Success);
        QCOMPARE(store.remove(renamedService, account), SecretStore::Success);
        QCOMPARE(store.find(renamedService, account, &data), SecretStore::ItemNotFound);
    }
};

QTEST_GUILESS_MAIN(KeyringSecretStoreTest)
#include "tst_KeyringSecretStore.moc"
