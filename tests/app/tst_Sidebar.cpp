/*
 * Drives the sidebar with simulated clicks and key presses and checks what it shows against the
 * chat and selection models behind it. Apart from the screenshot test, each test builds a fresh
 * SidebarFixture, so it starts with no chats, no client and the Chat section selected. State flows
 * both ways: clicks and shortcuts change the models, while changes made directly on the models
 * must show up in the rows. Tests that need server replies start a StandInBackend, hand its
 * address and token to the sidebar, and then wait with the QTRY macros, because those replies
 * arrive through the event loop.
 */
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "app/ChatSidebarRow.h"
#include "app/ContentSelection.h"
#include "app/Sidebar.h"
#include "app/StackPicker.h"
#include "app/StackPickerModel.h"
#include "ui/UIComponents.h"
#include "chat/ChatModel.h"
#include "client/AppSettings.h"

#include "runtime/BackendFixture.h"
#include "client/SettingsTestStore.h"
#include "support/Screenshots.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <QTimeZone>

#include <ctime>
#include <memory>

// The sidebar in a window of its own, with the window's models.
struct SidebarFixture
{
    // Declaration order matters. The settings are built from the store, so the store comes first.
    // Members are destroyed in reverse, so the window, and with it the sidebar, goes before the
    // models the sidebar was given pointers to.
    SettingsTestStore store;
    AppSettings settings{store.settings()};
    ChatModel chat;
    ContentSelection selection;
    QWidget window;
    // Owned by the window through the Qt parent link, so it is not deleted here.
    Sidebar *sidebar;

    // Nothing is shown yet. Tests that only read state can skip showing the window; those that
    // click, type or measure positions call showActive() first.
    SidebarFixture()
    {
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        sidebar = new Sidebar(&chat, &selection, &settings, &window);
        sidebar->setFixedWidth(250);
        layout->addWidget(sidebar);
        // The stretch takes the remaining 550 of the 800 pixels, which keeps the sidebar at the
        // left edge.
        layout->addStretch(1);
        window.resize(800, 900);
    }

    // Qt matches keyboard shortcuts against the active window, so a visible window is not enough
    // for key tests. Returns false if activation times out; callers wrap it in QVERIFY to stop
    // there.
    bool showActive()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    // Sets the running state and the client separately, as the sidebar keeps them apart: the first
    // drives the status line, the second the requests. It loads no chats; a test that needs the
    // backend's existing chats runs chat.load() afterwards.
    void connectTo(const StandInBackend &backend)
    {
        sidebar->setBackendRunning(true);
        sidebar->setClient(APIClient(backend.base(), backend.token()));
    }

    // The row of an item's raw value ("Logs") or of a settings section ("sub:mcp").
    SidebarRowButton *row(const QString &name) const
    {
        // New chat is an action and not a section, so it has no raw value to look up and is
        // handled first.
        if (name == QLatin1String("New chat"))
            return sidebar->newChatRow();
        // Dropping the four characters of the prefix turns "sub:mcp" into "mcp". The lookup result
        // is dereferenced without a check, so the name must be a real raw value, here and in the
        // line below.
        if (name.startsWith(QLatin1String("sub:")))
            return sidebar->settingsSubRow(*SettingsSections::fromRawValue(name.mid(4)));
        return sidebar->sectionRow(*SidebarItems::fromRawValue(name));
    }

    // Titles in the order in which the sidebar holds its rows. isVisibleTo() asks whether a row
    // would show if the window did, so this also works before the window is shown and still leaves
    // out rows that are hidden themselves.
    QStringList chatRowTitles() const
    {
        QStringList titles;
        for (ChatSidebarRow *row : sidebar->chatRows()) {
            if (row->isVisibleTo(&window))
                titles.append(row->selectButton()->text());
        }
        return titles;
    }

    // Returns a list and not one id, so that comparing it with a single entry also proves that no
    // second row is highlighted.
    QStringList activeChatRows() const
    {
        QStringList ids;
        for (ChatSidebarRow *row : sidebar->chatRows()) {
            if (row->isActive())
                ids.append(row->session().id);
        }
        return ids;
    }
};

class TestSidebar : public QObject
{
    Q_OBJECT

private:
    // Runs a coroutine to its end from a plain test slot. On a timeout QVERIFY2 records the
    // failure and returns from this helper, not from the slot that called it.
    static void run(QCoro::Task<> task)
    {
        const auto outcome = AsyncTest::settle(std::move(task));
        QVERIFY2(outcome.finished, "the operation did not finish in time");
    }

