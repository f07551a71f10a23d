// The credential scan of package files: a hit and a near miss per pattern.
// Secret-shaped texts are put together at run time, so this source holds none.

#include "client/AppError.h"
#include "client/JSONValue.h"
#include "community/CommunityPackageInstaller.h"

#include <QTest>

namespace {

// The result's length is the piece's length times `count`, and the rows below lean on that
// arithmetic: `repeat("Q7", 8)` gives 16 characters, `repeat("ab_", 8)` gives 24.
QString repeat(const char *piece, int count)
{
    return QString::fromLatin1(piece).repeated(count);
}

// Nothing is put between the pieces, so a row has to supply its own spaces, quotes and line
// breaks.
QString joined(std::initializer_list<QString> pieces)
{
    QString text;
    for (const QString &piece : pieces)
        text += piece;
    return text;
}

// Turns the scan's throw-or-return outcome into a value that QCOMPARE can check: the AppError's
// message for a hit, a null string for a clean pass. Another exception type is not caught here and
// fails the test function.
QString scanError(const QString &text, const QString &path)
{
    try {
        CommunityPackageInstaller::detectPotentialSecrets(text, path);
    } catch (const AppError &error) {
        return error.message();
    }
    return QString();
}

QString jsonScanError(const JSONValue &value, const QString &path)
{
    try {
        CommunityPackageInstaller::detectJSONSecrets(value, path);
    } catch (const AppError &error) {
        return error.message();
    }
    return QString();
}

// The whole sentence is compared, so a hit must also name the right path. A change to the
// installer's wording has to be repeated here.
QString found(const QString &path)
{
    return QStringLiteral("Potential credentials or private-key material were detected in ") + path
           + QStringLiteral(". Nothing was installed.");
}

} // namespace

// Needed for JSONValue to serve as a test column in jsonValues_data() and QFETCH. The macro
// specialises a Qt template, so it stands at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(JSONValue)

