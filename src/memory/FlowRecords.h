#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "client/ReplyCheck.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppSettings;
class BackendManager;

// What the Flow screens read from the application at the moment of each call:
// the backend client (absent while the backend is not running, when nothing
// is sent) and the active stack, sent as "group_id".
struct FlowsContext
{
    std::function<std::optional<APIClient>()> client;
    std::function<QString()> group;

    std::optional<APIClient> currentClient() const { return client ? client() : std::nullopt; }
    QString currentGroup() const;

    // The backend manager's client and the settings' stack; either may be absent.
    static FlowsContext of(BackendManager *backend, AppSettings *settings);
};

// One Flow tool call that never throws: the reply, or the text of its failure.
struct FlowToolOutcome
{
    std::optional<JSONValue> reply;
    QString error;
};
// `needs`: the members a reply must hold (a reply without them is a failure).
QCoro::Task<FlowToolOutcome> callFlowTool(APIClient client, QString name, JSONValue::Object arguments,
                                          QList<ReplyCheck::Member> needs = {});

// Reading the backend's Flow and version objects; a member of another JSON
// type counts as missing.
namespace FlowFields {
inline const QString untitledName = QStringLiteral("Untitled Flow");
inline const QString emptyNote = QStringLiteral("\u2014");

std::optional<QString> string(const JSONValue &value, const QString &key);
// The member as text, empty when it is not a string.
QString text(const JSONValue &value, const QString &key);
std::optional<bool> boolean(const JSONValue &value, const QString &key);
// The elements of an array member; none when it is missing or not an array.
JSONValue::Array array(const JSONValue &value, const QString &key);
// "version" read as an integer (finite numbers, fraction dropped); absent otherwise.
std::optional<qint64> version(const JSONValue &value);
// The version as labels and row identities use it: 0 when it does not read as an integer.
qint64 versionNumber(const JSONValue &value);
} // namespace FlowFields

// One Flow as the table shows it: the object as received and the row's id,
// its "flow_id" when that is a string, else a random id made for this load.
struct FlowRow
{
    JSONValue value;
    QString id;
    bool hasFlowId = false; // the id is the Flow's own, so calls may carry it

    static FlowRow from(const JSONValue &value);

    QString name() const;      // "Untitled Flow" when "name" is not a string
    QString purpose() const;
    QString procedure() const;
    QString noteText() const;  // "—" when "note" is missing, not a string or empty
    // Disabled only when "enabled" is the boolean false.
    bool isDisabled() const;
    // The "enabled" a toggle sends: the negation of a boolean "enabled", else false.
    bool toggledEnabled() const;
};