    // Creates a chat straight on the backend, past the sidebar and its model, and returns its id.
    // The id is an empty string if the reply has no such field. A ChatModel learns of the chat
    // only when it loads.
    static QString makeChat(StandInBackend &backend, const QString &title = QString())
    {
        const QString id = backend.call(QStringLiteral("POST"), QStringLiteral("/chats"), QJsonObject{})
                               .value(QStringLiteral("chat"))
                               .toObject()
                               .value(QStringLiteral("id"))
                               .toString();
        // The request carries no chat id, so the turn goes to the backend's current chat, which is
        // the one just made. Sending it after making another chat would name that other one.
        if (!title.isEmpty()) {
            // A chat turn names the chat after its prompt.
            backend.request(QStringLiteral("POST"), QStringLiteral("/chat"), QJsonObject{{QStringLiteral("text"), title}});
        }
        return id;
    }

    // Finds a button by its exact label, so a changed label in the dialog gives nullptr here.
    static QPushButton *messageBoxButton(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                return qobject_cast<QPushButton *>(button);
        }
        return nullptr;
    }

private slots:
    // Qt Test runs this once before the first test, so the locale and time zone hold for all of
    // them. The expected tooltip in chatListFollowsTheModel depends on both.
    void initTestCase()
    {
        // Dates in tooltips are shown in this locale at the system's local time.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Changing the variable alone may not reach time functions that have already read it;
        // tzset() makes the C library read it again. The comparison below then confirms that Qt
        // sees the new zone too.
        qputenv("TZ", "UTC");
        tzset();
        QCOMPARE(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 0);
    }

    void rowsInDisplayOrder()
    {
        SidebarFixture f;
        QCOMPARE(f.sidebar->newChatRow()->title(), QStringLiteral("New chat"));
        QCOMPARE(f.sidebar->newChatRow()->icon(), QStringLiteral("square.and.pencil"));
        QCOMPARE(f.sidebar->newChatRow()->shortcutText(), std::optional<QString>("Ctrl+N"));
        QCOMPARE(f.row("Search")->shortcutText(), std::optional<QString>("Ctrl+K"));

        // Top to bottom as laid out on screen.
        QVERIFY(f.showActive());
        // findChildren() also returns the settings sub-rows, which exist while hidden. The next
        // line removes them, leaving the rows a user would see.
        QList<SidebarRowButton *> rows = f.sidebar->findChildren<SidebarRowButton *>();
        rows.removeIf([&](SidebarRowButton *row) { return !row->isVisibleTo(&f.window); });
        // Rows may sit in different parents, where their own y values are not comparable. Mapping
        // each origin to the window gives one common scale. It needs the window shown, so that the
        // layout has placed the rows.
        std::sort(rows.begin(), rows.end(), [&](SidebarRowButton *a, SidebarRowButton *b) {
            return a->mapTo(&f.window, QPoint()).y() < b->mapTo(&f.window, QPoint()).y();
        });
        QStringList titles;
        for (SidebarRowButton *row : rows)
            titles.append(row->title());
        QCOMPARE(titles, (QStringList{"New chat", "Search", "Settings", "Dashboard", "Channels", "Stacks", "Chat",
                                      "Prompt Library", "Community", "Memories", "Flows", "Spaces", "Blocks",
                                      "Scripts", "Cron Jobs", "Plays", "Logs", "Status"}));
        QCOMPARE(f.row("Chat")->icon(), f.row("Channels")->icon());
        QCOMPARE(f.row("Memories")->icon(), QStringLiteral("tray.full"));
        // The Logs row is exempt from the badge check because its badge follows the number of
        // logs; logsBadge covers it.
        for (SidebarRowButton *row : rows) {
            QVERIFY(!row->isCompact());
            if (row->title() != QLatin1String("Logs"))
                QVERIFY(!row->badge());
        }
        // At first appearance the Chat row is selected and the settings are closed.
        QVERIFY(f.row("Chat")->isSelected());
        QVERIFY(!f.sidebar->settingsSubnav()->isVisibleTo(&f.window));
        // A scroll bar shows exactly when the rows overflow.
        const QScrollBar *bar = f.sidebar->scrollArea()->verticalScrollBar();
        // Written as an equality so that it holds at whatever height the rows take: a range of 0
        // requires a hidden bar, a larger one a visible bar.
        QCOMPARE(bar->isVisible(), bar->maximum() > 0);
    }

    // Each row is a click sequence on a fresh sidebar, followed by the three selection values it
    // must end with. The names are those that SidebarFixture::row() accepts.
    void settingsToggle_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("sectionBeforeSettings");
        QTest::addColumn<QString>("settingsSection");

        QTest::newRow("open from logs") << QStringList{"Logs", "Settings"} << "Settings" << "Logs" << "chat";
        // The first press on Settings stores Logs as the way back and the second press returns to
        // it. The stored value is not cleared by the return, hence Logs in both columns.
        QTest::newRow("back to logs") << QStringList{"Logs", "Settings", "Settings"} << "Logs" << "Logs" << "chat";
        QTest::newRow("right after start") << QStringList{"Settings", "Settings"} << "Chat" << "Chat" << "chat";
        // Choosing a sub-section changes only the settings section. The section stays Settings and
        // the way back stays Flows, so a later press on Settings still leads out, as the next case
        // shows.
        QTest::newRow("sub-section keeps settings")
            << QStringList{"Flows", "Settings", "sub:flowModel"} << "Settings" << "Flows" << "flowModel";
        QTest::newRow("sub-section then settings row returns")
            << QStringList{"Flows", "Settings", "sub:flowModel", "Settings"} << "Flows" << "Flows" << "flowModel";
        // Leaving through another row does not touch the stored way back: it is still Logs
        // although Dashboard is on screen. Only the next opening overwrites it, which the
        // following case checks with Stacks.
        QTest::newRow("top row while open keeps the return")
            << QStringList{"Logs", "Settings", "Dashboard"} << "Dashboard" << "Logs" << "chat";
        QTest::newRow("next press records the new screen")
            << QStringList{"Logs", "Settings", "Stacks", "Settings"} << "Settings" << "Stacks" << "chat";
        // The settings section outlives the closing: mcp is chosen, Blocks closes the settings,
        // and the next opening shows mcp again instead of chat.
        QTest::newRow("reopen shows the last sub-section")
            << QStringList{"Settings", "sub:mcp", "Blocks", "Settings"} << "Settings" << "Blocks" << "mcp";
        QTest::newRow("search while open") << QStringList{"Settings", "Search"} << "Search" << "Chat" << "chat";
        // New chat ends in the Chat section, and the way back keeps Channels, as with the other
        // rows that leave the settings.
        QTest::newRow("new chat while open") << QStringList{"Channels", "Settings", "New chat"} << "Chat" << "Channels"
                                             << "chat";
    }

    // Called once for each data row. The clicks go through the real buttons, and the selection
    // model is read only after the last one.
    void settingsToggle()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, section);
        QFETCH(QString, sectionBeforeSettings);
        QFETCH(QString, settingsSection);

        SidebarFixture f;
        QVERIFY(f.showActive());
        for (const QString &name : clicks) {
            SidebarRowButton *row = f.row(name);
            // A sub-row can be clicked only while the settings are open, so in the data a "sub:"
            // name must come after a "Settings" click that opened them. A wrong sequence fails
            // here with the row's name.
            QVERIFY2(row && row->isVisible(), qPrintable(name + " is not on screen"));
            QTest::mouseClick(row, Qt::LeftButton);
        }
        QCOMPARE(SidebarItems::rawValue(f.selection.section()), section);
        QCOMPARE(SidebarItems::rawValue(f.selection.sectionBeforeSettings()), sectionBeforeSettings);
        QCOMPARE(SettingsSections::rawValue(f.selection.settingsSection()), settingsSection);

        // What the user sees: one selected row, the sub-rows exactly while in the settings.
        const bool inSettings = f.selection.section() == SidebarItem::settings;
        QCOMPARE(f.sidebar->settingsSubnav()->isVisible(), inSettings);
        for (SidebarItem item : SidebarItems::all())
            QCOMPARE(f.sidebar->sectionRow(item)->isSelected(), item == f.selection.section());
        // New chat leads to the Chat section, but the highlight belongs to the Chat row.
        QVERIFY(!f.sidebar->newChatRow()->isSelected());
        // The sub-rows keep their selection while hidden. After Flows, Settings, sub:flowModel,
        // Settings the section is Flows again, yet the flowModel sub-row must still be the
        // selected one.
        for (SettingsSection sub : SettingsSections::all()) {
            SidebarRowButton *row = f.sidebar->settingsSubRow(sub);
            QCOMPARE(row->isSelected(), sub == f.selection.settingsSection());
            QVERIFY(row->isCompact());
        }
    }

    // The titles are read in the order of SettingsSections::all(); the position checks further
    // down cover only the first sub-row.
    void settingsSubnavRows()
    {
        SidebarFixture f;
        QVERIFY(f.showActive());
        QTest::mouseClick(f.row("Settings"), Qt::LeftButton);
        QStringList titles;
        for (SettingsSection section : SettingsSections::all())
            titles.append(f.sidebar->settingsSubRow(section)->title());
        QCOMPARE(titles, (QStringList{"Chat Model", "Block Models", "Flow Model", "Context Model", "Trimmer Model",
                                      "System Prompt", "Embedding Model", "Reranking Model", "MCP Tools", "Tunnel",
                                      "Advanced"}));
        // Directly below the Settings row, above Dashboard.
        const int settingsY = f.row("Settings")->mapTo(&f.window, QPoint()).y();
        const int firstSubY = f.row("sub:chat")->mapTo(&f.window, QPoint()).y();
        const int dashboardY = f.row("Dashboard")->mapTo(&f.window, QPoint()).y();
        QVERIFY(settingsY < firstSubY && firstSubY < dashboardY);
        // A larger x than the parent row means that the sub-rows are indented.
        QVERIFY(f.row("sub:chat")->mapTo(&f.window, QPoint()).x() > f.row("Settings")->mapTo(&f.window, QPoint()).x());
    }

    void shortcuts()
    {
        SidebarFixture f;
        QVERIFY(f.showActive());
        // Starts from a section that neither shortcut leads to, so that each jump below is a
        // visible change.
        f.selection.select(SidebarItem::flows);

        QTest::keyClick(&f.window, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(f.selection.section(), SidebarItem::search);

        // Without a backend, Ctrl+N still switches to the chat; no chat is made.
        QTest::keyClick(&f.window, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(f.selection.section(), SidebarItem::chat);
        QVERIFY(f.chat.chats().isEmpty());

        // While a turn runs New chat and its shortcut do nothing; Ctrl+K still works.
        f.selection.select(SidebarItem::logs);
        f.chat.setBusy(true);
        QVERIFY(!f.sidebar->newChatRow()->isEnabled());
        QTest::keyClick(&f.window, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(f.selection.section(), SidebarItem::logs);
        QTest::keyClick(&f.window, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(f.selection.section(), SidebarItem::search);
        f.chat.setBusy(false);
        QVERIFY(f.sidebar->newChatRow()->isEnabled());

        // Not on screen: no shortcuts.
        f.selection.select(SidebarItem::logs);
        // Only the sidebar is hidden; the window stays active and still receives the keys. The
        // shortcuts therefore have to depend on the sidebar's own visibility.
        f.sidebar->hide();
        QTest::keyClick(&f.window, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(&f.window, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(f.selection.section(), SidebarItem::logs);
    }

    // The counterpart of the backend-less case in shortcuts(): with a client set, the same key
    // also creates a chat.
    void newChatShortcutMakesAChat()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        SidebarFixture f;
        f.connectTo(backend);
        QVERIFY(f.showActive());
        f.selection.select(SidebarItem::dashboard);
        QTest::keyClick(&f.window, Qt::Key_N, Qt::ControlModifier);
        // Checked without waiting, because the section must change at once and not only when the
        // backend has replied. The new row is what needs the wait.
        QCOMPARE(f.selection.section(), SidebarItem::chat);
        QTRY_COMPARE_WITH_TIMEOUT(f.chatRowTitles(), QStringList{"New Chat"}, 10000);
        QCOMPARE(f.activeChatRows(), QStringList{*f.chat.activeChatId()});
    }

    void logsBadge()
    {
        // On the heap: a reply of the previous test's backend that resumes late
        // must not find this model at the address its own model had.
        auto fixture = std::make_unique<SidebarFixture>();
        SidebarFixture &f = *fixture;
        SidebarRowButton *logs = f.row("Logs");
        QVERIFY(!logs->badge());
        QList<ChatLog> list;
        // Only the number of entries matters, so default-constructed logs will do. Twelve give
        // "12", one gives "1", and an empty list removes the badge instead of showing "0".
        for (int i = 0; i < 12; ++i)
            list.append(ChatLog{});
        f.chat.setLogs(list);
        QCOMPARE(logs->badge(), std::optional<QString>("12"));
        QCOMPARE(logs->trailingText(), QStringLiteral("12"));
        f.chat.setLogs(list.mid(0, 1));
        QCOMPARE(logs->badge(), std::optional<QString>("1"));
        f.chat.setLogs({});
        QVERIFY(!logs->badge());
    }

    // Feeds the list straight into the model, with no backend, so the row changes checked here
    // come from the model's notifications alone.
    void chatListFollowsTheModel()
    {
        SidebarFixture f;
        QVERIFY(f.showActive());
        QVERIFY(f.sidebar->emptyChatsLabel()->isVisible());
        QCOMPARE(f.sidebar->emptyChatsLabel()->text(), QStringLiteral("No chats yet"));
        QVERIFY(f.chatRowTitles().isEmpty());

        // The first value is the id used by chatRow(), the second the title and the last the time
        // for the tooltip. 15:07:09Z becomes "3:07 PM" under the locale and zone set in
        // initTestCase(); an empty time leaves the tooltip with the title alone.
        f.chat.setChats({{"b", "Second", "", "2024-03-05T15:07:09Z"}, {"a", "First", "", ""}, {"c", "", "", ""}});
        QVERIFY(!f.sidebar->emptyChatsLabel()->isVisible());
        QCOMPARE(f.chatRowTitles(), (QStringList{"Second", "First", ""})); // the model's order, unsorted
        QCOMPARE(f.sidebar->chatRow("b")->selectButton()->toolTip(), QStringLiteral("Second\nMar 5, 3:07 PM"));
        QCOMPARE(f.sidebar->chatRow("a")->selectButton()->toolTip(), QStringLiteral("First"));

        // A row keeps its state while its chat stays in the list.
        ChatSidebarRow *first = f.sidebar->chatRow("a");
        f.chat.setChats({{"a", "First, renamed", "", ""}, {"d", "New", "", ""}});
        // Compares pointers: the widget for "a" must be the same object although its title and its
        // place in the list changed. Rebuilding the rows on each change would lose row state such
        // as an open confirmation.
        QCOMPARE(f.sidebar->chatRow("a"), first);
        QCOMPARE(f.chatRowTitles(), (QStringList{"First, renamed", "New"}));

        f.chat.setChats({});
        // Polls because the old rows may take a turn of the event loop to go away, whereas the
        // label and the titles are checked for their final state after it.
        QTRY_VERIFY(f.sidebar->chatRows().isEmpty());
        QVERIFY(f.sidebar->emptyChatsLabel()->isVisible());
        QVERIFY(f.chatRowTitles().isEmpty());
    }

    // At the window's default height, 30 chats do not fit: the list scrolls,
    // with a scroll bar that says so, down to the last chat; Return opens a
    // focused chat as Space does.
    void overflowScrollsWithAVisibleScrollBar()
    {
        SidebarFixture f;
        f.window.resize(1100, 741);
        QVERIFY(f.showActive());
        QList<ChatSummary> chats;
        // Builds ids c0 to c29, so c29 is the last row. The "&" in each title feeds the mnemonic
        // check below.
        for (int i = 0; i < 30; ++i)
            chats.append({QStringLiteral("c%1").arg(i), QStringLiteral("Chat number %1 about R&D").arg(i), QString(), QString()});
        f.chat.setChats(chats);
        // Lets the pending layout work run, so that the scroll range reflects the 30 new rows.
        QCoreApplication::processEvents();
        QScrollBar *bar = f.sidebar->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        QVERIFY(bar->width() > 0);

        ChatSidebarRow *last = f.sidebar->chatRow(QStringLiteral("c29"));
        QWidget *viewport = f.sidebar->scrollArea()->viewport();
        // Maps the row into viewport coordinates and asks for the whole rectangle, so a row cut
        // off at the edge counts as not on screen. It is evaluated anew at each call, once before
        // and once after scrolling.
        const auto onScreen = [&] {
            const QRect shown(last->mapTo(viewport, QPoint(0, 0)), last->size());
            return viewport->rect().contains(shown);
        };
        QVERIFY(!onScreen());
        bar->setValue(bar->maximum());
        QVERIFY(onScreen());
        // A title with "&" is shown as written, and gives no Alt shortcut.
        QCOMPARE(last->selectButton()->text(), QStringLiteral("Chat number 29 about R&D"));
        QVERIFY(last->selectButton()->shortcut().isEmpty());

        // Counts clicks on the button itself, so the key check depends on neither a backend nor a
        // section change.
        QSignalSpy clicked(last->selectButton(), &QAbstractButton::clicked);
        last->selectButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(last->selectButton(), Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);

        const QImage image = f.window.grab().toImage();
        QVERIFY(!image.isNull());
        if (Screenshots::enabled()) {
            // The bar was left at its end by the check above; going back to 0 puts the top of the
            // column in the picture. The grabbed area is the sidebar's 250 pixels by the full
            // window height of 741.
            bar->setValue(0);
            QVERIFY(Screenshots::save(f.window.grab(QRect(0, 0, 250, 741)).toImage(), QStringLiteral("sidebar-30-chats")));
        }
    }

    // A row is active only when its chat is the model's active one and the Chat section is
    // selected. The steps switch off one condition at a time: b is lit, goes dark in Flows, is lit
    // again in Chat, and goes dark once no chat is active.
    void highlightOnlyInTheChatSection()
    {
        SidebarFixture f;
        f.chat.setChats({{"a", "A", "", ""}, {"b", "B", "", ""}});
        f.chat.setActiveChatId(QStringLiteral("b"));
        QCOMPARE(f.activeChatRows(), QStringList{"b"});
        f.selection.select(SidebarItem::flows);
        QVERIFY(f.activeChatRows().isEmpty());
        f.selection.select(SidebarItem::chat);
        QCOMPARE(f.activeChatRows(), QStringList{"b"});
        f.chat.setActiveChatId(std::nullopt);
        QVERIFY(f.activeChatRows().isEmpty());
    }

    void clickingAChatSwitchesBeforeTheBackendAnswers()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        const QString older = makeChat(backend);
        // The chat made last is the backend's current one, so after loading, newer is active and
        // older is the one to switch to.
        const QString newer = makeChat(backend);
        SidebarFixture f;
        f.connectTo(backend);
        run(f.chat.load(f.sidebar->client()));
        QVERIFY(f.showActive());
        // Another section is selected first, so that the click has to bring the Chat section back
        // as well.
        f.selection.select(SidebarItem::episodes);
        // Holds back the reply to the selection request. Without the delay the highlight could
        // move before the comparison below looks, and the two stages could not be told apart.
        QVERIFY(backend.setFaults({StandInBackend::delayFault("POST", "/chats/select", 0.3)}));

        QTest::mouseClick(f.sidebar->chatRow(older)->selectButton(), Qt::LeftButton);
        QCOMPARE(f.selection.section(), SidebarItem::chat);
        QCOMPARE(f.activeChatRows(), QStringList{newer}); // the model has not answered yet
        QTRY_COMPARE_WITH_TIMEOUT(f.activeChatRows(), QStringList{older}, 10000);

        // Select buttons stay enabled during a turn; the model ignores them then.
        f.chat.setBusy(true);
        QVERIFY(f.sidebar->chatRow(newer)->selectButton()->isEnabled());
        QVERIFY(!f.sidebar->chatRow(newer)->actionsButton()->isEnabled());
        QVERIFY(!f.sidebar->stackPicker()->isEnabled());
        f.selection.select(SidebarItem::logs);
        // During a turn the click does only half its work: it moves from Logs to Chat, but the
        // active chat stays older.
        QTest::mouseClick(f.sidebar->chatRow(newer)->selectButton(), Qt::LeftButton);
        QCOMPARE(f.selection.section(), SidebarItem::chat);
        QCOMPARE(f.chat.activeChatId(), std::optional<QString>(older));
        f.chat.setBusy(false);
        QVERIFY(f.sidebar->chatRow(newer)->actionsButton()->isEnabled());
        QVERIFY(f.sidebar->stackPicker()->isEnabled());
    }

    // Goes through the dialog twice on the same row, first cancelling and then deleting, which
    // also shows that a cancelled row can ask again.
    void deleteThroughTheConfirmation()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        const QString keep = makeChat(backend, QStringLiteral("Garden plans"));
        const QString drop = makeChat(backend, QStringLiteral("Old notes"));
        SidebarFixture f;
        f.connectTo(backend);
        run(f.chat.load(f.sidebar->client()));
        QVERIFY(f.showActive());
        // The backend lists the newest chat first, the reverse of the order in which they were
        // made. The chat to be deleted is thus also the active one, which is what forces a new
        // active chat later.
        QCOMPARE(f.chatRowTitles(), (QStringList{"Old notes", "Garden plans"}));

        // Cancel: nothing changes.
        ChatSidebarRow *row = f.sidebar->chatRow(drop);
        QTest::mouseClick(row->actionsButton(), Qt::LeftButton);
        // The dialog does not block: mouseClick() returns while it is still open, so the test can
        // fetch it and press its buttons.
        QMessageBox *box = row->deleteConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete Old notes?"));
        QTest::mouseClick(messageBoxButton(box, QStringLiteral("Cancel")), Qt::LeftButton);
        // The answer is handled through the event loop, so the pending state is polled. Only when
        // it is clear do the next lines prove that cancelling changed nothing.
        QTRY_VERIFY(!row->pendingDelete());
        QCOMPARE(f.chatRowTitles(), (QStringList{"Old notes", "Garden plans"}));
        QCOMPARE(f.chat.activeChatId(), std::optional<QString>(drop));

        // Delete Chat: the chat leaves the list, the backend's next chat becomes active.
        QTest::mouseClick(row->actionsButton(), Qt::LeftButton);
        // The second click must be followed by a new lookup, as the pointer from the first round
        // belongs to a dialog that has already been answered.
        box = row->deleteConfirmation();
        QVERIFY(box);
        QTest::mouseClick(messageBoxButton(box, QStringLiteral("Delete Chat")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.chatRowTitles(), QStringList{"Garden plans"}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f.activeChatRows(), QStringList{keep}, 10000);
        QVERIFY(!f.chat.errorMessage());
    }

    // With no client set, confirming must still end the pending state, and the row must stay
    // because nothing was deleted.
    void deleteWithoutBackendClosesAndKeepsTheChat()
    {
        SidebarFixture f;
        f.chat.setChats({{"a", "A", "", ""}});
        QVERIFY(f.showActive());
        ChatSidebarRow *row = f.sidebar->chatRow("a");
        QTest::mouseClick(row->actionsButton(), Qt::LeftButton);
        QTest::mouseClick(messageBoxButton(row->deleteConfirmation(), QStringLiteral("Delete Chat")), Qt::LeftButton);
        QTRY_VERIFY(!row->pendingDelete());
        QCOMPARE(f.chatRowTitles(), QStringList{"A"});
    }

    void backendStatusLine()
    {
        SidebarFixture f;
        QCOMPARE(f.sidebar->backendStatusLabel()->text(), QStringLiteral("Backend unavailable"));
        const QImage unavailable = f.sidebar->backendStatusDot()->grab().toImage();
        // Samples the middle of the dot, away from its rounded edge. At a pixel ratio of 1 the 7
        // by 7 image has its centre at (3, 3). Comparing rgb() values leaves transparency out.
        QCOMPARE(unavailable.pixelColor(unavailable.rect().center()).rgb(), AppTheme::systemOrange().rgb());
        f.sidebar->setBackendRunning(true);
        QCOMPARE(f.sidebar->backendStatusLabel()->text(), QStringLiteral("Backend running"));
        const QImage running = f.sidebar->backendStatusDot()->grab().toImage();
        QCOMPARE(running.pixelColor(running.rect().center()).rgb(), AppTheme::systemGreen().rgb());
        QCOMPARE(f.sidebar->backendStatusDot()->size(), QSize(7, 7));
        f.sidebar->setBackendRunning(false);
        QCOMPARE(f.sidebar->backendStatusLabel()->text(), QStringLiteral("Backend unavailable"));
    }

    // The column as the main window shows it, with chats, run logs and stacks
    // from the stand-in, saved as a PNG when VANTREL_SCREENSHOT_DIR names a folder.
    void screenshot()
    {
        if (!Screenshots::enabled())
            QSKIP("VANTREL_SCREENSHOT_DIR is not set");
        // Fonts and theme are applied before the widgets are built, so that they are laid out and
        // drawn with them from the start.
        AppFont::registerFonts();
        AppTheme::applyToApplication();
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        for (const char *stack : {"research", "travel", "main"}) {
            backend.call(QStringLiteral("POST"), QStringLiteral("/group"),
                         QJsonObject{{QStringLiteral("group"), QLatin1String(stack)},
                                     {QStringLiteral("existing_only"), false}});
        }
        makeChat(backend, QStringLiteral("Plan the spring garden beds"));
        makeChat(backend, QStringLiteral("Summarise the lease agreement"));
        makeChat(backend, QStringLiteral("What do I know about the Lisbon trip?"));
        const QString active = makeChat(backend, QStringLiteral("Remember that the blue door needs paint"));
        // A second turn for the chat made last; with no chat id in the request it goes to the
        // current chat and makes no new row.
        backend.request(QStringLiteral("POST"), QStringLiteral("/chat"),
                        QJsonObject{{QStringLiteral("text"), QStringLiteral("And the fence too")}});

        // Built by hand instead of with SidebarFixture, because here the sidebar sits inside a
        // SidebarSurface with the margins around it. The models again come before the window, so
        // they outlive the sidebar.
        SettingsTestStore store;
        AppSettings settings(store.settings());
        ChatModel chat;
        ContentSelection selection;
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, AppTheme::canvas());
        window.setPalette(palette);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(10, 10, 0, 10);
        layout->setSpacing(0);
        auto *surface = new SidebarSurface(&window);
        surface->setFixedWidth(250);
        auto *surfaceLayout = new QVBoxLayout(surface);
        surfaceLayout->setContentsMargins(0, 0, 0, 0);
        auto *sidebar = new Sidebar(&chat, &selection, &settings, surface);
        surfaceLayout->addWidget(sidebar);
        layout->addWidget(surface);
        layout->addStretch(1);
        window.resize(1100, 900);
        sidebar->setBackendRunning(true);
        sidebar->setClient(APIClient(backend.base(), backend.token()));
        run(chat.load(sidebar->client()));
        // Makes sure that the pictures show the last chat highlighted before any file is written.
        QCOMPARE(chat.activeChatId(), std::optional<QString>(active));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Screenshots::save(&window, QStringLiteral("sidebar")));

        selection.toggleSettings();
        sidebar->stackPicker()->showPopup();
        // Opening the popup starts loading the stacks. Saving before that ends would capture an
        // unfinished list; the processEvents() after it lets the popup take its final layout.
        QTRY_VERIFY_WITH_TIMEOUT(!sidebar->stackPickerModel()->loading(), 10000);
        QApplication::processEvents();
        QVERIFY(Screenshots::save(&window, QStringLiteral("sidebar-settings")));
        QVERIFY(Screenshots::save(sidebar->stackPicker()->popup(), QStringLiteral("stack-picker")));
    }

    // Bound to a backend manager: the status line, the actions' client and the
    // picker follow its state and client as the backend starts and stops.
    void followsTheBackendManager()
    {
        BackendFixture backend;
        QVERIFY(backend.root.isValid());
        backend.useStandIn();
        auto manager = backend.make();
        // Declared after the manager, so at the end of the scope the sidebar goes first if the
        // test stops before the explicit reset.
        SidebarFixture f;
        f.sidebar->bindBackend(manager.get());
        QCOMPARE(f.sidebar->backendStatusLabel()->text(), QStringLiteral("Backend unavailable"));
        QVERIFY(!f.sidebar->client());
        QVERIFY(!f.sidebar->stackPicker()->button()->isEnabled());

        QCoro::waitFor(manager->start());
        // The process id is kept now because it is needed after stop(), to check that the process
        // has really ended.
        const qint64 pid = backend.track(*manager);
        // Starting is not running.
        QCOMPARE(f.sidebar->backendStatusLabel()->text(), QStringLiteral("Backend unavailable"));
        QTRY_COMPARE_WITH_TIMEOUT(f.sidebar->backendStatusLabel()->text(), QStringLiteral("Backend running"), 20000);
        QVERIFY(f.sidebar->client());
        // Address and token are compared by value: the sidebar must hold the manager's current
        // connection data and not just some client.
        QCOMPARE(f.sidebar->client()->base(), manager->client()->base());
        QCOMPARE(f.sidebar->client()->token(), manager->client()->token());
        QVERIFY(f.sidebar->stackPicker()->button()->isEnabled());
        QVERIFY(f.showActive());
        QTest::keyClick(&f.window, Qt::Key_N, Qt::ControlModifier); // reaches the manager's backend
        QTRY_COMPARE_WITH_TIMEOUT(f.chatRowTitles(), QStringList{"New Chat"}, 10000);

        manager->stop();
        // The sidebar must react within the stop() call, so there is no wait here. The process
        // itself gets up to 5000 ms to exit.
        QCOMPARE(f.sidebar->backendStatusLabel()->text(), QStringLiteral("Backend unavailable"));
        QVERIFY(!f.sidebar->client());
        QVERIFY(!f.sidebar->stackPicker()->button()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);

        // Unbound once the manager is gone.
        manager.reset();
        f.sidebar->setBackendRunning(true);
        QCOMPARE(f.sidebar->backendStatusLabel()->text(), QStringLiteral("Backend running"));
    }

    // The picker depends on having a client, not on a reachable backend: the client set here needs
    // no server behind it, and removing it disables the button again. Until then the button shows
    // "main" as its text.
    void pickerNeedsAClient()
    {
        SidebarFixture f;
        StackPickerButton *button = f.sidebar->stackPicker()->button();
        QCOMPARE(button->text(), QStringLiteral("main"));
        QVERIFY(!button->isEnabled());
        f.sidebar->setClient(APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("t")));
        QVERIFY(button->isEnabled());
        f.sidebar->setClient(std::nullopt);
        QVERIFY(!button->isEnabled());
    }
};

// Supplies main() with a QApplication, which the widgets need. The generated moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSidebar)
#include "tst_Sidebar.moc"
