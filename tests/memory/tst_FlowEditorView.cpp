#include "memory/FlowClampedText.h"
#include "memory/FlowEditorModel.h"
#include "memory/FlowEditorView.h"
#include "memory/FlowVersionsModel.h"
#include "memory/FlowVersionsView.h"

#include "FlowTestSupport.h"

#include "ui/UIComponents.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QApplication>
#include <QTest>

using FlowTest::toolCalls;

// The Flow editor sheet on the offscreen platform: what a save sends, when it
// may start, what a failure keeps, and a restore in its history followed by a save.
class TestFlowEditorView : public QObject, private FlowTest::Fixture
{
    Q_OBJECT

    int done = 0;

    // Returns a shown sheet that deletes itself once it closes, so callers keep it in a QPointer.
    // A test that ends with the sheet still open has to delete it. The callback captures this and
    // counts finished saves in done.
    FlowEditorView *openEditor(const std::optional<JSONValue> &flow)
    {
        auto *editor = new FlowEditorView(context.make(), flow, [this] { ++done; });
        editor->show();
        return editor;
    }

    // Replaces the whole content of a field. A QLineEdit gets real key events over a full
    // selection, while a text editor is set in one go, so no key handling runs there. Anything
    // that is not a QLineEdit must be a QPlainTextEdit, since the static_cast does not check.
    static void type(QWidget *field, const QString &text)
    {
        if (auto *line = qobject_cast<QLineEdit *>(field)) {
            line->selectAll();
            QTest::keyClicks(line, text);
        } else {
            static_cast<QPlainTextEdit *>(field)->setPlainText(text);
        }
    }

    // Text that does not decode becomes a default JSONValue instead of failing the test here, so a
    // typing error in a row shows up later as a wrong field.
    static JSONValue parse(const QByteArray &json) { return JSONValue::decode(json).value_or(JSONValue()); }

private slots:
    void initTestCase() { FlowTest::prepareApplication(); }

    // Qt Test runs this after each test function and after each data row. Without the reset of
    // done, the second row of saveSends would count 2 where it expects 1.
    void cleanup()
    {
        resetFixture();
        done = 0;
    }

    // Each row gives the Flow the editor opens with, the label expected for its version, the note
    // to type and the complete arguments expected in save_flow. The other texts are the same in
    // all rows.
    void saveSends_data()
    {
        QTest::addColumn<QByteArray>("flow"); // empty: a new Flow
        QTest::addColumn<QString>("versionLabel"); // empty: no label and no History
        QTest::addColumn<QString>("note");
        QTest::addColumn<QJsonObject>("sent");

        // These are the texts typed in saveSends, with their outer spaces and the final line
        // break. Expecting them unchanged proves that the save does not trim, although blank text
        // is refused elsewhere.
        const QJsonObject texts{{QStringLiteral("name"), QStringLiteral("  Deploy ")},
                                {QStringLiteral("purpose"), QStringLiteral(" When shipping")},
                                {QStringLiteral("procedure"), QStringLiteral(" 1. Build\n2. Ship\n")},
                                {QStringLiteral("group_id"), QStringLiteral("research")},
                                {QStringLiteral("source"), QStringLiteral("human")}};
        // Builds the expected arguments of a row from a fresh copy of texts, so one row's keys
        // cannot leak into the next. A key given here would replace one of the same name.
        auto with = [texts](std::initializer_list<std::pair<const char *, QJsonValue>> extra) {
            QJsonObject object = texts;
            for (const auto &[key, value] : extra)
                object.insert(QString::fromLatin1(key), value);
            return object;
        };
        // A new Flow has neither flow_id nor expected_version in its save, and it starts out
        // enabled.
        QTest::newRow("new") << QByteArray() << QString() << QStringLiteral("A note")
                             << with({{"enabled", true}, {"note", QStringLiteral("A note")}});
        // Editing keeps a disabled Flow disabled: the false comes from the opened object, not from
        // a default.
        QTest::newRow("enabled false") << QByteArray(R"({"flow_id":"f-1","enabled":false,"version":4})") << "v4"
                                       << QStringLiteral("n")
                                       << with({{"enabled", false}, {"note", QStringLiteral("n")},
                                                {"flow_id", QStringLiteral("f-1")}, {"expected_version", 4}});
        // A missing enabled field counts as true, and the save then states it explicitly.
        QTest::newRow("enabled missing") << QByteArray(R"({"flow_id":"f-1","version":4})") << "v4" << QStringLiteral("n")
                                         << with({{"enabled", true}, {"note", QStringLiteral("n")},
                                                  {"flow_id", QStringLiteral("f-1")}, {"expected_version", 4}});
        // The version is written as 4.0 here, yet the label must read v4 and expected_version must
        // be the number 4.
        QTest::newRow("enabled true") << QByteArray(R"({"flow_id":"f-1","enabled":true,"version":4.0})") << "v4"
                                      << QStringLiteral("n")
                                      << with({{"enabled", true}, {"note", QStringLiteral("n")},
                                               {"flow_id", QStringLiteral("f-1")}, {"expected_version", 4}});
        // A version held as text is not converted. The label and the History button stay hidden
        // and expected_version is left out, but flow_id is still sent, so the save remains an edit
        // of f-1.
        QTest::newRow("no numeric version") << QByteArray(R"({"flow_id":"f-1","enabled":true,"version":"4"})")
                                            << QString() << QStringLiteral("n")
                                            << with({{"enabled", true}, {"note", QStringLiteral("n")},
                                                     {"flow_id", QStringLiteral("f-1")}});
        // QPlainTextEdit::toPlainText turns a no-break space into a plain space and U+2028 into a
        // line feed. This row fails if the note is read that way on its path to the save.
        QTest::newRow("no-break space and line separator kept")
            << QByteArray(R"({"flow_id":"f-1","version":1})") << "v1" << QStringLiteral("10\u00A0kg\u2028next")
            << with({{"enabled", true}, {"note", QStringLiteral("10\u00A0kg\u2028next")},
                     {"flow_id", QStringLiteral("f-1")}, {"expected_version", 1}});
        // A note of nothing but white space does not block the save and is neither dropped nor
        // shortened.
        QTest::newRow("blank note, spaces kept") << QByteArray(R"({"flow_id":"f-1","version":1})") << "v1"
                                                 << QStringLiteral("  \n ")
                                                 << with({{"enabled", true}, {"note", QStringLiteral("  \n ")},
                                                          {"flow_id", QStringLiteral("f-1")}, {"expected_version", 1}});
    }

