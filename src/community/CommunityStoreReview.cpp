// Review decisions of CommunityStore.

#include "community/CommunityStore.h"

#include "client/AppError.h"
#include "client/Graphemes.h"
#include "community/CommunityErrors.h"

namespace {

// Built outside the coroutine: g++ 12 cannot compile QStringLiteral inside one.
JSONValue decisionBody(const QString &action, const QString &uploadID, const QString &notes)
{
    JSONValue::Object body{{QStringLiteral("action"), action}, {QStringLiteral("upload_id"), uploadID}};
    // A note typed for an approval is not sent; any other note goes as typed.
    if (action != u"approve")
        body.insert(QStringLiteral("notes"), notes);
    return body;
}

} // namespace

QCoro::Task<> CommunityStore::decideReview(CommunityUpload upload, QString action, QString notes)
{
    // "approve" is compared exactly: "Approve" is another action and needs a note.
    const bool approve = action == u"approve";
    if (!approve && Graphemes::count(notes.trimmed()) < minimumReviewNote)
        throw reviewNoteError();

    QPointer<CommunityStore> self(this);
    const CommunityActionResponse reply =
        co_await invokeLifecycle<CommunityActionResponse>(decisionBody(action, upload.id, notes));
    if (!self)
        std::rethrow_exception(CommunityErrors::cancellation());
    if (!reply.ok)
        throw decisionRefusedError();

    setBannerMessage(decisionMessage(approve));
    co_await probeModeratorAccess();
    if (!self)
        co_return;
    co_await loadCatalog();
}

AppError CommunityStore::reviewNoteError()
{
    return AppError(QStringLiteral("Add a review note of at least five characters."));
}

AppError CommunityStore::decisionRefusedError()
{
    return AppError(QStringLiteral("The community service did not accept the decision."));
}

QString CommunityStore::decisionMessage(bool approved)
{
    return approved ? QStringLiteral("Package approved and published.") : QStringLiteral("Review decision saved.");
}
