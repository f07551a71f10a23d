#pragma once

#include "client/JSONValue.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The records of the token-usage dashboard, read from the backend's
// "/token-usage" reply. Reading never fails: a missing member, or one of
// another JSON kind, takes the field's default, so any reply (null, an
// array, an object of strangers) gives a complete snapshot. Plain values,
// main thread only, never stored.

// Which chats a request covers: the active chat, or every saved chat.
enum class TokenUsageScope { session, allTime };

namespace TokenUsageScopes {
// Both cases, in the order of the scope picker.
QList<TokenUsageScope> all();
QString rawValue(TokenUsageScope scope); // "session", "all_time"
std::optional<TokenUsageScope> fromRawValue(const QString &raw);
} // namespace TokenUsageScopes

// Sums of token and request counts stay at the 64-bit limits instead of wrapping.
qint64 saturatingAdd(qint64 a, qint64 b);

// One row of usage: one stage of text generation with one model.
struct TokenUsageStage
{
    static inline const QString unknownModel = QStringLiteral("Unknown / historical");

    QString id;
    QString title;
    QString model;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 totalTokens = 0;
    qint64 requestCount = 0;
    qint64 reportedUsageRequests = 0;
    qint64 estimatedUsageRequests = 0;
    double promptRate = 0;     // carried, never shown or used
    double generationRate = 0; // carried, never shown or used
    double promptSeconds = 0;
    double generationSeconds = 0;
    bool promptRateEstimated = true;
    bool generationRateEstimated = true;
    bool usageEstimated = false;

    // A stage without a string "id" gets a fresh upper-case UUID on every read.
    static TokenUsageStage fromJSON(const JSONValue &json);
};

// Chat and turn counts of one model.
struct TokenUsageModelSummary
{
    qint64 chatCount = 0;
    qint64 turnCount = 0;
    qint64 trackedTurnCount = 0;
    qint64 legacyTurnCount = 0;

    static TokenUsageModelSummary fromJSON(const JSONValue &json);
    friend bool operator==(const TokenUsageModelSummary &, const TokenUsageModelSummary &) = default;
};

// One reply of "/token-usage", for one scope (and in session scope one chat).
struct TokenUsageSnapshot
{
    qint64 chatCount = 0;
    qint64 turnCount = 0;
    qint64 trackedTurnCount = 0;
    qint64 legacyTurnCount = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 totalTokens = 0;
    double promptRate = 0;
    double generationRate = 0;
    bool promptRateEstimated = true;
    bool generationRateEstimated = true;
    bool usageEstimated = false;
    qint64 reportedUsageRequests = 0;
    qint64 estimatedUsageRequests = 0;
    // Strings of the reply's "models", sorted case-insensitively by the
    // user's locale, stably (names equal but for case keep their order);
    // duplicates kept.
    QStringList models;
    QMap<QString, TokenUsageModelSummary> modelSummaries;
    QList<TokenUsageStage> stages; // in reply order, always

    static TokenUsageSnapshot fromJSON(const JSONValue &json);

    // The snapshot narrowed to one model (none: every stage), its tokens,
    // request counts, rates and flags recomputed from the kept stages; the
    // chat and turn counts are the model's summary (zeros without one), and
    // the models list and summaries are kept whole. Rates are tokens over the
    // kept stages' summed seconds, 0 when those are not positive.
    TokenUsageSnapshot filtered(const std::optional<QString> &model) const;

    // The sum of the stages' request counts (the stage card's header).
    qint64 stageRequestCount() const;
};
