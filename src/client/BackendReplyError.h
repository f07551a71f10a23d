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
    // The backend says that the item a call names does not exist. For a
    // call whose path names the item (DELETE "/blocks/<id>"), status 404.
    // For a tool, its error text is exactly `noun` + " not found: " + `id`,
    // the form the backend's tools answer for an unknown item of their kind
    // ("Flow not found: f-1"): another text that mentions "not found" (a
    // stack, another item) says nothing about this item.
    bool isMissingPath() const { return m_status == 404; }
    bool isToolItemMissing(const QString &noun, const QString &id) const
    {
        return !m_status && message() == noun + QStringLiteral(" not found: ") + id;
    }

private:
    std::optional<int> m_status;
};
