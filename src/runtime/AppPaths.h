#pragma once

#include <QString>

class QProcessEnvironment;

// Where the application's resources live: the bundled Python runtime and the
// backend source with its updater script; and where a backend keeps its data.
namespace AppPaths {

// "../share/vantrel-studio" beside the binary's folder when installed, else the
// build tree's resources folder (the source root, whose "backend" folder holds
// the backend package, and where scripts/run links the system's Python as
// "runtime/bin/python3"). Empty when neither exists.
QString resourcesDir();

// "runtime/bin/python3" inside `resources` when that is an executable file;
// empty otherwise.
QString bundledPython(const QString &resources);

// Where the backend keeps its data when "RAG_DATA_DIR" is not set.
inline const QString defaultDataFolder = QStringLiteral("~/.quor-vallent/data");

// The data folder of a backend child launched with `environment`: its
// "RAG_DATA_DIR" when not empty, else the default; a leading "~" is the home
// folder, and a relative path is taken from `workingFolder` (the
// application's own when empty). Absolute and clean, so that one folder
// always has one name.
QString backendDataFolder(const QProcessEnvironment &environment, const QString &workingFolder = QString());

} // namespace AppPaths
