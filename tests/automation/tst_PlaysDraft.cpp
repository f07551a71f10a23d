/*
 * Checks the Play draft as PlaysModel keeps it: its starting values, its storage, the migration of
 * the former starter, and the question asked before the editor is overwritten. Each test builds an
 * Installation, whose settings store is filled before the model is created, so that the model
 * starts from a chosen draft. Changes go through the model's setters, and results are read from
 * the model, from the store, or from a second model over the same settings. The model needs no
 * client for this; only the toolbar test sets one, and no test here sends a request.
 */
#include "automation/PlayStarters.h"
#include "automation/PlaysModel.h"
#include "client/AppSettings.h"

#include "client/SettingsTestStore.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using namespace PlayStarters;

// Must stay above savedReport, which copies it: namespace-scope objects in one source file are
// initialized from top to bottom.
const QString linkedID = QStringLiteral("play-1");
const SavedProgram savedReport{linkedID, QStringLiteral("main"), QStringLiteral("Report"),
                               QStringLiteral("agent.run(\"x\")"), QStringLiteral("2026-01-01T00:00:00Z")};

// One installation: a settings file with the draft keys as given (absent when null).
struct Installation
{
    // The order of the three members matters. The settings are built from the store and the model
    // keeps working through the settings, so each must be created after the one it uses, and
    // destruction in reverse order lets the model go first.
    SettingsTestStore store;
    AppSettings settings{store.settings()};
    std::unique_ptr<PlaysModel> model;

    // Writes the given keys before the model exists, so the model finds them when it is built. A
    // key left out of the map is not written, which differs from one written as empty: without a
    // starter key the model selects Agent Play, with an empty one it has no starter selected.
    explicit Installation(const QMap<QString, QString> &draft = {})
    {
        for (auto it = draft.cbegin(); it != draft.cend(); ++it)
            store.settings()->setValue(it.key(), it.value());
        model = std::make_unique<PlaysModel>(&settings);
    }
};

} // namespace

