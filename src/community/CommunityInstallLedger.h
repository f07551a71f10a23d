#pragma once

#include "community/CommunityRecords.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The application's one install slot and install history. Every community
// store of the process shares it, so only one catalog install or local import
// runs at a time however many stores exist, and every save writes the one
// list. Main thread only, except the progress reporters it hands out.
//
// The history lives in "installed-packages.json", written whole and
// atomically. A file that cannot be read is kept beside it as
// "installed-packages.json.unreadable" before a save replaces it.
class CommunityInstallLedger final : public QObject
{
    Q_OBJECT

public:
    using Progress = std::function<void(const QString &)>;

    // GenericDataLocation + "/Quorvallent/Community/installed-packages.json".
    static QString defaultPath();
    static QString unreadableSuffix() { return QStringLiteral(".unreadable"); }

    explicit CommunityInstallLedger(QString path = defaultPath(), QObject *parent = nullptr);
    ~CommunityInstallLedger() override;

    const QString &path() const { return m_path; }
    void setPath(const QString &path);

    // -- History ---------------------------------------------------------------

    const QList<CommunityInstalledPackage> &installedPackages() const { return m_installedPackages; }
    // Reads the file; a missing or unreadable one gives an empty history, silently.
    void load();
    // load(), the first time only: a later store takes the history as it is in memory.
    void loadOnce();
    // Replaces any record of the same stack and package (hash compared in lower
    // case) by `record`, placed at the end.
    void record(const CommunityInstalledPackage &record);
    // Writes the whole history; throws AppError naming the first step that failed.
    void save();
    // The file's bytes for a history: a pretty JSON array, members sorted.
    static QByteArray encode(const QList<CommunityInstalledPackage> &packages);

    // The time of recording: ISO 8601 in UTC, whole seconds, "Z".
    QString timestamp() const;
    void setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // -- Install slot -------------------------------------------------------------

    // Lower-case hash of the package being installed; present exactly while one runs.
    const std::optional<QString> &installingPackageHash() const { return m_installingPackageHash; }
    const std::optional<QString> &installProgressMessage() const { return m_installProgressMessage; }
    // Takes the slot (the caller checked it was free).
    void begin(const QString &hash, const QString &message);
    // Frees the slot and clears the progress.
    void end();
    // Sets the progress only while `hash` holds the slot.
    void reportProgress(const QString &hash, const QString &message);
    // A reporter for the install of `hash`: callable from any thread, it
    // returns at once and applies the message later on the main thread, and
    // only while that install still holds the slot.
    Progress progressReporter(const QString &hash);

signals:
    void installedPackagesChanged();
    void installingPackageHashChanged();
    void installProgressMessageChanged();

private:
    void setInstalledPackages(const QList<CommunityInstalledPackage> &packages);
    void setInstallingPackageHash(const std::optional<QString> &hash);
    void setInstallProgressMessage(const std::optional<QString> &message);
    void keepUnreadableFile();

    QString m_path;
    QList<CommunityInstalledPackage> m_installedPackages;
    std::optional<QString> m_installingPackageHash;
    std::optional<QString> m_installProgressMessage;
    bool m_loaded = false;
    bool m_fileUnreadable = false; // the file on disk is there but could not be read
    std::function<QDateTime()> m_clock;
};
