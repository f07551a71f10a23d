// The hub's rules without a window: the catalog filter and tab counts, the
// choice of the catalog area, the card's and the detail sheet's fallbacks,
// kind colours and symbols, the checksum shown, the byte counts, the detail
// sheet's install button and the full stop that ends a failure sentence.

#include "community/CommunityAssetFaces.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityByteCount.h"
#include "community/CommunityCatalogFilter.h"
#include "community/CommunityErrors.h"

#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sets just the id, title, type and the three repository texts. Owner, description, licence, tags,
// versions, sizes and hashes stay unset, so the fallback tests can start from this asset and add
// one value at a time. The id also goes into the repository title, which is searched: "x" gives
// "Release x".
CommunityAsset asset(const QString &id, const QString &type, const QString &title = QStringLiteral("Title"))
{
    CommunityAsset a;
    a.id = id;
    a.title = title;
    a.artifactType = type;
    a.repository.id = QStringLiteral("repo-") + id;
    a.repository.slug = QStringLiteral("slug-") + id;
    a.repository.title = QStringLiteral("Release ") + id;
    return a;
}

// Keeps the order of the assets, so comparing two id lists checks the order as well as the
// members.
QStringList ids(const QList<CommunityAsset> &assets)
{
    QStringList list;
    for (const CommunityAsset &a : assets)
        list.append(a.id);
    return list;
}

// One asset per way of being found, and a few of each type.
QList<CommunityAsset> catalog()
{
    // The capital F checks that types are matched without regard to case. Title and description
    // meet in the searched text as "morning triage sorts the inbox", which is what lets the phrase
    // "triage sorts" find this asset.
    CommunityAsset flow = asset(QStringLiteral("flow-cap"), QStringLiteral("Flow"), QStringLiteral("Morning Triage"));
    flow.description = QStringLiteral("sorts the inbox");
    // "flows" equals no tab's type, so this asset appears under All only. It guards against
    // matching a type by its beginning.
    CommunityAsset flows = asset(QStringLiteral("flows-plural"), QStringLiteral("flows"), QStringLiteral("Plural"));
    // From here to the tagged asset, each search word sits in one field of one asset: "zebra" in
    // an owner id, "quasar" in a repository title, "apache" in a licence, "nebula" in a tag. A row
    // that finds its asset therefore proves that this field is searched. Keep the words unique
    // when adding assets.
    CommunityAsset owner = asset(QStringLiteral("owner"), QStringLiteral("knowledge"));
    owner.ownerId = QStringLiteral("uploader-zebra");
    CommunityAsset repo = asset(QStringLiteral("repo"), QStringLiteral("block"));
    repo.repository.title = QStringLiteral("Quasar Release");
    CommunityAsset licence = asset(QStringLiteral("licence"), QStringLiteral("script"));
    licence.license = QStringLiteral("Apache-2.0");
    CommunityAsset tagged = asset(QStringLiteral("tagged"), QStringLiteral("play"));
    // The word searched for is the middle tag and has a capital, so neither a look at the first or
    // last tag alone nor a case-sensitive search would find it.
    tagged.tags = QStringList{QStringLiteral("alpha"), QStringLiteral("Nebula"), QStringLiteral("omega")};
    // "dataset" is a type without a tab of its own. The asset counts under All, and its type text
    // can still be searched.
    CommunityAsset upper = asset(QStringLiteral("upper"), QStringLiteral("dataset"), QStringLiteral("LOUD TITLE"));
    CommunityAsset script = asset(QStringLiteral("script-cap"), QStringLiteral("Script"));
    return {flow, flows, owner, repo, licence, tagged, upper, script};
}

} // namespace

// Makes the struct known to Qt's meta-type system, through which test columns store their values
// and QFETCH reads them back. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(CommunityInstallButtonInputs)

class CommunityHubRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test. Code that formats numbers with a default QLocale
    // then writes "1.2" with a point, whatever the machine's own region settings are.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Qt Test calls this once, then runs filter() once per row. The tab travels as an int and is
    // cast back there. A plain string literal streamed into a row is stored as a QString, which is
    // why "" fits the QString column.
    void filter_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // Taken from the catalog itself, so the rows that expect every asset stay right when one
        // is added. The counts in tabCounts_data() do not follow by themselves.
        const QStringList everything = ids(catalog());
        QTest::newRow("all, empty search: every asset in order") << int(CommunityTab::all) << "" << everything;
        // The whole type is compared after case is ignored: "Flow" passes, "flows" does not.
        QTest::newRow("Flows keeps Flow, not flows") << int(CommunityTab::flow) << "" << QStringList{"flow-cap"};
        // Both spellings pass, and the result keeps catalog order: "licence" comes before
        // "script-cap".
        QTest::newRow("Scripts keeps Script") << int(CommunityTab::script) << "" << QStringList{"licence", "script-cap"};
        QTest::newRow("Plays keeps play only") << int(CommunityTab::play) << "" << QStringList{"tagged"};
        QTest::newRow("Knowledge") << int(CommunityTab::knowledge) << "" << QStringList{"owner"};
        QTest::newRow("capital search finds small text") << int(CommunityTab::all) << "MORNING" << QStringList{"flow-cap"};
        QTest::newRow("small search finds capital text") << int(CommunityTab::all) << "loud" << QStringList{"upper"};
        // The seven searched parts are joined with spaces, so each asset's text holds at least six
        // of them and a one-space search is found everywhere.
        QTest::newRow("a single space matches all") << int(CommunityTab::all) << " " << everything;
        QTest::newRow("a phrase spanning title and description")
            << int(CommunityTab::all) << "triage sorts" << QStringList{"flow-cap"};
        QTest::newRow("owner id") << int(CommunityTab::all) << "zebra" << QStringList{"owner"};
        QTest::newRow("repository title") << int(CommunityTab::all) << "quasar" << QStringList{"repo"};
        QTest::newRow("licence") << int(CommunityTab::all) << "apache" << QStringList{"licence"};
        QTest::newRow("one tag") << int(CommunityTab::all) << "nebula" << QStringList{"tagged"};
        QTest::newRow("type text") << int(CommunityTab::all) << "dataset" << QStringList{"upper"};
        // The owner's text reads "… uploader-zebra release owner …": there is a space after
        // "zebra" but a hyphen before it, so " zebra " is not found. Trimming the search would
        // find the asset and fail this row.
        QTest::newRow("search is not trimmed") << int(CommunityTab::all) << " zebra " << QStringList{};
        // "plural" occurs in the asset typed "flows", which the Flows tab has already left out.
        // Both conditions must hold for the same asset.
        QTest::newRow("tab and search together") << int(CommunityTab::flow) << "plural" << QStringList{};
        QTest::newRow("nonsense") << int(CommunityTab::all) << "qqxxzz" << QStringList{};
    }

    void filter()
    {
        QFETCH(int, tab);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(CommunityCatalogFilter::filteredAssets(catalog(), CommunityTab(tab), search)), expected);
    }

    void searchedTextJoinsSevenParts()
    {
        CommunityAsset a = asset(QStringLiteral("x"), QStringLiteral("Flow"), QStringLiteral("T"));
        // Unset parts still take their place in the join. Between "t" and "release x" lie the
        // empty description and owner, giving three spaces; the empty licence and tags leave two
        // at the end.
        QCOMPARE(CommunityCatalogFilter::searchedText(a), QStringLiteral("t   release x flow  "));
        a.description = QStringLiteral("D");
        a.ownerId = QStringLiteral("O");
        a.license = QStringLiteral("L");
        a.tags = QStringList{QStringLiteral("a"), QStringLiteral("B")};
        // Fixes the order: title, description, owner, repository title, type, licence, tags. The
        // tags are joined with spaces into the seventh part. The slug "slug-x" is absent, and the
        // id shows up only through the repository title.
        QCOMPARE(CommunityCatalogFilter::searchedText(a), QStringLiteral("t d o release x flow l a b"));
    }

    // The five typed tabs add up to six, while All gives eight. The difference is the assets typed
    // "flows" and "dataset", which no typed tab claims.
    void tabCounts_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("count");
        QTest::newRow("all counts unknown types too") << int(CommunityTab::all) << 8;
        QTest::newRow("knowledge") << int(CommunityTab::knowledge) << 1;
        QTest::newRow("flows: Flow only") << int(CommunityTab::flow) << 1;
        QTest::newRow("blocks") << int(CommunityTab::block) << 1;
        QTest::newRow("scripts: script and Script") << int(CommunityTab::script) << 2;
        QTest::newRow("plays") << int(CommunityTab::play) << 1;
    }

    void tabCounts()
    {
        QFETCH(int, tab);
        QFETCH(int, count);
        QCOMPARE(CommunityCatalogFilter::tabCount(catalog(), CommunityTab(tab)), count);
    }

    // Pins the order of the tabs as well as their labels, and checks that each label leads back to
    // the tab it came from.
    void tabTable()
    {
        QCOMPARE(CommunityTabs::all().size(), 6);
        QStringList labels;
        for (CommunityTab tab : CommunityTabs::all()) {
            labels.append(CommunityTabs::label(tab));
            QCOMPARE(CommunityTabs::fromLabel(CommunityTabs::label(tab)), std::optional<CommunityTab>(tab));
        }
        QCOMPARE(labels, (QStringList{"All assets", "Knowledge", "Flows", "Blocks", "Scripts", "Plays"}));
        // Labels are matched exactly, unlike asset types: "Flows" names a tab, "flows" gives no
        // value.
        QCOMPARE(CommunityTabs::fromLabel(QStringLiteral("flows")), std::nullopt);
        QCOMPARE(CommunityTabs::symbol(CommunityTab::flow), QStringLiteral("point.3.connected.trianglepath.dotted"));
    }

    // The rows fix which condition wins. Assets already held are kept on view whatever the load is
    // doing. With none held, a running load comes first, then a failure, then the wait for a first
    // answer. Only after that does an empty result depend on whether there is search text.
    void content_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("assetsEmpty");
        QTest::addColumn<bool>("filteredEmpty");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("failed");   // the last load failed
        QTest::addColumn<bool>("answered"); // a load has been answered
        QTest::addColumn<int>("expected");
        const int loading = int(CommunityCatalogContent::loading);
        const int grid = int(CommunityCatalogContent::grid);
        const int emptyCategory = int(CommunityCatalogContent::emptyCategory);
        const int emptySearch = int(CommunityCatalogContent::emptySearch);
        const int failed = int(CommunityCatalogContent::failed);
        // Here the catalog is empty because nothing has arrived yet, so an empty-category message
        // would be premature. The next row shows that search text does not change this.
        QTest::newRow("first load") << true << true << true << "" << false << false << loading;
        QTest::newRow("first load with a search") << true << true << true << "x" << false << false << loading;
        QTest::newRow("reload keeps the grid") << true << false << false << "" << false << true << grid;
        // Assets are held but the tab lets none through, so the answer is already known and the
        // running reload does not hide it.
        QTest::newRow("reload, nothing passes") << true << false << true << "" << false << true << emptyCategory;
        QTest::newRow("reload of an empty catalog") << true << true << true << "" << false << true << loading;
        QTest::newRow("grid") << false << false << false << "" << false << true << grid;
        QTest::newRow("empty catalog") << false << true << true << "" << false << true << emptyCategory;
        // Without an answer and with a failure, the message replaces the loading state; otherwise
        // the page would seem to load for good. Search text makes no difference here either.
        QTest::newRow("failed first load") << false << true << true << "" << true << false << failed;
        QTest::newRow("failed first load with a search") << false << true << true << "x" << true << false << failed;
        // The earlier answer was an empty catalog, yet the newer failure is what gets shown, not
        // the empty category.
        QTest::newRow("failed reload of an empty catalog") << false << true << true << "" << true << true << failed;
        QTest::newRow("failed reload keeps the grid") << false << false << false << "" << true << true << grid;
        // Assets from the earlier answer are still there, so the failure does not take over the
        // page and the search alone explains the empty result.
        QTest::newRow("failed reload, search finds nothing") << false << false << true << "zz" << true << true
                                                             << emptySearch;
        // The old failure flag is still set while the retry runs. Loading has to be tested before
        // failure, or the old message would stay up during the retry.
        QTest::newRow("retry of a failed first load") << true << true << true << "" << true << false << loading;
        // Neither loading nor answered, as before the first request starts. Treating this as an
        // empty catalog would claim something not yet known.
        QTest::newRow("no answer yet") << false << true << true << "" << false << false << loading;
        QTest::newRow("search finds nothing") << false << false << true << "zz" << false << true << emptySearch;
        // The search is tested for being empty, not for being blank, in line with the filter,
        // which does not trim. With assets present a single space would match them all, so this
        // case needs an empty catalog.
        QTest::newRow("a space is a search") << false << true << true << " " << false << true << emptySearch;
    }

    void content()
    {
        QFETCH(bool, loading);
        QFETCH(bool, assetsEmpty);
        QFETCH(bool, filteredEmpty);
        QFETCH(QString, search);
        QFETCH(bool, failed);
        QFETCH(bool, answered);
        QFETCH(int, expected);
        QCOMPARE(int(CommunityCatalogContents::choose(loading, assetsEmpty, filteredEmpty, search, failed, answered)),
                 expected);
    }

    // Only the empty search offers to clear the search, since that is the one state where clearing
    // it can bring assets back. The failure state has no title of its own and shows the message
    // passed in as its description.
    void emptyStates()
    {
        const auto category = CommunityCatalogContents::emptyState(CommunityCatalogContent::emptyCategory);
        QCOMPARE(category.title, QStringLiteral("No published assets in this category yet"));
        QCOMPARE(category.symbol, QStringLiteral("square.grid.2x2"));
        QVERIFY(!category.clearSearch);
        const auto failure = CommunityCatalogContents::emptyState(CommunityCatalogContent::failed, QStringLiteral("Down."));
        QCOMPARE(failure.title, QString());
        QCOMPARE(failure.description, QStringLiteral("Down."));
        QCOMPARE(failure.symbol, QStringLiteral("exclamationmark.triangle"));
        QVERIFY(!failure.clearSearch);
        const auto search = CommunityCatalogContents::emptyState(CommunityCatalogContent::emptySearch);
        QCOMPARE(search.title, QStringLiteral("No assets match your search"));
        QCOMPARE(search.description, QStringLiteral("Try a different search phrase or clear the search field."));
        QCOMPARE(search.symbol, QStringLiteral("magnifyingglass"));
        QVERIFY(search.clearSearch);
    }

    // Types are compared whole and without regard to case. "play", the empty type, "dataset" and
    // "flows" all land on the same last row, so an unknown type still gets a colour and a symbol.
    void kinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QString>("glyph");
        // QColor keeps each RGB channel as a 16-bit number and compares them exactly. Building the
        // expected colours with fromRgbF from the same fractions gives the same rounding;
        // eight-bit values could differ slightly and fail.
        const QColor knowledge = QColor::fromRgbF(0.25f, 0.36f, 0.85f);
        const QColor other = QColor::fromRgbF(0.73f, 0.25f, 0.37f);
        QTest::newRow("Knowledge") << "Knowledge" << knowledge << "books.vertical.fill";
        QTest::newRow("KNOWLEDGE") << "KNOWLEDGE" << knowledge << "books.vertical.fill";
        QTest::newRow("flow") << "flow" << QColor::fromRgbF(0.08f, 0.5f, 0.37f) << "point.3.connected.trianglepath.dotted";
        QTest::newRow("block") << "Block" << QColor::fromRgbF(0.5f, 0.29f, 0.72f) << "square.stack.3d.up.fill";
        QTest::newRow("script") << "script" << QColor::fromRgbF(0.68f, 0.43f, 0.1f) << "terminal.fill";
        QTest::newRow("play shares the last row") << "play" << other << "play.rectangle.fill";
        QTest::newRow("empty") << "" << other << "play.rectangle.fill";
        QTest::newRow("dataset") << "dataset" << other << "play.rectangle.fill";
        QTest::newRow("flows is not flow") << "flows" << other << "play.rectangle.fill";
    }

    void kinds()
    {
        QFETCH(QString, type);
        QFETCH(QColor, accent);
        QFETCH(QString, glyph);
        // The card and the detail sheet are both checked against the same glyph, so the two cannot
        // drift apart for a type.
        const CommunityAssetCardFace face = CommunityAssetCardFace::of(asset(QStringLiteral("k"), type));
        QCOMPARE(face.accent, accent);
        QCOMPARE(face.glyph, glyph);
        QCOMPARE(CommunityAssetDetailFace::of(asset(QStringLiteral("k"), type)).icon, glyph);
    }

    void cardFallbacks()
    {
        CommunityAsset bare = asset(QStringLiteral("b"), QStringLiteral("dataset"));
        CommunityAssetCardFace face = CommunityAssetCardFace::of(bare);
        QCOMPARE(face.uploader, QStringLiteral("Community contributor"));
        QCOMPARE(face.category, QStringLiteral("DATASET"));
        QCOMPARE(face.description, QStringLiteral("No description provided."));
        QCOMPARE(face.tags, QStringList{});
        QCOMPARE(face.version, QStringLiteral("v\u2014"));
        QCOMPARE(face.size, std::nullopt);
        QCOMPARE(face.license, QStringLiteral("License unspecified"));

        // Second case: the values are set, but to empty text. That is not the same as unset: the
        // owner gives "Uploader ID: " with nothing after it, the licence stays empty and the
        // version is a bare "v". The description alone falls back in both cases.
        CommunityAsset empty = bare;
        empty.ownerId = QString();
        empty.description = QString();
        empty.license = QString();
        empty.latestVersion = QString();
        // A known size of zero is shown as "Zero KB"; only an unset size gives no text.
        empty.repository.packageSizeBytes = 0;
        face = CommunityAssetCardFace::of(empty);
        QCOMPARE(face.uploader, QStringLiteral("Uploader ID: "));
        QCOMPARE(face.description, QStringLiteral("No description provided."));
        QCOMPARE(face.license, QString());
        QCOMPARE(face.version, QStringLiteral("v"));
        QCOMPARE(face.size, std::optional<QString>(QStringLiteral("Zero KB")));

        // Copied from the bare asset, not the empty one, so the asset's own version is unset and
        // the release's "1.0.0" is used.
        CommunityAsset full = bare;
        full.artifactType = QStringLiteral("knowledge");
        full.ownerId = QStringLiteral("user-1");
        // Four tags, of which the card shows the first three in their given order.
        full.tags = QStringList{"a", "b", "c", "d"};
        full.repository.latestVersion = QStringLiteral("1.0.0");
        full.repository.packageSizeBytes = 204800;
        face = CommunityAssetCardFace::of(full);
        QCOMPARE(face.uploader, QStringLiteral("Uploader ID: user-1"));
        QCOMPARE(face.category, QStringLiteral("KNOWLEDGE"));
        QCOMPARE(face.tags, (QStringList{"a", "b", "c"}));
        QCOMPARE(face.version, QStringLiteral("v1.0.0"));
        QCOMPARE(face.size, std::optional<QString>(QStringLiteral("205 KB")));
        // Once the asset has a version of its own it wins over the release's: "v2.0.1", not
        // "v1.0.0".
        full.latestVersion = QStringLiteral("2.0.1");
        QCOMPARE(CommunityAssetCardFace::of(full).version, QStringLiteral("v2.0.1"));
    }

    // The sheet's fallbacks differ from the card's: the licence reads "Unspecified", the version
    // is a dash without the "v", and a missing size is a dash too, where the card gives no value.
    void detailFallbacks()
    {
        CommunityAsset bare = asset(QStringLiteral("d"), QStringLiteral("flow"));
        CommunityAssetDetailFace face = CommunityAssetDetailFace::of(bare);
        QCOMPARE(face.uploader, QStringLiteral("Community contributor"));
        QCOMPARE(face.license, QStringLiteral("Unspecified"));
        QCOMPARE(face.version, QStringLiteral("\u2014"));
        QCOMPARE(face.size, QStringLiteral("\u2014"));
        QCOMPARE(face.checksum, std::nullopt);
        QVERIFY(face.files.isEmpty());

        // Metadata with an empty file list must look the same as no metadata at all.
        bare.metadata = CommunityAssetMetadata{QList<CommunityFileSummary>{}, std::nullopt};
        QVERIFY(CommunityAssetDetailFace::of(bare).files.isEmpty());
        // The first file has every value, and its 1234567 bytes read "1.2 MB". The second has only
        // a path: its size and record count stay without a value, not the dash used for the
        // package's own size.
        bare.metadata->files = QList<CommunityFileSummary>{
            {QStringLiteral("knowledge/knowledge.jsonl"), 1234567, QStringLiteral("ab"), 1},
            {QStringLiteral("README.md"), std::nullopt, std::nullopt, std::nullopt},
        };
        bare.ownerId = QString();
        face = CommunityAssetDetailFace::of(bare);
        QCOMPARE(face.uploader, QStringLiteral("Uploader ID: "));
        QCOMPARE(face.files.size(), 2);
        QCOMPARE(face.files[0].records, std::optional<QString>(QStringLiteral("1 records")));
        QCOMPARE(face.files[0].size, std::optional<QString>(QStringLiteral("1.2 MB")));
        QCOMPARE(face.files[1].records, std::nullopt);
        QCOMPARE(face.files[1].size, std::nullopt);
    }

    // The box shows the hash the install verifies: the release's when it has
    // one, even an empty one, else the asset's; never an empty one. The
    // button needs that same hash.
    void checksum_data()
    {
        QTest::addColumn<std::optional<QString>>("release");
        QTest::addColumn<std::optional<QString>>("artifact");
        QTest::addColumn<std::optional<QString>>("shown");
        const std::optional<QString> none;
        // Holds an empty text, which is not the same as holding nothing. The rows below depend on
        // that difference.
        const std::optional<QString> empty = QString();
        // 64 hexadecimal digits, the written length of a SHA-256. The other value uses capitals,
        // and the "artifact only" row expects them to be shown unchanged.
        const std::optional<QString> a = QString(64, u'a');
        const std::optional<QString> b = QString(64, u'B');
        QTest::newRow("both differ: the release's") << a << b << a;
        QTest::newRow("release only") << a << none << a;
        QTest::newRow("artifact only") << none << b << b;
        QTest::newRow("neither") << none << none << none;
        // The choice between the two hashes comes before the check of the chosen one. The release
        // has a value, so it is chosen, found empty and dropped, and the asset's good hash is not
        // used in its place.
        QTest::newRow("empty release hash: none, not the artifact's") << empty << b << none;
        QTest::newRow("empty artifact hash") << none << empty << none;
        // Not a SHA-256: no checksum at all, for the box and the button alike.
        QTest::newRow("malformed release hash: none, not the artifact's") << std::optional(QStringLiteral("nothex")) << b
                                                                         << none;
        // "abc123" consists of hexadecimal digits but has six of them, so the length decides here.
        // "nothex" above fails on its letters as well.
        QTest::newRow("malformed artifact hash") << none << std::optional(QStringLiteral("abc123")) << none;
    }

    void checksum()
    {
        QFETCH(std::optional<QString>, release);
        QFETCH(std::optional<QString>, artifact);
        QFETCH(std::optional<QString>, shown);
        CommunityAsset a = asset(QStringLiteral("c"), QStringLiteral("flow"));
        a.repository.packageSha256 = release;
        a.sha256 = artifact;
        QCOMPARE(CommunityAssetDetailFace::of(a).checksum, shown);
        // Ties the button to the box: it has a hash exactly when a checksum is shown.
        QCOMPARE(CommunityAssetDetail::assetInputs(a).hasHash, shown.has_value());
    }

    // Units go up in steps of 1000, not 1024. Bytes and KB have no decimals, MB at most one, GB
    // and above at most two, and zeros at the end are dropped.
    void byteCount_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("twelve") << qint64(12) << "12 bytes";
        QTest::newRow("999") << qint64(999) << "999 bytes";
        QTest::newRow("1000") << qint64(1000) << "1 KB";
        QTest::newRow("1499") << qint64(1499) << "1 KB";
        // 1.5 KB rounds up to 2, while 1499 bytes, at 1.499, stay at 1.
        QTest::newRow("1500") << qint64(1500) << "2 KB";
        QTest::newRow("200 KiB") << qint64(204800) << "205 KB";
        QTest::newRow("999,499") << qint64(999499) << "999 KB";
        // The unit is settled after rounding: 999.5 KB would round to "1000 KB", so it moves up to
        // "1 MB". One byte less gives 999.499 and stays in KB.
        QTest::newRow("999,500 rounds into MB") << qint64(999500) << "1 MB";
        QTest::newRow("1,000,000") << qint64(1000000) << "1 MB";
        QTest::newRow("1,234,567") << qint64(1234567) << "1.2 MB";
        // Exactly 1.25 MB, so a half rounds up to 1.3; rounding halves to the even digit would
        // give 1.2.
        QTest::newRow("1,250,000") << qint64(1250000) << "1.3 MB";
        QTest::newRow("GB two decimals") << qint64(1234567890) << "1.23 GB";
        QTest::newRow("GB zeros dropped") << qint64(1500000000) << "1.5 GB";
        // The top of the qint64 range, 9223372036854775807 bytes, needs units up to EB and must
        // not overflow on the way.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.22 EB";
    }

    void byteCount()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(CommunityByteCount::fileStyle(bytes), text);
    }

    // The rows share one variable. Where it is set back to ready, a row stands alone; where it is
    // not, the row adds to the flags of the one before, so moving or inserting rows can change
    // what they test.
    void installButton_data()
    {
        QTest::addColumn<CommunityInstallButtonInputs>("inputs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("reason"); // empty: none given
        CommunityInstallButtonInputs ready;
        // The three things an install needs are all present; the other flags keep their defaults.
        // Each later case departs from this one.
        ready.hasStoragePath = ready.hasHash = ready.hasClient = true;
        QTest::newRow("ready") << ready << "Install to Workspace" << "square.and.arrow.down.on.square" << true << "";
        CommunityInstallButtonInputs v = ready;
        v.installed = true;
        QTest::newRow("installed") << v << "Installed" << "checkmark.circle.fill" << false << "";
        // Still installed from the row above, so both flags are on and the installed label wins.
        v.differentVersion = true;
        QTest::newRow("installed wins over another version") << v << "Installed" << "checkmark.circle.fill" << false << "";
        v = ready;
        v.differentVersion = true;
        QTest::newRow("another version") << v << "Install another version" << "arrow.down.to.line.compact" << true << "";
        v = ready;
        // Three flags are on at once and the running install beats "Installed". The symbol is
        // empty because the spinner takes its place, and the disabled button gives no reason, as
        // its label already says it.
        v.isInstalling = true;
        v.storeInstalling = true;
        v.installed = true;
        QTest::newRow("installing here") << v << "Installing…" << "" << false << "";
        v = ready;
        // The install belongs to some other package, so the label stays normal and there is no
        // spinner. The button is disabled, and the reason explains why.
        v.storeInstalling = true;
        QTest::newRow("another install runs: normal label") << v << "Install to Workspace"
                                                            << "square.and.arrow.down.on.square" << false
                                                            << "Another community package is already installing.";
        // Adds to the row above: an install is running and it is this package's. Only the reason
        // changes, since this sheet did not start the install.
        v.storeInstallingThis = true;
        QTest::newRow("this package installs from a closed sheet")
            << v << "Install to Workspace" << "square.and.arrow.down.on.square" << false
            << "This community package is already installing.";
        // Label and reason are settled separately: the label follows the other version, the reason
        // follows the running install.
        v.differentVersion = true;
        QTest::newRow("this package installs over another version")
            << v << "Install another version" << "arrow.down.to.line.compact" << false
            << "This community package is already installing.";
        v = ready;
        v.hasStoragePath = false;
        QTest::newRow("no storage path") << v << "Install to Workspace" << "square.and.arrow.down.on.square" << false
                                         << "No published package release is attached to this community asset.";
        v = ready;
        v.hasHash = false;
        QTest::newRow("no hash") << v << "Install to Workspace" << "square.and.arrow.down.on.square" << false
                                 << "This community release has no checksum and cannot be installed securely.";
        v = ready;
        v.hasClient = false;
        v.differentVersion = true;
        QTest::newRow("backend stopped") << v << "Install another version" << "arrow.down.to.line.compact" << false
                                         << "The local Vantrel Studio backend is not ready. Wait for Workspace to "
                                            "finish starting, then install again.";
        // With the client still absent, all three needs are now missing. The storage path is the
        // one named, so it is tested before the hash and the client.
        v.hasHash = false;
        v.hasStoragePath = false;
        QTest::newRow("the first reason is given") << v << "Install another version" << "arrow.down.to.line.compact"
                                                   << false
                                                   << "No published package release is attached to this community asset.";
    }

    void installButton()
    {
        QFETCH(CommunityInstallButtonInputs, inputs);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(bool, enabled);
        QFETCH(QString, reason);
        const CommunityInstallButtonState state = CommunityAssetDetail::installButton(inputs);
        // An empty text in the row stands for no reason. The next check then makes sure that the
        // state holds no value in that case, not an empty reason.
        QCOMPARE(state.reason.value_or(QString()), reason);
        QCOMPARE(state.reason.has_value(), !reason.isEmpty());
        QCOMPARE(state.label, label);
        QCOMPARE(state.symbol, symbol);
        // The spinner follows the install started from this sheet, not one running elsewhere.
        QCOMPARE(state.spinner, inputs.isInstalling);
        QCOMPARE(state.enabled, enabled);
    }

    // A failure's description ends the sentence the hub writes around it
    // ("Could not import package: …"), with one full stop, never two.
    void failureSentence_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("sentence");
        // White space at the end goes first, then a mark is added only if none closes the text.
        // "(HTTP 500): " loses its space and its colon and becomes "(HTTP 500)." A closing bracket
        // or quote is looked behind: "(see the log.)" already has its stop inside and stays, while
        // "(reply: not a list)" gets one. A lone ")" has nothing before it and gets one too; blank
        // text stays empty, without a stop.
        const struct
        {
            const char *name;
            const char *description;
            const char *sentence;
        } rows[] = {
            {"connection closed", "Connection closed", "Connection closed."},
            {"connection refused", "Connection refused", "Connection refused."},
            {"has its full stop", "The request timed out.", "The request timed out."},
            {"question", "Is the service running?", "Is the service running?"},
            {"exclamation", "Stop!", "Stop!"},
            {"ellipsis", "Still waiting\u2026", "Still waiting\u2026"},
            {"service error", "Community request failed (HTTP 400): Invalid login credentials",
             "Community request failed (HTTP 400): Invalid login credentials."},
            {"service error without a message", "Community request failed (HTTP 500): ",
             "Community request failed (HTTP 500)."},
            {"bracket after a full stop", "Community API returned an unexpected response. (reply: not a list)",
             "Community API returned an unexpected response. (reply: not a list)."},
            {"full stop inside the bracket", "It stopped (see the log.)", "It stopped (see the log.)"},
            {"full stop inside quotes", "The name was \u201CA.\u201D", "The name was \u201CA.\u201D"},
            {"trailing white space", "Connection closed \n", "Connection closed."},
            {"only a bracket", ")", ")."},
            {"empty", "", ""},
            {"only white space", "  ", ""},
        };
        // The table holds plain UTF-8 literals, among them an ellipsis and curly quotes, so they
        // are decoded explicitly before they go into the row.
        for (const auto &row : rows)
            QTest::newRow(row.name) << QString::fromUtf8(row.description) << QString::fromUtf8(row.sentence);
    }

    void failureSentence()
    {
        QFETCH(QString, description);
        QFETCH(QString, sentence);
        QCOMPARE(CommunityErrors::sentence(description), sentence);
    }

    // scripts/run points one run at the stand-in service through the environment.
    void serviceFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expectedURL");
        QTest::addColumn<QString>("expectedKey");
        QTest::newRow("unset: the settings") << "" << "" << "https://settings.example" << "settings-key";
        // Plain http is accepted here because the address is the machine itself.
        QTest::newRow("a local stand-in") << "http://127.0.0.1:4321" << "standin-key" << "http://127.0.0.1:4321"
                                          << "standin-key";
        QTest::newRow("plain http elsewhere is refused, not replaced") << "http://example.org" << "" << ""
                                                                       << "settings-key";
    }

    void serviceFromTheEnvironment()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, expectedURL);
        QFETCH(QString, expectedKey);
        // Declared before the settings, so it is destroyed after them: QSettings can still write
        // its file while the folder exists. A file of its own also keeps the user's real settings
        // out of the test.
        QTemporaryDir folder;
        QSettings settings(folder.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        settings.setValue(CommunityBackendConfiguration::baseURLKey, QStringLiteral("https://settings.example"));
        settings.setValue(CommunityBackendConfiguration::publishableKeyKey, QStringLiteral("settings-key"));
        qputenv(CommunityBackendConfiguration::baseURLEnvironment, url.toUtf8());
        qputenv(CommunityBackendConfiguration::publishableKeyEnvironment, key.toUtf8());
        const CommunityBackendConfiguration config = CommunityBackendConfiguration::fromSettings(&settings);
        // Cleared right after the read and before the comparisons. QCOMPARE returns from the
        // function on failure, and variables left set would then reach later tests.
        qunsetenv(CommunityBackendConfiguration::baseURLEnvironment);
        qunsetenv(CommunityBackendConfiguration::publishableKeyEnvironment);
        QCOMPARE(QString::fromLatin1(config.baseText()), expectedURL);
        QCOMPARE(config.publishableKey, expectedKey);
    }

    // Follows one asset through three stages: nothing set, values set but unusable, values usable.
    // Being set is not enough for either input.
    void assetInputs()
    {
        CommunityAsset a = asset(QStringLiteral("i"), QStringLiteral("flow"));
        auto in = CommunityAssetDetail::assetInputs(a);
        QVERIFY(!in.hasHash);
        QVERIFY(!in.hasStoragePath);
        a.sha256 = QStringLiteral("ab");
        a.repository.packageStoragePath = QString();
        in = CommunityAssetDetail::assetInputs(a);
        QVERIFY(!in.hasHash);        // not a SHA-256
        QVERIFY(!in.hasStoragePath); // an empty path names no release
        a.sha256 = QString(64, u'a');
        a.repository.packageStoragePath = QStringLiteral("r/1/p.pack");
        in = CommunityAssetDetail::assetInputs(a);
        QVERIFY(in.hasHash);
        QVERIFY(in.hasStoragePath);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(CommunityHubRulesTest)
#include "tst_CommunityHubRules.moc"
