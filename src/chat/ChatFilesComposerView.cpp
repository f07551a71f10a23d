/*
 * Draws the composer's attachment bar and turns its clicks into calls on a ChatFilesBarModel that
 * the bar owns. Control goes one way: a button or chip asks the model for a change, and the
 * widgets move only when the model's signals come back. A files change rebuilds the chips from the
 * model's records; the other signals, and the chat's own busy and active-chat signals, just
 * refresh what is enabled, visible and shown as an error. Loading begins with the show event, not
 * in the constructor.
 */
#include "chat/ChatFilesComposerView.h"

#include "chat/ChatModel.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int rowSpacing = 8;
constexpr int controlSpacing = 12;
constexpr int chipSpacing = 8;
constexpr int chipItemSpacing = 6;
constexpr int chipPaddingH = 10;
constexpr int chipPaddingV = 6;
constexpr qreal disabledOpacity = 0.45;

QFont captionFont()
{
    return AppFont::style(AppFont::TextStyle::Caption);
}

// The symbol scales with the caption font and is rounded to a whole number, so sizeHint() can cast
// it to int without losing a fraction and leaves the same room that paintEvent() uses.
qreal captionGlyph()
{
    return std::round(AppFont::size(captionFont()) * 1.15);
}

} // namespace

// ---- action button ---------------------------------------------------------------------------

ChatFilesActionButton::ChatFilesActionButton(const QString &symbol, const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(title);
    setFont(captionFont());
    // Reachable by Tab, but a click doesn't take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ChatFilesActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Must agree with the offsets in paintEvent(): with a glyph of 13 and a text 60 wide this
    // gives 13 + 4 + 60 + 2 = 79, where the symbol starts at 1, the text at 18 and one pixel is
    // left at the right. The height is never below 20.
    return {int(captionGlyph()) + 4 + metrics.horizontalAdvance(text()) + 2, std::max(metrics.height(), 16) + 4};
}

void ChatFilesActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    // The enabled test comes first, so a button disabled under the pointer loses its highlight
    // even though m_hovering is still set.
    const QColor color = isEnabled() && (m_hovering || isDown()) ? AppTheme::text() : AppTheme::secondaryText();
    const qreal glyph = captionGlyph();
    const QRectF bounds(rect());
    Icons::paint(painter, QRectF(1, bounds.center().y() - glyph / 2, glyph, glyph), m_symbol, color, 2.0);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(bounds.adjusted(glyph + 5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     text());
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setPen(QPen(AppTheme::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 1.5, which keeps the whole stroke inside the
        // widget; on the bare bounds its outer half would be clipped.
        painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

void ChatFilesActionButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChatFilesActionButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- chip ---------------------------------------------------------------------------------------

ChatFileChip::ChatFileChip(const QString &symbol, const QString &title, const QString &removeHelp, QWidget *parent)
    : QWidget(parent)
{
    const QFont font = captionFont();
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(chipPaddingH, chipPaddingV, chipPaddingH, chipPaddingV);
    m_layout->setSpacing(chipItemSpacing);
    m_layout->addWidget(new SymbolView(symbol, AppTheme::secondaryText(), captionGlyph(), this));
    m_title = plainLabel(title, font, AppTheme::text(), this);
    m_title->setWordWrap(false);
    m_layout->addWidget(m_title);
    m_remove = new QToolButton(this);
    m_remove->setAutoRaise(true);
    m_remove->setIcon(Icons::icon(QStringLiteral("xmark"), AppTheme::secondaryText(), 12));
    m_remove->setIconSize(QSize(10, 10));
    m_remove->setFixedSize(16, 16);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setToolTip(plainToolTip(removeHelp));
    m_remove->setAccessibleName(removeHelp);
    m_remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_layout->addWidget(m_remove);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ChatFileChip::title() const
{
    return m_title->text();
}

void ChatFileChip::addControl(QWidget *control)
{
    // The remove button is the layout's last item, so inserting at count - 1 puts the control just
    // before it, and several controls keep the order in which they were added.
    m_layout->insertWidget(m_layout->count() - 1, control);
}

void ChatFileChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the one-pixel outline falls on whole pixels instead of being smeared over
    // two. The radius of half the height then makes the ends full semicircles.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds, radius, radius);
}

// ---- the bar ------------------------------------------------------------------------------------

ChatFilesComposerView::ChatFilesComposerView(ChatModel *chat, QWidget *parent)
    : QWidget(parent), m_model(new ChatFilesBarModel(chat, this)), m_chat(chat)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 0, 6, 8);
    column->setSpacing(rowSpacing);

    m_controls = new QWidget(this);
    auto *controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(controlSpacing);
    m_attach = new ChatFilesActionButton(QStringLiteral("paperclip"), QStringLiteral("Attach files"), m_controls);
    m_chooseFolder = new ChatFilesActionButton(QStringLiteral("folder"), QStringLiteral("Working folder"), m_controls);
    m_spinner = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_controls);
    m_spinner->setFixedSize(14, 14);
    controls->addWidget(m_attach);
    controls->addWidget(m_chooseFolder);
    controls->addWidget(m_spinner);
    controls->addStretch(1);
    column->addWidget(m_controls);

    m_chipsArea = new QScrollArea(this);
    m_chipsArea->setFrameShape(QFrame::NoFrame);
    m_chipsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipsArea->setWidgetResizable(true);
    m_chipsArea->viewport()->setAutoFillBackground(false);
    m_chips = new QWidget(m_chipsArea);
    m_chipsLayout = new QHBoxLayout(m_chips);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_chipsLayout->setSpacing(chipSpacing);
    // The trailing stretch keeps the chips to the left. It stays the last item for the bar's whole
    // life: rebuildChips() inserts in front of it and stops clearing when it alone is left.
    m_chipsLayout->addStretch(1);
    m_chipsArea->setWidget(m_chips);
    // setWidget() gives the content a background of its own; the chips sit on the composer.
    m_chips->setAutoFillBackground(false);
    m_chipsArea->setAutoFillBackground(false);
    column->addWidget(m_chipsArea);

    m_error = plainLabel(QString(), captionFont(), AppTheme::systemRed(), this);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);

    connect(m_attach, &QAbstractButton::clicked, this, [this] { m_model->chooseFiles(this); });
    connect(m_chooseFolder, &QAbstractButton::clicked, this, [this] { m_model->chooseFolder(this); });
    connect(m_model, &ChatFilesBarModel::filesChanged, this, &ChatFilesComposerView::rebuildChips);
    connect(m_model, &ChatFilesBarModel::workingChanged, this, &ChatFilesComposerView::refreshState);
    connect(m_model, &ChatFilesBarModel::loadingChanged, this, &ChatFilesComposerView::refreshState);
    connect(m_model, &ChatFilesBarModel::errorChanged, this, &ChatFilesComposerView::refreshState);
    connect(m_model, &ChatFilesBarModel::clientChanged, this, &ChatFilesComposerView::refreshState);
    // The chat may be null, and connecting to a null sender would only produce warnings;
    // refreshState() then keeps the controls disabled.
    if (chat) {
        connect(chat, &ChatModel::busyChanged, this, &ChatFilesComposerView::refreshState);
        connect(chat, &ChatModel::activeChatIdChanged, this, &ChatFilesComposerView::refreshState);
    }
    rebuildChips();
    refreshState();
}

void ChatFilesComposerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs at every show event, so start() is called again when the bar is hidden and shown once
    // more.
    m_model->start();
}

void ChatFilesComposerView::rebuildChips()
{
    // Every reply replaces the chips: they show the last applied reply only.
    while (m_chipsLayout->count() > 1) {
        // The layout gives up the item but doesn't own the widget in it, so both are deleted.
        // Taking from the front while more than one item remains spares the stretch.
        QLayoutItem *item = m_chipsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // These pointed at widgets just deleted (the check box went with its folder chip), and the
    // accessors hand them out, so they are cleared before anything else runs.
    m_folderChip = nullptr;
    m_readOnly = nullptr;
    m_attachmentChips.clear();

    int position = 0;
    if (const auto path = m_model->folderPath()) {
        // "/home/a/docs" gives "docs", but "/" or a path ending in a slash has an empty file name,
        // and the full path is shown instead.
        QString name = QFileInfo(*path).fileName();
        if (name.isEmpty())
            name = *path;
        m_folderChip = new ChatFileChip(QStringLiteral("folder"), name, QStringLiteral("Remove working folder"), m_chips);
        m_folderChip->setToolTip(plainToolTip(*path));
        m_readOnly = new QCheckBox(QStringLiteral("Read only"), m_folderChip);
        m_readOnly->setFont(captionFont());
        m_readOnly->setChecked(m_model->folderReadOnly());
        m_folderChip->addControl(m_readOnly);
        // Connected to clicked, which setChecked() doesn't emit, so putting the box back can't
        // start another change. With the box off, a click arrives as checked = true, the box
        // returns to off, and true is what the model is asked for.
        connect(m_readOnly, &QCheckBox::clicked, this, [this](bool checked) {
            // The box follows the backend: it changes when a reply brings the new value.
            if (m_readOnly)
                m_readOnly->setChecked(m_model->folderReadOnly());
            m_model->setReadOnly(checked);
        });
        connect(m_folderChip->removeButton(), &QAbstractButton::clicked, this, [this] { m_model->removeFolder(); });
        m_chipsLayout->insertWidget(position++, m_folderChip);
    }
    const QList<JSONValue> &files = m_model->files();
    for (qsizetype index = 0; index < files.size(); ++index) {
        auto *chip = new ChatFileChip(QStringLiteral("doc"), ChatFilesBarModel::attachmentTitle(files.at(index)),
                                      QStringLiteral("Remove attachment"), m_chips);
        // The index is captured by value and refers to the list as it was when the chip was made;
        // it stays right because each filesChanged replaces the chips along with their indexes.
        connect(chip->removeButton(), &QAbstractButton::clicked, this, [this, index] { m_model->detach(index); });
        m_attachmentChips.append(chip);
        m_chipsLayout->insertWidget(position++, chip);
    }
    // The scroll area doesn't take its height from its content, so it is fixed to what the new
    // chips need.
    m_chipsArea->setFixedHeight(m_chips->sizeHint().height());
    refreshState();
}

void ChatFilesComposerView::refreshState()
{
    const bool busy = m_chat && m_chat->busy();
    const bool working = m_model->working();
    const bool loading = m_model->loading();
    const bool hasChat = m_chat && m_chat->activeChatId().has_value();
    // Adding needs a running backend and an active chat as well as a quiet bar. The chips below
    // are held back only by work, loading or a busy chat.
    m_controls->setEnabled(!working && !loading && !busy && m_model->client().has_value() && hasChat);
    m_spinner->setVisible(working || loading);
    m_chipsArea->setVisible(!m_model->files().isEmpty() || m_model->folder().has_value());
    m_chipsArea->setEnabled(!working && !loading && !busy);
    const auto error = m_model->error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}
