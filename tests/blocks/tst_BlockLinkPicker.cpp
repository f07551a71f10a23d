/*
 * Checks the link picker against a local HTTP responder that plays the backend. Picker ties the
 * two together: the widget gets its API client from a callback, its requests end up in the
 * responder, and the ids it reports are recorded. The static helpers are tested directly with
 * fixed values, the loads by opening, typing and checking boxes, then counting requests and
 * comparing the list. Searches are held back for a debounce time, so tests wait for a request or a
 * finished load before going on, or wait twice that time to show that nothing was sent.
 */
#include "blocks/BlockLinkPicker.h"
#include "ui/UIComponents.h"

#include "support/HttpResponder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <memory>

namespace {

constexpr int debounceMs = int(BlockLinkPicker::debounce.count());

// The value of `name` in a request's query, decoded.
QString queryValue(const HttpResponder::Request &request, const QString &name)
{
    // FullyDecoded turns %2B back into a plus. A repeated name such as "selected" gives its first
    // value, and a missing one an empty string.
    return QUrlQuery(QString::fromLatin1(request.query())).queryItemValue(name, QUrl::FullyDecoded);
}

// A reply offering one record per letter of the search text ("ab": a, b), titled
// by the text, and naming every selected id "Title <id>".
HttpResponder::Response offer(const HttpResponder::Request &request)
{
    // An empty search gives no items, while the selected ids are named regardless.
    const QString query = queryValue(request, "q");
    QStringList items;
    for (const QChar c : query)
        items.append(QStringLiteral(R"({"id":"%1","title":"%2 %1"})").arg(c).arg(query));
    QStringList selected;
    for (const QString &id : QUrlQuery(QString::fromLatin1(request.query())).allQueryItemValues("selected"))
        selected.append(QStringLiteral(R"({"id":"%1","title":"Title %1"})").arg(id));
    return HttpResponder::Response::json(
        200, QStringLiteral(R"({"items":[%1],"has_more":false,"selected":[%2]})")
                 .arg(items.join(','), selected.join(','))
                 .toUtf8());
}

// Members are destroyed in reverse order, so the view goes before its parent window and before the
// responder it talks to. With the view declared ahead of the window, the window would delete it
// first and the unique_ptr a second time.
struct Picker
{
    HttpResponder responder;
    bool backendRunning = true;
    QWidget window; // a host, so that the picker's size changes stay inside it
    std::unique_ptr<BlockLinkPicker> view;
    QList<QStringList> written;

    explicit Picker(bool single = false)
    {
        if (!responder.listen())
            qFatal("no responder");
        responder.setHandler(offer);
        view = std::make_unique<BlockLinkPicker>(
            "Knowledge", "knowledge", single, [this]() -> std::optional<APIClient> {
                // The flag is read on each call, so a test can switch the backend off and on while
                // the picker exists.
                if (!backendRunning)
                    return std::nullopt;
                return APIClient(responder.baseUrl(), "token");
            },
            &window);
        view->setGroup("main");
        view->setBlockID("b1");
        QObject::connect(view.get(), &BlockLinkPicker::idsChanged,
                         [this](const QStringList &ids) { written.append(ids); });
        window.resize(420, 480);
        window.show();
    }

    // Types one letter at a time and waits after each, the last one included. Only a gap shorter
    // than the debounce time keeps the letters in one search.
    void type(const QString &text, int gapMs)
    {
        for (const QChar c : text) {
            QTest::keyClick(view->searchField(), c.toLatin1());
            QTest::qWait(gapMs);
        }
    }
};

} // namespace

