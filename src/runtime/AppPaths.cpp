#include "runtime/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace AppPaths {

QString resourcesDir()
{
    // Also asked before the application object exists, when the backend is
    // launched early: the executable's folder is then read from the system.
    const QString binDir = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (!binDir.isEmpty()) {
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

} // namespace AppPaths
