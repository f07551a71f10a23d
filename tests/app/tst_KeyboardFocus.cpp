#include "StudioFixture.h"
#include "UserInput.h"

#include "app/ChatSidebarRow.h"
#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/Sidebar.h"
#include "app/SidebarItem.h"
#include "chat/ChatModel.h"
#include "chat/ChatView.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "chat/PromptEditorSheet.h"
#include "chat/PromptLibraryView.h"
#include "community/CommunityAccountView.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityView.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsStatusStrip.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include "support/CommunityServicePeer.h"
#include "support/StandInSeed.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

using Phase = BackendManager::Phase;
using namespace UserInput;

namespace {

// In milliseconds. It is a ceiling and not a fixed pause: the QTRY macros go on as soon as their
// condition holds.
constexpr int backendWait = 20000;
constexpr int serviceWait = 15000;

// Builds one seeded chat with a finished exchange: the given question and a fixed reply, neither
// of them pending.
QJsonObject chat(const QString &title, const QString &question)
{
    const QJsonArray messages{
        QJsonObject{{"role", "user"}, {"text", question}, {"pending", false}, {"tools", QJsonArray{}}},
        QJsonObject{{"role", "assistant"}, {"text", "Noted."}, {"pending", false}, {"tools", QJsonArray{}}}};
    return QJsonObject{{"title", title}, {"messages", messages}};
}

} // namespace

// Where the keyboard goes after clicks, after windows and sheets close, and
// when a chat opens; what Return does on a focused button; and the Tab order
// of the settings pages, walked with the user's own keys and clicks.
class TestKeyboardFocus : public QObject
{
    Q_OBJECT

    std::unique_ptr<CommunityServicePeer> m_service;
    // Declared before the fixture and so destroyed after it: the seed's folder outlasts the
    // application that is started with it.
    QTemporaryDir m_seedDir;
    std::unique_ptr<StudioFixture> m_fixture;

    MainWindow *window() const { return m_fixture->app->mainWindow(); }
    ContentView *content() const { return window()->contentView(); }
    Sidebar *sidebar() const { return content()->findChild<Sidebar *>(); }
    ContentSelection *selection() const { return content()->selection(); }
    QWidget *screen() const { return content()->detailPane()->currentScreen(); }
    // Null while another screen is on, and composer() is then null too, so tests wait on the
    // pointer before they use it.
    ChatView *chatView() const { return qobject_cast<ChatView *>(screen()); }
    QPlainTextEdit *composer() const { return chatView() ? chatView()->composerBox()->editor() : nullptr; }

    // Clicks a section's row, as the user leaves whatever screen was on.
    void goTo(SidebarItem item)
    {
        click(sidebar()->sectionRow(item));
        QTRY_COMPARE(selection()->section(), item);
        // Simulated keys are meant for the main window, so it must be the active one again before
        // a test goes on.
        QTRY_VERIFY(QApplication::activeWindow() == window());
    }

