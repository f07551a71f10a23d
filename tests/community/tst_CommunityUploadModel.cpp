// The share sheet's model without a window: which items the picker shows,
// which are chosen, when an upload may start, how tags are split, what a
// reload keeps, how loading reports its failures, and the report's fallbacks.

#include "client/APIClient.h"
#include "client/HttpTransport.h"
#include "community/CommunityHubEnvironment.h"
#include "community/CommunityStore.h"
#include "community/CommunityUploadModel.h"
#include "support/AsyncTest.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Kind = CommunityWorkspaceItem::Kind;

CommunityWorkspaceItem item(Kind kind, const QString &id, const QString &title, const QString &subtitle)
{
    return CommunityWorkspaceItem{id, kind, title, subtitle, JSONValue(JSONValue::Object{})};
}

// A stack of each kind; no Flow mentions the word "flow".
QList<CommunityWorkspaceItem> sampleItems()
{
    return {
        item(Kind::block, QStringLiteral("block:b1"), QStringLiteral("Research"), QStringLiteral("Collect notes")),
        item(Kind::flow, QStringLiteral("flow:f1"), QStringLiteral("Review"), QStringLiteral("Check a draft")),
        item(Kind::flow, QStringLiteral("flow:f2"), QStringLiteral("Onboarding"), QStringLiteral("Welcome new people")),
        item(Kind::knowledge, QStringLiteral("knowledge:k1"), QStringLiteral("Grace Hopper"),
             QStringLiteral("Found the first actual bug")),
        item(Kind::knowledge, QStringLiteral("knowledge:k2"), QStringLiteral("Ada"), QStringLiteral("Wrote the first program")),
        item(Kind::knowledge, QStringLiteral("knowledge:k3"), QStringLiteral("Café notes"), QStringLiteral("Where to meet")),
        item(Kind::play, QStringLiteral("play:p1"), QStringLiteral("Daily"), QString()),
        item(Kind::script, QStringLiteral("script:s1"), QStringLiteral("Greeter"), QStringLiteral("Says hello")),
    };
}

QStringList idsOf(const QList<CommunityWorkspaceItem> &items)
{
    QStringList ids;
    for (const CommunityWorkspaceItem &entry : items)
        ids.append(entry.id);
    return ids;
}

CommunityFileSummary file(const QString &path, std::optional<qint64> records)
{
    CommunityFileSummary summary;
    summary.path = path;
    summary.records = records;
    return summary;
}

} // namespace

Q_DECLARE_METATYPE(CommunityValidationResponse)

class CommunityUploadModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpTransport> m_transport;
    std::unique_ptr<CommunityHubEnvironment> m_environment;
    std::shared_ptr<CommunityStore> m_store;

    std::shared_ptr<CommunityUploadModel> makeModel()
    {
        return CommunityUploadModel::create(m_store, m_environment.get());
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        m_transport = std::make_unique<HttpTransport>();
        m_environment = std::make_unique<CommunityHubEnvironment>(nullptr, nullptr);
        CommunityStore::SessionFunctions functions;
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        m_store = std::make_shared<CommunityStore>(
            m_transport.get(),
            CommunityBackendConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"),
                                          QStringLiteral("https://vantrel.studio/")},
            functions);
    }

    void cleanupTestCase()
    {
        m_store.reset();
        m_environment.reset();
        m_transport.reset();
    }

    void startsAsANewSheet()
    {
        const auto model = makeModel();
        QVERIFY(model->items().isEmpty());
        QVERIFY(model->selectedIDs().isEmpty());
        QCOMPARE(model->selectedTab(), CommunityTab::all);
        QCOMPARE(model->title(), QString());
        QCOMPARE(model->license(), QStringLiteral("MIT"));
        QCOMPARE(model->tagsText(), QStringLiteral("RAG, community"));
        QVERIFY(!model->validation());
        QVERIFY(!model->working());
        QCOMPARE(CommunityUploadModel::licenses(),
                 (QStringList{"MIT", "Apache-2.0", "CC0-1.0", "CC-BY-4.0", "CC-BY-SA-4.0", "CC-BY-NC-4.0",
                              "Proprietary - all rights reserved"}));
        QCOMPARE(model->uploaderText(), QStringLiteral("Sign in to upload"));
        QCOMPARE(model->descriptionCounter(), QStringLiteral("0/2,000"));
    }

    void visibleItems_data()
    {
        QTest::addColumn<CommunityTab>("tab");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = idsOf(sampleItems());
        const QStringList flows{"flow:f1", "flow:f2"};
        QTest::newRow("everything") << CommunityTab::all << QString() << all;
        QTest::newRow("the plural label finds every Flow") << CommunityTab::all << QStringLiteral("flows") << flows;
        QTest::newRow("in capitals") << CommunityTab::all << QStringLiteral("FLOWS") << flows;
        QTest::newRow("a single space is a search that finds all") << CommunityTab::all << QStringLiteral(" ") << all;
        QTest::newRow("two spaces find only the item without a subtitle")
            << CommunityTab::all << QStringLiteral("  ") << QStringList{"play:p1"};
        QTest::newRow("a tab character is not trimmed away") << CommunityTab::all << QStringLiteral("\t") << QStringList();
        QTest::newRow("tab and search together") << CommunityTab::knowledge << QStringLiteral("first")
                                                 << QStringList{"knowledge:k1", "knowledge:k2"};
        QTest::newRow("search outside the tab") << CommunityTab::flow << QStringLiteral("first") << QStringList();
        QTest::newRow("accents count") << CommunityTab::all << QStringLiteral("cafe") << QStringList();
        QTest::newRow("accented capitals") << CommunityTab::all << QStringLiteral("CAFÉ") << QStringList{"knowledge:k3"};
        QTest::newRow("title and subtitle, in the stack's order")
            << CommunityTab::all << QStringLiteral("notes") << QStringList{"block:b1", "knowledge:k3"};
        QTest::newRow("across title and subtitle") << CommunityTab::all << QStringLiteral("daily  plays")
                                                   << QStringList{"play:p1"};
        QTest::newRow("kind only") << CommunityTab::script << QString() << QStringList{"script:s1"};
    }

    void visibleItems()
    {
        QFETCH(CommunityTab, tab);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        const auto model = makeModel();
        model->applyLoadedItems(sampleItems());
        model->setSelectedTab(tab);
        model->setSearchText(search);
        QCOMPARE(idsOf(model->visibleItems()), expected);
        // The counts ignore the search.
        QCOMPARE(model->tabCount(CommunityTab::all), 8);
        QCOMPARE(model->tabCount(CommunityTab::knowledge), 3);
        QCOMPARE(model->tabCount(CommunityTab::flow), 2);
        QCOMPARE(model->tabCount(CommunityTab::play), 1);
        QCOMPARE(model->itemArea(), expected.isEmpty() ? CommunityUploadModel::ItemArea::noMatches
                                                       : CommunityUploadModel::ItemArea::list);
    }

    void selectedItems()
    {
        const auto model = makeModel();
        model->applyLoadedItems(sampleItems());
        // Chosen in another order, with an id the stack does not hold.
        model->setSelectedIDs({QStringLiteral("script:s1"), QStringLiteral("gone"), QStringLiteral("block:b1"),
                               QStringLiteral("knowledge:k2")});
        QCOMPARE(idsOf(model->selectedItems()), (QStringList{"block:b1", "knowledge:k2", "script:s1"}));
        QCOMPARE(model->selectedIDs().size(), 4); // the badge counts the id too

        model->setSelectedIDs({QStringLiteral("gone")});
        QVERIFY(model->selectedItems().isEmpty());
        model->setTitle(QStringLiteral("Kit"));
        QVERIFY(!model->canUploadSelection());
    }

    void canUploadSelection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("license");
        QTest::addColumn<bool>("expected");
        const QString mit = QStringLiteral("MIT");
        // A thumbs-up with a skin tone: four code units, one character.
        const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
        QTest::newRow("one letter") << 1 << QStringLiteral("a") << QString() << mit << false;
        QTest::newRow("two letters between spaces") << 1 << QStringLiteral("  ab  ") << QString() << mit << true;
        QTest::newRow("two letters between line breaks") << 1 << QStringLiteral("\nab\n") << QString() << mit << true;
        QTest::newRow("one letter between blanks") << 1 << QStringLiteral("   a   ") << QString() << mit << false;
        QTest::newRow("120 characters") << 1 << QStringLiteral("t").repeated(120) << QString() << mit << true;
        QTest::newRow("121 characters") << 1 << QStringLiteral("t").repeated(121) << QString() << mit << false;
        QTest::newRow("two emoji") << 1 << thumb.repeated(2) << QString() << mit << true;
        QTest::newRow("2,000 characters") << 1 << QStringLiteral("Kit") << QStringLiteral("d").repeated(2000) << mit << true;
        QTest::newRow("2,001 characters") << 1 << QStringLiteral("Kit") << QStringLiteral("d").repeated(2001) << mit
                                          << false;
        QTest::newRow("2,000 emoji") << 1 << QStringLiteral("Kit") << thumb.repeated(2000) << mit << true;
        QTest::newRow("2,001 blanks count as typed") << 1 << QStringLiteral("Kit") << QStringLiteral(" ").repeated(2001)
                                                     << mit << false;
        QTest::newRow("empty licence") << 1 << QStringLiteral("Kit") << QString() << QString() << false;
        QTest::newRow("a blank licence is not empty") << 1 << QStringLiteral("Kit") << QString() << QStringLiteral(" ")
                                                      << true;
        QTest::newRow("nothing chosen") << 0 << QStringLiteral("Kit") << QString() << mit << false;
        QTest::newRow("101 items: no cap here") << 101 << QStringLiteral("Kit") << QString() << mit << true;
    }

    void canUploadSelection()
    {
        QFETCH(int, selected);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, license);
        QFETCH(bool, expected);

        // Through the model: `selected` items of a stack all chosen.
        QList<CommunityWorkspaceItem> items;
        QSet<QString> chosen;
        for (int i = 0; i < std::max(selected, 1); ++i) {
            items.append(item(Kind::knowledge, QStringLiteral("knowledge:m%1").arg(i), QStringLiteral("Memory %1").arg(i),
                              QString()));
            if (i < selected)
                chosen.insert(items.last().id);
        }
        const auto model = makeModel();
        model->applyLoadedItems(items);
        model->setSelectedIDs(chosen);
        model->setTitle(title);
        model->setDescription(description);
        model->setLicense(license);
        QCOMPARE(model->canUploadSelection(), expected);
        QCOMPARE(model->uploadEnabled(), expected);
    }

    void counterCountsCharacters()
    {
        const auto model = makeModel();
        model->setDescription(QStringLiteral("\U0001F44D\U0001F3FD").repeated(2000));
        QCOMPARE(model->descriptionCounter(), QStringLiteral("2000/2,000"));
        QVERIFY(!model->descriptionOverLimit());
        model->setDescription(model->description() + u'x');
        QCOMPARE(model->descriptionCounter(), QStringLiteral("2001/2,000"));
        QVERIFY(model->descriptionOverLimit());
    }

    void splitTags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the default") << QStringLiteral("RAG, community") << QStringList{"RAG", "community"};
        QTest::newRow("only commas") << QStringLiteral(",,,") << QStringList();
        QTest::newRow("a blank piece stays as an empty tag") << QStringLiteral("a, ,b") << QStringList{"a", "", "b"};
        QTest::newRow("commas at the ends and doubled") << QStringLiteral(",x,,y,") << QStringList{"x", "y"};
        QTest::newRow("line breaks trimmed") << QStringLiteral("\n one \t,two\n") << QStringList{"one", "two"};
        QTest::newRow("nothing") << QString() << QStringList();
        QTest::newRow("repeats are the store's business") << QStringLiteral("a,a") << QStringList{"a", "a"};
    }

    void splitTags()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(CommunityUploadModel::splitTags(text), expected);
    }

    void slugsAreFreshAndValid()
    {
        const QString first = CommunityUploadModel::makeSlug();
        const QString second = CommunityUploadModel::makeSlug();
        QVERIFY(first != second);
        for (const QString &slug : {first, second}) {
            QCOMPARE(slug.size(), 43);
            QVERIFY(QRegularExpression(QRegularExpression::anchoredPattern(
                                           QStringLiteral("upload-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
                        .match(slug)
                        .hasMatch());
        }
    }

    void reloadKeepsWhatStillExists()
    {
        const auto model = makeModel();
        model->applyLoadedItems(sampleItems());
        model->setSelectedIDs({QStringLiteral("flow:f1"), QStringLiteral("flow:f2"), QStringLiteral("play:p1")});
        QList<CommunityWorkspaceItem> reloaded = sampleItems();
        reloaded.removeIf([](const CommunityWorkspaceItem &entry) { return entry.id == QStringLiteral("flow:f2"); });
        reloaded.append(item(Kind::flow, QStringLiteral("flow:f3"), QStringLiteral("Release"), QString()));
        model->setDescription(QStringLiteral("kept"));
        model->applyLoadedItems(reloaded);
        QCOMPARE(model->selectedIDs(), (QSet<QString>{"flow:f1", "play:p1"}));
        QCOMPARE(model->items().size(), 8);
        QCOMPARE(model->description(), QStringLiteral("kept"));
        QCOMPARE(model->tabCount(CommunityTab::flow), 2);
    }

    void reloadNamesOnlyAnEmptyTitle_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QStringLiteral("Workspace Collection");
        QTest::newRow("blanks are not empty") << QStringLiteral("   ") << QStringLiteral("   ");
        QTest::newRow("typed before the load") << QStringLiteral("My kit") << QStringLiteral("My kit");
    }

    void reloadNamesOnlyAnEmptyTitle()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const auto model = makeModel();
        model->setTitle(typed);
        model->applyLoadedItems(sampleItems());
        QCOMPARE(model->title(), expected);
        // Emptied by the user, filled in again by the next load.
        model->setTitle(QString());
        model->applyLoadedItems(sampleItems());
        QCOMPARE(model->title(), QStringLiteral("Workspace Collection"));
    }

    void loadWithoutBackend()
    {
        const auto model = makeModel();
        model->applyLoadedItems(sampleItems());
        model->setSelectedIDs({QStringLiteral("flow:f1")});
        m_environment->setClient(std::nullopt);
        const auto outcome = AsyncTest::settle(model->loadItems());
        QVERIFY(outcome.finished && !outcome.failed());
        QCOMPARE(model->localError(), std::optional<QString>(QStringLiteral("The local Vantrel Studio backend is not ready.")));
        QCOMPARE(model->items().size(), 8);
        QCOMPARE(model->selectedIDs().size(), 1);
        QVERIFY(!model->loadingItems());
    }

    void failedLoadKeepsItemsAndSelection()
    {
        const auto model = makeModel();
        model->applyLoadedItems(sampleItems());
        model->setSelectedIDs({QStringLiteral("flow:f1")});
        model->setTitle(QString());
        // Nothing listens on the discard port.
        m_environment->setClient(APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("token")));
        QSignalSpy picker(model.get(), &CommunityUploadModel::pickerChanged);
        const auto outcome = AsyncTest::settle(model->loadItems(), 15000);
        QVERIFY(outcome.finished && !outcome.failed());
        QVERIFY(!picker.isEmpty());
        QVERIFY(model->localError().has_value());
        QVERIFY2(model->localError()->startsWith(QStringLiteral("Could not load existing workspace items: ")),
                 qPrintable(*model->localError()));
        QVERIFY(model->localError()->size() > QStringLiteral("Could not load existing workspace items: ").size());
        // The transport's few words end the sentence with a full stop.
        QVERIFY2(model->localError()->endsWith(u'.'), qPrintable(*model->localError()));
        QCOMPARE(model->items().size(), 8);
        QCOMPARE(model->selectedIDs(), QSet<QString>{QStringLiteral("flow:f1")});
        QCOMPARE(model->title(), QString()); // only a successful load names it
        QVERIFY(!model->loadingItems());
        m_environment->setClient(std::nullopt);
    }

    void itemAreaAndButtons()
    {
        const auto model = makeModel();
        model->setSearchText(QStringLiteral("zzz"));
        QCOMPARE(model->itemArea(), CommunityUploadModel::ItemArea::noItems);
        QVERIFY(!model->selectVisibleEnabled());
        QVERIFY(!model->clearSelectionEnabled());
        model->applyLoadedItems(sampleItems());
        QCOMPARE(model->itemArea(), CommunityUploadModel::ItemArea::noMatches);
        model->setSearchText(QString());
        QCOMPARE(model->itemArea(), CommunityUploadModel::ItemArea::list);

        // "Select visible" adds; "Clear" empties every kind.
        model->setSelectedTab(CommunityTab::flow);
        model->selectVisible();
        model->setSelectedTab(CommunityTab::knowledge);
        model->setSearchText(QStringLiteral("first"));
        model->selectVisible();
        QCOMPARE(model->selectedIDs(),
                 (QSet<QString>{"flow:f1", "flow:f2", "knowledge:k1", "knowledge:k2"}));
        model->setSelectedTab(CommunityTab::script);
        model->clearSelection();
        QVERIFY(model->selectedIDs().isEmpty());

        // A row flips.
        model->toggle(QStringLiteral("play:p1"));
        QVERIFY(model->selectedIDs().contains(QStringLiteral("play:p1")));
        model->toggle(QStringLiteral("play:p1"));
        QVERIFY(model->selectedIDs().isEmpty());
    }

    void accessibleNamesAndSubtitles()
    {
        const CommunityWorkspaceItem flow = item(Kind::flow, QStringLiteral("flow:f"), QStringLiteral("Onboarding"), QString());
        QCOMPARE(CommunityUploadModel::accessibleName(flow, false), QStringLiteral("Select Onboarding, Flows"));
        QCOMPARE(CommunityUploadModel::accessibleName(flow, true), QStringLiteral("Deselect Onboarding, Flows"));
        QCOMPARE(CommunityUploadModel::subtitleText(flow), QStringLiteral("Existing workspace item"));
        QCOMPARE(CommunityUploadModel::symbol(Kind::play), QStringLiteral("play.rectangle"));
        QCOMPARE(CommunityUploadModel::symbol(Kind::knowledge), QStringLiteral("books.vertical"));
        QCOMPARE(CommunityUploadModel::pluralLabel(Kind::play), QStringLiteral("Plays"));
    }

    void reportFallbacks_data()
    {
        QTest::addColumn<CommunityValidationResponse>("validation");
        QTest::addColumn<QStringList>("values");

        CommunityValidationResponse full;
        full.ok = true;
        full.upload.id = QStringLiteral("u1");
        full.upload.title = QStringLiteral("Kit");
        full.upload.license = QStringLiteral("Apache-2.0");
        full.upload.sha256 = QStringLiteral("ab").repeated(32);
        full.upload.discoveredFiles = QList<CommunityFileSummary>{file("a", 1), file("b", std::nullopt)};
        CommunityValidationReport preview;
        preview.fileCount = 4;
        preview.jsonlRecordCount = 12;
        preview.expandedSizeBytes = 1234;
        full.preview = preview;
        QTest::newRow("everything") << full
                                    << QStringList{"4", "12", "1 KB", "Apache-2.0", QStringLiteral("ab").repeated(32)};

        CommunityValidationResponse noPreview = full;
        noPreview.preview.reset();
        QTest::newRow("no preview: the discovered files")
            << noPreview << QStringList{"2", "0", "—", "Apache-2.0", QStringLiteral("ab").repeated(32)};

        CommunityValidationResponse emptyPreview = full;
        emptyPreview.preview = CommunityValidationReport{};
        emptyPreview.upload.discoveredFiles.reset();
        emptyPreview.upload.license.reset();
        emptyPreview.upload.sha256.reset();
        QTest::newRow("nothing at all: the sheet's licence") << emptyPreview << QStringList{"0", "0", "—", "CC0-1.0", "—"};
    }

    void reportFallbacks()
    {
        QFETCH(CommunityValidationResponse, validation);
        QFETCH(QStringList, values);
        QStringList shown;
        QStringList labels;
        for (const CommunityUploadModel::SummaryRow &row : CommunityUploadModel::summaryRows(validation, QStringLiteral("CC0-1.0"))) {
            labels.append(row.label);
            shown.append(row.value);
        }
        QCOMPARE(labels, (QStringList{"Generated files", "JSONL records", "Expanded size", "License", "SHA-256"}));
        QCOMPARE(shown, values);
    }

    void reportFilesAndWarnings()
    {
        CommunityValidationResponse validation;
        validation.upload.discoveredFiles =
            QList<CommunityFileSummary>{file("knowledge/knowledge.jsonl", 12), file("README.md", std::nullopt)};
        CommunityValidationReport preview;
        preview.warnings = QStringList{"second <b>not bold</b>", "first"};
        validation.preview = preview;
        const QList<CommunityUploadModel::FileRow> rows = CommunityUploadModel::fileRows(validation);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).records, QStringLiteral("12 records"));
        QCOMPARE(rows.at(1).records, QStringLiteral("—"));
        QCOMPARE(CommunityUploadModel::warnings(validation), (QStringList{"second <b>not bold</b>", "first"}));
        validation.upload.discoveredFiles.reset();
        validation.preview.reset();
        QVERIFY(CommunityUploadModel::fileRows(validation).isEmpty());
        QVERIFY(CommunityUploadModel::warnings(validation).isEmpty());
    }

    void generationNeedsBackendAndSelection()
    {
        const auto model = makeModel();
        model->applyLoadedItems(sampleItems());
        m_environment->setClient(std::nullopt);
        QVERIFY(AsyncTest::settle(model->generateAndValidate()).finished);
        QCOMPARE(model->localError(), std::optional<QString>(QStringLiteral("The local Vantrel Studio backend is not ready.")));
        QVERIFY(!model->working());

        m_environment->setClient(APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("token")));
        model->setSelectedIDs({QStringLiteral("gone")});
        QVERIFY(AsyncTest::settle(model->generateAndValidate()).finished);
        QCOMPARE(model->localError(), std::optional<QString>(QStringLiteral("Select at least one existing workspace item.")));
        QVERIFY(!model->working());
        m_environment->setClient(std::nullopt);
    }

    void submissionWithoutReportDoesNothing()
    {
        const auto model = makeModel();
        QSignalSpy state(model.get(), &CommunityUploadModel::stateChanged);
        QVERIFY(AsyncTest::settle(model->submitForReview()).finished);
        QVERIFY(state.isEmpty());
        QVERIFY(!model->working());
    }
};

QTEST_GUILESS_MAIN(CommunityUploadModelTest)
#include "tst_CommunityUploadModel.moc"
