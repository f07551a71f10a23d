/*
 * Holds the state behind the stack picker and runs its two backend calls as coroutines. Opening
 * starts a load, which fills the names or the error; selecting a name asks the backend first and
 * then writes the settings. Both work on their own copy of the client and check after the wait
 * that the model still exists. Views follow the result through the change signals.
 */
#include "app/StackPickerModel.h"
#include "client/SameBackend.h"
#include "client/ObservableProperty.h"

#include "client/ErrorDescription.h"
#include "client/AppSettings.h"
#include "client/StackNames.h"

StackPickerModel::StackPickerModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    // The group isn't cached here, so a change made anywhere in the settings reaches the picker as
    // activeStackChanged.
    if (settings)
        connect(settings, &AppSettings::groupChanged, this, &StackPickerModel::activeStackChanged);
}

QString StackPickerModel::activeStack() const
{
    return m_settings ? m_settings->group() : QString();
}

void StackPickerModel::setClient(const std::optional<APIClient> &client)
{
    // Compared before the overwrite; the new client is stored even when it counts as the same
    // backend, but then no signal is sent.
    const bool same = sameBackend(m_client, client);
    m_client = client;
    if (!same)
        emit clientChanged();
}

void StackPickerModel::setShowing(bool showing)
{
    assignProperty(this, m_showing, showing, &StackPickerModel::showingChanged);
}

void StackPickerModel::setNames(const QStringList &names)
{
    assignProperty(this, m_names, names, &StackPickerModel::namesChanged);
}

void StackPickerModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &StackPickerModel::loadingChanged);
}

void StackPickerModel::setSwitching(bool switching)
{
    assignProperty(this, m_switching, switching, &StackPickerModel::switchingChanged);
}

void StackPickerModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &StackPickerModel::errorChanged);
}

void StackPickerModel::open()
{
    if (m_showing)
        return;
    setShowing(true);
    load();
}

void StackPickerModel::close()
{
    if (!m_showing)
        return;
    ++m_loadGeneration; // the opening's load is cancelled with it
    setShowing(false);
}

QStringList StackPickerModel::decodeNames(const JSONValue &reply)
{
    return stackNames(reply);
}

QCoro::Task<> StackPickerModel::load()
{
    QPointer<StackPickerModel> self(this);
    if (!m_client)
        co_return;
    const std::optional<APIClient> client = m_client;
    // Say this load is 1. Closing makes the generation 2 and reopening starts load 3, which also
    // owns the flag: a late reply to 1 is dropped and leaves the flag alone. Without the
    // reopening, 1 still owns the flag and clears it, though its reply is dropped.
    const quint64 generation = ++m_loadGeneration;
    m_loadingOwner = generation;
    setLoading(true);
    setError(std::nullopt);
    setNames({});

    std::optional<JSONValue> reply;
    std::exception_ptr failure;
    try {
        // A named task: g++ 12 can destroy temporaries of a co_await expression twice.
        QCoro::Task<JSONValue> call = client->send(QStringLiteral("/stacks"), QStringLiteral("GET"));
        reply = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may be destroyed during the wait, so no member may be touched before this test.
    if (!self)
        co_return;
    if (generation == m_loadGeneration) {
        if (reply)
            setNames(decodeNames(*reply));
        else
            setError(describeError(failure));
    }
    if (m_loadingOwner == generation)
        setLoading(false);
}

QCoro::Task<> StackPickerModel::select(QString name)
{
    QPointer<StackPickerModel> self(this);
    // Refuses a second switch, a name not in the current list, the active stack and a missing
    // client, all without setting an error.
    if (m_switching || !m_names.contains(name) || name == activeStack() || !m_client)
        co_return;
    const std::optional<APIClient> client = m_client;
    setSwitching(true);
    setError(std::nullopt);
    try {
        QCoro::Task<> call = client->setGroup(name, true);
        co_await std::move(call);
    } catch (...) {
        if (self) {
            setError(describeError(std::current_exception()));
            setSwitching(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    if (m_settings)
        m_settings->setGroup(name);
    close();
    // Cleared last, so canOpen() stays false until the group is stored and the popup closed.
    setSwitching(false);
}
