#pragma once

#include "client/APIClient.h"
#include "client/TaskHandle.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityVerificationURL.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

// The one-time token that proves a person is at the keyboard before a sign-in
// or sign-up: the local backend opens a verification, the user passes the
// product website's page in the default browser, and the backend reports the
// token. Once the page was opened, every way out tells the backend to drop the
// verification (one cancel request, not awaited).
struct CommunityVerificationOptions
{
    static constexpr std::chrono::milliseconds defaultPollInterval{500};
    static constexpr int defaultMaximumPolls = 360;
    static constexpr int maximumTokenLength = 2048;

    // Opens the page, given as the backend wrote it; false when no browser took
    // it. Empty: QDesktopServices::openUrl (whose QUrl may decode escapes of
    // unreserved characters, an equivalent form).
    std::function<bool(const QString &)> openBrowser;
    // When set, told after the attempt to open the page whether a browser took
    // it, with the page's address as the backend wrote it; a page no browser
    // took then does not end the verification: the caller shows the address
    // and polling goes on, so the user can finish in any browser. Unset, such
    // a page fails the verification.
    std::function<void(const QString &url, bool opened)> pageReady;
    // The host the page must be on: the product website's (CommunityBackendConfiguration).
    QString websiteHost;
    std::chrono::milliseconds pollInterval = defaultPollInterval;
    int maximumPolls = defaultMaximumPolls;
    // The caller's way to stop: looked at before each poll; cancelling wakes a pause.
    std::shared_ptr<TaskHandle> cancellation;

    // The defaults, checking the page against the configured website's host.
    static CommunityVerificationOptions forWebsite(const CommunityBackendConfiguration &configuration);
};

// The verification token (1 to 2048 characters). Fails with the AppErrors of
// the flow, the backend client's errors, or the transport's cancellation error.
QCoro::Task<QString> communityVerification(APIClient client, QString action, CommunityVerificationOptions options);
