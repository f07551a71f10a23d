// An install cut short by the backend's death, against the stand-in: what
// the workspace holds once a backend is back, what the hub is told, the
// journal, and installing the same package again. A journal belongs to the
// data folder it was written on, and to the ledger holding it while an
// install runs; items already gone count as removed; the hub's notice waits
// on disk until a hub has shown it.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityStore.h"
#include "community/PackFixtures.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"
#include "support/ZipBuilder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString stack = QStringLiteral("recovery");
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
    const QJsonArray flows = tool(backend, QStringLiteral("list_flows"),
                                  {{QStringLiteral("group_id"), stack}, {QStringLiteral("include_disabled"), true}})
                                 [QStringLiteral("flows")]
                                     .toArray();
    return {memories.size(), flows.size()};
}

// The Flow save after `skip` others is held for `seconds` before it is answered.
bool holdFlowSave(StandInBackend &backend, int skip, int seconds)
{
    return backend.setFaults({QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                          {QStringLiteral("path"), QStringLiteral("/tool")},
                                          {QStringLiteral("tool"), QStringLiteral("save_flow")},
                                          {QStringLiteral("skip"), skip},
                                          {QStringLiteral("times"), 1},
                                          {QStringLiteral("delay"), seconds}}});
}

int savedFlowRequests(StandInBackend &backend)
{
    return int(backend.requestLines().count(QStringLiteral("POST /tool save_flow")));
}

APIClient clientOf(const StandInBackend &backend)
{
    return APIClient(backend.base(), backend.token());
}

struct Running
{
    bool finished = false;
    std::exception_ptr error;
};

QCoro::Task<> follow(QCoro::Task<> task, std::shared_ptr<Running> running)
{
    try {
        co_await task;
    } catch (...) {
        running->error = std::current_exception();
    }
    running->finished = true;
}

QString messageOf(const std::exception_ptr &error)
{
    if (const std::optional<AppError> e = AsyncTest::errorAs<AppError>(error))
        return e->message();
    return error ? QStringLiteral("<not an AppError>") : QString();
}

CommunityBackendConfiguration nowhere()
{
    return CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                         QStringLiteral("https://vantrel.studio/")};
}

