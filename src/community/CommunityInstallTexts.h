#pragma once

#include <QString>

// Why a catalog install cannot go ahead, worded once: the store fails with
// these texts, and the detail sheet gives the same reason beside its
// disabled install button.
namespace CommunityInstallTexts {

inline QString backendNotReady(const QString &action)
{
    return QStringLiteral("The local Vantrel Studio backend is not ready. Wait for Workspace to finish starting, then ")
           + action + QStringLiteral(" again.");
}

inline QString installAction()
{
    return QStringLiteral("install");
}

inline QString noChecksum()
{
    return QStringLiteral("This community release has no checksum and cannot be installed securely.");
}

inline QString noRelease()
{
    return QStringLiteral("No published package release is attached to this community asset.");
}

inline QString anotherInstalling()
{
    return QStringLiteral("Another community package is already installing.");
}

// The sheet of the very package being installed (its install started from a
// sheet since closed, or the same file imported from disk).
inline QString thisInstalling()
{
    return QStringLiteral("This community package is already installing.");
}

} // namespace CommunityInstallTexts
