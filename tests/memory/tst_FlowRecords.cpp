/*
 * Feeds small JSON texts, strings and widths into the Flow helpers and compares the plain values
 * that come back. Most tests are tables: a _data function lists inputs with expected results, and
 * the function of the same name runs once per row. The tests share no state and need no order.
 * Together they fix how wrongly typed or missing fields are replaced, when an editor may save, how
 * width is shared between columns and how long text is cut.
 */
#include "memory/FlowClampedText.h"
#include "memory/FlowEditorModel.h"
#include "memory/FlowRecords.h"
#include "memory/FlowsTableModel.h"

#include "ui/AppFont.h"

#include <QFontMetrics>
#include <QTest>

#include <numeric>

namespace {
// Reads up to the first zero byte, which is why callers can pass constData() of a QByteArray. Text
// that does not decode yields a default JSONValue.
JSONValue parse(const char *json)
{
    return JSONValue::decode(QByteArray(json)).value_or(JSONValue());
}
} // namespace

// Reading Flow objects, the editor's save rule, the table's column
// widths and the line-limited text the cells draw: no backend, no window.
class TestFlowRecords : public QObject
{
    Q_OBJECT

private slots:
    void rowFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasFlowId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("toggled");

        QTest::newRow("complete") << QByteArray(R"({"flow_id":"f1","name":"Deploy","note":"n","enabled":true})")
                                  << true << "Deploy" << "n" << false << false;
        QTest::newRow("disabled") << QByteArray(R"({"flow_id":"f1","name":"Deploy","enabled":false})") << true
                                  << "Deploy" << "\u2014" << true << true;
        QTest::newRow("no name, no enabled") << QByteArray(R"({"flow_id":"f1"})") << true << "Untitled Flow"
                                             << "\u2014" << false << false;
        // The fallbacks differ: an empty name is kept as it is, while an empty note is replaced by
        // the dash like a missing one.
        QTest::newRow("empty name and note") << QByteArray(R"({"flow_id":"f1","name":"","note":""})") << true << ""
                                             << "\u2014" << false << false;
        // The text "false" is not the boolean false, so this Flow is not disabled. The numeric
        // flow_id is not turned into "7"; the row counts as having none.
        QTest::newRow("odd types") << QByteArray(R"({"flow_id":7,"name":3,"note":true,"enabled":"false"})") << false
                                   << "Untitled Flow" << "\u2014" << false << false;
        // A null enabled reads like a missing one: not disabled, so a toggle would switch the Flow
        // off.
        QTest::newRow("enabled null") << QByteArray(R"({"flow_id":"","enabled":null})") << true << "Untitled Flow"
                                      << "\u2014" << false << false;
    }

    // toggledEnabled() is the value a switch would send next, the opposite of the present state. A
    // disabled row gives true; the others give false.
    void rowFields()
    {
        QFETCH(QByteArray, json);
        const FlowRow row = FlowRow::from(parse(json.constData()));
        QFETCH(bool, hasFlowId);
        QCOMPARE(row.hasFlowId, hasFlowId);
        if (hasFlowId)
            QCOMPARE(row.id, parse(json.constData())[QStringLiteral("flow_id")]->string().value());
        else
            QVERIFY(!row.id.isEmpty()); // a random one
        QFETCH(QString, name);
        QCOMPARE(row.name(), name);
        QFETCH(QString, note);
        QCOMPARE(row.noteText(), note);
        QFETCH(bool, disabled);
        QCOMPARE(row.isDisabled(), disabled);
        QFETCH(bool, toggled);
        QCOMPARE(row.toggledEnabled(), toggled);
    }

    // The same object read twice gives two different ids, so an id made up here cannot be used to
    // find the row again after another read. It has the 36 characters of a UUID without braces, in
    // upper case.
    void rowsWithoutFlowIdGetFreshIds()
    {
        const JSONValue flow = parse(R"({"name":"x"})");
        const FlowRow a = FlowRow::from(flow);
        const FlowRow b = FlowRow::from(flow);
        QVERIFY(!a.hasFlowId);
        QVERIFY(a.id != b.id);
        QCOMPARE(a.id.size(), 36);
        QCOMPARE(a.id, a.id.toUpper());
    }

    // A fraction is cut, not rounded: 2.9 becomes 2. A number held as text is unreadable, just
    // like a missing field or a value that is no object.
    void versionNumbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("number");
        QTest::newRow("integer") << QByteArray(R"({"version":3})") << true << qint64(3);
        QTest::newRow("fraction") << QByteArray(R"({"version":2.9})") << true << qint64(2);
        QTest::newRow("string") << QByteArray(R"({"version":"3"})") << false << qint64(0);
        QTest::newRow("missing") << QByteArray(R"({})") << false << qint64(0);
        QTest::newRow("not an object") << QByteArray(R"([1])") << false << qint64(0);
    }

    // version() tells an unreadable version apart by returning nothing, while versionNumber()
    // folds that case into 0. Code that must not act on a guessed number needs the first one.
    void versionNumbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(qint64, number);
        const JSONValue value = parse(json.constData());
        QCOMPARE(FlowFields::version(value).has_value(), readable);
        QCOMPARE(FlowFields::versionNumber(value), number);
    }

    void editorNeedsNamePurposeAndProcedure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("all present") << "a" << "b" << "c" << true;
        QTest::newRow("blank name") << " \n\t" << "b" << "c" << false;
        QTest::newRow("blank purpose") << "a" << "  " << "c" << false;
        QTest::newRow("blank procedure") << "a" << "b" << "\n\n" << false;
        // White space around a single visible character does not make a field blank.
        QTest::newRow("one character each") << " a" << "b " << "\nc" << true;
    }

    void editorNeedsNamePurposeAndProcedure()
    {
        QFETCH(QString, name);
        QFETCH(QString, purpose);
        QFETCH(QString, procedure);
        // The context is empty and no Flow is given, so canSave() is shown to depend on the three
        // texts alone, not on a client. It is false until they are set.
        FlowEditorModel model(FlowsContext{}, std::nullopt);
        QVERIFY(!model.canSave());
        model.setName(name);
        model.setPurpose(purpose);
        model.setProcedure(procedure);
        QTEST(model.canSave(), "canSave");
    }

    // The minimums add up to 800 and the ideals to 1110. Between them each column grows by the
    // same share of its own gap: 955 is 155 of 310 above the minimums, half the way, so the first
    // column gets 150 + 40 / 2 = 170. Above 1110 the ideals scale in proportion, so 2220 doubles
    // them.
    void columnWidths_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("narrower than the minimums") << 500 << QList<int>{150, 220, 250, 180};
        QTest::newRow("the minimums") << 800 << QList<int>{150, 220, 250, 180};
        QTest::newRow("halfway") << 955 << QList<int>{170, 260, 305, 220};
        QTest::newRow("the ideals") << 1110 << QList<int>{190, 300, 360, 260};
        QTest::newRow("wider") << 2220 << QList<int>{380, 600, 720, 520};
    }

    void columnWidths()
    {
        QFETCH(int, available);
        QFETCH(QList<int>, widths);
        const auto got = FlowsTableModel::columnWidths(available);
        QCOMPARE(QList<int>(got.begin(), got.end()), widths);
        // From 800 upwards the widths must fill the available space exactly, with no pixel lost to
        // rounding. Below that the minimums hold and the columns are wider than the space.
        if (available >= 800)
            QCOMPARE(std::accumulate(got.begin(), got.end(), 0), available);
    }

    void clampedLines()
    {
        const QFont font = AppFont::style(AppFont::TextStyle::Body);
        const QFontMetrics metrics(font);
        // The width is measured from the font in use, so about three words fit on a line whatever
        // font the platform supplies.
        const int width = metrics.horizontalAdvance(QStringLiteral("word word word")) + 2;
        const QString text = QStringLiteral("word word word word word word word word word word");

        // A limit of 0 means no limit. The full wrap must have at least three lines, or the limit
        // of 2 below would cut nothing.
        const QStringList all = FlowClampedText::lines(text, font, width, 0);
        QVERIFY(all.size() >= 3);
        const QStringList two = FlowClampedText::lines(text, font, width, 2);
        QCOMPARE(two.size(), 2);
        // The limit leaves earlier lines as they were wrapped. The last allowed line alone
        // changes, and it must still fit the width with its ellipsis.
        QCOMPARE(two.first(), all.first());
        QVERIFY2(two.last().endsWith(FlowClampedText::ellipsis), qPrintable(two.last()));
        for (const QString &line : two)
            QVERIFY(metrics.horizontalAdvance(line) <= width);

        // Line breaks count as lines; a cut after a short line still shows the cut.
        const QStringList broken = FlowClampedText::lines(QStringLiteral("a\nb\nc"), font, 400, 2);
        QCOMPARE(broken, (QStringList{QStringLiteral("a"), QStringLiteral("b\u2026")}));
        // A carriage return with line feed is one break. Counted as two it would give an empty
        // second line and cut off the b.
        QCOMPARE(FlowClampedText::lines(QStringLiteral("a\r\nb"), font, 400, 2),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(FlowClampedText::lines(QStringLiteral("short"), font, 400, 3), QStringList{QStringLiteral("short")});
        // No text gives no lines at all, not one empty line.
        QCOMPARE(FlowClampedText::lines(QString(), font, 400, 3), QStringList());
        // The height follows the lines shown, not those in the text: five lines under a limit of 4
        // take four line spacings.
        QCOMPARE(FlowClampedText::height(QStringLiteral("a\nb\nc\nd\ne"), font, 400, 4), 4 * metrics.lineSpacing());
    }
};

QTEST_MAIN(TestFlowRecords)
#include "tst_FlowRecords.moc"
