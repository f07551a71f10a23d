// A package file imported into a stack of the stand-in backend: what lands
// there, and a failure in the last phase that leaves the stack as it was.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "community/CommunityPackageInstaller.h"
#include "community/PackFixtures.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"
#include "support/ZipBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Installer = CommunityPackageInstaller;

// The import writes under this group id and every listing reads with it; with two different values
// the lists would come back empty.
const QString stack = QStringLiteral("community-e2e");

// Holds one item of each kind and a second block, so that a link between blocks can be checked
// too. Ids such as "k1" and "f1" have meaning only inside the package; after the import the
// references must carry the backend's own ids.
QByteArray fixturePackage()
{
    ZipBuilder zip;
    zip.file("manifest.json", PackFixtures::manifest(R"j("package": {"slug": "e2e-kit", "title": "E2E Kit", "version": "0.3"})j"));
    zip.directory("knowledge");
    // This entry and the blocks are deflated, while the others use the builder's default, so the
    // import has to read both kinds from one archive.
    zip.file("knowledge/knowledge.jsonl",
             R"j({"id": "k1", "text": "Ada Lovelace wrote the first program."})j" "\n", ZipBuilder::Deflated);
    zip.file("flows/flows.jsonl", R"j({"flow_id": "f1", "name": "Review", "procedure": "Read, then check."})j" "\n");
    zip.file("scripts/scripts.jsonl", R"j({"script_id": "s1", "name": "Greeter", "code": "print('hi')"})j" "\n");
    zip.file("blocks/blocks.jsonl",
             R"j({"id": "b1", "scope": "Research", "summary": "Collect notes", "knowledge_ids": ["k1"], "flow_ids": ["f1"], "script_ids": ["s1"]})j" "\n"
             R"j({"id": "b2", "scope": "Write-up", "summary": "Write it down"})j" "\n",
             ZipBuilder::Deflated);
    // Says that b2 depends on b1. In the stack this ends up as b1's new id in the dependency list
    // of "Write-up".
    zip.file("blocks/block_links.jsonl", R"j({"type": "depends_on", "from": "b2", "to": "b1"})j" "\n");
    zip.file("plays/plays.jsonl", R"j({"name": "Daily", "source": "say('hello')"})j" "\n");
    zip.file("README.md", "# E2E Kit\n\nA package for the end-to-end test.\n");
    return zip.build();
}

// Everything the stack holds, as the backend lists it.
struct StackState
{
    QJsonArray memories;
    QJsonArray flows;
    QJsonArray scripts;
    QJsonArray blocks;
    QJsonArray programs;

    // Compares all five lists item by item, with their order and every field, so a changed item
    // counts as a difference and not just an added one.
    bool operator==(const StackState &) const = default;
};

QJsonObject tool(StandInBackend &backend, const QString &name, const QJsonObject &arguments)
{
    return backend.call(QStringLiteral("POST"), QStringLiteral("/tool"),
                        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
}

// Reads each list through the backend's own calls. A reply without the expected key gives an empty
// array, because toArray() on a missing value does.
StackState stateOf(StandInBackend &backend)
{
    StackState state;
    state.memories = tool(backend, QStringLiteral("get_episodes"),
                          {{QStringLiteral("group_ids"), QJsonArray{stack}}})[QStringLiteral("episodes")].toArray();
    // Imported flows arrive disabled, so the listing has to ask for disabled ones as well.
    state.flows = tool(backend, QStringLiteral("list_flows"),
                       {{QStringLiteral("group_id"), stack}, {QStringLiteral("include_disabled"), true}})[QStringLiteral("flows")]
                      .toArray();
    state.scripts = tool(backend, QStringLiteral("list_scripts"),
                         {{QStringLiteral("group_id"), stack}})[QStringLiteral("scripts")].toArray();
    state.blocks = tool(backend, QStringLiteral("list_blocks"),
                        {{QStringLiteral("group_id"), stack}, {QStringLiteral("include_disconnected"), true}})[QStringLiteral("blocks")]
                       .toArray();
    state.programs = backend.call(QStringLiteral("GET"), QStringLiteral("/plays/programs?group_id=") + stack)
                         [QStringLiteral("programs")]
                             .toArray();
    return state;
}

// Waits for the import to settle and hands back its outcome, whether value or error. Callers check
// "finished" first, since a run that hit the time limit has neither to offer.
AsyncTest::Outcome<CommunityLocalImportResult> importInto(StandInBackend &backend, const QByteArray &data)
{
    return AsyncTest::settle(Installer::importLocalPackage(data, QStringLiteral("E2E Kit.pack"),
                                                           APIClient(backend.base(), backend.token()), stack,
                                                           [](const QString &) {}),
                             30000);
}

} // namespace

class TestCommunityImportEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // On Unix, Qt takes its temporary folder from TMPDIR. Files made there during the tests
        // land in m_temp and go away with it.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    void importLeavesEverythingInTheStack()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        const auto outcome = importInto(backend, fixturePackage());
        QVERIFY(outcome.finished);
        if (outcome.error)
            QFAIL(qPrintable(describe(outcome.error)));
        // Only reached once the import has finished without an error, which is what makes reading
        // the value valid.
        const CommunityLocalImportResult result = *outcome.value;
        QCOMPARE(result.title, QStringLiteral("E2E Kit"));
        QCOMPARE(result.slug, QStringLiteral("e2e-kit"));
        QCOMPARE(result.version, QStringLiteral("0.3"));

        const StackState state = stateOf(backend);
        QCOMPARE(state.memories.size(), 1);
        const QJsonObject memory = state.memories[0].toObject();
        QVERIFY(memory[QStringLiteral("content")].toString().contains(QStringLiteral("Ada Lovelace")));

        QCOMPARE(state.flows.size(), 1);
        const QJsonObject flow = state.flows[0].toObject();
        QCOMPARE(flow[QStringLiteral("name")].toString(), QStringLiteral("Review"));
        // The default of true makes a missing "enabled" field fail the check; only an explicit
        // false passes. The script below is checked the same way.
        QCOMPARE(flow[QStringLiteral("enabled")].toBool(true), false);

        QCOMPARE(state.scripts.size(), 1);
        const QJsonObject script = state.scripts[0].toObject();
        QCOMPARE(script[QStringLiteral("name")].toString(), QStringLiteral("Greeter"));
        QCOMPARE(script[QStringLiteral("enabled")].toBool(true), false);

        QCOMPARE(state.blocks.size(), 2);
        // Relies on the backend listing the blocks in package order, "Research" first.
        const QJsonObject research = state.blocks[0].toObject();
        const QJsonObject writeUp = state.blocks[1].toObject();
        QCOMPARE(research[QStringLiteral("scope")].toString(), QStringLiteral("Research"));
        // The package said "k1"; the block must now hold the id the backend gave the memory. Flow,
        // script and block references are checked against their listed ids in the same way.
        QCOMPARE(research[QStringLiteral("knowledge_ids")].toArray(), QJsonArray{memory[QStringLiteral("id")]});
        QCOMPARE(research[QStringLiteral("flow_ids")].toArray(), QJsonArray{flow[QStringLiteral("flow_id")]});
        QCOMPARE(research[QStringLiteral("script_ids")].toArray(), QJsonArray{script[QStringLiteral("script_id")]});
        QCOMPARE(writeUp[QStringLiteral("dependency_block_ids")].toArray(), QJsonArray{research[QStringLiteral("block_id")]});

        QCOMPARE(state.programs.size(), 1);
        QCOMPARE(state.programs[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Daily"));
    }

    void failureInThePlaysPhaseLeavesTheStackAsItWas()
    {
        StandInBackend backend;
        StandInBackend::Options options;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_FAIL_CALL"), QStringLiteral("POST /plays/programs"));
        QVERIFY2(backend.start(options), qPrintable(backend.errorString()));
        // Read after the start and before the import, through the same calls as the later reading,
        // so the two can be compared directly.
        const StackState before = stateOf(backend);

        const auto outcome = importInto(backend, fixturePackage());
        QVERIFY(outcome.finished);
        const std::optional<AppError> error = outcome.errorAs<AppError>();
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Scripted failure of POST /plays/programs."));

        QCOMPARE(stateOf(backend), before);
        // Every item was made, then removed.
        const QStringList lines = backend.requestLines();
        // Equal states would also result from an import that failed before making anything. The
        // request log shows that blocks were created and that the clean-up got as far as deleting
        // the memory.
        QVERIFY(lines.contains(QStringLiteral("POST /tool create_block")));
        QVERIFY(lines.contains(QStringLiteral("POST /tool delete_episode")));
    }

private:
    // Turns the stored exception into text for QFAIL. An error of another type gets a fixed
    // sentence, so the test still fails with a message.
    static QString describe(const std::exception_ptr &error)
    {
        if (const std::optional<AppError> e = AsyncTest::errorAs<AppError>(error))
            return e->message();
        return QStringLiteral("an error that is not an AppError");
    }
};

QTEST_GUILESS_MAIN(TestCommunityImportEndToEnd)
#include "tst_CommunityImportEndToEnd.moc"
