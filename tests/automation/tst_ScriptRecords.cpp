/*
 * Feeds small JSON records to ScriptRow, ScriptEditorState and ScriptRunSheet and compares the
 * texts, numbers and flags they derive. The table tests come in pairs: a slot ending in _data adds
 * named rows, then Qt Test runs its partner once for each row, and QTEST compares a result with
 * the column it names. JSON written in the tables goes through decode() first, so a row describes
 * the record as the backend would send it. The editor test is different: it builds real widgets on
 * a model and changes their fields step by step, so its checks depend on the order of the
 * statements before them.
 */
#include "automation/ScriptEditorState.h"
#include "automation/ScriptEditorView.h"
#include "automation/ScriptRow.h"
#include "automation/ScriptSheets.h"
#include "automation/ScriptsModel.h"
#include "client/AppSettings.h"
#include "ui/UIComponents.h"

#include "client/SettingsTestStore.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

namespace {

// Parses a JSON literal of the test. A literal that does not parse ends in qFatal, which aborts
// the whole program instead of failing one row, so the dereference at the end is reached only with
// a value.
JSONValue decode(const char *json)
{
    const auto value = JSONValue::decode(QByteArray(json));
    if (!value)
        qFatal("bad test JSON: %s", json);
    return *value;
}

} // namespace

// How the Scripts screen reads its records: row defaults, the editor's fields
// and its primary button, the placeholder count of a run command and the
// result sheet's texts.
class TestScriptRecords : public QObject
{
    Q_OBJECT

private slots:
    // The column names have to match the strings given to QFETCH and QTEST in rowDefaults(), and
    // each row must stream its values in column order. The time-out column is text because the row
    // supplies it already formatted, with its "s".
    void rowDefaults_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("runCommand");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<bool>("enabled");

