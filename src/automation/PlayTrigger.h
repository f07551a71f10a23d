#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <optional>

// The line that lets a saved Play start on a Script's event. It is written
// at the top of the program as
//     trigger = listen("<script id as a JSON string, / as \/>")
// followed by a line feed; the backend reads it, the editor only replaces it.
namespace PlayTrigger {

// The line (with its line feed) for a Script id.
QString line(const QString &scriptID);

// `source` with a trigger line for the Script `record` in front: a trigger
// line already standing at the very start of the text is replaced, the rest
// is kept exactly as it was. Nothing when the record is not an object with a
// string "script_id".
std::optional<QString> insertListener(const QString &source, const JSONValue &record);

} // namespace PlayTrigger
