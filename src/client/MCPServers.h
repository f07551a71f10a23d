#pragma once

#include "client/SettingsRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// Pure helpers behind the MCP server list of the settings model.
namespace MCPServers {

// Where the retired fetch server's users are sent: the remote web-search service.
inline const QString webSearchEndpoint = QStringLiteral("https://search-mcp.parallel.ai/mcp");
// How the Desktop Commander server is started: an npm package at its latest tag.
inline const QString desktopCommanderCommand = QStringLiteral("npx -y @wonderwhy-er/desktop-commander@latest");

// The name an added server gets: the trimmed name (or "mcp-server"), then
// name-2, name-3, ... until no entry carries it exactly.
QString uniqueName(const QList<MCPServerEntry> &existing, const QString &requested);

// Replaces entries that run the retired fetch server with the remote
// web-search server, keeping their id and enabled flag.
QList<MCPServerEntry> rewriteRetiredFetchServers(QList<MCPServerEntry> entries);

// The program and its arguments: split at U+0020 only, empty parts dropped.
QStringList splitCommand(const QString &trimmedCommand);

// The list the backend receives, compact JSON with "/" written as "\/";
// "[]" when no enabled entry is usable.
QString runtimeJSON(const QList<MCPServerEntry> &entries);

// The client-style configuration ({"mcpServers": {name: server}}), pretty JSON
// with "/" written as "\/".
QString clientJSON(const QList<MCPServerEntry> &entries);

} // namespace MCPServers
