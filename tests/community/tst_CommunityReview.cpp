#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityStore.h"
#include "community/FailureText.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

const QString password = QStringLiteral("Secret-pass1");
const QString moderatorId = QStringLiteral("9a0b7c6d-1111-4222-8333-944455566677");
const QString memberId = QStringLiteral("1b2c3d4e-5555-4666-8777-988899900011");

} // namespace

class CommunityReviewTest : public QObject
{
    Q_OBJECT

private:
    CommunityServicePeer service;
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<CommunityStore> store;
    std::unique_ptr<QTemporaryDir> dir;

    // A fresh upload waiting in the review queue.
    CommunityUpload queuedUpload()
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        service.seed({{QStringLiteral("uploads"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                              {QStringLiteral("title"), QStringLiteral("Queued ") + id.left(4)},
                                              {QStringLiteral("status"), QStringLiteral("submitted")},
                                              {QStringLiteral("review_status"), QStringLiteral("pending")}}}}});
        CommunityUpload upload;
        upload.id = id;
        upload.title = QStringLiteral("Queued");
        return upload;
    }

    void signIn(const QString &email)
    {
        const auto outcome = AsyncTest::settle(store->signIn(email, password, std::nullopt));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        service.clearRequests();
    }

    // "METHOD path" of each request, with a lifecycle call's action: the order of calls.
    QStringList calls()
    {
        QStringList list;
        for (const QJsonValue &value : service.requests()) {
            const QJsonObject request = value.toObject();
            QString call = request.value(QStringLiteral("method")).toString() + u' '
                           + request.value(QStringLiteral("path")).toString();
            if (request.value(QStringLiteral("path")).toString() == u"/functions/v1/pack-lifecycle")
                call += u' ' + lifecycleBody(request).value(QStringLiteral("action")).toString();
            list.append(call);
        }
        return list;
    }

    static QJsonObject lifecycleBody(const QJsonObject &request)
    {
        return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
    }

    QJsonArray decisions()
    {
        QJsonArray list;
        for (const QJsonValue &value : service.requests(QStringLiteral("POST"), QStringLiteral("/functions/v1/pack-lifecycle"))) {
            if (lifecycleBody(value.toObject()).value(QStringLiteral("action")).toString() != u"moderation_list")
                list.append(value);
        }
        return list;
    }

    bool queued(const QString &uploadId) const
    {
        for (const CommunityUpload &upload : store->moderationQueue()) {
            if (upload.id == uploadId)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.seed({{QStringLiteral("users"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), moderatorId},
                                              {QStringLiteral("email"), QStringLiteral("mod@example.org")},
                                              {QStringLiteral("password"), password}},
                                  QJsonObject{{QStringLiteral("id"), memberId},
                                              {QStringLiteral("email"), QStringLiteral("member@example.org")},
                                              {QStringLiteral("password"), password}}}},
                      {QStringLiteral("profiles"),
                       QJsonArray{QJsonObject{{QStringLiteral("user_id"), moderatorId}, {QStringLiteral("username"), QStringLiteral("mod")}},
                                  QJsonObject{{QStringLiteral("user_id"), memberId}, {QStringLiteral("username"), QStringLiteral("mem")}}}},
                      {QStringLiteral("moderators"), QJsonArray{moderatorId}}});
    }

    void init()
    {
        service.control(QStringLiteral("/__control/clear_scripts"));
        dir = std::make_unique<QTemporaryDir>();
        transport = std::make_unique<HttpTransport>();
        CommunityStore::SessionFunctions functions;
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        store = std::make_unique<CommunityStore>(
            transport.get(),
            CommunityBackendConfiguration{service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")},
            functions);
        store->setInstalledPackagesPath(dir->filePath(QStringLiteral("installed-packages.json")));
        service.clearRequests();
    }

    void cleanup()
    {
        store.reset();
        transport.reset();
    }

    void approvalPublishesThenReloads()
    {
        const CommunityUpload upload = queuedUpload();
        signIn(QStringLiteral("mod@example.org"));
        QVERIFY(store->isModerator());
        QVERIFY(queued(upload.id));
        const qsizetype assetsBefore = store->assets().size();

        // A note typed for an approval is not sent.
        const auto outcome = AsyncTest::settle(store->decideReview(upload, QStringLiteral("approve"), QStringLiteral("looks fine")));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        const QJsonArray sent = decisions();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(lifecycleBody(sent.first().toObject()),
                 (QJsonObject{{QStringLiteral("action"), QStringLiteral("approve")}, {QStringLiteral("upload_id"), upload.id}}));
        QCOMPARE(CommunityServicePeer::header(sent.first().toObject(), QStringLiteral("authorization")),
                 std::optional<QString>(QStringLiteral("Bearer ") + store->session()->accessToken));
        QCOMPARE(calls(), (QStringList{"POST /functions/v1/pack-lifecycle approve",
                                       "POST /functions/v1/pack-lifecycle moderation_list",
                                       "GET /rest/v1/community_artifacts"}));
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Package approved and published.")));
        QVERIFY(!queued(upload.id));
        QCOMPARE(store->assets().size(), assetsBefore + 1);
        QCOMPARE(store->assets().first().id, QStringLiteral("art-") + upload.id);
    }

    void notesAreCheckedTrimmedAndSentAsTyped_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("banner"); // when sent
        const QString saved = QStringLiteral("Review decision saved.");
        QTest::newRow("reject, four letters between spaces") << "reject" << "  abcd  " << false << QString();
        QTest::newRow("reject, five letters between spaces") << "reject" << "  abcde  " << true << saved;
        QTest::newRow("request_changes, line breaks around four") << "request_changes" << "\n\tabcd\r\n" << false << QString();
        QTest::newRow("request_changes, five emoji")
            << "request_changes" << QString(QStringLiteral("\U0001F469\u200D\U0001F4BB")).repeated(5) << true << saved;
        QTest::newRow("reject, four emoji of many bytes")
            << "reject" << QString(QStringLiteral("\U0001F469\u200D\U0001F4BB")).repeated(4) << false << QString();
        QTest::newRow("reject, five accented letters") << "reject" << QString(QStringLiteral("e\u0301")).repeated(5) << true << saved;
        QTest::newRow("capitalised Approve needs a note") << "Approve" << "" << false << QString();
        QTest::newRow("approve, empty note") << "approve" << "" << true << "Package approved and published.";
    }
    void notesAreCheckedTrimmedAndSentAsTyped()
    {
        QFETCH(QString, action);
        QFETCH(QString, notes);
        QFETCH(bool, sent);
        QFETCH(QString, banner);
        const CommunityUpload upload = queuedUpload();
        signIn(QStringLiteral("mod@example.org"));
        store->setBannerMessage(QStringLiteral("before"));
        const auto outcome = AsyncTest::settle(store->decideReview(upload, action, notes));
        if (!sent) {
            QCOMPARE(failureText(outcome), QStringLiteral("Add a review note of at least five characters."));
            QVERIFY(service.requests().isEmpty());
            QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("before")));
            return;
        }
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        const QJsonArray decided = decisions();
        QCOMPARE(decided.size(), 1);
        const QJsonObject body = lifecycleBody(decided.first().toObject());
        QCOMPARE(body.value(QStringLiteral("action")).toString(), action);
        QCOMPARE(body.value(QStringLiteral("upload_id")).toString(), upload.id);
        QCOMPARE(body.contains(QStringLiteral("notes")), action != u"approve");
        if (action != u"approve")
            QCOMPARE(body.value(QStringLiteral("notes")).toString(), notes);
        QCOMPARE(store->bannerMessage(), std::optional<QString>(banner));
        QCOMPARE(calls().mid(1), (QStringList{"POST /functions/v1/pack-lifecycle moderation_list",
                                              "GET /rest/v1/community_artifacts"}));
        QVERIFY(!queued(upload.id));
    }

    void failuresChangeNothing_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a moderator (403)") << "member" << "Community request failed (HTTP 403): Moderator access required";
        QTest::newRow("ok false") << "ok-false" << "The community service did not accept the decision.";
        QTest::newRow("undecodable reply") << "garbage"
                                           << "Community API returned an unexpected response. (The reply is not valid JSON: Unexpected character at offset 0)";
        QTest::newRow("ok missing") << "no-ok"
                                    << "Community API returned an unexpected response. (ok: required member is missing)";
    }
    void failuresChangeNothing()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        const CommunityUpload upload = queuedUpload();
        signIn(scenario == u"member" ? QStringLiteral("member@example.org") : QStringLiteral("mod@example.org"));
        const bool wasModerator = store->isModerator();
        const QList<CommunityUpload> queueBefore = store->moderationQueue();
        const QList<CommunityAsset> assetsBefore = store->assets();
        store->setBannerMessage(QStringLiteral("before"));
        QString reply;
        if (scenario == u"ok-false")
            reply = QStringLiteral(R"({"ok":false,"upload":{"id":"x","title":"T"}})");
        else if (scenario == u"garbage")
            reply = QStringLiteral("<html>oops</html>");
        else if (scenario == u"no-ok")
            reply = QStringLiteral(R"({"upload":{"id":"x","title":"T"}})");
        if (!reply.isEmpty())
            service.script({{QStringLiteral("method"), QStringLiteral("POST")},
                            {QStringLiteral("path"), QStringLiteral("/functions/v1/pack-lifecycle")},
                            {QStringLiteral("status"), 200},
                            {QStringLiteral("text"), reply}});
        const auto outcome = AsyncTest::settle(store->decideReview(upload, QStringLiteral("reject"), QStringLiteral("not this one")));
        QCOMPARE(failureText(outcome), message);
        QCOMPARE(service.requests().size(), 1); // the decision alone: no reloads
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("before")));
        QCOMPARE(store->isModerator(), wasModerator);
        QCOMPARE(store->moderationQueue(), queueBefore);
        QCOMPARE(store->assets(), assetsBefore);
    }

    void failedCatalogReloadKeepsTheBanner()
    {
        const CommunityUpload upload = queuedUpload();
        signIn(QStringLiteral("mod@example.org"));
        service.fail(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts"), 503,
                     {{QStringLiteral("message"), QStringLiteral("maintenance")}});
        const auto outcome = AsyncTest::settle(store->decideReview(upload, QStringLiteral("reject"), QStringLiteral("duplicate")));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Review decision saved.")));
        QCOMPARE(store->errorMessage(), std::optional<QString>(QStringLiteral("Community request failed (HTTP 503): maintenance")));
        QVERIFY(!store->isLoading());
    }

    void signedOutSendsNothing()
    {
        const CommunityUpload upload = queuedUpload();
        const auto outcome = AsyncTest::settle(store->decideReview(upload, QStringLiteral("approve"), QString()));
        QCOMPARE(failureText(outcome), QStringLiteral("Sign in before using this community action."));
        QVERIFY(service.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(CommunityReviewTest)
#include "tst_CommunityReview.moc"
