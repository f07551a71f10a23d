/*
 * Builds the window-modal share dialog and keeps it in step with one CommunityUploadModel. The
 * dialog has two steps in the same scroll area: choosing items and describing the listing, then a
 * report on the validated package. Which one shows depends on whether the model holds a
 * validation. User input goes to the model through setters and actions, and the model's signals
 * bring the result back through refreshListing() for the form's fields and refreshState() for the
 * rest. The report is built from the validation when needed and deleted on return to the
 * selection, so pointers into it are valid just while it exists.
 */
#include "community/CommunityUploadView.h"

#include "client/BoundedText.h"
#include "community/CommunityStore.h"
#include "community/CommunityUploadModel.h"
#include "community/CommunityUploadPicker.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/RowCap.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using TextStyle = AppFont::TextStyle;

// Takes the font from a text style, while plainLabel() is called directly where a display, system
// or monospaced font is wanted.
QLabel *label(const QString &text, TextStyle style, const QColor &color, QWidget *parent,
              QFont::Weight weight = QFont::Normal)
{
    return plainLabel(text, AppFont::style(style, weight), color, parent);
}

// For text that may need several lines. It takes a finished font, so display sizes and text styles
// both work.
QLabel *wrapped(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *shown = plainLabel(text, font, color, parent);
    shown->setWordWrap(true);
    return shown;
}

// A field's label: caption, semibold, secondary.
QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    return label(text, TextStyle::Caption, AppTheme::secondaryText(), parent, QFont::DemiBold);
}

// A rounded fill behind a row (the safety note).
class RoundedFill final : public QWidget
{
public:
    // The radius and colour are fixed for the widget's life; a new look needs a new widget.
    RoundedFill(qreal radius, QColor fill, QWidget *parent) : QWidget(parent), m_radius(radius), m_fill(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would draw an outline around the fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawPath(continuousRoundedRect(QRectF(rect()), m_radius));
    }

private:
    qreal m_radius;
    QColor m_fill;
};

// The description editor's muted, outlined field.
class EditorFrame final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Painted over the whole widget, so the editor laid on top has to be transparent for this
        // fill to be seen.
        hairlineSurface(painter, QRectF(rect()), 9, AppTheme::surfaceMuted());
    }
};

// A card of the report or the selection step: content padded 16 on a white,
// outlined rounded rectangle.
HairlineSurface *card(qreal radius, QWidget *parent, QVBoxLayout *&column, int spacing)
{
    // The caller gets the card as the result and its layout through `column`. Since the layout is
    // installed on the card, column->parentWidget() is the card again; buildReport() uses that to
    // find the parent for the card's labels.
    auto *surface = new HairlineSurface(radius, AppTheme::surface(), parent);
    column = new QVBoxLayout(surface);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    return surface;
}

// Puts a symbol beside a label that the caller has already made. The symbol is aligned to the top,
// so it stays at the first line when the text wraps.
QWidget *symbolRow(const QString &symbol, const QColor &tint, qreal glyph, QLabel *text, QWidget *parent, int spacing = 6)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(new SymbolView(symbol, tint, glyph, row), 0, Qt::AlignTop);
    // The label arrives with whatever parent the caller gave it; from here the row owns it and
    // deletes it.
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

