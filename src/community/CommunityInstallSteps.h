#pragma once

#include "client/APIClient.h"
#include "community/CommunityPackContents.h"
#include "community/CommunityPackageDownload.h"
#include "community/CommunityPackageInstallContext.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityRecords.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

// The package work a store's install and import hand off: download and
// verify, read and validate, install, import a file. By default the package
// installer's (CommunityPackageInstaller, CommunityPackageDownload); tests put
// fakes in their place.
struct CommunityInstallSteps
{
    using Progress = std::function<void(const QString &)>;
    using Journal = CommunityPackageInstaller::Journal;

    std::function<QCoro::Task<CommunityPackageDownload::VerifiedPackage>(CommunityAsset)> downloadAndVerify;
    std::function<QCoro::Task<CommunityPackContents>(QByteArray)> readAndValidate;
    std::function<QCoro::Task<CommunityInstallResult>(CommunityPackContents, QString packageHash,
                                                      CommunityPackageInstallContext, APIClient, QString groupID,
                                                      Progress, Journal)>
        install;
    std::function<QCoro::Task<CommunityLocalImportResult>(QByteArray, QString fileName, APIClient, QString groupID,
                                                          Progress, Journal)>
        importLocalPackage;
};
