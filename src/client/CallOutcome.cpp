#include "client/CallOutcome.h"

#include "client/ErrorDescription.h"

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
    }
    co_return outcome;
}
