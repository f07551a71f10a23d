/*
 * Runs a whole ContentView against a temporary settings file and an in-memory secret store, and
 * checks what it shows. Control enters in two ways: showState() picks one of three pages from the
 * backend state, and the view's selection picks the screen inside the workspace page. Screens and
 * the workspace pane are destroyed and rebuilt along the way, while the selection, the chat model
 * and the drafts belong to the window and must survive. The tests therefore watch old widgets
 * through QPointer and ask for the current screen again after each change. Hooks let a test supply
 * the sidebar, the Plays screen or the action that opens the settings.
 */
#include "app/ContentView.h"
#include "ui/AppTheme.h"
#include "settings/AppUpdatesView.h"
#include "ui/PlaceholderScreen.h"
#include "blocks/SpacesView.h"
#include "settings/ChatModelTab.h"
#include "settings/SettingsView.h"
#include "settings/TunnelSettingsView.h"
#include "app/SetupView.h"
#include "ui/UIComponents.h"
#include "chat/PromptLibraryStore.h"
#include "chat/PromptLibraryView.h"
#include "automation/ScriptsView.h"
#include "blocks/BlocksView.h"
#include "integrations/ChannelsView.h"
#include "insight/LogsView.h"
#include "integrations/TunnelHistoryView.h"
#include "client/AppSettings.h"
#include "client/KeychainVault.h"
#include "chat/ChatModel.h"
#include "chat/ChatView.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "chat/ChatHistoryView.h"
#include "chat/MessageRow.h"
#include "app/Sidebar.h"
#include "memory/SearchView.h"
#include "memory/EpisodesModel.h"
#include "memory/EpisodesView.h"
#include "memory/FlowsView.h"
#include "memory/FlowsModel.h"
#include "platform/InMemorySecretStore.h"

#include <QScrollBar>
#include <QShortcut>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Phase = BackendManager::Phase;
using State = BackendManager::State;
// Qt Test keeps data columns as meta-type values, so both types are declared here, before
// pages_data() uses them.
Q_DECLARE_METATYPE(BackendManager::State)
Q_DECLARE_METATYPE(ContentView::Page)

namespace {

// Gathers the texts a user could read at this moment. isVisible() is true only when the label and
// its parents up to the window are shown, so the root must be shown first or the list is empty.
QStringList visibleLabels(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

} // namespace

class TestContentView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_settings, which holds a plain pointer to it, so that it is also destroyed
    // after it.
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<AppSettings> m_settings;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The prompt library of this test: the shared store is made on first use.
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // Secrets stay in memory for the run and do not reach the platform's keychain.
        KeychainVault::setStore(std::make_shared<InMemorySecretStore>());
        const QString file = m_dir.filePath(QStringLiteral("settings.ini"));
        // The vault opens the same settings file as init() does, through a QSettings of its own.
        // The path is captured by value because the local variable is gone by the time the factory
        // is called.
        KeychainVault::setSettingsFactory([file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
        KeychainVault::resetForTesting();
    }

    void init()
    {
        // The file goes before QSettings opens it, so each test starts from default settings. On
        // the first test there may be no file; the result of remove() does not matter.
        QFile::remove(m_dir.filePath(QStringLiteral("settings.ini")));
        m_store = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_settings = std::make_unique<AppSettings>(m_store.get());
    }

    void cleanup()
    {
        // The settings object goes first because it points into the store. QSettings writes
        // pending changes when it is destroyed, so the file can reappear here; init() removes it
        // again.
        m_settings.reset();
        m_store.reset();
    }

    void cleanupTestCase()
    {
        KeychainVault::resetForTesting();
        // The store and the factory are static to the vault and would outlive this object. The
        // factory's path also lies in the temporary folder, which is deleted with the test object.
        KeychainVault::setStore(nullptr);
        KeychainVault::setSettingsFactory(nullptr);
    }

    void pages_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<ContentView::Page>("page");
        QTest::newRow("idle") << State::of(Phase::Idle) << ContentView::Page::launch;
        QTest::newRow("starting") << State::of(Phase::Starting) << ContentView::Page::launch;
        QTest::newRow("needsSetup") << State::of(Phase::NeedsSetup) << ContentView::Page::setup;
        QTest::newRow("installing") << State::of(Phase::Installing) << ContentView::Page::setup;
        QTest::newRow("failed") << State::failed("pip failed") << ContentView::Page::setup;
        // The phase alone picks the page: a failure with no message still leads to the setup
        // screen.
        QTest::newRow("failed, empty message") << State::failed(QString()) << ContentView::Page::setup;
        QTest::newRow("running") << State::of(Phase::Running) << ContentView::Page::workspace;
    }

