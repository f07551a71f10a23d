/*
 * Builds the sheet that creates or edits a Block and sends the result to the backend. Widgets
 * write each edit straight into m_form, and refresh and refreshProfiles carry the form and the
 * request state back to the widgets, so the form is the one source of truth. The profiles are
 * requested when the sheet is first shown; save takes a snapshot of the form and sends it. Both
 * requests are coroutines that may outlive the sheet, so they reach it through a QPointer and test
 * that again after every point where it may have been destroyed.
 */
#include "blocks/BlockEditorView.h"

#include "blocks/BlockStatusStyle.h"
#include "client/CallOutcome.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using TextStyle = AppFont::TextStyle;

constexpr int sideMargin = 24;
constexpr int fieldSpacing = 18;
constexpr int scopeMinHeight = 84;
constexpr int summaryMinHeight = 100;
constexpr qreal inputRadius = 6;

// The Block's id as typed, in a capsule, cut in the middle when too long.
class IDChip : public QWidget
{
public:
    static constexpr int paddingH = 9;
    static constexpr int paddingV = 4;

    explicit IDChip(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Lets the layout squeeze the chip to 42 pixels, 18 of padding and 24 of text; paintEvent
        // then elides what doesn't fit.
        setMinimumWidth(2 * paddingH + 24);
    }
    void setText(const QString &text)
    {
        m_text = text;
        setToolTip(plainToolTip(text));
        setAccessibleName(text);
        // The size hint depends on the text, so the layout must be told as well; a repaint alone
        // would keep the old width.
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_text) + 2 * paddingH + 1, metrics.height() + 2 * paddingV};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::surfaceMuted());
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setPen(AppTheme::secondaryText());
        // The same horizontal padding as in sizeHint; the two must change together or a text that
        // fits would be cut.
        const QRect inner = rect().adjusted(paddingH, 0, -paddingH, 0);
        painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_text, Qt::ElideMiddle, inner.width()));
    }

private:
    QString m_text;
};

