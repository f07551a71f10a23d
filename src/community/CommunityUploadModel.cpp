/*
 * Holds the state behind a share sheet and runs its three asynchronous jobs: listing workspace
 * items, turning the chosen ones into a validated package upload, and submitting that upload for
 * review. The setters compare before they assign, then emit pickerChanged, listingChanged or
 * stateChanged, after which a view reads the getters again. Generation has to succeed before
 * submission, which does nothing until m_validation holds a reply. m_working spans those two jobs
 * and m_loadingItems spans the listing; the functions that enable buttons combine both flags to
 * keep work from overlapping. The filtered list is cached in m_visible, which must be reset when
 * items, tab or search text change.
 */
#include "community/CommunityUploadModel.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "client/Graphemes.h"
#include "community/CommunityByteCount.h"
#include "community/CommunityErrors.h"
#include "community/CommunityHubEnvironment.h"
#include "community/CommunityStore.h"
#include "community/CommunityWorkspaceCatalog.h"
#include "community/CommunityWorkspacePackageExporter.h"

#include <QLocale>
#include <QUuid>

#include <QCoro/QCoroTimer>

namespace {

// The model is shared by the sheet and the tasks its buttons start; the last
// of them to let go deletes it once control is back in the event loop.
void deleteLaterDeleter(CommunityUploadModel *model)
{
    // An immediate delete could run while a slot or a resumed coroutine of the model is still on
    // the call stack.
    model->deleteLater();
}

} // namespace

const QStringList &CommunityUploadModel::licenses()
{
    // Built once, on the first call, so the returned reference stays valid. The list has to
    // contain defaultLicense, or the initial choice would be missing from the menu.
    static const QStringList list{
        QStringLiteral("MIT"),          QStringLiteral("Apache-2.0"),   QStringLiteral("CC0-1.0"),
        QStringLiteral("CC-BY-4.0"),    QStringLiteral("CC-BY-SA-4.0"), QStringLiteral("CC-BY-NC-4.0"),
        QStringLiteral("Proprietary - all rights reserved"),
    };
    return list;
}

std::shared_ptr<CommunityUploadModel> CommunityUploadModel::create(std::shared_ptr<CommunityStore> store,
                                                                   CommunityHubEnvironment *environment)
{
    // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
    // required: generateAndValidate and submitForReview call shared_from_this, which throws for a
    // model that has no such owner.
    return std::shared_ptr<CommunityUploadModel>(new CommunityUploadModel(std::move(store), environment),
                                                 &deleteLaterDeleter);
}

CommunityUploadModel::CommunityUploadModel(std::shared_ptr<CommunityStore> store, CommunityHubEnvironment *environment)
    : m_store(std::move(store)), m_environment(environment)
{
    // isPreparing, uploadEnabled and uploaderText read the store live and keep no copy, so its
    // changes are passed on as stateChanged.
    connect(m_store.get(), &CommunityStore::userChanged, this, &CommunityUploadModel::stateChanged);
    connect(m_store.get(), &CommunityStore::isUploadingChanged, this, &CommunityUploadModel::stateChanged);
    // The environment may be null here, and the QPointer also turns null if it is destroyed later;
    // client() and groupID() therefore test it again on each call.
    if (m_environment) {
        connect(m_environment, &CommunityHubEnvironment::clientChanged, this, &CommunityUploadModel::stateChanged);
        connect(m_environment, &CommunityHubEnvironment::groupChanged, this, &CommunityUploadModel::stateChanged);
    }
}

CommunityUploadModel::~CommunityUploadModel() = default;

std::optional<APIClient> CommunityUploadModel::client() const
{
    return m_environment ? m_environment->client() : std::nullopt;
}

QString CommunityUploadModel::groupID() const
{
    return m_environment ? m_environment->group() : QString();
}

// --- state ---------------------------------------------------------------------

void CommunityUploadModel::pickerEdited(bool visibleChanged)
{
    // Selection and loading changes leave the filter result as it was, so those callers pass false
    // and the cached list survives.
    if (visibleChanged)
        m_visible.reset();
    emit pickerChanged();
}

