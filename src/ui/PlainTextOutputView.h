#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <vector>

class QTextLayout;

// A read-only, selectable view of a plain text in a monospaced font, made for
// program output of many megabytes. Only the rows on screen are laid out and
// drawn; the text is split into rows once per width (at line feeds, and long
// lines every `columns()` characters), so setting or showing ten megabytes,
// even on a single line, takes a fraction of a second where a text document
// would freeze the window. Copy (Ctrl+C and the context menu) copies the
// selection exactly as the text holds it. To assistive technology it is a
// read-only text, read through the text interface a row or a word at a time.
class PlainTextOutputView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit PlainTextOutputView(QWidget *parent = nullptr);
    ~PlainTextOutputView() override;

    void setPlainText(const QString &text);
    const QString &plainText() const { return m_text; }

    // Rows at the current width, and the characters that fit in one.
    qsizetype rowCount() const { return qsizetype(m_rowStarts.size()); }
    int columns() const { return m_columns; }
    // Row `row` as drawn (without its line break).
    QString rowText(qsizetype row) const;
    qsizetype firstVisibleRow() const;

    // The row holding offset `offset`, and a row's first offset and end (the
    // end excludes the row's line break).
    qsizetype rowOf(qsizetype offset) const;
    qsizetype rowStart(qsizetype row) const { return m_rowStarts[size_t(row)]; }
    qsizetype rowEnd(qsizetype row) const;

    // Where a character is drawn, in the view's coordinates (empty past the text).
    QRect characterRect(qsizetype offset) const;
    // The offset nearest a point of the view's coordinates.
    qsizetype offsetAtPoint(const QPoint &point) const;
    // Scrolls the row of `offset` into view.
    void scrollToOffset(qsizetype offset);

    // The selection, as offsets into the text; the position is the caret's.
    void setSelection(qsizetype anchor, qsizetype position);
    qsizetype selectionAnchor() const { return m_anchor; }
    qsizetype selectionPosition() const { return m_position; }
    QString selectedText() const;
    void selectAll();
    void copy() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int textMargin = 8;
    static constexpr int tabColumns = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    void updateScrollBar();
    int lineHeight() const;
    int visibleRows() const;
    void announceTextChange(const QString &before, qsizetype caret);
    void prepare(QTextLayout &layout, qsizetype row) const;
    qsizetype offsetAt(const QPoint &point) const;

    QString m_text;
    std::vector<quint32> m_rowStarts{0}; // text offsets below 4 Gi characters
    int m_columns = 80;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
};
