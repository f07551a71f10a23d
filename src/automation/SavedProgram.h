#pragma once

#include <QString>

// One saved Play of a stack as the backend lists it. Two records are the same
// only when all five strings are.
struct SavedProgram
{
    QString id;
    QString groupID;
    QString name;
    QString source;
    QString updatedAt;

    friend bool operator==(const SavedProgram &, const SavedProgram &) = default;
};
