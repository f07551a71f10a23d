#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/SidebarItem.h"
#include "chat/ChatModel.h"
#include "community/CommunityAccountView.h"
#include "community/CommunityAssetDetailView.h"
#include "community/CommunityAssetGrid.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityStore.h"
#include "community/CommunityUploadView.h"
#include "community/CommunityView.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsWindow.h"
#include "ui/UIComponents.h"

#include "support/CommunityServicePeer.h"
#include "support/Screenshots.h"
#include "support/StandInSeed.h"
#include "support/TabChain.h"

#include <QJsonArray>
#include <QJsonObject>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 20000;
constexpr int serviceWait = 15000;

const QString userEmail = QStringLiteral("keys@example.com");

// A chat whose run shows every part of the run inspector, down to the
// disclosures of a trim's two parts.
QJsonObject chatWithRuns()
{
    QJsonArray parts;
    for (int part = 1; part <= 2; ++part)
        parts.append(QJsonObject{{"part_no", part}, {"part_count", 2}, {"tool_name", "search_memory_facts"},
                                 {"status", "trimmed"}, {"model_called", true}, {"system_prompt", "Trim."},
                                 {"user_prompt", "Results."}, {"model_output", "Fewer results."},
                                 {"summary", "Kept three."}});
    const QJsonObject trim{{"round", 1}, {"before_round", 2}, {"trimmer_model", "standin-trimmer"},
                           {"status", "trimmed"}, {"threshold", 0.5}, {"message", "Over the limit."},
                           {"parts", parts}};
    const QJsonObject request{{"round", 1}, {"system_prompt", "You are the assistant."}};
    const QJsonObject log{{"id", "run-1"}, {"request_id", "req-1"}, {"started_at", "2026-03-02T09:14:05Z"},
                          {"prompt", "Plan my week."}, {"status", "completed"},
                          {"model_requests", QJsonArray{request}}, {"model_notes", QJsonArray{}},
                          {"tool_trims", QJsonArray{trim}},
                          {"tool_calls", QJsonArray{QJsonObject{{"name", "search_memory_facts"},
                                                                {"arguments", QJsonObject{{"query", "week"}}}}}},
                          {"final_answer", "Done."},
                          {"metrics", QJsonObject{{"elapsed_seconds", 2.5}, {"total_tokens", 120},
                                                  {"prompt_tokens", 100}, {"completion_tokens", 20},
                                                  {"tokens_per_second", 8.0}}}};
    const QJsonArray messages{
        QJsonObject{{"role", "user"}, {"text", "Plan my week."}, {"pending", false}, {"tools", QJsonArray{}}},
        QJsonObject{{"role", "assistant"}, {"text", "Done."}, {"pending", false}, {"tools", QJsonArray{}}}};
    return QJsonObject{{"title", "Week"}, {"messages", messages}, {"logs", QJsonArray{log}}};
}

QJsonArray communityAssets()
{
    QJsonArray assets;
    for (const QString &id : {QStringLiteral("a1"), QStringLiteral("a2")})
        assets.append(QJsonObject{
            {"id", id}, {"owner_id", "someone"}, {"title", "Asset " + id}, {"description", "Something to share."},
            {"artifact_type", "Flow"}, {"tags", QJsonArray{"one", "two"}}, {"license", "MIT"},
            {"latest_version", "1.0.0"},
            {"repository", QJsonObject{{"id", "repo-" + id}, {"slug", "slug-" + id}, {"title", "Release " + id},
                                       {"visibility", "public"}, {"status", "published"}}}});
    return assets;
}

} // namespace

// Every Tab stop of the application, walked with the keyboard: each section of
// the main window with the stand-in backend running, the community hub's
// sheets, and every tab of the Settings window. A stop must be on screen, of
// some size, and show that it has the focus.
class TestTabStops : public QObject
{
    Q_OBJECT

    QStringList m_faults;
    int m_stops = 0;

    void walk(const QString &where, QWidget *root)
    {
        QCoreApplication::processEvents();
        // Pictures of the stops that once drew nothing or hid.
        int shot = 0;
        const auto picture = [&](QWidget *stop, const QString &name) {
            static const QStringList kinds{"QListView", "ScriptsTableView", "Stepper", "QLabel", "ChatSelectButton",
                                           "QAbstractButton(Part", "AppButton(Load older"};
            const bool wanted = std::any_of(kinds.cbegin(), kinds.cend(), [&](const QString &kind) {
                return name.startsWith(kind);
            });
            if (wanted && Screenshots::enabled())
                Screenshots::save(stop->window(), QStringLiteral("focus-") + where + QLatin1Char('-') + QString::number(++shot));
        };
        const TabChain::Walk walk = TabChain::walk(root, 160, picture);
        m_stops += int(walk.stops.size());
        if (walk.stops.isEmpty())
            m_faults.append(where + QStringLiteral(": no Tab chain (") + walk.stops.join(u", ") + QLatin1Char(')'));
        for (const QString &fault : walk.faults)
            m_faults.append(where + QStringLiteral(": ") + fault);
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
    }