// The model is created before the body runs because the picker and the build methods below take it
// or connect to it. Widgets come next, then the model's signals, and last one refresh of each kind
// by hand, since signals report just later changes.
CommunityUploadView::CommunityUploadView(std::shared_ptr<CommunityStore> store, CommunityHubEnvironment *environment,
                                         QWidget *parent)
    : QDialog(parent), m_model(CommunityUploadModel::create(std::move(store), environment))
{
    setWindowTitle(selectionTitle);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(760, 700);
    resize(820, 760);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new HairlineDivider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A container, not a control: Tab goes to what it holds, which it scrolls into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The content takes the viewport's width. With no horizontal scroll bar to reach anything
    // wider, long text in it has to wrap or be cut.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is present in both steps keeps the content's width from changing when a short
    // page replaces a long one.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the canvas colour painted by paintEvent() show behind the cards.
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto *content = new QWidget;
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(20, 20, 20, 20);
    m_content->setSpacing(16);
    // Groups the picker, the form and the safety note, so refreshState() can hide or show the
    // whole selection step with one call. Hiding keeps the widgets and what was typed in them for
    // a return from the report.
    m_selection = new QWidget(content);
    auto *selection = new QVBoxLayout(m_selection);
    selection->setContentsMargins(0, 0, 0, 0);
    selection->setSpacing(16);
    m_picker = new CommunityUploadPicker(m_model.get(), m_selection);
    selection->addWidget(m_picker);
    m_form = buildForm(m_selection);
    selection->addWidget(m_form);
    m_safety = buildSafetyNote(m_selection);
    selection->addWidget(m_safety);
    m_content->addWidget(m_selection);
    // The stretch is item 1 after the selection at item 0. refreshState() inserts the report at
    // index 1, which pushes the stretch to 2 and keeps it last, so a short page stays at the top.
    // Adding items before it means changing that index.
    m_content->addStretch(1);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    column->addWidget(m_scroll, 1);

    // The error and message rows are outside the scroll area, so they stay in sight wherever the
    // user has scrolled. refreshState() shows each one just while the model has a text for it.
    m_errorRow = new QWidget(this);
    auto *error = new QVBoxLayout(m_errorRow);
    error->setContentsMargins(20, 8, 20, 8);
    m_errorBanner = new ErrorBanner(QString(), m_errorRow);
    error->addWidget(m_errorBanner);
    column->addWidget(m_errorRow);

    m_messageLabel = label(QString(), TextStyle::Caption, AppTheme::systemGreen(), this);
    m_messageLabel->setWordWrap(true);
    m_messageRow = symbolRow(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(), Icons::glyphSize(11),
                             m_messageLabel, this);
    // symbolRow() sets its margins to zero; this row stands directly in the dialog and needs its
    // own.
    m_messageRow->layout()->setContentsMargins(22, 8, 22, 8);
    column->addWidget(m_messageRow);

    column->addWidget(new HairlineDivider(this));
    column->addWidget(buildFooter());

    CommunityUploadModel *model = m_model.get();
    // Picker changes need the same refresh as state changes, because the footer shows the selected
    // count and enables its buttons from the model.
    connect(model, &CommunityUploadModel::stateChanged, this, &CommunityUploadView::refreshState);
    connect(model, &CommunityUploadModel::pickerChanged, this, &CommunityUploadView::refreshState);
    connect(model, &CommunityUploadModel::listingChanged, this, &CommunityUploadView::refreshListing);
    // A listing change runs both slots, and Qt calls them in the order they were connected: first
    // the fields, then the buttons and labels that are read from the model again.
    connect(model, &CommunityUploadModel::listingChanged, this, &CommunityUploadView::refreshState);
    // The model ends the dialog with accept(), while the close button uses reject(), so the
    // dialog's result tells the two apart.
    connect(model, &CommunityUploadModel::dismissRequested, this, &QDialog::accept);
    // Fills the fields and sets the visibility of both footers and both message rows before the
    // first show; until then they are as the build methods left them.
    refreshListing();
    refreshState();
}

// Defined here, where CommunityUploadModel is a complete type when the members are destroyed.
CommunityUploadView::~CommunityUploadView() = default;

// The title changes with the step in refreshState(); the caption under it is set once and stays
// the same in both.
QWidget *CommunityUploadView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(22, 18, 22, 18);
    row->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_title = plainLabel(selectionTitle, AppFont::display(23, QFont::DemiBold), AppTheme::text(), header);
    titles->addWidget(m_title);
    titles->addWidget(label(headerCaption, TextStyle::Caption, AppTheme::secondaryText(), header));
    row->addLayout(titles, 1);
    row->addSpacing(8);
    // Kept in a member like the other controls, but nothing in refreshState() disables it.
    m_close = new CircleIconButton(QStringLiteral("xmark"), QStringLiteral("Close"), false, {}, header);
    m_close->setFixedSize(28, 28);
    row->addWidget(m_close, 0, Qt::AlignTop);
    // Closes at once in either step, also while something runs.
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    return header;
}

