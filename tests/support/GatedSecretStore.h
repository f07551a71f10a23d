#pragma once

#include "platform/SecretStore.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// A secret store whose finds wait until it is opened, passing every call on to
// another store: it holds the keyring's reads (a prefetch) while a test looks.
class GatedSecretStore final : public SecretStore
{
public:
    explicit GatedSecretStore(std::shared_ptr<SecretStore> inner) : m_inner(std::move(inner)) {}

    Status find(const QString &service, const QString &account, QByteArray *data) override
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_open; });
        guard.unlock();
        return m_inner->find(service, account, data);
    }
    Status add(const QString &service, const QString &account, const QString &label, const QByteArray &data) override
    {
        return m_inner->add(service, account, label, data);
    }
    Status update(const QString &service, const QString &account, const Changes &changes) override
    {
        return m_inner->update(service, account, changes);
    }
    Status remove(const QString &service, const QString &account) override { return m_inner->remove(service, account); }
    std::optional<bool> hasItems(const QString &service) override { return m_inner->hasItems(service); }

    void open()
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::shared_ptr<SecretStore> m_inner;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};
