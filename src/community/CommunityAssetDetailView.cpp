/*
 * Shows one catalog asset in a window-modal sheet and installs its package. The constructor and
 * buildContent() lay everything out once from the asset; from then on refresh() brings the install
 * button, its reason and the progress, failure and success rows up to date from the sheet's own
 * flags, the store and the environment. install() marks the sheet busy and starts runInstall(),
 * which awaits the store and reports back through finishInstall(). That coroutine works on its own
 * copies and a guarded pointer to the sheet, so closing the sheet does not cancel an install.
 */
#include "community/CommunityAssetDetailView.h"

#include "client/BoundedText.h"
#include "client/ErrorDescription.h"
#include "community/CommunityHubEnvironment.h"
#include "community/CommunityStore.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/RowCap.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int panelMaximumWidth = 980;

// A rounded fill behind a widget's children.
class RoundedFill final : public QWidget
{
public:
    RoundedFill(qreal radius, QColor fill, bool hairline, QWidget *parent)
        : QWidget(parent), m_radius(radius), m_fill(std::move(fill)), m_hairline(hairline)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_hairline) {
            // The fill is handed to hairlineSurface() along with the outline, so this branch is
            // done and must not go on to the plain fill.
            hairlineSurface(painter, QRectF(rect()), m_radius, m_fill);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawPath(continuousRoundedRect(QRectF(rect()), m_radius));
    }

private:
    qreal m_radius;
    QColor m_fill;
    bool m_hairline;
};

// For texts of unknown length: wrapping lets them grow downwards instead of widening the sheet,
// whose horizontal scroll bar is off.
QLabel *wrapped(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

// A label-and-value tile: VERSION, LICENSE, SIZE.
QWidget *metadataPill(const QString &label, const QString &value, QList<QLabel *> &values, QWidget *parent)
{
    auto *pill = new RoundedFill(9, AppTheme::surface(), true, parent);
    auto *column = new QVBoxLayout(pill);
    column->setContentsMargins(11, 9, 11, 9);
    column->setSpacing(3);
    column->addWidget(plainLabel(label.toUpper(), AppFont::system(9, QFont::Bold), AppTheme::secondaryText(), pill));
    QLabel *shown = plainLabel(BoundedText::title(value), AppFont::system(12, QFont::DemiBold), AppTheme::text(), pill);
    shown->setMinimumWidth(0);
    // With the width hint ignored, a long version or licence cannot widen its tile; the three
    // tiles share the row evenly through their equal stretch factors.
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(shown);
    // The value labels are collected in the order of the calls: version, license, size.
    values.append(shown);
    return pill;
}

QString installFailure(std::exception_ptr error)
{
    return describeError(error);
}

} // namespace

