// The Community catalog at scale: one keystroke of the search over 10,000
// loaded assets (filter, counts and the grid's first screenful painted), and
// one page of scrolling through the 10,000-asset grid, painted as a frame on
// screen would be. The references are plain Qt views doing the same amount of
// showing: a QListView over a QSortFilterProxyModel of the 10,000 titles, and
// the same QListView scrolled by a page. Then the detail sheet of an asset
// whose catalog row lists 10,000 files, opened and painted, beside the same
// sheet listing 200.

#include "community/CommunityAssetDetailView.h"
#include "community/CommunityAssetGrid.h"
#include "community/CommunityCatalogFilter.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityStore.h"
#include "support/BenchSupport.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include <cmath>
#include <limits>

namespace {

// The catalog size behind both the search and the scrolling figures, and the divisor for the faces
// made per asset. The row labels spell out 10,000 as text, so a new value here needs new labels
// too.
constexpr int count = 10000;
// Each figure keeps its fastest round, which drops rounds disturbed by other work on the machine.
// The search runs 10 rounds and the scrolling three times as many.
constexpr int rounds = 10;

// Every field is worked out from the index, so repeated calls give equal catalogs and runs can be
// compared. Asset 12, for example, is of type knowledge (12 % 6 = 0), under Apache-2.0 (12 % 3 =
// 0), tagged tag12 and topic5, at version 1.2.0, with a package of 1204 bytes.
QList<CommunityAsset> catalog()
{
    static const char *types[] = {"knowledge", "Flow", "block", "script", "play", "dataset"};
    QList<CommunityAsset> assets;
    for (int i = 0; i < count; ++i) {
        CommunityAsset asset;
        asset.id = QStringLiteral("asset-%1").arg(i);
        asset.title = QStringLiteral("Community asset %1 for step %2").arg(i).arg(i % 97);
        asset.description = QStringLiteral("What asset %1 is for, in a sentence or two that may wrap onto a second "
                                           "line of the card.")
                                .arg(i);
        asset.artifactType = QString::fromLatin1(types[i % 6]);
        asset.ownerId = QStringLiteral("uploader-%1").arg(i % 50);
        asset.license = i % 3 ? QStringLiteral("MIT") : QStringLiteral("Apache-2.0");
        asset.tags = QStringList{QStringLiteral("tag%1").arg(i % 13), QStringLiteral("topic%1").arg(i % 7)};
        asset.latestVersion = QStringLiteral("1.%1.0").arg(i % 10);
        asset.repository.id = QStringLiteral("repo-%1").arg(i);
        asset.repository.slug = QStringLiteral("slug-%1").arg(i);
        asset.repository.title = QStringLiteral("Release %1").arg(i);
        asset.repository.packageSizeBytes = 1000 + i * 17;
        assets.append(asset);
    }
    return assets;
}

// Paints one frame without running the event loop. The posted layout requests are delivered first,
// so that the paint sees settled geometry; other posted events stay in the queue. Both the widgets
// under test and the reference views go through here, so they pay for the same steps.
void frame(QWidget &window, QPixmap &target)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.render(&target);
}

// What the hub does on a keystroke: filter, count the tabs, show the result.
void keystroke()
{
    // Built once, outside the timed calls, so that making the assets never counts towards a
    // keystroke.
    const QList<CommunityAsset> assets = catalog();
    CommunityCatalogSection section;
    section.resize(1100, 700);
    section.show();
    QPixmap target(section.size());
    // The filtering happens inside this lambda, so a timed call covers the whole path from the
    // search text to the painted pixels.
    const auto show = [&](const QString &search) {
        CommunityCatalogSection::Shown shown;
        shown.assets = assets;
        shown.filtered = CommunityCatalogFilter::filteredAssets(assets, CommunityTab::all, search);
        shown.search = search;
        section.display(shown);
        frame(section, target);
    };

    QStringList titles;
    // The proxy searches one string per row, so title and description are joined for it to match
    // against both.
    for (const CommunityAsset &asset : assets)
        titles.append(asset.title + QLatin1Char(' ') + asset.description.value_or(QString()));
    QStringListModel source(titles);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView list;
    list.setModel(&proxy);
    list.resize(section.size());
    list.show();
    QPixmap listTarget(list.size());

    // Infinity lets the first round win the std::min whatever it takes.
    double ours = std::numeric_limits<double>::infinity();
    double reference = ours;
    for (int round = 0; round < rounds; ++round) {
        // Untimed: it puts the shorter search back, so that each timed call is the step from "step
        // 1" to "step 12". Without it, every round after the first would show the search already
        // on screen. In the reference list the step narrows 1,134 rows (steps 1 and 10 to 19) to
        // 103 (step 12 alone).
        show(QStringLiteral("step 1"));
        ours = std::min(ours, Bench::timeOnce([&] { show(QStringLiteral("step 12")); }));
        // The same untimed step back for the reference, painted too, so that its leftover layout
        // work does not fall into the timed call.
        proxy.setFilterFixedString(QStringLiteral("step 1"));
        frame(list, listTarget);
        reference = std::min(reference, Bench::timeOnce([&] {
            proxy.setFilterFixedString(QStringLiteral("step 12"));
            frame(list, listTarget);
        }));
    }
    Bench::row(QStringLiteral("Community catalog"),
               Bench::withGoal(QStringLiteral("one search keystroke over 10,000 assets, shown"), ours, 50),
               Bench::milliseconds(ours),
               Bench::milliseconds(reference) + QStringLiteral(" (QListView over QSortFilterProxyModel)"),
               ours / reference, NAN);
}

