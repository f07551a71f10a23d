#include "blocks/BlockEditorForm.h"
#include "blocks/BlockEditorView.h"
#include "client/JSONValue.h"
#include "ui/UIComponents.h"

#include "BlocksStandIn.h"

#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

// Lets an optional record travel through the test tables, which store their cells as meta types.
// The macro has to stand at global scope and ahead of the first addColumn() or QFETCH with this
// type.
Q_DECLARE_METATYPE(std::optional<JSONValue>)

namespace {

JSONValue json(const char *text)
{
    return JSONValue::decode(QByteArray(text)).value();
}

// Returns the optional itself because a table cell must have exactly the type of its column; a
// bare JSONValue would not match.
std::optional<JSONValue> record(const char *text)
{
    return json(text);
}

// Writes each option as "text=value", so one string list checks labels, values and order together.
// An option with an empty value ends in "=", as in "Profile=".
QStringList optionTexts(const QList<BlockEditorForm::ProfileOption> &options)
{
    QStringList texts;
    for (const auto &option : options)
        texts.append(option.text + QLatin1Char('=') + option.value);
    return texts;
}

// Uses the same "text=value" form as optionTexts(), read from the combo box's item text and user
// data, so both the form and the widget can be compared with the same kind of literal.
QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i) + QLatin1Char('=') + combo->itemData(i).toString());
    return texts;
}

// Anchored at both ends, so the whole id must be "block-" and twelve lower-case hex digits; a
// longer id that merely contains such a part does not match.
const QRegularExpression generatedPattern(QRegularExpression::anchoredPattern(QStringLiteral("block-[0-9a-f]{12}")));

} // namespace

// The Block editor: the values a record opens with, the profile options, the
// two tool calls a save sends, and the sheet against the stand-in backend.
class TestBlockEditor : public QObject
{
    Q_OBJECT

    BlocksStandIn standIn;

    // A sheet on the stand-in's client (none: the backend is not running).
    std::unique_ptr<BlockEditorView> sheet(std::optional<JSONValue> block, std::function<void(const QString &)> onDone,
                                           bool withClient = true)
    {
        // The client is fixed when the sheet is made, and the provider below hands out copies of
        // it. With withClient false the provider returns an empty optional each time, which is how
        // a test plays a backend that is not running.
        std::optional<APIClient> client;
        if (withClient)
            client = standIn.client();
        // An empty onDone is passed only by tests in which no save goes through. The caller owns
        // the returned view, so the sheet goes away at the end of the test.
        auto view = std::make_unique<BlockEditorView>(std::move(block), QStringLiteral("main"),
                                                      [client] { return client; }, std::move(onDone));
        view->show();
        return view;
    }

private slots:
    void initTestCase()
    {
        // The group "main" is the one sheet() opens on, so its Block "root" is what a new Block
        // with the same id collides with. The second profile has no name, to bring out the
        // fallback label in the picker.
        QVERIFY2(standIn.start(QJsonObject{
                     {"block_model_profiles",
                      QJsonArray{QJsonObject{{"id", "quick"}, {"name", "Quick"}}, QJsonObject{{"id", "nameless"}}}},
                     {"blocks", QJsonObject{{"main", QJsonArray{BlocksStandIn::block("root", "Root")}}}}}),
                 qPrintable(standIn.backend->errorString()));
    }

    void cleanupTestCase() { standIn.backend.reset(); }

    // ---- the form, without a window ----

