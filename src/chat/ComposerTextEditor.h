#pragma once

#include <QPlainTextEdit>
#include <QString>

// The composer's message editor: plain text, sent on Return.
//
// - Return and keypad Enter submit (submitRequested) when none of Ctrl, Alt
//   or Meta is held, also on an empty text; with Shift (whatever else is
//   held) they insert a line feed as typed text, in place of the selection;
//   with Ctrl, Alt or Meta but no Shift the base editor handles them.
// - Tab and Shift+Tab (with or without Ctrl) move the keyboard to the next
//   and previous control; no tab character is typed.
// - textEdited reports changes made by the user only; setComposerText, the
//   way in for text set from outside, replaces the whole text without a
//   report and puts the caret at min(old caret, new length) in UTF-16 units.
// - focusReported comes one event-loop turn after the focus changed, never
//   inside the change. The editor never gives its focus away by itself.
// - A mostly horizontal wheel or swipe (|dx| > 1 and |dx| > 1.25 |dy|) moves
//   the caret to the start (dx < 0) or end of its paragraph and scrolls
//   nothing; every other wheel event scrolls as usual.
class ComposerTextEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr qreal fontSize = 14;
    static constexpr int textInset = 6;
    // The editor is never narrower than this.
    static constexpr int minimumTextWidth = 100;

    explicit ComposerTextEditor(QWidget *parent = nullptr);

    // Text from outside (a chip, a picked prompt, clearing after a send).
    void setComposerText(const QString &text);
    // The text as typed (no-break spaces and U+2028 kept; see TextFields::plainText).
    QString composerText() const;

    // The caret after the last character, scrolled into view.
    void moveCaretToEnd();

    // Takes the keyboard focus when the editor is in a window; nothing otherwise.
    void takeFocus();

    // The caret to the start or the contents end (before its line break) of
    // the paragraph it is in, scrolled into view.
    void moveCaretToParagraphBoundary(bool goToBeginning);

    // The accessible help text.
    static QString helpText();

signals:
    void submitRequested();
    void textEdited(const QString &text);
    void focusReported(bool focused);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void reportFocus(bool focused);

    bool m_settingText = false;
};
