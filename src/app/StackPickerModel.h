#pragma once

#include "client/APIClient.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class AppSettings;

// The logic of the sidebar's stack picker: the list of stacks the backend
// reports, and the switch to one of them. The active stack is AppSettings.group;
// it changes only after the backend has accepted the switch.
//
// Each opening of the popup starts a load tied to that opening: closing the
// popup, or opening it again, cancels it, and a cancelled load drops its reply.
// The loading flag belongs to the load that set it last, so a cancelled load
// that ends late cannot clear the flag of a newer one. A switch is not tied to
// the popup; only one runs at a time.
class StackPickerModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)

public:
    // The settings are not owned and must outlive the model.
    explicit StackPickerModel(AppSettings *settings, QObject *parent = nullptr);

    bool showing() const { return m_showing; }
    QStringList names() const { return m_names; }
    bool loading() const { return m_loading; }
    bool switching() const { return m_switching; }
    std::optional<QString> error() const { return m_error; }
    QString activeStack() const; // AppSettings.group
    // The picker button is usable: a backend is running and no switch is in flight.
    bool canOpen() const { return m_client.has_value() && !m_switching; }

    // The backend client of the moment (absent while the backend is not running).
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }

    // The popup appears (and loads the list) or goes away (cancelling the load).
    void open();
    void close();

    // GET "/stacks" into names(), or a failure into error(). Cancelled by close()
    // and by a newer load.
    QCoro::Task<> load();
    // Switches the backend to `name`, one of names() other than the active stack,
    // then makes it AppSettings.group and closes the popup.
    QCoro::Task<> select(QString name);

    // The "name" strings of the reply's "stacks" array, in order.
    static QStringList decodeNames(const JSONValue &reply);

signals:
    void showingChanged();
    void namesChanged();
    void loadingChanged();
    void switchingChanged();
    void errorChanged();
    void activeStackChanged();
    void clientChanged();

private:
    void setShowing(bool showing);
    void setNames(const QStringList &names);
    void setLoading(bool loading);
    void setSwitching(bool switching);
    void setError(const std::optional<QString> &error);

    QPointer<AppSettings> m_settings;
    std::optional<APIClient> m_client;
    bool m_showing = false;
    QStringList m_names;
    bool m_loading = false;
    bool m_switching = false;
    std::optional<QString> m_error;
    quint64 m_loadGeneration = 0; // the load that may still apply its reply
    quint64 m_loadingOwner = 0;   // the load whose flag `loading` is
};
