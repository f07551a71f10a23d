#pragma once

#include "client/AppError.h"
#include "platform/SecretStore.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QSettings;

// A failed access to the vault's keyring item: the store's status and what was attempted.
class KeychainVaultError : public AppError
{
public:
    KeychainVaultError(SecretStore::Status status, QString operation);

    SecretStore::Status status() const noexcept { return m_status; }
    const QString &operation() const noexcept { return m_operation; }
    QString errorDescription() const { return message(); }

    static QString describe(SecretStore::Status status, const QString &operation);

private:
    SecretStore::Status m_status;
    QString m_operation;
};

// The process-wide secret store: every secret lives in one keyring item whose
// data is a JSON object from secret name to value. The item is read once and
// kept in memory; every change rewrites the whole item; one lock serialises all
// access to it. Older storage (an earlier vault item, per-secret items) is
// carried forward on first use. Callable from any thread.
class KeychainVault
{
public:
    KeychainVault() = delete;

    static inline const QString service = QStringLiteral("studio.vantrel.vault");
    static inline const QString account = QStringLiteral("all-secrets");
    static inline const QString label = QStringLiteral("Vantrel Studio");
    static inline const QString olderVaultService = QStringLiteral("local.quorvallent.vault");
    static inline const QString markerPrefix = QStringLiteral("keychainVault.migrated.");

    // The secret, or nothing. With an older item's service and account, a name
    // not in the vault is looked up there once and moved into the vault.
    static std::optional<QString> get(const QString &key, const std::optional<QString> &legacyService = std::nullopt,
                                      const std::optional<QString> &legacyAccount = std::nullopt);
    // A value stores or replaces the secret; no value removes it.
    static void set(const QString &key, const std::optional<QString> &value);
    // Deletes one older per-secret item; never fails.
    static void deleteLegacy(const QString &service, const QString &account);

    // A secret as get() asks for it: its name and the older item it may still be in.
    struct Lookup
    {
        QString key;
        QString legacyService;
        QString legacyAccount;
    };
    // Reads the vault, and the older items not yet carried into it, on a
    // background thread, so that later calls find them in memory instead of
    // waiting for the keyring on the caller's thread. Failures are left for
    // those calls to meet. Every other call waits until the reads are done.
    static void prefetch(QList<Lookup> lookups);
    // Calls `done` on the main thread once no prefetch is running: at once when
    // none is, otherwise from the event loop (not at all if `context` is gone by then).
    static void whenPrefetched(QObject *context, std::function<void()> done);
    // Blocks until no prefetch is running, its markers written out.
    static void waitForPrefetch();
    // Makes, now, the calls waiting for a prefetch that has finished, rather
    // than when the event loop gets to them (main thread).
    static void runPrefetchWaiters();
    // While held (counted), a prefetch writes no migration markers: whoever
    // reads the settings file meanwhile, such as the backend's launch, would
    // wait for the write. Every hold is released, or waitForPrefetch() waits.
    static void holdMarkerWrites();
    static void releaseMarkerWrites();

    // The keyring behind the vault; until one is installed every access fails as
    // with an unavailable keyring.
    static void setStore(std::shared_ptr<SecretStore> store);
    // Where the migration markers are kept; by default a QSettings() of the application.
    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;
    static void setSettingsFactory(SettingsFactory factory);
    // Forgets the cached content and a remembered load failure (tests only).
    static void resetForTesting();

private:
    using Secrets = QMap<QString, QString>;

    // Returns the names found to have no older item, whose markers are still to be written.
    static QStringList prefetchNow(const QList<Lookup> &lookups);
    static std::optional<QString> lookup(const QString &key, const std::optional<QString> &legacyService,
                                         const std::optional<QString> &legacyAccount);
    static Secrets loadLocked();
    static void persistLocked(const Secrets &secrets);
    static void setLocked(const QString &key, const std::optional<QString> &value);
    static std::optional<QString> readLegacy(const QString &service, const QString &account);
    static bool isMigrated(const QString &key);
    static void markMigrated(const QString &key);
};
