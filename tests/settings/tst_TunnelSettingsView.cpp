/*
 * Tests the tunnel form from its stored fields and key to a running client process. init() gives
 * each test fresh settings, an in-memory keyring behind KeychainVault and a backend fixture. Tests
 * of storing alone pass no backend to the form; the others create one in the shared member, so
 * that cleanup() can stop it. Starting involves real child processes, so those tests wait with
 * time limits, and cleanup() waits for the processes to end before it releases the objects.
 */
#include "SettingsFixture.h"

#include "runtime/BackendFixture.h"
#include "runtime/FakePython.h"
#include "runtime/TunnelManager.h"
#include "settings/TunnelSettingsView.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"
#include "support/AsyncTest.h"
#include "support/TunnelClientPeer.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestTunnelSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsFixture> fx;
    std::unique_ptr<BackendFixture> backendFx;
    // Stays null in tests that pass nullptr to the form, and cleanup() then has nothing to stop.
    std::unique_ptr<BackendManager> backend;
    // Shared with KeychainVault: the vault works on this store while the tests count its calls and
    // make single operations fail.
    std::shared_ptr<InMemorySecretStore> keyring;
    std::unique_ptr<TunnelClientPeer> client;

    // The application's backend manager on the real stand-in, idle until the
    // form asks for it; its tunnel polls quickly.
    BackendManager &standInBackend()
    {
        backendFx->useStandIn();
        backend = backendFx->make();
        backend->tunnel()->setPollInterval(std::chrono::milliseconds(20));
        backend->tunnel()->setKillGrace(std::chrono::milliseconds(400));
        return *backend;
    }

    // Asks the vault and not the form's field, so a test sees what was really stored; a missing
    // entry differs from an empty key.
    std::optional<QString> storedKey() const { return KeychainVault::get(TunnelManager::keyEntry); }
    int vaultWrites() const
    {
        // Saving can create an entry or replace one, so both count as writes. Lookups are left
        // out, since showing the form reads the key.
        return keyring->calls(InMemorySecretStore::Operation::Add) + keyring->calls(InMemorySecretStore::Operation::Update);
    }

    // Replaces the whole text by key events, as a user would. The Backspace is what makes an empty
    // text work: typing nothing over a selection would leave the old text in place.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Shown at a size that holds the whole card.
    static void present(QWidget &view)
    {
        view.resize(800, 900);
        view.show();
    }

    // The stand-in client and a tunnel ID typed in.
    void fillIn(TunnelSettingsView &view) const
    {
        // Leaves the key field alone, so each test decides about the key. Save is not needed for
        // these two, as the form stores them while they are typed.
        type(view.executableField(), client->launcherPath());
        type(view.tunnelIDField(), u"tun-1"_s);
    }

    // A click where the button is drawn: lines shown or hidden by the last
    // action move the row of buttons once the layout has caught up.
    static void click(QWidget *button)
    {
        // Delivers the waiting layout requests of all widgets and no other posted events, so the
        // click does not move the rest of the program forward.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QStringList labelTexts(const QWidget &view)
    {
        QStringList texts;
        for (const QLabel *label : view.findChildren<QLabel *>()) {
            // Hidden labels are skipped, so the view has to be shown first; otherwise the list is
            // empty.
            if (label->isVisible())
                texts << label->text();
        }
        return texts;
    }

private slots:
    void init()
    {
        fx = std::make_unique<SettingsFixture>();
        keyring = std::make_shared<InMemorySecretStore>();
        // Must happen before a test touches a key or shows a form, so that keys go to the
        // in-memory store and not to the user's keyring.
        KeychainVault::setStore(keyring);
        KeychainVault::resetForTesting();
        backendFx = std::make_unique<BackendFixture>();
        // A failed check in init() makes Qt Test skip the test function.
        QVERIFY(backendFx->root.isValid());
        client = std::make_unique<TunnelClientPeer>();
    }

    void cleanup()
    {
        if (backend) {
            // Stopping comes first, then the fixture notes the backend's processes for the wait
            // below; both need the manager to be alive.
            backend->stop();
            backendFx->track(*backend);
        }
        // No tunnel client or backend outlives the test.
        if (client && client->hasRun())
            QTRY_VERIFY_WITH_TIMEOUT(!TunnelClientPeer::alive(client->pid()), 5000);
        // QTRY keeps the event loop running while it waits, up to five seconds for each process. A
        // process left behind fails the test that started it.
        for (qint64 pid : std::as_const(backendFx->pids))
            QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
        // The manager goes before the fixture that made it.
        backend.reset();
        backendFx.reset();
        client.reset();
        fx.reset();
    }

    void defaultsAndPersistence()
    {
        {
            // The inner block destroys this form before the store is read, so the second form can
            // get its values from the store alone.
            TunnelSettingsView view(nullptr, fx->store());
            present(view);
            QCOMPARE(view.executableField()->text(), u"/opt/homebrew/bin/tunnel-client"_s);
            QVERIFY(view.tunnelIDField()->text().isEmpty());
            QVERIFY(view.organizationIDField()->text().isEmpty());
            QCOMPARE(view.keyField()->echoMode(), QLineEdit::Password);
            QVERIFY(!fx->store()->contains(u"tunnelClientPath"_s)); // shown, not stored
            const QStringList texts = labelTexts(view);
            QVERIFY(texts.contains(u"ChatGPT Tunnel"_s));
            QVERIFY(texts.contains(u"Settings can be configured before backend startup. The runtime key is saved in "
                                   "the system keyring."_s));
            QVERIFY(!view.errorLine()->isVisible());
            QVERIFY(!view.saveStatusLine()->isVisible());
            QCOMPARE(view.statusPill()->title(), u"Stopped"_s);

            // Typed values are stored at once, without Save.
            type(view.executableField(), u"~/bin/tunnel-client"_s);
            type(view.tunnelIDField(), u" tun-9 "_s);
            type(view.organizationIDField(), u"org-2"_s);
        }
        // The texts come back exactly as typed: the tilde is not expanded, and the blanks around
        // "tun-9" are kept.
        QCOMPARE(fx->stored(u"tunnelClientPath"_s).toString(), u"~/bin/tunnel-client"_s);
        QCOMPARE(fx->stored(u"tunnelID"_s).toString(), u" tun-9 "_s);
        QCOMPARE(fx->stored(u"tunnelOrganizationID"_s).toString(), u"org-2"_s);
        TunnelSettingsView again(nullptr, fx->store());
        present(again);
        QCOMPARE(again.executableField()->text(), u"~/bin/tunnel-client"_s);
        QCOMPARE(again.tunnelIDField()->text(), u" tun-9 "_s);
        QCOMPARE(again.organizationIDField()->text(), u"org-2"_s);
    }

    void keyFromTheVault()
    {
        // Stored before the form exists, so the empty field after construction shows that the read
        // is put off, not that there was nothing to read.
        KeychainVault::set(TunnelManager::keyEntry, u"rk-stored"_s);
        TunnelSettingsView view(nullptr, fx->store());
        QVERIFY(view.keyField()->text().isEmpty()); // read when shown
        present(view);
        QCOMPARE(view.keyField()->text(), u"rk-stored"_s);
        QVERIFY(!view.errorLine()->isVisible());
    }

    void unreadableVault()
    {
        // Set before the form is shown, because showing it triggers the lookup that has to fail.
        keyring->setFailure(InMemorySecretStore::Operation::Find, SecretStore::KeyringUnavailable);
        TunnelSettingsView view(nullptr, fx->store());
        present(view);
        QVERIFY(view.errorLine()->isVisible());
        QCOMPARE(view.errorLine()->text(), view.keyError());
        // Needed besides the comparison above, which two empty texts would also pass.
        QVERIFY(!view.keyError().isEmpty());
        QVERIFY(view.keyField()->text().isEmpty());
    }

    void saveWithEmptyKey()
    {
        KeychainVault::set(TunnelManager::keyEntry, u"rk-kept"_s);
        // Drops the write made by the line above, so vaultWrites() counts from zero.
        keyring->resetCalls();
        TunnelSettingsView view(nullptr, fx->store());
        present(view);
        // Showing the form filled the field with "rk-kept"; this clears it again. An empty field
        // on Save means "leave the key alone": the save is confirmed, nothing is written, and the
        // old key remains.
        type(view.keyField(), QString());
        click(view.saveButton());
        QVERIFY(view.saveStatusLine()->isVisible());
        QCOMPARE(view.saveStatusLine()->text(), u"Tunnel settings saved."_s);
        QCOMPARE(vaultWrites(), 0);
        QCOMPARE(storedKey(), u"rk-kept"_s);
    }

    void saveFailsInTheVault()
    {
        TunnelSettingsView view(nullptr, fx->store());
        present(view);
        type(view.keyField(), u"rk-1"_s);
        // The keyring has no entry yet, so this save is an Add and not an Update. The failure is
        // set after typing, so that it hits the save itself.
        keyring->setFailure(InMemorySecretStore::Operation::Add, SecretStore::KeyringUnavailable);
        click(view.saveButton());
        QVERIFY(view.errorLine()->isVisible());
        QVERIFY(!view.saveStatusLine()->isVisible());
        keyring->clearFailure(InMemorySecretStore::Operation::Add);
        // Nothing is typed in between: the second click repeats the save with the form as it
        // stands.
        click(view.saveButton()); // a successful save clears the red line
        QVERIFY(!view.errorLine()->isVisible());
        QCOMPARE(view.saveStatusLine()->text(), u"Tunnel settings saved."_s);
    }

    void startWhileInstalling()
    {
        // The fake Python waits for this file, which does not exist yet, so the backend stays in
        // its installing phase until the test creates it below.
        const QString release = backendFx->path(u"release"_s);
        QVERIFY(FakePython::install(backendFx->supportDir() + u"/Quorvallent/venv/bin/python"_s,
                                    "IMPORT_STATUS=1\nPYPDF_STATUS=1\nPYPDF_WAIT_FILE=" + release.toLocal8Bit() + "\n"));
        backend = backendFx->make();
        // The task is kept and not awaited, so the start is still under way while the form is
        // used.
        QCoro::Task<> installing = backend->start();
        QTRY_COMPARE_WITH_TIMEOUT(backend->state(), BackendManager::State::of(BackendManager::Phase::Installing), 5000);

        TunnelSettingsView view(backend.get(), fx->store());
        present(view);
        // Saving first puts up the confirmation, which the refused start must then leave in place
        // next to the error.
        click(view.saveButton());
        click(view.startButton());
        QTRY_COMPARE(view.errorLine()->text(), BackendManager::setupRunningMessage());
        QVERIFY(view.errorLine()->isVisible());
        QCOMPARE(view.startButton()->text(), u"Start Tunnel"_s);
        QVERIFY(view.startButton()->isEnabled());
        QVERIFY(view.saveButton()->isEnabled());
        QVERIFY(view.saveStatusLine()->isVisible()); // the confirmation stays

        backendFx->track(*backend);
        // Creating the empty file lets the install go on. The task is then run to its end, so no
        // start is still pending when the test returns.
        QFile done(release);
        QVERIFY(done.open(QIODevice::WriteOnly));
        done.close();
        QVERIFY(AsyncTest::settle(std::move(installing), 15000).finished);
    }

    // An empty key field: the backend still comes up, then the manager refuses.
    void startWithEmptyKey()
    {
        BackendManager &m = standInBackend();
        TunnelSettingsView view(&m, fx->store());
        present(view);
        fillIn(view);
        // From here on, vault calls come from the start, which must not write an empty key.
        keyring->resetCalls();
        click(view.startButton());
        QTRY_VERIFY_WITH_TIMEOUT(!view.starting(), 20000);
        // The backend did come up: the start failed later, at the tunnel's own check of its input,
        // and the client program was not launched.
        QVERIFY(m.client());
        QCOMPARE(view.statusPill()->title(), TunnelManager::invalidInputText);
        QVERIFY(!view.errorLine()->isVisible()); // the manager's failures show in the pill only
        QCOMPARE(vaultWrites(), 0);
        QVERIFY(!client->hasRun());
    }

    void startReadyAndStop()
    {
        BackendManager &m = standInBackend();
        TunnelSettingsView view(&m, fx->store());
        present(view);
        fillIn(view);
        // The trailing blank tells two steps apart: Save keeps "rk-1 ", while the start stores
        // "rk-1".
        type(view.keyField(), u"rk-1 "_s);
        click(view.saveButton());
        QCOMPARE(storedKey(), u"rk-1 "_s); // Save stores the key as typed

        click(view.startButton());
        // Checked without a wait: the click itself must change the text and disable both buttons,
        // so that a second click cannot start twice.
        QCOMPARE(view.startButton()->text(), u"Starting backend…"_s);
        QVERIFY(!view.startButton()->isEnabled());
        QVERIFY(!view.saveButton()->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!view.starting(), 20000);
        QCOMPARE(view.startButton()->text(), u"Stop Tunnel"_s);
        QVERIFY(view.startButton()->isEnabled());
        QVERIFY(!view.saveButton()->isEnabled()); // while the tunnel runs
        QCOMPARE(storedKey(), u"rk-1"_s);        // the run stores it trimmed
        // The start is over before the tunnel is ready. Readiness is noticed later by polling, so
        // the pill must not be green yet.
        QVERIFY(view.statusPill()->tint() != AppTheme::systemGreen());

        QTRY_COMPARE_WITH_TIMEOUT(view.statusPill()->title(), u"Tunnel ready"_s, 10000);
        QCOMPARE(view.statusPill()->tint(), AppTheme::systemGreen());
        QCOMPARE(view.statusPill()->icon(), u"network"_s);
        if (Screenshots::enabled())
            QVERIFY(Screenshots::save(&view, QStringLiteral("tunnel-ready")));

        // The same button now stops the tunnel. The form shows "Stopped" at once, while the client
        // process may take a moment to end and is waited for separately.
        click(view.startButton());
        QCOMPARE(view.statusPill()->title(), u"Stopped"_s);
        QCOMPARE(view.statusPill()->tint(), AppTheme::secondaryText());
        QCOMPARE(view.startButton()->text(), u"Start Tunnel"_s);
        QVERIFY(view.saveButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(client->isGone(), 5000);
    }

    // The start goes on when the form goes away.
    void startOutlivesTheForm()
    {
        BackendManager &m = standInBackend();
        // Written to the store before the form is built, which then takes them as its initial
        // values.
        fx->store()->setValue(u"tunnelClientPath"_s, client->launcherPath());
        fx->store()->setValue(u"tunnelID"_s, u"tun-1"_s);
        auto view = std::make_unique<TunnelSettingsView>(&m, fx->store());
        present(*view);
        // Save is not clicked, so the start has to take the key from the field before the form is
        // gone.
        type(view->keyField(), u"rk-2"_s);
        click(view->startButton());
        // Destroys the form while the backend is still starting; what follows must not depend on
        // it.
        view.reset();
        QTRY_VERIFY_WITH_TIMEOUT(m.tunnel()->active() && client->hasRun(), 20000);
        // With no form left, the test stops the tunnel through the manager.
        m.tunnel()->stop();
        QTRY_VERIFY_WITH_TIMEOUT(client->isGone(), 5000);
    }
};

QTEST_MAIN(TestTunnelSettingsView)
#include "tst_TunnelSettingsView.moc"
