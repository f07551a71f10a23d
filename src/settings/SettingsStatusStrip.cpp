/*
 * Shows the backend status and the action buttons, arranged by the width at hand.
 * SettingsStatusStrip creates two container widgets, and a layout class of its own places them
 * side by side or stacked. That layout's height calculation and its placement use the same fit
 * test, so the height it asks for belongs to the arrangement it makes. The pill, note and buttons
 * start without text, and the strip's owner fills them in through the accessors.
 */
#include "settings/SettingsStatusStrip.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidgetItem>

#include <algorithm>

// Two items, status and actions: one row when the status's one-line width,
// the gap and the buttons fit, else stacked with the buttons trailing.
class StripLayout : public QLayout
{
public:
    static constexpr int gap = 16;
    static constexpr int stackSpacing = 8;

    StripLayout(QWidget *parent, QWidget *status, QLabel *note, QWidget *actions)
        : QLayout(parent), m_note(note)
    {
        addChildWidget(status);
        addChildWidget(actions);
        // The items are made by hand, since addItem discards what it is given. Their order is
        // fixed: the other methods read the status at 0 and the actions at 1.
        m_items = {new QWidgetItemV2(status), new QWidgetItemV2(actions)};
    }
    // Only the items belong to the layout; the widgets belong to their parent widget.
    ~StripLayout() override { qDeleteAll(m_items); }

    // The layout takes ownership here but has no place for a third item, so it deletes it.
    void addItem(QLayoutItem *item) override { delete item; }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override
    {
        // Null past the end is how Qt's own loops over a layout know when to stop.
        return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
    }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }

    // An item counts as empty once its widget is explicitly hidden, so hiding the actions
    // container also frees the gap beside it.
    bool actionsShown() const { return m_items.size() > 1 && !m_items.at(1)->isEmpty(); }
    // The status on one line: the wider of the pill and the note's text.
    int statusWidth() const
    {
        const QMargins margins = contentsMargins();
        // The note wraps, so its minimum width says nothing about its length on one line; the text
        // is measured in the label's font instead.
        const int note = QFontMetrics(m_note->font()).horizontalAdvance(m_note->text()) + 2;
        return std::max(m_items.at(0)->minimumSize().width(), note) + margins.left() + margins.right();
    }
    int actionsWidth() const { return actionsShown() ? m_items.at(1)->sizeHint().width() : 0; }
    // With a status of 300 and buttons of 200, the row needs 300 + 16 + 200 = 516 pixels; at 515
    // the strip stacks.
    bool fitsRow(int width) const { return !actionsShown() || statusWidth() + gap + actionsWidth() <= width; }

    int heightForWidth(int width) const override
    {
        QLayoutItem *status = m_items.at(0);
        const int statusHeight = status->hasHeightForWidth() ? status->heightForWidth(width) : status->sizeHint().height();
        if (!actionsShown())
            return statusHeight;
        const int actionsHeight = m_items.at(1)->sizeHint().height();
        if (fitsRow(width))
            return std::max(status->sizeHint().height(), actionsHeight);
        // A status 40 high over buttons 28 high takes 40 + 8 + 28 = 76 pixels, where one row would
        // take 40.
        return statusHeight + stackSpacing + actionsHeight;
    }
    QSize sizeHint() const override
    {
        // Exactly the width at which fitsRow holds, so the preferred size is the one-row form.
        const int width = statusWidth() + (actionsShown() ? gap + actionsWidth() : 0);
        return {width, heightForWidth(width)};
    }
    QSize minimumSize() const override
    {
        // Only the wider of the two parts counts, not their sum, so the strip may shrink below the
        // row width and stack.
        const int width = std::max(m_items.at(0)->minimumSize().width(), actionsWidth());
        return {width, heightForWidth(width)};
    }

    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        QLayoutItem *status = m_items.at(0);
        QLayoutItem *actions = m_items.at(1);
        if (!actionsShown()) {
            status->setGeometry(rect);
            return;
        }
        const QSize hint = actions->sizeHint();
        if (fitsRow(rect.width())) {
            const int statusH = status->sizeHint().height();
            // The status is centred vertically and takes the width the buttons and gap leave over.
            status->setGeometry(QRect(rect.left(), rect.top() + (rect.height() - statusH) / 2,
                                      rect.width() - gap - hint.width(), statusH));
            // QRect::right() is left + width - 1, hence the + 1: in a rect from 0 with width 600,
            // buttons 200 wide start at 400 and end flush.
            actions->setGeometry(QRect(rect.right() + 1 - hint.width(), rect.top() + (rect.height() - hint.height()) / 2,
                                       hint.width(), hint.height()));
            return;
        }
        // Stacked, the status has the full width, so its height is asked for that width, at which
        // the note may wrap.
        const int statusH = status->hasHeightForWidth() ? status->heightForWidth(rect.width()) : status->sizeHint().height();
        status->setGeometry(QRect(rect.left(), rect.top(), rect.width(), statusH));
        actions->setGeometry(QRect(rect.right() + 1 - hint.width(), rect.top() + statusH + stackSpacing, hint.width(),
                                   hint.height()));
    }

private:
    QLabel *m_note;
    QList<QLayoutItem *> m_items;
};

SettingsStatusStrip::SettingsStatusStrip(QWidget *parent) : QWidget(parent)
{
    m_status = new QWidget(this);
    auto *column = new QVBoxLayout(m_status);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_pill = new StatusPill(QString(), AppTheme::systemOrange(), QStringLiteral("circle.fill"), m_status);
    column->addWidget(m_pill, 0, Qt::AlignLeft);
    m_note = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), m_status);
    m_note->setWordWrap(true);
    column->addWidget(m_note);

    // Both buttons share one container so that they can be hidden together, which StripLayout
    // reads as having no actions.
    m_actions = new QWidget(this);
    auto *row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_test = new AppButton(QString(), AppButton::Kind::Bordered, m_actions);
    m_apply = new AppButton(QString(), AppButton::Kind::Prominent, m_actions);
    row->addWidget(m_test);
    row->addWidget(m_apply);

    m_layout = new StripLayout(this, m_status, m_note, m_actions);
    m_layout->setContentsMargins(0, 0, 0, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool SettingsStatusStrip::isOneRow() const
{
    return m_layout->fitsRow(width());
}
