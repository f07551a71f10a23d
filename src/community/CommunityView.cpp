/*
 * Shows the community screen: a header, message rows, and a stack that holds either the catalog or
 * the moderators' review queue. Data flows one way: user actions call the store or start a
 * coroutine on it, the store signals its changes, and refresh() redraws the widgets from the store
 * and the few fields kept here. The tasks hold shares of the store, so they can finish after the
 * screen is gone. Sheets for an asset, the account and an upload are opened on the window and
 * deleted with the screen.
 */
#include "community/CommunityView.h"

#include "client/ErrorDescription.h"
#include "community/CommunityAccountView.h"
#include "community/CommunityAssetDetailView.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityErrors.h"
#include "community/CommunityReviewQueueSection.h"
#include "community/CommunityStore.h"
#include "community/CommunityUploadView.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The 7-unit status circle of the header's footer.
class StatusDot final : public QWidget
{
public:
    explicit StatusDot(QWidget *parent) : QWidget(parent) { setFixedSize(7, 7); }
    QColor color() const { return m_color; }
    void setColor(const QColor &color)
    {
        // Each refresh sets the color again, so an unchanged one must not cost a repaint.
        if (m_color == color)
            return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color = AppTheme::systemGray();
};

// The store is shared by the screen and every task a button starts; the last
// of them to let go deletes it once control is back in the event loop.
std::shared_ptr<CommunityStore> shareStore(CommunityStore *store)
{
    // The last share may be dropped while one of the store's own signals or coroutines is still
    // running. deleteLater postpones the deletion past that point, where a plain delete would
    // destroy the object under its own call.
    return std::shared_ptr<CommunityStore>(store, [](CommunityStore *s) { s->deleteLater(); });
}

QString importFailure(std::exception_ptr error)
{
    return CommunityView::importFailedPrefix + CommunityErrors::sentence(describeError(error));
}

// This task and the three below take the store by value, so their share lives in the coroutine
// frame. A reference would dangle as soon as the click handler returned. The probe starts after
// the catalog load has ended.
QCoro::Task<> refreshTask(std::shared_ptr<CommunityStore> store)
{
    co_await store->loadCatalog();
    co_await store->probeModeratorAccess();
}

QCoro::Task<> probeTask(std::shared_ptr<CommunityStore> store)
{
    co_await store->probeModeratorAccess();
}

QCoro::Task<> signOutTask(std::shared_ptr<CommunityStore> store)
{
    co_await store->signOut();
}

QCoro::Task<> importTask(std::shared_ptr<CommunityStore> store, QString path, std::optional<APIClient> client,
                         QString group)
{
    // Nobody awaits this task, so an exception leaving it would reach no one. It is caught here
    // and turned into the banner's text instead.
    std::exception_ptr failure;
    try {
        co_await store->importLocalPackage(path, client, group);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        store->setBannerMessage(importFailure(failure));
}

QLabel *caption(const QString &text, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    return plainLabel(text, AppFont::style(AppFont::TextStyle::Caption, weight), AppTheme::secondaryText(), parent);
}

} // namespace

// Builds all widgets once, connects them, and ends with a refresh() that gives them their first
// contents. Work on the store's data waits for the first showEvent.
CommunityView::CommunityView(CommunityHubServices services, CommunityHubEnvironment *environment, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_environment(environment)
{
    // Missing functions are filled in before makeStore is called below, so a caller may supply
    // just the ones it wants to replace. The `services` parameter has been moved from by now,
    // hence m_services.
    if (!m_services.makeStore)
        m_services.makeStore = CommunityHubServices::standard(nullptr).makeStore;
    if (!m_services.choosePackFile)
        m_services.choosePackFile = &CommunityHubServices::showPackFileDialog;
    m_store = shareStore(m_services.makeStore());
    paintCanvas(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Creates m_header, so it has to run before the header is added to the column.
    buildHeader();
    column->addWidget(m_header);
    column->addWidget(new HairlineDivider(this));
    buildRows(column);

    auto *sections = new QWidget(this);
    m_sections = new QStackedLayout(sections);
    m_catalog = new CommunityCatalogSection(sections);
    // The catalog goes in first and is therefore the page shown until refreshCatalogSection
    // chooses one.
    m_sections->addWidget(m_catalog);
    m_reviewQueue = new CommunityReviewQueueSection(m_store, sections);
    m_sections->addWidget(m_reviewQueue);
    column->addWidget(sections, 1);

    // The section reports what the user did and this class decides what follows; the result goes
    // back to it through display().
    connect(m_catalog, &CommunityCatalogSection::tabChosen, this, &CommunityView::setSelectedTab);
    connect(m_catalog, &CommunityCatalogSection::searchEdited, this, &CommunityView::setSearchText);
    connect(m_catalog, &CommunityCatalogSection::uploadClicked, this, &CommunityView::requestUpload);
    connect(m_catalog, &CommunityCatalogSection::importClicked, this, &CommunityView::requestImport);
    connect(m_catalog, &CommunityCatalogSection::assetChosen, this, &CommunityView::openAsset);

    CommunityStore *store = m_store.get();
    // The filtered list is computed from the assets, so the cached one has to go before refresh()
    // reads it.
    connect(store, &CommunityStore::assetsChanged, this, [this] {
        m_filtered.reset();
        refresh();
    });
    // None of these values enters the filter, so the cached list stays valid and a plain refresh
    // will do. Each signal leads to a full redraw rather than a partial one.
    for (auto signal : {&CommunityStore::userChanged, &CommunityStore::profileChanged,
                        &CommunityStore::isLoadingChanged, &CommunityStore::isModeratorChanged,
                        &CommunityStore::installingPackageHashChanged, &CommunityStore::installProgressMessageChanged,
                        &CommunityStore::bannerMessageChanged, &CommunityStore::errorMessageChanged,
                        &CommunityStore::moderationQueueErrorChanged})
        connect(store, signal, this, &CommunityView::refresh);
    // Whether importing is possible depends on the environment having a client, so a changed
    // client calls for a redraw.
    if (m_environment)
        connect(m_environment, &CommunityHubEnvironment::clientChanged, this, &CommunityView::refresh);
    refresh();
}

// Hands null to the other constructor because the environment is to be a child of this widget,
// which exists only once that constructor has finished. The connection skipped there is made here,
// and the second refresh() takes the new environment into account.
CommunityView::CommunityView(BackendManager *backend, AppSettings *settings, CommunityInstallLedger *ledger,
                             QWidget *parent)
    : CommunityView(CommunityHubServices::standard(ledger), nullptr, parent)
{
    m_environment = new CommunityHubEnvironment(backend, settings, this);
    connect(m_environment, &CommunityHubEnvironment::clientChanged, this, &CommunityView::refresh);
    refresh();
}

CommunityView::~CommunityView()
{
    // Nothing will show what the store's reads bring: they end now, not when
    // the last button's task lets go of the store.
    m_store->abandonReads();
    // Sheets are children of the window; they go with the screen.
    delete m_detail.data();
    // Deleting a null pointer does nothing, so a sheet that was never opened needs no test. An
    // account sheet that has finished is already cleared from m_account and is left to
    // WA_DeleteOnClose.
    delete m_account.data();
    delete m_upload.data();
}

// Creates the parts and connects them. Which ones are visible, and most of what they say, is
// decided later in refreshHeader(), so nothing here depends on the store's state.
void CommunityView::buildHeader()
{
    m_header = new WorkspaceHeader(title, QStringLiteral("person.2"), subtitle, this);
    m_header->actionsLayout()->setSpacing(8);

    m_reviewToggle = new AppButton(QStringLiteral("Review queue"), AppButton::Kind::Bordered, m_header);
    m_reviewToggle->setSymbol(QStringLiteral("checkmark.shield"));
    m_header->addAction(m_reviewToggle);
    connect(m_reviewToggle, &QAbstractButton::clicked, this, &CommunityView::toggleReviewQueue);

    m_accountButton = new AppButton(QStringLiteral("Account"), AppButton::Kind::Plain, m_header);
    m_accountButton->setSymbol(QStringLiteral("person.crop.circle"));
    // Left empty here; rebuildAccountMenu() fills it while a user is signed in.
    m_accountMenu = new QMenu(m_accountButton);
    m_accountButton->setMenu(m_accountMenu);
    m_header->addAction(m_accountButton);

    m_signIn = new AppButton(QStringLiteral("Sign in"), AppButton::Kind::Bordered, m_header);
    m_header->addAction(m_signIn);
    connect(m_signIn, &QAbstractButton::clicked, this, [this] { openAccount(CommunityAccountMode::signIn); });
    m_createAccount = new AppButton(QStringLiteral("Create account"), AppButton::Kind::Prominent, m_header);
    m_header->addAction(m_createAccount);
    connect(m_createAccount, &QAbstractButton::clicked, this, [this] { openAccount(CommunityAccountMode::signUp); });

    m_refresh = new AppButton(QString(), AppButton::Kind::Bordered, m_header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setToolTip(plainToolTip(QStringLiteral("Refresh community catalog")));
    // The button has no text, so this name is what a screen reader has to go by.
    m_refresh->setAccessibleName(QStringLiteral("Refresh community catalog"));
    m_header->addAction(m_refresh);
    connect(m_refresh, &QAbstractButton::clicked, this, &CommunityView::refreshCatalog);

    auto *footer = new QWidget(m_header);
    auto *status = new QHBoxLayout(footer);
    status->setContentsMargins(0, 1, 0, 0);
    status->setSpacing(7);
    // Kept as a plain QWidget pointer. statusColor() and refreshHeader() cast it back to StatusDot
    // without a check, so nothing else may be assigned to it.
    m_statusDot = new StatusDot(footer);
    status->addWidget(m_statusDot);
    m_statusLabel = caption(connectingText, footer, QFont::Medium);
    status->addWidget(m_statusLabel);
    status->addStretch(1);
    // The spinner group and the count label exclude each other: refreshHeader() shows the first
    // during a load and the second only when none is running.
    m_syncing = new QWidget(footer);
    auto *syncing = new QHBoxLayout(m_syncing);
    syncing->setContentsMargins(0, 0, 0, 0);
    syncing->setSpacing(7);
    syncing->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_syncing));
    syncing->addWidget(caption(QStringLiteral("Syncing catalog"), m_syncing));
    status->addWidget(m_syncing);
    m_countLabel = caption(QString(), footer);
    status->addWidget(m_countLabel);
    m_header->setFooter(footer);
}

// Adds three rows in the order errors, message, install progress. Each one is a widget of its own
// with its margins inside, so hiding it removes the spacing too and leaves no gap.
void CommunityView::buildRows(QVBoxLayout *column)
{
    m_errorRow = new QWidget(this);
    auto *error = new QVBoxLayout(m_errorRow);
    error->setContentsMargins(18, 10, 18, 0);
    m_errorBanner = new ErrorBanner(QString(), m_errorRow);
    error->addWidget(m_errorBanner);
    column->addWidget(m_errorRow);

    m_bannerRow = new QWidget(this);
    auto *banner = new QHBoxLayout(m_bannerRow);
    banner->setContentsMargins(18, 8, 18, 8);
    banner->setSpacing(8);
    banner->addWidget(new SymbolView(QStringLiteral("info.circle.fill"), AppTheme::accent(), Icons::glyphSize(11),
                                     m_bannerRow));
    m_bannerLabel = caption(QString(), m_bannerRow);
    // The text's length is not known in advance; without wrapping, a long message would widen the
    // screen's minimum size.
    m_bannerLabel->setWordWrap(true);
    m_bannerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    banner->addWidget(m_bannerLabel, 1);
    m_bannerClose = new CircleIconButton(QStringLiteral("xmark"), QStringLiteral("Close message"), false, {},
                                         m_bannerRow);
    m_bannerClose->setFixedSize(20, 20);
    banner->addWidget(m_bannerClose);
    // Clears the message in the store and not the row. The row disappears when refreshRows() finds
    // no message any more, so screen and store cannot disagree.
    connect(m_bannerClose, &QAbstractButton::clicked, this, [this] { m_store->dismissBanner(); });
    column->addWidget(m_bannerRow);

    m_progressRow = new QWidget(this);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(18, 7, 18, 7);
    progress->setSpacing(9);
    progress->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_progressRow));
    m_progressLabel = caption(QString(), m_progressRow);
    m_progressLabel->setWordWrap(true);
    progress->addWidget(m_progressLabel, 1);
    column->addWidget(m_progressRow);
}