    // Checks the sheet's labels before typing, then types over all four fields, saves and compares
    // the one call that arrives. An empty flow column stands for a new Flow and reaches the editor
    // as nullopt.
    void saveSends()
    {
        QFETCH(QByteArray, flow);
        QFETCH(QString, versionLabel);
        QFETCH(QString, note);
        QFETCH(QJsonObject, sent);
        FlowTest::ToolResponder responder;
        QVERIFY(responder.listen());
        context.client = responder.client();
        // The group has to be set before openEditor; it comes back as group_id in the sent
        // arguments.
        context.group = QStringLiteral("research");
        QPointer<FlowEditorView> editor = openEditor(flow.isEmpty() ? std::nullopt : std::optional(parse(flow)));
        QCOMPARE(editor->width(), FlowEditorView::sheetWidth);
        QCOMPARE(editor->titleLabel()->text(), flow.isEmpty() ? QStringLiteral("New Flow") : QStringLiteral("Edit Flow"));
        QCOMPARE(editor->saveButton()->text(),
                 flow.isEmpty() ? QStringLiteral("Create Flow") : QStringLiteral("Save New Version"));
        QCOMPARE(editor->versionLabel()->isVisible(), !versionLabel.isEmpty());
        QCOMPARE(editor->historyButton()->isVisible(), !versionLabel.isEmpty());
        if (!versionLabel.isEmpty())
            QCOMPARE(editor->versionLabel()->text(), versionLabel);

        type(editor->nameField(), QStringLiteral("  Deploy "));
        type(editor->purposeField(), QStringLiteral(" When shipping"));
        type(editor->procedureEditor(), QStringLiteral(" 1. Build\n2. Ship\n"));
        type(editor->noteEditor(), note);
        QVERIFY(editor->saveButton()->isEnabled());
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // The click returns before the reply is there. This wait runs the event loop until the
        // save has ended and the sheet is destroyed, so done and the recorded calls are read after
        // it.
        QTRY_VERIFY(!editor);
        QCOMPARE(done, 1);
        const auto calls = responder.calls(QStringLiteral("save_flow"));
        QCOMPARE(calls.size(), 1);
        // Comparing whole objects also catches a key too many, such as an expected_version sent
        // for a new Flow.
        QCOMPARE(calls.first().arguments, sent);
    }

    // Follows the save button from an empty sheet to a complete one, and shows that the Return key
    // obeys the same rule as the button.
    void saveNeedsNamePurposeAndProcedure()
    {
        FlowTest::ToolResponder responder;
        QVERIFY(responder.listen());
        context.client = responder.client();
        QPointer<FlowEditorView> editor = openEditor(std::nullopt);
        QVERIFY(!editor->saveButton()->isEnabled());
        type(editor->nameField(), QStringLiteral("Deploy"));
        type(editor->purposeField(), QStringLiteral("When shipping"));
        // White space alone does not count as a procedure, so the button stays off although all
        // three fields now hold characters.
        type(editor->procedureEditor(), QStringLiteral("  \n\t"));
        QVERIFY(!editor->saveButton()->isEnabled());
        QTest::keyClick(editor->purposeField(), Qt::Key_Return); // the default action, refused
        QCOMPARE(responder.calls().size(), 0);
        QVERIFY(editor->isVisible());
        type(editor->procedureEditor(), QStringLiteral("Ship it"));
        QVERIFY(editor->saveButton()->isEnabled());
        // With the three texts present, Return in a single-line field saves just as a click would.
        QTest::keyClick(editor->nameField(), Qt::Key_Return);
        QTRY_VERIFY(!editor);
        QCOMPARE(responder.calls(QStringLiteral("save_flow")).size(), 1);
    }

