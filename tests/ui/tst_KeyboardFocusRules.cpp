/*
 * Sends synthesized key presses and mouse clicks to small real windows and checks which widget
 * holds the keyboard afterwards and which buttons fired. The rules under test are installed once
 * for the process, before the first test, and then apply to the windows the tests build. A test
 * fills a window on the stack, shows it, waits until it is active, since focus only settles in an
 * active window, and then drives it through press and click. Slots ending in _data supply the rows
 * for the slot of the same name without the suffix. Checks that depend on window activation or
 * queued events retry, while the others expect the result at once.
 */
#include "ui/KeyboardFocus.h"
#include "ui/SegmentedControl.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A card that Tab reaches but a click, by Qt's own rule, would not.
class Card final : public QWidget
{
public:
    // The parent owns the card, and the card owns its label, so a test deletes neither.
    explicit Card(QWidget *parent) : QWidget(parent)
    {
        // Qt::TabFocus lacks the click bit, so when a click leaves the keyboard here, the
        // installed rules put it there and not QWidget's own handling.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(120, 60);
        label = new QLabel(QStringLiteral("A card"), this);
    }
    // Public so that a test can aim a click at the label, a child with no focus of its own,
    // instead of at the card.
    QLabel *label;
};

// Goes to the native window and not to a widget, so Qt picks the receiver from the current focus
// and Tab really moves it. The window must have been shown first: windowHandle() is null until the
// native window exists. One call is a press and a release, which a button needs before Space
// counts as a click.
void press(QWidget *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
}

// Maps the widget's centre into its window and clicks there, so whatever lies on top at that point
// gets the event. The widget therefore has to be laid out and in view; one scrolled away would
// send the click somewhere else.
void click(QWidget *widget)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

} // namespace