// The Play draft: the starters as exact texts, the draft kept under its four
// keys, the former starter replaced when untouched, and when replacing the
// editor asks first.
class TestPlaysDraft : public QObject
{
    Q_OBJECT

private slots:
    void starters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("bytes");
        // Characters are UTF-16 units and bytes are UTF-8. The two extra bytes here, 1826 against
        // 1824, are those of one em dash, which is one unit but three bytes; the other two
        // starters have equal counts.
        QTest::newRow("Agent Play") << agentPlayProgram() << 42 << 1824 << 1826;
        QTest::newRow("Untitled Play") << untitledPlayProgram() << 3 << 114 << 114;
        QTest::newRow("legacy") << legacyAgentKnowledgeProgram() << 8 << 316 << 316;
    }

    void starters()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(int, characters);
        QFETCH(int, bytes);
        // Splitting gives one piece more than there are line feeds, so 42 lines mean 41 line
        // feeds. A trailing line feed would add an empty piece and spoil the count.
        QCOMPARE(text.split(QLatin1Char('\n')).size(), lines);
        QCOMPARE(text.size(), characters);
        QCOMPARE(text.toUtf8().size(), bytes);
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        QVERIFY(!text.contains(QLatin1Char('\r')));
    }

    void agentPlayLines()
    {
        const QStringList lines = agentPlayProgram().split(QLatin1Char('\n'));
        for (int empty : {5, 8, 14, 20, 26})
            QVERIFY2(lines.at(empty - 1).isEmpty(), qPrintable(QString::number(empty)));
        QCOMPARE(lines.at(40), QStringLiteral("output.show(\"Agent Play \u2014 Workspace review\")"));
        QCOMPARE(lines.at(12), QStringLiteral("    selected_flow = flows.read(flow_candidates[0].id)"));
        QCOMPARE(lines.at(32), QStringLiteral("    \"script\": selected_script"));
    }

    void firstLaunch()
    {
        Installation app;
        QCOMPARE(app.model->source(), agentPlayProgram());
        QCOMPARE(app.model->programName(), agentPlayName);
        QCOMPARE(app.model->currentProgramID(), QString());
        QCOMPARE(app.model->selectedStarter(), agentPlayName);
        QVERIFY(app.store.keysOnDisk().isEmpty()); // nothing is written until something changes
    }

    // Every change lands in the user defaults at once, and the next screen reads it back.
    void persistence_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Leading blanks, a carriage return, trailing line feeds and a non-ASCII letter are all
        // included, so trimming or newline conversion on the way to the store or back would fail
        // the row.
        QTest::newRow("source") << PlaysModel::sourceKey << QStringLiteral("\n  agent.run(\"é\")\r\n\n");
        QTest::newRow("program id") << PlaysModel::programIDKey << QStringLiteral("a/b c");
        QTest::newRow("name") << PlaysModel::programNameKey << QStringLiteral("  Weekly @review ");
        // An empty starter is a value of its own. It must come back empty and not as the Agent
        // Play default that a missing key gives.
        QTest::newRow("starter, empty") << PlaysModel::starterKey << QString();
    }

    void persistence()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Installation app;
        // Picks the setter that belongs to the row's key. The last branch takes the starter, so a
        // row for a new key would need a branch of its own.
        if (key == PlaysModel::sourceKey)
            app.model->setSource(value);
        else if (key == PlaysModel::programIDKey)
            app.model->setCurrentProgramID(value);
        else if (key == PlaysModel::programNameKey)
            app.model->setProgramName(value);
        else
            app.model->setSelectedStarter(value);
        // Nothing stands between the setter and this read, so the setter itself has to store the
        // value.
        QCOMPARE(app.store.readBack(key).toString(), value);

        PlaysModel second(&app.settings);
        // Collects what the second model reads for all four keys, so that a single lookup serves
        // whichever key the row has set.
        const QMap<QString, QString> read{{PlaysModel::sourceKey, second.source()},
                                          {PlaysModel::programIDKey, second.currentProgramID()},
                                          {PlaysModel::programNameKey, second.programName()},
                                          {PlaysModel::starterKey, second.selectedStarter()}};
        QCOMPARE(read.value(key), value);
    }

    void newDraftWritesAllFourKeys()
    {
        Installation app({{PlaysModel::programIDKey, linkedID}});
        app.model->setSavedPrograms({savedReport});
        // Name and source are brought in line with the saved Play, so the linked draft has no
        // unsaved changes and newDraft can be checked without a discard step.
        app.model->setProgramName(savedReport.name);
        app.model->setSource(savedReport.source);
        app.model->newDraft();
        SettingsTestStore &store = app.store;
        QCOMPARE(store.readBack(PlaysModel::programIDKey).toString(), QString());
        QCOMPARE(store.readBack(PlaysModel::programNameKey).toString(), untitledPlayName);
        QCOMPARE(store.readBack(PlaysModel::sourceKey).toString(), untitledPlayProgram());
        // The new draft holds the untitled text, yet its starter is left empty.
        QCOMPARE(store.readBack(PlaysModel::starterKey).toString(), QString());
        QCOMPARE(app.model->programMessage(), std::optional<QString>(PlaysModel::newDraftMessage));
        QVERIFY(!app.model->programMessageIsError());
    }

    void migration_data()
    {
        QTest::addColumn<QString>("starter");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expectedSource");
        QTest::addColumn<QString>("expectedStarter");
        const QString legacy = legacyAgentKnowledgeProgram();
        // Blank space around the former text still counts as untouched, so this row expects the
        // replacement.
        const QString padded = QStringLiteral("\n\n  ") + legacy + QStringLiteral(" \n\n");
        QString edited = legacy;
        // One changed digit turns the text into the user's own. The row relies on "limit=5" being
        // in the program: were it missing, edited would equal legacy, the source would be
        // replaced, and the row would fail.
        edited.replace(QStringLiteral("limit=5"), QStringLiteral("limit=6"));
        QTest::newRow("legacy text with blank lines around it") << legacyStarterName << padded << agentPlayProgram()
                                                                << agentPlayName;
        QTest::newRow("legacy text exactly") << legacyStarterName << legacy << agentPlayProgram() << agentPlayName;
        // Source and starter are decided separately: the edited text stays, but the former starter
        // name still moves on to Agent Play.
        QTest::newRow("edited legacy draft") << legacyStarterName << edited << edited << agentPlayName;
        // The text alone does not start a migration. With another starter name, or with none as in
        // the next row, both values stay as they were.
        QTest::newRow("legacy text under another starter") << agentPlayName << legacy << legacy << agentPlayName;
        QTest::newRow("legacy text, no starter") << QString() << legacy << legacy << QString();
    }

    void migration()
    {
        QFETCH(QString, starter);
        QFETCH(QString, source);
        QFETCH(QString, expectedSource);
        QFETCH(QString, expectedStarter);
        Installation app({{PlaysModel::starterKey, starter},
                          {PlaysModel::sourceKey, source},
                          {PlaysModel::programNameKey, QStringLiteral("Mine")},
                          {PlaysModel::programIDKey, linkedID}});
        // The migration is called explicitly, so the draft given to Installation is still the old
        // one up to this line.
        app.model->migrateLegacyStarter();
        QCOMPARE(app.model->source(), expectedSource);
        QCOMPARE(app.model->selectedStarter(), expectedStarter);
        // Name and link are never touched.
        QCOMPARE(app.model->programName(), QStringLiteral("Mine"));
        QCOMPARE(app.model->currentProgramID(), linkedID);
        // Model and store are both compared, as a migration that changed only the model would be
        // undone at the next start.
        QCOMPARE(app.store.readBack(PlaysModel::sourceKey).toString(), expectedSource);
        QCOMPARE(app.store.readBack(PlaysModel::starterKey).toString(), expectedStarter);
    }

    // Whether replacing the editor asks first.
    void replaceEditor_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("asks");
        const QString agent = agentPlayProgram();
        const QString untitled = untitledPlayProgram();
        // An unlinked draft counts as untouched only if name and text are those of the same
        // starter. A draft that keeps one and changes the other asks, as the rows below show.
        QTest::newRow("untouched Agent Play") << QString() << agentPlayName << agent << false;
        QTest::newRow("untouched Untitled Play") << QString() << untitledPlayName << untitled << false;
        QTest::newRow("Agent Play, one character typed") << QString() << agentPlayName << agent + "x" << true;
        QTest::newRow("Untitled text under the Agent Play name") << QString() << agentPlayName << untitled << true;
        QTest::newRow("renamed starter") << QString() << QStringLiteral("My Play") << agent << true;
        // The comparison is exact here: a single trailing line feed is an edit, whereas the
        // migration ignores blank space around the text.
        QTest::newRow("starter with a trailing line feed") << QString() << untitledPlayName << untitled + "\n"
                                                           << true;
        QTest::newRow("linked, no changes") << linkedID << savedReport.name << savedReport.source << false;
        QTest::newRow("linked, renamed") << linkedID << QStringLiteral("Report 2") << savedReport.source << true;
        QTest::newRow("linked, text changed") << linkedID << savedReport.name << savedReport.source + " " << true;
        // The id matches no entry in the list, so there is no saved text to compare with, and the
        // draft is handled as changed even though its name and source equal savedReport's.
        QTest::newRow("linked to a Play not in the list") << QStringLiteral("gone") << savedReport.name
                                                          << savedReport.source << true;
    }

    void replaceEditor()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(bool, asks);
        Installation app({{PlaysModel::programIDKey, id},
                          {PlaysModel::programNameKey, name},
                          {PlaysModel::sourceKey, source}});
        // The list has to be set before the editor is replaced, because a linked draft is judged
        // against its entry in it.
        app.model->setSavedPrograms({savedReport});
        int runs = 0;
        // The action runs inside the call when there is nothing to lose, so the counter can be
        // read right away: 1 when no question is asked, 0 while the action waits for the answer.
        app.model->replaceEditor([&runs] { ++runs; });
        QCOMPARE(app.model->confirmEditorChange(), asks);
        QCOMPARE(runs, asks ? 0 : 1);
    }

    // One change waits at a time; Cancel changes nothing; Discard runs the latest.
    void discardQuestion()
    {
        // The text "mine" is no starter's text and the draft is not linked, so each replaceEditor
        // below has to ask.
        Installation app({{PlaysModel::sourceKey, QStringLiteral("mine")}});
        app.model->setProgramMessage(QStringLiteral("Earlier."), true);
        QStringList ran;
        app.model->replaceEditor([&ran] { ran << "first"; });
        // The second action takes the place of the first; they are not queued.
        app.model->replaceEditor([&ran] { ran << "second"; });
        QVERIFY(app.model->confirmEditorChange());
        app.model->cancelPendingChange();
        // The question and the waiting action have to go together. If the action stayed behind, a
        // later discard could run it.
        QVERIFY(!app.model->confirmEditorChange() && !app.model->hasPendingEditorChange());
        QCOMPARE(ran, QStringList());
        QCOMPARE(app.model->source(), QStringLiteral("mine"));
        QCOMPARE(app.model->programMessage(), std::optional<QString>(QStringLiteral("Earlier.")));
        QVERIFY(app.model->programMessageIsError());

        app.model->replaceEditor([&ran] { ran << "first"; });
        app.model->replaceEditor([&ran] { ran << "second"; });
        app.model->discardAndApplyPendingChange();
        QCOMPARE(ran, QStringList({"second"}));
        QVERIFY(!app.model->confirmEditorChange() && !app.model->hasPendingEditorChange());
    }

    void openingPlays()
    {
        // The stored source is the saved one with "edited" appended, so the draft starts out
        // linked and changed. That is what makes opening the other Play ask.
        Installation app({{PlaysModel::programIDKey, linkedID},
                          {PlaysModel::programNameKey, savedReport.name},
                          {PlaysModel::sourceKey, savedReport.source + "edited"}});
        const SavedProgram other{QStringLiteral("play-2"), QStringLiteral("main"), QStringLiteral("Other"),
                                 QStringLiteral("blocks.list()"), QString()};
        app.model->setSavedPrograms({savedReport, other});
        QSignalSpy messages(app.model.get(), &PlaysModel::programMessageChanged);

        // The linked Play: nothing at all, even with unsaved changes.
        app.model->open(savedReport);
        QVERIFY(!app.model->confirmEditorChange());
        QCOMPARE(messages.count(), 0);
        QCOMPARE(app.model->source(), savedReport.source + "edited");

        // Another one asks first, then opens it linked.
        app.model->open(other);
        QVERIFY(app.model->confirmEditorChange());
        app.model->discardAndApplyPendingChange();
        QCOMPARE(app.model->currentProgramID(), other.id);
        QCOMPARE(app.model->programName(), other.name);
        QCOMPARE(app.model->source(), other.source);
        // The text now comes from a saved Play, so no starter may remain selected.
        QCOMPARE(app.model->selectedStarter(), QString());
        QCOMPARE(app.model->programMessage(), std::optional<QString>(PlaysModel::openedMessage));
        QVERIFY(!app.model->hasUnsavedChanges());

        // Without changes the next one opens at once.
        app.model->open(savedReport);
        // The draft equals play-2 as just opened, so there is nothing to lose and the link moves
        // to play-1 without a question.
        QVERIFY(!app.model->confirmEditorChange());
        QCOMPARE(app.model->currentProgramID(), linkedID);
    }

    void toolbarRules()
    {
        Installation app;
        // Saving and running are offered even without a client. Insert Trigger is not, and it
        // becomes available below as soon as a client is set.
        QVERIFY(app.model->canStartNew() && app.model->canSave() && app.model->canRun());
        QVERIFY(!app.model->canOpen() && !app.model->canDelete() && !app.model->canInsertTrigger());
        QVERIFY(!app.model->canStop());
        // The default program is replaced by spaces, a tab and line feeds. Text made only of white
        // space counts as empty for running, and so does the blank name below for saving.
        app.model->setSource(QStringLiteral(" \n\t\n"));
        QVERIFY(!app.model->canRun());
        app.model->setProgramName(QStringLiteral("  \n"));
        QVERIFY(!app.model->canSave());
        // Setting a client is enough for the rule checked next. No request is made with it, so
        // nothing has to listen at that port.
        app.model->setClient(APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("t")));
        QVERIFY(app.model->canInsertTrigger());
        QVERIFY(!app.model->canOpen()); // no saved Plays
        app.model->setSavedPrograms({savedReport});
        QVERIFY(app.model->canOpen());
        // Deleting needs a linked Play: having the client and the saved list was not enough for it
        // on its own.
        app.model->setCurrentProgramID(linkedID);
        QVERIFY(app.model->canDelete());
    }
};

// No widgets are used, so the guiless main with its QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestPlaysDraft)
#include "tst_PlaysDraft.moc"
