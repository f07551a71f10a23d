/*
 * Drives the saved-Plays side of the model without a GUI, over HTTP to local test servers, and
 * compares its public state (list, draft link, name, source, message) with what each reply should
 * have caused. A test starts a server, builds an Installation around a client for its address,
 * readies the replies, then calls a model operation. Operations that should run to their end go
 * through finish(); where something must change between request and reply, the responder holds its
 * answers and the test releases them by index. Each test builds its own server and Installation,
 * so no model state passes from one to the next.
 */
#include "PlaysFixture.h"

#include "automation/PlayStarters.h"
#include "automation/SavedProgram.h"
#include "support/AsyncTest.h"

using namespace PlaysFixture;

namespace {

// Builds one saved Play as the server would send it. The timestamp is fixed, so two calls with the
// same arguments give equal records, and a difference between lists comes only from the arguments.
JSONValue record(const QString &id, const QString &name, const QString &source, const QString &group = "main")
{
    return JSONValue::Object{{QStringLiteral("id"), id},
                             {QStringLiteral("group_id"), group},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("source"), source},
                             {QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00Z")}};
}

// Wraps the records in the object that the list endpoint answers with. An empty array is a valid
// reply meaning that no Plays are saved, unlike the malformed reply in listFailures.
HttpResponder::Response listReply(const JSONValue::Array &records)
{
    return json(JSONValue::Object{{QStringLiteral("programs"), records}});
}

// Runs a model operation to its end and fails on a timeout or an escaped exception. Backend errors
// are expected to surface through programMessage(), so an operation that met a 500 or a 404 still
// passes here. QVERIFY2 returns from this helper only: the calling test marks the failure and
// carries on.
void finish(QCoro::Task<> task)
{
    const auto outcome = AsyncTest::settle(std::move(task));
    QVERIFY2(outcome.finished, "the operation did not finish in time");
    QVERIFY2(!outcome.error, "the operation threw to its caller");
}

// A backend whose every answer waits until the test releases it.
struct HeldBackend
{
    HttpResponder responder;
    // Holding is switched on before any request can arrive, so the first one is held too. Tests
    // then pick replies by zero-based arrival order, as in release(0).
    HeldBackend() { responder.setHolding(true); }
    // Call this after listen(), as the tests do, because the address comes from the running
    // responder. A different token gives a client that differs in nothing else.
    APIClient client(const QString &token = QStringLiteral("token")) const
    {
        return APIClient(responder.baseUrl(), token);
    }
};

} // namespace

// Saved Plays: the record reader, the list's stale rules, adoption and
// unlink, saving and deleting, against a responder whose replies the test
// releases and against the stand-in backend.
class TestPlaysSaved : public QObject
{
    Q_OBJECT

private slots:
    // A fixed default locale keeps locale-dependent text the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The id and the source must be present and the id must be a string, or the record is
    // rejected. updated_at is optional: missing or of the wrong type, it reads as an empty string.
    // The extra key "x" in the first row shows that unknown members are ignored.
    void decoder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("updatedAt");
        QTest::newRow("complete") << QByteArray(R"({"id":"a","group_id":"g","name":"n","source":"s","updated_at":"t","x":1})")
                                  << true << QStringLiteral("t");
        QTest::newRow("no updated_at") << QByteArray(R"({"id":"a","group_id":"g","name":"n","source":"s"})") << true
                                       << QString();
        QTest::newRow("updated_at a number") << QByteArray(R"({"id":"a","group_id":"g","name":"n","source":"s","updated_at":5})")
                                             << true << QString();
        QTest::newRow("numeric id") << QByteArray(R"({"id":7,"group_id":"g","name":"n","source":"s"})") << false
                                    << QString();
        QTest::newRow("no source") << QByteArray(R"({"id":"a","group_id":"g","name":"n"})") << false << QString();
        QTest::newRow("not an object") << QByteArray(R"(["a","g","n","s"])") << false << QString();
    }

