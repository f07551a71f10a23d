/*
 * Paints a soft shadow by blurring a rounded rectangle's coverage and tinting it black. For each
 * entry in `layers`, `paint` gets a pixmap from `shadowImage`, which takes it from QPixmapCache or
 * builds it with `boxBlur`. Sizes and offsets are logical, while the images hold device pixels, so
 * both functions must compute the same margin for shape and shadow to line up.
 */
#include "ui/FloatingShadow.h"

#include "ui/UIComponents.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>
#include <vector>

namespace {

struct Layer
{
    qreal opacity;
    qreal blur;
    qreal offsetY;
};

// The widest layer stays first, since `margins` reads only that one.
constexpr Layer layers[] = {{0.045, 22, 8}, {0.035, 2, 1}};

// One pass of a box blur of radius `r` along rows (`step` 1) or columns.
void boxBlur(uchar *data, int length, int count, qsizetype lineStride, qsizetype step, int r)
{
    // The row is overwritten in place, so the sliding sum reads from this untouched copy.
    std::vector<int> line(static_cast<size_t>(length));
    for (int n = 0; n < count; ++n) {
        uchar *start = data + n * lineStride;
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = start[i * step];
        int sum = 0;
        // Samples beyond either end count as zero, which lets the shadow fade out at the edges.
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        const int width = 2 * r + 1;
        for (int i = 0; i < length; ++i) {
            start[i * step] = uchar(sum / width);
            const int out = i - r;
            const int in = i + r + 1;
            // With `r` = 1, moving from 0 to 1 adds sample 2 and drops sample -1, which counts as
            // zero.
            sum += (in < length ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
        }
    }
}

// The shape filled black, blurred (three box passes come close to a Gaussian of
// standard deviation blur / 2), with room for the blur around it.
QPixmap shadowImage(const QSizeF &size, qreal radius, qreal blur, qreal ratio)
{
    // Opacity is not in the key because `paint` applies it when drawing.
    const QString key = QStringLiteral("floating-shadow:%1:%2:%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    // Blur 22 at ratio 1.5 gives 33 device pixels.
    const int margin = int(std::ceil(blur * ratio));
    const QSize pixels(int(std::ceil(size.width() * ratio)) + 2 * margin,
                       int(std::ceil(size.height() * ratio)) + 2 * margin);
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The enclosing block ends this painter before the blur writes to the pixels.
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        const qreal m = margin / ratio;
        painter.fillPath(continuousRoundedRect(QRectF(QPointF(m, m), size), radius), Qt::black);
    }
    // Blur 22 at ratio 1 gives 11; the floor of 1 keeps tiny blurs from doing nothing.
    const int boxRadius = std::max(1, int(std::lround(blur * ratio / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha.bits(), pixels.width(), pixels.height(), alpha.bytesPerLine(), 1, boxRadius);
        // Step and stride swap places, so this pass runs down the columns.
        boxBlur(alpha.bits(), pixels.height(), pixels.width(), 1, alpha.bytesPerLine(), boxRadius);
    }
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar *in = alpha.constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(tinted.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            out[x] = qRgba(0, 0, 0, in[x]);
    }
    QPixmap pixmap = QPixmap::fromImage(tinted);
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

void FloatingShadow::paint(QPainter &painter, const QRectF &rect, qreal radius)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // `setOpacity` replaces the current value, so each layer is multiplied by the caller's.
    const qreal opacity = painter.opacity();
    painter.save();
    for (const Layer &layer : layers) {
        const QPixmap image = shadowImage(rect.size(), radius, layer.blur, ratio);
        const qreal margin = std::ceil(layer.blur * ratio) / ratio;
        painter.setOpacity(opacity * layer.opacity);
        painter.drawPixmap(QPointF(rect.left() - margin, rect.top() - margin + layer.offsetY), image);
    }
    painter.restore();
}

QMarginsF FloatingShadow::margins()
{
    // Gives 22 left and right, 14 above and 30 below.
    const Layer &wide = layers[0];
    return {wide.blur, wide.blur - wide.offsetY, wide.blur, wide.blur + wide.offsetY};
}
