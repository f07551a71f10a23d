// The Logs screen with thousands of runs in the active chat: the run list
// taking all the runs at once (as when a chat is opened), and one update of a
// streaming turn (the newest run gains a tool call) drawn as a frame on
// screen would be. The reference is a plain QListView over a QStringListModel
// of the same prompts, in a window of the same size, taking the same list and
// the same change of one row.

#include "chat/ChatModel.h"
#include "insight/LogsListView.h"
#include "insight/LogsView.h"
#include "support/BenchSupport.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPixmap>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int rounds = 8;
constexpr int windowWidth = 1100;
constexpr int windowHeight = 760;

QList<ChatLog> runs(int count)
{
    QList<ChatLog> logs;
    logs.reserve(count);
    for (int i = 0; i < count; ++i) {
        ChatLog log;
        log.id = QStringLiteral("run-%1").arg(i);
        log.startedAt = QStringLiteral("2026-03-02T09:%1:05Z").arg(i % 60, 2, 10, QLatin1Char('0'));
        log.prompt = i % 3 ? QStringLiteral("Question %1 about the garden and the week ahead").arg(i)
                           : QStringLiteral("Plan step %1\nand remember what was decided about the shed, the hedge "
                                            "and the tomatoes")
                                 .arg(i);
        log.status = i + 1 == count ? QStringLiteral("running") : QStringLiteral("completed");
        for (int t = 0; t < i % 4; ++t) {
            ChatLogTool tool;
            tool.name = QStringLiteral("search_memory_facts");
            log.tools.append(tool);
        }
        logs.append(log);
    }
    return logs;
}

QStringList prompts(const QList<ChatLog> &logs)
{
    QStringList list;
    for (auto it = logs.crbegin(); it != logs.crend(); ++it)
        list.append(it->prompt);
    return list;
}

void frame(QWidget &window, QPixmap &target)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    window.render(&target);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    AppFont::registerFonts();
    AppTheme::applyToApplication();
    QPixmap target(windowWidth, windowHeight);

    for (const int count : {5000, 20000}) {
        const QList<ChatLog> logs = runs(count);
        const QStringList texts = prompts(logs);

        // Opening: the list takes every run at once.
        QWidget listWindow;
        listWindow.resize(290, windowHeight);
        auto *listLayout = new QVBoxLayout(&listWindow);
        auto *ours = new LogsListView(&listWindow);
        listLayout->addWidget(ours);
        listWindow.show();
        QWidget plainWindow;
        plainWindow.resize(290, windowHeight);
        auto *plainLayout = new QVBoxLayout(&plainWindow);
        auto *plain = new QListView(&plainWindow);
        auto *plainModel = new QStringListModel(&plainWindow);
        plain->setModel(plainModel);
        plain->setWordWrap(true);
        plainLayout->addWidget(plain);
        plainWindow.show();
        const auto [open, openReference] = Bench::fastestSideBySide(
            rounds,
            [&] {
                ours->sync({});
                ours->sync(logs);
                ours->setSelectedId(logs.last().id);
                frame(listWindow, target);
            },
            [&] {
                plainModel->setStringList({});
                plainModel->setStringList(texts);
                frame(plainWindow, target);
            });
        Bench::row(QStringLiteral("Run logs"), QStringLiteral("run list taking %1 runs").arg(count),
                   Bench::milliseconds(open), Bench::milliseconds(openReference) + QStringLiteral(" (QListView)"),
                   open / openReference, 1.0);

        // Streaming: the whole screen follows the chat model as the newest run gains a call.
        ChatModel chat;
        chat.setLogs(logs);
        QWidget screenWindow;
        screenWindow.resize(windowWidth, windowHeight);
        auto *screenLayout = new QVBoxLayout(&screenWindow);
        auto *screen = new LogsView(&chat, nullptr, RunLogSelection::held(), &screenWindow);
        screenLayout->addWidget(screen);
        screenWindow.show();
        frame(screenWindow, target);
        plainModel->setStringList(texts);
        plainWindow.resize(windowWidth, windowHeight);
        frame(plainWindow, target);
        QList<ChatLog> changing = logs;
        double update = std::numeric_limits<double>::infinity();
        double updateReference = update;
        for (int round = 0; round <= rounds; ++round) {
            // Past the redraw interval, so that the change is drawn at once.
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < LogsView::redrawInterval + 20)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            ChatLogTool tool;
            tool.name = QStringLiteral("add_memory");
            changing.last().tools.append(tool);
            const double ours = Bench::timeOnce([&] {
                chat.setLogs(changing);
                frame(screenWindow, target);
            });
            const double reference = Bench::timeOnce([&] {
                plainModel->setData(plainModel->index(0), texts.first() + QString::number(round));
                frame(plainWindow, target);
            });
            if (round > 0) { // the first warms both
                update = std::min(update, ours);
                updateReference = std::min(updateReference, reference);
            }
        }
        Bench::row(QStringLiteral("Run logs"), QStringLiteral("one streamed update with %1 runs").arg(count),
                   Bench::milliseconds(update),
                   Bench::milliseconds(updateReference) + QStringLiteral(" (QListView, one row)"),
                   update / updateReference, 1.0);
    }
    return 0;
}
