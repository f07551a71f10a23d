/*
 * Declares the settings object that views and C++ code share: a scalar setting is a getter, a
 * setter and a change signal tied together by a property, and the value itself lives in the
 * injected store. Two kinds of data take another route and are held in memory. The MCP server list
 * is loaded, edited in place and then stored as a whole, while provider API keys are pulled from
 * the vault on first use and saved there. The typed readers near the end turn raw stored values
 * into settings, with the built-in default supplied at the call. On top of these sit preset,
 * label, prompt-variable and environment methods that work on the same settings.
 */
#pragma once

#include "client/KeychainVault.h"
#include "client/SettingsRecords.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

// A forward declaration is enough because the class holds and passes only a pointer. Code that
// calls through store() has to include the QSettings header itself.
class QSettings;

// The application-wide settings model. Every stored setting is one key of the
// injected settings store, named like its property; reads go to the store on
// every access and a key is written only when its setting is assigned, so a
// built-in default never lands in the store by itself.
class AppSettings final : public QObject
{
    Q_OBJECT

    // Chat model
    Q_PROPERTY(QString llmProvider READ llmProvider WRITE setLlmProvider NOTIFY llmProviderChanged)
    Q_PROPERTY(QString llmModel READ llmModel WRITE setLlmModel NOTIFY llmModelChanged)
    Q_PROPERTY(QString llmAPI READ llmAPI WRITE setLlmAPI NOTIFY llmAPIChanged)
    Q_PROPERTY(QString openaiBaseURL READ openaiBaseURL WRITE setOpenaiBaseURL NOTIFY openaiBaseURLChanged)
    Q_PROPERTY(QString anthropicBaseURL READ anthropicBaseURL WRITE setAnthropicBaseURL NOTIFY anthropicBaseURLChanged)
    Q_PROPERTY(double llmTimeout READ llmTimeout WRITE setLlmTimeout NOTIFY llmTimeoutChanged)
    Q_PROPERTY(qint64 llmMaxTokens READ llmMaxTokens WRITE setLlmMaxTokens NOTIFY llmMaxTokensChanged)
    Q_PROPERTY(qint64 llmContextTokens READ llmContextTokens WRITE setLlmContextTokens NOTIFY llmContextTokensChanged)
    Q_PROPERTY(qint64 llmMaxToolRounds READ llmMaxToolRounds WRITE setLlmMaxToolRounds NOTIFY llmMaxToolRoundsChanged)
    Q_PROPERTY(qint64 llmMaxToolCalls READ llmMaxToolCalls WRITE setLlmMaxToolCalls NOTIFY llmMaxToolCallsChanged)
    Q_PROPERTY(double llmTemperature READ llmTemperature WRITE setLlmTemperature NOTIFY llmTemperatureChanged)
    Q_PROPERTY(bool llmThinking READ llmThinking WRITE setLlmThinking NOTIFY llmThinkingChanged)

    // Flow model
    Q_PROPERTY(bool flowRecordingEnabled READ flowRecordingEnabled WRITE setFlowRecordingEnabled NOTIFY flowRecordingEnabledChanged)
    Q_PROPERTY(QString flowLLMProvider READ flowLLMProvider WRITE setFlowLLMProvider NOTIFY flowLLMProviderChanged)
    Q_PROPERTY(QString flowLLMModel READ flowLLMModel WRITE setFlowLLMModel NOTIFY flowLLMModelChanged)
    Q_PROPERTY(QString flowLLMAPI READ flowLLMAPI WRITE setFlowLLMAPI NOTIFY flowLLMAPIChanged)
    Q_PROPERTY(QString flowLLMBaseURL READ flowLLMBaseURL WRITE setFlowLLMBaseURL NOTIFY flowLLMBaseURLChanged)
    Q_PROPERTY(QString flowLLMPrompt READ flowLLMPrompt WRITE setFlowLLMPrompt NOTIFY flowLLMPromptChanged)
    Q_PROPERTY(double flowLLMTimeout READ flowLLMTimeout WRITE setFlowLLMTimeout NOTIFY flowLLMTimeoutChanged)
    Q_PROPERTY(qint64 flowLLMMaxTokens READ flowLLMMaxTokens WRITE setFlowLLMMaxTokens NOTIFY flowLLMMaxTokensChanged)
    Q_PROPERTY(qint64 flowLLMCandidateLimit READ flowLLMCandidateLimit WRITE setFlowLLMCandidateLimit NOTIFY flowLLMCandidateLimitChanged)
    Q_PROPERTY(double flowLLMTemperature READ flowLLMTemperature WRITE setFlowLLMTemperature NOTIFY flowLLMTemperatureChanged)
    Q_PROPERTY(bool flowLLMThinking READ flowLLMThinking WRITE setFlowLLMThinking NOTIFY flowLLMThinkingChanged)

