/*
 * Drives a single ChatSidebarRow through its public accessors and checks what it shows and reports
 * back. The static functions sidebarDate() and toolTipText() get an explicit locale and time zone,
 * so their results do not depend on the machine. The other tests build a row, send it mouse, key
 * or hover events, and then read its buttons, its message box or the pixels of a window grab. A
 * press reports through callbacks set on the row, which collect chat ids in local lists. Each test
 * that needs a row builds its own, so no row state passes between tests.
 */
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "app/ChatSidebarRow.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// A chat row alone: its texts, its delete confirmation and its date line.
class TestChatSidebarRow : public QObject
{
    Q_OBJECT

private:
    // Looks a button up by its exact label, because the box hands out its buttons only as a list.
    // The first match wins. The result is null when no label matches, and also when the matching
    // button is not a QPushButton.
    static QPushButton *button(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text() == text)
                return qobject_cast<QPushButton *>(candidate);
        }
        return nullptr;
    }

private slots:
    // Sets what a QLocale built without arguments yields for the whole run. The tests that check
    // date text pass their own locale and do not lean on this.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        // Locale and zone travel as text, such as de_DE and Europe/Berlin, and are turned into
        // QLocale and QTimeZone in dates().
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("expected"); // empty: no date

        QTest::newRow("utc") << "2024-03-05T15:07:09Z" << "en_US" << "UTC" << "Mar 5, 3:07 PM";
        QTest::newRow("morning") << "2024-11-21T09:30:00Z" << "en_US" << "UTC" << "Nov 21, 9:30 AM";
        // Berlin is one hour ahead of UTC in early March, so 23:30 on the 5th becomes 00:30 on the
        // 6th: the day changes along with the hour.
        QTest::newRow("local zone") << "2024-03-05T23:30:00Z" << "en_US" << "Europe/Berlin" << "Mar 6, 12:30 AM";
        // The offset is taken off first: 15:07 at +02:00 is 13:07 UTC, shown as 1:07 PM.
        QTest::newRow("offset") << "2024-03-05T15:07:00+02:00" << "en_US" << "UTC" << "Mar 5, 1:07 PM";
        // A negative offset is added: 22:00 plus 5:30 is 27:30, which is 3:30 on the next day.
        QTest::newRow("negative offset") << "2024-03-05T22:00:00-05:30" << "en_US" << "UTC" << "Mar 6, 3:30 AM";
        // Day order, month name and clock all follow the locale, so there is no AM or PM here. The
        // expected text holds a non-ASCII letter, which Qt Test reads as UTF-8.
        QTest::newRow("24-hour locale") << "2024-03-05T15:07:09Z" << "de_DE" << "UTC" << "5 März, 15:07";
        QTest::newRow("british") << "2024-03-05T15:07:09Z" << "en_GB" << "UTC" << "5 Mar, 15:07";
        QTest::newRow("empty") << "" << "en_US" << "UTC" << "";
        // From here on the texts come close to the accepted form but must give no date. The
        // accepted rows above have a capital T, whole seconds, and either a capital Z or an offset
        // written with a colon; each of the next few rows breaks one of these.
        QTest::newRow("fractional seconds") << "2024-03-05T15:07:09.123Z" << "en_US" << "UTC" << "";
        QTest::newRow("no seconds") << "2024-03-05T15:07Z" << "en_US" << "UTC" << "";
        QTest::newRow("no zone") << "2024-03-05T15:07:09" << "en_US" << "UTC" << "";
        QTest::newRow("space separator") << "2024-03-05 15:07:09Z" << "en_US" << "UTC" << "";
        QTest::newRow("offset without colon") << "2024-03-05T15:07:09+0200" << "en_US" << "UTC" << "";
        QTest::newRow("lower-case z") << "2024-03-05T15:07:09z" << "en_US" << "UTC" << "";
        QTest::newRow("date only") << "2024-03-05" << "en_US" << "UTC" << "";
        // This row and the next two have the right shape but name no real moment. They are
        // refused, not rolled over: month 13 does not become January, and 30 February does not
        // become 1 March, although 2024 is a leap year.
        QTest::newRow("month 13") << "2024-13-05T15:07:09Z" << "en_US" << "UTC" << "";
        QTest::newRow("february 30") << "2024-02-30T15:07:09Z" << "en_US" << "UTC" << "";
        QTest::newRow("hour 24") << "2024-03-05T24:00:00Z" << "en_US" << "UTC" << "";
        QTest::newRow("trailing space") << "2024-03-05T15:07:09Z " << "en_US" << "UTC" << "";
        // Differs from the trailing space above: a regular expression that ends in $ also matches
        // just before a final line break, so such a pattern alone would let this text through.
        QTest::newRow("trailing line break") << "2024-03-05T15:07:09Z\n" << "en_US" << "UTC" << "";
        QTest::newRow("not a date") << "yesterday" << "en_US" << "UTC" << "";
    }

    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(QString, zone);
        QFETCH(QString, expected);
        const auto date = ChatSidebarRow::sidebarDate(text, QLocale(locale), QTimeZone(zone.toLatin1()));
        // An empty expectation means the optional itself must be empty; a date holding an empty
        // string would fail. value_or() lets the failure message be built whether or not there is
        // a value.
        if (expected.isEmpty()) {
            QVERIFY2(!date, qPrintable(date.value_or(QString())));
            return;
        }
        QVERIFY(date);
        // Some locales put a narrow no-break space before the day period.
        QString shown = *date;
        // U+202F is turned into a plain space so that the table can be written with ordinary
        // spaces and holds whichever of the two the locale data uses.
        shown.replace(QChar(0x202F), QLatin1Char(' '));
        QCOMPARE(shown, expected);
    }

    void toolTipIsTitleAndDate()
    {
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        const QTimeZone utc("UTC");
        ChatSummary dated{QStringLiteral("a"), QStringLiteral("Trip <b>plans</b>"), QString(),
                          QStringLiteral("2024-03-05T15:07:09Z")};
        // The first line must be the title exactly as stored, tags included: toolTipText() returns
        // plain text and leaves escaping to the row.
        QCOMPARE(ChatSidebarRow::toolTipText(dated, locale, utc).section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Trip <b>plans</b>"));
        // One line break means two lines, title and date. The wording of the date line is left to
        // dates().
        QCOMPARE(ChatSidebarRow::toolTipText(dated, locale, utc).count(QLatin1Char('\n')), 1);
        // Fractional seconds make the date unreadable, as in the table above. The tool tip is then
        // the title alone, with no line break or empty second line after it.
        ChatSummary undated{QStringLiteral("b"), QStringLiteral("Notes"), QString(),
                            QStringLiteral("2024-03-05T15:07:09.5Z")};
        QCOMPARE(ChatSidebarRow::toolTipText(undated, locale, utc), QStringLiteral("Notes"));

        // Markup in a title is shown as written, not interpreted.
        ChatSidebarRow row(dated);
        // Qt guesses whether a tool tip is rich text, so the row has to escape the title there.
        // The button's own label is not rich text and keeps the raw characters, as the next check
        // shows.
        QVERIFY(row.selectButton()->toolTip().contains(QStringLiteral("&lt;b&gt;plans")));
        QCOMPARE(row.selectButton()->text(), QStringLiteral("Trip <b>plans</b>"));
    }

    void buttonsAndLabels()
    {
        // With an empty date text, the button's tool tip comes down to the bare title.
        ChatSidebarRow row(ChatSummary{QStringLiteral("id-1"), QStringLiteral("Budget"), QString(), QString()});
        QCOMPARE(row.selectButton()->text(), QStringLiteral("Budget"));
        QCOMPARE(row.selectButton()->toolTip(), QStringLiteral("Budget"));
        QCOMPARE(row.actionsButton()->toolTip(), QStringLiteral("Chat actions"));
        QCOMPARE(row.actionsButton()->accessibleName(), QStringLiteral("Actions for Budget"));
        QCOMPARE(row.actionsButton()->size(), QSize(22, 22));

        QStringList selected;
        row.setOnSelect([&](const QString &id) { selected.append(id); });
        QTest::mouseClick(row.selectButton(), Qt::LeftButton);
        QCOMPARE(selected, QStringList{"id-1"});

        // The same row is given a new summary with the same id. The accessible name is built from
        // the title, so it has to be rebuilt here or a screen reader would go on announcing the
        // old one.
        row.setSession(ChatSummary{QStringLiteral("id-1"), QStringLiteral("Budget 2025"), QString(), QString()});
        QCOMPARE(row.actionsButton()->accessibleName(), QStringLiteral("Actions for Budget 2025"));
    }

    void deleteConfirmation_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("delete") << "Trip plans" << "Delete Trip plans?" << "Delete Chat" << true;
        QTest::newRow("cancel") << "Trip plans" << "Delete Trip plans?" << "Cancel" << false;
        // An empty title is put into the question as it is, which leaves the space before the
        // question mark.
        QTest::newRow("empty title") << "" << "Delete ?" << "Delete Chat" << true;
        QTest::newRow("markup title") << "<i>x</i>" << "Delete <i>x</i>?" << "Cancel" << false;
    }

    void deleteConfirmation()
    {
        QFETCH(QString, title);
        QFETCH(QString, heading);
        QFETCH(QString, choice);
        QFETCH(bool, deletes);

        QWidget window;
        // The row belongs to the window and is destroyed with it at the end of the test.
        auto *row = new ChatSidebarRow(ChatSummary{QStringLiteral("c-7"), title, QString(), QString()}, &window);
        window.show();
        QStringList deleted;
        row->setOnDelete([&](const QString &id) { deleted.append(id); });
        QVERIFY(!row->pendingDelete());

        // The click is delivered before mouseClick() returns, so reaching the next line shows that
        // the box was opened without blocking in a nested event loop.
        QTest::mouseClick(row->actionsButton(), Qt::LeftButton);
        QVERIFY(row->pendingDelete());
        QMessageBox *box = row->deleteConfirmation();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), heading);
        // Plain text format is what makes the markup title appear as typed; with automatic
        // detection the tags could be taken as formatting.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->informativeText(),
                 QStringLiteral("This removes the chat and its conversation history. Saved memory is not deleted."));
        QCOMPARE(box->buttons().size(), 2);
        QPushButton *deleteButton = button(box, QStringLiteral("Delete Chat"));
        QVERIFY(deleteButton);
        QCOMPARE(box->buttonRole(deleteButton), QMessageBox::DestructiveRole);
        QCOMPARE(box->buttonRole(button(box, QStringLiteral("Cancel"))), QMessageBox::RejectRole);

        // A second press while it is up presents nothing more.
        row->confirmDelete();
        QCOMPARE(row->deleteConfirmation(), box);

        QTest::mouseClick(button(box, choice), Qt::LeftButton);
        // Both answers must end the pending state, or the row could not ask again. The wait allows
        // for the box reporting its answer from the event loop.
        QTRY_VERIFY(!row->pendingDelete());
        // The list also counts the calls: one id after Delete Chat, none after Cancel.
        QCOMPARE(deleted, deletes ? QStringList{"c-7"} : QStringList{});
    }

    // The chat on screen: medium title, the selected trait, the soft accent fill;
    // otherwise the hover fill while the pointer is over the row, else nothing.
    void activeAndHoverLooks()
    {
        QWidget window;
        // A white window background gives a known colour wherever the row paints nothing.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *row = new ChatSidebarRow(ChatSummary{QStringLiteral("a"), QStringLiteral("Budget"), QString(), QString()},
                                       &window);
        layout->addWidget(row);
        window.resize(240, row->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Grabs the whole window, so the pixel is the row's fill blended over white. It is read 3
        // pixels from the left edge at half height. rgb() drops the alpha, so both sides of a
        // comparison are opaque.
        const auto fillAtLeftEdge = [&] {
            const QImage image = window.grab().toImage();
            return image.pixelColor(3, image.height() / 2).rgb();
        };
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row->selectButton());
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Budget"));
        // The pointer may rest where the window appeared.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        QVERIFY(!row->isHovering());

        QVERIFY(!accessible->state().selected);
        QCOMPARE(row->selectButton()->font().weight(), QFont::Normal);
        QCOMPARE(fillAtLeftEdge(), QColor(Qt::white).rgb());

        row->setActive(true);
        QVERIFY(accessible->state().selected);
        QCOMPARE(row->selectButton()->font().weight(), QFont::Medium);
        // Only the weight may change with the active state; the size has to stay that of the 13
        // point system font.
        QCOMPARE(row->selectButton()->font().pointSizeF(), AppFont::system(13).pointSizeF());
        QCOMPARE(fillAtLeftEdge(), AppTheme::accentSoft().rgb());

        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), row->mapToGlobal(QPointF(3, 3)));
        QApplication::sendEvent(row, &enter);
        QVERIFY(row->isHovering());
        QCOMPARE(fillAtLeftEdge(), AppTheme::accentSoft().rgb()); // the active fill wins

        // The pointer has not left since the enter event, so taking the active state away must
        // bring out the hover fill, not white.
        row->setActive(false);
        QVERIFY(!accessible->state().selected);
        QCOMPARE(row->selectButton()->font().weight(), QFont::Normal);
        const QColor hover = AppTheme::hover();
        const QRgb hovered = fillAtLeftEdge();
        // The hover colour is translucent, and a black tint over white leaves 255 * (1 - alpha) in
        // the red channel: an alpha of 0.1 would give 229. One step of rounding is allowed, and
        // plain white is ruled out so that a missing fill cannot pass.
        QVERIFY2(hovered != QColor(Qt::white).rgb() && qAbs(qRed(hovered) - int(255 * (1 - hover.alphaF()))) <= 1,
                 qPrintable(QColor(hovered).name()));

        QApplication::sendEvent(row, &leave);
        QVERIFY(!row->isHovering());
        QCOMPARE(fillAtLeftEdge(), QColor(Qt::white).rgb());
    }

    // Reached with the keyboard, each of the row's two buttons shows the accent ring.
    void keyboardFocusRing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("select button") << "select";
        QTest::newRow("actions button") << "actions";
    }

    void keyboardFocusRing()
    {
        QFETCH(QString, target);
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *row = new ChatSidebarRow(ChatSummary{QStringLiteral("a"), QStringLiteral("Budget"), QString(), QString()},
                                       &window);
        layout->addWidget(row);
        window.resize(240, row->sizeHint().height());
        window.show();
        // Key events and focus need an active window; without it hasFocus() stays false.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget *button = target == QLatin1String("select") ? static_cast<QWidget *>(row->selectButton())
                                                            : static_cast<QWidget *>(row->actionsButton());
        // Focus set by a click or by the program draws no ring: only the Tab key does.
        row->selectButton()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(row->selectButton()->hasFocus());
        QTest::keyClick(&window, Qt::Key_Tab); // to the actions button
        // Tab has moved focus to the actions button, so one step back reaches the select button by
        // keyboard too.
        if (target == QLatin1String("select"))
            QTest::keyClick(&window, Qt::Key_Backtab);
        QTRY_VERIFY(button->hasFocus());
        // Qt sets this attribute on a window when focus is moved with the keyboard, which tells
        // such a move from a click or a setFocus() call.
        QVERIFY(window.testAttribute(Qt::WA_KeyboardFocusChange));

        const auto accentPixels = [&] {
            const QImage image = window.grab().toImage();
            // The area is 4 pixels larger on each side to take in a ring drawn outside the button:
            // 30 by 30 for the 22 by 22 actions button. It may reach past the window, hence the
            // bounds check in the loop.
            const QRect around = QRect(button->mapTo(&window, QPoint()), button->size()).adjusted(-4, -4, 4, 4);
            int count = 0;
            for (int y = around.top(); y <= around.bottom(); ++y) {
                for (int x = around.left(); x <= around.right(); ++x) {
                    if (image.rect().contains(x, y) && image.pixelColor(x, y).rgb() == AppTheme::accent().rgb())
                        ++count;
                }
            }
            return count;
        };
        // Only exact matches of the accent colour count, so blended pixels at the edges of the
        // ring are left out; more than 20 must remain.
        QVERIFY2(accentPixels() > 20, qPrintable(QString::number(accentPixels())));
        // With focus gone the count has to drop to zero, which shows that the pixels came from the
        // ring and not from something else in that colour.
        button->clearFocus();
        QTRY_COMPARE(accentPixels(), 0);
    }

    void disabledActionsButtonIgnoresClicks()
    {
        ChatSidebarRow row(ChatSummary{QStringLiteral("a"), QStringLiteral("A"), QString(), QString()});
        row.setActionsEnabled(false);
        QTest::mouseClick(row.actionsButton(), Qt::LeftButton);
        QVERIFY(!row.pendingDelete());
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestChatSidebarRow)
#include "tst_ChatSidebarRow.moc"
