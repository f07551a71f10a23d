#include "client/CallOutcome.h"

#include "client/ErrorDescription.h"
#include "client/TransportError.h"

QString CallOutcome::errorText() const
{
    return failure ? describeError(failure) : QString();
}

bool CallOutcome::isCancellation() const
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &e) {
        return e.code() == QNetworkReply::OperationCanceledError;
    } catch (...) {
        return false;
    }
}

QCoro::Task<CallOutcome> settleCall(QCoro::Task<JSONValue> call)
{
    CallOutcome outcome;
    try {
        outcome.reply = co_await call;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}
