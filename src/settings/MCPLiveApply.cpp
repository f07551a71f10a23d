#include "settings/MCPLiveApply.h"

#include "client/AppSettings.h"
#include "client/CallOutcome.h"
#include "client/SameBackend.h"
#include "runtime/BackendManager.h"
#include "settings/ToolRegistry.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace MCPLiveStatus {

qint64 count(const std::optional<JSONValue> &value)
{
    if (!value)
        return 0;
    return value->toInt().value_or(0);
}

namespace {

std::optional<QString> nameOf(const JSONValue &element)
{
    if (element.type() != JSONValue::Type::Object)
        return std::nullopt;
    const std::optional<JSONValue> name = element[u"name"_s];
    return name ? name->string() : std::nullopt;
}

bool isReachable(const JSONValue &element)
{
    if (element.type() != JSONValue::Type::Object)
        return false;
    const std::optional<JSONValue> reachable = element[u"reachable"_s];
    return reachable && reachable->boolean() == std::optional<bool>(true);
}

std::optional<QString> stringMember(const JSONValue &element, const QString &key)
{
    if (element.type() != JSONValue::Type::Object)
        return std::nullopt;
    const std::optional<JSONValue> member = element[key];
    return member ? member->string() : std::nullopt;
}

JSONValue::Array servers(const JSONValue &reply)
{
    const std::optional<JSONValue> member = reply[u"servers"_s];
    return member ? member->array().value_or(JSONValue::Array()) : JSONValue::Array();
}

QString names(const JSONValue::Array &elements)
{
    QStringList list;
    for (const JSONValue &element : elements) {
        if (std::optional<QString> name = nameOf(element))
            list.append(*name);
    }
    return list.join(u", "_s);
}

} // namespace

QList<MCPRemoteServerStatus> rows(const JSONValue &reply)
{
    QList<MCPRemoteServerStatus> result;
    for (const JSONValue &element : servers(reply)) {
        const std::optional<QString> name = nameOf(element);
        if (!name)
            continue;
        MCPRemoteServerStatus row;
        row.id = *name;
        row.name = *name;
        row.reachable = isReachable(element);
        row.errorStage = stringMember(element, u"error_stage"_s);
        row.error = stringMember(element, u"error"_s);
        row.toolCount = count(element[u"tool_count"_s]);
        result.append(row);
    }
    return result;
}

Status status(const JSONValue &reply, int enabledServers)
{
    const std::optional<QString> modelToolError = stringMember(reply, u"model_tool_error"_s);
    if (modelToolError && !modelToolError->isEmpty())
        return {u"Model tool registration failed"_s, *modelToolError};

    const JSONValue::Array elements = servers(reply);
    if (elements.isEmpty()) {
        if (enabledServers == 0)
            return {u"Live \u00B7 none enabled"_s, u"No external MCP servers are enabled."_s};
        return {u"No servers discovered"_s,
                u"The running backend received the configuration, but no enabled server returned capabilities."_s};
    }
    JSONValue::Array connected;
    JSONValue::Array failed;
    for (const JSONValue &element : elements)
        (isReachable(element) ? connected : failed).append(element);

    if (!failed.isEmpty() && !connected.isEmpty())
        return {u"Live \u00B7 partial"_s, QString::number(connected.size()) + u" connected, "_s
                                              + QString::number(failed.size())
                                              + u" failed. MCP changes are still applied live."_s};
    if (!failed.isEmpty()) {
        const std::optional<QString> error = stringMember(failed.first(), u"error"_s);
        return {u"Live \u00B7 connection failed"_s, u"Could not connect to: "_s + names(failed) + u". "_s
                                                        + error.value_or(u"No diagnostic was returned."_s)};
    }
    return {u"Live \u00B7 connected"_s, names(connected) + u" \u2014 "_s
                                            + QString::number(count(reply[u"model_tool_count"_s]))
                                            + u" external tools are live in the chat model."_s};
}

