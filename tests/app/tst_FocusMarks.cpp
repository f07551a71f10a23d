/*
 * Checks that keyboard focus can be seen and acted on in several widgets, using simulated key
 * presses in shown windows. All but the tunnel history test are data driven: a `_data` function
 * fills a table and the test of the same name runs once per row. For the mark test a row holds a
 * function that builds its widget into a Scene, where focus starts on a plain button and moves on
 * with Tab. The others cover the ring's geometry, opening a memory by key, and the tab order of
 * the tunnel history and a channel card.
 */
#include "blocks/BlockGraphView.h"
#include "chat/PromptLibraryWidgets.h"
#include "blocks/BlockRow.h"
#include "client/APIClient.h"
#include "integrations/ChannelCardRules.h"
#include "integrations/ChannelConnectionCard.h"
#include "integrations/TunnelHistoryModel.h"
#include "integrations/TunnelHistoryView.h"
#include "memory/EpisodeRow.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ItemViewFocus.h"
#include "ui/KeyboardFocus.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "support/TabChain.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

constexpr int wait = 15000;

JSONValue episode(const QString &name)
{
    return JSONValue(JSONValue::Object{{"id", name.toLower()}, {"name", name}, {"content", "Kept for later."}});
}

// A window with a button before the widget under test, so that the widget is
// reached with Tab as a user reaches it.
struct Scene
{
    // Declared first because the members below are built with it as parent, and members are
    // initialised in declaration order. It owns the widgets in the scene, so the raw pointers here
    // need no delete.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout *column = new QVBoxLayout(window.get());
    QPushButton *before = new QPushButton(QStringLiteral("Before"), window.get());
    // Set by each builder: the widget that one Tab from `before` must reach, which can be an inner
    // part of what was added.
    QWidget *stop = nullptr;
    std::function<void()> afterTab; // what the user does next at the stop

    Scene() { column->addWidget(before); }
};

using Build = std::function<void(Scene &scene)>;

// Fills the view with far more rows than fit: at 120 pixels high, 60 rows could show at once only
// if each were 2 pixels tall. Scrolling to the end therefore leaves row 0 out of sight. The model
// is a child of the view and goes with it.
QListView *longList(Scene &scene, QAbstractItemView *view)
{
    auto *model = new QStandardItemModel(view);
    for (int row = 0; row < 60; ++row)
        model->appendRow(new QStandardItem(QStringLiteral("Row %1").arg(row)));
    view->setModel(model);
    view->setFixedHeight(120);
    scene.column->addWidget(view);
    scene.stop = view;
    // The wheel takes the list away from its current (first) row.
    scene.afterTab = [view] { view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum()); };
    return qobject_cast<QListView *>(view);
}

} // namespace

// Lets a Build travel in a QVariant, as test data columns need. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Build)

// Stands in for the browser: the pages asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Called by name through the meta-object system, so it must stay a slot with this exact name
    // and a single QUrl parameter.
    void open(const QUrl &url) { urls.append(url); }
};

