#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class ChatFilesComposerView;
class ComposerState;
class PromptLibraryStore;
class ComposerTextEditor;
class QHBoxLayout;
class QLabel;

// A small capsule with a symbol and one line of text (the composer's model chip).
class ComposerChip : public QWidget
{
    Q_OBJECT
public:
    ComposerChip(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    // The full text (the tooltip); shown cut to 30 characters.
    void setText(const QString &text);
    QString text() const { return m_text; }
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QString m_text;
};

// The round send button; while a turn runs it stops the turn, while an
// earlier message is edited it edits and regenerates.
class ComposerSendButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Mode { Send, Edit, Stop };
    static constexpr int diameter = 34;

    explicit ComposerSendButton(QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QString symbol() const;

    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    Mode m_mode = Mode::Send;
};

// The composer box: the chat files bar, the message editor with its
// placeholder, and a row with the model chip, a place for the prompt picker
// and the send button, on a rounded surface with an outline that shows the
// focus. A view of a ComposerState, which the chat screen owns; everything
// it shows follows the state and the chat model, and what the user does goes
// to the state. A prompt chosen in the picker takes the composer's text
// (ComposerState::takePrompt).
class ComposerBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int inset = 14;
    static constexpr qreal cornerRadius = 20;
    // Room around the surface for its shadow; the surface is the rest.
    static QMargins shadowMargins() { return {12, 6, 12, 18}; }

    // The picker reads `prompts`, or the application's shared library when none is given.
    explicit ComposerBox(ComposerState *state, PromptLibraryStore *prompts = nullptr, QWidget *parent = nullptr);

    ComposerState *state() const { return m_state; }
    ChatFilesComposerView *filesBar() const { return m_files; }
    ComposerTextEditor *editor() const { return m_editor; }
    QLabel *placeholder() const { return m_placeholder; }
    ComposerChip *modelChip() const { return m_modelChip; }
    ComposerSendButton *sendButton() const { return m_send; }

    // The prompt picker's place, between the free space and the send button,
    // holding a ChatPromptPicker from the start. The box takes ownership of a
    // widget set here; the one before is deleted.
    void setPromptPicker(QWidget *picker);
    QWidget *promptPicker() const { return m_picker; }

    // The surface's rectangle inside the widget.
    QRectF surfaceRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followInput();
    void followFocus();
    void refreshPlaceholder();
    void refreshSendButton();
    void refreshModelChip();

    QPointer<ComposerState> m_state;
    ChatFilesComposerView *m_files;
    ComposerTextEditor *m_editor;
    QLabel *m_placeholder;
    QHBoxLayout *m_row;
    ComposerChip *m_modelChip;
    QPointer<QWidget> m_picker;
    ComposerSendButton *m_send;
};
