/*
 * Checks how BlocksModel orders its requests, which replies it adopts or drops, and what it keeps
 * in the local store. A Fixture joins one model to its own settings and a scripted HTTP backend,
 * and loaded() brings it to a known state with two Spaces. Tests then edit or load and address the
 * resulting requests by index: requestCount() before a step is the index of the next request, so
 * before + 1 is the one after that. With holding on, a reply waits until release() is called with
 * its index, which lets a test choose what arrives first. Holding is switched off before a task is
 * settled, since the task would otherwise wait for a reply that nobody releases.
 */
#include "blocks/BlockSpacesStore.h"
#include "blocks/BlocksModel.h"
#include "blocks/SharedSpaces.h"
#include "chat/ChatModel.h"
#include "client/AppSettings.h"

#include "BlocksFakeBackend.h"
#include "client/SettingsTestStore.h"
#include "support/AsyncTest.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// An id alone makes a usable record; members adds fields such as "scope" or "status" where a test
// depends on them.
JSONValue blockRecord(const QString &id, const JSONValue::Object &members = {})
{
    JSONValue::Object record = members;
    record.insert(QStringLiteral("block_id"), id);
    return record;
}

JSONValue::Array records(const QStringList &ids)
{
    JSONValue::Array list;
    for (const QString &id : ids)
        list.append(blockRecord(id));
    return list;
}

// numbered(3, "block-") gives block-0, block-1 and block-2.
QStringList numbered(int count, const QString &prefix = {})
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QString::number(i));
    return list;
}

// Comparing ids instead of rows keeps a check to membership and order, and a failure prints
// readable strings.
QStringList ids(const QList<BlockRow> &rows)
{
    QStringList list;
    for (const BlockRow &row : rows)
        list.append(row.id);
    return list;
}

QStringList spaceIDs(const QList<BlockDiagramSpace> &spaces)
{
    QStringList list;
    for (const BlockDiagramSpace &space : spaces)
        list.append(space.id);
    return list;
}

// A value that does not decode becomes an empty list, so a malformed request body shows up as a
// mismatch with the Spaces a test expects.
QList<BlockDiagramSpace> decodeSpaces(const JSONValue &value)
{
    return BlockDiagramSpace::listFromJSON(value).value_or(QList<BlockDiagramSpace>());
}

// The diagram the model keeps matches the lists it derives from the state
// of the moment (a kept one that missed a change would not).
void checkDiagram(const BlocksModel &model)
{
    // diagramBlocks() is derived afresh and without a limit, so it serves as the reference for the
    // kept diagram.
    const QList<BlockRow> all = model.diagramBlocks();
    const BlocksModel::Diagram &diagram = model.diagram();
    // mid() returns the whole list when it is shorter than the limit, so the same check serves
    // small and large diagrams.
    QCOMPARE(ids(diagram.shown), ids(all.mid(0, BlocksModel::diagramLimit)));
    QCOMPARE(diagram.count, all.size());
    // Disconnected Blocks count as shown but not towards progress: five Blocks of which one is
    // disconnected give a count of 5 and a progressTotal of 4.
    const auto counted = std::count_if(all.cbegin(), all.cend(), [](const BlockRow &row) { return !row.isDisconnected(); });
    const auto completed = std::count_if(all.cbegin(), all.cend(),
                                         [](const BlockRow &row) { return row.status() == BlockRow::completedStatus(); });
    QCOMPARE(diagram.progressTotal, int(counted));
    QCOMPARE(diagram.completed, int(completed));
    QCOMPARE(diagram.hasBlocksToAdd, !model.availableBlocksToAdd().isEmpty());
}

// Takes the task over, so a test can start a load, arrange the replies while it is suspended, and
// then move it in here to wait for its end.
void finish(QCoro::Task<> task)
{
    const auto outcome = AsyncTest::settle(std::move(task));
    QVERIFY2(outcome.finished, "the operation did not finish in time");
    QVERIFY2(!outcome.error, "the operation threw to its caller");
}

} // namespace

// The Blocks model against a scripted backend whose replies the tests hold and
// release in the order they choose.
class TestBlocksModel : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Members are destroyed in reverse order, so the model goes first, while the backend and
        // the settings it uses still exist.
        SettingsTestStore store;
        AppSettings settings{store.settings()};
        BlocksFakeBackend backend;
        // A pointer rather than a plain member, so that a test can destroy the model while a
        // request is under way.
        std::unique_ptr<BlocksModel> model;

        Fixture()
        {
            // Without a port no test can run, and a constructor has no result to report this with,
            // so the whole run is aborted. Listening comes before the model is given its client.
            if (!backend.listen())
                qFatal("no port for the scripted backend");
            model = std::make_unique<BlocksModel>(&settings);
            model->setClient(backend.client());
        }

        QSettings *defaults() { return store.settings(); }
        // The raw bytes show whether the store was rewritten with other content, which a
        // comparison of decoded Spaces could miss.
        QByteArray storedBytes(const QString &group = QStringLiteral("main"))
        {
            return defaults()->value(BlockSpacesStore::spacesKey(group)).toByteArray();
        }
        // The decoded form of the same entry, for tests that look at single Spaces or at the
        // selection.
        std::optional<BlockSpacesStore> stored(const QString &group = QStringLiteral("main"))
        {
            return BlockSpacesStore::read(defaults(), group);
        }
        HttpResponder &responder() { return backend.responder; }
    };

    // A fixture after its first load of "main" (Blocks a, b; Spaces Main and S).
    static std::unique_ptr<Fixture> loaded(const QStringList &blockIDs = {"a", "b"})
    {
        // Held by pointer so that the fixture stays at one address: the model was given a pointer
        // to the settings inside it.
        auto f = std::make_unique<Fixture>();
        f->backend.blocks = records(blockIDs);
        // S holds "a" with an offset, so a test can see whether a change cleared the layout of S,
        // of Main or of both.
        const BlockSpacesStore initial{{BlockDiagramSpace::main(), {"S", "Side", {"a"}, {{"a", {5, 5}}}}},
                                       QStringLiteral("main"), true};
        // The model already exists when this is written, so the Spaces reach it through the load,
        // which reads the store and pushes what it finds.
        BlockSpacesStore::write(f->defaults(), QStringLiteral("main"), initial);
        finish(f->model->load());
        // The first load fills Main and saves it. Waiting here keeps that save out of the request
        // counts that tests take next.
        finish(f->model->waitForSaves());
        return f;
    }

