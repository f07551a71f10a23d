#pragma once

#include "client/SettingsRecords.h"
#include "settings/SettingsRules.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

class AppSettings;

// The rules of the model-role tabs (Chat, Flow, Context, Trimmer) and of the
// "Configured models" summary, free of widgets.
namespace RoleTabRules {

inline const QString openAICompatibleID = QStringLiteral("openai-compatible");

// The preset a role works against: the table row whose id equals the role's
// provider setting exactly, else the OpenAI-compatible row. (The chat role
// uses AppSettings::activeProvider, which also reads "custom" as that row.)
LLMProviderPreset rolePreset(const QString &provider);
// A card is selected when the role's provider, exactly as stored, is its id.
bool isCardSelected(const QString &provider, const LLMProviderPreset &card);

// "API key" for presets that need one, else "API key (optional)".
QString apiKeyTitle(bool requiresKey);
QString apiKeyTitle(const LLMProviderPreset &preset);
// The vault slot a key field reads and writes: the key's own name, or the
// name + ".gemini" while the role speaks the Gemini protocol.
QString apiKeySlot(const QString &keyName, const QString &api);
// "Configured" in green while the role's model is set, else "Not configured" in orange.
PillLook roleStatusPill(const QString &model);

// The wire protocol picker shows only for the OpenAI-compatible preset.
bool showsWireProtocolPicker(const LLMProviderPreset &rolePreset);
using WireProtocol = PickerOption;
const QList<WireProtocol> &wireProtocols();

// The chat tab's endpoint row, chosen by llmAPI as stored.
enum class ChatEndpoint { geminiCaption, openaiBaseURL, anthropicBaseURL };
ChatEndpoint chatEndpoint(const QString &llmAPI);
inline const QString geminiEndpointCaption = QStringLiteral("Google AI Studio endpoint");

// One row of the "Configured models" card.
struct SummaryRow
{
    QString title;
    QString value;
    QString symbol;
    bool configured = false;

    friend bool operator==(const SummaryRow &, const SummaryRow &) = default;
};
// Chat, Embedding, Reranking, Flow and Context, in that order.
QList<SummaryRow> configuredModels(const AppSettings &settings);

// What the Flow, Context and Trimmer tabs show around their connection.
struct RoleConnectionLook
{
    PillLook status;                        // the provider section's pill
    QString connectionSymbol;               // the connection heading's symbol
    std::optional<PillLook> connectionPill; // the preset's name (Trimmer: none)
    QString modelPlaceholder;
    bool showsBaseURL = true;
    QString baseURLPlaceholder;
    QString apiKeyTitle;
    QString apiKeySlot;
    bool showsWireProtocolPicker = false;

    friend bool operator==(const RoleConnectionLook &, const RoleConnectionLook &) = default;
};
// Flow and Context work against the preset their provider names exactly (no
// "custom" alias); the picker shows only for exactly "openai-compatible".
RoleConnectionLook flowConnection(const AppSettings &settings);
RoleConnectionLook contextConnection(const AppSettings &settings);
// The Trimmer has no preset: fixed texts, the key title by protocol alone.
RoleConnectionLook trimmerConnection(const AppSettings &settings);
// "Configured" while the trimmer's model is set, else "Disabled".
PillLook trimmerStatusPill(const QString &model);
// The Trimmer applies a card itself: provider, protocol and base URL, in that
// order; the model and key stay. An id not in the table changes nothing.
void chooseTrimmerProvider(AppSettings &settings, const QString &id);

// Provider card grid: as many columns of at least 220 as fit, 10 apart.
inline constexpr int gridMinimumColumnWidth = 220;
inline constexpr int gridSpacing = 10;
int gridColumns(int width);

// Number fields take what parses in the locale; anything else (and a value
// that is not finite) leaves the setting alone. No range is enforced here.
std::optional<qint64> parseInteger(const QString &text, const QLocale &locale);
std::optional<double> parseNumber(const QString &text, const QLocale &locale);
QString formatInteger(qint64 value, const QLocale &locale);
QString formatNumber(double value, const QLocale &locale);

// A slider over a number in whole steps of 1 / stepsPerUnit, from the
// position `minimum` to `maximum`. A stored value between steps is shown at
// the nearest step; the slider writes only when the user moves it.
struct SliderScale
{
    int stepsPerUnit;
    int minimum;
    int maximum;
};
int sliderPosition(double value, SliderScale scale);
double sliderValue(int position, SliderScale scale);

// Temperature slider: 0 to 2 in steps of 0.05.
inline constexpr int temperatureStepsPerUnit = 20; // steps of 0.05
inline constexpr int temperatureSteps = 2 * temperatureStepsPerUnit;
inline constexpr SliderScale temperatureScale{temperatureStepsPerUnit, 0, temperatureSteps};
int temperatureSliderPosition(double temperature);
double temperatureForSliderPosition(int position);
// The value beside the slider: two fraction digits in the locale's format.
QString formatTemperature(double temperature, const QLocale &locale);

// Trim threshold slider: 0.1 to 1.0 in steps of 0.05, shown as a whole
// percent in the locale's format ("85%").
inline constexpr SliderScale thresholdScale{20, 2, 20};
QString formatPercent(double fraction, const QLocale &locale);

} // namespace RoleTabRules
