/*
 * Checks how a Block model profile turns into editable texts and back into a request body, with no
 * window and no backend. JSON text passes through record() into an optional JSONValue, the draft's
 * constructor makes strings and flags of it, and payload() builds the body from those. One pair of
 * functions compares the constructed fields, a second pair the exact body, and the last function
 * changes a draft by hand before it looks at single members. Each table function feeds the test of
 * the same name, so column names and types must agree on both sides.
 */
#include "blocks/BlockModelProfileDraft.h"

#include <QTest>

#include <optional>

// Table columns store their values by meta type, so the optional has to be declared as one before
// addColumn() and QFETCH use it.
Q_DECLARE_METATYPE(std::optional<JSONValue>)

namespace {

// Text that does not decode becomes a default JSONValue instead of stopping the test, so a typo in
// a row can only show up as a mismatch later.
JSONValue record(const char *json)
{
    return JSONValue::decode(QByteArray(json)).value_or(JSONValue());
}

} // namespace

// The editable form of a Block model profile: what a new draft and a draft of
// a stored record hold, and the body a save sends.
class TestBlockModelProfileDraft : public QObject
{
    Q_OBJECT

private slots:
    void fromRecord_data()
    {
        QTest::addColumn<std::optional<JSONValue>>("source");
        // id, name, model, api, baseURL, hasAPIKey, timeout, maxTokens, contextTokens, temperature, thinking
        QTest::addColumn<QStringList>("texts");
        // The two flags have their own columns. The texts are nine strings in the order in which
        // fromRecord() collects them.
        QTest::addColumn<bool>("hasAPIKey");
        QTest::addColumn<bool>("thinking");

        // Without a record the defaults are texts of their own: a local base URL, and "180" with
        // no decimal part.
        QTest::newRow("new")
            << std::optional<JSONValue>()
            << QStringList{"new", "", "", "openai", "http://localhost:1234/v1", "180", "2048", "32768", "0.1"}
            << false << false;
        // Timeout and temperature are read as fractional numbers, so 60 becomes "60.0"; the token
        // counts stay whole.
        QTest::newRow("stored")
            << std::optional<JSONValue>(record(R"({"id": "p1", "name": "Reasoner", "api": "anthropic", )"
                R"("model": "big-1", "base_url": "https://api.example.test", "has_api_key": true, "timeout": 60, )"
                R"("max_tokens": 4096, "context_tokens": 200000, "temperature": 0.2, "thinking": true})"))
            << QStringList{"p1", "Reasoner", "big-1", "anthropic", "https://api.example.test", "60.0", "4096",
                           "200000", "0.2"}
            << true << true;
        // A record that lacks members differs from no record at all: the base URL is empty and the
        // timeout reads "180.0".
        QTest::newRow("members missing")
            << std::optional<JSONValue>(record(R"({"name": "Bare"})"))
            << QStringList{"new", "Bare", "", "openai", "", "180.0", "2048", "32768", "0.1"} << false << false;
        // Nothing is converted between types: the string "60" gives the default 180.0, and neither
        // "yes" nor 1 counts as true.
        QTest::newRow("members of the wrong type")
            << std::optional<JSONValue>(record(R"({"id": 7, "name": null, "api": 1, "base_url": false, )"
                R"("has_api_key": "yes", "timeout": "60", "max_tokens": "4096", "context_tokens": [1], )"
                R"("temperature": "0.5", "thinking": 1})"))
            << QStringList{"new", "", "", "openai", "", "180.0", "2048", "32768", "0.1"} << false << false;
        // Token counts are cut toward zero, 4096.9 to 4096 and -12.7 to -12.
        QTest::newRow("number forms")
            << std::optional<JSONValue>(record(R"({"id": "p2", "timeout": 90.5, "max_tokens": 4096.9, )"
                R"("context_tokens": -12.7, "temperature": 1})"))
            << QStringList{"p2", "", "", "openai", "", "90.5", "4096", "-12", "1.0"} << false << false;
        // Token counts beyond 64 bits stop at the limits of the signed type; very large or small
        // fractional numbers take the exponent form.
        QTest::newRow("numbers out of the usual range")
            << std::optional<JSONValue>(record(R"({"timeout": 1e20, "max_tokens": 1e30, "context_tokens": -1e30, )"
                R"("temperature": 0.00001})"))
            << QStringList{"new", "", "", "openai", "", "1e+20", "9223372036854775807", "-9223372036854775808",
                           "1e-05"}
            << false << false;
        // An array has no members to look up, so the result is that of an empty record.
        QTest::newRow("not an object")
            << std::optional<JSONValue>(record(R"(["id", "p3"])"))
            << QStringList{"new", "", "", "openai", "", "180.0", "2048", "32768", "0.1"} << false << false;
    }

