/*
 * Serves three constant tables of provider presets and turns the list of MCP server entries into
 * JSON and back. The preset types differ in one member name only, so a pair of templates does the
 * hashing and the lookup by id for all three. The tables are handed out by reference, while the
 * find functions return copies of a row. Decoding goes from the text to the root array and then
 * element by element through decodeEntry(), and the first bad element discards the whole list.
 * Encoding writes the same seven keys that decoding looks up, so the two have to change together.
 */
#include "client/SettingsRecords.h"

#include "client/JSONValue.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// The member called protocolName in one preset type and mode in the other two comes in as `kind`,
// because the template cannot name it. All eight members are hashed, the same ones the defaulted
// operator== compares, so equal presets get equal hashes.
template <typename Preset>
size_t hashPreset(const Preset &p, const QString &kind, size_t seed)
{
    return qHashMulti(seed, p.id, p.name, p.subtitle, kind, p.baseURL, p.modelPlaceholder, p.requiresKey, p.icon);
}

// Scans from the top, so ids have to be unique within a table for a later row to be reachable. The
// row is returned as a copy, and an unknown id gives nullopt; falling back to another row is left
// to the caller.
template <typename Preset>
std::optional<Preset> findPreset(const QList<Preset> &table, const QString &id)
{
    for (const Preset &row : table) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

} // namespace

size_t qHash(const LLMProviderPreset &preset, size_t seed) { return hashPreset(preset, preset.protocolName, seed); }
size_t qHash(const EmbeddingProviderPreset &preset, size_t seed) { return hashPreset(preset, preset.mode, seed); }
size_t qHash(const RerankerProviderPreset &preset, size_t seed) { return hashPreset(preset, preset.mode, seed); }

const QList<LLMProviderPreset> &llmProviderPresets()
{
    // Built by the first call and kept until the process ends, so the reference stays valid. The
    // values are matched to the struct's members by position: id, name, subtitle, protocolName,
    // baseURL, modelPlaceholder, requiresKey, icon. Two swapped strings would still compile. The
    // id and the protocol are separate things: "ollama" is a row of its own but has the protocol
    // "openai" with a base URL on port 11434.
    static const QList<LLMProviderPreset> table = {
        {u"openai"_s, u"OpenAI"_s, u"Cloud API"_s, u"openai"_s, u"https://api.openai.com/v1"_s,
         u"OpenAI model ID"_s, true, u"sparkles"_s},
        {u"anthropic"_s, u"Anthropic"_s, u"Claude API"_s, u"anthropic"_s, u"https://api.anthropic.com"_s,
         u"Claude model ID"_s, true, u"bubble.left.and.bubble.right"_s},
        {u"gemini"_s, u"Google Gemini"_s, u"Google AI Studio"_s, u"gemini"_s,
         u"https://generativelanguage.googleapis.com/v1beta/openai"_s, u"Gemini model ID"_s, true, u"sparkles"_s},
        {u"openrouter"_s, u"OpenRouter"_s, u"Multi-model gateway"_s, u"openai"_s, u"https://openrouter.ai/api/v1"_s,
         u"provider/model"_s, true, u"arrow.triangle.branch"_s},
        {u"ollama"_s, u"Ollama"_s, u"Local model runner"_s, u"openai"_s, u"http://127.0.0.1:11434/v1"_s,
         u"Ollama model name"_s, false, u"cube"_s},
        {u"lmstudio"_s, u"LM Studio"_s, u"Local / LAN models"_s, u"openai"_s, u"http://127.0.0.1:1234/v1"_s,
         u"Loaded LM Studio model"_s, false, u"rectangle.3.group"_s},
        {u"omlx"_s, u"oMLX"_s, u"Local Apple Silicon"_s, u"openai"_s, u"http://127.0.0.1:8000/v1"_s,
         u"Your local oMLX model"_s, false, u"cpu"_s},
        {u"openai-compatible"_s, u"OpenAI Compatible"_s, u"Custom OpenAI-compatible endpoint"_s, u"openai"_s,
         u"http://127.0.0.1:8000/v1"_s, u"Model ID"_s, false, u"slider.horizontal.3"_s},
    };
    return table;
}

