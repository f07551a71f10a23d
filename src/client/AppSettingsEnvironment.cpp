/*
 * Turns the stored settings into the map of RAG_ variables that configures the backend. A few
 * small lambdas hold the rules for text, switches, bounded numbers and API keys, and the body
 * applies them role by role to values read through the getters. Numbers and switches are written
 * on each call, while a text that trims to nothing leaves its name out, so absence carries
 * meaning. The embedding group is the one that branches: the mode of the chosen preset decides
 * which variables go out.
 */
#include "client/AppSettings.h"

#include "client/EnvironmentValues.h"
#include "client/JSONEscaping.h"
#include "client/JSONValue.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;
using namespace EnvironmentValues;

QMap<QString, QString> AppSettings::environment() const
{
    QMap<QString, QString> env;

    // Text rule: horizontal white space trimmed, present only when something is left.
    const auto put = [&env](const QString &name, const QString &value) {
        // "  abc " goes out as "abc"; a value made only of spaces leaves the name out instead of
        // sending an empty string.
        const QString trimmed = trimHorizontalWhitespace(value);
        if (!trimmed.isEmpty())
            env.insert(name, trimmed);
    };
    // Off is stated as "0" rather than by leaving the name out, unlike an empty text.
    const auto flag = [&env](const QString &name, bool value) { env.insert(name, value ? u"1"_s : u"0"_s); };
    // Out-of-range settings are pulled to the nearest bound, not rejected: with bounds 4 and 100,
    // a stored 2 goes out as "4" and 500 as "100".
    const auto whole = [&env](const QString &name, qint64 value, qint64 lower, qint64 upper) {
        env.insert(name, QString::number(clampWhole(value, lower, upper)));
    };
    // Written in Python's float form, where 60 reads "60.0", and not with QString::number, which
    // would give "60".
    const auto real = [&env](const QString &name, double value, double lower, double upper) {
        env.insert(name, pythonFloatRepr(clampReal(value, lower, upper)));
    };
    // Key rule: with the Gemini protocol the key always goes out, even empty.
    const auto key = [&env](const QString &name, const QString &value, const QString &api) {
        // A blank key with api "openai" leaves the name out, while the same blank key with
        // "gemini" sends it with an empty value. The comparison is exact, so the selector has to
        // be in lower case.
        const QString trimmed = trimHorizontalWhitespace(value);
        if (api == "gemini"_L1 || !trimmed.isEmpty())
            env.insert(name, trimmed);
    };

    put(u"RAG_LLM_PROVIDER"_s, llmProvider());
    put(u"RAG_LLM_MODEL"_s, llmModel());
    put(u"RAG_LLM_API"_s, llmAPI());
    // Both base URLs go out whichever API is selected; the other roles have a single base URL.
    put(u"RAG_OPENAI_BASE_URL"_s, openaiBaseURL());
    put(u"RAG_ANTHROPIC_BASE_URL"_s, anthropicBaseURL());
    // llmAPIKey() picks its storage slot by llmAPI() too, so the key sent and the rule applied to
    // it follow the same selector. Keep the two in step when adding a role.
    key(u"RAG_LLM_API_KEY"_s, llmAPIKey(), llmAPI());
    real(u"RAG_LLM_TIMEOUT"_s, llmTimeout(), 1, 3600);
    whole(u"RAG_LLM_MAX_TOKENS"_s, llmMaxTokens(), 1, 1000000);
    whole(u"RAG_LLM_CONTEXT_TOKENS"_s, llmContextTokens(), 512, 1000000);
    whole(u"RAG_AGENT_MAX_TOOL_ROUNDS"_s, llmMaxToolRounds(), 1, 10000);
    whole(u"RAG_AGENT_MAX_TOOL_CALLS"_s, llmMaxToolCalls(), 1, 10000);
    real(u"RAG_LLM_TEMPERATURE"_s, llmTemperature(), 0, 2);
    flag(u"RAG_LLM_THINKING"_s, llmThinking());

    // The flag does not gate the lines below: the flow model's settings are sent even while
    // recording is off.
    flag(u"RAG_FLOW_RECORDING_ENABLED"_s, flowRecordingEnabled());
    put(u"RAG_FLOW_LLM_MODEL"_s, flowLLMModel());
    put(u"RAG_FLOW_LLM_API"_s, flowLLMAPI());
    put(u"RAG_FLOW_LLM_BASE_URL"_s, flowLLMBaseURL());
    put(u"RAG_FLOW_LLM_PROMPT"_s, flowLLMPrompt());
    key(u"RAG_FLOW_LLM_API_KEY"_s, flowLLMAPIKey(), flowLLMAPI());
    real(u"RAG_FLOW_LLM_TIMEOUT"_s, flowLLMTimeout(), 1, 3600);
    whole(u"RAG_FLOW_LLM_MAX_TOKENS"_s, flowLLMMaxTokens(), 1, 1000000);
    whole(u"RAG_FLOW_LLM_CANDIDATE_LIMIT"_s, flowLLMCandidateLimit(), 4, 100);
    real(u"RAG_FLOW_LLM_TEMPERATURE"_s, flowLLMTemperature(), 0, 2);
    flag(u"RAG_FLOW_LLM_THINKING"_s, flowLLMThinking());

    put(u"RAG_CONTEXT_LLM_MODEL"_s, contextLLMModel());
    put(u"RAG_CONTEXT_LLM_API"_s, contextLLMAPI());
    put(u"RAG_CONTEXT_LLM_BASE_URL"_s, contextLLMBaseURL());
    put(u"RAG_CONTEXT_LLM_PROMPT"_s, contextLLMPrompt());
    key(u"RAG_CONTEXT_LLM_API_KEY"_s, contextLLMAPIKey(), contextLLMAPI());
    real(u"RAG_CONTEXT_LLM_TIMEOUT"_s, contextLLMTimeout(), 1, 3600);
    whole(u"RAG_CONTEXT_LLM_MAX_TOKENS"_s, contextLLMMaxTokens(), 1, 1000000);
    real(u"RAG_CONTEXT_LLM_TEMPERATURE"_s, contextLLMTemperature(), 0, 2);
    flag(u"RAG_CONTEXT_LLM_THINKING"_s, contextLLMThinking());

    put(u"RAG_TRIMMER_LLM_MODEL"_s, trimmerLLMModel());
    put(u"RAG_TRIMMER_LLM_API"_s, trimmerLLMAPI());
    put(u"RAG_TRIMMER_LLM_BASE_URL"_s, trimmerLLMBaseURL());
    put(u"RAG_TRIMMER_LLM_PROMPT"_s, trimmerLLMPrompt());
    key(u"RAG_TRIMMER_LLM_API_KEY"_s, trimmerLLMAPIKey(), trimmerLLMAPI());
    real(u"RAG_TRIMMER_LLM_TIMEOUT"_s, trimmerLLMTimeout(), 1, 3600);
    real(u"RAG_TRIMMER_LLM_TEMPERATURE"_s, trimmerLLMTemperature(), 0, 2);
    flag(u"RAG_TRIMMER_LLM_THINKING"_s, trimmerLLMThinking());
    // This role sends a context size but no output token limit; the flow and context roles do the
    // reverse.
    whole(u"RAG_TRIMMER_LLM_CONTEXT_TOKENS"_s, trimmerLLMContextTokens(), 512, 1000000);
    // The lower bound is above zero, so a stored 0 goes out as 0.05.
    real(u"RAG_TOOL_RESULT_TRIM_THRESHOLD"_s, toolResultTrimThreshold(), 0.05, 1);

    whole(u"RAG_CONTEXT_MAX_REQUESTS"_s, contextMaxRequests(), 1, 100);
    whole(u"RAG_CONTEXT_MAX_TURNS"_s, contextMaxTurns(), 1, 100);
    // Zero is a valid value here, while the two limits above start at 1.
    whole(u"RAG_CONTEXT_LOOKBACK_REQUESTS"_s, contextLookbackRequests(), 0, 100);

    put(u"RAG_SYSTEM_PROMPT"_s, systemPrompt());
    // Handed over exactly as stored, even when empty.
    env.insert(u"RAG_TOOL_USAGE_PROMPT"_s, toolUsagePrompt());
    // The variables travel together as one JSON object of strings; with none defined the name is
    // left out, not sent as "{}".
    const QMap<QString, QString> variables = parsedSystemPromptVariables();
    if (!variables.isEmpty()) {
        JSONValue::Object object;
        for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
            object.insert(it.key(), JSONValue(it.value()));
        try {
            const QByteArray json = escapeJSONForwardSlashes(JSONValue(object).compact());
            // An explicit decoder is used because QString::fromUtf8 would quietly put replacement
            // characters in place of bad bytes; here such a result is dropped.
            QStringDecoder decoder(QStringDecoder::Utf8);
            // The type must stay QString: the decoder returns a lazy proxy, and decoding happens
            // on conversion. With auto, hasError() below would be asked before anything was
            // decoded.
            const QString text = decoder(json);
            if (!decoder.hasError())
                env.insert(u"RAG_SYSTEM_PROMPT_VARIABLES_JSON"_s, text);
        } catch (const JSONEncodingError &) {
            // Left out: the backend keeps its own default.
        }
    }

    put(u"RAG_DEFAULT_GROUP"_s, group());
    put(u"RAG_DATA_DIR"_s, dataDir());

    // As with flow recording, the remaining rerank settings are sent even when this is "0". The
    // rerank key follows the plain text rule, so a blank one is left out.
    flag(u"RAG_RERANK_ENABLED"_s, rerankEnabled());
    put(u"RAG_RERANK_PROVIDER"_s, rerankProvider());
    put(u"RAG_RERANK_MODEL"_s, rerankModel());
    put(u"RAG_RERANK_DEVICE"_s, rerankDevice());
    put(u"RAG_RERANK_BASE_URL"_s, rerankBaseURL());
    put(u"RAG_RERANK_API_KEY"_s, rerankAPIKey());
    whole(u"RAG_RERANK_CANDIDATES"_s, rerankCandidates(), 8, 100);

    const QString provider = embedProvider();
    // An unknown provider ID falls back to the first preset, so the preset list must not be empty.
    // embeddingModelLabel() uses the same fallback, which keeps the label in line with what is
    // sent.
    const EmbeddingProviderPreset preset =
        findEmbeddingProviderPreset(provider).value_or(embeddingProviderPresets().constFirst());
    if (preset.mode == "openai"_L1 || preset.mode == "gemini"_L1) {
        env.insert(u"RAG_EMBED_PROVIDER"_s, preset.mode);
        put(u"RAG_EMBED_MODEL"_s, remoteEmbedModel());
        put(u"RAG_EMBED_BASE_URL"_s, embedBaseURL());
        // The key follows embedMode, not the preset's mode.
        key(u"RAG_EMBED_API_KEY"_s, embedAPIKey(), embedMode());
    } else if (preset.mode == "local"_L1) {
        env.insert(u"RAG_EMBED_PROVIDER"_s, u"local"_s);
        put(u"RAG_EMBED_MODEL"_s, localEmbedModel());
        // The sense is inverted: downloads allowed gives "0", forbidden gives "1". The name is
        // written in this branch only.
        env.insert(u"RAG_OFFLINE"_s, allowDownload() ? u"0"_s : u"1"_s);
    } else {
        // Any other mode is sent as the local provider with the fixed model name "hash"; the
        // stored model names are ignored.
        env.insert(u"RAG_EMBED_PROVIDER"_s, u"local"_s);
        env.insert(u"RAG_EMBED_MODEL"_s, u"hash"_s);
    }
    // This is the stored ID, not the preset's: an unknown "x" takes its mode from the first preset
    // but still goes out as "x".
    put(u"RAG_EMBED_PROVIDER_ID"_s, provider);

    const QString mcp = mcpRuntimeJSON();
    // The test is on the exact text, so it relies on an empty list being written as "[]" without
    // spaces.
    if (mcp != "[]"_L1)
        env.insert(u"RAG_MCP_SERVERS_JSON"_s, mcp);

    return env;
}
