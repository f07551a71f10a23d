#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <optional>

// What the card of one memory search result shows, read from the result the
// way the Search screen draws it: an entity card in the entities mode, a
// passage card for a "type" of "passage", otherwise a fact card. Members of
// another JSON type than expected count as missing; an element that is not an
// object has no members, so it gets every fallback.
struct SearchResultCard
{
    enum class Kind { entity, passage, fact };

    // A capsule label; the screen maps the tint to its colour.
    struct Pill
    {
        enum class Tint { accent, secondary, orange };
        QString title;
        Tint tint;
        QString icon;
        friend bool operator==(const Pill &, const Pill &) = default;
    };
    static Pill rerankedPill();
    static Pill passagePill();
    static Pill rerankedPassagePill();
    static Pill manualPill();

    Kind kind = Kind::fact;
    QString scoreText;     // "score" (0 when not a number) as "%.2f"
    bool reranked = false; // "rerank_score" present, whatever its value
    // The first pill of the card's title row: reranked (entity and fact), or
    // passage / reranked passage (passage cards).
    std::optional<Pill> leadingPill;

    // Entity cards.
    QString name;    // "name", or "Unnamed entity"
    QString kindTag; // "kind"; shown when not empty
    QString summary; // "summary"; shown when not empty

    // Passage cards: "text", or the whole result as pretty JSON when it has none.
    QString text;

    // Fact cards.
    QString title;                       // "source  —relation→  target"
    QString fact;                        // "fact"
    std::optional<QString> rerankerLine; // when "rerank_score" is a number
    bool manual = false;                 // "manual" is true
    QString edgeID;                      // "id"; shown when not empty

    static SearchResultCard make(const JSONValue &result, const QString &mode);

    // "%.2f" in the C locale.
    static QString formatScore(double score);
    // printf's "%.<decimals>f" in the C locale.
    static QString formatFixed(double value, int decimals);
    // source, "  —", relation, "→  ", target.
    static QString titleLine(const QString &source, const QString &relation, const QString &target);

    static inline const QString unnamedEntity = QStringLiteral("Unnamed entity");
};
