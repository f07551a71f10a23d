#pragma once

#include "client/APIClient.h"
#include "community/CommunityCatalogFilter.h"
#include "community/CommunityRecords.h"
#include "community/CommunityWorkspaceItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class CommunityHubEnvironment;
class CommunityStore;

// The state of the share sheet and everything it does: the stack's items and
// the chosen ones, the picker's category and search, the listing, the
// generation of a package from the chosen items, its upload and the service's
// report, and the submission for review. The sheet (CommunityUploadView) only
// shows it. Built fresh for each presentation through create(); a generation
// or submission holds the model until it ends, so closing the sheet never cuts
// one short, while a load of the items is dropped when the model goes.
class CommunityUploadModel final : public QObject, public std::enable_shared_from_this<CommunityUploadModel>
{
    Q_OBJECT

public:
    using Kind = CommunityWorkspaceItem::Kind;

    // What the picker's item area shows, the first that applies.
    enum class ItemArea { loading, noItems, noMatches, list };

    // One line of the report's summary.
    struct SummaryRow
    {
        QString label;
        QString value;
        friend bool operator==(const SummaryRow &, const SummaryRow &) = default;
    };
    // One validated file of the report.
    struct FileRow
    {
        QString path;
        QString records; // "12 records", or "—" without a count
        friend bool operator==(const FileRow &, const FileRow &) = default;
    };

    static inline const QString notReadyMessage = QStringLiteral("The local Vantrel Studio backend is not ready.");
    static inline const QString loadFailedPrefix = QStringLiteral("Could not load existing workspace items: ");
    static inline const QString defaultTitle = QStringLiteral("Workspace Collection");
    static inline const QString noSelectionMessage = QStringLiteral("Select at least one existing workspace item.");
    static inline const QString uploadedMessage =
        QStringLiteral("The selected workspace items were uploaded privately and passed server validation.");
    static inline const QString submittedMessage =
        QStringLiteral("Submitted successfully. The selected items remain private while the moderator reviews them.");
    static inline const QString defaultLicense = QStringLiteral("MIT");
    static inline const QString defaultTags = QStringLiteral("RAG, community");
    static inline const QString signedOutUploader = QStringLiteral("Sign in to upload");
    static inline const QString missingValue = QStringLiteral("\u2014");
    static constexpr int minTitleCharacters = 2;
    static constexpr int maxTitleCharacters = 120;
    static constexpr int maxDescriptionCharacters = 2000;
    // How long the submission's success line shows before the sheet closes.
    static constexpr std::chrono::milliseconds closingPause{700};

    // The licence menu, in its order.
    static const QStringList &licenses();

    static std::shared_ptr<CommunityUploadModel> create(std::shared_ptr<CommunityStore> store,
                                                        CommunityHubEnvironment *environment);
    ~CommunityUploadModel() override;

    CommunityStore *store() const { return m_store.get(); }
    // The backend's client and the active stack as they are now.
    std::optional<APIClient> client() const;
    QString groupID() const;

    // --- State -------------------------------------------------------------------

    const QList<CommunityWorkspaceItem> &items() const { return m_items; }
    const QSet<QString> &selectedIDs() const { return m_selectedIDs; }
    CommunityTab selectedTab() const { return m_selectedTab; }
    const QString &searchText() const { return m_searchText; }
    bool loadingItems() const { return m_loadingItems; }
    const QString &title() const { return m_title; }
    const QString &description() const { return m_description; }
    const QString &license() const { return m_license; }
    const QString &tagsText() const { return m_tagsText; }
    const std::optional<CommunityValidationResponse> &validation() const { return m_validation; }
    bool attestRights() const { return m_attestRights; }
    bool working() const { return m_working; }
    const std::optional<QString> &localError() const { return m_localError; }
    const std::optional<QString> &localMessage() const { return m_localMessage; }

    void setSelectedTab(CommunityTab tab);
    void setSearchText(const QString &text);
    void setTitle(const QString &text);
    void setDescription(const QString &text);
    void setLicense(const QString &text);
    void setTagsText(const QString &text);
    void setAttestRights(bool value);
    // The selection as a whole (tests, and the picker's buttons below).
    void setSelectedIDs(const QSet<QString> &ids);

    // --- Derived -------------------------------------------------------------------

    // The items whose id is chosen, in the order of `items`.
    QList<CommunityWorkspaceItem> selectedItems() const;
    // The items of the chosen tab that the search finds, in the order of `items`.
    const QList<CommunityWorkspaceItem> &visibleItems() const;
    // A chosen item still loaded, a title of 2 to 120 characters once trimmed,
    // a description of at most 2,000 as typed and a licence.
    bool canUploadSelection() const;
    ItemArea itemArea() const;
    int tabCount(CommunityTab tab) const;