// The link picker: its request path and list rules, and its loads against a
// scripted backend whose replies the tests hold and release.
class TestBlockLinkPicker : public QObject
{
    Q_OBJECT

private slots:
    void path_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("blockID");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("path");
        QTest::newRow("empty values are sent") << "main" << "" << "" << QStringList()
                                               << "/block-link-options?kind=flow&group_id=main&block_id=&q=";
        // A space becomes %20 and a plus %2B, since a bare plus in a query can be read as a space;
        // a bare "&" or "#" would cut the value short. Each chosen id follows as its own
        // "selected" parameter, in list order.
        QTest::newRow("plus, space and separators")
            << "my stack" << "b+1" << "C++ & x=1 #2" << QStringList{"a b", "c&d"}
            << "/block-link-options?kind=flow&group_id=my%20stack&block_id=b%2B1&q=C%2B%2B%20%26%20x%3D1%20%232"
               "&selected=a%20b&selected=c%26d";
        QTest::newRow("outside ASCII") << QString::fromUtf8("caf\xC3\xA9") << "b" << "" << QStringList()
                                       << "/block-link-options?kind=flow&group_id=caf%C3%A9&block_id=b&q=";
        // A lone surrogate cannot be written as UTF-8; the path then comes without any query
        // instead of a damaged one.
        QTest::newRow("no UTF-8 form") << "main" << "b" << QString(QChar(0xD800)) << QStringList()
                                       << "/block-link-options";
    }

    void path()
    {
        QFETCH(QString, group);
        QFETCH(QString, blockID);
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        QFETCH(QString, path);
        QCOMPARE(BlockLinkPicker::path("flow", group, blockID, query, ids), path);
    }

    void atMostAHundredSelected()
    {
        QStringList ids;
        for (int i = 0; i < 150; ++i)
            ids.append(QStringLiteral("id%1").arg(i));
        // The first hundred ids are kept, id0 to id99, and the rest are left out of the request.
        const QString path = BlockLinkPicker::path("knowledge", "main", "", "", ids);
        QCOMPARE(path.count("&selected="), 100);
        QVERIFY(path.endsWith("&selected=id99"));
    }

    void listRules()
    {
        QCOMPARE(BlockLinkPicker::groupLabel("Knowledge", 3), QString("Knowledge (3 selected)"));
        QCOMPARE(BlockLinkPicker::groupLabel("Flows", 0), QString("Flows"));
        // With the last argument true the new id replaces the list; otherwise it is appended,
        // unless it is there already. Unchecking removes each copy, so a, b, a becomes b.
        QCOMPARE(BlockLinkPicker::checked({"a"}, "b", true), QStringList{"b"});
        QCOMPARE(BlockLinkPicker::checked({"a"}, "a", false), QStringList{"a"});
        QCOMPARE(BlockLinkPicker::checked({"a"}, "b", false), (QStringList{"a", "b"}));
        QCOMPARE(BlockLinkPicker::unchecked({"a", "b", "a"}, "a"), QStringList{"b"});
        // A link needs a string id and a string title: "b" has no title, 1 is not a string and "c"
        // is not a record, while the extra key in "d" is ignored. A reply that is not a list gives
        // no links.
        const auto reply = JSONValue::decode(
            R"([{"id":"a","title":"A"},{"id":"b"},{"id":1,"title":"x"},"c",{"id":"d","title":"D","x":1}])");
        QCOMPARE(BlockLinkPicker::links(reply),
                 (QList<BlockLinkPicker::Link>{{"a", "A"}, {"d", "D"}}));
        QVERIFY(BlockLinkPicker::links(JSONValue::decode(R"({"a":1})")).isEmpty());
    }

    void keystrokesCloseTogetherSendOneRequest()
    {
        Picker picker;
        // Opening sends a request of its own with an empty search. It has to finish first, so that
        // the typing below accounts for the second request alone.
        picker.view->disclosureButton()->click();
        QVERIFY(picker.responder.waitForRequests(1));
        QCOMPARE(picker.responder.lastRequest().target,
                 QByteArray("/block-link-options?kind=knowledge&group_id=main&block_id=b1&q="));
        QTRY_VERIFY(!picker.view->loading());

        // The 50 ms between letters must stay below the debounce time, or "a" would go out on its
        // own. The reply to "abc" offers three records, one per letter.
        picker.type("abc", 50);
        QVERIFY(picker.responder.waitForRequests(2));
        QCOMPARE(queryValue(picker.responder.requests().at(1), "q"), QString("abc")); // nothing sent before it
        QTRY_COMPARE(picker.view->items().size(), 3);
        QCOMPARE(picker.responder.requestCount(), 2);
    }

    void collapsingWithinTheWaitSendsNothing()
    {
        Picker picker;
        picker.view->setOpen(true);
        QVERIFY(picker.responder.waitForRequests(1));
        QTRY_VERIFY(!picker.view->loading());
        picker.type("x", 0);
        // Loading is reported as soon as the search changes, before its request goes out.
        QVERIFY(picker.view->loading());
        picker.view->disclosureButton()->click(); // collapse
        QVERIFY(!picker.view->isOpen());
        // After twice the debounce time, a request still scheduled would have been sent.
        QTest::qWait(debounceMs * 2);
        QCOMPARE(picker.responder.requestCount(), 1);
        QVERIFY(picker.view->loading()); // a cancelled load writes nothing, not even this
    }

    void anOlderReplyNeverOverwritesANewerOne()
    {
        Picker picker;
        // Held replies let the test choose their order. Requests are numbered from 0: the opening
        // one, then "a", then "ab".
        picker.responder.setHolding(true);
        picker.view->setOpen(true);
        QVERIFY(picker.responder.waitForRequests(1));
        picker.view->setQuery("a");
        QVERIFY(picker.responder.waitForRequests(2));
        picker.view->setQuery("ab");
        QVERIFY(picker.responder.waitForRequests(3));

        // The newest request is answered first and ends the loading; the two older replies come
        // late and must leave the list alone.
        QVERIFY(picker.responder.release(2));
        QTRY_COMPARE(picker.view->items(), (QList<BlockLinkPicker::Link>{{"a", "ab a"}, {"b", "ab b"}}));
        QVERIFY(!picker.view->loading());
        QVERIFY(picker.responder.release(1));
        QVERIFY(picker.responder.release(0));
        // Waiting for both connections to close, and a little longer, gives the late replies time
        // to reach the picker before the list is compared again.
        QVERIFY(picker.responder.waitForClosed(1) && picker.responder.waitForClosed(0));
        QTest::qWait(50);
        QCOMPARE(picker.view->items(), (QList<BlockLinkPicker::Link>{{"a", "ab a"}, {"b", "ab b"}}));
    }

    void checkingAndTitles()
    {
        Picker picker;
        picker.view->setIDs({"z"});
        QCOMPARE(picker.view->displayTitle("z"), QString("z")); // not learned yet
        picker.view->setOpen(true);
        picker.view->setQuery("pq");
        QTRY_COMPARE(picker.view->candidateBoxes().size(), 2);
        // This title came from the reply's "selected" part, since "z" is not among the items
        // offered for "pq".
        QCOMPARE(picker.view->displayTitle("z"), QString("Title z"));
        QCheckBox *box = picker.view->candidateBoxes().at(1);
        QCOMPARE(box->text(), QString("pq q"));
        QCOMPARE(box->toolTip(), plainToolTip("q"));
        QVERIFY(!box->isChecked());
        box->click();
        QCOMPARE(picker.written, (QList<QStringList>{{"z", "q"}}));
        QCOMPARE(picker.view->disclosureButton()->text(), QString("Knowledge (2 selected)"));

        // The new ids change the path: a new load, whose reply no longer offers "q".
        picker.view->setQuery("");
        QTRY_VERIFY(picker.view->items().isEmpty() && !picker.view->loading());
        // The reply names "q" in its "selected" part, and that title replaces the "pq q" learned
        // from the earlier items.
        QCOMPARE(picker.view->displayTitle("q"), QString("Title q"));
        QCOMPARE(picker.view->names().value("p"), QString("pq p")); // titles only grow
        QVERIFY(!picker.view->emptyLabel()->isHidden());
        QCOMPARE(picker.view->emptyLabel()->text(), QString("No matching records."));
        QVERIFY(queryValue(picker.responder.lastRequest(), "selected") == "z");

        // There is one button per chosen id, in the order of the ids.
        QList<QPushButton *> removes = picker.view->chosenList()->findChildren<QPushButton *>();
        QCOMPARE(removes.size(), 2);
        removes.first()->click(); // "z"
        QCOMPARE(picker.view->ids(), QStringList{"q"});
        QCOMPARE(picker.view->disclosureButton()->text(), QString("Knowledge (1 selected)"));
    }

    void singleModeReplaces()
    {
        Picker picker(true);
        picker.view->setOpen(true);
        picker.view->setQuery("ab");
        QTRY_COMPARE(picker.view->candidateBoxes().size(), 2);
        picker.view->candidateBoxes().at(0)->click();
        QCOMPARE(picker.view->ids(), QStringList{"a"});
        // The boxes are fetched anew after each click, because the changed ids cause another load.
        QTRY_COMPARE(picker.view->candidateBoxes().size(), 2);
        picker.view->candidateBoxes().at(1)->click();
        QCOMPARE(picker.view->ids(), QStringList{"b"});
        QTRY_COMPARE(picker.view->candidateBoxes().size(), 2);
        picker.view->candidateBoxes().at(1)->click(); // unchecked
        QVERIFY(picker.view->ids().isEmpty());
    }

    void withoutBackendTheMessageStaysUntilTheKeyChanges()
    {
        Picker picker;
        picker.backendRunning = false;
        picker.view->setIDs({"k1"});
        picker.view->setOpen(true);
        // The message is there as soon as the picker opens: without a client there is no request
        // to wait for.
        QCOMPARE(picker.view->error(), std::optional<QString>("Start the local backend to find links."));
        QCOMPARE(picker.view->errorLabel()->text(), QString("Start the local backend to find links."));
        QVERIFY(!picker.view->loading());

        // A backend that comes back does not start a load by itself; it takes a changed path, here
        // through a new search.
        picker.backendRunning = true;
        QTest::qWait(debounceMs * 2);
        QCOMPARE(picker.responder.requestCount(), 0);
        QVERIFY(picker.view->error());

        QCOMPARE(picker.view->chosenList()->findChildren<QPushButton *>().size(), 1); // still shown
        picker.view->setQuery("m");
        QVERIFY(!picker.view->error());
        QVERIFY(picker.responder.waitForRequests(1));
        QTRY_COMPARE(picker.view->items().size(), 1);
    }

    void failuresAndMore()
    {
        Picker picker;
        // Set before the picker opens, so the first load already gets this reply, which has no
        // "selected" part.
        picker.responder.setHandler([](const HttpResponder::Request &request) {
            if (queryValue(request, "q") == "bad")
                return HttpResponder::Response::json(500, R"({"error":"Links are down"})");
            return HttpResponder::Response::json(200, R"({"items":[{"id":"a","title":"A & B"}],"has_more":true})");
        });
        picker.view->setOpen(true);
        QTRY_COMPARE(picker.view->candidateBoxes().size(), 1);
        QCOMPARE(picker.view->candidateBoxes().first()->text(), QString("A && B")); // "&" shown, not a shortcut
        QVERIFY(!picker.view->moreLabel()->isHidden());
        QCOMPARE(picker.view->moreLabel()->text(), QString("Search by name to narrow the results."));

        picker.view->setQuery("bad");
        // The text is taken from the "error" field of the 500 reply.
        QTRY_COMPARE(picker.view->error(), std::optional<QString>("Links are down"));
        QVERIFY(!picker.view->loading());
        QCOMPARE(picker.view->items().size(), 1); // kept, hidden
        // The hint belongs to a successful load, so it goes away with the error although the
        // earlier item is still held.
        QVERIFY(picker.view->moreLabel()->isHidden());
    }
};

QTEST_MAIN(TestBlockLinkPicker)
#include "tst_BlockLinkPicker.moc"
