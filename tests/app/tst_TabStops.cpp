/*
 * Runs the whole application against a seeded backend and a community service, and follows the
 * keyboard through its windows, sheets and rows. The seed is written from the same counts that
 * sectionLoaded() waits for, so a walk starts only when a screen shows its seeded content.
 * initTestCase() starts the service, sets the environment and launches the application once; the
 * tests share that one instance, so each puts back what it opened or relies on a known state left
 * by another. walk() collects every fault of a chain as a warning and returns a single verdict,
 * which lets a test close its window or sheet before it reports the failure.
 */
#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/Sidebar.h"
#include "app/ChatSidebarRow.h"
#include "app/SidebarItem.h"
#include "automation/CronJobsModel.h"
#include "automation/CronJobsView.h"
#include "automation/PlaysModel.h"
#include "automation/PlaysView.h"
#include "automation/ScriptsModel.h"
#include "automation/ScriptsView.h"
#include "blocks/BlockModelProfilesModel.h"
#include "blocks/BlockModelProfilesView.h"
#include "blocks/BlocksModel.h"
#include "blocks/BlocksView.h"
#include "blocks/SpacesModel.h"
#include "blocks/SpacesView.h"
#include "chat/ChatModel.h"
#include "chat/ChatView.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "chat/MessageRow.h"
#include "chat/ToolChipColumn.h"
#include "community/CommunityAccountView.h"
#include "community/CommunityAssetDetailView.h"
#include "community/CommunityAssetGrid.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityReviewQueueSection.h"
#include "community/CommunityStore.h"
#include "community/CommunityUploadModel.h"
#include "community/CommunityUploadView.h"
#include "community/CommunityView.h"
#include "insight/LogsView.h"
#include "insight/StatusModel.h"
#include "insight/StatusView.h"
#include "insight/TokenUsageDashboardModel.h"
#include "insight/TokenUsageDashboardView.h"
#include "integrations/ChannelsModel.h"
#include "integrations/ChannelsView.h"
#include "integrations/TunnelHistoryModel.h"
#include "integrations/TunnelHistoryView.h"
#include "memory/EpisodesModel.h"
#include "memory/EpisodeRow.h"
#include "memory/EpisodesView.h"
#include "memory/FlowsModel.h"
#include "memory/FlowsView.h"
#include "memory/StacksModel.h"
#include "memory/StacksView.h"
#include "settings/MCPToolsTab.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "settings/ToolRegistryCard.h"
#include "ui/ToggleSwitch.h"
#include "ui/WidgetPlacement.h"
#include "ui/UIComponents.h"

#include "support/CommunityServicePeer.h"
#include "support/Screenshots.h"
#include "support/StandInSeed.h"
#include "support/TabChain.h"

#include <QAbstractItemView>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>

using Phase = BackendManager::Phase;

Q_DECLARE_METATYPE(SidebarItem)
Q_DECLARE_METATYPE(SettingsSection)
using SheetOpener = std::function<QAbstractButton *(QWidget *screen)>;
Q_DECLARE_METATYPE(SheetOpener)

