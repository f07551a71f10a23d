#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// One tool of the backend's registry. `id` is the registry name, the key its
// state is sent back under; the other members take their defaults when the
// backend sends them with another type.
struct ToolSettingRow
{
    QString id;
    QString name; // display name
    QString server;
    QString description;
    QString source = QStringLiteral("vantrelstudio");
    QString category = QStringLiteral("Other");
    bool enabled = true;
    bool blocked = false;
    std::optional<QString> availabilityReason;

    friend bool operator==(const ToolSettingRow &, const ToolSettingRow &) = default;

    // Only exactly "mcp" marks a tool of an external MCP server.
    bool isExternal() const { return source == QLatin1String("mcp"); }

    // Every row that is not blocked, mapped to `enabled`.
    static QMap<QString, bool> bulkUpdates(const QList<ToolSettingRow> &rows, bool enabled);
};

// The registry's reading and the figures its cards show, free of any widget.
namespace ToolRegistryRules {

// The rows of a reply of GET "/tools" or POST "/tools/settings", in reply
// order; elements without a string "name" are left out.
QList<ToolSettingRow> parseToolSettings(const JSONValue &reply);

QList<ToolSettingRow> builtIn(const QList<ToolSettingRow> &rows);
QList<ToolSettingRow> external(const QList<ToolSettingRow> &rows);

// One category of the built-in card.
struct ToolGroup
{
    QString category;
    QList<ToolSettingRow> rows; // registry order, blocked rows included
    int available = 0;          // rows not blocked
    int availableEnabled = 0;   // of those, the enabled ones
    // On only when there is an available row and every one is enabled.
    bool switchOn() const { return available > 0 && availableEnabled == available; }
};
// Groups by category, categories ordered by code point (upper case first).
QList<ToolGroup> groups(const QList<ToolSettingRow> &builtInRows);

int enabledCount(const QList<ToolSettingRow> &rows);
// "3/5 enabled"
QString countText(int enabled, int total);
// The bulk buttons act only with a client, while no update runs, and on a
// list with at least one row that is not blocked.
bool bulkActionsEnabled(const QList<ToolSettingRow> &rows, bool hasClient, bool updating);
bool categorySwitchEnabled(const ToolGroup &group, bool hasClient, bool updating);

// The built-in card's pill and, without built-in rows, its one caption.
struct Look
{
    QString text;
    bool highlighted = false; // accent pill / orange caption
};
Look builtInPill(const QList<ToolSettingRow> &rows, bool loaded, const std::optional<QString> &loadError,
                 bool hasClient);
Look builtInEmptyText(bool loaded, const std::optional<QString> &loadError, bool hasClient);

inline const QString connectionFailedTitle = QStringLiteral("Live \u00B7 connection failed");
// The external card without external rows: its symbol and caption.
struct ExternalEmpty
{
    QString symbol;
    QString text;
};
ExternalEmpty externalEmpty(const QString &mcpServerState, int enabledServerCount);

} // namespace ToolRegistryRules

// The registry state of a settings view: the rows of the last reply and the
// flags of its loading and updating. Refreshes and updates run as coroutines
// that stop writing once the registry is gone.
class ToolRegistry final : public QObject
{
    Q_OBJECT

public:
    static constexpr double timeoutSeconds = 30;
    static inline const QString unavailableNote = QStringLiteral(" Tool settings are currently unavailable: ");
    static inline const QString updateFailedTitle = QStringLiteral("Tool setting update failed");

    explicit ToolRegistry(QObject *parent = nullptr);

    const QList<ToolSettingRow> &toolSettings() const { return m_rows; }
    bool toolSettingsLoaded() const { return m_loaded; }
    bool toolSettingsUpdating() const { return m_updating; }
    std::optional<QString> toolSettingsLoadError() const { return m_loadError; }

    // Empties the registry: not loaded, no error (the backend is offline).
    void clear();

    // Reads the registry. `stillWanted`, checked once the reply is in, turns
    // a refresh whose apply was given up into one that changes nothing.
    QCoro::Task<> refreshToolSettings(APIClient client, std::function<bool()> stillWanted = {});
    // Sends wanted states; dropped without a client, with an empty map or
    // while another update runs. A failure reads the registry again.
    QCoro::Task<> applyToolSettings(std::optional<APIClient> client, QMap<QString, bool> states);

signals:
    void toolSettingsChanged();
    void toolSettingsLoadedChanged();
    void toolSettingsUpdatingChanged();
    void toolSettingsLoadErrorChanged();
    // For the MCP status texts, which belong to the live apply: an update
    // failed with `description`; a refresh failed while the registry was
    // empty (the note is to be appended to the detail).
    void updateFailed(const QString &description);
    void unavailableNoted(const QString &note);

private:
    void setRows(const QList<ToolSettingRow> &rows);
    void setLoaded(bool value);
    void setUpdating(bool value);
    void setLoadError(const std::optional<QString> &value);
    void logToolSettingsFailure(const QString &description);

    QList<ToolSettingRow> m_rows;
    bool m_loaded = false;
    bool m_updating = false;
    std::optional<QString> m_loadError;
};
