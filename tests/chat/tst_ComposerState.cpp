/*
 * Runs a ComposerState together with a chat model and settings against a local test backend that
 * init() starts afresh for each test. Text goes in through setInput() or beginEdit(), send() hands
 * it to the chat model, and the tests then wait on the event loop for the turn, its failure or a
 * chat switch to come back and change input, edit and focus. Requests recorded by the backend show
 * what was really sent, and faults set on it produce errors and delays. Tests that send call
 * connectState() first, since without a client send() does nothing.
 */
#include "chat/ComposerState.h"

#include "ComposerFixture.h"

#include <QSignalSpy>
#include <QTest>

// The composer's state against the stand-in backend: sending, editing,
// refusals, prompts taken over and text handed back.
class TestComposerState : public QObject
{
    Q_OBJECT

private:
    // Owns the chat model and the settings that state points to, so it has to outlive state.
    std::unique_ptr<ComposerFixture> f;
    std::unique_ptr<ComposerState> state;

    // Loads the chat model from the backend and gives the state its client.
    void connectState()
    {
        // A failing QVERIFY in a helper returns from the helper alone by default; the calling test
        // is marked failed but carries on, here without a client set.
        QVERIFY(ComposerFixture::finished(f->chat->load(f->client())));
        state->setClient(f->client());
    }

    // One finished turn in the active chat, through the composer.
    void sendAndWait(const QString &text)
    {
        // Taken before sending, since a finished turn is recognised by two more messages: the
        // user's and the reply. The size test also comes first in the condition below, so
        // constLast() is not reached on an empty list.
        const qsizetype before = f->chat->messages().size();
        state->setInput(text);
        state->send();
        // The input is cleared at once, before the backend has answered.
        QCOMPARE(state->input(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->messages().size() == before + 2 && !f->chat->busy()
                                     && !f->chat->messages().constLast().pending,
                                 10000);
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const ChatMessage &message : f->chat->messages())
            texts.append(message.text);
        return texts;
    }

private slots:
    void init()
    {
        f = std::make_unique<ComposerFixture>();
        QVERIFY(f->start());
        // The state receives raw pointers into the fixture, which must therefore be started and
        // complete first.
        state = std::make_unique<ComposerState>(f->chat.get(), f->settings.get());
    }

    void cleanup()
    {
        // Goes first, while the chat model and settings it points to still exist.
        state.reset();
        f.reset();
    }

    // ---- against the stand-in --------------------------------------------------------

    void sendClearsTheInputAndRunsATurn()
    {
        connectState();
        QSignalSpy focus(state.get(), &ComposerState::focusedChanged);
        // The surrounding spaces are there to be dropped: the stored message is compared with the
        // trimmed text below.
        state->setInput(QStringLiteral("  What is stored about the garden?  "));
        QVERIFY(!state->sendDisabled());
        state->send();
        QCOMPARE(state->input(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->messages().size() == 2 && !f->chat->busy(), 10000);
        QCOMPARE(f->chat->messages().at(0).text, QStringLiteral("What is stored about the garden?"));
        QVERIFY(!f->chat->messages().at(1).text.isEmpty());
        QCOMPARE(focus.count(), 0); // a plain send leaves the focus alone
        // The chat was made by the turn, and the estimate follows the conversation.
        QVERIFY(f->chat->activeChatId().has_value());
        QVERIFY(state->estimatedContextTokens() > 0);
    }

    // Each row names one reason for send() to refuse. A refusal must cost the user nothing: the
    // typed text and the running edit both stay, and no request goes out.
    void refusedSendLeavesTextAndEdit_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("no model") << "model";
        QTest::newRow("no backend") << "client";
        QTest::newRow("turn running") << "busy";
        QTest::newRow("files being prepared") << "files";
        QTest::newRow("blank text") << "blank";
    }

    void refusedSendLeavesTextAndEdit()
    {
        QFETCH(QString, refusal);
        connectState();
        sendAndWait(QStringLiteral("first"));
        state->beginEdit(f->chat->messages().at(0).id);
        QVERIFY(state->isEditing());
        const QString text = refusal == QLatin1String("blank") ? QStringLiteral(" \n ") : QStringLiteral("changed");
        state->setInput(text);
        if (refusal == QLatin1String("model"))
            f->settings->setLlmModel(QStringLiteral("  "));
        else if (refusal == QLatin1String("client"))
            state->setClient(std::nullopt);
        else if (refusal == QLatin1String("busy"))
            f->chat->setBusy(true);
        else if (refusal == QLatin1String("files"))
            state->setPreparingFiles(true);
        // Two refusals do not show in the button. A missing client is not among the inputs of the
        // rule, and while busy the button stays enabled because it then stops the turn, so send()
        // has to check both for itself.
        QVERIFY(state->sendDisabled() || refusal == QLatin1String("client") || refusal == QLatin1String("busy"));
        f->backend.clearRequests();
        state->send();
        QCOMPARE(state->input(), text);
        QVERIFY(state->isEditing());
        // Lets the event loop run, so that a request sent by mistake would reach the backend
        // before the list is checked.
        QTest::qWait(50);
        QCOMPARE(f->requestLines(), QStringList());
        // The busy row raised this flag by hand with no turn behind it, so nothing else would
        // lower it.
        f->chat->setBusy(false);
    }