    // Context model
    Q_PROPERTY(QString contextLLMProvider READ contextLLMProvider WRITE setContextLLMProvider NOTIFY contextLLMProviderChanged)
    Q_PROPERTY(QString contextLLMModel READ contextLLMModel WRITE setContextLLMModel NOTIFY contextLLMModelChanged)
    Q_PROPERTY(QString contextLLMAPI READ contextLLMAPI WRITE setContextLLMAPI NOTIFY contextLLMAPIChanged)
    Q_PROPERTY(QString contextLLMBaseURL READ contextLLMBaseURL WRITE setContextLLMBaseURL NOTIFY contextLLMBaseURLChanged)
    Q_PROPERTY(QString contextLLMPrompt READ contextLLMPrompt WRITE setContextLLMPrompt NOTIFY contextLLMPromptChanged)
    Q_PROPERTY(double contextLLMTimeout READ contextLLMTimeout WRITE setContextLLMTimeout NOTIFY contextLLMTimeoutChanged)
    Q_PROPERTY(qint64 contextLLMMaxTokens READ contextLLMMaxTokens WRITE setContextLLMMaxTokens NOTIFY contextLLMMaxTokensChanged)
    Q_PROPERTY(double contextLLMTemperature READ contextLLMTemperature WRITE setContextLLMTemperature NOTIFY contextLLMTemperatureChanged)
    Q_PROPERTY(bool contextLLMThinking READ contextLLMThinking WRITE setContextLLMThinking NOTIFY contextLLMThinkingChanged)
    Q_PROPERTY(qint64 contextMaxRequests READ contextMaxRequests WRITE setContextMaxRequests NOTIFY contextMaxRequestsChanged)
    Q_PROPERTY(qint64 contextMaxTurns READ contextMaxTurns WRITE setContextMaxTurns NOTIFY contextMaxTurnsChanged)
    Q_PROPERTY(qint64 contextLookbackRequests READ contextLookbackRequests WRITE setContextLookbackRequests NOTIFY contextLookbackRequestsChanged)

    // Trimmer model
    Q_PROPERTY(QString trimmerLLMProvider READ trimmerLLMProvider WRITE setTrimmerLLMProvider NOTIFY trimmerLLMProviderChanged)
    Q_PROPERTY(QString trimmerLLMModel READ trimmerLLMModel WRITE setTrimmerLLMModel NOTIFY trimmerLLMModelChanged)
    Q_PROPERTY(QString trimmerLLMAPI READ trimmerLLMAPI WRITE setTrimmerLLMAPI NOTIFY trimmerLLMAPIChanged)
    Q_PROPERTY(QString trimmerLLMBaseURL READ trimmerLLMBaseURL WRITE setTrimmerLLMBaseURL NOTIFY trimmerLLMBaseURLChanged)
    Q_PROPERTY(QString trimmerLLMPrompt READ trimmerLLMPrompt WRITE setTrimmerLLMPrompt NOTIFY trimmerLLMPromptChanged)
    Q_PROPERTY(double trimmerLLMTimeout READ trimmerLLMTimeout WRITE setTrimmerLLMTimeout NOTIFY trimmerLLMTimeoutChanged)
    Q_PROPERTY(double trimmerLLMTemperature READ trimmerLLMTemperature WRITE setTrimmerLLMTemperature NOTIFY trimmerLLMTemperatureChanged)
    Q_PROPERTY(bool trimmerLLMThinking READ trimmerLLMThinking WRITE setTrimmerLLMThinking NOTIFY trimmerLLMThinkingChanged)
    Q_PROPERTY(qint64 trimmerLLMContextTokens READ trimmerLLMContextTokens WRITE setTrimmerLLMContextTokens NOTIFY trimmerLLMContextTokensChanged)
    Q_PROPERTY(double toolResultTrimThreshold READ toolResultTrimThreshold WRITE setToolResultTrimThreshold NOTIFY toolResultTrimThresholdChanged)

    // Prompts
    Q_PROPERTY(QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY systemPromptChanged)
    Q_PROPERTY(QString systemPromptVariables READ systemPromptVariables WRITE setSystemPromptVariables NOTIFY systemPromptVariablesChanged)
    Q_PROPERTY(QString toolUsagePrompt READ toolUsagePrompt WRITE setToolUsagePrompt NOTIFY toolUsagePromptChanged)

    // Embeddings
    Q_PROPERTY(QString embedProvider READ embedProvider WRITE setEmbedProvider NOTIFY embedProviderChanged)
    Q_PROPERTY(QString embedMode READ embedMode WRITE setEmbedMode NOTIFY embedModeChanged)
    Q_PROPERTY(QString localEmbedModel READ localEmbedModel WRITE setLocalEmbedModel NOTIFY localEmbedModelChanged)
    Q_PROPERTY(bool allowDownload READ allowDownload WRITE setAllowDownload NOTIFY allowDownloadChanged)
    Q_PROPERTY(QString remoteEmbedModel READ remoteEmbedModel WRITE setRemoteEmbedModel NOTIFY remoteEmbedModelChanged)
    Q_PROPERTY(QString embedBaseURL READ embedBaseURL WRITE setEmbedBaseURL NOTIFY embedBaseURLChanged)