// The environment may be null: the sheet then uses an empty group and has no client to pass to the
// store. The store is shared, and a running install holds its own reference to it.
CommunityAssetDetailView::CommunityAssetDetailView(std::shared_ptr<CommunityStore> store, CommunityAsset asset,
                                                   CommunityHubEnvironment *environment, QWidget *parent)
    : QDialog(parent), m_store(std::move(store)), m_asset(std::move(asset)), m_environment(environment)
{
    setWindowTitle(sheetTitle);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 540);
    resize(720, 640);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    auto *panel = new RoundedFill(18, AppTheme::surface(), true, this);
    // Beyond this width the panel stops growing and the sheet's background shows beside it: in a
    // sheet 1200 wide, 1152 lie between the margins and 172 of them stay uncovered.
    panel->setMaximumWidth(panelMaximumWidth);
    outer->addWidget(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(18, 18, 18, 18);
    bar->setSpacing(8);
    bar->addWidget(new SymbolView(QStringLiteral("square.grid.2x2"), AppTheme::text(), Icons::glyphSize(13), panel));
    bar->addWidget(plainLabel(sheetTitle, AppFont::style(AppFont::TextStyle::Headline), AppTheme::text(), panel));
    bar->addStretch(1);
    m_done = new AppButton(QStringLiteral("Done"), AppButton::Kind::Bordered, panel);
    m_done->setToolTip(plainToolTip(QStringLiteral("Done (Ctrl+Esc)")));
    bar->addWidget(m_done);
    column->addLayout(bar);
    // The button and the shortcut both end in accept(), also while an install is running; neither
    // waits for it nor stops it.
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(shortcut, &QShortcut::activated, this, &QDialog::accept);

    column->addWidget(new HairlineDivider(panel));
    m_scroll = new QScrollArea(panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A container, not a control: Tab goes to what it holds, which it scrolls into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the viewport, which is what makes its labels wrap; without
    // this it would keep its own size and could be cut off at the side.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An ever-present bar keeps the viewport's width the same when the outcome rows come and go,
    // so the text above does not wrap anew.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the widget, which comes without a parent. QScrollArea
    // wants the layout in place before this call, and buildContent() returns with it filled.
    m_scroll->setWidget(buildContent());
    column->addWidget(m_scroll, 1);
    column->addWidget(new HairlineDivider(panel));

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(8);
    // Why the install button cannot be pressed, beside it.
    m_reason = wrapped(QString(), AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), panel);
    m_reason->setObjectName(QStringLiteral("installReason"));
    footer->addWidget(m_reason, 1);
    // Takes up the free width while the reason is hidden, so the spinner and the button stay at
    // the trailing edge.
    footer->addStretch(0);
    m_installSpinner = new ActivityIndicator(ActivityIndicator::ControlSize::Small, panel);
    footer->addWidget(m_installSpinner);
    m_install = new AppButton(CommunityAssetDetail::installLabel, AppButton::Kind::Prominent, panel);
    footer->addWidget(m_install);
    column->addLayout(footer);
    connect(m_install, &QAbstractButton::clicked, this, &CommunityAssetDetailView::install);

    CommunityStore *s = m_store.get();
    // The signals share one signature and so fit in one list. refresh() reads the current state
    // anew and uses nothing from the signal itself, so it does not matter which of them comes
    // first or how often.
    for (auto signal : {&CommunityStore::installedPackagesChanged, &CommunityStore::installingPackageHashChanged,
                        &CommunityStore::installProgressMessageChanged, &CommunityStore::bannerMessageChanged})
        connect(s, signal, this, &CommunityAssetDetailView::refresh);
    // The client decides whether the button counts one as present; the group decides which
    // installed packages are looked up.
    if (m_environment) {
        connect(m_environment, &CommunityHubEnvironment::clientChanged, this, &CommunityAssetDetailView::refresh);
        connect(m_environment, &CommunityHubEnvironment::groupChanged, this, &CommunityAssetDetailView::refresh);
    }
    // Comes last because it writes to widgets from both the footer and buildContent(), all of
    // which must exist by now.
    refresh();
}

CommunityAssetDetailView::~CommunityAssetDetailView() = default;

