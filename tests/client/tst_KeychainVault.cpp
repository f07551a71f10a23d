/*
 * Tests the process-wide vault that keeps all secrets as one JSON object in a single keyring item,
 * using an in-memory store and a temporary ini file. A first access loads that item, renaming one
 * stored under the older service if need be; a lookup may then carry a single legacy item into the
 * vault, and a marker in the settings records that the name is settled. Load failures are
 * remembered, while write and legacy failures are tried again. Counts of store calls show what was
 * answered from memory. The prefetch tests cover the same reads done in the background, with gates
 * that hold the store or the settings to fix the order of events.
 */
#include "client/KeychainVault.h"
#include "platform/InMemorySecretStore.h"
#include "support/GatedSecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using Op = InMemorySecretStore::Operation;
using Item = InMemorySecretStore::Item;

namespace {
const QString vaultService = QStringLiteral("studio.vantrel.vault");
// The vault item's former service, with the same account name. The provider service below differs:
// it holds one item per secret, filed under the secret's own account.
const QString olderService = QStringLiteral("local.quorvallent.vault");
const QString allSecrets = QStringLiteral("all-secrets");
const QString providerService = QStringLiteral("local.quorvallent.provider-secrets");

// QJsonObject keeps its keys sorted and the compact form adds no spaces, so equal maps give equal
// bytes. Tests that compare whole items rely on this.
QByteArray json(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Each lookup pairs a vault name with the place of its legacy item: "a" gives the name
// "provider.a" and the account "a" under the provider service.
QList<KeychainVault::Lookup> providerLookups(const QStringList &accounts)
{
    QList<KeychainVault::Lookup> lookups;
    for (const QString &account : accounts)
        lookups.append({QStringLiteral("provider.") + account, providerService, account});
    return lookups;
}

// Settings whose writing out is held, on any thread but the test's own, until
// the test opens the gate: the marker file on disk stays as it was meanwhile.
struct SettingsGate
{
    // Guards `open`; `changed` is notified once it has been set.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
};

// QSettings writes pending changes out in its own destructor, which runs after the derived one.
// Blocking in the derived destructor therefore keeps the file unwritten.
class GatedSettings final : public QSettings
{
public:
    GatedSettings(const QString &path, std::shared_ptr<SettingsGate> gate)
        : QSettings(path, QSettings::IniFormat), m_gate(std::move(gate))
    {
    }
    // The test's own thread must pass freely: it is the one that opens the gate, so waiting here
    // would never end.
    ~GatedSettings() override
    {
        // Only an instance holding something has anything to write out.
        if (QThread::currentThread() == QCoreApplication::instance()->thread() || allKeys().isEmpty())
            return;
        std::unique_lock guard(m_gate->lock);
        // The predicate lets an instance destroyed after the gate opened pass at once, and sends a
        // spurious wake-up back to waiting.
        m_gate->changed.wait(guard, [this] { return m_gate->open; });
    }

private:
    // Shared, so the mutex outlives a test function that returns while another thread is still in
    // the destructor.
    std::shared_ptr<SettingsGate> m_gate;
};

// Reverse of json(), and lenient: data that does not parse gives an empty map, and a member that
// is no string gives an empty string. Tests of malformed data compare the raw bytes instead.
QMap<QString, QString> decoded(const QByteArray &data)
{
    QMap<QString, QString> map;
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}
} // namespace

class KeychainVaultTest : public QObject
{
    Q_OBJECT

private:
    // The vault is given the same store, so a test can plant items, inject failures and count
    // calls behind the vault's back.
    std::shared_ptr<InMemorySecretStore> store;
    // Replaced for each test, so no marker carries over to the next one.
    std::unique_ptr<QTemporaryDir> dir;

    QString settingsPath() const { return dir->filePath(QStringLiteral("defaults.ini")); }
    // Reads past the vault, and a missing key gives false. QSettings objects on the same file
    // share their data within a process, so this can see a marker that is not on disk yet; a test
    // about the disk has to read the file itself.
    bool marker(const QString &name) const
    {
        return QSettings(settingsPath(), QSettings::IniFormat).value(QStringLiteral("keychainVault.migrated.") + name).toBool();
    }
    // The temporary QSettings is destroyed at the end of the statement, which writes the marker
    // out.
    void setMarker(const QString &name)
    {
        QSettings(settingsPath(), QSettings::IniFormat).setValue(QStringLiteral("keychainVault.migrated.") + name, true);
    }
    // Renaming the vault item is an Update too and counts here; removals do not.
    int writes() const { return store->calls(Op::Update) + store->calls(Op::Add); }

