/*
 * Exercises BlocksModel end to end against a StandInBackend that each test starts for itself. A
 * test calls start(), puts Blocks on the backend through createBlock or a seed file, and then
 * builds one or two Installations, whose settings are separate, so that two of them meet through
 * the backend alone. Loads and Block actions are coroutine tasks which finish() settles before the
 * test looks at the result, while Space edits return at once and have their saves awaited with
 * waitForSaves(). The outcome is read from the model, from the stored Spaces and from the
 * backend's log of requests.
 */
#include "blocks/BlockSpacesStore.h"
#include "blocks/BlocksModel.h"
#include "client/AppSettings.h"

#include "client/SettingsTestStore.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Settles the task and reports a timeout and an escaped exception as different failures. By
// default a failing QVERIFY2 returns from this helper alone, so the calling test runs on.
void finish(QCoro::Task<> task)
{
    const auto outcome = AsyncTest::settle(std::move(task));
    QVERIFY2(outcome.finished, "the operation did not finish in time");
    QVERIFY2(!outcome.error, "the operation threw to its caller");
}

// One installation of the application: its own user defaults and Blocks model.
struct Installation
{
    // The order of these three members matters: settings is built from store and model from
    // settings, and destruction runs the other way, so the model goes before what it points to.
    SettingsTestStore store;
    AppSettings settings{store.settings()};
    BlocksModel model{&settings};

    explicit Installation(const StandInBackend &backend)
    {
        model.setClient(APIClient(backend.base(), backend.token()));
    }

    // Returns a copy taken at the moment of the call. After an action or a load the row has to be
    // fetched again to show its new state.
    std::optional<BlockRow> row(const QString &id) const
    {
        for (const BlockRow &block : model.blocks()) {
            if (block.id == id)
                return block;
        }
        return std::nullopt;
    }

    // Looks a Space up by name because createSpace() makes up the id; the first Space with that
    // name is returned.
    std::optional<BlockDiagramSpace> space(const QString &name) const
    {
        for (const BlockDiagramSpace &space : model.spaces()) {
            if (space.name == name)
                return space;
        }
        return std::nullopt;
    }

    // A load can itself cause a save, for instance when Main takes in new Blocks. Waiting for both
    // keeps a late request out of the counts and states that tests check next.
    void load()
    {
        finish(model.load());
        finish(model.waitForSaves());
    }
};

} // namespace

// The Blocks model and its actions against the stand-in backend.
class TestBlocksActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandInBackend> backend;
    std::unique_ptr<QTemporaryDir> seedDir;

    // An empty seed starts the backend without the environment entry. False means that either the
    // seed file could not be opened or the backend did not start.
    bool start(const QJsonObject &seed = {})
    {
        StandInBackend::Options options;
        if (!seed.isEmpty()) {
            // Kept as a member because QTemporaryDir deletes its directory when destroyed, and the
            // seed file has to be there when the backend starts further down.
            seedDir = std::make_unique<QTemporaryDir>();
            // This QFile is closed at the end of the block, which flushes the seed to disk before
            // the backend is started.
            QFile file(seedDir->filePath(QStringLiteral("seed.json")));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(QJsonDocument(seed).toJson());
            options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), file.fileName());
        }
        backend = std::make_unique<StandInBackend>();
        return backend->start(options);
    }

    // Goes straight to the backend and past the model, so an Installation learns of the Block at
    // its next load. The group is set to "main" whatever the arguments hold.
    void createBlock(const QJsonObject &arguments)
    {
        QJsonObject args = arguments;
        args.insert(QStringLiteral("group_id"), QStringLiteral("main"));
        const QJsonObject reply = backend->call(
            QStringLiteral("POST"), QStringLiteral("/tool"),
            QJsonObject{{QStringLiteral("name"), QStringLiteral("create_block")}, {QStringLiteral("arguments"), args}});
        QVERIFY2(!reply.contains(QStringLiteral("error")), qPrintable(reply.value("error").toString()));
    }

    // "METHOD path" of the requests served since the last clear; tool calls with the tool's name.
    QStringList requestLines() { return backend->requestLines(); }

    // seedOf(2) gives the Blocks b0 and b1 in the group "main", both with the scope "Seeded".
    static QJsonObject seedOf(int count)
    {
        QJsonArray records;
        for (int i = 0; i < count; ++i)
            records.append(QJsonObject{{"block_id", QStringLiteral("b%1").arg(i)}, {"scope", "Seeded"}});
        return QJsonObject{{"blocks", QJsonObject{{"main", records}}}};
    }

