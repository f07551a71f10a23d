/*
 * Checks the model in two ways: its static readers on literal JSON, and its asynchronous load,
 * graph and delete calls against a backend scripted per tool name. Most of the asynchronous tests
 * start with loadList(), whose one get_episodes call is part of the call counts checked later. A
 * second reply() for a tool replaces the first, which is how a test makes a reload answer
 * differently from the first load. Tests wait either by settling the returned task or by polling
 * loading(), and several then prove that something was not sent or not changed.
 */
#include "memory/EpisodesModel.h"

#include "client/AppSettings.h"
#include "client/HttpTransport.h"
#include "client/SettingsTestStore.h"
#include "memory/ToolResponder.h"
#include "support/AsyncTest.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The Memories screen's logic without a window: reading episode records, the
// filter, and the list, graph and delete calls against a scripted backend.
class TestEpisodesModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsTestStore> m_store;
    // The model keeps a pointer to these settings and takes its group from them, so setGroup() on
    // an active model starts a reload.
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<ToolResponder> m_backend;
    std::unique_ptr<EpisodesModel> m_model;

    // Wraps array text in the shape of a get_episodes reply. Text that does not parse becomes a
    // null "episodes" member, which the model should refuse.
    static JSONValue episodes(const char *array) { return JSONValue::Object{{QStringLiteral("episodes"), json(array)}}; }

    // A model that has loaded `list` from the scripted backend.
    void loadList(const char *list)
    {
        // The reply has to be scripted before activate(), which starts the load. Setting the
        // client on an inactive model sends nothing, so this helper costs exactly one call.
        m_backend->reply(QStringLiteral("get_episodes"), episodes(list));
        m_model->setClient(m_backend->client());
        m_model->activate();
        QTRY_VERIFY(!m_model->loading());
        // Compares the whole list, so records are kept in order and unfiltered, even entries that
        // are not objects. A failed check returns from this helper only, and the calling test runs
        // on.
        QCOMPARE(JSONValue(m_model->episodes()), json(list));
    }

