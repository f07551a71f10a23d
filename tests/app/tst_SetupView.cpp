/*
 * Checks the setup screen at three levels: the table that turns a backend state into texts and
 * flags, the widgets that show it, and the screen bound to a real manager. Most tests pass a null
 * manager and push states and logs in by hand, so no process is involved. The last group of tests
 * builds a manager over empty folders and lets its state and log changes reach the view.
 * Visibility is read from live widgets, so a view must be shown before its texts are collected.
 */
#include "app/SetupView.h"
#include "ui/UIComponents.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <qcoro/qcorotask.h>

using Phase = BackendManager::Phase;
using State = BackendManager::State;
// Lets the state travel through QVariant, which addColumn and QFETCH need for the "state" column.
Q_DECLARE_METATYPE(BackendManager::State)

namespace {

// Collects what a user could read: visible labels that have text, then visible buttons. A widget
// counts as visible only when its parents are shown too, so on a view that was never shown the
// list is empty.
QStringList visibleTexts(const QWidget &root)
{
    QStringList texts;
    for (const QLabel *label : root.findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    }
    for (const QAbstractButton *button : root.findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            texts << button->text();
    }
    return texts;
}

// A manager whose folders are all empty: no interpreter anywhere.
BackendManager::Config emptyConfig(const QTemporaryDir &dir, const QString &pythonPath = QString())
{
    BackendManager::Config config;
    // Captured by value, so the callback stays valid after this function has returned.
    config.pythonPath = [pythonPath] { return pythonPath; };
    config.backendSourceSetting = [] { return QString(); };
    config.exportedEnvironment = [] { return QMap<QString, QString>(); };
    // Both paths lie inside the temporary directory but are not created here.
    config.resourcesDir = dir.filePath(QStringLiteral("resources"));
    config.supportDir = dir.filePath(QStringLiteral("support"));
    // Starts from an empty environment and adds only PATH, so variables of the machine running the
    // tests have no influence.
    config.environment = QProcessEnvironment();
    config.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return config;
}

} // namespace

// Each test makes its own view, so no state or log carries over from one to the next.
class TestSetupView : public QObject
{
    Q_OBJECT

private slots:
    void content_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("mainButton");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<bool>("explanation");
        QTest::addColumn<QString>("message"); // empty: no message row

