#include "blocks/BlockSpacesStore.h"
#include "blocks/BlocksModel.h"
#include "blocks/SpaceCard.h"
#include "blocks/SpacesModel.h"
#include "blocks/SpacesView.h"
#include "client/AppSettings.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/LineClampLabel.h"
#include "ui/UIComponents.h"

#include "client/SettingsTestStore.h"
#include "support/Screenshots.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"
#include "support/StandInSeed.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QJsonObject space(const QString &id, const QString &name, const QStringList &blockIDs)
{
    return QJsonObject{{"id", id}, {"name", name}, {"blockIDs", QJsonArray::fromStringList(blockIDs)},
                       {"positions", QJsonObject{}}};
}

// The id is inserted last, so it wins over a "block_id" among the members.
QJsonObject block(const QString &id, const QJsonObject &members = {})
{
    QJsonObject record = members;
    record.insert("block_id", id);
    return record;
}

// Ids are padded to four digits, so 1,234 Blocks run from b0000 to b1233 and sort as text in the
// order of their numbers.
QJsonArray numberedBlocks(int count)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i)
        records.append(block(QStringLiteral("b%1").arg(i, 4, 10, QLatin1Char('0')), {{"scope", "Seeded"}}));
    return records;
}

} // namespace

// The Spaces screen on the offscreen platform against the stand-in backend:
// loading (the stored Spaces pushed first, the Blocks read page by page), the
// cards, the Space tools and their failures, stack switches during a load, and
// changes made here surviving the installation's stored copy.
class TestSpacesView : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Members are destroyed in reverse order: the view goes first, while the settings it
        // points to and the backend it talks to still exist. Keep the view last and the store
        // ahead of the settings built on it.
        QTemporaryDir seedDir;
        StandInBackend backend;
        SettingsTestStore store;
        AppSettings settings{store.settings()};
        std::unique_ptr<SpacesView> view;

        // Starts the stand-in with `seed` (when given) and builds the screen, not yet shown.
        bool start(const QJsonObject &seed = {})
        {
            StandInBackend::Options options;
            if (!seed.isEmpty()) {
                const QString path = writeStandInSeed(seedDir, seed);
                if (path.isEmpty())
                    return false;
                options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), path);
            }
            if (!backend.start(options)) {
                qWarning().noquote() << backend.errorString();
                return false;
            }
            // The view is made only after the backend has started, because the client set next
            // needs the running backend's address and token.
            view = std::make_unique<SpacesView>(&settings, nullptr);
            model()->setClient(client());
            view->resize(900, 700);
            return true;
        }

        // Shows the screen and waits for its first load.
        bool showAndLoad()
        {
            view->show();
            return settle();
        }

        // Waits up to ten seconds for the model to be idle and returns false on a timeout. It
        // returns at once if nothing is running, so it works straight after a click only because
        // the click itself marks the model busy.
        bool settle()
        {
            return QTest::qWaitFor([this] { return !model()->busy(); }, 10000);
        }

        APIClient client() const { return APIClient(backend.base(), backend.token()); }
        SpacesModel *model() const { return view->model(); }

        QStringList cardNames() const
        {
            QStringList names;
            for (SpaceCard *card : view->cards())
                names.append(card->nameLabel()->text());
            return names;
        }

        // Returns nullptr when no card has the name. After a reload the tests look a card up again
        // instead of using an earlier pointer.
        SpaceCard *cardNamed(const QString &name) const
        {
            for (SpaceCard *card : view->cards()) {
                if (card->nameLabel()->text() == name)
                    return card;
            }
            return nullptr;
        }

        // Gives the ids of the rows built so far, in display order; a card that has not been
        // opened yet has none.
        static QStringList rowIDs(SpaceCard *card)
        {
            QStringList ids;
            for (SpaceBlockRow *row : card->blockRows())
                ids.append(row->blockID());
            return ids;
        }

        // The arguments of every call of a tool so far.
        QList<QJsonObject> toolCalls(const QString &tool)
        {
            // Other requests, such as the push of the stored Spaces, are passed over by path.
            // Calls made before the last clearRequests() are not in the log.
            QList<QJsonObject> calls;
            for (const QJsonValue &value : backend.requests()) {
                const QJsonObject body = value.toObject().value("body").toObject();
                if (value.toObject().value("path").toString() == "/tool" && body.value("name").toString() == tool)
                    calls.append(body.value("arguments").toObject());
            }
            return calls;
        }

        // Plays an earlier session of this installation that left its own copy of the Spaces. It
        // has to run before the first load, which pushes that copy to the backend. With
        // needsLegacyImport false the copy counts as already imported.
        void storeLocally(const QString &group, const QList<BlockDiagramSpace> &spaces)
        {
            BlockSpacesStore stored;
            stored.spaces = spaces;
            stored.selectedSpaceID = BlockDiagramSpace::mainID();
            stored.needsLegacyImport = false;
            BlockSpacesStore::write(store.settings(), group, stored);
        }
    };

    // Finds a button by its exact text, or returns nullptr.
    static QAbstractButton *boxButton(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

private slots:
    // Qt Test runs this once before the other tests, so locale, fonts and theme are in place
    // before a widget is built. The C locale keeps formatted text the same on every machine.
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
    }

    // Paging stops at a short or empty page, and at a page that repeats the one
    // before (a backend that ignores "offset").
    void readsEveryPageOfBlocks_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ignoreOffset");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("listed");
        // One request is enough: 499 is below the page size of 500, so the page is known to be the
        // last.
        QTest::newRow("499") << 499 << false << QList<int>{0} << 499;
        // A full page cannot tell whether more follows, so a second request is needed, and its
        // empty reply ends the reading.
        QTest::newRow("500: an empty second page") << 500 << false << QList<int>{0, 500} << 500;
        // The pages hold 500, 500 and 234 Blocks; the third is short, so no request for offset
        // 1500 follows.
        QTest::newRow("1,234") << 1234 << false << QList<int>{0, 500, 1000} << 1234;
        // The second page repeats the first and is dropped, so 500 Blocks are listed and not
        // 1,000. Without this stop the full pages would go on for ever.
        QTest::newRow("offset ignored") << 1234 << true << QList<int>{0, 500} << 500;
    }

    void readsEveryPageOfBlocks()
    {
        QFETCH(int, count);
        QFETCH(bool, ignoreOffset);
        QFETCH(QList<int>, offsets);
        QFETCH(int, listed);
        Fixture f;
        QVERIFY(f.start({{"blocks", QJsonObject{{"main", numberedBlocks(count)}}},
                         {"spaces", QJsonObject{{"main", QJsonArray{space("main", "Main", {}),
                                                                    space("all", "All", {"b0000", "b1233"})}}}}}));
        // Only the backend's handling is bent to offset 0. The log still holds the offsets the
        // client sent, so the loop below can compare them.
        if (ignoreOffset)
            QVERIFY(f.backend.setFaults({StandInBackend::argumentsFault("list_blocks", {{"offset", 0}})}));
        QVERIFY(f.showAndLoad());

        QList<int> sent;
        for (const QJsonObject &arguments : f.toolCalls("list_blocks")) {
            sent.append(arguments.value("offset").toInt());
            QCOMPARE(arguments.value("limit").toInt(), 500);
            // Disconnected Blocks have to be asked for, as a Space may hold them too.
            QCOMPARE(arguments.value("include_disconnected"), QJsonValue(true));
            QCOMPARE(arguments.value("group_id").toString(), QStringLiteral("main"));
        }
        QCOMPARE(sent, offsets);
        QCOMPARE(int(f.model()->blocks().size()), listed);
        // The stored Spaces went first, without a base.
        const QStringList lines = f.backend.requestLines();
        QCOMPARE(lines.first(), QStringLiteral("POST /spaces/state"));
        QVERIFY(!f.backend.requests().first().toObject().value("body").toObject().contains("base_spaces"));
        QVERIFY(!f.model()->error());
    }

    // A card counts the ids its Space holds and lists the known ones in the
    // order of the Block list, once each.
    void cardsShowTheirSpacesBlocks()
    {
        Fixture f;
        // The records cover the gaps a card has to fill: b2 has no scope and an empty summary, b3
        // has a scope that is no string and no status, and b1 comes twice.
        const QJsonArray blocks{
            block("b1", {{"scope", "First Block\nwith more lines of scope"}, {"summary", "Does one thing"},
                         {"status", "active"}}),
            block("b2", {{"status", "disconnected"}, {"summary", ""}}),
            block("b3", {{"scope", 7}}),
            block("b1", {{"scope", "A second record with the same id"}}),
        };
        // No Block of the list has the id "gone", so it shows how a card treats ids it cannot
        // resolve.
        QVERIFY(f.start({{"spaces", QJsonObject{{"main", QJsonArray{
                                                          space("main", "Main", {"b3", "b1"}),
                                                          space("s", "Launch", {"gone", "b2", "b1"}),
                                                          space("e", "Empty", {"gone"}),
                                                      }}}}}));
        // A list that names one Block twice: the first record counts.
        QVERIFY(f.backend.setFaults({StandInBackend::forTool(
            StandInBackend::replyFault("POST", "/tool", QJsonObject{{"blocks", blocks}}), "list_blocks")}));
        QVERIFY(f.showAndLoad());
        // Four records came in, but b1 is kept once.
        QCOMPARE(int(f.model()->blocks().size()), 3);
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Launch", "Empty"}));

        SpaceCard *launch = f.cardNamed("Launch");
        // The count is taken from the ids the Space holds, "gone" included: 3 here, though only
        // two rows can be listed. The wording has no singular, hence "1 Blocks" below.
        QCOMPARE(launch->countLabel()->text(), QStringLiteral("3 Blocks"));
        QCOMPARE(f.cardNamed("Empty")->countLabel()->text(), QStringLiteral("1 Blocks"));
        QVERIFY(f.cardNamed("Empty")->blockRows().isEmpty());

        // Cards start closed, with no Block rows built; opening one shows its actions and Blocks.
        QVERIFY(!launch->content()->isVisible());
        for (SpaceCard *card : f.view->cards())
            QVERIFY(card->blockRows().isEmpty());
        // Opening the card is what builds its rows, so rowIDs is of use only after this click.
        launch->header()->click();
        QCOMPARE(Fixture::rowIDs(launch), (QStringList{"b1", "b2"})); // list order; the unknown id has no row
        QVERIFY(launch->content()->isVisible());
        QVERIFY(launch->renameButton()->isVisible());
        QVERIFY(launch->deleteButton()->isVisible());
        QVERIFY(!launch->emptyLabel()->isVisible());

        SpaceBlockRow *first = launch->blockRows().at(0);
        QCOMPARE(first->titleLabel()->text(), QStringLiteral("First Block\nwith more lines of scope"));
        // The label holds the whole text and limits only the drawing to two lines, so text() above
        // still returns everything.
        QCOMPARE(first->titleLabel()->maxLines(), 2);
        QCOMPARE(first->statusLabel()->text(), QStringLiteral("active"));
        QVERIFY(!first->details()->isVisible());
        first->header()->click();
        QVERIFY(first->details()->isVisible());
        QCOMPARE(first->scopeLabel()->text(), QStringLiteral("First Block\nwith more lines of scope"));
        QCOMPARE(first->summaryLabel()->text(), QStringLiteral("Does one thing"));
        QCOMPARE(first->idLabel()->text(), QStringLiteral("b1"));
        // With Qt's automatic format, a scope that looks like markup would be rendered instead of
        // shown as written.
        QCOMPARE(first->scopeLabel()->textFormat(), Qt::PlainText);
        QVERIFY(first->removeButton()->isVisible());

        // Without a string scope the id is the title; an empty summary is not shown.
        SpaceBlockRow *second = launch->blockRows().at(1);
        QCOMPARE(second->titleLabel()->text(), QStringLiteral("b2"));
        QCOMPARE(second->statusLabel()->text(), QStringLiteral("disconnected"));
        // The label is not built at all, so the accessor returns null; emptyLabel above exists and
        // is merely hidden.
        QVERIFY(!second->summaryLabel());

        // Main: its own ids, the note, no Rename, Delete or Remove.
        SpaceCard *main = f.cardNamed("Main");
        main->header()->click();
        QCOMPARE(Fixture::rowIDs(main), (QStringList{"b1", "b3"}));
        // The number 7 is not accepted as a title, so b3 shows its id; without a status it is
        // shown as planned.
        QCOMPARE(main->blockRows().at(1)->titleLabel()->text(), QStringLiteral("b3"));
        QCOMPARE(main->blockRows().at(1)->statusLabel()->text(), QStringLiteral("planned"));
        QVERIFY(main->mainNote()->isVisible());
        QCOMPARE(main->mainNote()->text(), SpacesModel::mainNote);
        // For Main these buttons are never made, so the accessors return null and must not be used
        // unchecked.
        QVERIFY(!main->renameButton() && !main->deleteButton());
        for (SpaceBlockRow *row : main->blockRows())
            QVERIFY(!row->removeButton());

        // This Space holds one id, but an unknown one: it counts as 1 and still shows the text for
        // an empty card.
        f.cardNamed("Empty")->header()->click();
        QVERIFY(f.cardNamed("Empty")->emptyLabel()->isVisible());

        // Open cards stay open across a reload; Block rows start closed again.
        f.view->refreshButton()->click();
        // No event has been processed since the click, so the busy state and the disabled controls
        // must have been set within it.
        QVERIFY(f.model()->busy());
        QVERIFY(!f.view->refreshButton()->isEnabled());
        QVERIFY(!f.view->nameField()->isEnabled());
        QVERIFY(!f.view->list()->isEnabled());
        QVERIFY(f.settle());
        QVERIFY(f.view->refreshButton()->isEnabled() && f.view->list()->isEnabled());
        QVERIFY(f.cardNamed("Launch")->content()->isVisible());
        QVERIFY(f.cardNamed("Main")->content()->isVisible());
        QVERIFY(!f.cardNamed("Launch")->blockRows().at(0)->details()->isVisible());
        f.cardNamed("Launch")->header()->click();
        // Which cards are open is kept in the model by Space id, so that a reload can restore it;
        // closing a card has to clear it there.
        QVERIFY(!f.model()->isExpanded("s"));
    }

    void createSendsTheNameAsTypedAndClearsItAfterTheReload()
    {
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.showAndLoad());
        QCOMPARE(f.cardNames(), QStringList{"Main"});

        // Blanks alone do not count as a name, yet blanks around a real name are sent untouched,
        // as the call checked further down shows.
        QTest::keyClicks(f.view->nameField(), QStringLiteral("  \t "));
        QVERIFY(!f.view->createButton()->isEnabled());
        f.view->nameField()->clear();
        QTest::keyClicks(f.view->nameField(), QStringLiteral("  Launch "));
        QVERIFY(f.view->createButton()->isEnabled());
        // Clears away the first load, so the exact lists below hold nothing but the creation and
        // its reload.
        f.backend.clearRequests();
        QTest::keyClick(f.view->nameField(), Qt::Key_Return); // does nothing
        // Gives anything queued by the key press the chance to run before the model is found idle.
        QCoreApplication::processEvents();
        QVERIFY(!f.model()->busy());

        f.view->createButton()->click();
        QVERIFY(!f.view->createButton()->isEnabled());
        // Nothing else is taken on while it runs.
        QCOMPARE(AsyncTest::settle(f.model()->perform("create_space", {{"name", "Other"}})).value,
                 std::optional<bool>(false));
        QCOMPARE(f.view->nameField()->text(), QStringLiteral("  Launch ")); // kept until the reload is done
        QVERIFY(f.settle());
        QCOMPARE(f.toolCalls("create_space"),
                 (QList<QJsonObject>{{{"name", "  Launch "}, {"group_id", "main"}}}));
        // The order matters: the tool runs first, then the reload pushes the stored Spaces and
        // reads the Blocks, so the reload already sees the new Space.
        QCOMPARE(f.backend.requestLines(),
                 (QStringList{"POST /tool create_space", "POST /spaces/state", "POST /tool list_blocks"}));
        QCOMPARE(f.view->nameField()->text(), QString());
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Launch"}));

        // The stack sent is always the active one, whatever the arguments say.
        f.backend.clearRequests();
        // perform overwrites the "other" given here with the active stack, so a caller cannot
        // reach into another one.
        QCOMPARE(AsyncTest::settle(f.model()->perform("create_space", {{"name", "Next"}, {"group_id", "other"}}))
                     .value,
                 std::optional<bool>(true));
        QCOMPARE(f.toolCalls("create_space"), (QList<QJsonObject>{{{"name", "Next"}, {"group_id", "main"}}}));
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Launch", "Next"}));
    }

    // A refused action shows the backend's words and keeps the list; the banner
    // stays until a load succeeds.
    void aFailedToolShowsTheBackendsTextUntilAGoodLoad()
    {
        Fixture f;
        QVERIFY(f.start({{"spaces", QJsonObject{{"main", QJsonArray{space("main", "Main", {}),
                                                                    space("s", "Launch", {})}}}}}));
        QVERIFY(f.showAndLoad());
        // Differs from the existing Space only in case. The backend refuses it and quotes the
        // existing spelling.
        f.view->nameField()->setText(QStringLiteral("launch"));
        f.view->createButton()->click();
        QVERIFY(f.settle());
        QVERIFY(f.view->errorBanner()->isVisible());
        QCOMPARE(f.view->errorBanner()->message(), QStringLiteral("A Space named \u201cLaunch\u201d already exists."));
        // The field is cleared only after success, so a refused name can be corrected without
        // typing it again.
        QCOMPARE(f.view->nameField()->text(), QStringLiteral("launch"));
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Launch"}));

        // A failing load keeps the list and shows its own failure.
        f.backend.setFaults({StandInBackend::failureFault("POST", "/spaces/state", 503, "Spaces are busy")});
        // The newer failure takes the place of the one already in the banner.
        f.view->refreshButton()->click();
        QVERIFY(f.settle());
        QCOMPARE(f.view->errorBanner()->message(), QStringLiteral("Spaces are busy"));
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Launch"}));

        f.backend.clearFaults();
        f.view->refreshButton()->click();
        // With the fault gone the load succeeds, and only that hides the banner.
        QVERIFY(f.settle());
        QVERIFY(!f.view->errorBanner()->isVisible());
    }

    // Rename sends even an empty name; Delete asks; Remove goes at once. Each
    // change outlives the stored copy this installation pushes before every
    // load, and a load of the Blocks screen.
    void changesMadeHereStayMade()
    {
        Fixture f;
        // The seed has Blocks but no Spaces: the three Spaces below reach the backend only through
        // the stored copy pushed by the first load.
        QVERIFY(f.start({{"blocks", QJsonObject{{"main", QJsonArray{block("a"), block("b")}}}}}));
        const BlockDiagramSpace main{BlockDiagramSpace::mainID(), "Main", {"a", "b"}, {}};
        const BlockDiagramSpace doomed{"doomed", "Doomed", {"a"}, {}};
        const BlockDiagramSpace kept{"kept", "Kept", {"a", "b"}, {{"a", {10, 20}}}};
        f.storeLocally("main", {main, doomed, kept});
        QVERIFY(f.showAndLoad());
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Doomed", "Kept"}));

        // Rename with an empty name: sent; the backend refuses it.
        f.cardNamed("Kept")->header()->click();
        // The card has to be opened first, as its actions are part of the content.
        f.cardNamed("Kept")->renameButton()->click();
        QVERIFY(f.view->renameDialog() && f.view->renameDialog()->isVisible());
        QCOMPARE(f.view->renameDialog()->nameField()->text(), QStringLiteral("Kept"));
        f.view->renameDialog()->nameField()->clear();
        f.view->renameDialog()->saveButton()->click();
        // Saving ends the renaming at once, before the reply is in; the outcome shows only in the
        // banner.
        QVERIFY(!f.model()->renameTarget());
        // The dialog may be either hidden or already deleted, so both are accepted.
        QVERIFY(!f.view->renameDialog() || !f.view->renameDialog()->isVisible());
        QVERIFY(f.settle());
        QCOMPARE(f.toolCalls("update_space"),
                 (QList<QJsonObject>{{{"space_id", "kept"}, {"name", ""}, {"group_id", "main"}}}));
        QCOMPARE(f.view->errorBanner()->message(), QStringLiteral("A Space needs a name."));

        // Cancel sends nothing.
        f.cardNamed("Kept")->renameButton()->click();
        f.view->renameDialog()->cancelButton()->click();
        QVERIFY(!f.model()->renameTarget());
        f.cardNamed("Kept")->renameButton()->click();
        f.view->renameDialog()->nameField()->setText(QStringLiteral("Renamed"));
        f.view->renameDialog()->saveButton()->click();
        QVERIFY(f.settle());
        // The two calls are the empty name and "Renamed"; the cancelled dialog in between added
        // none.
        QCOMPARE(int(f.toolCalls("update_space").size()), 2);
        QVERIFY(!f.view->errorBanner()->isVisible());

        // The card is still open under its new name because the open state follows the id "kept",
        // which a rename does not change.
        SpaceCard *renamed = f.cardNamed("Renamed");
        QVERIFY(renamed && renamed->content()->isVisible());
        renamed->blockRows().at(0)->header()->click();
        QCOMPARE(renamed->blockRows().at(0)->blockID(), QStringLiteral("a"));
        renamed->blockRows().at(0)->removeButton()->click();
        QVERIFY(f.model()->busy()); // at once, no confirmation
        QVERIFY(f.settle());
        QCOMPARE(f.toolCalls("remove_block_from_space"),
                 (QList<QJsonObject>{{{"space_id", "kept"}, {"block_id", "a"}, {"group_id", "main"}}}));
        // Looked up afresh, since the removal was followed by a reload that may have rebuilt the
        // cards.
        QCOMPARE(Fixture::rowIDs(f.cardNamed("Renamed")), QStringList{"b"});

        // Delete asks first; dismissing it sends nothing.
        f.cardNamed("Doomed")->header()->click();
        f.cardNamed("Doomed")->deleteButton()->click();
        QMessageBox *box = f.view->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), SpacesModel::deleteQuestion);
        boxButton(box, "Cancel")->click();
        // Both answers clear the target; only the second one below leads to a call.
        QVERIFY(!f.model()->deleteTarget());
        QVERIFY(f.toolCalls("delete_space").isEmpty());
        f.cardNamed("Doomed")->deleteButton()->click();
        // Each click on Delete asks again, so the box is fetched anew instead of using the
        // dismissed one.
        box = f.view->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        boxButton(box, "Delete Space")->click();
        QVERIFY(!f.model()->deleteTarget());
        QVERIFY(f.settle());
        QCOMPARE(f.toolCalls("delete_space"), (QList<QJsonObject>{{{"space_id", "doomed"}, {"group_id", "main"}}}));
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Renamed"}));

        // The stored copy still holds the old state and is pushed again: nothing comes back.
        QCOMPARE(int(BlockSpacesStore::read(f.store.settings(), "main")->spaces.size()), 3);
        f.view->refreshButton()->click();
        QVERIFY(f.settle());
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Renamed"}));

        // A Blocks screen load of the same installation agrees, and so does the next load here.
        BlocksModel blocks(&f.settings);
        blocks.setClient(f.client());
        QVERIFY(AsyncTest::settle(blocks.load()).finished);
        // Any save the load has set off must be finished first; otherwise the checks below could
        // pass before a late save brings the old Spaces back.
        QVERIFY(AsyncTest::settle(blocks.waitForSaves()).finished);
        QVERIFY(!blocks.error());
        QStringList names;
        for (const BlockDiagramSpace &space : blocks.spaces())
            names.append(space.name);
        QCOMPARE(names, (QStringList{"Main", "Renamed"}));
        QCOMPARE(blocks.spaces().at(1).blockIDs, QStringList{"b"});
        // Shows that the Blocks screen's load did not write old Spaces back to the backend either.
        f.view->refreshButton()->click();
        QVERIFY(f.settle());
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Renamed"}));
        QCOMPARE(Fixture::rowIDs(f.cardNamed("Renamed")), QStringList{"b"});
    }

    // A load still running when the stack changes: its late result and its
    // late failure are dropped; the new stack's load fills the screen.
    void aStackSwitchDropsTheOldStacksOutcome_data()
    {
        QTest::addColumn<bool>("oldLoadFails");
        QTest::newRow("late result") << false;
        QTest::newRow("late failure") << true;
    }

    void aStackSwitchDropsTheOldStacksOutcome()
    {
        QFETCH(bool, oldLoadFails);
        Fixture f;
        // Both stacks have a Main, so that name alone would not tell them apart; "Work only" and
        // the Block w1 do.
        QVERIFY(f.start({{"blocks", QJsonObject{{"main", QJsonArray{block("m1")}}, {"work", QJsonArray{block("w1")}}}},
                         {"spaces", QJsonObject{{"main", QJsonArray{space("main", "Main", {"m1"})}},
                                                {"work", QJsonArray{space("main", "Main", {"w1"}),
                                                                    space("w", "Work only", {"w1"})}}}}}));
        // The delay keeps the old stack's Block read open across the switch. It must hit that read
        // alone: in the failing row a second hit would make the new stack's load fail as well.
        QJsonObject slow = StandInBackend::forTool(StandInBackend::delayFault("POST", "/tool", 1.0, 1), "list_blocks");
        // The same delayed reply is turned into a failure, so it too arrives after the switch.
        if (oldLoadFails) {
            slow.insert("status", 500);
            slow.insert("error", "The old stack failed");
        }
        QVERIFY(f.backend.setFaults({slow}));
        f.view->show();
        // Switching before this request is out would leave no old load to drop, and the test would
        // prove nothing.
        QTRY_COMPARE(int(f.toolCalls("list_blocks").size()), 1); // the old stack's read is under way
        f.settings.setGroup(QStringLiteral("work"));
        QVERIFY(f.settle()); // both loads have ended
        // One read for each stack: the switch starts its own load and does not reuse the one under
        // way.
        QCOMPARE(int(f.toolCalls("list_blocks").size()), 2);
        QCOMPARE(f.cardNames(), (QStringList{"Main", "Work only"}));
        QCOMPARE(SpacesModel::blockID(f.model()->blocks().value(0)), QStringLiteral("w1"));
        // In the failing row the old stack's error must not appear over the new stack's cards.
        QVERIFY(!f.view->errorBanner()->isVisible());
    }

    void withoutAClientNothingIsSent()
    {
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.showAndLoad());
        // The client is taken away after a good load, so there is a list on the screen that could
        // be lost.
        f.model()->setClient(std::nullopt);
        QVERIFY(f.view->noClientLabel()->isVisible());
        QCOMPARE(f.view->noClientLabel()->text(), SpacesModel::noClientText);
        f.view->nameField()->setText(QStringLiteral("New"));
        // The name is valid, so the button is disabled for want of a client alone.
        QVERIFY(!f.view->createButton()->isEnabled());
        f.backend.clearRequests();
        // The button may be clicked without a client, but it starts no load.
        f.view->refreshButton()->click();
        const auto outcome = AsyncTest::settle(f.model()->perform("create_space", {{"name", "New"}}));
        // The call ends at once with false instead of staying open.
        QCOMPARE(outcome.value, std::optional<bool>(false));
        QVERIFY(f.backend.requests().isEmpty());
        QCOMPARE(f.cardNames(), QStringList{"Main"}); // what was loaded stays
    }

    // A look at the screen with a few Spaces, one open.
    void screenshot()
    {
        Fixture f;
        // The statuses differ from Block to Block, so the picture shows more than one kind.
        QVERIFY(f.start({{"blocks", QJsonObject{{"main", QJsonArray{
                             block("plan", {{"scope", "Plan the launch"}, {"summary", "Dates, owners and the checklist."},
                                            {"status", "active"}}),
                             block("copy", {{"scope", "Write the announcement"}, {"status", "planned"}}),
                             block("site", {{"scope", "Update the website"}, {"status", "completed"}}),
                         }}}},
                         {"spaces", QJsonObject{{"main", QJsonArray{space("main", "Main", {"plan", "copy", "site"}),
                                                                    space("launch", "Launch", {"plan", "copy"}),
                                                                    space("web", "Website", {"site"})}}}}}));
        QVERIFY(f.showAndLoad());
        // Rows exist only in an open card, so the card is opened before its first Block.
        f.cardNamed("Launch")->header()->click();
        f.cardNamed("Launch")->blockRows().at(0)->header()->click();
        // Lets pending layout and paint work finish, so the picture shows the opened card and not
        // a state in between.
        QCoreApplication::processEvents();
        const QImage image = f.view->grab().toImage();
        // A null image would mean that nothing was drawn; the look itself is not compared, only
        // saved.
        QVERIFY(!image.isNull());
        QVERIFY(Screenshots::save(image, QStringLiteral("spaces-view")));
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need. The include after it
// brings in the moc output for the class declared above.
QTEST_MAIN(TestSpacesView)
#include "tst_SpacesView.moc"