void CommunityUploadModel::setSelectedTab(CommunityTab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    pickerEdited(true);
}

void CommunityUploadModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    pickerEdited(true);
}

void CommunityUploadModel::setSelectedIDs(const QSet<QString> &ids)
{
    if (m_selectedIDs == ids)
        return;
    m_selectedIDs = ids;
    // Emits pickerChanged only. The upload button depends on the selection too, so selectVisible
    // and clearSelection emit stateChanged themselves after calling this.
    pickerEdited(false);
}

void CommunityUploadModel::setLoadingItems(bool value)
{
    if (m_loadingItems == value)
        return;
    m_loadingItems = value;
    pickerEdited(false);
    emit stateChanged(); // the upload button waits for the load
}

void CommunityUploadModel::setTitle(const QString &text)
{
    if (m_title == text)
        return;
    m_title = text;
    // uploadEnabled depends on title, description and licence, so whoever shows it has to listen
    // to listingChanged as well as stateChanged.
    emit listingChanged();
}

void CommunityUploadModel::setDescription(const QString &text)
{
    if (m_description == text)
        return;
    m_description = text;
    emit listingChanged();
}

void CommunityUploadModel::setLicense(const QString &text)
{
    if (m_license == text)
        return;
    m_license = text;
    emit listingChanged();
}

void CommunityUploadModel::setTagsText(const QString &text)
{
    if (m_tagsText == text)
        return;
    m_tagsText = text;
    emit listingChanged();
}

void CommunityUploadModel::setAttestRights(bool value)
{
    if (m_attestRights == value)
        return;
    m_attestRights = value;
    emit stateChanged();
}

void CommunityUploadModel::setWorking(bool value)
{
    if (m_working == value)
        return;
    m_working = value;
    emit stateChanged();
    emit pickerChanged(); // the picker's buttons wait for it too
}

void CommunityUploadModel::setLocalError(const std::optional<QString> &text)
{
    // The optionals are compared, so no message and an empty message count as different.
    if (m_localError == text)
        return;
    m_localError = text;
    emit stateChanged();
}

void CommunityUploadModel::setLocalMessage(const std::optional<QString> &text)
{
    if (m_localMessage == text)
        return;
    m_localMessage = text;
    emit stateChanged();
}

// --- derived ---------------------------------------------------------------------

QList<CommunityWorkspaceItem> CommunityUploadModel::selectedItems() const
{
    QList<CommunityWorkspaceItem> chosen;
    if (m_selectedIDs.isEmpty())
        return chosen;
    // Walking the items instead of the id set gives list order and skips ids that are no longer
    // loaded.
    for (const CommunityWorkspaceItem &item : m_items) {
        if (m_selectedIDs.contains(item.id))
            chosen.append(item);
    }
    return chosen;
}

const QList<CommunityWorkspaceItem> &CommunityUploadModel::visibleItems() const
{
    // Filled on first use after a reset. The returned reference points into the cache, so it must
    // not be kept across a change of tab, search text or items.
    if (!m_visible)
        m_visible = filter(m_items, m_selectedTab, m_searchText);
    return *m_visible;
}

bool CommunityUploadModel::canUploadSelection() const
{
    // Counting the chosen items that are still loaded, without copying them.
    int selected = 0;
    if (!m_selectedIDs.isEmpty()) {
        // One match is enough, because canUpload only asks for a count above zero: with five items
        // chosen the loop still stops at 1.
        for (const CommunityWorkspaceItem &item : m_items) {
            if (m_selectedIDs.contains(item.id)) {
                selected = 1;
                break;
            }
        }
    }
    return canUpload(selected, m_title, m_description, m_license);
}

CommunityUploadModel::ItemArea CommunityUploadModel::itemArea() const
{
    // The order matters. Loading comes first so that a reload hides the old items, and noItems
    // precedes noMatches because an empty list has no visible items either.
    if (m_loadingItems)
        return ItemArea::loading;
    if (m_items.isEmpty())
        return ItemArea::noItems;
    if (visibleItems().isEmpty())
        return ItemArea::noMatches;
    return ItemArea::list;
}

