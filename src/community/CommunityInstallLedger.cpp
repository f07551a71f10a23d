#include "community/CommunityInstallLedger.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"
#include "client/SameBackend.h"
#include "community/CommunityRecordDecoding.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <memory>

namespace {

using Created = CommunityPackageInstaller::CreatedResource;

// Written whole and atomically, readable and writable by the user only (the
// mode is set on the new file before it replaces the old one).
void writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
}

// The folder is the user's only, as are the files in it; one made by an
// earlier version with the default mode is narrowed too.
void makeFolderFor(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw AppError(QStringLiteral("Could not create the folder ") + folder + QLatin1Char('.'));
}

// Where the unreadable history's copies go: the plain name first, then numbered.
constexpr int maxUnreadableCopies = 1000;

QString unreadableCopyPath(const QString &path, int number)
{
    return path + CommunityInstallLedger::unreadableSuffix()
           + (number > 1 ? QLatin1Char('.') + QString::number(number) : QString());
}

// Items named up to the notice's limit, the rest counted.
QString boundedLabels(const QList<Created> &items)
{
    if (items.size() <= CommunityInstallLedger::noticeItemLimit)
        return CommunityPackageInstaller::labels(items);
    return CommunityPackageInstaller::labels(items.first(CommunityInstallLedger::noticeItemLimit))
           + QStringLiteral(" and ") + QString::number(items.size() - CommunityInstallLedger::noticeItemLimit)
           + QStringLiteral(" more");
}

// The folder of the history, the journals and the notices.
QString communityFolder(const QString &historyPath)
{
    return QFileInfo(historyPath).absolutePath();
}

// A data folder's part in the names of its journal and notice: one per
// folder however it is reached, and no path in a file name.
QString folderKey(const QString &dataFolder)
{
    const QByteArray identity = CommunityInstallLedger::folderIdentity(dataFolder).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16));
}

QString earlierNoticePath(const QString &historyPath)
{
    return communityFolder(historyPath) + QLatin1Char('/') + CommunityInstallLedger::noticeFileName();
}

// A journal goes with the mark that its waiting was told.
bool removeJournalFile(const QString &path)
{
    QFile::remove(path + QStringLiteral(".seen"));
    return QFile::remove(path);
}

// Whether a ledger that still runs, in this process or another, holds the lock.
bool isLockedElsewhere(const QString &lockPath)
{
    if (!QFile::exists(lockPath))
        return false;
    QLockFile probe(lockPath);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

} // namespace

QString CommunityInstallLedger::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Quorvallent/Community/installed-packages.json");
}

CommunityInstallLedger::CommunityInstallLedger(QString path, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    loadNotice();
}

CommunityInstallLedger::~CommunityInstallLedger() = default;

void CommunityInstallLedger::setPath(const QString &path)
{
    m_path = path;
    m_loaded = false;
    m_fileUnreadable = false;
    loadNotice();
}

void CommunityInstallLedger::setInstalledPackages(const QList<CommunityInstalledPackage> &packages)
{
    assignProperty(this, m_installedPackages, packages, &CommunityInstallLedger::installedPackagesChanged);
}

void CommunityInstallLedger::setInstallingPackageHash(const std::optional<QString> &hash)
{
    assignProperty(this, m_installingPackageHash, hash, &CommunityInstallLedger::installingPackageHashChanged);
}

void CommunityInstallLedger::setInstallProgressMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_installProgressMessage, message, &CommunityInstallLedger::installProgressMessageChanged);
}

void CommunityInstallLedger::load()
{
    m_loaded = true;
    m_fileUnreadable = false;
    QList<CommunityInstalledPackage> packages;
    QFile file(m_path);
    if (file.exists()) {
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw CommunityRecordDecoding::DecodingError(file.errorString());
            packages = CommunityRecordDecoding::installedPackagesFromJSON(file.readAll());
        } catch (const CommunityRecordDecoding::DecodingError &) {
            packages.clear();
            m_fileUnreadable = true;
        }
    }
    setInstalledPackages(packages);
}

void CommunityInstallLedger::loadOnce()
{
    if (!m_loaded)
        load();
}

void CommunityInstallLedger::record(const CommunityInstalledPackage &record)
{
    const CommunityInstalledPackage::Identity identity = record.identity();
    QList<CommunityInstalledPackage> packages;
    for (const CommunityInstalledPackage &p : m_installedPackages) {
        if (p.identity() != identity)
            packages.append(p);
    }
    packages.append(record);
    setInstalledPackages(packages);
}