// The application's keyboard rules on plain widgets: Return on a focused
// button, where a click puts the keyboard, the first field of a dialog and
// the keyboard's way back when it closes, and moving a block in the Tab order.
class TestKeyboardFocusRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, ahead of the other tests, so the rules are in place before any
    // window is built.
    void initTestCase() { KeyboardFocus::install(); }

    // Five kinds of button with three keys each, plus the check box, make 16 rows. Space is the
    // control case, since Qt's buttons answer it without help.
    void returnActsOnFocusedButton_data()
    {
        // Holds a class name as text; the test turns it into a widget, because each row needs a
        // fresh button inside its own window.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("clicks");
        for (const QString &kind : {QStringLiteral("AppButton"), QStringLiteral("CircleIconButton"),
                                    QStringLiteral("SuggestionChip"), QStringLiteral("QToolButton"),
                                    QStringLiteral("SidebarRowButton")}) {
            // The cast matters: Qt Test checks a value's type against its column, and an enum
            // value would not match a column of int.
            QTest::newRow(qPrintable(kind + QStringLiteral(", Return"))) << kind << int(Qt::Key_Return) << 1;
            QTest::newRow(qPrintable(kind + QStringLiteral(", Enter"))) << kind << int(Qt::Key_Enter) << 1;
            QTest::newRow(qPrintable(kind + QStringLiteral(", Space"))) << kind << int(Qt::Key_Space) << 1;
        }
        // A check box is a choice in a form: Return is the dialog's.
        QTest::newRow("QCheckBox, Return") << QStringLiteral("QCheckBox") << int(Qt::Key_Return) << 0;
    }

    void returnActsOnFocusedButton()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(int, clicks);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        column->addWidget(field);
        // Held as the common base class, which is enough for the focus checks and the clicked
        // signal whichever kind is built.
        QAbstractButton *button = nullptr;
        if (kind == QLatin1String("AppButton"))
            button = new AppButton(QStringLiteral("Restore default"), AppButton::Kind::Bordered, &window);
        else if (kind == QLatin1String("CircleIconButton"))
            button = new CircleIconButton(QStringLiteral("plus"), QStringLiteral("Add"), false, {}, &window);
        else if (kind == QLatin1String("SuggestionChip"))
            button = new SuggestionChip(QStringLiteral("Summarize"), {}, &window);
        else if (kind == QLatin1String("QToolButton"))
            button = new QToolButton(&window);
        else if (kind == QLatin1String("SidebarRowButton"))
            button = new SidebarRowButton(QStringLiteral("Dashboard"), QStringLiteral("chart.bar.xaxis"), false);
        else
            button = new QCheckBox(QStringLiteral("Enabled"), &window);
        // Also gives the button its parent where it has none yet: the sidebar row is built without
        // one, and the layout hands it to the window.
        column->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy clicked(button, &QAbstractButton::clicked);

        // Starting from the field gives each row the same position, and the button is then one Tab
        // away, reached by keyboard as a user would.
        click(field);
        QTRY_VERIFY(field->hasFocus());
        press(&window, Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus());
        // Qt::Key_Enter is the key on the number pad, and a real press of it carries
        // KeypadModifier. A rule that accepted only presses without modifiers would fail here.
        press(&window, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Comparing the count also catches a button pressed twice, for instance once by the rule
        // and once by Qt: "AppButton, Return" must give exactly 1.
        QCOMPARE(clicked.size(), clicks);
    }

    void returnInDialog_data()
    {
        QTest::addColumn<bool>("onOtherButton");
        QTest::addColumn<int>("defaultClicks");
        QTest::addColumn<int>("otherClicks");
        // From a field, Return is the default button's; on another button, that button's.
        QTest::newRow("in the field") << false << 1 << 0;
        QTest::newRow("on another button") << true << 0 << 1;
    }

    void returnInDialog()
    {
        QFETCH(bool, onOtherButton);
        QFETCH(int, defaultClicks);
        QFETCH(int, otherClicks);
        QDialog dialog;
        auto *column = new QVBoxLayout(&dialog);
        auto *field = new QLineEdit(&dialog);
        auto *other = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, &dialog);
        // A push button in a dialog is auto-default unless told otherwise, and Qt then presses it
        // on Return when it has focus. With that off, the click expected in the second row has to
        // come from the installed rule.
        other->setAutoDefault(false);
        auto *submit = new AppButton(QStringLiteral("Sign in"), AppButton::Kind::Prominent, &dialog);
        submit->setDefault(true);
        column->addWidget(field);
        column->addWidget(other);
        column->addWidget(submit);
        QSignalSpy submitted(submit, &QAbstractButton::clicked);
        QSignalSpy cancelled(other, &QAbstractButton::clicked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Nothing has clicked or tabbed yet: the dialog must have put the keyboard in the field by
        // itself as it opened.
        QTRY_VERIFY(field->hasFocus());
        // Tab order follows creation order here, field, other, submit, so a single Tab reaches the
        // other button.
        if (onOtherButton) {
            press(&dialog, Qt::Key_Tab);
            QTRY_VERIFY(other->hasFocus());
        }
        press(&dialog, Qt::Key_Return);
        // Both counts are checked, so one Return must press one button and leave the other alone.
        QCOMPARE(submitted.size(), defaultClicks);
        QCOMPARE(cancelled.size(), otherClicks);
    }

    // A click moves the keyboard to the card it lands in, even on the card's
    // label, and takes the ring away; a scroll bar leaves the keyboard alone.
    void clickMovesTheKeyboard()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *row = new SidebarRowButton(QStringLiteral("New chat"), QStringLiteral("square.and.pencil"), false);
        column->addWidget(row);
        auto *area = new QScrollArea(&window);
        // A scroll area takes focus by default. Without it, the Tab presses below go between the
        // row and the card and do not stop on the area.
        area->setFocusPolicy(Qt::NoFocus);
        auto *inside = new QWidget;
        auto *cards = new QVBoxLayout(inside);
        auto *card = new Card(inside);
        cards->addWidget(card);
        // The card's 60 pixels and this gap far exceed the area's height of 200, so a vertical
        // scroll bar appears for the later click.
        cards->addSpacing(800);
        // Comes after the layout is filled, because the area sizes its content from the size hint
        // at this point. It also takes ownership of the widget, which was made without a parent.
        area->setWidget(inside);
        area->setFixedHeight(200);
        column->addWidget(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The window may have put its first stop in focus as it opened.
        for (int i = 0; i < 3 && !row->hasFocus(); ++i)
            press(&window, Qt::Key_Tab);
        QVERIFY(row->hasFocus());
        // The row may hold focus only because the window opened with it. Stepping away and back
        // makes the keyboard the reason, which the ring check below depends on.
        press(&window, Qt::Key_Tab);
        press(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(row->hasFocus());
        // Differs from hasFocus(): after the click further down the card has focus, yet this must
        // be false for it, because the ring is for focus that keys moved.
        QVERIFY(hasKeyboardFocus(row));

        // The label takes no focus, so the click has to be passed up to the nearest ancestor that
        // accepts it, here the card.
        click(card->label);
        QTRY_VERIFY(card->hasFocus());
        QVERIFY(!hasKeyboardFocus(card));
        QVERIFY(!hasKeyboardFocus(row));

        click(area->verticalScrollBar());
        QVERIFY(card->hasFocus());

        // Stepping back from the card reaches the row, so the click also moved the place Tab goes
        // on from, and using a key brings the ring back.
        press(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(row->hasFocus());
        QVERIFY(hasKeyboardFocus(row));
    }

    // Inside a box marked for typing, its buttons leave the keyboard in its
    // field; elsewhere a button takes the keyboard.
    void buttonsBesideAField_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("marked box") << true;
        QTest::newRow("plain box") << false;
    }

    void buttonsBesideAField()
    {
        QFETCH(bool, marked);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        auto *send = new CircleIconButton(QStringLiteral("arrow.up"), QStringLiteral("Send"), false, {}, &window);
        row->addWidget(field);
        row->addWidget(send);
        // The mark goes on the container and not on the button, so it has to reach the controls
        // inside it. The window itself serves as the box here.
        if (marked)
            KeyboardFocus::keepTypingOnClick(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Both rows start with the keyboard in the field, so the click on the send button either
        // leaves it there or visibly takes it.
        click(field);
        QTRY_VERIFY(field->hasFocus());
        click(send);
        QTRY_VERIFY(marked ? field->hasFocus() : send->hasFocus());
    }

    // A dialog opens in its first field; when it closes, the keyboard is back
    // on what opened it.
    void dialogOpensInItsFieldAndGivesTheKeyboardBack()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *open = new AppButton(QStringLiteral("Sign in"), AppButton::Kind::Bordered, &window);
        // A second button tells "back on what opened it" apart from "on some button of the
        // window".
        auto *other = new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, &window);
        column->addWidget(other);
        column->addWidget(open);
        QDialog *dialog = nullptr;
        QLineEdit *email = nullptr;
        // Captures the two local pointers by reference, so the test sees the dialog and field made
        // by the click. They stay null until then, which is why the wait below tests the pointer
        // first.
        connect(open, &QAbstractButton::clicked, &window, [&] {
            dialog = new QDialog(&window);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            auto *form = new QVBoxLayout(dialog);
            // The button and the hidden field come before the e-mail field in the Tab order.
            // Opening in the right place means passing over both, a control that is no field and a
            // field nobody can see.
            form->addWidget(new AppButton(QStringLiteral("Close"), AppButton::Kind::Plain, dialog));
            auto *hidden = new QLineEdit(dialog);
            hidden->hide();
            form->addWidget(hidden);
            email = new QLineEdit(dialog);
            form->addWidget(email);
            dialog->setWindowModality(Qt::WindowModal);
            // open() returns at once, unlike exec(), so the click handler ends and the test can go
            // on driving the dialog.
            dialog->open();
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        click(open);
        QTRY_VERIFY(dialog && dialog->isVisible());
        QTRY_VERIFY(email->hasFocus());
        // Sent to the dialog's window and not to the field, so the letter arrives only if the
        // field really has the keyboard.
        QTest::keyClick(dialog->windowHandle(), 'a');
        QCOMPARE(email->text(), QStringLiteral("a"));
        // The dialog deletes itself on closing, so the plain pointer may dangle after Escape. The
        // guarded one turns null, and the wait accepts either state: already deleted, or hidden
        // and about to be.
        QPointer<QDialog> gone(dialog);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!gone || !gone->isVisible());
        // Retried because activation returns to the window through events, and no widget may have
        // focus in between. The cast gives both sides the same type, which the comparison needs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(open));
        QTRY_COMPARE(QApplication::activeWindow(), &window);
    }

    // A block made last goes back in the middle of the Tab order.
    void placeAfterInTabOrder()
    {
        // By creation the Tab order would be first, test, apply, a, b, while the layout shows a
        // and b above the footer's buttons.
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *first = new QLineEdit(&window);
        auto *footer = new QWidget(&window);
        auto *footerRow = new QHBoxLayout(footer);
        auto *test = new QPushButton(QStringLiteral("Test configuration"), footer);
        auto *apply = new QPushButton(QStringLiteral("Apply & Restart Backend"), footer);
        footerRow->addWidget(test);
        footerRow->addWidget(apply);
        column->addWidget(first);
        column->addWidget(footer);
        // The page, rebuilt after the footer was made.
        auto *page = new QWidget(&window);
        auto *pageColumn = new QVBoxLayout(page);
        auto *a = new QLineEdit(page);
        auto *b = new QLineEdit(page);
        pageColumn->addWidget(a);
        pageColumn->addWidget(b);
        // Position 1 puts the page between the first field and the footer on screen; a layout
        // position has no effect on the Tab order.
        column->insertWidget(1, page);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The anchor comes first and the block to move second. The second call uses the page just
        // moved as its anchor, so the blocks chain: first, page, footer.
        KeyboardFocus::placeAfterInTabOrder(first, page);
        KeyboardFocus::placeAfterInTabOrder(page, footer);
        click(first);
        QTRY_VERIFY(first->hasFocus());
        // Ends with the starting field: five Tabs must go once round the window, so a stop left in
        // the wrong place or an extra one fails the comparison. The page and footer widgets accept
        // no focus and do not appear.
        const QList<QWidget *> expected{a, b, test, apply, first};
        for (QWidget *next : expected) {
            press(&window, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // Rows added to a list later, anywhere in it, and a row's buttons made
    // when it opens, take the list's place in the Tab order, as shown.
    void readingOrderKeptAsRowsCome()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        auto *list = new QWidget(&window);
        auto *rows = new QVBoxLayout(list);
        // Made before any row exists, so by creation order the rows would come after it: Before,
        // After, Second, First, Card, Edit.
        auto *after = new QPushButton(QStringLiteral("After"), &window);
        column->addWidget(before);
        column->addWidget(list);
        column->addWidget(after);
        // Called while the list is still empty and before the window is shown, so the rows below
        // are covered only if the rule follows later additions.
        KeyboardFocus::keepReadingOrder(list);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        auto *second = new QPushButton(QStringLiteral("Second"), list);
        rows->addWidget(second);
        auto *first = new QPushButton(QStringLiteral("First"), list);
        rows->insertWidget(0, first);
        // A row that opens: its button is made now, shown under its header.
        auto *card = new QWidget(list);
        auto *cardColumn = new QVBoxLayout(card);
        auto *header = new QPushButton(QStringLiteral("Card"), card);
        cardColumn->addWidget(header);
        rows->insertWidget(1, card);
        // Lets the list deal with the card and its header before the next button is made, so that
        // button arrives as a separate, later change one level deeper.
        QCoreApplication::processEvents();
        auto *edit = new QPushButton(QStringLiteral("Edit"), card);
        cardColumn->addWidget(edit);
        // A child added to a layout already on screen is shown through a posted event, so
        // visibility has to be awaited. The extra pass after it runs work still queued.
        QTRY_VERIFY(first->isVisible() && second->isVisible() && edit->isVisible());
        QCoreApplication::processEvents();

        before->setFocus(Qt::TabFocusReason);
        QStringList order;
        // Six presses for six buttons: the last one wraps round to where the walk began.
        for (int i = 0; i < 6; ++i) {
            QTRY_VERIFY(QApplication::focusWidget());
            press(&window, Qt::Key_Tab);
            auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
            // Focus on something other than a button is noted as an empty string, so the final
            // comparison shows the whole order and where it went wrong.
            order.append(button ? button->text() : QString());
        }
        QCOMPARE(order, (QStringList{QStringLiteral("First"), QStringLiteral("Card"), QStringLiteral("Edit"), QStringLiteral("Second"), QStringLiteral("After"), QStringLiteral("Before")}));
    }

    // Tab and Shift+Tab into a scrolling area from outside it show the control reached.
    void tabScrollsTheControlIntoView_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::newRow("Tab") << true;
        QTest::newRow("Shift+Tab") << false;
    }

    void tabScrollsTheControlIntoView()
    {
        QFETCH(bool, forwards);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        auto *area = new QScrollArea(&window);
        // Keeps the area itself from being a stop, so one Tab from outside lands directly on a
        // row.
        area->setFocusPolicy(Qt::NoFocus);
        area->setWidgetResizable(true);
        area->setFixedHeight(120);
        auto *content = new QWidget;
        auto *rows = new QVBoxLayout(content);
        QList<QPushButton *> buttons;
        for (int i = 0; i < 20; ++i) {
            buttons.append(new QPushButton(QStringLiteral("Row %1").arg(i), content));
            rows->addWidget(buttons.last());
        }
        // Joins the rows to the window's focus chain. Since the last button is made only after
        // this, the chain runs Before, Row 0 to Row 19, After, and each end row is one step from
        // an outside button.
        area->setWidget(content);
        auto *after = new QPushButton(QStringLiteral("After"), &window);
        column->addWidget(before);
        column->addWidget(area);
        column->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The area shows its middle: neither end is in view.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
        QWidget *target = forwards ? buttons.first() : buttons.last();
        // Checks the starting condition: the region is empty when the viewport clips the whole
        // button, so a later non-empty one proves that the area scrolled.
        QVERIFY(target->visibleRegion().isEmpty());

        (forwards ? before : after)->setFocus(Qt::TabFocusReason);
        // QScrollArea scrolls to the next control by itself only when the key is handled inside
        // it. Here the step starts on a button outside.
        if (forwards)
            press(&window, Qt::Key_Tab);
        else
            press(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), target);
        QTRY_VERIFY(!target->visibleRegion().isEmpty());
        // In viewport coordinates, so the containment check asks for the whole button in view and
        // not just an edge of it.
        const QRect shown(target->mapTo(area->viewport(), QPoint(0, 0)), target->size());
        QVERIFY(area->viewport()->rect().contains(shown));
    }

    // A control disabled while it works (a refresh while it loads) has the
    // keyboard back when it is enabled again, unless the user moved it.
    void keyboardBackAfterADisabledSpell_data()
    {
        QTest::addColumn<bool>("userMoves");
        QTest::newRow("left alone") << false;
        QTest::newRow("moved by the user") << true;
    }

    void keyboardBackAfterADisabledSpell()
    {
        QFETCH(bool, userMoves);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *refresh = new QPushButton(QStringLiteral("Refresh"), &window);
        auto *create = new QPushButton(QStringLiteral("New"), &window);
        auto *other = new QPushButton(QStringLiteral("Other"), &window);
        row->addWidget(refresh);
        row->addWidget(create);
        row->addWidget(other);
        // Stands in for a refresh that starts loading: the button is disabled inside its own
        // click, while it holds the keyboard.
        QObject::connect(refresh, &QPushButton::clicked, refresh, [refresh] { refresh->setEnabled(false); });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        refresh->setFocus(Qt::TabFocusReason);
        press(&window, Qt::Key_Space);
        QVERIFY(!refresh->isEnabled());
        // Qt moves focus off a disabled widget to the next stop. This is the place the keyboard
        // must return from.
        QCOMPARE(QApplication::focusWidget(), create);
        if (userMoves)
            press(&window, Qt::Key_Tab);
        refresh->setEnabled(true);
        // Checked without waiting, so the keyboard has to be back by the time setEnabled()
        // returns. If the user tabbed on from create to other, it must stay there.
        QCOMPARE(QApplication::focusWidget(), userMoves ? other : static_cast<QWidget *>(refresh));
        // One more Tab shows that the order is intact: from other it wraps round to refresh, and
        // from refresh it goes to create.
        press(&window, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), userMoves ? static_cast<QWidget *>(refresh) : create);
    }

    // A switch, a segment and a push button kept as a toggle answer Space, as
    // a check box does; Return is not theirs: in a dialog it presses the
    // default button, elsewhere nothing.
    void returnOnAChoice_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inDialog");
        for (const QString &kind : {QStringLiteral("switch"), QStringLiteral("segment"), QStringLiteral("toggle button")}) {
            QTest::newRow(qPrintable(kind + QStringLiteral(", in a dialog"))) << kind << true;
            QTest::newRow(qPrintable(kind + QStringLiteral(", in a window"))) << kind << false;
        }
    }

    void returnOnAChoice()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inDialog);
        // Both windows exist in each row, but only the chosen one gets controls and is shown; the
        // other stays empty and hidden.
        QDialog dialog;
        QWidget plain;
        QWidget *window = inDialog ? static_cast<QWidget *>(&dialog) : &plain;
        auto *column = new QVBoxLayout(window);
        auto *field = new QLineEdit(window);
        column->addWidget(field);
        QAbstractButton *choice = nullptr;
        if (kind == QLatin1String("switch")) {
            choice = new ToggleSwitch(QStringLiteral("Enable thinking"), window);
            column->addWidget(choice);
        } else if (kind == QLatin1String("segment")) {
            auto *segments = new SegmentedControl({{QStringLiteral("Script"), {}}, {QStringLiteral("Play"), {}}}, window);
            // Choosing the second segment leaves the first one unchecked, so a change by Space can
            // be seen on it. Tab from the field is still expected to land on that first segment.
            segments->setCurrentIndex(1);
            column->addWidget(segments);
            choice = segments->segmentButton(0);
        } else {
            auto *toggle = new QPushButton(QStringLiteral("Script"), window);
            toggle->setCheckable(true);
            // Otherwise Qt itself would press the focused toggle on Return in a dialog, and Save
            // would never get the key.
            toggle->setAutoDefault(false);
            // A checkable push button has to be marked by hand to count as a choice; the switch
            // and the segments are used here without a mark.
            KeyboardFocus::markChoice(toggle);
            column->addWidget(toggle);
            choice = toggle;
        }
        auto *save = new AppButton(QStringLiteral("Save"), AppButton::Kind::Prominent, window);
        save->setDefault(true);
        column->addWidget(save);
        QSignalSpy saved(save, &QAbstractButton::clicked);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
        click(field);
        QTRY_VERIFY(field->hasFocus());
        press(window, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), choice);
        // Reaching the control by Tab must not change it, and the checks below need it to start
        // unchecked.
        QVERIFY(!choice->isChecked());

        press(window, Qt::Key_Return);
        press(window, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!choice->isChecked());
        // One press of Save for each of the two keys in a dialog. In a plain window a default
        // button gets nothing, as it is QDialog that handles Return.
        QCOMPARE(saved.size(), inDialog ? 2 : 0);
        QCOMPARE(QApplication::focusWidget(), choice);

        press(window, Qt::Key_Space);
        QVERIFY(choice->isChecked());
        // Space belongs to the choice alone, so the count of saves stays where it was.
        QCOMPARE(saved.size(), inDialog ? 2 : 0);
    }

    // The keyboard on a card's button when the card goes (hidden and deleted
    // as a list drops a row, or deleted while a dialog is open over the
    // window): it moves to the next card, or the list's first one after the
    // last; never to the window's first control, where Space would act.
    void keyboardOfAGoneControl_data()
    {
        QTest::addColumn<QString>("how");
        // An index from 0 while the labels count from 1: card 1 holds "Edit 2" and "Delete 2", so
        // its successor is "Edit 3". Card 2 is the last, which leads back to "Edit 1".
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hidden") << QStringLiteral("hidden") << 1 << QStringLiteral("Edit 3");
        QTest::newRow("deleted") << QStringLiteral("deleted") << 1 << QStringLiteral("Edit 3");
        QTest::newRow("deleted under a dialog") << QStringLiteral("deleted under a dialog") << 1 << QStringLiteral("Edit 3");
        QTest::newRow("last card hidden") << QStringLiteral("hidden") << 2 << QStringLiteral("Edit 1");
    }

    void keyboardOfAGoneControl()
    {
        QFETCH(QString, how);
        QFETCH(int, card);
        QFETCH(QString, expected);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *first = new AppButton(QStringLiteral("New chat"), AppButton::Kind::Plain, &window);
        column->addWidget(first);
        auto *screen = new QWidget(&window);
        KeyboardFocus::markScreen(screen);
        auto *screenColumn = new QVBoxLayout(screen);
        // Comes before the list within the screen, so falling back to the screen's first control
        // instead of the list's would fail the comparison of texts.
        screenColumn->addWidget(new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, screen));
        auto *list = new QWidget(screen);
        auto *rows = new QVBoxLayout(list);
        // Guarded pointers, because the row is deleted in each variant and the test then waits for
        // its entry to turn null.
        QList<QPointer<QWidget>> cards;
        QList<AppButton *> deletes;
        for (int i = 1; i <= 3; ++i) {
            auto *row = new QWidget(list);
            auto *buttons = new QHBoxLayout(row);
            buttons->addWidget(new AppButton(QStringLiteral("Edit %1").arg(i), AppButton::Kind::Bordered, row));
            deletes.append(new AppButton(QStringLiteral("Delete %1").arg(i), AppButton::Kind::Destructive, row));
            buttons->addWidget(deletes.last());
            rows->addWidget(row);
            cards.append(row);
        }
        screenColumn->addWidget(list);
        column->addWidget(screen);
        QSignalSpy madeChat(first, &QAbstractButton::clicked);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        click(deletes.at(card));
        QTRY_COMPARE(QApplication::focusWidget(), deletes.at(card));
        // Away and back by keys, so the button holds the keyboard the way it does for someone who
        // works without a mouse.
        press(&window, Qt::Key_Tab);
        press(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), deletes.at(card));

        if (how == QLatin1String("hidden")) {
            // Focus leaves when the row is hidden, while its buttons still exist; the deletion
            // follows later from the event loop.
            cards.at(card)->hide();
            cards.at(card)->deleteLater();
        } else if (how == QLatin1String("deleted")) {
            // Destroys the focused button together with its row in one step, with no hide
            // beforehand.
            delete cards.at(card);
        } else {
            auto *dialog = new QDialog(&window);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            auto *confirm = new AppButton(QStringLiteral("Delete"), AppButton::Kind::Destructive, dialog);
            (new QVBoxLayout(dialog))->addWidget(confirm);
            connect(confirm, &QAbstractButton::clicked, dialog, &QDialog::accept);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->open();
            QTRY_VERIFY(QApplication::activeWindow() == dialog);
            // The window is inactive now and only remembers which control had focus, and that
            // control goes with the card. The new place has to be ready when the dialog closes.
            delete cards.at(card);
            QTRY_VERIFY(confirm->hasFocus());
            press(dialog, Qt::Key_Space);
            QTRY_VERIFY(QApplication::activeWindow() == &window);
        }
        QTRY_VERIFY(!cards.at(card));
        QTRY_VERIFY(QApplication::focusWidget());
        auto *now = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        // If focus is on something other than a button, the failure message names its class.
        QVERIFY2(now, QApplication::focusWidget()->metaObject()->className());
        QCOMPARE(now->text(), expected);
        // Space acts on whatever holds the keyboard, so this shows that the key does not reach
        // "New chat".
        press(&window, Qt::Key_Space);
        QCOMPARE(madeChat.size(), 0);
    }

    // No key acts on a control that shows no mark: a click on empty space
    // takes the keyboard from the button it was on to the screen clicked,
    // and Tab goes on from there; a text field keeps it.
    void clickOnEmptySpace()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *first = new AppButton(QStringLiteral("New chat"), AppButton::Kind::Plain, &window);
        column->addWidget(first);
        auto *screen = new QWidget(&window);
        // Marks the container that a click on its empty part should give the keyboard to; further
        // down it is expected to hold focus itself.
        KeyboardFocus::markScreen(screen);
        auto *screenColumn = new QVBoxLayout(screen);
        auto *field = new QLineEdit(screen);
        auto *picker = new AppButton(QStringLiteral("Prompts"), AppButton::Kind::Bordered, screen);
        auto *empty = new QLabel(QStringLiteral("Nothing here"), screen);
        empty->setMinimumHeight(80);
        screenColumn->addWidget(field);
        screenColumn->addWidget(picker);
        screenColumn->addWidget(empty);
        column->addWidget(screen);
        QSignalSpy picked(picker, &QAbstractButton::clicked);
        QSignalSpy madeChat(first, &QAbstractButton::clicked);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        click(field);
        QTRY_VERIFY(field->hasFocus());
        press(&window, Qt::Key_Tab);
        QTRY_VERIFY(picker->hasFocus());
        click(empty);
        // With the keyboard on the screen, neither key may press the picker it just left nor the
        // window's first button.
        for (int key : {Qt::Key_Return, Qt::Key_Space})
            press(&window, key);
        QCOMPARE(picked.size(), 0);
        QCOMPARE(madeChat.size(), 0);
        QCOMPARE(QApplication::focusWidget(), screen);
        // The next stop after the screen is its first control, so Tab carries on from the place
        // clicked and does not restart at the top of the window.
        press(&window, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field));

        // Typing goes on in a field after a click beside it.
        QTest::keyClicks(field, QStringLiteral("abc"));
        click(empty);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field));
        // Typed through the window, so it needs the field's focus. The result "abcd" also shows
        // that the text was not selected by the click, or the letter would have replaced it.
        QTest::keyClick(window.windowHandle(), 'd');
        QCOMPARE(field->text(), QStringLiteral("abcd"));
    }

    // A button that opens a note hands the keyboard to it: what is typed next
    // follows the text already there.
    void actionHandsOverTheKeyboard()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *reject = new AppButton(QStringLiteral("Reject"), AppButton::Kind::Destructive, &window);
        auto *note = new QPlainTextEdit(&window);
        note->setPlainText(QStringLiteral("Needs"));
        note->hide();
        column->addWidget(reject);
        column->addWidget(note);
        // Qt runs slots in the order of their connection, so the note is already visible for
        // anything connected to the click after this. A hidden widget could not take the keyboard.
        connect(reject, &QAbstractButton::clicked, note, &QWidget::show);
        KeyboardFocus::handOff(reject, note);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        for (int i = 0; i < 3 && !reject->hasFocus(); ++i)
            press(&window, Qt::Key_Tab);
        QVERIFY(reject->hasFocus());
        press(&window, Qt::Key_Space);
        QTRY_VERIFY(note->hasFocus());
        // setPlainText() leaves the caret at the start, so the hand-over must also move it to the
        // end; otherwise the result would read " workNeeds".
        for (const QChar c : QStringLiteral(" work"))
            QTest::keyClick(window.windowHandle(), c.toLatin1());
        QCOMPARE(note->toPlainText(), QStringLiteral("Needs work"));
    }
};

// Supplies main() with the application object. The generated .moc is included below because the
// class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestKeyboardFocusRules)
#include "tst_KeyboardFocusRules.moc"
