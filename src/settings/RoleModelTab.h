#pragma once

#include "settings/RoleTabRows.h"
#include "settings/RoleTabRules.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

class AppSettings;
class ProviderCardGrid;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class SettingsPage;
class StatusPill;
class SurfaceCard;
class SymbolView;

// What the Flow, Context and Trimmer Model sections share: a settings page
// with the provider card grid under the role's status pill and a connection
// card (model, base URL, key, wire protocol), between the role's own cards.
// Every control writes its setting as the user edits it; the page owns no
// state and follows every change of the settings.
class RoleModelTab : public QWidget
{
    Q_OBJECT

public:
    SettingsPage *page() const { return m_page; }
    ProviderCardGrid *providerGrid() const { return m_grid; }
    StatusPill *statusPill() const { return m_statusPill; }
    SymbolView *connectionSymbol() const { return m_connectionSymbol; }
    StatusPill *connectionPill() const { return m_connectionPill; } // none on the Trimmer tab
    QLabel *modelTitle() const { return m_modelTitle; }
    QLineEdit *modelField() const { return m_model; }
    QWidget *baseURLRow() const { return m_baseURLRow; }
    QLineEdit *baseURLField() const { return m_baseURL; }
    QLabel *apiKeyTitle() const { return m_apiKeyTitle; }
    QLineEdit *apiKeyField() const { return m_apiKey; }
    SymbolView *apiKeyMark() const { return m_apiKeyMark; }
    QWidget *wireProtocolRow() const { return m_wireProtocolRow; }
    QComboBox *wireProtocolPicker() const { return m_wireProtocol; }
    // The number fields by label ("Timeout", "Max Tokens", ...).
    QLineEdit *numberField(const QString &label) const;
    QSlider *temperatureSlider() const { return m_temperature; }
    QLabel *temperatureValue() const { return m_temperatureValue; }
    QCheckBox *thinkingToggle() const { return m_thinking; }

protected:
    using Text = QString (AppSettings::*)() const;
    using SetText = void (AppSettings::*)(const QString &);
    using Changed = void (AppSettings::*)();

    // The settings of one role and how its tab reads them.
    struct Role
    {
        Text provider;
        Changed providerChanged;
        Text model;
        SetText setModel;
        Changed modelChanged;
        Text api;
        SetText setAPI;
        Changed apiChanged;
        Text baseURL;
        SetText setBaseURL;
        Changed baseURLChanged;
        Text apiKey;
        SetText setAPIKey;
        Changed apiKeyChanged;
        // Applies a card to the role.
        void (*choose)(AppSettings &settings, const QString &id);
        RoleTabRules::RoleConnectionLook (*look)(const AppSettings &settings);
    };

    RoleModelTab(AppSettings *settings, const Role &role, QWidget *parent);

    // The provider section: title over explanation, the status pill, the grid.
    QWidget *buildProviderSection(const QString &title, const QString &explanation);
    // The connection card down to the wire protocol picker; the tab adds its
    // own rows after it.
    struct ConnectionRows
    {
        QString title;
        bool withPill = true; // else a plain heading
        QString modelTitle = QStringLiteral("Model ID");
        RoleTabRows::KeyMark keyMark = RoleTabRows::KeyMark::withHelp;
    };
    SurfaceCard *buildConnection(const ConnectionRows &rows);
    // A number field column, kept for numberField().
    QWidget *numberColumn(const QString &label, const QString &unit, const QString &help, QWidget *parent,
                          QLineEdit **field, RoleTabRows::HelpSize helpSize = RoleTabRows::HelpSize::caption);
    // Called once the page is built: shows the settings and follows them.
    void finish();

    QPointer<AppSettings> m_settings;
    QSlider *m_temperature = nullptr;
    QLabel *m_temperatureValue = nullptr;
    QCheckBox *m_thinking = nullptr;

private:
    void refresh();

    Role m_role;
    SettingsPage *m_page = nullptr;
    ProviderCardGrid *m_grid = nullptr;
    StatusPill *m_statusPill = nullptr;
    SymbolView *m_connectionSymbol = nullptr;
    StatusPill *m_connectionPill = nullptr;
    QLabel *m_modelTitle = nullptr;
    QLineEdit *m_model = nullptr;
    QWidget *m_baseURLRow = nullptr;
    QLineEdit *m_baseURL = nullptr;
    QLabel *m_apiKeyTitle = nullptr;
    QLineEdit *m_apiKey = nullptr;
    SymbolView *m_apiKeyMark = nullptr;
    QWidget *m_wireProtocolRow = nullptr;
    QComboBox *m_wireProtocol = nullptr;
    QList<QPair<QString, QLineEdit *>> m_numbers;
};
