#pragma once

#include "chat/ChatMessage.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <utility>

class ActivityIndicator;
class FittedTextView;
class QLabel;
class QVBoxLayout;
class SymbolView;

// The label row of a tool chip: the disclosure mark, the wrench, the tool's
// name and the status mark. Clicking it (or Space) opens and closes the chip.
class ToolChipHeader : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToolChipHeader(QWidget *parent = nullptr);

    // Draws the focus ring while another widget holds the keyboard for it
    // (the column of chips it sits in).
    void setFocusMarked(bool marked);
    bool isFocusMarked() const { return m_focusMarked; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_focusMarked = false;
};

// One tool call of an assistant message: a chip that opens to show the
// call's arguments and, once it has one, its result. It starts closed. In a
// message row, closed chips are drawn by the row's ToolChipColumn, which
// makes a ToolChip for a call while it is open. The status mark turns while the tool runs, then shows a
// red cross when the result is an object with an "error" member of any kind
// (null included), a green check otherwise, and a grey dash when the turn
// ended without a result.
class ToolChip : public QWidget
{
    Q_OBJECT
public:
    // Ended: the turn is over and no result came.
    enum class Status { Running, Failed, Succeeded, Ended };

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
    // What the label says to assistive technology ("name, state") and its tooltip.
    static QString accessibleNameFor(const ToolCall &call);
    static QString toolTipFor(const ToolCall &call);
    // The height of a closed chip, and the sizes of its label's symbols.
    static int closedHeight();
    static qreal nameFontSize();
    static qreal glyphSize();

    // A code box: `text` verbatim in the fixed-pitch font, selectable, at
    // most 180 high with its own scrolling, on a hairline surface.
    static QWidget *code(const QString &text, QWidget *parent = nullptr);

    ToolChipHeader *header() const { return m_header; }
    QLabel *nameLabel() const { return m_name; }
    // The mark on screen: the spinner while running, else the symbol.
    ActivityIndicator *spinner() const { return m_spinner; }
    SymbolView *statusSymbol() const { return m_statusSymbol; }
    // The code views while open (the result's only when there is a result).
    FittedTextView *argumentsView() const { return m_argumentsView; }
    FittedTextView *resultView() const { return m_resultView; }

signals:
    void openChanged(bool open);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshStatus();
    void rebuildContent();

    ToolCall m_call;
    bool m_open = false;
    ToolChipHeader *m_header;
    SymbolView *m_disclosure;
    QLabel *m_name;
    ActivityIndicator *m_spinner;
    SymbolView *m_statusSymbol;
    QWidget *m_content = nullptr;
    QPointer<FittedTextView> m_argumentsView;
    QPointer<FittedTextView> m_resultView;
};
