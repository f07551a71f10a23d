#pragma once

#include "platform/SecretStore.h"

#include <mutex>

// Items of the desktop's Secret Service (through libsecret's synchronous calls),
// identified by the attributes "service" and "account". Never falls back to
// anything stored in the clear: when there is no session bus, no Secret Service
// or the keyring stays locked, every call reports KeyringUnavailable.
class KeyringSecretStore final : public SecretStore
{
public:
    Status find(const QString &service, const QString &account, QByteArray *data) override;
    Status add(const QString &service, const QString &account, const QString &label,
               const QByteArray &data) override;
    Status update(const QString &service, const QString &account, const Changes &changes) override;
    Status remove(const QString &service, const QString &account) override;
    std::optional<bool> hasItems(const QString &service) override;

private:
    std::mutex m_mutex; // libsecret's synchronous calls are kept one at a time
};
