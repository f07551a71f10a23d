#pragma once

#include <QHash>
#include <QString>

// One entry of the chat list, as the backend reports it.
struct ChatSummary
{
    QString id;
    QString title;
    QString createdAt; // as the backend wrote it; "" when missing
    QString updatedAt; // as the backend wrote it; "" when missing

    friend bool operator==(const ChatSummary &, const ChatSummary &) = default;
};

inline size_t qHash(const ChatSummary &summary, size_t seed = 0)
{
    return qHashMulti(seed, summary.id, summary.title, summary.createdAt, summary.updatedAt);
}
