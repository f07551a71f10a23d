/*
 * Checks the requests that push a stack's Spaces to the backend, and how the replies become
 * results or errors. The network tests each start a fake backend, call SharedSpaces::importLegacy
 * or SharedSpaces::sync against it and then read the recorded request bodies. Two of them put the
 * backend in holding mode, where a reply leaves only when the test releases it, to see what is
 * sent while an earlier request is still unanswered. Settings come from a store made afresh inside
 * each test that needs one.
 */
#include "blocks/BlockSpacesStore.h"
#include "blocks/SharedSpaces.h"
#include "client/AppError.h"

#include "BlocksFakeBackend.h"
#include "client/SettingsTestStore.h"
#include "support/AsyncTest.h"

#include <QTest>

// What the Spaces push sends: the stored list, the legacy offsets folded into
// the Space whose id is exactly "main", no base, this installation's id.
class TestSharedSpaces : public QObject
{
    Q_OBJECT

private slots:
    void importLegacy_data()
    {
        QTest::addColumn<QByteArray>("stored"); // empty: none
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("nothing stored: Main with the legacy offsets")
            << QByteArray() << QByteArray(R"([{"blockIDs":[],"id":"main","name":"Main","positions":{"a":[9,9],"b":[3,4]}}])");
        // Positions merge id by id: "a" keeps 1,2 although the legacy entry says 9,9, and only
        // "b", which the Space lacks, is taken over at 3,4. This happens although
        // needsLegacyImport is false.
        QTest::newRow("the Space's own offsets win")
            << QByteArray(R"({"spaces":[{"id":"main","name":"Main","blockIDs":["a"],"positions":{"a":[1,2]}}],"needsLegacyImport":false})")
            << QByteArray(R"([{"blockIDs":["a"],"id":"main","name":"Main","positions":{"a":[1,2],"b":[3,4]}}])");
        QTest::newRow("a Main under another id gets none")
            << QByteArray(R"({"spaces":[{"id":"M1","name":"Main","blockIDs":[],"positions":{}}],"needsLegacyImport":false})")
            << QByteArray(R"([{"blockIDs":[],"id":"M1","name":"Main","positions":{}}])");
        // A stored empty list is not the same as no stored list: no Main is made up for it, so the
        // offsets have no Space to go to.
        QTest::newRow("an empty stored list stays empty")
            << QByteArray(R"({"spaces":[],"needsLegacyImport":false})") << QByteArray("[]");
    }

