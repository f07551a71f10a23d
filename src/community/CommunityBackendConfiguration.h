#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

class QSettings;

// Where the hosted community service is and how the application introduces
// itself to it. Each value is a setting with a built-in default, so a test or
// a private deployment can point the client elsewhere. Only the publishable
// key is built in: a key that grants more never belongs in the application.
struct CommunityBackendConfiguration
{
    static inline const QString baseURLKey = QStringLiteral("communityServiceURL");
    static inline const QString publishableKeyKey = QStringLiteral("communityPublishableKey");
    static inline const QString websiteURLKey = QStringLiteral("communityWebsiteURL");

    // Environment variables that replace the settings' service and key for one run.
    static constexpr const char *baseURLEnvironment = "VANTREL_COMMUNITY_URL";
    static constexpr const char *publishableKeyEnvironment = "VANTREL_COMMUNITY_KEY";

    static inline const QString defaultBaseURL = QStringLiteral("https://community.vantrel.studio");
    static inline const QString defaultPublishableKey = QStringLiteral("sb_publishable_VantrelStudioHubCommunityClient");
    static inline const QString defaultWebsiteURL = QStringLiteral("https://vantrel.studio/");

    QUrl baseURL;           // scheme, host and port only
    QString publishableKey; // sent as "apikey" on every request
    QString websiteURL;     // the product website's root, ending in "/"
    // Set when the address the user chose is not acceptable: what it was, where
    // it came from and why. The store then sends nothing and shows this.
    std::optional<QString> addressError;

    // The base URL as it starts every request: "https://host[:port]", no slash at the end.
    QByteArray baseText() const;

    // The built-in values.
    static CommunityBackendConfiguration builtIn();
    // The settings' values; `settings` null: the application's settings. The
    // environment variables above, when set, win. A key or website that is
    // missing (or a website that is not acceptable) gives the built-in one. The
    // service address is the built-in one only when none is set: one that is
    // not acceptable leaves the address empty and sets `addressError`.
    static CommunityBackendConfiguration fromSettings(QSettings *settings = nullptr);

    // An https URL of scheme and host (a port allowed) and nothing else; plain
    // http only for this computer (127.0.0.1, localhost, [::1]), where a
    // stand-in runs.
    static bool isAcceptableBase(const QString &text);
    // The error for an address that is not acceptable, naming `source` (where
    // it was set) and why; none when it is acceptable.
    static std::optional<QString> addressProblem(const QString &text, const QString &source);
    // `text` as an address may be shown: without any user name or password,
    // whether it parses or not.
    static QString withoutUserInfo(const QString &text);
    // The same rule for the website root, which must also end in "/".
    static bool isAcceptableWebsite(const QString &text);
};
