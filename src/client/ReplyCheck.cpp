/*
 * Checks a decoded reply against the members a caller needs and words the first thing found wrong.
 * problem() makes the decision; the other entry points differ only in how they report it:
 * require() throws, check() turns the outcome into a failure, and requireMembers() awaits the call
 * and then does as require() does. Members beyond those asked for are ignored.
 */
#include "client/ReplyCheck.h"

#include "client/AppError.h"

namespace ReplyCheck {

namespace {

bool hasKind(const JSONValue &value, Kind kind)
{
    switch (kind) {
    case Kind::Array:
        return value.type() == JSONValue::Type::Array;
    case Kind::Object:
        return value.type() == JSONValue::Type::Object;
    case Kind::String:
        return value.type() == JSONValue::Type::String;
    case Kind::Number:
        return value.type() == JSONValue::Type::Number;
    case Kind::Boolean:
        return value.type() == JSONValue::Type::Bool;
    }
    return false;
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Array:
        return QStringLiteral("list");
    case Kind::Object:
        return QStringLiteral("record");
    case Kind::String:
        return QStringLiteral("text");
    case Kind::Number:
        return QStringLiteral("number");
    case Kind::Boolean:
        return QStringLiteral("true-or-false value");
    }
    return {};
}

} // namespace

std::optional<QString> problem(const JSONValue &reply, const QList<Member> &members)
{
    if (reply.type() == JSONValue::Type::Null)
        return QStringLiteral("The backend sent a reply that is not JSON.");
    if (reply.type() != JSONValue::Type::Object)
        return QStringLiteral("The backend sent a reply that is not a JSON object.");
    for (const Member &member : members) {
        // A member that is present but null matches no kind, so it is reported like a missing one.
        // A missing "items" of kind Array gives: The backend's reply has no "items" list.
        const std::optional<JSONValue> value = reply[member.key];
        if (!value || !hasKind(*value, member.kind))
            return QStringLiteral("The backend's reply has no \"%1\" %2.").arg(member.key, kindName(member.kind));
    }
    return std::nullopt;
}

JSONValue require(const JSONValue &reply, const QList<Member> &members, const QString &message)
{
    if (const std::optional<QString> wrong = problem(reply, members))
        throw AppError(message.isEmpty() ? *wrong : message);
    return reply;
}

void check(CallOutcome &outcome, const QList<Member> &members, const QString &message)
{
    // Without a reply there is nothing to check, and whatever failure the outcome already holds is
    // kept.
    if (!outcome.reply)
        return;
    const std::optional<QString> wrong = problem(*outcome.reply, members);
    if (!wrong)
        return;
    outcome.failure = message.isEmpty() ? *wrong : message;
    outcome.exception = std::make_exception_ptr(AppError(outcome.failure));
    // Dropped so that the outcome does not carry a reply and a failure at once.
    outcome.reply.reset();
}

// Members and message are taken by value because the coroutine outlives the caller's expression
// while it is suspended; references could dangle by the time the reply is checked.
QCoro::Task<JSONValue> requireMembers(QCoro::Task<JSONValue> call, QList<Member> members, QString message)
{
    const JSONValue reply = co_await std::move(call);
    co_return require(reply, members, message);
}

} // namespace ReplyCheck
