/*
 * Stores, restores and removes the session, using a settings flag as a guard around the vault.
 * Both write() and clear() raise the flag before touching the vault, so a failure part-way leaves
 * read() returning none rather than an outdated session.
 */
#include "community/CommunitySessionKeychain.h"

#include "client/KeychainVault.h"
#include "community/CommunityErrors.h"
#include "community/CommunityRecordDecoding.h"

#include <QStringDecoder>

#include <mutex>

namespace CommunitySessionKeychain {

namespace {

std::mutex factoryLock;
SettingsFactory &factory()
{
    static SettingsFactory f;
    return f;
}

std::unique_ptr<QSettings> settings()
{
    // Held while the factory runs, so a factory must not call setSettingsFactory(): the mutex is
    // not recursive.
    std::lock_guard guard(factoryLock);
    if (factory())
        return factory()();
    return std::make_unique<QSettings>();
}

void setFlag(bool value)
{
    std::unique_ptr<QSettings> s = settings();
    s->setValue(signedOutFlag, value);
    // Pushes the flag to storage before the caller goes on to the vault.
    s->sync();
}

bool flag()
{
    return settings()->value(signedOutFlag, false).toBool();
}

} // namespace

void setSettingsFactory(SettingsFactory f)
{
    std::lock_guard guard(factoryLock);
    factory() = std::move(f);
}

std::optional<CommunityAuthSession> read()
{
    if (flag())
        return std::nullopt;
    std::optional<QString> text;
    try {
        text = KeychainVault::get(entry, legacyService, legacyAccount);
    } catch (...) {
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    return CommunityRecordDecoding::sessionFromJSON(text->toUtf8());
}

void write(const CommunityAuthSession &session)
{
    setFlag(true);
    const QByteArray bytes = CommunityRecordDecoding::sessionToJSON(session);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Checked after the conversion to QString, which is when the decoding takes place. The flag is
    // still set when this throws.
    if (decoder.hasError())
        throw CommunityKeychainError(SecretStore::ParameterError, QStringLiteral("save"));
    try {
        KeychainVault::set(entry, text);
    } catch (const KeychainVaultError &error) {
        throw CommunityKeychainError(error.status(), error.operation());
    }
    setFlag(false);
}

void clear()
{
    // Stays set afterwards; only a later successful write() lifts it.
    setFlag(true);
    KeychainVault::set(entry, std::nullopt);
    KeychainVault::deleteLegacy(legacyService, legacyAccount);
}

} // namespace CommunitySessionKeychain
