#pragma once

#include "client/JSONValue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// One alert of the updater, as data: the presenter turns it into a dialog.
struct UpdateAlert
{
    QString messageText;
    QString informativeText;
    QStringList buttons; // empty: a single default button

    friend bool operator==(const UpdateAlert &, const UpdateAlert &) = default;
};

// How the updater talks to the user. The application shows message boxes and a
// progress window; tests record what would have been shown.
class AppUpdatePresenter
{
public:
    virtual ~AppUpdatePresenter() = default;
    // Shows the alert modally; resumes with the index of the chosen button
    // (0 for the default button of a single-button alert).
    virtual QCoro::Task<int> showAlert(UpdateAlert alert) = 0;
    virtual void showProgress() = 0;
    virtual void closeProgress() = 0;
    // Quits the application; quitting stops the backend.
    virtual void terminateApplication() = 0;
};

class BackendManager;

// What the updater needs of the backend manager.
struct UpdaterBackend
{
    // The backend child's process id while it runs; nothing otherwise.
    std::function<std::optional<qint64>()> runningProcessId;
    std::function<void()> stop;

    // The application's backend manager; the result does nothing once it is gone.
    static UpdaterBackend of(BackendManager *manager);
};

// Checks for and installs application updates by running the backend's
// updater script with the bundled runtime and reading the one JSON object it
// prints. Main thread only; `busy` keeps checks and installs from overlapping.
class AppUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    static AppUpdater &shared();

    explicit AppUpdater(QObject *parent = nullptr);
    ~AppUpdater() override;

    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    std::optional<qint64> availableBuild() const { return m_availableBuild; }

    // Set by the application entry before its one silent check per launch.
    bool checkedAtStartup() const { return m_checkedAtStartup; }
    void setCheckedAtStartup(bool checked) { m_checkedAtStartup = checked; }

    // Not owned; must outlive every running check or install.
    void setPresenter(AppUpdatePresenter *presenter) { m_presenter = presenter; }
    AppUpdatePresenter *presenter() const { return m_presenter; }

    // The resources folder holding "backend/vantrel_studio/updates.py";
    // AppPaths::resourcesDir() unless set. An empty text means there is none.
    void setResourcesDir(const QString &dir) { m_resourcesDir = dir; }
    // The interpreter that runs the script: the resources' bundled runtime
    // ("runtime/bin/python3"), unless set.
    void setInterpreter(const QString &path) { m_interpreter = path; }

    QCoro::Task<> check(UpdaterBackend backend, bool manual);
    QCoro::Task<> install(UpdaterBackend backend);

    // Runs the script with `arguments` and returns its reply object; throws
    // AppError with the text the user sees.
    QCoro::Task<JSONValue::Object> execute(QStringList arguments) const;

    static QStringList installArguments(qint64 parentPid, const QString &appPath, qint64 build,
                                        std::optional<qint64> backendPid);

    static inline const QString initialMessage = QStringLiteral("Check for updates to Vantrel Studio.");
    static inline const QString closingNotice =
        QStringLiteral("The app will close, install the update, and restart. Finish any running work first.");

signals:
    void busyChanged(bool busy);
    void messageChanged(const QString &message);
    void availableBuildChanged();

private:
    void setBusy(bool busy);
    void setMessage(const QString &message);
    void setAvailableBuild(std::optional<qint64> build);
    QCoro::Task<int> alert(UpdateAlert alert);
    QString resourcesDir() const;
    QString interpreter(const QString &resources) const;

    bool m_busy = false;
    QString m_message = initialMessage;
    std::optional<qint64> m_availableBuild;
    bool m_checkedAtStartup = false;
    AppUpdatePresenter *m_presenter = nullptr;
    std::optional<QString> m_resourcesDir;
    std::optional<QString> m_interpreter;
};