    // Reranking
    Q_PROPERTY(bool rerankEnabled READ rerankEnabled WRITE setRerankEnabled NOTIFY rerankEnabledChanged)
    Q_PROPERTY(QString rerankProvider READ rerankProvider WRITE setRerankProvider NOTIFY rerankProviderChanged)
    Q_PROPERTY(QString rerankModel READ rerankModel WRITE setRerankModel NOTIFY rerankModelChanged)
    Q_PROPERTY(QString rerankDevice READ rerankDevice WRITE setRerankDevice NOTIFY rerankDeviceChanged)
    Q_PROPERTY(QString rerankBaseURL READ rerankBaseURL WRITE setRerankBaseURL NOTIFY rerankBaseURLChanged)
    Q_PROPERTY(qint64 rerankCandidates READ rerankCandidates WRITE setRerankCandidates NOTIFY rerankCandidatesChanged)

    // Workspace and runtime
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(QString dataDir READ dataDir WRITE setDataDir NOTIFY dataDirChanged)
    Q_PROPERTY(QString pythonPath READ pythonPath WRITE setPythonPath NOTIFY pythonPathChanged)
    Q_PROPERTY(QString backendSource READ backendSource WRITE setBackendSource NOTIFY backendSourceChanged)

    // Earlier single-server MCP settings (read only by the server-list load)
    Q_PROPERTY(bool legacyMcpWebFetchEnabled READ legacyMcpWebFetchEnabled WRITE setLegacyMcpWebFetchEnabled NOTIFY legacyMcpWebFetchEnabledChanged)
    Q_PROPERTY(QString legacyMcpWebFetchName READ legacyMcpWebFetchName WRITE setLegacyMcpWebFetchName NOTIFY legacyMcpWebFetchNameChanged)
    Q_PROPERTY(QString legacyMcpWebFetchCommand READ legacyMcpWebFetchCommand WRITE setLegacyMcpWebFetchCommand NOTIFY legacyMcpWebFetchCommandChanged)
    Q_PROPERTY(bool legacyMcpDesktopCommanderEnabled READ legacyMcpDesktopCommanderEnabled WRITE setLegacyMcpDesktopCommanderEnabled NOTIFY legacyMcpDesktopCommanderEnabledChanged)
    Q_PROPERTY(QString legacyMcpDesktopCommanderName READ legacyMcpDesktopCommanderName WRITE setLegacyMcpDesktopCommanderName NOTIFY legacyMcpDesktopCommanderNameChanged)
    Q_PROPERTY(QString legacyMcpDesktopCommanderCommand READ legacyMcpDesktopCommanderCommand WRITE setLegacyMcpDesktopCommanderCommand NOTIFY legacyMcpDesktopCommanderCommandChanged)
    Q_PROPERTY(bool legacyMcpEnabled READ legacyMcpEnabled WRITE setLegacyMcpEnabled NOTIFY legacyMcpEnabledChanged)
    Q_PROPERTY(QString legacyMcpName READ legacyMcpName WRITE setLegacyMcpName NOTIFY legacyMcpNameChanged)
    Q_PROPERTY(QString legacyMcpCommand READ legacyMcpCommand WRITE setLegacyMcpCommand NOTIFY legacyMcpCommandChanged)
    Q_PROPERTY(QString legacyMcpTransport READ legacyMcpTransport WRITE setLegacyMcpTransport NOTIFY legacyMcpTransportChanged)
    Q_PROPERTY(QString legacyMcpURL READ legacyMcpURL WRITE setLegacyMcpURL NOTIFY legacyMcpURLChanged)

    // Published (not stored under a key of their own)
    Q_PROPERTY(QList<MCPServerEntry> mcpServers READ mcpServers WRITE setMcpServers NOTIFY mcpServersChanged)

