/*
 * Exercises the state behind the memory form: how a seed is read, how edits to entities and facts
 * affect each other, and what a save sends and reports. init() gives each test new settings and a
 * new scripted backend, makeModel() ties a model to both, and the test edits through the setters
 * before looking at drafts, recorded calls or signals. Renaming an entity takes two steps, which
 * many tests turn on: the typed text is stored at once, but the facts that name the entity follow
 * only when the edit is finished, so the order of calls matters.
 */
#include "memory/MemoryEditorModel.h"

#include "client/AppSettings.h"
#include "client/SettingsTestStore.h"
#include "memory/ToolResponder.h"
#include "support/AsyncTest.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using Edit = std::function<void(MemoryEditorModel &)>;
// The test tables below keep their columns by meta type, so both of these types have to be
// declared before they can be used in addColumn() and QFETCH.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(std::optional<MemoryEditorSeed>)

using EntityField = MemoryEditorModel::EntityField;
using FactField = MemoryEditorModel::FactField;

namespace {

// Taking raw JSON text lets a test leave members out or give them the wrong type, which typed
// drafts could not express.
MemoryEditorSeed seed(const char *episode, const char *graph)
{
    return {json(episode), json(graph)};
}

// A seed with entities "Ada" and "Adam" and facts that name them.
MemoryEditorSeed teamSeed()
{
    // The names are chosen to catch a careless rename: "Ada" is the beginning of "Adam", the last
    // fact has "Ada" at both ends, and "Tea" is not an entity at all.
    return seed(R"({"id": "e1", "content": "team", "group_id": "main"})",
                R"({"entities": [{"name": "Ada", "kind": "person", "summary": ""},
                                 {"name": "Adam", "kind": "person", "summary": ""}],
                    "facts": [{"source": "Ada", "relation": "knows", "target": "Adam", "fact": "f1"},
                              {"source": "Adam", "relation": "likes", "target": "Tea", "fact": "f2"},
                              {"source": "Ada", "relation": "likes", "target": "Ada", "fact": "f3"}]})");
}

// Reduces each fact to "source>target", in order, so that a whole graph can be compared in one
// line. An empty end leaves its side blank: ">" is a fact with neither end filled in.
QStringList factEnds(const MemoryEditorModel &model)
{
    QStringList ends;
    for (const MemoryFactDraft &fact : model.facts())
        ends << fact.source + QStringLiteral(">") + fact.target;
    return ends;
}

} // namespace

// The memory editor's rules without a window: its initial state, the graph
// edits, and the arguments and outcomes of a save against a scripted backend.
class TestMemoryEditorModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsTestStore> m_store;
    // Works on the settings of m_store, so it has to be created after the store and destroyed
    // before it.
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<ToolResponder> m_backend;

    // The model gets a plain pointer to the settings, which must outlive it. A model local to a
    // test does fit, as cleanup() runs only after the test has returned. onDone is the callback
    // that the model runs after a successful save.
    std::unique_ptr<MemoryEditorModel> makeModel(std::optional<MemoryEditorSeed> seed, std::function<void()> onDone = {})
    {
        auto model = std::make_unique<MemoryEditorModel>(std::move(seed), m_settings.get(), std::move(onDone));
        model->setClient(m_backend->client());
        return model;
    }

