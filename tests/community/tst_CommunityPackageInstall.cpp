// The package install and its rollback against a scripted backend: the exact
// calls, their arguments, the progress texts and every way of failing.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/JSONValue.h"
#include "community/CommunityPackageInstaller.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include <QTest>

#include <functional>

namespace {

using Installer = CommunityPackageInstaller;
using Created = Installer::CreatedResource;

// For fixtures and expected values written in the tests. qFatal ends the whole test program, so a
// typing error in a literal cannot pass for a failure of the installer.
JSONValue json(const QByteArray &text)
{
    const std::optional<JSONValue> value = JSONValue::decode(text);
    if (!value)
        qFatal("bad test JSON: %s", text.constData());
    return *value;
}

// These values come back in the expected arguments: the title in the memory's name, the slug in
// the thread "community-kit" and in block ids. The two source texts differ on purpose of use:
// metadataSource goes into the metadata, sourceLabel into readable descriptions.
CommunityPackageInstallContext hubContext()
{
    CommunityPackageInstallContext c;
    c.assetID = QStringLiteral("asset-7");
    c.title = QStringLiteral("Kit");
    c.slug = QStringLiteral("kit");
    c.version = QStringLiteral("2.0");
    c.metadataSource = QStringLiteral("Vantrel Studio Hub Community");
    c.sourceLabel = QStringLiteral("Vantrel Studio Hub");
    return c;
}

// Turns each line into one record under its path. QMap iterates by sorted key, so blocks come
// before knowledge here; the order of the install calls has to come from the installer, not from
// the order in which a test lists its files.
CommunityPackContents contentsOf(const QMap<QString, QList<QByteArray>> &files)
{
    CommunityPackContents contents;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QList<JSONValue> records;
        for (const QByteArray &line : it.value())
            records.append(json(line));
        contents.recordsByPath.insert(it.key(), records);
    }
    return contents;
}

// One of every kind: two knowledge records, a Flow, a Script, two Blocks (the
// second a child of the first and linked to it) and a Play.
CommunityPackContents fixturePackage()
{
    // The "j" delimiter is needed because "print(1)" contains a parenthesis followed by a quote,
    // which would end a plain raw string. The records give their ids under different keys, such as
    // id and episode_id, and the first Block refers to both knowledge records plus "zz", which
    // does not exist.
    return contentsOf({
        {QStringLiteral("knowledge/knowledge.jsonl"), {R"j({"id": "k1", "text": "one"})j", R"j({"episode_id": "k2"})j"}},
        {QStringLiteral("flows/flows.jsonl"), {R"j({"flow_id": "f1", "name": "Onboard", "procedure": "Do it."})j"}},
        {QStringLiteral("scripts/scripts.jsonl"), {R"j({"script_id": "s1", "name": "Tool", "code": "print(1)"})j"}},
        {QStringLiteral("blocks/blocks.jsonl"),
         {R"j({"id": "b1", "scope": "Base", "summary": "S1", "knowledge_ids": ["k2", "k1", "zz"], "flow_ids": ["f1"], "script_ids": ["s1"]})j",
          R"j({"id": "b2", "scope": "Child", "summary": "S2", "parent_block_id": "b1"})j"}},
        {QStringLiteral("blocks/block_links.jsonl"), {R"j({"type": "requires", "from": "b2", "to": "b1"})j"}},
        {QStringLiteral("plays/plays.jsonl"), {R"j({"name": "Go", "source": "run()"})j"}},
    });
}

// A backend of scripted answers: each call gets a fresh id unless a test
// replaces its answer. Calls are named "METHOD path" or "tool <name>".
class ScriptedBackend
{
public:
    using Answer = std::function<HttpResponder::Response(int occurrence)>;

    // The handler captures this, so a backend has to stay where it was constructed. Tests declare
    // it as a local, call listen() and then take client(), which reads the responder's address.
    ScriptedBackend()
    {
        responder.setHandler([this](const HttpResponder::Request &request) { return answer(request); });
    }

    bool listen() { return responder.listen(); }
    APIClient client() const { return APIClient(responder.baseUrl(), QStringLiteral("token")); }

