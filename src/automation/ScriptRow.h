#pragma once

#include "client/JSONValue.h"

#include <QString>

// One Script record of the backend as the Scripts screen reads it: the record
// exactly as received plus the identity of its table row. Every derived value
// is read from the record afresh, with a display default for a member that is
// missing or of another JSON type.
struct ScriptRow
{
    JSONValue value;
    // The record's "script_id" when it is a non-empty string, else a random
    // UUID made when the row was built (new on every load).
    QString id;

    static ScriptRow fromRecord(const JSONValue &record);

    // Whether the id names a Script of the backend. A row without one offers no
    // action: nothing is ever sent with an invented id.
    bool hasScriptID() const;

    QString name() const;        // "name" (an empty string counts), else "Untitled Script"
    QString description() const; // "description" when not empty, else "—"
    QString runCommand() const;  // "run_command", else "python3 {script_path}"
    qint64 timeout() const;      // "timeout" through JSONValue::toInt, else 30
    QString timeoutText() const; // "30s"
    // Only the value false in "enabled" switches a Script off.
    bool isEnabled() const;
    // How many inputs the run command asks for (argumentCount of runCommand()).
    int argumentCount() const;

    // The highest {argN} number in `runCommand` (leading zeros allowed, numbers
    // beyond 64 bits skipped), capped at maxArguments; 0 without one.
    static int argumentCount(const QString &runCommand);
    static constexpr int maxArguments = 100;

    static QString defaultRunCommand() { return QStringLiteral("python3 {script_path}"); }
    static constexpr qint64 defaultTimeout = 30;
};
