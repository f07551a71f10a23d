#include "chat/ChatAttachmentFile.h"
#include "chat/ChatFilesBarModel.h"
#include "chat/ChatFilesComposerView.h"
#include "ui/UIComponents.h"

#include "ComposerFixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

// The chat files bar against the stand-in backend: loads, changes, stale
// replies, the file limits, and the bar's view.
class TestChatFilesBar : public QObject
{
    Q_OBJECT

private:
    // Hands in paths instead of opening a panel; can act while "open".
    class FakeChooser final : public ChatFileChooser
    {
    public:
        // An empty list stands for a cancelled file panel, as an empty `folder` does for a
        // cancelled folder panel.
        QStringList files;
        std::optional<QString> folder;
        std::function<void()> whileOpen;

        void chooseFiles(QWidget *, FilesChosen chosen) override
        {
            // Runs between the bar's call and the answer, so a test can change the active chat at
            // the moment a real panel would be up. The answer follows before this method returns,
            // unlike that of a real panel.
            if (whileOpen)
                whileOpen();
            chosen(files);
        }
        void chooseFolder(QWidget *, FolderChosen chosen) override
        {
            if (whileOpen)
                whileOpen();
            chosen(folder);
        }
    };

    // The bar is built on the raw pointer f->chat.get(), so the fixture must outlive it. Members
    // are destroyed in reverse order of declaration, which keeps that true even without cleanup().
    std::unique_ptr<ComposerFixture> f;
    std::unique_ptr<ChatFilesBarModel> bar;
    std::shared_ptr<FakeChooser> chooser;
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString &name) const { return dir->filePath(name); }

    QString makeFile(const QString &name, const QByteArray &content)
    {
        QFile file(path(name));
        // qFatal ends the program because QVERIFY cannot be used here: on failure it returns
        // without a value. Leaving the function closes the file, so the content is flushed before
        // a test hands the path to the bar.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(name));
        return file.fileName();
    }

    // A file of `size` bytes without writing them (a sparse file).
    QString makeSizedFile(const QString &name, qint64 size)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot size %s", qPrintable(name));
        return file.fileName();
    }

    static QString filesLine(const QString &chatId)
    {
        // Encodes the id with the client's own function, because the recorded query is compared in
        // its encoded form.
        return QStringLiteral("GET /chat/files?chat_id=") + APIClient::encodeQueryValue(chatId);
    }

    // A chat of the backend made active in the chat model, its files loaded.
    QString loadedChat()
    {
        const QString id = f->makeChat();
        // The chat is set before start(), so the first load already asks for this id and no chat
        // has to be adopted.
        f->chat->setActiveChatId(id);
        bar->start();
        waitIdle();
        return id;
    }

    bool waitIdle()
    {
        // Returns true at once if the bar is idle already, so it only waits for work that was
        // flagged before the call; attach() and a chat switch raise their flags before they
        // return. Gives false when the default timeout of waitUntil passes.
        return ComposerFixture::waitUntil([&] { return !bar->working() && !bar->loading(); });
    }

    QStringList titles() const
    {
        QStringList list;
        for (const JSONValue &record : bar->files())
            list.append(ChatFilesBarModel::attachmentTitle(record));
        return list;
    }

    QJsonObject backendFiles(const QString &chatId)
    {
        // Asks the backend directly, so the answer shows what it holds whatever the bar displays.
        // The id goes in unencoded, which suits the ids made by makeChat() that the tests pass.
        return f->backend.call(QStringLiteral("GET"), QStringLiteral("/chat/files?chat_id=") + chatId);
    }

    void backendAttach(const QString &chatId, const QString &name, const QByteArray &content)
    {
        // Goes past the bar, which learns of the file only with its next read. Tests use this to
        // tell a list that was really read again from one the bar merely kept.
        f->backend.call(QStringLiteral("POST"), QStringLiteral("/chat/files"),
                        QJsonObject{{"chat_id", chatId},
                                    {"action", "attach"},
                                    {"name", name},
                                    {"content_base64", QString::fromLatin1(content.toBase64())}});
    }

    void backendFolder(const QString &chatId, const QString &folder, bool readOnly)
    {
        f->backend.call(QStringLiteral("POST"), QStringLiteral("/chat/files"),
                        QJsonObject{{"chat_id", chatId}, {"action", "folder"}, {"path", folder}, {"read_only", readOnly}});
    }

    // Waits until a request line has been served (or recorded, for a delayed one).
    bool waitForRequest(const QString &line)
    {
        return ComposerFixture::waitUntil([&] { return f->requestLines().contains(line); });
    }

