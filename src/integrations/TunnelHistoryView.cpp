/*
 * Shows the tunnel history as a panel with a list, and one call's details in a window-modal
 * dialog. User actions only call the history model; its signals then bring the outcome back, and
 * the refresh methods redraw from the model's state. The list reads from a snapshot that
 * refreshList renews, so rows change only there. Selecting a record in the model opens or refills
 * the dialog, and closing the dialog clears that selection, which in turn removes the dialog.
 * Loading starts when the panel is first shown.
 */
#include "integrations/TunnelHistoryView.h"

#include "client/BoundedText.h"
#include "integrations/TunnelHistoryModel.h"
#include "integrations/TunnelHistoryRecord.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ItemViewFocus.h"
#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// Row height and gap are used twice, for laying out the rows and for summing up the list's height
// in refreshList. A record counts 24 + 6 = 30 pixels there, so both uses have to change together.
constexpr int rowHeight = 24;
constexpr int rowGap = 6;
constexpr qreal focusRadius = 5;

// Custom roles start above Qt::UserRole so that they cannot collide with Qt's own. OlderRole tells
// the delegate which row holds the button instead of a record.
enum Role { ToolRole = Qt::UserRole + 1, StatusRole, StartedRole, OlderRole };

QString inspectorText(const TunnelHistoryRecord &record)
{
    return QStringLiteral("Inputs\n") + record.inputsText() + QStringLiteral("\n\nResult\n") + record.resultText();
}

// Draws a row: the tool name (monospaced), the status, and the start time at
// the trailing end, with a thin divider under it.
class RowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The button row is taller than a record; the same 30 is used again in refreshList's
        // height sum.
        if (index.data(OlderRole).toBool())
            return {option.rect.width(), 30};
        return {option.rect.width(), rowHeight};
    }

    // Places the start time first, then gives the tool name what is left, and the status what
    // remains after that. In a row 400 wide with a time 100 wide, the time starts at 295 and the
    // texts end at 283. The tool name may take 279; if it needs 80, the status starts at 92 and
    // has 191 left.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The button set as this row's index widget is what shows here. The return comes before
        // save, so no restore is owed.
        if (index.data(OlderRole).toBool())
            return;
        painter->save();
        // The last pixel row is kept free of text for the divider.
        const QRect rect = option.rect.adjusted(4, 0, -4, -1);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, AppTheme::hover());
        const QFont mono = AppFont::monospaced(12);
        const QFont small = AppFont::style(TextStyle::Caption);
        const QString started = index.data(StartedRole).toString();
        QFontMetrics smallMetrics(small);
        const int startedWidth = smallMetrics.horizontalAdvance(started);
        const QRect startedRect(rect.right() - startedWidth, rect.top(), startedWidth, rect.height());
        painter->setFont(small);
        painter->setPen(AppTheme::secondaryText());
        painter->drawText(startedRect, Qt::AlignVCenter | Qt::AlignRight, started);

        int x = rect.left();
        const int room = startedRect.left() - 12;
        painter->setFont(mono);
        painter->setPen(AppTheme::text());
        // A wide start time can leave no room at all, so the width is held at 0 or more. The
        // status position is measured from the elided text, not from the full name, or a cut name
        // would leave a hole or push the status out.
        const QString tool = QFontMetrics(mono).elidedText(index.data(ToolRole).toString(), Qt::ElideRight,
                                                           std::max(0, room - x));
        painter->drawText(QRect(x, rect.top(), std::max(0, room - x), rect.height()), Qt::AlignVCenter, tool);
        x += QFontMetrics(mono).horizontalAdvance(tool) + 8;
        painter->setFont(small);
        painter->setPen(AppTheme::text());
        const QString status = smallMetrics.elidedText(index.data(StatusRole).toString(), Qt::ElideRight,
                                                       std::max(0, room - x));
        painter->drawText(QRect(x, rect.top(), std::max(0, room - x), rect.height()), Qt::AlignVCenter, status);

        painter->setPen(AppTheme::border());
        painter->drawLine(option.rect.left(), option.rect.bottom(), option.rect.right(), option.rect.bottom());
        // The row the keyboard is on.
        if ((option.state & QStyle::State_HasFocus) && option.widget && hasKeyboardFocus(option.widget)) {
            // Set only for the ring, after the straight divider is drawn; restore takes it back
            // before the next row.
            painter->setRenderHint(QPainter::Antialiasing);
            paintFocusRing(*painter, QRectF(option.rect).adjusted(1, 0, -1, -1), focusRadius);
        }
        painter->restore();
    }
};

} // namespace

