// Catalog installs and local imports of the community store, with the package
// work replaced by a fake: the guards and their order, the one install slot
// shared by every store, progress, the banner and the install history file.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/TaskHandle.h"
#include "community/CommunityAssetFaces.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityPackageDownload.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityStore.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>
#include <QScopeGuard>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Progress = CommunityInstallSteps::Progress;

// Both test hashes have 64 characters and use hex letters, not numerals, so that toUpper() gives a
// text that really differs and the case handling can be tested.
const QString hashA = QString(64, u'a');
const QString hashB = QString(64, u'b');

// What the fake package work does and saw.
struct Fake
{
    // The counts are knowledge records, flows, blocks, scripts and plays, in that order. The
    // leading hash stays empty here; fakeWork fills it in on a copy.
    CommunityInstallResult result{QString(), 12, 1, 0, 2, 0};
    std::optional<QString> failure;         // the install fails with this text
    // While this is set and not finished, the install stays suspended and keeps the slot. Tests
    // use it to look at the store in the middle of an install.
    std::shared_ptr<TaskHandle> hold;       // the install waits for this first
    std::optional<QString> downloadedHash;  // what the download reports; the asset's hash by default
    std::optional<QString> progressFromThread; // sent by another thread during the install
    QList<CommunityPackageInstaller::CreatedResource> journalled; // what the install tells its journal
    // The three counters tell how far a call got: downloads and installs belong to the catalog
    // path, imports to the local one. A guard that works leaves them untouched.
    int downloads = 0;
    int installs = 0;
    int imports = 0;
    QString group;
    QString fileName;
    // Set on the catalog path; a local import gets no context and leaves this as it was.
    CommunityPackageInstallContext context;
    // Kept after the install has ended, so that a test can send a message too late on purpose.
    Progress lastReporter;
};

// The arguments are taken by value so that the coroutine's frame owns them, and the shared pointer
// keeps the Fake alive while the coroutine exists.
QCoro::Task<CommunityPackageDownload::VerifiedPackage> fakeDownload(std::shared_ptr<Fake> fake, CommunityAsset asset)
{
    ++fake->downloads;
    // Without an override the asset's own hash is reported in lower case: an asset listed with
    // "AAA…" comes back as "aaa…". An asset without a hash gives an empty string.
    co_return CommunityPackageDownload::VerifiedPackage{
        QByteArray("package"), fake->downloadedHash.value_or(CommunityStore::packageHash(asset).value_or(QString()).toLower())};
}

// Ignores the bytes and returns empty contents, so the catalog tests need no real archive.
QCoro::Task<CommunityPackContents> fakeRead(QByteArray)
{
    co_return CommunityPackContents{};
}

// The part shared by catalog installs and local imports. The order is fixed: journal, progress,
// wait, then failure or result. A held or failing install has therefore already written its
// journal and sent its progress.
QCoro::Task<CommunityInstallResult> fakeWork(std::shared_ptr<Fake> fake, QString hash, QString group, Progress progress,
                                             CommunityInstallSteps::Journal journal = {})
{
    fake->group = group;
    // An empty list skips the journal call, so tests that don't set items leave no journal behind.
    // The title here is fixed and doesn't come from the asset.
    if (journal && !fake->journalled.isEmpty())
        journal(QStringLiteral("Prompt Kit"), fake->journalled);
    fake->lastReporter = progress;
    if (fake->progressFromThread) {
        // The message is sent from a real second thread. Joining at once means the send is over
        // before the install goes on, while its delivery to the store may still be pending.
        std::thread worker([progress, text = *fake->progressFromThread] { progress(text); });
        worker.join();
    }
    // Comes before the failure check, so a test can hold an install and then let it fail.
    if (fake->hold)
        co_await fake->hold->waitUntilFinished();
    if (fake->failure)
        throw AppError(*fake->failure);
    // Works on a copy, so the hash of one install doesn't stay in the Fake for the next.
    CommunityInstallResult result = fake->result;
    result.packageSHA256 = hash;
    co_return result;
}

// Does the local import through fakeWork and adds the title, slug and version that a real package
// would carry. If fakeWork throws, the exception passes through the co_await and nothing is
// returned.
QCoro::Task<CommunityLocalImportResult> fakeImport(std::shared_ptr<Fake> fake, QByteArray data, QString fileName,
                                                   QString group, Progress progress, CommunityInstallSteps::Journal journal)
{
    ++fake->imports;
    fake->fileName = fileName;
    CommunityLocalImportResult imported;
    // The hash is computed from the bytes that were read, so two files with the same content count
    // as the same package and files of different sizes don't.
    imported.installation = co_await fakeWork(fake, CommunityPackageInstaller::sha256(data), group, progress, journal);
    imported.title = QStringLiteral("Local Kit");
    imported.slug = QStringLiteral("local-kit");
    imported.version = QStringLiteral("1.0.0");
    co_return imported;
}

// Each lambda holds its own reference to the Fake. The steps thus keep working after a test has
// dropped the store they were set on.
CommunityInstallSteps fakeSteps(const std::shared_ptr<Fake> &fake)
{
    CommunityInstallSteps steps;
    steps.downloadAndVerify = [fake](CommunityAsset asset) { return fakeDownload(fake, std::move(asset)); };
    steps.readAndValidate = &fakeRead;
    // The contents and the client are left unnamed because the fake neither unpacks nor sends
    // anything. It notes the context and hands the rest to fakeWork.
    steps.install = [fake](CommunityPackContents, QString hash, CommunityPackageInstallContext context, APIClient,
                           QString group, Progress progress, CommunityInstallSteps::Journal journal) {
        ++fake->installs;
        fake->context = context;
        return fakeWork(fake, hash, group, progress, journal);
    };
    // The counterpart for local files. It counts in fakeImport and not under installs, so a test
    // can tell which path ran.
    steps.importLocalPackage = [fake](QByteArray data, QString fileName, APIClient, QString group, Progress progress,
                                      CommunityInstallSteps::Journal journal) {
        return fakeImport(fake, std::move(data), std::move(fileName), std::move(group), std::move(progress),
                          std::move(journal));
    };
    return steps;
}

// Makes an asset whose two possible checksum places are set separately: releaseHash goes to the
// repository, assetHash to the asset itself. std::nullopt leaves a place unset, which is not the
// same as an empty string.
CommunityAsset asset(const std::optional<QString> &releaseHash, const std::optional<QString> &assetHash = std::nullopt,
                     const QString &slug = QStringLiteral("prompt-kit"))
{
    CommunityAsset a;
    a.id = QStringLiteral("artifact-1");
    // Differs from the repository title on purpose: the banners are expected to say Prompt Kit,
    // which shows that the repository's title is used.
    a.title = QStringLiteral("Card title");
    a.artifactType = QStringLiteral("knowledge");
    a.sha256 = assetHash;
    a.repository.id = QStringLiteral("repo-1");
    a.repository.slug = slug;
    a.repository.title = QStringLiteral("Prompt Kit");
    a.repository.latestVersion = QStringLiteral("2.0");
    a.repository.packageSha256 = releaseHash;
    return a;
}

// An older history entry. Its title, version and date differ from what an install in these tests
// produces, so a replaced entry can be told from a kept one.
CommunityInstalledPackage record(const QString &group, const QString &hash, const QString &slug = QStringLiteral("prompt-kit"))
{
    CommunityInstalledPackage p;
    p.packageSHA256 = hash;
    p.groupID = group;
    p.repositorySlug = slug;
    p.title = QStringLiteral("Old");
    p.version = QStringLiteral("1");
    p.installedAt = QStringLiteral("2025-01-01T08:00:00Z");
    return p;
}

