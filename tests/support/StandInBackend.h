#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

// The stand-in backend as a child process of a test: started on 127.0.0.1 with a
// fresh token and its own data folder, stopped when the fixture goes away. Every
// wait is bounded. With `scripting` on (the default) the stand-in's test hooks
// are served: scripted delays and failures per endpoint and a request log.
//
//     StandInBackend backend;
//     QVERIFY2(backend.start(), qPrintable(backend.errorString()));
//     APIClient client(backend.base(), backend.token());
class StandInBackend
{
public:
    struct Options
    {
        // Data folder; empty: a temporary folder owned by the fixture, kept across
        // restart() so that the data survives a backend restart.
        QString dataDir;
        bool scripting = true;
        QMap<QString, QString> environment; // extra variables (VANTREL_STANDIN_* switches)
        int readyTimeoutMs = 15000;
    };

    StandInBackend() = default;
    ~StandInBackend();
    StandInBackend(const StandInBackend &) = delete;
    StandInBackend &operator=(const StandInBackend &) = delete;

    // Launches and waits for the readiness line; false with errorString() set on failure.
    bool start();
    bool start(const Options &options);
    // Closes standard input, waits, then terminates and kills if it must.
    void stop(int timeoutMs = 5000);
    // Ends it at once with SIGKILL, as a crash would: requests in flight are
    // cut and nothing of its own clean-up runs. restart() brings it back.
    void kill(int timeoutMs = 5000);
    // Stops and starts again on the same data folder: a new port and a new token.
    bool restart();

    bool isRunning() const;
    int port() const { return m_port; }
    QUrl base() const; // http://127.0.0.1:<port>
    QString token() const { return m_token; }
    QString dataDir() const;
    QString errorString() const { return m_error; }
    QByteArray standardError() const; // what the child wrote there so far

    // Plain requests made by the fixture itself, for arranging data and reading
    // the hooks; they wait up to `timeoutMs` and are independent of the client
    // under test. Nothing when the request failed at the transport level.
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QJsonObject object() const; // the body as a JSON object (empty when not one)
    };
    std::optional<Reply> request(const QString &method, const QString &path,
                                 const std::optional<QJsonObject> &body = std::nullopt, int timeoutMs = 10000);
    // A 2xx reply's object; an empty object (and a warning) otherwise.
    QJsonObject call(const QString &method, const QString &path,
                     const std::optional<QJsonObject> &body = std::nullopt);

    // Test hooks (need scripting).
    // Replaces the scripted faults: each {"method", "path", "delay", "status", "error", "plain", "times"}.
    bool setFaults(const QJsonArray &faults);
    bool clearFaults() { return setFaults({}); }
    // Requests served so far, oldest first: {"method", "path", "query", "body"}.
    QJsonArray requests();
    bool clearRequests();
    // "METHOD path" of each request in requests(); a tool call adds its tool's name.
    static QStringList requestLines(const QJsonArray &requests);
    QStringList requestLines() { return requestLines(requests()); }

    // A fault entry.
    static QJsonObject delayFault(const QString &method, const QString &path, double seconds, int times = -1);
    static QJsonObject failureFault(const QString &method, const QString &path, int status, const QString &error,
                                    int times = -1);
    // Answers `reply` (status 200) in place of the real endpoint.
    static QJsonObject replyFault(const QString &method, const QString &path, const QJsonValue &reply,
                                  int times = -1);
    // Serves the request, then leaves `members` out of the reply object.
    static QJsonObject omitFault(const QString &method, const QString &path, const QStringList &members,
                                 int times = -1);
    // `fault` applied only to POST "/tool" calls of `tool` (its method and path are set here).
    static QJsonObject forTool(QJsonObject fault, const QString &tool);
    // Serves calls of `tool` with `arguments` merged into what was sent ({"offset": 0}
    // makes a backend that ignores paging).
    static QJsonObject argumentsFault(const QString &tool, const QJsonObject &arguments, int times = -1);

    // The interpreter that runs it: /usr/bin/python3 when present, else python3 from PATH.
    static QString pythonProgram();
    // 64 lower-case hex digits from the system's random source.
    static QString newToken();

private:
    bool launch();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_ownDataDir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stdout;
    QString m_token;
    int m_port = 0;
    QString m_error;
};
