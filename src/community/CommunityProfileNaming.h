#pragma once

#include "community/CommunityRecords.h"

#include <QString>
#include <QStringList>

#include <optional>

// How a new member's public profile is named: the user names to try, in
// order, and the display name. Plain functions of the account and what the
// member typed; the e-mail address never names a profile ("member" stands in).
namespace CommunityProfileNaming {

// The name every profile falls back to.
inline const QString fallbackName = QStringLiteral("member");
inline constexpr int usernameLimit = 32;
inline constexpr int suffixBaseLimit = 24;
inline constexpr int suffixIdLimit = 7;
inline constexpr int minimumUsername = 3;
inline constexpr int displayNameLimit = 80;

// Lower-cased, then only ASCII letters, digits, "_" and "-" kept, at most 32 of them.
QString normalizeUsername(const QString &text);

// The base name: the preferred name when given (an empty one too), else the
// metadata's "username" when it is text, else "member"; normalized; "member"
// when shorter than three characters.
QString baseName(const CommunityAuthUser &user, const std::optional<QString> &preferredUsername);

// The base name cut to 24 characters, "-", and the first seven characters of
// the user id without its dashes.
QString suffixedName(const QString &base, const QString &userId);

// The two candidates: base first when a preferred name was given, else the
// suffixed one first. Equal candidates are both listed; the caller skips repeats.
QStringList candidates(const CommunityAuthUser &user, const std::optional<QString> &preferredUsername);

// The preferred display name when given, else the metadata's "display_name"
// when it is text, else "member"; trimmed and cut to 80 characters.
QString displayName(const CommunityAuthUser &user, const std::optional<QString> &preferredDisplayName);

} // namespace CommunityProfileNaming
