#pragma once

#include "community/CommunityRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class CommunityStore;

// What a moderation card shows of an upload, as plain texts.
namespace CommunityModerationFaces {
// `reviewStatus` with "_" as spaces, upper-cased; "PENDING" without one.
QString badge(const CommunityUpload &upload);
// The original file name, else the slug, else the id.
QString fileLine(const CommunityUpload &upload);
// The licence, or "No license".
QString license(const CommunityUpload &upload);
// The size in the file-size style; none without a size.
std::optional<QString> size(const CommunityUpload &upload);
// The checksum's first 12 characters and "…"; none without a checksum.
std::optional<QString> checksum(const CommunityUpload &upload);
// "3 validated files · 15 JSONL records"; none for an absent or empty list.
std::optional<QString> validatedFiles(const CommunityUpload &upload);
} // namespace CommunityModerationFaces

// The review queue's cards without a window: the store's queue and, keyed by
// upload id, each card's state (note editor, note, chosen action, a running
// decision and its failure). A card's state outlives reloads of the queue for
// as long as the service lists its upload, and goes when the upload leaves.
// Decisions go to CommunityStore::decideReview; a failure stays on its card
// (the hub's catalog error and banner are left alone), and while a card's
// decision runs its buttons are off, so a double click decides once.
class CommunityReviewQueueModel final : public QObject
{
    Q_OBJECT

public:
    static inline const QString approveAction = QStringLiteral("approve");
    static inline const QString requestChangesAction = QStringLiteral("request_changes");
    static inline const QString rejectAction = QStringLiteral("reject");
    static constexpr int minimumNote = 5;

    struct CardState
    {
        bool showDecisionNotes = false;
        QString notes;
        QString selectedAction = requestChangesAction;
        bool deciding = false;
        std::optional<QString> decisionError;
    };

    explicit CommunityReviewQueueModel(std::shared_ptr<CommunityStore> store, QObject *parent = nullptr);

    // The store's queue, in the service's order.
    const QList<CommunityUpload> &queue() const;
    // Why the last reload failed; the queue above is then the one last listed.
    const std::optional<QString> &loadError() const;
    // A card's state (the initial one for an id without a card).
    CardState state(const QString &uploadID) const;

    // "Approve & publish": decides at once, with no note.
    void approve(const QString &uploadID);
    // "Request changes" and "Reject" open the note editor for that action.
    void openEditor(const QString &uploadID, const QString &action);
    void setNotes(const QString &uploadID, const QString &notes);
    // The trimmed note has five characters or more and no decision runs.
    bool canConfirm(const QString &uploadID) const;
    // Sends the open editor's action with the note untrimmed; the editor stays open.
    void confirm(const QString &uploadID);
    // Closes the editor and empties the note.
    void cancel(const QString &uploadID);
    // "Refresh queue": probes moderator access, which reloads the queue.
    void refreshQueue();

    // "Confirm rejection" for "reject", "Request changes" otherwise.
    static QString confirmText(const QString &action);

signals:
    // The queue was replaced (cards come and go), or its load failed.
    void queueChanged();
    // One card's state changed.
    void cardChanged(const QString &uploadID);

private:
    void decide(const QString &uploadID, const QString &action, const QString &notes);
    static QCoro::Task<> runDecision(QPointer<CommunityReviewQueueModel> self, std::shared_ptr<CommunityStore> store,
                                     CommunityUpload upload, QString action, QString notes);
    void finishDecision(const QString &uploadID, const std::optional<QString> &error);
    void pruneStates();

    std::shared_ptr<CommunityStore> m_store;
    QHash<QString, CardState> m_states;
};