// The list's rows, built lazily by the view: one per record, and the
// "Load older tunnel actions" row after them while older records exist.
class TunnelHistoryListModel final : public QAbstractListModel
{
public:
    explicit TunnelHistoryListModel(TunnelHistoryModel *history, QObject *parent)
        : QAbstractListModel(parent), m_history(history)
    {
    }

    // Takes records and cursor together, so the row count and the row contents agree until the
    // next reset, whatever the history does in between. A model reset also makes the view drop its
    // index widgets, which is why refreshList builds the older button again afterwards.
    void reset()
    {
        beginResetModel();
        m_entries = m_history->entries();
        m_older = m_history->before().has_value();
        endResetModel();
    }

    // With 50 records and a cursor, rows 0 to 49 are records and row 50 is the button. Without a
    // cursor no row qualifies.
    bool isOlderRow(int row) const { return m_older && row == m_entries.size(); }
    // The row must be below recordCount; the older row has no entry, and QList::at does not accept
    // an index out of range.
    const JSONValue &entry(int row) const { return m_entries.at(row); }
    int recordCount() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A valid parent has no children, as the list is flat. 50 records with a cursor give 51
        // rows.
        return parent.isValid() ? 0 : int(m_entries.size()) + (m_older ? 1 : 0);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        // Answered before the entry lookup, since this row lies one past the last record. It has
        // no text of its own; the button carries the label.
        if (isOlderRow(index.row()))
            return role == OlderRole ? QVariant(true) : QVariant();
        const JSONValue &entry = m_entries.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            // Empty parts are left out, so a record without a status reads "search, 10:00" and not
            // "search, , 10:00".
            QStringList parts{BoundedText::title(TunnelHistoryRecord::rowToolName(entry))};
            for (const QString &part : {TunnelHistoryRecord::rowStatus(entry), TunnelHistoryRecord::rowStartedAt(entry)})
                if (!part.isEmpty())
                    parts.append(BoundedText::title(part));
            return parts.join(QStringLiteral(", "));
        }
        // A row is one line: what the backend recorded is cut before it is elided.
        case ToolRole:
            return BoundedText::title(TunnelHistoryRecord::rowToolName(entry));
        case StatusRole:
            return BoundedText::title(TunnelHistoryRecord::rowStatus(entry));
        case StartedRole:
            return TunnelHistoryRecord::rowStartedAt(entry);
        case OlderRole:
            return false;
        default:
            return {};
        }
    }

private:
    TunnelHistoryModel *m_history;
    // Snapshot taken by reset. QList shares its data until one side changes, so the copy costs
    // little.
    QList<JSONValue> m_entries;
    bool m_older = false;
};

