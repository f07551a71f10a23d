/*
 * Draws the card of built-in or external tools from the registry's current rows and sends clicks
 * on its switches back to the registry. refresh() throws the whole content away and builds it
 * anew, so no widget has to be updated in place; a new state becomes visible at the next
 * refresh(). Clicks pass through send(), which starts an update and does not wait for it. Labels
 * and switches carry object names made of a prefix and a category or tool id, and the lookup
 * methods find them by those names within the current content.
 */
#include "settings/ToolRegistryCard.h"

#include "client/BoundedText.h"
#include "settings/BareLayouts.h"
#include "settings/MCPLiveApply.h"
#include "settings/RoleTabRows.h"
#include "settings/ToolRegistry.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/RowCap.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using TextStyle = AppFont::TextStyle;
namespace Rules = ToolRegistryRules;

namespace {

// The prefixes keep apart a category and a tool of the same name, and the two labels of one
// category. A category's title and its switch share a prefix, because lookups tell them apart by
// widget type.
const QString categoryPrefix = u"category:"_s;
const QString countPrefix = u"count:"_s;
const QString toolPrefix = u"tool:"_s;

// Backend texts are shown as they are, never as markup, and may be selected.
QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The colours are settled here from `active`; a badge in another state is a new badge, which each
// rebuild of the card makes.
CapabilityBadge::CapabilityBadge(const QString &title, const QString &symbol, bool active, QWidget *parent)
    : QWidget(parent), m_active(active)
{
    const QColor tint = active ? AppTheme::accent() : AppTheme::secondaryText();
    QHBoxLayout *layout = bareRow(this, 5);
    layout->setContentsMargins(9, 5, 9, 5);
    // The font is needed twice: its height also sizes the symbol, so the symbol matches the text
    // beside it.
    const QFont font = AppFont::style(TextStyle::Caption, QFont::DemiBold);
    layout->addWidget(new SymbolView(symbol, tint, QFontMetrics(font).height(), this));
    layout->addWidget(plainLabel(title, font, tint, this));
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapabilityBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    QPainterPath capsule;
    // A radius of half the height turns both ends into half circles: 12 for a badge 24 high.
    capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    painter.fillPath(capsule, AppTheme::withOpacity(AppTheme::text(), m_active ? 0.08 : 0.04));
}

// The surface and its holder stay for the card's lifetime; only the content inside the holder is
// exchanged. refresh() comes last because it needs m_layout. `live` may be null, which gives an
// empty card.
ToolRegistryCard::ToolRegistryCard(Kind kind, MCPLiveApply *live, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_live(live)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SurfaceCard(this);
    outer->addWidget(card);
    auto *holder = new QWidget(card);
    m_layout = bareColumn(holder, 0);
    card->setContentWidget(holder);
    refresh();
}

void ToolRegistryCard::refresh()
{
    // The old content may be running the handler of one of its own switches:
    // it goes once control is back in the event loop.
    if (m_content) {
        // Hidden and taken out of the layout at once, so the old content is not seen beside the
        // new one until it is deleted.
        m_content->hide();
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = buildContent();
    // The content is built without a parent; adding it to the layout makes the holder its parent
    // and owner.
    m_layout->addWidget(m_content);
}

// The task is not awaited: the coroutine runs on by itself and its result arrives through the
// registry. A missing client, an empty map or an update already running is not tested here, since
// applyToolSettings() drops those calls.
void ToolRegistryCard::send(const QMap<QString, bool> &states)
{
    if (m_live)
        m_live->registry()->applyToolSettings(m_live->client(), states);
}

QWidget *ToolRegistryCard::buildContent()
{
    // Cleared first because not every build makes each of these: the external card has no badge,
    // and a card with rows has no empty text. A pointer left over would refer to content that is
    // about to be deleted.
    m_pill = nullptr;
    m_enableAll = m_disableAll = nullptr;
    m_progress = nullptr;
    m_badge = nullptr;
    m_emptyText = nullptr;

    auto *content = new QWidget;
    QVBoxLayout *layout = bareColumn(content, 12);
    if (!m_live)
        return content;
    ToolRegistry *registry = m_live->registry();
    const bool hasClient = m_live->client().has_value();
    const QList<ToolSettingRow> &all = registry->toolSettings();

    if (m_kind == Kind::builtIn) {
        const QList<ToolSettingRow> rows = Rules::builtIn(all);
        // header() creates m_pill, so it has to run before the pill is filled in below.
        layout->addWidget(header(content, builtInTitle, builtInSubtitle));
        // Gets the unfiltered rows, as builtInPill() picks out the built-in ones itself.
        const Rules::Look pill = Rules::builtInPill(all, registry->toolSettingsLoaded(),
                                                    registry->toolSettingsLoadError(), hasClient);
        m_pill->setTitle(pill.text);
        m_pill->setTint(pill.highlighted ? AppTheme::accent() : AppTheme::secondaryText());
        m_pill->setIcon(u"wrench.and.screwdriver"_s);

        auto *badges = new QWidget(content);
        QHBoxLayout *badgeRow = bareRow(badges, 8);
        // One enabled tool is enough to light the badge, even if that tool is blocked.
        m_badge = new CapabilityBadge(u"Tools"_s, u"checkmark.circle.fill"_s, Rules::enabledCount(rows) > 0, badges);
        badgeRow->addWidget(m_badge);
        badgeRow->addStretch(1);
        layout->addWidget(badges);
        layout->addWidget(bulkActions(content, rows));

        auto *groups = new QWidget(content);
        QVBoxLayout *groupColumn = bareColumn(groups, 7);
        if (rows.isEmpty()) {
            const Rules::Look empty = Rules::builtInEmptyText(registry->toolSettingsLoaded(),
                                                              registry->toolSettingsLoadError(), hasClient);
            m_emptyText = selectable(RoleTabRows::caption(empty.text, groups));
            if (empty.highlighted) {
                QPalette palette = m_emptyText->palette();
                palette.setColor(QPalette::WindowText, AppTheme::systemOrange());
                m_emptyText->setPalette(palette);
            }
            groupColumn->addWidget(m_emptyText);
        }
        const bool updating = registry->toolSettingsUpdating();
        // Runs on across the groups, so the limit bounds the tool rows of the whole card and not
        // those of each category.
        qsizetype built = 0;
        for (const Rules::ToolGroup &group : Rules::groups(rows)) {
            // Tested before the section is made, so no category title appears without a row under
            // it.
            if (built >= RowCap::rowLimit)
                break;
            auto *section = new QWidget(groups);
            QVBoxLayout *sectionColumn = bareColumn(section, 6);
            sectionColumn->setContentsMargins(0, 8, 0, 0);
            auto *titleRow = new QWidget(section);
            QHBoxLayout *titleLayout = bareRow(titleRow, 8);
            QLabel *title = plainLabel(BoundedText::title(group.category), AppFont::style(TextStyle::Subheadline, QFont::DemiBold),
                                       AppTheme::text(), titleRow);
            // The name holds the full category while the label shows it cut to its bound, so
            // lookups work for long categories too.
            title->setObjectName(categoryPrefix + group.category);
            titleLayout->addWidget(title);
            // Blocked rows are left out here but counted in the pill. A category with two enabled
            // rows and a blocked one reads "2/2 enabled", while the pill counts three tools.
            QLabel *count = plainLabel(Rules::countText(group.availableEnabled, group.available),
                                       AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), titleRow);
            count->setObjectName(countPrefix + group.category);
            titleLayout->addWidget(count);
            titleLayout->addStretch(1);
            auto *toggle = new ToggleSwitch(QString(), titleRow);
            toggle->setObjectName(categoryPrefix + group.category);
            toggle->setAccessibleName(u"Enable all "_s + group.category + u" tools"_s);
            toggle->setChecked(group.switchOn());
            toggle->setEnabled(Rules::categorySwitchEnabled(group, hasClient, updating));
            // Copied for the handler, because `group` is gone after the loop. The copy holds the
            // whole category, so the switch also acts on rows that the limit keeps off the card.
            const QList<ToolSettingRow> groupRows = group.rows;
            const bool shown = group.switchOn();
            // clicked comes from the user and not from setChecked(), so setting the switch back
            // does not call this handler again. The wanted state is kept in `on`, which the reset
            // does not change.
            connect(toggle, &QAbstractButton::clicked, this, [this, toggle, groupRows, shown](bool on) {
                toggle->setChecked(shown); // the backend's state until its reply
                send(ToolSettingRow::bulkUpdates(groupRows, on));
            });
            titleLayout->addWidget(toggle);
            sectionColumn->addWidget(titleRow);
            for (const ToolSettingRow &tool : group.rows) {
                // With a limit of 5 and categories of 3 and 4 tools, the first shows 3 and the
                // second 2. The count then stands at 6, one past the limit, and the next category
                // stops at the test above.
                if (built++ >= RowCap::rowLimit)
                    break;
                sectionColumn->addWidget(toolRow(section, tool));
            }
            groupColumn->addWidget(section);
        }
        layout->addWidget(groups);
        QLabel *capNote = RowCap::makeNoteLabel(content);
        RowCap::updateNoteLabel(capNote, rows.size());
        layout->addWidget(capNote);
        return content;
    }

    const QList<ToolSettingRow> rows = Rules::external(all);
    layout->addWidget(header(content, externalTitle, m_live->serverDetail()));
    if (!rows.isEmpty()) {
        // Any row at all makes the pill green, even if none is enabled; the count includes blocked
        // rows. Without rows the pill shows the server state instead.
        m_pill->setTitle(Rules::countText(Rules::enabledCount(rows), int(rows.size())));
        m_pill->setTint(AppTheme::systemGreen());
        m_pill->setIcon(u"network"_s);
    } else {
        m_pill->setTitle(m_live->serverState());
        m_pill->setTint(AppTheme::secondaryText());
        m_pill->setIcon(u"network.slash"_s);
    }
    // The buttons get the complete list, so they also change tools beyond the rows shown below.
    layout->addWidget(bulkActions(content, rows));
    if (!rows.isEmpty()) {
        auto *list = new QWidget(content);
        QVBoxLayout *listColumn = bareColumn(list, 8);
        // Cut before the loop, so widgets are made only for the rows that are shown.
        for (const ToolSettingRow &tool : rows.mid(0, RowCap::shownCount(rows.size())))
            listColumn->addWidget(toolRow(list, tool));
        layout->addWidget(list);
        QLabel *capNote = RowCap::makeNoteLabel(content);
        RowCap::updateNoteLabel(capNote, rows.size());
        layout->addWidget(capNote);
    } else {
        // Hands over the same state text that the pill shows, which externalEmpty() compares with
        // the title of a failed connection.
        const Rules::ExternalEmpty empty = Rules::externalEmpty(m_live->serverState(), m_live->enabledMCPServerCount());
        auto *note = new QWidget(content);
        QHBoxLayout *noteRow = bareRow(note, 8);
        const QFont font = AppFont::style(TextStyle::Caption);
        auto *symbol = new SymbolView(empty.symbol, AppTheme::secondaryText(), QFontMetrics(font).height(), note);
        symbol->setObjectName(u"emptySymbol"_s);
        noteRow->addWidget(symbol, 0, Qt::AlignTop);
        m_emptyText = RoleTabRows::caption(empty.text, note);
        noteRow->addWidget(m_emptyText, 1);
        layout->addWidget(note);
    }
    return content;
}

// Leaves an empty pill in m_pill for buildContent() to fill, so it is called once for each
// content.
QWidget *ToolRegistryCard::header(QWidget *parent, const QString &title, const QString &subtitle)
{
    auto *header = new QWidget(parent);
    QHBoxLayout *layout = bareRow(header, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(title, AppFont::style(TextStyle::Headline), AppTheme::text(), header));
    texts->addWidget(selectable(RoleTabRows::caption(subtitle, header)));
    layout->addLayout(texts, 1);
    m_pill = new StatusPill(QString(), AppTheme::secondaryText(), QString(), header);
    layout->addWidget(m_pill, 0, Qt::AlignTop);
    return header;
}

// The buttons act on `rows` alone, which keeps one card from switching the other card's tools.
// m_live must not be null; buildContent() returns earlier in that case.
QWidget *ToolRegistryCard::bulkActions(QWidget *parent, const QList<ToolSettingRow> &rows)
{
    auto *actions = new QWidget(parent);
    QHBoxLayout *layout = bareRow(actions, 8);
    const bool updating = m_live->registry()->toolSettingsUpdating();
    const bool enabled = Rules::bulkActionsEnabled(rows, m_live->client().has_value(), updating);
    m_enableAll = new AppButton(u"Enable All"_s, AppButton::Kind::Bordered, actions);
    m_disableAll = new AppButton(u"Disable All"_s, AppButton::Kind::Bordered, actions);
    for (AppButton *button : {m_enableAll, m_disableAll}) {
        button->setEnabled(enabled);
        layout->addWidget(button);
    }
    // Captures the rows as they were when the card was built; a rebuild replaces the button along
    // with its list.
    connect(m_enableAll, &QAbstractButton::clicked, this,
            [this, rows] { send(ToolSettingRow::bulkUpdates(rows, true)); });
    connect(m_disableAll, &QAbstractButton::clicked, this,
            [this, rows] { send(ToolSettingRow::bulkUpdates(rows, false)); });
    m_progress = new ActivityIndicator(ActivityIndicator::ControlSize::Small, actions);
    // Set once per build, so the indicator starts or stops showing only when the card is
    // refreshed.
    m_progress->setVisible(updating);
    layout->addWidget(m_progress);
    layout->addStretch(1);
    return actions;
}

// Serves both cards. `tool` is needed only during the call: what the switch's handler uses later
// is copied.
QWidget *ToolRegistryCard::toolRow(QWidget *parent, const ToolSettingRow &tool)
{
    auto *widget = new QWidget(parent);
    QHBoxLayout *layout = bareRow(widget, 10);
    layout->setContentsMargins(0, 4, 0, 4);

    auto *state = new SymbolView(tool.enabled ? u"checkmark.circle.fill"_s : u"minus.circle"_s,
                                 tool.enabled ? AppTheme::systemGreen() : AppTheme::secondaryText(), 16, widget);
    // A column of 20 pixels around the 16-pixel symbol keeps the names aligned, whichever symbol a
    // row has.
    state->setFixedWidth(20);
    state->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(state, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    // Names and descriptions come from the backend and its MCP servers: cut to their bounds.
    nameLine->addWidget(plainLabel(BoundedText::title(tool.name), AppFont::style(TextStyle::Subheadline, QFont::DemiBold),
                                   AppTheme::text(), widget));
    if (!tool.server.isEmpty())
        nameLine->addWidget(plainLabel(BoundedText::title(tool.server), AppFont::style(TextStyle::Caption2, QFont::DemiBold),
                                       AppTheme::secondaryText(), widget));
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    texts->addWidget(RoleTabRows::caption(BoundedText::description(tool.description), widget));
    // A reason is shown only on a blocked row; a blocked row without one has just its disabled
    // switch.
    if (tool.blocked && tool.availabilityReason) {
        QLabel *reason = plainLabel(BoundedText::description(*tool.availabilityReason), AppFont::style(TextStyle::Caption2),
                                    AppTheme::systemOrange(), widget);
        reason->setWordWrap(true);
        texts->addWidget(reason);
    }
    layout->addLayout(texts, 1);
    layout->addSpacing(8);

    auto *toggle = new ToggleSwitch(tool.enabled ? u"Enabled"_s : u"Disabled"_s, widget);
    toggle->setObjectName(toolPrefix + tool.id);
    // Named after what it switches: its drawn "Enabled" is the same on every row.
    toggle->setAccessibleName(BoundedText::title(tool.name));
    toggle->setChecked(tool.enabled);
    // A running update locks every row, not only those it changes, as the registry takes one
    // update at a time.
    toggle->setEnabled(!tool.blocked && !m_live->registry()->toolSettingsUpdating());
    const QString id = tool.id;
    const bool shown = tool.enabled;
    connect(toggle, &QAbstractButton::clicked, this, [this, toggle, id, shown](bool on) {
        // With the tool shown as enabled, a click gives `on` as false: the switch returns to on,
        // and false is what gets sent.
        toggle->setChecked(shown); // the backend's state until its reply
        send({{id, on}});
    });
    layout->addWidget(toggle, 0, Qt::AlignTop);
    return widget;
}

// Read from the object names, so the titles are complete even where the label is cut. Only labels
// are searched, since the switch carries the same name and would list each category twice.
// Categories beyond the row limit are missing, and the external card gives an empty list.
QStringList ToolRegistryCard::categories() const
{
    QStringList titles;
    if (!m_content)
        return titles;
    for (QLabel *label : m_content->findChildren<QLabel *>()) {
        if (label->objectName().startsWith(categoryPrefix))
            titles.append(label->objectName().mid(categoryPrefix.size()));
    }
    return titles;
}

// Null before there is content, and for a category that is unknown or beyond the row limit. Asking
// for a ToggleSwitch passes over the title label of the same name.
ToggleSwitch *ToolRegistryCard::categorySwitch(const QString &category) const
{
    return m_content ? m_content->findChild<ToggleSwitch *>(categoryPrefix + category) : nullptr;
}

QLabel *ToolRegistryCard::categoryCount(const QString &category) const
{
    return m_content ? m_content->findChild<QLabel *>(countPrefix + category) : nullptr;
}

// Takes the registry id and not the display name. A tool beyond the row limit has no switch, so
// the result is null even though the registry knows it.
ToggleSwitch *ToolRegistryCard::rowSwitch(const QString &toolID) const
{
    return m_content ? m_content->findChild<ToggleSwitch *>(toolPrefix + toolID) : nullptr;
}

// The prefix test leaves out the category switches, which are of the same type. The ids are those
// of the rows really built, so the list can be shorter than the registry.
QStringList ToolRegistryCard::shownTools() const
{
    QStringList ids;
    if (!m_content)
        return ids;
    for (ToggleSwitch *toggle : m_content->findChildren<ToggleSwitch *>()) {
        if (toggle->objectName().startsWith(toolPrefix))
            ids.append(toggle->objectName().mid(toolPrefix.size()));
    }
    return ids;
}
