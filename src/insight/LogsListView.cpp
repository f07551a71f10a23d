#include "insight/LogsListView.h"

#include "client/BoundedText.h"
#include "insight/RunLogText.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/LineClampLabel.h"
#include "ui/UIComponents.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

using TextStyle = AppFont::TextStyle;

namespace {

// Row geometry.
constexpr int rowGap = 4;         // between two rows
constexpr int sideInset = 4;      // of the column, each side
constexpr int paddingH = 9;       // inside a row
constexpr int paddingV = 8;
constexpr int lineGap = 4;        // between the row's two lines
constexpr int symbolGap = 7;      // between the status symbol and the prompt
constexpr int detailGap = 8;      // between the date and the tool count
constexpr qreal cornerRadius = 8;
// More than two lines of the widest column ever hold.
constexpr int promptDisplayLimit = 600;

QFont symbolFont() { return AppFont::style(TextStyle::Caption2, QFont::DemiBold); }
QFont promptFont() { return AppFont::style(TextStyle::Callout); }
QFont detailFont() { return AppFont::style(TextStyle::Caption2); }

qreal symbolSize()
{
    return Icons::glyphSize(AppFont::size(symbolFont()));
}

QColor tintColor(RunLogText::StatusInfo::Tint tint)
{
    using Tint = RunLogText::StatusInfo::Tint;
    switch (tint) {
    case Tint::green: return AppTheme::systemGreen();
    case Tint::red: return AppTheme::systemRed();
    case Tint::orange: return AppTheme::systemOrange();
    case Tint::secondary: break;
    }
    return AppTheme::secondaryText();
}

// Draws a row: the status symbol and up to two lines of the prompt, then the
// date and the tool count; the selected row on a soft accent fill.
class RunRowDelegate final : public QStyledItemDelegate
{
public:
    explicit RunRowDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

    // Lines of prompt a row of this width draws.
    static int promptLines(const QString &text, int textWidth)
    {
        // One line when the whole text fits in it; otherwise it wraps, and two
        // lines are the most shown.
        return QFontMetrics(promptFont()).horizontalAdvance(text) <= textWidth ? 1 : 2;
    }

    static int textWidth(int rowWidth)
    {
        return std::max(1, rowWidth - 2 * paddingH - int(std::ceil(symbolSize())) - symbolGap);
    }

    int rowWidth() const
    {
        // The list keeps half the gap around each row.
        return std::max(1, m_view->viewport()->width() - rowGap);
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = rowWidth();
        const int lines = promptLines(index.data(RunLogListModel::PromptRole).toString(), textWidth(width));
        const int promptHeight = std::max(lines * QFontMetrics(promptFont()).lineSpacing(), int(std::ceil(symbolSize())));
        return {width, paddingV + promptHeight + lineGap + QFontMetrics(detailFont()).height() + paddingV};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect);
        if (index.data(RunLogListModel::SelectedRole).toBool()) {
            painter->fillPath(continuousRoundedRect(row, cornerRadius), AppTheme::withOpacity(AppTheme::accent(), 0.12));
        } else if (option.state & QStyle::State_MouseOver) {
            painter->fillPath(continuousRoundedRect(row, cornerRadius), AppTheme::hover());
        }
        if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus())
            strokeInside(*painter, row, cornerRadius, 1.5, AppTheme::withOpacity(AppTheme::accent(), 0.6));

        const QRect content = option.rect.adjusted(paddingH, paddingV, -paddingH, -paddingV);
        const QString prompt = index.data(RunLogListModel::PromptRole).toString();
        const int width = textWidth(option.rect.width());
        const QStringList lines = LineClampLabel::clampLines(prompt, promptFont(), width, 2);
        const QFontMetrics promptMetrics(promptFont());
        const int promptHeight =
            std::max(int(lines.size()) * promptMetrics.lineSpacing(), int(std::ceil(symbolSize())));

