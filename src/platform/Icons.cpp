/*
 * Turns a symbol name into a tinted image. The name is looked up in a sorted table, its SVG is
 * parsed once into a list of shapes, and a new document is built from those shapes for the wanted
 * stroke width. That document is rendered as black coverage and then coloured, and the pixmap is
 * kept in the global QPixmapCache. Icons::pixmap(), Icons::paint() and the icon engine all go
 * through cachedPixmap(), so they share the same cached images. An unknown name takes the same
 * path with the fallback drawing.
 */
#include "platform/Icons.h"

#include "platform/BundledResources.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>
#include <QRectF>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Several symbols may name the same file and differ only in how it is drawn: "bolt" and
// "bolt.fill" both use "zap", the second with shape 0 filled.
struct SymbolEntry
{
    const char *symbol;
    const char *file;
    // For ".fill" symbols: the index of the shape drawn filled; the other
    // shapes are cut out of it where they overlap. -1: a plain line icon.
    int filledShape;
};

// Sorted by symbol name (checked by the tests), looked up by binary search.
constexpr SymbolEntry symbolTable[] = {
    {"arrow.clockwise", "rotate-cw", -1},
    {"arrow.clockwise.circle", "refresh-cw", -1},
    {"arrow.down", "arrow-down", -1},
    {"arrow.down.left", "arrow-down-left", -1},
    {"arrow.down.to.line", "arrow-down-to-line", -1},
    {"arrow.down.to.line.compact", "arrow-down-to-line", -1},
    {"arrow.left", "arrow-left", -1},
    {"arrow.left.arrow.right", "arrow-left-right", -1},
    {"arrow.right", "arrow-right", -1},
    {"arrow.right.doc.on.clipboard", "clipboard-copy", -1},
    {"arrow.triangle.2.circlepath", "refresh-cw", -1},
    {"arrow.triangle.branch", "git-branch", -1},
    {"arrow.turn.down.left", "corner-down-left", -1},
    {"arrow.up", "arrow-up", -1},
    {"arrow.up.arrow.down", "arrow-up-down", -1},
    {"arrow.up.arrow.down.circle", "arrow-up-down", -1},
    {"arrow.up.circle.fill", "circle-arrow-up", 0},
    {"arrow.up.from.line", "arrow-up-from-line", -1},
    {"arrow.up.right", "arrow-up-right", -1},
    {"bell", "bell", -1},
    {"bolt", "zap", -1},
    {"bolt.fill", "zap", 0},
    {"bolt.horizontal.circle", "circle-dot", -1},
    {"bolt.horizontal.circle.fill", "circle-dot", 1},
    {"bolt.slash", "zap-off", -1},
    {"books.vertical", "library-big", -1},
    {"books.vertical.fill", "library-big", -1},
    {"brain.head.profile", "brain", -1},
    {"bubble.left", "message-square", -1},
    {"bubble.left.and.bubble.right", "messages-square", -1},
    {"calendar", "calendar", -1},
    {"calendar.badge.clock", "calendar-clock", -1},
    {"chart.bar.xaxis", "chart-column", -1},
    {"checkmark", "check", -1},
    {"checkmark.bubble", "message-square-check", -1},
    {"checkmark.circle", "circle-check", -1},
    {"checkmark.circle.fill", "circle-check", 0},
    {"checkmark.seal.fill", "badge-check", 0},
    {"checkmark.shield", "shield-check", -1},
    {"checkmark.shield.fill", "shield-check", 0},
    {"checkmark.square.fill", "square-check", 0},
    {"chevron.down", "chevron-down", -1},
    {"chevron.left", "chevron-left", -1},
    {"chevron.left.forwardslash.chevron.right", "code-xml", -1},
    {"chevron.right", "chevron-right", -1},
    {"chevron.up", "chevron-up", -1},
    {"chevron.up.chevron.down", "chevrons-up-down", -1},
    {"circle", "circle", -1},
    {"circle.dotted", "circle-dashed", -1},
    {"circle.fill", "circle", 0},
    {"clock", "clock", -1},
    {"clock.arrow.circlepath", "history", -1},
    {"cpu", "cpu", -1},
    {"cube", "box", -1},
    {"curlybraces.square", "braces", -1},
    {"desktopcomputer", "monitor", -1},
    {"doc", "file", -1},
    {"doc.on.doc", "copy", -1},
    {"doc.text", "file-text", -1},
    {"doc.zipper", "file-archive", -1},
    {"ellipsis", "ellipsis", -1},
    {"exclamationmark.circle.fill", "circle-alert", 0},
    {"exclamationmark.triangle", "triangle-alert", -1},
    {"exclamationmark.triangle.fill", "triangle-alert", 0},
    {"externaldrive.connected.to.line.below", "hard-drive", -1},
    {"eye", "eye", -1},
    {"eye.slash", "eye-off", -1},
    {"folder", "folder", -1},
    {"gauge.with.dots.needle.50percent", "gauge", -1},
    {"gauge.with.dots.needle.67percent", "gauge", -1},
    {"gearshape", "settings", -1},
    {"gearshape.2", "cog", -1},
    {"globe", "globe", -1},
    {"hammer.fill", "hammer", -1},
    {"hourglass", "hourglass", -1},
    {"info.circle", "info", -1},
    {"info.circle.fill", "info", 0},
    {"key.fill", "key-round", -1},
    {"line.3.horizontal.decrease.circle", "list-filter", -1},
    {"link", "link", -1},
    {"list.bullet", "list", -1},
    {"list.bullet.rectangle", "clipboard-list", -1},
    {"list.number", "list-ordered", -1},
    {"lock", "lock", -1},
    {"lock.shield", "shield-ellipsis", -1},
    {"magnifyingglass", "search", -1},
    {"minus", "minus", -1},
    {"minus.circle", "circle-minus", -1},
    {"network", "network", -1},
    {"network.slash", "unplug", -1},
    {"note.text", "notepad-text", -1},
    {"number", "hash", -1},
    {"paperclip", "paperclip", -1},
    {"paperplane", "send", -1},
    {"pencil", "pencil", -1},
    {"person", "user", -1},
    {"person.2", "users", -1},
    {"person.crop.circle", "circle-user", -1},
    {"play", "play", -1},
    {"play.fill", "play", 0},
    {"play.rectangle", "square-play", -1},
    {"play.rectangle.fill", "square-play", 0},
    {"plus", "plus", -1},
    {"plus.circle", "circle-plus", -1},
    {"plus.square.on.square", "copy-plus", -1},
    {"point.3.connected.trianglepath.dotted", "waypoints", -1},
    {"puzzlepiece.extension", "puzzle", -1},
    {"questionmark.circle", "circle-help", -1},
    {"rectangle.3.group", "layout-dashboard", -1},
    {"rectangle.and.text.magnifyingglass", "text-search", -1},
    {"rectangle.portrait.and.arrow.right", "log-out", -1},
    {"rectangle.righthalf.inset.filled", "panel-right", -1},
    {"rectangle.stack", "layers-2", -1},
    {"scissors", "scissors", -1},
    {"slider.horizontal.3", "sliders-horizontal", -1},
    {"sparkles", "sparkles", -1},
    {"square", "square", -1},
    {"square.and.arrow.down", "download", -1},
    {"square.and.arrow.down.on.square", "import", -1},
    {"square.and.arrow.up", "share", -1},
    {"square.and.pencil", "square-pen", -1},
    {"square.grid.2x2", "layout-grid", -1},
    {"square.stack.3d.up", "layers", -1},
    {"square.stack.3d.up.fill", "layers", 0},
    {"star", "star", -1},
    {"star.fill", "star", 0},
    {"stop.circle.fill", "circle-stop", 0},
    {"stop.fill", "square", 0},
    {"sum", "sigma", -1},
    {"tag", "tag", -1},
    {"terminal", "square-terminal", -1},
    {"terminal.fill", "square-terminal", 2},
    {"text.alignleft", "text-align-start", -1},
    {"text.bubble", "message-square-text", -1},
    {"text.quote", "text-quote", -1},
    {"trash", "trash-2", -1},
    {"tray", "inbox", -1},
    {"tray.full", "archive", -1},
    {"waveform.path.ecg", "activity", -1},
    {"wrench.and.screwdriver", "wrench", -1},
    {"xmark", "x", -1},
    {"xmark.circle.fill", "circle-x", 0},
};