private slots:
    // Runs once before the first test. A fixed locale keeps locale-dependent sorting and text the
    // same on every machine, and the client limits are set statically, so they hold for the tests
    // that follow.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        APIClient::setLimitsForTesting({5, 10, 20});
    }

    void withoutClientNothingHappens()
    {
        Fixture f;
        f.model->setClient(std::nullopt);
        // The spy is set up before the calls, so even a brief change of loading to true and back
        // would be counted.
        QSignalSpy loading(f.model.get(), &BlocksModel::loadingChanged);
        finish(f.model->load(QStringLiteral("main")));
        finish(f.model->reactivate(BlockRow::fromRecord(blockRecord("a"))));
        finish(f.model->deleteBlock(BlockRow::fromRecord(blockRecord("a"))));
        QCOMPARE(loading.count(), 0);
        // Naming a Space in load() asks for it to be arranged; without a client that request is
        // not recorded either.
        QVERIFY(!f.model->arrangeRequest());
        QCOMPARE(f.responder().requestCount(), 0);
        QVERIFY(!f.model->error());
    }

    void firstLoadOfAStack()
    {
        Fixture f;
        // The ids are out of alphabetical order on purpose, so a sorted list would not pass for
        // the reply's order.
        f.backend.blocks = records({"c", "a", "b"});
        // "z" names no Block of the stack. Its offset is carried over all the same, since the
        // import does not match offsets against the Blocks.
        f.defaults()->setValue(BlockSpacesStore::legacyOffsetsKey("main"), QByteArray(R"({"a":[1,2],"z":[3,4]})"));
        QSignalSpy loading(f.model.get(), &BlocksModel::loadingChanged);
        finish(f.model->load());
        finish(f.model->waitForSaves());

        QCOMPARE(ids(f.model->blocks()), (QStringList{"c", "a", "b"}));
        QCOMPARE(f.model->spaces().size(), 1);
        const BlockDiagramSpace main = f.model->spaces().first();
        QCOMPARE(main.blockIDs, (QStringList{"c", "a", "b"})); // reply order
        QCOMPARE(main.positions, (BlockDiagramSpace::Positions{{"a", {1, 2}}, {"z", {3, 4}}}));
        QVERIFY(!f.model->needsLegacyImport());
        // The old key is removed once its offsets are in Main, so that they are not imported a
        // second time.
        QVERIFY(!f.defaults()->contains(BlockSpacesStore::legacyOffsetsKey("main")));
        const auto stored = f.stored();
        QVERIFY(stored);
        QCOMPARE(stored->spaces, f.model->spaces());
        QVERIFY(!stored->needsLegacyImport);
        // Two changes: loading turns true at the start and false at the end.
        QCOMPARE(loading.count(), 2);
        QVERIFY(!f.model->loading());

        // The push came first, without a base and with the legacy offsets in Main;
        // then one page of Blocks; then the save of the filled Main, with the base.
        const QList<int> pushes = f.backend.spacesPushes();
        QCOMPARE(pushes.size(), 1);
        // Index 0 means that the push was the very first request, ahead of the Block list.
        QCOMPARE(pushes.first(), 0);
        const JSONValue push = f.backend.body(0);
        QCOMPARE(decodeSpaces(BlocksFakeBackend::spacesOf(push)).first().positions,
                 (BlockDiagramSpace::Positions{{"a", {1, 2}}, {"z", {3, 4}}}));
        const QString clientID = push["client_id"]->string().value_or(QString());
        // The client id is "macos-" followed by a UUID in capitals. It is stored, and the save
        // below carries the same one, so the backend sees both requests as coming from one client.
        QVERIFY2(QRegularExpression(QStringLiteral("^macos-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                     .match(clientID)
                     .hasMatch(),
                 qPrintable(clientID));
        QCOMPARE(f.defaults()->value(SharedSpaces::clientIDKey()).toString(), clientID);
        const JSONValue list = f.backend.body(f.backend.toolCalls("list_blocks").first());
        // Disconnected Blocks are requested as well; the model hides them itself, so showing them
        // needs no further request.
        QCOMPARE(list["arguments"]->compact(),
                 QByteArray(R"({"group_id":"main","include_disconnected":true,"limit":500,"offset":0})"));
        const QList<int> saves = f.backend.spacesSaves();
        QCOMPARE(saves.size(), 1);
        // The base is Main as the push left it, still without members, while the Spaces sent hold
        // three. The difference between the two is what this client changed.
        QCOMPARE(decodeSpaces(BlocksFakeBackend::spacesOf(f.backend.body(saves.first()), "base_spaces")).first().blockIDs,
                 QStringList());
        QCOMPARE(f.backend.body(saves.first())["client_id"]->string(), std::optional<QString>(clientID));
        QCOMPARE(f.model->sharedSpacesBase(), std::optional(f.model->spaces()));
    }

    void backendWithoutMainTakesNoBlocks()
    {
        Fixture f;
        f.backend.blocks = records({"a"});
        f.defaults()->setValue(BlockSpacesStore::legacyOffsetsKey("main"), QByteArray(R"({"a":[1,2]})"));
        // The backend answers with a single Space that is Main neither by id nor by name.
        f.backend.spacesReply = [](const JSONValue &) {
            return BlocksFakeBackend::json(JSONValue::Object{
                {"spaces", BlockDiagramSpace::listToJSON({{"x", "Ideas", {}, {}}})}});
        };
        finish(f.model->load());
        // Loaded Blocks are added to Main and to no other Space, so Ideas stays empty.
        QCOMPARE(f.model->spaces().first().blockIDs, QStringList());
        QVERIFY(!f.model->needsLegacyImport());
        // There was no Main to take the old offsets, so they stay stored although the import
        // counts as done.
        QVERIFY(f.defaults()->contains(BlockSpacesStore::legacyOffsetsKey("main")));
        QCOMPARE(f.model->selectedSpaceID(), QStringLiteral("main")); // unknown selection falls back
        // The selected id matches no Space here, so selectedSpace() gives the first one instead.
        QCOMPARE(f.model->selectedSpace().id, QStringLiteral("x"));
    }

    void editsAThenB()
    {
        auto f = loaded();
        const auto baseAfterLoad = f->model->sharedSpacesBase();
        QVERIFY(baseAfterLoad);
        // The number of requests so far is also the index of the next one, so the save for edit A
        // will be request before.
        const int before = f->responder().requestCount();
        f->responder().setHolding(true);
        // The backend adds a Space of its own to whatever it is sent.
        f->backend.spacesReply = [](const JSONValue &request) {
            QList<BlockDiagramSpace> spaces = decodeSpaces(BlocksFakeBackend::spacesOf(request));
            spaces.append({"server", "From elsewhere", {}, {}});
            return BlocksFakeBackend::json(JSONValue::Object{{"spaces", BlockDiagramSpace::listToJSON(spaces)}});
        };

        f->model->updatePositions({{"a", {10, 0}}}, "S"); // A
        const QList<BlockDiagramSpace> editA = f->model->spaces();
        QVERIFY(f->responder().waitForRequests(before + 1));
        f->model->updatePositions({{"a", {20, 0}}}, "S"); // B
        const QList<BlockDiagramSpace> editB = f->model->spaces();
        // The base moves when the edit is made and does not wait for a reply; this is what gives B
        // the Spaces of A as its base further down.
        QCOMPARE(f->model->sharedSpacesBase(), std::optional(editB)); // advanced at once
        // That a request is absent can only be seen by giving it time to appear.
        QTest::qWait(50);
        QCOMPARE(f->responder().requestCount(), before + 1); // B waits for A

        const JSONValue first = f->backend.body(before);
        QCOMPARE(decodeSpaces(BlocksFakeBackend::spacesOf(first)), editA);
        // A is sent with the base from the load, so the backend can tell its change of "a" from
        // (5, 5) to (10, 0).
        QCOMPARE(decodeSpaces(BlocksFakeBackend::spacesOf(first, "base_spaces")), *baseAfterLoad);
        QVERIFY(f->responder().release(before));
        QVERIFY(f->responder().waitForRequests(before + 2));
        QCOMPARE(f->model->spaces(), editB); // A's reply dropped: the Spaces moved on

        const JSONValue second = f->backend.body(before + 1);
        QCOMPARE(decodeSpaces(BlocksFakeBackend::spacesOf(second)), editB);
        // The base of B is edit A as it was sent, without the "server" Space, because the reply to
        // A was not adopted.
        QCOMPARE(decodeSpaces(BlocksFakeBackend::spacesOf(second, "base_spaces")), editA);
        // Taken before B is answered, to show afterwards that adopting the reply left the store as
        // it was.
        const QByteArray storedB = f->storedBytes();
        QVERIFY(f->responder().release(before + 1));
        finish(f->model->waitForSaves());
        QCOMPARE(spaceIDs(f->model->spaces()), (QStringList{"main", "S", "server"})); // B's reply adopted
        QCOMPARE(f->model->sharedSpacesBase(), std::optional(f->model->spaces()));
        QCOMPARE(f->storedBytes(), storedB); // an adopted reply is not written locally
    }

    void aLoadWaitsForTheLatestSave()
    {
        auto f = loaded();
        const int before = f->responder().requestCount();
        f->responder().setHolding(true);
        f->model->updatePositions({{"a", {1, 1}}}, "S");
        QVERIFY(f->responder().waitForRequests(before + 1));
        // A QCoro task starts running when it is called, so loading is already true on the next
        // line, although its first request still waits for the save.
        QCoro::Task<> load = f->model->load();
        QVERIFY(f->model->loading());
        QTest::qWait(50);
        QCOMPARE(f->responder().requestCount(), before + 1);
        // Holding ends before the release, so the requests that the load makes next are answered
        // without further help.
        f->responder().setHolding(false);
        QVERIFY(f->responder().release(before));
        finish(std::move(load));
        QCOMPARE(f->backend.spacesPushes().last(), before + 1); // the push came after the save
        QVERIFY(!f->model->loading());
    }

    void aStaleLoadIsDropped()
    {
        auto f = loaded();
        const int before = f->responder().requestCount();
        f->responder().setHolding(true);
        f->backend.blocks = records({"a", "b", "old"});
        QCoro::Task<> first = f->model->load();
        // From here the requests are, in order: before is the push of the first load, before + 1
        // its Block list, before + 2 the push of the second load and before + 3 its Block list.
        QVERIFY(f->responder().waitForRequests(before + 1));
        QVERIFY(f->responder().release(before)); // push of the first load
        QVERIFY(f->responder().waitForRequests(before + 2));

        f->backend.blocks = records({"a", "b", "new"});
        QCoro::Task<> second = f->model->load();
        QVERIFY(f->responder().waitForRequests(before + 3));
        // The first load's Block list arrives after the second load started: dropped,
        // and `loading` stays with the second load.
        QVERIFY(f->responder().release(before + 1));
        finish(std::move(first));
        // "old" is not shown: the first load finished without touching the Blocks, because a newer
        // load had begun.
        QCOMPARE(ids(f->model->blocks()), (QStringList{"a", "b"}));
        // Had the dropped load reset loading, the model would look idle while the second load
        // still had replies to come.
        QVERIFY(f->model->loading());

        QVERIFY(f->responder().release(before + 2));
        QVERIFY(f->responder().waitForRequests(before + 4));
        f->responder().setHolding(false);
        QVERIFY(f->responder().release(before + 3));
        finish(std::move(second));
        QCOMPARE(ids(f->model->blocks()), (QStringList{"a", "b", "new"}));
        QVERIFY(!f->model->loading());
    }

    void aStackSwitchDropsTheLoadsReply()
    {
        auto f = loaded();
        f->responder().setHolding(true);
        const int before = f->responder().requestCount();
        f->backend.blocks = records({"x"});
        QCoro::Task<> load = f->model->load();
        QVERIFY(f->responder().waitForRequests(before + 1));
        // Only the setting changes and the model is not called, so the load has to compare stacks
        // itself when its reply arrives.
        f->settings.setGroup(QStringLiteral("other"));
        f->responder().setHolding(false);
        QVERIFY(f->responder().release(before));
        finish(std::move(load));
        QCOMPARE(ids(f->model->blocks()), (QStringList{"a", "b"}));
        // The reply is dropped but the load still ends properly: loading is reset and the switch
        // is not reported as an error.
        QVERIFY(!f->model->loading());
        QVERIFY(!f->model->error());
    }

    void aNewBlockClearsOnlyMainsOffsets()
    {
        auto f = loaded();
        // Gives Main an offset to lose; S already has one from the fixture.
        f->model->updatePositions({{"a", {3, 3}}}, "main");
        finish(f->model->waitForSaves());
        QVERIFY(!f->model->spaces().at(1).positions.isEmpty());

        f->backend.blocks = records({"a", "b", "c"});
        finish(f->model->load());
        finish(f->model->waitForSaves());
        const QList<BlockDiagramSpace> spaces = f->model->spaces();
        // The new Block joins the end of Main. A new member means a new layout, so the offsets of
        // Main are cleared, while S does not hold c and keeps its own.
        QCOMPARE(spaces.at(0).blockIDs, (QStringList{"a", "b", "c"}));
        QVERIFY(spaces.at(0).positions.isEmpty());
        QCOMPARE(spaces.at(1).positions, (BlockDiagramSpace::Positions{{"a", {5, 5}}}));
        QCOMPARE(f->stored()->spaces, spaces);
    }

    // Records without "block_id" get a made-up id at every load: they are no
    // members of Main and count as no change, however often the stack loads.
    void idLessBlocksLeaveMainAlone()
    {
        auto f = loaded();
        // With offsets in Main, a made-up id mistaken for a new Block would show as cleared
        // positions.
        f->model->updatePositions({{"a", {3, 3}}, {"b", {4, 4}}}, "main");
        finish(f->model->waitForSaves());
        JSONValue::Array list = records({"a", "b"});
        list.append(JSONValue::Object{{QStringLiteral("scope"), QStringLiteral("Imported one")}});
        list.append(JSONValue::Object{{QStringLiteral("scope"), QStringLiteral("Imported two")}});
        f->backend.blocks = list;
        const QList<BlockDiagramSpace> expected = f->model->spaces();
        const QByteArray storedBefore = f->storedBytes();
        const int savesBefore = int(f->backend.spacesSaves().size());
        // Repeated because the made-up ids differ from load to load: each round would look like
        // two Blocks gone and two added if they were counted.
        for (int load = 0; load < 5; ++load) {
            finish(f->model->load());
            finish(f->model->waitForSaves());
            // The records without ids are still listed as Blocks; it is membership in Main that
            // they are kept out of.
            QCOMPARE(f->model->blocks().size(), 4);
            QCOMPARE(f->model->spaces().at(0).blockIDs, (QStringList{"a", "b"}));
            QCOMPARE(f->model->spaces().at(0).positions,
                     (BlockDiagramSpace::Positions{{"a", {3, 3}}, {"b", {4, 4}}}));
        }
        QCOMPARE(f->model->spaces(), expected);
        QCOMPARE(f->storedBytes(), storedBefore);
        // No save was sent, so loading such a stack over and over causes no traffic about its
        // Spaces.
        QCOMPARE(f->backend.spacesSaves().size(), savesBefore);
    }

    void structureChangesClearTheSpacesThatHoldThem_data()
    {
        QTest::addColumn<QString>("member"); // new members of Block "a"
        QTest::addColumn<QString>("value");  // as JSON
        // True for members that shape the diagram: level, parent, prerequisites and disconnection.
        // Text and progress do not move cards.
        QTest::addColumn<bool>("cleared");
        QTest::newRow("scope") << "scope" << R"("Renamed")" << false;
        QTest::newRow("summary") << "summary" << R"("More")" << false;
        QTest::newRow("status to completed") << "status" << R"("completed")" << false;
        QTest::newRow("eligibility") << "eligible" << "true" << false;
        QTest::newRow("level") << "layout_level" << "2" << true;
        QTest::newRow("parent") << "parent_block_id" << R"("b")" << true;
        QTest::newRow("prerequisites") << "dependency_block_ids" << R"(["b"])" << true;
        // Of the two status rows this one clears and "completed" does not: a status counts as
        // structure where it disconnects the Block.
        QTest::newRow("disconnected") << "status" << R"("disconnected")" << true;
    }

    void structureChangesClearTheSpacesThatHoldThem()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(bool, cleared);
        auto f = loaded();
        // Compared with the plain "a" of the first load, one member differs and b is the same, so
        // the result depends on that member alone.
        f->backend.blocks = {blockRecord("a", {{member, *JSONValue::decode(value.toUtf8())}}), blockRecord("b")};
        finish(f->model->load());
        // S holds a and its offset (5, 5), so an empty list of positions means that this change
        // cleared it.
        QCOMPARE(f->model->spaces().at(1).positions.isEmpty(), cleared);
    }

    void prerequisitesCompareAsSets()
    {
        // A Block absent both before and after is no change, whereas one that is present on one
        // side alone is a change, as the last check shows.
        QVERIFY(!BlocksModel::structureChanged(nullptr, nullptr));
        const BlockRow one = BlockRow::fromRecord(blockRecord("a", {{"dependency_block_ids", JSONValue::Array{"x", "y"}}}));
        // {x, y} and {y, x, x} are the same set: neither order nor repetition counts as a change
        // of structure.
        const BlockRow two =
            BlockRow::fromRecord(blockRecord("a", {{"dependency_block_ids", JSONValue::Array{"y", "x", "x"}}}));
        QVERIFY(!BlocksModel::structureChanged(&one, &two));
        QVERIFY(BlocksModel::structureChanged(&one, nullptr));
    }

    void arrangeRequestOutlivesAFailedPushAndOtherStacks()
    {
        auto f = loaded();
        f->backend.spacesReply = [](const JSONValue &) {
            return HttpResponder::Response::json(500, R"({"error":"Spaces are down"})");
        };
        // Naming "S" asks for that Space to be laid out anew as part of this load.
        finish(f->model->load(QStringLiteral("S")));
        QCOMPARE(f->model->error(), std::optional<QString>("Spaces are down"));
        // The request remembers its stack as well as its Space, so loads of other stacks can tell
        // that it is not theirs.
        QCOMPARE(f->model->arrangeRequest(), std::optional(BlocksModel::ArrangeRequest{"main", "S"}));
        // The offsets are not cleared until a load succeeds, so a failed push does not cost the
        // user the layout.
        QVERIFY(!f->model->spaces().at(1).positions.isEmpty());
        QVERIFY(!f->model->loading());

        f->backend.spacesReply = nullptr;
        f->settings.setGroup(QStringLiteral("other"));
        // Switching takes two steps in this order: restoreSpaces() reads the Spaces of the stack
        // that the settings name at that moment.
        f->model->restoreSpaces();
        finish(f->model->load());
        QVERIFY(f->model->arrangeRequest()); // a load of another stack leaves it

        f->settings.setGroup(QStringLiteral("main"));
        f->model->restoreSpaces();
        finish(f->model->load()); // not itself an arrange request
        // The pending request was carried out by the first load of "main" that succeeded: it is
        // gone, and the offsets of S are cleared with it.
        QVERIFY(!f->model->arrangeRequest());
        QVERIFY(f->model->spaces().at(1).positions.isEmpty());
        QVERIFY(!f->model->error());
    }

    // ---- mended behaviour ----

    void aBadSyncReplyChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        // The reply has a valid but empty Spaces list as well. The error takes precedence, or the
        // list would wipe the Spaces of the client.
        QTest::newRow("error string") << QByteArray(R"({"error":"Merge refused","spaces":[]})") << "Merge refused";
        QTest::newRow("no spaces") << QByteArray(R"({"ok":true})") << "The backend did not return a Spaces list.";
        QTest::newRow("spaces not a list") << QByteArray(R"({"spaces":{}})")
                                           << "The backend did not return a Spaces list.";
        // One incomplete Space makes the whole reply unusable; it is not skipped or filled in with
        // empty positions.
        QTest::newRow("a Space without positions") << QByteArray(R"({"spaces":[{"id":"a","name":"A","blockIDs":[]}]})")
                                                   << "The data couldn\u2019t be read because it is missing.";
    }

    void aBadSyncReplyChangesNothing()
    {
        QFETCH(QByteArray, reply);
        auto f = loaded();
        // The status is 200 in each case, so the failure has to be found in the body.
        f->backend.spacesReply = [reply](const JSONValue &) { return HttpResponder::Response::json(200, reply); };
        f->model->updatePositions({{"b", {7, 7}}}, "main");
        const QList<BlockDiagramSpace> edited = f->model->spaces();
        const QByteArray stored = f->storedBytes();
        finish(f->model->waitForSaves());
        // The edit is kept in the model and in the store although the save was refused, so the
        // user's work is not undone.
        QCOMPARE(f->model->spaces(), edited);
        QCOMPARE(f->storedBytes(), stored);
        QTEST(f->model->error().value_or(QString()), "message");

        // A load with such a reply keeps what it had, too.
        f->model->setError(std::nullopt);
        // The error was cleared just before, so the message checked below has to come from this
        // load and not from the earlier save.
        finish(f->model->load());
        QCOMPARE(f->model->spaces(), edited);
        QCOMPARE(f->storedBytes(), stored);
        QTEST(f->model->error().value_or(QString()), "message");
    }

    void noSaveRequestRightAfterAStackSwitch()
    {
        auto f = loaded();
        const int before = f->responder().requestCount();
        f->settings.setGroup(QStringLiteral("other"));
        f->model->restoreSpaces();
        f->model->createSpace(); // nothing typed: nothing happens
        f->model->setNewSpaceName(QStringLiteral("Ideas"));
        f->model->createSpace();
        // Returns with nothing to wait for. Until the first load of the new stack there is no base
        // to compare with, so the edit is not sent as a save.
        finish(f->model->waitForSaves());
        QTest::qWait(20);
        QCOMPARE(f->responder().requestCount(), before);
        QVERIFY(!f->model->sharedSpacesBase());
        // The change is kept locally for that stack, and pushed by its first load.
        QCOMPARE(spaceIDs(f->stored(QStringLiteral("other"))->spaces).size(), 2);
        finish(f->model->load());
        const JSONValue push = f->backend.body(f->backend.spacesPushes().last());
        QCOMPARE(push["group_id"]->string(), std::optional<QString>("other"));
        // Main and Ideas: the push carries the edit that was made before the stack had been
        // loaded.
        QCOMPARE(decodeSpaces(BlocksFakeBackend::spacesOf(push)).size(), 2);
    }

    void blocksArePagedUntilAShortPage()
    {
        Fixture f;
        const QStringList all = numbered(1234, "block-");
        f.backend.blocks = records(all);
        finish(f.model->load());
        const QList<int> calls = f.backend.toolCalls("list_blocks");
        QCOMPARE(calls.size(), 3);
        QList<qint64> offsets;
        // The fallback of -1 makes a missing offset stand out in the comparison below.
        for (const int call : calls)
            offsets.append(f.backend.body(call)["arguments"]->operator[]("offset")->toInt().value_or(-1));
        // The offset grows by the page size until a page is short: 0 and 500 bring full pages, and
        // 1000 brings the last 234.
        QCOMPARE(offsets, (QList<qint64>{0, 500, 1000}));
        QCOMPARE(ids(f.model->blocks()), all);
        QCOMPARE(f.model->spaces().first().blockIDs.size(), 1234);
    }

    void aPageOf500IsFollowedByAnEmptyOne()
    {
        Fixture f;
        f.backend.blocks = records(numbered(500));
        finish(f.model->load());
        // A full page may or may not be the last, so a stack of exactly 500 needs a second call,
        // which comes back empty.
        QCOMPARE(f.backend.toolCalls("list_blocks").size(), 2);
        QCOMPARE(f.model->blocks().size(), 500);
    }

    void aBackendIgnoringOffsetIsStopped()
    {
        Fixture f;
        f.backend.blocks = records(numbered(1234));
        // The second page then repeats the first 500 ids. Since it adds nothing new the loop
        // stops, where waiting for a short page would go on without end.
        f.backend.ignoreOffset = true;
        finish(f.model->load());
        QCOMPARE(f.backend.toolCalls("list_blocks").size(), 2);
        QCOMPARE(f.model->blocks().size(), 500);
        // The list may be cut short: the one-time import waits, Main only gains ids.
        QVERIFY(f.model->needsLegacyImport());
        QCOMPARE(f.model->spaces().first().blockIDs.size(), 500);
        QVERIFY(!f.model->error());
    }

    void aPageWithoutBlocksFailsTheLoad()
    {
        auto f = loaded();
        // Replaces the routing of the scripted backend: the tool reply lacks "blocks", while the
        // Spaces reply is valid and holds Main alone.
        f->responder().setHandler([](const HttpResponder::Request &request) {
            if (request.path() == "/tool")
                return HttpResponder::Response::json(200, R"({"items":[]})");
            return HttpResponder::Response::json(200, R"({"spaces":[{"id":"main","name":"Main","blockIDs":[],"positions":{}}]})");
        });
        finish(f->model->load());
        QCOMPARE(f->model->error(), std::optional<QString>("The backend did not return a Blocks list."));
        QCOMPARE(ids(f->model->blocks()), (QStringList{"a", "b"}));
        // The push was answered first, but its Spaces are adopted together with the Blocks or not
        // at all, so Main and S both remain.
        QCOMPARE(f->model->spaces().size(), 2); // the server Spaces are not adopted
    }

    void theFirstOfARepeatedIDIsKept()
    {
        Fixture f;
        f.backend.blocks = {blockRecord("a", {{"scope", "first"}}), blockRecord("b"),
                            blockRecord("a", {{"scope", "second"}}), JSONValue::Object{{"scope", "no id"}},
                            JSONValue::Object{{"scope", "no id"}}};
        finish(f.model->load());
        const QList<BlockRow> rows = f.model->blocks();
        // Five records give four rows: the second "a" is dropped, while the two without ids are
        // not treated as repeats of one another.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).scope(), QStringLiteral("first"));
        QCOMPARE(rows.at(1).id, QStringLiteral("b"));
        QVERIFY(rows.at(2).id != rows.at(3).id); // records without an id stay apart
        // Main holds the Blocks with their own ids only: made-up ids change at every load.
        QCOMPARE(f.model->spaces().first().blockIDs, (QStringList{"a", "b"}));
    }

    void anOldStacksFailureIsHidden()
    {
        auto f = loaded();
        f->responder().setHolding(true);
        f->backend.toolReply = [](const QString &, const JSONValue &) {
            return BlocksFakeBackend::json(JSONValue::Object{{"error", "Block not found: a"}});
        };
        f->backend.spacesReply = [](const JSONValue &) {
            return HttpResponder::Response::json(500, R"({"error":"Save failed"})");
        };
        const int before = f->responder().requestCount();
        // The action and the save below are both under way for "main" when the stack changes, so
        // two failures arrive late.
        QCoro::Task<> action = f->model->disconnectBlock(f->model->blocks().first());
        f->model->updatePositions({{"a", {1, 1}}}, "S");
        QVERIFY(f->responder().waitForRequests(before + 2));
        f->settings.setGroup(QStringLiteral("other"));
        f->responder().setHolding(false);
        QVERIFY(f->responder().release(before));
        QVERIFY(f->responder().release(before + 1));
        finish(std::move(action));
        finish(f->model->waitForSaves());
        // Both replies carry errors, but they belong to a stack that is no longer active, so
        // neither is shown.
        QVERIFY(!f->model->error());
        QCOMPARE(f->responder().requestCount(), before + 2); // and no reload

        // The same failures for the active stack are shown.
        f->settings.setGroup(QStringLiteral("main"));
        // The model still lists the Blocks of "main" because nothing was loaded in between, so the
        // same row can be used again.
        finish(f->model->disconnectBlock(f->model->blocks().first()));
        QCOMPARE(f->model->error(), std::optional<QString>("Block not found: a"));
    }

    // ---- Space actions ----

    void createSpace()
    {
        Fixture f;
        QSignalSpy spaces(f.model.get(), &BlocksModel::spacesChanged);
        // The spaces around the name are trimmed before it is checked and used.
        f.model->setNewSpaceName(QStringLiteral("  Ideas  "));
        QVERIFY(f.model->canCreateSpace());
        // A selected Block belongs to the diagram on view, so creating a Space, which switches to
        // it, has to clear this.
        f.model->setSelectedID(QStringLiteral("a"));
        f.model->createSpace();
        const BlockDiagramSpace made = f.model->spaces().last();
        QCOMPARE(made.name, QStringLiteral("Ideas"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(made.id).hasMatch());
        QCOMPARE(f.model->selectedSpaceID(), made.id);
        QVERIFY(!f.model->selectedID());
        QCOMPARE(f.model->newSpaceName(), QString());
        QCOMPARE(f.stored()->spaces.last(), made);
        QCOMPARE(f.stored()->selectedSpaceID, std::optional(made.id));

        // Names that are refused: repeats of an existing name whatever their case, and names that
        // are empty once trimmed. "main" collides with the Main Space in the same way.
        for (const QString &name : {QStringLiteral("ideas"), QStringLiteral("IDEAS"), QStringLiteral(" \t\n"),
                                    QString(), QStringLiteral("main")}) {
            f.model->setNewSpaceName(name);
            QVERIFY(!f.model->canCreateSpace());
            f.model->createSpace();
        }
        QCOMPARE(f.model->spaces().size(), 2);
        // One signal for the one Space that was made; the refused attempts announce nothing.
        QCOMPARE(spaces.count(), 1);
    }

    void deleteSpace()
    {
        Fixture f;
        f.model->setNewSpaceName("One");
        f.model->createSpace();
        const QString one = f.model->selectedSpaceID();
        f.model->setNewSpaceName("Two");
        f.model->createSpace();
        const QString two = f.model->selectedSpaceID();

        // Index 1 is the Space "One". It is not the selected one, since creating "Two" moved the
        // selection.
        f.model->setPendingDeleteSpace(f.model->spaces().at(1));
        QCOMPARE(f.model->spaceDeletionMessage(),
                 QStringLiteral("One and its saved diagram layout will be deleted. The underlying workspace Blocks "
                                "will remain and can still be used in other Spaces."));
        f.model->deleteSpace("main"); // refused: nothing changes, not even the pending Space
        QVERIFY(f.model->pendingDeleteSpace());
        QCOMPARE(f.model->spaces().size(), 3);

        f.model->setSelectedID(QStringLiteral("x"));
        f.model->deleteSpace(one); // not the selected one: both selections stay
        QCOMPARE(spaceIDs(f.model->spaces()), (QStringList{"main", two}));
        QCOMPARE(f.model->selectedSpaceID(), two);
        QCOMPARE(f.model->selectedID(), std::optional<QString>("x"));
        QVERIFY(!f.model->pendingDeleteSpace());

        f.model->deleteSpace(two); // the selected one: the first remaining one is shown
        QCOMPARE(f.model->selectedSpaceID(), QStringLiteral("main"));
        QVERIFY(!f.model->selectedID());
        QCOMPARE(spaceIDs(f.stored()->spaces), QStringList{"main"});
        // The deletion cleared the pending Space, so the message falls back to wording that names
        // none.
        QCOMPARE(f.model->spaceDeletionMessage(),
                 QStringLiteral("This removes the diagram and its saved layout. Workspace Blocks are not deleted."));
    }

    void deletingTheOnlySpaceMakesANewMain()
    {
        Fixture f;
        // The sole Space has neither the id nor the name of Main, so deleting it would leave the
        // canvas with no Space at all.
        BlockSpacesStore::write(f.defaults(), "main", {{{"only", "Only", {"a"}, {}}}, "only", false});
        f.model->restoreSpaces();
        f.model->setPendingDeleteSpace(f.model->spaces().first());
        QCOMPARE(f.model->spaceDeletionMessage(),
                 QStringLiteral("Only and its saved diagram layout will be deleted. The underlying workspace Blocks "
                                "will remain. A new empty Main Space will be created so the Blocks canvas remains "
                                "available."));
        f.model->deleteSpace("only");
        QCOMPARE(f.model->spaces().size(), 1);
        const BlockDiagramSpace made = f.model->spaces().first();
        QCOMPARE(made.name, QStringLiteral("Main"));
        // The replacement gets a fresh UUID, 36 characters long, and not the fixed id "main"; code
        // that needs Main therefore has to find it by name too.
        QVERIFY(made.id != QStringLiteral("main") && made.id.size() == 36);
        QVERIFY(made.blockIDs.isEmpty());
        QCOMPARE(f.model->selectedSpaceID(), made.id);
        QCOMPARE(f.model->mainSpaceIndex(), std::optional<qsizetype>(0)); // found by its name
    }

    void includeBlocksAndPositions()
    {
        auto f = loaded({"a", "b", "c"});
        const QByteArray stored = f->storedBytes();
        f->model->includeBlocks({"a"}, "S"); // already a member: offsets kept, still persisted
        QCOMPARE(f->model->spaces().at(1).positions, (BlockDiagramSpace::Positions{{"a", {5, 5}}}));
        QCOMPARE(f->model->spaces().at(1).blockIDs, QStringList{"a"});
        finish(f->model->waitForSaves());
        // Written again with the same content, so the bytes are equal, while the check below shows
        // that a save was sent as well.
        QCOMPARE(f->storedBytes(), stored);
        QCOMPARE(decodeSpaces(BlocksFakeBackend::spacesOf(f->backend.body(f->backend.spacesSaves().last()))),
                 f->model->spaces());

        f->model->includeBlocks({"c", "a", "b", "c"}, "S");
        // S held a, so c and b are appended in the order given, and the known a and the second c
        // are skipped.
        QCOMPARE(f->model->spaces().at(1).blockIDs, (QStringList{"a", "c", "b"}));
        QVERIFY(f->model->spaces().at(1).positions.isEmpty());
        QVERIFY(f->storedBytes() != stored);

        const QByteArray now = f->storedBytes();
        // An unknown Space id is ignored by both calls, and the store is left as it was.
        f->model->includeBlocks({"d"}, "nope");
        f->model->updatePositions({{"a", {1, 2}}}, "nope");
        QCOMPARE(f->storedBytes(), now);
        f->model->updatePositions({{"a", {1, 2}}}, "S");
        // Read before the save is awaited: the local copy is written during the call and does not
        // depend on the backend.
        QCOMPARE(f->stored()->spaces.at(1).positions, (BlockDiagramSpace::Positions{{"a", {1, 2}}}));
        finish(f->model->waitForSaves());
    }

    void derivedLists()
    {
        Fixture f;
        // The scopes differ in case and number width, and x and w share one, so that the order of
        // the list of Blocks to add can be told from plain text order.
        f.backend.blocks = {blockRecord("z", {{"scope", "Block 10"}}),
                            blockRecord("y", {{"scope", "block 11"}}),
                            blockRecord("x", {{"scope", "Block 2"}}),
                            blockRecord("w", {{"scope", "Block 2"}}),
                            blockRecord("v", {{"scope", "Gone"}, {"status", "disconnected"}})};
        finish(f.model->load());
        checkDiagram(*f.model);
        f.model->setNewSpaceName("Side");
        f.model->createSpace();
        checkDiagram(*f.model);
        // Numbers sort by value and case is ignored: 2, 2, 10, 11. The two named "Block 2" are
        // ordered by id, w before x, and the disconnected v is not offered.
        QCOMPARE(ids(f.model->availableBlocksToAdd()), (QStringList{"w", "x", "z", "y"}));
        f.model->includeBlocks({"x", "v"}, f.model->selectedSpaceID());
        checkDiagram(*f.model);
        // Both x and v are members of Side now, but v is disconnected and stays hidden until the
        // next step.
        QCOMPARE(ids(f.model->diagramBlocks()), QStringList{"x"});
        f.model->setShowDisconnected(true);
        checkDiagram(*f.model);
        QCOMPARE(ids(f.model->diagramBlocks()), (QStringList{"x", "v"}));
        // Showing disconnected Blocks affects the diagram; x has left this list because Side holds
        // it.
        QCOMPARE(ids(f.model->availableBlocksToAdd()), (QStringList{"w", "z", "y"}));
        f.model->selectSpace("main");
        checkDiagram(*f.model);
        // Main shows its Blocks in the order of the backend's list and not by name.
        QCOMPARE(ids(f.model->diagramBlocks()), (QStringList{"z", "y", "x", "w", "v"}));
        // A load that changes a status changes the progress.
        f.backend.blocks[0] = blockRecord("z", {{"scope", "Block 10"}, {"status", "completed"}});
        finish(f.model->load());
        checkDiagram(*f.model);
        QCOMPARE(f.model->diagram().completed, 1);
    }

    // Past the limit the diagram holds the first Blocks, and counts them all.
    void diagramOfManyBlocks()
    {
        Fixture f;
        // A few more than the limit, so that the shown part and the totals have to differ.
        const int count = int(BlocksModel::diagramLimit) + 7;
        for (int i = 0; i < count; ++i)
            f.backend.blocks.append(blockRecord(QStringLiteral("b%1").arg(i),
                                                {{"status", i % 2 ? QStringLiteral("completed") : QStringLiteral("planned")}}));
        finish(f.model->load());
        const BlocksModel::Diagram &diagram = f.model->diagram();
        QCOMPARE(diagram.shown.size(), BlocksModel::diagramLimit);
        QCOMPARE(diagram.shown.last().id, QStringLiteral("b%1").arg(BlocksModel::diagramLimit - 1));
        QCOMPARE(diagram.count, count);
        QCOMPARE(diagram.progressTotal, count);
        // Blocks with an odd index are completed. Of seven Blocks these are 1, 3 and 5, which is 7
        // / 2 rounded down.
        QCOMPARE(diagram.completed, count / 2);
        // Main took in all the Blocks, including those beyond the limit, so none is left to add.
        QVERIFY(!diagram.hasBlocksToAdd);
        checkDiagram(*f.model);
    }

    void followsTheChatsBlockRevision()
    {
        auto f = loaded();
        ChatModel chat;
        f->model->followChat(&chat);
        const int before = f->backend.toolCalls("list_blocks").size();
        chat.bumpBlockRevision();
        // The load is started by a signal and gives the test no task to settle, so the result is
        // polled for.
        QTRY_COMPARE(f->backend.toolCalls("list_blocks").size(), before + 1);
        // Waits for the load to end, so that it is not cut off when the fixture is destroyed.
        QTRY_VERIFY(!f->model->loading());
    }

    void aModelGoneMidLoadIsLeftAlone()
    {
        auto f = loaded();
        f->responder().setHolding(true);
        const int before = f->responder().requestCount();
        QCoro::Task<> load = f->model->load();
        f->model->updatePositions({{"a", {9, 9}}}, "main");
        // Two requests are held at this point, one for the load and one for the edit, so both have
        // a coroutine suspended on the model.
        QVERIFY(f->responder().waitForRequests(before + 2));
        // Destroys the model while both still wait for their replies.
        f->model.reset();
        f->responder().setHolding(false);
        // The replies now reach coroutines whose model is gone; they have to notice this and end
        // without using it.
        for (const int index : f->responder().heldRequests())
            f->responder().release(index);
        // The load still has to finish, and without throwing, though nothing is left for it to
        // update.
        finish(std::move(load));
    }
};

// Supplies a main() with an application object, whose event loop the network replies and timers in
// these tests depend on.
QTEST_MAIN(TestBlocksModel)
#include "tst_BlocksModel.moc"
