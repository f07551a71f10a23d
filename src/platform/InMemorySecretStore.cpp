/*
 * Keeps secrets in a map keyed by service and account, with call counts and injected failures
 * beside it, all guarded by one mutex. find(), add(), update() and remove() each take the lock,
 * count the call and then ask failureLocked() before they touch an item, so an injected failure
 * changes no data. setItem(), item() and itemCount() reach the map directly, without counting or
 * failing.
 */
#include "platform/InMemorySecretStore.h"

// The caller must already hold the mutex. A failure set for one service ignores calls for others
// and is not used up by them; an empty service matches each call.
std::optional<SecretStore::Status> InMemorySecretStore::failureLocked(Operation operation, const QString &service)
{
    const auto it = m_failures.find(int(operation));
    if (it == m_failures.end())
        return std::nullopt;
    if (!it->service.isEmpty() && it->service != service)
        return std::nullopt;
    // Copied first, because erasing the entry invalidates the iterator.
    const Status status = it->status;
    // With 2 remaining, two matching calls fail and the third goes through. A negative count is
    // never decremented, so that failure lasts until it is cleared or replaced.
    if (it->remaining > 0 && --it->remaining == 0)
        m_failures.erase(it);
    return status;
}

SecretStore::Status InMemorySecretStore::find(const QString &service, const QString &account, QByteArray *data)
{
    std::lock_guard guard(m_mutex);
    ++m_calls[int(Operation::Find)];
    if (const auto failure = failureLocked(Operation::Find, service))
        return *failure;
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return ItemNotFound;
    // A null `data` makes this a pure existence check.
    if (data)
        *data = it->data;
    return Success;
}

SecretStore::Status InMemorySecretStore::add(const QString &service, const QString &account,
                                             const QString &label, const QByteArray &data)
{
    std::lock_guard guard(m_mutex);
    ++m_calls[int(Operation::Add)];
    if (const auto failure = failureLocked(Operation::Add, service))
        return *failure;
    // An existing item is left untouched, whereas setItem() overwrites it.
    if (m_items.contains({service, account}))
        return DuplicateItem;
    m_items.insert({service, account}, Item{label, data});
    return Success;
}

SecretStore::Status InMemorySecretStore::update(const QString &service, const QString &account,
                                                const Changes &changes)
{
    std::lock_guard guard(m_mutex);
    ++m_calls[int(Operation::Update)];
    if (const auto failure = failureLocked(Operation::Update, service))
        return *failure;
    const Key key{service, account};
    const auto it = m_items.constFind(key);
    if (it == m_items.constEnd())
        return ItemNotFound;
    // Works on a copy, so fields absent from `changes` keep their values.
    Item item = *it;
    if (changes.label)
        item.label = *changes.label;
    if (changes.data)
        item.data = *changes.data;
    Key target = key;
    // Naming the current service is not a move; without this test the item would collide with
    // itself and report a duplicate.
    if (changes.service && *changes.service != service) {
        target.first = *changes.service;
        // Checked before the old entry is removed, so a refused move loses nothing.
        if (m_items.contains(target))
            return DuplicateItem;
        m_items.remove(key);
    }
    m_items.insert(target, item);
    return Success;
}

SecretStore::Status InMemorySecretStore::remove(const QString &service, const QString &account)
{
    std::lock_guard guard(m_mutex);
    ++m_calls[int(Operation::Remove)];
    if (const auto failure = failureLocked(Operation::Remove, service))
        return *failure;
    return m_items.remove({service, account}) > 0 ? Success : ItemNotFound;
}

// Not counted as a find; a failing find makes it unable to tell.
std::optional<bool> InMemorySecretStore::hasItems(const QString &service)
{
    std::lock_guard guard(m_mutex);
    // Read directly instead of through failureLocked(), so that asking does not use up a limited
    // failure.
    const auto failure = m_failures.constFind(int(Operation::Find));
    if (failure != m_failures.cend() && (failure->service.isEmpty() || failure->service == service))
        return std::nullopt;
    for (auto it = m_items.keyBegin(); it != m_items.keyEnd(); ++it) {
        if (it->first == service)
            return true;
    }
    return false;
}

void InMemorySecretStore::setFailure(Operation operation, Status status, const QString &forService, int times)
{
    std::lock_guard guard(m_mutex);
    // Each operation holds one failure at a time, so a new one replaces the last even when it is
    // for another service.
    if (times == 0)
        m_failures.remove(int(operation));
    else
        m_failures.insert(int(operation), Failure{status, forService, times});
}

void InMemorySecretStore::clearFailure(Operation operation)
{
    std::lock_guard guard(m_mutex);
    m_failures.remove(int(operation));
}

void InMemorySecretStore::setItem(const QString &service, const QString &account, const Item &item)
{
    std::lock_guard guard(m_mutex);
    m_items.insert({service, account}, item);
}

std::optional<InMemorySecretStore::Item> InMemorySecretStore::item(const QString &service,
                                                                   const QString &account) const
{
    std::lock_guard guard(m_mutex);
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return std::nullopt;
    return *it;
}

int InMemorySecretStore::itemCount() const
{
    std::lock_guard guard(m_mutex);
    return int(m_items.size());
}

int InMemorySecretStore::calls(Operation operation) const
{
    std::lock_guard guard(m_mutex);
    // An operation that was not called since the last reset has no entry and reads as 0.
    return m_calls.value(int(operation));
}

void InMemorySecretStore::resetCalls()
{
    std::lock_guard guard(m_mutex);
    // Items and pending failures stay as they are.
    m_calls.clear();
}
