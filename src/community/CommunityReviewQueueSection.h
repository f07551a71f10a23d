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
// for review, or "Queue is clear". Showing it loads nothing; the store's
// queue is what was last loaded. A card is kept for as long as its upload is
// listed, so a reload leaves an open note editor as it was.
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
    // The cards in the queue's order.
    QList<CommunityModerationCard *> cards() const;
    CommunityModerationCard *card(const QString &uploadID) const { return m_cards.value(uploadID); }

    // Parts, for tests.
    AppButton *refreshButton() const { return m_refresh; }
    QScrollArea *scrollArea() const { return m_scroll; }
    EmptyStateCard *emptyState() const { return m_empty; }

private:
    void rebuild();

    CommunityReviewQueueModel *m_model = nullptr;
    AppButton *m_refresh = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QHash<QString, CommunityModerationCard *> m_cards;
};
