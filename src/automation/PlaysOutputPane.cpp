/*
 * Shows the result of a run as one page of a stack, below a bar with the tabs, the status badge
 * and the elapsed time. The constructor builds every page once, and refresh() then picks one from
 * the model's state. The model's signals all lead to refresh(), which rereads everything it needs,
 * so their order doesn't matter. A tab click goes to the model and comes back through the same
 * path, which keeps the selected tab in the model rather than here.
 */
#include "automation/PlaysOutputPane.h"

#include "automation/PlayRunReply.h"
#include "automation/PlayTraceList.h"
#include "automation/PlaysModel.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/PlainTextOutputView.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Builds the view shared by the error and output pages; only the text colour differs, while the
// base takes the canvas colour to blend with the pane.
PlainTextOutputView *textView(const QColor &color, QWidget *parent)
{
    auto *view = new PlainTextOutputView(parent);
    view->setFont(AppFont::monospaced(12));
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Base, AppTheme::canvas());
    view->setPalette(palette);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

QString traceTitle(qsizetype count)
{
    return QStringLiteral("Trace (") + QString::number(count) + QLatin1Char(')');
}

} // namespace

PlaysOutputPane::PlaysOutputPane(PlaysModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    paintCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 10, 12, 10);
    barLayout->setSpacing(8);
    // The order is fixed: index 0 is Output and index 1 is Trace, and both the click handler and
    // refresh() rely on it. The count in the second title is replaced on each refresh.
    m_tabs = new SegmentedControl({{PlaysModel::outputTab, {}}, {traceTitle(0), {}}}, bar);
    m_tabs->setAccessibleName(QStringLiteral("Output view"));
    barLayout->addWidget(m_tabs);
    barLayout->addStretch(1);
    m_badge = new StatusPill(QString(), AppTheme::systemGreen(), QString(), bar);
    barLayout->addWidget(m_badge);
    m_elapsed = plainLabel(QString(), AppFont::monospaced(11), AppTheme::secondaryText(), bar);
    barLayout->addWidget(m_elapsed);
    column->addWidget(bar);
    column->addWidget(new HairlineDivider(this));

    m_runningRow = new QWidget(this);
    auto *runningLayout = new QHBoxLayout(m_runningRow);
    runningLayout->setContentsMargins(14, 12, 14, 4);
    runningLayout->setSpacing(8);
    runningLayout->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_runningRow));
    runningLayout->addWidget(plainLabel(runningText, AppFont::system(11.5), AppTheme::secondaryText(), m_runningRow));
    runningLayout->addStretch(1);
    column->addWidget(m_runningRow);

    m_pages = new QStackedWidget(this);
    // Shown while a run has no reply yet and the Output tab is selected, so that only the running
    // row above is seen.
    m_blank = new QWidget(m_pages);
    m_pages->addWidget(m_blank);

    m_requestError = textView(AppTheme::systemRed(), m_pages);
    m_requestError->setAccessibleName(QStringLiteral("Run error"));
    m_pages->addWidget(m_requestError);

    m_stoppedPage = new QWidget(m_pages);
    auto *stoppedLayout = new QVBoxLayout(m_stoppedPage);
    stoppedLayout->setContentsMargins(14, 12, 14, 12);
    stoppedLayout->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::systemOrange(), 13,
                                      m_stoppedPage));
    heading->addWidget(
        plainLabel(QStringLiteral("Program stopped"), AppFont::system(13, QFont::DemiBold), AppTheme::text(),
                   m_stoppedPage));
    heading->addStretch(1);
    stoppedLayout->addLayout(heading);
    m_stoppedError = textView(AppTheme::text(), m_stoppedPage);
    m_stoppedError->setAccessibleName(QStringLiteral("Program error"));
    // The error takes one part of the height and the output two, so 300 spare pixels split roughly
    // into 100 and 200. With the output hidden, the layout gives the error the whole space.
    stoppedLayout->addWidget(m_stoppedError, 1);
    m_stoppedOutput = textView(AppTheme::text(), m_stoppedPage);
    m_stoppedOutput->setAccessibleName(QStringLiteral("Program output"));
    stoppedLayout->addWidget(m_stoppedOutput, 2);
    m_pages->addWidget(m_stoppedPage);

    m_output = textView(AppTheme::text(), m_pages);
    m_output->setAccessibleName(QStringLiteral("Program output"));
    m_pages->addWidget(m_output);

    m_emptyPage = new QWidget(m_pages);
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    m_emptySymbol = new SymbolView(QString(), AppTheme::tertiaryText(), 30, m_emptyPage);
    emptyLayout->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    m_emptyMessage = plainLabel(QString(), AppFont::system(12.5), AppTheme::secondaryText(), m_emptyPage);
    m_emptyMessage->setWordWrap(true);
    m_emptyMessage->setAlignment(Qt::AlignHCenter);
    m_emptyMessage->setFixedWidth(300);
    emptyLayout->addWidget(m_emptyMessage, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_pages->addWidget(m_emptyPage);

    m_trace = new PlayTraceList(m_pages);
    m_pages->addWidget(m_trace);
    column->addWidget(m_pages, 1);

    // The lambda captures the model and not the pane, and the model is also the context object, so
    // the connection ends if the model is destroyed.
    connect(m_tabs, &SegmentedControl::currentIndexChanged, m_model, [model = m_model](int index) {
        model->setOutputTab(index == 1 ? PlaysModel::traceTab : PlaysModel::outputTab);
    });
    for (auto signal : {&PlaysModel::runStateChanged, &PlaysModel::responseChanged, &PlaysModel::requestErrorChanged,
                        &PlaysModel::outputTabChanged})
        connect(m_model, signal, this, &PlaysOutputPane::refresh);
    connect(m_model, &PlaysModel::liveTraceChanged, this, &PlaysOutputPane::refresh);
    // No signal has fired yet, so the first page is chosen here from the state the model already
    // has.
    refresh();
}

