// Chat rendering: a 20,000-character reply streamed into its message row. Each
// coalesced update (the row brought up to the reply's new text, laid out and
// painted) is timed at several reply lengths, against a plain QTextDocument
// taking the same text, laid out at the same width and painted the same way.

#include "chat/ChatMessage.h"
#include "chat/MessageRow.h"
#include "support/BenchSupport.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int replyLength = 20000;
constexpr int updateGrowth = 80; // characters a coalesced update adds (about 30 a second)
constexpr int rounds = 12;
constexpr int windowWidth = 900;
constexpr int windowHeight = 700;

// A reply of the kind a model writes: sentences with some markup, paragraphs, a list.
QString reply()
{
    static const QStringList words{QStringLiteral("memory"), QStringLiteral("the"), QStringLiteral("shed"),
                                   QStringLiteral("**key**"), QStringLiteral("`find`"), QStringLiteral("garden"),
                                   QStringLiteral("is"), QStringLiteral("under"), QStringLiteral("*blue*"),
                                   QStringLiteral("pot"), QStringLiteral("and"), QStringLiteral("[notes](https://example.com/n)"),
                                   QStringLiteral("stored"), QStringLiteral("facts"), QStringLiteral("with")};
    QRandomGenerator random(7);
    QString text;
    int sentence = 0;
    while (text.size() < replyLength) {
        text += words.at(random.bounded(int(words.size())));
        if (random.bounded(12) == 0) {
            text += QStringLiteral(".");
            if (++sentence % 5 == 0)
                text += random.bounded(3) == 0 ? QStringLiteral("\n\n- ") : QStringLiteral("\n\n");
            else
                text += QLatin1Char(' ');
        } else {
            text += QLatin1Char(' ');
        }
    }
    return text.left(replyLength);
}

// Lays out whatever is waiting and paints the window, as a frame on screen would.
void frame(QWidget &window, QPixmap &target)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.render(&target);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    AppFont::registerFonts();
    AppTheme::applyToApplication();
    const QString text = reply();

    ChatMessage message;
    message.role = ChatMessage::Role::assistant;
    message.pending = true;
    message.text = text.left(updateGrowth);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *row = new MessageRow(message, {}, &window);
    layout->addWidget(row, 0, Qt::AlignTop);
    layout->addStretch(1);
    window.resize(windowWidth, windowHeight);
    window.show();
    QPixmap target(window.size());
    frame(window, target);

    QTextDocument plain;
    plain.setDefaultFont(AppFont::system(MessageRow::messageFontSize));
    const int textWidth = MessageRow::contentMaximumWidth;

    for (const int length : {1000, 5000, 10000, 20000}) {
        double ours = std::numeric_limits<double>::infinity();
        double reference = ours;
        for (int round = 0; round < rounds; ++round) {
            // Ours: the row shows the reply one update short, then takes the update.
            message.text = text.left(length - updateGrowth);
            row->setMessage(message);
            frame(window, target);
            message.text = text.left(length);
            ours = std::min(ours, Bench::timeOnce([&] {
                row->setMessage(message);
                frame(window, target);
            }));

            reference = std::min(reference, Bench::timeOnce([&] {
                plain.setPlainText(text.left(length));
                plain.setTextWidth(textWidth);
                Bench::keep(&plain);
                QPainter painter(&target);
                QAbstractTextDocumentLayout::PaintContext context;
                context.clip = QRectF(0, 0, textWidth, windowHeight);
                plain.documentLayout()->draw(&painter, context);
                const QSizeF size = plain.size();
                Bench::keep(&size);
            }));
        }
        Bench::row(QStringLiteral("Chat rendering"),
                   QStringLiteral("one streamed update at %1 characters").arg(length), Bench::milliseconds(ours),
                   Bench::milliseconds(reference) + QStringLiteral(" (plain QTextDocument)"), ours / reference, 1.0);
    }
    return 0;
}
