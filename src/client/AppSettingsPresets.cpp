// Preset operations and model labels of the settings model.
#include "client/AppSettings.h"

using namespace Qt::StringLiterals;

// Gives callers a row in every case: "custom" is looked up as "openai-compatible", and an ID that
// matches nothing yields the row built below.
LLMProviderPreset AppSettings::activeProvider() const
{
    QString id = llmProvider();
    if (id == "custom"_L1)
        id = u"openai-compatible"_s;
    if (std::optional<LLMProviderPreset> row = findLLMProviderPreset(id))
        return *row;
    // The fields are set by position, so this list must follow the member order of
    // LLMProviderPreset.
    return LLMProviderPreset{u"openai-compatible"_s, u"OpenAI Compatible"_s, u"Custom OpenAI-compatible endpoint"_s,
                             u"openai"_s, u"http://127.0.0.1:8000/v1"_s, u"Model ID"_s, false,
                             u"slider.horizontal.3"_s};
}

// Copies the preset's ID, protocol and base URL into the main model's settings; an unknown ID
// changes nothing. The model name is left alone. As the protocol selects the key slot, moving to
// or from "gemini" also changes which key llmAPIKey() returns.
void AppSettings::applyProviderPreset(const QString &id)
{
    const std::optional<LLMProviderPreset> row = findLLMProviderPreset(id);
    if (!row)
        return;
    setLlmProvider(row->id);
    setLlmAPI(row->protocolName);
    // Only the URL belonging to the protocol is replaced; the other one keeps its value for a
    // later switch back.
    if (row->protocolName == "anthropic"_L1)
        setAnthropicBaseURL(row->baseURL);
    else
        setOpenaiBaseURL(row->baseURL);
}

// Works like applyProviderPreset(), but this role has one base URL, which is overwritten whatever
// the protocol.
void AppSettings::applyFlowProviderPreset(const QString &id)
{
    const std::optional<LLMProviderPreset> row = findLLMProviderPreset(id);
    if (!row)
        return;
    setFlowLLMProvider(row->id);
    setFlowLLMAPI(row->protocolName);
    setFlowLLMBaseURL(row->baseURL);
}

void AppSettings::applyContextProviderPreset(const QString &id)
{
    const std::optional<LLMProviderPreset> row = findLLMProviderPreset(id);
    if (!row)
        return;
    setContextLLMProvider(row->id);
    setContextLLMAPI(row->protocolName);
    setContextLLMBaseURL(row->baseURL);
}

void AppSettings::applyEmbeddingProviderPreset(const QString &id)
{
    const std::optional<EmbeddingProviderPreset> row = findEmbeddingProviderPreset(id);
    if (!row)
        return;
    // Must be read before setEmbedMode() below replaces the mode, or the change between Gemini and
    // the rest would go unseen.
    const bool wasGemini = embedMode() == "gemini"_L1;
    setEmbedProvider(row->id);
    setEmbedMode(row->mode);
    if (row->mode == "local"_L1) {
        // A local model the user has already chosen survives; only an empty one takes the preset's
        // suggestion.
        if (localEmbedModel().isEmpty())
            setLocalEmbedModel(row->modelPlaceholder);
    } else if (row->mode == "openai"_L1 || row->mode == "gemini"_L1) {
        setEmbedBaseURL(row->baseURL);
        // Gemini and OpenAI-style model names do not carry over between the two.
        const bool isGemini = row->mode == "gemini"_L1;
        // Going from one "openai" preset to another keeps a model name that is set; going from
        // "openai" to "gemini" replaces it.
        if (remoteEmbedModel().isEmpty() || isGemini != wasGemini)
            setRemoteEmbedModel(row->modelPlaceholder);
    } else {
        setRemoteEmbedModel(u"hash"_s);
    }
}

void AppSettings::applyRerankerProviderPreset(const QString &id)
{
    const std::optional<RerankerProviderPreset> row = findRerankerProviderPreset(id);
    if (!row)
        return;
    // Taken before the setter overwrites it, so that picking the same provider again can be told
    // from a change.
    const QString previous = rerankProvider();
    setRerankProvider(row->id);
    const bool off = row->id == "none"_L1;
    setRerankEnabled(!off);
    // A preset without a base URL leaves the stored one in place.
    if (!row->baseURL.isEmpty())
        setRerankBaseURL(row->baseURL);
    // Switching off clears the model. Choosing a provider afterwards differs from "none", so its
    // suggested model is filled in; applying the current provider again keeps the user's model.
    if (off)
        setRerankModel(QString());
    else if (row->id != previous)
        setRerankModel(row->modelPlaceholder);
}

namespace {
// White space counts as not configured, but a real name is returned as stored, without trimming.
QString configuredModelLabel(const QString &model)
{
    return model.trimmed().isEmpty() ? u"Not configured"_s : model;
}
} // namespace

QString AppSettings::contextModelLabel() const
{
    return configuredModelLabel(contextLLMModel());
}

QString AppSettings::flowModelLabel() const
{
    if (!flowRecordingEnabled())
        return u"Recording off"_s;
    return configuredModelLabel(flowLLMModel());
}

// Chooses by the preset's mode, as environment() does, and shows the preset's placeholder while
// the matching model is empty.
QString AppSettings::embeddingModelLabel() const
{
    const EmbeddingProviderPreset row =
        findEmbeddingProviderPreset(embedProvider()).value_or(embeddingProviderPresets().first());
    if (row.mode == "local"_L1) {
        const QString model = localEmbedModel();
        return model.isEmpty() ? row.modelPlaceholder : model;
    }
    if (row.mode == "openai"_L1 || row.mode == "gemini"_L1) {
        const QString model = remoteEmbedModel();
        return model.isEmpty() ? row.modelPlaceholder : model;
    }
    return u"Built-in hash"_s;
}

QString AppSettings::rerankingModelLabel() const
{
    const QString provider = rerankProvider();
    // Either condition is enough: the switch being off, or the provider "none" with the switch
    // still on.
    if (!rerankEnabled() || provider == "none"_L1)
        return u"Off"_s;
    const QString model = rerankModel();
    if (!model.isEmpty())
        return model;
    return findRerankerProviderPreset(provider).value_or(rerankerProviderPresets().first()).modelPlaceholder;
}
