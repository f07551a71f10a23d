#include "blocks/AddBlocksToSpaceSheet.h"
#include "blocks/BlockEditorView.h"
#include "blocks/BlockGraphView.h"
#include "blocks/BlockProgressStrip.h"
#include "blocks/BlockRunner.h"
#include "blocks/BlockSpacesStore.h"
#include "blocks/BlocksModel.h"
#include "blocks/BlocksView.h"
#include "chat/ChatModel.h"
#include "client/AppSettings.h"
#include "ui/UIComponents.h"

#include "BlocksStandIn.h"
#include "client/SettingsTestStore.h"
#include "support/Screenshots.h"
#include "support/AsyncTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QListView>
#include <QTest>

#include <memory>

namespace {

// Builds one Space record as it appears in a seed. Without positions the record still carries an
// empty object under that key.
QJsonObject space(const QString &id, const QString &name, const QStringList &ids, const QJsonObject &positions = {})
{
    return QJsonObject{{"id", id}, {"name", name}, {"blockIDs", QJsonArray::fromStringList(ids)},
                       {"positions", positions}};
}

// Returns the picker's entries from top to bottom, so a comparison checks their order as well as
// their names.
QStringList pickerNames(const QComboBox *picker)
{
    QStringList names;
    for (int i = 0; i < picker->count(); ++i)
        names.append(picker->itemText(i));
    return names;
}

// Finds a button by its exact text anywhere below the dialog. The first match wins, and nullptr
// means that no button carries the title.
QPushButton *buttonTitled(QWidget *dialog, const QString &title)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// The Blocks screen of one window: its settings, its chat and a client that
// the test can take away.
struct Screen
{
    // Member order matters: the settings are built from the store, and the view holds pointers to
    // the settings and the chat. Members are destroyed in reverse order, so the view goes first,
    // while what it points to still exists.
    SettingsTestStore store;
    AppSettings settings{store.settings()};
    ChatModel chat;
    std::optional<APIClient> client;
    std::unique_ptr<BlocksView> view;

    explicit Screen(const BlocksStandIn &standIn) : client(standIn.client())
    {
        // The view gets a function instead of a client, so it sees the current value of the member
        // at each call, including an empty one. The function captures this, so a Screen has to
        // stay where it was built.
        view = std::make_unique<BlocksView>([this] { return client; }, &settings, &chat);
        view->resize(1100, 760);
    }

    BlocksModel *model() const { return view->model(); }

    // Returns a copy of the Space as the model holds it now. Call it again after a change, since
    // an earlier result does not follow the model.
    std::optional<BlockDiagramSpace> spaceNamed(const QString &name) const
    {
        for (const BlockDiagramSpace &s : model()->spaces()) {
            if (s.name == name)
                return s;
        }
        return std::nullopt;
    }

    // Looks a Block up by its row id in the model, whether or not the shown Space has it on the
    // canvas.
    std::optional<BlockRow> row(const QString &id) const
    {
        for (const BlockRow &b : model()->blocks()) {
            if (b.id == id)
                return b;
        }
        return std::nullopt;
    }

    // Picks a Space the way a user would. A failed check leaves only this helper, not the test
    // that called it.
    void choose(const QString &spaceName)
    {
        QComboBox *picker = view->spacePicker();
        const int index = picker->findText(spaceName);
        QVERIFY2(index >= 0, qPrintable(spaceName));
        picker->setCurrentIndex(index);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand.
        emit picker->activated(index);
    }

    // Shows the screen and waits until its first load holds `blockCount` Blocks.
    bool showLoaded(int blockCount)
    {
        view->show();
        // The count is needed besides the loading flag, because the flag is also down before the
        // load has begun. For the same reason a count of 0 proves nothing here, and the test with
        // an empty stack waits for loadedBlockGroup instead. Saves are awaited last, so one
        // started by the load is finished too.
        return QTest::qWaitFor([&] { return model()->blocks().size() == blockCount && !model()->loading(); }, 10000)
               && AsyncTest::settle(model()->waitForSaves()).finished;
    }

