/*
 * Exercises how the community session is saved, read, cleared and migrated, with an in-memory
 * secret store in place of the system keyring and an INI file in a temporary directory for
 * settings. Two pieces of state matter: the session text inside the shared vault item, and a
 * signed-out flag in settings that decides whether the vault is consulted. The helpers reach both
 * directly, bypassing the classes under test, so expectations do not depend on KeychainVault's
 * cache. That cache is static, so tests reset it whenever a read has to reach the store.
 */
#include "client/KeychainVault.h"
#include "community/CommunityErrors.h"
#include "community/CommunitySessionKeychain.h"
#include "community/CommunityStore.h"
#include "platform/InMemorySecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Op = InMemorySecretStore::Operation;

namespace {
// Service and account must match the item KeychainVault uses, or seedVault() would plant data that
// is never read and vaultEntry() would find nothing.
const QString vaultService = QStringLiteral("studio.vantrel.vault");
const QString vaultAccount = QStringLiteral("all-secrets");
const CommunityAuthSession sample{QStringLiteral("access-1"), QStringLiteral("refresh-1")};

// Builds the vault's payload: one compact JSON object with a string per secret. A session is
// itself JSON text, so it ends up as an escaped string inside the object, not as a nested object.
QByteArray vaultData(const QMap<QString, QString> &secrets)
{
    QJsonObject object;
    for (auto it = secrets.constBegin(); it != secrets.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

// Qt Test runs each private slot as a test, calling init() and cleanup() around every data row; a
// slot ending in _data supplies the rows for its namesake.
class CommunitySessionKeychainTest : public QObject
{
    Q_OBJECT

private:
    // Shared with KeychainVault, so a test can seed items, inject failures and count calls on the
    // same store the code uses.
    std::shared_ptr<InMemorySecretStore> store;
    std::unique_ptr<QTemporaryDir> dir;

    QString settingsPath() const { return dir->filePath(QStringLiteral("defaults.ini")); }
    // Keeps three states apart: nullopt means the flag was never written, which differs from a
    // stored false.
    std::optional<bool> flag() const
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        const QVariant value = settings.value(CommunitySessionKeychain::signedOutFlag);
        return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }
    void setFlag(bool value)
    {
        // The temporary QSettings is destroyed at the end of the statement, which writes the value
        // out to the file.
        QSettings(settingsPath(), QSettings::IniFormat).setValue(CommunitySessionKeychain::signedOutFlag, value);
    }
    // Returns nullopt both when the whole vault item is absent and when it exists without the
    // session entry.
    std::optional<QString> vaultEntry() const
    {
        const auto item = store->item(vaultService, vaultAccount);
        if (!item)
            return std::nullopt;
        const QJsonObject object = QJsonDocument::fromJson(item->data).object();
        if (!object.contains(CommunitySessionKeychain::entry))
            return std::nullopt;
        return object.value(CommunitySessionKeychain::entry).toString();
    }
    void seedVault(const QString &text)
    {
        store->setItem(vaultService, vaultAccount,
                       {QStringLiteral("Vantrel Studio"), vaultData({{CommunitySessionKeychain::entry, text}})});
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        store = std::make_shared<InMemorySecretStore>();
        KeychainVault::resetForTesting();
        KeychainVault::setStore(store);
        const QString path = settingsPath();
        // The path is captured by value because the factory outlives init(). Both classes get the
        // same file that flag() and setFlag() open.
        auto factory = [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
        KeychainVault::setSettingsFactory(factory);
        CommunitySessionKeychain::setSettingsFactory(factory);
    }

    void cleanup()
    {
        KeychainVault::resetForTesting();
        KeychainVault::setStore(nullptr);
        CommunitySessionKeychain::setSettingsFactory({});
    }

    void writeThenRead()
    {
        CommunitySessionKeychain::write(sample);
        QCOMPARE(flag(), std::optional<bool>(false));
        // The comparison is on exact text, so key names, key order and compact spacing are all
        // part of the stored format.
        QCOMPARE(vaultEntry(), std::optional<QString>(QStringLiteral(R"({"accessToken":"access-1","refreshToken":"refresh-1"})")));
        KeychainVault::resetForTesting(); // read from the keyring, not the cache
        QCOMPARE(CommunitySessionKeychain::read(), std::optional<CommunityAuthSession>(sample));
    }

    void flagBlocksReadWithoutTouchingTheVault()
    {
        // The vault holds a valid session, so an empty result can only come from the flag.
        seedVault(QString::fromUtf8(R"({"accessToken":"a","refreshToken":"r"})"));
        setFlag(true);
        KeychainVault::resetForTesting();
        // Zeroes the counters so that the Find count below covers read() alone.
        store->resetCalls();
        QVERIFY(!CommunitySessionKeychain::read());
        QCOMPARE(store->calls(Op::Find), 0);
    }

    void failedWriteKeepsFlagSet_data()
    {
        QTest::addColumn<SecretStore::Status>("status");
        QTest::addColumn<QString>("description");
        // Each row pairs a status with the full message. A status without its own text, such as
        // -1234, still shows its number, followed by the generic wording.
        QTest::newRow("keyring unavailable")
            << SecretStore::KeyringUnavailable
            << "The system keyring could not save the community session (status -25291: The system keyring is not "
               "available or is locked.).";
        QTest::newRow("unknown status")
            << SecretStore::Status(-1234)
            << "The system keyring could not save the community session (status -1234: Unknown keyring error.).";
    }
    void failedWriteKeepsFlagSet()
    {
        QFETCH(SecretStore::Status, status);
        QFETCH(QString, description);
        // Starts from false so that the true checked at the end must have been set by the failed
        // write.
        setFlag(false);
        store->setFailure(Op::Add, status); // no vault item yet: the save adds one
        try {
            CommunitySessionKeychain::write(sample);
            // QFAIL returns from the function, so a write that does not throw never reaches the
            // flag checks below.
            QFAIL("write succeeded");
        } catch (const CommunityKeychainError &error) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.operation(), QStringLiteral("save"));
            QCOMPARE(error.message(), description);
        }
        QCOMPARE(flag(), std::optional<bool>(true));
        QVERIFY(!CommunitySessionKeychain::read()); // the next launch starts signed out
    }

    void clearSetsFlagAndRemovesEverything()
    {
        CommunitySessionKeychain::write(sample);
        store->setItem(CommunitySessionKeychain::legacyService, CommunitySessionKeychain::legacyAccount,
                       {QStringLiteral("old"), QByteArray(R"({"accessToken":"o","refreshToken":"o"})")});
        // Both copies have to go: read() would otherwise be able to pick up a legacy item, as
        // legacyItemMovedOnce() shows.
        CommunitySessionKeychain::clear();
        QCOMPARE(flag(), std::optional<bool>(true));
        QVERIFY(!vaultEntry());
        QVERIFY(!store->item(CommunitySessionKeychain::legacyService, CommunitySessionKeychain::legacyAccount));
    }

    void clearFailureLeavesLegacyItem()
    {
        CommunitySessionKeychain::write(sample);
        store->setItem(CommunitySessionKeychain::legacyService, CommunitySessionKeychain::legacyAccount,
                       {QStringLiteral("old"), QByteArray("x")});
        // The write above already created the vault item, so removing the entry means updating
        // that item, and Update is the operation to fail.
        store->setFailure(Op::Update, SecretStore::KeyringUnavailable);
        QVERIFY_THROWS_EXCEPTION(KeychainVaultError, CommunitySessionKeychain::clear());
        // The flag is set even though clear() throws, so the sign-out holds while the session is
        // still in the vault. The surviving legacy item shows that it is deleted only after the
        // vault step succeeds.
        QCOMPARE(flag(), std::optional<bool>(true));
        QVERIFY(store->item(CommunitySessionKeychain::legacyService, CommunitySessionKeychain::legacyAccount));
    }

    void legacyItemMovedOnce()
    {
        const QByteArray legacy = R"({"accessToken":"old-a","refreshToken":"old-r"})";
        store->setItem(CommunitySessionKeychain::legacyService, CommunitySessionKeychain::legacyAccount,
                       {QStringLiteral("old"), legacy});
        const CommunityAuthSession expected{QStringLiteral("old-a"), QStringLiteral("old-r")};
        QCOMPARE(CommunitySessionKeychain::read(), std::optional<CommunityAuthSession>(expected));
        // The legacy text is moved unchanged, and the old item is gone once the vault holds it.
        QCOMPARE(vaultEntry(), std::optional<QString>(QString::fromUtf8(legacy)));
        QVERIFY(!store->item(CommunitySessionKeychain::legacyService, CommunitySessionKeychain::legacyAccount));
        // A legacy item appearing again is not read a second time.
        store->setItem(CommunitySessionKeychain::legacyService, CommunitySessionKeychain::legacyAccount,
                       {QStringLiteral("old"), QByteArray(R"({"accessToken":"x","refreshToken":"y"})")});
        KeychainVault::resetForTesting();
        QCOMPARE(CommunitySessionKeychain::read(), std::optional<CommunityAuthSession>(expected));
    }

    void unreadableTextIsNoSession_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "access=1";
        QTest::newRow("snake case") << R"({"access_token":"a","refresh_token":"r"})";
        QTest::newRow("missing refresh") << R"({"accessToken":"a"})";
        // A numeric token is rejected, not converted to the string "1".
        QTest::newRow("number") << R"({"accessToken":"a","refreshToken":1})";
    }
    void unreadableTextIsNoSession()
    {
        QFETCH(QString, text);
        seedVault(text);
        QVERIFY(!CommunitySessionKeychain::read());
    }

