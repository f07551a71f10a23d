#pragma once

#include "client/APIClient.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityRecords.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLockFile;

// The application's one install slot and install history. Every community
// store of the process shares it, so only one catalog install or local import
// runs at a time however many stores exist, and every save writes the one
// list. Main thread only, except the progress reporters it hands out.
//
// The history lives in "installed-packages.json", written whole and
// atomically. A file that cannot be read is kept beside it as
// "installed-packages.json.unreadable" (".unreadable.2", … for another
// content) before a save replaces it.
//
// Beside it, "install-journal.json" names what the running install has
// created so far, with the data folder and stack it went into. An install
// that cannot finish because the backend went away leaves it behind; once a
// backend runs again on that data folder (setBackendClient), its items are
// removed, newest first, the outcome becomes the notice every hub shows, and
// the journal goes. A backend on another data folder leaves it alone, and the
// notice says which folder still holds the interrupted install.
//
// While an install or a removal runs, "install-journal.json.lock" holds the
// journal for this ledger: another ledger, in this process or in another copy
// of the application, neither installs nor removes anything until it is
// released, so a live install is never rolled back.
//
// The notice is kept in "install-notice.txt" until a hub has shown it, so a
// restart before the hub is opened does not lose it. The folder and every
// file in it are readable by the user only.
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

    // -- Install journal --------------------------------------------------------

    struct Journal
    {
        QString groupID;
        QString packageSHA256;
        QString title;
        QList<CommunityPackageInstaller::CreatedResource> items;
        QString dataFolder; // the backend's data folder; empty when it was not known
    };

    static QString journalFileName() { return QStringLiteral("install-journal.json"); }
    QString journalPath() const;
    // The journal on disk; none when there is none or it cannot be read.
    std::optional<Journal> readJournal() const;
    // Writes it whole, atomically; throws AppError.
    void writeJournal(const Journal &journal);
    void clearJournal();
    static QByteArray encodeJournal(const Journal &journal);
    static std::optional<Journal> decodeJournal(const QByteArray &bytes);

    // What an install of `packageHash` into `groupID` through `client` hands
    // the installer.
    CommunityPackageInstaller::Journal journalWriter(const APIClient &client, const QString &groupID,
                                                     const QString &packageHash);
    // The data folder of the backend `client` reaches, as setBackendClient
    // was told it; empty when it is another backend's client.
    QString dataFolderOf(const APIClient &client) const;

    // Holds the journal against every other ledger, here or in another copy
    // of the application; false when one of them holds it. Held until end()
    // or releaseJournal().
    bool holdJournal();
    void releaseJournal();
    bool holdsJournal() const { return bool(m_lock); }
    // After a failed install: clears an empty journal, or keeps one that names
    // items and tells so in the notice (`error` is the install's message).
    void settleFailedInstall(const QString &error);
    // Before an install starts (the slot taken, the journal held): removes
    // what an earlier interrupted install left; throws AppError when some of
    // it could not be reached, or when it belongs to another data folder.
    QCoro::Task<> rollBackInterruptedInstall(APIClient client);

    // The running backend's client, or none, and the data folder it runs on;
    // a new client removes what an interrupted install on that folder left,
    // as soon as the slot is free.
    void setBackendClient(const std::optional<APIClient> &client, const QString &dataFolder = QString());
    bool isRecovering() const { return m_recovering; }

    // The last word on an interrupted install, for every hub until dismissed;
    // kept on disk until a hub has shown it.
    const std::optional<QString> &notice() const { return m_notice; }
    void setNotice(const std::optional<QString> &notice);
    // A hub showed the notice: it is no longer kept for the next start.
    void noticeShown();
    static QString noticeFileName() { return QStringLiteral("install-notice.txt"); }
    QString noticePath() const;

    // Texts of the notice.
    static QString interruptedNotice(const QString &error);
    static QString recoveredNotice(const Journal &journal, const CommunityPackageInstaller::RollbackOutcome &outcome);
    static QString recoveringMessage(const QString &title);
    // The journal of an install on another data folder than the backend's.
    static QString otherFolderNotice(const Journal &journal);
    // At most this many items are named in a notice; the rest are counted.
    static constexpr int noticeItemLimit = 20;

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
    void noticeChanged();
    // The journal was written or removed.
    void journalChanged();

private:
    void setInstalledPackages(const QList<CommunityInstalledPackage> &packages);
    void setInstallingPackageHash(const std::optional<QString> &hash);
    void setInstallProgressMessage(const std::optional<QString> &message);
    void keepUnreadableFile();
    void loadNotice();
    void recoverWhenReady();
    QCoro::Task<> recover(APIClient client, Journal journal);
    // Rolls the journal's items back and writes what is left (nothing: removes it).
    QCoro::Task<CommunityPackageInstaller::RollbackOutcome> rollBackJournal(APIClient client, Journal journal);

    QString m_path;
    QList<CommunityInstalledPackage> m_installedPackages;
    std::optional<QString> m_installingPackageHash;
    std::optional<QString> m_installProgressMessage;
    bool m_loaded = false;
    bool m_fileUnreadable = false; // the file on disk is there but could not be read
    std::function<QDateTime()> m_clock;
    std::optional<QString> m_notice;
    std::optional<APIClient> m_client;
    QString m_dataFolder;
    std::unique_ptr<QLockFile> m_lock;
    bool m_recoveryWanted = false; // a backend came up since the journal was last tried
    bool m_recovering = false;
};
