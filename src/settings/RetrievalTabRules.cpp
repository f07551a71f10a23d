/*
 * Turns the stored settings into plain value structs that tell the Embedding and Reranking tabs
 * what to show, and works out the next candidate count. Both look functions take the same path:
 * find the preset by the stored provider id, map its mode to a connection kind, then fill in pill,
 * placeholder and key title. Nothing here writes a setting, so a caller can rebuild a look
 * whenever the settings change.
 */
#include "settings/RetrievalTabRules.h"

#include "client/AppSettings.h"
#include "settings/RoleTabRules.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RetrievalTabRules {

EmbeddingLook embeddingLook(const AppSettings &settings)
{
    EmbeddingLook look;
    look.preset = findEmbeddingProviderPreset(settings.embedProvider()).value_or(embeddingProviderPresets().first());
    const QString mode = look.preset.mode;
    // A mode that matches none of the three names ends as hash, for which showsBaseURL below is
    // false.
    if (mode == "local"_L1)
        look.connection = EmbeddingConnection::local;
    else if (mode == "openai"_L1 || mode == "gemini"_L1)
        look.connection = EmbeddingConnection::remote;
    else
        look.connection = EmbeddingConnection::hash;
    look.connectionPill = {look.preset.name, look.preset.icon, SettingsTint::secondary};
    look.modelPlaceholder = look.preset.modelPlaceholder;
    // Both "openai" and "gemini" are remote, but only "openai" gets the URL field here; local and
    // hash fail the first test.
    look.showsBaseURL = look.connection == EmbeddingConnection::remote && mode != "gemini"_L1;
    look.apiKeyTitle = RoleTabRules::apiKeyTitle(look.preset.requiresKey);
    look.apiKeySlot = RoleTabRules::apiKeySlot(u"embedAPIKey"_s, settings.embedMode());
    look.remoteCaption = mode == "gemini"_L1 ? u"Uses the Google AI Studio endpoint."_s
                                             : u"The endpoint must expose the OpenAI-compatible /embeddings API."_s;
    return look;
}

RerankingLook rerankingLook(const AppSettings &settings)
{
    RerankingLook look;
    look.preset = findRerankerProviderPreset(settings.rerankProvider()).value_or(rerankerProviderPresets().first());
    if (look.preset.mode == "local"_L1)
        look.connection = RerankConnection::local;
    else if (look.preset.mode == "http"_L1)
        look.connection = RerankConnection::http;
    else
        look.connection = RerankConnection::none;
    look.connectionPill = {look.preset.name, look.preset.icon, SettingsTint::secondary};
    look.modelPlaceholder = look.preset.modelPlaceholder;
    look.apiKeyTitle = RoleTabRules::apiKeyTitle(look.preset.requiresKey);
    return look;
}

const QList<PickerOption> &rerankDevices()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QList<PickerOption> devices{
        {u"CPU"_s, u"cpu"_s},
        {u"Apple Silicon / MPS"_s, u"mps"_s},
    };
    return devices;
}

std::optional<qint64> steppedCandidates(qint64 value, int direction)
{
    // A step lands inside the range, also from a stored value outside it.
    if (direction > 0) {
        if (value >= candidatesMaximum)
            return std::nullopt;
        // From 98, 98 + 4 = 102 is cut to 100; from a stored 2, 6 is raised to 8.
        return std::clamp(value + candidatesStep, candidatesMinimum, candidatesMaximum);
    }
    // Any direction that is not positive, zero included, steps down. From 10 the result is 8, and
    // from a stored 200 it is 100.
    if (value <= candidatesMinimum)
        return std::nullopt;
    return std::clamp(value - candidatesStep, candidatesMinimum, candidatesMaximum);
}

} // namespace RetrievalTabRules
