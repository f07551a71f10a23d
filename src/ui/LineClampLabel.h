#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

// Plain text wrapped at word boundaries to the label's width and cut to at
// most `maxLines` lines, the last one elided with "…" when text is left over.
// Line breaks in the text are kept. Left-aligned; as tall as its lines.
class LineClampLabel : public QWidget
{
    Q_OBJECT
public:
    LineClampLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maxLines() const { return m_maxLines; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The lines drawn at `width`.
    QStringList visibleLines(int width) const;

    // The lines `text` takes in `font` at `width`, wrapped at word boundaries
    // (line breaks kept), at most `maxLines`; when text is left over, the last
    // line holds the rest on one line, elided with "…". Trailing white space
    // is dropped from every line. Never empty: an empty text gives one empty line.
    static QStringList clampLines(const QString &text, const QFont &font, int width, int maxLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
    QColor m_color;
};
