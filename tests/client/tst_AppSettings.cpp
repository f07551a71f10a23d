/*
 * Checks how AppSettings reads and writes its QSettings store: default values, key names, change
 * signals, the parsing of stored text and the repair of outdated values. A test opens a
 * SettingsTestStore on a temporary INI file, builds an AppSettings over it, and compares the
 * properties with what a second reader finds on disk. Slots ending in _data fill the rows, and the
 * slot of the same name runs once for each row. Content that the model should repair has to be in
 * the store before the AppSettings is built. Four prompt texts are repeated here in full, so a
 * changed default fails instead of being compared with itself.
 */
#include "SettingsTestStore.h"

#include "client/AppSettings.h"
#include "client/DefaultPrompts.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Adjacent literals join with nothing between them, so each piece ends in its own space. The
// braces are plain text here: the setting holds the placeholders, not their values.
const QString systemPromptText = u"Given the following conversation, relevant context, and a follow up question, "
                                 u"reply with an answer to the current question the user is asking. The current "
                                 u"date and time is {datetime}. You have up to {max_tool_rounds} model/tool-calling "
                                 u"rounds and {max_tool_calls} tool executions for this turn. Return only your "
                                 u"response to the question given the above information following the users "
                                 u"instructions as needed."_s;

// The last line carries no line break, and the comparison in defaultPromptTexts() is exact, so
// adding one here fails the test.
const QString toolUsageText =
    u"TOOL USAGE:\n"
    u"{tool_calls_used} of {max_tool_calls} tool calls per turn used. Remaining: {tool_calls_remaining}\n"
    u"{tool_rounds_used} of {max_tool_rounds} tool rounds used. Remaining: {tool_rounds_remaining}"_s;

// Also the expected default of trimmerLLMPrompt in defaults_data(), so the text function and the
// setting are held to the same wording.
const QString trimmerText =
    u"You summarize tool results to at most {trimlimit} tokens. Use USER REQUEST to decide what matters.\n"
    u"Preserve exact names, IDs, paths, numbers, errors, decisions, constraints, and evidence needed to answer.\n"
    u"Remove duplication and irrelevant detail. Never invent facts. Return only the summary, without a preamble."_s;

// One literal does not always make one line: "final assistant response or " and "changed\n" form a
// single line of the prompt. Keep the break where the \n is, not where the source wraps.
const QString contextText =
    u"You maintain episodic conversational context for a multi-turn user/assistant conversation.\n"
    u"\n"
    u"A context contains multiple user requests. Each request has:\n"
    u"- user-request: the underlying request or goal\n"
    u"- current-progress: concise progress made so far\n"
    u"- status: active | inactive | complete\n"
    u"- turns: ordered turns that followed that request\n"
    u"\n"
    u"Each turn records focus, actions, decisions, suggestions, and artifacts. Keep memory factual and compact.\n"
    u"The same request may have many turns. Start a new request only when the user's goal is unrelated to the\n"
    u"current request; resume an older request when the user clearly returns to it. Do not invent information.\n"
    u"During turn maintenance, do not modify request current-progress or status. New requests start with empty\n"
    u"progress and active status; request progress/status are finalized after the final assistant response or "
    u"changed\n"
    u"explicitly through the request tools.\n"
    u"\n"
    u"Return ONLY JSON:\n"
    u"{\n"
    u"  \"request_action\": \"continue\" | \"resume\" | \"new\",\n"
    u"  \"request_id\": \"existing id or empty\",\n"
    u"  \"user_request\": \"for new requests\",\n"
    u"  \"turn\": {\n"
    u"    \"focus\": \"\",\n"
    u"    \"actions\": [],\n"
    u"    \"decisions\": [],\n"
    u"    \"suggestions\": [],\n"
    u"    \"artifacts\": []\n"
    u"  },\n"
    u"  \"why\": \"one short sentence\"\n"
    u"}"_s;

