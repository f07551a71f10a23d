#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AppButton;

// Message texts too long to lay out whole in the transcript. A text document
// takes seconds, or far longer, to lay out some hundreds of thousands of
// characters (above all on one line), and a row is laid out again at every
// width it takes; so past `longLength` a row shows only the first
// `shownLength` units and a "Show all" that opens the whole text in the kit's
// view for large plain text.
namespace LongMessageText {

// UTF-16 units past which a text is long.
constexpr qsizetype longLength = 200000;
// UTF-16 units of a long text a message row lays out: a few hundred lines,
// as quick to lay out as an ordinary long reply.
constexpr qsizetype shownLength = 20000;

bool isLong(const QString &text);
// The first shownLength units of a long text (a pair of surrogates is not
// split); any other text as it is.
QString beginning(const QString &text);

} // namespace LongMessageText

// The plain "Show all" under a cut message. Holds the whole text and opens it
// in a window of its own (PlainTextOutputView), one window per click.
class ShowAllTextButton : public QWidget
{
    Q_OBJECT

public:
    explicit ShowAllTextButton(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_text; }
    AppButton *button() const { return m_button; }
    // The window the last click opened, while it is open.
    QWidget *openedWindow() const { return m_window; }

    static QString title() { return QStringLiteral("Show all"); }

private:
    void open();

    QString m_text;
    AppButton *m_button;
    QPointer<QWidget> m_window;
};
