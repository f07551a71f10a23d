/*
 * Runs SearchModel against a local HTTP responder and checks what it shows and what it sends. A
 * test builds its own Fixture, which ties settings, responder and model together, then sets the
 * canned answer and a query and either settles a search at once or holds the replies and releases
 * them by request index. Indexes count from the start of the fixture, so a search made during
 * setup takes index 0 and later waits and releases go on from there. The checks rest on the
 * generation counter, the searching and searched flags, the rows, the error and the number of
 * requests received.
 */
#include "memory/SearchModel.h"

#include "client/AppSettings.h"
#include "client/SettingsTestStore.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include <QTest>

#include <functional>

// The search state machine on replies the test holds back and releases in the
// order it wants: generations, resets, trimming, failures, deleting a fact.
class TestSearchModel : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // The order of these members matters: settings is built from store, and model is given a
        // pointer to settings. Destruction runs in reverse, so the model goes before the settings
        // it points at.
        SettingsTestStore store;
        AppSettings settings{store.settings()};
        HttpResponder http;
        SearchModel model{&settings};
        // Answers each request by the tool called and its position (0 first).
        std::function<HttpResponder::Response(const QString &tool, int index)> answer = [](const QString &, int) {
            return HttpResponder::Response::json(200, R"({"results": []})");
        };

        Fixture()
        {
            // The handler looks up answer on each request, so a test can replace it between
            // searches. It captures this, so a Fixture has to stay where it was built.
            http.setHandler([this](const HttpResponder::Request &request) {
                // The request being answered is already counted, so the first one gives 1 - 1 = 0.
                return answer(toolOf(request), http.requestCount() - 1);
            });
            http.listen();
            // The URL and the token together matter here: theSameClientAgainKeepsTheRows passes
            // the same pair again and expects no reset, while another token does reset the model.
            model.setClient(APIClient(http.baseUrl(), QStringLiteral("token")));
        }

        static JSONValue body(const HttpResponder::Request &request)
        {
            // A body that does not decode becomes a default JSONValue, so a bad request shows up
            // as a failed comparison and not as a crash.
            return JSONValue::decode(request.body).value_or(JSONValue());
        }
        static QString toolOf(const HttpResponder::Request &request)
        {
            // A missing name, or one that is not a string, gives an empty tool name, which matches
            // none of the tools the tests expect.
            return body(request)[QStringLiteral("name")].value_or(JSONValue()).string().value_or(QString());
        }
        JSONValue arguments(int index) const
        {
            // QList::value returns a default Request for an index out of range, so asking for a
            // request that never came fails the comparison instead of reading past the end.
            return body(http.requests().value(index))[QStringLiteral("arguments")].value_or(JSONValue());
        }
        // The "fact" texts of the rows on show.
        QStringList facts() const
        {
            QStringList texts;
            // A row without a string "fact" adds "?", so the list keeps one entry per row and an
            // odd row cannot vanish from a comparison.
            for (const JSONValue &row : model.results())
                texts.append(row[QStringLiteral("fact")].value_or(JSONValue()).string().value_or(QStringLiteral("?")));
            return texts;
        }
        // A search that completes at once with one fact row.
        void searchWithRows(const QString &query)
        {
            // This answer stays installed after the helper returns, so later searches get the same
            // row until the test replaces it. The id "e1" is what the delete test expects to be
            // sent. Call this before setHolding(true), as the search has to finish here.
            answer = [](const QString &, int) {
                return HttpResponder::Response::json(200, R"({"results": [{"fact": "kept", "id": "e1"}]})");
            };
            model.setQuery(query);
            QVERIFY(AsyncTest::settle(model.search()).finished);
            QCOMPARE(facts(), QStringList{QStringLiteral("kept")});
        }
    };

    static HttpResponder::Response factReply(const QString &fact)
    {
        // The text is pasted between JSON quotes without escaping, so it must not hold quotes or
        // backslashes. "back" gives {"results": [{"fact": "back"}]}.
        return HttpResponder::Response::json(200, R"({"results": [{"fact": ")" + fact.toUtf8() + R"("}]})");
    }

