/*
 * Runs the Flows screen through its real widgets, menus and mouse events, and checks both what is
 * shown and which tool calls reach the backend. A test arranges stored Flows or a scripted reply,
 * opens the screen with openScreen(), waits for the asynchronous load, acts, and then waits for
 * the reload that follows. The fixture's context supplies the client and group, so a test sets
 * these before opening the screen. Its read counter goes up with each load the screen asks for,
 * even when there is no client, which lets a test count loads without waiting for replies.
 */
#include "memory/FlowEditorView.h"
#include "memory/FlowVersionsView.h"
#include "memory/FlowsModel.h"
#include "memory/FlowsTableModel.h"
#include "memory/FlowsView.h"

#include "FlowTestSupport.h"

#include "support/AsyncTest.h"

#include "chat/ChatModel.h"
#include "ui/UIComponents.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using FlowTest::toolCalls;

// The Flows screen on the offscreen platform, against the stand-in backend
// (or a scripted responder for rows the stand-in never makes).
class TestFlowsView : public QObject, private FlowTest::Fixture
{
    Q_OBJECT


    // A screen at a workspace size, shown and loaded.
    std::unique_ptr<FlowsView> openScreen(ChatModel *chat = nullptr)
    {
        // The first load starts together with the screen, so the caller gets the view back before
        // a reply has been handled. The test body owns the view, so it is destroyed before
        // cleanup() resets the fixture.
        auto view = std::make_unique<FlowsView>(context.make(), chat);
        view->resize(850, 640);
        view->show();
        return view;
    }

    // True once no load is running. It says nothing about which rows arrived, so tests that need
    // rows wait for the row count or the names as well.
    static bool settled(FlowsView &view) { return !view.model()->loading(); }

    // Goes through the model in row order, so comparing the result checks the order of the Flows
    // as well as their names. A row without a name gives the placeholder the model shows, not an
    // empty string.
    static QStringList names(const FlowsView &view)
    {
        QStringList list;
        const auto *model = view.tableModel();
        for (int row = 0; row < model->rowCount(); ++row)
            list.append(model->index(row, FlowsTableModel::NameColumn).data().toString());
        return list;
    }

    // Gives -1 when no row has the name and the first match when names repeat.
    static int rowNamed(const FlowsView &view, const QString &name) { return int(names(view).indexOf(name)); }

