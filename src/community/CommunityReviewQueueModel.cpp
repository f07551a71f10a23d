/*
 * Formats the texts of moderation cards and runs the decisions made on them. Card state sits in a
 * hash keyed by upload id, apart from the store's queue, and is pruned when the queue changes and
 * when a decision ends. Both ways to decide, at once or through the note editor, meet in decide(),
 * which marks the card as busy and starts a coroutine; its outcome comes back through
 * finishDecision(). The coroutines hold the store themselves, so work under way does not depend on
 * the model staying alive.
 */
#include "community/CommunityReviewQueueModel.h"

#include "client/ErrorDescription.h"
#include "client/Graphemes.h"
#include "community/CommunityByteCount.h"
#include "community/CommunityStore.h"

#include <QSet>

namespace CommunityModerationFaces {

QString badge(const CommunityUpload &upload)
{
    if (!upload.reviewStatus)
        return QStringLiteral("PENDING");
    // A copy, because replace() edits in place: "changes_requested" becomes "CHANGES REQUESTED". A
    // status that is present but empty gives an empty badge, not "PENDING".
    QString text = *upload.reviewStatus;
    return text.replace(u'_', u' ').toUpper();
}

QString fileLine(const CommunityUpload &upload)
{
    if (upload.originalFileName)
        return *upload.originalFileName;
    if (upload.slug)
        return *upload.slug;
    return upload.id;
}

QString license(const CommunityUpload &upload)
{
    return upload.license.value_or(QStringLiteral("No license"));
}

std::optional<QString> size(const CommunityUpload &upload)
{
    if (!upload.sizeBytes)
        return std::nullopt;
    return CommunityByteCount::fileStyle(*upload.sizeBytes);
}

std::optional<QString> checksum(const CommunityUpload &upload)
{
    if (!upload.sha256)
        return std::nullopt;
    // The ellipsis is added whatever the length, so a shorter checksum also ends in one.
    return Graphemes::prefix(*upload.sha256, 12) + QStringLiteral("\u2026");
}

std::optional<QString> validatedFiles(const CommunityUpload &upload)
{
    if (!upload.discoveredFiles || upload.discoveredFiles->isEmpty())
        return std::nullopt;
    qint64 records = 0;
    // A file without a record count adds nothing but is still counted as a file: counts of 10,
    // none and 5 give 3 files and 15 records.
    for (const CommunityFileSummary &file : *upload.discoveredFiles)
        records += file.records.value_or(0);
    return QString::number(upload.discoveredFiles->size()) + QStringLiteral(" validated files \u00b7 ") +
           QString::number(records) + QStringLiteral(" JSONL records");
}

} // namespace CommunityModerationFaces

namespace {

// Takes the store by value: the coroutine frame then owns a reference and keeps the store alive
// until the probe ends, since refreshQueue() drops the returned task.
QCoro::Task<> probe(std::shared_ptr<CommunityStore> store)
{
    co_await store->probeModeratorAccess();
}

} // namespace

CommunityReviewQueueModel::CommunityReviewQueueModel(std::shared_ptr<CommunityStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
    // Pruning comes first, so listeners of queueChanged() never read the state of a card that has
    // just left. A failed load only signals and keeps every state.
    connect(m_store.get(), &CommunityStore::moderationQueueChanged, this, [this] {
        pruneStates();
        emit queueChanged();
    });
    connect(m_store.get(), &CommunityStore::moderationQueueErrorChanged, this,
            &CommunityReviewQueueModel::queueChanged);
}

const QList<CommunityUpload> &CommunityReviewQueueModel::queue() const
{
    return m_store->moderationQueue();
}

const std::optional<QString> &CommunityReviewQueueModel::loadError() const
{
    return m_store->moderationQueueError();
}

CommunityReviewQueueModel::CardState CommunityReviewQueueModel::state(const QString &uploadID) const
{
    // value() yields a default state without inserting one, so asking about an id does not create
    // an entry.
    return m_states.value(uploadID);
}

void CommunityReviewQueueModel::pruneStates()
{
    QSet<QString> listed;
    for (const CommunityUpload &upload : queue())
        listed.insert(upload.id);
    for (auto it = m_states.begin(); it != m_states.end();) {
        // A running decision keeps its card's state until it ends.
        if (!listed.contains(it.key()) && !it->deciding)
            it = m_states.erase(it);
        else
            ++it;
    }
}

