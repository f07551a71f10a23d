/*
 * Builds the composer from small painted widgets and ties it to a ComposerState, so that data runs
 * in a circle. Typing, submitting and focus reports from the editor go into the state; the state's
 * signals then call the follow and refresh methods, which read the state afresh and update the
 * editor, placeholder, chip and button. Those methods check the QPointer to the state first, since
 * the box can still get events after the state is gone. Signals report only later changes, so the
 * constructor ends by running the same methods once for the starting values.
 */
#include "chat/ComposerBox.h"

#include "chat/ChatFilesComposerView.h"
#include "chat/ChatModel.h"
#include "chat/ChatPromptPicker.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "client/AppSettings.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/UIComponents.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int rowSpacing = 6;
constexpr int rowTopGap = 6;
// The gap that remains between the model chip and the controls on the right when the stretch has
// shrunk to nothing.
constexpr int minimumFreeSpace = 8;
constexpr qreal chipSymbolSize = 10.5;
constexpr qreal chipTextSize = 12;
constexpr int chipPaddingH = 10;
constexpr int chipPaddingV = 5;
constexpr int chipSpacing = 5;
constexpr qreal sendSymbolSize = 14;

QString placeholderText(bool editing)
{
    return editing ? QStringLiteral("Edit your message") : QStringLiteral("What can we work on today?");
}

} // namespace

// ---- model chip ---------------------------------------------------------------------------------

ComposerChip::ComposerChip(const QString &symbol, const QString &text, QWidget *parent)
    : QWidget(parent), m_symbol(symbol)
{
    setFont(AppFont::system(chipTextSize));
    // Fixed both ways: the chip stays as wide as its text and leaves spare width to the row's
    // stretch.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
}