    // ---- Provider API keys (kept in the secret vault, not in the store) ----
    Q_PROPERTY(QString llmAPIKey READ llmAPIKey WRITE setLlmAPIKey NOTIFY llmAPIKeyChanged)
    Q_PROPERTY(QString flowLLMAPIKey READ flowLLMAPIKey WRITE setFlowLLMAPIKey NOTIFY flowLLMAPIKeyChanged)
    Q_PROPERTY(QString contextLLMAPIKey READ contextLLMAPIKey WRITE setContextLLMAPIKey NOTIFY contextLLMAPIKeyChanged)
    Q_PROPERTY(QString trimmerLLMAPIKey READ trimmerLLMAPIKey WRITE setTrimmerLLMAPIKey NOTIFY trimmerLLMAPIKeyChanged)
    Q_PROPERTY(QString embedAPIKey READ embedAPIKey WRITE setEmbedAPIKey NOTIFY embedAPIKeyChanged)
    Q_PROPERTY(QString rerankAPIKey READ rerankAPIKey WRITE setRerankAPIKey NOTIFY rerankAPIKeyChanged)
    // ---- end of provider API keys ----

public:
    // The store is not owned and must outlive this object.
    explicit AppSettings(QSettings *store, QObject *parent = nullptr);
    // The store is only borrowed, so destruction must leave it alone. Whoever created it still has
    // to destroy it, and only after this object is gone.
    ~AppSettings() override;

    // This key differs from its property's name: the property is mcpServers, the stored key
    // mcpServersJSON. Changing the string would leave lists saved under the old key unread.
    static inline const QString mcpServersDefaultsKey = QStringLiteral("mcpServersJSON");
    // Where an unreadable stored server list is kept before the first write replaces it.
    static inline const QString mcpServersUnreadableBackupKey = QStringLiteral("mcpServersJSON.unreadable");

    // Hands out the borrowed pointer, so the caller must not delete it. A value written straight
    // through it is seen by the next getter call, because scalar settings are not cached, but no
    // change signal of this object is emitted for it.
    QSettings *store() const { return m_store; }

    // ---- Stored settings ----

    // Chat model
    QString llmProvider() const;
    // The property name doubles as the storage key. Renaming a setting such as llmProvider
    // therefore orphans the value already stored under the old name, and the getter would fall
    // back to the built-in default until the setting is assigned again.
    void setLlmProvider(const QString &value);
    QString llmModel() const;
    void setLlmModel(const QString &value);
    QString llmAPI() const;
    // This value also decides which key entry llmAPIKey() uses. Moving to "gemini" switches to the
    // role's separate Gemini entry and leaves the other one untouched, so moving back brings the
    // earlier key back.
    void setLlmAPI(const QString &value);
    QString openaiBaseURL() const;
    void setOpenaiBaseURL(const QString &value);
    QString anthropicBaseURL() const;
    // The chat role has two base URL settings, while the flow, context and trimmer roles have a
    // single one each. Code that treats the roles alike has to choose between the two for chat.
    void setAnthropicBaseURL(const QString &value);
    double llmTimeout() const;
    void setLlmTimeout(double value);
    qint64 llmMaxTokens() const;
    // Counts are 64-bit here, but QML and JavaScript hold numbers as doubles. A value that passes
    // through a QML binding is exact only up to 9007199254740992, which is 2 to the power 53.
    void setLlmMaxTokens(qint64 value);
    qint64 llmContextTokens() const;
    void setLlmContextTokens(qint64 value);
    qint64 llmMaxToolRounds() const;
    void setLlmMaxToolRounds(qint64 value);
    qint64 llmMaxToolCalls() const;
    void setLlmMaxToolCalls(qint64 value);
    double llmTemperature() const;
    void setLlmTemperature(double value);
    bool llmThinking() const;
    void setLlmThinking(bool value);

    // Flow model
    bool flowRecordingEnabled() const;
    void setFlowRecordingEnabled(bool value);
    QString flowLLMProvider() const;
    void setFlowLLMProvider(const QString &value);
    QString flowLLMModel() const;
    void setFlowLLMModel(const QString &value);
    QString flowLLMAPI() const;
    // Works as a selector for the flow role's API key, just as llmAPI does for chat. The roles are
    // independent, so changing this one does not switch the entry another role reads.
    void setFlowLLMAPI(const QString &value);
    QString flowLLMBaseURL() const;
    void setFlowLLMBaseURL(const QString &value);
    QString flowLLMPrompt() const;
    void setFlowLLMPrompt(const QString &value);
    double flowLLMTimeout() const;
    void setFlowLLMTimeout(double value);
    qint64 flowLLMMaxTokens() const;
    void setFlowLLMMaxTokens(qint64 value);
    qint64 flowLLMCandidateLimit() const;
    void setFlowLLMCandidateLimit(qint64 value);
    double flowLLMTemperature() const;
    void setFlowLLMTemperature(double value);
    bool flowLLMThinking() const;
    void setFlowLLMThinking(bool value);