// Tells the store on each show that its banner is in view, but calls bootstrap just once, since a
// widget can be hidden and shown many times.
void CommunityView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_store->bannerShown();
    if (m_started)
        return;
    // Set before the call, so a show event arriving during bootstrap cannot start it a second
    // time.
    m_started = true;
    // The start belongs to the screen: it holds no share of the store, and
    // the store drops what arrives after it is gone.
    m_store->bootstrap();
}

CommunityAssetDetailView *CommunityView::detailSheet() const
{
    return m_detail.data();
}

CommunityAccountView *CommunityView::accountSheet() const
{
    return m_account.data();
}

CommunityUploadView *CommunityView::uploadSheet() const
{
    return m_upload.data();
}

QColor CommunityView::statusColor() const
{
    return static_cast<StatusDot *>(m_statusDot)->color();
}

QList<CommunityAsset> CommunityView::filteredAssets() const
{
    // Computed on first use and kept until the assets, the tab or the search text change. Whoever
    // adds another input to the filter must reset m_filtered where that input changes, or the old
    // list stays on screen.
    if (!m_filtered)
        m_filtered = CommunityCatalogFilter::filteredAssets(m_store->assets(), m_tab, m_search);
    return *m_filtered;
}

void CommunityView::setSelectedTab(CommunityTab tab)
{
    // Saves a needless filter run, and also ends the circle should the section report a tab that
    // display() has just given it.
    if (m_tab == tab)
        return;
    m_tab = tab;
    m_filtered.reset();
    refresh();
}

