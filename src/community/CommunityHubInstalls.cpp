#include "community/CommunityHubInstalls.h"

#include "client/AppError.h"
#include "community/CommunityStore.h"

// SEAM: the store's install bookkeeping is being built beside the hub. Until
// it lands these answer "not installed" and refuse to install, so the screens
// can be wired and tried; each body becomes a plain call of the store's
// operation of the same name.
namespace {
AppError notYet()
{
    return AppError(QStringLiteral("Installing community packages is not available in this build yet."));
}
} // namespace

bool CommunityHubInstalls::isPackageInstalled(const CommunityStore &, const CommunityAsset &, const QString &)
{
    return false;
}

bool CommunityHubInstalls::hasDifferentVersionInstalled(const CommunityStore &, const CommunityAsset &, const QString &)
{
    return false;
}

QCoro::Task<> CommunityHubInstalls::installPackage(CommunityStore &, CommunityAsset, std::optional<APIClient>, QString)
{
    throw notYet();
    co_return;
}

QCoro::Task<> CommunityHubInstalls::importLocalPackage(CommunityStore &, QString, std::optional<APIClient>, QString)
{
    throw notYet();
    co_return;
}
