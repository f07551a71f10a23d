#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class BackendManager;
class QTimer;
class ToolRegistry;

// One server of the backend's answer to the MCP list: what the diagnostics show.
struct MCPRemoteServerStatus
{
    QString id; // the name
    QString name;
    bool reachable = false;
    std::optional<QString> errorStage;
    std::optional<QString> error;
    qint64 toolCount = 0;

    friend bool operator==(const MCPRemoteServerStatus &, const MCPRemoteServerStatus &) = default;
};

// Reading the backend's answer into rows and the status title and detail.
namespace MCPLiveStatus {

inline const QString initialTitle = QStringLiteral("No MCP servers enabled");
inline const QString initialDetail =
    QStringLiteral("Add and enable one or more MCP servers, then apply the configuration to the backend.");
inline const QString failedTitle = QStringLiteral("MCP live update failed");

struct Status
{
    QString title;
    QString detail;
    friend bool operator==(const Status &, const Status &) = default;
};

// A count of the reply: a number truncated toward zero and clamped, 0 when
// absent, not a number or not finite.
qint64 count(const std::optional<JSONValue> &value);
// One row per element of "servers" that is an object with a string "name".
QList<MCPRemoteServerStatus> rows(const JSONValue &reply);
// The title and detail of a reply, with `enabledServers` entries enabled now.
Status status(const JSONValue &reply, int enabledServers);
// Without a running backend.
Status offline(int enabledServers);
// A request that failed with `description`.
Status failed(const QString &description);

} // namespace MCPLiveStatus

// The live apply of the MCP server list: sends the list to the running
// backend, turns the answer into diagnostics and a status, and reads the
// tool registry before and after. Applies are serialised: at most one list
// is on its way to the backend; a later apply sends only after the earlier
// request has ended, and only the latest apply writes rows, status and
// registry, so the backend ends with the latest list and the page shows its
// answer.
//
// The application has one (shared()), whichever MCP pages exist, so one
// request is in flight for the whole application. It applies on its own only
// while at least one MCP page is on screen: an edit of the list (debounced)
// and the backend turning running start an apply then, and a page coming on
// screen starts one when the list or the backend changed since the last
// apply that went through. A page merely alive (a closed Settings window)
// sends nothing.
class MCPLiveApply final : public QObject
{
    Q_OBJECT

public:
    using ClientSource = std::function<std::optional<APIClient>()>;

    static constexpr int debounceMilliseconds = 450;

    MCPLiveApply(AppSettings *settings, ClientSource client, QObject *parent = nullptr);
    ~MCPLiveApply() override;

    // The application's one live apply, kept by `backend` and made on first
    // use; it follows the backend's client and state.
    static MCPLiveApply *shared(AppSettings *settings, BackendManager *backend);

    ToolRegistry *registry() const { return m_registry; }
    std::optional<APIClient> client() const;
    int enabledMCPServerCount() const;

    const QList<MCPRemoteServerStatus> &remoteServerStatuses() const { return m_rows; }
    QString serverState() const { return m_title; }
    QString serverDetail() const { return m_detail; }

    // An apply that nothing cancels (the refresh button).
    void refreshMCP();
    // A page came on screen: an apply, unless the backend already has the
    // stored list from the last apply (or one is under way); leaving the
    // screen cancels it.
    void pageAppeared();
    // A page left the screen. Once none is shown, the appearance apply and
    // the pending debounced one are given up.
    void pageDisappeared();
    int shownPages() const { return m_shownPages; }
    // The list changed (connected to the settings): stored at once; while a
    // page is shown, the pending debounced apply is replaced by a new one
    // that starts after the debounce.
    void listChanged();
    // The backend's state changed: turning running applies while a page is shown.
    void backendRunningChanged(bool running);
    // Gives up the pending debounced apply (waiting or under way).
    void cancelPendingApply();
    // Whether a debounced apply is waiting for its time.
    bool hasPendingApply() const;

signals:
    void remoteServerStatusesChanged();
    void serverStatusChanged();

private:
    struct Run
    {
        qint64 number = 0;
        bool cancelled = false;
        bool finished = false;
    };
    // What the backend confirmed last: the list and the backend it went to.
    struct Applied
    {
        QString list;
        std::optional<APIClient> client;
    };

    std::shared_ptr<Run> startRun();
    bool isCurrent(const std::shared_ptr<Run> &run) const;
    bool backendHasStoredList() const;
    QString runtimeList() const;
    void setRows(const QList<MCPRemoteServerStatus> &rows);
    void setStatus(const QString &title, const QString &detail);
    void appendToDetail(const QString &note);
    void startPost(const std::shared_ptr<Run> &run, const APIClient &client);

    static QCoro::Task<> apply(QPointer<MCPLiveApply> self, std::shared_ptr<Run> run);
    static QCoro::Task<> post(QPointer<MCPLiveApply> self, std::shared_ptr<Run> run, APIClient client);

    QPointer<AppSettings> m_settings;
    ClientSource m_clientSource;
    ToolRegistry *m_registry = nullptr;
    QTimer *m_debounce = nullptr;
    QList<MCPRemoteServerStatus> m_rows;
    QString m_title = MCPLiveStatus::initialTitle;
    QString m_detail = MCPLiveStatus::initialDetail;

    int m_shownPages = 0;
    bool m_running = false;
    std::optional<Applied> m_applied;
    qint64 m_lastRun = 0;
    std::shared_ptr<Run> m_latest;     // the apply started last
    std::shared_ptr<Run> m_pending;    // the debounced apply once its wait is over
    std::shared_ptr<Run> m_appearance; // the apply of a page's appearance
    bool m_posting = false;
    // The newest apply that waits for the request in flight, with its client.
    std::shared_ptr<Run> m_waiting;
    std::optional<APIClient> m_waitingClient;
};
