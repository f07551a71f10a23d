#pragma once

#include "client/APIClient.h"
#include "community/CommunityRecords.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class CommunityStore;

// The hub's one way to the store's install bookkeeping (installed checks,
// catalog installs, local imports), so the screens name it in one place.
namespace CommunityHubInstalls {

bool isPackageInstalled(const CommunityStore &store, const CommunityAsset &asset, const QString &group);
bool hasDifferentVersionInstalled(const CommunityStore &store, const CommunityAsset &asset, const QString &group);
QCoro::Task<> installPackage(CommunityStore &store, CommunityAsset asset, std::optional<APIClient> client,
                             QString group);
QCoro::Task<> importLocalPackage(CommunityStore &store, QString filePath, std::optional<APIClient> client,
                                 QString group);

} // namespace CommunityHubInstalls