    void editRewindsAndRefocuses()
    {
        connectState();
        sendAndWait(QStringLiteral("first"));
        sendAndWait(QStringLiteral("second"));
        // After two turns the list is first, reply, second, reply; index 2 is the second user
        // message.
        state->beginEdit(f->chat->messages().at(2).id);
        QCOMPARE(state->input(), QStringLiteral("second"));
        QVERIFY(state->isEditing());
        QVERIFY(state->focused());
        // beginEdit() has already set the focus. Clearing it makes sure that the focus seen later
        // comes from sending the edit.
        state->setFocused(false);
        state->setInput(QStringLiteral("second, edited"));
        f->backend.clearRequests();
        state->send();
        QVERIFY(!state->isEditing());
        QCOMPARE(state->input(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(state->focused(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f->chat->busy() && f->chat->messages().size() == 4, 10000);
        // Rewinding to index 2 drops the old message and its reply, and the new turn adds two, so
        // the list ends at four again.
        QCOMPARE(f->bodies(QStringLiteral("POST"), QStringLiteral("/chats/rewind")),
                 QStringList{QStringLiteral(R"({"message_index":2})")});
        // The reply at index 1 is compared with itself, as its wording does not matter; the two
        // user texts are what is checked.
        QCOMPARE(messageTexts().mid(0, 3), (QStringList{"first", messageTexts().at(1), "second, edited"}));
    }

    void editFollowsItsMessageThroughAReload()
    {
        connectState();
        sendAndWait(QStringLiteral("first"));
        const QString chatId = *f->chat->activeChatId();
        state->beginEdit(f->chat->messages().at(0).id);
        // Deleting another chat reloads this one: fresh message ids, same position.
        const QString other = f->makeChat();
        // Goes straight to the backend, past the chat model, which therefore sees no chat switch
        // that would end the edit.
        f->backend.call(QStringLiteral("POST"), QStringLiteral("/chats/select"), QJsonObject{{"id", chatId}});
        QVERIFY(ComposerFixture::finished(f->chat->deleteChat(other, f->client())));
        QCOMPARE(f->chat->activeChatId(), std::optional<QString>(chatId));
        QVERIFY(state->isEditing());
        // The edit has taken over the new id of the message at its position. With the old id it
        // would point to a message that is no longer in the list.
        QCOMPARE(state->editing()->messageId, f->chat->messages().at(0).id);
        state->setInput(QStringLiteral("first, edited"));
        f->backend.clearRequests();
        state->send();
        // The rewind request shows that the edit was still in force when sent. Waiting for the
        // turn as well keeps cleanup() from cutting into it.
        QTRY_VERIFY_WITH_TIMEOUT(!f->bodies(QStringLiteral("POST"), QStringLiteral("/chats/rewind")).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f->chat->busy(), 10000);
    }

    // The rewind request's body carries a message index but no chat, so an edit that survived the
    // switch could cut the wrong conversation. The switch therefore drops the edit and its
    // half-written text, and focuses the empty composer.
    void chatSwitchEndsTheEditAndRewindsNothing()
    {
        connectState();
        const QString first = f->makeChat();
        QVERIFY(ComposerFixture::finished(f->chat->selectChat(first, f->client())));
        sendAndWait(QStringLiteral("in the first chat"));
        const QString second = f->makeChat();
        state->beginEdit(f->chat->messages().at(0).id);
        QVERIFY(state->isEditing());
        state->setInput(QStringLiteral("half-edited"));
        state->setFocused(false);

        QVERIFY(ComposerFixture::finished(f->chat->selectChat(second, f->client())));
        QVERIFY(!state->isEditing());
        QCOMPARE(state->input(), QString());
        QVERIFY(state->focused());

        f->backend.clearRequests();
        sendAndWait(QStringLiteral("in the second chat"));
        QVERIFY(!f->requestLines().contains(QStringLiteral("POST /chats/rewind")));
        QCOMPARE(messageTexts().at(0), QStringLiteral("in the second chat"));
        // The first chat kept its conversation.
        const QJsonObject session = f->backend.call(QStringLiteral("GET"), QStringLiteral("/chats/") + first);
        QCOMPARE(session.value(QStringLiteral("messages")).toArray().size(), 2);
    }

    void failedNewChatPutsTheTextBack()
    {
        connectState();
        QVERIFY(!f->chat->activeChatId());
        // With no active chat, sending has to create one first, and that is the request made to
        // fail.
        QVERIFY(f->backend.setFaults(
            {StandInBackend::failureFault(QStringLiteral("POST"), QStringLiteral("/chats"), 500, "No room")}));
        state->setInput(QStringLiteral("keep me"));
        state->send();
        QCOMPARE(state->input(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(state->input(), QStringLiteral("keep me"), 10000);
        QCOMPARE(f->chat->errorMessage(), std::optional<QString>(QStringLiteral("No room")));
        QVERIFY(!f->chat->busy());
    }

    void returnedTextDoesNotOverwriteNewTyping()
    {
        connectState();
        QJsonObject slowFailure =
            StandInBackend::failureFault(QStringLiteral("POST"), QStringLiteral("/chats"), 500, "No room");
        // The delay leaves time for new text to be in place before the failure arrives. The old
        // text is put back only into an empty composer, so here it is not restored.
        slowFailure.insert(QStringLiteral("delay"), 0.3);
        QVERIFY(f->backend.setFaults({slowFailure}));
        state->setInput(QStringLiteral("first try"));
        state->send();
        state->setInput(QStringLiteral("typed meanwhile"));
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->errorMessage().has_value(), 10000);
        QCOMPARE(state->input(), QStringLiteral("typed meanwhile"));
    }

    void pickedPromptReplacesTheTextAndEndsTheEdit()
    {
        connectState();
        sendAndWait(QStringLiteral("first"));
        state->beginEdit(f->chat->messages().at(0).id);
        state->setFocused(false);
        state->takePrompt(QStringLiteral("Summarise what you know."));
        QCOMPARE(state->input(), QStringLiteral("Summarise what you know."));
        QVERIFY(!state->isEditing());
        QVERIFY(state->focused());
    }

    void cancelEndsTheEdit()
    {
        connectState();
        sendAndWait(QStringLiteral("first"));
        // Index 1 is the reply. Asking to edit it is ignored and leaves the input empty.
        state->beginEdit(f->chat->messages().at(1).id); // an assistant message: no edit
        QVERIFY(!state->isEditing());
        QCOMPARE(state->input(), QString());
        state->beginEdit(f->chat->messages().at(0).id);
        QVERIFY(state->isEditing());
        state->cancelEdit();
        QVERIFY(!state->isEditing());
        QCOMPARE(state->input(), QString());
        QVERIFY(state->focused());
    }

    // Needs no client: the estimate comes from the input, the settings and the still empty
    // conversation.
    void estimateFollowsTheStateAndTheSettings()
    {
        QSignalSpy changes(state.get(), &ComposerState::estimateChanged);
        QCOMPARE(state->estimatedContextTokens(), 0);
        f->settings->setSystemPrompt(QStringLiteral("You help."));
        state->setInput(QStringLiteral("a"));
        QCOMPARE(state->estimatedContextTokens(), 3);
        f->settings->setLlmContextTokens(1);
        QCOMPARE(state->contextLimit(), 512);
        state->setInput(QString(4000, QLatin1Char('x')));
        QCOMPARE(state->estimatedContextTokens(), 512);
        // The signal marks a changed figure, not each change of input or settings. The estimate
        // goes from 0 to 3 and from 3 to 512; setting the prompt with nothing typed and lowering
        // the limit leave it as it was.
        QCOMPARE(changes.count(), 2);
    }

    void stopDisablesTheButtonWhileItIsOut()
    {
        // The environment is passed when the backend starts, so the one from init() is stopped and
        // started again with slower chat replies. That keeps the turn running long enough to be
        // stopped.
        f->backend.stop();
        StandInBackend::Options options;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), QStringLiteral("0.2"));
        QVERIFY(f->backend.start(options));
        f->makeChat();
        connectState();
        state->setInput(QStringLiteral("tell me a long story"));
        state->send();
        QVERIFY(f->chat->busy());
        QVERIFY(!state->sendDisabled());
        // Holding back the answer to the stop request keeps the stopping state up long enough to
        // be seen.
        QVERIFY(f->backend.setFaults({StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/chat/stop"), 0.3)}));
        state->stop();
        QVERIFY(state->sendDisabled());
        QTRY_VERIFY_WITH_TIMEOUT(!f->chat->busy(), 10000);
        // Waited for separately, because the end of the turn and the answer to the stop request
        // can arrive at different times.
        QTRY_VERIFY_WITH_TIMEOUT(!f->chat->stopping(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestComposerState)
#include "tst_ComposerState.moc"
