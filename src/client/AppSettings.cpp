/*
 * Gives the application typed, observable settings on top of a QSettings store. The accessors
 * stamped out by the macros keep no copy: a getter asks the store each time through a reader for
 * its type, and a setter writes the key, reads the value again and emits its signal if the two
 * readings differ. Defaults live only in the getters, so an absent key stays absent until
 * something is assigned. The constructor first repairs outdated or unknown stored values and loads
 * the server list, and only then links the signals that announce a changed API key.
 */
#include "client/AppSettings.h"
#include "client/MCPServers.h"

#include "client/DefaultPrompts.h"

#include <QSettings>

using namespace Qt::StringLiterals;

// The repairs come before the connections, and before any outside observer can connect, so the
// signals their setters emit reach nobody and the first reads already see repaired values. A
// repair added after the connect calls would start announcing key changes during construction.
AppSettings::AppSettings(QSettings *store, QObject *parent) : QObject(parent), m_store(store)
{
    // The repair that follows already dereferences the store, so a null one cannot get past
    // construction. Q_ASSERT is normally compiled out of release builds, which leaves non-null as
    // a duty of the caller.
    Q_ASSERT(store);
    // Every stored setting is bound to its key through its accessors below;
    // nothing is written here.
    repairOutdatedFlowPrompt();
    loadMCPServers();
    // Unlike the accessor bindings, this step may write: an unknown provider is replaced in the
    // store itself, not just in what the getters return.
    repairUnlistedProviders();

    // A role's key is read through its API setting: a new API may mean another key.
    connect(this, &AppSettings::llmAPIChanged, this, &AppSettings::llmAPIKeyChanged);
    // Signal to signal, so the key's signal fires inside the API setter's emit. The setter has
    // written the store by then, and a slot that reads the key back sees the new API.
    connect(this, &AppSettings::flowLLMAPIChanged, this, &AppSettings::flowLLMAPIKeyChanged);
    connect(this, &AppSettings::contextLLMAPIChanged, this, &AppSettings::contextLLMAPIKeyChanged);
    connect(this, &AppSettings::trimmerLLMAPIChanged, this, &AppSettings::trimmerLLMAPIKeyChanged);
    // Embeddings have no API setting; the mode takes its place. Changing embedProvider alone
    // therefore announces no new key, only a changed embedMode does.
    connect(this, &AppSettings::embedModeChanged, this, &AppSettings::embedAPIKeyChanged);
}

AppSettings::~AppSettings() = default;

// ---- Reading and writing the store ----

QVariant AppSettings::storedValue(const QString &key) const
{
    // An absent key gives an invalid QVariant, whose type matches no case in the readers, and that
    // is how it ends up as the fallback.
    return m_store->value(key);
}

void AppSettings::writeValue(const QString &key, const QVariant &value)
{
    // QSettings buffers the change and saves it later, but value() returns it at once. The setters
    // rely on this when they read the setting again right after writing.
    m_store->setValue(key, value);
}

// The store may hand back text for any stored type (the INI format keeps no
// types), so each reader accepts its own type or an exact textual form of it;
// anything else reads as the default, like an absent key.
QString AppSettings::readString(const QString &key, const QString &fallback) const
{
    const QVariant v = storedValue(key);
    // A stored empty string is still a string and is returned as it is; the fallback is for a
    // missing key or another type. An unquoted comma in a hand-edited INI file makes QSettings
    // return a string list, which also reads as the fallback.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return fallback;
}

// Accepts integers and whole-number text, never a floating-point value: a stored double 3.0 gives
// the fallback instead of being rounded or truncated. No range is enforced beyond that of qint64.
qint64 AppSettings::readInt(const QString &key, qint64 fallback) const
{
    const QVariant v = storedValue(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULongLong: {
        bool ok = false;
        const qulonglong u = v.toULongLong(&ok);
        // The upper half of the unsigned range has no qint64 form. 9223372036854775807 passes,
        // while 9223372036854775808 gives the fallback instead of wrapping to a negative number.
        return ok && u <= qulonglong(std::numeric_limits<qint64>::max()) ? qint64(u) : fallback;
    }
    case QMetaType::QString: {
        bool ok = false;
        // The whole trimmed text must be a decimal integer: " 42 " reads as 42, while "3.5", "42
        // s" and an empty text leave ok false and give the fallback.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : fallback;
    }
    default:
        return fallback;
    }
}