    void everyTabStopShowsTheFocus()
    {
        CommunityServicePeer service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.seed({{"users", QJsonArray{QJsonObject{{"id", "user-1"}, {"email", userEmail}, {"password", "pw"}}}},
                      {"profiles", QJsonArray{QJsonObject{{"user_id", "user-1"}, {"username", "keys"}}}},
                      {"artifacts", communityAssets()}});
        qputenv(CommunityBackendConfiguration::baseURLEnvironment, service.base().toString().toUtf8());
        qputenv(CommunityBackendConfiguration::publishableKeyEnvironment, service.apikey().toUtf8());
        auto unset = qScopeGuard([] {
            qunsetenv(CommunityBackendConfiguration::baseURLEnvironment);
            qunsetenv(CommunityBackendConfiguration::publishableKeyEnvironment);
        });

        QTemporaryDir seedDir;
        const QString seed = writeStandInSeed(seedDir, QJsonObject{{"chats", QJsonArray{chatWithRuns()}}});
        QVERIFY(!seed.isEmpty());
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), seed);
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        MainWindow *window = f.app->mainWindow();
        ContentView *content = window->contentView();
        QTRY_VERIFY_WITH_TIMEOUT(content->chat()->loaded(), backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(!content->chat()->logs().isEmpty(), backendWait);

        for (SidebarItem item : SidebarItems::all()) {
            content->selection()->select(item);
            // Lets the section load what it shows; its list rows are stops too.
            QTest::qWait(300);
            walk(SidebarItems::rawValue(item), window);
            QVERIFY(Screenshots::save(window, QStringLiteral("tab-stops-") + SidebarItems::rawValue(item)));
        }

        // The hub's sheets.
        content->selection()->select(SidebarItem::community);
        auto *hub = qobject_cast<CommunityView *>(content->detailPane()->currentScreen());
        QVERIFY(hub);
        QTRY_VERIFY_WITH_TIMEOUT(!hub->store()->isLoading() && hub->store()->assets().size() == 2, serviceWait);
        CommunityAssetGrid *grid = hub->catalog()->grid();
        QCoreApplication::processEvents();
        const QRect tile = grid->tileRect(0);
        QVERIFY(!tile.isNull());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, tile.topLeft() + QPoint(4, tile.height() / 2));
        QVERIFY(hub->detailSheet());
        QVERIFY(QTest::qWaitForWindowExposed(hub->detailSheet()));
        walk(QStringLiteral("asset detail"), hub->detailSheet());
        hub->detailSheet()->reject();
        QTRY_VERIFY(!hub->detailSheet());

        QTest::mouseClick(hub->signInButton(), Qt::LeftButton);
        QVERIFY(hub->accountSheet());
        QVERIFY(QTest::qWaitForWindowExposed(hub->accountSheet()));
        walk(QStringLiteral("account"), hub->accountSheet());
        hub->accountSheet()->reject();
        QTRY_VERIFY(!hub->accountSheet());

        const auto signedIn = AsyncTest::settle(hub->store()->signIn(userEmail, QStringLiteral("pw"), std::nullopt));
        QVERIFY(!signedIn.failed());
        QTRY_VERIFY_WITH_TIMEOUT(hub->store()->user(), serviceWait);
        QTest::mouseClick(hub->catalog()->uploadButton(), Qt::LeftButton);
        QVERIFY(hub->uploadSheet());
        QVERIFY(QTest::qWaitForWindowExposed(hub->uploadSheet()));
        QTest::qWait(300); // the workspace's items arrive
        walk(QStringLiteral("upload"), hub->uploadSheet());
        QVERIFY(Screenshots::save(hub->uploadSheet(), QStringLiteral("tab-stops-upload")));
        hub->uploadSheet()->reject();
        QTRY_VERIFY(!hub->uploadSheet());

        // Every tab of the Settings window.
        f.app->showSettingsWindow();
        SettingsWindow *settings = f.app->settingsWindow();
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        for (SettingsSection section : SettingsSections::all()) {
            settings->selectSection(section);
            QTest::qWait(100);
            walk(QStringLiteral("Settings ") + SettingsSections::rawValue(section), settings);
        }
        settings->close();

        qInfo("%d stops checked", m_stops);
        // One line each: a failure message is cut short.
        for (const QString &fault : std::as_const(m_faults))
            qWarning("%s", qPrintable(fault));
        QVERIFY2(m_faults.isEmpty(), qPrintable(QString::number(m_faults.size()) + QStringLiteral(" faulty stops")));
    }
};

STUDIO_TEST_MAIN(TestTabStops)
#include "tst_TabStops.moc"
