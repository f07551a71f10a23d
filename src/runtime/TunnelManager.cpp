#include "runtime/TunnelManager.h"

#include "client/CallOutcome.h"
#include "client/HttpTransport.h"
#include "client/KeychainVault.h"
#include "client/ObservableProperty.h"
#include "client/ErrorDescription.h"
#include "platform/ChildProcess.h"
#include "runtime/BackendManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <QCoro/QCoroSignal>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

const QStringList TunnelManager::inheritedVariables = {
    QStringLiteral("HOME"),          QStringLiteral("PATH"),          QStringLiteral("TMPDIR"),
    QStringLiteral("LANG"),          QStringLiteral("SSL_CERT_FILE"), QStringLiteral("SSL_CERT_DIR"),
};

namespace {

const QString runtimeKeyVariable = QStringLiteral("RAG_TUNNEL_RUNTIME_KEY");
const QString mcpAuthVariable = QStringLiteral("RAG_TUNNEL_MCP_AUTH");

// The client writes one short line; anything longer is not a health address.
constexpr qint64 healthFileLimit = 64 * 1024;

// The health file's text, or nothing while it is absent or not UTF-8.
std::optional<QString> readHealthFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(healthFileLimit);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString systemErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

} // namespace

QString TunnelManager::exitText(int status)
{
    return QStringLiteral("Tunnel client exited (status %1). Check the tunnel ID, key, and network access.")
        .arg(status);
}

TunnelManager::TunnelManager(QObject *parent) : QObject(parent) {}

// Releasing the manager only releases its fields: the owner stops it first.
// A stopped client still within its grace period is waited for here, and
// killed at its end, so that none outlives the application.
TunnelManager::~TunnelManager()
{
    for (const QPointer<QProcess> &process : std::as_const(m_ending)) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        if (!process->waitForFinished(int(m_killGrace.count()))) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process.data();
    }
}

QStringList TunnelManager::clientArguments(const QString &tunnelID, const QString &serverURL,
                                           const QString &healthFile, const QString &organizationID)
{
    // Secrets are named by variable ("env:"), never put on the command line.
    QStringList arguments = {
        QStringLiteral("run"),
        QStringLiteral("--control-plane.tunnel-id"),
        tunnelID,
        QStringLiteral("--control-plane.api-key"),
        QStringLiteral("env:") + runtimeKeyVariable,
        QStringLiteral("--mcp.server-url"),
        serverURL,
        QStringLiteral("--mcp.extra-headers"),
        QStringLiteral("Authorization: env:") + mcpAuthVariable,
        QStringLiteral("--health.listen-addr"),
        QStringLiteral("127.0.0.1:0"),
        QStringLiteral("--health.url-file"),
        healthFile,
    };
    const QString organization = organizationID.trimmed();
    if (!organization.isEmpty())
        arguments << QStringLiteral("--control-plane.organization-id") << organization;
    return arguments;
}

QProcessEnvironment TunnelManager::clientEnvironment(const QProcessEnvironment &application, const QString &apiKey,
                                                     const QString &mcpToken)
{
    // Built from nothing: proxies, library paths and the rest of the
    // application's environment stay out of the client.
    QProcessEnvironment environment;
    for (const QString &name : inheritedVariables) {
        if (application.contains(name))
            environment.insert(name, application.value(name));
    }
    environment.insert(runtimeKeyVariable, apiKey);
    environment.insert(mcpAuthVariable, QStringLiteral("Bearer ") + mcpToken);
    return environment;
}

