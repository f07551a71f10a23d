/*
 * Runs the studio application with a seeded workspace and a community service peer, and drives it
 * with synthetic keys and clicks to see where the keyboard ends up. Setup happens once, so the
 * test functions and their data rows work on one live application: a renamed profile, a resent
 * message or a deleted record is still there for what runs next. A test reaches its screen through
 * goTo, which clicks the sidebar and hands back the screen or nullptr, then moves focus with Tab
 * or a click and presses keys that go to whatever has focus. Results are read from the models as
 * well as the widgets, because a stray key may act somewhere other than the screen under test.
 */
#include "StudioFixture.h"
#include "UserInput.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "automation/ScriptsModel.h"
#include "automation/ScriptsTable.h"
#include "automation/ScriptsView.h"
#include "blocks/BlockModelProfileEditor.h"
#include "blocks/BlockModelProfilesModel.h"
#include "blocks/BlockModelProfilesView.h"
#include "chat/ChatModel.h"
#include "client/AppSettings.h"
#include "chat/ChatPromptPicker.h"
#include "chat/ChatView.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "chat/MessageRow.h"
#include "chat/PromptEditorSheet.h"
#include "chat/PromptLibraryStore.h"
#include "chat/PromptLibraryView.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityModerationCard.h"
#include "community/CommunityReviewQueueSection.h"
#include "community/CommunityStore.h"
#include "community/CommunityView.h"
#include "integrations/ChannelsModel.h"
#include "integrations/ChannelsView.h"
#include "memory/EpisodeRow.h"
#include "memory/EpisodesModel.h"
#include "memory/EpisodesView.h"
#include "memory/FlowsModel.h"
#include "memory/FlowsView.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsView.h"
#include "ui/TextFields.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include "support/CommunityServicePeer.h"
#include "support/StandInSeed.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableView>

using Phase = BackendManager::Phase;
using namespace UserInput;

// QFETCH and addColumn need the type known to Qt's meta-type system;
// deletingKeepsTheKeyboardInTheList_data has a column of it.
Q_DECLARE_METATYPE(SidebarItem)

namespace {

// Upper bounds in milliseconds for the waiting macros, which go on as soon as their condition
// holds. A longer bound therefore costs time only when a test fails.
constexpr int backendWait = 20000;
constexpr int loadWait = 15000;
// Records seeded for each of the memories, Flows and Scripts. The deletion test waits for this
// number first and for one less afterwards.
constexpr int recordCount = 3;

// The address is used twice, in the seeded user and in the sign-in of noteBoxTakesTheKeyboard, and
// the two must agree, as must the password "pw".
const QString userEmail = QStringLiteral("reviewer@example.com");
// Ties the seeded user, its profile and its moderator entry together; with different values the
// account would not be the listed moderator.
const QString userID = QStringLiteral("5b1d3c2e-7a4f-4e9d-9c0b-1f2e3d4c5b6a");
const QString question = QStringLiteral("what is my");

// Builds the data the application starts from. Tests depend on its shape: a first chat message
// from the user, recordCount records in three sections, and one profile whose thinking is false.
QJsonObject workspace()
{
    const QJsonArray messages{
        QJsonObject{{"role", "user"}, {"text", question}, {"pending", false}, {"tools", QJsonArray{}}},
        QJsonObject{{"role", "assistant"}, {"text", "Noted."}, {"pending", false}, {"tools", QJsonArray{}}}};
    QJsonArray episodes;
    QJsonArray flows;
    QJsonArray scripts;
    // Counts from 1, so the names run from "Memory 1" to "Memory 3", and likewise for Flows and
    // Scripts.
    for (int i = 1; i <= recordCount; ++i) {
        episodes.append(QJsonObject{{"name", QStringLiteral("Memory %1").arg(i)},
                                    {"content", QStringLiteral("Something to keep, number %1.").arg(i)}});
        flows.append(QJsonObject{{"name", QStringLiteral("Flow %1").arg(i)}, {"purpose", "When it is needed"},
                                 {"procedure", "1. Look\n2. Act"}, {"note", ""}, {"enabled", true}});
        scripts.append(QJsonObject{{"script_id", QStringLiteral("script-%1").arg(i)},
                                   {"name", QStringLiteral("Script %1").arg(i)}, {"description", "Prints a line."},
                                   {"code", "print('hi')\n"}, {"run_command", "python3 {script_path}"},
                                   {"timeout", 30}, {"enabled", true}});
    }
    // Memories, Flows and Scripts are stored as an object with their list under "main"; chats and
    // profiles are plain arrays and do not pass through here.
    const auto main = [](const QJsonArray &records) { return QJsonObject{{"main", records}}; };
    return QJsonObject{
        {"chats", QJsonArray{QJsonObject{{"title", "Deadline"}, {"messages", messages}}}},
        {"episodes", main(episodes)},
        {"flows", main(flows)},
        {"scripts", main(scripts)},
        {"block_model_profiles",
         QJsonArray{QJsonObject{{"id", "profile-1"}, {"name", "Drafts"}, {"api", "openai"}, {"model", "small-model"},
                                {"base_url", ""}, {"has_api_key", false}, {"timeout", 60}, {"max_tokens", 1024},
                                {"context_tokens", 8192}, {"temperature", 0.2}, {"thinking", false}}}}};
}

} // namespace

