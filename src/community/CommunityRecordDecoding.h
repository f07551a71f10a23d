#pragma once

#include "community/CommunityRecords.h"

#include <QByteArrayView>
#include <QString>

#include <exception>

// The one strict decoder of community service replies. Member names are
// converted from snake case before they are matched with fields ("package_sha256"
// fills packageSha256; a name without underscores is matched as written);
// names inside free-form maps stay as sent. A required member missing or null,
// a member of the wrong JSON type (optional or not: no text from a number, no
// integer from a number that is not whole, no flag from 0 or 1) or one bad
// list element fails the whole reply.
namespace CommunityRecordDecoding {

class DecodingError : public std::exception
{
public:
    explicit DecodingError(QString description) : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// "package_sha256" -> "packageSha256": the first word lower-cased, each later
// word with an upper-case first letter and a lower-case rest.
QString camelCaseKey(const QString &key);

// Decodes a reply value as T; throws DecodingError.
template <typename T>
T decode(const JSONValue &value);

// Parses `body` as JSON and decodes it as T; an empty or broken body throws
// DecodingError too.
template <typename T>
T decodeBody(QByteArrayView body)
{
    QString error;
    const std::optional<JSONValue> value = JSONValue::decode(body, &error);
    if (!value)
        throw DecodingError(body.isEmpty() ? QStringLiteral("The reply is empty.")
                                           : QStringLiteral("The reply is not valid JSON: ") + error);
    return decode<T>(*value);
}

template <> CommunityFileSummary decode<CommunityFileSummary>(const JSONValue &);
template <> CommunityAssetMetadata decode<CommunityAssetMetadata>(const JSONValue &);
template <> CommunityRepository decode<CommunityRepository>(const JSONValue &);
template <> CommunityAsset decode<CommunityAsset>(const JSONValue &);
template <> QList<CommunityAsset> decode<QList<CommunityAsset>>(const JSONValue &);
template <> CommunityUpload decode<CommunityUpload>(const JSONValue &);
template <> CommunityValidationReport decode<CommunityValidationReport>(const JSONValue &);
template <> CommunityValidationResponse decode<CommunityValidationResponse>(const JSONValue &);
template <> CommunityActionResponse decode<CommunityActionResponse>(const JSONValue &);
template <> CommunityIDRecord decode<CommunityIDRecord>(const JSONValue &);
template <> QList<CommunityIDRecord> decode<QList<CommunityIDRecord>>(const JSONValue &);
template <> CommunityAuthUser decode<CommunityAuthUser>(const JSONValue &);
template <> CommunityAuthResponse decode<CommunityAuthResponse>(const JSONValue &);
template <> CommunityProfile decode<CommunityProfile>(const JSONValue &);
template <> QList<CommunityProfile> decode<QList<CommunityProfile>>(const JSONValue &);

// The saved session: {"accessToken", "refreshToken"}, no key conversion.
// None when the text is not exactly that form.
std::optional<CommunityAuthSession> sessionFromJSON(QByteArrayView utf8);
QByteArray sessionToJSON(const CommunityAuthSession &session); // compact

// The install history file: a JSON array of records keyed by field name.
// Throws DecodingError on anything else.
QList<CommunityInstalledPackage> installedPackagesFromJSON(QByteArrayView utf8);
JSONValue installedPackagesToJSON(const QList<CommunityInstalledPackage> &packages);

} // namespace CommunityRecordDecoding
