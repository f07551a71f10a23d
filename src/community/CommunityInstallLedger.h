#pragma once

#include "client/APIClient.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
// Beside it, each data folder a backend ran on has its own journal,
// "install-journal-<folder key>.json", naming what the running install into
// that folder has created so far, with the stack it went into. The key is
// made from the folder's path with symlinks resolved, so one folder has one
// journal however it is reached. An install that cannot finish because the
// backend went away leaves its journal behind; once a backend runs again on
// that data folder (setBackendClient), its items are removed, newest first,
// the outcome becomes that folder's notice, and the journal goes. A backend
// on another data folder leaves it alone and installs there as usual; the hub
// says once that the journal waits for its folder ("<journal>.seen" holds
// the content it was said for). A journal an earlier version wrote as
// "install-journal.json" is read as the journal of the folder it names.
//
// While an install or a removal runs, "<journal>.lock" holds that folder's
// journal for this ledger: another ledger, in this process or in another copy
// of the application, neither installs into that folder nor removes anything
// from it until it is released, so a live install is never rolled back.
//
// A folder's notice is kept in "install-notice-<folder key>.txt" until a hub
// has shown it, so a restart before the hub is opened does not lose it. The
// folder and every file in it, locks included, are readable by the user only.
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

    // The journal an earlier version kept for whichever folder it named.
    static QString journalFileName() { return QStringLiteral("install-journal.json"); }
    // A data folder as journals compare it: absolute, clean, symlinks
    // resolved; for a folder that is not there (unplugged, deleted), its
    // nearest existing parent resolved and the rest as written. Empty for
    // an unknown folder.
    static QString folderIdentity(const QString &dataFolder);
    // The data folder of the last backend that ran (the running one while
    // there is a client): whose journal and notice the ledger looks after.
    const QString &dataFolder() const { return m_dataFolder; }
    // The journal of a data folder.
    QString journalPath(const QString &dataFolder) const;
    // The journal on disk; none when there is none or it cannot be read.
    std::optional<Journal> readJournal(const QString &dataFolder) const;
    // Writes it whole, atomically, as the journal of its data folder; throws AppError.
    void writeJournal(const Journal &journal);
    void clearJournal(const QString &dataFolder);
    static QByteArray encodeJournal(const Journal &journal);
    static std::optional<Journal> decodeJournal(const QByteArray &bytes);

    // What an install of `packageHash` into `groupID` through `client` hands
    // the installer.
    CommunityPackageInstaller::Journal journalWriter(const APIClient &client, const QString &groupID,
                                                     const QString &packageHash);
    // The data folder of the backend `client` reaches, as setBackendClient
    // was told it; empty when it is another backend's client.
    QString dataFolderOf(const APIClient &client) const;

    // Holds the journal of `dataFolder` against every other ledger, here or
    // in another copy of the application; false when one of them holds it.
    // Held until end() or releaseJournal().
    bool holdJournal(const QString &dataFolder);
    void releaseJournal();
    bool holdsJournal() const { return bool(m_lock); }
    // After a failed install into `dataFolder`: clears an empty journal, or
    // keeps one that names items and tells so in the folder's notice
    // (`error` is the install's message).
    void settleFailedInstall(const QString &dataFolder, const QString &error);
    // Before an install starts (the slot taken, the journal held): removes
    // what an earlier interrupted install into the same data folder left;
    // throws AppError when some of it could not be reached. Journals of other
    // folders are not looked at.
    QCoro::Task<> rollBackInterruptedInstall(APIClient client);

    // The running backend's client, or none, and the data folder it runs on;
    // a new client removes what an interrupted install on that folder left,
    // as soon as the slot is free, and looks for journals waiting for other
    // folders.
    void setBackendClient(const std::optional<APIClient> &client, const QString &dataFolder = QString());
    bool isRecovering() const { return m_recovering; }

    // The last word on an interrupted install, for every hub until
    // dismissed: the notice of the current data folder (kept on disk until a
    // hub has shown it), then the journals that wait for other folders (not
    // said again once a hub has shown them).
    std::optional<QString> notice() const;
    // Sets the current folder's own notice.
    void setNotice(const std::optional<QString> &notice);
    // The user closed the notice: none of it comes back.
    void dismissNotice();
    // A hub showed the notice: it is no longer kept for the next start.
    void noticeShown();
    static QString noticeFileName() { return QStringLiteral("install-notice.txt"); } // an earlier version's
    QString noticePath(const QString &dataFolder) const;

    // Texts of the notice.
    static QString interruptedNotice(const QString &error);
    static QString recoveredNotice(const Journal &journal, const CommunityPackageInstaller::RollbackOutcome &outcome);
    static QString recoveringMessage(const QString &title);
    // The journal of an install on another data folder than the backend's.
    static QString waitingNotice(const Journal &journal);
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
    // Looks again for journals of other folders that a hub has not told yet.
    void findWaitingJournals();
    void setWaiting(const QStringList &texts, const QList<std::pair<QString, QByteArray>> &seen);
    // Journal files of every folder, the earlier version's included.
    QStringList journalFiles() const;
    // The file the journal of `dataFolder` is read from: its own, else an
    // earlier version's that names that folder; empty when there is none.
    QString existingJournalFile(const QString &dataFolder) const;
    void recoverWhenReady();
    QCoro::Task<> recover(APIClient client, Journal journal, QString dataFolder);
    // Rolls the journal's items back and writes what is left (nothing: removes it).
    QCoro::Task<CommunityPackageInstaller::RollbackOutcome> rollBackJournal(APIClient client, Journal journal,
                                                                           QString dataFolder);

    QString m_path;
    QList<CommunityInstalledPackage> m_installedPackages;
    std::optional<QString> m_installingPackageHash;
    std::optional<QString> m_installProgressMessage;
    bool m_loaded = false;
    bool m_fileUnreadable = false; // the file on disk is there but could not be read
    std::function<QDateTime()> m_clock;
    std::optional<QString> m_notice; // the current folder's own
    QStringList m_waiting;           // journals waiting for other folders, not yet dismissed
    QList<std::pair<QString, QByteArray>> m_waitingSeen; // the ".seen" file and content of each
    std::optional<APIClient> m_client;
    QString m_dataFolder; // of the last backend that ran; see dataFolder()
    std::unique_ptr<QLockFile> m_lock;
    QString m_lockPath;
    bool m_recoveryWanted = false; // a backend came up since the journal was last tried
    bool m_recovering = false;
};
