#pragma once

#include "client/AppError.h"
#include "community/CommunityPackageInstaller.h"
#include "support/ZipBuilder.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <exception>
#include <functional>

// Small packages for the package tests.
namespace PackFixtures {

inline QByteArray manifest(const QByteArray &members = {})
{
    return "{\"format\": \"vantrelstudio.pack\"" + (members.isEmpty() ? QByteArray() : ", " + members) + "}";
}

inline QByteArray lines(int count, const QByteArray &prefix = "r")
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "{\"id\": \"" + prefix + QByteArray::number(i) + "\"}\n";
    return text;
}

// A manifest and one knowledge record.
inline void minimal(ZipBuilder &zip, const QByteArray &manifestText = manifest())
{
    zip.file("manifest.json", manifestText);
    zip.file("knowledge/knowledge.jsonl", "{\"id\": \"k1\", \"text\": \"hello\"}\n", ZipBuilder::Deflated);
}

inline quint32 le32(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

// A package whose one knowledge record has the id `id`, with a flow file too
// when `flows` is set, so that two packages differ in what they install.
inline void package(ZipBuilder &zip, const QByteArray &id, bool flows = false)
{
    zip.file("manifest.json", manifest("\"package\": {\"slug\": \"" + id + "\"}"));
    zip.file("knowledge/knowledge.jsonl", "{\"id\": \"" + id + "\"}\n", ZipBuilder::Deflated);
    if (flows)
        zip.file("flows/flows.jsonl", lines(5, "f"));
}

// An archive whose end record's comment is a second, complete archive with
// its offsets counted from the start of the file, as a reader that takes the
// last end record it finds would see it. `cutComment`: the second end record
// claims a comment that the file does not hold. `outerDataSound` false: the
// first archive's entries carry a wrong CRC-32, as they may when only their
// directory was ever meant to be read.
inline QByteArray archiveInComment(bool cutComment, bool outerDataSound = true)
{
    ZipBuilder outer;
    package(outer, "outer");
    if (!outerDataSound) {
        for (ZipBuilder::Entry &entry : outer.entries())
            entry.crc = 0xDEADBEEF;
    }
    const qsizetype innerAt = outer.build().size(); // the comment starts right after the end record

    ZipBuilder inner;
    package(inner, "inner", true);
    const QByteArray plain = inner.build();
    const QList<CommunityZipEntry> entries = CommunityPackageInstaller::inspectZipDirectory(plain);
    for (qsizetype i = 0; i < entries.size(); ++i)
        inner.entries()[i].localHeaderOffset = quint32(entries[i].localHeaderOffset + innerAt);
    inner.directoryOffset = le32(plain, plain.size() - 22 + 16) + quint32(innerAt);
    if (cutComment)
        inner.commentLengthField = 10;
    outer.archiveComment = inner.build();
    return outer.build();
}

// "Recovery Kit": one knowledge record and `flowCount` Flows, one install
// step each, for the tests that cut an install half-way.
inline QByteArray knowledgeAndFlows(int flowCount)
{
    ZipBuilder zip;
    zip.file("manifest.json", manifest(R"j("package": {"slug": "recovery-kit", "title": "Recovery Kit", "version": "1.0"})j"));
    zip.file("knowledge/knowledge.jsonl", R"j({"id": "k1", "text": "Kept only when the install finishes."})j" "\n",
             ZipBuilder::Deflated);
    QByteArray flows;
    for (int i = 1; i <= flowCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        flows += R"j({"flow_id": "f)j" + n + R"j(", "name": "Flow )j" + n + R"j(", "procedure": "Step )j" + n + ".\"}\n";
    }
    zip.file("flows/flows.jsonl", flows, ZipBuilder::Deflated);
    return zip.build();
}

// An archive as a reader sees it: each entry's name and expanded bytes, in
// directory order, one line each ("name base64"); or "refused: " and why.
inline QString readingOf(const QByteArray &bytes)
{
    QString reading;
    try {
        const QList<CommunityZipEntry> entries = CommunityPackageInstaller::inspectZipDirectory(bytes);
        for (const CommunityZipEntry &entry : entries) {
            const std::optional<QByteArray> data = CommunityPackageInstaller::expandEntry(bytes, entry);
            if (!data)
                return QStringLiteral("refused: ") + entry.name + QStringLiteral(" does not expand");
            reading += entry.name + QLatin1Char(' ') + QString::fromLatin1(data->toBase64()) + QLatin1Char('\n');
        }
    } catch (const AppError &error) {
        return QStringLiteral("refused: ") + error.message();
    }
    return reading;
}

// The same archive as Python's zipfile module reads it.
inline QString pythonReadingOf(const QByteArray &bytes)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("archive.zip")));
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QStringLiteral("could not write the archive");
    file.close();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import base64, sys, zipfile\n"
                                                       "try:\n"
                                                       "    z = zipfile.ZipFile(sys.argv[1])\n"
                                                       "    for i in z.infolist():\n"
                                                       "        print(i.filename, base64.b64encode(z.read(i)).decode())\n"
                                                       "except Exception as e:\n"
                                                       "    print('refused:', e)\n"),
                  file.fileName()});
    if (!python.waitForFinished(30000)) {
        python.kill();
        python.waitForFinished();
        return QStringLiteral("python3 did not finish");
    }
    return QString::fromUtf8(python.readAllStandardOutput());
}

// The message of the AppError `call` throws; empty when it returns.
inline QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const AppError &error) {
        return error.message();
    }
    return QString();
}

} // namespace PackFixtures
