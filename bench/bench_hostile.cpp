// Oversized backend replies, against a small local server that answers with
// prepared bytes. Each figure beside a reference from the same run:
// - a Memories list of 100,000 records, from the request to the rows on
//   screen, and the longest the window went without answering meanwhile,
//   against a list of 200;
// - a Memories record whose content is 10 MB, shown, against one of 1 KB;
// - a Blocks diagram of 100,000 Blocks, shown, and a change of the model
//   (the disconnected toggle, as the screen's checkbox sets it) applied to
//   the canvas, against 200 Blocks;
// - a prompt library of 100,000 saved prompts, read and shown on its screen,
//   and shown again with the file unchanged, against a library of 200;
// - a chat turn of 1,000 and of 10,000 tool calls (each with its result),
//   streamed into the chat model and the message row that follows it, against
//   a turn of as many text deltas.

#include "blocks/BlockGraphView.h"
#include "blocks/BlocksModel.h"
#include "blocks/BlocksView.h"
#include "chat/ChatMessage.h"
#include "chat/ChatModel.h"
#include "chat/MessageRow.h"
#include "chat/PromptLibraryItem.h"
#include "chat/PromptLibraryStorage.h"
#include "chat/PromptLibraryStore.h"
#include "chat/PromptLibraryView.h"
#include "client/APIClient.h"
#include "client/AppSettings.h"
#include "client/JSONValue.h"
#include "memory/EpisodesModel.h"
#include "memory/EpisodesView.h"
#include "support/BenchSupport.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Rounds per figure; the best one is kept.
constexpr int rounds = 3;
// The limit spinUntil uses when its caller gives none, in seconds.
constexpr double timeoutSeconds = 300;

// Answers every request with prepared bytes chosen by its request line; the
// connection closes after each answer (the transport never reuses one).
class PreparedServer : public QObject
{
public:
    // Has to be set before the first request arrives. It is called on the event loop's thread
    // while the request is being handled, so the time it takes counts as a stall of the window.
    // What it captures by reference must outlive the server's use.
    std::function<QByteArray(const QByteArray &requestLine, const QByteArray &body)> answer;

    PreparedServer()
    {
        // Port 0 lets the system pick a free port, so several servers or runs do not collide.
        // client() reads the chosen port back.
        m_server.listen(QHostAddress::LocalHost, 0);
        // One signal may find several connections waiting, so the loop takes them until
        // nextPendingConnection() returns null.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                follow(socket);
        });
    }

    APIClient client() const
    {
        return APIClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())),
                         QStringLiteral("bench-token"));
    }