void CommunityView::setSearchText(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    m_filtered.reset();
    refresh();
}

// The one place that brings the screen in line with the store. It reads current values and not
// what changed, so several signals in a row do no harm beyond repeated work.
void CommunityView::refresh()
{
    // The queue is a moderator's: when access goes (sign-out, a renewal, the
    // service refusing), the hub goes back to the catalog, whose controls the
    // queue hides.
    if (m_showingReviewQueue && !m_store->isModerator())
        m_showingReviewQueue = false;
    // Header and section both read m_showingReviewQueue, so they come after the correction above;
    // otherwise the queue could stay in view for someone without access.
    refreshHeader();
    refreshRows();
    refreshCatalogSection();
}

void CommunityView::refreshHeader()
{
    const CommunityStore &store = *m_store;
    m_header->setTitle(m_showingReviewQueue ? queueTitle : title);
    m_header->setSubtitle(m_showingReviewQueue ? queueSubtitle : subtitle);
    m_reviewToggle->setVisible(store.isModerator());
    m_reviewToggle->setText(m_showingReviewQueue ? QStringLiteral("Browse assets") : QStringLiteral("Review queue"));
    m_reviewToggle->setSymbol(m_showingReviewQueue ? QStringLiteral("square.grid.2x2")
                                                   : QStringLiteral("checkmark.shield"));
    // A user decides this, not a profile: the account button can appear before the profile is
    // there and then reads "Account".
    const bool signedIn = store.user().has_value();
    m_accountButton->setVisible(signedIn);
    m_signIn->setVisible(!signedIn);
    m_createAccount->setVisible(!signedIn);
    if (signedIn)
        rebuildAccountMenu();
    // Never held back by a load: a refresh takes over from a slow one, whose answer is dropped.
    m_refresh->setEnabled(true);

    // Trouble outranks an earlier success: with a catalog loaded and a later error, the dot is
    // orange, not green. Without an error it is green after an answer and gray before one.
    const bool failing = store.errorMessage() || store.moderationQueueError() || store.configuration().addressError;
    // "Connected" is what an answer says; before the first one the hub is only trying.
    const bool answered = store.hasLoadedCatalog();
    static_cast<StatusDot *>(m_statusDot)
        ->setColor(failing ? AppTheme::systemOrange() : answered ? AppTheme::systemGreen() : AppTheme::systemGray());
    m_statusLabel->setText(failing ? attentionText : answered ? connectedText : connectingText);
    m_statusLabel->setToolTip(plainToolTip(store.configuration().addressError.value_or(QString())));
    m_syncing->setVisible(store.isLoading());
    // A count only once the service has answered: a failed load is no empty catalog.
    m_countLabel->setVisible(!store.isLoading() && store.hasLoadedCatalog());
    // Set even while the label is hidden, so it is right the moment it appears. Twelve assets give
    // "12 published assets".
    m_countLabel->setText(QString::number(store.assets().size()) + QStringLiteral(" published assets"));
}

