/*
 * Checks that a reply lacking what the caller needs becomes an error with a readable text, and
 * that a good reply passes untouched. problem() yields the text or nothing, and the same rule is
 * then tested through three ways in: require() throws, check() turns a CallOutcome into a failure
 * in place, and requireMembers() fails the awaited task. A caller's own message replaces the
 * default text in each of them.
 */
#include "client/AppError.h"
#include "client/CallOutcome.h"
#include "client/ReplyCheck.h"

#include "support/AsyncTest.h"

#include <QTest>

// Lets Kind travel through the QVariant-based test columns and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(ReplyCheck::Kind)

namespace {

// Takes value() without a check, so the text must be valid JSON. The "not JSON" row uses a default
// JSONValue instead.
JSONValue json(const char *text)
{
    return JSONValue::decode(QByteArray(text)).value();
}

// The reply is taken by value so that it lives in the coroutine frame; a reference could outlive
// the temporary passed in.
QCoro::Task<JSONValue> answer(JSONValue reply)
{
    co_return reply;
}

} // namespace

// The one decision of every screen: a success reply that is not what the
// screen reads is an error, never an empty list.
class TestReplyCheck : public QObject
{
    Q_OBJECT

private slots:
    void problem_data()
    {
        QTest::addColumn<JSONValue>("reply");
        QTest::addColumn<QString>("key");
        QTest::addColumn<ReplyCheck::Kind>("kind");
        QTest::addColumn<QString>("problem"); // empty: the reply is fine
        using K = ReplyCheck::Kind;
        // A body that was not JSON (an HTML page, an empty body) reads as null.
        QTest::newRow("not JSON") << JSONValue() << "episodes" << K::Array << "The backend sent a reply that is not JSON.";
        QTest::newRow("array") << json("[]") << "episodes" << K::Array
                               << "The backend sent a reply that is not a JSON object.";
        QTest::newRow("string") << json(R"("<html>")") << "episodes" << K::Array
                                << "The backend sent a reply that is not a JSON object.";
        // A missing key, a value of another type and null all give the same text, since none of
        // them can be read as a list.
        QTest::newRow("missing list") << json("{}") << "episodes" << K::Array
                                      << "The backend's reply has no \"episodes\" list.";
        QTest::newRow("list of another type") << json(R"({"episodes":{}})") << "episodes" << K::Array
                                              << "The backend's reply has no \"episodes\" list.";
        QTest::newRow("null list") << json(R"({"flows":null})") << "flows" << K::Array
                                   << "The backend's reply has no \"flows\" list.";
        QTest::newRow("empty list is fine") << json(R"({"episodes":[]})") << "episodes" << K::Array << "";
        QTest::newRow("object") << json(R"({"folder":{}})") << "folder" << K::Object << "";
        QTest::newRow("missing object") << json(R"({"folder":[]})") << "folder" << K::Object
                                        << "The backend's reply has no \"folder\" record.";
        QTest::newRow("string member") << json(R"({"id":"a"})") << "id" << K::String << "";
        QTest::newRow("number is no string") << json(R"({"id":1})") << "id" << K::String
                                             << "The backend's reply has no \"id\" text.";
        QTest::newRow("number") << json(R"({"n":1.5})") << "n" << K::Number << "";
        QTest::newRow("boolean") << json(R"({"ok":false})") << "ok" << K::Boolean << "";
        // With an empty key no member is required, so the Array kind is ignored and any object
        // passes.
        QTest::newRow("object alone") << json("{}") << "" << K::Array << "";
    }

    void problem()
    {
        QFETCH(JSONValue, reply);
        QFETCH(QString, key);
        QFETCH(ReplyCheck::Kind, kind);
        QFETCH(QString, problem);
        QList<ReplyCheck::Member> members;
        if (!key.isEmpty())
            members.append({key, kind});
        // No problem becomes an empty string, which matches the "" in the good rows.
        QCOMPARE(ReplyCheck::problem(reply, members).value_or(QString()), problem);
    }

    void everyMemberIsNeeded()
    {
        // The first member is fine and the second has the wrong type, so a check that stopped at
        // the first match would miss it.
        const JSONValue reply = json(R"({"attachments":[],"folder":"x"})");
        QCOMPARE(ReplyCheck::problem(reply, {{QStringLiteral("attachments"), ReplyCheck::Kind::Array},
                                             {QStringLiteral("folder"), ReplyCheck::Kind::Object}}),
                 QStringLiteral("The backend's reply has no \"folder\" record."));
    }

    void screenWording_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the check's own") << "" << "The backend sent a reply that is not JSON.";
        QTest::newRow("the screen's") << "No programs list." << "No programs list.";
    }

    // require() and check() fail with the screen's text when it has one.
    void screenWording()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        const QList<ReplyCheck::Member> members{{QStringLiteral("programs"), ReplyCheck::Kind::Array}};
        try {
            ReplyCheck::require(JSONValue(), members, message);
            // Reached only when require() did not throw.
            QFAIL("no error");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), shown);
        }

        // The outcome starts with a reply and no failure; check() has to make it fail and attach
        // an AppError, not just a text.
        CallOutcome outcome;
        outcome.reply = JSONValue();
        ReplyCheck::check(outcome, members, message);
        QVERIFY(!outcome.succeeded());
        QCOMPARE(outcome.errorText(), shown);
        QVERIFY(AsyncTest::errorAs<AppError>(outcome.exception));

        // The error surfaces only once the task is awaited, so settle() runs it first and finished
        // is verified before the error is read.
        const auto awaited = AsyncTest::settle(ReplyCheck::requireMembers(answer(JSONValue()), members, message));
        QVERIFY(awaited.finished);
        QCOMPARE(awaited.errorAs<AppError>()->message(), shown);
    }

    void goodRepliesPassUnchanged()
    {
        const JSONValue reply = json(R"({"programs":[{"id":"a"}]})");
        const QList<ReplyCheck::Member> members{{QStringLiteral("programs"), ReplyCheck::Kind::Array}};
        QCOMPARE(ReplyCheck::require(reply, members), reply);
        CallOutcome outcome;
        outcome.reply = reply;
        ReplyCheck::check(outcome, members);
        QCOMPARE(outcome.reply, std::optional<JSONValue>(reply));
        // A failure stays the failure it was.
        CallOutcome failed;
        // This outcome has no usable reply either, but "refused" must not be overwritten by the
        // text about JSON.
        failed.failure = QStringLiteral("refused");
        ReplyCheck::check(failed, members);
        QCOMPARE(failed.errorText(), QStringLiteral("refused"));
        const auto awaited = AsyncTest::settle(ReplyCheck::requireMembers(answer(reply), members));
        QCOMPARE(*awaited.value, reply);
    }
};

// Needs no display. The moc include below belongs to the Q_OBJECT class defined above.
QTEST_GUILESS_MAIN(TestReplyCheck)
#include "tst_ReplyCheck.moc"