private slots:
    void returnTwiceAppliesOnlyTheSecondReply_data()
    {
        // Qt Test runs the _data slot first and then the slot of the same name once per row, with
        // QFETCH reading the columns by name.
        QTest::addColumn<bool>("firstRepliesFirst");
        QTest::newRow("replies in order") << true;
        QTest::newRow("second reply first") << false;
    }

    void returnTwiceAppliesOnlyTheSecondReply()
    {
        QFETCH(bool, firstRepliesFirst);
        Fixture f;
        // The text depends on the order of arrival, not of release, so "second" belongs to the
        // newer search in both rows.
        f.answer = [](const QString &, int index) { return factReply(index == 0 ? "first" : "second"); };
        f.http.setHolding(true);
        f.model.setQuery(QStringLiteral("roses"));
        const int before = f.model.searchGeneration();
        // A QCoro task starts running when it is called, so both searches are under way before
        // either is settled. The tasks are kept so that each can be settled after its own release.
        QCoro::Task<> first = f.model.search();
        QCoro::Task<> second = f.model.search();
        QVERIFY(f.http.waitForRequests(2));
        // Each search takes a new generation, even with an unchanged query, and that is how a
        // reply can be told to be out of date.
        QCOMPARE(f.model.searchGeneration(), before + 2);
        QVERIFY(f.model.searching());

        if (firstRepliesFirst) {
            // The older reply ends its own task but must leave no trace: no rows, no searched
            // flag, and the model still waits for the newer one.
            QVERIFY(f.http.release(0));
            QVERIFY(AsyncTest::settle(std::move(first)).finished);
            QVERIFY2(f.model.searching(), "the older reply does not end the searching state");
            QVERIFY(f.model.results().isEmpty());
            QVERIFY(!f.model.searched());
            QVERIFY(f.http.release(1));
            QVERIFY(AsyncTest::settle(std::move(second)).finished);
        } else {
            // Here the newer rows are already on show when the older reply arrives, and the shared
            // checks below prove that it does not overwrite them.
            QVERIFY(f.http.release(1));
            QVERIFY(AsyncTest::settle(std::move(second)).finished);
            QVERIFY(f.http.release(0));
            QVERIFY(AsyncTest::settle(std::move(first)).finished);
        }
        QCOMPARE(f.facts(), QStringList{QStringLiteral("second")});
        QVERIFY(!f.model.searching());
        QVERIFY(f.model.searched());
    }

    void everyResetOrphansTheSearchAndSendsNothing_data()
    {
        // The text picks the branch in the test. "clear" has no branch of its own and lands in the
        // final else, as would any name not listed there.
        QTest::addColumn<QString>("change");
        QTest::newRow("query") << "query";
        QTest::newRow("mode") << "mode";
        QTest::newRow("stack") << "stack";
        QTest::newRow("new token") << "token";
        QTest::newRow("client gone") << "no client";
        QTest::newRow("clear button") << "clear";
    }

    void everyResetOrphansTheSearchAndSendsNothing()
    {
        QFETCH(QString, change);
        Fixture f;
        f.searchWithRows(QStringLiteral("roses"));
        // Holding starts only after the first search has completed. That search was request 0, so
        // the one held here is request 1.
        f.http.setHolding(true);
        QCoro::Task<> inFlight = f.model.search();
        QVERIFY(f.http.waitForRequests(2));
        QCOMPARE(f.facts(), QStringList{QStringLiteral("kept")}); // rows stay while a search runs
        // Read after the second search has started, so that a later rise can come only from the
        // reset and not from that search.
        const int generation = f.model.searchGeneration();

        if (change == QStringLiteral("query"))
            f.model.setQuery(QStringLiteral("roses!"));
        else if (change == QStringLiteral("mode"))
            f.model.setMode(SearchModel::nodesMode);
        else if (change == QStringLiteral("stack"))
            f.settings.setGroup(QStringLiteral("other"));
        else if (change == QStringLiteral("token"))
            f.model.setClient(APIClient(f.http.baseUrl(), QStringLiteral("relaunched")));
        else if (change == QStringLiteral("no client"))
            f.model.setClient(std::nullopt);
        else
            f.model.clearQuery();

        // These checks run before the held reply is released, so it is the change itself that
        // empties the model and ends the searching state.
        QVERIFY(f.model.searchGeneration() > generation);
        QVERIFY(!f.model.searching());
        QVERIFY(!f.model.searched());
        QVERIFY(f.model.results().isEmpty());
        QCOMPARE(f.model.emptyState().title, QStringLiteral("Search your memory"));
        // The held reply still carries the "kept" row, so applying it by mistake would show up as
        // a row on display.
        QVERIFY(f.http.release(1));
        QVERIFY(AsyncTest::settle(std::move(inFlight)).finished);
        QVERIFY2(f.model.results().isEmpty(), "the orphaned reply is dropped");
        QVERIFY(!f.model.searched());
        // One request for each search() call: the reset neither repeats the search nor sends
        // anything else.
        QCOMPARE(f.http.requestCount(), 2);
    }

    void theSameClientAgainKeepsTheRows()
    {
        Fixture f;
        f.searchWithRows(QStringLiteral("roses"));
        // An equal URL and token count as no change, and so does setting the same query below.
        // Either one would empty the rows if it were treated as a reset.
        f.model.setClient(APIClient(f.http.baseUrl(), QStringLiteral("token")));
        QCOMPARE(f.facts(), QStringList{QStringLiteral("kept")});
        f.model.setQuery(QStringLiteral("roses"));
        QCOMPARE(f.facts(), QStringList{QStringLiteral("kept")});
    }

    void queryTrimmedOfSpacesAndTabsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: nothing is sent
        QTest::newRow("spaces and tabs") << " \t roses \t" << "roses";
        QTest::newRow("inner spaces kept") << "  red  roses " << "red  roses";
        // The trimming also covers Unicode space separators, here U+3000, U+00A0 and U+2003.
        QTest::newRow("other space separators") << QString::fromUtf8("\u3000\u00a0roses\u2003") << "roses";
        // Trimming stops at a line break: the last space goes, but both breaks stay and are sent.
        QTest::newRow("line breaks kept") << "\nroses\n " << "\nroses\n";
        QTest::newRow("blank") << " \t\u00a0 " << "";
        QTest::newRow("empty") << "" << "";
    }

    void queryTrimmedOfSpacesAndTabsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        Fixture f;
        f.settings.setGroup(QStringLiteral("Garden stack"));
        f.model.setQuery(typed);
        QCOMPARE(SearchModel::trimmedQuery(typed), sent);
        // trimmedQuery, canSearch and the request sent must agree on what counts as blank.
        QCOMPARE(f.model.canSearch(), !sent.isEmpty());
        const int before = f.model.searchGeneration();
        QVERIFY(AsyncTest::settle(f.model.search()).finished);
        if (sent.isEmpty()) {
            QCOMPARE(f.http.requestCount(), 0);
            // A blank query returns before it takes a generation, so it cannot orphan another
            // search.
            QCOMPARE(f.model.searchGeneration(), before);
            return;
        }
        QCOMPARE(f.http.requestCount(), 1);
        QCOMPARE(Fixture::toolOf(f.http.requests().first()), QStringLiteral("search_memory_facts"));
        const JSONValue expected(JSONValue::Object{{QStringLiteral("query"), sent},
                                                   {QStringLiteral("group_ids"), JSONValue::Array{"Garden stack"}},
                                                   {QStringLiteral("k"), 20}});
        // The whole object is compared, so an extra argument fails as surely as a missing one. The
        // group goes out as a list of one.
        QCOMPARE(f.arguments(0), expected);
    }

    void entitiesModeReadsNodes()
    {
        Fixture f;
        f.answer = [](const QString &, int) {
            // Both lists are present with different lengths, so a size of 2 proves that "nodes"
            // was read. The bare 2 shows that a row need not be an object.
            return HttpResponder::Response::json(200, R"({"results": [1], "nodes": [{"name": "Ann"}, 2]})");
        };
        f.model.setMode(SearchModel::nodesMode);
        f.model.setQuery(QStringLiteral("ann"));
        QVERIFY(AsyncTest::settle(f.model.search()).finished);
        QCOMPARE(Fixture::toolOf(f.http.requests().first()), QStringLiteral("search_nodes"));
        QCOMPARE(f.model.results().size(), 2);
        QCOMPARE(f.model.results().at(1), JSONValue(2));
    }

    // A reply without the rows is an error, not "No results".
    void repliesWithoutRows_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("results a string") << QByteArray(R"({"results": "none"})")
                                          << "The backend's reply has no \"results\" list.";
        // The model is in its default facts mode, so a "nodes" list does not stand in for the
        // missing "results".
        QTest::newRow("no results") << QByteArray(R"({"nodes": [{}]})") << "The backend's reply has no \"results\" list.";
        QTest::newRow("not an object") << QByteArray(R"([{"fact": "x"}])")
                                       << "The backend sent a reply that is not a JSON object.";
        QTest::newRow("not JSON") << QByteArray("ok") << "The backend sent a reply that is not JSON.";
    }

    void repliesWithoutRows()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        Fixture f;
        f.answer = [reply](const QString &, int) { return HttpResponder::Response::json(200, reply); };
        f.model.setQuery(QStringLiteral("roses"));
        QVERIFY(AsyncTest::settle(f.model.search()).finished);
        QVERIFY(f.model.results().isEmpty());
        QCOMPARE(f.model.error(), std::optional<QString>(error));
    }

    void failureThenSuccessClearsTheError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("failure status") << 503 << QByteArray(R"({"error": "Index offline"})") << "Index offline";
        // An "error" in the body makes a 200 reply a failure, even with a "results" list beside
        // it.
        QTest::newRow("tool error") << 200 << QByteArray(R"({"error": "Unknown stack", "results": [{}]})")
                                    << "Unknown stack";
    }

    void failureThenSuccessClearsTheError()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, failure);
        QFETCH(QString, message);
        Fixture f;
        f.searchWithRows(QStringLiteral("roses"));
        f.answer = [status, failure](const QString &, int) { return HttpResponder::Response::json(status, failure); };
        QVERIFY(AsyncTest::settle(f.model.search()).finished);
        QCOMPARE(f.model.error(), std::optional<QString>(message));
        // A failed search drops the rows of the earlier one and still counts as searched, hence
        // the "No results" title.
        QVERIFY(f.model.results().isEmpty());
        QCOMPARE(f.model.emptyState().title, QStringLiteral("No results"));

        // The error stays while the next search runs and goes when it succeeds.
        f.answer = [](const QString &, int) { return factReply("back"); };
        f.http.setHolding(true);
        QCoro::Task<> again = f.model.search();
        QVERIFY(f.http.waitForRequests(3));
        QCOMPARE(f.model.error(), std::optional<QString>(message));
        QCOMPARE(f.model.emptyState().title, QStringLiteral("Searching\u2026"));
        // Request 0 was the good search, 1 the failure, and 2 is the one held here.
        QVERIFY(f.http.release(2));
        QVERIFY(AsyncTest::settle(std::move(again)).finished);
        QVERIFY(!f.model.error());
        QCOMPARE(f.facts(), QStringList{QStringLiteral("back")});
    }

    void confirmingADeleteSendsTheEdgeThenSearchesAgain()
    {
        Fixture f;
        f.searchWithRows(QStringLiteral("roses"));
        f.answer = [](const QString &tool, int) {
            return tool == QStringLiteral("delete_entity_edge")
                ? HttpResponder::Response::json(200, R"({"deleted": true})")
                : factReply("after");
        };
        // Facts is already the mode, so this is no reset and the rows stay. The next line needs
        // that, because first() must not be called on an empty list.
        f.model.setMode(SearchModel::factsMode);
        f.model.requestDelete(f.model.results().first());
        QVERIFY(f.model.pendingDelete());
        f.model.confirmDelete();
        // The pending fact is cleared as soon as the delete is confirmed, without waiting for the
        // backend's reply.
        QVERIFY(!f.model.pendingDelete());
        // Request 0 is the setup search, 1 the delete and 2 the search that follows it with the
        // same query.
        QVERIFY(f.http.waitForRequests(3));
        QCOMPARE(Fixture::toolOf(f.http.requests().at(1)), QStringLiteral("delete_entity_edge"));
        QCOMPARE(f.arguments(1), JSONValue(JSONValue::Object{{QStringLiteral("edge_id"), "e1"}}));
        QCOMPARE(Fixture::toolOf(f.http.requests().at(2)), QStringLiteral("search_memory_facts"));
        QCOMPARE(f.arguments(2)[QStringLiteral("query")], std::optional<JSONValue>(JSONValue("roses")));
        // The test holds no task for this search, so it polls while the event loop runs until the
        // new row appears.
        QTRY_COMPARE(f.facts(), QStringList{QStringLiteral("after")});
    }

    void deletingWithoutAStringIDOnlyCloses_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("no id") << QByteArray(R"({"fact": "x"})");
        // A number is not turned into a string, and in the next row a bare string is not taken for
        // the id itself.
        QTest::newRow("numeric id") << QByteArray(R"({"id": 7})");
        QTest::newRow("not an object") << QByteArray(R"("e1")");
    }

    void deletingWithoutAStringIDOnlyCloses()
    {
        QFETCH(QByteArray, result);
        Fixture f;
        f.model.requestDelete(JSONValue::decode(result).value());
        f.model.confirmDelete();
        QVERIFY(!f.model.pendingDelete());
        f.model.requestDelete(JSONValue::decode(result).value());
        f.model.cancelDelete();
        QVERIFY(!f.model.pendingDelete());
        // Lets the event loop run once, so that work queued by the calls above gets its turn
        // before the requests are counted.
        QTest::qWait(0);
        QCOMPARE(f.http.requestCount(), 0);
    }

    void aFailedDeleteKeepsTheRowsAndDoesNotSearch()
    {
        Fixture f;
        f.searchWithRows(QStringLiteral("roses"));
        f.answer = [](const QString &, int) { return HttpResponder::Response::json(200, R"({"error": "Fact is locked"})"); };
        QVERIFY(AsyncTest::settle(f.model.deleteEdge(QStringLiteral("e1"))).finished);
        QCOMPARE(f.model.error(), std::optional<QString>(QStringLiteral("Fact is locked")));
        // Unlike a failed search, a failed delete leaves the rows in place and only sets the
        // error. The count of 2 is the setup search and the delete, with no search after it.
        QCOMPARE(f.facts(), QStringList{QStringLiteral("kept")});
        QCOMPARE(f.http.requestCount(), 2);
    }

    void withoutAClientNothingIsSent()
    {
        Fixture f;
        f.model.setClient(std::nullopt);
        f.model.setQuery(QStringLiteral("roses"));
        // Read after the client and the query are set, since both changes can raise the generation
        // themselves.
        const int before = f.model.searchGeneration();
        QVERIFY(AsyncTest::settle(f.model.search()).finished);
        QVERIFY(AsyncTest::settle(f.model.deleteEdge(QStringLiteral("e1"))).finished);
        QCOMPARE(f.model.searchGeneration(), before);
        QVERIFY(!f.model.searching());
        QCOMPARE(f.http.requestCount(), 0);
    }

    void emptyStates_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("searched");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString hint = QStringLiteral("Find facts, passages, and entities in the active stack.");
        QTest::newRow("searching facts")
            << true << false << "facts" << "magnifyingglass" << "Searching\u2026"
            << "Looking through the facts and passages in the selected stack.";
        QTest::newRow("searching entities")
            << true << true << "nodes" << "magnifyingglass" << "Searching\u2026"
            << "Looking through the entities in the selected stack.";
        QTest::newRow("searched") << false << true << "nodes" << "rectangle.and.text.magnifyingglass" << "No results"
                                  << hint;
        QTest::newRow("idle") << false << false << "facts" << "magnifyingglass" << "Search your memory" << hint;
    }

    void emptyStates()
    {
        QFETCH(bool, searching);
        QFETCH(bool, searched);
        QFETCH(QString, mode);
        QFETCH(QString, icon);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // This form takes plain values, so each combination can be checked without a Fixture or a
        // request.
        const SearchModel::EmptyState state = SearchModel::emptyState(searching, searched, mode);
        QCOMPARE(state.icon, icon);
        QCOMPARE(state.title, title);
        QCOMPARE(state.message, message);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include must follow
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestSearchModel)
#include "tst_SearchModel.moc"