void CommunityView::rebuildAccountMenu()
{
    const CommunityStore &store = *m_store;
    const std::optional<CommunityProfile> &profile = store.profile();
    const QString label = profile ? QStringLiteral("@") + profile->username : QStringLiteral("Account");
    // A "&" in button or menu text marks a shortcut letter and would vanish from the name. The
    // accessible name below is not drawn as button text and takes the label unescaped.
    m_accountButton->setText(escapeMnemonics(label));
    m_accountButton->setAccessibleName(label);
    // Deletes the actions the menu owns, together with their connections. Without this, each
    // refresh would append another set of entries.
    m_accountMenu->clear();
    if (profile) {
        // Disabled because the name and the address are there to be read, not chosen.
        m_accountMenu->addAction(escapeMnemonics(QStringLiteral("@") + profile->username))->setEnabled(false);
        if (store.user() && store.user()->email)
            m_accountMenu->addAction(escapeMnemonics(*store.user()->email))->setEnabled(false);
        m_accountMenu->addSeparator();
    }
    // Added outside the profile test, so a user whose profile has not loaded can still sign out.
    QAction *signOutAction = m_accountMenu->addAction(Icons::icon(QStringLiteral("rectangle.portrait.and.arrow.right"),
                                                                  AppTheme::text()),
                                                      QStringLiteral("Sign out"));
    connect(signOutAction, &QAction::triggered, this, &CommunityView::signOut);
}