// The marks that tell a keyboard user where the focus is, on the widgets that
// once drew none: a memory's card, the Blocks canvas, lists whose current row
// is scrolled out of view; and the keys that act on them.
class TestFocusMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        AppFont::registerFonts();
        AppTheme::applyToApplication();
        // The application's keyboard rules, Return on a focused button among them.
        KeyboardFocus::install();
    }

    // Each row stores a builder and not a widget: the table is filled before the first row runs,
    // while each run needs widgets in a Scene of its own.
    void markShows_data()
    {
        QTest::addColumn<Build>("build");
        QTest::newRow("memory card") << Build([](Scene &s) {
            auto *row = new EpisodeRow(episode(QStringLiteral("Garden")), s.window.get());
            s.column->addWidget(row);
            s.stop = row->header();
        });
        QTest::newRow("memory card, opened with Return") << Build([](Scene &s) {
            auto *row = new EpisodeRow(episode(QStringLiteral("Garden")), s.window.get());
            s.column->addWidget(row);
            s.stop = row->header();
            s.afterTab = [row] { QTest::keyClick(row->header(), Qt::Key_Return); };
        });
        QTest::newRow("Blocks canvas") << Build([](Scene &s) {
            auto *canvas = new BlockGraphView(s.window.get());
            canvas->setBlocks({BlockRow::fromRecord(JSONValue::Object{{"block_id", "a"}, {"scope", "First"}}),
                               BlockRow::fromRecord(JSONValue::Object{{"block_id", "b"}, {"scope", "Second"}})});
            canvas->setMinimumSize(500, 300);
            s.column->addWidget(canvas);
            s.stop = canvas;
        });
        // Text fields on a surface their holder paints show more than a caret.
        QTest::newRow("search field in its box") << Build([](Scene &s) {
            auto *search = new PromptSearchField(PromptSearchField::libraryStyle(), s.window.get());
            s.column->addWidget(search);
            s.stop = search->lineEdit();
        });
        QTest::newRow("editor in its well") << Build([](Scene &s) {
            auto *well = new HairlineSurface(8, AppTheme::surfaceMuted(), s.window.get());
            auto *inside = new QVBoxLayout(well);
            inside->setContentsMargins(8, 8, 8, 8);
            auto *editor = new QPlainTextEdit(well);
            // Without a frame the editor has no border of its own to change on focus; the margins
            // above leave the well visible around it.
            editor->setFrameShape(QFrame::NoFrame);
            editor->setPlainText(QStringLiteral("You are the assistant."));
            inside->addWidget(editor);
            s.column->addWidget(well);
            s.stop = editor;
        });
        QTest::newRow("editor alone") << Build([](Scene &s) {
            auto *editor = new QPlainTextEdit(s.window.get());
            editor->setFrameShape(QFrame::NoFrame);
            s.column->addWidget(editor);
            s.stop = editor;
        });
        QTest::newRow("list, current row scrolled away")
            << Build([](Scene &s) { longList(s, new AwayFocusMarked<QListView>(5, s.window.get())); });
        // With an empty model no row can be current, so only the list itself is left to carry the
        // mark.
        QTest::newRow("list, no rows") << Build([](Scene &s) {
            auto *list = new AwayFocusMarked<QListView>(5, s.window.get());
            list->setModel(new QStandardItemModel(list));
            s.column->addWidget(list);
            s.stop = list;
        });
    }

    // Focus is given to `before` first and then moved by a Tab key press, so the widget under test
    // gets it with Qt's tab reason, which widgets and styles may treat differently from a click or
    // a setFocus() call.
    void markShows()
    {
        QFETCH(Build, build);
        Scene scene;
        build(scene);
        scene.window->resize(640, 480);
        scene.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(scene.window.get()));
        QApplication::setActiveWindow(scene.window.get());
        QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
        scene.before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(scene.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), scene.stop);
        // Calling an empty std::function throws, and several rows leave this one unset.
        if (scene.afterTab)
            scene.afterTab();
        // An empty text means that no fault was found; otherwise it becomes the failure message.
        const QString fault = TabChain::markFault(scene.stop);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(Screenshots::saveSettled(scene.window.get(),
                                         QStringLiteral("focus-mark-") + QString::fromLatin1(QTest::currentDataTag())));
    }

    // Where a ring is expected, it is the viewport shrunk by one pixel on each side, so 200 by 100
    // becomes 198 by 98 starting at (1, 1). A null QRect stands for no ring.
    void ringOnlyWhenTheCurrentRowIsAway_data()
    {
        QTest::addColumn<QRect>("current");
        QTest::addColumn<QRect>("ring");
        const QRect viewport(0, 0, 200, 100);
        QTest::newRow("in view") << QRect(0, 20, 200, 24) << QRect();
        // The row covers y 90 to 113 and the viewport ends at 99, so ten pixel lines still show,
        // which is enough to go without the ring.
        QTest::newRow("partly in view") << QRect(0, 90, 200, 24) << QRect();
        QTest::newRow("below") << QRect(0, 130, 200, 24) << viewport.adjusted(1, 1, -1, -1);
        QTest::newRow("above") << QRect(0, -40, 200, 24) << viewport.adjusted(1, 1, -1, -1);
        QTest::newRow("no current row") << QRect() << viewport.adjusted(1, 1, -1, -1);
    }

    void ringOnlyWhenTheCurrentRowIsAway()
    {
        QFETCH(QRect, current);
        QFETCH(QRect, ring);
        // The same viewport as in the data function; the two must be changed together.
        QCOMPARE(awayFocusRect(QRect(0, 0, 200, 100), current), ring);
    }

    // Return and Enter open and close a memory as Space and a click do.
    void memoryOpensWithTheKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // Enter is the keypad key and arrives with the keypad modifier, so a handler that accepts
        // only bare keys would miss it.
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }

    void memoryOpensWithTheKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        EpisodeRow row(episode(QStringLiteral("Garden")));
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QTest::keyClick(row.header(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(row.isExpanded());
        QVERIFY(row.editButton() && row.editButton()->isVisible());
        QTest::keyClick(row.header(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!row.isExpanded());
        // With Ctrl held Return is another command: the memory stays closed.
        QTest::keyClick(row.header(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!row.isExpanded());
    }

    // The tunnel history in reading order: its rows, "Load older tunnel
    // actions" after them, then whatever the window shows below the panel,
    // even when that was built before the first page arrived. Its ring shows
    // with the current row scrolled away.
    void tunnelHistoryInReadingOrder()
    {
        // Declared before the window, so it is destroyed after it and outlives the panel that
        // talks to it.
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *panel = new TunnelHistoryView(nullptr, &window);
        column->addWidget(panel);
        auto *below = new QPushButton(QStringLiteral("Below"), &window);
        column->addWidget(below);
        window.resize(800, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The client comes only after `below` exists. Qt adds a new widget at the end of the
        // window's tab chain, so a button created once the first page is in would follow `below`
        // unless the panel moves it.
        panel->model()->setClient(APIClient(backend.base(), backend.token()));
        // The button must exist as well as the model being idle, since an idle model alone could
        // mean that loading had not begun.
        QTRY_VERIFY_WITH_TIMEOUT(panel->olderButton() && !panel->model()->busy(), wait);

        panel->refreshButton()->setFocus(Qt::OtherFocusReason);
        QStringList order;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(TabChain::nameOf(QApplication::focusWidget()));
        }
        QCOMPARE(order, (QStringList{TabChain::nameOf(panel->list()), TabChain::nameOf(panel->olderButton()),
                                     TabChain::nameOf(below)}));
        QTest::keyClick(below, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), panel->olderButton());
        QTest::keyClick(panel->olderButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), panel->list());

        // The first row is current; the wheel takes the list to its end.
        QVERIFY(panel->list()->currentIndex().isValid());
        panel->list()->verticalScrollBar()->setValue(panel->list()->verticalScrollBar()->maximum());
        // Confirms that the current row really is out of view; otherwise the mark might be the
        // row's own and not the ring.
        QVERIFY(!panel->list()->viewport()->rect().intersects(panel->list()->visualRect(panel->list()->currentIndex())));
        const QString fault = TabChain::markFault(panel->list());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(Screenshots::saveSettled(&window, QStringLiteral("focus-mark-tunnel-history-scrolled")));
    }

    // The Telegram card's link: Tab and Shift+Tab pass it as one stop, and
    // Return on it opens the page, however it was reached.
    void channelLinkIsOneStop_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::newRow("Tab") << true;
        QTest::newRow("Shift+Tab") << false;
    }

    void channelLinkIsOneStop()
    {
        QFETCH(bool, forwards);
        const auto perform = [](QString, JSONValue::Object) -> QCoro::Task<bool> { co_return true; };
        ChannelConnectionCard card(ChannelCardRules::telegram, JSONValue(JSONValue::Object{{"channel", "telegram"}}),
                                   false, perform);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QApplication::setActiveWindow(&card);
        QVERIFY(QTest::qWaitForWindowActive(&card));
        QLabel *link = card.credentialsLink();
        QVERIFY(link);
        // Finds the stop from which one key press should reach the link: the one before it for
        // Tab, the one after it for Shift+Tab. Qt's focus chain also holds widgets that Tab passes
        // over, so those without a tab policy, hidden or disabled are skipped. The chain is a
        // ring, so the walk wraps round at its ends.
        QWidget *from = forwards ? link->previousInFocusChain() : link->nextInFocusChain();
        while (!(from->focusPolicy() & Qt::TabFocus) || !from->isVisible() || !from->isEnabled())
            from = forwards ? from->previousInFocusChain() : from->nextInFocusChain();
        from->setFocus(Qt::OtherFocusReason);
        const auto press = [forwards](QWidget *at) {
            if (forwards)
                QTest::keyClick(at, Qt::Key_Tab);
            else
                QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
        };
        press(from);
        QCOMPARE(QApplication::focusWidget(), link);

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QTest::keyClick(link, Qt::Key_Return);
        // Removed before the comparison, because a failing QCOMPARE returns at once and would skip
        // a later reset.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(ChannelCardRules::telegramAppsURL)}));

        // One more press must move on; a second stop within the label would keep the focus here.
        press(link);
        QVERIFY(QApplication::focusWidget() != link);
    }
};

QTEST_MAIN(TestFocusMarks)
#include "tst_FocusMarks.moc"
