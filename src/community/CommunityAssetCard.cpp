/*
 * Paints one asset tile straight onto a QPainter and works out its fixed height. paint() walks
 * down the tile with a running y, from header to description, tags, divider and footer. After each
 * block it steps by the reserved height, not by the height the text used, so short texts leave
 * gaps instead of pulling later rows up. height() adds up the same helpers and gaps, so a change
 * to a row's height or spacing in one has to be made in the other too. Nothing is kept between
 * calls: fonts and metrics are looked up afresh each time.
 */
#include "community/CommunityAssetCard.h"

#include "client/BoundedText.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr qreal headerSpacing = 11;
constexpr qreal chipPaddingX = 7;
constexpr qreal chipPaddingY = 4;
constexpr qreal pillPaddingX = 7;
constexpr qreal pillPaddingY = 4;

// Measuring and drawing both take line heights from QFontMetricsF, so the reserved room and the
// drawn lines agree to the fraction.
qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

// Draws `text` wrapped into at most `maxLines` lines of `width`, the last one
// elided; returns the height used. Text is drawn as it is: never read as markup.
qreal drawWrapped(QPainter &painter, const QPointF &origin, qreal width, const QString &source, const QFont &font,
                  const QColor &color, int maxLines)
{
    QString text = BoundedText::cut(source, BoundedText::descriptionLimit);
    // QTextLayout does not break at a newline character but does at a line separator. The swap is
    // one character for one, so the offsets recorded below stay valid for text.
    text.replace(u'\n', QChar::LineSeparator);
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // The layout serves only to find the line breaks; the pieces are drawn one by one afterwards,
    // which lets the last one be elided.
    QList<QPair<int, int>> lines; // start, length
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
        y += metrics.height();
    }
    layout.endLayout();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    qreal top = origin.y();
    for (int i = 0; i < lines.size(); ++i) {
        const bool last = i == lines.size() - 1;
        // The last line takes all the remaining text, not just its own share. With three lines
        // allowed and five needed, line three holds lines three to five, overflows the width and
        // so ends in an ellipsis.
        QString piece = last ? text.mid(lines[i].first) : text.mid(lines[i].first, lines[i].second);
        // Separators left in a piece become spaces, since each piece is drawn as a single line.
        piece.replace(QChar::LineSeparator, u' ');
        if (last)
            piece = metrics.elidedText(piece.trimmed(), Qt::ElideRight, width);
        painter.drawText(QRectF(origin.x(), top, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter
                         | Qt::TextSingleLine, piece);
        top += metrics.height();
    }
    painter.restore();
    return y;
}

void drawLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment alignment = Qt::AlignLeft)
{
    // The font and pen set here stay on the painter, unlike in drawWrapped(); paint() saves and
    // restores around all its calls.
    const QFontMetricsF metrics(font);
    QString line = BoundedText::line(text, BoundedText::titleLimit * 2);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(line, Qt::ElideRight, rect.width()));
}

qreal chipHeight()
{
    return lineHeight(CommunityAssetCard::chipFont()) + 2 * chipPaddingY;
}

qreal headerHeight()
{
    // Room is kept for two title lines even when the title needs one. With title lines of 18 and
    // an uploader line of 14 the column is 2 * 18 + 4 + 14 = 54, which wins over the 42 of the
    // icon tile.
    const qreal column = 2 * lineHeight(CommunityAssetCard::titleFont()) + 4 + lineHeight(CommunityAssetCard::uploaderFont());
    return std::max(CommunityAssetCard::iconTile, column);
}

qreal descriptionHeight()
{
    // Three lines of 15 make 45, so the minimum of 48 applies; three lines of 17 make 51 and are
    // used as they are.
    return std::max(CommunityAssetCard::descriptionMinimum, 3 * lineHeight(CommunityAssetCard::descriptionFont()));
}

QColor secondary()
{
    return AppTheme::secondaryText();
}

} // namespace

QFont CommunityAssetCard::titleFont() { return AppFont::system(14, QFont::DemiBold); }
QFont CommunityAssetCard::uploaderFont() { return AppFont::system(11, QFont::Medium); }
QFont CommunityAssetCard::pillFont() { return AppFont::system(9, QFont::Bold); }
QFont CommunityAssetCard::descriptionFont() { return AppFont::system(12); }
QFont CommunityAssetCard::chipFont() { return AppFont::system(10, QFont::Medium); }
QFont CommunityAssetCard::footerFont() { return AppFont::system(10); }

qreal CommunityAssetCard::height()
{
    // Without the text rows and the icon this comes to 2 * 15 padding, 4 * 13 spacing and 1 for
    // the divider, 83 in all. Rounding up keeps the last row from being cut by a fraction.
    return std::ceil(padding + headerHeight() + spacing + descriptionHeight() + spacing + chipHeight() + spacing + 1
                     + spacing + lineHeight(footerFont()) + padding);
}

QRectF CommunityAssetCard::pillRect(const QRectF &rect, const CommunityAssetCardFace &face)
{
    const QFontMetricsF metrics(pillFont());
    const QString text = BoundedText::line(face.category, BoundedText::titleLimit);
    // A long category is held to a third of the tile, 100 of 300, so that the title keeps some
    // room; drawLine() then elides it.
    const qreal width = std::min(metrics.horizontalAdvance(text) + 2 * pillPaddingX, rect.width() / 3);
    const qreal height = metrics.height() + 2 * pillPaddingY;
    return {rect.right() - padding - width, rect.top() + padding, width, height};
}