void CommunityView::refreshRows()
{
    const CommunityStore &store = *m_store;
    // An address that is not acceptable is no failed refresh: it says itself
    // what is wrong, and stays for as long as the hub does.
    QStringList errors;
    // The catalog's failure comes first and the queue's second. With both present the one banner
    // shows two lines.
    if (const std::optional<QString> failure = catalogFailure())
        errors.append(*failure);
    if (store.moderationQueueError())
        errors.append(queueErrorPrefix + CommunityErrors::sentence(*store.moderationQueueError()));
    m_errorRow->setVisible(!errors.isEmpty());
    // With no errors the old message stays in the hidden banner, where nobody sees it, and is
    // replaced before the row is shown again.
    if (!errors.isEmpty())
        m_errorBanner->setMessage(errors.join(QLatin1Char('\n')));
    m_bannerRow->setVisible(store.bannerMessage().has_value());
    m_bannerLabel->setText(store.bannerMessage().value_or(QString()));
    // A message that arrives while the screen is hidden does not count as seen; showEvent reports
    // it once the screen appears.
    if (isVisible())
        m_store->bannerShown();
    m_progressRow->setVisible(store.installProgressMessage().has_value());
    m_progressLabel->setText(store.installProgressMessage().value_or(QString()));
}

std::optional<QString> CommunityView::catalogFailure() const
{
    // An address error wins over a load error and is returned word for word, without a prefix.
    if (const std::optional<QString> &addressError = m_store->configuration().addressError)
        return addressError;
    // The prefix depends on whether a catalog has been loaded before, so a failed renewal reads
    // differently from a first load that failed. The error row and the catalog section both use
    // this text.
    if (const std::optional<QString> &message = m_store->errorMessage())
        return (m_store->hasLoadedCatalog() ? errorPrefix : loadErrorPrefix) + CommunityErrors::sentence(*message);
    return std::nullopt;
}

void CommunityView::refreshCatalogSection()
{
    // The two sections have different types, and the cast gives the conditional a common one.
    m_sections->setCurrentWidget(m_showingReviewQueue ? m_reviewQueue : static_cast<QWidget *>(m_catalog));
    // The section gets a complete snapshot each time and needs no access to the store. A new field
    // in Shown has to be filled in here, or the section sees its default.
    CommunityCatalogSection::Shown shown;
    shown.assets = m_store->assets();
    shown.filtered = filteredAssets();
    shown.tab = m_tab;
    shown.search = m_search;
    shown.isLoading = m_store->isLoading();
    shown.answered = m_store->hasLoadedCatalog();
    shown.failure = catalogFailure();
    // Importing needs a client to work with and no install in progress, so one package is handled
    // at a time.
    shown.importEnabled = !m_store->installingPackageHash() && m_environment && m_environment->client();
    m_catalog->display(shown);
}

