#pragma once

// Small pieces shared by the prompt library screen and the composer's prompt
// picker: the search field, the empty state and a prompt text cut to a
// number of lines. Every text from the library is shown verbatim.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;
class SymbolView;

// A text wrapped at a width and cut to at most `maxLines` lines (0: no limit).
struct ClampedText
{
    QStringList lines; // the lines as drawn; a cut text ends its last one in "…"
    bool clipped = false;
    QString shown;     // the text up to the last line drawn, then that line as drawn
};
// At most this many code units of a text are laid out per line shown.
constexpr qsizetype clampedLineBound = 1000;
ClampedText clampText(const QString &text, const QFont &font, int width, int maxLines);

// A search icon beside a borderless line edit, on a rounded fill.
class PromptSearchField : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        QColor iconColor;
        QColor fill;
        qreal radius;
        bool outlined; // a hairline around the fill
        int paddingH;
        int paddingV;
        int spacing;
    };
    // The library screen's field and the picker's.
    static Style libraryStyle();
    static Style pickerStyle();

    explicit PromptSearchField(const Style &style, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;

    static inline const QString placeholder = QStringLiteral("Search prompts");

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    QLineEdit *m_edit;
};

// A centred column of a symbol, a title and a line; the screen and the picker
// each give it their own sizes.
class PromptEmptyState : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        qreal iconSize;
        QFont titleFont;
        QFont messageFont;
        int spacing;
        QMargins margins;
    };

    explicit PromptEmptyState(const Style &style, QWidget *parent = nullptr);

    void setContent(const QString &icon, const QString &title, const QString &message);
    QString icon() const;
    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }

private:
    SymbolView *m_icon;
    QLabel *m_title;
    QLabel *m_message;
};

// A selectable, word-wrapped plain-text label that shows at most `maxLines`
// lines (0: all), the last one ending in "…" when the text goes on.
class PromptTextLabel : public QLabel
{
    Q_OBJECT
public:
    PromptTextLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    QString fullText() const { return m_fullText; }
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int maxLines);
    // True while the label shows less than the whole text.
    bool isClipped() const { return m_clipped; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString m_fullText;
    int m_maxLines;
    bool m_clipped = false;
};

// A vertically scrolling column of rows, without visible scroll bars, on the
// background of whatever holds it.
class PromptList : public QScrollArea
{
    Q_OBJECT
public:
    PromptList(const QMargins &margins, int spacing, QWidget *parent = nullptr);

    // The rows of one kind, top to bottom.
    template <typename Row>
    QList<Row *> rows() const
    {
        QList<Row *> found;
        for (QWidget *widget : widgets()) {
            if (auto *row = qobject_cast<Row *>(widget))
                found.append(row);
        }
        return found;
    }
    QList<QWidget *> widgets() const;
    // Takes every row out at once; they are deleted once control is back in
    // the event loop, as a row's own handler may have asked for the change.
    void clear();
    void append(QWidget *row);
    // Lays the rows out now and scrolls to `position` (as far as the rows reach).
    void keepScrolled(int position);
    // The widget rows are made in.
    QWidget *content() const { return widget(); }

private:
    QVBoxLayout *m_column;
};
