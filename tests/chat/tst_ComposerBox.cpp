/*
 * Drives a real composer box inside a shown window and checks that editor, buttons, placeholder
 * and chips agree with the shared composer state. Qt Test runs init() before each test slot to
 * start a fresh backend fixture, prompt library and state; the slot then calls build() once its
 * preconditions are set up. Tests act from both ends: mouse and key events must reach the state,
 * and direct calls on the state, chat or settings must show in the widgets. Changes passing
 * through the backend are polled with a timeout, while purely local ones are compared at once. The
 * box works on raw pointers into the fixtures, so teardown order matters.
 */
#include "chat/ChatFilesComposerView.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include "chat/ChatPromptPicker.h"

#include "ComposerFixture.h"
#include "PromptLibraryFixture.h"

#include "support/Screenshots.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

// The composer box on the offscreen platform, built against the stand-in:
// typing and sending, the send button's states, the placeholder, the model
// chip, the editor's height, the picker's place, and a screenshot.
class TestComposerBox : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ComposerFixture> f;
    std::unique_ptr<PromptLibraryFixture> prompts;
    std::unique_ptr<ComposerState> state;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout and replaced by each build(), so it must not be used
    // before that call.
    ComposerBox *box = nullptr;

    // Needs the state and prompt library from init(). Tests call it themselves, rather than init()
    // doing so, because several first have to add a prompt, choose a model or activate a chat. A
    // failed QVERIFY in here returns from this helper only, not from the calling test.
    void build()
    {
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, AppTheme::canvas());
        window->setPalette(palette);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(24, 24, 24, 24);
        box = new ComposerBox(state.get(), prompts->store(), window.get());
        layout->addWidget(box);
        layout->addStretch(1);
        window->resize(760, 320);
        window->show();
        window->activateWindow();
        // Qt gives keyboard focus only within the active window, so the hasFocus() checks in the
        // tests depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    void initTestCase()
    {
        PromptLibraryFixture::prepareApplication();
        AppFont::registerFonts();
        AppTheme::applyToApplication();
    }

    // The fixture has to be started before its client is handed on, and the state is built around
    // the fixture's chat and settings. The load is finished here so that no test begins halfway
    // through it.
    void init()
    {
        prompts = std::make_unique<PromptLibraryFixture>();
        f = std::make_unique<ComposerFixture>();
        QVERIFY(f->start());
        state = std::make_unique<ComposerState>(f->chat.get(), f->settings.get());
        state->setClient(f->client());
        QVERIFY(ComposerFixture::finished(f->chat->load(f->client())));
    }

    // Users go before what they use: the box in the window points at the state and the prompt
    // store, and the state at the fixture's chat and settings. Qt Test also runs this after a
    // failed test, so the next one starts clean.
    void cleanup()
    {
        window.reset();
        state.reset();
        f.reset();
        prompts.reset();
    }

    void typingAndReturnSendAMessage()
    {
        build();
        QTest::mouseClick(box->editor()->viewport(), Qt::LeftButton);
        QTRY_VERIFY(state->focused());
        QVERIFY(!box->sendButton()->isEnabled());
        QTest::keyClicks(box->editor(), QStringLiteral("Remember the shed key"));
        QCOMPARE(state->input(), QStringLiteral("Remember the shed key"));
        QVERIFY(box->sendButton()->isEnabled());
        QCOMPARE(box->sendButton()->mode(), ComposerSendButton::Mode::Send);
        QTest::keyClick(box->editor(), Qt::Key_Return);
        QCOMPARE(box->editor()->composerText(), QString());
        QCOMPARE(state->input(), QString());
        // Two messages are the sent one and its reply. Waiting for busy to drop as well matters,
        // since the reply may be listed before the turn has ended.
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->messages().size() == 2 && !f->chat->busy(), 10000);
        QCOMPARE(f->chat->messages().first().text, QStringLiteral("Remember the shed key"));
        // Return on an empty composer sends nothing. Reads the finished turn
        // started (the files bar, the chat list) may still arrive: only a send counts.
        f->backend.clearRequests();
        QTest::keyClick(box->editor(), Qt::Key_Return);
        // The pattern accepts "POST /chat" and "POST /chats" but not "POST /chat/files", because
        // the line must end right after the optional s.
        QCOMPARE(f->requestLines().filter(QRegularExpression(QStringLiteral("^POST /chats?$"))), QStringList());
    }

    void sendButtonFollowsTheTurn()
    {
        f->makeChat();
        // The state from init() was made around the old model, so it is remade around the new one
        // before build() passes it to the box.
        f->chat.reset(new ChatModel);
        state = std::make_unique<ComposerState>(f->chat.get(), f->settings.get());
        state->setClient(f->client());
        QVERIFY(ComposerFixture::finished(f->chat->load(f->client())));
        build();
        ComposerSendButton *button = box->sendButton();
        QCOMPARE(button->symbol(), QStringLiteral("arrow.up"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Send message"));
        QCOMPARE(button->toolTip(), QStringLiteral("Send"));

        // The flags are set by hand, so Stop mode is tested without a running turn. The
        // comparisons that follow do not wait, which requires the button to update within the
        // setter call.
        f->chat->setBusy(true);
        QCOMPARE(button->mode(), ComposerSendButton::Mode::Stop);
        QCOMPARE(button->symbol(), QStringLiteral("stop.fill"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Stop response"));
        QCOMPARE(button->toolTip(), QStringLiteral("Stop"));
        QVERIFY(button->isEnabled());
        f->chat->setStopping(true);
        QVERIFY(!button->isEnabled());
        // Both flags are cleared before the real send below, whose wait only ends once the chat is
        // no longer busy.
        f->chat->setStopping(false);
        f->chat->setBusy(false);

        state->setInput(QStringLiteral("first"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->messages().size() == 2 && !f->chat->busy(), 10000);
        // Editing needs the id of an existing message, hence the completed turn first. Entering
        // edit mode also puts that message's text back into the editor.
        state->beginEdit(f->chat->messages().first().id);
        QCOMPARE(button->mode(), ComposerSendButton::Mode::Edit);
        QCOMPARE(button->symbol(), QStringLiteral("arrow.triangle.2.circlepath"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Edit and regenerate"));
        QCOMPARE(button->toolTip(), QStringLiteral("Edit and regenerate"));
        QCOMPARE(box->editor()->composerText(), QStringLiteral("first"));

        // Preparing files disables it, as does a blank text.
        state->setPreparingFiles(true);
        QVERIFY(!button->isEnabled());
        state->setPreparingFiles(false);
        QVERIFY(button->isEnabled());
        // Two spaces are not empty, yet they must count as nothing to send.
        state->setInput(QStringLiteral("  "));
        QVERIFY(!button->isEnabled());
    }

    void placeholderAndHeight()
    {
        build();
        QLabel *placeholder = box->placeholder();
        // The placeholder needs both an empty input and an unfocused state. Focus is dropped
        // explicitly because showing the window may already have given it to the editor.
        state->setFocused(false);
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->text(), QStringLiteral("What can we work on today?"));
        state->setFocused(true);
        QVERIFY(!placeholder->isVisible());
        QTRY_VERIFY(box->editor()->hasFocus());
        // Focus goes to the editor; the box's outline follows the state.
        state->setFocused(false);
        QVERIFY(placeholder->isVisible());
        state->setInput(QStringLiteral("x"));
        QVERIFY(!placeholder->isVisible());
        state->setInput(QString());

        // One line gives 46 and three give 76, so each further line adds 15.
        QCOMPARE(box->editor()->height(), 46);
        state->setInput(QStringLiteral("one\ntwo\nthree"));
        QCOMPARE(box->editor()->height(), 76);
        QCOMPARE(box->editor()->composerText(), QStringLiteral("one\ntwo\nthree"));
        // Ten lines at 15 each would need 46 + 9 * 15 = 181; the expected 168 shows that growth
        // stops at a maximum height.
        state->setInput(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
        QCOMPARE(box->editor()->height(), 168);

        // While a message is edited the placeholder says so.
        state->setInput(QStringLiteral("hello"));
        state->send();
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->messages().size() == 2 && !f->chat->busy(), 10000);
        state->beginEdit(f->chat->messages().first().id);
        // Starting the edit filled the input with "hello", which would keep the placeholder
        // hidden.
        state->setInput(QString());
        state->setFocused(false);
        QCOMPARE(placeholder->text(), QStringLiteral("Edit your message"));
        QVERIFY(placeholder->isVisible());
    }

    void modelChip()
    {
        f->settings->setLlmModel(QString());
        build();
        QVERIFY(!box->modelChip()->isVisible());
        // The name has 40 characters, so the chip must shorten it to 30 while the tooltip keeps
        // all of it.
        const QString name = QStringLiteral("organisation/a-rather-long-model-name-q4");
        f->settings->setLlmModel(name);
        QVERIFY(box->modelChip()->isVisible());
        QCOMPARE(box->modelChip()->toolTip(), name);
        QCOMPARE(box->modelChip()->shownText(), ComposerState::modelChipText(name));
        QCOMPARE(box->modelChip()->shownText().size(), 30);
        // A name made only of whitespace counts as no model.
        f->settings->setLlmModel(QStringLiteral(" \n"));
        QVERIFY(!box->modelChip()->isVisible());
    }

    void pickedPromptTakesTheComposer()
    {
        prompts->add(QStringLiteral("Summary"), QStringLiteral("Summarise what is known."));
        build();
        auto *picker = qobject_cast<ChatPromptPicker *>(box->promptPicker());
        QVERIFY(picker);
        QCOMPARE(picker->parentWidget(), box);
        QTRY_VERIFY(picker->isVisible());
        QVERIFY(picker->geometry().left() > box->modelChip()->geometry().right());
        QVERIFY(picker->geometry().right() < box->sendButton()->geometry().left());

        state->setInput(QStringLiteral("first"));
        state->send();
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->messages().size() == 2 && !f->chat->busy(), 10000);
        state->beginEdit(f->chat->messages().first().id);
        // Leaves an edit under way, with changed text and no focus, so the checks after the pick
        // prove that it replaces the text, ends the edit and takes focus back.
        state->setInput(QStringLiteral("first, half edited"));
        state->setFocused(false);

        // The button sits near the window's right edge: the popup, centred
        // under it, is moved back inside the window.
        window->resize(760, 560);
        QTRY_COMPARE(window->height(), 560);
        QTest::mouseClick(picker, Qt::LeftButton);
        QVERIFY(picker->isPresented());
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        // Guards the test itself: centred under the button, the popup would pass the window's
        // right edge. Without this, the containment check below could succeed with no shifting at
        // all.
        QVERIFY(picker->mapToGlobal(QPoint(picker->width() / 2, 0)).x() + picker->popup()->width() / 2 > inside.right());
        // The clearance applies to the left and right sides only; above and below, the popup
        // merely has to stay within the window.
        const QMargins clear(PromptPickerPopup::windowMargin, 0, PromptPickerPopup::windowMargin, 0);
        QVERIFY2(inside.marginsRemoved(clear).contains(picker->popup()->geometry()),
                 qPrintable(QStringLiteral("the popup leaves the window: %1,%2 %3x%4 in %5,%6 %7x%8")
                                .arg(picker->popup()->x()).arg(picker->popup()->y()).arg(picker->popup()->width())
                                .arg(picker->popup()->height()).arg(inside.x()).arg(inside.y()).arg(inside.width())
                                .arg(inside.height())));
        if (Screenshots::enabled()) {
            // The popup is a window of its own: drawn over the composer's window where it stands.
            QPixmap shot = window->grab();
            QPainter painter(&shot);
            // The popup's geometry is in screen coordinates, so the window's origin is subtracted
            // to get its place in the grabbed picture.
            painter.drawPixmap(picker->popup()->geometry().topLeft() - inside.topLeft(), picker->popup()->grab());
            painter.end();
            QVERIFY(Screenshots::save(shot.toImage(), QStringLiteral("composer-prompt-picker-right-edge")));
        }
        QCOMPARE(picker->popup()->rows().size(), 1);
        QTest::mouseClick(picker->popup()->rows().first(), Qt::LeftButton);
        QVERIFY(!picker->isPresented());
        QCOMPARE(state->input(), QStringLiteral("Summarise what is known."));
        QCOMPARE(box->editor()->composerText(), QStringLiteral("Summarise what is known."));
        // The caret after the inserted prompt, ready to go on typing.
        QCOMPARE(box->editor()->textCursor().position(), int(QStringLiteral("Summarise what is known.").size()));
        // Had the edit stayed open, the next send would regenerate the old message instead of
        // sending the prompt as a new one.
        QVERIFY(!state->isEditing());
        QCOMPARE(box->sendButton()->mode(), ComposerSendButton::Mode::Send);
        QVERIFY(state->focused());
        QTRY_VERIFY(box->editor()->hasFocus());
    }

    void promptPickerPlaceTakesAnotherWidget()
    {
        build();
        // A QPointer turns null when its widget is destroyed. As the check follows the swap
        // directly, the box has to delete the old picker at once; deleteLater() would fail here.
        QPointer<QWidget> standard(box->promptPicker());
        auto *other = new CircleIconButton(QStringLiteral("text.quote"), QStringLiteral("Other"));
        box->setPromptPicker(other);
        QVERIFY(!standard);
        QCOMPARE(box->promptPicker(), other);
        QTRY_VERIFY(other->isVisible());
        QTRY_VERIFY(other->geometry().right() < box->sendButton()->geometry().left());
    }

    void filesBarSharesThePreparingFlag()
    {
        const QString chat = f->makeChat();
        f->chat->setActiveChatId(chat);
        build();
        // The bar's first load must be over before the delay is set up and the folder chosen, so
        // the flag seen below comes from the folder request.
        QTRY_VERIFY_WITH_TIMEOUT(!box->filesBar()->model()->loading(), 10000);
        QVERIFY(box->filesBar()->model()->client().has_value());
        // Holds the folder request open long enough for the checks made while files are being
        // prepared.
        QVERIFY(f->backend.setFaults(
            {StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/chat/files"), 0.3, 1)}));
        QTemporaryDir dir;
        box->filesBar()->model()->setFolder(dir.path(), chat);
        QVERIFY(state->preparingFiles());
        state->setInput(QStringLiteral("wait for the folder"));
        QVERIFY(!box->sendButton()->isEnabled());
        // A successful send empties the input, so text that is still there shows that Return was
        // refused, just like the disabled button.
        QTest::keyClick(box->editor(), Qt::Key_Return);
        QCOMPARE(state->input(), QStringLiteral("wait for the folder"));
        QVERIFY(ComposerFixture::waitUntil([&] { return !state->preparingFiles(); }));
        QVERIFY(box->sendButton()->isEnabled());
        QVERIFY(box->filesBar()->folderChip());
    }

    // The composer with a working folder, two attachments and the model chip,
    // saved as a PNG when VANTREL_SCREENSHOT_DIR names a folder.
    void screenshot()
    {
        if (!Screenshots::enabled())
            QSKIP("VANTREL_SCREENSHOT_DIR is not set");
        QTemporaryDir root;
        const QString project = root.filePath(QStringLiteral("garden-plans"));
        QVERIFY(QDir().mkdir(project));
        const QString chat = f->makeChat();
        // Posts straight to the backend, adding the chat id to a copy of each body, so the files
        // exist before any widget is built.
        const auto post = [&](const QJsonObject &body) {
            QJsonObject request = body;
            request.insert(QStringLiteral("chat_id"), chat);
            f->backend.call(QStringLiteral("POST"), QStringLiteral("/chat/files"), request);
        };
        post({{"action", "folder"}, {"path", project}, {"read_only", true}});
        post({{"action", "attach"}, {"name", "planting-schedule.md"}, {"content_base64", QString::fromLatin1(QByteArray("# Beds").toBase64())}});
        post({{"action", "attach"},
              {"name", "soil-report.txt"},
              {"content_base64", QString::fromLatin1(QByteArray(30000, 'x').toBase64())}});
        // Activated only after the posts, so the bar's first load already finds the folder and
        // both files.
        f->chat->setActiveChatId(chat);
        f->settings->setLlmModel(QStringLiteral("qwen2.5-14b-instruct-q4_k_m"));
        build();
        QTRY_VERIFY_WITH_TIMEOUT(!box->filesBar()->model()->loading(), 10000);
        // The folder is not counted here; it has a chip of its own.
        QCOMPARE(box->filesBar()->attachmentChips().size(), 2);
        state->setInput(QStringLiteral("Which beds get the tomatoes this year?"));
        window->resize(760, 280);
        // Lets pending layout and paint events run before the picture is taken.
        QTest::qWait(50);
        QVERIFY(Screenshots::save(window.get(), QStringLiteral("composer")));
        state->setInput(QString());
        // The state's flag and the real keyboard focus are both released, so the empty picture
        // shows the placeholder and no caret.
        state->setFocused(false);
        box->editor()->clearFocus();
        window->setFocus();
        QTest::qWait(50);
        QVERIFY(Screenshots::save(window.get(), QStringLiteral("composer-empty")));
    }
};

// Supplies main(), which creates the application and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestComposerBox)
#include "tst_ComposerBox.moc"
