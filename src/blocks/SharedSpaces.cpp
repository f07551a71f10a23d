#include "blocks/SharedSpaces.h"

#include "blocks/BlockSpacesStore.h"
#include "client/AppError.h"
#include "client/TaskHandle.h"

#include <QHash>
#include <QSettings>
#include <QUuid>

#include <memory>

namespace {

// Edits sent with a base that the backend has not answered yet, per stack. A
// push without a base (a screen's first read of the Spaces) waits for them:
// sent beside one, it could be served first and show the list from before
// the edit, which no later reply of that screen corrects.
QHash<QString, QList<std::shared_ptr<TaskHandle>>> &pendingEdits()
{
    static QHash<QString, QList<std::shared_ptr<TaskHandle>>> edits;
    return edits;
}

// Marks one edit of a stack as answered when it goes out of scope, on every
// way out of the request (a reply, a failure, the coroutine destroyed).
class PendingEdit
{
public:
    explicit PendingEdit(QString group) : m_group(std::move(group)), m_handle(std::make_shared<TaskHandle>())
    {
        pendingEdits()[m_group].append(m_handle);
    }
    ~PendingEdit()
    {
        auto found = pendingEdits().find(m_group);
        if (found != pendingEdits().end()) {
            found->removeAll(m_handle);
            if (found->isEmpty())
                pendingEdits().erase(found);
        }
        m_handle->finish();
    }
    PendingEdit(const PendingEdit &) = delete;
    PendingEdit &operator=(const PendingEdit &) = delete;

private:
    QString m_group;
    std::shared_ptr<TaskHandle> m_handle;
};

QCoro::Task<> editsAnswered(QString group)
{
    while (true) {
        const QList<std::shared_ptr<TaskHandle>> pending = pendingEdits().value(group);
        if (pending.isEmpty())
            co_return;
        // The handle is kept alive here while it is awaited.
        const std::shared_ptr<TaskHandle> first = pending.first();
        QCoro::Task<> wait = first->waitUntilFinished();
        co_await std::move(wait);
    }
}

} // namespace

QString SharedSpaces::clientID(QSettings *settings)
{
    const QVariant stored = settings->value(clientIDKey());
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    const QString made = QStringLiteral("macos-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings->setValue(clientIDKey(), made);
    return made;
}

QCoro::Task<QList<BlockDiagramSpace>> SharedSpaces::sync(APIClient client, QString group, QString clientID,
                                                         QList<BlockDiagramSpace> spaces,
                                                         std::optional<QList<BlockDiagramSpace>> base)
{
    std::optional<PendingEdit> edit;
    if (base) {
        edit.emplace(group);
    } else {
        QCoro::Task<> settled = editsAnswered(group);
        co_await std::move(settled);
    }
    JSONValue::Object body{{QStringLiteral("group_id"), group},
                           {QStringLiteral("client_id"), clientID},
                           {QStringLiteral("spaces"), BlockDiagramSpace::listToJSON(spaces)}};
    if (base)
        body.insert(QStringLiteral("base_spaces"), BlockDiagramSpace::listToJSON(*base));
    QCoro::Task<JSONValue> call = client.send(QStringLiteral("/spaces/state"), QStringLiteral("POST"),
                                              JSONValue(std::move(body)));
    const JSONValue reply = co_await std::move(call);

    // A plain send does not look inside a success reply: the checks are ours.
    if (const auto error = reply[QStringLiteral("error")]; error && error->string())
        throw AppError(*error->string());
    const auto list = reply[QStringLiteral("spaces")];
    if (!list || !list->array())
        throw AppError(missingListMessage());
    QString failure;
    auto merged = BlockDiagramSpace::listFromJSON(*list, &failure);
    if (!merged)
        throw AppError(failure);
    co_return *merged;
}

QList<BlockDiagramSpace> SharedSpaces::legacyPushList(QSettings *settings, const QString &group)
{
    const auto stored = BlockSpacesStore::read(settings, group);
    QList<BlockDiagramSpace> spaces = stored ? stored->spaces : QList{BlockDiagramSpace::main()};
    if (const auto legacy = BlockSpacesStore::readLegacyOffsets(settings, group)) {
        for (BlockDiagramSpace &space : spaces) {
            if (space.id == BlockDiagramSpace::mainID()) {
                space.positions = BlockSpacesStore::mergeLegacy(space.positions, *legacy);
                break;
            }
        }
    }
    return spaces;
}

QCoro::Task<QList<BlockDiagramSpace>> SharedSpaces::importLegacy(APIClient client, QString group,
                                                                 QSettings *settings)
{
    // Everything local is read before the first suspension: the settings are
    // not touched once the request is under way.
    const QList<BlockDiagramSpace> spaces = legacyPushList(settings, group);
    const QString id = clientID(settings);
    QCoro::Task<QList<BlockDiagramSpace>> call = sync(client, group, id, spaces, std::nullopt);
    QList<BlockDiagramSpace> merged = co_await std::move(call);
    co_return merged;
}
