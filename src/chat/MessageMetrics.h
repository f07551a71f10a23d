#pragma once

#include "client/JSONValue.h"

#include <optional>

// The figures the backend reports for one answered turn.
struct MessageMetrics
{
    double elapsedSeconds = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 totalTokens = 0;
    double tokensPerSecond = 0;
    double generationSeconds = 0;
    bool rateEstimated = false;
    qint64 modelRounds = 1;
    qint64 contextTokens = 0;
    qint64 contextLimitTokens = 0;
    // False when the backend left "output_tokens" out: `outputTokens` is then
    // 0, the reported rate stands, and `json` leaves the member out too, so
    // that a saved and reloaded message shows the same rate.
    bool outputTokensReported = true;

    // Nothing unless the value is a non-empty object with a numeric
    // "elapsed_seconds", an integer "total_tokens" and a numeric "tokens_per_second".
    // The rate is output tokens over generation time when both are known and
    // that gives a finite number; otherwise the reported rate.
    static std::optional<MessageMetrics> fromJSON(const std::optional<JSONValue> &json);
    JSONValue json() const;

    friend bool operator==(const MessageMetrics &, const MessageMetrics &) = default;
};
