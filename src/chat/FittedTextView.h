#pragma once

#include "chat/ChatMarkdown.h"
#include "ui/TextFields.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QTextBrowser>


// A read-only, selectable text on its own document, as tall as its text at
// the width it is given (or at most `maximumFitHeight`, scrolling inside
// beyond it). It shows rich text from the chat markdown parser or plain
// text, and opens a link only when it is an http, https or mailto link.
//
// The document is laid out once per width: a size question for another
// width lays the document itself out there (the view is about to take that
// width), never a copy, and resizing to a width it was measured at costs
// nothing.
class FittedTextView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit FittedTextView(QWidget *parent = nullptr);

    // How the text looks without markup: font, colour and the extra space
    // between lines.
    void setTextStyle(const QFont &font, const QColor &color, qreal extraLineSpacing = 0);
    // At most this high, scrolling inside beyond it; 0 grows with the text.
    void setMaximumFitHeight(int height);
    // The opaque colour the view sits on: the text is drawn on it, and what
    // lies under the view is then not drawn first. None: drawn transparent.
    void setBackdrop(const QColor &color);
    // Free space above the text.
    void setTopPadding(int padding);
    // When set, the view prefers its text's natural width up to this (a
    // bubble that fits short texts); otherwise it takes the width offered.
    void setPreferredMaximumWidth(int width);

    // The text width the view will most likely get: the text is laid out
    // there from the start (before the view is measured), so that a view
    // that gets it lays its text out once.
    void setExpectedWidth(int textWidth);

    // Replaces the document's content with `rich`, styled. Only the lines
    // from the first difference with what is shown are rebuilt.
    void showRich(const ChatMarkdown::Rich &rich);
    // Replaces the document's content with `text`, verbatim.
    void showPlainText(const QString &text);
    // The text shown, as plain text.
    QString shownText() const { return TextFields::plainText(document()); }
    // Times the document was rebuilt (each showRich or showPlainText).
    int renderCount() const { return m_revision; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The format a styled run is drawn in over the base format.
    static QTextCharFormat formatFor(const ChatMarkdown::Span &span, const QTextCharFormat &base);

    // Times the document was laid out at a new width.
    int layoutCount() const { return m_layouts; }

    // Whether drawn text is kept in pixmaps of strips (see paintEvent): worth
    // it for a text that keeps changing, as a streamed reply does; a text
    // shown once is drawn straight into the view. Off by default; turning it
    // off drops the pixmaps.
    void setKeepsStrips(bool keeps);
    bool keepsStrips() const { return m_keepsStrips; }
    // Pixmaps of drawn text kept.
    int cachedTiles() const { return int(m_tiles.size()); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Text without a selection or the keyboard focus is drawn only where
    // exposed; a view that keeps strips draws it from pixmaps of strips of
    // the view, each drawn once and again only below a change: a growing
    // reply then costs a copy of what it already showed.
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Lays the document out for `textWidth` (when its lines would break
    // differently there) and returns its height.
    int measure(int textWidth) const;
    void contentChanged();
    // Forgets the strips at and below `y` (view coordinates).
    void dropTilesFrom(int y);

    ChatMarkdown::Rich m_shown; // as the document holds it
    bool m_shownValid = false;
    QFont m_font;
    QColor m_color;
    qreal m_extraLineSpacing = 0;
    int m_maximumFitHeight = 0;
    int m_preferredMaximumWidth = 0;
    int m_revision = 0;
    struct Measure
    {
        int revision = -1;
        int width = -1;
        int height = 0;
    };
    mutable Measure m_measures[2];
    mutable int m_nextMeasure = 0;
    mutable int m_naturalRevision = -1;
    mutable int m_naturalWidth = 0;
    mutable int m_wantedWidth = -1; // the text width last asked for
    QHash<int, QPixmap> m_tiles;     // strips of the drawn text, by index
    QHash<int, int> m_tileDirtyFrom; // strips whose text changed from this y in them down
    QColor m_backdrop;
    bool m_keepsStrips = false;
    mutable int m_layouts = 0;
};