namespace {

// In milliseconds: 20 seconds for the backend to start and 15 for a screen to load. The waits end
// as soon as their condition holds.
constexpr int backendWait = 20000;
constexpr int loadWait = 15000;
// More than any window's chain: the sidebar, a screen and its rows.
constexpr int chainLimit = 400;

// The e-mail address is what setSignedIn() signs in with. The id links the seeded user to the
// profile and to the list of moderators, so the three entries must use the same value.
const QString userEmail = QStringLiteral("keys@example.com");
const QString userID = QStringLiteral("0c2d4e6f-1a3b-4c5d-8e9f-a0b1c2d3e4f5");

// Used twice: to write the seed and to decide that a section has loaded. Changing a number here
// changes both.
constexpr int memoryCount = 5;
constexpr int flowCount = 4;
constexpr int scriptCount = 3;
constexpr int blockCount = 4;
constexpr int playCount = 2;
constexpr int cronJobCount = 2;
// The exception: communityAssets() spells out its ids by hand, so this number has to be kept equal
// to the length of that list.
constexpr int assetCount = 2;

// A chat whose answer made tool calls (a result, an error, none yet) and
// whose run shows every part of the run inspector, down to the disclosures of
// a trim's two parts.
QJsonObject chatWithToolCalls()
{
    // Two parts, matching the part_count written into each of them.
    QJsonArray parts;
    for (int part = 1; part <= 2; ++part)
        parts.append(QJsonObject{{"part_no", part}, {"part_count", 2}, {"tool_name", "search_memory_facts"},
                                 {"status", "trimmed"}, {"model_called", true}, {"system_prompt", "Trim."},
                                 {"user_prompt", "Results."}, {"model_output", "Fewer results."},
                                 {"summary", "Kept three."}});
    // The trim holds the parts, and the log below holds the trim. The log is what appears in the
    // run inspector.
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
    // The three states differ in the "result" key: an ordinary object, an object with an "error"
    // in it, and no key at all for the call still without an answer.
    const QJsonArray tools{
        QJsonObject{{"name", "search_memory_facts"}, {"arguments", QJsonObject{{"query", "week"}}},
                    {"result", QJsonObject{{"facts", QJsonArray{"Garden on Tuesday"}}}}},
        QJsonObject{{"name", "add_memory"}, {"arguments", QJsonObject{{"content", "Plan"}}},
                    {"result", QJsonObject{{"error", "Not allowed."}}}},
        QJsonObject{{"name", "list_flows"}, {"arguments", QJsonObject{}}}};
    // Long enough that, scrolled to the end, its row and its pencil lie above the view.
    QString prompt = QStringLiteral("Plan my week.");
    for (int line = 1; line <= 60; ++line)
        prompt += QStringLiteral("\nLine %1 of the plan.").arg(line);
    const QJsonArray messages{
        QJsonObject{{"role", "user"}, {"text", prompt}, {"pending", false}, {"tools", QJsonArray{}}},
        QJsonObject{{"role", "assistant"}, {"text", "Done."}, {"pending", false}, {"tools", tools}}};
    // composerToMessages() finds this chat again by its title, "Week", after adding others that
    // push it down the sidebar.
    return QJsonObject{{"title", "Week"}, {"messages", messages}, {"logs", QJsonArray{log}}};
}

// A workspace with something in every section: memories, Flows, Scripts,
// Blocks, Plays and cron jobs in the main stack, and a Block model profile
// (the stand-in keeps its tunnel history itself).
QJsonObject workspace()
{
    QJsonArray episodes;
    for (int i = 1; i <= memoryCount; ++i)
        episodes.append(QJsonObject{{"name", QStringLiteral("Memory %1").arg(i)},
                                    {"content", QStringLiteral("Something to keep, number %1.").arg(i)}});
    QJsonArray flows;
    // Flow 2 is the one that is switched off, so the list shows a switch in both positions.
    for (int i = 1; i <= flowCount; ++i)
        flows.append(QJsonObject{{"name", QStringLiteral("Flow %1").arg(i)}, {"purpose", "When it is needed"},
                                 {"procedure", "1. Look\n2. Act"}, {"note", ""}, {"enabled", i != 2}});
    QJsonArray scripts;
    // The ids run from script-1 upwards, and the cron jobs below refer to them.
    for (int i = 1; i <= scriptCount; ++i)
        scripts.append(QJsonObject{{"script_id", QStringLiteral("script-%1").arg(i)},
                                   {"name", QStringLiteral("Script %1").arg(i)}, {"description", "Prints a line."},
                                   {"code", "print('hi')\n"}, {"run_command", "python3 {script_path}"},
                                   {"timeout", 30}, {"enabled", true}});
    QJsonArray blocks;
    // Block 1 is completed and has no parent. The others are planned and name block-1 as their
    // parent, which gives a tree of one root with three children.
    for (int i = 1; i <= blockCount; ++i) {
        QJsonObject block{{"block_id", QStringLiteral("block-%1").arg(i)},
                          {"scope", QStringLiteral("Block %1").arg(i)}, {"status", i == 1 ? "completed" : "planned"}};
        if (i > 1)
            block.insert(QStringLiteral("parent_block_id"), QStringLiteral("block-1"));
        blocks.append(block);
    }
    QJsonArray programs;
    for (int i = 1; i <= playCount; ++i)
        programs.append(QJsonObject{{"name", QStringLiteral("Play %1").arg(i)},
                                    {"source", "agent.ask(\"What changed?\")\n"}});
    QJsonArray jobs;
    // Job 1 runs script-1 and Job 2 runs script-2. There must be at least as many Scripts as jobs,
    // or a job would point at a Script that is not in the seed.
    for (int i = 1; i <= cronJobCount; ++i)
        jobs.append(QJsonObject{{"name", QStringLiteral("Job %1").arg(i)}, {"target_type", "script"},
                                {"target_id", QStringLiteral("script-%1").arg(i)}, {"cron_expression", "0 9 * * 1-5"},
                                {"timezone", "UTC"}, {"enabled", true}, {"trigger_mode", "schedule"},
                                {"keep_active", false}, {"args", QJsonArray{}}});
    // Records are grouped by stack; this wraps a list as the content of the stack "main".
    const auto main = [](const QJsonArray &records) { return QJsonObject{{"main", records}}; };
    // Chats and Block model profiles are plain lists, while the other collections are grouped by
    // stack. settingsLoaded() waits for exactly one profile, so a second one here means a change
    // there.
    return QJsonObject{{"chats", QJsonArray{chatWithToolCalls()}},
                       {"episodes", main(episodes)},
                       {"flows", main(flows)},
                       {"scripts", main(scripts)},
                       {"blocks", main(blocks)},
                       {"programs", main(programs)},
                       {"cron_jobs", main(jobs)},
                       {"block_model_profiles",
                        QJsonArray{QJsonObject{{"id", "profile-1"}, {"name", "Drafts"}, {"api", "openai"},
                                               {"model", "small-model"}, {"base_url", ""}, {"has_api_key", false},
                                               {"timeout", 60}, {"max_tokens", 1024}, {"context_tokens", 8192},
                                               {"temperature", 0.2}, {"thinking", false}}}}};
}

// Each id is worked into the texts: a1 gives "Asset a1", the repository "repo-a1" and the release
// title "Release a1".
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

// Null when the screen is of another type, which sectionLoaded() takes as not loaded yet.
template<typename View>
View *screenAs(QWidget *screen)
{
    return qobject_cast<View *>(screen);
}

// Whether a section's screen shows what the seeded workspace gives it.
bool sectionLoaded(SidebarItem item, QWidget *screen)
{
    // Null is an ordinary answer while the screen has not been built; the caller goes on asking
    // until its time is up.
    if (!screen)
        return false;
    switch (item) {
    case SidebarItem::chat: {
        const auto *view = screenAs<ChatView>(screen);
        if (!view)
            return false;
        // Waits for a row whose tool calls are visible, and not just for messages, because the
        // chips are stops that the walk has to meet. A row without tool calls returns null, hence
        // the first half of the test.
        const QList<MessageRow *> rows = view->rows();
        return std::any_of(rows.cbegin(), rows.cend(),
                           [](MessageRow *row) { return row->toolCalls() && row->toolCalls()->isVisible(); });
    }
    case SidebarItem::community: {
        const auto *view = screenAs<CommunityView>(screen);
        // Two conditions, as in most cases here: being idle does not say that anything arrived,
        // and the right count does not say that loading has ended.
        return view && !view->store()->isLoading() && view->store()->assets().size() == assetCount;
    }
    case SidebarItem::logs: {
        const auto *view = screenAs<LogsView>(screen);
        // The Logs screen has two sources. The tunnel history must be idle with its button for
        // older entries in place, and a log must be selected, so that the stops of both parts
        // exist.
        return view && view->tunnelHistory()->olderButton() && !view->tunnelHistory()->model()->busy()
               && view->selectedLog();
    }
    case SidebarItem::flows: {
        const auto *view = screenAs<FlowsView>(screen);
        return view && !view->model()->loading() && view->model()->flows().size() == flowCount;
    }
    case SidebarItem::spaces: {
        const auto *view = screenAs<SpacesView>(screen);
        return view && !view->model()->busy() && !view->cards().isEmpty();
    }
    case SidebarItem::blocks: {
        const auto *view = screenAs<BlocksView>(screen);
        return view && !view->model()->loading() && view->model()->blocks().size() == blockCount;
    }
    case SidebarItem::scripts: {
        const auto *view = screenAs<ScriptsView>(screen);
        return view && !view->model()->loading() && view->model()->scripts().size() == scriptCount;
    }
    case SidebarItem::cronJobs: {
        const auto *view = screenAs<CronJobsView>(screen);
        return view && !view->model()->loading() && view->model()->jobs().size() == cronJobCount;
    }
    case SidebarItem::plays: {
        const auto *view = screenAs<PlaysView>(screen);
        // Judged by the count alone, with no loading flag beside it.
        return view && view->model()->savedPrograms().size() == playCount;
    }
    case SidebarItem::episodes: {
        const auto *view = screenAs<EpisodesView>(screen);
        // Counts the rows on screen and not the model's entries, since it is the rows that take
        // the focus.
        return view && !view->model()->loading() && view->rows().size() == memoryCount;
    }
    case SidebarItem::status: {
        const auto *view = screenAs<StatusView>(screen);
        return view && !view->model()->isBusy() && !view->tileTexts().isEmpty();
    }
    case SidebarItem::dashboard: {
        const auto *view = screenAs<TokenUsageDashboardView>(screen);
        // Both flags have to be down: the dashboard counts as ready only when it is neither
        // loading nor still waiting for data.
        return view && !view->model()->isLoading() && !view->model()->isAwaitingData();
    }
    case SidebarItem::channels: {
        const auto *view = screenAs<ChannelsView>(screen);
        return view && !view->model()->busy() && !view->cards().isEmpty();
    }
    case SidebarItem::stacks: {
        const auto *view = screenAs<StacksView>(screen);
        return view && !view->model()->busy() && !view->rows().isEmpty();
    }
    // Nothing to load from the backend.
    case SidebarItem::prompts:
    case SidebarItem::search:
    case SidebarItem::settings:
        return true;
    }
    // Reached only by a value outside the cases above, each of which returns. A new section needs
    // a case of its own, or its tests wait until they time out.
    return false;
}

// Whether a Settings page shows what it loads from the backend.
bool settingsLoaded(SettingsView *view)
{
    // The page on show is recognised by which accessor returns a widget. A page that is neither of
    // these two counts as loaded at once.
    if (BlockModelProfilesView *profiles = view->blockModelProfilesView())
        return !profiles->model()->working() && profiles->model()->profiles().size() == 1;
    // A hidden progress indicator is not enough, as the list could still be empty; there must be
    // categories as well.
    if (MCPToolsTab *tools = view->mcpToolsTab())
        return !tools->builtInCard()->progress()->isVisible() && !tools->builtInCard()->categories().isEmpty();
    return true;
}

// What a user does at a stop besides leaving it, and what must still show the
// focus afterwards: a chip opened with Return keeps its mark; a list scrolled
// away from its current row still shows where the keyboard is.
QStringList atStop(QWidget *stop, const QString &name)
{
    // Handed to TabChain::walk(), which reports what is returned here along with its own faults.
    // The stop must be left as it was found, because the walk goes on from it.
    QStringList faults;
    // Compared by class name, so renaming the class would silently switch this check off.
    if (stop->inherits("ToolChipColumn")) {
        QTest::keyClick(stop, Qt::Key_Return);
        const QString fault = TabChain::markFault(stop);
        if (!fault.isEmpty())
            faults.append(fault + QStringLiteral(" (its chip opened with Return)"));
        // The second Return closes the chip again, so the rest of the walk meets the same stops as
        // without this check.
        QTest::keyClick(stop, Qt::Key_Return);
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(stop)) {
        QScrollBar *bar = view->verticalScrollBar();
        const QModelIndex current = view->currentIndex();
        // Without a current row, or with everything in view, there is nothing to scroll away from.
        if (current.isValid() && bar->maximum() > bar->minimum()) {
            const int was = bar->value();
            // The wheel takes the list to the end away from the current row.
            const bool nearTop = view->visualRect(current).center().y() < view->viewport()->height() / 2;
            // Goes to whichever end is further from the row. In a viewport 400 high, a row centred
            // at y 60 lies above 200, so the list is taken to its bottom.
            bar->setValue(nearTop ? bar->maximum() : bar->minimum());
            QCoreApplication::processEvents();
            // In a list only a little longer than its viewport, the row can still be partly
            // visible at the far end. The mark is then not tested, as the case in question has not
            // come about.
            if (!view->viewport()->rect().intersects(view->visualRect(current))) {
                const QString fault = TabChain::markFault(stop);
                if (!fault.isEmpty())
                    faults.append(fault + QStringLiteral(" (its current row scrolled out of view)"));
            }
            // Back to where it was, so that the next stop is judged in the position the user would
            // see.
            bar->setValue(was);
            QCoreApplication::processEvents();
        }
    }
    // The parameter is part of the signature that the walk calls.
    Q_UNUSED(name);
    return faults;
}

} // namespace

