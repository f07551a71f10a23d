#pragma once

#include <QString>

// Where the application's resources live: the bundled Python runtime and the
// backend source with its updater script.
namespace AppPaths {

// "../share/vantrel-studio" beside the binary's folder when installed, else the
// build tree's resources folder (laid out as installed: "backend" links to the
// stand-in backend, "runtime/bin/python3" to the system's Python when it
// qualifies). Empty when neither exists.
QString resourcesDir();

// "runtime/bin/python3" inside `resources` when that is an executable file;
// empty otherwise.
QString bundledPython(const QString &resources);

} // namespace AppPaths