    void importLegacy()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, expected);
        SettingsTestStore store;
        QSettings *settings = store.settings();
        // An empty column leaves the key unset instead of storing empty bytes, which makes the
        // first row a true case of nothing stored.
        if (!stored.isEmpty())
            settings->setValue(BlockSpacesStore::spacesKey("team"), stored);
        settings->setValue(BlockSpacesStore::legacyOffsetsKey("team"), QByteArray(R"({"a":[9,9],"b":[3,4]})"));
        // The blanks at both ends show whether the id is trimmed or replaced on its way into the
        // request.
        settings->setValue(SharedSpaces::clientIDKey(), QStringLiteral(" kept as it is "));

        BlocksFakeBackend backend;
        QVERIFY(backend.listen());
        const auto outcome = AsyncTest::settle(SharedSpaces::importLegacy(backend.client(), "team", settings));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(backend.responder.requestCount(), 1);
        const JSONValue body = backend.body(0);
        // Compared as compact text, so the order of keys and the form of numbers count too.
        QCOMPARE(body["spaces"]->compact(), expected);
        QVERIFY(!body["base_spaces"]);
        QCOMPARE(body["group_id"]->string(), std::optional<QString>("team"));
        QCOMPARE(body["client_id"]->string(), std::optional<QString>(" kept as it is "));
        QCOMPARE(BlockDiagramSpace::listToJSON(*outcome.value).compact(), expected); // the reply is the result
        QVERIFY(settings->contains(BlockSpacesStore::legacyOffsetsKey("team"))); // left for the load
    }

    // One backend serves all the calls in turn; only spacesReply changes between them, so each
    // outcome follows from the reply alone.
    void syncSendsTheBaseAndChecksTheReply()
    {
        BlocksFakeBackend backend;
        QVERIFY(backend.listen());
        const QList<BlockDiagramSpace> spaces{BlockDiagramSpace::main()};
        // The base differs from the list sent in id, name, Blocks and positions, so swapping the
        // two would show.
        const QList<BlockDiagramSpace> base{{"x", "X", {"a"}, {{"a", {1, 2}}}}};
        auto outcome = AsyncTest::settle(SharedSpaces::sync(backend.client(), "main", "id", spaces, base));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(*outcome.value, spaces);
        QCOMPARE(backend.body(0)["base_spaces"]->compact(), BlockDiagramSpace::listToJSON(base).compact());

        // A 200 reply without a list is an error, not an empty list.
        backend.spacesReply = [](const JSONValue &) { return HttpResponder::Response::json(200, "null"); };
        outcome = AsyncTest::settle(SharedSpaces::sync(backend.client(), "main", "id", spaces, std::nullopt));
        QCOMPARE(outcome.errorAs<AppError>()->message(), SharedSpaces::missingListMessage());
        // An "error" member makes the call fail even with status 200, and its text is passed on as
        // it is.
        backend.spacesReply = [](const JSONValue &) { return HttpResponder::Response::json(200, R"({"error":""})"); };
        outcome = AsyncTest::settle(SharedSpaces::sync(backend.client(), "main", "id", spaces, std::nullopt));
        QCOMPARE(outcome.errorAs<AppError>()->message(), QString());
        backend.spacesReply = [](const JSONValue &) {
            return HttpResponder::Response::json(409, R"({"error":"Conflict here"})");
        };
        outcome = AsyncTest::settle(SharedSpaces::sync(backend.client(), "main", "id", spaces, std::nullopt));
        QCOMPARE(outcome.errorAs<AppError>()->message(), QStringLiteral("Conflict here"));
    }

    // An edit of the Blocks screen still unanswered when the Spaces screen
    // reads the list: the read leaves after the edit's reply, so the backend
    // serves it the edited list. An edit of another stack does not hold it.
    void pushWaitsForUnansweredEditsOfItsStack()
    {
        SettingsTestStore store;
        BlocksFakeBackend backend;
        QVERIFY(backend.listen());
        // Holding has to be on before the first request, or the edits would be answered before the
        // reads start.
        backend.responder.setHolding(true);
        const QList<BlockDiagramSpace> edited{{"main", "Main", {"a", "b"}, {}}};
        const QList<BlockDiagramSpace> base{BlockDiagramSpace::main()};

        // Requests on separate connections may arrive in any order.
        const auto indexOf = [&backend](const QString &group) {
            // Finds a request by the stack in its body; the first match counts, and -1 means none
            // has arrived.
            const QList<int> found = backend.indexes([&group](const HttpResponder::Request &, const JSONValue &body) {
                return body[QStringLiteral("group_id")] == std::optional<JSONValue>(group);
            });
            return found.value(0, -1);
        };
        // Unlike settle, start returns while the call is still running, so several calls can be
        // open together.
        auto edit = AsyncTest::start(SharedSpaces::sync(backend.client(), "team", "id", edited, base));
        auto other = AsyncTest::start(SharedSpaces::sync(backend.client(), "other", "id", edited, base));
        QVERIFY(backend.responder.waitForRequests(2));
        auto read = AsyncTest::start(SharedSpaces::importLegacy(backend.client(), "team", store.settings()));
        auto elsewhere = AsyncTest::start(SharedSpaces::importLegacy(backend.client(), "elsewhere", store.settings()));
        // Four calls are open but only three requests are out: the read of "team" is held back
        // before it is sent.
        QVERIFY(backend.responder.waitForRequests(3));
        QVERIFY(backend.responder.release(indexOf("elsewhere")));
        QTRY_VERIFY(elsewhere->finished);

        QVERIFY(backend.responder.release(indexOf("other"))); // another stack's edit: "team" still waits
        QTRY_VERIFY(other->finished);
        QCOMPARE(backend.responder.requestCount(), 3);
        QVERIFY(!read->finished);

        // Looked up before the release, while the edit is the only request for "team"; the read
        // that follows carries the same group id.
        const int editIndex = indexOf("team");
        QVERIFY(backend.responder.release(editIndex));
        QVERIFY(backend.responder.waitForRequests(4));
        QCOMPARE(backend.body(3)["group_id"]->string(), std::optional<QString>("team"));
        QVERIFY(!backend.body(3)["base_spaces"]);
        QVERIFY(backend.body(editIndex)["base_spaces"]);
        QVERIFY(backend.responder.release(3));
        QTRY_VERIFY(read->finished && edit->finished);
        QVERIFY(!read->error && !edit->error && !other->error && !elsewhere->error);
    }

    // A failed edit releases the reads that wait for it.
    void failedEditReleasesTheRead()
    {
        SettingsTestStore store;
        BlocksFakeBackend backend;
        QVERIFY(backend.listen());
        // The edit is told from the read by its base, so the edit gets the 500 and the read gets
        // its own Spaces back.
        backend.spacesReply = [](const JSONValue &request) {
            if (request["base_spaces"])
                return HttpResponder::Response::json(500, R"({"error":"Broken"})");
            return BlocksFakeBackend::json(JSONValue::Object{{QStringLiteral("spaces"), BlocksFakeBackend::spacesOf(request)}});
        };
        backend.responder.setHolding(true);
        // The base is an empty list and not nullopt, so base_spaces is still in the body.
        auto edit = AsyncTest::start(
            SharedSpaces::sync(backend.client(), "team", "id", {BlockDiagramSpace::main()}, QList<BlockDiagramSpace>{}));
        QVERIFY(backend.responder.waitForRequests(1));
        auto read = AsyncTest::start(SharedSpaces::importLegacy(backend.client(), "team", store.settings()));
        QVERIFY(backend.responder.release(0));
        QTRY_VERIFY(edit->finished);
        QCOMPARE(edit->errorAs<AppError>()->message(), QStringLiteral("Broken"));
        // Were the read tied to the edit's success, this second request would not come.
        QVERIFY(backend.responder.waitForRequests(2));
        QVERIFY(backend.responder.release(1));
        QTRY_VERIFY(read->finished);
        QVERIFY(!read->error);
    }

    void clientIDIsMadeOnce()
    {
        SettingsTestStore store;
        const QString id = SharedSpaces::clientID(store.settings());
        // The prefix takes 6 of the 42 characters; the 36 left after mid(6) may hold no lower-case
        // letter.
        QCOMPARE(id.size(), 42);
        QVERIFY(id.startsWith("macos-"));
        QCOMPARE(id.mid(6), id.mid(6).toUpper());
        // The second call has to return the stored id, not make another.
        QCOMPARE(SharedSpaces::clientID(store.settings()), id);
        QCOMPARE(store.readBack(SharedSpaces::clientIDKey()).toString(), id);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included at its end.
QTEST_MAIN(TestSharedSpaces)
#include "tst_SharedSpaces.moc"
