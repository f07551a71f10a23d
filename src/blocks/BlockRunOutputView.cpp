/*
 * Builds the panel's widgets once, then refills them from the runner whenever its run, error or
 * busy flag changes. All three signals lead to one refresh, which reads the whole state again and
 * passes it through the static text functions, so the widgets can't drift apart from each other.
 * The view keeps no copy of the run between refreshes. It holds the runner weakly and shows the
 * idle texts when there is none.
 */
#include "blocks/BlockRunOutputView.h"

#include "blocks/BlockRunner.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ScrollingColumn.h"
#include "ui/UIComponents.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A missing run, a missing member and a member that is not a string all come out as none. An empty
// string does not, so callers that treat it as absent test for it themselves.
std::optional<QString> stringOf(const std::optional<JSONValue> &run, const QString &key)
{
    const auto member = run ? (*run)[key] : std::nullopt;
    return member ? member->string() : std::nullopt;
}

QFont captionFont()
{
    return AppFont::style(AppFont::TextStyle::Caption);
}

QFont outputFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    AppFont::setSize(font, AppFont::textStyleSize(AppFont::TextStyle::Callout));
    return font;
}

// Returns the label it was given so that it can wrap the creating call. Word wrap matters for the
// run texts: their scroll area has no horizontal bar, so a long line could not be reached
// otherwise.
QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

BlockRunOutputView::BlockRunOutputView(BlockRunner *runner, QWidget *parent) : QWidget(parent), m_runner(runner)
{
    setFixedHeight(panelHeight);
    // The surface behind everything, the output's scroll area included.
    QPalette surface = palette();
    surface.setColor(QPalette::Window, AppTheme::surface());
    surface.setColor(QPalette::Base, AppTheme::surface());
    setPalette(surface);
    // A child widget does not paint its palette's Window colour unless this is on.
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_heading = plainLabel(QStringLiteral("Block output"), AppFont::style(AppFont::TextStyle::Headline), AppTheme::text(), this);
    m_title = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Body), AppTheme::secondaryText(), this);
    m_title->setMinimumWidth(0);
    // With the Ignored policy the title's own text width does not count, so a long title is cut at
    // the space the header has left instead of forcing the panel wider.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progress = new ActivityIndicator(ActivityIndicator::ControlSize::Small, this);
    m_state = plainLabel(QString(), captionFont(), AppTheme::secondaryText(), this);
    m_stop = new AppButton(QStringLiteral("Stop Run"), AppButton::Kind::Destructive, this);
    m_stop->setControlSize(AppButton::ControlSize::Small);
    // The weak pointer turns null when the runner is destroyed, so a click in a panel that
    // outlives its runner does nothing.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_runner)
            m_runner->stop(); // runs on by itself; the runner guards its own state
    });
    header->addWidget(m_heading);
    header->addWidget(m_title, 1);
    header->addWidget(m_progress);
    header->addWidget(m_state);
    header->addWidget(m_stop);
    column->addLayout(header);

    m_summary = plainLabel(QString(), captionFont(), AppTheme::secondaryText(), this);
    column->addWidget(m_summary);
    m_error = selectable(plainLabel(QString(), captionFont(), AppTheme::systemRed(), this));
    column->addWidget(m_error);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the body as wide as the viewport, which is what makes the two labels wrap and leaves
    // only vertical scrolling.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollToFocus(m_scroll);
    auto *body = new QWidget(m_scroll);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(spacing);
    m_runError = selectable(plainLabel(QString(), AppFont::style(AppFont::TextStyle::Body), AppTheme::systemRed(), body));
    m_output = selectable(plainLabel(QString(), outputFont(), AppTheme::text(), body));
    bodyColumn->addWidget(m_runError);
    bodyColumn->addWidget(m_output);
    // Takes up the spare height, so short texts stay at the top.
    bodyColumn->addStretch(1);
    m_scroll->setWidget(body);
    column->addWidget(m_scroll, 1);

    if (runner) {
        // Status and running Block are both derived from the run, and the runner announces them
        // after runChanged, so they need no connection of their own.
        connect(runner, &BlockRunner::runChanged, this, &BlockRunOutputView::refresh);
        connect(runner, &BlockRunner::errorChanged, this, &BlockRunOutputView::refresh);
        connect(runner, &BlockRunner::busyChanged, this, &BlockRunOutputView::refresh);
    }
    // The signals report changes only; a run the runner already holds, or a missing runner, is
    // shown by this first call.
    refresh();
}

