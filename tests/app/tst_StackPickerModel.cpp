/*
 * Checks the model behind the stack picker without widgets: open() loads the names, close() drops
 * a pending load, and select() asks the backend to switch and then writes the group to the
 * settings. Each test makes its own model on the backend and settings that init() renews. Tests
 * steer the timing with delays and failures set as backend faults, then compare the model's flags,
 * its signals and the backend's request log. Many checks sit right after a call, before the event
 * loop runs, because the flags must already be right at that point.
 */
#include "app/StackPickerModel.h"
#include "client/AppSettings.h"

#include "client/SettingsTestStore.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The stack picker's list and switch against the stand-in backend, which knows
// the stacks "main" (active), "research" and "travel".
class TestStackPickerModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandInBackend> backend;
    std::unique_ptr<SettingsTestStore> store;
    std::unique_ptr<AppSettings> settings;

    // Built anew on each call from the current backend, whose base and token are only there after
    // init() has started it.
    APIClient client() const { return APIClient(backend->base(), backend->token()); }

    // Creates the stack if it is missing, because existing_only is false, and makes it the active
    // one as a side effect.
    void makeStack(const QString &name)
    {
        backend->call(QStringLiteral("POST"), QStringLiteral("/group"),
                      QJsonObject{{QStringLiteral("group"), name}, {QStringLiteral("existing_only"), false}});
    }

    // The request log as "METHOD /path" lines, oldest first, from the last clearRequests() on.
    QStringList requestLines()
    {
        QStringList lines;
        for (const QJsonValue &request : backend->requests()) {
            const QJsonObject object = request.toObject();
            lines.append(object.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                         + object.value(QStringLiteral("path")).toString());
        }
        return lines;
    }

    QString activeStackOnBackend()
    {
        return backend->call(QStringLiteral("GET"), QStringLiteral("/stacks"))
            .value(QStringLiteral("active_stack"))
            .toString();
    }

    // Takes over the task and waits for it to end. An error that escapes the task fails the check,
    // so a failed switch has to end normally and report through the model's error(). The checks
    // return from this helper only, not from the calling test.
    static void run(QCoro::Task<> task)
    {
        const auto outcome = AsyncTest::settle(std::move(task));
        QVERIFY2(outcome.finished, "the operation did not finish in time");
        QVERIFY(!outcome.error);
    }

    // Opens the picker and waits for its load.
    static void openAndLoad(StackPickerModel &model)
    {
        model.open();
        // The flag has to be up when open() returns. Otherwise the wait below could pass before
        // the load had begun.
        QVERIFY(model.loading());
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 10000);
    }