    // Context model
    QString contextLLMProvider() const;
    void setContextLLMProvider(const QString &value);
    QString contextLLMModel() const;
    void setContextLLMModel(const QString &value);
    QString contextLLMAPI() const;
    // Selects between the context role's plain key entry and its ".gemini" entry, so a key typed
    // before this is changed belongs to the earlier selection. Assign the API first and the key
    // second when setting both.
    void setContextLLMAPI(const QString &value);
    QString contextLLMBaseURL() const;
    void setContextLLMBaseURL(const QString &value);
    QString contextLLMPrompt() const;
    void setContextLLMPrompt(const QString &value);
    double contextLLMTimeout() const;
    void setContextLLMTimeout(double value);
    qint64 contextLLMMaxTokens() const;
    void setContextLLMMaxTokens(qint64 value);
    double contextLLMTemperature() const;
    void setContextLLMTemperature(double value);
    bool contextLLMThinking() const;
    void setContextLLMThinking(bool value);
    qint64 contextMaxRequests() const;
    void setContextMaxRequests(qint64 value);
    qint64 contextMaxTurns() const;
    void setContextMaxTurns(qint64 value);
    qint64 contextLookbackRequests() const;
    void setContextLookbackRequests(qint64 value);

    // Trimmer model
    QString trimmerLLMProvider() const;
    void setTrimmerLLMProvider(const QString &value);
    QString trimmerLLMModel() const;
    void setTrimmerLLMModel(const QString &value);
    QString trimmerLLMAPI() const;
    // The same order matters for the trimmer: setTrimmerLLMAPIKey() writes to the entry that this
    // setting selects at that moment.
    void setTrimmerLLMAPI(const QString &value);
    QString trimmerLLMBaseURL() const;
    void setTrimmerLLMBaseURL(const QString &value);
    QString trimmerLLMPrompt() const;
    void setTrimmerLLMPrompt(const QString &value);
    double trimmerLLMTimeout() const;
    void setTrimmerLLMTimeout(double value);
    double trimmerLLMTemperature() const;
    void setTrimmerLLMTemperature(double value);
    bool trimmerLLMThinking() const;
    void setTrimmerLLMThinking(bool value);
    qint64 trimmerLLMContextTokens() const;
    // The trimmer has a context token setting but no maximum token setting, whereas flow and
    // context have a maximum and no context size. Only chat has both, so a shared routine cannot
    // assume that the two exist together.
    void setTrimmerLLMContextTokens(qint64 value);
    double toolResultTrimThreshold() const;
    void setToolResultTrimThreshold(double value);

    // Prompts
    QString systemPrompt() const;
    void setSystemPrompt(const QString &value);
    QString systemPromptVariables() const;
    // Replaces the text that holds all variables at once. To change a single variable and keep the
    // others, use setSystemPromptVariable() or removeSystemPromptVariable().
    void setSystemPromptVariables(const QString &value);
    QString toolUsagePrompt() const;
    void setToolUsagePrompt(const QString &value);

    // Embeddings
    QString embedProvider() const;
    void setEmbedProvider(const QString &value);
    QString embedMode() const;
    // For embeddings this setting, rather than an API setting, chooses the key entry. With
    // "gemini" the embedding key is read from and written to the ".gemini" entry, with another
    // mode to the plain one.
    void setEmbedMode(const QString &value);
    QString localEmbedModel() const;
    void setLocalEmbedModel(const QString &value);
    bool allowDownload() const;
    void setAllowDownload(bool value);
    QString remoteEmbedModel() const;
    // Local and remote model names have separate storage keys. Assigning one keeps the other, so a
    // switch between the two kinds of embedding does not lose the earlier choice.
    void setRemoteEmbedModel(const QString &value);
    QString embedBaseURL() const;
    void setEmbedBaseURL(const QString &value);

    // Reranking
    bool rerankEnabled() const;
    void setRerankEnabled(bool value);
    QString rerankProvider() const;
    // Reranking has a provider but no API setting, which is why its key has no selector and is
    // held apart from the other roles' keys.
    void setRerankProvider(const QString &value);
    QString rerankModel() const;
    void setRerankModel(const QString &value);
    QString rerankDevice() const;
    void setRerankDevice(const QString &value);
    QString rerankBaseURL() const;
    void setRerankBaseURL(const QString &value);
    qint64 rerankCandidates() const;
    void setRerankCandidates(qint64 value);

    // Workspace and runtime
    QString group() const;
    void setGroup(const QString &value);
    QString dataDir() const;
    void setDataDir(const QString &value);
    QString pythonPath() const;
    void setPythonPath(const QString &value);
    QString backendSource() const;
    void setBackendSource(const QString &value);

