/*
 * Drives the Advanced settings page with simulated clicks and key presses, then compares what it
 * shows with the settings model and with a backend manager's phase. Each test works on its own
 * settings and in-memory keyring, created before it runs and destroyed after it, so a stored value
 * or a forced keyring failure can't leak into the next. Keyring errors are switched on through
 * that in-memory store. The backend test steers a fake interpreter through files: the test creates
 * one to let the next stage go on, and polls the phase in between.
 */
#include "SettingsFixture.h"
#include "runtime/BackendFixture.h"
#include "runtime/FakePython.h"

#include "client/AppSettings.h"
#include "settings/AdvancedTab.h"
#include "settings/AppUpdatesView.h"
#include "settings/SettingsView.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace Qt::StringLiterals;
using Phase = BackendManager::Phase;
using Op = InMemorySecretStore::Operation;

// The Advanced page over a settings model whose keyring can be made to fail,
// and, where it matters, a backend manager on fake interpreters.
class TestAdvancedTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_fixture;
    // One updater serves the whole run, unlike the fixture, which is rebuilt for every test.
    AppUpdater m_updater;

    // Valid only between init() and cleanup(); outside them m_fixture is null.
    AppSettings *settings() const { return m_fixture->settings(); }

    // Creates an empty file. Its existence is the signal, so nothing is written to it.
    static void touch(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // Every save into the keyring fails until allowed again.
    void failKeyring(bool failing)
    {
        // A save may add a new entry or update an existing one, so both operations are switched
        // together. Find is left alone, so lookups still succeed while saves fail.
        for (Op op : {Op::Add, Op::Update}) {
            if (failing)
                m_fixture->keyring()->setFailure(op, SecretStore::KeyringUnavailable);
            else
                m_fixture->keyring()->clearFailure(op);
        }
    }

private slots:
    // Qt Test calls this before every test function and, for reveal(), before every data row, so
    // each row starts from fresh settings.
    void init() { m_fixture = std::make_unique<SettingsFixture>(); }
    // Destroying the fixture also resets KeychainVault's store and settings factory, which are
    // static and would otherwise outlive the test.
    void cleanup() { m_fixture.reset(); }

    // Each row pairs the folder setting with the local path expected to open. An empty setting
    // falls back to the default folder, and a tilde stands for the home folder only at the start:
    // "~/d" becomes home plus "/d", while "/srv/~/x" stays as it is.
    void reveal_data()
    {
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<QString>("opened");
        QTest::newRow("empty") << QString() << QDir::homePath() + u"/.quor-vallent/data"_s;
        QTest::newRow("tilde folder") << u"~/d"_s << QDir::homePath() + u"/d"_s;
        QTest::newRow("tilde alone") << u"~"_s << QDir::homePath();
        QTest::newRow("absolute") << u"/srv/vantrel data"_s << u"/srv/vantrel data"_s;
        QTest::newRow("tilde inside") << u"/srv/~/x"_s << u"/srv/~/x"_s;
    }

    // "Reveal Data Folder" opens the folder's file URL, whether or not it exists.
    void reveal()
    {
        QFETCH(QString, dataDir);
        QFETCH(QString, opened);
        settings()->setDataDir(dataDir);
        QList<QUrl> requests;
        SettingsView view(settings(), nullptr, SettingsSection::advanced, &m_updater);
        // The opener is replaced before the click, so the test collects the URL and no file
        // manager starts.
        view.setFolderOpener([&requests](const QUrl &url) { requests << url; });
        view.resize(900, 700);
        view.show();
        AdvancedTab *tab = view.advancedTab();
        QVERIFY(tab);
        QTest::mouseClick(tab->revealButton(), Qt::LeftButton);
        // Comparing the whole list also proves that one click makes exactly one request.
        QCOMPARE(requests, QList<QUrl>{QUrl::fromLocalFile(opened)});
        // The tilde is expanded for opening only; the setting keeps the text as it was entered.
        QCOMPARE(settings()->dataDir(), dataDir);
    }

    // The form as the user sees it: the updates pane first, three runtime
    // fields stored as typed, the maintenance actions and the keyring note.
    void form()
    {
        settings()->setPythonPath(u"/opt/python3"_s);
        AdvancedTab tab(settings(), nullptr, &m_updater);
        tab.resize(900, 700);
        tab.show();
        QVERIFY(tab.updatesView()->isVisible());
        // Both positions are mapped to the tab, since y values relative to different parents could
        // not be compared.
        QVERIFY(tab.updatesView()->mapTo(&tab, QPoint()).y() < tab.dataFolderField()->mapTo(&tab, QPoint()).y());
        QCOMPARE(tab.dataFolderField()->placeholderText(), u"~/.quor-vallent/data"_s);
        QCOMPARE(tab.pythonField()->placeholderText(), u"Use the app's private environment"_s);
        QCOMPARE(tab.backendSourceField()->placeholderText(), u"Only needed outside the installed application"_s);
        QCOMPARE(tab.pythonField()->text(), u"/opt/python3"_s);

        tab.dataFolderField()->setFocus();
        QTest::keyClicks(tab.dataFolderField(), u" ~/not checked "_s);
        // The spaces around the text separate the layers: model and store keep " ~/not checked "
        // unchanged, while the environment gets it trimmed to "~/not checked", with the tilde
        // still unexpanded.
        QCOMPARE(settings()->dataDir(), u" ~/not checked "_s);
        QCOMPARE(m_fixture->stored(u"dataDir"_s).toString(), u" ~/not checked "_s);
        QCOMPARE(settings()->environment().value(u"RAG_DATA_DIR"_s), u"~/not checked"_s);
        tab.dataFolderField()->selectAll();
        QTest::keyClick(tab.dataFolderField(), Qt::Key_Backspace);
        QCOMPARE(settings()->dataDir(), QString());
        // An empty folder leaves the variable out altogether; it is not passed as an empty string.
        QVERIFY(!settings()->environment().contains(u"RAG_DATA_DIR"_s));

        QTest::keyClicks(tab.backendSourceField(), u"relative/src"_s);
        QCOMPARE(settings()->backendSource(), u"relative/src"_s);
        // The other direction: a change made in the model has to reach a field that is already on
        // screen.
        settings()->setPythonPath(QString());
        QCOMPARE(tab.pythonField()->text(), QString());

        QCOMPARE(tab.revealButton()->text(), u"Reveal Data Folder"_s);
        QCOMPARE(tab.reinstallButton()->text(), u"Reinstall Backend…"_s);
        QVERIFY(tab.reinstallButton()->isEnabled()); // no backend manager: idle
        QCOMPARE(tab.keyringNote()->text(), u"Provider API keys are stored in the system keyring. Existing saved keys "
                                            "are migrated automatically."_s);
        QVERIFY(!tab.warningRow()->isVisible());
    }

    // The keyring warning shows, orange and selectable plain text, only while
    // the settings model holds one.
    void warning()
    {
        AdvancedTab tab(settings(), nullptr, &m_updater);
        tab.resize(900, 700);
        tab.show();
        QVERIFY(!tab.warningRow()->isVisible());

        failKeyring(true);
        // The save fails while the tab is open, and the row must appear without the tab being
        // rebuilt or the event loop being run by the test.
        settings()->setLlmAPIKey(u"sk-<b>bold</b>"_s);
        QVERIFY(settings()->providerSecretStorageWarning().has_value());
        QVERIFY(tab.warningRow()->isVisible());
        QCOMPARE(tab.warningLabel()->text(), *settings()->providerSecretStorageWarning());
        // With plain text, a warning containing something like "<b>" would be shown literally and
        // not rendered as markup.
        QCOMPARE(tab.warningLabel()->textFormat(), Qt::PlainText);
        QVERIFY(tab.warningLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(tab.warningLabel()->palette().color(QPalette::WindowText), AppTheme::systemOrange());
        QVERIFY(tab.keyringNote()->mapTo(&tab, QPoint()).y() < tab.warningRow()->mapTo(&tab, QPoint()).y());

        failKeyring(false);
        // A save that succeeds is what must clear the warning, so the key is set again after the
        // failure is lifted.
        settings()->setLlmAPIKey(u"sk-fine"_s);
        QCOMPARE(settings()->providerSecretStorageWarning(), std::nullopt);
        QVERIFY(!tab.warningRow()->isVisible());
    }

    // With no Secret Service to reach and no key ever kept, the page shows one
    // line saying so and what to do, not a list of keys to migrate.
    void unreachableKeyring()
    {
        // init() has already built the settings model with a working keyring, so the failure
        // concerns lookups made from here on. It has to be set before the tab is created, because
        // the warning is expected without any save.
        m_fixture->keyring()->setFailure(Op::Find, SecretStore::KeyringUnavailable);
        AdvancedTab tab(settings(), nullptr, &m_updater);
        tab.resize(900, 700);
        tab.show();
        QVERIFY(tab.warningRow()->isVisible());
        const QString shown = tab.warningLabel()->text();
        QCOMPARE(shown, u"Could not read Vantrel Studio secrets: the system keyring (Secret Service) cannot be "
                        "reached or is locked. Start a keyring such as GNOME Keyring or KeePassXC's Secret Service, "
                        "or unlock it, then restart Vantrel Studio."_s);
        QVERIFY(!shown.contains(u"moved"_s));
        // The numeric error code must not reach the user.
        QVERIFY(!shown.contains(QString::number(SecretStore::KeyringUnavailable)));
    }

    // "Reinstall Backend…" runs setup against a fake interpreter at once, and
    // is disabled only while the backend installs: enabled when idle,
    // starting, running and failed.
    void reinstall()
    {
        BackendFixture f;
        QVERIFY(f.root.isValid());
        f.recordPythonCalls();
        f.searchFolders = {f.path(u"sys"_s)};
        const QString system = f.path(u"sys/python3.12"_s);
        QVERIFY(FakePython::install(system));
        // Two files act as gates: the fake pip install waits for the first and the backend's
        // readiness for the second. They hold the Installing and Starting phases open long enough
        // for polling to see them.
        const QString pipRelease = f.path(u"pip-release"_s);
        const QString ready = f.path(u"ready"_s);
        {
            QFile conf(system + u".venv.conf"_s);
            QVERIFY(conf.open(QIODevice::WriteOnly));
            // Written before the click, so the settings are in place when setup first runs the
            // interpreter. The quotes keep each path in one piece.
            conf.write("READY_PORT=4720\nPIP_INSTALL_WAIT_FILE='" + pipRelease.toUtf8() + "'\nREADY_WAIT_FILE='"
                       + ready.toUtf8() + "'\n");
        }
        const QString source = f.path(u"src"_s);
        QVERIFY(QDir().mkpath(source));
        touch(source + u"/pyproject.toml"_s);
        f.sourceSetting = source;
        std::unique_ptr<BackendManager> backend = f.make();

        AdvancedTab tab(settings(), backend.get(), &m_updater);
        tab.resize(900, 700);
        tab.show();
        QCOMPARE(backend->state().phase, Phase::Idle);
        QVERIFY(tab.reinstallButton()->isEnabled());

        QTest::mouseClick(tab.reinstallButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(backend->state().phase, Phase::Installing, 10000);
        QVERIFY(!tab.reinstallButton()->isEnabled());
        // The ".waiting" file shows that the install step has reached its gate, so the next check
        // finds the button disabled in the middle of the install and not just at the start of the
        // phase.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pipRelease + u".waiting"_s), 10000);
        QVERIFY(!tab.reinstallButton()->isEnabled());
        touch(pipRelease);

        QTRY_COMPARE_WITH_TIMEOUT(backend->state().phase, Phase::Starting, 10000);
        // Tracked while the backend is still starting; the end of the test checks that the
        // processes in f.pids are gone.
        f.track(*backend);
        QVERIFY(tab.reinstallButton()->isEnabled());
        touch(ready);
        QTRY_COMPARE_WITH_TIMEOUT(backend->state().phase, Phase::Running, 10000);
        QVERIFY(tab.reinstallButton()->isEnabled());
        const QStringList calls = f.pythonCalls();
        // Guards the at(1) below. Creating the virtual environment must be the second recorded
        // call, and only the end of it is compared, so the text before "-m venv" is left open.
        QVERIFY(calls.size() >= 2);
        QVERIFY(calls.at(1).endsWith(u"-m venv "_s + backend->venvDir()));

        // Without a backend source, setup fails with its message; the button
        // stays enabled for another try.
        f.sourceSetting = f.path(u"missing"_s);
        // The first manager is stopped and destroyed before a second is made, and sourceSetting
        // already names the missing folder by then.
        backend->stop();
        backend.reset();
        backend = f.make();
        AdvancedTab again(settings(), backend.get(), &m_updater);
        QTest::mouseClick(again.reinstallButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(backend->state().phase, Phase::Failed, 10000);
        QCOMPARE(backend->state().message, BackendManager::sourceMissingMessage());
        QVERIFY(again.reinstallButton()->isEnabled());

        // The manager goes first, then every tracked process must end within five seconds, so the
        // test leaves no backend running.
        backend.reset();
        for (qint64 pid : std::as_const(f.pids))
            QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
    }

    void screenshot()
    {
        if (!Screenshots::enabled())
            QSKIP("VANTREL_SCREENSHOT_DIR not set");
        settings()->setPythonPath(u"/usr/bin/python3"_s);
        // Saves are made to fail so that the picture includes the warning row.
        failKeyring(true);
        settings()->setLlmAPIKey(u"sk-test"_s);
        SettingsView view(settings(), nullptr, SettingsSection::advanced, &m_updater);
        view.resize(900, 760);
        view.show();
        QVERIFY(Screenshots::save(&view, QStringLiteral("advanced")));
    }
};

QTEST_MAIN(TestAdvancedTab)
#include "tst_AdvancedTab.moc"
