/*
 * Keeps the application's secrets in one keyring item, a JSON object of strings, and works from a
 * cached copy after the first load. A lookup that misses the cache may take the secret over from
 * an older separate item, and a marker in the settings records that a name needs no further search
 * there. A background prefetch can do the loading ahead of time, and get() and set() wait until
 * its secrets are known. Three mutexes divide the shared state: one for the cache and the vault
 * item, one for the installed store and settings factory, one for the prefetch flags and waiters.
 */
#include "client/KeychainVault.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr SecretStore::Status errSuccess = SecretStore::Success;
constexpr SecretStore::Status errItemNotFound = SecretStore::ItemNotFound;
constexpr SecretStore::Status errDuplicateItem = SecretStore::DuplicateItem;

// Stands in until the application installs a real store: nothing is reachable.
class UnavailableStore final : public SecretStore
{
public:
    Status find(const QString &, const QString &, QByteArray *) override { return KeyringUnavailable; }
    Status add(const QString &, const QString &, const QString &, const QByteArray &) override
    {
        return KeyringUnavailable;
    }
    Status update(const QString &, const QString &, const Changes &) override { return KeyringUnavailable; }
    Status remove(const QString &, const QString &) override { return KeyringUnavailable; }
};

struct VaultState
{
    // Unset means not loaded yet; an empty map means loaded with nothing stored, so the keyring is
    // not asked again.
    std::optional<QMap<QString, QString>> cache;
    // Once set, loadLocked() throws this same error on each call without touching the keyring,
    // until resetForTesting() clears the state.
    std::optional<KeychainVaultError> loadError;
    QSet<QString> migrated; // names known to have no older item, whether or not their marker is written yet
};

// The vault lock guards VaultState and every access to the vault item.
std::mutex &vaultLock()
{
    static std::mutex lock;
    return lock;
}

VaultState &state()
{
    static VaultState value;
    return value;
}

// Installation of the store and the settings factory has its own lock, so that
// the older items can be read without holding the vault lock.
struct Configuration
{
    std::mutex lock;
    std::shared_ptr<SecretStore> store;
    KeychainVault::SettingsFactory settingsFactory;
};

Configuration &configuration()
{
    static Configuration value;
    return value;
}

std::shared_ptr<SecretStore> store()
{
    Configuration &config = configuration();
    std::lock_guard guard(config.lock);
    // Also covers setStore() having been given a null pointer, so callers may dereference the
    // result unchecked. They get a shared pointer and keep their store alive even if another one
    // is installed during their call.
    if (!config.store)
        config.store = std::make_shared<UnavailableStore>();
    return config.store;
}

std::unique_ptr<QSettings> settings()
{
    Configuration &config = configuration();
    KeychainVault::SettingsFactory factory;
    {
        std::lock_guard guard(config.lock);
        // Copied out so that the factory runs without the configuration lock, which store() needs
        // as well.
        factory = config.settingsFactory;
    }
    if (factory)
        return factory();
    return std::make_unique<QSettings>();
}

// All or nothing: {"a":"x","b":1} gives no map at all rather than just "a". Dropping "b" here
// would lose it for good at the next save, since persistLocked() rewrites the whole item.
std::optional<QMap<QString, QString>> decodeSecrets(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QMap<QString, QString> secrets;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        secrets.insert(it.key(), it.value().toString());
    }
    return secrets;
}

// The background read of prefetch() and who waits for its end.
struct Prefetch
{
    std::mutex lock;
    // Shared by waits on three different conditions (running, writing, markerHolds), hence
    // notify_all() and a predicate in each wait.
    std::condition_variable finished;
    bool running = false; // the secrets are not known yet
    bool writing = false; // its migration markers are still being written out
    int markerHolds = 0;  // holdMarkerWrites() not yet released
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiters; // main thread only
};

Prefetch &prefetchState()
{
    static Prefetch value;
    return value;
}