void CommunityAssetCard::paint(QPainter &painter, const QRectF &rect, const CommunityAssetCardFace &face, bool focused,
                               bool hovered)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    hairlineSurface(painter, rect, radius, AppTheme::surface());
    // Both outlines lie inside the tile. The focus ring comes second and so stays visible on a
    // tile that is also hovered.
    if (hovered)
        strokeInside(painter, rect, radius, 1, AppTheme::withOpacity(face.accent, 0.35));
    if (focused)
        strokeInside(painter, rect, radius, 2, AppTheme::accent());

    const qreal left = rect.left() + padding;
    const qreal inner = rect.width() - 2 * padding;
    qreal y = rect.top() + padding;

    // Header: icon tile, title and uploader, category pill.
    const QRectF tile(left, y, iconTile, iconTile);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(face.accent, 0.1));
    painter.drawPath(continuousRoundedRect(tile, 12));
    const qreal glyph = Icons::glyphSize(18);
    Icons::paint(painter, QRectF(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph),
                 face.glyph, face.accent, Icons::strokeWidth(QFont::DemiBold));

    const QRectF pill = pillRect(rect, face);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(face.accent, 0.09));
    painter.drawPath(continuousRoundedRect(pill, 6));
    drawLine(painter, pill, BoundedText::line(face.category, BoundedText::titleLimit), pillFont(), face.accent,
             Qt::AlignHCenter);

    const qreal textLeft = left + iconTile + headerSpacing;
    // In a tile 300 wide at x 0 with a pill of 60, the pill starts at 225 and the text at 15 + 42
    // + 11 = 68, which leaves 225 - 22 - 68 = 135. The floor of 20 keeps the width positive in a
    // very narrow tile.
    const qreal textWidth = std::max<qreal>(20, pill.left() - 2 * headerSpacing - textLeft);
    const qreal titleUsed = drawWrapped(painter, QPointF(textLeft, y), textWidth, face.title, titleFont(),
                                        AppTheme::text(), 2);
    // The uploader follows the lines the title really used, so it moves up under a one-line title
    // while the rows below stay put.
    drawLine(painter, QRectF(textLeft, y + titleUsed + 4, textWidth, lineHeight(uploaderFont())), face.uploader,
             uploaderFont(), secondary());
    y += headerHeight() + spacing;

    // Description.
    drawWrapped(painter, QPointF(left, y), inner, face.description, descriptionFont(), AppTheme::secondaryText(), 3);
    y += descriptionHeight() + spacing;

    // Tags: the first three, each a chip; the row keeps its place without them.
    qreal x = left;
    const QFontMetricsF chipMetrics(chipFont());
    for (const QString &tag : face.tags) {
        const QString text = BoundedText::line(tag, 40);
        // The last chip shrinks to what is left of the row: with 35 left, a chip that wants 50
        // gets 35, of which 21 are for text. Once only the padding would fit, the row ends.
        const qreal width = std::min(chipMetrics.horizontalAdvance(text) + 2 * chipPaddingX, left + inner - x);
        if (width <= 2 * chipPaddingX)
            break;
        const QRectF chip(x, y, width, chipHeight());
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::surfaceMuted());
        painter.drawPath(continuousRoundedRect(chip, 6));
        drawLine(painter, chip.adjusted(chipPaddingX, 0, -chipPaddingX, 0), text, chipFont(), secondary());
        x += width + 6;
    }
    y += chipHeight() + spacing;

    // Divider.
    painter.fillRect(QRectF(rect.left(), y, rect.width(), 1), AppTheme::border());
    y += 1 + spacing;

    // Footer: version, size, then the licence at the trailing edge.
    const qreal footerLine = lineHeight(footerFont());
    const QFontMetricsF footerMetrics(footerFont());
    const qreal symbol = Icons::glyphSize(10);
    x = left;
    // Draws an icon with its text and moves x past both, so the next call continues to the right.
    // The text gets at most a third of the inner width; its rectangle is one unit wider than
    // measured, so a text that just fits is not elided.
    auto labelled = [&](const QString &icon, const QString &text) {
        Icons::paint(painter, QRectF(x, y + (footerLine - symbol) / 2, symbol, symbol), icon, secondary());
        x += symbol + 4;
        const QString shown = BoundedText::line(text, 40);
        const qreal width = std::min(footerMetrics.horizontalAdvance(shown), inner / 3);
        drawLine(painter, QRectF(x, y, width + 1, footerLine), shown, footerFont(), secondary());
        x += width + 12;
    };
    labelled(QStringLiteral("tag"), face.version);
    if (face.size)
        labelled(QStringLiteral("doc.zipper"), *face.size);
    QFont licenceFont = footerFont();
    licenceFont.setWeight(QFont::Medium);
    // The licence gets whatever the version and size left over, more when there is no size, and
    // never a negative width.
    const qreal licenceWidth = std::max<qreal>(0, left + inner - x);
    drawLine(painter, QRectF(x, y, licenceWidth, footerLine), face.license, licenceFont, secondary(), Qt::AlignRight);
    painter.restore();
}