void CommunityView::openAsset(const CommunityAsset &asset)
{
    // One sheet at a time: a second click while it exists is ignored.
    if (m_detail)
        return;
    m_selectedAsset = asset;
    m_detail = new CommunityAssetDetailView(m_store, asset, m_environment, window());
    m_detail->setAttribute(Qt::WA_DeleteOnClose);
    // `finished` comes for accepting and rejecting alike, so the selection is cleared however the
    // sheet is closed.
    connect(m_detail, &QDialog::finished, this, [this] { m_selectedAsset.reset(); });
    // open() returns at once and does not wait for the user, so the code after it cannot expect a
    // result.
    m_detail->open();
}

void CommunityView::openAccount(CommunityAccountMode mode)
{
    // The mode is remembered even when a sheet is already open; that sheet itself is left as it
    // is.
    m_authMode = mode;
    if (m_account)
        return;
    CommunityAccountSubmission::Services services;
    QPointer<CommunityHubEnvironment> environment = m_environment;
    // Asks the environment at each call instead of storing a client now, so a client that changes
    // while the sheet is open is picked up. The QPointer turns null when the environment is
    // destroyed, and the answer is then "no client".
    services.client = [environment]() -> std::optional<APIClient> {
        return environment ? environment->client() : std::nullopt;
    };
    services.openBrowser = m_services.openBrowser;
    services.pollInterval = m_services.verificationPollInterval;
    m_account = new CommunityAccountView(m_store, mode, std::move(services), window());
    m_account->setAttribute(Qt::WA_DeleteOnClose);
    // Closed, it is gone for the hub even before it is deleted.
    connect(m_account, &QDialog::finished, this, [this] { m_account = nullptr; });
    m_account->setWindowModality(Qt::WindowModal);
    m_account->open();
}

void CommunityView::requestUpload()
{
    // Uploading needs a user. Without one the sign-in sheet opens and the banner says why; the
    // upload is not resumed afterwards, so the user clicks again.
    if (!m_store->user()) {
        openAccount(CommunityAccountMode::signIn);
        m_store->setBannerMessage(signInHint);
        return;
    }
    if (m_upload)
        return;
    m_upload = new CommunityUploadView(m_store, m_environment, window());
    m_upload->setAttribute(Qt::WA_DeleteOnClose);
    m_upload->open();
}

void CommunityView::requestImport()
{
    // Keeps a second file dialog from opening over the first. The flag is cleared only in the
    // callback, so a replacement for choosePackFile has to call back on cancelling and on failure
    // too, or importing stays blocked.
    if (m_showingPackImporter)
        return;
    m_showingPackImporter = true;
    // The screen may be gone by the time the dialog answers. Screen and environment are therefore
    // held weakly and tested, while the store is held by a share so that the import and its
    // message still have somewhere to go.
    QPointer<CommunityView> self(this);
    QPointer<CommunityHubEnvironment> environment = m_environment;
    std::shared_ptr<CommunityStore> store = m_store;
    m_services.choosePackFile(this, [self, environment, store](const QStringList &files, const QString &failure) {
        if (self)
            self->m_showingPackImporter = false;
        // A failure comes before the empty list: a failed dialog may bring no files either, and
        // must not pass for a cancelled one, which ends silently.
        if (!failure.isEmpty()) {
            store->setBannerMessage(openFailedPrefix + CommunityErrors::sentence(failure));
            return;
        }
        if (files.isEmpty())
            return;
        const std::optional<APIClient> client = environment ? environment->client() : std::nullopt;
        const QString group = environment ? environment->group() : QString();
        // One package per import: further files in the list are ignored. Client and group are read
        // when the file is chosen, not when the dialog opened.
        importTask(store, files.first(), client, group);
    });
}

void CommunityView::toggleReviewQueue()
{
    // The view switches at once and the access check follows. If the store then drops the
    // moderator role, its signal leads to refresh(), which returns to the catalog. Leaving the
    // queue needs no check.
    m_showingReviewQueue = !m_showingReviewQueue;
    refresh();
    if (m_showingReviewQueue)
        probeTask(m_store);
}

void CommunityView::refreshCatalog()
{
    // Not awaited, so the click handler returns at once and the screen follows the load through
    // the store's signals.
    refreshTask(m_store);
}

void CommunityView::signOut()
{
    // The header is not touched here; it changes when the store reports that the user is gone.
    signOutTask(m_store);
}