        // Line 1: the symbol, centred on the prompt's lines.
        const RunLogText::StatusInfo status = RunLogText::statusInfo(index.data(RunLogListModel::StatusRole).toString());
        const qreal glyph = symbolSize();
        const QRectF symbolRect(content.left(), content.top() + (promptHeight - glyph) / 2, glyph, glyph);
        Icons::paint(*painter, symbolRect, status.symbol, tintColor(status.tint),
                     Icons::strokeWidth(QFont::DemiBold));
        painter->setFont(promptFont());
        painter->setPen(AppTheme::text());
        const int textLeft = content.left() + int(std::ceil(glyph)) + symbolGap;
        int y = content.top() + (promptHeight - int(lines.size()) * promptMetrics.lineSpacing()) / 2;
        for (const QString &line : lines) {
            painter->drawText(QRect(textLeft, y, width, promptMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                              line);
            y += promptMetrics.lineSpacing();
        }

        // Line 2: the date and the tool count.
        const QFontMetrics detailMetrics(detailFont());
        const QRect detail(content.left(), content.top() + promptHeight + lineGap, content.width(),
                           detailMetrics.height());
        painter->setFont(detailFont());
        painter->setPen(AppTheme::tertiaryText());
        const QString date = detailMetrics.elidedText(index.data(RunLogListModel::DateRole).toString(), Qt::ElideRight,
                                                      detail.width());
        painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter, date);
        const QString tools = index.data(RunLogListModel::ToolsRole).toString();
        if (!tools.isEmpty()) {
            const int x = detail.left() + detailMetrics.horizontalAdvance(date) + detailGap;
            painter->drawText(QRect(x, detail.top(), std::max(0, detail.right() - x), detail.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, tools);
        }
        painter->restore();
    }

private:
    QListView *m_view;
};

// The list itself: Up and Down (Home, End, Page Up, Page Down) pick the run
// they move to; Return or Space picks the current row, as a click does.
class RunList final : public QListView
{
public:
    explicit RunList(QWidget *parent) : QListView(parent)
    {
        // With the half gap the list keeps around each row, the column's side inset.
        setViewportMargins(sideInset - rowGap / 2, 0, sideInset - rowGap / 2, 0);
    }
    std::function<void(const QModelIndex &)> pick;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
            if (pick)
                pick(currentIndex());
            event->accept();
            return;
        }
        const bool moves = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (moves && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End
                      || key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
            const QPersistentModelIndex before = currentIndex();
            QListView::keyPressEvent(event);
            if (currentIndex().isValid() && currentIndex() != before && pick)
                pick(currentIndex());
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }
};

} // namespace

// ---- the model ---------------------------------------------------------------------------

RunLogListModel::RunLogListModel(QObject *parent) : QAbstractListModel(parent) {}

bool RunLogListModel::Row::sameTexts(const Row &other) const
{
    // Texts copied from the same log share their data: no characters to compare.
    auto same = [](const QString &a, const QString &b) { return a.constData() == b.constData() || a == b; };
    return tools == other.tools && same(status, other.status) && same(prompt, other.prompt)
           && same(startedAt, other.startedAt);
}

RunLogListModel::Row RunLogListModel::rowFor(const ChatLog &log)
{
    return {log.id, log.status, log.prompt, log.startedAt, log.tools.size(), std::nullopt, std::nullopt};
}

void RunLogListModel::sync(const QList<ChatLog> &logs)
{
    // The runs both lists start with (by id); none in common: another chat.
    qsizetype common = 0;
    while (common < m_rows.size() && common < logs.size() && logs.at(common).id == m_rows.at(common).id)
        ++common;
    if (common == 0 && !m_rows.isEmpty()) {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(logs.size());
        for (const ChatLog &log : logs)
            m_rows.append(rowFor(log));
        endResetModel();
        ++m_resets;
        return;
    }

    // Runs that changed in place (a running run grows, ends, or takes on
    // the backend's id) keep their rows.
    const qsizetype kept = std::min(m_rows.size(), logs.size());
    auto rowOfLog = [this](qsizetype i) { return int(m_rows.size() - 1 - i); };
    for (qsizetype i = 0; i < kept; ++i) {
        Row fresh = rowFor(logs.at(i));
        if (fresh.id == m_rows.at(i).id && fresh.sameTexts(m_rows.at(i)))
            continue;
        m_rows[i] = std::move(fresh);
        const QModelIndex changed = index(rowOfLog(i));
        emit dataChanged(changed, changed);
    }
    // Runs cut away (a rewound turn) leave from the top, new runs arrive there.
    if (m_rows.size() > logs.size()) {
        beginRemoveRows({}, 0, int(m_rows.size() - logs.size()) - 1);
        m_rows.resize(logs.size());
        endRemoveRows();
    } else if (logs.size() > m_rows.size()) {
        beginInsertRows({}, 0, int(logs.size() - m_rows.size()) - 1);
        for (qsizetype i = m_rows.size(); i < logs.size(); ++i)
            m_rows.append(rowFor(logs.at(i)));
        endInsertRows();
    }
}

