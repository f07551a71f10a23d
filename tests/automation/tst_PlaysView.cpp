/*
 * Shows PlaysView over a PlaysModel and checks widgets and model against each other in both
 * directions: typing and clicking must reach the model, and values set in the model must reach the
 * screen. Run replies are given to the model directly with applyRunReply(), except in the tests of
 * the shortcut and of a whole run, where a RunPeer answers over a connection. The output pane
 * picks its content from the selected tab and the reply, so tests of step cards select the Trace
 * tab first. Each test makes its own Installation, and the view is built after it because it works
 * on its model.
 */
#include "PlaysFixture.h"

#include "automation/PlayRunReply.h"
#include "automation/PlayStarters.h"
#include "automation/PlayTraceList.h"
#include "automation/PlaysOutputPane.h"
#include "automation/PlaysView.h"
#include "client/BoundedText.h"
#include "ui/RowCap.h"
#include "ui/LineClampLabel.h"
#include "ui/PlainTextOutputView.h"
#include "ui/AppTheme.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace PlaysFixture;
using Content = PlaysOutputPane::Content;

namespace {

// The one saved Play that the badge and menu tests measure against. Tests that need a variant copy
// it and change the copy.
const SavedProgram saved{QStringLiteral("play-1"), QStringLiteral("main"), QStringLiteral("Report"),
                         QStringLiteral("agent.run(\"x\")"), QString()};

// Returns nullptr unless a button has exactly this text. discardQuestion() clicks the result
// directly, so the texts passed there must be the box's own, letter for letter.
QAbstractButton *boxButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// JSON that cannot be decoded becomes a null value, which the model takes as a reply that is not
// an object.
JSONValue reply(const QByteArray &json)
{
    return JSONValue::decode(json).value_or(JSONValue());
}

} // namespace

// The Plays screen on the offscreen platform: the status badge, the toolbar,
// the discard question, the footer, Ctrl+Return, and the output pane for
// each kind of reply with its step cards.
class TestPlaysView : public QObject
{
    Q_OBJECT

    void capture(QWidget *widget, const QString &name)
    {
        // Handles pending layout and paint events first, so the picture shows the state the test
        // has just checked.
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(Screenshots::save(image, name));
    }

private slots:
    void initTestCase()
    {
        // Fixes the default locale, so that a text formatted through it has the same decimal point
        // on every machine, as in "1.50s".
        QLocale::setDefault(QLocale::c());
    }

    void idleScreen()
    {
        // No client is given, which is the state without a backend connection.
        Installation app;
        PlaysView view(&app.model);
        view.resize(1100, 700);
        view.show();
        QCOMPARE(view.header()->title(), QStringLiteral("Plays"));
        QCOMPARE(view.nameField()->text(), PlayStarters::agentPlayName);
        QCOMPARE(view.nameField()->placeholderText(), QStringLiteral("Play name"));
        QCOMPARE(view.editor()->toPlainText(), PlayStarters::agentPlayProgram());
        QCOMPARE(view.editor()->accessibleName(), QStringLiteral("Play editor"));
        QCOMPARE(view.hintLabel()->text(),
                 QStringLiteral("Ctrl+Return to run \u00b7 Save to keep this program in the current workspace"));
        // The length of the starter program checked above. Whoever edits that program has to
        // change this number with it.
        QCOMPARE(view.countLabel()->text(), QStringLiteral("1824 chars"));
        QCOMPARE(view.badgeLabel()->text(), QStringLiteral("DRAFT"));
        QVERIFY(!view.messageLabel()->isVisible());
        QCOMPARE(view.outputPane()->content(), Content::empty);
        QCOMPARE(view.outputPane()->emptyLabel()->text(), PlaysOutputPane::emptyOutputText);
        QCOMPARE(view.openButton()->text(), QStringLiteral("Open (0)"));
        // Without a client Open and Insert Trigger are off; Save and Delete follow their own rules.
        QVERIFY(view.newButton()->isEnabled() && view.saveButton()->isEnabled() && view.runButton()->isEnabled());
        QVERIFY(!view.openButton()->isEnabled() && !view.insertTriggerButton()->isEnabled());
        QVERIFY(!view.stopButton()->isEnabled() && !view.deleteButton()->isEnabled());
        capture(&view, QStringLiteral("plays-idle"));
    }

