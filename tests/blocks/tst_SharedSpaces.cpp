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
        QTest::newRow("the Space's own offsets win")
            << QByteArray(R"({"spaces":[{"id":"main","name":"Main","blockIDs":["a"],"positions":{"a":[1,2]}}],"needsLegacyImport":false})")
            << QByteArray(R"([{"blockIDs":["a"],"id":"main","name":"Main","positions":{"a":[1,2],"b":[3,4]}}])");
        QTest::newRow("a Main under another id gets none")
            << QByteArray(R"({"spaces":[{"id":"M1","name":"Main","blockIDs":[],"positions":{}}],"needsLegacyImport":false})")
            << QByteArray(R"([{"blockIDs":[],"id":"M1","name":"Main","positions":{}}])");
        QTest::newRow("an empty stored list stays empty")
            << QByteArray(R"({"spaces":[],"needsLegacyImport":false})") << QByteArray("[]");
    }

    void importLegacy()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, expected);
        SettingsTestStore store;
        QSettings *settings = store.settings();
        if (!stored.isEmpty())
            settings->setValue(BlockSpacesStore::spacesKey("team"), stored);
        settings->setValue(BlockSpacesStore::legacyOffsetsKey("team"), QByteArray(R"({"a":[9,9],"b":[3,4]})"));
        settings->setValue(SharedSpaces::clientIDKey(), QStringLiteral(" kept as it is "));

        BlocksFakeBackend backend;
        QVERIFY(backend.listen());
        const auto outcome = AsyncTest::settle(SharedSpaces::importLegacy(backend.client(), "team", settings));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(backend.responder.requestCount(), 1);
        const JSONValue body = backend.body(0);
        QCOMPARE(body["spaces"]->compact(), expected);
        QVERIFY(!body["base_spaces"]);
        QCOMPARE(body["group_id"]->string(), std::optional<QString>("team"));
        QCOMPARE(body["client_id"]->string(), std::optional<QString>(" kept as it is "));
        QCOMPARE(BlockDiagramSpace::listToJSON(*outcome.value).compact(), expected); // the reply is the result
        QVERIFY(settings->contains(BlockSpacesStore::legacyOffsetsKey("team"))); // left for the load
    }

    void syncSendsTheBaseAndChecksTheReply()
    {
        BlocksFakeBackend backend;
        QVERIFY(backend.listen());
        const QList<BlockDiagramSpace> spaces{BlockDiagramSpace::main()};
        const QList<BlockDiagramSpace> base{{"x", "X", {"a"}, {{"a", {1, 2}}}}};
        auto outcome = AsyncTest::settle(SharedSpaces::sync(backend.client(), "main", "id", spaces, base));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(*outcome.value, spaces);
        QCOMPARE(backend.body(0)["base_spaces"]->compact(), BlockDiagramSpace::listToJSON(base).compact());

        backend.spacesReply = [](const JSONValue &) { return HttpResponder::Response::json(200, "null"); };
        outcome = AsyncTest::settle(SharedSpaces::sync(backend.client(), "main", "id", spaces, std::nullopt));
        QCOMPARE(outcome.errorAs<AppError>()->message(), SharedSpaces::missingListMessage());
        backend.spacesReply = [](const JSONValue &) { return HttpResponder::Response::json(200, R"({"error":""})"); };
        outcome = AsyncTest::settle(SharedSpaces::sync(backend.client(), "main", "id", spaces, std::nullopt));
        QCOMPARE(outcome.errorAs<AppError>()->message(), QString());
        backend.spacesReply = [](const JSONValue &) {
            return HttpResponder::Response::json(409, R"({"error":"Conflict here"})");
        };
        outcome = AsyncTest::settle(SharedSpaces::sync(backend.client(), "main", "id", spaces, std::nullopt));
        QCOMPARE(outcome.errorAs<AppError>()->message(), QStringLiteral("Conflict here"));
    }

    void clientIDIsMadeOnce()
    {
        SettingsTestStore store;
        const QString id = SharedSpaces::clientID(store.settings());
        QCOMPARE(id.size(), 42);
        QVERIFY(id.startsWith("macos-"));
        QCOMPARE(id.mid(6), id.mid(6).toUpper());
        QCOMPARE(SharedSpaces::clientID(store.settings()), id);
        QCOMPARE(store.readBack(SharedSpaces::clientIDKey()).toString(), id);
    }
};

QTEST_MAIN(TestSharedSpaces)
#include "tst_SharedSpaces.moc"
