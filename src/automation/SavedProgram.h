#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <optional>

// One saved Play of a stack as the backend lists it. Two records are the same
// only when all five strings are.
struct SavedProgram
{
    QString id;
    QString groupID;
    QString name;
    QString source;
    QString updatedAt; // empty when the backend gave none

    // A record from the backend's JSON: "id", "group_id", "name" and "source"
    // must be strings (numbers are not turned into text); "updated_at" of any
    // other kind reads as empty. None for anything else.
    static std::optional<SavedProgram> fromJSON(const JSONValue &value);

    friend bool operator==(const SavedProgram &, const SavedProgram &) = default;
};
