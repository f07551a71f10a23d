/*
 * Lets updater tests drive AppUpdater with scripted replies and nobody at the screen. A test
 * stores replies with set(), which rewrites one JSON file whose path the constructor exports in
 * the environment; configure() points an updater at the system's python3 and the source tree, and
 * a RecordingPresenter logs what would be shown. The UpdaterScript must stay alive while a command
 * runs, because its destructor unsets the variables and its temporary folder goes with it.
 */
#pragma once

#include "runtime/AppUpdater.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Records what the updater would show and answers alerts with scripted choices.
class RecordingPresenter : public AppUpdatePresenter
{
public:
    QCoro::Task<int> showAlert(UpdateAlert alert) override
    {
        events << QStringLiteral("alert");
        alerts << alert;
        // Stays in step with alerts only if observed was set before the first alert.
        if (observed)
            busyAtAlert << observed->busy();
        // Without a queued choice the answer is 0, the first button, which accepts an offer. A
        // test that wants "Later" has to queue a 1.
        co_return choices.isEmpty() ? 0 : choices.takeFirst();
    }
    void showProgress() override { events << QStringLiteral("progress"); }
    void closeProgress() override { events << QStringLiteral("close progress"); }
    void terminateApplication() override { events << QStringLiteral("terminate"); }

    // When set, whether it was busy as each alert came up.
    const AppUpdater *observed = nullptr;
    QList<bool> busyAtAlert;

    QList<UpdateAlert> alerts;
    QList<int> choices;
    QStringList events;
};

// Points the stand-in updater script at a reply file written per case.
class UpdaterScript
{
public:
    UpdaterScript()
    {
        QVERIFY(m_dir.isValid());
        qputenv("VANTREL_UPDATES_SCRIPT", path().toUtf8());
        qputenv("VANTREL_UPDATES_ARGS_REPORT", reportPath().toUtf8());
    }
    ~UpdaterScript()
    {
        qunsetenv("VANTREL_UPDATES_SCRIPT");
        qunsetenv("VANTREL_UPDATES_ARGS_REPORT");
    }

    // The arguments the script received last, after its own name.
    QStringList lastArguments() const
    {
        QFile file(reportPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Output that does not parse or is not an array gives an empty list; an element that is
        // not a string shows as a marker.
        const auto value = JSONValue::decode(file.readAll());
        QStringList arguments;
        for (const JSONValue &argument : value ? value->array().value_or(JSONValue::Array()) : JSONValue::Array())
            arguments << argument.string().value_or(QStringLiteral("<not a string>"));
        return arguments;
    }

    QString path() const { return m_dir.filePath(QStringLiteral("updates.json")); }
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }

    // One reply per command: {"check": {"stdout": ..., "exit": ...}, "install": ...}.
    void set(const QByteArray &command, const QByteArray &stdoutText, int exitCode = 0)
    {
        // Replies add up across commands, and the same command again replaces its own. After
        // set("check", "{}", 2) the file holds {"check":{"stdout":"{}","exit":2}}.
        m_replies[command] = {stdoutText, exitCode};
        QByteArray json = "{";
        bool first = true;
        for (auto it = m_replies.cbegin(); it != m_replies.cend(); ++it) {
            if (!first)
                json += ",";
            first = false;
            json += "\"" + it.key() + "\":{\"stdout\":" + quoted(it.value().first) +
                    ",\"exit\":" + QByteArray::number(it.value().second) + "}";
        }
        json += "}";
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    // An updater that uses the system's python3 and the source tree's backend.
    static void configure(AppUpdater &updater)
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY2(!python.isEmpty(), "python3 is needed");
        updater.setResourcesDir(TestSupport::sourceDir());
        updater.setInterpreter(python);
    }

private:
    QString reportPath() const { return m_dir.filePath(QStringLiteral("arguments.json")); }

    // Escapes quotes, backslashes and line feeds, so replies must hold no other control
    // characters.
    static QByteArray quoted(const QByteArray &text)
    {
        QByteArray out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "\"";
    }

    QTemporaryDir m_dir;
    QMap<QByteArray, QPair<QByteArray, int>> m_replies;
};

inline UpdaterBackend noBackend()
{
    return {};
}