    // The call must be spelt as callName() gives it; a name that does not match leaves the
    // standard answer in place without notice. A second override of the same call replaces the
    // first.
    void override(const QString &call, Answer answer) { m_overrides.insert(call, std::move(answer)); }
    // From the request after `calls` on, every connection closes unanswered: a
    // backend that went away in the middle.
    void goAwayAfter(int calls) { m_goneAfter = calls; }
    // Answers one occurrence with status 500 and gives the others their standard answer: with
    // onOccurrence 2, the first call succeeds and takes an id. The error text is pasted into the
    // JSON unescaped, so it must not contain quotes or backslashes.
    void fail(const QString &call, const QByteArray &error, int onOccurrence = 1)
    {
        override(call, [error, onOccurrence, this, call](int occurrence) {
            if (occurrence == onOccurrence)
                return HttpResponder::Response::json(500, "{\"error\": \"" + error + "\"}");
            return standard(call);
        });
    }

    // Names are in the order of the recorded requests, so a position in this list is also the
    // index that arguments() takes.
    QStringList calls() const
    {
        QStringList names;
        for (const HttpResponder::Request &request : responder.requests())
            names << callName(request);
        return names;
    }
    // The JSON body of the request, or the tool's arguments.
    JSONValue arguments(int index) const
    {
        // The index must exist, so tests compare calls() first or know how many requests were
        // made. A body that cannot be decoded, or a tool call without arguments, gives a default
        // JSONValue instead of a failure here.
        const HttpResponder::Request request = responder.requests().at(index);
        const JSONValue body = JSONValue::decode(request.body).value_or(JSONValue());
        if (request.path() == "/tool")
            return body[QStringLiteral("arguments")].value_or(JSONValue());
        return body;
    }

    HttpResponder responder;

private:
    static QString callName(const HttpResponder::Request &request)
    {
        // Tools share the path /tool, so the path alone cannot tell add_memory from save_flow; the
        // name has to come from the body.
        if (request.path() == "/tool") {
            const JSONValue body = JSONValue::decode(request.body).value_or(JSONValue());
            return QStringLiteral("tool ") + body[QStringLiteral("name")].value_or(JSONValue()).string().value_or(QString());
        }
        return QString::fromUtf8(request.method + ' ' + request.path());
    }

    HttpResponder::Response answer(const HttpResponder::Request &request)
    {
        // The request being answered is already in the count. After goAwayAfter(3), requests one
        // to three are answered and the fourth finds its connection closed. This test comes before
        // the overrides, so a backend that is gone stays gone for scripted calls too.
        if (m_goneAfter >= 0 && responder.requestCount() > m_goneAfter)
            return HttpResponder::Response::closeWithoutResponse();
        const QString call = callName(request);
        // A missing entry starts at 0, so the first call of a name is occurrence 1. The count goes
        // up whether or not there is an override.
        const int occurrence = ++m_counts[call];
        if (m_overrides.contains(call))
            return m_overrides.value(call)(occurrence);
        return standard(call);
    }

    HttpResponder::Response standard(const QString &call)
    {
        // Ids count only the calls that create something.
        auto next = [this] { return QByteArray::number(++m_ids); };
        // One counter serves all kinds, so the number in an id shows when the item was made: the
        // full fixture yields ep-1, fl-2, sc-3, bl-4, bl-5 and pl-6. Preflight, updates and
        // deletions do not use up numbers.
        if (call == QLatin1String("tool add_memory"))
            return HttpResponder::Response::json(200, "{\"episode_id\": \"ep-" + next() + "\"}");
        if (call == QLatin1String("tool save_flow"))
            return HttpResponder::Response::json(200, "{\"flow_id\": \"fl-" + next() + "\"}");
        if (call == QLatin1String("POST /community/import/script"))
            return HttpResponder::Response::json(200, "{\"script_id\": \"sc-" + next() + "\"}");
        if (call == QLatin1String("tool create_block"))
            return HttpResponder::Response::json(200, "{\"block\": {\"block_id\": \"bl-" + next() + "\"}}");
        // The second id, "other", is a decoy: a rollback that took it would ask to delete the
        // wrong Play.
        if (call == QLatin1String("POST /plays/programs"))
            return HttpResponder::Response::json(200, "{\"program\": {\"id\": \"pl-" + next() + "\"}, \"id\": \"other\"}");
        // Covers preflight, update_block and the removals, whose replies need no id.
        return HttpResponder::Response::json(200, "{\"ok\": true}");
    }

    QMap<QString, Answer> m_overrides;
    QMap<QString, int> m_counts;
    int m_ids = 0;
    // Negative means the backend stays. Zero would close even the first connection, so it cannot
    // serve as the default.
    int m_goneAfter = -1;
};

struct Run
{
    AsyncTest::Outcome<CommunityInstallResult> outcome;
    QStringList progress;

