/*
 * Runs the trigger picker, from loading the stack's scripts to writing the chosen one into the
 * draft. Each opening gets its own shared cancel flag, which the load coroutine keeps and checks
 * once its reply arrives. Closing or reopening sets the old flag, so a late reply can't overwrite
 * the options.
 */
#include "automation/PlayTrigger.h"
#include "automation/PlaysModel.h"
#include "client/CallOutcome.h"

void PlaysModel::openListenerPicker()
{
    if (m_listenerLoadCancelled)
        *m_listenerLoadCancelled = true;
    m_listenerLoadCancelled = std::make_shared<bool>(false);
    if (!m_showListenerPicker) {
        m_showListenerPicker = true;
        emit listenerPickerChanged();
    }
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    loadListenerScripts(m_listenerLoadCancelled);
}

void PlaysModel::closeListenerPicker()
{
    if (m_listenerLoadCancelled)
        *m_listenerLoadCancelled = true;
    if (m_showListenerPicker) {
        m_showListenerPicker = false;
        emit listenerPickerChanged();
    }
}

void PlaysModel::setLoadingListeners(bool loading)
{
    if (m_loadingListeners == loading)
        return;
    m_loadingListeners = loading;
    emit listenerPickerChanged();
}

QCoro::Task<> PlaysModel::loadListenerScripts(std::shared_ptr<bool> cancelled)
{
    // The model may be destroyed during the await, so this guard is checked before any member is
    // touched again.
    QPointer<PlaysModel> self(this);
    if (!m_client)
        co_return;
    m_listenerOptions.clear();
    m_loadingListeners = true;
    emit listenerPickerChanged();
    QCoro::Task<CallOutcome> call = outcomeOf(m_client->tool(QStringLiteral("list_scripts"),
                                                             {{QStringLiteral("group_id"), group()},
                                                              {QStringLiteral("limit"), listenerScriptLimit},
                                                              {QStringLiteral("include_examples"), false}}));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (*cancelled) {
        // A newer opening owns the indicator from here on.
        if (cancelled == m_listenerLoadCancelled)
            setLoadingListeners(false);
        co_return;
    }
    const std::optional<JSONValue> scripts =
        outcome.reply ? (*outcome.reply)[QStringLiteral("scripts")] : std::nullopt;
    // Both failures close the picker and report on the message line; a successful call without a
    // "scripts" array gets the fixed text.
    if (!outcome.succeeded() || !scripts || scripts->type() != JSONValue::Type::Array) {
        setProgramMessage(outcome.succeeded() ? invalidScriptsMessage : outcome.errorText(), true);
        m_showListenerPicker = false;
        m_loadingListeners = false;
        emit listenerPickerChanged();
        co_return;
    }
    JSONValue::Array kept;
    for (const JSONValue &script : scripts->array().value_or(JSONValue::Array())) {
        const std::optional<JSONValue> enabled =
            script.type() == JSONValue::Type::Object ? script[QStringLiteral("enabled")] : std::nullopt;
        // Entries with no "enabled" field, or that aren't objects, are kept.
        if (enabled && enabled->boolean() == false)
            continue;
        kept.append(script);
    }
    m_listenerOptions = kept;
    m_loadingListeners = false;
    emit listenerPickerChanged();
}

void PlaysModel::insertListener(const JSONValue &record)
{
    const std::optional<QString> source = PlayTrigger::insertListener(m_source, record);
    if (!source)
        return;
    // Straight into the editor: nothing is lost, the old text is still below.
    setSource(*source);
    // Closing also cancels a load still in flight.
    closeListenerPicker();
}
