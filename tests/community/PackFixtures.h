#pragma once

#include "client/AppError.h"
#include "support/ZipBuilder.h"

#include <QByteArray>
#include <QString>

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