// Takes integers as well as floating-point values, so a timeout stored as the integer 180 reads as
// 180.0. This is wider than readInt, which refuses a double.
double AppSettings::readDouble(const QString &key, double fallback) const
{
    const QVariant v = storedValue(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : fallback;
    }
    default:
        return fallback;
    }
}

// Only a real bool or the words "true" and "false" count. Numbers are not converted, so a stored 1
// or the text "1" gives the fallback, which may be true or false depending on the setting.
bool AppSettings::readBool(const QString &key, bool fallback) const
{
    const QVariant v = storedValue(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        // The comparison is case-sensitive after trimming: " true " is accepted, "True" falls
        // through to the fallback.
        if (s == "true"_L1)
            return true;
        if (s == "false"_L1)
            return false;
    }
    return fallback;
}

// ---- Stored settings ----

// Assigning always writes the key (even the default value); observers hear of
// it only when the value they read changes.
#define VANTREL_SETTING_BODY(Type, Param, reader, name, setter, key, fallback)                                  \
    Type AppSettings::name() const { return reader(QStringLiteral(key), fallback); }                           \
    void AppSettings::setter(Param value)                                                                       \
    {                                                                                                           \
        const Type before = name();                                                                             \
        writeValue(QStringLiteral(key), QVariant::fromValue(value));                                            \
        if (!(before == name()))                                                                                \
            emit name##Changed();                                                                               \
    }
// The fallback expression is evaluated at each getter call. For the prompts this means an absent
// key follows whatever DefaultPrompts returns now, while an assigned prompt stays fixed even if
// that default changes later.
#define VANTREL_STRING_SETTING(name, setter, key, fallback)                                                     \
    VANTREL_SETTING_BODY(QString, const QString &, readString, name, setter, key, fallback)
// The cast gives the literal defaults the reader's type. Example: with no llmMaxTokens stored, the
// getter gives 2048; assigning 2048 creates the key without a signal, and assigning 4096
// afterwards changes the reading from 2048 to 4096 and emits llmMaxTokensChanged.
#define VANTREL_INT_SETTING(name, setter, key, fallback)                                                        \
    VANTREL_SETTING_BODY(qint64, qint64, readInt, name, setter, key, qint64(fallback))
// The change test is an exact comparison without tolerance, so going from 0.1 to 0.1000001 counts
// as a change and emits.
#define VANTREL_DOUBLE_SETTING(name, setter, key, fallback)                                                     \
    VANTREL_SETTING_BODY(double, double, readDouble, name, setter, key, fallback)
// The value is stored as a bool, but an INI store read back in a later run returns the text "true"
// or "false", the two words readBool accepts.
#define VANTREL_BOOL_SETTING(name, setter, key, fallback)                                                       \
    VANTREL_SETTING_BODY(bool, bool, readBool, name, setter, key, fallback)