// One selectable status capsule: a dot in the status colour and the label.
class StatusOption : public QAbstractButton
{
public:
    StatusOption(const QString &label, const QColor &tint, QWidget *parent) : QAbstractButton(parent), m_tint(tint)
    {
        setText(label);
        // The button keeps no checked state of its own. A click only reports, and the look follows
        // setSelected, which refresh calls from the form's status.
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(label);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
        // The selected label is set in a heavier font and needs more width, so the layout has to
        // ask for the size again.
        updateGeometry();
        update();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(labelFont());
        // Left margin 11, dot 6, gap 5, the label, right margin 11: a label 40 pixels wide makes a
        // capsule of 73. paintEvent uses the same numbers.
        return {11 + 6 + 5 + metrics.horizontalAdvance(text()) + 11, metrics.height() + 12};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it within the
        // widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = bounds.height() / 2;
        // Selection wins over hovering, so a selected capsule doesn't change under the pointer.
        // The hover fill relies on the repaints asked for in enterEvent and leaveEvent.
        const QColor fill = m_selected        ? AppTheme::withOpacity(m_tint, 0.14)
                            : underMouse()    ? QColor(0, 0, 0, qRound(0.05 * 255))
                                              : AppTheme::surfaceMuted();
        painter.setBrush(fill);
        painter.setPen(m_selected ? QPen(AppTheme::withOpacity(m_tint, 0.55), 1) : QPen(Qt::NoPen));
        painter.drawRoundedRect(bounds, radius, radius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint);
        painter.drawEllipse(QRectF(11, (height() - 6) / 2.0, 6, 6));
        painter.setFont(labelFont());
        painter.setPen(m_selected ? AppTheme::text() : AppTheme::secondaryText());
        painter.drawText(QRect(11 + 6 + 5, 0, width() - 22 - 11, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    // Shared by sizeHint and paintEvent, so the text is measured in the font it is drawn in.
    QFont labelFont() const { return AppFont::system(12, m_selected ? QFont::DemiBold : QFont::Normal); }

    QColor m_tint;
    bool m_selected = false;
};

// A labelled form field: the label, the control and an optional hint below it.
QWidget *field(const QString &label, const std::optional<QString> &hint, QWidget *control, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(plainLabel(label, AppFont::system(12, QFont::DemiBold), AppTheme::text(), box));
    // The layout reparents the control to this box, whatever parent it was made with, so the box
    // owns the label and the control together.
    column->addWidget(control);
    if (hint) {
        auto *hintLabel = plainLabel(*hint, AppFont::style(TextStyle::Caption), AppTheme::tertiaryText(), box);
        hintLabel->setWordWrap(true);
        column->addWidget(hintLabel);
    }
    return box;
}

// A multi-line editor on a hairline surface, at least `minHeight` tall.
QPlainTextEdit *multiLineEditor(const QString &name, int minHeight, QWidget *&surface, QWidget *parent)
{
    auto *box = new HairlineSurface(inputRadius, AppTheme::surface(), parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *editor = new QPlainTextEdit(box);
    TextFields::typeLineFeeds(editor);
    editor->setAccessibleName(name);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(AppFont::system(13));
    // The viewport and the editor both leave their background unfilled, so the surface behind them
    // shows through.
    editor->viewport()->setAutoFillBackground(false);
    editor->setAutoFillBackground(false);
    TabKeys::movesFocus(editor);
    // The editor scrolls inside its given height; the form scrolls around it.
    editor->setFixedHeight(minHeight - 12);
    layout->addWidget(editor);
    // The caller needs both widgets: the surface goes into the form's layout, the editor is where
    // the text is read and watched.
    surface = box;
    return editor;
}

} // namespace

// m_form is read from m_block, since the parameter has been moved from by then. Members are
// initialised in declaration order, so m_block must stay declared before m_form.
BlockEditorView::BlockEditorView(std::optional<JSONValue> block, QString group, ClientSource client,
                                 std::function<void(const QString &)> onDone, QWidget *parent)
    : QDialog(parent), m_block(std::move(block)), m_group(std::move(group)), m_client(std::move(client)),
      m_onDone(std::move(onDone)), m_form(BlockEditorForm::fromRecord(m_block))
{
    setWindowTitle(isNew() ? QStringLiteral("New Block") : QStringLiteral("Edit Block"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setMinimumHeight(minimumHeight);
    setMaximumHeight(maximumHeight);
    resize(sheetWidth, maximumHeight);
    paintCanvas(this);
    // Must come before the two refreshes, which write to the widgets made here.
    build();
    refreshProfiles();
    refresh();
}

BlockEditorView::~BlockEditorView() = default;

// Creates a fixed header and footer around a scrolling form. Initial values are set before the
// signals are connected: the handlers call refresh, which touches footer widgets that are created
// only at the end.
void BlockEditorView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(sideMargin, 22, sideMargin, 16);
    m_title = plainLabel(isNew() ? QStringLiteral("New Block") : QStringLiteral("Edit Block"),
                         AppFont::display(20, QFont::DemiBold), AppTheme::text(), this);
    header->addWidget(m_title);
    header->addStretch(1);
    auto *chip = new IDChip(this);
    chip->setFont(AppFont::monospaced(11));
    m_chip = chip;
    header->addWidget(m_chip, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new HairlineDivider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *formWidget = new QWidget(scroll);
    paintCanvas(formWidget);
    auto *form = new QVBoxLayout(formWidget);
    form->setContentsMargins(sideMargin, 20, sideMargin, 20);
    form->setSpacing(fieldSpacing);

    // The id can be typed only while the Block is new. For an existing one m_blockID isn't created
    // here and the form keeps the record's id.
    if (isNew()) {
        m_blockID = new QLineEdit(formWidget);
        m_blockID->setPlaceholderText(QStringLiteral("e.g. onboarding-flow"));
        m_blockID->setAccessibleName(QStringLiteral("Block ID"));
        m_blockID->setFont(AppFont::system(13));
        TextFields::applyStyle(m_blockID);
        m_blockID->setText(m_form.blockID);
        connect(m_blockID, &QLineEdit::textChanged, this, [this](const QString &text) {
            // Kept as typed, spaces included; saveCall trims it.
            m_form.blockID = text;
            // The pickers hold the id themselves, so each edit has to be passed on. The list is
            // still empty at the time of connecting and is filled further down.
            for (BlockLinkPicker *picker : std::as_const(m_pickers))
                picker->setBlockID(text);
            refresh();
        });
        form->addWidget(field(QStringLiteral("Block ID"), QStringLiteral("Optional. Leave empty to generate one."),
                              m_blockID, formWidget));
    }

    QWidget *scopeSurface = nullptr;
    m_scope = multiLineEditor(QStringLiteral("Scope"), scopeMinHeight, scopeSurface, formWidget);
    m_scope->setPlainText(m_form.scope);
    connect(m_scope, &QPlainTextEdit::textChanged, this, [this] {
        m_form.scope = TextFields::plainText(m_scope);
        refresh();
    });
    form->addWidget(field(QStringLiteral("Scope"),
                          QStringLiteral("What this Block covers. The first line becomes its title."), scopeSurface,
                          formWidget));

    QWidget *summarySurface = nullptr;
    m_summary = multiLineEditor(QStringLiteral("Summary"), summaryMinHeight, summarySurface, formWidget);
    m_summary->setPlainText(m_form.summary);
    // No refresh here, since nothing it updates depends on the summary.
    connect(m_summary, &QPlainTextEdit::textChanged, this, [this] { m_form.summary = TextFields::plainText(m_summary); });
    form->addWidget(field(QStringLiteral("Summary"), QStringLiteral("What has been established so far."),
                          summarySurface, formWidget));

    auto *profileBox = new QWidget(formWidget);
    auto *profileColumn = new QVBoxLayout(profileBox);
    profileColumn->setContentsMargins(0, 0, 0, 0);
    profileColumn->setSpacing(4);
    m_profile = new QComboBox(profileBox);
    m_profile->setAccessibleName(QStringLiteral("Block model"));
    m_profile->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated is emitted for a user's choice only, not for changes made by code, so
    // refreshProfiles can clear and refill the box without coming back here.
    connect(m_profile, &QComboBox::activated, this, [this](int index) {
        m_form.blockModelProfileID = m_profile->itemData(index).toString();
        // Rebuilding drops the "Saved profile" entry once another choice is made: with "p9"
        // unlisted and p1 picked, only the default and the listed profiles remain.
        refreshProfiles();
    });
    profileColumn->addWidget(m_profile, 0, Qt::AlignLeft);
    m_profileError = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), profileBox);
    m_profileError->setWordWrap(true);
    profileColumn->addWidget(m_profileError);
    form->addWidget(field(QStringLiteral("Block model"),
                          QStringLiteral("Choose a saved profile from Settings \u2192 Block Models, or keep the "
                                         "default chat model."),
                          profileBox, formWidget));

    // A new Block gets no status row because saveCall sends a status only with an update.
    if (!isNew()) {
        auto *row = new QWidget(formWidget);
        auto *statusRow = new QHBoxLayout(row);
        statusRow->setContentsMargins(0, 0, 0, 0);
        statusRow->setSpacing(6);
        for (const QString &status : BlockEditorForm::statuses()) {
            auto *option = new StatusOption(BlockEditorForm::statusLabel(status),
                                            BlockStatusStyle::tint(status, true), row);
            // The status is captured by value, as the button outlives the loop variable.
            connect(option, &QAbstractButton::clicked, this, [this, status] { setStatus(status); });
            statusRow->addWidget(option);
            // Appended in the order of statuses(), which refresh relies on when it pairs the two
            // by index.
            m_statusButtons.append(option);
        }
        statusRow->addStretch(1);
        form->addWidget(field(QStringLiteral("Status"), std::nullopt, row, formWidget));
    }

    // One row per picker. The pointer to member names the form list a picker edits, so a single
    // loop can fill all of them and store their changes.
    struct PickerEntry
    {
        const char *label;
        const char *kind;
        QStringList BlockEditorForm::*ids;
        bool single;
    };
    const PickerEntry pickerEntries[] = {
        {"Parent Block", "block", &BlockEditorForm::parentID, true},
        {"Prerequisite Blocks", "block", &BlockEditorForm::dependencies, false},
        {"Knowledge", "knowledge", &BlockEditorForm::knowledgeIDs, false},
        {"Flows", "flow", &BlockEditorForm::flowIDs, false},
        {"Scripts", "script", &BlockEditorForm::scriptIDs, false},
    };
    for (const PickerEntry &entry : pickerEntries) {
        auto *picker = new BlockLinkPicker(QString::fromUtf8(entry.label), QString::fromUtf8(entry.kind), entry.single,
                                           m_client, formWidget);
        picker->setIDs(m_form.*(entry.ids));
        picker->setBlockID(m_form.blockID);
        picker->setGroup(m_group);
        // Copied out of the table because the table is gone when the signal arrives; the member
        // pointer itself stays valid and is applied to m_form.
        QStringList BlockEditorForm::*ids = entry.ids;
        connect(picker, &BlockLinkPicker::idsChanged, this, [this, ids](const QStringList &chosen) {
            m_form.*ids = chosen;
        });
        form->addWidget(picker);
        // Registered so that the Block ID field can pass later edits on to this picker.
        m_pickers.append(picker);
    }

    auto *info = new QHBoxLayout;
    info->setSpacing(6);
    info->addWidget(new SymbolView(QStringLiteral("info.circle"), AppTheme::secondaryText(), 12, formWidget), 0,
                    Qt::AlignTop);
    auto *infoText = plainLabel(QStringLiteral("Blocks do not store a next action. Scope and summary describe what a "
                                               "Block covers and what has been established so far."),
                                AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), formWidget);
    infoText->setWordWrap(true);
    info->addWidget(infoText, 1);
    form->addLayout(info);
    form->addStretch(1);
    // Called once the form has its layout, as the scroll area requires; the scroll area then owns
    // the form and everything in it.
    scroll->setWidget(formWidget);
    column->addWidget(scroll, 1);
    column->addWidget(new HairlineDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(sideMargin, 14, sideMargin, 14);
    footer->setSpacing(8);
    m_messageRow = new QWidget(this);
    auto *messageLayout = new QHBoxLayout(m_messageRow);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(6);
    messageLayout->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::systemRed(), 12, m_messageRow), 0,
        Qt::AlignTop);
    m_messageLabel = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), m_messageRow);
    m_messageLabel->setWordWrap(true);
    // Caps the message at two lines, so a long error can't make the footer grow into the form.
    m_messageLabel->setMaximumHeight(2 * m_messageLabel->fontMetrics().lineSpacing());
    messageLayout->addWidget(m_messageLabel, 1);
    footer->addWidget(m_messageRow, 1);
    footer->addStretch(0);
    m_progress = new ActivityIndicator(ActivityIndicator::ControlSize::Small, this);
    footer->addWidget(m_progress);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    // An auto-default button becomes the default when it has focus; switched off, it leaves Enter
    // to the save button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QAbstractButton::clicked, this, &BlockEditorView::reject);
    footer->addWidget(m_cancel);
    m_save = new AppButton(isNew() ? QStringLiteral("Create Block") : QStringLiteral("Save Block"),
                           AppButton::Kind::Prominent, this);
    m_save->setDefault(true);
    connect(m_save, &QAbstractButton::clicked, this, &BlockEditorView::save);
    footer->addWidget(m_save);
    column->addLayout(footer);
}