// Lays out the listing fields and connects each to its model setter. The fields start empty here;
// refreshListing() writes the model's values into them, so a new field needs a connection here and
// a matching line there.
QWidget *CommunityUploadView::buildForm(QWidget *parent)
{
    QVBoxLayout *column = nullptr;
    // card() sets `column` to the new card's layout, which the rest of the method fills.
    HairlineSurface *form = card(13, parent, column, 13);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(3);
    heading->addWidget(plainLabel(QStringLiteral("Community listing details"), AppFont::style(TextStyle::Headline),
                                  AppTheme::text(), form));
    heading->addWidget(wrapped(limitsLine, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), form));
    column->addLayout(heading);

    // Title and uploader.
    auto *first = new QHBoxLayout;
    first->setSpacing(12);
    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(6);
    titleColumn->addWidget(fieldLabel(QStringLiteral("Title"), form));
    m_titleField = new QLineEdit(form);
    TextFields::applyStyle(m_titleField);
    m_titleField->setPlaceholderText(CommunityUploadModel::defaultTitle);
    m_titleField->setAccessibleName(QStringLiteral("Title"));
    titleColumn->addWidget(m_titleField);
    titleColumn->addWidget(label(QStringLiteral("2–120 characters"), TextStyle::Caption2, AppTheme::tertiaryText(), form));
    first->addLayout(titleColumn, 1);
    auto *uploaderColumn = new QVBoxLayout;
    uploaderColumn->setSpacing(6);
    uploaderColumn->addWidget(fieldLabel(QStringLiteral("Uploader ID"), form));
    m_uploader = plainLabel(QString(), AppFont::style(TextStyle::Body), AppTheme::text(), form);
    // Lets the user select and copy the ID, which is shown as a label and cannot be edited here.
    m_uploader->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_uploader->setWordWrap(true);
    uploaderColumn->addWidget(m_uploader);
    uploaderColumn->addStretch(1);
    first->addLayout(uploaderColumn, 1);
    column->addLayout(first);
    // textEdited fires for the user's typing and not for setText(), so refreshListing() can write
    // the field without the value being sent back to the model.
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setTitle(text); });

    // Description with its counter.
    auto *descriptionColumn = new QVBoxLayout;
    descriptionColumn->setSpacing(6);
    auto *counterRow = new QHBoxLayout;
    counterRow->addWidget(fieldLabel(QStringLiteral("Description"), form));
    counterRow->addStretch(1);
    m_counter = label(QString(), TextStyle::Caption2, AppTheme::tertiaryText(), form);
    counterRow->addWidget(m_counter);
    descriptionColumn->addLayout(counterRow);
    auto *editorFrame = new EditorFrame(form);
    // The 14 is the layout's top and bottom margin of 7 each, which leaves 92 for the editor in a
    // frame of 106. Change the margins and this sum together.
    editorFrame->setFixedHeight(92 + 14);
    auto *editorLayout = new QVBoxLayout(editorFrame);
    editorLayout->setContentsMargins(7, 7, 7, 7);
    m_descriptionEditor = new QPlainTextEdit(editorFrame);
    m_descriptionEditor->setFrameShape(QFrame::NoFrame);
    m_descriptionEditor->setFont(AppFont::style(TextStyle::Body));
    m_descriptionEditor->setAccessibleName(QStringLiteral("Description"));
    // The viewport's fill and the style sheet's background are both taken away, so the muted
    // surface painted by EditorFrame shows through.
    m_descriptionEditor->viewport()->setAutoFillBackground(false);
    m_descriptionEditor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    TabKeys::movesFocus(m_descriptionEditor);
    TextFields::typeLineFeeds(m_descriptionEditor);
    editorLayout->addWidget(m_descriptionEditor);
    descriptionColumn->addWidget(editorFrame);
    column->addLayout(descriptionColumn);
    // QPlainTextEdit has no signal for user edits alone, so this also fires when refreshListing()
    // calls setPlainText(). The text then goes back to the model as the editor holds it, and the
    // comparison in refreshListing() ends the round trip once both agree.
    connect(m_descriptionEditor, &QPlainTextEdit::textChanged, this,
            [this] { m_model->setDescription(TextFields::plainText(m_descriptionEditor)); });

    // Licence and tags.
    auto *last = new QHBoxLayout;
    last->setSpacing(12);
    auto *licenseHost = new QWidget(form);
    // The licence and tags columns share the row 1 to 2. Past this width the licence column stops
    // growing and the tags get the rest.
    licenseHost->setMaximumWidth(250);
    auto *licenseColumn = new QVBoxLayout(licenseHost);
    licenseColumn->setContentsMargins(0, 0, 0, 0);
    licenseColumn->setSpacing(6);
    licenseColumn->addWidget(fieldLabel(QStringLiteral("License"), licenseHost));
    m_licenseMenu = new QComboBox(licenseHost);
    m_licenseMenu->addItems(CommunityUploadModel::licenses());
    m_licenseMenu->setAccessibleName(QStringLiteral("License"));
    licenseColumn->addWidget(m_licenseMenu, 0, Qt::AlignLeft);
    licenseColumn->addStretch(1);
    last->addWidget(licenseHost, 1);
    auto *tagsColumn = new QVBoxLayout;
    tagsColumn->setSpacing(6);
    tagsColumn->addWidget(fieldLabel(QStringLiteral("Tags"), form));
    m_tagsField = new QLineEdit(form);
    TextFields::applyStyle(m_tagsField);
    m_tagsField->setPlaceholderText(CommunityUploadModel::defaultTags);
    m_tagsField->setAccessibleName(QStringLiteral("Tags"));
    tagsColumn->addWidget(m_tagsField);
    tagsColumn->addStretch(1);
    last->addLayout(tagsColumn, 2);
    column->addLayout(last);
    // activated fires when the user picks an entry, not when setCurrentIndex() is called, so
    // refreshListing() causes no echo. The model is given the entry's text, not its index, and
    // refreshListing() looks it up by text again.
    connect(m_licenseMenu, &QComboBox::activated, this,
            [this](int index) { m_model->setLicense(m_licenseMenu->itemText(index)); });
    connect(m_tagsField, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setTagsText(text); });
    return form;
}

