/*
 * Turns parsed JSON into community records, and reports a value that does not fit by throwing a
 * DecodingError that names the path to it. Record converters take a value and its path, wrap the
 * value in a Reader that converts the keys once, and pull members through get or maybe, which call
 * further converters for text, numbers, lists or nested records. The decode specializations start
 * this chain with an empty path. The saved session and the install history bypass Reader and use
 * fixed keys, which their reading and writing functions here must share.
 */
#include "community/CommunityRecordDecoding.h"

#include <cmath>

namespace CommunityRecordDecoding {

QString camelCaseKey(const QString &key)
{
    // Needed for names already in camel case: the loop below would treat "packageSha256" as a
    // single first word and lower-case it to "packagesha256".
    if (!key.contains(u'_'))
        return key;
    QString result;
    bool first = true;
    // Empty parts are skipped, so leading, trailing and doubled underscores vanish: "_file__URL"
    // becomes "fileUrl".
    for (const QStringView word : QStringView(key).split(u'_', Qt::SkipEmptyParts)) {
        if (first) {
            result += word.toString().toLower();
            first = false;
        } else {
            result += word.left(1).toString().toUpper() + word.mid(1).toString().toLower();
        }
    }
    return result;
}

namespace {

// The phrases are worded to follow "found" in the message that wrongType builds.
const char *typeName(JSONValue::Type type)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // Type added later without a phrase.
    switch (type) {
    case JSONValue::Type::Null:
        return "null";
    case JSONValue::Type::Bool:
        return "a flag";
    case JSONValue::Type::Number:
        return "a number";
    case JSONValue::Type::String:
        return "text";
    case JSONValue::Type::Array:
        return "a list";
    case JSONValue::Type::Object:
        return "an object";
    }
    return "unknown";
}

// Being noreturn lets converters such as text end with this call instead of a return. An empty
// path means the top-level value and is shown as "reply"; otherwise a message reads like
// "metadata.files[2].path: expected text, found a number".
[[noreturn]] void wrongType(const QString &where, const char *expected, const JSONValue &value)
{
    throw DecodingError(QStringLiteral("%1: expected %2, found %3")
                            .arg(where.isEmpty() ? QStringLiteral("reply") : where, QLatin1String(expected),
                                 QLatin1String(typeName(value.type()))));
}

// The empty path of the top level adds no dot, so its members read "id" and not ".id".
QString join(const QString &where, const QString &field)
{
    return where.isEmpty() ? field : where + u'.' + field;
}

QString text(const JSONValue &value, const QString &where)
{
    if (const std::optional<QString> s = value.string())
        return *s;
    wrongType(where, "text", value);
}

// Numbers arrive as double, so whether one is an integer is judged by value: 3.0 is accepted as 3,
// while 3.5 is refused.
qint64 integer(const JSONValue &value, const QString &where)
{
    const std::optional<double> number = value.number();
    if (!number)
        wrongType(where, "an integer", value);
    const double d = *number;
    // Whole and within the signed 64-bit range (2^63 itself is out).
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        throw DecodingError(QStringLiteral("%1: expected an integer, found a number that is not a 64-bit whole number")
                                .arg(where));
    return static_cast<qint64>(d);
}

bool flag(const JSONValue &value, const QString &where)
{
    if (const std::optional<bool> b = value.boolean())
        return *b;
    wrongType(where, "a flag", value);
}

// Applies one converter to each element in order and deduces the result type from it. Each element
// gets an indexed path, such as "tags[1]", or "[1]" when the list is itself the reply. An
// exception from any element leaves the function, so no partial list is returned; an empty array
// gives an empty list.
template <typename F>
auto list(const JSONValue &value, const QString &where, F element) -> QList<decltype(element(value, where))>
{
    const std::optional<JSONValue::Array> array = value.array();
    if (!array)
        wrongType(where, "a list", value);
    QList<decltype(element(value, where))> result;
    result.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i)
        result.append(element(array->at(i), QStringLiteral("%1[%2]").arg(where).arg(i)));
    return result;
}

QStringList textList(const JSONValue &value, const QString &where)
{
    return list(value, where, text);
}

