#include "StudioFixture.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <signal.h>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 20000;

bool processGone(qint64 pid)
{
    // Reaped by QProcess, or at least no longer running.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    return status.open(QIODevice::ReadOnly) && status.readAll().contains(") Z ");
}

// Runs the application's event loop until it quits (or a safety limit passes);
// `action` runs once the loop is up. Returns false when the limit ended it.
bool runUntilQuit(const std::function<void()> &action)
{
    bool limitReached = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [&limitReached] {
        limitReached = true;
        QCoreApplication::quit();
    });
    limit.start(15000);
    QTimer::singleShot(0, qApp, action);
    QApplication::exec();
    return !limitReached;
}

} // namespace

// Quitting, by closing the last window or by the Quit command, ends the
// application's event loop and stops the backend: no stand-in is left.
class TestAppQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { VantrelStudioApp::prepareApplication(); }

    void quitStopsBackend_data()
    {
        QTest::addColumn<bool>("byQuitCommand");
        QTest::newRow("last window closed") << false;
        QTest::newRow("Quit command") << true;
    }

    void quitStopsBackend()
    {
        QFETCH(bool, byQuitCommand);
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create();
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        const qint64 pid = f.backend()->processId();
        QVERIFY(pid > 0);
        QPointer<QProcess> child = f.backend()->process();
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);

        MainWindow *window = f.app->mainWindow();
        const bool quit = runUntilQuit([window, byQuitCommand] {
            if (byQuitCommand)
                window->quitAction()->trigger();
            else
                window->close();
        });
        QVERIFY2(quit, "the application did not quit");
        QCOMPARE(quitting.count(), 1);
        // Stopping drops the client at once; the child ends on SIGTERM.
        QVERIFY(!f.backend()->client());
        QCOMPARE(f.phase(), Phase::Idle);
        QTRY_VERIFY_WITH_TIMEOUT(!child || child->state() == QProcess::NotRunning, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
    }
};

STUDIO_TEST_MAIN(TestAppQuit)
#include "tst_AppQuit.moc"