// Drawn as a plain line icon for names the table does not hold.
constexpr const char *fallbackFile = "circle-dashed";

// Finds the first entry that is not less than the name, then checks that it is equal.
// "arrow.down.circle", for example, lands on "arrow.down.left" and gives null. The order is by
// bytes, as qstrcmp() compares, so an entry put in the wrong place can become impossible to find.
const SymbolEntry *findEntry(const QString &symbol)
{
    const QByteArray key = symbol.toUtf8();
    const auto *end = std::end(symbolTable);
    const auto *it = std::lower_bound(std::begin(symbolTable), end, key,
        [](const SymbolEntry &e, const QByteArray &k) { return qstrcmp(e.symbol, k.constData()) < 0; });
    if (it != end && key == it->symbol)
        return it;
    return nullptr;
}

// Builds the path only and does not check that the resource exists: "trash-2" gives
// ":/icons/trash-2.svg".
QString pathForFile(const char *file)
{
    return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file));
}

// The shapes of one shipped SVG, read once.
struct SvgShape
{
    QString name;
    QXmlStreamAttributes attributes;
};

// `valid` stays false until a parse has reached the end without error and found at least one
// shape; renderSymbol() draws nothing otherwise.
struct SvgSource
{
    QString viewBox;
    QList<SvgShape> shapes;
    bool valid = false;
};

