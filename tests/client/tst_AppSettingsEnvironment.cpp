/*
 * Checks the environment variables that AppSettings::environment() builds from the settings,
 * together with the number format and the trimming it relies on. Before each row init() makes an
 * empty INI store, an empty in-memory secret store and a new AppSettings, and cleanup() takes them
 * down in reverse order. A row then changes settings through setters or by property name, exports,
 * and compares the resulting map. The tests look at the export from several sides: the full set of
 * names, single rules, which variables one setting moves, and both ends of each range.
 * KeychainVault is configured through static calls, so its factory and store have to be set before
 * a model is built and cleared afterwards.
 */
#include "client/AppSettings.h"
#include "client/EnvironmentValues.h"
#include "client/KeychainVault.h"
#include "platform/InMemorySecretStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using Setup = std::function<void(AppSettings &)>;
// Lets a Setup be stored in a QVariant-style test column and fetched again with QFETCH. It has to
// stand outside the anonymous namespace and the class.
Q_DECLARE_METATYPE(Setup)

namespace {
// Stands for "not in the map". An empty string could not do that, because a variable that is
// present but empty is a result of its own in these tests.
const QString absent = QStringLiteral("<absent>");
}

// Fixture whose members are rebuilt for each row. They are declared in the order of their
// dependence, so destruction in reverse order also ends the model before the store and the store
// before its folder.
class EnvironmentTest : public QObject
{
    Q_OBJECT

private:
    // The vault's migration markers outlive the rows, so only the first start
    // writes them: the export does not depend on them.
    QTemporaryDir markerDir;
    // Replaced in the next init(), which deletes the previous folder. By then cleanup() has closed
    // the store that lived in it.
    std::unique_ptr<QTemporaryDir> dir;
    // Lent to the model as a plain pointer, so it must outlive `settings`.
    std::unique_ptr<QSettings> store;
    // The model under test. It does not own the QSettings it works on.
    std::unique_ptr<AppSettings> settings;

private slots:
    // Runs once before all tests. The factory must be in place before the first init() builds a
    // model.
    void initTestCase()
    {
        QVERIFY(markerDir.isValid());
        const QString markers = markerDir.filePath(QStringLiteral("markers.ini"));
        // The path is captured by value, since the local is gone when the factory is called. Each
        // call opens a new QSettings, but on the same file, so the markers persist from row to
        // row.
        KeychainVault::setSettingsFactory(
            [markers] { return std::make_unique<QSettings>(markers, QSettings::IniFormat); });
    }

    // Drops the factory while markerDir still exists, as its path leads into that folder.
    void cleanupTestCase() { KeychainVault::setSettingsFactory(nullptr); }

    // Runs before each row, so a row starts from defaults and cannot see a key or value set by
    // another one.
    void init()
    {
        QLocale::setDefault(QLocale::c());
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        const QString path = dir->filePath(QStringLiteral("defaults.ini"));
        store = std::make_unique<QSettings>(path, QSettings::IniFormat);
        // A new in-memory store for each row keeps test keys such as "sk-1" out of the system's
        // keychain and makes "none stored" true at the start.
        KeychainVault::setStore(std::make_shared<InMemorySecretStore>());
        KeychainVault::resetForTesting();
        // Comes last: the vault has its store by now, so the model cannot meet the one from the
        // previous row.
        settings = std::make_unique<AppSettings>(store.get());
    }

    // The model goes first because it points to the store. Closing the QSettings writes out what
    // is pending while its folder still exists, and only then is the vault emptied.
    void cleanup()
    {
        settings.reset();
        store.reset();
        KeychainVault::resetForTesting();
        KeychainVault::setStore(nullptr);
    }

