#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityErrors.h"
#include "community/CommunityStore.h"
#include "community/FailureText.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString moderator = QStringLiteral("6f1c1a52-2c0e-4c8e-9a55-0d5e3c7a9b01");
const QString member = QStringLiteral("0b9e4d7c-71a8-4b1e-8e3d-5f2a6c9d8e02");
const QString oddUser = QStringLiteral("member/../x");

// A small stored ZIP ("a.txt" holding "hi\n") the stand-in's preview can read.
QByteArray tinyZip()
{
    return QByteArray::fromHex(
        "504b0304140000000000000021007a7a6fed030000000300000005000000612e74787468690a504b01021403140000000000000021"
        "007a7a6fed0300000003000000050000000000000000000000800100000000612e747874504b0506000000000100010033000000"
        "260000000000");
}

} // namespace

class CommunityCatalogTest : public QObject
{
    Q_OBJECT

private:
    CommunityServicePeer service;
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<CommunityStore> store;

    QStringList catalogOffsets()
    {
        QStringList offsets;
        static const QRegularExpression offset(QStringLiteral("(?:^|&)offset=(\\d+)"));
        for (const QJsonValue &r : service.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")))
            offsets.append(offset.match(r.toObject().value(QStringLiteral("query")).toString()).captured(1));
        return offsets;
    }

    void signIn(const QString &userId)
    {
        const auto outcome =
            AsyncTest::settle(store->signIn(userId + QStringLiteral("@example.org"), QStringLiteral("pw"), std::nullopt));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        store->setBannerMessage(std::nullopt);
    }

    void generate(int count)
    {
        service.control(QStringLiteral("/__control/reset_artifacts"));
        service.control(QStringLiteral("/__control/generate_artifacts"), {{QStringLiteral("count"), count}});
    }

    QJsonObject recordBody()
    {
        const QJsonArray sent = service.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_uploads"));
        return sent.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(sent.last().toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    }

    AsyncTest::Outcome<CommunityValidationResponse> upload(const QByteArray &data = tinyZip(),
                                                           const QString &name = QStringLiteral("pack.pack"),
                                                           const QString &description = QStringLiteral("d"),
                                                           const QStringList &tags = {})
    {
        return AsyncTest::settle(store->uploadAndValidate(data, name, QStringLiteral("Title"), QStringLiteral("my-pack"),
                                                          description, QStringLiteral("MIT"), tags));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        QJsonArray users;
        for (const QString &id : {moderator, member, oddUser})
            users.append(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("email"), id + QStringLiteral("@example.org")},
                                     {QStringLiteral("password"), QStringLiteral("pw")}});
        service.seed({{QStringLiteral("users"), users}, {QStringLiteral("moderators"), QJsonArray{moderator}}});
    }

