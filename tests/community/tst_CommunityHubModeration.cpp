// The review queue and its moderation cards, and the hub's account and
// moderation paths end to end, on the offscreen platform against the stand-in
// community service (a moderator, uploads with and without optional fields,
// decisions held or refused) and the stand-in backend (browser verification).

#include "client/HttpTransport.h"
#include "community/CommunityAccountView.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityHubEnvironment.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityModerationCard.h"
#include "community/CommunityReviewQueueModel.h"
#include "community/CommunityReviewQueueSection.h"
#include "community/CommunityStore.h"
#include "community/CommunityView.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for conditions that hang on a service reply. The polls stop as soon
// as the condition holds, so a generous value costs time just when a test fails.
constexpr int wait = 15000;
// The seeded user, profile and moderator entries are tied together by this id, so all three must
// use it.
const QString moderatorID = QStringLiteral("7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f");
const QString moderatorEmail = QStringLiteral("moderator@example.org");
const QString password = QStringLiteral("Str0ng!Passw0rd");
const QString lifecyclePath = QStringLiteral("/functions/v1/pack-lifecycle");
// 64 hexadecimal digits. A card shows the first twelve, "0123456789ab", followed by an ellipsis.
const QString checksum = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// An absent `records` differs from a count of 0: it marks a file that has no record count, such as
// a README.
CommunityFileSummary file(const QString &path, std::optional<qint64> records)
{
    CommunityFileSummary summary;
    summary.path = path;
    summary.records = records;
    return summary;
}

// A queued upload with every optional field, and one with none.
QJsonObject fullUpload(const QString &id, const QString &title)
{
    // The card texts follow from these values: 20480 bytes read as "20 KB", and three files with
    // 10, no and 5 records read as "3 validated files · 15 JSONL records".
    return {{"id", id},
            {"title", title},
            {"slug", "slug-" + id},
            {"original_file_name", id + ".pack"},
            {"license", "MIT"},
            {"size_bytes", 20480},
            {"sha256", checksum},
            {"status", "submitted"},
            {"review_status", "needs_second_look"},
            {"discovered_files", QJsonArray{QJsonObject{{"path", "knowledge/knowledge.jsonl"}, {"records", 10}},
                                            QJsonObject{{"path", "README.md"}},
                                            QJsonObject{{"path", "flows/flows.jsonl"}, {"records", 5}}}}};
}