        const QString defaultCommand = QStringLiteral("python3 {script_path}");
        // Qt Test stores a plain character literal as a QString, which fits the text columns; the
        // record needs the explicit QByteArray because its column has that type.
        QTest::newRow("empty object") << QByteArray("{}") << "Untitled Script" << "—" << defaultCommand << "30s" << true;
        QTest::newRow("not an object") << QByteArray("[1]") << "Untitled Script" << "—" << defaultCommand << "30s"
                                       << true;
        // An empty string counts as given for the name and the run command, so both stay empty.
        // The description is the exception: empty shows the same dash as missing.
        QTest::newRow("empty strings") << QByteArray(R"({"name": "", "description": "", "run_command": ""})") << ""
                                       << "—" << "" << "30s" << true;
        // The fraction is cut off, not rounded: 12.9 shows as "12s".
        QTest::newRow("whole record")
            << QByteArray(R"({"name": "Backup", "description": "Copies", "run_command": "bash {script_path}",
                              "timeout": 12.9, "enabled": false})")
            << "Backup" << "Copies" << "bash {script_path}" << "12s" << false;
        // A member of the wrong kind is treated as missing. The string "60" is not parsed as a
        // number, so the time-out is the default 30, and the string "no" does not disable the
        // Script.
        QTest::newRow("other kinds") << QByteArray(R"({"name": 5, "description": null, "run_command": ["x"],
                                                         "timeout": "60", "enabled": "no"})")
                                     << "Untitled Script" << "—" << defaultCommand << "30s" << true;
        // The number 0 is not read as false; among these records only a JSON false disables the
        // row.
        QTest::newRow("enabled as a number") << QByteArray(R"({"enabled": 0})") << "Untitled Script" << "—"
                                             << defaultCommand << "30s" << true;
        // Truncation goes towards zero, so -4.7 gives -4 and not -5. The row does not clamp the
        // value, unlike the editor, which raises negative time-outs to 1.
        QTest::newRow("negative and huge timeouts") << QByteArray(R"({"timeout": -4.7})") << "Untitled Script" << "—"
                                                    << defaultCommand << "-4s" << true;
        // 1e30 does not fit a signed 64-bit integer, and converting it directly would be undefined
        // in C++. The expected text is the largest such integer, so the value has to saturate.
        QTest::newRow("timeout beyond 64 bits") << QByteArray(R"({"timeout": 1e30})") << "Untitled Script" << "—"
                                                << defaultCommand << "9223372036854775807s" << true;
    }

    void rowDefaults()
    {
        QFETCH(QByteArray, record);
        const ScriptRow row = ScriptRow::fromRecord(decode(record.constData()));
        QTEST(row.name(), "name");
        QTEST(row.description(), "description");
        QTEST(row.runCommand(), "runCommand");
        QTEST(row.timeoutText(), "timeout");
        QTEST(row.isEnabled(), "enabled");
    }

    // Only a non-empty string names the Script; otherwise the row has an id of
    // its own, new on every reading, and offers nothing.
    void rowIdentity()
    {
        const ScriptRow named = ScriptRow::fromRecord(decode(R"({"script_id": "s-1"})"));
        QCOMPARE(named.id, QStringLiteral("s-1"));
        QVERIFY(named.hasScriptID());
        for (const char *json : {"{}", R"({"script_id": ""})", R"({"script_id": 7})", "null"}) {
            // The same JSON is read twice to show that the substitute id is generated per reading
            // and not derived from the record's content.
            const ScriptRow first = ScriptRow::fromRecord(decode(json));
            const ScriptRow second = ScriptRow::fromRecord(decode(json));
            QVERIFY2(!first.hasScriptID(), json);
            QVERIFY2(!first.id.isEmpty() && first.id != second.id, json);
            QCOMPARE(first.id, first.id.toUpper());
        }
        // A row whose record is swapped for one with another id does not claim it.
        ScriptRow swapped = named;
        // The copy keeps the id "s-1" while its record now says "s-2". hasScriptID() therefore has
        // to look at both, not just at whether the id is non-empty.
        swapped.value = decode(R"({"script_id": "s-2"})");
        QVERIFY(!swapped.hasScriptID());
    }

    // The expected count is the highest placeholder number, not how many placeholders occur:
    // "{arg3}" alone needs three values, because the third can only be passed after two others.
    void argumentCount_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("count");
        QTest::newRow("script path only") << "python3 {script_path}" << 0;
        QTest::newRow("two in order") << "python3 {script_path} {arg1} {arg2}" << 2;
        QTest::newRow("only the third") << "run {arg3}" << 3;
        QTest::newRow("the second twice") << "run {arg2} {arg2}" << 2;
        // Number 0 is below the first position, so it asks for no value.
        QTest::newRow("zero") << "run {arg0}" << 0;
        QTest::newRow("leading zeros") << "run {arg007}" << 7;
        // The highest number is limited to 100, so a command cannot ask for an unbounded list of
        // inputs.
        QTest::newRow("capped") << "run {arg150}" << 100;
        QTest::newRow("upper case") << "run {ARG1}" << 0;
        QTest::newRow("no number") << "run {arg}" << 0;
        QTest::newRow("a space") << "run {arg 1}" << 0;
        QTest::newRow("inside a word") << "--x={arg4}x" << 4;
        // 12345678901234567890 exceeds the signed 64-bit range, so that placeholder is ignored and
        // {arg2} decides the count.
        QTest::newRow("20 digits are skipped") << "run {arg12345678901234567890} {arg2}" << 2;
        // This is the largest signed 64-bit value: it parses and is then cut to 100. The next row
        // is larger by one, no longer parses and gives 0, so overflow means skipped, not capped.
        QTest::newRow("19 digits fit and are capped") << "run {arg9223372036854775807}" << 100;
        QTest::newRow("one past 64 bits") << "run {arg9223372036854775808}" << 0;
        // U+0663 is the Arabic-Indic digit three. Only ASCII digits form a placeholder number
        // here.
        QTest::newRow("other digits") << QString::fromUtf8("run {arg\u0663}") << 0;
    }

    void argumentCount()
    {
        QFETCH(QString, command);
        // The static function takes the command text and the method takes it from a record; both
        // are held to the same count so that they cannot drift apart.
        QTEST(ScriptRow::argumentCount(command), "count");
        const ScriptRow row = ScriptRow::fromRecord(JSONValue::Object{{QStringLiteral("run_command"), command}});
        QTEST(row.argumentCount(), "count");
    }

    // The editor keeps the time-out between 1 and 3600: 0 and -5 become 1, 7200 and 1e300 become
    // 3600, and 45.9 becomes 45. A value that is missing or not a number gives the default 30
    // instead of a bound.
    void editorFill_data()
    {
        QTest::addColumn<QByteArray>("record"); // empty: a new Script
        QTest::addColumn<QString>("runCommand");
        QTest::addColumn<qint64>("timeout");

        const QString defaultCommand = QStringLiteral("python3 {script_path}");
        QTest::newRow("new") << QByteArray() << defaultCommand << qint64(30);
        QTest::newRow("zero") << QByteArray(R"({"timeout": 0})") << defaultCommand << qint64(1);
        QTest::newRow("negative") << QByteArray(R"({"timeout": -5})") << defaultCommand << qint64(1);
        QTest::newRow("too long") << QByteArray(R"({"timeout": 7200})") << defaultCommand << qint64(3600);
        QTest::newRow("fraction") << QByteArray(R"({"timeout": 45.9})") << defaultCommand << qint64(45);
        QTest::newRow("string") << QByteArray(R"({"timeout": "x"})") << defaultCommand << qint64(30);
        QTest::newRow("missing") << QByteArray(R"({"name": "n"})") << defaultCommand << qint64(30);
        QTest::newRow("huge") << QByteArray(R"({"timeout": 1e300})") << defaultCommand << qint64(3600);
        // An empty command is still a string and is kept, whereas the number 3 in the next row is
        // replaced by the default. The empty field matters later, since it keeps the save button
        // off.
        QTest::newRow("empty command stays") << QByteArray(R"({"run_command": ""})") << QString() << qint64(30);
        QTest::newRow("command of another kind") << QByteArray(R"({"run_command": 3})") << defaultCommand
                                                 << qint64(30);
        QTest::newRow("not an object") << QByteArray("\"text\"") << defaultCommand << qint64(30);
    }

    void editorFill()
    {
        QFETCH(QByteArray, record);
        // Empty bytes stand for no record at all, which differs from a record without members.
        // They must not reach decode(), which would abort on them.
        const std::optional<JSONValue> script =
            record.isEmpty() ? std::nullopt : std::optional<JSONValue>(decode(record.constData()));
        const ScriptEditorState state = ScriptEditorState::from(script);
        QTEST(state.runCommand, "runCommand");
        QTEST(state.timeout, "timeout");
    }

    void editorFieldsAndButton()
    {
        // The declaration order matters: C++ destroys in reverse, so the views go before the model
        // they point to, and the model before its settings.
        SettingsTestStore store;
        AppSettings settings(store.settings());
        ScriptsModel model(&settings);

        ScriptEditorView created(ScriptEditor{}, &model);
        QCOMPARE(created.heading()->text(), QStringLiteral("New Script"));
        QCOMPARE(created.saveButton()->text(), QStringLiteral("Create Script"));
        QCOMPARE(created.runCommandField()->text(), QStringLiteral("python3 {script_path}"));
        QCOMPARE(created.timeoutField()->value(), 30);
        QCOMPARE(created.timeoutField()->text(), QStringLiteral("30 seconds"));
        QVERIFY(!created.saveButton()->isEnabled());
        // Types key by key as a user would, so the button has to follow the field's change
        // signals.
        QTest::keyClicks(created.nameField(), "  Report  ");
        QVERIFY(!created.saveButton()->isEnabled()); // the code is still empty
        // Code made of blanks, newlines and tabs counts as empty.
        created.codeField()->setPlainText(QStringLiteral(" \n\t"));
        QVERIFY(!created.saveButton()->isEnabled());
        created.codeField()->setPlainText(QStringLiteral("print(1)"));
        QVERIFY(created.saveButton()->isEnabled());
        // From here one field at a time is made blank while the others stay filled, so each check
        // isolates one condition of the button.
        created.runCommandField()->setText(QStringLiteral("   "));
        QVERIFY(!created.saveButton()->isEnabled());
        created.runCommandField()->setText(QStringLiteral("python3 {script_path}"));
        created.nameField()->setText(QStringLiteral(" \t "));
        QVERIFY(!created.saveButton()->isEnabled());
        created.timeoutField()->setValue(1);
        // The suffix is fixed and has no singular form.
        QCOMPARE(created.timeoutField()->text(), QStringLiteral("1 seconds"));

        // Sent untrimmed; the time-out as a number; an update only with an id.
        created.nameField()->setText(QStringLiteral("  Report  "));
        created.descriptionField()->setText(QStringLiteral(" d "));
        // Takes the fields as they are now: the padded name, " d " and the time-out 1 set above.
        // Blanks are ignored when deciding about the button, yet they are kept in what is sent.
        const ScriptEditorState state = created.state();
        const JSONValue::Object arguments = state.arguments(QStringLiteral("main"), std::nullopt);
        QCOMPARE(arguments.value(QStringLiteral("name")), JSONValue(QStringLiteral("  Report  ")));
        QCOMPARE(arguments.value(QStringLiteral("description")), JSONValue(QStringLiteral(" d ")));
        QCOMPARE(arguments.value(QStringLiteral("timeout")), JSONValue(1.0));
        QVERIFY(!arguments.contains(QStringLiteral("script_id")));
        QCOMPARE(ScriptEditorState::toolName(std::nullopt), QStringLiteral("create_script"));
        QCOMPARE(ScriptEditorState::toolName(QStringLiteral("s-1")), QStringLiteral("update_script"));
        QCOMPARE(state.arguments(QStringLiteral("main"), QStringLiteral("s-1")).value(QStringLiteral("script_id")),
                 JSONValue(QStringLiteral("s-1")));

        // Name and code come from the record, so the empty run command is the one thing holding
        // the button back; filling it below is enough to enable it.
        ScriptEditorView edited(ScriptEditor{QUuid::createUuid(),
                                             decode(R"({"name": "Old", "code": "x", "run_command": ""})"),
                                             QStringLiteral("s-1")},
                                &model);
        QCOMPARE(edited.heading()->text(), QStringLiteral("Edit Script"));
        QCOMPARE(edited.saveButton()->text(), QStringLiteral("Save Changes"));
        QVERIFY(!edited.saveButton()->isEnabled()); // the empty run command
        edited.runCommandField()->setText(QStringLiteral("sh {script_path}"));
        QVERIFY(edited.saveButton()->isEnabled());
    }

    // The status text and the symbol are derived separately. "cancelled" wins over "timed_out" and
    // over success in the text, while the symbol follows "ok" alone, so a stopped run can still
    // show the check mark.
    void resultTexts_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");

        const QString ok = QStringLiteral("checkmark.circle");
        const QString warning = QStringLiteral("exclamationmark.triangle");
        // The command's parts are joined with single spaces and no quotes, so "two words" cannot
        // be told from two arguments. Empty standard output is replaced by "(no output)".
        QTest::newRow("failed with error output")
            << QByteArray(R"({"ok": false, "return_code": 2, "command": ["python3", "/tmp/s.py", "two words"],
                              "stdout": "", "stderr": "boom"})")
            << QString::fromUtf8("Failed \u2014 exit code 2") << warning << "python3 /tmp/s.py two words"
            << "(no output)" << "boom";
        // The trailing newline of the output is kept, and a reply without a command gives an empty
        // line.
        QTest::newRow("success") << QByteArray(R"({"ok": true, "stdout": "hi\n", "stderr": ""})")
                                 << "Completed successfully" << ok << "" << "hi\n" << "";
        QTest::newRow("timed out") << QByteArray(R"({"ok": false, "timed_out": true})") << "Timed out" << warning
                                   << "" << "(no output)" << "";
        QTest::newRow("stopped yet ok") << QByteArray(R"({"ok": true, "cancelled": true, "timed_out": true})")
                                        << "Stopped" << ok << "" << "(no output)" << "";
        QTest::newRow("null exit code") << QByteArray(R"({"return_code": null})")
                                        << QString::fromUtf8("Failed \u2014 exit code unknown") << warning << ""
                                        << "(no output)" << "";
        // The exit code is truncated like a time-out: 1.9 shows as 1.
        QTest::newRow("fractional exit code") << QByteArray(R"({"return_code": 1.9})")
                                              << QString::fromUtf8("Failed \u2014 exit code 1") << warning << ""
                                              << "(no output)" << "";
        QTest::newRow("negative exit code") << QByteArray(R"({"return_code": -15})")
                                            << QString::fromUtf8("Failed \u2014 exit code -15") << warning << ""
                                            << "(no output)" << "";
        // The number 1 is not true, so the run counts as failed even with exit code 0.
        QTest::newRow("ok as a number") << QByteArray(R"({"ok": 1, "return_code": 0})")
                                        << QString::fromUtf8("Failed \u2014 exit code 0") << warning << ""
                                        << "(no output)" << "";
        QTest::newRow("not an object") << QByteArray(R"(["ok"])")
                                       << QString::fromUtf8("Failed \u2014 exit code unknown") << warning << ""
                                       << "(no output)" << "";
        // Elements that are not strings are dropped before joining, so ["a", 1, null, "b"] becomes
        // "a b". Numbers for the two outputs are treated as missing.
        QTest::newRow("other kinds") << QByteArray(R"({"command": ["a", 1, null, "b"], "stdout": 5, "stderr": 7})")
                                     << QString::fromUtf8("Failed \u2014 exit code unknown") << warning << "a b"
                                     << "(no output)" << "";
        // An "error" member changes neither the status nor the error text, which is taken from
        // "stderr" in these rows.
        QTest::newRow("error member still shown") << QByteArray(R"({"error": "bad", "ok": true})")
                                                  << "Completed successfully" << ok << "" << "(no output)" << "";
    }

    void resultTexts()
    {
        QFETCH(QByteArray, reply);
        const ScriptRunSheet sheet{QUuid::createUuid(), QStringLiteral("Name"), decode(reply.constData())};
        QTEST(sheet.statusText(), "status");
        QTEST(sheet.statusSymbol(), "symbol");
        QTEST(sheet.commandLine(), "command");
        QTEST(sheet.outputText(), "output");
        // value_or() folds an absent error text into an empty one, so the table does not tell
        // these two cases apart.
        QTEST(sheet.errorText().value_or(QString()), "error");
    }
};

// With Qt Widgets in use this creates a QApplication, which the editor's widgets need. The
// generated moc source is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestScriptRecords)
#include "tst_ScriptRecords.moc"