// Has to run after any change to the id, scope, status, message or working flag. It only reads
// that state, so running it more often than needed does no harm.
void BlockEditorView::refresh()
{
    // The cast holds because build stores nothing but an IDChip in m_chip; likewise
    // m_statusButtons gets only StatusOption objects.
    auto *chip = static_cast<IDChip *>(m_chip);
    chip->setText(m_form.blockID);
    chip->setVisible(!m_form.blockID.isEmpty());
    // The list is empty for a new Block, so nothing happens then. A status outside the known words
    // leaves every capsule unselected.
    for (qsizetype i = 0; i < m_statusButtons.size(); ++i)
        static_cast<StatusOption *>(m_statusButtons.at(i))
            ->setSelected(BlockEditorForm::statuses().at(i) == m_form.status);
    m_messageRow->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
    m_progress->setVisible(m_working);
    m_cancel->setEnabled(!m_working);
    m_save->setEnabled(BlockEditorForm::canSave(m_working, m_form.scope));
}

// Rebuilds the whole picker from the form's chosen id and the profiles loaded so far; before the
// reply arrives it offers the default and, if one is set, the saved id.
void BlockEditorView::refreshProfiles()
{
    const QList<BlockEditorForm::ProfileOption> options =
        BlockEditorForm::profileOptions(m_form.blockModelProfileID, m_profiles);
    m_profile->clear();
    int current = 0;
    for (qsizetype i = 0; i < options.size(); ++i) {
        m_profile->addItem(options.at(i).text, options.at(i).value);
        // Index 0, the default, stands until a later entry matches, and then the first match is
        // kept. With "p2" chosen among p1 and p2, the default is 0, p1 is 1 and current ends at 2.
        if (options.at(i).value == m_form.blockModelProfileID && current == 0)
            current = int(i);
    }
    m_profile->setCurrentIndex(current);
    m_profileError->setVisible(m_profileLoadError.has_value());
    m_profileError->setText(m_profileLoadError.value_or(QString()));
}

