/*
 * Fetches the stored profiles from the backend, drops the built-in default, and holds the list,
 * the message and the dialog states that a view can show. Deleting runs in steps: requestDelete()
 * sets the target, confirmDelete() takes it and starts remove(), and a successful remove() runs
 * load() again. load() and remove() are coroutines that share the activity counter behind
 * working(), so they may overlap.
 */
#include "blocks/BlockModelProfilesModel.h"

#include "chat/JSONMembers.h"
#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"
#include "client/SameBackend.h"

#include <QPointer>

namespace {

const QString listPath = QStringLiteral("/block-model-profiles");
const QString deletePath = QStringLiteral("/block-model-profiles/delete");

} // namespace

BlockModelProfilesModel::BlockModelProfilesModel(QObject *parent) : QObject(parent) {}

void BlockModelProfilesModel::setClient(const std::optional<APIClient> &client)
{
    // The comparison has to come before the assignment. The new client is stored even when it
    // counts as the same backend, so later requests use the latest value, but listeners are told
    // only of a real change.
    const bool same = sameBackend(m_client, client);
    m_client = client;
    if (!same)
        emit clientChanged();
}

void BlockModelProfilesModel::setMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_message, message, &BlockModelProfilesModel::messageChanged);
}

void BlockModelProfilesModel::setEditor(const std::optional<BlockModelProfileDraft> &draft)
{
    assignProperty(this, m_editor, draft, &BlockModelProfilesModel::editorChanged);
}

void BlockModelProfilesModel::setDeleteTarget(const std::optional<JSONValue> &record)
{
    assignProperty(this, m_deleteTarget, record, &BlockModelProfilesModel::deleteTargetChanged);
}

void BlockModelProfilesModel::begin()
{
    // Only the step from 0 to 1 signals. A remove() that reloads counts 1, 2, 1, 0 and so emits
    // workingChanged twice, not four times.
    if (m_activity++ == 0)
        emit workingChanged();
}

void BlockModelProfilesModel::end()
{
    // The test for a positive count keeps a surplus end() from driving the counter below zero.
    if (m_activity > 0 && --m_activity == 0)
        emit workingChanged();
}

QString BlockModelProfilesModel::rowTitle(const JSONValue &record)
{
    return JSONMembers::string(record, QStringLiteral("name")).value_or(QStringLiteral("Profile"));
}

QString BlockModelProfilesModel::rowDetail(const JSONValue &record)
{
    return JSONMembers::string(record, QStringLiteral("api")).value_or(QString()) + QStringLiteral(" \u00b7 ")
        + JSONMembers::string(record, QStringLiteral("model")).value_or(QString());
}

QString BlockModelProfilesModel::deleteQuestion(const JSONValue &record)
{
    return QStringLiteral("Delete \u201c") + rowTitle(record) + QStringLiteral("\u201d?");
}

bool BlockModelProfilesModel::isDefault(const JSONValue &record)
{
    // A missing flag compares unequal to true, so such a record counts as an ordinary profile and
    // stays in the list.
    return record.type() == JSONValue::Type::Object
        && JSONMembers::boolean(record, QStringLiteral("is_default")) == std::optional<bool>(true);
}

QCoro::Task<> BlockModelProfilesModel::load()
{
    // The model can be destroyed while the request is in flight; after each co_await this pointer
    // is tested before any member is touched.
    QPointer<BlockModelProfilesModel> self(this);
    if (!m_client) {
        setMessage(noClientText);
        co_return;
    }
    // The copy lives in the coroutine frame, so a setClient() during the wait does not change the
    // client this request uses.
    const APIClient client = *m_client;
    begin();
    QCoro::Task<CallOutcome> call = outcomeOf(client.send(listPath, QStringLiteral("GET")));
    CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    ReplyCheck::check(outcome, {{QStringLiteral("profiles"), ReplyCheck::Kind::Array}});
    if (outcome.reply) {
        JSONValue::Array kept;
        for (const JSONValue &entry :
             JSONMembers::array(*outcome.reply, QStringLiteral("profiles")).value_or(JSONValue::Array())) {
            if (!isDefault(entry))
                kept.append(entry);
        }
        // An unchanged list emits nothing, which spares the view from rebuilding all its rows.
        if (kept != m_profiles) {
            m_profiles = kept;
            emit profilesChanged();
        }
        setMessage(std::nullopt);
    } else {
        // The profiles from the last good load stay in place beside the failure text.
        setMessage(outcome.failure);
    }
    end();
}

QCoro::Task<> BlockModelProfilesModel::remove(JSONValue record)
{
    QPointer<BlockModelProfilesModel> self(this);
    // Without a client or a string id this returns before begin(), so the counter stays balanced.
    const auto id = JSONMembers::string(record, QStringLiteral("id"));
    if (!m_client || !id)
        co_return;
    const APIClient client = *m_client;
    begin();
    QCoro::Task<CallOutcome> call = outcomeOf(client.send(
        deletePath, QStringLiteral("POST"), JSONValue(JSONValue::Object{{QStringLiteral("id"), *id}})));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (outcome.succeeded()) {
        // The reload runs before end(), so working() stays true from the delete request until the
        // fresh list has arrived.
        QCoro::Task<> reload = load();
        co_await std::move(reload);
        if (!self)
            co_return;
    } else {
        setMessage(outcome.failure);
    }
    end();
}

void BlockModelProfilesModel::requestDelete(const JSONValue &record)
{
    if (!m_client || !JSONMembers::string(record, QStringLiteral("id")))
        return;
    setDeleteTarget(record);
}

void BlockModelProfilesModel::confirmDelete()
{
    // Copied first, because the next line empties the member.
    const std::optional<JSONValue> target = m_deleteTarget;
    setDeleteTarget(std::nullopt);
    // The returned task is dropped and the coroutine runs on by itself; remove() takes its record
    // by value, so it does not depend on this local.
    if (target)
        remove(*target);
}