// Builds the scrolled part from a face computed once, so later changes to the store do not alter
// the texts shown here. m_checksum and m_filesCapNote are set only when the asset has a checksum
// or more files than the row limit; check them before use.
QWidget *CommunityAssetDetailView::buildContent()
{
    const CommunityAssetDetailFace face = CommunityAssetDetailFace::of(m_asset);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(17);

    // Header: icon tile, title and uploader.
    auto *header = new QHBoxLayout;
    header->setSpacing(15);
    auto *tile = new RoundedFill(15, AppTheme::accentSoft(), false, content);
    tile->setFixedSize(58, 58);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new SymbolView(face.icon, AppTheme::accent(), Icons::glyphSize(25), tile);
    icon->setStrokeWidth(Icons::strokeWidth(QFont::DemiBold));
    tileLayout->addWidget(icon, 0, Qt::AlignCenter);
    header->addWidget(tile, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(6);
    // Texts are cut to a limit before they reach a label, which bounds the work of laying them out
    // however long the catalog entry is.
    m_title = wrapped(BoundedText::cut(face.title, BoundedText::inlineLimit), AppFont::display(25, QFont::DemiBold),
                      AppTheme::text(), content);
    names->addWidget(m_title);
    m_uploader = wrapped(BoundedText::cut(face.uploader, BoundedText::descriptionLimit),
                         AppFont::style(AppFont::TextStyle::Callout), AppTheme::secondaryText(), content);
    names->addWidget(m_uploader);
    header->addLayout(names, 1);
    column->addLayout(header);

    m_description = wrapped(BoundedText::cut(face.description, BoundedText::inlineLimit),
                            AppFont::style(AppFont::TextStyle::Body), AppTheme::secondaryText(), content);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_description);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(9);
    pills->addWidget(metadataPill(QStringLiteral("Version"), face.version, m_pillValues, content), 1);
    pills->addWidget(metadataPill(QStringLiteral("License"), face.license, m_pillValues, content), 1);
    pills->addWidget(metadataPill(QStringLiteral("Size"), face.size, m_pillValues, content), 1);
    column->addLayout(pills);

    if (face.checksum) {
        auto *box = new RoundedFill(10, AppTheme::surface(), true, content);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(12, 12, 12, 12);
        boxColumn->setSpacing(5);
        boxColumn->addWidget(plainLabel(QStringLiteral("Package SHA-256"),
                                        AppFont::style(AppFont::TextStyle::Caption, QFont::DemiBold),
                                        AppTheme::secondaryText(), box));
        m_checksum = wrapped(BoundedText::cut(*face.checksum, BoundedText::descriptionLimit), AppFont::monospaced(10),
                             AppTheme::text(), box);
        m_checksum->setWordWrap(true);
        // Selectable, so that the checksum can be copied and compared elsewhere.
        m_checksum->setTextInteractionFlags(Qt::TextSelectableByMouse);
        boxColumn->addWidget(m_checksum);
        column->addWidget(box);
    }

    // Files.
    auto *files = new QVBoxLayout;
    files->setSpacing(9);
    files->addWidget(plainLabel(filesHeading, AppFont::style(AppFont::TextStyle::Headline), AppTheme::text(), content));
    if (face.files.isEmpty()) {
        files->addWidget(plainLabel(noFilesNote, AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(),
                                    content));
    }
    // A catalog row may list any number of files: the first rows only.
    for (const CommunityFileRowFace &file : face.files.mid(0, RowCap::shownCount(face.files.size()))) {
        auto *row = new RoundedFill(8, AppTheme::surfaceMuted(), false, content);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(9, 9, 9, 9);
        rowLayout->setSpacing(9);
        rowLayout->addWidget(new SymbolView(QStringLiteral("doc.text"), AppTheme::secondaryText(), Icons::glyphSize(12),
                                            row),
                             0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel *path = wrapped(BoundedText::cut(file.path, BoundedText::descriptionLimit), AppFont::monospaced(11),
                               AppTheme::text(), row);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(path);
        m_filePaths.append(path);
        // Either detail may be missing. Joining a list puts the gap between two parts only, so a
        // single part stands without stray spaces and none gives an empty label.
        QStringList details;
        if (file.records)
            details.append(*file.records);
        if (file.size)
            details.append(*file.size);
        texts->addWidget(plainLabel(details.join(QStringLiteral("   ")), AppFont::system(10), AppTheme::secondaryText(),
                                    row));
        rowLayout->addLayout(texts, 1);
        files->addWidget(row);
    }
    // Exactly as many files as the limit are all shown and need no note. The note is given the
    // full count, not the number of rows shown.
    if (face.files.size() > RowCap::rowLimit) {
        m_filesCapNote = RowCap::makeNoteLabel(content);
        RowCap::updateNoteLabel(m_filesCapNote, face.files.size());
        files->addWidget(m_filesCapNote);
    }
    column->addLayout(files);

    // Safety note.
    auto *safety = new RoundedFill(11, AppTheme::withOpacity(AppTheme::systemOrange(), 0.08), false, content);
    auto *safetyColumn = new QVBoxLayout(safety);
    safetyColumn->setContentsMargins(13, 13, 13, 13);
    safetyColumn->setSpacing(6);
    auto *safetyTitleRow = new QHBoxLayout;
    safetyTitleRow->setSpacing(6);
    safetyTitleRow->addWidget(new SymbolView(QStringLiteral("checkmark.shield.fill"), AppTheme::text(),
                                             Icons::glyphSize(12), safety));
    safetyTitleRow->addWidget(plainLabel(safetyTitle, AppFont::style(AppFont::TextStyle::Subheadline, QFont::DemiBold),
                                         AppTheme::text(), safety));
    safetyTitleRow->addStretch(1);
    safetyColumn->addLayout(safetyTitleRow);
    safetyColumn->addWidget(
        wrapped(safetyNote, AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), safety));
    column->addWidget(safety);

    // Progress, failure and success of this sheet's install.
    m_progressRow = new QWidget(content);
    // This row and the two below are widgets, not bare layouts, because a layout cannot be hidden:
    // one setVisible() call in refresh() takes the icon or spinner away together with its text.
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(9);
    progress->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_progressRow));
    m_progressLabel = wrapped(QString(), AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(),
                              m_progressRow);
    progress->addWidget(m_progressLabel, 1);
    column->addWidget(m_progressRow);

    m_errorRow = new QWidget(content);
    auto *error = new QVBoxLayout(m_errorRow);
    error->setContentsMargins(0, 0, 0, 0);
    m_errorBanner = new ErrorBanner(QString(), m_errorRow);
    error->addWidget(m_errorBanner);
    column->addWidget(m_errorRow);

    m_successRow = new QWidget(content);
    auto *success = new QHBoxLayout(m_successRow);
    success->setContentsMargins(0, 0, 0, 0);
    success->setSpacing(6);
    success->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(),
                                      Icons::glyphSize(11), m_successRow),
                       0, Qt::AlignTop);
    m_successLabel = wrapped(QString(), AppFont::style(AppFont::TextStyle::Caption), AppTheme::systemGreen(),
                             m_successRow);
    success->addWidget(m_successLabel, 1);
    column->addWidget(m_successRow);
    // Takes up spare height so that a short description does not leave the rows spread over the
    // viewport.
    column->addStretch(1);
    return content;
}