// Every Tab stop of the application, walked with the keys a user has over a
// workspace with something in every section: each section of the main
// window, every tab of the Settings window, and the community hub's sheets
// and review queue. A stop must let the key leave it, be on screen, of some
// size, and show that it has the focus.
class TestTabStops : public QObject
{
    Q_OBJECT

    std::unique_ptr<CommunityServicePeer> m_service;
    // Holds the seed file the backend reads. The directory is deleted with this object, so it has
    // to last as long as the test class.
    QTemporaryDir m_seedDir;
    std::unique_ptr<StudioFixture> m_fixture;
    // Total over all walks, printed at the end.
    int m_stops = 0;
    // The number of presses measured with one chat, which the row with 20 chats compares against.
    // Zero until that first row has passed.
    int m_composerToMessages = 0;

    // Looked up afresh on each call. Valid only between a successful launch in initTestCase() and
    // the reset in cleanupTestCase().
    ContentView *content() const { return m_fixture->app->mainWindow()->contentView(); }

    // Walks the chain of `root`'s window; false (with every fault on its own
    // line, as a failure message is cut short) when a stop is faulty.
    bool walk(const QString &where, QWidget *root)
    {
        // Lets pending layout and focus changes take place before the first stop is looked at.
        QCoreApplication::processEvents();
        const TabChain::Walk walk = TabChain::walk(root, chainLimit, atStop);
        m_stops += int(walk.stops.size());
        qInfo("%s: %d stops", qPrintable(where), int(walk.stops.size()));
        for (const QString &fault : walk.faults)
            qWarning("%s: %s", qPrintable(where), qPrintable(fault));
        if (walk.stops.isEmpty())
            qWarning("%s: no Tab chain", qPrintable(where));
        // A window without a single stop fails too. It has no faults to list, so it would
        // otherwise pass unnoticed.
        return walk.faults.isEmpty() && !walk.stops.isEmpty();
    }