// Derived from the page on display instead of a stored value, so it can't disagree with what
// refresh() chose. The blank page gives Content::nothing.
PlaysOutputPane::Content PlaysOutputPane::content() const
{
    const QWidget *page = m_pages->currentWidget();
    if (page == m_requestError)
        return Content::requestError;
    if (page == m_stoppedPage)
        return Content::programStopped;
    if (page == m_output)
        return Content::output;
    if (page == m_emptyPage)
        return Content::empty;
    if (page == m_trace)
        return Content::trace;
    return Content::nothing;
}

void PlaysOutputPane::showEmpty(const QString &message, const QString &icon)
{
    m_emptyMessage->setText(message);
    m_emptySymbol->setSymbol(icon);
    m_pages->setCurrentWidget(m_emptyPage);
}

// The list is given the steps even when there are none, so steps of an earlier run don't linger
// behind the empty page.
void PlaysOutputPane::refreshTrace(const JSONValue::Array &trace)
{
    m_trace->setSteps(trace);
    if (trace.isEmpty())
        showEmpty(emptyTraceText, QStringLiteral("list.number"));
    else
        m_pages->setCurrentWidget(m_trace);
}

// The first match decides the page: a run without a reply, then a request error, the Trace tab, a
// stopped program, plain output and last the empty page. Each branch returns, so changing their
// order changes what the user sees.
void PlaysOutputPane::refresh()
{
    const bool traceSelected = m_model->selectedOutputTab() == PlaysModel::traceTab;
    m_tabs->setCurrentIndex(traceSelected ? 1 : 0);

    const std::optional<JSONValue> &reply = m_model->response();
    m_badge->setVisible(reply.has_value());
    // Hidden first and shown again only when the reply yields an elapsed text, so a time from an
    // earlier reply doesn't stay.
    m_elapsed->setVisible(false);
    if (reply) {
        const PlayRunReply::Badge badge = PlayRunReply::badge(*reply);
        m_badge->setTitle(badge.text);
        m_badge->setIcon(badge.icon);
        m_badge->setTint(badge.green ? AppTheme::systemGreen() : AppTheme::systemOrange());
        if (const auto elapsed = PlayRunReply::elapsedText(*reply)) {
            m_elapsed->setText(*elapsed);
            m_elapsed->setVisible(true);
        }
    }

    // The tab title counts the shown steps whatever the content below.
    const JSONValue::Array trace = m_model->shownTrace();
    // With 3 steps the title becomes "Trace (3)". The accessible name is set along with the text
    // so that both give the same count.
    m_tabs->segmentButton(1)->setText(traceTitle(trace.size()));
    m_tabs->segmentButton(1)->setAccessibleName(traceTitle(trace.size()));
    m_tabs->update();

    // Once a reply is held the row disappears, even if the model still reports a run.
    const bool runningWithoutReply = m_model->running() && !reply;
    m_runningRow->setVisible(runningWithoutReply);
    if (runningWithoutReply) {
        if (traceSelected)
            refreshTrace(trace);
        else
            m_pages->setCurrentWidget(m_blank);
        return;
    }
    // Checked before the tab, so a request error covers the Trace tab too.
    if (const auto &error = m_model->requestError()) {
        // This function runs on many signals that leave the text alone, so the view is written
        // only when its text differs. The stopped and output pages do the same.
        if (m_requestError->plainText() != *error)
            m_requestError->setPlainText(*error);
        m_pages->setCurrentWidget(m_requestError);
        return;
    }
    if (traceSelected) {
        refreshTrace(trace);
        return;
    }
    const QString output = reply ? PlayRunReply::output(*reply) : QString();
    if (reply) {
        // A stopped program may have printed something before its error; that output goes below
        // the error, and its view is hidden when empty.
        if (const auto error = PlayRunReply::stoppedError(*reply)) {
            if (m_stoppedError->plainText() != *error)
                m_stoppedError->setPlainText(*error);
            if (m_stoppedOutput->plainText() != output)
                m_stoppedOutput->setPlainText(output);
            m_stoppedOutput->setVisible(!output.isEmpty());
            m_pages->setCurrentWidget(m_stoppedPage);
            return;
        }
    }
    if (!output.isEmpty()) {
        if (m_output->plainText() != output)
            m_output->setPlainText(output);
        m_pages->setCurrentWidget(m_output);
        return;
    }
    // Reached on the Output tab without a reply, or with one that has neither output nor a stop
    // error.
    showEmpty(emptyOutputText, QStringLiteral("rectangle.righthalf.inset.filled"));
}