void BlockEditorView::setStatus(const QString &status)
{
    m_form.status = status;
    refresh();
}

void BlockEditorView::reject()
{
    // Cancel, Escape and the window's close button all arrive here. Refusing while a save runs
    // keeps the sheet open to show a failure.
    if (m_working)
        return;
    QDialog::reject();
}

void BlockEditorView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_profilesRequested)
        return;
    // Set before the request starts, so hiding and showing the sheet again sends no second one,
    // not even after a failure.
    m_profilesRequested = true;
    loadProfiles(QPointer<BlockEditorView>(this), m_client ? m_client() : std::nullopt);
}

// Works through self and takes the client by value, because the sheet and the caller's variables
// may be gone when the reply arrives.
QCoro::Task<> BlockEditorView::loadProfiles(QPointer<BlockEditorView> self, std::optional<APIClient> client)
{
    // The task runs at once up to its first co_await, still inside showEvent, so self needs no
    // test yet.
    if (!client) {
        self->m_profileLoadError = noBackendMessage;
        self->refreshProfiles();
        co_return;
    }
    QCoro::Task<CallOutcome> call = outcomeOf(client->send(QStringLiteral("/block-model-profiles"),
                                                           QStringLiteral("GET")));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    // A failure only adds the error text; the profile list stays as it was and the Block can still
    // be saved.
    if (outcome.succeeded())
        self->m_profiles = BlockEditorForm::offeredProfiles(*outcome.reply);
    else
        self->m_profileLoadError = outcome.errorText();
    // The choice lives in the form, so one made while waiting survives the rebuild. A saved id
    // listed in the reply now appears under its profile name.
    self->refreshProfiles();
}

