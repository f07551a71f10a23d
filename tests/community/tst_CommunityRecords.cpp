/*
 * Exercises the pure data side of the community feature: decoding service replies and saved JSON,
 * turning HTTP failures into errors, judging passwords, and scanning the built-in defaults for
 * credentials. Byte literals go straight into the decoders, so no network is involved. Decoder
 * tests run the call through decodingFailure, which turns a thrown DecodingError into text, and
 * compare "text is empty" with the expected outcome of the row. The failure mapping and the
 * password policy report by throwing as well, and their tests tell the outcomes apart in catch
 * blocks. The test class has no fields, so the tests do not depend on each other's order.
 */
#include "client/AppError.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityErrors.h"
#include "community/CommunityFailureMapping.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityPasswordPolicy.h"
#include "community/CommunityRecordDecoding.h"
#include "community/CommunityRecords.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTest>

using namespace CommunityRecordDecoding;

// QtTest keeps table cells as meta-type values, so a column of this type needs the declaration.
// The tables use an optional so that "no code" and "an empty code" stay two different
// expectations.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A catalog row with every member the select expression asks for.
QByteArray assetRow(const QByteArray &override = {})
{
    // Several members occur twice here, once at the top level and once inside the repository: id,
    // title, description and latest_version. An override for one of these needs enough surrounding
    // text to hit the intended place.
    QByteArray row = R"({"id":"a1","owner_id":"u1","title":"Notes","description":null,"artifact_type":"flow",
        "tags":["x"],"license":"MIT","latest_version":"1.0.0","sha256":null,"metadata":null,
        "updated_at":"2026-01-01T00:00:00Z",
        "repository":{"id":"r1","slug":"notes","title":"Notes","description":null,"latest_version":"1.0.0",
          "package_storage_path":"r1/v1/VantrelStudio.pack","package_sha256":null,"package_size_bytes":1024,
          "visibility":"public","status":"published"}})";
    // The override has the form before=after. An empty right side deletes the text, as in
    // "slug":"notes",= where the comma goes too so that the row stays valid JSON.
    if (!override.isEmpty()) {
        // Replace one top-level or repository member by text surgery on the fixture.
        const QList<QByteArray> parts = override.split('=');
        // The replacement applies to each occurrence and does nothing when the left side is not
        // found, so after a change to the fixture text an override can silently yield the
        // unmodified row. The split also means that neither side may contain an equals sign, and
        // an override without one has no second part to read.
        row.replace(parts.at(0), parts.at(1));
    }
    return row;
}

