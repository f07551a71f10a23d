/*
 * Checks how AppUpdater turns a script's output and exit code into a status message, an available
 * build, alerts and, once an offer is accepted, an installation. A typical case stores a reply in
 * an UpdaterScript, queues alert answers in a RecordingPresenter, waits for check() or install()
 * and compares what was recorded. An installation needs an offer, so the cases that install first
 * run a check that puts a build on offer. The tables hold the replies; the test of the same name
 * runs once per row.
 */
#include "UpdaterTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

// Makes the alert type known to Qt's meta-type system, through which the data table carries lists
// of alerts.
Q_DECLARE_METATYPE(UpdateAlert)

namespace QTest {
// Lets a failed QCOMPARE print an alert as its title, text and buttons, for example [New build. |
// text | Update and Restart,Later]. The caller owns the returned buffer, as with other
// QTest::toString results.
template<>
char *toString(const UpdateAlert &alert)
{
    return QTest::toString(QStringLiteral("[%1 | %2 | %3]")
                               .arg(alert.messageText, alert.informativeText, alert.buttons.join(QLatin1Char(','))));
}
} // namespace QTest

namespace {

const QString closing = AppUpdater::closingNotice;
const QStringList offerButtons{QStringLiteral("Update and Restart"), QStringLiteral("Later")};
const QString parserErrorMarker = QStringLiteral("<parser error>");

// Asks the decoder itself for its error text, so the wording is not written out a second time.
// Rows hold the marker instead, and check() and install() swap it for this text before they
// compare.
QString parserError(const QByteArray &text)
{
    QString error;
    JSONValue::decode(text, &error);
    return error;
}

// An alert without buttons of its own, the shape of plain notices and failures as opposed to
// offers.
UpdateAlert single(const QString &message, const QString &text)
{
    return {message, text, {}};
}

} // namespace