private slots:
    // Runs before each test and each data row, so no recorded call or scripted reply is carried
    // over. The group "active" is there to be recognised: finding it in a group_id means that the
    // save fell back to the settings.
    void init()
    {
        m_store = std::make_unique<SettingsTestStore>();
        m_settings = std::make_unique<AppSettings>(m_store->settings());
        m_settings->setGroup(QStringLiteral("active"));
        m_backend = std::make_unique<ToolResponder>();
    }

    // Takes things down in the reverse order of init(), so the settings go before the store they
    // work on.
    void cleanup()
    {
        m_backend.reset();
        m_settings.reset();
        m_store.reset();
    }

    // Without a seed the form is that of a new memory, with manual() off. With a seed it is
    // switched on, and whatever can't be used in the seed has to turn into something empty instead
    // of failing.
    void initialState()
    {
        auto fresh = makeModel(std::nullopt);
        QCOMPARE(fresh->type(), QStringLiteral("text"));
        QVERIFY(!fresh->manual());
        QVERIFY(fresh->content().isEmpty() && fresh->name().isEmpty());
        QCOMPARE(fresh->typeOptions(), (QStringList{"text", "json"}));

        // The name 5, the kind 3 and the null relation have the wrong type and become empty texts.
        // The string "junk" still takes a place in the list, as an entity with nothing filled in,
        // which is why two entities are expected.
        auto seeded = makeModel(seed(R"({"id": "e1", "content": "c", "name": 5, "content_type": "markdown"})",
                                     R"({"entities": [{"name": "Ada", "kind": 3}, "junk"],
                                         "facts": [{"source": "Ada", "relation": null, "target": "B", "fact": "f"}]})"));
        QVERIFY(seeded->manual());
        QCOMPARE(seeded->content(), QStringLiteral("c"));
        QCOMPARE(seeded->name(), QString());
        // A type the form doesn't know is added to the options, so that opening and saving such a
        // memory doesn't change its type.
        QCOMPARE(seeded->typeOptions(), (QStringList{"text", "json", "markdown"}));
        QCOMPARE(seeded->entities().size(), 2);
        QCOMPARE(seeded->entities().at(0).name, QStringLiteral("Ada"));
        QCOMPARE(seeded->entities().at(0).kind, QString());
        QCOMPARE(seeded->entities().at(1).name, QString()); // an element that is not an object
        QCOMPARE(seeded->facts().size(), 1);
        QCOMPARE(seeded->facts().at(0).relation, QString());
        // Names can be empty or equal, so drafts are told apart by an id of their own, which the
        // edit methods take.
        QVERIFY(seeded->entities().at(0).id != seeded->entities().at(1).id);
        // Once a known type has been chosen, the extra option goes away again.
        seeded->setType(QStringLiteral("json"));
        QCOMPARE(seeded->typeOptions(), (QStringList{"text", "json"}));
    }

    // Content made up of spaces, tabs and line breaks doesn't count. The check only looks past the
    // white space: a save sends the text with its spaces intact, as the first row of saveArguments
    // shows.
    void canSave()
    {
        auto model = makeModel(std::nullopt);
        QVERIFY(!model->canSave());
        model->setContent(QStringLiteral(" \n\t "));
        QVERIFY(!model->canSave());
        model->setContent(QStringLiteral(" x "));
        QVERIFY(model->canSave());
    }

    // What each save sends, as the backend received it.
    void saveArguments_data()
    {
        // An empty seed stands for a new memory and leads to add_memory; a seed, even one without
        // an id, leads to update_memory.
        QTest::addColumn<std::optional<MemoryEditorSeed>>("seed");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<JSONValue>("arguments");

        // As long as the graph of a new memory has not been touched, "entities" and "facts" are
        // left out of the call altogether.
        QTest::newRow("new memory, graph untouched")
            << std::optional<MemoryEditorSeed>() << Edit([](MemoryEditorModel &m) {
                   m.setContent(QStringLiteral("  Ada met Grace.\n"));
               })
            << QStringLiteral("add_memory")
            << json(R"({"content": "  Ada met Grace.\n", "group_id": "active", "content_type": "text", "name": ""})");
        // The graph is empty again, but it has been touched. Both lists are now sent, as empty
        // ones, which is not the same as leaving them out.
        QTest::newRow("entity added, then deleted")
            << std::optional<MemoryEditorSeed>() << Edit([](MemoryEditorModel &m) {
                   m.setContent(QStringLiteral("x"));
                   m.setName(QStringLiteral("Named"));
                   m.setType(QStringLiteral("json"));
                   m.addEntity();
                   m.deleteEntity(m.entities().first().id);
               })
            << QStringLiteral("add_memory")
            << json(R"({"content": "x", "group_id": "active", "content_type": "json", "name": "Named",
                        "entities": [], "facts": []})");
        // Fields that were not filled in are sent as empty texts, and the drafts' own ids don't
        // appear in the call.
        QTest::newRow("new memory, exact graph")
            << std::optional<MemoryEditorSeed>() << Edit([](MemoryEditorModel &m) {
                   m.setContent(QStringLiteral("x"));
                   m.addEntity();
                   m.setEntityField(m.entities().first().id, EntityField::name, QStringLiteral("Ada"));
                   m.setEntityField(m.entities().first().id, EntityField::summary, QStringLiteral("Engineer"));
                   m.addFact();
                   m.setFactField(m.facts().first().id, FactField::source, QStringLiteral("Ada"));
               })
            << QStringLiteral("add_memory")
            << json(R"({"content": "x", "group_id": "active", "content_type": "text", "name": "",
                        "entities": [{"name": "Ada", "kind": "", "summary": "Engineer"}],
                        "facts": [{"source": "Ada", "relation": "", "target": "", "fact": ""}]})");
        // The group 4 is not a text, so the group from the settings is used, and the missing id is
        // sent as an empty episode_id. The graph goes along although nothing was edited: with a
        // seed it is sent in any case.
        QTest::newRow("seed without group or id")
            << std::optional<MemoryEditorSeed>(seed(R"({"content": "c", "group_id": 4})", R"({"entities": [], "facts": []})"))
            << Edit() << QStringLiteral("update_memory")
            << json(R"({"content": "c", "group_id": "active", "content_type": "text", "name": "",
                        "entities": [], "facts": [], "episode_id": ""})");
        // The seed's own group "other" wins over "active" from the settings. The fact's extra
        // member "id" is dropped, since only the four known members of a fact are sent.
        QTest::newRow("seed with its own stack and an unknown type")
            << std::optional<MemoryEditorSeed>(
                   seed(R"({"id": "e9", "content": "c", "name": "N", "content_type": "markdown", "group_id": "other"})",
                        R"({"entities": [{"name": "Ada", "kind": "person", "summary": "s"}],
                            "facts": [{"source": "Ada", "relation": "is", "target": "Ada", "fact": "f", "id": "x"}]})"))
            << Edit() << QStringLiteral("update_memory")
            << json(R"({"content": "c", "group_id": "other", "content_type": "markdown", "name": "N",
                        "entities": [{"name": "Ada", "kind": "person", "summary": "s"}],
                        "facts": [{"source": "Ada", "relation": "is", "target": "Ada", "fact": "f"}],
                        "episode_id": "e9"})");
        // A rename still being typed when Save is pressed carries its facts along.
        QTest::newRow("pending rename finished by the save")
            << std::optional<MemoryEditorSeed>(
                   seed(R"({"id": "e1", "content": "c"})",
                        R"({"entities": [{"name": "Ada"}], "facts": [{"source": "Ada", "relation": "r", "target": "Ada"}]})"))
            << Edit([](MemoryEditorModel &m) {
                   // The edit is deliberately left unfinished. save() has to finish it before the
                   // arguments are put together, or the facts would still name "Ada".
                   m.setEntityField(m.entities().first().id, EntityField::name, QStringLiteral("Ada L"));
               })
            << QStringLiteral("update_memory")
            << json(R"({"content": "c", "group_id": "active", "content_type": "text", "name": "",
                        "entities": [{"name": "Ada L", "kind": "", "summary": ""}],
                        "facts": [{"source": "Ada L", "relation": "r", "target": "Ada L", "fact": ""}],
                        "episode_id": "e1"})");
    }

    void saveArguments()
    {
        QFETCH(std::optional<MemoryEditorSeed>, seed);
        QFETCH(Edit, edit);
        QFETCH(QString, tool);
        QFETCH(JSONValue, arguments);
        auto model = makeModel(seed);
        // An empty std::function must not be called, as it would throw; rows without an edit rely
        // on this test.
        if (edit)
            edit(*model);
        QSignalSpy dismissed(model.get(), &MemoryEditorModel::dismissRequested);
        AsyncTest::settle(model->save());
        QCOMPARE(m_backend->calls().size(), 1);
        QCOMPARE(m_backend->calls().first().name, tool);
        QCOMPARE(m_backend->calls().first().arguments, arguments);
        // What the model says it would send has to equal what the backend received.
        QCOMPARE(model->arguments(), *arguments.object());
        QCOMPARE(dismissed.count(), 1); // no warnings: the sheet closes
    }

    // The facts follow a renamed entity once the edit is finished, from the
    // name at the start of the edit to the final one.
    void renameCascade_data()
    {
        // "entity" is the position in teamSeed(), and "ends" lists the facts in the order of that
        // seed.
        QTest::addColumn<int>("entity");
        QTest::addColumn<QStringList>("typed"); // successive texts of the name field
        QTest::addColumn<QStringList>("ends");
        const QStringList start{"Ada>Adam", "Adam>Tea", "Ada>Ada"};
        // The facts are matched against "Ada", the name before the edit, and not against the
        // half-typed "Ad" or "A". The first and the third fact change, the third at both ends.
        QTest::newRow("renamed") << 0 << QStringList{"Ad", "A", "Grace"}
                                 << QStringList{"Grace>Adam", "Adam>Tea", "Grace>Grace"};
        // Typing "Adam" into "Ada" passes through "Ada": the other entity's facts stay its own.
        QTest::newRow("half-typed name of another entity") << 1 << QStringList{"Ada", "Adab"}
                                                           << QStringList{"Ada>Adab", "Adab>Tea", "Ada>Ada"};
        // The field was empty for a moment, but the edit ends with the name it began with, so no
        // fact changes.
        QTest::newRow("back to the same name") << 0 << QStringList{"", "Ada"} << start;
        // Clearing a name is a rename like others: "Ada>Adam" becomes ">Adam" and "Ada>Ada"
        // becomes ">".
        QTest::newRow("cleared") << 0 << QStringList{""} << QStringList{">Adam", "Adam>Tea", ">"};
    }

    void renameCascade()
    {
        QFETCH(int, entity);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, ends);
        auto model = makeModel(teamSeed());
        // The id stays the same while the name changes, so it is the one handle that works through
        // the whole edit.
        const QUuid id = model->entities().at(entity).id;
        const QStringList before = factEnds(*model);
        for (const QString &text : typed) {
            model->setEntityField(id, EntityField::name, text);
            QCOMPARE(factEnds(*model), before); // nothing moves while typing
        }
        model->finishEntityNameEdit();
        QCOMPARE(factEnds(*model), ends);
        model->finishEntityNameEdit(); // a second finish changes nothing
        QCOMPARE(factEnds(*model), ends);
    }

    // An entity that had no name owns no facts. If the empty name were matched, naming this entity
    // would claim each fact whose end is still blank.
    void renameFromEmptyMovesNothing()
    {
        auto model = makeModel(seed(R"({"id": "e"})", R"({"entities": [{"name": ""}],
                                                          "facts": [{"source": "", "relation": "r", "target": "x"}]})"));
        model->setEntityField(model->entities().first().id, EntityField::name, QStringLiteral("Ada"));
        model->finishEntityNameEdit();
        QCOMPARE(factEnds(*model), QStringList{">x"});
    }

    // Editing another entity's name finishes the first edit.
    void renameOfAnotherEntityFinishesTheFirst()
    {
        auto model = makeModel(teamSeed());
        model->setEntityField(model->entities().at(0).id, EntityField::name, QStringLiteral("Ada L"));
        model->setEntityField(model->entities().at(1).id, EntityField::name, QStringLiteral("Adam S"));
        // The second call is for another entity and so closes the edit of "Ada". The edit of
        // "Adam" is still open, hence "Ada L>Adam" with one new and one old name.
        QCOMPARE(factEnds(*model), (QStringList{"Ada L>Adam", "Adam>Tea", "Ada L>Ada L"}));
        model->finishEntityNameEdit();
        QCOMPARE(factEnds(*model), (QStringList{"Ada L>Adam S", "Adam S>Tea", "Ada L>Ada L"}));
    }

    // Typing in any other field means the name field's edit is over.
    void otherEditsFinishTheRename()
    {
        auto model = makeModel(teamSeed());
        const QUuid ada = model->entities().at(0).id;
        model->setEntityField(ada, EntityField::name, QStringLiteral("Grace"));
        // The kind belongs to the same entity, yet typing there still ends the edit of its name.
        model->setEntityField(ada, EntityField::kind, QStringLiteral("admiral"));
        QCOMPARE(factEnds(*model), (QStringList{"Grace>Adam", "Adam>Tea", "Grace>Grace"}));
        model->setEntityField(ada, EntityField::name, QStringLiteral("Grace H"));
        // The facts have moved on to "Grace", and it is from there that they are renamed: each
        // finished edit is the start of the next.
        model->setFactField(model->facts().first().id, FactField::fact, QStringLiteral("new"));
        QCOMPARE(factEnds(*model), (QStringList{"Grace H>Adam", "Adam>Tea", "Grace H>Grace H"}));
        model->setEntityField(ada, EntityField::name, QStringLiteral("G"));
        model->addFact();
        // The added fact comes last, with both ends blank.
        QCOMPARE(factEnds(*model), (QStringList{"G>Adam", "Adam>Tea", "G>G", ">"}));
    }

    // One end is enough for a fact to go with its entity. "Ada" takes the first and third facts
    // along, "Adam" the first and second.
    void deleteEntity_data()
    {
        QTest::addColumn<int>("entity");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("ends");
        QTest::newRow("Ada") << 0 << QStringList{"Adam"} << QStringList{"Adam>Tea"};
        QTest::newRow("Adam") << 1 << QStringList{"Ada"} << QStringList{"Ada>Ada"};
    }

    void deleteEntity()
    {
        QFETCH(int, entity);
        QFETCH(QStringList, names);
        QFETCH(QStringList, ends);
        auto model = makeModel(teamSeed());
        model->deleteEntity(model->entities().at(entity).id);
        QStringList left;
        for (const MemoryEntityDraft &draft : model->entities())
            left << draft.name;
        QCOMPARE(left, names);
        QCOMPARE(factEnds(*model), ends);
        model->deleteEntity(QUuid::createUuid()); // unknown: nothing
        QCOMPARE(factEnds(*model), ends);
    }

    // Here an empty name does match, unlike in a rename: deleting the unnamed entity takes each
    // fact with a blank end, whether source or target, and leaves "B>B".
    void deleteUnnamedEntityRemovesFactsWithAnEmptyEnd()
    {
        auto model = makeModel(seed(R"({"id": "e"})", R"({"entities": [{"name": ""}, {"name": "B"}],
            "facts": [{"source": "", "relation": "r", "target": "B"}, {"source": "B", "relation": "r", "target": ""},
                      {"source": "B", "relation": "r", "target": "B"}]})"));
        model->deleteEntity(model->entities().first().id);
        QCOMPARE(factEnds(*model), QStringList{"B>B"});
    }

    // A delete finishes the rename in progress first: the facts of the renamed
    // entity go with it.
    void deleteFinishesPendingRename()
    {
        auto model = makeModel(teamSeed());
        const QUuid ada = model->entities().at(0).id;
        model->setEntityField(ada, EntityField::name, QStringLiteral("Grace"));
        // If the rename were still open, the facts would say "Ada" while the entity is called
        // "Grace". They would not match, and would stay behind without an entity.
        model->deleteEntity(ada);
        QCOMPARE(factEnds(*model), QStringList{"Adam>Tea"});
        model->deleteFact(model->facts().first().id);
        QVERIFY(model->facts().isEmpty());
    }

    void warnings()
    {
        // One warning is plain text and the other an object, since the message has to be able to
        // show both.
        m_backend->reply(QStringLiteral("add_memory"),
                         json(R"({"episode_id": "e1", "warnings": ["Skipped a fact.", {"code": 2, "at": "facts/0"}]})"));
        // Declared before it is assigned because the callback refers to it. The callback runs only
        // during the save, when the model is in place.
        std::unique_ptr<MemoryEditorModel> model;
        QStringList order;
        model = makeModel(std::nullopt, [&] {
            // Runs before the warnings are shown.
            order << (model->saved() ? QStringLiteral("done after") : QStringLiteral("done before"));
        });
        model->setContent(QStringLiteral("x"));
        QSignalSpy dismissed(model.get(), &MemoryEditorModel::dismissRequested);
        AsyncTest::settle(model->save());
        QCOMPARE(order, QStringList{"done before"});
        QVERIFY(model->saved());
        QVERIFY(!model->working());
        // Warnings are joined with "; ". The one that is not a text is written out as indented
        // JSON, with its keys in alphabetical order and not in that of the reply.
        QCOMPARE(model->message(),
                 std::optional<QString>(QStringLiteral("Saved. Warnings: Skipped a fact.; {\n  \"at\" : \"facts/0\",\n"
                                                       "  \"code\" : 2\n}")));
        // The save succeeded, but closing the sheet would take the warnings away before they could
        // be read.
        QCOMPARE(dismissed.count(), 0);
    }

    // A reply with an "error" member counts as a failure. The form has to keep what was entered,
    // show the error and neither run the callback nor ask to be closed, so that the user can try
    // again.
    void failureKeepsTheFormOpen()
    {
        m_backend->reply(QStringLiteral("add_memory"), json(R"({"error": "Content is too long."})"));
        int done = 0;
        auto model = makeModel(std::nullopt, [&] { ++done; });
        model->setContent(QStringLiteral("x"));
        model->addEntity();
        QSignalSpy dismissed(model.get(), &MemoryEditorModel::dismissRequested);
        AsyncTest::settle(model->save());
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("Content is too long.")));
        QVERIFY(!model->saved());
        QVERIFY(!model->working());
        QCOMPARE(model->entities().size(), 1);
        QCOMPARE(done, 0);
        QCOMPARE(dismissed.count(), 0);

        // The message stays while the next attempt runs, and goes only with its outcome.
        m_backend->reply(QStringLiteral("add_memory"), json("{}"), 200);
        QSignalSpy working(model.get(), &MemoryEditorModel::workingChanged);
        // Shared between the test and the coroutine, so the flag stays valid for whichever of the
        // two lasts longer.
        auto outcome = std::make_shared<bool>(false);
        // The model and the flag are passed as parameters and not captured. Parameters are copied
        // into the coroutine's frame, while captures live in the lambda object, a temporary that
        // is gone while the coroutine still waits.
        [](MemoryEditorModel *m, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            QCoro::Task<> call = m->save();
            co_await std::move(call);
            *finished = true;
        }(model.get(), outcome);
        // The save has started inside the call above and is waiting for its reply, so the state in
        // between can be checked before the event loop runs.
        QVERIFY(model->working());
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("Content is too long.")));
        QTRY_VERIFY(*outcome);
        // Only the second attempt counts for the callback and the closing; the failed one added
        // nothing to either.
        QCOMPARE(done, 1);
        QCOMPARE(dismissed.count(), 1);
    }

    // Takes away the client that makeModel() has set. The content is valid, so the missing client
    // is the only reason why the save can't go ahead; it ends with a message and leaves the form
    // neither working nor saved.
    void withoutClient()
    {
        auto model = makeModel(std::nullopt);
        model->setClient(std::nullopt);
        model->setContent(QStringLiteral("x"));
        AsyncTest::settle(model->save());
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("Backend is unavailable.")));
        QVERIFY(!model->working());
        QVERIFY(!model->saved());
        QCOMPARE(m_backend->calls().size(), 0);
    }
};

// The model needs an event loop but no window system, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestMemoryEditorModel)
#include "tst_MemoryEditorModel.moc"
