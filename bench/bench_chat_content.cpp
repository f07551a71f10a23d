// Chat under hostile content. Each figure beside a reference from the same run:
// - the markdown parser on texts built to hurt it, against an ordinary reply
//   of the same length;
// - prettyCapped (12,000 characters) of a 10 MB tool result, against a 20 KB one;
// - a message row taking a text of 1,000,000 characters (on one line, and in
//   lines of 80), laid out and painted, against a 20,000-character reply;
// - the chat screen opening a chat that ends with such a message (or with
//   the longest one still shown whole, 200,000 characters) and answering a
//   click on its composer, against a one-second allowance (and beside the
//   same for a 20,000-character reply);
// - a message row of 1,000 and of 10,000 tool calls (each with its result),
//   shown at its full height as the history places it, and removed, each
//   against a 100 ms goal: the 1,000 figures beside a row without calls, the
//   10,000 ones beside the 1,000 ones (growing no faster than the calls).

#include "chat/ChatMarkdown.h"
#include "chat/ChatMessage.h"
#include "chat/ChatModel.h"
#include "chat/ChatView.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "client/AppSettings.h"
#include "chat/ContextEstimate.h"
#include "chat/LongMessageText.h"
#include "chat/MessageRow.h"
#include "chat/ToolChipColumn.h"
#include "client/JSONValue.h"
#include "support/BenchSupport.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <QPixmap>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <cmath>

#include <algorithm>
#include <limits>

