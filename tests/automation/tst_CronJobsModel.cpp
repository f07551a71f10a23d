/*
 * Tests the data side of the cron jobs list without widgets: how a JSON record becomes a display
 * row, how a status is coloured and capitalised, and how the model loads, polls and keeps its
 * selection. Model tests queue replies on a local responder, build a context pointing at it, and
 * run load() to completion before checking state. A load compares its reply with the rows already
 * held, so the order of queued replies is part of each test. The last test holds replies back to
 * control the order in which they arrive.
 */
#include "automation/CronJobRow.h"
#include "automation/CronJobsModel.h"
#include "ui/AppTheme.h"

#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// For literals known to be valid JSON: the result is dereferenced without a check.
JSONValue decode(const char *json)
{
    return *JSONValue::decode(QByteArray(json));
}

// A null responder leaves the client function unset, which the model treats as having no backend.
// Otherwise the responder must already be listening, since its base URL is copied here.
CronContext contextFor(HttpResponder *responder)
{
    CronContext context;
    if (responder) {
        const QUrl base = responder->baseUrl();
        context.client = [base]() -> std::optional<APIClient> { return APIClient(base, QStringLiteral("token")); };
    }
    // The space is deliberate: historyRevision checks that it reaches the query as %20.
    context.group = [] { return QStringLiteral("main stack"); };
    return context;
}

// Wraps a JSON array in the object form that the model accepts as a job list.
HttpResponder::Response jobs(const QByteArray &array)
{
    return HttpResponder::Response::json(200, "{\"jobs\": " + array + "}");
}
} // namespace

