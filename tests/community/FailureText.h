#pragma once

#include "client/AppError.h"
#include "client/TransportError.h"
#include "support/AsyncTest.h"

#include <QString>

// The text a community operation failed with, as the user would read it.
template <typename T>
QString failureText(const AsyncTest::Outcome<T> &outcome)
{
    if (const auto app = outcome.template errorAs<AppError>())
        return app->message();
    if (const auto transport = outcome.template errorAs<TransportError>())
        return transport->description();
    return outcome.error ? QStringLiteral("other error") : QString();
}
