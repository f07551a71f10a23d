/*
 * Works out what the model-role tabs and the summary card show, as plain values computed from
 * AppSettings and the preset tables. A provider id is looked up in its table, and the row found
 * supplies the names, icons, placeholders and key rules. Settings are only read here, except in
 * chooseTrimmerProvider, which writes three of them. The number functions convert between stored
 * values and what fields and sliders hold, in both directions. Looks are snapshots, so they must
 * be asked for again after a setting changes.
 */
#include "settings/RoleTabRules.h"

#include "client/AppSettings.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace RoleTabRules {

LLMProviderPreset rolePreset(const QString &provider)
{
    if (std::optional<LLMProviderPreset> row = findLLMProviderPreset(provider))
        return *row;
    // Dereferenced without a check, so the table has to keep its "openai-compatible" row.
    return *findLLMProviderPreset(openAICompatibleID);
}

// A provider missing from the table selects no card, although rolePreset still gives it the
// OpenAI-compatible row.
bool isCardSelected(const QString &provider, const LLMProviderPreset &card)
{
    return provider == card.id;
}

QString apiKeyTitle(bool requiresKey)
{
    return requiresKey ? u"API key"_s : u"API key (optional)"_s;
}

QString apiKeyTitle(const LLMProviderPreset &preset)
{
    return apiKeyTitle(preset.requiresKey);
}

// Keeps the Gemini key apart from the key of the other protocols: "flowLLMAPIKey" becomes
// "flowLLMAPIKey.gemini" under "gemini" and stays unchanged under "openai" or "anthropic".
QString apiKeySlot(const QString &keyName, const QString &api)
{
    return api == "gemini"_L1 ? keyName + ".gemini"_L1 : keyName;
}

PillLook roleStatusPill(const QString &model)
{
    if (SettingsRules::isBlank(model))
        return {u"Not configured"_s, u"exclamationmark.triangle"_s, SettingsTint::orange};
    return {u"Configured"_s, u"checkmark.circle"_s, SettingsTint::green};
}

bool showsWireProtocolPicker(const LLMProviderPreset &rolePreset)
{
    return rolePreset.id == openAICompatibleID;
}

// The values must match, case included, the protocol strings that chatEndpoint and apiKeySlot
// compare against. The list is built on the first call and then kept, so the returned reference
// stays valid.
const QList<WireProtocol> &wireProtocols()
{
    static const QList<WireProtocol> protocols{
        {u"OpenAI-compatible"_s, u"openai"_s},
        {u"Anthropic"_s, u"anthropic"_s},
        {u"Gemini"_s, u"gemini"_s},
    };
    return protocols;
}

ChatEndpoint chatEndpoint(const QString &llmAPI)
{
    if (llmAPI == "gemini"_L1)
        return ChatEndpoint::geminiCaption;
    if (llmAPI == "openai"_L1)
        return ChatEndpoint::openaiBaseURL;
    // Any other stored value lands here, an empty one included.
    return ChatEndpoint::anthropicBaseURL;
}

namespace {

// Unlike rolePreset, an unknown provider gets a neutral symbol instead of the OpenAI-compatible
// row's icon.
QString llmPresetIcon(const QString &provider)
{
    if (std::optional<LLMProviderPreset> row = findLLMProviderPreset(provider))
        return row->icon;
    return u"slider.horizontal.3"_s;
}

} // namespace

QList<SummaryRow> configuredModels(const AppSettings &settings)
{
    QList<SummaryRow> rows;

    const QString chatModel = settings.llmModel();
    const bool chatConfigured = !SettingsRules::isBlank(chatModel);
    rows.append({u"Chat"_s, chatConfigured ? chatModel : u"Not configured"_s, settings.activeProvider().icon,
                 chatConfigured});

    // An embedding provider that names no preset falls back to the first (hash)
    // row, which is the one case shown as not configured.
    const QString embedProvider = settings.embedProvider();
    const std::optional<EmbeddingProviderPreset> embedRow = findEmbeddingProviderPreset(embedProvider);
    // The argument of value_or is evaluated even when the lookup succeeded, so the preset table
    // must never be empty.
    const EmbeddingProviderPreset embedding = embedRow.value_or(embeddingProviderPresets().first());
    // Choosing "hash" outright passes the second test; an unknown id borrows the hash row's mode
    // without being "hash" itself, so it fails both.
    rows.append({u"Embedding"_s, settings.embeddingModelLabel(), embedding.icon,
                 embedding.mode != "hash"_L1 || embedProvider == "hash"_L1});

    const QString rerankProvider = settings.rerankProvider();
    const RerankerProviderPreset reranker =
        findRerankerProviderPreset(rerankProvider).value_or(rerankerProviderPresets().first());
    // Reranking that is switched off needs no provider and counts as configured; the mark is lost
    // only when it is on with "none".
    rows.append({u"Reranking"_s, settings.rerankingModelLabel(), reranker.icon,
                 !settings.rerankEnabled() || rerankProvider != "none"_L1});

    // Whether Flow recording is on plays no part in the marks.
    rows.append({u"Flow"_s, settings.flowModelLabel(), llmPresetIcon(settings.flowLLMProvider()),
                 !SettingsRules::isBlank(settings.flowLLMModel())});
    rows.append({u"Context"_s, settings.contextModelLabel(), llmPresetIcon(settings.contextLLMProvider()),
                 !SettingsRules::isBlank(settings.contextLLMModel())});
    return rows;
}