QByteArray CommunityInstallLedger::encode(const QList<CommunityInstalledPackage> &packages)
{
    return CommunityRecordDecoding::installedPackagesToJSON(packages).pretty().toUtf8();
}

void CommunityInstallLedger::keepUnreadableFile()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    // The user's old history is not thrown away unseen: it stays beside the
    // new one, and so does every other unreadable history that came later.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Could not read ") + m_path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    for (int number = 1; number <= maxUnreadableCopies; ++number) {
        const QString copy = unreadableCopyPath(m_path, number);
        QFile existing(copy);
        if (!existing.exists()) {
            writeWhole(copy, bytes);
            return;
        }
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
            return; // this content is kept already
    }
    throw AppError(QStringLiteral("Could not keep the unreadable install history beside ") + m_path
                   + QLatin1Char('.'));
}

void CommunityInstallLedger::save()
{
    makeFolderFor(m_path);
    if (m_fileUnreadable)
        keepUnreadableFile();
    writeWhole(m_path, encode(m_installedPackages));
    m_fileUnreadable = false;
    m_loaded = true;
}

// -- Install journal ------------------------------------------------------------

QString CommunityInstallLedger::folderIdentity(const QString &dataFolder)
{
    if (dataFolder.isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    // The nearest part of the path that is there, resolved; what is missing
    // below it (an unplugged disk's folder) as written.
    QString existing = clean;
    QString missing;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + missing);
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || existing == QLatin1String("/"))
            return clean;
        missing.prepend(existing.mid(slash));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

QString CommunityInstallLedger::journalPath(const QString &dataFolder) const
{
    return communityFolder(m_path) + QStringLiteral("/install-journal-") + folderKey(dataFolder)
           + QStringLiteral(".json");
}

QString CommunityInstallLedger::existingJournalFile(const QString &dataFolder) const
{
    const QString own = journalPath(dataFolder);
    if (QFile::exists(own))
        return own;
    // An earlier version kept one journal, for the folder it names.
    const QString earlier = communityFolder(m_path) + QLatin1Char('/') + journalFileName();
    QFile file(earlier);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const std::optional<Journal> journal = decodeJournal(file.readAll());
    return journal && folderIdentity(journal->dataFolder) == folderIdentity(dataFolder) ? earlier : QString();
}

QStringList CommunityInstallLedger::journalFiles() const
{
    const QDir folder(communityFolder(m_path));
    QStringList files;
    for (const QString &name : folder.entryList({QStringLiteral("install-journal-*.json"), journalFileName()},
                                                QDir::Files | QDir::Hidden, QDir::Name))
        files.append(folder.filePath(name));
    return files;
}

QByteArray CommunityInstallLedger::encodeJournal(const Journal &journal)
{
    JSONValue::Array items;
    for (const Created &item : journal.items) {
        items.append(JSONValue::Object{
            {QStringLiteral("kind"), Created::kindKey(item.kind)},
            {QStringLiteral("id"), item.id},
            {QStringLiteral("title"), item.title},
        });
    }
    const JSONValue value(JSONValue::Object{
        {QStringLiteral("dataFolder"), journal.dataFolder},
        {QStringLiteral("groupID"), journal.groupID},
        {QStringLiteral("packageSHA256"), journal.packageSHA256},
        {QStringLiteral("title"), journal.title},
        {QStringLiteral("items"), items},
    });
    return value.pretty().toUtf8();
}

std::optional<CommunityInstallLedger::Journal> CommunityInstallLedger::decodeJournal(const QByteArray &bytes)
{
    const std::optional<JSONValue> value = JSONValue::decode(bytes);
    if (!value)
        return std::nullopt;
    auto text = [&](const JSONValue &object, const QString &key) {
        const std::optional<JSONValue> member = object[key];
        return member ? member->string() : std::nullopt;
    };
    Journal journal;
    const std::optional<QString> folder = text(*value, QStringLiteral("dataFolder"));
    const std::optional<QString> group = text(*value, QStringLiteral("groupID"));
    const std::optional<QString> hash = text(*value, QStringLiteral("packageSHA256"));
    const std::optional<QString> title = text(*value, QStringLiteral("title"));
    const std::optional<JSONValue> itemsValue = (*value)[QStringLiteral("items")];
    const std::optional<JSONValue::Array> items = itemsValue ? itemsValue->array() : std::nullopt;
    if (!folder || !group || !hash || !title || !items)
        return std::nullopt;
    journal.dataFolder = *folder;
    journal.groupID = *group;
    journal.packageSHA256 = *hash;
    journal.title = *title;
    for (const JSONValue &entry : *items) {
        const std::optional<QString> kindText = text(entry, QStringLiteral("kind"));
        const std::optional<Created::Kind> kind = kindText ? Created::kindFromKey(*kindText) : std::nullopt;
        const std::optional<QString> id = text(entry, QStringLiteral("id"));
        const std::optional<QString> itemTitle = text(entry, QStringLiteral("title"));
        if (!kind || !id || !itemTitle)
            return std::nullopt;
        journal.items.append(Created{*kind, *id, *itemTitle});
    }
    return journal;
}