// A value different from `value`, of the same type (a listed id for the
// provider settings that the start-up repairs).
QVariant changed(const QString &property, const QVariant &value)
{
    // Appending "-changed" would give an id that is not listed. The reopened model would turn it
    // into "custom", as unlistedProviders() shows, and the last comparison in defaults() would
    // fail.
    if (property == "embedProvider"_L1)
        return u"openai"_s;
    // The same holds for the reranker: "none-changed" would come back as "custom", while "local"
    // is listed and stays.
    if (property == "rerankProvider"_L1)
        return u"local"_s;
    // The branch follows the type inside the variant, so the result keeps the type that the
    // property has. A number type without a case here would fall through to the text branch.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return !value.toBool();
    case QMetaType::LongLong:
        // 2048 becomes 2055, still a 64-bit number.
        return QVariant::fromValue<qint64>(value.toLongLong() + 7);
    case QMetaType::Double:
        // 180 becomes 180.25, so a real that lost its fraction on the way through the file would
        // show.
        return value.toDouble() + 0.25;
    default:
        // An empty default becomes "-changed", so the new text is not empty either. Prompts keep
        // their line breaks and take them through the INI file.
        return QVariant(value.toString() + u"-changed"_s);
    }
}

} // namespace

// Has no members: each test builds its own store and model, so rows cannot affect one another and
// can be run singly.
class tst_AppSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row. Code that formats or parses numbers with the default locale then sees
    // a decimal point whatever the machine is set to.
    void init() { QLocale::setDefault(QLocale::c()); }

    void defaults_data();
    void defaults();
    void freshStartWritesNothing();
    void assigningTheDefaultStillWritesTheKey();
    void readsGoToTheStoreEveryTime();
    void storedTextForms_data();
    void storedTextForms();
    void realsSurviveTheStore_data();
    void realsSurviveTheStore();
    void defaultPromptTexts();
    void defaultFlowPromptSurvivesItsOwnRepair();
    void outdatedFlowPrompt_data();
    void outdatedFlowPrompt();
    void unlistedProviders_data();
    void unlistedProviders();
};

