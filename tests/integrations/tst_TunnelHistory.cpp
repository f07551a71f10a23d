/*
 * Checks the tunnel call history on three levels: the texts of a single record, the request path
 * built from a record's id, and the whole panel with its model talking to one StandInBackend. The
 * panel tests begin with open, which puts a fresh view in a window and loads the first page; load,
 * pressRow and closeSheet then work it through its own buttons and rows. init empties the
 * backend's faults and request log, so counts of requests hold within one test. cleanup deletes
 * the window, and the view goes with it.
 */
#include "integrations/TunnelHistoryModel.h"
#include "integrations/TunnelHistoryRecord.h"
#include "integrations/TunnelHistoryView.h"

#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include "ChannelsFixture.h"

#include "support/Screenshots.h"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace ChannelsFixture;

namespace {
constexpr int wait = 10000;
// Has a slash, spaces, a question mark and a hash sign, which would split or cut a URL if left as
// they are. The backend's history holds a record with this id, which the inspector test opens.
const QString oddID = QStringLiteral("notes/2024 ? draft #1");

JSONValue decode(const QByteArray &json)
{
    return JSONValue::decode(json).value_or(JSONValue());
}
} // namespace

// The tunnel call history: the inspector's texts, the record path, and the
// panel against the stand-in backend (paging, refresh, failures, the
// inspector). With VANTREL_SCREENSHOT_DIR set, a picture of the open
// inspector is saved there.
class tst_TunnelHistory : public QObject
{
    Q_OBJECT

    StandInBackend m_backend;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window, its parent, so it is never deleted through this pointer. It is null until
    // open() has run, and model() needs it set.
    TunnelHistoryView *m_view = nullptr;

    TunnelHistoryModel *model() const { return m_view->model(); }

