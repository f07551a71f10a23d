/*
 * Checks the composer's pure rules by calling static functions of ComposerState and the
 * ContextEstimate functions directly, with no state object, window or backend. Table-driven checks
 * come in pairs: a _data slot declares columns and rows, and Qt Test runs the slot of the same
 * name once per row, which fetches its values by column name. The other slots follow a
 * conversation on its way to a token figure: messages become text, the text becomes a UTF-8 byte
 * count kept in a ContextEstimateCache, and the bytes become tokens held under a limit.
 */
#include "chat/ComposerState.h"
#include "chat/ContextEstimate.h"

#include <QTest>

// The composer's rules: the editor's height, when sending is disabled, the
// model chip's text and the context estimate it hands to the meter.
class TestComposerRules : public QObject
{
    Q_OBJECT

private:
    // Sets just the fields these tests depend on; whatever else a ChatMessage holds keeps its
    // default. Plain turns can leave the tools out.
    static ChatMessage message(ChatMessage::Role role, const QString &text, QList<ToolCall> tools = {})
    {
        ChatMessage m;
        m.role = role;
        m.text = text;
        m.tools = std::move(tools);
        return m;
    }

    // A result of std::nullopt means the call has not been answered, which differs from an answer
    // of JSON null: the conversation text then has no result part for it.
    static ToolCall call(const QString &name, const JSONValue &arguments, std::optional<JSONValue> result)
    {
        ToolCall c;
        c.name = name;
        c.arguments = arguments;
        c.result = std::move(result);
        return c;
    }

