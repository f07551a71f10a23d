#include "community/CommunityBackendConfiguration.h"

#include <QSettings>

#include <memory>

namespace {

bool acceptableOrigin(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (url.scheme() == u"https")
        return true;
    return url.scheme() == u"http" && url.host() == u"127.0.0.1";
}

} // namespace

QByteArray CommunityBackendConfiguration::baseText() const
{
    return baseURL.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}

bool CommunityBackendConfiguration::isAcceptableBase(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return acceptableOrigin(url) && (url.path().isEmpty() || url.path() == u"/");
}

bool CommunityBackendConfiguration::isAcceptableWebsite(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return acceptableOrigin(url) && url.path().endsWith(u'/');
}

CommunityBackendConfiguration CommunityBackendConfiguration::builtIn()
{
    return {QUrl(defaultBaseURL), defaultPublishableKey, defaultWebsiteURL};
}

CommunityBackendConfiguration CommunityBackendConfiguration::fromSettings(QSettings *settings)
{
    std::unique_ptr<QSettings> own;
    if (!settings) {
        own = std::make_unique<QSettings>();
        settings = own.get();
    }
    CommunityBackendConfiguration config = builtIn();
    const QString base = settings->value(baseURLKey).toString().trimmed();
    if (isAcceptableBase(base))
        config.baseURL = QUrl(base);
    const QString key = settings->value(publishableKeyKey).toString().trimmed();
    if (!key.isEmpty())
        config.publishableKey = key;
    const QString website = settings->value(websiteURLKey).toString().trimmed();
    if (isAcceptableWebsite(website))
        config.websiteURL = website;
    // The environment wins over the settings for this run only (scripts/run
    // points the application at the stand-in service this way).
    const QString environmentBase = qEnvironmentVariable(baseURLEnvironment).trimmed();
    if (isAcceptableBase(environmentBase))
        config.baseURL = QUrl(environmentBase);
    const QString environmentKey = qEnvironmentVariable(publishableKeyEnvironment).trimmed();
    if (!environmentKey.isEmpty())
        config.publishableKey = environmentKey;
    return config;
}