std::optional<QByteArray> TunnelManager::readinessURL(const QString &healthText)
{
    // Checked on the text as written: QUrl would lowercase "HTTP" and turn
    // "127.1" into 127.0.0.1, and a user part would become an Authorization.
    const QString text = healthText.trimmed();
    const QString prefix = QStringLiteral("http://");
    if (!text.startsWith(prefix))
        return std::nullopt;
    qsizetype end = text.size();
    for (const QChar delimiter : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = text.indexOf(delimiter, prefix.size());
        if (at >= 0)
            end = std::min(end, at);
    }
    const QString authority = text.mid(prefix.size(), end - prefix.size());
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? authority : authority.left(colon);
    const QString port = colon < 0 ? QString() : authority.mid(colon + 1);
    if (host != QStringLiteral("127.0.0.1"))
        return std::nullopt;
    for (const QChar c : port) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);
    url.setPath(path + (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + QStringLiteral("readyz"),
                QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url.toEncoded(QUrl::RemoveFragment);
}

QCoro::Task<> TunnelManager::start(APIClient client, QString executable, QString tunnelID, QString organizationID,
                                   QString apiKey)
{
    QPointer<TunnelManager> self(this);
    if (m_active)
        co_return;

    const QString trimmedPath = executable.trimmed();
    const QString program = trimmedPath.isEmpty() ? QString()
                                                   : ChildProcess::absolute(BackendManager::expandTilde(trimmedPath));
    const QString id = tunnelID.trimmed();
    const QString key = apiKey.trimmed();
    const QFileInfo file(program);
    if (program.isEmpty() || !file.isFile() || !file.isExecutable() || id.isEmpty() || key.isEmpty()) {
        setStatus(invalidInputText);
        co_return;
    }
    try {
        KeychainVault::set(keyEntry, key);
    } catch (...) {
        setStatus(describeError(std::current_exception()));
        co_return;
    }

    setActive(true);
    setReady(false);
    setStatus(startingText);
    const QUuid run = QUuid::createUuid();
    m_generation = run;
    m_client = client;

    // The previous run's stop request reaches the backend before this start.
    if (const std::shared_ptr<TunnelTaskHandle> previousStop = m_stopTask) {
        QCoro::Task<> waiting = previousStop->waitUntilFinished();
        co_await std::move(waiting);
        if (!self || m_generation != run)
            co_return;
    }

    // A stop() during the request waits for this handle before it sends its own.
    const auto endpoint = std::make_shared<TunnelTaskHandle>();
    m_endpointTask = endpoint;
    QCoro::Task<JSONValue> request =
        client.send(QStringLiteral("/tunnel/mcp/start"), QStringLiteral("POST"), JSONValue(JSONValue::Object{}));
    QCoro::Task<CallOutcome> call = outcomeOf(std::move(request));
    const CallOutcome outcome = co_await std::move(call);
    endpoint->finish();
    if (!self)
        co_return;
    if (m_endpointTask == endpoint)
        m_endpointTask.reset();
    if (m_generation != run)
        co_return; // stopped meanwhile: nothing is launched
    if (!outcome.succeeded()) {
        failRun(run, outcome.errorText());
        co_return;
    }

    const std::optional<JSONValue> urlMember = (*outcome.reply)[QStringLiteral("url")];
    const std::optional<JSONValue> tokenMember = (*outcome.reply)[QStringLiteral("token")];
    const std::optional<QString> serverURL = urlMember ? urlMember->string() : std::nullopt;
    const std::optional<QString> token = tokenMember ? tokenMember->string() : std::nullopt;
    if (!serverURL || !token) {
        failRun(run, missingEndpointText);
        co_return;
    }

    // Made owner-only in the one mkdir call, so it is never open to anyone else,
    // and never an existing folder (mkdir fails on one).
    const QString base = QDir::tempPath();
    std::error_code parents;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(base).toStdString()), parents);
    if (parents) {
        failRun(run, QString::fromStdString(parents.message()));
        co_return;
    }
    const QString folder = base + QStringLiteral("/rag-tunnel-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0) {
        failRun(run, systemErrorText(errno));
        co_return;
    }
    m_workDirectory = folder;
    const QString healthFile = folder + QStringLiteral("/health-url");

    launch(run, program, clientArguments(id, *serverURL, healthFile, organizationID),
           clientEnvironment(QProcessEnvironment::systemEnvironment(), key, *token));
    if (m_generation != run)
        co_return; // the launch failed at once

    setStatus(waitingText);
    const auto monitor = std::make_shared<TunnelTaskHandle>();
    m_monitor = monitor;
    watchReadiness(self, run, healthFile, monitor);
}

void TunnelManager::launch(const QUuid &run, const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment)
{
    // Not a child of the manager: releasing the manager must not end the client
    // through the QProcess destructor; stop() hands it to a terminator that
    // deletes it once the client has ended.
    auto *process = new QProcess;
    ChildProcess::prepare(*process);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    // Nothing the client prints is read or kept.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The exit handler; stop() disconnects it before it ends the client.
    connect(process, &QProcess::finished, this, [this, run](int exitCode, QProcess::ExitStatus) {
        // For a client killed by a signal Qt reports the signal number.
        failRun(run, exitText(exitCode));
    });
    connect(process, &QProcess::errorOccurred, this, [this, run, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failRun(run, process->errorString());
    });
    m_process = process;
    process->start();
}