std::optional<CommunityInstallLedger::Journal> CommunityInstallLedger::readJournal(const QString &dataFolder) const
{
    QFile file(existingJournalFile(dataFolder));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodeJournal(file.readAll());
}

void CommunityInstallLedger::writeJournal(const Journal &journal)
{
    const QString path = journalPath(journal.dataFolder);
    makeFolderFor(path);
    // Whoever writes a folder's journal read it first: an earlier version's
    // journal of this folder is taken over.
    const QString earlier = existingJournalFile(journal.dataFolder);
    writeWhole(path, encodeJournal(journal));
    if (!earlier.isEmpty() && earlier != path)
        removeJournalFile(earlier);
    emit journalChanged();
}

void CommunityInstallLedger::clearJournal(const QString &dataFolder)
{
    const QString path = existingJournalFile(dataFolder);
    if (!path.isEmpty() && removeJournalFile(path))
        emit journalChanged();
}

CommunityPackageInstaller::Journal CommunityInstallLedger::journalWriter(const APIClient &client,
                                                                         const QString &groupID,
                                                                         const QString &packageHash)
{
    const QPointer<CommunityInstallLedger> self(this);
    const QString dataFolder = dataFolderOf(client);
    return [self, dataFolder, groupID, packageHash](const QString &title, const QList<Created> &items) {
        if (self)
            self->writeJournal(Journal{groupID, packageHash, title, items, dataFolder});
    };
}

QString CommunityInstallLedger::dataFolderOf(const APIClient &client) const
{
    return sameBackend(m_client, client) ? m_dataFolder : QString();
}

bool CommunityInstallLedger::holdJournal(const QString &dataFolder)
{
    const QString lockPath = journalPath(dataFolder) + QStringLiteral(".lock");
    if (m_lock)
        return m_lockPath == lockPath;
    try {
        makeFolderFor(lockPath);
    } catch (const AppError &) {
        // No folder, no journal: nothing another ledger could roll back, and
        // an install's first journal write fails on its own.
        return true;
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Held for as long as an install runs, however long: only a holder that
    // no longer runs gives it up.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return lock->error() != QLockFile::LockFailedError;
    // QLockFile makes it with the default mode; it names this process and host.
    QFile::setPermissions(lockPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_lock = std::move(lock);
    m_lockPath = lockPath;
    return true;
}

void CommunityInstallLedger::releaseJournal()
{
    m_lock.reset();
    m_lockPath.clear();
}

void CommunityInstallLedger::settleFailedInstall(const QString &dataFolder, const QString &error)
{
    const std::optional<Journal> journal = readJournal(dataFolder);
    if (!journal || journal->items.isEmpty()) {
        clearJournal(dataFolder);
        return;
    }
    if (folderIdentity(dataFolder) == folderIdentity(m_dataFolder)) {
        setNotice(interruptedNotice(error));
        // The backend may still be there (a call that only timed out): try at once.
        m_recoveryWanted = true;
        return;
    }
    // The backend moved to another folder meanwhile: the notice waits for
    // the install's folder, and this one is told that the journal does.
    try {
        const QString path = noticePath(dataFolder);
        makeFolderFor(path);
        writeWhole(path, interruptedNotice(error).toUtf8());
    } catch (const AppError &) {
        // Told by the install's own failure all the same.
    }
    // The install is over: its journal waits, no longer held.
    releaseJournal();
    findWaitingJournals();
}

QString CommunityInstallLedger::interruptedNotice(const QString &error)
{
    return error + QStringLiteral(" Vantrel Studio removes what it can once the backend is running again.");
}

QString CommunityInstallLedger::waitingNotice(const Journal &journal)
{
    const QString folder = journal.dataFolder.isEmpty() ? QStringLiteral("another data folder")
                                                        : QStringLiteral("the data folder ") + journal.dataFolder;
    return QStringLiteral("The install of ") + journal.title + QStringLiteral(" into workspace ") + journal.groupID
           + QStringLiteral(" on ") + folder
           + QStringLiteral(" was interrupted. What it left waits for that data folder: Vantrel Studio removes it "
                            "once the backend runs there again. Installs on this data folder go ahead.");
}

QString CommunityInstallLedger::recoveringMessage(const QString &title)
{
    return QStringLiteral("Removing what the interrupted install of ") + title
           + QStringLiteral(" left in the workspace\u2026");
}

QString CommunityInstallLedger::recoveredNotice(const Journal &journal,
                                                const CommunityPackageInstaller::RollbackOutcome &outcome)
{
    QString text = QStringLiteral("The install of ") + journal.title + QStringLiteral(" into workspace ")
                   + journal.groupID + QStringLiteral(" was interrupted.");
    if (!outcome.removed.isEmpty())
        text += QStringLiteral(" Removed: ") + boundedLabels(outcome.removed) + QLatin1Char('.');
    if (!outcome.remaining.isEmpty())
        text += QLatin1Char(' ') + CommunityPackageInstaller::leftoverText(QString(), outcome.remaining);
    if (!outcome.unanswered.isEmpty())
        text += QStringLiteral(" Vantrel Studio tries again once the backend is running again.");
    return text;
}

QString CommunityInstallLedger::noticePath(const QString &dataFolder) const
{
    return communityFolder(m_path) + QStringLiteral("/install-notice-") + folderKey(dataFolder)
           + QStringLiteral(".txt");
}

void CommunityInstallLedger::loadNotice()
{
    std::optional<QString> notice;
    // An earlier version's notice named no folder: it is the current one's
    // until a hub has shown it.
    for (const QString &path : {noticePath(m_dataFolder), earlierNoticePath(m_path)}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.readAll());
            if (!text.isEmpty()) {
                notice = text;
                break;
            }
        }
    }
    const std::optional<QString> before = this->notice();
    m_notice = notice;
    if (this->notice() != before)
        emit noticeChanged();
}