    // The state-to-content table: what the window shows for each backend state.
    void pages()
    {
        QFETCH(State, state);
        QFETCH(ContentView::Page, page);
        // The mapping is a static function and is checked by itself first; the rest of the test
        // checks that a real view follows it.
        QCOMPARE(ContentView::pageFor(state), page);

        // The first argument is null throughout these tests. States come in through showState(),
        // so no backend process is involved.
        ContentView view(nullptr, m_settings.get());
        view.resize(1100, 720);
        view.show();
        view.showState(state);
        QCOMPARE(view.page(), page);
        const QStringList texts = visibleLabels(&view);
        const bool launch = texts.contains(ContentView::startingTitle);
        // Comparing two booleans checks both directions: the launch text appears on the launch
        // page and is absent from the other two.
        QCOMPARE(launch, page == ContentView::Page::launch);
        QCOMPARE(texts.contains(ContentView::startingMessage), page == ContentView::Page::launch);
        QCOMPARE(qobject_cast<SetupView *>(view.currentPage()) != nullptr, page == ContentView::Page::setup);
        QCOMPARE(view.detailPane() != nullptr, page == ContentView::Page::workspace);
        auto *indicator = view.currentPage()->findChild<ActivityIndicator *>();
        // Pages without an indicator give a null pointer, so it is tested before use. One that
        // exists but is hidden counts as absent.
        QCOMPARE(indicator && indicator->isVisible(), page == ContentView::Page::launch);
        if (page == ContentView::Page::launch) {
            QVERIFY(texts.contains(QStringLiteral("Vantrel Studio"))); // the brand above the text
            // A turning indicator at the regular size, between the brand and the title.
            QCOMPARE(indicator->controlSize(), ActivityIndicator::ControlSize::Regular);
            QVERIFY(indicator->isAnimating());
            auto *brand = view.currentPage()->findChild<AppBrand *>();
            QLabel *title = nullptr;
            // The title is an ordinary label with no accessor, so it is found by its text.
            for (QLabel *label : view.currentPage()->findChildren<QLabel *>()) {
                if (label->text() == ContentView::startingTitle)
                    title = label;
            }
            QVERIFY(brand && title);
            // geometry() is relative to the parent widget, so these comparisons rely on brand,
            // indicator and title sharing one parent. The strict comparisons mean that none of
            // them may overlap.
            QVERIFY(brand->geometry().bottom() < indicator->geometry().top());
            QVERIFY(indicator->geometry().bottom() < title->geometry().top());
            QCOMPARE(indicator->geometry().center().x(), title->geometry().center().x());
        }
        if (page == ContentView::Page::workspace) {
            QVERIFY(view.detailPane()->isVisible());
            auto *screen = qobject_cast<ChatView *>(view.detailPane()->currentScreen());
            QVERIFY(screen); // the first section at start
            QCOMPARE(screen->suggestionChips().size(), 3);
            // The prefix is exactly 14 characters long, its final space included, so the check
            // leaves the rest of the suggestion free.
            QCOMPARE(screen->suggestionChips().at(1)->text().left(14), QStringLiteral("Remember that "));
        }
    }

    void setupStatesKeepOneScreen()
    {
        ContentView view(nullptr, m_settings.get());
        view.show();
        view.showState(State::of(Phase::NeedsSetup));
        // Held as a QPointer, which turns null when the screen is destroyed; the end of the test
        // depends on that.
        QPointer<QWidget> setup = view.currentPage();
        view.showState(State::of(Phase::Installing));
        // Going from one setup state to the next must update the screen in place. A new widget
        // would lose whatever the old one was showing.
        QCOMPARE(view.currentPage(), setup.data());
        QVERIFY(!static_cast<SetupView *>(setup.data())->mainButton()->isEnabled());
        view.showState(State::failed(QStringLiteral("pip failed")));
        QCOMPARE(view.currentPage(), setup.data());
        QVERIFY(visibleLabels(&view).contains(QStringLiteral("pip failed")));
        view.showState(State::of(Phase::Starting));
        // The wait allows for deletion through the event loop, after showState() has returned.
        QTRY_VERIFY(!setup);
        QCOMPARE(view.page(), ContentView::Page::launch);
    }