    void init()
    {
        service.control(QStringLiteral("/__control/clear_scripts"));
        service.configure({{QStringLiteral("insert_returns_empty"), false}, {QStringLiteral("validate_ok"), true}});
        transport = std::make_unique<HttpTransport>();
        CommunityStore::SessionFunctions functions;
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        store = std::make_unique<CommunityStore>(
            transport.get(), CommunityBackendConfiguration{service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")},
            functions);
        service.clearRequests();
    }

    void cleanup()
    {
        if (const int held = service.held())
            service.release(held);
        store.reset();
        transport.reset();
    }

    void catalogPaging_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("offsets");
        QTest::addColumn<int>("assets");
        QTest::newRow("200 then an empty page") << 200 << QStringList{"0", "200"} << 200;
        QTest::newRow("450 rows") << 450 << QStringList{"0", "200", "400"} << 450;
        QTest::newRow("empty catalog") << 0 << QStringList{"0"} << 0;
        QStringList capped;
        for (int offset = 0; offset < 10000; offset += 200)
            capped.append(QString::number(offset));
        QTest::newRow("full pages stop at 10,000") << 10400 << capped << 10000;
    }
    void catalogPaging()
    {
        QFETCH(int, rows);
        QFETCH(QStringList, offsets);
        QFETCH(int, assets);
        generate(rows);
        signIn(member); // the catalog never carries the bearer, even signed in
        service.clearRequests();
        QVERIFY(!AsyncTest::settle(store->loadCatalog(), 60000).failed());
        QCOMPARE(catalogOffsets(), offsets);
        QCOMPARE(store->assets().size(), assets);
        QVERIFY(!store->isLoading());
        QVERIFY(!store->errorMessage());
        for (const QJsonValue &r : service.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")))
            QVERIFY(!CommunityServicePeer::header(r.toObject(), QStringLiteral("authorization")));
    }

    void failingPageKeepsTheOldCatalog()
    {
        generate(450);
        QVERIFY(!AsyncTest::settle(store->loadCatalog()).failed());
        QCOMPARE(store->assets().size(), 450);
        generate(600);
        service.script({{QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/rest/v1/community_artifacts")},
                        {QStringLiteral("after"), 1},
                        {QStringLiteral("status"), 500},
                        {QStringLiteral("json"), QJsonObject{{QStringLiteral("message"), QStringLiteral("page failed")}}}});
        QVERIFY(!AsyncTest::settle(store->loadCatalog()).failed());
        QCOMPARE(store->assets().size(), 450);
        QCOMPARE(store->errorMessage(), std::optional<QString>(QStringLiteral("Community request failed (HTTP 500): page failed")));
        QVERIFY(!store->isLoading());
        // The next good load clears the error.
        QVERIFY(!AsyncTest::settle(store->loadCatalog()).failed());
        QCOMPARE(store->assets().size(), 600);
        QVERIFY(!store->errorMessage());
    }

    void moderatorProbe_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("isModerator");
        QTest::newRow("moderator") << "moderator" << true << true;
        QTest::newRow("member refused") << "member" << true << false;
        QTest::newRow("signed out: nothing sent") << "signed-out" << false << false;
        QTest::newRow("after a silent renewal: nothing sent") << "renewed" << false << false;
        QTest::newRow("ok false resets") << "ok-false" << true << false;
    }
    void moderatorProbe()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, sent);
        QFETCH(bool, isModerator);
        if (scenario != u"signed-out") {
            signIn(scenario == u"member" ? member : moderator);
            QVERIFY(!AsyncTest::settle(store->probeModeratorAccess()).failed());
            QCOMPARE(store->isModerator(), scenario != u"member");
        }
        if (scenario == u"renewed") {
            service.expireAccessTokens();
            QVERIFY(!AsyncTest::settle(store->refreshSession()).failed());
            QVERIFY(store->requiresExplicitModeratorSignIn());
        }
        if (scenario == u"ok-false")
            service.script({{QStringLiteral("method"), QStringLiteral("POST")},
                            {QStringLiteral("path"), QStringLiteral("/functions/v1/pack-lifecycle")},
                            {QStringLiteral("status"), 200},
                            {QStringLiteral("json"), QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("uploads"), QJsonArray{}}}}});
        service.clearRequests();
        QVERIFY(!AsyncTest::settle(store->probeModeratorAccess()).failed());
        QCOMPARE(service.requests(QStringLiteral("POST"), QStringLiteral("/functions/v1/pack-lifecycle")).size(), sent ? 1 : 0);
        QCOMPARE(store->isModerator(), isModerator);
        QVERIFY(store->moderationQueue().isEmpty());
    }

    void uploadChecks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("license");
        QTest::addColumn<QString>("failure");
        const QString sizeFailure = QStringLiteral("The generated package must be between 22 bytes and 200 KiB.");
        const QString slugFailure = QStringLiteral("Slug must be 2–81 lowercase letters, numbers, dots, underscores or hyphens.");
        const QString titleFailure = QStringLiteral("Title must be 2–120 characters.");
        QTest::newRow("21 bytes") << 21 << "ab" << "Ti" << "MIT" << sizeFailure;
        QTest::newRow("22 bytes") << 22 << "ab" << "Ti" << "MIT" << QString();
        QTest::newRow("204800 bytes") << 204800 << "ab" << "Ti" << "MIT" << QString();
        QTest::newRow("204801 bytes before a bad slug") << 204801 << "A" << "T" << "" << sizeFailure;
        QTest::newRow("slug of 81") << 100 << (QStringLiteral("a") + QString(80, u'b')) << "Ti" << "MIT" << QString();
        QTest::newRow("slug of 82") << 100 << (QStringLiteral("a") + QString(81, u'b')) << "Ti" << "MIT" << slugFailure;
        QTest::newRow("slug a") << 100 << "a" << "Ti" << "MIT" << slugFailure;
        QTest::newRow("slug -ab") << 100 << "-ab" << "Ti" << "MIT" << slugFailure;
        QTest::newRow("slug Ab") << 100 << "Ab" << "Ti" << "MIT" << slugFailure;
        QTest::newRow("slug with line break") << 100 << "ab\n" << "Ti" << "MIT" << slugFailure;
        QTest::newRow("slug with dots") << 100 << "a.b_c-d" << "Ti" << "MIT" << QString();
        QTest::newRow("title of one") << 100 << "ab" << "T" << "MIT" << titleFailure;
        QTest::newRow("title of two accented characters") << 100 << "ab" << QStringLiteral("e\u0301e\u0301") << "MIT"
                                                          << QString();
        QTest::newRow("title of 121") << 100 << "ab" << QString(121, u't') << "MIT" << titleFailure;
        QTest::newRow("licence of a space") << 100 << "ab" << "Ti" << " " << QString();
        QTest::newRow("no licence") << 100 << "ab" << "Ti" << "" << "Choose a license.";
    }
    void uploadChecks()
    {
        QFETCH(int, size);
        QFETCH(QString, slug);
        QFETCH(QString, title);
        QFETCH(QString, license);
        QFETCH(QString, failure);
        try {
            CommunityStore::checkUpload(size, slug, title, license);
            QVERIFY2(failure.isEmpty(), "accepted");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), failure);
        }
    }

    void uploadTags()
    {
        QCOMPARE(CommunityStore::uploadTags({QStringLiteral(" rag "), QStringLiteral("rag"), QStringLiteral(""), QStringLiteral("  "),
                                             QStringLiteral("\nnotes")}),
                 (QStringList{QStringLiteral("rag"), QStringLiteral("notes")}));
        QStringList fifteen;
        for (int i = 0; i < 15; ++i)
            fifteen.append(QStringLiteral("t%1").arg(i));
        QCOMPARE(CommunityStore::uploadTags(fifteen).size(), 10);
    }

    void uploadAndValidate()
    {
        signIn(member);
        const QString token = store->session()->accessToken;
        QString longName;
        for (int i = 0; i < 300; ++i)
            longName += QStringLiteral("e\u0301");
        const QString description(2500, u'd');
        const auto outcome = upload(tinyZip(), longName, description, {QStringLiteral(" x "), QStringLiteral("x"), QString()});
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        QVERIFY(outcome.value->ok);
        QCOMPARE(outcome.value->preview->fileCount, std::optional<qint64>(1));
        QVERIFY(!store->isUploading());
        QCOMPARE(store->bannerMessage(),
                 std::optional<QString>(QStringLiteral("Package validated. Review the file list and submit it for moderator approval.")));

        const QJsonObject record = recordBody();
        const QString id = record.value(QStringLiteral("id")).toString();
        QVERIFY(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
                    .match(id)
                    .hasMatch());
        QCOMPARE(record.value(QStringLiteral("owner_id")).toString(), member);
        QCOMPARE(record.value(QStringLiteral("storage_path")).toString(), member + u'/' + id + QStringLiteral(".pack"));
        QCOMPARE(record.value(QStringLiteral("original_file_name")).toString(), longName.left(510)); // 255 characters
        QCOMPARE(record.value(QStringLiteral("description")).toString().size(), 2000);
        QCOMPARE(record.value(QStringLiteral("tags")).toArray(), QJsonArray{QStringLiteral("x")});
        QCOMPARE(record.value(QStringLiteral("size_bytes")).toInt(), tinyZip().size());
        QCOMPARE(record.value(QStringLiteral("status")).toString(), QStringLiteral("uploaded"));

        const QJsonArray staged = service.requests(QStringLiteral("POST"),
                                                   QStringLiteral("/storage/v1/object/community-staging/") + member + u'/' + id + QStringLiteral(".pack"));
        QCOMPARE(staged.size(), 1);
        const QJsonObject stage = staged.first().toObject();
        QCOMPARE(CommunityServicePeer::header(stage, QStringLiteral("authorization")), std::optional<QString>(QStringLiteral("Bearer ") + token));
        QCOMPARE(CommunityServicePeer::header(stage, QStringLiteral("content-type")),
                 std::optional<QString>(QStringLiteral("application/octet-stream")));
        QCOMPARE(CommunityServicePeer::header(stage, QStringLiteral("cache-control")), std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(CommunityServicePeer::header(stage, QStringLiteral("x-upsert")), std::optional<QString>(QStringLiteral("false")));
        QCOMPARE(QByteArray::fromBase64(stage.value(QStringLiteral("body_b64")).toString().toLatin1()), tinyZip());
        const QJsonArray insert = service.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_uploads"));
        QCOMPARE(CommunityServicePeer::header(insert.first().toObject(), QStringLiteral("prefer")),
                 std::optional<QString>(QStringLiteral("return=representation")));

        // Then the submission.
        const auto refused = AsyncTest::settle(store->submitForReview(id, false));
        QCOMPARE(failureText(refused), QStringLiteral("Confirm that you have the right to share this content under the selected license."));
        QVERIFY(!AsyncTest::settle(store->submitForReview(id, true)).failed());
        QCOMPARE(store->bannerMessage(),
                 std::optional<QString>(QStringLiteral("Submitted for moderator review. The package remains private until approval.")));
    }

    void emptyInsertCleansUp()
    {
        signIn(member);
        service.configure({{QStringLiteral("insert_returns_empty"), true}});
        const auto outcome = upload();
        QCOMPARE(failureText(outcome), QStringLiteral("Upload metadata was not registered."));
        const QJsonArray deletes = service.requests(QStringLiteral("DELETE"), QStringLiteral("/storage/v1/object/community-staging"));
        QCOMPARE(deletes.size(), 1);
        const QJsonObject body =
            QJsonDocument::fromJson(deletes.first().toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
        const QJsonArray prefixes = body.value(QStringLiteral("prefixes")).toArray();
        QCOMPARE(prefixes.size(), 1);
        QVERIFY(prefixes.first().toString().startsWith(member + u'/'));
        const QJsonObject staged = service.control(QStringLiteral("/__control/staging")).toObject();
        QVERIFY(!staged.contains(prefixes.first().toString())); // removed again
        QVERIFY(!store->isUploading());
        QVERIFY(!store->bannerMessage());
    }

    void failingValidationLeavesTheUpload_data()
    {
        QTest::addColumn<bool>("okFalse");
        QTest::addColumn<QString>("message");
        QTest::newRow("validate fails") << false << "Community request failed (HTTP 500): validator down";
        QTest::newRow("validate says no") << true << "The community service did not accept the package. Rejected by the stand-in.";
    }
    void failingValidationLeavesTheUpload()
    {
        QFETCH(bool, okFalse);
        QFETCH(QString, message);
        signIn(member);
        if (okFalse)
            service.configure({{QStringLiteral("validate_ok"), false}});
        else
            service.script({{QStringLiteral("method"), QStringLiteral("POST")},
                            {QStringLiteral("path"), QStringLiteral("/functions/v1/pack-lifecycle")},
                            {QStringLiteral("after"), 1}, // the reserve call passes
                            {QStringLiteral("status"), 500},
                            {QStringLiteral("json"), QJsonObject{{QStringLiteral("message"), QStringLiteral("validator down")}}}});
        const auto outcome = upload();
        QCOMPARE(failureText(outcome), message);
        QVERIFY(service.requests(QStringLiteral("DELETE"), QStringLiteral("/storage/v1/object/community-staging")).isEmpty());
        QVERIFY(!store->bannerMessage());
        QVERIFY(!store->isUploading());
    }

    void submissionRefusedByTheService()
    {
        signIn(moderator);
        service.clearRequests();
        service.script({{QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/functions/v1/pack-lifecycle")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("json"), QJsonObject{{QStringLiteral("ok"), false}}}});
        const auto outcome = AsyncTest::settle(store->submitForReview(QStringLiteral("some-id"), true));
        QCOMPARE(failureText(outcome), QStringLiteral("The community service did not accept the submission."));
        QVERIFY(!store->bannerMessage());
        QCOMPARE(service.requests(QStringLiteral("POST"), QStringLiteral("/functions/v1/pack-lifecycle")).size(), 1); // no probe
    }

    void secondUploadIsRefused()
    {
        signIn(member);
        service.hold(QStringLiteral("POST"), QStringLiteral("/functions/v1/pack-lifecycle"));
        auto first = store->uploadAndValidate(tinyZip(), QStringLiteral("a.pack"), QStringLiteral("Title"),
                                              QStringLiteral("my-pack"), QString(), QStringLiteral("MIT"), {});
        QVERIFY(store->isUploading());
        const auto second = upload();
        QCOMPARE(failureText(second), QStringLiteral("An upload is already in progress."));
        QVERIFY(store->isUploading());
        QTRY_COMPARE(service.held(), 1);
        service.release();
        QVERIFY(!AsyncTest::settle(std::move(first)).failed());
        QVERIFY(!store->isUploading());
    }

    void uploadNeedsAnAccountThatCanOwnIt_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("message");
        QTest::newRow("signed out") << QString() << "Sign in before sharing workspace items.";
        QTest::newRow("owner id not a UUID") << oddUser << "This community account cannot upload. Sign in again.";
    }
    void uploadNeedsAnAccountThatCanOwnIt()
    {
        QFETCH(QString, userId);
        QFETCH(QString, message);
        if (!userId.isEmpty())
            signIn(userId);
        service.clearRequests();
        const auto outcome = upload();
        QCOMPARE(failureText(outcome), message);
        QVERIFY(service.requests().isEmpty());
        QVERIFY(!store->isUploading());
    }
};

QTEST_GUILESS_MAIN(CommunityCatalogTest)
#include "tst_CommunityCatalog.moc"