private slots:
    void init()
    {
        // Runs before each test and each data row. If the backend does not start, QVERIFY fails
        // here and Qt Test skips the test function, so the tests can rely on a running backend.
        f = std::make_unique<ComposerFixture>();
        QVERIFY(f->start());
        dir = std::make_unique<QTemporaryDir>();
        bar = std::make_unique<ChatFilesBarModel>(f->chat.get());
        chooser = std::make_shared<FakeChooser>();
        bar->setChooser(chooser);
        // The client is set but start() is left to the test, which can first choose the chat, set
        // faults or clear the request record.
        bar->setClient(f->client());
    }

    void cleanup()
    {
        // The bar goes first because it points into the fixture's chat model. It may already be
        // null, as in the tests that destroy it themselves; resetting it again does nothing.
        bar.reset();
        f.reset();
        dir.reset();
    }

    // ---- loads -----------------------------------------------------------------------------

    void loadReadsTheActiveChatsFilesAndClearsFirst()
    {
        const QString first = f->makeChat();
        backendAttach(first, QStringLiteral("notes.txt"), "hello");
        backendFolder(first, dir->path(), true);
        const QString second = f->makeChat();
        f->chat->setActiveChatId(first);
        f->backend.clearRequests();

        // A chat and a client are set but nothing has been loaded for them, so the bar counts as
        // loading even before start(). The single request checked below shows that choosing the
        // chat had not sent one yet.
        QVERIFY(bar->loading());
        QCOMPARE(bar->loadKey(), first + QLatin1Char(':') + f->backend.base().toString());
        bar->start();
        QVERIFY(waitIdle());
        QCOMPARE(titles(), QStringList{"notes.txt"});
        QCOMPARE(bar->folderPath(), std::optional<QString>(dir->path()));
        QVERIFY(bar->folderReadOnly());
        QCOMPARE(bar->error(), std::nullopt);
        QCOMPARE(f->requestLines(), QStringList{filesLine(first)});

        // Another chat: the lists empty at once, then that chat's files.
        const qint64 version = bar->requestVersion();
        // The checks up to the next waitIdle() run without the event loop turning, so they prove
        // that the switch itself empties the lists and raises the version by one, before any reply
        // can arrive.
        f->chat->setActiveChatId(second);
        QVERIFY(bar->files().isEmpty());
        QVERIFY(!bar->folder());
        QVERIFY(bar->loading());
        QCOMPARE(bar->requestVersion(), version + 1);
        QVERIFY(waitIdle());
        QVERIFY(bar->files().isEmpty());
        QCOMPARE(f->requestLines(), (QStringList{filesLine(first), filesLine(second)}));
    }

    void queryIdIsOneEncodedValue()
    {
        // Holds the characters that would break a query: a bare & would begin a second parameter
        // named x, and + may be read as a space. Encoded, & becomes %26, = becomes %3D, + becomes
        // %2B and the space %20.
        f->chat->setActiveChatId(QStringLiteral("a&x=1+b=c d"));
        f->backend.clearRequests();
        bar->start();
        QVERIFY(waitIdle());
        QCOMPARE(f->requestLines(), QStringList{"GET /chat/files?chat_id=a%26x%3D1%2Bb%3Dc%20d"});
        // The backend read the whole id: it names it in its refusal, which shows.
        QCOMPARE(bar->error(), std::optional<QString>(QStringLiteral("Chat not found: a&x=1+b=c d")));
    }

    void withoutAChatTheBackendsChatIsAdopted()
    {
        // Loading the chat list leaves no chat active, so the bar has no id to ask for and must
        // take the one the backend names.
        QVERIFY(ComposerFixture::finished(f->chat->load(f->client())));
        QVERIFY(!f->chat->activeChatId());
        f->backend.clearRequests();
        bar->start();
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->activeChatId().has_value(), 10000);
        const QString adopted = *f->chat->activeChatId();
        // Waited for separately from the id, since the chat list is filled by a request of its
        // own. Only the first request's place is checked further down; for the others it is enough
        // that they were made.
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->chats().size() == 1, 10000);
        QCOMPARE(f->chat->chats().first().id, adopted);
        QVERIFY(waitIdle());
        const QStringList lines = f->requestLines();
        QCOMPARE(lines.first(), QStringLiteral("GET /chat/files"));
        QVERIFY(lines.contains(QStringLiteral("POST /chats/select")));
        QVERIFY(lines.contains(QStringLiteral("GET /chats")));
        QVERIFY(lines.contains(filesLine(adopted)));
        QCOMPARE(f->bodies(QStringLiteral("POST"), QStringLiteral("/chats/select")),
                 QStringList{QStringLiteral(R"({"id":"%1"})").arg(adopted)});
        // The next load asks for that chat by id.
        f->backend.clearRequests();
        // Taking the client away and giving it back changes the load key twice, which forces a new
        // load for the same chat.
        bar->setClient(std::nullopt);
        bar->setClient(f->client());
        QVERIFY(waitIdle());
        QCOMPARE(f->requestLines(), QStringList{filesLine(adopted)});
    }

    void noClientStopsTheSpinnerAndKeepsTheLists()
    {
        const QString chat = f->makeChat();
        backendAttach(chat, QStringLiteral("kept.txt"), "x");
        f->chat->setActiveChatId(chat);
        bar->start();
        QVERIFY(waitIdle());
        bar->setClient(std::nullopt); // the key changes: a load without a client
        // Checked without waiting: with no client there is no reply to wait for, so the load has
        // to end by itself. Unlike a chat switch, it leaves the file list as it was.
        QVERIFY(!bar->loading());
        QCOMPARE(titles(), QStringList{"kept.txt"});
    }

    // ---- the file limits ---------------------------------------------------------------------

    void tenMegabytesAreSentOneMoreIsRefusedUnread()
    {
        const QString chat = loadedChat();
        // The two sizes lie on either side of the boundary: exactly sizeLimit bytes is accepted,
        // sizeLimit + 1 is refused.
        const QString exact = makeSizedFile(QStringLiteral("exact.bin"), ChatAttachmentFile::sizeLimit);
        const QString over = makeSizedFile(QStringLiteral("over.bin"), ChatAttachmentFile::sizeLimit + 1);
        // With access and modification time both set far back, a read shows up as a newer access
        // time, even on mounts that update it only when it is not later than the modification
        // time.
        const QDateTime old = QDateTime::fromSecsSinceEpoch(946684800); // 2000-01-01
        for (const QString &file : {exact, over}) {
            QFile handle(file);
            // setFileTime() works only on an open file, hence the handle. The access time is set
            // last, so nothing done to the file here moves it afterwards.
            QVERIFY(handle.open(QIODevice::ReadWrite));
            QVERIFY(handle.setFileTime(old, QFileDevice::FileModificationTime));
            QVERIFY(handle.setFileTime(old, QFileDevice::FileAccessTime));
        }

        bar->attach({exact}, chat);
        // The flag is up as soon as attach() returns, which is what makes the following waitIdle()
        // wait for the upload.
        QVERIFY(bar->working());
        QVERIFY(waitIdle());
        QCOMPARE(bar->error(), std::nullopt);
        QCOMPARE(bar->files().size(), 1);
        QCOMPARE(bar->files().first()[QStringLiteral("size")]->toInt(), ChatAttachmentFile::sizeLimit);
        // Sending the first file had to read it, so an access time still at the old value means
        // this file system does not record reads. The check on the refused file would then prove
        // nothing and is left out.
        const bool accessTimesKept = QFileInfo(exact).lastRead() != old;

        f->backend.clearRequests();
        bar->attach({over}, chat);
        QVERIFY(waitIdle());
        QCOMPARE(bar->error(), std::optional<QString>(QStringLiteral("Each attachment must be 10 MB or smaller.")));
        // The size is judged on this side: no upload request goes out, and the file attached
        // before stays in the list.
        QVERIFY(!f->requestLines().contains(QStringLiteral("POST /chat/files")));
        QCOMPARE(bar->files().size(), 1);
        if (accessTimesKept)
            QCOMPARE(QFileInfo(over).lastRead(), old); // never opened
    }

    void onlyRegularFilesAreRead_data()
    {
        // Each row runs between its own init() and cleanup(), so both kinds can use the same path
        // without colliding.
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
    }

    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, kind);
        const QString chat = loadedChat();
        const QString special = path(QStringLiteral("special"));
        // Neither kind has content to send: a FIFO without a writer would hold up whoever opens it
        // for reading, and a folder cannot be read as a file.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(special));
        f->backend.clearRequests();
        bar->attach({special}, chat);
        // Opening a FIFO would block its reader for ever; the refusal comes at once.
        QVERIFY(waitIdle());
        QCOMPARE(bar->error(), std::optional<QString>(QStringLiteral("Only regular files can be attached.")));
        QVERIFY(!f->requestLines().contains(QStringLiteral("POST /chat/files")));
    }

    void attachStopsAtTheFirstFailure()
    {
        const QString chat = loadedChat();
        const QString first = makeFile(QStringLiteral("first.txt"), "one");
        const QString big = makeSizedFile(QStringLiteral("big.bin"), ChatAttachmentFile::sizeLimit + 1);
        const QString third = makeFile(QStringLiteral("third.txt"), "three");
        f->backend.clearRequests();
        // Files are handled in the order given. What was attached before the failure stays
        // attached, and the error shown is that of the file that stopped the run.
        bar->attach({first, big, third}, chat);
        QVERIFY(waitIdle());
        QCOMPARE(titles(), QStringList{"first.txt"});
        QCOMPARE(bar->error(), std::optional<QString>(QStringLiteral("Each attachment must be 10 MB or smaller.")));
        // The first one's request, then the follow-up read; the third is never sent.
        QCOMPARE(f->requestLines(), (QStringList{"POST /chat/files", filesLine(chat)}));
        const QStringList bodies = f->bodies(QStringLiteral("POST"), QStringLiteral("/chat/files"));
        QCOMPARE(bodies.size(), 1);
        QVERIFY(bodies.first().contains(QStringLiteral(R"("name":"first.txt")")));
        // "b25l" is the base64 form of the three bytes of "one", so the body carries the content
        // and not just the name.
        QVERIFY(bodies.first().contains(QStringLiteral(R"("content_base64":"b25l")")));
        QCOMPARE(backendFiles(chat).value(QStringLiteral("attachments")).toArray().size(), 1);
    }

    void failedChangeShowsItsMessageAfterTheFollowUpRead()
    {
        const QString chat = loadedChat();
        // Put there behind the bar's back, so it can appear in the titles only if the bar reads
        // the list again after the failed change.
        backendAttach(chat, QStringLiteral("added elsewhere.txt"), "x");
        f->backend.clearRequests();
        bar->attach({path(QStringLiteral("missing.txt"))}, chat);
        QVERIFY(waitIdle());
        // The follow-up read brought what the backend holds now.
        QCOMPARE(titles(), QStringList{"added elsewhere.txt"});
        QVERIFY(bar->error().has_value());
        QVERIFY(bar->error()->contains(QStringLiteral("missing.txt")));
        // The missing file fails before anything is sent, leaving the follow-up read as the only
        // request. That read succeeds, yet the error must survive it.
        QCOMPARE(f->requestLines(), QStringList{filesLine(chat)});
    }

    // ---- stale replies and one change at a time ----------------------------------------------

    void replyDroppedAfterAChatSwitch()
    {
        const QString first = loadedChat();
        const QString second = f->makeChat();
        QVERIFY(f->backend.setFaults(
            {StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/chat/files"), 0.5, 1)}));
        f->backend.clearRequests();
        bar->attach({makeFile(QStringLiteral("late.txt"), "late")}, first);
        // The switch has to come while the change is under way. Without this wait it could happen
        // before the request was sent, and there would be no late reply to drop.
        QVERIFY(waitForRequest(QStringLiteral("POST /chat/files")));
        f->chat->setActiveChatId(second);
        QVERIFY(waitIdle());
        QTest::qWait(700); // past the delayed reply
        QVERIFY(bar->files().isEmpty());
        QCOMPARE(bar->error(), std::nullopt);
        QVERIFY(!bar->working());
        // No follow-up read was made, though the backend did attach it to the first chat.
        QCOMPARE(f->requestLines().count(filesLine(first)), 0);
        QCOMPARE(backendFiles(first).value(QStringLiteral("attachments")).toArray().size(), 1);
    }

    void replyDroppedAfterANewToken()
    {
        const QString chat = loadedChat();
        QVERIFY(f->backend.setFaults(
            {StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/chat/files"), 0.4, 1)}));
        f->backend.clearRequests();
        bar->attach({makeFile(QStringLiteral("late.txt"), "late")}, chat);
        QVERIFY(waitForRequest(QStringLiteral("POST /chat/files")));
        // The same address with another token: a restarted backend.
        bar->setClient(APIClient(f->backend.base(), StandInBackend::newToken()));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->working(), 10000);
        QVERIFY(bar->files().isEmpty());
        QCOMPARE(bar->error(), std::nullopt);
        QCOMPARE(f->requestLines(), QStringList{"POST /chat/files"});

        // A load's reply is dropped the same way, and the spinner still stops.
        bar->setClient(f->client());
        QVERIFY(f->backend.setFaults(
            {StandInBackend::delayFault(QStringLiteral("GET"), QStringLiteral("/chat/files"), 0.4, 1)}));
        const QString other = f->makeChat();
        f->chat->setActiveChatId(other);
        backendAttach(other, QStringLiteral("other.txt"), "x");
        QVERIFY(bar->loading());
        // The second token change arrives while the delayed load is pending. The reply must not
        // fill the list, but loading() must still fall, or the bar would stay blocked for this
        // chat.
        bar->setClient(APIClient(f->backend.base(), StandInBackend::newToken()));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->loading(), 10000);
        QVERIFY(bar->files().isEmpty());
    }

    void oneChangeAtATime()
    {
        bool shared = false;
        int raised = 0;
        // The flag lives outside the bar, which reads and sets it through these two functions.
        // `raised` counts only the settings to true, so a second change that slipped in would show
        // even after the flag was lowered.
        bar->setWorkingFlag({[&] { return shared; }, [&](bool value) {
                                 shared = value;
                                 raised += value ? 1 : 0;
                             }});
        const QString chat = loadedChat();
        // Gives removeFolder() and setReadOnly() a folder to act on, so that their silence below
        // comes from the running change and not from having nothing to do.
        backendFolder(chat, dir->path(), false);
        QVERIFY(f->backend.setFaults(
            {StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/chat/files"), 0.3, 1)}));
        f->backend.clearRequests();
        bar->attach({makeFile(QStringLiteral("a.txt"), "a")}, chat);
        // Raised before anything suspended.
        QVERIFY(shared);
        QCOMPARE(raised, 1);
        // Both calls are dropped, not queued: once the bar is idle the first POST is still the
        // only one, and the flag was raised just once.
        bar->removeFolder();
        bar->setReadOnly(true);
        QVERIFY(waitIdle());
        QVERIFY(!shared);
        QCOMPARE(raised, 1);
        QCOMPARE(f->requestLines(), QStringList{"POST /chat/files"});

        // Nothing during a turn, while loading, or without a chat.
        f->chat->setBusy(true);
        bar->removeFolder();
        f->chat->setBusy(false);
        f->chat->setActiveChatId(std::nullopt);
        bar->removeFolder();
        QVERIFY(waitIdle());
        // Still the POST of the first change: neither the call during the turn nor the one without
        // a chat added another.
        QCOMPARE(f->requestLines().count(QStringLiteral("POST /chat/files")), 1);
    }

    void aBarGoneMidChangeLowersTheSharedFlag()
    {
        bool shared = false;
        bar->setWorkingFlag({[&] { return shared; }, [&](bool value) { shared = value; }});
        const QString chat = loadedChat();
        QVERIFY(f->backend.setFaults(
            {StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/chat/files"), 0.3, 1)}));
        bar->attach({makeFile(QStringLiteral("a.txt"), "a")}, chat);
        QVERIFY(shared);
        bar.reset();
        // Checked straight after the reset, before any event runs, so it is the bar's destruction
        // that lowers the flag and not the reply. Anyone sharing the flag would otherwise stay
        // locked.
        QVERIFY(!shared);
        // The change's reply finds the bar gone and touches nothing.
        QTest::qWait(500);
        QVERIFY(!shared);
    }

    // ---- what is sent and shown -----------------------------------------------------------------

    void recordsAsReceivedAndSentBack()
    {
        const QString chat = f->makeChat();
        f->chat->setActiveChatId(chat);
        // Each record bends the expected shape. Only a real true counts as truncated, so "true"
        // and 1 add no suffix; a name that is not text, or an entry that is no object, gives the
        // title "File". The fourth has both a bad name and a real true, hence "File · partial
        // text".
        const QJsonArray attachments{
            QJsonObject{{"id", 7}, {"name", "seven.txt"}},
            QJsonObject{{"name", "no id.md"}, {"truncated", "true"}},
            QStringLiteral("not a record"),
            QJsonObject{{"id", QJsonObject{{"k", QJsonArray{1}}}}, {"name", 12}, {"truncated", true}},
            QJsonObject{{"id", "x"}, {"name", "one.txt"}, {"truncated", 1}},
        };
        const QJsonObject reply{{"attachments", attachments},
                                {"folder", QJsonObject{{"path", dir->path()}, {"read_only", "true"}}}};
        // The same reply also answers the read after each change, so the list keeps its order and
        // the indices below go on meaning the same records.
        QVERIFY(f->backend.setFaults({StandInBackend::replyFault(QStringLiteral("GET"), QStringLiteral("/chat/files"), reply)}));
        bar->start();
        QVERIFY(waitIdle());
        QCOMPARE(titles(), (QStringList{"seven.txt", "no id.md", "File", "File \u00B7 partial text", "one.txt"}));
        QCOMPARE(bar->folderPath(), std::optional<QString>(dir->path()));
        // The folder's read_only is the text "true", not a boolean, and so counts as writable.
        QVERIFY(!bar->folderReadOnly());

        f->backend.clearRequests();
        // An id goes back just as it came: 7 as a number, the object as an object, and null where
        // the record has no id or is no object.
        for (const qsizetype index : {0, 1, 2, 3}) {
            bar->detach(index);
            QVERIFY(waitIdle());
            QVERIFY(bar->error().has_value()); // the stand-in knows none of them
        }
        bar->setReadOnly(true);
        QVERIFY(waitIdle());
        bar->removeFolder();
        QVERIFY(waitIdle());
        const QString id = QStringLiteral(R"("chat_id":"%1")").arg(chat);
        // QJsonObject keeps its keys sorted, so the compact text is predictable: action,
        // attachment_id, chat_id for a detach and action, chat_id, path, read_only for a folder.
        // Changing the read-only state sends the path again with it; removing the folder sends a
        // null path and no read_only.
        QCOMPARE(f->bodies(QStringLiteral("POST"), QStringLiteral("/chat/files")),
                 (QStringList{
                     QStringLiteral(R"({"action":"detach","attachment_id":7,%1})").arg(id),
                     QStringLiteral(R"({"action":"detach","attachment_id":null,%1})").arg(id),
                     QStringLiteral(R"({"action":"detach","attachment_id":null,%1})").arg(id),
                     QStringLiteral(R"({"action":"detach","attachment_id":{"k":[1]},%1})").arg(id),
                     QStringLiteral(R"({"action":"folder",%1,"path":"%2","read_only":true})").arg(id, dir->path()),
                     QStringLiteral(R"({"action":"folder",%1,"path":null})").arg(id),
                 }));
    }

    void panelChoices()
    {
        const QString first = loadedChat();
        const QString second = f->makeChat();
        const QString file = makeFile(QStringLiteral("chosen.txt"), "chosen");
        chooser->files = {file};
        chooser->folder = dir->path();

        // A chat switch while the panel is up drops the choice.
        chooser->whileOpen = [&] { f->chat->setActiveChatId(second); };
        f->backend.clearRequests();
        bar->chooseFiles(nullptr);
        QVERIFY(waitIdle());
        f->chat->setActiveChatId(first);
        QVERIFY(waitIdle());
        bar->chooseFolder(nullptr);
        QVERIFY(waitIdle());
        QVERIFY(!f->requestLines().contains(QStringLiteral("POST /chat/files")));

        // Otherwise the files are attached and a chosen folder starts writable.
        chooser->whileOpen = nullptr;
        f->chat->setActiveChatId(first);
        QVERIFY(waitIdle());
        bar->chooseFiles(nullptr);
        QVERIFY(waitIdle());
        bar->chooseFolder(nullptr);
        QVERIFY(waitIdle());
        QCOMPARE(titles(), QStringList{"chosen.txt"});
        QCOMPARE(bar->folderPath(), std::optional<QString>(dir->path()));
        QVERIFY(!bar->folderReadOnly());
        // With sorted keys read_only comes last in the body, so checking the end is enough to see
        // that the folder was sent as writable.
        QVERIFY(f->bodies(QStringLiteral("POST"), QStringLiteral("/chat/files")).last().endsWith(R"("read_only":false})"));

        // Cancelled panels send nothing.
        chooser->files = {};
        chooser->folder.reset();
        f->backend.clearRequests();
        bar->chooseFiles(nullptr);
        bar->chooseFolder(nullptr);
        // No waiting is needed: the fake chooser answers within the call, so a change would
        // already have raised the flag.
        QVERIFY(!bar->working());
        QCOMPARE(f->requestLines(), QStringList());
    }

    // The desktop's panels run no event loop of their own: the bar (with the
    // whole workspace) can go while one is up, as when the backend stops. The
    // panel accepted afterwards must touch nothing of it.
    void panelAnsweredAfterTheBarIsGone_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("attach files") << false;
        QTest::newRow("working folder") << true;
    }

    void panelAnsweredAfterTheBarIsGone()
    {
        QFETCH(bool, folder);
        loadedChat();
        const QString file = makeFile(QStringLiteral("late.txt"), "late");
        // Replaces the fake with the chooser that opens real dialogs. The window is a local of the
        // test and not part of the bar, so the dialog found under it can outlive the bar.
        bar->setChooser(std::make_shared<DialogChatFileChooser>());
        QWidget window;
        window.show();
        if (folder)
            bar->chooseFolder(&window);
        else
            bar->chooseFiles(&window);
        QFileDialog *dialog = window.findChild<QFileDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog->labelText(QFileDialog::Accept),
                 folder ? QStringLiteral("Work here") : QStringLiteral("Attach"));

        f->backend.clearRequests();
        bar.reset();
        dialog->selectFile(folder ? dir->path() : file);
        // Becomes null when the dialog is deleted, which lets the test watch for that without
        // touching a dangling pointer.
        const QPointer<QFileDialog> panel(dialog);
        // done() is protected in QFileDialog but public in QDialog; the cast makes it callable,
        // and being virtual it still runs the file dialog's version.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // as the confirm button does
        QTRY_VERIFY(!panel); // it deletes itself once closed
        QCOMPARE(f->requestLines(), QStringList());
    }

    // ---- the view ------------------------------------------------------------------------------------

    void viewShowsChipsAndFollowsTheState()
    {
        const QString chat = f->makeChat();
        backendFolder(chat, dir->path(), false);
        backendAttach(chat, QStringLiteral("notes.txt"), "hello");
        // Long enough for the backend to keep only part of the text, which the chip's title then
        // has to tell.
        backendAttach(chat, QStringLiteral("long.txt"), QByteArray(20001, 'x'));
        f->chat->setActiveChatId(chat);

        // The view has a model of its own, separate from `bar`, so it needs its own client. As a
        // local it is destroyed before cleanup() removes the chat model it was given.
        ChatFilesComposerView view(f->chat.get());
        view.model()->setClient(f->client());
        view.resize(600, 120);
        // Creating the view and setting a client does not start the model; showing it does.
        QVERIFY(!view.model()->started());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.model()->started());
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->loading(), 10000);

        QVERIFY(view.controlsRow()->isEnabled());
        QVERIFY(!view.spinner()->isVisible());
        QVERIFY(view.chipsRow()->isVisible());
        QVERIFY(view.folderChip());
        QCOMPARE(view.folderChip()->title(), QFileInfo(dir->path()).fileName());
        QCOMPARE(view.folderChip()->toolTip(), dir->path());
        QCOMPARE(view.folderChip()->removeButton()->toolTip(), QStringLiteral("Remove working folder"));
        QVERIFY(!view.readOnlyBox()->isChecked());
        QCOMPARE(view.attachmentChips().size(), 2);
        QCOMPARE(view.attachmentChips().at(0)->title(), QStringLiteral("notes.txt"));
        QCOMPARE(view.attachmentChips().at(1)->title(), QStringLiteral("long.txt \u00B7 partial text"));
        QCOMPARE(view.attachmentChips().at(0)->removeButton()->accessibleName(), QStringLiteral("Remove attachment"));
        QVERIFY(!view.errorLabel()->isVisible());

        // The box shows the backend's value: it turns on when the reply says so.
        QTest::mouseClick(view.readOnlyBox(), Qt::LeftButton);
        // While the change is still running the box must not be checked yet. The second half of
        // the condition allows for a reply that has already arrived.
        QVERIFY(!view.readOnlyBox()->isChecked() || !view.model()->working());
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->working(), 10000);
        QVERIFY(view.readOnlyBox()->isChecked());

        QTest::mouseClick(view.attachmentChips().at(0)->removeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->working(), 10000);
        // The chips are fetched anew after each change and not kept in variables, since the view
        // may replace them when the list changes.
        QCOMPARE(view.attachmentChips().size(), 1);
        QCOMPARE(view.attachmentChips().at(0)->title(), QStringLiteral("long.txt \u00B7 partial text"));

        QTest::mouseClick(view.folderChip()->removeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->working(), 10000);
        QVERIFY(!view.folderChip());

        // A turn disables the controls and the chips.
        f->chat->setBusy(true);
        QVERIFY(!view.controlsRow()->isEnabled());
        QVERIFY(!view.chipsRow()->isEnabled());
        f->chat->setBusy(false);
        QVERIFY(view.controlsRow()->isEnabled());

        // A failure shows under the bar.
        view.model()->attach({path(QStringLiteral("gone.txt"))}, chat);
        // The spinner shows as soon as attach() returns, before the event loop has run.
        QVERIFY(view.spinner()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->working(), 10000);
        QVERIFY(view.errorLabel()->isVisible());
        QVERIFY(view.errorLabel()->text().contains(QStringLiteral("gone.txt")));

        // Without a chat or a backend nothing can be chosen.
        view.model()->setClient(std::nullopt);
        QVERIFY(!view.controlsRow()->isEnabled());
    }
};

// Creates the application object and runs the private slots as tests; the helpers above them are
// plain private methods and are not run. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestChatFilesBar)
#include "tst_ChatFilesBar.moc"
