#pragma once

#include "runtime/BackendManager.h"
#include "settings/SettingsSection.h"

#include <QColor>
#include <QString>

#include <optional>

struct LLMProviderPreset;

// The tints the settings window gives its pills and marks.
enum class SettingsTint { accent, green, orange, secondary };
QColor settingsTintColor(SettingsTint tint);

// What a status pill shows.
struct PillLook
{
    QString title;
    QString icon;
    SettingsTint tint = SettingsTint::accent;

    friend bool operator==(const PillLook &, const PillLook &) = default;
};

// One option of a picker: what it shows and the setting value it stands for.
struct PickerOption
{
    QString title;
    QString value;
};

// A button of the status strip: its title and whether it can be pressed.
struct StripButtonSpec
{
    QString title;
    bool enabled = true;

    friend bool operator==(const StripButtonSpec &, const StripButtonSpec &) = default;
};

// The rules of the settings window's frame, free of widgets.
namespace SettingsRules {

// Text that is empty once whitespace and line breaks are trimmed.
bool isBlank(const QString &text);

// The header's pill: the chat role's provider while a chat model is set,
// "Chat model required" in orange while the model is blank.
PillLook chatModelPill(const QString &llmModel, const LLMProviderPreset &activeProvider);

// The strip's backend pill: green only while the backend runs, "Restart
// required" in every other state, starting included.
PillLook backendPill(BackendManager::Phase phase);

// "Test configuration" ("Testing…" while a test runs) on the sections that
// have a test stage; it needs a backend client and no running test.
std::optional<StripButtonSpec> testButton(SettingsSection section, bool hasClient, bool testing);
// "Apply & Restart Backend" on the sections that offer it; a restart cannot
// start while the backend is being installed.
std::optional<StripButtonSpec> applyButton(SettingsSection section, BackendManager::Phase phase);

inline const QString testTitle = QStringLiteral("Test configuration");
inline const QString testingTitle = QStringLiteral("Testing…");
inline const QString applyTitle = QStringLiteral("Apply & Restart Backend");

} // namespace SettingsRules
