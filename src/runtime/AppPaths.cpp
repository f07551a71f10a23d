/*
 * Resolves the folders and the interpreter that the application depends on, by probing the file
 * system at each call. A missing resource gives an empty string, not an error, and bundledPython
 * passes an empty folder on as an empty result.
 */
#include "runtime/AppPaths.h"

#include "runtime/BackendManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace AppPaths {

QString resourcesDir()
{
    // Also asked before the application object exists, when the backend is
    // launched early: the executable's folder is then read from the system.
    const QString binDir = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (!binDir.isEmpty()) {
        // For a binary in /usr/bin this gives /usr/share/vantrel-studio.
        const QString installed = QDir::cleanPath(binDir + QStringLiteral("/../share/vantrel-studio"));
        if (QFileInfo(installed).isDir())
            return installed;
    }
    const QString buildTree = QStringLiteral(VANTREL_BUILD_RESOURCES_DIR);
    if (!buildTree.isEmpty() && QFileInfo(buildTree).isDir())
        return QDir::cleanPath(buildTree);
    return {};
}

QString bundledPython(const QString &resources)
{
    if (resources.isEmpty())
        return {};
    const QFileInfo python(QDir(resources).filePath(QStringLiteral("runtime/bin/python3")));
    if (python.isFile() && python.isExecutable())
        return python.filePath();
    return {};
}

QString backendDataFolder(const QProcessEnvironment &environment, const QString &workingFolder)
{
    const QString given = environment.value(QStringLiteral("RAG_DATA_DIR"));
    const QString path = BackendManager::expandTilde(given.isEmpty() ? defaultDataFolder : given);
    const QDir base(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder);
    // An absolute path ignores the base. With the working folder /srv, "data/../store" becomes
    // /srv/store.
    return QDir::cleanPath(base.absoluteFilePath(path));
}

} // namespace AppPaths
