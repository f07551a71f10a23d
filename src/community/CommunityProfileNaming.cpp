/*
 * Derives profile names by picking a source text, typed or from the account's metadata, and then
 * reducing it. User names go through normalizeUsername in baseName, and candidates pairs that
 * result with a variant suffixed from the user id. displayName takes its own path that only trims
 * and cuts, so case and non-ASCII letters survive there.
 */
#include "community/CommunityProfileNaming.h"

#include "client/Graphemes.h"

namespace CommunityProfileNaming {

namespace {

std::optional<QString> metadataText(const CommunityAuthUser &user, const QString &key)
{
    if (!user.userMetadata)
        return std::nullopt;
    const auto member = user.userMetadata->constFind(key);
    if (member == user.userMetadata->constEnd())
        return std::nullopt;
    return member->string(); // a member of another type counts as absent
}

} // namespace

QString normalizeUsername(const QString &text)
{
    QString kept;
    for (const QChar c : text.toLower()) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-')
            kept.append(c);
        // Counts kept characters, so dropped ones do not use up the limit.
        if (kept.size() == usernameLimit)
            break;
    }
    return kept;
}

QString baseName(const CommunityAuthUser &user, const std::optional<QString> &preferredUsername)
{
    std::optional<QString> source = preferredUsername;
    if (!source)
        source = metadataText(user, QStringLiteral("username"));
    // value_or replaces only an absent source; short text is caught below, as when "Jo!" becomes
    // "jo" and ends as "member".
    const QString base = normalizeUsername(source.value_or(fallbackName));
    // Only ASCII is left, so units are characters.
    return base.size() < minimumUsername ? fallbackName : base;
}

QString suffixedName(const QString &base, const QString &userId)
{
    QString id = userId;
    id.remove(u'-');
    // 24 + 1 + 7 stays within usernameLimit. Base "ada" with id "12ab-34cd-56" gives
    // "ada-12ab34c".
    return Graphemes::prefix(base, suffixBaseLimit) + u'-' + Graphemes::prefix(id, suffixIdLimit);
}

QStringList candidates(const CommunityAuthUser &user, const std::optional<QString> &preferredUsername)
{
    const QString base = baseName(user, preferredUsername);
    const QString suffixed = suffixedName(base, user.id);
    if (preferredUsername)
        return {base, suffixed};
    return {suffixed, base};
}

QString displayName(const CommunityAuthUser &user, const std::optional<QString> &preferredDisplayName)
{
    std::optional<QString> source = preferredDisplayName;
    if (!source)
        source = metadataText(user, QStringLiteral("display_name"));
    return Graphemes::prefix(source.value_or(fallbackName).trimmed(), displayNameLimit);
}

} // namespace CommunityProfileNaming