    void unavailableKeyringReadsAsNoSession()
    {
        seedVault(QString::fromUtf8(R"({"accessToken":"a","refreshToken":"r"})"));
        store->setFailure(Op::Find, SecretStore::KeyringUnavailable);
        // Unlike write(), which throws on a keyring error, read() reports a failed lookup as
        // having no session.
        QVERIFY(!CommunitySessionKeychain::read());
    }

    void failedWriteKeepsSessionInMemory()
    {
        store->setFailure(Op::Add, SecretStore::KeyringUnavailable);
        CommunityStore community(nullptr, CommunityBackendConfiguration::builtIn());
        // The store catches the write error and returns a warning that embeds its message; nullopt
        // means the session was persisted.
        const std::optional<QString> warning = community.persistSessionOrKeepInMemory(sample);
        QCOMPARE(warning,
                 std::optional<QString>(QStringLiteral(
                     "Signed in for this launch, but the system keyring could not persist the community session "
                     "securely (The system keyring could not save the community session (status -25291: The system "
                     "keyring is not available or is locked.).). This session is only held in memory and will not "
                     "survive quitting.")));
        QCOMPARE(community.session(), std::optional<CommunityAuthSession>(sample));
        QCOMPARE(community.sessionPersistenceWarning(), warning);
        // The session stays usable for this launch, although a failed write leaves the flag on
        // disk at true.
        QVERIFY(!community.signedOutForLaunch());

        // A later successful write clears the warning.
        store->clearFailure(Op::Add);
        QVERIFY(!community.persistSessionOrKeepInMemory(sample));
        QVERIFY(!community.sessionPersistenceWarning());
        QCOMPARE(flag(), std::optional<bool>(false));
    }
};

// No GUI is needed, so a QCoreApplication is enough. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CommunitySessionKeychainTest)
#include "tst_CommunitySessionKeychain.moc"
