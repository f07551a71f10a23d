#pragma once

#include "client/JSONValue.h"

#include <QList>
#include <QString>

// How the Status screen reads the backend's "/status" report: each row's
// text with its fallback, and the memory tiles. A member of another JSON kind
// than expected reads as missing; nothing here fails.
namespace StatusReport {

// Each word (split at white space) with its first letter upper-case and the
// rest lower-case: "block links" → "Block Links", "OLLAMA" → "Ollama".
QString capitalised(const QString &text);

// The string member `key` of the report, or "?".
QString plainValue(const JSONValue &report, const QString &key);
QString version(const JSONValue &report);     // "version"
QString database(const JSONValue &report);    // "database"
QString extraction(const JSONValue &report);  // "extraction_mode"
QString dataFolder(const JSONValue &report);  // "data_dir"

// "<model or ?> · dim <dim as an integer, 0 when missing>".
QString embeddingsLine(const JSONValue &report);
// The "LLM" row: "none configured", "<model>: not reachable", or the
// provider, the model and whether the server lists it.
QString llmLine(const JSONValue &report);
// The "Reranking" row: "not reported", "off", or provider, model and candidates.
QString rerankLine(const JSONValue &report);

struct Tile
{
    QString key;   // the member name, its identity
    QString title; // "_" as spaces, capitalised
    qint64 count = 0;
    friend bool operator==(const Tile &, const Tile &) = default;
};
// One tile per member of "counts", ordered by name comparing code points.
QList<Tile> tiles(const JSONValue &report);
// A tile's number: a plain decimal integer, no grouping.
QString countText(qint64 count);

// Whether `a` sorts before `b` comparing Unicode code points (not UTF-16 units).
bool codePointLess(const QString &a, const QString &b);

} // namespace StatusReport
