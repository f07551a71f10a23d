// An install cut short by the backend's death, against the stand-in: what
// the workspace holds once a backend is back, what the hub is told, the
// journal, and installing the same package again. A journal belongs to the
// data folder it was written on (symlinks resolved) and blocks nothing on
// another, and to the ledger holding it while an install runs; an item counts
// as removed only on its own not-found answer; the hub's notice waits on disk
// until a hub has shown it.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityStore.h"
#include "community/PackFixtures.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "support/StandInBackend.h"
#include "support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets Kind be a QTest column and be read with QFETCH in the tests of single removals. The macro
// must stand outside a namespace.
Q_DECLARE_METATYPE(CommunityPackageInstaller::CreatedResource::Kind)

namespace {

const QString stack = QStringLiteral("recovery");
// The package adds one Knowledge record to the forty Flows, so an install has 41 items.
constexpr int flowCount = 40;
constexpr int heldFlow = 11; // the backend dies while this Flow's save is held

QJsonObject tool(StandInBackend &backend, const QString &name, const QJsonObject &arguments)
{
    return backend.call(QStringLiteral("POST"), QStringLiteral("/tool"),
                        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
}

// The stack's memories and Flows, as the backend lists them.
std::pair<qsizetype, qsizetype> workspace(StandInBackend &backend)
{
    const QJsonArray memories = tool(backend, QStringLiteral("get_episodes"),
                                     {{QStringLiteral("group_ids"), QJsonArray{stack}}})[QStringLiteral("episodes")]
                                    .toArray();
    // Disabled Flows are asked for too, so a Flow saved as disabled still counts.
    const QJsonArray flows = tool(backend, QStringLiteral("list_flows"),
                                  {{QStringLiteral("group_id"), stack}, {QStringLiteral("include_disabled"), true}})
                                 [QStringLiteral("flows")]
                                     .toArray();
    return {memories.size(), flows.size()};
}

// The Flow save after `skip` others is held for `seconds` before it is answered.
bool holdFlowSave(StandInBackend &backend, int skip, int seconds)
{
    // The fault applies to save_flow calls alone, lets the first `skip` of them through and then
    // holds a single one. Skipping 10 therefore holds the eleventh Flow's save.
    return backend.setFaults({QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                          {QStringLiteral("path"), QStringLiteral("/tool")},
                                          {QStringLiteral("tool"), QStringLiteral("save_flow")},
                                          {QStringLiteral("skip"), skip},
                                          {QStringLiteral("times"), 1},
                                          {QStringLiteral("delay"), seconds}}});
}

// Counts the Flow saves that have reached the backend. A held save counts before it is answered,
// which is how the tests know that it is in flight and the moment to act has come.
int savedFlowRequests(StandInBackend &backend)
{
    return int(backend.requestLines().count(QStringLiteral("POST /tool save_flow")));
}

APIClient clientOf(const StandInBackend &backend)
{
    return APIClient(backend.base(), backend.token());
}

// What the test can see of an install running in the background. It is shared with the coroutine,
// so it stays alive as long as either side needs it.
struct Running
{
    bool finished = false;
    std::exception_ptr error;
};

// Starts an install without waiting for it, so the test can interfere halfway. QCoro tasks begin
// at once and run on when the returned task is dropped. An exception is stored, as nobody awaits
// this coroutine.
QCoro::Task<> follow(QCoro::Task<> task, std::shared_ptr<Running> running)
{
    try {
        co_await task;
    } catch (...) {
        running->error = std::current_exception();
    }
    // Set last, so once the test sees finished, the error is already in place.
    running->finished = true;
}

// An empty text means no error. Another exception type gives a placeholder, so it cannot pass for
// success or for an expected message.
QString messageOf(const std::exception_ptr &error)
{
    if (const std::optional<AppError> e = AsyncTest::errorAs<AppError>(error))
        return e->message();
    return error ? QStringLiteral("<not an AppError>") : QString();
}

// A community configuration for stores that import nothing but local package files; no hub has to
// be running for these tests.
CommunityBackendConfiguration nowhere()
{
    return CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                         QStringLiteral("https://vantrel.studio/")};
}

// A memory and a Flow in the stack, as an install would have made them.
QList<CommunityPackageInstaller::CreatedResource> madeByAnInstall(StandInBackend &backend)
{
    using Created = CommunityPackageInstaller::CreatedResource;
    // The memory is made before the Flow, the order an install uses. If a call fails, the missing
    // member turns into an empty id, which the caller can check.
    const QString episode = tool(backend, QStringLiteral("add_memory"),
                                 {{QStringLiteral("content"), QStringLiteral("Left behind.")},
                                  {QStringLiteral("name"), QStringLiteral("Kit \u2014 Knowledge 1")},
                                  {QStringLiteral("group_id"), stack}})[QStringLiteral("episode_id")]
                                .toString();
    const QString flow = tool(backend, QStringLiteral("save_flow"),
                              {{QStringLiteral("name"), QStringLiteral("Review")},
                               {QStringLiteral("purpose"), QStringLiteral("Check.")},
                               {QStringLiteral("procedure"), QStringLiteral("Read.")},
                               {QStringLiteral("group_id"), stack}})[QStringLiteral("flow_id")]
                             .toString();
    return {{Created::Kind::Memory, episode, QStringLiteral("Kit \u2014 Knowledge 1")},
            {Created::Kind::Flow, flow, QStringLiteral("Review")}};
}

} // namespace