// Runs the call and returns the description of the DecodingError it throws, or an empty string
// when it returns normally. Callers read empty as success, so this relies on descriptions not
// being empty. Exceptions of other types pass through and fail the test.
QString decodingFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DecodingError &e) {
        return e.description();
    }
    return {};
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself: it
// fills the table for the slot of the same name, which then runs once per row and reads its cells
// with QFETCH. Column names and types must match between the two.
class CommunityRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void keyConversion_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::newRow("two words") << "owner_id" << "ownerId";
        QTest::newRow("digits") << "package_sha256" << "packageSha256";
        QTest::newRow("three words") << "jsonl_record_count" << "jsonlRecordCount";
        // A key without an underscore is returned untouched, capitals included. This is what lets
        // a reply that already uses camelCase decode.
        QTest::newRow("camel case kept") << "ownerId" << "ownerId";
        // Once there is an underscore, the case of the input no longer counts: the first word is
        // lowered entirely, later words keep just a capital first letter.
        QTest::newRow("later words lowered") << "PACKAGE_SIZE_BYTES" << "packageSizeBytes";
        QTest::newRow("no underscore") << "id" << "id";
    }
    void keyConversion()
    {
        QFETCH(QString, key);
        QFETCH(QString, field);
        QCOMPARE(camelCaseKey(key), field);
    }

    void catalogRows_data()
    {
        // The rows differ from the complete fixture by one edit where possible, so a wrong result
        // points at one member. Required members fail when absent, optional ones may be null or
        // absent, and a present value of the wrong type fails even for an optional member.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("complete row") << ("[" + assetRow() + "]") << true;
        QTest::newRow("null metadata") << ("[" + assetRow(R"("metadata":null="metadata":null)") + "]") << true;
        QTest::newRow("empty page") << QByteArray("[]") << true;
        QTest::newRow("camelCase key fills") << ("[" + assetRow(R"("owner_id":"u1"="ownerId":"u1")") + "]") << true;
        // The text to replace occurs in both the row and its repository, so this removes both
        // titles.
        QTest::newRow("no title") << ("[" + assetRow(R"("title":"Notes","description"="description")") + "]") << false;
        QTest::newRow("no artifact type") << ("[" + assetRow(R"("artifact_type":"flow",=)") + "]") << false;
        // Null and absent are treated alike for the repository, and both fail. For
        // package_size_bytes further down, both decode.
        QTest::newRow("repository null")
            << QByteArray(R"([{"id":"a","title":"t","artifact_type":"flow","repository":null}])") << false;
        QTest::newRow("repository missing") << QByteArray(R"([{"id":"a","title":"t","artifact_type":"flow"}])") << false;
        QTest::newRow("repository without slug") << ("[" + assetRow(R"("slug":"notes",=)") + "]") << false;
        QTest::newRow("size as text") << ("[" + assetRow(R"("package_size_bytes":1024="package_size_bytes":"1024")") + "]")
                                      << false;
        // Whole numbers are judged by value and not by spelling: 1024.5 is refused, while 1024.0
        // in the next row is accepted as 1024.
        QTest::newRow("size not whole") << ("[" + assetRow(R"("package_size_bytes":1024="package_size_bytes":1024.5)") + "]")
                                        << false;
        QTest::newRow("size whole double") << ("[" + assetRow(R"("package_size_bytes":1024="package_size_bytes":1024.0)") + "]")
                                           << true;
        QTest::newRow("size null") << ("[" + assetRow(R"("package_size_bytes":1024="package_size_bytes":null)") + "]") << true;
        QTest::newRow("size missing") << ("[" + assetRow(R"("package_size_bytes":1024,=)") + "]") << true;
        QTest::newRow("flag of a repository from 1") << ("[" + assetRow(R"("visibility":"public"="visibility":1)") + "]")
                                                    << false;
        // 1e19 is a whole number but lies above the largest qint64, about 9.22e18, so it must be
        // refused and not wrapped or clamped.
        QTest::newRow("size beyond 64 bits")
            << ("[" + assetRow(R"("package_size_bytes":1024="package_size_bytes":1e19)") + "]") << false;
        QTest::newRow("optional text from number") << ("[" + assetRow(R"("license":"MIT"="license":7)") + "]") << false;
        QTest::newRow("tag not text") << ("[" + assetRow(R"("tags":["x"]="tags":["x",1])") + "]") << false;
        // The second row has a repository with nothing but an id. The valid first row is not
        // returned alone: a page decodes completely or not at all.
        QTest::newRow("one bad row fails the page")
            << ("[" + assetRow() + R"(,{"id":"a2","title":"t","artifact_type":"flow","repository":{"id":"r"}}])") << false;
        // Metadata is optional, but once present its content is checked too: a file entry with a
        // size and no path fails the whole page.
        QTest::newRow("file summary without path")
            << ("[" + assetRow(R"("metadata":null="metadata":{"files":[{"size_bytes":3}]})") + "]") << false;
        QTest::newRow("not a list") << assetRow() << false;
        // An empty body is an error, unlike the empty list above, which is a valid page without
        // rows.
        QTest::newRow("empty body") << QByteArray() << false;
    }
    void catalogRows()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        const QString failure = decodingFailure([&] { decodeBody<QList<CommunityAsset>>(body); });
        // On a mismatch the decoder's own reason is printed. It is empty when a row decoded that
        // should have been refused.
        QVERIFY2(failure.isEmpty() == decodes, qPrintable(failure));
    }

    void catalogRowFields()
    {
        const QList<CommunityAsset> rows = decodeBody<QList<CommunityAsset>>("[" + assetRow() + "]");
        QCOMPARE(rows.size(), 1);
        const CommunityAsset &a = rows.first();
        // Reads values back to show that snake_case members reach their fields, owner_id to
        // ownerId for instance, and that JSON null becomes an empty optional and not an empty
        // string.
        QCOMPARE(a.ownerId, std::optional<QString>(QStringLiteral("u1")));
        QVERIFY(!a.description);
        QVERIFY(!a.metadata);
        QCOMPARE(a.repository.packageSizeBytes, std::optional<qint64>(1024));
        QCOMPARE(a.repository.packageStoragePath, std::optional<QString>(QStringLiteral("r1/v1/VantrelStudio.pack")));
        QVERIFY(!a.repository.packageSha256);
    }

    void authReplies_data()
    {
        // An auth reply comes in two shapes: tokens with an optional user member, or the user
        // object itself at the top level. The second shape is tried when there is no user member.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("hasTokens");
        QTest::addColumn<QString>("userId"); // empty: no user
        QTest::newRow("tokens and user")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":{"id":"u1"}})") << true
            << true << "u1";
        QTest::newRow("tokens without user member")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":3600})") << true << true << "";
        QTest::newRow("bare user (confirmation pending)") << QByteArray(R"({"id":"u2","email":"e@x.org"})") << true
                                                          << false << "u2";
        // A user member that is present but null settles the matter: the top-level id u3 is not
        // picked up as a bare user, so the reply has tokens and no user.
        QTest::newRow("user null is not retried")
            << QByteArray(R"({"id":"u3","access_token":"a","refresh_token":"r","user":null})") << true << true << "";
        // An explicit user object must be valid or the reply fails. The bare form further down is
        // more lenient: with a numeric id it decodes and just has no user.
        QTest::newRow("user without id fails")
            << QByteArray(R"({"access_token":"a","refresh_token":"r","user":{"email":"e"}})") << false << false << "";
        QTest::newRow("expires_in not whole") << QByteArray(R"({"access_token":"a","expires_in":1.5})") << false << false
                                              << "";
        QTest::newRow("bare value with a bad id is no user") << QByteArray(R"({"id":5})") << true << false << "";
        QTest::newRow("user not an object") << QByteArray(R"({"access_token":"a","refresh_token":"r","user":5})") << false
                                            << false << "";
        QTest::newRow("user e-mail not text") << QByteArray(R"({"user":{"id":"u","email":5}})") << false << false << "";
        QTest::newRow("token not text") << QByteArray(R"({"access_token":7,"refresh_token":"r","user":{"id":"u"}})")
                                        << false << false << "";
    }
    void authReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(bool, hasTokens);
        QFETCH(QString, userId);
        // Starts empty because a refused body never assigns it. The early return below keeps the
        // checks from reading an empty optional.
        std::optional<CommunityAuthResponse> reply;
        const QString failure = decodingFailure([&] { reply = decodeBody<CommunityAuthResponse>(body); });
        QVERIFY2(failure.isEmpty() == decodes, qPrintable(failure));
        if (!decodes)
            return;
        // Both tokens must be there for true, so one of them alone would count as no tokens.
        QCOMPARE(bool(reply->accessToken && reply->refreshToken), hasTokens);
        // A missing user is compared as an empty string, which is how the table writes "no user".
        QCOMPARE(reply->user ? reply->user->id : QString(), userId);
    }

    void userMetadataKeysStayAsSent()
    {
        // Key conversion applies to the members of the record and stops at user_metadata, whose
        // keys are data. If display_name were converted here, code looking it up under the sent
        // name would no longer find it.
        const auto user = decodeBody<CommunityAuthUser>(
            R"({"id":"u","user_metadata":{"display_name":"Ann","nested_key":{"inner_key":1}}})");
        QVERIFY(user.userMetadata);
        QVERIFY(user.userMetadata->contains(QStringLiteral("display_name")));
        QVERIFY(user.userMetadata->contains(QStringLiteral("nested_key")));
        QVERIFY(!user.userMetadata->contains(QStringLiteral("displayName")));
    }

    void lifecycleReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("validation"); // decoded as the validate reply, else as an action reply
        QTest::addColumn<bool>("decodes");
        QTest::newRow("validate ok") << QByteArray(R"({"ok":true,"upload":{"id":"x","title":"T"},"preview":{"file_count":2}})")
                                     << true << true;
        QTest::newRow("validate ok as text") << QByteArray(R"({"ok":"true","upload":{"id":"x","title":"T"}})") << true
                                             << false;
        // The validation reply needs an upload, while an action reply decodes with ok alone, as
        // the row with ok false shows.
        QTest::newRow("validate without upload") << QByteArray(R"({"ok":true})") << true << false;
        // Booleans are strict: neither the number 1 nor the text "true" is taken for a flag.
        QTest::newRow("flag from 1") << QByteArray(R"({"ok":1})") << false << false;
        QTest::newRow("ok required") << QByteArray(R"({"uploads":[]})") << false << false;
        QTest::newRow("action with queue") << QByteArray(R"({"ok":false,"uploads":[{"id":"x","title":"T","tags":["a"]}]})")
                                           << false << true;
        QTest::newRow("ok false decodes (the caller refuses it)") << QByteArray(R"({"ok":false})") << false << true;
        // A null queue is treated like an absent one.
        QTest::newRow("uploads null") << QByteArray(R"({"ok":true,"uploads":null})") << false << true;
        QTest::newRow("upload id not text") << QByteArray(R"({"ok":true,"upload":{"id":1,"title":"T"}})") << false << false;
        // The second queue element has no title, and that fails the whole reply, in the same way
        // as a bad row fails a catalog page.
        QTest::newRow("bad queue element")
            << QByteArray(R"({"ok":true,"uploads":[{"id":"x","title":"T"},{"id":"y"}]})") << false << false;
    }
    void lifecycleReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, validation);
        QFETCH(bool, decodes);
        // The two reply types have different required members, so the validation column picks the
        // type to decode before the shared comparison.
        const QString failure = decodingFailure([&] {
            if (validation)
                decodeBody<CommunityValidationResponse>(body);
            else
                decodeBody<CommunityActionResponse>(body);
        });
        QVERIFY2(failure.isEmpty() == decodes, qPrintable(failure));
    }

    void categoryLabel_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        // Known types match in any letter case. Other text is put in title case word by word,
        // lowering the remaining letters, so PROMPT PACK and prompt pack give the same label.
        // Empty text stays empty.
        QTest::newRow("upper case known") << "FLOW" << "Flow";
        QTest::newRow("knowledge") << "knowledge" << "Knowledge";
        QTest::newRow("mixed play") << "pLaY" << "Play";
        QTest::newRow("two unknown words") << "prompt pack" << "Prompt Pack";
        QTest::newRow("unknown shouting") << "PROMPT PACK" << "Prompt Pack";
        QTest::newRow("empty") << "" << "";
    }
    void categoryLabel()
    {
        QFETCH(QString, type);
        QFETCH(QString, label);
        QCOMPARE(CommunityAsset::categoryLabel(type), label);
    }

    void invalidRefreshToken_data()
    {
        // A refresh token counts as invalid when the status is 400 or 401 and either the code is
        // one of the listed ones or the message contains the phrase. The negative rows break one
        // condition at a time.
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("invalid");
        const std::optional<QString> none;
        auto code = [](const char *c) { return std::optional<QString>(QString::fromLatin1(c)); };
        QTest::newRow("400 not found") << 400 << code("refresh_token_not_found") << "x" << true;
        QTest::newRow("401 already used") << 401 << code("refresh_token_already_used") << "x" << true;
        QTest::newRow("400 invalid_grant") << 400 << code("invalid_grant") << "x" << true;
        QTest::newRow("401 session_not_found") << 401 << code("session_not_found") << "x" << true;
        QTest::newRow("400 user_not_found") << 400 << code("user_not_found") << "x" << true;
        QTest::newRow("400 user_banned") << 400 << code("user_banned") << "x" << true;
        // Without a code the message decides. The phrase is found inside a longer text and
        // regardless of letter case.
        QTest::newRow("401 phrase any case") << 401 << none << "Community request failed: INVALID Refresh token" << true;
        QTest::newRow("401 other code") << 401 << code("bad_jwt") << "invalid JWT" << false;
        // The code is a listed one, but status 403 alone is enough to say no.
        QTest::newRow("403 listed code") << 403 << code("invalid_grant") << "x" << false;
        // Codes are compared exactly, in contrast to the phrase in the message.
        QTest::newRow("401 code in other case") << 401 << code("Invalid_Grant") << "x" << false;
        QTest::newRow("500 phrase") << 500 << none << "invalid refresh token" << false;
    }
    void invalidRefreshToken()
    {
        QFETCH(int, status);
        QFETCH(std::optional<QString>, code);
        QFETCH(QString, message);
        QFETCH(bool, invalid);
        QCOMPARE(CommunityHTTPError(status, code, message).invalidRefreshToken(), invalid);
    }

    void failureMapping_data()
    {
        // Each row ends in one of two errors. With advice set, the mapping throws a plain AppError
        // with fixed text, and the code and message cells are unused. Otherwise it throws a
        // CommunityHTTPError whose status, code and composed message are compared.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("advice");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QString>("message");
        const std::optional<QString> none;
        QTest::newRow("409 code and message")
            << 409 << QByteArray(R"({"code":"23505","message":"duplicate key value"})") << false
            << std::optional<QString>(QStringLiteral("23505"))
            << "Community request failed (HTTP 409) [code: 23505]: duplicate key value";
        // A code counts only when it is text. The number 400 is dropped and leaves no code part in
        // the message.
        QTest::newRow("numeric code")
            << 400 << QByteArray(R"({"code":400,"msg":"Invalid login credentials"})") << false << none
            << "Community request failed (HTTP 400): Invalid login credentials";
        // The text comes from error_description although error is present too, and the value of
        // error is not taken as the code either.
        QTest::newRow("error_description before error")
            << 400
            << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Refresh Token Not Found"})")
            << false << none << "Community request failed (HTTP 400): Invalid Refresh Token: Refresh Token Not Found";
        QTest::newRow("plain text trimmed") << 502 << QByteArray("\n\n  Bad gateway  \n\n") << false << none
                                            << "Community request failed (HTTP 502): Bad gateway";
        QTest::newRow("empty body") << 500 << QByteArray() << false << none << "Community request failed (HTTP 500).";
        // A member of the wrong type is passed over and the search goes on, whereas an empty text
        // in the next row ends it.
        QTest::newRow("message not text is skipped")
            << 400 << QByteArray(R"({"message":5,"error_description":"from description"})") << false << none
            << "Community request failed (HTTP 400): from description";
        // The empty message is found first, so error is not consulted. With nothing to show, the
        // sentence closes with a full stop in place of the colon and text.
        QTest::newRow("empty message ends the search")
            << 400 << QByteArray(R"({"message":"","error":"not used"})") << false << none
            << "Community request failed (HTTP 400).";
        // White space is trimmed before the test for emptiness, so two blanks count as no message
        // while the code is still shown.
        QTest::newRow("code without a message")
            << 409 << QByteArray(R"({"code":"23505","message":"  "})") << false
            << std::optional<QString>(QStringLiteral("23505")) << "Community request failed (HTTP 409) [code: 23505].";
        QTest::newRow("array is body text") << 400 << QByteArray(R"(["a"])") << false << none
                                            << R"(Community request failed (HTTP 400): ["a"])";
        // Bytes that are not valid UTF-8 are not shown. A fixed phrase stands in for them, unlike
        // an empty body, which gets no text at all.
        QTest::newRow("not UTF-8") << 500 << QByteArray("\xff\xfe\x80") << false << none
                                   << "Community request failed (HTTP 500): Request failed";
        QTest::newRow("redirect fails") << 302 << QByteArray() << false << none << "Community request failed (HTTP 302).";
        QTest::newRow("rate limit in message") << 429 << QByteArray(R"({"msg":"EMAIL rate LIMIT exceeded"})") << true
                                               << none << QString();
        QTest::newRow("rate limit code") << 429 << QByteArray(R"({"code":"over_email_send_rate_limit","msg":"slow down"})")
                                         << true << none << QString();
        QTest::newRow("304 is a failure") << 304 << QByteArray() << false << none << "Community request failed (HTTP 304).";
        QTest::newRow("199 is a failure") << 199 << QByteArray("x") << false << none << "Community request failed (HTTP 199): x";
        QTest::newRow("300 is a failure") << 300 << QByteArray() << false << none << "Community request failed (HTTP 300).";
        QTest::newRow("error member alone") << 400 << QByteArray(R"({"error":"invalid_grant"})") << false << none
                                            << "Community request failed (HTTP 400): invalid_grant";
        QTest::newRow("msg before error") << 400 << QByteArray(R"({"error":"second","msg":"first"})") << false << none
                                          << "Community request failed (HTTP 400): first";
        // The object holds none of the message members, so the raw body is used as text. The code
        // is still extracted and shown.
        QTest::newRow("no message member: the whole body")
            << 400 << QByteArray(R"({"code":"bad_jwt","hint":"x"})") << false
            << std::optional<QString>(QStringLiteral("bad_jwt"))
            << R"(Community request failed (HTTP 400) [code: bad_jwt]: {"code":"bad_jwt","hint":"x"})";
        // An empty code is kept as a present value and printed as empty brackets. The optional
        // column tells it from no code.
        QTest::newRow("empty code is a code") << 400 << QByteArray(R"({"code":"","message":"x"})") << false
                                              << std::optional<QString>(QString()) << "Community request failed (HTTP 400) [code: ]: x";
        QTest::newRow("bare JSON string is body text") << 500 << QByteArray(R"("oops")") << false << none
                                                       << R"(Community request failed (HTTP 500): "oops")";
        QTest::newRow("JSON null is body text") << 500 << QByteArray("null") << false << none
                                                << "Community request failed (HTTP 500): null";
        // The rate-limit phrases are looked for in the code as well as in the message, again in
        // any letter case.
        QTest::newRow("rate-limit phrase as the code")
            << 429 << QByteArray(R"({"code":"Email Rate Limit Exceeded","message":"x"})") << true << none << QString();
        // The rate-limit check goes first. The caller gets the advice and not an error that says
        // the refresh token is invalid, although status 400 with this code would otherwise mean
        // that.
        QTest::newRow("rate-limit text beats a refresh-token code")
            << 400 << QByteArray(R"({"code":"refresh_token_not_found","message":"too many EMAILS have been sent"})") << true
            << none << QString();
        QTest::newRow("too many emails in text") << 400 << QByteArray("Too many emails have been sent") << true << none
                                                 << QString();
    }
    void failureMapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, advice);
        QFETCH(std::optional<QString>, code);
        QFETCH(QString, message);
        try {
            CommunityFailureMapping::validate(status, body);
            QFAIL("no failure");
        } catch (const CommunityHTTPError &e) {
            QVERIFY(!advice);
            QCOMPARE(e.status(), status);
            QCOMPARE(e.code(), code);
            QCOMPARE(e.message(), message);
            // A status other than 400 in this table must not be reported as an invalid refresh
            // token.
            QVERIFY(!e.invalidRefreshToken() || status == 400);
        } catch (const AppError &e) {
            QVERIFY(advice);
            QCOMPARE(e.message(), CommunityFailureMapping::rateLimitAdvice());
            // Pins the length of the advice in UTF-8 bytes. Comparing with rateLimitAdvice() alone
            // would accept any change to that text, so a deliberate rewording has to update this
            // number.
            QCOMPARE(e.message().toUtf8().size(), 391);
        }
    }

    void failureMappingSuccesses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Statuses from 200 to 299 pass whatever the body holds, even an object with a message
        // member. Together with the 199 and 300 rows of the failure table this fixes both ends of
        // the range.
        QTest::newRow("204 empty") << 204 << QByteArray();
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>");
        QTest::newRow("299") << 299 << QByteArray(R"({"message":"x"})");
        QTest::newRow("200 empty") << 200 << QByteArray();
        QTest::newRow("201 array") << 201 << QByteArray("[]");
    }
    void failureMappingSuccesses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // There is nothing to compare: the call must simply return, and an exception would fail
        // the test.
        CommunityFailureMapping::validate(status, body);
    }

    void failureMessageCutAfterTrimming()
    {
        // 1,000 characters, each an "e" with a combining accent (two code units), behind blank lines.
        QString long_;
        for (int i = 0; i < 1000; ++i)
            long_ += QStringLiteral("e\u0301");
        // The line breaks are written as JSON escapes and become real ones on decoding. The blanks
        // before the text must be trimmed before the cut, or they would use up part of the limit.
        const QByteArray body = "{\"message\":\"\\n\\n   " + long_.toUtf8() + "\"}";
        try {
            CommunityFailureMapping::validate(400, body);
            QFAIL("no failure");
        } catch (const CommunityHTTPError &e) {
            const QString prefix = QStringLiteral("Community request failed (HTTP 400): ");
            QVERIFY(e.message().startsWith(prefix));
            // The limit is 700 characters as a reader sees them. Each takes two code units here,
            // so 1,400 units remain. A cut by code units would keep 350 characters, and an odd
            // limit could separate a letter from its accent.
            QCOMPARE(e.message().mid(prefix.size()), long_.left(1400));
        }
    }

    void failureMessageOf700CharactersIsKept()
    {
        // The emoji is two symbols joined by U+200D: five code units, but one visible character.
        // The message is thus 704 units long and exactly 700 characters, the longest that is kept
        // whole.
        const QString message = QString(699, u'm') + QStringLiteral("\U0001F469\u200D\U0001F4BB");
        try {
            CommunityFailureMapping::validate(500, "{\"message\":\"" + message.toUtf8() + "\"}");
            QFAIL("no failure");
        } catch (const CommunityHTTPError &e) {
            QCOMPARE(e.message(), QStringLiteral("Community request failed (HTTP 500): ") + message);
        }
    }

    void profileRows_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        // user_id and username are required. The other members may be null or absent, but must be
        // text when they have a value.
        QTest::newRow("full row")
            << QByteArray(R"([{"user_id":"u","username":"ann","display_name":"Ann","avatar_url":null,"bio":"b"}])") << true;
        QTest::newRow("only the required members") << QByteArray(R"([{"user_id":"u","username":"ann"}])") << true;
        QTest::newRow("no username") << QByteArray(R"([{"user_id":"u","display_name":"Ann"}])") << false;
        QTest::newRow("user id not text") << QByteArray(R"([{"user_id":7,"username":"ann"}])") << false;
        QTest::newRow("bio not text") << QByteArray(R"([{"user_id":"u","username":"ann","bio":false}])") << false;
        QTest::newRow("one bad row of two")
            << QByteArray(R"([{"user_id":"u","username":"ann"},{"user_id":"v"}])") << false;
        QTest::newRow("an object, not a list") << QByteArray(R"({"user_id":"u","username":"ann"})") << false;
    }
    void profileRows()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        const QString failure = decodingFailure([&] { decodeBody<QList<CommunityProfile>>(body); });
        QVERIFY2(failure.isEmpty() == decodes, qPrintable(failure));
    }

    void passwordPolicy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("failure"); // empty: accepted
        const QString weak = CommunityPasswordPolicy::tooWeakMessage();
        const QString tooLong = CommunityPasswordPolicy::tooLongMessage();
        const QString e2 = QStringLiteral("\u00e9"); // two UTF-8 bytes
        // The minimum is counted in code points, the maximum of 72 in UTF-8 bytes. Most rows start
        // with Aa1! to satisfy the four character classes, so that the remaining characters decide
        // the result.
        QTest::newRow("9 code points") << "Aa1!aaaaa" << weak;
        QTest::newRow("10 code points") << "Aa1!aaaaaa" << QString();
        QTest::newRow("72 bytes") << (QStringLiteral("Aa1!") + QString(68, u'a')) << QString();
        QTest::newRow("73 bytes") << (QStringLiteral("Aa1!") + QString(69, u'a')) << tooLong;
        // Four ASCII bytes plus 34 letters of two bytes make 72, which still fits. One more letter
        // gives 74 bytes and is too long, though it is just 39 code points.
        QTest::newRow("38 code points in 72 bytes") << (QStringLiteral("Aa1!") + e2.repeated(34)) << QString();
        QTest::newRow("39 code points in 74 bytes") << (QStringLiteral("Aa1!") + e2.repeated(35)) << tooLong;
        // This password has no upper-case letter and is 84 bytes long, so it breaks both rules.
        // The order of the checks decides which message the user sees.
        QTest::newRow("class rule before byte limit") << (QStringLiteral("aa1!") + QString(80, u'a')) << weak;
        // The password would pass without the space. White space is refused anywhere in it, and
        // not trimmed away.
        QTest::newRow("trailing space") << "Aa1!aaaaaa " << weak;
        QTest::newRow("tab") << "Aa1!aa\taaaa" << weak;
        QTest::newRow("no-break space") << QStringLiteral("Aa1!aa\u00a0aaaa") << weak;
        QTest::newRow("zero-width no-break space") << QStringLiteral("Aa1!aa\ufeffaaaa") << weak;
        QTest::newRow("U+180E is not white space") << QStringLiteral("Aa1!aa\u180eaaaa") << QString();
        // Only ASCII punctuation fills the symbol class, and only ASCII letters the upper-case
        // class, as the E acute row shows. Other characters are allowed as long as the classes are
        // met without them.
        QTest::newRow("euro only symbol") << QStringLiteral("Aa1\u20acaaaaaa") << weak;
        QTest::newRow("euro and exclamation") << QStringLiteral("Aa1\u20ac!aaaaaa") << QString();
        QTest::newRow("only upper letter is E acute") << QStringLiteral("\u00c9a1!aaaaaa") << weak;
        QTest::newRow("grave accent counts as symbol") << "Aa1`aaaaaa" << QString();
        QTest::newRow("emoji counted as two code units still 10 code points")
            << QStringLiteral("Aa1!aaaaa\U0001F600") << QString();
        // The emoji is two code units, so this text has ten units but nine code points. Counting
        // with QString::size() would wrongly accept it.
        QTest::newRow("emoji makes 9 code points") << QStringLiteral("Aa1!aaaa\U0001F600") << weak;
    }
    void passwordPolicy()
    {
        QFETCH(QString, password);
        QFETCH(QString, failure);
        try {
            CommunityPasswordPolicy::validate(password);
            // Reached when the password was accepted, which is right only for a row without an
            // expected message. An unexpected refusal fails in the handler, where its message is
            // compared with the empty text.
            QVERIFY2(failure.isEmpty(), "accepted");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), failure);
        }
    }

    void whitespaceSetHasThirtyCodePoints()
    {
        int count = 0;
        // Goes through the whole Unicode range, so a code point added to or lost from the set
        // changes the total even when no password row uses it.
        for (char32_t c = 0; c < 0x110000; ++c)
            count += CommunityPasswordPolicy::isWhitespace(c) ? 1 : 0;
        QCOMPARE(count, 30);
        int symbols = 0;
        // Covers ASCII only, where 32 is the number of punctuation characters. A symbol accepted
        // beyond U+007F would not show in this count.
        for (char32_t c = 0; c < 0x80; ++c)
            symbols += CommunityPasswordPolicy::isSymbol(c) ? 1 : 0;
        QCOMPARE(symbols, 32);
    }

    void installHistoryRoundTrip()
    {
        // The leading blank, the upper-case hash and five different numbers are deliberate sample
        // values: trimming, folding case or swapping two counters would change the record.
        CommunityInstalledPackage p{QStringLiteral("AB"), QStringLiteral(" main"), QStringLiteral("slug"),
                                    QStringLiteral("Title"), QStringLiteral("1.0.0"),
                                    QStringLiteral("2026-12-17T09:00:00Z"), 1, 2, 3, 4, 5};
        const QByteArray text = installedPackagesToJSON({p}).compact();
        // Checks the spelling of stored keys in the text itself. A round trip alone would still
        // pass if writer and reader were renamed together, while files saved earlier could no
        // longer be read.
        QVERIFY(text.contains("\"packageSHA256\""));
        QVERIFY(text.contains("\"knowledgeRecords\""));
        QCOMPARE(installedPackagesFromJSON(text), QList<CommunityInstalledPackage>{p});
        // An entry with missing members is refused and not filled with defaults. Text that is not
        // JSON raises the same DecodingError.
        QVERIFY(!decodingFailure([] { installedPackagesFromJSON(R"([{"packageSHA256":"a"}])"); }).isEmpty());
        QVERIFY(!decodingFailure([] { installedPackagesFromJSON("not json"); }).isEmpty());
    }

    void installIdentityIsHashAndStack()
    {
        CommunityInstalledPackage a;
        a.packageSHA256 = QStringLiteral("ABCDEF");
        a.groupID = QStringLiteral("main");
        CommunityInstalledPackage b = a;
        b.packageSHA256 = QStringLiteral("abcdef");
        // The hash is compared without regard to letter case, so ABCDEF and abcdef are the same
        // package. The group then separates installs of one package: the same hash in another
        // group is another identity.
        QVERIFY(a.identity() == b.identity());
        b.groupID = QStringLiteral("other");
        QVERIFY(!(a.identity() == b.identity()));
    }

    void builtInDefaultsCarryNoCredentials()
    {
        // The defaults ship inside the application: the package credential scan
        // must find nothing in them, while it does find a secret key of the service.
        const CommunityBackendConfiguration defaults = CommunityBackendConfiguration::builtIn();
        const QString where = QStringLiteral("built-in community defaults");
        // The scan reports a finding by throwing, so these calls need no check of their own:
        // returning is the expected result.
        for (const QString &value : {defaults.baseURL.toString(), defaults.publishableKey, defaults.websiteURL})
            CommunityPackageInstaller::detectPotentialSecrets(value, where);
        // Scans the same values again as a JSON object, where they appear under their
        // configuration key names.
        CommunityPackageInstaller::detectJSONSecrets(
            JSONValue::Object{{CommunityBackendConfiguration::baseURLKey, defaults.baseURL.toString()},
                              {CommunityBackendConfiguration::publishableKeyKey, defaults.publishableKey},
                              {CommunityBackendConfiguration::websiteURLKey, defaults.websiteURL}},
            where);
        // The source texts are scanned too, which covers comments and literals that do not reach
        // the configuration object. This needs the source tree to be present when the test runs.
        for (const QString &name : {QStringLiteral("CommunityBackendConfiguration.h"), QStringLiteral("CommunityBackendConfiguration.cpp")}) {
            QFile file(TestSupport::sourceDir() + QStringLiteral("/src/community/") + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            CommunityPackageInstaller::detectPotentialSecrets(QString::fromUtf8(file.readAll()), name);
        }
        QCOMPARE(defaults.publishableKey.size(), 46);
        // Counter-check for the calls above: a scan that found nothing in any text would pass them
        // too, so one made-up secret key has to raise the error.
        QVERIFY_THROWS_EXCEPTION(AppError, CommunityPackageInstaller::detectPotentialSecrets(
                                               QStringLiteral("sb_secret_") + QString(30, u'x'), where));
    }

    void savedSessionForm()
    {
        const CommunityAuthSession session{QStringLiteral("a/b"), QStringLiteral("r")};
        // Compares the exact bytes, which fixes the key names and their order, the compact form
        // and the slash written without an escape.
        QCOMPARE(sessionToJSON(session), QByteArray(R"({"accessToken":"a/b","refreshToken":"r"})"));
        QCOMPARE(sessionFromJSON(sessionToJSON(session)), std::optional<CommunityAuthSession>(session));
        // The saved form is read under its camelCase names alone, so the snake_case names of a
        // service reply do not yield a session. Unusable input gives an empty optional and no
        // exception, and one bad token is enough to lose the session.
        QVERIFY(!sessionFromJSON(R"({"access_token":"a","refresh_token":"r"})"));
        QVERIFY(!sessionFromJSON(R"({"accessToken":"a","refreshToken":5})"));
        QVERIFY(!sessionFromJSON("garbage"));
    }
};

// Creates a core application without GUI, so the tests need no display. The include below brings
// in the meta-object code, which is required because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(CommunityRecordsTest)
#include "tst_CommunityRecords.moc"