int CommunityUploadModel::tabCount(CommunityTab tab) const
{
    // The tab for all items has no kind and counts the whole list. The search text plays no part,
    // so a tab can read 4 while the filtered list shows one row.
    const std::optional<Kind> kind = kindOf(tab);
    if (!kind)
        return int(m_items.size());
    int count = 0;
    for (const CommunityWorkspaceItem &item : m_items)
        count += item.kind == *kind;
    return count;
}

bool CommunityUploadModel::isPreparing() const
{
    // submitForReview sets m_working as well, so this is also true while a submission runs.
    return m_working || m_store->isUploading();
}

bool CommunityUploadModel::uploadEnabled() const
{
    return !m_working && !m_store->isUploading() && !m_loadingItems && canUploadSelection();
}

bool CommunityUploadModel::clearSelectionEnabled() const
{
    // Clearing stays possible during a load: applyLoadedItems looks at the selection as it is when
    // the load ends, so ids cleared meanwhile do not come back.
    return !m_selectedIDs.isEmpty() && !m_working;
}

bool CommunityUploadModel::selectVisibleEnabled() const
{
    // A running load is about to replace the visible items, so they cannot be selected in bulk
    // until it ends.
    return !visibleItems().isEmpty() && !m_loadingItems && !m_working;
}

bool CommunityUploadModel::reloadEnabled() const
{
    return !m_loadingItems && !m_working;
}

bool CommunityUploadModel::submitEnabled() const
{
    return !m_working && m_attestRights;
}

QString CommunityUploadModel::descriptionCounter() const
{
    // The limit is spelled out in the text and must be changed together with
    // maxDescriptionCharacters. The count itself has no grouping: 1500 characters read
    // "1500/2,000".
    return QString::number(Graphemes::count(m_description)) + QStringLiteral("/2,000");
}

bool CommunityUploadModel::descriptionOverLimit() const
{
    // Exactly 2000 is still within the limit and 2001 is over it, the same untrimmed measure that
    // canUpload applies.
    return Graphemes::count(m_description) > maxDescriptionCharacters;
}

QString CommunityUploadModel::uploaderText() const
{
    return m_store->user() ? m_store->user()->id : signedOutUploader;
}

// --- actions ---------------------------------------------------------------------

void CommunityUploadModel::toggle(const QString &id)
{
    // remove tells whether the id was present, so a failed removal means it has to be added. A
    // flip changes the set either way, hence no comparison before the signals.
    if (!m_selectedIDs.remove(id))
        m_selectedIDs.insert(id);
    pickerEdited(false);
    emit stateChanged();
}

void CommunityUploadModel::selectVisible()
{
    // Starts from the current selection, so choices hidden by the filter are kept: with A chosen
    // under one tab and B and C visible under another, the result is A, B and C.
    QSet<QString> ids = m_selectedIDs;
    for (const CommunityWorkspaceItem &item : visibleItems())
        ids.insert(item.id);
    setSelectedIDs(ids);
    emit stateChanged();
}

void CommunityUploadModel::clearSelection()
{
    setSelectedIDs({});
    emit stateChanged();
}

void CommunityUploadModel::changeSelection()
{
    // Dropping the reply is what leaves the report. The fields are reset directly, so one
    // stateChanged covers all four, and the rights have to be attested again for the next package.
    m_validation.reset();
    m_localError.reset();
    m_localMessage.reset();
    m_attestRights = false;
    emit stateChanged();
}

QCoro::Task<> CommunityUploadModel::loadItems()
{
    // Dropped when the sheet goes away meanwhile: it holds no share of the model.
    QPointer<CommunityUploadModel> self(this);
    const std::optional<APIClient> client = this->client();
    if (!client) {
        setLocalError(notReadyMessage);
        co_return;
    }
    // The task runs in the caller's own call up to its first suspension, so reloading is already
    // disabled when the click handler returns.
    setLoadingItems(true);
    setLocalError(std::nullopt);
    std::optional<QList<CommunityWorkspaceItem>> loaded;
    std::exception_ptr failure;
    try {
        loaded = co_await CommunityWorkspaceCatalog::load(*client, groupID());
    } catch (...) {
        // Only stored here. The model may be gone by now, so no member may be touched before the
        // test of self below.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A failed load leaves the previous items and selection in place. The error is set before
        // loading ends, so the signals of setLoadingItems already find it.
        setLocalError(loadFailedPrefix + CommunityErrors::sentence(describeError(failure)));
        setLoadingItems(false);
        co_return;
    }
    applyLoadedItems(std::move(*loaded));
}

