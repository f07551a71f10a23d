#pragma once

#include <QString>

#include <exception>

// The text a user sees for a failed backend call: an AppError's message, the
// transport's own description, or what any other exception says.
QString describeError(std::exception_ptr error);