void CommunityReviewQueueModel::approve(const QString &uploadID)
{
    decide(uploadID, approveAction, QString());
}

void CommunityReviewQueueModel::openEditor(const QString &uploadID, const QString &action)
{
    // Creates the state on first use. The note is not cleared, so switching from one action to the
    // other keeps what was typed.
    CardState &card = m_states[uploadID];
    card.selectedAction = action;
    card.showDecisionNotes = true;
    emit cardChanged(uploadID);
}

void CommunityReviewQueueModel::setNotes(const QString &uploadID, const QString &notes)
{
    CardState &card = m_states[uploadID];
    // Unchanged text emits nothing, so a listener that writes the same note back cannot start a
    // loop.
    if (card.notes == notes)
        return;
    card.notes = notes;
    emit cardChanged(uploadID);
}

bool CommunityReviewQueueModel::canConfirm(const QString &uploadID) const
{
    // The note is trimmed only for counting: "  ok  " counts as 2 and is refused, "fixed" counts
    // as 5 and passes.
    const CardState card = state(uploadID);
    return !card.deciding && Graphemes::count(card.notes.trimmed()) >= minimumNote;
}

void CommunityReviewQueueModel::confirm(const QString &uploadID)
{
    if (!canConfirm(uploadID))
        return;
    // A copy, not a reference into m_states: decide() receives its strings by reference and
    // touches the hash while using them.
    const CardState card = state(uploadID);
    decide(uploadID, card.selectedAction, card.notes);
}

void CommunityReviewQueueModel::cancel(const QString &uploadID)
{
    CardState &card = m_states[uploadID];
    card.showDecisionNotes = false;
    card.notes.clear();
    emit cardChanged(uploadID);
}

void CommunityReviewQueueModel::refreshQueue()
{
    probe(m_store);
}

QString CommunityReviewQueueModel::confirmText(const QString &action)
{
    return action == rejectAction ? QStringLiteral("Confirm rejection") : QStringLiteral("Request changes");
}

void CommunityReviewQueueModel::decide(const QString &uploadID, const QString &action, const QString &notes)
{
    const CommunityUpload *upload = nullptr;
    for (const CommunityUpload &listed : queue()) {
        if (listed.id == uploadID) {
            upload = &listed;
            break;
        }
    }
    CardState &card = m_states[uploadID];
    // approve() does not pass through canConfirm(), so this check is what stops a second decision
    // on the same card.
    if (!upload || card.deciding)
        return;
    // Must be set before the coroutine starts: it runs at once up to its first suspension and may
    // even finish inside this call, and setting the flag afterwards would leave the card busy for
    // good.
    card.deciding = true;
    card.decisionError.reset();
    emit cardChanged(uploadID);
    // The upload is copied into the coroutine, because the pointer leads into the store's queue,
    // which may be replaced while the decision runs.
    runDecision(QPointer<CommunityReviewQueueModel>(this), m_store, *upload, action, notes);
}

QCoro::Task<> CommunityReviewQueueModel::runDecision(QPointer<CommunityReviewQueueModel> self,
                                                     std::shared_ptr<CommunityStore> store, CommunityUpload upload,
                                                     QString action, QString notes)
{
    std::optional<QString> error;
    try {
        co_await store->decideReview(upload, action, notes);
    } catch (...) {
        // Every exception becomes text here; decide() drops the task, so nobody would receive one
        // thrown further.
        error = describeError(std::current_exception());
    }
    // Null once the model has been destroyed during the wait; the outcome is then discarded.
    if (self)
        self->finishDecision(upload.id, error);
}

void CommunityReviewQueueModel::finishDecision(const QString &uploadID, const std::optional<QString> &error)
{
    auto it = m_states.find(uploadID);
    if (it == m_states.end())
        return;
    // Cleared before pruning, which spares running decisions: if the upload left the queue
    // meanwhile, its state goes now. The iterator may be invalid after that, so the signal uses
    // the id.
    it->deciding = false;
    it->decisionError = error;
    pruneStates();
    emit cardChanged(uploadID);
}