// Keeps the direct children of the root element, in document order, with their attributes. That
// order is what `filledShape` in the symbol table counts, so reordering the elements of an SVG
// changes which one is filled.
SvgSource parseSvg(const QString &path)
{
    SvgSource source;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return source;
    QXmlStreamReader reader(&file);
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The root is at depth 1 and its shapes are at depth 2. Anything nested deeper is
            // passed over, so a shape inside a group would not be drawn.
            ++depth;
            if (depth == 1) {
                // Returns with `valid` still false, so a file with another root element draws as
                // an empty image.
                if (reader.name() != QLatin1String("svg"))
                    return source;
                source.viewBox = reader.attributes().value(QLatin1String("viewBox")).toString();
            } else if (depth == 2) {
                source.shapes.append({reader.name().toString(), reader.attributes()});
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // The error has to be checked even when shapes were found: a truncated file may have delivered
    // some of them before the reader failed.
    source.valid = !reader.hasError() && !source.shapes.isEmpty();
    if (source.viewBox.isEmpty())
        source.viewBox = QStringLiteral("0 0 24 24");
    return source;
}

// The mutex covers both the lookup and the parse, so two threads asking for the same path do not
// parse it twice. A failed parse is stored as well, so a missing file is not opened again on each
// draw.
const SvgSource &sourceFor(const QString &path)
{
    static QMutex mutex;
    static QHash<QString, SvgSource> sources;
    QMutexLocker lock(&mutex);
    auto it = sources.find(path);
    if (it == sources.end())
        it = sources.insert(path, parseSvg(path));
    return *it;
}

// Rebuilds a document holding the chosen shapes in black, so that the tint
// can be applied to the rendered coverage afterwards.
QByteArray buildDocument(const SvgSource &source, qreal strokeWidth, int onlyShape, int skipShape, bool fillOnly)
{
    // Of the original root only the view box is carried over, so the stroke and fill defaults that
    // the shapes inherit are written here.
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartElement(QStringLiteral("svg"));
    writer.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/2000/svg"));
    writer.writeAttribute(QStringLiteral("viewBox"), source.viewBox);
    writer.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
    writer.writeAttribute(QStringLiteral("stroke"), QStringLiteral("#000000"));
    // The width is in view box units and scales with the image: 2 in a box of 24 units becomes 4
    // pixels in an image of 48. A shape that carries its own stroke-width keeps it.
    writer.writeAttribute(QStringLiteral("stroke-width"), QString::number(strokeWidth));
    writer.writeAttribute(QStringLiteral("stroke-linecap"), QStringLiteral("round"));
    writer.writeAttribute(QStringLiteral("stroke-linejoin"), QStringLiteral("round"));
    for (int i = 0; i < source.shapes.size(); ++i) {
        // -1 switches either filter off. With three shapes, onlyShape 1 keeps just the middle one,
        // while skipShape 1 keeps the first and the last.
        if ((onlyShape >= 0 && i != onlyShape) || i == skipShape)
            continue;
        const SvgShape &shape = source.shapes.at(i);
        writer.writeStartElement(shape.name);
        for (const auto &attribute : shape.attributes) {
            const QString name = attribute.qualifiedName().toString();
            // The shape's own fill is left out because a black one is written after the loop, and
            // an element with the same attribute twice is not well-formed XML.
            if (fillOnly && name == QLatin1String("fill"))
                continue;
            QString value = attribute.value().toString();
            // Only the alpha of the rendering survives the tinting, so a concrete opaque colour
            // stands in for the inherited one.
            if (value == QLatin1String("currentColor"))
                value = QStringLiteral("#000000");
            writer.writeAttribute(name, value);
        }
        if (fillOnly)
            writer.writeAttribute(QStringLiteral("fill"), QStringLiteral("#000000"));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return out;
}

// Stretches the view box over the whole image and paints on top of what the image already holds.
// The painter ends with this function, so the caller can open its own on the same image
// afterwards.
void renderDocument(QImage &image, const QByteArray &document)
{
    QSvgRenderer renderer(document);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
}

// The fill is needed because a new QImage has uninitialised pixels, which would otherwise show up
// as coverage. A size of zero or less gives a null image.
QImage blankImage(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The coverage of a symbol at `pixels` square, tinted.
QImage renderSymbol(const QString &path, int filledShape, int pixels, const QColor &tint, qreal strokeWidth)
{
    QImage image = blankImage(pixels);
    const SvgSource &source = sourceFor(path);
    // An unreadable SVG gives a transparent image of the requested size, and a size of zero or
    // less gives a null one.
    if (!source.valid || pixels <= 0)
        return image;
    // An index beyond the shapes of the file falls back to the plain line drawing instead of
    // failing.
    if (filledShape < 0 || filledShape >= source.shapes.size()) {
        renderDocument(image, buildDocument(source, strokeWidth, -1, -1, false));
    } else {
        // The shape is filled and still stroked, because it inherits the root's stroke; its outer
        // edge therefore matches that of the line version.
        renderDocument(image, buildDocument(source, strokeWidth, filledShape, -1, true));
        if (source.shapes.size() > 1) {
            // The inner strokes are drawn on their own first so that where two
            // of them cross they still cut one hole, not restore the fill.
            QImage inner = blankImage(pixels);
            renderDocument(inner, buildDocument(source, strokeWidth, -1, filledShape, false));
            // The painter lives only inside this block, since an image can have just one active
            // painter and the tint below opens another.
            QPainter painter(&image);
            // Xor keeps what exactly one of the two layers covers. Full coverage in both gives 0,
            // which is the hole; a stroke that reaches outside the filled shape meets 0 there and
            // stays visible.
            painter.setCompositionMode(QPainter::CompositionMode_Xor);
            painter.drawImage(0, 0, inner);
        }
    }
    QPainter painter(&image);
    // SourceIn replaces the colour and multiplies the two alphas, so antialiased edges survive. A
    // tint with alpha 0.4 over half coverage ends at 0.2. This has to come last, after the holes
    // are cut.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

struct Resolved
{
    QString path;
    int filledShape = -1;
};

Resolved resolve(const QString &symbol)
{
    // Has to happen before the SVG is opened. A file that could not be read would be remembered as
    // invalid by sourceFor() and would stay blank afterwards.
    initBundledResources();
    if (const SymbolEntry *entry = findEntry(symbol))
        return {pathForFile(entry->file), entry->filledShape};
    return {pathForFile(fallbackFile), -1};
}

// Each input that affects the image is part of the key, so a new drawing parameter must be added
// there too or callers would receive each other's images. The size is in device pixels, and the
// cached pixmap keeps a ratio of 1; callers set a ratio on their own copy.
QPixmap cachedPixmap(const QString &symbol, const QColor &tint, int pixels, qreal strokeWidth)
{
    // For "trash" in opaque black at 32 pixels and width 2 the key ends in "trash:ff000000:32:2".
    // The colour includes its alpha, which keeps the faded disabled variant apart from the normal
    // one.
    const QString key = QStringLiteral("vantrel-symbol:%1:%2:%3:%4")
                            .arg(symbol, QString::number(tint.rgba(), 16), QString::number(pixels),
                                 QString::number(strokeWidth));
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const Resolved resolved = resolve(symbol);
    pixmap = QPixmap::fromImage(renderSymbol(resolved.path, resolved.filledShape, pixels, tint, strokeWidth));
    // The cache may evict or refuse an entry. The pixmap is returned either way, and a later miss
    // simply renders it again.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

qreal applicationPixelRatio()
{
    // Without a GUI application object there is no ratio to ask for, so 1.0 is used.
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// Holds just the drawing parameters and renders when QIcon asks. paint() draws straight onto a
// painter and takes the ratio from its device, while pixmap() answers requests that are already in
// device pixels.
class SymbolIconEngine : public QIconEngine
{
public:
    SymbolIconEngine(QString symbol, QColor tint, int size, qreal strokeWidth)
        : m_symbol(std::move(symbol)), m_tint(tint), m_size(size), m_strokeWidth(strokeWidth)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The state is ignored, so on and off look the same; only the mode affects the tint.
        Icons::paint(*painter, rect, m_symbol, tintFor(mode), m_strokeWidth);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // QIcon asks for device pixels and sets the ratio on the result itself.
        QPixmap result(size);
        result.fill(Qt::transparent);
        // The symbol stays square and is centred in the requested size: for 40 by 20 the side is
        // 20 and it is drawn at x 10, y 0. A side of zero skips the drawing.
        const int side = std::min(size.width(), size.height());
        if (side > 0) {
            QPainter painter(&result);
            painter.drawPixmap((size.width() - side) / 2, (size.height() - side) / 2,
                               cachedPixmap(m_symbol, tintFor(mode), side, m_strokeWidth));
        }
        return result;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Any valid size can be rendered exactly, so it is returned unchanged; the nominal size
        // answers only an invalid request.
        return size.isValid() ? size : QSize(m_size, m_size);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(m_size, m_size)}; }

    QString key() const override { return QStringLiteral("vantrel-symbol"); }
    QString iconName() override { return m_symbol; }
    // QIcon calls this when a shared icon has to be detached. The members are plain values, so the
    // default copy is a complete one.
    QIconEngine *clone() const override { return new SymbolIconEngine(*this); }

private:
    QColor tintFor(QIcon::Mode mode) const
    {
        // Active and selected icons use the tint as it is.
        if (mode != QIcon::Disabled)
            return m_tint;
        QColor faded = m_tint;
        // Multiplied, not set, so that a translucent tint fades further: alpha 0.5 becomes 0.2.
        faded.setAlphaF(faded.alphaF() * 0.4f);
        return faded;
    }

    QString m_symbol;
    QColor m_tint;
    int m_size;
    qreal m_strokeWidth;
};

} // namespace

bool Icons::hasSymbol(const QString &symbol)
{
    return findEntry(symbol) != nullptr;
}

QStringList Icons::knownSymbols()
{
    // The sorted result comes from the order of the table itself; nothing is sorted here.
    QStringList names;
    names.reserve(int(std::size(symbolTable)));
    for (const auto &entry : symbolTable)
        names.append(QString::fromUtf8(entry.symbol));
    return names;
}

QString Icons::resourcePath(const QString &symbol)
{
    // Only builds the path. Unlike resolve() it does not register the resources, so code that
    // opens the file itself has to call initBundledResources() first.
    if (const SymbolEntry *entry = findEntry(symbol))
        return pathForFile(entry->file);
    return {};
}

QString Icons::fallbackResourcePath()
{
    return pathForFile(fallbackFile);
}

QIcon Icons::icon(const QString &symbol, const QColor &tint, int size, qreal strokeWidth)
{
    // The QIcon takes ownership of the engine. Nothing is rendered yet, and an unknown name is not
    // reported; it shows the fallback once drawn.
    return QIcon(new SymbolIconEngine(symbol, tint, size, strokeWidth));
}

QPixmap Icons::pixmap(const QString &symbol, const QColor &tint, int size, qreal devicePixelRatio,
                      qreal strokeWidth)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : applicationPixelRatio();
    // 16 logical pixels at ratio 1.25 give 20, and 15 at 1.5 give 22.5, which rounds to 23. A
    // negative size is clamped to 0 and yields a null pixmap.
    const int pixels = std::max(0, int(std::lround(size * ratio)));
    QPixmap result = cachedPixmap(symbol, tint, pixels, strokeWidth);
    // Set on this copy only. QPixmap detaches on the change, so the cached one keeps its ratio of
    // 1, which paint() relies on for its source rectangle.
    result.setDevicePixelRatio(ratio);
    return result;
}

void Icons::paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &tint,
                  qreal strokeWidth)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : applicationPixelRatio();
    // At least one pixel, because a tiny side such as 0.3 would round to 0 and draw nothing.
    const int pixels = std::max(1, int(std::lround(side * ratio)));
    const QPixmap pixmap = cachedPixmap(symbol, tint, pixels, strokeWidth);
    // For a rectangle of 40 by 20 at the origin the target is the square of 20 starting at x 10, y
    // 0.
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const bool smooth = painter.renderHints().testFlag(QPainter::SmoothPixmapTransform);
    // Rounding can leave the pixmap slightly larger or smaller than the target, such as 23 pixels
    // for 22.5, so it is scaled smoothly. The caller's own hint is put back after drawing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

qreal Icons::glyphSize(qreal fontSize)
{
    // Rounded to whole units: a font size of 13 gives 14.95 and so 15, and 16 gives 18.4 and so
    // 18.
    return std::round(fontSize * 1.15);
}

qreal Icons::strokeWidth(QFont::Weight weight)
{
    // The heavier limit has to be tested first, since a bold weight also passes the Medium test
    // and would get 2.2 instead of 2.4.
    if (weight >= QFont::DemiBold)
        return 2.4;
    if (weight >= QFont::Medium)
        return 2.2;
    return defaultStrokeWidth;
}
