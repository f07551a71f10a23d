/*
 * Keeps the active stack's Spaces and Blocks and turns user edits into backend tool calls. load()
 * pushes the locally stored Spaces, reads the Blocks and replaces both lists together; perform()
 * sends one edit and then loads again. Both raise a shared activity count for as long as they run,
 * and perform() refuses to start while the model is busy. After a suspension the coroutines check
 * a guarded pointer before touching members, and results for a stack that is no longer active are
 * not shown.
 */
#include "blocks/SpacesModel.h"

#include "blocks/BlockListReader.h"
#include "blocks/SharedSpaces.h"
#include "chat/JSONMembers.h"
#include "client/AppSettings.h"
#include "client/CallOutcome.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"
#include "client/SameBackend.h"

#include <QPointer>

namespace {

const QString plannedStatus = QStringLiteral("planned");

} // namespace

SpacesModel::SpacesModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings) {}

void SpacesModel::setClient(const std::optional<APIClient> &client)
{
    const bool same = sameBackend(m_client, client);
    m_client = client;
    if (!same)
        emit clientChanged();
}

QString SpacesModel::activeStack() const
{
    return m_settings ? m_settings->group() : QString();
}

void SpacesModel::setName(const QString &name)
{
    assignProperty(this, m_name, name, &SpacesModel::nameChanged);
}

void SpacesModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &SpacesModel::errorChanged);
}

void SpacesModel::setRenameTarget(const std::optional<BlockDiagramSpace> &space)
{
    // The name goes in first, so whatever reacts to the new target already finds the name to edit;
    // clearing the target leaves the name alone.
    if (space)
        setRenameName(space->name);
    assignProperty(this, m_renameTarget, space, &SpacesModel::renameTargetChanged);
}

void SpacesModel::setRenameName(const QString &name)
{
    assignProperty(this, m_renameName, name, &SpacesModel::renameNameChanged);
}

void SpacesModel::setDeleteTarget(const std::optional<BlockDiagramSpace> &space)
{
    assignProperty(this, m_deleteTarget, space, &SpacesModel::deleteTargetChanged);
}

void SpacesModel::setExpanded(const QString &spaceID, bool open)
{
    const bool changed = open ? !m_expanded.contains(spaceID) : m_expanded.contains(spaceID);
    if (!changed)
        return;
    if (open)
        m_expanded.insert(spaceID);
    else
        m_expanded.remove(spaceID);
    emit expandedChanged();
}

void SpacesModel::begin()
{
    // Calls nest: perform() raises the count to 1, its inner load() to 2 and back to 1, and the
    // last end() to 0, so busyChanged is emitted once at the start and once at the finish.
    if (m_activity++ == 0)
        emit busyChanged();
}

void SpacesModel::end()
{
    if (m_activity > 0 && --m_activity == 0)
        emit busyChanged();
}

bool SpacesModel::canCreate() const
{
    return !busy() && m_client.has_value() && !m_name.trimmed().isEmpty();
}

QString SpacesModel::blockID(const JSONValue &record)
{
    return JSONMembers::string(record, QStringLiteral("block_id")).value_or(QString());
}

void SpacesModel::adoptLists(QList<BlockDiagramSpace> spaces, JSONValue::Array blocks)
{
    // Both lists are in place before the one signal, so no listener of it sees new Spaces beside
    // old Blocks.
    m_spaces = std::move(spaces);
    m_blocks = std::move(blocks);
    emit listsChanged();
}

JSONValue::Array SpacesModel::memberBlocks(const BlockDiagramSpace &space) const
{
    // The result follows the order of m_blocks, not of the Space, and ids without a loaded Block
    // drop out: ids b, a, x against Blocks a, b, c give a, b.
    const QSet<QString> ids(space.blockIDs.cbegin(), space.blockIDs.cend());
    JSONValue::Array members;
    for (const JSONValue &record : m_blocks) {
        if (ids.contains(blockID(record)))
            members.append(record);
    }
    return members;
}

QString SpacesModel::countText(const BlockDiagramSpace &space)
{
    return QString::number(space.blockIDs.size()) + QStringLiteral(" Blocks");
}

QString SpacesModel::blockTitle(const JSONValue &record)
{
    return JSONMembers::string(record, QStringLiteral("scope")).value_or(blockID(record));
}