    // Matches the shown text exactly and gives null when the menu has no such entry. Callers use
    // the result at once, so the text must fit the state of the row: "Enable" for a disabled Flow,
    // "Disable" for the others.
    static QAction *menuAction(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // The point is in viewport coordinates, so mouse events that use it must go to
    // table()->viewport() and not to the table itself. It holds only for the present layout: once
    // a reload has moved rows, it has to be worked out again from the new row number.
    static QPoint rowCentre(FlowsView &view, int row)
    {
        return view.table()->visualRect(view.tableModel()->index(row, FlowsTableModel::PurposeColumn)).center();
    }

    // Finds a button of the confirmation by its exact text, so the callers also check the wording
    // the user sees. Null when there is none.
    static QAbstractButton *button(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

private slots:
    // Qt Test calls this once, before the first test, so the application is prepared before a
    // widget is created.
    void initTestCase() { FlowTest::prepareApplication(); }

    // Qt Test calls this after each test and each data row, also when a check has failed half-way,
    // so resetFixture() runs between any two of them.
    void cleanup()
    {
        resetFixture();
    }

    // Everything up to the first QTRY_ check runs without turning the event loop. The reply can't
    // have been handled by then, so the loading state is seen reliably and not by luck of timing.
    void headerAndEmptyState()
    {
        QVERIFY(startBackend());
        auto view = openScreen();
        QCOMPARE(view->header()->title(), QStringLiteral("Flows"));
        QCOMPARE(view->header()->subtitle(), FlowsView::subtitle);
        QCOMPARE(view->showDisabledBox()->text(), QStringLiteral("Show disabled"));
        QVERIFY(view->showDisabledBox()->isChecked());
        QCOMPARE(view->newFlowButton()->text(), QStringLiteral("New Flow"));
        QCOMPARE(view->refreshButton()->toolTip(), QStringLiteral("Refresh Flows"));
        QCOMPARE(view->refreshButton()->accessibleName(), QStringLiteral("Refresh Flows"));
        // The load started with the screen: no rows yet, so the progress text shows.
        QCOMPARE(view->currentContent(), view->loadingView());
        QVERIFY(!view->refreshButton()->isEnabled());
        QVERIFY(view->loadingView()->findChild<QLabel *>()->text() == QStringLiteral("Loading Flows\u2026"));
        // From here the event loop runs and the reply comes in. With no rows in it, the content
        // goes from the loading view to the empty state, and Refresh is switched on again.
        QTRY_VERIFY(settled(*view));
        QCOMPARE(view->currentContent(), view->emptyState());
        QCOMPARE(view->emptyState()->titleLabel()->text(), QStringLiteral("No Flows yet"));
        QCOMPARE(view->emptyState()->messageLabel()->text(), FlowsView::emptyMessage);
        QVERIFY(view->refreshButton()->isEnabled());
        QVERIFY(!view->errorBanner()->isVisible());
    }

    // No backend is started and no client is set. Opening, refreshing and switching each still
    // count as a read, which makes 3, but none of them leaves the model loading. That is why the
    // checks need no waiting.
    void withoutClientNothingHappens()
    {
        auto view = openScreen();
        view->refreshButton()->click();
        view->showDisabledBox()->click();
        QCOMPARE(*context.reads, 3);
        QVERIFY(!view->model()->loading());
        QCOMPARE(view->currentContent(), view->emptyState());
    }

    // Filtering is left to the backend: each click on the box starts a new list_flows with the
    // box's present state. The number of calls therefore goes from 1 on opening to 2 after
    // switching off and 3 after switching on again.
    void showDisabledSendsTheSwitch()
    {
        QVERIFY(startBackend());
        FlowTest::saveFlow(*backend, QStringLiteral("Active"));
        FlowTest::saveFlow(*backend, QStringLiteral("Resting"), false);
        // Forgets the requests made while arranging the data, so what is counted below comes from
        // the screen.
        backend->clearRequests();
        auto view = openScreen();
        // The rows keep the order of the reply, in which the Flow saved last comes first.
        QTRY_COMPARE(names(*view), (QStringList{QStringLiteral("Resting"), QStringLiteral("Active")}));
        const auto first = toolCalls(*backend, QStringLiteral("list_flows"));
        QCOMPARE(first.size(), 1);
        // The whole argument object is compared, so an extra or renamed argument fails here as
        // well as a wrong value.
        QCOMPARE(first.first().arguments,
                 (QJsonObject{{QStringLiteral("group_id"), QStringLiteral("main")},
                              {QStringLiteral("include_disabled"), true},
                              {QStringLiteral("limit"), 500}}));

        QTest::mouseClick(view->showDisabledBox(), Qt::LeftButton);
        QTRY_COMPARE(names(*view), QStringList{QStringLiteral("Active")});
        auto calls = toolCalls(*backend, QStringLiteral("list_flows"));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.last().arguments.value(QStringLiteral("include_disabled")), QJsonValue(false));

        QTest::mouseClick(view->showDisabledBox(), Qt::LeftButton);
        // Two rows can only be back once the third reply has been handled, so the calls can be
        // counted right after this without another wait.
        QTRY_COMPARE(names(*view).size(), 2);
        calls = toolCalls(*backend, QStringLiteral("list_flows"));
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.last().arguments.value(QStringLiteral("include_disabled")), QJsonValue(true));
    }