    // Waits for a running load and then for the saves, in that order, so that a save queued by the
    // load is covered. Call it before clearing or counting requests, or a late one lands in the
    // wrong count.
    void settle()
    {
        QTRY_VERIFY(!model()->loading());
        QVERIFY(AsyncTest::settle(model()->waitForSaves()).finished);
    }
};

} // namespace

// The Blocks screen against the stand-in backend: what it loads and when, its
// toolbar, the editor and add sheet it opens, and what it never sends.
class TestBlocksView : public QObject
{
    Q_OBJECT

    BlocksStandIn standIn;

    bool start(const QJsonObject &seed, const QMap<QString, QString> &environment = {})
    {
        return standIn.start(seed, environment);
    }

    static QJsonObject twoSpacesSeed(const QJsonObject &mainPositions = {})
    {
        // Main holds all three Blocks and only Alpha is seeded as completed, so its strip reads 1
        // of 3, or 33%. Ideas holds Bravo alone and reads 0 of 1. Charlie is a child of Alpha.
        // Tests rely on these counts, so a change to the seed changes their expected values.
        return QJsonObject{
            {"blocks", QJsonObject{{"main", QJsonArray{BlocksStandIn::block("a", "Alpha", {{"status", "completed"}}),
                                                       BlocksStandIn::block("b", "Bravo"),
                                                       BlocksStandIn::block("c", "Charlie",
                                                                            {{"parent_block_id", "a"}})}}}},
            {"spaces", QJsonObject{{"main", QJsonArray{space("main", "Main", {"a", "b", "c"}, mainPositions),
                                                       space("ideas", "Ideas", {"b"})}}}}};
    }

private slots:
    // Qt Test runs this after each test function and each data row, also after a failure. Every
    // test therefore starts its own backend, with no Blocks or recorded requests left from the one
    // before.
    void cleanup() { standIn.backend.reset(); }

    void progress_data()
    {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("words");
        QTest::addColumn<double>("filled");
        // The full strip is 240 wide, so a third fills 240 / 3 = 80.
        QTest::newRow("1 of 3") << 1 << 3 << "33%" << "1 of 3 completed" << 80.0;
        QTest::newRow("2 of 3") << 2 << 3 << "67%" << "2 of 3 completed" << 160.0;
        QTest::newRow("none") << 0 << 3 << "0%" << "0 of 3 completed" << 0.0;
        // One of 500 would fill only 240 / 500 = 0.48, so a started diagram is raised to a minimum
        // width of 6. The row with none completed stays at 0, so the minimum applies only above
        // zero. The percentage is not raised: 0.2 still shows as 0%.
        QTest::newRow("1 of 500") << 1 << 500 << "0%" << "1 of 500 completed" << 6.0;
        // 1 / 8 is 12.5%, which goes to the even neighbour 12; rounding halves up would give 13.
        // The width is not rounded with it: 240 / 8 = 30.
        QTest::newRow("an exact half rounds to even") << 1 << 8 << "12%" << "1 of 8 completed" << 30.0;
        QTest::newRow("all") << 4 << 4 << "100%" << "4 of 4 completed" << 240.0;
    }

    void progress()
    {
        QFETCH(int, completed);
        QFETCH(int, total);
        QFETCH(QString, percent);
        QFETCH(QString, words);
        QFETCH(double, filled);
        const BlockProgressStrip::Progress progress = BlockProgressStrip::of(completed, total);
        QCOMPARE(progress.percentText, percent);
        QCOMPARE(BlockProgressStrip::countText(completed, total), words);
        QCOMPARE(BlockProgressStrip::filledWidth(progress.fraction), filled);
    }