// One row for each property, tagged with the property name. The column order here is the order in
// which the helpers below must stream their values.
void tst_AppSettings::defaults_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    // Without a key argument the property name is also the key. legacyMcpName, for example, passes
    // "mcpName" because the two differ.
    const auto s = [](const char *property, const QString &value, const char *key = nullptr) {
        QTest::newRow(property) << QString::fromLatin1(property) << QString::fromLatin1(key ? key : property)
                                << QVariant(value);
    };
    // The variant is made as qint64 on purpose: a plain int would have another type id, and
    // defaults() compares type ids.
    const auto i = [](const char *property, qint64 value) {
        QTest::newRow(property) << QString::fromLatin1(property) << QString::fromLatin1(property)
                                << QVariant::fromValue<qint64>(value);
    };
    // The double parameter turns a literal such as 180 into 180.0, so the expected type is a real
    // and not a whole number.
    const auto d = [](const char *property, double value) {
        QTest::newRow(property) << QString::fromLatin1(property) << QString::fromLatin1(property) << QVariant(value);
    };
    const auto b = [](const char *property, bool value, const char *key = nullptr) {
        QTest::newRow(property) << QString::fromLatin1(property) << QString::fromLatin1(key ? key : property)
                                << QVariant(value);
    };

    s("llmProvider", u"openai-compatible"_s);
    // A null and an empty QString compare equal, so the row accepts either as the default.
    s("llmModel", QString());
    s("llmAPI", u"openai"_s);
    s("openaiBaseURL", u"http://127.0.0.1:8000/v1"_s);
    s("anthropicBaseURL", u"http://127.0.0.1:8000"_s);
    d("llmTimeout", 180);
    i("llmMaxTokens", 2048);
    i("llmContextTokens", 32768);
    i("llmMaxToolRounds", 32);
    i("llmMaxToolCalls", 64);
    d("llmTemperature", 0.1);
    b("llmThinking", false);

    b("flowRecordingEnabled", true);
    s("flowLLMProvider", u"lmstudio"_s);
    s("flowLLMModel", u"Spark-X2.5-4B-OptiQ-4bit"_s);
    s("flowLLMAPI", u"openai"_s);
    s("flowLLMBaseURL", u"http://localhost:1234/v1"_s);
    // Compared with the function itself, so this row only shows that the setting uses that text.
    // Its wording is checked piece by piece in defaultPromptTexts().
    s("flowLLMPrompt", DefaultPrompts::flow());
    d("flowLLMTimeout", 120);
    i("flowLLMMaxTokens", 900);
    i("flowLLMCandidateLimit", 20);
    d("flowLLMTemperature", 0.1);
    b("flowLLMThinking", false);

    s("contextLLMProvider", u"lmstudio"_s);
    s("contextLLMModel", u"Spark-X2.5-4B-OptiQ-4bit"_s);
    s("contextLLMAPI", u"openai"_s);
    s("contextLLMBaseURL", u"http://localhost:1234/v1"_s);
    s("contextLLMPrompt", contextText);
    d("contextLLMTimeout", 120);
    i("contextLLMMaxTokens", 1100);
    d("contextLLMTemperature", 0.1);
    b("contextLLMThinking", false);
    i("contextMaxRequests", 20);
    i("contextMaxTurns", 12);
    i("contextLookbackRequests", 3);

    s("trimmerLLMProvider", u"lmstudio"_s);
    s("trimmerLLMModel", QString());
    s("trimmerLLMAPI", u"openai"_s);
    s("trimmerLLMBaseURL", u"http://localhost:1234/v1"_s);
    s("trimmerLLMPrompt", trimmerText);
    d("trimmerLLMTimeout", 120);
    d("trimmerLLMTemperature", 0.0);
    b("trimmerLLMThinking", false);
    i("trimmerLLMContextTokens", 8192);
    d("toolResultTrimThreshold", 0.85);

    s("systemPrompt", systemPromptText);
    s("systemPromptVariables", QString());
    s("toolUsagePrompt", toolUsageText);

    // Provider and mode are two settings with their own keys, though both start as "hash".
    // unlistedProviders() covers the case where one is rewritten together with the other.
    s("embedProvider", u"hash"_s);
    s("embedMode", u"hash"_s);
    s("localEmbedModel", u"sentence-transformers/all-MiniLM-L6-v2"_s);
    b("allowDownload", true);
    s("remoteEmbedModel", u"nomic-embed-text-v1.5"_s);
    s("embedBaseURL", u"http://localhost:1234/v1"_s);

    b("rerankEnabled", false);
    s("rerankProvider", u"none"_s);
    s("rerankModel", u"cross-encoder/ms-marco-MiniLM-L-6-v2"_s);
    s("rerankDevice", u"cpu"_s);
    s("rerankBaseURL", u"http://127.0.0.1:8000"_s);
    i("rerankCandidates", 40);

    s("group", u"main"_s);
    s("dataDir", QString());
    s("pythonPath", QString());
    s("backendSource", QString());

    // From here the property name and the key differ. With the key left out, defaults() would look
    // for "legacyMcpWebFetchEnabled" in the file after the change and find nothing.
    b("legacyMcpWebFetchEnabled", false, "mcpWebFetchEnabled");
    s("legacyMcpWebFetchName", u"webfetch"_s, "mcpWebFetchName");
    s("legacyMcpWebFetchCommand", u"uvx mcp-server-fetch"_s, "mcpWebFetchCommand");
    b("legacyMcpDesktopCommanderEnabled", false, "mcpDesktopCommanderEnabled");
    s("legacyMcpDesktopCommanderName", u"desktop-commander"_s, "mcpDesktopCommanderName");
    s("legacyMcpDesktopCommanderCommand", u"npx -y @wonderwhy-er/desktop-commander@latest"_s,
      "mcpDesktopCommanderCommand");
    b("legacyMcpEnabled", false, "mcpEnabled");
    s("legacyMcpName", QString(), "mcpName");
    s("legacyMcpCommand", QString(), "mcpCommand");
    s("legacyMcpTransport", u"stdio"_s, "mcpTransport");
    s("legacyMcpURL", QString(), "mcpURL");
}