// Chat model
VANTREL_STRING_SETTING(llmProvider, setLlmProvider, "llmProvider", u"openai-compatible"_s)
VANTREL_STRING_SETTING(llmModel, setLlmModel, "llmModel", QString())
VANTREL_STRING_SETTING(llmAPI, setLlmAPI, "llmAPI", u"openai"_s)
VANTREL_STRING_SETTING(openaiBaseURL, setOpenaiBaseURL, "openaiBaseURL", u"http://127.0.0.1:8000/v1"_s)
VANTREL_STRING_SETTING(anthropicBaseURL, setAnthropicBaseURL, "anthropicBaseURL", u"http://127.0.0.1:8000"_s)
VANTREL_DOUBLE_SETTING(llmTimeout, setLlmTimeout, "llmTimeout", 180.0)
VANTREL_INT_SETTING(llmMaxTokens, setLlmMaxTokens, "llmMaxTokens", 2048)
VANTREL_INT_SETTING(llmContextTokens, setLlmContextTokens, "llmContextTokens", 32768)
VANTREL_INT_SETTING(llmMaxToolRounds, setLlmMaxToolRounds, "llmMaxToolRounds", 32)
VANTREL_INT_SETTING(llmMaxToolCalls, setLlmMaxToolCalls, "llmMaxToolCalls", 64)
VANTREL_DOUBLE_SETTING(llmTemperature, setLlmTemperature, "llmTemperature", 0.1)
VANTREL_BOOL_SETTING(llmThinking, setLlmThinking, "llmThinking", false)

// Flow model
VANTREL_BOOL_SETTING(flowRecordingEnabled, setFlowRecordingEnabled, "flowRecordingEnabled", true)
VANTREL_STRING_SETTING(flowLLMProvider, setFlowLLMProvider, "flowLLMProvider", u"lmstudio"_s)
VANTREL_STRING_SETTING(flowLLMModel, setFlowLLMModel, "flowLLMModel", u"Spark-X2.5-4B-OptiQ-4bit"_s)
VANTREL_STRING_SETTING(flowLLMAPI, setFlowLLMAPI, "flowLLMAPI", u"openai"_s)
VANTREL_STRING_SETTING(flowLLMBaseURL, setFlowLLMBaseURL, "flowLLMBaseURL", u"http://localhost:1234/v1"_s)
VANTREL_STRING_SETTING(flowLLMPrompt, setFlowLLMPrompt, "flowLLMPrompt", DefaultPrompts::flow())
VANTREL_DOUBLE_SETTING(flowLLMTimeout, setFlowLLMTimeout, "flowLLMTimeout", 120.0)
VANTREL_INT_SETTING(flowLLMMaxTokens, setFlowLLMMaxTokens, "flowLLMMaxTokens", 900)
VANTREL_INT_SETTING(flowLLMCandidateLimit, setFlowLLMCandidateLimit, "flowLLMCandidateLimit", 20)
VANTREL_DOUBLE_SETTING(flowLLMTemperature, setFlowLLMTemperature, "flowLLMTemperature", 0.1)
VANTREL_BOOL_SETTING(flowLLMThinking, setFlowLLMThinking, "flowLLMThinking", false)

// Context model
VANTREL_STRING_SETTING(contextLLMProvider, setContextLLMProvider, "contextLLMProvider", u"lmstudio"_s)
VANTREL_STRING_SETTING(contextLLMModel, setContextLLMModel, "contextLLMModel", u"Spark-X2.5-4B-OptiQ-4bit"_s)
VANTREL_STRING_SETTING(contextLLMAPI, setContextLLMAPI, "contextLLMAPI", u"openai"_s)
VANTREL_STRING_SETTING(contextLLMBaseURL, setContextLLMBaseURL, "contextLLMBaseURL", u"http://localhost:1234/v1"_s)
VANTREL_STRING_SETTING(contextLLMPrompt, setContextLLMPrompt, "contextLLMPrompt", DefaultPrompts::context())
VANTREL_DOUBLE_SETTING(contextLLMTimeout, setContextLLMTimeout, "contextLLMTimeout", 120.0)
VANTREL_INT_SETTING(contextLLMMaxTokens, setContextLLMMaxTokens, "contextLLMMaxTokens", 1100)
VANTREL_DOUBLE_SETTING(contextLLMTemperature, setContextLLMTemperature, "contextLLMTemperature", 0.1)
VANTREL_BOOL_SETTING(contextLLMThinking, setContextLLMThinking, "contextLLMThinking", false)
VANTREL_INT_SETTING(contextMaxRequests, setContextMaxRequests, "contextMaxRequests", 20)
VANTREL_INT_SETTING(contextMaxTurns, setContextMaxTurns, "contextMaxTurns", 12)
VANTREL_INT_SETTING(contextLookbackRequests, setContextLookbackRequests, "contextLookbackRequests", 3)

