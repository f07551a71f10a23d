/*
 * Maps settings and backend state to the colours, pills and buttons of the settings window,
 * without keeping any state. For the strip buttons an empty optional means the section has no such
 * button, while a disabled spec means it is shown but cannot be pressed.
 */
#include "settings/SettingsRules.h"

#include "client/SettingsRecords.h"
#include "ui/AppTheme.h"

QColor settingsTintColor(SettingsTint tint)
{
    switch (tint) {
    case SettingsTint::accent:
        return AppTheme::accent();
    case SettingsTint::green:
        return AppTheme::systemGreen();
    case SettingsTint::orange:
        return AppTheme::systemOrange();
    case SettingsTint::secondary:
        return AppTheme::secondaryText();
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled tint.
    return AppTheme::accent();
}

namespace SettingsRules {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

PillLook chatModelPill(const QString &llmModel, const LLMProviderPreset &activeProvider)
{
    // A model of spaces alone counts as missing, and the provider is then not named.
    if (isBlank(llmModel))
        return {QStringLiteral("Chat model required"), QStringLiteral("exclamationmark.triangle"), SettingsTint::orange};
    return {activeProvider.name, activeProvider.icon, SettingsTint::accent};
}

PillLook backendPill(BackendManager::Phase phase)
{
    if (phase == BackendManager::Phase::Running)
        return {QStringLiteral("Backend running"), QStringLiteral("circle.fill"), SettingsTint::green};
    return {QStringLiteral("Restart required"), QStringLiteral("circle.fill"), SettingsTint::orange};
}

std::optional<StripButtonSpec> testButton(SettingsSection section, bool hasClient, bool testing)
{
    if (!SettingsSections::testStage(section))
        return std::nullopt;
    // While a test runs the title changes and the button is disabled, even with a client present.
    return StripButtonSpec{testing ? testingTitle : testTitle, hasClient && !testing};
}

std::optional<StripButtonSpec> applyButton(SettingsSection section, BackendManager::Phase phase)
{
    if (!SettingsSections::offersRestart(section))
        return std::nullopt;
    // Stays enabled in every phase but Installing, so a stopped backend can be started from here
    // too.
    return StripButtonSpec{applyTitle, phase != BackendManager::Phase::Installing};
}

} // namespace SettingsRules
