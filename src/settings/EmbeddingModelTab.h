#pragma once

#include <QPointer>
#include <QWidget>

class AppSettings;
class ProviderCardGrid;
class QCheckBox;
class QLabel;
class QLineEdit;
class SettingsPage;
class StatusPill;
class SymbolView;

// The Embedding Model section: where the backend makes its vectors (the
// built-in hash, a local sentence-transformers model or a remote embeddings
// service), and the connection fields of that choice. Choosing a card goes
// through AppSettings::applyEmbeddingProviderPreset; every field writes its
// setting as the user edits it.
class EmbeddingModelTab : public QWidget
{
    Q_OBJECT

public:
    explicit EmbeddingModelTab(AppSettings *settings, QWidget *parent = nullptr);

    SettingsPage *page() const { return m_page; }
    ProviderCardGrid *providerGrid() const { return m_grid; }
    SymbolView *providerSymbol() const { return m_providerSymbol; }
    SymbolView *connectionSymbol() const { return m_connectionSymbol; }
    StatusPill *connectionPill() const { return m_connectionPill; }
    // Local mode.
    QWidget *localRows() const { return m_local; }
    QLineEdit *localModelField() const { return m_localModel; }
    QCheckBox *allowDownloadToggle() const { return m_allowDownload; }
    // Remote modes.
    QWidget *remoteRows() const { return m_remote; }
    QLineEdit *remoteModelField() const { return m_remoteModel; }
    QWidget *baseURLRow() const { return m_baseURLRow; }
    QLineEdit *baseURLField() const { return m_baseURL; }
    QLabel *apiKeyTitle() const { return m_apiKeyTitle; }
    QLineEdit *apiKeyField() const { return m_apiKey; }
    QLabel *remoteCaption() const { return m_remoteCaption; }
    // The hash embedder's two texts.
    QWidget *hashRows() const { return m_hash; }

private:
    QWidget *buildProviderSection();
    QWidget *buildConnection();
    void refresh();

    QPointer<AppSettings> m_settings;
    SettingsPage *m_page = nullptr;
    ProviderCardGrid *m_grid = nullptr;
    SymbolView *m_providerSymbol = nullptr;
    SymbolView *m_connectionSymbol = nullptr;
    StatusPill *m_connectionPill = nullptr;
    QWidget *m_local = nullptr;
    QLineEdit *m_localModel = nullptr;
    QCheckBox *m_allowDownload = nullptr;
    QWidget *m_remote = nullptr;
    QLineEdit *m_remoteModel = nullptr;
    QWidget *m_baseURLRow = nullptr;
    QLineEdit *m_baseURL = nullptr;
    QLabel *m_apiKeyTitle = nullptr;
    QLineEdit *m_apiKey = nullptr;
    QLabel *m_remoteCaption = nullptr;
    QWidget *m_hash = nullptr;
};