    // The multi-line fields are form fields: Tab moves on (Shift+Tab back)
    // and never lands in the text.
    void tabMovesBetweenTheFields()
    {
        QPointer<FlowEditorView> editor = openEditor(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // QApplication::focusWidget returns null while no window of the application is active, so
        // the focus checks below depend on the activation having arrived.
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        editor->procedureEditor()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(editor->procedureEditor(), QStringLiteral("Ship"));
        QTest::keyClick(editor->procedureEditor(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), editor->noteEditor());
        QTest::keyClicks(editor->noteEditor(), QStringLiteral("Careful"));
        // Qt reports Shift+Tab as Key_Backtab with the shift modifier, not as Key_Tab, so the test
        // has to send it in that form.
        QTest::keyClick(editor->noteEditor(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), editor->procedureEditor());
        // A tab character taken as input would show here as "Ship" followed by a tab, even if the
        // focus had moved correctly.
        QCOMPARE(editor->procedureEditor()->toPlainText(), QStringLiteral("Ship"));
        QCOMPARE(editor->noteEditor()->toPlainText(), QStringLiteral("Careful"));
        delete editor;
    }

    // This test sets no client in the context. The three fields are filled so that the click gets
    // past the blank check; the model must then not enter its working state, which would keep the
    // sheet from closing.
    void withoutClientSaveDoesNothing()
    {
        QPointer<FlowEditorView> editor = openEditor(std::nullopt);
        type(editor->nameField(), QStringLiteral("a"));
        type(editor->purposeField(), QStringLiteral("b"));
        type(editor->procedureEditor(), QStringLiteral("c"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QVERIFY(!editor->model()->working());
        QVERIFY(editor->isVisible());
        QCOMPARE(done, 0);
        delete editor;
    }

    // A save from an outdated copy is refused by the stand-in: the banner shows
    // why, everything typed stays, and the next attempt sends the same version.
    void failedSaveKeepsEverything()
    {
        QVERIFY(startBackend());
        const QString id = FlowTest::saveFlow(*backend, QStringLiteral("Deploy"));
        const JSONValue opened = FlowTest::toJSONValue(FlowTest::flowObject(*backend, id));
        FlowTest::saveFlow(*backend, QStringLiteral("Deploy, newer"), true, id);
        QPointer<FlowEditorView> editor = openEditor(opened);
        type(editor->nameField(), QStringLiteral("Deploy, mine"));
        type(editor->noteEditor(), QStringLiteral("typed"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(editor->errorBanner()->isVisible());
        QVERIFY2(editor->errorBanner()->message().contains(QStringLiteral("version 2")),
                 qPrintable(editor->errorBanner()->message()));
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Deploy, mine"));
        QCOMPARE(editor->noteEditor()->toPlainText(), QStringLiteral("typed"));
        QCOMPARE(editor->versionLabel()->text(), QStringLiteral("v1"));
        QVERIFY(editor->saveButton()->isEnabled());
        QVERIFY(editor->cancelButton()->isEnabled());
        QCOMPARE(done, 0);

        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // The log also holds the two saves that prepared the Flow. The editor's attempts are
        // therefore numbers three and four, at index 2 and 3.
        QTRY_COMPARE(toolCalls(*backend, QStringLiteral("save_flow")).size(), 4);
        const auto saves = toolCalls(*backend, QStringLiteral("save_flow"));
        QCOMPARE(saves.at(2).arguments.value(QStringLiteral("expected_version")), QJsonValue(1));
        // Equal arguments show that the refusal changed neither the typed texts nor the expected
        // version 1. A retry that took over version 2 would overwrite the newer save unseen.
        QCOMPARE(saves.at(3).arguments, saves.at(2).arguments);
        // The second attempt has been logged but its reply may still be on the way, so the test
        // lets the model finish before it deletes the sheet.
        QTRY_VERIFY(!editor->model()->working());
        delete editor;
    }

    // Holds the reply back so that the state during a save can be observed, then lets the save
    // finish normally.
    void buttonsAreOffWhileSaving()
    {
        QVERIFY(startBackend());
        QPointer<FlowEditorView> editor = openEditor(std::nullopt);
        type(editor->nameField(), QStringLiteral("Deploy"));
        type(editor->purposeField(), QStringLiteral("When shipping"));
        type(editor->procedureEditor(), QStringLiteral("Ship"));
        // The delay is set after the fields are filled and right before the click, so that it
        // applies to the save request.
        QVERIFY(backend->setFaults({StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/tool"), 0.8, 1)}));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // No event loop runs between the click and these checks, so the model must start working
        // and switch the buttons off within the click itself.
        QVERIFY(editor->model()->working());
        QVERIFY(!editor->saveButton()->isEnabled());
        QVERIFY(!editor->cancelButton()->isEnabled());
        QTest::keyClick(editor->nameField(), Qt::Key_Escape); // the sheet stays while it saves
        // Closing the window is a different path from Escape and has to be refused as well;
        // otherwise the sheet would be gone before the outcome of the save is known.
        editor->close();
        QVERIFY(editor->isVisible());
        // The delayed reply gets more time than the five seconds the plain QTRY macros allow.
        QTRY_VERIFY_WITH_TIMEOUT(!editor, 10000);
        QCOMPARE(done, 1);
    }

    // Cancel destroys the sheet like a save does, but done stays 0 and the text already typed is
    // sent nowhere.
    void cancelClosesWithoutSaving()
    {
        QVERIFY(startBackend());
        QPointer<FlowEditorView> editor = openEditor(std::nullopt);
        type(editor->nameField(), QStringLiteral("Deploy"));
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor);
        QCOMPARE(done, 0);
        QCOMPARE(toolCalls(*backend, QStringLiteral("save_flow")).size(), 0);
    }

    // After a restore in the history the editor holds the restored Flow, so
    // the stand-in accepts its next save.
    void restoreInHistoryThenSave()
    {
        QVERIFY(startBackend());
        const QString id = FlowTest::saveFlow(*backend, QStringLiteral("One"), true, {}, QStringLiteral("first"));
        FlowTest::saveFlow(*backend, QStringLiteral("Two"), true, id, QStringLiteral("second"));
        // The newest version is saved as disabled while the first was enabled. This lets the end
        // of the test tell whether a restore brings back the old enabled value or leaves the
        // present one.
        FlowTest::saveFlow(*backend, QStringLiteral("Three"), false, id, QStringLiteral("third"));
        QPointer<FlowEditorView> editor = openEditor(FlowTest::toJSONValue(FlowTest::flowObject(*backend, id)));
        QCOMPARE(editor->versionLabel()->text(), QStringLiteral("v3"));
        QTest::mouseClick(editor->historyButton(), Qt::LeftButton);
        // The history is a sheet of its own that is destroyed by its Done button while the editor
        // stays, hence a second QPointer.
        QPointer<FlowVersionsView> history = editor->historyView();
        QVERIFY(history);
        QTRY_COMPARE(history->rows().size(), 3);
        // Rows can be present before their buttons are usable, and a click on a disabled button
        // would do nothing, so the test waits for both.
        QTRY_VERIFY(history->rows().last().restore->isEnabled());
        QCOMPARE(history->rows().last().version->text(), QStringLiteral("v1"));
        QTest::mouseClick(history->rows().last().restore, Qt::LeftButton);
        // rows() is asked again at each try, because the restore brings the list in anew. Version
        // 1 is the last row and must now carry the tag.
        QTRY_VERIFY(history->rows().last().currentTag != nullptr);
        // The editor follows the restore while the history is still open: label, name and
        // procedure change from the third version to the first.
        QTRY_COMPARE(editor->versionLabel()->text(), QStringLiteral("v1"));
        QCOMPARE(editor->nameField()->text(), QStringLiteral("One"));
        QCOMPARE(editor->procedureEditor()->toPlainText(), QStringLiteral("first"));
        QTest::mouseClick(history->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!history);

        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor);
        QCOMPARE(done, 1);
        const auto saves = toolCalls(*backend, QStringLiteral("save_flow"));
        // The save expects version 1, the restored one, not the 3 the editor was opened with.
        QCOMPARE(saves.last().arguments.value(QStringLiteral("expected_version")), QJsonValue(1));
        QCOMPARE(saves.last().arguments.value(QStringLiteral("enabled")), QJsonValue(false)); // kept as it was
        const QJsonObject saved = FlowTest::flowObject(*backend, id);
        // Numbers go on from the highest version, not from the restored one: after versions 1 to
        // 3, a save based on version 1 becomes 4, not 2.
        QCOMPARE(saved.value(QStringLiteral("version")), QJsonValue(4));
        QCOMPARE(saved.value(QStringLiteral("name")), QJsonValue(QStringLiteral("One")));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it for the
// Q_OBJECT parts to link.
QTEST_MAIN(TestFlowEditorView)
#include "tst_FlowEditorView.moc"