void BlockEditorView::save()
{
    // The source is asked anew at each save, so the client is the one it gives at that moment.
    const std::optional<APIClient> client = m_client ? m_client() : std::nullopt;
    // The rule that enables the button is tested here too, so a second call during a running save
    // sends nothing.
    if (!client || !BlockEditorForm::canSave(m_working, m_form.scope))
        return;
    // Set before the request leaves: from here on Save and Cancel are disabled and reject does
    // nothing.
    m_working = true;
    refresh();
    // The arguments are fixed now. The fields remain editable while the call is under way, but
    // later edits aren't part of this save.
    runSave(QPointer<BlockEditorView>(this), *client, m_form.saveCall(m_block, m_group));
}

QCoro::Task<> BlockEditorView::runSave(QPointer<BlockEditorView> self, APIClient client,
                                       BlockEditorForm::SaveCall call)
{
    // The call reaches the backend even when the sheet is gone; only what
    // follows needs the sheet.
    QCoro::Task<CallOutcome> sent = outcomeOf(client.tool(call.tool, call.arguments));
    const CallOutcome outcome = co_await std::move(sent);
    if (!self)
        co_return;
    // On failure the sheet stays open with the user's values, and clearing the working flag
    // enables another try.
    if (!outcome.succeeded()) {
        self->m_message = outcome.errorText();
        self->m_working = false;
        self->refresh();
        co_return;
    }
    // A copy, because the callback may destroy the sheet, and with it the function object that is
    // being run.
    const std::function<void(const QString &)> onDone = self->m_onDone;
    // savedID is the id that was sent, whether typed, generated or taken from the record; the
    // reply isn't consulted.
    if (onDone)
        onDone(call.savedID);
    // Tested again because the callback has just run and may have deleted the sheet.
    if (!self)
        co_return;
    self->m_working = false;
    self->accept();
    // accept emits signals whose handlers may delete the sheet too. If it is still there, its
    // controls are brought back to the idle state.
    if (self)
        self->refresh();
}