void TunnelManager::failRun(const QUuid &run, const QString &message)
{
    if (m_generation != run)
        return;
    stop();
    setStatus(message);
}

void TunnelManager::stop()
{
    m_generation = QUuid::createUuid();

    if (m_monitor) {
        m_monitor->cancel();
        m_monitor.reset();
    }

    if (m_process) {
        QProcess *process = m_process;
        m_process = nullptr;
        QObject::disconnect(process, nullptr, this, nullptr); // the exit handler
        m_ending.removeAll(nullptr);
        m_ending << process;
        ChildProcess::terminate(process, m_killGrace);
    }

    if (m_client) {
        auto handle = std::make_shared<TunnelTaskHandle>();
        auto previousStop = m_stopTask;
        m_stopTask = handle;
        sendStopRequest(*m_client, previousStop, m_endpointTask, handle);
        m_client.reset();
    }

    if (!m_workDirectory.isEmpty()) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(m_workDirectory).toStdString()), ignored);
        m_workDirectory.clear();
    }

    setOperatorURL(std::nullopt);
    setActive(false);
    setReady(false);
    setStatus(stoppedText);
}

QCoro::Task<> TunnelManager::sendStopRequest(APIClient client, std::shared_ptr<TunnelTaskHandle> previousStop,
                                             std::shared_ptr<TunnelTaskHandle> endpoint,
                                             std::shared_ptr<TunnelTaskHandle> self)
{
    // The backend hears start and stop requests strictly in the order of the runs.
    if (previousStop) {
        QCoro::Task<> waiting = previousStop->waitUntilFinished();
        co_await std::move(waiting);
    }
    if (endpoint) {
        QCoro::Task<> waiting = endpoint->waitUntilFinished();
        co_await std::move(waiting);
    }
    // The outcome does not matter: the tunnel is stopped on this side either way.
    QCoro::Task<JSONValue> request =
        client.send(QStringLiteral("/tunnel/mcp/stop"), QStringLiteral("POST"), JSONValue(JSONValue::Object{}));
    QCoro::Task<CallOutcome> call = outcomeOf(std::move(request));
    co_await std::move(call);
    self->finish();
}

QCoro::Task<> TunnelManager::watchReadiness(QPointer<TunnelManager> self, QUuid run, QString healthFile,
                                            std::shared_ptr<TunnelTaskHandle> handle)
{
    // First pass at once, then a pause after each pass; stop() cancels the
    // handle, which also cuts the pause short.
    while (!handle->isCancelled() && self && self->m_generation == run) {
        ++self->m_readinessPasses;
        const std::optional<QString> text = readHealthFile(healthFile);
        const std::optional<QByteArray> url = text ? readinessURL(*text) : std::nullopt;
        if (url) {
            QCoro::Task<bool> probing = probe(*url);
            const bool ready = co_await std::move(probing);
            if (handle->isCancelled() || !self || self->m_generation != run)
                break;
            self->setReady(ready);
            self->setStatus(ready ? readyText : notReadyText);
        }
        const std::chrono::milliseconds interval = self->m_pollInterval;
        auto pause = qCoro(handle.get(), &TunnelTaskHandle::cancelled, interval);
        co_await std::move(pause);
    }
    handle->finish();
}

QCoro::Task<bool> TunnelManager::probe(QByteArray url)
{
    // The process's own transport: no proxy, no redirect followed (a 3xx is
    // not ready), no Authorization.
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.idleSeconds = std::chrono::duration<double>(probeTimeout).count();
    request.totalSeconds = request.idleSeconds;
    const std::unique_ptr<HttpExchange> exchange = HttpTransport::shared()->start(request);
    if (!exchange->isFinished()) {
        auto answered = qCoro(exchange.get(), &HttpExchange::finished);
        co_await std::move(answered);
    }
    co_return !exchange->error() && exchange->status() == 200;
}

void TunnelManager::setStatus(const QString &status)
{
    assignProperty(this, m_status, status, &TunnelManager::statusChanged);
}

void TunnelManager::setActive(bool active)
{
    assignProperty(this, m_active, active, &TunnelManager::activeChanged);
}

void TunnelManager::setReady(bool ready)
{
    assignProperty(this, m_ready, ready, &TunnelManager::readyChanged);
}

void TunnelManager::setOperatorURL(const std::optional<QUrl> &url)
{
    assignProperty(this, m_operatorURL, url, &TunnelManager::operatorURLChanged);
}
