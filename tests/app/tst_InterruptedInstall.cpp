// The whole application, as a user meets an install that the backend's end
// cuts short: a package imported from the Community hub, the backend killed
// half-way, Retry Launch on the setup screen, and what the hub then says and
// the workspace holds. With VANTREL_SCREENSHOT_DIR set, each stage is saved.

#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/SetupView.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityView.h"
#include "community/PackFixtures.h"
#include "support/CommunityServicePeer.h"
#include "support/Screenshots.h"
#include "support/ZipBuilder.h"
#include "ui/UIComponents.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <csignal>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 30000;
constexpr int flowCount = 40;

JSONValue call(const APIClient &client, const QString &path, const JSONValue &body)
{
    const auto outcome = AsyncTest::settle(client.send(path, QStringLiteral("POST"), body), 10000);
    return outcome.value.value_or(JSONValue());
}

// How many memories and Flows the stack "main" holds.
std::pair<qsizetype, qsizetype> workspace(const APIClient &client)
{
    const auto memories = AsyncTest::settle(client.tool(QStringLiteral("get_episodes"),
                                                        {{QStringLiteral("group_ids"),
                                                          JSONValue(JSONValue::Array{JSONValue(QStringLiteral("main"))})}}));
    const auto flows = AsyncTest::settle(client.tool(QStringLiteral("list_flows"),
                                                     {{QStringLiteral("group_id"), JSONValue(QStringLiteral("main"))},
                                                      {QStringLiteral("include_disabled"), JSONValue(true)}}));
    if (!memories.value || !flows.value)
        return {-1, -1};
    auto count = [](const JSONValue &reply, const QString &key) {
        const std::optional<JSONValue> list = reply[key];
        return list && list->array() ? list->array()->size() : qsizetype(-1);
    };
    return {count(*memories.value, QStringLiteral("episodes")), count(*flows.value, QStringLiteral("flows"))};
}

// Starts the application with the stand-in backend on `dataFolder` (the
// default one when empty) and waits until the backend runs.
bool launchOn(StudioFixture &f, const QString &dataFolder = {})
{
    *f.pythonPath = StudioFixture::systemPython();
    if (!dataFolder.isEmpty())
        f.environment.insert(QStringLiteral("RAG_DATA_DIR"), dataFolder);
    f.create(true);
    if (!f.launch())
        return false;
    f.app->mainWindow()->resize(1100, 720);
    return QTest::qWaitFor([&f] { return f.phase() == Phase::Running; }, backendWait);
}

} // namespace

class TestInterruptedInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;
    CommunityServicePeer m_service;

    void capture(QWidget *window, const QString &name)
    {
        QVERIFY(Screenshots::saveSettled(window, name));
    }

    CommunityView *hub(MainWindow *window)
    {
        DetailPane *pane = window->contentView()->detailPane();
        return pane ? qobject_cast<CommunityView *>(pane->currentScreen()) : nullptr;
    }

    // Clicks Import Package and picks the file in the dialog, as a user would.
    void importThroughTheDialog(MainWindow *window, const QString &path)
    {
        CommunityView *view = hub(window);
        QVERIFY(view);
        QTRY_VERIFY(view->catalog()->importButton()->isEnabled());
        QTest::mouseClick(view->catalog()->importButton(), Qt::LeftButton);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<QFileDialog *>()) && dialog->isVisible());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // The user goes to the package's folder, then types its name.
        dialog->setDirectory(QFileInfo(path).absolutePath());
        name->setFocus();
        QTest::keyClicks(name, QFileInfo(path).fileName());
        // The path completer's list may have opened over the field: the Open button, then.
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Open));
        QTRY_VERIFY(buttons->button(QDialogButtonBox::Open)->isEnabled());
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        QTRY_VERIFY(!window->findChild<QFileDialog *>());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        QLocale::setDefault(QLocale::c());
        // The install history and journal, and the package reader's work, stay in here.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("data-home"))));
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        // The backend the application launches takes scripted faults.
        qputenv("VANTREL_STANDIN_SCRIPTING", "1");
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        qputenv(CommunityBackendConfiguration::baseURLEnvironment, m_service.base().toString().toUtf8());
        qputenv(CommunityBackendConfiguration::publishableKeyEnvironment, m_service.apikey().toUtf8());
        VantrelStudioApp::prepareApplication();
    }

    void cleanupTestCase()
    {
        qunsetenv("VANTREL_STANDIN_SCRIPTING");
        qunsetenv(CommunityBackendConfiguration::baseURLEnvironment);
        qunsetenv(CommunityBackendConfiguration::publishableKeyEnvironment);
    }

    void backendKilledHalfWayThenRetried()
    {
        const QString package = m_temp.filePath(QStringLiteral("Recovery Kit.pack"));
        {
            QFile file(package);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(PackFixtures::knowledgeAndFlows(flowCount));
        }

        StudioFixture f;
        QVERIFY(launchOn(f));
        MainWindow *window = f.app->mainWindow();
        CommunityInstallLedger *ledger = f.app->installLedger();
        window->contentView()->selection()->select(SidebarItem::community);
        QTRY_VERIFY(hub(window));

        // The eleventh Flow's save is held until long after the backend is gone.
        const APIClient first = *f.backend()->client();
        call(first, QStringLiteral("/_standin/faults"),
             *JSONValue::decode(R"j({"faults": [{"method": "POST", "path": "/tool", "tool": "save_flow",
                                                 "skip": 10, "times": 1, "delay": 30}]})j"));
        importThroughTheDialog(window, package);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(hub(window)->progressLabel()->text(),
                                  QStringLiteral("Installing 11 of 41: Flow: Flow 10"), backendWait);
        QVERIFY(hub(window)->progressRow()->isVisible());
        capture(window, QStringLiteral("interrupted-1-installing"));
        QCOMPARE(ledger->readJournal(ledger->dataFolder())->items.size(), 11);

        // The backend dies; the window turns to the setup screen.
        QCOMPARE(::kill(pid_t(f.backend()->processId()), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Failed, backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(!ledger->installingPackageHash(), backendWait);
        // Said by the failed install, or by a first removal that found no backend either.
        QVERIFY(ledger->notice()->contains(QStringLiteral("These items could not be removed and may remain in the "
                                                          "workspace: Knowledge \u201CRecovery Kit \u2014 Knowledge 1\u201D, "
                                                          "Flow \u201CFlow 1\u201D")));
        auto *setup = qobject_cast<SetupView *>(window->contentView()->currentPage());
        QVERIFY(setup);
        capture(window, QStringLiteral("interrupted-2-backend-ended"));

        // Retry Launch: the workspace comes back, the hub with it, and what the
        // install had made is removed.
        QVERIFY(setup->retryButton()->isVisible());
        QTest::mouseClick(setup->retryButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        QTRY_VERIFY(hub(window));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(ledger->journalPath(ledger->dataFolder())) && !ledger->isRecovering(), backendWait);
        QString removed = QStringLiteral("The install of Recovery Kit into workspace main was interrupted. Removed: "
                                         "Knowledge \u201CRecovery Kit \u2014 Knowledge 1\u201D");
        for (int i = 1; i <= 10; ++i)
            removed += QStringLiteral(", Flow \u201CFlow ") + QString::number(i) + QStringLiteral("\u201D");
        removed += QLatin1Char('.');
        QTRY_COMPARE(hub(window)->bannerLabel()->text(), removed);
        QVERIFY(hub(window)->bannerRow()->isVisible());
        const APIClient second = *f.backend()->client();
        QCOMPARE(workspace(second), (std::pair<qsizetype, qsizetype>(0, 0)));
        capture(window, QStringLiteral("interrupted-3-after-retry"));

        // The same package again: it installs, once.
        importThroughTheDialog(window, package);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(hub(window)->bannerLabel()->text(),
                                  QStringLiteral("Imported Recovery Kit to workspace main: 1 Knowledge records, 40 Flows."),
                                  backendWait);
        QCOMPARE(workspace(second), (std::pair<qsizetype, qsizetype>(1, flowCount)));
        QCOMPARE(ledger->installedPackages().size(), 1);
        capture(window, QStringLiteral("interrupted-4-installed-again"));
    }

    // Cut on one data folder, the application started again on another: the
    // hub says the install waits for its folder, and a package imported
    // there installs. Started once more on the first folder, through a
    // symlink, the application removes what the cut install left.
    void cutOnOneFolderThenImportedOnAnother()
    {
        const QString folderX = m_temp.filePath(QStringLiteral("folder-x"));
        const QString folderY = m_temp.filePath(QStringLiteral("folder-y"));
        const QString linkX = m_temp.filePath(QStringLiteral("folder-x-link"));
        QVERIFY(QDir().mkpath(folderX));
        QVERIFY(QFile::link(folderX, linkX));
        const QString package = m_temp.filePath(QStringLiteral("Folder Kit.pack"));
        {
            QFile file(package);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(PackFixtures::knowledgeAndFlows(flowCount));
        }
        // The same bytes were installed by the test before: not this time.
        QFile::remove(CommunityInstallLedger::defaultPath());
        QString removed = QStringLiteral("Knowledge \u201CRecovery Kit \u2014 Knowledge 1\u201D");
        for (int i = 1; i <= 10; ++i)
            removed += QStringLiteral(", Flow \u201CFlow ") + QString::number(i) + QStringLiteral("\u201D");

        // On X: the backend dies half-way through the import.
        {
            StudioFixture f;
            QVERIFY(launchOn(f, folderX));
            MainWindow *window = f.app->mainWindow();
            window->contentView()->selection()->select(SidebarItem::community);
            QTRY_VERIFY(hub(window));
            call(*f.backend()->client(), QStringLiteral("/_standin/faults"),
                 *JSONValue::decode(R"j({"faults": [{"method": "POST", "path": "/tool", "tool": "save_flow",
                                                     "skip": 10, "times": 1, "delay": 30}]})j"));
            importThroughTheDialog(window, package);
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE_WITH_TIMEOUT(hub(window)->progressLabel()->text(),
                                      QStringLiteral("Installing 11 of 41: Flow: Flow 10"), backendWait);
            QCOMPARE(::kill(pid_t(f.backend()->processId()), SIGKILL), 0);
            CommunityInstallLedger *ledger = f.app->installLedger();
            QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Failed, backendWait);
            QTRY_VERIFY_WITH_TIMEOUT(!ledger->installingPackageHash(), backendWait);
            QCOMPARE(ledger->readJournal(folderX)->items.size(), 11);
        }

        // On Y: the hub tells, once, and the import goes ahead.
        {
            StudioFixture f;
            QVERIFY(launchOn(f, folderY));
            MainWindow *window = f.app->mainWindow();
            CommunityInstallLedger *ledger = f.app->installLedger();
            window->contentView()->selection()->select(SidebarItem::community);
            QTRY_VERIFY(hub(window));
            const QString waiting = QStringLiteral("The install of Recovery Kit into workspace main on the data folder ")
                                    + folderX
                                    + QStringLiteral(" was interrupted. What it left waits for that data folder: Vantrel "
                                                     "Studio removes it once the backend runs there again. Installs on "
                                                     "this data folder go ahead.");
            QTRY_COMPARE(hub(window)->bannerLabel()->text(), waiting);
            QVERIFY(hub(window)->bannerRow()->isVisible());
            capture(window, QStringLiteral("interrupted-5-waiting-on-another-folder"));
            importThroughTheDialog(window, package);
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE_WITH_TIMEOUT(hub(window)->bannerLabel()->text(),
                                      QStringLiteral("Imported Recovery Kit to workspace main: 1 Knowledge records, 40 Flows."),
                                      backendWait);
            QCOMPARE(workspace(*f.backend()->client()), (std::pair<qsizetype, qsizetype>(1, flowCount)));
            QCOMPARE(ledger->readJournal(folderX)->items.size(), 11);
            capture(window, QStringLiteral("interrupted-6-imported-on-another-folder"));
        }

        // On X again, named through the symlink: what the cut install left goes.
        {
            StudioFixture f;
            QVERIFY(launchOn(f, linkX));
            MainWindow *window = f.app->mainWindow();
            CommunityInstallLedger *ledger = f.app->installLedger();
            QTRY_VERIFY_WITH_TIMEOUT(!ledger->readJournal(folderX) && !ledger->isRecovering(), backendWait);
            window->contentView()->selection()->select(SidebarItem::community);
            QTRY_VERIFY(hub(window));
            QTRY_COMPARE(hub(window)->bannerLabel()->text(),
                         QStringLiteral("The install of Recovery Kit into workspace main was interrupted. Removed: ")
                             + removed + QLatin1Char('.'));
            QCOMPARE(workspace(*f.backend()->client()), (std::pair<qsizetype, qsizetype>(0, 0)));
            capture(window, QStringLiteral("interrupted-7-recovered-through-a-symlink"));
        }
    }
};

STUDIO_TEST_MAIN(TestInterruptedInstall)
#include "tst_InterruptedInstall.moc"