    void routesSections()
    {
        ContentView view(nullptr, m_settings.get());
        view.resize(1100, 720);
        view.show();
        view.showState(State::of(Phase::Running));
        for (SidebarItem item : SidebarItems::all()) {
            // Both sections have tests of their own below: Plays is built by a hook, and the
            // settings have sub-sections.
            if (item == SidebarItem::plays || item == SidebarItem::settings)
                continue;
            view.selection()->select(item);
            if (item == SidebarItem::prompts) {
                QVERIFY(qobject_cast<PromptLibraryView *>(view.detailPane()->currentScreen()));
                continue;
            }
            if (item == SidebarItem::chat) {
                auto *chat = qobject_cast<ChatView *>(view.detailPane()->currentScreen());
                QVERIFY(chat && chat->isVisible());
                // The screen must work on the window's own chat model, since a private one would
                // be lost when the screen is replaced.
                QCOMPARE(chat->composer()->chat(), view.chat()); // the window's chat model
                continue;
            }
            QWidget *screen = view.detailPane()->currentScreen();
            QVERIFY(screen);
            QVERIFY(screen->isVisible());
            // Each screen, built or still a placeholder, is headed by its section's title.
            QCOMPARE(screen->findChild<WorkspaceHeader *>()->title(), SidebarItems::title(item));
            // Each of these lines runs for every section that reaches it, so it demands the right
            // screen for its own section and also rules that screen out for the others. A section
            // without a line here is checked by its header title alone.
            QCOMPARE(qobject_cast<FlowsView *>(screen) != nullptr, item == SidebarItem::flows);
            QCOMPARE(qobject_cast<EpisodesView *>(screen) != nullptr, item == SidebarItem::episodes);
            QCOMPARE(qobject_cast<ScriptsView *>(screen) != nullptr, item == SidebarItem::scripts);
            QCOMPARE(qobject_cast<BlocksView *>(screen) != nullptr, item == SidebarItem::blocks);
            QCOMPARE(qobject_cast<SpacesView *>(screen) != nullptr, item == SidebarItem::spaces);
            QCOMPARE(qobject_cast<ChannelsView *>(screen) != nullptr, item == SidebarItem::channels);
            QCOMPARE(screen->findChild<TunnelHistoryView *>() != nullptr, item == SidebarItem::logs);
        }
    }

    // The Logs section is the run-log inspector: the tunnel history under
    // its header, between two hairlines, and the window's selected run id.
    void logsSectionCarriesTunnelHistory()
    {
        ContentView view(nullptr, m_settings.get());
        view.resize(1100, 720);
        view.show();
        view.showState(State::of(Phase::Running));
        // Set before the Logs screen exists, so the screen has to read the id when it is built and
        // cannot rely on a change signal.
        view.selection()->setSelectedLogId(QStringLiteral("kept"));
        view.selection()->select(SidebarItem::logs);
        auto *screen = qobject_cast<LogsView *>(view.detailPane()->currentScreen());
        QVERIFY(screen);
        QCOMPARE(screen->selectedLogId(), std::optional<QString>(QStringLiteral("kept")));
        auto *history = screen->tunnelHistory();
        QVERIFY(history && history->isVisible());
        auto *header = screen->findChild<WorkspaceHeader *>();
        QList<QWidget *> column;
        // Collects the layout from top to bottom. Items that are not widgets, such as spacers, go
        // in as null so that positions still match the layout.
        for (int i = 0; i < screen->layout()->count(); ++i)
            column.append(screen->layout()->itemAt(i)->widget());
        // With the header at 0 the expected order is hairline 1, history 2, hairline 3. If the
        // history were not in the layout, the index would be -1 and the header check would fail.
        const qsizetype at = column.indexOf(history);
        QCOMPARE(column.indexOf(header), at - 2);
        // value() returns null for a position outside the list, so a missing neighbour fails the
        // check instead of reading past the end.
        QVERIFY(qobject_cast<HairlineDivider *>(column.value(at - 1)));
        QVERIFY(qobject_cast<HairlineDivider *>(column.value(at + 1)));
        QVERIFY(history->y() > header->y());

        // Leaving the section and coming back: a new screen, the same run id.
        view.selection()->select(SidebarItem::chat);
        view.selection()->select(SidebarItem::logs);
        auto *again = qobject_cast<LogsView *>(view.detailPane()->currentScreen());
        QVERIFY(again);
        QCOMPARE(again->selectedLogId(), std::optional<QString>(QStringLiteral("kept")));
    }

