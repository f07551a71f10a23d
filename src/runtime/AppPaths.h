#pragma once

#include <QString>

// Where the application's resources live: the bundled Python runtime and the
// backend source with its updater script.
namespace AppPaths {

// "../share/vantrel-studio" beside the binary's folder when installed, else the
// build tree's resources folder (the source root, whose "backend" folder holds
// the backend package, and where scripts/run links the system's Python as
// "runtime/bin/python3"). Empty when neither exists.
QString resourcesDir();

// "runtime/bin/python3" inside `resources` when that is an executable file;
// empty otherwise.
QString bundledPython(const QString &resources);

} // namespace AppPaths