// Where the keyboard goes after an action, with the user's own keys and
// clicks: to the text an action hands over, to the control nearest to one
// that is gone, to nothing after a click on empty space; and what Return
// presses in a dialog and on a switch.
class TestKeyboardFollowsActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<CommunityServicePeer> m_service;
    // Declared before m_fixture so that it is destroyed after it: the directory outlives the
    // application whose environment names the seed.
    QTemporaryDir m_seedDir;
    std::unique_ptr<StudioFixture> m_fixture;

    // This and the accessors below look the object up on each call and keep nothing. They need
    // m_fixture to be set, so they work only between initTestCase and cleanupTestCase.
    MainWindow *window() const { return m_fixture->app->mainWindow(); }
    ContentView *content() const { return window()->contentView(); }
    Sidebar *sidebar() const { return content()->findChild<Sidebar *>(); }
    ContentSelection *selection() const { return content()->selection(); }
    QWidget *screen() const { return content()->detailPane()->currentScreen(); }
    // nullptr while another kind of screen is on view, so it can be polled until the chat appears.
    ChatView *chatView() const { return qobject_cast<ChatView *>(screen()); }
    // Compared before and after stray keys, to show that none of them made a chat.
    qsizetype chats() const { return content()->chat()->chats().size(); }

    // Clicks a section's row; its screen once on view, else nullptr.
    template<typename View>
    View *goTo(SidebarItem item)
    {
        click(sidebar()->sectionRow(item));
        // A failed check inside a helper returns only from that helper, so a failure in click is
        // asked for here. The wait also covers the active window, since keys sent while another
        // window is active would not reach the screen.
        if (QTest::currentTestFailed()
            || !QTest::qWaitFor([&] { return selection()->section() == item && QApplication::activeWindow() == window(); },
                                loadWait))
            return nullptr;
        // A screen of another class gives nullptr too, so callers check the result before using
        // it.
        return qobject_cast<View *>(screen());
    }

    // The chat with the question, on view.
    ChatView *openQuestion()
    {
        // Waits for rows as well as for the screen, because callers take rows().first(), which
        // needs a list that is not empty. It selects no chat itself and relies on the seeded one
        // being shown.
        ChatView *view = goTo<ChatView>(SidebarItem::chat);
        if (!view || !QTest::qWaitFor([view] { return !view->rows().isEmpty(); }, loadWait))
            return nullptr;
        return view;
    }

    static QString profileName(const BlockModelProfilesModel *model)
    {
        // Reads the first profile only; the caller must have made sure that there is one. A name
        // that is missing or not a string comes back as an empty string.
        const std::optional<JSONValue> name = model->profiles().first()["name"];
        return name ? name->string().value_or(QString()) : QString();
    }

    // Presses Tab in the open confirmation until its destructive button has
    // the keyboard, then Space.
    static void confirmByKeyboard(QMessageBox *box)
    {
        QVERIFY(box);
        // The box must be the active window before Tab is pressed, or the key would move the focus
        // in the window behind it.
        QTRY_VERIFY(QApplication::activeWindow() == box);
        // The focus is looked at before each Tab, so a button that already has it gets no extra
        // key. The limit of eight ends the loop when the button cannot be reached, and the check
        // below then fails with the widget that has the keyboard.
        for (int i = 0; i < 8; ++i) {
            auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
            if (button && button->text() == QLatin1String("Delete"))
                break;
            press(Qt::Key_Tab);
        }
        auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        QVERIFY2(button && button->text() == QLatin1String("Delete"), qPrintable(describe(QApplication::focusWidget())));
        // Space is the key that presses a focused push button in Qt, whether or not it is the
        // dialog's default button.
        press(Qt::Key_Space);
    }

