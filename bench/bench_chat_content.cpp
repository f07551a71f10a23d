// Chat under hostile content. Each figure beside a reference from the same run:
// - the markdown parser on texts built to hurt it, against an ordinary reply
//   of the same length;
// - prettyCapped (12,000 characters) of a 10 MB tool result, against a 20 KB one;
// - a message row taking a text of 1,000,000 characters (on one line, and in
//   lines of 80), laid out and painted, against a 20,000-character reply.

#include "chat/ChatMarkdown.h"
#include "chat/ChatMessage.h"
#include "chat/ContextEstimate.h"
#include "chat/MessageRow.h"
#include "client/JSONValue.h"
#include "support/BenchSupport.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QPixmap>
#include <QRandomGenerator>
#include <QVBoxLayout>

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

    longMessageRow(QStringLiteral("on one line"), QString(1000000, QLatin1Char('x')));
    longMessageRow(QStringLiteral("in lines of 80"),
                   (QString(79, QLatin1Char('x')) + QLatin1Char('\n')).repeated(12500));
    return 0;
}
