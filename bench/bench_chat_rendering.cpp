// The chat screen against a QTextBrowser showing the same text, each in a
// process of its own (the program runs itself once per case):
// - opening a 500-message chat (about a million characters): time until the
//   end of the chat is painted, and resident memory then;
// - scrolling it from the end to the start, 240 pixels at a time, each step
//   painted: main-thread CPU;
// - a 20,000-character reply streamed in 500 deltas 20 ms apart, from the
//   stand-in backend through the real chat model and screen, after 2 and
//   after 500 earlier messages: main-thread CPU; the reference takes the same
//   deltas on a timer and appends them with the same coalescing.

#include "chat/ChatHistoryView.h"
#include "chat/ChatMarkdown.h"
#include "chat/ChatModel.h"
#include "chat/FittedTextView.h"
#include "chat/ChatView.h"
#include "chat/MessageRow.h"
#include "client/APIClient.h"
#include "client/AppSettings.h"
#include "support/BenchProcess.h"
#include "support/BenchSupport.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSettings>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int chatMessages = 500;
constexpr int replyLength = 20000;
// 20,000 characters in 500 pieces make 40 characters a delta; at 20 ms each the stream lasts about
// 10 seconds, well inside the timeout.
constexpr int replyPieces = 500;
constexpr int deltaMilliseconds = 20;
constexpr int openRuns = 3;
constexpr int scrollStep = 240;
constexpr QSize windowSize(1000, 800);
// In seconds, for a single wait inside a case; runCase() gives the whole child process twice as
// long.
constexpr double timeout = 60;

// CPU seconds used by the calling thread so far; only the difference of two readings means
// something. Sleeping between deltas adds nothing, and neither does work done in other threads or
// processes.
double threadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Takes the current resident size from the kernel's status text, given in kB: "VmRSS: 204800 kB"
// becomes 200. The result is 0 when the file or the line is not there.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Files in /proc report a size of 0, so the text is read in one go instead of relying on the
    // size.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// A reply as the stand-in's "/long" writes it: sentences with some markup,
// paragraphs and list items.
QString longText(int characters, quint32 seed)
{
    static const QStringList words{QStringLiteral("memory"), QStringLiteral("the"), QStringLiteral("shed"),
                                   QStringLiteral("**key**"), QStringLiteral("`find`"), QStringLiteral("garden"),
                                   QStringLiteral("is"), QStringLiteral("under"), QStringLiteral("*blue*"),
                                   QStringLiteral("pot"), QStringLiteral("and"), QStringLiteral("[notes](https://example.com/n)"),
                                   QStringLiteral("stored"), QStringLiteral("facts"), QStringLiteral("with")};
    // A fixed seed gives the same text in every process, so the chat and its reference show the
    // same conversation although each builds it by itself.
    QRandomGenerator random(seed);
    QString text;
    int sentence = 0;
    while (text.size() < characters) {
        text += words.at(random.bounded(int(words.size())));
        // On average one word in twelve ends a sentence. Each fifth sentence also ends its
        // paragraph, and about a third of those paragraph ends open a list item.
        if (random.bounded(12) == 0) {
            ++sentence;
            text += sentence % 5 != 0 ? QStringLiteral(". ")
                    : random.bounded(3) == 0 ? QStringLiteral(".\n\n- ")
                                             : QStringLiteral(".\n\n");
        } else {
            text += QLatin1Char(' ');
        }
    }
    // The last word may overshoot, so the text is cut to the exact length, if need be in the
    // middle of some markup.
    return text.left(characters);
}

// Earlier messages: short questions and long answers, about 2,000 characters a message.
QList<ChatMessage> conversation(int count)
{
    QList<ChatMessage> messages;
    // Questions of 200 and answers of 3,800 characters average 2,000, so 500 messages come to a
    // million characters. The seed follows the index, which gives each message its own text.
    for (int i = 0; i < count; ++i) {
        ChatMessage message;
        message.role = i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::assistant;
        message.text = longText(i % 2 == 0 ? 200 : 3800, quint32(i + 1));
        messages.append(message);
    }
    return messages;
}