    // The rows differ in what is irregular about them: "a" has no name or note, "b" has both but
    // empty, "c" has numbers where text belongs, "d" is a proper disabled Flow, and "e" carries
    // its flag as a string.
    void cells()
    {
        FlowTest::ToolResponder responder;
        QVERIFY(responder.listen());
        responder.reply(QStringLiteral("list_flows"), R"({"flows":[
            {"flow_id":"a","purpose":"p","procedure":"q"},
            {"flow_id":"b","name":"","note":""},
            {"flow_id":"c","name":"Numbers","note":5,"purpose":7},
            {"flow_id":"d","name":"Resting","note":"kept","enabled":false},
            {"flow_id":"e","name":"Odd flag","enabled":"false"}]})");
        context.client = responder.client();
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 5);
        const auto *model = view->tableModel();
        auto cell = [model](int row, int column, int role = Qt::DisplayRole) {
            return model->index(row, column).data(role);
        };
        // A missing and an empty name are not treated alike: the missing one gets the placeholder,
        // the empty one is shown as it is.
        QCOMPARE(cell(0, FlowsTableModel::NameColumn).toString(), QStringLiteral("Untitled Flow"));
        QCOMPARE(cell(1, FlowsTableModel::NameColumn).toString(), QString());
        // For the note the difference goes away: missing, empty and the number 5 all end in the
        // dash, and only real text is shown.
        QCOMPARE(cell(0, FlowsTableModel::NoteColumn).toString(), QStringLiteral("\u2014"));
        QCOMPARE(cell(1, FlowsTableModel::NoteColumn).toString(), QStringLiteral("\u2014"));
        QCOMPARE(cell(2, FlowsTableModel::NoteColumn).toString(), QStringLiteral("\u2014"));
        QCOMPARE(cell(3, FlowsTableModel::NoteColumn).toString(), QStringLiteral("kept"));
        // The number 7 is not turned into the text "7". Unlike a note, a purpose that can't be
        // used leaves its cell blank instead of showing a dash.
        QCOMPARE(cell(2, FlowsTableModel::PurposeColumn).toString(), QString());
        QCOMPARE(cell(0, FlowsTableModel::ProcedureColumn).toString(), QStringLiteral("q"));
        // Only a boolean false draws the name in the secondary colour.
        for (int row = 0; row < 5; ++row) {
            // Rows 0 to 2 have no flag at all and row 4 has the string "false", so these four
            // count as enabled. Row 3 is the one with the real boolean.
            const QColor expected = row == 3 ? AppTheme::secondaryText() : AppTheme::text();
            QCOMPARE(cell(row, FlowsTableModel::NameColumn, Qt::ForegroundRole).value<QColor>(), expected);
        }
        QCOMPARE(cell(0, FlowsTableModel::PurposeColumn, Qt::ForegroundRole).value<QColor>(), AppTheme::secondaryText());
        QCOMPARE(cell(0, FlowsTableModel::NoteColumn, Qt::ForegroundRole).value<QColor>(), AppTheme::secondaryText());
        QCOMPARE(cell(0, FlowsTableModel::ProcedureColumn, Qt::ForegroundRole).value<QColor>(), AppTheme::text());
        // The line limit is a property of the column that the model hands out through its own
        // role: the procedure may take three lines, the purpose and the note two.
        QCOMPARE(cell(0, FlowsTableModel::PurposeColumn, FlowsTableModel::MaxLinesRole).toInt(), 2);
        QCOMPARE(cell(0, FlowsTableModel::ProcedureColumn, FlowsTableModel::MaxLinesRole).toInt(), 3);
        QCOMPARE(cell(0, FlowsTableModel::NoteColumn, FlowsTableModel::MaxLinesRole).toInt(), 2);

        QTableView *table = view->table();
        QCOMPARE(model->headerData(FlowsTableModel::NameColumn, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model->headerData(FlowsTableModel::NoteColumn, Qt::Horizontal).toString(), QStringLiteral("Note"));
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        // Without sorting by header the rows stay in the order of the reply, and other tests here
        // rely on that when they address a Flow by row number.
        QVERIFY(!table->isSortingEnabled());
        // The columns share the room between their minimum and ideal widths.
        for (int column = 0; column < FlowsTableModel::ColumnCount; ++column) {
            QVERIFY(table->columnWidth(column) >= FlowsTableModel::minimumWidths[column]);
            QVERIFY(table->columnWidth(column) <= FlowsTableModel::idealWidths[column]);
        }
        // Setting a section to 40 acts like dragging the header too far: the column has to end at
        // its minimum. This shows the limit at work only while the minimum for the Name column is
        // larger than 40.
        table->horizontalHeader()->resizeSection(FlowsTableModel::NameColumn, 40);
        QCOMPARE(table->columnWidth(FlowsTableModel::NameColumn), FlowsTableModel::minimumWidths[0]);
    }

    // "item" is the menu text expected for the row and "sent" the value expected in the call. Both
    // follow from whether the Flow counts as enabled: a missing flag counts as enabled, so the
    // menu offers "Disable" and the call carries false.
    void toggleSendsTheNegation_data()
    {
        QTest::addColumn<QByteArray>("enabled"); // the member as JSON; empty: missing
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("sent");
        QTest::newRow("true") << QByteArray("true") << QStringLiteral("Disable") << false;
        QTest::newRow("false") << QByteArray("false") << QStringLiteral("Enable") << true;
        QTest::newRow("missing") << QByteArray() << QStringLiteral("Disable") << false;
        // The inner quotes belong to the bytes, so the reply holds the JSON string "false" and not
        // the boolean. It counts as enabled, just like a missing flag.
        QTest::newRow("a string") << QByteArray(R"("false")") << QStringLiteral("Disable") << false;
    }

    // Builds a one-row reply with the given flag, triggers the toggle from the context menu and
    // compares the call that the backend received. The responder only records the call, so nothing
    // here depends on a Flow really changing.
    void toggleSendsTheNegation()
    {
        QFETCH(QByteArray, enabled);
        FlowTest::ToolResponder responder;
        QVERIFY(responder.listen());
        // An empty value leaves the member out altogether, giving
        // {"flow_id":"f-1","name":"Deploy"}. With "true" the object ends in ,"enabled":true}
        // instead.
        responder.reply(QStringLiteral("list_flows"),
                        R"({"flows":[{"flow_id":"f-1","name":"Deploy")"
                            + (enabled.isEmpty() ? QByteArray() : ",\"enabled\":" + enabled) + "}]}");
        context.client = responder.client();
        // A group other than the "main" seen in the other tests shows that the call takes its
        // group_id from the context and not from a constant.
        context.group = QStringLiteral("research");
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 1);
        QTRY_VERIFY(settled(*view));

        // The caller owns the menu, hence the unique_ptr. It is never popped up: triggering an
        // action is enough to run it.
        std::unique_ptr<QMenu> menu(view->contextMenuFor(0));
        QFETCH(QString, item);
        QStringList texts;
        // Separators are written as "|", so a single comparison covers the entries, their order
        // and the line that sets Delete apart.
        for (QAction *action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(texts, (QStringList{QStringLiteral("Edit Flow"), item, QStringLiteral("|"), QStringLiteral("Delete Flow")}));
        menuAction(menu.get(), item)->trigger();
        QTRY_COMPARE(responder.calls(QStringLiteral("set_flow_enabled")).size(), 1);
        QFETCH(bool, sent);
        QCOMPARE(responder.calls(QStringLiteral("set_flow_enabled")).first().arguments,
                 (QJsonObject{{QStringLiteral("flow_id"), QStringLiteral("f-1")},
                              {QStringLiteral("enabled"), sent},
                              {QStringLiteral("group_id"), QStringLiteral("research")},
                              {QStringLiteral("source"), QStringLiteral("human")}}));
        // A successful toggle reloads the list.
        QTRY_COMPARE(responder.calls(QStringLiteral("list_flows")).size(), 2);
    }

    // Follows the toggle to its effect: the Flow is saved disabled, switched on from the menu, and
    // then both the redrawn row and the stored Flow are checked.
    void toggleChangesTheFlow()
    {
        QVERIFY(startBackend());
        const QString id = FlowTest::saveFlow(*backend, QStringLiteral("Resting"), false);
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 1);
        const QModelIndex name = view->tableModel()->index(0, FlowsTableModel::NameColumn);
        QCOMPARE(name.data(Qt::ForegroundRole).value<QColor>(), AppTheme::secondaryText());
        std::unique_ptr<QMenu> menu(view->contextMenuFor(0));
        menuAction(menu.get(), QStringLiteral("Enable"))->trigger();
        // The index is fetched again on each try, because the one taken above may no longer be
        // valid once the reload has replaced the rows.
        QTRY_COMPARE(view->tableModel()->index(0, FlowsTableModel::NameColumn).data(Qt::ForegroundRole).value<QColor>(),
                     AppTheme::text());
        QCOMPARE(FlowTest::flowObject(*backend, id).value(QStringLiteral("enabled")), QJsonValue(true));
    }

    // "First" is the selected Flow in both rows; what changes is whether it or "Second" gets
    // deleted.
    void deleteClearsOnlyItsOwnSelection_data()
    {
        QTest::addColumn<bool>("deleteSelected");
        QTest::newRow("the selected Flow") << true;
        QTest::newRow("another Flow") << false;
    }

    // Selecting a Flow and opening the menu of a row are independent, so a Flow can be deleted
    // while another one is selected. The selection may go only when its own Flow goes.
    void deleteClearsOnlyItsOwnSelection()
    {
        QFETCH(bool, deleteSelected);
        QVERIFY(startBackend());
        const QString first = FlowTest::saveFlow(*backend, QStringLiteral("First"));
        const QString second = FlowTest::saveFlow(*backend, QStringLiteral("Second"));
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 2);
        QTRY_VERIFY(settled(*view));
        // "Second" was saved later and is listed on top, so "First" is in row 1 here. Looking the
        // row up by name keeps the test free of that detail.
        QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, rowNamed(*view, "First")));
        QCOMPARE(view->model()->selectedID(), std::optional<QString>(first));

        const QString victim = deleteSelected ? QStringLiteral("First") : QStringLiteral("Second");
        std::unique_ptr<QMenu> menu(view->contextMenuFor(rowNamed(*view, victim)));
        menuAction(menu.get(), QStringLiteral("Delete Flow"))->trigger();
        // Triggering the action returns with the question still open, so it doesn't block and the
        // test can press its buttons. Nothing is deleted until "Delete" is pressed.
        QMessageBox *box = view->deleteConfirmation();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Delete Flow?"));
        QCOMPARE(box->informativeText(), victim + QStringLiteral(" and all preserved versions will be permanently deleted."));
        QTest::mouseClick(button(box, QStringLiteral("Delete")), Qt::LeftButton);
        // Waits for the name to leave the table. The row disappears only with the reload after the
        // delete, so the delete_flow call has been made by then.
        QTRY_COMPARE(names(*view), QStringList{deleteSelected ? QStringLiteral("Second") : QStringLiteral("First")});
        const auto deletes = toolCalls(*backend, QStringLiteral("delete_flow"));
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().arguments,
                 (QJsonObject{{QStringLiteral("flow_id"), deleteSelected ? first : second},
                              {QStringLiteral("group_id"), QStringLiteral("main")},
                              {QStringLiteral("source"), QStringLiteral("human")}}));
        if (deleteSelected) {
            // The model's selected id and the table's own selection are two separate states, and
            // both have to be cleared.
            QCOMPARE(view->model()->selectedID(), std::nullopt);
            QVERIFY(!view->table()->selectionModel()->hasSelection());
        } else {
            QCOMPARE(view->model()->selectedID(), std::optional<QString>(first));
            // "First" was in row 1 below "Second". With "Second" gone it is in row 0, and the
            // highlight has to have moved there with it.
            QCOMPARE(view->table()->selectionModel()->selectedRows().first().row(), 0);
        }
    }

    // The name contains tags on purpose, so the same test covers how the question shows it and
    // that "Cancel" leaves the Flow alone.
    void cancelledDeleteSendsNothing()
    {
        QVERIFY(startBackend());
        FlowTest::saveFlow(*backend, QStringLiteral("<b>Kept</b>"));
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 1);
        std::unique_ptr<QMenu> menu(view->contextMenuFor(0));
        menuAction(menu.get(), QStringLiteral("Delete Flow"))->trigger();
        // The box is deleted after it closes. A QPointer turns null at that moment, so the test
        // can wait for it without touching a deleted object.
        QPointer<QMessageBox> box = view->deleteConfirmation();
        QTRY_VERIFY(box && box->isVisible());
        // The name is shown as it is, never as markup.
        auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        // The object name is the one Qt gives this label inside QMessageBox. It is an internal
        // detail of Qt, so this check stops the test cleanly should the label not be found.
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        QVERIFY(informative->text().startsWith(QStringLiteral("<b>Kept</b> and all")));
        QTest::mouseClick(button(box, QStringLiteral("Cancel")), Qt::LeftButton);
        QTRY_VERIFY(!box);
        // The view must let go of the box too, and not keep a pointer to a deleted one.
        QCOMPARE(view->deleteConfirmation(), nullptr);
        QCOMPARE(toolCalls(*backend, QStringLiteral("delete_flow")).size(), 0);
    }

    // The chat's Flow revision: 0 never loads, each later value loads once; a
    // screen opened after an update loads twice.
    void flowRevisionLoads()
    {
        QVERIFY(startBackend());
        // Declared before the view so that it is destroyed after it: the screen is given a pointer
        // to this model.
        ChatModel chat;
        auto view = openScreen(&chat);
        // The revision is still 0, so opening the screen is the only read.
        QCOMPARE(*context.reads, 1);
        QTRY_VERIFY(settled(*view));
        FlowTest::saveFlow(*backend, QStringLiteral("Made in chat"));
        // Saving behind the screen's back changes nothing in it; the new revision is what makes it
        // load. The read is counted during the bump itself, before a reply can arrive.
        chat.bumpFlowRevision();
        QCOMPARE(*context.reads, 2);
        QTRY_COMPARE(names(*view), QStringList{QStringLiteral("Made in chat")});
        chat.bumpFlowRevision();
        QCOMPARE(*context.reads, 3);
        // One call for opening and one for each of the two bumps.
        QTRY_COMPARE(toolCalls(*backend, QStringLiteral("list_flows")).size(), 3);

        // The chat outlives the closed screen and keeps its revision of 2. The next screen
        // therefore reads once for opening and once for the revision it finds, however many bumps
        // led up to it.
        view.reset();
        *context.reads = 0;
        auto reopened = openScreen(&chat);
        QCOMPARE(*context.reads, 2);
    }

    // A real chat turn that reports a Flow update reloads the open screen.
    void chatTurnWithAFlowUpdateReloads()
    {
        QVERIFY(startBackend());
        ChatModel chat;
        auto view = openScreen(&chat);
        QTRY_VERIFY(settled(*view));
        // settle() runs the event loop until the turn is over, so the revision and the read count
        // can be compared directly afterwards.
        const auto turn = AsyncTest::settle(chat.send(QStringLiteral("/flow"), context.client));
        QVERIFY(turn.finished && !turn.error);
        QCOMPARE(chat.flowRevision(), 1);
        QCOMPARE(*context.reads, 2);
        QTRY_COMPARE(toolCalls(*backend, QStringLiteral("list_flows")).size(), 2);
        // An ordinary message reports no Flow update, so the count stays at the 2 reads from
        // opening and from the turn before.
        const auto plain = AsyncTest::settle(chat.send(QStringLiteral("hello"), context.client));
        QVERIFY(plain.finished && !plain.error);
        QCOMPARE(*context.reads, 2);
    }

    // The first load shows the progress text, but a later one must leave the rows on screen, with
    // only the Refresh button showing that a load is running.
    void refreshIsOffWhileALoadRunsWithRowsShown()
    {
        QVERIFY(startBackend());
        FlowTest::saveFlow(*backend, QStringLiteral("Shown"));
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 1);
        QTRY_VERIFY(settled(*view));
        // Set only after the first load has settled, otherwise that load would meet the delay.
        // Holding back the reply keeps the loading state long enough to be looked at.
        QVERIFY(backend->setFaults({StandInBackend::delayFault(QStringLiteral("POST"), QStringLiteral("/tool"), 1.0, 1)}));
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        QVERIFY(view->model()->loading());
        QVERIFY(!view->refreshButton()->isEnabled());
        QCOMPARE(view->currentContent(), view->table());
        // Allows ten seconds in place of the default five, because the reply is delayed
        // deliberately.
        QTRY_VERIFY_WITH_TIMEOUT(view->refreshButton()->isEnabled(), 10000);
        QCOMPARE(view->currentContent(), view->table());
    }

    // An error is shown on top of what is already there: the banner appears with the backend's own
    // message while the rows of the last good load stay.
    void failedLoadKeepsRowsAndShowsTheError()
    {
        QVERIFY(startBackend());
        FlowTest::saveFlow(*backend, QStringLiteral("Shown"));
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 1);
        QTRY_VERIFY(settled(*view));
        // Like a delay, the failure is arranged after the opening load, so that it hits the
        // refresh below.
        QVERIFY(backend->setFaults({StandInBackend::failureFault(QStringLiteral("POST"), QStringLiteral("/tool"), 503,
                                                                 QStringLiteral("Flows are resting"), 1)}));
        view->refreshButton()->click();
        QTRY_VERIFY(view->errorBanner()->isVisible());
        QCOMPARE(view->errorBanner()->message(), QStringLiteral("Flows are resting"));
        QCOMPARE(names(*view), QStringList{QStringLiteral("Shown")});
        // The failure applies to one request and has been used up, so this load succeeds and takes
        // the banner away.
        view->refreshButton()->click();
        QTRY_VERIFY(!view->errorBanner()->isVisible());
    }

    // A row without its own "flow_id" gets a random id for the table, but
    // nothing is ever sent with it.
    void rowWithoutFlowIdOffersNothing()
    {
        FlowTest::ToolResponder responder;
        QVERIFY(responder.listen());
        responder.reply(QStringLiteral("list_flows"), R"({"flows":[{"name":"Loose","enabled":false}]})");
        context.client = responder.client();
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 1);
        QTRY_VERIFY(settled(*view));
        // Taken as a copy, because the row is still needed after the reload at the end has
        // replaced the model's rows.
        const FlowRow row = view->tableModel()->rows().first();
        QVERIFY(!row.hasFlowId);
        QVERIFY(!row.id.isEmpty());

        // The menu is still made for such a row, but its entries are switched off.
        std::unique_ptr<QMenu> menu(view->contextMenuFor(0));
        for (QAction *action : menu->actions())
            QVERIFY2(action->isSeparator() || !action->isEnabled(), qPrintable(action->text()));
        QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, 0));
        QTest::mouseDClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, 0));
        QCOMPARE(view->editor(), nullptr);
        // These calls go round the menu and the mouse. Disabled entries guard only the screen, so
        // each method has to refuse such a row by itself.
        view->model()->toggle(row);
        view->model()->deleteFlow(row);
        view->confirmDelete(row);
        QCOMPARE(view->deleteConfirmation(), nullptr);
        // The refresh also serves as a marker. A call wrongly sent by the steps above would have
        // gone out before this second list_flows, so a total of 2 shows that there was none.
        view->refreshButton()->click();
        QTRY_COMPARE(responder.calls(QStringLiteral("list_flows")).size(), 2);
        QCOMPARE(responder.calls().size(), 2);
        // Its random id does not survive a reload.
        QTRY_VERIFY(settled(*view));
        QVERIFY(view->tableModel()->rows().first().id != row.id);
    }

    // Covers both ways into the editor, a double click for an existing Flow and the button for a
    // new one, and both ways out, saving and cancelling.
    void editorOpensFromTheScreenAndReloadsAfterSaving()
    {
        QVERIFY(startBackend());
        FlowTest::saveFlow(*backend, QStringLiteral("Deploy"));
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 1);
        QTRY_VERIFY(settled(*view));

        QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, 0));
        QTest::mouseDClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, 0));
        // The editor is deleted once it closes, so the pointer turning null is the sign that a
        // save or a cancel is complete.
        QPointer<FlowEditorView> editor = view->editor();
        QVERIFY(editor);
        QTRY_VERIFY(editor->isVisible());
        QCOMPARE(editor->titleLabel()->text(), QStringLiteral("Edit Flow"));
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Deploy"));
        QCOMPARE(editor->versionLabel()->text(), QStringLiteral("v1"));
        editor->nameField()->setText(QStringLiteral("Deploy safely"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor);
        // The new name comes from the reload after the save, which finishes later than the closing
        // of the editor, so it needs its own wait.
        QTRY_COMPARE(names(*view), QStringList{QStringLiteral("Deploy safely")});

        QTest::mouseClick(view->newFlowButton(), Qt::LeftButton);
        editor = view->editor();
        QVERIFY(editor);
        QCOMPARE(editor->titleLabel()->text(), QStringLiteral("New Flow"));
        QCOMPARE(editor->saveButton()->text(), QStringLiteral("Create Flow"));
        // A Flow that was never saved has no version and no history. isHidden() asks about the
        // widget's own state, so it gives the right answer even when the editor around it is not
        // on screen yet.
        QVERIFY(editor->versionLabel()->isHidden());
        QVERIFY(editor->historyButton()->isHidden());
        // Cancelling must not save, which is why the count below stays at 2.
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor);
        QCOMPARE(toolCalls(*backend, QStringLiteral("save_flow")).size(), 2); // the arrangement's and the editor's
    }

    // A saved Flow moves to the top of the reply; the selection goes with it
    // (by id), and a double click on the highlighted row opens that Flow.
    void selectionFollowsTheSavedFlow()
    {
        QVERIFY(startBackend());
        const QString oldest = FlowTest::saveFlow(*backend, QStringLiteral("Oldest"));
        FlowTest::saveFlow(*backend, QStringLiteral("Middle"));
        FlowTest::saveFlow(*backend, QStringLiteral("Newest"));
        auto view = openScreen();
        QTRY_COMPARE(view->tableModel()->rowCount(), 3);
        QTRY_VERIFY(settled(*view));
        // The newest Flow comes first, so "Oldest" starts in row 2, as far as possible from where
        // the save will put it.
        QCOMPARE(names(*view), (QStringList{"Newest", "Middle", "Oldest"}));

        QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, 2));
        QCOMPARE(view->model()->selectedID(), std::optional(oldest));
        QTest::mouseDClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, 2));
        QPointer<FlowEditorView> editor = view->editor();
        QVERIFY(editor);
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Oldest"));
        editor->purposeField()->setText(QStringLiteral("When the oldest is needed again"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor);
        // Saving moves "Oldest" from row 2 to row 0 and pushes the other two down by one.
        QTRY_COMPARE(names(*view), (QStringList{"Oldest", "Newest", "Middle"}));
        QTRY_VERIFY(settled(*view));

        // Had the selection been kept by row number, it would now be on "Middle" in row 2.
        QCOMPARE(view->model()->selectedID(), std::optional(oldest));
        const QModelIndexList selected = view->table()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 0);
        // The current index is separate from the selection and is where the keyboard continues, so
        // it has to follow the Flow as well.
        QCOMPARE(view->table()->currentIndex().row(), 0);
        QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, selected.first().row()));
        QTest::mouseDClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, selected.first().row()));
        editor = view->editor();
        QVERIFY(editor);
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Oldest"));
        // The purpose typed above proves that the editor was filled from the reloaded row and not
        // from the one before the save.
        QCOMPARE(editor->purposeField()->text(), QStringLiteral("When the oldest is needed again"));
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor);
    }

    // The screen, the editor and the history as the user sees them.
    void screenshots()
    {
        QVERIFY(startBackend());
        FlowTest::saveFlow(*backend, QStringLiteral("Weekly report"), true, {},
                           QStringLiteral("1. Collect the numbers from the dashboard\n2. Write three lines on what "
                                          "changed\n3. Send it to the team channel\n4. File it"));
        FlowTest::saveFlow(*backend, QStringLiteral("Old import"), false);
        // The id is kept so that the next call can save the same Flow again. That gives "Deploy" a
        // second version instead of a new row: the five saves make four rows in the table and two
        // in its history.
        const QString deploy = FlowTest::saveFlow(*backend, QStringLiteral("Deploy"));
        FlowTest::saveFlow(*backend, QStringLiteral("Deploy"), true, deploy,
                           QStringLiteral("1. Build\n2. Run the tests\n3. Ship"));
        // Calls the tool directly in order to set a purpose and a note, so that the picture shows
        // these columns filled too.
        FlowTest::tool(*backend, QStringLiteral("save_flow"),
                       {{QStringLiteral("name"), QStringLiteral("Triage a bug")},
                        {QStringLiteral("purpose"), QStringLiteral("When a new bug report comes in and nobody owns it yet")},
                        {QStringLiteral("procedure"), QStringLiteral("Reproduce it, label it, assign it.")},
                        {QStringLiteral("note"), QStringLiteral("Ask in the channel when unsure who owns the area.")},
                        {QStringLiteral("group_id"), QStringLiteral("main")}});
        auto view = openScreen();
        view->resize(850, 560);
        QTRY_COMPARE(view->tableModel()->rowCount(), 4);
        QTRY_VERIFY(settled(*view));
        QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, rowCentre(*view, rowNamed(*view, "Triage a bug")));
        QVERIFY(FlowTest::capture(view.get(), QStringLiteral("flows-table")));

        // Opens the editor with the Flow as the backend stores it, without going through a row of
        // the table.
        view->openEditor(FlowTest::toJSONValue(FlowTest::flowObject(*backend, deploy)));
        FlowEditorView *editor = view->editor();
        QTRY_VERIFY(editor->isVisible());
        QVERIFY(FlowTest::capture(editor, QStringLiteral("flows-editor")));
        editor->showHistory();
        FlowVersionsView *history = editor->historyView();
        QVERIFY(history);
        QTRY_COMPARE(history->rows().size(), 2);
        // Rows may be there before their buttons can be used. Waiting for the last "restore"
        // button keeps a half-ready history out of the picture.
        QTRY_VERIFY(history->rows().last().restore->isEnabled());
        QVERIFY(FlowTest::capture(history, QStringLiteral("flows-history")));
    }
};

// Creates the QApplication that widgets need. The .moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestFlowsView)
#include "tst_FlowsView.moc"
