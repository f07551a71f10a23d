#pragma once

#include "runtime/FakePython.h"
#include "runtime/UpdaterTestSupport.h"

#include "app/MainWindow.h"
#include "app/VantrelStudioApp.h"
#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/JSONValue.h"
#include "client/KeychainVault.h"
#include "platform/InMemorySecretStore.h"
#include "support/AsyncTest.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// One application value over a temporary settings file, a secret store in
// memory and a backend manager that runs the stand-in backend with the
// interpreter a test chooses (the pythonPath setting, changeable at any time).
// The stand-in writes its environment to reportPath() each time it starts.
class StudioFixture
{
public:
    StudioFixture()
    {
        QVERIFY(m_dir.isValid());
        KeychainVault::setStore(std::make_shared<InMemorySecretStore>());
        const QString settingsFile = m_dir.filePath(QStringLiteral("settings.ini"));
        KeychainVault::setSettingsFactory(
            [settingsFile] { return std::make_unique<QSettings>(settingsFile, QSettings::IniFormat); });
        KeychainVault::resetForTesting();
        UpdaterScript::configure(updater);
        updater.setPresenter(&presenter);
        script.set("check", R"({"message": "You are up to date."})");
    }

    ~StudioFixture()
    {
        app.reset();
        // Lets a fake pip that waits for this file finish.
        QFile release(releasePath());
        release.open(QIODevice::WriteOnly);
        KeychainVault::resetForTesting();
        KeychainVault::setStore(nullptr);
        KeychainVault::setSettingsFactory(nullptr);
    }

    static QString systemPython()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                              {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")});
        return python.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : python;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString reportPath() const { return path(QStringLiteral("environment.json")); }
    QString releasePath() const { return path(QStringLiteral("release-pip")); }
    QString supportDir() const { return path(QStringLiteral("support")); }
    QString venvPython() const { return supportDir() + QStringLiteral("/Quorvallent/venv/bin/python"); }

    // An interpreter that never announces readiness and ends when its standard input closes.
    QString silentPython() const
    {
        const QString file = path(QStringLiteral("silent-python"));
        QFile script(file);
        if (script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            script.write("#!/bin/sh\nexec cat > /dev/null\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return file;
    }

    // A private environment whose pip installs the PDF package until releasePath() exists.
    void installWaitingVenv() const
    {
        QVERIFY(FakePython::install(venvPython(), "IMPORT_STATUS=1\nPYPDF_WAIT_FILE='" + releasePath().toUtf8() + "'\n"));
    }

    BackendManager::Config backendConfig() const
    {
        BackendManager::Config config;
        config.pythonPath = [python = pythonPath] { return *python; };
        config.backendSourceSetting = [] { return QString(); };
        config.exportedEnvironment = [] { return QMap<QString, QString>(); };
        config.supportDir = supportDir();
        config.environment = QProcessEnvironment::systemEnvironment();
        config.environment.insert(QStringLiteral("RAG_BACKEND_SRC"), TestSupport::backendDir());
        config.environment.insert(QStringLiteral("VANTREL_STANDIN_ENV_REPORT"), reportPath());
        config.environment.insert(QStringLiteral("RAG_DATA_DIR"), path(QStringLiteral("data")));
        config.pythonSearchFolders = {QStringLiteral("/usr/bin")};
        config.timing.killGrace = std::chrono::milliseconds(2000);
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            config.environment.insert(it.key(), it.value());
        return config;
    }

    // Creates the application value (not yet launched).
    void create(bool silentCheck = false)
    {
        VantrelStudioApp::Options options;
        options.store = std::make_unique<QSettings>(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        options.backend = backendConfig();
        options.updater = &updater;
        updater.setCheckedAtStartup(!silentCheck);
        app = std::make_unique<VantrelStudioApp>(std::move(options));
    }

    // Launches and waits until the main window is the active window.
    bool launch()
    {
        app->launch();
        MainWindow *window = app->mainWindow();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

    BackendManager *backend() const { return app->backend(); }
    BackendManager::Phase phase() const { return app->backend()->state().phase; }

    // The stand-in's report of its environment; empty when there is none.
    JSONValue::Object report() const
    {
        QFile file(reportPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const auto value = JSONValue::decode(file.readAll());
        return value && value->object() ? *value->object() : JSONValue::Object();
    }

    // True when the backend at `base` answers /health to a client holding `token`.
    static bool accepts(const QUrl &base, const QString &token)
    {
        const APIClient client(base, token);
        const auto outcome = AsyncTest::settle(client.send(QStringLiteral("/health"), QStringLiteral("GET")));
        return outcome.finished && !outcome.error;
    }

    std::shared_ptr<QString> pythonPath = std::make_shared<QString>();
    // Extra variables for the stand-in (VANTREL_STANDIN_* switches), set before create().
    QMap<QString, QString> environment;
    AppUpdater updater;
    RecordingPresenter presenter;
    UpdaterScript script;
    std::unique_ptr<VantrelStudioApp> app;

private:
    QTemporaryDir m_dir;
};

// A Qt Test main that gives the offscreen platform a 1440×900 screen beside a
// 1280×760 one, so that the main window's default size fits, and a window can
// move to a screen where it does not.
#define STUDIO_TEST_MAIN(TestObject)                                                                           \
    int main(int argc, char **argv)                                                                           \
    {                                                                                                         \
        QTemporaryDir configDir;                                                                              \
        if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {                          \
            const QString file = configDir.filePath(QStringLiteral("screens.json"));                          \
            QFile config(file);                                                                               \
            if (config.open(QIODevice::WriteOnly)) {                                                          \
                config.write(R"({"screens": [)"                                                               \
                             R"({"name": "wide", "x": 0, "y": 0, "width": 1440, "height": 900,)"              \
                             R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"                         \
                             R"({"name": "small", "x": 1440, "y": 0, "width": 1280, "height": 760,)"          \
                             R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");                      \
                config.close();                                                                               \
                qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toUtf8());                        \
            }                                                                                                 \
        }                                                                                                     \
        QApplication application(argc, argv);                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                            \
        TestObject test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                               \
    }