    // Only sets the opening off; the caller waits for the section to change. The text is the one
    // carried by the rows of openedChatTakesTheKeys_data.
    void openChat(const QString &how)
    {
        if (how == QLatin1String("chat row")) {
            QVERIFY(!sidebar()->chatRows().isEmpty());
            click(sidebar()->chatRows().first()->selectButton());
        } else if (how == QLatin1String("Chat section")) {
            click(sidebar()->sectionRow(SidebarItem::chat));
        } else if (how == QLatin1String("New chat")) {
            click(sidebar()->newChatRow());
        } else if (how == QLatin1String("Ctrl+N")) {
            press(Qt::Key_N, Qt::ControlModifier);
        } else if (how == QLatin1String("chat row, Return")) {
            // Moves the focus to the row with Tab first, so that Return acts on a focused button
            // and no click is involved.
            QVERIFY(tabTo(sidebar()->chatRows().first()->selectButton()));
            press(Qt::Key_Return);
        } else {
            // A row whose text matches no branch fails here instead of going on with no chat
            // opened.
            QFAIL(qPrintable(QStringLiteral("no way to open a chat by ") + how));
        }
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();

        // The service has to be up before its address and key are put in the environment, and both
        // have to be there before the application is created.
        m_service = std::make_unique<CommunityServicePeer>();
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
        m_service->seed({{"artifacts", QJsonArray{}}});
        qputenv(CommunityBackendConfiguration::baseURLEnvironment, m_service->base().toString().toUtf8());
        qputenv(CommunityBackendConfiguration::publishableKeyEnvironment, m_service->apikey().toUtf8());

        const QString seed = writeStandInSeed(
            m_seedDir, QJsonObject{{"chats", QJsonArray{chat(QStringLiteral("Week"), QStringLiteral("Plan my week.")),
                                                        chat(QStringLiteral("Trip"), QStringLiteral("Pack for rain."))}}});
        QVERIFY(!seed.isEmpty());
        m_fixture = std::make_unique<StudioFixture>();
        *m_fixture->pythonPath = StudioFixture::systemPython();
        m_fixture->environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), seed);
        m_fixture->create();
        QVERIFY(m_fixture->launch());
        // Three stages, each needing the one before: the backend runs, the chats are loaded from
        // it, and the sidebar shows a row for each of the two seeded chats.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->phase(), Phase::Running, backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(content()->chat()->loaded(), backendWait);
        QTRY_COMPARE(sidebar()->chatRows().size(), 2);
    }

    void cleanupTestCase()
    {
        // The application goes first, while the service it was pointed at still exists.
        m_fixture.reset();
        m_service.reset();
        qunsetenv(CommunityBackendConfiguration::baseURLEnvironment);
        qunsetenv(CommunityBackendConfiguration::publishableKeyEnvironment);
    }

    // Runs first: the window opened on the chat.
    void startsInTheComposer()
    {
        // Qt Test runs the slots in the order they are declared, so this must stay the first test:
        // any click made earlier would have moved the focus.
        QCOMPARE(selection()->section(), SidebarItem::chat);
        QTRY_VERIFY(composer() && composer()->hasFocus());
    }

    void clickedSectionKeepsTheKeys_data()
    {
        QTest::addColumn<SidebarItem>("section");
        QTest::newRow("Dashboard") << SidebarItem::dashboard;
        QTest::newRow("Memories") << SidebarItem::episodes;
        QTest::newRow("Stacks") << SidebarItem::stacks;
        QTest::newRow("Status") << SidebarItem::status;
    }

    // Settings opened and closed from the keyboard, a section clicked: Return,
    // Enter and Space act on that section's row and nowhere else.
    void clickedSectionKeepsTheKeys()
    {
        QFETCH(SidebarItem, section);
        goTo(SidebarItem::chat);
        QTRY_VERIFY(composer() && composer()->hasFocus());
        press(Qt::Key_Comma, Qt::ControlModifier);
        SettingsWindow *settings = m_fixture->app->settingsWindow();
        QVERIFY(settings);
        QTRY_VERIFY(QApplication::activeWindow() == settings);
        press(Qt::Key_Escape);
        QTRY_VERIFY(!settings->isVisible());
        QTRY_VERIFY(QApplication::activeWindow() == window());
        // The composer has the keyboard back before the section is clicked, so the click below has
        // to take it away from there.
        QTRY_VERIFY(composer()->hasFocus());

        // Counted before the click, so that a chat made by a stray key shows at the end even if
        // the section looks right.
        const qsizetype chats = content()->chat()->chats().size();
        SidebarRowButton *row = sidebar()->sectionRow(section);
        click(row);
        QTRY_COMPARE(QApplication::focusWidget(), row);
        QCOMPARE(selection()->section(), section);
        // No ring is left on a control the user did not click.
        QVERIFY(!hasKeyboardFocus(sidebar()->newChatRow()));
        // The row does have the focus, as checked above; hasKeyboardFocus is false all the same,
        // because the focus came from the mouse.
        QVERIFY(!hasKeyboardFocus(row));

        // Checked after each key and not once at the end, so a failure points at the key that
        // moved the section or the focus.
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            press(key);
            QCOMPARE(selection()->section(), section);
            QCOMPARE(QApplication::focusWidget(), row);
        }
        // Typing a sentence makes no chat either.
        type(QStringLiteral("just looking around"));
        // The sentence has two spaces in it, and Space presses a focused button, so it would also
        // set off a button that wrongly held the keyboard.
        QCOMPARE(selection()->section(), section);
        QCOMPARE(content()->chat()->chats().size(), chats);
    }

    void openedChatTakesTheKeys_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("chat row") << QStringLiteral("chat row");
        QTest::newRow("chat row, Return") << QStringLiteral("chat row, Return");
        QTest::newRow("Chat section") << QStringLiteral("Chat section");
        QTest::newRow("New chat") << QStringLiteral("New chat");
        QTest::newRow("Ctrl+N") << QStringLiteral("Ctrl+N");
    }

    // However the chat opens, what is typed at once is in its composer.
    void openedChatTakesTheKeys()
    {
        QFETCH(QString, how);
        // Starting from another section makes the opening a real change of screen, in which the
        // composer has to take the focus over.
        goTo(SidebarItem::dashboard);
        openChat(how);
        QTRY_COMPARE(selection()->section(), SidebarItem::chat);
        const QString text = QStringLiteral("what did we plan");
        // Typed without waiting for the composer to have the focus. The wait below only gives the
        // text time to appear; a key that went elsewhere would leave it short.
        type(text);
        QTRY_VERIFY(composer());
        QTRY_COMPARE(TextFields::plainText(composer()), text);
        QTRY_VERIFY(composer()->hasFocus());
        // The draft stays with its chat: it goes as the user would take it out.
        press(Qt::Key_A, Qt::ControlModifier);
        // Left in place, the draft would still be there when a later row opens the same chat, and
        // the comparison with the bare text would fail.
        press(Qt::Key_Delete);
        QTRY_COMPARE(TextFields::plainText(composer()), QString());
    }

    void closingGivesTheKeysBack_data()
    {
        // Three sheet openers, each by mouse and by keyboard, make six rows, and Settings adds
        // two. Only Settings from the keyboard returns to the composer, since the shortcut is
        // pressed there and not on a button.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<bool>("backToComposer");
        for (const QString &opener : {QStringLiteral("Sign in"), QStringLiteral("Create account"),
                                      QStringLiteral("New prompt")}) {
            QTest::newRow(qPrintable(opener + QStringLiteral(", mouse"))) << opener << false << false;
            QTest::newRow(qPrintable(opener + QStringLiteral(", keyboard"))) << opener << true << false;
        }
        QTest::newRow("Settings, mouse") << QStringLiteral("Settings") << false << false;
        // Ctrl+, while writing a message.
        QTest::newRow("Settings, keyboard") << QStringLiteral("Settings") << true << true;
    }

    // A sheet opens with the keyboard in its first field; closing it (or the
    // Settings window) gives the keyboard back to what opened it.
    void closingGivesTheKeysBack()
    {
        QFETCH(QString, opener);
        QFETCH(bool, byKeyboard);
        QFETCH(bool, backToComposer);

        QWidget *button = nullptr;
        // Both are functions because the sheet does not exist yet and may be gone after closing.
        // firstField reaches through the open sheet, so it is called only once opened() is
        // visible; for Settings it stays empty and the typing step is skipped.
        std::function<QWidget *()> opened;
        std::function<QWidget *()> firstField;
        if (opener == QLatin1String("Settings")) {
            // From the keyboard: Ctrl+, in the composer; with the mouse: the
            // button of a new chat's card that asks for a chat model (once
            // clicked, it has the keyboard).
            click(sidebar()->newChatRow());
            QTRY_COMPARE(selection()->section(), SidebarItem::chat);
            QTRY_VERIFY(chatView() && content()->chat()->messages().isEmpty());
            // In the keyboard case the composer itself stands in as the opener, which is why no
            // tabbing is done for it below.
            button = byKeyboard ? static_cast<QWidget *>(composer()) : chatView()->openSettingsButton();
            opened = [this]() -> QWidget * { return m_fixture->app->settingsWindow(); };
        } else if (opener == QLatin1String("New prompt")) {
            goTo(SidebarItem::prompts);
            auto *library = qobject_cast<PromptLibraryView *>(screen());
            QVERIFY(library);
            button = library->newPromptButton();
            opened = [library]() -> QWidget * { return library->editor(); };
            firstField = [library]() -> QWidget * { return library->editor()->titleField(); };
        } else {
            goTo(SidebarItem::community);
            auto *hub = qobject_cast<CommunityView *>(screen());
            QVERIFY(hub);
            const bool signIn = opener == QLatin1String("Sign in");
            button = signIn ? hub->signInButton() : hub->createAccountButton();
            QTRY_VERIFY(button->isVisible() && button->isEnabled());
            opened = [hub]() -> QWidget * { return hub->accountSheet(); };
            firstField = [hub, signIn]() -> QWidget * {
                return signIn ? hub->accountSheet()->emailField() : hub->accountSheet()->displayNameField();
            };
        }
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());

        if (byKeyboard) {
            if (button != composer())
                QVERIFY2(tabTo(button), qPrintable(describe(QApplication::focusWidget())));
            QTRY_COMPARE(QApplication::focusWidget(), button);
            if (opener == QLatin1String("Settings"))
                press(Qt::Key_Comma, Qt::ControlModifier);
            else
                press(Qt::Key_Return);
        } else {
            click(button);
        }
        QTRY_VERIFY(opened() && opened()->isVisible());
        QWidget *sheet = opened();
        QTRY_VERIFY(QApplication::activeWindow() == sheet);

        if (firstField) {
            QTRY_COMPARE(QApplication::focusWidget(), firstField());
            // Typing shows that real key presses land in the field, beyond the focus being
            // reported there.
            type(QStringLiteral("abc"));
            auto *line = qobject_cast<QLineEdit *>(firstField());
            QVERIFY(line);
            QCOMPARE(line->text(), QStringLiteral("abc"));
        }

        press(Qt::Key_Escape);
        // A sheet counts as closed whether its pointer is null or it is merely hidden.
        QTRY_VERIFY(!opened() || !opened()->isVisible());
        QTRY_VERIFY(QApplication::activeWindow() == window());
        QWidget *before = backToComposer ? static_cast<QWidget *>(composer()) : button;
        // The descriptions are compared first so that a failure names both widgets; the pointers
        // follow, since two widgets could share a description.
        QTRY_COMPARE(describe(QApplication::focusWidget()), describe(before));
        QCOMPARE(QApplication::focusWidget(), before);
        // The ring shows when the keyboard went there, not after a click.
        if (!backToComposer)
            QCOMPARE(hasKeyboardFocus(button), byKeyboard);
    }

    void settingsFooterComesLast_data()
    {
        QTest::addColumn<SettingsSection>("section");
        QTest::addColumn<bool>("mainWindow");
        // Eight sections, each in the Settings window and in the main window, make sixteen rows.
        for (SettingsSection section :
             {SettingsSection::chat, SettingsSection::flowModel, SettingsSection::contextModel,
              SettingsSection::trimmerModel, SettingsSection::systemPrompt, SettingsSection::embedding,
              SettingsSection::reranking, SettingsSection::advanced}) {
            const QString name = SettingsSections::title(section);
            QTest::newRow(qPrintable(name + QStringLiteral(", Settings window"))) << section << false;
            QTest::newRow(qPrintable(name + QStringLiteral(", main window"))) << section << true;
        }
    }

    // Walking back with Shift+Tab from the section's row round the whole
    // window: read forwards, the status strip's buttons come after every
    // control of the page, Test configuration before Apply & Restart.
    void settingsFooterComesLast()
    {
        QFETCH(SettingsSection, section);
        QFETCH(bool, mainWindow);

        SettingsView *view = nullptr;
        QWidget *row = nullptr;
        if (mainWindow) {
            if (selection()->section() != SidebarItem::settings)
                click(sidebar()->sectionRow(SidebarItem::settings));
            QTRY_COMPARE(selection()->section(), SidebarItem::settings);
            row = sidebar()->settingsSubRow(section);
            QTRY_VERIFY(row->isVisible());
            click(row);
            QTRY_COMPARE(selection()->settingsSection(), section);
            view = qobject_cast<SettingsView *>(screen());
        } else {
            // The rows alternate between the two windows, so the main window may still show the
            // settings page of the row before.
            goTo(SidebarItem::dashboard);
            press(Qt::Key_Comma, Qt::ControlModifier);
            SettingsWindow *settings = m_fixture->app->settingsWindow();
            QVERIFY(settings);
            QTRY_VERIFY(QApplication::activeWindow() == settings);
            row = settings->sectionRow(section);
            click(row);
            view = settings->view();
        }
        QVERIFY(view);
        QTRY_COMPARE(view->section(), section);
        // The row is both the start and the end of the walk below, so it must hold the focus
        // before the first Shift+Tab.
        QTRY_COMPARE(QApplication::focusWidget(), row);

        QList<QWidget *> backwards;
        // The limit ends the walk if the focus never comes back to the row. Stops outside the
        // settings view are passed over without being recorded.
        for (int i = 0; i < chainLimit; ++i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            QWidget *stop = QApplication::focusWidget();
            if (stop == row)
                break;
            if (stop && view->isAncestorOf(stop))
                backwards.append(stop);
        }
        // Tells a walk that came full circle from one that ran into the limit.
        QCOMPARE(QApplication::focusWidget(), row);
        // Recorded backwards, read forwards: Apply, Test, B, A becomes A, B, Test, Apply.
        QList<QWidget *> stops(backwards.crbegin(), backwards.crend());

        SettingsStatusStrip *strip = view->statusStrip();
        QStringList order;
        for (QWidget *stop : std::as_const(stops))
            order.append(describe(stop));
        // A hidden button cannot be a Tab stop, so only the visible ones are expected, Test before
        // Apply.
        QList<QWidget *> footer;
        for (QWidget *button : {static_cast<QWidget *>(strip->testButton()), static_cast<QWidget *>(strip->applyButton())}) {
            if (button->isVisible())
                footer.append(button);
        }
        // With an empty footer the comparison of the tail below would hold for any order.
        QVERIFY(!footer.isEmpty());
        QVERIFY2(stops.size() > footer.size(), qPrintable(order.join(u", ")));
        // With seven stops and two footer buttons, mid(5) gives the last two, which must be those
        // buttons in that order; the first five are then checked to lie in the page or the header.
        QVERIFY2(stops.mid(stops.size() - footer.size()) == footer, qPrintable(order.join(u", ")));
        for (QWidget *stop : stops.first(stops.size() - footer.size()))
            QVERIFY2(view->page()->isAncestorOf(stop) || view->header()->isAncestorOf(stop), qPrintable(describe(stop)));

        // Closes the Settings window so that the next row starts with the main window active.
        if (!mainWindow) {
            press(Qt::Key_Escape);
            QTRY_VERIFY(QApplication::activeWindow() == window());
        }
    }
};

STUDIO_TEST_MAIN(TestKeyboardFocus)
#include "tst_KeyboardFocus.moc"
