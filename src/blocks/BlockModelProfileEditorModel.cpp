/*
 * Holds the draft, the message and the working flag behind the profile form, and posts the draft
 * to the backend. The setters name the signal that goes with each value, so a view can follow the
 * state. save() raises the flag, waits for the reply, keeps a failure as the message and lowers
 * the flag again.
 */
#include "blocks/BlockModelProfileEditorModel.h"

#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"

#include <QPointer>

BlockModelProfileEditorModel::BlockModelProfileEditorModel(BlockModelProfileDraft draft, QObject *parent)
    : QObject(parent), m_draft(std::move(draft))
{
}

void BlockModelProfileEditorModel::setDraft(const BlockModelProfileDraft &draft)
{
    assignProperty(this, m_draft, draft, &BlockModelProfileEditorModel::draftChanged);
}

void BlockModelProfileEditorModel::setWorking(bool working)
{
    assignProperty(this, m_working, working, &BlockModelProfileEditorModel::workingChanged);
}

void BlockModelProfileEditorModel::setMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_message, message, &BlockModelProfileEditorModel::messageChanged);
}

QString BlockModelProfileEditorModel::title() const
{
    return m_draft.isNew() ? QStringLiteral("New Block model profile") : QStringLiteral("Edit Block model profile");
}

QString BlockModelProfileEditorModel::apiKeyLabel() const
{
    return m_draft.hasAPIKey ? QStringLiteral("API key (leave blank to keep)")
                             : QStringLiteral("API key (optional for local endpoints)");
}

// A name of only spaces counts as blank, yet payload() sends accepted text untrimmed.
bool BlockModelProfileEditorModel::canSave() const
{
    return !m_working && !m_draft.name.trimmed().isEmpty() && !m_draft.model.trimmed().isEmpty();
}

QCoro::Task<bool> BlockModelProfileEditorModel::save()
{
    QPointer<BlockModelProfileEditorModel> self(this);
    // Blank fields are not tested here; callers ask canSave() first.
    if (m_working)
        co_return false;
    if (!m_client) {
        setMessage(noClientText);
        co_return false;
    }
    // This copy lives in the coroutine, so a client change during the wait does not affect the
    // request.
    const APIClient client = *m_client;
    setWorking(true);
    // An earlier message stays shown while the request runs.
    QCoro::Task<CallOutcome> call =
        outcomeOf(client.send(QStringLiteral("/block-model-profiles"), QStringLiteral("POST"), m_draft.payload()));
    const CallOutcome outcome = co_await std::move(call);
    // If the model was destroyed during the wait, no member is touched, but the caller still
    // learns the result.
    if (!self)
        co_return outcome.succeeded();
    if (!outcome.succeeded())
        setMessage(outcome.failure);
    setWorking(false);
    co_return outcome.succeeded();
}
