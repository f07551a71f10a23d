// An install cut short by the backend's death, against the stand-in: what
// the workspace holds once a backend is back, what the hub is told, the
// journal, and installing the same package again.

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

} // namespace

class TestCommunityInstallRecovery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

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
        QVERIFY(backend.setFaults({QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                               {QStringLiteral("path"), QStringLiteral("/tool")},
                                               {QStringLiteral("tool"), QStringLiteral("save_flow")},
                                               {QStringLiteral("skip"), heldFlow - 1},
                                               {QStringLiteral("times"), 1},
                                               {QStringLiteral("delay"), 30}}}));

        QTemporaryDir support;
        QVERIFY(support.isValid());
        CommunityInstallLedger ledger(support.filePath(QStringLiteral("Community/installed-packages.json")));
        ledger.setBackendClient(clientOf(backend));
        CommunityStore store(nullptr,
                             CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                                           QStringLiteral("https://vantrel.studio/")},
                             &ledger);
        const QString path = m_temp.filePath(QStringLiteral("Recovery Kit.pack"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(PackFixtures::knowledgeAndFlows(flowCount));
        }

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
};

QTEST_GUILESS_MAIN(TestCommunityInstallRecovery)
#include "tst_CommunityInstallRecovery.moc"