void CommunityUploadModel::applyLoadedItems(QList<CommunityWorkspaceItem> items)
{
    m_items = std::move(items);
    // Keeps the ids that are both chosen and loaded: a selection of a, b, c and a new list of b,
    // c, d leave b and c. Without this, the number of selected ids would include vanished items.
    QSet<QString> kept;
    for (const CommunityWorkspaceItem &item : m_items) {
        if (m_selectedIDs.contains(item.id))
            kept.insert(item.id);
    }
    m_selectedIDs = kept;
    if (m_title.isEmpty())
        setTitle(defaultTitle);
    // The cache must go before pickerChanged, because its slots call visibleItems at once and
    // would otherwise get the old list.
    m_visible.reset();
    // Assigned directly, since both signals follow anyway; this also lets the function work when
    // no load was running.
    m_loadingItems = false;
    emit pickerChanged();
    emit stateChanged();
}

void CommunityUploadModel::failGeneration(std::exception_ptr error)
{
    // Each failure caught during a generation ends here, so m_working cannot stay set. Selection
    // and listing are untouched, ready for another attempt.
    setLocalError(describeError(error));
    setWorking(false);
}

QCoro::Task<> CommunityUploadModel::generateAndValidate()
{
    // Runs to its end after the sheet has closed; its outcome then shows only
    // in the store's banner.
    const std::shared_ptr<CommunityUploadModel> keep = shared_from_this();
    // The client, and the group and store below, are taken once, so a switch of backend or stack
    // during a suspension does not split one generation between two of them.
    const std::optional<APIClient> client = this->client();
    if (!client) {
        setLocalError(notReadyMessage);
        co_return;
    }
    const QList<CommunityWorkspaceItem> selected = selectedItems();
    if (selected.isEmpty()) {
        setLocalError(noSelectionMessage);
        co_return;
    }
    const QString group = groupID();
    // Set only after the early returns above, which therefore have nothing to undo.
    setWorking(true);
    setLocalError(std::nullopt);
    setLocalMessage(std::nullopt);
    const std::shared_ptr<CommunityStore> store = m_store;

    std::exception_ptr failure;
    QList<CommunityWorkspaceItem> resolved;
    try {
        resolved = co_await CommunityWorkspaceCatalog::resolveSelectedItems(selected, *client, group);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failGeneration(failure);
        co_return;
    }

    // Title and description are copied after the items are resolved, so edits made during that
    // wait still count. From here on the same copies go into the package and the upload, which
    // keeps the two in agreement.
    const QString title = m_title.trimmed();
    // A new slug for each attempt, so a retry does not reuse the name of an earlier one. It names
    // the package, the file and the upload alike.
    const QString slug = makeSlug();
    const QString fileName = slug + QStringLiteral(".pack");
    const QString description = m_description;
    QByteArray package;
    try {
        package = CommunityWorkspacePackageExporter::makePackage(title, slug, description, resolved);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failGeneration(failure);
        co_return;
    }

    // The package passes the same reader and checks as one being installed
    // (the credential scan among them) before any of it leaves this computer.
    try {
        // The result is not used; what counts is whether this throws, since a rejected package
        // must not reach the upload below.
        co_await store->installSteps().readAndValidate(package);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failGeneration(failure);
        co_return;
    }

    // Tags and licence are no part of makePackage; they go with the upload only and are read at
    // this point.
    const QStringList tags = splitTags(m_tagsText);
    std::optional<CommunityValidationResponse> reply;
    try {
        reply = co_await store->uploadAndValidate(package, fileName, title, slug, description, m_license, tags);
        // The store refuses a reply that says it failed; so does the sheet.
        if (!reply->ok)
            throw AppError(QStringLiteral("The community service did not accept the package."));
    } catch (...) {
        // The AppError thrown above lands here too, so a refused reply and a failed request take
        // the same path.
        failure = std::current_exception();
    }
    if (failure) {
        failGeneration(failure);
        co_return;
    }
    // The fields are assigned directly so that listeners see the finished state at once: the reply
    // present, the tick cleared for this new upload, the message set and work ended.
    m_validation = std::move(reply);
    m_attestRights = false;
    m_localMessage = uploadedMessage;
    m_working = false;
    emit stateChanged();
    emit pickerChanged();
}