std::optional<QString> CommunityInstallLedger::notice() const
{
    QStringList parts;
    if (m_notice)
        parts.append(*m_notice);
    parts.append(m_waiting);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('\n'));
}

void CommunityInstallLedger::setNotice(const std::optional<QString> &notice)
{
    if (notice == m_notice)
        return;
    try {
        if (notice) {
            makeFolderFor(noticePath(m_dataFolder));
            writeWhole(noticePath(m_dataFolder), notice->toUtf8());
        } else {
            QFile::remove(noticePath(m_dataFolder));
        }
        QFile::remove(earlierNoticePath(m_path));
    } catch (const AppError &) {
        // Shown all the same; only a restart before a hub opens loses it.
    }
    const std::optional<QString> before = this->notice();
    m_notice = notice;
    if (this->notice() != before)
        emit noticeChanged();
}

void CommunityInstallLedger::noticeShown()
{
    QFile::remove(noticePath(m_dataFolder));
    QFile::remove(earlierNoticePath(m_path));
    // Said once: the next start does not say it again.
    for (const auto &[path, content] : std::as_const(m_waitingSeen)) {
        try {
            writeWhole(path, content);
        } catch (const AppError &) {
            // Said again at the next start; nothing worse.
        }
    }
}

void CommunityInstallLedger::dismissNotice()
{
    noticeShown();
    setWaiting({}, {});
    setNotice(std::nullopt);
}

void CommunityInstallLedger::setWaiting(const QStringList &texts, const QList<std::pair<QString, QByteArray>> &seen)
{
    m_waitingSeen = seen;
    if (texts == m_waiting)
        return;
    const std::optional<QString> before = notice();
    m_waiting = texts;
    if (notice() != before)
        emit noticeChanged();
}

void CommunityInstallLedger::findWaitingJournals()
{
    const QString own = existingJournalFile(m_dataFolder);
    QStringList texts;
    QList<std::pair<QString, QByteArray>> seen;
    QSet<QString> folders;
    for (const QString &path : journalFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const std::optional<Journal> journal = decodeJournal(bytes);
        if (!journal || journal->items.isEmpty())
            continue;
        const QString identity = folderIdentity(journal->dataFolder);
        if (path == own || identity == folderIdentity(m_dataFolder) || folders.contains(identity))
            continue;
        // A live install, here or in another copy of the application, is not waiting.
        if (isLockedElsewhere(journalPath(journal->dataFolder) + QStringLiteral(".lock")))
            continue;
        // Told once, for this content of the journal.
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        const QString seenPath = path + QStringLiteral(".seen");
        QFile seenFile(seenPath);
        if (seenFile.open(QIODevice::ReadOnly) && seenFile.readAll() == digest)
            continue;
        folders.insert(identity);
        texts.append(waitingNotice(*journal));
        seen.append({seenPath, digest});
    }
    setWaiting(texts, seen);
}

