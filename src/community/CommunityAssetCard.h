#pragma once

#include "community/CommunityAssetFaces.h"

#include <QFont>
#include <QRectF>

class QPainter;

// The catalog tile of one asset, drawn rather than built from widgets so that a
// grid of thousands costs only the tiles on screen. All tiles of a width have
// one height: room for a two-line title and a three-line description.
class CommunityAssetCard
{
public:
    CommunityAssetCard() = delete;

    static constexpr qreal radius = 15;
    static constexpr qreal padding = 15;
    static constexpr qreal spacing = 13;
    static constexpr qreal iconTile = 42;
    static constexpr qreal descriptionMinimum = 48;

    static QFont titleFont();
    static QFont uploaderFont();
    static QFont pillFont();
    static QFont descriptionFont();
    static QFont chipFont();
    static QFont footerFont();

    static qreal height();
    // Paints the tile in `rect`; `focused` adds the keyboard focus ring.
    static void paint(QPainter &painter, const QRectF &rect, const CommunityAssetCardFace &face, bool focused,
                      bool hovered);
    // The rectangle of the category pill of a tile in `rect` (for tests and hit areas).
    static QRectF pillRect(const QRectF &rect, const CommunityAssetCardFace &face);
};