    // Each call starts with an empty cache, so a table row cannot pass on bytes measured for an
    // earlier row. Reuse of the cache is tested separately in typingReusesTheCachedBytes().
    static qint64 estimate(const QList<ChatMessage> &messages, const QString &input, qint64 contextTokens,
                           qint64 llmContextTokens, const QString &systemPrompt)
    {
        ContextEstimateCache cache;
        return ContextEstimate::estimatedContextTokens(
            {.messages = messages, .input = input, .contextTokens = contextTokens, .llmContextTokens = llmContextTokens,
             .systemPrompt = systemPrompt},
            cache);
    }

private slots:
    // The expected heights fit 22 + 18 per row, held between 46 and 168. One row would give 40 and
    // is raised to 46; two give 58, three 76.
    void editorHeight_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<qreal>("height");
        QTest::newRow("empty: one row") << "" << 46.0;
        QTest::newRow("one row") << "hello" << 46.0;
        QTest::newRow("two rows") << "a\nb" << 58.0;
        QTest::newRow("three rows") << "a\nb\nc" << 76.0;
        QTest::newRow("trailing line feed counts a row") << "a\n" << 58.0;
        QTest::newRow("eight rows") << "1\n2\n3\n4\n5\n6\n7\n8" << 166.0;
        // Eight rows come to 22 + 18 × 8 = 166, still below the cap. Nine would come to 184 and
        // are held at 168.
        QTest::newRow("nine rows: the maximum") << "1\n2\n3\n4\n5\n6\n7\n8\n9" << 168.0;
        // Long text wraps by count, 80 characters to a row: 80 still fit in one, the 81st opens a
        // second and the 161st a third.
        QTest::newRow("80 characters: one row") << QString(80, QLatin1Char('x')) << 46.0;
        QTest::newRow("81 characters: two rows") << QString(81, QLatin1Char('x')) << 58.0;
        QTest::newRow("161 characters: three rows") << QString(161, QLatin1Char('x')) << 76.0;
        // 81 emoji are 162 UTF-16 units but 81 characters.
        QString emoji;
        // Each pass appends an emoji and its skin tone: two code points and four UTF-16 units, yet
        // one character to the reader. Counted in units, the text would be 324 long and need five
        // rows; the expected 58 is the height for two.
        for (int i = 0; i < 81; ++i)
            emoji += QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
        QTest::newRow("characters, not units") << emoji << 58.0;
    }

    void editorHeight()
    {
        QFETCH(QString, input);
        QFETCH(qreal, height);
        QCOMPARE(ComposerState::editorHeight(input), height);
    }

    // When idle, sending is disabled by a stop still out, files being prepared, a blank model or
    // blank text. When busy, just the stopping flag matters, which is why the plain busy row stays
    // enabled with an empty model, empty text and files in preparation.
    void sendDisabled_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("preparing");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("ready") << false << false << "m" << "hi" << false << false;
        QTest::newRow("no model") << false << false << " \n" << "hi" << false << true;
        QTest::newRow("blank text") << false << false << "m" << " \n\t" << false << true;
        // U+2028 counts as white space in Unicode, so text made of it alone is as blank as spaces
        // and line feeds.
        QTest::newRow("line separators only") << false << false << "m" << QString(QChar(0x2028)) << false << true;
        QTest::newRow("files being prepared") << false << false << "m" << "hi" << true << true;
        QTest::newRow("stopping, not busy") << false << true << "m" << "hi" << false << true;
        // While busy the button stops the turn: enabled unless a stop is out.
        QTest::newRow("busy") << true << false << "" << "" << true << false;
        QTest::newRow("busy, stopping") << true << true << "m" << "hi" << false << true;
    }

    void sendDisabled()
    {
        QFETCH(bool, busy);
        QFETCH(bool, stopping);
        QFETCH(QString, model);
        QFETCH(QString, input);
        QFETCH(bool, preparing);
        QFETCH(bool, disabled);
        QCOMPARE(ComposerState::sendDisabled(busy, stopping, model, input, preparing), disabled);
    }

    // Up to 30 characters are shown whole. Longer text keeps its first 15 and last 14 around an
    // ellipsis, so the shortened form is again 30 characters long.
    void modelChipText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
        QTest::newRow("30 characters: whole") << thirty << thirty;
        // With 31 characters, "p" and "q" fall out of the middle: a to o are the first 15, r to z
        // and 01234 the last 14.
        QTest::newRow("31 characters: 15, …, 14") << thirty + QLatin1Char('4')
                                                 << QStringLiteral("abcdefghijklmno\u2026rstuvwxyz01234");
        // Emoji with a skin tone are one character each and are never split.
        const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
        QString emoji;
        for (int i = 0; i < 31; ++i)
            emoji += thumb;
        // Cutting by UTF-16 units would keep far fewer emoji here and could separate one from its
        // skin tone.
        QTest::newRow("31 emoji") << emoji << thumb.repeated(15) + QChar(0x2026) + thumb.repeated(14);
        QTest::newRow("30 emoji: whole") << thumb.repeated(30) << thumb.repeated(30);
    }

    void modelChipText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ComposerState::modelChipText(text), shown);
    }

    // Rows with messages and a nonzero contextTokens start from that figure and add the typed
    // text; the others measure prompt, conversation and input in bytes. Tokens are (bytes + 3) / 4
    // in whole numbers. Qt Test checks each value against its column's type, hence the explicit
    // qint64 casts.
    void estimate_data()
    {
        QTest::addColumn<int>("messages"); // "hello there" user messages
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("contextTokens");
        QTest::addColumn<qint64>("llmContextTokens");
        QTest::addColumn<QString>("systemPrompt");
        QTest::addColumn<qint64>("expected");
        // Nothing written and nothing said: nothing to show.
        QTest::newRow("empty") << 0 << "" << qint64(0) << qint64(32768) << "You help." << qint64(0);
        QTest::newRow("empty, with a reported size") << 0 << "" << qint64(900) << qint64(32768) << "x" << qint64(0);
        // One character: (9 + 1 + 0 + 1 + 1 + 3) / 4 with the prompt "You help." (9 bytes).
        QTest::newRow("one character") << 0 << "a" << qint64(0) << qint64(32768) << "You help." << qint64(3);
        // The provider's figure plus at least one token for the (empty) composer.
        QTest::newRow("reported 1000, empty composer") << 1 << "" << qint64(1000) << qint64(32768) << "" << qint64(1001);
        // Nine typed bytes give (9 + 3) / 4 = 3 tokens on top of the reported 1000.
        QTest::newRow("reported 1000, 9 bytes typed") << 1 << "123456789" << qint64(1000) << qint64(32768) << ""
                                                      << qint64(1003);
        QTest::newRow("reported, capped at the limit") << 1 << "" << qint64(40000) << qint64(32768) << "" << qint64(32768);
        // 900 reported plus 1 for the composer is 901, which the raised limit of 512 then cuts
        // down.
        QTest::newRow("limit under 512 is 512") << 1 << "" << qint64(900) << qint64(100) << "" << qint64(512);
        QTest::newRow("limit 0 is 512") << 1 << "" << qint64(900) << qint64(0) << "" << qint64(512);
        // "user: hello there" is 17 bytes: 0 + 1 + 17 + 1 = 19 bytes, 5 tokens.
        QTest::newRow("bytes of the conversation") << 1 << "" << qint64(0) << qint64(32768) << "" << qint64(5);
        // 2000 lines of 17 bytes with 1999 line feeds between them and the 2 separators make 36001
        // bytes, or 9001 tokens, far over the limit of 1000.
        QTest::newRow("bytes capped at the limit") << 2000 << "" << qint64(0) << qint64(1000) << "" << qint64(1000);
        // Multi-byte text counts its UTF-8 bytes: 3 x "é" is 6 bytes, 2 + 6 = 8, 2 tokens.
        QTest::newRow("UTF-8 bytes") << 0 << QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9") << qint64(0) << qint64(32768)
                                     << "" << qint64(2);
    }

    void estimate()
    {
        QFETCH(int, messages);
        QFETCH(QString, input);
        QFETCH(qint64, contextTokens);
        QFETCH(qint64, llmContextTokens);
        QFETCH(QString, systemPrompt);
        QFETCH(qint64, expected);
        QList<ChatMessage> list;
        for (int i = 0; i < messages; ++i)
            list.append(message(ChatMessage::Role::user, QStringLiteral("hello there")));
        // Overload resolution picks the static five-argument helper here, not this slot.
        QCOMPARE(estimate(list, input, contextTokens, llmContextTokens, systemPrompt), expected);
        QVERIFY(expected <= ContextEstimate::limit(llmContextTokens));
    }

    // Fixes the exact text that gets measured: messages joined by line feeds, each tool call as
    // its name and indented JSON arguments, then its result if there is one. An error message is
    // written under the assistant's label, and a default JSONValue prints as null.
    void conversationText()
    {
        const QList<ChatMessage> messages{
            message(ChatMessage::Role::user, QStringLiteral("Find it")),
            message(ChatMessage::Role::assistant, QStringLiteral("Found"),
                    {call(QStringLiteral("search"), JSONValue::Object{{QStringLiteral("q"), QStringLiteral("it")}},
                          JSONValue::Object{{QStringLiteral("hits"), 1}}),
                     call(QStringLiteral("open"), JSONValue(), std::nullopt)}),
            message(ChatMessage::Role::error, QStringLiteral("Broke")),
        };
        QCOMPARE(ContextEstimate::messagesForEstimation(messages),
                 QStringLiteral("user: Find it\n"
                                "assistant: Found\n"
                                "search {\n  \"q\" : \"it\"\n}\n{\n  \"hits\" : 1\n}\n"
                                "open null\n"
                                "assistant: Broke"));
        QCOMPARE(ContextEstimate::messagesForEstimation({}), QString());
    }

    // One huge tool result must not dominate the estimate, so the text holds its capped form,
    // including the truncation note, and the byte count is taken from that.
    void longToolResultCountsCapped()
    {
        const QString long20k(20000, QLatin1Char('x'));
        const QList<ChatMessage> messages{message(ChatMessage::Role::assistant, QString(),
                                                  {call(QStringLiteral("read"), JSONValue(), JSONValue(long20k))})};
        const QString text = ContextEstimate::messagesForEstimation(messages);
        // The result's pretty form ("x…x" in quotes) is 20002 characters: 12000 are kept.
        const QString capped = JSONValue(long20k).prettyCapped(ContextEstimate::toolValueLimit);
        QVERIFY(capped.endsWith(QStringLiteral("(8002 more characters truncated in view)")));
        QCOMPARE(text, QStringLiteral("assistant: \nread null\n") + capped);
        ContextEstimateCache cache;
        // The 2 extra bytes are the separators after the system prompt and after the conversation;
        // the prompt itself is empty here.
        QCOMPARE(ContextEstimate::conversationEstimateBytes(QString(), messages, cache),
                 ContextEstimate::utf8Length(text) + 2);
        QVERIFY(cache.bytes < 13000);
    }

    // Measuring a long conversation on each keystroke would be wasteful, so the cache keeps the
    // byte count with a signature of what was measured. While the signature matches, just the
    // input's bytes are added.
    void typingReusesTheCachedBytes()
    {
        QList<ChatMessage> messages{message(ChatMessage::Role::user, QStringLiteral("hello there"))};
        ContextEstimateCache cache;
        // Captures messages by reference, so a call made after the list is changed below sees the
        // change.
        const auto inputs = [&](const QString &input) {
            return ContextEstimate::Inputs{.messages = messages, .input = input, .contextTokens = 0,
                                           .llmContextTokens = 32768, .systemPrompt = QString()};
        };
        QCOMPARE(ContextEstimate::estimatedContextTokens(inputs(QString()), cache), 5);
        QVERIFY(cache.signature.has_value());
        const auto signature = cache.signature;
        // A planted figure shows that the conversation is not measured again.
        cache.bytes = 4000;
        // (4000 + 4 + 3) / 4 = 1001, a figure that can come only from the planted bytes; eight
        // typed bytes give 4011 / 4 = 1002.
        QCOMPARE(ContextEstimate::estimatedContextTokens(inputs(QStringLiteral("abcd")), cache), 1001);
        QCOMPARE(ContextEstimate::estimatedContextTokens(inputs(QStringLiteral("abcdefgh")), cache), 1002);
        QCOMPARE(cache.signature, signature);

        // A changed length, a new result or another system prompt measures again.
        messages[0].text += QLatin1Char('!');
        // "user: hello there!" is 18 bytes, 20 with the separators, and (20 + 3) / 4 is 5 again.
        // Had the planted 4000 been reused, the result would be 1000.
        QCOMPARE(ContextEstimate::estimatedContextTokens(inputs(QString()), cache), 5);
        QCOMPARE(cache.bytes, 20);
        cache.bytes = 4000;
        // The copy still carries the signature taken with an empty prompt, so the new prompt alone
        // forces the measurement: 5 + 1 + 18 + 1 = 25.
        ContextEstimateCache same = cache;
        QCOMPARE(ContextEstimate::conversationEstimateBytes(QStringLiteral("other"), messages, same), 25);
        messages[0].tools.append(call(QStringLiteral("t"), JSONValue(), std::nullopt));
        // An answer arriving for an existing call changes neither the message's text nor the
        // number of calls, so the signature has to reflect the result as well.
        const auto withCall = ContextEstimate::signature(QString(), messages);
        messages[0].tools[0].result = JSONValue(true);
        QVERIFY(ContextEstimate::signature(QString(), messages) != withCall);
    }

    void utf8Length_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("abc");
        QTest::newRow("two-byte") << QString::fromUtf8("\xC3\xA9t\xC3\xA9");
        QTest::newRow("three-byte") << QString::fromUtf8("\xE2\x80\xA6");
        QTest::newRow("four-byte") << QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
        // A surrogate without its partner has no valid UTF-8 form. The expected size comes from
        // toUtf8() itself, so the count must agree with whatever that conversion writes in its
        // place.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QLatin1Char('a');
    }

    void utf8Length()
    {
        QFETCH(QString, text);
        QCOMPARE(ContextEstimate::utf8Length(text), text.toUtf8().size());
    }
};

QTEST_GUILESS_MAIN(TestComposerRules)
#include "tst_ComposerRules.moc"
