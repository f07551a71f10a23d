#include "memory/StackSavedResultsModel.h"
#include "memory/StackSavedResultsView.h"

#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "support/StandInBackend.h"

#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>

// The saved-results panel of a stack: the rows it reads from a reply, the
// encoded stack in its request, and the panel on screen.
class TestStackSavedResults : public QObject
{
    Q_OBJECT

    static JSONValue json(const char *text) { return JSONValue::decode(QByteArray(text)).value_or(JSONValue()); }

    // A cell without an item reads as an empty string, so the comparison fails with a readable
    // list and not a crash.
    static QStringList tableRow(QTableWidget *table, int row)
    {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column)
            texts.append(table->item(row, column) ? table->item(row, column)->text() : QString());
        return texts;
    }

    static QStringList headers(QTableWidget *table)
    {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column)
            texts.append(table->horizontalHeaderItem(column)->text());
        return texts;
    }

    // The first summary has no id and is known by its thread; the second has the id "s2", which
    // the selection check relies on. The 7 among the members must not show up in the table.
    static const char *reply()
    {
        return R"({"summaries": [{"thread": "garden", "summary": "Roses and water", "episode_count": 12,
                                  "updated_at": "2025-03-01T10:00:00Z", "dirty": true},
                                 {"id": "s2", "thread": "tools", "summary": "Spades", "episode_count": 1}],
                   "clusters": [{"id": "c1", "name": "People", "summary": "Who", "members": ["Ann", 7, "Bob"],
                                 "created_at": "2025-03-02"}]})";
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void rows_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QStringList>("row"); // id, title, summary, detail, updated
        // Without an id the thread serves as one. A dirty element gets its mark added to the title
        // after a middle dot.
        QTest::newRow("summary") << 0
                                 << QByteArray(R"({"thread": "T", "summary": "S", "episode_count": 12,
                                                   "updated_at": "U", "dirty": true})")
                                 << QStringList{"T", "T \u00b7 Needs update", "S", "12", "U"};
        // An id wins over the thread for identity, but the title is still the thread.
        QTest::newRow("id before thread") << 0 << QByteArray(R"({"id": "I", "thread": "T"})")
                                          << QStringList{"I", "T", "", "0", ""};
        // With neither id nor thread, the position in the list becomes the id. A summary that is
        // not a string reads as empty.
        QTest::newRow("nothing: the position") << 0 << QByteArray(R"({"summary": 5})")
                                               << QStringList{"3", "", "", "0", ""};
        // The count is cut, not rounded: 12.9 gives "12".
        QTest::newRow("fractional count") << 0 << QByteArray(R"({"episode_count": 12.9})")
                                          << QStringList{"3", "", "", "12", ""};
        // Digits in a string are not parsed, so the count falls back to 0.
        QTest::newRow("count a string") << 0 << QByteArray(R"({"episode_count": "12"})")
                                        << QStringList{"3", "", "", "0", ""};
        // As with other flags, only a JSON true counts; "true" in quotes adds no mark.
        QTest::newRow("dirty as a string") << 0 << QByteArray(R"({"thread": "T", "dirty": "true"})")
                                           << QStringList{"T", "T", "", "0", ""};
        // A cluster without members has an empty detail, where a summary without a count shows
        // "0".
        QTest::newRow("dirty as 1") << 1 << QByteArray(R"({"name": "N", "dirty": 1})")
                                    << QStringList{"3", "N", "", "", ""};
        QTest::newRow("not an object") << 0 << QByteArray(R"("text")") << QStringList{"3", "", "", "0", ""};
        // Members that are not strings are dropped before joining. The last column is the creation
        // time here, so "C" is used and "U" is ignored.
        QTest::newRow("cluster")
            << 1 << QByteArray(R"({"id": "I", "name": "N", "members": ["M1", 7, "M2", null], "created_at": "C",
                                   "updated_at": "U", "dirty": true})")
            << QStringList{"I", "N \u00b7 Needs update", "", "M1, M2", "C"};
        // A cluster can still take its id from "thread", but its title comes from "name" alone and
        // stays empty.
        QTest::newRow("cluster members not an array") << 1 << QByteArray(R"({"thread": "T", "members": "M"})")
                                                      << QStringList{"T", "", "", "", ""};
    }

    void rows()
    {
        QFETCH(int, tab);
        QFETCH(QByteArray, element);
        QFETCH(QStringList, row);
        // The element is fourth in its list: the position is 3.
        const QString list = tab == 0 ? QStringLiteral("summaries") : QStringLiteral("clusters");
        // The three numbers in front move the element to position 3.
        const QByteArray text = "{\"" + list.toUtf8() + "\": [1, 2, 3, " + element + "]}";
        const auto rows = StackSavedResultsModel::rows(JSONValue::decode(text), tab);
        // The numbers are no objects but still get rows. If they were dropped, later positions,
        // and the ids made from them, would shift.
        QCOMPARE(rows.size(), 4);
        const StackSavedResultRow &r = rows.at(3);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QStringList{r.id, r.title, r.summary, r.detail, r.updated}), row);
    }

    void listsThatAreNotThere()
    {
        // No reply yet, a list that is really an object, a missing list and a reply that is an
        // array all give no rows, without an error.
        QVERIFY(StackSavedResultsModel::rows(std::nullopt, 0).isEmpty());
        QVERIFY(StackSavedResultsModel::rows(json(R"({"summaries": {"a": 1}})"), 0).isEmpty());
        // The tab decides which list is read; the summaries do not stand in for missing clusters.
        QVERIFY(StackSavedResultsModel::rows(json(R"({"summaries": [{}]})"), 1).isEmpty());
        // An empty object is still an element and gets a row.
        QCOMPARE(StackSavedResultsModel::rows(json(R"({"summaries": [{}]})"), 0).size(), 1);
        QVERIFY(StackSavedResultsModel::rows(json("[1]"), 0).isEmpty());
    }

    void encoding_data()
    {
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "main" << "main";
        // A space becomes %20, not a plus sign, and even the hyphen is escaped.
        QTest::newRow("space and hyphen") << "my stack-2" << "my%20stack%2D2";
        // These marks may stand unescaped in a URL, but the rule here is stricter: what is no
        // letter, digit or combining mark is encoded.
        QTest::newRow("unreserved marks too") << "a_b.c~d" << "a%5Fb%2Ec%7Ed";
        // Letters and digits of any script stay as they are at this stage, including the
        // Arabic-Indic three.
        QTest::newRow("other scripts kept") << QString::fromUtf8("Käse 日本 ٣") << QString::fromUtf8("Käse%20日本%20٣");
        QTest::newRow("combining mark kept") << QString::fromUtf8("e\u0301") << QString::fromUtf8("e\u0301");
        // The emoji is one code point made of two UTF-16 units, and is encoded as its four UTF-8
        // bytes.
        QTest::newRow("emoji encoded") << QString::fromUtf8("a\U0001F600") << "a%F0%9F%98%80";
        // The percent sign is escaped too; otherwise a name containing "%20" would come back as a
        // space.
        QTest::newRow("query characters") << "a&b=c?d/e%" << "a%26b%3Dc%3Fd%2Fe%25";
        // The surrogate pair has to be judged as one code point, since neither half is a letter by
        // itself.
        QTest::newRow("letter outside the BMP kept") << QString::fromUtf8("\U00020000") << QString::fromUtf8("\U00020000");
        // A string that is not valid UTF-16 is returned whole: even its ordinary space stays
        // unencoded.
        QTest::newRow("lone surrogate: as it is") << (QStringLiteral("a b") + QChar(0xD800)) << (QStringLiteral("a b") + QChar(0xD800));
    }

    void encoding()
    {
        QFETCH(QString, stack);
        QFETCH(QString, encoded);
        QCOMPARE(StackSavedResultsModel::encodeStack(stack), encoded);
    }

    void pathCarriesKeptLettersAsEscapes()
    {
        // The second stage turns the kept ä into its UTF-8 bytes, C3 A4, and leaves the existing
        // %2D alone. Escaping that percent sign again would give %252D and name another stack.
        QCOMPARE(StackSavedResultsModel::path(QString::fromUtf8("Käse-1")),
                 QStringLiteral("/stacks/data?group_id=K%C3%A4se%2D1"));
        QCOMPARE(StackSavedResultsModel::path(QStringLiteral("a b")), QStringLiteral("/stacks/data?group_id=a%20b"));
    }

    void theStackReachesTheStandInUnchanged()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        const QString stack = QString::fromUtf8("Käse-Plan 二 ok");
        StackSavedResultsModel model(stack, 0);
        // Waits until the load has ended, so that error and data below are final.
        QVERIFY(AsyncTest::settle(model.load(APIClient(backend.base(), backend.token()))).finished);
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        // The backend sends back the name it decoded, which shows that the escapes survived the
        // trip in both directions.
        QCOMPARE(model.data()->operator[](QStringLiteral("group_id")), std::optional<JSONValue>(JSONValue(stack)));
        const QJsonObject request = backend.requests().last().toObject();
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/stacks/data"));
        // Sent exactly as encoded: everything but letters and digits escaped.
        QCOMPARE(request.value(QStringLiteral("query")).toString(),
                 QStringLiteral("group_id=K%C3%A4se%2DPlan%20%E4%BA%8C%20ok"));
    }

    void panelLoadsOnceAndShowsTheTable()
    {
        HttpResponder http;
        http.setHandler([](const HttpResponder::Request &) { return HttpResponder::Response::json(200, reply()); });
        // Holding the reply keeps the panel in its loading state until release(), so the indicator
        // can be checked without a race.
        http.setHolding(true);
        QVERIFY(http.listen());
        StackSavedResultsView panel(QStringLiteral("main"), 0, APIClient(http.baseUrl(), QStringLiteral("t")));
        panel.resize(900, 600);
        panel.show();
        QVERIFY(http.waitForRequests(1));
        QVERIFY(panel.loadingIndicator()->isVisible());
        QVERIFY(!panel.table()->isVisible());
        QVERIFY(http.release(0));
        // The released reply still has to pass through the event loop, hence the retrying check.
        QTRY_VERIFY(panel.table()->isVisible());
        QVERIFY(!panel.loadingIndicator()->isVisible());
        QVERIFY(panel.hintLabel()->isVisible());
        QCOMPARE(panel.hintLabel()->text(), QStringLiteral("Select a row to read its full summary."));
        QCOMPARE(headers(panel.table()), (QStringList{"Thread", "Summary", "Records", "Updated"}));
        QCOMPARE(panel.table()->rowCount(), 2);
        QCOMPARE(tableRow(panel.table(), 0),
                 (QStringList{"garden \u00b7 Needs update", "Roses and water", "12", "2025-03-01T10:00:00Z"}));
        QVERIFY(!panel.detailArea()->isVisible());

        // Selecting a row shows its full text; another tab clears the selection without a request.
        panel.table()->selectRow(1);
        // The selection is kept as the row's id, not as its index in the table.
        QCOMPARE(panel.model()->selectedID(), std::optional<QString>(QStringLiteral("s2")));
        QVERIFY(panel.detailArea()->isVisible());
        QCOMPARE(panel.detailSummary()->text(), QStringLiteral("Spades"));
        QCOMPARE(panel.detailLine()->text(), QStringLiteral("Records: 1"));
        QTest::mouseClick(panel.tabPicker()->segmentButton(1), Qt::LeftButton);
        QCOMPARE(panel.model()->tab(), 1);
        QVERIFY(!panel.model()->selectedID());
        QVERIFY(!panel.detailArea()->isVisible());
        QCOMPARE(headers(panel.table()), (QStringList{"Cluster", "Summary", "Members", "Created"}));
        QCOMPARE(tableRow(panel.table(), 0), (QStringList{"People", "Who", "Ann, Bob", "2025-03-02"}));
        panel.table()->selectRow(0);
        QCOMPARE(panel.detailLine()->text(), QStringLiteral("Members: Ann, Bob"));
        // Gives a stray second request time to arrive before the count is taken. Both tabs are fed
        // from the one reply.
        QTest::qWait(50);
        QCOMPARE(http.requestCount(), 1);
    }

    void emptyListsSayWhatMakesThem_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("text");
        QTest::newRow("summaries") << 0 << "No saved summaries. Use Summarize Thread to create one.";
        QTest::newRow("clusters") << 1 << "No saved clusters. Use Build Clusters to create them.";
    }

    void emptyListsSayWhatMakesThem()
    {
        QFETCH(int, tab);
        QFETCH(QString, text);
        HttpResponder http;
        http.setHandler([](const HttpResponder::Request &) {
            // There is no "clusters" member here, so the clusters row also shows that a missing
            // list reads as empty and not as a failure.
            return HttpResponder::Response::json(200, R"({"summaries": []})");
        });
        QVERIFY(http.listen());
        StackSavedResultsView panel(QStringLiteral("main"), tab, APIClient(http.baseUrl(), QStringLiteral("t")));
        panel.show();
        QTRY_VERIFY(panel.emptyLabel()->isVisible());
        QCOMPARE(panel.emptyLabel()->text(), text);
        QCOMPARE(panel.tabPicker()->currentIndex(), tab);
        QVERIFY(!panel.table()->isVisible());
    }

    void failuresAndNoBackendShowTheBanner()
    {
        // Without a client there is nothing to wait for: the banner is up as soon as the panel is
        // shown.
        StackSavedResultsView offline(QStringLiteral("main"), 0, std::nullopt);
        offline.show();
        QVERIFY(offline.errorBanner()->isVisible());
        QCOMPARE(offline.errorBanner()->message(), QStringLiteral("Start the backend to view saved results."));

        HttpResponder http;
        http.setHandler([](const HttpResponder::Request &) {
            return HttpResponder::Response::json(500, R"({"error": "Store is busy"})");
        });
        QVERIFY(http.listen());
        StackSavedResultsView panel(QStringLiteral("main"), 0, APIClient(http.baseUrl(), QStringLiteral("t")));
        panel.show();
        QTRY_VERIFY(panel.errorBanner()->isVisible());
        // The message is the "error" member of the reply body, not the HTTP status.
        QCOMPARE(panel.errorBanner()->message(), QStringLiteral("Store is busy"));
        QVERIFY(!panel.loadingIndicator()->isVisible());
        QVERIFY(!panel.table()->isVisible());
    }

    void aPanelGoneBeforeItsReplyWritesNothing()
    {
        HttpResponder http;
        http.setHandler([](const HttpResponder::Request &) { return HttpResponder::Response::json(200, reply()); });
        http.setHolding(true);
        QVERIFY(http.listen());
        // Created on the heap so that it can be deleted while its request is open. It is never
        // shown: building the panel is enough to start the load.
        auto *panel = new StackSavedResultsView(QStringLiteral("main"), 0, APIClient(http.baseUrl(), QStringLiteral("t")));
        QVERIFY(http.waitForRequests(1));
        // The order matters: the request has arrived but its reply is still held, so the panel
        // goes away in the middle of the load.
        delete panel;
        QVERIFY(http.release(0));
        QVERIFY(http.waitForClosed(0));
        QTest::qWait(50); // the reply reaches the client, which finds the panel gone
    }
};

// Supplies main() and the application object for the widgets; the moc file below belongs to the
// class defined above.
QTEST_MAIN(TestStackSavedResults)
#include "tst_StackSavedResults.moc"
