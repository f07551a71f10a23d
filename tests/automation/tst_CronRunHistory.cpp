/*
 * Checks how cron run records are read and shown, and how the histories stay current when replies
 * overlap. The record tests call the CronRunRecord functions or build the result sheet straight
 * from a payload, with no network. The history tests put a local HttpResponder behind a real
 * APIClient, queue replies in the order the requests will arrive, then work the view through its
 * buttons and compare model and widgets. Where order matters, the responder holds the replies and
 * the test releases them by request index, counted from 0, so that an older reply can be made to
 * land after a newer one.
 */
#include "automation/CronRunHistoryView.h"
#include "automation/CronRunRecord.h"
#include "automation/CronRunResultView.h"
#include "automation/CronStackHistoryView.h"
#include "ui/AppTheme.h"
#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include "support/HttpResponder.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

namespace {
// A text that does not decode becomes a default-constructed JSONValue, so the caller gets a plain
// value to pass on and no optional to unwrap.
JSONValue decode(const QByteArray &json)
{
    return JSONValue::decode(json).value_or(JSONValue());
}

// The array text is spliced in as it stands, so it has to be valid JSON by itself: runs("[]")
// gives the body {"runs": []}. Replies meant to break this shape are written out in the tests
// instead.
HttpResponder::Response runs(const QByteArray &array)
{
    return HttpResponder::Response::json(200, "{\"runs\": " + array + "}");
}

APIClient clientOf(const HttpResponder &responder)
{
    return APIClient(responder.baseUrl(), QStringLiteral("token"));
}

QStringList rowNames(const CronStackHistoryView &pane)
{
    QStringList names;
    for (QLabel *label : pane.rowNames())
        names.append(label->text());
    return names;
}

// A run without a usable id adds an empty string and is not skipped. The list therefore has one
// entry per run, and comparing it also checks how many runs the model holds.
QStringList runIDs(const CronRunsModel &model)
{
    QStringList ids;
    for (const JSONValue &run : model.runs())
        ids.append(CronRunRecord::runID(run).value_or(QString()));
    return ids;
}
} // namespace

