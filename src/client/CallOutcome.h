#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <QCoro/QCoroTask>

<<<<<<< HEAD
#include <exception>
#include <optional>

// How one backend call ended, for callers that handle a failure where they
// are instead of letting it propagate: the reply, or the failure.
struct CallOutcome
{
    std::optional<JSONValue> reply;
    std::exception_ptr failure;

    // The failure as a user sees it (describeError); empty after a reply.
    QString errorText() const;
    // Whether the transport cancelled the call.
    bool isCancellation() const;
};

// Awaits `call` and never throws.
QCoro::Task<CallOutcome> settleCall(QCoro::Task<JSONValue> call);
=======
#include <optional>

// What one backend call came to: its reply, or the message a user is shown for
// its failure. Lets a coroutine await a call and go on without a try block.
struct CallOutcome
{
    std::optional<JSONValue> reply; // absent when the call failed
    QString failure;                // describeError() of what it threw

    bool succeeded() const { return reply.has_value(); }
};

// Awaits `call` and catches whatever it throws.
QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<JSONValue> call);
// The same for a call without a reply: a success holds the null value.
QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<> call);
>>>>>>> issue-23
