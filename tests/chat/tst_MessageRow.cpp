/*
 * Builds chat messages in memory, puts them into real widgets and checks the texts, geometry,
 * pixels and accessibility reports that come out. Small factories make messages and tool calls;
 * show() gives a row a window of its own, and tests then change the message and hand it back
 * through setMessage(). Layout, exposure, focus and deferred deletion need events to be processed,
 * so steps that depend on them wait or send the posted events by hand. Accessibility events go
 * through one static handler into a static list, cleared before the step under test. A function
 * ending in _data supplies the rows for the test it is named after.
 */
#include "chat/ChatMarkdown.h"
#include "chat/ContextMeterView.h"
#include "chat/FittedTextView.h"
#include "chat/GenerationMetricsView.h"
#include "chat/LongMessageText.h"
#include "chat/MessageRow.h"
#include "chat/ToolChip.h"
#include "chat/ToolChipColumn.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QFontMetrics>
#include <QLocale>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

// Message rows, tool chips, the metrics line and the context meter, on the
// offscreen platform.
class TestMessageRow : public QObject
{
    Q_OBJECT

private:
    // The decoded value is dereferenced without a check, so text must be valid JSON. The tests
    // pass literals or JSON they put together themselves.
    static JSONValue json(const char *text)
    {
        return *JSONValue::decode(QByteArrayView(text));
    }

    // Without a result the call counts as running; a result that is an object with an error member
    // makes it failed. The id is left as ToolCall sets it, and toolChipsFollowCallsByID() relies
    // on two calls made here having different ids.
    static ToolCall call(const QString &name, const std::optional<JSONValue> &result = std::nullopt)
    {
        ToolCall tool;
        tool.name = name;
        tool.arguments = json(R"({"content":"The shed key is under the pot."})");
        tool.result = result;
        return tool;
    }

    // A pending message is a reply still being written: with an empty text, an assistant row then
    // shows the thinking placeholder. With pending left false the same row shows its avatar alone.
    static ChatMessage message(ChatMessage::Role role, const QString &text, bool pending = false)
    {
        ChatMessage m;
        m.role = role;
        m.text = text;
        m.pending = pending;
        return m;
    }

    // The figures exercise rounding and grouping: 7.456 is shown as 7.46s, 41.66 as ~41.7 with the
    // tilde coming from rateEstimated, and 12345 as 12,345. The total is the sum of the other two
    // counts, 12000 + 345.
    static MessageMetrics metrics()
    {
        MessageMetrics m;
        m.elapsedSeconds = 7.456;
        m.tokensPerSecond = 41.66;
        m.rateEstimated = true;
        m.totalTokens = 12345;
        m.inputTokens = 12000;
        m.outputTokens = 345;
        return m;
    }

    // A row shown in a window of the given width.
    struct Shown
    {
        // Owns the row as well, through Qt's parent link. The plain pointer below is valid just as
        // long as this window lives, so a test keeps its Shown for as long as it uses the row.
        std::unique_ptr<QWidget> window;
        MessageRow *row = nullptr;
    };
    // An empty onEdit gives a user row without a pencil. The function returns right after show(),
    // so a test that needs the window exposed or its geometry settled has to wait for that itself.
    static Shown show(const ChatMessage &m, std::function<void()> onEdit = {}, int width = 800)
    {
        Shown shown;
        shown.window = std::make_unique<QWidget>();
        paintCanvas(shown.window.get());
        auto *layout = new QVBoxLayout(shown.window.get());
        shown.row = new MessageRow(m, std::move(onEdit), shown.window.get());
        layout->addWidget(shown.row);
        // The stretch takes up the height the row does not need. Without it the layout could pull
        // the row out to the full 600 pixels of the window, and geometry checks would measure
        // that.
        layout->addStretch(1);
        shown.window->resize(width, 600);
        shown.window->show();
        return shown;
    }

    // What assistive technology is told of the chips of one column.
    struct Heard
    {
        QAccessible::Event type;
        int index; // the chip's, or -1 for the column itself
        QString name;
    };
    // Static because an accessibility update handler is a plain function pointer and carries no
    // object along. The QPointer turns null when the column is destroyed, and listen() then
    // ignores whatever follows.
    static inline QPointer<QObject> s_listenedColumn;
    static inline QList<Heard> s_heard;
    // Files an event under the index of the chip it concerns. A closed chip has no widget, so its
    // event is recognised by the parent of its interface being the column, not by the event's
    // object.
    static void listen(QAccessibleEvent *event)
    {
        // Events of other widgets are left alone (some come from destructors).
        if (!s_listenedColumn || (event->object() && event->object() != s_listenedColumn))
            return;
        // Comes after the check of the object, because this call looks up, and where needed
        // creates, the interface of that object. For a widget already in its destructor that would
        // be too late.
        QAccessibleInterface *target = event->accessibleInterface();
        if (!target)
            return;
        if (target->object() == s_listenedColumn) {
            // The name is read while the event is being handled, so the list keeps what a reader
            // would have been told at that moment, even if the name changes afterwards.
            s_heard.append({event->type(), -1, target->text(QAccessible::Name)});
            return;
        }
        QAccessibleInterface *parent = target->parent();
        if (parent && parent->object() == s_listenedColumn)
            s_heard.append({event->type(), parent->indexOfChild(target), target->text(QAccessible::Name)});
    }
    // Listens to the column's events while it lives, with accessibility on
    // as a screen reader would turn it on (Qt tells nothing otherwise).
    struct Listening
    {
        // The handler that was in place is kept for the destructor. The column is set and the list
        // emptied before accessibility is switched on, so whatever is sent from then on is filed
        // against the right column. Use one Listening at a time: column and list are shared, and
        // the destructor sets the column to null instead of to an earlier one.
        explicit Listening(QObject *column) : previous(QAccessible::installUpdateHandler(&listen))
        {
            s_listenedColumn = column;
            s_heard.clear();
            platform()->setActive(true);
        }
        // Tests declare their Listening after their Shown, so it is destroyed first and the
        // handler is out of place before the window takes its widgets down.
        ~Listening()
        {
            platform()->setActive(false);
            QAccessible::installUpdateHandler(previous);
            s_listenedColumn = nullptr;
        }
        // Reaches the platform plugin through Qt's private headers, which the test therefore needs
        // to build. The caller uses the pointer directly, so the platform has to offer
        // accessibility support.
        static QPlatformAccessibility *platform()
        {
            return QGuiApplicationPrivate::platformIntegration()->accessibility();
        }
        QAccessible::UpdateHandler previous;
    };
    // Searches all that was gathered since the list was last cleared, whatever the order. Left
    // out, name is a null string and matches any chip name, which the checks that nothing was told
    // rely on.
    static bool heard(QAccessible::Event type, int index, const QString &name = {})
    {
        return std::any_of(s_heard.cbegin(), s_heard.cend(), [&](const Heard &h) {
            return h.type == type && h.index == index && (name.isNull() || h.name == name);
        });
    }

    // Asks as a screen reader would. The widget focus stays on the column whichever chip has the
    // ring, so it could not tell the chips apart. Without an interface or a focused chip the
    // answer is a null string.
    static QString focusedChipName(ToolChipColumn *calls)
    {
        QAccessibleInterface *column = QAccessible::queryAccessibleInterface(calls);
        QAccessibleInterface *chip = column ? column->focusChild() : nullptr;
        return chip ? chip->text(QAccessible::Name) : QString();
    }

    // Calls of every status, in turn: failed, finished, running, ended.
    static ChatMessage mixedCalls(int count)
    {
        ChatMessage m = message(ChatMessage::Role::assistant, QStringLiteral("Done."));
        for (int i = 0; i < count; ++i) {
            ToolCall tool = call(QStringLiteral("tool_%1").arg(i));
            // Four calls make one round, so index 4 is failed again and a count of 7 ends with a
            // running call at index 6. Tests pick calls by these positions, such as 1 for a
            // finished call and 2 for a running one.
            switch (i % 4) {
            case 0:
                tool.result = json(R"({"error":"The stack is read-only."})");
                break;
            case 1:
                tool.result = json(R"({"ok":true})");
                break;
            case 2:
                break;
            default:
                tool.endedWithoutResult = true;
            }
            m.tools.append(tool);
        }
        return m;
    }