Status offline(int enabledServers)
{
    if (enabledServers == 0)
        return {initialTitle, u"Add and enable one or more MCP servers to import external tools into the model."_s};
    return {u"Backend offline"_s, u"Start the backend to apply MCP settings live."_s};
}

Status failed(const QString &description)
{
    return {failedTitle, description};
}

} // namespace MCPLiveStatus

MCPLiveApply::MCPLiveApply(AppSettings *settings, ClientSource client, QObject *parent)
    : QObject(parent), m_settings(settings), m_clientSource(std::move(client)),
      m_registry(new ToolRegistry(this)), m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMilliseconds);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        m_pending = startRun();
        apply(this, m_pending);
    });
    connect(m_registry, &ToolRegistry::updateFailed, this, [this](const QString &description) {
        setStatus(ToolRegistry::updateFailedTitle, description);
    });
    connect(m_registry, &ToolRegistry::unavailableNoted, this, &MCPLiveApply::appendToDetail);
    if (m_settings)
        connect(m_settings, &AppSettings::mcpServersChanged, this, &MCPLiveApply::listChanged);
}

MCPLiveApply::~MCPLiveApply() = default;

MCPLiveApply *MCPLiveApply::shared(AppSettings *settings, BackendManager *backend)
{
    if (!backend)
        return nullptr;
    if (auto *existing = backend->findChild<MCPLiveApply *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    QPointer<BackendManager> source(backend);
    auto *live = new MCPLiveApply(settings, [source] { return source ? source->client() : std::nullopt; }, backend);
    live->m_running = backend->state().is(BackendManager::Phase::Running);
    connect(backend, &BackendManager::stateChanged, live, [live, source] {
        if (source)
            live->backendRunningChanged(source->state().is(BackendManager::Phase::Running));
    });
    return live;
}

std::optional<APIClient> MCPLiveApply::client() const
{
    return m_clientSource ? m_clientSource() : std::nullopt;
}

int MCPLiveApply::enabledMCPServerCount() const
{
    if (!m_settings)
        return 0;
    const QList<MCPServerEntry> &entries = m_settings->mcpServers();
    return int(std::count_if(entries.cbegin(), entries.cend(), [](const MCPServerEntry &e) { return e.enabled; }));
}

QString MCPLiveApply::runtimeList() const
{
    return m_settings ? m_settings->mcpRuntimeJSON() : u"[]"_s;
}

void MCPLiveApply::setRows(const QList<MCPRemoteServerStatus> &rows)
{
    if (m_rows == rows)
        return;
    m_rows = rows;
    emit remoteServerStatusesChanged();
}

void MCPLiveApply::setStatus(const QString &title, const QString &detail)
{
    if (m_title == title && m_detail == detail)
        return;
    m_title = title;
    m_detail = detail;
    emit serverStatusChanged();
}

void MCPLiveApply::appendToDetail(const QString &note)
{
    setStatus(m_title, m_detail + note);
}

std::shared_ptr<MCPLiveApply::Run> MCPLiveApply::startRun()
{
    auto run = std::make_shared<Run>();
    run->number = ++m_lastRun;
    m_latest = run;
    return run;
}

bool MCPLiveApply::isCurrent(const std::shared_ptr<Run> &run) const
{
    return !run->cancelled && run->number == m_lastRun;
}

bool MCPLiveApply::backendHasStoredList() const
{
    const std::optional<APIClient> now = client();
    return now && m_applied && sameBackend(m_applied->client, now) && m_applied->list == runtimeList();
}

void MCPLiveApply::refreshMCP()
{
    apply(this, startRun());
}

void MCPLiveApply::pageAppeared()
{
    ++m_shownPages;
    if (m_latest && isCurrent(m_latest) && !m_latest->finished)
        return; // one is under way, and it sends the list of the moment it posts
    if (backendHasStoredList())
        return; // the page shows the answer to this very list
    if (m_appearance)
        m_appearance->cancelled = true;
    m_appearance = startRun();
    apply(this, m_appearance);
}

void MCPLiveApply::pageDisappeared()
{
    if (m_shownPages == 0)
        return;
    if (--m_shownPages > 0)
        return;
    if (m_appearance)
        m_appearance->cancelled = true;
    m_appearance.reset();
    cancelPendingApply();
}

void MCPLiveApply::listChanged()
{
    if (m_settings)
        m_settings->persistMCPServers();
    cancelPendingApply();
    // Unseen, the change waits: the next page to come on screen applies it.
    if (m_shownPages > 0)
        m_debounce->start();
}

void MCPLiveApply::backendRunningChanged(bool running)
{
    const bool turnedRunning = running && !m_running;
    m_running = running;
    if (turnedRunning && m_shownPages > 0)
        refreshMCP();
}

void MCPLiveApply::cancelPendingApply()
{
    m_debounce->stop();
    if (m_pending)
        m_pending->cancelled = true;
    m_pending.reset();
}

bool MCPLiveApply::hasPendingApply() const
{
    return m_debounce->isActive();
}

void MCPLiveApply::startPost(const std::shared_ptr<Run> &run, const APIClient &client)
{
    if (m_posting) {
        // Sent once the request in flight has ended; an apply waiting there
        // before is superseded and sends nothing.
        m_waiting = run;
        m_waitingClient = client;
        return;
    }
    post(this, run, client);
}

QCoro::Task<> MCPLiveApply::apply(QPointer<MCPLiveApply> self, std::shared_ptr<Run> run)
{
    if (!self)
        co_return;
    const std::optional<APIClient> client = self->client();
    if (!client) {
        run->finished = true;
        self->m_applied.reset();
        self->setRows({});
        self->m_registry->clear();
        const MCPLiveStatus::Status offline = MCPLiveStatus::offline(self->enabledMCPServerCount());
        self->setStatus(offline.title, offline.detail);
        co_return;
    }
    ToolRegistry *registry = self->m_registry;
    QCoro::Task<> before = registry->refreshToolSettings(*client, [self, run] { return self && self->isCurrent(run); });
    co_await before;
    if (!self || !self->isCurrent(run)) {
        run->finished = true;
        co_return;
    }
    self->startPost(run, *client);
}

QCoro::Task<> MCPLiveApply::post(QPointer<MCPLiveApply> self, std::shared_ptr<Run> run, APIClient client)
{
    self->m_posting = true;
    // The list of this moment, not of when the apply started.
    const QString list = self->runtimeList();
    QCoro::Task<JSONValue> request = client.configureMCP(list);
    QCoro::Task<CallOutcome> call = outcomeOf(std::move(request));
    const CallOutcome outcome = co_await call;
    if (!self)
        co_return;
    self->m_posting = false;
    if (std::shared_ptr<Run> next = std::exchange(self->m_waiting, nullptr)) {
        const APIClient nextClient = *std::exchange(self->m_waitingClient, std::nullopt);
        if (self->isCurrent(next))
            post(self, next, nextClient);
        else
            next->finished = true;
    }
    if (!self->isCurrent(run) || outcome.isCancellation()) {
        run->finished = true;
        co_return;
    }

    if (outcome.succeeded()) {
        self->m_applied = Applied{list, client};
        self->setRows(MCPLiveStatus::rows(*outcome.reply));
        const MCPLiveStatus::Status status = MCPLiveStatus::status(*outcome.reply, self->enabledMCPServerCount());
        self->setStatus(status.title, status.detail);
    } else {
        self->m_applied.reset();
        self->setRows({});
        const MCPLiveStatus::Status status = MCPLiveStatus::failed(outcome.errorText());
        self->setStatus(status.title, status.detail);
    }
    ToolRegistry *registry = self->m_registry;
    QCoro::Task<> after = registry->refreshToolSettings(client, [self, run] { return self && self->isCurrent(run); });
    co_await after;
    run->finished = true;
}