    void memoriesSection()
    {
        ContentView view(nullptr, m_settings.get());
        view.show();
        view.showState(State::of(Phase::Running));
        view.selection()->select(SidebarItem::episodes);
        auto *screen = qobject_cast<EpisodesView *>(view.detailPane()->currentScreen());
        QVERIFY(screen);
        QVERIFY(screen->isVisible());
        // The section is called episodes in the code but Memories on screen.
        QCOMPARE(screen->header()->title(), QStringLiteral("Memories"));
        // The screen follows the window's chat model.
        view.chat()->bumpMemoryRevision();
        // The revision was raised after the screen was built, so the 1 shows that the screen's
        // model listens to the window's chat and did not just copy a value at the start.
        QCOMPARE(screen->model()->revision(), 1);
        QCOMPARE(screen->model()->group(), m_settings->group());
    }

    void flowsScreenFollowsTheWindowsChat()
    {
        ContentView view(nullptr, m_settings.get());
        view.show();
        view.showState(State::of(Phase::Running));
        view.selection()->select(SidebarItem::flows);
        auto *screen = qobject_cast<FlowsView *>(view.detailPane()->currentScreen());
        QVERIFY(screen);
        view.chat()->bumpFlowRevision();
        // As with the memories, the change comes after the screen was built and reaches its model
        // through the window's chat.
        QCOMPARE(screen->model()->flowRevision(), 1);
    }

    void settingsShowChosenSection()
    {
        ContentView view(nullptr, m_settings.get());
        view.show();
        view.showState(State::of(Phase::Running));
        // Opened from the starting section, so the first settings section shown is the default,
        // chat.
        view.selection()->toggleSettings();
        auto *screen = qobject_cast<SettingsView *>(view.detailPane()->currentScreen());
        QVERIFY(screen);
        QCOMPARE(screen->section(), SettingsSection::chat);
        QCOMPARE(screen->header()->title(), QStringLiteral("Settings"));
        QVERIFY(screen->chatModelTab());
        QVERIFY(screen->chatModelTab()->isVisible());
        view.selection()->selectSettingsSection(SettingsSection::tunnel);
        QCOMPARE(view.detailPane()->currentScreen(), screen); // the same pane, another section
        QCOMPARE(screen->header()->title(), QStringLiteral("Settings")); // the header names the window, not the section
        QVERIFY(qobject_cast<TunnelSettingsView *>(screen->page()));
        // Advanced holds the application updates.
        view.selection()->selectSettingsSection(SettingsSection::advanced);
        QVERIFY(screen->updatesView());
        QVERIFY(screen->updatesView()->isVisible());
        // A real page is shown for this section, so there must be no placeholder beside it.
        QVERIFY(!screen->placeholder());
    }

