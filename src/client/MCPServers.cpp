// The MCP server list: naming, migration, the two JSON renderings and the
// settings model's list operations.
#include "client/MCPServers.h"
#include "client/ObservableProperty.h"

#include "client/AppSettings.h"
#include "client/JSONEscaping.h"
#include "client/JSONValue.h"

#include <QSettings>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace MCPServers {

// Names are compared exactly, so case counts and a stored name is not trimmed first. With "docs"
// and "docs-2" in the list, a request for " docs " tries both and returns "docs-3".
QString uniqueName(const QList<MCPServerEntry> &existing, const QString &requested)
{
    QString base = requested.trimmed();
    if (base.isEmpty())
        base = u"mcp-server"_s;
    QSet<QString> taken;
    for (const MCPServerEntry &entry : existing)
        taken.insert(entry.name);
    QString candidate = base;
    // The loop ends because the list is finite: each step tries a new suffix, and only so many
    // names can be taken.
    for (qint64 n = 2; taken.contains(candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

// Works on its own copy, so loadMCPServers() can compare the result with the list it passed in and
// see whether anything was rewritten.
QList<MCPServerEntry> rewriteRetiredFetchServers(QList<MCPServerEntry> entries)
{
    for (MCPServerEntry &entry : entries) {
        // The name must match whole, the command only in part, so "uvx mcp-server-fetch --flag"
        // counts too. Case is ignored in both. A rewritten entry meets neither test, so a second
        // pass leaves it alone.
        const bool retired = entry.name.trimmed().toLower() == "webfetch"_L1
                             || entry.command.trimmed().toLower().contains("mcp-server-fetch"_L1);
        if (!retired)
            continue;
        entry.name = u"parallel-search"_s;
        entry.command.clear();
        entry.transport = u"streamable-http"_s;
        entry.url = webSearchEndpoint;
        entry.workingDirectory.clear();
    }
    return entries;
}

// Quotes and tabs are ordinary characters here: run "a b" gives three parts, the last two each
// keeping one quote.
QStringList splitCommand(const QString &trimmedCommand)
{
    return trimmedCommand.split(u' ', Qt::SkipEmptyParts);
}

namespace {

// Gives nothing for an entry that could not be used: one with a blank name, a stdio entry without
// a command, or another transport without a URL. Every transport other than exactly "stdio" is
// treated as remote. The command stays one string here, whereas clientJSON() splits it into
// program and arguments.
std::optional<JSONValue::Object> runtimeEntry(const MCPServerEntry &entry)
{
    const QString name = entry.name.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    JSONValue::Object object{
        {u"name"_s, name},
        {u"transport"_s, entry.transport},
        {u"enabled"_s, entry.enabled},
    };
    if (entry.transport == "stdio"_L1) {
        const QString command = entry.command.trimmed();
        if (command.isEmpty())
            return std::nullopt;
        object.insert(u"command"_s, command);
        const QString cwd = entry.workingDirectory.trimmed();
        if (!cwd.isEmpty())
            object.insert(u"cwd"_s, cwd);
    } else {
        const QString url = entry.url.trimmed();
        if (url.isEmpty())
            return std::nullopt;
        object.insert(u"url"_s, url);
    }
    return object;
}

} // namespace

QString runtimeJSON(const QList<MCPServerEntry> &entries)
{
    JSONValue::Array array;
    for (const MCPServerEntry &entry : entries) {
        if (!entry.enabled)
            continue;
        if (std::optional<JSONValue::Object> object = runtimeEntry(entry))
            array.append(JSONValue(*object));
    }
    // Skipped entries leave no gap in the array, and an encoding failure below ends in the same
    // "[]", so the caller gets a JSON array in either case.
    if (array.isEmpty())
        return u"[]"_s;
    try {
        return QString::fromUtf8(escapeJSONForwardSlashes(JSONValue(array).compact()));
    } catch (const JSONEncodingError &) {
        return u"[]"_s;
    }
}

QString clientJSON(const QList<MCPServerEntry> &entries)
{
    // Keyed by trimmed name, since this format has no name field inside a server. The transport is
    // not written out either: it shows only in whether a server has "command" or "url".
    JSONValue::Object servers;
    for (const MCPServerEntry &entry : entries) {
        const QString name = entry.name.trimmed();
        if (!entry.enabled || name.isEmpty())
            continue;
        JSONValue::Object server;
        if (entry.transport == "stdio"_L1) {
            const QString command = entry.command.trimmed();
            if (command.isEmpty())
                continue;
            const QStringList parts = splitCommand(command);
            JSONValue::Array args;
            for (qsizetype i = 1; i < parts.size(); ++i)
                args.append(JSONValue(parts.at(i)));
            // The trimmed command is not empty, so it has at least one part and first() is valid.
            // "npx -y pkg" becomes command "npx" with args "-y" and "pkg"; a lone program gets an
            // empty args array.
            server.insert(u"command"_s, parts.first());
            server.insert(u"args"_s, args);
            const QString cwd = entry.workingDirectory.trimmed();
            if (!cwd.isEmpty())
                server.insert(u"cwd"_s, cwd);
        } else {
            const QString url = entry.url.trimmed();
            if (url.isEmpty())
                continue;
            server.insert(u"url"_s, url);
        }
        servers.insert(name, server); // a later entry of the same name wins
    }
    const QString pretty = JSONValue(JSONValue::Object{{u"mcpServers"_s, servers}}).pretty();
    // An empty rendering is replaced by a valid document without servers, so the result can still
    // be parsed.
    if (pretty.isEmpty())
        return u"{\n  \"mcpServers\": {}\n}"_s;
    return QString::fromUtf8(escapeJSONForwardSlashes(pretty.toUtf8()));
}

} // namespace MCPServers

// ---- The settings model's list ----

void AppSettings::loadMCPServers()
{
    // A stored list that decodes is final, even when it is empty; a user who removed every server
    // does not get the legacy ones back. The legacy settings are consulted only when nothing is
    // stored or the stored value cannot be read.
    const QVariant stored = storedValue(mcpServersDefaultsKey);
    if (stored.isValid()) {
        std::optional<QList<MCPServerEntry>> decoded;
        if (stored.typeId() == QMetaType::QString) {
            // The explicit encoder reports text that has no valid UTF-8 form, such as a stray low
            // surrogate. Such text is then treated as unreadable instead of being decoded with
            // replacement characters in it.
            QStringEncoder toUtf8(QStringEncoder::Utf8);
            const QByteArray bytes = toUtf8(stored.toString());
            if (!toUtf8.hasError())
                decoded = decodeMCPServerList(bytes);
        }
        if (decoded) {
            m_mcpServers = MCPServers::rewriteRetiredFetchServers(*decoded);
            // Writes only when the rewrite changed something, so an ordinary load leaves the
            // settings untouched.
            if (m_mcpServers != *decoded)
                persistMCPServers();
            return;
        }
        // Not lost: the first write that replaces it keeps a copy first.
        m_unreadableMCPServers = stored;
    }

    // Builds an enabled entry from the older single-server settings, with a new id on each call.
    // Nothing is written in this branch: the entries live in memory until persistMCPServers() next
    // runs.
    const auto legacyEntry = [](const QString &name, const QString &command, const QString &transport,
                                const QString &url) {
        MCPServerEntry entry;
        entry.id = QUuid::createUuid();
        entry.enabled = true;
        entry.name = name;
        entry.command = command;
        entry.transport = transport;
        entry.url = url;
        return entry;
    };
    if (legacyMcpWebFetchEnabled())
        m_mcpServers.append(
            legacyEntry(u"parallel-search"_s, QString(), u"streamable-http"_s, MCPServers::webSearchEndpoint));
    if (legacyMcpDesktopCommanderEnabled())
        m_mcpServers.append(legacyEntry(legacyMcpDesktopCommanderName(), legacyMcpDesktopCommanderCommand(),
                                        u"stdio"_s, QString()));
    if (legacyMcpEnabled() && !legacyMcpName().trimmed().isEmpty())
        m_mcpServers.append(legacyEntry(legacyMcpName(), legacyMcpCommand(), legacyMcpTransport(), legacyMcpURL()));
}

// Replaces the list in memory and signals only a real change. Unlike adding and removing, it does
// not call persistMCPServers() itself.
void AppSettings::setMcpServers(const QList<MCPServerEntry> &servers)
{
    assignProperty(this, m_mcpServers, servers, &AppSettings::mcpServersChanged);
}

void AppSettings::addMCPServer(const QString &name, const QString &command, const QString &transport,
                               const QString &url)
{
    MCPServerEntry entry;
    entry.id = QUuid::createUuid();
    entry.enabled = true;
    // The name is settled before the entry joins the list, otherwise it would clash with itself.
    // Command and URL are kept as given; the renderings trim them later.
    entry.name = MCPServers::uniqueName(m_mcpServers, name);
    entry.command = command;
    entry.transport = transport;
    entry.url = url;
    m_mcpServers.append(entry);
    // The signal goes out before the write, so a directly connected slot sees the new list in
    // memory while the settings still hold the old one.
    emit mcpServersChanged();
    persistMCPServers();
}

void AppSettings::removeMCPServer(const QUuid &id)
{
    // An unknown id removes nothing and sends no signal, though the list is still written.
    const qsizetype removed =
        m_mcpServers.removeIf([&id](const MCPServerEntry &entry) { return entry.id == id; });
    if (removed > 0)
        emit mcpServersChanged();
    persistMCPServers();
}

void AppSettings::persistMCPServers()
{
    // Encoding comes first, so a list that cannot be encoded leaves both the stored value and the
    // pending unreadable one as they were.
    QByteArray encoded;
    try {
        encoded = encodeMCPServerList(m_mcpServers);
    } catch (const JSONEncodingError &) {
        return;
    }
    const QString text = QString::fromUtf8(encoded);
    // The copy must be made before the main key is overwritten, as that key holds the original.
    // Clearing the member afterwards keeps later writes from repeating the backup.
    if (m_unreadableMCPServers) {
        writeValue(mcpServersUnreadableBackupKey, *m_unreadableMCPServers);
        m_unreadableMCPServers.reset();
    }
    writeValue(mcpServersDefaultsKey, text);
}

QString AppSettings::mcpRuntimeJSON() const
{
    return MCPServers::runtimeJSON(m_mcpServers);
}

QString AppSettings::mcpJSON() const
{
    return MCPServers::clientJSON(m_mcpServers);
}
