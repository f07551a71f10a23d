#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// A store of generic-password items, each identified by a service and an
// account, with a label and opaque data. Every call is synchronous and reports
// a status code; 0 is success. The codes below keep the numbers the vault's
// logic and its error texts are written against.
//
// Header-only on purpose: the client library uses the interface without
// linking the platform library that holds the implementations.
class SecretStore
{
public:
    using Status = std::int32_t;

    static constexpr Status Success = 0;
    static constexpr Status ParameterError = -50;
    static constexpr Status InternalError = -2070;
    // No session bus, no Secret Service, or a keyring that stays locked.
    static constexpr Status KeyringUnavailable = -25291;
    static constexpr Status DuplicateItem = -25299;
    static constexpr Status ItemNotFound = -25300;
    static constexpr Status DecodeError = -26275;

    // What an update changes; absent members stay as they are.
    struct Changes
    {
        std::optional<QString> service;
        std::optional<QString> label;
        std::optional<QByteArray> data;
    };

    virtual ~SecretStore() = default;

    // Success fills `data`; ItemNotFound when there is no such item.
    virtual Status find(const QString &service, const QString &account, QByteArray *data) = 0;
    // DuplicateItem when an item with the same service and account exists.
    virtual Status add(const QString &service, const QString &account, const QString &label,
                       const QByteArray &data) = 0;
    // ItemNotFound when there is no such item; DuplicateItem when a new service
    // would collide with an existing item.
    virtual Status update(const QString &service, const QString &account, const Changes &changes) = 0;
    // ItemNotFound when there is no such item.
    virtual Status remove(const QString &service, const QString &account) = 0;
    // Whether any item has this service, whatever its account: one question
    // instead of many finds. None when the store cannot tell.
    virtual std::optional<bool> hasItems(const QString &service)
    {
        Q_UNUSED(service);
        return std::nullopt;
    }

    // The human-readable meaning of a status, or an empty text for one it does not know.
    static QString statusMessage(Status status)
    {
        switch (status) {
        case Success:
            return QStringLiteral("No error.");
        case ParameterError:
            return QStringLiteral("One or more parameters passed to a function were not valid.");
        case InternalError:
            return QStringLiteral("An internal component of the system keyring failed.");
        case KeyringUnavailable:
            return QStringLiteral("The system keyring is not available or is locked.");
        case DuplicateItem:
            return QStringLiteral("The specified item already exists in the system keyring.");
        case ItemNotFound:
            return QStringLiteral("The specified item could not be found in the system keyring.");
        case DecodeError:
            return QStringLiteral("Unable to decode the provided data.");
        default:
            return {};
        }
    }
};
