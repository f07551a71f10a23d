/*
 * Runs one long scenario through the real main window, where each step builds on the state the
 * last one left. It creates the stack Garden, stores three memories in it through the backend's
 * client, summarises them, then searches and deletes one fact. The helpers at the top build the
 * JSON arguments for those memories. Creating the stack replaces the screen, so widgets taken
 * before the switch must not be used after it.
 */
#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "client/AppSettings.h"
#include "memory/InfoSheetDialog.h"
#include "memory/SearchModel.h"
#include "memory/SearchResultRow.h"
#include "memory/SearchView.h"
#include "memory/StackRow.h"
#include "memory/StackSavedResultsModel.h"
#include "memory/StackSavedResultsView.h"
#include "memory/StacksModel.h"
#include "memory/StacksView.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

using Phase = BackendManager::Phase;

namespace {

// Upper limit in milliseconds for steps that wait on the backend process; the polling waits end as
// soon as their condition holds.
constexpr int backendWait = 20000;

// Builds the arguments of one add_memory call. The group is fixed to Garden, so these memories
// land in the stack the test has switched to, and the thread text also serves as the name.
JSONValue::Object memory(const QString &content, const QString &thread, const JSONValue::Array &entities,
                         const JSONValue::Array &facts)
{
    return {{QStringLiteral("content"), content},   {QStringLiteral("group_id"), QStringLiteral("Garden")},
            {QStringLiteral("thread"), thread},     {QStringLiteral("entities"), entities},
            {QStringLiteral("facts"), facts},       {QStringLiteral("name"), thread}};
}

JSONValue entity(const QString &name, const QString &kind, const QString &summary)
{
    return JSONValue::Object{{QStringLiteral("name"), name}, {QStringLiteral("kind"), kind},
                             {QStringLiteral("summary"), summary}};
}

JSONValue fact(const QString &source, const QString &relation, const QString &target, const QString &text)
{
    return JSONValue::Object{{QStringLiteral("source"), source}, {QStringLiteral("relation"), relation},
                             {QStringLiteral("target"), target}, {QStringLiteral("fact"), text}};
}

} // namespace

// The Search and Stacks sections of the main window over the application's own
// backend manager running the stand-in: a stack made and switched to from the
// Stacks screen (which rebuilds the screen), its memories summarised there, then
// searched and a fact deleted on the Search screen. With VANTREL_SCREENSHOT_DIR
// set, both screens are saved there as pictures.
class TestSearchAndStacksSections : public QObject
{
    Q_OBJECT

    void capture(QWidget *window, const QString &name)
    {
        // Lets pending layout and paint events run first, so the picture shows the current state
        // of the window.
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage();
        QVERIFY(Screenshots::save(image, name));
    }

    // Finds a button by its exact text, with no mnemonic marks removed, and gives null when none
    // matches.
    static QAbstractButton *messageButton(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // The C locale keeps formatted numbers the same on every machine.
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
    }

    void stacksThenSearch()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        MainWindow *window = f.app->mainWindow();
        ContentView *content = window->contentView();
        AppSettings *settings = content->settings();

        // Stacks: the list is read when the screen shows.
        content->selection()->select(SidebarItem::stacks);
        // A guarded pointer, because the stack switch below destroys this screen and the test
        // waits for it to turn null.
        QPointer<StacksView> stacks = qobject_cast<StacksView *>(content->detailPane()->currentScreen());
        QVERIFY(stacks);
        QTRY_VERIFY_WITH_TIMEOUT(stacks->row(QStringLiteral("main")), backendWait);
        // Equal tokens show that the screen talks to the backend this fixture started.
        QCOMPARE(stacks->model()->client()->token(), f.backend()->client()->token());

        // Create & switch: the new stack rebuilds the pane; the old screen's
        // continuation stops and the new screen lists the stacks on its own.
        stacks->nameField()->setText(QStringLiteral("  Garden "));
        // The name was entered as "  Garden " and the settings must end up with "Garden", so the
        // spaces around it are dropped on the way.
        stacks->createButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(settings->group(), QStringLiteral("Garden"), backendWait);
        // The old screen has to be gone before the pane is asked for its current one, or the
        // lookup could return the screen being replaced.
        QTRY_VERIFY(!stacks);
        auto *rebuilt = qobject_cast<StacksView *>(content->detailPane()->currentScreen());
        QVERIFY(rebuilt);
        QTRY_VERIFY_WITH_TIMEOUT(rebuilt->row(QStringLiteral("Garden")), backendWait);
        // The active stack cannot be switched to again, while main, now inactive, can.
        QVERIFY(!rebuilt->row(QStringLiteral("Garden"))->switchButton()->isEnabled());
        QVERIFY(rebuilt->row(QStringLiteral("main"))->switchButton()->isEnabled());
        // The new screen's own loading must be over before a summary is started on it.
        QTRY_VERIFY(!rebuilt->model()->busy());