QCoro::Task<> CommunityUploadModel::submitForReview()
{
    const std::shared_ptr<CommunityUploadModel> keep = shared_from_this();
    // Without a reply there is no upload id to submit.
    if (!m_validation)
        co_return;
    setWorking(true);
    setLocalError(std::nullopt);
    const std::shared_ptr<CommunityStore> store = m_store;
    std::exception_ptr failure;
    try {
        co_await store->submitForReview(m_validation->upload.id, m_attestRights);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // m_validation stays, so the same upload can be submitted again without generating a new
        // package.
        setLocalError(describeError(failure));
        setWorking(false);
        co_return;
    }
    setLocalMessage(submittedMessage);
    // m_working stays true through the pause, which keeps the submit button disabled while the
    // success line shows.
    co_await QCoro::sleepFor(m_closingPause);
    // The sheet may drop its share of the model in response; keep holds the model so that
    // setWorking can still run afterwards.
    emit dismissRequested();
    setWorking(false);
}

// --- rules ---------------------------------------------------------------------

QString CommunityUploadModel::pluralLabel(Kind kind)
{
    return CommunityWorkspacePackageExporter::label(kind);
}

std::optional<CommunityUploadModel::Kind> CommunityUploadModel::kindOf(CommunityTab tab)
{
    // There is no default case, so compilers can warn when a tab is added without a kind. The
    // return after the switch covers values outside the enumeration.
    switch (tab) {
    case CommunityTab::all:
        return std::nullopt;
    case CommunityTab::knowledge:
        return Kind::knowledge;
    case CommunityTab::flow:
        return Kind::flow;
    case CommunityTab::block:
        return Kind::block;
    case CommunityTab::script:
        return Kind::script;
    case CommunityTab::play:
        return Kind::play;
    }
    return std::nullopt;
}

QString CommunityUploadModel::symbol(Kind kind)
{
    // Each kind borrows the symbol of its tab, so there is no second table to keep in step.
    switch (kind) {
    case Kind::knowledge:
        return CommunityTabs::symbol(CommunityTab::knowledge);
    case Kind::flow:
        return CommunityTabs::symbol(CommunityTab::flow);
    case Kind::block:
        return CommunityTabs::symbol(CommunityTab::block);
    case Kind::script:
        return CommunityTabs::symbol(CommunityTab::script);
    case Kind::play:
        return CommunityTabs::symbol(CommunityTab::play);
    }
    return {};
}

QString CommunityUploadModel::searchedText(const CommunityWorkspaceItem &item)
{
    // Because the parts are joined, a phrase may run from the title into the subtitle, and typing
    // a plural label finds the items of that kind.
    return item.title + u' ' + item.subtitle + u' ' + pluralLabel(item.kind);
}

QList<CommunityWorkspaceItem> CommunityUploadModel::filter(const QList<CommunityWorkspaceItem> &items, CommunityTab tab,
                                                           const QString &search)
{
    const std::optional<Kind> kind = kindOf(tab);
    // Letter case by the locale's rules; accents still tell texts apart.
    const QLocale locale;
    // Lowered once, outside the loop. The search text is not trimmed, so typed blanks are part of
    // the phrase to be found.
    const QString needle = search.isEmpty() ? QString() : locale.toLower(search);
    QList<CommunityWorkspaceItem> shown;
    for (const CommunityWorkspaceItem &item : items) {
        // The kind test comes first, which spares other kinds the building and lowering of their
        // text.
        if (kind && item.kind != *kind)
            continue;
        if (!search.isEmpty() && !locale.toLower(searchedText(item)).contains(needle))
            continue;
        shown.append(item);
    }
    return shown;
}