// Gathers the facts and leaves the choice of label, symbol and reason to
// CommunityAssetDetail::installButton(). It changes nothing, so it can be called at any time.
CommunityInstallButtonState CommunityAssetDetailView::buttonState() const
{
    CommunityInstallButtonInputs inputs = CommunityAssetDetail::assetInputs(m_asset);
    const QString group = m_environment ? m_environment->group() : QString();
    // This flag belongs to the sheet and covers the time from the click to finishInstall(); the
    // store's slot below also tells of installs started elsewhere.
    inputs.isInstalling = m_isInstalling;
    const std::optional<QString> &running = m_store->installingPackageHash();
    inputs.storeInstalling = running.has_value();
    // The slot holds the lowercased checksum the install verifies.
    const std::optional<QString> own = CommunityStore::packageHash(m_asset);
    // Tells this asset's install from another one. A slot of ab12 matches an own hash of AB12;
    // with cd34 in the slot an install is still reported as running, just not this one. An asset
    // without a hash never matches.
    inputs.storeInstallingThis = running && own && running->compare(*own, Qt::CaseInsensitive) == 0;
    inputs.installed = m_store->isPackageInstalled(m_asset, group);
    inputs.differentVersion = m_store->hasDifferentVersionInstalled(m_asset, group);
    inputs.hasClient = m_environment && m_environment->client().has_value();
    return CommunityAssetDetail::installButton(inputs);
}

