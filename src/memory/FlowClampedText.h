#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

// Text wrapped to a width and cut after a number of lines, the last line
// ending in "…" when something was left out (line breaks in the text count).
namespace FlowClampedText {
inline const QString ellipsis = QStringLiteral("\u2026");

// The lines drawn; `maxLines` 0 means no limit. An empty text gives no lines.
QStringList lines(const QString &text, const QFont &font, int width, int maxLines);
// The height of those lines.
int height(const QString &text, const QFont &font, int width, int maxLines);
// Draws the lines from the top left of `rect`, in the painter's pen.
void paint(QPainter &painter, const QRect &rect, const QString &text, int maxLines);
} // namespace FlowClampedText

// A label of plain text cut after a number of lines; as tall as its lines.
class FlowClampedLabel : public QWidget
{
    Q_OBJECT
public:
    FlowClampedLabel(const QString &text, const QFont &font, const QColor &color, int maxLines,
                     QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maxLines() const { return m_maxLines; }
    // What is on screen at the current width.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
};