    // The expected texts follow Python's repr() of a float: the shortest digits that read back as
    // the same double, fixed notation for decimal exponents from -4 to 15, and ".0" on whole
    // numbers.
    void pythonFloatRepr_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("thirty") << 30.0 << "30.0";
        QTest::newRow("seven tenths") << 0.7 << "0.7";
        QTest::newRow("two") << 2.0 << "2.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        // The sign of a negative zero is kept, although 0.0 == -0.0 holds. A shortcut for "equal
        // to zero" would lose it.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("five hundred-thousandths") << 5e-05 << "5e-05";
        QTest::newRow("fifteen millionths") << 1.5e-05 << "1.5e-05";
        QTest::newRow("one hundred-thousandth") << 1e-05 << "1e-05";
        // Exponent -4 is the smallest still written in fixed form; the row above, with exponent
        // -5, already uses the exponent form.
        QTest::newRow("one ten-thousandth stays fixed") << 0.0001 << "0.0001";
        QTest::newRow("0.00012") << 0.00012 << "0.00012";
        // All 17 digits are needed here: "0.3" would read back as a different double.
        QTest::newRow("sum with a long expansion") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("3600") << 3600.0 << "3600.0";
        QTest::newRow("negative") << -2.5 << "-2.5";
        // Exponent 15 is the largest in fixed form, a 1 with fifteen zeros and ".0". The next row
        // has exponent 16 and switches to "1e+16", with a plus sign and no ".0".
        QTest::newRow("fifteen digits stay fixed") << 1e15 << "1000000000000000.0";
        QTest::newRow("sixteen digits go to exponent") << 1e16 << "1e+16";
        // The literal has 18 digits, more than a double holds, so the text stops at the 17 that
        // identify the nearest double.
        QTest::newRow("large mantissa") << 123456789012345678.0 << "1.2345678901234568e+17";
        // The exponent has at least two digits, so 5 is written "05" above, but a longer one is
        // not cut.
        QTest::newRow("three-digit exponent") << 1e-100 << "1e-100";
        // One digit is enough here, as no other double lies closer to 5e-324.
        QTest::newRow("smallest subnormal") << 5e-324 << "5e-324";
        QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    }

    void pythonFloatRepr()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // Compares text and not numbers, so "30" or "5e-5" would fail although the value is the
        // same.
        QCOMPARE(EnvironmentValues::pythonFloatRepr(value), text);
    }

    // Only white space within a line is trimmed from the ends. Line breaks count as content and
    // also stop the trimming.
    void trimHorizontalWhitespace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("spaces and tabs") << QStringLiteral(" \t a b \t ") << QStringLiteral("a b");
        QTest::newRow("line breaks stay") << QStringLiteral("\na\r\n") << QStringLiteral("\na\r\n");
        // The last space goes, then the line break stops the trimming. The space before the break
        // is therefore not at the end and stays.
        QTest::newRow("line break after spaces") << QStringLiteral("a \n ") << QStringLiteral("a \n");
        // The set is wider than space and tab: U+00A0 and U+3000 are trimmed as well.
        QTest::newRow("no-break and ideographic spaces") << QStringLiteral("\u00a0a\u3000") << QStringLiteral("a");
        // Text of nothing but spaces becomes empty, which is why such settings are left out of the
        // export.
        QTest::newRow("only spaces") << QStringLiteral(" \t ") << QString();
    }

    void trimHorizontalWhitespace()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(EnvironmentValues::trimHorizontalWhitespace(text), trimmed);
    }

    void defaults()
    {
        const QMap<QString, QString> env = settings->environment();
        // The complete set for an untouched model. Variables whose default is empty, such as
        // RAG_LLM_MODEL, RAG_TRIMMER_LLM_MODEL and RAG_DATA_DIR, do not occur, and neither do
        // RAG_OFFLINE and RAG_EMBED_BASE_URL, which the hash preset leaves out.
        const QStringList names = {
            "RAG_LLM_PROVIDER", "RAG_LLM_API", "RAG_OPENAI_BASE_URL", "RAG_ANTHROPIC_BASE_URL", "RAG_LLM_TIMEOUT",
            "RAG_LLM_MAX_TOKENS", "RAG_LLM_CONTEXT_TOKENS", "RAG_AGENT_MAX_TOOL_ROUNDS", "RAG_AGENT_MAX_TOOL_CALLS",
            "RAG_LLM_TEMPERATURE", "RAG_LLM_THINKING", "RAG_FLOW_RECORDING_ENABLED", "RAG_FLOW_LLM_MODEL",
            "RAG_FLOW_LLM_API", "RAG_FLOW_LLM_BASE_URL", "RAG_FLOW_LLM_PROMPT", "RAG_FLOW_LLM_TIMEOUT",
            "RAG_FLOW_LLM_MAX_TOKENS", "RAG_FLOW_LLM_CANDIDATE_LIMIT", "RAG_FLOW_LLM_TEMPERATURE",
            "RAG_FLOW_LLM_THINKING", "RAG_CONTEXT_LLM_MODEL", "RAG_CONTEXT_LLM_API", "RAG_CONTEXT_LLM_BASE_URL",
            "RAG_CONTEXT_LLM_PROMPT", "RAG_CONTEXT_LLM_TIMEOUT", "RAG_CONTEXT_LLM_MAX_TOKENS",
            "RAG_CONTEXT_LLM_TEMPERATURE", "RAG_CONTEXT_LLM_THINKING", "RAG_TRIMMER_LLM_API",
            "RAG_TRIMMER_LLM_BASE_URL", "RAG_TRIMMER_LLM_PROMPT", "RAG_TRIMMER_LLM_TIMEOUT",
            "RAG_TRIMMER_LLM_TEMPERATURE", "RAG_TRIMMER_LLM_THINKING", "RAG_TRIMMER_LLM_CONTEXT_TOKENS",
            "RAG_TOOL_RESULT_TRIM_THRESHOLD", "RAG_CONTEXT_MAX_REQUESTS", "RAG_CONTEXT_MAX_TURNS",
            "RAG_CONTEXT_LOOKBACK_REQUESTS", "RAG_SYSTEM_PROMPT", "RAG_TOOL_USAGE_PROMPT", "RAG_DEFAULT_GROUP",
            "RAG_RERANK_ENABLED", "RAG_RERANK_PROVIDER", "RAG_RERANK_MODEL", "RAG_RERANK_DEVICE",
            "RAG_RERANK_BASE_URL", "RAG_RERANK_CANDIDATES", "RAG_EMBED_PROVIDER", "RAG_EMBED_MODEL",
            "RAG_EMBED_PROVIDER_ID",
        };
        // QMap returns its keys in ascending order, so the names are sorted the same way first.
        // Comparing whole lists catches an extra variable as well as one that is gone.
        QCOMPARE(env.keys(), [&] { QStringList sorted = names; sorted.sort(); return sorted; }());
        // Reals go out with a decimal part even when whole: the default 180 is written "180.0",
        // while the whole-number setting below stays "32768".
        QCOMPARE(env.value("RAG_LLM_TIMEOUT"), "180.0");
        QCOMPARE(env.value("RAG_LLM_TEMPERATURE"), "0.1");
        QCOMPARE(env.value("RAG_TRIMMER_LLM_TEMPERATURE"), "0.0");
        QCOMPARE(env.value("RAG_TOOL_RESULT_TRIM_THRESHOLD"), "0.85");
        QCOMPARE(env.value("RAG_FLOW_LLM_TIMEOUT"), "120.0");
        QCOMPARE(env.value("RAG_LLM_CONTEXT_TOKENS"), "32768");
        // Flags are written as 1 and 0, not as true and false.
        QCOMPARE(env.value("RAG_FLOW_RECORDING_ENABLED"), "1");
        QCOMPARE(env.value("RAG_LLM_THINKING"), "0");
        QCOMPARE(env.value("RAG_TOOL_USAGE_PROMPT"), settings->toolUsagePrompt());
        QCOMPARE(env.value("RAG_SYSTEM_PROMPT"), settings->systemPrompt());
        // The hash preset goes out as provider "local" with the model "hash". Its own id appears
        // only in RAG_EMBED_PROVIDER_ID.
        QCOMPARE(env.value("RAG_EMBED_PROVIDER"), "local");
        QCOMPARE(env.value("RAG_EMBED_MODEL"), "hash");
        QCOMPARE(env.value("RAG_EMBED_PROVIDER_ID"), "hash");
        // Exporting writes nothing back.
        QVERIFY(!store->contains("llmTimeout"));
    }

    // Each row holds a function that prepares the model, one variable name and the value expected
    // for it. variable() applies it to a model that init() has just made.
    void variable_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // `absent` when the variable must not be there

        // Taking the lambdas as Setup converts them to the one type the column stores.
        const auto row = [](const char *tag, Setup setup, const char *name, const QString &value) {
            QTest::newRow(tag) << setup << QString::fromLatin1(name) << value;
        };

        // Keys: with the Gemini protocol always present, otherwise only when non-empty.
        row("chat key, gemini, none stored", [](AppSettings &s) { s.setLlmAPI("gemini"); }, "RAG_LLM_API_KEY", "");
        // The counterpart of the row above: with "openai" a missing key leaves the variable out,
        // with "gemini" it is there and empty.
        row("chat key, openai, none stored", [](AppSettings &s) { s.setLlmAPI("openai"); }, "RAG_LLM_API_KEY", absent);
        row("chat key trimmed", [](AppSettings &s) { s.setLlmAPIKey(" \tsk-1\t "); }, "RAG_LLM_API_KEY", "sk-1");
        // Trimming comes before the test for empty, so three spaces count as no key.
        row("chat key of spaces, openai", [](AppSettings &s) { s.setLlmAPIKey("   "); }, "RAG_LLM_API_KEY", absent);
        // The same trimmed-to-empty key is still sent for gemini, as an empty value.
        row("chat key of spaces, gemini",
            [](AppSettings &s) { s.setLlmAPI("gemini"); s.setLlmAPIKey("  "); }, "RAG_LLM_API_KEY", "");
        // The protocol name is compared with case: "Gemini" follows the ordinary rule, so an empty
        // key is left out.
        row("chat key, API Gemini is not gemini", [](AppSettings &s) { s.setLlmAPI("Gemini"); }, "RAG_LLM_API_KEY",
            absent);
        // The first key is set while the default protocol "openai" is active, the second after the
        // switch. The export must carry the one set under gemini, so the order of the three calls
        // matters.
        row("chat gemini key chosen",
            [](AppSettings &s) {
                s.setLlmAPIKey("sk-openai");
                s.setLlmAPI("gemini");
                s.setLlmAPIKey("g-key");
            },
            "RAG_LLM_API_KEY", "g-key");
        // Each role looks at its own protocol setting. The chat protocol is still "openai" in this
        // row, yet the flow key is present.
        row("flow key, gemini", [](AppSettings &s) { s.setFlowLLMAPI("gemini"); }, "RAG_FLOW_LLM_API_KEY", "");
        row("flow key, openai", [](AppSettings &s) { s.setFlowLLMAPI("openai"); }, "RAG_FLOW_LLM_API_KEY", absent);
        row("context key, gemini", [](AppSettings &s) { s.setContextLLMAPI("gemini"); }, "RAG_CONTEXT_LLM_API_KEY", "");
        row("context key, openai", [](AppSettings &s) { s.setContextLLMAPI("openai"); }, "RAG_CONTEXT_LLM_API_KEY",
            absent);
        row("trimmer key, gemini", [](AppSettings &s) { s.setTrimmerLLMAPI("gemini"); }, "RAG_TRIMMER_LLM_API_KEY", "");
        row("trimmer key, openai", [](AppSettings &s) { s.setTrimmerLLMAPI("openai"); }, "RAG_TRIMMER_LLM_API_KEY",
            absent);
        // For embeddings the key rule looks at embedMode and not at the preset's id: "lmstudio"
        // with mode "gemini" sends an empty key. The mode is set last so that it is the one in
        // force.
        row("embedding key follows embedMode gemini",
            [](AppSettings &s) { s.setEmbedProvider("lmstudio"); s.setEmbedMode("gemini"); }, "RAG_EMBED_API_KEY", "");
        // The reverse case: the preset is "gemini" but the mode is "openai", so an empty key is
        // left out.
        row("embedding key, embedMode openai",
            [](AppSettings &s) { s.setEmbedProvider("gemini"); s.setEmbedMode("openai"); }, "RAG_EMBED_API_KEY", absent);
        row("embedding key trimmed",
            [](AppSettings &s) { s.setEmbedProvider("openai"); s.setEmbedMode("openai"); s.setEmbedAPIKey(" e "); },
            "RAG_EMBED_API_KEY", "e");
        row("rerank key trimmed", [](AppSettings &s) { s.setRerankAPIKey("\t rk "); }, "RAG_RERANK_API_KEY", "rk");
        // No preparation at all: an untouched model has no rerank key, and the variable is left
        // out.
        row("rerank key empty", [](AppSettings &) {}, "RAG_RERANK_API_KEY", absent);

        // Text: horizontal white space trimmed, line breaks kept, empty left out.
        row("model trimmed", [](AppSettings &s) { s.setLlmModel(" \tqwen\t "); }, "RAG_LLM_MODEL", "qwen");
        // Space and tab trim to nothing, and an empty model name is not exported at all.
        row("model of spaces", [](AppSettings &s) { s.setLlmModel(" \t "); }, "RAG_LLM_MODEL", absent);
        row("model empty", [](AppSettings &s) { s.setLlmModel(""); }, "RAG_LLM_MODEL", absent);
        // The closing line break survives because only horizontal white space is trimmed.
        row("system prompt keeps its line break", [](AppSettings &s) { s.setSystemPrompt("Be brief.\n"); },
            "RAG_SYSTEM_PROMPT", "Be brief.\n");
        row("system prompt of spaces", [](AppSettings &s) { s.setSystemPrompt("  "); }, "RAG_SYSTEM_PROMPT", absent);
        row("data folder", [](AppSettings &s) { s.setDataDir(" /tmp/data "); }, "RAG_DATA_DIR", "/tmp/data");
        row("group", [](AppSettings &s) { s.setGroup("work"); }, "RAG_DEFAULT_GROUP", "work");

        // The tool-usage prompt goes out exactly as stored.
        row("tool usage empty", [](AppSettings &s) { s.setToolUsagePrompt(""); }, "RAG_TOOL_USAGE_PROMPT", "");
        // Neither the spaces nor the break are touched, unlike the system prompt above, where text
        // of spaces is dropped.
        row("tool usage untrimmed", [](AppSettings &s) { s.setToolUsagePrompt("  x \n"); }, "RAG_TOOL_USAGE_PROMPT",
            "  x \n");

        // Whole numbers: clamped.
        row("context tokens below", [](AppSettings &s) { s.setLlmContextTokens(100); }, "RAG_LLM_CONTEXT_TOKENS", "512");
        row("context tokens above", [](AppSettings &s) { s.setLlmContextTokens(2000000); }, "RAG_LLM_CONTEXT_TOKENS",
            "1000000");
        row("lookback below zero", [](AppSettings &s) { s.setContextLookbackRequests(-3); },
            "RAG_CONTEXT_LOOKBACK_REQUESTS", "0");
        // 2 lies below the range of 4 to 100, so the lower end goes out.
        row("candidate limit 2", [](AppSettings &s) { s.setFlowLLMCandidateLimit(2); }, "RAG_FLOW_LLM_CANDIDATE_LIMIT",
            "4");
        row("rerank candidates 5", [](AppSettings &s) { s.setRerankCandidates(5); }, "RAG_RERANK_CANDIDATES", "8");
        row("rerank candidates 500", [](AppSettings &s) { s.setRerankCandidates(500); }, "RAG_RERANK_CANDIDATES", "100");
        row("tool rounds 0", [](AppSettings &s) { s.setLlmMaxToolRounds(0); }, "RAG_AGENT_MAX_TOOL_ROUNDS", "1");
        // The limit has to be applied to the 64-bit value. Narrowed to 32 bits first, this number
        // would turn into -1 and come out as 1 instead of 10000.
        row("tool calls huge", [](AppSettings &s) { s.setLlmMaxToolCalls(std::numeric_limits<qint64>::max()); },
            "RAG_AGENT_MAX_TOOL_CALLS", "10000");
        // The other extreme: a negative value of any size ends at the lower bound, 1.
        row("max tokens most negative", [](AppSettings &s) { s.setLlmMaxTokens(std::numeric_limits<qint64>::min()); },
            "RAG_LLM_MAX_TOKENS", "1");
        row("trimmer context tokens", [](AppSettings &s) { s.setTrimmerLLMContextTokens(511); },
            "RAG_TRIMMER_LLM_CONTEXT_TOKENS", "512");
        row("context max requests", [](AppSettings &s) { s.setContextMaxRequests(101); }, "RAG_CONTEXT_MAX_REQUESTS",
            "100");
        row("context max turns", [](AppSettings &s) { s.setContextMaxTurns(0); }, "RAG_CONTEXT_MAX_TURNS", "1");

        // Reals: clamped, written as Python writes a float.
        row("timeout 0.5", [](AppSettings &s) { s.setLlmTimeout(0.5); }, "RAG_LLM_TIMEOUT", "1.0");
        // The limit is applied first and the result is then formatted, so the upper bound also
        // reads "3600.0".
        row("timeout 7200", [](AppSettings &s) { s.setLlmTimeout(7200); }, "RAG_LLM_TIMEOUT", "3600.0");
        row("timeout 30", [](AppSettings &s) { s.setFlowLLMTimeout(30); }, "RAG_FLOW_LLM_TIMEOUT", "30.0");
        // Not-a-number goes out as the upper bound. Comparisons with it are false, so the outcome
        // hangs on how the clamp is written: one that returns its input when neither bound is
        // passed would export "nan".
        row("timeout not a number", [](AppSettings &s) { s.setContextLLMTimeout(std::nan("")); },
            "RAG_CONTEXT_LLM_TIMEOUT", "3600.0");
        // -HUGE_VAL is minus infinity and ends at the lower bound like other small values.
        row("timeout minus infinity", [](AppSettings &s) { s.setTrimmerLLMTimeout(-HUGE_VAL); },
            "RAG_TRIMMER_LLM_TIMEOUT", "1.0");
        // The bound is a positive zero, so the text is "0.0" without a sign.
        row("temperature below zero", [](AppSettings &s) { s.setLlmTemperature(-1); }, "RAG_LLM_TEMPERATURE", "0.0");
        row("temperature 2.5", [](AppSettings &s) { s.setLlmTemperature(2.5); }, "RAG_LLM_TEMPERATURE", "2.0");
        row("temperature 0.7", [](AppSettings &s) { s.setFlowLLMTemperature(0.7); }, "RAG_FLOW_LLM_TEMPERATURE", "0.7");
        // Inside the range, so the value is only formatted, here in the exponent form that
        // pythonFloatRepr() gives.
        row("temperature 5e-05", [](AppSettings &s) { s.setContextLLMTemperature(5e-05); },
            "RAG_CONTEXT_LLM_TEMPERATURE", "5e-05");
        row("temperature 1.5e-05", [](AppSettings &s) { s.setTrimmerLLMTemperature(1.5e-05); },
            "RAG_TRIMMER_LLM_TEMPERATURE", "1.5e-05");
        // The same rule as for timeouts, with this setting's own upper bound of 2.
        row("temperature not a number", [](AppSettings &s) { s.setLlmTemperature(std::nan("")); },
            "RAG_LLM_TEMPERATURE", "2.0");
        // The lower end is 0.05 and not zero, so a threshold of 0 cannot be exported.
        row("trim threshold 0", [](AppSettings &s) { s.setToolResultTrimThreshold(0); },
            "RAG_TOOL_RESULT_TRIM_THRESHOLD", "0.05");
        row("trim threshold 3", [](AppSettings &s) { s.setToolResultTrimThreshold(3); },
            "RAG_TOOL_RESULT_TRIM_THRESHOLD", "1.0");

        // Flags.
        row("thinking on", [](AppSettings &s) { s.setLlmThinking(true); }, "RAG_LLM_THINKING", "1");
        row("flow recording off", [](AppSettings &s) { s.setFlowRecordingEnabled(false); },
            "RAG_FLOW_RECORDING_ENABLED", "0");
        row("rerank on", [](AppSettings &s) { s.setRerankEnabled(true); }, "RAG_RERANK_ENABLED", "1");

        // Embedding variables by the preset's mode.
        row("hash: no offline flag", [](AppSettings &s) { s.setEmbedProvider("hash"); }, "RAG_OFFLINE", absent);
        // The flag is the reverse of the setting: downloads not allowed means offline, "1".
        row("local offline", [](AppSettings &s) { s.setEmbedProvider("local"); s.setAllowDownload(false); },
            "RAG_OFFLINE", "1");
        row("local online", [](AppSettings &s) { s.setEmbedProvider("local"); s.setAllowDownload(true); },
            "RAG_OFFLINE", "0");
        // The local preset takes its name from localEmbedModel, and trims it like other text.
        row("local model",
            [](AppSettings &s) { s.setEmbedProvider("local"); s.setLocalEmbedModel(" all-mini "); }, "RAG_EMBED_MODEL",
            "all-mini");
        row("local has no base URL", [](AppSettings &s) { s.setEmbedProvider("local"); }, "RAG_EMBED_BASE_URL", absent);
        // The preset is looked at before the key rule. Mode "gemini" would otherwise demand an
        // empty key here.
        row("local has no key",
            [](AppSettings &s) { s.setEmbedProvider("local"); s.setEmbedMode("gemini"); }, "RAG_EMBED_API_KEY", absent);
        row("local provider", [](AppSettings &s) { s.setEmbedProvider("local"); }, "RAG_EMBED_PROVIDER", "local");
        // RAG_EMBED_PROVIDER names the mode that the preset uses, so "lmstudio" goes out as
        // "openai". The next row shows that the id itself is sent separately.
        row("lmstudio provider is the mode", [](AppSettings &s) { s.setEmbedProvider("lmstudio"); },
            "RAG_EMBED_PROVIDER", "openai");
        row("lmstudio provider id", [](AppSettings &s) { s.setEmbedProvider("lmstudio"); }, "RAG_EMBED_PROVIDER_ID",
            "lmstudio");
        row("gemini provider", [](AppSettings &s) { s.setEmbedProvider("gemini"); }, "RAG_EMBED_PROVIDER", "gemini");
        row("remote model", [](AppSettings &s) { s.setEmbedProvider("openai"); s.setRemoteEmbedModel("m3"); },
            "RAG_EMBED_MODEL", "m3");
        // The space at the end of the address is trimmed before export.
        row("remote base URL",
            [](AppSettings &s) { s.setEmbedProvider("custom"); s.setEmbedBaseURL("http://h:1/v1 "); },
            "RAG_EMBED_BASE_URL", "http://h:1/v1");
        row("remote has no offline flag", [](AppSettings &s) { s.setEmbedProvider("openai"); }, "RAG_OFFLINE", absent);
        // An id that is not listed is exported with the values of the hash preset.
        row("unknown provider falls back to hash", [](AppSettings &s) { s.setEmbedProvider("nowhere"); },
            "RAG_EMBED_MODEL", "hash");
        // Only the id variable keeps the name as given, so the two rows together show a mixed
        // result: the model is "hash" and the id is "nowhere".
        row("unknown provider keeps its id", [](AppSettings &s) { s.setEmbedProvider("nowhere"); },
            "RAG_EMBED_PROVIDER_ID", "nowhere");
        // The preset is still the default "hash", so a remote model name has no effect until a
        // remote preset is chosen.
        row("hash ignores the remote model", [](AppSettings &s) { s.setRemoteEmbedModel("m3"); }, "RAG_EMBED_MODEL",
            "hash");

        // Prompt variables and MCP servers.
        row("no prompt variables", [](AppSettings &) {}, "RAG_SYSTEM_PROMPT_VARIABLES_JSON", absent);
        // The text is compared byte for byte, including the slashes written as \/, which JSON
        // allows. The raw string keeps those backslashes as they are.
        row("prompt variable with a slash",
            [](AppSettings &s) { s.setSystemPromptVariable("site", "https://example.org/a"); },
            "RAG_SYSTEM_PROMPT_VARIABLES_JSON", R"({"site":"https:\/\/example.org\/a"})");
        row("no MCP server", [](AppSettings &) {}, "RAG_MCP_SERVERS_JSON", absent);
        // A disabled server is left out, and with no other server the variable is dropped instead
        // of being sent as "[]".
        row("disabled MCP server",
            [](AppSettings &s) {
                s.addMCPServer("fetch", "uvx mcp-server-fetch", "stdio", "");
                // mcpServers() is read into a local list, so the changed entry has to be handed
                // back with setMcpServers() to take effect.
                QList<MCPServerEntry> servers = s.mcpServers();
                servers.first().enabled = false;
                s.setMcpServers(servers);
            },
            "RAG_MCP_SERVERS_JSON", absent);
    }

    // Applies the row's setup to the new model, exports once and checks a single variable.
    void variable()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, name);
        QFETCH(QString, value);
        setup(*settings);
        const QMap<QString, QString> env = settings->environment();
        // Presence is tested by itself, because QMap::value() returns an empty string for a
        // missing name and would hide the difference between absent and empty.
        if (value == absent) {
            QVERIFY2(!env.contains(name), qPrintable(name + QStringLiteral(" is present")));
        } else {
            QVERIFY2(env.contains(name), qPrintable(name + QStringLiteral(" is absent")));
            QCOMPARE(env.value(name), value);
        }
    }

    // The roles share most defaults, so a variable fed from the wrong role's
    // setting would go unnoticed by the default values: change one setting at a
    // time and check that exactly its own variables move.
    void eachSettingMovesOnlyItsOwnVariables_data()
    {
        QTest::addColumn<QVariantMap>("base");      // applied before the first export
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariantMap>("changes");   // variable -> new value, or `absent`

        // `base` comes last so that rows which need no preparation can leave it out.
        const auto row = [](const char *property, const QVariant &value, const QVariantMap &changes,
                            const QVariantMap &base = {}) {
            // A property may occur with several presets. The provider is added to the tag, as in
            // "localEmbedModel, embedding local", to keep such rows apart.
            const QString provider = base.value(QStringLiteral("embedProvider")).toString();
            QTest::addRow("%s%s", property, provider.isEmpty() ? "" : qPrintable(QStringLiteral(", embedding ") + provider))
                << base << QString::fromLatin1(property) << value << changes;
        };
        const auto one = [](const char *name, const QString &value) { return QVariantMap{{QString::fromLatin1(name), value}}; };
        // Makes the variant hold a 64-bit number like the property itself; a bare literal would
        // make it an int.
        const auto i64 = [](qint64 v) { return QVariant::fromValue<qint64>(v); };

        // Many values name their role or occur once, such as "m-chat" or 1001, so a variable fed
        // by the wrong setting can be recognised in the failure. They must differ from the
        // default, or nothing would move.
        row("llmProvider", "p-chat", one("RAG_LLM_PROVIDER", "p-chat"));
        row("llmModel", "m-chat", one("RAG_LLM_MODEL", "m-chat"));
        // "anthropic" moves just this variable. "gemini" would also bring in an empty
        // RAG_LLM_API_KEY, and the row would need two changes.
        row("llmAPI", "anthropic", one("RAG_LLM_API", "anthropic"));
        row("openaiBaseURL", "http://o:1/v1", one("RAG_OPENAI_BASE_URL", "http://o:1/v1"));
        row("anthropicBaseURL", "http://a:1", one("RAG_ANTHROPIC_BASE_URL", "http://a:1"));
        row("llmAPIKey", "k-chat", one("RAG_LLM_API_KEY", "k-chat"));
        row("llmTimeout", 101.5, one("RAG_LLM_TIMEOUT", "101.5"));
        row("llmMaxTokens", i64(1001), one("RAG_LLM_MAX_TOKENS", "1001"));
        row("llmContextTokens", i64(1002), one("RAG_LLM_CONTEXT_TOKENS", "1002"));
        // Numbers must lie within the setting's range, here 1 to 10000, since a clamped value
        // would no longer show which setting it came from.
        row("llmMaxToolRounds", i64(1003), one("RAG_AGENT_MAX_TOOL_ROUNDS", "1003"));
        row("llmMaxToolCalls", i64(1004), one("RAG_AGENT_MAX_TOOL_CALLS", "1004"));
        row("llmTemperature", 0.25, one("RAG_LLM_TEMPERATURE", "0.25"));
        row("llmThinking", true, one("RAG_LLM_THINKING", "1"));

        row("flowRecordingEnabled", false, one("RAG_FLOW_RECORDING_ENABLED", "0"));
        // An empty map means that no variable may move: this setting is stored but not exported.
        // The context and trimmer providers behave alike.
        row("flowLLMProvider", "p-flow", {});
        row("flowLLMModel", "m-flow", one("RAG_FLOW_LLM_MODEL", "m-flow"));
        row("flowLLMAPI", "anthropic", one("RAG_FLOW_LLM_API", "anthropic"));
        row("flowLLMBaseURL", "http://f:1/v1", one("RAG_FLOW_LLM_BASE_URL", "http://f:1/v1"));
        row("flowLLMPrompt", "prompt-flow", one("RAG_FLOW_LLM_PROMPT", "prompt-flow"));
        row("flowLLMAPIKey", "k-flow", one("RAG_FLOW_LLM_API_KEY", "k-flow"));
        row("flowLLMTimeout", 102.5, one("RAG_FLOW_LLM_TIMEOUT", "102.5"));
        row("flowLLMMaxTokens", i64(1005), one("RAG_FLOW_LLM_MAX_TOKENS", "1005"));
        // 51 instead of a number above 1000, because this range ends at 100. The same goes for the
        // values 52 to 55 further down.
        row("flowLLMCandidateLimit", i64(51), one("RAG_FLOW_LLM_CANDIDATE_LIMIT", "51"));
        row("flowLLMTemperature", 0.5, one("RAG_FLOW_LLM_TEMPERATURE", "0.5"));
        row("flowLLMThinking", true, one("RAG_FLOW_LLM_THINKING", "1"));

        row("contextLLMProvider", "p-context", {});
        row("contextLLMModel", "m-context", one("RAG_CONTEXT_LLM_MODEL", "m-context"));
        row("contextLLMAPI", "anthropic", one("RAG_CONTEXT_LLM_API", "anthropic"));
        row("contextLLMBaseURL", "http://c:1/v1", one("RAG_CONTEXT_LLM_BASE_URL", "http://c:1/v1"));
        row("contextLLMPrompt", "prompt-context", one("RAG_CONTEXT_LLM_PROMPT", "prompt-context"));
        row("contextLLMAPIKey", "k-context", one("RAG_CONTEXT_LLM_API_KEY", "k-context"));
        row("contextLLMTimeout", 103.5, one("RAG_CONTEXT_LLM_TIMEOUT", "103.5"));
        row("contextLLMMaxTokens", i64(1006), one("RAG_CONTEXT_LLM_MAX_TOKENS", "1006"));
        row("contextLLMTemperature", 0.75, one("RAG_CONTEXT_LLM_TEMPERATURE", "0.75"));
        row("contextLLMThinking", true, one("RAG_CONTEXT_LLM_THINKING", "1"));
        row("contextMaxRequests", i64(52), one("RAG_CONTEXT_MAX_REQUESTS", "52"));
        row("contextMaxTurns", i64(53), one("RAG_CONTEXT_MAX_TURNS", "53"));
        row("contextLookbackRequests", i64(54), one("RAG_CONTEXT_LOOKBACK_REQUESTS", "54"));

        row("trimmerLLMProvider", "p-trimmer", {});
        // The default is empty, so this variable is not in the first export at all and counts as
        // moved by appearing.
        row("trimmerLLMModel", "m-trimmer", one("RAG_TRIMMER_LLM_MODEL", "m-trimmer"));
        row("trimmerLLMAPI", "anthropic", one("RAG_TRIMMER_LLM_API", "anthropic"));
        row("trimmerLLMBaseURL", "http://t:1/v1", one("RAG_TRIMMER_LLM_BASE_URL", "http://t:1/v1"));
        row("trimmerLLMPrompt", "prompt-trimmer", one("RAG_TRIMMER_LLM_PROMPT", "prompt-trimmer"));
        row("trimmerLLMAPIKey", "k-trimmer", one("RAG_TRIMMER_LLM_API_KEY", "k-trimmer"));
        row("trimmerLLMTimeout", 104.5, one("RAG_TRIMMER_LLM_TIMEOUT", "104.5"));
        row("trimmerLLMTemperature", 1.25, one("RAG_TRIMMER_LLM_TEMPERATURE", "1.25"));
        row("trimmerLLMThinking", true, one("RAG_TRIMMER_LLM_THINKING", "1"));
        row("trimmerLLMContextTokens", i64(1007), one("RAG_TRIMMER_LLM_CONTEXT_TOKENS", "1007"));
        row("toolResultTrimThreshold", 0.375, one("RAG_TOOL_RESULT_TRIM_THRESHOLD", "0.375"));

        row("systemPrompt", "prompt-system", one("RAG_SYSTEM_PROMPT", "prompt-system"));
        row("toolUsagePrompt", "prompt-tools", one("RAG_TOOL_USAGE_PROMPT", "prompt-tools"));
        // The setting holds lines of the form name=value, while the export is a JSON object whose
        // values are strings: a=1 becomes {"a":"1"}.
        row("systemPromptVariables", "a=1", one("RAG_SYSTEM_PROMPT_VARIABLES_JSON", R"({"a":"1"})"));
        row("group", "stack-x", one("RAG_DEFAULT_GROUP", "stack-x"));
        row("dataDir", "/data-x", one("RAG_DATA_DIR", "/data-x"));

        row("rerankEnabled", true, one("RAG_RERANK_ENABLED", "1"));
        row("rerankProvider", "local", one("RAG_RERANK_PROVIDER", "local"));
        row("rerankModel", "m-rerank", one("RAG_RERANK_MODEL", "m-rerank"));
        row("rerankDevice", "cuda", one("RAG_RERANK_DEVICE", "cuda"));
        row("rerankBaseURL", "http://r:1", one("RAG_RERANK_BASE_URL", "http://r:1"));
        row("rerankAPIKey", "k-rerank", one("RAG_RERANK_API_KEY", "k-rerank"));
        row("rerankCandidates", i64(55), one("RAG_RERANK_CANDIDATES", "55"));

        // Embeddings: what goes out depends on the preset's mode.
        const QVariantMap hashRow{{QStringLiteral("embedProvider"), QStringLiteral("hash")}};
        // Base settings for the embedding rows. Each one fixes the preset, since the same change
        // can move a variable under one preset and nothing under another.
        const QVariantMap localRow{{QStringLiteral("embedProvider"), QStringLiteral("local")}};
        // Sets the mode as well, so the key rule for "openai" applies and no empty key is present
        // before the change.
        const QVariantMap remoteRow{{QStringLiteral("embedProvider"), QStringLiteral("custom")},
                                    {QStringLiteral("embedMode"), QStringLiteral("openai")}};
        // One setting moves four variables: provider and model change, the id follows, and the
        // base URL appears because the hash preset had none.
        row("embedProvider", "lmstudio",
            {{"RAG_EMBED_PROVIDER", "openai"}, {"RAG_EMBED_MODEL", "nomic-embed-text-v1.5"},
             {"RAG_EMBED_BASE_URL", "http://localhost:1234/v1"}, {"RAG_EMBED_PROVIDER_ID", "lmstudio"}},
            hashRow);
        // The mode alone moves nothing here, as the preset decides which embedding variables go
        // out.
        row("embedMode", "local", {}, hashRow);
        row("localEmbedModel", "m-local", one("RAG_EMBED_MODEL", "m-local"), localRow);
        // The same change as above, but a remote preset reads remoteEmbedModel, so the local name
        // stays unused.
        row("localEmbedModel", "m-local", {}, remoteRow);
        // The default allows downloads, so the flag goes from "0" to "1".
        row("allowDownload", false, one("RAG_OFFLINE", "1"), localRow);
        // A remote preset has no offline flag before or after, so nothing moves.
        row("allowDownload", false, {}, remoteRow);
        row("remoteEmbedModel", "m-remote", one("RAG_EMBED_MODEL", "m-remote"), remoteRow);
        row("remoteEmbedModel", "m-remote", {}, localRow);
        row("embedBaseURL", "http://e:1/v1", one("RAG_EMBED_BASE_URL", "http://e:1/v1"), remoteRow);
        row("embedBaseURL", "http://e:1/v1", {}, hashRow);
        row("embedAPIKey", "k-embed", one("RAG_EMBED_API_KEY", "k-embed"), remoteRow);
        // The local preset sends no key, even when one is stored.
        row("embedAPIKey", "k-embed", {}, localRow);

        // Never exported.
        row("pythonPath", "/usr/bin/python3", {});
        // The legacy MCP rows below also expect no change: setting these values on a running model
        // does not add a server to the export.
        row("backendSource", "/src", {});
        row("legacyMcpEnabled", true, {});
        row("legacyMcpName", "legacy", {});
        row("legacyMcpCommand", "run", {});
    }

    // Exports twice with a single assignment in between, and compares the difference with the
    // row's list.
    void eachSettingMovesOnlyItsOwnVariables()
    {
        QFETCH(QVariantMap, base);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QVariantMap, changes);

        // The base goes in before the first export, so its own effects are not counted. A
        // QVariantMap is walked in key order, so embedMode is set before embedProvider however the
        // row lists them.
        for (auto it = base.cbegin(); it != base.cend(); ++it)
            QVERIFY(settings->setProperty(it.key().toLatin1().constData(), it.value()));
        const QMap<QString, QString> before = settings->environment();
        QVERIFY(settings->setProperty(property.toLatin1().constData(), value));
        const QMap<QString, QString> after = settings->environment();

        QVariantMap moved;
        // Names from both exports are needed, as a variable may appear or vanish with the change.
        // Those in both would otherwise be visited twice.
        QStringList names = before.keys() + after.keys();
        names.removeDuplicates();
        for (const QString &name : names) {
            // Presence and value are compared separately: a variable that appears with an empty
            // value would look unchanged by value alone.
            if (before.contains(name) != after.contains(name) || before.value(name) != after.value(name))
                moved.insert(name, after.contains(name) ? after.value(name) : absent);
        }
        // Whole maps are compared, so a variable that moved without being listed fails just like
        // one that was listed and did not move.
        QCOMPARE(moved, changes);
    }

    // Both ends of every clamped number, the bounds as the backend expects them.
    void clampedAtBothEnds_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QVariant>("below");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QVariant>("above");
        QTest::addColumn<QString>("upper");

        // Derives the probes from the bounds: 512 and 1000000 give the inputs 511 and 1000001,
        // each just one step outside.
        const auto whole = [](const char *property, const char *variable, qint64 lower, qint64 upper) {
            QTest::newRow(variable) << QString::fromLatin1(property) << QString::fromLatin1(variable)
                                    << QVariant::fromValue<qint64>(lower - 1) << QString::number(lower)
                                    << QVariant::fromValue<qint64>(upper + 1) << QString::number(upper);
        };
        // Reals have no neighbouring step to derive, so the probes are given. The bounds are
        // passed as text because the export's form, such as "1.0", is part of the check.
        const auto real = [](const char *property, const char *variable, double below, const char *lower,
                             double above, const char *upper) {
            QTest::newRow(variable) << QString::fromLatin1(property) << QString::fromLatin1(variable)
                                    << QVariant(below) << QString::fromLatin1(lower) << QVariant(above)
                                    << QString::fromLatin1(upper);
        };

        real("llmTimeout", "RAG_LLM_TIMEOUT", 0.99, "1.0", 3600.5, "3600.0");
        whole("llmMaxTokens", "RAG_LLM_MAX_TOKENS", 1, 1000000);
        whole("llmContextTokens", "RAG_LLM_CONTEXT_TOKENS", 512, 1000000);
        whole("llmMaxToolRounds", "RAG_AGENT_MAX_TOOL_ROUNDS", 1, 10000);
        whole("llmMaxToolCalls", "RAG_AGENT_MAX_TOOL_CALLS", 1, 10000);
        real("llmTemperature", "RAG_LLM_TEMPERATURE", -0.01, "0.0", 2.01, "2.0");
        real("flowLLMTimeout", "RAG_FLOW_LLM_TIMEOUT", 0.99, "1.0", 3600.5, "3600.0");
        whole("flowLLMMaxTokens", "RAG_FLOW_LLM_MAX_TOKENS", 1, 1000000);
        // The lower end is 4 here, unlike the other limits that start at 1; rerankCandidates below
        // starts at 8.
        whole("flowLLMCandidateLimit", "RAG_FLOW_LLM_CANDIDATE_LIMIT", 4, 100);
        real("flowLLMTemperature", "RAG_FLOW_LLM_TEMPERATURE", -0.01, "0.0", 2.01, "2.0");
        real("contextLLMTimeout", "RAG_CONTEXT_LLM_TIMEOUT", 0.99, "1.0", 3600.5, "3600.0");
        whole("contextLLMMaxTokens", "RAG_CONTEXT_LLM_MAX_TOKENS", 1, 1000000);
        real("contextLLMTemperature", "RAG_CONTEXT_LLM_TEMPERATURE", -0.01, "0.0", 2.01, "2.0");
        real("trimmerLLMTimeout", "RAG_TRIMMER_LLM_TIMEOUT", 0.99, "1.0", 3600.5, "3600.0");
        real("trimmerLLMTemperature", "RAG_TRIMMER_LLM_TEMPERATURE", -0.01, "0.0", 2.01, "2.0");
        whole("trimmerLLMContextTokens", "RAG_TRIMMER_LLM_CONTEXT_TOKENS", 512, 1000000);
        // 0.049 is close enough to 0.05 that a bound rounded to one decimal would show.
        real("toolResultTrimThreshold", "RAG_TOOL_RESULT_TRIM_THRESHOLD", 0.049, "0.05", 1.01, "1.0");
        whole("contextMaxRequests", "RAG_CONTEXT_MAX_REQUESTS", 1, 100);
        whole("contextMaxTurns", "RAG_CONTEXT_MAX_TURNS", 1, 100);
        // Zero is a permitted value here, so the probe below the range is -1.
        whole("contextLookbackRequests", "RAG_CONTEXT_LOOKBACK_REQUESTS", 0, 100);
        whole("rerankCandidates", "RAG_RERANK_CANDIDATES", 8, 100);
    }

    void clampedAtBothEnds()
    {
        QFETCH(QString, property);
        QFETCH(QString, variable);
        QFETCH(QVariant, below);
        QFETCH(QString, lower);
        QFETCH(QVariant, above);
        QFETCH(QString, upper);
        const QByteArray name = property.toLatin1();

        // Setting a value outside the range succeeds. The limit is applied only while exporting,
        // which the last check of this test confirms by reading the raw value back.
        QVERIFY(settings->setProperty(name.constData(), below));
        QCOMPARE(settings->environment().value(variable), lower);
        // Uses the same model again, so the second export must follow the new value and not a
        // result kept from the first.
        QVERIFY(settings->setProperty(name.constData(), above));
        QCOMPARE(settings->environment().value(variable), upper);
        // Nothing is written back to the setting.
        QCOMPARE(settings->property(name.constData()), above);
    }

    // A server added this way is enabled, and the variable carries the very text that
    // mcpRuntimeJSON() returns.
    void enabledMCPServerGoesOutAsTheRuntimeText()
    {
        settings->addMCPServer(QStringLiteral("fetch"), QStringLiteral("uvx mcp-server-fetch"), QStringLiteral("stdio"),
                               QString());
        const QString runtime = settings->mcpRuntimeJSON();
        // Makes sure there is something to compare: with no usable server the text would be "[]"
        // and the variable would be absent.
        QVERIFY(runtime != QStringLiteral("[]"));
        QCOMPARE(settings->environment().value(QStringLiteral("RAG_MCP_SERVERS_JSON")), runtime);
    }

    // Puts one recognisable text into several settings at once and looks for it in the whole
    // export.
    void settingsNeverExported()
    {
        const QString marker = QStringLiteral("never-exported-marker");
        settings->setFlowLLMProvider(marker);
        settings->setContextLLMProvider(marker);
        settings->setTrimmerLLMProvider(marker);
        settings->setPythonPath(marker);
        settings->setBackendSource(marker);
        settings->setEmbedMode(QStringLiteral("local")); // the preset decides, not the mode
        const QMap<QString, QString> env = settings->environment();
        // Searches inside each value and not only for equal ones, so the marker is also found
        // within a longer text such as JSON. The message names the variable that holds it.
        for (auto it = env.constBegin(); it != env.constEnd(); ++it)
            QVERIFY2(!it.value().contains(marker), qPrintable(it.key()));
        // The preset is still "hash", so the mode "local" set above must not bring in the offline
        // flag.
        QVERIFY(!env.contains(QStringLiteral("RAG_OFFLINE")));
    }
};

// Needs no display, as only a QCoreApplication is created.
QTEST_GUILESS_MAIN(EnvironmentTest)
#include "tst_AppSettingsEnvironment.moc"