    void fromRecord()
    {
        QFETCH(std::optional<JSONValue>, source);
        QFETCH(QStringList, texts);
        QFETCH(bool, hasAPIKey);
        QFETCH(bool, thinking);
        const BlockModelProfileDraft draft(source);
        // Must keep the order of the texts column, since the lists are compared position by
        // position.
        const QStringList got{draft.id,      draft.name,      draft.model,         draft.api,        draft.baseURL,
                              draft.timeout, draft.maxTokens, draft.contextTokens, draft.temperature};
        QCOMPARE(got, texts);
        QCOMPARE(draft.hasAPIKey, hasAPIKey);
        QCOMPARE(draft.thinking, thinking);
        QCOMPARE(draft.apiKey, QString()); // never filled from a record
        QCOMPARE(draft.clearAPIKey, false);
    }

    void payload_data()
    {
        QTest::addColumn<std::optional<JSONValue>>("source");
        QTest::addColumn<QByteArray>("expected");
        // Numbers are sent as the texts of the draft, the flags as booleans.
        QTest::newRow("new draft: no id")
            << std::optional<JSONValue>()
            << QByteArray(R"({"api":"openai","api_key":"","base_url":"http://localhost:1234/v1",)"
                          R"("clear_api_key":false,"context_tokens":"32768","max_tokens":"2048","model":"",)"
                          R"("name":"","temperature":"0.1","thinking":false,"timeout":"180"})");
        QTest::newRow("stored, saved unchanged")
            << std::optional<JSONValue>(record(R"({"id": "p1", "name": "Reasoner", "api": "anthropic", )"
                R"("model": "big-1", "has_api_key": true, "timeout": 60, "max_tokens": 4096, )"
                R"("context_tokens": 200000, "temperature": 0.2, "thinking": true})"))
            << QByteArray(R"({"api":"anthropic","api_key":"","base_url":"","clear_api_key":false,)"
                          R"("context_tokens":"200000","id":"p1","max_tokens":"4096","model":"big-1",)"
                          R"("name":"Reasoner","temperature":"0.2","thinking":true,"timeout":"60.0"})");
        // The draft's id is then the placeholder "new", which must not reach the body as if it
        // were a stored id.
        QTest::newRow("a record without an id saves as a new profile")
            << std::optional<JSONValue>(record(R"({"name": "Loose", "model": "m"})"))
            << QByteArray(R"({"api":"openai","api_key":"","base_url":"","clear_api_key":false,)"
                          R"("context_tokens":"32768","max_tokens":"2048","model":"m","name":"Loose",)"
                          R"("temperature":"0.1","thinking":false,"timeout":"180.0"})");
    }

    void payload()
    {
        QFETCH(std::optional<JSONValue>, source);
        QFETCH(QByteArray, expected);
        // Compares bytes, so the expected text needs its members in alphabetical order and no
        // spaces.
        QCOMPARE(BlockModelProfileDraft(source).payload().compact(), expected);
    }

    // Texts travel as typed, untrimmed and unparsed; the flags as booleans.
    void payloadKeepsTextsAsTyped()
    {
        BlockModelProfileDraft draft;
        draft.name = QStringLiteral("  Spaced  ");
        draft.model = QStringLiteral(" m ");
        draft.api = QStringLiteral("gemini");
        draft.timeout = QStringLiteral("soon");
        draft.maxTokens = QStringLiteral("1e3");
        draft.clearAPIKey = true;
        draft.thinking = true;
        const JSONValue body = draft.payload();
        // A lookup gives an optional, so an absent member also differs from the expected value.
        QCOMPARE(body[QStringLiteral("name")], std::optional<JSONValue>(QStringLiteral("  Spaced  ")));
        QCOMPARE(body[QStringLiteral("model")], std::optional<JSONValue>(QStringLiteral(" m ")));
        QCOMPARE(body[QStringLiteral("base_url")], std::optional<JSONValue>(BlockModelProfileDraft::defaultBaseURL));
        QCOMPARE(body[QStringLiteral("timeout")], std::optional<JSONValue>(QStringLiteral("soon")));
        QCOMPARE(body[QStringLiteral("max_tokens")], std::optional<JSONValue>(QStringLiteral("1e3")));
        QCOMPARE(body[QStringLiteral("clear_api_key")], std::optional<JSONValue>(true));
        QCOMPARE(body[QStringLiteral("thinking")], std::optional<JSONValue>(true));
        QVERIFY(!body[QStringLiteral("id")]);
    }
};

QTEST_GUILESS_MAIN(TestBlockModelProfileDraft)
#include "tst_BlockModelProfileDraft.moc"