// Times a jump of the scroll bar together with the paint that follows it, for the grid and for a
// plain list of the same size. The grid's count of faces made is reported afterwards.
void scrolling()
{
    const QList<CommunityAsset> assets = catalog();
    CommunityAssetGrid grid;
    grid.resize(1064, 560);
    grid.setAssets(assets);
    grid.show();
    QPixmap target(grid.size());
    // Shows the first screenful before the timing starts, so that the initial layout is not
    // charged to a scroll.
    frame(grid, target);

    QStringList titles;
    for (const CommunityAsset &asset : assets)
        titles.append(asset.title);
    QStringListModel model(titles);
    QListView list;
    list.setModel(&model);
    list.resize(grid.size());
    list.show();
    QPixmap listTarget(list.size());
    frame(list, listTarget);

    QScrollBar *ours = grid.verticalScrollBar();
    QScrollBar *theirs = list.verticalScrollBar();
    double oursTime = std::numeric_limits<double>::infinity();
    double referenceTime = oursTime;
    // The 30 rounds take the fraction from 0.20 to 0.78 in steps of 0.02, so no round returns to a
    // position already shown and both ends of the range are left out.
    for (int round = 0; round < rounds * 3; ++round) {
        // A page further each time, through the middle of the catalog.
        const double fraction = 0.2 + 0.02 * round;
        oursTime = std::min(oursTime, Bench::timeOnce([&] {
            // The maximum is read again each round, so the target follows the range if a layout
            // changes it.
            ours->setValue(int(ours->maximum() * fraction));
            frame(grid, target);
        }));
        referenceTime = std::min(referenceTime, Bench::timeOnce([&] {
            theirs->setValue(int(theirs->maximum() * fraction));
            frame(list, listTarget);
        }));
    }
    Bench::row(QStringLiteral("Community catalog"),
               Bench::withGoal(QStringLiteral("one page of scrolling through 10,000 cards"), oursTime, 16),
               Bench::milliseconds(oursTime), Bench::milliseconds(referenceTime) + QStringLiteral(" (QListView of 10,000 names)"),
               oursTime / referenceTime, NAN);
    // Read after all the rounds, so it also includes the faces made for the first frame. A ratio
    // of 1 would mean as many faces as there are assets.
    Bench::row(QStringLiteral("Community catalog"), QStringLiteral("card faces made while scrolling 10,000 assets"),
               QString::number(grid.facesMade()), QString::number(count), double(grid.facesMade()) / count, NAN);
}

// Takes the first catalog asset and gives it a file list of the wanted length. Two results differ
// only in that list, so the sheets built from them differ in nothing else.
CommunityAsset listingFiles(int files)
{
    CommunityAsset asset = catalog().constFirst();
    QList<CommunityFileSummary> summaries;
    for (int i = 0; i < files; ++i)
        summaries.append({QStringLiteral("knowledge/part-%1/knowledge.jsonl").arg(i), 1000 + i, std::nullopt, i % 100});
    asset.metadata = CommunityAssetMetadata{summaries, std::nullopt};
    // 64 characters, the length of a SHA-256 digest written in hexadecimal.
    asset.sha256 = QString(64, QLatin1Char('a'));
    return asset;
}

void detailSheet()
{
    // One store shared by every sheet opened below. Its address is on the loopback interface, and
    // this program starts no server there.
    auto store = std::make_shared<CommunityStore>(
        nullptr, CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                               QStringLiteral("https://vantrel.studio/")});
    const CommunityAsset many = listingFiles(10000);
    const CommunityAsset page = listingFiles(200);
    // The sheet lives on the stack, so a timed call covers its construction, showing, painting and
    // destruction. The pixmap is made after show() to take the size the sheet has by then.
    const auto open = [&](const CommunityAsset &asset) {
        CommunityAssetDetailView sheet(store, asset, nullptr);
        sheet.show();
        QPixmap target(sheet.size());
        frame(sheet, target);
    };
    // The two assets are prepared beforehand, so only the sheets are timed. The ratio sets 10,000
    // files against 200, fifty times as many.
    const auto [ours, reference] = Bench::fastestSideBySide(5, [&] { open(many); }, [&] { open(page); });
    Bench::row(QStringLiteral("Community catalog"),
               Bench::withGoal(QStringLiteral("detail sheet of a release listing 10,000 files, opened"), ours, 250),
               Bench::milliseconds(ours), Bench::milliseconds(reference) + QStringLiteral(" (the sheet listing 200 files)"),
               ours / reference, 1.5);
}

} // namespace

// The application object has to exist before any widget or pixmap. The C locale keeps default
// number formatting the same on every machine, and fonts and theme are set before the first widget
// so that all of them are measured alike.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale::c());
    AppFont::registerFonts();
    AppTheme::applyToApplication();
    keystroke();
    scrolling();
    detailSheet();
    return 0;
}