// The members of a reply object under their converted names.
class Reader
{
public:
    // The path is moved into m_where first, so the body must use m_where; the parameter no longer
    // holds a dependable value.
    Reader(const JSONValue &value, QString where) : m_where(std::move(where))
    {
        if (value.type() != JSONValue::Type::Object)
            wrongType(m_where, "an object", value);
        // The type check above is what makes this dereference valid. The named copy keeps the map
        // alive while the iterators walk it.
        const JSONValue::Object object = *value.object();
        // Two keys that convert to the same name, such as "package_slug" and "packageSlug", share
        // one entry, and the one met later in the iteration replaces the earlier.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            m_members.insert(camelCaseKey(it.key()), it.value());
    }

    // True for a member that is present but null, where optional gives none. Decoding an auth
    // response depends on this difference.
    bool has(const QString &field) const { return m_members.contains(field); }

    // The member, or none when it is absent or null.
    std::optional<JSONValue> optional(const QString &field) const
    {
        const auto it = m_members.constFind(field);
        if (it == m_members.constEnd() || it->isNull())
            return std::nullopt;
        return *it;
    }

    // Shares the absent-or-null rule of optional; the second lookup runs only on failure, to tell
    // the two cases apart in the message.
    JSONValue required(const QString &field) const
    {
        if (std::optional<JSONValue> value = optional(field))
            return *value;
        const auto it = m_members.constFind(field);
        throw DecodingError(QStringLiteral("%1: required member is %2")
                                .arg(path(field), it == m_members.constEnd() ? QStringLiteral("missing")
                                                                             : QStringLiteral("null")));
    }

    QString path(const QString &field) const { return join(m_where, field); }

    // Hands the converter the member's full path along with its value, so an error deep inside a
    // nested record still names the whole route from the top.
    template <typename F>
    auto get(const QString &field, F convert) const
    {
        return convert(required(field), path(field));
    }

    // The JSONValue() and QString() in the return type are never evaluated; they only let decltype
    // find what the converter returns. None stands for an absent or null member alone, since an
    // exception from the converter passes through.
    template <typename F>
    auto maybe(const QString &field, F convert) const -> std::optional<decltype(convert(JSONValue(), QString()))>
    {
        if (const std::optional<JSONValue> value = optional(field))
            return convert(*value, path(field));
        return std::nullopt;
    }

private:
    // Path of this object within the reply; empty at the top level.
    QString m_where;
    // Keyed by converted names, so lookups must use the camel case spelling: asking for
    // "package_slug" finds nothing.
    QMap<QString, JSONValue> m_members;
};

// Only the path is required. Members that are not asked for are ignored here and in the other
// Reader-based converters, so extra members in a reply do no harm.
CommunityFileSummary fileSummary(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    CommunityFileSummary s;
    s.path = r.get(QStringLiteral("path"), text);
    s.sizeBytes = r.maybe(QStringLiteral("sizeBytes"), integer);
    s.sha256 = r.maybe(QStringLiteral("sha256"), text);
    s.records = r.maybe(QStringLiteral("records"), integer);
    return s;
}

QList<CommunityFileSummary> fileSummaries(const JSONValue &value, const QString &where)
{
    return list(value, where, fileSummary);
}

// Nothing is required, so an empty object decodes to a record with both members unset, which
// differs from absent metadata in the enclosing asset.
CommunityAssetMetadata assetMetadata(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    CommunityAssetMetadata m;
    m.files = r.maybe(QStringLiteral("files"), fileSummaries);
    m.packageSlug = r.maybe(QStringLiteral("packageSlug"), text);
    return m;
}

// A repository needs id, slug and title. Since an asset requires its repository, a missing slug
// here also fails the asset, and with it any list that holds the asset.
CommunityRepository repository(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    CommunityRepository repo;
    repo.id = r.get(QStringLiteral("id"), text);
    repo.slug = r.get(QStringLiteral("slug"), text);
    repo.title = r.get(QStringLiteral("title"), text);
    repo.description = r.maybe(QStringLiteral("description"), text);
    repo.latestVersion = r.maybe(QStringLiteral("latestVersion"), text);
    repo.packageStoragePath = r.maybe(QStringLiteral("packageStoragePath"), text);
    repo.packageSha256 = r.maybe(QStringLiteral("packageSha256"), text);
    repo.packageSizeBytes = r.maybe(QStringLiteral("packageSizeBytes"), integer);
    repo.visibility = r.maybe(QStringLiteral("visibility"), text);
    repo.status = r.maybe(QStringLiteral("status"), text);
    return repo;
}