    void characterCountInGraphemes()
    {
        Installation app;
        PlaysView view(&app.model);
        // The letter with its combining accent counts as one, the three joined emoji count as one,
        // and two spaces, "o" and "k" make 6. In UTF-16 units the same text is 14 long, so a count
        // by QString::size() would fail.
        view.editor()->setPlainText(QStringLiteral("e\u0301 \U0001F469\u200D\U0001F469\u200D\U0001F467 ok"));
        QCOMPARE(view.countLabel()->text(), QStringLiteral("6 chars"));
        // Counting by graphemes must not alter the text: the accent stays a separate code point in
        // the model.
        QCOMPARE(app.model.source(), QStringLiteral("e\u0301 \U0001F469\u200D\U0001F469\u200D\U0001F467 ok"));
    }

    void badge_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("badge"); // empty: the green check
        QTest::newRow("unlinked draft") << QString() << saved.name << saved.source << QStringLiteral("DRAFT");
        QTest::newRow("linked, unchanged") << saved.id << saved.name << saved.source << QString();
        // The added blank at the end counts as a change, so names are compared untrimmed.
        QTest::newRow("linked, renamed") << saved.id << QStringLiteral("Report ") << saved.source
                                         << QStringLiteral("UNSAVED CHANGES");
        QTest::newRow("linked, text changed") << saved.id << saved.name << QStringLiteral("x")
                                              << QStringLiteral("UNSAVED CHANGES");
        // Name and text equal those of a listed Play, but the id leads to none, so there is
        // nothing to call it unchanged against.
        QTest::newRow("linked to a Play not listed") << QStringLiteral("other") << saved.name << saved.source
                                                     << QStringLiteral("UNSAVED CHANGES");
    }

    void badge()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, badge);
        Installation app;
        app.model.setSavedPrograms({saved});
        PlaysView view(&app.model);
        view.show();
        // Links the draft without loading the Play; name and text are set separately below, so
        // each row can make just one of them differ.
        app.model.setCurrentProgramID(id);
        // Ctrl+A selects the starter's name, so the typed text replaces it. The name goes in
        // through the field and the text through the model, which covers one direction each.
        QTest::keyClick(view.nameField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(view.nameField(), name);
        app.model.setSource(source);
        QCOMPARE(app.model.programName(), name);
        QCOMPARE(view.editor()->toPlainText(), source);
        // Badge and check mark exclude each other: exactly one of them is visible in each row.
        QCOMPARE(view.badgeLabel()->isVisible(), !badge.isEmpty());
        QCOMPARE(view.savedMark()->isVisible(), badge.isEmpty());
        if (!badge.isEmpty())
            QCOMPARE(view.badgeLabel()->text(), badge);
        else
            QCOMPARE(view.savedMark()->toolTip(), QStringLiteral("All changes saved"));
    }

    // The editor's text is the Play as typed: a no-break space or a line
    // separator in a saved Play stays, so a letter typed and taken back
    // leaves it unchanged.
    void editorKeepsTheTextAsTyped()
    {
        SavedProgram program = saved;
        // QPlainTextEdit::toPlainText() gives a no-break space back as a plain space and a line
        // separator as a line feed. Reading the editor that way would change this Play at the
        // first key press.
        program.source = QStringLiteral("agent.run(\"10\u00A0kg\u2028of flour\")");
        Installation app;
        app.model.setSavedPrograms({program});
        PlaysView view(&app.model);
        view.show();
        app.model.setCurrentProgramID(program.id);
        app.model.setProgramName(program.name);
        app.model.setSource(program.source);
        // Linking and filling in the Play must not count as an edit in itself, or the later check
        // would prove nothing.
        QVERIFY(view.savedMark()->isVisible());
        view.editor()->setFocus();
        // Moves the cursor to the end, so that "x" is added there and Backspace takes away that
        // letter and nothing else.
        QTest::keyClick(view.editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view.editor(), QStringLiteral("x"));
        QVERIFY(view.badgeLabel()->isVisible());
        QTest::keyClick(view.editor(), Qt::Key_Backspace);
        QCOMPARE(app.model.source(), program.source);
        QVERIFY(!view.badgeLabel()->isVisible());
        QVERIFY(view.savedMark()->isVisible());
        // Shift+Return breaks the line with a line feed.
        QTest::keyClick(view.editor(), Qt::Key_Return, Qt::ShiftModifier);
        // By default Qt's text editing puts in the line separator U+2028 for Shift+Return. As the
        // editor keeps such characters, it would end up in the program text.
        QCOMPARE(app.model.source(), program.source + QLatin1Char('\n'));
    }

    // New on a touched draft asks; Cancel leaves everything; Discard replaces it.
    void discardQuestion()
    {
        Installation app;
        PlaysView view(&app.model);
        view.show();
        view.newButton()->click(); // the untouched starter goes without a question
        QVERIFY(!view.discardConfirmation());
        QCOMPARE(view.nameField()->text(), PlayStarters::untitledPlayName);
        QCOMPARE(view.messageLabel()->text(), PlaysModel::newDraftMessage);
        QVERIFY(view.messageLabel()->isVisible());

        view.editor()->setFocus();
        QTest::keyClick(view.editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view.editor(), QStringLiteral("x"));
        // Takes the place of the message from the first New, so that it can be told whether Cancel
        // left the message line alone.
        app.model.setProgramMessage(QStringLiteral("Something else."), false);
        view.newButton()->click();
        // The click has to return while the question is still open, because the test itself
        // presses its buttons. A box with an event loop of its own would hold the test at the
        // click.
        QTRY_VERIFY(view.discardConfirmation());
        QCOMPARE(view.discardConfirmation()->text(), QStringLiteral("Discard unsaved changes?"));
        boxButton(view.discardConfirmation(), QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!view.discardConfirmation());
        // The letter typed before the question is still there, so Cancel has neither replaced nor
        // reset the draft.
        QCOMPARE(view.editor()->toPlainText(), PlayStarters::untitledPlayProgram() + "x");
        QCOMPARE(view.messageLabel()->text(), QStringLiteral("Something else."));

        // Asks again although the question was cancelled before: an earlier Cancel is not
        // remembered as an answer.
        view.newButton()->click();
        QTRY_VERIFY(view.discardConfirmation());
        boxButton(view.discardConfirmation(), QStringLiteral("Discard"))->click();
        QTRY_VERIFY(!view.discardConfirmation());
        QCOMPARE(view.editor()->toPlainText(), PlayStarters::untitledPlayProgram());
        QCOMPARE(view.messageLabel()->text(), PlaysModel::newDraftMessage);
    }

    void openMenu()
    {
        // A client is needed for the Open button to be enabled. The Plays themselves are put into
        // the model by hand.
        Installation app(APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("t")));
        PlaysView view(&app.model);
        view.show();
        // An empty list still gives the menu one entry, which says so.
        QCOMPARE(view.openMenu()->actions().first()->text(), QStringLiteral("No saved Plays in this workspace"));
        const SavedProgram other{QStringLiteral("play-2"), QStringLiteral("main"), QStringLiteral("R&D notes"),
                                 QStringLiteral("blocks.list()"), QString()};
        app.model.setSavedPrograms({saved, other});
        QCOMPARE(view.openButton()->text(), QStringLiteral("Open (2)"));
        // A name with "&" shows as written: no mnemonic is made of it.
        const QString shown = view.openMenu()->actions().at(1)->text();
        QVERIFY(QKeySequence::mnemonic(shown).isEmpty());
        QCOMPARE(QString(shown).replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("R&D notes"));
        QVERIFY(view.openButton()->isEnabled());
        view.openMenu()->actions().at(1)->trigger(); // the untouched starter is replaced at once
        QCOMPARE(view.editor()->toPlainText(), other.source);
        QCOMPARE(view.messageLabel()->text(), PlaysModel::openedMessage);
        QVERIFY(view.savedMark()->isVisible());
        // The icon marks the Play that is open: only the second entry has one after it was
        // triggered.
        QVERIFY(view.openMenu()->actions().at(0)->icon().isNull());
        QVERIFY(!view.openMenu()->actions().at(1)->icon().isNull());
        QVERIFY(view.deleteButton()->isEnabled());
    }

    // A list of any length costs a page of menu items, each name on one line;
    // past the cap a line says how many there are. The message line is cut too.
    void longListsAndTexts()
    {
        Installation app(APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("t")));
        PlaysView view(&app.model);
        view.show();
        // Fifty more than the menu shows, so that the cap applies whatever the limit is set to.
        const int count = int(RowCap::rowLimit) + 50;
        QList<SavedProgram> programs;
        for (int i = 0; i < count; ++i)
            programs.append({QStringLiteral("play-%1").arg(i), QStringLiteral("main"),
                             i == 0 ? QString(100000, QLatin1Char('n')) + QStringLiteral("\nsecond line")
                                    : QStringLiteral("Play %1").arg(i),
                             QStringLiteral("x = 1"), QString()});
        app.model.setSavedPrograms(programs);
        QCOMPARE(view.openButton()->text(), QStringLiteral("Open (%1)").arg(count));
        const QList<QAction *> actions = view.openMenu()->actions();
        QCOMPARE(actions.size(), RowCap::rowLimit + 2); // the items, a separator, the note
        QCOMPARE(actions.first()->text(), BoundedText::title(programs.first().name));
        QVERIFY(!actions.first()->text().contains(QLatin1Char('\n')));
        // The last Play shown has the index one below the limit, so the menu takes the Plays from
        // the front of the list in their order.
        QCOMPARE(actions.at(RowCap::rowLimit - 1)->text(), QStringLiteral("Play %1").arg(RowCap::rowLimit - 1));
        QVERIFY(actions.at(RowCap::rowLimit)->isSeparator());
        // The note gives the full count, not the number left out, and is disabled so that it
        // cannot be chosen like a Play.
        QCOMPARE(actions.last()->text(), RowCap::note(count));
        QVERIFY(!actions.last()->isEnabled());

        // The model keeps the whole message and only the label shortens it, which is why the
        // expected text is made from programMessage().
        app.model.setProgramMessage(PlaysModel::loadFailedPrefix + QString(100000, QLatin1Char('e')), true);
        QCOMPARE(view.messageLabel()->text(), BoundedText::banner(*app.model.programMessage()));
        // Checks the length against the limit itself, since the comparison above would also pass
        // if banner() cut nothing. One character more than the limit is allowed.
        QVERIFY(view.messageLabel()->text().size() <= BoundedText::bannerLimit + 1);
    }

    // Ctrl+Return runs only while the section is shown and Run is on.
    void runShortcut()
    {
        RunPeer peer;
        QVERIFY(peer.listen());
        peer.holdPolls = true;
        Installation app(peer.client());
        PlaysView view(&app.model);
        view.show();
        // The key presses below go to a widget with focus, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.editor()->setFocus();
        QTest::keyClick(view.editor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!app.model.running()); // the section is not the one shown
        // A visible widget is not enough: the view has to be told that its section is the one
        // shown before the shortcut works.
        view.setShown(true);
        // A program of nothing but white space turns Run off, and the shortcut has to obey that as
        // the button does.
        app.model.setSource(QStringLiteral("  \n"));
        QTest::keyClick(view.editor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!app.model.running()); // Run is off
        app.model.setSource(QStringLiteral("agent.run()"));
        QTest::keyClick(view.editor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(app.model.running());
        // The model counts as running as soon as the key press is handled, before the peer has
        // received anything, so the buttons change at once.
        QCOMPARE(view.runButton()->text(), QStringLiteral("Running\u2026"));
        QVERIFY(!view.runButton()->isEnabled() && !view.newButton()->isEnabled() && view.stopButton()->isEnabled());
        QCOMPARE(app.model.source(), QStringLiteral("agent.run()")); // no line break typed
        // The request has to reach the peer before there is a run to release.
        QTRY_COMPARE(peer.runIndexes.size(), 1);
        // Lets the held run end, so that the test does not finish with a request still open.
        QVERIFY(peer.releaseRun());
        QTRY_VERIFY(!app.model.running());
    }

    void notConnected()
    {
        Installation app;
        // Applied before the view exists, so the view has to read the reply from the model when it
        // is built, not only follow later changes.
        app.model.applyRunReply(reply(R"({"ok": true, "output": "kept"})"));
        PlaysView view(&app.model);
        view.show();
        view.runButton()->click();
        // The request error covers the earlier output "kept", yet the earlier reply is not thrown
        // away: the badge below still says "Completed".
        QCOMPARE(view.outputPane()->content(), Content::requestError);
        QCOMPARE(view.outputPane()->requestErrorView()->plainText(), QStringLiteral("Backend is not connected."));
        QCOMPARE(app.model.selectedOutputTab(), PlaysModel::outputTab);
        QCOMPARE(view.outputPane()->badge()->title(), QStringLiteral("Completed"));
    }

    // The badge and the elapsed time beside the tabs.
    void replyBadge_data()
    {
        // Two members decide separately: "cancelled" makes the text "Stopped", and "ok" alone
        // makes the colour green. A reply with both true is therefore a green "Stopped".
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("green");
        QTest::addColumn<QString>("elapsed"); // empty: not shown
        QTest::newRow("completed") << QByteArray(R"({"ok": true, "elapsed_seconds": 1.5})")
                                   << QStringLiteral("Completed") << true << QStringLiteral("1.50s");
        // Two decimals are shown even when they hide the value: 0.004 becomes "0.00s", and the
        // label is still visible.
        QTest::newRow("stopped") << QByteArray(R"({"ok": false, "cancelled": true, "elapsed_seconds": 0.004})")
                                 << QStringLiteral("Stopped") << false << QStringLiteral("0.00s");
        QTest::newRow("stopped, ok") << QByteArray(R"({"ok": true, "cancelled": true})") << QStringLiteral("Stopped")
                                     << true << QString();
        // Only the boolean true counts as ok; the number 1 gives "Failed".
        QTest::newRow("ok as a number") << QByteArray(R"({"ok": 1, "elapsed_seconds": 12.345})")
                                        << QStringLiteral("Failed") << false << QStringLiteral("12.35s");
        // The text "2" is not read as a number, so no time is shown at all.
        QTest::newRow("elapsed as text") << QByteArray(R"({"ok": false, "elapsed_seconds": "2"})")
                                         << QStringLiteral("Failed") << false << QString();
        QTest::newRow("not an object") << QByteArray("null") << QStringLiteral("Failed") << false << QString();
    }

    void replyBadge()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(bool, green);
        QFETCH(QString, elapsed);
        Installation app;
        PlaysView view(&app.model);
        view.show();
        // Before the first reply there is no badge, so its appearance below comes from
        // applyRunReply().
        QVERIFY(!view.outputPane()->badge()->isVisible());
        app.model.applyRunReply(reply(body));
        QVERIFY(view.outputPane()->badge()->isVisible());
        QCOMPARE(view.outputPane()->badge()->title(), text);
        QCOMPARE(view.outputPane()->badge()->tint(), green ? AppTheme::systemGreen() : AppTheme::systemOrange());
        QCOMPARE(view.outputPane()->elapsedLabel()->isVisible(), !elapsed.isEmpty());
        if (!elapsed.isEmpty())
            QCOMPARE(view.outputPane()->elapsedLabel()->text(), elapsed);
    }

    // What the Output tab shows for a reply.
    void outputTab_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The kind of content goes through the table as an int, so the enum needs no metatype of
        // its own as a column.
        QTest::addColumn<int>("content");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("output");
        QTest::newRow("output") << QByteArray(R"({"ok": true, "output": "line 1\nline 2"})") << int(Content::output)
                                << QString() << QStringLiteral("line 1\nline 2");
        // The error text is left aside when "ok" is true. As there is no output either, the pane
        // stays empty.
        QTest::newRow("ok with an error string") << QByteArray(R"({"ok": true, "error": "ignored"})")
                                                 << int(Content::empty) << QString() << QString();
        QTest::newRow("error without output") << QByteArray(R"({"ok": false, "error": "boom"})")
                                              << int(Content::programStopped) << QStringLiteral("boom") << QString();
        // An error that is an empty string still counts as one, so the program shows as stopped,
        // with the half output below the error.
        QTest::newRow("error with output") << QByteArray(R"({"cancelled": true, "error": "", "output": "half"})")
                                           << int(Content::programStopped) << QString() << QStringLiteral("half");
        // An error that is not a string is treated as missing. Although "ok" is false, the pane
        // then shows the output as for a finished run.
        QTest::newRow("error not a string") << QByteArray(R"({"ok": false, "error": 7, "output": "x"})")
                                            << int(Content::output) << QString() << QStringLiteral("x");
        QTest::newRow("empty output") << QByteArray(R"({"ok": true, "output": ""})") << int(Content::empty)
                                      << QString() << QString();
        QTest::newRow("not an object") << QByteArray("[1]") << int(Content::empty) << QString() << QString();
    }

    void outputTab()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, content);
        QFETCH(QString, error);
        QFETCH(QString, output);
        Installation app;
        PlaysView view(&app.model);
        view.show();
        app.model.applyRunReply(reply(body));
        PlaysOutputPane *pane = view.outputPane();
        QCOMPARE(int(pane->content()), content);
        if (pane->content() == Content::programStopped) {
            QCOMPARE(pane->stoppedErrorView()->plainText(), error);
            // The output part below the error is hidden when there is no output, so no blank box
            // is left.
            QCOMPARE(pane->stoppedOutputView()->isVisible(), !output.isEmpty());
            if (!output.isEmpty())
                QCOMPARE(pane->stoppedOutputView()->plainText(), output);
        } else if (pane->content() == Content::output) {
            QCOMPARE(pane->outputView()->plainText(), output);
        } else {
            QCOMPARE(pane->emptyLabel()->text(), PlaysOutputPane::emptyOutputText);
        }
    }

    // One card per step.
    void traceCards_data()
    {
        // The title is the first of "title", "tool" and "kind" that holds a string, and "Step" if
        // none does. A missing status reads as completed, and a missing time as a dash.
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("red");
        QTest::newRow("title first") << QByteArray(R"({"title": "Read", "tool": "t", "kind": "k"})")
                                     << QStringLiteral("Read") << QStringLiteral("COMPLETED \u00b7 \u2014") << false;
        QTest::newRow("tool when the title is not text") << QByteArray(R"({"title": 3, "tool": "knowledge.search"})")
                                                         << QStringLiteral("knowledge.search")
                                                         << QStringLiteral("COMPLETED \u00b7 \u2014") << false;
        // The status is put in capitals and 0.126 is rounded to "0.13s".
        QTest::newRow("kind") << QByteArray(R"({"kind": "agent", "status": "running", "elapsed_seconds": 0.126})")
                              << QStringLiteral("agent") << QStringLiteral("RUNNING \u00b7 0.13s") << false;
        QTest::newRow("no title at all") << QByteArray(R"({"status": "error", "elapsed_seconds": 2})")
                                         << QStringLiteral("Step") << QStringLiteral("ERROR \u00b7 2.00s") << true;
        // Red depends on the status being exactly "error". "Error" looks the same in capitals but
        // keeps the ordinary colour.
        QTest::newRow("Error in another case") << QByteArray(R"({"status": "Error"})") << QStringLiteral("Step")
                                               << QStringLiteral("ERROR \u00b7 \u2014") << false;
        // A step that is not an object still gets a card, so the card count matches the number of
        // steps in the reply.
        QTest::newRow("not an object") << QByteArray("\"text\"") << QStringLiteral("Step")
                                       << QStringLiteral("COMPLETED \u00b7 \u2014") << false;
    }

    void traceCards()
    {
        QFETCH(QByteArray, step);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(bool, red);
        Installation app;
        PlaysView view(&app.model);
        view.show();
        app.model.applyRunReply(JSONValue::Object{{QStringLiteral("trace"), JSONValue::Array{reply(step)}}});
        // The reply alone does not bring up the cards; the pane shows them only while the Trace
        // tab is selected.
        app.model.setOutputTab(PlaysModel::traceTab);
        PlaysOutputPane *pane = view.outputPane();
        QCOMPARE(pane->content(), Content::trace);
        QCOMPARE(pane->tabs()->segmentButton(1)->text(), QStringLiteral("Trace (1)"));
        QCOMPARE(pane->traceList()->cards().size(), 1);
        PlayTraceCard *card = pane->traceList()->cards().first();
        // Positions count from 1 and are padded to two digits.
        QCOMPARE(card->positionLabel()->text(), QStringLiteral("01"));
        QCOMPARE(card->titleLabel()->text(), title);
        QCOMPARE(card->statusLabel()->text(), status);
        QCOMPARE(card->statusLabel()->palette().color(QPalette::WindowText),
                 red ? AppTheme::systemRed() : AppTheme::secondaryText());
    }

    // Error, output and result: capped pretty JSON, at most ten lines on the card.
    void traceCardContents()
    {
        // Fifty numbers make far more than ten lines of pretty JSON in few characters, so this
        // step meets the line limit and not the character limit.
        JSONValue::Array many;
        for (int i = 0; i < 50; ++i)
            many.append(i);
        const QString longText(5000, QLatin1Char('x'));
        JSONValue::Array trace;
        // The first step has all three members. Its null result has to appear as "null", since a
        // null value is not the same as a missing member.
        trace.append(JSONValue::Object{{QStringLiteral("error"), QStringLiteral("not found")},
                                       {QStringLiteral("output"), QStringLiteral("plain")},
                                       {QStringLiteral("result"), JSONValue()}});
        trace.append(JSONValue::Object{{QStringLiteral("output"), longText}});
        trace.append(JSONValue::Object{{QStringLiteral("result"), many}});
        // Adds 97 empty steps to the three above, for 100 in all.
        for (int i = 3; i < 100; ++i)
            trace.append(JSONValue::Object{});
        Installation app;
        PlaysView view(&app.model);
        view.resize(1100, 700);
        view.show();
        // The steps are applied while the window is already shown at a fixed size, which bounds
        // how many cards fit into view at first.
        app.model.applyRunReply(JSONValue::Object{{QStringLiteral("trace"), trace}});
        app.model.setOutputTab(PlaysModel::traceTab);
        PlayTraceList *list = view.outputPane()->traceList();
        QCOMPARE(view.outputPane()->tabs()->segmentButton(1)->text(), QStringLiteral("Trace (100)"));
        QVERIFY2(list->cards().size() < 100, "cards are made as the list scrolls");

        PlayTraceCard *first = list->cards().at(0);
        QCOMPARE(first->errorLabel()->text(), QStringLiteral("not found"));
        QCOMPARE(first->outputLabel()->text(), QStringLiteral("\"plain\"")); // a string as a JSON string
        QCOMPARE(first->resultLabel()->text(), QStringLiteral("null"));

        PlayTraceCard *capped = list->cards().at(1);
        // A missing member makes no label at all, so the getters return null instead of an empty
        // label.
        QVERIFY(!capped->errorLabel() && !capped->resultLabel());
        const QString text = *capped->card().output;
        // As JSON the text is 5002 characters long, 5000 letters and two quotation marks. The
        // first 3000 are kept, which is the opening mark and 2999 letters, and the note counts the
        // other 2002.
        QCOMPARE(text, QStringLiteral("\"") + longText.left(2999)
                           + QStringLiteral("\n\u2026 (2002 more characters truncated in view)"));
        QCOMPARE(capped->outputLabel()->text(), text);

        PlayTraceCard *lines = list->cards().at(2);
        // Pretty JSON puts each of the 50 numbers on its own line between two bracket lines: 52
        // lines, so 51 line feeds.
        QCOMPARE(lines->card().result->count(QLatin1Char('\n')), 51);
        // The card's data keeps the whole text; only the label is cut to ten lines, the last
        // ending in an ellipsis.
        const QStringList shown = lines->resultLabel()->text().split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), 10);
        QVERIFY(shown.last().endsWith(QStringLiteral("\u2026")));

        // Scrolling to the end makes the rest, numbered up to three digits.
        for (int i = 0; i < 10 && list->cards().size() < 100; ++i) {
            // New cards make the list longer, so the maximum is read afresh in each round and the
            // events are handled before the next. Ten rounds are the limit, so a list that stops
            // growing fails the count below instead of looping on.
            QScrollBar *bar = list->scrollArea()->verticalScrollBar();
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
        QCOMPARE(list->cards().size(), 100);
        QCOMPARE(list->cards().last()->positionLabel()->text(), QStringLiteral("100"));
        capture(&view, QStringLiteral("plays-trace-cards"));
    }

    // A run from the screen: Trace tab with the running line, then the result.
    void runFromTheScreen()
    {
        RunPeer peer;
        QVERIFY(peer.listen());
        // The first poll finds no steps and the next one finds two, so the empty Trace tab can be
        // seen before the cards.
        peer.pollAnswers = {json(traceReply(0)), json(traceReply(2))};
        // Leaves out "trace" on purpose: the check after the run depends on the reply having no
        // steps of its own.
        peer.runAnswer = json(reply(R"({"ok": true, "elapsed_seconds": 1.5, "output": "All done"})"));
        Installation app(peer.client());
        PlaysView view(&app.model);
        view.resize(1100, 700);
        view.show();
        view.runButton()->click();
        PlaysOutputPane *pane = view.outputPane();
        // These checks come before any events are processed, so they show what the click alone has
        // changed: the running line, the Trace tab and an empty list.
        QVERIFY(pane->runningRow()->isVisible());
        QCOMPARE(pane->tabs()->currentIndex(), 1);
        QCOMPARE(pane->tabs()->segmentButton(1)->text(), QStringLiteral("Trace (0)"));
        QCOMPARE(pane->emptyLabel()->text(), PlaysOutputPane::emptyTraceText);
        // The cards appear while the run is still open, from a poll and not from the run's own
        // reply.
        QTRY_COMPARE(pane->traceList()->cards().size(), 2);
        QCOMPARE(pane->content(), Content::trace);
        QCOMPARE(pane->tabs()->segmentButton(1)->text(), QStringLiteral("Trace (2)"));
        capture(&view, QStringLiteral("plays-running"));

        // The run's answer is held until this call, which keeps the running state stable for the
        // checks and the picture above.
        QVERIFY(peer.releaseRun());
        QTRY_VERIFY(!app.model.running());
        QVERIFY(!pane->runningRow()->isVisible());
        QCOMPARE(pane->badge()->title(), QStringLiteral("Completed"));
        QCOMPARE(pane->elapsedLabel()->text(), QStringLiteral("1.50s"));
        QCOMPARE(pane->content(), Content::trace); // no "trace" in the reply: the polled steps stay
        // The end of the run leaves the user on the Trace tab, so the output appears only after
        // this click on the first tab.
        QTest::mouseClick(pane->tabs()->segmentButton(0), Qt::LeftButton);
        QCOMPARE(app.model.selectedOutputTab(), PlaysModel::outputTab);
        QCOMPARE(pane->content(), Content::output);
        QCOMPARE(pane->outputView()->plainText(), QStringLiteral("All done"));
        QCOMPARE(view.runButton()->text(), QStringLiteral("Run"));
        capture(&view, QStringLiteral("plays-finished"));
    }
};

QTEST_MAIN(TestPlaysView)
#include "tst_PlaysView.moc"