// The tooltip and the accessible name keep the full text even when the drawn text is cut. The
// width depends on the text, so the layout must be told as well as the painter.
void ComposerChip::setText(const QString &text)
{
    m_text = text;
    setToolTip(plainToolTip(text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString ComposerChip::shownText() const
{
    return ComposerState::modelChipText(m_text);
}

// Must add up the same parts as paintEvent. The symbol side is round(10.5 * 1.15) = 12, so the
// width is 10 + 12 + 5 + text + 10, and the height is the taller of font and symbol plus 10.
QSize ComposerChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int glyph = int(std::round(chipSymbolSize * 1.15));
    const int width = chipPaddingH * 2 + glyph + chipSpacing + metrics.horizontalAdvance(shownText());
    return {width, std::max(metrics.height(), glyph) + chipPaddingV * 2};
}

void ComposerChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::surfaceMuted());
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    const qreal glyph = std::round(chipSymbolSize * 1.15);
    Icons::paint(painter, QRectF(chipPaddingH, bounds.center().y() - glyph / 2, glyph, glyph), m_symbol,
                 AppTheme::secondaryText(), 2.2);
    painter.setFont(font());
    painter.setPen(AppTheme::secondaryText());
    // The text rectangle ends 8 before the right edge instead of 10, which leaves two pixels
    // beyond the measured width before the last letter could be clipped.
    painter.drawText(bounds.adjusted(chipPaddingH + glyph + chipSpacing, 0, -chipPaddingH + 2, 0),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

// ---- send button ---------------------------------------------------------------------------------

ComposerSendButton::ComposerSendButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(diameter, diameter);
    // Tab can reach the button, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The mode is Send already; the call is needed for the accessible name and the tooltip.
    setMode(Mode::Send);
}

void ComposerSendButton::setMode(Mode mode)
{
    m_mode = mode;
    switch (mode) {
    case Mode::Stop:
        setAccessibleName(QStringLiteral("Stop response"));
        setToolTip(QStringLiteral("Stop"));
        break;
    case Mode::Send:
        setAccessibleName(QStringLiteral("Send message"));
        setToolTip(QStringLiteral("Send"));
        break;
    case Mode::Edit:
        setAccessibleName(QStringLiteral("Edit and regenerate"));
        setToolTip(QStringLiteral("Edit and regenerate"));
        break;
    }
    update();
}

QString ComposerSendButton::symbol() const
{
    switch (m_mode) {
    case Mode::Stop:
        return QStringLiteral("stop.fill");
    case Mode::Edit:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case Mode::Send:
        break;
    }
    return QStringLiteral("arrow.up");
}

// Limits clicks to the circle, edge included. With a diameter of 34 the centre is (17, 17) and the
// squared radius 1156 / 4 = 289; the corner (0, 0) gives 578 and misses.
bool ComposerSendButton::hitButton(const QPoint &pos) const
{
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= diameter * diameter / 4.0;
}

void ComposerSendButton::changeEvent(QEvent *event)
{
    // The fill and the symbol colour both depend on the enabled state.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ComposerSendButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the antialiased edge inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    QColor fill = enabled ? AppTheme::accent() : AppTheme::surfaceMuted();
    if (enabled && isDown())
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setPen(QPen(AppTheme::accentSoft(), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1.5 puts the ring between 0.5
        // and 2.5 inside the circle's edge, wholly on the fill.
        painter.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    const qreal glyph = std::round(sendSymbolSize * 1.15);
    Icons::paint(painter, QRectF(circle.center().x() - glyph / 2, circle.center().y() - glyph / 2, glyph, glyph),
                 symbol(), enabled ? QColor(Qt::white) : AppTheme::tertiaryText(), 2.6);
}

// ---- the box --------------------------------------------------------------------------------------

ComposerBox::ComposerBox(ComposerState *state, PromptLibraryStore *prompts, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    ChatModel *chat = state->chat();
    setAttribute(Qt::WA_TranslucentBackground, false);
    // The height is fixed to the size hint, so the box grows and shrinks with the editor height
    // that followInput sets.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Send, the prompt picker and the file buttons leave the keyboard in the message.
    KeyboardFocus::keepTypingOnClick(this);

    auto *column = new QVBoxLayout(this);
    // Shadow room and inner inset add up: 26 left and right, 20 on top and 32 below.
    column->setContentsMargins(shadowMargins() + QMargins(inset, inset, inset, inset));
    column->setSpacing(0);

    m_files = new ChatFilesComposerView(chat, this);
    column->addWidget(m_files);

    m_editor = new ComposerTextEditor(this);
    column->addWidget(m_editor);
    // A child of the editor's viewport, outside any layout, so it lies over the text area and has
    // to be placed and sized by hand. Mouse events pass through it to the editor.
    m_placeholder = plainLabel(QString(), AppFont::system(ComposerTextEditor::fontSize), AppTheme::tertiaryText(),
                               m_editor->viewport());
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->move(ComposerTextEditor::textInset, ComposerTextEditor::textInset);

    column->addSpacing(rowTopGap);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(rowSpacing);
    m_modelChip = new ComposerChip(QStringLiteral("cpu"), QString(), this);
    m_row->addWidget(m_modelChip, 0, Qt::AlignVCenter);
    m_row->addSpacing(minimumFreeSpace);
    m_row->addStretch(1);
    m_send = new ComposerSendButton(this);
    m_row->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(m_row);
    // Comes after the send button is in the row and the row is in the column: setPromptPicker
    // looks up the button's index, and the tab order needs both widgets in one window. The
    // callback holds a QPointer because the picker may outlive the state.
    setPromptPicker(new ChatPromptPicker(
        [state = QPointer<ComposerState>(state)](const QString &text) {
            if (state)
                state->takePrompt(text);
        },
        prompts));

    // The bar's working flag is the state's preparingFiles.
    m_files->model()->setWorkingFlag({[state = QPointer<ComposerState>(state)] { return state && state->preparingFiles(); },
                                      [state = QPointer<ComposerState>(state)](bool working) {
                                          if (state)
                                              state->setPreparingFiles(working);
                                      }});
    m_files->model()->setClient(state->client());
    connect(state, &ComposerState::clientChanged, this, [this] {
        if (m_state)
            m_files->model()->setClient(m_state->client());
    });
    // The bar reads the flag through the getter above, so it has to be told when the flag changes
    // from elsewhere.
    connect(state, &ComposerState::preparingFilesChanged, m_files->model(), &ChatFilesBarModel::workingChanged);

    connect(m_editor, &ComposerTextEditor::textEdited, state, &ComposerState::setInput);
    connect(m_editor, &ComposerTextEditor::submitRequested, state, &ComposerState::send);
    connect(m_editor, &ComposerTextEditor::focusReported, state, &ComposerState::setFocused);
    // Decides from the chat's busy flag at the moment of the click, not from the mode drawn. Send
    // and Edit share one path, as ComposerState::send tells them apart.
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        if (!m_state)
            return;
        if (m_state->chat() && m_state->chat()->busy())
            m_state->stop();
        else
            m_state->send();
    });

    connect(state, &ComposerState::inputChanged, this, &ComposerBox::followInput);
    // The state emits this after inputChanged, so the editor already holds the new text when the
    // caret moves.
    connect(state, &ComposerState::promptTaken, this, [this] { m_editor->moveCaretToEnd(); });
    connect(state, &ComposerState::draftShown, this, [this] { m_editor->moveCaretToEnd(); });
    // A hidden box leaves the keyboard where it is. The state has raised its focused flag before
    // this signal, so showEvent gives the editor the focus later.
    connect(state, &ComposerState::keyboardWanted, this, [this] {
        if (isVisible())
            KeyboardFocus::handTo(m_editor);
    });
    connect(state, &ComposerState::focusedChanged, this, &ComposerBox::followFocus);
    connect(state, &ComposerState::editingChanged, this, &ComposerBox::refreshPlaceholder);
    connect(state, &ComposerState::editingChanged, this, &ComposerBox::refreshSendButton);
    connect(state, &ComposerState::sendDisabledChanged, this, &ComposerBox::refreshSendButton);
    if (chat) {
        // sendDisabledChanged is not enough here: when a turn ends with text already typed,
        // sendDisabled can be false before and after, yet the symbol must go from Stop to Send.
        connect(chat, &ChatModel::busyChanged, this, &ComposerBox::refreshSendButton);
        connect(chat, &ChatModel::stoppingChanged, this, &ComposerBox::refreshSendButton);
    }
    if (AppSettings *settings = state->settings())
        connect(settings, &AppSettings::llmModelChanged, this, &ComposerBox::refreshModelChip);

    followInput();
    m_editor->moveCaretToEnd(); // a draft kept from before
    refreshModelChip();
    refreshSendButton();
}

// Null leaves the place empty. Deleting the old picker also takes it out of the row, so the index
// of the send button is looked up afterwards.
void ComposerBox::setPromptPicker(QWidget *picker)
{
    if (m_picker)
        delete m_picker;
    m_picker = picker;
    if (picker) {
        // Inserting at the send button's index pushes the button one place to the right.
        m_row->insertWidget(m_row->indexOf(m_send), picker, 0, Qt::AlignVCenter);
        // Tab goes as the row reads: the message, the picker, then the send button.
        setTabOrder(m_editor, picker);
        setTabOrder(picker, m_send);
    }
}

// In a widget of 400 by 200 the surface is 376 by 176 at (12, 6).
QRectF ComposerBox::surfaceRect() const
{
    return QRectF(rect().marginsRemoved(shadowMargins()));
}

void ComposerBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Makes up for focus asked for while the box was hidden.
    if (m_state && m_state->focused())
        m_editor->takeFocus();
}

