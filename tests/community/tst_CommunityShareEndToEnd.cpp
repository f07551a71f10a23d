// Sharing and installing end to end: items listed from a stack of the
// stand-in backend are written into a .pack, published on the community
// service stand-in, installed through a store into another stack and
// recorded; the same file imported from disk is then recognised.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityStore.h"
#include "community/CommunityWorkspaceCatalog.h"
#include "community/CommunityWorkspacePackageExporter.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"
#include "support/StandInBackend.h"
#include "support/StandInSeed.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The stack the items are shared from. The seed files its records under this name, the Flow is
// saved into it and the catalog is asked for it; were one of the three to differ, the count of six
// items below would not be reached.
const QString source = QStringLiteral("shared");

// Builds five records in four kinds: two memories, one block, one script and one program. There is
// no Flow among them, since the test saves that one through the running backend.
QJsonObject seed()
{
    // Wraps a kind's records as an object keyed by stack name. The lambda needs no capture because
    // source lives at namespace scope.
    const auto perStack = [](const QJsonArray &records) { return QJsonObject{{source, records}}; };
    return {
        {QStringLiteral("episodes"),
         perStack({QJsonObject{{QStringLiteral("id"), QStringLiteral("m1")}, {QStringLiteral("name"), QStringLiteral("Hopper")},
                               {QStringLiteral("content"), QStringLiteral("Grace Hopper found the first actual bug.")}},
                   QJsonObject{{QStringLiteral("id"), QStringLiteral("m2")},
                               {QStringLiteral("content"), QStringLiteral("Ada Lovelace wrote the first program.")}}})},
        {QStringLiteral("blocks"),
         perStack({QJsonObject{{QStringLiteral("block_id"), QStringLiteral("b1")}, {QStringLiteral("scope"), QStringLiteral("Research")},
                               {QStringLiteral("summary"), QStringLiteral("Collect notes")}}})},
        {QStringLiteral("scripts"),
         perStack({QJsonObject{{QStringLiteral("script_id"), QStringLiteral("s1")}, {QStringLiteral("name"), QStringLiteral("Greeter")},
                               {QStringLiteral("description"), QStringLiteral("Says hello")},
                               {QStringLiteral("code"), QStringLiteral("print(1)")}}})},
        {QStringLiteral("programs"),
         perStack({QJsonObject{{QStringLiteral("name"), QStringLiteral("Daily")}, {QStringLiteral("source"), QStringLiteral("say()")}}})},
    };
}

// Turns a stored exception into text for failure messages and comparisons. A null pointer gives an
// empty string, so comparing the result with an expected refusal also fails when the call
// unexpectedly succeeded.
QString describe(const std::exception_ptr &error)
{
    if (const auto app = AsyncTest::errorAs<AppError>(error))
        return app->message();
    if (const auto transport = AsyncTest::errorAs<TransportError>(error))
        return transport->description();
    // An exception of neither type still gives a text, so it can't pass for success.
    return error ? QStringLiteral("other error") : QString();
}

// The memories of a stack, their contents joined: the installer stores a
// package's knowledge records in batches, one memory each.
QString memories(StandInBackend &backend, const QString &stack)
{
    // Asks the backend itself through its tool endpoint, not the store, so the check rests on what
    // the stack really holds. The group_ids filter names one stack, which keeps the other stacks'
    // memories out.
    const QJsonObject reply = backend.call(
        QStringLiteral("POST"), QStringLiteral("/tool"),
        QJsonObject{{QStringLiteral("name"), QStringLiteral("get_episodes")},
                    {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("group_ids"), QJsonArray{stack}}}}});
    QStringList contents;
    for (const QJsonValue &episode : reply[QStringLiteral("episodes")].toArray())
        contents.append(episode.toObject()[QStringLiteral("content")].toString());
    // Joining the contents lets a caller search for a phrase without knowing which batch it landed
    // in or in which order the batches come back.
    return contents.join(QLatin1Char('\n'));
}

} // namespace

