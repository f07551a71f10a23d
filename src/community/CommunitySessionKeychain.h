#pragma once

#include "community/CommunityRecords.h"

#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Keeps the community session across launches as one secret of the vault, and
// a settings flag that blocks restoring it after a sign-out or a failed save.
// Never falls back to anything but the system keyring.
namespace CommunitySessionKeychain {

inline const QString entry = QStringLiteral("community.current-session");
inline const QString signedOutFlag = QStringLiteral("community.session.signed-out");
inline const QString legacyService = QStringLiteral("local.quorvallent.community-session");
inline const QString legacyAccount = QStringLiteral("current-session");

// The saved session, or none: with the flag set (the vault is then not read),
// on any vault failure, or when the saved text is not the saved form.
std::optional<CommunityAuthSession> read();
// Sets the flag, saves, and lifts the flag only after the save succeeded.
// Throws CommunityKeychainError.
void write(const CommunityAuthSession &session);
// Sets the flag, removes the entry and then the legacy item. Throws the vault's error.
void clear();

// Where the flag lives; by default the application's settings (tests only).
using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;
void setSettingsFactory(SettingsFactory factory);

} // namespace CommunitySessionKeychain
