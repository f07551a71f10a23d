#pragma once

#include "support/StandInBackend.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

// The stand-in tunnel client (tests/peers/tunnel_client.py) behind a launcher
// script in a temporary folder: the manager starts the launcher with an
// environment built from nothing, and the launcher runs the stand-in with the
// scenario this fixture writes (see the stand-in's own description). Whatever
// client is still alive when the fixture goes away is killed, so none outlives
// a test; tests check that themselves with isGone().
class TunnelClientPeer
{
public:
    explicit TunnelClientPeer(const QJsonObject &scenario = {})
    {
        const QString script = TestSupport::sourceDir() + QStringLiteral("/tests/peers/tunnel_client.py");
        QFile launcher(launcherPath());
        if (launcher.open(QIODevice::WriteOnly)) {
            // Python rather than a shell, which would add PWD to the environment.
            launcher.write("#!" + StandInBackend::pythonProgram().toUtf8() + "\nimport runpy, sys\nsys.argv = ["
                           + pythonString(script) + ", '--scenario', " + pythonString(scenarioPath())
                           + "] + sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n");
            launcher.close();
            launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        setScenario(scenario);
    }

    ~TunnelClientPeer()
    {
        const qint64 id = pid();
        if (alive(id))
            ::kill(pid_t(id), SIGKILL);
    }

    TunnelClientPeer(const TunnelClientPeer &) = delete;
    TunnelClientPeer &operator=(const TunnelClientPeer &) = delete;

    QString folder() const { return m_dir.path(); }
    QString launcherPath() const { return m_dir.filePath(QStringLiteral("tunnel-client")); }
    QString scenarioPath() const { return m_dir.filePath(QStringLiteral("scenario.json")); }
    QString recordPath() const { return m_dir.filePath(QStringLiteral("record.json")); }

    void setScenario(QJsonObject scenario)
    {
        scenario.insert(QStringLiteral("record"), recordPath());
        QFile file(scenarioPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(scenario).toJson());
    }

    // What the client last recorded; empty before it ran.
    QJsonObject record() const
    {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    bool hasRun() const { return QFile::exists(recordPath()); }
    qint64 pid() const { return qint64(record().value(QStringLiteral("pid")).toDouble()); }
    QStringList arguments() const { return strings(QStringLiteral("args")); }
    QStringList environmentNames() const { return strings(QStringLiteral("env_names")); }
    QStringList probes() const { return strings(QStringLiteral("probes")); }

    static bool alive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH); }
    // The client ran and has ended (no zombie left either: its parent reaped it).
    bool isGone() const { return hasRun() && !alive(pid()); }

private:
    static QByteArray pythonString(const QString &text)
    {
        return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }

    QStringList strings(const QString &key) const
    {
        QStringList list;
        for (const QJsonValue &value : record().value(key).toArray())
            list << value.toString();
        return list;
    }

    QTemporaryDir m_dir;
};
