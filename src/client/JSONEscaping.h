#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Writes every "/" inside the JSON strings of `json` as "\/", the form the
// backend's configuration texts have always had. Text outside strings is
// copied unchanged; escapes already present are kept as they are.
QByteArray escapeJSONForwardSlashes(QByteArrayView json);
