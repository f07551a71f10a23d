#pragma once

#include "community/CommunityAccountSubmission.h"
#include "community/CommunityCatalogFilter.h"
#include "community/CommunityHubEnvironment.h"
#include "community/CommunityRecords.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class ActivityIndicator;
class AppButton;
class AppSettings;
class BackendManager;
class CircleIconButton;
class CommunityAccountView;
class CommunityAssetDetailView;
class CommunityCatalogSection;
class CommunityInstallLedger;
class CommunityReviewQueueSection;
class CommunityStore;
class CommunityUploadView;
class ErrorBanner;
class QLabel;
class QMenu;
class QStackedLayout;
class WorkspaceHeader;

// The Community section: the hub of the community feature. Each visit builds
// one store, shared by this screen, its sheets and every task a button
// starts, so a task still ends on its store after the screen has gone. Shows
// the header with the account and moderation controls and the status line,
// the error, message and progress rows, and the catalog (or the review queue);
// it presents the asset detail, account and upload sheets and the package
// chooser.
class CommunityView final : public QWidget
{
    Q_OBJECT

public:
    CommunityView(CommunityHubServices services, CommunityHubEnvironment *environment, QWidget *parent = nullptr);
    // The application's: standard services on the backend manager, the
    // settings and the application's install ledger.
    CommunityView(BackendManager *backend, AppSettings *settings, CommunityInstallLedger *ledger,
                  QWidget *parent = nullptr);
    ~CommunityView() override;

    static inline const QString title = QStringLiteral("Community");
    static inline const QString subtitle =
        QStringLiteral("Discover reusable Knowledge, Flows, Blocks, Scripts, and Plays shared by the community.");
    static inline const QString queueTitle = QStringLiteral("Community review queue");
    static inline const QString queueSubtitle =
        QStringLiteral("Review validated packages before they become publicly downloadable.");
    static inline const QString connectedText = QStringLiteral("Connected to Vantrel Community");
    static inline const QString attentionText = QStringLiteral("Community API needs attention");
    // Until the service has answered a first time: nothing is connected yet.
    static inline const QString connectingText = QStringLiteral("Connecting to Vantrel Community\u2026");
    // A load that fails before any catalog came is no failed refresh.
    static inline const QString loadErrorPrefix = QStringLiteral("Could not load the community catalog: ");
    static inline const QString errorPrefix = QStringLiteral("Could not refresh the community catalog: ");
    static inline const QString queueErrorPrefix = QStringLiteral("Could not refresh the review queue: ");
    static inline const QString signInHint = QStringLiteral("Sign in or create an account before sharing workspace items.");
    static inline const QString openFailedPrefix = QStringLiteral("Could not open package: ");
    static inline const QString importFailedPrefix = QStringLiteral("Could not import package: ");

    CommunityStore *store() const { return m_store.get(); }
    std::shared_ptr<CommunityStore> sharedStore() const { return m_store; }
    CommunityHubEnvironment *environment() const { return m_environment; }

    // View state.
    CommunityTab selectedTab() const { return m_tab; }
    void setSelectedTab(CommunityTab tab);
    QString searchText() const { return m_search; }
    void setSearchText(const QString &text);
    const std::optional<CommunityAsset> &selectedAsset() const { return m_selectedAsset; }
    bool showingReviewQueue() const { return m_showingReviewQueue; }
    CommunityAccountMode authMode() const { return m_authMode; }
    // The catalog's assets for the chosen tab and search, in the store's order.
    QList<CommunityAsset> filteredAssets() const;

    // Actions, as the controls run them.
    void openAsset(const CommunityAsset &asset);
    void requestUpload();
    void requestImport();
    void toggleReviewQueue();
    void refreshCatalog();
    void openAccount(CommunityAccountMode mode);
    void signOut();

    // Parts, for tests.
    WorkspaceHeader *header() const { return m_header; }
    AppButton *reviewToggle() const { return m_reviewToggle; }
    AppButton *accountButton() const { return m_accountButton; }
    QMenu *accountMenu() const { return m_accountMenu; }
    AppButton *signInButton() const { return m_signIn; }
    AppButton *createAccountButton() const { return m_createAccount; }
    AppButton *refreshButton() const { return m_refresh; }
    QColor statusColor() const;
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *countLabel() const { return m_countLabel; }
    QWidget *syncingRow() const { return m_syncing; }
    QWidget *errorRow() const { return m_errorRow; }
    ErrorBanner *errorBanner() const { return m_errorBanner; }
    QWidget *bannerRow() const { return m_bannerRow; }
    QLabel *bannerLabel() const { return m_bannerLabel; }
    CircleIconButton *bannerCloseButton() const { return m_bannerClose; }
    QWidget *progressRow() const { return m_progressRow; }
    QLabel *progressLabel() const { return m_progressLabel; }
    CommunityCatalogSection *catalog() const { return m_catalog; }
    CommunityReviewQueueSection *reviewQueue() const { return m_reviewQueue; }
    CommunityAssetDetailView *detailSheet() const;
    CommunityAccountView *accountSheet() const;
    CommunityUploadView *uploadSheet() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader();
    void buildRows(class QVBoxLayout *column);
    void refresh();
    void refreshHeader();
    void refreshRows();
    void refreshCatalogSection();
    // What the error row says about the catalog: the address refused, or the last load's failure.
    std::optional<QString> catalogFailure() const;
    void rebuildAccountMenu();

    CommunityHubServices m_services;
    QPointer<CommunityHubEnvironment> m_environment;
    std::shared_ptr<CommunityStore> m_store;
    bool m_started = false;

    CommunityTab m_tab = CommunityTab::all;
    QString m_search;
    std::optional<CommunityAsset> m_selectedAsset;
    CommunityAccountMode m_authMode = CommunityAccountMode::signIn;
    bool m_showingReviewQueue = false;
    bool m_showingPackImporter = false;
    // The filtered list, made again only when the catalog, the tab or the search change.
    mutable std::optional<QList<CommunityAsset>> m_filtered;

    WorkspaceHeader *m_header = nullptr;
    AppButton *m_reviewToggle = nullptr;
    AppButton *m_accountButton = nullptr;
    QMenu *m_accountMenu = nullptr;
    AppButton *m_signIn = nullptr;
    AppButton *m_createAccount = nullptr;
    AppButton *m_refresh = nullptr;
    QWidget *m_statusDot = nullptr;
    QLabel *m_statusLabel = nullptr;
    QWidget *m_syncing = nullptr;
    QLabel *m_countLabel = nullptr;
    QWidget *m_errorRow = nullptr;
    ErrorBanner *m_errorBanner = nullptr;
    QWidget *m_bannerRow = nullptr;
    QLabel *m_bannerLabel = nullptr;
    CircleIconButton *m_bannerClose = nullptr;
    QWidget *m_progressRow = nullptr;
    QLabel *m_progressLabel = nullptr;
    QStackedLayout *m_sections = nullptr;
    CommunityCatalogSection *m_catalog = nullptr;
    CommunityReviewQueueSection *m_reviewQueue = nullptr;
    QPointer<CommunityAssetDetailView> m_detail;
    QPointer<CommunityAccountView> m_account;
    QPointer<CommunityUploadView> m_upload;
};
