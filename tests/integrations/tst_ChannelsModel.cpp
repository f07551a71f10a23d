#include "integrations/ChannelsModel.h"

#include "ChannelsFixture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace ChannelsFixture;

namespace {
// Milliseconds, as QSignalSpy::wait and the QTRY macros take them. It is a ceiling, not a pause,
// and has to stay well above the longest planted delay of 1.0 second.
constexpr int wait = 10000;
} // namespace

// The Channels screen's model against the stand-in backend: which entry a
// channel gets, the two missing-member rules, one action at a time, replies
// and failures of an earlier backend run, hidden refresh failures, no
// backend, and the poll keyed by the token.
class tst_ChannelsModel : public QObject
{
    Q_OBJECT

    StandInBackend m_backend;

    // QVERIFY2 returns from this helper alone: a bad outcome marks the test as failed, but the
    // caller still goes on to its own checks.
    void settle(QCoro::Task<> task)
    {
        const auto outcome = AsyncTest::settle(std::move(task), wait);
        QVERIFY2(outcome.finished && !outcome.error, "the refresh did not end cleanly");
    }

    // No value means the task hung or threw. It is kept apart from false, so comparing with
    // std::optional(false) also proves that a refused or failed action ended normally.
    std::optional<bool> settle(QCoro::Task<bool> task)
    {
        const auto outcome = AsyncTest::settle(std::move(task), wait);
        if (!outcome.finished || outcome.error)
            return std::nullopt;
        return outcome.value;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    }

    // Qt Test calls this before each row as well as each test. The backend keeps its state between
    // them, and a test that restarts it could leave it stopped, hence the check.
    void init()
    {
        if (!m_backend.isRunning())
            QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        // The reset ends by emptying the log, so tests can compare it with exact lists without
        // counting the reset's own calls.
        QVERIFY(resetChannels(m_backend));
    }

