#pragma once

#include "client/AppError.h"

#include <QString>

#include <optional>

// A failure the backend answered with: a reply status outside 200 to 299, or
// a tool reply's "error" text (no status then). Its message is the whole
// user-facing text.
class BackendReplyError : public AppError
{
public:
    BackendReplyError(std::optional<int> status, QString message)
        : AppError(std::move(message)), m_status(status)
    {
    }

    const std::optional<int> &status() const noexcept { return m_status; }
    // The backend says that what the call names does not exist: status 404,
    // or a tool error that says "not found".
    bool isNotFound() const
    {
        return m_status ? *m_status == 404 : message().contains(QLatin1String("not found"), Qt::CaseInsensitive);
    }

private:
    std::optional<int> m_status;
};
