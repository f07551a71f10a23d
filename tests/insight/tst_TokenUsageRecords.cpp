/*
 * Checks how "/token-usage" JSON becomes stage, summary and snapshot records, and how a snapshot
 * is narrowed to one model, using literal JSON without a backend or window. Reading is lenient: a
 * missing member or one of the wrong kind gets a default instead of an error. Narrowing then adds
 * up the remaining stages again for the token sums and rates, but takes the chat and turn counts
 * from the reply or its per-model summaries. Token arithmetic stops at the 64-bit limits instead
 * of wrapping round.
 */
#include "insight/TokenUsageRecords.h"

#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

#include <limits>

namespace {

// A mistake in a test's own JSON aborts the whole run, so it cannot pass for a reader that falls
// back to defaults.
JSONValue json(const char *text)
{
    const auto value = JSONValue::decode(QByteArray(text));
    if (!value)
        qFatal("bad test JSON: %s", text);
    return *value;
}

// The bounds at which numbers from a reply and sums of them are held.
constexpr qint64 maxInt = std::numeric_limits<qint64>::max();
constexpr qint64 minInt = std::numeric_limits<qint64>::min();

// Accepts only the bare form in capitals, without braces. The pattern is anchored, so text before
// or after the id makes it fail, and being static it is built once.
bool isUpperUUID(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    return pattern.match(text).hasMatch();
}

// Two stages, of models A and B, as the narrowing cases use them.
const char *twoModels = R"({
  "chat_count": 7, "turn_count": 9, "tracked_turn_count": 8, "legacy_turn_count": 1,
  "models": ["B", "A"],
  "model_summaries": {"A": {"chat_count": 2, "turn_count": 3, "tracked_turn_count": 3, "legacy_turn_count": 0}},
  "stages": [
    {"id": "a", "model": "A", "input_tokens": 10, "output_tokens": 4, "prompt_processing_seconds": 2.0,
     "generation_seconds": 1.0, "prompt_rate_estimated": false, "generation_rate_estimated": false,
     "request_count": 2, "estimated_usage_requests": 0},
    {"id": "b", "model": "B", "input_tokens": 30, "output_tokens": 6, "prompt_processing_seconds": 1.0,
     "generation_seconds": 2.0, "prompt_rate_estimated": true, "generation_rate_estimated": false,
     "request_count": 5, "estimated_usage_requests": 1}
  ]})";

} // namespace