// The reference: one QTextBrowser holding every message one after the other,
// with the same character formats as the chat's rows, in the same font and
// text width as an assistant's reply.
void setUpReference(QTextBrowser &browser, const QList<ChatMessage> &messages)
{
    browser.setFont(AppFont::system(MessageRow::messageFontSize));
    browser.setLineWrapMode(QTextEdit::FixedPixelWidth);
    // A fixed width keeps the lines as long as the chat's; wrapping at the window's 1,000 pixels
    // could give fewer lines to lay out and a shorter way to scroll.
    browser.setLineWrapColumnOrWidth(MessageRow::contentMaximumWidth);
    // Filled before the browser takes it: laid out once.
    auto *document = new QTextDocument(&browser);
    document->setDefaultFont(browser.font());
    QTextCursor cursor(document);
    QTextCharFormat base;
    base.setFont(AppFont::system(MessageRow::messageFontSize));
    QTextBlockFormat spaced; // the rows' extra space between lines
    spaced.setLineHeight(MessageRow::assistantLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(spaced);
    for (const ChatMessage &message : messages) {
        // A new document already has one empty block, which takes the first message; later
        // messages each open a block of their own.
        if (!cursor.atStart())
            cursor.insertBlock(spaced);
        const ChatMarkdown::Rich rich = ChatMarkdown::parse(message.text);
        qsizetype position = 0;
        // Plain text between spans is inserted first, then the span with its format. For "the key
        // is" with a span at 4 of length 3 the pieces are "the ", "key" and, after the loop, "
        // is". This relies on spans that come in ascending order and do not overlap.
        for (const ChatMarkdown::Span &span : rich.spans) {
            if (span.start > position)
                cursor.insertText(rich.text.mid(position, span.start - position), base);
            cursor.insertText(rich.text.mid(span.start, span.length), FittedTextView::formatFor(span, base));
            position = span.start + span.length;
        }
        cursor.insertText(rich.text.mid(position), base);
    }
    browser.setDocument(document);
    // All of it laid out, as a view showing its end has it.
    QTextBlock last = browser.document()->lastBlock();
    // QTextDocument lays out long texts piece by piece; asking for the last block's rectangle
    // forces everything before it to be laid out now, so this work is counted in the opening time.
    browser.document()->documentLayout()->blockBoundingRect(last);
}

// Runs the event loop until the condition holds, so timers, network replies and painting go on
// meanwhile. Gives false when the time is up; callers then end their case with exit code 1.
bool waitUntil(const std::function<bool()> &condition, double seconds = timeout)
{
    QElapsedTimer clock;
    clock.start();
    // Sleeps until something happens; the beat only bounds the wait.
    QTimer beat;
    beat.start(100);
    // The condition is tested before the clock, so something that came true during the last wait
    // still counts.
    while (!condition()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Shows the window and waits until it is on screen and painted.
bool showAndPaint(QWidget &window)
{
    // Sized before it is shown, so the first layout already has the final width.
    window.resize(windowSize);
    window.show();
    // windowHandle() is null until the native window exists, hence the check before isExposed().
    if (!waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }))
        return false;
    QCoreApplication::processEvents();
    // repaint() paints before it returns, so the paint is inside the caller's measurement.
    window.repaint();
    return true;
}

// Paints what waits to be painted, as the next frame would.
void frame(QWidget &window)
{
    // Posted events, layout requests among them, are delivered first so that painting sees the
    // final geometry. Unlike processEvents(), this does not wait for new events.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
}

// Scrolls `bar` from its end to its start, a few wheel notches a step, each step painted.
double scrollToStart(QWidget &window, QScrollBar *bar, int *steps)
{
    const double start = threadCpu();
    bar->setValue(bar->maximum());
    frame(window);
    *steps = 0;
    // setValue() clamps to the range, so the last step lands on the start even when the distance
    // is no multiple of 240: from 500 the bar goes to 260, 20 and 0, three steps. The value is
    // read back each time, and a text that fits the window takes no steps.
    while (bar->value() > 0) {
        bar->setValue(bar->value() - scrollStep);
        frame(window);
        ++*steps;
    }
    return threadCpu() - start;
}

// Members are built from top to bottom and destroyed in reverse: the settings point to the store,
// and the view to the settings and the model, so the view has to be last.
struct Screen
{
    QSettings store;
    AppSettings settings;
    ChatModel model;
    std::unique_ptr<ChatView> view;

    explicit Screen(const QString &settingsFile)
        : store(settingsFile, QSettings::IniFormat), settings(&store)
    {
        // The model name is set before the view is built, which is why the view is created here
        // and not in the initializer list.
        settings.setLlmModel(QStringLiteral("bench-model"));
        view = std::make_unique<ChatView>(&model, &settings, nullptr, QStringList());
    }
};

// ---- the cases, each in a process of its own ----------------------------------------------------

int openCase(bool ours)
{
    const QList<ChatMessage> messages = conversation(chatMessages);
    const QString settingsFile = Bench::freshFolder(QStringLiteral("chat-open")) + QStringLiteral("/settings.ini");
    double opened = 0;
    double scrolled = 0;
    int steps = 0;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<QTextBrowser> browser;
    // The conversation is ready before the clock starts; building the screen or filling the
    // browser is part of the opening.
    const double start = threadCpu();
    if (ours) {
        screen = std::make_unique<Screen>(settingsFile);
        screen->model.setMessages(messages);
        if (!showAndPaint(*screen->view))
            return 1;
    } else {
        browser = std::make_unique<QTextBrowser>();
        setUpReference(*browser, messages);
        // Set once before showing, so that the first paint is already at the end, and again
        // afterwards, because showing fixes the viewport's size and with it the scroll range.
        browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());
        if (!showAndPaint(*browser))
            return 1;
        browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());
        browser->repaint();
    }
    opened = threadCpu() - start;
    // Read before scrolling, so that memory taken while scrolling is not counted.
    const double rss = residentMegabytes();
    if (ours)
        scrolled = scrollToStart(*screen->view, screen->view->history()->verticalScrollBar(), &steps);
    else
        scrolled = scrollToStart(*browser, browser->verticalScrollBar(), &steps);
    // table() picks these four values by position: opening time, memory, scrolling time, steps.
    std::printf("%f %f %f %d\n", opened, rss, scrolled, steps);
    return 0;
}

