// The share sheet on the offscreen platform, opened from the hub against the
// stand-in backend (stacks with items of every kind, a stack of 101 memories,
// a stack whose Script holds an access key) and the stand-in community
// service: the picker's counts, tabs and buttons, the listing form, the
// upload road as the service logs it, the report, the submission and closing,
// the service's failures, and closing while work runs. With
// VANTREL_SCREENSHOT_DIR set, pictures of both steps are saved there.

#include "client/APIClient.h"
#include "client/HttpTransport.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityHubEnvironment.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityStore.h"
#include "community/CommunityUploadModel.h"
#include "community/CommunityUploadPicker.h"
#include "community/CommunityUploadView.h"
#include "community/CommunityView.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "support/StandInSeed.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int wait = 20000;
const QString userID = QStringLiteral("0b7e2c4a-9d1f-4e3a-8c5b-6a7d8e9f0a1b");
const QString email = QStringLiteral("sharer@example.org");
const QString password = QStringLiteral("pw");
const QString shareStack = QStringLiteral("share");
const QString bigStack = QStringLiteral("big");
const QString secretStack = QStringLiteral("secret");
const QString lifecyclePath = QStringLiteral("/functions/v1/pack-lifecycle");
const QString uploadsPath = QStringLiteral("/rest/v1/community_uploads");

QJsonObject seed()
{
    QJsonArray many;
    for (int i = 0; i < 101; ++i)
        many.append(QJsonObject{{"id", QStringLiteral("big-%1").arg(i, 3, 10, QLatin1Char('0'))},
                                {"name", QStringLiteral("Note %1").arg(i)},
                                {"content", QStringLiteral("Fact number %1.").arg(i)}});
    return {
        {"episodes",
         QJsonObject{{shareStack,
                      QJsonArray{QJsonObject{{"id", "m1"}, {"name", "Hopper"}, {"content", "Grace Hopper found the first actual bug."}},
                                 QJsonObject{{"id", "m2"}, {"name", "Lovelace"}, {"content", "Ada Lovelace wrote the first program."}},
                                 // Outside text shows as written, markup included.
                                 QJsonObject{{"id", "m3"}, {"name", "<b>Bold</b> & co"}, {"content", "Tags stay text."}}}},
                     {bigStack, many}}},
        {"blocks", QJsonObject{{shareStack, QJsonArray{QJsonObject{{"block_id", "b1"}, {"scope", "Research"},
                                                                    {"summary", "Collect notes"}}}}}},
        {"scripts",
         QJsonObject{{shareStack, QJsonArray{QJsonObject{{"script_id", "s1"}, {"name", "Greeter"},
                                                         {"description", "Says hello"}, {"code", "print('hello')"}}}},
                     {secretStack, QJsonArray{QJsonObject{{"script_id", "s9"}, {"name", "Deployer"},
                                                          {"description", "Pushes a release"},
                                                          {"code", "aws_key = \"AKIAIOSFODNN7EXAMPLE\"\n"}}}}}},
        {"programs", QJsonObject{{shareStack, QJsonArray{QJsonObject{{"name", "Daily"}, {"source", "say()"}}}}}},
    };
}

QString bodyAction(const QJsonObject &request)
{
    return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8())
        .object()
        .value(QStringLiteral("action"))
        .toString();
}

QJsonObject bodyOf(const QJsonObject &request)
{
    return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
}

} // namespace

class CommunityUploadViewTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;
    QTemporaryDir m_seedDir;
    CommunityServicePeer m_service;
    StandInBackend m_backend;
    std::unique_ptr<HttpTransport> m_transport;
    std::unique_ptr<CommunityInstallLedger> m_ledger;
    std::unique_ptr<CommunityHubEnvironment> m_environment;
    std::unique_ptr<CommunityView> m_view;

    APIClient client() const { return APIClient(m_backend.base(), m_backend.token()); }

    CommunityHubServices services()
    {
        CommunityHubServices services;
        services.makeStore = [this] {
            CommunityStore::SessionFunctions functions;
            functions.read = [] { return std::optional<CommunityAuthSession>(); };
            functions.write = [](const CommunityAuthSession &) {};
            functions.clear = [] {};
            return new CommunityStore(
                m_transport.get(),
                CommunityBackendConfiguration{m_service.base(), m_service.apikey(), QStringLiteral("https://vantrel.studio/")},
                m_ledger.get(), functions);
        };
        services.choosePackFile = [](QWidget *, CommunityHubServices::Chosen chosen) { chosen({}, QString()); };
        return services;
    }

    // A fresh hub on its first (empty) catalog.
    bool openHub()
    {
        m_view = std::make_unique<CommunityView>(services(), m_environment.get());
        m_view->resize(1100, 760);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            return false;
        return QTest::qWaitFor([&] { return !m_view->store()->isLoading(); }, wait);
    }

    bool signIn()
    {
        CommunityStore *store = m_view->store();
        if (AsyncTest::settle(store->signIn(email, password, std::nullopt), wait).failed())
            return false;
        // The profile and the moderator probe settle before the log is read.
        return QTest::qWaitFor([&] { return store->profile().has_value(); }, wait);
    }

    // Opens the sheet from the catalog's upload button and waits for its items.
    CommunityUploadView *openSheet(int expected)
    {
        if (!m_view->store()->user() && !signIn())
            return nullptr;
        QTest::mouseClick(m_view->catalog()->uploadButton(), Qt::LeftButton);
        CommunityUploadView *sheet = m_view->uploadSheet();
        if (!sheet || !QTest::qWaitForWindowExposed(sheet))
            return nullptr;
        sheet->model()->setClosingPauseForTesting(std::chrono::milliseconds(250));
        if (!QTest::qWaitFor([&] { return !sheet->model()->loadingItems() && sheet->model()->items().size() == expected; },
                             wait)) {
            qWarning("%d items listed, %d expected", int(sheet->model()->items().size()), expected);
            return nullptr;
        }
        QCoreApplication::processEvents();
        m_service.clearRequests();
        return sheet;
    }

    static void clickRow(CommunityUploadView *sheet, int row)
    {
        CommunityUploadItemView *list = sheet->picker()->list();
        const QRect rect = list->rowRect(row);
        QVERIFY(!rect.isNull());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    static QString rowName(CommunityUploadView *sheet, int row)
    {
        return sheet->picker()->listModel()->index(row).data(Qt::AccessibleTextRole).toString();
    }

    static void chooseTab(CommunityUploadView *sheet, CommunityTab tab)
    {
        QTest::mouseClick(sheet->picker()->tabButton(tab), Qt::LeftButton);
        QCOMPARE(sheet->model()->selectedTab(), tab);
    }

    static void typeInto(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // "METHOD path" of the upload road's requests (action for lifecycle calls).
    QStringList uploadRoad()
    {
        QStringList road;
        for (const QJsonValue &value : m_service.requests()) {
            const QJsonObject request = value.toObject();
            const QString path = request.value(QStringLiteral("path")).toString();
            const QString method = request.value(QStringLiteral("method")).toString();
            if (path == lifecyclePath) {
                const QString action = bodyAction(request);
                if (action != QStringLiteral("moderation_list"))
                    road.append(action);
            } else if (path.startsWith(QStringLiteral("/storage/v1/object/community-staging"))) {
                road.append(method + QStringLiteral(" staging"));
            } else if (path == uploadsPath) {
                road.append(method + QStringLiteral(" uploads"));
            }
        }
        return road;
    }

    QList<QJsonObject> inserts()
    {
        QList<QJsonObject> rows;
        for (const QJsonValue &value : m_service.requests(QStringLiteral("POST"), uploadsPath))
            rows.append(bodyOf(value.toObject()));
        return rows;
    }

    bool generate(CommunityUploadView *sheet)
    {
        if (!sheet->uploadButton()->isEnabled())
            return false;
        QTest::mouseClick(sheet->uploadButton(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return !sheet->model()->working(); }, wait);
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_service.seed({{"users", QJsonArray{QJsonObject{{"id", userID}, {"email", email}, {"password", password}}}},
                        {"profiles", QJsonArray{QJsonObject{{"user_id", userID}, {"username", "sharer"}}}}});
        StandInBackend::Options options;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), writeStandInSeed(m_seedDir, seed()));
        QVERIFY2(m_backend.start(options), qPrintable(m_backend.errorString()));
        for (const auto &[name, purpose] : {std::pair{"Review", "Check a draft"}, std::pair{"Onboarding", "Welcome new people"}})
            m_backend.call(QStringLiteral("POST"), QStringLiteral("/tool"),
                           QJsonObject{{"name", "save_flow"},
                                       {"arguments", QJsonObject{{"group_id", shareStack}, {"name", name},
                                                                 {"purpose", purpose}, {"procedure", "Read, then act."}}}});
        m_transport = std::make_unique<HttpTransport>();
        m_ledger = std::make_unique<CommunityInstallLedger>(m_temp.filePath(QStringLiteral("installed-packages.json")));
        m_environment = std::make_unique<CommunityHubEnvironment>(nullptr, nullptr);
    }

    void init()
    {
        m_environment->setClient(client());
        m_environment->setGroup(shareStack);
        m_service.configure({{"validate_ok", true}, {"validate_preview", true}, {"validate_license_and_checksum", true},
                             {"validate_refusal", QJsonValue::Null}, {"validate_extra_files", 0}});
        QVERIFY(openHub());
    }

    void cleanup()
    {
        m_service.control(QStringLiteral("/__control/clear_scripts"));
        m_view.reset();
        // Tasks still running end on their own; nothing of them may touch a closed sheet.
        QTest::qWait(20);
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_environment.reset();
        m_ledger.reset();
        m_transport.reset();
    }

    void itemsWithTabCounts()
    {
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        CommunityUploadPicker *picker = sheet->picker();
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Share existing workspace items"));
        QCOMPARE(picker->tabButton(CommunityTab::all)->shownText(), QStringLiteral("All assets 8"));
        QCOMPARE(picker->tabButton(CommunityTab::knowledge)->shownText(), QStringLiteral("Knowledge 3"));
        QCOMPARE(picker->tabButton(CommunityTab::flow)->shownText(), QStringLiteral("Flows 2"));
        QCOMPARE(picker->tabButton(CommunityTab::block)->shownText(), QStringLiteral("Blocks 1"));
        QCOMPARE(picker->tabButton(CommunityTab::script)->shownText(), QStringLiteral("Scripts 1"));
        QCOMPARE(picker->tabButton(CommunityTab::play)->shownText(), QStringLiteral("Plays 1"));
        QCOMPARE(picker->countLabel()->text(), QStringLiteral("8 items"));
        QCOMPARE(picker->badge()->text(), QStringLiteral("0 selected"));
        QVERIFY(picker->list()->isVisible());
        QCOMPARE(picker->listModel()->rowCount(), 8);
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("Workspace Collection"));
        QCOMPARE(sheet->uploaderLabel()->text(), userID);
        QCOMPARE(sheet->licenseMenu()->currentText(), QStringLiteral("MIT"));
        QCOMPARE(sheet->licenseMenu()->count(), 7);
        QCOMPARE(sheet->tagsField()->text(), QStringLiteral("RAG, community"));
        QCOMPARE(sheet->selectedCountLabel()->text(), QStringLiteral("0 selected"));
        QVERIFY(!sheet->uploadButton()->isEnabled());
        QVERIFY(!sheet->clearSelectionButton()->isEnabled());
        QVERIFY(!sheet->errorRow()->isVisible());

        // Rows span the list, also after the sheet grows.
        CommunityUploadItemView *list = picker->list();
        const int before = list->rowRect(0).width();
        QVERIFY(before > list->viewport()->width() - 20);
        sheet->resize(sheet->width() + 200, sheet->height());
        QTRY_VERIFY(list->rowRect(0).width() > before + 150);

        // Rows are named for what a click does; outside text stays text.
        QStringList names;
        for (int row = 0; row < picker->listModel()->rowCount(); ++row)
            names.append(rowName(sheet, row));
        QVERIFY2(names.contains(QStringLiteral("Select <b>Bold</b> & co, Knowledge")), qPrintable(names.join(u'|')));
        QVERIFY(names.contains(QStringLiteral("Select Daily, Plays")));

        // A search that matches nothing keeps the counts.
        QTest::keyClicks(picker->searchField(), QStringLiteral("zzz"));
        QCOMPARE(sheet->model()->searchText(), QStringLiteral("zzz"));
        QVERIFY(picker->noMatchState()->isVisible());
        QCOMPARE(picker->countLabel()->text(), QStringLiteral("0 items"));
        QCOMPARE(picker->tabButton(CommunityTab::all)->shownText(), QStringLiteral("All assets 8"));
        QVERIFY(!picker->selectVisibleButton()->isEnabled());
        QVERIFY(picker->clearSearchButton()->isVisible());
        QTest::mouseClick(picker->clearSearchButton(), Qt::LeftButton);
        QVERIFY(picker->searchField()->text().isEmpty());
        QVERIFY(!picker->clearSearchButton()->isVisible());
        QVERIFY(picker->list()->isVisible());

        // The reload button lists the stack again.
        QTest::mouseClick(picker->reloadButton(), Qt::LeftButton);
        QVERIFY(sheet->model()->loadingItems());
        QVERIFY(picker->loadingState()->isVisible());
        QVERIFY(!picker->reloadButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->model()->loadingItems(), wait);
        QVERIFY(picker->list()->isVisible());
    }

    void selectVisibleAddsToChosenFlows()
    {
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        CommunityUploadPicker *picker = sheet->picker();
        chooseTab(sheet, CommunityTab::flow);
        QCOMPARE(picker->listModel()->rowCount(), 2);
        clickRow(sheet, 0);
        clickRow(sheet, 1);
        QCOMPARE(picker->badge()->text(), QStringLiteral("2 selected"));
        QVERIFY(rowName(sheet, 0).startsWith(QStringLiteral("Deselect ")));
        QVERIFY(rowName(sheet, 0).endsWith(QStringLiteral(", Flows")));

        chooseTab(sheet, CommunityTab::knowledge);
        QCOMPARE(picker->listModel()->rowCount(), 3);
        QTest::mouseClick(picker->selectVisibleButton(), Qt::LeftButton);
        QCOMPARE(picker->badge()->text(), QStringLiteral("5 selected"));
        QCOMPARE(sheet->selectedCountLabel()->text(), QStringLiteral("5 selected"));

        chooseTab(sheet, CommunityTab::flow);
        for (int row = 0; row < 2; ++row)
            QVERIFY(picker->listModel()->index(row).data(CommunityUploadItemList::SelectedRole).toBool());
        // A click on a chosen row drops it.
        clickRow(sheet, 1);
        QCOMPARE(picker->badge()->text(), QStringLiteral("4 selected"));
        QVERIFY(sheet->uploadButton()->isEnabled());
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("upload-selection")));
        sheet->scrollArea()->verticalScrollBar()->setValue(sheet->scrollArea()->verticalScrollBar()->maximum());
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("upload-selection-form")));
    }

    void clearUnderScriptsEmptiesEverything()
    {
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        CommunityUploadPicker *picker = sheet->picker();
        QTest::mouseClick(picker->selectVisibleButton(), Qt::LeftButton);
        QCOMPARE(picker->badge()->text(), QStringLiteral("8 selected"));
        chooseTab(sheet, CommunityTab::script);
        QVERIFY(picker->clearButton()->isEnabled());
        QTest::mouseClick(picker->clearButton(), Qt::LeftButton);
        QCOMPARE(picker->badge()->text(), QStringLiteral("0 selected"));
        QVERIFY(sheet->model()->selectedIDs().isEmpty());
        QVERIFY(!picker->clearButton()->isEnabled());
        QVERIFY(!sheet->uploadButton()->isEnabled());
    }

    void counterTurnsRedPastTheLimit()
    {
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        QVERIFY(sheet->uploadButton()->isEnabled());
        sheet->descriptionEditor()->setPlainText(QStringLiteral("d").repeated(2000));
        QCOMPARE(sheet->counterLabel()->text(), QStringLiteral("2000/2,000"));
        QCOMPARE(sheet->counterLabel()->palette().color(QPalette::WindowText), AppTheme::tertiaryText());
        QVERIFY(sheet->uploadButton()->isEnabled());
        sheet->descriptionEditor()->moveCursor(QTextCursor::End);
        QTest::keyClick(sheet->descriptionEditor(), Qt::Key_X);
        QCOMPARE(sheet->counterLabel()->text(), QStringLiteral("2001/2,000"));
        QCOMPARE(sheet->counterLabel()->palette().color(QPalette::WindowText), AppTheme::systemRed());
        QCOMPARE(sheet->model()->description().size(), 2001); // nothing is cut
        QVERIFY(!sheet->uploadButton()->isEnabled());

        // A one-letter title disables it too, without a message.
        sheet->descriptionEditor()->clear();
        QVERIFY(sheet->uploadButton()->isEnabled());
        typeInto(sheet->titleField(), QStringLiteral("  a  "));
        QVERIFY(!sheet->uploadButton()->isEnabled());
        QVERIFY(!sheet->errorRow()->isVisible());
    }

    void signedOutAndThenSignedIn()
    {
        // Opened directly: the hub sends a signed-out user to the account sheet.
        CommunityUploadView sheet(m_view->sharedStore(), m_environment.get());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.uploaderLabel()->text(), QStringLiteral("Sign in to upload"));
        QVERIFY(sheet.uploaderLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(signIn());
        QCOMPARE(sheet.uploaderLabel()->text(), userID);
    }

    void backendStopped()
    {
        m_environment->setClient(std::nullopt);
        CommunityUploadView *sheet = nullptr;
        QVERIFY(signIn());
        QTest::mouseClick(m_view->catalog()->uploadButton(), Qt::LeftButton);
        sheet = m_view->uploadSheet();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTRY_VERIFY(sheet->errorRow()->isVisible());
        QCOMPARE(sheet->errorBanner()->message(), QStringLiteral("The local Vantrel Studio backend is not ready."));
        QVERIFY(sheet->picker()->emptyState()->isVisible());
        QCOMPARE(sheet->picker()->emptyState()->titleLabel()->text(), QStringLiteral("No shareable items found"));
        QCOMPARE(sheet->picker()->tabButton(CommunityTab::all)->shownText(), QStringLiteral("All assets 0"));
        QVERIFY(!sheet->uploadButton()->isEnabled());
        QVERIFY(!sheet->picker()->selectVisibleButton()->isEnabled());
        QCOMPARE(sheet->titleField()->text(), QString());
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("upload-not-ready")));

        // The sheet follows the backend: once it is back, a reload lists the items.
        m_environment->setClient(client());
        QTest::mouseClick(sheet->picker()->reloadButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->items().size(), 8, wait);
        QVERIFY(!sheet->errorRow()->isVisible());
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("Workspace Collection"));
    }

    void uploadAndSubmitEndToEnd()
    {
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        QPointer<CommunityUploadView> guard(sheet);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        typeInto(sheet->titleField(), QStringLiteral("  Team Kit  "));
        sheet->descriptionEditor()->setFocus();
        QTest::keyClicks(sheet->descriptionEditor(), QStringLiteral("  Notes, a Flow and a Script.  "));
        typeInto(sheet->tagsField(), QStringLiteral("RAG, community, ,flows,,RAG"));
        sheet->licenseMenu()->setFocus();
        QTest::keyClick(sheet->licenseMenu(), Qt::Key_Down);
        QCOMPARE(sheet->model()->license(), QStringLiteral("Apache-2.0"));

        QVERIFY(generate(sheet));
        QVERIFY2(!sheet->model()->localError(), qPrintable(sheet->model()->localError().value_or(QString())));
        QVERIFY(sheet->model()->validation());

        // The road, in order, as the service logged it.
        QCOMPARE(uploadRoad(), (QStringList{"reserve", "POST staging", "POST uploads", "validate"}));
        const QList<QJsonObject> rows = inserts();
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.first();
        const QString slug = row.value(QStringLiteral("slug")).toString();
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                        "upload-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))
                     .match(slug)
                     .hasMatch(),
                 qPrintable(slug));
        QCOMPARE(row.value(QStringLiteral("original_file_name")).toString(), slug + QStringLiteral(".pack"));
        QCOMPARE(row.value(QStringLiteral("title")).toString(), QStringLiteral("Team Kit"));
        QCOMPARE(row.value(QStringLiteral("description")).toString(), QStringLiteral("  Notes, a Flow and a Script.  "));
        QCOMPARE(row.value(QStringLiteral("license")).toString(), QStringLiteral("Apache-2.0"));
        QStringList tags;
        for (const QJsonValue &tag : row.value(QStringLiteral("tags")).toArray())
            tags.append(tag.toString());
        tags.sort();
        QCOMPARE(tags, (QStringList{"RAG", "community", "flows"}));
        const QString uploadID = row.value(QStringLiteral("id")).toString();
        const QString stagingPath = QStringLiteral("/storage/v1/object/community-staging/") + userID + u'/' + uploadID
                                    + QStringLiteral(".pack");
        QCOMPARE(m_service.requests(QStringLiteral("POST"), stagingPath).size(), 1);
        // The package carries the trimmed title and the description as typed.
        const QByteArray package = QByteArray::fromBase64(
            m_service.requests(QStringLiteral("POST"), stagingPath).first().toObject().value("body_b64").toString().toLatin1());
        const CommunityPackContents contents = CommunityPackageInstaller::readAndValidate(package);
        QCOMPARE(contents.packageName, std::optional<QString>(slug));
        QVERIFY(package.contains("# Team Kit\n\n  Notes, a Flow and a Script.  \n\n## Included"));
        QVERIFY(package.contains(R"("description":"  Notes, a Flow and a Script.  ")"));

        // The review step shows what the service reported.
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Review your community submission"));
        QVERIFY(!sheet->picker()->isVisible());
        QVERIFY(sheet->report()->isVisible());
        QCOMPARE(sheet->reportTitleLabel()->text(), QStringLiteral("Team Kit"));
        QCOMPARE(sheet->messageLabel()->text(),
                 QStringLiteral("The selected workspace items were uploaded privately and passed server validation."));
        const CommunityValidationResponse &validation = *sheet->model()->validation();
        QVERIFY(validation.preview && validation.preview->fileCount && validation.preview->jsonlRecordCount);
        QCOMPARE(qint64(CommunityPackageInstaller::inspectZipDirectory(package).size()), *validation.preview->fileCount);
        QStringList values;
        for (QLabel *value : sheet->summaryValueLabels())
            values.append(value->text());
        QCOMPARE(values, (QStringList{QString::number(*validation.preview->fileCount),
                                      QString::number(*validation.preview->jsonlRecordCount),
                                      values.value(2), QStringLiteral("Apache-2.0"),
                                      CommunityPackageInstaller::sha256(package)}));
        QVERIFY(values.value(2).endsWith(QStringLiteral(" KB")) || values.value(2).endsWith(QStringLiteral(" bytes")));
        QCOMPARE(sheet->filePathLabels().size(), int(validation.upload.discoveredFiles->size()));
        QCOMPARE(sheet->filesCapNote(), nullptr);
        QStringList records;
        for (QLabel *label : sheet->fileRecordLabels())
            records.append(label->text());
        QVERIFY(records.contains(QStringLiteral("—"))); // the README has no records
        QVERIFY(records.contains(QStringLiteral("3 records")));
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("upload-review")));

        // Submit waits for the tick.
        QVERIFY(!sheet->submitButton()->isEnabled());
        QTest::mouseClick(sheet->attestBox(), Qt::LeftButton, {}, QPoint(8, sheet->attestBox()->height() / 2));
        QVERIFY(sheet->submitButton()->isEnabled());
        QTest::mouseClick(sheet->attestBox(), Qt::LeftButton, {}, QPoint(8, sheet->attestBox()->height() / 2));
        QVERIFY(!sheet->submitButton()->isEnabled());
        QTest::mouseClick(sheet->attestBox(), Qt::LeftButton, {}, QPoint(8, sheet->attestBox()->height() / 2));
        QVERIFY(sheet->model()->attestRights());
        m_service.clearRequests();
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->submitButton()->text(), QStringLiteral("Submitting…"));
        QVERIFY(!sheet->submitButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(sheet->messageLabel()->text(),
                                  QStringLiteral("Submitted successfully. The selected items remain private while the "
                                                 "moderator reviews them."),
                                  wait);
        QVERIFY(guard); // still open for the pause
        QTRY_VERIFY_WITH_TIMEOUT(!guard, wait);
        QVERIFY(!m_view->uploadSheet());
        const QJsonArray lifecycle = m_service.requests(QStringLiteral("POST"), lifecyclePath);
        QVERIFY(!lifecycle.isEmpty());
        const QJsonObject submit = bodyOf(lifecycle.first().toObject());
        QCOMPARE(submit.value(QStringLiteral("action")).toString(), QStringLiteral("submit_review"));
        QCOMPARE(submit.value(QStringLiteral("upload_id")).toString(), uploadID);
        QCOMPARE(submit.value(QStringLiteral("attestation")), QJsonValue(true));
        QCOMPARE(m_view->store()->bannerMessage(),
                 std::optional<QString>(QStringLiteral("Submitted for moderator review. The package remains private "
                                                       "until approval.")));
    }

    void twoGenerationsUseTwoSlugs()
    {
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        chooseTab(sheet, CommunityTab::flow);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        // The service's title comes back as text, markup and all.
        typeInto(sheet->titleField(), QStringLiteral("<i>Kit</i> &amp;"));
        QVERIFY(generate(sheet));
        QVERIFY(sheet->model()->validation());
        QCOMPARE(sheet->reportTitleLabel()->text(), QStringLiteral("<i>Kit</i> &amp;"));
        QCOMPARE(sheet->reportTitleLabel()->textFormat(), Qt::PlainText);
        QTest::mouseClick(sheet->attestBox(), Qt::LeftButton, {}, QPoint(8, sheet->attestBox()->height() / 2));
        QTest::mouseClick(sheet->changeSelectionButton(), Qt::LeftButton);
        QVERIFY(!sheet->model()->validation());
        QVERIFY(!sheet->model()->attestRights());
        QVERIFY(!sheet->messageRow()->isVisible());
        QVERIFY(sheet->picker()->isVisible());
        QCOMPARE(sheet->picker()->badge()->text(), QStringLiteral("2 selected"));
        QVERIFY(generate(sheet));
        QVERIFY(sheet->model()->validation());
        const QList<QJsonObject> rows = inserts();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows.at(0).value("slug").toString() != rows.at(1).value("slug").toString());
        QVERIFY(rows.at(0).value("original_file_name").toString() != rows.at(1).value("original_file_name").toString());
        for (const QJsonObject &row : rows)
            QCOMPARE(row.value("original_file_name").toString(), row.value("slug").toString() + QStringLiteral(".pack"));
        // The box starts unticked on the new report.
        QVERIFY(!sheet->attestBox()->isChecked());
        QVERIFY(!sheet->submitButton()->isEnabled());
    }

    void moreThanAHundredItemsSendNothing()
    {
        m_environment->setGroup(bigStack);
        CommunityUploadView *sheet = openSheet(101);
        QVERIFY(sheet);
        chooseTab(sheet, CommunityTab::knowledge);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        QCOMPARE(sheet->picker()->badge()->text(), QStringLiteral("101 selected"));
        QVERIFY(sheet->uploadButton()->isEnabled());
        QVERIFY(generate(sheet));
        QCOMPARE(sheet->errorBanner()->message(),
                 QStringLiteral("Select no more than 100 items per package so it can be installed in every app."));
        QVERIFY(!sheet->model()->validation());
        QCOMPARE(sheet->model()->selectedIDs().size(), 101);
        QCOMPARE(m_service.requests().size(), 0);
    }

    void credentialInAScriptIsRefused()
    {
        m_environment->setGroup(secretStack);
        CommunityUploadView *sheet = openSheet(1);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        QVERIFY(generate(sheet));
        QVERIFY2(sheet->errorBanner()->message().startsWith(QStringLiteral("Potential credentials")),
                 qPrintable(sheet->errorBanner()->message()));
        QVERIFY(!sheet->model()->validation());
        QVERIFY(!sheet->messageRow()->isVisible());
        QCOMPARE(m_service.requests().size(), 0); // not even "reserve"
    }

    void serviceReplies_data()
    {
        QTest::addColumn<QJsonObject>("switches");
        QTest::addColumn<QString>("error");      // empty: the review step
        QTest::addColumn<QStringList>("summary"); // checked where not empty
        QTest::newRow("ok false is a failure")
            << QJsonObject{{"validate_ok", false}}
            << QStringLiteral("The community service did not accept the package. Rejected by the stand-in.") << QStringList();
        QTest::newRow("a refusal") << QJsonObject{{"validate_refusal", "Package rejected: unsupported file."}}
                                   << QStringLiteral("Community request failed (HTTP 422): Package rejected: unsupported file.")
                                   << QStringList();
        QTest::newRow("no preview") << QJsonObject{{"validate_preview", false}} << QString()
                                    << QStringList{"files", "0", "—", "*", "*"};
        QTest::newRow("no licence or checksum") << QJsonObject{{"validate_license_and_checksum", false}} << QString()
                                                << QStringList{"*", "*", "*", "CC0-1.0", "—"};
    }

    void serviceReplies()
    {
        QFETCH(QJsonObject, switches);
        QFETCH(QString, error);
        QFETCH(QStringList, summary);
        m_service.configure(switches);
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        chooseTab(sheet, CommunityTab::flow);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        sheet->licenseMenu()->setFocus();
        QTest::keyClick(sheet->licenseMenu(), Qt::Key_Down);
        QTest::keyClick(sheet->licenseMenu(), Qt::Key_Down);
        QCOMPARE(sheet->model()->license(), QStringLiteral("CC0-1.0"));
        QVERIFY(generate(sheet));
        if (!error.isEmpty()) {
            QCOMPARE(sheet->errorBanner()->message(), error);
            QVERIFY(sheet->errorRow()->isVisible());
            QVERIFY(!sheet->model()->validation());
            QVERIFY(!sheet->report());
            QVERIFY(!sheet->messageRow()->isVisible());
            QVERIFY(sheet->picker()->isVisible());
            QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Share existing workspace items"));
            QVERIFY(sheet->uploadButton()->isEnabled()); // another try is possible
            return;
        }
        QVERIFY2(sheet->model()->validation(), qPrintable(sheet->model()->localError().value_or(QString())));
        QStringList values;
        for (QLabel *value : sheet->summaryValueLabels())
            values.append(value->text());
        QCOMPARE(values.size(), summary.size());
        // "files": as many as the upload lists, when the preview does not say.
        const CommunityValidationResponse &validation = *sheet->model()->validation();
        QVERIFY(validation.upload.discoveredFiles && !validation.upload.discoveredFiles->isEmpty());
        const QString discovered = QString::number(validation.upload.discoveredFiles->size());
        for (int i = 0; i < summary.size(); ++i) {
            if (summary.at(i) == QStringLiteral("files"))
                QCOMPARE(values.at(i), discovered);
            else if (summary.at(i) != QStringLiteral("*"))
                QCOMPARE(values.at(i), summary.at(i));
        }
    }

    // The service's file list may be any length: the report shows the first
    // rows and says how many there are.
    void longFileListIsCapped()
    {
        m_service.configure({{"validate_extra_files", 5000}});
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        chooseTab(sheet, CommunityTab::flow);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        QVERIFY(generate(sheet));
        QVERIFY2(sheet->model()->validation(), qPrintable(sheet->model()->localError().value_or(QString())));
        const qsizetype listed = sheet->model()->validation()->upload.discoveredFiles->size();
        QVERIFY(listed > 5000);
        QCOMPARE(sheet->filePathLabels().size(), 200);
        QVERIFY(sheet->filesCapNote());
        QCOMPARE(sheet->filesCapNote()->text(), QStringLiteral("Showing the first 200 of %1.").arg(listed));
        QTRY_VERIFY(sheet->filesCapNote()->isVisibleTo(sheet)); // the report is shown once the layout has run
        QVERIFY(Screenshots::saveSettled(sheet, QStringLiteral("upload-review-5000-files")));
    }

    void closingWhileWorkRuns()
    {
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        QPointer<CommunityUploadView> guard(sheet);
        chooseTab(sheet, CommunityTab::flow);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        // "validate" waits for the test; "reserve" goes through.
        m_service.script({{"method", "POST"}, {"path", lifecyclePath}, {"hold", true}, {"after", 1}});
        QTest::mouseClick(sheet->uploadButton(), Qt::LeftButton);
        QCOMPARE(sheet->uploadButton()->text(), QStringLiteral("Preparing upload…"));
        QVERIFY(!sheet->uploadButton()->isEnabled());
        QVERIFY(!sheet->picker()->reloadButton()->isEnabled());
        QVERIFY(!sheet->picker()->clearButton()->isEnabled());
        QVERIFY(!sheet->clearSelectionButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!guard);

        // A new sheet waits for the store's upload to end.
        sheet = openSheet(8);
        QVERIFY(sheet);
        guard = sheet;
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        QVERIFY(m_view->store()->isUploading());
        QCOMPARE(sheet->uploadButton()->text(), QStringLiteral("Preparing upload…"));
        QVERIFY(!sheet->uploadButton()->isEnabled());
        m_service.release();
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->store()->isUploading(), wait);
        QCOMPARE(m_view->store()->bannerMessage(),
                 std::optional<QString>(QStringLiteral("Package validated. Review the file list and submit it for "
                                                       "moderator approval.")));
        QVERIFY(sheet->uploadButton()->isEnabled());
        QCOMPARE(sheet->uploadButton()->text(), QStringLiteral("Upload selected items"));
        QVERIFY(!sheet->model()->validation()); // the closed sheet's upload is not this one's

        // A submission closed midway ends on the store.
        QVERIFY(generate(sheet));
        QVERIFY(sheet->model()->validation());
        QTest::mouseClick(sheet->attestBox(), Qt::LeftButton, {}, QPoint(8, sheet->attestBox()->height() / 2));
        m_service.hold(QStringLiteral("POST"), lifecyclePath);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!guard);
        m_service.release();
        QTRY_COMPARE_WITH_TIMEOUT(m_view->store()->bannerMessage(),
                                  std::optional<QString>(QStringLiteral("Submitted for moderator review. The package "
                                                                        "remains private until approval.")),
                                  wait);
    }

    void failedSubmissionKeepsTheReview()
    {
        CommunityUploadView *sheet = openSheet(8);
        QVERIFY(sheet);
        chooseTab(sheet, CommunityTab::block);
        QTest::mouseClick(sheet->picker()->selectVisibleButton(), Qt::LeftButton);
        QVERIFY(generate(sheet));
        QVERIFY(sheet->model()->validation());
        QTest::mouseClick(sheet->attestBox(), Qt::LeftButton, {}, QPoint(8, sheet->attestBox()->height() / 2));
        m_service.fail(QStringLiteral("POST"), lifecyclePath, 429, {{"message", "Too many pending submissions"}});
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->model()->working(), wait);
        QCOMPARE(sheet->errorBanner()->message(),
                 QStringLiteral("Community request failed (HTTP 429): Too many pending submissions"));
        QVERIFY(sheet->report()->isVisible());
        QVERIFY(sheet->attestBox()->isChecked());
        QVERIFY(sheet->submitButton()->isEnabled());
        QCOMPARE(sheet->messageLabel()->text(),
                 QStringLiteral("The selected workspace items were uploaded privately and passed server validation."));
        QVERIFY(m_view->uploadSheet());
    }
};

QTEST_MAIN(CommunityUploadViewTest)
#include "tst_CommunityUploadView.moc"
