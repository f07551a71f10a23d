#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>

class AppButton;
class AppSettings;
class BackendManager;
class DirectoryChooser;
class EmptyStateCard;
class MCPLiveApply;
class MCPServerEditor;
class QLabel;
class QMessageBox;
class QVBoxLayout;
class SettingsPage;
class StatusPill;
class SymbolView;
class ToolRegistryCard;

// The MCP Tools page: the MCP servers card (adding, editing and removing
// entries, the diagnostics of the last live apply, the refresh and copy
// actions) and the two cards of the tool registry. It tells `live` (the
// application's one live apply, which outlives it and holds its state) when
// it comes on screen and leaves it: while it is shown the list is applied to
// the running backend after each change (debounced) and when the backend
// turns running; "Refresh Tool Capabilities" applies at once.
class MCPToolsTab final : public QWidget
{
    Q_OBJECT

public:
    MCPToolsTab(AppSettings *settings, BackendManager *backend, MCPLiveApply *live, QWidget *parent = nullptr);
    ~MCPToolsTab() override;

    // The directory chooser of the editors (the system dialog by default).
    void setDirectoryChooser(std::shared_ptr<DirectoryChooser> chooser);

    // The add actions. Desktop Commander asks first, naming the command it runs.
    void addServer();
    void addParallelSearch();
    void addDesktopCommander();
    void copyClientJSON();

    SettingsPage *page() const { return m_page; }
    StatusPill *serversPill() const { return m_pill; }
    AppButton *addServerButton() const { return m_addServer; }
    AppButton *addParallelSearchButton() const { return m_addParallel; }
    AppButton *addDesktopCommanderButton() const { return m_addDesktop; }
    AppButton *refreshButton() const { return m_refresh; }
    AppButton *copyButton() const { return m_copy; }
    // The open Desktop Commander question, if any.
    QMessageBox *desktopCommanderQuestion() const { return m_question; }
    QList<MCPServerEditor *> editors() const;
    MCPServerEditor *editor(const QUuid &id) const;
    EmptyStateCard *emptyState() const { return m_empty; }
    QWidget *diagnostics() const { return m_diagnostics; }
    QLabel *applyNote() const { return m_applyNote; }
    SymbolView *applyNoteSymbol() const { return m_applyNoteSymbol; }
    ToolRegistryCard *builtInCard() const { return m_builtIn; }
    ToolRegistryCard *externalCard() const { return m_external; }

    static inline const QString serversTitle = QStringLiteral("MCP servers for the chat model");
    static inline const QString desktopCommanderQuestionTitle = QStringLiteral("Add Desktop Commander?");
    static QString desktopCommanderMessage();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setOnScreen(bool onScreen);
    QWidget *serversCard();
    void listChanged();
    void refreshServers();
    void syncEditors();
    void refreshDiagnostics();
    void refreshRegistry();
    void backendStateChanged();

    QPointer<AppSettings> m_settings;
    QPointer<BackendManager> m_backend;
    QPointer<MCPLiveApply> m_live;
    std::shared_ptr<DirectoryChooser> m_chooser;
    bool m_onScreen = false;

    SettingsPage *m_page = nullptr;
    StatusPill *m_pill = nullptr;
    AppButton *m_addServer = nullptr;
    AppButton *m_addParallel = nullptr;
    AppButton *m_addDesktop = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QWidget *m_diagnostics = nullptr;
    QVBoxLayout *m_diagnosticsLayout = nullptr;
    SymbolView *m_applyNoteSymbol = nullptr;
    QLabel *m_applyNote = nullptr;
    AppButton *m_refresh = nullptr;
    AppButton *m_copy = nullptr;
    ToolRegistryCard *m_builtIn = nullptr;
    ToolRegistryCard *m_external = nullptr;
    QPointer<QMessageBox> m_question;
};