private slots:
    // Qt Test runs this after each test function. The backend is destroyed before the directory
    // that holds its seed file.
    void cleanup()
    {
        backend.reset();
        seedDir.reset();
    }

    void disconnectAndReactivateReload()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        createBlock({{"block_id", "a"}, {"scope", "First"}});
        createBlock({{"block_id", "b"}, {"scope", "Second"}});
        Installation app(*backend);
        app.load();
        app.model.setNewSpaceName("Side");
        app.model.createSpace();
        // Adding a new member clears a Space's positions, so the offset of b is set after this
        // call and not before.
        app.model.includeBlocks({"b"}, app.model.selectedSpaceID());
        app.model.updatePositions({{"b", {40, 0}}}, app.model.selectedSpaceID());

        finish(app.model.disconnectBlock(*app.row("b")));
        QCOMPARE(app.row("b")->status(), QStringLiteral("disconnected"));
        // Disconnection is a change of structure: the Space that holds b is laid out again.
        QVERIFY(app.space("Side")->positions.isEmpty());
        // Side is the selected Space and b its single member. Disconnected Blocks are hidden
        // unless asked for, which leaves the diagram empty.
        QVERIFY(!app.model.diagramBlocks().size());

        finish(app.model.reactivate(*app.row("b")));
        QCOMPARE(app.row("b")->status(), QStringLiteral("planned"));
        QVERIFY(!app.model.error());
    }

    void aFailedActionShowsTheBackendsWordsAndDoesNotReload()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        createBlock({{"block_id", "a"}});
        Installation app(*backend);
        app.load();
        // Empties the log, so that the comparison below sees the two failing actions and nothing
        // from the load.
        QVERIFY(backend->clearRequests());
        const BlockRow ghost = BlockRow::fromRecord(JSONValue::Object{{"block_id", "ghost"}});
        finish(app.model.disconnectBlock(ghost));
        QCOMPARE(app.model.error(), std::optional<QString>("Block not found: ghost"));
        finish(app.model.deleteBlock(ghost));
        QCOMPARE(app.model.error(), std::optional<QString>("Block not found: ghost"));
        // Two actions gave two requests: a list_blocks call here would mean that a failed action
        // had reloaded the stack.
        QCOMPARE(requestLines(), (QStringList{"POST /tool disconnect_block", "DELETE /blocks/ghost"}));

        // A record without a "block_id" names no Block: nothing is sent for it.
        finish(app.model.deleteBlock(BlockRow::fromRecord(JSONValue::Object{{"scope", "x"}})));
        QCOMPARE(requestLines().size(), 2);
    }

    void deletingABlockPrunesEverySpaceThenReloads()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        createBlock({{"block_id", "a"}});
        createBlock({{"block_id", "b"}, {"parent_block_id", "a"}});
        createBlock({{"block_id", "c"}, {"dependency_block_ids", QJsonArray{"a"}}});
        Installation app(*backend);
        app.load();
        app.model.setNewSpaceName("Side");
        app.model.createSpace();
        app.model.includeBlocks({"a", "b"}, app.model.selectedSpaceID());
        // Both Blocks get an offset in Side, so the check on positions below has an entry for "a"
        // to miss.
        app.model.updatePositions({{"a", {1, 1}}, {"b", {2, 2}}}, app.model.selectedSpaceID());
        app.model.setSelectedID(QStringLiteral("a"));

        // The temporary optional lives until finish() returns, so the row stays valid for as long
        // as the task runs.
        finish(app.model.deleteBlock(*app.row("a")));
        finish(app.model.waitForSaves());
        QVERIFY(!app.model.selectedID());
        QVERIFY(!app.row("a"));
        // The child is kept and its parent is now an empty string rather than absent. This and the
        // "stale" status of c come from the backend, so they show that the delete was followed by
        // a reload.
        QCOMPARE(app.row("b")->parentID(), std::optional<QString>(""));
        QCOMPARE(app.row("c")->status(), QStringLiteral("stale"));
        for (const BlockDiagramSpace &space : app.model.spaces()) {
            QVERIFY(!space.blockIDs.contains("a"));
            QVERIFY(!space.positions.contains("a"));
        }
        // The store is checked as well as the model, because a later load pushes the stored copy
        // and would bring the deleted id back.
        const auto stored = BlockSpacesStore::read(app.store.settings(), "main");
        QVERIFY(stored);
        for (const BlockDiagramSpace &space : stored->spaces)
            QVERIFY(!space.blockIDs.contains("a"));
        QVERIFY(!app.model.error());
    }

    void aDeleteWhosePathHasDotSegmentsSendsNothing()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        // Two stacks exist before the delete, so the count of 2 at the end shows that neither was
        // removed.
        backend->call("POST", "/group", QJsonObject{{"group", "keep"}, {"existing_only", false}});
        backend->call("POST", "/group", QJsonObject{{"group", "main"}, {"existing_only", true}});
        createBlock({{"block_id", "../stacks/delete"}});
        Installation app(*backend);
        app.load();
        const QList<BlockDiagramSpace> spaces = app.model.spaces();
        QVERIFY(spaces.first().blockIDs.contains("../stacks/delete"));
        QVERIFY(backend->clearRequests());

        // With its dot segments resolved, /blocks/../stacks/delete would become /stacks/delete,
        // which is another endpoint. The path is refused before a request goes out.
        finish(app.model.deleteBlock(*app.row("../stacks/delete")));
        QCOMPARE(app.model.error(), std::optional<QString>("Invalid backend endpoint: /blocks/../stacks/delete"));
        QCOMPARE(requestLines(), QStringList());
        QCOMPARE(app.model.spaces(), spaces); // no Space pruned
        QVERIFY(app.row("../stacks/delete"));
        const QJsonArray stacks = backend->call("GET", "/stacks").value("stacks").toArray();
        QCOMPARE(stacks.size(), 2);
    }

    void sharedSpacesFollowTheMergeRule()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        createBlock({{"block_id", "a"}});
        createBlock({{"block_id", "b"}});
        Installation first(*backend);
        Installation second(*backend);
        first.load();
        first.model.setNewSpaceName("Ideas");
        first.model.createSpace();
        first.model.includeBlocks({"a"}, first.model.selectedSpaceID());
        // Ideas has to be on the backend before the second installation loads, or there would be
        // nothing for it to delete.
        finish(first.model.waitForSaves());

        // The other installation sees it, deletes it and moves a card of Main.
        second.load();
        QVERIFY(second.space("Ideas"));
        QCOMPARE(second.space("Ideas")->blockIDs, QStringList{"a"});
        second.model.deleteSpace(second.space("Ideas")->id);
        second.model.updatePositions({{"b", {30, 0}}}, "main");
        finish(second.model.waitForSaves());

        // Meanwhile the first one placed a card in Main; its next load pushes its
        // stored copy, which still holds Ideas, without a base: Ideas stays deleted.
        first.model.updatePositions({{"a", {-30, 0}}}, "main");
        finish(first.model.waitForSaves());
        // The local copy still has Main and Ideas: a reply adopted from the backend changes the
        // model but not the store.
        QCOMPARE(BlockSpacesStore::read(first.store.settings(), "main")->spaces.size(), 2);
        first.load();
        QVERIFY(!first.space("Ideas"));
        first.load();
        QVERIFY(!first.space("Ideas"));
        // Positions are one field: the later change of it, made against its own base, wins.
        QCOMPARE(first.space("Main")->positions, (BlockDiagramSpace::Positions{{"a", {-30, 0}}}));
        second.load();
        QCOMPARE(second.space("Main")->positions, (BlockDiagramSpace::Positions{{"a", {-30, 0}}}));
    }

    void blocksArePagedFromTheBackend()
    {
        QVERIFY2(start(seedOf(1234)), qPrintable(backend->errorString()));
        Installation app(*backend);
        app.load();
        QCOMPARE(app.model.blocks().size(), 1234);
        // Pages hold 500 Blocks, so 1234 come as 500, 500 and 234; the short third page ends the
        // loop.
        QCOMPARE(requestLines().count("POST /tool list_blocks"), 3);
        QCOMPARE(app.model.spaces().first().blockIDs.size(), 1234);
    }

    void aBackendThatIgnoresOffsetIsStopped()
    {
        QVERIFY2(start(seedOf(1234)), qPrintable(backend->errorString()));
        // The fault forces the offset to 0, so the second page repeats the first. A page that
        // brings no new ids ends the loop after two calls, with 500 Blocks kept.
        QVERIFY(backend->setFaults({StandInBackend::argumentsFault("list_blocks", {{"offset", 0}})}));
        Installation app(*backend);
        app.load();
        QCOMPARE(requestLines().count("POST /tool list_blocks"), 2);
        QCOMPARE(app.model.blocks().size(), 500);
        QVERIFY(app.model.needsLegacyImport());
    }

    void aFailingListKeepsWhatWasShown()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        createBlock({{"block_id", "a"}});
        Installation app(*backend);
        app.load();
        // The fault is limited to list_blocks because create_block uses the same path and has to
        // succeed on the next line. It applies once, so the last load gets through.
        QVERIFY(backend->setFaults({StandInBackend::forTool(
            StandInBackend::failureFault("POST", "/tool", 500, "The Block store is down", 1), "list_blocks")}));
        createBlock({{"block_id", "b"}});
        app.load();
        QCOMPARE(app.model.error(), std::optional<QString>("The Block store is down"));
        QCOMPARE(app.model.blocks().size(), 1);
        app.load();
        QVERIFY(!app.model.error());
        QCOMPARE(app.model.blocks().size(), 2);
    }
};

// The .moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestBlocksActions)
#include "tst_BlocksActions.moc"
