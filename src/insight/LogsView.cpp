/*
 * Builds the log screen and keeps its list, counters and detail pane in step with the chat model's
 * runs. A change signal enters logsChanged(), which redraws at once or leaves a flag for the
 * timer. redraw() first settles the selection against the last run it remembers, then pushes the
 * current logs to the widgets. noteLastLog() stores that remembered run, so it has to come after
 * the comparison in redraw() but before the redraw in showEvent(). A row click takes a shorter
 * path through select(), which leaves the list's rows alone.
 */
#include "insight/LogsView.h"

#include "chat/ChatModel.h"
#include "insight/LogsListView.h"
#include "insight/RunLogDetailView.h"
#include "insight/RunLogText.h"
#include "integrations/TunnelHistoryView.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// The run column: at least 250 wide, 290 when there is room, at most 340.
class RunColumn final : public QWidget
{
public:
    explicit RunColumn(QWidget *parent) : QWidget(parent)
    {
        setMinimumWidth(250);
        setMaximumWidth(340);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {290, QWidget::sizeHint().height()}; }
};

// A 1-unit vertical rule in the hairline colour.
class VerticalRule final : public QWidget
{
public:
    explicit VerticalRule(QWidget *parent) : QWidget(parent)
    {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), AppTheme::border()); }
};

} // namespace

LogsView::LogsView(ChatModel *chat, BackendManager *backend, RunLogSelection selection, QWidget *parent)
    : QWidget(parent), m_chat(chat), m_selection(std::move(selection))
{
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new WorkspaceHeader(QStringLiteral("Logs"), QStringLiteral("clock.arrow.circlepath"),
                                       QStringLiteral("Inspect model requests, tool calls, and context for each run."),
                                       this);
    m_pill = new StatusPill(RunLogText::runCountText(0), AppTheme::secondaryText(),
                            QStringLiteral("list.bullet.rectangle"), header);
    header->addAction(m_pill);
    layout->addWidget(header);
    layout->addWidget(new HairlineDivider(this));
    m_tunnel = new TunnelHistoryView(backend, this);
    layout->addWidget(m_tunnel);
    layout->addWidget(new HairlineDivider(this));

    auto *split = new QHBoxLayout;
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    auto *runs = new RunColumn(this);
    auto *runsLayout = new QVBoxLayout(runs);
    runsLayout->setContentsMargins(0, 10, 0, 0);
    runsLayout->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(10, 0, 10, 0);
    auto *title = new HeadingLabel(QStringLiteral("Run History"), runs);
    title->setFont(AppFont::style(TextStyle::Headline));
    heading->addWidget(title);
    heading->addStretch(1);
    m_count = plainLabel(QStringLiteral("0"), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), runs);
    heading->addWidget(m_count);
    runsLayout->addLayout(heading);
    m_list = new LogsListView(runs);
    runsLayout->addWidget(m_list, 1);
    split->addWidget(runs);
    split->addWidget(new VerticalRule(this));
    m_detail = new RunLogDetailView(this);
    split->addWidget(m_detail, 1);
    layout->addLayout(split, 1);

    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(redrawInterval);
    // Reading the flag also clears it. With a change waiting, the timeout redraws and starts
    // another interval; with none it stops, and the next change is drawn immediately.
    connect(&m_redrawTimer, &QTimer::timeout, this, [this] {
        if (!std::exchange(m_redrawPending, false))
            return;
        redraw();
        m_redrawTimer.start();
    });
    connect(m_list, &LogsListView::rowClicked, this, [this](const QString &id) { select(id); });
    if (m_chat)
        connect(m_chat, &ChatModel::logsChanged, this, &LogsView::logsChanged);
    // Noting the run first makes the remembered and current ids equal, so this first redraw
    // selects nothing.
    noteLastLog();
    redraw();
}

// The pointer refers to an element of the log list, so use it at once and do not keep it across a
// change of the logs.
const ChatLog *LogsView::selectedLog() const
{
    if (!m_chat)
        return nullptr;
    const QList<ChatLog> &logs = m_chat->logs();
    const qsizetype index = RunLogText::selectedIndex(logs, m_selection.get());
    return index < 0 ? nullptr : &logs.at(index);
}

void LogsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored; the
    // screen was not entered anew, so the selection stays.
    if (event->spontaneous() || !m_chat)
        return;
    // The last run as the screen finds it: only later changes select by themselves.
    noteLastLog();
    const std::optional<QString> current = m_selection.get();
    const std::optional<QString> chosen = RunLogText::selectionOnAppear(current, m_chat->logs());
    if (chosen != current)
        m_selection.set(chosen);
    redraw();
}

void LogsView::logsChanged()
{
    // The first change redraws at once; changes close behind it wait for the timer.
    if (m_redrawTimer.isActive()) {
        // Changes within one interval collapse into this flag, as redraw() reads the model afresh:
        // changes at 0, 40 and 90 ms give redraws at 0 and 250 ms.
        m_redrawPending = true;
        return;
    }
    redraw();
    m_redrawTimer.start();
}

void LogsView::noteLastLog()
{
    m_lastLogId = m_chat ? RunLogText::lastLogId(m_chat->logs()) : std::nullopt;
    m_lastChatId = m_chat ? m_chat->activeChatId() : std::nullopt;
    m_lastCount = m_chat ? m_chat->logs().size() : 0;
}

void LogsView::redraw()
{
    static const QList<ChatLog> none;
    const QList<ChatLog> &logs = m_chat ? m_chat->logs() : none;
    const std::optional<QString> last = RunLogText::lastLogId(logs);
    if (last != m_lastLogId) {
        // A new last id with the same chat and count is taken as a renamed run: three runs ending
        // in "a" that now end in "b" let a selection of "a" follow, while a fourth run would not.
        const bool sameRun = m_chat && m_chat->activeChatId() == m_lastChatId && logs.size() == m_lastCount;
        const std::optional<QString> current = m_selection.get();
        const std::optional<QString> chosen = RunLogText::selectionOnLastChange(current, m_lastLogId, last, sameRun);
        if (chosen != current)
            m_selection.set(chosen);
    }
    // Overwrites the remembered run only now, since the block above compares against the previous
    // one.
    noteLastLog();
    m_pill->setTitle(RunLogText::runCountText(logs.size()));
    m_count->setText(QString::number(logs.size()));
    m_list->sync(logs);
    m_list->setSelectedId(m_selection.get());
    m_detail->showLog(selectedLog());
}

void LogsView::select(const std::optional<QString> &id)
{
    // Stored before the pane is updated, because selectedLog() reads the id back from here.
    m_selection.set(id);
    m_list->setSelectedId(id);
    m_detail->showLog(selectedLog());
}
