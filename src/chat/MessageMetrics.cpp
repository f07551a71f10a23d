#include "chat/MessageMetrics.h"

namespace {
std::optional<double> numberMember(const JSONValue &object, const QString &key)
{
    const auto member = object[key];
    return member ? member->number() : std::nullopt;
}

std::optional<qint64> intMember(const JSONValue &object, const QString &key)
{
    const auto member = object[key];
    return member ? member->toInt() : std::nullopt;
}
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
    metrics.outputTokens = intMember(*json, QStringLiteral("output_tokens")).value_or(0);
    metrics.generationSeconds = numberMember(*json, QStringLiteral("generation_seconds")).value_or(*elapsed);
    const auto estimated = (*json)[QStringLiteral("tokens_per_second_estimated")];
    metrics.rateEstimated = estimated ? estimated->boolean().value_or(false) : false;
    metrics.modelRounds = intMember(*json, QStringLiteral("model_rounds")).value_or(1);
    metrics.contextTokens = intMember(*json, QStringLiteral("context_tokens")).value_or(0);
    metrics.contextLimitTokens = intMember(*json, QStringLiteral("context_limit_tokens")).value_or(0);
    // The rate the backend reports is used only when there is no usable generation time.
    metrics.tokensPerSecond = metrics.generationSeconds > 0
        ? double(metrics.outputTokens) / metrics.generationSeconds
        : *reportedRate;
    return metrics;
}

JSONValue MessageMetrics::json() const
{
    return JSONValue::Object{
        {QStringLiteral("elapsed_seconds"), elapsedSeconds},
        {QStringLiteral("input_tokens"), inputTokens},
        {QStringLiteral("output_tokens"), outputTokens},
        {QStringLiteral("total_tokens"), totalTokens},
        {QStringLiteral("tokens_per_second"), tokensPerSecond},
        {QStringLiteral("generation_seconds"), generationSeconds},
        {QStringLiteral("tokens_per_second_estimated"), rateEstimated},
        {QStringLiteral("model_rounds"), modelRounds},
        {QStringLiteral("context_tokens"), contextTokens},
        {QStringLiteral("context_limit_tokens"), contextLimitTokens},
    };
}