    void playsSurviveSectionsNotStacks()
    {
        // The hooks are filled by position, and the fourth builds the Plays screen. A QLineEdit
        // serves here because its typed text shows whether the same widget comes back or a new one
        // was made.
        ContentView view(nullptr, m_settings.get(),
                         {{}, {}, {}, [](QWidget *parent) -> QWidget * { return new QLineEdit(parent); }});
        view.resize(1100, 720);
        view.show();
        view.showState(State::of(Phase::Running));
        view.selection()->select(SidebarItem::plays);
        QPointer<QLineEdit> plays = qobject_cast<QLineEdit *>(view.detailPane()->playsScreen());
        QVERIFY(plays && plays->isVisible());
        // The text exists only in the widget, so it can survive only if the widget does.
        QTest::keyClicks(plays, "draft");

        view.selection()->select(SidebarItem::blocks);
        // Leaving Plays hides the screen and does not destroy it, unlike the chat and prompt
        // screens, which are rebuilt.
        QVERIFY(!plays->isVisible());
        view.selection()->toggleSettings();
        view.selection()->select(SidebarItem::plays);
        // Lets queued events run first, so that work put off by the section changes has had its
        // chance before the pointer is checked.
        QCoreApplication::processEvents();
        QVERIFY(plays);
        QVERIFY(plays->isVisible());
        QCOMPARE(plays->text(), QStringLiteral("draft"));

        // A new stack discards the whole pane, the Plays screen included; the
        // section and the rest of the window's state stay.
        view.selection()->setSelectedLogId(QStringLiteral("log-1"));
        // Changing the group is what switches the stack; the view notices it through the settings
        // object, with no call on the view itself.
        m_settings->setGroup(QStringLiteral("research"));
        QTRY_VERIFY(!plays);
        QCOMPARE(view.selection()->section(), SidebarItem::plays);
        QCOMPARE(view.selection()->selectedLogId(), std::optional<QString>(QStringLiteral("log-1")));
        // Plays is still the current section, so the new pane builds its own Plays screen at once
        // through the same hook, this time with empty text.
        auto *fresh = qobject_cast<QLineEdit *>(view.detailPane()->playsScreen());
        QVERIFY(fresh && fresh->isVisible());
        QCOMPARE(fresh->text(), QString());
        QCOMPARE(view.detailPane()->stack(), QStringLiteral("research"));
    }

    // The selection outlives the workspace: a restart comes back to the same section.
    void selectionSurvivesRestart()
    {
        ContentView view(nullptr, m_settings.get());
        view.show();
        view.showState(State::of(Phase::Running));
        view.selection()->select(SidebarItem::flows);
        QPointer<DetailPane> pane = view.detailPane();
        view.showState(State::of(Phase::Starting));
        // The accessor gives null as soon as the workspace is left, even if the old pane is
        // destroyed a little later, which the next line waits for.
        QCOMPARE(view.detailPane(), nullptr);
        QTRY_VERIFY(!pane);
        view.showState(State::of(Phase::Running));
        QVERIFY(qobject_cast<FlowsView *>(view.detailPane()->currentScreen()));
    }

