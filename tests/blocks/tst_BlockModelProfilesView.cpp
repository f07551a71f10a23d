#include "blocks/BlockModelProfileEditor.h"
#include "blocks/BlockModelProfileEditorModel.h"
#include "blocks/BlockModelProfilesModel.h"
#include "blocks/BlockModelProfilesView.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ToggleSwitch.h"

#include "runtime/BackendFixture.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "support/StandInSeed.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

namespace {

// A key typed in these tests. It must never come back from the backend or its log.
const QString typedKey = QStringLiteral("sk-test-0123456789-never-shown");

// Has a saved key but no base_url: the first makes the sheet offer to clear the key, the second
// must show as an empty field and not as the URL of a new profile.
const QJsonObject stored{{"id", "p1"},        {"name", "Reasoner"},    {"api", "anthropic"},
                         {"model", "big-1"},  {"has_api_key", true},   {"timeout", 60},
                         {"max_tokens", 4096}, {"context_tokens", 200000}, {"temperature", 0.2},
                         {"thinking", true}};

} // namespace

// The Block Models settings section on the offscreen platform against the
// stand-in backend: the list, the editor sheet and its payload, and deleting
// after a confirmation.
class TestBlockModelProfilesView : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Members are destroyed in reverse order: the view goes first, then the backend it talks
        // to, and the directory with the seed file last.
        QTemporaryDir seedDir;
        StandInBackend backend;
        std::unique_ptr<BlockModelProfilesView> view;

        // Has to succeed before any other helper is used, since view is null until then. The
        // profiles become the backend's stored list; by default there are none.
        bool start(const QJsonArray &profiles = {})
        {
            StandInBackend::Options options;
            const QString seed = writeStandInSeed(seedDir, {{"block_model_profiles", profiles}});
            // An empty path means that the seed could not be written.
            if (seed.isEmpty())
                return false;
            // The backend gets the seed's path through its environment, so this must be set before
            // the start.
            options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), seed);
            if (!backend.start(options)) {
                qWarning().noquote() << backend.errorString();
                return false;
            }
            // No BackendManager is passed, so the model gets its client by hand on the next line,
            // with the address and token of the backend just started.
            view = std::make_unique<BlockModelProfilesView>(nullptr);
            model()->setClient(APIClient(backend.base(), backend.token()));
            view->resize(760, 500);
            return true;
        }

        // Showing matters for more than the load: Qt reports a child as visible only while its
        // parents are, so the label checks need a shown view.
        bool showAndLoad()
        {
            view->show();
            return idle();
        }

        // Runs the event loop until the model has no work left, for at most 10 seconds. It returns
        // true at once when nothing has begun, so call it after the action that starts the work.
        bool idle()
        {
            return QTest::qWaitFor([this] { return !model()->working(); }, 10000);
        }

        BlockModelProfilesModel *model() const { return view->model(); }

        // Joins title and detail of each row, so that one string list checks content and order
        // together, as in "Fast | openai · s-1".
        QStringList rowTitles() const
        {
            QStringList titles;
            for (BlockModelProfileRow *row : view->rows())
                titles.append(row->titleLabel()->text() + QStringLiteral(" | ") + row->detailLabel()->text());
            return titles;
        }

        // A negative row clicks New, any other the Edit button of that row, which must exist. The
        // result is null when no sheet is visible, so callers verify it before use.
        BlockModelProfileEditor *openEditor(int row = -1)
        {
            if (row < 0)
                view->newButton()->click();
            else
                view->rows().at(row)->editButton()->click();
            BlockModelProfileEditor *editor = view->editor();
            return editor && editor->isVisible() ? editor : nullptr;
        }

        // The bodies of the POST requests to a path, as the backend logged them. The method has to
        // be checked too, because the list is loaded by GET from the same path that takes the
        // saves.
        QList<QJsonObject> bodies(const QString &path)
        {
            QList<QJsonObject> found;
            for (const QJsonValue &value : backend.requests()) {
                if (value.toObject().value("path").toString() == path
                    && value.toObject().value("method").toString() == "POST")
                    found.append(value.toObject().value("body").toObject());
            }
            return found;
        }
        int listLoads()
        {
            int loads = 0;
            // The comparison yields a bool, which adds 1 for a GET of the list and 0 for anything
            // else.
            for (const QJsonValue &value : backend.requests())
                loads += value.toObject().value("method").toString() == "GET"
                    && value.toObject().value("path").toString() == "/block-model-profiles";
            return loads;
        }
    };

    // Finds a button by its exact label, mnemonic marks included, and gives null when there is
    // none.
    static QAbstractButton *boxButton(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

private slots:
    // Qt Test calls this once before the other tests. The C locale keeps number texts independent
    // of the machine, and fonts and theme are in place before the first widget is made.
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
    }

    // Only an entry whose "is_default" is the value true is hidden; the fixed
    // default line is always there.
    void listsEveryEntryButTheDefault_data()
    {
        QTest::addColumn<QJsonValue>("profiles");
        QTest::addColumn<QStringList>("rows");
        // The third entry has neither name nor model: the title falls back to "Profile", and the
        // detail keeps its separator with nothing after it.
        QTest::newRow("default and two others")
            << QJsonValue(QJsonArray{QJsonObject{{"id", "default"}, {"is_default", true}, {"name", "Default"}},
                                     QJsonObject{{"id", "a"}, {"name", "Fast"}, {"api", "openai"}, {"model", "s-1"}},
                                     QJsonObject{{"id", "b"}, {"api", "gemini"}}})
            << QStringList{"Fast | openai \u00b7 s-1", "Profile | gemini \u00b7 "};
        // False, the string "true" and the number 1 all leave the entry in the list. A name that
        // is not a string, here 5, is treated like a missing one.
        QTest::newRow("is_default not exactly true")
            << QJsonValue(QJsonArray{QJsonObject{{"name", "F"}, {"is_default", false}},
                                     QJsonObject{{"name", "S"}, {"is_default", "true"}},
                                     QJsonObject{{"name", "N"}, {"is_default", 1}},
                                     QJsonObject{{"name", 5}, {"model", "m"}}})
            << QStringList{"F |  \u00b7 ", "S |  \u00b7 ", "N |  \u00b7 ", "Profile |  \u00b7 m"};
        QTest::newRow("no profiles") << QJsonValue(QJsonArray{}) << QStringList{};
    }

    void listsEveryEntryButTheDefault()
    {
        QFETCH(QJsonValue, profiles);
        QFETCH(QStringList, rows);
        Fixture f;
        QVERIFY(f.start());
        QJsonObject reply;
        if (!profiles.isUndefined())
            reply.insert("profiles", profiles);
        // Replaces the backend's own reply to the list request, so a row can hold entries in forms
        // chosen freely. It has to be set before the list is waited for.
        QVERIFY(f.backend.setFaults({StandInBackend::replyFault("GET", "/block-model-profiles", reply)}));
        QVERIFY(f.showAndLoad());
        QCOMPARE(f.rowTitles(), rows);
        QVERIFY(f.view->defaultLabel()->isVisible());
        QCOMPARE(f.view->defaultLabel()->text(), BlockModelProfilesView::defaultLine);
        // The line for an empty list and the rows exclude each other; the fixed default line does
        // not count as a row.
        QCOMPARE(f.view->emptyLabel()->isVisible(), rows.isEmpty());
        QCOMPARE(f.view->emptyLabel()->text(), QStringLiteral("No Block model profiles saved."));
        QVERIFY(!f.view->messageLabel()->isVisible());
    }

    // A list reply without the list is a failure, not "No Block model profiles saved.".
    void listWithoutProfilesIsAnError_data()
    {
        QTest::addColumn<QJsonValue>("profiles");
        // Undefined marks the reply that lacks the member altogether; the test then sends an empty
        // object.
        QTest::newRow("no profiles member") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("not an array") << QJsonValue(QJsonObject{{"id", "x"}});
    }

    void listWithoutProfilesIsAnError()
    {
        QFETCH(QJsonValue, profiles);
        Fixture f;
        QVERIFY(f.start());
        QJsonObject reply;
        // Skipped for the Undefined row, so that the reply is {} and not an object with some value
        // under "profiles".
        if (!profiles.isUndefined())
            reply.insert("profiles", profiles);
        QVERIFY(f.backend.setFaults({StandInBackend::replyFault("GET", "/block-model-profiles", reply)}));
        QVERIFY(f.showAndLoad());
        QTRY_VERIFY(f.view->messageLabel()->isVisible());
        QCOMPARE(f.view->messageLabel()->text(), QStringLiteral("The backend's reply has no \"profiles\" list."));
        QCOMPARE(f.rowTitles(), QStringList{});
        // A failed load also leaves no rows, so the empty-list text must stay hidden or it would
        // pass for an answer.
        QVERIFY(!f.view->emptyLabel()->isVisible());
    }

    // Follows one new profile from the defaults in the sheet through the rules for Save to the
    // request, the reloaded list and a second look at the stored entry.
    void newProfileOpensWithDefaultsAndCreates()
    {
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.showAndLoad());
        QVERIFY(f.view->rows().isEmpty());
        BlockModelProfileEditor *editor = f.openEditor();
        QVERIFY(editor);
        QCOMPARE(editor->size(), QSize(620, 580));
        QCOMPARE(editor->titleLabel()->text(), QStringLiteral("New Block model profile"));
        QCOMPARE(editor->providerPicker()->currentData().toString(), QStringLiteral("openai"));
        QCOMPARE(editor->providerPicker()->currentText(), QStringLiteral("OpenAI-compatible"));
        QCOMPARE(editor->baseURLField()->text(), QStringLiteral("http://localhost:1234/v1"));
        // The same texts a draft without a record holds; "180" has no decimal part because it was
        // not read from a number.
        const QStringList numbers{editor->timeoutField()->text(), editor->maxTokensField()->text(),
                                  editor->contextTokensField()->text(), editor->temperatureField()->text()};
        QCOMPARE(numbers, (QStringList{"180", "2048", "32768", "0.1"}));
        QVERIFY(!editor->thinkingToggle()->isChecked());
        // There is no saved key to clear yet, so the row is left out of the form.
        QVERIFY(!editor->isRowShown(editor->clearAPIKeyToggle()));
        QCOMPARE(editor->apiKeyLabel()->text(), QStringLiteral("API key (optional for local endpoints)"));
        QCOMPARE(editor->apiKeyField()->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->saveButton()->text(), QStringLiteral("Save profile"));

        // Save needs a name and a model that are not only white space; both go untrimmed.
        QVERIFY(!editor->saveButton()->isEnabled());
        // keyClicks() adds to what the field holds: these two spaces and the later "Fast " make up
        // the name "  Fast " expected in the request.
        QTest::keyClicks(editor->nameField(), QStringLiteral("  "));
        QTest::keyClicks(editor->modelField(), QStringLiteral("small-1"));
        QVERIFY(!editor->saveButton()->isEnabled());
        QTest::keyClicks(editor->nameField(), QStringLiteral("Fast "));
        QVERIFY(editor->saveButton()->isEnabled());
        // setText() replaces the whole text, unlike the typing above, so the model is now white
        // space only and Save must go off again.
        editor->modelField()->setText(QStringLiteral(" \t"));
        QVERIFY(!editor->saveButton()->isEnabled());
        editor->modelField()->setText(QStringLiteral(" small-1 "));
        QTest::keyClicks(editor->apiKeyField(), typedKey);
        // From here on the log holds just what the save causes, so one body and the reload of the
        // list can be told from the first load.
        f.backend.clearRequests();

        editor->saveButton()->click();
        // Checked right after the click, before the event loop runs again: the sheet must lock
        // itself at once, not when the reply arrives, or a second click could send the profile
        // twice.
        QCOMPARE(editor->saveButton()->text(), QStringLiteral("Saving\u2026"));
        QVERIFY(!editor->saveButton()->isEnabled() && !editor->cancelButton()->isEnabled());
        // The sheet closes when the save has succeeded. The old pointer is not used after this;
        // openEditor() supplies a new one further down.
        QTRY_VERIFY(!f.view->editor());
        // The save is followed by a reload, and the rows are settled only when that is done.
        QVERIFY(f.idle());
        const QList<QJsonObject> saves = f.bodies("/block-model-profiles");
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves.first().value("name").toString(), QStringLiteral("  Fast "));
        QCOMPARE(saves.first().value("model").toString(), QStringLiteral(" small-1 "));
        // A key was sent (the log shows it redacted); compared without printing it.
        QVERIFY(saves.first().value("api_key").toString() == QStringLiteral("<redacted>"));
        // Without an id the request creates a profile instead of changing one.
        QVERIFY(!saves.first().contains("id"));
        QVERIFY(f.listLoads() >= 1); // the list is reloaded
        // The row shows "Fast" and "small-1" although the request carried the spaces, so the
        // trimming happens after the sheet has sent its texts.
        QCOMPARE(f.rowTitles(), QStringList{"Fast | openai \u00b7 small-1"});
        // The key is stored, never shown: the next edit only knows there is one.
        const QByteArray list = f.backend.request("GET", "/block-model-profiles")->body;
        QVERIFY(!list.contains(typedKey.toUtf8()));
        QVERIFY(!QJsonDocument(f.backend.requests()).toJson().contains(typedKey.toUtf8()));
        editor = f.openEditor(0);
        QVERIFY(editor);
        QCOMPARE(editor->apiKeyField()->text(), QString());
        QCOMPARE(editor->apiKeyLabel()->text(), QStringLiteral("API key (leave blank to keep)"));
    }

    // Opens a stored profile and saves it without a change, to show that the trip through text
    // fields loses nothing and adds no default where the record had no value.
    void editingShowsTheRecordAndSavesItUnchanged()
    {
        Fixture f;
        QVERIFY(f.start({stored}));
        QVERIFY(f.showAndLoad());
        QCOMPARE(f.rowTitles(), QStringList{"Reasoner | anthropic \u00b7 big-1"});
        BlockModelProfileEditor *editor = f.openEditor(0);
        QVERIFY(editor);
        QCOMPARE(editor->titleLabel()->text(), QStringLiteral("Edit Block model profile"));
        QCOMPARE(editor->providerPicker()->currentText(), QStringLiteral("Anthropic"));
        // The stored 60 appears as "60.0", the form in which it is also sent back below.
        const QStringList numbers{editor->timeoutField()->text(), editor->maxTokensField()->text(),
                                  editor->contextTokensField()->text(), editor->temperatureField()->text()};
        QCOMPARE(numbers, (QStringList{"60.0", "4096", "200000", "0.2"}));
        QCOMPARE(editor->apiKeyLabel()->text(), QStringLiteral("API key (leave blank to keep)"));
        QVERIFY(editor->isRowShown(editor->clearAPIKeyToggle()));
        QVERIFY(!editor->clearAPIKeyToggle()->isChecked());
        QCOMPARE(editor->apiKeyField()->text(), QString());
        QVERIFY(editor->thinkingToggle()->isChecked());
        QCOMPARE(editor->baseURLField()->text(), QString()); // none stored: not the new-profile URL

        f.backend.clearRequests();
        editor->saveButton()->click();
        QTRY_VERIFY(!f.view->editor());
        // Compares whole objects, so an extra or missing member fails as well; the order of
        // members does not matter. An empty api_key together with a false clear_api_key is how the
        // sheet says that the saved key stays.
        QCOMPARE(f.bodies("/block-model-profiles"),
                 (QList<QJsonObject>{{{"id", "p1"},
                                      {"name", "Reasoner"},
                                      {"model", "big-1"},
                                      {"api", "anthropic"},
                                      {"base_url", ""},
                                      {"api_key", ""},
                                      {"clear_api_key", false},
                                      {"timeout", "60.0"},
                                      {"max_tokens", "4096"},
                                      {"context_tokens", "200000"},
                                      {"temperature", "0.2"},
                                      {"thinking", true}}}));
    }

    // Gemini hides the Base URL field, which is still sent; clearing the saved
    // key disables the key field and is sent.
    void providerAndKeyControls()
    {
        Fixture f;
        QVERIFY(f.start({stored}));
        QVERIFY(f.showAndLoad());
        BlockModelProfileEditor *editor = f.openEditor(0);
        QVERIFY(editor);
        // Typed while the field is still shown, so that the request can prove the text survives
        // being hidden.
        editor->baseURLField()->setText(QStringLiteral("https://gen.example.test/v1"));
        QVERIFY(editor->isRowShown(editor->baseURLField()));
        // The picker is searched by its visible label, while the request carries the value behind
        // it: "Google Gemini" is sent as "gemini".
        editor->providerPicker()->setCurrentIndex(editor->providerPicker()->findText("Google Gemini"));
        QVERIFY(!editor->isRowShown(editor->baseURLField()));
        editor->providerPicker()->setCurrentIndex(editor->providerPicker()->findText("OpenAI-compatible"));
        QVERIFY(editor->isRowShown(editor->baseURLField()));
        // Ends on Gemini on purpose: the save below has to happen with the Base URL row hidden.
        editor->providerPicker()->setCurrentIndex(editor->providerPicker()->findText("Google Gemini"));

        QVERIFY(editor->apiKeyField()->isEnabled());
        // Three clicks in all, on, off and on again, so both directions are checked and the sheet
        // is saved with the toggle set.
        editor->clearAPIKeyToggle()->click();
        QVERIFY(!editor->apiKeyField()->isEnabled());
        editor->clearAPIKeyToggle()->click();
        QVERIFY(editor->apiKeyField()->isEnabled());
        editor->clearAPIKeyToggle()->click();

        f.backend.clearRequests();
        editor->saveButton()->click();
        QTRY_VERIFY(!f.view->editor());
        // value(0) gives an empty object when nothing was sent, so the comparisons fail instead of
        // reading past the end.
        const QJsonObject sent = f.bodies("/block-model-profiles").value(0);
        QCOMPARE(sent.value("api").toString(), QStringLiteral("gemini"));
        QCOMPARE(sent.value("base_url").toString(), QStringLiteral("https://gen.example.test/v1"));
        QCOMPARE(sent.value("clear_api_key"), QJsonValue(true));
        // The sheet is filled from the list, so the reload must be finished before row 0 is opened
        // again; otherwise it could still show the old record with its key.
        QVERIFY(f.idle());
        editor = f.openEditor(0);
        QVERIFY(editor);
        QVERIFY(!editor->isRowShown(editor->clearAPIKeyToggle())); // no key is stored any more
        // The stored provider is now Gemini, so the row is hidden from the moment the sheet opens,
        // without a change of the picker.
        QVERIFY(!editor->isRowShown(editor->baseURLField()));
    }

    // A refused save keeps the sheet open with the backend's words and the
    // draft as typed; Cancel then sends nothing more.
    void aRefusedSaveKeepsTheSheet()
    {
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.showAndLoad());
        BlockModelProfileEditor *editor = f.openEditor();
        QVERIFY(editor);
        editor->nameField()->setText(QStringLiteral("Odd"));
        editor->modelField()->setText(QStringLiteral("m"));
        // The sheet does not parse numbers, so "hot" does not block Save and goes to the backend,
        // which refuses it.
        editor->temperatureField()->setText(QStringLiteral("hot"));
        editor->saveButton()->click();
        QTRY_VERIFY(editor->messageLabel()->isVisible());
        QCOMPARE(editor->messageLabel()->text(), QStringLiteral("Temperature must be a number."));
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->temperatureField()->text(), QStringLiteral("hot"));
        // Save has to come back after the refusal, so that the user can correct the text and try
        // again.
        QVERIFY(editor->saveButton()->isEnabled());
        editor->cancelButton()->click();
        QTRY_VERIFY(!f.view->editor());
        // View and model each keep track of the open sheet, and Cancel must clear both.
        QVERIFY(!f.model()->editor());
        QVERIFY(f.view->rows().isEmpty());
    }

    // Deleting a profile (and its saved key) asks first.
    void deleteAsksFirst()
    {
        Fixture f;
        // The second entry has no id and serves for the case where Delete must do nothing.
        QVERIFY(f.start({stored, QJsonObject{{"name", "No id"}}}));
        QVERIFY(f.showAndLoad());
        QCOMPARE(int(f.view->rows().size()), 2);
        f.backend.clearRequests();

        // Without a string id nothing could be deleted: no question, nothing sent.
        f.view->rows().at(1)->deleteButton()->click();
        QVERIFY(!f.view->deleteConfirmation());
        QVERIFY(!f.model()->deleteTarget());

        f.view->rows().at(0)->deleteButton()->click();
        QMessageBox *box = f.view->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        // The question names the profile, in curly quotes.
        QCOMPARE(box->text(), QStringLiteral("Delete \u201cReasoner\u201d?"));
        QCOMPARE(box->informativeText(), BlockModelProfilesModel::deleteMessage);
        boxButton(box, "Cancel")->click();
        // The pending profile is cleared by the time the click returns, so no later event can
        // still delete it.
        QVERIFY(!f.model()->deleteTarget());
        // Gives a request that was merely queued the chance to go out before the log is read.
        QCoreApplication::processEvents();
        QVERIFY(f.bodies("/block-model-profiles/delete").isEmpty());

        // Closing the dialog any other way clears the pending profile as well.
        f.view->rows().at(0)->deleteButton()->click();
        // Fetched anew for each question, because the box of the one before has been closed.
        box = f.view->deleteConfirmation();
        QVERIFY(box);
        box->close();
        QVERIFY(!f.model()->deleteTarget());
        QVERIFY(f.bodies("/block-model-profiles/delete").isEmpty());

        f.view->rows().at(0)->deleteButton()->click();
        box = f.view->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        boxButton(box, "Delete Profile")->click();
        // Confirming takes the profile out of the pending state at once, while the request itself
        // is still running.
        QVERIFY(!f.model()->deleteTarget());
        QVERIFY(f.model()->working());
        // Refresh and New are locked during the delete, so neither can interfere with it or with
        // the list that follows.
        QVERIFY(!f.view->refreshButton()->isEnabled() && !f.view->newButton()->isEnabled());
        QVERIFY(f.idle());
        // Exactly one request, with nothing but the id in its body.
        QCOMPARE(f.bodies("/block-model-profiles/delete"), (QList<QJsonObject>{{{"id", "p1"}}}));
        // The entry without an id is still listed; its missing provider and model leave only the
        // separator.
        QCOMPARE(f.rowTitles(), QStringList{"No id |  \u00b7 "});
        QVERIFY(f.view->refreshButton()->isEnabled());
    }

    // Takes the client away after a successful load and checks that each action answers with a
    // message or does nothing, while the rows stay on screen.
    void withoutABackend()
    {
        Fixture f;
        QVERIFY(f.start({stored}));
        QVERIFY(f.showAndLoad());
        // An empty client is how the model learns that no backend is available.
        f.model()->setClient(std::nullopt);
        QVERIFY(!f.view->newButton()->isEnabled());
        f.view->refreshButton()->click();
        // Compared without waiting: with no client there is no request, so the text is set during
        // the click.
        QCOMPARE(f.view->messageLabel()->text(), QStringLiteral("Start the backend to manage Block model profiles."));
        QCOMPARE(int(f.view->rows().size()), 1); // the list stays
        // This row does have an id, so it is the missing client alone that keeps the question from
        // appearing.
        f.view->rows().at(0)->deleteButton()->click();
        QVERIFY(!f.view->deleteConfirmation());

        // Editing still opens, since the record is already in the list; only Save needs the
        // backend, and its message appears in the sheet, not in the view.
        BlockModelProfileEditor *editor = f.openEditor(0);
        QVERIFY(editor);
        editor->saveButton()->click();
        QCOMPARE(editor->messageLabel()->text(), QStringLiteral("Start the backend to save profiles."));
        QVERIFY(editor->isVisible());
        // The refused save left the sheet open, so it is closed here.
        editor->reject();
    }

    // The section loads again whenever the backend's state changes: starting
    // the backend fills the list, stopping it says so and keeps the list.
    void followsTheBackendsState()
    {
        QTemporaryDir seedDir;
        const QString seed = writeStandInSeed(seedDir, {{"block_model_profiles", QJsonArray{stored}}});
        QVERIFY(!seed.isEmpty());
        BackendFixture fixture;
        fixture.useStandIn();
        fixture.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), seed);
        std::unique_ptr<BackendManager> manager = fixture.make();

        // Declared after the manager and therefore destroyed before it, as the view works with a
        // plain pointer to it.
        BlockModelProfilesView view(manager.get());
        view.show();
        // With a manager that has not started, the view says so as soon as it is shown, without a
        // click.
        QCOMPARE(view.messageLabel()->text(), BlockModelProfilesModel::noClientText);
        QVERIFY(!view.newButton()->isEnabled());
        QVERIFY(view.rows().isEmpty());

        QCoro::waitFor(manager->start());
        fixture.track(*manager);
        // The end of start() is not taken as proof that the backend is up; the phase is awaited
        // separately, for up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(manager->state().phase, BackendManager::Phase::Running, 20000);
        // Nobody clicks Refresh here: the row must appear through the change of state alone.
        QTRY_COMPARE(int(view.rows().size()), 1);
        QCOMPARE(view.rows().at(0)->titleLabel()->text(), QStringLiteral("Reasoner"));
        QTRY_VERIFY(!view.messageLabel()->isVisible());
        QVERIFY(view.newButton()->isEnabled());

        manager->stop();
        QTRY_COMPARE(manager->state().phase, BackendManager::Phase::Idle);
        QTRY_COMPARE(view.messageLabel()->text(), BlockModelProfilesModel::noClientText);
        // Stopping takes away the client, not the rows loaded before.
        QCOMPARE(int(view.rows().size()), 1);
        QVERIFY(!view.newButton()->isEnabled());
        // A process may outlive the Idle phase for a moment, so each one gets up to 5 seconds to
        // end.
        for (qint64 pid : fixture.pids)
            QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
    }

    // Draws the list and the sheet into images and saves them for people to look at; the test
    // itself checks just that both could be drawn and stored.
    void screenshots()
    {
        Fixture f;
        QVERIFY(f.start({stored, QJsonObject{{"id", "p2"}, {"name", "Local fast"}, {"api", "openai"},
                                             {"model", "qwen-7b"}, {"base_url", "http://localhost:1234/v1"}}}));
        QVERIFY(f.showAndLoad());
        // Taken before the sheet opens, so the image shows the list by itself.
        const QImage list = f.view->grab().toImage();
        QVERIFY(!list.isNull());
        BlockModelProfileEditor *editor = f.openEditor(0);
        QVERIFY(editor);
        const QImage sheet = editor->grab().toImage();
        QVERIFY(!sheet.isNull());
        QVERIFY(Screenshots::save(list, QStringLiteral("block-model-profiles")));
        QVERIFY(Screenshots::save(sheet, QStringLiteral("block-model-profile-editor")));
        editor->reject();
    }
};

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestBlockModelProfilesView)
#include "tst_BlockModelProfilesView.moc"