// Until the secrets are known; the markers may still be on their way to disk.
void waitForSecrets()
{
    // Must not be called with the vault lock held, nor on the prefetch thread: the worker needs
    // that lock to finish, and only the worker clears the flag after its own lookups.
    Prefetch &prefetch = prefetchState();
    std::unique_lock guard(prefetch.lock);
    prefetch.finished.wait(guard, [&prefetch] { return !prefetch.running; });
}

void runWaiters()
{
    Prefetch &prefetch = prefetchState();
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiters;
    {
        std::lock_guard guard(prefetch.lock);
        // Another prefetch may have started before this queued call ran. The waiters then stay in
        // the list, and the end of that prefetch queues a new call.
        if (prefetch.running)
            return;
        // Taken out of the list first, so the callbacks run without the lock and may call get() or
        // whenPrefetched() themselves.
        waiters.swap(prefetch.waiters);
    }
    for (const auto &[context, done] : waiters) {
        // The pointer turns null when its object is destroyed, so a callback whose context died
        // while waiting is dropped.
        if (context)
            done();
    }
}

} // namespace

// The base class is initialised before the members, so describe() reads the operation before it is
// moved into m_operation.
KeychainVaultError::KeychainVaultError(SecretStore::Status status, QString operation)
    : AppError(describe(status, operation)), m_status(status), m_operation(std::move(operation))
{
}

// The operation has to fit after "Could not" and before the name of the secrets, as "read" or
// "update" do; "read a legacy item from" is worded for that place too.
QString KeychainVaultError::describe(SecretStore::Status status, const QString &operation)
{
    // The status numbers are the vault's own bookkeeping and mean nothing to a
    // user; what to do about an unreachable keyring does.
    if (status == SecretStore::KeyringUnavailable)
        return QStringLiteral("Could not %1 Vantrel Studio secrets: the system keyring (Secret Service) cannot be "
                              "reached or is locked. Start a keyring such as GNOME Keyring or KeePassXC's Secret "
                              "Service, or unlock it, then restart Vantrel Studio.")
            .arg(operation);
    QString message = SecretStore::statusMessage(status);
    if (message.isEmpty())
        message = QStringLiteral("Unknown system keyring error.");
    // Both values go into a single arg() call, so a "%1" inside the message is not taken for a
    // placeholder.
    return QStringLiteral("Could not %1 Vantrel Studio secrets in the system keyring. %2").arg(operation, message);
}

// Call with the vault lock held. The first call settles the outcome for later ones: either the
// cache or loadError is filled, and both are answered from memory. A missing item is not an error
// but an empty set of secrets, provided the older service has none either.
KeychainVault::Secrets KeychainVault::loadLocked()
{
    VaultState &vault = state();
    if (vault.cache)
        return *vault.cache;
    if (vault.loadError)
        throw *vault.loadError;

    const std::shared_ptr<SecretStore> keyring = store();
    QByteArray data;
    SecretStore::Status status = keyring->find(service, account, &data);
    if (status == errItemNotFound) {
        // An earlier version kept the same item under another service: take it over in place.
        SecretStore::Changes rename;
        rename.service = service;
        rename.label = label;
        const SecretStore::Status renamed = keyring->update(olderVaultService, account, rename);
        // A duplicate means an item already exists under the current service, perhaps renamed by
        // another process since the first find(). In both cases the item to use is now under the
        // current names, so it is read again.
        if (renamed == errSuccess || renamed == errDuplicateItem) {
            data.clear();
            status = keyring->find(service, account, &data);
        } else if (renamed == errItemNotFound) {
            vault.cache = Secrets();
            return *vault.cache;
        } else {
            vault.loadError = KeychainVaultError(renamed, QStringLiteral("migrate"));
            throw *vault.loadError;
        }
    }
    if (status == errSuccess) {
        if (auto secrets = decodeSecrets(data)) {
            vault.cache = std::move(*secrets);
            return *vault.cache;
        }
        vault.loadError = KeychainVaultError(SecretStore::DecodeError, QStringLiteral("decode"));
        throw *vault.loadError;
    }
    vault.loadError = KeychainVaultError(status, QStringLiteral("read"));
    throw *vault.loadError;
}