// The tests share m_temp for package files and folder names, while each test that writes ledger
// files makes its own support folder. History, journals and notices therefore do not leak from one
// test to the next.
class TestCommunityInstallRecovery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

    // A package file in the temporary folder; empty when it cannot be written.
    QString packFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_temp.filePath(name);
        QFile file(path);
        // The byte count is compared to catch a short write. Closing happens when the QFile goes
        // out of scope, so the data is flushed before the caller opens the path.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // On Unix, temporary files made from here on land inside m_temp and go away with it. It is
        // set before the first test creates its own folders or starts a backend.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    // Follows one interrupted install to its end: the backend dies, the install fails and keeps
    // its journal, a restarted backend triggers the removal, and the same package then installs
    // whole. The steps depend on each other and on this order.
    void backendKilledMidInstall()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        // The eleventh Flow's save waits long enough for the backend to be killed.
        QVERIFY(holdFlowSave(backend, heldFlow - 1, 30));

        QTemporaryDir support;
        QVERIFY(support.isValid());
        // Declared before the store, which holds a pointer to it, so the ledger is destroyed after
        // the store.
        CommunityInstallLedger ledger(support.filePath(QStringLiteral("Community/installed-packages.json")));
        ledger.setBackendClient(clientOf(backend));
        CommunityStore store(nullptr,
                             CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                                           QStringLiteral("https://vantrel.studio/")},
                             &ledger);
        const QString path = packFile(QStringLiteral("Recovery Kit.pack"), PackFixtures::knowledgeAndFlows(flowCount));
        QVERIFY(!path.isEmpty());

        auto running = std::make_shared<Running>();
        // The install advances whenever the QTRY macros below run the event loop.
        follow(store.importLocalPackage(path, clientOf(backend), stack), running);
        // The 11 counts the memory and the first ten Flows, which is why it stands beside "Flow
        // 10". The eleventh Flow is the one being held.
        QTRY_COMPARE_WITH_TIMEOUT(ledger.installProgressMessage(),
                                  std::optional(QStringLiteral("Installing 11 of 41: Flow: Flow 10")), 30000);
        // Waits until the eleventh save has arrived; killing the backend sooner would cut the
        // install at another item.
        QTRY_COMPARE_WITH_TIMEOUT(savedFlowRequests(backend), heldFlow, 10000);
        // One memory and ten answered Flows. The held Flow is not in the journal, since no answer
        // has given it an id.
        QCOMPARE(ledger.readJournal(ledger.dataFolder())->items.size(), 11);

        backend.kill();
        ledger.setBackendClient(std::nullopt); // as the backend manager does when its child ends
        // The install must end by itself once the connection is lost: its attempt to remove what
        // it made fails as well, and the error then lists the leftovers.
        QTRY_VERIFY_WITH_TIMEOUT(running->finished, 20000);

        // The hub names what may remain, by kind and title.
        QStringList remaining{QStringLiteral("Knowledge \u201CRecovery Kit \u2014 Knowledge 1\u201D")};
        // Runs from 1 to 10, so with the memory there are eleven names, in the order they were
        // created.
        for (int i = 1; i < heldFlow; ++i)
            remaining << QStringLiteral("Flow \u201CFlow ") + QString::number(i) + QStringLiteral("\u201D");
        const QString leftover = QStringLiteral("Connection closed. These items could not be removed and may remain in the "
                                                "workspace: ")
                                 + remaining.join(QStringLiteral(", ")) + QLatin1Char('.');
        QCOMPARE(messageOf(running->error), leftover);
        // The stored notice is the error's text and one more sentence that promises the later
        // removal; the error itself does not carry that sentence.
        QCOMPARE(*ledger.notice(),
                 leftover + QStringLiteral(" Vantrel Studio removes what it can once the backend is running again."));
        QCOMPARE(store.bannerMessage(), ledger.notice());
        // Nothing could be removed, so the journal still names the eleven items. The history stays
        // empty, because a package cut short does not count as installed.
        QCOMPARE(ledger.readJournal(ledger.dataFolder())->items.size(), 11);
        QCOMPARE(ledger.installedPackages().size(), 0);

        // Back on the same data: the journal's items go, newest first.
        QVERIFY2(backend.restart(), qPrintable(backend.errorString()));
        // The killed backend did not keep the held save: ten Flows are there, not eleven, so the
        // journal names everything the install left.
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, heldFlow - 1)));
        // Clears the log after the listing calls of workspace(), so that what follows holds the
        // removals alone.
        QVERIFY(backend.clearRequests());
        // Handing over a client starts the recovery at once; the next line sees it before the
        // event loop has run.
        ledger.setBackendClient(clientOf(backend));
        QVERIFY(ledger.isRecovering());
        QTRY_VERIFY_WITH_TIMEOUT(!ledger.isRecovering(), 20000);
        // Taken before workspace() is called again, which would add its own requests to the list.
        const QStringList removals = backend.requestLines();
        QVERIFY(!QFile::exists(ledger.journalPath(ledger.dataFolder())));
        // The notice names the items in the order of creation, although they are removed in the
        // opposite order.
        QCOMPARE(*ledger.notice(), QStringLiteral("The install of Recovery Kit into workspace recovery was interrupted. "
                                                  "Removed: ")
                                       + remaining.join(QStringLiteral(", ")) + QLatin1Char('.'));
        QCOMPARE(store.bannerMessage(), ledger.notice());
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(0, 0)));
        // Ten Flows and one memory make eleven requests. The first deletes a Flow and the last
        // deletes the memory, which was made first.
        QCOMPARE(removals.size(), heldFlow);
        QCOMPARE(removals.first(), QStringLiteral("POST /tool delete_flow"));
        QCOMPARE(removals.last(), QStringLiteral("POST /tool delete_episode"));

        // The same package installs once, from a clean workspace.
        const auto again = AsyncTest::settle(store.importLocalPackage(path, clientOf(backend), stack), 60000);
        QVERIFY2(again.finished && !again.failed(), qPrintable(messageOf(again.error)));
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, flowCount)));
        QCOMPARE(ledger.installedPackages().size(), 1);
        QVERIFY(!QFile::exists(ledger.journalPath(ledger.dataFolder())));
        // The result of the import takes the place of the recovery notice in the banner.
        QCOMPARE(*store.bannerMessage(),
                 QStringLiteral("Imported Recovery Kit to workspace recovery: 1 Knowledge records, 40 Flows."));
        // Once the history holds the package, the same file for the same workspace is refused
        // before anything is saved, as the unchanged counts show.
        const auto third = AsyncTest::settle(store.importLocalPackage(path, clientOf(backend), stack), 10000);
        QCOMPARE(messageOf(third.error), QStringLiteral("This exact .pack file is already installed in the selected workspace."));
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, flowCount)));
    }

    // An install cut on one data folder waits for that folder: a backend on
    // another folder installs as usual, the hub says once that the journal
    // waits, and the backend back on the first folder (reached through a
    // symlink) removes what the journal names.
    void installOnAnotherFolderGoesAhead()
    {
        QTemporaryDir folders;
        QVERIFY(folders.isValid());
        const QString first = folders.filePath(QStringLiteral("first"));
        const QString second = folders.filePath(QStringLiteral("second"));
        const QString link = folders.filePath(QStringLiteral("first-link"));
        QVERIFY(QDir().mkpath(first));
        // Gives the first folder a second name, used at the end to check that the ledger goes by
        // the folder and not by the path.
        QVERIFY(QFile::link(first, link));
        StandInBackend firstBackend;
        StandInBackend::Options onFirst;
        onFirst.dataDir = first;
        QVERIFY2(firstBackend.start(onFirst), qPrintable(firstBackend.errorString()));
        QVERIFY(holdFlowSave(firstBackend, heldFlow - 1, 30));

        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString history = support.filePath(QStringLiteral("Community/installed-packages.json"));
        CommunityInstallLedger ledger(history);
        // The folder given with the client decides whose journal is recovered and where a new one
        // is written.
        ledger.setBackendClient(clientOf(firstBackend), first);
        CommunityStore store(nullptr, nowhere(), &ledger);
        const QString path = packFile(QStringLiteral("Recovery Kit.pack"), PackFixtures::knowledgeAndFlows(flowCount));
        QVERIFY(!path.isEmpty());
        auto running = std::make_shared<Running>();
        follow(store.importLocalPackage(path, clientOf(firstBackend), stack), running);
        QTRY_COMPARE_WITH_TIMEOUT(savedFlowRequests(firstBackend), heldFlow, 30000);
        firstBackend.kill();
        ledger.setBackendClient(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(running->finished, 20000);
        QVERIFY(running->error);
        // Eleven items again, one memory and ten Flows. The number equals heldFlow because the
        // memory makes up for the Flow that was not answered.
        QCOMPARE(ledger.readJournal(first)->items.size(), heldFlow);
        // Keeps the exact bytes, so that a later comparison shows the journal was not rewritten by
        // the install on the other folder.
        const QByteArray firstJournal = [&] {
            QFile file(ledger.journalPath(first));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        // The user moves to another data folder: nothing is removed there,
        // the journal stays, and the hub says why.
        StandInBackend secondBackend;
        StandInBackend::Options onSecond;
        onSecond.dataDir = second;
        QVERIFY2(secondBackend.start(onSecond), qPrintable(secondBackend.errorString()));
        // The new client runs on another folder, so the waiting journal must not start a recovery
        // here: its ids mean nothing to this backend.
        ledger.setBackendClient(clientOf(secondBackend), second);
        QVERIFY(!ledger.isRecovering());
        const QString waiting = QStringLiteral("The install of Recovery Kit into workspace recovery on the data folder ")
                                + first
                                + QStringLiteral(" was interrupted. What it left waits for that data folder: Vantrel "
                                                 "Studio removes it once the backend runs there again. Installs on this "
                                                 "data folder go ahead.");
        QCOMPARE(ledger.notice(), std::optional(waiting));
        CommunityStore hub(nullptr, nowhere(), &ledger);
        QCOMPARE(hub.bannerMessage(), std::optional(waiting));
        // Tells the ledger that the waiting notice has been shown. Without this call the restarted
        // ledger further down would be right to repeat it.
        hub.bannerShown();

        // The same package installs there, whole.
        const auto installed = AsyncTest::settle(hub.importLocalPackage(path, clientOf(secondBackend), stack), 60000);
        QVERIFY2(installed.finished && !installed.failed(), qPrintable(messageOf(installed.error)));
        QCOMPARE(*hub.bannerMessage(),
                 QStringLiteral("Imported Recovery Kit to workspace recovery: 1 Knowledge records, 40 Flows."));
        QCOMPARE(workspace(secondBackend), (std::pair<qsizetype, qsizetype>(1, flowCount)));
        // An install that goes well deletes nothing, so a delete_flow here would mean that the
        // first folder's journal had been applied to the wrong backend.
        QVERIFY(!secondBackend.requestLines().contains(QStringLiteral("POST /tool delete_flow")));
        // The finished install has dropped its own journal, while the first folder's journal still
        // has its eleven items. Each folder has a journal of its own.
        QVERIFY(!QFile::exists(ledger.journalPath(second)));
        QCOMPARE(ledger.readJournal(first)->items.size(), heldFlow);
        QFile kept(ledger.journalPath(first));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), firstJournal);
        // Said once: a later start on this folder does not say it again.
        CommunityInstallLedger restarted(history);
        restarted.setBackendClient(clientOf(secondBackend), second);
        QCOMPARE(restarted.notice(), std::nullopt);

        // Back on the first folder, reached through the symlink: the
        // journal is that folder's, and what it names goes.
        QVERIFY2(firstBackend.restart(), qPrintable(firstBackend.errorString()));
        QCOMPARE(workspace(firstBackend), (std::pair<qsizetype, qsizetype>(1, heldFlow - 1)));
        // Both names of the folder lead to one journal file, which the recovery below relies on
        // when the client comes with the symlink's path.
        QCOMPARE(ledger.journalPath(link), ledger.journalPath(first));
        ledger.setBackendClient(clientOf(firstBackend), link);
        QVERIFY(ledger.isRecovering());
        QTRY_VERIFY_WITH_TIMEOUT(!ledger.isRecovering(), 20000);
        QVERIFY(!QFile::exists(ledger.journalPath(first)));
        QCOMPARE(workspace(firstBackend), (std::pair<qsizetype, qsizetype>(0, 0)));
        QVERIFY(ledger.notice()->startsWith(QStringLiteral("The install of Recovery Kit into workspace recovery was "
                                                           "interrupted. Removed: ")));
        // The second folder's workspace is untouched.
        QCOMPARE(workspace(secondBackend), (std::pair<qsizetype, qsizetype>(1, flowCount)));
    }

    // A journal whose folder is gone (a deleted or unplugged disk) blocks
    // nothing; closing the notice is kept across starts, and a journal that
    // changed since is told again.
    void journalOfAMissingFolderWaitsQuietly()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString history = support.filePath(QStringLiteral("Community/installed-packages.json"));
        // The folder is not created, so the ledger must work with a path that it cannot resolve to
        // an existing place.
        const QString gone = support.filePath(QStringLiteral("unplugged/data"));
        using Created = CommunityPackageInstaller::CreatedResource;
        const QList<Created> items{{Created::Kind::Flow, QStringLiteral("fl-1"), QStringLiteral("Review")}};
        // Written by a temporary ledger that is gone when the statement ends, so the next one has
        // to find the journal on disk. The repeated letter merely fills the hash field.
        CommunityInstallLedger(history).writeJournal({QStringLiteral("main"), QString(64, u'a'), QStringLiteral("Kit"),
                                                      items, gone});

        CommunityInstallLedger ledger(history);
        ledger.setBackendClient(clientOf(backend), backend.dataDir());
        QVERIFY(!ledger.isRecovering());
        QVERIFY(ledger.notice());
        QVERIFY(ledger.notice()->contains(QStringLiteral(" on the data folder ") + gone + QStringLiteral(" was interrupted.")));
        CommunityStore store(nullptr, nowhere(), &ledger);
        QCOMPARE(store.bannerMessage(), ledger.notice());
        // Closing the banner reaches the ledger too: both the notice and the banner are empty
        // afterwards.
        store.dismissBanner();
        QCOMPARE(ledger.notice(), std::nullopt);
        QCOMPARE(store.bannerMessage(), std::nullopt);

        const QString path = packFile(QStringLiteral("Small Kit.pack"), PackFixtures::knowledgeAndFlows(2));
        QVERIFY(!path.isEmpty());
        // The waiting journal does not stand in the way of an install on the present folder, and
        // the install leaves that journal's items as they were.
        const auto installed = AsyncTest::settle(store.importLocalPackage(path, clientOf(backend), stack), 30000);
        QVERIFY2(installed.finished && !installed.failed(), qPrintable(messageOf(installed.error)));
        QCOMPARE(ledger.readJournal(gone)->items, items);

        // Closed for good: not at the next start either.
        CommunityInstallLedger next(history);
        next.setBackendClient(clientOf(backend), backend.dataDir());
        QCOMPARE(next.notice(), std::nullopt);
        // Another interruption on that folder is news.
        next.writeJournal({QStringLiteral("main"), QString(64, u'b'), QStringLiteral("Other Kit"), items, gone});
        CommunityInstallLedger third(history);
        third.setBackendClient(clientOf(backend), backend.dataDir());
        QVERIFY(third.notice() && third.notice()->startsWith(QStringLiteral("The install of Other Kit ")));
    }

    // A journal left by the version before, "install-journal.json" naming
    // its folder, is that folder's journal: it waits elsewhere and is
    // removed on its own folder.
    void journalOfTheVersionBeforeIsRecoveredOnItsFolder()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString history = support.filePath(QStringLiteral("Community/installed-packages.json"));
        // The test writes a file into this folder by hand before a ledger has had reason to create
        // it.
        QVERIFY(QDir().mkpath(support.filePath(QStringLiteral("Community"))));
        // Real items, so that the recovery has something to remove and the workspace can be
        // counted afterwards.
        const QList<CommunityPackageInstaller::CreatedResource> items = madeByAnInstall(backend);
        QVERIFY(!items[0].id.isEmpty() && !items[1].id.isEmpty());
        const QString earlier = support.filePath(QStringLiteral("Community/install-journal.json"));
        {
            // The block closes the file before a ledger reads it. The content uses the encoding
            // for journals in general; the difference is the file name, which does not depend on
            // the folder.
            QFile file(earlier);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(CommunityInstallLedger::encodeJournal(
                {stack, QString(64, u'a'), QStringLiteral("Kit"), items, backend.dataDir()}));
        }
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());

        CommunityInstallLedger ledger(history);
        // First a folder the journal does not name: nothing is removed, and the notice says where
        // the leftovers are.
        ledger.setBackendClient(clientOf(backend), elsewhere.path());
        QVERIFY(!ledger.isRecovering());
        QVERIFY(ledger.notice()->contains(QStringLiteral("The install of Kit into workspace recovery on the data folder ")
                                          + backend.dataDir()));
        // The lookup goes by the folder written inside the file. Asked for the backend's folder,
        // the ledger finds the earlier journal; asked for the other one, it finds none.
        QCOMPARE(ledger.readJournal(backend.dataDir())->items, items);
        QVERIFY(!ledger.readJournal(elsewhere.path()));

        // The same ledger moves to the folder the journal names, which starts the removal. At the
        // end the earlier file is gone too, so it cannot be recovered a second time.
        ledger.setBackendClient(clientOf(backend), backend.dataDir());
        QVERIFY(ledger.isRecovering());
        QTRY_VERIFY_WITH_TIMEOUT(!ledger.isRecovering(), 20000);
        QVERIFY(!QFile::exists(earlier));
        QVERIFY(!ledger.readJournal(backend.dataDir()));
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(0, 0)));
    }

    // One folder, one name: symlinks resolved, also below a folder that is
    // not there any more.
    void folderIdentity_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("same");
        QTest::addColumn<bool>("equal");
        const QString real = m_temp.filePath(QStringLiteral("real"));
        const QString link = m_temp.filePath(QStringLiteral("link"));
        // The folder and the link are made while the rows are being built, so they exist when the
        // first row runs.
        QDir().mkpath(real);
        QFile::link(real, link);
        QTest::newRow("the folder itself") << real << real << true;
        QTest::newRow("through a symlink") << link << real << true;
        // Both the link and its target lie in the same folder, so going up from either and into
        // the link again ends at the real folder.
        QTest::newRow("with a trailing slash and dots") << link + QStringLiteral("/../link/") << real << true;
        // The part that exists is resolved and the missing rest is kept: link/gone/data becomes
        // real/gone/data. A journal for a removed folder can thus still be found through either
        // name.
        QTest::newRow("missing, below a symlink") << link + QStringLiteral("/gone/data")
                                                  << real + QStringLiteral("/gone/data") << true;
        QTest::newRow("another folder") << real << m_temp.filePath(QStringLiteral("other")) << false;
        QTest::newRow("unknown and a folder") << QString() << real << false;
    }

    void folderIdentity()
    {
        QFETCH(QString, given);
        QFETCH(QString, same);
        QFETCH(bool, equal);
        QCOMPARE(CommunityInstallLedger::folderIdentity(given) == CommunityInstallLedger::folderIdentity(same), equal);
        const CommunityInstallLedger ledger(m_temp.filePath(QStringLiteral("Community/installed-packages.json")));
        // The files must follow the same identity. If two names of a folder gave two paths, a
        // journal written under one name would be missed under the other.
        QCOMPARE(ledger.journalPath(given) == ledger.journalPath(same), equal);
        QCOMPARE(ledger.noticePath(given) == ledger.noticePath(same), equal);
    }

    // The journal, its lock, the notice and the mark of a told journal are
    // the user's alone.
    void filesAreTheUsersOnly()
    {
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString history = support.filePath(QStringLiteral("Community/installed-packages.json"));
        const QString here = support.filePath(QStringLiteral("here"));
        const QString there = support.filePath(QStringLiteral("there"));
        using Created = CommunityPackageInstaller::CreatedResource;
        CommunityInstallLedger ledger(history);
        // True when the file exists and its owner may read and write it while nobody has any other
        // permission. The mask is needed because QFile also reports what the current user may do,
        // in separate bits that would upset the comparison.
        const auto userOnly = [](const QString &path) {
            const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                 | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                 | QFileDevice::WriteOther | QFileDevice::ExeOther;
            return QFileInfo::exists(path)
                   && (QFile::permissions(path) & all) == (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        };
        // Holding a folder's journal creates a lock file beside it, which exists before a journal
        // has been written.
        QVERIFY(ledger.holdJournal(there));
        QVERIFY(userOnly(ledger.journalPath(there) + QStringLiteral(".lock")));
        ledger.writeJournal({stack, QString(64, u'a'), QStringLiteral("Kit"),
                             {{Created::Kind::Flow, QStringLiteral("f-1"), QStringLiteral("Review")}}, there});
        QVERIFY(userOnly(ledger.journalPath(there)));
        // Releasing removes the lock file but not the journal, which the rest of the test still
        // needs as a waiting one.
        ledger.releaseJournal();
        QVERIFY(!QFile::exists(ledger.journalPath(there) + QStringLiteral(".lock")));

        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        // The ledger is now on another folder than the journal, so the journal waits and can be
        // marked as told.
        ledger.setBackendClient(clientOf(backend), here);
        ledger.setNotice(QStringLiteral("The install of Kit into workspace recovery was interrupted."));
        QVERIFY(userOnly(ledger.noticePath(here)));
        // Showing the notice leaves a mark beside the waiting journal, under the journal's own
        // path and not under that of the current folder.
        ledger.noticeShown();
        QVERIFY(userOnly(ledger.journalPath(there) + QStringLiteral(".seen")));
    }

    // A second ledger on the same files (another copy of the application,
    // its backend on the same folder) while an install runs: it removes
    // nothing, installs nothing and leaves the journal to the install.
    void secondLedgerLeavesALiveInstallAlone()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        // The third Flow's save waits a little: the install is live meanwhile.
        QVERIFY(holdFlowSave(backend, 2, 3));
        // One set of files for two ledgers. They live in one process here, so holding the journal
        // must tell ledgers apart and not just processes.
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString history = support.filePath(QStringLiteral("Community/installed-packages.json"));
        const QString folder = backend.dataDir();
        CommunityInstallLedger installing(history);
        installing.setBackendClient(clientOf(backend), folder);
        CommunityStore store(nullptr, nowhere(), &installing);
        const QString path = packFile(QStringLiteral("Live Kit.pack"), PackFixtures::knowledgeAndFlows(5));
        QVERIFY(!path.isEmpty());
        auto running = std::make_shared<Running>();
        follow(store.importLocalPackage(path, clientOf(backend), stack), running);
        // The third Flow's save is in flight, with one memory and two Flows done, which makes
        // three journal items. From here the second ledger has about three seconds of a live
        // install to meet.
        QTRY_COMPARE_WITH_TIMEOUT(savedFlowRequests(backend), 3, 20000);
        QCOMPARE(installing.readJournal(installing.dataFolder())->items.size(), 3);
        QCOMPARE(installing.readJournal(installing.dataFolder())->dataFolder, folder);

        CommunityInstallLedger other(history);
        // A journal for this very folder would normally start a recovery, as after a crash. Here
        // it must not, because the first ledger still holds it and its items are wanted.
        other.setBackendClient(clientOf(backend), folder);
        QVERIFY(!other.isRecovering());
        // The running install is not reported as the second ledger's own.
        QCOMPARE(other.installingPackageHash(), std::nullopt);
        CommunityStore otherStore(nullptr, nowhere(), &other);
        // A different package, so the refusal below is due to the running install and not to the
        // check for an identical file.
        const QString second = packFile(QStringLiteral("Second Kit.pack"), PackFixtures::knowledgeAndFlows(1));
        QVERIFY(!second.isEmpty());
        const auto refused = AsyncTest::settle(otherStore.importLocalPackage(second, clientOf(backend), stack), 20000);
        QCOMPARE(messageOf(refused.error),
                 QStringLiteral("Another community package is already installing. Wait for it to finish first."));
        // The refused import has not written over the journal of the running one.
        QCOMPARE(installing.readJournal(installing.dataFolder())->items.size(), 3);

        QTRY_VERIFY_WITH_TIMEOUT(running->finished, 30000);
        QCOMPARE(messageOf(running->error), QString());
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, 5)));
        // The first install ends with its five Flows and no deletion in the log, so the second
        // ledger removed nothing meanwhile.
        QVERIFY(!backend.requestLines().contains(QStringLiteral("POST /tool delete_flow")));
        QVERIFY(!QFile::exists(installing.journalPath(installing.dataFolder())));
        // Released: the other ledger may install now.
        const auto later = AsyncTest::settle(otherStore.importLocalPackage(second, clientOf(backend), stack), 30000);
        QCOMPARE(messageOf(later.error), QString());
    }

    // Removing an item the backend no longer has succeeds: it is gone. The
    // stand-in's own answers for a missing item of each kind.
    void itemsAlreadyGoneCountAsRemoved()
    {
        using Created = CommunityPackageInstaller::CreatedResource;
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        // Two items that exist and five that do not, one of each kind, so both ways of counting as
        // removed occur in one rollback.
        QList<Created> items = madeByAnInstall(backend);
        items.append({{Created::Kind::Memory, QStringLiteral("gone-episode"), QStringLiteral("Old")},
                      {Created::Kind::Flow, QStringLiteral("gone-flow"), QStringLiteral("Old")},
                      {Created::Kind::Script, QStringLiteral("gone-script"), QStringLiteral("Old")},
                      {Created::Kind::Block, QStringLiteral("gone-block"), QStringLiteral("Old")},
                      {Created::Kind::Play, QStringLiteral("gone-play"), QStringLiteral("Old")}});
        const auto outcome =
            AsyncTest::settle(CommunityPackageInstaller::rollback(items, clientOf(backend), stack), 20000);
        QVERIFY(outcome.value);
        // The removed list has the same order as the list passed in, whether an item was deleted
        // or already missing.
        QCOMPARE(outcome.value->removed, items);
        QVERIFY(outcome.value->remaining.isEmpty());
        QVERIFY(outcome.value->unanswered.isEmpty());
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(0, 0)));
    }

    // An item counts as removed only on the not-found answer of its own
    // removal: for a Block or a Play a 404 whose text names it, for the others
    // its tool's own "not found" for its kind and id. A 404 for the stack, the
    // route or another item, and any other text with "not found" in it, leave
    // it named as remaining.
    void removedOnlyOnItsOwnNotFound_data()
    {
        using Kind = CommunityPackageInstaller::CreatedResource::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("removed");
        // The plain case: a 200 answer without an error means the item was deleted.
        QTest::newRow("answered") << Kind::Flow << 200 << QByteArray(R"({"deleted": true})") << true;
        QTest::newRow("Block 404") << Kind::Block << 404 << QByteArray(R"({"error": "Block not found: it-1"})") << true;
        // The backend's wording for a Play is "Saved Play not found", so the kind in the text
        // differs from the name used for the others.
        QTest::newRow("Play 404") << Kind::Play << 404 << QByteArray(R"({"error": "Saved Play not found: it-1"})") << true;
        // A 404 without text does not say what was missing, so the item is kept as remaining.
        QTest::newRow("Block: 404 without a body") << Kind::Block << 404 << QByteArray() << false;
        QTest::newRow("Play: 404 without a body") << Kind::Play << 404 << QByteArray() << false;
        QTest::newRow("Block: 404 for the stack") << Kind::Block << 404
                                                  << QByteArray(R"({"error": "Stack not found: main"})") << false;
        QTest::newRow("Play: 404 for the stack") << Kind::Play << 404
                                                 << QByteArray(R"({"error": "Stack not found: main"})") << false;
        // The id does occur in this text, inside the route. The id alone is not enough; the
        // wording for the item's kind must be there as well.
        QTest::newRow("Block: 404 for the route") << Kind::Block << 404
                                                  << QByteArray(R"({"error": "Not found: /blocks/it-1"})") << false;
        QTest::newRow("Play: 404 for the route") << Kind::Play << 404
                                                 << QByteArray(R"({"error": "Not found: /plays/programs/it-1"})") << false;
        QTest::newRow("Block: 404 for another Block") << Kind::Block << 404
                                                      << QByteArray(R"({"error": "Block not found: it-2"})") << false;
        QTest::newRow("Play: 404 for another Play") << Kind::Play << 404
                                                    << QByteArray(R"({"error": "Saved Play not found: it-2"})") << false;
        // The id fits but the kind does not, so this answer is about something other than the
        // Play.
        QTest::newRow("Play: 404 naming a Block") << Kind::Play << 404
                                                  << QByteArray(R"({"error": "Block not found: it-1"})") << false;
        QTest::newRow("Block: 404 naming a Play") << Kind::Block << 404
                                                  << QByteArray(R"({"error": "Saved Play not found: it-1"})") << false;
        // A body that is not JSON is read as text, and the same sentence counts there too.
        QTest::newRow("Block: 404 as plain text") << Kind::Block << 404 << QByteArray("Block not found: it-1") << true;
        // Tools report a failure with status 200 and an error member. For memories, Flows and
        // Scripts the text decides, not the status.
        QTest::newRow("memory's own") << Kind::Memory << 200 << QByteArray(R"({"error": "Memory not found: it-1"})") << true;
        QTest::newRow("Flow's own") << Kind::Flow << 200 << QByteArray(R"({"error": "Flow not found: it-1"})") << true;
        QTest::newRow("Script's own") << Kind::Script << 200 << QByteArray(R"({"error": "Script not found: it-1"})") << true;
        QTest::newRow("Flow: the stack not found") << Kind::Flow << 200
                                                   << QByteArray(R"({"error": "Stack not found: recovery"})") << false;
        QTest::newRow("Script: the stack not found") << Kind::Script << 200
                                                     << QByteArray(R"({"error": "Stack not found: it-1"})") << false;
        QTest::newRow("memory: a Flow's not found") << Kind::Memory << 200
                                                    << QByteArray(R"({"error": "Flow not found: it-1"})") << false;
        QTest::newRow("Script: another Script") << Kind::Script << 200
                                                << QByteArray(R"({"error": "Script not found: it-2"})") << false;
        // The text must end with the id: "it-1 (version 2)" is a different statement. The raw
        // string needs the delimiter j because its content holds a closing parenthesis followed by
        // a quote.
        QTest::newRow("Flow: more after the id") << Kind::Flow << 200
                                                 << QByteArray(R"j({"error": "Flow not found: it-1 (version 2)"})j") << false;
        // No id and a different spelling, so it cannot be tied to this item.
        QTest::newRow("memory: not found, lower case") << Kind::Memory << 200
                                                       << QByteArray(R"({"error": "memory not found"})") << false;
        QTest::newRow("Flow: another failure") << Kind::Flow << 200 << QByteArray(R"({"error": "Flow is locked."})")
                                               << false;
        // The tool endpoint itself is missing here, which says nothing about the memory.
        QTest::newRow("memory: 404 of the tool endpoint") << Kind::Memory << 404
                                                          << QByteArray(R"({"error": "Not found: /tool"})") << false;
        // The sentence is right but the status is not: for a Block or a Play the text counts
        // together with a 404.
        QTest::newRow("Block: 500 saying not found") << Kind::Block << 500
                                                     << QByteArray(R"({"error": "Block not found: it-1"})") << false;
        QTest::newRow("Play: 400") << Kind::Play << 400 << QByteArray(R"({"error": "not found"})") << false;
    }

    void removedOnlyOnItsOwnNotFound()
    {
        using Created = CommunityPackageInstaller::CreatedResource;
        QFETCH(Created::Kind, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, removed);
        HttpResponder backend;
        // Gives the same answer whatever is asked, so the row alone decides the outcome. Status
        // and body are captured by value.
        backend.setHandler([status, body](const HttpResponder::Request &) {
            return HttpResponder::Response::json(status, body);
        });
        QVERIFY(backend.listen());
        const QList<Created> items{{kind, QStringLiteral("it-1"), QStringLiteral("Review")}};
        const auto outcome = AsyncTest::settle(
            CommunityPackageInstaller::rollback(items, APIClient(backend.baseUrl(), QStringLiteral("token")), stack),
            10000);
        QVERIFY(outcome.value);
        // One item costs one request: the verdict comes from the removal's own answer, without a
        // retry or a lookup.
        QCOMPARE(backend.requestCount(), 1);
        // The item lands in exactly one of the two lists, so an unclear answer leaves it named for
        // the user.
        QCOMPARE(outcome.value->removed, removed ? items : QList<Created>());
        QCOMPARE(outcome.value->remaining, removed ? QList<Created>() : items);
        QVERIFY(outcome.value->unanswered.isEmpty()); // the backend answered
    }

    // The notice outlives restarts until a hub has shown it.
    void noticeWaitsOnDiskUntilShown()
    {
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString history = support.filePath(QStringLiteral("Community/installed-packages.json"));
        const QString notice = QStringLiteral("The install of Kit into workspace recovery was interrupted. Removed: "
                                              "Flow \u201CReview\u201D.");
        // The temporary ledger is gone after this line, so the notice has to come from disk. No
        // backend has been set in this test, so it also works without a known data folder.
        CommunityInstallLedger(history).setNotice(notice);
        // Two restarts, no hub opened.
        QCOMPARE(CommunityInstallLedger(history).notice(), std::optional(notice));
        CommunityInstallLedger restarted(history);
        QCOMPARE(restarted.notice(), std::optional(notice));
        // A hub opened and showed it: gone from disk, still there for this run.
        CommunityStore store(nullptr, nowhere(), &restarted);
        QCOMPARE(store.bannerMessage(), std::optional(notice));
        // This call reports the notice as shown. It clears the copy on disk, while the ledger in
        // memory keeps the text so that the banner does not vanish under the reader.
        store.bannerShown();
        QCOMPARE(restarted.notice(), std::optional(notice));
        // A ledger started afterwards finds nothing, so the notice is not repeated at the next
        // start.
        QCOMPARE(CommunityInstallLedger(history).notice(), std::nullopt);
    }
};

// The tests need an event loop for coroutines and network traffic but no GUI, so a core
// application is enough.
QTEST_GUILESS_MAIN(TestCommunityInstallRecovery)
#include "tst_CommunityInstallRecovery.moc"
