// Token-usage and status replies: any bytes that decode as JSON read into a
// snapshot and a status report without failing, and narrowing keeps the
// snapshot's invariants (the models list whole, the kept stages of that model).

#include "client/JSONValue.h"
#include "insight/StatusReport.h"
#include "insight/TokenUsageRecords.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = JSONValue::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!value)
        return 0;
    const TokenUsageSnapshot snapshot = TokenUsageSnapshot::fromJSON(*value);
    const TokenUsageSnapshot all = snapshot.filtered(std::nullopt);
    if (all.stages.size() != snapshot.stages.size() || all.models != snapshot.models)
        std::abort();
    for (const QString &model : snapshot.models) {
        const TokenUsageSnapshot one = snapshot.filtered(model);
        for (const TokenUsageStage &stage : one.stages) {
            if (stage.model != model)
                std::abort();
        }
        if (one.promptRate < 0 && one.inputTokens >= 0) {
            std::fprintf(stderr, "negative rate from non-negative tokens\n");
            std::abort();
        }
    }
    StatusReport::llmLine(*value);
    StatusReport::rerankLine(*value);
    StatusReport::embeddingsLine(*value);
    StatusReport::version(*value);
    const QList<StatusReport::Tile> tiles = StatusReport::tiles(*value);
    for (qsizetype i = 1; i < tiles.size(); ++i) {
        if (StatusReport::codePointLess(tiles.at(i).key, tiles.at(i - 1).key))
            std::abort();
    }
    return 0;
}
