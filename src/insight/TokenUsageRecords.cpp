/*
 * Turns a JSON usage reply into plain records and narrows a finished snapshot to one model. The
 * small typed readers give a default or no value where a member is missing or of the wrong kind,
 * and the fromJSON functions are built on them; the snapshot's calls the other two for each model
 * summary and stage. Filtering works from the records alone: it adds the kept stages up again
 * instead of returning to the JSON.
 */
#include "insight/TokenUsageRecords.h"

#include <QCollator>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace TokenUsageScopes {

QList<TokenUsageScope> all()
{
    return {TokenUsageScope::session, TokenUsageScope::allTime};
}

// Any scope other than allTime is written as "session".
QString rawValue(TokenUsageScope scope)
{
    return scope == TokenUsageScope::allTime ? QStringLiteral("all_time") : QStringLiteral("session");
}

// Compares against rawValue for each scope, so the two directions cannot disagree. The match is
// exact: "Session" or an empty string gives no scope.
std::optional<TokenUsageScope> fromRawValue(const QString &raw)
{
    for (TokenUsageScope scope : all()) {
        if (rawValue(scope) == raw)
            return scope;
    }
    return std::nullopt;
}

} // namespace TokenUsageScopes

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Two numbers overflow only when both have the same sign, so the sign of b alone picks the
    // limit: the maximum plus 1 stays at the maximum, the minimum plus -1 at the minimum.
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

namespace {

std::optional<JSONValue> member(const JSONValue &json, const char *key)
{
    return json[QLatin1String(key)];
}

// The fallback covers both a missing member and one that toInt cannot turn into an integer.
qint64 integer(const JSONValue &json, const char *key, qint64 fallback = 0)
{
    const auto value = member(json, key);
    const auto number = value ? value->toInt() : std::nullopt;
    return number.value_or(fallback);
}

// Keeps "absent" apart from a real 0, so a caller can compute a replacement only when no number
// was sent.
std::optional<qint64> optionalInteger(const JSONValue &json, const char *key)
{
    const auto value = member(json, key);
    return value ? value->toInt() : std::nullopt;
}

double real(const JSONValue &json, const char *key)
{
    const auto value = member(json, key);
    const auto number = value ? value->number() : std::nullopt;
    return number.value_or(0.0);
}

std::optional<bool> optionalFlag(const JSONValue &json, const char *key)
{
    const auto value = member(json, key);
    return value ? value->boolean() : std::nullopt;
}

std::optional<QString> text(const JSONValue &json, const char *key)
{
    const auto value = member(json, key);
    return value ? value->string() : std::nullopt;
}

} // namespace

TokenUsageStage TokenUsageStage::fromJSON(const JSONValue &json)
{
    TokenUsageStage stage;
    const std::optional<QString> id = text(json, "id");
    stage.id = id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Needs the id set above, since a stage without a title shows its id, which may be the
    // generated one.
    stage.title = text(json, "title").value_or(stage.id);
    stage.model = text(json, "model").value_or(unknownModel);
    stage.inputTokens = integer(json, "input_tokens");
    stage.outputTokens = integer(json, "output_tokens");
    // A total in the reply wins even if it differs from the sum. Without one, 120 input and 30
    // output tokens give 150, so both counts must be read first.
    stage.totalTokens = optionalInteger(json, "total_tokens")
                            .value_or(saturatingAdd(stage.inputTokens, stage.outputTokens));
    stage.requestCount = integer(json, "request_count");
    stage.reportedUsageRequests = integer(json, "reported_usage_requests");
    stage.estimatedUsageRequests = integer(json, "estimated_usage_requests");
    stage.promptRate = real(json, "prompt_processing_tokens_per_second");
    stage.generationRate = real(json, "generation_tokens_per_second");
    stage.promptSeconds = real(json, "prompt_processing_seconds");
    stage.generationSeconds = real(json, "generation_seconds");
    // A rate counts as estimated unless the reply says otherwise.
    stage.promptRateEstimated = optionalFlag(json, "prompt_rate_estimated").value_or(true);
    stage.generationRateEstimated = optionalFlag(json, "generation_rate_estimated").value_or(true);
    // Without an explicit flag, one estimated request is enough to mark the usage as estimated, so
    // this must follow the reading of estimatedUsageRequests. An explicit false wins over any
    // count.
    stage.usageEstimated = optionalFlag(json, "usage_estimated").value_or(stage.estimatedUsageRequests > 0);
    return stage;
}

TokenUsageModelSummary TokenUsageModelSummary::fromJSON(const JSONValue &json)
{
    // Members of a value that is not an object read as absent: four zeros.
    TokenUsageModelSummary summary;
    summary.chatCount = integer(json, "chat_count");
    summary.turnCount = integer(json, "turn_count");
    summary.trackedTurnCount = integer(json, "tracked_turn_count");
    summary.legacyTurnCount = integer(json, "legacy_turn_count");
    return summary;
}