// Writes the complete set, replacing whatever the item held, so the caller must pass all secrets
// and not only the changed one. Throws if nothing could be stored.
void KeychainVault::persistLocked(const Secrets &secrets)
{
    QJsonObject object;
    for (auto it = secrets.constBegin(); it != secrets.constEnd(); ++it) {
        // A lone surrogate has no UTF-8 form: it would be stored altered.
        if (!it.key().isValidUtf16() || !it.value().isValidUtf16())
            throw KeychainVaultError(SecretStore::ParameterError, QStringLiteral("encode"));
        object.insert(it.key(), it.value());
    }
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Compact);

    const std::shared_ptr<SecretStore> keyring = store();
    SecretStore::Changes changes;
    changes.data = data;
    changes.label = label;
    // Update comes first because the item usually exists. On the very first save it reports not
    // found and add() creates it; if add() then meets a duplicate, one more update() decides the
    // result.
    SecretStore::Status status = keyring->update(service, account, changes);
    if (status == errItemNotFound) {
        const SecretStore::Status added = keyring->add(service, account, label, data);
        if (added == errSuccess)
            return;
        if (added != errDuplicateItem)
            throw KeychainVaultError(added, QStringLiteral("save"));
        // Someone added the item meanwhile: update it once more.
        status = keyring->update(service, account, changes);
    }
    if (status != errSuccess)
        throw KeychainVaultError(status, QStringLiteral("update"));
}

// Call with the vault lock held. No value means remove. Loading first also means that a vault
// which could not be read or decoded is never overwritten, because loadLocked() throws before
// anything is saved.
void KeychainVault::setLocked(const QString &key, const std::optional<QString> &value)
{
    const Secrets current = loadLocked();
    Secrets next = current;
    bool changed = false;
    if (!value) {
        changed = next.remove(key) > 0;
    } else {
        const auto it = next.constFind(key);
        // Setting the value already held skips the keyring write, but the name is still marked
        // below.
        if (it == next.constEnd() || *it != *value) {
            next.insert(key, *value);
            changed = true;
        }
    }
    if (changed) {
        // The keyring goes first: if saving throws, the cache still matches what was last stored
        // and the name is not marked.
        persistLocked(next);
        state().cache = std::move(next);
    }
    // Needed after a removal as well: without the marker, the next lookup would miss the cache,
    // find the older item and bring the removed secret back.
    markMigrated(key);
}

void KeychainVault::set(const QString &key, const std::optional<QString> &value)
{
    // Waits before locking, because the prefetch worker takes the vault lock to finish its work.
    waitForSecrets();
    std::lock_guard guard(vaultLock());
    setLocked(key, value);
}

std::optional<QString> KeychainVault::get(const QString &key, const std::optional<QString> &legacyService,
                                          const std::optional<QString> &legacyAccount)
{
    waitForSecrets();
    return lookup(key, legacyService, legacyAccount);
}

// The part of get() without the wait, so that the prefetch worker can use it too; through get() it
// would wait for itself. The vault lock is taken in short stretches and not held while the older
// item is read. It must be free on entry, since the mutex is not recursive.
std::optional<QString> KeychainVault::lookup(const QString &key, const std::optional<QString> &legacyService,
                                             const std::optional<QString> &legacyAccount)
{
    Secrets secrets;
    {
        std::lock_guard guard(vaultLock());
        secrets = loadLocked();
    }
    const auto it = secrets.constFind(key);
    if (it != secrets.constEnd())
        return *it;
    if (!legacyService || !legacyAccount)
        return std::nullopt;
    if (isMigrated(key))
        return std::nullopt;

    const std::optional<QString> legacy = readLegacy(*legacyService, *legacyAccount);
    // Nothing there: the marker spares later lookups of this name the question to the keyring.
    if (!legacy) {
        markMigrated(key);
        return std::nullopt;
    }
    {
        std::lock_guard guard(vaultLock());
        setLocked(key, legacy);
    }
    // Comes only after the secret is in the vault: if setLocked() throws, the older item is still
    // there for another try. The result of the removal is ignored, as the cached secret and the
    // marker already keep lookups away from that item.
    deleteLegacy(*legacyService, *legacyAccount);
    return legacy;
}

