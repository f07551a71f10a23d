#pragma once

#include "automation/ScriptRow.h"
#include "client/JSONValue.h"

#include <QString>
#include <QUuid>

#include <optional>

// The items that present the Scripts screen's sheets. Each carries a fresh id,
// so that every opening presents a new sheet.

// The editor: a new Script (no record), or the record "read_script" returned
// together with the id it was read with, which its save sends back.
struct ScriptEditor
{
    QUuid id = QUuid::createUuid();
    std::optional<JSONValue> script;
    std::optional<QString> scriptID;

    friend bool operator==(const ScriptEditor &a, const ScriptEditor &b) { return a.id == b.id; }
};

// The input sheet of a run whose command has {argN} placeholders.
struct ScriptRunRequest
{
    QUuid id = QUuid::createUuid();
    ScriptRow script;

    friend bool operator==(const ScriptRunRequest &a, const ScriptRunRequest &b) { return a.id == b.id; }
};

// The result sheet: the Script's name at the start of the run and the run
// reply as received, with the texts the sheet shows.
struct ScriptRunSheet
{
    QUuid id = QUuid::createUuid();
    QString name;
    JSONValue result;

    friend bool operator==(const ScriptRunSheet &a, const ScriptRunSheet &b) { return a.id == b.id; }

    // "Stopped", "Timed out", "Completed successfully" or "Failed — exit code N"
    // ("unknown" without a number), in that order of precedence.
    QString statusText() const;
    // Decided by "ok" alone: true shows success, anything else a warning.
    bool succeeded() const;
    QString statusSymbol() const; // "checkmark.circle" or "exclamationmark.triangle"
    // The string elements of "command", joined by single spaces.
    QString commandLine() const;
    // "stdout" when it is a non-empty string, else "(no output)".
    QString outputText() const;
    // "stderr" when it is a non-empty string.
    std::optional<QString> errorText() const;
};