        QTest::newRow("needsSetup") << State::of(Phase::NeedsSetup) << "Welcome to Vantrel Studio"
                                    << "Install Backend" << true << false << false << true << QString();
        QTest::newRow("installing") << State::of(Phase::Installing) << "Preparing your workspace"
                                    << "Reinstall Backend" << false << false << true << false << QString();
        QTest::newRow("failed") << State::failed("Backend source not found.") << "We hit a setup problem"
                                << "Reinstall Backend" << true << true << false << false
                                << "Backend source not found.";
        // An empty failure text must not leave an empty row on screen: a fixed sentence takes its
        // place, in the data as well as in the view.
        QTest::newRow("failed without a message")
            << State::failed(QString()) << "We hit a setup problem" << "Reinstall Backend" << true << true << false
            << false << "The backend reported an error without a message.";
        QTest::newRow("idle") << State::of(Phase::Idle) << "Welcome to Vantrel Studio" << "Reinstall Backend"
                              << true << false << false << false << QString();
        QTest::newRow("starting") << State::of(Phase::Starting) << "Welcome to Vantrel Studio"
                                  << "Reinstall Backend" << true << false << false << false << QString();
        QTest::newRow("running") << State::of(Phase::Running) << "Welcome to Vantrel Studio"
                                 << "Reinstall Backend" << true << false << false << false << QString();
    }

    // The table, both as data and as what the screen shows.
    void content()
    {
        QFETCH(State, state);
        QFETCH(QString, title);
        QFETCH(QString, mainButton);
        QFETCH(bool, enabled);
        QFETCH(bool, retry);
        QFETCH(bool, progress);
        QFETCH(bool, explanation);
        QFETCH(QString, message);

        // The data is checked first, so a wrong table entry is reported as such and not as a
        // display problem.
        const SetupContent content = SetupContent::forState(state);
        QCOMPARE(content.title, title);
        QCOMPARE(content.mainButtonTitle, mainButton);
        QCOMPARE(content.mainButtonEnabled, enabled);
        QCOMPARE(content.retryButton, retry);
        QCOMPARE(content.progress, progress);
        QCOMPARE(content.explanation, explanation);
        // The column's empty string stands for no message at all, so it is compared as nullopt and
        // not as an optional holding an empty string.
        QCOMPARE(content.message, message.isEmpty() ? std::nullopt : std::optional(message));

        // With no manager behind it, the view changes only through showState.
        SetupView view(nullptr, {});
        view.resize(1100, 720);
        view.show();
        view.showState(state);
        const QStringList texts = visibleTexts(view);
        QVERIFY2(texts.contains(title), qPrintable(texts.join(" | ")));
        QVERIFY(texts.contains(content.subtitle));
        QCOMPARE(view.mainButton()->text(), mainButton);
        QCOMPARE(view.mainButton()->isEnabled(), enabled);
        QCOMPARE(view.retryButton()->isVisible(), retry);
        // The "Installing…" label stands for the progress row: it must be there exactly when
        // progress is expected.
        QCOMPARE(texts.contains(QStringLiteral("Installing…")), progress);
        QCOMPARE(texts.contains(SetupView::explanationText), explanation);
        if (!message.isEmpty())
            QVERIFY(texts.contains(message));
        // The settings link is offered in each of the states, whatever else is hidden.
        QVERIFY(texts.contains(QStringLiteral("Settings…")));
    }

    void subtitles()
    {
        QCOMPARE(SetupContent::forState(State::of(Phase::NeedsSetup)).subtitle,
                 QStringLiteral("A native workspace for searching, storing, and chatting with your local memory."));
        QCOMPARE(SetupContent::forState(State::of(Phase::Installing)).subtitle,
                 QStringLiteral("Installing the local backend and its dependencies."));
        QCOMPARE(SetupContent::forState(State::failed("x")).subtitle,
                 QStringLiteral("Review the message below and retry the setup."));
    }

    // The failure text comes from the backend: shown as text, never as markup.
    void messageIsPlainText()
    {
        SetupView view(nullptr, {});
        view.show();
        view.showState(State::failed(QStringLiteral("<b>pip</b> failed")));
        // Without this flag the test would pass when no label showed the message at all.
        bool found = false;
        for (const QLabel *label : view.findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("<b>pip</b> failed")) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
                found = true;
            }
        }
        QVERIFY(found);
    }

    void logPanel()
    {
        SetupView view(nullptr, {});
        view.resize(1100, 720);
        view.show();
        QVERIFY(!view.logPanel()->isVisible());

        // The first text that is not empty brings the panel up.
        view.showLog(QStringLiteral("$ python3 -m venv\n"));
        QVERIFY(view.logPanel()->isVisible());
        QVERIFY(visibleTexts(view).contains(QStringLiteral("Setup log")));
        QVERIFY(view.logPanel()->height() <= 180);

        // A long log stays inside the panel and follows its end.
        QString log = QStringLiteral("$ python3 -m venv\n");
        // Each call hands over the whole log so far, not just the new line, so the view has to
        // work out what changed. After 400 rounds its text must equal the log exactly, with
        // nothing lost or doubled.
        for (int i = 0; i < 400; ++i) {
            log += QStringLiteral("Collecting package %1\n").arg(i);
            view.showLog(log);
        }
        QCoreApplication::processEvents();
        QCOMPARE(view.logView()->toPlainText(), log);
        QVERIFY(view.logPanel()->height() <= 180);
        QScrollBar *bar = view.logView()->verticalScrollBar();
        // A log that fits would leave the maximum at 0, and the check that the bar is at its end
        // would then prove nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // The user scrolls up; the next change scrolls back to the end.
        bar->setValue(0);
        log += QStringLiteral("Successfully installed\n");
        view.showLog(log);
        QCOMPARE(bar->value(), bar->maximum());

        // A log cut back to its bounds no longer starts with the old text.
        view.showLog(QStringLiteral("tail only\n"));
        // The old text does not begin the new one, so it must be replaced as a whole and not added
        // to.
        QCOMPARE(view.logView()->toPlainText(), QStringLiteral("tail only\n"));
        // An empty log hides the panel again.
        view.showLog(QString());
        QVERIFY(!view.logPanel()->isVisible());
    }

    // Lines wider than the panel wrap once laid out; the view still ends at
    // the last line.
    void wrappedLogFollowsEnd()
    {
        SetupView view(nullptr, {});
        view.resize(700, 720);
        view.show();
        // Lines wrap only once the view has its real width, so the window must be on screen before
        // text is added.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QString log;
        for (int i = 0; i < 40; ++i) {
            // Each line is far wider than the panel: for i = 0 the 17 characters of "Building
            // wheel 0 " are repeated 12 times, giving 204.
            log += QStringLiteral("Building wheel %1 ").arg(i).repeated(12) + QLatin1Char('\n');
            view.showLog(log);
            // Events run only after rounds 0, 10, 20 and 30, so some updates meet a finished
            // layout and others pile up before the next one.
            if (i % 10 == 0)
                QCoreApplication::processEvents();
        }
        // A burst of output in one change.
        for (int i = 0; i < 40; ++i)
            log += QStringLiteral("Collecting dependency %1 ").arg(i).repeated(9) + QLatin1Char('\n');
        view.showLog(log);
        QCoreApplication::processEvents();
        QScrollBar *bar = view.logView()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // The end of the text is on screen.
        QPlainTextEdit *edit = view.logView();
        // A separate cursor finds the end without moving the view's own cursor, which could itself
        // scroll the text.
        QTextCursor end(edit->document());
        end.movePosition(QTextCursor::End);
        const QRect endRect = edit->cursorRect(end);
        // The cursor rectangle is in viewport coordinates, so it can be compared directly. This
        // catches a scroll bar that is at its maximum while the last line is still out of sight.
        QVERIFY2(edit->viewport()->rect().contains(endRect.center()),
                 qPrintable(QStringLiteral("end at %1, viewport height %2")
                                .arg(endRect.y()).arg(edit->viewport()->height())));
    }

    void logIsSelectable()
    {
        SetupView view(nullptr, {});
        view.show();
        view.showLog(QStringLiteral("error: no space left\n"));
        QVERIFY(view.logView()->isReadOnly());
        QVERIFY(view.logView()->textInteractionFlags() & Qt::TextSelectableByMouse);
        view.logView()->selectAll();
        // Only the beginning is compared, because a selection marks line ends with a paragraph
        // separator instead of a newline.
        QVERIFY(view.logView()->textCursor().selectedText().startsWith(QStringLiteral("error: no space left")));
    }

    void settingsLink()
    {
        // Counts the calls, so a callback run twice by one click fails as surely as one never run.
        int opened = 0;
        SetupView view(nullptr, [&opened] { ++opened; });
        view.show();
        for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
            if (button->text() == QStringLiteral("Settings…"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(opened, 1);
    }

    // Bound to a real manager: it follows the state, and "Retry Launch" restarts.
    void followsBackend()
    {
        QTemporaryDir dir;
        // Declared before the view that points to it, so the view is destroyed first.
        BackendManager backend(emptyConfig(dir));
        SetupView view(&backend, {});
        view.show();
        // Runs the event loop until the boot has ended; without an interpreter it ends in needing
        // setup, not in a failure.
        QCoro::waitFor(backend.boot());
        QCOMPARE(backend.state(), State::of(Phase::NeedsSetup));
        QCOMPARE(view.mainButton()->text(), QStringLiteral("Install Backend"));

        // Setup without a backend source fails, with its message on screen.
        QCoro::waitFor(backend.setup());
        QVERIFY(backend.state().is(Phase::Failed));
        QVERIFY(view.retryButton()->isVisible());
        QVERIFY(visibleTexts(view).contains(backend.state().message));
        // The panel follows the log and not the failure: it shows exactly when something was
        // logged.
        QVERIFY(view.logPanel()->isVisible() == !backend.log().isEmpty());

        // Retry with no interpreter: back to needing setup.
        QTest::mouseClick(view.retryButton(), Qt::LeftButton);
        // The click only starts the retry, so the state is polled until the new attempt has ended.
        QTRY_COMPARE(backend.state(), State::of(Phase::NeedsSetup));
        QVERIFY(!view.retryButton()->isVisible());
        QCOMPARE(view.mainButton()->text(), QStringLiteral("Install Backend"));
    }

    // A log already there when the screen appears is shown without scrolling.
    void existingLogNotScrolled()
    {
        QTemporaryDir dir;
        BackendManager backend(emptyConfig(dir));
        QString log;
        for (int i = 0; i < 200; ++i)
            log += QStringLiteral("line %1\n").arg(i);
        // Added before the view exists, so the view has to pick the text up from the manager when
        // it is built.
        backend.append(log);
        SetupView view(&backend, {});
        view.resize(1100, 720);
        view.show();
        QCoreApplication::processEvents();
        QCOMPARE(view.logView()->toPlainText(), log);
        // Text that was already there leaves the view at its first line; only a later change, such
        // as the one below, moves it to the end.
        QCOMPARE(view.logView()->verticalScrollBar()->value(), 0);
        backend.append(QStringLiteral("more\n"));
        QScrollBar *bar = view.logView()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
    }
};

// Supplies a main function with a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestSetupView)
#include "tst_SetupView.moc"