private slots:
    void init()
    {
        backend = std::make_unique<StandInBackend>();
        QVERIFY2(backend->start(), qPrintable(backend->errorString()));
        makeStack(QStringLiteral("research"));
        makeStack(QStringLiteral("travel"));
        // makeStack() left "travel" active, so "main" is chosen last. It exists already, which is
        // why existing_only can be true here.
        backend->call(QStringLiteral("POST"), QStringLiteral("/group"),
                      QJsonObject{{QStringLiteral("group"), QStringLiteral("main")},
                                  {QStringLiteral("existing_only"), true}});
        // Drops the setup's own requests, so that tests can compare the log with exactly what the
        // model sent.
        backend->clearRequests();
        store = std::make_unique<SettingsTestStore>();
        settings = std::make_unique<AppSettings>(store->settings());
    }

    void cleanup()
    {
        // The settings rest on the store and go first. The models are gone by now, being local to
        // the tests.
        settings.reset();
        store.reset();
        backend.reset();
    }

    void openingLoadsTheStacksEveryTime()
    {
        StackPickerModel model(settings.get());
        model.setClient(client());
        // Known before any list has loaded, since it comes from the settings and not from the
        // backend.
        QCOMPARE(model.activeStack(), QStringLiteral("main"));
        QVERIFY(model.canOpen());
        openAndLoad(model);
        QCOMPARE(model.names(), (QStringList{"main", "research", "travel"}));
        QVERIFY(!model.error());

        // The list is emptied at the start of each opening's load.
        model.close();
        // Attached after the first load, so it counts the second opening alone.
        QSignalSpy namesSpy(&model, &StackPickerModel::namesChanged);
        model.open();
        QVERIFY(model.names().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 10000);
        QCOMPARE(model.names(), (QStringList{"main", "research", "travel"}));
        // One signal for emptying the list and one for filling it.
        QCOMPARE(namesSpy.count(), 2);
        // Two openings, two requests: the list is not kept from one opening to the next.
        QCOMPARE(requestLines(), (QStringList{"GET /stacks", "GET /stacks"}));
    }

    void switchingSetsTheGroupAfterTheBackendAccepted()
    {
        StackPickerModel model(settings.get());
        model.setClient(client());
        openAndLoad(model);
        QSignalSpy groupSpy(settings.get(), &AppSettings::groupChanged);
        QSignalSpy showingSpy(&model, &StackPickerModel::showingChanged);

        // The coroutine runs up to its first wait before select() returns, so switching is already
        // true on the next line. The task must be kept and run to its end below.
        auto task = model.select(QStringLiteral("research"));
        QVERIFY(model.switching());
        QVERIFY(!model.canOpen());
        QCOMPARE(settings->group(), QStringLiteral("main")); // not before the backend answers
        run(std::move(task));

        QCOMPARE(settings->group(), QStringLiteral("research"));
        QCOMPARE(groupSpy.count(), 1);
        QVERIFY(!model.showing());
        // One change, from showing to not showing: the model closes itself once the switch has
        // succeeded.
        QCOMPARE(showingSpy.count(), 1);
        QVERIFY(!model.switching());
        QCOMPARE(activeStackOnBackend(), QStringLiteral("research"));
        const QJsonArray requests = backend->requests();
        // Entry 0 is the GET /stacks of the load, entry 1 the switch.
        QCOMPARE(requests.at(1).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/group"));
        // With existing_only true a switch asks for an existing stack only, where makeStack()
        // sends false to create one.
        QCOMPARE(requests.at(1).toObject().value(QStringLiteral("body")).toObject(),
                 (QJsonObject{{"group", "research"}, {"existing_only", true}}));
    }

    void failedSwitchKeepsTheStackAndShowsTheError()
    {
        StackPickerModel model(settings.get());
        model.setClient(client());
        openAndLoad(model);
        // Removed from the backend after the list was shown.
        QVERIFY(backend->setFaults({StandInBackend::failureFault("POST", "/group", 404, "Stack not found: travel", 1)}));

        // The 404 does not leave the task as an error: run() would fail on that. It arrives as
        // text in error().
        run(model.select(QStringLiteral("travel")));
        QCOMPARE(model.error(), std::optional<QString>("Stack not found: travel"));
        QCOMPARE(settings->group(), QStringLiteral("main"));
        QVERIFY(model.showing());
        QVERIFY(!model.switching());
        QCOMPARE(model.names(), (QStringList{"main", "research", "travel"})); // the list shows again

        // The next choice clears the error first.
        QSignalSpy errorSpy(&model, &StackPickerModel::errorChanged);
        auto task = model.select(QStringLiteral("research"));
        // Cleared before the first wait, so the old message is gone while the new request is still
        // running.
        QVERIFY(!model.error());
        run(std::move(task));
        QCOMPARE(settings->group(), QStringLiteral("research"));
        // The one change is the clearing. A successful switch adds no further signal.
        QCOMPARE(errorSpy.count(), 1);
    }

    void choicesThatAreNeverSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withClient");
        QTest::newRow("the active stack") << "main" << true;
        QTest::newRow("not in the list") << "elsewhere" << true;
        // "research" is in the list and not active, so the missing client is the only thing that
        // can stop it.
        QTest::newRow("no client") << "research" << false;
    }

    void choicesThatAreNeverSent()
    {
        QFETCH(QString, name);
        QFETCH(bool, withClient);
        StackPickerModel model(settings.get());
        model.setClient(client());
        openAndLoad(model);
        if (!withClient)
            model.setClient(std::nullopt);
        // Forgets the GET of the load, so any line left in the log would come from select().
        backend->clearRequests();
        run(model.select(name));
        QCOMPARE(requestLines(), QStringList());
        QCOMPARE(settings->group(), QStringLiteral("main"));
        // A refused choice is silent: the task ends normally, no flag stays up and no error is
        // shown.
        QVERIFY(!model.switching());
        QVERIFY(!model.error());
    }

    void secondChoiceWhileSwitchingIsIgnored()
    {
        StackPickerModel model(settings.get());
        model.setClient(client());
        openAndLoad(model);
        // Keeps the first switch waiting while the second choice is made.
        QVERIFY(backend->setFaults({StandInBackend::delayFault("POST", "/group", 0.3)}));
        auto first = model.select(QStringLiteral("research"));
        auto second = model.select(QStringLiteral("travel"));
        // The second task is run first, since it has to end by itself without a request. The first
        // then completes as if nothing had come between.
        run(std::move(second));
        run(std::move(first));
        QCOMPARE(settings->group(), QStringLiteral("research"));
        QCOMPARE(requestLines().count(QStringLiteral("POST /group")), 1);
    }

    void failedLoadShowsTheErrorWithoutRows()
    {
        StackPickerModel model(settings.get());
        model.setClient(client());
        // Set before opening, as open() sends the request straight away.
        QVERIFY(backend->setFaults({StandInBackend::failureFault("GET", "/stacks", 500, "Index is rebuilding", 1)}));
        openAndLoad(model);
        QCOMPARE(model.error(), std::optional<QString>("Index is rebuilding"));
        QVERIFY(model.names().isEmpty());
        // Reopening clears the error with the new load.
        model.close();
        openAndLoad(model);
        QVERIFY(!model.error());
        QCOMPARE(model.names().size(), 3);
    }

    // Replies with a success status but the wrong shape. They count as a list without usable
    // entries, not as an error.
    void unexpectedReplies_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty") << QJsonValue(QJsonObject{{"stacks", QJsonArray{}}}) << QStringList{};
        QTest::newRow("no stacks member") << QJsonValue(QJsonObject{{"active_stack", "main"}}) << QStringList{};
        QTest::newRow("stacks not an array") << QJsonValue(QJsonObject{{"stacks", "main"}}) << QStringList{};
        QTest::newRow("not an object") << QJsonValue(QJsonArray{"main"}) << QStringList{};
        // Of the five entries, {"name": "a"} gives "a" and {"name": ""} gives an empty name, which
        // is kept. The bare "b", the number 3 as name and the entry without a name member are
        // skipped, leaving "a" and "".
        QTest::newRow("some usable")
            << QJsonValue(QJsonObject{{"stacks", QJsonArray{QJsonObject{{"name", "a"}}, "b", QJsonObject{{"name", 3}},
                                                            QJsonObject{{"title", "c"}}, QJsonObject{{"name", ""}}}}})
            << QStringList{"a", ""};
    }

    void unexpectedReplies()
    {
        QFETCH(QJsonValue, reply);
        QFETCH(QStringList, names);
        StackPickerModel model(settings.get());
        model.setClient(client());
        QVERIFY(backend->setFaults({StandInBackend::replyFault("GET", "/stacks", reply)}));
        openAndLoad(model);
        QCOMPARE(model.names(), names);
        QVERIFY(!model.error());
    }

    // The popup closed before the list came back: the reply changes nothing
    // but the loading flag.
    void replyAfterThePopupClosedIsDropped()
    {
        StackPickerModel model(settings.get());
        model.setClient(client());
        // The delay makes sure that close() comes before the reply.
        QVERIFY(backend->setFaults({StandInBackend::delayFault("GET", "/stacks", 0.3, 1)}));
        model.open();
        model.close();
        // close() does not lower the flag itself; it goes down when the request has ended.
        QVERIFY(model.loading());
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 10000);
        QVERIFY(model.names().isEmpty());
        QVERIFY(!model.showing());

        // The same for a failure.
        QVERIFY(backend->setFaults({{QJsonObject{{"method", "GET"}, {"path", "/stacks"}, {"delay", 0.3},
                                                 {"status", 500}, {"error", "late failure"}, {"times", 1}}}}));
        model.open();
        model.close();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 10000);
        // A failure nobody is waiting for must not show up as an error, or it would greet the user
        // at a later opening.
        QVERIFY(!model.error());
    }

    // A cancelled load that ends while a newer one is still waiting must not
    // clear the newer one's flag: the flag goes down only with the list.
    void cancelledLoadLeavesTheNewerLoadingFlagAlone()
    {
        StackPickerModel model(settings.get());
        model.setClient(client());
        // The first request to arrive fails after 1 s, the second answers after 2.5 s.
        QVERIFY(backend->setFaults({QJsonObject{{"method", "GET"}, {"path", "/stacks"}, {"delay", 1.0},
                                                {"status", 500}, {"error", "stale"}, {"times", 1}},
                                    StandInBackend::delayFault("GET", "/stacks", 2.5, 1)}));
        // Copied at the moment the flag goes down. Reading the names after the wait could hide a
        // flag that was lowered too early.
        QStringList namesWhenLoadingEnded;
        bool loadingEnded = false;
        connect(&model, &StackPickerModel::loadingChanged, this, [&] {
            // The signal also fires when loading starts; only the fall of the flag is of interest.
            if (!model.loading()) {
                loadingEnded = true;
                namesWhenLoadingEnded = model.names();
            }
        });
        model.open(); // first load
        // Its request has reached the backend (so it gets the first answer) ...
        QTRY_COMPARE_WITH_TIMEOUT(requestLines().size(), 1, 10000);
        QVERIFY(!loadingEnded);
        model.close(); // ... and it is cancelled
        model.open();  // second load
        // The first load fails after about 1 s, while the second still waits for its 2.5 s. Were
        // the flag lowered by the first, this wait would end then and the names recorded would be
        // empty.
        QTRY_VERIFY_WITH_TIMEOUT(loadingEnded, 10000);
        QCOMPARE(namesWhenLoadingEnded, (QStringList{"main", "research", "travel"}));
        // The "stale" failure belongs to the closed opening and must not reach the one now on
        // show.
        QVERIFY(!model.error());
        QVERIFY(model.showing());
        QCOMPARE(requestLines(), (QStringList{"GET /stacks", "GET /stacks"}));
    }

    void switchOutlivesThePopup()
    {
        StackPickerModel model(settings.get());
        model.setClient(client());
        openAndLoad(model);
        QVERIFY(backend->setFaults({StandInBackend::delayFault("POST", "/group", 0.2)}));
        auto task = model.select(QStringLiteral("travel"));
        // Closing drops a pending load but not a pending switch: the backend may already have
        // changed stacks, and the settings have to follow.
        model.close();
        run(std::move(task));
        QCOMPARE(settings->group(), QStringLiteral("travel"));
        QVERIFY(!model.showing());
    }

    void withoutClientNothingLoads()
    {
        // No setClient() here, so opening has nowhere to send a request and must leave the flag
        // down.
        StackPickerModel model(settings.get());
        QVERIFY(!model.canOpen());
        model.open();
        QVERIFY(!model.loading());
        QVERIFY(model.names().isEmpty());
        QCOMPARE(requestLines(), QStringList());
    }

    void modelGoneBeforeTheReply()
    {
        // Held by pointer so that it can be destroyed in the middle of the test.
        auto model = std::make_unique<StackPickerModel>(settings.get());
        model->setClient(client());
        openAndLoad(*model);
        // Both requests are delayed so that both tasks are still waiting when the model goes away.
        QVERIFY(backend->setFaults({StandInBackend::delayFault("POST", "/group", 0.2),
                                    StandInBackend::delayFault("GET", "/stacks", 0.2)}));
        auto task = model->select(QStringLiteral("travel"));
        model->close();
        // Called directly to get hold of the task, which open() does not hand out.
        auto load = model->load();
        // The tasks outlive the model here. When their replies come they must notice that it is
        // gone and end without touching its members.
        model.reset();
        // Running both to the end shows that they neither hang nor fail with an error.
        run(std::move(task));
        run(std::move(load));
        QCOMPARE(settings->group(), QStringLiteral("main")); // nothing applied by a model that is gone
    }
};

// The model needs an event loop for replies but no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestStackPickerModel)
#include "tst_StackPickerModel.moc"
