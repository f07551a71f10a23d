/*
 * Writes each bare slash inside a JSON string as "\/" in one pass that only tracks quotes, so the
 * input must already be valid JSON.
 */
#include "client/JSONEscaping.h"

QByteArray escapeJSONForwardSlashes(QByteArrayView json)
{
    QByteArray out;
    out.reserve(json.size() + json.size() / 8);
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (!inString) {
            if (c == '"')
                inString = true;
            out.append(c);
            continue;
        }
        if (c == '\\') {
            // Copy the escape and the character it escapes as one unit.
            out.append(c);
            // Skipping the escaped character keeps \" from ending the string and an existing \/
            // from being escaped twice.
            if (i + 1 < json.size())
                out.append(json[++i]);
        } else if (c == '/') {
            out.append("\\/");
        } else {
            if (c == '"')
                inString = false;
            out.append(c);
        }
    }
    return out;
}