// Each stored setting: its default with nothing stored, its own key, a change
// signal, and a value that survives the file and a new model.
void tst_AppSettings::defaults()
{
    QFETCH(QString, property);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    // The store is empty, so the first read can only give the built-in default.
    SettingsTestStore store;
    AppSettings settings(store.settings());
    const QByteArray name = property.toLatin1();
    const QVariant value = settings.property(name.constData());
    // Variants holding different number types can still compare equal, as 180 and 180.0 do. The
    // type is therefore checked on its own first.
    QCOMPARE(value.typeId(), expected.typeId());
    QCOMPARE(value, expected);
    // Reading a default must not store it, otherwise a later change of the default would not reach
    // users who never set the value.
    QVERIFY(!store.settings()->contains(key));

    // An unknown name gives index -1 and an invalid QMetaProperty, which is not writable, so the
    // next check fails cleanly.
    const QMetaProperty meta = settings.metaObject()->property(settings.metaObject()->indexOfProperty(name));
    QVERIFY(meta.isWritable());
    QVERIFY(meta.hasNotifySignal());
    // The spy has to exist before the assignment, since it counts only what is emitted after it
    // connects.
    QSignalSpy spy(&settings, meta.notifySignal());
    const QVariant next = changed(property, expected);
    // setProperty() returns false when the name is not a declared property, even though it then
    // stores a dynamic one. The check keeps a misspelt row from passing.
    QVERIFY(settings.setProperty(name.constData(), next));
    QCOMPARE(spy.count(), 1);
    // Only presence is checked, because the file gives back text: a stored 2055 would return as a
    // string.
    QVERIFY(store.readBack(key).isValid());

    // readBack() has already flushed the first store. The value is read through a second model so
    // that the text is turned back into the property's own type before the comparison.
    QSettings reopened(store.path(), QSettings::IniFormat);
    AppSettings again(&reopened);
    QCOMPARE(again.property(name.constData()), next);
}

void tst_AppSettings::freshStartWritesNothing()
{
    SettingsTestStore store;
    {
        // The inner scope ends the model before the file is examined, so anything written by the
        // constructor, a getter or the destructor would be seen.
        AppSettings settings(store.settings());
        const QMetaObject *meta = settings.metaObject();
        // Starts at propertyOffset() to skip what QObject declares itself, such as objectName.
        // Properties added later are covered without a change here.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            (void)meta->property(i).read(&settings);
        // With no servers the list is empty, but its text is an empty JSON array and not an empty
        // string.
        QVERIFY(settings.mcpServers().isEmpty());
        QCOMPARE(settings.mcpRuntimeJSON(), u"[]"_s);
    }
    QCOMPARE(store.keysOnDisk(), QStringList());
}

void tst_AppSettings::assigningTheDefaultStillWritesTheKey()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    QSignalSpy spy(&settings, &AppSettings::groupChanged);
    // "main" is what group() already returns. The assignment still has to reach the file, so that
    // the choice stays fixed if the default changes later.
    settings.setGroup(u"main"_s);
    QCOMPARE(store.readBack(u"group"_s), QVariant(u"main"_s));
    QCOMPARE(spy.count(), 0); // the value observers read did not change
    QCOMPARE(store.keysOnDisk(), QStringList{u"group"_s});
}

void tst_AppSettings::readsGoToTheStoreEveryTime()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    // Writes past the model, straight into the QSettings it was given. A copy of the value kept in
    // AppSettings would still answer "main" on the next line.
    store.settings()->setValue(u"group"_s, u"research"_s);
    QCOMPARE(settings.group(), u"research"_s);
    // Removing the key brings the default back, with no reset of the model needed.
    store.settings()->remove(u"group"_s);
    QCOMPARE(settings.group(), u"main"_s);
}