// The stand-in backend, streaming the "/long" reply 20 ms a delta.
struct StandIn
{
    QProcess process;
    // A new value for each run, given to the child through its environment and to the APIClient,
    // so both sides hold the same one.
    QString token = QString::number(QRandomGenerator::system()->generate64(), 16);
    quint16 port = 0;

    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PYTHONPATH"), Bench::setting("VANTREL_BENCH_BACKEND"));
        environment.insert(QStringLiteral("RAG_GUI_TOKEN"), token);
        environment.insert(QStringLiteral("RAG_DATA_DIR"), Bench::freshFolder(QStringLiteral("chat-stream")));
        environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), QString::number(deltaMilliseconds / 1000.0));
        process.setProcessEnvironment(environment);
        process.start(Bench::setting("VANTREL_BENCH_PYTHON"), Bench::standInArguments());
        // Blocks until the child has written something; its first line is expected to carry the
        // port.
        if (!process.waitForStarted() || !process.waitForReadyRead(int(timeout * 1000)))
            return false;
        const QByteArray line = process.readLine();
        const qsizetype at = line.indexOf("\"port\":");
        // The key is 7 characters long and the port has to be the last field: from {"port": 5012}
        // the rest is " 5012}", trimmed and without its last character "5012". Anything that is
        // not a number gives 0, which counts as a failed start.
        port = at < 0 ? 0 : quint16(line.mid(at + 7).trimmed().chopped(1).toUInt());
        return port != 0;
    }

    ~StandIn()
    {
        process.closeWriteChannel(); // it stops at the end of its input
        if (!process.waitForFinished(10000))
            process.kill();
    }
};

