/*
 * Runs a Python HTTP server as a child process and steers it by POSTing JSON to its control paths.
 * start() makes the key, the token and the port that the other calls depend on; until it succeeds,
 * and again after stop(), control() returns a null value without sending anything. The remaining
 * calls build a body for control() and unpack its reply, so they block their caller in the same
 * way. A failed call unpacks to an empty array, an empty object or 0, just as an empty answer
 * does.
 */
#include "CommunityServicePeer.h"

#include "PeerProcess.h"
#include "StandInBackend.h"
#include "TestSupport.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QTimer>

CommunityServicePeer::~CommunityServicePeer()
{
    stop();
}

// A running child is stopped first, so calling this again gives a new process with a new key and
// token. The two waits are each given the full readyTimeoutMs: with the default 15000, a start
// that fails late may take about 30 seconds.
bool CommunityServicePeer::start(int readyTimeoutMs)
{
    stop();
    m_error.clear();
    m_apikey = QStringLiteral("sb_publishable_") + StandInBackend::newToken().left(31);
    m_controlToken = StandInBackend::newToken();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps Python from writing __pycache__ directories into the source tree.
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    m_process->setProcessEnvironment(env);
    m_process->setProgram(StandInBackend::pythonProgram());
    // With -P, Python does not put the script's own directory at the front of its module search
    // path.
    m_process->setArguments({QStringLiteral("-P"),
                             TestSupport::sourceDir() + QStringLiteral("/tests/peers/community_service/server.py"),
                             QStringLiteral("--apikey"), m_apikey, QStringLiteral("--control-token"), m_controlToken});
    m_process->start();
    if (!m_process->waitForStarted(readyTimeoutMs)) {
        m_error = QStringLiteral("The community stand-in did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    QByteArray out;
    m_port = PeerProcess::awaitReadyPort(*m_process, out, readyTimeoutMs);
    if (m_port > 0)
        return true;
    // Standard error has to be read before stop(), which destroys the process object along with
    // its buffered output.
    m_error = QStringLiteral("The community stand-in did not report readiness: ")
        + QString::fromUtf8(m_process->readAllStandardError());
    stop();
    return false;
}

// Does nothing when no child exists, so start() and the destructor can call it freely. m_error is
// left alone, which lets start() set its message first and clean up afterwards.
void CommunityServicePeer::stop(int timeoutMs)
{
    if (!m_process)
        return;
    PeerProcess::stop(*m_process, timeoutMs);
    m_process.reset();
    m_port = 0;
}

QUrl CommunityServicePeer::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

// Waits in a nested event loop for at most 10 seconds, so the test's other timers and sockets keep
// running during the call. The HTTP status is not looked at: an error reply with a JSON body is
// returned like any other.
QJsonValue CommunityServicePeer::control(const QString &path, const QJsonObject &body)
{
    if (!m_process || m_port == 0)
        return {};
    QNetworkAccessManager manager;
    // A proxy set for the application or the system must not receive this loopback request.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(base().toString() + path));
    request.setRawHeader("X-Control-Token", m_controlToken.toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(10000);
    // If the reply had already finished, its signal would be gone and the loop would sit until the
    // timer fired.
    if (!reply->isFinished())
        loop.exec();
    QJsonValue result;
    if (reply->isFinished()) {
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        // A body that is not JSON parses to a null document, and so becomes an empty object here.
        result = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    } else {
        reply->abort();
    }
    delete reply;
    return result;
}

QJsonArray CommunityServicePeer::requests()
{
    return control(QStringLiteral("/__control/requests")).toArray();
}

// Fetches the whole log each time and filters it here. Both comparisons are exact and
// case-sensitive, and the order of the log is kept.
QJsonArray CommunityServicePeer::requests(const QString &method, const QString &path)
{
    QJsonArray matching;
    for (const QJsonValue &value : requests()) {
        const QJsonObject request = value.toObject();
        if (request.value(QStringLiteral("method")).toString() == method
            && request.value(QStringLiteral("path")).toString() == path)
            matching.append(request);
    }
    return matching;
}

void CommunityServicePeer::fail(const QString &method, const QString &path, int status, const QJsonObject &json,
                                int times)
{
    script(QJsonObject{{QStringLiteral("method"), method},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("json"), json},
                       {QStringLiteral("times"), times}});
}

void CommunityServicePeer::hold(const QString &method, const QString &path, int times)
{
    script(QJsonObject{{QStringLiteral("method"), method},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("hold"), true},
                       {QStringLiteral("times"), times}});
}

// Also 0 when the control call fails, so a test that polls for 0 cannot tell the two apart.
int CommunityServicePeer::held()
{
    return control(QStringLiteral("/__control/held")).toObject().value(QStringLiteral("held")).toInt();
}

void CommunityServicePeer::release(int count)
{
    control(QStringLiteral("/__control/release"), QJsonObject{{QStringLiteral("count"), count}});
}

int CommunityServicePeer::held(const QString &path)
{
    return control(QStringLiteral("/__control/held"), QJsonObject{{QStringLiteral("path"), path}})
        .toObject()
        .value(QStringLiteral("held"))
        .toInt();
}

void CommunityServicePeer::release(const QString &path, int count)
{
    control(QStringLiteral("/__control/release"),
            QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("count"), count}});
}

QJsonObject CommunityServicePeer::issueSession(const QString &userId)
{
    return control(QStringLiteral("/__control/session"), QJsonObject{{QStringLiteral("user_id"), userId}}).toObject();
}

// The first match wins when a header is repeated. A header sent with no value gives an empty
// string, which differs from none.
std::optional<QString> CommunityServicePeer::header(const QJsonObject &request, const QString &name)
{
    for (const QJsonValue &pair : request.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray header = pair.toArray();
        if (header.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return header.at(1).toString();
    }
    return std::nullopt;
}

// Names come in the order received, in lower case, and a repeated header is listed as often as it
// was sent.
QStringList CommunityServicePeer::headerNames(const QJsonObject &request)
{
    QStringList names;
    for (const QJsonValue &pair : request.value(QStringLiteral("headers")).toArray())
        names.append(pair.toArray().at(0).toString().toLower());
    return names;
}
