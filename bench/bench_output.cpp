// Showing a run's output: a Script's result sheet opened on 10 MB of
// standard output, and the Plays screen given a reply with 10 MB of program
// output, each drawn, scrolled to the end and drawn again, against a plain
// QPlainTextEdit doing the same with the same text (for a single line of
// 10 MB the text edit needs many minutes, so its reference holds 100 KB).

#include "automation/PlaysModel.h"
#include "automation/PlaysOutputPane.h"
#include "automation/PlaysView.h"
#include "automation/ScriptRunResultView.h"
#include "automation/ScriptSheets.h"
#include "support/BenchSupport.h"
#include "ui/PlainTextOutputView.h"

#include <QApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <functional>
#include <utility>

namespace {

constexpr qsizetype outputSize = 10'000'000;

QString lines(qsizetype size)
{
    const QString line = QStringLiteral("0123456789abcdef").repeated(4).left(63) + QLatin1Char('\n');
    return line.repeated(size / line.size());
}

// Opens the sheet, draws it, scrolls the output to its end and draws again.
void showSheet(const QString &output)
{
    const ScriptRunSheet sheet{QUuid::createUuid(), QStringLiteral("Export"),
                               JSONValue::Object{{QStringLiteral("ok"), true}, {QStringLiteral("stdout"), output}}};
    ScriptRunResultView view(sheet);
    view.show();
    const QPixmap first = view.grab();
    QScrollBar *bar = view.outputView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const QPixmap last = view.grab();
    Bench::keep(&first);
    Bench::keep(&last);
}

// The Plays screen shows a reply on its Output tab.
void showPlayReply(const QString &output)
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
    edit.resize(700, 400);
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
    const QString oneLine(outputSize, QLatin1Char('y'));
    const QString referenceLine(outputSize / 100, QLatin1Char('y'));
    const std::pair<QString, std::function<void(const QString &)>> shows[] = {
        {QStringLiteral("Script output"), showSheet},
        {QStringLiteral("Play output"), showPlayReply},
    };
    for (const auto &[concern, show] : shows) {
        const auto [ours, reference] =
            Bench::fastestSideBySide(3, [&] { show(manyLines); }, [&] { showTextEdit(manyLines); });
        Bench::row(concern, QStringLiteral("10 MB in lines of 64 bytes: open, draw, scroll"),
                   Bench::milliseconds(ours), Bench::milliseconds(reference) + QStringLiteral(" (QPlainTextEdit)"),
                   ours / reference, 0.5);

        const auto [oursLine, referenceOneLine] =
            Bench::fastestSideBySide(3, [&] { show(oneLine); }, [&] { showTextEdit(referenceLine); });
        Bench::row(concern, QStringLiteral("10 MB on one line: open, draw, scroll"), Bench::milliseconds(oursLine),
                   Bench::milliseconds(referenceOneLine) + QStringLiteral(" (QPlainTextEdit, 100 KB)"),
                   oursLine / referenceOneLine, 1.0);
    }
    return 0;
}