private:
    // Gathers the bytes of one connection until a whole request is there, then answers it and
    // closes. A request may arrive in several pieces, so each readyRead looks at everything
    // received so far.
    void follow(QTcpSocket *socket)
    {
        // On the heap because it has to outlive this call; both handlers share it, and the
        // disconnected handler deletes it.
        auto *received = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
            delete received;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            const qsizetype headerEnd = received->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            // Stays 0 for a request without a Content-Length, which is then answered as soon as
            // its headers are complete.
            qsizetype length = 0;
            for (const QByteArray &line : received->left(headerEnd).split('\n')) {
                // Header names are case-insensitive, hence the lower-casing. The prefix is 15
                // characters long, and trimmed() takes off the space before the number and the
                // carriage return that the split at '\n' leaves behind.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 is the blank-line marker itself. With headers ending at 120 and a length of
            // 30, the request is complete at 154 bytes; until then the next readyRead tries again.
            if (received->size() < headerEnd + 4 + length)
                return;
            const QByteArray requestLine = received->left(received->indexOf("\r\n"));
            const QByteArray request = received->mid(headerEnd + 4, length);
            // Emptied once the parts are copied out, so that a later readyRead does not answer the
            // same request twice.
            received->clear();
            const QByteArray body = answer(requestLine, request);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
            socket->write(body);
            // Closes only after the pending bytes are written, so a large body still goes out
            // whole.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
};

// Counts the longest time the event loop went without running a 10 ms timer.
class StallMeter
{
public:
    // Has to be created on the thread whose event loop is measured. The clock starts before the
    // timer, so the wait for the first tick counts as well.
    StallMeter()
    {
        m_clock.start();
        m_timer.setInterval(10);
        // restart() returns the time since the previous tick and begins the next gap. Ticks at 10,
        // 20 and 350 ms give a longest gap of 330 ms. The timer's own 10 ms is part of each gap,
        // so an idle loop does not read as zero.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start();
    }
    // Adds the gap still open since the last tick. Without it, a stall running right up to this
    // call, such as a final repaint, would be missed.
    double longestSeconds() const { return double(std::max(m_longest, m_clock.elapsed())) / 1000.0; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_longest = 0;
};

// Runs the event loop until `done` holds (or the time-out passes).
bool spinUntil(const std::function<bool()> &done, double timeout = timeoutSeconds)
{
    // The condition is checked before any event is processed, so one that already holds returns
    // true at once. On a time-out the result is false.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout * 1000)
            return false;
        // Events are taken in slices of about 50 ms, with the condition and the clock checked in
        // between. One long handler cannot be interrupted, so the time-out can be overrun by its
        // length.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// One measurement: the time taken and the longest stall, both in seconds. Both start at infinity,
// so a default-made value loses to any real one and works as the start of a search for the
// minimum.
struct Shown
{
    double seconds = std::numeric_limits<double>::infinity();
    double stall = std::numeric_limits<double>::infinity();
    // Keeps the two minimums separately, so the best time and the best stall may come from
    // different rounds.
    void keepBest(const Shown &other)
    {
        seconds = std::min(seconds, other.seconds);
        stall = std::min(stall, other.stall);
    }
};

// ---- Memories ------------------------------------------------------------------------

QByteArray episodesReply(int count, qsizetype contentSize)
{
    JSONValue::Array episodes;
    episodes.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString content = QStringLiteral("The shed key is under the blue pot, note %1. ").arg(i);
        // contentSize is a minimum length in characters, and 0 leaves the sentence alone. For
        // 1,024 the first record's sentence has 44 characters and gets 980 of filler.
        if (contentSize > content.size())
            content += QString(contentSize - content.size(), QLatin1Char('x'));
        episodes.append(JSONValue(JSONValue::Object{
            {QStringLiteral("id"), QStringLiteral("episode-%1").arg(i)},
            {QStringLiteral("name"), QStringLiteral("Memory %1").arg(i)},
            {QStringLiteral("content"), content},
            {QStringLiteral("source"), QStringLiteral("text")},
            {QStringLiteral("group_id"), QStringLiteral("main")},
            {QStringLiteral("created_at"), QStringLiteral("2026-12-01T10:00:00Z")},
        }));
    }
    // The array is moved, which spares a copy of the whole list before it is written out.
    return JSONValue(JSONValue::Object{{QStringLiteral("episodes"), JSONValue(std::move(episodes))}}).compact();
}

// From the request to the list on screen, in a window of its own.
Shown showMemories(const QByteArray &reply, int count)
{
    // Declared before the window, so it is destroyed after it and the view never outlives the
    // server it talks to. The reply is captured by reference and belongs to the caller.
    PreparedServer server;
    server.answer = [&reply](const QByteArray &, const QByteArray &) { return reply; };
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new EpisodesView(nullptr, nullptr, nullptr, &window);
    layout->addWidget(view);
    window.resize(1000, 800);
    window.show();
    // Gets the first showing of the empty window done before the clock starts, leaving the
    // request, the parsing and the rows in the figure.
    QCoreApplication::processEvents();
    // The number of rows to wait for: at most 200 however many records are sent, so 100,000
    // records wait for 200 rows and a single record for one.
    const qsizetype rows = std::min<qsizetype>(count, 200);

    StallMeter stalls;
    Shown shown;
    shown.seconds = Bench::timeOnce([&] {
        view->model()->setClient(server.client());
        view->model()->load();
        // The row count keeps the wait from ending on a model that is idle but has nothing on
        // screen yet.
        spinUntil([&] { return !view->model()->loading() && view->rows().size() == rows; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // repaint() paints at once, where update() would only post a request, so the painting
        // falls inside the timed part.
        window.repaint();
    });
    // Read after the repaint, so a slow paint counts as a stall too.
    shown.stall = stalls.longestSeconds();
    return shown;
}

// Two comparisons: many records against few, then one long record against one short. Each prepared
// reply is built once and must live until its rounds are over, since the servers only refer to it.
void memoriesRows()
{
    const QByteArray many = episodesReply(100000, 0);
    const QByteArray few = episodesReply(200, 0);
    Shown ours;
    Shown reference;
    showMemories(few, 200); // warms caches and allocators
    // Large and small replies take turns within a round, so a slow spell of the machine tends to
    // touch both sides rather than one.
    for (int round = 0; round < rounds; ++round) {
        ours.keepBest(showMemories(many, 100000));
        reference.keepBest(showMemories(few, 200));
    }
    const QString measure = QStringLiteral("Memories: 100,000 records (%1 MB) requested and shown").arg(many.size() / 1e6, 0, 'f', 1);
    Bench::row(QStringLiteral("Hostile replies"), measure, Bench::milliseconds(ours.seconds),
               Bench::milliseconds(reference.seconds) + QStringLiteral(" (200 records)"), ours.seconds / reference.seconds,
               std::nan(""));
    Bench::row(QStringLiteral("Hostile replies"), QStringLiteral("Memories: 100,000 records, longest stall of the window"),
               Bench::milliseconds(ours.stall), Bench::milliseconds(reference.stall) + QStringLiteral(" (200 records)"),
               ours.stall / reference.stall, std::nan(""));

    // 10 * 1024 * 1024 is 10,485,760 characters of content, set against 1,024 below. Each reply
    // holds a single record, so only its length differs.
    const QByteArray huge = episodesReply(1, 10 * 1024 * 1024);
    const QByteArray small = episodesReply(1, 1024);
    Shown hugeShown;
    Shown smallShown;
    for (int round = 0; round < rounds; ++round) {
        hugeShown.keepBest(showMemories(huge, 1));
        smallShown.keepBest(showMemories(small, 1));
    }
    Bench::row(QStringLiteral("Hostile replies"), QStringLiteral("Memories: a record of 10 MB requested and shown"),
               Bench::milliseconds(hugeShown.seconds), Bench::milliseconds(smallShown.seconds) + QStringLiteral(" (1 KB)"),
               hugeShown.seconds / smallShown.seconds, std::nan(""));
    Bench::row(QStringLiteral("Hostile replies"), QStringLiteral("Memories: a record of 10 MB, longest stall of the window"),
               Bench::milliseconds(hugeShown.stall), Bench::milliseconds(smallShown.stall) + QStringLiteral(" (1 KB)"),
               hugeShown.stall / smallShown.stall, std::nan(""));
}

// ---- Blocks ------------------------------------------------------------------------------

QByteArray blocksReply(int count, qsizetype scopeSize)
{
    JSONValue::Array blocks;
    blocks.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString scope = QStringLiteral("Block %1 of the plan").arg(i);
        // Pads the scope to a minimum length in characters, as in episodesReply; 0 adds nothing.
        if (scopeSize > scope.size())
            scope += QString(scopeSize - scope.size(), QLatin1Char('x'));
        // The ids are unique by index, and the levels repeat 0, 1, 2, 3, so the Blocks spread
        // evenly over four levels at any count.
        blocks.append(JSONValue(JSONValue::Object{
            {QStringLiteral("block_id"), QStringLiteral("block-%1").arg(i)},
            {QStringLiteral("scope"), scope},
            {QStringLiteral("summary"), QStringLiteral("What block %1 does.").arg(i)},
            {QStringLiteral("status"), QStringLiteral("planned")},
            {QStringLiteral("level"), i % 4},
        }));
    }
    return JSONValue(JSONValue::Object{{QStringLiteral("blocks"), JSONValue(std::move(blocks))}}).compact();
}

// The Blocks screen in a window of its own, against a server answering `reply`;
// the Spaces sent are answered as they are.
struct BlocksScreen
{
    // The order of these members matters: the settings file lies in the folder, the settings use
    // the store, and the view uses the settings and the server. Destruction runs the other way, so
    // the window and its view go first, while everything they use still exists.
    PreparedServer server;
    QTemporaryDir folder;
    // An INI file in the temporary folder keeps the user's own settings out of the run and gives
    // each screen the same empty start.
    QSettings store{folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{&store};
    QWidget window;
    BlocksView *view = nullptr;

    // Leaves the window hidden, so that each caller decides whether the showing is timed. The
    // reply is held by reference and must outlive the screen.
    explicit BlocksScreen(const QByteArray &reply)
    {
        server.answer = [&reply](const QByteArray &requestLine, const QByteArray &body) -> QByteArray {
            if (requestLine.startsWith("POST /spaces/state")) {
                // A body that does not decode falls back to a default value, and missing spaces to
                // an empty array, so the answer keeps its shape either way.
                const JSONValue sent = JSONValue::decode(body).value_or(JSONValue());
                return JSONValue(JSONValue::Object{{QStringLiteral("spaces"),
                                                    sent[QStringLiteral("spaces")].value_or(JSONValue::Array{})}})
                    .compact();
            }
            return reply;
        };
        const APIClient client = server.client();
        auto *layout = new QVBoxLayout(&window);
        // The view gets a function that returns a client; it holds its own copy, so the local one
        // may go out of scope.
        view = new BlocksView([client]() -> std::optional<APIClient> { return client; }, &settings, nullptr, &window);
        layout->addWidget(view);
        window.resize(1200, 800);
    }
};

// From the request to the diagram on screen.
Shown showBlocks(const QByteArray &reply, qsizetype cards)
{
    // The screen is built before the clock starts. The argument cards is the number of Blocks the
    // canvas should end up with, which for a long reply is less than the number sent.
    BlocksScreen screen(reply);
    QWidget &window = screen.window;
    BlocksView *view = screen.view;

    StallMeter stalls;
    Shown shown;
    shown.seconds = Bench::timeOnce([&] {
        // Nothing here calls load(): the screen asks for its Blocks by itself. Unlike in
        // showMemories, the first showing of the window is therefore part of the time.
        window.show();
        spinUntil([&] {
            // The canvas pointer is tested before its Blocks are counted, because there may be
            // none while the reply is on its way.
            return !view->model()->loading() && view->canvas() && view->canvas()->blocks().size() == cards;
        });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
    });
    shown.stall = stalls.longestSeconds();
    return shown;
}

// From a change of the model to the canvas showing it, on a screen already showing `cards`.
Shown changeBlocks(const QByteArray &reply, qsizetype cards)
{
    // The loading is left out of the figure: the screen is first brought to its full diagram, and
    // only then do the clock and the stall meter start.
    BlocksScreen screen(reply);
    QWidget &window = screen.window;
    BlocksView *view = screen.view;
    window.show();
    spinUntil([&] { return !view->model()->loading() && view->canvas() && view->canvas()->blocks().size() == cards; });
    // Whatever the load left to do (the save of the Spaces) is done first.
    spinUntil([&] { return false; }, 0.5);

    StallMeter stalls;
    Shown shown;
    shown.seconds = Bench::timeOnce([&] {
        // An even number of flips leaves the checkbox as it was found. The figure is the sum of
        // all four changes, not the time of one.
        for (int i = 0; i < 4; ++i) {
            view->showDisconnectedToggle()->setChecked(!view->showDisconnectedToggle()->isChecked());
            QCoreApplication::processEvents(); // the screen takes the change
            // Paints within each pass, so that four changes cannot merge into a single paint.
            window.repaint();
            Bench::keep(view->canvas());
        }
    });
    shown.stall = stalls.longestSeconds();
    return shown;
}

// The 100,000 Blocks are expected to end as diagramLimit Blocks on the canvas. Using the view's
// own constant keeps the wait right if that limit changes; a wrong number would make each wait run
// into the time-out.
void blocksRows()
{
    const QByteArray many = blocksReply(100000, 0);
    const QByteArray few = blocksReply(200, 0);
    Shown ours;
    Shown reference;
    for (int round = 0; round < rounds; ++round) {
        ours.keepBest(showBlocks(many, BlocksView::diagramLimit));
        reference.keepBest(showBlocks(few, 200));
    }
    Bench::row(QStringLiteral("Hostile replies"), QStringLiteral("Blocks: 100,000 Blocks requested and shown"),
               Bench::milliseconds(ours.seconds), Bench::milliseconds(reference.seconds) + QStringLiteral(" (200 Blocks)"),
               ours.seconds / reference.seconds, std::nan(""));
    Bench::row(QStringLiteral("Hostile replies"), QStringLiteral("Blocks: 100,000 Blocks, longest stall of the window"),
               Bench::milliseconds(ours.stall), Bench::milliseconds(reference.stall) + QStringLiteral(" (200 Blocks)"),
               ours.stall / reference.stall, std::nan(""));

    // Every call builds and loads a new screen, so no round starts from the state an earlier one
    // left.
    Shown changed;
    Shown changedReference;
    for (int round = 0; round < rounds; ++round) {
        changed.keepBest(changeBlocks(many, BlocksView::diagramLimit));
        changedReference.keepBest(changeBlocks(few, 200));
    }
    Bench::row(QStringLiteral("Hostile replies"),
               QStringLiteral("Blocks: 100,000 Blocks, four model changes each applied to the canvas"),
               Bench::milliseconds(changed.seconds),
               Bench::milliseconds(changedReference.seconds) + QStringLiteral(" (200 Blocks)"),
               changed.seconds / changedReference.seconds, std::nan(""));
}

// ---- Prompt Library ------------------------------------------------------------------------

// The library file of `count` prompts, in the order the application writes it.
QByteArray promptLibrary(int count)
{
    // The ids are drawn anew on each call, so the bytes differ between runs while the titles and
    // texts stay the same.
    QList<PromptLibraryItem> prompts;
    prompts.reserve(count);
    for (int i = 0; i < count; ++i)
        prompts.append({QUuid::createUuid(), QStringLiteral("Prompt %1").arg(i), QStringLiteral("Text of prompt %1").arg(i)});
    PromptLibraryStorage::sortByTitle(prompts);
    return PromptLibraryStorage::encode(prompts);
}

// The library read from its file and its screen shown; then the screen
// shown again (it reads the file again) with nothing changed.
std::pair<Shown, Shown> showPromptLibrary(const QByteArray &file, int count)
{
    // Each call has its own folder and file, removed when it returns, so rounds share no saved
    // state.
    QTemporaryDir folder;
    const PromptLibraryStore::Locations locations{folder.filePath(QStringLiteral("prompt_library.json")), folder.path(),
                                                  QStringLiteral("bench")};
    QFile out(locations.fileName);
    // A failed or short write returns two default measurements. Their infinities never win in
    // keepBest, so such a round leaves the figures as they are.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return {};
    // Flushes what QFile still buffers; the store opens the file by name and has to find it
    // complete.
    out.close();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();
    // At most 200 cards are waited for, so a library of 100,000 and one of 200 end with the same
    // number on screen.
    const qsizetype cards = std::min(count, 200);

    std::unique_ptr<PromptLibraryStore> store;
    PromptLibraryView *view = nullptr;
    std::pair<Shown, Shown> shown;
    {
        // The block ends this meter, timer included, before the second measurement begins with its
        // own.
        StallMeter stalls;
        shown.first.seconds = Bench::timeOnce([&] {
            // The store is made inside the timed part, so the reading counts whether the store or
            // the view sets it off.
            store = std::make_unique<PromptLibraryStore>(locations);
            view = new PromptLibraryView({}, store.get(), &window);
            layout->addWidget(view);
            view->show();
            spinUntil([&] { return view->cards().size() == cards; });
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            window.repaint();
        });
        shown.first.stall = stalls.longestSeconds();
    }
    {
        StallMeter stalls;
        shown.second.seconds = Bench::timeOnce([&] {
            // show() does nothing to a widget already visible, so it has to be hidden first for
            // the view to be shown anew.
            view->hide();
            view->show();
            spinUntil([&] { return view->cards().size() == cards; });
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            window.repaint();
        });
        shown.second.stall = stalls.longestSeconds();
    }
    // The view holds a plain pointer to the store, and the store is destroyed before the window.
    // Left to the window, the view would be deleted after its store was gone.
    delete view;
    return shown;
}

// Each call gives a pair, the first opening and then the showing again, and the two are kept apart
// through all the rounds. For the first opening only the time is reported; for the second, the
// time and the longest stall.
void promptLibraryRows()
{
    const QByteArray many = promptLibrary(100000);
    const QByteArray few = promptLibrary(200);
    Shown opened;
    Shown reopened;
    Shown openedReference;
    Shown reopenedReference;
    showPromptLibrary(few, 200); // warms caches and allocators
    for (int round = 0; round < rounds; ++round) {
        const auto ours = showPromptLibrary(many, 100000);
        opened.keepBest(ours.first);
        reopened.keepBest(ours.second);
        const auto reference = showPromptLibrary(few, 200);
        openedReference.keepBest(reference.first);
        reopenedReference.keepBest(reference.second);
    }
    const QString measure = QStringLiteral("Prompt Library: 100,000 saved prompts (%1 MB) read and shown").arg(many.size() / 1e6, 0, 'f', 1);
    Bench::row(QStringLiteral("Hostile replies"), measure, Bench::milliseconds(opened.seconds),
               Bench::milliseconds(openedReference.seconds) + QStringLiteral(" (200 prompts)"),
               opened.seconds / openedReference.seconds, std::nan(""));
    Bench::row(QStringLiteral("Hostile replies"), QStringLiteral("Prompt Library: 100,000 saved prompts, shown again (file unchanged)"),
               Bench::milliseconds(reopened.seconds),
               Bench::milliseconds(reopenedReference.seconds) + QStringLiteral(" (200 prompts)"),
               reopened.seconds / reopenedReference.seconds, std::nan(""));
    Bench::row(QStringLiteral("Hostile replies"), QStringLiteral("Prompt Library: 100,000 saved prompts, shown again, longest stall"),
               Bench::milliseconds(reopened.stall),
               Bench::milliseconds(reopenedReference.stall) + QStringLiteral(" (200 prompts)"),
               reopened.stall / reopenedReference.stall, std::nan(""));
}

// ---- tool calls in one turn -------------------------------------------------------------------

QByteArray line(JSONValue::Object event)
{
    // The line feed ends the event: the stream is one compact JSON object per line.
    return JSONValue(std::move(event)).compact() + '\n';
}

// A turn's stream: `calls` tool calls each followed by its result, or as many
// text deltas (two per call) when `calls` is given as text.
QByteArray turnStream(int calls, bool tools)
{
    // Both kinds have the same number of lines, so the comparison is between kinds of event and
    // not between counts: 1,000 calls give 2,000 events plus the closing answer either way.
    QByteArray stream;
    for (int i = 0; i < calls; ++i) {
        if (tools) {
            stream += line({{QStringLiteral("type"), QStringLiteral("tool_call")},
                            {QStringLiteral("name"), QStringLiteral("search_memory_facts")},
                            {QStringLiteral("arguments"), JSONValue::Object{{QStringLiteral("query"), QStringLiteral("key %1").arg(i)}}}});
            stream += line({{QStringLiteral("type"), QStringLiteral("tool_result")},
                            {QStringLiteral("name"), QStringLiteral("search_memory_facts")},
                            {QStringLiteral("result"), JSONValue::Object{{QStringLiteral("facts"), JSONValue::Array{}}}}});
        } else {
            stream += line({{QStringLiteral("type"), QStringLiteral("delta")}, {QStringLiteral("text"), QStringLiteral("key ")}});
            stream += line({{QStringLiteral("type"), QStringLiteral("delta")}, {QStringLiteral("text"), QStringLiteral("%1 ").arg(i)}});
        }
    }
    // Closes both kinds of turn with the same event, so they end alike.
    stream += line({{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("text"), QStringLiteral("Done.")}});
    return stream;
}

// From sending the prompt to the finished turn on screen: the model takes the
// events, a message row follows the reply as the chat screen does (its
// changes gathered for up to 33 ms).
double runTurn(const QByteArray &stream)
{
    // Builds a new server, model and window for each turn, so no messages carry over. The stream
    // is held by reference and must outlive the call.
    PreparedServer server;
    const QByteArray chat = JSONValue(JSONValue::Object{
                                          {QStringLiteral("chat"), JSONValue::Object{{QStringLiteral("id"), QStringLiteral("chat-1")},
                                                                                     {QStringLiteral("title"), QStringLiteral("New chat")}}}})
                                .compact();
    server.answer = [&](const QByteArray &requestLine, const QByteArray &) -> QByteArray {
        // The space after the path matters: without it "POST /chat" would also match "POST /chats"
        // and the request for a new chat would get the event stream.
        if (requestLine.startsWith("POST /chat "))
            return stream;
        if (requestLine.startsWith("POST /chats "))
            return chat;
        return "{}";
    };
    ChatModel model;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    window.resize(900, 800);
    window.show();
    // Null until the first reply message arrives, and null again if the row is deleted, so the
    // handlers can test it before use.
    QPointer<MessageRow> row;
    QTimer flush;
    flush.setSingleShot(true);
    flush.setInterval(33);
    // The row is set from the message as it stands when the timer fires, so changes gathered in
    // between need no copies of their own.
    QObject::connect(&flush, &QTimer::timeout, [&] {
        if (!model.messages().isEmpty() && row)
            row->setMessage(model.messages().last());
    });
    QObject::connect(&model, &ChatModel::messageAppended, [&] {
        const ChatMessage &last = model.messages().last();
        // Only replies get a row; the user's own message is appended as well and is passed over.
        if (last.role != ChatMessage::Role::assistant)
            return;
        row = new MessageRow(last, {}, &window);
        layout->addWidget(row, 0, Qt::AlignTop);
    });
    QObject::connect(&model, &ChatModel::messageChanged, [&] {
        // A running timer is left alone. Starting it again on each change would put the update off
        // for as long as events keep coming. Changes at 0, 10 and 20 ms thus lead to one update at
        // about 33 ms.
        if (!flush.isActive())
            flush.start();
    });
    return Bench::timeOnce([&] {
        model.send(QStringLiteral("Find the key"), server.client());
        // Waits for the row as well as for the end of the turn, since the row is used right after.
        spinUntil([&] { return !model.busy() && row; });
        // Drops an update still waiting and sets the final message directly, so the figure neither
        // waits out the timer nor ends on an older state.
        flush.stop();
        row->setMessage(model.messages().last());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
    });
}

// The streams are built once, outside the timing. The goal is passed on with the ratio, and NaN
// stands for none.
void toolCallRow(int calls, double goal)
{
    const QByteArray tools = turnStream(calls, true);
    const QByteArray text = turnStream(calls, false);
    double ours = std::numeric_limits<double>::infinity();
    double reference = ours;
    runTurn(text); // warms caches and allocators
    for (int round = 0; round < rounds; ++round) {
        ours = std::min(ours, runTurn(tools));
        reference = std::min(reference, runTurn(text));
    }
    // %L1 writes the numbers with the locale's digit grouping. The reference shows 2 * calls
    // because each call is matched by two deltas, one for the call and one for its result.
    Bench::row(QStringLiteral("Hostile replies"), QStringLiteral("chat turn of %L1 tool calls with results, shown").arg(calls),
               Bench::milliseconds(ours),
               Bench::milliseconds(reference) + QStringLiteral(" (%L1 text deltas)").arg(2 * calls), ours / reference, goal);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    AppFont::registerFonts();
    AppTheme::applyToApplication();

    // Read once as plain bytes and compared exactly. "blocks" runs that group alone, "chat" skips
    // to the tool calls, and an unset or empty variable runs everything; any other word runs
    // nothing and still returns 0.
    const QByteArray only = qgetenv("VANTREL_BENCH_ONLY"); // one group of rows, when set
    if (only.isEmpty() || only == "memories")
        memoriesRows();
    if (only.isEmpty() || only == "blocks")
        blocksRows();
    if (only.isEmpty() || only == "prompts")
        promptLibraryRows();
    // The tool-call rows come last, so a run limited to another group ends here.
    if (!only.isEmpty() && only != "chat")
        return 0;
    // Two sizes a factor of ten apart, so the rows also show how the cost grows with the number of
    // calls in a turn.
    toolCallRow(1000, std::nan(""));
    toolCallRow(10000, std::nan(""));
    return 0;
}
