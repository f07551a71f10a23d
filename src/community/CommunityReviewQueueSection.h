#pragma once

#include <QHash>
#include <QWidget>

#include <memory>

class AppButton;
class CommunityModerationCard;
class CommunityReviewQueueModel;
class CommunityStore;
class EmptyStateCard;
class QScrollArea;
class QVBoxLayout;

// The moderators' section of the hub, shown in place of the catalog: a
// header with "Refresh queue", then one moderation card per upload waiting
// for review, or "Queue is clear" when the service listed none. Showing it
// loads nothing; the store's queue is what was last loaded, and a failed
// reload leaves it (the hub shows the failure). The column is lazy: each upload has a slot
// of an estimated height, and a slot builds its card when it comes near the
// visible part. A card is kept for as long as its upload is listed, so a
// reload leaves an open note editor as it was.
class CommunityReviewQueueSection final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString heading = QStringLiteral("Pending moderation");
    static inline const QString caption =
        QStringLiteral("Only validated uploads with rights attestation appear here.");
    static inline const QString emptyTitle = QStringLiteral("Queue is clear");
    static inline const QString emptyMessage = QStringLiteral("There are no uploads awaiting review.");

    explicit CommunityReviewQueueSection(std::shared_ptr<CommunityStore> store, QWidget *parent = nullptr);

    CommunityReviewQueueModel *model() const { return m_model; }
    // The cards built so far, in the queue's order.
    QList<CommunityModerationCard *> cards() const;
    // The card of an upload, when it has been built.
    CommunityModerationCard *card(const QString &uploadID) const;
    // The number of uploads the column holds a slot for.
    int slotCount() const { return int(m_slots.size()); }

    // A slot's height before its card is built.
    static constexpr int estimatedCardHeight = 170;
    // Cards are built this far beyond the visible part.
    static constexpr int buildMargin = 400;

    // Parts, for tests.
    AppButton *refreshButton() const { return m_refresh; }
    QScrollArea *scrollArea() const { return m_scroll; }
    EmptyStateCard *emptyState() const { return m_empty; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class CardSlot;
    void rebuild();
    void scheduleBuild();
    void buildVisible();

    CommunityReviewQueueModel *m_model = nullptr;
    AppButton *m_refresh = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QHash<QString, CardSlot *> m_slots;
    bool m_buildScheduled = false;
};