class tst_CronJobsModel : public QObject
{
    Q_OBJECT

private slots:
    void rowDefaults_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("expected"); // name, target name, type, schedule, next, last status, last run, listener
        // A value that isn't an object gives the same row as a record with no fields, so one bad
        // entry can't break the list.
        QTest::newRow("not an object") << QByteArray("42")
                                       << QStringList{"Untitled Cron Job", "", "script", "\u2014", "Disabled",
                                                      "Never run", "Not run yet", "queued"};
        // Without a target name the id is shown, cut to its first 12 characters: the 16 letters a
        // to p end at l. A numeric name counts as missing, and an enabled job without a next run
        // reads as still calculating.
        QTest::newRow("long target id, enabled")
            << QByteArray(R"({"target_id": "abcdefghijklmnop", "enabled": true, "name": 5})")
            << QStringList{"Untitled Cron Job", "abcdefghijkl", "script", "\u2014", "Calculating\u2026", "Never run",
                           "Not run yet", "queued"};
        // A target name takes precedence over the id.
        QTest::newRow("disabled without next run")
            << QByteArray(R"({"enabled": false, "target_name": "Nightly", "target_id": "x", "cron_expression": "0 9 * * *",
                             "last_status": "success", "last_run_at": "2024-01-01"})")
            << QStringList{"Untitled Cron Job", "Nightly", "script", "0 9 * * *", "Disabled", "success", "2024-01-01",
                           "queued"};
        // Only a JSON true switches a job on, so the number 1 leaves it disabled.
        QTest::newRow("enabled as a number counts as off")
            << QByteArray(R"({"enabled": 1, "target_type": "ragscript"})")
            << QStringList{"Untitled Cron Job", "", "ragscript", "\u2014", "Disabled", "Never run", "Not run yet",
                           "queued"};
        // Event jobs have no next time, so next_run_at is ignored and both schedule texts describe
        // the event instead.
        QTest::newRow("event job with listener")
            << QByteArray(R"({"trigger_mode": "event", "keep_active": true, "listener": {"status": "listening"},
                             "next_run_at": "soon"})")
            << QStringList{"Untitled Cron Job", "", "script", "Script event \u00b7 Keep active", "On Script event",
                           "Never run", "Not run yet", "listening"};
        // A last run given as a lone dash is treated as no run at all. Without keep_active the job
        // reads Once, and a missing listener counts as queued.
        QTest::newRow("event job without listener")
            << QByteArray(R"({"trigger_mode": "event", "last_run_at": "\u2014"})")
            << QStringList{"Untitled Cron Job", "", "script", "Script event \u00b7 Once", "On Script event",
                           "Never run", "Not run yet", "queued"};
    }

    void rowDefaults()
    {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, expected);
        const CronJobRow row = CronJobRow::from(*JSONValue::decode(record));
        const QStringList actual{row.name(),         row.targetName(), row.targetType(), row.scheduleText(),
                                 row.nextRunText(),  row.lastStatus(), row.lastRunText(), row.listenerStatus()};
        QCOMPARE(actual, expected);
        // None of the records has a job_id. The row still gets an id of its own, so hasJobID, not
        // an empty id, tells whether the backend knows the job.
        QVERIFY(!row.hasJobID);
        QVERIFY(!row.id.isEmpty());
    }

    // An empty job_id is kept as it is but doesn't count as one. Two records without the field get
    // different ids, so their rows can't be mistaken for each other.
    void rowIdentity()
    {
        QVERIFY(CronJobRow::from(decode(R"({"job_id": "j1"})")).hasJobID);
        const CronJobRow empty = CronJobRow::from(decode(R"({"job_id": ""})"));
        QCOMPARE(empty.id, QString());
        QVERIFY(!empty.hasJobID);
        QVERIFY(CronJobRow::from(decode("{}")).id != CronJobRow::from(decode("{}")).id);
    }

    // Colours are matched without regard to case, and unknown statuses fall back to grey.
    // Capitalising raises the first letter of each word, lowers the rest and leaves the white
    // space alone: "timed  OUT\tnow" keeps both spaces and the tab.
    void statusColorAndCapitals_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("shown");
        QTest::newRow("SUCCESS") << "SUCCESS" << AppTheme::systemGreen() << "Success";
        QTest::newRow("failed") << "failed" << AppTheme::systemRed() << "Failed";
        QTest::newRow("Error") << "Error" << AppTheme::systemRed() << "Error";
        QTest::newRow("sCHEDuled") << "sCHEDuled" << AppTheme::systemOrange() << "Scheduled";
        QTest::newRow("running") << "running" << AppTheme::systemOrange() << "Running";
        QTest::newRow("Never run") << "Never run" << AppTheme::systemGray() << "Never Run";
        QTest::newRow("two spaces") << "timed  OUT\tnow" << AppTheme::systemGray() << "Timed  Out\tNow";
    }

    void statusColorAndCapitals()
    {
        QFETCH(QString, status);
        QFETCH(QColor, color);
        QFETCH(QString, shown);
        QCOMPARE(CronStatus::statusColor(status), color);
        QCOMPARE(CronStatus::capitalized(status), shown);
    }

    // One busy job is enough for quick polling. Busy means enabled, running, or an event job whose
    // listener isn't at rest.
    void pollRhythm_data()
    {
        QTest::addColumn<QByteArray>("array");
        QTest::addColumn<bool>("quick");
        QTest::newRow("one enabled job") << QByteArray(R"([{"enabled": false}, {"enabled": true}])") << true;
        // A disabled job, a stopped listener and an entry that isn't an object all count as idle.
        QTest::newRow("all idle") << QByteArray(R"([{"enabled": false}, {"trigger_mode": "event", "listener": {"status": "stopped"}}, 3])")
                                  << false;
        QTest::newRow("running") << QByteArray(R"([{"is_running": true}])") << true;
        // The missing listener defaults to queued, which is a state about to change, so polling
        // stays quick.
        QTest::newRow("event job without listener") << QByteArray(R"([{"trigger_mode": "event"}])") << true;
        QTest::newRow("event job stopping") << QByteArray(R"([{"trigger_mode": "event", "listener": {"status": "stopping"}}])") << true;
        QTest::newRow("no jobs") << QByteArray("[]") << false;
    }

    void pollRhythm()
    {
        QFETCH(QByteArray, array);
        QFETCH(bool, quick);
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(jobs(array));
        CronJobsModel model(contextFor(&responder));
        // Before the first load there are no rows, hence the slow interval.
        QCOMPARE(model.nextPollInterval(), CronJobsModel::slowPollInterval);
        QVERIFY(AsyncTest::settle(model.load()).finished);
        QCOMPARE(model.nextPollInterval(), quick ? CronJobsModel::quickPollInterval : CronJobsModel::slowPollInterval);
        // A failed load keeps the rows, and so the rhythm.
        responder.enqueue(HttpResponder::Response::json(500, R"({"error": "down"})"));
        QVERIFY(AsyncTest::settle(model.load()).finished);
        // The message comes from the error field of the reply body.
        QCOMPARE(model.error(), std::optional<QString>(QStringLiteral("down")));
        QCOMPARE(model.nextPollInterval(), quick ? CronJobsModel::quickPollInterval : CronJobsModel::slowPollInterval);
    }

    // Polling must go on without a backend, so that it can pick one up later, but must never
    // report loading meanwhile.
    void pollingKeepsPausingWithoutClient()
    {
        CronJobsModel model(contextFor(nullptr));
        // Quick comes first, slow second. With no jobs the slow value applies, which is why the
        // timer shows 20.
        model.setPollIntervalsForTesting(5, 20);
        QSignalSpy loading(&model, &CronJobsModel::loadingChanged);
        model.startPolling();
        QVERIFY(model.pollTimer()->isActive());
        QCOMPARE(model.pollTimer()->interval(), 20);
        QSignalSpy fired(model.pollTimer(), &QTimer::timeout);
        QVERIFY(fired.wait(1000));
        // The timer may be idle for a moment between firing and being started again, so its state
        // is polled for.
        QTRY_VERIFY(model.pollTimer()->isActive());
        QCOMPARE(loading.count(), 0);
        model.stopPolling();
        QVERIFY(!model.pollTimer()->isActive());
    }

    // The revision rises when a run that was active is gone from the next reply. It rises once per
    // load however many runs ended, so two endings give 1. A replaced run counts as ended, while a
    // newly started one, such as r3, adds nothing.
    void historyRevision_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("rise");
        QTest::newRow("two runs end") << QByteArray(R"([{"job_id": "a", "active_run_id": "r1"}, {"job_id": "b", "active_run_id": "r2"}])")
                                      << QByteArray(R"([{"job_id": "a"}, {"job_id": "b"}])") << 1;
        QTest::newRow("run replaced") << QByteArray(R"([{"job_id": "a", "active_run_id": "r1"}])")
                                      << QByteArray(R"([{"job_id": "a", "active_run_id": "r2"}])") << 1;
        QTest::newRow("still active") << QByteArray(R"([{"job_id": "a", "active_run_id": "r1"}])")
                                      << QByteArray(R"([{"job_id": "a", "active_run_id": "r1"}, {"active_run_id": "r3"}])") << 0;
    }

    void historyRevision()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, rise);
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(jobs(before));
        responder.enqueue(jobs(after));
        CronJobsModel model(contextFor(&responder));
        QVERIFY(AsyncTest::settle(model.load()).finished);
        // The first load has no earlier rows to compare with, so it can't raise the revision.
        QCOMPARE(model.historyRevision(), 0);
        QVERIFY(AsyncTest::settle(model.load()).finished);
        QCOMPARE(model.historyRevision(), rise);
        QCOMPARE(responder.requests().first().target, QByteArray("/cron/jobs?group_id=main%20stack"));
    }

    // With no client, load() must still complete, or a caller waiting on it would hang. It does so
    // without toggling the loading state.
    void loadWithoutClientChangesNothing()
    {
        CronJobsModel model(contextFor(nullptr));
        QSignalSpy loading(&model, &CronJobsModel::loadingChanged);
        QVERIFY(AsyncTest::settle(model.load()).finished);
        QCOMPARE(loading.count(), 0);
    }

    void selectionAndInvalidReply()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(jobs(R"([{"job_id": "a"}, {"job_id": "b"}])"));
        // Valid JSON with status 200 but no jobs list. It is reported as an error, and the rows
        // and selection of the previous load stay.
        responder.enqueue(HttpResponder::Response::json(200, R"({"items": []})"));
        responder.enqueue(jobs(R"([{"job_id": "a"}])"));
        CronJobsModel model(contextFor(&responder));
        QVERIFY(AsyncTest::settle(model.load()).finished);
        model.setSelectedID(QStringLiteral("b"));
        QVERIFY(AsyncTest::settle(model.load()).finished);
        QCOMPARE(model.error(), std::optional<QString>(CronJobsModel::invalidListMessage));
        QCOMPARE(model.jobs().size(), 2);
        QCOMPARE(model.selectedID(), std::optional<QString>(QStringLiteral("b")));
        // A good reply clears the error. Job b is no longer in it, so the selection is dropped
        // rather than left pointing at a missing row.
        QVERIFY(AsyncTest::settle(model.load()).finished);
        QCOMPARE(model.error(), std::nullopt);
        QCOMPARE(model.selectedID(), std::nullopt);
        QCOMPARE(model.jobs().size(), 1);
    }

    // Two loads overlap and the newer one is answered first. The older reply, a failure, must then
    // change neither the rows nor the error.
    void olderSlowerReplyNeverWins()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        // Replies are held until release() names the request by its index, in order of arrival.
        responder.setHolding(true);
        // Queued replies go out first. This handler only answers further requests, and its id x
        // would show up in the checks below.
        responder.setHandler([](const HttpResponder::Request &) { return jobs(R"([{"job_id": "x"}])"); });
        responder.enqueue(HttpResponder::Response::json(500, R"({"error": "old failure"})"));
        responder.enqueue(jobs(R"([{"job_id": "new"}])"));
        CronJobsModel model(contextFor(&responder));
        QSignalSpy finished(&model, &CronJobsModel::loadFinished);
        model.load();
        // The first request must have arrived before the second load starts, otherwise the queued
        // replies could go to the wrong loads.
        QVERIFY(responder.waitForRequests(1));
        model.load();
        QVERIFY(responder.waitForRequests(2));
        QVERIFY(responder.release(1));
        QVERIFY(finished.wait(5000));
        QCOMPARE(model.jobs().first().id, QStringLiteral("new"));
        // Loading follows the newest load, so it is already over while the older request is still
        // held.
        QVERIFY(!model.loading());
        QVERIFY(responder.release(0));
        // The outdated load also emits loadFinished, which gives the test a point after which its
        // reply has surely been handled.
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(model.jobs().first().id, QStringLiteral("new"));
        QCOMPARE(model.error(), std::nullopt);
    }
};

QTEST_MAIN(tst_CronJobsModel)
#include "tst_CronJobsModel.moc"