int streamCase(bool ours, int earlier)
{
    const QList<ChatMessage> messages = conversation(earlier);
    double cpu = 0;
    if (ours) {
        // Declared before the client and the screen, so the backend is still running while those
        // two are destroyed.
        StandIn standIn;
        if (!standIn.start())
            return 1;
        const APIClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(standIn.port)), standIn.token);
        Screen screen(Bench::freshFolder(QStringLiteral("chat-stream-settings")) + QStringLiteral("/settings.ini"));
        screen.model.newChat(client);
        // The new chat is created asynchronously; the earlier messages are put into the model only
        // once it has an active chat.
        if (!waitUntil([&] { return screen.model.activeChatId().has_value(); }))
            return 1;
        screen.model.setMessages(messages);
        if (!showAndPaint(*screen.view))
            return 1;
        double start = 0;
        double end = 0;
        QObject::connect(screen.view.get(), &ChatView::rowsUpdated, [&] {
            const QList<ChatMessage> &now = screen.model.messages();
            // Earlier messages have at most 3,800 characters, so only the streamed reply can reach
            // 20,000. Testing end == 0 takes the time at the first such update, after its frame is
            // painted, and later updates do not move it.
            if (end == 0 && !now.isEmpty() && now.last().text.size() >= replyLength) {
                frame(*screen.view);
                end = threadCpu();
            }
        });
        start = threadCpu();
        screen.model.send(QStringLiteral("/long %1 %2").arg(replyLength).arg(replyPieces), client);
        // The second wait lets the model finish the request before everything is torn down; its
        // cost comes after `end` and is not counted.
        if (!waitUntil([&] { return end > 0; }) || !waitUntil([&] { return !screen.model.busy(); }))
            return 1;
        cpu = end - start;
    } else {
        QTextBrowser browser;
        setUpReference(browser, messages);
        if (!showAndPaint(browser))
            return 1;
        browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum());
        const QString reply = longText(replyLength, 7);
        // Rounded up, so a length that does not divide evenly gives larger pieces and never more
        // than replyPieces of them: 20,000 gives 40, while 20,001 would give 41.
        const qsizetype size = (reply.size() + replyPieces - 1) / replyPieces;
        QString waiting;
        qsizetype sent = 0;
        bool done = false;
        QTimer coalesce;
        coalesce.setSingleShot(true);
        coalesce.setInterval(ChatView::updateInterval);
        // Runs once for each interval in which text arrived and inserts everything collected since
        // the last run. Taking the text with std::exchange leaves `waiting` empty for the next
        // deltas.
        QObject::connect(&coalesce, &QTimer::timeout, [&] {
            QTextCursor cursor(browser.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(std::exchange(waiting, {}));
            browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum());
            // Tested after the insertion, so `done` is set only when the whole reply is in the
            // document and painted.
            if (sent >= reply.size()) {
                frame(browser);
                done = true;
            }
        });
        QTimer deltas;
        deltas.setInterval(deltaMilliseconds);
        QObject::connect(&deltas, &QTimer::timeout, [&] {
            // mid() stops at the end of the text, so a shorter last piece is fine even though
            // `sent` then runs past the length.
            waiting += reply.mid(sent, size);
            sent += size;
            if (sent >= reply.size())
                deltas.stop();
            // A running timer is not restarted: restarting it with each delta could put off the
            // insertion until the stream ends. The last delta also finds it running or starts it,
            // so no text is left behind.
            if (!coalesce.isActive())
                coalesce.start();
        });
        const double start = threadCpu();
        deltas.start();
        if (!waitUntil([&] { return done; }))
            return 1;
        cpu = threadCpu() - start;
    }
    std::printf("%f\n", cpu);
    return 0;
}

// ---- the table ------------------------------------------------------------------------------------

std::optional<QList<double>> runCase(const QStringList &arguments)
{
    QProcess child;
    // The child's messages go to this program's stderr, while its stdout is kept for the numbers
    // parsed below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // A child that hangs, crashes or returns a non-zero code gives no values at all. One still
    // running after two minutes is killed when `child` is destroyed.
    if (!child.waitForFinished(int(timeout * 2000)) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0)
        return std::nullopt;
    QList<double> values;
    for (const QByteArray &field : child.readAllStandardOutput().simplified().split(' '))
        values.append(field.toDouble());
    return values;
}

