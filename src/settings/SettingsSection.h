#pragma once

#include <QList>
#include <QString>

#include <optional>

// The sections of the settings pane, in the order of the sidebar's settings
// sub-navigation. The raw value (the enumerator's name) is the identity.
enum class SettingsSection {
    chat,
    blockModels,
    flowModel,
    contextModel,
    trimmerModel,
    systemPrompt,
    embedding,
    reranking,
    mcp,
    tunnel,
    advanced,
};

namespace SettingsSections {
// Every section, in declaration order.
const QList<SettingsSection> &all();
// The raw value, which is also the section's id: "chat", "blockModels", ...
QString rawValue(SettingsSection section);
// The section whose raw value equals the text exactly; nothing otherwise.
std::optional<SettingsSection> fromRawValue(const QString &rawValue);
QString title(SettingsSection section);
// The symbol name of the section's icon (looked up through the icon set).
QString icon(SettingsSection section);
// The status strip's note on when the section's changes take effect.
QString note(SettingsSection section);
// The stage the configuration test names for the section; none for the
// sections that have no test.
std::optional<QString> testStage(SettingsSection section);
// Whether the status strip offers "Apply & Restart Backend" for the section
// (Block Models, MCP Tools and Tunnel apply their changes otherwise).
bool offersRestart(SettingsSection section);
} // namespace SettingsSections