// Fixed text with no member of its own to update; it is shown and hidden as part of the selection
// step.
QWidget *CommunityUploadView::buildSafetyNote(QWidget *parent)
{
    auto *note = new RoundedFill(10, AppTheme::surfaceMuted(), parent);
    auto *row = new QHBoxLayout(note);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("lock.shield"), AppTheme::secondaryText(), Icons::glyphSize(12), note),
                   0, Qt::AlignTop);
    row->addWidget(wrapped(safetyNote, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), note), 1);
    return note;
}

// Builds a footer for each step in the same bar. Both exist for the dialog's whole life and
// refreshState() shows one of them at a time.
QWidget *CommunityUploadView::buildFooter()
{
    auto *footer = new QWidget(this);
    // A plain QWidget paints no background of its own, so the surface colour is set as the
    // palette's Window colour and filled automatically. Without it the canvas would show here.
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::Window, AppTheme::surface());
    footer->setPalette(palette);
    auto *bar = new QHBoxLayout(footer);
    bar->setContentsMargins(20, 13, 20, 13);
    bar->setSpacing(12);

    m_uploadFooter = new QWidget(footer);
    auto *upload = new QHBoxLayout(m_uploadFooter);
    upload->setContentsMargins(0, 0, 0, 0);
    upload->setSpacing(12);
    auto *counts = new QVBoxLayout;
    counts->setSpacing(3);
    m_selectedCount = plainLabel(QString(), AppFont::system(12, QFont::DemiBold), AppTheme::text(), m_uploadFooter);
    counts->addWidget(m_selectedCount);
    counts->addWidget(label(QStringLiteral("Upload stays private until approved"), TextStyle::Caption2,
                            AppTheme::secondaryText(), m_uploadFooter));
    upload->addLayout(counts);
    upload->addStretch(1);
    m_clearSelection = new AppButton(QStringLiteral("Clear selection"), AppButton::Kind::Bordered, m_uploadFooter);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a text field
    // could then press one. The other footer buttons are set the same way.
    m_clearSelection->setAutoDefault(false);
    upload->addWidget(m_clearSelection);
    m_uploadSpinner = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_uploadFooter);
    upload->addWidget(m_uploadSpinner);
    m_upload = new AppButton(uploadLabel, AppButton::Kind::Prominent, m_uploadFooter);
    m_upload->setAutoDefault(false);
    upload->addWidget(m_upload);
    bar->addWidget(m_uploadFooter);
    connect(m_clearSelection, &QAbstractButton::clicked, this, [this] { m_model->clearSelection(); });
    // Starts the work and returns nothing to the view. When the model has a validation,
    // refreshState() finds it and moves to the report.
    connect(m_upload, &QAbstractButton::clicked, this, [this] { m_model->generateAndValidate(); });

    m_reviewFooter = new QWidget(footer);
    auto *review = new QHBoxLayout(m_reviewFooter);
    review->setContentsMargins(0, 0, 0, 0);
    review->setSpacing(12);
    m_changeSelection = new AppButton(QStringLiteral("Change selection"), AppButton::Kind::Bordered, m_reviewFooter);
    m_changeSelection->setAutoDefault(false);
    review->addWidget(m_changeSelection);
    review->addStretch(1);
    m_submitSpinner = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_reviewFooter);
    review->addWidget(m_submitSpinner);
    m_submit = new AppButton(submitLabel, AppButton::Kind::Prominent, m_reviewFooter);
    m_submit->setAutoDefault(false);
    // Return in the title or tags sends the upload for review.
    m_submit->setDefault(true);
    review->addWidget(m_submit);
    bar->addWidget(m_reviewFooter);
    // The way back to the selection: once the model drops its validation, refreshState() deletes
    // the report and shows the hidden form again.
    connect(m_changeSelection, &QAbstractButton::clicked, this, [this] { m_model->changeSelection(); });
    connect(m_submit, &QAbstractButton::clicked, this, [this] { m_model->submitForReview(); });
    return footer;
}