    // Earlier single-server MCP settings (read only by the server-list load)
    bool legacyMcpWebFetchEnabled() const;
    // These settings feed the server list only while it is loaded at start. Assigning one later
    // changes the store but not the list in memory, so a running server list has to be edited
    // through the MCP server methods below.
    void setLegacyMcpWebFetchEnabled(bool value);
    QString legacyMcpWebFetchName() const;
    void setLegacyMcpWebFetchName(const QString &value);
    QString legacyMcpWebFetchCommand() const;
    void setLegacyMcpWebFetchCommand(const QString &value);
    bool legacyMcpDesktopCommanderEnabled() const;
    void setLegacyMcpDesktopCommanderEnabled(bool value);
    QString legacyMcpDesktopCommanderName() const;
    void setLegacyMcpDesktopCommanderName(const QString &value);
    QString legacyMcpDesktopCommanderCommand() const;
    void setLegacyMcpDesktopCommanderCommand(const QString &value);
    bool legacyMcpEnabled() const;
    void setLegacyMcpEnabled(bool value);
    QString legacyMcpName() const;
    void setLegacyMcpName(const QString &value);
    QString legacyMcpCommand() const;
    void setLegacyMcpCommand(const QString &value);
    QString legacyMcpTransport() const;
    // Only the unnamed third group of earlier settings has a transport and a URL. The web fetch
    // and desktop commander groups consist of an enabled flag, a name and a command.
    void setLegacyMcpTransport(const QString &value);
    QString legacyMcpURL() const;
    void setLegacyMcpURL(const QString &value);

    // ---- Provider presets and model labels ----
    static const QList<LLMProviderPreset> &llmProviderPresets() { return ::llmProviderPresets(); }
    // The leading :: is essential. Without it the name would be looked up in the class first, find
    // this very method and recurse without end. The result is a reference, so the list belongs to
    // the free function's side and nothing is copied.
    static const QList<EmbeddingProviderPreset> &embeddingProviderPresets() { return ::embeddingProviderPresets(); }
    static const QList<RerankerProviderPreset> &rerankerProviderPresets() { return ::rerankerProviderPresets(); }

    // The chat role's preset; "custom" reads as "openai-compatible", an unlisted
    // id gives a record equal to the "openai-compatible" row.
    LLMProviderPreset activeProvider() const;
    // Takes a preset id and acts on the chat role. Flow, context, embedding and reranking have
    // their own variants, so applying a preset to one role has to be done per role; trimmer
    // settings are assigned through their setters.
    void applyProviderPreset(const QString &id);
    void applyFlowProviderPreset(const QString &id);
    void applyContextProviderPreset(const QString &id);
    void applyEmbeddingProviderPreset(const QString &id);
    void applyRerankerProviderPreset(const QString &id);
    // The labels are plain const methods, not properties, and have no change signal of their own.
    // A view that shows one has to refresh it when the settings behind it signal a change.
    QString contextModelLabel() const;
    QString flowModelLabel() const;
    QString embeddingModelLabel() const;
    QString rerankingModelLabel() const;

    // ---- MCP server entries ----
    const QList<MCPServerEntry> &mcpServers() const { return m_mcpServers; }
    // Replaces the in-memory list (in-place edits); persistMCPServers() stores it.
    void setMcpServers(const QList<MCPServerEntry> &servers);
    // Takes the fields of the new entry but no id, so a caller that needs the entry's id
    // afterwards has to look it up in mcpServers().
    void addMCPServer(const QString &name, const QString &command, const QString &transport, const QString &url);
    // The entry is named by its id and not by its position, so the argument stays right when other
    // entries are added or removed in the meantime.
    void removeMCPServer(const QUuid &id);
    // Needed after setMcpServers(): until this runs, replaced entries exist only in memory and are
    // gone at the next start. This separation lets a view change the list repeatedly while the
    // user types and store it once.
    void persistMCPServers();
    QString mcpRuntimeJSON() const;
    QString mcpJSON() const;

    // ---- System prompt variables ----
    QMap<QString, QString> parsedSystemPromptVariables() const;
    // All variables share one stored string, so changing one means rewriting that string from the
    // full set. Names are keys of a QMap, which makes them unique and case-sensitive: "Name" and
    // "name" are two variables.
    void setSystemPromptVariable(const QString &name, const QString &value);
    void removeSystemPromptVariable(const QString &name);

    // ---- Provider API keys (kept in the secret vault, not in the store) ----
    // Each role key reads and writes the entry of its storage name: the name
    // itself, or the name + ".gemini" while the role's API (embedding: embedMode)
    // is "gemini". Writing keeps the value as given in memory and saves it
    // trimmed in the vault; a failed save sets providerSecretStorageWarning.
    QString llmAPIKey() const;
    // The memory copy and the saved copy can differ in surrounding spaces. Assigning " abc " makes
    // the getter return " abc " for the rest of the run, while the vault holds "abc", which is
    // what the next start reads.
    void setLlmAPIKey(const QString &value);
    QString flowLLMAPIKey() const;
    void setFlowLLMAPIKey(const QString &value);
    QString contextLLMAPIKey() const;
    void setContextLLMAPIKey(const QString &value);
    QString trimmerLLMAPIKey() const;
    void setTrimmerLLMAPIKey(const QString &value);
    QString embedAPIKey() const;
    // Follows embedMode at the time of the call, so the mode has to be set before the key that
    // belongs to it.
    void setEmbedAPIKey(const QString &value);
    QString rerankAPIKey() const;
    // The reranker has one entry whatever the provider is. Changing rerankProvider does not select
    // another key, so the one assigned last stays in use.
    void setRerankAPIKey(const QString &value);
    // Absent unless the last start-up move into the vault or the last save failed.
    const std::optional<QString> &providerSecretStorageWarning() const;