void tst_AppSettings::storedTextForms_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    // QSettings keeps keys without a group in the INI section [General], so each line is placed
    // under that heading to be found by its plain name.
    const auto row = [](const char *name, const QByteArray &line, const char *property, const QVariant &expected) {
        QTest::newRow(name) << (QByteArray("[General]\n") + line + '\n') << QString::fromLatin1(property)
                            << expected;
    };
    row("whole number", "llmMaxTokens=4096", "llmMaxTokens", QVariant::fromValue<qint64>(4096));
    // A negative number comes back as stored. Reading does not apply a range; the limits belong to
    // the exported environment.
    row("whole number, negative", "contextLookbackRequests=-2", "contextLookbackRequests",
        QVariant::fromValue<qint64>(-2));
    row("whole number, not a number", "llmMaxTokens=many", "llmMaxTokens", QVariant::fromValue<qint64>(2048));
    // 5.5 is not rounded to 5 or 6: text that is not a whole number gives the default, 2048.
    row("whole number with a fraction", "llmMaxTokens=5.5", "llmMaxTokens", QVariant::fromValue<qint64>(2048));
    row("real", "llmTemperature=0.7", "llmTemperature", QVariant(0.7));
    // The other direction is accepted: 30 reads as 30.0, because a whole number is a valid real.
    row("real from a whole number", "llmTimeout=30", "llmTimeout", QVariant(30.0));
    row("real, not a number", "llmTemperature=warm", "llmTemperature", QVariant(0.1));
    row("flag true", "llmThinking=true", "llmThinking", QVariant(true));
    row("flag false", "flowRecordingEnabled=false", "flowRecordingEnabled", QVariant(false));
    row("flag, other text", "flowRecordingEnabled=maybe", "flowRecordingEnabled", QVariant(true));
    // Digits stay text when the setting is text, so the property decides the type and not the look
    // of the value.
    row("text of digits", "group=42", "group", QVariant(u"42"_s));
    row("quoted text with a comma", "group=\"a, b\"", "group", QVariant(u"a, b"_s));
    // Without quotes QSettings splits the line at the comma and returns a list of two strings.
    // That is not text, so group falls back to "main"; the quoted row above keeps its comma.
    row("a list is not text", "group=a, b", "group", QVariant(u"main"_s));
    // An empty value counts as stored. The result is empty and not "openai-compatible", which is
    // the default for a missing key.
    row("empty text", "llmProvider=", "llmProvider", QVariant(QString()));
}

// The INI store keeps no types: each setting reads its own type from the text,
// and a value of another type reads as the default.
void tst_AppSettings::storedTextForms()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);

    // The raw text is written before QSettings opens the file, so it is parsed just as a file left
    // by an earlier run.
    SettingsTestStore store(ini);
    AppSettings settings(store.settings());
    QCOMPARE(settings.property(property.toLatin1().constData()), expected);
}

void tst_AppSettings::realsSurviveTheStore_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("seven tenths") << 0.7;
    QTest::newRow("threshold") << 0.85;
    // Small enough that its usual text form has an exponent, so the reader must accept that form
    // too.
    QTest::newRow("small") << 1.5e-05;
    // The sum of these two doubles is 0.30000000000000004, which needs 17 significant digits in
    // the file.
    QTest::newRow("long fraction") << 0.1 + 0.2;
    QTest::newRow("negative") << -3.25;
}

void tst_AppSettings::realsSurviveTheStore()
{
    QFETCH(double, value);
    SettingsTestStore store;
    {
        AppSettings settings(store.settings());
        settings.setLlmTemperature(value);
    }
    // Flushes the pending change before a second QSettings opens the file and reads it.
    store.settings()->sync();
    QSettings reopened(store.path(), QSettings::IniFormat);
    AppSettings settings(&reopened);
    QCOMPARE(settings.llmTemperature(), value);
}

