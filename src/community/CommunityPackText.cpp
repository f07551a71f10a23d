#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"

#include <QStringDecoder>

std::optional<QString> CommunityPackageInstaller::strictUtf8(const QByteArray &bytes)
{
    // Stateless and keeping a leading byte-order mark: the text is what the
    // file holds, and any malformed sequence is an error, never a U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QList<JSONValue> CommunityPackageInstaller::readJSONLines(const QString &name, const QString &text)
{
    QList<JSONValue> records;
    // Every line feed ends a line; a carriage return before it goes with the
    // trimming, so CR LF files read line by line. A lone carriage return does
    // not split. A final line feed leaves an empty, counted last line.
    qsizetype start = 0;
    int lineNumber = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        ++lineNumber;
        const QString line = text.mid(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty())
            continue;
        if (line.toUtf8().size() > maxLineBytes) {
            throw AppError(name + QStringLiteral(" line ") + QString::number(lineNumber)
                           + QStringLiteral(" exceeds the 200 KiB record limit."));
        }
        const std::optional<JSONValue> value = JSONValue::decode(line.toUtf8());
        if (!value) {
            throw AppError(name + QStringLiteral(" contains invalid JSON on line ") + QString::number(lineNumber)
                           + QLatin1Char('.'));
        }
        if (value->type() != JSONValue::Type::Object) {
            throw AppError(name + QStringLiteral(" line ") + QString::number(lineNumber)
                           + QStringLiteral(" must be a JSON object."));
        }
        detectJSONSecrets(*value, name);
        records.append(*value);
        if (records.size() > maxRecordsPerFile)
            throw AppError(name + QStringLiteral(" exceeds the 100-record limit."));
    }
    return records;
}