std::optional<QString> KeychainVault::readLegacy(const QString &service, const QString &account)
{
    QByteArray data;
    const SecretStore::Status status = store()->find(service, account, &data);
    if (status == errItemNotFound)
        return std::nullopt;
    if (status == errSuccess) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(data);
        if (!decoder.hasError())
            return text;
    }
    throw KeychainVaultError(status, QStringLiteral("read a legacy item from"));
}

void KeychainVault::deleteLegacy(const QString &service, const QString &account)
{
    store()->remove(service, account);
}

// Takes the vault lock itself, so it cannot be called from the functions that expect it held.
// Memory is asked first because a prefetch may know names whose markers are not written yet.
bool KeychainVault::isMigrated(const QString &key)
{
    {
        std::lock_guard guard(vaultLock());
        if (state().migrated.contains(key))
            return true;
    }
    return settings()->value(markerPrefix + key).toBool();
}

// Does not take the vault lock, which lets setLocked() call it while holding it. A marker already
// true is not written again.
void KeychainVault::markMigrated(const QString &key)
{
    const std::unique_ptr<QSettings> defaults = settings();
    if (!defaults->value(markerPrefix + key).toBool())
        defaults->setValue(markerPrefix + key, true);
}

void KeychainVault::prefetch(QList<Lookup> lookups)
{
    Prefetch &prefetch = prefetchState();
    {
        std::lock_guard guard(prefetch.lock);
        // Does nothing while an earlier prefetch is still reading or writing its markers; the new
        // lookups are then dropped, not queued.
        if (prefetch.running || prefetch.writing)
            return;
        // Set before the thread starts, so a get() made right after prefetch() returns already
        // waits for it.
        prefetch.running = true;
        prefetch.writing = true;
    }
    std::thread([lookups = std::move(lookups)] {
        const QStringList migrated = prefetchNow(lookups);
        Prefetch &state = prefetchState();
        {
            std::lock_guard guard(state.lock);
            state.running = false;
            state.finished.notify_all();
            // Queued to the application object's thread, so the callbacks run there and not on
            // this worker under the lock. Without an application object the waiters stay listed
            // until runPrefetchWaiters() is called.
            if (!state.waiters.isEmpty() && QCoreApplication::instance())
                QMetaObject::invokeMethod(QCoreApplication::instance(), runWaiters, Qt::QueuedConnection);
        }
        // Their markers are written only now, so that whoever waited for the
        // secrets (the backend's launch) does not wait for the file as well;
        // until then the names are known in memory.
        if (!migrated.isEmpty()) {
            {
                std::unique_lock guard(state.lock);
                state.finished.wait(guard, [&state] { return state.markerHolds == 0; });
            }
            // The inner scope destroys the settings object before writing is cleared, so
            // waitForPrefetch() does not return while it is in use.
            const std::unique_ptr<QSettings> markers = settings();
            for (const QString &key : migrated)
                markers->setValue(markerPrefix + key, true);
        }
        std::lock_guard guard(state.lock);
        state.writing = false;
        state.finished.notify_all();
    }).detach();
}