QCoro::Task<CommunityPackageInstaller::RollbackOutcome>
CommunityInstallLedger::rollBackJournal(APIClient client, Journal journal, QString dataFolder)
{
    const QPointer<CommunityInstallLedger> self(this);
    CommunityPackageInstaller::RollbackOutcome outcome =
        co_await CommunityPackageInstaller::rollback(journal.items, client, journal.groupID);
    if (!self)
        co_return outcome;
    if (outcome.unanswered.isEmpty()) {
        clearJournal(dataFolder);
    } else {
        journal.items = outcome.unanswered;
        try {
            writeJournal(journal);
        } catch (...) {
            // The old journal stays, naming more than is left: removing an
            // item twice only fails.
        }
    }
    if (folderIdentity(dataFolder) == folderIdentity(m_dataFolder))
        setNotice(recoveredNotice(journal, outcome));
    co_return outcome;
}

QCoro::Task<> CommunityInstallLedger::rollBackInterruptedInstall(APIClient client)
{
    const QString dataFolder = dataFolderOf(client);
    const std::optional<Journal> journal = readJournal(dataFolder);
    if (!journal)
        co_return;
    if (journal->items.isEmpty()) {
        clearJournal(dataFolder);
        co_return;
    }
    const CommunityPackageInstaller::RollbackOutcome outcome = co_await rollBackJournal(client, *journal, dataFolder);
    // A new journal would take the place of one that still names items.
    if (!outcome.unanswered.isEmpty())
        throw AppError(recoveredNotice(*journal, outcome));
}

void CommunityInstallLedger::setBackendClient(const std::optional<APIClient> &client, const QString &dataFolder)
{
    m_client = client;
    if (client) {
        m_recoveryWanted = true;
        const bool otherFolder = folderIdentity(dataFolder) != folderIdentity(m_dataFolder);
        m_dataFolder = dataFolder;
        // The notice of the folder left behind waits on disk for it.
        if (otherFolder)
            loadNotice();
        findWaitingJournals();
    }
    recoverWhenReady();
}

void CommunityInstallLedger::recoverWhenReady()
{
    if (!m_recoveryWanted || !m_client || m_installingPackageHash || m_recovering)
        return;
    m_recoveryWanted = false;
    const QString dataFolder = m_dataFolder;
    if (existingJournalFile(dataFolder).isEmpty())
        return;
    // Another ledger holding the journal is installing, or removing what an
    // install left: what the journal names is its business.
    if (!holdJournal(dataFolder))
        return;
    const std::optional<Journal> journal = readJournal(dataFolder);
    if (!journal || journal->items.isEmpty()) {
        if (journal)
            clearJournal(dataFolder);
        releaseJournal();
        return;
    }
    recover(*m_client, *journal, dataFolder);
}

QCoro::Task<> CommunityInstallLedger::recover(APIClient client, Journal journal, QString dataFolder)
{
    const QPointer<CommunityInstallLedger> self(this);
    m_recovering = true;
    // Holding the slot keeps every install out until the workspace is clean;
    // the journal stays held until end().
    begin(journal.packageSHA256, recoveringMessage(journal.title));
    co_await rollBackJournal(client, journal, dataFolder);
    if (!self)
        co_return;
    m_recovering = false;
    end();
}

QString CommunityInstallLedger::timestamp() const
{
    QDateTime now = m_clock().toUTC();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now.toString(Qt::ISODate);
}

void CommunityInstallLedger::begin(const QString &hash, const QString &message)
{
    setInstallingPackageHash(hash);
    setInstallProgressMessage(message);
}

void CommunityInstallLedger::end()
{
    releaseJournal();
    setInstallingPackageHash(std::nullopt);
    setInstallProgressMessage(std::nullopt);
    // A backend that came up while the slot was taken.
    recoverWhenReady();
}

void CommunityInstallLedger::reportProgress(const QString &hash, const QString &message)
{
    if (m_installingPackageHash && *m_installingPackageHash == hash)
        setInstallProgressMessage(message);
}

CommunityInstallLedger::Progress CommunityInstallLedger::progressReporter(const QString &hash)
{
    // Made on the main thread; the shared pointer may be copied on any thread,
    // the weak pointer inside is only read on the main thread.
    const auto target = std::make_shared<const QPointer<CommunityInstallLedger>>(this);
    return [target, hash](const QString &message) {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [target, hash, message] {
                if (CommunityInstallLedger *ledger = target->data())
                    ledger->reportProgress(hash, message);
            },
            Qt::QueuedConnection);
    };
}