private slots:
    void initTestCase()
    {
        // Fixes the number and date formats, so results do not depend on the machine's locale.
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();

        m_service = std::make_unique<CommunityServicePeer>();
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
        // The account is a moderator and there is a single submitted upload, which is why
        // noteBoxTakesTheKeyboard waits for exactly one card.
        m_service->seed({{"users", QJsonArray{QJsonObject{{"id", userID}, {"email", userEmail}, {"password", "pw"}}}},
                         {"profiles", QJsonArray{QJsonObject{{"user_id", userID}, {"username", "reviewer"}}}},
                         {"moderators", QJsonArray{userID}},
                         {"artifacts", QJsonArray{}},
                         {"uploads", QJsonArray{QJsonObject{{"id", "upload-1"}, {"title", "A shared Flow"},
                                                            {"status", "submitted"}}}}});
        // Set before the application is created, so the address and key are in place whenever it
        // reads them. They belong to the whole process, so cleanupTestCase unsets them.
        qputenv(CommunityBackendConfiguration::baseURLEnvironment, m_service->base().toString().toUtf8());
        qputenv(CommunityBackendConfiguration::publishableKeyEnvironment, m_service->apikey().toUtf8());

        const QString seed = writeStandInSeed(m_seedDir, workspace());
        QVERIFY(!seed.isEmpty());
        m_fixture = std::make_unique<StudioFixture>();
        *m_fixture->pythonPath = StudioFixture::systemPython();
        // The seed must be in the fixture's environment before launch, as the process started
        // there gets its data through this variable.
        m_fixture->environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), seed);
        m_fixture->create(true);
        m_fixture->app->settings()->setLlmModel(QStringLiteral("standin-chat"));
        QVERIFY(m_fixture->launch());
        // First the backend has to run, then the chats have to arrive; the tests start from both
        // and do not wait for them again.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->phase(), Phase::Running, backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(content()->chat()->loaded(), backendWait);
    }

    void cleanupTestCase()
    {
        // The prompt library is the user's, shared with the tests that run after.
        PromptLibraryStore &prompts = PromptLibraryStore::shared();
        // Loops over its own copy of the list, because remove changes the library while the loop
        // is running.
        const QList<PromptLibraryItem> made = prompts.prompts();
        for (const PromptLibraryItem &item : made)
            prompts.remove(item.id);
        // The application goes before the service it is connected to, so it does not lose its peer
        // while still running.
        m_fixture.reset();
        m_service.reset();
        qunsetenv(CommunityBackendConfiguration::baseURLEnvironment);
        qunsetenv(CommunityBackendConfiguration::publishableKeyEnvironment);
    }

    // Both rows edit the same message, so the second starts from the text that the first one sent.
    void pencilHandsOverTheText_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("clicked") << false;
        QTest::newRow("Tab, Space") << true;
    }

    // The pencil puts the message in the composer with the keyboard after
    // it: what is typed next continues the message, and that is what goes.
    void pencilHandsOverTheText()
    {
        QFETCH(bool, byKeyboard);
        ChatView *view = openQuestion();
        QVERIFY(view);
        ChatModel *chat = content()->chat();
        // Read from the model, not taken from the constant, because the message grows with each
        // row: "what is my" becomes "what is my deadline?" in the first row, and the second adds "
        // deadline?" to that.
        const QString old = chat->messages().first().text;
        const QString typed = QStringLiteral(" deadline?");
        MessageRow *row = view->rows().first();
        QVERIFY(row->editButton());
        QTRY_VERIFY(row->editButton()->isVisible());
        if (byKeyboard) {
            QVERIFY2(tabTo(row->editButton()), qPrintable(describe(QApplication::focusWidget())));
            press(Qt::Key_Space);
        } else {
            click(row->editButton());
        }
        ComposerTextEditor *editor = view->composerBox()->editor();
        // Waits for the old text to reach the composer; typing sooner could mix the two.
        QTRY_COMPARE(TextFields::plainText(editor), old);
        type(typed);
        // Shows where the cursor was as well as who had the focus: with the cursor at the start,
        // the text would read " deadline?what is my".
        QCOMPARE(TextFields::plainText(editor), old + typed);
        QVERIFY(editor->hasFocus());

        press(Qt::Key_Return);
        // The first message changes in place once the edit is sent, so it is compared with the
        // whole new text.
        QTRY_COMPARE_WITH_TIMEOUT(chat->messages().first().text, old + typed, backendWait);
        // Waits until the reply is complete, so that the next row or test finds an idle chat.
        QTRY_VERIFY_WITH_TIMEOUT(!chat->busy() && !chat->messages().last().pending, backendWait);
        QTRY_COMPARE(TextFields::plainText(editor), QString());
    }

    // Neither row sends a decision, since Escape closes the note box. The one card therefore stays
    // in the queue for the second row.
    void noteBoxTakesTheKeyboard_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Reject") << QStringLiteral("Reject");
        QTest::newRow("Request changes") << QStringLiteral("Request changes");
    }

    // Return on "Reject" or "Request changes" opens the note box with the
    // keyboard in it; Escape closes it and gives the keyboard back.
    void noteBoxTakesTheKeyboard()
    {
        QFETCH(QString, action);
        auto *hub = goTo<CommunityView>(SidebarItem::community);
        QVERIFY(hub);
        CommunityStore *store = hub->store();
        // The sign-in lasts from one row to the next, so only a run that finds no user signs in.
        if (!store->user()) {
            const auto outcome = AsyncTest::settle(store->signIn(userEmail, QStringLiteral("pw"), std::nullopt));
            QVERIFY(!outcome.failed());
        }
        QTRY_VERIFY_WITH_TIMEOUT(store->isModerator(), loadWait);
        // The toggle works both ways: clicking it while the queue is on view, as it may be in the
        // second row, would close the queue.
        if (!hub->showingReviewQueue())
            click(hub->reviewToggle());
        QTRY_COMPARE_WITH_TIMEOUT(hub->reviewQueue()->cards().size(), 1, loadWait);
        // A card is picked only once loading is over, so that a refresh does not replace it in the
        // middle of the test.
        QTRY_VERIFY_WITH_TIMEOUT(!store->isLoading(), loadWait);
        // A stray key may take the user away from the hub, which goes with its cards.
        const QPointer<CommunityModerationCard> card = hub->reviewQueue()->cards().first();
        // The cast gives both branches of the conditional one common type.
        QAbstractButton *button = action == QLatin1String("Reject") ? static_cast<QAbstractButton *>(card->rejectButton())
                                                                    : card->requestChangesButton();
        const qsizetype before = chats();
        QVERIFY2(tabTo(button), qPrintable(describe(QApplication::focusWidget())));
        press(Qt::Key_Return);
        QTRY_VERIFY(card->noteField()->isVisible());
        const QString note = QStringLiteral("Please add a licence file.");
        type(note);
        // Had the letters or the Return gone to another control, they could have made a chat or
        // changed the section. Both are checked before the card is used again.
        QCOMPARE(chats(), before);
        QCOMPARE(selection()->section(), SidebarItem::community);
        QVERIFY(card);
        QCOMPARE(card->noteField()->toPlainText(), note);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(card->noteField()));

        press(Qt::Key_Escape);
        QTRY_VERIFY(!card->noteField()->isVisible());
        QVERIFY(card->decisionButtons()->isVisible());
        // Compares descriptions instead of pointers, so a failure prints which widget has the
        // keyboard and which one should.
        QCOMPARE(describe(QApplication::focusWidget()), describe(button));
        QCOMPARE(selection()->section(), SidebarItem::community);
    }

    // Each row deletes from a section of its own, so each of them starts with the full
    // recordCount.
    void deletingKeepsTheKeyboardInTheList_data()
    {
        QTest::addColumn<SidebarItem>("section");
        QTest::newRow("memory") << SidebarItem::episodes;
        QTest::newRow("Flow") << SidebarItem::flows;
        QTest::newRow("Script") << SidebarItem::scripts;
    }

    // Deleted with the keyboard (a memory opened and its Delete pressed, a
    // Flow's or Script's row menu), the record's control is gone: the
    // keyboard stays in the list, and Space there makes no chat.
    void deletingKeepsTheKeyboardInTheList()
    {
        QFETCH(SidebarItem, section);
        const qsizetype before = chats();
        // The two branches below fill these in: the widget the focus must stay in, and a way to
        // count what is left. The checks at the end are then the same for the three sections.
        QWidget *list = nullptr;
        std::function<qsizetype()> count;
        if (section == SidebarItem::episodes) {
            auto *view = goTo<EpisodesView>(section);
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(!view->model()->loading() && view->rows().size() == recordCount, loadWait);
            EpisodeRow *row = view->rows().first();
            // Return on the header opens the memory, and only then is its Delete button visible
            // and within reach of Tab.
            QVERIFY(tabTo(row->header()));
            press(Qt::Key_Return);
            QTRY_VERIFY(row->deleteButton()->isVisible());
            QVERIFY(tabTo(row->deleteButton()));
            press(Qt::Key_Return);
            QTRY_VERIFY(view->deleteConfirmation());
            confirmByKeyboard(view->deleteConfirmation());
            list = view->list();
            // Gives -1 during a reload, so a list that is only partly filled is not taken for the
            // final count.
            count = [view] { return view->model()->loading() ? -1 : view->rows().size(); };
        } else {
            QTableView *table = nullptr;
            if (section == SidebarItem::flows) {
                auto *view = goTo<FlowsView>(section);
                QVERIFY(view);
                QTRY_VERIFY_WITH_TIMEOUT(!view->model()->loading() && view->model()->flows().size() == recordCount,
                                         loadWait);
                table = view->table();
                count = [view] { return view->model()->loading() ? -1 : view->model()->flows().size(); };
            } else {
                auto *view = goTo<ScriptsView>(section);
                QVERIFY(view);
                QTRY_VERIFY_WITH_TIMEOUT(!view->model()->loading() && view->model()->scripts().size() == recordCount,
                                         loadWait);
                table = view->table();
                count = [view] { return view->model()->loading() ? -1 : view->model()->scripts().size(); };
            }
            QVERIFY(tabTo(table));
            // A table can have the focus without a current cell. The row menu belongs to the
            // current row, so Down picks one when there is none.
            if (!table->currentIndex().isValid())
                press(Qt::Key_Down);
            QTRY_VERIFY(table->currentIndex().isValid());
            // The row menu, its last item ("Delete …"), and the confirmation.
            press(Qt::Key_F10, Qt::ShiftModifier);
            QTRY_VERIFY(QApplication::activePopupWidget());
            // In a menu that has just opened, Up goes to the last item, so the test does not
            // depend on how many items there are.
            press(Qt::Key_Up);
            press(Qt::Key_Return);
            // The popup has to be gone before the active window can be expected to be the
            // confirmation.
            QTRY_VERIFY(!QApplication::activePopupWidget());
            QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeWindow()));
            confirmByKeyboard(qobject_cast<QMessageBox *>(QApplication::activeWindow()));
            list = table;
        }
        // One of three records is deleted, so two must remain once the reload is done.
        QTRY_COMPARE_WITH_TIMEOUT(count(), qsizetype(recordCount - 1), loadWait);
        // The focus is judged only after the dialog has given the window back; until then the
        // focus widget may still be the dialog's.
        QTRY_VERIFY(QApplication::activeWindow() == window());
        QWidget *focus = QApplication::focusWidget();
        // isAncestorOf is false for the widget itself, so focus on the list and focus on something
        // inside it are tested separately.
        QVERIFY2(focus && (focus == list || list->isAncestorOf(focus)), qPrintable(describe(focus)));

        // The two keys that would press a button if the focus had moved to one outside the list.
        // An unchanged chat count and section show that they did not.
        press(Qt::Key_Space);
        press(Qt::Key_Return);
        QCOMPARE(chats(), before);
        QCOMPARE(selection()->section(), section);
    }

    // The second row renames the profile that the first one already renamed, and puts the keyboard
    // on a switch before Return.
    void returnSavesTheProfile_data()
    {
        QTest::addColumn<bool>("onSwitch");
        QTest::newRow("in the name field") << false;
        QTest::newRow("on Enable thinking") << true;
    }

    // In the Block model profile editor, Return saves what was typed,
    // wherever the keyboard is but on a button; a switch it is on stays as it was.
    void returnSavesTheProfile()
    {
        QFETCH(bool, onSwitch);
        // Settings stay open between the rows, so the sidebar row is clicked only when needed.
        // QWidget as the type means that just the navigation is wanted, not the screen.
        if (selection()->section() != SidebarItem::settings)
            goTo<QWidget>(SidebarItem::settings);
        QTRY_VERIFY(sidebar()->settingsSubRow(SettingsSection::blockModels)->isVisible());
        click(sidebar()->settingsSubRow(SettingsSection::blockModels));
        QTRY_VERIFY(qobject_cast<SettingsView *>(screen()));
        BlockModelProfilesView *profiles = qobject_cast<SettingsView *>(screen())->blockModelProfilesView();
        QVERIFY(profiles);
        // Rows must be there before profileName and rows().first() are used, as both need a first
        // element.
        QTRY_VERIFY_WITH_TIMEOUT(!profiles->model()->working() && !profiles->rows().isEmpty(), loadWait);
        // Read afresh for each row: "Drafts" is saved as "Drafts v2", and the second row turns
        // that into "Drafts v2 v2".
        const QString name = profileName(profiles->model());
        click(profiles->rows().first()->editButton());
        QTRY_VERIFY(profiles->editor() && profiles->editor()->isVisible());
        BlockModelProfileEditor *editor = profiles->editor();
        // The editor opens with the keyboard in the name field, so Ctrl+A selects the old name and
        // typing replaces it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor->nameField()));
        press(Qt::Key_A, Qt::ControlModifier);
        type(name + QStringLiteral(" v2"));
        QCOMPARE(editor->nameField()->text(), name + QStringLiteral(" v2"));
        if (onSwitch)
            QVERIFY2(tabTo(editor->thinkingToggle()), qPrintable(describe(QApplication::focusWidget())));
        // The editor may be destroyed when it closes, so it is watched through a pointer that then
        // turns null.
        const QPointer<BlockModelProfileEditor> open(editor);
        press(Qt::Key_Return);
        // When Return has already closed the editor there is no switch left to look at; the saved
        // value is checked at the end instead.
        if (onSwitch)
            QVERIFY(!open || !open->thinkingToggle()->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!open || !open->isVisible(), loadWait);
        // The order of the conditions matters: profileName runs only after the list is known not
        // to be empty, which it may be while the model reloads.
        QTRY_VERIFY_WITH_TIMEOUT(!profiles->model()->working() && !profiles->model()->profiles().isEmpty()
                                     && profileName(profiles->model()) == name + QStringLiteral(" v2"),
                                 loadWait);
        const std::optional<JSONValue> thinking = profiles->model()->profiles().first()["thinking"];
        QVERIFY(thinking);
        // The seed has false, so a Return that flipped the switch before saving would show here. A
        // value that is not a boolean gives no result and fails as well.
        QCOMPARE(thinking->boolean(), std::optional<bool>(false));
    }

    // Return on the Channels switch changes nothing; Space is its key.
    void returnOnChannelsSwitch()
    {
        auto *view = goTo<ChannelsView>(SidebarItem::channels);
        QVERIFY(view);
        // Waits for the switch to be enabled, since a disabled widget cannot take the focus.
        QTRY_VERIFY_WITH_TIMEOUT(!view->model()->busy() && view->sendSwitch()->isEnabled(), loadWait);
        // The test does not assume on or off; it only requires the state found here to be the same
        // afterwards.
        const bool was = view->model()->sendEnabled();
        QVERIFY2(tabTo(view->sendSwitch()), qPrintable(describe(QApplication::focusWidget())));
        press(Qt::Key_Return);
        // Qt reports the keypad's Enter as a key of its own, so it is tried separately from
        // Return.
        press(Qt::Key_Enter, Qt::KeypadModifier);
        // Rules out a change still under way, which the comparisons below would otherwise miss.
        QVERIFY(!view->model()->busy());
        QCOMPARE(view->model()->sendEnabled(), was);
        QCOMPARE(view->sendSwitch()->isChecked(), was);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view->sendSwitch()));
    }

    // Tab to the prompt picker, a click on empty space: no key acts on the
    // picker, which shows no mark now.
    void clickOnEmptySpaceThenReturn()
    {
        ChatView *view = openQuestion();
        QVERIFY(view);
        auto *picker = qobject_cast<ChatPromptPicker *>(view->composerBox()->promptPicker());
        QVERIFY(picker);
        // The picker must have the keyboard first, or the click would have nothing to take away.
        QVERIFY2(tabTo(picker), qPrintable(describe(QApplication::focusWidget())));
        // Kept to show that the keys did not reach the composer either, where Space would have
        // added a character.
        const QString draft = TextFields::plainText(view->composerBox()->editor());
        // The dock's margin beside the composer.
        clickAt(view->dock(), QPoint(4, view->dock()->height() / 2));
        // Either key would open the picker if it still had the focus, so it is checked after each
        // one.
        for (int key : {Qt::Key_Return, Qt::Key_Space}) {
            press(key);
            QCOMPARE(picker->isPresented(), false);
        }
        QCOMPARE(selection()->section(), SidebarItem::chat);
        QCOMPARE(TextFields::plainText(view->composerBox()->editor()), draft);
        QVERIFY(QApplication::focusWidget() != picker);
    }

    // The first row creates the prompt when the library has none, and the second uses the same
    // one.
    void promptHandsOverTheKeyboard_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Use in Chat") << QStringLiteral("Use in Chat");
        QTest::newRow("prompt picker") << QStringLiteral("prompt picker");
    }

    // A prompt taken into the composer, from the Prompt Library's "Use in
    // Chat" or the composer's picker, comes with the keyboard after its text.
    void promptHandsOverTheKeyboard()
    {
        QFETCH(QString, how);
        const QString prompt = QStringLiteral("List what is due");
        auto *library = goTo<PromptLibraryView>(SidebarItem::prompts);
        QVERIFY(library);
        if (library->cards().isEmpty()) {
            click(library->newPromptButton());
            QTRY_VERIFY(library->editor() && library->editor()->isVisible());
            // The title has the keyboard when the sheet opens, and a single Tab leads from it to
            // the prompt's text, so the order of typing follows the order of the fields.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(library->editor()->titleField()));
            type(QStringLiteral("Due"));
            press(Qt::Key_Tab);
            type(prompt);
            click(library->editor()->saveButton());
            QTRY_COMPARE(library->cards().size(), 1);
            // Waits for the main window to be active again after the sheet, so that Tab and Return
            // go there.
            QTRY_VERIFY(QApplication::activeWindow() == window());
        }
        // The button changes to the chat by itself, while the picker is part of the composer and
        // needs the chat opened first.
        if (how == QLatin1String("Use in Chat")) {
            QVERIFY2(tabTo(library->cards().first()->useButton()), qPrintable(describe(QApplication::focusWidget())));
            press(Qt::Key_Return);
            QTRY_COMPARE(selection()->section(), SidebarItem::chat);
        } else {
            ChatView *view = openQuestion();
            QVERIFY(view);
            auto *picker = qobject_cast<ChatPromptPicker *>(view->composerBox()->promptPicker());
            QVERIFY(picker);
            QVERIFY2(tabTo(picker), qPrintable(describe(QApplication::focusWidget())));
            press(Qt::Key_Return);
            QTRY_VERIFY(picker->isPresented());
            // Tabs until a prompt row has the keyboard, at most six times, so a picker without a
            // reachable row fails in the check below.
            for (int i = 0; i < 6 && !qobject_cast<PromptPickerRow *>(QApplication::focusWidget()); ++i)
                press(Qt::Key_Tab);
            QVERIFY2(qobject_cast<PromptPickerRow *>(QApplication::focusWidget()),
                     qPrintable(describe(QApplication::focusWidget())));
            press(Qt::Key_Return);
            QTRY_VERIFY(!picker->isPresented());
        }
        // After "Use in Chat" the section may change before the new screen is up, so the view is
        // polled before it is used.
        QTRY_VERIFY(chatView());
        ComposerTextEditor *editor = chatView()->composerBox()->editor();
        // The composer must hold the prompt and nothing else, which needs an empty draft at the
        // start.
        QTRY_COMPARE(TextFields::plainText(editor), prompt);
        type(QStringLiteral(" today"));
        // With the cursor after the text this gives "List what is due today"; a cursor at the
        // start would put " today" in front.
        QTRY_COMPARE(TextFields::plainText(editor), prompt + QStringLiteral(" today"));
        QVERIFY(editor->hasFocus());
        // The draft goes as the user would take it out.
        press(Qt::Key_A, Qt::ControlModifier);
        // Empties the composer for the next row, whose comparison would fail on a draft left
        // behind.
        press(Qt::Key_Delete);
        QTRY_COMPARE(TextFields::plainText(editor), QString());
    }
};

STUDIO_TEST_MAIN(TestKeyboardFollowsActions)
#include "tst_KeyboardFollowsActions.moc"