// Trimmer model
VANTREL_STRING_SETTING(trimmerLLMProvider, setTrimmerLLMProvider, "trimmerLLMProvider", u"lmstudio"_s)
VANTREL_STRING_SETTING(trimmerLLMModel, setTrimmerLLMModel, "trimmerLLMModel", QString())
VANTREL_STRING_SETTING(trimmerLLMAPI, setTrimmerLLMAPI, "trimmerLLMAPI", u"openai"_s)
VANTREL_STRING_SETTING(trimmerLLMBaseURL, setTrimmerLLMBaseURL, "trimmerLLMBaseURL", u"http://localhost:1234/v1"_s)
VANTREL_STRING_SETTING(trimmerLLMPrompt, setTrimmerLLMPrompt, "trimmerLLMPrompt", DefaultPrompts::trimmer())
VANTREL_DOUBLE_SETTING(trimmerLLMTimeout, setTrimmerLLMTimeout, "trimmerLLMTimeout", 120.0)
VANTREL_DOUBLE_SETTING(trimmerLLMTemperature, setTrimmerLLMTemperature, "trimmerLLMTemperature", 0.0)
VANTREL_BOOL_SETTING(trimmerLLMThinking, setTrimmerLLMThinking, "trimmerLLMThinking", false)
VANTREL_INT_SETTING(trimmerLLMContextTokens, setTrimmerLLMContextTokens, "trimmerLLMContextTokens", 8192)
VANTREL_DOUBLE_SETTING(toolResultTrimThreshold, setToolResultTrimThreshold, "toolResultTrimThreshold", 0.85)

// Prompts
VANTREL_STRING_SETTING(systemPrompt, setSystemPrompt, "systemPrompt", DefaultPrompts::system())
VANTREL_STRING_SETTING(systemPromptVariables, setSystemPromptVariables, "systemPromptVariables", QString())
VANTREL_STRING_SETTING(toolUsagePrompt, setToolUsagePrompt, "toolUsagePrompt", DefaultPrompts::toolUsage())

// Embeddings
VANTREL_STRING_SETTING(embedProvider, setEmbedProvider, "embedProvider", u"hash"_s)
VANTREL_STRING_SETTING(embedMode, setEmbedMode, "embedMode", u"hash"_s)
VANTREL_STRING_SETTING(localEmbedModel, setLocalEmbedModel, "localEmbedModel", u"sentence-transformers/all-MiniLM-L6-v2"_s)
VANTREL_BOOL_SETTING(allowDownload, setAllowDownload, "allowDownload", true)
VANTREL_STRING_SETTING(remoteEmbedModel, setRemoteEmbedModel, "remoteEmbedModel", u"nomic-embed-text-v1.5"_s)
VANTREL_STRING_SETTING(embedBaseURL, setEmbedBaseURL, "embedBaseURL", u"http://localhost:1234/v1"_s)

// Reranking
VANTREL_BOOL_SETTING(rerankEnabled, setRerankEnabled, "rerankEnabled", false)
VANTREL_STRING_SETTING(rerankProvider, setRerankProvider, "rerankProvider", u"none"_s)
VANTREL_STRING_SETTING(rerankModel, setRerankModel, "rerankModel", u"cross-encoder/ms-marco-MiniLM-L-6-v2"_s)
VANTREL_STRING_SETTING(rerankDevice, setRerankDevice, "rerankDevice", u"cpu"_s)
VANTREL_STRING_SETTING(rerankBaseURL, setRerankBaseURL, "rerankBaseURL", u"http://127.0.0.1:8000"_s)
VANTREL_INT_SETTING(rerankCandidates, setRerankCandidates, "rerankCandidates", 40)

// Workspace and runtime
VANTREL_STRING_SETTING(group, setGroup, "group", u"main"_s)
VANTREL_STRING_SETTING(dataDir, setDataDir, "dataDir", QString())
VANTREL_STRING_SETTING(pythonPath, setPythonPath, "pythonPath", QString())
VANTREL_STRING_SETTING(backendSource, setBackendSource, "backendSource", QString())