class TestCommunityCredentialScan : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caught");

        const QString begin = QStringLiteral("-----") + QStringLiteral("BEGIN ");
        // This row has the start of a key body, while the OpenSSH and PGP rows end with the
        // header. The header line alone must therefore be enough for a hit.
        QTest::newRow("key: untyped") << begin + QStringLiteral("PRIVATE KEY-----\nMII") << true;
        QTest::newRow("key: OpenSSH, lower case") << (begin + QStringLiteral("OPENSSH PRIVATE KEY-----")).toLower() << true;
        QTest::newRow("key: PGP block") << begin + QStringLiteral("PGP PRIVATE KEY BLOCK-----") << true;
        QTest::newRow("key: public key") << begin + QStringLiteral("RSA PUBLIC KEY-----") << false;

        const QString aws = QStringLiteral("AK") + QStringLiteral("IA");
        // Eight times "Q7" makes exactly 16 characters. The 15 and 17 rows below must both pass,
        // so the length is exact and a longer run does not match on its first 16 characters.
        QTest::newRow("aws: 16 after the prefix") << QStringLiteral("id ") + aws + repeat("Q7", 8) << true;
        QTest::newRow("aws: lower case") << QStringLiteral("id ") + (aws + repeat("Q7", 8)).toLower() << true;
        QTest::newRow("aws: 15 after the prefix") << QStringLiteral("id ") + aws + repeat("Q", 15) << false;
        QTest::newRow("aws: 17 after the prefix") << QStringLiteral("id ") + aws + repeat("Q", 17) << false;
        // The length is right here; the letter directly before the prefix is what has to stop the
        // match.
        QTest::newRow("aws: inside a word") << QStringLiteral("x") + aws + repeat("Q7", 8) << false;

        const QString classic = QStringLiteral("gh") + QStringLiteral("p_");
        // Fifteen times "a1" is 30 characters, the shortest tail that is caught; the row with 29
        // pins the limit from below.
        QTest::newRow("github: classic") << classic + repeat("a1", 15) << true;
        QTest::newRow("github: refresh prefix") << QStringLiteral("gh") + QStringLiteral("r_") + repeat("b", 30) << true;
        QTest::newRow("github: 29 characters") << classic + repeat("a", 29) << false;
        QTest::newRow("github: unknown prefix") << QStringLiteral("gh") + QStringLiteral("x_") + repeat("a", 30) << false;
        QTest::newRow("github: fine-grained") << QStringLiteral("github") + QStringLiteral("_pat_") + repeat("A_1", 10) << true;

        const QString supabase = QStringLiteral("sb_") + QStringLiteral("secret_");
        // Nine times "a-" is 18 characters and "bb" makes 20, so hyphens count towards the
        // minimum.
        QTest::newRow("supabase: 20 characters") << supabase + repeat("a-", 9) + QStringLiteral("bb") << true;
        QTest::newRow("supabase: 19 characters") << supabase + repeat("a", 19) << false;

        const QString provider = QStringLiteral("s") + QStringLiteral("k-");
        // Eight times "ab_" is 24 characters, underscores included, one more than the near miss
        // below.
        QTest::newRow("provider: 24 characters") << QStringLiteral("key ") + provider + repeat("ab_", 8) << true;
        QTest::newRow("provider: 23 characters") << QStringLiteral("key ") + provider + repeat("a", 23) << false;
        // "task-" ends in the provider prefix and 30 characters follow, which would be long
        // enough. The row passes because the prefix sits inside a word.
        QTest::newRow("provider: inside a word") << QStringLiteral("task-") + repeat("a", 30) << false;

        const QString value16 = repeat("x", 16);
        QTest::newRow("assignment: password, 16") << joined({QStringLiteral("password = \""), value16, QStringLiteral("\"")}) << true;
        QTest::newRow("assignment: password, 15") << joined({QStringLiteral("password = \""), repeat("x", 15), QStringLiteral("\"")}) << false;
        QTest::newRow("assignment: API-Key, colon, single quotes")
            << joined({QStringLiteral("API-Key: '"), value16, QStringLiteral("'")}) << true;
        QTest::newRow("assignment: client_secret") << joined({QStringLiteral("client_secret=\""), value16, QStringLiteral("\"")}) << true;
        QTest::newRow("assignment: accesstoken") << joined({QStringLiteral("accesstoken =\""), value16, QStringLiteral("\"")}) << true;
        // "your_" and 16 more characters make a value of 21, well over the limit of 16, so the
        // placeholder prefix is what exempts it. The next three rows work the same way.
        QTest::newRow("assignment: your_ placeholder")
            << joined({QStringLiteral("password = \"your_"), value16, QStringLiteral("\"")}) << false;
        QTest::newRow("assignment: < placeholder")
            << joined({QStringLiteral("password = \"<"), value16, QStringLiteral(">\"")}) << false;
        QTest::newRow("assignment: ${ placeholder")
            << joined({QStringLiteral("secret: \"${"), value16, QStringLiteral("}\"")}) << false;
        // The value starts with a space, so the placeholder must be recognised behind leading
        // white space too.
        QTest::newRow("assignment: change-me placeholder")
            << joined({QStringLiteral("secret: \" change-me"), value16, QStringLiteral("\"")}) << false;
        QTest::newRow("assignment: inside a word") << joined({QStringLiteral("mypassword = \""), value16, QStringLiteral("\"")}) << false;
        // Eight characters, a line break and eight more are 17 in total. Length would allow a hit,
        // but a quoted value may not run over a line end.
        QTest::newRow("assignment: value across a line break")
            << joined({QStringLiteral("password = \""), repeat("x", 8), QStringLiteral("\n"), repeat("x", 8), QStringLiteral("\"")})
            << false;
        QTest::newRow("assignment: unquoted") << joined({QStringLiteral("password = "), value16}) << false;
    }

    void text()
    {
        QFETCH(QString, text);
        QFETCH(bool, caught);
        QCOMPARE(scanError(text, QStringLiteral("README.md")), caught ? found(QStringLiteral("README.md")) : QString());
    }

    // In a manifest, "api_key": "…" is no assignment to the text scan; the JSON
    // scan reads each string member as key = "value" and catches it.
    void jsonMemberIsCaughtOnlyInItsJSONForm()
    {
        const QByteArray manifest = "{\"api_key\": \"" + QByteArray(20, 'q') + "\"}";
        // Checked first to show that the text scan alone lets this manifest through. The hit below
        // then comes from the pairing of key and value, not from the 20 letters themselves.
        QCOMPARE(scanError(QString::fromUtf8(manifest), QStringLiteral("manifest.json")), QString());
        const std::optional<JSONValue> value = JSONValue::decode(manifest);
        QVERIFY(value);
        QCOMPARE(jsonScanError(*value, QStringLiteral("manifest.json")), found(QStringLiteral("manifest.json")));
    }

    void jsonValues_data()
    {
        QTest::addColumn<JSONValue>("value");
        QTest::addColumn<bool>("caught");
        const QString token = QStringLiteral("gh") + QStringLiteral("p_") + repeat("a", 36);
        QTest::newRow("array element") << JSONValue(JSONValue::Array{JSONValue("fine"), JSONValue(token)}) << true;
        QTest::newRow("nested member value")
            << JSONValue(JSONValue::Object{{QStringLiteral("a"), JSONValue(JSONValue::Object{{QStringLiteral("b"), JSONValue(token)}})}})
            << true;
        // A member's key serves as the name in key = "value"; a token standing there, with a
        // number as its value, is not matched.
        QTest::newRow("key alone is not scanned")
            << JSONValue(JSONValue::Object{{token, JSONValue(1)}}) << false;
        // The number has 16 digits, as many characters as a caught password needs, yet it passes
        // because it is not a string.
        QTest::newRow("numbers, flags, null")
            << JSONValue(JSONValue::Object{{QStringLiteral("password"), JSONValue(1234567890123456.0)},
                                           {QStringLiteral("secret"), JSONValue(true)},
                                           {QStringLiteral("api_key"), JSONValue()}})
            << false;
        QTest::newRow("password placeholder member")
            << JSONValue(JSONValue::Object{{QStringLiteral("password"), JSONValue(QStringLiteral("your_") + repeat("x", 20))}})
            << false;
    }

    void jsonValues()
    {
        QFETCH(JSONValue, value);
        QFETCH(bool, caught);
        QCOMPARE(jsonScanError(value, QStringLiteral("flows/flows.jsonl")),
                 caught ? found(QStringLiteral("flows/flows.jsonl")) : QString());
    }

    // The walk keeps its own stack: a value as deep as the decoder allows is
    // scanned to the bottom.
    void deepValueIsScannedToTheBottom()
    {
        const int depth = JSONValue::maxDepth - 1;
        const QByteArray secret = "\"" + (QStringLiteral("s") + QStringLiteral("k-") + repeat("z", 30)).toUtf8() + "\"";
        // `depth` opening brackets, one string and `depth` closing brackets decode to arrays
        // nested one inside the other, with the secret in the innermost. A scan that stopped early
        // would return an empty message.
        const QByteArray text = QByteArray(depth, '[') + secret + QByteArray(depth, ']');
        const std::optional<JSONValue> value = JSONValue::decode(text);
        QVERIFY(value);
        QCOMPARE(jsonScanError(*value, QStringLiteral("plays/plays.jsonl")), found(QStringLiteral("plays/plays.jsonl")));
    }
};

// No widgets are used, so a core application is enough. The .moc include has to follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestCommunityCredentialScan)
#include "tst_CommunityCredentialScan.moc"
