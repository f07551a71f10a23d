#include "blocks/SharedSpaces.h"

#include "blocks/BlockSpacesStore.h"
#include "client/AppError.h"

#include <QSettings>
#include <QUuid>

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
