// Showing a Play run's output: the Plays screen given a reply with 10 MB of
// program output, switched to its Output tab, drawn, scrolled to the end and
// drawn again, against a plain QPlainTextEdit doing the same with the same
// text (and 100 KB for the single line, which the text edit cannot lay out
// in reasonable time).

#include "automation/PlaysModel.h"
#include "automation/PlaysOutputPane.h"
#include "automation/PlaysView.h"
#include "support/BenchSupport.h"
#include "ui/PlainTextOutputView.h"

#include <QApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {

constexpr qsizetype outputSize = 10'000'000;

QString lines(qsizetype size)
{
    const QString line = QStringLiteral("0123456789abcdef").repeated(4).left(63) + QLatin1Char('\n');
    return line.repeated(size / line.size());
}

void showReply(const QString &output)
{
    PlaysModel model(nullptr);
    PlaysView view(&model);
    view.resize(1100, 700);
    view.show();
    model.applyRunReply(JSONValue::Object{{QStringLiteral("ok"), true}, {QStringLiteral("output"), output}});
    const QPixmap first = view.grab();
    QScrollBar *bar = view.outputPane()->outputView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const QPixmap last = view.grab();
    Bench::keep(&first);
    Bench::keep(&last);
}

void showTextEdit(const QString &output)
{
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(550, 600);
    edit.setPlainText(output);
    edit.show();
    const QPixmap first = edit.grab();
    QScrollBar *bar = edit.verticalScrollBar();
    bar->setValue(bar->maximum());
    const QPixmap last = edit.grab();
    Bench::keep(&first);
    Bench::keep(&last);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);

    const QString manyLines = lines(outputSize);
    const auto [ours, reference] =
        Bench::fastestSideBySide(3, [&] { showReply(manyLines); }, [&] { showTextEdit(manyLines); });
    Bench::row(QStringLiteral("Play output"), QStringLiteral("10 MB in lines of 64 bytes: show, draw, scroll"),
               Bench::milliseconds(ours), Bench::milliseconds(reference) + QStringLiteral(" (QPlainTextEdit)"),
               ours / reference, 0.5);

    const QString oneLine(outputSize, QLatin1Char('y'));
    const QString referenceLine(outputSize / 100, QLatin1Char('y'));
    const auto [oursLine, referenceOneLine] =
        Bench::fastestSideBySide(3, [&] { showReply(oneLine); }, [&] { showTextEdit(referenceLine); });
    Bench::row(QStringLiteral("Play output"), QStringLiteral("10 MB on one line: show, draw, scroll"),
               Bench::milliseconds(oursLine),
               Bench::milliseconds(referenceOneLine) + QStringLiteral(" (QPlainTextEdit, 100 KB)"),
               oursLine / referenceOneLine, 1.0);
    return 0;
}
