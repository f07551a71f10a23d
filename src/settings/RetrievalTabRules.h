#pragma once

#include "client/SettingsRecords.h"
#include "settings/SettingsRules.h"

#include <QList>
#include <QString>

#include <optional>

class AppSettings;

// The rules of the Embedding and Reranking tabs, free of widgets.
namespace RetrievalTabRules {

// Which connection fields the Embedding tab shows, by the current preset's mode.
enum class EmbeddingConnection { local, remote, hash };

struct EmbeddingLook
{
    EmbeddingProviderPreset preset; // the current preset
    EmbeddingConnection connection = EmbeddingConnection::hash;
    PillLook connectionPill;
    QString modelPlaceholder;
    bool showsBaseURL = false;
    QString apiKeyTitle;
    QString apiKeySlot; // follows embedMode, not the preset
    QString remoteCaption;

    friend bool operator==(const EmbeddingLook &, const EmbeddingLook &) = default;
};
// The current preset is the row embedProvider names, else the first (hash) row.
EmbeddingLook embeddingLook(const AppSettings &settings);

// Which fields the Reranking tab's model card shows, by the current preset's mode.
enum class RerankConnection { none, local, http };

struct RerankingLook
{
    RerankerProviderPreset preset; // the current preset
    RerankConnection connection = RerankConnection::none;
    PillLook connectionPill;
    QString modelPlaceholder;
    QString apiKeyTitle;

    friend bool operator==(const RerankingLook &, const RerankingLook &) = default;
};
// The current preset is the row rerankProvider names, else the first ("none") row.
RerankingLook rerankingLook(const AppSettings &settings);

// The reranker's devices, in picker order.
const QList<PickerOption> &rerankDevices();

// The candidates stepper: 8 to 100 in steps of 4. The next value in a
// direction (+1 up, -1 down), or nothing at the bound.
inline constexpr qint64 candidatesMinimum = 8;
inline constexpr qint64 candidatesMaximum = 100;
inline constexpr qint64 candidatesStep = 4;
std::optional<qint64> steppedCandidates(qint64 value, int direction);

} // namespace RetrievalTabRules
