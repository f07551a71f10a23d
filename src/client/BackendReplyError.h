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
    // The backend says that the item a call names does not exist: its text
    // is exactly `noun` + " not found: " + `id`, the form the backend answers
    // for an unknown item of that kind ("Flow not found: f-1"). For a call
    // whose path names the item (DELETE "/blocks/<id>") it comes with status
    // 404, for a tool without a status. A 404 for the stack, for the route,
    // or for another item, says nothing about this item.
    bool isPathItemMissing(const QString &noun, const QString &id) const
    {
        return m_status == 404 && namesMissing(noun, id);
    }
    bool isToolItemMissing(const QString &noun, const QString &id) const { return !m_status && namesMissing(noun, id); }

private:
    bool namesMissing(const QString &noun, const QString &id) const
    {
        return message() == noun + QStringLiteral(" not found: ") + id;
    }

    std::optional<int> m_status;
};