// Also runs for the user's own typing, as the edit comes back through inputChanged. The height is
// estimated from character counts rather than measured from the laid-out text.
void ComposerBox::followInput()
{
    if (!m_state)
        return;
    const QString input = m_state->input();
    m_editor->setComposerText(input);
    m_editor->setFixedHeight(int(std::round(ComposerState::editorHeight(input))));
    refreshPlaceholder();
}

// Only gives focus, never takes it away: when the flag drops, just the placeholder and the outline
// change.
void ComposerBox::followFocus()
{
    if (m_state && m_state->focused())
        m_editor->takeFocus();
    refreshPlaceholder();
    update();
}

void ComposerBox::refreshPlaceholder()
{
    if (!m_state)
        return;
    m_placeholder->setText(placeholderText(m_state->isEditing()));
    // No layout sizes the label, so it must be fitted again after each change of text.
    m_placeholder->adjustSize();
    m_placeholder->setVisible(m_state->input().isEmpty() && !m_state->focused());
}

void ComposerBox::refreshSendButton()
{
    if (!m_state)
        return;
    ChatModel *chat = m_state->chat();
    const bool busy = chat && chat->busy();
    // A running turn wins over an edit, so the button can stop the turn even while a message is
    // being edited.
    m_send->setMode(busy ? ComposerSendButton::Mode::Stop
                         : m_state->isEditing() ? ComposerSendButton::Mode::Edit : ComposerSendButton::Mode::Send);
    // sendDisabled() is worked out at the call, so the result does not depend on whether the state
    // has refreshed its stored flag yet.
    m_send->setEnabled(!m_state->sendDisabled());
}

void ComposerBox::refreshModelChip()
{
    if (!m_state)
        return;
    m_modelChip->setText(m_state->modelName());
    // Without a model name the chip is hidden rather than drawn with its symbol alone.
    m_modelChip->setVisible(m_state->hasModel());
}

// Painted from back to front: both shadows, the surface over them, then the outline. The outline
// follows the state's focused flag, not the editor's own focus.
void ComposerBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = surfaceRect();
    paintSoftShadow(painter, surface, cornerRadius, 22, 8, 0.045);
    paintSoftShadow(painter, surface, cornerRadius, 2, 1, 0.035);
    painter.fillPath(continuousRoundedRect(surface, cornerRadius), AppTheme::surface());
    const bool focused = m_state && m_state->focused();
    strokeInside(painter, surface, cornerRadius, focused ? 2 : 1, focused ? AppTheme::accent() : AppTheme::border());
}