    // Runs `call` and checks that it throws the vault error (status, operation).
    template <typename F>
    void expectError(F call, SecretStore::Status status, const QString &operation)
    {
        // The check macros return from this helper, not from the test that called it, so the test
        // runs on after a mismatch although the failure is recorded. An exception of another type
        // passes through.
        try {
            call();
            QFAIL("no error thrown");
        } catch (const KeychainVaultError &error) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.operation(), operation);
        }
    }

private slots:
    // The vault's state is static and survives from test to test. Each one therefore gets its own
    // directory, store and settings factory, and a reset that forgets what was loaded or
    // remembered before.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        store = std::make_shared<InMemorySecretStore>();
        KeychainVault::setStore(store);
        // Copied into the factory, so that a call from the prefetch's thread touches neither this
        // object nor `dir`.
        const QString path = settingsPath();
        KeychainVault::setSettingsFactory(
            [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
        KeychainVault::resetForTesting();
    }

    // Qt Test runs this after a failed test as well, so the vault does not keep a finished test's
    // store or settings path.
    void cleanup()
    {
        KeychainVault::resetForTesting();
        KeychainVault::setStore(nullptr);
        KeychainVault::setSettingsFactory(nullptr);
    }

    // The descriptions name the keyring and say what to do; the vault's status
    // numbers never reach the user.
    void errorDescriptionNamesTheKeyring_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("description");
        // An unreachable keyring has a message of its own with advice. The other rows join a
        // sentence built from the operation word to a description of the status.
        QTest::newRow("unreachable") << int(SecretStore::KeyringUnavailable) << "read"
                                     << "Could not read Vantrel Studio secrets: the system keyring (Secret Service) "
                                        "cannot be reached or is locked. Start a keyring such as GNOME Keyring or "
                                        "KeePassXC's Secret Service, or unlock it, then restart Vantrel Studio.";
        QTest::newRow("known status") << int(SecretStore::ItemNotFound) << "read"
                                      << "Could not read Vantrel Studio secrets in the system keyring. The specified "
                                         "item could not be found in the system keyring.";
        // A status without a text of its own falls back to a general sentence, and the number is
        // left out.
        QTest::newRow("unknown status") << 12345 << "save"
                                        << "Could not save Vantrel Studio secrets in the system keyring. Unknown "
                                           "system keyring error.";
    }

    void errorDescriptionNamesTheKeyring()
    {
        QFETCH(int, status);
        QFETCH(QString, operation);
        QFETCH(QString, description);
        QCOMPARE(KeychainVaultError(status, operation).errorDescription(), description);
        // Checking the expected text is enough, because the line above has shown the real one to
        // be equal.
        QVERIFY(!description.contains(QString::number(status)));
    }

    void noItemThenFirstChangeAddsIt()
    {
        // Reading from an empty keyring gives no value and must not create the item.
        QCOMPARE(KeychainVault::get(QStringLiteral("tunnel.runtimeAPIKey")), std::nullopt);
        QCOMPARE(store->itemCount(), 0);
        QCOMPARE(store->calls(Op::Add), 0);

        KeychainVault::set(QStringLiteral("tunnel.runtimeAPIKey"), QStringLiteral("v1"));
        const auto item = store->item(vaultService, allSecrets);
        QVERIFY(item);
        QCOMPARE(item->label, QStringLiteral("Vantrel Studio"));
        QCOMPARE(decoded(item->data), (QMap<QString, QString>{{QStringLiteral("tunnel.runtimeAPIKey"), QStringLiteral("v1")}}));
        // A change settles the name as well, so a later lookup will not bring back an older item's
        // value.
        QVERIFY(marker(QStringLiteral("tunnel.runtimeAPIKey")));

        // Later changes update the same item; the vault is read only once.
        KeychainVault::set(QStringLiteral("b"), QStringLiteral("v2"));
        // Setting nullopt takes the member out of the object. It is not stored as a JSON null,
        // which the decoder would reject.
        KeychainVault::set(QStringLiteral("tunnel.runtimeAPIKey"), std::nullopt);
        QCOMPARE(decoded(store->item(vaultService, allSecrets)->data),
                 (QMap<QString, QString>{{QStringLiteral("b"), QStringLiteral("v2")}}));
        QCOMPARE(store->calls(Op::Add), 1);
        // One Find for the whole test: even the answer that there is no item is remembered.
        QCOMPARE(store->calls(Op::Find), 1);
        QCOMPARE(KeychainVault::get(QStringLiteral("b")), QStringLiteral("v2"));
        QCOMPARE(KeychainVault::get(QStringLiteral("tunnel.runtimeAPIKey")), std::nullopt);
    }

    void olderVaultItemIsRenamed()
    {
        const QByteArray data = json({{QStringLiteral("a"), QStringLiteral("1")}});
        store->setItem(olderService, allSecrets, Item{QStringLiteral("Old name"), data});

        QCOMPARE(KeychainVault::get(QStringLiteral("a")), QStringLiteral("1"));
        QCOMPARE(store->item(olderService, allSecrets), std::nullopt);
        // The data moves over byte for byte and only the label changes. With no Add, the item is
        // renamed in place and the secrets never exist twice.
        QCOMPARE(store->item(vaultService, allSecrets), (Item{QStringLiteral("Vantrel Studio"), data}));
        QCOMPARE(store->calls(Op::Add), 0);
    }

    void bothItemsLeaveTheOlderAlone()
    {
        const Item older{QStringLiteral("Old"), json({{QStringLiteral("a"), QStringLiteral("old")}})};
        store->setItem(olderService, allSecrets, older);
        store->setItem(vaultService, allSecrets, Item{QStringLiteral("Vantrel Studio"), json({{QStringLiteral("a"), QStringLiteral("new")}})});

        QCOMPARE(KeychainVault::get(QStringLiteral("a")), QStringLiteral("new"));
        QCOMPARE(store->item(olderService, allSecrets), older);
        // The current item is found first, so no rename is even tried.
        QCOMPARE(store->calls(Op::Update), 0);
    }

    void renameMeetingANewItemQueriesAgain()
    {
        const Item older{QStringLiteral("Old"), json({{QStringLiteral("a"), QStringLiteral("old")}})};
        store->setItem(olderService, allSecrets, older);
        store->setItem(vaultService, allSecrets, Item{QStringLiteral("Vantrel Studio"), json({{QStringLiteral("a"), QStringLiteral("new")}})});
        // The first query misses the new item, which then shows up before the rename.
        store->setFailure(Op::Find, SecretStore::ItemNotFound, vaultService, 1);

        QCOMPARE(KeychainVault::get(QStringLiteral("a")), QStringLiteral("new"));
        QCOMPARE(store->item(olderService, allSecrets), older);
        QCOMPARE(store->calls(Op::Find), 2);
    }

    void undecodableData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not JSON") << QByteArray("not json");
        // An item that exists but holds no data is an error, unlike a missing item, which is an
        // empty vault.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray(R"(["a"])");
        QTest::newRow("string") << QByteArray(R"("a")");
        // One member of the wrong type spoils the whole object, including the valid "a".
        QTest::newRow("number member") << QByteArray(R"({"a":"1","b":2})");
        QTest::newRow("null member") << QByteArray(R"({"a":null})");
        // The byte 0xFF never occurs in UTF-8.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}");
    }

    void undecodableData()
    {
        QFETCH(QByteArray, data);
        const Item original{QStringLiteral("Vantrel Studio"), data};
        store->setItem(vaultService, allSecrets, original);

        // Changes have to fail along with reads: a set that started from an empty map would
        // replace data that could not be read. Six failing calls in two rounds lead to a single
        // Find.
        for (int round = 0; round < 2; ++round) {
            expectError([] { KeychainVault::get(QStringLiteral("a")); }, -26275, QStringLiteral("decode"));
            expectError([] { KeychainVault::set(QStringLiteral("a"), QStringLiteral("x")); }, -26275,
                        QStringLiteral("decode"));
            expectError([] { KeychainVault::set(QStringLiteral("a"), std::nullopt); }, -26275,
                        QStringLiteral("decode"));
        }
        QCOMPARE(store->item(vaultService, allSecrets), original);
        QCOMPARE(writes(), 0);
        QCOMPARE(store->calls(Op::Find), 1); // remembered: the keyring is not asked again
        QVERIFY(!marker(QStringLiteral("a")));
    }

    void loadFailuresAreRemembered_data()
    {
        QTest::addColumn<bool>("renameFails");
        QTest::addColumn<QString>("operation");
        QTest::newRow("read") << false << QStringLiteral("read");
        QTest::newRow("migrate") << true << QStringLiteral("migrate");
    }

    void loadFailuresAreRemembered()
    {
        QFETCH(bool, renameFails);
        QFETCH(QString, operation);
        // The store is empty, so a load first misses the vault item and then tries to rename the
        // older one. A failing Update thus hits the migration, a failing Find the read before it.
        if (renameFails)
            store->setFailure(Op::Update, SecretStore::KeyringUnavailable);
        else
            store->setFailure(Op::Find, SecretStore::KeyringUnavailable);

        expectError([] { KeychainVault::get(QStringLiteral("a")); }, SecretStore::KeyringUnavailable, operation);
        // The keyring works again from here on, so the same error can only come from memory.
        store->clearFailure(Op::Find);
        store->clearFailure(Op::Update);
        store->resetCalls();
        expectError([] { KeychainVault::get(QStringLiteral("a")); }, SecretStore::KeyringUnavailable, operation);
        expectError([] { KeychainVault::set(QStringLiteral("a"), QStringLiteral("x")); },
                    SecretStore::KeyringUnavailable, operation);
        // Not one call reaches the store, and nothing is written over a vault that was never read.
        QCOMPARE(store->calls(Op::Find) + writes(), 0);
        QCOMPARE(store->itemCount(), 0);
    }

    void unchangedSetWritesNothingButMarks()
    {
        store->setItem(vaultService, allSecrets, Item{QStringLiteral("Vantrel Studio"), json({{QStringLiteral("k"), QStringLiteral("v")}})});

        // Both changes leave the map as it is: "k" already has this value and "absent" is already
        // missing. The names are marked all the same, which settles them against older items.
        KeychainVault::set(QStringLiteral("k"), QStringLiteral("v"));
        KeychainVault::set(QStringLiteral("absent"), std::nullopt);
        QCOMPARE(writes(), 0);
        QVERIFY(marker(QStringLiteral("k")));
        QVERIFY(marker(QStringLiteral("absent")));
    }

    void writeFailuresChangeNothing_data()
    {
        QTest::addColumn<bool>("itemExists");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("operation");
        QTest::newRow("update") << true << int(Op::Update) << QStringLiteral("update");
        // A failed Add is reported as "save", the word that ends up in the message to the user.
        QTest::newRow("add") << false << int(Op::Add) << QStringLiteral("save");
    }

    void writeFailuresChangeNothing()
    {
        QFETCH(bool, itemExists);
        QFETCH(int, failing);
        QFETCH(QString, operation);
        const QByteArray data = json({{QStringLiteral("k"), QStringLiteral("v")}});
        if (itemExists)
            store->setItem(vaultService, allSecrets, Item{QStringLiteral("Vantrel Studio"), data});
        // Loads the vault before the failure is set, so the failure meets the write and not the
        // load.
        QCOMPARE(KeychainVault::get(QStringLiteral("k")), itemExists ? std::optional(QStringLiteral("v")) : std::nullopt);
        store->setFailure(Op(failing), -61);

        expectError([] { KeychainVault::set(QStringLiteral("k"), QStringLiteral("w")); }, -61, operation);
        // The value in memory must not run ahead of the keyring, or the program would go on using
        // a secret that is gone after a restart.
        QCOMPARE(KeychainVault::get(QStringLiteral("k")), itemExists ? std::optional(QStringLiteral("v")) : std::nullopt);
        QVERIFY(!marker(QStringLiteral("k")));

        // Not remembered: the next change tries again.
        store->clearFailure(Op(failing));
        KeychainVault::set(QStringLiteral("k"), QStringLiteral("w"));
        QCOMPARE(KeychainVault::get(QStringLiteral("k")), QStringLiteral("w"));
        QCOMPARE(decoded(store->item(vaultService, allSecrets)->data).value(QStringLiteral("k")), QStringLiteral("w"));
        QVERIFY(marker(QStringLiteral("k")));
    }

    void addMeetingANewItemUpdatesAgain()
    {
        store->setItem(vaultService, allSecrets, Item{QStringLiteral("Other"), json({})});
        // Remembers an empty vault, so the next change goes straight to writing.
        QCOMPARE(KeychainVault::get(QStringLiteral("k")), std::nullopt);
        // The update misses the item, which another process adds before our add.
        store->setFailure(Op::Update, SecretStore::ItemNotFound, vaultService, 1);

        KeychainVault::set(QStringLiteral("k"), QStringLiteral("v"));
        // The first Update misses, the Add finds the item already there, and the second Update
        // succeeds: one Add, two Updates. The label "Other" is replaced along with the data.
        QCOMPARE(store->calls(Op::Add), 1);
        QCOMPARE(store->calls(Op::Update), 2);
        QCOMPARE(store->item(vaultService, allSecrets),
                 (Item{QStringLiteral("Vantrel Studio"), json({{QStringLiteral("k"), QStringLiteral("v")}})}));

        // When that second update fails too, the failure is the update's, and nothing changes.
        store->setFailure(Op::Update, SecretStore::ItemNotFound, vaultService, 2);
        expectError([] { KeychainVault::set(QStringLiteral("k"), QStringLiteral("w")); }, SecretStore::ItemNotFound,
                    QStringLiteral("update"));
        QCOMPARE(store->calls(Op::Add), 2);
        QCOMPARE(KeychainVault::get(QStringLiteral("k")), QStringLiteral("v"));
    }

    void legacyItemIsMigrated()
    {
        store->setItem(providerService, QStringLiteral("llmAPIKey"), Item{QString(), QByteArray("sk-legacy")});
        const QString name = QStringLiteral("provider.llmAPIKey");

        // The service and account say where the legacy item lies. Its raw bytes become the string
        // stored under the vault name.
        QCOMPARE(KeychainVault::get(name, providerService, QStringLiteral("llmAPIKey")), QStringLiteral("sk-legacy"));
        QCOMPARE(store->item(providerService, QStringLiteral("llmAPIKey")), std::nullopt);
        QCOMPARE(decoded(store->item(vaultService, allSecrets)->data), (QMap<QString, QString>{{name, QStringLiteral("sk-legacy")}}));
        QVERIFY(marker(name));

        store->resetCalls();
        QCOMPARE(KeychainVault::get(name, providerService, QStringLiteral("llmAPIKey")), QStringLiteral("sk-legacy"));
        // The value now comes from the vault in memory, so neither item is looked up.
        QCOMPARE(store->calls(Op::Find), 0);
    }

    void legacyLookupHappensOnce()
    {
        const QString name = QStringLiteral("community.current-session");
        const QString legacy = QStringLiteral("local.quorvallent.community-session");
        QCOMPARE(KeychainVault::get(name, legacy, QStringLiteral("current-session")), std::nullopt);
        // A miss is settled too: the marker records that the lookup was done, not that a value was
        // found.
        QVERIFY(marker(name));
        const int finds = store->calls(Op::Find);

        // An older item appearing later is never consulted again.
        store->setItem(legacy, QStringLiteral("current-session"), Item{QString(), QByteArray("{}")});
        QCOMPARE(KeychainVault::get(name, legacy, QStringLiteral("current-session")), std::nullopt);
        QCOMPARE(store->calls(Op::Find), finds);
    }

    void markerSkipsTheLegacyItem()
    {
        store->setItem(providerService, QStringLiteral("rerankAPIKey"), Item{QString(), QByteArray("old")});
        // Stands for a migration done by an earlier run of the program.
        setMarker(QStringLiteral("provider.rerankAPIKey"));

        QCOMPARE(KeychainVault::get(QStringLiteral("provider.rerankAPIKey"), providerService, QStringLiteral("rerankAPIKey")),
                 std::nullopt);
        // The marked item is neither read into the vault nor deleted.
        QVERIFY(store->item(providerService, QStringLiteral("rerankAPIKey")));
        // Without an older item's names the marker is not consulted at all.
        QCOMPARE(KeychainVault::get(QStringLiteral("provider.rerankAPIKey")), std::nullopt);
    }

    void legacyItemNotUtf8()
    {
        // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. The keyring read
        // itself succeeded, so the error carries status 0.
        store->setItem(providerService, QStringLiteral("llmAPIKey"), Item{QString(), QByteArray("\xc3\x28")});
        const QString name = QStringLiteral("provider.llmAPIKey");
        for (int round = 0; round < 2; ++round)
            expectError([&] { KeychainVault::get(name, providerService, QStringLiteral("llmAPIKey")); }, 0,
                        QStringLiteral("read a legacy item from"));
        // Unmarked and still in place, the item stays available to a later attempt.
        QVERIFY(!marker(name));
        QVERIFY(store->item(providerService, QStringLiteral("llmAPIKey")));
    }

    void legacyFailuresAreNotRemembered()
    {
        const QString name = QStringLiteral("provider.llmAPIKey");
        store->setItem(providerService, QStringLiteral("llmAPIKey"), Item{QString(), QByteArray("sk")});
        // With the vault in memory, the failures below can only come from the legacy lookup and
        // the write that follows it.
        QCOMPARE(KeychainVault::get(QStringLiteral("other")), std::nullopt); // loads the (empty) vault
        store->setFailure(Op::Find, SecretStore::KeyringUnavailable, providerService);
        expectError([&] { KeychainVault::get(name, providerService, QStringLiteral("llmAPIKey")); },
                    SecretStore::KeyringUnavailable, QStringLiteral("read a legacy item from"));
        store->clearFailure(Op::Find);

        // The move into the vault fails: the older item stays for the next try.
        store->setFailure(Op::Add, SecretStore::KeyringUnavailable);
        // The vault has no item yet, so carrying the secret over needs an Add, and that is the
        // step reported.
        expectError([&] { KeychainVault::get(name, providerService, QStringLiteral("llmAPIKey")); },
                    SecretStore::KeyringUnavailable, QStringLiteral("save"));
        // The older item may go only after the vault has been written; deleting it earlier would
        // lose the secret here.
        QVERIFY(store->item(providerService, QStringLiteral("llmAPIKey")));
        QVERIFY(!marker(name));
        store->clearFailure(Op::Add);

        QCOMPARE(KeychainVault::get(name, providerService, QStringLiteral("llmAPIKey")), QStringLiteral("sk"));
        QCOMPARE(store->item(providerService, QStringLiteral("llmAPIKey")), std::nullopt);
    }

    void failedLegacyDeletionIsIgnored()
    {
        store->setItem(providerService, QStringLiteral("embedAPIKey"), Item{QString(), QByteArray("e")});
        // By the time the removal fails, the secret is in the vault. The lookup still succeeds,
        // and the marker keeps the leftover item from being read again.
        store->setFailure(Op::Remove, SecretStore::KeyringUnavailable);
        const QString name = QStringLiteral("provider.embedAPIKey");
        QCOMPARE(KeychainVault::get(name, providerService, QStringLiteral("embedAPIKey")), QStringLiteral("e"));
        QVERIFY(marker(name));
        KeychainVault::deleteLegacy(providerService, QStringLiteral("embedAPIKey")); // never throws
    }

    // What a prefetch read is not read again by the calls after it.
    void prefetchServesLaterCalls()
    {
        // The three accounts cover the three cases: "a" is in the vault, "b" only in a legacy
        // item, and "c" nowhere.
        store->setItem(vaultService, allSecrets, Item{QString(), json({{QStringLiteral("provider.a"), QStringLiteral("A")}})});
        store->setItem(providerService, QStringLiteral("b"), Item{QString(), QByteArray("B")});
        KeychainVault::prefetch(providerLookups({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        KeychainVault::waitForPrefetch();
        QCOMPARE(store->item(providerService, QStringLiteral("b")), std::nullopt); // carried into the vault
        QVERIFY(marker(QStringLiteral("provider.c")));

        store->resetCalls();
        for (const auto &[name, value] : {std::pair{QStringLiteral("a"), std::optional<QString>(QStringLiteral("A"))},
                                          std::pair{QStringLiteral("b"), std::optional<QString>(QStringLiteral("B"))},
                                          std::pair{QStringLiteral("c"), std::optional<QString>()}})
            QCOMPARE(KeychainVault::get(QStringLiteral("provider.") + name, providerService, name), value);
        // Even the missing "c" costs no Find, as the prefetch settled it.
        QCOMPARE(store->calls(Op::Find), 0);
    }

    // With no older item at all, one question settles every name.
    void prefetchWithoutOlderItemsLooksForNone()
    {
        const QStringList accounts{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        KeychainVault::prefetch(providerLookups(accounts));
        KeychainVault::waitForPrefetch();
        // Looking for each account separately would make four Finds.
        QCOMPARE(store->calls(Op::Find), 1); // the vault item
        for (const QString &account : accounts)
            QVERIFY(marker(QStringLiteral("provider.") + account));
    }

    // Whoever waits for the secrets does not wait for the markers to reach the
    // disk; they are known meanwhile, and are on disk once the prefetch ends.
    void prefetchReleasesWaitersBeforeWritingMarkers()
    {
        const auto gate = std::make_shared<SettingsGate>();
        const QString path = settingsPath();
        // Replaces the factory from init, so settings written by the prefetch stop at the gate.
        KeychainVault::setSettingsFactory([path, gate] { return std::make_unique<GatedSettings>(path, gate); });
        const auto openGate = [gate] {
            std::lock_guard guard(gate->lock);
            gate->open = true;
            gate->changed.notify_all();
        };
        // This also runs when the test succeeds, where opening an open gate changes nothing.
        auto failing = qScopeGuard(openGate); // a failed check must not leave the prefetch waiting
        int calls = 0;
        QObject context;
        KeychainVault::prefetch(providerLookups({QStringLiteral("a"), QStringLiteral("b")}));
        KeychainVault::whenPrefetched(&context, [&calls] { ++calls; });
        // Spins the event loop until the callback arrives. It has to come while the gate is still
        // shut, or this times out.
        QTRY_COMPARE(calls, 1);

        store->resetCalls();
        QCOMPARE(KeychainVault::get(QStringLiteral("provider.a"), providerService, QStringLiteral("a")), std::nullopt);
        QCOMPARE(store->calls(Op::Find), 0); // known before its marker is written out
        // The directory is new and the markers are still held, so the settings file does not exist
        // yet.
        QVERIFY(!QFile::exists(path));
        openGate();
        // Returns only when the markers are written, which makes the file ready to read.
        KeychainVault::waitForPrefetch();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read as plain bytes, because a QSettings object could answer from data shared in memory.
        const QByteArray written = file.readAll();
        QVERIFY2(written.contains("migrated.provider.a=true") && written.contains("migrated.provider.b=true"),
                 written.constData());
    }

    // Held markers are known in memory and written once the last hold goes.
    void heldMarkersAreWrittenOnRelease()
    {
        // Holds are counted, so two of them need two releases.
        KeychainVault::holdMarkerWrites();
        KeychainVault::holdMarkerWrites();
        auto released = qScopeGuard([] { // a failed check must not leave the prefetch waiting
            KeychainVault::releaseMarkerWrites();
            KeychainVault::releaseMarkerWrites();
        });
        int calls = 0;
        QObject context;
        KeychainVault::prefetch(providerLookups({QStringLiteral("a")}));
        KeychainVault::whenPrefetched(&context, [&calls] { ++calls; });
        // Callers waiting for the secrets are let go although the markers are still held back.
        QTRY_COMPARE(calls, 1);
        store->resetCalls();
        QCOMPARE(KeychainVault::get(QStringLiteral("provider.a"), providerService, QStringLiteral("a")), std::nullopt);
        QCOMPARE(store->calls(Op::Find), 0);
        QVERIFY(!marker(QStringLiteral("provider.a")));

        KeychainVault::releaseMarkerWrites();
        QVERIFY(!marker(QStringLiteral("provider.a"))); // one hold is left
        KeychainVault::releaseMarkerWrites();
        // Both holds are gone by now; the guard would release two more.
        released.dismiss();
        // Waiting is possible only after the last release, since the prefetch does not end while
        // its markers are held.
        KeychainVault::waitForPrefetch();
        QVERIFY(marker(QStringLiteral("provider.a")));
    }

    // A keyring that cannot be read: the caller that needs a secret meets the failure.
    void prefetchLeavesFailuresToTheCaller()
    {
        store->setFailure(Op::Find, SecretStore::KeyringUnavailable);
        KeychainVault::prefetch(providerLookups({QStringLiteral("a")}));
        KeychainVault::waitForPrefetch();
        // Without a marker the legacy item is still looked for once the keyring can be read.
        QVERIFY(!marker(QStringLiteral("provider.a")));
        // The prefetch keeps the error to itself, and the first call that needs the secret throws
        // it.
        expectError([] { KeychainVault::get(QStringLiteral("provider.a"), providerService, QStringLiteral("a")); },
                    SecretStore::KeyringUnavailable, QStringLiteral("read"));
    }

    void whenPrefetchedWaitsForTheReads()
    {
        // Wraps the usual store and holds its reads until open() is called, which keeps the
        // prefetch unfinished for as long as the test needs.
        const auto gated = std::make_shared<GatedSecretStore>(store);
        KeychainVault::setStore(gated);
        int calls = 0;
        int goneCalls = 0;
        QObject context;
        auto gone = std::make_unique<QObject>();
        KeychainVault::prefetch(providerLookups({QStringLiteral("a")}));
        KeychainVault::whenPrefetched(&context, [&calls] { ++calls; });
        KeychainVault::whenPrefetched(gone.get(), [&goneCalls] { ++goneCalls; });
        // The context object dies while its callback is waiting, so that callback must be dropped.
        gone.reset();
        // Gives a callback delivered too early the chance to show itself.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);

        gated->open();
        KeychainVault::waitForPrefetch();
        // Made at once when asked for, not again from the event loop.
        KeychainVault::runPrefetchWaiters();
        QCOMPARE(calls, 1);
        // The end of the prefetch may have left an event in the queue. It must find no waiter left
        // to call.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        QCOMPARE(goneCalls, 0);

        // With no prefetch running the call is made at once.
        KeychainVault::whenPrefetched(&context, [&calls] { ++calls; });
        // Checked without running the event loop, so the call was made inside whenPrefetched
        // itself.
        QCOMPARE(calls, 2);
    }

    void whenPrefetchedFromTheEventLoop()
    {
        const auto gated = std::make_shared<GatedSecretStore>(store);
        KeychainVault::setStore(gated);
        int calls = 0;
        QObject context;
        KeychainVault::prefetch(providerLookups({QStringLiteral("a")}));
        KeychainVault::whenPrefetched(&context, [&calls] { ++calls; });
        gated->open();
        // Nothing asks for the waiters to be run here, so the call has to arrive through the event
        // loop that this macro spins.
        QTRY_COMPARE(calls, 1);
    }

    void noStoreInstalledMeansUnavailable()
    {
        // Without a store the vault reports the same status as an unreachable keyring, so callers
        // need no separate case.
        KeychainVault::setStore(nullptr);
        expectError([] { KeychainVault::get(QStringLiteral("a")); }, SecretStore::KeyringUnavailable,
                    QStringLiteral("read"));
    }

    void concurrentChangesAllLand()
    {
        constexpr int threads = 6;
        constexpr int perThread = 15;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // `t` is copied, because the loop goes on changing it while the threads run.
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i) {
                    // The names run from "t0.0" to "t5.14", 90 in all, and no two threads share
                    // one.
                    const QString name = QStringLiteral("t%1.%2").arg(t).arg(i);
                    KeychainVault::set(name, name);
                    (void)KeychainVault::get(name);
                }
            });
        }
        for (auto &worker : workers)
            worker.join();
        const auto stored = decoded(store->item(vaultService, allSecrets)->data);
        // Each change writes the whole object again. If two threads could start from the same old
        // map, one would wipe out the other's name and fewer than 90 would be left.
        QCOMPARE(stored.size(), threads * perThread);
        // The threads race for the first load as well, yet the item is read once.
        QCOMPARE(store->calls(Op::Find), 1);
    }
};

// Creates a QCoreApplication, which the prefetch callbacks need for their event loop and
// GatedSettings for finding the main thread.
QTEST_GUILESS_MAIN(KeychainVaultTest)
#include "tst_KeychainVault.moc"