TokenUsageSnapshot TokenUsageSnapshot::fromJSON(const JSONValue &json)
{
    TokenUsageSnapshot snapshot;
    snapshot.chatCount = integer(json, "chat_count");
    snapshot.turnCount = integer(json, "turn_count");
    snapshot.trackedTurnCount = integer(json, "tracked_turn_count");
    snapshot.legacyTurnCount = integer(json, "legacy_turn_count");
    snapshot.inputTokens = integer(json, "input_tokens");
    snapshot.outputTokens = integer(json, "output_tokens");
    snapshot.totalTokens = optionalInteger(json, "total_tokens")
                               .value_or(saturatingAdd(snapshot.inputTokens, snapshot.outputTokens));
    snapshot.promptRate = real(json, "prompt_processing_tokens_per_second");
    snapshot.generationRate = real(json, "generation_tokens_per_second");
    snapshot.promptRateEstimated = optionalFlag(json, "prompt_rate_estimated").value_or(true);
    snapshot.generationRateEstimated = optionalFlag(json, "generation_rate_estimated").value_or(true);
    // Unlike in a stage, a missing flag here means false and is not derived from the estimated
    // request count.
    snapshot.usageEstimated = optionalFlag(json, "usage_estimated").value_or(false);
    snapshot.reportedUsageRequests = integer(json, "reported_usage_requests");
    snapshot.estimatedUsageRequests = integer(json, "estimated_usage_requests");

    // The type is checked before array() is dereferenced; any other kind leaves the list empty.
    if (const auto models = member(json, "models"); models && models->type() == JSONValue::Type::Array) {
        const JSONValue::Array elements = *models->array();
        for (const JSONValue &element : elements) {
            // Elements that are not strings are skipped.
            if (const auto name = element.string())
                snapshot.models.append(*name);
        }
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(snapshot.models.begin(), snapshot.models.end(),
                         [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    }

    if (const auto summaries = member(json, "model_summaries");
        summaries && summaries->type() == JSONValue::Type::Object) {
        const JSONValue::Object map = *summaries->object();
        // A summary that is not an object still gets an entry under its name, with zero counts.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            snapshot.modelSummaries.insert(it.key(), TokenUsageModelSummary::fromJSON(it.value()));
    }

    if (const auto stages = member(json, "stages"); stages && stages->type() == JSONValue::Type::Array) {
        const JSONValue::Array elements = *stages->array();
        // No element is dropped: one that is not an object becomes a stage with a generated id,
        // the unknown model and zero counts.
        for (const JSONValue &element : elements)
            snapshot.stages.append(TokenUsageStage::fromJSON(element));
    }
    return snapshot;
}

// With a model that matches no stage, the sums and rates are 0, both rate flags are true and
// usageEstimated is false.
TokenUsageSnapshot TokenUsageSnapshot::filtered(const std::optional<QString> &model) const
{
    TokenUsageSnapshot result;
    for (const TokenUsageStage &stage : stages) {
        // The model name must match exactly, including case. An empty string is a filter like any
        // other; only an absent value keeps every stage.
        if (!model || stage.model == *model)
            result.stages.append(stage);
    }

    double promptSeconds = 0;
    double generationSeconds = 0;
    bool anyPromptEstimated = false;
    bool anyGenerationEstimated = false;
    for (const TokenUsageStage &stage : std::as_const(result.stages)) {
        result.inputTokens = saturatingAdd(result.inputTokens, stage.inputTokens);
        result.outputTokens = saturatingAdd(result.outputTokens, stage.outputTokens);
        result.totalTokens = saturatingAdd(result.totalTokens, stage.totalTokens);
        result.reportedUsageRequests = saturatingAdd(result.reportedUsageRequests, stage.reportedUsageRequests);
        result.estimatedUsageRequests = saturatingAdd(result.estimatedUsageRequests, stage.estimatedUsageRequests);
        promptSeconds += stage.promptSeconds;
        generationSeconds += stage.generationSeconds;
        anyPromptEstimated = anyPromptEstimated || stage.promptRateEstimated;
        anyGenerationEstimated = anyGenerationEstimated || stage.generationRateEstimated;
    }
    // Dividing summed tokens by summed seconds weights each stage by its duration. Stages of 100
    // tokens in 1 s and 100 tokens in 4 s give 200 / 5 = 40 per second, not the 62.5 that
    // averaging their rates would give.
    result.promptRate = promptSeconds > 0 ? double(result.inputTokens) / promptSeconds : 0.0;
    result.generationRate = generationSeconds > 0 ? double(result.outputTokens) / generationSeconds : 0.0;
    // One estimated stage marks the combined rate as estimated, and so does having no stages,
    // which matches the default of a fresh snapshot.
    result.promptRateEstimated = result.stages.isEmpty() || anyPromptEstimated;
    result.generationRateEstimated = result.stages.isEmpty() || anyGenerationEstimated;
    result.usageEstimated = result.estimatedUsageRequests > 0;

    // Stages carry no chat or turn counts, so these cannot be summed and come from the snapshot
    // itself or from the model's summary.
    if (!model) {
        result.chatCount = chatCount;
        result.turnCount = turnCount;
        result.trackedTurnCount = trackedTurnCount;
        result.legacyTurnCount = legacyTurnCount;
    } else {
        // QMap::value returns a default summary for an unknown name and does not insert one.
        const TokenUsageModelSummary summary = modelSummaries.value(*model);
        result.chatCount = summary.chatCount;
        result.turnCount = summary.turnCount;
        result.trackedTurnCount = summary.trackedTurnCount;
        result.legacyTurnCount = summary.legacyTurnCount;
    }
    // The names stay complete but the stages do not: to switch to another model, filter the full
    // snapshot again, not this result.
    result.models = models;
    result.modelSummaries = modelSummaries;
    return result;
}

// Adds requestCount, a field of its own, not the reported and estimated counts.
qint64 TokenUsageSnapshot::stageRequestCount() const
{
    qint64 sum = 0;
    for (const TokenUsageStage &stage : stages)
        sum = saturatingAdd(sum, stage.requestCount);
    return sum;
}