// Builds the dialog with empty texts; setRecord has to fill it before it is shown.
TunnelHistoryInspector::TunnelHistoryInspector(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Tunnel action"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    m_title = plainLabel(QString(), AppFont::style(TextStyle::Title2, QFont::DemiBold), AppTheme::text(), this);
    titleRow->addWidget(m_title, 1);
    m_close = new AppButton(QStringLiteral("Close"), AppButton::Kind::Bordered, this);
    titleRow->addWidget(m_close);
    layout->addLayout(titleRow);

    const QFont small = AppFont::style(TextStyle::Caption);
    m_status = plainLabel(QString(), small, AppTheme::secondaryText(), this);
    m_completed = plainLabel(QString(), small, AppTheme::secondaryText(), this);
    m_duration = plainLabel(QString(), small, AppTheme::secondaryText(), this);
    for (QLabel *label : {m_status, m_completed, m_duration}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    layout->addSpacing(6);
    m_text = new PlainTextOutputView(this);
    m_text->setAccessibleName(QStringLiteral("Call details"));
    // The stretch gives all extra height to the call details when the dialog is enlarged.
    layout->addWidget(m_text, 1);

    // The button takes the same way out as Escape and the window's close button: reject emits
    // finished, and the view clears the selection on that signal.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// May be called again while the dialog is open, so it overwrites every field. The completion line
// has to be cleared and hidden for a call that has none, or the previous record's line would
// remain.
void TunnelHistoryInspector::setRecord(const TunnelHistoryRecord &record)
{
    m_title->setText(BoundedText::title(record.title()));
    m_status->setText(BoundedText::title(record.statusLine()));
    const std::optional<QString> completed = record.completedLine();
    m_completed->setText(BoundedText::title(completed.value_or(QString())));
    m_completed->setVisible(completed.has_value());
    m_duration->setText(BoundedText::title(record.durationLine()));
    m_text->setPlainText(inspectorText(record));
}

// The connections are made before followClient, so a client delivered during that call already
// reaches the widgets. The closing refreshList sets the first texts and visibility even if no
// signal has arrived by then.
TunnelHistoryView::TunnelHistoryView(BackendManager *backend, QWidget *parent)
    : QWidget(parent), m_model(new TunnelHistoryModel(this))
{
    m_rows = new TunnelHistoryListModel(m_model, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 12, 22, 12);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *title = new HeadingLabel(QStringLiteral("Tunnel History"), this);
    title->setFont(AppFont::style(TextStyle::Headline));
    header->addWidget(title);
    m_count = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    header->addWidget(m_count);
    header->addStretch(1);
    m_refresh = new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, this);
    m_refresh->setControlSize(AppButton::ControlSize::Small);
    header->addWidget(m_refresh);
    layout->addLayout(header);

    m_error = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), this);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    layout->addWidget(m_error);

    m_empty = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    layout->addWidget(m_empty);

    // With its current row scrolled away, the list marks its own edge.
    m_list = new AwayFocusMarked<QListView>(focusRadius, this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new RowDelegate(m_list));
    // QListView puts its spacing around the items, so half the gap is set here, while the height
    // sum counts a whole gap per row.
    m_list->setSpacing(rowGap / 2);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are opened, not selected. A current row still exists without selection, and the arrow
    // keys, Return and the focus ring depend on it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, the viewport would get mouse moves only with a button held, and the hover
    // fill would not follow the pointer.
    m_list->setMouseTracking(true);
    m_list->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setAccessibleName(QStringLiteral("Tunnel actions"));
    layout->addWidget(m_list);

    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    connect(m_refresh, &QPushButton::clicked, m_model, [model = m_model] { model->load(false); });
    auto open = [this](const QModelIndex &index) {
        // The older row is excluded because it has no record behind it; its button loads the next
        // page by itself.
        if (!index.isValid() || m_rows->isOlderRow(index.row()) || index.row() >= m_rows->recordCount())
            return;
        m_model->inspect(m_rows->entry(index.row()));
    };
    connect(m_list, &QListView::clicked, this, open);
    // Return and Enter open the current row as a click does; a double click
    // (which activates too) has already opened it with its first click.
    connect(m_list, &QListView::activated, this, [open](const QModelIndex &index) {
        // A mouse button still held means that the activation came from a click, which the clicked
        // signal handles. Without this test a double click would request the record again.
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            open(index);
    });
    // New entries rebuild the rows; a change of busy or client only updates texts, visibility and
    // enabled states, so the scroll position survives it.
    connect(m_model, &TunnelHistoryModel::entriesChanged, this, &TunnelHistoryView::refreshList);
    connect(m_model, &TunnelHistoryModel::busyChanged, this, &TunnelHistoryView::refreshControls);
    connect(m_model, &TunnelHistoryModel::clientChanged, this, &TunnelHistoryView::refreshControls);
    connect(m_model, &TunnelHistoryModel::errorChanged, this, [this] {
        m_error->setText(BoundedText::banner(m_model->error()));
        m_error->setVisible(!m_model->error().isEmpty());
    });
    connect(m_model, &TunnelHistoryModel::selectedChanged, this, &TunnelHistoryView::refreshInspector);

    followClient(backend, m_model);
    refreshList();
}

// The sheet belongs to the window; it goes with the panel.
TunnelHistoryView::~TunnelHistoryView()
{
    delete m_inspector;
}