const QList<EmbeddingProviderPreset> &embeddingProviderPresets()
{
    // The fourth value is the mode here. "hash" and "local" carry no base URL. An id has a meaning
    // only together with its table: "custom" has the mode "openai" here and "http" in the reranker
    // table.
    static const QList<EmbeddingProviderPreset> table = {
        {u"hash"_s, u"Built-in Hash"_s, u"No model or network"_s, u"hash"_s, QString(), u"hash"_s, false,
         u"number"_s},
        {u"local"_s, u"Sentence Transformers"_s, u"Run locally on this computer"_s, u"local"_s, QString(),
         u"sentence-transformers/all-MiniLM-L6-v2"_s, false, u"desktopcomputer"_s},
        {u"openai"_s, u"OpenAI"_s, u"Cloud embeddings"_s, u"openai"_s, u"https://api.openai.com/v1"_s,
         u"text-embedding-3-small"_s, true, u"sparkles"_s},
        {u"gemini"_s, u"Google Gemini"_s, u"Google AI Studio embeddings"_s, u"gemini"_s,
         u"https://generativelanguage.googleapis.com/v1beta/openai"_s, u"gemini-embedding-001"_s, true,
         u"sparkles"_s},
        {u"lmstudio"_s, u"LM Studio"_s, u"Local / LAN embeddings"_s, u"openai"_s, u"http://127.0.0.1:1234/v1"_s,
         u"Loaded embedding model"_s, false, u"rectangle.3.group"_s},
        {u"ollama"_s, u"Ollama"_s, u"Local embedding models"_s, u"openai"_s, u"http://127.0.0.1:11434/v1"_s,
         u"nomic-embed-text"_s, false, u"cube"_s},
        {u"omlx"_s, u"oMLX"_s, u"Local Apple Silicon"_s, u"openai"_s, u"http://127.0.0.1:8000/v1"_s,
         u"Your local embedding model"_s, false, u"cpu"_s},
        {u"custom"_s, u"Custom"_s, u"OpenAI-compatible embeddings"_s, u"openai"_s, u"http://127.0.0.1:8000/v1"_s,
         u"Embedding model ID"_s, false, u"slider.horizontal.3"_s},
    };
    return table;
}

const QList<RerankerProviderPreset> &rerankerProviderPresets()
{
    // "none" stands first, so a lookup that falls back to row 0 ends with reranking off; a row
    // inserted above it would change that.
    static const QList<RerankerProviderPreset> table = {
        {u"none"_s, u"Off"_s, u"Use vector similarity only"_s, u"none"_s, QString(), u"No reranker"_s, false,
         u"bolt.slash"_s},
        {u"local"_s, u"Sentence Transformers"_s, u"Local CrossEncoder reranking"_s, u"local"_s, QString(),
         u"cross-encoder/ms-marco-MiniLM-L-6-v2"_s, false, u"desktopcomputer"_s},
        {u"custom"_s, u"Custom"_s, u"Standard /rerank endpoint"_s, u"http"_s, u"http://127.0.0.1:8000"_s,
         u"Reranking model ID"_s, false, u"slider.horizontal.3"_s},
    };
    return table;
}

std::optional<LLMProviderPreset> findLLMProviderPreset(const QString &id)
{
    return findPreset(llmProviderPresets(), id);
}

std::optional<EmbeddingProviderPreset> findEmbeddingProviderPreset(const QString &id)
{
    return findPreset(embeddingProviderPresets(), id);
}

std::optional<RerankerProviderPreset> findRerankerProviderPreset(const QString &id)
{
    return findPreset(rerankerProviderPresets(), id);
}

// ---- MCP server entries ----

size_t qHash(const MCPServerEntry &e, size_t seed)
{
    // Covers the same seven members as operator==, including the id, so two entries that differ
    // only in their id count as different.
    return qHashMulti(seed, e.id, e.enabled, e.name, e.command, e.transport, e.url, e.workingDirectory);
}

