// Catalog installs and local imports of CommunityStore: the guards, the one
// install slot (the ledger's), progress, the result banner and the history.

#include "community/CommunityStore.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "community/CommunityErrors.h"
#include "community/CommunityInstallTexts.h"
#include "community/CommunityPackageInstaller.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Texts are built outside the coroutines: g++ 12 cannot compile
// QStringLiteral inside one.
AppError backendNotReady(const QString &action)
{
    return AppError(CommunityInstallTexts::backendNotReady(action));
}

QString installAction()
{
    return CommunityInstallTexts::installAction();
}

QString importAction()
{
    return QStringLiteral("import");
}

AppError noChecksum()
{
    return AppError(CommunityInstallTexts::noChecksum());
}

// Shown in the banner rather than thrown: repeating a catalog install ends normally, while
// importing the same file again throws sameFileInstalled().
QString alreadyInstalled(const QString &title)
{
    return title + QStringLiteral(" is already installed in this workspace.");
}

AppError anotherInstalling()
{
    return AppError(CommunityInstallTexts::anotherInstalling());
}

AppError anotherInstallingWait()
{
    return AppError(QStringLiteral("Another community package is already installing. Wait for it to finish first."));
}

QString preparingInstallation()
{
    return QStringLiteral("Preparing installation\u2026");
}

QString preparingLocal()
{
    return QStringLiteral("Preparing local package\u2026");
}

AppError chooseWorkspaceToInstall()
{
    return AppError(QStringLiteral("Choose a workspace before installing a community package."));
}

AppError chooseWorkspaceToImport()
{
    return AppError(QStringLiteral("Choose a workspace before importing a package."));
}

QString downloading()
{
    return QStringLiteral("Downloading approved package\u2026");
}

QString checking()
{
    return QStringLiteral("Checking package manifest and file integrity\u2026");
}

AppError notAPackFile()
{
    return AppError(QStringLiteral("Choose a downloaded Vantrel Studio .pack file."));
}

AppError wrongSize()
{
    return AppError(QStringLiteral("The .pack file must be a ZIP archive between 22 bytes and 200 KiB."));
}

AppError sameFileInstalled()
{
    return AppError(QStringLiteral("This exact .pack file is already installed in the selected workspace."));
}

// With saved false the banner warns instead of listing counts. The duplicate check reads the
// install history, so once the copy in memory is gone, nothing there would recognise this package
// and a second install could go ahead.
QString installedBanner(const QString &title, const QString &group, const CommunityInstallResult &result, bool saved)
{
    if (!saved)
        return QStringLiteral("Installed ") + title
               + QStringLiteral(", but local install history could not be saved. The imported items are in your "
                                "workspace; avoid installing this same package twice.");
    return QStringLiteral("Installed ") + title + QStringLiteral(" to workspace ") + group + QStringLiteral(": ")
           + CommunityStore::countList(result) + QLatin1Char('.');
}

QString importedBanner(const QString &title, const QString &group, const CommunityInstallResult &result, bool saved)
{
    if (!saved)
        return QStringLiteral("Imported ") + title
               + QStringLiteral(", but local import history could not be saved. The items are in your workspace; "
                                "avoid importing this same package twice.");
    return QStringLiteral("Imported ") + title + QStringLiteral(" to workspace ") + group + QStringLiteral(": ")
           + CommunityStore::countList(result) + QLatin1Char('.');
}

// The asset's own version wins, then the repository's, then a dash. With no version on the asset
// and "1.2" on the repository the result is "1.2"; a version that is set but empty is kept as it
// is.
QString releaseVersion(const CommunityAsset &asset)
{
    return asset.latestVersion.value_or(asset.repository.latestVersion.value_or(QStringLiteral("\u2014")));
}