CommunityAsset asset(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    CommunityAsset a;
    a.id = r.get(QStringLiteral("id"), text);
    a.ownerId = r.maybe(QStringLiteral("ownerId"), text);
    a.title = r.get(QStringLiteral("title"), text);
    a.description = r.maybe(QStringLiteral("description"), text);
    a.artifactType = r.get(QStringLiteral("artifactType"), text);
    a.tags = r.maybe(QStringLiteral("tags"), textList);
    a.license = r.maybe(QStringLiteral("license"), text);
    a.latestVersion = r.maybe(QStringLiteral("latestVersion"), text);
    a.sha256 = r.maybe(QStringLiteral("sha256"), text);
    a.metadata = r.maybe(QStringLiteral("metadata"), assetMetadata);
    a.updatedAt = r.maybe(QStringLiteral("updatedAt"), text);
    // Errors inside carry the prefix, for example "[3].repository.slug" for the fourth asset of a
    // list.
    a.repository = r.get(QStringLiteral("repository"), repository);
    return a;
}

// Used for a single upload, for lists and inside both the validation and the action response, so
// making another member required here tightens all of those replies at once.
CommunityUpload upload(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    CommunityUpload u;
    u.id = r.get(QStringLiteral("id"), text);
    u.title = r.get(QStringLiteral("title"), text);
    u.slug = r.maybe(QStringLiteral("slug"), text);
    u.description = r.maybe(QStringLiteral("description"), text);
    u.originalFileName = r.maybe(QStringLiteral("originalFileName"), text);
    u.tags = r.maybe(QStringLiteral("tags"), textList);
    u.license = r.maybe(QStringLiteral("license"), text);
    u.sizeBytes = r.maybe(QStringLiteral("sizeBytes"), integer);
    u.sha256 = r.maybe(QStringLiteral("sha256"), text);
    u.status = r.maybe(QStringLiteral("status"), text);
    u.reviewStatus = r.maybe(QStringLiteral("reviewStatus"), text);
    u.rightsAttestedAt = r.maybe(QStringLiteral("rightsAttestedAt"), text);
    u.reviewNotes = r.maybe(QStringLiteral("reviewNotes"), text);
    u.discoveredFiles = r.maybe(QStringLiteral("discoveredFiles"), fileSummaries);
    return u;
}

QList<CommunityUpload> uploads(const JSONValue &value, const QString &where)
{
    return list(value, where, upload);
}

CommunityValidationReport validationReport(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    CommunityValidationReport report;
    report.format = r.maybe(QStringLiteral("format"), text);
    report.fileCount = r.maybe(QStringLiteral("fileCount"), integer);
    report.jsonlRecordCount = r.maybe(QStringLiteral("jsonlRecordCount"), integer);
    report.expandedSizeBytes = r.maybe(QStringLiteral("expandedSizeBytes"), integer);
    report.warnings = r.maybe(QStringLiteral("warnings"), textList);
    report.packageSha256 = r.maybe(QStringLiteral("packageSha256"), text);
    return report;
}

// Takes just the id, so it also fits replies whose objects carry more than that.
CommunityIDRecord idRecord(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    return CommunityIDRecord{r.get(QStringLiteral("id"), text)};
}

// Backs userMetadata, where key conversion would do damage: profile naming looks up "display_name"
// in that spelling, and a Reader would have stored it as "displayName".
JSONValue::Object freeForm(const JSONValue &value, const QString &where)
{
    if (value.type() != JSONValue::Type::Object)
        wrongType(where, "an object", value);
    return *value.object(); // names kept as sent
}

// The required id matters beyond this record: it is what makes the bare-user attempt for an auth
// response fail on an object that is not a user.
CommunityAuthUser authUser(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    CommunityAuthUser user;
    user.id = r.get(QStringLiteral("id"), text);
    user.email = r.maybe(QStringLiteral("email"), text);
    user.userMetadata = r.maybe(QStringLiteral("userMetadata"), freeForm);
    return user;
}

CommunityProfile profile(const JSONValue &value, const QString &where)
{
    const Reader r(value, where);
    CommunityProfile p;
    p.userId = r.get(QStringLiteral("userId"), text);
    p.username = r.get(QStringLiteral("username"), text);
    p.displayName = r.maybe(QStringLiteral("displayName"), text);
    p.avatarUrl = r.maybe(QStringLiteral("avatarUrl"), text);
    p.bio = r.maybe(QStringLiteral("bio"), text);
    return p;
}

} // namespace