    // Gives an empty string when nothing failed. An exception of another type gets a text of its
    // own, so it cannot be mistaken for success when a test compares messages.
    QString error() const
    {
        if (const std::optional<AppError> e = outcome.errorAs<AppError>())
            return e->message();
        return outcome.failed() ? QStringLiteral("<not an AppError>") : QString();
    }
};

// Runs an install without a journal. "hash-1" stands in the results as the package checksum and
// "stack" as the group_id of the calls.
Run install(ScriptedBackend &backend, const CommunityPackContents &contents,
            const CommunityPackageInstallContext &context = hubContext())
{
    Run run;
    // The callback shares ownership of the list, so it stays valid even if the install reports
    // progress after this function has returned. A reference to a local list would dangle then.
    auto progress = std::make_shared<QStringList>();
    run.outcome = AsyncTest::settle(Installer::install(contents, QStringLiteral("hash-1"), context, backend.client(),
                                                       QStringLiteral("stack"),
                                                       [progress](const QString &text) { progress->append(text); }));
    run.progress = *progress;
    return run;
}

// Every journal entry an install writes: the title and the items' labels.
struct JournalLog
{
    QStringList titles;
    QList<QStringList> entries;
    std::optional<QString> failWith; // the first write throws this

    // The writer keeps a pointer to this log, so the log has to outlive the install. It receives
    // the complete list of items at a write, not just the newest one, and with failWith set it
    // throws before recording anything.
    Installer::Journal writer()
    {
        return [this](const QString &title, const QList<Created> &items) {
            if (failWith)
                throw AppError(*failWith);
            titles.append(title);
            QStringList labels;
            for (const Created &item : items)
                labels.append(item.label());
            entries.append(labels);
        };
    }
};

// The same run as install(), with the Hub context fixed and the journal passed as the last
// argument.
Run installJournalled(ScriptedBackend &backend, const CommunityPackContents &contents, JournalLog &journal)
{
    Run run;
    auto progress = std::make_shared<QStringList>();
    run.outcome = AsyncTest::settle(Installer::install(contents, QStringLiteral("hash-1"), hubContext(), backend.client(),
                                                       QStringLiteral("stack"),
                                                       [progress](const QString &text) { progress->append(text); },
                                                       journal.writer()));
    run.progress = *progress;
    return run;
}

// Compared letter for letter with the installer's notice; the ending is the single ellipsis
// character, not three full stops.
const QString rollbackText = QStringLiteral("Installation hit an error. Rolling back items already added\u2026");

} // namespace

// A test builds its own ScriptedBackend, so ids, counts and overrides start afresh and the fixed
// indexes and ids in the expectations hold whatever the order of the tests.
class TestCommunityPackageInstall : public QObject
{
    Q_OBJECT

private slots:
    // This slot hides the free function of the same name inside the class, so the tests have to
    // write ::fixturePackage() to reach the package.
    void fixturePackage()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        const Run run = install(backend, ::fixturePackage());
        QVERIFY2(run.outcome.finished && !run.outcome.error, qPrintable(run.error()));

        // Both Blocks exist before the single update_block, because a link can be made just
        // between ids that the backend has already given out. The first Block has neither parent
        // nor link, so it gets no update.
        QCOMPARE(backend.calls(),
                 (QStringList{"POST /community/import/preflight", "tool add_memory", "tool save_flow",
                              "POST /community/import/script", "tool create_block", "tool create_block",
                              "tool update_block", "POST /plays/programs"}));
        // Preflight is not a step. Two knowledge records share one batch and count once, while the
        // linking of the second Block counts on its own, which makes seven.
        QCOMPARE(run.progress, (QStringList{
                                   "Installing 1 of 7: Knowledge batch 1",
                                   "Installing 2 of 7: Flow: Onboard",
                                   "Installing 3 of 7: Script saved disabled: Tool",
                                   "Installing 4 of 7: Block: Base",
                                   "Installing 5 of 7: Block: Child",
                                   "Installing 6 of 7: Block links: Child",
                                   "Installing 7 of 7: Play saved (not run): Go",
                               }));