    // How the chat screen goes away and comes back: another section, a
    // backend restart (the launch view meanwhile), a crash and "Retry Launch"
    // (the setup screen meanwhile).
    void chatScreenComesBack_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("another section") << "section";
        QTest::newRow("backend restart") << "restart";
        QTest::newRow("crash and retry") << "crash";
    }

    // Sends the chat screen away in the given manner and returns the one that comes back, or null
    // if it is no ChatView or still the old widget. Chat must be on view when this is called. Qt
    // Test runs only slots without arguments, so this is not taken for a test.
    static ChatView *chatBack(ContentView &view, const QString &way)
    {
        // A plain pointer could mislead here: a new screen may be given the address of the deleted
        // one. The QPointer is null by then, so the comparison still tells them apart.
        QPointer<QWidget> before = view.detailPane()->currentScreen();
        if (way == QLatin1String("section")) {
            view.selection()->select(SidebarItem::flows);
            view.selection()->select(SidebarItem::chat);
        } else {
            view.showState(way == QLatin1String("restart")
                               ? State::of(Phase::Starting)
                               : State::failed(QStringLiteral("The backend exited unexpectedly (status 9). See the log below.")));
            // A crash passes through three states, failed, starting and running; a restart skips
            // the first.
            if (way == QLatin1String("crash"))
                view.showState(State::of(Phase::Starting));
            view.showState(State::of(Phase::Running));
        }
        auto *chat = qobject_cast<ChatView *>(view.detailPane()->currentScreen());
        return chat && chat != before ? chat : nullptr;
    }

    // The composer's text and its edit are the chat's, not the screen's.
    void draftOutlivesTheChatScreen_data() { chatScreenComesBack_data(); }
    void draftOutlivesTheChatScreen()
    {
        QFETCH(QString, way);
        ContentView view(nullptr, m_settings.get());
        view.resize(1100, 720);
        view.show();
        view.showState(State::of(Phase::Running));
        auto *chat = qobject_cast<ChatView *>(view.detailPane()->currentScreen());
        QVERIFY(chat);

        // No chat yet: the text waits for whichever chat comes.
        chat->composer()->setInput(QStringLiteral("half a thought"));
        chat = chatBack(view, way);
        QVERIFY(chat);
        QCOMPARE(chat->composer()->input(), QStringLiteral("half a thought"));
        QCOMPARE(chat->composerBox()->editor()->toPlainText(), QStringLiteral("half a thought"));
        // The text is 14 characters long, so the cursor stands at its end, ready for typing to go
        // on.
        QCOMPARE(chat->composerBox()->editor()->textCursor().position(), 14);
        // The draft was typed before any chat had an id. Giving the first id must hand the text
        // over to that chat and not clear it.
        view.chat()->setActiveChatId(QStringLiteral("chat-1"));
        QCOMPARE(chat->composer()->input(), QStringLiteral("half a thought"));

        // An edit of a message goes with it, onto the reloaded message.
        ChatMessage user;
        user.role = ChatMessage::Role::user;
        user.text = QStringLiteral("Where is the shed key?");
        ChatMessage reply;
        reply.role = ChatMessage::Role::assistant;
        reply.text = QStringLiteral("Under the blue pot.");
        view.chat()->setMessages({user, reply});
        // The id is read back from the model, since the edit refers to a message by its id.
        chat->composer()->beginEdit(view.chat()->messages().first().id);
        chat->composer()->setInput(QStringLiteral("Where is the garage key?"));
        chat = chatBack(view, way);
        QVERIFY(chat);
        QVERIFY(chat->composer()->isEditing());
        QCOMPARE(chat->composer()->input(), QStringLiteral("Where is the garage key?"));
        QVERIFY(chat->editingBanner()->isVisible());
        user.id = QUuid::createUuid(); // a backend's reload: fresh ids
        reply.id = QUuid::createUuid();
        view.chat()->setMessages({user, reply});
        // The reloaded messages have the same roles, texts and order but new ids. The edit has to
        // move to the new id, or it would point at a message that no longer exists.
        QCOMPARE(chat->composer()->editing()->messageId, user.id);

        // Each chat keeps its own; leaving a chat ends its edit, as "Cancel" does.
        view.chat()->setActiveChatId(QStringLiteral("chat-2"));
        QVERIFY(!chat->composer()->isEditing());
        QCOMPARE(chat->composer()->input(), QString());
        chat->composer()->setInput(QStringLiteral("for the second chat"));
        view.chat()->setActiveChatId(QStringLiteral("chat-1"));
        // The first chat comes back empty: neither the text of the ended edit nor the draft from
        // before it returns.
        QCOMPARE(chat->composer()->input(), QString());
        view.chat()->setActiveChatId(QStringLiteral("chat-2"));
        // The second chat's draft is checked over one more rebuild, to show that drafts kept per
        // chat survive as well as the single early one.
        chat = chatBack(view, way);
        QVERIFY(chat);
        QCOMPARE(chat->composer()->input(), QStringLiteral("for the second chat"));
    }

    // A history that comes into view with messages shows its end: coming
    // back to Chat, and a workspace rebuilt by a restart.
    void longChatComesBackAtItsEnd_data() { chatScreenComesBack_data(); }
    void longChatComesBackAtItsEnd()
    {
        QFETCH(QString, way);
        ContentView view(nullptr, m_settings.get());
        view.resize(1100, 720);
        view.show();
        // Scroll ranges and row positions are meaningful only once the window is really on screen
        // and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.showState(State::of(Phase::Running));
        QList<ChatMessage> messages;
        for (int i = 0; i < 500; ++i) {
            ChatMessage message;
            // Even numbers are the user's messages and odd ones the replies, so the last, number
            // 499, is a reply.
            message.role = i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::assistant;
            message.text = QStringLiteral("Message %1: the shed key is under the blue pot.").arg(i);
            messages.append(message);
        }
        view.chat()->setActiveChatId(QStringLiteral("long"));
        view.chat()->setMessages(messages);
        auto *first = qobject_cast<ChatView *>(view.detailPane()->currentScreen());
        QVERIFY(first);
        // Leaves the old screen at the opposite end, so a position that was carried over would
        // fail the checks below.
        first->history()->verticalScrollBar()->setValue(0); // read from the top, then leave

        ChatView *chat = chatBack(view, way);
        QVERIFY(chat);
        ChatHistoryView *history = chat->history();
        // row() gives null for a message that has no row widget at the moment, so this waits until
        // the last one has been laid out.
        QTRY_VERIFY(chat->row(messages.last().id));
        QScrollBar *bar = history->verticalScrollBar();
        // Without this, a history with nothing to scroll would pass the next check as 0 equal to
        // 0.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        MessageRow *last = chat->row(messages.last().id);
        QVERIFY(last->isVisible());
        // The last message must be wholly inside the visible area, with neither its top nor its
        // bottom cut off.
        QVERIFY(last->geometry().top() >= 0);
        QVERIFY(last->geometry().bottom() < history->viewport()->height());
        // Only part of the 500 messages have row widgets at one time; near the end, the first
        // message has none.
        QVERIFY(!chat->row(messages.first().id));
    }

    // "Use in Chat" leaves the prompt, as stored, waiting for the chat and opens it.
    void promptLibraryUseInChat()
    {
        // The leading spaces and the final line break are there to show that nothing trims the
        // prompt on its way.
        const QString text = QStringLiteral("  Draft a reply\n");
        // Saved before the view exists, so the library screen finds it when it loads. The shared
        // store writes below the temporary data folder set in initTestCase().
        PromptLibraryStore::shared().save({QUuid::createUuid(), QStringLiteral("Reply"), text});
        ContentView view(nullptr, m_settings.get());
        view.resize(1100, 720);
        view.show();
        view.showState(State::of(Phase::Running));
        view.selection()->select(SidebarItem::prompts);
        QPointer<PromptLibraryView> screen = qobject_cast<PromptLibraryView *>(view.detailPane()->currentScreen());
        QVERIFY(screen && screen->isVisible());
        PromptCard *card = nullptr;
        // The card is searched by title because the library may hold other prompts as well.
        for (PromptCard *candidate : screen->cards()) {
            if (candidate->item().title == QStringLiteral("Reply"))
                card = candidate;
        }
        QVERIFY(card);
        QTest::mouseClick(card->useButton(), Qt::LeftButton);
        QCOMPARE(view.selection()->section(), SidebarItem::chat);
        QTRY_VERIFY(!screen);
        // The chat takes the prompt into its composer, unsent.
        auto *chat = qobject_cast<ChatView *>(view.detailPane()->currentScreen());
        QVERIFY(chat && chat->isVisible());
        QCOMPARE(chat->composer()->input(), text);
        // The chat has taken the prompt, so coming back later will not insert it again.
        QCOMPARE(view.selection()->pendingPrompt(), std::nullopt);
        QVERIFY(view.chat()->messages().isEmpty());

        // One handed over while the chat is on screen replaces what was typed.
        chat->composer()->setInput(QStringLiteral("typed"));
        view.selection()->useInChat(QStringLiteral("Another"));
        // The section does not change this time, so the same screen stays and has to react to the
        // new prompt while it is showing.
        QCOMPARE(view.detailPane()->currentScreen(), chat);
        QCOMPARE(chat->composer()->input(), QStringLiteral("Another"));
        QCOMPARE(view.selection()->pendingPrompt(), std::nullopt);
    }

    // New chat (its row, Ctrl+N) leaves the keyboard in the composer, Search
    // (its row, Ctrl+K) in the search field: the first letters typed land there.
    void newChatAndSearchTakeTheKeyboard()
    {
        ContentView::Hooks hooks;
        // The hook receives the view itself, so the sidebar works on the same chat, selection and
        // settings as the screens beside it.
        hooks.sidebar = [](ContentView *content, QWidget *parent) -> QWidget * {
            return new Sidebar(content->chat(), content->selection(), content->settings(), parent);
        };
        ContentView view(nullptr, m_settings.get(), std::move(hooks));
        view.resize(1100, 720);
        view.show();
        // Keyboard focus goes only to a widget in the active window, so this has to come before
        // the focus checks.
        QApplication::setActiveWindow(&view);
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.showState(State::of(Phase::Running));
        auto *sidebar = view.findChild<Sidebar *>();
        QVERIFY(sidebar);
        // Asks for the current screen on each call, because a section change replaces it and a
        // stored pointer would be left dangling. The result is null while another screen is
        // showing.
        const auto searchField = [&]() -> QLineEdit * {
            auto *screen = qobject_cast<SearchView *>(view.detailPane()->currentScreen());
            return screen ? screen->queryField() : nullptr;
        };
        const auto composer = [&]() -> ChatView * { return qobject_cast<ChatView *>(view.detailPane()->currentScreen()); };

        view.selection()->select(SidebarItem::flows);
        // The window's Ctrl+K, as the shortcut map hands it to the sidebar.
        QShortcut *searchShortcut = nullptr;
        for (QShortcut *shortcut : sidebar->findChildren<QShortcut *>()) {
            if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_K))
                searchShortcut = shortcut;
        }
        QVERIFY(searchShortcut);
        // Emitting the signal starts the same handler as the key press would. Ctrl+N below goes
        // the whole way as a real key event.
        emit searchShortcut->activated();
        QVERIFY(searchField());
        QTRY_VERIFY(searchField()->hasFocus());
        // The keys go to whatever holds focus, not to the field directly, so the text arrives only
        // if focus really moved there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("shed"));
        QCOMPARE(searchField()->text(), QStringLiteral("shed"));

        QTest::keyClick(&view, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(composer());
        QTRY_VERIFY(composer()->composerBox()->editor()->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hi"));
        QCOMPARE(composer()->composer()->input(), QStringLiteral("hi"));

        // The rows do the same, also when their screen is already on view.
        QTest::mouseClick(sidebar->sectionRow(SidebarItem::search), Qt::LeftButton);
        QTRY_VERIFY(searchField() && searchField()->hasFocus());
        // The section is already search, so the selection has no change to report; the row must
        // still put the focus in the field.
        QTest::mouseClick(sidebar->sectionRow(SidebarItem::search), Qt::LeftButton);
        QTRY_VERIFY(searchField()->hasFocus());
        QTest::mouseClick(sidebar->newChatRow(), Qt::LeftButton);
        QTRY_VERIFY(composer() && composer()->composerBox()->editor()->hasFocus());
        composer()->composerBox()->setFocus();
        QTest::mouseClick(sidebar->newChatRow(), Qt::LeftButton);
        QTRY_VERIFY(composer()->composerBox()->editor()->hasFocus());
    }

    // "Open Settings" on the welcome panel opens the Settings window.
    void chatOpensSettings()
    {
        int opened = 0;
        ContentView::Hooks hooks;
        hooks.openSettings = [&opened] { ++opened; };
        // No model chosen is the condition under which the chat shows its warning, so it is set
        // before the view is built.
        m_settings->setLlmModel(QString());
        // The hooks are copied in, and the lambda holds a reference to the counter, which
        // therefore has to outlive the view.
        ContentView view(nullptr, m_settings.get(), hooks);
        view.resize(1100, 720);
        view.show();
        view.showState(State::of(Phase::Running));
        auto *chat = qobject_cast<ChatView *>(view.detailPane()->currentScreen());
        QVERIFY(chat && chat->modelWarning()->isVisible());
        QTest::mouseClick(chat->openSettingsButton(), Qt::LeftButton);
        QCOMPARE(opened, 1);
    }

    void sidebarColumn()
    {
        QWidget *built = nullptr;
        ContentView::Hooks hooks;
        // The assignment inside the return keeps the pointer for the checks below; it stays null
        // if the view never calls the hook.
        hooks.sidebar = [&built](ContentView *, QWidget *parent) { return built = new QLabel("sidebar", parent); };
        ContentView view(nullptr, m_settings.get(), hooks);
        view.resize(1100, 720);
        view.show();
        view.showState(State::of(Phase::Running));
        QVERIFY(built && built->isVisible());
        // The width is measured on the parent, since the view sizes the column and the widget from
        // the hook only sits inside it.
        QCOMPARE(built->parentWidget()->width(), ContentView::sidebarWidth);
    }
};

// These tests show real windows and move focus, so they need a full QApplication.
QTEST_MAIN(TestContentView)
#include "tst_ContentView.moc"