    bool isPreparing() const; // "Preparing upload…": a generation here or an upload of the store
    bool uploadEnabled() const;
    bool clearSelectionEnabled() const; // "Clear selection" and the picker's "Clear"
    bool selectVisibleEnabled() const;
    bool reloadEnabled() const;
    bool submitEnabled() const;
    // "140/2,000" and whether it is past the limit.
    QString descriptionCounter() const;
    bool descriptionOverLimit() const;
    // The signed-in account's id, or "Sign in to upload".
    QString uploaderText() const;

    // --- Actions ----------------------------------------------------------------

    // Flips one item: out of the selection when it was in, in otherwise.
    void toggle(const QString &id);
    void selectVisible();
    void clearSelection();
    // Back from the report to the selection, keeping items, selection and listing.
    void changeSelection();

    // Lists the stack's items; reports through the state, never fails.
    QCoro::Task<> loadItems();
    // What a successful load does with its items: replaces them, keeps only
    // the chosen ids still among them, and names an empty title.
    void applyLoadedItems(QList<CommunityWorkspaceItem> items);
    // Completes, writes, checks, uploads and validates the chosen items.
    QCoro::Task<> generateAndValidate();
    // Hands the validated upload to the moderators, then asks to be dismissed.
    QCoro::Task<> submitForReview();

    // The pause after a successful submission (tests shorten it).
    void setClosingPauseForTesting(std::chrono::milliseconds pause) { m_closingPause = pause; }

    // --- Rules, as plain functions -------------------------------------------------

    // "Knowledge", "Flows", "Blocks", "Scripts", "Plays".
    static QString pluralLabel(Kind kind);
    static QString symbol(Kind kind);
    static std::optional<Kind> kindOf(CommunityTab tab);
    // The text a search looks in: title, subtitle and plural label joined by spaces.
    static QString searchedText(const CommunityWorkspaceItem &item);
    static QList<CommunityWorkspaceItem> filter(const QList<CommunityWorkspaceItem> &items, CommunityTab tab,
                                                const QString &search);
    static bool canUpload(int selectedCount, const QString &title, const QString &description, const QString &license);
    // Pieces between commas, trimmed; empty pieces between commas dropped, a
    // piece of blanks kept as "".
    static QStringList splitTags(const QString &text);
    // "upload-" and a fresh lower-case UUID.
    static QString makeSlug();
    // "Select Onboarding, Flows" or "Deselect …".
    static QString accessibleName(const CommunityWorkspaceItem &item, bool selected);
    static QString subtitleText(const CommunityWorkspaceItem &item);
    static QList<SummaryRow> summaryRows(const CommunityValidationResponse &validation, const QString &sheetLicense);
    static QList<FileRow> fileRows(const CommunityValidationResponse &validation);
    static QStringList warnings(const CommunityValidationResponse &validation);

signals:
    // items, selection, tab, search or loading changed
    void pickerChanged();
    // title, description, licence or tags changed
    void listingChanged();
    // the step, the tick, working, the messages, the store's user or upload, the backend
    void stateChanged();
    // The sheet should close (after a submission).
    void dismissRequested();

private:
    CommunityUploadModel(std::shared_ptr<CommunityStore> store, CommunityHubEnvironment *environment);

    void setLoadingItems(bool value);
    void setWorking(bool value);
    void setLocalError(const std::optional<QString> &text);
    void setLocalMessage(const std::optional<QString> &text);
    void pickerEdited(bool visibleChanged);
    void failGeneration(std::exception_ptr error);

    std::shared_ptr<CommunityStore> m_store;
    QPointer<CommunityHubEnvironment> m_environment;

    QList<CommunityWorkspaceItem> m_items;
    QSet<QString> m_selectedIDs;
    CommunityTab m_selectedTab = CommunityTab::all;
    QString m_searchText;
    bool m_loadingItems = false;
    QString m_title;
    QString m_description;
    QString m_license = defaultLicense;
    QString m_tagsText = defaultTags;
    std::optional<CommunityValidationResponse> m_validation;
    bool m_attestRights = false;
    bool m_working = false;
    std::optional<QString> m_localError;
    std::optional<QString> m_localMessage;

    mutable std::optional<QList<CommunityWorkspaceItem>> m_visible;
    std::chrono::milliseconds m_closingPause = closingPause;
};