namespace {

// The preset comes with rolePreset's fallback, but the picker is decided by the raw provider. For
// an id missing from the table the pill names the OpenAI-compatible preset while the picker stays
// hidden.
RoleConnectionLook presetConnection(const QString &provider, const QString &model, const QString &api,
                                    const QString &keyName)
{
    const LLMProviderPreset preset = rolePreset(provider);
    RoleConnectionLook look;
    look.status = roleStatusPill(model);
    look.connectionSymbol = preset.icon;
    look.connectionPill = PillLook{preset.name, preset.icon, SettingsTint::secondary};
    look.modelPlaceholder = preset.modelPlaceholder;
    look.showsBaseURL = api != "gemini"_L1;
    look.baseURLPlaceholder = preset.baseURL;
    look.apiKeyTitle = apiKeyTitle(preset);
    look.apiKeySlot = apiKeySlot(keyName, api);
    look.showsWireProtocolPicker = provider == openAICompatibleID;
    return look;
}

} // namespace

RoleConnectionLook flowConnection(const AppSettings &settings)
{
    return presetConnection(settings.flowLLMProvider(), settings.flowLLMModel(), settings.flowLLMAPI(),
                            u"flowLLMAPIKey"_s);
}

RoleConnectionLook contextConnection(const AppSettings &settings)
{
    return presetConnection(settings.contextLLMProvider(), settings.contextLLMModel(), settings.contextLLMAPI(),
                            u"contextLLMAPIKey"_s);
}

PillLook trimmerStatusPill(const QString &model)
{
    if (SettingsRules::isBlank(model))
        return {u"Disabled"_s, u"scissors"_s, SettingsTint::orange};
    return {u"Configured"_s, u"checkmark.circle"_s, SettingsTint::green};
}

// The connection pill and the base URL placeholder are left at their empty defaults.
RoleConnectionLook trimmerConnection(const AppSettings &settings)
{
    const QString provider = settings.trimmerLLMProvider();
    const QString api = settings.trimmerLLMAPI();
    const bool gemini = api == "gemini"_L1;
    RoleConnectionLook look;
    look.status = trimmerStatusPill(settings.trimmerLLMModel());
    look.connectionSymbol = u"scissors"_s;
    look.modelPlaceholder = provider == openAICompatibleID ? u"Model ID"_s : u"Enter the model ID"_s;
    look.showsBaseURL = !gemini;
    look.apiKeyTitle = gemini ? u"Gemini API key"_s : u"API key (optional)"_s;
    look.apiKeySlot = apiKeySlot(u"trimmerLLMAPIKey"_s, api);
    look.showsWireProtocolPicker = provider == openAICompatibleID;
    return look;
}

void chooseTrimmerProvider(AppSettings &settings, const QString &id)
{
    const std::optional<LLMProviderPreset> row = findLLMProviderPreset(id);
    if (!row)
        return;
    // The three belong together: leaving one out would pair the new provider with the previous
    // protocol or URL.
    settings.setTrimmerLLMProvider(row->id);
    settings.setTrimmerLLMAPI(row->protocolName);
    settings.setTrimmerLLMBaseURL(row->baseURL);
}

int gridColumns(int width)
{
    // The last column has no gap after it, so one spacing is added to the width before dividing:
    // 450 gives 460 / 230 = 2 columns, 449 gives 1. A width too small for one column still yields
    // 1.
    return std::max(1, (width + gridSpacing) / (gridMinimumColumnWidth + gridSpacing));
}

std::optional<qint64> parseInteger(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const qint64 value = locale.toLongLong(text, &ok);
    // Fails on empty text and on numbers beyond 64 bits as well as on stray characters.
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> parseNumber(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    // Text such as "inf" can parse successfully, so finiteness needs its own test.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString formatInteger(qint64 value, const QLocale &locale)
{
    return locale.toString(value);
}

QString formatNumber(double value, const QLocale &locale)
{
    // The shortest digits that read back as the same double, so 0.1 shows as "0.1" and parseNumber
    // returns the stored value exactly.
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

int sliderPosition(double value, SliderScale scale)
{
    // Rounding NaN or infinity to an integer has no defined result, so these go to the minimum
    // first.
    if (!std::isfinite(value))
        return scale.minimum;
    // On the temperature scale 0.33 gives 6.6, so position 7; 2.5 gives 50, which is clamped to
    // 40.
    const long steps = std::lround(value * scale.stepsPerUnit);
    return int(std::clamp<long>(steps, scale.minimum, scale.maximum));
}

double sliderValue(int position, SliderScale scale)
{
    // Divided, not multiplied by 0.05: 3 gives 0.15, not 0.15000000000000002.
    return std::clamp(position, scale.minimum, scale.maximum) / double(scale.stepsPerUnit);
}

int temperatureSliderPosition(double temperature)
{
    return sliderPosition(temperature, temperatureScale);
}

double temperatureForSliderPosition(int position)
{
    return sliderValue(position, temperatureScale);
}

QString formatTemperature(double temperature, const QLocale &locale)
{
    return locale.toString(temperature, 'f', 2);
}

QString formatPercent(double fraction, const QLocale &locale)
{
    // Zero decimals rounds instead of truncating: 0.29 * 100 is slightly under 29 in binary but
    // still prints as 29.
    return locale.toString(fraction * 100, 'f', 0) + locale.percent();
}

} // namespace RoleTabRules