// Builds the review page from one validation and returns it without a parent; the caller must put
// it in a layout, which then gives it an owner. Any earlier report has to be deleted first,
// because the members that point into it are overwritten here.
QWidget *CommunityUploadView::buildReport(const CommunityValidationResponse &validation)
{
    // These lists hold pointers to labels of the previous report. They own nothing, so clearing
    // them just drops the pointers before the new labels are appended.
    m_summaryValues.clear();
    m_filePaths.clear();
    m_fileRecords.clear();
    m_filesCapNote = nullptr;
    m_warnings.clear();

    auto *report = new QWidget;
    report->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(report);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);

    // Confirmation.
    QVBoxLayout *confirmation = nullptr;
    column->addWidget(card(12, report, confirmation, 6));
    // The card itself, found through its layout, so that the labels are created with their final
    // parent.
    QWidget *confirmationCard = confirmation->parentWidget();
    confirmation->addWidget(symbolRow(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(),
                                      Icons::glyphSize(13),
                                      label(QStringLiteral("Selected content validated"), TextStyle::Headline,
                                            AppTheme::systemGreen(), confirmationCard),
                                      confirmationCard));
    // The text comes from the service's reply and may be of any length, so it is cut before it is
    // laid out. Paths, summary values and warnings below are cut for the same reason.
    m_reportTitle = wrapped(BoundedText::cut(validation.upload.title, BoundedText::titleLimit),
                            AppFont::display(20, QFont::DemiBold), AppTheme::text(), confirmationCard);
    confirmation->addWidget(m_reportTitle);
    confirmation->addWidget(
        wrapped(assembledNote, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), confirmationCard));

    // Summary.
    QVBoxLayout *summary = nullptr;
    column->addWidget(card(12, report, summary, 10));
    QWidget *summaryCard = summary->parentWidget();
    summary->addWidget(plainLabel(QStringLiteral("Validation summary"), AppFont::style(TextStyle::Headline),
                                  AppTheme::text(), summaryCard));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(9);
    // Keeps the captions in a column of at least 130, while the stretch on column 1 gives the
    // spare width to the values.
    grid->setColumnMinimumWidth(0, 130);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // The licence is passed from the model beside the validation. Each pair gets its own grid row,
    // and the value labels are kept in that order in m_summaryValues.
    for (const CommunityUploadModel::SummaryRow &line :
         CommunityUploadModel::summaryRows(validation, m_model->license())) {
        grid->addWidget(label(line.label, TextStyle::Caption, AppTheme::secondaryText(), summaryCard), row, 0,
                        Qt::AlignLeft | Qt::AlignTop);
        QLabel *value = label(BoundedText::cut(line.value, BoundedText::titleLimit), TextStyle::Caption,
                              AppTheme::text(), summaryCard, QFont::Medium);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        grid->addWidget(value, row, 1);
        m_summaryValues.append(value);
        ++row;
    }
    summary->addLayout(grid);

    // Files and warnings.
    QVBoxLayout *files = nullptr;
    column->addWidget(card(12, report, files, 8));
    QWidget *filesCard = files->parentWidget();
    files->addWidget(plainLabel(QStringLiteral("Validated content files"), AppFont::style(TextStyle::Headline),
                                AppTheme::text(), filesCard));
    // The service's reply may list any number of files: the first rows only.
    const QList<CommunityUploadModel::FileRow> fileRows = CommunityUploadModel::fileRows(validation);
    // One path and one record label are appended per row shown, so m_filePaths and m_fileRecords
    // share their indexes. Both can be shorter than the validation's file list.
    for (const CommunityUploadModel::FileRow &file : fileRows.mid(0, RowCap::shownCount(fileRows.size()))) {
        auto *fileRow = new HairlineSurface(8, AppTheme::surface(), filesCard);
        auto *layout = new QHBoxLayout(fileRow);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(10);
        layout->addWidget(new SymbolView(QStringLiteral("doc.text"), AppTheme::secondaryText(), Icons::glyphSize(12),
                                         fileRow));
        QLabel *path = plainLabel(BoundedText::cut(file.path, BoundedText::titleLimit), AppFont::monospaced(11),
                                  AppTheme::text(), fileRow);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(path, 1);
        layout->addSpacing(8);
        QLabel *records = label(file.records, TextStyle::Caption, AppTheme::secondaryText(), fileRow);
        layout->addWidget(records);
        files->addWidget(fileRow);
        m_filePaths.append(path);
        m_fileRecords.append(records);
    }
    // Compares the full number of files, not the number shown, and passes the full number to the
    // note. With exactly rowLimit files there is no note and m_filesCapNote stays null.
    if (fileRows.size() > RowCap::rowLimit) {
        m_filesCapNote = RowCap::makeNoteLabel(filesCard);
        RowCap::updateNoteLabel(m_filesCapNote, fileRows.size());
        files->addWidget(m_filesCapNote);
    }
    // Warnings follow the files in the same card. They wrap, and are cut at the banner's limit
    // instead of the title's.
    for (const QString &warning : CommunityUploadModel::warnings(validation)) {
        QLabel *text = label(BoundedText::cut(warning, BoundedText::bannerLimit), TextStyle::Caption,
                             AppTheme::systemOrange(), filesCard);
        text->setWordWrap(true);
        files->addWidget(symbolRow(QStringLiteral("exclamationmark.triangle"), AppTheme::systemOrange(),
                                   Icons::glyphSize(11), text, filesCard));
        m_warnings.append(text);
    }

    // The attestation.
    m_attest = new QCheckBox(attestationText, report);
    m_attest->setFont(AppFont::style(TextStyle::Callout));
    // Set before the connection below, so showing the model's present value does not count as the
    // user ticking the box.
    m_attest->setChecked(m_model->attestRights());
    column->addWidget(m_attest);
    // The tick is kept in the model, not in the checkbox, so it is still known when the report is
    // deleted and built again.
    connect(m_attest, &QCheckBox::toggled, this, [this](bool on) { m_model->setAttestRights(on); });
    return report;
}