AppButton *TunnelHistoryView::olderButton() const
{
    return m_older;
}

// Later shows do nothing here, because activate returns early once the model is active. Only the
// Refresh button or a new token loads the newest page again.
void TunnelHistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->activate();
}

// Rebuilds everything that depends on the records. The rows are reset first, as the button has to
// be attached to the last row of the new snapshot.
void TunnelHistoryView::refreshList()
{
    m_rows->reset();
    m_count->setText(m_model->countText());
    if (m_model->before()) {
        m_older = new AppButton(QStringLiteral("Load older tunnel actions"), AppButton::Kind::Bordered, m_list);
        m_older->setControlSize(AppButton::ControlSize::Small);
        connect(m_older, &QPushButton::clicked, m_model, [model = m_model] { model->load(true); });
        // An index widget is stretched over its whole row. The holder takes that stretch, and the
        // button inside keeps its own width at the leading edge.
        auto *holder = new QWidget(m_list);
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(4, 2, 4, 2);
        holderLayout->addWidget(m_older);
        holderLayout->addStretch(1);
        // The older row is always last: with 50 records this is row 50 of 51.
        m_list->setIndexWidget(m_rows->index(m_rows->rowCount() - 1), holder);
        // In reading order: right after the rows it ends, whatever the window
        // built after the panel before this page arrived.
        QWidget::setTabOrder(m_list, m_older);
        // Tab reaches the button wherever the list is scrolled: bring its row into view.
        connect(qApp, &QApplication::focusChanged, m_older, [this, older = m_older](QWidget *, QWidget *now) {
            // Compares with the captured button, not the member, which a later refresh replaces.
            // The button is also the connection's context, so the connection ends with it and
            // refreshes do not pile up handlers.
            if (now == older)
                m_list->scrollTo(m_rows->index(m_rows->rowCount() - 1));
        });
    } else {
        m_older = nullptr;
    }
    // As tall as the rows need, at most the panel's cap; the rest scrolls.
    int height = 0;
    // Stops adding once the cap is reached, so a long history is not walked to its end. Three
    // records and the button row give 3 * 30 + 36 = 126; an overshoot in the last step is cut by
    // the minimum below.
    for (int row = 0; row < m_rows->rowCount() && height < maximumListHeight; ++row)
        height += (m_rows->isOlderRow(row) ? 30 : rowHeight) + rowGap;
    m_list->setFixedHeight(std::min(height, int(maximumListHeight)));
    refreshControls();
}

// The empty text is read again on each call because it depends on busy: it says loading during a
// request and that nothing is recorded afterwards.
void TunnelHistoryView::refreshControls()
{
    const bool empty = m_model->entries().isEmpty();
    m_empty->setText(m_model->emptyText());
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    m_refresh->setEnabled(!m_model->busy() && m_model->client().has_value());
    if (m_older)
        m_older->setEnabled(!m_model->busy());
}

// Brings the dialog in line with the model's selection. A new record refills an open dialog
// instead of stacking a second one, and an empty selection removes it.
void TunnelHistoryView::refreshInspector()
{
    const std::optional<TunnelHistoryRecord> &record = m_model->selected();
    if (!record) {
        if (m_inspector) {
            m_inspector->hide();
            // This can run inside the dialog's own finished signal, so deleting it directly would
            // destroy an object still in use. The pointer is cleared at once, so a selection made
            // before the deferred deletion builds a new dialog.
            m_inspector->deleteLater();
            m_inspector = nullptr;
        }
        return;
    }
    if (!m_inspector) {
        // The window is asked for at this moment, as the panel may not have been placed in it when
        // it was constructed.
        m_inspector = new TunnelHistoryInspector(window());
        m_inspector->setWindowModality(Qt::WindowModal);
        m_inspector->resize(TunnelHistoryInspector::minimumWidth + 70, TunnelHistoryInspector::minimumHeight + 90);
        // Closing the sheet, by its button or by the window, clears the selection.
        connect(m_inspector, &QDialog::finished, m_model, [model = m_model] { model->closeInspector(); });
    }
    m_inspector->setRecord(*record);
    // show returns at once, unlike exec, so no nested event loop runs inside the model's signal.
    m_inspector->show();
}
