// The profile look-up and creation of CommunityStore.

#include "community/CommunityStore.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "community/CommunityErrors.h"
#include "community/CommunityProfileNaming.h"

#include <QSet>

namespace {

// Texts are built outside the coroutines: g++ 12 cannot compile
// QStringLiteral inside one.
QString profilesPath()
{
    return QStringLiteral("/rest/v1/community_profiles");
}

// The keys are the column names of the profile table; ensureProfile() varies only the username
// from one attempt to the next.
JSONValue profileRow(const QString &userId, const QString &username, const QString &displayName)
{
    return JSONValue::Object{{QStringLiteral("user_id"), userId},
                             {QStringLiteral("username"), username},
                             {QStringLiteral("display_name"), displayName}};
}

// PostgreSQL's unique violation: the name (or the row) exists already.
bool isUniqueViolation(const std::exception_ptr &error)
{
    // The exception is rethrown to learn its type, so error must not be null. A CommunityHTTPError
    // is judged by its code first; if that does not match, or the exception is of another type,
    // the described text is searched for the same number.
    const QString code = QStringLiteral("23505");
    try {
        std::rethrow_exception(error);
    } catch (const CommunityHTTPError &e) {
        if (e.code() && e.code()->contains(code))
            return true;
    } catch (...) {
    }
    return describeError(error).contains(code);
}

} // namespace

QString CommunityStore::normalizeUsername(const QString &text)
{
    return CommunityProfileNaming::normalizeUsername(text);
}

// The account can change or sign out while a request is under way. An answer for the former user
// is then dropped as a cancellation instead of being applied to the new one.
void CommunityStore::requireSameUser(const QString &userId) const
{
    if (!m_user || m_user->id != userId)
        std::rethrow_exception(CommunityErrors::cancellation());
}

// An empty list means the user has no profile yet; ensureProfile() builds on that.
QCoro::Task<QList<CommunityProfile>> CommunityStore::lookUpProfile(QString userId)
{
    QPointer<CommunityStore> self(this);
    QList<CommunityProfile> rows =
        co_await requestJSON<QList<CommunityProfile>>(profilesPath(), profileQuery(userId), true);
    // Must come before requireSameUser(), which reads members of the store.
    if (!self)
        std::rethrow_exception(CommunityErrors::cancellation());
    requireSameUser(userId);
    co_return rows;
}

HttpRequest CommunityStore::profileCreationRequest(const JSONValue &row) const
{
    std::optional<QString> bearer;
    if (m_session)
        bearer = m_session->accessToken;
    HttpRequest request = plainRequest("POST", urlOrBase(profilesPath()), bearer);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    // Asks the REST service to send back the inserted row, which ensureProfile() passes to
    // setProfile().
    request.headers.append({QByteArrayLiteral("Prefer"), QByteArrayLiteral("return=representation")});
    request.body = row.compact();
    return request;
}

// Uses the existing profile if there is one, else tries to create one under each candidate name in
// turn. With "ana" and "ana2", a refusal of "ana" as taken leads to a new look-up, and if that
// finds no row for this user, "ana2" is tried.
QCoro::Task<> CommunityStore::ensureProfile(CommunityAuthUser user, std::optional<QString> preferredUsername,
                                           std::optional<QString> preferredDisplayName)
{
    QPointer<CommunityStore> self(this);
    const QList<CommunityProfile> existing = co_await lookUpProfile(user.id);
    if (!self)
        co_return;
    if (!existing.isEmpty()) {
        setProfile(existing.first());
        co_return;
    }

    const QString displayName = CommunityProfileNaming::displayName(user, preferredDisplayName);
    // The candidates may repeat; a name already refused is not sent again.
    QSet<QString> tried;
    std::exception_ptr lastFailure;
    for (const QString &candidate : CommunityProfileNaming::candidates(user, preferredUsername)) {
        if (tried.contains(candidate))
            continue;
        tried.insert(candidate);

        std::optional<QList<CommunityProfile>> created;
        // The failure is kept for after the handler because C++ allows no co_await inside a catch
        // block, and the look-up below needs one.
        std::exception_ptr failure;
        try {
            created = co_await perform<QList<CommunityProfile>>(
                profileCreationRequest(profileRow(user.id, candidate, displayName)));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            std::rethrow_exception(CommunityErrors::cancellation());
        if (!failure) {
            requireSameUser(user.id);
            // The request succeeded but no row came back, so first() would have nothing to return.
            if (created->isEmpty())
                throw noProfileRecordError();
            setProfile(created->first());
            co_return;
        }
        // Only a taken name justifies another candidate; network, permission and other failures
        // end the search at once.
        if (!isUniqueViolation(failure))
            std::rethrow_exception(failure);

        // Taken: perhaps by this very account, created meanwhile elsewhere.
        lastFailure = failure;
        const QList<CommunityProfile> found = co_await lookUpProfile(user.id);
        if (!self)
            co_return;
        if (!found.isEmpty()) {
            setProfile(found.first());
            co_return;
        }
    }
    // Every name was taken: report the last refusal. The general error below remains for an empty
    // candidate list.
    if (lastFailure)
        std::rethrow_exception(lastFailure);
    throw noProfileError();
}

AppError CommunityStore::noProfileError()
{
    return AppError(QStringLiteral("Could not create a community profile."));
}

AppError CommunityStore::noProfileRecordError()
{
    return AppError(QStringLiteral("Profile creation returned no record."));
}
