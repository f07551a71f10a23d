/*
 * Holds the provider API keys in memory, backed by the system keyring, with the settings store as
 * an older plaintext source. Each model role has two slots, a plain one and a ".gemini" one,
 * picked by the role's current API or mode; the rerank key has one. Readers and setters call
 * ensureProviderSecrets() first, and loadProviderSecrets() fills the memory copies once, moving
 * plaintext keys into the keyring on the way. Saving updates memory first, then the keyring, and
 * erases the plaintext only once the keyring has accepted the change. Keyring errors end up in the
 * storage warning instead of reaching the caller.
 */
#include "client/AppSettings.h"
#include "client/ObservableProperty.h"

#include "client/KeychainVault.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

// The vault entries of the provider keys: "provider." + storage name.
struct ProviderSecretKeychain
{
    static void write(const QString &value, const QString &account)
    {
        KeychainVault::set(AppSettings::providerSecretPrefix + account, value);
    }
    // Removal goes through the same set() call, with no value in place of the key.
    static void remove(const QString &account) { KeychainVault::set(AppSettings::providerSecretPrefix + account, std::nullopt); }
};

// "llmAPIKey" with "gemini" gives "llmAPIKey.gemini"; with "openai" or "anthropic" it gives
// "llmAPIKey", so those two share a key.
QString storageName(const QString &name, const QString &selector)
{
    return selector == "gemini"_L1 ? name + ".gemini"_L1 : name;
}

QString saveWarning(const QString &description)
{
    return u"Could not securely save provider API keys in the system keyring. The current value remains in memory "
           u"for this launch, but may not persist. Resolve the system keyring access and save the key again. ("_s
           + description + u")"_s;
}

QString migrationWarning(const QList<QString> &failures)
{
    return u"Some existing provider keys could not yet be moved into the system keyring. They were preserved to "
           u"avoid data loss. Open Settings after resolving the system keyring access and re-enter any affected key "
           u"to complete the migration.\n"_s
           + failures.join(u'\n');
}

// These strings are stored names, used in the settings store and, after the prefix, in the
// keyring. Changing one would leave keys already saved under the old name unfound.
const QString llmKey = u"llmAPIKey"_s;
const QString flowKey = u"flowLLMAPIKey"_s;
const QString contextKey = u"contextLLMAPIKey"_s;
const QString trimmerKey = u"trimmerLLMAPIKey"_s;
const QString embedKey = u"embedAPIKey"_s;
const QString rerankKey = u"rerankAPIKey"_s;

} // namespace

// ---- Reading and writing ----

QString AppSettings::modelAPIKey(const QString &name, const QString &selector) const
{
    ensureProviderSecrets();
    // A slot that holds nothing reads as an empty string.
    return m_modelAPIKeys.value(storageName(name, selector));
}

QString AppSettings::rerankAPIKey() const
{
    ensureProviderSecrets();
    return m_rerankAPIKey;
}

const std::optional<QString> &AppSettings::providerSecretStorageWarning() const
{
    // Loading comes first because moving the old keys may itself set the warning.
    ensureProviderSecrets();
    return m_providerSecretStorageWarning;
}

void AppSettings::setModelAPIKey(const QString &name, const QString &selector, const QString &value)
{
    ensureProviderSecrets();
    const QString storage = storageName(name, selector);
    // Memory is updated before the keyring is tried, so the key works in this session even when
    // saving fails. It is kept as typed; saveSecret() trims only what it stores.
    m_modelAPIKeys.insert(storage, value);
    saveSecret(storage, value);
}

// Defines the getter and setter of one role's key. The selector is called on each access, so both
// act on the slot of the API selected at that moment. The setter saves even an unchanged value,
// which lets a key be saved again after a keyring failure, but signals only a real change. The
// signal must be named after the getter plus "Changed".
#define VANTREL_ROLE_KEY(getter, setter, key, selector)                                                         \
    QString AppSettings::getter() const { return modelAPIKey(key, selector()); }                               \
    void AppSettings::setter(const QString &value)                                                              \
    {                                                                                                           \
        const QString before = getter();                                                                        \
        setModelAPIKey(key, selector(), value);                                                                 \
        if (before != value)                                                                                    \
            emit getter##Changed();                                                                             \
    }

VANTREL_ROLE_KEY(llmAPIKey, setLlmAPIKey, llmKey, llmAPI)
VANTREL_ROLE_KEY(flowLLMAPIKey, setFlowLLMAPIKey, flowKey, flowLLMAPI)
VANTREL_ROLE_KEY(contextLLMAPIKey, setContextLLMAPIKey, contextKey, contextLLMAPI)
VANTREL_ROLE_KEY(trimmerLLMAPIKey, setTrimmerLLMAPIKey, trimmerKey, trimmerLLMAPI)
VANTREL_ROLE_KEY(embedAPIKey, setEmbedAPIKey, embedKey, embedMode)

#undef VANTREL_ROLE_KEY