    // The widget that has the keyboard after the user presses Tab (or
    // Shift+Tab) where it is now.
    static QWidget *pressTab(bool forwards = true)
    {
        // A key comes through the event loop, after what was already posted.
        QCoreApplication::processEvents();
        // Without a focused widget there is nothing to send the key to, and the callers treat null
        // as a failure.
        QWidget *at = QApplication::focusWidget();
        if (!at)
            return nullptr;
        QTest::keyClick(at, forwards ? Qt::Key_Tab : Qt::Key_Backtab, forwards ? Qt::NoModifier : Qt::ShiftModifier);
        // Once more after the key, so that a focus change queued by a handler is included in the
        // answer.
        QCoreApplication::processEvents();
        return QApplication::focusWidget();
    }

    // Selects a section, waits for its content and makes the main window active, as the focus
    // tests need it to be. Null stands for each way this can go wrong: content that did not
    // arrive, a window that did not become active, or a screen of another type.
    template<typename View>
    View *showSection(SidebarItem item)
    {
        content()->selection()->select(item);
        // Asks for the current screen on each try, since the screen may not exist when the waiting
        // begins.
        const auto loaded = [this, item] { return sectionLoaded(item, content()->detailPane()->currentScreen()); };
        if (!QTest::qWaitFor(loaded, loadWait))
            return nullptr;
        QApplication::setActiveWindow(m_fixture->app->mainWindow());
        if (!QTest::qWaitForWindowActive(m_fixture->app->mainWindow()))
            return nullptr;
        return qobject_cast<View *>(content()->detailPane()->currentScreen());
    }

