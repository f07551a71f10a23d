#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QMap>

#include <mutex>
#include <optional>
#include <utility>

// A secret store held in memory, for tests: items can be seeded and inspected,
// calls are counted, and any operation can be made to fail with a given status.
class InMemorySecretStore final : public SecretStore
{
public:
    enum class Operation { Find, Add, Update, Remove };

    struct Item
    {
        QString label;
        QByteArray data;
        friend bool operator==(const Item &, const Item &) = default;
    };

    Status find(const QString &service, const QString &account, QByteArray *data) override;
    Status add(const QString &service, const QString &account, const QString &label,
               const QByteArray &data) override;
    Status update(const QString &service, const QString &account, const Changes &changes) override;
    Status remove(const QString &service, const QString &account) override;
    std::optional<bool> hasItems(const QString &service) override;

    // Later calls of `operation` fail with `status` (and change nothing): the next
    // `times` calls, or all of them until clearFailure when `times` is negative;
    // `forService` limits that to calls for one service.
    void setFailure(Operation operation, Status status, const QString &forService = {}, int times = -1);
    void clearFailure(Operation operation);

    void setItem(const QString &service, const QString &account, const Item &item);
    std::optional<Item> item(const QString &service, const QString &account) const;
    int itemCount() const;

    int calls(Operation operation) const;
    void resetCalls();

private:
    using Key = std::pair<QString, QString>;
    struct Failure
    {
        Status status;
        QString service;
        int remaining;
    };

    std::optional<Status> failureLocked(Operation operation, const QString &service);

    mutable std::mutex m_mutex;
    QMap<Key, Item> m_items;
    QHash<int, Failure> m_failures;
    QHash<int, int> m_calls;
};