        // Memories of the new stack, through the running backend.
        const APIClient client = *f.backend()->client();
        const JSONValue::Array people{entity("Ann", "person", "Keeps the rose garden"),
                                      entity("Roses", "plant", "Red climbing roses by the wall")};
        const JSONValue::Array plants{entity("Mint", "plant", "Grows by the kitchen door"),
                                      entity("Ann", "person", "Keeps the rose garden")};
        // Stores two memories in the thread "watering" and one in "herbs". Each call is settled
        // before the next begins, so all three are saved before the summary is asked for.
        for (const JSONValue::Object &arguments :
             {memory(QStringLiteral("Ann waters the red roses every Monday morning."), QStringLiteral("watering"),
                     people, {fact("Ann", "waters", "Roses", "Ann waters the red roses every Monday")}),
              memory(QStringLiteral("The roses need a sunny spot; Ann moved them in April."),
                     QStringLiteral("watering"), people,
                     {fact("Ann", "moved", "Roses", "Ann moved the roses to a sunny spot in April")}),
              memory(QStringLiteral("Mint spreads fast; Ann keeps it in pots."), QStringLiteral("herbs"), plants,
                     {fact("Ann", "grows", "Mint", "Ann grows mint in pots")})}) {
            const auto saved = AsyncTest::settle(client.tool(QStringLiteral("add_memory"), arguments));
            QVERIFY(saved.value);
        }

        StackRow *garden = rebuilt->row(QStringLiteral("Garden"));
        garden->summarizeButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rebuilt->resultSheet(), backendWait);
        // The sheet can appear while the model is still busy, so both are waited for before the
        // title is checked and the picture taken.
        QTRY_VERIFY(!rebuilt->model()->busy());
        QCOMPARE(rebuilt->resultSheet()->titleLabel()->text(), QStringLiteral("Thread summary \u00b7 Garden"));
        capture(rebuilt->resultSheet(), QStringLiteral("stacks-result-sheet"));
        rebuilt->resultSheet()->closeButton()->click();
        // The closed sheet may be deleted later, from the event loop, hence the wait.
        QTRY_VERIFY(!rebuilt->resultSheet());
        QCOMPARE(garden->statusLabel()->text(), QStringLiteral("Summarizing thread completed."));
        QVERIFY(garden->panel());
        QTRY_COMPARE(garden->panel()->table()->rowCount(), 2);
        // Selecting a row is what fills the detail line checked next.
        garden->panel()->table()->selectRow(0);
        QVERIFY(garden->panel()->detailLine()->text().startsWith(QStringLiteral("Records: ")));
        capture(window, QStringLiteral("stacks"));

        // Search: facts and passages of the active stack.
        content->selection()->select(SidebarItem::search);
        auto *search = qobject_cast<SearchView *>(content->detailPane()->currentScreen());
        QVERIFY(search);
        QCOMPARE(search->emptyState()->titleLabel()->text(), QStringLiteral("Search your memory"));
        search->queryField()->setFocus();
        // Typed with a space at each end; the search must still find the stored facts.
        QTest::keyClicks(search->queryField(), QStringLiteral(" red roses "));
        QVERIFY(search->clearButton()->isVisible());
        QTest::keyClick(search->queryField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!search->rows().isEmpty(), backendWait);
        QCOMPARE(search->countLabel()->text(), QString::number(search->rows().size()));
        SearchResultRow *first = search->rows().first();
        QCOMPARE(first->card().kind, SearchResultCard::Kind::fact);
        // The title is put together from the fact's parts: source "Ann", relation "waters" and
        // target "Roses" give "Ann  —waters→  Roses".
        QCOMPARE(first->titleLabel()->text(), QStringLiteral("Ann  \u2014waters\u2192  Roses"));
        capture(window, QStringLiteral("search"));

        // Delete that fact after confirming: it goes, and the search runs again.
        const int before = int(search->rows().size());
        first->deleteButton()->click();
        QTRY_VERIFY(search->deleteConfirmation());
        QCOMPARE(search->deleteConfirmation()->text(), QStringLiteral("Delete this fact?"));
        messageButton(search->deleteConfirmation(), QStringLiteral("Delete Fact"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(int(search->rows().size()), before - 1, backendWait);
        // Rows without a title label are accepted; a row that has one must not mention the deleted
        // relation.
        for (SearchResultRow *row : search->rows())
            QVERIFY(row->titleLabel() == nullptr || !row->titleLabel()->text().contains(QStringLiteral("waters")));

        // Entities; leaving the screen clears it.
        QTest::mouseClick(search->modePicker()->segmentButton(1), Qt::LeftButton);
        QVERIFY(search->rows().isEmpty());
        QTest::keyClick(search->queryField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!search->rows().isEmpty(), backendWait);
        QCOMPARE(search->rows().first()->card().kind, SearchResultCard::Kind::entity);
        capture(window, QStringLiteral("search-entities"));
    }
};

STUDIO_TEST_MAIN(TestSearchAndStacksSections)
#include "tst_SearchAndStacksSections.moc"