namespace {

constexpr int rounds = 5;

// Sentences with some markup, as a model writes them.
QString ordinaryReply(qsizetype length)
{
    static const QStringList words{QStringLiteral("memory"), QStringLiteral("the"), QStringLiteral("**key**"),
                                   QStringLiteral("`find`"), QStringLiteral("garden"), QStringLiteral("*blue*"),
                                   QStringLiteral("[notes](https://example.com/n)"), QStringLiteral("facts")};
    QRandomGenerator random(11);
    QString text;
    while (text.size() < length) {
        text += words.at(random.bounded(int(words.size())));
        text += random.bounded(10) == 0 ? QStringLiteral(".\n\n") : QStringLiteral(" ");
    }
    return text.left(length);
}

void parseRow(const QString &name, const QString &hostile)
{
    const QString ordinary = ordinaryReply(hostile.size());
    const auto [ours, reference] = Bench::fastestSideBySide(
        rounds,
        [&] {
            const ChatMarkdown::Rich rich = ChatMarkdown::parse(hostile);
            Bench::keep(&rich);
        },
        [&] {
            const ChatMarkdown::Rich rich = ChatMarkdown::parse(ordinary);
            Bench::keep(&rich);
        });
    Bench::row(QStringLiteral("Chat content"), QStringLiteral("markdown parse: ") + name, Bench::milliseconds(ours),
               Bench::milliseconds(reference) + QStringLiteral(" (ordinary reply, same length)"), ours / reference, 5.0);
}

// A tool result of about `bytes` bytes of pretty JSON: an array of records.
JSONValue toolResult(qsizetype bytes)
{
    JSONValue::Array records;
    qsizetype size = 0;
    for (int i = 0; size < bytes; ++i) {
        JSONValue::Object record{{QStringLiteral("id"), i},
                                 {QStringLiteral("name"), QStringLiteral("entity %1").arg(i)},
                                 {QStringLiteral("fact"), QStringLiteral("The shed key is under the blue pot, entry %1.").arg(i)}};
        records.append(JSONValue(std::move(record)));
        size += 120;
    }
    return JSONValue(JSONValue::Object{{QStringLiteral("results"), JSONValue(std::move(records))}});
}

void prettyCappedRow()
{
    const JSONValue large = toolResult(10 * 1024 * 1024);
    const JSONValue small = toolResult(20 * 1024);
    const auto [ours, reference] = Bench::fastestSideBySide(
        rounds,
        [&] {
            const QString text = large.prettyCapped(ContextEstimate::toolValueLimit);
            Bench::keep(&text);
        },
        [&] {
            const QString text = small.prettyCapped(ContextEstimate::toolValueLimit);
            Bench::keep(&text);
        });
    Bench::row(QStringLiteral("Chat content"), QStringLiteral("prettyCapped(12,000) of a 10 MB tool result"),
               Bench::milliseconds(ours), Bench::milliseconds(reference) + QStringLiteral(" (a 20 KB one)"),
               ours / reference, 2.0);
}

// Seconds from handing a row its message to the first frame painted.
double showRow(const QString &text)
{
    ChatMessage message;
    message.role = ChatMessage::Role::assistant;
    message.text = text;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    window.resize(900, 700);
    window.show();
    QPixmap target(window.size());
    return Bench::timeOnce([&] {
        auto *row = new MessageRow(message, {}, &window);
        layout->addWidget(row, 0, Qt::AlignTop);
        // Shown at once, as the history shows its rows: otherwise the window
        // is laid out without it and the row is neither placed nor painted.
        row->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.render(&target);
    });
}

void longMessageRow(const QString &name, const QString &text)
{
    const QString reply = ordinaryReply(20000);
    double ours = std::numeric_limits<double>::infinity();
    double reference = ours;
    for (int round = 0; round < 3; ++round) {
        ours = std::min(ours, showRow(text));
        reference = std::min(reference, showRow(reply));
    }
    Bench::row(QStringLiteral("Chat content"), QStringLiteral("a message of 1,000,000 characters ") + name,
               Bench::milliseconds(ours), Bench::milliseconds(reference) + QStringLiteral(" (a 20,000-character reply)"),
               ours / reference, 10.0);
}

// An answer with `calls` tool calls, each with its result.
ChatMessage toolAnswer(int calls)
{
    ChatMessage message;
    message.role = ChatMessage::Role::assistant;
    message.text = QStringLiteral("Every key is where the notes say.");
    for (int i = 0; i < calls; ++i) {
        ToolCall call;
        call.name = QStringLiteral("search_memory_facts");
        call.arguments = JSONValue(JSONValue::Object{{QStringLiteral("query"), QStringLiteral("key %1").arg(i)}});
        call.result = JSONValue(JSONValue::Object{{QStringLiteral("facts"), JSONValue::Array{}}});
        message.tools.append(call);
    }
    return message;
}

struct ShownAndRemoved
{
    double shown = std::numeric_limits<double>::infinity();
    double removed = std::numeric_limits<double>::infinity();
};

// Seconds from a new row for `message` to its first frame, placed as the
// history places rows (its full height, its end in view), and from deleting
// it to the next frame.
ShownAndRemoved showAndRemoveRow(const ChatMessage &message)
{
    constexpr QSize size(900, 700);
    QWidget window;
    window.resize(size);
    window.show();
    QPixmap target(window.size());
    MessageRow *row = nullptr;
    ShownAndRemoved times;
    times.shown = Bench::timeOnce([&] {
        row = new MessageRow(message, {}, &window);
        const int height = row->heightForWidth(size.width());
        row->setGeometry(0, size.height() - height, size.width(), height);
        row->layout()->activate();
        row->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.render(&target);
    });
    // A figure of chips never drawn would mean nothing.
    if (!message.tools.isEmpty() && row->toolCalls()->paintedChips() == 0)
        qFatal("the row's tool chips were not painted");
    times.removed = Bench::timeOnce([&] {
        delete row;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.render(&target);
    });
    return times;
}

ShownAndRemoved fastestShowAndRemove(const ChatMessage &message)
{
    ShownAndRemoved best;
    showAndRemoveRow(message); // warms caches and allocators
    for (int round = 0; round < rounds; ++round) {
        const ShownAndRemoved times = showAndRemoveRow(message);
        best.shown = std::min(best.shown, times.shown);
        best.removed = std::min(best.removed, times.removed);
    }
    return best;
}

void toolCallRows()
{
    constexpr double goalMs = 100;
    constexpr double growth = 12; // for ten times the calls
    const ShownAndRemoved none = fastestShowAndRemove(toolAnswer(0));
    const ShownAndRemoved thousand = fastestShowAndRemove(toolAnswer(1000));
    const ShownAndRemoved tenThousand = fastestShowAndRemove(toolAnswer(10000));
    const QString withoutCalls = QStringLiteral(" (the row without calls)");
    const QString withThousand = QStringLiteral(" (1,000 calls)");
    Bench::row(QStringLiteral("Chat content"),
               Bench::withGoal(QStringLiteral("a message row of 1,000 tool calls, shown"), thousand.shown, goalMs),
               Bench::milliseconds(thousand.shown), Bench::milliseconds(none.shown) + withoutCalls,
               thousand.shown / none.shown, std::nan(""));
    Bench::row(QStringLiteral("Chat content"),
               Bench::withGoal(QStringLiteral("a message row of 1,000 tool calls, removed"), thousand.removed, goalMs),
               Bench::milliseconds(thousand.removed), Bench::milliseconds(none.removed) + withoutCalls,
               thousand.removed / none.removed, std::nan(""));
    Bench::row(QStringLiteral("Chat content"),
               Bench::withGoal(QStringLiteral("a message row of 10,000 tool calls, shown"), tenThousand.shown, goalMs),
               Bench::milliseconds(tenThousand.shown), Bench::milliseconds(thousand.shown) + withThousand,
               tenThousand.shown / thousand.shown, growth);
    Bench::row(QStringLiteral("Chat content"),
               Bench::withGoal(QStringLiteral("a message row of 10,000 tool calls, removed"), tenThousand.removed, goalMs),
               Bench::milliseconds(tenThousand.removed), Bench::milliseconds(thousand.removed) + withThousand,
               tenThousand.removed / thousand.removed, growth);
}

// Seconds from the model taking a chat that ends with `text` to the chat
// screen, on view, handling a click on its composer: the click is queued
// behind whatever the opening left to do.
double openAndClick(const QString &text)
{
    QTemporaryDir folder;
    QSettings store(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppSettings settings(&store);
    settings.setLlmModel(QStringLiteral("bench-model"));
    ChatModel model;
    ChatView view(&model, &settings, nullptr, QStringList());
    view.resize(1000, 800);
    view.show();
    QElapsedTimer wait;
    wait.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();

    ChatMessage question;
    question.role = ChatMessage::Role::user;
    question.text = QStringLiteral("Show me the whole log.");
    ChatMessage answer;
    answer.role = ChatMessage::Role::assistant;
    answer.text = text;
    QWidget *target = view.composerBox()->editor()->viewport();
    bool answered = false;
    struct ClickSeen : QObject
    {
        bool *seen;
        explicit ClickSeen(bool *flag) : seen(flag) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonRelease)
                *seen = true;
            return false;
        }
    } seen(&answered);
    target->installEventFilter(&seen);

