#pragma once

#include <QPointer>
#include <QWidget>

class AppSettings;
class ProviderCardGrid;
class QComboBox;
class QLabel;
class QLineEdit;
class SettingsPage;
class StatusPill;
class Stepper;
class SymbolView;
class ToggleSwitch;

// The Reranking Model section: whether and how the best vector matches are
// reordered before they reach Chat or Search (off, a local cross-encoder or
// a remote /rerank service), the model and how many candidates it sees.
// Choosing a card goes through AppSettings::applyRerankerProviderPreset; the
// "Enabled" switch is independent of the card afterwards.
class RerankingModelTab : public QWidget
{
    Q_OBJECT

public:
    explicit RerankingModelTab(AppSettings *settings, QWidget *parent = nullptr);

    SettingsPage *page() const { return m_page; }
    ProviderCardGrid *providerGrid() const { return m_grid; }
    ToggleSwitch *enabledSwitch() const { return m_enabled; }
    SymbolView *connectionSymbol() const { return m_connectionSymbol; }
    StatusPill *connectionPill() const { return m_connectionPill; }
    QLineEdit *modelField() const { return m_model; }
    // Local mode.
    QWidget *localRows() const { return m_local; }
    QComboBox *devicePicker() const { return m_device; }
    // Remote ("http") mode.
    QWidget *httpRows() const { return m_http; }
    QLineEdit *baseURLField() const { return m_baseURL; }
    QLabel *apiKeyTitle() const { return m_apiKeyTitle; }
    QLineEdit *apiKeyField() const { return m_apiKey; }
    // Off.
    QLabel *noneNote() const { return m_none; }
    Stepper *candidatesStepper() const { return m_candidates; }

private:
    QWidget *buildProviderSection();
    QWidget *buildModel();
    void refresh();
    void refreshCandidates();
    void stepCandidates(int direction);

    QPointer<AppSettings> m_settings;
    SettingsPage *m_page = nullptr;
    ProviderCardGrid *m_grid = nullptr;
    ToggleSwitch *m_enabled = nullptr;
    SymbolView *m_connectionSymbol = nullptr;
    StatusPill *m_connectionPill = nullptr;
    QLineEdit *m_model = nullptr;
    QWidget *m_local = nullptr;
    QComboBox *m_device = nullptr;
    QWidget *m_http = nullptr;
    QLineEdit *m_baseURL = nullptr;
    QLabel *m_apiKeyTitle = nullptr;
    QLineEdit *m_apiKey = nullptr;
    QLabel *m_none = nullptr;
    Stepper *m_candidates = nullptr;
};
