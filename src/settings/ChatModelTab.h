#pragma once

#include <QList>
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
class SymbolView;

// The Chat Model section: the provider presets, a summary of the models the
// five roles use, the connection (model, endpoint, key, wire protocol) and the
// generation settings of the chat model. Every control writes its setting as
// the user edits it; the page owns no state of its own and follows every
// change of the settings.
class ChatModelTab : public QWidget
{
    Q_OBJECT

public:
    explicit ChatModelTab(AppSettings *settings, QWidget *parent = nullptr);

    // One row of the "Configured models" card.
    struct SummaryRowView
    {
        SymbolView *symbol = nullptr;
        QLabel *title = nullptr;
        QLabel *value = nullptr;
        SymbolView *status = nullptr;
    };

    SettingsPage *page() const { return m_page; }
    ProviderCardGrid *providerGrid() const { return m_grid; }
    const QList<SummaryRowView> &summaryRows() const { return m_summary; }
    SymbolView *connectionSymbol() const { return m_connectionSymbol; }
    StatusPill *connectionPill() const { return m_connectionPill; }
    QLineEdit *modelField() const { return m_model; }
    QLineEdit *openaiEndpointField() const { return m_openaiEndpoint; }
    QLineEdit *anthropicEndpointField() const { return m_anthropicEndpoint; }
    QLabel *endpointCaption() const { return m_endpointCaption; }
    QLabel *apiKeyTitle() const { return m_apiKeyTitle; }
    QLineEdit *apiKeyField() const { return m_apiKey; }
    SymbolView *apiKeyMark() const { return m_apiKeyMark; }
    QWidget *wireProtocolRow() const { return m_wireProtocolRow; }
    QComboBox *wireProtocolPicker() const { return m_wireProtocol; }
    // The generation card's number fields by label ("Timeout", "Max Tokens", ...).
    QLineEdit *numberField(const QString &label) const;
    QSlider *temperatureSlider() const { return m_temperature; }
    QLabel *temperatureValue() const { return m_temperatureValue; }
    QCheckBox *thinkingToggle() const { return m_thinking; }

    static inline const QString exportNote = QStringLiteral(
        "Changes are exported to the existing RAG_LLM_* and RAG_AGENT_* backend settings and apply after restart.");

private:
    QWidget *buildProviderSection();
    QWidget *buildSummary();
    QWidget *buildConnection();
    QWidget *buildGeneration();
    void refresh();

    QPointer<AppSettings> m_settings;
    SettingsPage *m_page = nullptr;
    ProviderCardGrid *m_grid = nullptr;
    QList<SummaryRowView> m_summary;
    SymbolView *m_connectionSymbol = nullptr;
    StatusPill *m_connectionPill = nullptr;
    QLineEdit *m_model = nullptr;
    QLabel *m_endpointLabel = nullptr;
    QLineEdit *m_openaiEndpoint = nullptr;
    QLineEdit *m_anthropicEndpoint = nullptr;
    QLabel *m_endpointCaption = nullptr;
    QLabel *m_apiKeyTitle = nullptr;
    QLineEdit *m_apiKey = nullptr;
    SymbolView *m_apiKeyMark = nullptr;
    QWidget *m_wireProtocolRow = nullptr;
    QComboBox *m_wireProtocol = nullptr;
    QList<QPair<QString, QLineEdit *>> m_numbers;
    QSlider *m_temperature = nullptr;
    QLabel *m_temperatureValue = nullptr;
    QCheckBox *m_thinking = nullptr;
};
