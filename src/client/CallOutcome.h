#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

// What one backend call came to: its reply, or the failure and the message a
// user is shown for it. Lets a coroutine await a call and go on without a try
// block.
struct CallOutcome
{
    std::optional<JSONValue> reply; // absent when the call failed
    QString failure;                // describeError() of what it threw
    std::exception_ptr exception;   // what it threw

    bool succeeded() const { return reply.has_value(); }
    // The failure as a user sees it; empty after a reply.
    QString errorText() const { return failure; }
    // Whether the transport cancelled the call.
    bool isCancellation() const;
};

// Awaits `call` and catches whatever it throws.
QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<JSONValue> call);
// The same for a call without a reply: a success holds the null value.
QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<> call);