void RunLogListModel::setSelectedId(const std::optional<QString> &id)
{
    if (m_selected == id)
        return;
    const int before = m_selected ? rowOf(*m_selected) : -1;
    m_selected = id;
    const int after = m_selected ? rowOf(*m_selected) : -1;
    for (const int row : {before, after}) {
        if (row >= 0)
            emit dataChanged(index(row), index(row), {SelectedRole});
    }
}

int RunLogListModel::rowOf(const QString &id) const
{
    // The selection rule takes the first log with the id.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            return int(m_rows.size() - 1 - i);
    }
    return -1;
}

QString RunLogListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? rowAt(row).id : QString();
}

int RunLogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RunLogListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = rowAt(index.row());
    auto promptText = [&row] {
        if (!row.promptText)
            row.promptText = RunLogText::rowPromptText(BoundedText::cut(row.prompt, promptDisplayLimit));
        return *row.promptText;
    };
    auto dateText = [&row] {
        if (!row.dateText) {
            ChatLog log;
            log.startedAt = row.startedAt;
            row.dateText = log.dateLabel();
        }
        return *row.dateText;
    };
    switch (role) {
    case IdRole:
        return row.id;
    case StatusRole:
        return row.status;
    case PromptRole:
        return promptText();
    case DateRole:
        return dateText();
    case ToolsRole:
        return RunLogText::rowToolText(row.tools);
    case SelectedRole:
        return RunLogText::isRowSelected(row.id, m_selected);
    case Qt::DisplayRole:
        return promptText();
    case Qt::AccessibleTextRole: {
        QStringList parts{RunLogText::statusInfo(row.status).word, promptText(), dateText()};
        if (row.tools > 0)
            parts.append(RunLogText::rowToolText(row.tools).mid(2));
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

// ---- the view ----------------------------------------------------------------------------

LogsListView::LogsListView(QWidget *parent) : QWidget(parent), m_model(new RunLogListModel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_empty = plainLabel(emptyText, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    m_empty->setContentsMargins(10 + sideInset, 8 + 2, 10 + sideInset, 8);
    column->addWidget(m_empty);

    auto *list = new RunList(this);
    m_list = list;
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RunRowDelegate(m_list));
    m_list->setSpacing(rowGap / 2);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setResizeMode(QListView::Adjust);
    // Rows are measured and placed a batch at a time, as the list needs them.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Reached with Tab or a click; the arrows then move the selection.
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    m_list->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setAccessibleName(QStringLiteral("Run History"));
    column->addWidget(m_list, 1);
    column->addStretch(); // keeps the empty line at the top

    auto pickRow = [this](const QModelIndex &index) {
        if (index.isValid())
            emit rowClicked(m_model->idAt(index.row()));
    };
    list->pick = pickRow;
    connect(m_list, &QListView::clicked, this, pickRow);
    sync({});
}

void LogsListView::sync(const QList<ChatLog> &logs)
{
    m_model->sync(logs);
    const bool empty = logs.isEmpty();
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
}

void LogsListView::setSelectedId(const std::optional<QString> &id)
{
    m_model->setSelectedId(id);
    // The keys move on from the selected run: it is the current row.
    const int row = id ? m_model->rowOf(*id) : -1;
    const QModelIndex index = row >= 0 ? m_model->index(row) : QModelIndex();
    if (index.isValid() && m_list->currentIndex() != index)
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}
