#pragma once

#include "client/JSONValue.h"

#include <QString>

// What opens the memory editor on an existing memory: the episode record as
// the Memories list holds it, and the graph object ("entities", "facts") the
// backend returned for it.
struct MemoryEditorSeed
{
    JSONValue episode;
    JSONValue graph;

    // The episode's string "id", or the empty text when it has none.
    QString id() const { return episode[QStringLiteral("id")].value_or(JSONValue()).string().value_or(QString()); }

    friend bool operator==(const MemoryEditorSeed &, const MemoryEditorSeed &) = default;
};