// Returns an optional because the store's calls take one; tests pass std::nullopt instead to stand
// for a backend that isn't ready. The fakes never use the address.
std::optional<APIClient> client()
{
    return APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("token"));
}

// Gives the AppError's text, or an empty string when nothing failed. An exception of another type
// yields a marker text, so it can't be mistaken for success or for an expected message.
template <typename T>
QString errorOf(const AsyncTest::Outcome<T> &outcome)
{
    // The template keyword is required here: outcome's type depends on T, and without it the
    // compiler would read the angle bracket as a comparison.
    if (const std::optional<AppError> error = outcome.template errorAs<AppError>())
        return error->message();
    return outcome.failed() ? QStringLiteral("<not an AppError>") : QString();
}

// A file that can't be opened gives "<missing>", which keeps it apart from a file that exists and
// is empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces what the file held before, since opening with WriteOnly truncates. A short write counts
// as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The refusal of a catalog install. A local import refused for the same reason adds a second
// sentence, so tests of that path spell their text out.
const QString installing = QStringLiteral("Another community package is already installing.");

using Created = CommunityPackageInstaller::CreatedResource;

// No bits for the group or others, read and write for the owner.
bool userOnly(const QString &path)
{
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The existence check guards against a missing file. The owner's execute bit is not looked at,
    // so 0600 and 0700 pass while 0640 fails.
    return QFileInfo::exists(path) && !(permissions & others)
           && (permissions & (QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                  == (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

// Each test function and each data row gets a new folder, ledger, fake and store from init().
// Tests may therefore fill the history or take the slot without clearing up for the next.
class TestCommunityStoreInstall : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared before the store, which is given a plain pointer to it, so the ledger is destroyed
    // after the store.
    std::unique_ptr<CommunityInstallLedger> m_ledger;
    std::shared_ptr<Fake> m_fake;
    std::unique_ptr<CommunityStore> m_store;

    // The Community folder is not made by init(). Tests that write there by hand create it first,
    // and one puts a plain file in its place to make saving fail.
    QString historyPath() const { return m_dir->filePath(QStringLiteral("Community/installed-packages.json")); }

    // Every store made here uses the same ledger and the same fake, which is how tests model two
    // hubs open on one launch. The transport is null because the package work that would need it
    // is replaced.
    std::unique_ptr<CommunityStore> makeStore()
    {
        auto store = std::make_unique<CommunityStore>(
            nullptr,
            CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                          QStringLiteral("https://vantrel.studio/")},
            m_ledger.get());
        // The steps have to be replaced before the first install, or the store would go on to the
        // real package work with a null transport.
        store->setInstallSteps(fakeSteps(m_fake));
        return store;
    }

    // The bytes depend on the size alone, so two files of one size have the same hash whatever
    // they are called. Returns an empty path if the file couldn't be written.
    QString packFile(const QString &name, qsizetype size)
    {
        const QString path = m_dir->filePath(name);
        return writeFile(path, QByteArray(size, 'p')) ? path : QString();
    }

    // Puts entries into the ledger's memory and writes no file. Tests that need the history on
    // disk save it or let an install do so.
    void history(const QList<CommunityInstalledPackage> &packages)
    {
        for (const CommunityInstalledPackage &p : packages)
            m_ledger->record(p);
    }

private slots:
    // The order follows the dependencies: the ledger needs the folder's path, and the store needs
    // the ledger and the fake.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_ledger = std::make_unique<CommunityInstallLedger>(historyPath());
        // A fixed time makes the recorded dates predictable. The 417 milliseconds are there to be
        // dropped: the history is expected to say 2025-01-31T09:30:00Z.
        m_ledger->setClockForTesting([] { return QDateTime(QDate(2025, 1, 31), QTime(9, 30, 0, 417), Qt::UTC); });
        m_fake = std::make_shared<Fake>();
        m_store = makeStore();
    }

    // Taken down in reverse: the store lets go of the ledger before the ledger goes, and the
    // folder is removed last.
    void cleanup()
    {
        m_store.reset();
        m_ledger.reset();
        m_dir.reset();
    }

    // The two answers exclude each other in these rows. "Installed" needs the same stack and hash;
    // "another version" needs the same stack and slug without a matching hash.
    void installedChecks_data()
    {
        QTest::addColumn<std::optional<QString>>("releaseHash");
        QTest::addColumn<std::optional<QString>>("assetHash");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("otherVersion");

        const std::optional<QString> none;
        const QString kit = QStringLiteral("prompt-kit");
        const QString main = QStringLiteral("main");
        // The history holds (main, A in upper case, prompt-kit).
        QTest::newRow("same hash, upper case in the history") << std::optional(hashA) << none << kit << main << true << false;
        QTest::newRow("another stack") << std::optional(hashA) << none << kit << QStringLiteral("other") << false << false;
        // The leading space makes it a different stack: names are compared as they are, without
        // trimming.
        QTest::newRow("stack compared exactly") << std::optional(hashA) << none << kit << QStringLiteral(" main") << false << false;
        QTest::newRow("asset sha256 when the release has none") << none << std::optional(hashA) << kit << main << true << false;
        // The history holds A and the asset offers both. If the asset's A were used the answer
        // would be installed; the release's B wins, so it counts as another version.
        QTest::newRow("release hash wins over the asset's") << std::optional(hashB) << std::optional(hashA) << kit << main << false << true;
        QTest::newRow("another hash, same slug") << std::optional(hashB) << none << kit << main << false << true;
        QTest::newRow("another slug") << std::optional(hashB) << none << QStringLiteral("other-kit") << main << false << false;
        // Without a hash nothing can be matched as installed, but the slug alone is enough to
        // report another version.
        QTest::newRow("no hash at all") << none << none << kit << main << false << true;
    }

    void installedChecks()
    {
        QFETCH(std::optional<QString>, releaseHash);
        QFETCH(std::optional<QString>, assetHash);
        QFETCH(QString, slug);
        QFETCH(QString, group);
        QFETCH(bool, installed);
        QFETCH(bool, otherVersion);
        // Stored in upper case while the assets carry lower case, so a match shows that the
        // comparison ignores case.
        history({record(QStringLiteral("main"), hashA.toUpper())});
        const CommunityAsset a = asset(releaseHash, assetHash, slug);
        QCOMPARE(m_store->isPackageInstalled(a, group), installed);
        QCOMPARE(m_store->hasDifferentVersionInstalled(a, group), otherVersion);
    }

    // The detail sheet and the installer read the release checksum by one
    // rule: the hash the sheet shows is the hash the install is held to, and
    // one the installer would refuse is neither shown nor offered.
    void sheetAndInstallerReadOneChecksum_data()
    {
        QTest::addColumn<std::optional<QString>>("releaseHash");
        QTest::addColumn<std::optional<QString>>("assetHash");
        QTest::addColumn<std::optional<QString>>("checksum"); // shown and verified; none: refused by both
        const std::optional<QString> none;
        // An optional that holds an empty string. Unlike none it counts as a given value, and the
        // rows below rely on that difference.
        const std::optional<QString> empty = QString();
        // A release hash that is present but empty is refused. It must not fall back to the
        // asset's hash, although that one is valid.
        QTest::newRow("empty release hash, valid asset hash") << empty << std::optional(hashA) << none;
        QTest::newRow("release hash wins") << std::optional(hashB) << std::optional(hashA) << std::optional(hashB);
        QTest::newRow("asset hash without a release hash") << none << std::optional(hashA) << std::optional(hashA);
        QTest::newRow("empty asset hash") << none << empty << none;
        QTest::newRow("neither") << none << none << none;
        QTest::newRow("malformed release hash, valid asset hash")
            << std::optional(QStringLiteral("nothex")) << std::optional(hashA) << none;
        // The length must be exactly 64: one digit fewer here and one more in the next row are
        // both refused.
        QTest::newRow("63 digits") << std::optional(hashB.left(63)) << none << none;
        QTest::newRow("65 digits") << std::optional(hashB + QLatin1Char('b')) << none << none;
        QTest::newRow("64 characters, one not a digit") << std::optional(hashB.left(63) + QLatin1Char('g')) << none << none;
        // The trailing line break catches a check built on a pattern whose end anchor also matches
        // before a final newline.
        QTest::newRow("64 digits and a line break") << std::optional(hashB + QLatin1Char('\n')) << none << none;
        // Upper case is accepted and shown unchanged. The test body expects the history to hold it
        // in lower case.
        QTest::newRow("upper case") << std::optional(hashB.toUpper()) << none << std::optional(hashB.toUpper());
    }

    // Puts one asset through the sheet, the button, the store's packageHash, the download's URL
    // check and a full install, and expects all five to agree on whether the checksum counts.
    void sheetAndInstallerReadOneChecksum()
    {
        QFETCH(std::optional<QString>, releaseHash);
        QFETCH(std::optional<QString>, assetHash);
        QFETCH(std::optional<QString>, checksum);
        CommunityAsset a = asset(releaseHash, assetHash);
        // asset() leaves the storage path unset. It is filled in here so that the checksum is what
        // decides between the rows when the release URL is built.
        a.repository.packageStoragePath = QStringLiteral("repo-1/v2/VantrelStudio.pack");

        QCOMPARE(CommunityAssetDetailFace::of(a).checksum, checksum);
        CommunityInstallButtonInputs inputs = CommunityAssetDetail::assetInputs(a);
        // With a client present, a disabled button can be put down to the checksum and not to a
        // backend that isn't ready.
        inputs.hasClient = true;
        QCOMPARE(CommunityAssetDetail::installButton(inputs).enabled, checksum.has_value());
        // A disabled button says why, in the installer's words.
        QCOMPARE(CommunityAssetDetail::installButton(inputs).reason,
                 checksum ? std::nullopt
                          : std::optional(QStringLiteral("This community release has no checksum and cannot be installed "
                                                         "securely.")));
        QCOMPARE(CommunityStore::packageHash(a), checksum);

        // The download's checks made before anything is sent.
        QString urlError;
        // The URL itself isn't needed, just whether building it throws. An exception that isn't an
        // AppError would leave the test function and fail it.
        try {
            CommunityPackageDownload::releaseURL(
                a, CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                                 QStringLiteral("https://vantrel.studio/")});
        } catch (const AppError &e) {
            urlError = e.message();
        }
        // The download has its own wording for the refusal, different from the store's, so the
        // text tells which of the two checks spoke.
        QCOMPARE(urlError, checksum ? QString()
                                    : QStringLiteral("This community release has no valid SHA-256 checksum, so it "
                                                     "cannot be installed securely."));

        const auto outcome = AsyncTest::settle(m_store->installPackage(a, client(), QStringLiteral("main")));
        QVERIFY(outcome.finished);
        if (checksum) {
            QCOMPARE(errorOf(outcome), QString());
            QCOMPARE(m_store->installedPackages().size(), 1);
            // fakeDownload reports the hash in lower case and that is what gets recorded: the
            // "BBB…" row ends up as "bbb…".
            QCOMPARE(m_store->installedPackages()[0].packageSHA256, checksum->toLower());
        } else {
            QCOMPARE(errorOf(outcome), QStringLiteral("This community release has no checksum and cannot be installed securely."));
            // The refusal has to come before the download, so no package is fetched that couldn't
            // be verified.
            QCOMPARE(m_fake->downloads, 0);
        }
    }

    void catalogInstallRecordsAndReports()
    {
        // An entry for another stack, hash and slug. It must neither block the install nor be
        // replaced by it.
        history({record(QStringLiteral("other"), QStringLiteral("C0FFEE"), QStringLiteral("old-kit"))});
        m_fake->result = {QString(), 12, 1, 0, 2, 0};
        m_store->setBannerMessage(QStringLiteral("Earlier message"));
        QSignalSpy hashes(m_store.get(), &CommunityStore::installingPackageHashChanged);
        // The asset's hash is given in upper case; further down the history is expected to hold it
        // in lower case and still match.
        const auto outcome = AsyncTest::settle(m_store->installPackage(asset(hashA.toUpper()), client(), QStringLiteral("main")));
        QVERIFY(outcome.finished && !outcome.failed());
        // Blocks and plays are zero in the result, so the banner leaves them out. The Earlier
        // message set above is replaced.
        QCOMPARE(*m_store->bannerMessage(),
                 QStringLiteral("Installed Prompt Kit to workspace main: 12 Knowledge records, 1 Flows, 2 Scripts (disabled)."));
        QCOMPARE(hashes.size(), 2); // taken, then released
        QCOMPARE(m_store->installingPackageHash(), std::nullopt);
        QCOMPARE(m_store->installProgressMessage(), std::nullopt);
        QCOMPARE(m_fake->group, QStringLiteral("main"));
        QCOMPARE(m_fake->context.assetID, QStringLiteral("artifact-1"));
        // The version comes from the repository, as asset() sets none on the asset itself.
        QCOMPARE(m_fake->context.version, QStringLiteral("2.0"));
        QCOMPARE(m_fake->context.metadataSource, QStringLiteral("Vantrel Studio Hub Community"));
        QCOMPARE(m_fake->context.sourceLabel, QStringLiteral("Vantrel Studio Hub"));

        const QList<CommunityInstalledPackage> packages = m_store->installedPackages();
        QCOMPARE(packages.size(), 2);
        // The new entry goes to the end, behind the one that was there.
        QCOMPARE(packages[1].packageSHA256, hashA);
        QCOMPARE(packages[1].installedAt, QStringLiteral("2025-01-31T09:30:00Z"));
        QCOMPARE(packages[1].version, QStringLiteral("2.0"));
        QVERIFY(m_store->isPackageInstalled(asset(hashA), QStringLiteral("main")));
    }

    // Pins the history file byte for byte, so a change in key order, spacing, escaping or entry
    // order fails here even if the file would still read back correctly.
    void historyFileMatchesItsGoldenBytes()
    {
        CommunityInstalledPackage old = record(QStringLiteral("other"), QStringLiteral("C0FFEE"), QStringLiteral("old-kit"));
        old.title = QStringLiteral("Old Kit");
        old.version = QStringLiteral("0.9");
        old.knowledgeRecords = 2;
        old.flows = 1;
        history({old});

        CommunityAsset a = asset(hashA);
        // The slash in the title runs through the encoder, and the golden bytes fix how it is
        // written.
        a.repository.title = QStringLiteral("Prompt Kit / Deluxe");
        // Now the asset has a version of its own, 2.1, beside the repository's 2.0. The golden
        // file decides which of the two is recorded.
        a.latestVersion = QStringLiteral("2.1");
        // Five different counts: if two of them were swapped on the way to the file or the banner,
        // the comparison would show it.
        m_fake->result = {QString(), 12, 1, 3, 2, 4};
        const auto outcome = AsyncTest::settle(m_store->installPackage(a, client(), QStringLiteral("main")));
        QVERIFY(outcome.finished && !outcome.failed());
        QFile golden(TestSupport::fixturesDir() + QStringLiteral("/community/installed-packages.json"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(readFile(historyPath()), golden.readAll());
        QCOMPARE(*m_store->bannerMessage(),
                 QStringLiteral("Installed Prompt Kit / Deluxe to workspace main: 12 Knowledge records, 1 Flows, 3 Blocks, "
                                "2 Scripts (disabled), 4 Plays (not run)."));

        // What is written reads back as it was.
        CommunityInstallLedger reread(historyPath());
        // A second ledger on the same path starts without the entries, so what it holds afterwards
        // can come from the file alone.
        reread.load();
        QCOMPARE(reread.installedPackages(), m_ledger->installedPackages());
    }

    void countList_data()
    {
        QTest::addColumn<int>("knowledge");
        QTest::addColumn<int>("flows");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("scripts");
        QTest::addColumn<int>("plays");
        QTest::addColumn<QString>("text");
        // The labels don't change with the number, so a single flow still reads "1 Flows".
        QTest::newRow("one flow, no singular") << 0 << 1 << 0 << 0 << 0 << QStringLiteral("1 Flows");
        QTest::newRow("zeros left out") << 3 << 0 << 0 << 0 << 1 << QStringLiteral("3 Knowledge records, 1 Plays (not run)");
        QTest::newRow("all") << 1 << 2 << 3 << 4 << 5
                             << QStringLiteral("1 Knowledge records, 2 Flows, 3 Blocks, 4 Scripts (disabled), 5 Plays (not run)");
        // All zeros give an empty string, with no placeholder text.
        QTest::newRow("nothing") << 0 << 0 << 0 << 0 << 0 << QString();
    }

    void countList()
    {
        QFETCH(int, knowledge);
        QFETCH(int, flows);
        QFETCH(int, blocks);
        QFETCH(int, scripts);
        QFETCH(int, plays);
        QFETCH(QString, text);
        // The first element is the package hash, which has no part in the text.
        QCOMPARE(CommunityStore::countList({QString(), knowledge, flows, blocks, scripts, plays}), text);
    }

    // Each refusal row also breaks guards that come later, so the error that appears shows which
    // guard runs first. The order is client, checksum, already installed, busy.
    void catalogRefusalsInOrder_data()
    {
        QTest::addColumn<bool>("withClient");
        QTest::addColumn<std::optional<QString>>("hash");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("banner");

        const std::optional<QString> none;
        const QString notReady = QStringLiteral(
            "The local Vantrel Studio backend is not ready. Wait for Workspace to finish starting, then install again.");
        const QString noChecksum = QStringLiteral("This community release has no checksum and cannot be installed securely.");
        const QString keep = QStringLiteral("Earlier message");
        // Everything is wrong at once here: no client, no hash, a busy slot and a blank stack. The
        // missing client must be the one reported.
        QTest::newRow("no client before no hash") << false << none << true << QStringLiteral("  ") << notReady << keep;
        QTest::newRow("no hash") << true << none << true << QStringLiteral("  ") << noChecksum << keep;
        QTest::newRow("empty hash") << true << std::optional(QString()) << true << QStringLiteral("main") << noChecksum << keep;
        // This is not an error: the call ends normally and just sets the banner. The hash is in
        // upper case against a lower-case history entry.
        QTest::newRow("already installed, even while busy")
            << true << std::optional(hashB.toUpper()) << true << QStringLiteral("main") << QString()
            << QStringLiteral("Prompt Kit is already installed in this workspace.");
        QTest::newRow("busy") << true << std::optional(hashA) << true << QStringLiteral("main") << installing << keep;
    }

    void catalogRefusalsInOrder()
    {
        QFETCH(bool, withClient);
        QFETCH(std::optional<QString>, hash);
        QFETCH(bool, busy);
        QFETCH(QString, group);
        QFETCH(QString, error);
        QFETCH(QString, banner);
        history({record(QStringLiteral("main"), hashB)});
        // Takes the slot straight on the ledger, as a running install would, without one having to
        // run.
        if (busy)
            m_ledger->begin(QStringLiteral("running"), QStringLiteral("Step 3"));
        m_store->setBannerMessage(QStringLiteral("Earlier message"));
        const auto outcome = AsyncTest::settle(
            m_store->installPackage(asset(hash), withClient ? client() : std::nullopt, group));
        QVERIFY(outcome.finished);
        QCOMPARE(errorOf(outcome), error);
        QCOMPARE(*m_store->bannerMessage(), banner);
        // A refused call must leave the slot as it found it. Releasing or renaming it here would
        // let a second install start beside the running one.
        QCOMPARE(m_store->installingPackageHash(), busy ? std::optional(QStringLiteral("running")) : std::nullopt);
        QCOMPARE(m_store->installProgressMessage(), busy ? std::optional(QStringLiteral("Step 3")) : std::nullopt);
        QCOMPARE(m_fake->downloads, 0);
        QCOMPARE(m_store->installedPackages().size(), 1);
    }

    // The stack name is checked after the slot has been taken, so this error has to give the slot
    // back. Otherwise every later install would be refused as busy.
    void blankStackReleasesTheSlot()
    {
        QSignalSpy hashes(m_store.get(), &CommunityStore::installingPackageHashChanged);
        const auto outcome = AsyncTest::settle(m_store->installPackage(asset(hashA), client(), QStringLiteral("  ")));
        QCOMPARE(errorOf(outcome), QStringLiteral("Choose a workspace before installing a community package."));
        QCOMPARE(hashes.size(), 2); // it was taken first
        QCOMPARE(m_store->installingPackageHash(), std::nullopt);
        QCOMPARE(m_store->installProgressMessage(), std::nullopt);
        QCOMPARE(m_fake->downloads, 0);
    }

    // A failure is reported through the error alone. The banner stays, and the slot and the
    // progress are cleared.
    void failedInstallLeavesBannerAndHistory()
    {
        m_fake->failure = QStringLiteral("Installation failed: Flow Review could not be saved.");
        m_store->setBannerMessage(QStringLiteral("Earlier message"));
        const auto outcome = AsyncTest::settle(m_store->installPackage(asset(hashA), client(), QStringLiteral("main")));
        QCOMPARE(errorOf(outcome), *m_fake->failure);
        QCOMPARE(*m_store->bannerMessage(), QStringLiteral("Earlier message"));
        QCOMPARE(m_store->installingPackageHash(), std::nullopt);
        QCOMPARE(m_store->installProgressMessage(), std::nullopt);
        QVERIFY(m_store->installedPackages().isEmpty());
        // Nothing was recorded, so nothing was saved, and the history file must not have come into
        // being.
        QVERIFY(!QFile::exists(historyPath()));
    }

    void secondInstallIsRefusedAlsoFromASecondStore()
    {
        m_fake->hold = std::make_shared<TaskHandle>();
        // A wait of 0 returns while the install is still suspended on the hold, so the checks
        // below run in the middle of it.
        auto first = AsyncTest::settle(m_store->installPackage(asset(hashA), client(), QStringLiteral("main")), 0);
        QVERIFY(!first.finished);
        QCOMPARE(m_store->installingPackageHash(), hashA);

        const auto again = AsyncTest::settle(m_store->installPackage(asset(hashB), client(), QStringLiteral("main")));
        QCOMPARE(errorOf(again), installing);
        // A store built while the install runs (the hub shown anew) shares the slot.
        std::unique_ptr<CommunityStore> second = makeStore();
        // The slot lives in the ledger and not in the store, so a new store sees the running
        // install at once.
        QCOMPARE(second->installingPackageHash(), hashA);
        const auto fromSecond = AsyncTest::settle(second->installPackage(asset(hashB), client(), QStringLiteral("main")));
        QCOMPARE(errorOf(fromSecond), installing);
        // 100 bytes is a valid size, so the import passes the file checks and is stopped by the
        // busy slot.
        const QString file = packFile(QStringLiteral("other.pack"), 100);
        const auto local = AsyncTest::settle(second->importLocalPackage(file, client(), QStringLiteral("main")));
        QCOMPARE(errorOf(local), QStringLiteral("Another community package is already installing. Wait for it to finish first."));
        QCOMPARE(m_store->installingPackageHash(), hashA);

        // The first store closes; its install still ends and is recorded.
        QSignalSpy released(second.get(), &CommunityStore::installingPackageHashChanged);
        // Destroys the store whose install is suspended. The work has to carry on without it and
        // report through the ledger, which the second store watches.
        m_store.reset();
        m_fake->hold->finish();
        QVERIFY(released.wait(5000));
        QCOMPARE(second->installingPackageHash(), std::nullopt);
        QCOMPARE(second->installedPackages().size(), 1);
        QVERIFY(second->isPackageInstalled(asset(hashA), QStringLiteral("main")));
        // Of the catalog installs tried here, just the first one reached the package work.
        QCOMPARE(m_fake->installs, 1);
    }

    // Covers three messages: one from a worker thread, one from a reporter made for another hash,
    // and one sent after the install has ended. Just the first may show.
    void progressFromAnotherThreadAndLateMessages()
    {
        m_fake->hold = std::make_shared<TaskHandle>();
        m_fake->progressFromThread = QStringLiteral("Installing 1 of 3: Knowledge batch 1");
        QSignalSpy progress(m_store.get(), &CommunityStore::installProgressMessageChanged);
        auto running = AsyncTest::settle(m_store->installPackage(asset(hashA), client(), QStringLiteral("main")), 0);
        QVERIFY(!running.finished);
        // Retried while the event loop runs, because a message from another thread doesn't have to
        // show at once.
        QTRY_COMPARE(m_store->installProgressMessage(), std::optional(*m_fake->progressFromThread));

        // A reporter of another install never writes over this one's progress.
        m_ledger->progressReporter(hashB)(QStringLiteral("Installing 2 of 2: stale"));
        // Copied before the install ends; it is the reporter the install itself was given, so its
        // hash was the right one while it ran.
        const Progress reporter = m_fake->lastReporter;
        QSignalSpy released(m_store.get(), &CommunityStore::installingPackageHashChanged);
        m_fake->hold->finish();
        QVERIFY(released.wait(5000));
        QCOMPARE(m_store->installProgressMessage(), std::nullopt);

        // A message that arrives after the install ended is dropped.
        progress.clear();
        reporter(QStringLiteral("Installing 3 of 3: late"));
        // Gives a queued message the chance to arrive. Without this the check below could pass
        // merely because the message was still waiting.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_store->installProgressMessage(), std::nullopt);
        // Not even the change signal may fire, or a view would redraw for a message that is then
        // gone.
        QCOMPARE(progress.size(), 0);
    }

    // Entries are keyed by stack and hash together, and the hash is compared without regard to
    // case. A new install replaces the matching entry and leaves the rest.
    void recordOfTheSameStackAndHashIsReplaced()
    {
        // The download proves another hash than the history knows the asset by.
        history({record(QStringLiteral("main"), hashB.toUpper()), record(QStringLiteral("other"), hashB),
                 record(QStringLiteral("main"), QStringLiteral("c0ffee"))});
        // The asset is listed with A, so the already-installed guard lets it through, but the
        // download proves B, which "main" already has in upper case.
        m_fake->downloadedHash = hashB;
        const auto outcome = AsyncTest::settle(m_store->installPackage(asset(hashA), client(), QStringLiteral("main")));
        QVERIFY(outcome.finished && !outcome.failed());
        const QList<CommunityInstalledPackage> packages = m_store->installedPackages();
        // Three entries before, one removed and one added makes three. The two kept entries move
        // up and the new one stands last.
        QCOMPARE(packages.size(), 3);
        QCOMPARE(packages[0].groupID, QStringLiteral("other"));
        QCOMPARE(packages[1].packageSHA256, QStringLiteral("c0ffee"));
        QCOMPARE(packages[2].packageSHA256, hashB);
        QCOMPARE(packages[2].installedAt, QStringLiteral("2025-01-31T09:30:00Z"));
    }

    // The items are already in the workspace when saving fails, so an error would wrongly suggest
    // that the install had not happened. The user gets a warning in the banner instead.
    void saveFailureIsABannerNotAnError()
    {
        // The history's folder cannot be made: a file stands where it belongs.
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("Community")), "not a folder"));
        const auto outcome = AsyncTest::settle(m_store->installPackage(asset(hashA), client(), QStringLiteral("main")));
        QVERIFY(outcome.finished && !outcome.failed());
        QCOMPARE(*m_store->bannerMessage(),
                 QStringLiteral("Installed Prompt Kit, but local install history could not be saved. The imported items are "
                                "in your workspace; avoid installing this same package twice."));
        // The entry stays in memory although it isn't on disk, so this launch still recognises the
        // package.
        QVERIFY(m_store->isPackageInstalled(asset(hashA), QStringLiteral("main")));
        QCOMPARE(m_store->installingPackageHash(), std::nullopt);

        // A file of 100 bytes has another hash than the package just installed, so the duplicate
        // guard lets the import reach the save.
        const QString file = packFile(QStringLiteral("kit.pack"), 100);
        const auto imported = AsyncTest::settle(m_store->importLocalPackage(file, client(), QStringLiteral("main")));
        QVERIFY(imported.finished && !imported.failed());
        QCOMPARE(*m_store->bannerMessage(),
                 QStringLiteral("Imported Local Kit, but local import history could not be saved. The items are in your "
                                "workspace; avoid importing this same package twice."));
    }

    // As with the catalog rows, a row may break several guards at once, and the error shows which
    // is first: client, extension, stack, then the file and its size.
    void localImportRefusalsInOrder_data()
    {
        QTest::addColumn<bool>("withClient");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size"); // -1: no file
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("error");

        const QString notReady = QStringLiteral(
            "The local Vantrel Studio backend is not ready. Wait for Workspace to finish starting, then import again.");
        const QString notPack = QStringLiteral("Choose a downloaded Vantrel Studio .pack file.");
        const QString noStack = QStringLiteral("Choose a workspace before importing a package.");
        const QString size = QStringLiteral("The .pack file must be a ZIP archive between 22 bytes and 200 KiB.");
        const QString main = QStringLiteral("main");
        QTest::newRow("no client first") << false << QStringLiteral("a.zip") << 5 << QStringLiteral(" ") << notReady;
        QTest::newRow("extension before stack") << true << QStringLiteral("a.zip") << 5 << QStringLiteral(" ") << notPack;
        // The whole name is "pack" without a dot, so it has no extension and is refused.
        QTest::newRow("no extension") << true << QStringLiteral("pack") << 100 << main << notPack;
        QTest::newRow("stack before the file") << true << QStringLiteral("a.pack") << -1 << QStringLiteral("\n") << noStack;
        // The text comes from the operating system and varies, so this marker tells the test body
        // to look for the file name alone.
        QTest::newRow("missing file") << true << QStringLiteral("a.pack") << -1 << main
                                      << QStringLiteral("<platform>");
        QTest::newRow("21 bytes") << true << QStringLiteral("a.pack") << 21 << main << size;
        // The limits are inclusive: 22 and 204,800 bytes pass, 21 and 204,801 don't. 200 KiB is
        // 200 × 1024 = 204,800.
        QTest::newRow("22 bytes") << true << QStringLiteral("a.pack") << 22 << main << QString();
        QTest::newRow("204,800 bytes") << true << QStringLiteral("a.pack") << 204800 << main << QString();
        QTest::newRow("204,801 bytes") << true << QStringLiteral("a.pack") << 204801 << main << size;
        // The extension is compared without regard to case.
        QTest::newRow("capital extension") << true << QStringLiteral("Kit.PACK") << 100 << main << QString();
    }

    void localImportRefusalsInOrder()
    {
        QFETCH(bool, withClient);
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, group);
        QFETCH(QString, error);
        // For the size -1 the path is formed but no file is made.
        const QString path = size < 0 ? m_dir->filePath(name) : packFile(name, size);
        QVERIFY(!path.isEmpty());
        m_store->setBannerMessage(QStringLiteral("Earlier message"));
        const auto outcome =
            AsyncTest::settle(m_store->importLocalPackage(path, withClient ? client() : std::nullopt, group));
        QVERIFY(outcome.finished);
        if (error == QLatin1String("<platform>")) {
            QVERIFY(errorOf(outcome).contains(QStringLiteral("a.pack")));
        } else {
            QCOMPARE(errorOf(outcome), error);
        }
        if (error.isEmpty()) {
            QCOMPARE(m_fake->imports, 1);
            // The importer gets the bare file name, without its folder and with its case kept:
            // "Kit.PACK" arrives as it is.
            QCOMPARE(m_fake->fileName, name);
            QCOMPARE(*m_store->bannerMessage(),
                     QStringLiteral("Imported Local Kit to workspace main: 12 Knowledge records, 1 Flows, 2 Scripts (disabled)."));
            QCOMPARE(m_store->installedPackages().size(), 1);
        } else {
            // Guards touch neither the slot, the progress nor the banner.
            QCOMPARE(m_fake->imports, 0);
            // The banner is cleared once an import really starts, so a refusal must come before
            // that step.
            QCOMPARE(*m_store->bannerMessage(), QStringLiteral("Earlier message"));
            QCOMPARE(m_store->installingPackageHash(), std::nullopt);
        }
    }

    // Only a regular file is opened: a FIFO, a folder, a device or a socket
    // named like a package is refused before anything could block on it.
    void specialFilesRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        const QString size = QStringLiteral("The .pack file must be a ZIP archive between 22 bytes and 200 KiB.");
        QTest::newRow("FIFO") << QStringLiteral("fifo") << size;
        QTest::newRow("folder") << QStringLiteral("folder") << size;
        // /dev/zero never reaches an end, so a plain read of it would not finish.
        QTest::newRow("link to a device") << QStringLiteral("device") << size;
        QTest::newRow("socket") << QStringLiteral("socket") << size;
        // A link isn't refused for being one. What counts is what it points to, and here that is a
        // regular file of an allowed size.
        QTest::newRow("link to a package file") << QStringLiteral("link") << QString();
    }

    void specialFilesRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString path = m_dir->filePath(QStringLiteral("x.pack"));
        // The system calls below take the path as encoded bytes, not as a QString.
        const QByteArray native = QFile::encodeName(path);
        int socketFd = -1;
        // A failing QVERIFY or QCOMPARE returns from the function at once; the guard closes the
        // socket on those ways out too.
        const auto closeSocket = qScopeGuard([&socketFd] {
            if (socketFd >= 0)
                ::close(socketFd);
        });
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("socket")) {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(socketFd >= 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The strict comparison leaves room for the terminating zero, which is already there
            // because the structure is zeroed. A temporary folder with a very long path fails
            // here.
            QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
            // Binding is what creates the socket's entry in the file system; it needn't listen.
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        } else {
            // The target has 300 bytes, within the size limits, so the import through the link can
            // succeed.
            const QString target = packFile(QStringLiteral("y.pack"), 300);
            QVERIFY(QFile::link(target, path));
        }

        // Were the open to block, this frees it after a while and says so.
        struct Watchdog
        {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            bool fired = false;
        } watchdog;
        // Has a thread of its own because a blocked open would stop the test's thread, and with it
        // every timer and timeout in the event loop.
        std::thread unblocker([&watchdog, native] {
            std::unique_lock lock(watchdog.mutex);
            // The predicate is checked before waiting as well, so a notification sent before the
            // thread got this far isn't lost.
            if (watchdog.done.wait_for(lock, std::chrono::seconds(20), [&] { return watchdog.finished; }))
                return;
            watchdog.fired = true;
            // Opening a FIFO for reading waits for a writer. On Linux, opening it for both reading
            // and writing returns at once and supplies one, and closing it then gives the reader
            // the end of the file.
            const int fd = ::open(native.constData(), O_RDWR | O_NONBLOCK); // a writer for a waiting reader
            if (fd >= 0)
                ::close(fd);
        });
        const auto outcome = AsyncTest::settle(m_store->importLocalPackage(path, client(), QStringLiteral("main")));
        {
            // The lock is confined to this block. Holding it through the join would hang, because
            // the thread must take it again before it can leave its wait.
            std::lock_guard lock(watchdog.mutex);
            watchdog.finished = true;
        }
        watchdog.done.notify_one();
        // Joined before any check: a failing check returns from the function, and destroying a
        // thread that can still be joined ends the program.
        unblocker.join();

        QVERIFY(!watchdog.fired);
        QVERIFY(outcome.finished);
        QCOMPARE(errorOf(outcome), error);
        QCOMPARE(m_fake->imports, error.isEmpty() ? 1 : 0);
    }

    // The duplicate guard looks at stack and content together: the same bytes are refused in
    // "main" a second time but go into "work".
    void sameFileTwiceIntoOneStack()
    {
        const QString path = packFile(QStringLiteral("kit.pack"), 300);
        QVERIFY(AsyncTest::settle(m_store->importLocalPackage(path, client(), QStringLiteral("main"))).value);
        m_store->setBannerMessage(QStringLiteral("Earlier message"));
        const auto again = AsyncTest::settle(m_store->importLocalPackage(path, client(), QStringLiteral("main")));
        QCOMPARE(errorOf(again), QStringLiteral("This exact .pack file is already installed in the selected workspace."));
        // The refused call left the banner alone, unlike an import that starts.
        QCOMPARE(*m_store->bannerMessage(), QStringLiteral("Earlier message"));
        // Into another stack it installs.
        QVERIFY(AsyncTest::settle(m_store->importLocalPackage(path, client(), QStringLiteral("work"))).value);
        // Three calls but two imports; the refused one never reached the package work.
        QCOMPARE(m_fake->imports, 2);

        // A new ledger (the next launch) reads the history before it compares.
        m_ledger = std::make_unique<CommunityInstallLedger>(historyPath());
        m_store = makeStore();
        // No load() is called here. The entry comes from the file the earlier import saved, and
        // the guard must have it before it compares hashes.
        const auto afterRestart = AsyncTest::settle(m_store->importLocalPackage(path, client(), QStringLiteral("work")));
        QCOMPARE(errorOf(afterRestart), QStringLiteral("This exact .pack file is already installed in the selected workspace."));
    }

    // Holds the import after it has taken the slot, to see what a view shows meanwhile: no old
    // banner, a progress text and the hash of the package.
    void localImportClearsTheBannerWhileItRuns()
    {
        m_fake->hold = std::make_shared<TaskHandle>();
        m_store->setBannerMessage(QStringLiteral("Earlier message"));
        const QString path = packFile(QStringLiteral("kit.pack"), 300);
        auto running = AsyncTest::settle(m_store->importLocalPackage(path, client(), QStringLiteral("main")), 0);
        QVERIFY(!running.finished);
        QCOMPARE(m_store->bannerMessage(), std::nullopt);
        QCOMPARE(*m_store->installProgressMessage(), QStringLiteral("Preparing local package\u2026"));
        // The hash is already known at this point, because the slot is taken under the hash of the
        // file's own bytes.
        QCOMPARE(*m_store->installingPackageHash(), CommunityPackageInstaller::sha256(QByteArray(300, 'p')));
        QSignalSpy released(m_store.get(), &CommunityStore::installingPackageHashChanged);
        m_fake->hold->finish();
        // Waits until the import has ended, so that cleanup() doesn't remove the ledger and the
        // folder from under it.
        QVERIFY(released.wait(5000));
    }

    // A history that can't be read must not stop an import, nor may it be lost when the new
    // history is saved over it.
    void unreadableHistoryIsKeptAside()
    {
        // A record without "title": the whole file is unreadable.
        const QByteArray broken =
            "[{\"blocks\":0,\"flows\":0,\"groupID\":\"main\",\"installedAt\":\"2025-01-01T00:00:00Z\",\"knowledgeRecords\":1,"
            "\"packageSHA256\":\"abc\",\"plays\":0,\"repositorySlug\":\"s\",\"scripts\":0,\"version\":\"1\"}]";
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("Community"))));
        QVERIFY(writeFile(historyPath(), broken));
        const QString path = packFile(QStringLiteral("kit.pack"), 300);
        // The import itself triggers the reading of the history; the test doesn't call load().
        const auto outcome = AsyncTest::settle(m_store->importLocalPackage(path, client(), QStringLiteral("main")));
        QVERIFY(outcome.finished && !outcome.failed());
        // One unreadable entry spoils the whole file: nothing is taken over from it, and just the
        // new import is listed.
        QCOMPARE(m_store->installedPackages().size(), 1);
        // The old bytes are kept exactly, so that they can still be looked at or repaired.
        QCOMPARE(readFile(historyPath() + QStringLiteral(".unreadable")), broken);
        QCOMPARE(readFile(historyPath()), CommunityInstallLedger::encode(m_store->installedPackages()));
    }

    // Each unreadable history is kept once, under a name of its own; none is
    // written over.
    void unreadableHistoriesAreAllKept()
    {
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("Community"))));
        const QByteArray first = "[{\"title\": 1}]";
        const QByteArray second = "not JSON";
        const QString copy = historyPath() + QStringLiteral(".unreadable");
        // Two different contents, each appearing twice. Rounds one and two make a copy each;
        // rounds three and four find their content already kept.
        for (const QByteArray &broken : {first, second, first, second}) {
            QVERIFY(writeFile(historyPath(), broken));
            m_ledger->load();
            QCOMPARE(m_ledger->installedPackages().size(), 0);
            m_ledger->record(record(QStringLiteral("main"), hashA));
            // Saving puts a good history back in place, so the next round has to break the file
            // again.
            m_ledger->save();
            QCOMPARE(readFile(historyPath()), CommunityInstallLedger::encode(m_ledger->installedPackages()));
        }
        QCOMPARE(readFile(copy), first);
        // The first copy has the plain suffix and the next different content gets ".2". Had the
        // repeats been copied as well, ".3" would exist.
        QCOMPARE(readFile(copy + QStringLiteral(".2")), second);
        QVERIFY(!QFile::exists(copy + QStringLiteral(".3")));
        // The copies hold the same data as the history, so they must be just as private.
        QVERIFY(userOnly(copy));
        QVERIFY(userOnly(copy + QStringLiteral(".2")));
    }

    // The history (also one that was 0644 before) and the journal are the user's alone.
    void filesAreReadableByTheUserOnly()
    {
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("Community"))));
        // An empty list is a valid history, so this file is read normally and not set aside.
        QVERIFY(writeFile(historyPath(), "[]"));
        QVERIFY(QFile::setPermissions(historyPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // Makes sure the starting point is really too open; otherwise the check after save() would
        // prove nothing.
        QVERIFY(!userOnly(historyPath()));
        m_ledger->load();
        m_ledger->record(record(QStringLiteral("main"), hashA));
        m_ledger->save();
        QVERIFY(userOnly(historyPath()));
        const QFileDevice::Permissions folder = QFileInfo(m_dir->filePath(QStringLiteral("Community"))).permissions();
        // Qt also reports what the current user may do through the User flags. They are masked
        // out, so what is compared is the owner, group and other bits: exactly 0700.
        QCOMPARE(int(folder & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)),
                 int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        m_ledger->writeJournal({QStringLiteral("main"), hashA, QStringLiteral("Kit"),
                                {{Created::Kind::Flow, QStringLiteral("f-1"), QStringLiteral("Review")}}});
        // The journal's file depends on the data folder it was written for, yet it lies in the
        // same folder as the history.
        QCOMPARE(QFileInfo(m_ledger->journalPath(m_ledger->dataFolder())).absolutePath(), m_dir->filePath(QStringLiteral("Community")));
        QVERIFY(userOnly(m_ledger->journalPath(m_ledger->dataFolder())));
    }

    // Writes a journal to bytes and back and compares every field. After that come three journals
    // that must be refused as a whole.
    void journalRoundTrip()
    {
        const CommunityInstallLedger::Journal journal{
            QStringLiteral("main"), hashA, QStringLiteral("Kit"),
            {{Created::Kind::Memory, QStringLiteral("ep-1"), QStringLiteral("Kit \u2014 Knowledge 1")},
             {Created::Kind::Block, QStringLiteral("b/1"), QStringLiteral("Research")}},
            QStringLiteral("/home/ada/.quor-vallent/data")};
        const std::optional<CommunityInstallLedger::Journal> back =
            CommunityInstallLedger::decodeJournal(CommunityInstallLedger::encodeJournal(journal));
        // The checks below dereference the result, so a refused journal has to stop the test here.
        QVERIFY(back);
        QCOMPARE(back->groupID, journal.groupID);
        QCOMPARE(back->dataFolder, journal.dataFolder);
        QCOMPARE(back->packageSHA256, journal.packageSHA256);
        QCOMPARE(back->title, journal.title);
        QCOMPARE(back->items, journal.items);
        // Fields are missing, so there is no journal at all, not one with gaps.
        QVERIFY(!CommunityInstallLedger::decodeJournal("{\"groupID\": \"main\"}"));
        // An item of an unknown kind makes the whole journal invalid, though its other fields are
        // fine.
        QVERIFY(!CommunityInstallLedger::decodeJournal(
            R"j({"dataFolder": "/d", "groupID": "main", "packageSHA256": "a", "title": "t", "items": [{"kind": "tree", "id": "1", "title": "x"}]})j"));
        // Without the data folder it was written for, no journal is acted on.
        QVERIFY(!CommunityInstallLedger::decodeJournal(
            R"j({"groupID": "main", "packageSHA256": "a", "title": "t", "items": []})j"));
    }

    // The failure opens the notice of an interrupted install as a sentence of
    // its own, the transport's few words too.
    void interruptedNoticeOpensWithASentence_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("opening");
        // This failure has no full stop, so the notice adds one; the next row already ends in one
        // and must not get a second.
        QTest::newRow("connection closed") << "Connection closed" << "Connection closed.";
        QTest::newRow("timed out") << "The request timed out." << "The request timed out.";
    }

    void interruptedNoticeOpensWithASentence()
    {
        QFETCH(QString, failure);
        QFETCH(QString, opening);
        // The notice depends on a journal that names items, so the fake has to report at least one
        // before it fails.
        m_fake->journalled = {{Created::Kind::Flow, QStringLiteral("fl-2"), QStringLiteral("Review")}};
        m_fake->failure = failure;
        const auto failed = AsyncTest::settle(m_store->installPackage(asset(hashA), client(), QStringLiteral("main")));
        QCOMPARE(errorOf(failed), failure); // the install's own error stays as it was
        QCOMPARE(m_ledger->notice(),
                 std::optional(opening + QStringLiteral(" Vantrel Studio removes what it can once the backend is running again.")));
    }

    // A failed install whose journal still names items says so in every hub,
    // and the next install removes them first; one that cannot reach them
    // does not start.
    void interruptedInstallIsToldAndRemovedFirst()
    {
        const QList<Created> items{{Created::Kind::Memory, QStringLiteral("ep-1"), QStringLiteral("Prompt Kit \u2014 Knowledge 1")},
                                   {Created::Kind::Flow, QStringLiteral("fl-2"), QStringLiteral("Review")}};
        m_fake->journalled = items;
        // Ends in a full stop already, so the expected notice is this text with one sentence
        // added.
        m_fake->failure = QStringLiteral("Connection closed. These items could not be removed and may remain in the "
                                         "workspace: Knowledge \u201CPrompt Kit \u2014 Knowledge 1\u201D, Flow \u201CReview\u201D.");
        const auto failed = AsyncTest::settle(m_store->installPackage(asset(hashA), client(), QStringLiteral("main")));
        QCOMPARE(errorOf(failed), *m_fake->failure);
        const QString notice = *m_fake->failure
                               + QStringLiteral(" Vantrel Studio removes what it can once the backend is running again.");
        QCOMPARE(m_ledger->notice(), std::optional(notice));
        QCOMPARE(m_ledger->readJournal(m_ledger->dataFolder())->items, items);
        // The next visit of the hub shows it too; closing the banner ends it.
        std::unique_ptr<CommunityStore> next = makeStore();
        QCOMPARE(next->bannerMessage(), std::optional(notice));
        // Closing the banner in one store clears the notice in the shared ledger, so it won't
        // return in a later hub. The journal itself stays, as the next install shows.
        next->dismissBanner();
        QCOMPARE(m_ledger->notice(), std::nullopt);

        // Nothing answers at the client's address: the journal is not written over.
        m_fake->journalled.clear();
        // The package work would now succeed, so a further error can only come from removing the
        // leftovers.
        m_fake->failure.reset();
        const int installs = m_fake->installs;
        const auto refused = AsyncTest::settle(m_store->installPackage(asset(hashB), client(), QStringLiteral("main")));
        QVERIFY(errorOf(refused).startsWith(QStringLiteral("The install of Prompt Kit into workspace main was interrupted. "
                                                           "These items could not be removed")));
        // Starting anyway would have written a new journal over the old one, and the items it
        // names would be forgotten.
        QCOMPARE(m_fake->installs, installs);
        QCOMPARE(m_ledger->readJournal(m_ledger->dataFolder())->items, items);
        QCOMPARE(m_store->installingPackageHash(), std::nullopt);

        // A backend that answers: the items go, newest first, then the install runs.
        HttpResponder backend;
        // Answers every request with success, so both removals count as done.
        backend.setHandler([](const HttpResponder::Request &) { return HttpResponder::Response::json(200, "{}"); });
        QVERIFY(backend.listen());
        const APIClient answering(backend.baseUrl(), QStringLiteral("token"));
        const auto installed = AsyncTest::settle(m_store->installPackage(asset(hashB), answering, QStringLiteral("main")));
        QVERIFY(installed.finished && !installed.failed());
        QCOMPARE(m_fake->installs, installs + 1);
        // One request for each journal item. The journal lists the memory before the Flow, and the
        // Flow goes first.
        QCOMPARE(backend.requestCount(), 2);
        QCOMPARE(backend.requests()[0].path(), QByteArray("/tool"));
        QVERIFY(backend.requests()[0].body.contains("delete_flow"));
        QVERIFY(backend.requests()[1].body.contains("delete_episode"));
        // Once its items are gone the journal is deleted, so they aren't removed a second time.
        QVERIFY(!QFile::exists(m_ledger->journalPath(m_ledger->dataFolder())));
        QVERIFY(m_store->bannerMessage()->startsWith(QStringLiteral("Installed Prompt Kit to workspace main")));
    }

    // A backend that comes up removes what the journal names without any hub,
    // holding the slot meanwhile; a backend that comes up while an install runs
    // waits for it.
    void backendComingUpRemovesTheJournal()
    {
        // Listed in the order they were created: the Play, then the Script. Removal goes the other
        // way.
        const QList<Created> items{{Created::Kind::Play, QStringLiteral("pl-1"), QStringLiteral("Daily")},
                                   {Created::Kind::Script, QStringLiteral("sc-2"), QStringLiteral("Greeter")}};
        // Left by an earlier launch: this one's ledger finds it on disk.
        CommunityInstallLedger(historyPath()).writeJournal({QStringLiteral("work"), hashA, QStringLiteral("Kit"), items});
        HttpResponder backend;
        // The tool's name stands in the request body, which is how the handler picks out the
        // Script and fails it alone.
        backend.setHandler([](const HttpResponder::Request &request) {
            // The Script cannot be removed; the Play can.
            if (request.body.contains("delete_script"))
                return HttpResponder::Response::json(500, R"j({"error": "locked"})j");
            return HttpResponder::Response::json(200, "{}");
        });
        QVERIFY(backend.listen());

        // Occupies the slot first, so that the backend's arrival falls into a running install.
        m_ledger->begin(hashB, QStringLiteral("Preparing installation\u2026"));
        m_ledger->setBackendClient(APIClient(backend.baseUrl(), QStringLiteral("token")));
        QCOMPARE(backend.requestCount(), 0); // the running install comes first
        QSignalSpy notice(m_ledger.get(), &CommunityInstallLedger::noticeChanged);
        // Ending the install hands the slot straight to the removal. The next two checks run
        // without the event loop in between, so there is no gap in which another install could
        // slip in.
        m_ledger->end();
        // The slot now carries the journal's hash, not that of the install that has just ended.
        QCOMPARE(m_ledger->installingPackageHash(), std::optional(hashA));
        QCOMPARE(m_ledger->installProgressMessage(),
                 std::optional(QStringLiteral("Removing what the interrupted install of Kit left in the workspace\u2026")));
        QVERIFY(notice.wait(5000));
        // The notice keeps the two outcomes apart: the Play is named as removed, the Script as
        // possibly still there.
        QCOMPARE(*m_ledger->notice(),
                 QStringLiteral("The install of Kit into workspace work was interrupted. Removed: Play \u201CDaily\u201D. "
                                "These items could not be removed and may remain in the workspace: Script \u201CGreeter\u201D."));
        // The journal goes although the Script is still there, so the same removal isn't tried
        // again at each start.
        QVERIFY(!QFile::exists(m_ledger->journalPath(m_ledger->dataFolder())));
        QCOMPARE(m_ledger->installingPackageHash(), std::nullopt);
        QCOMPARE(m_store->bannerMessage(), m_ledger->notice());
        // Newest first.
        QVERIFY(backend.requests()[0].body.contains("delete_script"));
        // The Script was tried through the tool endpoint, while the Play is removed with a DELETE
        // request of its own.
        QCOMPARE(backend.requests()[1].method, QByteArray("DELETE"));
    }

    // The entries are in the ledger's memory and no file exists, so a store that read the disk
    // alone would show an empty list.
    void bootstrapTakesTheSharedHistory()
    {
        history({record(QStringLiteral("main"), hashA)});
        // Not saved: a store made now still sees what this launch recorded.
        std::unique_ptr<CommunityStore> second = makeStore();
        QCOMPARE(second->installedPackages().size(), 1);
        QCOMPARE(second->installedPackagesPath(), historyPath());
    }
};

// Calls init() and cleanup() around every test function, and around each row of those with data.
QTEST_GUILESS_MAIN(TestCommunityStoreInstall)
#include "tst_CommunityStoreInstall.moc"
