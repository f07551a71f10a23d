#pragma once

#include "blocks/BlockLinkPicker.h"
#include "blocks/BlockRow.h"
#include "blocks/BlocksModel.h"
#include "client/JSONValue.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class AddBlocksToSpaceSheet;
class AppButton;
class AppSettings;
class BackendManager;
class BlockEditorView;
class BlockGraphView;
class BlockProgressStrip;
class BlockRunOutputView;
class BlockRunner;
class ChatModel;
class CircleIconButton;
class EmptyStateCard;
class ErrorBanner;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QMessageBox;
class QStackedWidget;
class QVBoxLayout;

// The Blocks screen of the active stack: a header with the toolbar and the
// progress strip, the error banner, the diagram of the chosen Space (or a
// loading or empty state) and, pinned at the bottom, the latest run's output.
// It opens the Block editor, the add-Blocks sheet, the New Space prompt and
// the delete confirmations, and loads when it appears, when the stack
// changes, when the chat changed Blocks and when a run changes state. Its
// state lives in a BlocksModel and a BlockRunner and ends with it.
class BlocksView : public QWidget
{
    Q_OBJECT

public:
    using ClientSource = BlockLinkPicker::ClientSource;

    static inline const QString title = QStringLiteral("Blocks");
    static inline const QString subtitle =
        QStringLiteral("Main automatically includes every workspace Block; additional Spaces keep their own "
                       "membership and saved canvas layouts.");
    // The most cards a diagram shows; past it, a note says how many there are.
    static constexpr qsizetype diagramLimit = BlocksModel::diagramLimit;

    // The screen of the main window, on the backend's client of the moment.
    BlocksView(BackendManager *backend, AppSettings *settings, ChatModel *chat, QWidget *parent = nullptr);
    // A screen reading its client from `client`; whoever owns the client tells
    // it of changes (clientChanged, backendBecameRunning).
    BlocksView(ClientSource client, AppSettings *settings, ChatModel *chat, QWidget *parent = nullptr);
    ~BlocksView() override;

    BlocksModel *model() const { return m_model; }
    BlockRunner *runner() const { return m_runner; }

    // The client may have changed: the model reads it again.
    void clientChanged();
    // The backend has become running: the runner attaches again (no reload).
    void backendBecameRunning();

    // ---- actions of the toolbar and the canvas ----
    void openEditor(const std::optional<JSONValue> &block);
    void openAddBlocks();
    void openNewSpacePrompt();
    void confirmDeleteSpace();
    void confirmDeleteBlock(const BlockRow &row);

    // Model changes reach the content, toolbar and strip once per turn of the
    // event loop (a load changes the model several times); this brings them
    // up to date now. The parts below that depend on them call it.
    void applyModelChanges();

    // ---- parts, for tests ----
    AppButton *addExistingButton();
    AppButton *newSpaceButton() const { return m_newSpace; }
    AppButton *newBlockButton() const { return m_newBlock; }
    CircleIconButton *refreshButton();
    QCheckBox *showDisconnectedToggle() const { return m_showDisconnected; }
    QComboBox *spacePicker() const { return m_spacePicker; }
    CircleIconButton *deleteSpaceButton();
    BlockProgressStrip *progressStrip();
    ErrorBanner *errorBanner() const { return m_banner; }
    QWidget *errorRow() const { return m_bannerRow; }
    QWidget *loadingView() const { return m_loadingPage; }
    BlockGraphView *canvas();
    EmptyStateCard *emptyState();
    QWidget *currentContent();
    BlockRunOutputView *outputView() const { return m_output; }
    BlockEditorView *editorSheet() const;
    AddBlocksToSpaceSheet *addBlocksSheet() const;
    QDialog *newSpacePrompt() const;
    QMessageBox *deleteSpaceAlert() const;
    QMessageBox *deleteBlockAlert() const;
    const std::optional<BlockRow> &pendingDelete() const { return m_pendingDelete; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void appear();
    void runStackTask();
    static QCoro::Task<> stackTask(QPointer<BlocksView> self, int generation);
    void modelChanged();
    void refreshToolbar();
    void refreshSpaces();
    void refreshContent();
    void refreshStrip();
    void refreshError();
    void showCanvas();
    void showEmptyState();
    void toggleShowDisconnected(bool show);

    ClientSource m_client;
    AppSettings *m_settings;
    QPointer<ChatModel> m_chat;
    BlocksModel *m_model;
    BlockRunner *m_runner;
    bool m_appeared = false;
    bool m_modelChangesPending = false;
    int m_stackGeneration = 0;

    AppButton *m_addExisting = nullptr;
    AppButton *m_newSpace = nullptr;
    AppButton *m_newBlock = nullptr;
    CircleIconButton *m_refresh = nullptr;
    QCheckBox *m_showDisconnected = nullptr;
    QComboBox *m_spacePicker = nullptr;
    CircleIconButton *m_trash = nullptr;
    BlockProgressStrip *m_strip = nullptr;
    QWidget *m_bannerRow = nullptr;
    ErrorBanner *m_banner = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_canvasPage = nullptr;
    QVBoxLayout *m_canvasLayout = nullptr;
    QLabel *m_capNote = nullptr;
    QPointer<BlockGraphView> m_canvas;
    QString m_canvasSpaceID;
    QWidget *m_emptyPage = nullptr;
    QVBoxLayout *m_emptyLayout = nullptr;
    QPointer<EmptyStateCard> m_empty;
    BlockRunOutputView *m_output = nullptr;

    QPointer<BlockEditorView> m_editor;
    QPointer<AddBlocksToSpaceSheet> m_addSheet;
    QPointer<QDialog> m_newSpacePrompt;
    QPointer<QMessageBox> m_deleteSpaceAlert;
    QPointer<QMessageBox> m_deleteBlockAlert;
    std::optional<BlockRow> m_pendingDelete;
};
