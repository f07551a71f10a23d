// Package texts: JSONL files and the credential scan. Any text either gives
// records (each an object, at most the file limit) or fails with a message.

#include "client/AppError.h"
#include "community/CommunityPackageInstaller.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> text = CommunityPackageInstaller::strictUtf8(bytes);
    if (!text)
        return 0;
    try {
        CommunityPackageInstaller::detectPotentialSecrets(*text, QStringLiteral("README.md"));
    } catch (const AppError &) {
    }
    try {
        const QList<JSONValue> records = CommunityPackageInstaller::readJSONLines(QStringLiteral("flows/flows.jsonl"), *text);
        if (records.size() > CommunityPackageInstaller::maxRecordsPerFile) {
            std::fprintf(stderr, "too many records\n");
            std::abort();
        }
        for (const JSONValue &record : records) {
            if (record.type() != JSONValue::Type::Object) {
                std::fprintf(stderr, "a record that is not an object\n");
                std::abort();
            }
        }
    } catch (const AppError &) {
    }
    return 0;
}