bool CommunityUploadModel::canUpload(int selectedCount, const QString &title, const QString &description,
                                     const QString &license)
{
    if (selectedCount <= 0)
        return false;
    // Measured after trimming and in graphemes, not QString units: "A" between blanks counts 1 and
    // is refused, "AB" counts 2 and passes, as does a title of exactly 120.
    const int titleLength = Graphemes::count(title.trimmed());
    if (titleLength < minTitleCharacters || titleLength > maxTitleCharacters)
        return false;
    // Not trimmed, so trailing blanks use up the limit; an empty description is allowed.
    if (Graphemes::count(description) > maxDescriptionCharacters)
        return false;
    return !license.isEmpty();
}

QStringList CommunityUploadModel::splitTags(const QString &text)
{
    QStringList tags;
    // Empty pieces are skipped before trimming, so "a,, ,b" gives "a", "" and "b", while the
    // default text gives "RAG" and "community".
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts))
        tags.append(piece.trimmed());
    return tags;
}

QString CommunityUploadModel::makeSlug()
{
    // The prefix has 7 characters and the UUID without braces 36, so a slug is 43 characters long.
    return QStringLiteral("upload-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString CommunityUploadModel::accessibleName(const CommunityWorkspaceItem &item, bool selected)
{
    // The verb names what activating the row would do, not the state it is in.
    return (selected ? QStringLiteral("Deselect ") : QStringLiteral("Select ")) + item.title + QStringLiteral(", ")
           + pluralLabel(item.kind);
}

QString CommunityUploadModel::subtitleText(const CommunityWorkspaceItem &item)
{
    // The replacement is for display only: searchedText uses the item's own subtitle, so a search
    // does not find this wording.
    return item.subtitle.isEmpty() ? QStringLiteral("Existing workspace item") : item.subtitle;
}

QList<CommunityUploadModel::SummaryRow> CommunityUploadModel::summaryRows(const CommunityValidationResponse &validation,
                                                                          const QString &sheetLicense)
{
    const std::optional<CommunityValidationReport> &preview = validation.preview;
    const CommunityUpload &upload = validation.upload;
    // The report's own count wins, then the length of the discovered file list, and 0 remains when
    // neither is present.
    qint64 files = 0;
    if (preview && preview->fileCount)
        files = *preview->fileCount;
    else if (upload.discoveredFiles)
        files = upload.discoveredFiles->size();
    // A missing record count reads 0, whereas a missing size shows the dash.
    const qint64 records = preview && preview->jsonlRecordCount ? *preview->jsonlRecordCount : 0;
    const QString expanded = preview && preview->expandedSizeBytes
                                 ? CommunityByteCount::fileStyle(*preview->expandedSizeBytes)
                                 : missingValue;
    return {
        {QStringLiteral("Generated files"), QString::number(files)},
        {QStringLiteral("JSONL records"), QString::number(records)},
        {QStringLiteral("Expanded size"), expanded},
        {QStringLiteral("License"), upload.license.value_or(sheetLicense)},
        {QStringLiteral("SHA-256"), upload.sha256.value_or(missingValue)},
    };
}

QList<CommunityUploadModel::FileRow> CommunityUploadModel::fileRows(const CommunityValidationResponse &validation)
{
    QList<FileRow> rows;
    if (!validation.upload.discoveredFiles)
        return rows;
    // The presence of the count is tested, not its value, so a file with zero records reads "0
    // records" and only an absent count gives the dash.
    for (const CommunityFileSummary &file : *validation.upload.discoveredFiles)
        rows.append({file.path, file.records ? QString::number(*file.records) + QStringLiteral(" records") : missingValue});
    return rows;
}

QStringList CommunityUploadModel::warnings(const CommunityValidationResponse &validation)
{
    // A reply without a report and a report without warnings both give an empty list.
    if (!validation.preview || !validation.preview->warnings)
        return {};
    return *validation.preview->warnings;
}