// The public entry points pass an empty path, so paths in messages start at the reply itself. A
// new record type needs a specialization here and its declaration in the header, because the
// generic template has no body.
template <>
CommunityFileSummary decode<CommunityFileSummary>(const JSONValue &value)
{
    return fileSummary(value, {});
}

template <>
CommunityAssetMetadata decode<CommunityAssetMetadata>(const JSONValue &value)
{
    return assetMetadata(value, {});
}

template <>
CommunityRepository decode<CommunityRepository>(const JSONValue &value)
{
    return repository(value, {});
}

template <>
CommunityAsset decode<CommunityAsset>(const JSONValue &value)
{
    return asset(value, {});
}

// With an empty outer path, errors start at the index, such as "[0].title".
template <>
QList<CommunityAsset> decode<QList<CommunityAsset>>(const JSONValue &value)
{
    return list(value, {}, asset);
}

template <>
CommunityUpload decode<CommunityUpload>(const JSONValue &value)
{
    return upload(value, {});
}

template <>
CommunityValidationReport decode<CommunityValidationReport>(const JSONValue &value)
{
    return validationReport(value, {});
}

// The upload is required here, while an action response may come without one.
template <>
CommunityValidationResponse decode<CommunityValidationResponse>(const JSONValue &value)
{
    const Reader r(value, {});
    CommunityValidationResponse response;
    response.ok = r.get(QStringLiteral("ok"), flag);
    response.upload = r.get(QStringLiteral("upload"), upload);
    response.preview = r.maybe(QStringLiteral("preview"), validationReport);
    return response;
}

template <>
CommunityActionResponse decode<CommunityActionResponse>(const JSONValue &value)
{
    const Reader r(value, {});
    CommunityActionResponse response;
    response.ok = r.get(QStringLiteral("ok"), flag);
    response.upload = r.maybe(QStringLiteral("upload"), upload);
    response.uploads = r.maybe(QStringLiteral("uploads"), uploads);
    response.packageUrl = r.maybe(QStringLiteral("packageUrl"), text);
    response.publishedCategories = r.maybe(QStringLiteral("publishedCategories"), textList);
    return response;
}

template <>
CommunityIDRecord decode<CommunityIDRecord>(const JSONValue &value)
{
    return idRecord(value, {});
}

template <>
QList<CommunityIDRecord> decode<QList<CommunityIDRecord>>(const JSONValue &value)
{
    return list(value, {}, idRecord);
}

template <>
CommunityAuthUser decode<CommunityAuthUser>(const JSONValue &value)
{
    return authUser(value, {});
}

template <>
CommunityAuthResponse decode<CommunityAuthResponse>(const JSONValue &value)
{
    const Reader r(value, {});
    CommunityAuthResponse response;
    response.accessToken = r.maybe(QStringLiteral("accessToken"), text);
    response.refreshToken = r.maybe(QStringLiteral("refreshToken"), text);
    response.expiresIn = r.maybe(QStringLiteral("expiresIn"), integer);
    // This must be has and not a check of maybe's result: with maybe, an explicit null would look
    // the same as an absent member and fall into the bare-user branch.
    if (r.has(QStringLiteral("user"))) {
        // "user": null means no user, and the reply is not tried as one.
        response.user = r.maybe(QStringLiteral("user"), authUser);
    } else {
        // Sign-up awaiting confirmation answers with the bare user.
        try {
            // Reads the same object a second time, now as a user. Any decoding error counts as "no
            // user", not just a missing id, so a reply with tokens but no user still decodes. A
            // malformed "user" member in the branch above fails the whole reply instead.
            response.user = authUser(value, {});
        } catch (const DecodingError &) {
            response.user.reset();
        }
    }
    return response;
}

template <>
CommunityProfile decode<CommunityProfile>(const JSONValue &value)
{
    return profile(value, {});
}

template <>
QList<CommunityProfile> decode<QList<CommunityProfile>>(const JSONValue &value)
{
    return list(value, {}, profile);
}