    // Asks for activation without waiting for it. Keyboard focus needs an active window, so
    // callers follow up with qWaitForWindowActive() before they send keys.
    static Shown showActive(const ChatMessage &m)
    {
        Shown shown = show(m);
        shown.window->activateWindow();
        return shown;
    }

private slots:
    // Runs once, before the tests. The fixed default locale keeps expected texts with grouped
    // digits, such as 12,345, independent of the machine's settings. Fonts and theme are in place
    // before the first widget measures a text.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        AppFont::registerFonts();
        AppTheme::applyToApplication();
    }

    // ---- pure rules ----

    void formatDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("shown");
        // The format is picked from the value before it is rounded: two decimals below 10 seconds,
        // one below 60, minutes from there on. So 9.999 keeps its two decimals and reads 10.00s,
        // and 59.96 reads 60.0s, not 1m 0.0s.
        QTest::newRow("7.456") << 7.456 << "7.46s";
        QTest::newRow("9.999") << 9.999 << "10.00s";
        QTest::newRow("42.31") << 42.31 << "42.3s";
        QTest::newRow("59.96") << 59.96 << "60.0s";
        QTest::newRow("60") << 60.0 << "1m 0.0s";
        QTest::newRow("125.4") << 125.4 << "2m 5.4s";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "—";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "—";
        QTest::newRow("1e30") << 1e30 << "—";
        // Minutes are not carried over into hours: 3600.5 seconds are 60 full minutes and 0.5
        // seconds.
        QTest::newRow("an hour") << 3600.5 << "60m 0.5s";
        // 5.6e20 / 60 is about 9.33e18 minutes, a little more than the 9.22e18 a signed 64-bit
        // number can hold, so the dash takes the place of a conversion that would overflow.
        QTest::newRow("minutes past 64 bits") << 5.6e20 << "—";
    }

    void formatDuration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, shown);
        QCOMPARE(GenerationMetricsView::formatDuration(seconds), shown);
    }

    void compact_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("shown");
        // Numbers are shortened from 10000 on, so the four digits of 9999 are still written out.
        QTest::newRow("9999") << qint64(9999) << "9999";
        QTest::newRow("10000") << qint64(10000) << "10.0k";
        QTest::newRow("128000") << qint64(128000) << "128.0k";
        // The unit is chosen before rounding, as with durations: 999999 is below a million, so it
        // is divided by 1000 and 999.999 rounds up to 1000.0k.
        QTest::newRow("999999") << qint64(999999) << "1000.0k";
        QTest::newRow("1000000") << qint64(1000000) << "1.0M";
        // Shortening goes by the value and not by its magnitude, so a negative count is written
        // out however large it is.
        QTest::newRow("negative") << qint64(-20000) << "-20000";
        QTest::newRow("zero") << qint64(0) << "0";
    }

    void compact()
    {
        QFETCH(qint64, n);
        QFETCH(QString, shown);
        QCOMPARE(ContextMeterView::compact(n), shown);
    }

    void meterColours_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QColor>("label");
        QTest::addColumn<QColor>("bar");
        QTest::addColumn<double>("fraction");
        // A limit of 0 must not lead to a division: the fraction is 0 and the colours are the calm
        // ones, even when something has been used.
        QTest::newRow("0 of 0") << qint64(0) << qint64(0) << AppTheme::tertiaryText() << AppTheme::accent() << 0.0;
        QTest::newRow("used of 0") << qint64(50) << qint64(0) << AppTheme::tertiaryText() << AppTheme::accent() << 0.0;
        QTest::newRow("74 %") << qint64(74) << qint64(100) << AppTheme::tertiaryText() << AppTheme::accent() << 0.74;
        // The colours change at exactly 75 and 90 percent, so each threshold has a row on it and a
        // row one percent below. Under 75 percent label and bar have different colours; from there
        // on they share one.
        QTest::newRow("75 %") << qint64(75) << qint64(100) << AppTheme::systemOrange() << AppTheme::systemOrange() << 0.75;
        QTest::newRow("89 %") << qint64(89) << qint64(100) << AppTheme::systemOrange() << AppTheme::systemOrange() << 0.89;
        QTest::newRow("90 %") << qint64(90) << qint64(100) << AppTheme::systemRed() << AppTheme::systemRed() << 0.9;
        // The fraction is kept between 0 and 1 for the bar: 150 of 100 gives 1.0, and the -5 of
        // the next row gives 0.0.
        QTest::newRow("over the limit") << qint64(150) << qint64(100) << AppTheme::systemRed() << AppTheme::systemRed() << 1.0;
        QTest::newRow("negative") << qint64(-5) << qint64(100) << AppTheme::tertiaryText() << AppTheme::accent() << 0.0;
    }

    void meterColours()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(QColor, label);
        QFETCH(QColor, bar);
        QFETCH(double, fraction);
        QCOMPARE(ContextMeterView::labelColor(used, limit), label);
        QCOMPARE(ContextMeterView::barTint(used, limit), bar);
        // For doubles QCOMPARE allows a tiny relative difference, so 0.74 need not match to the
        // last bit. Where 0.0 is expected the result has to be exactly zero.
        QCOMPARE(ContextMeterView::fraction(used, limit), fraction);
    }

    void meterTexts()
    {
        ContextMeterView meter;
        meter.setUsage(150, 100);
        QCOMPARE(meter.labelText(), QStringLiteral("150 / 100")); // the label keeps both numbers
        // The label shortens both numbers, 32768 to 32.8k, while assistive technology gets the
        // exact counts.
        meter.setUsage(12345, 32768);
        QCOMPARE(meter.labelText(), QStringLiteral("12.3k / 32.8k"));
        QCOMPARE(meter.accessibleValue(), QStringLiteral("12345 of 32768 tokens"));
        QCOMPARE(meter.accessibleDescription(), meter.accessibleValue());
        QCOMPARE(meter.accessibleName(), QStringLiteral("Chat context usage"));
        // Compares the opening sentence alone, so the rest of the tooltip can change without
        // touching this test.
        QVERIFY(meter.toolTip().startsWith(QStringLiteral("Estimated chat context usage.")));
        QCOMPARE(meter.sizeHint().width(), 102);
    }

    void metricsTexts()
    {
        MessageMetrics m = metrics();
        QCOMPARE(GenerationMetricsView::speedText(m), QStringLiteral("~41.7 tok/s"));
        m.rateEstimated = false;
        // A whole rate still gets its one decimal, and without the estimate flag the tilde is
        // gone.
        m.tokensPerSecond = 12;
        QCOMPARE(GenerationMetricsView::speedText(m), QStringLiteral("12.0 tok/s"));
        QCOMPARE(GenerationMetricsView::totalText(m), QStringLiteral("12,345 tokens"));
        QCOMPARE(GenerationMetricsView::inputOutputText(m), QStringLiteral("in 12,000 · out 345"));
    }

    void metricsArrangement()
    {
        GenerationMetricsView view(metrics());
        QCOMPARE(view.shownTexts(),
                 (QStringList{"~41.7 tok/s", "7.46s", "12,345 tokens", "in 12,000 · out 345"}));
        // The hint is the width at which everything fits in one row. Taking the widths from it
        // keeps the test independent of the font the machine picks.
        const int full = view.sizeHint().width();
        QCOMPARE(view.arrangementFor(full), GenerationMetricsView::Arrangement::Row);
        QCOMPARE(view.arrangementFor(full - 20), GenerationMetricsView::Arrangement::Column);
        QCOMPARE(view.arrangementFor(60), GenerationMetricsView::Arrangement::Stacked);
        // Each narrower arrangement has to be higher than the one before. This also ties
        // heightForWidth() to arrangementFor(): if the two chose differently for a width, a layout
        // would reserve the wrong height.
        QVERIFY(view.heightForWidth(full - 20) > view.heightForWidth(full));
        QVERIFY(view.heightForWidth(60) > view.heightForWidth(full - 20));
    }

    void toolStatus_data()
    {
        QTest::addColumn<std::optional<JSONValue>>("result");
        QTest::addColumn<int>("status");
        QTest::newRow("no result") << std::optional<JSONValue>() << int(ToolChip::Status::Running);
        QTest::newRow("string error") << std::optional(json(R"({"error":"disk full"})")) << int(ToolChip::Status::Failed);
        // The presence of the error member decides, not its value, so null and objects count as
        // failures just as strings do.
        QTest::newRow("null error") << std::optional(json(R"({"error":null})")) << int(ToolChip::Status::Failed);
        QTest::newRow("object error") << std::optional(json(R"({"error":{"code":3}})")) << int(ToolChip::Status::Failed);
        QTest::newRow("no error member") << std::optional(json(R"({"ok":true})")) << int(ToolChip::Status::Succeeded);
        QTest::newRow("empty object") << std::optional(json("{}")) << int(ToolChip::Status::Succeeded);
        // The member can be there only in an object. A plain string is an ordinary result, even if
        // it reads "error".
        QTest::newRow("bare string") << std::optional(json(R"("error")")) << int(ToolChip::Status::Succeeded);
        // A JSON null is a result that has arrived, unlike the empty optional in the first row, so
        // the call is finished and no longer running.
        QTest::newRow("null") << std::optional(JSONValue()) << int(ToolChip::Status::Succeeded);
    }

    void toolStatus()
    {
        QFETCH(std::optional<JSONValue>, result);
        QFETCH(int, status);
        QCOMPARE(int(ToolChip::statusFor(call(QStringLiteral("add_memory"), result))), status);
    }

    // ---- views ----

    // A call whose turn ended without its result stops turning and says so.
    void toolChipEndedWithoutResult()
    {
        ToolCall tool = call(QStringLiteral("search"));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // A child of the window on the stack, so it is deleted along with it and needs no delete
        // of its own.
        auto *chip = new ToolChip(tool, &window);
        layout->addWidget(chip);
        window.resize(600, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(chip->isSpinning());
        // The result stays empty; this flag alone takes the chip from Running to Ended.
        tool.endedWithoutResult = true;
        chip->setCall(tool);
        QCOMPARE(chip->status(), ToolChip::Status::Ended);
        QVERIFY(!chip->isSpinning());
        QCOMPARE(chip->label().status, ToolChip::Status::Ended);
        QCOMPARE(ToolChip::statusMark(chip->label().status).first, QStringLiteral("minus.circle"));
        // The accessible name joins the tool's name and its state, so a call that ended this way
        // is told of in words as well as by its mark.
        QCOMPARE(chip->header()->accessibleName(), QStringLiteral("search, ended without result"));
    }

    // Takes one chip from closed and running, through opened by mouse and given a result, to
    // closed by the keyboard. Its code boxes are made on opening, and the one for the result needs
    // a result as well.
    void toolChipOpensAndFollowsItsResult()
    {
        ToolCall tool = call(QStringLiteral("add_memory"));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *chip = new ToolChip(tool, &window);
        layout->addWidget(chip);
        layout->addStretch(1);
        window.resize(600, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(chip->label().name, QStringLiteral("add_memory"));
        QVERIFY(chip->isSpinning());
        QCOMPARE(chip->label().status, ToolChip::Status::Running);
        QVERIFY(!chip->isOpen());
        QCOMPARE(ToolChip::disclosureSymbol(chip->label().open), QStringLiteral("chevron.right"));
        QVERIFY(!chip->argumentsView());

        QTest::mouseClick(chip->header(), Qt::LeftButton);
        QVERIFY(chip->isOpen());
        QCOMPARE(ToolChip::disclosureSymbol(chip->label().open), QStringLiteral("chevron.down"));
        QVERIFY(chip->argumentsView());
        // The box holds the pretty-printed arguments cut at 12000 characters, a limit these short
        // ones stay far below. codeBoxesAreCappedAndCut() goes past it.
        QCOMPARE(chip->argumentsView()->shownText(), tool.arguments.prettyCapped(12000));
        QVERIFY(!chip->resultView());

        tool.result = json(R"({"error":"The stack is read-only."})");
        // The call is the same one with a result added, so the chip takes it in place: it stays
        // open, stops turning and gains its second box.
        chip->setCall(tool);
        QVERIFY(chip->isOpen());
        QVERIFY(!chip->isSpinning());
        QCOMPARE(chip->label().status, ToolChip::Status::Failed);
        QCOMPARE(ToolChip::statusMark(chip->label().status),
                 std::make_pair(QStringLiteral("xmark.circle.fill"), AppTheme::systemRed()));
        QVERIFY(chip->resultView());
        QVERIFY(chip->resultView()->shownText().contains(QStringLiteral("read-only")));

        QTest::keyClick(chip->header(), Qt::Key_Space);
        QVERIFY(!chip->isOpen());
        // The box can outlast the closing for a while, so its removal is awaited and not checked
        // at once.
        QTRY_VERIFY(!chip->argumentsView());
    }

    void codeBoxesAreCappedAndCut()
    {
        ToolCall tool = call(QStringLiteral("get_episodes"), json(R"({"ok":true})"));
        // Written as JSON the string gains its two quotes, which makes 20002 characters. 12000 of
        // them are shown and the remaining 8002 are reported as cut.
        tool.arguments = JSONValue(QString(20000, QLatin1Char('x')));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *chip = new ToolChip(tool, &window);
        layout->addWidget(chip);
        window.resize(600, 700);
        window.show();
        chip->setOpen(true);
        QTRY_VERIFY(chip->argumentsView() && chip->argumentsView()->isVisible());
        const QString shown = chip->argumentsView()->shownText();
        QVERIFY(shown.endsWith(QStringLiteral("\n… (8002 more characters truncated in view)")));
        // Together with the next check this pins the height to the cap, with one pixel of
        // tolerance below it. The layout may need several rounds of events to get there, hence the
        // wait.
        QTRY_VERIFY(chip->argumentsView()->height() <= ToolChip::codeBoxMaximumHeight);
        QVERIFY(chip->argumentsView()->height() >= ToolChip::codeBoxMaximumHeight - 1);
        QCOMPARE(ToolChip::statusMark(chip->label().status),
                 std::make_pair(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen()));
        // A result of twice as many pretty-printed lines as the cap holds in
        // the box's own font, so it scrolls whatever font the machine picks.
        const int capLines = ToolChip::codeBoxMaximumHeight / QFontMetrics(chip->argumentsView()->font()).lineSpacing();
        // If the cap held 20 lines, this would write 50 fields, field0 to field49. The comma goes
        // in front of a field and is left out for the first, which keeps the text valid for
        // json().
        QByteArray fields;
        for (int i = 0; i < 2 * capLines + 10; ++i)
            fields += (i ? "," : "") + QByteArray("\"field") + QByteArray::number(i) + "\":" + QByteArray::number(i);
        tool.result = json(("{\"episode\":{" + fields + "}}").constData());
        chip->setCall(tool);
        QTRY_VERIFY(chip->resultView()->verticalScrollBar()->maximum() > 0);
        QCOMPARE(chip->resultView()->verticalScrollBar()->value(), 0); // a capped box starts at the top
        QVERIFY(chip->argumentsView()->isReadOnly());
    }

    // The message carries a tool call and metrics, both of which an assistant row would show. A
    // user row has to leave them out and not even create their views.
    void userRow()
    {
        // Declared before the row is shown, so the counter outlives the row whose callback writes
        // to it by reference.
        int edits = 0;
        ChatMessage m = message(ChatMessage::Role::user, QStringLiteral("Remember the **shed** key"));
        m.tools.append(call(QStringLiteral("add_memory")));
        m.metrics = metrics();
        Shown shown = show(m, [&] { ++edits; });
        MessageRow *row = shown.row;
        QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
        QVERIFY(row->editButton());
        QCOMPARE(row->editButton()->toolTip(), QStringLiteral("Edit and regenerate from here"));
        QCOMPARE(row->editButton()->accessibleName(), QStringLiteral("Edit message and regenerate"));
        QTest::mouseClick(row->editButton(), Qt::LeftButton);
        QCOMPARE(edits, 1);
        // The shown text is what remains once the markup is parsed: the asterisks are gone and the
        // word between them stays.
        QCOMPARE(row->textView()->shownText(), QStringLiteral("Remember the shed key"));
        // Neither tools nor metrics on the user's side; the bubble sits on the right.
        QVERIFY(!row->toolCalls());
        QVERIFY(!row->metricsView());
        QVERIFY(!row->avatar());
        // right() is the last pixel inside a rectangle, so a bubble flush with the edge has
        // width() - 1 there. One pixel more is tolerated.
        QTRY_VERIFY(row->bubble()->geometry().right() >= row->width() - 2);
        // The window is 800 wide; a short text has to give a bubble that fits the text, not one
        // that spans the row.
        QVERIFY(row->bubble()->width() < 400);

        // A long text: at most 640 across with the pencil.
        m.text = QString(3000, QLatin1Char('w')).replace(QRegularExpression(QStringLiteral("w{12}")),
                                                         QStringLiteral("word words "));
        // The 3000 letters have become 250 times the 11 characters of "word words ", 2750 in all.
        // The spaces give the text places to wrap, and its length pushes the bubble to its
        // greatest width.
        row->setMessage(m);
        QTRY_VERIFY(row->bubble()->width() > 500);
        // Measured from the left edge of the pencil to the right edge of the bubble, so the limit
        // covers both and the gap between them. The + 1 is there because right() is inclusive.
        QVERIFY(row->bubble()->geometry().right() - row->editButton()->geometry().left() + 1 <= 640);

        // This row gets no callback, so there is nothing a pencil could start and none is made.
        Shown plain = show(message(ChatMessage::Role::user, QStringLiteral("No pencil")));
        QVERIFY(!plain.row->editButton());
    }

    // Takes one reply through its stages: calls without text, a first text, a further call that
    // empties the text, and the finished text with its metrics. One row and one column serve
    // throughout, because setMessage() updates them in place.
    void assistantRowBodies()
    {
        ChatMessage m = message(ChatMessage::Role::assistant, QString(), true);
        m.tools = {call(QStringLiteral("add_memory")), call(QStringLiteral("get_episodes"))};
        Shown shown = show(m);
        MessageRow *row = shown.row;
        QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
        QVERIFY(row->avatar()->isVisible());
        ToolChipColumn *calls = row->toolCalls();
        QCOMPARE(calls->count(), 2);
        QVERIFY(calls->isVisible());
        QVERIFY(row->thinkingPlaceholder());
        QVERIFY(!row->textView());
        QTRY_VERIFY(calls->geometry().bottom() < row->thinkingPlaceholder()->geometry().top());
        // Two closed chips and the one space between them; nothing is added above or below.
        QTRY_COMPARE(calls->height(), 2 * ToolChip::closedHeight() + ToolChipColumn::spacing);

        // The first chip opened stays open as the message changes.
        calls->setOpen(0, true);
        // Compared by address after the next setMessage(). The same widget has to carry on, which
        // a new chip that merely happened to be open would not satisfy.
        ToolChip *first = calls->openChip(0);
        QVERIFY(first);
        m.tools[0].result = json(R"({"ok":true})");
        m.text = QStringLiteral("Saved.");
        row->setMessage(m);
        QCOMPARE(calls->openChip(0), first);
        QVERIFY(first->isOpen());
        QCOMPARE(first->status(), ToolChip::Status::Succeeded);
        QVERIFY(!row->thinkingPlaceholder());
        QVERIFY(row->textView());
        QCOMPARE(row->textView()->shownText(), QStringLiteral("Saved."));
        QVERIFY(row->textView()->keepsStrips()); // a growing reply
        const int renders = row->textView()->renderCount();
        row->setMessage(m); // nothing changed: no new render
        QCOMPARE(row->textView()->renderCount(), renders);

        // A tool call empties the text: the placeholder is back under the new chip.
        m.tools.append(call(QStringLiteral("search")));
        // The placeholder follows from the present state, pending and without text, so it returns
        // even though this reply has already shown a text.
        m.text.clear();
        row->setMessage(m);
        QCOMPARE(calls->count(), 3);
        QTRY_VERIFY(calls->geometry().bottom() < row->thinkingPlaceholder()->geometry().top());
        QVERIFY(row->thinkingPlaceholder());

        // Finished: the text, then the metrics.
        m.text = QStringLiteral("All **done**.");
        m.pending = false;
        m.metrics = metrics();
        row->setMessage(m);
        QVERIFY(!row->thinkingPlaceholder());
        QCOMPARE(row->textView()->shownText(), QStringLiteral("All done."));
        QVERIFY(!row->textView()->keepsStrips()); // drawn straight from now on
        // Strips are pictures kept to redraw a growing text cheaply. A finished reply must not go
        // on holding them.
        QCOMPARE(row->textView()->cachedTiles(), 0);
        QVERIFY(row->metricsView());
        QTRY_VERIFY(row->metricsView()->geometry().top() > row->textView()->geometry().bottom());
        QCOMPARE(row->metricsView()->shownTexts().first(), QStringLiteral("~41.7 tok/s"));
    }

    // Chips follow the message's calls by id: a kept open call keeps its
    // open chip, a call gone takes its chip along, and the column shows the
    // chips in the calls' order.
    void toolChipsFollowCallsByID()
    {
        ChatMessage m = message(ChatMessage::Role::assistant, QString(), true);
        for (int i = 0; i < 5; ++i)
            m.tools.append(call(QStringLiteral("tool_%1").arg(i)));
        Shown shown = show(m);
        ToolChipColumn *calls = shown.row->toolCalls();
        QCOMPARE(calls->count(), 5);
        calls->setOpen(2, true);
        calls->setOpen(3, true);
        // These are QPointers because the test has to see whether a chip was really deleted, not
        // just that the column no longer hands it out.
        const QPointer<ToolChip> kept(calls->openChip(2));
        const QPointer<ToolChip> gone(calls->openChip(3));
        QVERIFY(kept && gone);

        // The calls taken over keep their ids. tool_2 stays at index 2 while its neighbours
        // change, tool_4 and tool_0 move to the front, tool_1 and tool_3 leave, and the last call
        // is new.
        m.tools = {m.tools.at(4), m.tools.at(0), m.tools.at(2), call(QStringLiteral("later"))};
        shown.row->setMessage(m);
        QCOMPARE(calls->count(), 4);
        QStringList names;
        for (const ToolCall &tool : calls->calls())
            names << tool.name;
        QCOMPARE(names, QStringList({QStringLiteral("tool_4"), QStringLiteral("tool_0"), QStringLiteral("tool_2"),
                                     QStringLiteral("later")}));
        QCOMPARE(calls->openChip(2), kept.data());
        QCOMPARE(kept->call().name, QStringLiteral("tool_2"));
        // Index 3 was open before and now belongs to a new call, which starts closed. Being open
        // goes with the id and not with the position.
        QVERIFY(!calls->isOpen(0) && !calls->isOpen(1) && !calls->isOpen(3));
        QCOMPARE(calls->openCallIds(), QSet<QUuid>({m.tools.at(2).id}));
        // A removed chip is deleted by a posted event, and no event loop has run since. Sending
        // those events by hand makes the deletion happen before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!gone);
        // The open chip lies over its own slot, under the closed ones above it.
        QTRY_COMPARE(kept->geometry(), calls->chipRect(2));
        QVERIFY(calls->chipRect(1).bottom() < kept->geometry().top());
        QVERIFY(kept->geometry().bottom() < calls->chipRect(3).top());

        // Thousands of calls, then a result for each: every chip follows its
        // call, and only the open one is a widget.
        m.tools.clear();
        for (int i = 0; i < 3000; ++i)
            m.tools.append(call(QStringLiteral("many_%1").arg(i)));
        shown.row->setMessage(m);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!kept); // its call left
        calls->setOpen(1234, true);
        // The results go into the calls already in the message, so their ids stay and the chip
        // opened at 1234 is updated, not replaced.
        for (ToolCall &tool : m.tools)
            tool.result = json(R"({"ok":true})");
        shown.row->setMessage(m);
        QCOMPARE(calls->count(), 3000);
        QCOMPARE(calls->calls().at(1234).name, QStringLiteral("many_1234"));
        QVERIFY(std::all_of(calls->calls().cbegin(), calls->calls().cend(), [](const ToolCall &tool) {
            return ToolChip::statusFor(tool) == ToolChip::Status::Succeeded;
        }));
        QCOMPARE(calls->openChip(1234)->status(), ToolChip::Status::Succeeded);
        // The column draws closed chips itself, so 3000 calls cost a single child widget, the chip
        // that is open.
        QCOMPARE(calls->findChildren<ToolChip *>().size(), 1);
    }

    // Where chips lie with some of them open, and the chip at a height.
    void toolChipGeometry_data()
    {
        QTest::addColumn<QList<int>>("openIndexes"); // each open chip 100 high
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("slot");
        // A slot is a chip together with the space under it, and heights outside the column are
        // held to the first or the last slot. The chip is -1 where the height falls into a space
        // or outside the column.
        QTest::addColumn<int>("chip");
        // Closed chips are 30 high, 10 apart: chip i starts at 40 i.
        const QList<int> none;
        QTest::newRow("top of the first") << none << 0 << 0 << 0;
        QTest::newRow("above the column") << none << -5 << 0 << -1;
        QTest::newRow("last line of a chip") << none << 29 << 0 << 0;
        // Chip 0 covers 0 to 29 and its space 30 to 39, so 35 belongs to slot 0 but lies on no
        // chip.
        QTest::newRow("space under a chip") << none << 35 << 0 << -1;
        QTest::newRow("second chip") << none << 40 << 1 << 1;
        QTest::newRow("far down") << none << 40 * 7000 + 3 << 7000 << 7000;
        // The last chip covers 399960 to 399989, so 400050 is past the end and is held to the last
        // slot.
        QTest::newRow("beyond the last") << none << 40 * 10000 + 50 << 9999 << -1;
        const QList<int> one{2};
        QTest::newRow("above an open chip") << one << 79 << 1 << -1;
        // An open chip is 70 higher than a closed one. Chip 2 covers 80 to 179, its space runs
        // from 180 to 189, and chip 3 starts at 190 where it would have started at 120.
        QTest::newRow("in an open chip") << one << 80 + 99 << 2 << 2;
        QTest::newRow("space under an open chip") << one << 80 + 105 << 2 << -1;
        QTest::newRow("chip under an open one") << one << 80 + 110 << 3 << 3;
        QTest::newRow("far under an open one") << one << 40 * 5000 + 70 + 1 << 5000 << 5000;
        const QList<int> two{0, 9999};
        QTest::newRow("first open") << two << 99 << 0 << 0;
        QTest::newRow("after the first open") << two << 110 << 1 << 1;
        // The last chip starts at 399960 + 70 = 400030, pushed down by the open first chip. Its
        // own extra height adds nothing to its start, and offset 99 is its last line.
        QTest::newRow("last open") << two << 40 * 9999 + 70 + 99 << 9999 << 9999;
    }

    void toolChipGeometry()
    {
        QFETCH(QList<int>, openIndexes);
        QFETCH(int, y);
        QFETCH(int, slot);
        QFETCH(int, chip);
        // The closed height and the spacing the rows are computed with. This class works on
        // numbers alone, so ten thousand chips can be checked without a widget.
        ToolChipGeometry geometry(30, 10);
        geometry.setCount(10000);
        QList<ToolChipGeometry::Open> open;
        for (int index : openIndexes)
            open.append({index, 100});
        // The rows list their open indexes in ascending order, and that is how they are handed
        // over.
        geometry.setOpen(open);
        QCOMPARE(geometry.slotAt(y), qsizetype(slot));
        QCOMPARE(geometry.chipAt(y), qsizetype(chip));
        // Every chip starts where the one above it ends, plus the space.
        for (qsizetype i : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5000), qsizetype(9999)})
            QCOMPARE(geometry.top(i), geometry.top(i - 1) + geometry.height(i - 1) + 10);
        // Ten thousand closed chips and the 9999 spaces between them take 399990. An open chip
        // adds 100 - 30 = 70, so two of them make it 400130.
        QCOMPARE(geometry.totalHeight(), 10000 * 30 + 9999 * 10 + int(openIndexes.size()) * 70);
    }

    void toolChipKeys_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("next");
        // The test passes ten chips and four to a page. Moves stop at the ends and do not wrap
        // round: page down from 8 would be 12 and gives 9, page up from 2 would be -2 and gives 0.
        QTest::newRow("down") << 3 << int(Qt::Key_Down) << 4;
        QTest::newRow("down at the end") << 9 << int(Qt::Key_Down) << 9;
        QTest::newRow("up") << 3 << int(Qt::Key_Up) << 2;
        QTest::newRow("up at the start") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("page down") << 3 << int(Qt::Key_PageDown) << 7;
        QTest::newRow("page down near the end") << 8 << int(Qt::Key_PageDown) << 9;
        QTest::newRow("page up near the start") << 2 << int(Qt::Key_PageUp) << 0;
        QTest::newRow("home") << 6 << int(Qt::Key_Home) << 0;
        QTest::newRow("end") << 1 << int(Qt::Key_End) << 9;
        // A key that is no movement gives back the current index, so the ring stays where it is.
        QTest::newRow("other key") << 4 << int(Qt::Key_A) << 4;
    }

    void toolChipKeys()
    {
        QFETCH(int, current);
        QFETCH(int, key);
        QFETCH(int, next);
        QCOMPARE(ToolChipGeometry::step(current, key, 10, 4), qsizetype(next));
    }

    // A chip of the column acts as a chip: a click opens it onto its
    // arguments and result, its label closes it; the keyboard moves a
    // visible ring from chip to chip and opens and closes the one it is on.
    void toolChipsOpenByMouseAndKeyboard()
    {
        ChatMessage m = message(ChatMessage::Role::assistant, QStringLiteral("Done."));
        for (int i = 0; i < 5; ++i)
            m.tools.append(call(QStringLiteral("tool_%1").arg(i), json(R"({"error":"The stack is read-only."})")));
        // The last call loses its result and is running again, which the check further down needs:
        // an open chip that is still running has no result box.
        m.tools[4].result.reset();
        Shown shown = show(m);
        shown.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        ToolChipColumn *calls = shown.row->toolCalls();
        // The click positions come from chipRect(), so the layout has to have run first. The
        // column's height agreeing with heightForWidth() shows that it has.
        QTRY_COMPARE(calls->height(), calls->heightForWidth(calls->width()));
        QCOMPARE(calls->chipAt(calls->chipRect(2).center()), qsizetype(2));

        // By mouse.
        QTest::mouseClick(calls, Qt::LeftButton, {}, calls->chipRect(2).center());
        ToolChip *chip = calls->openChip(2);
        QVERIFY(chip);
        QVERIFY(chip->isOpen());
        QVERIFY(chip->isVisible());
        QCOMPARE(chip->argumentsView()->shownText(), m.tools.at(2).arguments.prettyCapped(12000));
        QVERIFY(chip->resultView()->shownText().contains(QStringLiteral("read-only")));
        QCOMPARE(chip->label().status, ToolChip::Status::Failed);
        // The row grows by the open chip, and what is under it moves down.
        QTRY_VERIFY(calls->chipRect(3).top() > chip->geometry().bottom());
        QTRY_COMPARE(calls->height(), calls->heightForWidth(calls->width()));
        QVERIFY(calls->height() > 5 * ToolChip::closedHeight() + 4 * ToolChipColumn::spacing);
        QTRY_VERIFY(calls->geometry().bottom() < shown.row->textView()->geometry().top());
        // The chip is about to be closed from inside its own header's click and cannot be deleted
        // on the spot. The deletion is posted, so the test sends it before it looks at this
        // pointer.
        const QPointer<ToolChip> opened(chip);
        QTest::mouseClick(chip->header(), Qt::LeftButton);
        QVERIFY(!calls->isOpen(2));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!opened);
        QTRY_COMPARE(calls->height(), 5 * ToolChip::closedHeight() + 4 * ToolChipColumn::spacing);

        // By keyboard: one Tab stop, whose ring shows on the chip it is on.
        QCOMPARE(calls->focusPolicy(), Qt::TabFocus);
        // Chip 2 is the current one at this point, so chip 0 is drawn without the ring even if the
        // column should already have the focus.
        const QImage unfocused = calls->grab(calls->chipRect(0)).toImage();
        calls->setFocus(Qt::TabFocusReason);
        QVERIFY(calls->hasFocus());
        QCOMPARE(calls->currentIndex(), qsizetype(2)); // the chip clicked last
        QTest::keyClick(calls, Qt::Key_Home);
        QCOMPARE(calls->currentIndex(), qsizetype(0));
        QCOMPARE(focusedChipName(calls), QStringLiteral("tool_0, failed"));
        QVERIFY(calls->grab(calls->chipRect(0)).toImage() != unfocused);
        QTest::keyClick(calls, Qt::Key_Down);
        QTest::keyClick(calls, Qt::Key_Down);
        QCOMPARE(calls->currentIndex(), qsizetype(2));
        QTest::keyClick(calls, Qt::Key_Space);
        QVERIFY(calls->isOpen(2));
        // The open chip's header only marks the ring; the focus itself stays with the column, as
        // the next check shows. If the chip took it, the arrow keys would no longer reach the
        // column.
        QVERIFY(calls->openChip(2)->header()->isFocusMarked());
        QVERIFY(calls->hasFocus());
        QTest::keyClick(calls, Qt::Key_End);
        QCOMPARE(calls->currentIndex(), qsizetype(4));
        QCOMPARE(focusedChipName(calls), QStringLiteral("tool_4, running"));
        QVERIFY(!calls->openChip(2)->header()->isFocusMarked());
        QTest::keyClick(calls, Qt::Key_Return);
        QVERIFY(calls->isOpen(4));
        QVERIFY(!calls->openChip(4)->resultView());
        QTest::keyClick(calls, Qt::Key_Enter);
        QVERIFY(!calls->isOpen(4));
        // Two steps up from chip 4 lead to chip 2, still open from the Space above, so this Space
        // closes it.
        QTest::keyClick(calls, Qt::Key_Up);
        QTest::keyClick(calls, Qt::Key_Up);
        QTest::keyClick(calls, Qt::Key_Space);
        QVERIFY(!calls->isOpen(2));

        // Without calls the column is gone, and so is its Tab stop.
        shown.row->setMessage(message(ChatMessage::Role::assistant, QStringLiteral("Nothing to call.")));
        QVERIFY(!calls->isVisible());
    }

    // To assistive technology the column is its chips: one button per call,
    // named as the chip, closed, and placed among the calls.
    void toolChipColumnAccessible_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("no calls") << 0;
        QTest::newRow("one call") << 1;
        // Seven calls go through the four statuses of mixedCalls() and start over with the first
        // three, so equal statuses turn up at different indexes.
        QTest::newRow("seven calls") << 7;
    }

    void toolChipColumnAccessible()
    {
        QFETCH(int, count);
        const ChatMessage m = mixedCalls(count);
        Shown shown = show(m);
        QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
        ToolChipColumn *calls = shown.row->toolCalls();
        QCOMPARE(calls->isVisible(), count > 0);
        if (count > 0)
            QTRY_COMPARE(calls->height(), calls->heightForWidth(calls->width()));
        QAccessibleInterface *column = QAccessible::queryAccessibleInterface(calls);
        // A column without calls is hidden but still has an interface, so the checks of name and
        // child count hold for it too.
        QVERIFY(column);
        QCOMPARE(column->text(QAccessible::Name), QStringLiteral("Tool calls"));
        QCOMPARE(column->childCount(), count);
        // One past the last index has to give null; a reader that walks the children must not be
        // handed a chip that does not exist.
        QVERIFY(!column->child(count));
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface *chip = column->child(i);
            QVERIFY(chip);
            QCOMPARE(column->child(i), chip); // the same interface when asked again
            QCOMPARE(column->indexOfChild(chip), i);
            QCOMPARE(chip->parent(), column);
            QCOMPARE(chip->role(), QAccessible::Button);
            // The expected name comes from ToolChip itself, which proves just that the two agree.
            // The check after the loop compares one name with its spelled-out text.
            QCOMPARE(chip->text(QAccessible::Name), ToolChip::accessibleNameFor(m.tools.at(i)));
            QCOMPARE(chip->text(QAccessible::Description), QStringLiteral("Tool call %1 of %2").arg(i + 1).arg(count));
            const QAccessible::State state = chip->state();
            QVERIFY(state.checkable && state.expandable && state.collapsed && state.focusable);
            QVERIFY(!state.checked && !state.expanded);
            // Whether the window has given the column the focus is left open here; the state has
            // to agree with it either way. The bit-field is turned into a bool so that both sides
            // have one type.
            QCOMPARE(bool(state.focused), calls->hasFocus() && calls->currentIndex() == i);
            const QRect rect = calls->chipRect(i);
            // A closed chip is no widget and has no place on the screen of its own, so its
            // rectangle has to be mapped from the column's coordinates.
            QCOMPARE(chip->rect(), QRect(calls->mapToGlobal(rect.topLeft()), rect.size()));
            const QPoint centre = calls->mapToGlobal(rect.center());
            // The way back from the rectangle: a point in the middle of the chip has to lead to
            // that chip's interface.
            QCOMPARE(column->childAt(centre.x(), centre.y()), chip);
            QVERIFY(chip->actionInterface());
            QVERIFY(chip->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        if (count > 0)
            QCOMPARE(ToolChip::accessibleNameFor(m.tools.at(0)), QStringLiteral("tool_0, failed"));
    }

    // Return on the chip with the ring opens it, and its interface says so;
    // the chip named stays the one with the ring. A reader's press does the same.
    void toolChipAccessibleStateFollowsTheChip()
    {
        Shown shown = showActive(mixedCalls(3));
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        ToolChipColumn *calls = shown.row->toolCalls();
        QTRY_COMPARE(calls->height(), calls->heightForWidth(calls->width()));
        QAccessibleInterface *column = QAccessible::queryAccessibleInterface(calls);
        const Listening listening(calls);

        calls->setFocus(Qt::TabFocusReason);
        QTest::keyClick(calls, Qt::Key_Home);
        QTest::keyClick(calls, Qt::Key_Down);
        // This pointer is used on while the chip opens and closes below, so the interface has to
        // survive the chip's widget coming and going.
        QAccessibleInterface *chip = column->child(1);
        QCOMPARE(column->focusChild(), chip);
        QCOMPARE(chip->text(QAccessible::Name), QStringLiteral("tool_1, finished"));
        QVERIFY(chip->state().focused && chip->state().collapsed && !chip->state().expanded);

        // Taking the focus and moving the ring were heard as well. They are dropped here, so the
        // check below sees what Return alone has caused.
        s_heard.clear();
        QTest::keyClick(calls, Qt::Key_Return);
        QVERIFY(calls->isOpen(1));
        QVERIFY(chip->state().expanded && chip->state().checked && !chip->state().collapsed);
        QCOMPARE(column->childCount(), 3); // the open chip's widget is no chip of its own
        QCOMPARE(column->focusChild(), chip);
        QCOMPARE(chip->text(QAccessible::Name), QStringLiteral("tool_1, finished"));
        QVERIFY(heard(QAccessible::StateChanged, 1));
        QTest::keyClick(calls, Qt::Key_Return);
        QVERIFY(!calls->isOpen(1));
        QVERIFY(chip->state().collapsed && !chip->state().expanded && !chip->state().checked);

        // Pressed by a reader: the chip opens and takes the ring.
        column->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(calls->isOpen(2));
        // The ring was on chip 1 until now; the press moves it without a key or a mouse click.
        QCOMPARE(calls->currentIndex(), qsizetype(2));
        QVERIFY(column->child(2)->state().expanded);
        // Closed by the open chip's own label, it is told of too.
        s_heard.clear();
        // The click lands on the open chip's widget, yet the change has to be reported for child 2
        // of the column, since that is the interface a reader knows.
        QTest::mouseClick(calls->openChip(2)->header(), Qt::LeftButton);
        QVERIFY(!calls->isOpen(2));
        QVERIFY(column->child(2)->state().collapsed);
        QVERIFY(heard(QAccessible::StateChanged, 2));
    }

    // The chip with the ring is announced when the column takes the
    // keyboard and whenever the ring moves; a chip a reader knows is
    // renamed when its result comes, and new calls reorder the column.
    void toolChipColumnAnnouncesTheCurrentChip()
    {
        ChatMessage m = mixedCalls(4);
        Shown shown = showActive(m);
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        ToolChipColumn *calls = shown.row->toolCalls();
        QTRY_COMPARE(calls->height(), calls->heightForWidth(calls->width()));
        const Listening listening(calls);

        calls->setFocus(Qt::TabFocusReason);
        // The report may come after setFocus() has returned, so it is awaited.
        QTRY_VERIFY(heard(QAccessible::Focus, 0, QStringLiteral("tool_0, failed")));
        // The chip's report comes after the column's own.
        const auto firstChip = std::find_if(s_heard.cbegin(), s_heard.cend(),
                                            [](const Heard &h) { return h.type == QAccessible::Focus && h.index == 0; });
        // A reader follows the last focus it is told of, so a late report of the column would draw
        // it away from the chip. The wait above has found the chip's report, so the search starts
        // at a real entry and not at the end of the list.
        QVERIFY(std::none_of(firstChip, s_heard.cend(),
                             [](const Heard &h) { return h.type == QAccessible::Focus && h.index == -1; }));
        s_heard.clear();
        QTest::keyClick(calls, Qt::Key_Down);
        QVERIFY(heard(QAccessible::Focus, 1, QStringLiteral("tool_1, finished")));
        QTest::keyClick(calls, Qt::Key_End);
        QVERIFY(heard(QAccessible::Focus, 3, QStringLiteral("tool_3, ended without result")));
        // A key that leaves the ring where it is tells nothing.
        s_heard.clear();
        QTest::keyClick(calls, Qt::Key_End);
        QVERIFY(!heard(QAccessible::Focus, 3));

        // Chip 2 is running; its result comes and a fifth call follows.
        QAccessibleInterface *column = QAccessible::queryAccessibleInterface(calls);
        // Asking for the child also makes it a chip the reader knows, which the report of its new
        // name below depends on.
        QCOMPARE(column->child(2)->text(QAccessible::Name), QStringLiteral("tool_2, running"));
        s_heard.clear();
        m.tools[2].result = json(R"({"ok":true})");
        m.tools.append(call(QStringLiteral("tool_4")));
        shown.row->setMessage(m);
        QVERIFY(heard(QAccessible::NameChanged, 2, QStringLiteral("tool_2, finished")));
        QVERIFY(heard(QAccessible::ObjectReorder, -1));
        // The whole message was set again, but chip 0 has kept its name and so must not be
        // reported as renamed.
        QVERIFY(!heard(QAccessible::NameChanged, 0));
        QCOMPARE(column->childCount(), 5);
        // The total in the description has followed the added call.
        QCOMPARE(column->child(4)->text(QAccessible::Description), QStringLiteral("Tool call 5 of 5"));
    }

    // The focus ring shows on the chip the keyboard is on, open or closed:
    // the label's surroundings differ with the focus and without.
    void toolChipRingShows_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed") << "closed";
        QTest::newRow("opened by Return") << "return";
        QTest::newRow("opened by a click, then Tab") << "click";
    }

    void toolChipRingShows()
    {
        QFETCH(QString, how);
        Shown shown = showActive(mixedCalls(3));
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        ToolChipColumn *calls = shown.row->toolCalls();
        QTRY_COMPARE(calls->height(), calls->heightForWidth(calls->width()));
        // The click opens chip 1 and makes it the current one, so this case needs no arrow keys.
        // The two keyboard cases start with Home, which makes the way to chip 1 independent of
        // where the ring was.
        if (how == QLatin1String("click"))
            QTest::mouseClick(calls, Qt::LeftButton, {}, calls->chipRect(1).center());
        calls->setFocus(Qt::TabFocusReason);
        if (how != QLatin1String("click")) {
            QTest::keyClick(calls, Qt::Key_Home);
            QTest::keyClick(calls, Qt::Key_Down);
        }
        if (how == QLatin1String("return"))
            QTest::keyClick(calls, Qt::Key_Return);
        QCOMPARE(calls->currentIndex(), qsizetype(1));
        QCOMPARE(calls->isOpen(1), how != QLatin1String("closed"));
        QTRY_COMPARE(calls->height(), calls->heightForWidth(calls->width()));
        QCOMPARE(QApplication::focusWidget(), calls);

        // The ring shows around the label, so the picture takes in 6 pixels more at the sides and
        // 4 more above and below.
        const QRect around = ToolChip::labelRect(calls->chipRect(1)).adjusted(-6, -4, 6, 4);
        const auto picture = [&] {
            // Outstanding events are handled first; otherwise the picture could still show the
            // state from before the change of focus.
            QCoreApplication::processEvents();
            return calls->grab(around).toImage();
        };
        const QImage withFocus = picture();
        // Saved at this point because the ring is showing; the next step takes the focus away.
        QVERIFY(Screenshots::save(shown.window.get(), QStringLiteral("tool-chip-ring-") + how));
        calls->clearFocus();
        const QImage without = picture();
        QVERIFY(withFocus != without);
        // Back with the focus, the ring is back just as it was.
        calls->setFocus(Qt::TabFocusReason);
        // An exact comparison of pixels is possible because chip 1 is a finished call, with no
        // mark that turns between two pictures.
        QCOMPARE(picture(), withFocus);
    }

    // A closed chip looks the same whether the column draws it or it is a
    // chip of its own: one painter draws both, focus ring included.
    void toolChipOnePainter_data()
    {
        QTest::addColumn<int>("which"); // index into mixedCalls()
        QTest::addColumn<bool>("ring");
        // The running call, index 2, has no row here: its mark turns, so two pictures taken one
        // after the other need not be equal.
        QTest::newRow("failed") << 0 << false;
        QTest::newRow("finished") << 1 << false;
        QTest::newRow("ended") << 3 << false;
        QTest::newRow("failed, with the ring") << 0 << true;
        QTest::newRow("ended, with the ring") << 3 << true;
    }

    void toolChipOnePainter()
    {
        QFETCH(int, which);
        QFETCH(bool, ring);
        const ToolCall tool = mixedCalls(4).tools.at(which);
        constexpr int width = 420;
        QWidget window;
        paintCanvas(&window);
        auto *chip = new ToolChip(tool, &window);
        // The chip and the column get the same x and the same width, one above the other, so that
        // their pictures can match pixel for pixel.
        chip->setGeometry(0, 0, width, ToolChip::closedHeight());
        auto *calls = new ToolChipColumn(&window);
        calls->setCalls({tool});
        calls->setGeometry(0, 100, width, calls->heightForWidth(width));
        window.resize(width, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // labelRect() has to describe both cases: where the column paints a label and where a
        // chip's layout puts its header. The layout needs events to run, hence the wait.
        QTRY_COMPARE(chip->header()->geometry(), ToolChip::labelRect(chip->rect()));
        if (ring) {
            // The chip of its own is told to show the ring, since it does not get the focus here.
            // The column shows its ring because it really has the focus.
            chip->header()->setFocusMarked(true);
            calls->setFocus(Qt::TabFocusReason);
        } else if (QWidget *focused = QApplication::focusWidget()) {
            focused->clearFocus(); // the window gave its first stop the focus
        }
        QCOMPARE(chip->label().focusRing, ring);
        QCoreApplication::processEvents();
        const QImage own = chip->grab().toImage();
        const QImage drawn = calls->grab(calls->chipRect(0)).toImage();
        // The sizes come first, so that a difference in size is reported as one and not as
        // differing pixels.
        QCOMPARE(drawn.size(), own.size());
        QVERIFY(drawn == own);
    }

    // The column exists here but is hidden, whereas a user row has none and returns null for it.
    void emptyFinishedReplyShowsTheAvatarAlone()
    {
        Shown shown = show(message(ChatMessage::Role::assistant, QString(), false));
        QVERIFY(shown.row->avatar()->isVisible());
        QVERIFY(!shown.row->textView());
        QVERIFY(!shown.row->thinkingPlaceholder());
        QVERIFY(!shown.row->metricsView());
        QVERIFY(!shown.row->toolCalls()->isVisible());
    }

    void errorRowIsRed()
    {
        Shown shown = show(message(ChatMessage::Role::error, QStringLiteral("The model is not loaded.")));
        FittedTextView *text = shown.row->textView();
        QVERIFY(text);
        QTextCursor cursor(text->document());
        // A cursor's character format is that of the character before it, so position 1 reads the
        // first letter.
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().foreground().color(), AppTheme::systemRed());
        QCOMPARE(shown.row->avatar()->accessibleName(), QStringLiteral("Error"));
    }

    // A message of any size is shown in bounded time: past the limit, the row
    // lays out the beginning only, and "Show all" opens the whole text in the
    // view built for large text.
    void longMessages_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tools");
        const QString oneLine(1000000, QLatin1Char('x'));
        // 79 letters and a line break make 80 characters, and 12500 such lines make 1000000, the
        // same size as the text without a break. The two differ only in how much wrapping the
        // layout has to do.
        const QString lines = (QString(79, QLatin1Char('y')) + QLatin1Char('\n')).repeated(12500);
        QTest::newRow("reply on one line") << int(ChatMessage::Role::assistant) << oneLine << 0;
        QTest::newRow("reply in lines of 80") << int(ChatMessage::Role::assistant) << lines << 0;
        QTest::newRow("reply after tool calls") << int(ChatMessage::Role::assistant) << lines << 2;
        QTest::newRow("user message") << int(ChatMessage::Role::user) << oneLine << 0;
        QTest::newRow("error") << int(ChatMessage::Role::error) << oneLine << 0;
    }

    void longMessages()
    {
        QFETCH(int, role);
        QFETCH(QString, text);
        QFETCH(int, tools);
        ChatMessage longMessage = message(ChatMessage::Role(role), text);
        for (int i = 0; i < tools; ++i)
            longMessage.tools.append(call(QStringLiteral("search_memory")));
        Shown shown = show(longMessage);
        MessageRow *row = shown.row;
        QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
        // A row without a column returns null, which counts as no calls.
        QCOMPARE(row->toolCalls() ? row->toolCalls()->count() : 0, qsizetype(tools));
        // Laid out at most once more than at the width it expected: never
        // first at the size of a row not placed yet.
        QVERIFY2(row->textView()->layoutCount() <= 1, qPrintable(QString::number(row->textView()->layoutCount())));
        QCOMPARE(row->textView()->shownText().size(), LongMessageText::shownLength);
        // The texts contain no markup, so what the row shows can be compared directly with the
        // start of the raw text.
        QVERIFY(text.startsWith(row->textView()->shownText()));
        ShowAllTextButton *showAll = row->showAllButton();
        QVERIFY(showAll);
        QVERIFY(showAll->isVisible());
        QCOMPARE(showAll->button()->text(), QStringLiteral("Show all"));
        QVERIFY(showAll->geometry().top() >= row->textView()->geometry().bottom());

        // The window still answers: a click on "Show all" opens the whole text.
        QTest::mouseClick(showAll->button(), Qt::LeftButton);
        // The window deletes itself once it is closed, and the QPointer lets the test see that
        // happen.
        QPointer<QWidget> opened = showAll->openedWindow();
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened.data()));
        auto *view = opened->findChild<PlainTextOutputView *>();
        QVERIFY(view);
        QCOMPARE(view->plainText(), text);
        opened->close();
        QTRY_VERIFY(!opened);

        // Shorter again: the whole text, no "Show all".
        row->setMessage(message(ChatMessage::Role(role), QStringLiteral("short")));
        QCOMPARE(row->textView()->shownText(), QStringLiteral("short"));
        // The row drops the button on the same update that brings the short text, so a stale one
        // cannot open the old message.
        QVERIFY(!row->showAllButton());
    }

    // A text view that keeps strips of what it drew draws a text that
    // changes again only from the line before the change. What shows is what
    // a view given the whole text at once, drawing straight into itself,
    // shows, wherever in a strip the change falls and whatever it does to
    // the lines and styles before it.
    void changedTextDrawsAsNew_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString paragraph = QStringLiteral("The shed key is under the blue pot by the garden gate, left of the tap. ");
        const QString tall = (paragraph.repeated(4) + QStringLiteral("\n\n")).repeated(6);
        // The longer word may no longer fit where its first letters stood and then moves down as a
        // whole. The change thus reaches back beyond the letters that were added.
        QTest::newRow("word grows onto the next line") << paragraph.repeated(3) + QStringLiteral("ab")
                                                      << paragraph.repeated(3) + QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("new paragraph") << paragraph << paragraph + QStringLiteral("\n\nAnd the gate code is 4711.");
        // The closing marks alter the look of characters that were already drawn, not just of
        // those that follow.
        QTest::newRow("style closes") << paragraph + QStringLiteral("**bold") << paragraph + QStringLiteral("**bold** after");
        QTest::newRow("deep in a tall text") << tall + paragraph << tall + paragraph.repeated(3);
        // The old text leaves strips below its new end, and none of them may show.
        QTest::newRow("shorter") << tall + paragraph.repeated(3) << tall + paragraph;
        // The first letter differs, so nothing drawn before can be taken over, however tall the
        // text is.
        QTest::newRow("changed near the top") << QStringLiteral("A ") + tall << QStringLiteral("B ") + tall;
    }

    void changedTextDrawsAsNew()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        constexpr int width = 320;
        QWidget window;
        paintCanvas(&window);
        // Both views are made here, so apart from text, position and strips they are set up alike,
        // and differing pixels can only come from the way they draw. The height is asked for last
        // because it depends on the style and the text.
        const auto makeView = [&](const QString &text, int x, bool keepsStrips) {
            auto *view = new FittedTextView(&window);
            view->setKeepsStrips(keepsStrips);
            view->setTextStyle(AppFont::system(MessageRow::messageFontSize), AppTheme::text(),
                               MessageRow::assistantLineSpacing);
            view->setBackdrop(AppTheme::canvas());
            view->showRich(ChatMarkdown::parse(text));
            view->setGeometry(x, 0, width, view->heightForWidth(width));
            return view;
        };
        FittedTextView *changed = makeView(before, 0, true);
        window.resize(2 * width + 10, 2000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        changed->grab(); // its strips drawn
        // Without strips of the old text there would be nothing to take over, and the comparison
        // below would pass without having tried the partial redraw.
        QVERIFY(changed->cachedTiles() > 0);
        changed->showRich(ChatMarkdown::parse(after));
        // The new text may need another height, and the widget does not get it from a layout here,
        // so the test sets it itself.
        changed->resize(width, changed->heightForWidth(width));
        // Made after the window was shown and not shown itself; grab() draws a hidden widget as
        // well.
        FittedTextView *fresh = makeView(after, width + 10, false);
        QCOMPARE(changed->size(), fresh->size());
        QCOMPARE(changed->grab().toImage(), fresh->grab().toImage());
        QCOMPARE(fresh->cachedTiles(), 0);
    }

    void longTextBeginning_data()
    {
        using namespace LongMessageText;
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isLong");
        QTest::addColumn<QString>("beginning");
        const QString exact(longLength, QLatin1Char('a'));
        // The limit itself still counts as short: longLength characters are shown whole. With one
        // more the text is cut, and then to shownLength.
        QTest::newRow("at the limit: whole") << exact << false << exact;
        const QString over = exact + QLatin1Char('b');
        QTest::newRow("past the limit: the beginning") << over << true << over.left(shownLength);
        // A pair of surrogates across the cut goes whole to the rest.
        const QString pair = QString(shownLength - 1, QLatin1Char('a')) + QStringLiteral("\U0001D11E") + exact;
        // The character takes two UTF-16 units, here at shownLength - 1 and shownLength. A plain
        // cut would keep one half of it, so the beginning ends one unit sooner.
        QTest::newRow("pair across the cut") << pair << true << pair.left(shownLength - 1);
        const QString pairAfter = QString(shownLength - 2, QLatin1Char('a')) + QStringLiteral("\U0001D11E") + exact;
        // Here the two units sit at shownLength - 2 and shownLength - 1. The pair ends right at
        // the cut, so nothing is held back and the beginning has its full length.
        QTest::newRow("pair before the cut") << pairAfter << true << pairAfter.left(shownLength);
    }

    void longTextBeginning()
    {
        QFETCH(QString, text);
        QFETCH(bool, isLong);
        QFETCH(QString, beginning);
        QCOMPARE(LongMessageText::isLong(text), isLong);
        QCOMPARE(LongMessageText::beginning(text), beginning);
    }
};

// Declares the type to Qt's meta-type system, through which QTest stores the result column of
// toolStatus_data() and QFETCH reads it back. The macro has to stand outside the class.
Q_DECLARE_METATYPE(std::optional<JSONValue>)

QTEST_MAIN(TestMessageRow)
#include "tst_MessageRow.moc"
