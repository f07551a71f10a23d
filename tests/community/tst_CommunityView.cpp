// The hub screen on the offscreen platform against the stand-in community
// service (three assets: "Flow", "flows" and "dataset", one with a published
// release) and the stand-in backend: cards and counts, search and its empty
// state, a failing catalog, the signed-out upload, opening a card of a
// filtered grid, the detail sheet, the package chooser, outside text shown
// literally. With VANTREL_SCREENSHOT_DIR set, pictures are saved there.

#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityAccountView.h"
#include "community/CommunityReviewQueueSection.h"
#include "community/CommunityAssetDetailView.h"
#include "community/CommunityAssetGrid.h"
#include "community/CommunityByteCount.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityHubEnvironment.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityStore.h"
#include "community/CommunityUploadView.h"
#include "community/CommunityView.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityWorkspacePackageExporter.h"
#include "support/AccessibilityEvents.h"
#include "support/CommunityServicePeer.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "support/TabChain.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include "support/AsyncTest.h"
#include "community/PackFixtures.h"
#include "support/ZipBuilder.h"

#include <sys/stat.h>

#include <memory>

namespace {

// Milliseconds allowed for one step to happen. Steps that carry an install or import through to
// its end are given 30000 instead.
constexpr int wait = 15000;
// The seeded repositories derive their names from these ids: "asset-flow" becomes the repository
// "repo-asset-flow" with the title "Release asset-flow" unless a row overrides it.
const QString flowID = QStringLiteral("asset-flow");
const QString pluralID = QStringLiteral("asset-plural");
const QString datasetID = QStringLiteral("asset-dataset");
// Ties three seeded tables together: the user who signs in, the profile with the display name and
// the list of moderators.
const QString moderatorID = QStringLiteral("5d0f6a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");
const QString moderatorEmail = QStringLiteral("moderator@example.org");
// Has to be the same in three places: the asset's repository, the stored release the service hands
// out, and the path on which tests hold or fail the download.
const QString storagePath = QStringLiteral("repo-asset-flow/1.2.0/VantrelStudio.pack");

// An asset for a sheet made directly, its title also the release's.
CommunityAsset sheetAsset(const QString &id, const QString &title, const QString &type, const QString &repositoryID,
                          const QString &slug)
{
    // Neither a package hash nor a storage path is set, so a sheet made from this alone has
    // nothing to install; tests add the parts they are about.
    CommunityAsset asset;
    asset.id = id;
    asset.title = title;
    asset.artifactType = type;
    asset.repository.id = repositoryID;
    asset.repository.slug = slug;
    asset.repository.title = title;
    return asset;
}

// The release, as the package writer makes it from a Flow and a memory.
QByteArray publishedPackage()
{
    using Kind = CommunityWorkspaceItem::Kind;
    // The content ids "f1" and "k1" return below with a kind in front, as "flow:f1" and
    // "knowledge:k1". The install test counts on this being one Flow and one memory.
    const JSONValue flow(JSONValue::Object{{QStringLiteral("flow_id"), QStringLiteral("f1")},
                                           {QStringLiteral("name"), QStringLiteral("Triage")},
                                           {QStringLiteral("procedure"), QStringLiteral("Sort, then answer.")}});
    const JSONValue memory(JSONValue::Object{{QStringLiteral("id"), QStringLiteral("k1")},
                                             {QStringLiteral("content"), QStringLiteral("Mornings start with the inbox.")}});
    // Built with the application's own exporter, so the install test also shows that what is
    // exported can be installed again.
    return CommunityWorkspacePackageExporter::makePackage(
        QStringLiteral("Triage Kit"), QStringLiteral("triage-kit"), QStringLiteral("Sorting the inbox."),
        {CommunityWorkspaceItem{QStringLiteral("flow:f1"), Kind::flow, QStringLiteral("Triage"), QString(), flow},
         CommunityWorkspaceItem{QStringLiteral("knowledge:k1"), Kind::knowledge, QStringLiteral("Mornings"), QString(),
                                memory}});
}

// The members of "extra" win over the defaults, because inserting an existing key replaces its
// value. The Flow asset, for example, ends up with the slug "triage-kit" instead of
// "slug-asset-flow".
QJsonObject repository(const QString &id, const QJsonObject &extra = {})
{
    QJsonObject repo{{"id", "repo-" + id}, {"slug", "slug-" + id}, {"title", "Release " + id},
                     {"visibility", "public"}, {"status", "published"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        repo.insert(it.key(), it.value());
    return repo;
}

} // namespace

// The service, the backend, the folder and the package last for the whole class. Transport,
// ledger, environment and view are made anew for each test, and they have to go in a set order
// because the hub's store works with raw pointers to the transport and the ledger.
class CommunityViewTest : public QObject
{
    Q_OBJECT

    CommunityServicePeer m_service;
    StandInBackend m_backend;
    QTemporaryDir m_temp;
    // The same bytes are published by the service and written to disk by the import tests. The
    // seeded hash and size are computed from them and not written out.
    QByteArray m_package;
    // Lent to the stores as a raw pointer, so it must outlive them; cleanup() destroys it last.
    std::unique_ptr<HttpTransport> m_transport;
    std::unique_ptr<CommunityInstallLedger> m_ledger; // the application's, outliving every visit
    std::unique_ptr<CommunityHubEnvironment> m_environment;
    std::unique_ptr<CommunityView> m_view;
    // What the next use of the chooser hands over: the paths and a failure text. Both empty stands
    // for a dialog closed without a choice.
    QStringList m_chosenFiles;
    QString m_chooserFailure;
    int m_chooserCalls = 0;
    std::optional<CommunityAuthSession> m_savedSession; // what the hub's store restores at start

    // Replaces the two things a test must control: where the hub's session and store come from,
    // and the file dialog. Both callbacks capture this test object and read its members when
    // called, so a test may change them after the hub is open.
    CommunityHubServices services()
    {
        CommunityHubServices services;
        services.makeStore = [this] {
            CommunityStore::SessionFunctions functions;
            // Restores whatever the test put in m_savedSession. Writing and clearing do nothing,
            // so signing in during one test leaves no session behind for the next.
            functions.read = [this] { return m_savedSession; };
            functions.write = [](const CommunityAuthSession &) {};
            functions.clear = [] {};
            // Handed over as a bare pointer whose receiver takes ownership, as the
            // disabled-install test does with a shared_ptr. Transport and ledger are lent and stay
            // with the test.
            return new CommunityStore(
                m_transport.get(),
                CommunityBackendConfiguration{m_service.base(), m_service.apikey(), QStringLiteral("https://vantrel.studio/")},
                m_ledger.get(), functions);
        };
        services.choosePackFile = [this](QWidget *, CommunityHubServices::Chosen chosen) {
            ++m_chooserCalls;
            // Called before the chooser returns, so a click on the import button has already
            // delivered the choice when the next line of a test runs.
            chosen(m_chosenFiles, m_chooserFailure);
        };
        return services;
    }

    // Shows a fresh hub and waits for its first catalog.
    CommunityView *open(int expected = 3)
    {
        // Returns null on a timeout instead of using QVERIFY, which needs a function returning
        // void. Callers therefore wrap the call in QVERIFY themselves.
        m_view = std::make_unique<CommunityView>(services(), m_environment.get());
        m_view->resize(1100, 760);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            return nullptr;
        // The count is needed next to isLoading(), which by itself could also be false before a
        // load has begun.
        if (!QTest::qWaitFor([&] { return !m_view->store()->isLoading() && m_view->store()->assets().size() == expected; },
                             wait))
            return nullptr;
        QCoreApplication::processEvents();
        return m_view.get();
    }

    // Each new ledger is given this path, so a test can play a restart of the application by
    // making another ledger on it.
    QString historyPath() const { return m_temp.filePath(QStringLiteral("installed-packages.json")); }

    // The position in the grid as it is filtered now, or -1 when the asset is not shown. Looking
    // it up keeps tests from depending on the order of the catalog.
    int indexOf(const QString &id) const
    {
        for (int i = 0; i < grid()->assets().size(); ++i) {
            if (grid()->assets().at(i).id == id)
                return i;
        }
        return -1;
    }

    // Holds the release download until released, and waits for it to arrive.
    void holdDownload() { m_service.hold(QStringLiteral("GET"), releasePath()); }
    static QString releasePath() { return QStringLiteral("/storage/v1/object/public/community-releases/") + storagePath; }

    CommunityCatalogSection *catalog() const { return m_view->catalog(); }
    CommunityAssetGrid *grid() const { return m_view->catalog()->grid(); }

    // A failed QVERIFY in here ends this helper and not the test that called it. Callers therefore
    // check next that the sheet they expected is there.
    void clickTile(int index)
    {
        const QRect rect = grid()->tileRect(index);
        QVERIFY(!rect.isNull());
        // A point in the tile's padding, away from any text.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(4, rect.height() / 2));
    }

    void signInModerator()
    {
        // Waits for the sign-in to end, then separately for the moderator flag, which may turn
        // true later.
        const auto outcome = AsyncTest::settle(m_view->store()->signIn(moderatorEmail, QStringLiteral("pw"), std::nullopt));
        QVERIFY(!outcome.failed());
        QTRY_VERIFY_WITH_TIMEOUT(m_view->store()->isModerator(), wait);
    }

    // Separators become "---" so that one comparison covers both the order and the grouping. Texts
    // are returned raw, with "&" still doubled.
    QStringList menuTexts() const
    {
        QStringList texts;
        for (QAction *action : m_view->accountMenu()->actions())
            texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
        return texts;
    }

    // Looks for the action's name in the raw body, since the path alone does not say which action
    // was asked for. Each matching request adds 1.
    int moderationProbes()
    {
        int count = 0;
        for (const QJsonValue &request : m_service.requests(QStringLiteral("POST"), QStringLiteral("/functions/v1/pack-lifecycle")))
            count += request.toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("moderation_list"));
        return count;
    }

    // Gives the review queue one waiting card. The seeded upload stays at the service, so the test
    // that uses it resets the uploads afterwards.
    void seedOneUpload()
    {
        const QJsonObject upload{{"id", "tab-upload"}, {"title", "Tab upload"}, {"status", "submitted"}};
        m_service.seed(QJsonObject{{"uploads", QJsonArray{upload}}});
    }

private slots:
    void initTestCase()
    {
        // Numbers in labels are formatted by locale; fixing it keeps the expected texts the same
        // on every machine.
        QLocale::setDefault(QLocale::c());
        // Fonts and theme are set before the first widget exists, so that each view is laid out
        // with its final metrics and colours.
        AppFont::registerFonts();
        AppTheme::applyToApplication();
        QVERIFY(m_temp.isValid());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        // Has to come before the seeding: the hash, the size and the stored body of the release
        // are all taken from these bytes.
        m_package = publishedPackage();
        const QString hash = CommunityPackageInstaller::sha256(m_package);
        QJsonArray artifacts;
        // The one asset with a complete release: a storage path, a matching hash and a size. The
        // tests that really install use this one.
        artifacts.append(QJsonObject{
            {"id", flowID}, {"owner_id", "uploader-7"}, {"title", "Morning Triage"},
            {"description", "Sorts the inbox before the day starts."}, {"artifact_type", "Flow"},
            {"tags", QJsonArray{"inbox", "triage", "morning", "extra"}}, {"license", "MIT"},
            {"latest_version", "1.2.0"},
            {"metadata", QJsonObject{{"files", QJsonArray{QJsonObject{{"path", "flows/flows.jsonl"}, {"records", 1},
                                                                      {"size_bytes", 80}}}}}},
            {"repository", repository(flowID, {{"slug", "triage-kit"}, {"title", "Triage Kit"},
                                               {"latest_version", "1.2.0"}, {"package_storage_path", storagePath},
                                               {"package_sha256", hash}, {"package_size_bytes", m_package.size()}})}});
        // Carries markup in its title, the plural "flows" as its type, and neither an owner nor a
        // storage path. It serves the literal-text test and stands for an asset that cannot be
        // installed.
        artifacts.append(QJsonObject{{"id", pluralID}, {"title", "<b>x</b>"}, {"artifact_type", "flows"},
                                     {"repository", repository(pluralID)}});
        // The owner is present but empty, and the two checksums differ while neither has the form
        // of a SHA-256. The detail test tells these cases apart.
        artifacts.append(QJsonObject{{"id", datasetID}, {"owner_id", ""}, {"title", "City Names"},
                                     {"description", "A list of cities, from a dataset."}, {"artifact_type", "dataset"},
                                     {"sha256", "abc123"},
                                     {"repository", repository(datasetID, {{"package_sha256", "def456"}})}});
        // One call sets up accounts, catalog and stored release together, so the ids and paths in
        // them have to agree from the start.
        m_service.seed({{"users", QJsonArray{QJsonObject{{"id", moderatorID}, {"email", moderatorEmail}, {"password", "pw"}}}},
                        {"profiles", QJsonArray{QJsonObject{{"user_id", moderatorID}, {"username", "night&owl"}}}},
                        {"moderators", QJsonArray{moderatorID}},
                        {"artifacts", artifacts},
                        {"releases", QJsonArray{QJsonObject{{"path", storagePath},
                                                            {"body_b64", QString::fromLatin1(m_package.toBase64())}}}}});
    }

    void init()
    {
        // A failure or hold that an earlier test set up and did not use would otherwise hit this
        // test's first load.
        m_service.control(QStringLiteral("/__control/clear_scripts"));
        m_transport = std::make_unique<HttpTransport>();
        // What an earlier test left beside the history stays out of this one.
        const QDir beside(m_temp.path());
        for (const QString &name : beside.entryList({QStringLiteral("installed-packages.json"),
                                                     QStringLiteral("install-journal*"), QStringLiteral("install-notice*")},
                                                    QDir::Files))
            QFile::remove(beside.filePath(name));
        // Made after the files are removed, because a ledger picks up what it finds beside its
        // history, as the notice test relies on.
        m_ledger = std::make_unique<CommunityInstallLedger>(historyPath());
        m_environment = std::make_unique<CommunityHubEnvironment>(nullptr, nullptr);
        m_environment->setClient(APIClient(m_backend.base(), m_backend.token()));
        // The backend is shared, so each test function installs into a workspace of its own. The
        // data rows of one function share theirs, and the import test expects this name in its
        // banner.
        m_environment->setGroup(QStringLiteral("hub-") + QString::fromLatin1(QTest::currentTestFunction()));
        m_chosenFiles.clear();
        m_chooserFailure.clear();
        m_chooserCalls = 0;
        // Without a saved session the hub starts signed out; the test of the session look-up sets
        // one before it opens the hub.
        m_savedSession.reset();
    }

    // The view goes first, then the objects it left for deferred deletion, and the ledger and
    // transport last, because the store works with both through raw pointers.
    void cleanup()
    {
        m_view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_environment.reset();
        // A request still held would keep an install waiting for its download, and the wait below
        // would then run out.
        if (const int held = m_service.held())
            m_service.release(held);
        // An install still running ends on its store before the ledger goes.
        QVERIFY(QTest::qWaitFor([this] { return !m_ledger->installingPackageHash(); }, wait));
        // Objects that the ending install queued for deletion go here, while the ledger and the
        // transport still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_ledger.reset();
        m_transport.reset();
    }

    void threeCardsAndCounts()
    {
        QVERIFY(open());
        QCOMPARE(catalog()->content(), CommunityCatalogContent::grid);
        QCOMPARE(grid()->assets().size(), 3);
        QCOMPARE(grid()->assets().first().id, flowID); // the service's order
        QCOMPARE(catalog()->tabButton(CommunityTab::all)->shownText(), QStringLiteral("All assets 3"));
        // One and not two: the type "Flow" counts regardless of its capital, while the plural
        // "flows" does not belong to this tab.
        QCOMPARE(catalog()->tabButton(CommunityTab::flow)->shownText(), QStringLiteral("Flows 1"));
        QCOMPARE(catalog()->tabButton(CommunityTab::knowledge)->shownText(), QStringLiteral("Knowledge 0"));
        QCOMPARE(m_view->statusLabel()->text(), QStringLiteral("Connected to Vantrel Community"));
        QCOMPARE(m_view->statusColor(), AppTheme::systemGreen());
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("3 published assets"));
        QVERIFY(m_view->countLabel()->isVisible());
        QCOMPARE(catalog()->resultLabel()->text(), QStringLiteral("3 results"));
        QVERIFY(m_view->refreshButton()->isEnabled());
        QVERIFY(!m_view->errorRow()->isVisible());
        QVERIFY(!m_view->progressRow()->isVisible());
        // Signed out: the two account buttons, no menu, no review toggle.
        QVERIFY(m_view->signInButton()->isVisible());
        QVERIFY(m_view->createAccountButton()->isVisible());
        QVERIFY(!m_view->accountButton()->isVisible());
        QVERIFY(!m_view->reviewToggle()->isVisible());
        QVERIFY(catalog()->uploadButton()->isEnabled());
        QVERIFY(catalog()->importButton()->isEnabled());
        // The tiles sit side by side, 14 apart, within 280 to 480.
        const auto columns = grid()->columns();
        // At a width of 1100 two tiles have to fit; the gap check below needs two of them side by
        // side.
        QVERIFY(columns.count >= 2);
        QVERIFY(columns.width >= 280 && columns.width <= 480);
        // QRect::right() is the last pixel inside, left + width - 1. For a tile from 0 with a
        // width of 300 it is 299, so a neighbour at 314 gives 314 - 299 - 1 = 14.
        QCOMPARE(grid()->tileRect(1).left() - grid()->tileRect(0).right() - 1, 14);
        QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-hub-grid")));

        // The count in the status line is the whole catalog, whatever the filter.
        m_view->setSelectedTab(CommunityTab::flow);
        // The tab narrows the grid from 3 to 1, while the count in the status line and the number
        // on the first tab must stay at 3.
        QCOMPARE(grid()->assets().size(), 1);
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("3 published assets"));
        QCOMPARE(catalog()->tabButton(CommunityTab::all)->shownText(), QStringLiteral("All assets 3"));
    }

    void searchWithoutMatchesAndClear()
    {
        QVERIFY(open());
        catalog()->searchField()->setFocus();
        QTest::keyClicks(catalog()->searchField(), QStringLiteral("qqxxzz"));
        QCOMPARE(m_view->searchText(), QStringLiteral("qqxxzz"));
        // Two empty states are kept apart: a search without matches offers to clear the search,
        // and a category without assets does not.
        QCOMPARE(catalog()->content(), CommunityCatalogContent::emptySearch);
        QVERIFY(catalog()->emptyState()->isVisible());
        QCOMPARE(catalog()->emptyState()->titleLabel()->text(), QStringLiteral("No assets match your search"));
        QCOMPARE(catalog()->emptyState()->symbol(), QStringLiteral("magnifyingglass"));
        QCOMPARE(catalog()->resultLabel()->text(), QStringLiteral("0 results"));
        QVERIFY(catalog()->clearSearchButton()->isVisible());
        // Tab counts ignore the search.
        QCOMPARE(catalog()->tabButton(CommunityTab::all)->shownText(), QStringLiteral("All assets 3"));
        QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-hub-empty-search")));

        QVERIFY(catalog()->emptyState()->clearButton()->isVisible());
        // The button inside the empty state has to reset both the view's search text and the
        // visible field; either one left behind would filter the grid or mislead the user.
        QTest::mouseClick(catalog()->emptyState()->clearButton(), Qt::LeftButton);
        QCOMPARE(m_view->searchText(), QString());
        QCOMPARE(catalog()->searchField()->text(), QString());
        QCOMPARE(catalog()->content(), CommunityCatalogContent::grid);
        QCOMPARE(grid()->assets().size(), 3);
        QVERIFY(!catalog()->clearSearchButton()->isVisible());

        // A single space finds everything; a category without assets has no "Clear search".
        QTest::keyClicks(catalog()->searchField(), QStringLiteral(" "));
        QCOMPARE(catalog()->resultLabel()->text(), QStringLiteral("3 results"));
        QVERIFY(catalog()->clearSearchButton()->isVisible());
        QTest::mouseClick(catalog()->clearSearchButton(), Qt::LeftButton);
        QTest::mouseClick(catalog()->tabButton(CommunityTab::play), Qt::LeftButton);
        QCOMPARE(m_view->selectedTab(), CommunityTab::play);
        QCOMPARE(catalog()->content(), CommunityCatalogContent::emptyCategory);
        QCOMPARE(catalog()->emptyState()->titleLabel()->text(), QStringLiteral("No published assets in this category yet"));
        // No search is active here, so there would be nothing for the button to clear.
        QVERIFY(!catalog()->emptyState()->clearButton()->isVisible());
    }

    void failingCatalog()
    {
        QVERIFY(open());
        // Created after the first load, so the list of spoken texts holds just what the failing
        // refresh causes.
        AccessibilityEvents events(m_view.get());
        // Set once the catalog is on screen: this test is about a refresh that fails over existing
        // cards, the next one about a first load that fails.
        m_service.fail(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts"), 500,
                       {{"message", "Catalog is down for maintenance"}});
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        // The message and the end of loading are awaited separately, since other parts of the same
        // refresh may still be running when the error is set.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->store()->errorMessage().has_value(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->store()->isLoading(), wait);
        QCOMPARE(m_view->statusColor(), AppTheme::systemOrange());
        QCOMPARE(m_view->statusLabel()->text(), QStringLiteral("Community API needs attention"));
        QVERIFY(m_view->errorRow()->isVisible());
        QVERIFY(m_view->errorBanner()->shownText().startsWith(CommunityView::errorPrefix));
        QVERIFY2(m_view->errorBanner()->shownText().contains(QStringLiteral("Catalog is down for maintenance")),
                 qPrintable(m_view->errorBanner()->shownText()));
        // The assets already loaded stay.
        QCOMPARE(catalog()->content(), CommunityCatalogContent::grid);
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("3 published assets"));
        QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-hub-error")));
        // The failure is spoken as it shows.
        QTRY_COMPARE(events.spoken(), QStringList(m_view->errorBanner()->shownText()));

        // A later successful load clears both.
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        // The message must go by itself once a load succeeds; nothing in this test dismisses it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->store()->errorMessage().has_value(), wait);
        QVERIFY(!m_view->errorRow()->isVisible());
        QCOMPARE(m_view->statusColor(), AppTheme::systemGreen());
    }

    // A hub opened again whose first load fails says so where the cards would
    // be: no empty catalog, no asset count, until the service answers.
    void failedLoadAfterComingBack()
    {
        // The first visit loads normally, so the failure below meets an application that has
        // already shown a catalog once.
        QVERIFY(open());
        m_view.reset();
        // Deletes whatever the closed view had queued for later, so the first visit is entirely
        // gone before the second begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_service.fail(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts"), 500,
                       {{"message", "Catalog is down for maintenance"}});
        // Built by hand because open() waits for three assets, which cannot arrive while the
        // catalog request fails.
        m_view = std::make_unique<CommunityView>(services(), m_environment.get());
        m_view->resize(1100, 760);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_view->store()->errorMessage().has_value(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->store()->isLoading(), wait);

        // A state of its own: neither "loading", which would promise something still to come, nor
        // an empty catalog, which would claim there is nothing published.
        QCOMPARE(catalog()->content(), CommunityCatalogContent::failed);
        CommunityCatalogEmptyState *state = catalog()->emptyState();
        QVERIFY(state->isVisible());
        QVERIFY(!state->titleLabel()->isVisible());
        // The empty area and the banner must give the same message, so a reader does not take them
        // for two different problems.
        QCOMPARE(state->descriptionLabel()->text(), m_view->errorBanner()->message());
        // Nothing was refreshed: this visit's catalog failed to load.
        QCOMPARE(m_view->errorBanner()->message(),
                 CommunityView::loadErrorPrefix
                     + QStringLiteral("Community request failed (HTTP 500): Catalog is down for maintenance."));
        QVERIFY(state->descriptionLabel()->text().contains(QStringLiteral("Catalog is down for maintenance")));
        QVERIFY(!state->clearButton()->isVisible());
        QCOMPARE(state->symbol(), QStringLiteral("exclamationmark.triangle"));
        // The count is hidden and not shown as 0, because nothing is known about the catalog yet.
        // For the same reason the tab below carries no number.
        QVERIFY(!m_view->countLabel()->isVisible());
        QVERIFY(!catalog()->resultLabel()->isVisible());
        QCOMPARE(catalog()->tabButton(CommunityTab::all)->shownText(), QStringLiteral("All assets"));
        QVERIFY(!m_view->syncingRow()->isVisible());
        QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-hub-first-load-failed")));

        // A search typed meanwhile still shows the failure, not "No assets match your search".
        QTest::keyClicks(catalog()->searchField(), QStringLiteral("flow"));
        QCOMPARE(catalog()->content(), CommunityCatalogContent::failed);

        // Once the service answers, the catalog and its counts are back.
        m_service.control(QStringLiteral("/__control/clear_scripts"));
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        // Waits for the message to go and then for loading to end, because the counts are checked
        // right after without any further wait.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->store()->errorMessage().has_value(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->store()->isLoading(), wait);
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("3 published assets"));
        QVERIFY(m_view->countLabel()->isVisible());
        QVERIFY(catalog()->resultLabel()->isVisible());
        QCOMPARE(catalog()->tabButton(CommunityTab::all)->shownText(), QStringLiteral("All assets 3"));
        QVERIFY(catalog()->content() != CommunityCatalogContent::failed);
    }

    void signedOutUploadOpensSignIn()
    {
        // No saved session is set, so the hub opens signed out and the upload button leads to the
        // account sheet instead of the upload sheet.
        QVERIFY(open());
        QTest::mouseClick(catalog()->uploadButton(), Qt::LeftButton);
        QVERIFY(m_view->accountSheet());
        QCOMPARE(m_view->accountSheet()->mode(), CommunityAccountMode::signIn);
        QCOMPARE(m_view->authMode(), CommunityAccountMode::signIn);
        QVERIFY(!m_view->uploadSheet());
        QVERIFY(m_view->bannerRow()->isVisible());
        QCOMPARE(m_view->bannerLabel()->text(), CommunityView::signInHint);
        m_view->accountSheet()->accept();
        // The sheet disappears after the dialog has closed and not within the call, hence the wait
        // before the next one is opened.
        QTRY_VERIFY(!m_view->accountSheet());
        // Closing the message row clears the banner.
        QTest::mouseClick(m_view->bannerCloseButton(), Qt::LeftButton);
        // The close button has to clear the text in the store too, not just hide the row.
        QCOMPARE(m_view->store()->bannerMessage(), std::nullopt);
        QVERIFY(!m_view->bannerRow()->isVisible());

        QTest::mouseClick(m_view->createAccountButton(), Qt::LeftButton);
        QVERIFY(m_view->accountSheet());
        QCOMPARE(m_view->accountSheet()->mode(), CommunityAccountMode::signUp);
        // The view's own mode must follow the button, since the sign-in sheet was open just before
        // and left it at signIn.
        QCOMPARE(m_view->authMode(), CommunityAccountMode::signUp);
        m_view->accountSheet()->reject();
    }

    void cardOfFilteredGridOpensItsOwnDetail()
    {
        QVERIFY(open());
        QTest::keyClicks(catalog()->searchField(), QStringLiteral("city"));
        // The dataset is tile 0 here but comes last of three in the whole catalog. Looking up the
        // clicked index in the unfiltered list would open the Flow instead.
        QCOMPARE(grid()->assets().size(), 1);
        clickTile(0);
        QVERIFY(m_view->detailSheet());
        QCOMPARE(m_view->detailSheet()->asset().id, datasetID);
        QCOMPARE(m_view->selectedAsset()->id, datasetID);
        // The release's hash is the one read, not the asset's own; neither is
        // a SHA-256, so there is no checksum to show.
        QCOMPARE(m_view->detailSheet()->checksumLabel(), nullptr);
        // An owner that is present but empty still gives the label with nothing after it. An asset
        // without any owner reads "Community contributor", as the test of outside text shows.
        QCOMPARE(m_view->detailSheet()->uploaderLabel()->text(), QStringLiteral("Uploader ID: "));
        // No storage path: nothing to download, and the sheet says so.
        QVERIFY(!m_view->detailSheet()->installButton()->isEnabled());
        QCOMPARE(m_view->detailSheet()->reasonLabel()->text(),
                 QStringLiteral("No published package release is attached to this community asset."));
        m_view->detailSheet()->accept();
        QTRY_VERIFY(!m_view->detailSheet());
        // Closing the sheet also has to drop the selection, or the view would go on naming an
        // asset that is no longer open.
        QCOMPARE(m_view->selectedAsset(), std::nullopt);

        // The same under a tab.
        m_view->setSearchText(QString());
        QTest::mouseClick(catalog()->tabButton(CommunityTab::flow), Qt::LeftButton);
        QCOMPARE(grid()->assets().size(), 1);
        // Return on the focused grid opens it as a click does.
        grid()->setFocus();
        // No tile was clicked, so the grid itself supplies the current one; under this tab the
        // Flow is the single candidate.
        QTest::keyClick(grid(), Qt::Key_Return);
        QVERIFY(m_view->detailSheet());
        QCOMPARE(m_view->detailSheet()->asset().id, flowID);
    }

    void detailSheetFace()
    {
        QVERIFY(open());
        clickTile(0);
        CommunityAssetDetailView *sheet = m_view->detailSheet();
        QVERIFY(sheet);
        // The visibility checks below need a sheet that is really on screen, because a child of a
        // hidden window does not count as visible.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Morning Triage"));
        QCOMPARE(sheet->uploaderLabel()->text(), QStringLiteral("Uploader ID: uploader-7"));
        // The order is fixed: version, licence, size.
        QCOMPARE(sheet->pillValues().size(), 3);
        QCOMPARE(sheet->pillValues().at(0)->text(), QStringLiteral("1.2.0"));
        QCOMPARE(sheet->pillValues().at(1)->text(), QStringLiteral("MIT"));
        // The size is formatted with the application's own function from the real package, so the
        // expectation follows when the package changes.
        QCOMPARE(sheet->pillValues().at(2)->text(), CommunityByteCount::fileStyle(m_package.size()));
        QCOMPARE(sheet->filePathLabels().size(), 1);
        QCOMPARE(sheet->checksumLabel()->text(), CommunityPackageInstaller::sha256(m_package));
        QVERIFY(sheet->installButton()->isEnabled());
        QCOMPARE(sheet->installButton()->text(), QStringLiteral("Install to Workspace"));
        QVERIFY(!sheet->progressRow()->isVisible());
        QVERIFY(!sheet->successRow()->isVisible());
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("community-asset-detail")));

        // The button follows the backend while the sheet is open.
        m_environment->setClient(std::nullopt);
        // Checked without a wait: the change of client has to reach both the open sheet and the
        // catalog behind it within the call.
        QVERIFY(!sheet->installButton()->isEnabled());
        QVERIFY(!catalog()->importButton()->isEnabled());
        m_environment->setClient(APIClient(m_backend.base(), m_backend.token()));
        QVERIFY(sheet->installButton()->isEnabled());
        QVERIFY(catalog()->importButton()->isEnabled());

        // Ctrl+Esc is "Done".
        QTest::keyClick(sheet, Qt::Key_Escape, Qt::ControlModifier);
        QTRY_VERIFY(!m_view->detailSheet());
    }

    // A catalog row may list any number of files: the sheet shows the first
    // 200 and says how many there are.
    void detailSheetListsTheFirst200Files_data()
    {
        // 200 and 201 sit on either side of the limit; 10,000 shows that a very long list is still
        // cut to the same length.
        QTest::addColumn<int>("files");
        QTest::newRow("200, every one") << 200;
        QTest::newRow("201") << 201;
        QTest::newRow("10,000") << 10000;
    }

    void detailSheetListsTheFirst200Files()
    {
        QFETCH(int, files);
        // The sheet needs a store to work with, but nothing is loaded through it here, so it is
        // not pointed at the service.
        auto store = std::make_shared<CommunityStore>(
            m_transport.get(),
            CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                          QStringLiteral("https://vantrel.studio/")},
            m_ledger.get());
        CommunityAsset asset = sheetAsset(QStringLiteral("many-files"), QStringLiteral("Large Listing"),
                                          QStringLiteral("knowledge"), QStringLiteral("repo-many"), QStringLiteral("many"));
        QList<CommunityFileSummary> list;
        // The number in the path makes the position readable, so the first and last labels prove
        // that the beginning of the list is shown and in order.
        for (int i = 0; i < files; ++i)
            list.append({QStringLiteral("knowledge/part-%1.jsonl").arg(i), 100 + i, std::nullopt, 1});
        asset.metadata = CommunityAssetMetadata{list, std::nullopt};

        CommunityAssetDetailView sheet(store, asset, m_environment.get());
        // For 201 files this is 200, so the last label must read "part-199" and the 201st file,
        // "part-200", has no label.
        const int shown = std::min(files, 200);
        QCOMPARE(sheet.filePathLabels().size(), shown);
        QCOMPARE(sheet.filePathLabels().first()->text(), QStringLiteral("knowledge/part-0.jsonl"));
        QCOMPARE(sheet.filePathLabels().last()->text(), QStringLiteral("knowledge/part-%1.jsonl").arg(shown - 1));
        // At exactly 200 nothing is left out, so there must be no note at all.
        if (files <= 200) {
            QCOMPARE(sheet.filesCapNote(), nullptr);
            return;
        }
        QVERIFY(sheet.filesCapNote());
        QCOMPARE(sheet.filesCapNote()->text(), QStringLiteral("Showing the first 200 of %1.").arg(files));
        // The sheet has not been shown yet, so isVisible() would be false whatever the note's
        // state; isVisibleTo() asks whether it would appear along with the sheet.
        QVERIFY(sheet.filesCapNote()->isVisibleTo(&sheet));
        if (files == 10000) {
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            // The note comes after 200 labels, so it has to be scrolled into view before the
            // picture is taken.
            sheet.scrollArea()->ensureWidgetVisible(sheet.filesCapNote());
            QVERIFY(Screenshots::saveSettled(&sheet, QStringLiteral("community-asset-detail-10000-files")));
        }
    }

    // Why "Install to Workspace" cannot be pressed, in one line beside it,
    // in the words the installer itself fails with.
    void disabledInstallSaysWhy_data()
    {
        // "reason" is what the sheet displays and "installError" what the installer answers. They
        // are separate columns although they agree in these rows, so each side is checked against
        // its own text.
        QTest::addColumn<QString>("releaseHash");
        QTest::addColumn<QString>("storage"); // empty: no release
        QTest::addColumn<bool>("backend");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("installError"); // what the installer says when asked anyway
        const QString noChecksum = QStringLiteral("This community release has no checksum and cannot be installed securely.");
        // Has the form of a SHA-256 but is not the hash of the published package. That does not
        // matter here, since no row gets as far as a download.
        const QString valid = QString(64, u'c');
        QTest::newRow("malformed release hash") << "nothex" << storagePath << true << noChecksum << noChecksum;
        // One digit short of 64, so a check that looked just for hexadecimal digits would let it
        // through.
        QTest::newRow("63 digits") << valid.left(63) << storagePath << true << noChecksum << noChecksum;
        QTest::newRow("no release") << valid << QString() << true
                                    << "No published package release is attached to this community asset."
                                    << "No published package release is attached to this community asset.";
        QTest::newRow("backend not running") << valid << storagePath << false
                                             << "The local Vantrel Studio backend is not ready. Wait for Workspace to "
                                                "finish starting, then install again."
                                             << "The local Vantrel Studio backend is not ready. Wait for Workspace to "
                                                "finish starting, then install again.";
        // The one row where the button can be pressed; an empty reason stands for "installable",
        // and the test ends before asking the installer.
        QTest::newRow("ready") << valid << storagePath << true << QString() << QString();
    }

    void disabledInstallSaysWhy()
    {
        QFETCH(QString, releaseHash);
        QFETCH(QString, storage);
        QFETCH(bool, backend);
        QFETCH(QString, reason);
        QFETCH(QString, installError);
        // Uses the same service as the hub, so a download started by mistake would show up in the
        // request count below.
        auto store = std::shared_ptr<CommunityStore>(services().makeStore());
        CommunityAsset asset = sheetAsset(QStringLiteral("odd-release"), QStringLiteral("Odd Release"),
                                          QStringLiteral("flow"), QStringLiteral("repo-asset-flow"),
                                          QStringLiteral("odd-release"));
        asset.repository.packageSha256 = releaseHash;
        // Left unset instead of being set to empty text, since this row is about a release that
        // has no path at all.
        if (!storage.isEmpty())
            asset.repository.packageStoragePath = storage;
        if (!backend)
            m_environment->setClient(std::nullopt);

        CommunityAssetDetailView sheet(store, asset, m_environment.get());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.installButton()->text(), QStringLiteral("Install to Workspace"));
        QCOMPARE(sheet.installButton()->isEnabled(), reason.isEmpty());
        // The line must not take up room when there is nothing to explain, so its visibility is
        // tied to the reason as well as its text.
        QCOMPARE(sheet.reasonLabel()->isVisible(), !reason.isEmpty());
        QCOMPARE(sheet.reasonLabel()->text(), reason);
        // A hash that is not a SHA-256 is not shown as one.
        QCOMPARE(sheet.checksumLabel() != nullptr, CommunityPackageInstaller::isSHA256Text(releaseHash));
        if (QByteArray(QTest::currentDataTag()) == "malformed release hash")
            QVERIFY(Screenshots::saveSettled(&sheet, QStringLiteral("community-asset-detail-malformed-hash")));
        if (reason.isEmpty())
            return;

        // The installer, asked all the same, agrees and downloads nothing.
        const int requests = m_service.requests().size();
        // The button is disabled and a click would do nothing, so the installer is called
        // directly, as code other than the button might do.
        const auto outcome = AsyncTest::settle(store->installPackage(asset, m_environment->client(), m_environment->group()), wait);
        QVERIFY(outcome.finished);
        // An error of another type gives empty text here, so the comparison fails instead of
        // following a null pointer.
        QCOMPARE(outcome.errorAs<AppError>() ? outcome.errorAs<AppError>()->message() : QString(), installError);
        QCOMPARE(m_service.requests().size(), requests);
        // A refused install must leave no record either, or the label would later claim that the
        // package is installed.
        QVERIFY(m_ledger->installedPackages().isEmpty());
    }

    // What became of an interrupted install waits on disk through restarts
    // until a hub has shown it.
    void noticeKeptUntilTheHubShowsIt()
    {
        const QString notice = QStringLiteral(
            "The install of Recovery Kit into workspace main on the data folder /home/ada/.quor-vallent/data was "
            "interrupted. Vantrel Studio removes what it left once the backend runs on that data folder again.");
        m_ledger->setNotice(notice);
        // Two restarts of the application that never open the hub.
        for (int restart = 0; restart < 2; ++restart) {
            // The new ledger is built before the old one is destroyed. The notice must therefore
            // be on disk as soon as it is set and cannot wait for the destructor.
            m_ledger = std::make_unique<CommunityInstallLedger>(historyPath());
            QCOMPARE(m_ledger->notice(), std::optional(notice));
        }
        // Still there after two restarts: reading the notice does not use it up.
        QVERIFY(QFile::exists(m_ledger->noticePath(m_ledger->dataFolder())));
        QVERIFY(open());
        QCOMPARE(m_view->bannerLabel()->text(), notice);
        QVERIFY(m_view->bannerRow()->isVisible());
        // Showing the notice is what removes the file. The fresh ledger at the end confirms that
        // the next start would find nothing to repeat.
        QVERIFY(!QFile::exists(m_ledger->noticePath(m_ledger->dataFolder())));
        QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-hub-interrupted-install-notice")));
        QCOMPARE(CommunityInstallLedger(historyPath()).notice(), std::nullopt);
    }

    void outsideTextShownLiterally()
    {
        QVERIFY(open());
        // Found by id, since its place in the grid is not what this test is about.
        const int index = indexOf(pluralID);
        QVERIFY(index >= 0);
        clickTile(index);
        CommunityAssetDetailView *sheet = m_view->detailSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("<b>x</b>"));
        // A QLabel left at its default would detect the tags and show a bold "x", so the plain
        // format is required and not just the matching text.
        QCOMPARE(sheet->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(sheet->uploaderLabel()->text(), QStringLiteral("Community contributor"));
        QCOMPARE(sheet->checksumLabel(), nullptr);
        QVERIFY(!sheet->installButton()->isEnabled());
        sheet->reject();
        QTRY_VERIFY(!m_view->detailSheet());

        m_view->store()->setBannerMessage(QStringLiteral("<i>y</i>"));
        QCOMPARE(m_view->bannerLabel()->text(), QStringLiteral("<i>y</i>"));
        QCOMPARE(m_view->bannerLabel()->textFormat(), Qt::PlainText);
        m_view->store()->setErrorMessage(QStringLiteral("<u>z</u>"));
        // The banner adds its prefix in front and a full stop at the end, and leaves the tags in
        // between untouched.
        QCOMPARE(m_view->errorBanner()->shownText(), CommunityView::errorPrefix + QStringLiteral("<u>z</u>."));
    }

    void packChooser()
    {
        QVERIFY(open());
        // A marker: if closing the chooser without a choice touched the banner, this text would be
        // gone.
        m_view->store()->setBannerMessage(QStringLiteral("before"));
        // An empty choice does nothing.
        QTest::mouseClick(catalog()->importButton(), Qt::LeftButton);
        // Proves that the chooser was really asked, so the unchanged banner below means "nothing
        // chosen" and not "nothing happened".
        QCOMPARE(m_chooserCalls, 1);
        QCOMPARE(m_view->store()->bannerMessage(), std::optional<QString>(QStringLiteral("before")));
        // A failed choice is reported.
        m_chooserFailure = QStringLiteral("The folder is not readable.");
        QTest::mouseClick(catalog()->importButton(), Qt::LeftButton);
        QCOMPARE(m_view->store()->bannerMessage(),
                 std::optional<QString>(QStringLiteral("Could not open package: The folder is not readable.")));
        // A failed import is reported with its own prefix.
        m_chooserFailure.clear();
        // The chooser's name filter plays no part here, so a file that is no package reaches the
        // importer, which has to refuse it by itself.
        const QString notPack = m_temp.filePath(QStringLiteral("notes.txt"));
        QFile file(notPack);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a package");
        file.close();
        m_chosenFiles = {notPack};
        QTest::mouseClick(catalog()->importButton(), Qt::LeftButton);
        // Just the prefix is compared; the reason after it belongs to the installer and is checked
        // in the tests of particular packages.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->store()->bannerMessage().value_or(QString()).startsWith(
                                     CommunityView::importFailedPrefix),
                                 wait);
        // Both spellings are listed because file name patterns can be case-sensitive.
        QCOMPARE(CommunityHubServices::packNameFilters().first(), QStringLiteral("Vantrel Studio packages (*.pack *.PACK)"));
    }

    void installFromTheDetailSheet()
    {
        QVERIFY(open());
        clickTile(indexOf(flowID));
        CommunityAssetDetailView *sheet = m_view->detailSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->installButton()->text(), QStringLiteral("Install to Workspace"));
        QVERIFY(sheet->installButton()->isEnabled());

        // Set before the click. With the download stopped at the service, the "installing" state
        // lasts as long as the checks below need it.
        holdDownload();
        QTest::mouseClick(sheet->installButton(), Qt::LeftButton);
        QVERIFY2(!sheet->localError(), qPrintable(sheet->localError().value_or(QString())));
        // The label changes within the click and not at the first progress report, so a second
        // click cannot start another install.
        QCOMPARE(sheet->installButton()->text(), QStringLiteral("Installing…"));
        QVERIFY(!sheet->installButton()->isEnabled());
        // Once the request is held, the install is certain to be in the middle of its download.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->progressRow()->isVisible(), wait);
        QVERIFY(!sheet->progressLabel()->text().isEmpty());
        // The hub shows the same progress and refuses an import meanwhile.
        QVERIFY(m_view->progressRow()->isVisible());
        // One install at a time: the ledger is shared by the sheet and the hub, so an install
        // begun in one blocks an import in the other.
        QVERIFY(!catalog()->importButton()->isEnabled());
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("community-asset-detail-installing")));

        m_service.release();
        // Covers the download and the transfer to the backend, hence the longer limit.
        QTRY_COMPARE_WITH_TIMEOUT(sheet->installButton()->text(), QStringLiteral("Installed"), 30000);
        QVERIFY(!sheet->installButton()->isEnabled());
        QVERIFY(!sheet->isInstalling());
        QVERIFY(!sheet->progressRow()->isVisible());
        QVERIFY(sheet->successRow()->isVisible());
        QVERIFY(!sheet->errorBanner()->isVisible());
        // Sheet and hub banner must report the same sentence, so neither may word the result on
        // its own.
        QCOMPARE(sheet->successLabel()->text(), m_view->store()->bannerMessage().value_or(QString()));
        QVERIFY2(sheet->successLabel()->text().startsWith(QStringLiteral("Installed Triage Kit to workspace ")),
                 qPrintable(sheet->successLabel()->text()));
        QVERIFY(catalog()->importButton()->isEnabled());
        QVERIFY(!m_view->progressRow()->isVisible());
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("community-asset-detail-installed")));

        // One history record, in memory and on disk.
        QCOMPARE(m_ledger->installedPackages().size(), 1);
        const CommunityInstalledPackage record = m_ledger->installedPackages().first();
        // The record carries the workspace along with the hash, because "Installed" is judged for
        // that pair and not for the package alone.
        QCOMPARE(record.groupID, m_environment->group());
        QCOMPARE(record.repositorySlug, QStringLiteral("triage-kit"));
        QCOMPARE(record.packageSHA256, CommunityPackageInstaller::sha256(m_package));
        // One of each, matching the single Flow and the single memory that publishedPackage() puts
        // in.
        QCOMPARE(record.flows, 1);
        QCOMPARE(record.knowledgeRecords, 1);
        QVERIFY(QFile::exists(historyPath()));

        // Another stack: the label follows it at once.
        m_environment->setGroup(QStringLiteral("another-stack"));
        // The package counts as installed in the workspace it went to. Switching to another offers
        // it again, and switching back restores "Installed" without a new install.
        QCOMPARE(sheet->installButton()->text(), QStringLiteral("Install to Workspace"));
        QVERIFY(sheet->installButton()->isEnabled());
        m_environment->setGroup(record.groupID);
        QCOMPARE(sheet->installButton()->text(), QStringLiteral("Installed"));

        // A fresh presentation starts without the earlier result.
        sheet->accept();
        // The old sheet has to be gone before the tile is clicked, or the pointer checked next
        // could still be the earlier one.
        QTRY_VERIFY(!m_view->detailSheet());
        clickTile(indexOf(flowID));
        QVERIFY(m_view->detailSheet());
        QVERIFY(!m_view->detailSheet()->successRow()->isVisible());
        QCOMPARE(m_view->detailSheet()->installButton()->text(), QStringLiteral("Installed"));
    }

    void installFailureShowsInTheSheet()
    {
        QVERIFY(open());
        clickTile(indexOf(flowID));
        CommunityAssetDetailView *sheet = m_view->detailSheet();
        QVERIFY(sheet);
        // Set after the catalog has loaded, and on the download path alone, so the sheet opens
        // normally and just the release itself is missing.
        m_service.fail(QStringLiteral("GET"), releasePath(), 404, {{"message", "Object not found"}});
        QTest::mouseClick(sheet->installButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->errorBanner()->isVisible(), wait);
        QVERIFY(!sheet->successRow()->isVisible());
        QVERIFY(!sheet->errorBanner()->shownText().isEmpty());
        // A failure must leave the button ready for another try, with its first label back and
        // nothing written to the history.
        QVERIFY(sheet->installButton()->isEnabled());
        QCOMPARE(sheet->installButton()->text(), QStringLiteral("Install to Workspace"));
        QVERIFY(m_ledger->installedPackages().isEmpty());
    }

    void leavingDuringAnInstallAndComingBack()
    {
        QVERIFY(open());
        clickTile(indexOf(flowID));
        QVERIFY(m_view->detailSheet());
        // Keeps the install in its download while the sheet, the view and its queued deletions all
        // go.
        holdDownload();
        QTest::mouseClick(m_view->detailSheet()->installButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        // Closing the sheet and leaving the section stop nothing.
        m_view->detailSheet()->accept();
        m_view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The running install is known to the ledger, which belongs to the application, so it goes
        // on after the hub that started it has been destroyed.
        QVERIFY(m_ledger->installingPackageHash().has_value());

        QVERIFY(open());
        // A new view on the same ledger learns of the running install at once, without having
        // started it.
        QVERIFY(!catalog()->importButton()->isEnabled());
        QVERIFY(m_view->progressRow()->isVisible());
        QVERIFY(!m_view->progressLabel()->text().isEmpty());
        // Another asset's sheet waits for it.
        clickTile(indexOf(pluralID));
        QVERIFY(m_view->detailSheet());
        // This asset has no storage path either, yet the sheet names the running install: that
        // reason comes before the missing release.
        QVERIFY(!m_view->detailSheet()->installButton()->isEnabled());
        QCOMPARE(m_view->detailSheet()->reasonLabel()->text(),
                 QStringLiteral("Another community package is already installing."));
        m_view->detailSheet()->accept();
        QTRY_VERIFY(!m_view->detailSheet());
        // A sheet of this visit shows no progress of its own, and its button
        // waits; it says that this very package is installing.
        clickTile(indexOf(flowID));
        QVERIFY(m_view->detailSheet());
        QVERIFY(!m_view->detailSheet()->installButton()->isEnabled());
        // The label stays at "Install to Workspace" because this sheet did not start the install;
        // the reason beside it tells the user what is going on.
        QCOMPARE(m_view->detailSheet()->installButton()->text(), QStringLiteral("Install to Workspace"));
        QVERIFY(!m_view->detailSheet()->progressRow()->isVisible());
        QVERIFY(m_view->detailSheet()->reasonLabel()->isVisible());
        QCOMPARE(m_view->detailSheet()->reasonLabel()->text(),
                 QStringLiteral("This community package is already installing."));
        QVERIFY(Screenshots::saveSettled(m_view->detailSheet(), QStringLiteral("community-asset-detail-own-install")));

        m_service.release();
        // The install begun by the earlier visit ends here, and the new hub and the open sheet
        // both have to follow it to the end.
        QTRY_VERIFY_WITH_TIMEOUT(catalog()->importButton()->isEnabled(), 30000);
        QVERIFY(!m_view->progressRow()->isVisible());
        QCOMPARE(m_ledger->installedPackages().size(), 1);
        QCOMPARE(m_view->detailSheet()->installButton()->text(), QStringLiteral("Installed"));
    }

    void importingTheSameFileTwice()
    {
        QVERIFY(open());
        const QString path = m_temp.filePath(QStringLiteral("triage-kit.pack"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_package);
        file.close();
        // The choice stays set for the second click, so both imports read the very same file.
        m_chosenFiles = {path};
        QTest::mouseClick(catalog()->importButton(), Qt::LeftButton);
        // The success text starts with "Imported", where an install from the catalog says
        // "Installed".
        QTRY_VERIFY_WITH_TIMEOUT(m_view->store()->bannerMessage().value_or(QString()).startsWith(QStringLiteral("Imported ")),
                                 30000);
        QCOMPARE(m_view->bannerLabel()->text(), *m_view->store()->bannerMessage());
        QCOMPARE(m_ledger->installedPackages().size(), 1);
        QVERIFY(catalog()->importButton()->isEnabled());

        QTest::mouseClick(catalog()->importButton(), Qt::LeftButton);
        // The second try is refused for its exact content in this workspace. The banner must
        // change from the success text to the refusal, and the history must stay at one record.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->bannerLabel()->text(),
                                  QStringLiteral("Could not import package: This exact .pack file is already installed "
                                                 "in the selected workspace."),
                                  wait);
        QCOMPARE(m_ledger->installedPackages().size(), 1);
    }

    // A package that holds a second archive in its end record's comment, the
    // one a reader taking the last end record would install, chosen from disk
    // as a user would: refused, and nothing of either archive installed.
    void hostileDoubleArchiveFromDisk_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("two archives") << false;
        QTest::newRow("a FIFO named like a package") << true;
    }

    void hostileDoubleArchiveFromDisk()
    {
        QFETCH(bool, fifo);
        QVERIFY(open());
        const QString path = m_temp.filePath(fifo ? QStringLiteral("x.pack") : QStringLiteral("two-archives.pack"));
        // A leftover from an earlier run of this test would make mkfifo() fail, since it does not
        // replace an existing file.
        QFile::remove(path);
        if (fifo) {
            // Opening a FIFO for reading normally blocks until somebody writes to it. Nobody does
            // here, so an importer that simply opened the path would hang the application.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(PackFixtures::archiveInComment(true, false));
        }
        m_chosenFiles = {path};
        QTest::mouseClick(catalog()->importButton(), Qt::LeftButton);
        // The FIFO is turned away by the size and type check, before any content is read. The
        // double archive has a proper size and fails later, at the archive's structure.
        const QString refusal = fifo ? QStringLiteral("The .pack file must be a ZIP archive between 22 bytes and 200 KiB.")
                                     : QStringLiteral("The downloaded .pack archive failed ZIP integrity checks.");
        QTRY_COMPARE_WITH_TIMEOUT(m_view->bannerLabel()->text(), QStringLiteral("Could not import package: ") + refusal,
                                  wait);
        QVERIFY(m_ledger->installedPackages().isEmpty());
        // A refusal must also end the "installing" state, or later imports would stay blocked.
        QCOMPARE(m_view->store()->installingPackageHash(), std::nullopt);
        QVERIFY(catalog()->importButton()->isEnabled());
        QVERIFY(Screenshots::saveSettled(m_view.get(), fifo ? QStringLiteral("community-import-fifo-refused")
                                                            : QStringLiteral("community-import-two-archives-refused")));
        QFile::remove(path);
    }

    // Packages zipped by common writers, chosen from disk as a user would:
    // imported with every record; the one whose entry is marked as a link
    // on a DOS host refused, with nothing installed.
    void importFromCommonWriters_data()
    {
        // Names the writer handed to the script. The text must match what the script expects, so
        // it serves as a key and not just a label.
        QTest::addColumn<QString>("writer"); // empty: the DOS-host link, made here
        QTest::addColumn<QString>("banner");
        // The workspace is the group that init() derives from the name of the test function, so
        // renaming the function changes this text. The 3 and 2 are the records written below.
        const QString imported = QStringLiteral("Imported Writers Kit to workspace hub-importFromCommonWriters: "
                                                "3 Knowledge records, 2 Flows.");
        QTest::newRow("bsdtar") << QStringLiteral("bsdtar -a -cf x.zip") << imported;
        QTest::newRow("7-Zip") << QStringLiteral("7z a -tzip") << imported;
        QTest::newRow("jar-style") << QStringLiteral("jar-style, deflated") << imported;
        QTest::newRow("link mode on a DOS host")
            << QString()
            << QStringLiteral("Could not import package: The package contains a symbolic link or special file, which "
                              "is not allowed.");
    }

    void importFromCommonWriters()
    {
        QFETCH(QString, writer);
        QFETCH(QString, banner);
        // The title given here is what the success banner repeats.
        const QByteArray manifest = PackFixtures::manifest(R"("package": {"slug": "writers-kit", "title": "Writers Kit"})");
        // One record per line: three here and two Flows below, which are the numbers the banner
        // must report.
        const QByteArray knowledge = "{\"id\": \"k1\", \"text\": \"One\"}\n{\"id\": \"k2\", \"text\": \"Two\"}\n"
                                     "{\"id\": \"k3\", \"text\": \"Three\"}\n";
        const QByteArray flows = "{\"flow_id\": \"f1\", \"name\": \"Review\", \"procedure\": \"Read.\"}\n"
                                 "{\"flow_id\": \"f2\", \"name\": \"Triage\", \"procedure\": \"Sort.\"}\n";
        const QString path = m_temp.filePath(QStringLiteral("writers-kit.pack"));
        // Rows share this path, and QFile::copy() refuses to overwrite, so the previous row's
        // package has to go first.
        QFile::remove(path);
        if (writer.isEmpty()) {
            ZipBuilder zip;
            zip.file("manifest.json", manifest);
            zip.file("knowledge/knowledge.jsonl", knowledge, ZipBuilder::Deflated);
            ZipBuilder::Entry &link = zip.file("flows/flows.jsonl", flows);
            // Host 0 means DOS, but the upper 16 bits still hold a Unix mode: octal 0120000 is a
            // symbolic link and 0600 its permissions. A reader that looked at the mode for Unix
            // hosts alone would take the entry for a plain file.
            link.host = 0;
            link.externalAttributes = 0120600u << 16;
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(zip.build());
        } else {
            // Input and output have separate folders, so that the finished archive does not lie
            // among the files to be packed.
            QTemporaryDir sources;
            QTemporaryDir archives;
            QVERIFY(sources.isValid() && archives.isValid());
            QVERIFY(QDir(sources.path()).mkpath(QStringLiteral("knowledge")) && QDir(sources.path()).mkpath(QStringLiteral("flows")));
            // The README is packed along but is neither Knowledge nor a Flow, so an import must
            // accept it without adding to the counts.
            const std::pair<QString, QByteArray> files[] = {{QStringLiteral("manifest.json"), manifest},
                                                            {QStringLiteral("knowledge/knowledge.jsonl"), knowledge},
                                                            {QStringLiteral("flows/flows.jsonl"), flows},
                                                            {QStringLiteral("README.md"), "# Writers Kit\n"}};
            for (const auto &[name, bytes] : files) {
                QFile file(sources.filePath(name));
                // The file closes at the end of each round, so its bytes are on disk before the
                // script reads them.
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            }
            QProcess writing;
            // Needs python3 on the search path. VANTREL_FIXTURES_DIR has to be a string literal
            // set by the build, since it is joined with the file name at compile time.
            writing.start(QStringLiteral("python3"), {QStringLiteral(VANTREL_FIXTURES_DIR "/zip-writers.py"),
                                                      sources.path(), archives.path(), writer});
            // Also false when the script could not be started, so a missing interpreter shows up
            // here.
            QVERIFY(writing.waitForFinished(60000));
            QVERIFY2(writing.exitCode() == 0, writing.readAllStandardError().constData());
            // With no archive made, value(0) is an empty name and the copy on the next line fails,
            // so an empty result cannot slip through.
            const QString made = QDir(archives.path()).entryList({QStringLiteral("*.zip")}, QDir::Files).value(0);
            QVERIFY(QFile::copy(archives.filePath(made), path));
        }
        QVERIFY(open());
        m_chosenFiles = {path};
        QTest::mouseClick(catalog()->importButton(), Qt::LeftButton);
        // Waits for any banner and not for the expected one, so a wrong text is reported at once
        // by the comparison instead of after 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->bannerLabel()->text().isEmpty() && catalog()->importButton()->isEnabled(), 30000);
        qInfo("%s: %s", QTest::currentDataTag(), qPrintable(m_view->bannerLabel()->text()));
        QCOMPARE(m_view->bannerLabel()->text(), banner);
        // The refused link must leave nothing behind, not even the entries before it that were in
        // order.
        QCOMPARE(m_ledger->installedPackages().size(), writer.isEmpty() ? 0 : 1);
        QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-import-") + QString::fromLatin1(QTest::currentDataTag())
                                                           .replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

    // Every Tab stop of the hub shows where the focus is, signed out on the
    // catalog and as a moderator on the review queue.
    void everyTabStopShowsTheFocus_data()
    {
        // Picks what is prepared and which window is walked. The smaller size makes the catalog
        // scroll, so stops outside the visible part are covered as well.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QSize>("size");
        QTest::newRow("catalog") << "catalog" << QSize(1100, 760);
        QTest::newRow("catalog, scrolling") << "catalog" << QSize(640, 420);
        QTest::newRow("review queue") << "queue" << QSize(1100, 760);
        QTest::newRow("account sheet") << "account" << QSize(1100, 760);
    }

    void everyTabStopShowsTheFocus()
    {
        QFETCH(QString, where);
        QFETCH(QSize, size);
        QVERIFY(open());
        m_view->resize(size);
        QWidget *root = m_view.get();
        if (where == u"queue") {
            // Seeded before the queue is opened, so that its first load already finds the card;
            // without one, the buttons on a card would not be part of the walk.
            seedOneUpload();
            signInModerator();
            QTest::mouseClick(m_view->reviewToggle(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(m_view->reviewQueue()->cards().size(), 1, wait);
            QTRY_VERIFY_WITH_TIMEOUT(!m_view->store()->isLoading(), wait);
        } else if (where == u"account") {
            QTest::mouseClick(m_view->signInButton(), Qt::LeftButton);
            // The sheet is a window of its own with its own chain, so the walk has to begin there
            // and not at the hub.
            root = m_view->accountSheet();
            QVERIFY(root);
            QVERIFY(QTest::qWaitForWindowExposed(root));
        }
        QCoreApplication::processEvents();
        const TabChain::Walk walk = TabChain::walk(root, 80);
        // Done before the checks, because a failed check returns from the test at once and would
        // leave the upload for later tests.
        if (where == u"queue")
            m_service.control(QStringLiteral("/__control/reset_uploads"));
        // A walk that found almost nothing would also report no faults, so a minimum number of
        // stops is required.
        QVERIFY2(walk.stops.size() > 3, qPrintable(walk.stops.join(u", ")));
        QVERIFY2(walk.faults.isEmpty(), qPrintable(walk.faults.join(u", ") + QStringLiteral("; chain: ")
                                                   + walk.stops.join(u", ")));
    }

    void signedInHeaderAndReviewQueue()
    {
        QVERIFY(open());
        signInModerator();
        // The name comes with the profile, which may arrive after the sign-in has ended; until
        // then the button cannot show it.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->store()->profile().has_value(), wait);
        QVERIFY(m_view->accountButton()->isVisible());
        QVERIFY(!m_view->signInButton()->isVisible());
        QVERIFY(!m_view->createAccountButton()->isVisible());
        // A name with "&" reads as written.
        QCOMPARE(m_view->accountButton()->text(), QStringLiteral("@night&&owl"));
        // Qt takes a single "&" in button and menu texts as the mark of a shortcut letter and
        // hides it. Doubled, it appears once, so the user reads "@night&owl".
        QCOMPARE(menuTexts(), (QStringList{"@night&&owl", moderatorEmail, "---", "Sign out"}));
        QVERIFY(m_view->reviewToggle()->isVisible());
        QCOMPARE(m_view->reviewToggle()->text(), QStringLiteral("Review queue"));

        // Turning the queue on probes again; turning it off does not.
        m_service.clearRequests();
        // The log was emptied just before, so the count below includes this click and not the
        // probe that came with the sign-in.
        QTest::mouseClick(m_view->reviewToggle(), Qt::LeftButton);
        QVERIFY(m_view->showingReviewQueue());
        QCOMPARE(m_view->header()->title(), QStringLiteral("Community review queue"));
        QCOMPARE(m_view->reviewToggle()->text(), QStringLiteral("Browse assets"));
        QVERIFY(m_view->reviewQueue()->isVisible());
        QVERIFY(!catalog()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(moderationProbes(), 1, wait);
        QTest::mouseClick(m_view->reviewToggle(), Qt::LeftButton);
        QVERIFY(!m_view->showingReviewQueue());
        QCOMPARE(m_view->header()->title(), QStringLiteral("Community"));
        QVERIFY(catalog()->isVisible());
        // There is no event to wait for when nothing should happen, so a short fixed pause gives a
        // wrong second probe time to arrive.
        QTest::qWait(100);
        QCOMPARE(moderationProbes(), 1);

        // Signed in, the upload button opens the upload sheet and leaves the banner.
        m_view->store()->setBannerMessage(QStringLiteral("kept"));
        QTest::mouseClick(catalog()->uploadButton(), Qt::LeftButton);
        QVERIFY(m_view->uploadSheet());
        QVERIFY(!m_view->accountSheet());
        // Signed out, the same button replaces the banner with a hint to sign in; here it has no
        // reason to touch it.
        QCOMPARE(m_view->bannerLabel()->text(), QStringLiteral("kept"));
        m_view->uploadSheet()->reject();
        QTRY_VERIFY(!m_view->uploadSheet());

        // "Sign out" from the menu.
        m_view->accountMenu()->actions().last()->trigger();
        // The action triggered above is the last of the menu, which the comparison of the menu
        // texts showed to be "Sign out".
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->store()->user(), wait);
        QVERIFY(m_view->signInButton()->isVisible());
        QVERIFY(!m_view->reviewToggle()->isVisible());
    }

    void signedInWithoutProfile()
    {
        QVERIFY(open());
        // Set before signing in, so the first request for the profile already meets it. The
        // sign-in itself must still succeed.
        m_service.fail(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_profiles"), 503, {{"message", "later"}});
        signInModerator();
        QVERIFY(!m_view->store()->profile());
        // Without a profile the button falls back to a general word, and the menu drops the name,
        // the address and the separator together.
        QCOMPARE(m_view->accountButton()->text(), QStringLiteral("Account"));
        QCOMPARE(menuTexts(), QStringList{"Sign out"});
    }

    void loadingNoticeAndRefresh()
    {
        // The first load, held: the loading notice, "Syncing catalog"; refresh stays
        // available, so that a slow load never holds the user back.
        m_service.hold(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts"));
        // open() would wait for the assets that are being held back here, so the view is made by
        // hand.
        m_view = std::make_unique<CommunityView>(services(), m_environment.get());
        m_view->resize(1100, 760);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // From here on the catalog request is known to be waiting at the service, so the checks
        // below cannot race with its answer.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        QCOMPARE(catalog()->content(), CommunityCatalogContent::loading);
        QVERIFY(catalog()->loadingNotice()->isVisible());
        QVERIFY(m_view->refreshButton()->isEnabled());
        QVERIFY(m_view->syncingRow()->isVisible());
        // No number is known yet, so the count is hidden, as it is after a failed first load.
        QVERIFY(!m_view->countLabel()->isVisible());
        QVERIFY(catalog()->uploadButton()->isEnabled());
        // Nothing has answered yet: no "Connected".
        QCOMPARE(m_view->statusLabel()->text(), CommunityView::connectingText);
        QCOMPARE(m_view->statusColor(), AppTheme::systemGray());
        QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-hub-first-load")));
        m_service.release();
        QTRY_COMPARE_WITH_TIMEOUT(grid()->assets().size(), 3, wait);
        QVERIFY(m_view->refreshButton()->isEnabled());
        QCOMPARE(m_view->statusLabel()->text(), CommunityView::connectedText);
        QCOMPARE(m_view->statusColor(), AppTheme::systemGreen());

        // A reload keeps the grid.
        m_service.hold(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts"));
        QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        // The loading notice is for a hub with nothing to show; a reload must not take the cards
        // away while it waits.
        QCOMPARE(catalog()->content(), CommunityCatalogContent::grid);
        QVERIFY(m_view->syncingRow()->isVisible());
        QVERIFY(m_view->refreshButton()->isEnabled());
        // The service has answered before: still connected while it syncs.
        QCOMPARE(m_view->statusLabel()->text(), CommunityView::connectedText);
        m_service.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->syncingRow()->isVisible(), wait);
    }

    // The hub starts by looking up the saved session's user; the user signs
    // in (or out) before that answers, or between its answer and the sign-in's.
    // In every order the catalog is loaded once the look-up is over: the
    // loading notice never stays with nothing loading.
    void catalogLoadsWhateverTheOrderOfSignInAndSessionLookUp_data()
    {
        // The first two columns set the order of events, the third the state that must be reached.
        // The look-up and the account action can each finish first, and a sign-in may be refused
        // in either order.
        QTest::addColumn<QString>("action");    // "sign in", "wrong password", "sign out"
        QTest::addColumn<bool>("lookUpFirst");  // the look-up answers while the sign-in still waits
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("sign-in answers first") << "sign in" << false << true;
        QTest::newRow("look-up answers first") << "sign in" << true << true;
        QTest::newRow("sign-in refused") << "wrong password" << false << false;
        QTest::newRow("sign-in refused after the look-up") << "wrong password" << true << false;
        // Signing out while the look-up waits: its late answer must not sign the user in again.
        QTest::newRow("sign-out") << "sign out" << false << false;
    }

    void catalogLoadsWhateverTheOrderOfSignInAndSessionLookUp()
    {
        QFETCH(QString, action);
        QFETCH(bool, lookUpFirst);
        QFETCH(bool, signedIn);
        const QString lookUp = QStringLiteral("/auth/v1/user");
        const QString token = QStringLiteral("/auth/v1/token");
        // Issued by the service itself, so the look-up of the saved session would succeed if
        // nothing else happened. It has to be in place before the hub is made, because the store
        // restores it at start.
        const QJsonObject tokens = m_service.issueSession(moderatorID);
        m_savedSession = CommunityAuthSession{tokens.value(QStringLiteral("access_token")).toString(),
                                              tokens.value(QStringLiteral("refresh_token")).toString()};
        // The log runs on across tests, so the number so far is kept and the end of the test
        // expects exactly one more.
        const int catalogLoads = m_service.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")).size();
        // Held before the view exists, because the look-up is sent as the hub starts.
        m_service.hold(QStringLiteral("GET"), lookUp);
        if (lookUpFirst)
            m_service.hold(QStringLiteral("POST"), token);
        m_view = std::make_unique<CommunityView>(services(), m_environment.get());
        m_view->resize(1100, 760);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(lookUp), 1, wait);
        QCOMPARE(catalog()->content(), CommunityCatalogContent::loading);

        CommunityStore *store = m_view->store();
        const QString password = action == u"wrong password" ? QStringLiteral("not-the-password") : QStringLiteral("pw");
        // Started and not settled, because in half of this test the action has to stay pending
        // while the look-up is answered.
        const auto account = action == u"sign out"
                                 ? AsyncTest::start(store->signOut())
                                 : AsyncTest::start(store->signIn(moderatorEmail, password, std::nullopt));
        if (lookUpFirst) {
            // The sign-in waits at the service; the look-up answers now.
            QTRY_COMPARE_WITH_TIMEOUT(m_service.held(token), 1, wait);
            m_service.release(lookUp);
            // The catalog must not wait for the sign-in: it appears as soon as the look-up is
            // over, while the account action is still unanswered, as the next line confirms.
            QTRY_COMPARE_WITH_TIMEOUT(grid()->assets().size(), 3, wait);
            QVERIFY(!account->finished);
            m_service.release(token);
            QTRY_VERIFY_WITH_TIMEOUT(account->finished, wait);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(account->finished, wait);
            // The look-up is still waiting although the action has ended, which proves that this
            // row really ran in the intended order.
            QCOMPARE(m_service.held(lookUp), 1);
            m_service.release(lookUp);
        }
        // A refused password must fail and the other actions must not, whichever request was
        // answered first.
        QCOMPARE(account->failed(), action == u"wrong password");

        QTRY_VERIFY_WITH_TIMEOUT(m_view->store()->hasLoadedCatalog() && !m_view->store()->isLoading(), wait);
        QCOMPARE(grid()->assets().size(), 3);
        QCOMPARE(catalog()->content(), CommunityCatalogContent::grid);
        QVERIFY(!catalog()->loadingNotice()->isVisible());
        QCOMPARE(m_view->statusLabel()->text(), CommunityView::connectedText);
        QCOMPARE(m_view->countLabel()->text(), QStringLiteral("3 published assets"));
        // A refused sign-in ends signed out even though the saved session was valid.
        QCOMPARE(m_view->store()->user().has_value(), signedIn);
        QCOMPARE(m_view->signInButton()->isVisible(), !signedIn);
        // One load: the account action starts none of its own.
        QCOMPARE(m_service.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")).size(),
                 catalogLoads + 1);
    }

    // Ten thousand assets: only the tiles on screen get a face, the last one
    // is reachable and opens itself.
    void lazyGrid()
    {
        // The grid is used alone, without a hub or a service, so the number of faces depends on
        // nothing but its own size and position.
        QList<CommunityAsset> assets;
        for (int i = 0; i < 10000; ++i) {
            CommunityAsset asset;
            asset.id = QStringLiteral("a%1").arg(i);
            asset.title = QStringLiteral("Asset %1").arg(i);
            asset.artifactType = QStringLiteral("flow");
            assets.append(asset);
        }
        CommunityAssetGrid grid;
        grid.resize(900, 600);
        grid.setAssets(assets);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Faces are made when tiles are painted, so there are none until the first paint has
        // happened.
        QTRY_VERIFY(grid.facesMade() > 0);
        const auto [first, last] = grid.visibleRange();
        QCOMPARE(first, 0);
        // Both ends of the range are included, hence the + 1: a range from 0 to 8 stands for 9
        // tiles.
        QVERIFY(grid.facesMade() <= last - first + 1);
        // A fixed limit next to the one above, because a range that wrongly covered all 10,000
        // assets would satisfy the first check.
        QVERIFY(grid.facesMade() < 20);

        QSignalSpy activated(&grid, &CommunityAssetGrid::assetActivated);
        grid.scrollToIndex(9999);
        // Taken after scrolling, since tile rectangles are given in viewport coordinates and move
        // with the content.
        const QRect rect = grid.tileRect(9999);
        QVERIFY(grid.viewport()->rect().contains(rect.center()));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().value<CommunityAsset>().id, QStringLiteral("a9999"));
        // Jumping to the end adds about another screenful; painting everything passed on the way
        // would go far beyond this.
        QVERIFY(grid.facesMade() < 40);
        // The gap between two tiles belongs to neither.
        const QRect left = grid.tileRect(9998);
        QCOMPARE(grid.indexAt(QPoint(left.right() + 7, left.center().y())), -1);
    }

    // To a screen reader the grid is a list of one item per asset, named by
    // its title; the keyboard's moves are told as the item they reach.
    void gridReadsAsAList()
    {
        // Seven assets in three columns make two full rows and one tile in a third, enough for a
        // move to the right and one down.
        QList<CommunityAsset> assets;
        for (int i = 0; i < 7; ++i) {
            CommunityAsset asset;
            asset.id = QStringLiteral("a%1").arg(i);
            asset.title = QStringLiteral("Asset %1").arg(i);
            asset.artifactType = QStringLiteral("flow");
            asset.description = QStringLiteral("Finds city %1").arg(i);
            asset.tags = QStringList{QStringLiteral("maps")};
            asset.license = QStringLiteral("MIT");
            asset.latestVersion = QStringLiteral("1.2");
            assets.append(asset);
        }
        CommunityAssetGrid grid;
        grid.resize(900, 600); // three columns
        grid.setAssets(assets);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // The keyboard test below depends on this number, because Down moves by one row and so by
        // this many tiles.
        QCOMPARE(grid.columns().count, 3);

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&grid);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Community assets"));
        QCOMPARE(list->childCount(), 7);
        for (int i = 0; i < 7; ++i) {
            QAccessibleInterface *tile = list->child(i);
            QVERIFY(tile);
            QCOMPARE(tile->role(), QAccessible::ListItem);
            QCOMPARE(tile->text(QAccessible::Name), QStringLiteral("Asset %1").arg(i));
            // Each item has to lead back to the grid, and by the same index, or a reader could not
            // tell its place in the list.
            QCOMPARE(tile->parent()->object(), &grid);
            QCOMPARE(list->indexOfChild(tile), i);
            QVERIFY(tile->state().selectable);
            QVERIFY(tile->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            // Accessibility works in screen coordinates while tileRect() is relative to the
            // viewport, so the corner is mapped and the size kept.
            QCOMPARE(tile->rect(), QRect(grid.viewport()->mapToGlobal(grid.tileRect(i).topLeft()), grid.tileRect(i).size()));
            // Pointers are compared, so the grid has to return the same interface object each time
            // it is asked for a tile.
            QCOMPARE(list->childAt(tile->rect().center().x(), tile->rect().center().y()), tile);
        }
        QCOMPARE(list->child(2)->text(QAccessible::Description),
                 QStringLiteral("FLOW, Finds city 2, Community contributor, maps, v1.2, MIT"));

        // The keyboard in the grid: the tile it is on is the focused and selected one.
        AccessibilityEvents events(&grid);
        // The window has to be active, or setFocus() would not give the grid the keyboard.
        grid.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&grid));
        // Activating the window may already have given the grid the focus; dropping it first gives
        // the checks a known start.
        grid.clearFocus();
        QVERIFY(!list->child(0)->state().selected); // without the keyboard no tile is marked
        grid.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid.hasFocus());
        QCOMPARE(grid.currentIndex(), 0);
        // After the list's own focus event: the tile's.
        QTRY_VERIFY(!events.of(QAccessible::Focus).isEmpty()
                    && events.of(QAccessible::Focus).last().name == QStringLiteral("Asset 0"));
        QVERIFY(events.namesOf(QAccessible::Focus).contains(QStringLiteral("Community assets")));
        QVERIFY(list->child(0)->state().focused);
        QVERIFY(list->child(0)->state().selected);
        QCOMPARE(list->focusChild(), list->child(0));
        // Only one thing may claim the focus: once a tile has it, the list itself no longer
        // reports it, although the widget still holds the keyboard.
        QVERIFY(!list->state().focused);

        // Forgets the events from gaining the focus, so the lists below contain the two key
        // presses and nothing else.
        events.clear();
        QTest::keyClick(&grid, Qt::Key_Right);
        QTest::keyClick(&grid, Qt::Key_Down);
        // Right goes from 0 to 1, and Down adds a row of three columns: 1 + 3 = 4.
        QCOMPARE(grid.currentIndex(), 4);
        QCOMPARE(events.namesOf(QAccessible::Focus), QStringList({QStringLiteral("Asset 1"), QStringLiteral("Asset 4")}));
        // The event comes from the grid and carries the index of the item, which is how a reader
        // finds out which tile is meant.
        QCOMPARE(events.of(QAccessible::Focus).last().index, 4);
        QCOMPARE(events.namesOf(QAccessible::Selection), QStringList({QStringLiteral("Asset 1"), QStringLiteral("Asset 4")}));
        QVERIFY(list->child(4)->state().focused);
        QVERIFY(!list->child(0)->state().focused);
        QVERIFY(!list->child(0)->state().selected);

        // A reader's press opens the asset, as a click does.
        QSignalSpy activated(&grid, &CommunityAssetGrid::assetActivated);
        // Tile 6 is not the current one, so this also shows that a press acts on the item it was
        // sent to and not on the one with the keyboard.
        list->child(6)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().value<CommunityAsset>().id, QStringLiteral("a6"));

        // Fewer assets: as many items.
        grid.setAssets(assets.mid(0, 2));
        // Asked through the interface obtained at the start, so it must follow the grid's present
        // contents and not keep the earlier count.
        QCOMPARE(list->childCount(), 2);
        QVERIFY(!events.of(QAccessible::ObjectReorder).isEmpty());
    }

    void importWithoutBackend()
    {
        QVERIFY(open());
        m_environment->setClient(std::nullopt);
        // With the button disabled, an import can still arrive from a dialog that was open when
        // the backend went away; the importer has to refuse that itself.
        QVERIFY(!catalog()->importButton()->isEnabled());
        const QString path = m_temp.filePath(QStringLiteral("offline.pack"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_package);
        file.close();
        m_chosenFiles = {path};
        // The chooser's own hand-over, as a chooser opened earlier would make it.
        m_view->requestImport();
        // The file is a proper package, so the missing backend is the one thing left to refuse.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->bannerLabel()->text(),
                                  QStringLiteral("Could not import package: The local Vantrel Studio backend is not "
                                                 "ready. Wait for Workspace to finish starting, then import again."),
                                  wait);
    }
};

// Widgets need a full QApplication, unlike the verification tests, which run without a GUI.
QTEST_MAIN(CommunityViewTest)
#include "tst_CommunityView.moc"