    static inline const QString providerSecretPrefix = QStringLiteral("provider.");
    static inline const QString legacyProviderSecretService = QStringLiteral("local.quorvallent.provider-secrets");
    // The keys are read from the keyring when first needed (any key accessor);
    // this reads them now. The vault lookups they take, for KeychainVault::prefetch.
    void loadProviderSecrets();
    // Static, so the lookups can be given to the vault before a settings object exists.
    // Prefetching is of use only ahead of the first key access, since from then on the keys are
    // served from memory.
    static QList<KeychainVault::Lookup> providerSecretLookups();

    // ---- Backend environment ----
    // The settings as the backend's RAG_ variables (name to value); reads only
    // the store and the in-memory keys.
    QMap<QString, QString> environment() const;
    // ---- end of provider API keys and backend environment ----

signals:

    // Chat model
    void llmProviderChanged();
    // The signals carry no value. A receiver calls the matching getter, which reads the store at
    // that moment, so it sees the current value even when several changes were made before it ran.
    void llmModelChanged();
    void llmAPIChanged();
    void openaiBaseURLChanged();
    void anthropicBaseURLChanged();
    void llmTimeoutChanged();
    void llmMaxTokensChanged();
    void llmContextTokensChanged();
    void llmMaxToolRoundsChanged();
    void llmMaxToolCallsChanged();
    void llmTemperatureChanged();
    void llmThinkingChanged();

    // Flow model
    void flowRecordingEnabledChanged();
    void flowLLMProviderChanged();
    void flowLLMModelChanged();
    void flowLLMAPIChanged();
    void flowLLMBaseURLChanged();
    void flowLLMPromptChanged();
    void flowLLMTimeoutChanged();
    void flowLLMMaxTokensChanged();
    void flowLLMCandidateLimitChanged();
    void flowLLMTemperatureChanged();
    void flowLLMThinkingChanged();

    // Context model
    void contextLLMProviderChanged();
    void contextLLMModelChanged();
    void contextLLMAPIChanged();
    void contextLLMBaseURLChanged();
    void contextLLMPromptChanged();
    void contextLLMTimeoutChanged();
    void contextLLMMaxTokensChanged();
    void contextLLMTemperatureChanged();
    void contextLLMThinkingChanged();
    void contextMaxRequestsChanged();
    void contextMaxTurnsChanged();
    void contextLookbackRequestsChanged();

    // Trimmer model
    void trimmerLLMProviderChanged();
    void trimmerLLMModelChanged();
    void trimmerLLMAPIChanged();
    void trimmerLLMBaseURLChanged();
    void trimmerLLMPromptChanged();
    void trimmerLLMTimeoutChanged();
    void trimmerLLMTemperatureChanged();
    void trimmerLLMThinkingChanged();
    void trimmerLLMContextTokensChanged();
    void toolResultTrimThresholdChanged();

    // Prompts
    void systemPromptChanged();
    void systemPromptVariablesChanged();
    void toolUsagePromptChanged();

    // Embeddings
    void embedProviderChanged();
    void embedModeChanged();
    void localEmbedModelChanged();
    void allowDownloadChanged();
    void remoteEmbedModelChanged();
    void embedBaseURLChanged();

    // Reranking
    void rerankEnabledChanged();
    void rerankProviderChanged();
    void rerankModelChanged();
    void rerankDeviceChanged();
    void rerankBaseURLChanged();
    void rerankCandidatesChanged();

    // Workspace and runtime
    void groupChanged();
    void dataDirChanged();
    void pythonPathChanged();
    void backendSourceChanged();

    // Earlier single-server MCP settings (read only by the server-list load)
    void legacyMcpWebFetchEnabledChanged();
    void legacyMcpWebFetchNameChanged();
    void legacyMcpWebFetchCommandChanged();
    void legacyMcpDesktopCommanderEnabledChanged();
    void legacyMcpDesktopCommanderNameChanged();
    void legacyMcpDesktopCommanderCommandChanged();
    void legacyMcpEnabledChanged();
    void legacyMcpNameChanged();
    void legacyMcpCommandChanged();
    void legacyMcpTransportChanged();
    void legacyMcpURLChanged();

    // Speaks for the list as a whole and does not say which entry changed. Receivers fetch
    // mcpServers() again and should not rely on positions remembered from before.
    void mcpServersChanged();

