// A package published on the community service stand-in: found in the
// catalog, downloaded and verified, read, and installed into a stack of the
// stand-in backend.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityPackageDownload.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityStore.h"
#include "community/PackFixtures.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"
#include "support/StandInBackend.h"
#include "support/ZipBuilder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The install writes to this group and both queries at the end read from it, so the three have to
// use the same name.
const QString stack = QStringLiteral("community-hub-e2e");

// Builds the pack in memory with one knowledge record and one flow. The counts of 1 checked after
// the install depend on these lines, so adding a record means changing the checks as well.
QByteArray publishedPackage()
{
    ZipBuilder zip;
    zip.file("manifest.json", PackFixtures::manifest(R"j("package": {"slug": "hub-kit", "title": "Hub Kit", "version": "2.1"})j"));
    // This entry asks for compression by name, so reading the package has to inflate it before the
    // record can be parsed.
    zip.file("knowledge/knowledge.jsonl",
             R"j({"id": "k1", "text": "Grace Hopper found the first actual bug."})j" "\n", ZipBuilder::Deflated);
    zip.file("flows/flows.jsonl", R"j({"flow_id": "f1", "name": "Triage", "procedure": "Sort, then answer."})j" "\n");
    zip.file("README.md", "# Hub Kit\n\nPublished for the end-to-end test.\n");
    return zip.build();
}

// Talks to the backend directly rather than through APIClient, so what was installed is checked
// without relying on the client that installed it.
QJsonObject tool(StandInBackend &backend, const QString &name, const QJsonObject &arguments)
{
    return backend.call(QStringLiteral("POST"), QStringLiteral("/tool"),
                        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
}

// Makes a failed task readable in the test log. The two known error types are tried in turn, and
// anything else falls through to a fixed text.
QString describe(const std::exception_ptr &error)
{
    if (const auto app = AsyncTest::errorAs<AppError>(error))
        return app->message();
    if (const auto transport = AsyncTest::errorAs<TransportError>(error))
        return transport->description();
    return QStringLiteral("other error");
}

} // namespace

class CommunityHubEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // On Unix, Qt takes its temporary folder from TMPDIR, so this is set before the peers
        // start; processes started later inherit it. The folder is removed when m_temp is
        // destroyed.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    void publishedAssetInstallsIntoAStack()
    {
        CommunityServicePeer service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));

        const QByteArray package = publishedPackage();
        // One hash is followed through the test: seeded with the catalog entry, returned by the
        // download and reported by the install.
        const QString hash = CommunityPackageInstaller::sha256(package);
        const QString storagePath = QStringLiteral("repo-hub/2.1/VantrelStudio.pack");
        // `storagePath` joins the two lists: the repository entry names it and the release holds
        // the bytes under it. The checksum is seeded in upper case while later checks expect
        // `hash` as computed, so letter case in the catalog must not matter.
        service.seed({
            {QStringLiteral("artifacts"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("id"), QStringLiteral("artifact-hub")},
                 {QStringLiteral("title"), QStringLiteral("Hub Kit")},
                 {QStringLiteral("artifact_type"), QStringLiteral("knowledge")},
                 {QStringLiteral("latest_version"), QStringLiteral("2.1")},
                 {QStringLiteral("repository"),
                  QJsonObject{{QStringLiteral("id"), QStringLiteral("repo-hub")},
                              {QStringLiteral("slug"), QStringLiteral("hub-kit")},
                              {QStringLiteral("title"), QStringLiteral("Hub Kit")},
                              {QStringLiteral("package_storage_path"), storagePath},
                              {QStringLiteral("package_sha256"), hash.toUpper()},
                              {QStringLiteral("package_size_bytes"), package.size()},
                              {QStringLiteral("visibility"), QStringLiteral("public")},
                              {QStringLiteral("status"), QStringLiteral("published")}}}}}},
            {QStringLiteral("releases"),
             QJsonArray{QJsonObject{{QStringLiteral("path"), storagePath},
                                    {QStringLiteral("body_b64"), QString::fromLatin1(package.toBase64())}}}},
        });

        // Declared before the store, which keeps working through this pointer, and so destroyed
        // after it.
        HttpTransport transport;
        const CommunityBackendConfiguration configuration{service.base(), service.apikey(),
                                                          QStringLiteral("https://vantrel.studio/")};
        // Reading reports no saved session, and writing and clearing do nothing. The store starts
        // signed out and no session outlives the test.
        CommunityStore::SessionFunctions functions;
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        CommunityStore store(&transport, configuration, functions);
        QVERIFY(!AsyncTest::settle(store.loadCatalog()).failed());
        // The size is checked before `first()` is called, because `first()` on an empty list is
        // not allowed.
        QCOMPARE(store.assets().size(), 1);
        const CommunityAsset asset = store.assets().first();

        const auto download = AsyncTest::settle(CommunityPackageDownload::downloadAndVerify(asset, configuration, &transport));
        QVERIFY2(!download.failed(), qPrintable(describe(download.error)));
        QCOMPARE(download.value->sha256, hash);

        const CommunityPackContents contents = CommunityPackageInstaller::readAndValidate(download.value->data);
        CommunityPackageInstallContext context;
        context.assetID = asset.id;
        context.title = asset.repository.title;
        context.slug = asset.repository.slug;
        // The first version present wins: the asset's own, then its repository's, then a dash.
        context.version = asset.latestVersion.value_or(asset.repository.latestVersion.value_or(QStringLiteral("\u2014")));
        context.metadataSource = QStringLiteral("Vantrel Studio Hub Community");
        context.sourceLabel = QStringLiteral("Vantrel Studio Hub");
        QStringList progress;
        // The callback holds `progress` by reference, so the install has to be settled within this
        // scope, while the list still exists.
        const auto install = AsyncTest::settle(
            CommunityPackageInstaller::install(contents, download.value->sha256, context,
                                               APIClient(backend.base(), backend.token()), stack,
                                               [&progress](const QString &text) { progress.append(text); }),
            30000);
        QVERIFY2(!install.failed(), qPrintable(describe(install.error)));
        QCOMPARE(install.value->packageSHA256, hash);
        QCOMPARE(install.value->knowledgeRecords, 1);
        QCOMPARE(install.value->flows, 1);
        QVERIFY(!progress.isEmpty());

        // The result object's counts are the installer's own account. These queries ask the
        // backend what really arrived in the stack.
        const QJsonArray memories = tool(backend, QStringLiteral("get_episodes"),
                                         {{QStringLiteral("group_ids"), QJsonArray{stack}}})[QStringLiteral("episodes")]
                                        .toArray();
        QCOMPARE(memories.size(), 1);
        QVERIFY(memories.first().toObject()[QStringLiteral("content")].toString().contains(QStringLiteral("Grace Hopper")));
        // Disabled flows are asked for as well, so the count does not depend on whether an
        // installed flow starts out enabled.
        const QJsonArray flows = tool(backend, QStringLiteral("list_flows"),
                                      {{QStringLiteral("group_id"), stack}, {QStringLiteral("include_disabled"), true}})
                                     [QStringLiteral("flows")]
                                         .toArray();
        QCOMPARE(flows.size(), 1);
    }
};

QTEST_GUILESS_MAIN(CommunityHubEndToEndTest)
#include "tst_CommunityHubEndToEnd.moc"