// Everything sits in one test function because each stage feeds the next: the listed items become
// the package bytes, and those bytes are then published, installed and imported again.
class TestCommunityShareEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // On Unix, Qt takes its temporary folder from TMPDIR. Setting it before the test function
        // runs puts the temporary folders made later inside m_temp, and they go away with it.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    void sharedItemsInstallAndAreRecorded()
    {
        QTemporaryDir seedDir;
        StandInBackend backend;
        StandInBackend::Options options;
        // The seed has to be on disk and named in the environment before start(), which is handed
        // these options.
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), writeStandInSeed(seedDir, seed()));
        QVERIFY2(backend.start(options), qPrintable(backend.errorString()));
        const APIClient client(backend.base(), backend.token());
        // Saves the Flow that the seed lacks. The reply isn't looked at here; the item count after
        // the listing shows whether the Flow arrived.
        backend.call(QStringLiteral("POST"), QStringLiteral("/tool"),
                     QJsonObject{{QStringLiteral("name"), QStringLiteral("save_flow")},
                                 {QStringLiteral("arguments"),
                                  QJsonObject{{QStringLiteral("group_id"), source}, {QStringLiteral("name"), QStringLiteral("Review")},
                                              {QStringLiteral("purpose"), QStringLiteral("Check a draft")},
                                              {QStringLiteral("procedure"), QStringLiteral("Read, then check.")}}}});

        // Listed, completed and written.
        const auto loaded = AsyncTest::settle(CommunityWorkspaceCatalog::load(client, source), 30000);
        QVERIFY2(loaded.finished && !loaded.failed(), qPrintable(describe(loaded.error)));
        // Five seeded records and the saved Flow make six: 2 memories + 1 block + 1 script + 1
        // program + 1 Flow.
        QCOMPARE(loaded.value->size(), 6);
        // The exporter is given the items as they come out of this second call, not the listed
        // ones, so it has to come between load and makePackage.
        const auto resolved =
            AsyncTest::settle(CommunityWorkspaceCatalog::resolveSelectedItems(*loaded.value, client, source), 30000);
        QVERIFY2(resolved.finished && !resolved.failed(), qPrintable(describe(resolved.error)));
        const QByteArray package = CommunityWorkspacePackageExporter::makePackage(
            QStringLiteral("Team Kit"), QStringLiteral("team-kit"), QStringLiteral("Notes, a Flow and a Script."),
            *resolved.value);
        // Taken from the very bytes that are published below. The service advertises this hash,
        // and the history is later expected to hold the same one.
        const QString hash = CommunityPackageInstaller::sha256(package);

        // Published as a release of the community service.
        CommunityServicePeer service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        // Used twice in the seed: as the path the artifact points to and as the path the release
        // bytes are stored under. The two must match for the download to find the package.
        const QString storagePath = QStringLiteral("repo-team/1.0.0/VantrelStudio.pack");
        // One artifact and one release. The hash and size in the artifact describe the release's
        // body, which travels as base64 because JSON text can't carry raw bytes.
        service.seed({
            {QStringLiteral("artifacts"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("id"), QStringLiteral("artifact-team")},
                 {QStringLiteral("title"), QStringLiteral("Team Kit")},
                 {QStringLiteral("artifact_type"), QStringLiteral("knowledge")},
                 {QStringLiteral("latest_version"), QStringLiteral("1.0.0")},
                 {QStringLiteral("repository"),
                  QJsonObject{{QStringLiteral("id"), QStringLiteral("repo-team")},
                              {QStringLiteral("slug"), QStringLiteral("team-kit")},
                              {QStringLiteral("title"), QStringLiteral("Team Kit")},
                              {QStringLiteral("package_storage_path"), storagePath},
                              {QStringLiteral("package_sha256"), hash},
                              {QStringLiteral("package_size_bytes"), package.size()},
                              {QStringLiteral("visibility"), QStringLiteral("public")},
                              {QStringLiteral("status"), QStringLiteral("published")}}}}}},
            {QStringLiteral("releases"),
             QJsonArray{QJsonObject{{QStringLiteral("path"), storagePath},
                                    {QStringLiteral("body_b64"), QString::fromLatin1(package.toBase64())}}}},
        });

        // The store is given plain pointers to the transport and the ledger. Both are declared
        // before it, so they are destroyed after it.
        HttpTransport transport;
        CommunityStore::SessionFunctions functions;
        // No session is ever returned and writes are dropped, so the store works signed out and
        // the test leaves no sign-in data behind.
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        // The test doesn't create these folders. The check for the file after the install
        // therefore also shows that saving the history makes them.
        CommunityInstallLedger ledger(m_temp.filePath(QStringLiteral("Quorvallent/Community/installed-packages.json")));
        CommunityStore store(&transport,
                             CommunityBackendConfiguration{service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")},
                             &ledger, functions);
        QVERIFY(!AsyncTest::settle(store.loadCatalog()).failed());
        QCOMPARE(store.assets().size(), 1);
        // A copy, so the asset stays the same for the later calls whatever the store does with its
        // list.
        const CommunityAsset asset = store.assets().first();

        const auto installed = AsyncTest::settle(store.installPackage(asset, client, QStringLiteral("main")), 60000);
        QVERIFY2(installed.finished && !installed.failed(), qPrintable(describe(installed.error)));
        // The counts match the seed plus the Flow: two memories come back as 2 Knowledge records,
        // and the other four kinds have one item each.
        QCOMPARE(*store.bannerMessage(),
                 QStringLiteral("Installed Team Kit to workspace main: 2 Knowledge records, 1 Flows, 1 Blocks, "
                                "1 Scripts (disabled), 1 Plays (not run)."));
        QCOMPARE(store.installedPackages().size(), 1);
        QCOMPARE(store.installedPackages().first().packageSHA256, hash);
        QCOMPARE(store.installedPackages().first().repositorySlug, QStringLiteral("team-kit"));
        QVERIFY(store.isPackageInstalled(asset, QStringLiteral("main")));
        // Looks past the banner and the history at the stack itself: text from both seeded
        // memories must have arrived in "main".
        const QString installedText = memories(backend, QStringLiteral("main"));
        QVERIFY(installedText.contains(QStringLiteral("Grace Hopper")) && installedText.contains(QStringLiteral("Ada Lovelace")));
        QVERIFY(QFile::exists(ledger.path()));

        // The same bytes from disk: recognised in "main", imported once elsewhere.
        const QString file = m_temp.filePath(QStringLiteral("Team Kit.pack"));
        // The file name is new to the store, so the refusal that follows can't come from the name.
        // Closing the file flushes it, so the import reads the whole package.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(package), package.size());
        out.close();
        const QString again = QStringLiteral("This exact .pack file is already installed in the selected workspace.");
        QCOMPARE(describe(AsyncTest::settle(store.importLocalPackage(file, client, QStringLiteral("main"))).error), again);

        const auto imported = AsyncTest::settle(store.importLocalPackage(file, client, QStringLiteral("imported")), 60000);
        QVERIFY2(imported.finished && !imported.failed(), qPrintable(describe(imported.error)));
        // The local import calls the package team-kit, while the catalog install above showed the
        // title Team Kit that the service lists.
        QCOMPARE(*store.bannerMessage(),
                 QStringLiteral("Imported team-kit to workspace imported: 2 Knowledge records, 1 Flows, 1 Blocks, "
                                "1 Scripts (disabled), 1 Plays (not run)."));
        QVERIFY(memories(backend, QStringLiteral("imported")).contains(QStringLiteral("Grace Hopper")));
        QCOMPARE(describe(AsyncTest::settle(store.importLocalPackage(file, client, QStringLiteral("imported"))).error),
                 again);
        // One entry for "main" and one for "imported". The two refused imports added nothing.
        QCOMPARE(store.installedPackages().size(), 2);
    }
};

// Runs the test under a QCoreApplication without a GUI. The class is declared in this source file,
// so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestCommunityShareEndToEnd)
#include "tst_CommunityShareEndToEnd.moc"