namespace {

// An absent or null member keeps the default; a present member of another
// type fails the whole record.
bool readStringMember(const JSONValue::Object &object, const QString &key, QString &out)
{
    const auto it = object.constFind(key);
    // Returning true without touching `out` is what keeps the default that the entry was
    // constructed with.
    if (it == object.constEnd() || it->isNull())
        return true;
    const std::optional<QString> s = it->string();
    if (!s)
        return false;
    // An empty string is still a string and replaces the default: {"name": ""} gives an empty
    // name, not "mcp-server".
    out = *s;
    return true;
}

// Looks up the known keys only, so extra members in a record are ignored and are gone once the
// list is encoded again.
std::optional<MCPServerEntry> decodeEntry(const JSONValue &value)
{
    const std::optional<JSONValue::Object> object = value.object();
    if (!object)
        return std::nullopt;
    MCPServerEntry entry;

    // Set first and overwritten below when the record brings an id. A record without one gets a
    // different id each time it is decoded, until the list has been written back.
    entry.id = QUuid::createUuid();
    if (const auto it = object->constFind(u"id"_s); it != object->constEnd() && !it->isNull()) {
        const std::optional<QString> s = it->string();
        if (!s)
            return std::nullopt;
        // Only the hyphenated 36-character form (either case) names a UUID.
        const QUuid id = QUuid::fromString(*s);
        // fromString() also takes forms such as the one in braces, so the parsed value is turned
        // back into text and compared with the input. A braced id has 38 characters and fails;
        // text that does not parse gives a null UUID, whose text does not match it.
        if (s->size() != 36 || id.toString(QUuid::WithoutBraces).compare(*s, Qt::CaseInsensitive) != 0)
            return std::nullopt;
        entry.id = id;
    }

    if (const auto it = object->constFind(u"enabled"_s); it != object->constEnd() && !it->isNull()) {
        const std::optional<bool> b = it->boolean();
        if (!b)
            return std::nullopt;
        entry.enabled = *b;
    }
    // Stops at the first member of a wrong type. The entry may be half filled by then, but it is
    // dropped with the return.
    if (!readStringMember(*object, u"name"_s, entry.name) || !readStringMember(*object, u"command"_s, entry.command)
        || !readStringMember(*object, u"transport"_s, entry.transport)
        || !readStringMember(*object, u"url"_s, entry.url)
        || !readStringMember(*object, u"workingDirectory"_s, entry.workingDirectory))
        return std::nullopt;
    return entry;
}

} // namespace

// An empty array decodes to an empty list, which is not the same as nullopt: the caller can tell
// "no servers" from "unreadable". Order and duplicate ids are kept as stored.
std::optional<QList<MCPServerEntry>> decodeMCPServerList(QByteArrayView utf8)
{
    const std::optional<JSONValue> root = JSONValue::decode(utf8);
    if (!root)
        return std::nullopt;
    const std::optional<JSONValue::Array> array = root->array();
    if (!array)
        return std::nullopt;
    QList<MCPServerEntry> entries;
    entries.reserve(array->size());
    for (const JSONValue &element : *array) {
        // One bad element fails everything: an array of a valid object and the number 5 gives
        // nullopt, not a list of one.
        std::optional<MCPServerEntry> entry = decodeEntry(element);
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}

QByteArray encodeMCPServerList(const QList<MCPServerEntry> &entries)
{
    JSONValue::Array array;
    array.reserve(entries.size());
    for (const MCPServerEntry &e : entries) {
        // A key spelled differently from the one decodeEntry() reads would not fail there; it
        // would count as absent and quietly bring back the default. The id is written in upper
        // case without braces, 36 characters, which the decoder accepts because it compares
        // without regard to case.
        array.append(JSONValue::Object{
            {u"id"_s, e.id.toString(QUuid::WithoutBraces).toUpper()},
            {u"enabled"_s, e.enabled},
            {u"name"_s, e.name},
            {u"command"_s, e.command},
            {u"transport"_s, e.transport},
            {u"url"_s, e.url},
            {u"workingDirectory"_s, e.workingDirectory},
        });
    }
    return JSONValue(array).compact();
}