    void decoder()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(QString, updatedAt);
        // The decode result is dereferenced unchecked, so each row must be well-formed JSON. The
        // "valid" column speaks of the record's shape, not of JSON syntax.
        const auto program = SavedProgram::fromJSON(*JSONValue::decode(json));
        QCOMPARE(program.has_value(), valid);
        if (program) {
            QCOMPARE(program->id, QStringLiteral("a"));
            QCOMPARE(program->source, QStringLiteral("s"));
            QCOMPARE(program->updatedAt, updatedAt);
        }
    }

    // A list reply is dropped when something made it stale while it was on its way.
    void staleLists_data()
    {
        // The value selects a branch in staleLists(). Any text not matched there falls through to
        // the saving branch, so a new row needs a branch of its own.
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("newer request") << QStringLiteral("newer");
        QTest::newRow("stack changed") << QStringLiteral("stack");
        QTest::newRow("token changed") << QStringLiteral("token");
        QTest::newRow("port changed") << QStringLiteral("port");
        QTest::newRow("background reply while saving") << QStringLiteral("saving");
    }

    // Request 0 asks for a list holding p1 and is held. One event then makes it stale, the list is
    // noted, and only then is reply 0 let through. If the model applied it, p1 would turn up and
    // the comparison with the noted list would fail.
    void staleLists()
    {
        QFETCH(QString, meanwhile);
        HeldBackend backend;
        QVERIFY(backend.responder.listen());
        // A second listening responder supplies another address, so the port row can change where
        // the client points while the token stays the same.
        HttpResponder other;
        QVERIFY(other.listen());
        backend.responder.enqueue(listReply({record("p1", "Old", "x")}));
        Installation app(backend.client());
        const bool background = meanwhile == QLatin1String("saving");
        // The returned task is not awaited, since the reply is held and waiting would time out. A
        // QCoro task starts at once and keeps running after its handle is gone.
        app.model.refreshSavedPrograms(background);
        // The request must have reached the server before anything changes. Otherwise it might be
        // sent after the change and its reply would not be stale.
        QVERIFY(backend.responder.waitForRequests(1));
        if (meanwhile == QLatin1String("newer")) {
            backend.responder.enqueue(listReply({record("p2", "New", "y")}));
            app.model.refreshSavedPrograms(false);
            QVERIFY(backend.responder.waitForRequests(2));
            // The newer request is answered first, so p2 is in the list before the older reply
            // with p1 arrives late.
            QVERIFY(backend.responder.release(1));
            QTRY_COMPARE(app.model.savedPrograms().size(), 1);
        } else if (meanwhile == QLatin1String("stack")) {
            app.settings.setGroup(QStringLiteral("other"));
        } else if (meanwhile == QLatin1String("token")) {
            app.model.setClient(backend.client(QStringLiteral("new token")));
        } else if (meanwhile == QLatin1String("port")) {
            app.model.setClient(APIClient(other.baseUrl(), QStringLiteral("token")));
        } else {
            // The save becomes request 1 and is never released, so savingProgram() is still true
            // when the background list reply comes in.
            app.model.saveProgram();
            QVERIFY(backend.responder.waitForRequests(2));
            QVERIFY(app.model.savingProgram());
        }
        // Taken after the event, because the event itself may change the list; only the effect of
        // the late reply is under test.
        const QList<SavedProgram> before = app.model.savedPrograms();
        QVERIFY(backend.responder.release(0));
        // The reply has to arrive and the waiting coroutine has to get its turn first. Without
        // these two steps the comparison could pass merely because nothing had happened yet.
        QVERIFY(waitForTransferEnd());
        QCoreApplication::processEvents();
        QCOMPARE(app.model.savedPrograms(), before);
        QVERIFY(!app.model.programMessage() || app.model.programMessage() != PlaysModel::unlinkedMessage);
    }

    // Adoption of the server's copy and the unlink of a draft whose Play went away.
    void adoptionAndUnlink_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("message");         // shown before the reply
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedLink");
        QTest::addColumn<QString>("expectedMessage"); // empty: none
        // In the message column a leading "!" marks an error and is stripped before use. An empty
        // expectedLink means that the draft ends up unlinked.
        const QString unlinked = PlaysModel::unlinkedMessage;
        const QString opened = PlaysModel::openedMessage;
        // A draft without edits takes over the server's name and source. In the next row the local
        // edit wins: the name stays "Mine", yet the link to p1 is kept.
        QTest::newRow("renamed elsewhere, no edits") << true << false << false << QString() << "Renamed" << "p1" << QString();
        QTest::newRow("renamed elsewhere, edited here") << true << true << false << QString() << "Mine" << "p1" << QString();
        // A background unlink replaces whatever message is showing, while a foreground one writes
        // its notice only when the line is empty, as the next two rows show.
        QTest::newRow("deleted, background overwrites") << true << false << true << opened << "Report" << QString()
                                                        << unlinked;
        QTest::newRow("deleted, foreground keeps a message") << false << false << true << opened << "Report" << QString()
                                                             << opened;
        QTest::newRow("deleted, foreground fills an empty line") << false << false << true << QString() << "Report"
                                                                 << QString() << unlinked;
        // A successful foreground refresh removes an old error. A background one leaves it, so a
        // poll cannot wipe an error before the user has read it.
        QTest::newRow("foreground success clears an error") << false << false << false << QStringLiteral("!Failed")
                                                            << "Renamed" << "p1" << QString();
        QTest::newRow("background keeps an error") << true << false << false << QStringLiteral("!Failed") << "Renamed"
                                                   << "p1" << QStringLiteral("Failed");
    }

    // The first refresh and open() link the draft to p1 as "Report". The second refresh brings a
    // list in which p1 is renamed or gone, and the checks show what became of the draft and the
    // message.
    void adoptionAndUnlink()
    {
        QFETCH(bool, background);
        QFETCH(bool, edited);
        QFETCH(bool, deleted);
        QFETCH(QString, message);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedLink);
        QFETCH(QString, expectedMessage);
        HttpResponder backend;
        QVERIFY(backend.listen());
        Installation app(APIClient(backend.baseUrl(), QStringLiteral("t")));
        // The same value feeds both the list and open(), so the draft starts out equal to the
        // listed record and counts as unedited.
        const JSONValue report = record("p1", "Report", "agent.run()");
        backend.enqueue(listReply({report}));
        finish(app.model.refreshSavedPrograms(false));
        app.model.open(*SavedProgram::fromJSON(report));
        app.model.discardAndApplyPendingChange(); // the starter draft asks nothing; harmless otherwise
        QCOMPARE(app.model.currentProgramID(), QStringLiteral("p1"));
        if (edited)
            app.model.setProgramName(QStringLiteral("Mine"));
        // For "!Failed" this is true and mid(1) leaves "Failed". Unmarked text is passed on whole,
        // and an empty column clears the message.
        const bool isError = message.startsWith(QLatin1Char('!'));
        app.model.setProgramMessage(message.isEmpty() ? std::nullopt : std::optional<QString>(message.mid(isError ? 1 : 0)),
                                    isError);
        // The deleted case still lists another Play, so the unlink follows from p1 being absent,
        // not from the list being empty. The other case changes name and source together, so
        // adoption of both can be checked.
        backend.enqueue(listReply(deleted ? JSONValue::Array{record("p2", "Other", "x")}
                                          : JSONValue::Array{record("p1", "Renamed", "agent.run(2)")}));
        finish(app.model.refreshSavedPrograms(background));
        QCOMPARE(app.model.programName(), expectedName);
        QCOMPARE(app.model.currentProgramID(), expectedLink);
        QCOMPARE(app.model.programMessage().value_or(QString()), expectedMessage);
        if (expectedName == QLatin1String("Renamed"))
            QCOMPARE(app.model.source(), QStringLiteral("agent.run(2)"));
        // After adoption the draft matches the new record and is clean; with a local edit it stays
        // unsaved. Rows with a deletion leave this state unchecked.
        if (!deleted)
            QCOMPARE(app.model.hasUnsavedChanges(), edited);
    }

    // The same list again changes nothing, not even an unlink; a new model's first list always applies.
    void equalListShortcut()
    {
        HttpResponder backend;
        QVERIFY(backend.listen());
        Installation app(APIClient(backend.baseUrl(), QStringLiteral("t")));
        // No reply here contains this id, so applying a list must clear the link. That makes the
        // link a probe for whether a list was applied or skipped.
        app.model.setCurrentProgramID(QStringLiteral("elsewhere"));
        backend.enqueue(listReply({}));
        finish(app.model.refreshSavedPrograms(false));
        QCOMPARE(app.model.currentProgramID(), QString()); // the first list, though equal to the empty start
        QCOMPARE(app.model.programMessage().value_or(QString()), PlaysModel::unlinkedMessage);
        // The link is set again by hand. The second empty list equals the first and is skipped, so
        // this time the link survives.
        app.model.setCurrentProgramID(QStringLiteral("elsewhere"));
        backend.enqueue(listReply({}));
        finish(app.model.refreshSavedPrograms(true));
        QCOMPARE(app.model.currentProgramID(), QStringLiteral("elsewhere"));
    }

    // One good list is loaded, then two refreshes fail in different ways, and last the client is
    // removed. Failures keep the loaded list; losing the client empties it.
    void listFailures()
    {
        HttpResponder backend;
        QVERIFY(backend.listen());
        Installation app(APIClient(backend.baseUrl(), QStringLiteral("t")));
        backend.enqueue(listReply({record("p1", "Report", "x")}));
        finish(app.model.refreshSavedPrograms(false));
        backend.enqueue(json(JSONValue::Object{{QStringLiteral("error"), QStringLiteral("Disk full")}}, 500));
        finish(app.model.refreshSavedPrograms(true));
        QVERIFY(!app.model.programMessage()); // silent in the background
        // Here "programs" is a string instead of an array, so the reply is valid JSON but not a
        // valid list. In the foreground that is reported as an error.
        backend.enqueue(json(JSONValue::Object{{QStringLiteral("programs"), QStringLiteral("none")}}));
        finish(app.model.refreshSavedPrograms(false));
        QCOMPARE(app.model.programMessage().value_or(QString()),
                 QStringLiteral("Could not load saved Plays: The backend returned an invalid saved Plays list."));
        QVERIFY(app.model.programMessageIsError());
        // The record from the first refresh has outlived both failures.
        QCOMPARE(app.model.savedPrograms().size(), 1);
        // A missing client is reported even by a background refresh, unlike the failed request
        // above.
        app.model.setClient(std::nullopt);
        finish(app.model.refreshSavedPrograms(true));
        QVERIFY(app.model.savedPrograms().isEmpty());
        QCOMPARE(app.model.programMessage().value_or(QString()), PlaysModel::listUnavailableMessage);
    }

    // The list is polled every 2 s only while the section is shown and a client exists.
    void pollingOnlyWhileVisible()
    {
        HttpResponder backend;
        QVERIFY(backend.listen());
        // A handler answers any number of requests, which suits polling better than a queue of
        // fixed length.
        backend.setHandler([](const HttpResponder::Request &) { return listReply({}); });
        Installation app(APIClient(backend.baseUrl(), QStringLiteral("t")));
        // appear() alone must not start the polling; that takes setVisible(true).
        app.model.appear();
        QSignalSpy requests(&backend, &HttpResponder::requestReceived);
        QVERIFY(!requests.wait(300)); // hidden: nothing
        app.model.setVisible(true);
        QTRY_COMPARE(backend.requestCount(), 1); // at once
        // The limit of 4 s leaves slack around the 2 s interval on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestCount(), 2, 4000); // then after 2 s
        app.model.setVisible(false);
        const int count = backend.requestCount();
        // 2.6 s is longer than one interval, so a timer left running would have sent a request
        // within it.
        QVERIFY(!requests.wait(2600));
        QCOMPARE(backend.requestCount(), count);
        app.model.setClient(std::nullopt);
        // Showing the section without a client sets the message at once and sends nothing.
        app.model.setVisible(true);
        QCOMPARE(app.model.programMessage().value_or(QString()), PlaysModel::listUnavailableMessage);
        QVERIFY(!requests.wait(2600));
        QCOMPARE(backend.requestCount(), count);
    }

    // Saving and deleting against the stand-in.
    void saveAndDelete()
    {
        // The steps build on each other: the draft created first is updated, then deleted with
        // edits, and the remaining Play is then deleted without edits. Changing the order changes
        // the expected list sizes.
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        const APIClient client(backend.base(), backend.token());
        Installation app(client);
        app.model.setProgramName(QStringLiteral("  Daily digest \n"));
        app.model.setSource(QStringLiteral("agent.run(\"digest\")"));

        // Create: linked, listed first, the trimmed name adopted.
        const auto other = AsyncTest::settle(client.createPlayProgram("Older", "x", "main"));
        // "Older" was created through the client directly, so the model learns of it only from the
        // list it loads after its own save. That explains the size of 2 below.
        QVERIFY(other.value);
        // Clearing the log drops the creation of "Older", so the first matching line below belongs
        // to the model's save. A POST without an id creates; with an id it updates.
        QVERIFY(backend.clearRequests());
        finish(app.model.saveProgram());
        QCOMPARE(backend.requestLines().filter("/plays/programs").first(), QStringLiteral("POST /plays/programs"));
        QVERIFY(!app.model.currentProgramID().isEmpty());
        QCOMPARE(app.model.programName(), QStringLiteral("Daily digest"));
        QCOMPARE(app.model.savedPrograms().first().id, app.model.currentProgramID());
        QCOMPARE(app.model.savedPrograms().size(), 2);
        QCOMPARE(app.model.programMessage().value_or(QString()), QStringLiteral("Saved Daily digest."));
        QVERIFY(!app.model.hasUnsavedChanges() && !app.model.savingProgram());
        QCOMPARE(app.model.selectedStarter(), QString());
        QCOMPARE(app.model.deleteConfirmationMessage(),
                 QStringLiteral("Daily digest will be permanently deleted from workspace main."));

        // An id missing from the list still updates.
        const QString id = app.model.currentProgramID();
        // The list is emptied but the link stays. The save must go by currentProgramID(), not by
        // finding the record in the list, or it would create a duplicate.
        app.model.setSavedPrograms({});
        app.model.setSource(QStringLiteral("agent.run(2)"));
        QVERIFY(backend.clearRequests());
        finish(app.model.saveProgram());
        QCOMPARE(backend.requestLines().first(), QStringLiteral("POST /plays/programs/") + id);
        QCOMPARE(app.model.currentProgramID(), id);

        // Delete with unsaved edits keeps them, unlinked.
        app.model.setSource(QStringLiteral("agent.run(3)"));
        finish(app.model.deleteCurrentProgram());
        QCOMPARE(app.model.currentProgramID(), QString());
        QCOMPARE(app.model.source(), QStringLiteral("agent.run(3)"));
        QCOMPARE(app.model.programName(), QStringLiteral("Daily digest"));
        QCOMPARE(app.model.selectedStarter(), QString());
        QCOMPARE(app.model.programMessage().value_or(QString()),
                 QStringLiteral("Deleted Daily digest. Your unsaved changes stay in the editor as an unlinked draft."));
        QCOMPARE(app.model.savedPrograms().size(), 1);

        // Delete without edits: the Agent Play starter.
        app.model.open(app.model.savedPrograms().first());
        // The editor still holds unsaved edits from the step before, so the opened Play waits as a
        // pending change until this call discards them.
        app.model.discardAndApplyPendingChange();
        QCOMPARE(app.model.programName(), QStringLiteral("Older"));
        // The draft now equals the saved Play, so nothing would be lost and the editor is reset to
        // the starter instead of keeping the text.
        finish(app.model.deleteCurrentProgram());
        QCOMPARE(app.model.source(), PlayStarters::agentPlayProgram());
        QCOMPARE(app.model.programName(), PlayStarters::agentPlayName);
        QCOMPARE(app.model.selectedStarter(), PlayStarters::agentPlayName);
        QCOMPARE(app.model.programMessage().value_or(QString()),
                 QStringLiteral("Deleted Older. The editor now contains an unsaved Agent Play draft."));
        QVERIFY(app.model.savedPrograms().isEmpty());
        QVERIFY(!app.model.deletingProgram());
    }

    // Ids in the update and delete paths never put a dot segment on the wire.
    void dotSegments_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("line"); // empty: nothing is sent
        // As a path segment, ".." would be resolved away under the URL rules, turning
        // /plays/programs/.. into /plays/. Such an id is refused before sending, also when the
        // dots sit between slashes as in the next row.
        QTest::newRow("..") << QStringLiteral("..") << QByteArray();
        QTest::newRow("a/../b") << QStringLiteral("a/../b") << QByteArray();
        // A space and a question mark are legal in an id but must be escaped. An unescaped "?"
        // would end the path and start a query.
        QTest::newRow("a b?") << QStringLiteral("a b?") << QByteArray("/plays/programs/a%20b%3F");
    }

    void dotSegments()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, line);
        HttpResponder backend;
        QVERIFY(backend.listen());
        // Every request that does get through is answered with 404, so the sendable id ends in an
        // error as well and the final checks hold for all rows.
        backend.setHandler([](const HttpResponder::Request &) {
            return json(JSONValue::Object{{QStringLiteral("error"), QStringLiteral("Saved Play not found")}}, 404);
        });
        Installation app(APIClient(backend.baseUrl(), QStringLiteral("t")));
        app.model.setCurrentProgramID(id);
        // With an id set, the save is an update, so save and delete address the same path. A
        // sendable id therefore gives two requests with one expected line.
        finish(app.model.saveProgram());
        finish(app.model.deleteCurrentProgram());
        if (line.isEmpty()) {
            QCOMPARE(backend.requestCount(), 0);
            // Only the message of the delete can be seen here, since it ran last. It quotes the id
            // unescaped.
            QCOMPARE(app.model.programMessage().value_or(QString()),
                     QStringLiteral("Could not delete Play: Invalid backend endpoint: /plays/programs/") + id);
        } else {
            QCOMPARE(backend.requestCount(), 2);
            for (const HttpResponder::Request &request : backend.requests()) {
                QCOMPARE(request.path(), line);
                for (const QByteArray &segment : request.path().split('/'))
                    QVERIFY(segment != "." && segment != "..");
            }
        }
        QVERIFY(app.model.programMessageIsError());
        // Neither a refused id nor a 404 breaks the link.
        QCOMPARE(app.model.currentProgramID(), id);
    }

    // Edits made while a save is on its way stay; a stack change drops the reply.
    void deferredSave()
    {
        HeldBackend backend;
        QVERIFY(backend.responder.listen());
        // GET is the list refresh that follows a save; any other method gets the saved record.
        // Both carry the same record, so the refresh does not undo what the save reported.
        backend.responder.setHandler([](const HttpResponder::Request &request) {
            if (request.method == "GET")
                return listReply({record("new", "Sent", "sent text")});
            return json(JSONValue::Object{{QStringLiteral("program"), record("new", "Sent", "sent text")}});
        });
        Installation app(backend.client());
        app.model.setProgramName(QStringLiteral("Sent"));
        app.model.setSource(QStringLiteral("sent text"));
        app.model.saveProgram();
        QVERIFY(backend.responder.waitForRequests(1));
        QVERIFY(!app.model.canRun() && !app.model.canStartNew()); // busy
        // Edited after the request has left, so the server only knows "sent text". The save must
        // link the draft without overwriting the newer text, which then counts as unsaved.
        app.model.setSource(QStringLiteral("sent text, edited"));
        QVERIFY(backend.responder.release(0));
        // Request 0 was the save; its reply triggers request 1, the list refresh, which is held as
        // well and needs its own release.
        QVERIFY(backend.responder.waitForRequests(2));
        QVERIFY(backend.responder.release(1));
        QTRY_VERIFY(!app.model.savingProgram());
        QCOMPARE(app.model.currentProgramID(), QStringLiteral("new"));
        QCOMPARE(app.model.source(), QStringLiteral("sent text, edited"));
        QVERIFY(app.model.hasUnsavedChanges());

        // A stack switch during a save or a delete: the reply is dropped without a message.
        for (const bool deleting : {false, true}) {
            // The previous pass left the group at "other", so each pass first returns to "main" to
            // make the later switch a real change.
            app.settings.setGroup(QStringLiteral("main"));
            app.model.setProgramMessage(std::nullopt, false);
            // The count so far is the index of the next request: 2 in the first pass, after the
            // save and its refresh, and 3 in the second.
            const int index = backend.responder.requestCount();
            if (deleting)
                app.model.deleteCurrentProgram();
            else
                app.model.saveProgram();
            QVERIFY(backend.responder.waitForRequests(index + 1));
            app.settings.setGroup(QStringLiteral("other"));
            QVERIFY(backend.responder.release(index));
            QTRY_VERIFY(!app.model.savingProgram() && !app.model.deletingProgram());
            // Even the dropped delete leaves the link alone, because its reply belongs to a stack
            // that is no longer selected.
            QCOMPARE(app.model.currentProgramID(), QStringLiteral("new"));
            QVERIFY(!app.model.programMessage());
            QCOMPARE(backend.responder.requestCount(), index + 1); // no refresh followed
        }
    }

    // An Installation without a client has nothing to send to, so saving and deleting must end at
    // once with a message.
    void withoutClient()
    {
        Installation app;
        finish(app.model.saveProgram());
        QCOMPARE(app.model.programMessage().value_or(QString()), PlaysModel::saveNotConnectedMessage);
        // Even with a link, deleting without a client gives the same message as for an unlinked
        // draft.
        app.model.setCurrentProgramID(QStringLiteral("p1"));
        finish(app.model.deleteCurrentProgram());
        QCOMPARE(app.model.programMessage().value_or(QString()), PlaysModel::deleteUnlinkedMessage);
        // The name is blank, yet the missing client is what gets reported.
        app.model.setProgramName(QStringLiteral(" "));
        finish(app.model.saveProgram());
        QCOMPARE(app.model.programMessage().value_or(QString()), PlaysModel::saveNotConnectedMessage);
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop for network and timers
// without a display. The moc include below is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestPlaysSaved)
#include "tst_PlaysSaved.moc"