int table()
{
    QList<double> openOurs, openReference, rssOurs, rssReference, scrollOurs, scrollReference;
    int stepsOurs = 0;
    int stepsReference = 0;
    // The two sides take turns, each in a fresh process, so memory from one run does not show in
    // the next and slow changes in machine load reach both. The medians of the three runs go into
    // the table.
    for (int run = 0; run < openRuns; ++run) {
        const auto ours = runCase({QStringLiteral("open"), QStringLiteral("ours")});
        const auto reference = runCase({QStringLiteral("open"), QStringLiteral("reference")});
        if (!ours || !reference || ours->size() < 4 || reference->size() < 4) {
            std::fprintf(stderr, "chat rendering: the open case failed\n");
            return 1;
        }
        openOurs.append(ours->at(0));
        rssOurs.append(ours->at(1));
        scrollOurs.append(ours->at(2));
        stepsOurs = int(ours->at(3));
        openReference.append(reference->at(0));
        rssReference.append(reference->at(1));
        scrollReference.append(reference->at(2));
        stepsReference = int(reference->at(3));
    }
    const QString browser = QStringLiteral(" (QTextBrowser)");
    const auto megabytes = [](double value) { return QString::number(value, 'f', 1) + QStringLiteral(" MB"); };
    const double open = Bench::median(openOurs);
    const double openRef = Bench::median(openReference);
    Bench::row(QStringLiteral("Chat screen"), QStringLiteral("open a %1-message chat, main-thread CPU").arg(chatMessages),
               Bench::milliseconds(open), Bench::milliseconds(openRef) + browser, open / openRef, 1.5);
    const double rss = Bench::median(rssOurs);
    const double rssRef = Bench::median(rssReference);
    Bench::row(QStringLiteral("Chat screen"), QStringLiteral("RSS after opening it"), megabytes(rss),
               megabytes(rssRef) + browser, rss / rssRef, 2.0);
    const double scroll = Bench::median(scrollOurs);
    const double scrollRef = Bench::median(scrollReference);
    Bench::row(QStringLiteral("Chat screen"),
               QStringLiteral("scroll it end to start, main-thread CPU (%1 / %2 steps)").arg(stepsOurs).arg(stepsReference),
               Bench::milliseconds(scroll), Bench::milliseconds(scrollRef) + browser, scroll / scrollRef, 1.5);

    QList<double> streamed;
    // The order matters: streamed[0] is the run after 2 messages and streamed[1] the one after
    // 500, as the last row expects.
    for (const int earlier : {2, chatMessages}) {
        const auto ours = runCase({QStringLiteral("stream"), QStringLiteral("ours"), QString::number(earlier)});
        const auto reference = runCase({QStringLiteral("stream"), QStringLiteral("reference"), QString::number(earlier)});
        if (!ours || !reference || ours->isEmpty() || reference->isEmpty()) {
            std::fprintf(stderr, "chat rendering: the stream case after %d messages failed\n", earlier);
            return 1;
        }
        streamed.append(ours->first());
        Bench::row(QStringLiteral("Chat screen"),
                   QStringLiteral("stream %1 chars in %2 deltas after %3 messages, main-thread CPU")
                       .arg(replyLength)
                       .arg(replyPieces)
                       .arg(earlier),
                   Bench::milliseconds(ours->first()), Bench::milliseconds(reference->first()) + browser,
                   ours->first() / reference->first(), 1.5);
    }
    // Compares the chat with itself: a ratio near 1 means that the cost of streaming does not
    // depend on how much history lies above the reply.
    Bench::row(QStringLiteral("Chat screen"), QStringLiteral("the same stream after %1 messages").arg(chatMessages),
               Bench::milliseconds(streamed.at(1)), Bench::milliseconds(streamed.at(0)) + QStringLiteral(" (after 2)"),
               streamed.at(1) / streamed.at(0), 1.2);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Read before any application object exists, because the arguments decide which kind is
    // created.
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list.append(QString::fromLocal8Bit(argv[i]));
        return list;
    }();
    // Without arguments this is the parent, which only starts children and prints; it needs no
    // QApplication and so no display.
    if (arguments.isEmpty()) {
        QCoreApplication application(argc, argv);
        return table();
    }
    QApplication application(argc, argv);
    const bool ours = arguments.value(1) == QStringLiteral("ours");
    // Both draw in the same font: text shaping costs differ a lot between fonts.
    AppFont::registerFonts();
    // The reference keeps Qt's plain style; only the chat screen pays for the app's theme.
    if (ours)
        AppTheme::applyToApplication();
    if (arguments.first() == QStringLiteral("open"))
        return openCase(ours);
    if (arguments.first() == QStringLiteral("stream"))
        return streamCase(ours, arguments.value(2).toInt());
    // An unknown case name; like any non-zero code, runCase() takes it as a failure.
    return 2;
}