void tst_AppSettings::defaultPromptTexts()
{
    QCOMPARE(DefaultPrompts::system(), systemPromptText);
    // The length is a second guard: an edit made alike in the default and in the copy above still
    // fails until the number is changed on purpose. Lengths count UTF-16 units.
    QCOMPARE(DefaultPrompts::system().size(), 408);
    QCOMPARE(DefaultPrompts::toolUsage(), toolUsageText);
    QCOMPARE(DefaultPrompts::toolUsage().size(), 202);
    QCOMPARE(DefaultPrompts::trimmer(), trimmerText);
    QCOMPARE(DefaultPrompts::trimmer().size(), 311);
    QCOMPARE(DefaultPrompts::context(), contextText);
    QCOMPARE(DefaultPrompts::context().size(), 1207);

    // The flow text is not repeated here in full. Its start, its end and some fragments are
    // compared, and the length and line count catch edits in between.
    const QString flow = DefaultPrompts::flow();
    QVERIFY(flow.startsWith(u"You maintain a library of reusable procedural knowledge called Flows.\n\n"
                            u"A Flow has exactly four fields:\n- name: a short identifier\n"
                            u"- purpose: when/why the procedure is useful\n- procedure: reusable steps or approach\n"
                            u"- note: caveats, lessons, or things to avoid\n"_s));
    QVERIFY(flow.contains(u"Given the available snapshot of the current user/assistant interaction, decide whether "
                          u"it shows a reusable method worth saving."_s));
    // The fragment is also the failure message, so the output names the one that was not found.
    for (const char *op : {"\"append\"", "\"insert_after\"", "\"replace\"", "\"delete\"", "\"flow_id\"",
                           "existing_flows", "6. Check warranty terms.", "Compare options against criteria"})
        QVERIFY2(flow.contains(QLatin1String(op)), op);
    QVERIFY(flow.endsWith(u"  \"edits\": []\n}\nFor \"create\", leave \"edits\" empty. For \"update\" with edits, "
                          u"name/purpose/note may be left empty\nto keep their current values."_s));
    QCOMPARE(flow.size(), 3853);
    // Breaks are counted, and the last line has none: 65 breaks make 66 lines. The check below
    // keeps that true.
    QCOMPARE(flow.count(u'\n') + 1, 66);
    QVERIFY(!flow.endsWith(u'\n'));
}

void tst_AppSettings::defaultFlowPromptSurvivesItsOwnRepair()
{
    const QString flow = DefaultPrompts::flow();
    // These are the conditions for staying stored, as the rows of outdatedFlowPrompt_data() show:
    // the capture marker needs the update marker beside it, and the retired sentence must not
    // occur. A new default that broke one would be removed once saved.
    QVERIFY(flow.contains(u"CAPTURE a Flow when"_s));
    QVERIFY(flow.contains(u"HOW TO UPDATE"_s));
    QVERIFY(!flow.contains(u"should normally produce no change"_s));

    SettingsTestStore store;
    {
        // The first model saves the default as a stored value and ends before the next one starts.
        AppSettings settings(store.settings());
        settings.setFlowLLMPrompt(flow);
    }
    // Building this second model is the step under test, since the repair runs in the constructor.
    // The variable is not used further.
    AppSettings settings(store.settings());
    QCOMPARE(store.readBack(u"flowLLMPrompt"_s), QVariant(flow));
}

void tst_AppSettings::outdatedFlowPrompt_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("removed");
    QTest::newRow("retired wording") << u"Most turns should normally produce no change."_s << true;
    // The retired sentence is enough by itself: having both markers does not save the text.
    QTest::newRow("retired wording with both markers")
        << u"CAPTURE a Flow when ... HOW TO UPDATE ... should normally produce no change"_s << true;
    QTest::newRow("capture without update") << u"CAPTURE a Flow when the user repeats a method."_s << true;
    // Both markers are present, so the text stays although the rest is unlike the default.
    QTest::newRow("capture and update") << u"CAPTURE a Flow when x.\nHOW TO UPDATE: y"_s << false;
    QTest::newRow("custom prompt") << u"Record nothing."_s << false;
    QTest::newRow("update only") << u"HOW TO UPDATE: y"_s << false;
    // The markers are matched with case, so this text counts as the user's own and stays.
    QTest::newRow("markers in other case") << u"capture a flow when x"_s << false;
    // An empty prompt is a stored choice and is kept. flowLLMPrompt() then returns empty text, not
    // the default.
    QTest::newRow("empty") << QString() << false;
}

