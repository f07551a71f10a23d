#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One card of the language-model provider table: what a click fills into a role.
struct LLMProviderPreset
{
    QString id;
    QString name;
    QString subtitle;
    QString protocolName; // "openai", "anthropic" or "gemini"
    QString baseURL;
    QString modelPlaceholder;
    bool requiresKey = false;
    QString icon;

    friend bool operator==(const LLMProviderPreset &, const LLMProviderPreset &) = default;
};

struct EmbeddingProviderPreset
{
    QString id;
    QString name;
    QString subtitle;
    QString mode; // "hash", "local", "openai" or "gemini"
    QString baseURL;
    QString modelPlaceholder;
    bool requiresKey = false;
    QString icon;

    friend bool operator==(const EmbeddingProviderPreset &, const EmbeddingProviderPreset &) = default;
};

struct RerankerProviderPreset
{
    QString id;
    QString name;
    QString subtitle;
    QString mode; // "none", "local" or "http"
    QString baseURL;
    QString modelPlaceholder;
    bool requiresKey = false;
    QString icon;

    friend bool operator==(const RerankerProviderPreset &, const RerankerProviderPreset &) = default;
};

size_t qHash(const LLMProviderPreset &preset, size_t seed = 0);
size_t qHash(const EmbeddingProviderPreset &preset, size_t seed = 0);
size_t qHash(const RerankerProviderPreset &preset, size_t seed = 0);

// The static tables, built once per process, rows in display order. Lookups
// that fall back take row 0.
const QList<LLMProviderPreset> &llmProviderPresets();
const QList<EmbeddingProviderPreset> &embeddingProviderPresets();
const QList<RerankerProviderPreset> &rerankerProviderPresets();

// First row whose id equals `id` exactly (case-sensitive, untrimmed).
std::optional<LLMProviderPreset> findLLMProviderPreset(const QString &id);
std::optional<EmbeddingProviderPreset> findEmbeddingProviderPreset(const QString &id);
std::optional<RerankerProviderPreset> findRerankerProviderPreset(const QString &id);

// One MCP server the backend is told about. The member defaults are the values a
// stored record gets for an absent or null member (except `id`, which then gets a
// fresh random UUID).
struct MCPServerEntry
{
    QUuid id;
    bool enabled = true;
    QString name = QStringLiteral("mcp-server");
    QString command;
    QString transport = QStringLiteral("stdio"); // "stdio" is local; anything else is remote
    QString url;
    QString workingDirectory;

    friend bool operator==(const MCPServerEntry &, const MCPServerEntry &) = default;
};

size_t qHash(const MCPServerEntry &entry, size_t seed = 0);

// The stored form: a compact JSON array of objects with all seven members.
// Decoding fails as a whole on text that is not JSON, a top level that is not
// an array, or a member of the wrong type; absent and null members take the
// defaults above.
std::optional<QList<MCPServerEntry>> decodeMCPServerList(QByteArrayView utf8);
QByteArray encodeMCPServerList(const QList<MCPServerEntry> &entries);

Q_DECLARE_METATYPE(MCPServerEntry)
