#pragma once

#include "blocks/BlockDiagramSpace.h"
#include "client/APIClient.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QSettings;

// The Spaces of a stack are shared with the backend: POST "/spaces/state" sends
// the whole list, with a base (the list last received from or sent to the
// backend) for a three-way merge, and answers with the merged list.
class SharedSpaces
{
public:
    SharedSpaces() = delete;

    static QString clientIDKey() { return QStringLiteral("SharedSpaces.clientID"); }
    // This installation's id: "macos-" and an upper-case UUID, made and stored
    // on first use; a string already stored is used as it is.
    static QString clientID(QSettings *settings);

    // Sends the list (and the base when given) and returns the backend's list.
    // A reply with a string "error" member fails with that text, one without a
    // "spaces" array with "The backend did not return a Spaces list.", one
    // whose Spaces do not decode with the decoding failure. A list sent without
    // a base leaves only once every edit of that stack sent with one is answered.
    static QCoro::Task<QList<BlockDiagramSpace>> sync(APIClient client, QString group, QString clientID,
                                                      QList<BlockDiagramSpace> spaces,
                                                      std::optional<QList<BlockDiagramSpace>> base);

    // The stored Spaces of `group` (Main alone when none can be read), the legacy
    // offsets folded into the Space whose id is exactly "main", pushed without a
    // base. Reads the settings before it returns; leaves the legacy entry.
    static QList<BlockDiagramSpace> legacyPushList(QSettings *settings, const QString &group);
    static QCoro::Task<QList<BlockDiagramSpace>> importLegacy(APIClient client, QString group, QSettings *settings);

    static QString missingListMessage() { return QStringLiteral("The backend did not return a Spaces list."); }
};