void tst_AppSettings::outdatedFlowPrompt()
{
    QFETCH(QString, stored);
    QFETCH(bool, removed);

    SettingsTestStore store;
    store.settings()->setValue(u"flowLLMPrompt"_s, stored);
    // An unrelated key, to show that the repair removes the prompt and nothing else.
    store.settings()->setValue(u"group"_s, u"kept"_s);
    AppSettings settings(store.settings());
    // Checked before any getter is called, so the removal must have happened during construction.
    QCOMPARE(store.settings()->contains(u"flowLLMPrompt"_s), !removed);
    QCOMPARE(settings.flowLLMPrompt(), removed ? DefaultPrompts::flow() : stored);
    // The lists are compared in order, and flowLLMPrompt comes before group, hence prepend().
    QStringList expectedKeys{u"group"_s};
    if (!removed)
        expectedKeys.prepend(u"flowLLMPrompt"_s);
    QCOMPARE(store.keysOnDisk(), expectedKeys);
}

void tst_AppSettings::unlistedProviders_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("embedProvider");
    QTest::addColumn<QString>("embedMode");
    QTest::addColumn<QString>("rerankProvider");
    QTest::addColumn<QStringList>("keys");

    // Defaults are not unlisted values, so nothing is repaired and nothing is written.
    QTest::newRow("nothing stored") << QByteArray() << u"hash"_s << u"hash"_s << u"none"_s << QStringList();
    // "voyage" becomes "custom", and the stored mode "local" is overwritten with "openai": the
    // repair sets the pair, not the provider alone.
    QTest::newRow("unlisted embedding provider")
        << QByteArray("[General]\nembedProvider=voyage\nembedMode=local\n") << u"custom"_s << u"openai"_s
        << u"none"_s << QStringList{u"embedMode"_s, u"embedProvider"_s};
    // An empty id is unlisted as well. Only the provider was stored, yet both keys exist
    // afterwards because the repair writes the mode too.
    QTest::newRow("empty embedding provider") << QByteArray("[General]\nembedProvider=\n") << u"custom"_s
                                              << u"openai"_s << u"none"_s
                                              << QStringList{u"embedMode"_s, u"embedProvider"_s};
    // Ids are matched with case, so "Hash" is not "hash".
    QTest::newRow("embedding id in other case") << QByteArray("[General]\nembedProvider=Hash\n") << u"custom"_s
                                                << u"openai"_s << u"none"_s
                                                << QStringList{u"embedMode"_s, u"embedProvider"_s};
    // The repair looks at the provider id alone. A listed id keeps whatever mode is stored beside
    // it, here "gemini" with "hash".
    QTest::newRow("listed provider, mismatched mode")
        << QByteArray("[General]\nembedProvider=hash\nembedMode=gemini\n") << u"hash"_s << u"gemini"_s
        << u"none"_s << QStringList{u"embedMode"_s, u"embedProvider"_s};
    // The reranker has no mode beside it, so its own key is the only one written, and the
    // embedding values stay at their defaults.
    QTest::newRow("unlisted reranker") << QByteArray("[General]\nrerankProvider=cohere\n") << u"hash"_s
                                       << u"hash"_s << u"custom"_s << QStringList{u"rerankProvider"_s};
    QTest::newRow("empty reranker") << QByteArray("[General]\nrerankProvider=\n") << u"hash"_s << u"hash"_s
                                    << u"custom"_s << QStringList{u"rerankProvider"_s};
    QTest::newRow("listed reranker") << QByteArray("[General]\nrerankProvider=local\n") << u"hash"_s
                                     << u"hash"_s << u"local"_s << QStringList{u"rerankProvider"_s};
}

void tst_AppSettings::unlistedProviders()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, embedProvider);
    QFETCH(QString, embedMode);
    QFETCH(QString, rerankProvider);
    QFETCH(QStringList, keys);

    // Both repairs start from stored text, so the file content has to be there before the model is
    // built.
    SettingsTestStore store(ini);
    AppSettings settings(store.settings());
    QCOMPARE(settings.embedProvider(), embedProvider);
    QCOMPARE(settings.embedMode(), embedMode);
    QCOMPARE(settings.rerankProvider(), rerankProvider);
    // Shows which keys the repair added, and that values which are mere defaults stay out of the
    // file.
    QCOMPARE(store.keysOnDisk(), keys);
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_AppSettings)
#include "tst_AppSettings.moc"
