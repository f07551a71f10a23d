/*
 * Checks how AppSettings keeps provider API keys through KeychainVault: when the keyring is read,
 * which stored copy wins at start-up, how keys move out of plaintext, and what warning appears
 * when the keyring fails. An in-memory secret store stands in for the system keyring and an ini
 * file in a temporary directory for the user defaults. KeychainVault is reached through static
 * calls, so its state would carry over between tests; init() and cleanup() install and remove the
 * store and settings factory. A test seeds the keyring or the ini file, calls launch(), and then
 * compares what the getters return with what is left in both places.
 */
#include "client/AppSettings.h"
#include "client/KeychainVault.h"
#include "platform/InMemorySecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Op = InMemorySecretStore::Operation;
using Item = InMemorySecretStore::Item;

namespace {
// Service and account of the single keyring item whose JSON object holds the vault's keys by name,
// such as "provider.llmAPIKey".
const QString vaultService = QStringLiteral("studio.vantrel.vault");
const QString allSecrets = QStringLiteral("all-secrets");
// Service of the older items, which hold one key each. Their account is the bare key name, without
// the "provider." prefix used inside the vault.
const QString providerService = QStringLiteral("local.quorvallent.provider-secrets");

// Compared as part of the whole warning text, so a change of wording in AppSettings must be
// repeated here. It ends in a newline because one "name: error" line per affected key follows.
const QString migrationLead = QStringLiteral(
    "Some existing provider keys could not yet be moved into the system keyring. They were preserved to avoid data "
    "loss. Open Settings after resolving the system keyring access and re-enter any affected key to complete the "
    "migration.\n");
// Ends with an open parenthesis: the tests append the error description and the closing one.
const QString saveLead = QStringLiteral(
    "Could not securely save provider API keys in the system keyring. The current value remains in memory for this "
    "launch, but may not persist. Resolve the system keyring access and save the key again. (");

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every row
// starts with an empty keyring and an empty ini file.
class ProviderKeysTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<InMemorySecretStore> keyring;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QSettings> store;

    // Needs the directory made by init().
    QString path() const { return dir->filePath(QStringLiteral("defaults.ini")); }

