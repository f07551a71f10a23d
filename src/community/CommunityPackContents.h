#pragma once

#include "client/JSONValue.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The validated contents of a package: the records of every JSONL file, keyed
// by its path (a file without records maps to an empty list), and the identity
// the manifest gives, each trimmed and at most 200 characters.
struct CommunityPackContents
{
    QMap<QString, QList<JSONValue>> recordsByPath;
    std::optional<QString> packageName;
    std::optional<QString> packageTitle;
    std::optional<QString> packageVersion;
};