void AppSettings::setRerankAPIKey(const QString &value)
{
    // Without this, the first load could come later and overwrite the new key with the stored one.
    ensureProviderSecrets();
    const bool changed = m_rerankAPIKey != value;
    m_rerankAPIKey = value;
    if (changed)
        emit rerankAPIKeyChanged();
    saveSecret(rerankKey, value);
}

void AppSettings::saveSecret(const QString &name, const QString &value)
{
    // A key of only white space counts as none and deletes the keyring entry.
    const QString trimmed = value.trimmed();
    try {
        if (trimmed.isEmpty())
            ProviderSecretKeychain::remove(name);
        else
            ProviderSecretKeychain::write(trimmed, name);
    } catch (const KeychainVaultError &error) {
        // The key keeps working from memory; any plaintext copy stays.
        setProviderSecretStorageWarning(saveWarning(error.errorDescription()));
        // Returning here skips the removal below, so a plaintext copy outlives a failed save.
        return;
    }
    // Only reached once the keyring has taken the change; erasing earlier could lose the sole
    // stored copy.
    m_store->remove(name);
    // A successful save takes back the warning of an earlier failure.
    setProviderSecretStorageWarning(std::nullopt);
}

void AppSettings::setProviderSecretStorageWarning(const std::optional<QString> &warning)
{
    assignProperty(this, m_providerSecretStorageWarning, warning, &AppSettings::providerSecretStorageWarningChanged);
}

// ---- Loading when first needed ----

void AppSettings::loadProviderSecrets()
{
    if (m_providerSecretsLoaded)
        return;
    // Set before loading, so a call that comes back in while keys load, for example from a handler
    // of the warning signal, returns at once instead of starting over.
    m_providerSecretsLoaded = true;
    // The rerank key has to come first: its loader empties the failure notes, and
    // loadModelAPIKeys() reports them for both and empties them again.
    loadRerankAPIKey();
    loadModelAPIKeys();
}

// Lists 11 entries: the rerank key and two slots for each of five roles. Each uses the same
// account, legacy service and legacy name as the lookup in loadSecret(), so a new key has to be
// added here and in the loaders.
QList<KeychainVault::Lookup> AppSettings::providerSecretLookups()
{
    QList<KeychainVault::Lookup> lookups{{providerSecretPrefix + rerankKey, legacyProviderSecretService, rerankKey}};
    for (const QString &name : {llmKey, flowKey, contextKey, trimmerKey, embedKey}) {
        for (const QString &storage : {name, name + ".gemini"_L1})
            lookups.append({providerSecretPrefix + storage, legacyProviderSecretService, storage});
    }
    return lookups;
}

// Prefers the keyring, then the plaintext copy, then an empty string. A KeychainVaultError is
// noted for the warning and not passed on, so one bad key does not stop the others from loading.
QString AppSettings::loadSecret(const QString &name)
{
    const QString plaintext = readString(name, QString());
    std::optional<QString> stored;
    try {
        stored = KeychainVault::get(providerSecretPrefix + name, legacyProviderSecretService, name);
    } catch (const KeychainVaultError &error) {
        // Only a key kept in the clear is one that could not be moved; without
        // one the keyring's problem is reported once, not per key.
        if (!plaintext.isEmpty())
            m_secretLoadFailures.append(name + ": "_L1 + error.errorDescription());
        else if (!m_secretStoreProblem)
            m_secretStoreProblem = error.errorDescription();
        return plaintext;
    }
    // The keyring wins when both exist, and the leftover plaintext is erased.
    if (stored) {
        if (!plaintext.isEmpty())
            m_store->remove(name);
        return *stored;
    }
    if (plaintext.isEmpty())
        return QString();
    // An older version's plaintext copy: moved as it is, kept when the move fails.
    try {
        // Write before remove: if the write throws, the removal is skipped and the plaintext stays
        // for another try at a later load.
        ProviderSecretKeychain::write(plaintext, name);
        m_store->remove(name);
    } catch (const KeychainVaultError &error) {
        m_secretLoadFailures.append(name + ": "_L1 + error.errorDescription());
    }
    return plaintext;
}

void AppSettings::loadRerankAPIKey()
{
    m_secretLoadFailures.clear();
    m_secretStoreProblem.reset();
    m_rerankAPIKey = loadSecret(rerankKey);
}

void AppSettings::loadModelAPIKeys()
{
    for (const QString &name : {llmKey, flowKey, contextKey, trimmerKey, embedKey}) {
        for (const QString &storage : {name, name + ".gemini"_L1})
            m_modelAPIKeys.insert(storage, loadSecret(storage));
    }
    // Keys that could not be moved outrank a general keyring problem, since they are named one by
    // one and need action from the user.
    if (!m_secretLoadFailures.isEmpty())
        setProviderSecretStorageWarning(migrationWarning(m_secretLoadFailures));
    else if (m_secretStoreProblem)
        setProviderSecretStorageWarning(*m_secretStoreProblem);
    m_secretLoadFailures.clear();
    m_secretStoreProblem.reset();
}