// Writes the whole changeable state every time, whatever the cause, so it may be called
// repeatedly. Code that changes m_isInstalling, m_localError or m_installMessage has to call it
// afterwards for the change to show.
void CommunityAssetDetailView::refresh()
{
    const CommunityInstallButtonState state = buttonState();
    m_install->setText(state.label);
    m_install->setSymbol(state.symbol);
    m_install->setEnabled(state.enabled);
    m_installSpinner->setVisible(state.spinner);
    m_reason->setText(state.reason.value_or(QString()));
    m_reason->setVisible(state.reason.has_value());

    const std::optional<QString> &progress = m_store->installProgressMessage();
    // The store's progress message may come from an install started elsewhere, so it is shown only
    // while this sheet has one of its own running.
    m_progressRow->setVisible(m_isInstalling && progress.has_value());
    m_progressLabel->setText(progress.value_or(QString()));
    // install() clears both the error and the message and finishInstall() sets just one of them,
    // so the failure and success rows do not appear together.
    m_errorRow->setVisible(m_localError.has_value());
    m_errorBanner->setMessage(m_localError.value_or(QString()));
    m_successRow->setVisible(m_installMessage.has_value());
    m_successLabel->setText(m_installMessage.value_or(QString()));
}

void CommunityAssetDetailView::install()
{
    // A second call during a running install does nothing, even if it does not come from the
    // disabled button.
    if (m_isInstalling)
        return;
    // The flag has to be set before runInstall(): a QCoro task starts at once, and if the store
    // finishes without suspending, finishInstall() has already run when the call returns. Setting
    // it afterwards would leave the sheet busy for good.
    m_isInstalling = true;
    m_localError.reset();
    m_installMessage.reset();
    // The client and the group are taken at the moment of the click, so a change of either during
    // the install does not affect it. A missing client is passed on as it is, and the outcome is
    // left to the store.
    const std::optional<APIClient> client = m_environment ? m_environment->client() : std::nullopt;
    const QString group = m_environment ? m_environment->group() : QString();
    refresh();
    revealOutcome();
    // The returned task is dropped on purpose of nothing here awaiting it; the coroutine runs on
    // and reports through finishInstall().
    runInstall(m_store, QPointer<CommunityAssetDetailView>(this), m_asset, client, group);
}

// All parameters are taken by value because install() returns at the first suspension, and
// references to its locals would dangle after that. The shared pointer keeps the store alive until
// the end, while the QPointer turns null when the sheet is destroyed.
QCoro::Task<> CommunityAssetDetailView::runInstall(std::shared_ptr<CommunityStore> store,
                                                   QPointer<CommunityAssetDetailView> sheet, CommunityAsset asset,
                                                   std::optional<APIClient> client, QString group)
{
    std::exception_ptr failure;
    try {
        co_await store->installPackage(asset, client, group);
    } catch (...) {
        // Kept for later so that success and failure both pass the check for a closed sheet.
        // Nothing awaits this task, so an exception that escaped would never reach the user.
        failure = std::current_exception();
    }
    // A closed sheet keeps nothing; the store has done its part.
    if (!sheet)
        co_return;
    if (failure)
        sheet->finishInstall(std::nullopt, installFailure(failure));
    else
        sheet->finishInstall(store->bannerMessage(), std::nullopt);
}

// Ends the busy state that install() began. An error takes precedence; without one the install
// counts as successful, and a store that left no message gets the fallback text, so the success
// row is never without a value.
void CommunityAssetDetailView::finishInstall(const std::optional<QString> &message, const std::optional<QString> &error)
{
    m_isInstalling = false;
    if (error)
        m_localError = error;
    else
        m_installMessage = message.value_or(installedFallback);
    refresh();
    revealOutcome();
}

// Called when an install starts and again when it ends, since each time a different row may appear
// at the bottom.
void CommunityAssetDetailView::revealOutcome()
{
    // The progress, failure and success rows are the last of the content:
    // brought into view once laid out.
    QPointer<CommunityAssetDetailView> self(this);
    // The zero timer runs once control is back in the event loop. The maximum is read inside the
    // call, because before the layout it is still the old one: if a new row raises it from 300 to
    // 340, reading it early would stop 40 short. With the sheet as context, Qt drops the call if
    // the sheet is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_scroll->verticalScrollBar()->setValue(self->m_scroll->verticalScrollBar()->maximum());
    });
}

void CommunityAssetDetailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the margins around the panel and the space beside it; the panel paints its own surface
    // on top.
    painter.fillRect(rect(), AppTheme::surfaceMuted());
}
