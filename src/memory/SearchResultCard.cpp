/*
 * Turns one search result, a JSON value of uncertain shape, into the texts, pills and flags its
 * card shows. make() reads the score and rerank state first, picks the kind of card, fills the
 * fields of that kind and leaves the others at their defaults. It works on values alone and
 * creates no widgets.
 */
#include "memory/SearchResultCard.h"

#include "client/CNumberFormat.h"
#include "memory/FlowRecords.h"
#include "memory/SearchModel.h"

namespace {

using FlowFields::string;

QString textMember(const JSONValue &value, const QString &key, const QString &fallback = QString())
{
    return string(value, key).value_or(fallback);
}

} // namespace

SearchResultCard::Pill SearchResultCard::rerankedPill()
{
    return {QStringLiteral("Reranked"), Pill::Tint::accent, QStringLiteral("arrow.up.arrow.down")};
}

SearchResultCard::Pill SearchResultCard::passagePill()
{
    return {QStringLiteral("Passage"), Pill::Tint::secondary, QStringLiteral("text.alignleft")};
}

SearchResultCard::Pill SearchResultCard::rerankedPassagePill()
{
    return {QStringLiteral("Reranked passage"), Pill::Tint::accent, QStringLiteral("arrow.up.arrow.down")};
}

SearchResultCard::Pill SearchResultCard::manualPill()
{
    return {QStringLiteral("Manual"), Pill::Tint::orange, QStringLiteral("pencil")};
}

QString SearchResultCard::formatFixed(double value, int decimals)
{
    return CNumberFormat::fixed(value, decimals);
}

QString SearchResultCard::formatScore(double score)
{
    return formatFixed(score, 2);
}

QString SearchResultCard::titleLine(const QString &source, const QString &relation, const QString &target)
{
    // "A", "knows" and "B" give "A  —knows→  B"; with an empty relation the dash and arrow still
    // stand between the names.
    return source + QStringLiteral("  \u2014") + relation + QStringLiteral("\u2192  ") + target;
}

SearchResultCard SearchResultCard::make(const JSONValue &result, const QString &mode)
{
    SearchResultCard card;
    const auto score = result[QStringLiteral("score")];
    // A score of 0.8567 becomes "0.86", and a missing one reads "0.00".
    card.scoreText = formatScore(score ? score->number().value_or(0) : 0);
    const auto rerank = result[QStringLiteral("rerank_score")];
    card.reranked = rerank.has_value();

    // The mode decides before "type" is read, so in the entities mode even a result typed
    // "passage" becomes an entity card.
    if (mode == SearchModel::nodesMode) {
        card.kind = Kind::entity;
        card.name = textMember(result, QStringLiteral("name"), unnamedEntity);
        card.kindTag = textMember(result, QStringLiteral("kind"));
        card.summary = textMember(result, QStringLiteral("summary"));
        if (card.reranked)
            card.leadingPill = rerankedPill();
        return card;
    }
    if (string(result, QStringLiteral("type")) == QStringLiteral("passage")) {
        card.kind = Kind::passage;
        card.leadingPill = card.reranked ? rerankedPassagePill() : passagePill();
        card.text = string(result, QStringLiteral("text")).value_or(result.pretty());
        return card;
    }
    card.kind = Kind::fact;
    if (card.reranked)
        card.leadingPill = rerankedPill();
    card.title = titleLine(textMember(result, QStringLiteral("source"), QStringLiteral("?")),
                           textMember(result, QStringLiteral("relation")),
                           textMember(result, QStringLiteral("target"), QStringLiteral("?")));
    card.fact = textMember(result, QStringLiteral("fact"));
    // Stricter than the pill, which needs only the member's presence: a "rerank_score" of "high"
    // gives the pill but no line, while 0.1234 gives "Reranker score 0.123".
    if (const auto number = rerank ? rerank->number() : std::nullopt)
        card.rerankerLine = QStringLiteral("Reranker score ") + formatFixed(*number, 3);
    const auto manual = result[QStringLiteral("manual")];
    // boolean() yields an optional, so comparing it with true makes false and any non-boolean
    // value alike count as not manual.
    card.manual = manual && manual->boolean() == true;
    card.edgeID = textMember(result, QStringLiteral("id"));
    return card;
}