    // ---- Provider API keys: change signals ----
    void llmAPIKeyChanged();
    // What a key getter returns depends on the role's API setting as well as on the last key
    // written. A view that shows a key therefore has to watch both the key signal and the signal
    // of that selector.
    void flowLLMAPIKeyChanged();
    void contextLLMAPIKeyChanged();
    void trimmerLLMAPIKeyChanged();
    void embedAPIKeyChanged();
    void rerankAPIKeyChanged();
    // The warning is not a declared property, so QML bindings do not follow it. C++ code connects
    // to this signal and reads providerSecretStorageWarning().
    void providerSecretStorageWarningChanged();
    // ---- end of provider API keys: change signals ----

private:
    // Works with the raw variant because QSettings answers an absent key with an invalid one. That
    // keeps "never assigned" distinct from a stored 0, false or empty string, which a converted
    // value could not do.
    QVariant storedValue(const QString &key) const;
    // QSettings keeps changes in memory and writes them out later, from the event loop, on sync()
    // or when it is destroyed. A write that must survive an immediate crash needs an explicit
    // sync().
    void writeValue(const QString &key, const QVariant &value);
    // The default comes from the caller and is not stored. If a later build changes a default from
    // "a" to "b", users who never assigned the setting get "b", and those who once assigned "a"
    // keep it.
    QString readString(const QString &key, const QString &fallback) const;
    // A store in INI format hands numbers back as text, for example "4096" for 4096, so a stored
    // value has to be converted and cannot be judged by its variant type.
    qint64 readInt(const QString &key, qint64 fallback) const;
    double readDouble(const QString &key, double fallback) const;
    // The same holds for flags, which come back from an INI store as "true" or "false". QVariant
    // converts an empty string, "0" and "false" to false and other text to true.
    bool readBool(const QString &key, bool fallback) const;

    void repairOutdatedFlowPrompt();
    // Fills m_mcpServers at start. A stored value that cannot be read is set aside in
    // m_unreadableMCPServers, so that the user's original text is not lost when a new list is
    // written.
    void loadMCPServers();
    void repairUnlistedProviders();
    // Expects the complete set, as given by parsedSystemPromptVariables() with the change applied.
    // A map with only the changed variable would drop the others from the stored string.
    void saveSystemPromptVariables(const QMap<QString, QString> &variables);

    // Has no default initializer, so a further constructor would have to set it before anything
    // reads a setting.
    QSettings *m_store;
    // mcpServers() returns a reference to this member. Code that changes the list while looping
    // over it should take a copy first, which is cheap because QList shares its data until one
    // side is modified.
    QList<MCPServerEntry> m_mcpServers;
    // The stored server list as found at start when it could not be read; kept
    // under mcpServersUnreadableBackupKey by the first write that replaces it.
    std::optional<QVariant> m_unreadableMCPServers;

    // ---- Provider API keys: private state ----
    QString modelAPIKey(const QString &name, const QString &selector) const;
    // The selector is the current API value of the role, or embedMode for embeddings, not a
    // finished storage name. For a name "n", the selector "gemini" addresses "n.gemini" and
    // "openai" addresses "n".
    void setModelAPIKey(const QString &name, const QString &selector, const QString &value);
    void loadRerankAPIKey();
    void loadModelAPIKeys();
    // Lets const getters trigger the delayed load. Casting const away is valid only if the object
    // itself was not created const, so never declare an AppSettings as a const object. The first
    // key getter can also take noticeably longer, since it may wait for the keyring.
    void ensureProviderSecrets() const { const_cast<AppSettings *>(this)->loadProviderSecrets(); }
    QString loadSecret(const QString &name);
    void saveSecret(const QString &name, const QString &value);
    // Passing an empty optional clears the warning. An optional with an empty string is still a
    // warning, so the two must not be mixed up.
    void setProviderSecretStorageWarning(const std::optional<QString> &warning);

    // Both entries of a role can be present side by side, which is what makes switching its API
    // back and forth lossless. Look names up with value(), because operator[] on a non-const QMap
    // inserts an empty key for a missing name.
    QMap<QString, QString> m_modelAPIKeys; // storage name -> key, as last written
    QString m_rerankAPIKey;
    std::optional<QString> m_providerSecretStorageWarning;
    // A list, because several keys can fail during one load while the resulting warning is a
    // single text.
    QStringList m_secretLoadFailures; // used only while the keys are loaded
    // Kept apart from the list of failures because no key was waiting to be moved in this case, so
    // it calls for a different message than a key that could not be transferred.
    std::optional<QString> m_secretStoreProblem; // likewise: a keyring failure with no key to move
    // Marks the load as done, also when no key was found. Judging by an empty key map instead
    // would send a user without keys to the keyring on each access.
    bool m_providerSecretsLoaded = false;
    // ---- end of provider API keys: private state ----
};