    // Reads the vault item straight from the keyring, past KeychainVault's memory, so it shows
    // what was really stored. A missing item or unparsable JSON gives an empty map.
    QMap<QString, QString> vault() const
    {
        QMap<QString, QString> map;
        const auto item = keyring->item(vaultService, allSecrets);
        if (!item)
            return map;
        const QJsonObject object = QJsonDocument::fromJson(item->data).object();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            map.insert(it.key(), it.value().toString());
        return map;
    }
    // Replaces the whole vault item, so the map must hold every key the test wants there. Call it
    // before the first key is read, since the vault answers later reads from memory.
    void seedVault(const QMap<QString, QString> &map)
    {
        QJsonObject object;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), it.value());
        keyring->setItem(vaultService, allSecrets,
                         Item{QStringLiteral("Vantrel Studio"), QJsonDocument(object).toJson(QJsonDocument::Compact)});
    }
    // A new launch: the vault's memory is gone, the keyring and the store stay.
    std::unique_ptr<AppSettings> launch()
    {
        KeychainVault::resetForTesting();
        // The settings hold a raw pointer to the store, so they must be gone before cleanup()
        // resets it. Tests keep them in locals for that reason.
        return std::make_unique<AppSettings>(store.get());
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        store = std::make_unique<QSettings>(path(), QSettings::IniFormat);
        keyring = std::make_shared<InMemorySecretStore>();
        KeychainVault::setStore(keyring);
        const QString file = path();
        // The path is captured by value, so the factory does not depend on this object. Each call
        // opens a new QSettings on the same ini file that store uses.
        KeychainVault::setSettingsFactory([file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
        KeychainVault::resetForTesting();
    }

    void cleanup()
    {
        KeychainVault::resetForTesting();
        KeychainVault::setStore(nullptr);
        KeychainVault::setSettingsFactory(nullptr);
        // The store goes before the directory, which lives until the next init() replaces it, so
        // QSettings can still write pending changes to an existing path.
        store.reset();
    }

    void freshStartWritesOnlyMarkers()
    {
        const auto settings = launch();
        QCOMPARE(settings->providerSecretStorageWarning(), std::nullopt);
        QCOMPARE(settings->llmAPIKey(), QString());
        QCOMPARE(settings->rerankAPIKey(), QString());
        store->sync();
        for (const QString &key : store->allKeys())
            QVERIFY2(key.startsWith(QStringLiteral("keychainVault.migrated.provider.")), qPrintable(key));
        // Five role keys with two names each, plain and ".gemini", plus rerankAPIKey: 5 * 2 + 1 =
        // 11.
        QCOMPARE(store->allKeys().size(), 11);
        QCOMPARE(keyring->calls(Op::Add), 0);
    }

    // Making the settings reads no key: the first reader does, once.
    void keysAreReadWhenFirstNeeded()
    {
        seedVault({{QStringLiteral("provider.llmAPIKey"), QStringLiteral("sk-1")}});
        keyring->resetCalls();
        const auto settings = launch();
        QCOMPARE(keyring->calls(Op::Find), 0);
        QCOMPARE(settings->llmAPIKey(), QStringLiteral("sk-1"));
        // The number of lookups is left open; what matters is that it does not grow when another
        // key and the warning are read below.
        const int finds = keyring->calls(Op::Find);
        QVERIFY(finds > 0);
        QCOMPARE(settings->rerankAPIKey(), QString());
        QCOMPARE(settings->providerSecretStorageWarning(), std::nullopt);
        QCOMPARE(keyring->calls(Op::Find), finds);
    }

    // A prefetch ahead of the settings leaves them nothing to ask the keyring.
    void prefetchedKeysNeedNoKeyring()
    {
        seedVault({{QStringLiteral("provider.embedAPIKey"), QStringLiteral("e-1")}});
        KeychainVault::resetForTesting();
        KeychainVault::prefetch(AppSettings::providerSecretLookups());
        KeychainVault::waitForPrefetch();
        store->sync();
        // 11 names less the one seeded in the vault.
        QCOMPARE(store->allKeys().size(), 10); // a marker for each key not in the vault
        keyring->resetCalls();
        // Built directly, because launch() would reset the vault and throw away what the prefetch
        // loaded.
        const auto settings = std::make_unique<AppSettings>(store.get());
        QCOMPARE(settings->embedAPIKey(), QStringLiteral("e-1"));
        QCOMPARE(settings->llmAPIKey(), QString());
        QCOMPARE(keyring->calls(Op::Find), 0);
    }

    // Each row names a key property, the property that selects its API, and the base name it is
    // stored under. For embedding the selector is embedMode.
    void roleKeyFollowsItsAPI_data()
    {
        QTest::addColumn<QByteArray>("keyProperty");
        QTest::addColumn<QByteArray>("selector");
        QTest::addColumn<QString>("storage");
        QTest::newRow("chat") << QByteArray("llmAPIKey") << QByteArray("llmAPI") << QStringLiteral("llmAPIKey");
        QTest::newRow("flow") << QByteArray("flowLLMAPIKey") << QByteArray("flowLLMAPI") << QStringLiteral("flowLLMAPIKey");
        QTest::newRow("context") << QByteArray("contextLLMAPIKey") << QByteArray("contextLLMAPI")
                                 << QStringLiteral("contextLLMAPIKey");
        QTest::newRow("trimmer") << QByteArray("trimmerLLMAPIKey") << QByteArray("trimmerLLMAPI")
                                 << QStringLiteral("trimmerLLMAPIKey");
        QTest::newRow("embedding") << QByteArray("embedAPIKey") << QByteArray("embedMode") << QStringLiteral("embedAPIKey");
    }

    void roleKeyFollowsItsAPI()
    {
        QFETCH(QByteArray, keyProperty);
        QFETCH(QByteArray, selector);
        QFETCH(QString, storage);
        const auto settings = launch();
        settings->setProperty(selector, QStringLiteral("openai"));
        // setProperty() returns false for a name that is not a declared property, so a misspelt
        // row fails here.
        QVERIFY(settings->setProperty(keyProperty, QStringLiteral("sk-openai")));

        // The signal name depends on the row, so the string the SIGNAL() macro would give is built
        // by hand: "2" and the signature, as in "2llmAPIKeyChanged()".
        QSignalSpy keyChanged(settings.get(), QByteArray("2" + keyProperty + "Changed()").constData());
        settings->setProperty(selector, QStringLiteral("gemini"));
        // Switching the selector alone changes which key is visible, so the key's signal must fire
        // although no key was set.
        QCOMPARE(keyChanged.size(), 1);
        QCOMPARE(settings->property(keyProperty).toString(), QString());
        settings->setProperty(keyProperty, QStringLiteral("g-key"));
        // Exact comparison: "Gemini" is not the Gemini protocol.
        settings->setProperty(selector, QStringLiteral("Gemini"));
        QCOMPARE(settings->property(keyProperty).toString(), QStringLiteral("sk-openai"));
        settings->setProperty(selector, QStringLiteral("gemini"));
        QCOMPARE(settings->property(keyProperty).toString(), QStringLiteral("g-key"));

        const auto stored = vault();
        QCOMPARE(stored.value(QStringLiteral("provider.") + storage), QStringLiteral("sk-openai"));
        QCOMPARE(stored.value(QStringLiteral("provider.") + storage + QStringLiteral(".gemini")), QStringLiteral("g-key"));

        // Both keys come back at the next launch, each under its own name.
        const auto next = launch();
        // The selector is not set again here, so this also shows that "gemini" was kept in the
        // store.
        QCOMPARE(next->property(keyProperty).toString(), QStringLiteral("g-key"));
        next->setProperty(selector, QStringLiteral("anthropic"));
        // "anthropic" was never given a key. It shares the plain name with "openai", so that key
        // appears.
        QCOMPARE(next->property(keyProperty).toString(), QStringLiteral("sk-openai"));
    }

    void savingTrimsOnlyTheStoredValue()
    {
        const auto settings = launch();
        settings->setLlmAPIKey(QStringLiteral(" \tsk-1 \n"));
        QCOMPARE(settings->llmAPIKey(), QStringLiteral(" \tsk-1 \n"));
        QCOMPARE(vault().value(QStringLiteral("provider.llmAPIKey")), QStringLiteral("sk-1"));
        settings->setRerankAPIKey(QStringLiteral("  r  "));
        QCOMPARE(settings->rerankAPIKey(), QStringLiteral("  r  "));
        QCOMPARE(vault().value(QStringLiteral("provider.rerankAPIKey")), QStringLiteral("r"));
        // A new launch has just the stored copy to go by, so the blanks typed earlier are gone.
        QCOMPARE(launch()->llmAPIKey(), QStringLiteral("sk-1"));
    }

    void blankValueRemovesTheKey()
    {
        seedVault({{QStringLiteral("provider.llmAPIKey"), QStringLiteral("sk-old")}});
        const auto settings = launch();
        // No key has been read yet, so the setter below is the first to meet both the vaulted key
        // and this plaintext copy.
        store->setValue(QStringLiteral("llmAPIKey"), QStringLiteral("plain")); // a plaintext copy written meanwhile
        settings->setLlmAPIKey(QStringLiteral(" \n\t "));
        QCOMPARE(settings->llmAPIKey(), QStringLiteral(" \n\t "));
        // The value trims to nothing, so the entry is removed instead of being stored as an empty
        // string.
        QVERIFY(!vault().contains(QStringLiteral("provider.llmAPIKey")));
        QVERIFY(!store->contains(QStringLiteral("llmAPIKey")));
        QCOMPARE(settings->providerSecretStorageWarning(), std::nullopt);
    }

    void startUpMoves_data()
    {
        QTest::addColumn<QString>("plaintext");   // user-defaults copy, empty for none
        QTest::addColumn<QString>("inVault");     // empty for none
        QTest::addColumn<QString>("legacyItem");  // older per-key item, empty for none
        QTest::addColumn<QString>("expected");
        QTest::newRow("vault wins over plaintext") << "plain" << "vaulted" << "" << "vaulted";
        QTest::newRow("plaintext only moves") << "plain" << "" << "" << "plain";
        // A move copies the value as it is, unlike a save through the setter, which trims it.
        QTest::newRow("plaintext moves untrimmed") << " plain " << "" << "" << " plain ";
        QTest::newRow("older item wins over plaintext") << "plain" << "" << "legacy" << "legacy";
        QTest::newRow("older item only") << "" << "" << "legacy" << "legacy";
        QTest::newRow("nothing anywhere") << "" << "" << "" << "";
    }

    void startUpMoves()
    {
        QFETCH(QString, plaintext);
        QFETCH(QString, inVault);
        QFETCH(QString, legacyItem);
        QFETCH(QString, expected);
        if (!plaintext.isEmpty())
            store->setValue(QStringLiteral("contextLLMAPIKey"), plaintext);
        if (!inVault.isEmpty())
            seedVault({{QStringLiteral("provider.contextLLMAPIKey"), inVault}});
        // Older items hold the raw UTF-8 key, not JSON.
        if (!legacyItem.isEmpty())
            keyring->setItem(providerService, QStringLiteral("contextLLMAPIKey"), Item{QString(), legacyItem.toUtf8()});

        const auto settings = launch();
        // This read triggers the move, so it must come before the checks on what is left behind.
        QCOMPARE(settings->contextLLMAPIKey(), expected);
        QCOMPARE(settings->providerSecretStorageWarning(), std::nullopt);
        // Old copies go whichever source won: in the first row "plain" is deleted although
        // "vaulted" was used.
        QVERIFY(!store->contains(QStringLiteral("contextLLMAPIKey")));
        QCOMPARE(keyring->item(providerService, QStringLiteral("contextLLMAPIKey")), std::nullopt);
        if (expected.isEmpty())
            QVERIFY(!vault().contains(QStringLiteral("provider.contextLLMAPIKey")));
        else
            QCOMPARE(vault().value(QStringLiteral("provider.contextLLMAPIKey")), expected);
    }

    // No keyring and no key kept anywhere: one line says what is wrong and
    // what to do; there is nothing to migrate, so no migration warning.
    void unreachableKeyringWithoutKeysIsOneLine()
    {
        keyring->setFailure(Op::Find, SecretStore::KeyringUnavailable);
        const auto settings = launch();
        const QString description =
            KeychainVaultError(SecretStore::KeyringUnavailable, QStringLiteral("read")).errorDescription();
        // The warning is asked for before any key, so its getter has to start the keyring read
        // itself.
        QCOMPARE(settings->providerSecretStorageWarning(), std::optional(description));
        QVERIFY(!description.contains(u'\n'));
        QVERIFY(description.contains(QStringLiteral("Start a keyring")));
        QCOMPARE(settings->llmAPIKey(), QString());
    }

    // Only the keys found in the clear are listed as not yet moved.
    void unreadableVaultListsThePlainKeys()
    {
        keyring->setFailure(Op::Find, SecretStore::KeyringUnavailable);
        store->setValue(QStringLiteral("llmAPIKey"), QStringLiteral("plain-llm"));
        store->setValue(QStringLiteral("embedAPIKey.gemini"), QStringLiteral("plain-embed"));

        const auto settings = launch();
        const QString description = KeychainVaultError(SecretStore::KeyringUnavailable, QStringLiteral("read")).errorDescription();
        QStringList lines;
        // The warning is compared as one string, so the order of these names counts too.
        for (const QString &name : {QStringLiteral("llmAPIKey"), QStringLiteral("embedAPIKey.gemini")})
            lines << name + QStringLiteral(": ") + description;
        QCOMPARE(settings->providerSecretStorageWarning(), migrationLead + lines.join(u'\n'));
        QCOMPARE(settings->llmAPIKey(), QStringLiteral("plain-llm"));
        // The plaintext was stored under the ".gemini" name, so it shows once the selector
        // matches.
        settings->setEmbedMode(QStringLiteral("gemini"));
        QCOMPARE(settings->embedAPIKey(), QStringLiteral("plain-embed"));
        QCOMPARE(settings->flowLLMAPIKey(), QString());
        QVERIFY(store->contains(QStringLiteral("llmAPIKey")));
        QCOMPARE(keyring->calls(Op::Find), 1); // the failure is remembered for the run

        // Every later save fails the same way; the key lives in memory.
        settings->setFlowLLMAPIKey(QStringLiteral("typed"));
        QCOMPARE(settings->flowLLMAPIKey(), QStringLiteral("typed"));
        // The description still says "read": the save fails on the remembered read error. The new
        // warning replaces the migration text.
        QCOMPARE(settings->providerSecretStorageWarning(), saveLead + description + QStringLiteral(")"));
        QVERIFY(store->contains(QStringLiteral("llmAPIKey")));
        QVERIFY(!store->contains(QStringLiteral("flowLLMAPIKey"))); // never written in the clear
    }

    void failedMoveKeepsThePlaintext()
    {
        store->setValue(QStringLiteral("rerankAPIKey"), QStringLiteral("plain-rerank"));
        // Lookups still work here, so the vault reads as empty and the failure comes when the
        // moved key is written. Hence "save" in the expected description.
        keyring->setFailure(Op::Add, -61);

        const auto settings = launch();
        QCOMPARE(settings->rerankAPIKey(), QStringLiteral("plain-rerank"));
        QCOMPARE(store->value(QStringLiteral("rerankAPIKey")).toString(), QStringLiteral("plain-rerank"));
        QCOMPARE(settings->providerSecretStorageWarning(),
                 migrationLead + QStringLiteral("rerankAPIKey: ")
                     + KeychainVaultError(-61, QStringLiteral("save")).errorDescription());

        // A later successful save clears the warning and the plaintext copy.
        keyring->clearFailure(Op::Add);
        QSignalSpy warningChanged(settings.get(), &AppSettings::providerSecretStorageWarningChanged);
        // The value equals the current one, yet the setter must still write it: re-entering the
        // same key is how the user completes the migration.
        settings->setRerankAPIKey(QStringLiteral("plain-rerank"));
        QCOMPARE(settings->providerSecretStorageWarning(), std::nullopt);
        QCOMPARE(warningChanged.size(), 1);
        QVERIFY(!store->contains(QStringLiteral("rerankAPIKey")));
        QCOMPARE(vault().value(QStringLiteral("provider.rerankAPIKey")), QStringLiteral("plain-rerank"));
    }

    void saveFailureWarnsAndKeepsTheValue()
    {
        const auto settings = launch();
        // Set after launch() with no keys to move, so the first write to fail is the one made by
        // the setter.
        keyring->setFailure(Op::Add, SecretStore::KeyringUnavailable);
        QSignalSpy keyChanged(settings.get(), &AppSettings::trimmerLLMAPIKeyChanged);
        settings->setTrimmerLLMAPIKey(QStringLiteral("tk"));
        // The value in memory changes even though saving fails, so the signal is still due.
        QCOMPARE(keyChanged.size(), 1);
        QCOMPARE(settings->trimmerLLMAPIKey(), QStringLiteral("tk"));
        QCOMPARE(settings->providerSecretStorageWarning(),
                 saveLead + KeychainVaultError(SecretStore::KeyringUnavailable, QStringLiteral("save")).errorDescription()
                     + QStringLiteral(")"));
        QVERIFY(!store->contains(QStringLiteral("trimmerLLMAPIKey")));
    }
};

// Provides a main() with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(ProviderKeysTest)
#include "tst_AppSettingsProviderKeys.moc"