    return Bench::timeOnce([&] {
        model.setMessages({question, answer});
        const QPointF point(target->width() / 2.0, target->height() / 2.0);
        const QPointF global = target->mapToGlobal(point);
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, point, global, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, point, global, Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // What is on screen then, painted.
        view.repaint();
    });
}

void openAndClickRow(const QString &name, const QString &text)
{
    constexpr double allowance = 1.0;
    const QString reply = ordinaryReply(20000);
    double ours = std::numeric_limits<double>::infinity();
    double reference = ours;
    for (int round = 0; round < 3; ++round) {
        ours = std::min(ours, openAndClick(text));
        reference = std::min(reference, openAndClick(reply));
    }
    Bench::row(QStringLiteral("Chat content"),
               QStringLiteral("open a chat ending with ") + name
                   + QStringLiteral(", then a click answered"),
               Bench::milliseconds(ours),
               Bench::milliseconds(allowance) + QStringLiteral(" allowed (a 20,000-character reply: ")
                   + Bench::milliseconds(reference) + QStringLiteral(")"),
               ours / allowance, 1.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    AppFont::registerFonts();
    AppTheme::applyToApplication();

    parseRow(QStringLiteral("15,000 nested links"), QStringLiteral("[").repeated(15000) + QStringLiteral("a")
                                                         + QStringLiteral("](u)").repeated(15000));
    parseRow(QStringLiteral("160,000 × ["), QStringLiteral("[").repeated(160000));
    parseRow(QStringLiteral("40,000 × [a]("), QStringLiteral("[a](").repeated(40000));
    parseRow(QStringLiteral("20,000 × *_`[~<&\\"), QStringLiteral("*_`[~<&\\").repeated(20000));
    parseRow(QStringLiteral("80,000 × &#"), QStringLiteral("&#").repeated(80000));

    prettyCappedRow();
    toolCallRows();

    longMessageRow(QStringLiteral("on one line"), QString(1000000, QLatin1Char('x')));
    longMessageRow(QStringLiteral("in lines of 80"),
                   (QString(79, QLatin1Char('x')) + QLatin1Char('\n')).repeated(12500));
    openAndClickRow(QStringLiteral("1,000,000 characters on one line"), QString(1000000, QLatin1Char('x')));
    openAndClickRow(QStringLiteral("1,000,000 characters in lines of 80"),
                    (QString(79, QLatin1Char('x')) + QLatin1Char('\n')).repeated(12500));
    // The longest text still shown whole.
    openAndClickRow(QStringLiteral("200,000 characters on one line"), QString(LongMessageText::longLength, QLatin1Char('x')));
    openAndClickRow(QStringLiteral("200,000 characters in lines of 80"),
                    (QString(79, QLatin1Char('x')) + QLatin1Char('\n')).repeated(LongMessageText::longLength / 80));
    return 0;
}