// Runs on the worker and returns the names whose markers the caller still has to write. Names that
// go through lookup() are not among them, as lookup() marks them itself.
QStringList KeychainVault::prefetchNow(const QList<Lookup> &lookups)
{
    Secrets secrets;
    try {
        std::lock_guard guard(vaultLock());
        secrets = loadLocked();
    } catch (const KeychainVaultError &) {
        return {}; // met again, and reported, by whoever needs a secret
    }
    // Names still to be looked for in older items, by the older items' service.
    QMap<QString, QList<Lookup>> pending;
    {
        const std::unique_ptr<QSettings> markers = settings();
        for (const Lookup &item : lookups) {
            // Left out are names the vault already holds, names without an older service and names
            // already marked.
            if (!secrets.contains(item.key) && !item.legacyService.isEmpty()
                && !markers->value(markerPrefix + item.key).toBool())
                pending[item.legacyService].append(item);
        }
    }
    QStringList migrated;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        // Usually there are no older items at all: one question settles every name.
        if (store()->hasItems(it.key()) == false) {
            // Recorded in memory before running is cleared, so a get() released by the end of the
            // prefetch does not ask the keyring for these names again.
            std::lock_guard guard(vaultLock());
            for (const Lookup &item : it.value()) {
                state().migrated.insert(item.key);
                migrated.append(item.key);
            }
            continue;
        }
        for (const Lookup &item : it.value()) {
            // Caught per name, so one unreadable item does not stop the others from being taken
            // over.
            try {
                lookup(item.key, item.legacyService, item.legacyAccount);
            } catch (const KeychainVaultError &) {
                // Left for whoever needs the secret.
            }
        }
    }
    return migrated;
}

void KeychainVault::whenPrefetched(QObject *context, std::function<void()> done)
{
    Prefetch &prefetch = prefetchState();
    {
        std::lock_guard guard(prefetch.lock);
        // Tested and appended under the lock with which the worker clears running: a callback is
        // either listed before the worker looks at the list or called directly below.
        if (prefetch.running) {
            prefetch.waiters.append({QPointer<QObject>(context), std::move(done)});
            return;
        }
    }
    done();
}

void KeychainVault::runPrefetchWaiters()
{
    runWaiters();
}

// Holds are counted, so the markers wait until each hold has been released. A hold taken after the
// worker has passed its wait no longer delays that run.
void KeychainVault::holdMarkerWrites()
{
    Prefetch &prefetch = prefetchState();
    std::lock_guard guard(prefetch.lock);
    ++prefetch.markerHolds;
}

void KeychainVault::releaseMarkerWrites()
{
    Prefetch &prefetch = prefetchState();
    std::lock_guard guard(prefetch.lock);
    // A release without a matching hold leaves the count at zero, so it cannot cancel a later
    // hold.
    if (prefetch.markerHolds > 0)
        --prefetch.markerHolds;
    prefetch.finished.notify_all();
}

// Waits for the markers too, unlike waitForSecrets(). A thread that holds marker writes must
// release them before calling this, or it may wait for itself.
void KeychainVault::waitForPrefetch()
{
    Prefetch &prefetch = prefetchState();
    std::unique_lock guard(prefetch.lock);
    prefetch.finished.wait(guard, [&prefetch] { return !prefetch.running && !prefetch.writing; });
}

void KeychainVault::setStore(std::shared_ptr<SecretStore> store)
{
    // Lets a running prefetch finish with the store it began with. The cache and a remembered load
    // error are left as they are.
    waitForPrefetch();
    Configuration &config = configuration();
    std::lock_guard guard(config.lock);
    config.store = std::move(store);
}

void KeychainVault::setSettingsFactory(SettingsFactory factory)
{
    waitForPrefetch();
    Configuration &config = configuration();
    std::lock_guard guard(config.lock);
    config.settingsFactory = std::move(factory);
}

// Forgets the cache, the load error and the names known in memory. The store, the settings factory
// and markers already written stay.
void KeychainVault::resetForTesting()
{
    waitForPrefetch();
    std::lock_guard guard(vaultLock());
    state() = VaultState();
}
