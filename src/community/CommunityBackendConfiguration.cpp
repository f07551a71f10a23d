#include "community/CommunityBackendConfiguration.h"

#include <QRegularExpression>
#include <QSettings>

#include <memory>

namespace {

// This computer: plain http is enough there, as for a stand-in service.
bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

// Why `url` is no origin the client may talk to; none when it is one.
std::optional<QString> originProblem(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("it is not a valid web address.");
    if (url.scheme() != u"https" && url.scheme() != u"http")
        return QStringLiteral("it must start with https://.");
    if (url.scheme() == u"http" && !isLoopback(url))
        return QStringLiteral("plain http is accepted only for this computer (127.0.0.1, localhost or [::1]); use "
                              "https.");
    if (!url.userInfo().isEmpty())
        return QStringLiteral("it must not hold a user name or password.");
    if (url.hasQuery() || url.hasFragment())
        return QStringLiteral("it must be a scheme and a host (and a port) only, without a path, query or fragment.");
    return std::nullopt;
}

std::optional<QString> baseProblem(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (std::optional<QString> problem = originProblem(url))
        return problem;
    if (!url.path().isEmpty() && url.path() != u"/")
        return QStringLiteral("it must be a scheme and a host (and a port) only, without a path, query or fragment.");
    return std::nullopt;
}

// The address as the error quotes it: a few hundred characters at most, and
// never a password written into it.
QString quoted(const QString &text)
{
    constexpr qsizetype limit = 200;
    QString shown = CommunityBackendConfiguration::withoutUserInfo(text);
    if (shown.size() > limit)
        shown = shown.left(limit) + QChar(0x2026);
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

} // namespace

QByteArray CommunityBackendConfiguration::baseText() const
{
    return baseURL.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}

QString CommunityBackendConfiguration::withoutUserInfo(const QString &text)
{
    // Read as text, not as a URL: whether it parses or not, any "@" may end a
    // user name and password ("https://user:12/34@host" parses with "/34@host"
    // as its path), so everything up to the last "@" goes. Only a scheme
    // standing right before the first "//" is kept ("https://"); without one,
    // that "//" may well be part of the password ("alice:Zq7//sec@host",
    // "https:/alice:Zq7//sec@host"), and the cut starts at the beginning.
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0)
        return text;
    static const QRegularExpression schemeThenSlashes(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch scheme = schemeThenSlashes.match(text);
    if (scheme.hasMatch() && scheme.capturedEnd() <= at)
        return text.left(scheme.capturedEnd()) + text.mid(at + 1);
    return text.mid(at + 1);
}

bool CommunityBackendConfiguration::isAcceptableBase(const QString &text)
{
    return !baseProblem(text);
}

bool CommunityBackendConfiguration::isAcceptableWebsite(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return !originProblem(url) && url.path().endsWith(u'/');
}

std::optional<QString> CommunityBackendConfiguration::addressProblem(const QString &text, const QString &source)
{
    const std::optional<QString> why = baseProblem(text);
    if (!why)
        return std::nullopt;
    return QStringLiteral("The community service address %1 (%2) is not accepted: %3 Nothing was sent to it.")
        .arg(quoted(text), source, *why);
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
    const QString key = settings->value(publishableKeyKey).toString().trimmed();
    if (!key.isEmpty())
        config.publishableKey = key;
    const QString website = settings->value(websiteURLKey).toString().trimmed();
    if (isAcceptableWebsite(website))
        config.websiteURL = website;
    const QString environmentKey = qEnvironmentVariable(publishableKeyEnvironment).trimmed();
    if (!environmentKey.isEmpty())
        config.publishableKey = environmentKey;

    // The address the user chose: the environment's for this run (scripts/run
    // points the application at the stand-in service this way), else the
    // setting's. Only when neither is set is it the built-in service; one that
    // is not acceptable is an error, never quietly replaced by another service.
    QString base = qEnvironmentVariable(baseURLEnvironment).trimmed();
    QString source = QString::fromLatin1(baseURLEnvironment);
    if (base.isEmpty()) {
        base = settings->value(baseURLKey).toString().trimmed();
        source = QStringLiteral("the setting \"%1\"").arg(baseURLKey);
    }
    if (base.isEmpty())
        return config;
    config.addressError = addressProblem(base, source);
    // With an error there is no address at all, so that nothing can be sent.
    config.baseURL = config.addressError ? QUrl() : QUrl(base);
    return config;
}