// Starts the first load when the dialog appears and not when it is constructed.
void CommunityUploadView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show event comes again each time the dialog is hidden and shown; the flag keeps a later
    // one from loading the items anew.
    if (m_started)
        return;
    m_started = true;
    m_model->loadItems();
}

// Paints the canvas behind the header, the scroll area and the message rows; the cards and the
// footer lay their own surface over it.
void CommunityUploadView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::canvas());
}

// Copies the listing from the model to the form. It also runs in answer to the user's own typing,
// so each text field is written just when it differs from the model.
void CommunityUploadView::refreshListing()
{
    const CommunityUploadModel &model = *m_model;
    if (m_titleField->text() != model.title())
        m_titleField->setText(model.title());
    // setPlainText() moves the cursor to the start and clears the undo history, so writing an
    // equal text would disturb every keystroke. The text is read with the same
    // TextFields::plainText() that fed the model; another reading could differ and never settle.
    if (TextFields::plainText(m_descriptionEditor) != model.description())
        m_descriptionEditor->setPlainText(model.description());
    // MatchFixedString alone ignores case, so the second flag is needed for an exact match. A
    // licence that is not in the menu gives -1, and the menu then keeps its present entry.
    const int license = m_licenseMenu->findText(model.license(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (license >= 0)
        m_licenseMenu->setCurrentIndex(license);
    if (m_tagsField->text() != model.tagsText())
        m_tagsField->setText(model.tagsText());
    m_counter->setText(model.descriptionCounter());
    // palette() returns a copy to read from, so the changed colour takes effect with the
    // setPalette() call below.
    QPalette palette = m_counter->palette();
    palette.setColor(QPalette::WindowText, model.descriptionOverLimit() ? AppTheme::systemRed() : AppTheme::tertiaryText());
    m_counter->setPalette(palette);
}

// Brings everything outside the form's fields in line with the model. It reads the whole state
// each time and can be called at any moment after construction, in any order and more than once.
void CommunityUploadView::refreshState()
{
    const CommunityUploadModel &model = *m_model;
    // The one test for the step: title, page and footer all follow from it, so they cannot
    // disagree.
    const bool reviewing = model.validation().has_value();

    // The step.
    m_title->setText(reviewing ? reviewTitle : selectionTitle);
    setWindowTitle(m_title->text());
    m_selection->setVisible(!reviewing);
    // Builds a report when there is none or when the validation differs from the one shown. Other
    // refreshes leave the widgets alone; rebuilding on each call would throw away the checkbox and
    // any text selection at every signal from the model.
    if (reviewing && (!m_report || m_reportOf != model.validation())) {
        // Null the first time, which delete accepts. Deleting the widget also takes it out of the
        // layout, so index 1 is again the place before the stretch.
        delete m_report;
        m_report = buildReport(*model.validation());
        m_reportOf = model.validation();
        m_content->insertWidget(1, m_report);
    } else if (!reviewing && m_report) {
        // The labels and the checkbox are children of the report and go with it. Each member that
        // pointed to one is reset below, and m_attest must be null for the check after this block.
        delete m_report;
        m_report = nullptr;
        m_attest = nullptr;
        m_reportTitle = nullptr;
        m_summaryValues.clear();
        m_filePaths.clear();
        m_fileRecords.clear();
        m_filesCapNote = nullptr;
        m_warnings.clear();
        m_reportOf.reset();
    }
    // The comparison avoids a needless write. When they do differ, setChecked() emits toggled,
    // which hands the model the value it already has.
    if (m_attest && m_attest->isChecked() != model.attestRights())
        m_attest->setChecked(model.attestRights());

    m_uploader->setText(model.uploaderText());

    // Messages.
    m_errorRow->setVisible(model.localError().has_value());
    m_errorBanner->setMessage(model.localError().value_or(QString()));
    m_messageRow->setVisible(model.localMessage().has_value());
    m_messageLabel->setText(model.localMessage().value_or(QString()));

    // Footers.
    m_uploadFooter->setVisible(!reviewing);
    m_reviewFooter->setVisible(reviewing);
    // Counts the model's selected items, not the rows the picker is showing: with three items
    // selected it reads "3 selected", whatever the search hides.
    m_selectedCount->setText(QString::number(model.selectedItems().size()) + QStringLiteral(" selected"));
    m_clearSelection->setEnabled(model.clearSelectionEnabled());
    // Read once so that the spinner, label and symbol of the upload button agree. The enabled
    // state is a separate answer from the model and is not worked out from this flag here.
    const bool preparing = model.isPreparing();
    m_uploadSpinner->setVisible(preparing);
    m_upload->setText(preparing ? preparingLabel : uploadLabel);
    m_upload->setSymbol(preparing ? QString() : QStringLiteral("arrow.up.circle.fill"));
    m_upload->setEnabled(model.uploadEnabled());
    // The submit button follows working() in the way the upload button follows isPreparing(), and
    // its enabled state too is the model's own answer.
    m_submitSpinner->setVisible(model.working());
    m_submit->setText(model.working() ? submittingLabel : submitLabel);
    m_submit->setSymbol(model.working() ? QString() : QStringLiteral("paperplane"));
    m_submit->setEnabled(model.submitEnabled());
}
