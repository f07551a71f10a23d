/*
 * Converts the backend's figures for one turn between JSON and MessageMetrics. Reading insists on
 * three members, fills the others with defaults, then settles the rate once the output count and
 * generation time are known. Writing uses the same member names, so a saved record goes back
 * through the same reader and its defaults.
 */
#include "chat/MessageMetrics.h"

#include "chat/JSONMembers.h"

#include <cmath>

namespace {
constexpr auto numberMember = JSONMembers::number;
constexpr auto intMember = JSONMembers::integer;
} // namespace

std::optional<MessageMetrics> MessageMetrics::fromJSON(const std::optional<JSONValue> &json)
{
    if (!json)
        return std::nullopt;
    const auto object = json->object();
    if (!object || object->isEmpty())
        return std::nullopt;
    const auto elapsed = numberMember(*json, QStringLiteral("elapsed_seconds"));
    const auto total = intMember(*json, QStringLiteral("total_tokens"));
    const auto reportedRate = numberMember(*json, QStringLiteral("tokens_per_second"));
    if (!elapsed || !total || !reportedRate)
        return std::nullopt;

    MessageMetrics metrics;
    metrics.elapsedSeconds = *elapsed;
    metrics.totalTokens = *total;
    metrics.inputTokens = intMember(*json, QStringLiteral("input_tokens")).value_or(0);
    const auto output = intMember(*json, QStringLiteral("output_tokens"));
    metrics.outputTokens = output.value_or(0);
    // After value_or(0) a missing count looks like a reported 0; this flag keeps the two apart for
    // `json`.
    metrics.outputTokensReported = output.has_value();
    // Without a generation time the whole elapsed time stands in, so a rate can still be computed:
    // 120 output tokens over 4 elapsed seconds give 30 per second.
    metrics.generationSeconds = numberMember(*json, QStringLiteral("generation_seconds")).value_or(*elapsed);
    metrics.rateEstimated = JSONMembers::boolean(*json, QStringLiteral("tokens_per_second_estimated")).value_or(false);
    metrics.modelRounds = intMember(*json, QStringLiteral("model_rounds")).value_or(1);
    metrics.contextTokens = intMember(*json, QStringLiteral("context_tokens")).value_or(0);
    metrics.contextLimitTokens = intMember(*json, QStringLiteral("context_limit_tokens")).value_or(0);

    // The reported rate stands unless there is something to compute it from.
    // A tiny generation time can make the quotient infinite, which no JSON
    // could hold when the message is saved: that counts as no computed rate.
    metrics.tokensPerSecond = *reportedRate;
    // Tests that the member was present, not that the count is above 0: a reported 0 gives a rate
    // of 0, while a missing count must not overwrite the reported rate with one.
    if (output && metrics.generationSeconds > 0) {
        const double computed = double(metrics.outputTokens) / metrics.generationSeconds;
        if (std::isfinite(computed))
            metrics.tokensPerSecond = computed;
    }
    return metrics;
}

JSONValue MessageMetrics::json() const
{
    JSONValue::Object object{
        {QStringLiteral("elapsed_seconds"), elapsedSeconds},
        {QStringLiteral("input_tokens"), inputTokens},
        {QStringLiteral("total_tokens"), totalTokens},
        {QStringLiteral("tokens_per_second"), tokensPerSecond},
        {QStringLiteral("generation_seconds"), generationSeconds},
        {QStringLiteral("tokens_per_second_estimated"), rateEstimated},
        {QStringLiteral("model_rounds"), modelRounds},
        {QStringLiteral("context_tokens"), contextTokens},
        {QStringLiteral("context_limit_tokens"), contextLimitTokens},
    };
    // Writing the 0 of a missing count would make the next read take it as reported and compute a
    // rate of 0.
    if (outputTokensReported)
        object.insert(QStringLiteral("output_tokens"), outputTokens);
    return object;
}
