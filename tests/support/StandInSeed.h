#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// Writes the stand-in's seed data (VANTREL_STANDIN_SEED) as "seed.json" in
// `dir` and returns the file's path; empty when it could not be written.
inline QString writeStandInSeed(const QTemporaryDir &dir, const QJsonObject &seed)
{
    const QString path = dir.filePath(QStringLiteral("seed.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}
