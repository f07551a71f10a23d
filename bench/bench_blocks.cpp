// Blocks and Spaces at scale: the Spaces screen taking a load of 4,000 Blocks,
// one keystroke in the add-Blocks sheet with 4,000 candidates and one drag
// step of a card in a diagram of 2,000 Blocks, each laid out and painted as a
// frame on screen would be. The references are plain Qt views doing the same
// amount of showing (a QListWidget of as many names, a QListView filtered by
// a QSortFilterProxyModel) and the same drag step with the edge layer hidden.

#include "blocks/AddBlocksToSpaceSheet.h"
#include "blocks/BlockDiagramSpace.h"
#include "blocks/BlockGraphEdges.h"
#include "blocks/BlockGraphView.h"
#include "blocks/SpacesModel.h"
#include "blocks/SpacesView.h"
#include "client/AppSettings.h"
#include "support/BenchSupport.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

// Timed rounds for each figure, of which the fastest counts; diagramDrag() runs three times as
// many.
constexpr int rounds = 10;

// The same index gives the same record on every run. Parents form chains of ten whose depth equals
// layout_level: block-24 has level 4 and parent block-23, and its chain starts at block-20, which
// has no parent.
JSONValue record(int i)
{
    JSONValue::Object object{{QStringLiteral("block_id"), QStringLiteral("block-%1").arg(i)},
                             {QStringLiteral("scope"), QStringLiteral("Block %1: gather the notes of step %2").arg(i).arg(i % 97)},
                             {QStringLiteral("status"), i % 5 ? QStringLiteral("planned") : QStringLiteral("active")},
                             {QStringLiteral("layout_level"), qint64(i % 10)}};
    if (i % 3)
        object.insert(QStringLiteral("summary"), QStringLiteral("What block %1 is for, in a sentence or two of summary "
                                                                "that may wrap onto a second line.")
                                                     .arg(i));
    if (i % 10)
        object.insert(QStringLiteral("parent_block_id"), QStringLiteral("block-%1").arg(i - 1));
    // The prerequisite lies 20 back, so two chains earlier at the same level: block-24 depends on
    // block-4. Up to index 20 there is none.
    if (i > 20 && i % 4 == 0)
        object.insert(QStringLiteral("dependency_block_ids"), JSONValue::Array{QStringLiteral("block-%1").arg(i - 20)});
    return object;
}

QList<BlockRow> rows(int count)
{
    QList<BlockRow> list;
    for (int i = 0; i < count; ++i)
        list.append(BlockRow::fromRecord(record(i)));
    return list;
}

// Lays out whatever is waiting and paints the window, as a frame on screen would.
void frame(QWidget &window, QPixmap &target)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The callers run no event loop, so objects left to deleteLater() would pile up; here their
    // deletion is part of the frame's cost.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // render() paints the whole widget, not just what changed, so a frame costs a full paint on
    // both sides of a comparison.
    window.render(&target);
}

