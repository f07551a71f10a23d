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
Q_DECLARE_METATYPE(Setup)

namespace {
const QString absent = QStringLiteral("<absent>");
}

class EnvironmentTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QSettings> store;
    std::unique_ptr<AppSettings> settings;

private slots:
    void init()
    {
        QLocale::setDefault(QLocale::c());
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        const QString path = dir->filePath(QStringLiteral("defaults.ini"));
        store = std::make_unique<QSettings>(path, QSettings::IniFormat);
        KeychainVault::setStore(std::make_shared<InMemorySecretStore>());
        KeychainVault::setSettingsFactory([path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
        KeychainVault::resetForTesting();
        settings = std::make_unique<AppSettings>(store.get());
    }

    void cleanup()
    {
        settings.reset();
        store.reset();
        KeychainVault::resetForTesting();
        KeychainVault::setStore(nullptr);
        KeychainVault::setSettingsFactory(nullptr);
    }

    void pythonFloatRepr_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("thirty") << 30.0 << "30.0";
        QTest::newRow("seven tenths") << 0.7 << "0.7";
        QTest::newRow("two") << 2.0 << "2.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("five hundred-thousandths") << 5e-05 << "5e-05";
        QTest::newRow("fifteen millionths") << 1.5e-05 << "1.5e-05";
        QTest::newRow("one hundred-thousandth") << 1e-05 << "1e-05";
        QTest::newRow("one ten-thousandth stays fixed") << 0.0001 << "0.0001";
        QTest::newRow("0.00012") << 0.00012 << "0.00012";
        QTest::newRow("sum with a long expansion") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("3600") << 3600.0 << "3600.0";
        QTest::newRow("negative") << -2.5 << "-2.5";
        QTest::newRow("fifteen digits stay fixed") << 1e15 << "1000000000000000.0";
        QTest::newRow("sixteen digits go to exponent") << 1e16 << "1e+16";
        QTest::newRow("large mantissa") << 123456789012345678.0 << "1.2345678901234568e+17";
        QTest::newRow("three-digit exponent") << 1e-100 << "1e-100";
        QTest::newRow("smallest subnormal") << 5e-324 << "5e-324";
        QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    }

    void pythonFloatRepr()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(EnvironmentValues::pythonFloatRepr(value), text);
    }

    void trimHorizontalWhitespace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("spaces and tabs") << QStringLiteral(" \t a b \t ") << QStringLiteral("a b");
        QTest::newRow("line breaks stay") << QStringLiteral("\na\r\n") << QStringLiteral("\na\r\n");
        QTest::newRow("line break after spaces") << QStringLiteral("a \n ") << QStringLiteral("a \n");
        QTest::newRow("no-break and ideographic spaces") << QStringLiteral("\u00a0a\u3000") << QStringLiteral("a");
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
        QCOMPARE(env.keys(), [&] { QStringList sorted = names; sorted.sort(); return sorted; }());
        QCOMPARE(env.value("RAG_LLM_TIMEOUT"), "180.0");
        QCOMPARE(env.value("RAG_LLM_TEMPERATURE"), "0.1");
        QCOMPARE(env.value("RAG_TRIMMER_LLM_TEMPERATURE"), "0.0");
        QCOMPARE(env.value("RAG_TOOL_RESULT_TRIM_THRESHOLD"), "0.85");
        QCOMPARE(env.value("RAG_FLOW_LLM_TIMEOUT"), "120.0");
        QCOMPARE(env.value("RAG_LLM_CONTEXT_TOKENS"), "32768");
        QCOMPARE(env.value("RAG_FLOW_RECORDING_ENABLED"), "1");
        QCOMPARE(env.value("RAG_LLM_THINKING"), "0");
        QCOMPARE(env.value("RAG_TOOL_USAGE_PROMPT"), settings->toolUsagePrompt());
        QCOMPARE(env.value("RAG_SYSTEM_PROMPT"), settings->systemPrompt());
        QCOMPARE(env.value("RAG_EMBED_PROVIDER"), "local");
        QCOMPARE(env.value("RAG_EMBED_MODEL"), "hash");
        QCOMPARE(env.value("RAG_EMBED_PROVIDER_ID"), "hash");
        // Exporting writes nothing back.
        QVERIFY(!store->contains("llmTimeout"));
    }

    void variable_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // `absent` when the variable must not be there

        const auto row = [](const char *tag, Setup setup, const char *name, const QString &value) {
            QTest::newRow(tag) << setup << QString::fromLatin1(name) << value;
        };

        // Keys: with the Gemini protocol always present, otherwise only when non-empty.
        row("chat key, gemini, none stored", [](AppSettings &s) { s.setLlmAPI("gemini"); }, "RAG_LLM_API_KEY", "");
        row("chat key, openai, none stored", [](AppSettings &s) { s.setLlmAPI("openai"); }, "RAG_LLM_API_KEY", absent);
        row("chat key trimmed", [](AppSettings &s) { s.setLlmAPIKey(" \tsk-1\t "); }, "RAG_LLM_API_KEY", "sk-1");
        row("chat key of spaces, openai", [](AppSettings &s) { s.setLlmAPIKey("   "); }, "RAG_LLM_API_KEY", absent);
        row("chat key of spaces, gemini",
            [](AppSettings &s) { s.setLlmAPI("gemini"); s.setLlmAPIKey("  "); }, "RAG_LLM_API_KEY", "");
        row("chat key, API Gemini is not gemini", [](AppSettings &s) { s.setLlmAPI("Gemini"); }, "RAG_LLM_API_KEY",
            absent);
        row("chat gemini key chosen",
            [](AppSettings &s) {
                s.setLlmAPIKey("sk-openai");
                s.setLlmAPI("gemini");
                s.setLlmAPIKey("g-key");
            },
            "RAG_LLM_API_KEY", "g-key");
        row("flow key, gemini", [](AppSettings &s) { s.setFlowLLMAPI("gemini"); }, "RAG_FLOW_LLM_API_KEY", "");
        row("flow key, openai", [](AppSettings &s) { s.setFlowLLMAPI("openai"); }, "RAG_FLOW_LLM_API_KEY", absent);
        row("context key, gemini", [](AppSettings &s) { s.setContextLLMAPI("gemini"); }, "RAG_CONTEXT_LLM_API_KEY", "");
        row("context key, openai", [](AppSettings &s) { s.setContextLLMAPI("openai"); }, "RAG_CONTEXT_LLM_API_KEY",
            absent);
        row("trimmer key, gemini", [](AppSettings &s) { s.setTrimmerLLMAPI("gemini"); }, "RAG_TRIMMER_LLM_API_KEY", "");
        row("trimmer key, openai", [](AppSettings &s) { s.setTrimmerLLMAPI("openai"); }, "RAG_TRIMMER_LLM_API_KEY",
            absent);
        row("embedding key follows embedMode gemini",
            [](AppSettings &s) { s.setEmbedProvider("lmstudio"); s.setEmbedMode("gemini"); }, "RAG_EMBED_API_KEY", "");
        row("embedding key, embedMode openai",
            [](AppSettings &s) { s.setEmbedProvider("gemini"); s.setEmbedMode("openai"); }, "RAG_EMBED_API_KEY", absent);
        row("embedding key trimmed",
            [](AppSettings &s) { s.setEmbedProvider("openai"); s.setEmbedMode("openai"); s.setEmbedAPIKey(" e "); },
            "RAG_EMBED_API_KEY", "e");
        row("rerank key trimmed", [](AppSettings &s) { s.setRerankAPIKey("\t rk "); }, "RAG_RERANK_API_KEY", "rk");
        row("rerank key empty", [](AppSettings &) {}, "RAG_RERANK_API_KEY", absent);

        // Text: horizontal white space trimmed, line breaks kept, empty left out.
        row("model trimmed", [](AppSettings &s) { s.setLlmModel(" \tqwen\t "); }, "RAG_LLM_MODEL", "qwen");
        row("model of spaces", [](AppSettings &s) { s.setLlmModel(" \t "); }, "RAG_LLM_MODEL", absent);
        row("model empty", [](AppSettings &s) { s.setLlmModel(""); }, "RAG_LLM_MODEL", absent);
        row("system prompt keeps its line break", [](AppSettings &s) { s.setSystemPrompt("Be brief.\n"); },
            "RAG_SYSTEM_PROMPT", "Be brief.\n");
        row("system prompt of spaces", [](AppSettings &s) { s.setSystemPrompt("  "); }, "RAG_SYSTEM_PROMPT", absent);
        row("data folder", [](AppSettings &s) { s.setDataDir(" /tmp/data "); }, "RAG_DATA_DIR", "/tmp/data");
        row("group", [](AppSettings &s) { s.setGroup("work"); }, "RAG_DEFAULT_GROUP", "work");

        // The tool-usage prompt goes out exactly as stored.
        row("tool usage empty", [](AppSettings &s) { s.setToolUsagePrompt(""); }, "RAG_TOOL_USAGE_PROMPT", "");
        row("tool usage untrimmed", [](AppSettings &s) { s.setToolUsagePrompt("  x \n"); }, "RAG_TOOL_USAGE_PROMPT",
            "  x \n");

        // Whole numbers: clamped.
        row("context tokens below", [](AppSettings &s) { s.setLlmContextTokens(100); }, "RAG_LLM_CONTEXT_TOKENS", "512");
        row("context tokens above", [](AppSettings &s) { s.setLlmContextTokens(2000000); }, "RAG_LLM_CONTEXT_TOKENS",
            "1000000");
        row("lookback below zero", [](AppSettings &s) { s.setContextLookbackRequests(-3); },
            "RAG_CONTEXT_LOOKBACK_REQUESTS", "0");
        row("candidate limit 2", [](AppSettings &s) { s.setFlowLLMCandidateLimit(2); }, "RAG_FLOW_LLM_CANDIDATE_LIMIT",
            "4");
        row("rerank candidates 5", [](AppSettings &s) { s.setRerankCandidates(5); }, "RAG_RERANK_CANDIDATES", "8");
        row("rerank candidates 500", [](AppSettings &s) { s.setRerankCandidates(500); }, "RAG_RERANK_CANDIDATES", "100");
        row("tool rounds 0", [](AppSettings &s) { s.setLlmMaxToolRounds(0); }, "RAG_AGENT_MAX_TOOL_ROUNDS", "1");
        row("tool calls huge", [](AppSettings &s) { s.setLlmMaxToolCalls(std::numeric_limits<qint64>::max()); },
            "RAG_AGENT_MAX_TOOL_CALLS", "10000");
        row("max tokens most negative", [](AppSettings &s) { s.setLlmMaxTokens(std::numeric_limits<qint64>::min()); },
            "RAG_LLM_MAX_TOKENS", "1");
        row("trimmer context tokens", [](AppSettings &s) { s.setTrimmerLLMContextTokens(511); },
            "RAG_TRIMMER_LLM_CONTEXT_TOKENS", "512");
        row("context max requests", [](AppSettings &s) { s.setContextMaxRequests(101); }, "RAG_CONTEXT_MAX_REQUESTS",
            "100");
        row("context max turns", [](AppSettings &s) { s.setContextMaxTurns(0); }, "RAG_CONTEXT_MAX_TURNS", "1");

        // Reals: clamped, written as Python writes a float.
        row("timeout 0.5", [](AppSettings &s) { s.setLlmTimeout(0.5); }, "RAG_LLM_TIMEOUT", "1.0");
        row("timeout 7200", [](AppSettings &s) { s.setLlmTimeout(7200); }, "RAG_LLM_TIMEOUT", "3600.0");
        row("timeout 30", [](AppSettings &s) { s.setFlowLLMTimeout(30); }, "RAG_FLOW_LLM_TIMEOUT", "30.0");
        row("timeout not a number", [](AppSettings &s) { s.setContextLLMTimeout(std::nan("")); },
            "RAG_CONTEXT_LLM_TIMEOUT", "3600.0");
        row("timeout minus infinity", [](AppSettings &s) { s.setTrimmerLLMTimeout(-HUGE_VAL); },
            "RAG_TRIMMER_LLM_TIMEOUT", "1.0");
        row("temperature below zero", [](AppSettings &s) { s.setLlmTemperature(-1); }, "RAG_LLM_TEMPERATURE", "0.0");
        row("temperature 2.5", [](AppSettings &s) { s.setLlmTemperature(2.5); }, "RAG_LLM_TEMPERATURE", "2.0");
        row("temperature 0.7", [](AppSettings &s) { s.setFlowLLMTemperature(0.7); }, "RAG_FLOW_LLM_TEMPERATURE", "0.7");
        row("temperature 5e-05", [](AppSettings &s) { s.setContextLLMTemperature(5e-05); },
            "RAG_CONTEXT_LLM_TEMPERATURE", "5e-05");
        row("temperature 1.5e-05", [](AppSettings &s) { s.setTrimmerLLMTemperature(1.5e-05); },
            "RAG_TRIMMER_LLM_TEMPERATURE", "1.5e-05");
        row("temperature not a number", [](AppSettings &s) { s.setLlmTemperature(std::nan("")); },
            "RAG_LLM_TEMPERATURE", "2.0");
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
        row("local offline", [](AppSettings &s) { s.setEmbedProvider("local"); s.setAllowDownload(false); },
            "RAG_OFFLINE", "1");
        row("local online", [](AppSettings &s) { s.setEmbedProvider("local"); s.setAllowDownload(true); },
            "RAG_OFFLINE", "0");
        row("local model",
            [](AppSettings &s) { s.setEmbedProvider("local"); s.setLocalEmbedModel(" all-mini "); }, "RAG_EMBED_MODEL",
            "all-mini");
        row("local has no base URL", [](AppSettings &s) { s.setEmbedProvider("local"); }, "RAG_EMBED_BASE_URL", absent);
        row("local has no key",
            [](AppSettings &s) { s.setEmbedProvider("local"); s.setEmbedMode("gemini"); }, "RAG_EMBED_API_KEY", absent);
        row("local provider", [](AppSettings &s) { s.setEmbedProvider("local"); }, "RAG_EMBED_PROVIDER", "local");
        row("lmstudio provider is the mode", [](AppSettings &s) { s.setEmbedProvider("lmstudio"); },
            "RAG_EMBED_PROVIDER", "openai");
        row("lmstudio provider id", [](AppSettings &s) { s.setEmbedProvider("lmstudio"); }, "RAG_EMBED_PROVIDER_ID",
            "lmstudio");
        row("gemini provider", [](AppSettings &s) { s.setEmbedProvider("gemini"); }, "RAG_EMBED_PROVIDER", "gemini");
        row("remote model", [](AppSettings &s) { s.setEmbedProvider("openai"); s.setRemoteEmbedModel("m3"); },
            "RAG_EMBED_MODEL", "m3");
        row("remote base URL",
            [](AppSettings &s) { s.setEmbedProvider("custom"); s.setEmbedBaseURL("http://h:1/v1 "); },
            "RAG_EMBED_BASE_URL", "http://h:1/v1");
        row("remote has no offline flag", [](AppSettings &s) { s.setEmbedProvider("openai"); }, "RAG_OFFLINE", absent);
        row("unknown provider falls back to hash", [](AppSettings &s) { s.setEmbedProvider("nowhere"); },
            "RAG_EMBED_MODEL", "hash");
        row("unknown provider keeps its id", [](AppSettings &s) { s.setEmbedProvider("nowhere"); },
            "RAG_EMBED_PROVIDER_ID", "nowhere");
        row("hash ignores the remote model", [](AppSettings &s) { s.setRemoteEmbedModel("m3"); }, "RAG_EMBED_MODEL",
            "hash");

        // Prompt variables and MCP servers.
        row("no prompt variables", [](AppSettings &) {}, "RAG_SYSTEM_PROMPT_VARIABLES_JSON", absent);
        row("prompt variable with a slash",
            [](AppSettings &s) { s.setSystemPromptVariable("site", "https://example.org/a"); },
            "RAG_SYSTEM_PROMPT_VARIABLES_JSON", R"({"site":"https:\/\/example.org\/a"})");
        row("no MCP server", [](AppSettings &) {}, "RAG_MCP_SERVERS_JSON", absent);
        row("disabled MCP server",
            [](AppSettings &s) {
                s.addMCPServer("fetch", "uvx mcp-server-fetch", "stdio", "");
                QList<MCPServerEntry> servers = s.mcpServers();
                servers.first().enabled = false;
                s.setMcpServers(servers);
            },
            "RAG_MCP_SERVERS_JSON", absent);
    }

    void variable()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, name);
        QFETCH(QString, value);
        setup(*settings);
        const QMap<QString, QString> env = settings->environment();
        if (value == absent) {
            QVERIFY2(!env.contains(name), qPrintable(name + QStringLiteral(" is present")));
        } else {
            QVERIFY2(env.contains(name), qPrintable(name + QStringLiteral(" is absent")));
            QCOMPARE(env.value(name), value);
        }
    }

    void enabledMCPServerGoesOutAsTheRuntimeText()
    {
        settings->addMCPServer(QStringLiteral("fetch"), QStringLiteral("uvx mcp-server-fetch"), QStringLiteral("stdio"),
                               QString());
        const QString runtime = settings->mcpRuntimeJSON();
        QVERIFY(runtime != QStringLiteral("[]"));
        QCOMPARE(settings->environment().value(QStringLiteral("RAG_MCP_SERVERS_JSON")), runtime);
    }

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
        for (auto it = env.constBegin(); it != env.constEnd(); ++it)
            QVERIFY2(!it.value().contains(marker), qPrintable(it.key()));
        QVERIFY(!env.contains(QStringLiteral("RAG_OFFLINE")));
    }
};

QTEST_GUILESS_MAIN(EnvironmentTest)
#include "tst_AppSettingsEnvironment.moc"