QString BlockRunOutputView::outputText(const std::optional<JSONValue> &run)
{
    // Output comes before the running test, so partial output of a run still going on replaces the
    // placeholder.
    if (const auto output = stringOf(run, QStringLiteral("output")); output && !output->isEmpty())
        return *output;
    if (BlockRunner::isRunning(run))
        return QStringLiteral("Running Block\u2026");
    if (!run)
        return QStringLiteral("Run a Block to see its results here.");
    // Reached only by a held run that is not running and has no output text.
    return QStringLiteral("No output was produced.");
}

QString BlockRunOutputView::capitalizedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // Starts true so that the first letter counts as a word start. "not run yet" becomes "Not Run
    // Yet", while "in_progress" becomes "In_progress" because an underscore is not white space.
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        // A character outside the basic plane takes two UTF-16 units and has to be joined before
        // its case can be mapped.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        const bool space = QChar::isSpace(c);
        const char32_t mapped = space ? c : (wordStart ? QChar::toTitleCase(c) : QChar::toLower(c));
        result.append(QString::fromUcs4(&mapped, 1));
        wordStart = space;
        // The loop itself adds one; for a pair this adds one more and steps over the low
        // surrogate.
        i += units - 1;
    }
    return result;
}

QString BlockRunOutputView::stateText(const std::optional<JSONValue> &run, bool busy, const QString &status)
{
    // Busy also covers a stop request, but then the held run is still running and its status is
    // shown instead.
    if (busy && !BlockRunner::isRunning(run))
        return QStringLiteral("Starting\u2026");
    return capitalizedWords(status);
}

std::optional<QString> BlockRunOutputView::summaryLine(const std::optional<JSONValue> &run)
{
    if (!run)
        return std::nullopt;
    const QString separator = QStringLiteral(" \u00B7 ");
    // Missing names leave their places blank while the separators stay: a run with neither name
    // nor trace gives " ·  · 0 steps".
    return stringOf(run, QStringLiteral("profile_name")).value_or(QString()) + separator
           + stringOf(run, QStringLiteral("model")).value_or(QString()) + separator
           + QString::number(BlockRunner::traceCount(run)) + QStringLiteral(" steps");
}

// Busy covers the stop request itself; "stopping" covers the time after its reply while the run is
// still marked running. The raw status is compared, not the capitalised text.
bool BlockRunOutputView::stopEnabled(bool busy, const QString &status)
{
    return !busy && status != QLatin1String("stopping");
}

void BlockRunOutputView::refresh()
{
    const std::optional<JSONValue> run = m_runner ? m_runner->run() : std::nullopt;
    const bool busy = m_runner && m_runner->busy();
    // The same words the runner gives when it holds no run, so both cases look alike.
    const QString status = m_runner ? m_runner->status() : QStringLiteral("Not run yet");
    const bool running = BlockRunner::isRunning(run);

    const std::optional<QString> title = stringOf(run, QStringLiteral("title"));
    m_title->setText(title.value_or(QString()));
    m_title->setVisible(title.has_value());
    m_progress->setVisible(running);
    m_state->setText(stateText(run, busy, status));
    // During a stop request the button stays visible but disabled, since the run is still marked
    // running.
    m_stop->setVisible(running);
    m_stop->setEnabled(stopEnabled(busy, status));

    const std::optional<QString> summary = summaryLine(run);
    m_summary->setText(summary.value_or(QString()));
    m_summary->setVisible(summary.has_value());

    // This is the failure of a request made by the runner. The run's own "error" below is part of
    // the record, and both can be shown at once.
    const std::optional<QString> error = m_runner ? m_runner->error() : std::nullopt;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());

    const std::optional<QString> runError = stringOf(run, QStringLiteral("error"));
    m_runError->setText(runError.value_or(QString()));
    // Unlike the title, which shows whenever it is present, an empty "error" counts as no error.
    m_runError->setVisible(runError && !runError->isEmpty());
    m_output->setText(outputText(run));
}
