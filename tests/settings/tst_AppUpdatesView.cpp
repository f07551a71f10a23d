/*
 * Puts the updates pane in front of a real AppUpdater and reads it from outside: label texts,
 * button states and the progress bar. Replies for "check" and "install" come from an
 * UpdaterScript, and a RecordingPresenter answers the alerts and logs the events. The script must
 * be filled and the presenter set before a check starts. Each test declares the view after the
 * updater, so the view is destroyed first and its pointer stays valid.
 */
#include "settings/AppUpdatesView.h"
#include "runtime/UpdaterTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class TestAppUpdatesView : public QObject
{
    Q_OBJECT

private:
    // findChildren() also returns hidden labels, so a match proves that the text is set, not that
    // it can be seen.
    static QStringList labelTexts(const QWidget &view)
    {
        QStringList texts;
        for (const QLabel *label : view.findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }

private slots:
    void initialPane()
    {
        AppUpdater updater;
        AppUpdatesView view(&updater, noBackend());
        // isVisible() is false for every child until the window is shown, so the "not visible"
        // checks below mean something only after this call.
        view.show();
        QVERIFY(labelTexts(view).contains(QStringLiteral("Application updates")));
        QVERIFY(labelTexts(view).contains(QStringLiteral("Check for updates to Vantrel Studio.")));
        QVERIFY(view.checkButton()->isVisible());
        QVERIFY(view.checkButton()->isEnabled());
        QVERIFY(!view.installButton()->isVisible());
        QVERIFY(!view.findChild<QProgressBar *>()->isVisible());
    }

    // A manual check from the pane: disabled while it runs, then the offer
    // stays in the pane after "Later".
    void checkFromPane()
    {
        UpdaterScript script;
        script.set("check", R"({"message":"Build 42 is ready.","release":{"build":42,"notes":"Faster."}})");
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        // Choice 1 turns the offer down: nothing is installed, and the install button is still
        // there at the end.
        presenter.choices = {1};
        updater.setPresenter(&presenter);
        AppUpdatesView view(&updater, noBackend());
        view.show();

        // The click is delivered before mouseClick() returns, so the next checks see the pane
        // while the check is running.
        QTest::mouseClick(view.checkButton(), Qt::LeftButton);
        QVERIFY(updater.busy());
        QVERIFY(!view.checkButton()->isEnabled());
        QVERIFY(view.findChild<QProgressBar *>()->isVisible());
        QVERIFY(labelTexts(view).contains(QStringLiteral("Checking for updates…")));

        QTRY_VERIFY_WITH_TIMEOUT(!updater.busy(), 20000);
        QVERIFY(labelTexts(view).contains(QStringLiteral("Build 42 is ready.")));
        QVERIFY(view.checkButton()->isEnabled());
        QVERIFY(view.installButton()->isVisible());
        QVERIFY(!view.findChild<QProgressBar *>()->isVisible());
        QCOMPARE(presenter.alerts.size(), 1); // the manual check's offer
    }

    // The offer exists before the view does, so the view has to pick it up from the updater's
    // state when it is built, not from a change signal.
    void installFromPane()
    {
        UpdaterScript script;
        script.set("check", R"({"message":"Build 42 is ready.","release":{"build":42}})");
        // "ready" set to false ends the install without a prepared update, which gives the failure
        // text checked below.
        script.set("install", R"({"ready":false})");
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        presenter.choices = {1};
        updater.setPresenter(&presenter);
        QCoro::waitFor(updater.check(noBackend(), false));

        AppUpdatesView view(&updater, noBackend());
        view.show();
        QVERIFY(view.installButton()->isVisible());
        QTest::mouseClick(view.installButton(), Qt::LeftButton);
        QVERIFY(!view.installButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!updater.busy(), 20000);
        QVERIFY(labelTexts(view).contains(QStringLiteral("Update could not be prepared.")));
        QVERIFY(view.installButton()->isVisible()); // the offer can be retried
        QCOMPARE(presenter.events.last(), QStringLiteral("close progress"));
    }

    // The status line shows the updater's text as it is, never as markup.
    void messageIsPlainText()
    {
        UpdaterScript script;
        script.set("check", R"({"message":"<b>bold</b> &amp;"})");
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        updater.setPresenter(&presenter);
        AppUpdatesView view(&updater, noBackend());
        QCoro::waitFor(updater.check(noBackend(), false));
        const auto labels = view.findChildren<QLabel *>();
        // text() returns the raw string whatever the format, so finding the label is not enough;
        // its format is checked separately.
        auto it = std::find_if(labels.begin(), labels.end(),
                               [](QLabel *l) { return l->text() == QStringLiteral("<b>bold</b> &amp;"); });
        QVERIFY(it != labels.end());
        QCOMPARE((*it)->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestAppUpdatesView)
#include "tst_AppUpdatesView.moc"