QJsonObject bareUpload(const QString &id, const QString &title)
{
    // With the other fields missing, a card has to fall back: the id stands in for the file name,
    // the badge reads PENDING and the license reads "No license".
    return {{"id", id}, {"title", title}, {"status", "submitted"}};
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class CommunityHubModerationTest : public QObject
{
    Q_OBJECT

    CommunityServicePeer m_service;
    StandInBackend m_backend;
    QTemporaryDir m_temp;
    // The store gets this and the ledger as raw pointers, so both have to outlive it; cleanup()
    // releases them last.
    std::unique_ptr<HttpTransport> m_transport;
    std::unique_ptr<CommunityInstallLedger> m_ledger;
    // Either the store made by openSection() or a share of the hub's own store. While it is set,
    // cleanup() waits for the store to fall idle before dropping it.
    std::shared_ptr<CommunityStore> m_store;
    std::unique_ptr<CommunityReviewQueueSection> m_section;
    std::unique_ptr<CommunityHubEnvironment> m_environment;
    std::unique_ptr<CommunityView> m_view;
    // Addresses handed to the hub's browser opener, in order; no browser is started.
    QStringList m_opened;

    // Returns a bare pointer that the caller takes over: openSection() wraps it in a shared
    // pointer, and the hub receives it through `makeStore`. The session functions keep nothing, so
    // each new store starts signed out.
    CommunityStore *makeStore()
    {
        CommunityStore::SessionFunctions functions;
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        return new CommunityStore(
            m_transport.get(),
            CommunityBackendConfiguration{m_service.base(), m_service.apikey(), QStringLiteral("https://vantrel.studio/")},
            m_ledger.get(), functions);
    }

    // Seeding by itself adds to the uploads already there, as openEditorSurvivesAReload() uses for
    // its third upload. The reset comes first so that the queue holds exactly the given list.
    void seedQueue(const QJsonArray &uploads)
    {
        m_service.control(QStringLiteral("/__control/reset_uploads"));
        m_service.seed({{"uploads", uploads}});
    }

    // A section on a moderator's store showing the queue.
    bool openSection(int expected)
    {
        // The deleter posts the deletion instead of carrying it out at once. The object therefore
        // lives until deferred deletes are handled, which cleanup() forces before it frees the
        // ledger and transport.
        m_store = std::shared_ptr<CommunityStore>(makeStore(), [](CommunityStore *s) { s->deleteLater(); });
        m_section = std::make_unique<CommunityReviewQueueSection>(m_store);
        // Cards are built for the visible part of the column, so this height influences how many
        // exist at first.
        m_section->resize(900, 700);
        m_section->show();
        if (!QTest::qWaitForWindowExposed(m_section.get()))
            return false;
        if (AsyncTest::settle(m_store->signIn(moderatorEmail, password, std::nullopt)).failed())
            return false;
        // Moderator access and the slot count come first, then the cards. Up to three uploads are
        // expected to have their cards built in full; for a longer queue one built card is enough,
        // since the rest wait for scrolling.
        return QTest::qWaitFor([&] { return m_store->isModerator() && m_section->slotCount() == expected; }, wait)
            && QTest::qWaitFor([&] { return expected > 3 ? !m_section->cards().isEmpty() : m_section->cards().size() == expected; },
                               wait);
    }

    // Queue loads go to the same path as decisions, so they are filtered out by their action. What
    // remains are the decision bodies, parsed from the recorded text and ready to compare as whole
    // objects.
    QJsonArray decisions()
    {
        QJsonArray sent;
        for (const QJsonValue &request : m_service.requests(QStringLiteral("POST"), lifecyclePath)) {
            const QJsonObject body =
                QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
            if (body.value("action").toString() != QStringLiteral("moderation_list"))
                sent.append(body);
        }
        return sent;
    }

    // The service keeps back its reply to this action until release() is called, which lets a test
    // look at a card while its decision is still running.
    void holdDecision(const QString &action)
    {
        m_service.script({{"method", "POST"}, {"path", lifecyclePath}, {"action", action}, {"hold", true}});
    }

    // The error text carries markup on purpose, so a test can show that the service's words reach
    // the card unrendered.
    void refuseDecision(const QString &action)
    {
        m_service.script({{"method", "POST"},
                          {"path", lifecyclePath},
                          {"action", action},
                          {"status", 403},
                          {"json", QJsonObject{{"ok", false}, {"error", "<i>Moderator</i> access required"}}}});
    }

    // The hub against both stand-ins, shown; the browser opener records what it opens.
    void openHub()
    {
        CommunityHubServices services;
        services.makeStore = [this] { return makeStore(); };
        // Returning true tells the hub that the page was opened, so the sign-up goes on to wait
        // for verification.
        services.openBrowser = [this](const QString &url) {
            m_opened.append(url);
            return true;
        };
        // A very short interval, so repeated verification polls add almost nothing to the test's
        // run time.
        services.verificationPollInterval = 5ms;
        m_environment = std::make_unique<CommunityHubEnvironment>(nullptr, nullptr);
        // Browser verification runs against this backend, so the client is set before the view is
        // made and used.
        m_environment->setClient(APIClient(m_backend.base(), m_backend.token()));
        m_view = std::make_unique<CommunityView>(services, m_environment.get());
        m_view->resize(1100, 760);
        m_view->show();
        // A failed QVERIFY leaves just this helper, not the test that called it. Callers therefore
        // look at currentTestFailed() before they touch the view.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // The hub on its catalog, a moderator signed in through the store.
    void openSignedIn()
    {
        // No browser opener and no backend client are set, because this sign-in goes straight to
        // the store and bypasses the account sheet.
        CommunityHubServices services;
        services.makeStore = [this] { return makeStore(); };
        m_environment = std::make_unique<CommunityHubEnvironment>(nullptr, nullptr);
        m_view = std::make_unique<CommunityView>(services, m_environment.get());
        m_view->resize(1100, 760);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_store = m_view->sharedStore();
        QVERIFY(!AsyncTest::settle(m_store->signIn(moderatorEmail, password, std::nullopt)).failed());
        // The toggle appears once the service has confirmed moderator access, which comes after
        // the sign-in itself has settled.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->reviewToggle()->isVisible(), wait);
    }

    // The hub showing a moderator's review queue with `expected` cards.
    void openQueue(int expected)
    {
        openSignedIn();
        if (QTest::currentTestFailed())
            return;
        // The load started by the sign-in has to end before the click, so that the two do not
        // overlap.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isLoading(), wait);
        QTest::mouseClick(m_view->reviewToggle(), Qt::LeftButton);
        QVERIFY(m_view->showingReviewQueue());
        QTRY_COMPARE_WITH_TIMEOUT(m_view->reviewQueue()->cards().size(), expected, wait);
        // Waits again so that no load is under way when the test scripts its next answer. A late
        // request could otherwise use up the script meant for the test's own click.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isLoading(), wait);
    }

    // The status decides what the hub must do: after 403 moderator access is gone and the queue
    // closes, after 503 access stays and the cards remain.
    void failQueueLoad(int status)
    {
        m_service.script({{"method", "POST"},
                          {"path", lifecyclePath},
                          {"action", "moderation_list"},
                          {"status", status},
                          {"json", QJsonObject{{"ok", false}, {"error", "Queue storage is resting"}}}});
    }

private slots:
    void initTestCase()
    {
        // Fixes the default locale before any text is formatted, so expected strings do not depend
        // on the machine's settings.
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
        QVERIFY(m_temp.isValid());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        StandInBackend::Options options;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_VERIFICATION_PENDING"), QStringLiteral("2"));
        QVERIFY2(m_backend.start(options), qPrintable(m_backend.errorString()));
        // Seeded once for the whole run. init() clears scripts and recorded requests, and
        // seedQueue() replaces the uploads, so the moderator's account stays available to every
        // test.
        m_service.seed({{"users", QJsonArray{QJsonObject{{"id", moderatorID}, {"email", moderatorEmail},
                                                         {"password", password}}}},
                        {"profiles", QJsonArray{QJsonObject{{"user_id", moderatorID}, {"username", "warden"}}}},
                        {"moderators", QJsonArray{moderatorID}}});
    }

    // Leftover scripts and recorded requests would leak into the next test's answers and counts,
    // so both go before anything new is made. The transport and ledger are fresh objects, although
    // the ledger's file path stays the same.
    void init()
    {
        m_service.control(QStringLiteral("/__control/clear_scripts"));
        m_service.clearRequests();
        m_transport = std::make_unique<HttpTransport>();
        m_ledger = std::make_unique<CommunityInstallLedger>(m_temp.filePath(QStringLiteral("installed-packages.json")));
        m_opened.clear();
    }

    // The order matters. The widgets go first because they use the store, and the view goes before
    // the environment it was given as a raw pointer. The store follows, and last the ledger and
    // transport it points to.
    void cleanup()
    {
        m_view.reset();
        m_section.reset();
        m_environment.reset();
        // A reply still held back, for example after a test failed halfway, would keep its request
        // open and the wait below could not succeed.
        if (const int held = m_service.held())
            m_service.release(held);
        // Running work can hold its own share of the store. A use count of 1 together with no load
        // means that the test has the last share and nothing is going to call back.
        if (m_store)
            QVERIFY(QTest::qWaitFor([this] { return m_store.use_count() == 1 && !m_store->isLoading(); }, wait));
        m_store.reset();
        // The event loop turns once, then deferred deletes are delivered explicitly. Without this
        // the store could outlive the transport freed below.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_ledger.reset();
        m_transport.reset();
    }

    // --- What a card shows -------------------------------------------------------

    void badge_data()
    {
        QTest::addColumn<std::optional<QString>>("reviewStatus");
        QTest::addColumn<QString>("badge");
        QTest::newRow("none") << std::optional<QString>() << "PENDING";
        QTest::newRow("two words") << std::optional<QString>("changes_requested") << "CHANGES REQUESTED";
        // Each underscore becomes one space, with no merging or trimming: "a__b_" turns into "A  B
        // ", with two spaces inside and one at the end.
        QTest::newRow("each underscore") << std::optional<QString>("a__b_") << "A  B ";
        // An empty status is not an absent one: it gives an empty badge, while the absent one
        // gives PENDING.
        QTest::newRow("empty") << std::optional<QString>("") << "";
    }

    void badge()
    {
        QFETCH(std::optional<QString>, reviewStatus);
        QFETCH(QString, badge);
        CommunityUpload upload;
        upload.id = QStringLiteral("u1");
        upload.reviewStatus = reviewStatus;
        QCOMPARE(CommunityModerationFaces::badge(upload), badge);
    }

    void fileLine_data()
    {
        QTest::addColumn<std::optional<QString>>("fileName");
        QTest::addColumn<std::optional<QString>>("slug");
        QTest::addColumn<QString>("shown");
        // Both names are present here, so the row also shows that the file name wins over the
        // slug. The next rows take away one source at a time until the id is left.
        QTest::newRow("file name") << std::optional<QString>("kit.pack") << std::optional<QString>("kit") << "kit.pack";
        QTest::newRow("slug") << std::optional<QString>() << std::optional<QString>("kit") << "kit";
        QTest::newRow("id") << std::optional<QString>() << std::optional<QString>() << "upload-id";
    }

    void fileLine()
    {
        QFETCH(std::optional<QString>, fileName);
        QFETCH(std::optional<QString>, slug);
        QFETCH(QString, shown);
        CommunityUpload upload;
        upload.id = QStringLiteral("upload-id");
        upload.originalFileName = fileName;
        upload.slug = slug;
        QCOMPARE(CommunityModerationFaces::fileLine(upload), shown);
    }

    void detailsRow_data()
    {
        QTest::addColumn<std::optional<QString>>("license");
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::addColumn<std::optional<QString>>("sha256");
        QTest::addColumn<QString>("licenseText");
        QTest::addColumn<std::optional<QString>>("sizeText");
        QTest::addColumn<std::optional<QString>>("checksumText");
        // Sizes count in thousands: 204800 bytes are 204.8 KB and round to 205. Dividing by 1024
        // would give 200.
        QTest::newRow("all") << std::optional<QString>("MIT") << std::optional<qint64>(204800)
                             << std::optional<QString>(checksum) << "MIT" << std::optional<QString>("205 KB")
                             << std::optional<QString>("0123456789ab\u2026");
        QTest::newRow("none") << std::optional<QString>() << std::optional<qint64>() << std::optional<QString>()
                              << "No license" << std::optional<QString>() << std::optional<QString>();
        // Present but minimal values are kept apart from absent ones: an empty license stays
        // empty, 0 bytes reads "Zero KB", and a checksum shorter than twelve characters is shown
        // whole but still gets its ellipsis.
        QTest::newRow("zero bytes, short checksum") << std::optional<QString>("") << std::optional<qint64>(0)
                                                    << std::optional<QString>("abc") << ""
                                                    << std::optional<QString>("Zero KB") << std::optional<QString>("abc\u2026");
    }

    void detailsRow()
    {
        QFETCH(std::optional<QString>, license);
        QFETCH(std::optional<qint64>, size);
        QFETCH(std::optional<QString>, sha256);
        QFETCH(QString, licenseText);
        QFETCH(std::optional<QString>, sizeText);
        QFETCH(std::optional<QString>, checksumText);
        CommunityUpload upload;
        upload.id = QStringLiteral("u1");
        upload.license = license;
        upload.sizeBytes = size;
        upload.sha256 = sha256;
        QCOMPARE(CommunityModerationFaces::license(upload), licenseText);
        QCOMPARE(CommunityModerationFaces::size(upload), sizeText);
        QCOMPARE(CommunityModerationFaces::checksum(upload), checksumText);
    }

    void validatedFiles_data()
    {
        QTest::addColumn<std::optional<QList<CommunityFileSummary>>>("files");
        QTest::addColumn<std::optional<QString>>("line");
        using Files = std::optional<QList<CommunityFileSummary>>;
        // The file without a count is included in the number of files but adds nothing to the
        // records: 3 files, and 10 + 5 = 15.
        QTest::newRow("10, absent and 5")
            << Files(QList<CommunityFileSummary>{file("a.jsonl", 10), file("README.md", std::nullopt), file("b.jsonl", 5)})
            << std::optional<QString>("3 validated files \u00b7 15 JSONL records");
        // The wording does not change for a single file, and a missing count gives 0 records
        // rather than no line.
        QTest::newRow("no counts") << Files(QList<CommunityFileSummary>{file("README.md", std::nullopt)})
                                   << std::optional<QString>("1 validated files \u00b7 0 JSONL records");
        // An empty list gives no line at all, just like an absent one.
        QTest::newRow("empty list") << Files(QList<CommunityFileSummary>{}) << std::optional<QString>();
        QTest::newRow("absent") << Files() << std::optional<QString>();
    }

    void validatedFiles()
    {
        QFETCH(std::optional<QList<CommunityFileSummary>>, files);
        QFETCH(std::optional<QString>, line);
        CommunityUpload upload;
        upload.id = QStringLiteral("u1");
        upload.discoveredFiles = files;
        QCOMPARE(CommunityModerationFaces::validatedFiles(upload), line);
    }

    // --- Cards against the service ---------------------------------------------------

    void twoCardsShowTheirUploads()
    {
        seedQueue({fullUpload("full", "<b>Full</b> kit & more"), bareUpload("bare", "Bare kit")});
        QVERIFY(openSection(2));
        const QList<CommunityModerationCard *> cards = m_section->cards();
        QCOMPARE(cards.at(0)->uploadID(), QStringLiteral("full"));
        CommunityModerationCard *full = cards.at(0);
        // Outside text reads as written.
        QCOMPARE(full->titleLabel()->text(), QStringLiteral("<b>Full</b> kit & more"));
        // With automatic format detection a QLabel would render the title's tags as bold text, so
        // the format is checked as well as the string.
        QCOMPARE(full->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(full->fileLabel()->text(), QStringLiteral("full.pack"));
        QCOMPARE(full->badgeLabel()->text(), QStringLiteral("NEEDS SECOND LOOK"));
        QCOMPARE(full->licenseLabel()->text(), QStringLiteral("MIT"));
        QVERIFY(full->sizeItem()->isVisible());
        QCOMPARE(full->sizeLabel()->text(), QStringLiteral("20 KB"));
        QCOMPARE(full->checksumLabel()->text(), QStringLiteral("0123456789ab\u2026"));
        // The label shows twelve digits, so the tooltip is where a moderator can read the full
        // checksum. It goes through plainToolTip() because tooltips can be read as rich text too.
        QCOMPARE(full->checksumLabel()->toolTip(), plainToolTip(checksum));
        QCOMPARE(full->validatedFilesLabel()->text(), QStringLiteral("3 validated files \u00b7 15 JSONL records"));
        QVERIFY(full->decisionButtons()->isVisible());
        QVERIFY(!full->noteEditor()->isVisible());
        QVERIFY(!full->errorBanner()->isVisible());

        CommunityModerationCard *bare = cards.at(1);
        QCOMPARE(bare->fileLabel()->text(), QStringLiteral("bare"));
        QCOMPARE(bare->badgeLabel()->text(), QStringLiteral("PENDING"));
        QCOMPARE(bare->licenseLabel()->text(), QStringLiteral("No license"));
        QVERIFY(!bare->sizeItem()->isVisible());
        QVERIFY(!bare->checksumLabel()->isVisible());
        QVERIFY(!bare->validatedFilesLabel()->isVisible());
        QVERIFY(!m_section->emptyState()->isVisible());

        // Showing the section loaded nothing of its own: one probe, from the sign-in.
        int probes = 0;
        // The contains() result is added as 0 or 1, so this counts queue loads among the requests
        // recorded since init().
        for (const QJsonValue &request : m_service.requests(QStringLiteral("POST"), lifecyclePath))
            probes += request.toObject().value("body").toString().contains("moderation_list");
        QCOMPARE(probes, 1);

        // Opening an editor comes after the checks because it changes the card. The picture then
        // shows one card with its decision buttons and one with a note being written.
        bare->rejectButton()->click();
        QTest::keyClicks(bare->noteField(), QStringLiteral("Needs a README."));
        QVERIFY(Screenshots::saveSettled(m_section.get(), QStringLiteral("community-review-queue")));
    }

    void approveSendsAtOnce()
    {
        seedQueue({fullUpload("approve-me", "Approve me"), bareUpload("stays", "Stays")});
        QVERIFY(openSection(2));
        // The sign-in's own queue load is dropped here, so what is recorded from now on comes from
        // the click.
        m_service.clearRequests();
        QTest::mouseClick(m_section->card("approve-me")->approveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_section->cards().size(), 1, wait);
        // Whole objects are compared, so this also proves that an approval is sent without a
        // `notes` member and that it goes out once.
        QCOMPARE(decisions(), (QJsonArray{QJsonObject{{"action", "approve"}, {"upload_id", "approve-me"}}}));
        QCOMPARE(m_store->bannerMessage(), std::optional<QString>(QStringLiteral("Package approved and published.")));
        QCOMPARE(m_section->cards().first()->uploadID(), QStringLiteral("stays"));
    }

    void noteEditor()
    {
        seedQueue({bareUpload("note", "Note")});
        QVERIFY(openSection(1));
        CommunityModerationCard *card = m_section->cards().first();
        m_service.clearRequests();

        QTest::mouseClick(card->rejectButton(), Qt::LeftButton);
        QVERIFY(card->noteEditor()->isVisible());
        QVERIFY(!card->decisionButtons()->isVisible());
        QCOMPARE(card->confirmButton()->text(), QStringLiteral("Confirm rejection"));
        QCOMPARE(card->noteField()->placeholderText(), CommunityModerationCard::notePlaceholder);
        // Four characters between spaces and line breaks, then the fifth.
        QTest::keyClick(card->noteField(), Qt::Key_Return);
        // The thumb and its skin tone are two code points and four UTF-16 units but count as one
        // character. With "abc" that makes four, one short of the five required. Counting UTF-16
        // units would give seven and enable the button too early.
        card->noteField()->insertPlainText(QStringLiteral("  \U0001F44D\U0001F3FDabc"));
        // The model keeps the note exactly as typed, line break and spaces included; trimming
        // matters for the length check alone.
        QCOMPARE(m_section->model()->state("note").notes, QStringLiteral("\n  \U0001F44D\U0001F3FDabc"));
        QVERIFY(!card->confirmButton()->isEnabled());
        QTest::keyClicks(card->noteField(), QStringLiteral("d"));
        QVERIFY(card->confirmButton()->isEnabled());

        // "Cancel" closes the editor and empties the note; reopening shows an empty field.
        QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
        QVERIFY(!card->noteEditor()->isVisible());
        QVERIFY(card->decisionButtons()->isVisible());
        // The editor is reopened for the other decision, which shows that the caption follows the
        // chosen action and that the cancelled note does not come back.
        QTest::mouseClick(card->requestChangesButton(), Qt::LeftButton);
        QCOMPARE(card->confirmButton()->text(), QStringLiteral("Request changes"));
        QCOMPARE(card->noteField()->toPlainText(), QString());
        QVERIFY(!card->confirmButton()->isEnabled());

        // Confirming sends the note untrimmed and keeps the editor open.
        holdDecision(QStringLiteral("request_changes"));
        // Trimmed, this is "Add docs" with eight characters, enough to confirm. The outer spaces
        // are there to show up again in the request below.
        QTest::keyClicks(card->noteField(), QStringLiteral(" Add docs "));
        QTest::mouseClick(card->confirmButton(), Qt::LeftButton);
        // The decision has reached the service but has no answer yet, so the checks that follow
        // see the card in its running state.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        QVERIFY(card->noteEditor()->isVisible());
        QCOMPARE(card->noteField()->toPlainText(), QStringLiteral(" Add docs "));
        QVERIFY(!card->confirmButton()->isEnabled()); // while it runs
        m_service.release();
        QTRY_COMPARE_WITH_TIMEOUT(m_section->cards().size(), 0, wait);
        QCOMPARE(decisions(), (QJsonArray{QJsonObject{{"action", "request_changes"}, {"upload_id", "note"},
                                                      {"notes", " Add docs "}}}));
        QVERIFY(m_section->emptyState()->isVisible());
        QCOMPARE(m_section->emptyState()->titleLabel()->text(), QStringLiteral("Queue is clear"));
        QCOMPARE(m_section->emptyState()->messageLabel()->text(), QStringLiteral("There are no uploads awaiting review."));
    }

    void doubleClickApprovesOnce()
    {
        seedQueue({bareUpload("once", "Once")});
        QVERIFY(openSection(1));
        CommunityModerationCard *card = m_section->cards().first();
        m_service.clearRequests();
        // Holding the reply keeps the first decision running while the further clicks arrive. With
        // a quick answer the card might already be gone and the test would prove nothing.
        holdDecision(QStringLiteral("approve"));
        // A simulated double click presses the button twice, and the single click after it makes a
        // third press. One request must come of the three.
        QTest::mouseDClick(card->approveButton(), Qt::LeftButton);
        QTest::mouseClick(card->approveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_service.held(), 1, wait);
        QVERIFY(!card->approveButton()->isEnabled());
        QVERIFY(!card->requestChangesButton()->isEnabled());
        QVERIFY(!card->rejectButton()->isEnabled());
        m_service.release();
        QTRY_COMPARE_WITH_TIMEOUT(m_section->cards().size(), 0, wait);
        // Counted after the release and the card's removal, so a second decision queued behind the
        // first would show up here as well.
        QCOMPARE(decisions().size(), 1);
    }

    void openEditorSurvivesAReload()
    {
        seedQueue({bareUpload("first", "First"), fullUpload("second", "Second")});
        QVERIFY(openSection(2));
        // The pointer is kept to compare it after the reload.
        CommunityModerationCard *card = m_section->card("second");
        QTest::mouseClick(card->rejectButton(), Qt::LeftButton);
        QTest::keyClicks(card->noteField(), QStringLiteral("Half a no"));
        // A third upload arrives; the reload keeps the card and its editor.
        m_service.seed({{"uploads", QJsonArray{bareUpload("third", "Third")}}});
        m_service.clearRequests();
        QTest::mouseClick(m_section->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_section->cards().size(), 3, wait);
        // The same widget has to be there, not a new one with equal contents. Rebuilding the card
        // would lose the editor's state while a moderator is typing.
        QCOMPARE(m_section->card("second"), card);
        QVERIFY(card->noteEditor()->isVisible());
        QCOMPARE(card->noteField()->toPlainText(), QStringLiteral("Half a no"));
        QCOMPARE(card->confirmButton()->text(), QStringLiteral("Confirm rejection"));
        QCOMPARE(m_section->model()->state("second").notes, QStringLiteral("Half a no"));
        // The editor belongs to a single card, so the reload must not open one on its neighbours.
        QVERIFY(!m_section->card("first")->noteEditor()->isVisible());
    }

    // Only the cards near the visible part are built; scrolling builds more.
    void lazyColumn()
    {
        QJsonArray uploads;
        // Two digits with a leading zero, so the ids run from lazy-00 to lazy-59 and the last one
        // can be looked up by name.
        for (int i = 0; i < 60; ++i)
            uploads.append(bareUpload(QStringLiteral("lazy-%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Lazy")));
        seedQueue(uploads);
        QVERIFY(openSection(60));
        QTRY_VERIFY(!m_section->cards().isEmpty());
        // Gives the section time to build further cards. Without the pause, the upper limit below
        // could be met just because building had barely begun.
        QTest::qWait(50);
        const int built = m_section->cards().size();
        QVERIFY2(built < 20, qPrintable(QString::number(built)));
        // `card()` gives null for an upload whose card has not been built, which tells a built
        // card from a mere slot.
        QVERIFY(!m_section->card(QStringLiteral("lazy-59")));
        m_section->scrollArea()->verticalScrollBar()->setValue(m_section->scrollArea()->verticalScrollBar()->maximum());
        QTRY_VERIFY(m_section->card(QStringLiteral("lazy-59")));
        // The first cards stay built, in the queue's order.
        QCOMPARE(m_section->cards().first()->uploadID(), QStringLiteral("lazy-00"));
        // The jump to the end builds the cards near it but not those passed over, so fewer than 60
        // exist even with both ends built.
        QVERIFY(m_section->cards().size() < 60);
    }

    // A refused decision stays on its card: the editor and note are kept, the
    // hub's catalog error, status line and banner are untouched.
    void refusedDecisionStaysOnItsCard()
    {
        seedQueue({bareUpload("refused", "<b>Refused</b>"), bareUpload("other", "Other")});
        openSignedIn();
        if (QTest::currentTestFailed())
            return;
        // Drops the sign-in's requests so that the toggle's own queue load can be waited for as
        // exactly one request.
        m_service.clearRequests();
        QTest::mouseClick(m_view->reviewToggle(), Qt::LeftButton);
        CommunityReviewQueueSection *section = m_view->reviewQueue();
        QTRY_COMPARE_WITH_TIMEOUT(section->cards().size(), 2, wait);
        // The toggle's probe has arrived, so nothing of it is counted below.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requests(QStringLiteral("POST"), lifecyclePath).size(), 1, wait);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isLoading(), wait);
        // A known text serves as a marker: if the refusal wrote to the hub's banner, "kept" would
        // be gone.
        m_store->setBannerMessage(QStringLiteral("kept"));
        const QString statusBefore = m_view->statusLabel()->text();

        CommunityModerationCard *card = section->card("refused");
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("<b>Refused</b>"));
        QTest::mouseClick(card->rejectButton(), Qt::LeftButton);
        QTest::keyClicks(card->noteField(), QStringLiteral("Not ours to share."));
        // Cleared once more just before the refusal, so the final count of 1 covers the decision
        // and would reveal a reload after it.
        m_service.clearRequests();
        refuseDecision(QStringLiteral("reject"));
        QTest::mouseClick(card->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(card->errorBanner()->isVisible(), wait);
        // The status code and the service's own words are joined into one message, with the tags
        // left as written.
        QCOMPARE(card->errorBanner()->message(), QStringLiteral("Community request failed (HTTP 403): <i>Moderator</i> access required"));
        QVERIFY(card->noteEditor()->isVisible());
        QCOMPARE(card->noteField()->toPlainText(), QStringLiteral("Not ours to share."));
        QVERIFY(card->confirmButton()->isEnabled()); // ready to try again
        QVERIFY(!section->card("other")->errorBanner()->isVisible());
        QCOMPARE(m_store->errorMessage(), std::nullopt);
        QVERIFY(!m_view->errorRow()->isVisible());
        QCOMPARE(m_view->statusLabel()->text(), statusBefore);
        QCOMPARE(m_view->bannerLabel()->text(), QStringLiteral("kept"));
        QCOMPARE(section->cards().size(), 2);
        // No reload after a refusal: only the decision was sent.
        QCOMPARE(m_service.requests(QStringLiteral("POST"), lifecyclePath).size(), 1);
        // Gives up the test's share here, so cleanup() finds no store to wait for and the view's
        // share ends with the view.
        m_store.reset();
    }

    // --- The queue and moderator access --------------------------------------------

    // However moderator access goes, the hub is back on the catalog with its
    // controls; a refusal by the service says why in the banner.
    void queueLeftWhenModeratorAccessGoes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<std::optional<QString>>("banner");
        QTest::newRow("sign-out from the account menu") << "sign-out" << std::optional<QString>("Signed out.");
        QTest::newRow("Refresh queue refused")
            << "refused"
            << std::optional<QString>("Review queue closed: Community request failed (HTTP 403): Queue storage is resting.");
        QTest::newRow("Refresh queue answered ok false")
            << "ok-false"
            << std::optional<QString>(
                   "Review queue closed: the community service did not confirm moderator access.");
        // No banner is expected in this case: the queue closes because the renewed session has no
        // moderator access, not because the service refused a queue request.
        QTest::newRow("session renewed by the header's refresh") << "renewal" << std::optional<QString>();
    }

    void queueLeftWhenModeratorAccessGoes()
    {
        QFETCH(QString, how);
        QFETCH(std::optional<QString>, banner);
        seedQueue({bareUpload("waiting", "Waiting")});
        openQueue(1);
        if (QTest::currentTestFailed())
            return;
        // Clears what the sign-in may have left, so the banner compared at the end was set by the
        // way access went.
        m_store->setBannerMessage(std::nullopt);
        if (how == u"sign-out") {
            // Relies on the sign-out entry being the last one in the account menu; an entry added
            // after it would be triggered instead.
            m_view->accountMenu()->actions().last()->trigger();
        } else if (how == u"refused" || how == u"ok-false") {
            // The two scripts differ in the HTTP status: 403 is a failed request, while 200 with
            // `ok` false is a successful one that still does not confirm access. Both must close
            // the queue, with different banners.
            if (how == u"refused")
                failQueueLoad(403);
            else
                m_service.script({{"method", "POST"},
                                  {"path", lifecyclePath},
                                  {"action", "moderation_list"},
                                  {"status", 200},
                                  {"json", QJsonObject{{"ok", false}, {"uploads", QJsonArray{}}}}});
            QTest::mouseClick(m_view->reviewQueue()->refreshButton(), Qt::LeftButton);
        } else {
            // The header's refresh then meets an expired token and has to renew the session before
            // it can load.
            m_service.expireAccessTokens();
            QTest::mouseClick(m_view->refreshButton(), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isModerator(), wait);
        // Checked without waiting, so the view has to have left the queue by the time the store
        // reports the loss of access.
        QVERIFY(!m_view->showingReviewQueue());
        QVERIFY(m_view->catalog()->isVisible());
        QVERIFY(!m_view->reviewQueue()->isVisible());
        QCOMPARE(m_view->header()->title(), CommunityView::title);
        QVERIFY(!m_view->reviewToggle()->isVisible());
        QVERIFY(m_view->catalog()->searchField()->isVisible());
        QVERIFY(m_view->catalog()->uploadButton()->isVisible());
        // Loads set off by the change may still run and could touch the banner, so it is compared
        // after they end.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isLoading() && !m_store->isRefreshing(), wait);
        QCOMPARE(m_store->bannerMessage(), banner);
        QCOMPARE(m_view->bannerRow()->isVisible(), banner.has_value());
        // No failure of the queue stands once access is gone.
        QVERIFY(!m_store->moderationQueueError());
    }

    // A queue that could not be loaded is a failure: the cards already shown
    // stay with the error above them, the status line needs attention, and
    // "Queue is clear" appears only when the service lists nothing.
    void failedQueueLoadKeepsTheCards_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::newRow("an upload waiting") << 1;
        QTest::newRow("an empty queue") << 0;
    }

    void failedQueueLoadKeepsTheCards()
    {
        QFETCH(int, waiting);
        // `waiting` is both the number of cards expected and the switch between a queue of one and
        // an empty queue.
        seedQueue(waiting ? QJsonArray{fullUpload("kept", "Kept upload")} : QJsonArray{});
        openQueue(waiting);
        if (QTest::currentTestFailed())
            return;
        CommunityReviewQueueSection *section = m_view->reviewQueue();
        QCOMPARE(section->emptyState()->isVisible(), waiting == 0);
        QCOMPARE(m_view->statusColor(), AppTheme::systemGreen());
        // The failure has to appear in the error row. Starting from no banner lets the later check
        // show that none was set.
        m_store->setBannerMessage(std::nullopt);

        // A 503 says nothing about access, so unlike the 403 case the queue must stay open.
        failQueueLoad(503);
        QTest::mouseClick(section->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->moderationQueueError().has_value(), wait);
        const QString failure = QStringLiteral("Community request failed (HTTP 503): Queue storage is resting");
        QCOMPARE(*m_store->moderationQueueError(), failure);
        QVERIFY(m_store->isModerator());
        QVERIFY(m_view->showingReviewQueue());
        QVERIFY(section->isVisible());
        QCOMPARE(section->cards().size(), waiting);
        if (waiting)
            QCOMPARE(section->card("kept")->titleLabel()->text(), QStringLiteral("Kept upload"));
        // This holds for the empty queue as well. After a failed load nobody knows whether uploads
        // are waiting, so "Queue is clear" has to go.
        QVERIFY(!section->emptyState()->isVisible());
        QVERIFY(m_view->errorRow()->isVisible());
        QCOMPARE(m_view->errorBanner()->message(), CommunityView::queueErrorPrefix + failure + u'.');
        QCOMPARE(m_view->statusLabel()->text(), CommunityView::attentionText);
        QCOMPARE(m_view->statusColor(), AppTheme::systemOrange());
        QVERIFY(m_view->reviewToggle()->isVisible());
        QCOMPARE(m_store->bannerMessage(), std::nullopt);
        if (waiting)
            QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-review-queue-refresh-failed")));

        // The next answer replaces the queue and clears the failure.
        seedQueue(QJsonArray{bareUpload("next", "Next upload")});
        // The scripted 503 answered one request and is used up, so this refresh gets the newly
        // seeded queue without the scripts being cleared.
        QTest::mouseClick(section->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->moderationQueueError(), wait);
        QTRY_COMPARE_WITH_TIMEOUT(section->cards().size(), 1, wait);
        // The card of the new upload proves that the list was replaced. The count alone would not,
        // since one card was already there in the first row.
        QVERIFY(section->card("next"));
        QVERIFY(!m_view->errorRow()->isVisible());
        QCOMPARE(m_view->statusLabel()->text(), CommunityView::connectedText);
        QCOMPARE(m_view->statusColor(), AppTheme::systemGreen());
    }

    // --- End to end through the hub ---------------------------------------------------

    void createAccountThroughBothStandIns()
    {
        openHub();
        if (QTest::currentTestFailed())
            return;

        QTest::mouseClick(m_view->createAccountButton(), Qt::LeftButton);
        CommunityAccountView *sheet = m_view->accountSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->mode(), CommunityAccountMode::signUp);
        // The sheet has to be on screen before keys are sent to its fields.
        QTRY_VERIFY(sheet->isVisible());
        QTest::keyClicks(sheet->displayNameField(), QStringLiteral("Lark Rise"));
        // Typed with outer spaces and capitals. The account button later reads "@lark_rise", so
        // the name is trimmed and lower-cased on the way.
        QTest::keyClicks(sheet->usernameField(), QStringLiteral(" Lark_Rise "));
        QTest::keyClicks(sheet->emailField(), QStringLiteral("lark@example.org"));
        QTest::keyClicks(sheet->passwordField(), password);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->accountSheet(), wait);
        // The sign-up went through browser verification and opened its page once, however many
        // polls followed.
        QCOMPARE(m_opened.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->accountButton()->isVisible(), wait);
        QTRY_COMPARE_WITH_TIMEOUT(m_view->accountButton()->text(), QStringLiteral("@lark_rise"), wait);
        QVERIFY(!m_view->signInButton()->isVisible());
        QCOMPARE(m_view->accountMenu()->actions().first()->text(), QStringLiteral("@lark_rise"));
        m_store = m_view->sharedStore();
        // The account button can show the name before the sign-up has finished, so its work has to
        // end before the test lets go of the store.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isAuthenticating(), wait);
        m_store.reset();
    }

    void moderatorApprovesFromTheHub()
    {
        seedQueue({fullUpload("hub-one", "Hub One"), bareUpload("hub-two", "Hub Two")});
        openHub();
        if (QTest::currentTestFailed())
            return;

        // Signing in through the sheet.
        QTest::mouseClick(m_view->signInButton(), Qt::LeftButton);
        CommunityAccountView *sheet = m_view->accountSheet();
        QVERIFY(sheet);
        QTest::keyClicks(sheet->emailField(), moderatorEmail);
        QTest::keyClicks(sheet->passwordField(), password);
        // Return in the password field has to submit the form just as the button does.
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->accountSheet(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->reviewToggle()->isVisible(), wait);
        QCOMPARE(m_view->reviewToggle()->text(), QStringLiteral("Review queue"));

        QTest::mouseClick(m_view->reviewToggle(), Qt::LeftButton);
        CommunityReviewQueueSection *section = m_view->reviewQueue();
        QVERIFY(section->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(section->cards().size(), 2, wait);
        QVERIFY(Screenshots::saveSettled(m_view.get(), QStringLiteral("community-hub-review-queue")));
        QTest::mouseClick(section->card("hub-one")->approveButton(), Qt::LeftButton);
        // The card goes once the service has accepted the decision. The banner is polled
        // separately because it need not appear at the same moment.
        QTRY_COMPARE_WITH_TIMEOUT(section->cards().size(), 1, wait);
        QTRY_COMPARE_WITH_TIMEOUT(m_view->bannerLabel()->text(), QStringLiteral("Package approved and published."), wait);
        QVERIFY(m_view->bannerRow()->isVisible());
        m_store = m_view->sharedStore();
        // The catalog reload after the decision shows the published package.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isLoading(), wait);
        bool published = false;
        // The whole catalog is searched for the title, so other packages in it and their order do
        // not matter.
        for (const CommunityAsset &asset : m_store->assets())
            published = published || asset.title == QStringLiteral("Hub One");
        QVERIFY(published);
        m_store.reset();
    }
};

// The hub and its cards are widgets, so a full application object is needed here rather than the
// guiless one.
QTEST_MAIN(CommunityHubModerationTest)
#include "tst_CommunityHubModeration.moc"