// Earlier single-server MCP settings (read only by the server-list load)
VANTREL_BOOL_SETTING(legacyMcpWebFetchEnabled, setLegacyMcpWebFetchEnabled, "mcpWebFetchEnabled", false)
VANTREL_STRING_SETTING(legacyMcpWebFetchName, setLegacyMcpWebFetchName, "mcpWebFetchName", u"webfetch"_s)
VANTREL_STRING_SETTING(legacyMcpWebFetchCommand, setLegacyMcpWebFetchCommand, "mcpWebFetchCommand", u"uvx mcp-server-fetch"_s)
VANTREL_BOOL_SETTING(legacyMcpDesktopCommanderEnabled, setLegacyMcpDesktopCommanderEnabled, "mcpDesktopCommanderEnabled", false)
VANTREL_STRING_SETTING(legacyMcpDesktopCommanderName, setLegacyMcpDesktopCommanderName, "mcpDesktopCommanderName", u"desktop-commander"_s)
VANTREL_STRING_SETTING(legacyMcpDesktopCommanderCommand, setLegacyMcpDesktopCommanderCommand, "mcpDesktopCommanderCommand", MCPServers::desktopCommanderCommand)
VANTREL_BOOL_SETTING(legacyMcpEnabled, setLegacyMcpEnabled, "mcpEnabled", false)
VANTREL_STRING_SETTING(legacyMcpName, setLegacyMcpName, "mcpName", QString())
VANTREL_STRING_SETTING(legacyMcpCommand, setLegacyMcpCommand, "mcpCommand", QString())
VANTREL_STRING_SETTING(legacyMcpTransport, setLegacyMcpTransport, "mcpTransport", u"stdio"_s)
VANTREL_STRING_SETTING(legacyMcpURL, setLegacyMcpURL, "mcpURL", QString())

#undef VANTREL_STRING_SETTING
#undef VANTREL_INT_SETTING
#undef VANTREL_DOUBLE_SETTING
#undef VANTREL_BOOL_SETTING
#undef VANTREL_SETTING_BODY

// ---- Start-up repairs ----

// Flow prompts saved before the edit instructions existed would keep the Flow
// model on the old answer shape; dropping the key brings back the current default.
void AppSettings::repairOutdatedFlowPrompt()
{
    const QString key = QStringLiteral("flowLLMPrompt");
    // Reads the raw value because flowLLMPrompt() would return the default for an absent key,
    // hiding whether anything is stored.
    const QVariant v = storedValue(key);
    if (v.typeId() != QMetaType::QString)
        return;
    const QString stored = v.toString();
    // The first phrase is enough by itself; "CAPTURE a Flow when" counts only if "HOW TO UPDATE"
    // is missing, so a prompt holding both headings stays. A custom prompt with none of these
    // phrases is kept too. A match drops the whole text, including any edits the user made in it.
    // With the key gone, the next start returns early above.
    if (stored.contains("should normally produce no change"_L1)
        || (stored.contains("CAPTURE a Flow when"_L1) && !stored.contains("HOW TO UPDATE"_L1)))
        m_store->remove(key);
}

// Works through the public getters and setters, so an absent key is checked by its default, "hash"
// or "none", and a replacement is stored for good.
void AppSettings::repairUnlistedProviders()
{
    if (!findEmbeddingProviderPreset(embedProvider())) {
        setEmbedProvider(QStringLiteral("custom"));
        // The mode is a separate setting and would otherwise keep the value that went with the
        // unknown provider. The embedding models and base URL are left as stored.
        setEmbedMode(QStringLiteral("openai"));
    }
    // Reranking has no mode setting to bring in line, so only the provider name changes; its
    // model, device and base URL keep their values.
    if (!findRerankerProviderPreset(rerankProvider()))
        setRerankProvider(QStringLiteral("custom"));
}