// Reports every unusable input as none and does not throw for broken JSON, unlike the history
// reader below, so a caller cannot tell broken text from a missing token.
std::optional<CommunityAuthSession> sessionFromJSON(QByteArrayView utf8)
{
    const std::optional<JSONValue> value = JSONValue::decode(utf8);
    if (!value || value->type() != JSONValue::Type::Object)
        return std::nullopt;
    const std::optional<JSONValue> access = (*value)[QStringLiteral("accessToken")];
    const std::optional<JSONValue> refresh = (*value)[QStringLiteral("refreshToken")];
    // Both tokens must be present and be text before the return dereferences them; one alone does
    // not make a session.
    if (!access || !refresh || !access->string() || !refresh->string())
        return std::nullopt;
    return CommunityAuthSession{*access->string(), *refresh->string()};
}

// The two keys must stay the same as those read in sessionFromJSON, or a saved session would read
// back as none.
QByteArray sessionToJSON(const CommunityAuthSession &session)
{
    return JSONValue(JSONValue::Object{{QStringLiteral("accessToken"), session.accessToken},
                                       {QStringLiteral("refreshToken"), session.refreshToken}})
        .compact();
}

namespace {

// Field names as keys, exactly: no case conversion for the history file.
CommunityInstalledPackage installedPackage(const JSONValue &value, const QString &where)
{
    // Checked before any lookup, so an element that is not an object is reported as such and not
    // as one with a missing member.
    if (value.type() != JSONValue::Type::Object)
        wrongType(where, "an object", value);
    // Looks up a member and pairs it with its path for the converters below. Null counts as
    // missing. The pair holds its own copies, so nothing refers to the local m after the return.
    auto member = [&](const char *name) {
        const QString key = QLatin1String(name);
        const std::optional<JSONValue> m = value[key];
        if (!m || m->isNull())
            throw DecodingError(QStringLiteral("%1: required member is missing").arg(join(where, key)));
        return std::pair{*m, join(where, key)};
    };
    auto textOf = [&](const char *name) {
        const auto [m, path] = member(name);
        return text(m, path);
    };
    auto integerOf = [&](const char *name) {
        const auto [m, path] = member(name);
        return integer(m, path);
    };
    // Each member read here is required. Adding another the same way would make a history file
    // written without it fail to load as a whole, so a later addition has to tolerate absence.
    CommunityInstalledPackage p;
    p.packageSHA256 = textOf("packageSHA256");
    p.groupID = textOf("groupID");
    p.repositorySlug = textOf("repositorySlug");
    p.title = textOf("title");
    p.version = textOf("version");
    p.installedAt = textOf("installedAt");
    p.knowledgeRecords = integerOf("knowledgeRecords");
    p.flows = integerOf("flows");
    p.blocks = integerOf("blocks");
    p.scripts = integerOf("scripts");
    p.plays = integerOf("plays");
    return p;
}

} // namespace

// One bad record fails the entire history, while an empty array is a valid history with no
// packages. Records keep the order of the file.
QList<CommunityInstalledPackage> installedPackagesFromJSON(QByteArrayView utf8)
{
    QString error;
    const std::optional<JSONValue> value = JSONValue::decode(utf8, &error);
    if (!value)
        throw DecodingError(QStringLiteral("The install history is not valid JSON: ") + error);
    return list(*value, {}, installedPackage);
}

// Writes the form that installedPackage reads back, so a key renamed or dropped here must change
// there too. List order is kept, and an empty list becomes an empty array, which the reader
// accepts.
JSONValue installedPackagesToJSON(const QList<CommunityInstalledPackage> &packages)
{
    JSONValue::Array array;
    for (const CommunityInstalledPackage &p : packages) {
        array.append(JSONValue::Object{
            {QStringLiteral("packageSHA256"), p.packageSHA256},
            {QStringLiteral("groupID"), p.groupID},
            {QStringLiteral("repositorySlug"), p.repositorySlug},
            {QStringLiteral("title"), p.title},
            {QStringLiteral("version"), p.version},
            {QStringLiteral("installedAt"), p.installedAt},
            {QStringLiteral("knowledgeRecords"), p.knowledgeRecords},
            {QStringLiteral("flows"), p.flows},
            {QStringLiteral("blocks"), p.blocks},
            {QStringLiteral("scripts"), p.scripts},
            {QStringLiteral("plays"), p.plays},
        });
    }
    return JSONValue(array);
}

} // namespace CommunityRecordDecoding