    // Returns without waiting for the assets; hubSheet() does that itself, after it has settled
    // who is signed in.
    CommunityView *hub()
    {
        content()->selection()->select(SidebarItem::community);
        return qobject_cast<CommunityView *>(content()->detailPane()->currentScreen());
    }

    bool setSignedIn(CommunityView *view, bool signedIn)
    {
        // Does nothing when the state is already right, so consecutive rows with the same need
        // sign in or out only once.
        CommunityStore *store = view->store();
        if (bool(store->user()) == signedIn)
            return true;
        const auto outcome = signedIn ? AsyncTest::settle(store->signIn(userEmail, QStringLiteral("pw"), std::nullopt))
                                      : AsyncTest::settle(store->signOut());
        // A call that reports no failure is not enough; the store must also show the wanted state.
        return !outcome.failed() && bool(store->user()) == signedIn;
    }

private slots:
    void initTestCase()
    {
        // Fixes how numbers and dates are written, so that the machine's own locale does not
        // change the texts on screen.
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();

        m_service = std::make_unique<CommunityServicePeer>();
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
        // The password has to match the one setSignedIn() sends. The user is listed as a moderator
        // so that the review queue can be opened, and the one submitted upload is the single card
        // the queue is expected to show.
        m_service->seed({{"users", QJsonArray{QJsonObject{{"id", userID}, {"email", userEmail}, {"password", "pw"}}}},
                         {"profiles", QJsonArray{QJsonObject{{"user_id", userID}, {"username", "keys"}}}},
                         {"moderators", QJsonArray{userID}},
                         {"artifacts", communityAssets()},
                         {"uploads", QJsonArray{QJsonObject{{"id", "tab-upload"}, {"title", "Tab upload"},
                                                            {"status", "submitted"}}}}});
        // Set before the application is created, so that it finds the address and key of the local
        // service from its first look at them.
        qputenv(CommunityBackendConfiguration::baseURLEnvironment, m_service->base().toString().toUtf8());
        qputenv(CommunityBackendConfiguration::publishableKeyEnvironment, m_service->apikey().toUtf8());

        const QString seed = writeStandInSeed(m_seedDir, workspace());
        QVERIFY(!seed.isEmpty());
        m_fixture = std::make_unique<StudioFixture>();
        *m_fixture->pythonPath = StudioFixture::systemPython();
        // The backend learns of the seed file through its environment, so this has to be in place
        // before launch().
        m_fixture->environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), seed);
        m_fixture->create(true);
        QVERIFY(m_fixture->launch());
        // Three steps in the order they depend on each other: the backend runs, the chat has been
        // loaded from it, and the seeded run has appeared among the logs.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->phase(), Phase::Running, backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(content()->chat()->loaded(), backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(!content()->chat()->logs().isEmpty(), backendWait);
    }

    void cleanupTestCase()
    {
        qInfo("%d stops checked", m_stops);
        // Also runs when initTestCase() failed halfway, so each link on the way to the Settings
        // window may be missing.
        if (m_fixture && m_fixture->app && m_fixture->app->settingsWindow())
            m_fixture->app->settingsWindow()->close();
        // The application goes before the service it is connected to, and the environment
        // variables are removed once neither is left to use them.
        m_fixture.reset();
        m_service.reset();
        qunsetenv(CommunityBackendConfiguration::baseURLEnvironment);
        qunsetenv(CommunityBackendConfiguration::publishableKeyEnvironment);
    }

    void sidebarSection_data()
    {
        QTest::addColumn<SidebarItem>("item");
        // One row for each section the application knows, so a new section is walked without a
        // change here.
        for (SidebarItem item : SidebarItems::all())
            QTest::newRow(qPrintable(SidebarItems::rawValue(item))) << item;
    }

    void sidebarSection()
    {
        QFETCH(SidebarItem, item);
        content()->selection()->select(item);
        DetailPane *pane = content()->detailPane();
        const auto screen = [pane, item] {
            // Plays is fetched through an accessor of its own. The choice is made in a function
            // because the wait below calls it again and again, until the screen is there and
            // loaded.
            return item == SidebarItem::plays ? pane->playsScreen() : pane->currentScreen();
        };
        QTRY_VERIFY_WITH_TIMEOUT(sectionLoaded(item, screen()), loadWait);
        MainWindow *window = m_fixture->app->mainWindow();
        const QString where = SidebarItems::rawValue(item);
        // Taken before the walk, so the picture shows the section as it was before any key was
        // pressed.
        QVERIFY(Screenshots::saveSettled(window, QStringLiteral("tab-stops-") + where));
        QVERIFY2(walk(where, window), "faulty stops: see the warnings above");
    }

    void settingsTab_data()
    {
        QTest::addColumn<SettingsSection>("section");
        for (SettingsSection section : SettingsSections::all())
            QTest::newRow(qPrintable(SettingsSections::rawValue(section))) << section;
    }

    void settingsTab()
    {
        QFETCH(SettingsSection, section);
        m_fixture->app->showSettingsWindow();
        SettingsWindow *settings = m_fixture->app->settingsWindow();
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        settings->selectSection(section);
        // The right section and its content are both needed: after a switch, the content test
        // alone could still be answered by the page shown before.
        QTRY_VERIFY_WITH_TIMEOUT(settings->view()->section() == section && settingsLoaded(settings->view()), loadWait);
        // The verdict is kept and checked only after the window is closed. A failing check returns
        // at once, and the window would stay open over the tests that follow.
        const bool clean = walk(QStringLiteral("Settings ") + SettingsSections::rawValue(section), settings);
        settings->close();
        QVERIFY2(clean, "faulty stops: see the warnings above");
    }

    void hubSheet_data()
    {
        QTest::addColumn<QString>("sheet");
        // The values choose the branch in hubSheet() and also end up in the names of the
        // screenshots. The first two rows need a signed-out user and the last two a signed-in one.
        QTest::newRow("asset detail") << "detail";
        QTest::newRow("account") << "account";
        QTest::newRow("upload") << "upload";
        QTest::newRow("review queue") << "review";
    }

    void hubSheet()
    {
        QFETCH(QString, sheet);
        CommunityView *view = hub();
        QVERIFY(view);
        QVERIFY(setSignedIn(view, sheet == u"upload" || sheet == u"review"));
        // Checked after signing in or out, so that a reload started by it has ended before a tile
        // or button is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(!view->store()->isLoading() && view->store()->assets().size() == assetCount, loadWait);
        QCoreApplication::processEvents();

        QDialog *dialog = nullptr;
        if (sheet == u"detail") {
            CommunityAssetGrid *grid = view->catalog()->grid();
            const QRect tile = grid->tileRect(0);
            QVERIFY(!tile.isNull());
            // Clicks near the left edge at half height. For a tile at (10, 10) that is 200 high,
            // the point is (14, 110). The click goes to the viewport, whose coordinates the tile's
            // rectangle is in.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, tile.topLeft() + QPoint(4, tile.height() / 2));
            dialog = view->detailSheet();
        } else if (sheet == u"account") {
            QTest::mouseClick(view->signInButton(), Qt::LeftButton);
            dialog = view->accountSheet();
        } else if (sheet == u"upload") {
            QTest::mouseClick(view->catalog()->uploadButton(), Qt::LeftButton);
            CommunityUploadView *upload = view->uploadSheet();
            QVERIFY(upload);
            // The sheet's items are loaded after it opens. Walking earlier would miss their stops.
            QTRY_VERIFY_WITH_TIMEOUT(!upload->model()->loadingItems() && !upload->model()->items().isEmpty(), loadWait);
            QVERIFY(QTest::qWaitForWindowExposed(upload));
            // The sheet fits the window at its first size: its title and
            // close button on screen, what does not fit scrolls.
            MainWindow *window = m_fixture->app->mainWindow();
            // The window at its first size: its content at the default size, under the menu bar.
            QCOMPARE(window->size(), QSize(1100, 741));
            const QRect over = WidgetPlacement::windowRect(window);
            // Both rectangles are in screen coordinates, but only their sizes are compared; where
            // the sheet sits over the window is not tested.
            const QRect sheetFrame(upload->mapToGlobal(QPoint(0, 0)), upload->size());
            QVERIFY2(sheetFrame.width() <= over.width() && sheetFrame.height() <= over.height(),
                     qPrintable(QStringLiteral("the upload sheet is %1 x %2 over a window of %3 x %4")
                                    .arg(sheetFrame.width()).arg(sheetFrame.height())
                                    .arg(over.width()).arg(over.height())));
            // Each part's rectangle is converted to the sheet's coordinates and must lie wholly
            // inside it. A title cut off by one pixel would fail.
            for (QWidget *part : {static_cast<QWidget *>(upload->titleLabel()), static_cast<QWidget *>(upload->closeButton())})
                QVERIFY(upload->rect().contains(QRect(part->mapTo(upload, QPoint(0, 0)), part->size())));
            // A range above zero means that the content is taller than its area, so the sheet
            // fitted by scrolling and not by having little to show.
            QVERIFY(upload->scrollArea()->verticalScrollBar()->maximum() > 0);
            dialog = upload;
        }
        // The sheets share this ending; the review queue has no dialog and goes on below.
        if (dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            const bool clean = walk(QStringLiteral("hub ") + sheet, dialog);
            QVERIFY(Screenshots::save(dialog, QStringLiteral("tab-stops-hub-") + sheet));
            // A sheet may be deleted when it closes. The QPointer turns null in that case, so the
            // wait accepts a sheet that is gone as well as one that is hidden.
            const QPointer<QDialog> closing(dialog);
            dialog->reject();
            QTRY_VERIFY(!closing || !closing->isVisible());
            QVERIFY2(clean, "faulty stops: see the warnings above");
            return;
        }
        // The review queue, as a moderator sees it.
        QTRY_VERIFY_WITH_TIMEOUT(view->store()->isModerator(), loadWait);
        // The button is a toggle: clicking it while the queue is already showing would close the
        // queue.
        if (!view->showingReviewQueue())
            QTest::mouseClick(view->reviewToggle(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->reviewQueue()->cards().size(), 1, loadWait);
        QTRY_VERIFY_WITH_TIMEOUT(!view->store()->isLoading(), loadWait);
        // The queue is part of the main window, so the walk covers the sidebar and the hub around
        // it as well.
        QVERIFY2(walk(QStringLiteral("hub review queue"), m_fixture->app->mainWindow()),
                 "faulty stops: see the warnings above");
    }

    // The sheets a screen's header button opens fit the window at its first
    // size: all of each on screen over the window, nothing cut off.
    void sheetFitsTheWindow_data()
    {
        // The openers cast the screen without testing the result. They are called only after
        // sectionLoaded() has accepted the screen, which for these five sections includes a check
        // of its type.
        QTest::addColumn<SidebarItem>("item");
        QTest::addColumn<SheetOpener>("opener");
        QTest::newRow("New Cron Job") << SidebarItem::cronJobs << SheetOpener([](QWidget *screen) -> QAbstractButton * {
            return qobject_cast<CronJobsView *>(screen)->newJobButton();
        });
        QTest::newRow("New Script") << SidebarItem::scripts << SheetOpener([](QWidget *screen) -> QAbstractButton * {
            return qobject_cast<ScriptsView *>(screen)->newScriptButton();
        });
        QTest::newRow("Add memory") << SidebarItem::episodes << SheetOpener([](QWidget *screen) -> QAbstractButton * {
            return qobject_cast<EpisodesView *>(screen)->addButton();
        });
        QTest::newRow("New Flow") << SidebarItem::flows << SheetOpener([](QWidget *screen) -> QAbstractButton * {
            return qobject_cast<FlowsView *>(screen)->newFlowButton();
        });
        QTest::newRow("New Block") << SidebarItem::blocks << SheetOpener([](QWidget *screen) -> QAbstractButton * {
            return qobject_cast<BlocksView *>(screen)->newBlockButton();
        });
    }

    void sheetFitsTheWindow()
    {
        QFETCH(SidebarItem, item);
        QFETCH(SheetOpener, opener);
        content()->selection()->select(item);
        QTRY_VERIFY_WITH_TIMEOUT(sectionLoaded(item, content()->detailPane()->currentScreen()), loadWait);
        QAbstractButton *button = opener(content()->detailPane()->currentScreen());
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        MainWindow *window = m_fixture->app->mainWindow();
        QDialog *sheet = nullptr;
        // The sheet is not reachable through the screen here, so it is looked for among the
        // top-level widgets: a visible dialog whose parent belongs to the main window. This leaves
        // out dialogs that belong to other windows.
        const auto opened = [&sheet, window] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible()
                                                               && dialog->parentWidget()
                                                               && dialog->parentWidget()->window() == window)
                    sheet = dialog;
            return sheet != nullptr;
        };
        // The macro calls opened() repeatedly until it succeeds, and the last call leaves the
        // dialog in sheet.
        QTRY_VERIFY_WITH_TIMEOUT(opened(), loadWait);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(window->size(), QSize(1100, 741));
        // Copied now, because the sheet may no longer exist when its size is judged at the end.
        const QSize size = sheet->size();
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("sheet-") + QString::fromLatin1(QTest::currentDataTag())));
        const QPointer<QDialog> closing(sheet);
        sheet->reject();
        QTRY_VERIFY(!closing || !closing->isVisible());
        // Comes last, so that the sheet is closed even when it is too large. Against a window of
        // 1100 x 741, a sheet of exactly that size passes and one of 1101 x 741 does not.
        QVERIFY2(size.width() <= window->width() && size.height() <= window->height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }

    // An opened memory card's own buttons come with the card, before the next card.
    void memoryCardButtonsFollowTheCard()
    {
        auto *view = showSection<EpisodesView>(SidebarItem::episodes);
        QVERIFY(view);
        const QList<EpisodeRow *> rows = view->rows();
        // The second card marks the end of the search below, so one card would not do.
        QVERIFY(rows.size() >= 2);
        EpisodeRow *card = rows.first();
        card->header()->setFocus(Qt::TabFocusReason);
        // Space on the header opens the card. The edit and delete buttons are asked for only after
        // that, as they may not exist on a closed card.
        QTest::keyClick(card->header(), Qt::Key_Space);
        QTRY_VERIFY(card->isExpanded() && card->editButton() && card->editButton()->isVisible());
        QStringList met;
        bool edit = false;
        bool remove = false;
        // At most 40 presses. If the next card is not met by then, the loop simply ends, and the
        // two flags decide.
        for (int press = 0; press < 40; ++press) {
            QWidget *now = pressTab();
            QVERIFY(now);
            if (now == rows.at(1)->header())
                break;
            met.append(TabChain::nameOf(now));
            // Once set, a flag stays set, so the order of the two buttons does not matter, and
            // other stops between them are allowed.
            edit = edit || now == card->editButton();
            remove = remove || now == card->deleteButton();
        }
        QVERIFY2(edit && remove, qPrintable(QStringLiteral("between the opened card and the next: ") + met.join(", ")));
        // Closes the card again. The key is sent to the header directly, wherever the focus is by
        // now.
        QTest::keyClick(card->header(), Qt::Key_Space);
    }

    // The rows' switches follow the table, before the history pane; Tab from
    // the refresh button, pressed, goes on to "New Cron Job".
    void cronRowSwitchesFollowTheTable()
    {
        auto *view = showSection<CronJobsView>(SidebarItem::cronJobs);
        QVERIFY(view);
        QWidget *refresh = view->refreshButton();
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), loadWait);
        refresh->setFocus(Qt::TabFocusReason);
        QTest::keyClick(refresh, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!view->model()->loading() && refresh->isEnabled(), loadWait);
        // Qt takes the focus away from a widget that is disabled. Should the reload do that to the
        // button, it must have the focus back by now, or the next Tab would start from somewhere
        // else.
        QTRY_COMPARE(QApplication::focusWidget(), refresh);
        QCOMPARE(pressTab(), static_cast<QWidget *>(view->newJobButton()));

        QTableWidget *table = view->table();
        QCOMPARE(pressTab(), static_cast<QWidget *>(table));
        // One Tab for each row, in row order: with the two seeded jobs, the first press must reach
        // the switch of row 0 and the second that of row 1.
        for (int row = 0; row < table->rowCount(); ++row) {
            QWidget *now = pressTab();
            QVERIFY(now);
            // Column 5 holds the switches. Asking for the cell of this very row catches a chain
            // that visits the right switches in the wrong order.
            QVERIFY2(qobject_cast<ToggleSwitch *>(now) && table->cellWidget(row, 5)->isAncestorOf(now),
                     qPrintable(QStringLiteral("row %1's switch expected after the table, Tab went to ").arg(row)
                                + TabChain::nameOf(now)));
        }
    }

    // Chats added after the window was built take the sidebar's place in the
    // Tab order: from the composer to the messages is as far with 20 chats
    // as with one, and passes no chat row.
    void composerToMessages_data()
    {
        QTest::addColumn<int>("chats");
        // Has to come before the other row: it records the number that the other is compared with.
        // The seed contains exactly one chat, so nothing needs to be added for it.
        QTest::newRow("1 chat") << 1;
        QTest::newRow("20 chats") << 20;
    }

    void composerToMessages()
    {
        QFETCH(int, chats);
        auto *view = showSection<ChatView>(SidebarItem::chat);
        QVERIFY(view);
        ChatModel *model = content()->chat();
        auto *sidebar = m_fixture->app->mainWindow()->findChild<Sidebar *>();
        QVERIFY(sidebar);
        // New chats as the user makes them, with Ctrl+N.
        while (model->chats().size() < chats) {
            // One chat at a time, waiting for each: going from 1 to 20 takes 19 presses. A second
            // Ctrl+N sent while the model is still busy could be lost or counted twice.
            const qsizetype had = model->chats().size();
            QTest::keyClick(m_fixture->app->mainWindow(), Qt::Key_N, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(model->chats().size() == had + 1 && !model->busy(), loadWait);
        }
        QCOMPARE(model->chats().size(), chats);
        QTRY_COMPARE(sidebar->chatRows().size(), chats);
        // Back to the chat with messages, with a click on its row.
        ChatSidebarRow *week = nullptr;
        for (ChatSidebarRow *row : sidebar->chatRows())
            if (row->session().title == QLatin1String("Week"))
                week = row;
        QVERIFY(week);
        // Skipped when the chat is already active, as it is when no chat has been added.
        if (model->activeChatId() != week->session().id)
            QTest::mouseClick(week->selectButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model->activeChatId(), std::optional<QString>(week->session().id), loadWait);
        QTRY_VERIFY_WITH_TIMEOUT(sectionLoaded(SidebarItem::chat, content()->detailPane()->currentScreen()), loadWait);
        // Fetched again, since switching chats may have replaced the screen that was found at the
        // start.
        view = qobject_cast<ChatView *>(content()->detailPane()->currentScreen());
        QVERIFY(view);

        QWidget *composer = view->composerBox()->editor();
        composer->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QVERIFY(Screenshots::saveSettled(m_fixture->app->mainWindow(), QStringLiteral("tab-stops-composer-focused")));
        QStringList passed;
        int presses = 0;
        for (;;) {
            QWidget *now = pressTab();
            ++presses;
            QVERIFY(now);
            // The walk ends at the first stop inside the message list, whichever part of a message
            // that is. The press that gets there is counted as well: composer, one control, then
            // messages makes 2.
            if (view->history()->isAncestorOf(now))
                break;
            passed.append(TabChain::nameOf(now));
            QVERIFY2(presses < chainLimit, "the message list is never reached");
            // The row itself and anything inside it are both ruled out, as a row's buttons are
            // stops of their own.
            for (ChatSidebarRow *row : sidebar->chatRows())
                QVERIFY2(row != now && !row->isAncestorOf(now),
                         qPrintable(QStringLiteral("a chat row between the composer and the messages after: ")
                                    + passed.join(", ")));
        }
        qInfo("%d Tabs from the composer to the messages", presses);
        // Equality is what is asked for, not a limit: each chat that found its way into the chain
        // would raise the count.
        if (chats == 1)
            m_composerToMessages = presses;
        else
            QCOMPARE(presses, m_composerToMessages);
    }
};

// As the class with Q_OBJECT is defined in this source file, its moc output is included below,
// after the complete class.
STUDIO_TEST_MAIN(TestTabStops)
#include "tst_TabStops.moc"