void spacesLoad()
{
    constexpr int count = 4000;
    JSONValue::Array blocks;
    QStringList all;
    for (int i = 0; i < count; ++i) {
        blocks.append(record(i));
        all.append(QStringLiteral("block-%1").arg(i));
    }
    QList<BlockDiagramSpace> spaces{BlockDiagramSpace::main()};
    // The main Space holds all 4,000 Blocks and the five others consecutive slices of 800 (space-4
    // has block-3200 to block-3999), so each Block is listed in two Spaces.
    spaces.first().blockIDs = all;
    for (int s = 0; s < 5; ++s)
        spaces.append({QStringLiteral("space-%1").arg(s), QStringLiteral("Space %1").arg(s), all.mid(s * 800, 800), {}});

    // The order of declaration matters on the way out: the view goes before the settings, then the
    // store, then the folder with its file.
    QTemporaryDir folder;
    QSettings store(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppSettings settings(&store);
    SpacesView view(&settings, nullptr);
    view.resize(840, 690);
    view.show();
    QPixmap target(view.size());
    // An untimed first frame keeps the cost of showing the window for the first time out of the
    // rounds.
    frame(view, target);
    SpacesModel *model = view.model();

    QListWidget list;
    list.resize(840, 690);
    list.show();
    QPixmap listTarget(list.size());
    QStringList titles;
    for (const JSONValue &block : std::as_const(blocks))
        titles.append(SpacesModel::blockTitle(block));

    const auto [ours, reference] = Bench::fastestSideBySide(
        rounds,
        [&] {
            model->adoptLists(spaces, blocks);
            frame(view, target);
        },
        [&] {
            // Clearing first makes the list rebuild its items in each round instead of adding
            // 4,000 more.
            list.clear();
            list.addItems(titles);
            frame(list, listTarget);
        });
    Bench::row(QStringLiteral("Spaces"), QStringLiteral("a load of 4,000 Blocks in 6 Spaces, shown"),
               Bench::milliseconds(ours), Bench::milliseconds(reference) + QStringLiteral(" (QListWidget of 4,000 names)"),
               ours / reference, 1.0);
}

void addSheetKeystroke()
{
    constexpr int count = 4000;
    const QList<BlockRow> candidates = rows(count);
    AddBlocksToSpaceSheet sheet(QStringLiteral("Ideas"), candidates, {});
    sheet.show();
    QPixmap target(sheet.size());
    frame(sheet, target);

    QStringList titles;
    for (const BlockRow &row : candidates)
        titles.append(row.title());
    QStringListModel source(titles);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView list;
    list.setModel(&proxy);
    list.resize(sheet.size());
    list.show();
    QPixmap listTarget(list.size());
    frame(list, listTarget);

    // One keystroke: "block 1" becomes "block 12" (the reset in between is not timed).
    double ours = std::numeric_limits<double>::infinity();
    double reference = ours;
    for (int round = 0; round < rounds; ++round) {
        // setText() with the text already there emits no textChanged, so without this reset the
        // second round would have nothing to filter. The frame after it finishes the reset's own
        // layout and painting before the clock starts.
        sheet.searchField()->setText(QStringLiteral("block 1"));
        frame(sheet, target);
        ours = std::min(ours, Bench::timeOnce([&] {
            sheet.searchField()->setText(QStringLiteral("block 12"));
            frame(sheet, target);
        }));
        proxy.setFilterFixedString(QStringLiteral("block 1"));
        frame(list, listTarget);
        reference = std::min(reference, Bench::timeOnce([&] {
            proxy.setFilterFixedString(QStringLiteral("block 12"));
            frame(list, listTarget);
        }));
    }
    Bench::row(QStringLiteral("Add Blocks sheet"),
               Bench::withGoal(QStringLiteral("one keystroke among 4,000 candidates"), ours, 16), Bench::milliseconds(ours),
               Bench::milliseconds(reference) + QStringLiteral(" (QListView over QSortFilterProxyModel)"),
               ours / reference, NAN);
}

void diagramDrag()
{
    constexpr int count = 2000;
    BlockGraphView view;
    view.resize(1100, 700);
    view.setBlocks(rows(count));
    view.show();
    QCoreApplication::processEvents();

    // Events go straight to the viewport, where a scroll area takes its mouse input, and
    // sendEvent() returns once they are handled, so the handling falls inside the timed step.
    const auto send = [&view](QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(point), QPointF(view.viewport()->mapToGlobal(point)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    };
    // A card with a parent, children and a prerequisite, in the first screenful.
    const QString id = QStringLiteral("block-24");
    const QPoint start = view.viewportPoint(view.placedLayout().positions.value(id));
    int step = 0;
    const auto dragStep = [&] {
        ++step;
        // Offsets run from -30 to 30 across and from -12 to 12 down: step 1 gives (-20, -6), step
        // 7 gives (-30, 0). Two steps in a row never share a position, so each event is a real
        // move, and staying around the press point keeps the card from drifting away.
        const QPoint by(10 * (step % 7) - 30, 6 * (step % 5) - 12);
        send(QEvent::MouseMove, start + by, Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents(); // the repaint of what moved
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // 40 pixels is well past Qt's default drag distance of 10, so that the one-time start of a
    // drag is over before timing begins.
    send(QEvent::MouseMove, start + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::processEvents();

    double ours = std::numeric_limits<double>::infinity();
    double hidden = ours;
    for (int round = 0; round < rounds * 3; ++round) {
        // The switch of the edge layer causes a repaint of its own, which is processed before the
        // clock starts. Alternating the two cases within a round lets changes in machine load
        // reach both.
        view.edgesItem()->setVisible(true);
        QCoreApplication::processEvents();
        ours = std::min(ours, Bench::timeOnce(dragStep));
        view.edgesItem()->setVisible(false);
        QCoreApplication::processEvents();
        hidden = std::min(hidden, Bench::timeOnce(dragStep));
    }
    view.edgesItem()->setVisible(true);
    // Ends the drag before the view is destroyed.
    send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    Bench::row(QStringLiteral("Block diagram"), Bench::withGoal(QStringLiteral("one drag step among 2,000 Blocks"), ours, 8),
               Bench::milliseconds(ours), Bench::milliseconds(hidden) + QStringLiteral(" (same step, edges hidden)"),
               ours / hidden, 2.0);
}

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before any widget, and fonts and theme are set before the
    // first window, so the cases need no restyling while they are timed.
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale::c());
    AppFont::registerFonts();
    AppTheme::applyToApplication();
    spacesLoad();
    addSheetKeystroke();
    diagramDrag();
    return 0;
}