QString SpacesModel::blockStatus(const JSONValue &record)
{
    return JSONMembers::string(record, QStringLiteral("status")).value_or(plannedStatus);
}

std::optional<QString> SpacesModel::blockSummary(const JSONValue &record)
{
    const auto summary = JSONMembers::string(record, QStringLiteral("summary"));
    if (!summary || summary->isEmpty())
        return std::nullopt;
    return summary;
}

QCoro::Task<> SpacesModel::load()
{
    QPointer<SpacesModel> self(this);
    if (!m_client || !m_settings)
        co_return;
    // Copies, because the client and the active stack can change while the coroutine is suspended.
    const APIClient client = *m_client;
    const QString group = activeStack();
    begin();

    QList<BlockDiagramSpace> spaces;
    BlockListReader::Result list;
    std::optional<QString> failure;
    try {
        QCoro::Task<QList<BlockDiagramSpace>> push = SharedSpaces::importLegacy(client, group, m_settings->store());
        spaces = co_await std::move(push);
        // The second request is skipped if the model was destroyed during the first. A failure of
        // either leaves both lists as they were.
        if (self) {
            QCoro::Task<BlockListReader::Result> read =
                BlockListReader::read(client, group, BlockListReader::MissingList::EndsList);
            list = co_await std::move(read);
        }
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;

    // What a load finds for a stack that is no longer active is of no use to
    // the one that is: neither its lists nor its failure are shown.
    if (activeStack() == group) {
        if (failure) {
            setError(failure);
        } else {
            JSONValue::Array records;
            records.reserve(list.blocks.size());
            for (const BlockRow &row : std::as_const(list.blocks))
                records.append(row.value);
            adoptLists(spaces, std::move(records));
            setError(std::nullopt);
        }
    }
    // Reached for an abandoned stack too, so that the begin() above is matched.
    end();
}

QCoro::Task<bool> SpacesModel::perform(QString tool, JSONValue::Object arguments)
{
    QPointer<SpacesModel> self(this);
    if (busy() || !m_client)
        co_return false;
    const APIClient client = *m_client;
    const QString group = activeStack();
    begin();
    arguments.insert(QStringLiteral("group_id"), group);

    QCoro::Task<CallOutcome> call = outcomeOf(client.tool(tool, arguments));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return false;
    if (!outcome.succeeded()) {
        if (activeStack() == group)
            setError(outcome.failure);
        end();
        co_return false;
    }
    // The edit's own activity is still held, so the model does not turn idle between the call and
    // the reload.
    QCoro::Task<> reload = load();
    co_await std::move(reload);
    if (!self)
        co_return false;
    end();
    // True tells that the edit went through; a failed reload shows only in the error.
    co_return true;
}

QCoro::Task<> SpacesModel::createSpace()
{
    QPointer<SpacesModel> self(this);
    if (!canCreate())
        co_return;
    QCoro::Task<bool> call = perform(QStringLiteral("create_space"), {{QStringLiteral("name"), m_name}});
    const bool created = co_await std::move(call);
    // A failed attempt keeps the typed name for another try.
    if (self && created)
        setName(QString());
}

void SpacesModel::saveRename()
{
    const std::optional<BlockDiagramSpace> target = m_renameTarget;
    if (target) {
        // Not awaited: the arguments are copied into the coroutine, so the target can be cleared
        // at once while the request runs on.
        perform(QStringLiteral("update_space"),
                {{QStringLiteral("space_id"), target->id}, {QStringLiteral("name"), m_renameName}});
    }
    setRenameTarget(std::nullopt);
}

void SpacesModel::confirmDelete()
{
    const std::optional<BlockDiagramSpace> target = m_deleteTarget;
    if (target)
        perform(QStringLiteral("delete_space"), {{QStringLiteral("space_id"), target->id}});
    setDeleteTarget(std::nullopt);
}

void SpacesModel::removeBlock(const QString &spaceID, const QString &blockID)
{
    // Sent at once, with no target to confirm first; the lists change only when the reload after
    // the call adopts new ones.
    perform(QStringLiteral("remove_block_from_space"),
            {{QStringLiteral("space_id"), spaceID}, {QStringLiteral("block_id"), blockID}});
}
