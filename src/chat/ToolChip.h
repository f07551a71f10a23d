#pragma once

#include "chat/ChatMessage.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QPointer>
#include <QWidget>

#include <utility>

class FittedTextView;
class QPainter;

// The label row of a tool chip, as a button: clicking it (or Space) opens and
// closes the chip. It draws nothing itself; the chip paints the label under
// it, so that the label and its focus ring look the same whether the chip is
// drawn as a widget or by the column of chips it sits in.
class ToolChipHeader : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToolChipHeader(QWidget *parent = nullptr);

    // Draws the focus ring while another widget holds the keyboard for it
    // (the column of chips it sits in).
    void setFocusMarked(bool marked);
    bool isFocusMarked() const { return m_focusMarked; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_focusMarked = false;
};

// One tool call of an assistant message: a chip that opens to show the
// call's arguments and, once it has one, its result. It starts closed. In a
// message row, closed chips are drawn by the row's ToolChipColumn, which
// makes a ToolChip for a call while it is open; both paint the label row with
// paintLabel(). The status mark turns while the tool runs, then shows a
// red cross when the result is an object with an "error" member of any kind
// (null included), a green check otherwise, and a grey dash when the turn
// ended without a result.
class ToolChip : public QWidget
{
    Q_OBJECT
public:
    // Ended: the turn is over and no result came.
    enum class Status { Running, Failed, Succeeded, Ended };

    // What a chip's label row shows.
    struct Label
    {
        QString name;
        Status status = Status::Running;
        bool open = false;
        bool focusRing = false;
        int spinnerStep = 0; // the brightest spoke while running
    };

    // Tool values are shown cut to this many characters.
    static constexpr int valueLimit = 12000;
    static constexpr int codeBoxMaximumHeight = 180;
    static constexpr int paddingH = 12;
    static constexpr int paddingV = 8;
    static constexpr qreal radius = 8;
    static constexpr int labelSpacing = 7;

    explicit ToolChip(const ToolCall &call, QWidget *parent = nullptr);

    const ToolCall &call() const { return m_call; }
    // The same call, changed (its result arrived).
    void setCall(const ToolCall &call);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    Status status() const { return statusFor(m_call); }
    static Status statusFor(const ToolCall &call);
    // The symbol and tint of the mark of a call that is not running.
    static std::pair<QString, QColor> statusMark(Status status);
    // The disclosure mark of an open or a closed chip.
    static QString disclosureSymbol(bool open);
    // What the label says to assistive technology ("name, state") and its tooltip.
    static QString accessibleNameFor(const ToolCall &call);
    static QString toolTipFor(const ToolCall &call);
    // The height of a closed chip and of its label row, and the sizes of
    // the label's text and symbols.
    static int closedHeight();
    static int labelHeight();
    static qreal nameFontSize();
    static qreal glyphSize();

    // The label row as this chip shows it now, and whether its spinner turns.
    Label label() const;
    bool isSpinning() const { return m_spinnerTimer.isActive(); }
    // The one painter of a chip's label row: the disclosure mark, the wrench,
    // the name (cut to fit) and, at the trailing edge, the status mark, in
    // `row`; the focus ring around it, in the chip's padding. And a whole
    // closed chip: its surface with the label row in it.
    static void paintLabel(QPainter &painter, const QRect &row, const Label &label);
    static void paintClosedChip(QPainter &painter, const QRect &chip, const Label &label);
    // Where the label row of a chip lies.
    static QRect labelRect(const QRect &chip);

    // A code box: `text` verbatim in the fixed-pitch font, selectable, at
    // most 180 high with its own scrolling, on a hairline surface.
    static QWidget *code(const QString &text, QWidget *parent = nullptr);

    ToolChipHeader *header() const { return m_header; }
    // The code views while open (the result's only when there is a result).
    FittedTextView *argumentsView() const { return m_argumentsView; }
    FittedTextView *resultView() const { return m_resultView; }

signals:
    void openChanged(bool open);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void refreshStatus();
    void rebuildContent();

    ToolCall m_call;
    bool m_open = false;
    ToolChipHeader *m_header;
    QWidget *m_content = nullptr;
    QPointer<FittedTextView> m_argumentsView;
    QPointer<FittedTextView> m_resultView;
    QBasicTimer m_spinnerTimer;
    int m_spinnerStep = 0;
};
