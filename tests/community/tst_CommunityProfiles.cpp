/*
 * Checks how a signed-in community user gets a profile row: first the pure naming rules, then the
 * store's look-up and insert sequence against a service peer. The naming tests are data tables
 * that pass text or a decoded user straight to the functions. The service tests seed rows or queue
 * scripted replies, run a sign-in, a sign-up or ensureProfile, and then compare the store's state
 * and the number of recorded GETs and POSTs. The service lives for the whole run, while the store
 * and transport are rebuilt for each test, so scripts and the request log are cleared in between.
 */
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityErrors.h"
#include "community/CommunityProfileNaming.h"
#include "community/CommunityRecordDecoding.h"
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
// The first seven characters, 6f1c1a5, are the suffix that the expected user names below carry.
const QString idA = QStringLiteral("6f1c1a52-2c0e-4c8e-9a55-0d5e3c7a9b01");

// A user as the service describes it; `metadata` is the JSON text of
// "user_metadata", or empty for none.
CommunityAuthUser authUser(const QString &id, const QString &email, const QByteArray &metadata)
{
    // QJsonDocument writes arrays and objects, so the string is wrapped in a one-element array to
    // get its escaping. The compact form is ["text"]; mid(1) drops the opening bracket and
    // chopped(1) the closing one, which leaves the quoted string.
    QByteArray json = "{\"id\":" + QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                      + ",\"email\":" + QJsonDocument(QJsonArray{email}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    // Spliced in unparsed, so that a row can supply members of the wrong type, such as a number
    // for the user name. The text must itself be valid JSON.
    if (!metadata.isEmpty())
        json += ",\"user_metadata\":" + metadata;
    json += "}";
    return CommunityRecordDecoding::decodeBody<CommunityAuthUser>(json);
}

} // namespace

// Lets QTest columns and QFETCH carry an optional string, which the naming tables need to tell
// "not given" from "given but empty". It has to stand at global scope, ahead of its use in the
// class.
Q_DECLARE_METATYPE(std::optional<QString>)

class CommunityProfilesTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run: rows seeded by one test are still there for the next, while init()
    // drops scripts and recorded requests.
    CommunityServicePeer service;
    // The store is handed a raw pointer to this, so the transport has to outlive the store.
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<CommunityStore> store;
    std::unique_ptr<QTemporaryDir> dir;

    struct Account
    {
        QString id;
        QString email;
    };

    // A fresh account on the service, so that no test meets another's rows.
    Account newAccount(const QJsonObject &metadata = {}, QString id = {})
    {
        // Tests pass an id only when its shape matters, such as "--", which leaves an empty suffix
        // once the dashes are removed.
        if (id.isEmpty())
            id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Random even when the id is fixed, so that the address cannot collide with one from
        // another test.
        const QString email = QStringLiteral("m-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral("@example.org");
        QJsonObject user{{QStringLiteral("id"), id}, {QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
        if (!metadata.isEmpty())
            user.insert(QStringLiteral("user_metadata"), metadata);
        service.seed({{QStringLiteral("users"), QJsonArray{user}}});
        return {id, email};
    }

    // The fixed display name "Seeded" tells a row found on the service from one that the store
    // created. User names are unique on the service, so callers build them from the account id or
    // choose one that no other test seeds.
    void seedProfile(const QString &userId, const QString &username)
    {
        service.seed({{QStringLiteral("profiles"),
                       QJsonArray{QJsonObject{{QStringLiteral("user_id"), userId},
                                              {QStringLiteral("username"), username},
                                              {QStringLiteral("display_name"), QStringLiteral("Seeded")}}}}});
    }

    // Signs in with the profile step failing quietly (its look-up answers 503), so
    // that each test then runs ensureProfile itself.
    void signInWithoutProfile(const Account &account)
    {
        // The scripted failure answers a single request. The sign-in's own look-up uses it up, and
        // the look-up made by a later ensureProfile reaches the real table again.
        service.fail(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_profiles"), 503,
                     {{QStringLiteral("message"), QStringLiteral("later")}});
        const auto outcome = AsyncTest::settle(store->signIn(account.email, password, std::nullopt));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        QVERIFY(!store->profile());
        // Drops the sign-in's requests, so that the counts in the calling test cover ensureProfile
        // alone.
        service.clearRequests();
    }

    // Both helpers read the log kept since the last clearRequests(), so the counts depend on where
    // a test or helper clears it.
    QJsonArray posts() { return service.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_profiles")); }
    QJsonArray gets() { return service.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_profiles")); }

    // The service records a request body as text. Text that is not a JSON object gives an empty
    // object here, which then fails the comparison in the test.
    static QJsonObject bodyOf(const QJsonValue &request)
    {
        return QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    }

private slots:
    void initTestCase()
    {
        // A failure here makes QTest skip the test functions, since they all share this service.
        QVERIFY2(service.start(), qPrintable(service.errorString()));
    }

    void init()
    {
        // A test that stopped early may have left replies queued; they would otherwise answer the
        // next test's requests.
        service.control(QStringLiteral("/__control/clear_scripts"));
        dir = std::make_unique<QTemporaryDir>();
        transport = std::make_unique<HttpTransport>();
        // Stands in for saved sessions: reading finds none, and writing and clearing do nothing.
        // Each store therefore starts signed out, and no session passes from one test to the next.
        CommunityStore::SessionFunctions functions;
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        store = std::make_unique<CommunityStore>(
            transport.get(),
            CommunityBackendConfiguration{service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")},
            functions);
        // Keeps the package list inside the temporary directory, which is deleted when the next
        // init() replaces it.
        store->setInstalledPackagesPath(dir->filePath(QStringLiteral("installed-packages.json")));
        // Done last, so that anything sent during setup stays out of the counts.
        service.clearRequests();
    }

    void cleanup()
    {
        // QTest runs cleanup() after a failed test too. A test that stopped between hold() and
        // release() would leave its request waiting in the shared service, and the next test's
        // wait for a held count of 1 would be wrong.
        if (const int held = service.held())
            service.release(held);
        // The store goes first because it holds a pointer to the transport.
        store.reset();
        transport.reset();
    }

    // --- Naming ----------------------------------------------------------------

    void normalizeUsername_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("words, digits, punctuation") << "Night Owl 42!" << "nightowl42";
        QTest::newRow("kept symbols") << "a_b-c.d" << "a_b-cd";
        QTest::newRow("non-ASCII dropped") << QStringLiteral("\u00dcn\u00efc\u00f8d\u00e9_ok") << "ncd_ok";
        // Shows that lower-casing comes before the ASCII filter: U+212A lowers to a plain k and is
        // kept. Filtering first would leave just "9".
        QTest::newRow("Kelvin sign lowers to k") << QStringLiteral("\u212a9") << "k9";
        // Lower-casing the fullwidth A gives a fullwidth a, still outside ASCII, so it is dropped.
        QTest::newRow("fullwidth letters dropped") << QStringLiteral("\uff21bc") << "bc";
        // The cut is at 32 characters: 26 letters and the six digits 012345.
        QTest::newRow("40 valid characters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"
                                             << "abcdefghijklmnopqrstuvwxyz012345";
        QTest::newRow("empty") << "" << "";
        // The result stays empty here; the fallback to "member" belongs to candidates().
        QTest::newRow("nothing valid") << QStringLiteral("\U0001F989 !") << "";
    }
    void normalizeUsername()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QCOMPARE(CommunityStore::normalizeUsername(text), normalized);
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<std::optional<QString>>("preferred");
        QTest::addColumn<QStringList>("expected");
        const std::optional<QString> none;
        const QString email = QStringLiteral("nightowl@example.org");
        // The suffix is a dash and the first seven id characters. A name the user asked for is
        // tried bare first and suffixed second.
        QTest::newRow("Night Owl 42! preferred: base first")
            << idA << email << QByteArray() << std::optional<QString>(QStringLiteral("Night Owl 42!"))
            << QStringList{"nightowl42", "nightowl42-6f1c1a5"};
        // Without a preferred name the order turns round, and the suffixed form is tried first.
        QTest::newRow("metadata name: suffixed first")
            << idA << email << QByteArray(R"({"username":"nightowl42"})") << none
            << QStringList{"nightowl42-6f1c1a5", "nightowl42"};
        QTest::newRow("preferred wins over metadata")
            << idA << email << QByteArray(R"({"username":"other"})") << std::optional<QString>(QStringLiteral("owl"))
            << QStringList{"owl", "owl-6f1c1a5"};
        // An empty string is a given preference: metadata is not consulted and the bare name stays
        // first. Normalizing leaves nothing, so the base becomes "member".
        QTest::newRow("empty preferred counts as given")
            << idA << email << QByteArray(R"({"username":"nightowl42"})") << std::optional<QString>(QString())
            << QStringList{"member", "member-6f1c1a5"};
        // The bare name is cut to 32 characters. For the suffixed one the base is cut to 24, so
        // that 24 + 1 for the dash + 7 again makes 32.
        QTest::newRow("40 characters: 32 and 24")
            << idA << email << QByteArray()
            << std::optional<QString>(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789abcd"))
            << QStringList{"abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwx-6f1c1a5"};
        QTest::newRow("x.y e-mail, no preference or metadata")
            << idA << QStringLiteral("x.y@example.org") << QByteArray() << none
            << QStringList{"member-6f1c1a5", "member"};
        QTest::newRow("e-mail never names the profile")
            << idA << email << QByteArray() << none << QStringList{"member-6f1c1a5", "member"};
        QTest::newRow("metadata name that is a number is ignored")
            << idA << email << QByteArray(R"({"username":42})") << none << QStringList{"member-6f1c1a5", "member"};
        // "Ab!" normalizes to "ab", which is too short; "owl" in the other rows shows that three
        // characters are enough.
        QTest::newRow("two-letter name becomes member")
            << idA << email << QByteArray() << std::optional<QString>(QStringLiteral("Ab!")) << QStringList{"member", "member-6f1c1a5"};
        QTest::newRow("eight hex digits then a dash")
            << QStringLiteral("abcdef12-3456-7890-abcd-ef1234567890") << email << QByteArray()
            << std::optional<QString>(QStringLiteral("owl")) << QStringList{"owl", "owl-abcdef1"};
        // Removing the dashes first gives abcdefgh, then abcdefg. Cutting first would take
        // "a-b-c-d" and leave four letters.
        QTest::newRow("dashes removed before the cut")
            << QStringLiteral("a-b-c-d-e-f-g-h") << email << QByteArray() << std::optional<QString>(QStringLiteral("owl"))
            << QStringList{"owl", "owl-abcdefg"};
        // An id of dashes leaves an empty suffix, so the second name is the base cut to 24
        // characters plus a dash. That equals the 25-character base, and the list keeps both;
        // ensureProfile has to deal with the repeat.
        QTest::newRow("equal candidates (id of dashes)")
            << QStringLiteral("--") << email << QByteArray()
            << std::optional<QString>(QStringLiteral("abcdefghijklmnopqrstuvwx-"))
            << QStringList{"abcdefghijklmnopqrstuvwx-", "abcdefghijklmnopqrstuvwx-"};
    }
    void candidates()
    {
        QFETCH(QString, id);
        QFETCH(QString, email);
        QFETCH(QByteArray, metadata);
        QFETCH(std::optional<QString>, preferred);
        QFETCH(QStringList, expected);
        QCOMPARE(CommunityProfileNaming::candidates(authUser(id, email, metadata), preferred), expected);
    }

    void displayName_data()
    {
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<std::optional<QString>>("preferred");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> none;
        QTest::newRow("preferred, trimmed") << QByteArray() << std::optional<QString>(QStringLiteral(" \n Night Owl \t"))
                                            << "Night Owl";
        // Trimming comes before the cut. The other way round, the two leading spaces would use up
        // part of the 80 and leave 78 letters.
        QTest::newRow("100 characters with spaces: 80")
            << QByteArray() << std::optional<QString>(QStringLiteral("  ") + QString(100, u'n') + QStringLiteral("  "))
            << QString(80, u'n');
        // The limit counts visible characters, not code units. Each emoji here is three code
        // points in five UTF-16 units, so the 80 that are kept take 400 units, and none is split
        // at the joiner.
        QTest::newRow("80 emoji kept of 81")
            << QByteArray() << std::optional<QString>(QString(QStringLiteral("\U0001F469\u200D\U0001F4BB")).repeated(81))
            << QString(QStringLiteral("\U0001F469\u200D\U0001F4BB")).repeated(80);
        QTest::newRow("metadata display name") << QByteArray(R"({"display_name":" Ann "})") << none << "Ann";
        QTest::newRow("metadata display name not text") << QByteArray(R"({"display_name":7})") << none << "member";
        QTest::newRow("nothing: member, not the e-mail name") << QByteArray() << none << "member";
        // Unlike the user name, an empty preferred display name stays empty: neither the metadata
        // nor "member" replaces it.
        QTest::newRow("empty preferred is given") << QByteArray(R"({"display_name":"Ann"})")
                                                  << std::optional<QString>(QString()) << "";
    }
    void displayName()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(std::optional<QString>, preferred);
        QFETCH(QString, expected);
        QCOMPARE(CommunityProfileNaming::displayName(authUser(idA, QStringLiteral("night.owl@example.org"), metadata), preferred),
                 expected);
    }

    // --- Against the service ------------------------------------------------------

    void existingRowIsOneLookUp()
    {
        const Account account = newAccount();
        seedProfile(account.id, QStringLiteral("seeded-") + account.id.left(8));
        const auto outcome = AsyncTest::settle(store->signIn(account.email, password, std::nullopt));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        QCOMPARE(store->profile()->userId, account.id);
        QCOMPARE(store->profile()->displayName, std::optional<QString>(QStringLiteral("Seeded")));
        // A row found by the first look-up ends the work, so nothing is posted.
        QCOMPARE(gets().size(), 1);
        QCOMPARE(posts().size(), 0);
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Signed in successfully.")));
    }

    void signUpCreatesTheRow()
    {
        // The first candidate is taken by someone else: the suffixed one follows.
        const QString taken = QStringLiteral("nightowl42");
        seedProfile(QUuid::createUuid().toString(QUuid::WithoutBraces), taken);
        const QString email = QStringLiteral("n-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral("@example.org");
        const auto outcome = AsyncTest::settle(store->signUp(email, password, QStringLiteral("Night Owl 42!"),
                                                             QStringLiteral("  Night Owl  "), std::nullopt));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        // The service chooses the id at sign-up, so the expected suffix can be worked out only
        // afterwards.
        const QString id = store->user()->id;
        const QString suffixed = taken + u'-' + QString(id).remove(u'-').left(7);

        const QJsonArray sent = posts();
        QCOMPARE(sent.size(), 2);
        // Comparing the whole object also proves that no further members are sent. The display
        // name is already trimmed.
        QCOMPARE(bodyOf(sent.at(0)), (QJsonObject{{QStringLiteral("user_id"), id},
                                                  {QStringLiteral("username"), taken},
                                                  {QStringLiteral("display_name"), QStringLiteral("Night Owl")}}));
        QCOMPARE(bodyOf(sent.at(1)).value(QStringLiteral("username")).toString(), suffixed);
        const QJsonObject request = sent.at(1).toObject();
        // Asks the service to return the inserted row, from which the store takes the profile; an
        // empty list in reply counts as a failure.
        QCOMPARE(CommunityServicePeer::header(request, QStringLiteral("prefer")),
                 std::optional<QString>(QStringLiteral("return=representation")));
        QCOMPARE(CommunityServicePeer::header(request, QStringLiteral("content-type")),
                 std::optional<QString>(QStringLiteral("application/json")));
        QCOMPARE(CommunityServicePeer::header(request, QStringLiteral("authorization")),
                 std::optional<QString>(QStringLiteral("Bearer ") + store->session()->accessToken));
        QCOMPARE(request.value(QStringLiteral("target")).toString(), QStringLiteral("/rest/v1/community_profiles"));
        // The look-up, then one look-up after the unique violation.
        QCOMPARE(gets().size(), 2);
        QCOMPARE(store->profile()->username, suffixed);
        QCOMPARE(store->profile()->displayName, std::optional<QString>(QStringLiteral("Night Owl")));
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Your community account is ready.")));
    }

    void rowAppearingMeanwhileEndsIt()
    {
        const Account account = newAccount();
        signInWithoutProfile(account);
        // Another client creates the row between this look-up and this insert.
        seedProfile(account.id, QStringLiteral("made-elsewhere"));
        // Hides the seeded row from the first look-up only. The insert then meets the real row and
        // is refused, and the second look-up, no longer scripted, finds it.
        service.script({{QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/rest/v1/community_profiles")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("json"), QJsonArray{}}});
        const auto outcome = AsyncTest::settle(store->ensureProfile(*store->user(), std::nullopt, std::nullopt));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        // The second candidate is not tried, because the look-up after the violation already found
        // the user's row.
        QCOMPARE(posts().size(), 1);
        QCOMPARE(gets().size(), 2);
        QCOMPARE(store->profile()->username, QStringLiteral("made-elsewhere"));
    }

    void equalCandidatesArePostedOnce()
    {
        const Account account = newAccount({}, QStringLiteral("--"));
        signInWithoutProfile(account);
        // Only one refusal is queued. If the equal name were posted again, the request would reach
        // the real table, and the POST count below would be 2.
        service.fail(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_profiles"), 409,
                     {{QStringLiteral("code"), QStringLiteral("23505")}, {QStringLiteral("message"), QStringLiteral("duplicate key value")}});
        const auto outcome = AsyncTest::settle(
            store->ensureProfile(*store->user(), QStringLiteral("abcdefghijklmnopqrstuvwx-"), std::nullopt));
        QCOMPARE(failureText(outcome), QStringLiteral("Community request failed (HTTP 409) [code: 23505]: duplicate key value"));
        QCOMPARE(posts().size(), 1);
        // The look-up after the violation still takes place; it is the repeated insert that is
        // left out.
        QCOMPARE(gets().size(), 2);
        QVERIFY(!store->profile());
    }

    void bothTakenPropagatesTheLastViolation()
    {
        const Account account = newAccount();
        signInWithoutProfile(account);
        service.fail(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_profiles"), 409,
                     {{QStringLiteral("code"), QStringLiteral("23505")}, {QStringLiteral("message"), QStringLiteral("first")}});
        // The two failures are answered in the order queued. This one has another status and no
        // code, and names 23505 only in its message, yet it must still count as a unique
        // violation.
        service.fail(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_profiles"), 400,
                     {{QStringLiteral("message"), QStringLiteral("violates 23505 as well")}});
        const auto outcome = AsyncTest::settle(store->ensureProfile(*store->user(), std::nullopt, std::nullopt));
        QCOMPARE(failureText(outcome), QStringLiteral("Community request failed (HTTP 400): violates 23505 as well"));
        QCOMPARE(posts().size(), 2);
        // One look-up at the start and one after each of the two violations.
        QCOMPARE(gets().size(), 3);
        QVERIFY(!store->profile());
    }

    void otherFailuresStopAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply"); // the POST's body text
        QTest::addColumn<QString>("message");
        // The rows cover refusals that are not unique violations and 201 replies without a usable
        // row. The error text shows a code in brackets only when the reply has one.
        QTest::newRow("500") << 500 << R"({"message":"boom"})" << "Community request failed (HTTP 500): boom";
        QTest::newRow("403") << 403 << R"({"code":"42501","message":"denied"})"
                             << "Community request failed (HTTP 403) [code: 42501]: denied";
        QTest::newRow("empty list") << 201 << "[]" << "Profile creation returned no record.";
        QTest::newRow("undecodable row") << 201 << R"([{"user_id":"x"}])"
                                         << "Community API returned an unexpected response. ([0].username: required member is missing)";
    }
    void otherFailuresStopAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        const Account account = newAccount();
        signInWithoutProfile(account);
        service.script({{QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/rest/v1/community_profiles")},
                        {QStringLiteral("status"), status},
                        {QStringLiteral("text"), reply},
                        {QStringLiteral("content_type"), QStringLiteral("application/json")}});
        const auto outcome = AsyncTest::settle(store->ensureProfile(*store->user(), std::nullopt, std::nullopt));
        QCOMPARE(failureText(outcome), message);
        // No second candidate and no further look-up: only a unique violation leads to either.
        QCOMPARE(posts().size(), 1);
        QCOMPARE(gets().size(), 1);
        QVERIFY(!store->profile());
    }

    void failedCreationKeepsSignInWithNotice()
    {
        const Account account = newAccount();
        // The look-up is left alone and finds no row, so the sign-in goes on to the insert, which
        // fails. Called directly, ensureProfile reports such a failure; within a sign-in it
        // becomes a notice in the banner.
        service.fail(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_profiles"), 500,
                     {{QStringLiteral("message"), QStringLiteral("boom")}});
        QVERIFY(!AsyncTest::settle(store->signIn(account.email, password, std::nullopt)).failed());
        QCOMPARE(store->user()->id, account.id);
        QCOMPARE(store->bannerMessage(),
                 std::optional<QString>(QStringLiteral("Signed in successfully. Profile setup is temporarily unavailable; "
                                                       "your sign-in succeeded. Try again when Community reconnects.")));
    }

    void signOutDuringARequestLeavesNoProfile_data()
    {
        QTest::addColumn<QString>("method"); // the request held while the user signs out
        QTest::newRow("look-up") << "GET";
        QTest::newRow("creation") << "POST";
    }
    void signOutDuringARequestLeavesNoProfile()
    {
        QFETCH(QString, method);
        const Account account = newAccount();
        signInWithoutProfile(account);
        // A copy, so that the user passed to ensureProfile does not depend on what signing out
        // does to the store's own.
        const CommunityAuthUser user = *store->user();
        service.hold(method, QStringLiteral("/rest/v1/community_profiles"));
        auto ensure = store->ensureProfile(user, std::nullopt, std::nullopt);
        // Runs the event loop until the request has reached the service. Signing out earlier could
        // end the call before the step under test was in flight.
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(!AsyncTest::settle(store->signOut()).failed());
        // The held reply goes out only after the sign-out has finished, so it arrives for a
        // session that is gone.
        service.release();
        const auto outcome = AsyncTest::settle(std::move(ensure));
        QVERIFY2(CommunityErrors::isCancellation(outcome.error), qPrintable(failureText(outcome)));
        QVERIFY(!store->profile());
        // With the look-up held, the insert must not follow once the reply arrives. With the
        // insert held, it had already been sent, so one POST is right, but its row must not become
        // the store's profile.
        QCOMPARE(posts().size(), method == u"POST" ? 1 : 0);
    }

    void anotherAccountMeanwhileLeavesProfileAlone()
    {
        const Account first = newAccount();
        const Account second = newAccount();
        seedProfile(second.id, QStringLiteral("second-") + second.id.left(8));
        signInWithoutProfile(first);
        const CommunityAuthUser user = *store->user();
        // Holds one request, the first account's look-up. The second account's look-up during its
        // sign-in passes through.
        service.hold(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_profiles"));
        auto ensure = store->ensureProfile(user, std::nullopt, std::nullopt);
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(!AsyncTest::settle(store->signIn(second.email, password, std::nullopt)).failed());
        // Kept for comparison at the end: the first account's late reply must neither replace nor
        // clear the profile of the account now signed in.
        const std::optional<CommunityProfile> secondProfile = store->profile();
        QVERIFY(secondProfile);
        service.release();
        const auto outcome = AsyncTest::settle(std::move(ensure));
        QVERIFY(CommunityErrors::isCancellation(outcome.error));
        QCOMPARE(store->profile(), secondProfile);
    }
};

// Provides a core application without a GUI, enough for the event loop that the requests need. The
// generated include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(CommunityProfilesTest)
#include "tst_CommunityProfiles.moc"
