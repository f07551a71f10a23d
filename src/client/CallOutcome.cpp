/*
 * Turns a thrown failure into data: each outcomeOf overload awaits its call inside a try block and
 * fills either the reply or the exception with its user text, and isCancellation later rethrows
 * the kept exception to learn its type.
 */
#include "client/CallOutcome.h"

#include "client/ErrorDescription.h"
#include "client/TransportError.h"

bool CallOutcome::isCancellation() const
{
    if (!exception)
        return false;
    try {
        std::rethrow_exception(exception);
    } catch (const TransportError &e) {
        return e.code() == TransportError::Code::OperationCanceled;
    } catch (...) {
        return false;
    }
}

QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<JSONValue> call)
{
    CallOutcome outcome;
    try {
        outcome.reply = co_await std::move(call);
    } catch (...) {
        outcome.exception = std::current_exception();
        outcome.failure = describeError(outcome.exception);
    }
    co_return outcome;
}

QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<> call)
{
    CallOutcome outcome;
    try {
        co_await std::move(call);
        // An engaged optional, even one holding null, is what makes succeeded() true.
        outcome.reply = JSONValue();
    } catch (...) {
        outcome.exception = std::current_exception();
        outcome.failure = describeError(outcome.exception);
    }
    co_return outcome;
}