    void progressCountsTheDiagramsBlocks_data()
    {
        QTest::addColumn<QStringList>("statuses"); // "-" for a record without a status
        QTest::addColumn<QString>("expected");     // "" for no strip
        // Counting the disconnected Blocks would give 1 of 4. Without them, one completed and one
        // active remain: 1 of 2, or 50%.
        QTest::newRow("disconnected left out") << QStringList{"disconnected", "disconnected", "completed", "active"}
                                               << "50% 1/2";
        QTest::newRow("no status counts as planned") << QStringList{"-", "completed"} << "50% 1/2";
        // Leaving out the disconnected Block leaves a total of 0, and then there is no progress
        // value at all instead of one reading 0%.
        QTest::newRow("only disconnected") << QStringList{"disconnected"} << "";
        QTest::newRow("none") << QStringList{} << "";
    }

    void progressCountsTheDiagramsBlocks()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QString, expected);
        QList<BlockRow> rows;
        for (const QString &status : statuses) {
            // The row count so far gives each record its own id: x0, x1 and so on.
            JSONValue::Object record{{QStringLiteral("block_id"), QStringLiteral("x%1").arg(rows.size())}};
            // The dash leaves the key out of the record altogether, which is a different case from
            // an empty status text.
            if (status != QLatin1String("-"))
                record.insert(QStringLiteral("status"), status);
            rows.append(BlockRow::fromRecord(record));
        }
        const auto progress = BlockProgressStrip::of(rows);
        // Folds the optional result into one text, such as "50% 1/2". An absent result becomes a
        // null QString, which compares equal to the empty text in the table.
        QCOMPARE(progress ? QStringLiteral("%1 %2/%3").arg(progress->percentText).arg(progress->completed).arg(
                                progress->total)
                          : QString(),
                 expected);
    }

    // Creates a Block while Ideas is shown and expects it in both Ideas and Main, from a single
    // create request.
    void newBlockJoinsMainAndTheShownSpace()
    {
        QVERIFY2(start(twoSpacesSeed()), qPrintable(standIn.backend->errorString()));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(3));
        QCOMPARE(pickerNames(screen.view->spacePicker()), (QStringList{"Main", "Ideas"}));
        QVERIFY(screen.view->canvas());
        QVERIFY(!screen.view->progressStrip()->isHidden());
        QCOMPARE(screen.view->progressStrip()->percentLabel()->text(), QStringLiteral("33%"));

        screen.choose(QStringLiteral("Ideas"));
        QCOMPARE(screen.model()->selectedSpaceID(), QStringLiteral("ideas"));
        QCOMPARE(screen.view->canvas()->blocks().size(), 1);
        QCOMPARE(screen.view->progressStrip()->countLabel()->text(), QStringLiteral("0 of 1 completed"));

        QTest::mouseClick(screen.view->newBlockButton(), Qt::LeftButton);
        // The editor may be deleted once it closes. QPointer turns null in that case, so the wait
        // after saving accepts either a deleted or a hidden editor.
        QPointer<BlockEditorView> editor = screen.view->editorSheet();
        QVERIFY(editor);
        // The group is the stack the Block belongs to, not the Space on screen, so it is main even
        // though Ideas is selected.
        QCOMPARE(editor->group(), QStringLiteral("main"));
        QTest::keyClicks(editor->blockIDField(), QStringLiteral("fresh"));
        QTest::keyClicks(editor->scopeEditor(), QStringLiteral("Fresh work"));
        standIn.backend->clearRequests();
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor || !editor->isVisible());
        QTRY_VERIFY(screen.row(QStringLiteral("fresh")).has_value());
        screen.settle();
        QVERIFY(screen.spaceNamed("Main")->blockIDs.contains(QStringLiteral("fresh")));
        QVERIFY(screen.spaceNamed("Ideas")->blockIDs.contains(QStringLiteral("fresh")));
        // Bravo was there before, and the new Block makes two.
        QCOMPARE(screen.view->canvas()->blocks().size(), 2);
        QVERIFY(screen.view->canvas()->node(QStringLiteral("fresh")));
        QCOMPARE(standIn.count(QStringLiteral("POST /tool create_block")), 1);
    }

    // Chat turns reach the screen through the chat's block revision: a raised counter makes the
    // view reload, an unchanged one does not.
    void chatChangesReloadFromTheFirstRevision()
    {
        QVERIFY(start(twoSpacesSeed()));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(3));
        standIn.backend->clearRequests();

        // A turn without a Block tool leaves the counter at 0: no reload.
        QVERIFY(AsyncTest::settle(screen.chat.send(QStringLiteral("hello there"), screen.client)).finished);
        QCOMPARE(screen.chat.blockRevision(), 0);
        QCOMPARE(standIn.count(QStringLiteral("POST /tool list_blocks")), 0);

        // A Block made by the chat raises it to 1: one reload, which shows it.
        QVERIFY(AsyncTest::settle(screen.chat.send(
                                      QStringLiteral(R"(/tool create_block {"block_id": "chat-made", "scope": "From chat", "group_id": "main"})"),
                                      screen.client))
                    .finished);
        QCOMPARE(screen.chat.blockRevision(), 1);
        QTRY_VERIFY(screen.row(QStringLiteral("chat-made")).has_value());
        screen.settle();
        // The record was cleared before the first turn, so this one request is the total for both
        // turns. Settling first gives a second reload time to show up.
        QCOMPARE(standIn.count(QStringLiteral("POST /tool list_blocks")), 1);
    }

    void aFinishedRunReloads()
    {
        // Three polls, 750 ms apart, before the run ends.
        QVERIFY(start(twoSpacesSeed(), {{"VANTREL_STANDIN_RUN_STEPS", "3"}}));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(3));
        QCOMPARE(screen.view->runner()->status(), QStringLiteral("Not run yet"));

        // Calls the canvas handler directly, which starts the run without going through a card's
        // menu.
        screen.view->canvas()->onRun(*screen.row(QStringLiteral("b")));
        QTRY_COMPARE(screen.view->runner()->status(), QStringLiteral("running"));
        // Requests from loading and starting are cleared while the run is still going, so the
        // count below holds only the reload that follows its end. The polls leave about 3 x 750 ms
        // = 2.25 s for this, so fewer steps could let the run end before the record is cleared.
        screen.settle();
        standIn.backend->clearRequests();
        QTRY_COMPARE_WITH_TIMEOUT(screen.view->runner()->status(), QStringLiteral("completed"), 10000);
        QTRY_COMPARE(standIn.count(QStringLiteral("POST /tool list_blocks")), 1);
        screen.settle();
        QVERIFY(Screenshots::save(screen.view.get(), QStringLiteral("vantrel-blocks-screen")));
    }

    void aStackSwitchRestoresThatStacksSpaces()
    {
        QVERIFY(start(twoSpacesSeed()));
        Screen screen(standIn);
        // Stores the state of the second stack before the screen is shown: Main plus an empty
        // Space named Research, with Research selected.
        BlockSpacesStore::write(screen.store.settings(), QStringLiteral("other"),
                                {{BlockDiagramSpace::main(), {QStringLiteral("R1"), QStringLiteral("Research"), {}, {}}},
                                 QStringLiteral("R1"),
                                 false});
        QVERIFY(screen.showLoaded(3));

        screen.settings.setGroup(QStringLiteral("other"));
        // Checked straight after the switch with no wait, so the Spaces have to come from the
        // local store and not from the load that follows.
        QCOMPARE(pickerNames(screen.view->spacePicker()), (QStringList{"Main", "Research"}));
        QCOMPARE(screen.view->spacePicker()->currentText(), QStringLiteral("Research"));
        QTRY_VERIFY(screen.model()->loadedBlockGroup() == std::optional<QString>(QStringLiteral("other")));
        screen.settle();
        QVERIFY(screen.model()->blocks().isEmpty());
        // The same names again after the load and its saves, which shows that syncing with the
        // backend did not drop the locally stored Space.
        QCOMPARE(pickerNames(screen.view->spacePicker()), (QStringList{"Main", "Research"}));
        // The other stack's empty Space shows its own empty state.
        QCOMPARE(screen.view->currentContent(), screen.view->emptyState()->parentWidget());
        // This stack has no Blocks at all, so the text is not the "is empty" one that an empty
        // Space gets in a stack with Blocks.
        QCOMPARE(screen.view->emptyState()->titleLabel()->text(), QStringLiteral("No Blocks yet"));
    }

    void showDisconnectedClearsSavedPositions()
    {
        // Only Alpha has a saved position, which is enough for Main to have something to clear.
        QVERIFY(start(twoSpacesSeed({{"a", QJsonArray{40, 12}}})));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(3));
        QVERIFY(!screen.spaceNamed("Main")->positions.isEmpty());

        // By default a test click lands in the centre of the widget, which may lie beyond the
        // label of a wide check box. A point close to the left edge hits the box itself.
        QTest::mouseClick(screen.view->showDisconnectedToggle(), Qt::LeftButton,
                          {}, QPoint(4, screen.view->showDisconnectedToggle()->height() / 2));
        QVERIFY(screen.model()->showDisconnected());
        QVERIFY(screen.spaceNamed("Main")->positions.isEmpty());
        screen.settle();
        // The cleared layout has to reach two more places besides the model: the local store, read
        // here, and the shared state in the backend, read below.
        const auto stored = BlockSpacesStore::read(screen.store.settings(), QStringLiteral("main"));
        QVERIFY(stored && stored->spaces.first().positions.isEmpty());
        // Posts an empty list of Spaces under another client id, so the reply can be used to look
        // at the Spaces the backend holds for this stack.
        const QJsonObject shared = standIn.backend->call(
            "POST", "/spaces/state",
            QJsonObject{{"group_id", "main"}, {"client_id", "test"}, {"spaces", QJsonArray{}}});
        QCOMPARE(shared.value("spaces").toArray().first().toObject().value("positions").toObject(), QJsonObject());

        // Without saved positions, a change stores nothing.
        standIn.backend->clearRequests();
        screen.view->showDisconnectedToggle()->setChecked(false);
        QVERIFY(!screen.model()->showDisconnected());
        QCOMPARE(standIn.count(QStringLiteral("POST /spaces/state")), 0);
    }

    // Covers which toolbar buttons Main allows, and then both ways out of the delete alert: Cancel
    // and Delete.
    void trashIsDisabledOnMain()
    {
        QVERIFY(start(twoSpacesSeed()));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(3));
        QVERIFY(!screen.view->deleteSpaceButton()->isEnabled());
        QCOMPARE(screen.view->deleteSpaceButton()->help(), QStringLiteral("Delete Space: Main"));
        QVERIFY(screen.view->addExistingButton()->isEnabled() == false);

        // Ideas holds only Bravo, so Alpha and Charlie are there to be added.
        screen.choose(QStringLiteral("Ideas"));
        QVERIFY(screen.view->deleteSpaceButton()->isEnabled());
        QCOMPARE(screen.view->deleteSpaceButton()->help(), QStringLiteral("Delete Space: Ideas"));
        QCOMPARE(screen.view->deleteSpaceButton()->accessibleName(), QStringLiteral("Delete Space"));
        QVERIFY(screen.view->addExistingButton()->isEnabled());

        // Cancel keeps the Space and clears what was pending.
        QTest::mouseClick(screen.view->deleteSpaceButton(), Qt::LeftButton);
        // The click has already returned while the alert is open, so the alert must not block. A
        // modal exec() would keep the test from ever getting here.
        QMessageBox *alert = screen.view->deleteSpaceAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Delete Space?"));
        QVERIFY(alert->informativeText().startsWith(QStringLiteral("Ideas and its saved diagram layout")));
        // The Space to delete waits in the model while the alert is open. Both answers have to
        // clear it.
        QVERIFY(screen.model()->pendingDeleteSpace().has_value());
        QTest::keyClick(alert, Qt::Key_Escape);
        QVERIFY(!screen.model()->pendingDeleteSpace().has_value());
        QVERIFY(screen.spaceNamed("Ideas").has_value());

        // The alert is fetched afresh for the second round, because the first one was closed by
        // Escape.
        QTest::mouseClick(screen.view->deleteSpaceButton(), Qt::LeftButton);
        QTest::mouseClick(buttonTitled(screen.view->deleteSpaceAlert(), QStringLiteral("Delete Space")),
                          Qt::LeftButton);
        QVERIFY(!screen.spaceNamed("Ideas").has_value());
        QVERIFY(!screen.model()->pendingDeleteSpace().has_value());
        // Deleting the selected Space moves the selection back to Main.
        QCOMPARE(screen.view->spacePicker()->currentText(), QStringLiteral("Main"));
    }

    void newSpacePromptAndAddSheet()
    {
        QVERIFY(start(twoSpacesSeed()));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(3));

        QTest::mouseClick(screen.view->newSpaceButton(), Qt::LeftButton);
        QDialog *prompt = screen.view->newSpacePrompt();
        QVERIFY(prompt);
        auto *name = prompt->findChild<QLineEdit *>();
        QPushButton *create = buttonTitled(prompt, QStringLiteral("Create Space"));
        QVERIFY(!create->isEnabled());
        // A name of spaces alone counts as empty, and IDEAS clashes with the existing Ideas
        // because the comparison ignores case.
        for (const QString &refused : {QStringLiteral("   "), QStringLiteral("IDEAS")}) {
            name->setText(refused);
            QVERIFY2(!create->isEnabled(), qPrintable(refused));
        }
        // The spaces around the name are dropped: the picker shows Launch.
        name->setText(QStringLiteral(" Launch "));
        QVERIFY(create->isEnabled());
        QTest::mouseClick(create, Qt::LeftButton);
        QCOMPARE(screen.view->spacePicker()->currentText(), QStringLiteral("Launch"));
        QVERIFY(screen.model()->newSpaceName().isEmpty());

        // An empty Space in a stack with Blocks offers the existing ones.
        QCOMPARE(screen.view->emptyState()->titleLabel()->text(), QStringLiteral("Launch is empty"));
        QCOMPARE(screen.view->emptyState()->actionButton()->text(), QStringLiteral("Add Existing Blocks"));
        QVERIFY(screen.view->progressStrip()->isHidden());
        QTest::mouseClick(screen.view->emptyState()->actionButton(), Qt::LeftButton);
        AddBlocksToSpaceSheet *sheet = screen.view->addBlocksSheet();
        QVERIFY(sheet);
        // Launch has no members yet, so all three Blocks of the stack are on offer.
        QCOMPARE(sheet->shownIDs().size(), 3);
        // Creating the Space may still be saving. That has to finish before the record is cleared.
        screen.settle();
        standIn.backend->clearRequests();
        // Item views take mouse events on their viewport, so the clicks go there. Row 2 is picked
        // before row 0, yet the Space ends up with a before c: the members follow the order of the
        // list, not of the clicks.
        QTest::mouseClick(sheet->listView()->viewport(), Qt::LeftButton, {}, sheet->rowRect(2).center());
        QTest::mouseClick(sheet->listView()->viewport(), Qt::LeftButton, {}, sheet->rowRect(0).center());
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        QCOMPARE(screen.spaceNamed("Launch")->blockIDs, (QStringList{"a", "c"}));
        QVERIFY(screen.view->canvas());
        QCOMPARE(screen.view->canvas()->blocks().size(), 2);
        screen.settle();
        QCOMPARE(standIn.count(QStringLiteral("POST /tool list_blocks")), 0); // adding does not reload
    }

    void emptyStackOffersANewBlock()
    {
        QVERIFY(start({}));
        Screen screen(standIn);
        screen.view->show();
        // The Block count is 0 both before and after this load, so the loaded group is what tells
        // that it has finished.
        QTRY_VERIFY(screen.model()->loadedBlockGroup().has_value());
        screen.settle();
        QCOMPARE(screen.view->emptyState()->titleLabel()->text(), QStringLiteral("No Blocks yet"));
        QCOMPARE(screen.view->emptyState()->messageLabel()->text(),
                 QStringLiteral("Create a Block to begin this diagram, or create another Space for a separate "
                                "diagram."));
        QCOMPARE(screen.view->emptyState()->actionButton()->text(), QStringLiteral("New Block"));
        QVERIFY(!screen.view->addExistingButton()->isEnabled());
        QVERIFY(screen.view->progressStrip()->isHidden());
        QTest::mouseClick(screen.view->emptyState()->actionButton(), Qt::LeftButton);
        QVERIFY(screen.view->editorSheet());
        QVERIFY(screen.view->editorSheet()->isNew());
        QCOMPARE(screen.view->editorSheet()->group(), QStringLiteral("main"));
    }

    void loadingShowsOnlyWithoutBlocks()
    {
        QVERIFY(start(twoSpacesSeed()));
        // Delays the answer to list_blocks so that the loading state lasts long enough to be
        // observed. It is set before the screen exists, so it already applies to the first load.
        QVERIFY(standIn.backend->setFaults({StandInBackend::forTool(
            StandInBackend::delayFault("POST", "/tool", 0.6, 1), QStringLiteral("list_blocks"))}));
        Screen screen(standIn);
        screen.view->show();
        QTRY_VERIFY(screen.model()->loading());
        QCOMPARE(screen.view->currentContent(), screen.view->loadingView());
        QVERIFY(!screen.view->refreshButton()->isEnabled());
        QTRY_COMPARE(screen.model()->blocks().size(), 3);
        screen.settle();
        QVERIFY(screen.view->refreshButton()->isEnabled());

        // A reload with Blocks held keeps the canvas.
        QVERIFY(standIn.backend->setFaults({StandInBackend::forTool(
            StandInBackend::delayFault("POST", "/tool", 0.6, 1), QStringLiteral("list_blocks"))}));
        QTest::mouseClick(screen.view->refreshButton(), Qt::LeftButton);
        // Loading has to be true as soon as the click returns, so the button is disabled before a
        // second click could start another reload.
        QVERIFY(screen.model()->loading());
        QVERIFY(!screen.view->refreshButton()->isEnabled());
        QCOMPARE(screen.view->currentContent(), screen.view->canvas()->parentWidget());
        screen.settle();
    }

    // The editor keeps the stack it was opened in. Saving it after a switch still creates the
    // Block there, and leaves the Spaces of the stack now shown alone.
    void editorSavedAfterAStackSwitchChangesNothing()
    {
        QVERIFY(start(twoSpacesSeed()));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(3));
        QTest::mouseClick(screen.view->newBlockButton(), Qt::LeftButton);
        QPointer<BlockEditorView> editor = screen.view->editorSheet();
        QTest::keyClicks(editor->scopeEditor(), QStringLiteral("Late"));

        screen.settings.setGroup(QStringLiteral("other"));
        QTRY_VERIFY(screen.model()->loadedBlockGroup() == std::optional<QString>(QStringLiteral("other")));
        screen.settle();
        // Taken after the new stack has settled, so a later difference can only come from the
        // save.
        const QList<BlockDiagramSpace> before = screen.model()->spaces();
        standIn.backend->clearRequests();
        editor->save();
        QTRY_VERIFY(!editor || !editor->isVisible());
        // Comparing the whole record, not just a count, also rules out a reload or a save of
        // Spaces after the create request.
        QCOMPARE(standIn.backend->requestLines(), QStringList{QStringLiteral("POST /tool create_block")});
        QCOMPARE(standIn.toolArguments(QStringLiteral("create_block")).first().value("group_id").toString(),
                 QStringLiteral("main"));
        screen.settle();
        QCOMPARE(screen.model()->spaces(), before);
        // Checked a second time after settling, since a reload or save that starts late would have
        // been missed above.
        QCOMPARE(standIn.backend->requestLines(), QStringList{QStringLiteral("POST /tool create_block")});
    }

    void recordWithoutIDOffersNothing()
    {
        QJsonObject seed = twoSpacesSeed();
        QJsonObject blocks = seed.value("blocks").toObject();
        QJsonArray main = blocks.value("main").toArray();
        main.append(QJsonObject{{"scope", "No id"}, {"status", "planned"}});
        // QJsonObject and QJsonArray hand out copies, so the extended array has to be put back at
        // each level or the seed stays unchanged.
        blocks.insert("main", main);
        seed.insert("blocks", blocks);
        QVERIFY(start(seed));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(4));
        // The record was appended last to the seed, and the model is expected to keep that order.
        // It does count among the four loaded Blocks.
        const BlockRow nameless = screen.model()->blocks().last();
        QVERIFY(!nameless.hasBlockID());
        // Its id is made up at every load: it is no member of Main and has no card.
        QVERIFY(!screen.model()->selectedSpace().blockIDs.contains(nameless.id));
        QVERIFY(screen.view->canvas() && !screen.view->canvas()->node(nameless.id));

        standIn.backend->clearRequests();
        BlockGraphView *canvas = screen.view->canvas();
        // There is no card to click, so the menu and the handlers are called directly. Each has to
        // refuse the Block by itself: no menu, no editor, no alert and no run.
        QVERIFY(!canvas->contextMenu(nameless, nullptr));
        canvas->onEdit(nameless);
        QVERIFY(!screen.view->editorSheet());
        canvas->onDelete(nameless);
        QVERIFY(!screen.view->deleteBlockAlert());
        canvas->onRun(nameless);
        screen.settle();
        QCOMPARE(standIn.backend->requestLines(), QStringList());
    }

    void deletingADotDotBlockSendsNothing()
    {
        QJsonObject seed = twoSpacesSeed();
        QJsonObject blocks = seed.value("blocks").toObject();
        QJsonArray main = blocks.value("main").toArray();
        // The id becomes part of the request path, so this one would yield /blocks/../x, a path
        // that climbs out of its folder.
        main.append(BlocksStandIn::block("../x", "Odd id"));
        blocks.insert("main", main);
        seed.insert("blocks", blocks);
        QVERIFY(start(seed));
        Screen screen(standIn);
        QVERIFY(screen.showLoaded(4));
        standIn.backend->clearRequests();

        screen.view->canvas()->onDelete(*screen.row(QStringLiteral("../x")));
        QMessageBox *alert = screen.view->deleteBlockAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Delete Block?"));
        // The alert still opens as for other Blocks; it is the delete request behind it that gets
        // refused. The pending Block is cleared on confirming, before the outcome is known.
        QVERIFY(screen.view->pendingDelete().has_value());
        QTest::mouseClick(buttonTitled(alert, QStringLiteral("Delete")), Qt::LeftButton);
        QVERIFY(!screen.view->pendingDelete().has_value());
        QTRY_VERIFY(screen.model()->error().has_value());
        QCOMPARE(*screen.model()->error(), QStringLiteral("Invalid backend endpoint: /blocks/../x"));
        QVERIFY(!screen.view->errorRow()->isHidden());
        QCOMPARE(screen.view->errorBanner()->message(), *screen.model()->error());
        screen.settle();
        // An empty record shows that the path was refused on the client side, before anything
        // reached the backend. The Block therefore stays in the model.
        QCOMPARE(standIn.backend->requestLines(), QStringList());
        QVERIFY(screen.row(QStringLiteral("../x")).has_value());
    }
};

// The test class carries Q_OBJECT inside a .cpp file, so the generated moc file has to be included
// below it, after the class is declared.
QTEST_MAIN(TestBlocksView)
#include "tst_BlocksView.moc"
