/*
 * Turns a parsed report into the strings and tiles to display. The row functions look members up
 * through small helpers that return an optional, a flag or 0, and each row then picks its own
 * fallback wording. The functions keep no state between calls, so they can be called in any order.
 * Tiles get a readable title but stay identified and sorted by their original key.
 */
#include "insight/StatusReport.h"

#include <algorithm>

namespace StatusReport {

namespace {

// An empty object counts as absent here, so {} leads callers to the same fallback as a member that
// is not an object.
bool isNonEmptyObject(const std::optional<JSONValue> &value)
{
    return value && value->type() == JSONValue::Type::Object && *value != JSONValue(JSONValue::Object());
}

std::optional<QString> stringMember(const std::optional<JSONValue> &object, const QString &key)
{
    if (!object)
        return std::nullopt;
    const auto value = (*object)[key];
    return value ? value->string() : std::nullopt;
}

bool isTrue(const std::optional<JSONValue> &object, const QString &key)
{
    const auto value = object ? (*object)[key] : std::nullopt;
    return value && value->boolean() == true;
}

// Not the negation of isTrue: for a missing member both return false. Callers pick the one whose
// "no" fits what a silent backend should read as.
bool isFalse(const std::optional<JSONValue> &object, const QString &key)
{
    const auto value = object ? (*object)[key] : std::nullopt;
    return value && value->boolean() == false;
}

// Callers cannot tell a missing number from a real 0.
qint64 integerMember(const std::optional<JSONValue> &object, const QString &key)
{
    const auto value = object ? (*object)[key] : std::nullopt;
    const auto number = value ? value->toInt() : std::nullopt;
    return number.value_or(0);
}

} // namespace

QString capitalised(const QString &text)
{
    QString result;
    // Only a first guess at the size: upper-casing can lengthen a text, as "ß" becomes "SS".
    result.reserve(text.size());
    bool wordStart = true;
    qsizetype i = 0;
    while (i < text.size()) {
        // One code point at a time, so that a letter outside the basic plane stays whole.
        const qsizetype length = (text.at(i).isHighSurrogate() && i + 1 < text.size()
                                  && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QString character = text.mid(i, length);
        const bool space = length == 1 && text.at(i).isSpace();
        if (space)
            result += character;
        else
            result += wordStart ? character.toUpper() : character.toLower();
        // Only white space starts a new word. "gpt-4 MINI" becomes "Gpt-4 Mini", and "3d model"
        // becomes "3d Model", because the digit has already used up the word start.
        wordStart = space;
        i += length;
    }
    return result;
}

// An empty string is still a string and is returned as it is; the question mark stands only for a
// missing member or one of another kind.
QString plainValue(const JSONValue &report, const QString &key)
{
    const auto value = report[key];
    const auto text = value ? value->string() : std::nullopt;
    return text.value_or(QStringLiteral("?"));
}

QString version(const JSONValue &report)
{
    return plainValue(report, QStringLiteral("version"));
}

QString database(const JSONValue &report)
{
    return plainValue(report, QStringLiteral("database"));
}

QString extraction(const JSONValue &report)
{
    return plainValue(report, QStringLiteral("extraction_mode"));
}

QString dataFolder(const JSONValue &report)
{
    return plainValue(report, QStringLiteral("data_dir"));
}

QString embeddingsLine(const JSONValue &report)
{
    auto embedding = report[QStringLiteral("embedding")];
    // A value that is not an object is dropped, so both lookups below fall back together and the
    // line reads "? · dim 0".
    if (embedding && embedding->type() != JSONValue::Type::Object)
        embedding.reset();
    const QString model = stringMember(embedding, QStringLiteral("model")).value_or(QStringLiteral("?"));
    return model + QStringLiteral(" · dim ") + QString::number(integerMember(embedding, QStringLiteral("dim")));
}

// The checks run from the most basic to the most detailed, and the first that fails decides the
// text. Without a usable model name nothing else is looked at, so a server that is reachable but
// has no model still reads "none configured".
QString llmLine(const JSONValue &report)
{
    const auto llm = report[QStringLiteral("llm")];
    if (!isNonEmptyObject(report) || !isNonEmptyObject(llm))
        return QStringLiteral("none configured");
    const auto model = stringMember(llm, QStringLiteral("model"));
    if (!model || model->isEmpty())
        return QStringLiteral("none configured");
    // Reachability has to be stated: a missing flag reads as not reachable.
    if (!isTrue(llm, QStringLiteral("reachable")))
        return *model + QStringLiteral(": not reachable");
    const auto provider = stringMember(llm, QStringLiteral("provider"));
    const QString providerName = provider ? capitalised(*provider) : QStringLiteral("Model provider");
    // Here a missing flag gives the benefit of the doubt: only an explicit false adds the remark
    // that the model is not listed.
    if (isFalse(llm, QStringLiteral("model_listed")))
        return providerName + QStringLiteral(" · ") + *model + QStringLiteral(": reachable, but model not listed by server");
    return providerName + QStringLiteral(" · ") + *model + QStringLiteral(": reachable");
}

// An absent "reranking" member means the backend said nothing, while {} or one without "enabled":
// true means off. With only {"enabled": true} the line is "provider · configured · 0 candidates".
QString rerankLine(const JSONValue &report)
{
    if (!isNonEmptyObject(report))
        return QStringLiteral("not reported");
    const auto reranking = report[QStringLiteral("reranking")];
    if (!reranking)
        return QStringLiteral("not reported");
    if (!isNonEmptyObject(reranking) || !isTrue(reranking, QStringLiteral("enabled")))
        return QStringLiteral("off");
    const auto provider = stringMember(reranking, QStringLiteral("provider"));
    const QString providerName = provider ? capitalised(*provider) : QStringLiteral("provider");
    const QString model = stringMember(reranking, QStringLiteral("model")).value_or(QStringLiteral("configured"));
    return providerName + QStringLiteral(" · ") + model + QStringLiteral(" · ")
           + QString::number(integerMember(reranking, QStringLiteral("candidates"))) + QStringLiteral(" candidates");
}

// The two orders differ for characters outside the basic plane. U+1F600 starts with the unit D83D,
// so by units it would come before U+FF5E, but by code point it comes after it.
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QList<Tile> tiles(const JSONValue &report)
{
    const auto counts = report[QStringLiteral("counts")];
    if (!counts || counts->type() != JSONValue::Type::Object)
        return {};
    QList<Tile> list;
    // The type was tested above, so the object is there to be dereferenced.
    const JSONValue::Object map = *counts->object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QString title = it.key();
        title.replace(QLatin1Char('_'), QLatin1Char(' '));
        // A count that cannot be read as an integer still gets a tile, showing 0, so the number of
        // tiles equals the number of members.
        list.append({it.key(), capitalised(title), it.value().toInt().value_or(0)});
    }
    // Sorted by the raw key and not by the title, so changing how titles are written does not move
    // a tile.
    std::stable_sort(list.begin(), list.end(),
                     [](const Tile &a, const Tile &b) { return codePointLess(a.key, b.key); });
    return list;
}

QString countText(qint64 count)
{
    return QString::number(count);
}

} // namespace StatusReport
