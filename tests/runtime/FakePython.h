#pragma once

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>

// Places copies of the fake interpreter of tests/fixtures where a test needs them.
namespace FakePython {

// Writes the fake interpreter to `path` (creating its folder) with `conf` as its
// behaviour; returns false when that failed.
inline bool install(const QString &path, const QByteArray &conf = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (!QFile::copy(TestSupport::fixturesDir() + QStringLiteral("/fake-python"), path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(path + QStringLiteral(".conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(conf);
    return true;
}

// Replaces the behaviour of an installed fake interpreter.
inline void configure(const QString &path, const QByteArray &conf)
{
    QFile file(path + QStringLiteral(".conf"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(conf);
}

inline QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace FakePython