// The run result sheet, the job history sheet and the stack history pane:
// what each shows for a run record, and which of several overlapping replies
// the histories apply.
class tst_CronRunHistory : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test. The fixed locale keeps locale-dependent text
    // the same on each machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void resultSheet_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QVariant>("output"); // a string, or invalid for no section
        QTest::addColumn<QVariant>("error");
        QTest::newRow("output and error") << QByteArray(R"({"output": "line 1\nline 2", "error": "boom"})")
                                          << QVariant(QStringLiteral("line 1\nline 2")) << QVariant(QStringLiteral("boom"));
        // Output and error differ when empty: an empty output still gets its section, filled with
        // the noOutput text, while an empty error gets none. In the rows below, a value that is
        // not a string, such as error 3 or output null, counts as no value.
        QTest::newRow("empty output, empty error")
            << QByteArray(R"({"output": "", "error": ""})") << QVariant(CronRunRecord::noOutput) << QVariant();
        QTest::newRow("no output, error not a string")
            << QByteArray(R"({"status": "failed", "error": 3})") << QVariant() << QVariant();
        QTest::newRow("output not a string") << QByteArray(R"({"output": null})") << QVariant() << QVariant();
        QTest::newRow("not an object") << QByteArray("null") << QVariant() << QVariant();
    }

    void resultSheet()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QVariant, output);
        QFETCH(QVariant, error);
        CronRunSheet sheet;
        // The tags show that a job name is displayed as typed. A label left to detect rich text
        // would turn them into bold type, which is why the format is checked as well as the text.
        sheet.title = QStringLiteral("<b>Nightly</b>");
        sheet.payload = decode(payload);
        CronRunResultView view(sheet);
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Run Result \u2014 <b>Nightly</b>"));
        QCOMPARE(view.titleLabel()->textFormat(), Qt::PlainText);
        // Compares two booleans: the section must exist exactly when the row's QVariant is valid.
        // The check before reading the text is needed because the view pointer is null when there
        // is no section.
        QCOMPARE(view.outputView() != nullptr, output.isValid());
        if (view.outputView())
            QCOMPARE(view.outputView()->plainText(), output.toString());
        QCOMPARE(view.errorView() != nullptr, error.isValid());
        if (view.errorView())
            QCOMPARE(view.errorView()->plainText(), error.toString());
        QCOMPARE(view.detailsView()->plainText(), sheet.payload.pretty());
        QVERIFY(view.closeButton()->isDefault());
        // The view has to be visible before the key press, or the last check would hold without
        // Return having closed anything.
        view.show();
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(!view.isVisible());
    }

    void resultSheetCapsOnlyTheDetails()
    {
        // 100000 characters exceed the 80000 that the details show. The pretty-printed payload is
        // longer still, since it adds the key and the quotes, so more than 20000 characters are
        // cut from it.
        const QString big(100000, QLatin1Char('x'));
        CronRunSheet sheet;
        sheet.payload = JSONValue::Object{{QStringLiteral("output"), big}};
        CronRunResultView view(sheet);
        QCOMPARE(view.outputView()->plainText(), big); // the output itself is never cut
        const QString details = view.detailsView()->plainText();
        const QString full = sheet.payload.pretty();
        // The details are compared in two parts: the first detailsLimit characters must be those
        // of the full text, and what follows must be just the note. The note counts what is
        // hidden, so a full text of 100020 characters would report 20020. The literal 80000 has to
        // change together with detailsLimit.
        QCOMPARE(details.left(CronRunRecord::detailsLimit), full.left(CronRunRecord::detailsLimit));
        QCOMPARE(details.mid(CronRunRecord::detailsLimit),
                 QStringLiteral("\n\u2026 (%1 more characters truncated in view)").arg(full.size() - 80000));
    }

    void jobHistoryStatus_data()
    {
        QTest::addColumn<QByteArray>("run");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << QByteArray(R"({"status": "success"})") << "checkmark.circle.fill"
                                 << AppTheme::systemGreen() << "Success";
        // The symbol test is case-sensitive, the colour rule is not.
        QTest::newRow("Success") << QByteArray(R"({"status": "Success"})") << "clock" << AppTheme::systemGreen()
                                 << "Success";
        QTest::newRow("failed") << QByteArray(R"({"status": "failed"})") << "xmark.circle.fill"
                                << AppTheme::systemRed() << "Failed";
        // "FAILED" misses the exact match for the symbol and falls back to the clock, yet it is
        // still red, and its text is brought to "Failed".
        QTest::newRow("FAILED") << QByteArray(R"({"status": "FAILED"})") << "clock" << AppTheme::systemRed()
                                << "Failed";
        // A status that is not a string is handled as if there were none: the number 1 gives the
        // clock, gray and "Unknown".
        QTest::newRow("missing") << QByteArray(R"({"status": 1})") << "clock" << AppTheme::systemGray() << "Unknown";
    }

    void jobHistoryStatus()
    {
        QFETCH(QByteArray, run);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QFETCH(QString, text);
        const JSONValue record = decode(run);
        QCOMPARE(CronRunRecord::symbol(record), symbol);
        QCOMPARE(CronRunRecord::color(record), color);
        QCOMPARE(CronRunRecord::jobStatusText(record), text);
    }

    void stackRowNames_data()
    {
        QTest::addColumn<QByteArray>("run");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("named") << QByteArray(R"({"job_name": "Backup", "job_id": "j1", "started_at": "09:00",
                                               "status": "success", "trigger_source": "manual"})")
                               << "Backup" << "09:00 \u00b7 Success \u00b7 manual";
        // Without a job name the row falls back to the job id. In the detail line a missing start
        // time becomes a dash and a missing trigger source reads "schedule".
        QTest::newRow("deleted job") << QByteArray(R"({"job_id": "j1", "status": "FAILED"})")
                                     << "Deleted job \u00b7 j1" << "\u2014 \u00b7 Failed \u00b7 schedule";
        // The number 4 is no usable name, and with no job id to fall back on, a dash takes the
        // id's place.
        QTest::newRow("no job id") << QByteArray(R"({"job_name": 4})") << "Deleted job \u00b7 \u2014"
                                   << "\u2014 \u00b7 Unknown \u00b7 schedule";
    }

    void stackRowNames()
    {
        QFETCH(QByteArray, run);
        QFETCH(QString, name);
        QFETCH(QString, line);
        QCOMPARE(CronRunRecord::stackRowName(decode(run)), name);
        QCOMPARE(CronRunRecord::stackDetailLine(decode(run)), line);
    }

    void revisionLoadBeatsAnOlderRefresh()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.setHolding(true);
        // The three replies answer, in this order, the opening load, the refresh click and the
        // revision change. Each id names its load, so runIDs tells which reply the model applied.
        responder.enqueue(runs(R"([{"run_id": "first"}])"));
        responder.enqueue(runs(R"([{"run_id": "refresh"}])"));
        responder.enqueue(runs(R"([{"run_id": "revision"}])"));
        // The pane starts at revision 4, which is what makes the later setRevision(4) no change.
        CronStackHistoryView pane(clientOf(responder), QStringLiteral("main stack"), 4);
        pane.show();
        QVERIFY(responder.waitForRequests(1));
        QCOMPARE(responder.requests().first().target, QByteArray("/cron/runs?group_id=main%20stack"));
        QCOMPARE(pane.placeholder()->text(), QStringLiteral("Loading run history\u2026"));
        QVERIFY(pane.placeholder()->isVisible());
        QVERIFY(!pane.refreshButton()->isEnabled());
        QVERIFY(responder.release(0));
        QTRY_COMPARE(runIDs(*pane.model()), QStringList({"first"}));
        QVERIFY(pane.refreshButton()->isEnabled());

        pane.refreshButton()->click();
        QVERIFY(responder.waitForRequests(2));
        pane.setRevision(4); // unchanged: nothing
        pane.setRevision(5);
        QVERIFY(responder.waitForRequests(3));
        // Three requests are the opening load, the refresh and setRevision(5). A fourth would mean
        // that setRevision(4) had loaded too.
        QCOMPARE(responder.requestCount(), 3);

        // The refresh answers late: dropped, and the newer load is still out.
        QSignalSpy runsChanged(pane.model(), &CronRunsModel::runsChanged);
        QVERIFY(responder.release(1));
        // Waiting for the exchange to close and then running the event loop lets the client take
        // in the late reply. Without that, the zero count below could pass merely because nothing
        // had arrived yet.
        QVERIFY(responder.waitForClosed(1));
        QCoreApplication::processEvents();
        QCOMPARE(runsChanged.count(), 0);
        QVERIFY(pane.model()->loading());
        // The button follows the newest load: the end of request 1 must not enable it while
        // request 2 is still out.
        QVERIFY(!pane.refreshButton()->isEnabled());
        QVERIFY(responder.release(2));
        QTRY_VERIFY(!pane.model()->loading());
        QCOMPARE(runIDs(*pane.model()), QStringList({"revision"}));
    }

    void twoQuickOpensShowOnlyTheSecond()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(runs(R"([{"run_id": "r1", "job_name": "One"}, {"run_id": "r/2", "job_name": "Two"},
                                   {"job_name": "No id"}])"));
        CronStackHistoryView pane(clientOf(responder), QStringLiteral("main"), 0);
        pane.show();
        QTRY_COMPARE(rowNames(pane), QStringList({"One", "Two", "No id"}));
        // Holding starts only once the list is on screen, so the opening load is answered by
        // itself and just the two record requests wait for release.
        responder.setHolding(true);
        // The two replies have different shapes: this one nests the record under "run", the next
        // one is the bare record.
        responder.enqueue(HttpResponder::Response::json(200, R"({"run": {"run_id": "r1", "output": "first"}})"));
        responder.enqueue(HttpResponder::Response::json(200, R"({"run_id": "r/2", "output": "second"})"));
        QTest::mouseClick(pane.openButtons().at(0), Qt::LeftButton);
        QTest::mouseClick(pane.openButtons().at(1), Qt::LeftButton);
        QTest::mouseClick(pane.openButtons().at(2), Qt::LeftButton); // no "run_id": nothing is asked
        QVERIFY(responder.waitForRequests(3));
        // Index 2 is the second click, as index 0 was the list load. The slash in the id "r/2"
        // stays a slash in the path.
        QCOMPARE(responder.requests().at(2).target, QByteArray("/cron/runs/r/2?group_id=main"));
        QVERIFY(responder.release(2));
        QTRY_VERIFY(pane.resultSheet());
        QCOMPARE(pane.resultSheet()->sheet().title, QStringLiteral("Two"));
        QCOMPARE(pane.resultSheet()->outputView()->plainText(), QStringLiteral("second")); // the whole reply
        // The first click is answered while the sheet for the second is open. If the older reply
        // were applied, the title would turn from "Two" to "One".
        QVERIFY(responder.release(1));
        QVERIFY(responder.waitForClosed(1));
        QCoreApplication::processEvents();
        QCOMPARE(pane.resultSheet()->sheet().title, QStringLiteral("Two"));
        QCOMPARE(responder.requestCount(), 3);
        pane.resultSheet()->closeButton()->click();
        // Closing the sheet must also clear the model's selection, not just hide the window.
        QTRY_VERIFY(!pane.model()->selectedRun());
    }

    void replyWithoutRunsIsAnError()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        // One reply per load, in order: an object without "runs", a good list, a JSON null and a
        // server failure. The good list sits in second place so that the last two failures have
        // rows to leave standing.
        responder.enqueue(HttpResponder::Response::json(200, R"({"items": []})"));
        responder.enqueue(runs(R"([{"run_id": "a", "job_name": "Kept"}])"));
        responder.enqueue(HttpResponder::Response::json(200, "null"));
        responder.enqueue(HttpResponder::Response::json(500, R"({"error": "history offline"})"));
        CronStackHistoryView pane(clientOf(responder), QStringLiteral("main"), 0);
        pane.show();
        QTRY_VERIFY(pane.errorLabel()->isVisible());
        QCOMPARE(pane.errorLabel()->text(), CronRunsModel::invalidHistoryMessage);
        QVERIFY(!pane.placeholder()->isVisible()); // the error stands in for the placeholder
        // Each click comes after the result of the load before it has been seen. The pane disables
        // its refresh button during a load, and click() on a disabled button does nothing.
        pane.refreshButton()->click();
        QTRY_COMPARE(rowNames(pane), QStringList({"Kept"}));
        QVERIFY(!pane.errorLabel()->isVisible());
        pane.refreshButton()->click();
        QTRY_VERIFY(pane.errorLabel()->isVisible());
        QCOMPARE(rowNames(pane), QStringList({"Kept"})); // the runs shown stay
        pane.refreshButton()->click();
        // Waits for the text and not for visibility, because the label is already visible from the
        // null reply and such a wait would end at once.
        QTRY_COMPARE(pane.errorLabel()->text(), QStringLiteral("history offline"));
        QCOMPARE(rowNames(pane), QStringList({"Kept"}));
    }

    void jobHistoryDropsAnOlderReply()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.setHolding(true);
        responder.enqueue(runs(R"([{"run_id": "opening"}])"));
        // The middle reply is a failure so that a wrongly applied old load would show in two ways,
        // in the rows and in the error label.
        responder.enqueue(HttpResponder::Response::json(500, R"({"error": "too late"})"));
        responder.enqueue(runs(R"([{"run_id": "newest", "status": "success", "output": "done"}])"));
        CronHistoryRequest request;
        request.jobID = QStringLiteral("job 1/a");
        request.jobName = QStringLiteral("Nightly");
        CronRunHistoryView view(clientOf(responder), QStringLiteral("main"), request);
        view.show();
        QVERIFY(responder.waitForRequests(1));
        // The space in the job id is escaped and its slash is kept, so "job 1/a" becomes
        // job%201/a. This request also asks for at most 100 runs, which the stack history's does
        // not.
        QCOMPARE(responder.requests().first().target,
                 QByteArray("/cron/jobs/job%201/a/runs?group_id=main&limit=100"));
        QVERIFY(view.loadingRow()->isVisible());
        QVERIFY(responder.release(0));
        QTRY_COMPARE(runIDs(*view.model()), QStringList({"opening"}));

        view.refreshButton()->click();
        QVERIFY(view.refreshButton()->isEnabled()); // never disabled
        // As the button stays enabled, two clicks put two loads out together, requests 1 and 2.
        // Releasing 2 before 1 makes the older one come last.
        view.refreshButton()->click();
        QVERIFY(responder.waitForRequests(3));
        QVERIFY(responder.release(2));
        QTRY_COMPARE(runIDs(*view.model()), QStringList({"newest"}));
        QVERIFY(responder.release(1));
        QVERIFY(responder.waitForClosed(1));
        QCoreApplication::processEvents();
        QCOMPARE(runIDs(*view.model()), QStringList({"newest"}));
        QVERIFY(!view.errorLabel()->isVisible()); // a superseded load reports nothing
        QVERIFY(!view.model()->loading());

        // A row opens its own record, without a request.
        QCOMPARE(view.rowButtons().size(), 1);
        QTest::mouseClick(view.rowButtons().first(), Qt::LeftButton);
        QTRY_VERIFY(view.resultSheet());
        QCOMPARE(view.resultSheet()->sheet().title, QStringLiteral("Nightly"));
        QCOMPARE(view.resultSheet()->outputView()->plainText(), QStringLiteral("done"));
        // Still three requests: the sheet was filled from the record in the list, whose "output"
        // is "done".
        QCOMPARE(responder.requestCount(), 3);
        view.resultSheet()->close();
        QTRY_VERIFY(!view.model()->selectedRun());

        // Escape closes the sheet.
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.isVisible());
    }

    void jobHistoryEmptyAndInvalid()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(runs("[]"));
        // Here "runs" is present but is an object, not an array, and that has to give the same
        // message as a reply with no "runs" at all.
        responder.enqueue(HttpResponder::Response::json(200, R"({"runs": {}})"));
        CronHistoryRequest request;
        request.jobID = QStringLiteral("j");
        CronRunHistoryView view(clientOf(responder), QStringLiteral("main"), request);
        view.show();
        QTRY_VERIFY(view.emptyState()->isVisible());
        QCOMPARE(view.emptyState()->titleLabel()->text(), QStringLiteral("No runs yet"));
        // The empty state takes the place of the list, so the two are not visible together.
        QVERIFY(!view.list()->isVisible());
        view.refreshButton()->click();
        QTRY_COMPARE(view.errorLabel()->text(), CronRunsModel::invalidHistoryMessage);
        QVERIFY(view.errorLabel()->isVisible());
    }
};

// The views are widgets, so the test needs the application object that QTEST_MAIN creates. The
// .moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_CronRunHistory)
#include "tst_CronRunHistory.moc"
