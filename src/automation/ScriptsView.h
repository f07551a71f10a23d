#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class QDialog;
class BackendManager;
class AppSettings;
class ChatModel;
class CircleIconButton;
class EmptyStateCard;
class ErrorBanner;
class PromptSearchField;
class QLineEdit;
class QMenu;
class QMessageBox;
class QStackedWidget;
class ScriptEditorView;
struct ScriptRow;
class ScriptRunInputView;
class ScriptRunResultView;
class ScriptsModel;
class ScriptsTableView;
class WorkspaceHeader;

// The Scripts screen: the active stack's Scripts in a table with a search
// field, the editor for a new or an existing Script, a confirmation before a
// delete, and the run controls with their input and result sheets. The
// screen is built each time its section is selected; its state lives in a
// ScriptsModel and ends with it.
class ScriptsView : public QWidget
{
    Q_OBJECT

public:
    // The screen of the main window: its own model, on the backend's client of
    // the moment, following the chat's Script revision.
    ScriptsView(BackendManager *backend, AppSettings *settings, ChatModel *chat, QWidget *parent = nullptr);
    // A screen over a model someone else owns (it must outlive the screen).
    explicit ScriptsView(ScriptsModel *model, QWidget *parent = nullptr);
    ~ScriptsView() override;

    ScriptsModel *model() const { return m_model; }

    // The row menu of a row, as the table's context menu shows it.
    QMenu *rowMenu(const ScriptRow &row, QWidget *parent);

    WorkspaceHeader *header() const { return m_header; }
    QLineEdit *searchField() const;
    AppButton *newScriptButton() const { return m_newScript; }
    CircleIconButton *refreshButton() const { return m_refresh; }
    ErrorBanner *errorBanner() const { return m_banner; }
    QWidget *loadingView() const { return m_loadingView; }
    EmptyStateCard *emptyState() const { return m_empty; }
    ScriptsTableView *table() const { return m_table; }
    // The open sheets and confirmation, if any.
    ScriptEditorView *editorSheet() const;
    ScriptRunInputView *inputSheet() const;
    ScriptRunResultView *resultSheet() const;
    QMessageBox *deleteConfirmation() const;

    static inline const QString title = QStringLiteral("Scripts");
    static inline const QString subtitle =
        QStringLiteral("Save, edit, search, and run local scripts with configurable commands and timeouts.");

private:
    // One kind of sheet: the dialog open for the model's item of that id.
    struct SheetSlot
    {
        QPointer<QDialog> dialog;
        QUuid id;
    };
    // Shows the sheet for the item `id` (none: no sheet). Another open sheet
    // closes without reporting back; a new one comes from `make`, and its
    // closing calls `closed` with its id.
    void showSheet(SheetSlot &slot, const std::optional<QUuid> &id, const std::function<QDialog *()> &make,
                   const std::function<void(const QUuid &)> &closed);

    void build();
    void refreshContent();
    void refreshError();
    void showEditor();
    void showDeleteConfirmation();
    void showRunRequest();
    void showRunResult();
    void showRowMenu(const QPoint &position);

    ScriptsModel *m_model = nullptr;
    WorkspaceHeader *m_header = nullptr;
    PromptSearchField *m_search = nullptr;
    AppButton *m_newScript = nullptr;
    CircleIconButton *m_refresh = nullptr;
    ErrorBanner *m_banner = nullptr;
    QWidget *m_bannerRow = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_emptyPage = nullptr;
    EmptyStateCard *m_empty = nullptr;
    ScriptsTableView *m_table = nullptr;
    SheetSlot m_editorSheet;
    SheetSlot m_inputSheet;
    SheetSlot m_resultSheet;
    QPointer<QMessageBox> m_confirmation;
};
