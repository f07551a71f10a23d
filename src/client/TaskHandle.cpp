/*
 * Latches two independent flags and emits each signal on the first call only.
 */
#include "client/TaskHandle.h"

#include <QCoro/QCoroSignal>

void TaskHandle::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

void TaskHandle::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

QCoro::Task<> TaskHandle::waitUntilFinished()
{
    // finished() is not emitted a second time, so a late waiter would hang without this.
    if (m_finished)
        co_return;
    co_await qCoro(this, &TaskHandle::finished);
}
