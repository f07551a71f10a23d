/*
 * Runs a Python backend as a child process and talks to it over HTTP. start() settles the options
 * and the data folder, then launch() builds the environment, starts the interpreter and waits for
 * the port; restart() goes through launch() alone, so options and folder carry over. The port
 * doubles as the readiness flag: it is set once the child reports it, goes back to 0 in stop() and
 * kill(), and request() sends nothing without it. The calls to the test hooks build on request(),
 * and the static fault builders make the JSON that setFaults() sends.
 */
#include "StandInBackend.h"

#include "PeerProcess.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

StandInBackend::~StandInBackend()
{
    // Runs before the members are destroyed, so the child is ended before the temporary folder it
    // uses is deleted.
    stop();
}

QString StandInBackend::newToken()
{
    // The 32 bytes are overwritten as eight 32-bit words, so they need no initial value; the size
    // must stay a multiple of four.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QString StandInBackend::pythonProgram()
{
    // The system interpreter first: a version-manager shim found earlier on PATH
    // costs about a second per start.
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStringLiteral("python3") : system;
}

bool StandInBackend::start()
{
    return start(Options{});
}

bool StandInBackend::start(const Options &options)
{
    // The old child has to go first: replacing or resetting m_ownDataDir below deletes the folder
    // it was working in.
    stop();
    m_options = options;
    if (m_options.dataDir.isEmpty()) {
        m_ownDataDir = std::make_unique<QTemporaryDir>();
        if (!m_ownDataDir->isValid()) {
            m_error = QStringLiteral("No temporary data folder: ") + m_ownDataDir->errorString();
            return false;
        }
    } else {
        m_ownDataDir.reset();
    }
    return launch();
}

bool StandInBackend::restart()
{
    // Expects an earlier start(): that is where the options and the data folder reused here come
    // from.
    stop();
    return launch();
}

QString StandInBackend::dataDir() const
{
    return m_ownDataDir ? m_ownDataDir->path() : m_options.dataDir;
}

bool StandInBackend::launch()
{
    m_error.clear();
    m_stdout.clear();
    m_port = 0;
    m_token = newToken();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Switches inherited from the shell are dropped, so that a test sees just the ones it asks
    // for. keys() returns a separate list, which makes removing inside the loop possible.
    for (const QString &key : env.keys()) {
        if (key.startsWith(QLatin1String("VANTREL_STANDIN_")))
            env.remove(key);
    }
    env.insert(QStringLiteral("PYTHONPATH"), TestSupport::backendDir());
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    env.insert(QStringLiteral("RAG_GUI_TOKEN"), m_token);
    env.insert(QStringLiteral("RAG_DATA_DIR"), dataDir());
    if (m_options.scripting)
        env.insert(QStringLiteral("VANTREL_STANDIN_SCRIPTING"), QStringLiteral("1"));
    // Inserted last, so a test's own variables win over those set above. Overriding RAG_GUI_TOKEN
    // this way would leave token() out of step with the child.
    for (auto it = m_options.environment.cbegin(); it != m_options.environment.cend(); ++it)
        env.insert(it.key(), it.value());

    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setProgram(pythonProgram());
    // -P keeps Python from putting the current folder on the module path, so the package is looked
    // up through PYTHONPATH.
    m_process->setArguments({QStringLiteral("-P"), QStringLiteral("-m"), QStringLiteral("vantrel_studio"),
                             QStringLiteral("--gui-server")});
    m_process->start();
    if (!m_process->waitForStarted(m_options.readyTimeoutMs)) {
        m_error = QStringLiteral("The stand-in backend did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }

    // This wait gets the full timeout again after waitForStarted(), so with the default 15000 ms a
    // launch may take about 30 seconds before it fails.
    m_port = PeerProcess::awaitReadyPort(*m_process, m_stdout, m_options.readyTimeoutMs);
    if (m_port > 0)
        return true;
    // Standard error is read before stop(), which discards the process and its output with it.
    // stop() leaves m_error alone, so the message survives.
    m_error = QStringLiteral("The stand-in backend did not report readiness. Standard error: ")
        + QString::fromUtf8(standardError());
    stop();
    return false;
}

void StandInBackend::stop(int timeoutMs)
{
    if (!m_process)
        return;
    // The timeout applies to each step, closing, terminating and killing, so the default of 5000
    // ms can add up to 15 seconds.
    PeerProcess::stop(*m_process, timeoutMs);
    m_process.reset();
    m_port = 0;
}

void StandInBackend::kill(int timeoutMs)
{
    if (!m_process)
        return;
    // Options and data folder are left in place, which is what lets restart() continue on the same
    // data.
    m_process->kill();
    m_process->waitForFinished(timeoutMs);
    m_process.reset();
    m_port = 0;
}

bool StandInBackend::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && m_port > 0;
}

QUrl StandInBackend::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QByteArray StandInBackend::standardError() const
{
    // Reading drains the channel: a second call returns just what arrived since the first, and
    // nothing is left once the process is gone.
    return m_process ? m_process->readAllStandardError() : QByteArray();
}

QJsonObject StandInBackend::Reply::object() const
{
    return QJsonDocument::fromJson(body).object();
}

// Blocks in a local event loop until the reply finishes or the timer fires; other events of this
// thread are handled meanwhile. An error status such as 404 still gives a Reply, while a refused
// connection or a timeout gives nullopt.
std::optional<StandInBackend::Reply> StandInBackend::request(const QString &method, const QString &path,
                                                             const std::optional<QJsonObject> &body, int timeoutMs)
{
    if (!isRunning())
        return std::nullopt;
    QNetworkAccessManager manager;
    // Keeps a proxy configured on the machine from getting between the test and the loopback
    // address.
    manager.setProxy(QNetworkProxy::NoProxy);
    // The path is joined as text, so it must begin with a slash and may carry a query, as in
    // "/items?limit=5".
    QNetworkRequest request(QUrl(base().toString() + path));
    request.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
    QByteArray data;
    if (body) {
        data = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }
    QNetworkReply *reply = manager.sendCustomRequest(request, method.toLatin1(), data);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    std::optional<Reply> result;
    if (reply->isFinished()) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply can also finish without any HTTP status, for instance when the connection is
        // refused; the result then stays empty.
        if (status.isValid())
            result = Reply{status.toInt(), reply->readAll()};
    } else {
        reply->abort();
    }
    delete reply;
    return result;
}

QJsonObject StandInBackend::call(const QString &method, const QString &path, const std::optional<QJsonObject> &body)
{
    const auto reply = request(method, path, body);
    // A 2xx reply whose body is not a JSON object also ends up as an empty object, but without the
    // warning.
    if (!reply || reply->status < 200 || reply->status > 299) {
        qWarning().noquote() << "stand-in request failed:" << method << path
                             << (reply ? QString::number(reply->status) + QLatin1Char(' ')
                                         + QString::fromUtf8(reply->body)
                                       : QStringLiteral("no reply"));
        return {};
    }
    return reply->object();
}

bool StandInBackend::setFaults(const QJsonArray &faults)
{
    const auto reply = request(QStringLiteral("POST"), QStringLiteral("/_standin/faults"),
                               QJsonObject{{QStringLiteral("faults"), faults}});
    return reply && reply->status == 200;
}

QJsonArray StandInBackend::requests()
{
    // A failed call gives an empty array too, so the warning from call() is what tells it from an
    // empty log.
    return call(QStringLiteral("GET"), QStringLiteral("/_standin/requests"))
        .value(QStringLiteral("requests"))
        .toArray();
}

QStringList StandInBackend::requestLines(const QJsonArray &requests)
{
    QStringList lines;
    for (const QJsonValue &value : requests) {
        const QJsonObject request = value.toObject();
        const QString path = request.value(QStringLiteral("path")).toString();
        QString line = request.value(QStringLiteral("method")).toString() + QLatin1Char(' ') + path;
        // Tool calls share one path, so the name tells them apart: a body with the name "search"
        // gives "POST /tool search".
        if (path == QLatin1String("/tool"))
            line += QLatin1Char(' ')
                    + request.value(QStringLiteral("body")).toObject().value(QStringLiteral("name")).toString();
        lines.append(line);
    }
    return lines;
}

bool StandInBackend::clearRequests()
{
    const auto reply = request(QStringLiteral("POST"), QStringLiteral("/_standin/requests/clear"), QJsonObject{});
    return reply && reply->status == 200;
}

QJsonObject StandInBackend::delayFault(const QString &method, const QString &path, double seconds, int times)
{
    QJsonObject fault{{QStringLiteral("method"), method}, {QStringLiteral("path"), path},
                      {QStringLiteral("delay"), seconds}};
    // A negative count leaves "times" out altogether, whereas 0 is sent as 0. The other fault
    // builders follow the same rule.
    if (times >= 0)
        fault.insert(QStringLiteral("times"), times);
    return fault;
}

QJsonObject StandInBackend::failureFault(const QString &method, const QString &path, int status,
                                         const QString &error, int times)
{
    QJsonObject fault{{QStringLiteral("method"), method}, {QStringLiteral("path"), path},
                      {QStringLiteral("status"), status}, {QStringLiteral("error"), error}};
    if (times >= 0)
        fault.insert(QStringLiteral("times"), times);
    return fault;
}

QJsonObject StandInBackend::replyFault(const QString &method, const QString &path, const QJsonValue &reply, int times)
{
    QJsonObject fault{{QStringLiteral("method"), method}, {QStringLiteral("path"), path},
                      {QStringLiteral("reply"), reply}};
    if (times >= 0)
        fault.insert(QStringLiteral("times"), times);
    return fault;
}

QJsonObject StandInBackend::omitFault(const QString &method, const QString &path, const QStringList &members,
                                      int times)
{
    QJsonObject fault{{QStringLiteral("method"), method}, {QStringLiteral("path"), path},
                      {QStringLiteral("omit"), QJsonArray::fromStringList(members)}};
    if (times >= 0)
        fault.insert(QStringLiteral("times"), times);
    return fault;
}

QJsonObject StandInBackend::forTool(QJsonObject fault, const QString &tool)
{
    // Overwrites any method and path already in the fault and keeps the rest: a delayFault() for
    // GET "/x" with 2 seconds becomes a POST "/tool" fault, still with that delay.
    fault.insert(QStringLiteral("method"), QStringLiteral("POST"));
    fault.insert(QStringLiteral("path"), QStringLiteral("/tool"));
    fault.insert(QStringLiteral("tool"), tool);
    return fault;
}

QJsonObject StandInBackend::argumentsFault(const QString &tool, const QJsonObject &arguments, int times)
{
    // Method and path are missing here because forTool() fills them in.
    QJsonObject fault{{QStringLiteral("arguments"), arguments}};
    if (times >= 0)
        fault.insert(QStringLiteral("times"), times);
    return forTool(fault, tool);
}