// A memory and a Flow in the stack, as an install would have made them.
QList<CommunityPackageInstaller::CreatedResource> madeByAnInstall(StandInBackend &backend)
{
    using Created = CommunityPackageInstaller::CreatedResource;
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

class TestCommunityInstallRecovery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

    // A package file in the temporary folder; empty when it cannot be written.
    QString packFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_temp.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    void backendKilledMidInstall()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        // The eleventh Flow's save waits long enough for the backend to be killed.
        QVERIFY(holdFlowSave(backend, heldFlow - 1, 30));

        QTemporaryDir support;
        QVERIFY(support.isValid());
        CommunityInstallLedger ledger(support.filePath(QStringLiteral("Community/installed-packages.json")));
        ledger.setBackendClient(clientOf(backend));
        CommunityStore store(nullptr,
                             CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                                           QStringLiteral("https://vantrel.studio/")},
                             &ledger);
        const QString path = packFile(QStringLiteral("Recovery Kit.pack"), PackFixtures::knowledgeAndFlows(flowCount));
        QVERIFY(!path.isEmpty());

        auto running = std::make_shared<Running>();
        follow(store.importLocalPackage(path, clientOf(backend), stack), running);
        QTRY_COMPARE_WITH_TIMEOUT(ledger.installProgressMessage(),
                                  std::optional(QStringLiteral("Installing 11 of 41: Flow: Flow 10")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(savedFlowRequests(backend), heldFlow, 10000);
        QCOMPARE(ledger.readJournal()->items.size(), 11);

        backend.kill();
        ledger.setBackendClient(std::nullopt); // as the backend manager does when its child ends
        QTRY_VERIFY_WITH_TIMEOUT(running->finished, 20000);

        // The hub names what may remain, by kind and title.
        QStringList remaining{QStringLiteral("Knowledge \u201CRecovery Kit \u2014 Knowledge 1\u201D")};
        for (int i = 1; i < heldFlow; ++i)
            remaining << QStringLiteral("Flow \u201CFlow ") + QString::number(i) + QStringLiteral("\u201D");
        const QString leftover = QStringLiteral("Connection closed. These items could not be removed and may remain in the "
                                                "workspace: ")
                                 + remaining.join(QStringLiteral(", ")) + QLatin1Char('.');
        QCOMPARE(messageOf(running->error), leftover);
        QCOMPARE(*ledger.notice(),
                 leftover + QStringLiteral(" Vantrel Studio removes what it can once the backend is running again."));
        QCOMPARE(store.bannerMessage(), ledger.notice());
        QCOMPARE(ledger.readJournal()->items.size(), 11);
        QCOMPARE(ledger.installedPackages().size(), 0);

        // Back on the same data: the journal's items go, newest first.
        QVERIFY2(backend.restart(), qPrintable(backend.errorString()));
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, heldFlow - 1)));
        QVERIFY(backend.clearRequests());
        ledger.setBackendClient(clientOf(backend));
        QVERIFY(ledger.isRecovering());
        QTRY_VERIFY_WITH_TIMEOUT(!ledger.isRecovering(), 20000);
        const QStringList removals = backend.requestLines();
        QVERIFY(!QFile::exists(ledger.journalPath()));
        QCOMPARE(*ledger.notice(), QStringLiteral("The install of Recovery Kit into workspace recovery was interrupted. "
                                                  "Removed: ")
                                       + remaining.join(QStringLiteral(", ")) + QLatin1Char('.'));
        QCOMPARE(store.bannerMessage(), ledger.notice());
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(0, 0)));
        QCOMPARE(removals.size(), heldFlow);
        QCOMPARE(removals.first(), QStringLiteral("POST /tool delete_flow"));
        QCOMPARE(removals.last(), QStringLiteral("POST /tool delete_episode"));

        // The same package installs once, from a clean workspace.
        const auto again = AsyncTest::settle(store.importLocalPackage(path, clientOf(backend), stack), 60000);
        QVERIFY2(again.finished && !again.failed(), qPrintable(messageOf(again.error)));
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, flowCount)));
        QCOMPARE(ledger.installedPackages().size(), 1);
        QVERIFY(!QFile::exists(ledger.journalPath()));
        QCOMPARE(*store.bannerMessage(),
                 QStringLiteral("Imported Recovery Kit to workspace recovery: 1 Knowledge records, 40 Flows."));
        const auto third = AsyncTest::settle(store.importLocalPackage(path, clientOf(backend), stack), 10000);
        QCOMPARE(messageOf(third.error), QStringLiteral("This exact .pack file is already installed in the selected workspace."));
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, flowCount)));
    }

    // A backend on another data folder than the interrupted install's leaves
    // its journal alone, and the hub names the folder that still holds it;
    // the backend back on that folder removes what it names.
    void journalOfAnotherDataFolderIsKept()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString first = QStringLiteral("/data/first");
        const QString second = QStringLiteral("/data/second");
        CommunityInstallLedger ledger(support.filePath(QStringLiteral("Community/installed-packages.json")));
        const QList<CommunityPackageInstaller::CreatedResource> items = madeByAnInstall(backend);
        QVERIFY(!items[0].id.isEmpty() && !items[1].id.isEmpty());
        ledger.writeJournal({stack, QString(64, u'a'), QStringLiteral("Kit"), items, first});
        QVERIFY(backend.clearRequests());

        ledger.setBackendClient(clientOf(backend), second);
        QVERIFY(!ledger.isRecovering());
        const QString elsewhere = QStringLiteral("The install of Kit into workspace recovery on the data folder /data/first "
                                                 "was interrupted. Vantrel Studio removes what it left once the backend "
                                                 "runs on that data folder again.");
        QCOMPARE(ledger.notice(), std::optional(elsewhere));
        QCOMPARE(ledger.readJournal()->items, items);
        QVERIFY(backend.requestLines().isEmpty()); // nothing removed
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, 1)));

        // An install on this folder would write over the journal: refused, the journal kept.
        CommunityStore store(nullptr, nowhere(), &ledger);
        QCOMPARE(store.bannerMessage(), std::optional(elsewhere));
        const QString path = packFile(QStringLiteral("Other Kit.pack"), PackFixtures::knowledgeAndFlows(2));
        QVERIFY(!path.isEmpty());
        QVERIFY(backend.clearRequests());
        const auto refused = AsyncTest::settle(store.importLocalPackage(path, clientOf(backend), stack), 20000);
        QCOMPARE(messageOf(refused.error), elsewhere);
        QCOMPARE(ledger.readJournal()->items, items);
        QCOMPARE(ledger.installingPackageHash(), std::nullopt);
        QVERIFY(backend.requestLines().isEmpty());
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, 1)));

        // The backend on the install's own folder again.
        ledger.setBackendClient(clientOf(backend), first);
        QTRY_VERIFY_WITH_TIMEOUT(!ledger.isRecovering() && !QFile::exists(ledger.journalPath()), 20000);
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(0, 0)));
        QVERIFY(ledger.notice()->startsWith(QStringLiteral("The install of Kit into workspace recovery was interrupted. "
                                                           "Removed: ")));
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
        QTRY_COMPARE_WITH_TIMEOUT(savedFlowRequests(backend), 3, 20000);
        QCOMPARE(installing.readJournal()->items.size(), 3);
        QCOMPARE(installing.readJournal()->dataFolder, folder);

        CommunityInstallLedger other(history);
        other.setBackendClient(clientOf(backend), folder);
        QVERIFY(!other.isRecovering());
        QCOMPARE(other.installingPackageHash(), std::nullopt);
        CommunityStore otherStore(nullptr, nowhere(), &other);
        const QString second = packFile(QStringLiteral("Second Kit.pack"), PackFixtures::knowledgeAndFlows(1));
        QVERIFY(!second.isEmpty());
        const auto refused = AsyncTest::settle(otherStore.importLocalPackage(second, clientOf(backend), stack), 20000);
        QCOMPARE(messageOf(refused.error),
                 QStringLiteral("Another community package is already installing. Wait for it to finish first."));
        QCOMPARE(installing.readJournal()->items.size(), 3);

        QTRY_VERIFY_WITH_TIMEOUT(running->finished, 30000);
        QCOMPARE(messageOf(running->error), QString());
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(1, 5)));
        QVERIFY(!backend.requestLines().contains(QStringLiteral("POST /tool delete_flow")));
        QVERIFY(!QFile::exists(installing.journalPath()));
        // Released: the other ledger may install now.
        const auto later = AsyncTest::settle(otherStore.importLocalPackage(second, clientOf(backend), stack), 30000);
        QCOMPARE(messageOf(later.error), QString());
    }

    // Removing an item the backend no longer has (a 404, a tool's "not
    // found") succeeds: it is gone.
    void itemsAlreadyGoneCountAsRemoved()
    {
        using Created = CommunityPackageInstaller::CreatedResource;
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        QList<Created> items = madeByAnInstall(backend);
        items.append({{Created::Kind::Memory, QStringLiteral("gone-episode"), QStringLiteral("Old")},
                      {Created::Kind::Flow, QStringLiteral("gone-flow"), QStringLiteral("Old")},
                      {Created::Kind::Script, QStringLiteral("gone-script"), QStringLiteral("Old")},
                      {Created::Kind::Block, QStringLiteral("gone-block"), QStringLiteral("Old")},
                      {Created::Kind::Play, QStringLiteral("gone-play"), QStringLiteral("Old")}});
        const auto outcome =
            AsyncTest::settle(CommunityPackageInstaller::rollback(items, clientOf(backend), stack), 20000);
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->removed, items);
        QVERIFY(outcome.value->remaining.isEmpty());
        QVERIFY(outcome.value->unanswered.isEmpty());
        QCOMPARE(workspace(backend), (std::pair<qsizetype, qsizetype>(0, 0)));
    }

    // The notice outlives restarts until a hub has shown it.
    void noticeWaitsOnDiskUntilShown()
    {
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString history = support.filePath(QStringLiteral("Community/installed-packages.json"));
        const QString notice = QStringLiteral("The install of Kit into workspace recovery was interrupted. Removed: "
                                              "Flow \u201CReview\u201D.");
        CommunityInstallLedger(history).setNotice(notice);
        // Two restarts, no hub opened.
        QCOMPARE(CommunityInstallLedger(history).notice(), std::optional(notice));
        CommunityInstallLedger restarted(history);
        QCOMPARE(restarted.notice(), std::optional(notice));
        // A hub opened and showed it: gone from disk, still there for this run.
        CommunityStore store(nullptr, nowhere(), &restarted);
        QCOMPARE(store.bannerMessage(), std::optional(notice));
        store.bannerShown();
        QCOMPARE(restarted.notice(), std::optional(notice));
        QCOMPARE(CommunityInstallLedger(history).notice(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCommunityInstallRecovery)
#include "tst_CommunityInstallRecovery.moc"
