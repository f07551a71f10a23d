/*
 * Answers fixed questions about a settings section. The raw value, title and icon come from one
 * constexpr table indexed by the enumerator's number, and a compile-time check keeps rows and
 * numbers in step. The rules that group sections, such as the strip's note, the test stage and the
 * restart offer, are switches or comparisons with a fallback for the sections they don't name.
 */
#include "settings/SettingsSection.h"

#include <array>

namespace {

struct SectionInfo {
    SettingsSection section;
    const char *rawValue;
    const char *title;
    const char *icon;
};

// One row per section, in declaration order.
constexpr std::array<SectionInfo, 11> sectionTable{{
    {SettingsSection::chat, "chat", "Chat Model", "cpu"},
    {SettingsSection::blockModels, "blockModels", "Block Models", "square.stack.3d.up"},
    {SettingsSection::flowModel, "flowModel", "Flow Model", "arrow.triangle.branch"},
    {SettingsSection::contextModel, "contextModel", "Context Model", "text.bubble"},
    {SettingsSection::trimmerModel, "trimmerModel", "Trimmer Model", "scissors"},
    {SettingsSection::systemPrompt, "systemPrompt", "System Prompt", "text.alignleft"},
    {SettingsSection::embedding, "embedding", "Embedding Model", "point.3.connected.trianglepath.dotted"},
    {SettingsSection::reranking, "reranking", "Reranking Model", "arrow.up.arrow.down.circle"},
    {SettingsSection::mcp, "mcp", "MCP Tools", "puzzlepiece.extension"},
    {SettingsSection::tunnel, "tunnel", "Tunnel", "network"},
    {SettingsSection::advanced, "advanced", "Advanced", "gearshape.2"},
}};

// Compares each row's enumerator with its position. With the mcp and tunnel rows swapped, for
// example, row 8 would hold enumerator 9 and the build would stop.
constexpr bool tableFollowsDeclarationOrder()
{
    for (size_t i = 0; i < sectionTable.size(); ++i) {
        if (static_cast<size_t>(sectionTable[i].section) != i)
            return false;
    }
    return true;
}
static_assert(tableFollowsDeclarationOrder());

const SectionInfo &info(SettingsSection section)
{
    // The index is not checked, so the section must be a declared enumerator; reranking, for
    // instance, reads row 7.
    return sectionTable[static_cast<size_t>(section)];
}

} // namespace

namespace SettingsSections {

const QList<SettingsSection> &all()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<SettingsSection> sections = [] {
        QList<SettingsSection> list;
        for (const auto &row : sectionTable)
            list.append(row.section);
        return list;
    }();
    return sections;
}

QString rawValue(SettingsSection section)
{
    return QString::fromLatin1(info(section).rawValue);
}

std::optional<SettingsSection> fromRawValue(const QString &rawValue)
{
    for (const auto &row : sectionTable) {
        // The comparison is case-sensitive: "chat" finds the first row, while "Chat" and empty
        // text match none.
        if (rawValue == QLatin1String(row.rawValue))
            return row.section;
    }
    return std::nullopt;
}

QString title(SettingsSection section)
{
    return QString::fromLatin1(info(section).title);
}

QString icon(SettingsSection section)
{
    return QString::fromLatin1(info(section).icon);
}

QString note(SettingsSection section)
{
    switch (section) {
    case SettingsSection::tunnel:
        return QStringLiteral("Tunnel changes apply when started.");
    case SettingsSection::mcp:
        return QStringLiteral("MCP changes apply live.");
    case SettingsSection::blockModels:
        return QStringLiteral("Block profiles apply to the next run.");
    default:
        return QStringLiteral("Provider changes apply after restart.");
    }
}

std::optional<QString> testStage(SettingsSection section)
{
    switch (section) {
    case SettingsSection::chat:
        return QStringLiteral("chat");
    case SettingsSection::flowModel:
        return QStringLiteral("flow");
    case SettingsSection::contextModel:
        return QStringLiteral("context");
    case SettingsSection::trimmerModel:
        return QStringLiteral("trimmer");
    case SettingsSection::embedding:
        return QStringLiteral("embedding");
    // Without a stage, SettingsView::runConfigurationTest returns before it starts anything.
    default:
        return std::nullopt;
    }
}

bool offersRestart(SettingsSection section)
{
    // These are the three sections that note() gives a text of their own; the rest get its restart
    // note, so the two lists must change together.
    return section != SettingsSection::blockModels && section != SettingsSection::mcp
        && section != SettingsSection::tunnel;
}

} // namespace SettingsSections