private slots:
    void init()
    {
        m_store = std::make_unique<SettingsTestStore>();
        m_settings = std::make_unique<AppSettings>(m_store->settings());
        m_backend = std::make_unique<ToolResponder>();
        m_model = std::make_unique<EpisodesModel>(m_settings.get());
    }

    void cleanup()
    {
        // The model goes first because it holds a raw pointer to the settings, and the settings go
        // before the store beneath them.
        m_model.reset();
        m_backend.reset();
        m_settings.reset();
        m_store.reset();
    }

    // ---- reading records ----

    void title_data()
    {
        // The rows spell out the rule: a non-empty text name is used whole, otherwise the first
        // non-empty line of the content cut to 100 characters, otherwise "(empty)".
        QTest::addColumn<JSONValue>("episode");
        QTest::addColumn<QString>("title");
        const QString longName = QString(150, QLatin1Char('n'));
        QTest::newRow("a long name, whole") << JSONValue(JSONValue::Object{{"name", longName}, {"content", "body"}})
                                            << longName;
        // The empty lines are skipped, but the two blanks before "Third line" stay: the chosen
        // line is not trimmed.
        QTest::newRow("two empty lines, then text")
            << json(R"({"name": "", "content": "\n\n  Third line\nfourth"})") << QStringLiteral("  Third line");
        QTest::newRow("a long line, cut to 100")
            << JSONValue(JSONValue::Object{{"content", QString(150, QLatin1Char('c'))}}) << QString(100, QLatin1Char('c'));
        // Each family emoji is one character of several code points.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // One family takes 8 UTF-16 units: three emoji of 2 units and two joiners. A cut at 100
        // units would end inside the thirteenth family, while the right cut keeps 100 families, or
        // 800 units.
        QTest::newRow("characters, not code units")
            << JSONValue(JSONValue::Object{{"content", family.repeated(101)}}) << family.repeated(100);
        QTest::newRow("empty") << json(R"({"name": "", "content": ""})") << QStringLiteral("(empty)");
        QTest::newRow("only line feeds") << json(R"({"content": "\n\n\n"})") << QStringLiteral("(empty)");
        QTest::newRow("nothing") << json("{}") << QStringLiteral("(empty)");
        // A number is treated as no name at all, not turned into "7", so the content supplies the
        // title.
        QTest::newRow("a name that is not text") << json(R"({"name": 7, "content": "text"})") << QStringLiteral("text");
        QTest::newRow("not an object") << json("[1]") << QStringLiteral("(empty)");
    }

    void title()
    {
        QFETCH(JSONValue, episode);
        QFETCH(QString, title);
        QCOMPARE(EpisodesModel::title(episode), title);
    }

    void iconAndMetadata_data()
    {
        QTest::addColumn<JSONValue>("episode");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QStringList>("metadata");
        const QString note = QStringLiteral("note.text");
        // A missing thread reads "default" and a missing type "text". Without a creation time its
        // separator is left out as well, so the list has three items instead of five.
        QTest::newRow("defaults") << json("{}") << note << QStringList{"default", "·", "text"};
        QTest::newRow("json") << json(R"({"content_type": "json", "thread": "t1", "created_at": "2025-01-02T03:04:05Z"})")
                              << QStringLiteral("curlybraces.square")
                              << QStringList{"t1", "·", "json", "·", "2025-01-02T03:04:05Z"};
        // The icon depends on an exact, case-sensitive "json", while the metadata shows the type
        // just as the record spells it.
        QTest::newRow("JSON in capitals") << json(R"({"content_type": "JSON"})") << note
                                          << QStringList{"default", "·", "JSON"};
        // Empty strings are handled differently by member: an empty thread is shown as it is and
        // does not fall back to "default", but an empty creation time is dropped with its
        // separator.
        QTest::newRow("empty creation time") << json(R"({"created_at": "", "thread": ""})") << note
                                             << QStringList{"", "·", "text"};
        QTest::newRow("members that are not text")
            << json(R"({"content_type": 1, "thread": null, "created_at": 5})") << note
            << QStringList{"default", "·", "text"};
    }

    void iconAndMetadata()
    {
        QFETCH(JSONValue, episode);
        QFETCH(QString, icon);
        QFETCH(QStringList, metadata);
        QCOMPARE(EpisodesModel::iconName(episode), icon);
        QCOMPARE(EpisodesModel::metadataItems(episode), metadata);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("visible");
        QTest::newRow("empty") << QString() << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("blanks") << QStringLiteral(" \n\t") << QList<int>{0, 1, 2, 3, 4};
        // The filter is trimmed and lowercased to "ada love", which is then found inside "ada
        // lovelace wrote".
        QTest::newRow("blanks and capitals") << QStringLiteral("  ADA LOVE\n") << QList<int>{0};
        QTest::newRow("name") << QStringLiteral("meeting") << QList<int>{1};
        // Indexed text is the content, a line feed, then the name, so a filter can match across
        // the join. Only the outer blanks of a filter are trimmed, and the inner line feed
        // survives.
        QTest::newRow("content then name") << QStringLiteral("notes\nmeeting") << QList<int>{1};
        // The second "dup" is tested against the first one's text.
        QTest::newRow("repeated id, first text") << QStringLiteral("first copy") << QList<int>{2, 3};
        // Nothing matches, because the index holds one text per id and the first record with that
        // id supplied it.
        QTest::newRow("repeated id, second text") << QStringLiteral("second copy") << QList<int>{};
        // A record without an id has no index entry and is matched on its own content and name
        // instead.
        QTest::newRow("without id, by content") << QStringLiteral("loose") << QList<int>{4};
        QTest::newRow("without id, by name") << QStringLiteral("untitled") << QList<int>{4};
        QTest::newRow("no match") << QStringLiteral("zebra") << QList<int>{};
    }

    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, visible);
        const JSONValue list = json(R"([
            {"id": "a", "content": "ada lovelace wrote"},
            {"id": "b", "name": "Meeting", "content": "Notes"},
            {"id": "dup", "content": "First copy"},
            {"id": "dup", "content": "Second copy"},
            {"content": "Loose", "name": "Untitled"}
        ])");
        const JSONValue::Array all = *list.array();
        const QHash<QString, QString> index = EpisodesModel::buildSearchIndex(all);
        // The line feed is there even without a name. All texts are stored in lower case, ready
        // for a lowercased filter.
        QCOMPARE(index.value(QStringLiteral("dup")), QStringLiteral("first copy\n"));
        QCOMPARE(index.value(QStringLiteral("b")), QStringLiteral("notes\nmeeting"));
        // Five records give three entries: "a", "b" and a single "dup", with nothing for the
        // record that has no id.
        QCOMPARE(index.size(), 3);
        QList<JSONValue> expected;
        for (int i : visible)
            expected.append(all.at(i));
        // The expected records follow the row's positions, so filtering must also keep the list's
        // order.
        QCOMPARE(EpisodesModel::filtered(all, index, filter), expected);
    }

    // ---- loading ----

    void loadSendsGroupAndLimit()
    {
        // Set before the model is activated, so it shapes the first load instead of causing a
        // second one.
        m_settings->setGroup(QStringLiteral("research"));
        loadList(R"([{"id": "2", "content": "b"}, 7, {"id": "1", "content": "a"}])");
        const QList<ToolResponder::Call> calls = m_backend->calls(QStringLiteral("get_episodes"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().arguments, json(R"({"group_ids": ["research"], "limit": 100})"));
        // Looks at the bytes sent, where a quoted "100" or a 100.0 would fail. It also needs the
        // limit to be the last member of the arguments.
        QVERIFY2(calls.first().body.contains(R"("limit":100})"), calls.first().body); // a JSON number
        // The bare 7 stays in the list but has no id, so only the two objects are indexed.
        QCOMPARE(m_model->searchIndex().keys().size(), 2);
        QVERIFY(!m_model->error());
    }

    // A reply without the list is a failure, never an empty list: it is
    // reported, and the list shown stays as a failed load leaves it.
    void loadReadsOnlyAnArray_data()
    {
        QTest::addColumn<JSONValue>("reply");
        QTest::addColumn<QString>("error");
        // A list of the wrong type is reported with the same message as a missing one.
        QTest::newRow("list of another type") << json(R"({"episodes": {"id": "1"}})")
                                              << "The backend's reply has no \"episodes\" list.";
        QTest::newRow("no list") << json(R"({"ok": true})") << "The backend's reply has no \"episodes\" list.";
        QTest::newRow("not JSON") << JSONValue() << "The backend sent a reply that is not JSON.";
    }

    void loadReadsOnlyAnArray()
    {
        QFETCH(JSONValue, reply);
        QFETCH(QString, error);
        // A good load comes first, so that there is a list and an index for the refused reply to
        // leave alone.
        loadList(R"([{"id": "1"}])");
        m_backend->reply(QStringLiteral("get_episodes"), reply);
        AsyncTest::settle(m_model->load());
        QCOMPARE(m_model->error(), std::optional<QString>(error));
        QCOMPARE(m_model->episodes().size(), 1);
        QCOMPARE(m_model->searchIndex().size(), 1);
    }

    void failureKeepsListUntilAnAcceptedLoad()
    {
        loadList(R"([{"id": "1", "content": "kept"}])");
        m_backend->reply(QStringLiteral("get_episodes"), json(R"({"error": "Index is busy"})"));
        AsyncTest::settle(m_model->load());
        QCOMPARE(m_model->error(), std::optional<QString>(QStringLiteral("Index is busy")));
        QCOMPARE(m_model->episodes().size(), 1);
        QVERIFY(!m_model->loading());
        // An empty list in a valid reply is an answer, not a failure: it replaces the kept record
        // and clears the error.
        m_backend->reply(QStringLiteral("get_episodes"), episodes("[]"));
        AsyncTest::settle(m_model->load());
        QVERIFY(!m_model->error());
        QVERIFY(m_model->episodes().isEmpty());
    }

    void withoutClientNothingIsSent()
    {
        m_model->activate();
        QVERIFY(!m_model->loading());
        QCOMPARE(m_backend->calls().size(), 0);
        // Both tasks must finish even though there is no client. They do so quietly, with no
        // request and no error.
        AsyncTest::settle(m_model->deleteEpisode(QStringLiteral("1")));
        AsyncTest::settle(m_model->showEntities(json(R"({"id": "1"})")));
        QCOMPARE(m_backend->calls().size(), 0);
        QVERIFY(!m_model->error());
    }

    // Each part of the load key reloads the list; the same key does not.
    void keyChangesReload()
    {
        loadList("[]");
        m_model->setClient(m_backend->client()); // same address and token
        // 0 is the revision the model starts with, so this repeats the current key just as the
        // line before does.
        m_model->setRevision(0);
        QCOMPARE(m_backend->calls().size(), 1);
        m_model->setRevision(1);
        // Waiting for each request before the next change gives every part of the key its own
        // reload.
        QVERIFY(m_backend->waitForCalls(2));
        m_model->setClient(m_backend->client(QStringLiteral("new-token")));
        QVERIFY(m_backend->waitForCalls(3));
        QCOMPARE(m_backend->http().lastRequest().header("Authorization"), QByteArray("Bearer new-token"));
        m_settings->setGroup(QStringLiteral("travel"));
        QVERIFY(m_backend->waitForCalls(4));
        QCOMPARE(m_backend->calls().last().arguments, json(R"({"group_ids": ["travel"], "limit": 100})"));
        QTRY_VERIFY(!m_model->loading());
        // Without a client the list stays as it was.
        m_model->setClient(std::nullopt);
        QVERIFY(!m_model->loading());
        // One first load and three reloads make 4. This total also catches a needless reload whose
        // request had not yet arrived when the earlier count of 1 was checked.
        QCOMPARE(m_backend->calls().size(), 4);
    }

    // A load started before a stack switch answers after the newer load began:
    // it changes neither the list nor the newer load's progress.
    void staleLoadIsDropped()
    {
        // The delays set the order: the "main" load answers after 100 ms and the newer "research"
        // load after 1500 ms, so the stale reply comes in while the newer load is still waiting.
        m_backend->on(QStringLiteral("get_episodes"), [](const JSONValue &arguments) {
            const bool main = arguments[QStringLiteral("group_ids")] == std::optional<JSONValue>(json(R"(["main"])"));
            return ToolResponder::Answer{main ? episodes(R"([{"id": "m", "content": "main"}])")
                                              : episodes(R"([{"id": "r", "content": "research"}])"),
                                         main ? 100 : 1500};
        });
        m_model->setClient(m_backend->client());
        m_model->activate();
        // The first request must be in before the group changes, so that two loads really are in
        // flight.
        QVERIFY(m_backend->waitForCalls(1));
        m_settings->setGroup(QStringLiteral("research"));
        QVERIFY(m_backend->waitForCalls(2));
        // The generation rises with each load started: 1 for activate(), 2 for the change of
        // group. A reply belonging to generation 1 is now out of date.
        QCOMPARE(m_model->loadGeneration(), 2);

        // Listens to the session that API clients share. The first transfer to end is the stale
        // one, since the newer still has more than a second to go.
        QSignalSpy finished(APIClient::session(), &HttpTransport::transferEnded);
        QVERIFY(finished.wait(5000)); // the stale reply, handled by the time the wait returns
        // Still loading and still empty: the stale reply neither ended the newer load's progress
        // nor put "main" records in the list.
        QVERIFY(m_model->loading());
        QVERIFY(m_model->episodes().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!m_model->loading(), 5000);
        QCOMPARE(JSONValue(m_model->episodes()), json(R"([{"id": "r", "content": "research"}])"));
    }

    // A reply large enough to be read off the main thread may be done after a
    // newer small one: whichever comes last, the newer load decides.
    void largeStaleReplyNeverReplacesTheNewer()
    {
        // Counts 40 bytes a record, a little under the real size: the shortest, with id "old-0",
        // takes 42 in compact form. The reply is therefore sure to exceed twice the background
        // threshold.
        JSONValue::Array many;
        for (int i = 0; many.size() * 40 < 2 * APIClient::backgroundDecodeBytes; ++i)
            many.append(JSONValue::Object{{QStringLiteral("id"), QStringLiteral("old-%1").arg(i)},
                                          {QStringLiteral("content"), QStringLiteral("an older memory")}});
        int calls = 0;
        // The handler holds the local variables by reference, so both loads have to finish before
        // this function returns. The first call gets the large reply at once, the second a small
        // one after 50 ms.
        m_backend->on(QStringLiteral("get_episodes"), [&](const JSONValue &) {
            ++calls;
            return calls == 1 ? ToolResponder::Answer{JSONValue::Object{{QStringLiteral("episodes"), many}}}
                              : ToolResponder::Answer{episodes(R"([{"id": "new", "content": "newer"}])"), 50};
        });
        m_model->setClient(m_backend->client());
        // A QCoro task starts running when it is called, not when it is awaited, so the order of
        // these two lines decides which load is the older.
        QCoro::Task<> older = m_model->load();
        QCoro::Task<> newer = m_model->load();
        // Both tasks are settled before anything is checked, because either may finish first and
        // the result must be the same.
        QVERIFY(AsyncTest::settle(std::move(newer), 10000).finished);
        QVERIFY(AsyncTest::settle(std::move(older), 10000).finished);
        QCOMPARE(calls, 2);
        QVERIFY(!m_model->loading());
        QCOMPARE(JSONValue(m_model->episodes()), json(R"([{"id": "new", "content": "newer"}])"));
    }

    // ---- the graph and the editor ----

    void showEntitiesOpensTheEditor()
    {
        loadList(R"([{"id": "e1", "content": "x", "group_id": "main"}])");
        const JSONValue graph = json(R"({"entities": [{"name": "Ada"}], "facts": []})");
        // Graphs come back keyed by memory id, so the model has to pick the entry for "e1" out of
        // the "episodes" object.
        m_backend->reply(QStringLiteral("get_episode_entities"),
                         JSONValue::Object{{"episodes", JSONValue::Object{{"e1", graph}}}});
        const JSONValue episode = m_model->episodes().first();
        AsyncTest::settle(m_model->showEntities(episode));
        QCOMPARE(m_backend->calls().last().arguments, json(R"({"episode_ids": ["e1"]})"));
        QVERIFY(m_model->editor());
        // The editor gets the complete record as well as its graph, and takes its id from the
        // record.
        QCOMPARE(m_model->editor()->episode, episode);
        QCOMPARE(m_model->editor()->graph, graph);
        QCOMPARE(m_model->editor()->id(), QStringLiteral("e1"));
        m_model->clearEditor();
        QVERIFY(!m_model->editor());
    }

    void showEntitiesFailures_data()
    {
        QTest::addColumn<JSONValue>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("note");
        const QString missing = EpisodesModel::missingMemoryMessage;
        const QString noGraph = EpisodesModel::missingGraphMessage;
        // Failures fall into two groups. With no object under the memory's id, the model reports a
        // general error; with an object whose "entities" or "facts" is not a list, only that
        // memory's row gets a note.
        QTest::newRow("memory missing") << json(R"({"episodes": {}})") << missing << QString();
        QTest::newRow("no episodes") << json("{}") << missing << QString();
        QTest::newRow("graph not an object") << json(R"({"episodes": {"e1": []}})") << missing << QString();
        QTest::newRow("entities not a list")
            << json(R"({"episodes": {"e1": {"entities": {}, "facts": []}}})") << QString() << noGraph;
        QTest::newRow("facts missing") << json(R"({"episodes": {"e1": {"entities": []}}})") << QString() << noGraph;
        QTest::newRow("tool error") << json(R"({"error": "Graph store offline"})")
                                    << QStringLiteral("Graph store offline") << QString();
    }

    void showEntitiesFailures()
    {
        QFETCH(JSONValue, reply);
        QFETCH(QString, error);
        QFETCH(QString, note);
        loadList(R"([{"id": "e1", "content": "x"}])");
        m_backend->reply(QStringLiteral("get_episode_entities"), reply);
        const JSONValue episode = m_model->episodes().first();
        AsyncTest::settle(m_model->showEntities(episode));
        QVERIFY(!m_model->editor());
        // An empty column stands for no error, so every row also checks that the other kind of
        // message stayed unset.
        QCOMPARE(m_model->error().value_or(QString()), error);
        QCOMPARE(m_model->rowNote(episode), note);
        if (!note.isEmpty()) {
            // An accepted load clears the note, as it clears an error.
            AsyncTest::settle(m_model->load());
            QCOMPARE(m_model->rowNote(episode), QString());
        }
    }

    // The memory revision moves while the graph is requested: nothing opens, nothing is said.
    void showEntitiesDropsReplyAfterKeyMoved()
    {
        loadList(R"([{"id": "e1", "content": "x"}])");
        // This reply would normally raise the missing-memory error, so silence later on proves
        // that it was dropped. The 300 ms leave time to move the revision first.
        m_backend->reply(QStringLiteral("get_episode_entities"), json(R"({"episodes": {}})"), 300);
        // The spies are made after loadList(), so signals from the first load are not counted.
        QSignalSpy editor(m_model.get(), &EpisodesModel::editorChanged);
        QSignalSpy error(m_model.get(), &EpisodesModel::errorChanged);
        bool done = false;
        // Everything is passed as a parameter and nothing captured: captures live in the temporary
        // lambda object, which is gone after this statement, while parameters are copied into the
        // coroutine's frame and last until it ends.
        [](EpisodesModel *model, JSONValue episode, bool *done) -> QCoro::Task<> {
            QCoro::Task<> call = model->showEntities(episode);
            co_await std::move(call);
            *done = true;
        }(m_model.get(), m_model->episodes().first(), &done);
        // The second call is the graph request. The revision may only move once it has arrived, or
        // there would be no reply to drop.
        QVERIFY(m_backend->waitForCalls(2));
        m_model->setRevision(1);
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        // The new revision also started a reload. Waiting for its end lets the counts below cover
        // that load's signals too.
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(editor.count(), 0);
        QCOMPARE(error.count(), 0);
        QVERIFY(!m_model->error());
    }

    void showEntitiesNeedsAnId()
    {
        // A missing id and an id that is a number are treated alike: no request goes out, and the
        // one call counted is the first load.
        loadList(R"([{"content": "no id"}, {"id": 5}])");
        for (const JSONValue &episode : m_model->episodes())
            AsyncTest::settle(m_model->showEntities(episode));
        QCOMPARE(m_backend->calls().size(), 1);
        QVERIFY(!m_model->editor());
    }

    // ---- deleting ----

    void deleteConfirmed()
    {
        loadList(R"([{"id": "e1", "content": "x"}, {"id": "e2", "content": "y"}])");
        // Scripted after the first load, so only the reload sees the shorter list. delete_episode
        // has no handler, and the empty object it gets in reply counts as success.
        m_backend->reply(QStringLiteral("get_episodes"), episodes(R"([{"id": "e2", "content": "y"}])"));
        QSignalSpy pending(m_model.get(), &EpisodesModel::pendingDeleteChanged);
        m_model->requestDelete(m_model->episodes().first());
        QCOMPARE(m_model->pendingDelete(), std::optional<JSONValue>(json(R"({"id": "e1", "content": "x"})")));
        m_model->confirmDelete();
        QVERIFY(!m_model->pendingDelete());
        // One signal for the request and one for the confirmation, which clears the pending memory
        // at once, before the backend has answered.
        QCOMPARE(pending.count(), 2);
        QTRY_COMPARE(m_model->episodes().size(), 1);
        QCOMPARE(m_backend->calls(QStringLiteral("delete_episode")).size(), 1);
        QCOMPARE(m_backend->calls(QStringLiteral("delete_episode")).first().arguments, json(R"({"episode_id": "e1"})"));
        QCOMPARE(m_backend->calls().last().name, QStringLiteral("get_episodes")); // the reload
    }

    void deleteCancelledOrWithoutId()
    {
        loadList(R"([{"id": "e1"}, {"content": "no id"}])");
        m_model->requestDelete(m_model->episodes().at(0));
        m_model->cancelDelete();
        QVERIFY(!m_model->pendingDelete());
        // A memory without an id can be put up for deletion, but confirming it only clears the
        // request, as there is nothing to send.
        m_model->requestDelete(m_model->episodes().at(1));
        m_model->confirmDelete();
        QVERIFY(!m_model->pendingDelete());
        // A delete sent then would be in before the answer to a later load.
        AsyncTest::settle(m_model->load());
        // The two calls are the load at the start and the one just settled.
        QCOMPARE(m_backend->calls().size(), 2);
        QCOMPARE(m_backend->calls(QStringLiteral("delete_episode")).size(), 0);
    }

    void deleteFailureShowsError()
    {
        loadList(R"([{"id": "e1"}])");
        m_backend->reply(QStringLiteral("delete_episode"), json(R"({"error": "Memory not found: e1"})"));
        AsyncTest::settle(m_model->deleteEpisode(QStringLiteral("e1")));
        QCOMPARE(m_model->error(), std::optional<QString>(QStringLiteral("Memory not found: e1")));
        // The first load and the failed delete. The list stays as it was, and a reload is left out
        // because an accepted one would clear the error just shown.
        QCOMPARE(m_backend->calls().size(), 2); // no reload
        QCOMPARE(m_model->episodes().size(), 1);
    }
};

// Nothing here needs a window, so a QCoreApplication is enough: it supplies the event loop that
// the network replies and timers run on.
QTEST_GUILESS_MAIN(TestEpisodesModel)
#include "tst_EpisodesModel.moc"
