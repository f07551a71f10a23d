/*
 * Derives the display label of an artifact type; the member form passes its own type to the static
 * one, so both give the same text.
 */
#include "community/CommunityRecords.h"

QString CommunityAsset::categoryLabel() const
{
    return categoryLabel(artifactType);
}

QString CommunityAsset::categoryLabel(const QString &artifactType)
{
    const QString lower = artifactType.toLower();
    if (lower == u"knowledge")
        return QStringLiteral("Knowledge");
    if (lower == u"flow")
        return QStringLiteral("Flow");
    if (lower == u"block")
        return QStringLiteral("Block");
    if (lower == u"script")
        return QStringLiteral("Script");
    if (lower == u"play")
        return QStringLiteral("Play");
    // Each word: its first letter upper-cased, the rest lower-cased.
    QString label;
    label.reserve(artifactType.size());
    bool wordStart = true;
    // Only white space starts a word: "sound_pack  v2" becomes "Sound_pack  V2", with both spaces
    // kept. An empty type gives an empty label.
    for (const QChar c : artifactType) {
        if (c.isSpace()) {
            label.append(c);
            wordStart = true;
        } else {
            label.append(wordStart ? QString(c).toUpper() : QString(c).toLower());
            wordStart = false;
        }
    }
    return label;
}