class TestAppUpdater : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so that formatting does not vary with the locale of the
    // machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void initialState()
    {
        AppUpdater updater;
        QVERIFY(!updater.busy());
        QCOMPARE(updater.message(), QStringLiteral("Check for updates to Vantrel Studio."));
        QCOMPARE(updater.availableBuild(), std::nullopt);
        QVERIFY(!updater.checkedAtStartup());
    }

    // The manual flag marks a check the user asked for. Such a check alerts even when nothing is
    // new or when it fails, while a silent one alerts only for an offer or for a non-empty error
    // left by an earlier installation.
    void check_data()
    {
        QTest::addColumn<QByteArray>("stdoutText");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("build"); // -1: none on offer
        QTest::addColumn<QList<UpdateAlert>>("alerts");

        const QByteArray upToDate = R"({"message":"Vantrel Studio is up to date."})";
        const QString upToDateText = QStringLiteral("Vantrel Studio is up to date.");
        QTest::newRow("silent, nothing new: no alert")
            << upToDate << 0 << false << upToDateText << qint64(-1) << QList<UpdateAlert>{};
        QTest::newRow("manual, nothing new: alert without text")
            << upToDate << 0 << true << upToDateText << qint64(-1)
            << QList<UpdateAlert>{single(upToDateText, QString())};
        // The status message becomes the title and the earlier failure the text, so a failed
        // installation is reported even by a silent check.
        QTest::newRow("silent, previous error: alerts")
            << QByteArray(R"({"message":"Up to date.","previous_error":"The last install failed."})") << 0 << false
            << "Up to date." << qint64(-1)
            << QList<UpdateAlert>{single("Up to date.", "The last install failed.")};
        QTest::newRow("silent, empty previous error: no alert")
            << QByteArray(R"({"message":"Up to date.","previous_error":""})") << 0 << false << "Up to date."
            << qint64(-1) << QList<UpdateAlert>{};
        QTest::newRow("silent, previous error not a string: no alert")
            << QByteArray(R"({"message":"Up to date.","previous_error":7})") << 0 << false << "Up to date."
            << qint64(-1) << QList<UpdateAlert>{};
        QTest::newRow("no message member")
            << QByteArray("{}") << 0 << true << "Update check completed." << qint64(-1)
            << QList<UpdateAlert>{single("Update check completed.", QString())};
        QTest::newRow("message not a string")
            << QByteArray(R"({"message":5})") << 0 << false << "Update check completed." << qint64(-1)
            << QList<UpdateAlert>{};

        // The alert's text is made of the notes, a line break and the closing notice. Without
        // notes the first part is empty and the break remains, which the row for build 43 expects.
        const QByteArray offer = R"({"message":"Build 42 is ready.","release":{"build":42,"notes":"Faster search."}})";
        QTest::newRow("silent, offer with notes")
            << offer << 0 << false << "Build 42 is ready." << qint64(42)
            << QList<UpdateAlert>{{"Build 42 is ready.", "Faster search.\n" + closing, offerButtons}};
        QTest::newRow("manual, offer with notes")
            << offer << 0 << true << "Build 42 is ready." << qint64(42)
            << QList<UpdateAlert>{{"Build 42 is ready.", "Faster search.\n" + closing, offerButtons}};
        QTest::newRow("offer without notes starts with the line break")
            << QByteArray(R"({"message":"New build.","release":{"build":43}})") << 0 << false << "New build."
            << qint64(43) << QList<UpdateAlert>{{"New build.", "\n" + closing, offerButtons}};
        // JSON has one kind of number, so 44.0 counts as the whole number 44. A build of 42.5 has
        // no whole value and puts nothing on offer.
        QTest::newRow("whole build written with a fraction part")
            << QByteArray(R"({"message":"New build.","release":{"build":44.0}})") << 0 << false << "New build."
            << qint64(44) << QList<UpdateAlert>{{"New build.", "\n" + closing, offerButtons}};
        // A release without a usable build is treated as no release: the notes are dropped as
        // well, and the manual check ends in a plain notice without offer buttons.
        QTest::newRow("build as a string offers nothing")
            << QByteArray(R"({"message":"New build.","release":{"build":"42","notes":"x"}})") << 0 << true
            << "New build." << qint64(-1) << QList<UpdateAlert>{single("New build.", QString())};
        QTest::newRow("build as a fraction offers nothing")
            << QByteArray(R"({"message":"New build.","release":{"build":42.5}})") << 0 << false << "New build."
            << qint64(-1) << QList<UpdateAlert>{};
        QTest::newRow("release not an object offers nothing")
            << QByteArray(R"({"message":"New build.","release":42})") << 0 << false << "New build." << qint64(-1)
            << QList<UpdateAlert>{};

        const QString checkFailed = QStringLiteral("Could not check for updates");
        // An error member makes the check a failure whatever the exit code is, and the message
        // member next to it is not used.
        QTest::newRow("manual, error with exit 0")
            << QByteArray(R"({"error":"The release feed is unreachable.","message":"ignored"})") << 0 << true
            << "The release feed is unreachable." << qint64(-1)
            << QList<UpdateAlert>{single(checkFailed, "The release feed is unreachable.")};
        QTest::newRow("silent, error with exit 0: no alert")
            << QByteArray(R"({"error":"The release feed is unreachable."})") << 0 << false
            << "The release feed is unreachable." << qint64(-1) << QList<UpdateAlert>{};
        QTest::newRow("error and non-zero exit: the error wins")
            << QByteArray(R"({"error":"Disk full."})") << 3 << true << "Disk full." << qint64(-1)
            << QList<UpdateAlert>{single(checkFailed, "Disk full.")};
        // The output alone would be a valid offer of build 42, but exit code 2 turns the whole
        // reply into a failure and no build becomes available.
        QTest::newRow("non-zero exit without error")
            << QByteArray(R"({"message":"Build 42 is ready.","release":{"build":42}})") << 2 << true
            << "The updater could not finish." << qint64(-1)
            << QList<UpdateAlert>{single(checkFailed, "The updater could not finish.")};
        // With exit code 0 the empty output is still a failure: it is parsed like any other text
        // and not taken to mean that nothing is new.
        QTest::newRow("empty output: the parser's error")
            << QByteArray() << 0 << true << parserErrorMarker << qint64(-1)
            << QList<UpdateAlert>{single(checkFailed, parserErrorMarker)};
        QTest::newRow("text that is not JSON")
            << QByteArray("Update available!") << 0 << true << parserErrorMarker << qint64(-1)
            << QList<UpdateAlert>{single(checkFailed, parserErrorMarker)};
        // This text parses, so there is no parser error to quote and a fixed message takes its
        // place.
        QTest::newRow("JSON that is not an object")
            << QByteArray("[1,2]") << 0 << true << "The updater could not read the release information."
            << qint64(-1)
            << QList<UpdateAlert>{single(checkFailed, "The updater could not read the release information.")};
        // An empty error text would leave a blank status line and alert.
        QTest::newRow("empty error text")
            << QByteArray(R"({"error":""})") << 0 << true << "The backend reported an error without a message."
            << qint64(-1)
            << QList<UpdateAlert>{single(checkFailed, "The backend reported an error without a message.")};
    }

    // Runs one row from the reply to the recorded alerts. The marker is replaced first, in the
    // message and in the alerts, and the row fails if the decoder gave no error text, since an
    // empty expectation would not show that the user is told anything.
    void check()
    {
        QFETCH(QByteArray, stdoutText);
        QFETCH(int, exitCode);
        QFETCH(bool, manual);
        QFETCH(QString, message);
        QFETCH(qint64, build);
        QFETCH(QList<UpdateAlert>, alerts);

        if (message == parserErrorMarker) {
            message = parserError(stdoutText);
            QVERIFY(!message.isEmpty());
        }
        for (UpdateAlert &alert : alerts) {
            if (alert.informativeText == parserErrorMarker)
                alert.informativeText = message;
        }

        UpdaterScript script;
        script.set("check", stdoutText, exitCode);
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        presenter.choices = {1}; // "Later" when an offer comes
        // Without this the list of busy flags would stay empty, and the check that it holds no
        // true would pass without having tested anything.
        presenter.observed = &updater;
        updater.setPresenter(&presenter);

        // Runs an event loop until the coroutine has ended, its alerts included, so the script,
        // updater and presenter above stay alive for as long as it uses them.
        QCoro::waitFor(updater.check(noBackend(), manual));
        // Idle again before any alert comes up.
        QVERIFY(!presenter.busyAtAlert.contains(true));

        QCOMPARE(updater.message(), message);
        QCOMPARE(updater.availableBuild(), build < 0 ? std::nullopt : std::optional<qint64>(build));
        QCOMPARE(presenter.alerts, alerts);
        QVERIFY(!updater.busy());
        // "Later" installs nothing: no progress window, nothing quits.
        QVERIFY(!presenter.events.contains(QStringLiteral("progress")));
    }

    // No reply is set, because the script is not expected to be reached. configure() comes first
    // and supplies a working interpreter, which leaves the missing folder as the cause of the
    // failure.
    void missingResources()
    {
        AppUpdater updater;
        UpdaterScript::configure(updater);
        updater.setResourcesDir(QStringLiteral("/nonexistent/vantrel-resources"));
        RecordingPresenter presenter;
        updater.setPresenter(&presenter);

        QCoro::waitFor(updater.check(noBackend(), true));
        QCOMPARE(updater.message(), QStringLiteral("Packaged app resources are missing."));
        QCOMPARE(presenter.alerts,
                 QList<UpdateAlert>{single("Could not check for updates", "Packaged app resources are missing.")});
    }

    void missingRuntime_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::newRow("silent: quiet") << false;
        QTest::newRow("manual: alerts") << true;
    }

    void missingRuntime()
    {
        QFETCH(bool, manual);
        UpdaterScript script;
        AppUpdater updater;
        UpdaterScript::configure(updater);
        // Nothing creates this path in the temporary folder, so the interpreter is missing while
        // the resources are in place. The call has to follow configure(), which would otherwise
        // overwrite it.
        updater.setInterpreter(script.tempPath(QStringLiteral("runtime/bin/python3")));
        RecordingPresenter presenter;
        updater.setPresenter(&presenter);

        QCoro::waitFor(updater.check(noBackend(), manual));
        const QString text = QStringLiteral("In-app updates require an installed release with its bundled runtime.");
        QCOMPARE(updater.message(), text);
        QCOMPARE(presenter.alerts,
                 manual ? QList<UpdateAlert>{single("Could not check for updates", text)} : QList<UpdateAlert>{});
        // An early failure has to clear the busy flag too, or later checks would be ignored.
        QVERIFY(!updater.busy());
    }

    // Without a set interpreter, only the runtime inside the resources runs the
    // script, even when the search path has a python3.
    void bundledRuntimeOnly()
    {
        const QString systemPython = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY2(!systemPython.isEmpty(), "python3 is needed");
        UpdaterScript script;
        script.set("check", R"({"message":"Shipped runtime."})");
        // Holds the least the updater needs, the script and a runtime folder, but no interpreter
        // yet.
        QTemporaryDir resources;
        QVERIFY(resources.isValid());
        QVERIFY(QDir(resources.path()).mkpath(QStringLiteral("backend/vantrel_studio")));
        QVERIFY(QDir(resources.path()).mkpath(QStringLiteral("runtime/bin")));
        QVERIFY(QFile::copy(TestSupport::sourceDir() + QStringLiteral("/backend/vantrel_studio/updates.py"),
                            resources.filePath(QStringLiteral("backend/vantrel_studio/updates.py"))));

        // UpdaterScript::configure() is not used here, because it would set an interpreter and so
        // bypass the lookup being tested.
        AppUpdater updater;
        updater.setResourcesDir(resources.path());
        RecordingPresenter presenter;
        updater.setPresenter(&presenter);
        QCoro::waitFor(updater.check(noBackend(), false));
        QCOMPARE(updater.message(),
                 QStringLiteral("In-app updates require an installed release with its bundled runtime."));

        // The link is the one change between the two checks. That the second succeeds shows that
        // the lookup is repeated for a later check and accepts a link to an interpreter elsewhere.
        QVERIFY(QFile::link(systemPython, resources.filePath(QStringLiteral("runtime/bin/python3"))));
        QCoro::waitFor(updater.check(noBackend(), false));
        QCOMPARE(updater.message(), QStringLiteral("Shipped runtime."));
    }

    // An executable file the system cannot run: the launch error is the message.
    void launchFailure()
    {
        UpdaterScript script;
        const QString fake = script.tempPath(QStringLiteral("python3"));
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes begin like a program header but hold no program, so the launch fails although
        // the permissions allow it. The literal is in two parts because a hex escape takes in the
        // hex digits that follow: joined, the E would be read as part of the number.
        file.write("\x7f" "ELF not really");
        // Linux refuses to run a file that is still open for writing, so leaving it open would
        // test a different launch error.
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        AppUpdater updater;
        UpdaterScript::configure(updater);
        updater.setInterpreter(fake);
        RecordingPresenter presenter;
        updater.setPresenter(&presenter);

        QCoro::waitFor(updater.check(noBackend(), true));
        QVERIFY(!updater.busy());
        // The system words the launch error, so the test asks only that some text has replaced the
        // progress message.
        QVERIFY(!updater.message().isEmpty());
        QVERIFY(updater.message() != QStringLiteral("Checking for updates…"));
        QCOMPARE(presenter.alerts.size(), 1);
        QCOMPARE(presenter.alerts.first().messageText, QStringLiteral("Could not check for updates"));
    }

    // Covers calls that arrive while a check is under way, which must neither queue up nor disturb
    // it.
    void checkWhileBusyDoesNothing()
    {
        UpdaterScript script;
        script.set("check", R"({"message":"Build 42 is ready.","release":{"build":42}})");
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        presenter.choices = {1};
        updater.setPresenter(&presenter);

        QSignalSpy messages(&updater, &AppUpdater::messageChanged);
        // check() runs up to its first wait before it returns, so the updater is busy and shows
        // its progress message although no event loop has run yet.
        auto first = updater.check(noBackend(), false);
        QVERIFY(updater.busy());
        QCOMPARE(updater.message(), QStringLiteral("Checking for updates…"));

        // A task that is ready at once never had to wait, so the call was turned away. Being
        // manual gives the second check no priority and no alert.
        auto second = updater.check(noBackend(), true);
        QVERIFY(second.isReady());
        auto install = updater.install(noBackend());
        QVERIFY(install.isReady());
        // The single change is the first check's progress message; neither rejected call touched
        // the status line.
        QCOMPARE(messages.size(), 1);
        QVERIFY(presenter.events.isEmpty());

        QCoro::waitFor(std::move(first));
        QCOMPARE(presenter.alerts.size(), 1); // the first check's offer only
        QCOMPARE(updater.availableBuild(), std::optional<qint64>(42));
    }

    // A failed check says nothing about which releases exist, so an offer found earlier has to
    // survive it. The same updater goes through an offer, a failure and a success without a
    // release.
    void failureKeepsOffer()
    {
        UpdaterScript script;
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        presenter.choices = {1};
        updater.setPresenter(&presenter);

        script.set("check", R"({"message":"Build 42 is ready.","release":{"build":42}})");
        QCoro::waitFor(updater.check(noBackend(), false));
        QCOMPARE(updater.availableBuild(), std::optional<qint64>(42));

        script.set("check", "", 1);
        QCoro::waitFor(updater.check(noBackend(), false));
        QCOMPARE(updater.availableBuild(), std::optional<qint64>(42));

        // A successful check without a release withdraws the offer.
        script.set("check", R"({"message":"Up to date."})");
        QCoro::waitFor(updater.check(noBackend(), false));
        QCOMPARE(updater.availableBuild(), std::nullopt);
    }

    // Without a backend process the option is left out together with its value instead of being
    // passed empty. With process 2345 the two arguments come last.
    void installArguments()
    {
        QCOMPARE(AppUpdater::installArguments(100, "/opt/vantrel/bin/vantrel-studio", 42, std::nullopt),
                 (QStringList{"install", "--parent-pid", "100", "--app-path", "/opt/vantrel/bin/vantrel-studio",
                              "--build", "42"}));
        QCOMPARE(AppUpdater::installArguments(100, "/app", 7, 2345),
                 (QStringList{"install", "--parent-pid", "100", "--app-path", "/app", "--build", "7",
                              "--backend-pid", "2345"}));
    }

    // With no build on offer the call ends before its first wait, shows no progress and keeps the
    // initial message. No reply is prepared, as the script is not needed.
    void installWithoutOfferDoesNothing()
    {
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        updater.setPresenter(&presenter);
        auto task = updater.install(noBackend());
        QVERIFY(task.isReady());
        QVERIFY(presenter.events.isEmpty());
        QCOMPARE(updater.message(), AppUpdater::initialMessage);
    }

    // An installation counts as prepared when the exit code is 0, no error is given and ready is
    // the JSON value true. Text such as "true" does not count, and each row with a failure text
    // misses at least one of these conditions.
    void install_data()
    {
        QTest::addColumn<QByteArray>("stdoutText");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("failure"); // empty: the installation is prepared

        QTest::newRow("ready") << QByteArray(R"({"ready":true})") << 0 << QString();
        QTest::newRow("ready false") << QByteArray(R"({"ready":false})") << 0
                                     << "Update could not be prepared.";
        QTest::newRow("no ready member") << QByteArray(R"({"message":"done"})") << 0
                                         << "Update could not be prepared.";
        QTest::newRow("ready as a string") << QByteArray(R"({"ready":"true"})") << 0
                                           << "Update could not be prepared.";
        QTest::newRow("error with exit 0") << QByteArray(R"({"error":"The signature does not match."})") << 0
                                           << "The signature does not match.";
        QTest::newRow("ready but non-zero exit") << QByteArray(R"({"ready":true})") << 1
                                                 << "The updater could not finish.";
        QTest::newRow("empty output") << QByteArray() << 0 << parserErrorMarker;
    }

    void install()
    {
        QFETCH(QByteArray, stdoutText);
        QFETCH(int, exitCode);
        QFETCH(QString, failure);
        if (failure == parserErrorMarker)
            failure = parserError(stdoutText);

        UpdaterScript script;
        script.set("check", R"({"message":"Build 42 is ready.","release":{"build":42,"notes":"n"}})");
        script.set("install", stdoutText, exitCode);
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        presenter.choices = {1};
        updater.setPresenter(&presenter);
        // Puts build 42 on offer and declines it, so that install() can be called on its own
        // below. The lists are then cleared to leave only what the installation itself records.
        QCoro::waitFor(updater.check(noBackend(), false));
        QCOMPARE(updater.availableBuild(), std::optional<qint64>(42));
        presenter.alerts.clear();
        presenter.events.clear();
        // Set only now, because the offer's alert would otherwise have added an entry to
        // busyAtAlert, which is not cleared.
        presenter.observed = &updater;

        int stops = 0;
        // The first callback reports that no backend process runs, and the second counts stops.
        // The count shows that the backend is stopped for a prepared installation and left alone
        // after a failure.
        UpdaterBackend backend{[] { return std::optional<qint64>(); }, [&stops] { ++stops; }};
        QCoro::waitFor(updater.install(backend));

        if (failure.isEmpty()) {
            QCOMPARE(stops, 1);
            // The presenter merely records the request to terminate and returns, which is why
            // closing the progress window still follows it.
            QCOMPARE(presenter.events, (QStringList{"progress", "terminate", "close progress"}));
            // No backend running: no "--backend-pid".
            QCOMPARE(script.lastArguments(),
                     AppUpdater::installArguments(QCoreApplication::applicationPid(),
                                                  QCoreApplication::applicationFilePath(), 42, std::nullopt));
            QVERIFY(updater.busy()); // the application is quitting
            QCOMPARE(updater.message(), QStringLiteral("Downloading and verifying update… Keep the app open."));
        } else {
            QCOMPARE(stops, 0);
            // The progress window closes only after the alert is dismissed.
            QCOMPARE(presenter.events, (QStringList{"progress", "alert", "close progress"}));
            QCOMPARE(presenter.alerts, QList<UpdateAlert>{single("Could not install update", failure)});
            // The single entry belongs to the failure alert: the updater is idle by the time it
            // comes up, as with a failed check.
            QCOMPARE(presenter.busyAtAlert, QList<bool>{false});
            QCOMPARE(updater.message(), failure);
            QVERIFY(!updater.busy());
            QCOMPARE(updater.availableBuild(), std::optional<qint64>(42)); // can be retried
        }
    }

    // Choosing "Update and Restart" in the offer installs right away.
    void offerAccepted()
    {
        UpdaterScript script;
        script.set("check", R"({"message":"Build 50 is ready.","release":{"build":50}})");
        script.set("install", R"({"ready":true})");
        AppUpdater updater;
        UpdaterScript::configure(updater);
        RecordingPresenter presenter;
        // Choice 0 is the first button, so the one call of check() goes on into the installation
        // and the wait below covers both.
        presenter.choices = {0};
        updater.setPresenter(&presenter);

        bool askedForPid = false;
        int stops = 0;
        // The test's own process id serves as the backend's, so the value expected after the
        // backend option is known. The flag shows that the callback was really asked.
        UpdaterBackend backend{[&askedForPid] {
                                   askedForPid = true;
                                   return std::optional<qint64>(QCoreApplication::applicationPid());
                               },
                               [&stops] { ++stops; }};
        QCoro::waitFor(updater.check(backend, true));
        // The one alert is the offer. A prepared installation adds no alert of its own.
        QCOMPARE(presenter.events, (QStringList{"alert", "progress", "terminate", "close progress"}));
        QVERIFY(askedForPid);
        QCOMPARE(stops, 1);
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QCOMPARE(script.lastArguments(),
                 (QStringList{"install", "--parent-pid", pid, "--app-path", QCoreApplication::applicationFilePath(),
                              "--build", "50", "--backend-pid", pid}));
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop, process id and file path
// they use without needing a display.
QTEST_GUILESS_MAIN(TestAppUpdater)
#include "tst_AppUpdater.moc"
