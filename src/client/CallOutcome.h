#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <QCoro/QCoroTask>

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
