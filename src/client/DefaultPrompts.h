#pragma once

#include <QString>

// The built-in prompt texts the settings fall back to. Placeholders in braces
// are filled by the backend, never here.
namespace DefaultPrompts {
QString system();
QString toolUsage();
QString trimmer();
QString context();
QString flow();
} // namespace DefaultPrompts