    void entryOfEachChannel_data()
    {
        QTest::addColumn<QByteArray>("channels");
        QTest::addColumn<QString>("whatsapp"); // status of the entry, "-" for none
        QTest::addColumn<QString>("telegram");

        QTest::newRow("backend order") << QByteArray(R"([{"channel": "whatsapp", "status": "qr"},
                                                         {"channel": "telegram", "status": "connected"}])")
                                       << "qr" << "connected";
        QTest::newRow("telegram listed first") << QByteArray(R"([{"channel": "telegram", "status": "connected"},
                                                                 {"channel": "whatsapp", "status": "qr"}])")
                                               << "qr" << "connected";
        // The second whatsapp entry is ignored, not merged, so the status stays "qr". Telegram is
        // not in the list at all, hence "-".
        QTest::newRow("first duplicate wins")
            << QByteArray(R"([{"channel": "whatsapp", "status": "qr"}, {"channel": "whatsapp", "status": "connected"}])")
            << "qr" << "-";
        // Matching needs an object whose channel is a string with the exact case, so "WhatsApp" is
        // not found. The last element does match but has no status, which is why telegram expects
        // an empty text and not "-".
        QTest::newRow("odd elements passed over")
            << QByteArray(R"([5, null, {"status": "connected"}, {"channel": 7, "status": "x"},
                              ["whatsapp"], {"channel": "WhatsApp", "status": "y"}, {"channel": "telegram"}])")
            << "-" << "";
        QTest::newRow("unknown channel only") << QByteArray(R"([{"channel": "signal", "status": "connected"}])")
                                              << "-" << "-";
    }

    void entryOfEachChannel()
    {
        QFETCH(QByteArray, channels);
        QFETCH(QString, whatsapp);
        QFETCH(QString, telegram);
        const QJsonArray list = QJsonDocument::fromJson(channels).array();
        QVERIFY(m_backend.setFaults({StandInBackend::replyFault(
            "GET", "/channels", QJsonObject{{"channels", list}, {"send_enabled", true}})}));
        ChannelsModel model;
        model.setClient(clientOf(m_backend));
        settle(model.refresh());
        // The model keeps the list as received, so the odd row still counts 7 elements. Picking
        // out usable ones happens when entry() looks up a channel.
        QCOMPARE(model.channels().size(), list.size());
        // status() returns an empty string both for no entry and for an entry without a status, so
        // the absent case is mapped to "-" first.
        QCOMPARE(model.entry("whatsapp") ? status(model.entry("whatsapp")) : QStringLiteral("-"), whatsapp);
        QCOMPARE(model.entry("telegram") ? status(model.entry("telegram")) : QStringLiteral("-"), telegram);
        QVERIFY(model.sendEnabled());
    }

    // A list reply without its list is a failure that leaves the screen as it
    // was; one lacking the switch resets it; an action reply lacking a member keeps it.
    void missingMembers_data()
    {
        // The numbers and flags are what the model must show after the faulty reply. The test
        // starts from 2 channels with sending on, so 2 and true mean "kept", and false means
        // "changed or reset".
        QTest::addColumn<bool>("action");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("sendEnabled");
        QTest::addColumn<QString>("problem");

        const auto omit = [](const char *method, const char *path, const QStringList &members) {
            return StandInBackend::omitFault(method, path, members);
        };
        const auto reply = [](const char *method, const char *path, const QJsonObject &value) {
            return StandInBackend::replyFault(method, path, value);
        };
        const QString noList = QStringLiteral("The backend's reply has no \"channels\" list.");
        // The switch is still in this reply, but the missing list rejects the reply as a whole.
        QTest::newRow("list without channels") << false << omit("GET", "/channels", {"channels"}) << 2 << true << noList;
        // Sending is on in the backend, yet the model goes to off: a list reply that does not
        // mention the switch is read as off, without a problem shown.
        QTest::newRow("list without switch") << false << omit("GET", "/channels", {"send_enabled"}) << 2 << false
                                             << QString();
        // A member of the wrong type counts as missing: an object is no list, so the message is
        // the same as for an omitted one.
        QTest::newRow("list of wrong types")
            << false << reply("GET", "/channels", {{"channels", QJsonObject{}}, {"send_enabled", "true"}}) << 2 << true
            << noList;
        QTest::newRow("list not an object") << false << StandInBackend::replyFault("GET", "/channels", QJsonArray{})
                                            << 2 << true
                                            << QStringLiteral("The backend sent a reply that is not a JSON object.");
        // The action turns sending off; only a reply that says so moves the switch.
        QTest::newRow("action without channels")
            << true << omit("POST", "/channels/permissions", {"channels"}) << 2 << false << QString();
        // The backend did turn sending off here, but its reply does not say so, so the model keeps
        // showing it as on.
        QTest::newRow("action without switch")
            << true << omit("POST", "/channels/permissions", {"send_enabled"}) << 2 << true << QString();
        // Neither 3 nor 1 is converted, so both members keep their old values and the action still
        // counts as a success.
        QTest::newRow("action of wrong types")
            << true << reply("POST", "/channels/permissions", {{"channels", 3}, {"send_enabled", 1}}) << 2 << true
            << QString();
    }

    void missingMembers()
    {
        QFETCH(bool, action);
        QFETCH(QJsonObject, fault);
        QFETCH(int, channels);
        QFETCH(bool, sendEnabled);
        QFETCH(QString, problem);
        // Sending starts on because the reset leaves it off; otherwise a kept switch and one reset
        // to off would look alike.
        m_backend.call("POST", "/channels/permissions", QJsonObject{{"send_enabled", true}});
        ChannelsModel model;
        model.setClient(clientOf(m_backend));
        settle(model.refresh());
        QCOMPARE(model.channels().size(), 2);
        QVERIFY(model.sendEnabled());

        // Planted after the first refresh, which has to succeed so that there is a state to keep.
        QVERIFY(m_backend.setFaults({fault}));
        if (action)
            QCOMPARE(settle(model.perform("permissions", {{"send_enabled", JSONValue(false)}})), std::optional(true));
        else
            settle(model.refresh());
        QCOMPARE(model.channels().size(), channels);
        QCOMPARE(model.sendEnabled(), sendEnabled);
        QCOMPARE(model.problem(), problem);
    }

    void actionReplyIsTheNewState()
    {
        ChannelsModel model;
        model.setClient(clientOf(m_backend));
        settle(model.refresh());
        // Drops the refresh from the log, leaving the action's request as the one line expected
        // below.
        QVERIFY(m_backend.clearRequests());
        QCOMPARE(settle(model.perform("whatsapp/setup", {{"node_path", JSONValue("/opt/node")}})), std::optional(true));
        QCOMPARE(m_backend.requestLines(), QStringList{"POST /channels/whatsapp/setup"}); // no refresh follows
        // No list was fetched after the action, so this path can have come only from the action's
        // own reply.
        const auto settings = (*model.entry("whatsapp"))["settings"];
        QCOMPARE((*settings)["node_path"]->string(), std::optional<QString>("/opt/node"));
        QVERIFY(!model.busy());
    }

    void oneActionAtATime()
    {
        // The delay keeps the first action out while the two others are tried.
        QVERIFY(m_backend.setFaults({StandInBackend::delayFault("POST", "/channels/whatsapp/setup", 0.8)}));
        ChannelsModel model;
        model.setClient(clientOf(m_backend));
        QSignalSpy busy(&model, &ChannelsModel::busyChanged);
        auto first = model.perform("whatsapp/setup", {{"node_path", JSONValue("node")}});
        // Checked before the event loop runs again: perform() has to set the flag during the call
        // itself, or a second click could slip in.
        QVERIFY(model.busy());
        // A different channel makes no difference: one action blocks the others across the whole
        // model. Refused ones return false and are not queued, as the log shows below.
        QCOMPARE(settle(model.perform("telegram/setup", {{"node_path", JSONValue("node")}})), std::optional(false));
        QCOMPARE(settle(model.perform("permissions", {{"send_enabled", JSONValue(true)}})), std::optional(false));
        QCOMPARE(settle(std::move(first)), std::optional(true));
        QCOMPARE(m_backend.requestLines(), QStringList{"POST /channels/whatsapp/setup"});
        QVERIFY(!model.busy());
        // Once on and once off. The refused actions must not touch the flag, or the first action
        // would seem finished early.
        QCOMPARE(busy.count(), 2);
    }

    // The backend restarts while an action is out: whether its reply still
    // comes or the old backend is gone, nothing of it shows.
    void restartDuringAction_data()
    {
        QTest::addColumn<bool>("backendGone");
        QTest::newRow("reply after the token changed") << false;
        QTest::newRow("old backend gone") << true;
    }

    void restartDuringAction()
    {
        QFETCH(bool, backendGone);
        // Leaves a second in which the client can change before the answer arrives.
        QVERIFY(m_backend.setFaults({StandInBackend::delayFault("POST", "/channels/whatsapp/setup", 1.0)}));
        ChannelsModel model;
        model.setClient(clientOf(m_backend));
        settle(model.refresh());
        const QList<JSONValue> before = model.channels();

        auto action = model.perform("whatsapp/setup", {{"node_path", JSONValue("node")}});
        // Waiting for the log entry runs the event loop and makes sure the request has reached the
        // backend, so the client changes under an action that is really out.
        QTRY_COMPARE_WITH_TIMEOUT(count(m_backend, "POST /channels/whatsapp/setup"), 1, wait);
        if (backendGone) {
            model.setClient(std::nullopt);
            QVERIFY(m_backend.restart());
        }
        // In the first case the same server goes on running, and just the token tells the model
        // that a new run began; the old reply still arrives and has to be recognised as stale. In
        // the second case the restarted backend supplies its own address and token.
        model.setClient(APIClient(m_backend.base(), backendGone ? m_backend.token() : QStringLiteral("next-run")));
        // A stale outcome reports false but leaves no error, since a message about the earlier run
        // would mislead. The busy flag must still be released, or the new run could never start an
        // action.
        QCOMPARE(settle(std::move(action)), std::optional(false));
        QVERIFY(!model.busy());
        QCOMPARE(model.error(), QString());
        QCOMPARE(model.problem(), QString());
        QCOMPARE(model.channels(), before);
    }

    void refreshFailures()
    {
        ChannelsModel model;
        model.setClient(clientOf(m_backend));
        settle(model.refresh());
        QJsonObject emptyFailure = StandInBackend::failureFault("GET", "/channels", 500, "");
        // With no text to show, the model has to make up its own message from the HTTP status.
        emptyFailure.insert("plain", true); // an empty body
        // The trailing 1 lets a fault serve one request, so the three GET failures come in order:
        // the refresh during the action gets "first outage", the next "second outage", and later
        // ones the empty 500.
        QVERIFY(m_backend.setFaults({StandInBackend::delayFault("POST", "/channels/telegram/setup", 0.8),
                                     StandInBackend::failureFault("GET", "/channels", 503, "first outage", 1),
                                     StandInBackend::failureFault("GET", "/channels", 503, "second outage", 1),
                                     emptyFailure}));
        // While an action is out a failed refresh shows nothing...
        auto action = model.perform("telegram/setup", {{"node_path", JSONValue("node")}});
        settle(model.refresh());
        // The refresh did fail, with "first outage", but that stays hidden behind the running
        // action.
        QCOMPARE(model.problem(), QString());
        QCOMPARE(model.channels().size(), 2);
        QCOMPARE(settle(std::move(action)), std::optional(true));
        // ...otherwise each failure replaces the one before.
        settle(model.refresh());
        QCOMPARE(model.connectionError(), QStringLiteral("second outage"));
        settle(model.refresh());
        // The generic text names the status because the body was empty; the earlier 503 carried
        // its own message.
        QCOMPARE(model.connectionError(), QStringLiteral("Backend request failed (HTTP 500)."));
        QCOMPARE(model.channels().size(), 2);

        // An action's failure is preferred and stays until the next action starts.
        QVERIFY(m_backend.setFaults({StandInBackend::failureFault("POST", "/channels/telegram/connect", 400, "Bad id"),
                                     StandInBackend::failureFault("GET", "/channels", 503, "down")}));
        QCOMPARE(settle(model.perform("telegram/connect", {{"api_id", JSONValue("x")}})), std::optional(false));
        settle(model.refresh());
        // The two failures are stored separately, so the refresh does not overwrite the action's
        // message; problem() then picks the action's.
        QCOMPARE(model.error(), QStringLiteral("Bad id"));
        QCOMPARE(model.connectionError(), QStringLiteral("down"));
        QCOMPARE(model.problem(), QStringLiteral("Bad id"));
        QVERIFY(m_backend.clearFaults());
        // A refresh that succeeds does not clear the action's error. The user may not have read it
        // yet, and polling would otherwise wipe it.
        settle(model.refresh());
        QCOMPARE(model.problem(), QStringLiteral("Bad id"));
        QCOMPARE(settle(model.perform("permissions", {{"send_enabled", JSONValue(false)}})), std::optional(true));
        QCOMPARE(model.problem(), QString());
    }

    void noBackend()
    {
        ChannelsModel model;
        model.setClient(clientOf(m_backend));
        settle(model.refresh());
        model.setClient(std::nullopt);
        // Emptied after the client is removed, so the check at the end covers just what happens
        // without a backend.
        QVERIFY(m_backend.clearRequests());
        settle(model.refresh());
        QCOMPARE(model.problem(), ChannelsModel::noBackendMessage);
        QCOMPARE(model.channels().size(), 2); // the last list stays
        // The action is refused before it starts: no request, no busy flag and no error of its
        // own. The message on screen comes from the refresh.
        QCOMPARE(settle(model.perform("permissions", {{"send_enabled", JSONValue(true)}})), std::optional(false));
        QVERIFY(!model.busy());
        QCOMPARE(model.error(), QString());
        QVERIFY(m_backend.requestLines().isEmpty());
    }

    // The next refresh starts only after the last one ended; a new token starts one at once.
    void pollKeyedByToken()
    {
        // Slows the first poll alone; the later ones answer at normal speed.
        QVERIFY(m_backend.setFaults({StandInBackend::delayFault("GET", "/channels", 0.5, 1)}));
        ChannelsModel model;
        model.setPollIntervalForTesting(20);
        model.setClient(clientOf(m_backend));
        int refreshes = 0;
        // Stopping inside the handler of the third refresh keeps a fourth from being scheduled,
        // which makes the exact counts below possible.
        connect(&model, &ChannelsModel::refreshFinished, &model, [&] {
            if (++refreshes == 3)
                model.deactivate();
        });
        model.activate();
        QTRY_COMPARE_WITH_TIMEOUT(refreshes, 3, wait);
        // A rate of one every 20 ms would have sent many more during the slow first one.
        QCOMPARE(count(m_backend, "GET /channels"), 3);
        QCOMPARE(refreshes, 3);

        // A long pause: only the token change brings the next refresh.
        ChannelsModel slow;
        // Ten minutes, far beyond the test's time limit, so the timer cannot be what causes a
        // refresh here.
        slow.setPollIntervalForTesting(600000);
        slow.setClient(clientOf(m_backend));
        // Attached before activate(), so the first refresh cannot finish unseen.
        QSignalSpy slowFinished(&slow, &ChannelsModel::refreshFinished);
        slow.activate();
        QVERIFY(slowFinished.wait(wait));
        slow.setClient(std::nullopt);
        // Nothing runs the event loop between the change and this count, so the refresh without a
        // client has to finish inside setClient().
        QCOMPARE(slowFinished.count(), 2); // the no-backend refresh runs at once
        QCOMPARE(slow.problem(), ChannelsModel::noBackendMessage);
        slow.setClient(clientOf(m_backend));
        // Going from no client to one counts as a token change too, and the successful refresh
        // removes the no-backend message.
        QVERIFY(slowFinished.wait(wait));
        QCOMPARE(slow.problem(), QString());
    }
};

// The model needs an event loop for its network calls and timers but no display, so a core
// application is enough.
QTEST_GUILESS_MAIN(tst_ChannelsModel)
#include "tst_ChannelsModel.moc"