    void initialValues_data()
    {
        QTest::addColumn<std::optional<JSONValue>>("block");
        QTest::addColumn<QStringList>("texts");   // scope, summary, profile, status, blockID
        // The parent is a list so that no parent (an empty list) can be told from a parent that is
        // an empty string (a list of one).
        QTest::addColumn<QStringList>("parent");
        QTest::addColumn<QStringList>("lists");   // dependencies | knowledge | flows | scripts, joined by ","

        QTest::newRow("new Block") << std::optional<JSONValue>() << QStringList{"", "", "", "planned", ""}
                                   << QStringList{} << QStringList{"", "", "", ""};
        // Elements that are not strings are dropped one by one: ["d1",2,null,"d2"] leaves d1 and
        // d2, and the object in flow_ids goes while "f2" stays. A plain string in place of an
        // array, as in script_ids, gives an empty list.
        QTest::newRow("full record")
            << record(R"({"block_id":"b1","scope":"S","summary":"Y","block_model_profile_id":"p","status":"active",
                         "parent_block_id":"root","dependency_block_ids":["d1",2,null,"d2"],"knowledge_ids":["k"],
                         "flow_ids":[{"id":"f"},"f2"],"script_ids":"s"})")
            << QStringList{"S", "Y", "p", "active", "b1"} << QStringList{"root"}
            << QStringList{"d1,d2", "k", "f2", ""};
        // A value of the wrong type gets the same result as a missing key, so the status 3 falls
        // back to "planned" and the null parent gives no element.
        QTest::newRow("wrong types count as absent")
            << record(R"({"block_id":7,"scope":["x"],"summary":null,"status":3,"parent_block_id":null})")
            << QStringList{"", "", "", "planned", ""} << QStringList{} << QStringList{"", "", "", ""};
        QTest::newRow("an empty parent is still one element")
            << record(R"({"block_id":"b","parent_block_id":"","status":"review"})")
            << QStringList{"", "", "", "review", "b"} << QStringList{""} << QStringList{"", "", "", ""};
    }

    void initialValues()
    {
        QFETCH(std::optional<JSONValue>, block);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, parent);
        QFETCH(QStringList, lists);
        const BlockEditorForm form = BlockEditorForm::fromRecord(block);
        QCOMPARE((QStringList{form.scope, form.summary, form.blockModelProfileID, form.status, form.blockID}), texts);
        QCOMPARE(form.parentID, parent);
        QCOMPARE((QStringList{form.dependencies.join(','), form.knowledgeIDs.join(','), form.flowIDs.join(','),
                              form.scriptIDs.join(',')}),
                 lists);
    }

    void saveArguments_data()
    {
        QTest::addColumn<std::optional<JSONValue>>("block");
        QTest::addColumn<QString>("typedID");
        QTest::addColumn<QStringList>("parent");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("sentID"); // "generated" for a generated one
        QTest::addColumn<bool>("sendsParent");
        QTest::addColumn<bool>("sendsStatus");

        QTest::newRow("new, no id typed") << std::optional<JSONValue>() << "" << QStringList{} << "create_block"
                                          << "generated" << false << false;
        // Whitespace alone is treated like an empty field, so an id is generated instead of a
        // blank one being sent.
        QTest::newRow("new, blank id") << std::optional<JSONValue>() << " \n\t" << QStringList{} << "create_block"
                                       << "generated" << false << false;
        // The id is trimmed at both ends before it is sent. A new Block sends a parent only when
        // one was chosen, and sends no status in these cases.
        QTest::newRow("new, id typed with spaces and a line feed")
            << std::optional<JSONValue>() << "  onboarding-flow\n" << QStringList{"root"} << "create_block"
            << "onboarding-flow" << true << false;
        // An edit keeps the record's own id whatever the id field holds, and sends the parent even
        // when there is none. The status "odd" goes back as it came, so saving does not alter a
        // status the editor does not know.
        QTest::newRow("edit without parent") << record(R"({"block_id":"b1","status":"odd"})") << "ignored"
                                             << QStringList{} << "update_block" << "b1" << true << true;
        QTest::newRow("edit with parent") << record(R"({"block_id":"b1"})") << "" << QStringList{"root"}
                                          << "update_block" << "b1" << true << true;
        // What decides between creating and updating is a string id, not the presence of a record.
        // With the number 5 as its id the record is saved as a new Block, and its status is left
        // out.
        QTest::newRow("record without a string id creates")
            << record(R"({"block_id":5,"status":"active"})") << "" << QStringList{} << "create_block" << "generated"
            << false << false;
    }

    void saveArguments()
    {
        QFETCH(std::optional<JSONValue>, block);
        QFETCH(QString, typedID);
        QFETCH(QStringList, parent);
        QFETCH(QString, tool);
        QFETCH(QString, sentID);
        QFETCH(bool, sendsParent);
        QFETCH(bool, sendsStatus);

        BlockEditorForm form = BlockEditorForm::fromRecord(block);
        // Set after fromRecord(), so that in the edit cases the typed id competes with the one in
        // the record.
        form.blockID = typedID;
        // Unlike the id, scope and summary must arrive with their outer whitespace, as the
        // comparisons below use the untrimmed form values.
        form.scope = QStringLiteral("  Scope kept as typed \n");
        form.summary = QStringLiteral(" summary ");
        form.parentID = parent;
        form.dependencies = {QStringLiteral("d1"), QStringLiteral("d2")};
        const BlockEditorForm::SaveCall call = form.saveCall(block, QStringLiteral("my stack"));
        QCOMPARE(call.tool, tool);
        const QString id = call.arguments.value(QStringLiteral("block_id")).string().value_or(QString());
        if (sentID == QLatin1String("generated"))
            QVERIFY2(generatedPattern.match(id).hasMatch(), qPrintable(id));
        else
            QCOMPARE(id, sentID);
        // The id reported as saved has to be the one sent. For a generated id this is the caller's
        // way to learn it.
        QCOMPARE(call.savedID, id);
        QCOMPARE(call.arguments.value(QStringLiteral("group_id")), JSONValue(QStringLiteral("my stack")));
        QCOMPARE(call.arguments.value(QStringLiteral("scope")), JSONValue(form.scope));
        QCOMPARE(call.arguments.value(QStringLiteral("summary")), JSONValue(form.summary));
        QCOMPARE(call.arguments.value(QStringLiteral("dependency_block_ids")),
                 JSONValue(JSONValue::Array{QStringLiteral("d1"), QStringLiteral("d2")}));
        // No row sets any knowledge ids, and the key is still sent as an empty array.
        QCOMPARE(call.arguments.value(QStringLiteral("knowledge_ids")), JSONValue(JSONValue::Array{}));
        QCOMPARE(call.arguments.contains(QStringLiteral("parent_block_id")), sendsParent);
        // An edit without a parent sends an empty string, so the key is present with nothing in
        // it. A new Block without a parent leaves the key out.
        if (sendsParent)
            QCOMPARE(call.arguments.value(QStringLiteral("parent_block_id")),
                     JSONValue(parent.isEmpty() ? QString() : parent.first()));
        QCOMPARE(call.arguments.contains(QStringLiteral("status")), sendsStatus);
        if (sendsStatus)
            QCOMPARE(call.arguments.value(QStringLiteral("status")), JSONValue(form.status));
    }

    void generatedIDIsNewAtEverySave()
    {
        // The form is const, so a generated id cannot be kept in it between saves; each call has
        // to make its own.
        const BlockEditorForm form;
        const QString first = form.saveCall(std::nullopt, QStringLiteral("main")).savedID;
        const QString second = form.saveCall(std::nullopt, QStringLiteral("main")).savedID;
        QVERIFY(generatedPattern.match(first).hasMatch());
        QVERIFY(first != second);
    }

    void profileOptions_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("options");

        // Each entry tests one rule. The entry whose is_default is true is hidden, but "yes" is a
        // string and does not hide "other". A missing name becomes "Profile", a missing id becomes
        // an empty value, and the entry that is no object gets both fallbacks.
        const QByteArray listed = R"({"profiles":[{"id":"default","name":"Built in","is_default":true},
            {"id":"quick","name":"Quick"},{"id":"nameless"},{"name":"No id"},{"id":"other","is_default":"yes"},
            "not an object"]})";
        const QStringList listedOptions{"Quick=quick", "Profile=nameless", "No id=", "Profile=other",
                                        "Profile="};
        QTest::newRow("default chosen") << "" << listed << (QStringList{"Default \u2014 Chat model="} + listedOptions);
        QTest::newRow("a listed profile") << "quick" << listed
                                          << (QStringList{"Default \u2014 Chat model="} + listedOptions);
        // A chosen profile that is not offered gets an entry of its own, directly after the
        // default, so the saved choice stays visible and selectable.
        QTest::newRow("a profile the list lacks")
            << "gone" << listed
            << (QStringList{"Default \u2014 Chat model=", "Saved profile (gone)=gone"} + listedOptions);
        // The hidden entry is taken out before the chosen id is looked up. "default" is therefore
        // not found, although the reply contains it, and appears as a saved profile.
        QTest::newRow("the hidden default's id counts as not listed")
            << "default" << listed
            << (QStringList{"Default \u2014 Chat model=", "Saved profile (default)=default"} + listedOptions);
        // An object where the array should be offers no profiles, which leaves the default and the
        // saved choice.
        QTest::newRow("no profiles array") << "p" << QByteArray(R"({"profiles":{}})")
                                           << QStringList{"Default \u2014 Chat model=", "Saved profile (p)=p"};
    }

    void profileOptions()
    {
        QFETCH(QString, chosen);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, options);
        // Runs in two steps as the data needs: offeredProfiles() takes the usable entries from the
        // reply, then profileOptions() puts the default and, if needed, the saved profile in
        // front.
        const JSONValue::Array offered = BlockEditorForm::offeredProfiles(JSONValue::decode(reply).value());
        QCOMPARE(optionTexts(BlockEditorForm::profileOptions(chosen, offered)), options);
    }

    void canSave_data()
    {
        QTest::addColumn<bool>("working");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << false << "" << false;
        QTest::newRow("blank") << false << " \n\t " << false;
        QTest::newRow("text") << false << " x " << true;
        // A save in progress blocks another one even though the scope is good.
        QTest::newRow("working") << true << "x" << false;
    }

    void canSave()
    {
        QFETCH(bool, working);
        QFETCH(QString, scope);
        QFETCH(bool, enabled);
        QCOMPARE(BlockEditorForm::canSave(working, scope), enabled);
    }

    // ---- the sheet against the stand-in ----

    void newBlockIsCreatedWithWhatWasTyped()
    {
        QStringList done;
        auto view = sheet(std::nullopt, [&done](const QString &id) { done.append(id); });
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("New Block"));
        QVERIFY(view->statusButtons().isEmpty());
        // isHidden() tells whether the chip itself was hidden, independent of whether its window
        // is on the screen.
        QVERIFY(view->idChip()->isHidden());
        QVERIFY(!view->saveButton()->isEnabled());
        QCOMPARE(view->saveButton()->text(), QStringLiteral("Create Block"));

        // The leading space is there on purpose: chip and link pickers follow the raw text while
        // typing, and the trimming shows only in the id that is saved.
        QTest::keyClicks(view->blockIDField(), QStringLiteral(" typed-id"));
        QVERIFY(!view->idChip()->isHidden());
        QCOMPARE(view->idChip()->accessibleName(), QStringLiteral(" typed-id"));
        for (BlockLinkPicker *picker : view->linkPickers())
            QCOMPARE(picker->blockID(), QStringLiteral(" typed-id"));
        // These three spaces stay in the editor and the next keys are added after them, which is
        // why the scope sent below starts with three spaces.
        QTest::keyClicks(view->scopeEditor(), QStringLiteral("   "));
        QVERIFY2(!view->saveButton()->isEnabled(), "a blank scope cannot be saved");
        QTest::keyClicks(view->scopeEditor(), QStringLiteral("Plan the launch "));
        QVERIFY(view->saveButton()->isEnabled());

        QSignalSpy finished(view.get(), &QDialog::finished);
        standIn.backend->clearRequests();
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        // Checked before the event loop runs again, so the reply cannot have been handled yet:
        // Cancel is off while the save is under way.
        QVERIFY(!view->cancelButton()->isEnabled());
        QVERIFY(finished.wait(10000));
        // The callback gets the trimmed id, the same one that create_block received.
        QCOMPARE(done, QStringList{QStringLiteral("typed-id")});
        const QList<QJsonObject> sent = standIn.toolArguments(QStringLiteral("create_block"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("block_id").toString(), QStringLiteral("typed-id"));
        QCOMPARE(sent.first().value("scope").toString(), QStringLiteral("   Plan the launch "));
        QVERIFY(!sent.first().contains("status"));
        QVERIFY(!sent.first().contains("parent_block_id"));
    }

    void failedSaveKeepsInputsAndSucceedsLater()
    {
        QStringList done;
        auto view = sheet(std::nullopt, [&done](const QString &id) { done.append(id); });
        // The seed already has a Block with this id, so the backend refuses the call.
        QTest::keyClicks(view->blockIDField(), QStringLiteral("root")); // taken
        QTest::keyClicks(view->scopeEditor(), QStringLiteral("Again"));
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(view->message().has_value());
        QVERIFY2(view->message()->contains(QStringLiteral("already exists")), qPrintable(*view->message()));
        QVERIFY(view->isVisible());
        QVERIFY(!view->messageLabel()->isHidden());
        QCOMPARE(view->messageLabel()->text(), *view->message());
        QCOMPARE(view->blockIDField()->text(), QStringLiteral("root"));
        QCOMPARE(view->scopeEditor()->toPlainText(), QStringLiteral("Again"));
        // The save is over once the message is there, so the button works again and the same sheet
        // can be used for another try.
        QVERIFY(view->saveButton()->isEnabled());
        QVERIFY(done.isEmpty());

        view->blockIDField()->setText(QStringLiteral("second-try"));
        QSignalSpy finished(view.get(), &QDialog::finished);
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        // The list holds one id, so the refused attempt did not reach the callback.
        QCOMPARE(done, QStringList{QStringLiteral("second-try")});
    }

    void editingSendsStatusAndAnEmptyParent()
    {
        // Three values the editor cannot offer: a status outside its six options, a knowledge id
        // that is a number, and a profile the backend does not have. Status and profile must
        // survive the save, while the number is dropped.
        const JSONValue edited = json(R"({"block_id":"root","scope":"Root","status":"review",
                                          "knowledge_ids":["k1",3],"block_model_profile_id":"gone"})");
        QStringList done;
        auto view = sheet(edited, [&done](const QString &id) { done.append(id); });
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Edit Block"));
        // An existing Block cannot be renamed here, so there is no id field at all.
        QVERIFY(view->blockIDField() == nullptr);
        QCOMPARE(view->saveButton()->text(), QStringLiteral("Save Block"));
        QCOMPARE(view->statusButtons().size(), 6);
        for (QAbstractButton *option : view->statusButtons())
            QVERIFY2(option->accessibleDescription().isEmpty(), "an unknown status selects no option");
        // The profiles arrive after the sheet is shown, so this waits for them. The saved profile
        // keeps its place between the default and the listed ones.
        QTRY_COMPARE(comboTexts(view->profilePicker()),
                     (QStringList{"Default \u2014 Chat model=", "Saved profile (gone)=gone", "Quick=quick",
                                  "Profile=nameless"}));
        // Index 1 is the saved profile's entry: filling in the list must not move the choice to
        // the default at index 0.
        QCOMPARE(view->profilePicker()->currentIndex(), 1);

        standIn.backend->clearRequests();
        QSignalSpy finished(view.get(), &QDialog::finished);
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(done, QStringList{QStringLiteral("root")});
        QList<QJsonObject> sent = standIn.toolArguments(QStringLiteral("update_block"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("status").toString(), QStringLiteral("review"));
        QCOMPARE(sent.first().value("parent_block_id").toString(), QString());
        QCOMPARE(sent.first().value("knowledge_ids").toArray(), QJsonArray{"k1"});
        QCOMPARE(sent.first().value("block_model_profile_id").toString(), QStringLiteral("gone"));

        // Picking a status and the default model.
        auto again = sheet(edited, {});
        // Four entries mean the load is done: the default, the saved profile and the two from the
        // seed. Acting earlier could have the list refilled underneath the test.
        QTRY_COMPARE(again->profilePicker()->count(), 4);
        QTest::mouseClick(again->statusButtons().at(2), Qt::LeftButton);
        QCOMPARE(again->form().status, QStringLiteral("completed"));
        QCOMPARE(again->statusButtons().at(2)->accessibleDescription(), QStringLiteral("Selected"));
        again->profilePicker()->setCurrentIndex(0);
        // Setting the index from code does not emit activated(), which QComboBox keeps for a
        // choice by the user, so the test emits it itself.
        emit again->profilePicker()->activated(0);
        QCOMPARE(again->form().blockModelProfileID, QString());
        QCOMPARE(comboTexts(again->profilePicker()).first(), QStringLiteral("Default \u2014 Chat model="));
    }

    void withoutBackendProfilesWaitForTheNextOpening()
    {
        auto view = sheet(json(R"({"block_id":"b","scope":"S","block_model_profile_id":"gone"})"), {}, false);
        // Read straight after opening, without waiting: with no client there is no request whose
        // answer could come later.
        QCOMPARE(view->profileLoadError(), std::optional<QString>(BlockEditorView::noBackendMessage));
        QVERIFY(!view->profileErrorLabel()->isHidden());
        QCOMPARE(view->profileErrorLabel()->text(), QStringLiteral("Start the backend to load profiles."));
        QCOMPARE(comboTexts(view->profilePicker()),
                 (QStringList{"Default \u2014 Chat model=", "Saved profile (gone)=gone"}));
        // Hiding and showing again is the same opening: nothing is asked again.
        view->hide();
        view->show();
        // The count stays at the default and the saved profile, so showing the sheet again neither
        // adds entries nor doubles them.
        QCOMPARE(view->profilePicker()->count(), 2);

        // Saving without a backend does nothing at all.
        standIn.backend->clearRequests();
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        // No client means no save is started, so there is neither a working state nor a message,
        // and the sheet stays open with its values.
        QVERIFY(!view->working());
        QVERIFY(!view->message());
        QVERIFY(view->isVisible());
    }

    void profileLoadFailureIsShownUnderThePicker()
    {
        // Set before the sheet is opened, as opening it is what starts the profile request.
        QVERIFY(standIn.backend->setFaults(
            {StandInBackend::failureFault("GET", "/block-model-profiles", 500, "Profiles unavailable", 1)}));
        auto view = sheet(std::nullopt, {});
        QTRY_COMPARE(view->profileLoadError(), std::optional<QString>(QStringLiteral("Profiles unavailable")));
        // The default is still offered after a failed load, so a new Block can be saved without a
        // profile.
        QCOMPARE(view->profilePicker()->count(), 1);
        // The backend is shared, so the failure is removed here to keep it from reaching the tests
        // that follow.
        QVERIFY(standIn.backend->clearFaults());
    }

    void escapeClosesWithoutSaving()
    {
        bool called = false;
        auto view = sheet(std::nullopt, [&called](const QString &) { called = true; });
        QTest::keyClicks(view->scopeEditor(), QStringLiteral("Draft"));
        // Cleared after the typing and before Escape, so that a create_block found below could
        // only come from closing the sheet.
        standIn.backend->clearRequests();
        QSignalSpy finished(view.get(), &QDialog::finished);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!called);
        QCOMPARE(standIn.toolArguments(QStringLiteral("create_block")).size(), 0);
    }

    void screenshot()
    {
        auto view = sheet(json(R"({"block_id":"launch-plan","scope":"Plan the launch\nwith details",
                                   "summary":"Budget agreed; venue open.","status":"active",
                                   "parent_block_id":"root","block_model_profile_id":"quick"})"),
                          {});
        // Three entries, not four: "quick" is in the seed, so no saved-profile entry is added.
        // Waiting for them puts the loaded picker into the picture.
        QTRY_COMPARE(view->profilePicker()->count(), 3);
        QVERIFY(Screenshots::save(view.get(), QStringLiteral("vantrel-block-editor")));
    }
};

QTEST_MAIN(TestBlockEditor)
#include "tst_BlockEditor.moc"
