#include "client/CallOutcome.h"

#include "client/ErrorDescription.h"
<<<<<<< HEAD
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
=======

QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<JSONValue> call)
{
    CallOutcome outcome;
    try {
        outcome.reply = co_await std::move(call);
    } catch (...) {
        outcome.failure = describeError(std::current_exception());
    }
    co_return outcome;
}

QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<> call)
{
    CallOutcome outcome;
    try {
        co_await std::move(call);
        outcome.reply = JSONValue();
    } catch (...) {
        outcome.failure = describeError(std::current_exception());
>>>>>>> issue-23
    }
    co_return outcome;
}