        // The removal tools are asked for before anything is created, so a workspace that lacks
        // one is found out while there is nothing to roll back. Plays and the deletion of Blocks
        // go through their own endpoints and name no tool here.
        QCOMPARE(backend.arguments(0),
                 json(R"j({"tools": ["add_memory", "delete_episode", "save_flow", "delete_flow", "create_block",
                                    "update_block", "delete_script"]})j"));
        const JSONValue memory = backend.arguments(1);
        // The records are printed in indented form, each headed by its path, and joined by an
        // empty line into one text.
        QCOMPARE(memory[QStringLiteral("content")]->string(),
                 QStringLiteral("knowledge/knowledge.jsonl:\n{\n  \"id\" : \"k1\",\n  \"text\" : \"one\"\n}\n\n"
                                "knowledge/knowledge.jsonl:\n{\n  \"episode_id\" : \"k2\"\n}"));
        QCOMPARE(memory[QStringLiteral("name")]->string(), QStringLiteral("Kit \u2014 Knowledge 1"));
        QCOMPARE(memory[QStringLiteral("content_type")]->string(), QStringLiteral("text"));
        QCOMPARE(memory[QStringLiteral("source_description")]->string(), QStringLiteral("Installed from Vantrel Studio Hub: kit"));
        QCOMPARE(memory[QStringLiteral("thread")]->string(), QStringLiteral("community-kit"));
        QCOMPARE(memory[QStringLiteral("group_id")]->string(), QStringLiteral("stack"));
        // Compared as a whole object, so an additional key fails as well as a missing one.
        QCOMPARE(*memory[QStringLiteral("metadata")],
                 json(R"j({"source": "Vantrel Studio Hub Community", "community_repository_slug": "kit",
                          "community_package_sha256": "hash-1", "community_package_version": "2.0",
                          "installed_kind": "knowledge", "community_asset_id": "asset-7"})j"));

        // The record has no purpose, so a default naming the slug is filled in. The package's own
        // id f1 is not sent, and "enabled" is false, so the Flow arrives switched off.
        QCOMPARE(backend.arguments(2),
                 json(R"j({"name": "Onboard", "purpose": "Imported from Vantrel Studio Hub package kit. Review before enabling.",
                          "procedure": "Do it.", "note": "Imported from the Vantrel Studio Hub. Disabled until reviewed.",
                          "group_id": "stack", "source": "community-install", "enabled": false})j"));
        // Description, run command and timeout are defaults here, as the record gives none.
        // {script_path} is sent as it stands, unexpanded.
        QCOMPARE(backend.arguments(3),
                 json(R"j({"name": "Tool", "description": "Imported from Vantrel Studio Hub. Disabled by default; inspect before enabling.",
                          "code": "print(1)", "run_command": "python3 {script_path}", "timeout": 30, "group_id": "stack"})j"));

        // Both knowledge records went into episode ep-1: it is named once; "zz" maps to nothing.
        const JSONValue base = backend.arguments(4);
        QCOMPARE(*base[QStringLiteral("knowledge_ids")], json(R"j(["ep-1"])j"));
        QCOMPARE(*base[QStringLiteral("flow_ids")], json(R"j(["fl-2"])j"));
        QCOMPARE(*base[QStringLiteral("script_ids")], json(R"j(["sc-3"])j"));
        // The client proposes an id made of the slug, the package's id and a changing ending, so
        // the test can compare no more than the beginning.
        QVERIFY(base[QStringLiteral("block_id")]->string()->startsWith(QStringLiteral("community-kit-b1-")));
        const JSONValue child = backend.arguments(5);
        // Without references, knowledge_ids and flow_ids are sent as empty lists, but script_ids
        // is left out altogether.
        QCOMPARE(*child[QStringLiteral("knowledge_ids")], json("[]"));
        QCOMPARE(*child[QStringLiteral("flow_ids")], json("[]"));
        QVERIFY(!child[QStringLiteral("script_ids")]);
        // Uses bl-5 and bl-4 from the backend's replies, not the ids the client proposed. The
        // first Block appears twice: as parent from the record's parent_block_id, and as
        // dependency from the "requires" line in the links file.
        QCOMPARE(backend.arguments(6),
                 json(R"j({"block_id": "bl-5", "group_id": "stack", "parent_block_id": "bl-4", "dependency_block_ids": ["bl-4"]})j"));
        QCOMPARE(backend.arguments(7), json(R"j({"name": "Go", "source": "run()", "group_id": "stack"})j"));

        const CommunityInstallResult result = *run.outcome.value;
        QCOMPARE(result.packageSHA256, QStringLiteral("hash-1"));
        // Two records, although both went into the one episode ep-1.
        QCOMPARE(result.knowledgeRecords, 2);
        QCOMPARE(result.flows, 1);
        QCOMPARE(result.blocks, 2);
        QCOMPARE(result.scripts, 1);
        QCOMPARE(result.plays, 1);
    }

    void playsOnly()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        const Run run = install(backend, contentsOf({{QStringLiteral("plays/plays.jsonl"), {R"j({"name": "A"})j", R"j({"name": "B"})j"}}}));
        QVERIFY(!run.outcome.error);
        QCOMPARE(backend.calls(),
                 (QStringList{"POST /community/import/preflight", "POST /plays/programs", "POST /plays/programs"}));
        // Preflight is sent even though Plays need no tools; its list is then empty.
        QCOMPARE(backend.arguments(0), json(R"j({"tools": []})j"));
        QCOMPARE(run.progress.last(), QStringLiteral("Installing 2 of 2: Play saved (not run): B"));
    }

    void nothingInstallable()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        // A link without Blocks creates nothing, so the package counts as empty and is refused
        // before preflight.
        const Run run = install(backend, contentsOf({{QStringLiteral("blocks/block_links.jsonl"), {R"j({"type": "requires"})j"}}}));
        QCOMPARE(run.error(), QStringLiteral("This package contains no installable Vantrel Studio assets."));
        QCOMPARE(backend.calls(), QStringList());
    }

    void failingPreflight()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        backend.fail(QStringLiteral("POST /community/import/preflight"), "Community imports are switched off.");
        const Run run = install(backend, ::fixturePackage());
        QCOMPARE(run.error(), QStringLiteral("Community imports are switched off."));
        // Nothing exists yet when preflight fails, so even the rollback notice is left out.
        QCOMPARE(run.progress, QStringList());
        QCOMPARE(backend.calls(), QStringList{"POST /community/import/preflight"});
    }

    void firstMemoryWithoutEpisodeID()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        // The reply has status 200, so the status alone would pass. Without an id the memory could
        // not be removed later, which is why the install has to stop.
        backend.override(QStringLiteral("tool add_memory"),
                         [](int) { return HttpResponder::Response::json(200, R"j({"episode": {}})j"); });
        const Run run = install(backend, ::fixturePackage());
        QCOMPARE(run.error(), QStringLiteral("The workspace saved Knowledge but did not return its episode ID; import "
                                             "was stopped to avoid an untracked install."));
        // A step is reported once it has succeeded, so "Installing 1 of 7" is absent. The rollback
        // notice appears although there is no known item to remove, and no deletion follows.
        QCOMPARE(run.progress, QStringList{rollbackText});
        QCOMPARE(backend.calls(), (QStringList{"POST /community/import/preflight", "tool add_memory"}));
    }

    // A failing Play: everything made before it goes, newest first, and the
    // Play's own error is what the caller sees.
    void failingPlayRollsBackEverything()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        backend.fail(QStringLiteral("POST /plays/programs"), "Play storage is full.", 2);
        CommunityPackContents contents = ::fixturePackage();
        // The first Play gets pl-6 and this one fails. That puts something of every kind into the
        // rollback.
        contents.recordsByPath[QStringLiteral("plays/plays.jsonl")].append(json(R"j({"name": "Second"})j"));
        const Run run = install(backend, contents);
        QCOMPARE(run.error(), QStringLiteral("Play storage is full."));
        QCOMPARE(run.progress.last(), rollbackText);
        QCOMPARE(run.progress.size(), 8); // seven steps, then the rollback notice

        const QStringList calls = backend.calls();
        // Newest first: Scripts were made before Blocks.
        QCOMPARE(calls.mid(9), (QStringList{"DELETE /plays/programs/pl-6", "DELETE /blocks/bl-5", "DELETE /blocks/bl-4",
                                             "tool delete_script", "tool delete_flow", "tool delete_episode"}));
        // The arguments differ by kind: Plays and Blocks carry their id in the path and the group
        // in the body, the Flow adds a source that marks the rollback, and the memory is named by
        // its episode id without a group.
        QCOMPARE(backend.arguments(9), json(R"j({"group_id": "stack"})j"));
        QCOMPARE(backend.arguments(10), json(R"j({"group_id": "stack"})j"));
        QCOMPARE(backend.arguments(12), json(R"j({"script_id": "sc-3", "group_id": "stack"})j"));
        QCOMPARE(backend.arguments(13),
                 json(R"j({"flow_id": "fl-2", "group_id": "stack", "source": "community-install-rollback"})j"));
        QCOMPARE(backend.arguments(14), json(R"j({"episode_id": "ep-1"})j"));
    }

    // The journal knows each item before the next one is asked for, by kind
    // and title; after the rollback it keeps only what the backend did not
    // answer for.
    void journalFollowsTheInstall_data()
    {
        QTest::addColumn<int>("goneAfter"); // -1: the backend stays
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("last");
        // The expected label is the kind followed by the title in curly quotes; the same form
        // appears in the error text and in the journal.
        const QString memory = QStringLiteral("Knowledge \u201CKit \u2014 Knowledge 1\u201D");
        const QString flow = QStringLiteral("Flow \u201COnboard\u201D");
        // Preflight, memory, flow, then the Script call finds no backend.
        QTest::newRow("backend gone") << 3
                                      << QStringLiteral("Connection closed. These items could not be removed and may "
                                                        "remain in the workspace: ") + memory + QStringLiteral(", ")
                                             + flow + QStringLiteral(".")
                                      << QStringList{memory, flow};
        // The Script call is refused but the backend still answers the removals, so the error
        // stands alone and the journal ends empty.
        QTest::newRow("backend answers") << -1 << QStringLiteral("Script storage is full.") << QStringList();
    }

    void journalFollowsTheInstall()
    {
        QFETCH(int, goneAfter);
        QFETCH(QString, error);
        QFETCH(QStringList, last);
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        // Both branches stop the install at the Script, with a memory and a Flow already made.
        // What differs is whether their removal gets an answer.
        if (goneAfter >= 0)
            backend.goAwayAfter(goneAfter);
        else
            backend.fail(QStringLiteral("POST /community/import/script"), "Script storage is full.");
        JournalLog journal;
        const Run run = installJournalled(backend, ::fixturePackage(), journal);
        QCOMPARE(run.error(), error);
        const QString memory = QStringLiteral("Knowledge \u201CKit \u2014 Knowledge 1\u201D");
        const QString flow = QStringLiteral("Flow \u201COnboard\u201D");
        // The empty entry is written after preflight and before the first item, then one follows
        // for each item made. The rollback adds a single entry at its end, not one for each
        // removal, even when the list is unchanged as in the "backend gone" row.
        QCOMPARE(journal.entries, (QList<QStringList>{{}, {memory}, {memory, flow}, last}));
        QCOMPARE(journal.titles, QStringList(4, QStringLiteral("Kit")));
    }

    // A journal that cannot be written stops the install before anything exists.
    void unwritableJournalStopsBeforeTheFirstItem()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        JournalLog journal;
        journal.failWith = QStringLiteral("Could not write install-journal.json: No space left on device");
        const Run run = installJournalled(backend, ::fixturePackage(), journal);
        // The writer's error reaches the caller unchanged, with no sentence about leftovers, since
        // the first journal entry comes before the first creating call.
        QCOMPARE(run.error(), *journal.failWith);
        QCOMPARE(backend.calls(), QStringList{QStringLiteral("POST /community/import/preflight")});
        QCOMPARE(run.progress, QStringList());
    }

    void leftoverText_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        const QString items = QStringLiteral("These items could not be removed and may remain in the workspace: Knowledge "
                                             "\u201CKit \u2014 Knowledge 1\u201D, Block \u201CResearch\u201D.");
        // The error is made to end as a sentence before the list follows: a full stop is added
        // when the end mark is missing and not doubled when it is there. A question mark is kept,
        // a trailing space is dropped first, and an empty error leaves the list alone.
        QTest::newRow("no full stop") << "Connection closed" << QStringLiteral("Connection closed. ") + items;
        QTest::newRow("full stop") << "The request timed out." << QStringLiteral("The request timed out. ") + items;
        QTest::newRow("question") << "Is it running?" << QStringLiteral("Is it running? ") + items;
        QTest::newRow("trailing space") << "Connection closed " << QStringLiteral("Connection closed. ") + items;
        QTest::newRow("no error") << "" << items;
    }

    void leftoverText()
    {
        QFETCH(QString, error);
        QFETCH(QString, text);
        // The items appear in the order given, by kind and title; their ids are not part of the
        // text.
        const QList<Created> remaining{{Created::Kind::Memory, "ep-1", QStringLiteral("Kit \u2014 Knowledge 1")},
                                       {Created::Kind::Block, "bl-2", QStringLiteral("Research")}};
        QCOMPARE(Installer::leftoverText(error, remaining), text);
    }

    // Removals that get no answer are told apart from those the backend refused.
    void rollbackAgainstAGoneBackend()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        // rollback() makes no preflight call, so the count starts with the first removal. The Play
        // is last in the list and therefore goes first.
        backend.goAwayAfter(1); // the Play's removal is answered, nothing after it
        const QList<Created> created{{Created::Kind::Flow, "F", "Flow"}, {Created::Kind::Play, "P", "Play"}};
        const auto outcome = AsyncTest::settle(Installer::rollback(created, backend.client(), QStringLiteral("stack")));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(outcome.value->removed, QList<Created>{created[1]});
        // The Flow is in both lists: remaining holds what was not removed, and unanswered the part
        // of it that got no reply. rollbackOrder() shows the other case, where a refused item is
        // in remaining alone.
        QCOMPARE(outcome.value->remaining, QList<Created>{created[0]});
        QCOMPARE(outcome.value->unanswered, QList<Created>{created[0]});
    }

    void kindKeysRoundTrip()
    {
        // The kinds are listed by hand, so a new one has to be added here to be covered.
        for (const Created::Kind kind : {Created::Kind::Memory, Created::Kind::Flow, Created::Kind::Block,
                                         Created::Kind::Script, Created::Kind::Play})
            QCOMPARE(Created::kindFromKey(Created::kindKey(kind)), kind);
        // Keys must match exactly; the word that begins a label is not a key, and an unknown key
        // gives nullopt, not some default kind.
        QCOMPARE(Created::kindFromKey(QStringLiteral("Flow")), std::nullopt);
    }

    // What could not be removed is named after the error that stopped the install.
    void failingDeleteIsNamed()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        backend.fail(QStringLiteral("POST /plays/programs"), "Play storage is full.");
        backend.fail(QStringLiteral("tool delete_flow"), "Flow is locked.");
        const Run run = install(backend, ::fixturePackage());
        // The message keeps the Play's error, which stopped the install, and names the Flow. The
        // text of the failed removal, "Flow is locked.", does not appear.
        QCOMPARE(run.error(), QStringLiteral("Play storage is full. These items could not be removed and may remain in "
                                             "the workspace: Flow \u201COnboard\u201D."));
        // The older memory is still removed.
        QCOMPARE(backend.calls().last(), QStringLiteral("tool delete_episode"));
    }

    void blockWithoutIDStops_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("nothing") << QByteArray("{}");
        // A number is not accepted as an id at either place, and neither is an empty string.
        QTest::newRow("number id") << QByteArray(R"j({"block_id": 4, "block": {"block_id": 5}})j");
        QTest::newRow("empty id") << QByteArray(R"j({"block_id": ""})j");
    }

    void blockWithoutIDStops()
    {
        QFETCH(QByteArray, reply);
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        backend.override(QStringLiteral("tool create_block"),
                         [reply](int) { return HttpResponder::Response::json(200, reply); });
        const Run run = install(backend, ::fixturePackage());
        QCOMPARE(run.error(), QStringLiteral("A Block was created without returning its ID; import was stopped."));
        const QStringList calls = backend.calls();
        // The Block may exist although the reply did not name it, so the rollback tries the id
        // that the client itself sent in the create call at index 4. A memory or a Play without an
        // id has no such proposed id, and no removal is tried for it.
        QCOMPARE(calls.mid(4), (QStringList{"tool create_block", "DELETE /blocks/" + backend.arguments(4)[QStringLiteral("block_id")]->string().value(),
                                            "tool delete_script", "tool delete_flow", "tool delete_episode"}));
    }

    void blockIDAtTheTopWins()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        // Standard replies have the id inside "block" alone; here both places have one. The top
        // ids differ by occurrence, so mixing up the child (top-2) and the parent (top-1) would
        // show, while "inner" must not appear.
        backend.override(QStringLiteral("tool create_block"), [](int occurrence) {
            return HttpResponder::Response::json(
                200, "{\"block_id\": \"top-" + QByteArray::number(occurrence) + "\", \"block\": {\"block_id\": \"inner\"}}");
        });
        const Run run = install(backend, ::fixturePackage());
        QVERIFY(!run.outcome.error);
        QCOMPARE(*backend.arguments(6)[QStringLiteral("block_id")], JSONValue("top-2"));
        QCOMPARE(*backend.arguments(6)[QStringLiteral("parent_block_id")], JSONValue("top-1"));
    }

    void playIDChoice_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("recorded"); // empty: the install stops
        // The id inside "program" is preferred when it is a string, and a number there falls back
        // to the outer id. An empty string still counts as the choice, so p2 is not used and the
        // install stops.
        QTest::newRow("program id first") << QByteArray(R"j({"program": {"id": "p1"}, "id": "p2"})j") << "p1";
        QTest::newRow("number program id, string id") << QByteArray(R"j({"program": {"id": 5}, "id": "p2"})j") << "p2";
        QTest::newRow("empty program id") << QByteArray(R"j({"program": {"id": ""}, "id": "p2"})j") << QString();
        QTest::newRow("none") << QByteArray(R"j({"program": {}})j") << QString();
    }

    void playIDChoice()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, recorded);
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        // The first Play answers as given; the second fails, so the first is rolled back by its id.
        backend.override(QStringLiteral("POST /plays/programs"), [reply](int occurrence) {
            return occurrence == 1 ? HttpResponder::Response::json(200, reply)
                                   : HttpResponder::Response::json(500, R"j({"error": "second failed"})j");
        });
        const Run run = install(backend, contentsOf({{QStringLiteral("plays/plays.jsonl"), {R"j({"name": "A"})j", R"j({"name": "B"})j"}}}));
        if (recorded.isEmpty()) {
            QCOMPARE(run.error(), QStringLiteral("A Play was saved without returning its ID; import was stopped."));
            // The install stops at the first Play: the second one is not sent, and without an id
            // there is nothing to delete.
            QCOMPARE(backend.calls(), (QStringList{"POST /community/import/preflight", "POST /plays/programs"}));
        } else {
            QCOMPARE(run.error(), QStringLiteral("second failed"));
            QCOMPARE(backend.calls().last(), QStringLiteral("DELETE /plays/programs/") + recorded);
        }
    }

    void rollbackOrder()
    {
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        backend.fail(QStringLiteral("tool delete_flow"), "locked");
        // The order of this list differs from that of an install, with the Script after the Block.
        // The calls below run through it backwards, so the position in the list decides, not the
        // kind.
        const QList<Created> created{{Created::Kind::Memory, "M", "Kit \u2014 Knowledge 1"},
                                     {Created::Kind::Flow, "F", "Flow"},
                                     {Created::Kind::Block, "B/1", "Block"},
                                     {Created::Kind::Script, "S", "Script"},
                                     {Created::Kind::Play, "P", "Play"}};
        const auto outcome = AsyncTest::settle(Installer::rollback(created, backend.client(), QStringLiteral("stack")));
        QVERIFY(outcome.finished && !outcome.error);
        // The refusal does not end the rollback; delete_episode still follows it.
        QCOMPARE(outcome.value->remaining, QList<Created>{created[1]});
        // The backend answered: nothing is left for a later attempt.
        QCOMPARE(outcome.value->unanswered, QList<Created>());
        // What was removed is reported in the order of creation, although the calls ran from
        // newest to oldest.
        QCOMPARE(outcome.value->removed, (QList<Created>{created[0], created[2], created[3], created[4]}));
        QCOMPARE(backend.calls(), (QStringList{"DELETE /plays/programs/P", "tool delete_script", "DELETE /blocks/B/1",
                                               "tool delete_flow", "tool delete_episode"}));

        // A second backend starts with no recorded calls, so the empty list of calls proves that
        // rolling back nothing sends nothing.
        ScriptedBackend idle;
        QVERIFY(idle.listen());
        const auto empty = AsyncTest::settle(Installer::rollback({}, idle.client(), QStringLiteral("stack")));
        QVERIFY(empty.finished && empty.value->remaining.isEmpty() && empty.value->removed.isEmpty());
        QCOMPARE(idle.calls(), QStringList());
    }

    // 30 records in two batches: the result counts records.
    void resultCountsRecords()
    {
        QList<QByteArray> lines;
        for (int i = 0; i < 30; ++i)
            lines << "{\"id\": \"k" + QByteArray::number(i) + "\"}";
        ScriptedBackend backend;
        QVERIFY(backend.listen());
        // Another file name under knowledge/ is taken as knowledge as well, not just
        // knowledge.jsonl.
        const Run run = install(backend, contentsOf({{QStringLiteral("knowledge/entities.jsonl"), lines}}));
        QVERIFY(!run.outcome.error);
        // The backend returned two episode ids here, so counting created items would give 2
        // instead of 30.
        QCOMPARE(run.outcome.value->knowledgeRecords, 30);
        QCOMPARE(run.progress, (QStringList{"Installing 1 of 2: Knowledge batch 1", "Installing 2 of 2: Knowledge batch 2"}));
    }
};

// No window system is needed: the macro sets up a QCoreApplication, whose event loop the network
// calls depend on. The moc file is included below because the Q_OBJECT class is defined in this
// source file, not in a header.
QTEST_GUILESS_MAIN(TestCommunityPackageInstall)
#include "tst_CommunityPackageInstall.moc"
