/*
 * Builds the parts that the model tabs of several roles have in common and keeps them in step with
 * the settings. The role passed in carries getters, setters, signals and two functions as
 * pointers, so the same code serves each role without knowing which one it is. Edits go through
 * the bindings to the settings, whose change signals lead back to refresh(), which recomputes the
 * look and applies it. A derived tab has to call buildProviderSection() and buildConnection()
 * before finish(), because refresh() uses most of their widgets without a null test.
 */
#include "settings/RoleModelTab.h"

#include "client/AppSettings.h"
#include "settings/ProviderCard.h"
#include "settings/ProviderCardGrid.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPage.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace SettingsBindings;

RoleModelTab::RoleModelTab(AppSettings *settings, const Role &role, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_role(role)
{
    m_page = SettingsPage::filling(this);
}

QWidget *RoleModelTab::buildProviderSection(const QString &title, const QString &explanation)
{
    SurfaceCard *card = RoleTabRows::card(12);
    m_statusPill = new StatusPill(QString(), AppTheme::accent(), QString());
    card->contentLayout()->addWidget(RoleTabRows::providerHeader(title, explanation, m_statusPill, card));
    // The click handler captures the guarded settings pointer and the role's function by value,
    // not this, so a click after the settings are gone does nothing.
    QPointer<AppSettings> settings = m_settings;
    const auto choose = m_role.choose;
    m_grid = RoleTabRows::providerGrid(card, AppSettings::llmProviderPresets(), [settings, choose](const QString &id) {
        if (settings)
            choose(*settings, id);
    });
    card->contentLayout()->addWidget(m_grid);
    return card;
}

SurfaceCard *RoleModelTab::buildConnection(const ConnectionRows &rows)
{
    SurfaceCard *card = RoleTabRows::card(12);
    // Without a pill m_connectionPill stays null, which refresh() tests for; the symbol is created
    // either way.
    if (rows.withPill)
        card->contentLayout()->addWidget(
            RoleTabRows::connectionHeader(rows.title, card, &m_connectionSymbol, &m_connectionPill));
    else
        card->contentLayout()->addWidget(RoleTabRows::headline(rows.title, QString(), card, &m_connectionSymbol));

    card->contentLayout()->addWidget(RoleTabRows::textField(rows.modelTitle, card, &m_model, &m_modelTitle));
    bindText(m_model, m_settings, m_role.model, m_role.setModel, m_role.modelChanged);

    // One base URL for every protocol, hidden (and kept) while it is Gemini.
    m_baseURLRow = RoleTabRows::textField(QStringLiteral("Base URL"), card, &m_baseURL);
    bindText(m_baseURL, m_settings, m_role.baseURL, m_role.setBaseURL, m_role.baseURLChanged);
    card->contentLayout()->addWidget(m_baseURLRow);

    // The key field shows the key of the current protocol family; a switch of
    // protocol shows the other one and writes nothing.
    const RoleTabRows::KeyRow key = RoleTabRows::apiKeyRow(card, rows.keyMark);
    m_apiKeyTitle = key.title;
    m_apiKey = key.field;
    m_apiKeyMark = key.mark;
    bindText(m_apiKey, m_settings, m_role.apiKey, m_role.setAPIKey, m_role.apiKeyChanged);
    card->contentLayout()->addWidget(key.row);

    m_wireProtocolRow = RoleTabRows::picker(QStringLiteral("Wire protocol"), card, &m_wireProtocol);
    // The first item added to an empty QComboBox becomes current and signals a change, so the
    // items go in before the box is bound to the setting.
    for (const RoleTabRules::WireProtocol &protocol : RoleTabRules::wireProtocols())
        m_wireProtocol->addItem(protocol.title, protocol.value);
    bindChoice(m_wireProtocol, m_settings, m_role.api, m_role.setAPI, m_role.apiChanged);
    card->contentLayout()->addWidget(m_wireProtocolRow);
    return card;
}

QWidget *RoleModelTab::numberColumn(const QString &label, const QString &unit, const QString &help, QWidget *parent,
                                    QLineEdit **field, RoleTabRows::HelpSize helpSize)
{
    QWidget *column = RoleTabRows::numberColumn(label, unit, help, parent, field, helpSize);
    // The label doubles as the lookup key, and *field is only set by the call above, so the order
    // matters.
    m_numbers.append({label, *field});
    return column;
}

QLineEdit *RoleModelTab::numberField(const QString &label) const
{
    // The match is exact; with a repeated label the field added first wins, and an unknown label
    // gives null.
    for (const auto &[name, field] : m_numbers) {
        if (name == label)
            return field;
    }
    return nullptr;
}

void RoleModelTab::finish()
{
    // The base URL's signal is not among these, since its text is bound on its own in
    // buildConnection().
    for (Changed signal : {m_role.providerChanged, m_role.modelChanged, m_role.apiChanged, m_role.apiKeyChanged})
        connect(m_settings, signal, this, &RoleModelTab::refresh);
    // The signals report only later changes, so the first display needs this direct call.
    refresh();
}

void RoleModelTab::refresh()
{
    if (!m_settings)
        return;
    const AppSettings &settings = *m_settings;
    const RoleTabRules::RoleConnectionLook look = m_role.look(settings);

    const QString provider = (settings.*m_role.provider)();
    // Selection follows the stored provider id, not the click; an id that no card carries leaves
    // all of them unselected.
    for (ProviderCard *card : m_grid->cards())
        card->setSelected(provider == card->providerID());
    RoleTabRows::applyPill(m_statusPill, look.status);

    m_connectionSymbol->setSymbol(look.connectionSymbol);
    // Both sides are optional: the tab may have been built without the pill, and the look may not
    // supply one.
    if (m_connectionPill && look.connectionPill)
        RoleTabRows::applyPill(m_connectionPill, *look.connectionPill);
    m_model->setPlaceholderText(look.modelPlaceholder);
    m_baseURLRow->setVisible(look.showsBaseURL);
    m_baseURL->setPlaceholderText(look.baseURLPlaceholder);
    m_apiKeyTitle->setText(look.apiKeyTitle);
    // apiKeyRow() creates the title empty and gives the field no accessible name, so both are set
    // here and change together.
    m_apiKey->setAccessibleName(look.apiKeyTitle);
    // The mark tests the key as held, untrimmed.
    if (m_apiKeyMark)
        m_apiKeyMark->setVisible(!(settings.*m_role.apiKey)().isEmpty());
    m_wireProtocolRow->setVisible(look.showsWireProtocolPicker);
}