    // The panel in a window, shown, with its first page loaded.
    bool open()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(820, 420);
        auto *layout = new QVBoxLayout(m_window.get());
        m_view = new TunnelHistoryView(nullptr, m_window.get());
        layout->addWidget(m_view);
        layout->addStretch(1);
        // The spy comes before the client and the window, since the first load starts out of those
        // steps without being asked for here, and could end before a later spy listened.
        QSignalSpy loaded(model(), &TunnelHistoryModel::loadFinished);
        model()->setClient(clientOf(m_backend));
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get()) && (loaded.count() > 0 || loaded.wait(wait));
    }

    // Goes through the buttons, so the wanted one has to exist and be enabled; olderButton() is
    // null once the last page is in.
    void load(bool older)
    {
        QSignalSpy loaded(model(), &TunnelHistoryModel::loadFinished);
        if (older)
            QTest::mouseClick(m_view->olderButton(), Qt::LeftButton);
        else
            QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        QVERIFY(loaded.count() > 0 || loaded.wait(wait));
    }

    // Presses the row of the record with `id` and waits for the inspection to end.
    void pressRow(int row)
    {
        QListView *list = m_view->list();
        const QModelIndex index = list->model()->index(row, 0);
        // The row has to be scrolled into view first: visualRect gives viewport coordinates, and a
        // click outside the visible part would miss the row.
        list->scrollTo(index);
        QSignalSpy inspected(model(), &TunnelHistoryModel::inspectFinished);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        QVERIFY(inspected.wait(wait));
    }

    // "Close" clears the selection and the sheet goes.
    void closeSheet()
    {
        QVERIFY(m_view->inspector());
        QTest::mouseClick(m_view->inspector()->closeButton(), Qt::LeftButton);
        // The selection is cleared within the click, while the sheet may go only when the event
        // loop runs again, hence the retry after this.
        QVERIFY(!model()->selected());
        QTRY_VERIFY(!m_view->inspector());
    }

    // A position in entries() is also the row in the list view. An id that is not a string matches
    // nothing, and -1, which is no valid row, means that no record was found.
    int rowOf(const QString &id) const
    {
        for (int i = 0; i < model()->entries().size(); ++i) {
            if (model()->entries().at(i)[QStringLiteral("id")]->string() == id)
                return i;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    }

    void init()
    {
        QVERIFY(m_backend.clearFaults());
        QVERIFY(m_backend.clearRequests());
    }

    void cleanup()
    {
        m_window.reset();
        m_view = nullptr;
    }

    void inspectorTexts_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("expected"); // title, status line, completed line or "-", duration

        QTest::newRow("complete")
            << QByteArray(R"({"tool_name": "add_memory", "status": "ok", "started_at": "t0", "completed_at": "t1",
                             "elapsed_seconds": 1.23456})")
            << QStringList{"add_memory", "ok \u00b7 t0", "Completed: t1", "Duration: 1.235s"};
        QTest::newRow("still running")
            << QByteArray(R"({"tool_name": "list_blocks", "status": "running", "started_at": "t0"})")
            << QStringList{"list_blocks", "running \u00b7 t0", "-", "Duration: 0.000s"};
        // Values of the wrong type count as missing and are not converted: the number 1 does not
        // become a title, nor the string "2" a duration. The dot of the status line stays even
        // with nothing on either side.
        QTest::newRow("wrong types")
            << QByteArray(R"({"tool_name": 1, "status": null, "completed_at": 5, "elapsed_seconds": "2"})")
            << QStringList{"Tunnel action", " \u00b7 ", "-", "Duration: 0.000s"};
        QTest::newRow("not an object") << QByteArray("[1]")
                                       << QStringList{"Tunnel action", " \u00b7 ", "-", "Duration: 0.000s"};
        QTest::newRow("large duration") << QByteArray(R"({"elapsed_seconds": 12345.5})")
                                        << QStringList{"Tunnel action", " \u00b7 ", "-", "Duration: 12345.500s"};
    }

    void inspectorTexts()
    {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, expected);
        // The duration keeps its point whatever the locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // With the German default set above, locale-aware formatting would write a comma in the
        // first row, where 1.23456 rounded to three decimals must read 1.235, and could group the
        // digits of 12345.500.
        const TunnelHistoryRecord value{QStringLiteral("id"), decode(record)};
        QCOMPARE((QStringList{value.title(), value.statusLine(), value.completedLine().value_or("-"),
                              value.durationLine()}),
                 expected);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(value.inputsText(), QStringLiteral("null"));
        QCOMPARE(value.resultText(), QStringLiteral("null"));
    }

    void recordPath_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        // Reserved and non-ASCII characters are percent-encoded, the latter byte by byte in UTF-8,
        // so that the id stays a single path segment: é is the two bytes C3 A9 and becomes %C3%A9.
        // The percent sign is encoded too, 100% to 100%25, or it could read as the start of an
        // escape.
        QTest::newRow("plain") << "call-0001" << "/tunnel/history/call-0001";
        QTest::newRow("slash, query, blank, fragment") << oddID << "/tunnel/history/notes%2F2024%20%3F%20draft%20%231";
        QTest::newRow("percent") << "100%" << "/tunnel/history/100%25";
        QTest::newRow("sub-delimiters") << "a;b=c&d+e@f:g" << "/tunnel/history/a%3Bb%3Dc%26d%2Be%40f%3Ag";
        QTest::newRow("non-ASCII") << QStringLiteral("caf\u00e9") << "/tunnel/history/caf%C3%A9";
        QTest::newRow("dots inside") << "v1.2" << "/tunnel/history/v1.2";
    }

    void recordPath()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QCOMPARE(TunnelHistoryModel::recordPath(id), path);
        // The finished path also has to be one the client accepts, since it refuses some, as the
        // dot ids below show.
        QVERIFY(APIClient::endpointURL(QUrl("http://127.0.0.1:1"), path).has_value());
    }

    // A dot segment is never sent: the client refuses the path before any request.
    void dotIDsAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }

    void dotIDsAreRefused()
    {
        QFETCH(QString, id);
        TunnelHistoryModel history;
        history.setClient(clientOf(m_backend));
        // Percent-encoding leaves dots alone, so these ids would reach the URL as segments with a
        // meaning of their own, two dots being one level up. The task itself ends without an
        // error; the refusal is found in the model's error().
        const auto outcome = AsyncTest::settle(history.inspect(JSONValue(JSONValue::Object{{"id", JSONValue(id)}})), wait);
        QVERIFY(outcome.finished && !outcome.error);
        QVERIFY(!history.selected());
        QCOMPARE(history.error(), QStringLiteral("Invalid backend endpoint: /tunnel/history/") + id);
        QVERIFY(m_backend.requestLines().isEmpty());
    }

    void pagingAndRefresh()
    {
        QVERIFY(open());
        QCOMPARE(model()->entries().size(), 50);
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("120 actions"));
        QVERIFY(m_view->emptyLabel()->isHidden());
        QVERIFY(m_view->list()->height() <= TunnelHistoryView::maximumListHeight);
        QVERIFY(m_view->olderButton());
        // Read before loading, because the next page moves the cursor on and the second request
        // must carry this value.
        const qint64 cursor = *model()->before();
        load(true);
        QCOMPARE(model()->entries().size(), 100);
        load(true);
        // 50 and 50 more, then the 20 left of 120. Nothing older remains after that, so the button
        // is gone.
        QCOMPARE(model()->entries().size(), 120);
        QVERIFY(!m_view->olderButton());
        QCOMPARE(m_backend.requestLines(),
                 (QStringList{"GET /tunnel/history", "GET /tunnel/history", "GET /tunnel/history"}));
        const QJsonArray requests = m_backend.requests();
        QCOMPARE(requests.at(0).toObject().value("query").toString(), QStringLiteral("limit=50"));
        QCOMPARE(requests.at(1).toObject().value("query").toString(),
                 QStringLiteral("limit=50&before=%1").arg(cursor));

        // A refresh starts over from the first page and drops the older rows loaded since.
        load(false);
        QCOMPARE(model()->entries().size(), 50);
        QVERIFY(m_view->olderButton());
        QCOMPARE(m_backend.requests().last().toObject().value("query").toString(), QStringLiteral("limit=50"));
    }

    void oddReplies()
    {
        QVERIFY(open());
        // No "total", a cursor with a fraction, a record without an id.
        QVERIFY(m_backend.setFaults({StandInBackend::replyFault(
            "GET", "/tunnel/history",
            QJsonObject{{"entries", QJsonArray{QJsonObject{{"tool_name", "add_memory"}, {"id", 5}}}},
                        {"next_before", 7.9},
                        {"total", "1"}})}));
        load(false);
        // The total is present but is the string "1", so it counts as 0 although the list has one
        // row. The cursor 7.9 is cut to 7, which the next request for older entries then sends.
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("0 actions"));
        QCOMPARE(model()->before(), std::optional<qint64>(7));
        QVERIFY(m_backend.clearRequests());
        QVERIFY(m_backend.clearFaults());
        QSignalSpy inspected(model(), &TunnelHistoryModel::inspectFinished);
        QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {},
                          m_view->list()->visualRect(m_view->list()->model()->index(0, 0)).center());
        // The id is the number 5 and not a string, so there is no record to ask for: the click is
        // turned down at once, with no request and no inspectFinished.
        QVERIFY(!model()->selected());
        QVERIFY(m_backend.requestLines().isEmpty());
        QCOMPARE(inspected.count(), 0);
        load(true);
        QCOMPARE(m_backend.requests().at(0).toObject().value("query").toString(), QStringLiteral("limit=50&before=7"));

        // "entries" not a list: a failure, not an empty history; the rows stay.
        const qsizetype shown = model()->entries().size();
        const QString count = m_view->countLabel()->text();
        QVERIFY(shown > 0);
        QVERIFY(m_backend.setFaults({StandInBackend::replyFault(
            "GET", "/tunnel/history", QJsonObject{{"entries", QJsonObject{}}, {"total", 1234567}})}));
        load(false);
        QCOMPARE(model()->entries().size(), shown);
        QVERIFY(!m_view->errorLabel()->isHidden());
        QCOMPARE(m_view->errorLabel()->text(), QStringLiteral("The backend's reply has no \"entries\" list."));
        // The total of 1234567 came with the bad list and must not reach the label: nothing of a
        // failed reply is taken over.
        QCOMPARE(m_view->countLabel()->text(), count);
    }

    void failedLoadKeepsRows()
    {
        QVERIFY(open());
        QVERIFY(m_backend.setFaults({StandInBackend::failureFault("GET", "/tunnel/history", 500, "History unavailable")}));
        load(true);
        QCOMPARE(model()->entries().size(), 50);
        QVERIFY(!m_view->errorLabel()->isHidden());
        QCOMPARE(m_view->errorLabel()->text(), QStringLiteral("History unavailable"));
        QVERIFY(m_view->errorLabel()->y() < m_view->list()->y());
        // The button outlasts the failure, so the older page can be asked for again.
        QVERIFY(m_view->olderButton());
        QVERIFY(m_backend.clearFaults());
        load(false);
        QVERIFY(m_view->errorLabel()->isHidden());
    }

    void singleFlightLoads()
    {
        QVERIFY(open());
        QVERIFY(m_backend.setFaults({StandInBackend::delayFault("GET", "/tunnel/history", 0.6)}));
        QVERIFY(m_backend.clearRequests());
        QSignalSpy loaded(model(), &TunnelHistoryModel::loadFinished);
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        QVERIFY(model()->busy());
        QVERIFY(!m_view->refreshButton()->isEnabled());
        QVERIFY(!m_view->olderButton()->isEnabled());
        // Called on the model directly, since the disabled buttons would swallow a click. The log
        // then has to show a single request.
        model()->load(true); // refused at once
        QVERIFY(loaded.wait(wait));
        QCOMPARE(m_backend.requestLines(), QStringList{"GET /tunnel/history"});
        QVERIFY(m_view->refreshButton()->isEnabled());
    }

    void inspector()
    {
        QVERIFY(open());
        QVERIFY(m_backend.clearRequests());
        const int odd = rowOf(oddID);
        QVERIFY(odd >= 0);
        pressRow(odd);
        const QJsonObject request = m_backend.requests().at(0).toObject();
        // The path is logged as it was sent, still encoded. The empty query after it shows that
        // the question mark in the id did not start one.
        QCOMPARE(request.value("path").toString(), QStringLiteral("/tunnel/history/notes%2F2024%20%3F%20draft%20%231"));
        QCOMPARE(request.value("query").toString(), QString());
        QVERIFY(model()->selected());
        QCOMPARE(model()->selected()->id, oddID);
        TunnelHistoryInspector *sheet = m_view->inspector();
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(sheet->isModal());
        QVERIFY(sheet->width() >= 650 && sheet->height() >= 450);

        closeSheet();

        // The running call: no Completed line, no duration.
        pressRow(rowOf(QStringLiteral("call-0118")));
        sheet = m_view->inspector();
        QCOMPARE(sheet->durationLabel()->text(), QStringLiteral("Duration: 0.000s"));
        QVERIFY(sheet->completedLabel()->isHidden());
        QVERIFY(sheet->textView()->plainText().endsWith(QStringLiteral("Result\nnull")));
        closeSheet();

        // The long result: exactly 60,000 characters, then the note.
        pressRow(rowOf(QStringLiteral("call-0119")));
        sheet = m_view->inspector();
        const TunnelHistoryRecord record = *model()->selected();
        const QString full = (*record.value["result"]).pretty();
        QVERIFY(full.size() > 70000);
        const QString shown = record.resultText();
        QCOMPARE(shown.left(60000), full.left(60000));
        // The note counts what was left out: a text of 70,500 characters would show 60,000 and
        // report 10,500 more. The cut is made in resultText(); the record's value keeps the full
        // result.
        QCOMPARE(shown.mid(60000), QStringLiteral("\n\u2026 (%1 more characters truncated in view)").arg(full.size() - 60000));
        QVERIFY(sheet->textView()->plainText().endsWith(QStringLiteral("Result\n") + shown));
        QVERIFY(!sheet->completedLabel()->isHidden());
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("read_script"));
        QCOMPARE(sheet->statusLabel()->text(),
                 *(*record.value["status"]).string() + QStringLiteral(" \u00b7 ") + *(*record.value["started_at"]).string());
        capture(sheet);
        closeSheet();
    }

    // Return on the list's current row opens it as a click does; a double
    // click asks for the record once.
    void keyboardOpensTheCurrentRow()
    {
        QVERIFY(open());
        QListView *list = m_view->list();
        const int row = rowOf(QStringLiteral("call-0118"));
        QVERIFY(row >= 0);
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(list->model()->index(row, 0));
        // Drops the page load from the log, so that the count below is of the inspection alone.
        QVERIFY(m_backend.clearRequests());
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(m_view->inspector() && m_view->inspector()->isVisible());
        QCOMPARE(model()->selected()->id, QStringLiteral("call-0118"));
        QCOMPARE(m_backend.requests().size(), 1);
        closeSheet();

        QVERIFY(m_backend.clearRequests());
        const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
        // A double click: the first click, then the second as the window reports it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(m_view->inspector() && m_view->inspector()->isVisible());
        // Had the second click counted as well, the log would hold two requests.
        QCOMPARE(m_backend.requests().size(), 1);
        closeSheet();
    }

    // The last inspection reply to arrive decides; inspections ignore a page load in flight.
    void lastInspectionWins()
    {
        QVERIFY(open());
        QVERIFY(m_backend.setFaults({StandInBackend::delayFault("GET", "/tunnel/history/call-0110", 0.6),
                                     StandInBackend::delayFault("GET", "/tunnel/history", 0.6)}));
        model()->load(false);
        QVERIFY(model()->busy());
        QSignalSpy inspected(model(), &TunnelHistoryModel::inspectFinished);
        // call-0110 is asked for first, but its reply is held back 0.6 seconds, so call-0111 is
        // answered before it and gives way when the late reply comes.
        model()->inspect(model()->entries().at(rowOf("call-0110")));
        model()->inspect(model()->entries().at(rowOf("call-0111")));
        QTRY_COMPARE_WITH_TIMEOUT(inspected.count(), 2, wait);
        QCOMPARE(model()->selected()->id, QStringLiteral("call-0110"));
        // Lets the delayed page load end before cleanup deletes the view.
        QTRY_VERIFY_WITH_TIMEOUT(!model()->busy(), wait);
    }

    void followsTheToken()
    {
        QVERIFY(open());
        QVERIFY(m_backend.setFaults({StandInBackend::delayFault("GET", "/tunnel/history", 0.6, 1)}));
        QSignalSpy loaded(model(), &TunnelHistoryModel::loadFinished);
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        QVERIFY(model()->busy());
        // The backend stops while the load is out: the list empties at once...
        model()->setClient(std::nullopt);
        // Checked without waiting, as the rows must not outlast the client they were loaded
        // through.
        QVERIFY(model()->entries().isEmpty());
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("0 actions"));
        QCOMPARE(m_view->emptyLabel()->text(), QStringLiteral("No tunnel actions recorded yet."));
        QVERIFY(!m_view->refreshButton()->isEnabled());
        // ...and the next run's page is loaded, whatever the old reply does.
        model()->setClient(clientOf(m_backend));
        QTRY_COMPARE_WITH_TIMEOUT(model()->entries().size(), 50, wait);
        // The first page from open() is not among the three, as the spy was made after it. The
        // rows are counted again after the last finish, when a late reply to the old load would
        // have shown up in them.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 3, wait);
        QCOMPARE(model()->entries().size(), 50);
        QVERIFY(model()->error().isEmpty());
    }

private:
    void capture(QWidget *sheet)
    {
        if (!Screenshots::enabled())
            return;
        // The inspector is a window of its own, so there are two pictures, one of the panel's
        // window and one of the sheet. The call has to come while the sheet is still open.
        QVERIFY(Screenshots::save(m_window.get(), QStringLiteral("tunnel-history")));
        QVERIFY(Screenshots::save(sheet, QStringLiteral("tunnel-history-inspector")));
    }
};

// The panel and its inspector are widgets, so main has to come with a QApplication, which this
// macro sets up.
QTEST_MAIN(tst_TunnelHistory)
#include "tst_TunnelHistory.moc"
