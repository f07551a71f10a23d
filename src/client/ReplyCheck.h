#pragma once

#include "client/CallOutcome.h"
#include "client/JSONValue.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Whether a successful reply holds what a screen reads from it. A body that
// was not JSON reads as null, so without this check an HTML page or an empty
// reply would show as an empty list; every screen asks here, so that a broken
// reply is an error everywhere and is worded the same way.
namespace ReplyCheck {

enum class Kind { Array, Object, String, Number, Boolean };

struct Member
{
    QString key;
    Kind kind = Kind::Array;
};

// What is wrong with `reply` for a screen that reads `members`, or none: a
// reply that is not a JSON object, or a needed member missing or of another
// JSON type. With no members, only the object is needed.
std::optional<QString> problem(const JSONValue &reply, const QList<Member> &members);

// The reply itself, or an AppError: `message` when given (the screen's own
// wording), else the problem.
JSONValue require(const JSONValue &reply, const QList<Member> &members, const QString &message = {});

// The same on a call's outcome: a success whose reply is not right becomes a
// failure with that text.
void check(CallOutcome &outcome, const QList<Member> &members, const QString &message = {});

// The same on a call still to be awaited.
QCoro::Task<JSONValue> requireMembers(QCoro::Task<JSONValue> call, QList<Member> members, QString message = {});

} // namespace ReplyCheck