// Title, slug and version are taken from the same fields that installPackage() later gives
// historyRecord(), so what the installer is told and what the history says agree. Keep the two in
// step.
CommunityPackageInstallContext catalogContext(const CommunityAsset &asset)
{
    CommunityPackageInstallContext context;
    context.assetID = asset.id;
    context.title = asset.repository.title;
    context.slug = asset.repository.slug;
    context.version = releaseVersion(asset);
    context.metadataSource = QStringLiteral("Vantrel Studio Hub Community");
    context.sourceLabel = QStringLiteral("Vantrel Studio Hub");
    return context;
}

// packageSHA256 together with groupID is what the duplicate checks compare, and repositorySlug is
// what hasDifferentVersionInstalled() matches on. The hash is the one the installer reports in its
// result, not the one the caller started with.
CommunityInstalledPackage historyRecord(const CommunityInstallResult &result, const QString &group,
                                        const QString &slug, const QString &title, const QString &version,
                                        const QString &installedAt)
{
    CommunityInstalledPackage record;
    record.packageSHA256 = result.packageSHA256;
    record.groupID = group;
    record.repositorySlug = slug;
    record.title = title;
    record.version = version;
    record.installedAt = installedAt;
    record.knowledgeRecords = result.knowledgeRecords;
    record.flows = result.flows;
    record.blocks = result.blocks;
    record.scripts = result.scripts;
    record.plays = result.plays;
    return record;
}

// Records the install and saves the history; false when the save failed.
bool recordAndSave(CommunityInstallLedger *ledger, const CommunityInstalledPackage &record)
{
    // Recorded before saving, so the duplicate check sees the package even when save() throws.
    ledger->record(record);
    try {
        ledger->save();
        return true;
    } catch (...) {
        return false; // the record stays in memory; a later save writes it
    }
}

// Callers pass a QPointer, which turns into a plain pointer at the call. A ledger destroyed during
// an earlier co_await therefore arrives as null and gives an empty Journal.
CommunityInstallSteps::Journal journalFor(CommunityInstallLedger *ledger, const APIClient &client,
                                          const QString &groupID, const QString &hash)
{
    return ledger ? ledger->journalWriter(client, groupID, hash) : CommunityInstallSteps::Journal();
}

// A failed install frees the slot; the items its journal still names are
// told in the notice, for removal once the backend is back on that folder.
void settleFailure(CommunityInstallLedger *ledger, bool journalled, const QString &dataFolder,
                   const std::exception_ptr &failure)
{
    // The slot went away with the ledger, so there is nothing to free.
    if (!ledger)
        return;
    // When the rollback of an earlier install threw, journalled is still false: the journal on
    // disk may be that earlier install's, and must not be settled with this failure.
    if (journalled)
        ledger->settleFailedInstall(dataFolder, CommunityErrors::sentence(describeError(failure)));
    ledger->end();
}

// Holds either the contents or the error, never both. The exception travels as a value because
// QtConcurrent passes on only QException types unchanged; an AppError thrown on the worker would
// reach the caller as a QUnhandledException.
struct ReadOutcome
{
    std::optional<CommunityPackContents> contents;
    std::exception_ptr error;
};

