#pragma once

#include <QString>

#include <exception>

// The text a user sees for a failed backend call: an AppError's message, the
// transport's own description, or what any other exception says.
QString describeError(std::exception_ptr error);

// The text an error banner or alert shows for a failure message: the message
// itself, or a fixed sentence when the message is empty (or only whitespace),
// so that a failure never shows as a blank banner.
QString displayErrorMessage(const QString &message);