// Reading "/token-usage" replies into records, and narrowing a snapshot to a model.
class tst_TokenUsageRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void scopes()
    {
        QCOMPARE(TokenUsageScopes::all(), (QList<TokenUsageScope>{TokenUsageScope::session, TokenUsageScope::allTime}));
        QCOMPARE(TokenUsageScopes::rawValue(TokenUsageScope::allTime), QStringLiteral("all_time"));
        QCOMPARE(TokenUsageScopes::fromRawValue(QStringLiteral("session")), std::optional(TokenUsageScope::session));
        QCOMPARE(TokenUsageScopes::fromRawValue(QStringLiteral("all_time")), std::optional(TokenUsageScope::allTime));
        // The C++ spelling is not a raw value. Unknown text gives no scope instead of falling back
        // to one.
        QVERIFY(!TokenUsageScopes::fromRawValue(QStringLiteral("allTime")));
        QVERIFY(!TokenUsageScopes::fromRawValue(QString()));
    }

    // With the id missing a UUID is generated, and the title falls back to that same id. The rates
    // count as estimated unless the reply says otherwise, while usage counts as measured.
    void stageOfOnlyAModel()
    {
        const TokenUsageStage stage = TokenUsageStage::fromJSON(json(R"({"model": "m"})"));
        QVERIFY2(isUpperUUID(stage.id), qPrintable(stage.id));
        QCOMPARE(stage.title, stage.id);
        QCOMPARE(stage.model, QStringLiteral("m"));
        QCOMPARE(stage.inputTokens, 0);
        QCOMPARE(stage.totalTokens, 0);
        QVERIFY(stage.promptRateEstimated);
        QVERIFY(stage.generationRateEstimated);
        QVERIFY(!stage.usageEstimated);
        // A stage without an id gets a new one on every read.
        QVERIFY(TokenUsageStage::fromJSON(json(R"({"model": "m"})")).id != stage.id);
    }

    void stageFields_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("usageEstimated");

        // The total is worked out only when the reply has no usable one: 10 + 5 = 15 here, while
        // the next row's 12 is kept although it disagrees with the sum.
        QTest::newRow("total defaults to the sum") << R"({"id": "s", "input_tokens": 10, "output_tokens": 5})"
                                                   << "s" << "s" << "Unknown / historical" << qint64(15) << false;
        QTest::newRow("a given total wins") << R"({"id": "s", "input_tokens": 10, "output_tokens": 5, "total_tokens": 12})"
                                            << "s" << "s" << "Unknown / historical" << qint64(12) << false;
        QTest::newRow("a total in a string is no total")
            << R"({"id": "s", "title": "Chat", "input_tokens": 10, "output_tokens": 5, "total_tokens": "12"})"
            << "s" << "Chat" << "Unknown / historical" << qint64(15) << false;
        // 10.9 becomes 10 and -2.9 becomes -2, so the total is 8. Rounding downward would give -3
        // and a total of 7.
        QTest::newRow("fractions dropped, toward zero")
            << R"({"id": "s", "input_tokens": 10.9, "output_tokens": -2.9})" << "s" << "s" << "Unknown / historical"
            << qint64(8) << false;
        // Defaults replace missing members, not empty ones. The title is missing here and takes
        // over the empty id.
        QTest::newRow("an empty model stays empty") << R"({"id": "", "model": ""})" << "" << "" << "" << qint64(0) << false;
        QTest::newRow("estimated requests mark the stage")
            << R"({"id": "s", "estimated_usage_requests": 2})" << "s" << "s" << "Unknown / historical" << qint64(0) << true;
        QTest::newRow("an explicit flag wins")
            << R"({"id": "s", "estimated_usage_requests": 2, "usage_estimated": false})" << "s" << "s"
            << "Unknown / historical" << qint64(0) << false;
        // The number 0 is not read as false. The flag counts as absent, so the two estimated
        // requests decide and mark the stage.
        QTest::newRow("a flag of another kind reads as missing")
            << R"({"id": "s", "estimated_usage_requests": 2, "usage_estimated": 0})" << "s" << "s"
            << "Unknown / historical" << qint64(0) << true;
        // The input is limited to the largest qint64 as it is read, and adding 0 leaves the total
        // there.
        QTest::newRow("numbers past the 64-bit range are clamped")
            << R"({"id": "s", "input_tokens": 1e30, "output_tokens": 0})" << "s" << "s" << "Unknown / historical"
            << maxInt << false;
    }

    void stageFields()
    {
        QFETCH(QString, reply);
        // The byte array from toUtf8() is a temporary that lives until the end of this statement,
        // long enough for json() to decode the pointer into it.
        const TokenUsageStage stage = TokenUsageStage::fromJSON(json(reply.toUtf8().constData()));
        QTEST(stage.id, "id");
        QTEST(stage.title, "title");
        QTEST(stage.model, "model");
        QTEST(stage.totalTokens, "total");
        QTEST(stage.usageEstimated, "usageEstimated");
    }

    // A number is not turned into text: the id 7 is treated as missing and replaced, and the title
    // 3 likewise gives way to the new id.
    void numberIdIsReplaced()
    {
        const TokenUsageStage stage = TokenUsageStage::fromJSON(json(R"({"id": 7, "title": 3})"));
        QVERIFY(isUpperUUID(stage.id));
        QCOMPARE(stage.title, stage.id);
    }

    void snapshotDefaults_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("null") << "null";
        QTest::newRow("string") << R"("text")";
        QTest::newRow("number") << "42";
        // The array is not searched for an object, so the stages inside it are ignored.
        QTest::newRow("array") << R"([{"stages": []}])";
        // An object with known names but values of the wrong kind: a string for the models, an
        // object for the stages and an array for the summaries. Each must come out empty without
        // spoiling the rest.
        QTest::newRow("strangers") << R"({"who": "knows", "models": "A", "stages": {"a": 1}, "model_summaries": []})";
    }

    // fromJSON does not report failure, even for a reply that is no object. The error the
    // dashboard shows for such a reply must therefore be raised outside these records.
    void snapshotDefaults()
    {
        QFETCH(QString, reply);
        const TokenUsageSnapshot snapshot = TokenUsageSnapshot::fromJSON(json(reply.toUtf8().constData()));
        QCOMPARE(snapshot.chatCount, 0);
        QCOMPARE(snapshot.totalTokens, 0);
        QVERIFY(snapshot.models.isEmpty());
        QVERIFY(snapshot.modelSummaries.isEmpty());
        QVERIFY(snapshot.stages.isEmpty());
        QVERIFY(snapshot.promptRateEstimated);
        QVERIFY(snapshot.generationRateEstimated);
        QVERIFY(!snapshot.usageEstimated);
    }

    void snapshotLevelEstimates()
    {
        // Estimated requests mark a stage, never the snapshot: its flag defaults to false.
        const auto snapshot = TokenUsageSnapshot::fromJSON(json(R"({"estimated_usage_requests": 2, "input_tokens": 3,
            "output_tokens": 4, "prompt_rate_estimated": false})"));
        QVERIFY(!snapshot.usageEstimated);
        QCOMPARE(snapshot.estimatedUsageRequests, 2);
        // No total is given, so it is the sum of the snapshot's own tokens, 3 + 4.
        QCOMPARE(snapshot.totalTokens, 7);
        QVERIFY(!snapshot.promptRateEstimated);
        QVERIFY(snapshot.generationRateEstimated);
    }

    // Case is ignored when sorting, and names that differ only in case keep the order of the
    // reply, which the two inputs show from both sides. Entries that are not strings are dropped,
    // but duplicates stay.
    void modelsSortedStably()
    {
        const auto snapshot = TokenUsageSnapshot::fromJSON(json(R"({"models": ["beta", "Alpha", "alpha", 3]})"));
        QCOMPARE(snapshot.models, (QStringList{"Alpha", "alpha", "beta"}));
        const auto reversed = TokenUsageSnapshot::fromJSON(json(R"({"models": ["alpha", "beta", "Alpha", null, "alpha"]})"));
        QCOMPARE(reversed.models, (QStringList{"alpha", "Alpha", "alpha", "beta"}));
    }

    void summaries()
    {
        const auto snapshot = TokenUsageSnapshot::fromJSON(json(R"({"model_summaries": {
            "five": 5, "a": {"chat_count": 2, "turn_count": "3", "legacy_turn_count": 1.7}}})"));
        QCOMPARE(snapshot.modelSummaries.size(), 2);
        QCOMPARE(snapshot.modelSummaries.value(QStringLiteral("five")), TokenUsageModelSummary());
        // value() also returns a default summary for a key that is absent, so this check is what
        // proves that the entry "five" was kept.
        QVERIFY(snapshot.modelSummaries.contains(QStringLiteral("five")));
        const TokenUsageModelSummary a = snapshot.modelSummaries.value(QStringLiteral("a"));
        // The count in a string reads as 0, and 1.7 is cut to 1.
        QCOMPARE(a.chatCount, 2);
        QCOMPARE(a.turnCount, 0);
        QCOMPARE(a.legacyTurnCount, 1);
    }

    // Unlike the list of models, the list of stages keeps its odd entries. Each element becomes a
    // stage in its place, and those that are not objects get the defaults and an id of their own.
    void stagesOfAnyKind()
    {
        const auto snapshot = TokenUsageSnapshot::fromJSON(json(R"({"stages": [1, {"id": "x"}, "s", null]})"));
        QCOMPARE(snapshot.stages.size(), 4);
        QCOMPARE(snapshot.stages.at(1).id, QStringLiteral("x"));
        const TokenUsageStage &first = snapshot.stages.at(0);
        QVERIFY(isUpperUUID(first.id));
        QCOMPARE(first.model, QStringLiteral("Unknown / historical"));
        QVERIFY(first.promptRateEstimated && first.generationRateEstimated && !first.usageEstimated);
        QVERIFY(snapshot.stages.at(0).id != snapshot.stages.at(2).id);
    }

    void narrowing_data()
    {
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<double>("promptRate");
        QTest::addColumn<double>("generationRate");
        QTest::addColumn<bool>("promptEstimated");
        QTest::addColumn<bool>("generationEstimated");
        QTest::addColumn<bool>("usageEstimated");
        QTest::addColumn<qint64>("chats");
        QTest::addColumn<qint64>("turns");
        QTest::addColumn<int>("stages");

        // Only stage a remains: 10 tokens in 2.0 seconds give a rate of 5.0, and 4 in 1.0 give
        // 4.0. The 2 chats and 3 turns come from the summary for A.
        QTest::newRow("model A") << std::optional<QString>(QStringLiteral("A")) << qint64(10) << qint64(4) << 5.0 << 4.0
                                 << false << false << false << qint64(2) << qint64(3) << 1;
        // Rates are total tokens over total seconds, 40 / 3.0 and 10 / 3.0, not the average of the
        // stages' rates. B's estimated prompt rate marks the whole sum, and the counts 7 and 9 are
        // the reply's own.
        QTest::newRow("every model") << std::optional<QString>() << qint64(40) << qint64(10) << 40.0 / 3.0 << 10.0 / 3.0
                                     << true << false << true << qint64(7) << qint64(9) << 2;
        // 30 / 1.0 and 6 / 2.0 still come from the stage, but without a summary the chats and
        // turns are 0 instead of the reply's overall counts.
        QTest::newRow("B has stages but no summary")
            << std::optional<QString>(QStringLiteral("B")) << qint64(30) << qint64(6) << 30.0 << 3.0 << true << false
            << true << qint64(0) << qint64(0) << 1;
        // With no stage left the rates are 0 and count as estimated, the same as the defaults for
        // a missing flag.
        QTest::newRow("an unknown model") << std::optional<QString>(QStringLiteral("C")) << qint64(0) << qint64(0) << 0.0
                                          << 0.0 << true << true << false << qint64(0) << qint64(0) << 0;
        QTest::newRow("matching is exact") << std::optional<QString>(QStringLiteral("a")) << qint64(0) << qint64(0)
                                           << 0.0 << 0.0 << true << true << false << qint64(0) << qint64(0) << 0;
    }

    void narrowing()
    {
        QFETCH(std::optional<QString>, model);
        const TokenUsageSnapshot snapshot = TokenUsageSnapshot::fromJSON(json(twoModels));
        const TokenUsageSnapshot shown = snapshot.filtered(model);
        QTEST(shown.inputTokens, "input");
        QTEST(shown.outputTokens, "output");
        QCOMPARE(shown.totalTokens, shown.inputTokens + shown.outputTokens);
        QFETCH(double, promptRate);
        QFETCH(double, generationRate);
        // qFuzzyCompare works with relative differences and is of no use when one side is 0, as in
        // the rows without stages. Adding 1 to both sides avoids that.
        QVERIFY2(qFuzzyCompare(1 + shown.promptRate, 1 + promptRate), qPrintable(QString::number(shown.promptRate)));
        QVERIFY(qFuzzyCompare(1 + shown.generationRate, 1 + generationRate));
        QTEST(shown.promptRateEstimated, "promptEstimated");
        QTEST(shown.generationRateEstimated, "generationEstimated");
        QTEST(shown.usageEstimated, "usageEstimated");
        QTEST(shown.chatCount, "chats");
        QTEST(shown.turnCount, "turns");
        QTEST(int(shown.stages.size()), "stages");
        // The picker keeps offering every model, and the receiver is unchanged.
        QCOMPARE(shown.models, (QStringList{"A", "B"}));
        QCOMPARE(shown.modelSummaries, snapshot.modelSummaries);
        QCOMPARE(snapshot.stages.size(), 2);
    }

    // Tokens and seconds are summed separately, so a stage without time still counts in the rate:
    // (10 + 30) / (2.0 + 0) = 20.0.
    void zeroSecondsAddTokensButNoTime()
    {
        const auto snapshot = TokenUsageSnapshot::fromJSON(json(R"({"stages": [
            {"input_tokens": 10, "prompt_processing_seconds": 2.0, "output_tokens": 3, "generation_seconds": 0},
            {"input_tokens": 30, "prompt_processing_seconds": 0, "output_tokens": 5, "generation_seconds": -1}]})"));
        const TokenUsageSnapshot shown = snapshot.filtered(std::nullopt);
        QCOMPARE(shown.inputTokens, 40);
        QCOMPARE(shown.promptRate, 20.0);
        // Seconds that add up to nothing or less give no rate.
        QCOMPARE(shown.generationRate, 0.0);
    }

    void sumsSaturate_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<qint64>("stageTotal");
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("total");
        // 9.3e18 is above the limit of about 9.22e18, so each value is already cut when it is
        // read, and the sums then have to stay at the limit instead of turning negative.
        QTest::newRow("upward") << R"({"stages": [{"input_tokens": 9.3e18, "output_tokens": 9.3e18},
                                                 {"input_tokens": 9.3e18, "output_tokens": 1}]})"
                                << maxInt << maxInt << maxInt;
        QTest::newRow("downward") << R"({"stages": [{"input_tokens": -9.3e18, "output_tokens": -9.3e18},
                                                   {"input_tokens": -9.3e18}]})"
                                  << minInt << minInt << minInt;
        // The expected stage total is one above the written 9223372036854775806: as a double that
        // number is 2^63, which is cut to the limit. Adding the second stage's 1 must not go past
        // it.
        QTest::newRow("at the limit exactly") << R"({"stages": [{"input_tokens": 9223372036854775806, "output_tokens": 0},
                                                               {"input_tokens": 1, "total_tokens": 1}]})"
                                              << qint64(9223372036854775807LL) << maxInt << maxInt;
    }

    void sumsSaturate()
    {
        QFETCH(QString, reply);
        const auto snapshot = TokenUsageSnapshot::fromJSON(json(reply.toUtf8().constData()));
        // Checks the sum within one stage as read; the checks after filtered() cover the sum
        // across stages.
        QTEST(snapshot.stages.first().totalTokens, "stageTotal");
        const TokenUsageSnapshot shown = snapshot.filtered(std::nullopt);
        QTEST(shown.inputTokens, "input");
        QTEST(shown.totalTokens, "total");
    }

    // Here each value fits by itself and only their sum, 1.8e19, is too large, so the limit has to
    // be applied in the addition.
    void snapshotTotalSaturates()
    {
        const auto snapshot = TokenUsageSnapshot::fromJSON(json(R"({"input_tokens": 9e18, "output_tokens": 9e18})"));
        QCOMPARE(snapshot.totalTokens, maxInt);
        QCOMPARE(saturatingAdd(minInt, -1), minInt);
        // Numbers of opposite sign cannot overflow, so the result is exact and not held at either
        // limit.
        QCOMPARE(saturatingAdd(maxInt, minInt), qint64(-1));
    }
};

// Runs with a core application only, as the records need neither widgets nor a window system.
QTEST_GUILESS_MAIN(tst_TokenUsageRecords)
#include "tst_TokenUsageRecords.moc"