ReadOutcome readOnWorker(const QByteArray &data)
{
    ReadOutcome outcome;
    try {
        outcome.contents = CommunityPackageInstaller::readAndValidate(data);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// The reader waits on the system's ZIP reader: off the main thread.
QCoro::Task<CommunityPackContents> readAndValidateOffThread(QByteArray data)
{
    // QtConcurrent::run takes its own copy of the byte array, so the worker does not depend on
    // this coroutine's frame.
    ReadOutcome outcome = co_await QtConcurrent::run(readOnWorker, data);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Contents are set whenever error is null, so the dereference holds.
    co_return *outcome.contents;
}

// The caller hands over errno as an argument, so the string work in here cannot overwrite it
// first. strerror() answers in the locale's encoding, hence fromLocal8Bit().
AppError platformError(const QString &path, int error)
{
    return AppError(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

struct LocalFile
{
    QByteArray data;
    QString name;
};

// Both limits count as valid. readLocalFile() asks three times: for the path, for the opened
// descriptor and for the bytes really read.
bool hasPackageSize(qint64 size)
{
    return size >= CommunityPackageInstaller::minPackageBytes && size <= CommunityPackageInstaller::maxPackageBytes;
}

// Checks what the path names before opening it: only a regular file of a
// package's size is opened. Opening a FIFO, a device or a socket could block
// the window for good, or read without end; a swap between the look and the
// open is caught by opening without blocking and looking again at what was
// opened. Failures of the platform as AppError.
LocalFile readLocalFile(const QString &path)
{
    // The POSIX calls below need the path in the file system's 8-bit encoding, not as a QString.
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    // stat() follows symbolic links, so a link to a regular file is accepted and the type and size
    // are those of its target.
    if (::stat(native.constData(), &named) != 0)
        throw platformError(path, errno);
    if (!S_ISREG(named.st_mode) || !hasPackageSize(named.st_size))
        throw wrongSize();

    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of child programs started meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw platformError(path, errno);
    // Closes the descriptor on the normal return and on each throw below.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        throw platformError(path, errno);
    // Device and inode together identify a file: if either differs, the path named something else
    // by the time it was opened. The size is tested again because the same file may have grown or
    // shrunk.
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino
        || !hasPackageSize(opened.st_size))
        throw wrongSize();

    LocalFile local;
    // One byte more than the limit, so that a file which grew shows itself. It fills the buffer to
    // maxPackageBytes + 1 and fails the last size check, where a buffer of exactly the limit would
    // pass off a cut file as a whole one.
    local.data.resize(CommunityPackageInstaller::maxPackageBytes + 1);
    qsizetype filled = 0;
    // read() may deliver less than asked for, so the loop goes on until the end of the file or a
    // full buffer.
    while (filled < local.data.size()) {
        const ssize_t got = ::read(fd, local.data.data() + filled, size_t(local.data.size() - filled));
        // A signal interrupted the call before any byte arrived; this is no failure, so try again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw platformError(path, errno);
        if (got == 0)
            break;
        filled += got;
    }
    // Drops the unfilled tail, which would otherwise be hashed and imported as part of the
    // package.
    local.data.truncate(filled);
    if (!hasPackageSize(local.data.size()))
        throw wrongSize(); // changed while it was read
    local.name = QFileInfo(path).fileName();
    return local;
}

} // namespace

// The steps of an install as replaceable functions; installPackage() and importLocalPackage() call
// them through their own copy of m_installSteps. Nothing here captures this, since a step can run
// after the store has closed.
CommunityInstallSteps CommunityStore::defaultInstallSteps()
{
    CommunityInstallSteps steps;
    // The transport is held weakly and the configuration by copy, so the download step keeps
    // neither the store nor the transport alive.
    const QPointer<HttpTransport> network = m_network;
    const CommunityBackendConfiguration configuration = m_configuration;
    steps.downloadAndVerify = [network, configuration](CommunityAsset asset) {
        return CommunityPackageDownload::downloadAndVerify(std::move(asset), configuration, network.data());
    };
    steps.readAndValidate = &readAndValidateOffThread;
    steps.install = &CommunityPackageInstaller::install;
    steps.importLocalPackage = &CommunityPackageInstaller::importLocalPackage;
    return steps;
}

// Kinds with a count of zero are left out and the order is fixed: 3 flows, 0 blocks and 1 script
// give "3 Flows, 1 Scripts (disabled)". If all counts are zero the result is an empty string.
QString CommunityStore::countList(const CommunityInstallResult &result)
{
    const std::pair<int, const char *> counts[] = {
        {result.knowledgeRecords, " Knowledge records"},
        {result.flows, " Flows"},
        {result.blocks, " Blocks"},
        {result.scripts, " Scripts (disabled)"},
        {result.plays, " Plays (not run)"},
    };
    QStringList entries;
    for (const auto &[count, label] : counts) {
        if (count > 0)
            entries.append(QString::number(count) + QLatin1String(label));
    }
    return entries.join(QStringLiteral(", "));
}

std::optional<QString> CommunityStore::packageHash(const CommunityAsset &asset)
{
    return CommunityPackageDownload::expectedChecksum(asset);
}

// Installed means the same hash in the same workspace, compared without regard to case; the same
// package in another workspace does not count. An asset without a checksum is never reported as
// installed.
bool CommunityStore::isPackageInstalled(const CommunityAsset &asset, const QString &groupID) const
{
    const std::optional<QString> hash = packageHash(asset);
    if (!hash)
        return false;
    const QString lower = hash->toLower();
    for (const CommunityInstalledPackage &p : installedPackages()) {
        if (p.groupID == groupID && p.packageSHA256.toLower() == lower)
            return true;
    }
    return false;
}

// Can be true together with isPackageInstalled(): if the workspace holds hashes 11 and 22 of one
// slug and the asset's hash is 22, the first record makes this true and the second makes the other
// true.
bool CommunityStore::hasDifferentVersionInstalled(const CommunityAsset &asset, const QString &groupID) const
{
    const QString lower = packageHash(asset).value_or(QString()).toLower();
    for (const CommunityInstalledPackage &p : installedPackages()) {
        if (p.groupID == groupID && p.repositorySlug == asset.repository.slug && p.packageSHA256.toLower() != lower)
            return true;
    }
    return false;
}

// The parameters are taken by value because the coroutine outlives the caller's expression;
// references could dangle after the first co_await. Failures reach whoever awaits the task, and
// once the slot is taken they are settled with the ledger first.
QCoro::Task<> CommunityStore::installPackage(CommunityAsset asset, std::optional<APIClient> client, QString groupID)
{
    if (!client)
        throw backendNotReady(installAction());
    const std::optional<QString> hash = packageHash(asset);
    if (!hash || hash->isEmpty())
        throw noChecksum();
    // Asked before the slot is taken, so returning here leaves nothing to release.
    if (isPackageInstalled(asset, groupID)) {
        setBannerMessage(alreadyInstalled(asset.repository.title));
        co_return;
    }
    // Another copy of the application may be installing into the same data folder.
    const QString dataFolder = m_ledger->dataFolderOf(*client);
    // The slot covers this process, the journal hold covers other copies; the hold is not tried
    // while an install runs here. There is no co_await between this test and begin(), so no other
    // install on this thread can slip in between.
    if (m_ledger->installingPackageHash() || !m_ledger->holdJournal(dataFolder))
        throw anotherInstalling();

    // From here on only locals: the store may close while the install runs,
    // and the slot and history (the ledger's) must still be settled.
    const QString lowerHash = hash->toLower();
    const QPointer<CommunityStore> self(this);
    const QPointer<CommunityInstallLedger> ledger(m_ledger);
    const CommunityInstallSteps steps = m_installSteps;
    // From here the slot is taken, and while the ledger lives each way out must reach end(): the
    // last line on success, settleFailure() on failure.
    ledger->begin(lowerHash, preparingInstallation());
    // The user goes on: what the hub said about earlier installs is done with.
    ledger->dismissNotice();
    const CommunityInstallLedger::Progress report = ledger->progressReporter(lowerHash);

    CommunityInstallResult result;
    bool journalled = false; // this install's journal, not an earlier one, is on disk
    try {
        // Tested inside the try on purpose: the slot is already held, and only the catch below
        // frees it after a throw.
        if (groupID.trimmed().isEmpty())
            throw chooseWorkspaceToInstall();
        // Must finish before this install writes its own journal. If it throws, nothing is
        // downloaded or installed.
        co_await ledger->rollBackInterruptedInstall(*client);
        journalled = true;
        report(downloading());
        const CommunityPackageDownload::VerifiedPackage verified = co_await steps.downloadAndVerify(asset);
        report(checking());
        CommunityPackContents contents = co_await steps.readAndValidate(verified.data);
        // The installer gets the hash of the verified download, while the journal is keyed by the
        // lowercase catalog hash that also names the slot. The ledger is looked at anew here,
        // after three suspensions.
        result = co_await steps.install(std::move(contents), verified.sha256, catalogContext(asset), *client, groupID,
                                        report, journalFor(ledger, *client, groupID, lowerHash));
    } catch (...) {
        // Settle first, then rethrow the original exception, so the slot is free by the time the
        // caller shows the error.
        settleFailure(ledger, journalled, dataFolder, std::current_exception());
        throw;
    }
    if (!ledger)
        co_return;
    // Reached only after success; a failed install leaves its journal to settleFailure(), which
    // needs it to name the items left behind.
    ledger->clearJournal(dataFolder);

    const bool saved = recordAndSave(ledger, historyRecord(result, groupID, asset.repository.slug,
                                                           asset.repository.title, releaseVersion(asset),
                                                           ledger->timestamp()));
    // Only the banner needs the store; the history above is written even if the store closed
    // during the install.
    if (self)
        setBannerMessage(installedBanner(asset.repository.title, groupID, result, saved));
    ledger->end();
}

// Unlike a catalog install, all the checks on the input come before the slot is taken, so their
// throws need no settling. Title, slug and version are not known beforehand; they come back with
// the import result.
QCoro::Task<> CommunityStore::importLocalPackage(QString filePath, std::optional<APIClient> client, QString groupID)
{
    if (!client)
        throw backendNotReady(importAction());
    // Only the last extension counts, in any case: "kit.v2.PACK" passes, "kit.pack.zip" does not.
    if (QFileInfo(filePath).suffix().toLower() != QLatin1String("pack"))
        throw notAPackFile();
    if (groupID.trimmed().isEmpty())
        throw chooseWorkspaceToImport();
    // Read once into memory: the bytes that are hashed are the bytes that are imported, whatever
    // happens to the file afterwards.
    const LocalFile file = readLocalFile(filePath);
    const QString hash = CommunityPackageInstaller::sha256(file.data);

    // An empty history may just not have been loaded yet; without this the loop below could miss a
    // package recorded in an earlier run.
    if (m_ledger->installedPackages().isEmpty())
        m_ledger->load();
    for (const CommunityInstalledPackage &p : m_ledger->installedPackages()) {
        // Only the recorded hash is lowercased, so this relies on sha256() returning lowercase
        // hex.
        if (p.groupID == groupID && p.packageSHA256.toLower() == hash)
            throw sameFileInstalled();
    }
    const QString dataFolder = m_ledger->dataFolderOf(*client);
    // Same double guard as in installPackage(), and likewise nothing may suspend between it and
    // begin().
    if (m_ledger->installingPackageHash() || !m_ledger->holdJournal(dataFolder))
        throw anotherInstallingWait();

    const QPointer<CommunityStore> self(this);
    const QPointer<CommunityInstallLedger> ledger(m_ledger);
    const CommunityInstallSteps steps = m_installSteps;
    ledger->begin(hash, preparingLocal());
    // The user goes on: what the hub said about earlier installs is done with.
    ledger->dismissNotice();
    // Removes the message of an earlier action, which could be taken for the result of this
    // import.
    setBannerMessage(std::nullopt);
    const CommunityInstallLedger::Progress report = ledger->progressReporter(hash);

    CommunityLocalImportResult imported;
    bool journalled = false; // this import's journal, not an earlier one, is on disk
    try {
        co_await ledger->rollBackInterruptedInstall(*client);
        journalled = true;
        // file lives in the coroutine's frame, so its data and name stay valid while this step is
        // suspended.
        imported = co_await steps.importLocalPackage(file.data, file.name, *client, groupID, report,
                                                     journalFor(ledger, *client, groupID, hash));
    } catch (...) {
        settleFailure(ledger, journalled, dataFolder, std::current_exception());
        throw;
    }
    if (!ledger)
        co_return;
    ledger->clearJournal(dataFolder);

    const bool saved = recordAndSave(ledger, historyRecord(imported.installation, groupID, imported.slug,
                                                           imported.title, imported.version, ledger->timestamp()));
    if (self)
        setBannerMessage(importedBanner(imported.title, groupID, imported.installation, saved));
    // Freed last, when the record is in place, so the next import's duplicate check already sees
    // this package.
    ledger->end();
}
