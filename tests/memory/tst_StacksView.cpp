#include "memory/InfoSheetDialog.h"
#include "memory/StackRow.h"
#include "memory/StackSavedResultsModel.h"
#include "memory/StackSavedResultsView.h"
#include "memory/StacksModel.h"
#include "memory/StacksView.h"

#include "client/AppSettings.h"
#include "client/SettingsTestStore.h"
#include "support/StandInBackend.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

#include <memory>

// The Stacks screen on the offscreen platform against the stand-in backend:
// listing, creating and switching, the stack actions with their sheet, outcome
// and saved-results panel, failures, deleting, and the confirmations.
class TestStacksView : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Members are destroyed in reverse order, so the view goes first, while the settings it
        // points to and the backend it talks to still exist.
        StandInBackend backend;
        SettingsTestStore store;
        AppSettings settings{store.settings()};
        // Held by pointer because the view is built only when the backend is running and its
        // stacks exist.
        std::unique_ptr<StacksView> view;

        // Returns false if the backend does not start, and the view is null then; tests must check
        // the result before they use it.
        bool start(const QStringList &stacks = {})
        {
            if (!backend.start()) {
                qWarning().noquote() << backend.errorString();
                return false;
            }
            // With existing_only false, posting an unknown name creates the stack. Each post also
            // makes that stack the backend's active one, which is why main is restored below.
            for (const QString &stack : stacks)
                backend.call(QStringLiteral("POST"), QStringLiteral("/group"),
                             QJsonObject{{QStringLiteral("group"), stack}, {QStringLiteral("existing_only"), false}});
            // The backend's own active stack goes back to main, as after a fresh start.
            backend.call(QStringLiteral("POST"), QStringLiteral("/group"),
                         QJsonObject{{QStringLiteral("group"), QStringLiteral("main")},
                                     {QStringLiteral("existing_only"), true}});
            // Drops the setup posts from the log, so tests see only what the screen itself sent.
            backend.clearRequests();
            view = std::make_unique<StacksView>(&settings, nullptr);
            // The client is set before show(), because showing the view is what triggers the first
            // list load.
            view->model()->setClient(APIClient(backend.base(), backend.token()));
            view->resize(900, 700);
            view->show();
            return true;
        }

        StacksModel *model() const { return view->model(); }

        // Names in display order, with duplicates kept, so that order and repeats can be compared
        // too.
        QStringList rowNames() const
        {
            QStringList names;
            for (StackRow *row : view->rows())
                names.append(row->name());
            return names;
        }

        // Requests to a path ("/tool" calls: of one tool), as the stand-in logged them.
        QList<QJsonObject> requests(const QString &path, const QString &tool = {})
        {
            QList<QJsonObject> found;
            for (const QJsonValue &value : backend.requests()) {
                const QJsonObject request = value.toObject();
                if (request.value(QStringLiteral("path")).toString() != path)
                    continue;
                const QJsonObject body = request.value(QStringLiteral("body")).toObject();
                if (!tool.isEmpty() && body.value(QStringLiteral("name")).toString() != tool)
                    continue;
                // Only the body is returned. A request without one gives an empty object, so the
                // entry still counts.
                found.append(body);
            }
            return found;
        }
        // Showing the view accounts for one load, so a test that expects a reload looks for 2.
        int listLoads() { return int(requests(QStringLiteral("/stacks")).size()); }

        // Waiting for this right after a click works because an action sets the busy flag before
        // the click returns; otherwise the wait could end before the action had begun.
        bool idle() const { return !view->model()->busy(); }
    };

    // Finds a button by its exact text and gives null if there is none. Callers use the result
    // directly, so the text has to match the box.
    static QAbstractButton *messageButton(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

    static QJsonObject object(const char *json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    void initTestCase()
    {
        // A fixed locale keeps the texts independent of the machine the test runs on.
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
    }

    void listsOnShowSkippingWhatIsNotAName()
    {
        Fixture f;
        // Fixture::start() is not used here: it shows the view, and the first load would run
        // before the fault is in place.
        QVERIFY(f.backend.start());
        f.backend.setFaults({StandInBackend::replyFault(
            QStringLiteral("GET"), QStringLiteral("/stacks"),
            object(R"({"stacks": ["s", {"x": 1}, {"name": 5}, {"name": "b"}, {"name": "a"}, {"name": "b"}]})"))});
        f.view = std::make_unique<StacksView>(&f.settings, nullptr);
        f.model()->setClient(APIClient(f.backend.base(), f.backend.token()));
        QCOMPARE(f.listLoads(), 0); // nothing until the screen shows
        f.view->show();
        QTRY_COMPARE(f.rowNames(), (QStringList{"b", "a", "b"}));
        QCOMPARE(f.listLoads(), 1);
        QVERIFY(!f.view->errorBanner()->isVisible());
        QVERIFY(!f.view->noClientLabel()->isVisible());

        // A reply without a list is a failure, not an empty list: the rows stay
        // and the banner says what came.
        f.backend.setFaults({StandInBackend::replyFault(QStringLiteral("GET"), QStringLiteral("/stacks"),
                                                        object(R"({"stacks": {"name": "x"}})"))});
        f.view->refreshButton()->click();
        QTRY_VERIFY(f.view->errorBanner()->isVisible());
        QCOMPARE(f.view->errorBanner()->shownText(), QStringLiteral("The backend's reply has no \"stacks\" list."));
        QCOMPARE(f.rowNames(), (QStringList{"b", "a", "b"}));
    }

    void createAndSwitchTrimsPostsAndEmptiesTheField()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("work")}));
        QTRY_COMPARE(f.rowNames(), (QStringList{"main", "work"}));
        // The stack already in use can't be switched to, so its button is off.
        QVERIFY(!f.view->row(QStringLiteral("main"))->switchButton()->isEnabled()); // the active stack
        QVERIFY(f.view->row(QStringLiteral("work"))->switchButton()->isEnabled());

        // A name made only of blanks, tabs and line breaks is empty after trimming, so it can't be
        // submitted.
        f.view->nameField()->setText(QStringLiteral(" \n\t "));
        // A single ampersand in a button's text marks a shortcut key. The accessible name shows
        // that this one is meant as a character.
        QCOMPARE(QAccessible::queryAccessibleInterface(f.view->createButton())->text(QAccessible::Name),
                 QStringLiteral("Create & switch"));
        QVERIFY(!f.view->createButton()->isEnabled());
        f.view->nameField()->setText(QStringLiteral(" R "));
        QVERIFY(f.view->createButton()->isEnabled());
        QTest::keyClick(f.view->nameField(), Qt::Key_Return); // Return does nothing
        // Leaves time for an unwanted post to reach the log before it is checked.
        QTest::qWait(50);
        QVERIFY(f.requests(QStringLiteral("/group")).isEmpty());

        f.view->createButton()->click();
        QTRY_VERIFY(f.idle());
        // The spaces around "R" are gone from the post. The full list is compared, so a second
        // post would fail here as well.
        QCOMPARE(f.requests(QStringLiteral("/group")),
                 (QList<QJsonObject>{object(R"({"group": "R", "existing_only": false})")}));
        QCOMPARE(f.settings.group(), QStringLiteral("R"));
        QCOMPARE(f.view->nameField()->text(), QString());
        QCOMPARE(f.rowNames(), (QStringList{"main", "work", "R"}));
        // One load on show and one after the switch, which is how the new stack gets its row.
        QCOMPARE(f.listLoads(), 2);
        // The previous active stack can be switched to again without a reload.
        QVERIFY(f.view->row(QStringLiteral("main"))->switchButton()->isEnabled());
        QVERIFY(!f.view->row(QStringLiteral("R"))->switchButton()->isEnabled());
        // Changing the setting from outside the screen must update the buttons at once; nothing
        // waits before the checks below.
        f.settings.setGroup(QStringLiteral("work"));
        QVERIFY(!f.view->row(QStringLiteral("work"))->switchButton()->isEnabled());
        QVERIFY(f.view->row(QStringLiteral("R"))->switchButton()->isEnabled());

        // "Switch" on a row: the same post with the row's name; the field is cleared as well.
        f.view->nameField()->setText(QStringLiteral("draft"));
        f.view->row(QStringLiteral("main"))->switchButton()->click();
        QTRY_VERIFY(f.idle());
        // A switch from a row also sends existing_only false, although the stack is known to
        // exist.
        QCOMPARE(f.requests(QStringLiteral("/group")).last(), object(R"({"group": "main", "existing_only": false})"));
        QCOMPARE(f.settings.group(), QStringLiteral("main"));
        QCOMPARE(f.view->nameField()->text(), QString());
    }

    void aFailedSwitchKeepsTheFieldAndTheStack()
    {
        Fixture f;
        QVERIFY(f.start());
        QTRY_COMPARE(f.rowNames(), QStringList{"main"});
        f.backend.setFaults({StandInBackend::failureFault(QStringLiteral("POST"), QStringLiteral("/group"), 409,
                                                          QStringLiteral("Stack is locked"))});
        f.view->nameField()->setText(QStringLiteral("new"));
        f.view->createButton()->click();
        // The banner may appear before the model is idle, so both are waited for before anything
        // is compared.
        QTRY_VERIFY(f.view->errorBanner()->isVisible());
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.view->errorBanner()->message(), QStringLiteral("Stack is locked"));
        // The typed name is kept for another try, the setting does not move, and the list is not
        // loaded again.
        QCOMPARE(f.view->nameField()->text(), QStringLiteral("new"));
        QCOMPARE(f.settings.group(), QStringLiteral("main"));
        QCOMPARE(f.listLoads(), 1);
    }

    void summarizeOpensTheSheetTheOutcomeAndTheSummariesPanel()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A")}));
        QTRY_COMPARE(f.rowNames(), (QStringList{"main", "A"}));
        // This pointer is used again after the action has reloaded the list, so the row of a stack
        // that is still listed must be kept, not rebuilt.
        StackRow *row = f.view->row(QStringLiteral("A"));
        // Rows start collapsed, and a collapsed row has no panel.
        QVERIFY(!row->panel());

        row->summarizeButton()->click();
        QTRY_VERIFY(f.view->resultSheet());
        // The sheet opens before the action has fully ended, because the list is still reloaded
        // after it; the checks need both.
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.requests(QStringLiteral("/tool"), QStringLiteral("summarize_thread")).first(),
                 object(R"({"name": "summarize_thread", "arguments": {"group_id": "A"}})"));
        InfoSheetDialog *sheet = f.view->resultSheet();
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Thread summary \u00b7 A"));
        // The sheet shows the tool's reply as formatted JSON, with a space on both sides of the
        // colon.
        QVERIFY(sheet->bodyView()->toPlainText().contains(QStringLiteral("\"group_id\" : \"A\"")));
        QCOMPARE(sheet->size(), QSize(600, 440));
        QVERIFY(row->statusLabel()->isVisible());
        QCOMPARE(row->statusLabel()->text(), QStringLiteral("Summarizing thread completed."));
        QVERIFY(!row->progressLine()->isVisible());
        QVERIFY(row->panel());
        // The identity is the stack name and its result revision. The first finished action makes
        // it "A:1"; a changed identity is what calls for a new panel.
        QCOMPARE(row->panelIdentity(), QStringLiteral("A:1"));
        QCOMPARE(row->panel()->model()->tab(), 0);
        // The panel loads by itself once it is opened, separately from the action, so its data is
        // waited for.
        QTRY_VERIFY(row->panel()->model()->data());
        QCOMPARE(f.requests(QStringLiteral("/stacks/data")).size(), 1);
        QCOMPARE(f.listLoads(), 2);

        // Closing the sheet clears the output; a second action replaces the panel.
        sheet->closeButton()->click();
        QTRY_VERIFY(!f.model()->output());
        QVERIFY(!f.view->resultSheet());
        StackSavedResultsView *firstPanel = row->panel();
        // The spy has to be attached before the second action, since the old panel is destroyed
        // during it. firstPanel must not be used after that.
        QSignalSpy panelGone(firstPanel, &QObject::destroyed);
        row->summarizeButton()->click();
        QTRY_VERIFY(f.view->resultSheet());
        QTRY_VERIFY(f.idle());
        QCOMPARE(panelGone.size(), 1);
        // The revision rose from 1 to 2, so the panel was replaced and loads the saved results
        // anew, which makes two data requests in all.
        QCOMPARE(row->panelIdentity(), QStringLiteral("A:2"));
        QCOMPARE(f.model()->resultRevisions().value(QStringLiteral("A")), 2);
        QTRY_COMPARE(f.requests(QStringLiteral("/stacks/data")).size(), 2);
    }

    void buildClustersOpensTheClustersTab()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A")}));
        QTRY_VERIFY(f.view->row(QStringLiteral("A")));
        StackRow *row = f.view->row(QStringLiteral("A"));
        row->clustersButton()->click();
        QTRY_VERIFY(f.view->resultSheet());
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.view->resultSheet()->titleLabel()->text(), QStringLiteral("Clusters \u00b7 A"));
        QCOMPARE(row->statusLabel()->text(), QStringLiteral("Building clusters completed."));
        QVERIFY(row->panel());
        // The action picks the tab: building clusters opens tab 1, summarizing opens tab 0.
        QCOMPARE(row->panel()->model()->tab(), 1);
        // Nothing was saved for this stack, so the panel ends on its empty text and not on a
        // table.
        QTRY_VERIFY(row->panel()->emptyLabel()->isVisible());
        QCOMPARE(row->panel()->emptyLabel()->text(), StackSavedResultsModel::emptyText(1));

        // Collapsing and opening again loads a fresh panel on the same tab.
        QTest::mouseClick(row->headerButton(), Qt::LeftButton);
        // Collapsing removes the panel at once instead of hiding it, so opening the row again has
        // to load again.
        QVERIFY(!row->panel());
        QTest::mouseClick(row->headerButton(), Qt::LeftButton);
        QVERIFY(row->panel());
        // The tab is remembered outside the panel, otherwise the new one would start on the
        // summaries.
        QCOMPARE(row->panel()->model()->tab(), 1);
        QTRY_COMPARE(f.requests(QStringLiteral("/stacks/data")).size(), 2);
    }

    void whileAnActionRunsEveryRowWaits()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A"), QStringLiteral("B")}));
        QTRY_COMPARE(f.rowNames().size(), 3);
        // Method and path are left empty because forTool() picks the request by its tool name. The
        // delay keeps the action running while the checks below are made.
        f.backend.setFaults({StandInBackend::forTool(
            StandInBackend::delayFault(QString(), QString(), 0.5), QStringLiteral("build_clusters"))});
        f.view->row(QStringLiteral("A"))->clustersButton()->click();
        // No waiting here: the flag must be up when the click returns, or a quick second click
        // could start another action.
        QVERIFY(f.model()->busy());
        for (StackRow *row : f.view->rows()) {
            QVERIFY(!row->switchButton()->isEnabled());
            QVERIFY(!row->actionBar()->isEnabled());
            // Every row is locked, but only the one whose stack is being worked on shows progress.
            QCOMPARE(row->progressLine()->isVisible(), row->name() == QStringLiteral("A"));
        }
        QCOMPARE(f.view->row(QStringLiteral("A"))->progressLabel()->text(),
                 QStringLiteral("Running: Building clusters\u2026"));
        QVERIFY(!f.view->refreshButton()->isEnabled());
        // Opening and closing a row stays possible during an action.
        QVERIFY(f.view->row(QStringLiteral("B"))->headerButton()->isEnabled());
        // Another action is refused while busy.
        f.model()->summarize(QStringLiteral("B"));
        QTRY_VERIFY(f.idle());
        // Checked only once the model is idle again, so it also shows that the refused action was
        // not queued to run later.
        QVERIFY(f.requests(QStringLiteral("/tool"), QStringLiteral("summarize_thread")).isEmpty());
        QVERIFY(f.view->row(QStringLiteral("B"))->switchButton()->isEnabled());
    }

    void aFailedActionMarksTheRowAndTheBanner()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A")}));
        QTRY_VERIFY(f.view->row(QStringLiteral("A")));
        // The reply arrives as usual but carries an "error" member, which is enough to make the
        // action a failure.
        f.backend.setFaults({StandInBackend::forTool(
            StandInBackend::replyFault(QString(), QString(), object(R"({"error": "Model offline"})")),
            QStringLiteral("summarize_thread"))});
        StackRow *row = f.view->row(QStringLiteral("A"));
        row->summarizeButton()->click();
        QTRY_VERIFY(f.idle());
        // The row puts "Failed: " in front of the message; the banner shows the bare text.
        QCOMPARE(row->statusLabel()->text(), QStringLiteral("Failed: Model offline"));
        QVERIFY(row->statusLabel()->isVisible());
        QVERIFY(!row->progressLine()->isVisible());
        QVERIFY(f.view->errorBanner()->isVisible());
        QCOMPARE(f.view->errorBanner()->message(), QStringLiteral("Model offline"));
        // A failure leaves no trace of a result: no output, no sheet, no opened panel and no
        // reload of the list.
        QVERIFY(!f.model()->output());
        QVERIFY(!f.view->resultSheet());
        QVERIFY(!row->panel());
        QCOMPARE(f.listLoads(), 1);

        // The banner stays until a later successful list load.
        f.view->refreshButton()->click();
        QTRY_VERIFY(!f.view->errorBanner()->isVisible());
    }

    void clearAsksFirst()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A")}));
        QTRY_VERIFY(f.view->row(QStringLiteral("A")));
        StackRow *row = f.view->row(QStringLiteral("A"));

        row->clearButton()->click();
        QTRY_VERIFY(f.view->confirmation());
        QCOMPARE(f.view->confirmation()->text(), QStringLiteral("Clear memory and Blocks in \u201cA\u201d?"));
        QCOMPARE(f.view->confirmation()->informativeText(), StacksModel::clearMessage);
        // Cancelling has to reset the target as well as close the box, since the same target is
        // set again by the next press.
        messageButton(f.view->confirmation(), QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!f.model()->clearTarget());
        QVERIFY(f.requests(QStringLiteral("/tool")).isEmpty());

        row->clearButton()->click();
        QTRY_VERIFY(f.view->confirmation());
        messageButton(f.view->confirmation(), QStringLiteral("Clear Stack"))->click();
        // Confirming takes the target back at once, before the request has ended, so the question
        // can't be answered twice.
        QVERIFY(!f.model()->clearTarget());
        QTRY_VERIFY(f.view->resultSheet());
        QTRY_VERIFY(f.idle());
        // The tool expects a list of stacks, so the one name is sent as an array. The whole tool
        // log is compared, which rules out any second call.
        QCOMPARE(f.requests(QStringLiteral("/tool")),
                 (QList<QJsonObject>{object(R"({"name": "clear_graph", "arguments": {"group_ids": ["A"]}})")}));
        QCOMPARE(f.view->resultSheet()->titleLabel()->text(), QStringLiteral("Cleared \u00b7 A"));
        QCOMPARE(row->statusLabel()->text(), QStringLiteral("Clearing stack completed."));
        // Clearing opens the row too, on the summaries tab.
        QCOMPARE(row->panel()->model()->tab(), 0);
    }

    void deleteAdoptsTheActiveStackOfTheReply()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A"), QStringLiteral("third")}));
        // The backend works in "third"; this application in A, which is deleted.
        f.backend.call(QStringLiteral("POST"), QStringLiteral("/group"),
                       QJsonObject{{QStringLiteral("group"), QStringLiteral("third")},
                                   {QStringLiteral("existing_only"), true}});
        f.settings.setGroup(QStringLiteral("A"));
        QTRY_COMPARE(f.rowNames(), (QStringList{"main", "A", "third"}));
        StackRow *row = f.view->row(QStringLiteral("A"));

        row->deleteButton()->click();
        QTRY_VERIFY(f.view->confirmation());
        QCOMPARE(f.view->confirmation()->text(), QStringLiteral("Delete stack \u201cA\u201d?"));
        QCOMPARE(f.view->confirmation()->informativeText(), StacksModel::deleteMessage);
        messageButton(f.view->confirmation(), QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!f.model()->deleteTarget());
        // Cancelling has sent nothing; only the confirmed press below does.
        QVERIFY(f.requests(QStringLiteral("/stacks/delete")).isEmpty());

        row->deleteButton()->click();
        QTRY_VERIFY(f.view->confirmation());
        messageButton(f.view->confirmation(), QStringLiteral("Delete Stack"))->click();
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.requests(QStringLiteral("/stacks/delete")), (QList<QJsonObject>{object(R"({"group_id": "A"})")}));
        // The setting follows the reply to "third". It neither stays on the deleted A nor falls
        // back to main.
        QCOMPARE(f.settings.group(), QStringLiteral("third"));
        QCOMPARE(f.rowNames(), (QStringList{"main", "third"}));
    }

    void deleteReplyWithoutActiveStack_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("after");
        // With no stack named in the reply, main is the fallback, but only if the deleted stack
        // was the one in use.
        QTest::newRow("the active stack: back to main") << "A" << "main";
        QTest::newRow("another stack: unchanged") << "third" << "third";
    }

    void deleteReplyWithoutActiveStack()
    {
        QFETCH(QString, active);
        QFETCH(QString, after);
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A"), QStringLiteral("third")}));
        f.settings.setGroup(active);
        QTRY_COMPARE(f.rowNames().size(), 3);
        // The delete itself still succeeds; only the active_stack member is taken out of its
        // reply.
        f.backend.setFaults({StandInBackend::omitFault(QStringLiteral("POST"), QStringLiteral("/stacks/delete"),
                                                       {QStringLiteral("active_stack")})});
        // Sets the target on the model directly and skips the row's button: the confirmation has
        // to follow the model, whoever set it.
        f.model()->setDeleteTarget(QStringLiteral("A"));
        QTRY_VERIFY(f.view->confirmation());
        messageButton(f.view->confirmation(), QStringLiteral("Delete Stack"))->click();
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.requests(QStringLiteral("/stacks/delete")).size(), 1);
        QCOMPARE(f.settings.group(), after);
        QCOMPARE(f.rowNames(), (QStringList{"main", "third"}));
    }

    void aFailedDeleteKeepsEverything()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A")}));
        f.settings.setGroup(QStringLiteral("A"));
        QTRY_COMPARE(f.rowNames().size(), 2);
        // No fault is needed here, as the backend itself refuses to delete main.
        f.model()->setDeleteTarget(QStringLiteral("main"));
        QTRY_VERIFY(f.view->confirmation());
        messageButton(f.view->confirmation(), QStringLiteral("Delete Stack"))->click();
        QTRY_VERIFY(f.view->errorBanner()->isVisible());
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.view->errorBanner()->message(), QStringLiteral("The main stack cannot be deleted."));
        // The setting changes only after a successful delete, and the refused stack keeps its row.
        QCOMPARE(f.settings.group(), QStringLiteral("A"));
        QCOMPARE(f.rowNames(), (QStringList{"main", "A"}));
        // The progress line must go away after a failure too, or the row would look busy for good.
        QVERIFY(!f.view->row(QStringLiteral("main"))->progressLine()->isVisible());
    }

    void withoutABackend()
    {
        Fixture f;
        QVERIFY(f.start({QStringLiteral("A")}));
        QTRY_COMPARE(f.rowNames().size(), 2);
        // The client is taken away after the list was loaded, so the existing rows stay and have
        // to cope without one.
        f.model()->setClient(std::nullopt);
        QVERIFY(f.view->noClientLabel()->isVisible());
        QCOMPARE(f.view->noClientLabel()->text(), QStringLiteral("Start the backend to manage Stacks."));
        QVERIFY(!f.view->refreshButton()->isEnabled());
        // A valid name is typed in first, so the button can only be off because there is no
        // client.
        f.view->nameField()->setText(QStringLiteral("new"));
        QVERIFY(!f.view->createButton()->isEnabled());
        StackRow *row = f.view->row(QStringLiteral("A"));
        QVERIFY(!row->actionBar()->isEnabled());
        QVERIFY(row->switchButton()->isEnabled()); // enabled, but a press does nothing
        row->switchButton()->click();
        QTest::mouseClick(row->headerButton(), Qt::LeftButton);
        QVERIFY(row->panel());
        // The panel was built without a client and shows its banner at once, with nothing to wait
        // for.
        QCOMPARE(row->panel()->errorBanner()->message(), QStringLiteral("Start the backend to view saved results."));
        QTest::qWait(50);
        // The single request is the list load from the start; neither the switch nor the opened
        // panel sent one.
        QCOMPARE(f.backend.requests().size(), 1);
        QCOMPARE(f.settings.group(), QStringLiteral("main"));
    }

    void actionRulesAndTexts()
    {
        QCOMPARE(StacksModel::labelFor(QStringLiteral("summarize_thread")), QStringLiteral("Summarizing thread"));
        QCOMPARE(StacksModel::labelFor(QStringLiteral("build_clusters")), QStringLiteral("Building clusters"));
        // Any name other than the two above gets the clearing text, so a new tool needs its own
        // case in labelFor().
        QCOMPARE(StacksModel::labelFor(QStringLiteral("anything")), QStringLiteral("Clearing stack"));
        using Object = JSONValue::Object;
        // A string in group_id wins over the list.
        QCOMPARE(StacksModel::stackOf(Object{{"group_id", "A"}, {"group_ids", JSONValue::Array{"B"}}}),
                 std::optional<QString>("A"));
        // A group_id that is not a string is passed over, and the first entry of group_ids is
        // used.
        QCOMPARE(StacksModel::stackOf(Object{{"group_id", 1}, {"group_ids", JSONValue::Array{"B", "C"}}}),
                 std::optional<QString>("B"));
        // Only the first entry is looked at: it is a number, so there is no result, although "C"
        // would be a usable name.
        QCOMPARE(StacksModel::stackOf(Object{{"group_ids", JSONValue::Array{2, "C"}}}), std::nullopt);
        // An empty list gives no stack, the same as no arguments at all.
        QCOMPARE(StacksModel::stackOf(Object{{"group_ids", JSONValue::Array{}}}), std::nullopt);
        QCOMPARE(StacksModel::stackOf(Object{}), std::nullopt);
    }
};

// Supplies main() and the application object the view needs; the moc file below serves the class
// defined in this source.
QTEST_MAIN(TestStacksView)
#include "tst_StacksView.moc"
